// Web pages (HTML tables) as a spreadsheet program opens them: the first
// table of the page is the sheet, each of its rows (<tr>) a row, each <td>
// or <th> a cell placed as the spreadsheet places it (a cell spanning
// columns or rows covers them; the next cell takes the first column not
// covered). A cell's text is what the page shows: entities decoded, runs of
// white space one space, <br> and paragraphs line breaks; a table inside a
// cell is part of the cell's text. Read with libxml2's HTML parser, fed as a
// stream, with bounds on how deep the markup nests, how many attributes one
// tag has and how long one token runs.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/spreadsheet/web_export.h"
#include "platform/spreadsheet/xml_stream.h"

namespace spreadsheet::detail {

using model::operator""_t;

namespace {

// Bounds past which a page is hostile: real pages nest a few dozen
// elements, give a tag a few attributes, and no token (a tag, a comment, a
// style sheet, a run of text without markup, which the parser holds whole)
// comes near 4 MB. The attribute bound also keeps the parser linear (it
// compares every attribute of a tag with every other).
constexpr int kMaxDepth = 256;
constexpr int kMaxAttributes = 1024;
constexpr std::size_t kMaxTokenBytes = 4u * 1024 * 1024;
// A spreadsheet program takes at most these spans.
constexpr long long kMaxColspan = 1000;
constexpr long long kMaxRowspan = 65534;

std::string_view name(const xmlChar* n) { return reinterpret_cast<const char*>(n); }

bool isCell(std::string_view n) { return n == "td" || n == "th"; }
bool isBlock(std::string_view n) {
  return n == "p" || n == "div" || n == "li" || n == "tr" || n == "h1" || n == "h2" || n == "h3" ||
         n == "h4" || n == "h5" || n == "h6" || n == "pre" || n == "blockquote";
}

// A span attribute: 1 when missing or not a positive number, else at most max.
long long span(const xmlChar** atts, std::string_view which, long long max) {
  if (!atts) return 1;
  for (int i = 0; atts[i]; i += 2) {
    if (name(atts[i]) != which || !atts[i + 1]) continue;
    const char* v = reinterpret_cast<const char*>(atts[i + 1]);
    while (*v == ' ') ++v;
    long long n = 0;
    for (; *v >= '0' && *v <= '9'; ++v) n = std::min(n * 10 + (*v - '0'), max);
    return n < 1 ? 1 : n;
  }
  return 1;
}

// Counts the attributes of each tag in the bytes before they reach the
// parser.
class TagScan {
 public:
  // False when a tag has more than kMaxAttributes attributes.
  bool scan(std::string_view s) {
    for (char c : s) {
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      switch (state_) {
        case State::Text:
          if (c == '<') state_ = State::Open;
          break;
        case State::Open:
          if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            state_ = State::Name;
            attributes_ = 0;
          } else if (c == '!') {
            state_ = State::Bang;
            dashes_ = 0;
            comment_ = false;
            bangLength_ = 0;
          } else {
            state_ = c == '<' ? State::Open : State::Text;
          }
          break;
        case State::Name:
        case State::Attribute:
          if (c == '>')
            state_ = State::Text;
          else if (space)
            state_ = State::Space;
          else if (c == '"' || c == '\'')
            quote_ = c, state_ = State::Quote;
          break;
        case State::Space:
          if (c == '>') {
            state_ = State::Text;
          } else if (!space && c != '/') {
            if (++attributes_ > kMaxAttributes) return false;
            state_ = State::Attribute;
            if (c == '"' || c == '\'') quote_ = c, state_ = State::Quote;
          }
          break;
        case State::Quote:
          if (c == quote_) state_ = State::Attribute;
          break;
        case State::Bang:
          // <!-- to -->, or <!...> (a document type).
          ++bangLength_;
          if (bangLength_ <= 2 && c == '-') {
            comment_ = bangLength_ == 2;
          } else if (c == '>' && (!comment_ || dashes_ >= 2)) {
            state_ = State::Text;
          }
          dashes_ = c == '-' ? dashes_ + 1 : 0;
          break;
      }
    }
    return true;
  }
  static Text tooMany() {
    return "网页中有元素的属性超过 "_t +
           model::numberToText(static_cast<long long>(kMaxAttributes)) + " 个的上限，未读取"_t;
  }

