// The participants window and the windows it opens (add, edit, generate)
// through the real runtime, headless: the list and the display mode, find,
// clear, the editor's steps, modify and delete, numbered entries, and what
// each of them does when the store refuses a write.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "event_fixture.h"
#include "maintenance/maintenance.h"
#include "maintenance/participants_internal.h"
#include "model/records.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "program_session.h"
#include "sqlite_direct.h"
#include "store_failures.h"
#include "stored_persons.h"

using model::operator""_t;
using model::Text;
using Row = fixture::Row;
namespace person = model::person;

namespace {

// A participant: 编号, 姓名, 电话号码, 身份证号码, 备注, 抽奖模式, 中奖项目, 图片文件.
Row person8(const Text& number, const Text& name, long long mode = 0, const Text& won = Text(),
            const Text& picture = Text()) {
  // Only the number, name, mode, win and picture vary between participants; the phone, ID and
  // remark are the same for all of them. That is why every list row of a person8 record ends in
  // the same three columns.
  return {number, name, "13800138000"_t, "110101199001011234"_t, "备注"_t, mode, won, picture};
}

using Stored = fixture::StoredPerson;

// Each test gets a fresh fixture::TempEvent as the program folder. SetUp loads the four windows'
// forms from it, and openWith writes the participant store into it before opening the participants
// window.
class Participants : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started before anything else and ended last in TearDown, so the program test brackets every
    // store and window the fixture opens.
    fixture::beginProgramTest(1024, 768);
    ui::setProgramFolder(ev.dir);
    // One award record gives openWith an award store to open. Tests that need particular awards
    // call makeAwards again before openWith.
    ev.makeAwards({{"一等奖"_t, "电视"_t, 1.0, 1.0}});
    // Registered before the forms load, so that clicks on the loaded buttons reach the maintenance
    // handlers.
    app::registerAllHandlers();
    std::string error;
    // All four windows are loaded up front, because the participants window opens the other three.
    // On failure the loader's error text is printed with the assertion.
    ASSERT_TRUE(ui::loadForms(ev.makeForms({"ParticipantsWindow", "AddPersonWindow",
                                            "EditPersonWindow", "GenerateEntriesWindow"}),
                              &error))
        << error;
  }
  void TearDown() override {
    // The count of refused writes is store state, not fixture state. Zero disarms any count a test
    // armed but did not use up.
    store::failNextWrites(0);
    fixture::endProgramTest();
  }

  // Writes the participant store, opens it and the award store (which is
  // left current, as the start-up leaves another store current), and opens
  // the participants window.
  void openWith(const std::vector<Row>& rows) {
    // Closing every store first lets the loops below call openWith once per case, rewriting the
    // persons file each time.
    store::closeAll();
    ev.makePersons(rows);
    store::open(model::programPath(ev.dir, model::kPersonsFile), model::aliasPersons());
    store::open(model::programPath(ev.dir, model::kAwardsFile), model::aliasAwards());
    ASSERT_TRUE(ui::Window("ParticipantsWindow").open());
  }
  void closeWindows() {
    // The child windows are destroyed before the participants window. processPendingOnce then lets
    // the queued closes run before the next case opens the windows again.
    for (const char* w :
         {"GenerateEntriesWindow", "EditPersonWindow", "AddPersonWindow", "ParticipantsWindow"})
      ui::Window(w).destroy();
    ui::processPendingOnce();
  }

  // Every record as stored, read without moving the window's cursor.
  std::vector<Stored> records() { return fixture::storedPersons(); }
  // The 编号 of each stored record, in record order. Most tests compare whole lists of these.
  std::vector<Text> numbers() {
    std::vector<Text> out;
    for (const auto& r : records()) out.push_back(r.number);
    return out;
  }
  // The list's rows, columns joined by "|".
  std::vector<std::string> listRows() {
    ui::Control list = maintenance::PersonnelList();
    std::vector<std::string> out;
    for (int r = 0; r < list.rowCount(); ++r) {
      std::string row;
      // The separator is added before every column but the first. A row therefore reads like
      // "A01|张三|13800138000|110101199001011234|备注".
      for (int c = 0; c < list.columnCount(); ++c) row += (c ? "|" : "") + list.cell(r, c).toUtf8();
      out.push_back(row);
    }
    return out;
  }
  // Only dialogs of kind "message" are kept, so find's input boxes are left out. Confirmation
  // questions are included, which is why the clear and delete tests find their questions in this
  // list.
  std::vector<Text> messages() {
    std::vector<Text> out;
    for (const auto& d : ui::testing::shownDialogs())
      if (d.kind == "message") out.push_back(d.text);
    return out;
  }
  // Index k-1 holds 单选框k, so the expected vectors below read from 单选框1 to 单选框5.
  std::vector<bool> radios() {
    std::vector<bool> out;
    for (int k = 1; k <= 5; ++k)
      out.push_back(ui::Control("ParticipantsWindow", "单选框" + std::to_string(k)).checked());
    return out;
  }
  // The add and edit windows both name their five boxes 编辑框1 to 编辑框5, in the order number, name,
  // phone, ID, remark, as the tests' expected vectors show.
  static ui::Control box(const char* window, int k) {
    return ui::Control(window, "编辑框" + std::to_string(k));
  }
  static std::vector<Text> boxes(const char* window) {
    std::vector<Text> out;
    for (int k = 1; k <= 5; ++k) out.push_back(box(window, k).text());
    return out;
  }
  // texts must hold at least five entries. Box k gets texts[k - 1].
  static void fill(const char* window, const std::vector<Text>& texts) {
    for (int k = 1; k <= 5; ++k) box(window, k).setText(texts[k - 1]);
  }
  static QWidget* widget(const char* window, const char* control) {
    return ui::testing::controlWidget(window, control);
  }
  static void click(const char* window, const char* control) {
    QWidget* w = widget(window, control);
    // A missing control fails the test but returns only from this helper; the caller carries on.
    ASSERT_NE(w, nullptr) << control;
    QTest::mouseClick(w, Qt::LeftButton);
  }
  static QPoint rowPoint(int row) {
    auto* tv = qobject_cast<QTreeWidget*>(widget("ParticipantsWindow", "超级列表框1"));
    // visualItemRect is in viewport coordinates. That is why the mouse events below go to
    // listViewport() and not to the tree widget itself.
    return tv->visualItemRect(tv->topLevelItem(row)).center();
  }
  static QWidget* listViewport() {
    return qobject_cast<QTreeWidget*>(widget("ParticipantsWindow", "超级列表框1"))->viewport();
  }
  // Opens the editor non-modal on record n, as the double click does.
  void editRecord(int n) {
    // The persons store is selected and moved to record n (1-based, as recordNumber reports it)
    // first, because the editor shows the current record when it opens.
    store::select(model::aliasPersons());
    store::goTo(n);
    ASSERT_TRUE(ui::Window("EditPersonWindow").open());
  }

  // The event folder lives as long as the fixture, so each test starts from its own files.
  fixture::TempEvent ev;
};

