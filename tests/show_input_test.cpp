// What the operator's input does on the show's screens, through the real
// widgets, headless: buttons that never keep the keyboard focus, the start
// menu clear of the button that opened it, the window manager's close of the
// draw windows, a draw that opens clean, and texts that fit the screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "draw/draw_internal.h"
#include "draw/draw_state.h"
#include "draw_steps.h"
#include "event_fixture.h"
#include "frame/frame.h"
#include "model/records.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "program_session.h"
#include "wait_until.h"

using draw::Prompt;
using model::operator""_t;
using model::Text;
using Row = fixture::Row;

namespace {

// An award: name, prize, per roll, winners, drawn, picture, order, rule.
Row awardRow(const Text& name, const Text& prize, double perRoll, double total, double drawn = 0) {
  return {name, prize, perRoll, total, drawn, model::Bytes(), 1LL, 0LL};
}

class ShowInput : public ::testing::Test {
 protected:
  // One run of the program on an event of one award with places.
  void begin(const fixture::TempEvent& event, int width, int height,
             const Text& title = "星河科技"_t, const Text& greeting = "祝大家新春快乐"_t) {
    fixture::beginProgramTest(width, height);
    event.makeSettings({title, "2027年度晚会抽奖仪式"_t, greeting, Text(), "禁用"_t, "禁用"_t,
                        "禁用"_t, "禁用"_t});
    ui::setProgramFolder(event.dir);
  }
  void begin(int width, int height) { begin(ev, width, height); }
  void startProgram(const fixture::TempEvent& event) {
    ASSERT_TRUE(app::StartProgram(event.makeForms(fixture::allProgramForms())));
  }
  void TearDown() override { fixture::endProgramTest(); }

  void startProgram() { ASSERT_TRUE(app::StartProgram(ev.makeForms(fixture::allProgramForms()))); }
  void openDraw() { drawsteps::openDraw(); }
  Text prompt() { return drawsteps::prompt(); }
  double awardDrawn(int record) { return drawsteps::awardDrawn(record); }

  // One roll: started, stopped once it shows two sets or more (`during`
  // runs inside its wait first), and committed.
  void roll(const std::function<void()>& during = {}) { drawsteps::rollFor(0, during); }

  // A space press as the keyboard gives it: to the widget with the focus.
  void typeSpace() {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "no window has the keyboard focus";
    QTest::keyClick(target, Qt::Key_Space);
    ui::processPendingOnce();
  }

  fixture::TempEvent ev;
};

QWidget* control(const char* window, const char* name) {
  return ui::testing::controlWidget(window, name);
}

// The strip's buttons and the winners list's buttons, clicked with the
// mouse, keep no keyboard focus: a space press afterwards presses none of
// them (no menu, no minimised show, no save dialog).
TEST_F(ShowInput, ClickedButtonsOfTheStripAndTheListKeepNoFocus) {
  begin(1366, 768);
  ev.makePersons({fixture::person("0001", "张三"_t)});
  ev.makeAwards({awardRow("一等奖"_t, "电脑"_t, 1, 1)});
  startProgram();
  QWidget* start = ui::testing::windowWidget("StartWindow");
  ASSERT_TRUE(QTest::qWaitForWindowActive(start, 10000));

  ui::testing::queueMenuChoice(Text());
  QTest::mouseClick(control("StartWindow", "开始超级按钮"), Qt::LeftButton);
  ui::processPendingOnce();
  EXPECT_FALSE(qobject_cast<QAbstractButton*>(start->focusWidget()))
      << "the start button kept the focus";

  // One draw to its end: the winners list opens.
  openDraw();
  roll();
  ASSERT_EQ(prompt(), draw::PromptText(Prompt::AllAwardsFull));
  ui::testing::pressKey(32);
  ASSERT_TRUE(testwait::pumpUntil([] { return ui::Window("WinnersListWindow").isOpen(); }));
  QWidget* list = ui::testing::windowWidget("WinnersListWindow");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list, 10000));
  list->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(list, 10000));

  ui::testing::clearShownDialogs();
  ui::testing::queueFileAnswer(false, std::string());
  QTest::mouseClick(control("WinnersListWindow", "超级按钮1"), Qt::LeftButton);
  ASSERT_EQ(ui::testing::shownDialogs().size(), 1u);  // the save dialog, cancelled
  EXPECT_FALSE(qobject_cast<QAbstractButton*>(list->focusWidget()))
      << "the export button kept the focus";

  ASSERT_TRUE(QTest::qWaitForWindowActive(list, 10000));
  ui::testing::clearShownDialogs();
  typeSpace();
  EXPECT_TRUE(ui::testing::shownDialogs().empty()) << "space opened a dialog";
  EXPECT_EQ(ui::Window("StartWindow").state(), ui::kNormal);
  EXPECT_TRUE(ui::Window("WinnersListWindow").isOpen());
  EXPECT_TRUE(ui::Window("WinnersListWindow").visible());
}

