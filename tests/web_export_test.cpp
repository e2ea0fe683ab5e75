// Participant lists exported by web systems under an .xls name: web pages
// with a table, delimited text in GBK, UTF-8 or UTF-16, and Excel 2003 XML
// spreadsheets. Each is read through the import's reader as a spreadsheet
// program shows it (first table or worksheet, columns A to F down to the
// first blank row); anything else is refused with what the file is. Hostile
// files (deep nesting, huge cells, a million rows, binary junk) are refused
// with a message in bounded memory, one process per case under ctest.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "peak_memory.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "temp_files.h"

namespace {

using fixture::kMeasureMemory;
using fixture::peakMegabytes;

std::string gbk(const char* utf8) { return model::Text::fromUtf8(utf8).bytes(); }

std::string utf16le(const std::u16string& s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// Rows 1.. of the sheet read, each "A|B|C|D|E|F" without its trailing empty
// cells, one a line, down to the last row with text.
std::string dump(const spreadsheet::Workbook& book) {
  std::string out;
  int pending = 0;  // blank rows not yet written
  for (int row = 1; row <= 1000 && pending < 3; ++row) {
    std::string line;
    int last = 0;
    std::vector<std::string> cells;
    for (char c = 'a'; c <= 'f'; ++c) {
      cells.push_back(book.cellText(std::string(1, c) + std::to_string(row)).toUtf8());
      if (!cells.back().empty()) last = static_cast<int>(cells.size());
    }
    if (last == 0) {
      ++pending;
      continue;
    }
    for (; pending > 0; --pending) out += "\n";
    for (int i = 0; i < last; ++i) line += (i ? "|" : "") + cells[static_cast<size_t>(i)];
    out += line + "\n";
  }
  return out;
}

struct Read {
  std::string text;  // dump of the sheet, or "" when refused
  std::string why;   // the message when refused
};

Read readFile(const std::string& path, spreadsheet::Application* app = nullptr) {
  spreadsheet::Application own;
  if (!app) app = &own;
  spreadsheet::Workbook* book = app->open(path);
  if (!book) return {"", app->error().toUtf8()};
  if (!book->selectSheet(1)) return {"", book->error().toUtf8()};
  return {dump(*book), ""};
}

Read readBytes(const std::string& bytes) {
  fixture::TempDir dir;
  const std::string path = dir.path("名单.xls");
  fixture::writeBytes(path, bytes);
  return readFile(path);
}

struct Case {
  const char* name;
  std::string bytes;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WebExport : public testing::TestWithParam<Case> {};

TEST_P(WebExport, ReadsAsASpreadsheetShowsIt) {
  const Read r = readBytes(GetParam().bytes);
  EXPECT_EQ(r.why, "");
  EXPECT_EQ(r.text, GetParam().expected);
}

const char* kHtmlTable = R"(<table border=1>
<thead><tr><th>编号</th><th>姓名</th><th colspan="2">联系</th><th>备注</th></tr></thead>
<tbody>
<tr><td rowspan="2">1</td><td>张&nbsp;三</td><td>013800138000</td><td>a&amp;b &lt;c&gt;</td><td>第一行<br>第二行</td></tr>
<tr><td>
   李四</td><td colspan=2>  多   个
 空格 </td><td>z</td><td>f</td><td>G 列不读</td></tr>
<tr><td>3</td><td><p>王五</p><p>(经理)</p></td><td>&#x4E00;&#20108;</td></tr>
<tr><td><br></td><td> &nbsp; </td></tr>
<tr><td>空行之后不读</td></tr>
</tbody></table>
<table><tr><td>第二个表格不读</td></tr></table>)";

const char* kHtmlExpected =
    "编号|姓名|联系||备注\n"
    "1|张 三|013800138000|a&b <c>|第一行\n第二行\n"
    "|李四|多 个 空格||z|f\n"
    "3|王五\n(经理)|一二\n";

std::string html(const char* charsetMeta, const std::string& body) {
  return std::string("<html><head>") + charsetMeta + "<title>名单</title></head><body>" + body +
         "</body></html>";
}

const char* kXml = R"(<?xml version="1.0"?>
<?mso-application progid="Excel.Sheet"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">
 <Styles>
  <Style ss:ID="Default" ss:Name="Normal"><Alignment ss:Vertical="Bottom"/></Style>
  <Style ss:ID="d"><NumberFormat ss:Format="yyyy-mm-dd"/></Style>
  <Style ss:ID="d2" ss:Parent="d"><Font ss:Bold="1"/></Style>
  <Style ss:ID="f"><NumberFormat ss:Format="Fixed"/></Style>
  <Style ss:ID="t"><NumberFormat ss:Format="@"/></Style>
 </Styles>
 <Worksheet ss:Name="名单">
  <Table ss:ExpandedColumnCount="8">
   <Row><Cell><Data ss:Type="String">编号</Data></Cell><Cell ss:MergeAcross="1"><Data ss:Type="String">姓名</Data></Cell><Cell><Data ss:Type="String">日期</Data></Cell></Row>
   <Row><Cell><Data ss:Type="Number">1</Data></Cell><Cell ss:Index="3"><Data ss:Type="String">张三&#10;经理</Data></Cell><Cell ss:StyleID="d2"><Data ss:Type="DateTime">2024-01-15T00:00:00.000</Data></Cell><Cell ss:StyleID="f"><Data ss:Type="Number">2.5</Data></Cell><Cell><Data ss:Type="Boolean">1</Data></Cell><Cell><Data ss:Type="String">G 列不读</Data></Cell></Row>
   <Row><Cell ss:MergeDown="1"><Data ss:Type="Number">110101199001011234</Data></Cell><Cell><ss:Data ss:Type="String" xmlns="http://www.w3.org/TR/REC-html40"><B>李</B><Font>四</Font></ss:Data><Comment><ss:Data>批注不读</ss:Data></Comment></Cell><Cell><Data ss:Type="Number">0.1</Data></Cell><Cell><Data ss:Type="Error">#N/A</Data></Cell><Cell ss:StyleID="t"><Data ss:Type="String">007</Data></Cell></Row>
   <Row><Cell><Data ss:Type="String">王五</Data></Cell><Cell ss:Index="4"><Data ss:Type="Boolean">0</Data></Cell></Row>
   <Row ss:Index="6"><Cell><Data ss:Type="String">空行之后不读</Data></Cell></Row>
  </Table>
 </Worksheet>
 <Worksheet ss:Name="其他"><Table><Row><Cell><Data ss:Type="String">第二个工作表不读</Data></Cell></Row></Table></Worksheet>
</Workbook>
)";

const char* kXmlExpected =
    "编号|姓名||日期\n"
    "1||张三\n经理|2024-01-15|2.50|TRUE\n"
    "110101199001011000|李四|0.1|#N/A|007\n"
    "|王五||FALSE\n";

INSTANTIATE_TEST_SUITE_P(
    Formats, WebExport,
    testing::Values(
        // Web pages: the charset of <meta> (either form), or the bytes'
        // own when the page names none.
        Case{"html_gbk_meta",
             gbk(html(R"(<meta http-equiv="Content-Type" content="text/html; charset=gb2312">)",
                      kHtmlTable)
                     .c_str()),
             kHtmlExpected},
        Case{"html_utf8_meta", html(R"(<meta charset="utf-8">)", kHtmlTable), kHtmlExpected},
        Case{"html_gbk_undeclared", gbk(html("", kHtmlTable).c_str()), kHtmlExpected},
        Case{"html_utf8_undeclared_bom", "\xEF\xBB\xBF" + html("", kHtmlTable), kHtmlExpected},
        // A bare table, cells without rows, a table inside a cell.
        Case{"html_fragment",
             "<TABLE><TD>1<TD>甲<TR><TD>2<TD><table><tr><td>乙</td></tr><tr><td>丙</td></tr>"
             "</table></TD></TABLE>",
             "1|甲\n2|乙\n丙\n"},
        Case{"html_after_a_line_of_text",
             "导出时间：2024-01-15\n<table><tr><td>编号<td>姓名</table>", "编号|姓名\n"},
        // Delimited text: quotes around separators, doubled quotes, line
        // breaks; the separator the first line uses; a last line without
        // a line break; an empty line ends the list.
        Case{"csv_utf8_bom",
             "\xEF\xBB\xBF编号,姓名,备注\r\n1,\"张,三\",\"说\"\"好\"\"的\"\r\n2,李四,"
             "\"两\r\n行\"\r\n"
             "3,王五,x,,,,G 列\r\n\r\n4,空行之后不读\r\n",
             "编号|姓名|备注\n1|张,三|说\"好\"的\n2|李四|两\n行\n3|王五|x\n"},
        Case{"csv_gbk", gbk("编号,姓名\n1,张三\n2,\"李四\"\n3,王\"五\"\n4,赵六"),
             "编号|姓名\n1|张三\n2|李四\n3|王\"五\"\n4|赵六\n"},
        Case{"csv_semicolon_utf8", "编号;姓名;电话\n1;张三;013800138000\n\n",
             "编号|姓名|电话\n1|张三|013800138000\n"},
        Case{"tsv_utf16_bom", utf16le(u"编号\t姓名\t备注\r\n1\t张三\t\"a,b\"\r\n2\t😀\t\r\n"),
             "编号|姓名|备注\n1|张三|a,b\n2|😀\n"},
        // Excel 2003 XML: the first worksheet; ss:Index gaps, merges,
        // every data type under its style's number format.
        Case{"spreadsheetml", kXml, kXmlExpected},
        Case{"spreadsheetml_gb2312",
             gbk(std::string(kXml)
                     .replace(0, 21, R"(<?xml version="1.0" encoding="gb2312"?>)")
                     .c_str()),
             kXmlExpected}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A workbook saved as a web page by LibreOffice (tests/data/web): its first
// sheet's table, as the page shows it; empty cells are written as <br>, and
// the blank row ends the list before the rows below it and the second sheet.
TEST(WebExport, LibreOfficeWebPageReadsAsThePageShowsIt) {
  const Read r =
      readFile(std::string(PD_SOURCE_DIR) + "/tests/data/web/libreoffice_participants_html.xls");
  EXPECT_EQ(r.why, "");
  EXPECT_EQ(r.text,
            "编号|姓名|电话号码|身份证号码|图片文件|备注\n"
            "0001|张三|13800138000|110101199001011234|zhang.jpg|张三的备注\n"
            "0002|李四|1.50|13%|¥1,234.50|12元\n"
            "2024-01-15|2024/1/15 18:30|18:00:05|2024年1月15日|Jan 15, 2024|36:30\n"
            "0.333333333333333|1|#DIV/0!|1.5|22.2222|72\n"
            "合并单元格||(1234.50)|零|1,234,567|1.23E-04\n"
            "0|12.35%|Monday, January 15, 2024|1.10101199001011E+017|正|带空格\n");
}

// Files that are none of the formats read, or hold no list: the message says
// what the file is and what to do.
// Rows below the first blank row are not read, but counted for the preview,
// as in the other readers.
TEST(WebExport, RowsBelowTheBlankRowAreCounted) {
  const std::string csv = "编号,姓名\n1,甲\n\n3,丙\n4,丁\n";
  const std::string page =
      "<table><tr><td>编号</td><td>姓名</td></tr><tr><td>1</td><td>甲</td></tr>"
      "<tr><td></td><td></td></tr><tr><td>3</td><td>丙</td></tr>"
      "<tr><td>4</td><td>丁</td></tr></table>";
  const std::string xml =
      R"(<?xml version="1.0"?><Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet")"
      R"( xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet ss:Name="a"><Table>)"
      R"(<Row><Cell><Data ss:Type="String">编号</Data></Cell></Row>)"
      R"(<Row><Cell><Data ss:Type="Number">1</Data></Cell></Row>)"
      R"(<Row ss:Index="4"><Cell><Data ss:Type="Number">3</Data></Cell></Row>)"
      R"(<Row><Cell><Data ss:Type="Number">4</Data></Cell></Row>)"
      R"(</Table></Worksheet></Workbook>)";
  for (const std::string* bytes : {&csv, &page, &xml}) {
    fixture::TempDir dir;
    const std::string path = dir.path("名单.xls");
    fixture::writeBytes(path, *bytes);
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.open(path);
    ASSERT_NE(book, nullptr) << *bytes;
    ASSERT_TRUE(book->selectSheet(1)) << *bytes;
    EXPECT_EQ(book->cellText("A2").toUtf8(), "1");
    EXPECT_EQ(book->cellText("A4").toUtf8(), "");
    EXPECT_EQ(book->notes().blankRow, 3) << *bytes;
    EXPECT_EQ(book->notes().rowsAfterBlank, 2) << *bytes;
  }
}

TEST(WebExport, UnreadableFilesSayWhatTheyAreAndWhatToDo) {
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {html("", "<p>没有表格</p>"),
       "这是一个网页文件，其中没有表格。请在电子表格程序中打开它，另存为 .xlsx 后再导入。"},
      {"<?xml version=\"1.0\"?><rss><channel/></rss>",
       "这是一个 XML 文件，但不是 Excel 2003 XML 表格"},
      {"<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">"
       "<Styles/></Workbook>",
       "这是一个 XML 表格文件，其中没有工作表"},
      {"MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=x\r\n",
       "单个文件网页（.mht）"},
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", "这是一个 PDF 文件"},
      {std::string("\x00\x01\x02\x03junk\xFF\x00", 10), "文件内容无法识别"},
      // An XML spreadsheet cut short, and one whose rows go back.
      {std::string(kXml).substr(0, 900), "不是有效的 XML"},
      {R"(<?xml version="1.0"?><Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet><Table>
<Row ss:Index="2"><Cell><Data ss:Type="String">a</Data></Cell></Row><Row ss:Index="1"/></Table></Worksheet></Workbook>)",
       "行号无效"},
  };
  for (const auto& c : cases) {
    const Read r = readBytes(c.bytes);
    EXPECT_NE(r.why.find(c.message), std::string::npos) << c.message << "\n" << r.why;
    EXPECT_EQ(r.text, "");
  }
}