TEST_F(Participants, ListShowsEveryRecordAndTheStoredDisplayMode) {
  // Stored mode 0 checks 单选框1, and OK writes it back as 1. Modes 1 to 5 check the matching box and
  // are written back unchanged. Mode 7 checks no box, and OK leaves 7 in place.
  struct Case {
    long long mode;
    int radio;     // 1..5, 0 none
    long long ok;  // 抽奖模式 of record 1 after OK
  } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {7, 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Record 1 carries a win and a picture, so the checks after OK can show that OK writes only
    // the mode.
    openWith(
        {person8("A01"_t, "张三"_t, c.mode, "一等奖"_t, "a.jpg"_t), person8("A02"_t, "李四"_t, 3)});
    EXPECT_EQ(store::currentAlias(), model::aliasPersons());
    EXPECT_EQ(maintenance::gPersonnelSelection, -10);
    std::vector<bool> want(5, false);
    if (c.radio) want[c.radio - 1] = true;
    EXPECT_EQ(radios(), want);
    EXPECT_EQ(listRows(),
              (std::vector<std::string>{"A01|张三|13800138000|110101199001011234|备注",
                                        "A02|李四|13800138000|110101199001011234|备注"}));
    EXPECT_TRUE(store::eof());  // the fill leaves the cursor past the last record

    // The OK handler is called directly. processPendingOnce lets the window's close be handled
    // before isOpen is checked.
    maintenance::OnParticipantsOkButtonClick();
    ui::processPendingOnce();
    EXPECT_FALSE(ui::Window("ParticipantsWindow").isOpen());
    std::vector<Stored> r = records();
    EXPECT_EQ(r[0].mode, c.ok);
    EXPECT_EQ(r[1].mode, 3);  // only record 1 holds the mode
    EXPECT_EQ(r[0].won, "一等奖"_t);
    EXPECT_EQ(r[0].picture, "a.jpg"_t);
  }

  // An empty store: an empty list, 单选框1, and OK closes without a message.
  openWith({});
  // On an empty store there is no record 1 to read a mode from, yet 单选框1 is shown, and OK neither
  // fails nor shows a message.
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 0);
  EXPECT_EQ(radios(), (std::vector<bool>{true, false, false, false, false}));
  maintenance::OnParticipantsOkButtonClick();
  ui::processPendingOnce();
  EXPECT_FALSE(ui::Window("ParticipantsWindow").isOpen());
  EXPECT_TRUE(messages().empty());
}

TEST_F(Participants, ChosenModeIsWrittenOnlyByOk) {
  // Record 1 starts at mode 2, so a mode that was not written shows up as 2 in the checks below.
  openWith({person8("A01"_t, "张三"_t, 2), person8("A02"_t, "李四"_t)});
  // The operator's click selects one box per group.
  click("ParticipantsWindow", "单选框5");
  EXPECT_EQ(radios(), (std::vector<bool>{false, false, false, false, true}));

  // Closing by the title bar writes nothing.
  ui::Window("ParticipantsWindow").destroy();
  // destroy stands for closing by the title bar, which bypasses the OK handler, so the stored mode
  // stays 2.
  ui::processPendingOnce();
  EXPECT_EQ(records()[0].mode, 2);

  // Reopening reads mode 2 again into the radios, so 单选框5 has to be clicked a second time.
  ui::Window("ParticipantsWindow").open();
  click("ParticipantsWindow", "单选框5");
  // A store that refuses the write keeps the window open and says so.
  store::failNextWrites(1);
  // 按钮1 takes the OK path. The one refused write keeps the window open and the stored mode at 2.
  click("ParticipantsWindow", "按钮1");
  ui::processPendingOnce();
  EXPECT_TRUE(ui::Window("ParticipantsWindow").isOpen());
  EXPECT_EQ(messages(),
            (std::vector<Text>{"抽奖方式保存失败，请重试！\n"_t + fixture::injectedFaultReason()}));
  EXPECT_EQ(records()[0].mode, 2);

  // No failure is armed now, so the same click writes 5 into record 1 and closes the window.
  // Record 2 keeps its mode 0.
  click("ParticipantsWindow", "按钮1");
  ui::processPendingOnce();
  EXPECT_FALSE(ui::Window("ParticipantsWindow").isOpen());
  std::vector<Stored> r = records();
  EXPECT_EQ(r[0].mode, 5);
  EXPECT_EQ(r[1].mode, 0);
  EXPECT_EQ(r[0].number, "A01"_t);
}

TEST_F(Participants, FindMatchesTheWholeNumberIgnoringCase) {
  // Row 0's name is "a01" and its number is "A012". Rows 2 and 3 hold "A01" and "a01". This lets
  // the cases tell name from number, whole match from prefix, and first from later matches.
  openWith({person8("A012"_t, "a01"_t), person8("B7"_t, "王五"_t), person8("A01"_t, "李四"_t),
            person8("a01"_t, "赵六"_t)});
  ui::Control list = maintenance::PersonnelList();
  // Worked cases: "a01" matches rows 2 and 3 regardless of case and finds row 2, the first. "A0"
  // is only a prefix and finds nothing. "李四" is a name, not a number, and finds nothing. An empty
  // text finds nothing.
  struct Case {
    const char* text;
    int row;
  } cases[] = {{"a01", 2}, {"b7", 1}, {"A012", 0}, {"A0", -1}, {"李四", -1}, {"", -1}};
  // Row 3 is selected before the first search, yet "a01" still finds row 2, so the search does not
  // start after the selection.
  list.selectRow(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Answers the next input dialog as if OK were pressed with the given text. It must be queued
    // before the click that opens the dialog.
    ui::testing::queueInputAnswer(true, Text::fromUtf8(c.text));
    click("ParticipantsWindow", "按钮8");
    EXPECT_EQ(maintenance::gLastFoundRow, c.row);
    EXPECT_EQ(list.selectedIndex(), c.row);  // not found: nothing stays selected
  }
  // The last dialog is still find's input box: a search that finds nothing shows no message, so
  // messages() stays empty.
  ASSERT_FALSE(ui::testing::shownDialogs().empty());
  const ui::testing::ShownDialog box = ui::testing::shownDialogs().back();
  EXPECT_EQ(box.kind, "input");
  EXPECT_EQ(box.text, "请输入需要查找的内容"_t);
  EXPECT_EQ(box.title, "查找"_t);
  EXPECT_TRUE(messages().empty());

  // Cancel changes nothing.
  list.selectRow(1);
  // The empty search in the loop left gLastFoundRow at -1, and the cancelled search leaves both it
  // and the selection as they were.
  ui::testing::queueInputAnswer(false, "a01"_t);
  maintenance::OnParticipantsFindButtonClick();
  EXPECT_EQ(list.selectedIndex(), 1);
  EXPECT_EQ(maintenance::gLastFoundRow, -1);
}

