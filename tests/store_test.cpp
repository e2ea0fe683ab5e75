// Record stores: cursor, records, conversions, fatal errors, failed writes,
// transactions and durability.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "model/records.h"
#include "platform/store/store.h"
#include "temp_files.h"
#include "write_permissions.h"

using model::operator""_t;
using store::FieldType;
using store::Text;
using store::Value;

namespace {

// Every field of every record of the current store, the cursor left as found.
std::vector<std::vector<Value>> dump() {
  // Saves the cursor first: walking the records with goTo moves it, and the caller's position must
  // come back unchanged so that later cursor checks still hold.
  int keep = store::recordNumber();
  std::vector<std::vector<Value>> all;
  // The field list is read once. Each row is filled in definition order, so two dumps compare
  // field by field by position.
  auto defs = store::fields();
  // recordCount still counts records that are only marked deleted, so they appear in the dump. The
  // mark itself is not part of a row, so two dumps can be equal while the marks differ.
  for (int i = 1; i <= store::recordCount(); ++i) {
    store::goTo(i);
    std::vector<Value> row;
    for (const auto& f : defs) row.push_back(store::readValue(f.name));
    all.push_back(row);
  }
  // A saved number of 0 means there was no current record. It is not passed back, because goTo(0)
  // lands on record 1 (see the "goTo 0" case), which would leave the cursor somewhere other than
  // where it was found.
  if (keep) store::goTo(keep);
  return all;
}

class StoreTest : public ::testing::Test {
 protected:
  // Each test gets its own directory and its own freshly created store files, so no state on disk
  // carries from one test to the next.
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array rather than
    // a string literal.
    char tmpl[] = "/tmp/pd-store-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    mixed_ = dir_ + "/mixed.edb";
    // Holds one field of every FieldType, in this order. append and modify fill fields by
    // position, so value 1 goes to 名称, value 2 to 数量, and so on up to 长 as value 8.
    ASSERT_TRUE(store::createStoreFile(mixed_, {{"名称"_t, FieldType::Text},
                                                {"数量"_t, FieldType::Integer},
                                                {"比例"_t, FieldType::Double},
                                                {"图片"_t, FieldType::ByteSet},
                                                {"小"_t, FieldType::Byte},
                                                {"短"_t, FieldType::Short},
                                                {"浮"_t, FieldType::Float},
                                                {"长"_t, FieldType::Long}}));
    persons_ = dir_ + "/人员名单.edb";
    awards_ = dir_ + "/奖项设置.edb";
    // These two stores take their layouts from the model's field lists. Later tests open them
    // under the aliases rymd and jxsz.
    ASSERT_TRUE(store::createStoreFile(persons_, store::fieldDefs(model::personFields())));
    ASSERT_TRUE(store::createStoreFile(awards_, store::fieldDefs(model::awardFields())));
  }
  // Disarms any injected write failure before anything else runs, so a failure armed by a test
  // that stopped early cannot reach the cleanup.
  void TearDown() override {
    store::failNextWrites(0);
    store::closeAll();
    std::filesystem::remove_all(dir_);
  }

  // Opens the mixed store under "t" holding the names given, one per record.
  void openMixed(std::vector<const char*> names) {
    // Record k is given 数量 = k: the name at index 0 gets 1, the name at index 1 gets 2, and so on.
    // Later tests rely on record 1 starting with 数量 1.
    ASSERT_TRUE(store::open(mixed_, "t"_t));
    for (size_t i = 0; i < names.size(); ++i)
      ASSERT_TRUE(store::append({Text::fromUtf8(names[i]), static_cast<long long>(i + 1)}));
    // Leaves record 1 current when any names were given.
    store::goFirst();
  }

  // dir_ is the per-test temporary directory. The others are the full paths of the three store
  // files inside it.
  std::string dir_, mixed_, persons_, awards_;
};

// --- Cursor ------------------------------------------------------------------

struct CursorCase {
  // Shown with each failed expectation so that the failing row of the table can be identified.
  const char* what;
  std::function<void()> moves;
  // The expected recordNumber after the moves. It is 0 whenever the cursor has run off either end.
  int number;
  bool bof, eof;
};

TEST_F(StoreTest, CursorTable) {
  openMixed({"甲", "乙", "丙"});
  // The table expects goTo to clamp to 1..recordCount. For example, goTo(99) on 3 records lands on
  // 3. skip past either end leaves no current record, with bof or eof set. One skip back from that
  // state returns to the edge record.
  const CursorCase cases[] = {
      {"open", [] {}, 1, false, false},
      {"goTo 0", [] { store::goTo(0); }, 1, false, false},
      {"goTo -10", [] { store::goTo(-10); }, 1, false, false},
      {"goTo beyond", [] { store::goTo(99); }, 3, false, false},
      {"goLast", [] { store::goLast(); }, 3, false, false},
      {"skip back from 1",
       [] {
         store::goFirst();
         store::skip(-1);
       },
       0, true, false},
      {"skip far back",
       [] {
         store::goTo(2);
         store::skip(-100);
       },
       0, true, false},
      {"skip past last",
       [] {
         store::goLast();
         store::skip(1);
       },
       0, false, true},
      {"back in from bof",
       [] {
         store::goFirst();
         store::skip(-1);
         store::skip(1);
       },
       1, false, false},
      {"back in from eof",
       [] {
         store::goLast();
         store::skip(1);
         store::skip(-1);
       },
       3, false, false},
      {"skip 0",
       [] {
         store::goTo(2);
         store::skip(0);
       },
       2, false, false},
      {"skip forward",
       [] {
         store::goFirst();
         store::skip(2);
       },
       3, false, false},
      {"huge skip",
       [] {
         store::goFirst();
         // INT_MAX must not overflow inside skip: it still ends at eof, just as skip(1) past the
         // last record does.
         store::skip(INT_MAX);
       },
       0, false, true},
  };
  for (const auto& c : cases) {
    // Each case starts from record 1, so the cases do not depend on the order in which they run.
    store::goFirst();
    c.moves();
    EXPECT_EQ(store::recordNumber(), c.number) << c.what;
    EXPECT_EQ(store::bof(), c.bof) << c.what;
    EXPECT_EQ(store::eof(), c.eof) << c.what;
  }
  // With no current record, reads give empty values and writes fail.
  store::goLast();
  // Moves the cursor off the end, so the reads and writes below run with no current record.
  store::skip(1);
  EXPECT_EQ(store::readText("名称"_t), Text());
  EXPECT_EQ(store::readInt("数量"_t), 0);
  EXPECT_EQ(store::readDouble("比例"_t), 0.0);
  EXPECT_TRUE(store::readBytes("图片"_t).empty());
  EXPECT_EQ(store::readAsText("数量"_t), Text());
  EXPECT_FALSE(store::write("名称"_t, "x"_t));
  EXPECT_FALSE(store::modify({"x"_t}));
  EXPECT_FALSE(store::markDeleted());
}

