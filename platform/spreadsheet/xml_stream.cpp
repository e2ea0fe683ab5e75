// The bounded streaming XML parser shared by the workbook readers.
#include "platform/spreadsheet/xml_stream.h"

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>

namespace spreadsheet::detail {

using model::operator""_t;

namespace {

// The markup of the parts read nests a dozen levels at most and gives an
// element a dozen attributes at most; no tag, attribute or run of text
// comes near a megabyte (a cell holds at most 32767 characters). Past these
// bounds a part is hostile. They also keep expat linear: it scans an
// unfinished token again with every chunk fed, so one token without bound
// costs time in the square of its length.
constexpr int kMaxDepth = 64;
constexpr int kMaxAttributes = 64;
constexpr std::size_t kMaxTokenBytes = 1024 * 1024;

// No exception may cross expat's C frames: one ends the reading with a reason.
template <typename F>
void guarded(XmlHandler* h, F&& f) {
  if (h->done()) return;
  try {
    f();
  } catch (const std::bad_alloc&) {
    h->fail("内存不足，无法读取工作簿"_t);
  } catch (const std::exception&) {
    h->fail("工作簿内容无法读取"_t);
  }
}

// expat's memory, counted for the parser in use on this thread (a part is
// parsed to its end before the next starts): past kMaxParserBytes an
// allocation fails, and expat reports that it is out of memory.
struct ParserMemory {
  std::size_t used = 0;
  bool exhausted = false;
};
thread_local ParserMemory* tParserMemory = nullptr;

struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
  ParserMemory* owner;
};

// Counts n more bytes for m; false (and nothing counted) past the bound.
bool take(ParserMemory* m, std::size_t n) {
  if (!m) return true;
  if (n > kMaxParserBytes - m->used) {
    m->exhausted = true;
    return false;
  }
  m->used += n;
  return true;
}

void* XMLCALL countedMalloc(std::size_t n) {
  ParserMemory* m = tParserMemory;
  if (!take(m, n)) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + n));
  if (!h) {
    if (m) m->used -= n;
    return nullptr;
  }
  h->size = n;
  h->owner = m;
  return h + 1;
}

void XMLCALL countedFree(void* p) {
  if (!p) return;
  BlockHeader* h = static_cast<BlockHeader*>(p) - 1;
  if (h->owner) h->owner->used -= h->size;
  std::free(h);
}

void* XMLCALL countedRealloc(void* p, std::size_t n) {
  if (!p) return countedMalloc(n);
  BlockHeader* h = static_cast<BlockHeader*>(p) - 1;
  ParserMemory* m = h->owner;
  const std::size_t old = h->size;
  if (n > old && !take(m, n - old)) return nullptr;
  auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + n));
  if (!moved) {
    if (m && n > old) m->used -= n - old;
    return nullptr;
  }
  if (m && n < old) m->used -= old - n;
  moved->size = n;
  return moved + 1;
}

// One part being parsed: its handler, and what bounds its markup.
struct PartParse {
  XmlHandler* handler = nullptr;
  XML_Parser parser = nullptr;
  const Text* part = nullptr;
  int depth = 0;
  std::size_t textRun = 0;  // bytes of text since the last tag
  XML_Index lastEvent = 0;  // where the last element or text began
  void refuse(const Text& why) { handler->fail(why + "："_t + *part); }
};

void XMLCALL onStart(void* data, const char* name, const char** attrs) {
  auto* p = static_cast<PartParse*>(data);
  if (p->handler->done()) return;
  p->lastEvent = XML_GetCurrentByteIndex(p->parser);
  p->textRun = 0;
  if (++p->depth > kMaxDepth)
    return p->refuse("工作簿部件的元素嵌套超过 "_t +
                     model::numberToText(static_cast<long long>(kMaxDepth)) + " 层的上限"_t);
  int n = 0;
  while (attrs[n]) n += 2;
  if (n / 2 > kMaxAttributes)
    return p->refuse("工作簿部件中有元素的属性超过 "_t +
                     model::numberToText(static_cast<long long>(kMaxAttributes)) + " 个的上限"_t);
  guarded(p->handler, [&] { p->handler->start(localName(name), attrs); });
}
void XMLCALL onEnd(void* data, const char* name) {
  auto* p = static_cast<PartParse*>(data);
  if (p->handler->done()) return;
  p->lastEvent = XML_GetCurrentByteIndex(p->parser);
  p->textRun = 0;
  --p->depth;
  guarded(p->handler, [&] { p->handler->end(localName(name)); });
}
void XMLCALL onText(void* data, const char* s, int len) {
  auto* p = static_cast<PartParse*>(data);
  if (p->handler->done()) return;
  p->lastEvent = XML_GetCurrentByteIndex(p->parser);
  p->textRun += static_cast<std::size_t>(len);
  if (p->textRun > kMaxTokenBytes)
    return p->refuse("工作簿部件中有一段文字超过 "_t + mb(kMaxTokenBytes) + " MB 的上限"_t);
  guarded(p->handler, [&] { p->handler->text(s, len); });
}
// The parts of a workbook never declare a document type; one that does may
// be trying entity expansion, and is refused.
void XMLCALL onDoctype(void* data, const char*, const char*, const char*, int) {
  static_cast<PartParse*>(data)->handler->fail("工作簿部件含有不允许的文档类型声明"_t);
}

}  // namespace