TEST_F(Participants, ClearAsksAndRemovesAllOrNothing) {
  openWith({person8("A01"_t, "张三"_t, 2), person8("A02"_t, "李四"_t)});
  // The answer is queued before the click because the confirmation is shown during the handler.
  ui::testing::queueMessageAnswer(ui::kResultCancel);
  click("ParticipantsWindow", "按钮6");
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 2);
  EXPECT_EQ(messages(), (std::vector<Text>{"数据清空后将无法恢复，你确定要清空数据吗？"_t}));

  ui::testing::queueMessageAnswer(ui::kResultOk);
  // OK, then one refused write: both the store and the list keep their two rows, and the failure
  // message follows the question.
  store::failNextWrites(1);
  maintenance::OnParticipantsClearButtonClick();
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 2);
  EXPECT_EQ(messages().back(), "数据清空失败，数据没有改变！\n"_t + fixture::injectedFaultReason());

  // A third attempt with no failure armed empties both the store and the list.
  ui::testing::queueMessageAnswer(ui::kResultOk);
  maintenance::OnParticipantsClearButtonClick();
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 0);
}

TEST_F(Participants, ClickAndDoubleClickOpenTheEditorOnTheClickedRow) {
  openWith({person8("A01"_t, "张三"_t), person8("A02"_t, "李四"_t), person8("A03"_t, "王五"_t)});
  // Before any click the editor opens on record 1.
  std::vector<Text> shown;
  // The double-click handler runs the editor until it closes. This zero-delay timer fires inside
  // that loop, reads the boxes and presses 按钮3, after which the handler returns.
  QTimer::singleShot(0, [&] {
    shown = boxes("EditPersonWindow");
    click("EditPersonWindow", "按钮3");  // 取消
  });
  // No row has been clicked yet, so the editor shows record 1.
  maintenance::OnParticipantsListDoubleClick();
  EXPECT_EQ(shown[0], "A01"_t);
  EXPECT_FALSE(ui::Window("EditPersonWindow").isOpen());

  // A single click on row 1 stores its 0-based index in gPersonnelSelection. The double click
  // below then shows record 2, A02.
  QTest::mouseClick(listViewport(), Qt::LeftButton, {}, rowPoint(1));
  EXPECT_EQ(maintenance::gPersonnelSelection, 1);
  bool modal = false;
  QTimer::singleShot(0, [&] {
    shown = boxes("EditPersonWindow");
    // Either a disabled participants window or a disabled 按钮1 counts as blocked while the editor
    // is up.
    modal = !widget("ParticipantsWindow", "按钮1")->window()->isEnabled() ||
            !widget("ParticipantsWindow", "按钮1")->isEnabled();
    ui::Window("EditPersonWindow").destroy();  // the title bar
  });
  QTest::mouseDClick(listViewport(), Qt::LeftButton, {}, rowPoint(1));
  EXPECT_EQ(shown, (std::vector<Text>{"A02"_t, "李四"_t, "13800138000"_t, "110101199001011234"_t,
                                      "备注"_t}));
  EXPECT_TRUE(modal);
  EXPECT_FALSE(ui::Window("EditPersonWindow").isOpen());
}

TEST_F(Participants, AddAppendsWhatWasTypedAndEmptiesTheBoxes) {
  openWith({person8("A01"_t, "张三"_t, 4)});
  std::vector<std::vector<Text>> afterEach;
  // The add handler also returns only when its window closes, so the typing and clicks run from
  // this timer inside it.
  QTimer::singleShot(0, [&] {
    const char* w = "AddPersonWindow";
    fill(w, {"A02"_t, "李四"_t, "139"_t, "1101"_t, "第一行\n第二行"_t});
    click(w, "按钮1");
    afterEach.push_back(boxes(w));
    // A record with only a remark is still appended; any one non-empty box is enough.
    fill(w, {Text(), Text(), Text(), Text(), "只有备注"_t});
    click(w, "按钮1");
    // With all five boxes empty nothing is appended, as the expected records below show: four
    // records, with no blank one.
    fill(w, {Text(), Text(), Text(), Text(), Text()});  // nothing typed
    click(w, "按钮1");
    fill(w, {" "_t, Text(), Text(), Text(), Text()});  // a space is something
    click(w, "按钮1");
    afterEach.push_back(boxes(w));
    click(w, "按钮2");  // 关闭
  });
  maintenance::OnParticipantsAddButtonClick();  // returns once the window closed
  EXPECT_FALSE(ui::Window("AddPersonWindow").isOpen());
  const std::vector<Text> empty(5);
  // afterEach holds the boxes after the first and the fourth add. Both are empty, so a successful
  // add clears all five.
  EXPECT_EQ(afterEach, (std::vector<std::vector<Text>>{empty, empty}));
  EXPECT_EQ(records(),
            (std::vector<Stored>{
                {"A01"_t, "张三"_t, "13800138000"_t, "110101199001011234"_t, "备注"_t, 4, {}, {}},
                {"A02"_t, "李四"_t, "139"_t, "1101"_t, "第一行\n第二行"_t, 0, {}, {}},
                {{}, {}, {}, {}, "只有备注"_t, 0, {}, {}},
                {" "_t, {}, {}, {}, {}, 0, {}, {}}}));
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 4);
  // The two-line remark reaches the list cell with its newline intact.
  EXPECT_EQ(maintenance::PersonnelList().cell(1, 4), "第一行\n第二行"_t);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Participants, FailedAddKeepsWhatWasTyped) {
  openWith({person8("A01"_t, "张三"_t)});
  // Opened directly rather than through the participants window's button, so the handlers can be
  // called one at a time without a timer.
  ASSERT_TRUE(ui::Window("AddPersonWindow").open());
  const std::vector<Text> typed = {"A02"_t, "李四"_t, "139"_t, "1101"_t, "备注"_t};
  fill("AddPersonWindow", typed);
  store::failNextWrites(1);
  maintenance::OnAddPersonAddButtonClick();
  EXPECT_EQ(boxes("AddPersonWindow"), typed);
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(messages(),
            (std::vector<Text>{"增加失败，数据没有保存！\n"_t + fixture::injectedFaultReason()}));
  // The retry uses the texts the failed add left in the boxes. It appends them and then empties
  // the boxes.
  maintenance::OnAddPersonAddButtonClick();
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(boxes("AddPersonWindow"), std::vector<Text>(5));
}

