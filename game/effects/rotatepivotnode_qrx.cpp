// rotatePivotNode: spins a pivot node about X, Y and Z at given rates in
// turns per second, always from its world orientation at start.
#include <cmath>

#include "game/effects/fxrotatebase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace rotatepivotnode {

// Computes a pivot node's world orientation afresh each frame from elapsed time. Initialization
// stores the starting orientation and enters Main, whose loop calls Turn once per frame. Turn
// applies three rotations to the stored orientation, writes the result to the node and only then
// advances the timers, so the first frame shows the starting pose.
struct RotatePivotNode : ScriptModule<RotatePivotNode> {};
using M = RotatePivotNode;

const M::Property<float> kRotateX{"m_nRotateX:number", "0.000000", "control=slider|min=-2.0|max=2.0|caption=RotateX[Hz]", 3};
const M::Property<float> kRotateY{"m_nRotateY:number", "0.000000", "control=slider|min=-2.0|max=2.0|caption=RotateY[Hz]", 3};
const M::Property<float> kRotateZ{"m_nRotateZ:number", "0.000000", "control=slider|min=-2.0|max=2.0|caption=RotateZ[Hz]", 3};
const M::Property<float> kDegToRad{"_nDegToRad:number", nullptr, "", 3};
const M::Property<Quat> kOriginalOrientation{"_nOriginalOrientation:quaternion", nullptr, "", 3};

namespace {

const float kTwoPi = 6.28318531f;
const float kDegreesPerRadian = 57.2958f;

// A timer runs while its rate does; one whose rate is 0 stays at 0.
float Advance(float timer, float rate, float dt) { return rate == 0.0f ? 0.0f : timer + dt; }

struct Main : M::Block<Main> {
  SCRIPT_LOCAL(float, ntimerx);
  SCRIPT_LOCAL(float, ntimery);
  SCRIPT_LOCAL(float, ntimerz);
  SCRIPT_LOCAL(Quat, q);
  int Body() {
    SCRIPT_BEGIN;
    ntimerx = 0.0f;
    ntimery = 0.0f;
    ntimerz = 0.0f;
    while (true) {
      Turn();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void Turn() {
    const float rx = Property(kRotateX).Get();
    const float ry = Property(kRotateY).Get();
    const float rz = Property(kRotateZ).Get();
    // Starting from the stored orientation rather than the node's current one keeps rounding
    // errors from piling up over the frames.
    Quat turned = Property(kOriginalOrientation).Get();
    // The angle is seconds times turns per second times two pi: 0.5 s at a rate of 0.5 is a
    // quarter turn, about 1.571 radians. A changed rate applies to all the time on the timer, not
    // just to the time from then on. The order of the three products matters, because rotations
    // about different axes do not commute.
    turned = fxrotatebase::RotationAbout(1, ntimerx.Get() * kTwoPi * rx) * turned;
    turned = fxrotatebase::RotationAbout(0, ntimery.Get() * kTwoPi * ry) * turned;
    turned = fxrotatebase::RotationAbout(2, ntimerz.Get() * kTwoPi * rz) * turned;
    q = turned;
    PropertyOf(EntityRef(Self()), kWorldOrientProperty) = turned;
    const float dt = BuiltinValueOf(kTimePassedValue);
    ntimerx = Advance(ntimerx.Get(), rx, dt);
    ntimery = Advance(ntimery.Get(), ry, dt);
    ntimerz = Advance(ntimerz.Get(), rz, dt);
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    Property(kDegToRad) = kDegreesPerRadian;
    // Must be read before Main is entered, since Main overwrites the node's world orientation.
    Property(kOriginalOrientation) = PropertyOf(EntityRef(Self()), kWorldOrientProperty).Get();
    HANDLER_ENTER_STATE(Main);
  }
};

}  // namespace
}  // namespace rotatepivotnode

Script* RegisterRotatePivotNodeScript(int moduleIndex) {
  using namespace rotatepivotnode;
  return RegisterScriptModule<RotatePivotNode>(ScriptModuleHeader("rotatePivotNode", moduleIndex).Base("PivotNode"),
                                               {
                                                   RootBlock<Root>(),
                                                   On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                   StateBlock<Main>("main", kAccessPrivate),
                                               });
}
