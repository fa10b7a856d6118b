// Parsing a generated 20 MB XML document: into an XmlDocument, against expat
// alone with empty handlers (the floor the document reader stands on) and
// against pugixml loading the same bytes into its tree; writing the loaded
// tree back out into memory, against pugixml saving its tree into memory.
// XmlDocument allocates through the memory manager's default path, expat and
// pugixml through malloc / operator new (also the default path here).
//
// Huge pages decide much of the load time (a first touch of a fresh 4 KB
// page costs more than parsing it). The document's storage chunks of 2 MB
// and more ask the system for huge pages, so the program runs every
// benchmark twice, each time in a child process of its own, with the same
// page policy for all sides:
// - "huge pages on": malloc asks for them as well (glibc's tunable
//   glibc.malloc.hugetlb=1), so the peers' memory gets them as ours does;
// - "huge pages off": transparent huge pages are turned off for the process
//   (PR_SET_THP_DISABLE), for ours and the peers alike.
// Each child prints its table, its ratios and how much of its memory ended
// up on huge pages.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bench/ratio.h"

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

// pugixml's load of the same bytes (it copies the buffer and parses in place);
// the tree's destruction is counted, as in BM_XmlDocumentRead/1.
void BM_PugixmlLoad(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    pugi::xml_document document;
    pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_pi, pugi::encoding_utf8);
    if (!result) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(document.first_child());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PugixmlLoad)->Unit(benchmark::kMillisecond);

// Both writers write into memory reserved up front for the whole text.
const uint32_t kOutputReserve = 32u << 20;

// Writes the document tree into a memory stream.
void BM_XmlDocumentWrite(benchmark::State& state) {
  MemoryStreamBuffer source(const_cast<char*>(Document().data()), static_cast<uint32_t>(Document().size()), false);
  XmlDocument document;
  if (!document.Read(source)) state.SkipWithError("read failed");
  size_t written = 0;
  for (auto _ : state) {
    MemoryStreamBuffer out;
    out.Reserve(kOutputReserve);
    if (!document.Write(out)) state.SkipWithError("write failed");
    written = static_cast<size_t>(out.Tell());
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
}
BENCHMARK(BM_XmlDocumentWrite)->Unit(benchmark::kMillisecond);

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

void BM_PugixmlSave(benchmark::State& state) {
  pugi::xml_document document;
  document.load_buffer(Document().data(), Document().size(), pugi::parse_default | pugi::parse_pi, pugi::encoding_utf8);
  size_t written = 0;
  for (auto _ : state) {
    StringWriter out;
    out.text.reserve(kOutputReserve);
    document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    written = out.text.size();
    benchmark::DoNotOptimize(out.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
}
BENCHMARK(BM_PugixmlSave)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

const char kPagesVariable[] = "VELMAR_XML_BENCH_PAGES";

// Kilobytes of the process's anonymous memory on transparent huge pages.
long AnonHugePageKilobytes() {
  FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
  if (!file) return -1;
  char line[256];
  long kilobytes = -1;
  while (std::fgets(line, sizeof line, file)) {
    if (std::sscanf(line, "AnonHugePages: %ld kB", &kilobytes) == 1) break;
  }
  std::fclose(file);
  return kilobytes;
}

// Runs this program again with one page policy; its exit status.
int RunWithPagePolicy(char** argv, bool huge) {
  std::printf("\n==== huge pages %s ====\n", huge ? "on" : "off");
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    setenv(kPagesVariable, huge ? "on" : "off", 1);
    if (huge) {
      setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
    } else if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
      std::perror("PR_SET_THP_DISABLE");
      _exit(1);
    }
    execv("/proc/self/exe", argv);
    std::perror("execv");
    _exit(1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* pages = std::getenv(kPagesVariable);
  if (!pages) {
    const int on = RunWithPagePolicy(argv, true);
    const int off = RunWithPagePolicy(argv, false);
    return on != 0 ? on : off;
  }
  const int result = benchratio::Run(argc, argv,
                                     {{"BM_XmlDocumentRead/1", "BM_ExpatEmptyHandlers"},
                                      {"BM_XmlDocumentRead/1", "BM_PugixmlLoad"},
                                      {"BM_XmlDocumentWrite", "BM_PugixmlSave"}});
  std::printf("huge pages %s: %ld kB of anonymous memory on huge pages at the end\n", pages,
              AnonHugePageKilobytes());
  return result;
}
