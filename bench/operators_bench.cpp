// One million number "+(number)" operator executions through the data type's
// ExecuteOperator on a frame of cells, the way compiled scripts call
// operators: by the index FindOperator gave for the signature text.
#include <benchmark/benchmark.h>

#include "bench/ratio.h"
#include "kernel/script/interface/builtinvaluetypes.h"
#include "kernel/script/interface/datatyperegistry.h"

namespace {

const int kCalls = 1000000;

void NumberAddOperator(benchmark::State& state) {
  DataTypeRegistry registry;
  registry.CreateBuiltinDataTypes();
  const DataType* number = FindDataTypeByName("number");
  int32_t index = -1;
  int32_t flag = 0;
  const DataType* resultType = nullptr;
  number->FindOperator("+(number)", &index, &resultType, &flag);
  if (index < 0) {
    state.SkipWithError("\"+(number)\" not found");
    return;
  }
  ValueCell frame[3];
  for (auto _ : state) {
    SetCellFloat(&frame[0], 0.0f);
    SetCellFloat(&frame[1], 1.0f);
    SetCellFloat(&frame[2], 0.0f);
    for (int i = 0; i < kCalls; ++i) {
      number->ExecuteOperator(index, frame);
      // The sum becomes the next left operand, so no call can be skipped.
      frame[2] = frame[0];
    }
    benchmark::DoNotOptimize(frame[2]);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
// One iteration is a million calls, so its time in milliseconds reads as
// nanoseconds per call.
BENCHMARK(NumberAddOperator)->Unit(benchmark::kMillisecond);

}  // namespace

// No peer: the medians of the repetitions only.
BENCH_RATIO_MAIN()
