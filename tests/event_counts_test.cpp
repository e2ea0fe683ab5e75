// A whole event run from empty stores through every maintenance path that
// touches winners, with draws under both win rules, each step through the
// real windows of a running program. After every step each award's drawn
// count equals its wins among the participants, and every participant's
// wins read as whole award names.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "draw/draw_internal.h"
#include "draw/draw_state.h"
#include "draw/void_redraw.h"
#include "draw_steps.h"
#include "event_fixture.h"
#include "frame/wins.h"
#include "maintenance/awards_window.h"
#include "maintenance/participants_internal.h"
#include "maintenance/spreadsheet_internal.h"
#include "model/records.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "program_session.h"
#include "sqlite_direct.h"
#include "store_failures.h"
#include "temp_files.h"
#include "wait_until.h"

namespace model {
// Texts in failure messages, readable.
inline void PrintTo(const Text& t, std::ostream* os) { *os << '"' << t.toUtf8() << '"'; }
}  // namespace model

using draw::Prompt;
using model::operator""_t;
using model::Text;
namespace person = model::person;
namespace award = model::award;

namespace {

QWidget* widget(const char* window, const char* control) {
  return ui::testing::controlWidget(window, control);
}
void click(const char* window, const char* control) {
  QWidget* w = widget(window, control);
  ASSERT_NE(w, nullptr) << window << " " << control;
  QTest::mouseClick(w, Qt::LeftButton);
}
// A click on a row of a list view, as the operator makes it; a double click
// is that click followed by the double click itself.
void clickRow(const char* window, int row, bool twice = false) {
  auto* tree = qobject_cast<QTreeWidget*>(widget(window, "超级列表框1"));
  ASSERT_NE(tree, nullptr);
  ASSERT_LT(row, tree->topLevelItemCount());
  const QPoint p = tree->visualItemRect(tree->topLevelItem(row)).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, p);
  if (twice) QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, p);
}
void closeWindow(const char* window) {
  ui::Window(window).destroy();
  ui::processPendingOnce();
}

class EventCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::beginProgramTest(1280, 800);
    const Text off = model::musicDisabled();
    ev.makeSettings({"标题"_t, "副标题"_t, "祝福"_t, Text(), off, off, off, off});
    ev.makePersons({});
    ev.makeAwards({});
    ui::setProgramFolder(ev.dir);
    ASSERT_TRUE(app::StartProgram(ev.makeForms(fixture::allProgramForms())));
  }
  void TearDown() override { fixture::endProgramTest(); }

  // Every award's drawn count against its wins: 中奖项目 split into whole
  // award names (the void's split over the one list of award names), each
  // win counted. Under the one-win rule nobody holds two.
  void expectCountsMatch(const std::string& step, bool oneWin) {
    SCOPED_TRACE(step);
    // The award store's cursor is the draw's current award: kept.
    store::CurrentStoreKeeper keep;
    const std::vector<Text> names = frame::AwardNames();
    const int at = store::recordNumber();
    std::vector<double> drawn;
    for (size_t i = 0; i < names.size(); ++i) {
      store::goTo(static_cast<int>(i) + 1);
      drawn.push_back(store::readDouble(award::已抽取人数()));
    }
    if (at > 0) store::goTo(at);
    std::vector<int> wins(names.size(), 0);
    const std::vector<Text> allWon = wonTexts();
    for (size_t i = 0; i < allWon.size(); ++i) {
      const Text& won = allWon[i];
      if (won.empty()) continue;
      const auto parts = frame::SplitWonAwards(won, names);
      ASSERT_TRUE(parts.has_value()) << "record " << i + 1 << " holds " << won.toUtf8();
      if (oneWin) {
        EXPECT_EQ(parts->size(), 1u) << "record " << i + 1 << " holds " << won.toUtf8();
      }
      for (const Text& p : *parts)
        for (size_t a = 0; a < names.size(); ++a)
          if (p == names[a]) ++wins[a];
    }
    for (size_t a = 0; a < names.size(); ++a) EXPECT_EQ(wins[a], drawn[a]) << names[a].toUtf8();
    ++checks;
  }

  static double drawnOf(const Text& name) {
    store::CurrentStoreKeeper keep;
    store::select(model::aliasAwards());
    const int at = store::recordNumber();
    const double drawn = frame::FindAward(name) == 0 ? -1 : store::readDouble(award::已抽取人数());
    if (at > 0) store::goTo(at);
    return drawn;
  }
  // Every participant's 中奖项目, in record order; the participant store's
  // cursor (the editor's record) is kept.
  static std::vector<Text> wonTexts() {
    store::CurrentStoreKeeper keep;
    store::select(model::aliasPersons());
    const int at = store::recordNumber();
    std::vector<Text> out;
    for (int i = 1, n = store::recordCount(); i <= n; ++i) {
      store::goTo(i);
      out.push_back(store::readText(person::中奖项目()));
    }
    if (at > 0)
      store::goTo(at);
    else
      store::skip(store::recordCount() + 1);
    return out;
  }
  // Record numbers of the participants holding a win, in record order.
  static std::vector<int> winners() {
    std::vector<int> out;
    const std::vector<Text> won = wonTexts();
    for (size_t i = 0; i < won.size(); ++i)
      if (!won[i].empty()) out.push_back(static_cast<int>(i) + 1);
    return out;
  }
  static int personCount() {
    store::CurrentStoreKeeper keep;
    store::select(model::aliasPersons());
    return store::recordCount();
  }

  // --- The awards window ------------------------------------------------------
  static ui::Control awardsCtl(const char* name) { return ui::Control("AwardsWindow", name); }
  static void fillAward(const Text& name, int item, const char* winners) {
    awardsCtl("编辑框1").setText(name);
    awardsCtl("编辑框2").setText("奖品"_t + name);
    awardsCtl("组合框1").setSelectedIndex(item);
    awardsCtl("编辑框3").setText(Text::fromUtf8(winners));
  }
  static int awardRow(const Text& name) {
    ui::Control list = maintenance::AwardList();
    for (int r = 0; r < list.rowCount(); ++r)
      if (list.cell(r, 0) == name) return r;
    return -1;
  }

  // --- The participants window --------------------------------------------------
  void openParticipants() { ASSERT_TRUE(ui::Window("ParticipantsWindow").open()); }
  void addPerson(const std::string& number, const Text& name) {
    ASSERT_TRUE(ui::Window("AddPersonWindow").open());
    ui::Control("AddPersonWindow", "编辑框1").setText(Text::fromGbk(number));
    ui::Control("AddPersonWindow", "编辑框2").setText(name);
    click("AddPersonWindow", "按钮1");
    closeWindow("AddPersonWindow");
  }
  // The editor on record n, as a double click on its row opens it.
  void editRecord(int n) {
    store::select(model::aliasPersons());
    store::goTo(n);
    ASSERT_TRUE(ui::Window("EditPersonWindow").open());
  }
  // 导入数据 with a workbook of the given people; imports what the preview
  // shows and returns when the preview closed. arm, when given, runs just
  // before the import writes; a preview left open by a failed import is
  // then closed.
  void importPeople(const std::string& file, const std::vector<std::string>& numbers,
                    const std::function<void()>& arm = {}) {
    SCOPED_TRACE(file);
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.add();
    const char* headings[] = {"编号", "姓名", "电话号码", "身份证号码", "图片文件", "备注"};
    for (int c = 0; c < 6; ++c)
      book->setCellText(std::string(1, static_cast<char>('a' + c)) + "1",
                        Text::fromUtf8(headings[c]));
    for (size_t r = 0; r < numbers.size(); ++r) {
      book->setCellText("a" + std::to_string(r + 2), Text::fromGbk(numbers[r]));
      book->setCellText("b" + std::to_string(r + 2), "导入"_t + Text::fromGbk(numbers[r]));
    }
    const std::string path = ev.path(file);
    ASSERT_TRUE(book->saveAs(path)) << book->error().toUtf8();

    ui::testing::queueFileAnswer(true, path);
    bool imported = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      ui::Window preview("ImportPreviewWindow");
      // 确定导入 is offered once the preview is built.
      if (imported || !preview.isOpen() || !preview.ctl("按钮1").enabled()) return;
      imported = true;
      poll.stop();
      if (arm) arm();
      maintenance::OnImportPreviewImportButtonClick();
      if (arm) preview.destroy();
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { ui::Window("ImportPreviewWindow").destroy(); });
    guard.start(240000);  // a hang guard only
    maintenance::OnParticipantsImportButtonClick();
    EXPECT_TRUE(imported);
    EXPECT_TRUE(guard.isActive()) << "the preview had to be closed by the guard";
  }

  // --- The draw -------------------------------------------------------------------
  void openDraw() { drawsteps::openDraw(); }
  void closeDraw() {
    draw::CloseDrawWindows();
    ASSERT_TRUE(testwait::pumpUntil([] { return !draw::DrawPanel().isOpen(); }));
  }
  static Text prompt() { return drawsteps::prompt(); }
  // Space to start, space again from inside the roll's wait; returns when
  // the commit is done.
  static void roll() {
    ASSERT_EQ(prompt(), draw::PromptText(Prompt::Ready));
    QTimer::singleShot(30, [] { ui::testing::pressKey(32); });
    ui::testing::pressKey(32);
    ASSERT_FALSE(draw::RollInProgress());
  }
  static Text shownAward() { return draw::gCurrentAwardName.value_or(Text()); }

  // --- The void and supplement window ------------------------------------------------
  static void voidFirstWinnerOf(const Text& awardName) {
    ui::Window w("VoidRedrawWindow");
    ASSERT_TRUE(w.open());
    ui::Control("VoidRedrawWindow", "组合框1").setText(awardName);
    draw::OnVoidRedrawAwardComboItemChosen();
    ui::Control("VoidRedrawWindow", "超级列表框1").setSelectedIndex(0);
    draw::OnVoidRedrawWinnerListClick();
    ui::testing::queueMessageAnswer(ui::kResultOk);
    click("VoidRedrawWindow", "按钮3");
    closeWindow("VoidRedrawWindow");
  }
  static void supplement(const Text& awardName, const char* count) {
    ASSERT_TRUE(ui::Window("VoidRedrawWindow").open());
    ui::Control("VoidRedrawWindow", "组合框2").setText(awardName);
    ui::Control("VoidRedrawWindow", "编辑框1").setText(Text::fromUtf8(count));
    click("VoidRedrawWindow", "按钮1");
    closeWindow("VoidRedrawWindow");
  }

  fixture::TempEvent ev;
  int checks = 0;
};

