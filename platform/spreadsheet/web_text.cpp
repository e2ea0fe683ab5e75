// Delimited text (CSV, tab-separated text) as a spreadsheet program opens it:
// fields separated by the separator the first line uses most (comma, tab or
// semicolon), a field in double quotes may hold separators, line breaks and
// doubled quotes, and every line is a row.
#include <string>
#include <string_view>

#include "platform/spreadsheet/web_export.h"

namespace spreadsheet::detail {

namespace {

// The separator of the first line: the one of comma, tab and semicolon it
// holds most of outside quotes (a comma when it holds none).
char separatorOf(std::string_view text) {
  std::size_t comma = 0, tab = 0, semicolon = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    comma += c == ',';
    tab += c == '\t';
    semicolon += c == ';';
  }
  if (tab > 0 && tab >= comma && tab >= semicolon) return '\t';
  if (semicolon > comma) return ';';
  return ',';
}

class DelimitedParser {
 public:
  explicit DelimitedParser(const SheetReading& reading) : rows_(reading) {}

  // False when the reading ends: the list ended, or *error says why not.
  bool feed(std::string_view text, bool final, Text* error) {
    if (separator_ == 0 && (!text.empty() || final)) separator_ = separatorOf(text);
    for (char c : text) {
      if (!step(c, error)) return false;
    }
    if (final && (column_ > 1 || fieldStarted_ || state_ != State::FieldStart)) {
      if (!endField(error)) return false;
      return endRecord(error);
    }
    return true;
  }

 private:
  enum class State {
    FieldStart,    // nothing of the field read
    Unquoted,      // in a field without quotes, or after its closing quote
    Quoted,        // inside quotes
    QuoteInQuoted  // a quote inside quotes: doubled, or the closing one
  };

  bool step(char c, Text* error) {
    if (afterCr_) {
      afterCr_ = false;
      if (c == '\n') return true;  // the line break was \r\n
    }
    switch (state_) {
      case State::QuoteInQuoted:
        if (c == '"') {
          state_ = State::Quoted;
          return append(c, error);
        }
        state_ = State::Unquoted;
        [[fallthrough]];
      case State::FieldStart:
      case State::Unquoted:
        if (c == separator_) return endField(error);
        if (c == '\r' || c == '\n') {
          afterCr_ = c == '\r';
          return endField(error) && endRecord(error);
        }
        if (c == '"' && state_ == State::FieldStart) {
          state_ = State::Quoted;
          fieldStarted_ = true;
          return true;
        }
        state_ = State::Unquoted;
        fieldStarted_ = true;
        return append(c, error);
      case State::Quoted:
        if (c == '"') {
          state_ = State::QuoteInQuoted;
          return true;
        }
        // A line break inside quotes is one line break of the cell.
        if (c == '\r') {
          afterCr_ = true;
          c = '\n';
        }
        return append(c, error);
    }
    return true;
  }

  bool append(char c, Text* error) {
    if (column_ > kReadColumns) return true;  // read past, not kept
    std::string& field = cells_.at(column_);
    if (field.size() >= kMaxCellBytes) {
      *error = cellTooLong(row_);
      return false;
    }
    field.push_back(c);
    return true;
  }

  bool endField(Text*) {
    if (column_ <= kReadColumns + 1) ++column_;
    state_ = State::FieldStart;
    fieldStarted_ = false;
    return true;
  }

  bool endRecord(Text* error) {
    if (!cells_.flush(row_, &rows_, error)) return false;
    ++row_;
    column_ = 1;
    state_ = State::FieldStart;
    fieldStarted_ = false;
    return true;
  }

  SheetRows rows_;
  RowCells cells_;
  char separator_ = 0;
  State state_ = State::FieldStart;
  bool afterCr_ = false;
  bool fieldStarted_ = false;
  int row_ = 1;
  int column_ = 1;
};

}  // namespace

bool readDelimitedText(const std::string& path, std::size_t skip, const std::string& charset,
                       const SheetReading& reading, Text* error) {
  DelimitedParser parser(reading);
  Text why;
  const bool read = streamDecoded(
      path, skip, charset, reading.watch,
      [&](std::string_view chunk, bool final) { return parser.feed(chunk, final, &why); }, error);
  if (!read) return false;
  if (!why.empty()) {
    *error = why;
    return false;
  }
  return true;
}

}  // namespace spreadsheet::detail
