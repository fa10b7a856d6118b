// Inserting and finding 100,000 string keys in the engine's ordered map and
// hash map against std::map and std::unordered_map. Keys are 18-character
// strings (on the heap for both string types) inserted in a shuffled order;
// the engine maps use a string instance on the default allocator, as the
// common instance's temporary heap is too small for this many keys. Insert
// runs include destroying the filled map. Misses look up 100,000 keys that
// are not in the map. absl::flat_hash_map is the open-addressing peer.
//
// Allocators: the engine maps allocate from the memory manager's default
// path; std::map, std::unordered_map, absl::flat_hash_map and std::string
// allocate through the global operator new, which linking the memory manager
// also routes to the default path (malloc underneath on both sides).
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/hashmap.h"
#include "bench/ratio.h"
#include "libs/toolbox/str.h"

namespace {

const int kKeyCount = 100000;
typedef CategoryStr<60> Key;

// String keys have no engine hash of their own: both sides use the standard
// library's string hash, so the figures compare the containers.
struct KeyHash {
  size_t operator()(const Key& key) const {
    return std::hash<std::string_view>()(std::string_view(key.CStr(), static_cast<size_t>(key.Length())));
  }
};

struct KeySet {
  std::vector<std::string> texts;  // insertion order
  std::vector<std::string> lookups;  // another order of the same keys
  std::vector<Key> keys;
  std::vector<Key> lookupKeys;
  std::vector<std::string> missTexts;  // keys that are not in the maps
  std::vector<Key> missKeys;

