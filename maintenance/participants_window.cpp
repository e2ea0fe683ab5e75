// The participants window: the list of the participant store, find, clear,
// the display mode of the draw, and the doors to add, edit and generate.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "forms/names.h"
#include "frame/store_failure.h"
#include "frame/wins.h"
#include "maintenance/maintenance.h"
#include "maintenance/participants_internal.h"
#include "model/records.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"

namespace maintenance {

using model::operator""_t;
using model::Text;
namespace person = model::person;
namespace award = model::award;

// Stays 0 until OnParticipantsCreated sets -10; OpenPersonEditor turns a row into a record number
// by adding 1, so row 0 opens record 1.
std::int32_t gPersonnelSelection = 0;
std::int32_t gLastFoundRow = 0;

namespace {

// Index k - 1 holds the radio box for display mode k, so mode 3 shows as 单选框3.
const char* const kModeRadios[] = {"单选框1", "单选框2", "单选框3", "单选框4", "单选框5"};

// The display mode of a store emptied while the window is open.
std::optional<store::Value> gKeptDisplayMode;

}  // namespace

// Overwrites any mode kept earlier; only OnParticipantsCreated resets it.
void KeepDisplayMode(const store::Value& mode) { gKeptDisplayMode = mode; }

bool GiveKeptDisplayMode(int countBefore) {
  // Reports success without writing when the store already held records before the appends, when
  // no mode was kept, or when nothing was appended. The kept mode stays set afterwards, but it
  // only acts again when a later append starts from an empty store.
  if (countBefore != 0 || !gKeptDisplayMode || store::recordCount() == 0) return true;
  store::goFirst();
  return store::write(person::抽奖模式(), *gKeptDisplayMode);
}

ui::Window ParticipantsWindow() { return ui::Window(forms::ParticipantsWindow::window); }
ui::Control PersonnelList() { return ui::Control(forms::ParticipantsWindow::超级列表框1); }

bool TakeBackWins(const std::vector<Text>& won) {
  // The std::map gathers repeats: two winners of the same award give lost[award] == 2 and one
  // write of the count minus 2, so 1 drawn minus 2 lost stores 0.
  const std::vector<Text> names = frame::AwardNames();
  std::map<Text, int> lost;
  for (const Text& w : won)
    for (const Text& a : frame::WinsOf(w, names)) ++lost[a];
  bool ok = true;
  for (const auto& [name, wins] : lost) {
    // After the first refused write no further award is touched; the caller rolls the whole change
    // back.
    if (!ok) break;
    // An award name not found gets no write; the reads and writes below act on the award FindAward
    // positioned.
    if (frame::FindAward(name) == 0) continue;
    const long long drawn = store::readInt(award::已抽取人数());
    ok = store::write(award::已抽取人数(), static_cast<double>(std::max(0LL, drawn - wins)));
  }
  // The award lookups leave another store selected, so the participant store is made current again
  // whatever the outcome.
  store::select(model::aliasPersons());
  return ok;
}

Text WinsForOperator(const Text& won) {
  const std::vector<Text> wins = frame::WinsOf(won, frame::AwardNames());
  // Selected again before either return, so callers go on reading participants.
  store::select(model::aliasPersons());
  if (wins.empty()) return won;
  Text joined;
  // Wins {一等奖, 三等奖} give "一等奖、三等奖"; the separator goes only between names.
  for (const Text& a : wins) joined += (joined.empty() ? Text() : "、"_t) + a;
  return joined;
}

int RadioForDisplayMode(double mode) {
  // Matches within 1e-7: 0 gives 1, 2.00000001 gives 2, 6 or 2.5 give 0 and no radio is checked.
  if (std::fabs(mode) <= 0.0000001) return 1;
  for (int k = 1; k <= 5; ++k)
    if (std::fabs(mode - k) <= 0.0000001) return k;
  return 0;
}

void OnParticipantsCreated() {
  ui::setFlatLook(1);
  gPersonnelSelection = -10;
  // A mode kept while the window was open before must not pass to this session's first added
  // participant.
  gKeptDisplayMode.reset();
  store::select(model::aliasPersons());
  store::goFirst();

  // Setting a radio box never clears another: clear the declared one first,
  // so that at most one shows selected.
  ui::Window w = ParticipantsWindow();
  w.ctl(kModeRadios[0]).setChecked(false);
  // Numbers are read whole, the fraction dropped; an empty store reads 0.
  const int radio = RadioForDisplayMode(static_cast<double>(store::readInt(person::抽奖模式())));
  // Radio k sits at index k - 1.
  if (radio > 0) w.ctl(kModeRadios[radio - 1]).setChecked(true);

  FillPersonnelList();
}

void FillPersonnelList() {
  ui::Control list = PersonnelList();
  // Rows are rebuilt from record 1 on, so row i - 1 always shows record i; the cursor ends past
  // the last record, and callers that need it elsewhere move it afterwards.
  list.removeAllRows();
  store::goFirst();
  const int n = store::recordCount();
  for (int i = 1; i <= n; ++i) {
    const int row = list.insertRow(i - 1, store::readText(person::编号()));
    list.setCell(row, 1, store::readText(person::姓名()));
    list.setCell(row, 2, store::readText(person::电话号码()));
    list.setCell(row, 3, store::readText(person::身份证号码()));
    list.setCell(row, 4, store::readText(person::备注()));
    store::skip(1);
  }
}

void OnParticipantsOkButtonClick() {
  store::goFirst();
  ui::Window w = ParticipantsWindow();
  // Every checked radio is written in order, so if several showed checked the last one wins.
  for (int k = 1; k <= 5; ++k) {
    if (!w.ctl(kModeRadios[k - 1]).checked()) continue;
    // An empty store has no record to hold the mode: nothing to keep then.
    // A store that refused the write keeps the window open, so the choice
    // is not lost without the operator knowing.
    if (store::recordCount() > 0 && !store::write(person::抽奖模式(), static_cast<long long>(k))) {
      ui::messageBox(frame::StoreFailureText("抽奖方式保存失败，请重试！"_t));
      return;
    }
  }
  w.destroy();
}

void OnParticipantsClearButtonClick() {
  // The winners among the records take their wins with them: the awards'
  // drawn counts come down in the same change.
  std::vector<Text> won;
  store::goFirst();
  // Read from record 1 before the loop below moves the cursor.
  const store::Value mode = store::readValue(person::抽奖模式());
  // An already empty store keeps no mode, so an earlier kept one stays.
  const bool any = store::recordCount() > 0;
  for (int i = 1, n = store::recordCount(); i <= n; ++i, store::skip(1))
    if (Text w = store::readText(person::中奖项目()); !w.empty()) won.push_back(w);
  Text question = "数据清空后将无法恢复，你确定要清空数据吗？"_t;
  if (!won.empty())
    question =
        "数据清空后将无法恢复。其中有"_t + model::numberToText(static_cast<long long>(won.size())) +
        "名中奖人员，清空后他们的中奖记录一并删除，相应奖项的已抽取人数随之减少。你确定要清空数据吗？"_t;
  if (ui::messageBox(question, Text(), ui::kOkCancel) != ui::kResultOk) return;
  store::Transaction tx;
  // Short-circuit order: the awards come down first, the clear runs only if they did, and commit
  // only if both succeeded.
  const bool ok = TakeBackWins(won) && store::clear() && tx.commit();
  if (!ok) {
    tx.rollback();
    ui::messageBox(frame::StoreFailureText("数据清空失败，数据没有改变！"_t));
  } else if (any) {
    // Kept only after a successful commit, so a rolled-back clear leaves no mode waiting.
    KeepDisplayMode(mode);
  }
  FillPersonnelList();
}

void OnParticipantsFindButtonClick() {
  Text wanted;
  if (!ui::inputBox("请输入需要查找的内容"_t, "查找"_t, Text(), &wanted)) return;
  ui::Control list = PersonnelList();
  // A failed find gives -1, which is passed to selectRow and ensureVisible as it is.
  gLastFoundRow = list.findItem(wanted);
  list.selectRow(gLastFoundRow);
  list.ensureVisible(gLastFoundRow);
  list.setFocus();
}

void OnParticipantsListClick() { gPersonnelSelection = PersonnelList().selectedIndex(); }

void OnParticipantsListDoubleClick() {
  OpenPersonEditor();
  // Runs after the modal editor has closed, so the label shows the state it left.
  ui::Control(forms::ParticipantsWindow::透明标签1).repaint();
}

void OpenPersonEditor() {
  // Row index plus 1 is the record number: row 0 goes to record 1.
  store::goTo(static_cast<int>(std::trunc(static_cast<double>(gPersonnelSelection) + 1.0)));
  ui::Window(forms::EditPersonWindow::window).open(true);
}

void OnParticipantsListCurrentItemChanged() {
  ui::Control(forms::ParticipantsWindow::透明标签1).repaint();
}

void OnParticipantsAddButtonClick() { ui::Window(forms::AddPersonWindow::window).open(true); }

void OnParticipantsGenerateButtonClick() {
  ui::Window(forms::GenerateEntriesWindow::window).open(true);
}

// Each handler is registered under its function's name as a string; the adding, editing and
// generating windows' handlers are registered here as well.
void registerParticipantsHandlers() {
  ui::registerHandler("OnParticipantsCreated", &OnParticipantsCreated);
  ui::registerHandler("OnParticipantsOkButtonClick", &OnParticipantsOkButtonClick);
  ui::registerHandler("OnParticipantsFindButtonClick", &OnParticipantsFindButtonClick);
  ui::registerHandler("OnParticipantsClearButtonClick", &OnParticipantsClearButtonClick);
  ui::registerHandler("OnParticipantsListClick", &OnParticipantsListClick);
  ui::registerHandler("OnParticipantsListDoubleClick", &OnParticipantsListDoubleClick);
  ui::registerHandler("OnParticipantsListCurrentItemChanged",
                      &OnParticipantsListCurrentItemChanged);
  ui::registerHandler("OnParticipantsAddButtonClick", &OnParticipantsAddButtonClick);
  ui::registerHandler("OnParticipantsGenerateButtonClick", &OnParticipantsGenerateButtonClick);
  ui::registerHandler("OnAddPersonAddButtonClick", &OnAddPersonAddButtonClick);
  ui::registerHandler("OnAddPersonCloseButtonClick", &OnAddPersonCloseButtonClick);
  ui::registerHandler("OnEditPersonCreated", &OnEditPersonCreated);
  ui::registerHandler("OnEditPersonPreviousButtonClick", &OnEditPersonPreviousButtonClick);
  ui::registerHandler("OnEditPersonNextButtonClick", &OnEditPersonNextButtonClick);
  ui::registerHandler("OnEditPersonModifyButtonClick", &OnEditPersonModifyButtonClick);
  ui::registerHandler("OnEditPersonDeleteButtonClick", &OnEditPersonDeleteButtonClick);
  ui::registerHandler("OnEditPersonCancelButtonClick", &OnEditPersonCancelButtonClick);
  ui::registerHandler("OnGenerateEntriesGenerateButtonClick",
                      &OnGenerateEntriesGenerateButtonClick);
  ui::registerHandler("OnGenerateEntriesCancelButtonClick", &OnGenerateEntriesCancelButtonClick);
}

}  // namespace maintenance