 private:
  enum class State { Text, Open, Name, Space, Attribute, Quote, Bang };
  State state_ = State::Text;
  char quote_ = '"';
  int attributes_ = 0;
  int dashes_ = 0;
  int bangLength_ = 0;
  bool comment_ = false;
};

class TableReader {
 public:
  explicit TableReader(const SheetReading& reading) : rows_(reading) {}

  void start(std::string_view n, const xmlChar** atts) {
    event_ = true;
    if (++depth_ > kMaxDepth)
      return fail("网页的元素嵌套超过 "_t + model::numberToText(static_cast<long long>(kMaxDepth)) +
                  " 层的上限，未读取"_t);
    if (n == "table") {
      if (++tables_ == 1) {
        found_ = true;
        return;
      }
    }
    if (tables_ == 0) return;
    if (tables_ == 1 && n == "tr") return startRow();
    if (tables_ == 1 && isCell(n)) return startCell(atts);
    if (!inCell_) return;
    if (n == "br") {
      text_ += '\n';
      space_ = false;
      break_ = false;
    } else if (isBlock(n) || n == "table") {
      break_ = !text_.empty();
    } else if (isCell(n)) {
      space_ = !text_.empty();
    }
  }

  void end(std::string_view n) {
    event_ = true;
    --depth_;
    if (n == "table" && tables_ > 0) {
      if (--tables_ == 0) return endTable();
      if (inCell_) break_ = !text_.empty();
      return;
    }
    if (tables_ != 1) {
      if (inCell_ && (isBlock(n) || n == "table")) break_ = !text_.empty();
      return;
    }
    if (n == "tr") return endRow();
    if (isCell(n)) return endCell();
    if (inCell_ && isBlock(n)) break_ = !text_.empty();
  }

  void characters(const char* s, int len) {
    event_ = true;
    if (!inCell_ || column_ > kReadColumns) return;
    for (int i = 0; i < len; ++i) {
      const char c = s[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        space_ = !text_.empty();
        continue;
      }
      if (break_) {
        text_ += '\n';
        break_ = space_ = false;
      } else if (space_) {
        if (text_.back() != '\n') text_ += ' ';
        space_ = false;
      }
      if (text_.size() >= kMaxCellBytes) return fail(cellTooLong(row_));
      text_ += c;
    }
  }

  // The page ended: what is open ends with it.
  void finish() {
    if (tables_ > 0) endTable();
  }

  void attach(htmlParserCtxtPtr ctxt) { ctxt_ = ctxt; }
  bool done() const { return done_; }
  bool found() const { return found_; }
  // The table row reached (0 before the first).
  int row() const { return row_; }
  const Text& failure() const { return failure_; }
  void note() { event_ = true; }
  // Whether the parser reported anything since the last call.
  bool takeEvent() {
    const bool e = event_;
    event_ = false;
    return e;
  }

 private:
  void fail(const Text& why) {
    if (done_) return;
    failure_ = why;
    halt();
  }
  void halt() {
    done_ = true;
    inCell_ = false;
    tables_ = 0;
    if (ctxt_) xmlStopParser(ctxt_);
  }

  void startRow() {
    if (inRow_) endRow();
    if (done_) return;
    inRow_ = true;
    ++row_;
    grid_.beginRow(row_);
    next_ = 1;
  }

  void endRow() {
    if (inCell_) endCell();
    if (!inRow_ || done_) return;
    inRow_ = false;
    Text why;
    if (!cells_.flush(row_, &rows_, &why)) {
      if (why.empty()) return halt();  // a blank row ended the list
      fail(why);
    }
  }

  void startCell(const xmlChar** atts) {
    if (inCell_) endCell();
    if (!inRow_) startRow();  // a cell outside any row starts one
    if (done_) return;
    const long long columns = span(atts, "colspan", kMaxColspan);
    const long long rowsSpanned = span(atts, "rowspan", kMaxRowspan);
    column_ = grid_.freeColumn(next_);
    grid_.place(column_, columns, rowsSpanned);
    next_ = static_cast<int>(std::min<long long>(column_ + columns, kMaxColspan * 20));
    inCell_ = true;
    text_.clear();
    space_ = break_ = false;
  }

