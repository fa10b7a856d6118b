/*
 * Measures the speed of Crc32NoCaseToColon, the hash behind message ids, on a fixed set of script
 * signatures, and reports it as hashes per second.
 */
#include <benchmark/benchmark.h>

#include "bench/ratio.h"
#include "kernel/script/interface/messageid.h"

namespace {

const char* const kSignatures[] = {
    "preScriptUpdate",
    "StopmodeUpdate",
    "CanGo(vector,vector,number):truth",
    "HasProperty(string):truth",
    "AddPropertyReplication(biginteger,truth,netparticipant)",
    "renderOptions_renderShadows:truth",
    "initialize_local",
    "RegisterConnectedCallback(entity,biginteger)",
};
const int kSignatureCount = sizeof(kSignatures) / sizeof(kSignatures[0]);

// 1,000,000 message-id hashes per iteration over typical signatures.
void BM_MessageIdHash(benchmark::State& state) {
  for (auto _ : state) {
    uint32_t sum = 0;
    // The index cycles through the eight signatures, so each is hashed 125,000 times an iteration.
    // Adding up the results keeps every call needed; the unsigned sum may wrap.
    for (int i = 0; i < 1000000; ++i) sum += Crc32NoCaseToColon(kSignatures[i % kSignatureCount]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_MessageIdHash)->Unit(benchmark::kMillisecond);

}  // namespace

// No peer: the medians of the repetitions only.
BENCH_RATIO_MAIN()