TEST_F(EventCounts, EveryStepKeepsEachDrawnCountEqualToItsWins) {
  // 1. Awards, from an empty store: small prizes first, one win each.
  ASSERT_TRUE(maintenance::AwardsWindow().open());
  fillAward("一等奖"_t, 0, "1");
  click("AwardsWindow", "按钮1");
  fillAward("二等奖"_t, 1, "3");
  click("AwardsWindow", "按钮1");
  fillAward("三等奖"_t, 4, "5");
  click("AwardsWindow", "按钮1");
  ASSERT_EQ(maintenance::AwardList().rowCount(), 3);
  closeWindow("AwardsWindow");
  expectCountsMatch("add awards", true);

  // 2. Participants: six typed, three imported.
  openParticipants();
  const Text names[] = {"张三"_t, "李四"_t, "王五"_t, "赵六"_t, "钱七"_t, "孙八"_t};
  for (int i = 0; i < 6; ++i) addPerson("000" + std::to_string(i + 1), names[i]);
  expectCountsMatch("add participants", true);
  importPeople("first.xlsx", {"1001", "1002", "1003"});
  ASSERT_EQ(personCount(), 9);
  expectCountsMatch("import participants", true);
  click("ParticipantsWindow", "按钮1");  // 确定
  ui::processPendingOnce();

  // 3. The draw under the one-win rule: 三等奖 first, then backwards.
  openDraw();
  ASSERT_EQ(shownAward(), "三等奖"_t);
  roll();
  expectCountsMatch("draw 三等奖", true);
  EXPECT_EQ(drawnOf("三等奖"_t), 5);
  ui::testing::pressKey(32);  // next award
  ASSERT_EQ(shownAward(), "二等奖"_t);
  roll();
  expectCountsMatch("draw two of 二等奖", true);
  roll();
  expectCountsMatch("draw the last of 二等奖", true);
  ui::testing::pressKey(32);
  ASSERT_EQ(shownAward(), "一等奖"_t);
  roll();
  expectCountsMatch("draw 一等奖", true);
  EXPECT_EQ(prompt(), draw::PromptText(Prompt::AllAwardsFull));

  ui::testing::queueMessageAnswer(ui::kResultOk);
  draw::OnDrawPanelRedrawAwardButtonClick();
  expectCountsMatch("redraw 一等奖", true);
  EXPECT_EQ(drawnOf("一等奖"_t), 0);
  roll();
  expectCountsMatch("draw 一等奖 again", true);

  ui::testing::queueMessageAnswer(ui::kResultOk);
  draw::OnDrawPanelRedrawAllButtonClick();
  expectCountsMatch("redraw all", true);
  EXPECT_TRUE(winners().empty());
  ASSERT_EQ(shownAward(), "三等奖"_t);
  roll();
  expectCountsMatch("draw 三等奖 after redrawing all", true);
  closeDraw();

  // 4. Awards with winners: a count below the drawn is refused, a rename
  // takes the wins along, an award without winners goes, a new one comes.
  ASSERT_TRUE(maintenance::AwardsWindow().open());
  clickRow("AwardsWindow", awardRow("三等奖"_t), true);
  fillAward("阳光奖"_t, 4, "4");
  click("AwardsWindow", "按钮3");
  expectCountsMatch("modify refused below the drawn", true);
  EXPECT_EQ(drawnOf("三等奖"_t), 5);
  awardsCtl("编辑框3").setText("6"_t);
  click("AwardsWindow", "按钮3");
  expectCountsMatch("rename 三等奖 with its winners", true);
  EXPECT_EQ(drawnOf("阳光奖"_t), 5);
  EXPECT_EQ(drawnOf("三等奖"_t), -1);
  clickRow("AwardsWindow", awardRow("一等奖"_t));
  click("AwardsWindow", "按钮2");
  expectCountsMatch("delete 一等奖", true);
  fillAward("纪念奖"_t, 0, "2");
  click("AwardsWindow", "按钮1");
  expectCountsMatch("add 纪念奖", true);
  ASSERT_EQ(maintenance::AwardList().rowCount(), 3);
  closeWindow("AwardsWindow");

  // 5. Void and supplement.
  voidFirstWinnerOf("阳光奖"_t);
  expectCountsMatch("void a winner of 阳光奖", true);
  EXPECT_EQ(drawnOf("阳光奖"_t), 4);
  supplement("纪念奖"_t, "1");
  expectCountsMatch("supplement 纪念奖", true);

  // 6. Participants again: add, edit a winner, delete a winner and one who
  // won nothing, import.
  openParticipants();
  addPerson("0007", "周九"_t);
  expectCountsMatch("add a participant", true);
  const std::vector<int> won = winners();
  ASSERT_EQ(won.size(), 4u);
  editRecord(won[0]);
  ui::Control("EditPersonWindow", "编辑框2").setText("改名"_t);
  click("EditPersonWindow", "按钮2");  // 修改
  expectCountsMatch("edit a winner", true);
  EXPECT_EQ(winners(), won);
  ui::testing::queueMessageAnswer(ui::kResultOk);
  click("EditPersonWindow", "按钮4");  // 删除, asked and agreed
  expectCountsMatch("delete a winner", true);
  EXPECT_EQ(drawnOf("阳光奖"_t), 3);
  closeWindow("EditPersonWindow");
  int loser = 1;
  for (const int w : winners())
    if (w == loser) ++loser;
  editRecord(loser);
  click("EditPersonWindow", "按钮4");
  expectCountsMatch("delete a participant who won nothing", true);
  closeWindow("EditPersonWindow");
  importPeople("second.xlsx", {"2001", "2002"});
  expectCountsMatch("import more participants", true);
  click("ParticipantsWindow", "按钮1");
  ui::processPendingOnce();

  // 7. A draw under the one-win rule, then the rule switched to several wins
  // and more draws, with a redraw of one award under it.
  openDraw();
  ASSERT_EQ(shownAward(), "纪念奖"_t);
  roll();
  expectCountsMatch("draw 纪念奖", true);
  closeDraw();

  ASSERT_TRUE(maintenance::AwardsWindow().open());
  clickRow("AwardsWindow", awardRow("纪念奖"_t), true);
  click("AwardsWindow", "选择框1");  // several wins allowed
  click("AwardsWindow", "按钮3");
  expectCountsMatch("several wins allowed", false);
  closeWindow("AwardsWindow");

  openDraw();
  ASSERT_EQ(draw::gWinRule, 1);
  ASSERT_EQ(shownAward(), "纪念奖"_t);
  while (prompt() == draw::PromptText(Prompt::Ready)) {
    roll();
    expectCountsMatch("draw 纪念奖 under several wins", false);
  }
  ui::testing::pressKey(32);
  ASSERT_EQ(shownAward(), "阳光奖"_t);
  roll();
  expectCountsMatch("draw 阳光奖 under several wins", false);
  EXPECT_EQ(drawnOf("阳光奖"_t), 6);
  ui::testing::queueMessageAnswer(ui::kResultOk);
  draw::OnDrawPanelRedrawAwardButtonClick();
  expectCountsMatch("redraw 阳光奖 under several wins", false);
  EXPECT_EQ(drawnOf("阳光奖"_t), 0);
  roll();
  expectCountsMatch("draw 阳光奖 again under several wins", false);
  closeDraw();

  ASSERT_TRUE(maintenance::AwardsWindow().open());
  clickRow("AwardsWindow", awardRow("阳光奖"_t));
  ui::testing::queueMessageAnswer(ui::kResultOk);
  click("AwardsWindow", "按钮2");  // asked: 阳光奖 has winners
  expectCountsMatch("delete 阳光奖 with its winners", false);
  EXPECT_EQ(drawnOf("阳光奖"_t), -1);
  closeWindow("AwardsWindow");

  // 8. Clearing the participants takes every win back; an import afterwards
  // brings people without wins.
  openParticipants();
  ui::testing::queueMessageAnswer(ui::kResultOk);
  click("ParticipantsWindow", "按钮6");
  EXPECT_EQ(personCount(), 0);
  expectCountsMatch("clear the participants", false);
  for (const Text& a : {"二等奖"_t, "纪念奖"_t}) EXPECT_EQ(drawnOf(a), 0) << a.toUtf8();
  importPeople("third.xlsx", {"3001", "3002", "3003"});
  expectCountsMatch("import after the clear", false);
  closeWindow("ParticipantsWindow");

  // No step was skipped, and no refusal other than the count below drawn
  // and the questions asked showed.
  EXPECT_EQ(checks, 32);
  int refusals = 0;
  for (const auto& d : ui::testing::shownDialogs())
    if (d.kind == "message" && d.text == "中奖人数不能少于已抽取人数（5名），奖项没有修改！"_t)
      ++refusals;
  EXPECT_EQ(refusals, 1);
}