TEST_F(Participants, ModifyReplacesOnlyTheFiveShownFields) {
  // Record 2 carries a win and a picture, and record 1 a mode of 3, so the check can show that
  // modify writes only the five boxes' fields.
  openWith({person8("A01"_t, "张三"_t, 3),
            person8("A02"_t, "李四"_t, 0, "一等奖二等奖"_t, "li.jpg"_t),
            person8("A03"_t, "王五"_t)});
  editRecord(2);
  EXPECT_EQ(boxes("EditPersonWindow")[1], "李四"_t);
  // An empty phone and an ID of two spaces are written as typed: empty stays empty and spaces are
  // not trimmed.
  fill("EditPersonWindow", {"B02"_t, "李四四"_t, Text(), "  "_t, "新备注"_t});
  click("EditPersonWindow", "按钮2");
  // Modify (按钮2) leaves the cursor on the modified record. The boxes are filled again from it, so
  // they show B02.
  EXPECT_EQ(store::recordNumber(), 2);
  std::vector<Stored> r = records();
  EXPECT_EQ(r[1],
            (Stored{"B02"_t, "李四四"_t, {}, "  "_t, "新备注"_t, 0, "一等奖二等奖"_t, "li.jpg"_t}));
  EXPECT_EQ(r[0].mode, 3);
  EXPECT_EQ(listRows()[1], "B02|李四四||  |新备注");
  EXPECT_EQ(boxes("EditPersonWindow")[0], "B02"_t);

  // All five boxes empty: nothing is written.
  fill("EditPersonWindow", std::vector<Text>(5));
  maintenance::OnEditPersonModifyButtonClick();
  EXPECT_EQ(records(), r);
  EXPECT_EQ(store::recordNumber(), 2);

  // A refused write says so and changes nothing.
  fill("EditPersonWindow", {"C02"_t, "x"_t, "x"_t, "x"_t, "x"_t});
  store::failNextWrites(1);
  maintenance::OnEditPersonModifyButtonClick();
  EXPECT_EQ(records(), r);
  EXPECT_EQ(messages(),
            (std::vector<Text>{"修改失败，数据没有保存！\n"_t + fixture::injectedFaultReason()}));
  EXPECT_EQ(store::recordNumber(), 2);
  EXPECT_EQ(boxes("EditPersonWindow")[0], "C02"_t);  // the typed texts stay
}

TEST_F(Participants, EditorOnAnEmptyStoreWritesNothing) {
  // Record 1 does not exist, so the editor opens with five empty boxes.
  openWith({});
  editRecord(1);
  EXPECT_EQ(boxes("EditPersonWindow"), std::vector<Text>(5));
  fill("EditPersonWindow", {"A01"_t, Text(), Text(), Text(), Text()});
  maintenance::OnEditPersonModifyButtonClick();
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(messages(), (std::vector<Text>{"没有可修改的人员！"_t}));
  // Delete on the empty store changes nothing and keeps the boxes empty.
  maintenance::OnEditPersonDeleteButtonClick();
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(boxes("EditPersonWindow"), std::vector<Text>(5));
  maintenance::OnEditPersonPreviousButtonClick();
  maintenance::OnEditPersonNextButtonClick();
  // Three messages in all: the modify message from above, and two more from among delete, previous
  // and next.
  EXPECT_EQ(messages().size(), 3u);
}

TEST_F(Participants, PreviousAndNextStopAtTheEnds) {
  openWith({person8("A01"_t, "张三"_t), person8("A02"_t, "李四"_t), person8("A03"_t, "王五"_t)});
  editRecord(1);
  // From record 1: << stays on 1 with a message, >> moves to 2 and then 3, a further >> stays on 3
  // with a message, and << goes back to 2.
  struct Step {
    const char* button;  // 按钮1 "<<", 按钮5 ">>"
    const char* shown;
    int record;
    const char* message;
  } steps[] = {{"按钮1", "A01", 1, "已经是第一个人员了！"},
               {"按钮5", "A02", 2, nullptr},
               {"按钮5", "A03", 3, nullptr},
               {"按钮5", "A03", 3, "已经是最后一个人员了！"},
               {"按钮1", "A02", 2, nullptr}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.button) + " to " + s.shown);
    // Cleared at each step, so messages() holds only what this step showed.
    ui::testing::clearShownDialogs();
    // The box keeps what it showed when a message says there is no further
    // record: change it to prove it is not refreshed.
    if (s.message) box("EditPersonWindow", 2).setText("改过"_t);
    click("EditPersonWindow", s.button);
    EXPECT_EQ(box("EditPersonWindow", 1).text(), Text::fromUtf8(s.shown));
    EXPECT_EQ(store::recordNumber(), s.record);
    if (s.message) {
      EXPECT_EQ(messages(), (std::vector<Text>{Text::fromUtf8(s.message)}));
      EXPECT_EQ(box("EditPersonWindow", 2).text(), "改过"_t);
    } else {
      EXPECT_TRUE(messages().empty());
    }
  }
}

TEST_F(Participants, DeleteMovesToTheNextRecordAndKeepsTheDisplayMode) {
  openWith({person8("A01"_t, "张三"_t, 5, "一等奖"_t), person8("A02"_t, "李四"_t),
            person8("A03"_t, "王五"_t), person8("A04"_t, "赵六"_t)});
  editRecord(2);
  click("EditPersonWindow", "按钮4");  // a middle record: its follower shows
  EXPECT_EQ(numbers(), (std::vector<Text>{"A01"_t, "A03"_t, "A04"_t}));
  EXPECT_EQ(store::recordNumber(), 2);
  EXPECT_EQ(boxes("EditPersonWindow")[0], "A03"_t);
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 3);

  // The handler deletes the store's current record, so moving the cursor to record 3 (A04) chooses
  // which one goes. The new last record, A03 at record 2, is shown afterwards.
  store::goLast();
  maintenance::OnEditPersonDeleteButtonClick();  // the last: the new last shows
  EXPECT_EQ(numbers(), (std::vector<Text>{"A01"_t, "A03"_t}));
  EXPECT_EQ(store::recordNumber(), 2);
  EXPECT_EQ(boxes("EditPersonWindow")[0], "A03"_t);

  // Record 1 holds the display mode: the record that takes its place takes
  // the mode, and nothing else of it changes. A01 is a winner: asked first.
  store::goFirst();
  // A01 has a win, so deleting it asks first. The answer is queued before the handler runs.
  ui::testing::queueMessageAnswer(ui::kResultOk);
  maintenance::OnEditPersonDeleteButtonClick();
  std::vector<Stored> r = records();
  ASSERT_EQ(r.size(), 1u);
  // A03 keeps its own fields and its empty win, and takes only the mode 5 that record 1 held.
  EXPECT_EQ(
      r[0],
      (Stored{"A03"_t, "王五"_t, "13800138000"_t, "110101199001011234"_t, "备注"_t, 5, {}, {}}));
  EXPECT_EQ(boxes("EditPersonWindow")[0], "A03"_t);
  EXPECT_EQ(messages().size(), 1u);

  // A03 has no win, so it is deleted without a question. With no record left, the boxes and the
  // list are emptied.
  maintenance::OnEditPersonDeleteButtonClick();  // the only one
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(boxes("EditPersonWindow"), std::vector<Text>(5));
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 0);
}