// The start menu opens upwards from the strip: no item lies under the start
// button, whatever the screen.
TEST_F(ShowInput, StartMenuStandsAboveTheStartButton) {
  for (auto [w, h] : {std::pair{1024, 768}, {1366, 768}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    fixture::TempEvent event;
    begin(event, w, h);
    event.makePersons({fixture::person("0001", "张三"_t)});
    event.makeAwards({awardRow("一等奖"_t, "电脑"_t, 1, 1)});
    startProgram(event);
    ui::testing::queueMenuChoice(Text());
    app::OnStartStartButtonClick();
    const QRect menu = ui::testing::lastPopupGeometry();
    ui::Control strip("StartWindow", "图片框1");
    ui::Control button("StartWindow", "开始超级按钮");
    const QRect pressed(button.left(), strip.top() + button.top(), button.width(), button.height());
    EXPECT_FALSE(menu.isEmpty());
    EXPECT_EQ(menu.bottom() + 1, strip.top());
    EXPECT_FALSE(menu.intersects(pressed));
    fixture::endProgramTest();
  }
}

// The window manager's close (Alt+F4) of either draw window takes the
// close button's route: refused while names roll, both windows closed
// together when stopped.
TEST_F(ShowInput, WindowManagerCloseOfTheDrawWindows) {
  begin(1366, 768);
  ev.makePersons({fixture::person("0001", "张三"_t), fixture::person("0002", "李四"_t)});
  ev.makeAwards({awardRow("一等奖"_t, "电脑"_t, 1, 2)});
  startProgram();
  openDraw();

  bool openAfterClose = false;
  roll([&] {
    ui::testing::windowWidget("DrawPanelWindow")->close();
    ui::testing::windowWidget("DrawBackdropWindow")->close();
    ui::processPendingOnce();
    openAfterClose =
        draw::DrawPanel().isOpen() && draw::DrawBackdrop().isOpen() && draw::RollInProgress();
  });
  EXPECT_TRUE(openAfterClose);
  // The roll went on to its stop and committed its winner whole.
  EXPECT_EQ(awardDrawn(1), 1.0);
  store::select(model::aliasPersons());
  int winners = 0;
  store::goFirst();
  for (int i = 1; i <= store::recordCount(); ++i, store::skip(1))
    winners += store::readText(model::person::中奖项目()) == "一等奖"_t;
  EXPECT_EQ(winners, 1);
  EXPECT_TRUE(draw::DrawPanel().isOpen());
  EXPECT_TRUE(draw::DrawBackdrop().isOpen());

  // Stopped: the panel's close closes both and restores the start screen.
  ui::testing::windowWidget("DrawPanelWindow")->close();
  EXPECT_TRUE(testwait::pumpUntil(
      [] { return !draw::DrawPanel().isOpen() && !draw::DrawBackdrop().isOpen(); }));
  EXPECT_TRUE(ui::Control("StartWindow", "祝福词").visible());
  EXPECT_FALSE(ui::Window("BannerWindow").visible());

  // The backdrop's close does the same: no window is left alone.
  openDraw();
  ui::testing::windowWidget("DrawBackdropWindow")->close();
  EXPECT_TRUE(testwait::pumpUntil(
      [] { return !draw::DrawPanel().isOpen() && !draw::DrawBackdrop().isOpen(); }));
}

// A reopened draw shows no slot frames and no name slots before its first
// roll, whether the award shown has places left or is full.
TEST_F(ShowInput, ReopenedDrawShowsNoEmptySlots) {
  begin(1366, 768);
  ev.makePersons({fixture::person("0001", "张三"_t), fixture::person("0002", "李四"_t),
                  fixture::person("0003", "王五"_t), fixture::person("0004", "赵六"_t)});
  ev.makeAwards({awardRow("一等奖"_t, "电脑"_t, 2, 4)});
  startProgram();
  auto shownSlots = [] {
    int shown = 0;
    for (int k = 1; k <= 20; ++k)
      shown += draw::SlotFrame(k).visible() + draw::NameSlot(k).visible();
    return shown;
  };
  for (const char* award : {"with places", "full"}) {
    SCOPED_TRACE(award);
    openDraw();
    roll();
    ASSERT_GT(shownSlots(), 0);  // the roll's frames and names stay until the draw closes
    draw::CloseDrawWindows();
    ASSERT_TRUE(testwait::pumpUntil([] { return !draw::DrawPanel().isOpen(); }));
    openDraw();
    EXPECT_EQ(shownSlots(), 0);
    draw::CloseDrawWindows();
    ASSERT_TRUE(testwait::pumpUntil([] { return !draw::DrawPanel().isOpen(); }));
  }
}

// Titles and greetings longer than the screen is wide stand inside it,
// centred; a short one keeps its width by its length.
TEST_F(ShowInput, TitlesAndGreetingStayOnTheScreen) {
  struct Case {
    int width, height;
    int greetingChars;
  } cases[] = {{1920, 1080, 24}, {1366, 768, 16}, {1024, 768, 12}, {1024, 768, 4}};
  const Text longTitle = "星河科技集团股份有限公司第二十七届年度晚会暨优秀员工颁奖典礼"_t;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.greetingChars));
    Text greeting;
    for (int i = 0; i < c.greetingChars; ++i) greeting = greeting + "福"_t;
    fixture::TempEvent event;
    begin(event, c.width, c.height, longTitle, greeting);
    event.makePersons({fixture::person("0001", "张三"_t)});
    event.makeAwards({awardRow("一等奖"_t, "电脑"_t, 1, 1)});
    startProgram(event);
    for (const char* name : {"主标题", "副标题", "祝福词"}) {
      SCOPED_TRACE(name);
      ui::Control label("StartWindow", name);
      EXPECT_GE(label.left(), 0);
      EXPECT_LE(label.left() + label.width(), c.width);
      EXPECT_LE(std::abs(2 * label.left() + label.width() - c.width), 1);  // centred
    }
    const int byLength = 2 * c.greetingChars * 48;
    EXPECT_EQ(ui::Control("StartWindow", "祝福词").width(), std::min(byLength, c.width));
    EXPECT_EQ(ui::Control("StartWindow", "主标题").width(),
              std::min(24 * longTitle.length(), c.width));
    fixture::endProgramTest();
  }
}

