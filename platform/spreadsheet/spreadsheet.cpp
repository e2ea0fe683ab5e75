// Workbooks and the application that holds them; the file formats live in
// spreadsheet_xlsx.cpp and spreadsheet_xls.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/base/files.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "platform/spreadsheet/spreadsheet_source.h"
#include "platform/spreadsheet/web_export.h"

namespace spreadsheet {

using model::operator""_t;
using namespace detail;

namespace {
Text pathText(const std::string& path) { return Text::fromUtf8(path); }
}  // namespace

namespace detail {

// Writes the column in bijective base 26, building the letters from the right: 27 gives d=0 ('A')
// and column 1, then d=0 again, so "AA". A column of 0 or less gives "".
std::string columnLetters(int column) {
  std::string s;
  while (column > 0) {
    const int d = (column - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + d));
    column = (column - 1) / 26;
  }
  return s;
}

// When the shortest text has an exponent, a whole value inside ±1e15 is cast to long long, where
// it fits, and written out in full: 1e14 comes from to_chars as "1e+14" and leaves as
// "100000000000000". Fractions and larger values keep the to_chars text.
std::string numberText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // to_chars gives the shortest round trip, but switches to exponents for
  // large whole numbers (1.3800138e+10); a whole number up to 15 digits is
  // written out, as a spreadsheet shows it.
  if (s.find('e') != std::string::npos && v == static_cast<double>(static_cast<long long>(v)) &&
      v > -1e15 && v < 1e15)
    s = std::to_string(static_cast<long long>(v));
  return s;
}

// Picks the UTF-8 length by range (below 0x80, 0x800 or 0x10000, else four bytes), with the lead
// byte carrying the top bits and each continuation byte six bits. For example, U+00E9 gives 0xC3
// 0xA9.
void appendUtf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
Text cancelledText() { return "读取已取消"_t; }
Text passwordText() {
  return "工作簿有密码保护，无法读取。请在电子表格程序中取消密码并保存后重新导入。"_t;
}
// The index is 0-based and shown 1-based; it is widened before adding one so that the largest int
// cannot overflow.
Text chartSheetText(int index) {
  return "工作簿的第 "_t + model::numberToText(static_cast<long long>(index) + 1) +
         " 个工作表是图表，没有单元格数据。请把名单所在的工作表移到最前面，保存后重新导入。"_t;
}

// Names the cell as the operator sees it: column 2, row 7 gives "B7".
Text missingSharedStringText(int column, int row, const std::string& index) {
  return "工作表内容损坏：单元格 "_t + Text::fromUtf8(columnLetters(column) + std::to_string(row)) +
         " 引用的共享字符串（"_t + Text::fromUtf8(index) + "）不存在"_t;
}

namespace {

// The text without the control characters a cell cannot carry on (every
// C0 and C1 character and DEL, tab and line breaks aside): what is kept can
// be written by every later step.
std::string withoutControls(const std::string& utf8) {
  // Reports in *length how many bytes to skip. A C1 character is the two bytes 0xC2 0x80..0x9F,
  // while 0xC2 as the final byte is kept as it stands.
  auto control = [&](std::size_t i, std::size_t* length) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    *length = 1;
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
    if (c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < utf8.size()) {
      const auto d = static_cast<unsigned char>(utf8[i + 1]);
      *length = 2;
      return d >= 0x80 && d <= 0x9F;
    }
    return false;
  };
  std::size_t length = 0;
  std::size_t i = 0;
  while (i < utf8.size() && !control(i, &length)) ++i;
  if (i == utf8.size()) return utf8;
  std::string out = utf8.substr(0, i);
  // Other bytes are copied one at a time. A multi-byte character's bytes are never taken for
  // controls, because they are all 0x80 or above and a continuation byte is never 0xC2.
  while (i < utf8.size()) {
    if (control(i, &length)) {
      i += length;
    } else {
      out.push_back(utf8[i]);
      ++i;
    }
  }
  return out;
}