// The display mode lives in record 1: when every participant is gone (清空数据
// or the last one deleted), the first one added afterwards, typed, generated
// or imported, takes the mode record 1 held, so the draw shows what the
// window still shows.
TEST_F(Participants, TheDisplayModeOutlivesAnEmptiedStore) {
  // Each way of emptying the store is paired with each way of adding, giving four runs, each from
  // a fresh window and store.
  struct Case {
    const char* emptied;
    const char* added;
  };
  const Case cases[] = {
      {"clear", "add"}, {"clear", "generate"}, {"delete", "add"}, {"delete", "generate"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.emptied) + " then " + c.added);
    // Closing the windows between cases lets openWith and the window's open start again from a
    // single stored record.
    closeWindows();
    openWith({person8("A01"_t, "张三"_t, 5)});
    if (std::string(c.emptied) == "clear") {
      ui::testing::queueMessageAnswer(ui::kResultOk);
      click("ParticipantsWindow", "按钮6");
    } else {
      editRecord(1);
      // A01 has no win here, so no answer needs to be queued before the delete.
      click("EditPersonWindow", "按钮4");
      ui::Window("EditPersonWindow").destroy();
    }
    ASSERT_TRUE(records().empty());
    // The store is empty, but the window still shows the mode 5 that record 1 held.
    EXPECT_EQ(radios(), (std::vector<bool>{false, false, false, false, true}));
    if (std::string(c.added) == "add") {
      ASSERT_TRUE(ui::Window("AddPersonWindow").open());
      fill("AddPersonWindow", {"B01"_t, "李四"_t, {}, {}, {}});
      click("AddPersonWindow", "按钮1");
      fill("AddPersonWindow", {"B02"_t, "王五"_t, {}, {}, {}});
      click("AddPersonWindow", "按钮1");
    } else {
      ASSERT_TRUE(ui::Window("GenerateEntriesWindow").open());
      // 编辑框1 keeps its start of 1, so this generates 1, 2 and 3, at least the two records the
      // checks need.
      ui::Control("GenerateEntriesWindow", "编辑框2").setText("3"_t);
      click("GenerateEntriesWindow", "按钮1");
    }
    std::vector<Stored> r = records();
    ASSERT_GE(r.size(), 2u);
    // The first record added after emptying carries mode 5, and the second does not.
    EXPECT_EQ(r[0].mode, 5);
    EXPECT_EQ(r[1].mode, 0);  // only record 1 holds it
  }
  closeWindows();
}

// The drawn counts of the awards, in record order.
std::vector<double> drawnCounts() {
  // The alias that was current is kept and restored at the end, so reading the awards does not
  // change which store the tests work on.
  const Text alias = store::currentAlias();
  store::select(model::aliasAwards());
  // The award cursor is also kept. A value that is not positive means there is no position to go
  // back to, so goTo is skipped.
  const int at = store::recordNumber();
  std::vector<double> out;
  store::goFirst();
  // One read per record: i counts the records while skip(1) moves the cursor after each read.
  for (int i = 1; i <= store::recordCount(); ++i, store::skip(1))
    out.push_back(store::readDouble(model::award::已抽取人数()));
  if (at > 0) store::goTo(at);
  store::select(alias);
  return out;
}