// --- Draw-side slips: few people left, awards whose names contain one another -----

// The winners the list names under the award with this heading: the lines
// between its heading (and the empty line after it) and the next empty line.
std::vector<std::string> listedUnder(const Text& list, const Text& heading) {
  const std::string& b = list.bytes();
  const std::string head = heading.bytes() + "\r\n\r\n";
  std::vector<std::string> lines;
  size_t at = b.rfind("\r\n" + head) != std::string::npos ? b.rfind("\r\n" + head) + 2
              : b.compare(0, head.size(), head) == 0      ? 0
                                                          : std::string::npos;
  if (at == std::string::npos) return {"(no heading " + heading.toUtf8() + ")"};
  for (at += head.size();;) {
    const size_t end = b.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    lines.push_back(Text::fromGbk(b.substr(at, end - at)).toUtf8());
    at = end + 2;
  }
  return lines;
}

TEST_F(EventCounts, DrawSlipsKeepListVoidWindowAndCountsInStep) {
  // Awards added in this order are drawn backwards: 等奖, 一等奖, 超级幸运奖,
  // 幸运奖. Each name contains another's.
  ASSERT_TRUE(maintenance::AwardsWindow().open());
  fillAward("幸运奖"_t, 5, "10");  // 10 per roll, 10 places
  click("AwardsWindow", "按钮1");
  fillAward("超级幸运奖"_t, 1, "2");
  click("AwardsWindow", "按钮1");
  fillAward("一等奖"_t, 0, "1");
  click("AwardsWindow", "按钮1");
  fillAward("等奖"_t, 0, "1");
  click("AwardsWindow", "按钮1");
  ASSERT_EQ(maintenance::AwardList().rowCount(), 4);
  closeWindow("AwardsWindow");
  openParticipants();
  for (int i = 1; i <= 11; ++i)
    addPerson("00" + std::string(i < 10 ? "0" : "") + std::to_string(i), "人员"_t);
  click("ParticipantsWindow", "按钮1");
  ui::processPendingOnce();
  const Text awards[] = {"幸运奖"_t, "超级幸运奖"_t, "一等奖"_t, "等奖"_t};

  // After every step: the winners list, the void window and the drawn counts
  // name the same winners of every award.
  auto expectAllAgree = [&](const std::string& step) {
    expectCountsMatch(step, true);
    SCOPED_TRACE(step);
    // The reads below move the cursors; the draw's current award is kept.
    store::CurrentStoreKeeper keep;
    store::select(model::aliasAwards());
    const int current = store::recordNumber();
    const Text list = draw::BuildWinnersText();
    for (const Text& a : awards) {
      SCOPED_TRACE(a.toUtf8());
      std::vector<std::string> listed = listedUnder(list, a + "[奖品"_t + a + "]"_t);
      if (listed == std::vector<std::string>{"(---本项空白---)"}) listed.clear();
      ui::Window w("VoidRedrawWindow");
      ASSERT_TRUE(w.open());
      ui::Control("VoidRedrawWindow", "组合框1").setText(a);
      draw::OnVoidRedrawAwardComboItemChosen();
      ui::Control rows("VoidRedrawWindow", "超级列表框1");
      std::vector<std::string> inVoid;
      for (int r = 0; r < rows.rowCount(); ++r) inVoid.push_back(rows.cell(r, 0).toUtf8());
      closeWindow("VoidRedrawWindow");
      EXPECT_EQ(listed, inVoid);
      EXPECT_EQ(static_cast<double>(listed.size()), drawnOf(a));
    }
    store::select(model::aliasAwards());
    if (current > 0) store::goTo(current);
  };

  // The draw steps, each checked in full afterwards. The last award is drawn
  // with 7 people left for 10 places at 10 per roll.
  struct Step {
    const char* what;
    Text award;
    int quota;      // the slots laid out
    double drawn;   // the award's drawn count afterwards
    Prompt prompt;  // what the panel says afterwards
  } steps[] = {
      {"等奖", "等奖"_t, 1, 1, Prompt::AwardFull},
      {"一等奖", "一等奖"_t, 1, 1, Prompt::AwardFull},
      {"超级幸运奖", "超级幸运奖"_t, 2, 2, Prompt::AwardFull},
      {"幸运奖, 7 left for 10 places", "幸运奖"_t, 10, 7, Prompt::AllWon},
  };
  openDraw();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(shownAward(), step.award);
    EXPECT_EQ(draw::gDrawQuota, step.quota);
    roll();
    EXPECT_EQ(drawnOf(step.award), step.drawn);
    EXPECT_EQ(prompt(), draw::PromptText(step.prompt));
    for (int k = 1; k <= 20; ++k)
      EXPECT_EQ(draw::NameSlot(k).visible() && !draw::NameSlot(k).caption().empty(),
                k <= step.drawn)
          << "slot " << k;
    expectAllAgree(std::string("draw ") + step.what);
    if (step.prompt == Prompt::AwardFull) ui::testing::pressKey(32);  // next award
  }
  EXPECT_EQ(winners().size(), 11u);

  // 重抽所有 says that every award's winners go; Cancel keeps them.
  const Text redrawAll =
      "重新抽取所有奖项将清空所有奖项的中奖人员，原数据无法恢复，你确定要重新抽取所有奖项吗？"_t;
  ui::testing::clearShownDialogs();
  ui::testing::queueMessageAnswer(ui::kResultCancel);
  click("DrawPanelWindow", "超级按钮4");
  ASSERT_FALSE(ui::testing::shownDialogs().empty());
  EXPECT_EQ(ui::testing::shownDialogs().back().text, redrawAll);
  EXPECT_EQ(winners().size(), 11u);
  expectAllAgree("redraw all cancelled");
  ui::testing::queueMessageAnswer(ui::kResultOk);
  click("DrawPanelWindow", "超级按钮4");
  EXPECT_EQ(ui::testing::shownDialogs().back().text, redrawAll);
  EXPECT_TRUE(winners().empty());
  expectAllAgree("redraw all");
  closeDraw();
}

