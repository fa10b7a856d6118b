// CameraCharacterCombatManipulator (module 109): watches the fight around
// the player character while the character camera explores, and asks the
// camera's state manager for its special combat transitions: away from a
// wall that pushed the camera in (AVOID_WALL), into the corner the
// character stands in (AVOID_ILLEGAL_POS, the collector's custom yaw set to
// look along the mean of the two wall normals), and toward a target the
// character attacks outside the central view or the opponent it throws
// (ON_ATTACK_MANIPULATOR). The character camera creates it at activation,
// sends it command_update with its distance and last hit normal every
// exploration frame, and deletes it at deactivation.
#include <cmath>
#include <cstring>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationctrlvg_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/cameras/cameracharactertransition_qrx.h"
#include "game/cameras/cameradatacollector_qrx.h"
#include "game/cameras/charactercamera_qrx.h"
#include "game/cameras/charactercamerastatemanager_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"

namespace cameracharactercombatmanipulator {

struct CameraCharacterCombatManipulator : ScriptModule<CameraCharacterCombatManipulator> {};
using M = CameraCharacterCombatManipulator;

const M::Property<EntityRef> kStateManager{"_eStateManager:entity", nullptr, nullptr, 3};    // 0
const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 3};  // 1
const M::Property<EntityRef> kCharacterCam{"_eCharacterCam:entity", nullptr, nullptr, 3};    // 2
const M::Property<int32_t> kInputPlayerId{"_iInputPlayerId:integer", nullptr, nullptr, 3};   // 3

namespace {

namespace mgr = charactercamerastatemanager;
using cameracharactertransition::kIsDone;
using cameracharactertransition::kUpdateTransitionValues;
using charactercamera::kApplyTransitionToCurrentState;

// CAMERA_CHARACTER_DB's special combat transitions.
const int32_t kAvoidIllegalPos = 22;
const int32_t kOnAttackManipulator = 23;
const int32_t kAvoidWall = 25;
// ANIMATION_STATE___THROWN_BY_KORVANE: the role of a character throwing.
const int32_t kThrowing = 1;
// Below this distance the camera counts as pressed in by a wall.
const float kPressedInDistance = 0.8f;
// A movement stick pushed forward this far keeps the wall handling off.
const float kStickForward = 0.5f;
// A wall found along the first one longer than this is a corner.
const float kCornerLength = 0.1f;
// How far along the wall a corner is searched (m).
const float kCornerReach = 2.0f;
// The normalised local x beyond which a target lies outside the view's centre.
const float kConeHalfWidth = 0.4f;
// A throw turns the camera to its victim once its main state is past this.
const float kThrowTurnPlayPos = 0.55f;
// A hit record's t without a hit.
const float kNoHit = -1.0f;
// The ray's pivot-sheet mask.
const int32_t kRayPivotSheetMask = 4;

// The character (a CharacterRoot) and its companions, by name.
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};  // 1
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<EntityRef> kRootCameraTarget{"m_eTargetLockEntity:entity"};  // 21

constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t)> kCastRayClosestHit{
    "castray_closesthit(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)"};
const char* const kRagdollBoneType = "RagdollBone";

Vector Normalise(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
Vector Flatten(const Vector& v) { return Vector(v.x, 0.0f, v.z); }
bool IsRagdollBone(const EntityRef& node) {
  const Entity* e = node.Get();
  return e && e->GetType() && std::strcmp(e->GetType()->GetName().CStr(), kRagdollBoneType) == 0;
}

}  // namespace