// True when the text holds more than ASCII and full-width spaces.
bool hasText(const std::string& utf8) {
  // The bytes E3 80 80 are U+3000, the full-width space. The i += 2 and the loop's step together
  // pass all three bytes. Any other byte, tab included, counts as text, and an empty string has
  // none.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == ' ') continue;
    if (utf8.compare(i, 3, "\xE3\x80\x80") == 0) {
      i += 2;
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace

bool SheetRows::beginRow(int row) {
  if (!error_.empty()) return false;
  if (reading_.watch->cancelled) {
    error_ = cancelledText();
    return false;
  }
  // A row more than one past the last filled row means the row in between was blank, either left
  // out or holding only spaces. Cells of spaces stored from that row onward are erased; cellKey
  // puts the row in the high bits, so lower_bound(cellKey(r, 0)) is the first cell of row r. Since
  // lastFilled_ starts at 1, the earliest end is beginRow(3), with blankRow 2.
  if (!ended_ && row > lastFilled_ + 1) {
    // The list ends at the first row without text; cells of spaces that it
    // holds are not part of the list.
    ended_ = true;
    reading_.notes->blankRow = lastFilled_ + 1;
    CellMap& cells = *reading_.cells;
    cells.erase(cells.lower_bound(cellKey(lastFilled_ + 1, 0)), cells.end());
  }
  row_ = row;
  if (ended_) {
    // Past the blank row only rows with text are counted, down to the limit.
    return row <= kMaxDataRows + 1;
  }
  if (row > kMaxDataRows + 1) {
    error_ = "工作表超过 "_t + model::numberToText(static_cast<long long>(kMaxDataRows)) +
             " 行数据的上限，未读取"_t;
    return false;
  }
  reading_.watch->rows = row;
  // Runs on the reading thread every 512 rows.
  if (row % 512 == 0 && reading_.watch->progress) reading_.watch->progress();
  return true;
}

bool SheetRows::cell(int column, const std::string& utf8, unsigned notes) {
  // Columns outside A to F are ignored but do not stop the reader; after an error, every call
  // returns false.
  if (column < 1 || column > kReadColumns || !error_.empty()) return error_.empty();
  const std::string text = withoutControls(utf8);
  if (ended_) {
    // lastCounted_ makes each row past the blank row count once, however many of its cells hold
    // text.
    if (row_ != lastCounted_ && hasText(text)) {
      lastCounted_ = row_;
      ++reading_.notes->rowsAfterBlank;
    }
    return true;
  }
  SheetNotes& n = *reading_.notes;
  // Rows arrive in ascending order, so checking back() is enough to keep longNumberRows ascending
  // with each row once.
  if ((notes & kLongNumber) && (n.longNumberRows.empty() || n.longNumberRows.back() != row_))
    n.longNumberRows.push_back(row_);
  if (notes & kNoResult) ++n.formulasWithoutResult;
  if (text.empty()) return true;
  // The bytes counted are those left after control characters are dropped; empty cells neither
  // count nor are stored.
  bytes_ += text.size();
  if (bytes_ > kMaxSheetTextBytes) {
    error_ = "工作表的文字超过 "_t +
             model::numberToText(static_cast<long long>(kMaxSheetTextBytes / (1024 * 1024))) +
             " MB 的上限，未读取"_t;
    return false;
  }
  // Copied so that the kept text holds no more memory than its bytes.
  (*reading_.cells)[cellKey(row_, column)] =
      Text::fromGbk(std::string(Text::fromUtf8(text).bytes()));
  // Only text beyond spaces moves lastFilled_. A row of spaces is stored here, and it is erased
  // later if that row turns out to end the list.
  if (row_ > lastFilled_ && hasText(text)) lastFilled_ = row_;
  return true;
}

}  // namespace detail

// Column letters come first, then digits. Both totals are checked after every step, so neither can
// overflow. For example, "aa10" gives column 27 and row 10. An address is refused when it has no
// letters, no digits, a character after the digits or a row of 0. Leading zeros pass, so "a01" is
// row 1.
bool parseAddress(std::string_view address, int* row, int* column) {
  size_t i = 0;
  long long col = 0;
  // ASCII letters only: the locale's idea of a letter does not count.
  for (; i < address.size(); ++i) {
    const char c = address[i];
    if (c >= 'a' && c <= 'z')
      col = col * 26 + (c - 'a' + 1);
    else if (c >= 'A' && c <= 'Z')
      col = col * 26 + (c - 'A' + 1);
    else
      break;
    if (col > kMaxColumns) return false;
  }
  if (i == 0 || i == address.size()) return false;
  long long r = 0;
  for (; i < address.size(); ++i) {
    const char c = address[i];
    if (c < '0' || c > '9') return false;
    r = r * 10 + (c - '0');
    if (r > kMaxRows) return false;
  }
  if (r < 1) return false;
  *row = static_cast<int>(r);
  *column = static_cast<int>(col);
  return true;
}

// --- Workbook -------------------------------------------------------------------------

Workbook::Workbook() = default;
Workbook::~Workbook() = default;

int Workbook::sheetCount() const {
  if (writable_) return 1;
  return source_ ? source_->sheetCount() : 0;
}

// State is cleared before the number is checked, so any failure leaves no current sheet. A
// writable workbook reads nothing, since its single sheet is written_.
bool Workbook::selectSheet(int number) {
  current_.clear();
  notes_ = SheetNotes();
  currentSheet_ = 0;
  warning_ = Text();
  if (number < 1 || number > sheetCount()) {
    error_ =
        "工作簿中没有第 "_t + model::numberToText(static_cast<long long>(number)) + " 个工作表"_t;
    return false;
  }
  if (!writable_ && !source_->readSheet(number - 1, {&current_, &notes_, watch_}, &error_)) {
    // The reader may have filled part of the sheet before failing, so those cells and notes are
    // dropped again.
    current_.clear();
    notes_ = SheetNotes();
    return false;
  }
  if (!writable_) warning_ = source_->partialReason();
  currentSheet_ = number;
  return true;
}

Text Workbook::cellText(const std::string& address) const {
  int row = 0, column = 0;
  if (currentSheet_ == 0 || !parseAddress(address, &row, &column)) return Text();
  const CellMap& cells = writable_ ? written_ : current_;
  auto it = cells.find(cellKey(row, column));
  return it == cells.end() ? Text() : it->second;
}

bool Workbook::writableCell(const std::string& address, std::uint64_t* key) {
  int row = 0, column = 0;
  if (!writable_) {
    error_ = "打开的工作簿只能读取"_t;
    return false;
  }
  if (!parseAddress(address, &row, &column)) {
    error_ = "单元格地址无效："_t + Text::fromUtf8(address);
    return false;
  }
  *key = cellKey(row, column);
  return true;
}

bool Workbook::setNumberFormat(const std::string& address, const Text& format) {
  std::uint64_t key = 0;
  if (!writableCell(address, &key)) return false;
  formats_[key] = format;
  return true;
}

bool Workbook::setCellText(const std::string& address, const Text& text) {
  std::uint64_t key = 0;
  if (!writableCell(address, &key)) return false;
  written_[key] = text;
  return true;
}

Text Workbook::numberFormat(const std::string& address) const {
  int row = 0, column = 0;
  // Formats exist only for writable workbooks; a read-only one always gives "".
  if (!writable_ || !parseAddress(address, &row, &column)) return Text();
  auto it = formats_.find(cellKey(row, column));
  return it == formats_.end() ? Text() : it->second;
}

bool Workbook::saveAs(const std::string& path) {
  if (!writable_) {
    error_ = "打开的工作簿只能读取"_t;
    return false;
  }
  if (path.empty()) {
    error_ = "没有给出文件名"_t;
    return false;
  }
  Text writeError;
  int systemError = 0;
  // replaceFile has writeXlsx write the temporary path. The writer's own message is kept only when
  // the write step failed and the writer gave one; any other failure uses the file message.
  const files::ReplaceResult result = files::replaceFile(
      path,
      [&](const std::string& temp) { return writeXlsx(temp, written_, formats_, &writeError); },
      &systemError);
  if (result == files::ReplaceResult::Done) return true;
  // A cell the workbook cannot hold is named; anything else is the file's.
  error_ = result == files::ReplaceResult::WriteFailed && !writeError.empty()
               ? writeError
               : files::failureMessage(result, path, systemError);
  return false;
}

// --- Application ------------------------------------------------------------------------

Application::Application() = default;
// Quitting closes every workbook, so pointers that add or open returned become void here.
Application::~Application() { quit(); }

Workbook* Application::add() {
  if (quit_) {
    error_ = "电子表格程序已退出"_t;
    return nullptr;
  }
  std::unique_ptr<Workbook> book(new Workbook());
  book->writable_ = true;
  // Sheet 1 is current at once, so cellText works without selectSheet.
  book->currentSheet_ = 1;
  books_.push_back(std::move(book));
  return books_.back().get();
}

Workbook* Application::open(const std::string& path) {
  if (quit_) {
    error_ = "电子表格程序已退出"_t;
    return nullptr;
  }
  // Opened without blocking, so that a FIFO chosen as the file cannot hang
  // the reading; what is not a regular file is named as such.
  unsigned char magic[8] = {};
  {
    // An empty path is treated as a missing file without calling open. Opening a directory
    // read-only can succeed, which is why fstat tells folders apart below.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int code = errno;
      error_ = (path.empty() || code == ENOENT || code == ENOTDIR ? "文件不存在："_t
                : code == EACCES || code == EPERM ? "没有读取文件的权限："_t
                                                  : "无法读取文件："_t) +
               pathText(path);
      return nullptr;
    }
    struct stat st {};
    const bool statted = fstat(fd, &st) == 0;
    ssize_t got = -1;
    // Only a regular file is read; its first 8 bytes go into magic. A shorter file leaves the
    // remaining bytes zero.
    if (statted && S_ISREG(st.st_mode)) {
      do got = ::read(fd, magic, sizeof magic);
      while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    if (statted && S_ISDIR(st.st_mode)) {
      error_ = "所选的是文件夹，不是文件："_t + pathText(path);
      return nullptr;
    }
    if (statted && !S_ISREG(st.st_mode)) {
      error_ = "所选的不是普通文件（如管道或设备），无法作为工作簿读取："_t + pathText(path);
      return nullptr;
    }
    // got stays -1 when fstat failed, and that case is reported as unreadable; 0 means the file is
    // empty.
    if (got <= 0) {
      error_ = got == 0 ? "文件是空的，不是 Excel 工作簿："_t + pathText(path)
                        : "无法读取文件："_t + pathText(path);
      return nullptr;
    }
  }
  // These are the zip signature that begins an .xlsx file and the compound-file signature that
  // begins an .xls file.
  const unsigned char zipMagic[4] = {'P', 'K', 3, 4};
  const unsigned char oleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::unique_ptr<SheetSource> source;
  Text why;
  // A cancel made before opening refuses the file without starting a reader.
  if (watch_.cancelled) {
    why = cancelledText();
  } else if (std::equal(zipMagic, zipMagic + 4, magic)) {
    source = openXlsx(path, &why);
  } else if (std::equal(oleMagic, oleMagic + 8, magic)) {
    source = openXls(path, &why);
  } else {
    // What web systems export under an .xls name: a web page, an XML
    // spreadsheet or delimited text.
    source = openWebExport(path, &why);
  }
  if (!source) {
    error_ = "无法打开工作簿 "_t + pathText(path) + "："_t + why;
    return nullptr;
  }
  std::unique_ptr<Workbook> book(new Workbook());
  book->source_ = std::move(source);
  // The book shares the application's watch, so cancel() and onProgress reach its later
  // selectSheet readings.
  book->watch_ = &watch_;
  books_.push_back(std::move(book));
  return books_.back().get();
}

void Application::closeAll() { books_.clear(); }

void Application::quit() {
  closeAll();
  // The flag is set after closing, and from then on add and open refuse with a message.
  quit_ = true;
}

}  // namespace spreadsheet
