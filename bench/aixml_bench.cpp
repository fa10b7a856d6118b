// Parsing a generated 2 MB AI world definition in the middleware's XML
// subset: into a data tree through Nav::CXmlTextParser (every node and
// string allocated through the kernel's allocator, over malloc here), against
// expat alone with empty handlers on the same bytes. The ratio includes
// building the tree, which expat's side does not do.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/aibenchhost.h"
#include "bench/ratio.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmltextparser.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

namespace {

const size_t kWorldDefinitionBytes = 2u * 1024u * 1024u;

// Entities, brains with their agents and services, as a world definition
// lists them, until the text is 2 MB.
const std::string& WorldDefinition() {
  static const std::string text = [] {
    std::string out;
    out.reserve(kWorldDefinitionBytes + 4096);
    out += "<?xml version=\"1.0\"?>\n<!-- generated world -->\n<World>\n"
           "  <WorldClass>CWorld</WorldClass>\n  <OneMeter>1.0</OneMeter>\n  <Tpf>16</Tpf>\n"
           "  <MaxEntity>500</MaxEntity>\n  <Entities>\n";
    char record[1024];
    for (int i = 0; out.size() < kWorldDefinitionBytes; ++i) {
      std::snprintf(record, sizeof(record),
                    "    <Entity Name=\"Guard%d\">\n"
                    "      <Class>WayfindNPCEntity</Class>\n      <ActionClass>WayfindNPCAction</ActionClass>\n"
                    "      <Brain>Brain%d</Brain>\n      <Profile>Default</Profile>\n"
                    "      <_note>patrols the yard, post %d</_note>\n"
                    "    </Entity>\n"
                    "    <Brain Name=\"Brain%d\">\n      <Class>WayfindNPCBrain</Class>\n"
                    "      <Agent>Goto%d</Agent>\n      <Service>Finder</Service>\n"
                    "      <Speed>%d.5</Speed>\n    </Brain>\n",
                    i, i, i, i, i % 7, i % 9);
      out += record;
    }
    out += "  </Entities>\n</World>\n";
    return out;
  }();
  return text;
}

void StartAixmlKernel() {
  static bool started = [] {
    Wayfind::CParamBlock block;
    block.allocate = AiBenchAllocate;
    block.free = AiBenchFree;
    block.allocatorListCapacity = 4;
    return Wayfind::Initialise(block);
  }();
  (void)started;
}

void BM_AiXmlSubsetParse(benchmark::State& state) {
  StartAixmlKernel();
  const std::string& text = WorldDefinition();
  size_t nodes = 0;
  for (auto _ : state) {
    Nav::CData* root = new Nav::CData();
    Nav::CXmlTextParser parser;
    if (!parser.Parse(text.data(), static_cast<uint32_t>(text.size()), root)) state.SkipWithError("refused");
    nodes = root->GetChild(4) ? root->GetChild(4)->GetChildCount() : 0;
    delete root;
  }
  state.counters["entities_and_brains"] = static_cast<double>(nodes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AiXmlSubsetParse)->Unit(benchmark::kMillisecond);

void XMLCALL AixmlEmptyStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL AixmlEmptyEnd(void*, const XML_Char*) {}
void XMLCALL AixmlEmptyText(void*, const XML_Char*, int) {}

void BM_AiXmlExpatEmptyHandlers(benchmark::State& state) {
  const std::string& text = WorldDefinition();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(parser, AixmlEmptyStart, AixmlEmptyEnd);
    XML_SetCharacterDataHandler(parser, AixmlEmptyText);
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AiXmlExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_AiXmlSubsetParse", "BM_AiXmlExpatEmptyHandlers"})
