// One step of the character camera's state manager with a transition
// running, through the script runtime, against the same choice and blend in
// plain C++. The database holds DEFAULT, IDLE, WALK and RUN with a
// transition from DEFAULT into each; the movement stick is held at walking
// length, so every step reads both sticks through the input control, asks
// the running transition whether it is done, looks up the wanted state (the
// one that runs: no change), checks the re-initialisation timer and lets
// the written CameraCharacterTransition step: its clock, the half-bell
// easing of the field of view, the two pitch limits along the shorter arc,
// the two look-at offsets and the distance, in place in the current struct
// toward the target. The transition is long enough to stay running for the
// whole measurement.
//   BM_StateManagerStepScript: us per step (command_update);
//   BM_StateManagerStepPlain: us per step (the same work on plain structs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/gamekit.h"

namespace {

const float kStep = 1.0f / 60.0f;
const float kWalkStick = 0.3f;
// Longer than any measurement's simulated time (a million steps are 4.6 h).
const float kDuration = 1.0e6f;
const float kPi = 3.14159265358979f;
const int32_t kIdDefault = 0, kIdRun = 1, kIdIdle = 3, kIdWalk = 9;
const int32_t kStates[] = {kIdDefault, kIdIdle, kIdWalk, kIdRun};

class ScriptScene {
public:
  ScriptScene() {
    m_kit.reset(new GameModuleKit());
    UseCharacterCameraDoubles(*m_kit);
    m_kit->Start();
    ScriptKit& kit = m_kit->Kit();
    Entity* ctrl = m_kit->Make("CameraCtrl", "ctrl", "Camera");
    kit.Send(ctrl, "initialize_local");
    kit.SetPropertyValue(ctrl, "m_tInputEnabled", true);
    Entity* input = m_kit->Make("InputCtrl", "input");
    kit.SetPropertyValue(m_kit->Library(14), "_eInputCtrl", EntityRef(input));
    ScriptList<int32_t> devices = kit.Property<ScriptList<int32_t>>(input, "m_iPlayerMetaDevice");
    devices.Clear();
    devices.PushBack(2);
    kit.SetPropertyValue(input, "_vKeyboardMovementStick", Vector(kWalkStick, 0.0f, 0.0f));
    m_manager = m_kit->Make("CharacterCameraStateManager", "manipulator");
    Entity* collector = m_kit->Make("CameraDataCollector", "collector", "Node", CastToNodeClass(m_manager));
    kit.SetPropertyValue(m_manager, "m_eCamDataCollector", EntityRef(collector));
    Node* db = CastToNodeClass(m_kit->MakeNode("Node", "db"));
    kit.SetPropertyValue(m_manager, "m_eCharacterCamDB", EntityRef(db));
    Entity* def = nullptr;
    for (int32_t id : kStates) {
      Entity* state = m_kit->Make("CharacterCameraDBItem", "state", "Node", db);
      kit.SetPropertyValue(state, "m_iCharacterCamID", id);
      kit.SetPropertyValue(state, "m_tDistance", true);
      kit.SetPropertyValue(state, "m_ndistance", 2.0f + id);
      if (!def) def = state;
    }
    for (int32_t id : kStates) {
      Entity* transition = m_kit->Make("CameraCharacterTransition", "transition", "Node", CastToNodeClass(def));
      kit.SetPropertyValue(transition, "m_iCharacterCamID", id);
      kit.SetPropertyValue(transition, "m_nTransitionDuration", kDuration);
    }
    Entity* hero = m_kit->MakeNode("PivotNode", "hero");
    kit.SendValues(m_manager, "command_initialize(entity,integer,entity,entity)", EntityRef(), 0, EntityRef(hero),
                   EntityRef(ctrl));
    Step();
  }
  ~ScriptScene() { m_kit.reset(); }
  void Step() {
    m_kit->Kit().SendValues(m_manager, "command_update(number)", kStep);
    CameraDoubleLog().clear();
    m_kit->Kit().ClearLog();
  }
  // The running transition's clock, and whether it is done.
  float Elapsed() { return m_kit->Kit().Property<float>(Transition(), "m_nElapsedTime"); }
  bool Done() { return m_kit->Kit().Property<bool>(Transition(), "m_tTransitionDone"); }

private:
  Entity* Transition() { return m_kit->Kit().Property<Entity*>(m_manager, "m_eTransition"); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_manager = nullptr;
};

// The same work on plain structs.
struct PlainValues {
  int32_t priority;
  float lookAtY, lookAtX, fov, distance, pitch, yaw, pitchMax, pitchMin;
};
struct PlainState {
  int32_t id, priority;
  bool reinitialize;
  float reinitializeSeconds;
  PlainValues values;
};
struct PlainTransition {
  int32_t id;
  float duration, elapsed;
  bool done;
};
float PlainHalfBell(float t) {
  t = std::min(std::max(t, 0.0f), 1.0f);
  return (1.0f - std::cos(kPi * t)) * std::sin(kPi * t / 2.0f) / 2.0f;
}
float PlainPos(float from, float to, float t) {
  const float h = PlainHalfBell(t);
  return (1.0f - h) * from + h * to;
}
// Toward the representative of to nearest from.
float PlainAngle(float from, float to, float t) {
  const float d = from - to;
  const float signedAngle = d - 2.0f * kPi * std::floor(d / (2.0f * kPi) + 0.5f);
  return PlainPos(from, from - signedAngle, t);
}
class PlainScene {
public:
  PlainScene() {
    for (int32_t id : kStates) {
      PlainValues v = {0, 1.2f, 0.0f, 60.0f, 2.0f + id, 0.0f, 0.0f, 1.0f, -0.5f};
      m_states.push_back({id, 0, false, 0.0f, v});
      m_transitions.push_back({id, kDuration, 0.0f, false});
    }
    for (size_t i = 1; i < m_states.size(); ++i) {
      if (m_table.size() <= static_cast<size_t>(m_states[i].id)) m_table.resize(m_states[i].id + 1);
      m_table[m_states[i].id].push_back(&m_states[i]);
    }
    m_current = &m_states[0];
    m_cur = m_to = m_current->values;
    m_movementStick = Vector(kWalkStick, 0.0f, 0.0f);
    Step();
  }
  void Step() {
    const bool stickActive = m_inputEnabled && m_cameraStick.Length() > 0.1f;
    if (m_transition && m_transition->done && m_current->priority > 0) m_cur.priority = -1;
    const float speed = m_inputEnabled ? m_movementStick.Length() : 0.0f;
    const int32_t wanted = speed < 0.1f ? kIdIdle : (speed < 0.6f ? kIdWalk : kIdRun);
    PlainState* next = static_cast<size_t>(wanted) < m_table.size() && !m_table[wanted].empty() ? m_table[wanted][0] : nullptr;
    if (next && next != m_current) Enter(next);
    if (m_current->reinitialize && !stickActive) m_timer += kStep;
    if (m_transition) Blend(kStep);
  }
  float Elapsed() const { return m_transition ? m_transition->elapsed : 0.0f; }
  bool Done() const { return m_transition && m_transition->done; }

private:
  void Enter(PlainState* state) {
    if (state->priority < m_cur.priority) return;
    m_timer = 0.0f;
    m_transition = nullptr;
    for (PlainTransition& t : m_transitions) {
      if (t.id == state->id) {
        m_transition = &t;
        break;
      }
    }
    if (m_transition) {
      m_transition->done = false;
      m_transition->elapsed = 0.0f;
    }
    m_current = state;
    const PlainValues& v = state->values;
    m_to.lookAtY = v.lookAtY;
    m_to.lookAtX = v.lookAtX;
    m_to.fov = v.fov;
    m_to.distance = v.distance;
    m_to.pitchMax = v.pitchMax;
    m_to.pitchMin = v.pitchMin;
    m_cur.priority = state->priority;
  }
  void Blend(float dt) {
    PlainTransition& t = *m_transition;
    float p = 1.0f;
    if (!t.done) {
      t.elapsed += dt;
      p = t.duration > 0.0f ? t.elapsed / t.duration : 1.0f;
      if (p >= 1.0f) {
        t.done = true;
        p = 1.0f;
      }
      m_cur.fov = PlainPos(m_cur.fov, m_to.fov, p);
      m_cur.pitchMax = PlainAngle(m_cur.pitchMax, m_to.pitchMax, p);
      m_cur.pitchMin = PlainAngle(m_cur.pitchMin, m_to.pitchMin, p);
    }
    m_cur.lookAtY = PlainPos(m_cur.lookAtY, m_to.lookAtY, p);
    m_cur.lookAtX = PlainPos(m_cur.lookAtX, m_to.lookAtX, p);
    m_cur.distance = PlainPos(m_cur.distance, m_to.distance, p);
  }