  void endCell() {
    if (!inCell_) return;
    inCell_ = false;
    if (column_ > kReadColumns) return;
    // A no-break space shows as a space; spaces and line breaks around the
    // text are not part of it (a cell of only <br> shows empty).
    std::string& cell = cells_.at(column_);
    cell.clear();
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_.compare(i, 2, "\xC2\xA0") == 0) {
        cell += ' ';
        ++i;
      } else {
        cell += text_[i];
      }
    }
    const std::size_t first = cell.find_first_not_of(" \n");
    cell = first == std::string::npos
               ? std::string()
               : cell.substr(first, cell.find_last_not_of(" \n") - first + 1);
  }

  void endTable() {
    if (inRow_) endRow();
    if (!done_) halt();  // the first table is the sheet: the rest of the page is not needed
  }

  htmlParserCtxtPtr ctxt_ = nullptr;
  SheetRows rows_;
  RowCells cells_;
  SpanGrid grid_;
  std::string text_;  // the cell being read
  int depth_ = 0, tables_ = 0, row_ = 0, next_ = 1, column_ = 1;
  bool inRow_ = false, inCell_ = false, space_ = false, break_ = false;
  bool found_ = false, done_ = false, event_ = false;
  Text failure_;
};

TableReader* readerOf(void* ctx) { return static_cast<TableReader*>(ctx); }

void onStart(void* ctx, const xmlChar* n, const xmlChar** atts) {
  TableReader* r = readerOf(ctx);
  if (!r->done()) r->start(name(n), atts);
}
void onEnd(void* ctx, const xmlChar* n) {
  TableReader* r = readerOf(ctx);
  if (!r->done()) r->end(name(n));
}
void onCharacters(void* ctx, const xmlChar* s, int len) {
  TableReader* r = readerOf(ctx);
  if (!r->done()) r->characters(reinterpret_cast<const char*>(s), len);
}
// Comments, scripts and styles are not shown; they only count as progress.
void onOther(void* ctx, const xmlChar*) { readerOf(ctx)->note(); }
void onRaw(void* ctx, const xmlChar*, int) { readerOf(ctx)->note(); }
void onMessage(void*, const char*, ...) {}

}  // namespace

bool readHtmlTable(const std::string& path, std::size_t skip, const std::string& charset,
                   const SheetReading& reading, Text* error) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  htmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.startElement = onStart;
  sax.endElement = onEnd;
  sax.characters = onCharacters;
  sax.ignorableWhitespace = onCharacters;
  sax.cdataBlock = onRaw;
  sax.comment = onOther;
  sax.warning = onMessage;
  sax.error = onMessage;
  TableReader reader(reading);
  // The bytes fed are UTF-8 whatever the page declares: they were decoded
  // on the way in.
  htmlParserCtxtPtr ctxt =
      htmlCreatePushParserCtxt(&sax, &reader, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
  if (!ctxt) {
    *error = "内存不足，无法读取网页"_t;
    return false;
  }
  htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                               HTML_PARSE_IGNORE_ENC | HTML_PARSE_NOIMPLIED);
  reader.attach(ctxt);
  TagScan scan;
  Text why;
  std::size_t sinceEvent = 0;
  const bool read = streamDecoded(
      path, skip, charset, reading.watch,
      [&](std::string_view chunk, bool final) {
        if (!scan.scan(chunk)) {
          why = TagScan::tooMany();
          return false;
        }
        htmlParseChunk(ctxt, chunk.data(), static_cast<int>(chunk.size()), final ? 1 : 0);
        if (reader.done()) return false;
        // The parser holds an unfinished token that long: a tag, an
        // attribute, a comment, a text without markup.
        sinceEvent = reader.takeEvent() ? 0 : sinceEvent + chunk.size();
        if (sinceEvent > kMaxTokenBytes) {
          why = "网页中第 "_t + model::numberToText(static_cast<long long>(reader.row())) +
                " 行附近有一段文字或一个标记超过 "_t + mb(kMaxTokenBytes) + " MB 的上限，未读取"_t;
          return false;
        }
        return true;
      },
      error);
  if (read && why.empty() && !reader.done()) reader.finish();
  htmlFreeParserCtxt(ctxt);
  if (!read) return false;
  if (!why.empty() || !reader.failure().empty()) {
    *error = why.empty() ? reader.failure() : why;
    return false;
  }
  if (!reader.found()) {
    *error = "这是一个网页文件，其中没有表格。请在电子表格程序中打开它，另存为 .xlsx 后再导入。"_t;
    return false;
  }
  return true;
}

}  // namespace spreadsheet::detail
