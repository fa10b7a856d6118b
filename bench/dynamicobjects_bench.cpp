// One frame of the dynamic-object effects' sweep over 200 tracked props,
// against the same four passes in plain C++ over a std::vector of structs.
// The written DynamicObjectsEffectCtrl runs as the game runs it (the kit's
// frame step runs its active state once), over crates on the engine's
// physics whose resources carry ModelEffects: every prop drifts slowly (so
// its rest timer re-arms and it stays tracked), a third of them are of the
// rolling types lying still, none is due an impact. Per record and frame:
// the impact check and the rolling check (the angular velocity against the
// prop's up axis), the jolt (both velocities and their changes), the rest
// timer (the first actor's speed), then the expiry search.
//   BM_DynamicObjectsSweep: one frame of the written controller;
//   BM_VectorSweep: the same passes over plain C++ records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/effects/dynamicobjects_qrx.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"

namespace {

const int kProps = 200;
const float kFrame = 1.0f / 60.0f;
// COLLISION_EFFECT_TYPES of the crates: a plain one and the rolling types.
const int32_t kPackages[] = {3, 9, 14};
const Vector kDrift(0.05f, 0.0f, 0.0f);
const char* const kPaths[] = {"/models/benchcrate.model", "/models/benchcan.model", "/models/benchbarrel.model"};

class SweepBenchWorld {
public:
  SweepBenchWorld() {
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseEffectNodeTypes();
    m_kit->SetReportStrictFailures(false);
    if (!m_kit->Start()) return;
    m_physics.reset(new PhysicsScene(*m_kit));
    if (!m_physics->Ready()) return;
    ScriptKit& k = m_kit->Kit();
    m_events = m_kit->MakeGameEventCtrl();
    m_ctrl = m_kit->Make("DynamicObjectsEffectCtrl", "dynctrl");
    k.Send(m_ctrl, "initialize_local");
    k.Send(m_ctrl, "initialize_external");
    k.SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", int32_t(1), EntityRef(),
                 int32_t(0), 0.0f, EntityRef());
    // ModelEffects (42) on the model resources.
    AssetType* marked = static_cast<AssetType*>(GetScriptHandle(42)->CreateEntityType(ModelRes::s_type));
    if (!marked) return;
    for (int p = 0; p < kProps; ++p) {
      const int kind = p % 3;
      Model* crate = m_physics->LooseModel(kPaths[kind], Vector(2.0f * static_cast<float>(p % 20), 0.5f,
                                                                  2.0f * static_cast<float>(p / 20)),
                                           Vector(0.3f, 0.3f, 0.3f), 1, marked);
      if (!crate) return;
      Entity* resource = AssetManager::GetInstance()->FindAsset(kPaths[kind], ModelRes::s_type);
      if (resource) k.SetPropertyValue(resource, "m_iSpecificEffectPackage", kPackages[kind]);
      Entity* actor = FirstActor(crate);
      if (!actor) return;
      k.SetPropertyValue(actor, "linearVelocity", kDrift);
      k.SetPropertyValue(actor, "angularVelocity", Vector(0.0f, 0.0f, 0.0f));
      k.SendValues(m_ctrl, "command_add_dynamic_object_for_sound(entity):integer", int32_t(0), EntityRef(crate));
    }
    // The kit's first frame passes no time; the sweep starts the frame after.
    Frame();
    Frame();
    m_ok = Tracked() == kProps;
  }
  ~SweepBenchWorld() {
    m_physics.reset();
    m_kit.reset();
  }
  bool Ready() const { return m_ok; }
  void Frame() { m_kit->Step(kFrame); }
  int Tracked() { return m_kit->Kit().Property<ScriptList<DynamicObjectInfo>>(m_ctrl, "m_DynamicObjectInfoList").Size(); }
  // Every record re-armed at 5 s by its drift.
  bool AllArmed() {
    const ScriptList<DynamicObjectInfo> records =
        m_kit->Kit().Property<ScriptList<DynamicObjectInfo>>(m_ctrl, "m_DynamicObjectInfoList");
    for (int32_t i = 0; i < records.Size(); ++i) {
      if (records[i]->nCollisionTimeOut().Get() != 5.0f) return false;
    }
    return true;
  }

private:
  Entity* FirstActor(Entity* node) {
    const EntityRef body = m_kit->Kit().Property<EntityRef>(node, "physics");
    if (!body.Get()) return nullptr;
    const ScriptList<EntityRef> actors = m_kit->Kit().Property<ScriptList<EntityRef>>(body.Get(), "actors");
    return actors.Size() > 0 ? actors[0].Get().Get() : nullptr;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_events = nullptr;
  Entity* m_ctrl = nullptr;
  bool m_ok = false;
};

void BM_DynamicObjectsSweep(benchmark::State& state) {
  std::unique_ptr<SweepBenchWorld> world(new SweepBenchWorld());
  if (!world->Ready()) {
    state.SkipWithError("the dynamic-object world did not start");
    return;
  }
  for (auto _ : state) world->Frame();
  if (world->Tracked() != kProps || !world->AllArmed()) state.SkipWithError("props were dropped or left to rest");
}
BENCHMARK(BM_DynamicObjectsSweep)->Unit(benchmark::kMicrosecond);

// --- The peer: the same records and passes in plain C++.
struct PlainProp {
  bool alive = true;
  Vector position, linear, angular;
  Quat orient;
  int32_t selfType = 0;
  float lastImpactTime = -1.0f, lastRotationTime = -1.0f, timeOut = 5.0f;
  int32_t soundSlot = -1;
  bool rolling = false;
  Vector oldLinear, oldAngular, oldDeltaLinear, oldDeltaAngular;
  int impacts = 0;
};

float PlainLength(const Vector& v) {
  const float squared = v.LengthSquared();
  return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}
Vector PlainUnit(const Vector& v) {
  const float length = PlainLength(v);
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
bool PlainRolls(int32_t type) { return type == 9 || type == 10 || type == 14; }

struct PlainSweep {
  std::vector<PlainProp> props;
  float now = 0.0f;

  void Impact(PlainProp& p) {
    const float last = p.lastImpactTime;
    if (!((now > last + 0.1f && last != -1.0f) || last == -2.0f)) return;
    p.lastImpactTime = -1.0f;
    ++p.impacts;
  }
  void Rolling(PlainProp& p) {
    if (!PlainRolls(p.selfType)) return;
    const float ndot = Dot(PlainUnit(p.angular), p.orient.GetNormalized().RotateUnit(Vector(0.0f, 1.0f, 0.0f)));
    p.rolling = (ndot > 0.8f || ndot < -0.8f) && PlainLength(p.angular) > 0.1f &&
                (now > p.lastRotationTime + 0.2f || p.lastRotationTime == -1.0f);
    if (p.rolling && p.soundSlot == -1) {
      p.soundSlot = 1;
    } else if (!p.rolling && p.soundSlot != -1) {
      p.soundSlot = -1;
      p.lastRotationTime = now;
    }
  }
  void Jolt(PlainProp& p) {
    const Vector dv = p.linear - p.oldLinear;
    const Vector dw = p.angular - p.oldAngular;
    const float ddv = PlainLength(dv) - PlainLength(p.oldDeltaLinear);
    const float ddw = PlainLength(dw) - PlainLength(p.oldDeltaAngular);
    if (ddv > 0.5f && ddw > 0.4f) p.lastImpactTime = -2.0f;
    p.oldLinear = p.linear;
    p.oldAngular = p.angular;
    p.oldDeltaLinear = dv;
    p.oldDeltaAngular = dw;
  }
  void RestTimer(PlainProp& p, float dt) {
    if (p.rolling || p.soundSlot != -1) {
      p.timeOut = 5.0f;
      return;
    }
    p.timeOut = PlainLength(p.linear) > 0.01f ? 5.0f : p.timeOut - dt;
  }
  void Frame(float dt) {
    now += dt;
    for (PlainProp& p : props) {
      if (!p.alive) continue;
      Impact(p);
      Rolling(p);
    }
    props.erase(std::remove_if(props.begin(), props.end(), [](const PlainProp& p) { return !p.alive; }), props.end());
    for (PlainProp& p : props) Jolt(p);
    for (PlainProp& p : props) RestTimer(p, dt);
    props.erase(std::remove_if(props.begin(), props.end(), [](const PlainProp& p) { return p.timeOut < 0.0f; }),
                props.end());
  }
};

void BM_VectorSweep(benchmark::State& state) {
  PlainSweep sweep;
  for (int p = 0; p < kProps; ++p) {
    PlainProp prop;
    prop.position = Vector(2.0f * static_cast<float>(p % 20), 0.5f, 2.0f * static_cast<float>(p / 20));
    prop.linear = kDrift;
    prop.angular = Vector(0.0f, 0.0f, 0.0f);
    prop.orient = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    prop.selfType = kPackages[p % 3];
    sweep.props.push_back(prop);
  }
  for (auto _ : state) {
    sweep.Frame(kFrame);
    benchmark::DoNotOptimize(sweep.props.data());
  }
  bool armed = sweep.props.size() == static_cast<size_t>(kProps);
  for (const PlainProp& p : sweep.props) armed = armed && p.timeOut == 5.0f;
  if (!armed) state.SkipWithError("props were dropped or left to rest");
}
BENCHMARK(BM_VectorSweep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_DynamicObjectsSweep", "BM_VectorSweep"})
