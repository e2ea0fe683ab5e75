// Excel 2003 XML spreadsheets (SpreadsheetML): the first <Worksheet> is the
// sheet. Rows and cells sit where their ss:Index puts them (else after the
// one before), a cell spanning columns (ss:MergeAcross) or rows
// (ss:MergeDown) covers them, and each <Data> reads by its type as a
// spreadsheet shows it: String as written, Number and DateTime under the
// number format of the cell's style, Boolean as TRUE / FALSE, Error as its
// text. Read with expat under the bounds of the other XML readers.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "platform/spreadsheet/web_export.h"
#include "platform/spreadsheet/xml_stream.h"

namespace spreadsheet::detail {

using model::operator""_t;

namespace {

constexpr std::size_t kMaxStyles = 100000;
// Styles inherit from their parent at most so deep.
constexpr int kMaxStyleChain = 16;

// The code of a number format as the file names it: a named format of the
// spreadsheet program, or a format code.
std::string formatCode(const std::string& format) {
  static const std::map<std::string, std::string> kNamed = {
      {"General", "General"},
      {"General Number", "General"},
      {"Fixed", "0.00"},
      {"Standard", "#,##0.00"},
      {"Percent", "0.00%"},
      {"Scientific", "0.00E+00"},
      {"Currency", "\"\xC2\xA5\"#,##0.00"},
      {"General Date", builtinFormatCode(22)},
      {"Short Date", builtinFormatCode(14)},
      {"Medium Date", builtinFormatCode(15)},
      {"Long Date", "yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\""},
      {"Short Time", builtinFormatCode(20)},
      {"Medium Time", builtinFormatCode(18)},
      {"Long Time", builtinFormatCode(21)},
      {"Yes/No", "\"Yes\";\"Yes\";\"No\""},
      {"True/False", "\"True\";\"True\";\"False\""},
      {"On/Off", "\"On\";\"On\";\"Off\""},
  };
  auto it = kNamed.find(format);
  return it != kNamed.end() ? it->second : format;
}

// A whole number in [min, max]; false for anything else.
bool parseNumber(const char* s, long long min, long long max, long long* out) {
  if (!s || !*s) return false;
  long long v = 0;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > max) return false;
  }
  if (v < min) return false;
  *out = v;
  return true;
}

struct Style {
  std::string parent;
  std::string format;
  bool hasFormat = false;
};

class SpreadsheetMlHandler : public XmlHandler {
 public:
  explicit SpreadsheetMlHandler(const SheetReading& reading) : rows_(reading) {}

  void start(std::string_view name, const char** attrs) override {
    if (name == "Worksheet") {
      if (++worksheets_ > 1) return stop();
      inSheet_ = true;
      return;
    }
    if (!inSheet_) return startStyle(name, attrs);
    if (name == "Row") return startRow(attrs);
    if (name == "Cell" && inRow_) return startCell(attrs);
    if (!inCell_) return;
    if (name == "Comment") {
      ++comment_;
    } else if (name == "Data" && comment_ == 0 && !inData_) {
      inData_ = true;
      const char* type = attribute(attrs, "Type");
      type_ = type ? type : "String";
    }
  }

  void end(std::string_view name) override {
    if (!inSheet_) {
      if (name == "Style") style_ = nullptr;
      return;
    }
    if (name == "Worksheet") {
      endRow();
      return stop();
    }
    if (name == "Row") return endRow();
    if (name == "Cell") return endCell();
    if (name == "Comment" && comment_ > 0) --comment_;
    if (name == "Data" && comment_ == 0) inData_ = false;
  }

  void text(const char* s, int len) override {
    if (!inData_ || column_ > kReadColumns) return;
    if (value_.size() + static_cast<std::size_t>(len) > kMaxCellBytes)
      return fail(cellTooLong(row_));
    value_.append(s, static_cast<std::size_t>(len));
  }

  bool sawWorksheet() const { return worksheets_ > 0; }

 private:
  void damage(const char* what) {
    fail("XML 表格内容损坏（"_t + Text::fromUtf8(what) + "），第 "_t +
         model::numberToText(static_cast<long long>(row_)) + " 行附近"_t);
  }

  void startStyle(std::string_view name, const char** attrs) {
    if (name == "Style") {
      const char* id = attribute(attrs, "ID");
      if (!id) return;
      if (styles_.size() >= kMaxStyles) return fail("XML 表格中的样式过多，未读取"_t);
      style_ = &styles_[id];
      if (const char* parent = attribute(attrs, "Parent")) style_->parent = parent;
    } else if (name == "NumberFormat" && style_) {
      const char* format = attribute(attrs, "Format");
      style_->format = format ? format : "General";
      style_->hasFormat = true;
    }
  }

  void startRow(const char** attrs) {
    if (inRow_) endRow();
    if (done()) return;
    long long row = row_ + 1;
    if (const char* index = attribute(attrs, "Index")) {
      if (!parseNumber(index, 1, kMaxRows, &row)) return damage("行号无效");
    }
    if (row <= row_ || row > kMaxRows) return damage("行号无效");
    row_ = static_cast<int>(row);
    inRow_ = true;
    next_ = 1;
    grid_.beginRow(row_);
  }

