// Office Open XML workbooks: read as streams with libzip and expat, written
// with libxlsxwriter.
//
// Every part is inflated in small chunks straight into an expat parser:
// nothing is sized by what the archive declares, and the sheet's cells are
// read only down to the end of the participant list (see
// spreadsheet_source.h). Every part read is inflated to its end, so that its
// CRC is checked: a damaged part, or one the workbook names but the package
// lacks, refuses the file and names the part. The markup is bounded too (how
// deep it nests, how long one token runs, how many attributes an element
// has, how much memory the parser takes), so that no part can make expat
// take gigabytes or time in the square of its size.
#include <expat.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spreadsheet/spreadsheet_source.h"
#include "platform/spreadsheet/xml_stream.h"

namespace spreadsheet::detail {

using model::operator""_t;

namespace {

// Bytes inflated from one part at most: kMaxPartBytes (xml_stream.h). A
// participant list comes nowhere near; an archive that inflates further is
// hostile. The sheet is read only
// down to the end of the list, and may take a base plus so much per row
// read (a row of a few columns takes a few hundred bytes, even with every
// attribute a writer adds), up to a ceiling: a bomb of rows padded with
// empty cells is refused after its first megabytes, not after minutes.
constexpr std::size_t kSheetBaseBytes = 32u * 1024 * 1024;
constexpr std::size_t kSheetBytesPerRow = 4u * 1024;
constexpr std::size_t kMaxSheetPartBytes = 256u * 1024 * 1024;
// Shared strings kept at most (items and UTF-8 bytes).
constexpr std::size_t kMaxSharedStrings = 1000000;
constexpr std::size_t kMaxSharedStringBytes = 32u * 1024 * 1024;
// Parts of a package at most; a workbook has a few dozen.
constexpr zip_int64_t kMaxEntries = 100000;
constexpr std::size_t kChunk = 64 * 1024;

std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The UTF-16 unit of the escape _xHHHH_ at s[i]; false when there is none.
bool escapeAt(const std::string& s, size_t i, char32_t* unit) {
  if (s.compare(i, 2, "_x") != 0 || i + 7 > s.size() || s[i + 6] != '_') return false;
  char32_t cp = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const char c = s[k];
    cp <<= 4;
    if (c >= '0' && c <= '9')
      cp |= static_cast<char32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      cp |= static_cast<char32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      cp |= static_cast<char32_t>(c - 'A' + 10);
    else
      return false;
  }
  *unit = cp;
  return true;
}

// Strings in the files escape characters XML cannot carry as _xHHHH_, a
// character beyond the first 65536 as the two halves of its UTF-16 pair
// (_xD83D__xDE00_); a half without its other reads as U+FFFD.
std::string unescapeOoxml(const std::string& s) {
  if (s.find("_x") == std::string::npos) return s;
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    if (!escapeAt(s, i, &cp)) {
      out.push_back(s[i++]);
      continue;
    }
    i += 7;
    char32_t low = 0;
    if (cp >= 0xD800 && cp < 0xDC00 && escapeAt(s, i, &low) && low >= 0xDC00 && low < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 7;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    appendUtf8(&out, cp);
  }
  return out;
}

// A whole decimal number in [1, max]; false for anything else (signs,
// spaces, overflow), never wrapping.
bool parseIndex(std::string_view s, long long max, long long* out) {
  if (s.empty() || s.size() > 18) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > max) return false;
  *out = v;
  return true;
}