Text mb(std::size_t bytes) {
  return model::numberToText(static_cast<long long>(bytes / (1024 * 1024)));
}

std::string_view localName(const char* name) {
  std::string_view n = name;
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

const char* attribute(const char** attrs, std::string_view name) {
  for (int i = 0; attrs[i]; i += 2)
    if (localName(attrs[i]) == name) return attrs[i + 1];
  return nullptr;
}

struct XmlStream::Parse {
  ParserMemory memory;
  PartParse part;
  Text partName;
  std::size_t total = 0;
};

XmlStream::XmlStream(XmlHandler* handler, const Text& part, const char* encoding)
    : parse_(new Parse) {
  parse_->partName = part;
  // Every allocation of this parser is counted, from its creation to its end.
  ParserMemory* const outer = tParserMemory;
  tParserMemory = &parse_->memory;
  const XML_Memory_Handling_Suite suite = {countedMalloc, countedRealloc, countedFree};
  XML_Parser parser = XML_ParserCreate_MM(encoding, &suite, nullptr);
  tParserMemory = outer;
  PartParse& p = parse_->part;
  p.handler = handler;
  p.parser = parser;
  p.part = &parse_->partName;
  if (!parser) return;
  handler->attach(parser);
  XML_SetUserData(parser, &p);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  XML_SetStartDoctypeDeclHandler(parser, onDoctype);
}

XmlStream::~XmlStream() {
  if (parse_->part.parser) {
    ParserMemory* const outer = tParserMemory;
    tParserMemory = &parse_->memory;
    XML_ParserFree(parse_->part.parser);
    tParserMemory = outer;
  }
  delete parse_;
}

XmlStream::Step XmlStream::feed(const char* data, std::size_t n, bool final, Text* why) {
  PartParse& p = parse_->part;
  if (!p.parser) {
    *why = "内存不足，无法读取工作簿"_t;
    return Step::Failed;
  }
  const Text& part = parse_->partName;
  ParserMemory* const outer = tParserMemory;
  tParserMemory = &parse_->memory;
  parse_->total += n;
  Step step = Step::More;
  if (XML_Parse(p.parser, data, static_cast<int>(n), final) == XML_STATUS_ERROR) {
    XmlHandler* handler = p.handler;
    if (!handler->failure().empty()) {
      *why = handler->failure();
      step = Step::Failed;
    } else if (handler->stopped()) {
      step = Step::Stopped;
    } else if (XML_GetErrorCode(p.parser) == XML_ERROR_NO_MEMORY) {
      *why = parse_->memory.exhausted ? "工作簿部件过于复杂，读取所需内存超过 "_t +
                                            mb(kMaxParserBytes) + " MB 的上限："_t + part
                                      : "内存不足，无法读取工作簿"_t;
      step = Step::Failed;
    } else {
      *why = "工作簿部件不是有效的 XML："_t + part + "（第 "_t +
             model::numberToText(static_cast<long long>(XML_GetCurrentLineNumber(p.parser))) +
             " 行："_t + Text::fromUtf8(XML_ErrorString(XML_GetErrorCode(p.parser))) + "）"_t;
      step = Step::NotXml;
    }
  } else if (p.handler->stopped()) {
    step = Step::Stopped;
  } else if (parse_->total - static_cast<std::size_t>(p.lastEvent) > kMaxTokenBytes) {
    // expat holds an unfinished token that long: a tag, an attribute,
    // a comment.
    *why = "工作簿部件中有一个标记（标签、属性或注释）超过 "_t + mb(kMaxTokenBytes) +
           " MB 的上限："_t + part;
    step = Step::Failed;
  }
  tParserMemory = outer;
  return step;
}

}  // namespace spreadsheet::detail