// --- Every file operation of the maintenance changes that take wins back ---------

// What these changes write: each participant (number and wins) and each
// award (name, drawn and winners counts), read from the files by another
// connection, as a restarted program would find them.
struct FileState {
  std::vector<std::string> persons, awards;
  bool operator==(const FileState&) const = default;
};
void PrintTo(const FileState& f, std::ostream* os) {
  *os << "persons{";
  for (const auto& p : f.persons) *os << p << ",";
  *os << "} awards{";
  for (const auto& a : f.awards) *os << a << ",";
  *os << "}";
}
FileState readFiles(const std::string& dir) {
  FileState f;
  auto text = [](sqlite3_stmt* st, int c) {
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    return std::string(t ? t : "");
  };
  fixture::queryFile(model::programPath(dir, model::kPersonsFile),
                     "SELECT 编号, 中奖项目 FROM records ORDER BY rowid", [&](sqlite3_stmt* st) {
                       f.persons.push_back(text(st, 0) + ":" + text(st, 1));
                     });
  fixture::queryFile(
      model::programPath(dir, model::kAwardsFile),
      "SELECT 奖项名称, 已抽取人数, 中奖人数 FROM records ORDER BY rowid", [&](sqlite3_stmt* st) {
        f.awards.push_back(text(st, 0) + ":" + std::to_string(sqlite3_column_int(st, 1)) + "/" +
                           std::to_string(sqlite3_column_int(st, 2)));
      });
  return f;
}

// The same, as the running program holds it.
FileState inMemory() {
  store::CurrentStoreKeeper keep;
  FileState f;
  for (const Text& alias : {model::aliasPersons(), model::aliasAwards()}) {
    store::select(alias);
    const int at = store::recordNumber();
    for (int i = 1; i <= store::recordCount(); ++i) {
      store::goTo(i);
      if (alias == model::aliasPersons())
        f.persons.push_back(store::readText(person::编号()).toUtf8() + ":" +
                            store::readText(person::中奖项目()).toUtf8());
      else
        f.awards.push_back(store::readText(award::奖项名称()).toUtf8() + ":" +
                           std::to_string(store::readInt(award::已抽取人数())) + "/" +
                           std::to_string(store::readInt(award::中奖人数())));
    }
    if (at > 0) store::goTo(at);
  }
  return f;
}

struct MaintenanceChange {
  const char* name;
  // Runs the change through its real window; arm() sets the fault at the
  // last moment before the change writes.
  std::function<void(const std::function<void()>& arm)> run;
  Text failureMessage;
};

std::vector<MaintenanceChange> maintenanceChanges() {
  return {
      {"delete a winner",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(ui::Window("ParticipantsWindow").open());
         store::goTo(1);
         ASSERT_TRUE(ui::Window("EditPersonWindow").open());
         ui::testing::queueMessageAnswer(ui::kResultOk);
         arm();
         click("EditPersonWindow", "按钮4");
       },
       "删除失败，数据没有改变！"_t},
      {"clear the participants",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(ui::Window("ParticipantsWindow").open());
         ui::testing::queueMessageAnswer(ui::kResultOk);
         arm();
         click("ParticipantsWindow", "按钮6");
       },
       "数据清空失败，数据没有改变！"_t},
      {"rename an award",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(maintenance::AwardsWindow().open());
         clickRow("AwardsWindow", 1, true);
         ui::Control("AwardsWindow", "编辑框1").setText("幸运奖"_t);
         arm();
         click("AwardsWindow", "按钮3");
       },
       "奖项修改失败，数据没有改变！"_t},
      {"delete an award",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(maintenance::AwardsWindow().open());
         clickRow("AwardsWindow", 1);
         ui::testing::queueMessageAnswer(ui::kResultOk);
         arm();
         click("AwardsWindow", "按钮2");
       },
       "奖项删除失败，数据没有改变！"_t},
  };
}