// Joins a relationship target to the folder of the part that names it.
std::string resolveTarget(const std::string& baseDir, const std::string& target) {
  std::vector<std::string> parts;
  auto push = [&parts](const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
      size_t slash = path.find_first_of("/\\", start);
      if (slash == std::string::npos) slash = path.size();
      const std::string seg = path.substr(start, slash - start);
      if (seg == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!seg.empty() && seg != ".") {
        parts.push_back(seg);
      }
      start = slash + 1;
    }
  };
  if (target.empty() || (target[0] != '/' && target[0] != '\\')) push(baseDir);
  push(target);
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::string folderOf(const std::string& part) {
  const size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

std::string relsOf(const std::string& part) {
  const size_t slash = part.rfind('/');
  if (slash == std::string::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Text gathered for one value, bounded.
class ValueText {
 public:
  void clear() {
    text_.clear();
    overflow_ = false;
  }
  void append(const char* s, int len) {
    if (overflow_) return;
    if (text_.size() + static_cast<size_t>(len) > kMaxCellBytes) {
      overflow_ = true;
      text_.clear();
      return;
    }
    text_.append(s, static_cast<size_t>(len));
  }
  bool overflow() const { return overflow_; }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
  bool overflow_ = false;
};

// --- The parts ------------------------------------------------------------------------------

struct Relationship {
  std::string id, type, target;
};

class RelsHandler : public XmlHandler {
 public:
  void start(std::string_view name, const char** attrs) override {
    if (name != "Relationship") return;
    const char* id = attribute(attrs, "Id");
    const char* type = attribute(attrs, "Type");
    const char* target = attribute(attrs, "Target");
    const char* mode = attribute(attrs, "TargetMode");
    if (!target || (mode && std::string_view(mode) == "External")) return;
    if (rels.size() >= 100000) return fail("工作簿的关系过多"_t);
    rels.push_back({id ? id : "", type ? type : "", target});
  }
  void end(std::string_view) override {}
  std::vector<Relationship> rels;
};

class WorkbookHandler : public XmlHandler {
 public:
  void start(std::string_view name, const char** attrs) override {
    if (name == "workbookPr") {
      date1904 = isTrue(attribute(attrs, "date1904"));
    } else if (name == "calcPr") {
      calcOnLoad = isTrue(attribute(attrs, "fullCalcOnLoad"));
    } else if (name == "sheet") {
      if (sheets.size() >= 100000) return fail("工作簿中的工作表过多"_t);
      const char* id = attribute(attrs, "id");
      sheets.push_back(id ? id : "");
    }
  }
  void end(std::string_view) override {}
  bool date1904 = false;
  // The writer asks for every formula to be calculated when the workbook is
  // opened: the results it stored are placeholders.
  bool calcOnLoad = false;
  std::vector<std::string> sheets;  // relationship ids, in tab order

 private:
  static bool isTrue(const char* v) {
    return v && (std::string_view(v) == "1" || std::string_view(v) == "true");
  }
};

// A number format id; 0 (General) for anything that is not one.
int formatId(const char* s) {
  long long v = 0;
  if (std::string_view(s) == "0" || !parseIndex(s, 1 << 20, &v)) return 0;
  return static_cast<int>(v);
}

// Number format codes by cell style: numFmts and cellXfs of styles.xml.
class StylesHandler : public XmlHandler {
 public:
  void start(std::string_view name, const char** attrs) override {
    if (name == "numFmt") {
      const char* id = attribute(attrs, "numFmtId");
      const char* code = attribute(attrs, "formatCode");
      if (id && code && codes.size() < 100000) codes[formatId(id)] = code;
    } else if (name == "cellXfs") {
      inCellXfs_ = true;
    } else if (name == "xf" && inCellXfs_) {
      const char* id = attribute(attrs, "numFmtId");
      if (xfs.size() < 1000000) xfs.push_back(id ? formatId(id) : 0);
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") inCellXfs_ = false;
  }
  std::map<int, std::string> codes;
  std::vector<int> xfs;

 private:
  bool inCellXfs_ = false;
};

// The text of a string item (<si> of the shared strings, <is> of an inline
// string): its <t>, or the <t> of each rich-text run; phonetic hints (<rPh>)
// are not part of the text.
class StringItemText {
 public:
  void startItem() {
    value_.clear();
    inT_ = false;
    phonetic_ = 0;
  }
  void start(std::string_view name) {
    if (name == "rPh") ++phonetic_;
    if (name == "t" && phonetic_ == 0) inT_ = true;
  }
  void end(std::string_view name) {
    if (name == "rPh" && phonetic_ > 0) --phonetic_;
    if (name == "t") inT_ = false;
  }
  void text(const char* s, int len) {
    if (inT_) value_.append(s, len);
  }
  // "" when the item was too long to be a cell's text (overflow()).
  std::string result() const {
    return value_.overflow() ? std::string() : unescapeOoxml(value_.str());
  }
  bool overflow() const { return value_.overflow(); }

 private:
  ValueText value_;
  bool inT_ = false;
  int phonetic_ = 0;
};

// The shared strings, packed into one buffer.
class SharedStringsHandler : public XmlHandler {
 public:
  void start(std::string_view name, const char**) override {
    if (name == "si") {
      inItem_ = true;
      item_.startItem();
    } else if (inItem_) {
      item_.start(name);
    }
  }
  void end(std::string_view name) override {
    if (name != "si") {
      if (inItem_) item_.end(name);
      return;
    }
    inItem_ = false;
    if (item_.overflow() && tooLong.size() < kMaxSharedStrings)
      tooLong.push_back(static_cast<std::uint32_t>(starts.size()));
    const std::string s = item_.result();
    if (starts.size() >= kMaxSharedStrings || pool.size() + s.size() > kMaxSharedStringBytes)
      return fail("工作簿的共享字符串超过上限（"_t +
                  model::numberToText(static_cast<long long>(kMaxSharedStrings)) + " 个，"_t +
                  mb(kMaxSharedStringBytes) + " MB），未读取"_t);
    starts.push_back(static_cast<std::uint32_t>(pool.size()));
    pool += s;
  }
  void text(const char* s, int len) override {
    if (inItem_) item_.text(s, len);
  }
  std::string pool;
  std::vector<std::uint32_t> starts;
  // Items too long to be a cell's text (ascending): a cell that shows one
  // refuses the sheet.
  std::vector<std::uint32_t> tooLong;

 private:
  bool inItem_ = false;
  StringItemText item_;
};

struct WorkbookInfo {
  bool date1904 = false;
  bool calcOnLoad = false;
  const std::string* pool = nullptr;
  const std::vector<std::uint32_t>* starts = nullptr;
  const std::vector<std::uint32_t>* tooLong = nullptr;
  const std::map<int, std::string>* codes = nullptr;
  const std::vector<int>* xfs = nullptr;
};

// One sheet, down to the end of the participant list. Its rows are read as
// they come while they come in ascending order (the rest of the part is
// not parsed once the list has ended); a sheet whose rows come out of
// order (outOfOrder()) is read again with `sorted`: its cells of columns A
// to F are gathered first and then read in row order, as a spreadsheet
// program shows them. A row given twice is damage either way.
class SheetHandler : public XmlHandler {
 public:
  SheetHandler(const WorkbookInfo& info, const SheetReading& reading, bool sorted)
      : info_(info), reading_(reading), rows_(reading), sorted_(sorted) {
    if (sorted_) seenRows_.assign(static_cast<size_t>(kMaxRows) + 1, false);
  }
  bool outOfOrder() const { return outOfOrder_; }

  void start(std::string_view name, const char** attrs) override {
    if (name == "sheetData") {
      inData_ = true;
    } else if (!inData_) {
      return;
    } else if (name == "row") {
      startRow(attrs);
    } else if (name == "c") {
      startCell(attrs);
    } else if (inCell_) {
      if (name == "v") {
        inV_ = hasValue_ = true;
      } else if (name == "f") {
        formula_ = true;
      } else if (name == "is") {
        inInline_ = true;
        inlineText_.startItem();
      } else if (inInline_) {
        inlineText_.start(name);
      }
    }
  }

  void end(std::string_view name) override {
    if (!inData_) return;
    if (name == "sheetData") {
      inData_ = false;
      if (sorted_) readGathered();
      if (!done()) stop();  // nothing after the cells is needed
    } else if (name == "c") {
      if (inCell_) endCell();
      inCell_ = false;
    } else if (name == "v") {
      inV_ = false;
    } else if (name == "is") {
      inInline_ = false;
    } else if (inInline_) {
      inlineText_.end(name);
    }
  }

  void text(const char* s, int len) override {
    if (!inCell_ || !wanted_) return;
    if (inV_) value_.append(s, len);
    if (inInline_) inlineText_.text(s, len);
  }

  Text limitNote() const override {
    return "（工作表每行至多 "_t +
           model::numberToText(static_cast<long long>(kSheetBytesPerRow / 1024)) + " KB）"_t;
  }
  std::size_t byteLimit() const override {
    const std::size_t limit =
        kSheetBaseBytes + kSheetBytesPerRow * static_cast<std::size_t>(std::max(row_, maxRow_));
    return limit < kMaxSheetPartBytes ? limit : kMaxSheetPartBytes;
  }

 private:
  void damage(const char* what) {
    fail("工作表内容损坏（"_t + Text::fromUtf8(what) + "），第 "_t +
         model::numberToText(static_cast<long long>(row_)) + " 行附近"_t);
  }

  void startRow(const char** attrs) {
    int row = row_ + 1;
    if (const char* r = attribute(attrs, "r")) {
      long long v = 0;
      if (!parseIndex(r, kMaxRows, &v)) return damage("行号无效");
      row = static_cast<int>(v);
    }
    if (row > kMaxRows) return damage("行号无效");
    if (sorted_) {
      if (seenRows_[static_cast<size_t>(row)]) return damage("行号重复");
      seenRows_[static_cast<size_t>(row)] = true;
    } else if (row == row_) {
      return damage("行号重复");
    } else if (row < row_) {
      // Read again, in row order.
      outOfOrder_ = true;
      return stop();
    }
    maxRow_ = std::max(maxRow_, row_);
    row_ = row;
    column_ = 0;
    cellsInRow_ = 0;
    if (sorted_) {
      if (reading_.watch->cancelled) return fail(cancelledText());
      return;
    }
    if (!rows_.beginRow(row)) {
      if (!rows_.error().empty()) return fail(rows_.error());
      return stop();  // a blank row ended the list
    }
  }

  void startCell(const char** attrs) {
    if (row_ == 0) return damage("单元格不在行内");
    if (++cellsInRow_ > kMaxColumns) return damage("一行的单元格过多");
    int column = column_ + 1;
    if (const char* r = attribute(attrs, "r")) {
      int row = 0;
      if (!parseAddress(r, &row, &column) || row != row_) return damage("单元格地址无效");
    }
    if (column > kMaxColumns) return damage("列号无效");
    column_ = column;
    inCell_ = true;
    wanted_ = column <= kReadColumns;
    inV_ = inInline_ = hasValue_ = formula_ = false;
    value_.clear();
    inlineText_.startItem();
    const char* t = attribute(attrs, "t");
    type_ = t ? t : "n";
    style_ = 0;
    if (const char* s = attribute(attrs, "s")) {
      long long v = 0;
      style_ = parseIndex(s, 1 << 30, &v) ? static_cast<int>(v) : 0;
    }
  }

  void endCell() {
    if (!wanted_) return;
    unsigned notes = 0;
    std::string text = noResult() ? (notes = kNoResult, std::string()) : cellText(&notes);
    if (done()) return;
    if (!sorted_) {
      if (!rows_.cell(column_, text, notes)) fail(rows_.error());
      return;
    }
    // Rows past the row limit are not kept: whether the list reaches one is
    // all that matters of them.
    if (row_ > kMaxDataRows + 1) {
      if (!text.empty() && (firstPastLimit_ == 0 || row_ < firstPastLimit_)) firstPastLimit_ = row_;
      return;
    }
    gatheredBytes_ += text.size();
    if (gatheredBytes_ > kMaxSheetTextBytes)
      return fail("工作表的文字超过 "_t + mb(kMaxSheetTextBytes) + " MB 的上限，未读取"_t);
    Gathered& g = gathered_[cellKey(row_, column_)];
    g.text = std::move(text);
    g.notes = notes;
  }

  // The cells gathered by a sorted reading, in row order; each is dropped
  // once read.
  void readGathered() {
    int row = 0;
    for (auto it = gathered_.begin(); it != gathered_.end(); it = gathered_.erase(it)) {
      const int r = static_cast<int>(it->first >> 16);
      if (r != row && !rows_.beginRow(row = r)) break;
      row_ = r;
      if (!rows_.cell(static_cast<int>(it->first & 0xFFFF), it->second.text, it->second.notes))
        break;
    }
    gathered_.clear();
    if (rows_.error().empty() && firstPastLimit_ > 0) rows_.beginRow(firstPastLimit_);
    if (!rows_.error().empty()) fail(rows_.error());
  }

  void failTooLong() {
    fail("工作表中单元格 "_t + cellName() + " 的文字超过 "_t +
         model::numberToText(static_cast<long long>(kMaxCellBytes / 1024)) +
         " KB，无法读取（电子表格的单元格至多 32767 个字符）。请缩短该单元格后重新导入。"_t);
  }

  // The cell just read, "B3", for a message.
  Text cellName() const { return Text::fromUtf8(columnLetters(column_) + std::to_string(row_)); }

  // A formula whose file holds no result: no value, or no number where the
  // cell holds one, or the 0 that a writer which does not calculate puts in
  // place of every result.
  bool noResult() const {
    if (!formula_) return false;
    if (!hasValue_) return true;
    const bool number = type_ == "n";
    return number && (value_.str().empty() || (info_.calcOnLoad && value_.str() == "0"));
  }

  // The text a spreadsheet program shows for the cell just read; "" for
  // one whose value cannot be read. Notes of a number go to *notes.
  std::string cellText(unsigned* notes) {
    if (value_.overflow() || (type_ == "inlineStr" && inlineText_.overflow())) {
      failTooLong();
      return std::string();
    }
    const std::string& v = value_.str();
    if (type_ == "inlineStr") return inlineText_.result();
    if (type_ == "s") {
      // An index counted from 0; an empty value reads as "". Anything but
      // digits, or an index past the strings, is damage: the cell's text
      // is not in the file.
      if (v.empty()) return std::string();
      size_t k = 0;
      bool digits = v.size() <= 10;
      for (char c : v) {
        if (c < '0' || c > '9') digits = false;
        if (digits) k = k * 10 + static_cast<size_t>(c - '0');
      }
      if (!digits || k >= info_.starts->size()) {
        fail(missingSharedStringText(column_, row_, v.substr(0, 16)));
        return std::string();
      }
      if (std::binary_search(info_.tooLong->begin(), info_.tooLong->end(),
                             static_cast<std::uint32_t>(k))) {
        failTooLong();
        return std::string();
      }
      const size_t from = (*info_.starts)[k];
      const size_t to = k + 1 < info_.starts->size() ? (*info_.starts)[k + 1] : info_.pool->size();
      return info_.pool->substr(from, to - from);
    }
    if (type_ == "b") return v.empty() ? std::string() : (v == "0" ? "FALSE" : "TRUE");
    if (type_ == "str") return unescapeOoxml(v);
    if (type_ == "e") return v;
    double number = 0;
    if (type_ == "d") {
      if (!parseIsoDate(v, info_.date1904, &number)) return v;
    } else if (!parseDouble(v, &number)) {
      return std::string();
    }
    bool longNumber = false;
    std::string text = formats_.get(style_, [this] { return formatCode(); })
                           .format(number, info_.date1904, &longNumber);
    if (longNumber) *notes |= kLongNumber;
    return text;
  }

  std::string formatCode() const {
    if (style_ < 0 || static_cast<size_t>(style_) >= info_.xfs->size()) return "General";
    const int id = (*info_.xfs)[static_cast<size_t>(style_)];
    auto it = info_.codes->find(id);
    return it != info_.codes->end() ? it->second : builtinFormatCode(id);
  }

  struct Gathered {
    std::string text;
    unsigned notes = 0;
  };

  const WorkbookInfo& info_;
  SheetReading reading_;
  SheetRows rows_;
  const bool sorted_;
  bool outOfOrder_ = false;
  int maxRow_ = 0;
  std::vector<bool> seenRows_;                  // sorted: the rows met
  std::map<std::uint64_t, Gathered> gathered_;  // sorted: by cellKey
  std::size_t gatheredBytes_ = 0;
  int firstPastLimit_ = 0;  // sorted: the first row past the limit with text
  FormatCache formats_;     // by cell style
  bool inData_ = false, inCell_ = false, inV_ = false, inInline_ = false, wanted_ = false;
  bool hasValue_ = false, formula_ = false;
  int row_ = 0, column_ = 0, cellsInRow_ = 0, style_ = 0;
  std::string type_;
  ValueText value_;
  StringItemText inlineText_;
};

// --- The package ----------------------------------------------------------------------------

class XlsxSource : public SheetSource {
 public:
  ~XlsxSource() override {
    if (zip_) zip_discard(zip_);
  }

  bool open(const std::string& path, Text* error) {
    int code = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!zip_) {
      *error = "文件不是完整的 xlsx 压缩包"_t;
      return false;
    }
    // Part names ignore case, as the spreadsheet programs treat them.
    const zip_int64_t entries = zip_get_num_entries(zip_, 0);
    if (entries > kMaxEntries) {
      *error = "压缩包中的部件超过 "_t + model::numberToText(static_cast<long long>(kMaxEntries)) +
               " 个，不是工作簿"_t;
      return false;
    }
    for (zip_int64_t i = 0; i < entries; ++i) {
      const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
      if (!name) continue;
      std::string key = lowerCase(name);
      if (!key.empty() && key[0] == '/') key.erase(0, 1);
      parts_.emplace(key, static_cast<zip_uint64_t>(i));
    }

    // The workbook part named by the package relationships; without them,
    // at its conventional name.
    std::string workbook = "xl/workbook.xml";
    if (hasPart("_rels/.rels")) {
      RelsHandler rels;
      if (!readPart("_rels/.rels", &rels, error)) return false;
      for (const auto& r : rels.rels)
        if (endsWith(r.type, "/officeDocument")) workbook = resolveTarget("", r.target);
    }
    WorkbookHandler book;
    if (!readPart(workbook, &book, error)) return false;
    date1904_ = book.date1904;
    calcOnLoad_ = book.calcOnLoad;

    std::map<std::string, std::string> targets;
    std::map<std::string, bool> charts;
    std::string sharedStrings, styles;
    const std::string bookRels = relsOf(workbook);
    if (hasPart(bookRels)) {
      RelsHandler rels;
      if (!readPart(bookRels, &rels, error)) return false;
      for (const auto& r : rels.rels) {
        const std::string part = resolveTarget(folderOf(workbook), r.target);
        targets[r.id] = part;
        charts[r.id] = endsWith(r.type, "/chartsheet");
        if (endsWith(r.type, "/sharedStrings")) sharedStrings = part;
        if (endsWith(r.type, "/styles")) styles = part;
      }
    } else if (std::any_of(book.sheets.begin(), book.sheets.end(),
                           [](const std::string& id) { return !id.empty(); })) {
      // The sheets are named by relationships that are not there: their
      // conventional names may be other sheets.
      *error = "工作簿缺少部件："_t + Text::fromUtf8(bookRels);
      return false;
    }
    int n = 0;
    for (const auto& id : book.sheets) {
      ++n;
      auto it = targets.find(id);
      // Without relationships the sheets sit at their conventional names.
      sheetParts_.push_back(
          it != targets.end() ? it->second : "xl/worksheets/sheet" + std::to_string(n) + ".xml");
      sheetCharts_.push_back(it != targets.end() && charts[id]);
    }
    if (sheetParts_.empty()) {
      *error = "工作簿中没有工作表"_t;
      return false;
    }
    if (sharedStrings.empty() && hasPart("xl/sharedStrings.xml"))
      sharedStrings = "xl/sharedStrings.xml";
    if (styles.empty() && hasPart("xl/styles.xml")) styles = "xl/styles.xml";
    // A part the workbook names must be there and sound: without the shared
    // strings every text cell would read empty, without the styles every
    // date as a number.
    if (!sharedStrings.empty() && !readPart(sharedStrings, &strings_, error)) return false;
    if (!styles.empty() && !readPart(styles, &styles_, error)) return false;
    return true;
  }

  int sheetCount() const override { return static_cast<int>(sheetParts_.size()); }

  bool readSheet(int index, const SheetReading& reading, Text* error) override {
    WorkbookInfo info;
    info.date1904 = date1904_;
    info.calcOnLoad = calcOnLoad_;
    info.pool = &strings_.pool;
    info.starts = &strings_.starts;
    info.tooLong = &strings_.tooLong;
    info.codes = &styles_.codes;
    info.xfs = &styles_.xfs;
    if (sheetCharts_[static_cast<size_t>(index)]) {
      *error = chartSheetText(index);
      return false;
    }
    const std::string& part = sheetParts_[static_cast<size_t>(index)];
    SheetHandler inOrder(info, reading, false);
    if (!readPart(part, &inOrder, error)) return false;
    if (!inOrder.outOfOrder()) return true;
    reading.cells->clear();
    *reading.notes = SheetNotes();
    SheetHandler sorted(info, reading, true);
    return readPart(part, &sorted, error);
  }

 private:
  bool hasPart(const std::string& name) const { return parts_.count(lowerCase(name)) > 0; }

  // Streams one part through its handler and reads it to its end, so that
  // libzip checks its CRC: true when the part was read whole and sound
  // (what follows a handler's stop() is inflated, not parsed); false with a
  // message naming the part.
  bool readPart(const std::string& name, XmlHandler* handler, Text* error) {
    const Text part = Text::fromUtf8(name);
    auto found = parts_.find(lowerCase(name));
    if (found == parts_.end()) {
      *error = "工作簿缺少部件："_t + part;
      return false;
    }
    zip_file_t* f = zip_fopen_index(zip_, found->second, 0);
    if (!f) {
      *error = "无法读取工作簿部件："_t + part;
      return false;
    }
    XmlStream stream(handler, part);
    std::vector<char> buf(kChunk);
    std::size_t total = 0;
    bool ok = true, atEnd = false, parsing = true;
    Text why;
    // Markup that is not XML is told as damage when the part fails its CRC:
    // the rest is inflated for the check.
    Text notXml;
    while (ok && !atEnd) {
      const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
      if (n < 0) {
        why = "工作簿部件已损坏（解压或校验失败）："_t + part;
        ok = false;
        break;
      }
      total += static_cast<std::size_t>(n);
      atEnd = n == 0;
      if (!parsing) {
        // Past the handler's stop or a syntax error only the checksum is
        // wanted, within the part's limit.
        const std::size_t limit = notXml.empty() ? kMaxSheetPartBytes : handler->byteLimit();
        if (total > limit) {
          why = notXml.empty() ? "工作簿部件解压后超过 "_t + mb(limit) + " MB 的上限："_t + part
                               : notXml;
          ok = false;
        }
        continue;
      }
      const std::size_t limit = handler->byteLimit();
      if (total > limit) {
        why = "工作簿部件解压后超过 "_t + mb(limit) + " MB 的上限"_t + handler->limitNote() +
              "："_t + part;
        ok = false;
        break;
      }
      Text failure;
      switch (stream.feed(buf.data(), static_cast<std::size_t>(n), atEnd, &failure)) {
        case XmlStream::Step::More:
          break;
        case XmlStream::Step::Stopped:
          parsing = false;
          break;
        case XmlStream::Step::NotXml:
          notXml = failure;
          parsing = false;
          break;
        case XmlStream::Step::Failed:
          why = failure;
          ok = false;
          break;
      }
    }
    if (ok && !notXml.empty()) {
      why = notXml;
      ok = false;
    }
    // Closing reports a damaged member once it has been read to its end.
    const int closed = zip_fclose(f);
    if (ok && closed != 0) {
      why = "工作簿部件已损坏（校验失败）："_t + part;
      ok = false;
    }
    if (!ok) *error = why;
    return ok;
  }

  zip_t* zip_ = nullptr;
  std::map<std::string, zip_uint64_t> parts_;  // lower-case name to index
  std::vector<std::string> sheetParts_;
  std::vector<bool> sheetCharts_;
  bool date1904_ = false;
  bool calcOnLoad_ = false;
  SharedStringsHandler strings_;
  StylesHandler styles_;
};

}  // namespace

std::unique_ptr<SheetSource> openXlsx(const std::string& path, Text* error) {
  auto source = std::make_unique<XlsxSource>();
  if (!source->open(path, error)) return nullptr;
  return source;
}

// The library's own (English) texts never reach the operator: a failure to
// write the file leaves *error empty, and the caller tells it from errno
// (a full disk, no permission); a cell the format cannot hold is named.
bool writeXlsx(const std::string& path, const CellMap& cells, const CellMap& formats, Text* error) {
  // The library's scratch files go beside the workbook, on the disk that
  // must hold it anyway.
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  lxw_workbook_options options = {};
  options.tmpdir = folder.data();
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  if (!book) return false;
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  std::map<std::string, lxw_format*> byFormat;
  auto formatFor = [&](std::uint64_t key) -> lxw_format* {
    auto it = formats.find(key);
    if (it == formats.end() || it->second.empty()) return nullptr;
    const std::string f = it->second.toUtf8();
    auto found = byFormat.find(f);
    if (found != byFormat.end()) return found->second;
    lxw_format* fmt = workbook_add_format(book);
    format_set_num_format(fmt, f.c_str());
    byFormat[f] = fmt;
    return fmt;
  };
  lxw_error err = LXW_NO_ERROR;
  // Every cell that has a value or a format, in row order.
  std::map<std::uint64_t, bool> keys;
  for (const auto& [k, v] : cells) keys[k] = true;
  for (const auto& [k, v] : formats) keys[k] = true;
  for (const auto& [key, unused] : keys) {
    const lxw_row_t row = static_cast<lxw_row_t>((key >> 16) - 1);
    const lxw_col_t col = static_cast<lxw_col_t>((key & 0xFFFF) - 1);
    auto v = cells.find(key);
    const std::string text = v == cells.end() ? std::string() : v->second.toUtf8();
    lxw_format* fmt = formatFor(key);
    if (text.empty())
      err = fmt ? worksheet_write_blank(sheet, row, col, fmt) : LXW_NO_ERROR;
    else
      err = worksheet_write_string(sheet, row, col, text.c_str(), fmt);
    if (err != LXW_NO_ERROR) {
      const Text cell = Text::fromUtf8(columnLetters(col + 1) + std::to_string(row + 1));
      if (err == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        *error = "单元格 "_t + cell + " 的文字超过 32767 个字符，无法写入工作簿。请缩短后重试。"_t;
      else if (err == LXW_ERROR_MEMORY_MALLOC_FAILED)
        *error = "内存不足，无法写入工作簿。请关闭其他程序后重试。"_t;
      else
        *error = "无法写入单元格 "_t + cell + "，请检查其中的文字后重试。"_t;
      workbook_close(book);
      return false;
    }
  }
  err = workbook_close(book);
  if (err == LXW_ERROR_MEMORY_MALLOC_FAILED)
    *error = "内存不足，无法写入工作簿。请关闭其他程序后重试。"_t;
  return err == LXW_NO_ERROR;
}

}  // namespace spreadsheet::detail