// A winner is deleted only after the operator agreed, named the awards, and
// the wins go with the record: each award's drawn count comes down in the
// same change, or nothing changes at all.
TEST_F(Participants, DeletingAWinnerAsksAndTakesTheWinsBack) {
  // The fifth value of each award is the drawn count that drawnCounts reads back, starting at {2,
  // 1, 1}. The name 特别二等奖 contains 二等奖, which lets the test check that wins match whole award
  // names.
  ev.makeAwards({{"一等奖"_t, "电视"_t, 1.0, 2.0, 2.0},
                 {"二等奖"_t, "手机"_t, 1.0, 5.0, 1.0},
                 {"特别二等奖"_t, "汽车"_t, 1.0, 1.0, 1.0}});
  // A01's win joins two award names. A04's win is 特别二等奖, which gives the 二等奖 count its 1.
  openWith({person8("A01"_t, "张三"_t, 2, "一等奖二等奖"_t),
            person8("A02"_t, "李四"_t, 0, "一等奖"_t), person8("A03"_t, "王五"_t),
            person8("A04"_t, "赵六"_t, 0, "特别二等奖"_t)});
  const std::vector<Stored> before = records();
  // The question names 一等奖 and 二等奖 from A01's joined win, with no 特别二等奖.
  const Text asked =
      "该人员已中奖（一等奖、二等奖），删除后其中奖记录一并删除，相应奖项的已抽取人数随之减少。你确定要删除吗？"_t;

  // Cancel: nothing changes, the editor stays on the winner.
  editRecord(1);
  ui::testing::queueMessageAnswer(ui::kResultCancel);
  click("EditPersonWindow", "按钮4");
  EXPECT_EQ(messages(), (std::vector<Text>{asked}));
  EXPECT_EQ(records(), before);
  EXPECT_EQ(drawnCounts(), (std::vector<double>{2, 1, 1}));
  EXPECT_EQ(boxes("EditPersonWindow")[0], "A01"_t);

  // A store that refuses the award count keeps the person and every count.
  ui::testing::clearShownDialogs();
  ui::testing::queueMessageAnswer(ui::kResultOk);
  // The refused write is the first one, the award count. The person and every count stay as they
  // were, so the delete is all or nothing.
  store::failNextWrites(1);
  click("EditPersonWindow", "按钮4");
  EXPECT_EQ(messages(), (std::vector<Text>{asked, "删除失败，数据没有改变！\n"_t +
                                                      fixture::injectedFaultReason()}));
  EXPECT_EQ(records(), before);
  EXPECT_EQ(drawnCounts(), (std::vector<double>{2, 1, 1}));

  // OK: the winner goes and both awards lose the win; 特别二等奖, whose name
  // holds 二等奖, keeps its own.
  ui::testing::clearShownDialogs();
  ui::testing::queueMessageAnswer(ui::kResultOk);
  click("EditPersonWindow", "按钮4");
  EXPECT_EQ(numbers(), (std::vector<Text>{"A02"_t, "A03"_t, "A04"_t}));
  // A01's two wins take 一等奖 from 2 to 1 and 二等奖 from 1 to 0. 特别二等奖 stays at 1.
  EXPECT_EQ(drawnCounts(), (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(records()[0].mode, 2);  // the display mode moved to the new record 1

  // A participant without a win goes at once, as before.
  ui::testing::clearShownDialogs();
  store::select(model::aliasPersons());
  // After A01 went the records are A02, A03, A04, so record 2 is A03, which has no win.
  store::goTo(2);
  click("EditPersonWindow", "按钮4");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(numbers(), (std::vector<Text>{"A02"_t, "A04"_t}));
  EXPECT_EQ(drawnCounts(), (std::vector<double>{1, 0, 1}));

  // A win of an award that no longer exists is named as stored and changes
  // no count.
  ui::testing::clearShownDialogs();
  store::select(model::aliasPersons());
  store::goTo(1);
  // Record 1 (A02) now names a win no award holds. The question quotes it as stored, and no count
  // moves.
  store::write(person::中奖项目(), "已删除的奖"_t);
  ui::testing::queueMessageAnswer(ui::kResultOk);
  click("EditPersonWindow", "按钮4");
  EXPECT_EQ(
      messages(),
      (std::vector<Text>{
          "该人员已中奖（已删除的奖），删除后其中奖记录一并删除，相应奖项的已抽取人数随之减少。你确定要删除吗？"_t}));
  EXPECT_EQ(numbers(), (std::vector<Text>{"A04"_t}));
  EXPECT_EQ(drawnCounts(), (std::vector<double>{1, 0, 1}));
}

// Clearing says how many winners are among the records; on OK the award
// counts come down with them in the same change.
TEST_F(Participants, ClearingWinnersBringsTheAwardCountsDown) {
  // Three winners: A01 (both awards), A02 (一等奖) and A04 (二等奖). On OK, 一等奖 loses two, 2 to 0, and
  // 二等奖 loses two, 2 to 0.
  ev.makeAwards({{"一等奖"_t, "电视"_t, 1.0, 2.0, 2.0}, {"二等奖"_t, "手机"_t, 1.0, 5.0, 2.0}});
  openWith({person8("A01"_t, "张三"_t, 2, "一等奖二等奖"_t),
            person8("A02"_t, "李四"_t, 0, "一等奖"_t), person8("A03"_t, "王五"_t),
            person8("A04"_t, "赵六"_t, 0, "二等奖"_t)});
  const std::vector<Stored> before = records();
  // The question gives the number of records with a win, 3, not the number of wins, which is 4.
  const Text asked =
      "数据清空后将无法恢复。其中有3名中奖人员，清空后他们的中奖记录一并删除，相应奖项的已抽取人数随之减少。你确定要清空数据吗？"_t;
  ui::testing::queueMessageAnswer(ui::kResultCancel);
  click("ParticipantsWindow", "按钮6");
  EXPECT_EQ(messages(), (std::vector<Text>{asked}));
  EXPECT_EQ(records(), before);
  EXPECT_EQ(drawnCounts(), (std::vector<double>{2, 2}));

  // The clear itself refused after the counts were written: all of it undone.
  const std::string personsFile = model::programPath(ev.dir, model::kPersonsFile);
  // The trigger aborts every delete on the records table, so the clear fails after the award
  // counts were written. The message carries the trigger's text, and nothing, counts included,
  // stays changed.
  fixture::execSql(
      personsFile,
      "CREATE TRIGGER keep BEFORE DELETE ON records BEGIN SELECT RAISE(ABORT, 'no'); END;");
  ui::testing::clearShownDialogs();
  ui::testing::queueMessageAnswer(ui::kResultOk);
  click("ParticipantsWindow", "按钮6");
  EXPECT_EQ(messages(),
            (std::vector<Text>{
                asked, "数据清空失败，数据没有改变！\n存储操作失败（SQLite：no，代码 1811）"_t}));
  EXPECT_EQ(records(), before);
  EXPECT_EQ(drawnCounts(), (std::vector<double>{2, 2}));
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 4);

  // With the trigger gone, the same clear succeeds and brings both counts to 0.
  fixture::execSql(personsFile, "DROP TRIGGER keep;");
  ui::testing::queueMessageAnswer(ui::kResultOk);
  click("ParticipantsWindow", "按钮6");
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(drawnCounts(), (std::vector<double>{0, 0}));
}

TEST_F(Participants, RefusedDeleteLeavesEverything) {
  // The first and the last record are both tried. Record 1 holds mode 2, and none of the three has
  // a win, so no question is asked.
  openWith({person8("A01"_t, "张三"_t, 2), person8("A02"_t, "李四"_t), person8("A03"_t, "王五"_t)});
  const std::vector<Stored> before = records();
  for (int n : {1, 3}) {
    SCOPED_TRACE(n);
    ui::testing::clearShownDialogs();
    editRecord(n);
    store::failNextWrites(1);
    maintenance::OnEditPersonDeleteButtonClick();
    EXPECT_EQ(records(), before);
    // A refused delete leaves the cursor on the record it tried to delete, and the boxes still
    // show that record.
    EXPECT_EQ(store::recordNumber(), n);
    EXPECT_EQ(boxes("EditPersonWindow")[0], before[n - 1].number);
    EXPECT_EQ(messages(),
              (std::vector<Text>{"删除失败，数据没有改变！\n"_t + fixture::injectedFaultReason()}));
    EXPECT_EQ(maintenance::PersonnelList().rowCount(), 3);
    ui::Window("EditPersonWindow").destroy();
    ui::processPendingOnce();
  }
}

TEST_F(Participants, CancelClosesTheEditorAndTitleBarToo) {
  openWith({person8("A01"_t, "张三"_t)});
  editRecord(1);
  fill("EditPersonWindow", {"X"_t, "X"_t, "X"_t, "X"_t, "X"_t});
  // 按钮3 closes the editor without writing, even with all five boxes changed.
  click("EditPersonWindow", "按钮3");
  ui::processPendingOnce();
  EXPECT_FALSE(ui::Window("EditPersonWindow").isOpen());
  EXPECT_EQ(numbers(), (std::vector<Text>{"A01"_t}));
}

// --- Numbered entries -----------------------------------------------------------

TEST(EntryCode, PaddingPrefixAndSuffix) {
  // Worked cases: with fixed width, 7 at width 4 gives 0007. 100 at width 2 keeps the last two
  // digits, 00. Width 12 gives nine digits. Width 0 gives an empty code. Without fixed width the
  // width is ignored, so -5 stays -5.
  struct Case {
    const char* prefix;
    long long n;
    bool fixed;
    int width;
    const char* suffix;
    const char* code;
  } cases[] = {
      {"", 7, false, 4, "", "7"},         {"", 7, true, 4, "", "0007"},
      {"", 100, true, 4, "", "0100"},     {"", 100, true, 2, "", "00"},
      {"", 5, true, 12, "", "000000005"}, {"A", 12, true, 3, "-B", "A012-B"},
      {"", 5, true, 0, "", ""},           {"", -5, false, 4, "", "-5"},
      {"第", 3, false, 0, "号", "第3号"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(maintenance::EntryCode(Text::fromUtf8(c.prefix), c.n, c.fixed, c.width,
                                     Text::fromUtf8(c.suffix)),
              Text::fromUtf8(c.code))
        << c.n << " width " << c.width;
}

// Adds helpers for the generate window. The Participants SetUp still loads its form and opens
// nothing.
class Generate : public Participants {
 protected:
  void openGenerate() { ASSERT_TRUE(ui::Window("GenerateEntriesWindow").open()); }
  ui::Control ctl(const char* name) { return ui::Control("GenerateEntriesWindow", name); }
  void tick(int digit) {
    // The digit list holds the ten digits in order, so item k is digit k, and checking it marks
    // that digit to leave out.
    auto* l = qobject_cast<QListWidget*>(widget("GenerateEntriesWindow", "选择列表框1"));
    l->item(digit)->setCheckState(Qt::Checked);
  }
  // Generates; true when the window closed itself.
  bool generate() {
    click("GenerateEntriesWindow", "按钮1");
    ui::processPendingOnce();
    return !ui::Window("GenerateEntriesWindow").isOpen();
  }
  // Builds the expected 编号 list from "from" to "to" inclusive, each with the given prefix and no
  // padding.
  static std::vector<Text> range(long long from, long long to, const char* prefix = "") {
    std::vector<Text> out;
    for (long long n = from; n <= to; ++n)
      out.push_back(Text::fromUtf8(prefix) + model::numberToText(n));
    return out;
  }
};

TEST_F(Generate, DefaultsAppendOneToHundredAfterTheExistingRecords) {
  openWith({person8("A01"_t, "张三"_t, 2, "一等奖"_t)});
  openGenerate();
  // The window opens with start 1, end 100, width 4, fixed width off, and no digit checked or
  // highlighted.
  EXPECT_EQ(ctl("编辑框1").text(), "1"_t);
  EXPECT_EQ(ctl("编辑框2").text(), "100"_t);
  EXPECT_EQ(ctl("编辑框5").text(), "4"_t);
  EXPECT_FALSE(ctl("选择框1").checked());
  EXPECT_EQ(ctl("选择列表框1").itemCount(), 10);
  EXPECT_EQ(ctl("选择列表框1").selectedIndex(), -1);
  EXPECT_TRUE(generate());

  std::vector<Stored> r = records();
  ASSERT_EQ(r.size(), 101u);
  EXPECT_EQ(r[0], (Stored{"A01"_t,
                          "张三"_t,
                          "13800138000"_t,
                          "110101199001011234"_t,
                          "备注"_t,
                          2,
                          "一等奖"_t,
                          {}}));
  std::vector<Text> want = range(1, 100);
  want.insert(want.begin(), "A01"_t);
  EXPECT_EQ(numbers(), want);
  // Generated entries hold only a number. Every other field is empty, and the mode is 0.
  EXPECT_EQ(r[100], (Stored{"100"_t, {}, {}, {}, {}, 0, {}, {}}));
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 101);
  EXPECT_EQ(maintenance::PersonnelList().cell(100, 0), "100"_t);
  EXPECT_TRUE(messages().empty());

  // The boxes start from their declared texts at every open.
  openGenerate();
  ctl("编辑框1").setText("50"_t);
  click("GenerateEntriesWindow", "按钮2");  // 取消
  ui::processPendingOnce();
  EXPECT_FALSE(ui::Window("GenerateEntriesWindow").isOpen());
  EXPECT_EQ(records().size(), 101u);
  openGenerate();
  EXPECT_EQ(ctl("编辑框1").text(), "1"_t);
}

// The digit list as the operator reaches it from the keyboard: receiving the
// focus makes its first item current without highlighting it, which must not
// leave out the numbers ending in 0; a digit moved to with the arrow keys is
// highlighted and is left out.
TEST_F(Generate, KeyboardFocusOnTheDigitListHighlightsNothing) {
  // Tab moves from 编辑框5 into the digit list. Focus alone highlights no digit. Down then highlights
  // 1, and Down then Up highlights 0, and the highlighted digit is left out.
  struct Case {
    const char* what;
    std::vector<int> keys;  // pressed in the list after tabbing into it
    int excluded;           // -1 none
  };
  const std::vector<Case> cases = {
      {"tabbed through", {}, -1},
      {"arrow down to 1", {Qt::Key_Down}, 1},
      {"down and back up to 0", {Qt::Key_Down, Qt::Key_Up}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    closeWindows();
    openWith({});
    openGenerate();
    QWidget* window = ui::testing::windowWidget("GenerateEntriesWindow");
    // The window is activated and waited for so that focus moves and key clicks reach it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* digits = qobject_cast<QListWidget*>(widget("GenerateEntriesWindow", "选择列表框1"));
    widget("GenerateEntriesWindow", "编辑框5")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), digits);
    for (int key : c.keys) QTest::keyClick(digits, static_cast<Qt::Key>(key));
    EXPECT_EQ(ctl("选择列表框1").selectedIndex(), c.excluded);
    QTest::keyClick(digits, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), widget("GenerateEntriesWindow", "按钮1"));
    EXPECT_TRUE(generate());
    std::vector<std::string> want, stored;
    // A number is expected unless its last byte is the excluded digit. With -1 every number from 1
    // to 100 is expected.
    for (const Text& t : range(1, 100))
      if (c.excluded < 0 || t.byteAt(t.length() - 1) != '0' + c.excluded)
        want.push_back(t.toUtf8());
    for (const Text& t : numbers()) stored.push_back(t.toUtf8());
    EXPECT_EQ(stored, want);
  }
}