class MaintenanceSweep : public EventCounts, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    store::failFileOperation(0);
    store::simulateFullDisk(false);
    EventCounts::TearDown();
  }
  // Fresh store files with winners of both awards, opened as the start-up
  // opens them.
  void resetStores() {
    for (const char* w : {"EditPersonWindow", "ParticipantsWindow", "AwardsWindow"})
      ui::Window(w).destroy();
    ui::processPendingOnce();
    store::closeAll();
    ev.makePersons({fixture::person("0001", "张三"_t, "一等奖二等奖"_t),
                    fixture::person("0002", "李四"_t, "二等奖"_t),
                    fixture::person("0003", "王五"_t)});
    ev.makeAwards({{"一等奖"_t, "电视"_t, 1.0, 2.0, 1.0, model::Bytes(), 0LL, 0LL},
                   {"二等奖"_t, "手机"_t, 1.0, 3.0, 2.0, model::Bytes(), 0LL, 0LL}});
    store::open(model::programPath(ev.dir, model::kPersonsFile), model::aliasPersons());
    store::open(model::programPath(ev.dir, model::kAwardsFile), model::aliasAwards());
    store::open(model::programPath(ev.dir, model::kSettingsFile), model::aliasSettings());
    ui::testing::clearShownDialogs();
  }
  // Boxes of what failed under a file operation made to fail, with the
  // store's reason.
  static int countFailureBoxes(const Text& what) {
    int n = 0;
    for (const auto& d : ui::testing::shownDialogs())
      if (d.kind == "message" && fixture::isFailedFileOperationBox(d.text, what)) ++n;
    return n;
  }
};

TEST_P(MaintenanceSweep, WholeOrNothingAtEveryFailingFileOperation) {
  const MaintenanceChange change = maintenanceChanges()[GetParam()];
  SCOPED_TRACE(change.name);
  resetStores();
  const FileState baseline = readFiles(ev.dir);
  expectCountsMatch("before", false);

  // One clean run: what the change stores and how many file operations it
  // takes.
  long long start = 0;
  change.run([&] { start = store::fileOperationCount(); });
  const long long count = store::fileOperationCount() - start;
  const FileState whole = readFiles(ev.dir);
  ASSERT_NE(whole, baseline);
  EXPECT_EQ(inMemory(), whole);
  ASSERT_GE(count, 4);
  expectCountsMatch("clean run", false);

  int failures = 0;
  for (store::FaultMode mode : {store::FaultMode::Before, store::FaultMode::After}) {
    for (long long n = 1; n <= count; ++n) {
      SCOPED_TRACE(testing::Message() << "operation " << n
                                      << (mode == store::FaultMode::After ? " after" : " before"));
      resetStores();
      change.run([&] { store::failFileOperation(n, mode); });
      store::failFileOperation(0);
      const FileState now = readFiles(ev.dir);
      const bool none = now == baseline;
      if (none) ++failures;
      EXPECT_TRUE(none || now == whole) << testing::PrintToString(now);
      EXPECT_EQ(inMemory(), now);
      expectCountsMatch("after the fault", false);
      // A failure is reported exactly when nothing was stored.
      EXPECT_EQ(countFailureBoxes(change.failureMessage), none ? 1 : 0);
    }
  }
  EXPECT_GT(failures, 0);
  for (const auto& e : std::filesystem::directory_iterator(ev.path("data")))
    EXPECT_EQ(e.path().extension(), ".edb") << e.path();
  RecordProperty("file_operations", static_cast<int>(count));
  RecordProperty("failed_and_reported", failures);
}