// --- Private functions, in member order.
struct Functions : M::Functions<Functions> {
  void IsWithinAcceptableFieldOfViewCone(ScriptReply<float> out);
  void CharacterInCornerCheck(ScriptReply<Vector> out, Vector vLastHitNormal);
  void CastRayHitStruct(ScriptReply<PhysicsCastHitInfo> out, Vector vFrom, Vector vTo);

private:
  EntityRef Character() { return Property(kCharacterRoot).Get(); }
  // The character's centre, asked anew for every ray.
  Vector Center() {
    Vector c(0.0f, 0.0f, 0.0f);
    Ask(c, Character(), characterroot::kGetCenterPosition);
    return c;
  }
};
using F = Functions;
constexpr ScriptFunctionRef<&F::IsWithinAcceptableFieldOfViewCone> kIsWithinAcceptableFieldOfViewCone{
    "IsWithinAcceptableFieldOfViewCone():number"};
constexpr ScriptFunctionRef<&F::CharacterInCornerCheck> kCharacterInCornerCheck{
    "CharacterInCornerCheck(vLastHitNormal:vector):vector"};
constexpr ScriptFunctionRef<&F::CastRayHitStruct> kCastRayHitStruct{
    "CastRayHitStruct(vFrom:vector,vTo:vector):PhysicsCastHitInfo"};

// 0 while the camera target lies in the view's central cone, else a
// quarter turn toward it (the callers use only whether it is 0).
void F::IsWithinAcceptableFieldOfViewCone(ScriptReply<float> out) {
  out = 0.0f;
  const EntityRef target = PropertyOf(Character(), kRootCameraTarget).Get();
  const EntityRef camera = PropertyOf(Property(kCharacterCam).Get(), charactercamera::kCamera).Get();
  Vector local(0.0f, 0.0f, 0.0f);
  HANDLER_ASK(local, camera, kConvertFromWorldSpaceMessage, PropertyOf(target, kWorldPosProperty).Get());
  local = Normalise(local);
  if (!(std::fabs(local.x) > kConeHalfWidth)) return;
  const float quarter = PropertyOf(MathLib::GetLibraryEntity(), mathlib::kQuarterPi).Get();
  out = local.x > kConeHalfWidth ? -quarter : quarter;
}

// The normal of a wall met within 2 m along the hit wall, one side and then
// the other; zero when neither side has one.
void F::CharacterInCornerCheck(ScriptReply<Vector> out, Vector vLastHitNormal) {
  out = Vector(0.0f, 0.0f, 0.0f);
  const Vector along = Normalise(Vector(vLastHitNormal.z, 0.0f, -vLastHitNormal.x));
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  for (const float side : {1.0f, -1.0f}) {
    const Vector c = Center();
    if (Abandoned()) return;
    HANDLER_CALL_FOR(hit, kCastRayHitStruct, c, c + along * (side * kCornerReach));
    if (hit.Get().t() != kNoHit) {
      out = hit.Get().vnormal().Get();
      return;
    }
  }
}

// The first hit of the ray that is not a ragdoll bone, or the no-hit
// record; nothing is cast without a physics world.
void F::CastRayHitStruct(ScriptReply<PhysicsCastHitInfo> out, Vector vFrom, Vector vTo) {
  ScriptFunctionLocal<PhysicsCastHitInfo> nohitstuct;
  nohitstuct.Get().t() = kNoHit;
  out = nohitstuct.Get();
  const EntityRef world = WorldLibPhysicsSimulation();
  bool isWorld = false;
  if (world.Get()) HANDLER_ASK(isWorld, world, kIsOfTypeMessage, "PhysicsWorld");
  if (!isWorld) return;
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
  HANDLER_ASK(hits, world, kCastRayClosestHit, vFrom, vTo, kRayPivotSheetMask);
  const ScriptList<PhysicsCastHitInfo> list = hits.Get();
  for (int32_t i = 0; i < list.Size(); ++i) {
    if (IsRagdollBone(list[i]->node())) continue;
    out = list[i].Get();
    return;
  }
}