  void endRow() {
    if (inCell_) endCell();
    if (!inRow_ || done()) return;
    inRow_ = false;
    Text why;
    if (!cells_.flush(row_, &rows_, &why)) {
      if (why.empty()) return stop();  // a blank row ended the list
      fail(why);
    }
  }

  void startCell(const char** attrs) {
    if (inCell_) endCell();
    long long column = grid_.freeColumn(next_);
    if (const char* index = attribute(attrs, "Index")) {
      if (!parseNumber(index, 1, kMaxColumns, &column) || column < next_) return damage("列号无效");
    }
    if (column > kMaxColumns) return damage("列号无效");
    long long across = 0, down = 0;
    if (const char* a = attribute(attrs, "MergeAcross")) {
      if (!parseNumber(a, 0, kMaxColumns, &across)) return damage("合并区域无效");
    }
    if (const char* d = attribute(attrs, "MergeDown")) {
      if (!parseNumber(d, 0, kMaxRows, &down)) return damage("合并区域无效");
    }
    column_ = static_cast<int>(column);
    grid_.place(column_, across + 1, down + 1);
    next_ = static_cast<int>(std::min<long long>(column + across + 1, kMaxColumns + 1));
    const char* style = attribute(attrs, "StyleID");
    styleId_ = style ? style : "Default";
    inCell_ = true;
    inData_ = false;
    comment_ = 0;
    type_.clear();
    value_.clear();
  }

  void endCell() {
    if (!inCell_) return;
    inCell_ = false;
    inData_ = false;
    if (column_ > kReadColumns || type_.empty()) return;
    bool longNumber = false;
    cells_.at(column_) = cellText(&longNumber);
    if (longNumber) cells_.note(column_, kLongNumber);
  }

  // The text a spreadsheet program shows for the cell's data.
  std::string cellText(bool* longNumber) {
    if (type_ == "Number" || type_ == "DateTime") {
      double number = 0;
      const bool ok =
          type_ == "Number" ? parseDouble(value_, &number) : parseIsoDate(value_, false, &number);
      if (!ok) return value_;
      return formats_.get(formatId(), [this] { return formatCode(styleFormat()); })
          .format(number, false, longNumber);
    }
    if (type_ == "Boolean") {
      if (value_ == "1" || value_ == "true") return "TRUE";
      if (value_ == "0" || value_ == "false") return "FALSE";
    }
    return value_;
  }

  // The format of the cell's style, through its parents and the default style.
  std::string styleFormat() const {
    std::string id = styleId_;
    for (int depth = 0; depth < kMaxStyleChain; ++depth) {
      auto it = styles_.find(id);
      if (it == styles_.end()) break;
      if (it->second.hasFormat) return it->second.format;
      if (it->second.parent.empty()) break;
      id = it->second.parent;
    }
    if (id != "Default") {
      auto def = styles_.find("Default");
      if (def != styles_.end() && def->second.hasFormat) return def->second.format;
    }
    return "General";
  }

  // A number for the cell's style, for the cache of parsed formats.
  int formatId() {
    auto it = styleIds_.find(styleId_);
    if (it != styleIds_.end()) return it->second;
    if (styleIds_.size() >= kMaxStyles) styleIds_.clear();
    const int id = static_cast<int>(styleIds_.size());
    styleIds_.emplace(styleId_, id);
    return id;
  }

  SheetRows rows_;
  RowCells cells_;
  SpanGrid grid_;
  std::map<std::string, Style> styles_;
  std::map<std::string, int> styleIds_;
  FormatCache formats_;
  Style* style_ = nullptr;
  std::string styleId_, type_, value_;
  int worksheets_ = 0, row_ = 0, next_ = 1, column_ = 1, comment_ = 0;
  bool inSheet_ = false, inRow_ = false, inCell_ = false, inData_ = false;
};

}  // namespace

bool readXmlSpreadsheet(const std::string& path, std::size_t skip, const std::string& charset,
                        const SheetReading& reading, Text* error) {
  SpreadsheetMlHandler handler(reading);
  // The bytes fed are UTF-8 whatever the declaration says: they were
  // decoded on the way in.
  XmlStream stream(&handler, "XML 表格"_t, "UTF-8");
  Text why;
  const bool read = streamDecoded(
      path, skip, charset, reading.watch,
      [&](std::string_view chunk, bool final) {
        switch (stream.feed(chunk.data(), chunk.size(), final, &why)) {
          case XmlStream::Step::More:
            return true;
          case XmlStream::Step::Stopped:
          case XmlStream::Step::Failed:
          case XmlStream::Step::NotXml:
            break;
        }
        return false;
      },
      error);
  if (!read) return false;
  if (!why.empty()) {
    *error = why;
    return false;
  }
  if (!handler.sawWorksheet()) {
    *error =
        "这是一个 XML 表格文件，其中没有工作表。请在电子表格程序中打开它，另存为 .xlsx 后再导入。"_t;
    return false;
  }
  return true;
}

}  // namespace spreadsheet::detail
