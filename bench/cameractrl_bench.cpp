// The camera controllers' frames on the game modules' kit: four controllers,
// each with the kit's five camera doubles (types 0, 1, 3, 4, 5; the
// character camera and the combat cut active, their poses moving every
// frame) and the three written modifiers (a shake and a recoil kept
// running), 1,000 frames;
//   BM_CameraCtrlFrames: the kit's step (the modifiers' states) and each
//   controller's task (every active camera updated, the cut chosen, the pose
//   copied with its velocities, field of view and listener);
//   BM_PlainCameraFrames: the same arithmetic on Quat and Vector in plain
//   C++ (choice by priority, velocity, angular velocity, clamp, the shake's
//   and recoil's sums) over arrays.
// Reported as the time of one frame; the ratio is the script form's cost
// over the plain one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"

namespace {

// Times a scripted camera world and a plain counterpart over the same frame numbers. In the
// scripted form, Frame writes the cameras' poses, starts the modifiers when they are due, steps
// the kit and only then runs the controllers' tasks, so the tasks come after that frame's input.
// When the timing is over, ShowsTheCut works out from the last frame number where each controller
// has to stand. PlainFrame repeats the poses, the start rhythm and the modifiers' numbers on its
// own records, so a constant changed in one form has to be changed in the other.
const int kControllers = 4;
const int kFrames = 1000;
const float kStep = 1.0f / 60.0f;
// The order matters: a script's place here is its place in a controller's block of five in
// m_cameras, and places 0 and 4 are the ones switched on.
const char* const kCameraScripts[] = {"CharacterCamera", "CameraCinematic", "CameraCinematicToCharacter",
                                      "CameraCharacterSetPos", "CameraCombatSpecialCuts"};

// Owns the kit and keeps plain pointers to the entities made through it. If a controller cannot be
// made, m_ok turns false and the remaining ones are left out, so Ok() has to be asked before
// frames are run.
class CameraWorld : public KitAccess {
public:
  CameraWorld() : m_kit(new GameModuleKit()) {
    UseCameraDoubles(*m_kit);
    m_kit->UseSoundSystemNodeDouble();
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    Entity* sound = m_kit->MakeNode("SoundSystemNode", "sound");
    Set(m_kit->Library(1), "g_eSoundCtrl", sound);
    Entity* hero = m_kit->MakeNode("Node", "hero");
    for (int c = 0; m_ok && c < kControllers; ++c) {
      Entity* ctrl = Make("CameraCtrl", "ctrl", "Camera");
      m_ok = ctrl != nullptr;
      if (!m_ok) break;
      Kit().Send(ctrl, "initialize_local");
      for (const char* script : kCameraScripts) m_cameras.push_back(Child(ctrl, script));
      Entity* shake = Child(ctrl, "CameraModifierSinusShake");
      Child(ctrl, "CameraModifierHealthEffect");
      m_recoils.push_back(Child(ctrl, "CameraModifierRecoil"));
      m_shakes.push_back(shake);
      Kit().SendValues(ctrl, "command_activate(integer,truth,entity)", c, false, EntityRef(hero));
      m_controllers.push_back(ctrl);
    }
    // The remainder gives the place in kCameraScripts. Camera 9 is place 4 of controller 1 and is
    // switched on; camera 7 is place 2 of the same controller and is switched off.
    for (size_t i = 0; i < m_cameras.size(); ++i) {
      const int type = static_cast<int>(i % 5);
      Set(m_cameras[i], "m_tIsActive", type == 0 || type == 4);
    }
  }
  // The log is not part of the kit, so it is emptied here; entries left behind would satisfy the
  // listener check of a later world.
  ~CameraWorld() { SoundListenerLog().clear(); }
  bool Ok() const { return m_ok; }
  // Whether every controller shows the combat cut's pose (type 4 of its
  // five cameras, x moving with sin t, y 2) and moved its listener.
  bool ShowsTheCut(int frame) {
    const float t = frame * kStep;
    for (size_t c = 0; c < m_controllers.size(); ++c) {
      const Vector shown = Get<Vector>(m_controllers[c], "worldPos");
      // Frame puts camera i at sin t + i, so controller 2 must show sin t + 14. Its other cameras
      // are at least 1 away, far outside the tolerance. The height is a stored constant, hence the
      // exact comparison.
      if (std::fabs(shown.x - (std::sin(t) + c * 5 + 4)) > 1e-3f || shown.y != 2.0f) {
        std::fprintf(stderr, "controller %zu at (%g, %g, %g)\n", c, shown.x, shown.y, shown.z);
        return false;
      }
    }
    return !SoundListenerLog().empty();
  }

