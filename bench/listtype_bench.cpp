// Script lists and dicts through their operators, the way compiled scripts
// use them, against the standard containers:
// - one million "push_back(integer)" into a list(integer), whose cells live
//   behind a handle of the defragmenting heap (the capacity grows to the new
//   count exactly, the block behind it by half), against
//   std::vector<int32_t>::push_back: through the list view game modules
//   append with (ScriptList::PushBack), and through the list type's
//   operator by index, as the engine's own registrations do;
// - 100,000 "insert(string,integer)" of distinct keys into a dict(integer)
//   (a pooled ordered map), against std::map<std::string, int32_t>.
// After the runs the ratios ours / standard (median real times) are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/dicttype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/memory/memorymanager.h"

namespace {

const int kPushes = 1000000;
const int kInserts = 100000;

struct Keys {
  std::vector<std::string> texts;
  Keys() {
    texts.reserve(kInserts);
    char text[32];
    // Keys arrive out of order, as script keys do.
    for (int i = 0; i < kInserts; ++i) {
      std::snprintf(text, sizeof(text), "key%06d", (i * 7919) % kInserts);
      texts.push_back(text);
    }
  }
};
const Keys& GetKeys() {
  static const Keys keys;
  return keys;
}

// The engine's memory set-up and types, made once.
DataTypeRegistry& Types() {
  static DataTypeRegistry* registry = [] {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    DataTypeRegistry* made = new DataTypeRegistry();
    made->CreateBuiltinDataTypes();
    return made;
  }();
  return *registry;
}

int32_t OperatorIndex(const DataType* type, const char* signature) {
  int32_t index = -1;
  int32_t flag = 0;
  const DataType* result = nullptr;
  type->FindOperator(signature, &index, &result, &flag);
  return index;
}

void ListPushBack(benchmark::State& state) {
  const DataType* list = Types().ResolveDataType("list(integer)");
  if (!list || ScriptList<int32_t>::Type() != list) {
    state.SkipWithError("list(integer) is not the list view's type");
    return;
  }
  for (auto _ : state) {
    ValueCell value = 0;
    list->InitValue(&value);
    const ScriptList<int32_t> view(ListType::GetStorage(&value));
    for (int i = 0; i < kPushes; ++i) view.PushBack(i);
    benchmark::DoNotOptimize(ListType::GetStorage(&value)->Count());
    list->DestroyValue(&value);
  }
  state.SetItemsProcessed(state.iterations() * kPushes);
}

void ListPushBackThroughOperator(benchmark::State& state) {
  const DataType* list = Types().ResolveDataType("list(integer)");
  const int32_t pushBack = list ? OperatorIndex(list, "push_back(integer)") : -1;
  if (pushBack < 0) {
    state.SkipWithError("list(integer) has no push_back(integer)");
    return;
  }
  for (auto _ : state) {
    ValueCell value = 0;
    list->InitValue(&value);
    ValueCell frame[2];
    frame[1] = value;
    for (int i = 0; i < kPushes; ++i) {
      SetCellInt(&frame[0], i);
      list->ExecuteOperator(pushBack, frame);
    }
    benchmark::DoNotOptimize(ListType::GetStorage(&value)->Count());
    list->DestroyValue(&value);
  }
  state.SetItemsProcessed(state.iterations() * kPushes);
}

void StdVectorPushBack(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int32_t> values;
    for (int i = 0; i < kPushes; ++i) values.push_back(i);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * kPushes);
}

void DictInsert(benchmark::State& state) {
  const Keys& keys = GetKeys();
  const DataType* dict = Types().ResolveDataType("dict(integer)");
  const int32_t insert = dict ? OperatorIndex(dict, "insert(string,integer)") : -1;
  if (insert < 0) {
    state.SkipWithError("dict(integer) has no insert(string,integer)");
    return;
  }
  for (auto _ : state) {
    ValueCell value = 0;
    dict->InitValue(&value);
    ValueCell frame[3];
    frame[2] = value;
    for (int i = 0; i < kInserts; ++i) {
      SetCellText(&frame[0], keys.texts[i].c_str());
      SetCellInt(&frame[1], i);
      dict->ExecuteOperator(insert, frame);
    }
    benchmark::DoNotOptimize(DictType::GetMap(&value)->GetCount());
    dict->DestroyValue(&value);
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}

void StdMapInsert(benchmark::State& state) {
  const Keys& keys = GetKeys();
  for (auto _ : state) {
    std::map<std::string, int32_t> map;
    for (int i = 0; i < kInserts; ++i) map[keys.texts[i]] = i;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}

BENCHMARK(ListPushBack)->Unit(benchmark::kMillisecond);
BENCHMARK(ListPushBackThroughOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(StdVectorPushBack)->Unit(benchmark::kMillisecond);
BENCHMARK(DictInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(StdMapInsert)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"ListPushBack", "StdVectorPushBack"}, {"ListPushBackThroughOperator", "StdVectorPushBack"},
                 {"DictInsert", "StdMapInsert"})
