// Finding assets by path: AssetManager::FindAsset over 100,000 registered
// text resources, looked up by paths in another letter case than they were
// registered with, against absl::flat_hash_map keyed by the lower-cased
// paths, where each lookup lowers its query first (the case-blind lookup
// costs the peer that copy). Paths look like "/Data/Levels/Level07/Rock_0123.TEX"
// and are looked up in a shuffled order.
//
// Ours: one Crc32NoCase over the path, one of the index's buckets (1543 at
// first, grown by the map as it fills) and a case-blind compare of the
// names in its list, plus the native-type check.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

const int kAssetCount = 100000;

// Mixed case as registered, another mix as looked up.
std::string MixCase(const std::string& text, unsigned seed) {
  std::string mixed = text;
  for (size_t i = 0; i < mixed.size(); ++i)
    if (((i * 31u + seed) % 3u) == 0) mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
  return mixed;
}

struct AssetFindSet {
  AssetManager* manager = nullptr;
  std::vector<std::string> lookups;
  absl::flat_hash_map<std::string, Asset*> peer;

  AssetFindSet() {
    StartBenchEntityRegistries();
    RegisterAssetType();
    TextRes::Register();
    manager = new AssetManager(false);
    char path[64];
    for (int i = 0; i < kAssetCount; ++i) {
      std::snprintf(path, sizeof(path), "/data/levels/level%02d/rock_%05d.tex", i % 40, i);
      const std::string registered = MixCase(path, 1);
      Asset* asset = CastToAsset(TextRes::s_type->CreateInstance(0));
      asset->SetName(registered.c_str());
      std::string lower = registered;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      peer[lower] = asset;
      lookups.push_back(MixCase(path, 2));
    }
    std::mt19937 rng(4711);
    std::shuffle(lookups.begin(), lookups.end(), rng);
  }
};

AssetFindSet& Set() {
  static AssetFindSet set;
  return set;
}

void FindAsset(benchmark::State& state) {
  AssetFindSet& set = Set();
  for (auto _ : state) {
    int found = 0;
    for (const std::string& path : set.lookups) found += set.manager->FindAsset(path.c_str(), TextRes::s_type) ? 1 : 0;
    if (found != kAssetCount) state.SkipWithError("an asset was not found");
    benchmark::DoNotOptimize(found);
  }
}

void AbslFlatHashMapFindLowered(benchmark::State& state) {
  AssetFindSet& set = Set();
  std::string lower;
  for (auto _ : state) {
    int found = 0;
    for (const std::string& path : set.lookups) {
      lower.assign(path);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto it = set.peer.find(lower);
      found += it != set.peer.end() ? 1 : 0;
    }
    if (found != kAssetCount) state.SkipWithError("an asset was not found");
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(FindAsset)->Unit(benchmark::kMillisecond);
BENCHMARK(AbslFlatHashMapFindLowered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"FindAsset", "AbslFlatHashMapFindLowered"})