// On a full disk every maintenance save stores nothing, and its box says,
// after its own words, that the disk is full and what to do.
TEST_F(MaintenanceSweep, AFullDiskIsNamedInEveryMaintenanceBox) {
  std::vector<MaintenanceChange> saves = maintenanceChanges();
  const std::vector<MaintenanceChange> more = {
      {"add an award",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(maintenance::AwardsWindow().open());
         fillAward("三等奖"_t, 0, "2");
         arm();
         click("AwardsWindow", "按钮1");
       },
       "奖项保存失败，数据没有改变！"_t},
      {"add a participant",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(ui::Window("ParticipantsWindow").open());
         ASSERT_TRUE(ui::Window("AddPersonWindow").open());
         ui::Control("AddPersonWindow", "编辑框2").setText("赵六"_t);
         arm();
         click("AddPersonWindow", "按钮1");
       },
       "增加失败，数据没有保存！"_t},
      {"edit a participant",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(ui::Window("ParticipantsWindow").open());
         store::goTo(2);
         ASSERT_TRUE(ui::Window("EditPersonWindow").open());
         ui::Control("EditPersonWindow", "编辑框2").setText("李四四"_t);
         arm();
         click("EditPersonWindow", "按钮2");
       },
       "修改失败，数据没有保存！"_t},
      {"save the display mode",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(ui::Window("ParticipantsWindow").open());
         click("ParticipantsWindow", "单选框5");
         arm();
         click("ParticipantsWindow", "按钮1");
       },
       "抽奖方式保存失败，请重试！"_t},
      {"generate entries",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(ui::Window("ParticipantsWindow").open());
         ASSERT_TRUE(ui::Window("GenerateEntriesWindow").open());
         ui::Control("GenerateEntriesWindow", "编辑框1").setText("1"_t);
         ui::Control("GenerateEntriesWindow", "编辑框2").setText("3"_t);
         arm();
         click("GenerateEntriesWindow", "按钮1");
       },
       "生成失败，没有生成任何数据！"_t},
      {"save the settings",
       [](const std::function<void()>& arm) {
         ASSERT_TRUE(ui::Window("SettingsWindow").open());
         ui::Control("SettingsWindow", "编辑框1").setText("新标题"_t);
         arm();
         click("SettingsWindow", "按钮1");
       },
       "系统设置保存失败，设置没有改变！"_t},
      {"import participants",
       [this](const std::function<void()>& arm) {
         ASSERT_TRUE(ui::Window("ParticipantsWindow").open());
         importPeople("导入.xlsx", {"0101", "0102"}, arm);
       },
       "数据导入失败，未导入任何数据，请重试！"_t},
  };
  saves.insert(saves.end(), more.begin(), more.end());
  const char* files[] = {model::kPersonsFile, model::kAwardsFile, model::kSettingsFile};
  for (const MaintenanceChange& save : saves) {
    SCOPED_TRACE(save.name);
    for (const char* w :
         {"AddPersonWindow", "GenerateEntriesWindow", "SettingsWindow", "ImportPreviewWindow"})
      ui::Window(w).destroy();
    resetStores();
    std::vector<std::string> before;
    for (const char* f : files) before.push_back(fixture::readAll(model::programPath(ev.dir, f)));
    save.run([] { store::simulateFullDisk(true); });
    store::simulateFullDisk(false);
    ASSERT_FALSE(ui::testing::shownDialogs().empty());
    // The last box shown (after a question the change asks first).
    EXPECT_EQ(ui::testing::shownDialogs().back().text,
              save.failureMessage + "\n"_t + fixture::fullDiskReason());
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(fixture::readAll(model::programPath(ev.dir, files[i])), before[i]) << files[i];
    EXPECT_EQ(inMemory(), readFiles(ev.dir));
  }
}

std::string changeName(const ::testing::TestParamInfo<int>& info) {
  const char* names[] = {"DeleteAWinner", "ClearTheParticipants", "RenameAnAward", "DeleteAnAward"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Changes, MaintenanceSweep, ::testing::Range(0, 4), changeName);

// --- Operator slips -----------------------------------------------------------------

// Every field of every record of the participant and award stores, read from
// the files by another connection; numbers as the program shows them (3, not
// 3.0), the prize picture by its size.
struct Stores {
  std::vector<std::vector<std::string>> persons, awards;
  bool operator==(const Stores&) const = default;
};
void PrintTo(const Stores& s, std::ostream* os) {
  for (const auto* table : {&s.persons, &s.awards}) {
    *os << (table == &s.persons ? "\npersons:" : "\nawards:");
    for (const auto& r : *table) {
      *os << "\n  ";
      for (const auto& f : r) *os << f << "|";
    }
  }
}
Stores readStores(const std::string& dir) {
  auto rows = [](const std::string& path, std::vector<std::vector<std::string>>* out) {
    fixture::queryFile(path, "SELECT * FROM records ORDER BY rowid", [&](sqlite3_stmt* st) {
      std::vector<std::string> r;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER:
          case SQLITE_FLOAT:
            r.push_back(model::numberToText(sqlite3_column_double(st, c)).toUtf8());
            break;
          case SQLITE_BLOB:
            r.push_back("<" + std::to_string(sqlite3_column_bytes(st, c)) + " bytes>");
            break;
          default: {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            r.push_back(t ? t : "");
          }
        }
      }
      out->push_back(r);
    });
  };
  Stores s;
  rows(model::programPath(dir, model::kPersonsFile), &s.persons);
  rows(model::programPath(dir, model::kAwardsFile), &s.awards);
  return s;
}

// Field positions in the rows above.
enum PersonField { kNumber = 0, kName = 1, kMode = 5, kWon = 6 };
enum AwardField { kAwardName = 0, kQuota = 2, kOrder = 6, kRule = 7 };

// A slip, the answer to any question it brings, what it may change and what
// the program says.
struct Slip {
  const char* what;
  std::function<void()> act;
  std::function<void(Stores&)> change;  // applied to the stores before the slip
  std::vector<Text> said;               // message boxes, in order
  bool inParticipants = false;
};

