// A door's edge costs as the path finder asks for them:
//   BM_ScriptEdgeCost: 99,968 (1,562 rounds of 64) "GetEdgeCost" questions through
//   WayfindStaticPathObject::GetCost into the written DoorPathObject on its
//   AIStaticPathObjectNode (locked: the edge's length plus the time cost),
//   over 64 edges, summed;
//   BM_CallbackEdgeCost: the same questions to a static path object whose
//   GetCost computes the same sum in C++.
// The ratio is what a script's answer costs over a C++ callback.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/testscriptruntime.h"

namespace {

const int kQuestions = 100000;
const int kEdges = 64;
const float kTimeCost = 100.0f;
const int kDoorModule = 200;

std::vector<Nav::CVector> EdgePoints() {
  std::vector<Nav::CVector> points;
  for (int i = 0; i <= kEdges; ++i) points.emplace_back(0.5f * i, 0.25f * (i % 3), std::sin(0.1f * i));
  return points;
}

// The same answer as a C++ callback of the middleware.
class CallbackDoor : public WayfindStaticPathObject {
public:
  CallbackDoor() : WayfindStaticPathObject("door", nullptr) {}
  bool GetCost(Nav::CEntity*, const Nav::CVector& from, const Nav::CVector& to, Nav::IConstraint*, float* cost) override {
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const float squared = dx * dx + dy * dy + dz * dz;
    const float distance = squared > 0.0f ? std::sqrt(squared) : 0.0f;
    *cost = locked ? distance + timeCost : distance;
    return true;
  }
  bool locked = true;
  float timeCost = kTimeCost;
};

template <typename Object>
float SumCosts(Object& object, const std::vector<Nav::CVector>& points) {
  float sum = 0.0f;
  for (int i = 0; i < kEdges; ++i) {
    float cost = 0.0f;
    object.GetCost(nullptr, points[i], points[i + 1], nullptr, &cost);
    sum += cost;
  }
  return sum;
}

// The script runtime with the scene graph's and the AI's node types, the
// middleware and a written door on its node.
class DoorWorld {
public:
  DoorWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    RegisterAINodeTypes();
    WayfindSkel::InitialiseAI();
    RegisterDoorPathObjectScript(kDoorModule);
    m_node = static_cast<EntityType*>(ResolveDataType("DoorPathObject(AIStaticPathObjectNode)"))->CreateInstance(0);
    ValueCell cells[kMaxValueCells] = {};
    CellTraits<float>::Write(cells, kTimeCost);
    m_node->SetProperty(GetPropertyId("nTimeCostOfOpeningDoor"), cells);
    m_object.reset(static_cast<WayfindStaticPathObject*>(WayfindStaticPathObject::Create("door", nullptr)));
    m_object->BindToNode(CastToAIStaticPathObjectNode(m_node));
  }
  ~DoorWorld() {
    m_object.reset();
    DeleteEntity(m_node);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    Wayfind::Terminate();
    DestroyBuiltinModule();
    UnregisterAINodeTypes();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  WayfindStaticPathObject& Object() { return *m_object; }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_node = nullptr;
  std::unique_ptr<WayfindStaticPathObject> m_object;
};

float ExpectedSum(const std::vector<Nav::CVector>& points) {
  CallbackDoor door;
  return SumCosts(door, points);
}

void BM_ScriptEdgeCost(benchmark::State& state) {
  DoorWorld world;
  const std::vector<Nav::CVector> points = EdgePoints();
  if (std::fabs(SumCosts(world.Object(), points) - ExpectedSum(points)) > 1e-2f) state.SkipWithError("wrong costs");
  for (auto _ : state) benchmark::DoNotOptimize(SumCosts(world.Object(), points));
}
BENCHMARK(BM_ScriptEdgeCost)->Iterations(kQuestions / kEdges);

void BM_CallbackEdgeCost(benchmark::State& state) {
  DoorWorld world;
  CallbackDoor door;
  WayfindStaticPathObject* volatile chosen = &door;
  const std::vector<Nav::CVector> points = EdgePoints();
  for (auto _ : state) benchmark::DoNotOptimize(SumCosts(*chosen, points));
}
BENCHMARK(BM_CallbackEdgeCost)->Iterations(kQuestions / kEdges);

}  // namespace

BENCH_RATIO_MAIN({"BM_ScriptEdgeCost", "BM_CallbackEdgeCost"})
