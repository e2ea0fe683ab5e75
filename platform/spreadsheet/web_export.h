// Participant lists that web systems export under an .xls name: HTML
// tables, delimited text and Excel 2003 XML (SpreadsheetML), read as a
// spreadsheet program shows them (platform/spreadsheet*.cpp only).
//
// Such a workbook has one sheet: the file's first table or first worksheet,
// read under the same rules as the other readers (columns A to F down to the
// first blank row, the same limits; see spreadsheet_source.h). The file is
// read as a stream, in bounded memory, and decoded to UTF-8 on the way:
// - by its byte order mark (UTF-8, UTF-16);
// - else by what it declares (a web page's <meta> charset, an XML
//   declaration's encoding);
// - else as UTF-8 when every byte sequence of it is UTF-8, and as GBK
//   (GB18030) when not, as a Chinese system's spreadsheet program reads it.
// Texts of web pages and delimited text are read as written: digits stay
// text, so leading zeros and every digit of an identity number are kept.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/spreadsheet/spreadsheet_source.h"

namespace spreadsheet::detail {

// A file that is neither a zip archive nor a compound file: a web page, an
// XML spreadsheet or delimited text is opened (its sheet is read on
// selection); anything else is refused with what the file is and what to
// do.
std::unique_ptr<SheetSource> openWebExport(const std::string& path, Text* error);

// --- Shared by the web export readers ---------------------------------------------------

// The message for a cell longer than kMaxCellBytes in `row`.
Text cellTooLong(int row);

// Reads the file from byte `skip` on (past a byte order mark) in chunks,
// decodes them from `charset` (an iconv name; "UTF-8" checks the bytes) to
// UTF-8 and hands each to `sink` (final: the last). Invalid sequences read
// as "?". Stops when sink returns false; false with *error when the file
// cannot be read or the watch is cancelled.
bool streamDecoded(const std::string& path, std::size_t skip, const std::string& charset,
                   ReadWatch* watch,
                   const std::function<bool(std::string_view chunk, bool final)>& sink,
                   Text* error);

// Where the cells of a table fall when cells span several columns and rows
// (colspan and rowspan of a web page, MergeAcross and MergeDown of an XML
// spreadsheet): a cell takes the first column not covered from above. Only
// columns A to F are tracked; past them every column is free.
class SpanGrid {
 public:
  void beginRow(int row) { row_ = row; }
  // The first column at or after `from` that no cell of a row above covers.
  int freeColumn(int from) const;
  // A cell at `column` of the current row spanning `columns` and `rows`.
  void place(int column, long long columns, long long rows);

 private:
  int row_ = 0;
  long long coveredTo_[kReadColumns + 1] = {};  // last row covered, by column
};

// One row's cells in columns A to F, handed on to SheetRows when the row ends.
class RowCells {
 public:
  void clear();
  std::string& at(int column) { return cells_[column - 1]; }
  // Notes (CellNote bits) of the cell at column.
  void note(int column, unsigned bits) { notes_[column - 1] |= bits; }
  // Hands the row to rows; false when the reading ends there (*error then
  // holds a failure, or is empty when a blank row ended the list).
  bool flush(int row, SheetRows* rows, Text* error);

 private:
  std::string cells_[kReadColumns];
  unsigned notes_[kReadColumns] = {};
};

// The three readers of one sheet, over a file whose format is known.
bool readHtmlTable(const std::string& path, std::size_t skip, const std::string& charset,
                   const SheetReading& reading, Text* error);
bool readDelimitedText(const std::string& path, std::size_t skip, const std::string& charset,
                       const SheetReading& reading, Text* error);
bool readXmlSpreadsheet(const std::string& path, std::size_t skip, const std::string& charset,
                        const SheetReading& reading, Text* error);

}  // namespace spreadsheet::detail