// Ordinary slips of an operator through the real windows, each followed by
// the stores as the files hold them: exactly what the operator asked for
// changed, and every award's drawn count equals its wins.
TEST_F(EventCounts, OperatorSlipsChangeOnlyWhatWasAsked) {
  // Awards with big prizes first, one win each; ten participants shown as
  // 编号+姓名; one roll of 一等奖 gives it three winners.
  ASSERT_TRUE(maintenance::AwardsWindow().open());
  click("AwardsWindow", "单选框2");
  fillAward("一等奖"_t, 2, "5");
  click("AwardsWindow", "按钮1");
  fillAward("二等奖"_t, 3, "4");
  click("AwardsWindow", "按钮1");
  fillAward("纪念奖"_t, 0, "2");
  click("AwardsWindow", "按钮1");
  closeWindow("AwardsWindow");
  openParticipants();
  for (int i = 1; i <= 10; ++i) addPerson("00" + std::to_string(10 + i), "人员"_t);
  click("ParticipantsWindow", "单选框5");
  click("ParticipantsWindow", "按钮1");  // 确定
  ui::processPendingOnce();
  openDraw();
  ASSERT_EQ(shownAward(), "一等奖"_t);
  roll();
  closeDraw();
  expectCountsMatch("set-up", true);
  ASSERT_EQ(drawnOf("一等奖"_t), 3);

  const std::string earlier = ev.path("名单.xlsx");
  auto renameAfterAStrayClick = [] {
    ASSERT_TRUE(maintenance::AwardsWindow().open());
    clickRow("AwardsWindow", awardRow("纪念奖"_t), true);
    awardsCtl("编辑框1").setText("阳光奖"_t);
    clickRow("AwardsWindow", awardRow("一等奖"_t));
    click("AwardsWindow", "按钮3");  // 修改
    closeWindow("AwardsWindow");
  };
  const Text strayQuestion =
      "表单中是奖项“纪念奖”的内容，列表中选中的却是“一等奖”。\n按“确定”修改奖项“纪念奖”，“一等奖”不变；按“取消”不修改任何奖项。"_t;
  const std::vector<Slip> slips = {
      {"a stray click on 一等奖 before 修改, answered 取消",
       [&] {
         ui::testing::queueMessageAnswer(ui::kResultCancel);
         renameAfterAStrayClick();
       },
       [](Stores&) {},
       {strayQuestion}},
      {"the same slip answered 确定: the award opened is the award renamed",
       [&] {
         ui::testing::queueMessageAnswer(ui::kResultOk);
         renameAfterAStrayClick();
       },
       [](Stores& s) { s.awards[2][kAwardName] = "阳光奖"; },
       {strayQuestion}},
      {"修改, then 增加 with 每次抽取 left empty",
       [] {
         ASSERT_TRUE(maintenance::AwardsWindow().open());
         clickRow("AwardsWindow", awardRow("二等奖"_t), true);
         click("AwardsWindow", "按钮3");
         awardsCtl("编辑框1").setText("幸运奖"_t);
         awardsCtl("编辑框3").setText("2"_t);
         click("AwardsWindow", "按钮1");
         closeWindow("AwardsWindow");
       },
       [](Stores&) {},
       {"请选择每次抽取的名额，奖项没有保存！"_t}},
      {"修改 with no award selected stores the options",
       [] {
         ASSERT_TRUE(maintenance::AwardsWindow().open());
         click("AwardsWindow", "选择框1");  // several wins
         click("AwardsWindow", "按钮3");
         closeWindow("AwardsWindow");
       },
       [](Stores& s) { s.awards[0][kRule] = "1"; },
       {}},
      {"deleting award 1 keeps the options",
       [] {
         ASSERT_TRUE(maintenance::AwardsWindow().open());
         clickRow("AwardsWindow", 0);
         ui::testing::queueMessageAnswer(ui::kResultOk);  // it has winners
         click("AwardsWindow", "按钮2");
         closeWindow("AwardsWindow");
       },
       [](Stores& s) {
         for (auto& p : s.persons)
           if (p[kWon] == "一等奖") p[kWon].clear();
         s.awards[1][kOrder] = s.awards[0][kOrder];
         s.awards[1][kRule] = s.awards[0][kRule];
         s.awards.erase(s.awards.begin());
       },
       {"奖项“一等奖”已有3名中奖人员，删除奖项将同时取消他们的这个奖项。你确定要删除吗？"_t}},
      {"a participant double-clicked, renamed and 修改",
       [] {
         QTimer::singleShot(0, [] {
           ui::Control("EditPersonWindow", "编辑框2").setText("改名"_t);
           click("EditPersonWindow", "按钮2");  // 修改
           click("EditPersonWindow", "按钮3");  // 取消 closes
         });
         clickRow("ParticipantsWindow", 3, true);
       },
       [](Stores& s) { s.persons[3][kName] = "改名"; },
       {},
       true},
      {"清空数据 and an import keep the display mode",
       [&] {
         ui::testing::queueMessageAnswer(ui::kResultOk);
         click("ParticipantsWindow", "按钮6");
         importPeople("slips.xlsx", {"3001", "3002"});
       },
       [](Stores& s) {
         s.persons = {{"3001", "导入3001", "", "", "", "5", "", ""},
                      {"3002", "导入3002", "", "", "", "0", "", ""}};
       },
       {"数据清空后将无法恢复，你确定要清空数据吗？"_t, "数据导入成功！"_t},
       true},
      {"a generate range beyond 32 bits",
       [] {
         ASSERT_TRUE(ui::Window("GenerateEntriesWindow").open());
         ui::Control("GenerateEntriesWindow", "编辑框1").setText("2999999999"_t);
         ui::Control("GenerateEntriesWindow", "编辑框2").setText("3000000001"_t);
         ui::Control("GenerateEntriesWindow", "编辑框3").setText("BIG"_t);
         click("GenerateEntriesWindow", "按钮1");
         ui::processPendingOnce();
       },
       [](Stores& s) {
         for (const char* n : {"BIG2999999999", "BIG3000000000", "BIG3000000001"})
           s.persons.push_back({n, "", "", "", "", "0", "", ""});
       },
       {},
       true},
      {"exporting over an earlier export",
       [&] {
         std::ofstream(earlier) << "last year's list";
         ui::testing::queueFileAnswer(true, earlier);
         ui::testing::queueMessageAnswer(ui::kResultOk);
         maintenance::ExportPersonnelToExcel();
       },
       [](Stores&) {},
       {"文件“"_t + Text::fromUtf8(earlier) + "”已存在，要替换它吗？"_t,
        "导出成功!\n"_t + Text::fromUtf8(earlier)},
       true},
  };
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.what);
    // The participants' slips are made in their window (which holds the
    // participant store current while it is open), after the awards' slips.
    if (slip.inParticipants && !ui::Window("ParticipantsWindow").isOpen()) openParticipants();
    Stores want = readStores(ev.dir);
    slip.change(want);
    ui::testing::clearShownDialogs();
    slip.act();
    EXPECT_EQ(readStores(ev.dir), want);
    std::vector<Text> said;
    for (const auto& d : ui::testing::shownDialogs())
      if (d.kind == "message") said.push_back(d.text);
    EXPECT_EQ(said, slip.said);
    expectCountsMatch(slip.what, false);
  }
  closeWindow("ParticipantsWindow");
}

}  // namespace
