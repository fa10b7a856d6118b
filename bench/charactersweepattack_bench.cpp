// CharacterSweepAttack's check of one travelled segment against 50 enemies
// against the same geometry on Vector in C++:
//   BM_SweepSegmentScript: DoEnemyCheckAgainstTravelLine called as generated
//   code calls a member (Task::CallFunction, the sweep node as self) with 50
//   enemy nodes in the target list, none within 0.8 m of the segment (so
//   every enemy is tested every call): each enemy's world position is read,
//   the segment is moved to its height and MathLib's
//   ClosestPointToLineSegment gives the nearest point;
//   BM_SweepSegmentPlain: the same 50 positions as Vectors, the same segment
//   and the same test in a C++ loop.
// The ratio is what the script form costs over the bare geometry.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/mathfunc.h"
#include "tests/support/testscriptruntime.h"

namespace {

const int kChecks = 100000;
const int kEnemies = 50;
const int kSweepModule = 172;
const int kDoEnemyCheckMember = 5;
const Vector kFrom(-1.0f, 0.0f, 2.0f);
const Vector kTo(1.0f, 0.0f, 2.0f);

Entity* Create(const char* type) { return static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0); }

// Enemies 4 to 6 m around (0, 0, -6): at least 2 m from the segment at z = 2.
std::vector<Vector> EnemyPositions() {
  std::vector<Vector> positions;
  uint32_t seed = 12345u;
  for (int i = 0; i < kEnemies; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float angle = static_cast<float>(seed >> 8) / 16777216.0f * 6.283185f;
    const float radius = 4.0f + static_cast<float>(i % 3);
    positions.push_back(Vector(radius * Sin(angle), static_cast<float>(i % 2), radius * Cos(angle) - 6.0f));
  }
  return positions;
}

// Every game script type; a sweep node with 50 enemy nodes in its list.
class SweepWorld {
public:
  SweepWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterBuiltinModule();
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    m_sweep = Create("CharacterSweepAttack(Node)");
    ScriptFunctionLocal<ScriptList<EntityRef>> targets;
    for (const Vector& at : EnemyPositions()) {
      Entity* enemy = Create("PivotNode");
      ValueCell cells[4] = {};
      CellTraits<Vector>::Write(cells, at);
      enemy->SetProperty(static_cast<int32_t>(ScriptSignatureId("worldPos")), cells);
      targets.Get().PushBack(EntityRef(enemy));
      m_enemies.push_back(enemy);
    }
    ValueCell cells[4] = {};
    CellTraits<ScriptList<EntityRef>>::Write(cells, targets.Get());
    m_sweep->SetProperty(static_cast<int32_t>(ScriptSignatureId("_ePotentialTargetList")), cells);
  }
  ~SweepWorld() {
    DeleteEntity(m_sweep);
    for (Entity* e : m_enemies) DeleteEntity(e);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  Entity* Sweep() const { return m_sweep; }
  int32_t TargetCount() const {
    ValueCell cells[4] = {};
    m_sweep->GetProperty(static_cast<int32_t>(ScriptSignatureId("_ePotentialTargetList")), cells);
    return CellTraits<ScriptList<EntityRef>>::Read(cells).Size();
  }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_sweep = nullptr;
  std::vector<Entity*> m_enemies;
};

void BM_SweepSegmentScript(benchmark::State& state) {
  SweepWorld world;
  Script* script = GetScriptHandle(kSweepModule);
  ScriptFunction check = script && kDoEnemyCheckMember < script->GetMemberCount()
                             ? script->GetMember(kDoEnemyCheckMember)->GetFunction()
                             : nullptr;
  if (!check) {
    state.SkipWithError("no DoEnemyCheckAgainstTravelLine");
    return;
  }
  for (auto _ : state) {
    ValueCell cells[7] = {};
    CellTraits<Vector>::Write(&cells[0], kFrom);
    CellTraits<Vector>::Write(&cells[3], kTo);
    Task::CallFunction(nullptr, check, cells, world.Sweep(), script);
    benchmark::DoNotOptimize(cells[0]);
  }
  if (world.TargetCount() != kEnemies) state.SkipWithError("an enemy was reported");
}
BENCHMARK(BM_SweepSegmentScript)->Iterations(kChecks);

void BM_SweepSegmentPlain(benchmark::State& state) {
  const std::vector<Vector> positions = EnemyPositions();
  std::vector<bool> alive(positions.size(), true);
  int reported = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < positions.size(); ++i) {
      if (!alive[i]) continue;
      const Vector& p = positions[i];
      const Vector a(kFrom.x, p.y, kFrom.z);
      const Vector d = Vector(kTo.x, p.y, kTo.z) - a;
      const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
      const float t = dd == 0.0f ? 0.0f : ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / dd;
      const Vector c = t <= 0.0f ? a : (t >= 1.0f ? a + d : a + d * t);
      if ((c - p).Length() < 0.8f) {
        alive[i] = false;
        ++reported;
      }
    }
    benchmark::DoNotOptimize(reported);
  }
  if (reported != 0) state.SkipWithError("an enemy was reported");
}
BENCHMARK(BM_SweepSegmentPlain)->Iterations(kChecks);

}  // namespace

BENCH_RATIO_MAIN({"BM_SweepSegmentScript", "BM_SweepSegmentPlain"})
