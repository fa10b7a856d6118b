// Library members as generated code calls them (Task::CallFunction with an
// argument block, the library entity as self) against the same work written
// directly in C++:
//   BM_ToHeadingCall / BM_ToHeadingNative: MathLib's ToHeading against the
//   normalise-and-arc-cosine on Vector;
//   BM_RotateVectorCall / BM_RotateVectorNative: MathLib's RotateVector
//   against the axis-angle Quat applied with Quat::RotateUnit;
//   BM_SortIntegerListCall / BM_StdSort: ListLib's SortIntegerList of 32
//   integers (a new list by insertion) against copying them and std::sort.
// 1,000,000 calls each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/ratio.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/mathfunc.h"
#include "tests/support/testscriptruntime.h"

namespace {

// Both sides of a pair run this same fixed number of iterations, so their times compare directly.
const int kLibCalls = 1000000;
// Module numbers index both the script handles and the library entity slots, so one number gives a
// call its function, its script and its self.
const int kMathLibModule = 4;
const int kListLibModule = 11;
// Members are found by position, not by name. Member() checks only the range, so a shifted member
// order would measure another function without an error.
const int kToHeadingMember = 27;
const int kRotateVectorMember = 17;
const int kSortIntegerListMember = 25;

// Every game script type registered, with the library entities.
class LibraryWorld {
public:
  // Types are registered first, then the handles are taken, then the library entities are created
  // and resolved. Member() and the benchmarks read those handles and slots, so they need a live
  // LibraryWorld.
  LibraryWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterBuiltinModule();
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
  }
  // The generated folder is deleted while m_entities is still open; closing the runtime comes
  // last.
  ~LibraryWorld() {
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  // Gives null when the module has no script or member is past the end. The index must not be
  // negative, as only the upper bound is tested.
  static ScriptFunction Member(int module, int member) {
    Script* script = GetScriptHandle(module);
    return script && member < script->GetMemberCount() ? script->GetMember(member)->GetFunction() : nullptr;
  }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
};

// The fixed seed gives every run the same 32 values, and both sorts the same input. The top byte
// of each step is kept, so values lie in 0..255 and may repeat: the first step gives 87628868,
// whose top byte is 5.
std::vector<int32_t> BenchIntegers() {
  std::vector<int32_t> values;
  uint32_t seed = 12345u;
  for (int i = 0; i < 32; ++i) {
    seed = seed * 1664525u + 1013904223u;
    values.push_back(static_cast<int32_t>(seed >> 24));
  }
  return values;
}

void BM_ToHeadingCall(benchmark::State& state) {
  LibraryWorld world;
  ScriptFunction toHeading = LibraryWorld::Member(kMathLibModule, kToHeadingMember);
  Script* math = GetScriptHandle(kMathLibModule);
  Entity* self = GetLibraryEntitySlot(kMathLibModule);
  // After SkipWithError the loop body does not run, so a null function is never called.
  if (!toHeading) state.SkipWithError("no ToHeading");
  float x = 0.3f;
  for (auto _ : state) {
    // The result comes back in cell 0 and the vector argument takes cells 1 to 3.
    ValueCell cells[4] = {};
    SetCellFloat(&cells[1], x);
    SetCellFloat(&cells[2], 0.5f);
    SetCellFloat(&cells[3], 0.8f);
    Task::CallFunction(nullptr, toHeading, cells, self, math);
    float heading = GetCellFloat(cells);
    benchmark::DoNotOptimize(heading);
    // Flipping x makes successive headings alternate in sign, so both outcomes of the sign choice
    // are exercised.
    x = -x;
  }
}
BENCHMARK(BM_ToHeadingCall)->Iterations(kLibCalls);

void BM_ToHeadingNative(benchmark::State& state) {
  float x = 0.3f;
  for (auto _ : state) {
    Vector v(x, 0.5f, 0.8f);
    // Keeps the compiler from working out the heading from the known constants.
    benchmark::DoNotOptimize(v);
    // Only x and z count. For (0.3, 0.5, 0.8), squared is 0.73 and v.z * r about 0.936; the arc
    // cosine loses the side, so the sign of x restores it.
    const float squared = v.x * v.x + v.z * v.z;
    const float r = squared == 0.0f ? 0.0f : 1.0f / Sqrt(squared);
    const float a = ACos(v.z * r);
    float heading = v.x * r < 0.0f ? -a : a;
    benchmark::DoNotOptimize(heading);
    x = -x;
  }
}
BENCHMARK(BM_ToHeadingNative)->Iterations(kLibCalls);

void BM_RotateVectorCall(benchmark::State& state) {
  LibraryWorld world;
  ScriptFunction rotate = LibraryWorld::Member(kMathLibModule, kRotateVectorMember);
  Script* math = GetScriptHandle(kMathLibModule);
  Entity* self = GetLibraryEntitySlot(kMathLibModule);
  if (!rotate) state.SkipWithError("no RotateVector");
  float angle = 0.25f;
  for (auto _ : state) {
    // Cells 0 to 2 take the returned vector, 3 to 5 the vector to turn, 6 to 8 the axis and 9 the
    // angle.
    ValueCell cells[10] = {};
    CellTraits<Vector>::Write(&cells[3], Vector(1.0f, 2.0f, 3.0f));
    CellTraits<Vector>::Write(&cells[6], Vector(0.0f, 1.0f, 1.0f));
    SetCellFloat(&cells[9], angle);
    Task::CallFunction(nullptr, rotate, cells, self, math);
    Vector turned = CellTraits<Vector>::Read(cells);
    benchmark::DoNotOptimize(turned);
    angle = -angle;
  }
}
BENCHMARK(BM_RotateVectorCall)->Iterations(kLibCalls);

void BM_RotateVectorNative(benchmark::State& state) {
  float angle = 0.25f;
  for (auto _ : state) {
    Vector axis(0.0f, 1.0f, 1.0f);
    benchmark::DoNotOptimize(axis);
    // RotateUnit needs a unit quaternion, so the axis of length sqrt(2) is scaled by about 0.707
    // first.
    const float r = 1.0f / Sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // The half angle is negated here and the conjugate below negates the vector part again, so the
    // two cancel.
    const float s = Sin(-angle * 0.5f);
    const Quat q(axis.x * r * s, axis.y * r * s, axis.z * r * s, Cos(-angle * 0.5f));
    Vector turned = q.GetConjugate().RotateUnit(Vector(1.0f, 2.0f, 3.0f));
    benchmark::DoNotOptimize(turned);
    angle = -angle;
  }
}
BENCHMARK(BM_RotateVectorNative)->Iterations(kLibCalls);

void BM_SortIntegerListCall(benchmark::State& state) {
  LibraryWorld world;
  ScriptFunction sort = LibraryWorld::Member(kListLibModule, kSortIntegerListMember);
  Script* list = GetScriptHandle(kListLibModule);
  Entity* self = GetLibraryEntitySlot(kListLibModule);
  if (!sort) state.SkipWithError("no SortIntegerList");
  // Declared after world, so the list is released before the runtime closes.
  ScriptFunctionLocal<ScriptList<int32_t>> input;
  for (int32_t value : BenchIntegers()) input.Get().PushBack(value);
  DataType* listType = CellTraits<ScriptList<int32_t>>::Type();
  for (auto _ : state) {
    ValueCell cells[2] = {};
    CellTraits<ScriptList<int32_t>>::Write(&cells[1], input.Get());
    Task::CallFunction(nullptr, sort, cells, self, list);
    benchmark::DoNotOptimize(cells[0]);
    // The returned list belongs to the caller; without this each of the 1,000,000 calls would
    // leave one behind.
    if (cells[0]) listType->DestroyValue(cells);
  }
}
BENCHMARK(BM_SortIntegerListCall)->Iterations(kLibCalls);

void BM_StdSort(benchmark::State& state) {
  const std::vector<int32_t> input = BenchIntegers();
  for (auto _ : state) {
    // A fresh copy each time, since sorting in place would hand later iterations sorted input.
    std::vector<int32_t> sorted(input);
    std::stable_sort(sorted.begin(), sorted.end());
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(BM_StdSort)->Iterations(kLibCalls);

}  // namespace

// The library call stands first in each pair and the native version second. The names are strings,
// so renaming a benchmark means changing them here too.
BENCH_RATIO_MAIN({"BM_ToHeadingCall", "BM_ToHeadingNative"}, {"BM_RotateVectorCall", "BM_RotateVectorNative"},
                 {"BM_SortIntegerListCall", "BM_StdSort"})
