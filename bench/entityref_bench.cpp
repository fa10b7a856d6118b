// Copying and dropping entity references, the counting that scripts and
// native code do many times a frame (values read from properties, message
// arguments, lists of entities), against std::shared_ptr doing the same.
//
// Ours: 256 entities with one reference each; per item a copy of one
// reference is made and dropped (construction and destruction), or a
// reference of a second array is assigned another entity's reference (one
// count up, one down). Peer: the same with std::shared_ptr to 256 objects.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"

namespace {

const int kCount = 256;

struct Refs {
  Refs() {
    StartBenchEntityRegistries();
    EntityType* type = g_entityType;
    for (int i = 0; i < kCount; ++i) {
      entities.push_back(type->CreateInstance(0));
      refs.emplace_back(entities.back());
      shared.push_back(std::make_shared<int>(i));
    }
    assigned = refs;
    assignedShared = shared;
  }
  std::vector<Entity*> entities;
  std::vector<EntityRef> refs;
  std::vector<EntityRef> assigned;
  std::vector<std::shared_ptr<int>> shared;
  std::vector<std::shared_ptr<int>> assignedShared;
};

Refs& GetRefs() {
  static Refs refs;
  return refs;
}

template <typename T>
void CopyAndDrop(benchmark::State& state, const std::vector<T>& source) {
  for (auto _ : state) {
    for (const T& ref : source) {
      T copy(ref);
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <typename T>
void Assign(benchmark::State& state, const std::vector<T>& source, std::vector<T>& target) {
  int shift = 1;
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) target[i] = source[(i + shift) % kCount];
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
    shift = shift % (kCount - 1) + 1;
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_EntityRefCopyAndDrop(benchmark::State& state) { CopyAndDrop(state, GetRefs().refs); }
BENCHMARK(BM_EntityRefCopyAndDrop)->UseRealTime();

void BM_SharedPtrCopyAndDrop(benchmark::State& state) { CopyAndDrop(state, GetRefs().shared); }
BENCHMARK(BM_SharedPtrCopyAndDrop)->UseRealTime();

void BM_EntityRefAssign(benchmark::State& state) { Assign(state, GetRefs().refs, GetRefs().assigned); }
BENCHMARK(BM_EntityRefAssign)->UseRealTime();

void BM_SharedPtrAssign(benchmark::State& state) { Assign(state, GetRefs().shared, GetRefs().assignedShared); }
BENCHMARK(BM_SharedPtrAssign)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_EntityRefCopyAndDrop", "BM_SharedPtrCopyAndDrop"}, {"BM_EntityRefAssign", "BM_SharedPtrAssign"})
