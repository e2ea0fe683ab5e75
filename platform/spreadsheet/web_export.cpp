// Web exports: what the file is (told by its first bytes), its encoding, and
// what the three readers share.
#include "platform/spreadsheet/web_export.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace spreadsheet::detail {

using model::operator""_t;

namespace {

// Read size for both the UTF-8 scan and the decoding stream. Buffers are sized per chunk, so
// memory use depends on the chunk size and not on the file's size.
constexpr std::size_t kChunk = 64 * 1024;
// Bytes of the file's start looked at to tell what it is and what it declares.
constexpr std::size_t kHeadBytes = 64 * 1024;

// Advice appended to refusals of formats that a spreadsheet program can open and save again as
// .xlsx.
Text saveAsXlsx() { return "请在电子表格程序中打开它，另存为 .xlsx 后再导入。"_t; }

// Only ASCII A–Z are lowered. Bytes 0x80 and up pass through unchanged, so multi-byte UTF-8 or GBK
// sequences are not altered, and the result does not depend on the C locale.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool startsWith(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

// The value after `key` ("charset", "encoding") and an equals sign, without
// quotes: what a web page's <meta> or an XML declaration names.
std::string declaredValue(const std::string& lower, std::string_view key, std::size_t from = 0) {
  // Expects lowercased input. An occurrence of key that is not followed by '=' is skipped and the
  // search goes on. For example, `content="text/html; charset=utf-8"` gives "utf-8", and `<meta
  // charset='gb2312'>` gives "gb2312".
  std::size_t at = lower.find(key, from);
  while (at != std::string::npos) {
    std::size_t i = at + key.size();
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
    if (i < lower.size() && lower[i] == '=') {
      ++i;
      while (i < lower.size() && (lower[i] == ' ' || lower[i] == '"' || lower[i] == '\'')) ++i;
      std::size_t end = i;
      // The value stops at the first character outside letters, digits and -_.:, so a closing
      // quote, ';' or '>' ends it.
      while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) ||
                                    std::strchr("-_.:", lower[end])))
        ++end;
      if (end > i) return lower.substr(i, end - i);
    }
    at = lower.find(key, at + key.size());
  }
  return std::string();
}

// The iconv name of a declared charset; "" when it is unknown or says
// UTF-16 without a byte order mark (the bytes then say otherwise).
std::string charsetName(const std::string& declared) {
  if (declared.empty()) return std::string();
  // GB18030 is a superset of GBK and GB2312, so it decodes text labelled with any of these names.
  static const char* const kChinese[] = {"gbk",    "gb2312",   "gb_2312-80", "x-gbk",   "cp936",
                                         "ms936",  "gb18030",  "x-gb18030",  "chinese", "csgb2312",
                                         "euc-cn", "x-euc-cn", "windows-936"};
  for (const char* name : kChinese)
    if (declared == name) return "GB18030";
  if (declared == "utf-8" || declared == "utf8") return "UTF-8";
  if (startsWith(declared, "utf-16") || startsWith(declared, "unicode")) return std::string();
  // Any other name is kept only if iconv can open a converter from it, so streamDecoded is later
  // given a name it accepts. This descriptor only tests the name and is closed at once.
  iconv_t cd = iconv_open("UTF-8", declared.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  iconv_close(cd);
  return declared;
}

// Whether the file from byte skip on is UTF-8 throughout; false also when
// it cannot be read.
bool fileIsUtf8(const std::string& path, std::size_t skip, ReadWatch* watch) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(skip));
  std::vector<char> buf(kChunk);
  // need and lead carry across chunks, so a character split between two reads is still checked as
  // a whole.
  int need = 0;  // continuation bytes still expected
  unsigned char lead = 0;
  bool second = false;
  while (in) {
    if (watch && watch->cancelled) return false;
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(buf[static_cast<std::size_t>(i)]);
      if (need > 0) {
        if ((b & 0xC0) != 0x80) return false;
        // The second byte excludes overlong forms, surrogates and code
        // points past U+10FFFF.
        if (second && ((lead == 0xE0 && b < 0xA0) || (lead == 0xED && b > 0x9F) ||
                       (lead == 0xF0 && b < 0x90) || (lead == 0xF4 && b > 0x8F)))
          return false;
        second = false;
        --need;
        continue;
      }
      if (b < 0x80) continue;
      lead = b;
      second = true;
      // Leads C2–DF take one continuation byte, E0–EF take two and F0–F4 take three. C0, C1, F5–FF
      // and a stray 80–BF are not UTF-8. For example, ED A0 80 would encode a surrogate and is
      // rejected at A0.
      if (b >= 0xC2 && b <= 0xDF)
        need = 1;
      else if (b >= 0xE0 && b <= 0xEF)
        need = 2;
      else if (b >= 0xF0 && b <= 0xF4)
        need = 3;
      else
        return false;
    }
    if (n == 0) break;
  }
  // A sequence cut off by the end of the file leaves need above zero, so the file is not taken as
  // UTF-8.
  return need == 0;
}

