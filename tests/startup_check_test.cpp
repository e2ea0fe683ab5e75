// At start-up, before any draw, the program finds out whether its stores can
// be written, without changing them: a full disk, a read-only data folder or
// read-only store files are named at once in one box, with the reason and
// what to do, and the program goes on so that the operator can look.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "draw/draw_internal.h"
#include "event_fixture.h"
#include "model/records.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "program_session.h"
#include "store_failures.h"
#include "temp_files.h"
#include "write_permissions.h"

using model::operator""_t;
using model::Text;

namespace {

std::vector<Text> messages() {
  std::vector<Text> out;
  for (const auto& d : ui::testing::shownDialogs())
    if (d.kind == "message") out.push_back(d.text);
  return out;
}

struct Case {
  const char* name;
  std::function<void(const fixture::TempEvent&)> make, undo;
  std::vector<const char*> files;  // the files named, as they stand under the program folder
  Text reason;                     // "" : no box
  // Whether the permissions made hold here (root whose power to write
  // anywhere could not be taken away: the case tests nothing).
  std::function<bool(const fixture::TempEvent&)> permissionsHold = nullptr;
};

TEST(StartupCheck, StoresThatCannotBeWrittenAreNamedBeforeAnyDraw) {
  const Text readOnly = "（SQLite：attempt to write a readonly database，代码 "_t;
  const Case cases[] = {
      {"writable", [](const fixture::TempEvent&) {}, [](const fixture::TempEvent&) {}, {}, Text()},
      {"full disk",
       [](const fixture::TempEvent&) { store::simulateFullDisk(true); },
       [](const fixture::TempEvent&) { store::simulateFullDisk(false); },
       {model::kPersonsFile, model::kAwardsFile, model::kSettingsFile},
       fixture::fullDiskReason()},
      {"read-only data folder",
       [](const fixture::TempEvent& ev) { ASSERT_EQ(::chmod(ev.path("data").c_str(), 0555), 0); },
       [](const fixture::TempEvent& ev) { ::chmod(ev.path("data").c_str(), 0755); },
       {model::kPersonsFile, model::kAwardsFile, model::kSettingsFile},
       "数据文件夹是只读的，无法在其中建立写入所需的日志文件，请取消文件夹的只读属性，或把数据文件夹放到可以写入的位置"_t +
           readOnly + "1544）"_t,
       [](const fixture::TempEvent& ev) { return !fixture::canCreateIn(ev.path("data")); }},
      {"read-only award file",
       [](const fixture::TempEvent& ev) {
         ASSERT_EQ(::chmod(model::programPath(ev.dir, model::kAwardsFile).c_str(), 0444), 0);
       },
       [](const fixture::TempEvent& ev) {
         ::chmod(model::programPath(ev.dir, model::kAwardsFile).c_str(), 0644);
       },
       {model::kAwardsFile},
       "文件是只读的，请取消它的只读属性，或把数据文件夹放到可以写入的位置"_t + readOnly + "8）"_t,
       [](const fixture::TempEvent& ev) {
         return !fixture::canOpenForWriting(model::programPath(ev.dir, model::kAwardsFile));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::beginProgramTest(1280, 800);
    {
      fixture::TempEvent ev;
      const Text off = model::musicDisabled();
      ev.makeSettings({"标题"_t, "副标题"_t, "祝福"_t, Text(), off, off, off, off});
      ev.makePersons({fixture::person("0001", "张三"_t), fixture::person("0002", "李四"_t)});
      ev.makeAwards({{"一等奖"_t, "电脑"_t, 1.0, 1.0, 0.0, model::Bytes(), 1LL, 0LL}});
      const std::string forms = ev.makeForms(fixture::allProgramForms());
      std::vector<std::string> before;
      for (const char* f : {model::kPersonsFile, model::kAwardsFile, model::kSettingsFile})
        before.push_back(fixture::readAll(model::programPath(ev.dir, f)));
      ui::setProgramFolder(ev.dir);
      fixture::PermissionsBind bind;
      c.make(ev);
      if (c.permissionsHold && !c.permissionsHold(ev)) {
        c.undo(ev);
        fixture::endProgramTest();
        std::printf("%s: permissions do not hold here, case left out\n", c.name);
        continue;
      }
      ASSERT_TRUE(app::StartProgram(forms));
      c.undo(ev);

      if (c.reason.empty()) {
        EXPECT_EQ(messages(), std::vector<Text>{});
      } else {
        Text files;
        for (const char* f : c.files)
          files +=
              (files.empty() ? Text() : "\n"_t) + Text::fromUtf8(model::programPath(ev.dir, f));
        EXPECT_EQ(
            messages(),
            std::vector<Text>{
                "数据文件无法写入，抽奖结果和对数据的修改都将无法保存：\n\n"_t + files +
                "\n原因："_t + c.reason +
                "\n\n请先解决上述问题，再重新启动本程序。在此之前可以查看数据，但不要开始抽奖。"_t});
      }
      // Nothing was changed, and the program goes on as ever: the settings
      // store current, the start window up, the draw can be opened to look.
      for (size_t i = 0; i < before.size(); ++i) {
        const char* f = std::vector<const char*>{model::kPersonsFile, model::kAwardsFile,
                                                 model::kSettingsFile}[i];
        EXPECT_EQ(fixture::readAll(model::programPath(ev.dir, f)), before[i]) << f;
      }
      EXPECT_EQ(store::currentAlias(), model::aliasSettings());
      EXPECT_TRUE(ui::Window("StartWindow").isOpen());
      app::OnStartMenuStartDrawClick();
      EXPECT_TRUE(draw::DrawPanel().isOpen());
      fixture::endProgramTest();
    }
  }
}

}  // namespace
