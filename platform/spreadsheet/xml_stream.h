// A bounded streaming XML parser (expat) for the workbook readers
// (platform/spreadsheet*.cpp only).
//
// A document is fed in chunks to a handler. The markup is bounded (how deep
// it nests, how long one token runs, how many attributes an element has, how
// much memory the parser takes), so that no document can make expat take
// gigabytes or time in the square of its size; a document type declaration
// is refused (it may be trying entity expansion).
#pragma once

#include <expat.h>

#include <cstddef>
#include <string_view>

#include "platform/spreadsheet/spreadsheet_source.h"

namespace spreadsheet::detail {

// Bytes of one document inflated or read at most, unless its handler says
// otherwise.
constexpr std::size_t kMaxPartBytes = 64u * 1024 * 1024;
// Memory one parser may take: its buffer, its open elements, and every
// distinct name it has met.
constexpr std::size_t kMaxParserBytes = 32u * 1024 * 1024;

// Element or attribute name without its namespace prefix ("x:c" is "c").
std::string_view localName(const char* name);
// The value of the attribute of that local name, or nullptr.
const char* attribute(const char** attrs, std::string_view name);
// Whole megabytes of a byte count, as text.
Text mb(std::size_t bytes);

// What a document's parser does with its elements. A handler ends the
// reading early with stop() (done: the rest is not needed) or fail()
// (damage).
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view name, const char** attrs) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(const char*, int) {}
  // Bytes of the document that may be read by now.
  virtual std::size_t byteLimit() const { return kMaxPartBytes; }
  // How the limit grows, for the message ("" when it does not).
  virtual Text limitNote() const { return Text(); }

  void stop() {
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }
  void fail(const Text& why) {
    if (failure_.empty()) failure_ = why;
    XML_StopParser(parser_, XML_FALSE);
  }
  bool stopped() const { return stopped_; }
  // Stopped or failed: expat may still deliver what it holds; it is ignored.
  bool done() const { return stopped_ || !failure_.empty(); }
  const Text& failure() const { return failure_; }
  void attach(XML_Parser p) { parser_ = p; }

 private:
  XML_Parser parser_ = nullptr;
  bool stopped_ = false;
  Text failure_;
};

// One document parsed through its handler. Messages name the document by
// `part` (a part of an .xlsx package, or what the file is).
class XmlStream {
 public:
  // encoding: what the bytes fed are, overriding the document's own
  // declaration (nullptr: as the document declares).
  XmlStream(XmlHandler* handler, const Text& part, const char* encoding = nullptr);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  enum class Step {
    More,     // fed; give the next chunk
    Stopped,  // the handler has all it needs
    Failed,   // *why: damage, a limit, no memory
    NotXml,   // *why: the markup is not XML
  };
  // Parses the next chunk of the document (final: the last one).
  Step feed(const char* data, std::size_t n, bool final, Text* why);

 private:
  struct Parse;
  Parse* parse_;
};

}  // namespace spreadsheet::detail