// What a file that is none of the formats read is, for the message.
// "" for a text file of none of them.
Text notReadable(const std::string& head, bool binary) {
  // Compares the file's first bytes with well-known signatures: PDF, PNG, JPEG and GIF, then RAR,
  // 7z and gzip.
  auto has = [&head](const char* magic, std::size_t n) {
    return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
  };
  if (has("%PDF", 4)) return "这是一个 PDF 文件，不是电子表格。"_t + saveAsXlsx();
  if (has("\x89PNG", 4) || has("\xFF\xD8\xFF", 3) || has("GIF8", 4))
    return "这是一个图片文件，不是电子表格。请选择名单所在的电子表格文件。"_t;
  if (has("Rar!", 4) || has("7z\xBC\xAF", 4) || has("\x1F\x8B", 2))
    return "这是一个压缩文件，不是电子表格。请先解压，再选择其中的电子表格文件。"_t;
  // The caller sets binary when the start of the file holds a NUL byte. A text file of no known
  // kind gets "" and goes on to be read as markup or delimited text.
  if (!binary) return Text();
  return "文件内容无法识别：它既不是 Excel 工作簿（.xlsx、.xls），也不是网页、文本或 XML 表格。"_t +
         saveAsXlsx();
}

enum class Kind { Html, Xml, Text };

class WebSource : public SheetSource {
 public:
  WebSource(Kind kind, std::string path, std::size_t skip, std::string charset)
      : kind_(kind), path_(std::move(path)), skip_(skip), charset_(std::move(charset)) {}
  int sheetCount() const override { return 1; }
  bool readSheet(int, const SheetReading& reading, Text* error) override {
    // An empty charset_ means there was no BOM and no usable declaration. The whole file is then
    // scanned once for UTF-8 before the reader reads it again. Anything that is not UTF-8 is read
    // as GB18030.
    std::string charset = charset_;
    if (charset.empty()) {
      charset = fileIsUtf8(path_, skip_, reading.watch) ? "UTF-8" : "GB18030";
      if (reading.watch->cancelled) {
        *error = cancelledText();
        return false;
      }
    }
    switch (kind_) {
      case Kind::Html:
        return readHtmlTable(path_, skip_, charset, reading, error);
      case Kind::Xml:
        return readXmlSpreadsheet(path_, skip_, charset, reading, error);
      case Kind::Text:
        break;
    }
    // Kind::Text falls through to here and is read as delimited text.
    return readDelimitedText(path_, skip_, charset, reading, error);
  }

 private:
  Kind kind_;
  std::string path_;
  std::size_t skip_;
  std::string charset_;  // "" : told by the bytes when the sheet is read
};

}  // namespace

Text cellTooLong(int row) {
  return "第 "_t + model::numberToText(static_cast<long long>(row)) +
         " 行有一个单元格的文字超过 32767 个字符的上限，未读取。请缩短后重试。"_t;
}