TEST_F(StoreTest, EmptyStore) {
  ASSERT_TRUE(store::open(persons_, "rymd"_t));
  EXPECT_EQ(store::recordCount(), 0);
  // On an empty store every move leaves bof and eof both true, with record number 0. On a filled
  // store the two flags are never set together.
  for (auto move : std::vector<std::function<void()>>{
           [] {}, [] { store::goFirst(); }, [] { store::goLast(); }, [] { store::goTo(1); },
           [] { store::skip(1); }, [] { store::skip(-1); }}) {
    move();
    EXPECT_TRUE(store::bof());
    EXPECT_TRUE(store::eof());
    EXPECT_EQ(store::recordNumber(), 0);
  }
  EXPECT_EQ(store::readText(model::person::姓名()), Text());
  EXPECT_EQ(store::readInt(model::person::抽奖模式()), 0);
}

TEST_F(StoreTest, EachStoreKeepsItsCursor) {
  openMixed({"a", "b", "c"});
  // Opening a second store makes it current. The mixed store stays open under "t" with its own
  // cursor.
  ASSERT_TRUE(store::open(persons_, "rymd"_t));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store::append({Text::fromUtf8(std::to_string(i))}));
  store::goTo(4);
  ASSERT_TRUE(store::select("t"_t));
  store::goTo(2);
  ASSERT_TRUE(store::select("rymd"_t));
  EXPECT_EQ(store::recordNumber(), 4);
  // The appended strings are "0" to "4", so record 4 holds "3".
  EXPECT_EQ(store::readText(model::person::编号()), "3"_t);
  ASSERT_TRUE(store::select("t"_t));
  EXPECT_EQ(store::recordNumber(), 2);
  EXPECT_EQ(store::readText("名称"_t), "b"_t);
  // select changes which store the unqualified calls read and write. isOpen only answers for the
  // alias given.
  EXPECT_EQ(store::currentAlias(), "t"_t);
  EXPECT_TRUE(store::isOpen("rymd"_t));
  EXPECT_FALSE(store::isOpen("xtsz"_t));
}

// --- Records and conversions ---------------------------------------------------

TEST_F(StoreTest, AppendFillsLeadingFieldsAndConverts) {
  openMixed({});
  // Fields after the values given are filled with zero or empty values, so a one-value append is a
  // complete record.
  ASSERT_TRUE(store::append({"张三"_t}));
  EXPECT_EQ(store::recordNumber(), 1);
  EXPECT_EQ(store::readInt("数量"_t), 0);
  EXPECT_EQ(store::readDouble("比例"_t), 0.0);
  EXPECT_TRUE(store::readBytes("图片"_t).empty());

  // Text into numbers (decimal, fraction dropped for whole fields, full-width
  // digits too), numbers into text.
  ASSERT_TRUE(store::append({90.0, " 12.7"_t, "２.５"_t, store::Bytes{1, 2, 3}, 255LL, -7.9}));
  EXPECT_EQ(store::recordNumber(), 2);
  EXPECT_EQ(store::readText("名称"_t), "90"_t);
  EXPECT_EQ(store::readInt("数量"_t), 12);
  EXPECT_EQ(store::readDouble("比例"_t), 2.5);
  EXPECT_EQ(store::readBytes("图片"_t), (store::Bytes{1, 2, 3}));
  EXPECT_EQ(store::readInt("小"_t), 255);
  EXPECT_EQ(store::readInt("短"_t), -7);
  // Text that is not a number, such as "abc", goes into an integer field as 0 and the append still
  // succeeds. Only the type and range failures listed below refuse the append.
  ASSERT_TRUE(store::append({2.5, "abc"_t}));
  EXPECT_EQ(store::readText("名称"_t), "2.5"_t);
  EXPECT_EQ(store::readInt("数量"_t), 0);

  // Values that cannot be converted: nothing appended.
  const std::vector<std::vector<Value>> bad = {
      {store::Bytes{1}},                                // bytes into text
      {"x"_t, 1LL, 1.0, "pic"_t},                       // text into a byte set
      {"x"_t, 1LL, 1.0, store::Bytes{}, 256LL},         // beyond a byte
      {"x"_t, 1LL, 1.0, store::Bytes{}, 1LL, 40000LL},  // beyond a short
      {"x"_t, 1e12},                                    // beyond an integer
      {Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(),
       Value()},  // too many
  };
  // A refused append adds nothing and leaves the cursor on the last good record, which is record
  // 3.
  for (const auto& values : bad) {
    EXPECT_FALSE(store::append(values));
    EXPECT_EQ(store::recordCount(), 3);
    EXPECT_EQ(store::recordNumber(), 3);
  }

  // Reads by type.
  store::goTo(2);
  // readAsText formats a stored number without trailing zeros: 2.5 gives "2.5" and 12 gives "12".
  EXPECT_EQ(store::readAsText("比例"_t), "2.5"_t);
  EXPECT_EQ(store::readAsText("数量"_t), "12"_t);
  EXPECT_EQ(store::fieldType("短"_t), FieldType::Short);
  EXPECT_TRUE(store::hasField("长"_t));
  EXPECT_FALSE(store::hasField("无"_t));
  // The Value read back keeps the field's own integer type, so it compares equal to a long long
  // and not to a double.
  EXPECT_EQ(store::readValue("数量"_t), Value(12LL));
}

TEST_F(StoreTest, NumbersConvertToTheFieldType) {
  openMixed({"a"});
  EXPECT_TRUE(store::write("数量"_t, 7.99));
  EXPECT_EQ(store::readInt("数量"_t), 7);
  // A whole number written to a double field reads back as the same value.
  EXPECT_TRUE(store::write("比例"_t, 3LL));
  EXPECT_EQ(store::readDouble("比例"_t), 3.0);
  EXPECT_TRUE(store::write("比例"_t, 2.75));
  EXPECT_EQ(store::readInt("比例"_t), 2);  // toward zero
  EXPECT_TRUE(store::write("比例"_t, -2.75));
  EXPECT_EQ(store::readInt("比例"_t), -2);
  EXPECT_TRUE(store::write("浮"_t, 0.1));
  // A Float field keeps single precision, so 0.1 comes back as the float nearest 0.1, widened to
  // double. That value is not the double 0.1.
  EXPECT_EQ(store::readDouble("浮"_t), static_cast<double>(0.1f));
  // A Long field keeps values above the 32-bit range: 9000000000 is greater than 2^31.
  EXPECT_TRUE(store::write("长"_t, 9000000000LL));
  EXPECT_EQ(store::readInt("长"_t), 9000000000LL);
  EXPECT_TRUE(store::write("名称"_t, 15LL));
  EXPECT_EQ(store::readText("名称"_t), "15"_t);
  EXPECT_FALSE(store::write("无此字段"_t, 1LL));
  EXPECT_FALSE(store::write("图片"_t, "x"_t));
  EXPECT_FALSE(store::write("数量"_t, store::Bytes{1}));
  // A byte field's range is 0..255. 255 is taken, while -1 and 256 are refused. The refused write
  // leaves the earlier 0 in place.
  EXPECT_FALSE(store::write("小"_t, -1LL));
  EXPECT_EQ(store::readInt("小"_t), 0);
}

