#pragma once
// What the hierarchical graph database fuzz targets share: the kernel over
// the AI fuzz host with the in-memory stream host of tests/support (reads
// complete when the target pumps), a context made from key texts, and the
// check that every resolved reference names a present node of the right
// kind.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/fuzz/aifuzzhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/hierdatabasewriter.h"

inline void StartAiHierFuzzKernel() {
  FuzzWorkFolder();
  Wayfind::CParamBlock block;
  block.allocate = AiFuzzAllocate;
  block.free = AiFuzzFree;
  block.allocatorListCapacity = 4;
  HierStreamHost::Install(block);
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
}

inline void WriteAiHierSeed(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A context over "db.bin" with small pools, started; null when a key was
// refused. Sector meshes are in-place images for a mesh parse buffer of 0
// KB, else mesh streams parsed into buffers of that size.
inline Nav::CHierarchicalGraphManagerContext* MakeAiHierFuzzContext(const char* meshParseKb = "0") {
  Nav::CHierarchicalGraphManagerContext* context = new Nav::CHierarchicalGraphManagerContext(nullptr, "db");
  FUZZ_CHECK(context);
  const char* keys[][2] = {{"Path", "db.bin"},           {"ConcreteSlotsCount", "6"}, {"ConcreteSlotSize", "16"},
                           {"AbstractSlotsCount", "3"},  {"AbstractSlotSize", "16"},  {"MaxGraphHandles", "32"},
                           {"HandleAIMeshes", "yes"},    {"MaxAIMeshSize", meshParseKb}};
  for (const auto& key : keys) {
    Nav::CData node;
    node.SetKey(key[0]);
    node.SetValue(key[1]);
    FUZZ_CHECK(context->ReadParam(&node));
  }
  FUZZ_CHECK(context->CreateReferencePositions());
  context->Init();
  return context;
}

inline void PumpAiHierLoading(Nav::CHierarchicalGraphManagerContext* context) {
  for (int i = 0; i < 8 && context->IsLoading(); ++i) {
    HierStreamHost::Pump();
    context->LoadStep();
  }
}

inline void RunAiHierUpdates(Nav::CHierarchicalGraphManagerContext* context, int updates) {
  for (int i = 0; i < updates; ++i) {
    FUZZ_CHECK(HierStreamHost::PendingReads() <= 1);
    HierStreamHost::Pump();
    context->MainUpdate();
  }
}

// Every resolved word of every sector in memory: a twin names a node of the
// same id and kind, a parent a node one level up, a child one level down.
inline void CheckAiHierReferences(Nav::CHierarchicalGraphManagerContext* context) {
  namespace GD = Nav::GraphDatabase;
  Nav::CBasePool* pools[2] = {context->GetConcretePool(), context->GetAbstractPool()};
  for (Nav::CBasePool* pool : pools) {
    for (uint32_t s = 0; pool && s < pool->GetSlotCount(); ++s) {
      Nav::CBaseSlot* slot = pool->GetSlot(s);
      if (slot->state < Nav::CBaseSlot::kLinking || !slot->record || !slot->GetNodes()) continue;
      const bool concrete = slot->GetKind() == 1;
      const uint32_t stride = concrete ? GD::Word(slot->GetHeader() + GD::kHeaderNodeStride) : GD::kAbstractNodeBytes;
      for (uint32_t i = 0; i < slot->GetNodeCount(); ++i) {
        const uint8_t* node = slot->GetNodes() + static_cast<uint64_t>(i) * stride;
        const uint32_t twin = GD::Word(node + (concrete ? GD::kConcreteTwin : GD::kAbstractTwin));
        if (GD::IsResolved(twin)) {
          Nav::CBaseSlot* other = nullptr;
          const uint8_t* copy = context->ResolveRef(twin, &other);
          FUZZ_CHECK(copy && other->GetKind() == slot->GetKind() && GD::Word(copy) == GD::Word(node));
        }
        const uint32_t parent = GD::Word(node + GD::kNodeParent);
        if (GD::IsResolved(parent)) {
          Nav::CBaseSlot* other = nullptr;
          FUZZ_CHECK(context->ResolveRef(parent, &other) && other->record->level == slot->record->level + 1);
        }
        if (concrete) continue;
        const uint32_t child = GD::Word(node + GD::kAbstractChild);
        if (GD::IsResolved(child)) {
          Nav::CBaseSlot* other = nullptr;
          FUZZ_CHECK(context->ResolveRef(child, &other) && other->record->level + 1 == slot->record->level);
        }
      }
    }
  }
}

// No word of a sector in memory names the slot (pool, index).
inline void CheckAiHierNoWordNames(Nav::CHierarchicalGraphManagerContext* context, bool concrete, uint32_t index) {
  namespace GD = Nav::GraphDatabase;
  Nav::CBasePool* pools[2] = {context->GetConcretePool(), context->GetAbstractPool()};
  for (Nav::CBasePool* pool : pools) {
    for (uint32_t s = 0; pool && s < pool->GetSlotCount(); ++s) {
      Nav::CBaseSlot* slot = pool->GetSlot(s);
      if (slot->state < Nav::CBaseSlot::kLinking || !slot->record || !slot->GetNodes()) continue;
      const bool slotConcrete = slot->GetKind() == 1;
      const uint32_t stride =
          slotConcrete ? GD::Word(slot->GetHeader() + GD::kHeaderNodeStride) : GD::kAbstractNodeBytes;
      for (uint32_t i = 0; i < slot->GetNodeCount(); ++i) {
        const uint8_t* node = slot->GetNodes() + static_cast<uint64_t>(i) * stride;
        for (uint32_t offset : {16u, 20u, 24u}) {
          if (slotConcrete && offset == 24) continue;
          const uint32_t word = GD::Word(node + offset);
          FUZZ_CHECK(!(GD::IsResolved(word) && GD::RefIsConcrete(word) == concrete && GD::RefSlot(word) == index));
        }
      }
    }
  }
}
