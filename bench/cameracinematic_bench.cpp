// One update of the cinematic camera's move on the game modules' kit: the
// written CameraCinematic under a written CameraCtrl, moving toward a target
// node while it turns toward a look-at node (a long travel, so that every
// update is on the blend), 10,000 updates an iteration;
//   BM_CinematicMoveUpdate: the update message as the controller delivers
//   it (the shown pose asked of the controller, the target's and the
//   look-at's places, HalfBell through the library, the drifting start, the
//   linear look blend and the decaying turn);
//   BM_PlainCinematicMoveUpdate: the same arithmetic on Quat and Vector in
//   plain C++ over plain records.
// Before timing, both run the same 200 updates from the same takeover and
// must agree. Reported as the time of one update; the ratio is the script
// form's cost over the plain one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/ratio.h"
#include "game/cameras/camerabase_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

namespace {

const int kUpdates = 10000;
const int kCheckedUpdates = 200;
const float kStep = 1.0f / 60.0f;
const float kTravelTime = 10000.0f;
const float kTargetFov = 40.0f;
const Vector kStartPos(0.0f, 2.0f, -6.0f);
const Vector kStartVelocity(0.05f, 0.0f, 0.02f);
const Quat kStartAngularVelocity(0.0f, 0.0087f, 0.0f, 0.99996f);
const float kStartFov = 60.0f;
const Vector kTargetPos(4.0f, 3.0f, 2.0f);
const Vector kLookAtPos(6.0f, 1.0f, 8.0f);

Quat ShownOrient() { return Quat::FromRotationArc(Vector(0.0f, 0.0f, 1.0f), Vector(0.3f, -0.1f, 1.0f).GetNormalized()); }

class CinematicWorld : public KitAccess {
public:
  CinematicWorld() : m_kit(new GameModuleKit()) {
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    if (!m_ok) return;
    m_ctrl = Make("CameraCtrl", "ctrl", "Camera");
    m_ok = m_ctrl != nullptr;
    if (!m_ok) return;
    Kit().Send(m_ctrl, "initialize_local");
    m_camera = Make("CameraCinematic", "cinematic", "Node", CastToNodeClass(m_ctrl));
    Entity* target = m_kit->MakeNode("PivotNode", "target", CastToNodeClass(m_kit->Scene()));
    Entity* look = m_kit->MakeNode("PivotNode", "look", CastToNodeClass(m_kit->Scene()));
    m_ok = m_camera && target && look;
    if (!m_ok) return;
    Kit().Send(m_camera, "initialize_local");
    Set(target, "worldPos", kTargetPos);
    Set(look, "worldPos", kLookAtPos);
    // The pose the controller shows when the move takes over.
    Set(m_ctrl, "worldPos", kStartPos);
    Set(m_ctrl, "m_vCamVelocity", kStartVelocity);
    Set(m_ctrl, "m_qAngularVelocity", kStartAngularVelocity);
    CameraData shown = Get<CameraData>(m_ctrl, "_sCurrentCameraData");
    shown.vWorldPos() = kStartPos;
    shown.qWorldOrient() = ShownOrient();
    shown.nFov() = kStartFov;
    m_kit->Step(kStep);
    Kit().SendValues(m_camera, "command_move_to_target(number,entity,entity,number,truth)", kTravelTime, EntityRef(look),
                     EntityRef(target), kTargetFov, false);
  }
  bool Ok() const { return m_ok; }
  void Update() { m_camera->SendMessage(camerabase::kUpdateCamera.GetId(), nullptr); }
  CameraData Pose() { return Get<CameraData>(m_camera, "_sCameraData"); }

private:
  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  bool m_ok = false;
  Entity* m_ctrl = nullptr;
  Entity* m_camera = nullptr;
};

// --- The same update in plain C++.
struct PlainPose {
  Vector position;
  Quat orient;
  float fov;
};
struct PlainCinematic {
  PlainPose shown;  // what the controller shows
  Vector target;
  Vector lookAt;
  float travelTime;
  float fov;
  float n = 0.0f;
  float startFov;
  Vector startPos;
  Vector startVelocity;
  Quat startAngularVelocity;
  Vector right;
  Vector up;
  PlainPose pose;
};

float PlainHalfBell(float t) {
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const float pi = 3.14159265f;
  return (1.0f - std::cos(pi * t)) * std::sin(pi * t / 2.0f) / 2.0f;
}

PlainCinematic PlainTakeover() {
  PlainCinematic c;
  c.shown = {kStartPos, ShownOrient(), kStartFov};
  c.target = kTargetPos;
  c.lookAt = kLookAtPos;
  c.travelTime = kTravelTime;
  c.fov = kTargetFov;
  c.startFov = c.shown.fov;
  c.startPos = c.shown.position;
  c.startVelocity = kStartVelocity;
  c.startAngularVelocity = kStartAngularVelocity;
  c.pose = {Vector(0.0f, 0.0f, 0.0f), Quat::Identity(), kStartFov};
  return c;
}

void PlainUpdate(PlainCinematic& c, float dt) {
  const PlainPose shown = c.shown;
  if (c.n >= 1.0f) {
    c.pose.fov = c.fov;
    c.pose.position = c.target;
  } else {
    c.n = std::fmin(1.0f, c.n + (c.travelTime > 0.0f ? dt / c.travelTime : 1.0f));
    const float s = PlainHalfBell(c.n);
    c.pose.fov = c.startFov * (1.0f - s) + c.fov * s;
    c.pose.position = camerabase::TakeoverPosition(s, c.startPos, c.startVelocity, c.target);
  }
  Vector blended;
  c.pose.orient = camerabase::TakeoverOrient(camerabase::ViewDirectionOf(shown.orient),
                                             camerabase::UnitOrZero(c.lookAt - c.pose.position), c.n,
                                             c.startAngularVelocity, blended);
  c.right = camerabase::UnitOrZero(Vector(blended.z, 0.0f, -blended.x));
  c.up = blended.Cross(c.right);
}

bool Agree(const CameraData& ours, const PlainPose& plain) {
  const Vector d = ours.vWorldPos().Get() - plain.position;
  const Quat q = ours.qWorldOrient();
  const float dot = std::fabs(q.x * plain.orient.x + q.y * plain.orient.y + q.z * plain.orient.z + q.w * plain.orient.w);
  const bool agree = d.Length() < 1e-4f && dot > 1.0f - 1e-5f && std::fabs(ours.nFov() - plain.fov) < 1e-4f;
  if (!agree) {
    std::fprintf(stderr, "ours (%g, %g, %g) fov %g, plain (%g, %g, %g) fov %g, |dot| %g\n", ours.vWorldPos().Get().x,
                 ours.vWorldPos().Get().y, ours.vWorldPos().Get().z, float(ours.nFov()), plain.position.x,
                 plain.position.y, plain.position.z, plain.fov, dot);
  }
  return agree;
}

void BM_CinematicMoveUpdate(benchmark::State& state) {
  {
    CinematicWorld checked;
    if (!checked.Ok()) {
      state.SkipWithError("the cinematic world did not start");
      return;
    }
    PlainCinematic plain = PlainTakeover();
    for (int i = 0; i < kCheckedUpdates; ++i) {
      checked.Update();
      PlainUpdate(plain, kStep);
    }
    if (!Agree(checked.Pose(), plain.pose)) {
      state.SkipWithError("the script form and the plain form disagree");
      return;
    }
  }
  CinematicWorld world;
  for (auto _ : state) {
    for (int i = 0; i < kUpdates; ++i) world.Update();
  }
  state.counters["per_update"] = benchmark::Counter(kUpdates, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_CinematicMoveUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainCinematicMoveUpdate(benchmark::State& state) {
  PlainCinematic plain = PlainTakeover();
  for (auto _ : state) {
    for (int i = 0; i < kUpdates; ++i) {
      PlainUpdate(plain, kStep);
      benchmark::DoNotOptimize(plain.pose);
    }
  }
  state.counters["per_update"] = benchmark::Counter(kUpdates, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainCinematicMoveUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCH_RATIO_MAIN({"BM_CinematicMoveUpdate", "BM_PlainCinematicMoveUpdate"})
