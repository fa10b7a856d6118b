// WeaponLib's closest-weapon search against the same search on a vector:
//   BM_GetClosestWeapon: WeaponLib.GetClosestWeapon over 500 registered
//   weapons (WeaponBase models lying about, a tenth of them held and a
//   tenth broken, skipped), called through Task::CallFunction as generated
//   code calls it, for 100 query points: us per 100 queries;
//   BM_VectorClosest: the same 100 queries over a std::vector<Vector> of the
//   500 positions with the same skips and the same strict squared-distance
//   rule.
// The ratio is what the script form of the search costs over the plain one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/weapons/weaponbase_qrx.h"
#include "game/weapons/weaponlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/gamekit.h"

namespace {

const int kWeapons = 500;
const int kQueries = 100;
const int kWeaponLibIndex = 19;
const int kGetClosestWeaponMember = 2;

// A spread of points over a 200 by 200 field, the same for both sides.
Vector PlaceOf(int i) {
  const unsigned h = static_cast<unsigned>(i) * 2654435761u;
  return Vector(static_cast<float>(h % 200u) - 100.0f, 0.0f, static_cast<float>((h / 200u) % 200u) - 100.0f);
}
Vector QueryOf(int q) { return PlaceOf(q * 7 + 3) + Vector(0.5f, 1.0f, 0.25f); }
bool Held(int i) { return i % 10 == 3; }
bool Broken(int i) { return i % 10 == 7; }

// The peer: the positions in a vector, the same skips and rule.
struct PlainWeapons {
  std::vector<Vector> positions;
  std::vector<bool> held;
  std::vector<float> durability;
  int Closest(const Vector& at) const {
    float best = weaponlib::kFarthestSquaredDistance;
    int closest = -1;
    for (size_t i = 0; i < positions.size(); ++i) {
      if (held[i] || !(durability[i] > 0.0f)) continue;
      const Vector d = at - positions[i];
      const float distance = d.Dot(d);
      if (distance < best) {
        best = distance;
        closest = static_cast<int>(i);
      }
    }
    return closest;
  }
};

PlainWeapons MakePlainWeapons() {
  PlainWeapons weapons;
  for (int i = 0; i < kWeapons; ++i) {
    weapons.positions.push_back(PlaceOf(i));
    weapons.held.push_back(Held(i));
    weapons.durability.push_back(Broken(i) ? 0.0f : 1.0f);
  }
  return weapons;
}

class WeaponWorld {
public:
  WeaponWorld() : m_kit(new GameModuleKit()) {
    m_ok = m_kit->Start();
    Node* root = CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene()));
    Entity* library = m_kit->Library(kWeaponLibIndex);
    for (int i = 0; i < kWeapons && m_ok; ++i) {
      Entity* weapon = m_kit->Make("WeaponBase", "weapon", "Model", root);
      if (!weapon) {
        m_ok = false;
        break;
      }
      PivotNode* pivot = CastToPivotNode(weapon);
      pivot->GetTransform().SetWorldPosition(PlaceOf(i));
      pivot->UpdateWorldTransform();
      Set(weapon, weaponbase::kAttached, Held(i));
      Set(weapon, weaponbase::kDurability, Broken(i) ? 0.0f : 1.0f);
      PropertyRef<ScriptList<EntityRef>>(library, weaponlib::kWeaponList.GetModule(), weaponlib::kWeaponList.GetIndex())
          .PushBack(EntityRef(weapon));
      m_weapons.push_back(weapon);
    }
    m_library = library;
    m_script = GetScriptHandle(kWeaponLibIndex);
    m_ok = m_ok && m_script && m_script->GetMemberCount() > kGetClosestWeaponMember;
  }
  bool Ok() const { return m_ok; }
  // Both searches choose the same weapon for every query.
  bool AgreesWith(const PlainWeapons& plain) {
    for (int q = 0; q < kQueries; ++q) {
      const int i = plain.Closest(QueryOf(q));
      if (i < 0 || Closest(QueryOf(q)) != m_weapons[static_cast<size_t>(i)]) return false;
    }
    return true;
  }
  Entity* Closest(const Vector& at) {
    ValueCell cells[8] = {};
    CellTraits<Vector>::Write(cells + 1, at);
    Task::CallFunction(nullptr, m_script->GetMember(kGetClosestWeaponMember)->GetFunction(), cells, m_library, m_script);
    return static_cast<Entity*>(GetCellPointer(cells));
  }

private:
  template <typename T>
  static void Set(Entity* e, const WeaponBase::Property<T>& decl, const T& value) {
    PropertyRef<T>(e, decl.GetModule(), decl.GetIndex()) = value;
  }
  std::unique_ptr<GameModuleKit> m_kit;
  std::vector<Entity*> m_weapons;
  Entity* m_library = nullptr;
  Script* m_script = nullptr;
  bool m_ok = false;
};

void BM_GetClosestWeapon(benchmark::State& state) {
  WeaponWorld world;
  if (!world.Ok() || !world.AgreesWith(MakePlainWeapons())) {
    state.SkipWithError("the weapons could not be made, or the searches disagree");
    return;
  }
  int found = 0;
  for (auto _ : state) {
    for (int q = 0; q < kQueries; ++q) found += world.Closest(QueryOf(q)) ? 1 : 0;
  }
  if (found != kQueries * static_cast<int>(state.iterations())) state.SkipWithError("a query found no weapon");
}
BENCHMARK(BM_GetClosestWeapon)->Unit(benchmark::kMicrosecond);

void BM_VectorClosest(benchmark::State& state) {
  const PlainWeapons weapons = MakePlainWeapons();
  int found = 0;
  for (auto _ : state) {
    for (int q = 0; q < kQueries; ++q) found += weapons.Closest(QueryOf(q)) >= 0 ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  if (found != kQueries * static_cast<int>(state.iterations())) state.SkipWithError("a query found no weapon");
}
BENCHMARK(BM_VectorClosest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_GetClosestWeapon", "BM_VectorClosest"})