// Rows of the image that hold the prompt's white ink (the ground a grab
// gives a transparent label is light grey), top to bottom.
std::vector<int> inkRows(const QImage& img) {
  std::vector<int> rows;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250) {
        rows.push_back(y);
        break;
      }
    }
  return rows;
}

// On a small screen the prompt line, too long for one line of its label,
// takes two lines before it is drawn narrower.
TEST_F(ShowInput, LongPromptTakesTwoLinesOnASmallScreen) {
  begin(1024, 768);
  ev.makePersons({fixture::person("0001", "张三"_t)});
  ev.makeAwards({awardRow("一等奖"_t, "电脑"_t, 1, 1, 1)});  // full: the draw is over
  startProgram();
  openDraw();
  ASSERT_EQ(prompt(), draw::PromptText(Prompt::AllAwardsFull));
  QWidget* label = control("DrawPanelWindow", "透明标签4");
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(label->height(), 50);
  const std::vector<int> rows = inkRows(label->grab().toImage());
  ASSERT_FALSE(rows.empty());
  // One line of 21-pixel characters centred in the 50-pixel label keeps
  // clear of both edge bands; two lines reach into both.
  EXPECT_LT(rows.front(), 8);
  EXPECT_GT(rows.back(), 41);

  // A prompt that fits stays on one line.
  draw::DrawPanel().ctl("透明标签4").setCaption("按空格键"_t);
  const std::vector<int> one = inkRows(label->grab().toImage());
  ASSERT_FALSE(one.empty());
  EXPECT_GE(one.front(), 8);
  EXPECT_LE(one.back(), 41);
}

}  // namespace