  void Frame(int frame) {
    const float t = frame * kStep;
    for (size_t i = 0; i < m_cameras.size(); ++i) {
      // The struct is not set back afterwards: the writes through data have to reach the camera's
      // own pose, which the check after the run depends on.
      CameraData data = Get<CameraData>(m_cameras[i], "_sCameraData");
      data.vWorldPos() = Vector(std::sin(t) + i, 2.0f, -8.0f + std::cos(t));
      data.qWorldOrient() = Quat(0.0f, std::sin(t / 2), 0.0f, std::cos(t / 2));
      data.nFov() = 60.0f;
    }
    if (frame % 15 == 0) {
      for (Entity* shake : m_shakes) {
        Kit().SendValues(shake, "command_activate_modifier(number,vector,number)", 0.25f, Vector(0.02f, 0.01f, 0.0f), 40.0f);
      }
      for (Entity* recoil : m_recoils) {
        Kit().Send(recoil, "command_force_allow_next");
        Kit().SendValues(recoil, "command_activate_modifier(number,number,number,number)", 0.1f, 0.3f, 0.8f, 0.3f);
      }
    }
    m_kit->Step(kStep);
    for (Entity* ctrl : m_controllers) ctrl->RunScriptTask();
  }

private:
  GameModuleKit& GameKit() override { return *m_kit; }
  Entity* Child(Entity* parent, const char* script) {
    Entity* child = Make(script, "child", "Node", CastToNodeClass(parent));
    Kit().Send(child, "initialize_local");
    // The written combat cuts camera registers when it is loaded.
    if (std::strcmp(script, "CameraCombatSpecialCuts") == 0) Kit().Send(child, "initialize_external");
    return child;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  bool m_ok = false;
  std::vector<Entity*> m_controllers;
  // Five entries per controller, controller after controller, each block in the order of
  // kCameraScripts.
  std::vector<Entity*> m_cameras;
  std::vector<Entity*> m_shakes;
  std::vector<Entity*> m_recoils;
};

// The world is built once, outside the timed loop. Each iteration replays frames 0 to 999, so the
// poses start over while the modifiers carry on from where they were. The check takes kFrames - 1
// because that is the last frame run.
void BM_CameraCtrlFrames(benchmark::State& state) {
  CameraWorld world;
  if (!world.Ok()) {
    state.SkipWithError("the camera world did not start");
    return;
  }
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) world.Frame(frame);
  }
  if (!world.ShowsTheCut(kFrames - 1)) state.SkipWithError("a controller does not show the cut");
  // The inverted rate gives seconds per frame: three iterations taking 1.5 s in total are 3,000
  // frames, or 0.5 ms each.
  state.counters["per_frame"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_CameraCtrlFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- The same frames in plain C++.
struct PlainCamera {
  bool active;
  Vector position;
  Quat orient;
  float fov;
};
// The time runs from -0.1 to 0.3: the kick builds up below zero and fades above it.
struct PlainRecoil {
  float time;
};
struct PlainShake {
  float time;
  Vector direction;
};
// The cameras are indexed by type, so slot 2 exists but is neither moved nor considered in the
// choice. The shake, tilt and factor are summed afresh each frame; the pose and the running
// modifiers carry over.
struct PlainController {
  PlainCamera cameras[6];
  Vector position;
  Quat orient = Quat::Identity();
  float fov = 60.0f;
  Vector velocity;
  Quat angular;
  std::vector<PlainShake> shakes;
  std::vector<PlainRecoil> recoils;
  Vector shake;
  float tilt = 0.0f;
  float factor = 1.0f;
};

// An S-curve from 0 to 1 made of two mirrored halves, with the input clamped first so that pow
// gets no negative base. 0.25 gives about 0.177, 0.5 gives 0.5 and 0.75 gives about 0.823.
float Smooth(float x) {
  const float c = x < 0 ? 0 : (x > 1 ? 1 : x);
  return c <= 0.5f ? std::pow(2 * c, 1.5f) * 0.5f : 1 - std::pow(2 - 2 * c, 1.5f) * 0.5f;
}

void PlainFrame(std::vector<PlainController>& controllers, int frame, Vector& listener) {
  const float t = frame * kStep;
  // Highest priority first. With types 0 and 4 active, 5 is passed over and 4 is shown.
  static const int kPriority[] = {5, 4, 1, 3, 0};
  for (size_t c = 0; c < controllers.size(); ++c) {
    PlainController& ctrl = controllers[c];
    for (int type : {0, 1, 3, 4, 5}) {
      PlainCamera& camera = ctrl.cameras[type];
      camera.position = Vector(std::sin(t) + c * 5 + type, 2.0f, -8.0f + std::cos(t));
      camera.orient = Quat(0.0f, std::sin(t / 2), 0.0f, std::cos(t / 2));
    }
    // Fifteen frames are 0.25 s, the length of a shake, so one ends about when the next begins. A
    // recoil lasts 0.4 s, so two overlap for part of the time and both are summed.
    if (frame % 15 == 0) {
      ctrl.shakes.push_back({0.0f, Vector(0.02f, 0.01f, 0.0f)});
      ctrl.recoils.push_back({-0.1f});
    }
    ctrl.shake = Vector(0, 0, 0);
    // The index advances only when an entry is kept, because erasing moves the next one into the
    // same place.
    for (size_t i = 0; i < ctrl.shakes.size();) {
      PlainShake& s = ctrl.shakes[i];
      if (!(0.25f > s.time)) {
        ctrl.shakes.erase(ctrl.shakes.begin() + i);
        continue;
      }
      ctrl.shake += s.direction * ((0.25f - s.time) / 0.25f * std::sin(40.0f * s.time));
      s.time += kStep;
      ++i;
    }
    ctrl.tilt = 0.0f;
    ctrl.factor = 1.0f;
    for (size_t i = 0; i < ctrl.recoils.size();) {
      PlainRecoil& r = ctrl.recoils[i];
      if (!(0.3f > r.time)) {
        ctrl.recoils.erase(ctrl.recoils.begin() + i);
        continue;
      }
      // p is 1 at both ends of the recoil and 0 at its peak. At time -0.05 it is 0.5, which adds
      // 0.05 to the tilt and multiplies the factor by 0.9; at time 0 these are 0.1 and 0.8.
      const float p = Smooth(r.time < 0 ? r.time / -0.1f : r.time / 0.3f);
      ctrl.tilt += 0.1f * (1 - p);
      ctrl.factor *= p + 0.8f * (1 - p);
      r.time += kStep;
      ++i;
    }
    const PlainCamera* shown = nullptr;
    for (int type : kPriority) {
      if (ctrl.cameras[type].active) {
        shown = &ctrl.cameras[type];
        break;
      }
    }
    if (!shown) continue;
    // Must come before the position and orientation are overwritten below, since both velocities
    // compare the new pose with the last one. The result is the movement per frame, not per
    // second.
    ctrl.velocity = shown->position - ctrl.position;
    const Vector oldView = ctrl.orient.Rotate(Vector(0, 0, 1));
    const Vector newView = shown->orient.Rotate(Vector(0, 0, 1));
    const Vector axis = oldView.Cross(newView);
    const float length = std::sqrt(axis.LengthSquared());
    // The cross product of two unit views has the sine of their angle as its length. Rounding can
    // push it just above 1, where asin has no result, hence the cap.
    const float angle = std::asin(length > 1.0f ? 1.0f : length);
    // Equal views leave no axis to divide by, so the turn becomes the identity, as on the very
    // first frame. Otherwise the view turns by 1/60 radian a frame here, and the quaternion holds
    // half of that.
    if (angle > 0.0f && length > 0.0f) {
      const Vector a = axis / length;
      const float s = std::sin(-angle * 0.5f);
      ctrl.angular = Quat(a.x * s, a.y * s, a.z * s, std::cos(-angle * 0.5f));
    } else {
      ctrl.angular = Quat::Identity();
    }
    ctrl.position = shown->position;
    ctrl.orient = shown->orient;
    ctrl.fov = shown->fov < 1.0f ? 1.0f : (shown->fov > 179.0f ? 179.0f : shown->fov);
    // Summed over controllers and frames, so that the value kept alive by the benchmark depends on
    // every position computed.
    listener += ctrl.position + Vector(0, 0.5f, 0);
  }
}

void BM_PlainCameraFrames(benchmark::State& state) {
  std::vector<PlainController> controllers(kControllers);
  for (PlainController& ctrl : controllers) {
    for (int type = 0; type < 6; ++type) ctrl.cameras[type] = {type == 0 || type == 4, Vector(), Quat::Identity(), 60.0f};
  }
  Vector listener;
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) PlainFrame(controllers, frame, listener);
    benchmark::DoNotOptimize(listener);
  }
  state.counters["per_frame"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainCameraFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCH_RATIO_MAIN({"BM_CameraCtrlFrames", "BM_PlainCameraFrames"})
