// UnderbossPlatformMotion (module 137): the moving platform of phase four.
// A swing is a damped oscillation about the platform's own up axis with a
// tenth of it tilted about its forward and side axes; it ends exactly at the
// orientation it started from once the envelope has died out.
#include "game/boss/underbossplatform_qrx.h"

#include <cmath>

#include "game/common/enginemessages.h"
#include "game/enemyai/behaviormovement.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "libs/toolbox/quat.h"

namespace underbossplatformmotion {

using namespace behaviormovement;
using underbossplatform::kCarryRagdoll;
using underbossplatform::kGetChain;
using underbossplatform::kGetPlatform;
using underbossplatform::kHit;
using underbossplatform::kSwing;

struct UnderbossPlatformMotion : ScriptModule<UnderbossPlatformMotion> {};
using M = UnderbossPlatformMotion;

const M::Property<float> kFrequency{"_nFrequency:number", "2.000000", "control=slider|min=0.0|max=10.0", 3};  // 0
const M::Property<float> kFalloff{"_nFalloff:number", "0.500000", "control=slider|min=0.0|max=10.0", 3};      // 1

const float kAmplitude = 0.5f;
const float kTiltShare = 0.1f;
const float kEnvelopeEnd = 0.001f;
// The quarter turn of the swing's phase, as the single-precision value it is.
const float kQuarterTurn = 1.5707963705062866f;
const int32_t kKinematic = 1;  // MOVEMENT_TYPE___KINEMATIC

// The turn by angle radians about a unit axis.
Quat TurnAbout(const Vector& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

struct Functions : M::Functions<Functions> {
  void Init();
  // The first actor of every physics below eNode and its later siblings
  // made kinematic, depth first, children before siblings.
  void SetChildrenKinematic(EntityRef eNode);
};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init()"};
constexpr ScriptFunctionRef<&Functions::SetChildrenKinematic> kSetChildrenKinematic{"SetChildrenKinematic(eNode:entity)"};
const ScriptLocalDecl kSetChildrenKinematicLocals[] = {{"etempent", "entity"}};

void Functions::Init() { HANDLER_CALL(kSetChildrenKinematic, EntityRef(Self())); }

void Functions::SetChildrenKinematic(EntityRef eNode) {
  if (!eNode.Get()) return;
  bool hasPhysics = false;
  HANDLER_ASK(hasPhysics, eNode, kHasPropertyMessage, "physics");
  if (hasPhysics) {
    const EntityRef body = PropertyOf(eNode, kPhysicsProperty).Get();
    const ScriptList<EntityRef> actors = body.Get() ? PropertyOf(body, kActorsProperty).Get() : ScriptList<EntityRef>();
    if (body.Get() && actors.Size() > 0 && actors[0].Get().Get()) PropertyOf(actors[0].Get(), kMovementTypeProperty) = kKinematic;
  }
  const EntityRef child = PropertyOf(eNode, kFirstLogicalChildProperty).Get();
  if (child.Get()) HANDLER_CALL(kSetChildrenKinematic, child);
  const EntityRef sibling = PropertyOf(eNode, kNextLogicalSiblingProperty).Get();
  if (sibling.Get()) HANDLER_CALL(kSetChildrenKinematic, sibling);
}

struct Active;

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_CALL(kInit); }
  void OnSwing(bool tLeft);
};

// A swing: each frame the turn about y from the start orientation, then the
// two tilts, each on the right of the orientation just set.
struct Active : M::Block<Active> {
  SCRIPT_ARG(bool, tLeft);
  SCRIPT_LOCAL(Quat, qstartworldorient);
  SCRIPT_LOCAL(float, nangle);
  SCRIPT_LOCAL(float, ntime);
  SCRIPT_LOCAL(float, namplitude);
  SCRIPT_LOCAL(float, nmultiplier);
  SCRIPT_LOCAL(float, nexponentialpart);

  int Body() {
    SCRIPT_BEGIN;
    qstartworldorient = Orientation();
    nangle = 0.0f;
    ntime = 0.0f;
    namplitude = kAmplitude;
    nmultiplier = tLeft.Get() ? 1.0f : -1.0f;
    while (true) {
      ntime = ntime.Get() + BuiltinValueOf(kTimePassedValue);
      nexponentialpart = std::pow(2.0f, -Property(kFalloff).Get() * ntime.Get());
      nangle = namplitude.Get() * nexponentialpart.Get() * std::cos(Property(kFrequency).Get() * ntime.Get() + kQuarterTurn);
      {
        const float turn = -nmultiplier.Get() * nangle.Get();
        SetOrientation(qstartworldorient.Get() * TurnAbout(Vector(0.0f, 1.0f, 0.0f), turn));
        SetOrientation(Orientation() * TurnAbout(Vector(0.0f, 0.0f, 1.0f), kTiltShare * turn));
        SetOrientation(Orientation() * TurnAbout(Vector(1.0f, 0.0f, 0.0f), kTiltShare * turn));
      }
      if (nexponentialpart.Get() < kEnvelopeEnd) {
        SetOrientation(qstartworldorient.Get());
        SCRIPT_END_BLOCK(Active);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

private:
  Quat Orientation() { return PropertyOf(EntityRef(Self()), kWorldOrientProperty).Get(); }
  void SetOrientation(const Quat& q) { PropertyOf(EntityRef(Self()), kWorldOrientProperty) = q; }
};

// A swing during a swing starts again from the orientation of the moment.
void Root::OnSwing(bool tLeft) { HANDLER_ENTER_STATE(Active, tLeft); }

}  // namespace underbossplatformmotion

Script* RegisterUnderbossPlatformMotionScript(int moduleIndex) {
  using namespace underbossplatformmotion;
  using R = Root;
  return RegisterScriptModule<UnderbossPlatformMotion>(
      ScriptModuleHeader("UnderbossPlatformMotion", moduleIndex).Base("PivotNode").SecondFlag(),
      {
          RootBlock<R>(),                                                               // 0
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),                           // 1
          On<&R::OnSwing>(kSwing),                                                      // 2
          StateBlock<Active>("Active", kAccessPrivate),                                 // 3
          Function(kInit, kAccessPrivate),                                              // 4
          Function(kSetChildrenKinematic, kSetChildrenKinematicLocals, kAccessPrivate),  // 5
      });
}