TEST_F(Generate, ConfiguredRanges) {
  // Worked cases: highlighting 0 in 1..100 drops 10, 20 and so on up to 100, leaving 90 numbers
  // ending at 99. Ticking 3 and 7 in 1..20 drops 3, 7, 13 and 17, leaving 16. "abc" reads as 0,
  // giving 0..3. Full-width digits are read. 7..7 with 7 highlighted appends nothing, yet closes
  // the window without a message.
  struct Case {
    const char *start, *end, *prefix, *suffix;
    bool fixed;
    const char* width;
    int highlighted;          // -1 none
    std::vector<int> ticked;  // tick marks
    size_t count;
    const char *first, *last;  // 编号 of the first and last entry
  } cases[] = {
      {"1", "100", "", "", false, "4", 0, {}, 90, "1", "99"},
      {"1", "100", "", "", true, "4", -1, {}, 100, "0001", "0100"},
      {"5", "5", "", "", true, "12", -1, {}, 1, "000000005", "000000005"},
      {"12", "13", "A", "-B", true, "3", -1, {}, 2, "A012-B", "A013-B"},
      {"abc", "3", "", "", false, "4", -1, {}, 4, "0", "3"},
      {"１０", "１２", "", "", false, "4", -1, {}, 3, "10", "12"},
      {"-2", "2", "", "", false, "4", -1, {}, 5, "-2", "2"},
      {"1", "20", "", "", false, "4", -1, {3, 7}, 16, "1", "20"},
      {"1", "20", "", "", false, "4", 0, {3}, 16, "1", "19"},
      {"7", "7", "", "", false, "4", 7, {}, 0, nullptr, nullptr},
      // Numbers beyond 32 bits are exact.
      {"2999999999",
       "3000000001",
       "BIG",
       "",
       false,
       "4",
       -1,
       {},
       3,
       "BIG2999999999",
       "BIG3000000001"},
      {"9223372036854775806",
       "9223372036854775807",
       "",
       "",
       false,
       "4",
       -1,
       {},
       2,
       "9223372036854775806",
       "9223372036854775807"},
      {"-9223372036854775808",
       "-9223372036854775807",
       "",
       "",
       false,
       "4",
       -1,
       {},
       2,
       "-9223372036854775808",
       "-9223372036854775807"},
      {"5", "6", "", "", true, "99999999999", -1, {}, 2, "000000005", "000000006"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ".." + c.end);
    closeWindows();
    openWith({});
    openGenerate();
    ctl("编辑框1").setText(Text::fromUtf8(c.start));
    ctl("编辑框2").setText(Text::fromUtf8(c.end));
    ctl("编辑框3").setText(Text::fromUtf8(c.prefix));
    ctl("编辑框4").setText(Text::fromUtf8(c.suffix));
    ctl("编辑框5").setText(Text::fromUtf8(c.width));
    if (c.fixed) click("GenerateEntriesWindow", "选择框1");
    for (int d : c.ticked) tick(d);
    ctl("选择列表框1").setSelectedIndex(c.highlighted);
    EXPECT_TRUE(generate());
    std::vector<Text> n = numbers();
    ASSERT_EQ(n.size(), c.count);
    if (c.count) {
      EXPECT_EQ(n.front(), Text::fromUtf8(c.first));
      EXPECT_EQ(n.back(), Text::fromUtf8(c.last));
    }
    for (const Text& t : n) {
      // The only case with a suffix has the two-byte "-B", so its number's last digit sits two
      // bytes from the end.
      const char last = static_cast<char>(t.byteAt(t.length() - 1 - (c.suffix[0] ? 2 : 0)));
      if (c.highlighted >= 0) {
        EXPECT_NE(last, '0' + c.highlighted) << t.toUtf8();
      }
      for (int d : c.ticked) EXPECT_NE(last, '0' + d) << t.toUtf8();
    }
    EXPECT_TRUE(messages().empty());
  }
}