  std::vector<PlainState> m_states;
  std::vector<PlainTransition> m_transitions;
  std::vector<std::vector<PlainState*>> m_table;
  PlainState* m_current = nullptr;
  PlainTransition* m_transition = nullptr;
  PlainValues m_cur = {}, m_to = {};
  float m_timer = 0.0f;
  bool m_inputEnabled = true;
  Vector m_movementStick, m_cameraStick;
};

void BM_StateManagerStepScript(benchmark::State& state) {
  std::unique_ptr<ScriptScene> scene(new ScriptScene());
  for (auto _ : state) scene->Step();
  // The transition stepped every time and still runs.
  if (!(scene->Elapsed() > 0.0f) || scene->Done()) state.SkipWithError("the transition did not run");
}
BENCHMARK(BM_StateManagerStepScript)->Unit(benchmark::kMicrosecond);

void BM_StateManagerStepPlain(benchmark::State& state) {
  PlainScene scene;
  for (auto _ : state) {
    scene.Step();
    benchmark::DoNotOptimize(scene);
  }
  if (!(scene.Elapsed() > 0.0f) || scene.Done()) state.SkipWithError("the transition did not run");
}
BENCHMARK(BM_StateManagerStepPlain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_StateManagerStepScript", "BM_StateManagerStepPlain"})
