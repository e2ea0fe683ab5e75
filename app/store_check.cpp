// The stores are checked at start-up, before any draw: a data folder that
// cannot take a write (read-only files or folder, a full disk, a file locked
// by another program) is named to the operator at once, not at the first
// roll on stage. The check changes nothing. The program then goes on, so
// that the operator can still look at the participants, the awards and
// earlier winners, or put the folder right and start again.
#include <string>
#include <utility>
#include <vector>

#include "app/frame.h"
#include "model/records.h"
#include "model/text.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"

using model::operator""_t;
using model::Text;

namespace app {

void WarnOfStoresThatCannotBeWritten() {
  store::CurrentStoreKeeper keep;
  const std::string folder = ui::programFolder();
  const std::pair<Text, const char*> stores[] = {{model::aliasPersons(), model::kPersonsFile},
                                                 {model::aliasAwards(), model::kAwardsFile},
                                                 {model::aliasSettings(), model::kSettingsFile}};
  // The files that cannot be written, grouped by reason (a read-only folder
  // or a full disk is the same for all of them).
  std::vector<std::pair<Text, Text>> groups;  // reason, files
  for (const auto& [alias, fileText] : stores) {
    // A store that could not be opened names its file and why at its first
    // use, as ever.
    if (!store::select(alias) || store::canWrite()) continue;
    const Text why = store::lastError();
    const Text file = Text::fromUtf8(model::programPath(folder, fileText));
    bool grouped = false;
    for (auto& [reason, files] : groups)
      if (reason == why) {
        files += "\n"_t + file;
        grouped = true;
      }
    if (!grouped) groups.emplace_back(why, file);
  }
  if (groups.empty()) return;
  Text text = "数据文件无法写入，抽奖结果和对数据的修改都将无法保存："_t;
  for (const auto& [reason, files] : groups) text += "\n\n"_t + files + "\n原因："_t + reason;
  text += "\n\n请先解决上述问题，再重新启动本程序。在此之前可以查看数据，但不要开始抽奖。"_t;
  ui::messageBox(text);
}

}  // namespace app