TEST_F(Generate, RefusedRangesAppendNothingAndKeepTheWindowOpen) {
  // Worked cases: 1..100001 is 100001 entries, one over the limit. Value 100 has three digits, so
  // width 2 is refused. Out-of-range start, end or width texts are each named in their own
  // message.
  struct Case {
    const char *start, *end;
    bool fixed;
    const char* width;
    const char* message;
  } cases[] = {
      {"10", "9", false, "4", "结束数值不能小于起始数值！"},
      {"1", "100001", false, "4", "一次最多生成100000个编号，请缩小数值范围！"},
      {"-2147483648", "2147483647", false, "4", "一次最多生成100000个编号，请缩小数值范围！"},
      {"1", "100", true, "2", "固定位数不能少于数值的位数！"},
      {"1", "9", true, "0", "固定位数不能少于数值的位数！"},
      {"-10", "1", true, "2", "固定位数不能少于数值的位数！"},
      {"-9223372036854775808", "9223372036854775807", false, "4",
       "一次最多生成100000个编号，请缩小数值范围！"},
      {"99999999999999999999", "1", false, "4", "起始数值超出了可以处理的范围，请改小一些！"},
      {"1", "１００００００００００００００００００００", false, "4",
       "结束数值超出了可以处理的范围，请改小一些！"},
      {"1", "9", true, "99999999999999999999", "固定位数超出了可以处理的范围，请改小一些！"},
  };
  openWith({person8("A01"_t, "张三"_t)});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ".." + c.end);
    ui::testing::clearShownDialogs();
    // Every case starts from freshly opened windows, so the boxes hold only this case's texts.
    closeWindows();
    ui::Window("ParticipantsWindow").open();
    openGenerate();
    ctl("编辑框1").setText(Text::fromUtf8(c.start));
    ctl("编辑框2").setText(Text::fromUtf8(c.end));
    ctl("编辑框5").setText(Text::fromUtf8(c.width));
    if (c.fixed) click("GenerateEntriesWindow", "选择框1");
    EXPECT_FALSE(generate());
    EXPECT_EQ(messages(), (std::vector<Text>{Text::fromUtf8(c.message)}));
    EXPECT_EQ(numbers(), (std::vector<Text>{"A01"_t}));
    // A refused range keeps the window open and the typed start in its box.
    EXPECT_EQ(ctl("编辑框1").text(), Text::fromUtf8(c.start));
  }
}

TEST_F(Generate, AStoreThatRefusesOneEntryKeepsNone) {
  openWith({person8("A01"_t, "张三"_t)});
  openGenerate();
  // A single refused write keeps none of the 100 entries, and the list still shows one row.
  store::failNextWrites(1);
  EXPECT_FALSE(generate());
  EXPECT_EQ(numbers(), (std::vector<Text>{"A01"_t}));
  EXPECT_EQ(messages(), (std::vector<Text>{"生成失败，没有生成任何数据！\n"_t +
                                           fixture::injectedFaultReason()}));
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), 1);
  EXPECT_TRUE(generate());  // the next try succeeds
  EXPECT_EQ(numbers().size(), 101u);
}

TEST_F(Generate, ThroughTheParticipantsWindowUpToTheLimit) {
  openWith({});
  // 按钮11 opens the generate window and returns only when it closes, so the range is set and
  // generated from this timer. Start stays at 1, so exactly kMaxGeneratedEntries entries are made.
  QTimer::singleShot(0, [&] {
    ctl("编辑框2").setText(
        model::numberToText(static_cast<long long>(maintenance::kMaxGeneratedEntries)));
    click("GenerateEntriesWindow", "按钮1");
  });
  const auto t0 = std::chrono::steady_clock::now();
  click("ParticipantsWindow", "按钮11");  // returns once the window closed itself
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ui::Window("GenerateEntriesWindow").isOpen());
  EXPECT_EQ(records().size(), static_cast<size_t>(maintenance::kMaxGeneratedEntries));
  EXPECT_EQ(maintenance::PersonnelList().rowCount(), maintenance::kMaxGeneratedEntries);

  // The list of a large store, filled again as the window's creation does.
  const auto t2 = std::chrono::steady_clock::now();
  maintenance::FillPersonnelList();
  const auto t3 = std::chrono::steady_clock::now();
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  // The timings are only printed; no expectation rests on them.
  std::printf("generate %d entries with the list: %.0f ms; fill the list again: %.0f ms\n",
              maintenance::kMaxGeneratedEntries, ms(t1 - t0), ms(t3 - t2));
  // The last row holds the highest number generated, which is the limit itself because the range
  // starts at 1.
  EXPECT_EQ(maintenance::PersonnelList().cell(maintenance::kMaxGeneratedEntries - 1, 0),
            "100000"_t);
}

}  // namespace
