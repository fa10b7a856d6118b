// Reading a pivot book of 2,000 sheets from its info-file XML, as a reload
// does: the document parsed by our XML reader, then the book read from it
// (every sheet found again by its session id, its properties set from their
// texts, friction and restitution reaching its physics material), against
// expat alone with empty handlers on the same bytes. The ratio includes all
// that the book does, which expat's side does not.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <string>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "libs/xml/xmldocument.h"

namespace {

const int kPivotBenchSheets = 2000;

struct PivotBookBenchSet {
  PivotBook* book = nullptr;
  std::string xml;

  PivotBookBenchSet() {
    StartBenchEntityRegistries();
    RegisterAssetType();
    new AssetManager(false);
    Physics::PhysicsSystem::Create(false, false);
    PivotBook::Register();
    book = CastToPivotBook(PivotBook::s_type->CreateInstance(0));
    book->SetName("/pivotbooks/bench.pb");
    char name[32];
    for (int i = 1; i < kPivotBenchSheets; ++i) {
      std::snprintf(name, sizeof(name), "material_%04d", i);
      PivotSheet* sheet = CastToPivotSheet(book->GetBook()->AddSheet(name, false));
      sheet->SetFriction(static_cast<float>(i % 100) / 100.0f);
      sheet->SetRestitution(static_cast<float>(i % 7) / 7.0f);
      sheet->SetCollisionMask(1u << (i % 8));
    }
    XmlDocument document;
    document.GetRoot()->SetName("PivotBook");
    book->WriteInfoXml(document.GetRoot());
    book->GetBook()->WriteXml(document.GetRoot());
    MemoryStreamBuffer stream;
    document.Write(stream);
    xml.assign(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  }
};

PivotBookBenchSet& PivotSet() {
  static PivotBookBenchSet set;
  return set;
}

void BM_PivotBookReadXml(benchmark::State& state) {
  PivotBookBenchSet& set = PivotSet();
  std::string bytes = set.xml;
  for (auto _ : state) {
    MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
    XmlDocument document;
    if (!document.Read(stream) || !set.book->GetBook()->ReadXml(document.GetRoot())) state.SkipWithError("refused");
  }
  state.counters["sheets"] = set.book->GetBook()->GetSheetCount();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_PivotBookReadXml)->Unit(benchmark::kMillisecond);

void XMLCALL PivotBenchStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL PivotBenchEnd(void*, const XML_Char*) {}
void XMLCALL PivotBenchText(void*, const XML_Char*, int) {}

void BM_PivotBookExpatEmptyHandlers(benchmark::State& state) {
  const std::string& text = PivotSet().xml;
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(parser, PivotBenchStart, PivotBenchEnd);
    XML_SetCharacterDataHandler(parser, PivotBenchText);
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PivotBookExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_PivotBookReadXml", "BM_PivotBookExpatEmptyHandlers"})
