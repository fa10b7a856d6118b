// Parsing a generated 20 MB XML document: into an XmlDocument, against expat
// alone with empty handlers (the floor the document reader stands on).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <string>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/xml/xmldocument.h"

namespace {

const size_t kDocumentBytes = 20u * 1024u * 1024u;

// Entity-like records: nested elements with a few attributes each and text.
const std::string& Document() {
  static const std::string text = [] {
    std::string out;
    out.reserve(kDocumentBytes + 4096);
    out += "<?xml version=\"1.0\" ?>\n<?useEmptyTagHack false?>\n<scene version='3'>\n";
    char line[512];
    for (int i = 0; out.size() < kDocumentBytes; ++i) {
      snprintf(line, sizeof(line),
               "\t<entity type='Door' name='door_%d' uniqueID='%d' position='%d.5 2.25 -%d.75'>\n"
               "\t\t<property name='locked' value='%s'/>\n"
               "\t\t<property name='Open(number):truth' value='&lt;script&gt; %d'/>\n"
               "\t\t<note>\n\t\t\tA door of the level, number %d.\n\t\t</note>\n"
               "\t</entity>\n",
               i, 100000 + i, i % 1000, i % 77, (i & 1) ? "true" : "false", i, i);
      out += line;
    }
    out += "</scene>\n";
    return out;
  }();
  return text;
}

void XMLCALL EmptyStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL EmptyEnd(void*, const XML_Char*) {}
void XMLCALL EmptyText(void*, const XML_Char*, int) {}
void XMLCALL EmptyInstruction(void*, const XML_Char*, const XML_Char*) {}

// expat alone, fed in the same 8192-byte steps as the document reader.
void BM_ExpatEmptyHandlers(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
    XML_SetCharacterDataHandler(parser, EmptyText);
    XML_SetProcessingInstructionHandler(parser, EmptyInstruction);
    size_t offset = 0;
    bool ok = true;
    for (;;) {
      void* buffer = XML_GetBuffer(parser, XmlDocument::kReadChunkSize);
      size_t count = text.size() - offset;
      if (count > static_cast<size_t>(XmlDocument::kReadChunkSize)) count = XmlDocument::kReadChunkSize;
      memcpy(buffer, text.data() + offset, count);
      offset += count;
      if (XML_ParseBuffer(parser, static_cast<int>(count), count == 0) != XML_STATUS_OK) {
        ok = false;
        break;
      }
      if (count == 0) break;
    }
    XML_ParserFree(parser);
    if (!ok) state.SkipWithError("expat failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

// The whole reader: stream, parser with the engine's memory, document tree.
// Arg 1 counts the tree's destruction as well.
void BM_XmlDocumentRead(benchmark::State& state) {
  const std::string& text = Document();
  const bool withDestruction = state.range(0) != 0;
  for (auto _ : state) {
    MemoryStreamBuffer stream(const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()), false);
    XmlDocument* document = new XmlDocument;
    if (!document->Read(stream)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(document->GetRoot()->GetChildCount());
    if (!withDestruction) state.PauseTiming();
    delete document;
    if (!withDestruction) state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlDocumentRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