TEST_F(StoreTest, ModifyReplacesLeadingFields) {
  openMixed({"a", "b"});
  store::goTo(2);
  ASSERT_TRUE(store::write("比例"_t, 4.5));
  // modify replaces only as many leading fields as values given. Here that is 名称 and 数量; 比例 keeps
  // the 4.5 written just before.
  ASSERT_TRUE(store::modify({"乙"_t, 20LL}));
  EXPECT_EQ(store::readText("名称"_t), "乙"_t);
  EXPECT_EQ(store::readInt("数量"_t), 20);
  EXPECT_EQ(store::readDouble("比例"_t), 4.5);  // not among the values given
  // One value that cannot be converted refuses the whole modify, so even the valid "x" is not
  // written.
  EXPECT_FALSE(store::modify({"x"_t, store::Bytes{1}}));
  EXPECT_EQ(store::readText("名称"_t), "乙"_t);
  store::goFirst();
  EXPECT_EQ(store::readText("名称"_t), "a"_t);
}

TEST_F(StoreTest, DeletePurgeAndClear) {
  openMixed({"1", "2", "3", "4", "5"});
  store::goTo(2);
  ASSERT_TRUE(store::markDeleted());
  store::goTo(3);
  ASSERT_TRUE(store::markDeleted());
  // Marking a record does not remove it: the count and the numbering stay the same until purge.
  EXPECT_EQ(store::recordCount(), 5);  // marked records stay until purged
  // The marks survive a reopen.
  ASSERT_TRUE(store::open(mixed_, "t"_t));
  store::goTo(3);
  // Before the purge, records 2 and 3 are marked and record 3 ("3") is current. After it, "1", "4"
  // and "5" remain. The next surviving record, "4", is current at position 2.
  ASSERT_TRUE(store::purge());
  EXPECT_EQ(store::recordCount(), 3);
  // The current record went; the one that moved up into its place is current.
  EXPECT_EQ(store::recordNumber(), 2);
  EXPECT_EQ(store::readText("名称"_t), "4"_t);
  ASSERT_TRUE(store::open(mixed_, "t"_t));
  std::vector<Text> names;
  for (store::goFirst(); !store::eof(); store::skip(1)) names.push_back(store::readText("名称"_t));
  EXPECT_EQ(names, (std::vector<Text>{"1"_t, "4"_t, "5"_t}));

  // A surviving current record stays current.
  store::goTo(3);
  store::goFirst();
  ASSERT_TRUE(store::markDeleted());
  store::goTo(3);
  ASSERT_TRUE(store::purge());
  EXPECT_EQ(store::recordNumber(), 2);
  EXPECT_EQ(store::readText("名称"_t), "5"_t);

  // clear removes every record and leaves no current record. The reopen below shows that the file
  // is emptied as well.
  ASSERT_TRUE(store::clear());
  EXPECT_EQ(store::recordCount(), 0);
  EXPECT_TRUE(store::bof() && store::eof());
  ASSERT_TRUE(store::open(mixed_, "t"_t));
  EXPECT_EQ(store::recordCount(), 0);
}

TEST_F(StoreTest, FileShowsRecordsAsTheProgramSeesThem) {
  openMixed({});
  Text broken = Text::fromGbk("ab\xD6");  // a character cut in half
  ASSERT_TRUE(store::append({"𠮷野家"_t, 3LL, 1.5}));
  ASSERT_TRUE(store::append({broken, 4LL}));
  store::closeAll();

  // The store is closed before this point, so the read-only connection sees only what reached the
  // file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(mixed_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM records", -1, &st, nullptr), SQLITE_OK);
  // The records table has one column per field, named after the field, in definition order: column
  // 0 is 名称 and column 7 is 长.
  ASSERT_EQ(sqlite3_column_count(st), 8);
  EXPECT_STREQ(sqlite3_column_name(st, 0), "名称");
  EXPECT_STREQ(sqlite3_column_name(st, 7), "长");
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Text is stored as UTF-8, including a character that takes four bytes because it lies outside
  // the Basic Multilingual Plane.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "𠮷野家");
  EXPECT_EQ(sqlite3_column_int(st, 1), 3);
  EXPECT_EQ(sqlite3_column_double(st, 2), 1.5);
  sqlite3_finalize(st);
  // The fields table keeps each field's type name, ordered by its position column.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT type FROM fields ORDER BY position", -1, &st, nullptr),
            SQLITE_OK);
  std::vector<std::string> types;
  while (sqlite3_step(st) == SQLITE_ROW)
    types.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  EXPECT_EQ(types, (std::vector<std::string>{"text", "integer", "double", "bytes", "byte", "short",
                                             "float", "long"}));
  sqlite3_finalize(st);
  sqlite3_close(db);

  ASSERT_TRUE(store::open(mixed_, "t"_t));
  EXPECT_EQ(store::readText("名称"_t), "𠮷野家"_t);
  store::goTo(2);
  // Text that cannot be decoded still comes back unchanged. The conversion at write and read does
  // not replace or drop the incomplete byte.
  EXPECT_EQ(store::readText("名称"_t), broken);  // byte for byte
}

TEST_F(StoreTest, OpenFailsOnMissingOrForeignFiles) {
  EXPECT_FALSE(store::open(dir_ + "/none.edb", "xtsz"_t));
  // A failed open must not create the file it was asked to open.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/none.edb"));
  EXPECT_FALSE(store::isOpen("xtsz"_t));
  // The alias becomes current even though the open failed. The fatal-error test relies on this: a
  // later read on it ends the program with "没有打开".
  EXPECT_EQ(store::currentAlias(), "xtsz"_t);
  std::string junk = dir_ + "/junk.edb";
  FILE* f = fopen(junk.c_str(), "w");
  fputs("not a store at all, just some text that is long enough", f);
  fclose(f);
  // A file with non-store content is refused in the same way as a missing one.
  EXPECT_FALSE(store::open(junk, "junk"_t));
  EXPECT_FALSE(store::select("nobody"_t));
  // Returns false because the current alias, "junk", was never opened.
  EXPECT_FALSE(store::close());
}

// --- Fatal errors ---------------------------------------------------------------

using StoreDeathTest = StoreTest;