// The reading counts its rows for the preview and stops when cancelled.
TEST(WebExport, ReportsProgressAndStopsWhenCancelled) {
  fixture::TempDir dir;
  const std::string path = dir.path("list.xls");
  std::string csv = "编号,姓名\n";
  for (int i = 1; i <= 3000; ++i) csv += std::to_string(i) + ",name" + std::to_string(i) + "\n";
  fixture::writeBytes(path, csv);
  for (const bool cancel : {false, true}) {
    spreadsheet::Application app;
    std::atomic<int> nudges{0};
    app.onProgress([&] {
      if (++nudges == 2 && cancel) app.cancel();
    });
    spreadsheet::Workbook* book = app.open(path);
    ASSERT_NE(book, nullptr);
    const bool read = book->selectSheet(1);
    EXPECT_GE(nudges, 2);
    EXPECT_EQ(read, !cancel) << book->error().toUtf8();
    if (cancel) {
      EXPECT_EQ(book->error().toUtf8(), "读取已取消");
      EXPECT_LT(app.rowsRead(), 3000);
    } else {
      EXPECT_EQ(book->cellText("b3001").toUtf8(), "name3000");
      EXPECT_EQ(app.rowsRead(), 3001);
    }
  }
}

// --- Hostile files ---------------------------------------------------------------------

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Hostile {
  const char* name;
  std::string (*make)();
  const char* message;  // "" : read, its list starting 编号, 姓名 and 1
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileWebExport : public testing::TestWithParam<Hostile> {};

TEST_P(HostileWebExport, RefusedWithAMessageInBoundedMemory) {
  const Hostile& h = GetParam();
  fixture::TempDir dir;
  const std::string path = dir.path("hostile.xls");
  fixture::writeBytes(path, h.make());
  const Read r = readFile(path);
  if (*h.message) {
    EXPECT_NE(r.why.find(h.message), std::string::npos) << r.why;
  } else {
    EXPECT_EQ(r.why, "");
    EXPECT_EQ(r.text.rfind("编号|姓名\n1", 0), 0u) << r.text.substr(0, 200);
  }
  if (kMeasureMemory) {
    EXPECT_LT(peakMegabytes(), 200);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileWebExport,
    testing::Values(
        Hostile{"html_deep_nesting",
                [] { return "<table><tr><td>" + repeat("<div>", 1000000) + "</table>"; },
                "网页的元素嵌套超过 256 层的上限"},
        Hostile{"html_huge_cell",
                [] {
                  return "<table><tr><td>编号<td>姓名<tr><td>1<td>" + repeat("长名字 ", 30000) +
                         "</table>";
                },
                "第 2 行有一个单元格的文字超过 32767 个字符的上限"},
        // Text without markup is held by the parser until its end: past 4 MB
        // it is refused before the cell ends.
        Hostile{"html_huge_text",
                [] {
                  return "<table><tr><td>编号<td>姓名<tr><td>1<td>" + repeat("长名字 ", 700000) +
                         "</table>";
                },
                "第 2 行附近有一段文字或一个标记超过 4 MB 的上限"},
        Hostile{"html_token_without_end",
                [] { return "<table><tr><td>1</td></tr><!--" + repeat("x", 30 << 20); },
                "超过 4 MB 的上限"},
        // A style sheet of a few hundred kilobytes, as exported pages carry.
        Hostile{"html_large_style_sheet",
                [] {
                  return "<html><head><style>" + repeat(".x{mso-number-format:\"\\@\";}\n", 30000) +
                         "</style></head><body><table><tr><td>编号<td>姓名<tr><td>1<td>张三"
                         "</table></body></html>";
                },
                ""},
        Hostile{"html_many_attributes",
                [] { return "<table><tr><td " + repeat("a=1 ", 200000) + ">1</td></tr></table>"; },
                "属性超过 1024 个的上限"},
        Hostile{"html_million_rows",
                [] { return "<table>" + repeat("<tr><td>1<td>甲", 1000000) + "</table>"; },
                "超过 200000 行数据的上限"},
        Hostile{"html_spans_past_every_limit",
                [] {
                  return "<table><tr><td>编号<td>姓名<tr><td colspan=99999999999>1<td "
                         "rowspan=-5>x<td colspan=0>y</table>" +
                         repeat("<tr><td rowspan=65534>1</td></tr>", 10);
                },
                ""},
        Hostile{"csv_million_rows", [] { return "编号,姓名\n" + repeat("1,张三\n", 1000000); },
                "超过 200000 行数据的上限"},
        Hostile{"csv_huge_cell", [] { return "编号,姓名\n1,\"" + repeat("长", 200000) + "\"\n"; },
                "第 2 行有一个单元格的文字超过 32767 个字符的上限"},
        // 40 MB of separators in one line, and a quote never closed: read
        // past without being kept.
        Hostile{"csv_endless_line",
                [] { return "编号,姓名\n1,张三" + repeat(",", 40 << 20) + "\n"; }, ""},
        Hostile{"csv_binary_after_header",
                [] {
                  // Not UTF-8: read as GBK, as its first lines are.
                  std::string junk = gbk("编号,姓名\n1,张三\n");
                  unsigned x = 12345;
                  for (int i = 0; i < (8 << 20); ++i) {
                    x = x * 1103515245 + 12345;
                    const char c = static_cast<char>(x >> 24);
                    junk.push_back(c == 0 ? ' ' : c);
                  }
                  return junk;
                },
                ""},
        Hostile{
            "xml_deep_nesting",
            [] {
              return R"(<?xml version="1.0"?><Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet><Table><Row><Cell><Data ss:Type="String">)" +
                     repeat("<B>", 1000000);
            },
            "元素嵌套超过 64 层的上限"},
        Hostile{
            "xml_million_rows",
            [] {
              return R"(<?xml version="1.0"?><Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet><Table>)" +
                     repeat(R"(<Row><Cell><Data ss:Type="Number">1</Data></Cell></Row>)", 1000000) +
                     "</Table></Worksheet></Workbook>";
            },
            "超过 200000 行数据的上限"},
        Hostile{
            "xml_entity_expansion",
            [] {
              return std::string(
                  R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet><Table><Row><Cell><Data ss:Type="String">&b;</Data></Cell></Row></Table></Worksheet></Workbook>)");
            },
            "文档类型声明"},
        Hostile{
            "xml_huge_cell",
            [] {
              return R"(<?xml version="1.0"?><Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet><Table><Row><Cell><Data ss:Type="String">编号</Data></Cell></Row><Row><Cell><Data ss:Type="String">)" +
                     repeat("长", 100000) + "</Data></Cell></Row></Table></Worksheet></Workbook>";
            },
            "第 2 行有一个单元格的文字超过 32767 个字符的上限"},
        Hostile{"binary_junk",
                [] {
                  std::string junk;
                  unsigned x = 99;
                  for (int i = 0; i < (4 << 20); ++i) {
                    x = x * 1103515245 + 12345;
                    junk.push_back(static_cast<char>(x >> 24));
                  }
                  junk[0] = '\x01';
                  junk[1] = '\0';
                  return junk;
                },
                "文件内容无法识别"}),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace
