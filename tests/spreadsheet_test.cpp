// Workbooks: addresses, writing and reading back .xlsx, reading workbooks
// made by other programs (shared strings, rich text, numbers, inline strings,
// relationships, prefixed XML), and clear failures on bad files.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "number_workbook.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "temp_files.h"

using model::operator""_t;
using model::Text;
namespace fs = std::filesystem;

using fixture::readAll;
using fixture::writeBytes;

namespace {

// Scratch folders of this file.
struct TempDir : fixture::TempDir {
  TempDir() : fixture::TempDir("pd-sheet") {}
};

// A zip archive of the given parts, made with libzip as another program would.
void makeZip(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& parts) {
  // Each ASSERT here returns only from this helper, so a failed step ends makeZip early and the
  // calling test goes on with a missing or partial archive.
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : parts) {
    // The buffer is not handed to libzip (freep 0) and is read only when zip_close runs, so every
    // string in parts must stay alive until then; the const reference keeps them alive for the
    // whole call.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    // ZIP_FL_OVERWRITE lets a later part with the same name replace an earlier one instead of
    // making zip_file_add fail.
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  // Nothing reaches the disk before zip_close; it writes the whole archive and frees the sources.
  ASSERT_EQ(zip_close(z), 0);
}

// One part of an archive, or "" when it is missing.
std::string zipPart(const std::string& path, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  // An archive that cannot be opened gives the same empty result as a missing part, so callers
  // cannot tell the two apart.
  if (!z) return std::string();
  zip_stat_t st;
  std::string data;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    // The buffer is sized to the part's uncompressed size from zip_stat before it is read into.
    data.resize(st.size);
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    zip_fread(f, data.data(), data.size());
    zip_fclose(f);
  }
  // zip_discard closes the read-only archive without writing anything back.
  zip_discard(z);
  return data;
}

// An empty Types element: the reader is expected to work without any declared content types.
const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";
// Package relationships that point the reader at xl/workbook.xml.
const char* kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";

// A workbook as a spreadsheet program writes one: the first sheet in tab
// order is stored under a name that only the relationships give, its strings
// are shared (one of them rich text with a phonetic hint), numbers are
// stored as numbers, one row gives no references.
std::vector<std::pair<std::string, std::string>> handMadeWorkbook() {
  // Shared-string indexes used by the sheet: 0 is 编号, 1 has surrounding spaces, 2 is rich text 李+四
  // with the phonetic run li, 3 holds an escaped underscore, 4 is 0001. The first sheet is found
  // through rId9, whose target is absolute (/xl/...), while rId1 is relative to xl/. In the third
  // row, cells without r fall to A3 and B3, and the cell after E3 falls to F3.
  return {
      {"[Content_Types].xml", kContentTypes},
      {"_rels/.rels", kPackageRels},
      {"xl/workbook.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="名单" sheetId="7" r:id="rId9"/><sheet name="其他" sheetId="1" r:id="rId1"/></sheets>
</workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/people.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
</Relationships>)"},
      {"xl/strings.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" uniqueCount="5">
<si><t>编号</t></si>
<si><t xml:space="preserve">  张三 </t></si>
<si><r><rPr><b/></rPr><t>李</t></r><r><t>四</t></r><rPh sb="0" eb="1"><t>li</t></rPh></si>
<si><t>A_x005F_x0001_B</t></si>
<si><t>0001</t></si>
</sst>)"},
      {"xl/worksheets/people.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c></row>
<row r="2"><c r="A2" t="s"><v>4</v></c><c r="B2" t="s"><v>1</v></c><c r="C2"><v>13800138000</v></c><c r="D2"><v>1.5</v></c><c r="E2" t="inlineStr"><is><t>行内</t></is></c><c r="F2" t="b"><v>1</v></c></row>
<row><c t="s"><v>2</v></c><c><v>-7</v></c><c r="E3" t="s"><v>3</v></c><c t="str"><f>E3</f><v>式</v></c></row>
<row r="4"><c r="B4" t="e"><v>#N/A</v></c></row>
<row r="6"><c r="A6" t="inlineStr"><is><t>空行之后</t></is></c></row>
</sheetData></worksheet>)"},
      {"xl/worksheets/sheet1.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>第二页</t></is></c></row>
</sheetData></worksheet>)"},
  };
}

// --- A BIFF8 workbook in an OLE compound file, as older spreadsheet programs
// save .xls: one sheet, shared strings, a number and two compressed (RK) numbers.
void put16(std::string* s, unsigned v) {
  // Little-endian: the low byte goes first, so 0x0600 is written as 00 06.
  s->push_back(static_cast<char>(v & 0xff));
  s->push_back(static_cast<char>((v >> 8) & 0xff));
}
// The low 16 bits go first, so the whole value is little-endian.
void put32(std::string* s, unsigned v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}
// Every record is a 16-bit type, a 16-bit data length and then the data, so data must stay under
// 65536 bytes.
void record(std::string* s, unsigned type, const std::string& data) {
  put16(s, type);
  put16(s, static_cast<unsigned>(data.size()));
  *s += data;
}
// A BIFF8 unicode string: 16-bit count, flags 1 (UTF-16LE), the characters.
std::string biffString(const std::u16string& text, bool shortCount = false) {
  // The count is in characters, not bytes: u"名单" gives count 2, the flag byte, and four bytes of
  // characters.
  std::string s;
  // The short form puts the count in a single byte, so the text must stay under 256 characters.
  if (shortCount)
    s.push_back(static_cast<char>(text.size()));
  else
    put16(&s, static_cast<unsigned>(text.size()));
  s.push_back(1);
  for (char16_t c : text) put16(&s, c);
  return s;
}
// Sixteen bytes of data: four 16-bit fields and two 32-bit ones; only the second field varies,
// with 0x0005 before the globals and 0x0010 before the sheet.
std::string bof(unsigned kind) {
  std::string d;
  put16(&d, 0x0600), put16(&d, kind), put16(&d, 0x0DBB), put16(&d, 0x07CC);
  put32(&d, 0), put32(&d, 6);
  return d;
}
// Row and column are zero-based (0, 0 is a1); the 15 points at the last of the sixteen style
// records written below.
std::string cellHead(unsigned row, unsigned col) {
  std::string d;
  put16(&d, row), put16(&d, col), put16(&d, 15);
  return d;
}

std::string makeXlsBytes() {
  // Shared-string order matters: the labelSst calls below refer to these by index, so a1 is 编号, a2
  // is 0001 and b2 is the spaced name.
  const std::vector<std::u16string> strings = {u"编号", u"0001", u"  张三 "};
  std::string globals;
  record(&globals, 0x0809, bof(0x0005));
  {
    std::string d;
    put16(&d, 1200);  // UTF-16
    record(&globals, 0x0042, d);
  }
  // Records 0 to 14 share one third field, and record 15, the one every cell uses, gets another.
  for (int i = 0; i < 16; ++i) {  // the default cell styles
    std::string xf;
    put16(&xf, 0), put16(&xf, 0), put16(&xf, i < 15 ? 0xFFF5 : 0x0001);
    xf.append(14, '\0');
    record(&globals, 0x00E0, xf);
  }
  // The record's 4-byte header comes first, so this is the offset of the first four data bytes,
  // the zero placeholder written next; here that is 410 + 4 = 414.
  const size_t boundsheetAt = globals.size() + 4;  // where lbPlyPos goes
  {
    std::string d;
    // The placeholder for the sheet's stream offset is filled in once the globals are complete.
    put32(&d, 0), put16(&d, 0);
    d += biffString(u"名单", true);
    record(&globals, 0x0085, d);
  }
  {
    std::string d;
    // The same string count is written twice, then each string in full form.
    put32(&d, static_cast<unsigned>(strings.size())),
        put32(&d, static_cast<unsigned>(strings.size()));
    for (const auto& t : strings) d += biffString(t);
    record(&globals, 0x00FC, d);
  }
  record(&globals, 0x000A, "");
  std::string sheet;
  // The sheet's records start right after the globals in the same stream, at the offset patched in
  // below.
  record(&sheet, 0x0809, bof(0x0010));
  {
    std::string d;
    put32(&d, 0), put32(&d, 3), put16(&d, 0), put16(&d, 4), put16(&d, 0);
    record(&sheet, 0x0200, d);
  }
  // A cell holding a shared-string index; 0, 0, 0 makes a1 show strings[0].
  auto labelSst = [&](unsigned row, unsigned col, unsigned index) {
    std::string d = cellHead(row, col);
    put32(&d, index);
    record(&sheet, 0x00FD, d);
  };
  labelSst(0, 0, 0);
  labelSst(1, 0, 1);
  labelSst(1, 1, 2);
  {
    std::string d = cellHead(1, 2);
    const double v = 13800138000.0;
    // These are the double's bytes as the host stores them, which match the file's little-endian
    // layout only on a little-endian host.
    d.append(reinterpret_cast<const char*>(&v), 8);
    record(&sheet, 0x0203, d);  // NUMBER
  }
  {
    std::string d = cellHead(1, 3);
    // The value sits above the two low flag bits: 42 << 2 is 168, and with 2 added that gives 170;
    // the reader must show d2 as 42.
    put32(&d, (42u << 2) | 2u);  // RK: the integer 42
    record(&sheet, 0x027E, d);
  }
  {
    std::string d = cellHead(2, 1);
    // 1234 << 2 is 4936, and with 3 added that gives 4939; the extra low bit asks for the division
    // by 100, so b3 reads 12.34.
    put32(&d, (1234u << 2) | 3u);  // RK: 12.34 as the integer 1234 / 100
    record(&sheet, 0x027E, d);
  }
  record(&sheet, 0x000A, "");
  std::string stream = globals;
  // The globals come to 473 bytes (20 + 6 + 384 + 16 + 43 + 4), so the sheet starts at stream
  // offset 473.
  const unsigned sheetOffset = static_cast<unsigned>(globals.size());
  // The offset is patched only after the globals are finished; any record added to the globals
  // later would move the sheet without updating these four bytes.
  for (int i = 0; i < 4; ++i)
    stream[boundsheetAt + i] = static_cast<char>((sheetOffset >> (8 * i)) & 0xff);
  stream += sheet;
  // The stream here is 603 bytes; padding it to the 4096-byte cutoff written in the header keeps
  // it in regular sectors.
  if (stream.size() < 4096) stream.resize(4096, '\0');  // no mini stream needed
  // Rounds up to whole 512-byte sectors: 4096 stays 4096 (8 sectors), and 4100 would become 4608
  // (9).
  stream.resize((stream.size() + 511) / 512 * 512, '\0');
  const unsigned streamSectors = static_cast<unsigned>(stream.size() / 512);
  // The size written to the directory includes the zero padding after the last record.
  const unsigned streamSize = static_cast<unsigned>(stream.size());

  // The compound file: header, FAT in sector 0, directory in sector 1,
  // the workbook stream from sector 2.
  std::string header;
  header += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header.append(16, '\0');
  // These four 16-bit fields, the 6 and the six zero bytes complete the header's fixed fields
  // before the 32-bit ones.
  put16(&header, 0x003E), put16(&header, 3), put16(&header, 0xFFFE), put16(&header, 9);
  put16(&header, 6);
  header.append(6, '\0');
  put32(&header, 0);           // directory sectors (v3: 0)
  put32(&header, 1);           // FAT sectors
  put32(&header, 1);           // first directory sector
  put32(&header, 0);           // transaction
  put32(&header, 4096);        // mini stream cutoff
  put32(&header, 0xFFFFFFFE);  // no mini FAT
  put32(&header, 0);
  put32(&header, 0xFFFFFFFE);  // no DIFAT sectors
  put32(&header, 0);
  // The fixed fields take 76 bytes and the 109 four-byte DIFAT slots take 436, so the header fills
  // exactly 512 bytes and sector n starts at byte 512 × (n + 1).
  put32(&header, 0);  // DIFAT[0]: the FAT is sector 0
  // The other 108 slots get the same all-ones value that pads the FAT below.
  for (int i = 1; i < 109; ++i) put32(&header, 0xFFFFFFFF);
  std::string fat;
  put32(&fat, 0xFFFFFFFD);  // the FAT itself
  put32(&fat, 0xFFFFFFFE);  // the directory
  // Stream sector i sits in file sector 2 + i, so its FAT entry points at 3 + i; with 8 sectors,
  // entries 2 to 9 hold 3 to 9 and then the chain's end.
  for (unsigned i = 0; i < streamSectors; ++i)
    put32(&fat, i + 1 < streamSectors ? 3 + i : 0xFFFFFFFE);
  while (fat.size() < 512) put32(&fat, 0xFFFFFFFF);
  // Each entry comes to 128 bytes: a 64-byte name, a 2-byte length, type, colour, three links, 36
  // zero bytes, the start sector and a 64-bit size, so four entries fill one sector.
  auto entry = [](const std::u16string& name, int type, unsigned child, unsigned start,
                  unsigned size) {
    std::string e;
    for (char16_t c : name) put16(&e, c);
    put16(&e, 0);
    e.resize(64, '\0');
    // Byte length including the terminator: "Root Entry" gives 22 and "Workbook" gives 18; unnamed
    // entries give 0.
    put16(&e, name.empty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
    e.push_back(static_cast<char>(type));
    e.push_back(1);  // black
    // The two sibling links are all ones, and the third link is the child.
    put32(&e, 0xFFFFFFFF), put32(&e, 0xFFFFFFFF), put32(&e, child);
    e.append(16 + 4 + 16, '\0');  // class id, state bits, times
    put32(&e, start);
    put32(&e, size), put32(&e, 0);
    return e;
  };
  // The root's child index 1 is the Workbook entry; the two empty entries only fill the directory
  // sector.
  std::string dir = entry(u"Root Entry", 5, 1, 0xFFFFFFFE, 0) +
                    entry(u"Workbook", 2, 0xFFFFFFFF, 2, streamSize) +
                    entry(u"", 0, 0xFFFFFFFF, 0, 0) + entry(u"", 0, 0xFFFFFFFF, 0, 0);
  // The parts are laid out in sector order: header, sector 0 (FAT), sector 1 (directory), then the
  // stream from sector 2; that is 5632 bytes here.
  return header + fat + dir + stream;
}

// Columns count in base 26 with no zero digit: aa is 26 + 1 = 27, and xfd is 24·676 + 6·26 + 4 =
// 16384, the largest accepted; xfe (16385) and row 1048577 fail, and so do row 0, digits before
// letters, trailing text, signs and spaces.
TEST(SpreadsheetAddress, ParsesCellsAndRefusesTheRest) {
  struct Case {
    const char* address;
    bool ok;
    int row, column;
  };
  const Case cases[] = {
      {"b2", true, 2, 2},
      {"B2", true, 2, 2},
      {"a1", true, 1, 1},
      {"aa10", true, 10, 27},
      {"xfd1048576", true, 1048576, 16384},
      {"xfe1", false, 0, 0},
      {"a1048577", false, 0, 0},
      {"a0", false, 0, 0},
      {"2b", false, 0, 0},
      {"", false, 0, 0},
      {"a", false, 0, 0},
      {"a1b", false, 0, 0},
      {"a-1", false, 0, 0},
      {"a 1", false, 0, 0},
  };
  for (const auto& c : cases) {
    // Row and column are compared only when the address is accepted, so whatever a refused address
    // leaves in them is not checked.
    int row = 0, column = 0;
    EXPECT_EQ(spreadsheet::parseAddress(c.address, &row, &column), c.ok) << c.address;
    if (c.ok) {
      EXPECT_EQ(row, c.row) << c.address;
      EXPECT_EQ(column, c.column) << c.address;
    }
  }
}

TEST(SpreadsheetWrite, TextCellsReadBackUnchanged) {
  TempDir tmp;
  const std::string file = tmp.path("名单.xlsx");
  // Texts that a number format would change, spaces, GBK and a character
  // beyond GBK (four bytes in GB18030).
  const std::vector<std::pair<std::string, Text>> cells = {
      {"a1", "编号"_t},
      {"b1", "姓名"_t},
      {"a2", "0001"_t},
      {"b2", "  张三 "_t},
      {"c2", "110101199001011234"_t},
      {"d2", "1e5"_t},
      {"e2", "𠀀备注"_t},
      {"aa300", "远处"_t},
  };
  {
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.add();
    ASSERT_NE(book, nullptr);
    EXPECT_TRUE(book->writable());
    // Sheets are numbered from 1, and a new workbook can select sheet 1.
    ASSERT_TRUE(book->selectSheet(1));
    for (const auto& [address, text] : cells) {
      // Each cell gets the "@" format before its text, which the saved XML below shows as style 1.
      ASSERT_TRUE(book->setNumberFormat(address, "@"_t)) << address;
      ASSERT_TRUE(book->setCellText(address, text)) << address;
    }
    EXPECT_TRUE(book->setNumberFormat("c5", "@"_t));  // formatted, no value
    EXPECT_EQ(book->cellText("b2"), "  张三 "_t);
    EXPECT_EQ(book->numberFormat("a2"), "@"_t);
    // The error text is printed only when the save fails.
    ASSERT_TRUE(book->saveAs(file)) << book->error().toUtf8();
    app.quit();
  }
  // No temporary file is left beside it.
  int files = 0;
  // Exactly one entry must be in the folder, the saved workbook, so any temporary file used while
  // saving must be gone.
  for (const auto& e : fs::directory_iterator(tmp.dir)) (void)e, ++files;
  EXPECT_EQ(files, 1);

  // The cells are text cells carrying the text format.
  const std::string sheetXml = zipPart(file, "xl/worksheets/sheet1.xml");
  // Text cells are saved as shared strings (t="s") with style index 1, whose format in styles.xml
  // is "@".
  EXPECT_NE(sheetXml.find(R"(<c r="A2" s="1" t="s">)"), std::string::npos) << sheetXml;
  EXPECT_NE(sheetXml.find(R"(<c r="C2" s="1" t="s">)"), std::string::npos);
  EXPECT_NE(zipPart(file, "xl/styles.xml").find(R"(formatCode="@")"), std::string::npos);

  spreadsheet::Application app;
  spreadsheet::Workbook* book = app.open(file);
  ASSERT_NE(book, nullptr) << app.error().toUtf8();
  EXPECT_FALSE(book->writable());
  EXPECT_EQ(book->sheetCount(), 1);
  // Before any selectSheet, every cell reads as empty rather than failing.
  EXPECT_EQ(book->cellText("a1"), Text()) << "no sheet selected yet";
  ASSERT_TRUE(book->selectSheet(1)) << book->error().toUtf8();
  for (const auto& [address, text] : cells) {
    // Only the participant list's columns A to F are read.
    const Text shown = address == "aa300" ? Text() : text;
    EXPECT_EQ(book->cellText(address).toUtf8(), shown.toUtf8()) << address;
  }
  EXPECT_EQ(book->cellText("c5"), Text());
  EXPECT_EQ(book->cellText("f9"), Text());
  // An unparsable address reads as empty text and raises no failure.
  EXPECT_EQ(book->cellText("not a cell"), Text());
}

TEST(SpreadsheetWrite, FailedSaveKeepsTheEarlierFileAndSaysWhy) {
  TempDir tmp;
  const std::string file = tmp.path("out.xlsx");
  writeBytes(file, "earlier contents");
  spreadsheet::Application app;
  spreadsheet::Workbook* book = app.add();
  // Longer than a cell can hold: the writer refuses it while writing.
  ASSERT_TRUE(book->setCellText("a1", Text::fromGbk(std::string(40000, 'x'))));
  EXPECT_FALSE(book->saveAs(file));
  EXPECT_FALSE(book->error().empty());
  // The earlier file is unchanged, so a failed save must not touch the target before it succeeds.
  EXPECT_EQ(readAll(file), "earlier contents");
  int files = 0;
  for (const auto& e : fs::directory_iterator(tmp.dir)) (void)e, ++files;
  EXPECT_EQ(files, 1) << "the temporary file is removed";

  spreadsheet::Workbook* other = app.add();
  other->setCellText("a1", "x"_t);
  // Three targets must fail: a missing folder, an existing folder, and an empty path.
  for (const std::string& bad : {tmp.path("missing/out.xlsx"), tmp.dir, std::string()}) {
    EXPECT_FALSE(other->saveAs(bad)) << bad;
    EXPECT_FALSE(other->error().empty()) << bad;
  }
  EXPECT_FALSE(other->setCellText("1a", "x"_t));
  // A new workbook has one sheet, so sheet 2 is refused.
  EXPECT_FALSE(other->selectSheet(2));
}

TEST(SpreadsheetRead, WorkbookOfAnotherProgram) {
  TempDir tmp;
  const std::string file = tmp.path("hand.xlsx");
  makeZip(file, handMadeWorkbook());
  spreadsheet::Application app;
  spreadsheet::Workbook* book = app.open(file);
  ASSERT_NE(book, nullptr) << app.error().toUtf8();
  EXPECT_EQ(book->sheetCount(), 2);
  // Sheet 1 is the first in tab order (名单, sheetId 7), reached through rId9 to people.xml, not
  // sheet1.xml.
  ASSERT_TRUE(book->selectSheet(1)) << book->error().toUtf8();
  // The rich string joins its runs to 李四 and drops the phonetic li; _x005F_ turns into an
  // underscore and leaves _x0001_ as written; c3 is empty because the unreferenced row's second
  // cell lands in B3; a4 is empty since row 4 holds only B4; a6 is empty because reading ends at
  // the missing row 5.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a1", "编号"}, {"a2", "0001"},      {"b2", "  张三 "}, {"c2", "13800138000"},
      {"d2", "1.5"},  {"e2", "行内"},      {"f2", "TRUE"},    {"a3", "李四"},
      {"b3", "-7"},   {"e3", "A_x0001_B"}, {"f3", "式"},      {"b4", "#N/A"},
      {"c3", ""},     {"a4", ""},          {"a6", ""},
  };
  for (const auto& [address, text] : expected)
    EXPECT_EQ(book->cellText(address).toUtf8(), text) << address;
  // Numbers written by another program keep the text the file holds.
  ASSERT_TRUE(book->selectSheet(2));
  EXPECT_EQ(book->cellText("a1").toUtf8(), "第二页");
  EXPECT_EQ(book->cellText("a2"), Text());
  // A failed select both sets the error and leaves no sheet selected.
  EXPECT_FALSE(book->selectSheet(3));
  EXPECT_FALSE(book->error().empty());
  EXPECT_EQ(book->cellText("a1"), Text()) << "no current sheet after a failed select";
  // Read-only: opened workbooks are not written.
  EXPECT_FALSE(book->setCellText("a1", "x"_t));
  EXPECT_FALSE(book->saveAs(tmp.path("copy.xlsx")));
  EXPECT_FALSE(fs::exists(tmp.path("copy.xlsx")));
  // closeAll drops every workbook the application holds.
  app.closeAll();
  EXPECT_EQ(app.workbookCount(), 0);
}

TEST(SpreadsheetRead, PrefixedElementsAndNoRelationships) {
  // Some writers qualify every element and leave the workbook relationships
  // out; sheets then sit at their conventional names.
  TempDir tmp;
  // Neither _rels/.rels nor xl/_rels exists, so both workbook.xml and sharedStrings.xml must be
  // found under their fixed names.
  const std::string file = tmp.path("prefixed.xlsx");
  makeZip(
      file,
      {{"[Content_Types].xml", kContentTypes},
       {"xl/workbook.xml",
        R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheets><x:sheet name="S" sheetId="1"/></x:sheets></x:workbook>)"},
       {"xl/sharedStrings.xml",
        R"(<x:sst xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:si><x:t>王五</x:t></x:si></x:sst>)"},
       {"xl/worksheets/sheet1.xml",
        R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="2"><x:c r="B2" t="s"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>)"}});
  spreadsheet::Application app;
  spreadsheet::Workbook* book = app.open(file);
  ASSERT_NE(book, nullptr) << app.error().toUtf8();
  ASSERT_TRUE(book->selectSheet(1)) << book->error().toUtf8();
  EXPECT_EQ(book->cellText("b2").toUtf8(), "王五");
}

TEST(SpreadsheetRead, OlderXlsWorkbook) {
  TempDir tmp;
  // Named .xlsx on purpose: the contents decide how it is read.
  for (const char* name : {"old.xls", "renamed.xlsx"}) {
    // The same bytes are written under both names, each read by a fresh Application.
    writeBytes(tmp.path(name), makeXlsBytes());
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.open(tmp.path(name));
    ASSERT_NE(book, nullptr) << app.error().toUtf8();
    EXPECT_EQ(book->sheetCount(), 1);
    ASSERT_TRUE(book->selectSheet(1)) << book->error().toUtf8();
    // d2 and b3 come from the two RK values (42 and 1234 / 100), c2 from the 8-byte number shown
    // without an exponent; a3 and e2 were never written.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a1", "编号"}, {"a2", "0001"},  {"b2", "  张三 "}, {"c2", "13800138000"},
        {"d2", "42"},   {"b3", "12.34"}, {"a3", ""},        {"e2", ""},
    };
    for (const auto& [address, text] : expected)
      EXPECT_EQ(book->cellText(address).toUtf8(), text) << name << " " << address;
    EXPECT_FALSE(book->setCellText("a1", "x"_t));
  }
}

TEST(SpreadsheetRead, BadFilesFailWithAReason) {
  TempDir tmp;
  auto parts = handMadeWorkbook();
  // without and replaced each edit a copy, so parts stays whole for the later archives.
  auto without = [&](const std::string& name) {
    auto p = parts;
    std::erase_if(p, [&](const auto& e) { return e.first == name; });
    return p;
  };
  auto replaced = [&](const std::string& name, const std::string& data) {
    auto p = parts;
    for (auto& e : p)
      if (e.first == name) e.second = data;
    return p;
  };
  makeZip(tmp.path("no-workbook.xlsx"), without("xl/workbook.xml"));
  // A workbook with an empty sheet list must fail at open, not at select.
  makeZip(tmp.path("no-sheets.xlsx"),
          replaced("xl/workbook.xml", "<workbook><sheets/></workbook>"));
  // Broken shared strings already fail the open, so that part is parsed before any sheet is
  // selected.
  makeZip(tmp.path("broken-xml.xlsx"), replaced("xl/strings.xml", "<sst><si><t>unclosed"));
  makeZip(tmp.path("plain.zip"), {{"readme.txt", "hello"}});
  writeBytes(tmp.path("empty.xlsx"), "");
  writeBytes(tmp.path("binary.xls"), std::string("\x01\x00\x02\x00junk", 8));
  writeBytes(tmp.path("truncated.xlsx"), std::string("PK\x03\x04", 4) + std::string(200, 'z'));
  // The same eight leading bytes as makeXlsBytes' header, then only zeros, so no valid structure
  // follows.
  writeBytes(tmp.path("fake-ole.xls"),
             std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1000, '\0'));
  makeZip(tmp.path("full.xlsx"), parts);
  const std::string whole = readAll(tmp.path("full.xlsx"));
  // The first half of a valid archive.
  writeBytes(tmp.path("cut.xlsx"), whole.substr(0, whole.size() / 2));
  for (const char* name :
       {"missing.xlsx", "no-workbook.xlsx", "no-sheets.xlsx", "broken-xml.xlsx", "plain.zip",
        "empty.xlsx", "binary.xls", "truncated.xlsx", "fake-ole.xls", "cut.xlsx", ""}) {
    spreadsheet::Application app;
    // The empty name stands for the scratch folder itself.
    const std::string path = *name ? tmp.path(name) : tmp.dir;  // "" : a folder
    // Each bad file must give a null workbook and an error, and must leave no workbook in the
    // application.
    EXPECT_EQ(app.open(path), nullptr) << name;
    EXPECT_FALSE(app.error().empty()) << name;
    EXPECT_EQ(app.workbookCount(), 0) << name;
  }

  // A shared string the workbook lacks, and a cell reference outside the
  // sheet, are damage that refuses the sheet.
  makeZip(
      tmp.path("bad-index.xlsx"),
      replaced(
          "xl/worksheets/people.xml",
          R"(<worksheet><sheetData><row r="2"><c r="A2" t="s"><v>99</v></c></row></sheetData></worksheet>)"));
  makeZip(
      tmp.path("bad-ref.xlsx"),
      replaced(
          "xl/worksheets/people.xml",
          R"(<worksheet><sheetData><row r="2"><c r="A0"><v>1</v></c></row></sheetData></worksheet>)"));
  {
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.open(tmp.path("bad-index.xlsx"));
    // The open succeeds: the index is checked only when the sheet is read, at selectSheet.
    ASSERT_NE(book, nullptr);
    EXPECT_FALSE(book->selectSheet(1));
    // strings.xml holds 5 strings (0 to 4), so index 99 does not exist and the message names both
    // the cell and the index.
    EXPECT_EQ(book->error().toUtf8(), "工作表内容损坏：单元格 A2 引用的共享字符串（99）不存在");
  }
  {
    spreadsheet::Application app;
    spreadsheet::Workbook* book = app.open(tmp.path("bad-ref.xlsx"));
    ASSERT_NE(book, nullptr);
    EXPECT_FALSE(book->selectSheet(1));
    EXPECT_NE(book->error().toUtf8().find("单元格地址无效"), std::string::npos)
        << book->error().toUtf8();
    // After the failed select nothing of that sheet can be read.
    EXPECT_EQ(book->cellText("a2"), Text());
  }
}

// Number cells through the styles: declared formats, built-in ones the file
// does not declare, styles past the table, ISO dates, the 1904 date system,
// values with spaces around them, and what ends the list.
TEST(SpreadsheetRead, NumbersShowThroughTheirStyles) {
  TempDir tmp;
  // Style indexes map to formats: 0 to General (0), 1 to custom 164, 2 to built-in 14 (not
  // declared in numFmts), 3 to custom 165, 4 to built-in 10; s="99" is past the five cellXfs.
  const std::string styles =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="0.00&quot;元&quot;"/><numFmt numFmtId="165" formatCode="yyyy-mm-dd hh:mm"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="10"/></cellStyleXfs>
<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/><xf numFmtId="165"/><xf numFmtId="10"/></cellXfs>
</styleSheet>)";
  // Only workbookPr date1904 differs between the two files, so the same serial numbers must read
  // as different dates.
  auto workbook = [&](bool date1904) {
    return std::vector<std::pair<std::string, std::string>>{
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kPackageRels},
        {"xl/workbook.xml",
         std::string(
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)") +
             (date1904 ? R"(<workbookPr date1904="true"/>)" : "") +
             R"(<sheets><sheet name="S" sheetId="1"/></sheets></workbook>)"},
        {"xl/styles.xml", styles},
        {"xl/worksheets/sheet1.xml",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" s="1"><v>12</v></c><c r="B1" s="2"><v>45306</v></c><c r="C1" s="3"><v>45306.75</v></c><c r="D1" s="4"><v>0.1234</v></c><c r="E1" s="99"><v>22.222200000000001</v></c><c r="F1"><v> 72.0 </v></c><c r="G1"><v>1</v></c></row>
<row r="2"><c r="A2" t="d" s="3"><v>2024-01-15T18:30:00</v></c><c r="B2"><v>110101199001011234</v></c><c r="C2"><v>not a number</v></c><c r="D2" t="b"><v>0</v></c><c r="E2" t="e"><v>#DIV/0!</v></c><c r="F2" t="str"><f>F1</f><v></v></c></row>
<row r="3"><c r="G3"><v>1</v></c></row>
<row r="4"><c r="A4"><v>4</v></c></row>
</sheetData></worksheet>)"}};
  };
  makeZip(tmp.path("1900.xlsx"), workbook(false));
  makeZip(tmp.path("1904.xlsx"), workbook(true));
  spreadsheet::Application app;
  spreadsheet::Workbook* book = app.open(tmp.path("1900.xlsx"));
  ASSERT_NE(book, nullptr) << app.error().toUtf8();
  ASSERT_TRUE(book->selectSheet(1)) << book->error().toUtf8();
  // 45306 reads as 2024-1-15 and .75 adds 18:00; " 72.0 " is trimmed to 72; the 18-digit b2 keeps
  // 15 significant digits; row 3 has only G3, so reading ends before A4.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a1", "12.00元"},
      {"b1", "2024-1-15"},
      {"c1", "2024-01-15 18:00"},
      {"d1", "12.34%"},
      {"e1", "22.2222"},  // a style past the table: General
      {"f1", "72"},
      {"g1", ""},  // past column F: not read
      {"a2", "2024-01-15 18:30"},
      {"b2", "110101199001011000"},  // 15 significant digits
      {"c2", ""},                    // not a number: read as empty, the rest is read
      {"d2", "FALSE"},
      {"e2", "#DIV/0!"},
      {"f2", ""},
      {"a3", ""},  // row 3 holds nothing in A to F: the list ends there
      {"a4", ""},
  };
  for (const auto& [address, text] : expected)
    EXPECT_EQ(book->cellText(address).toUtf8(), text) << address;
  // Row numbers start at 1; only row 2 lost digits.
  EXPECT_EQ(book->notes().longNumberRows, std::vector<int>{2});
  EXPECT_EQ(book->notes().formulasWithoutResult, 0) << "an empty text is a result";

  spreadsheet::Workbook* book1904 = app.open(tmp.path("1904.xlsx"));
  ASSERT_NE(book1904, nullptr) << app.error().toUtf8();
  ASSERT_TRUE(book1904->selectSheet(1));
  // In the 1904 system the same serial 45306 lands four years and a day later.
  EXPECT_EQ(book1904->cellText("b1").toUtf8(), "2028-1-16");
  EXPECT_EQ(book1904->cellText("a2").toUtf8(), "2024-01-15 18:30") << "an ISO date stays itself";
}