TEST_F(StoreDeathTest, FatalErrors) {
  // The child dies on memory alone: it needs no fresh fixture of its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  ASSERT_TRUE(store::open(awards_, "jxsz"_t));
  ASSERT_TRUE(store::append({"一等奖"_t, "电视"_t, 1.0, 5.0}));
  ASSERT_TRUE(store::open(persons_, "rymd"_t));
  ASSERT_TRUE(store::append({"001"_t}));
  // Every fatal store error ends the program with exit status 255. The messages follow the pattern
  // "错误代码：N.错误信息：…", with code 3 for a missing field or store, 2 for a non-numeric read and 5 for
  // a type mismatch.
  auto code = ::testing::ExitedWithCode(255);

  EXPECT_EXIT(store::readText("奖项名称"_t), code,
              "错误代码：3.错误信息：存储 rymd 没有字段 奖项名称");
  // A missing field is fatal even with no current record.
  EXPECT_EXIT(
      {
        store::skip(5);
        store::readInt("无"_t);
      },
      code, "存储 rymd 没有字段 无");
  EXPECT_EXIT(store::readInt(model::person::姓名()), code,
              "错误代码：2.错误信息：未得到所需要的数值型数据");
  EXPECT_EXIT(store::readDouble(model::person::姓名()), code, "错误代码：2");
  // Reading text from an integer field is fatal, whereas writing a number into a text field
  // converts it. Reads never convert between text and numbers.
  EXPECT_EXIT(store::readText(model::person::抽奖模式()), code,
              "错误代码：5.错误信息：数据或数组类型不匹配");
  EXPECT_EXIT(
      {
        store::select("jxsz"_t);
        store::readBytes(model::award::奖项名称());
      },
      code, "错误代码：5");
  // select returns false for an alias that was never opened, but it still makes that alias
  // current. The first use of it is then fatal.
  EXPECT_EXIT(
      {
        store::select("xtsz"_t);
        store::recordCount();
      },
      code, "错误代码：3.错误信息：存储 xtsz 没有打开");
  EXPECT_EXIT(
      {
        store::open(dir_ + "/missing.edb", "xtsz"_t);
        store::readText(model::settings::主标题());
      },
      code, "存储 xtsz 没有打开");
  // Closing the current store leaves its alias current but not open, so the next cursor move is
  // fatal.
  EXPECT_EXIT(
      {
        store::select("jxsz"_t);
        store::close();
        store::goFirst();
      },
      code, "存储 jxsz 没有打开");
  // With no store open, a write is fatal instead of returning false, unlike a write with no
  // current record.
  EXPECT_EXIT(
      {
        store::closeAll();
        store::write("x"_t, 1LL);
      },
      code, "错误代码：3");
}

// --- Failed writes change nothing ---------------------------------------------------

TEST_F(StoreTest, FailedWritesChangeNothing) {
  openMixed({"a", "b", "c"});
  store::goTo(2);
  // Marks record 2 so that the purge below has work to undo. The mark does not show in dump, so
  // its survival is checked at the end with a real purge.
  ASSERT_TRUE(store::markDeleted());
  const std::pair<const char*, std::function<bool()>> ops[] = {
      {"write", [] { return store::write("名称"_t, "z"_t); }},
      {"append", [] { return store::append({"z"_t}); }},
      {"modify",
       [] {
         return store::modify({"z"_t, 9LL});
       }},
      {"markDeleted", [] { return store::markDeleted(); }},
      {"purge", [] { return store::purge(); }},
      {"clear", [] { return store::clear(); }},
  };
  for (const auto& [name, op] : ops) {
    // Each round starts at record 3, whatever the previous round's reopen left current.
    store::goTo(3);
    auto before = dump();
    // Arms exactly one failing write. The next write-type call takes it and returns false.
    store::failNextWrites(1);
    EXPECT_FALSE(op()) << name;
    EXPECT_EQ(dump(), before) << name;
    EXPECT_EQ(store::recordNumber(), 3) << name;
    EXPECT_EQ(store::recordCount(), 3) << name;
    // The file holds the same.
    ASSERT_TRUE(store::open(mixed_, "t"_t));
    EXPECT_EQ(dump(), before) << name;
  }
  // The seam is spent: writes work again, and the mark of record 2 survived.
  store::goTo(3);
  EXPECT_TRUE(store::write("名称"_t, "z"_t));
  // Record 2 still carries its mark, so the purge drops it and leaves 2 records out of 3.
  EXPECT_TRUE(store::purge());
  EXPECT_EQ(store::recordCount(), 2);
}

// --- Transactions ------------------------------------------------------------------

TEST_F(StoreTest, TransactionCommitsAcrossStores) {
  openMixed({"a"});
  ASSERT_TRUE(store::open(persons_, "rymd"_t));
  ASSERT_TRUE(store::append({"001"_t}));
  {
    // The same transaction covers the write to rymd, and the writes and append to "t" after the
    // select. Nothing in it is required to persist until commit.
    store::Transaction tx;
    ASSERT_TRUE(store::write(model::person::中奖项目(), "一等奖"_t));
    ASSERT_TRUE(store::select("t"_t));
    ASSERT_TRUE(store::write("数量"_t, 5LL));
    ASSERT_TRUE(store::append({"b"_t}));
    EXPECT_TRUE(tx.commit());
  }
  // Closing everything and reopening shows that the committed values are in the files, not only in
  // memory.
  store::closeAll();
  ASSERT_TRUE(store::open(persons_, "rymd"_t));
  EXPECT_EQ(store::readText(model::person::中奖项目()), "一等奖"_t);
  ASSERT_TRUE(store::open(mixed_, "t"_t));
  EXPECT_EQ(store::readInt("数量"_t), 5);
  EXPECT_EQ(store::recordCount(), 2);
}

// Runs a transaction of writes on two stores that ends as `finish` says, and
// checks that both stores are as before, in memory and in the files.
void expectUndone(const std::string& mixed, const std::string& persons,
                  const std::function<void(store::Transaction&)>& finish) {
  ASSERT_TRUE(store::select("t"_t));
  auto mixedBefore = dump();
  // Only the mixed store's cursor is compared afterwards. The rounds below move it through the
  // purge.
  int mixedPos = store::recordNumber();
  ASSERT_TRUE(store::select("rymd"_t));
  auto personsBefore = dump();
  {
    store::Transaction tx;
    ASSERT_TRUE(store::write(model::person::中奖项目(), "特等奖"_t));
    ASSERT_TRUE(store::append({"002"_t}));
    ASSERT_TRUE(store::select("t"_t));
    ASSERT_TRUE(store::write("数量"_t, 99LL));
    // Marks and purges the current record, then appends, so undoing must restore the records, the
    // count and the cursor.
    ASSERT_TRUE(store::markDeleted());
    ASSERT_TRUE(store::purge());
    ASSERT_TRUE(store::append({"new"_t}));
    // finish decides how the transaction ends. The closing brace then destroys it, which undoes
    // any change that was not committed.
    finish(tx);
  }
  ASSERT_TRUE(store::select("t"_t));
  EXPECT_EQ(dump(), mixedBefore);
  EXPECT_EQ(store::recordNumber(), mixedPos);
  ASSERT_TRUE(store::select("rymd"_t));
  EXPECT_EQ(dump(), personsBefore);
  store::closeAll();
  ASSERT_TRUE(store::open(mixed, "t"_t));
  EXPECT_EQ(dump(), mixedBefore);
  ASSERT_TRUE(store::open(persons, "rymd"_t));
  EXPECT_EQ(dump(), personsBefore);
}

TEST_F(StoreTest, TransactionRollbackAndFailedCommitRestoreEverything) {
  // Before each round, the stores are brought to a known state: the mixed store has record 2
  // current, and the persons store has its single record "001" current.
  auto prepare = [this] {
    store::closeAll();
    openMixed({"a", "b", "c"});
    store::goTo(2);
    ASSERT_TRUE(store::open(persons_, "rymd"_t));
    // The guard keeps persons at exactly one record, because each earlier round was undone and
    // left "001" as the only record.
    if (store::recordCount() == 0) {
      ASSERT_TRUE(store::append({"001"_t}));
    }
    store::goFirst();
  };
  prepare();
  // The three rounds end the transaction in three ways: an explicit rollback, the destructor
  // without a commit, and a commit whose write is made to fail.
  expectUndone(mixed_, persons_, [](store::Transaction& tx) { tx.rollback(); });
  prepare();
  expectUndone(mixed_, persons_, [](store::Transaction&) {});  // destructor
  prepare();
  expectUndone(mixed_, persons_, [](store::Transaction& tx) {
    store::failNextWrites(1);
    EXPECT_FALSE(tx.commit());
  });
}

TEST_F(StoreTest, FailedWriteInsideTransactionKeepsTheRest) {
  openMixed({"a"});
  store::Transaction tx;
  ASSERT_TRUE(store::write("数量"_t, 1LL));
  store::failNextWrites(1);
  // The failed write returns false and keeps the earlier value, 1. The transaction stays usable,
  // and later writes in it still commit.
  EXPECT_FALSE(store::write("数量"_t, 2LL));
  EXPECT_EQ(store::readInt("数量"_t), 1);
  ASSERT_TRUE(store::write("比例"_t, 0.5));
  {
    // A nested transaction joins the outer one. Its commit only ends the nested scope; the outer
    // commit still decides what is written.
    store::Transaction nested;  // joins the outer one
    ASSERT_TRUE(store::write("名称"_t, "n"_t));
    EXPECT_TRUE(nested.commit());
  }
  EXPECT_TRUE(tx.commit());
  ASSERT_TRUE(store::open(mixed_, "t"_t));
  EXPECT_EQ(store::readInt("数量"_t), 1);
  EXPECT_EQ(store::readDouble("比例"_t), 0.5);
  EXPECT_EQ(store::readText("名称"_t), "n"_t);
}

TEST_F(StoreTest, NestedRollbackDoomsTheOuterTransaction) {
  openMixed({"a"});
  store::Transaction tx;
  ASSERT_TRUE(store::write("数量"_t, 50LL));
  {
    store::Transaction nested;
    // Rolling back the nested transaction makes the outer commit fail and undoes the outer write
    // as well. 数量 returns to 1, the value openMixed gave record 1.
    nested.rollback();
  }
  EXPECT_FALSE(tx.commit());
  EXPECT_EQ(store::readInt("数量"_t), 1);
  ASSERT_TRUE(store::open(mixed_, "t"_t));
  EXPECT_EQ(store::readInt("数量"_t), 1);
}

// --- Durability ------------------------------------------------------------------------

TEST_F(StoreTest, WriteSurvivesAKillRightAfterTheCall) {
  openMixed({"a"});
  // Closes the parent's stores before the fork so that the child opens the file on its own
  // connection. A SQLite connection must not be used across a fork.
  store::closeAll();
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipefd[0]);
    // The child writes in the normal way with no explicit close. It then reports success through
    // the pipe, so the kill only lands after both calls have returned.
    bool ok =
        store::open(mixed_, "t"_t) && store::write("数量"_t, 4242LL) && store::append({"after"_t});
    char c = ok ? '1' : '0';
    // _exit leaves the child without running the exit handlers it inherited from the parent.
    if (write(pipefd[1], &c, 1) != 1) _exit(3);
    // The child waits here until it is killed, so nothing it does after returning from the calls
    // can complete the write.
    pause();
    _exit(0);
  }
  close(pipefd[1]);
  char c = 0;
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipefd[0]);
  ASSERT_EQ(c, '1');
  // Confirms that the child died from the signal rather than exiting, so no orderly close took
  // place.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(store::open(mixed_, "t"_t));
  EXPECT_EQ(store::readInt("数量"_t), 4242);
  // The file holds the original record "a" plus the appended "after".
  EXPECT_EQ(store::recordCount(), 2);
  store::goLast();
  EXPECT_EQ(store::readText("名称"_t), "after"_t);
}

}  // namespace

namespace {

// --- Files the program must not change -------------------------------------------

std::string fileBytes(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  // "<missing>" is returned for an absent file so that it compares unequal to an empty file, whose
  // content is "".
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// sqlite3_open creates the file if it does not exist. This builds files that are SQLite databases
// but were never made by the store code.
void rawSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(db);
}

TEST_F(StoreTest, FilesThatAreNotStoresAreLeftAsTheyAre) {
  const std::string otherDb = dir_ + "/other.edb";
  rawSql(otherDb, "CREATE TABLE x(a); INSERT INTO x VALUES(1);");
  writeFile(dir_ + "/empty.edb", "");
  writeFile(dir_ + "/short.edb", "SQLite");
  writeFile(dir_ + "/text.edb", "not a store at all, just some text that is long enough");
  // Covers an empty file, a file shorter than a SQLite header, plain text, and a valid SQLite
  // database with unrelated tables.
  for (const char* name : {"/empty.edb", "/short.edb", "/text.edb", "/other.edb"}) {
    const std::string path = dir_ + name;
    const std::string before = fileBytes(path);
    EXPECT_FALSE(store::open(path, "xtsz"_t)) << name;
    // Another store opened beside it, written and closed, changes nothing either.
    ASSERT_TRUE(store::open(persons_, "rymd"_t));
    ASSERT_TRUE(store::append({"001"_t}));
    // Writing and closing another store after the refused open checks that no delayed write
    // reaches the refused file.
    store::closeAll();
    EXPECT_EQ(fileBytes(path), before) << name;
    // A leftover -journal or -wal file would show that the refused file was opened for writing.
    EXPECT_FALSE(std::filesystem::exists(path + "-journal")) << name;
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << name;
  }
}

// SQLite databases that are not stores: the structure is checked before
// anything is written, so the refused file keeps every byte (no journal
// switch, no deleted_records table), and the reason says it is not a store.
TEST_F(StoreTest, DatabasesThatAreNotStoresAreNeverWritten) {
  struct Case {
    const char* name;
    const char* sql;
  };
  const Case cases[] = {
      {"fields only",
       "CREATE TABLE fields(position INTEGER PRIMARY KEY, name TEXT, type TEXT);"
       "INSERT INTO fields VALUES(1, '名称', 'text');"},
      {"records lack a field",
       "CREATE TABLE fields(position INTEGER PRIMARY KEY, name TEXT, type TEXT);"
       "INSERT INTO fields VALUES(1, '名称', 'text'); INSERT INTO fields VALUES(2, '数量', "
       "'integer'); CREATE TABLE records(\"名称\" TEXT);"},
      {"fields only, WAL mode",
       "PRAGMA journal_mode=WAL; CREATE TABLE fields(position INTEGER PRIMARY KEY, name TEXT, "
       "type TEXT); INSERT INTO fields VALUES(1, '名称', 'text');"},
      {"an empty fields table",
       "CREATE TABLE fields(position INTEGER PRIMARY KEY, name TEXT, type TEXT);"
       "CREATE TABLE records(a TEXT);"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir_ + "/foreign" + std::to_string(n++) + ".edb";
    rawSql(path, c.sql);
    const std::string before = fileBytes(path);
    // Each file is tried twice: first as the only file opened, then after a store is already open.
    // Its bytes must match the original after both attempts.
    for (const bool asMain : {true, false}) {
      // As the connection's first file and as a file attached beside a store.
      if (!asMain) {
        ASSERT_TRUE(store::open(persons_, "rymd"_t));
      }
      EXPECT_FALSE(store::open(path, "xtsz"_t)) << c.name;
      // The reason must say that the file is not one of the program's store files, not give a
      // generic open failure.
      EXPECT_NE(store::lastError().toUtf8().find("不是本程序的存储文件"), std::string::npos)
          << c.name << ": " << store::lastError().toUtf8();
      // Everything is closed before the bytes are compared, so any write held back until close
      // would show.
      store::closeAll();
      EXPECT_TRUE(fileBytes(path) == before) << c.name << (asMain ? "" : " (attached)");
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT count(*) FROM sqlite_master WHERE name = "
                                 "'deleted_records'",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0) << c.name;
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

// A failed call keeps SQLite's own words and code: lastError() and the log
// say what went wrong and what to do.
TEST_F(StoreTest, AFailedCallSaysWhy) {
  ASSERT_TRUE(store::open(persons_, "rymd"_t));
  ASSERT_TRUE(store::append({"001"_t}));

  // A full disk.
  store::simulateFullDisk(true);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(store::append({"002"_t}));
  std::string log = ::testing::internal::GetCapturedStderr();
  store::simulateFullDisk(false);
  std::string why = store::lastError().toUtf8();
  EXPECT_NE(why.find("磁盘已满"), std::string::npos) << why;
  EXPECT_NE(why.find("database or disk is full"), std::string::npos) << why;
  EXPECT_NE(why.find("代码 13"), std::string::npos) << why;
  EXPECT_NE(log.find("database or disk is full (SQLite extended code 13)"), std::string::npos)
      << log;
  EXPECT_NE(log.find(persons_), std::string::npos) << log;
  // The refused append leaves the count at 1, both in memory and in the store.
  EXPECT_EQ(store::recordCount(), 1);
  // The disk has room again: the write goes through.
  EXPECT_TRUE(store::append({"002"_t}));

  // Another program holds the file locked: a write and an open wait for it,
  // then fail and say so.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(persons_.c_str(), &other), SQLITE_OK);
  // Another connection holds an exclusive lock on the file. Both the append and the open must fail
  // while it is held.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(store::append({"003"_t}));
  why = store::lastError().toUtf8();
  EXPECT_NE(why.find("另一个程序锁定"), std::string::npos) << why;
  EXPECT_NE(why.find("database is locked"), std::string::npos) << why;
  store::closeAll();
  EXPECT_FALSE(store::open(persons_, "rymd"_t));
  why = store::lastError().toUtf8();
  EXPECT_NE(why.find("另一个程序锁定"), std::string::npos) << why;
  EXPECT_NE(why.find("代码 5"), std::string::npos) << why;
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(store::open(persons_, "rymd"_t));
  // The file holds "001" and "002". The append of "003" failed while the file was locked.
  EXPECT_EQ(store::recordCount(), 2);

  // A file that is gone.
  EXPECT_FALSE(store::open(dir_ + "/gone.edb", "xtsz"_t));
  EXPECT_NE(store::lastError().toUtf8().find("文件不存在"), std::string::npos);
}

// A failed write tells its own reason, never one left by an earlier failure:
// a write refused for the caller's reason (a value the field cannot take)
// has none.
TEST_F(StoreTest, TheReasonIsThatOfTheWriteThatFailed) {
  ASSERT_TRUE(store::open(awards_, "jxsz"_t));
  ASSERT_TRUE(store::append({"一等奖"_t}));
  store::simulateFullDisk(true);
  ::testing::internal::CaptureStderr();
  // Arms the full-disk failure so that lastError carries a reason.
  EXPECT_FALSE(store::write("已抽取人数"_t, 1LL));
  ::testing::internal::GetCapturedStderr();
  store::simulateFullDisk(false);
  EXPECT_NE(store::lastError().toUtf8().find("磁盘已满"), std::string::npos);
  // A value the field cannot take is refused without touching the file. lastError must then be
  // empty, not still hold the full-disk reason.
  EXPECT_FALSE(store::write("奖品图片"_t, "文字"_t));
  EXPECT_EQ(store::lastError().toUtf8(), "");
  {
    store::Transaction tx;
    EXPECT_FALSE(store::write("奖品图片"_t, "文字"_t));
    EXPECT_EQ(store::lastError().toUtf8(), "");
  }
}

// Whether a store can be written is found without writing it: the file's
// bytes and modification time stay as they were and no journal is left,
// whatever the answer; a read-only folder or file, a full disk and a lock
// held by another program each say why.
TEST_F(StoreTest, CanWriteSaysWhyWithoutChangingTheStore) {
  ASSERT_TRUE(store::open(persons_, "rymd"_t));
  ASSERT_TRUE(store::append({"001"_t, "张三"_t}));
  store::closeAll();
  sqlite3* other = nullptr;
  struct Case {
    const char* name;
    // A read-only file has to be set up before opening, since the open itself depends on the
    // file's permissions. The other causes are set up after the store is open.
    bool beforeOpening;  // made before the store is opened, else after
    std::function<void()> make, undo;
    const char* reason;  // "": writable
    // Returns false when the chmod has no effect, as it does for a user that may write anywhere.
    // Such a case would prove nothing and is skipped.
    bool (*permissionsHold)(const std::string& dir, const std::string& file) = nullptr;
  };
  const Case cases[] = {
      {"writable", false, [] {}, [] {}, ""},
      {"full disk", false, [] { store::simulateFullDisk(true); },
       [] { store::simulateFullDisk(false); },
       "磁盘已满，请腾出磁盘空间后重试（SQLite：database or disk is full，代码 13）"},
      {"read-only folder", false, [&] { ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0); },
       [&] { ::chmod(dir_.c_str(), 0755); }, "数据文件夹是只读的",
       [](const std::string& dir, const std::string&) { return !fixture::canCreateIn(dir); }},
      {"read-only file", true, [&] { ASSERT_EQ(::chmod(persons_.c_str(), 0444), 0); },
       [&] { ::chmod(persons_.c_str(), 0644); }, "文件是只读的",
       [](const std::string&, const std::string& file) {
         return !fixture::canOpenForWriting(file);
       }},
      {"locked by another program", false,
       [&] {
         ASSERT_EQ(sqlite3_open(persons_.c_str(), &other), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
       },
       [&] {
         sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
         sqlite3_close(other);
       },
       "文件正被另一个程序锁定"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes and the modification time are taken before the check, so that canWrite can be
    // shown to leave both as they were.
    const std::string bytes = fixture::readAll(persons_);
    struct stat before;
    ASSERT_EQ(::stat(persons_.c_str(), &before), 0);
    bool can = false;
    std::string why;
    {
      fixture::PermissionsBind bind;
      if (c.beforeOpening) c.make();
      ASSERT_TRUE(store::open(persons_, "rymd"_t));
      if (!c.beforeOpening) c.make();
      // Permissions that do not hold here (root whose power to write
      // anywhere could not be taken away) test nothing.
      if (c.permissionsHold && !c.permissionsHold(dir_, persons_)) {
        c.undo();
        store::closeAll();
        std::printf("%s: permissions do not hold here, case left out\n", c.name);
        continue;
      }
      ::testing::internal::CaptureStderr();
      can = store::canWrite();
      ::testing::internal::GetCapturedStderr();
      why = store::lastError().toUtf8();
      // The cause is removed before the block ends, so the checks below read the file normally.
      c.undo();
    }
    if (*c.reason) {
      EXPECT_FALSE(can);
      // rfind(reason, 0) == 0 checks that the reason is at the start of the message. Anything
      // after it, such as SQLite's words, is allowed.
      EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
    } else {
      EXPECT_TRUE(can) << why;
      EXPECT_EQ(why, "");
    }
    struct stat after;
    ASSERT_EQ(::stat(persons_.c_str(), &after), 0);
    EXPECT_EQ(fixture::readAll(persons_), bytes);
    // The time is compared down to the nanosecond. Even a write that restored the same bytes would
    // change it.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(std::filesystem::exists(persons_ + "-journal"));
    // The cause gone, the store opened again takes writes.
    store::closeAll();
    ASSERT_TRUE(store::open(persons_, "rymd"_t));
    EXPECT_TRUE(store::canWrite());
    store::closeAll();
  }
}

// A store that could not be opened because another program locks it: its
// first use ends the program with a message that says so.
TEST_F(StoreDeathTest, TheFatalErrorSaysWhyAStoreCouldNotBeOpened) {
  GTEST_FLAG_SET(death_test_style, "fast");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(awards_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The open fails while the lock is held. The lock is released before the read below, yet the
  // store stays unopened and keeps the open's reason.
  ASSERT_FALSE(store::open(awards_, "jxsz"_t));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The fatal message adds the file name, the reason and SQLite's code to "没有打开", so the cause can
  // be found from the message alone.
  EXPECT_EXIT(store::readText(model::award::奖项名称()), ::testing::ExitedWithCode(255),
              "存储 jxsz 没有打开（文件 .*奖项设置.edb 无法使用：文件正被另一个程序锁定.*database "
              "is locked，代码 5");
}

TEST_F(StoreDeathTest, AFileThatIsNotAStoreIsNamedInTheFatalError) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string path = dir_ + "/系统设置.edb";
  // An empty file is not a store. The fatal message must still name the file.
  writeFile(path, "");
  EXPECT_EXIT(
      {
        store::open(path, "xtsz"_t);
        store::readText(model::settings::主标题());
      },
      ::testing::ExitedWithCode(255), "存储 xtsz 没有打开.*系统设置.edb");
}

// A store written by the earlier build (WAL mode), its last writes still in
// the -wal file as a crash left them, opens with all of them and is switched
// to a rollback journal.
TEST_F(StoreTest, AStoreLeftInWalModeOpensWithItsData) {
  const std::string copy = dir_ + "/copy.edb";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(persons_.c_str(), &db), SQLITE_OK);
  // wal_autocheckpoint=0 keeps both inserts only in the -wal file, not yet in the main file.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "INSERT INTO records(编号, 中奖项目) VALUES('001', '一等奖');"
                         "INSERT INTO records(编号, 中奖项目) VALUES('002', '');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(std::filesystem::exists(persons_ + "-wal"));
  // The copies are made while the connection is open. Closing the last connection checkpoints the
  // WAL into the main file and removes it, which would lose the crash state being reproduced.
  std::filesystem::copy_file(persons_, copy);
  std::filesystem::copy_file(persons_ + "-wal", copy + "-wal");
  sqlite3_close(db);

  ASSERT_TRUE(store::open(copy, "rymd"_t));
  ASSERT_EQ(store::recordCount(), 2);
  EXPECT_EQ(store::readText(model::person::中奖项目()), "一等奖"_t);
  // Opening the copy takes in the -wal contents and removes the -wal file.
  EXPECT_FALSE(std::filesystem::exists(copy + "-wal"));
  ASSERT_TRUE(store::write(model::person::中奖项目(), "二等奖"_t));
  store::closeAll();
  // Bytes 18 and 19 of a SQLite header are the write and read format versions. Value 1 means a
  // rollback journal and value 2 means WAL.
  EXPECT_EQ(fileBytes(copy).substr(18, 2), std::string("\x01\x01", 2));  // rollback journal
  ASSERT_TRUE(store::open(copy, "rymd"_t));
  EXPECT_EQ(store::readText(model::person::中奖项目()), "二等奖"_t);
}

// --- Commits over two files under file faults ---------------------------------------------

struct TwoStores {
  Text won;
  long long drawn;
  bool operator==(const TwoStores&) const = default;
};

// Reads the first record of each store and leaves jxsz current.
TwoStores readTwo() {
  store::select("rymd"_t);
  store::goFirst();
  Text won = store::readText(model::person::中奖项目());
  store::select("jxsz"_t);
  store::goFirst();
  return {won, store::readInt(model::award::已抽取人数())};
}

// Every write, truncate, sync and delete of a commit over two files is made
// to fail in turn, before and after it is done: afterwards memory and files
// hold the whole transaction or none of it, and commit() says which.
TEST_F(StoreTest, ACommitOverTwoFilesIsWholeOrAbsentWhicheverFileOperationFails) {
  auto reopen = [this] {
    store::closeAll();
    ASSERT_TRUE(store::open(persons_, "rymd"_t));
    ASSERT_TRUE(store::open(awards_, "jxsz"_t));
  };
  reopen();
  store::select("rymd"_t);
  ASSERT_TRUE(store::append({"001"_t}));
  store::select("jxsz"_t);
  ASSERT_TRUE(store::append({"一等奖"_t, "电视"_t, 1.0, 100.0, 0.0}));
  long long round = 0;
  // Each round adds "奖" to the person's 中奖项目 and 1 to the award's 已抽取人数. When any step fails, the
  // round rolls back, so memory matches one of two known states.
  auto commitRound = [&round]() {
    ++round;
    TwoStores was = readTwo();
    store::Transaction tx;
    store::select("rymd"_t);
    bool ok = store::write(model::person::中奖项目(), was.won + "奖"_t);
    store::select("jxsz"_t);
    ok = ok && store::write(model::award::已抽取人数(), was.drawn + 1);
    if (ok) ok = tx.commit();
    if (!ok) tx.rollback();
    return ok;
  };
  // Counts the file operations of one round that is not made to fail. That count sets how many
  // operations the loops below fail in turn.
  const long long start = store::fileOperationCount();
  ASSERT_TRUE(commitRound());
  const long long operations = store::fileOperationCount() - start;
  ASSERT_GE(operations, 6);  // journals, super-journal, both files, their syncs

  int failed = 0, committedAnyway = 0;
  // In Before mode the n-th operation fails without being done. In After mode it is done and then
  // reported as failed, which is the harder case.
  for (store::FaultMode mode : {store::FaultMode::Before, store::FaultMode::After}) {
    for (long long n = 1; n <= operations; ++n) {
      const TwoStores before = readTwo();
      // whole is what memory and files must hold if commit reports success. If it reports failure,
      // they must hold before.
      const TwoStores whole{before.won + "奖"_t, before.drawn + 1};
      store::failFileOperation(n, mode);
      const bool ok = commitRound();
      // The armed fault must have been used. Otherwise the n-th operation was never reached, and
      // the round tested nothing.
      EXPECT_FALSE(store::fileFaultPending()) << n;
      store::failFileOperation(0);
      const TwoStores inMemory = readTwo();
      EXPECT_EQ(inMemory, ok ? whole : before) << "operation " << n << " ok " << ok;
      reopen();
      // After a full reopen the files must hold exactly what memory held, so memory never claims a
      // state the files lack.
      EXPECT_EQ(readTwo(), inMemory) << "operation " << n;
      if (!ok) ++failed;
      // Counts rounds where an operation succeeded and then reported an error, yet commit still
      // returned true. These are recorded, not failed.
      if (ok && mode == store::FaultMode::After) ++committedAnyway;
    }
  }
  // At least one injected fault must make commit fail.
  EXPECT_GT(failed, 0);
  // RecordProperty adds these counts to the test's XML report.
  RecordProperty("file_operations_per_commit", static_cast<int>(operations));
  RecordProperty("failed_commits", failed);
  RecordProperty("committed_despite_an_error", committedAnyway);
}

}  // namespace

namespace {

// An import's shape: many records appended to one store in one transaction.
// Whichever file operation fails, the store holds all of them or none.
TEST_F(StoreTest, ManyAppendsInOneTransactionAreWholeOrAbsentWhicheverFileOperationFails) {
  ASSERT_TRUE(store::open(persons_, "rymd"_t));
  ASSERT_TRUE(store::append({"000"_t}));
  // Appends numbered rows with fixed name and phone values, all in one transaction, and rolls back
  // on the first failure.
  auto importRows = [](int rows) {
    store::Transaction tx;
    bool ok = true;
    for (int i = 1; i <= rows && ok; ++i)
      ok = store::append({Text::fromUtf8(std::to_string(i)), "某某"_t, "13800138000"_t});
    if (ok) ok = tx.commit();
    if (!ok) tx.rollback();
    return ok;
  };
  const int rows = 200;  // several pages of the file
  const long long start = store::fileOperationCount();
  ASSERT_TRUE(importRows(rows));
  const long long operations = store::fileOperationCount() - start;
  ASSERT_GE(operations, 4);
  // 1 for "000", plus 200 from the import that was not made to fail. Each later round that
  // succeeds adds another 200.
  int expected = 1 + rows;
  for (store::FaultMode mode : {store::FaultMode::Before, store::FaultMode::After}) {
    for (long long n = 1; n <= operations; ++n) {
      store::failFileOperation(n, mode);
      const bool ok = importRows(rows);
      store::failFileOperation(0);
      if (ok) expected += rows;
      EXPECT_EQ(store::recordCount(), expected) << "operation " << n << " ok " << ok;
      store::closeAll();
      ASSERT_TRUE(store::open(persons_, "rymd"_t));
      // The count after the reopen must equal the count in memory. A failed import leaves neither
      // the memory nor the file with a partial batch.
      EXPECT_EQ(store::recordCount(), expected) << "operation " << n << " after reopening";
    }
  }
  RecordProperty("file_operations_per_import", static_cast<int>(operations));
}

}  // namespace

namespace {

// Single writes outside a transaction, each file operation failing in turn:
// the call's answer says whether the file took the change, and memory holds
// exactly what the file holds.
TEST_F(StoreTest, SingleWritesAnswerTrulyWhicheverFileOperationFails) {
  openMixed({"a", "b", "c", "d"});
  // value increases on every call, so each successful write changes the record. The check ok ==
  // (now != before) then also holds for a write that succeeds.
  long long value = 0;
  const std::pair<const char*, std::function<bool()>> ops[] = {
      {"write", [&value] { return store::write("数量"_t, ++value); }},
      {"append", [] { return store::append({"new"_t}); }},
      {"purge",
       [] {
         // Each run marks and purges record 2, removing one record. append adds one, so record 2
         // exists in every round.
         store::goTo(2);
         return store::markDeleted() && store::purge();
       }},
  };
  for (const auto& [name, op] : ops) {
    const long long start = store::fileOperationCount();
    // A run with no fault measures the number of file operations this kind of call makes.
    ASSERT_TRUE(op()) << name;
    const long long count = store::fileOperationCount() - start;
    for (store::FaultMode mode : {store::FaultMode::Before, store::FaultMode::After}) {
      for (long long n = 1; n <= count; ++n) {
        // write acts on the current record, so each round writes record 1.
        store::goTo(1);
        const auto before = dump();
        store::failFileOperation(n, mode);
        const bool ok = op();
        store::failFileOperation(0);
        const auto now = dump();
        // true must mean memory changed, and false must mean memory did not. A true answer never
        // hides a lost change, and a false one never hides a change that was made.
        EXPECT_EQ(ok, now != before) << name << " operation " << n;
        // Reopening reads the file back. It must equal memory as it was after the call.
        ASSERT_TRUE(store::open(mixed_, "t"_t));
        EXPECT_EQ(dump(), now) << name << " operation " << n;
      }
    }
  }
}

}  // namespace