  KeySet() {
    char text[32];
    for (int i = 0; i < kKeyCount; ++i) {
      std::snprintf(text, sizeof(text), "config/entry%06d", i * 7 + 3);
      texts.push_back(text);
    }
    std::mt19937 rng(12345);
    std::shuffle(texts.begin(), texts.end(), rng);
    lookups = texts;
    std::shuffle(lookups.begin(), lookups.end(), rng);
    keys.reserve(kKeyCount);
    lookupKeys.reserve(kKeyCount);
    for (const std::string& t : texts) keys.emplace_back(t.c_str());
    for (const std::string& t : lookups) lookupKeys.emplace_back(t.c_str());
    missKeys.reserve(kKeyCount);
    for (int i = 0; i < kKeyCount; ++i) {
      std::snprintf(text, sizeof(text), "config/entry%06d", i * 7 + 4);
      missTexts.push_back(text);
    }
    std::shuffle(missTexts.begin(), missTexts.end(), rng);
    for (const std::string& t : missTexts) missKeys.emplace_back(t.c_str());
  }
};

const KeySet& Keys() {
  static KeySet set;
  return set;
}

void AssocMapInsert(benchmark::State& state) {
  const KeySet& set = Keys();
  for (auto _ : state) {
    AssocMap<Key, int> map(60, ALLOCATOR_DEFAULT, false);
    for (int i = 0; i < kKeyCount; ++i) *map.FindOrInsert(set.keys[i]) = i;
    benchmark::DoNotOptimize(map.GetRoot());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void StdMapInsert(benchmark::State& state) {
  const KeySet& set = Keys();
  for (auto _ : state) {
    std::map<std::string, int> map;
    for (int i = 0; i < kKeyCount; ++i) map[set.texts[i]] = i;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

// Pooled maps keep their nodes in one array that moves when it grows.
void AssocMapPooledInsert(benchmark::State& state) {
  const KeySet& set = Keys();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    AssocMap<Key, int> map(60, ALLOCATOR_DEFAULT, true);
    for (int i = 0; i < count; ++i) *map.FindOrInsert(set.keys[i]) = i;
    benchmark::DoNotOptimize(map.GetRoot());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void StdMapInsertSome(benchmark::State& state) {
  const KeySet& set = Keys();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::map<std::string, int> map;
    for (int i = 0; i < count; ++i) map[set.texts[i]] = i;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void AssocMapFind(benchmark::State& state) {
  const KeySet& set = Keys();
  AssocMap<Key, int> map(60, ALLOCATOR_DEFAULT, false);
  for (int i = 0; i < kKeyCount; ++i) *map.FindOrInsert(set.keys[i]) = i;
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Key& key : set.lookupKeys) sum += *map.FindValue(key);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void StdMapFind(benchmark::State& state) {
  const KeySet& set = Keys();
  std::map<std::string, int> map;
  for (int i = 0; i < kKeyCount; ++i) map[set.texts[i]] = i;
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& key : set.lookups) sum += map.find(key)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void HashMapInsert(benchmark::State& state) {
  const KeySet& set = Keys();
  for (auto _ : state) {
    HashMap<Key, int, KeyHash> map(60, ALLOCATOR_DEFAULT, 101);
    for (int i = 0; i < kKeyCount; ++i) map.Insert(set.keys[i], i);
    benchmark::DoNotOptimize(map.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void StdUnorderedMapInsert(benchmark::State& state) {
  const KeySet& set = Keys();
  for (auto _ : state) {
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < kKeyCount; ++i) map.emplace(set.texts[i], i);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void HashMapFind(benchmark::State& state) {
  const KeySet& set = Keys();
  HashMap<Key, int, KeyHash> map(60, ALLOCATOR_DEFAULT, 101);
  for (int i = 0; i < kKeyCount; ++i) map.Insert(set.keys[i], i);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Key& key : set.lookupKeys) sum += *map.Find(key);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void StdUnorderedMapFind(benchmark::State& state) {
  const KeySet& set = Keys();
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < kKeyCount; ++i) map.emplace(set.texts[i], i);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& key : set.lookups) sum += map.find(key)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void AssocMapFindMiss(benchmark::State& state) {
  const KeySet& set = Keys();
  AssocMap<Key, int> map(60, ALLOCATOR_DEFAULT, false);
  for (int i = 0; i < kKeyCount; ++i) *map.FindOrInsert(set.keys[i]) = i;
  for (auto _ : state) {
    int64_t found = 0;
    for (const Key& key : set.missKeys) found += map.FindValue(key) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void StdMapFindMiss(benchmark::State& state) {
  const KeySet& set = Keys();
  std::map<std::string, int> map;
  for (int i = 0; i < kKeyCount; ++i) map[set.texts[i]] = i;
  for (auto _ : state) {
    int64_t found = 0;
    for (const std::string& key : set.missTexts) found += map.find(key) != map.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void AbslFlatHashMapInsert(benchmark::State& state) {
  const KeySet& set = Keys();
  for (auto _ : state) {
    absl::flat_hash_map<std::string, int> map;
    for (int i = 0; i < kKeyCount; ++i) map.emplace(set.texts[i], i);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void AbslFlatHashMapFind(benchmark::State& state) {
  const KeySet& set = Keys();
  absl::flat_hash_map<std::string, int> map;
  for (int i = 0; i < kKeyCount; ++i) map.emplace(set.texts[i], i);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& key : set.lookups) sum += map.find(key)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

BENCHMARK(AssocMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(StdMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(AssocMapPooledInsert)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(StdMapInsertSome)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AssocMapFind)->Unit(benchmark::kMillisecond);
BENCHMARK(StdMapFind)->Unit(benchmark::kMillisecond);
BENCHMARK(HashMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(StdUnorderedMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(HashMapFind)->Unit(benchmark::kMillisecond);
BENCHMARK(StdUnorderedMapFind)->Unit(benchmark::kMillisecond);

BENCHMARK(AssocMapFindMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(StdMapFindMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(AbslFlatHashMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(AbslFlatHashMapFind)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"AssocMapInsert", "StdMapInsert"}, {"AssocMapFind", "StdMapFind"},
                 {"AssocMapFindMiss", "StdMapFindMiss"}, {"AssocMapPooledInsert/10000", "StdMapInsertSome/10000"},
                 {"AssocMapPooledInsert/1000", "StdMapInsertSome/1000"}, {"HashMapInsert", "StdUnorderedMapInsert"},
                 {"HashMapFind", "StdUnorderedMapFind"}, {"HashMapInsert", "AbslFlatHashMapInsert"},
                 {"HashMapFind", "AbslFlatHashMapFind"})
