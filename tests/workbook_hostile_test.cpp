// Hostile workbooks (tests/workbooks/hostile, made by
// tools/workbook_corpus.py hostile): small files that inflate, count, nest
// or number past what any participant list needs, and damaged copies of a
// list. Each is read through the import's reader and refused with a message
// naming the limit or the damage, or read whole - in bounded memory. A
// damaged copy is never read as other data: random damage to a real
// workbook is refused or reads exactly as the workbook, and an .xls cut
// short by its sector chain reads the rows before the damage and says so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "peak_memory.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "temp_files.h"
#include "tests/xls_builder.h"
#include "zip_parts.h"

namespace fs = std::filesystem;

namespace {

using fixture::kMeasureMemory;
using fixture::peakMegabytes;

std::string hostileFile(const std::string& name) {
  return (fs::path(PD_SOURCE_DIR) / "tests" / "workbooks" / "hostile" / name).string();
}

// Opens the file and selects sheet 1: "" when read, else the message.
std::string readOrWhy(spreadsheet::Application* app, const std::string& name,
                      spreadsheet::Workbook** book) {
  *book = app->open(hostileFile(name));
  if (!*book) return app->error().toUtf8();
  if (!(*book)->selectSheet(1)) return (*book)->error().toUtf8();
  return std::string();
}

struct Refusal {
  const char* file;
  const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.file; }

// One process per file under ctest, so that the peak memory is the file's.
class RefusedWorkbook : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedWorkbook, NamesTheLimitOrTheDamageInBoundedMemory) {
  const Refusal& c = GetParam();
  spreadsheet::Application app;
  spreadsheet::Workbook* book = nullptr;
  const std::string why = readOrWhy(&app, c.file, &book);
  EXPECT_NE(why.find(c.message), std::string::npos) << why;
  if (book) {
    EXPECT_EQ(book->cellText("a1"), model::Text()) << "nothing is kept";
  }
  if (kMeasureMemory) {
    EXPECT_LT(peakMegabytes(), 200);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedWorkbook,
    testing::Values(
        // 10 MB of empty cells in one row, in 11 KB.
        Refusal{"bomb_row_of_empty_cells.xlsx", "一行的单元格过多"},
        // 64 MB of rows, each a name and 16,000 empty cells, in 10 KB (bzip2):
        // refused once a sheet's base and 4 KB per row are inflated.
        Refusal{"bomb_rows_bzip2.xlsx", "的上限（工作表每行至多 4 KB）：xl/worksheets/sheet1.xml"},
        Refusal{"rows_1048576.xlsx", "超过 200000 行数据的上限"},
        Refusal{"rows_of_long_texts.xlsx", "工作表的文字超过 32 MB 的上限"},
        Refusal{"row_number_wraps.xlsx", "行号无效"},
        Refusal{"cell_row_wraps.xlsx", "单元格地址无效"},
        Refusal{"entity_expansion.xlsx", "文档类型声明"},
        // <a> opened ten million times (30 MB) in the sheet, in the
        // workbook, and inside a cell after a thousand rows.
        Refusal{"nested_sheet.xlsx", "元素嵌套超过 64 层的上限"},
        Refusal{"nested_workbook.xlsx", "元素嵌套超过 64 层的上限：xl/workbook.xml"},
        Refusal{"nested_after_rows.xlsx", "元素嵌套超过 64 层的上限"},
        // One attribute of 250 MB after 60,000 rows; one of 60 MB in the
        // workbook; a comment of 30 MB.
        Refusal{"long_attribute_sheet.xlsx", "超过 1 MB 的上限"},
        Refusal{"long_attribute_workbook.xlsx", "超过 1 MB 的上限：xl/workbook.xml"},
        Refusal{"long_comment.xlsx", "超过 1 MB 的上限"},
        // A cell text of 30 MB: not read as an empty cell.
        Refusal{"long_text.xlsx", "一段文字超过 1 MB 的上限"},
        Refusal{"thousand_attributes.xlsx", "属性超过 64 个的上限"},
        // A list whose sheet does not match its CRC (c2 reads 13500138000
        // unchecked), and lists whose workbook names a part that is not
        // there (the names would read empty, the dates as numbers).
        Refusal{"bad_crc_sheet.xlsx", "已损坏（解压或校验失败）：xl/worksheets/sheet1.xml"},
        Refusal{"missing_shared_strings.xlsx", "工作簿缺少部件：xl/sharedStrings.xml"},
        Refusal{"missing_styles.xlsx", "工作簿缺少部件：xl/styles.xml"},
        Refusal{"missing_workbook_rels.xlsx", "工作簿缺少部件：xl/_rels/workbook.xml.rels"}),
    [](const testing::TestParamInfo<Refusal>& info) {
      std::string name = fs::path(info.param.file).stem().string();
      for (char& ch : name)
        if (ch == '-' || ch == '.') ch = '_';
      return name;
    });

// The sheet's sizes in the archive say 500 MB; its contents are small and
// sound: read, without allocating by the declared size.
TEST(WorkbookHostile, DeclaredSizeIsNotTrusted) {
  spreadsheet::Application app;
  spreadsheet::Workbook* book = nullptr;
  ASSERT_EQ(readOrWhy(&app, "declared_size_huge.xlsx", &book), "");
  EXPECT_EQ(book->cellText("a1").toUtf8(), "h");
  EXPECT_EQ(book->cellText("a2").toUtf8(), "1");
  if (kMeasureMemory) {
    EXPECT_LT(peakMegabytes(), 100);
  }
}

TEST(WorkbookHostile, ListAtTheRowLimitIsRead) {
  spreadsheet::Application app;
  spreadsheet::Workbook* book = nullptr;
  ASSERT_EQ(readOrWhy(&app, "rows_at_limit.xlsx", &book), "");
  EXPECT_EQ(book->cellText("a1").toUtf8(), "h");
  EXPECT_EQ(book->cellText("a2").toUtf8(), "TRUE");
  EXPECT_EQ(book->cellText("a200001").toUtf8(), "TRUE");
  EXPECT_EQ(book->cellText("b200001").toUtf8(), "name");
  EXPECT_EQ(book->cellText("a200002").toUtf8(), "");
  if (kMeasureMemory) {
    EXPECT_LT(peakMegabytes(), 200);
  }
}

// The sound list the damaged copies above were made from reads whole.
TEST(WorkbookHostile, SoundListIsRead) {
  spreadsheet::Application app;
  spreadsheet::Workbook* book = nullptr;
  ASSERT_EQ(readOrWhy(&app, "list_sound.xlsx", &book), "");
  EXPECT_EQ(book->cellText("b2").toUtf8(), "张三");
  EXPECT_EQ(book->cellText("c2").toUtf8(), "13800138000");
  EXPECT_EQ(book->cellText("b3").toUtf8(), "李四");
  EXPECT_EQ(book->warning().toUtf8(), "");
}

// The sound list with its sheet's rows replaced by `rows` (and its shared
// strings by the items `strings`, when given), written at `path`: for
// markup too large for a small fixture (it does not compress).
void writeListWithRows(const std::string& path, const std::string& rows,
                       const std::string& strings = std::string()) {
  fixture::ZipParts parts = fixture::readZipParts(hostileFile("list_sound.xlsx"));
  ASSERT_FALSE(parts.empty());
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  for (auto& [name, data] : parts) {
    if (name == "xl/worksheets/sheet1.xml")
      data = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet " + ns + "><sheetData>" + rows +
             "</sheetData></worksheet>";
    if (name == "xl/sharedStrings.xml" && !strings.empty())
      data = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst " + ns + ">" + strings + "</sst>";
  }
  ASSERT_TRUE(fixture::writeZipParts(path, parts, ZIP_CM_STORE));
}

// A row of the sheet with a name in column B, inline.
std::string nameRow(int row, const std::string& name) {
  const std::string r = std::to_string(row);
  return "<row r=\"" + r + "\"><c r=\"B" + r + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
         name + "</t></is></c></row>";
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Lists that a careless or odd writer makes: each reads the names of
// column B down to the blank row and counts the rows with text below it,
// or is refused naming the row or cell - never read short in silence.
TEST(WorkbookHostile, OddListsReadInRowOrderOrAreRefusedNamingTheCell) {
  struct Case {
    const char* what;
    std::string rows;
    std::string strings;             // shared-string items; "" keeps the list's
    std::string refusal;             // "" : read
    std::vector<std::string> names;  // column B from row 2 down to the blank row
    int blankRow = 0;
    int rowsAfterBlank = 0;
  };
  const std::string head = nameRow(1, "姓名");
  const std::string longCjk = repeated("长", 100000);
  const std::string longAscii(100000, 'a');
  const std::vector<Case> cases = {
      {"rows out of order",
       head + nameRow(2, "张三") + nameRow(4, "王五") + nameRow(3, "李四"),
       "",
       "",
       {"张三", "李四", "王五"},
       0,
       0},
      {"rows out of order around a blank row",
       head + nameRow(2, "张三") + nameRow(6, "赵六") + nameRow(3, "李四") + nameRow(5, "王五"),
       "",
       "",
       {"张三", "李四"},
       4,
       2},
      {"a row given twice",
       head + nameRow(2, "张三") + nameRow(3, "李四") + nameRow(3, "李四") + nameRow(4, "王五"),
       "",
       "行号重复",
       {},
       0,
       0},
      {"a row given twice out of order",
       head + nameRow(3, "李四") + nameRow(2, "张三") + nameRow(3, "李四"),
       "",
       "行号重复",
       {},
       0,
       0},
      {"a shared string past the table",
       head + nameRow(2, "张三") + "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>9999</v></c></row>" +
           nameRow(4, "王五"),
       "",
       "工作表内容损坏：单元格 B3 引用的共享字符串（9999）不存在",
       {},
       0,
       0},
      {"a cell of 100,000 Chinese characters",
       head + nameRow(2, "张三") + nameRow(3, longCjk) + nameRow(4, "王五"),
       "",
       "工作表中单元格 B3 的文字超过 256 KB，无法读取",
       {},
       0,
       0},
      {"a shared string of 100,000 Chinese characters",
       head + nameRow(2, "张三") + "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>1</v></c></row>",
       "<si><t>编号</t></si><si><t>" + longCjk + "</t></si>",
       "工作表中单元格 B3 的文字超过 256 KB，无法读取",
       {},
       0,
       0},
      {"a cell of 100,000 letters is read whole",
       head + nameRow(2, "张三") + nameRow(3, longAscii),
       "",
       "",
       {"张三", longAscii},
       0,
       0},
      {"escapes and control characters",
       head + nameRow(2, "零_x0000_字节") + nameRow(3, "_xD83D__xDE00_笑") +
           nameRow(4, "a_x0001_b_x0009_c_x000A_d_x001F_") + nameRow(5, "_xD83D_孤") +
           nameRow(6, "删\x7F除\xC2\x85换"),
       "",
       "",
       {"零字节", "😀笑", "ab\tc\nd", "\xEF\xBF\xBD孤", "删除换"},
       0,
       0},
      {"a row of control characters only is blank",
       head + nameRow(2, "张三") + nameRow(3, "_x0000__x0001_") + nameRow(4, "王五"),
       "",
       "",
       {"张三"},
       3,
       1},
      {"a hundred rows below a blank row",
       head + nameRow(2, "张三") + nameRow(3, "李四") +
           [] {
             std::string r;
             for (int i = 5; i <= 104; ++i) r += nameRow(i, "后" + std::to_string(i));
             return r;
           }(),
       "",
       "",
       {"张三", "李四"},
       4,
       100},
      {"a million empty rows below a blank row",
       head + nameRow(2, "张三") +
           [] {
             std::string r;
             r.reserve(24u << 20);
             for (int i = 4; i <= 1000003; ++i)
               r.append("<row r=\"").append(std::to_string(i)).append("\"/>");
             return r;
           }() +
           nameRow(1000004, "远"),
       "",
       "",
       {"张三"},
       3,
       0},
  };
  fixture::TempDir tmp("pd-hostile");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tmp.path("list.xlsx");
    writeListWithRows(path, c.rows, c.strings);
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.open(path);
    ASSERT_NE(book, nullptr) << app.error().toUtf8();
    const bool read = book->selectSheet(1);
    if (!c.refusal.empty()) {
      EXPECT_FALSE(read);
      EXPECT_NE(book->error().toUtf8().find(c.refusal), std::string::npos)
          << book->error().toUtf8();
      EXPECT_EQ(book->cellText("b2").toUtf8(), "") << "nothing is kept";
      continue;
    }
    ASSERT_TRUE(read) << book->error().toUtf8();
    std::vector<std::string> names;
    for (int r = 2; r < 2 + static_cast<int>(c.names.size()) + 1; ++r)
      names.push_back(book->cellText("b" + std::to_string(r)).toUtf8());
    std::vector<std::string> expected = c.names;
    expected.push_back("");  // the row after the list reads empty
    EXPECT_EQ(names, expected);
    EXPECT_EQ(book->notes().blankRow, c.blankRow);
    EXPECT_EQ(book->notes().rowsAfterBlank, c.rowsAfterBlank);
  }
  if (kMeasureMemory) {
    EXPECT_LT(peakMegabytes(), 200);
  }
}

// Markup whose cost lies in its numbers: two million attributes on one cell
// (a start tag of 23 MB), and two and a half million elements of as many
// names, which expat would keep every one of (220 MB).
TEST(WorkbookHostile, MillionsOfAttributesOrNamesAreRefusedInBoundedMemory) {
  fixture::TempDir tmp("pd-hostile");
  struct Case {
    const char* file;
    std::string (*rows)();
    const char* message;
  };
  const Case cases[] = {
      {"many_attributes.xlsx",
       [] {
         std::string r = "<row r=\"1\"><c r=\"A1\"";
         r.reserve(24u << 20);
         for (int i = 0; i < 2000000; ++i) r.append(" a").append(std::to_string(i)).append("=\"\"");
         return r + "/></row>";
       },
       "标记（标签、属性或注释）超过 1 MB 的上限"},
      {"many_names.xlsx",
       [] {
         std::string r = "<row r=\"1\"><c r=\"A1\"><v>1</v></c>";
         r.reserve(26u << 20);
         for (int i = 0; i < 2500000; ++i) r.append("<n").append(std::to_string(i)).append("/>");
         return r + "</row>";
       },
       "读取所需内存超过 32 MB 的上限"},
  };
  for (const Case& c : cases) {
    const std::string path = tmp.path(c.file);
    writeListWithRows(path, c.rows());
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.open(path);
    ASSERT_NE(book, nullptr) << app.error().toUtf8();
    EXPECT_FALSE(book->selectSheet(1)) << c.file;
    EXPECT_NE(book->error().toUtf8().find(c.message), std::string::npos) << book->error().toUtf8();
  }
  if (kMeasureMemory) {
    EXPECT_LT(peakMegabytes(), 200);
  }
}

// Files that cannot be read as a list say what they are: a workbook kept
// behind a password, a chart as the first sheet, a folder or a pipe chosen
// as the file (read without blocking).
TEST(WorkbookHostile, UnreadableFilesSayWhatTheyAre) {
  fixture::TempDir tmp("pd-hostile");
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the path to open
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a password-protected .xlsx",
       [&] {
         const std::string path = tmp.path("加密.xlsx");
         fixture::writeBytes(path,
                             xlsbuild::compound({{u"EncryptionInfo", std::string(248, '\4')},
                                                 {u"EncryptedPackage", std::string(8192, 'x')}}));
         return path;
       },
       "工作簿有密码保护，无法读取"},
      {"a chart before the list, .xlsx",
       [&] {
         fixture::ZipParts parts = fixture::readZipParts(hostileFile("list_sound.xlsx"));
         for (auto& [name, data] : parts) {
           if (name == "xl/workbook.xml") {
             const std::string sheet = "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>";
             data.replace(data.find(sheet), sheet.size(),
                          "<sheet name=\"图表\" sheetId=\"2\" r:id=\"rId9\"/>" + sheet);
           }
           if (name == "xl/_rels/workbook.xml.rels")
             data.insert(data.find("</Relationships>"),
                         "<Relationship Id=\"rId9\" Type=\"" + rel +
                             "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>");
         }
         parts.emplace_back("xl/chartsheets/sheet1.xml", "<chartsheet/>");
         const std::string path = tmp.path("图表.xlsx");
         EXPECT_TRUE(fixture::writeZipParts(path, parts));
         return path;
       },
       "工作簿的第 1 个工作表是图表，没有单元格数据"},
      {"a chart before the list, .xls",
       [&] {
         xlsbuild::Book b = xlsbuild::participantList(3);
         b.sheets.insert(b.sheets.begin(), std::string());
         std::string stream = b.stream();
         // The first sheet's kind (byte 5 of its BOUNDSHEET record): a chart.
         const size_t at = stream.find(std::string("\x85\x00", 2));
         stream[at + 4 + 5] = 2;
         stream.resize(std::max<size_t>(stream.size(), 4096), '\0');
         const std::string path = tmp.path("图表.xls");
         fixture::writeBytes(path, xlsbuild::compound({{u"Workbook", stream}}));
         return path;
       },
       "工作簿的第 1 个工作表是图表，没有单元格数据"},
      {"a folder",
       [&] {
         fs::create_directory(tmp.path("名单.xlsx"));
         return tmp.path("名单.xlsx");
       },
       "所选的是文件夹，不是文件"},
      {"a pipe",
       [&] {
         const std::string path = tmp.path("管道.xls");
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       "所选的不是普通文件"},
      {"nothing", [&] { return tmp.path("没有.xlsx"); }, "文件不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.make();
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.open(path);
    std::string why = app.error().toUtf8();
    if (book) {
      EXPECT_FALSE(book->selectSheet(1));
      why = book->error().toUtf8();
    }
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
  }
}

// An .xls list whose rows go on below a blank row: the rows below are
// counted, not read.
TEST(WorkbookHostile, XlsRowsBelowABlankRowAreCounted) {
  using namespace xlsbuild;
  Book b;
  std::string s = label(0, 1, unicode(u"姓名"));
  for (unsigned r : {1u, 2u}) s += label(r, 1, unicode(u"前" + ascii16(std::to_string(r))));
  s += label(3, 1, unicode(u" \u3000"));  // spaces only: a blank row
  for (unsigned r = 4; r < 54; ++r) s += label(r, 1, unicode(u"后" + ascii16(std::to_string(r))));
  b.sheets = {s};
  fixture::TempDir tmp("pd-hostile");
  fixture::writeBytes(tmp.path("list.xls"), file(b));
  spreadsheet::Application app;
  spreadsheet::Workbook* book = app.open(tmp.path("list.xls"));
  ASSERT_NE(book, nullptr) << app.error().toUtf8();
  ASSERT_TRUE(book->selectSheet(1)) << book->error().toUtf8();
  EXPECT_EQ(book->cellText("b3").toUtf8(), "前2");
  EXPECT_EQ(book->cellText("b4").toUtf8(), "") << "the row of spaces is not part of the list";
  EXPECT_EQ(book->cellText("b5").toUtf8(), "");
  EXPECT_EQ(book->notes().blankRow, 4);
  EXPECT_EQ(book->notes().rowsAfterBlank, 50);
}

// 65,535 rows of six numbers under a number format of 1,024 characters:
// each text read keeps no more memory than its characters.
TEST(WorkbookHostile, XlsNumbersUnderALongFormatInBoundedMemory) {
  using namespace xlsbuild;
  Book b;
  b.formats = {{164, std::string(1024, '#')}};
  b.xfFormats.assign(16, 0);
  b.xfFormats.push_back(164);
  std::string s;
  s.reserve(65535u * 6 * 18);
  for (unsigned r = 1; r <= 65535; ++r)
    for (unsigned c = 0; c < 6; ++c) s += number(r, c, 13800000000.0 + r * 6 + c, 16);
  b.sheets = {std::move(s)};
  fixture::TempDir tmp("pd-hostile");
  fixture::writeBytes(tmp.path("numbers.xls"), file(b));
  b.sheets.clear();
  spreadsheet::Application app;
  spreadsheet::Workbook* book = app.open(tmp.path("numbers.xls"));
  ASSERT_NE(book, nullptr) << app.error().toUtf8();
  ASSERT_TRUE(book->selectSheet(1)) << book->error().toUtf8();
  EXPECT_EQ(book->cellText("a2").toUtf8(), "13800000006");
  EXPECT_EQ(book->cellText("f65536").toUtf8(), std::to_string(13800000000LL + 65535 * 6 + 5));
  if (kMeasureMemory) {
    EXPECT_LT(peakMegabytes(), 200);
  }
}

// The texts of columns A to F of rows 1..rows, "|" between cells.
std::vector<std::string> sheetRows(spreadsheet::Workbook* book, int rows) {
  std::vector<std::string> out;
  for (int r = 1; r <= rows; ++r) {
    std::string row;
    for (char c = 'a'; c <= 'f'; ++c) {
      if (c != 'a') row += '|';
      row += book->cellText(std::string(1, c) + std::to_string(r)).toUtf8();
    }
    out.push_back(row);
  }
  return out;
}

// Copies of a real workbook (LibreOffice's), each with three bits flipped
// at random or cut at a random length: every copy is refused with a message
// or reads exactly as the workbook - never with a changed or missing cell.
TEST(WorkbookHostile, RandomDamageToARealWorkbookIsRefusedOrReadsAsTheWorkbook) {
  const std::string original = fixture::readAll(fs::path(PD_SOURCE_DIR) / "tests" / "workbooks" /
                                                "libreoffice_participants.xlsx");
  ASSERT_FALSE(original.empty());
  fixture::TempDir tmp("pd-hostile");
  const std::string path = tmp.path("copy.xlsx");
  std::vector<std::string> expected;
  {
    fixture::writeBytes(path, original);
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.open(path);
    ASSERT_NE(book, nullptr);
    ASSERT_TRUE(book->selectSheet(1));
    expected = sheetRows(book, 10);
    ASSERT_EQ(expected[1].rfind("0001|张三|13800138000|", 0), 0u) << expected[1];
  }
  std::mt19937 rng(20261210);
  int read = 0, refused = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string bytes = original;
    if (rng() % 4 == 0) {
      bytes.resize(rng() % bytes.size());
    } else {
      for (int k = 0; k < 3; ++k)
        bytes[rng() % bytes.size()] ^= static_cast<char>(1 << (rng() % 8));
    }
    fixture::writeBytes(path, bytes);
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.open(path);
    std::string why;
    if (!book) {
      why = app.error().toUtf8();
    } else if (!book->selectSheet(1)) {
      why = book->error().toUtf8();
    } else {
      ++read;
      EXPECT_EQ(sheetRows(book, 10), expected) << "copy " << i;
      continue;
    }
    ++refused;
    EXPECT_FALSE(why.empty()) << "copy " << i;
  }
  std::cout << "damaged copies: " << read << " read whole, " << refused << " refused\n";
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

// A participant list of 200 rows as .xls whose workbook stream's sector
// chain goes wrong inside the sheet: it loops back, leaves the file, runs
// into the directory, ends early, or the file is cut. The rows before the
// damage are read exactly, the row it cuts is dropped, and the workbook says
// that the file is damaged and how many rows were read.
TEST(WorkbookHostile, DamagedXlsChainSaysHowManyRowsWereRead) {
  using namespace xlsbuild;
  const Book list = participantList(200);
  const std::string good = file(list);
  const std::string stream = list.stream();
  const std::uint32_t sectors = static_cast<std::uint32_t>((stream.size() + 511) / 512);
  const std::uint32_t sheetAt = static_cast<std::uint32_t>(stream.find(list.bof(0x0010)));
  ASSERT_LT(sectors + 2, 128u);
  // Sector k of the stream is sector 2 + k of the file.
  const std::uint32_t middle = (sheetAt / 512 + sectors) / 2;
  ASSERT_GT(middle, sheetAt / 512);
  auto linked = [&](std::uint32_t sector, std::uint32_t next) {
    std::string f = good;
    setLink(&f, 2 + sector, next);
    return f;
  };
  fixture::TempDir tmp("pd-hostile");
  auto open = [&](const std::string& bytes, spreadsheet::Application* app) {
    fixture::writeBytes(tmp.path("list.xls"), bytes);
    return app->open(tmp.path("list.xls"));
  };
  std::vector<std::string> expected;
  {
    spreadsheet::Application app;
    spreadsheet::Workbook* book = open(good, &app);
    ASSERT_NE(book, nullptr) << app.error().toUtf8();
    ASSERT_TRUE(book->selectSheet(1));
    EXPECT_EQ(book->warning().toUtf8(), "");
    expected = sheetRows(book, 202);
    ASSERT_EQ(expected[200], "0200|参加者0200|13800000200|110101199001010200|0200.jpg|备注0200");
  }
  const std::map<std::string, std::string> cases = {
      {"loops back to the stream's start", linked(middle, 2)},
      {"loops back to itself", linked(middle, 2 + middle)},
      {"points past the file", linked(middle, 0x7FFFFFF0)},
      {"runs into the directory", linked(middle, 1)},
      {"runs into the allocation table", linked(middle, 0)},
      {"ends early", linked(middle, 0xFFFFFFFE)},
      {"a free sector", linked(middle, 0xFFFFFFFF)},
      {"the file cut short", good.substr(0, 512 * (3 + middle) + 100)},
  };
  for (const auto& [what, bytes] : cases) {
    spreadsheet::Application app;
    spreadsheet::Workbook* book = open(bytes, &app);
    ASSERT_NE(book, nullptr) << what << ": " << app.error().toUtf8();
    ASSERT_TRUE(book->selectSheet(1)) << what << ": " << book->error().toUtf8();
    const std::vector<std::string> rows = sheetRows(book, 202);
    int dataRows = 0;
    while (dataRows + 1 < 202 && rows[static_cast<size_t>(dataRows) + 1] != "|||||") ++dataRows;
    std::cout << what << ": " << dataRows << " rows read\n";
    EXPECT_GT(dataRows, 0) << what;
    EXPECT_LT(dataRows, 200) << what;
    for (int r = 0; r <= dataRows; ++r)
      EXPECT_EQ(rows[static_cast<size_t>(r)], expected[static_cast<size_t>(r)])
          << what << " row " << r + 1;
    for (int r = dataRows + 1; r < 202; ++r)
      EXPECT_EQ(rows[static_cast<size_t>(r)], "|||||") << what << " row " << r + 1;
    EXPECT_EQ(book->warning().toUtf8().rfind(
                  "文件已损坏：工作表只读取到 " + std::to_string(dataRows) + " 行数据", 0),
              0u)
        << what << ": " << book->warning().toUtf8();
    if (kMeasureMemory) {
      EXPECT_LT(peakMegabytes(), 200);
    }
  }
  // Damage before the sheet (in the shared strings) leaves nothing to read;
  // damage after it (in a second sheet) leaves the first whole.
  {
    spreadsheet::Application app;
    spreadsheet::Workbook* book = open(linked(0, 0xFFFFFFFE), &app);
    if (book) {
      EXPECT_FALSE(book->selectSheet(1));
      EXPECT_NE(book->error().toUtf8().find("文件已损坏"), std::string::npos)
          << book->error().toUtf8();
    } else {
      EXPECT_NE(app.error().toUtf8().find("无法打开工作簿"), std::string::npos);
    }
  }
  Book two = list;
  two.sheets.push_back(list.sheets[0]);
  const std::string twoStream = two.stream();
  const std::uint32_t twoSectors = static_cast<std::uint32_t>((twoStream.size() + 511) / 512);
  std::string damagedSecond = file(two);
  setLink(&damagedSecond, 2 + twoSectors - 3, 0x7FFFFFF0);
  spreadsheet::Application app;
  spreadsheet::Workbook* book = open(damagedSecond, &app);
  ASSERT_NE(book, nullptr) << app.error().toUtf8();
  ASSERT_TRUE(book->selectSheet(1)) << book->error().toUtf8();
  EXPECT_EQ(sheetRows(book, 202), expected);
  EXPECT_EQ(book->warning().toUtf8(), "");
}

}  // namespace