TEST(SpreadsheetApplication, QuitEndsTheApplication) {
  spreadsheet::Application app;
  ASSERT_NE(app.add(), nullptr);
  ASSERT_NE(app.add(), nullptr);
  EXPECT_EQ(app.workbookCount(), 2);
  // quit closes every workbook and refuses any add afterwards, with an error.
  app.quit();
  EXPECT_EQ(app.workbookCount(), 0);
  EXPECT_EQ(app.add(), nullptr);
  EXPECT_FALSE(app.error().empty());
}

// A reading on another thread reports its rows as it goes and stops at the
// next row once cancelled, keeping nothing; later readings stop at once.
TEST(SpreadsheetApplication, AReadingOnAnotherThreadIsFollowedAndCancelled) {
  TempDir tmp;
  const std::string path = tmp.path("many.xlsx");
  // 20000 rows of numbers; the checks below expect 20001 rows read and f20001 = 13800000000 +
  // 120000 + 5.
  ASSERT_TRUE(fixture::writeNumberWorkbook(path, 20000, std::string(255, '#')));
  {
    spreadsheet::Application app;
    int calls = 0;
    app.onProgress([&] { ++calls; });
    spreadsheet::Workbook* book = app.open(path);
    ASSERT_NE(book, nullptr) << app.error().toUtf8();
    ASSERT_TRUE(book->selectSheet(1)) << book->error().toUtf8();
    EXPECT_EQ(book->cellText("f20001").toUtf8(), std::to_string(13800000000LL + 20000 * 6 + 5));
    EXPECT_EQ(app.rowsRead(), 20001);
    // 20000 / 512 is 39 in integer division, so progress must be reported at least once every 512
    // rows.
    EXPECT_GE(calls, 20000 / 512);
  }
  spreadsheet::Application app;
  spreadsheet::Workbook* book = app.open(path);
  ASSERT_NE(book, nullptr);
  // The reading waits at its first report until the cancel was given.
  std::mutex m;
  std::condition_variable cv;
  bool underWay = false, cancelGiven = false;
  // The callback runs on the reading thread; the first call announces that reading is under way
  // and blocks until the cancel is given, and later calls return at once.
  app.onProgress([&] {
    std::unique_lock<std::mutex> lock(m);
    if (underWay) return;
    underWay = true;
    cv.notify_all();
    cv.wait(lock, [&] { return cancelGiven; });
  });
  // read starts true, so only a false from selectSheet passes the check below.
  bool read = true;
  Text why;
  std::thread reader([&] {
    read = book->selectSheet(1);
    why = book->error();
  });
  int reached = 0;
  {
    std::unique_lock<std::mutex> lock(m);
    // While the reader is blocked in its callback, rowsRead cannot change, so reached is the exact
    // count at cancel time.
    cv.wait(lock, [&] { return underWay; });
    reached = app.rowsRead();
    app.cancel();
    // cancelGiven is set under the same lock the callback waits on, and notify follows after the
    // lock is released.
    cancelGiven = true;
  }
  cv.notify_all();
  // The join comes before read and why are checked, since the reader thread writes them.
  reader.join();
  EXPECT_FALSE(read);
  EXPECT_EQ(why.toUtf8(), "读取已取消");
  // No row may be counted after the cancel.
  EXPECT_EQ(app.rowsRead(), reached) << "not a row more";
  EXPECT_LT(reached, 20001);
  EXPECT_EQ(book->cellText("a2"), Text()) << "nothing of a cancelled reading is kept";
  // The cancel lasts: a later open of the same file fails at once.
  EXPECT_EQ(app.open(path), nullptr);
}

}  // namespace