namespace {

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(bool, tnewcam);
  SCRIPT_LOCAL(bool, t);
  SCRIPT_LOCAL(Vector, vcornercheckvec);
  SCRIPT_LOCAL(Vector, vnewdir);
  SCRIPT_LOCAL(int32_t, idualstate);
  SCRIPT_LOCAL(float, nconeoffset);
  SCRIPT_LOCAL_NAMED(int32_t, idualstate2, "idualstate");
  SCRIPT_LOCAL(float, nplaypos);
  SCRIPT_LOCAL(EntityRef, etrans);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }

  // --- The situation.
  EntityRef Manager() { return Property(kStateManager).Get(); }
  EntityRef Character() { return Property(kCharacterRoot).Get(); }
  EntityRef Transition() { return PropertyOf(Manager(), mgr::kTransition).Get(); }
  EntityRef Collector() { return PropertyOf(Manager(), mgr::kCamDataCollector).Get(); }
  EntityRef CameraTarget() { return PropertyOf(Character(), kRootCameraTarget).Get(); }
  EntityRef AnimationCtrl() { return PropertyOf(Character(), kRootAnimationCtrl).Get(); }
  // The dual-animation role of the character's current animation state.
  int32_t MasterOf() {
    const EntityRef state = PropertyOf(PropertyOf(Character(), kRootLogic).Get(), characterrootlogic::kCurAnimState).Get();
    return PropertyOf(state, animationgraph::kMasterOf).Get();
  }
  bool Attacking() {
    bool attacking = false;
    Ask(attacking, Character(), characterroot::kIsAttacking);
    return attacking;
  }

  void OnUpdate(float nActualDistance, Vector vLastHitNormal) {
    tnewcam = false;
    if (nActualDistance < kPressedInDistance) {
      PressedIn(vLastHitNormal);
    } else {
      OnAttackOrThrow();
    }
  }

  // The camera is pressed in by a wall: into the corner, or away from the wall.
  void PressedIn(const Vector& vLastHitNormal) {
    t = false;
    const EntityRef transition = Transition();
    if (!transition.Get()) return;
    Vector stick(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(stick, PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(), inputctrl::kGetStickCircle,
                Property(kInputPlayerId).Get(), inputctrl::kStickMovement);
    bool ok = true;
    if (PropertyOf(transition, cameracharactertransition::kCharacterCamID).Get() == kAvoidIllegalPos) {
      ok = false;
      HANDLER_ASK(ok, transition, kIsDone);
    }
    if (stick.y < kStickForward && CameraTarget().Get()) {
      const bool attacking = Attacking();
      if (Abandoned()) return;
      t = attacking && ok;
    }
    if (!t) return;
    HANDLER_CALL_FOR(vcornercheckvec, kCharacterInCornerCheck, vLastHitNormal);
    if (!(vcornercheckvec.Get().Length() > kCornerLength)) {
      HANDLER_SEND(Manager(), kApplyTransitionToCurrentState, kAvoidWall);
      return;
    }
    vcornercheckvec = Normalise(Flatten(vcornercheckvec.Get()));
    vnewdir = Normalise(Flatten(vLastHitNormal));
    vnewdir = Normalise(vnewdir.Get() + vcornercheckvec.Get());
    float yaw = 0.0f;
    HANDLER_CALL_FOR(yaw, mathlib::kToHeading, vnewdir.Get() * -1.0f);
    PropertyOf(Collector(), cameradatacollector::kCustomWorldYaw) = yaw;
    HANDLER_SEND(Manager(), kApplyTransitionToCurrentState, kAvoidIllegalPos);
  }

  void OnAttackOrThrow() {
    const bool attacking = Attacking();
    if (Abandoned()) return;
    if (attacking && CameraTarget().Get()) {
      OnAttack();
    } else {
      OnThrow();
    }
  }

  // An attacked target outside the view's centre: swing to it, refreshing
  // an unfinished swing rather than restarting it. Nothing while throwing.
  void OnAttack() {
    idualstate = MasterOf();
    if (idualstate == kThrowing) return;
    HANDLER_CALL_FOR(nconeoffset, kIsWithinAcceptableFieldOfViewCone);
    if (nconeoffset == 0.0f) return;
    HANDLER_SEND(Collector(), cameradatacollector::kSetTargetYaw, CameraTarget());
    const EntityRef transition = Transition();
    // No transition running counts as done: there is nothing to refresh.
    bool done = true;
    if (transition.Get()) HANDLER_ASK(done, transition, kIsDone);
    if (done) {
      HANDLER_SEND(Manager(), kApplyTransitionToCurrentState, kOnAttackManipulator);
    } else {
      HANDLER_SEND(transition, kUpdateTransitionValues, Collector());
    }
  }

  // A throw past 55 % of its main state: turn to the thrown character.
  void OnThrow() {
    idualstate2 = MasterOf();
    if (idualstate2 != kThrowing) return;
    nplaypos = 0.0f;
    HANDLER_ASK(nplaypos, AnimationCtrl(), animationctrlvg::kGetMainStatePlaypos);
    if (!(nplaypos > kThrowTurnPlayPos)) return;
    HANDLER_SEND(Collector(), cameradatacollector::kSetTargetYaw,
                 PropertyOf(AnimationCtrl(), animationctrl::kAnimationPartner).Get());
    etrans = EntityRef();
    HANDLER_ASK(etrans, Manager(), mgr::kGetTransition, kOnAttackManipulator);
    const EntityRef transition = etrans.Get();
    bool done = true;
    if (transition.Get() && transition.Get() == Transition().Get()) HANDLER_ASK(done, transition, kIsDone);
    if (done) {
      HANDLER_SEND(Manager(), kApplyTransitionToCurrentState, kOnAttackManipulator);
    } else {
      HANDLER_SEND(transition, kUpdateTransitionValues, Collector());
    }
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eStateManager, EntityRef eCharacterRoot, EntityRef eCharacterCam, int32_t iInputPlayerId) {
    Property(kStateManager) = eStateManager;
    Property(kCharacterRoot) = eCharacterRoot;
    Property(kCharacterCam) = eCharacterCam;
    Property(kInputPlayerId) = iInputPlayerId;
    HANDLER_ENTER_STATE(StateActive);
  }
  // The state keeps running; with nothing to watch it changes nothing.
  void OnDeinit() {
    Property(kStateManager) = EntityRef();
    Property(kCharacterRoot) = EntityRef();
    Property(kCharacterCam) = EntityRef();
  }
};

}  // namespace
}  // namespace cameracharactercombatmanipulator

Script* RegisterCameraCharacterCombatManipulatorScript(int moduleIndex) {
  using namespace cameracharactercombatmanipulator;
  const ScriptLocalDecl kConeLocals[] = {{"nretval", "number"}, {"vlocalenemypos", "vector"}};
  const ScriptLocalDecl kCornerLocals[] = {{"vnewdir", "vector"}, {"ndistcornercheck", "number"}, {"nohitstuct", "PhysicsCastHitInfo"}};
  const ScriptLocalDecl kCastLocals[] = {
      {"nohitstuct", "PhysicsCastHitInfo"}, {"hitstructlist", "list(PhysicsCastHitInfo)"}, {"i", "integer"}};
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CameraCharacterCombatManipulator", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                           // 0
          On<&Root::OnInit>(charactercamera::kManipulatorInit),                        // 1
          On<&Root::OnDeinit>(charactercamera::kManipulatorDeinit),                    // 2
          StateBlock<StateActive>("StateActive"),                                      // 3
          On<&StateActive::OnUpdate>(charactercamera::kManipulatorUpdate),             // 4
          Function(kIsWithinAcceptableFieldOfViewCone, kConeLocals, kAccessPrivate),   // 5
          Function(kCharacterInCornerCheck, kCornerLocals, kAccessPrivate),            // 6
          Function(kCastRayHitStruct, kCastLocals, kAccessPrivate),                    // 7
      });
}