std::unique_ptr<SheetSource> openWebExport(const std::string& path, Text* error) {
  // Only the first kHeadBytes are examined. A short or unreadable file leaves head shorter, down
  // to empty, and an empty start ends up as Kind::Text.
  std::string head(kHeadBytes, '\0');
  {
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  std::size_t skip = 0;
  std::string charset;
  std::string text = head;  // the start as ASCII-compatible text
  // A BOM fixes the charset and is skipped when the sheet is read.
  if (startsWith(head, "\xEF\xBB\xBF")) {
    skip = 3;
    charset = "UTF-8";
  } else if (startsWith(head, "\xFF\xFE") || startsWith(head, "\xFE\xFF")) {
    skip = 2;
    charset = head[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
    text.clear();
    // Only the ASCII characters matter to what follows.
    for (std::size_t i = 2; i + 1 < head.size(); i += 2) {
      const char lo = head[i + (charset == "UTF-16LE" ? 0 : 1)];
      const char hi = head[i + (charset == "UTF-16LE" ? 1 : 0)];
      // Each two-byte unit with a zero high byte and a non-zero low byte becomes that ASCII
      // character; any other unit becomes '?'. For example, the LE bytes 3C 00 68 00 give "<h". A
      // trailing odd byte is dropped.
      text.push_back(hi == 0 && lo != 0 ? lo : '?');
    }
  }
  // A NUL byte in a start that is not UTF-16 marks the file as binary. The UTF-16 projection never
  // holds a NUL, since zero units become '?'.
  const Text what = notReadable(head, skip != 2 && text.find('\0') != std::string::npos);
  if (!what.empty()) {
    *error = what;
    return nullptr;
  }
  // After a UTF-8 BOM, text still begins with the BOM's three bytes, so they are cut here. The
  // UTF-16 projection already starts past its mark. Leading white space is then removed so that
  // the prefix tests see the first markup.
  std::string lower = lowerAscii(text.substr(std::min(skip == 3 ? skip : 0, text.size())));
  lower.erase(0, std::min(lower.find_first_not_of(" \t\r\n"), lower.size()));
  // A MIME header or multipart/related is refused here, before the markup tests below could take
  // the file for HTML.
  if (startsWith(lower, "mime-version:") || lower.find("multipart/related") != std::string::npos) {
    *error = "这是一个单个文件网页（.mht），无法直接读取。"_t + saveAsXlsx();
    return nullptr;
  }
  if (startsWith(lower, "{\\rtf")) {
    *error = "这是一个 RTF 文档，不是电子表格。"_t + saveAsXlsx();
    return nullptr;
  }
  // A start that neither begins with '<' nor contains <table or <html stays Text.
  Kind kind = Kind::Text;
  if (startsWith(lower, "<?xml") || startsWith(lower, "<workbook") ||
      startsWith(lower, "<ss:workbook")) {
    // The namespace must appear within the first kHeadBytes.
    if (lower.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos) {
      kind = Kind::Xml;
    } else if (lower.find("<html") != std::string::npos) {
      kind = Kind::Html;
    } else {
      *error = "这是一个 XML 文件，但不是 Excel 2003 XML 表格。"_t + saveAsXlsx();
      return nullptr;
    }
  } else if (startsWith(lower, "<") || lower.find("<table") != std::string::npos ||
             lower.find("<html") != std::string::npos) {
    // A page may begin with a line of text before its markup.
    kind = Kind::Html;
  }
  // A BOM's charset wins over any declaration. HTML takes the first charset= anywhere in the
  // start. XML takes the encoding only from inside its <?xml … ?> declaration. Delimited text is
  // told by its bytes at read time.
  if (charset.empty()) {
    if (kind == Kind::Html) charset = charsetName(declaredValue(lower, "charset"));
    if (kind == Kind::Xml) {
      const std::size_t declEnd = lower.find("?>");
      if (startsWith(lower, "<?xml") && declEnd != std::string::npos)
        charset = charsetName(declaredValue(lower.substr(0, declEnd), "encoding"));
    }
  }
  return std::make_unique<WebSource>(kind, path, skip, charset);
}

bool streamDecoded(const std::string& path, std::size_t skip, const std::string& charset,
                   ReadWatch* watch,
                   const std::function<bool(std::string_view chunk, bool final)>& sink,
                   Text* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "无法读取文件"_t;
    return false;
  }
  in.seekg(static_cast<std::streamoff>(skip));
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = "无法转换文件的文字编码"_t;
    return false;
  }
  // A character of UTF-16 is two bytes: what cannot be read is skipped so.
  const std::size_t unit = startsWith(charset, "UTF-16") ? 2 : 1;
  // raw holds the undecoded tail of the previous round, then the new bytes. If a chunk ends with
  // two of a character's three UTF-8 bytes, iconv stops with EINVAL, those two bytes stay in raw,
  // and the next read completes them.
  std::vector<char> raw;  // bytes of an unfinished character, then the chunk
  std::string out;
  std::vector<char> buf(kChunk);
  bool ok = true;
  for (bool final = false; !final && ok;) {
    if (watch->cancelled) {
      *error = cancelledText();
      ok = false;
      break;
    }
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0 && in.bad()) {
      *error = "无法读取文件"_t;
      ok = false;
      break;
    }
    // The last round reads nothing but still decodes what raw holds, with final set. A character
    // cut off at the end of the file then becomes '?', and sink sees final exactly once.
    final = n == 0;
    raw.insert(raw.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    // Four output bytes per input byte plus slack. When that is short, the E2BIG branch doubles
    // the buffer and keeps what is already written.
    out.assign(raw.size() * 4 + 16, '\0');
    char* src = raw.data();
    std::size_t srcLeft = raw.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
      if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
      const int why = errno;
      if (why == EINVAL && !final) break;  // the rest comes with the next chunk
      // On a bad sequence, dstLeft == 0 also grows the buffer, so the '?' has room. E2BIG needs
      // only the growth before iconv is retried.
      if (why == E2BIG || dstLeft == 0) {
        const std::size_t used = static_cast<std::size_t>(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = out.size() - used;
        if (why == E2BIG) continue;
      }
      // Not a character of the encoding: "?" in its place.
      *dst++ = '?';
      --dstLeft;
      // A bad sequence is passed over one unit at a time: one byte, or two bytes for UTF-16 so
      // that the units after it stay aligned.
      const std::size_t step = std::min(unit, srcLeft);
      src += step;
      srcLeft -= step;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    // Only the unconverted tail, srcLeft bytes long, is kept for the next round.
    raw.erase(raw.begin(), raw.end() - static_cast<std::ptrdiff_t>(srcLeft));
    // A false from sink ends the read early, and the function still returns true. The sink keeps
    // its own reason for stopping.
    if (!sink(out, final)) break;
  }
  iconv_close(cd);
  return ok;
}

int SpanGrid::freeColumn(int from) const {
  // A column counts as taken when a cell placed earlier covers it in this row. For example, after
  // a cell at A with rowspan 2 in row 1, coveredTo_[1] is 2, so in row 2 freeColumn(1) returns 2.
  // The result is kReadColumns + 1 when every tracked column from `from` on is covered.
  int c = from < 1 ? 1 : from;
  while (c <= kReadColumns && coveredTo_[c] >= row_) ++c;
  return c;
}

void SpanGrid::place(int column, long long columns, long long rows) {
  // Computed in long long, since a span may run into thousands. A span of one row still covers the
  // current row, so later cells of the same row skip that column.
  const long long last = static_cast<long long>(column) + columns - 1;
  for (long long c = column; c <= last && c <= kReadColumns; ++c)
    coveredTo_[c] = std::max(coveredTo_[c], row_ + rows - 1);
}

void RowCells::clear() {
  for (std::string& c : cells_) c.clear();
  // Note bits are ORed in by note, so they must be zeroed between rows.
  for (unsigned& n : notes_) n = 0;
}

bool RowCells::flush(int row, SheetRows* rows, Text* error) {
  if (!rows->beginRow(row)) {
    *error = rows->error();
    return false;
  }
  // Columns are 1-based, while cells_ and notes_ are 0-based. Empty cells are handed on too. The
  // first refusal stops the row, with the error from SheetRows, which may be empty.
  for (int c = 1; c <= kReadColumns; ++c) {
    if (!rows->cell(c, cells_[c - 1], notes_[c - 1])) {
      *error = rows->error();
      return false;
    }
  }
  clear();
  return true;
}

}  // namespace spreadsheet::detail
