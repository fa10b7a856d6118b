// FxRotateBase: a pivot node that turns about one axis by itself, either
// continuously or swinging like a pendulum between plus and minus a maximum
// angle (drawn anew each period), optionally resting at each end.
#include "game/effects/fxrotatebase_qrx.h"

#include <cmath>

#include "kernel/script/runtime/scriptbuiltins.h"

namespace fxrotatebase {

// Advances a phase each frame and turns it into a local orientation. Root's start handler calls
// Init to draw the first swing amplitude and then enters StateActive, which calls CalcRotateY on
// its own node every frame while _tRotateYActive is set. CalcRotateY keeps the phase in
// _nRotateYTimer, wraps it at a full turn and hands the angle to RotatorOrientation, which
// combines it with a fixed tilt. An amplitude above 0 selects swinging; otherwise the phase itself
// is the angle. The node is a parameter, so variants can reuse the routine from their own states.
const M::Property<bool> kDummy1{"Dummy1:truth", nullptr, "control=drawline|name=ROTATE VERTICAL:", 3};
const M::Property<bool> kRotateYActive{"_tRotateYActive:truth", "false", "control=truth|caption=Rotate active", 3};
const M::Property<bool> kRotateYLocalSpace{"_tRotateYLocalSpace:truth", "false",
                                           "control=truth|caption=Rotate Local Space", 3};
const M::Property<float> kRotateYSpeed{"_nRotateYSpeed:number", "0.200000",
                                       "control=slider|min=-10.0|max=10.0|caption=Rotate Speed", 3};
const M::Property<float> kRotateYAngleOffset{"_nRotateYAngleOffset:number", "0.000000",
                                             "control=slider|min= -3.0|max=3.0|caption=Angle Offset", 3};
const M::Property<float> kRotateYAngleMax{"_nRotateYAngleMax:number", "0.000000",
                                          "control=slider|min=0.0|max=4.0|caption=Angle Max", 3};
const M::Property<float> kRotateYAngleMaxVariation{"_nRotateYAngleMaxVariation:number", "0.000000",
                                                   "control=slider|min=0.0|max=1.0|caption=Angle Max Variation", 3};
const M::Property<float> kRotateYAngleMaxPause{"_nRotateYAngleMaxPause:number", "0.000000",
                                               "control=slider|min=0.0|max=10.0|caption=Angle Max Pause", 3};
const M::Property<int32_t> kRotateaxis{"_iRotateaxis:integer", "0",
                                       "control=dropdown|items=Y-axis:0,X-axis:1,Z-axis:2|caption=Rotate axis", 3};
const M::Property<bool> kRotateYInitOk{"_tRotateYInitOk:truth", "true", "", 1};
const M::Property<float> kRotateYAngleMaxCurrent{"_nRotateYAngleMaxCurrent:number", "0.000000", "", 1};
const M::Property<float> kRotateYTimer{"_nRotateYTimer:number", "0.000000", "", 1};
const M::Property<float> kRotateYPauseTimer{"_nRotateYPauseTimer:number", "0.000000", "", 1};
const M::Property<Quat> kRotateYStartOrient{"_qRotateYStartOrient:quaternion", nullptr, "", 1};

namespace {

const float kPi = 3.14159265f;
const float kTwoPi = 6.28318531f;
// Beyond this many turns in one frame the phase is folded at once (one new
// amplitude) instead of turn by turn: a runaway speed cannot hang the frame.
const float kFoldLimit = kTwoPi * 64.0f;

// Counts upward crossings only: going from 1.5 to 1.6 crosses pi/2 (about 1.571), while falling
// from 1.6 to 1.5 does not.
bool CrossedUpward(float before, float after, float mark) { return before < mark && mark < after; }

}  // namespace

Quat RotationAbout(int32_t axis, float angle) {
  // The minus sign makes the turn run opposite to the usual quaternion convention: an angle of
  // pi/2 about axis 0 gives (0, -0.707, 0, 0.707).
  const float s = std::sin(-angle * 0.5f);
  const float c = std::cos(-angle * 0.5f);
  switch (axis) {
    case 0:
      return Quat(0.0f, s, 0.0f, c);
    case 1:
      return Quat(s, 0.0f, 0.0f, c);
    case 2:
      return Quat(0.0f, 0.0f, s, c);
    default:
      return Quat();
  }
}

Quat RotatorOrientation(int32_t axis, float angle, float offset, bool localSpace) {
  const Quat r = RotationAbout(axis, angle);
  const Quat o = RotationAbout(1, offset);
  Quat q = localSpace ? r * o : o * r;
  // The product of two unit quaternions is already close to unit length, so this only removes
  // rounding drift; the threshold avoids dividing by a length near zero.
  if (q.LengthSquared() >= 0.00001f) q.Normalize();
  return q;
}

void Functions::CalcRotateY(EntityRef RotNode) {
  const float dt = BuiltinValueOf(kTimePassedValue);
  const float pause = Property(kRotateYAngleMaxPause).Get();
  // While a pause runs the phase stands still, yet the orientation is still computed and written
  // below, so the node holds its place. The remainder is clamped at 0, and the phase moves again
  // on the next call.
  if (Property(kRotateYPauseTimer).Get() > 0.0f) {
    const float left = Property(kRotateYPauseTimer).Get() - dt;
    Property(kRotateYPauseTimer) = left > 0.0f ? left : 0.0f;
  } else {
    const float was_rotateytimer = Property(kRotateYTimer).Get();
    // Speed 1 adds pi, half a turn, per unit of time. At the default 0.2 a full turn, or one whole
    // swing, takes 10 units.
    const float now = was_rotateytimer + kPi * Property(kRotateYSpeed).Get() * dt;
    Property(kRotateYTimer) = now;
    // The sine reaches +1 at pi/2 and -1 at 3pi/2, which are the two ends of the swing. Continuous
    // turning has an amplitude of 0 and does not pause here.
    if (Property(kRotateYAngleMaxCurrent).Get() > 0.0f && pause > 0.0f &&
        (CrossedUpward(was_rotateytimer, now, kPi * 0.5f) || CrossedUpward(was_rotateytimer, now, kPi * 1.5f))) {
      Property(kRotateYPauseTimer) = pause;
    }
  }
  const float max = Property(kRotateYAngleMax).Get();
  const float variation = Property(kRotateYAngleMaxVariation).Get();
  // Each phase builds on the last, so a NaN would stay for good, and an infinite value would never
  // leave the loops below because subtracting a turn does not change it.
  if (!std::isfinite(Property(kRotateYTimer).Get())) Property(kRotateYTimer) = 0.0f;
  if (std::fabs(Property(kRotateYTimer).Get()) > kFoldLimit)
    Property(kRotateYTimer) = std::fmod(Property(kRotateYTimer).Get(), kTwoPi);
  // A phase of 6.4 becomes about 0.117. The amplitude is changed just after the wrap, where the
  // sine is near 0, so the swing does not jump noticeably.
  while (Property(kRotateYTimer).Get() > kTwoPi) {
    Property(kRotateYTimer) = Property(kRotateYTimer).Get() - kTwoPi;
    Property(kRotateYAngleMaxCurrent) = variation * Builtin(kRandNumberBuiltin) + max;
  }
  while (Property(kRotateYTimer).Get() < -kTwoPi) {
    Property(kRotateYTimer) = Property(kRotateYTimer).Get() + kTwoPi;
    Property(kRotateYAngleMaxCurrent) = variation * Builtin(kRandNumberBuiltin) + max;
    if (pause > 0.0f) {
      Property(kRotateYActive) = false;
      Property(kRotateYPauseTimer) = pause;
    }
  }
  const float phase = Property(kRotateYTimer).Get();
  const float amplitude = Property(kRotateYAngleMaxCurrent).Get();
  // At phase pi/2 an amplitude of 0.5 gives an angle of 0.5, while an amplitude of 0 gives the
  // phase itself, about 1.571.
  const float rotateangle = amplitude > 0.0f ? std::sin(phase) * amplitude : phase;
  const Quat rotatequat = RotatorOrientation(Property(kRotateaxis).Get(), rotateangle,
                                             Property(kRotateYAngleOffset).Get(), Property(kRotateYLocalSpace).Get());
  // A null node skips only this write; the phase and the pause have advanced all the same.
  if (RotNode.Get()) PropertyOf(RotNode, kLocalOrientOf) = rotatequat;
}

void Functions::Init(ScriptReply<bool> out) {
  const float max = Property(kRotateYAngleMax).Get();
  // An amplitude that is already set is kept, so starting again does not redraw it. With a maximum
  // of 0 it is left alone, and a value of 0 means continuous turning.
  if (max > 0.0f && Property(kRotateYAngleMaxCurrent).Get() == 0.0f)
    Property(kRotateYAngleMaxCurrent) = max + Property(kRotateYAngleMaxVariation).Get() * Builtin(kRandNumberBuiltin);
  out = true;
}

namespace {

const ScriptLocalDecl kCalcRotateYLocals[] = {{"was_rotateytimer", "number"},
                                              {"selfnode_orient", "quaternion"},
                                              {"rotateangle", "number"},
                                              {"rotatequat", "quaternion"}};

struct StateActive : M::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // Tested inside the loop, so the rotation can be switched on and off at run time without
      // leaving the state.
      if (Property(kRotateYActive).Get()) SCRIPT_CALL(kCalcRotateY, EntityRef(Self()));
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    // Init runs before the state is entered, so the first rotation already has its amplitude. The
    // reply is stored, but the state is entered whatever it says.
    HANDLER_CALL_FOR(Property(kRotateYInitOk), kInit);
    HANDLER_ENTER_STATE(StateActive);
  }
};

}  // namespace
}  // namespace fxrotatebase

Script* RegisterFxRotateBaseScript(int moduleIndex) {
  using namespace fxrotatebase;
  // The order of the entries matches the numbers noted beside the variants' overrides: root block
  // 0, start handler 1, StateActive 2, CalcRotateY 3, Init 4.
  return RegisterScriptModule<FxRotateBase>(ScriptModuleHeader("FxRotateBase", moduleIndex).Base("PivotNode"),
                                            {
                                                RootBlock<Root>(),
                                                On<&Root::OnStart>(kStartMessage),
                                                StateBlock<StateActive>("StateActive"),
                                                Function(kCalcRotateY, kCalcRotateYLocals),
                                                Function(kInit),
                                            });
}
