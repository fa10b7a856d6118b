// CameraDataCollector (module 106); see cameradatacollector_qrx.h.
#include "game/cameras/cameradatacollector_qrx.h"

#include <cmath>

#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/charactercamera_qrx.h"
#include "game/cameras/charactercamerastatemanager_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/libraries/mathlib_qrx.h"

namespace cameradatacollector {

// Works out the yaws a character camera can turn to: toward a target, away from a wall, or
// relative to the character's heading. At initialization it finds the state manager and the camera
// by climbing its logical parents, and the character is handed in later by message. The computed
// yaw queries first reply with the camera's current yaw and replace it only once everything they
// need is at hand, so a missing target leaves the camera where it is. The custom yaw differs: one
// message computes and stores it, another reads it back.
const M::Property<float> kCustomWorldYaw{"m_nCustomWorldYaw:number", nullptr, nullptr, 3};
const M::Property<float> kCustomWorldPitch{"m_nCustomWorldPitch:number", nullptr, nullptr, 3};
// The logical parent of this node; its current state supplies the yaw, distance and side offset
// used below.
const M::Property<EntityRef> kStateManager{"_eStateManager:entity", nullptr, nullptr, 3};
const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 3};
// The state manager's logical parent, asked for its pose and for the normal of the wall it last
// hit.
const M::Property<EntityRef> kCharacterCamera{"_eCharacterCamera:entity", nullptr, nullptr, 3};

namespace {

// The followed character (a CharacterRoot), by name.
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};  // 8, its body
const ScriptNamedProperty<float> kRootMoveHeading{"m_nMoveHeading:number"};                // 15
// Used only for the attack-relative yaw. The combat yaws go by the camera target below, which can
// be a different entity.
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};          // 18
const ScriptNamedProperty<EntityRef> kRootCameraTarget{"m_eTargetLockEntity:entity"};      // 21
// What has a world position: a pivot node or a physics actor.
const char* const kPivotNodeType = "PivotNode";
const char* const kActorType = "Actor";
// Below this squared length an orientation counts as none.
const float kMinOrientLengthSquared = 0.00001f;

// Drops the height, so that a slope or a taller enemy does not change a horizontal angle.
Vector Flatten(const Vector& v) { return Vector(v.x, 0.0f, v.z); }
Vector Normalise(const Vector& v) {
  // A zero vector stays zero instead of dividing by zero, so later dot products with it are 0.
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

struct Functions : M::Functions<Functions> {
  // The angle between the flattened normal and the flattened direction
  // from vChar to vEnemy, 0..pi (pi/2 when either has no length).
  void AngleNormalEnemyDir(ScriptReply<float> out, Vector vChar, Vector vEnemy, Vector vNormal) {
    const Vector vnorm = Normalise(Flatten(vNormal));
    const Vector vdirchartoenemy = Normalise(Flatten(vEnemy - vChar));
    const float dot = vdirchartoenemy.Dot(vnorm);
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN,
    // hence the clamp. With normal (1, 0, 0), the character at the origin and the enemy at (3, 5,
    // 3), the flattened direction is (0.707, 0, 0.707) and the angle pi/4.
    out = std::acos(dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot));
  }
};
constexpr ScriptFunctionRef<&Functions::AngleNormalEnemyDir> kAngleNormalEnemyDir{
    "AngleNormalEnemyDir(vChar:vector,vEnemy:vector,vNormal:vector):number"};

// The handlers behind the yaw queries. The script locals hold the intermediate values; those
// numbered 2 or 3 are separate storage under a shared script name, so each handler writes its own
// copy.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(Vector, vnewdir);
  SCRIPT_LOCAL_NAMED(Vector, vnewdir2, "vnewdir");
  SCRIPT_LOCAL_NAMED(Vector, vnewdir3, "vnewdir");
  SCRIPT_LOCAL(Vector, vright);
  SCRIPT_LOCAL_NAMED(Vector, eestimatednewcamerapos, "_eestimatednewcamerapos");
  SCRIPT_LOCAL_NAMED(Vector, eestimatedvectoenemy, "_eestimatedvectoenemy");
  SCRIPT_LOCAL(float, ncharacterheading);
  SCRIPT_LOCAL(float, ncameraheadingyaw);
  SCRIPT_LOCAL(float, ndiffheading);
  SCRIPT_LOCAL(float, m_nyawto);
  SCRIPT_LOCAL_NAMED(float, ncameraheadingyaw2, "ncameraheadingyaw");
  SCRIPT_LOCAL(Quat, qinteractorient);
  SCRIPT_LOCAL(Vector, vconedir);
  SCRIPT_LOCAL(float, ntargetheadingdir);
  SCRIPT_LOCAL_NAMED(float, ndiffheading2, "ndiffheading");
  SCRIPT_LOCAL_NAMED(float, m_nyawto2, "m_nyawto");
  SCRIPT_LOCAL(Vector, vcharacterworldpos);
  SCRIPT_LOCAL(Vector, venemyworldpos);
  SCRIPT_LOCAL_NAMED(float, ncameraheadingyaw3, "ncameraheadingyaw");
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL(float, ntargetheadingcharrel);
  SCRIPT_LOCAL_NAMED(float, ndiffheading3, "ndiffheading");
  SCRIPT_LOCAL_NAMED(float, m_nyawto3, "m_nyawto");

  int Body() {
    SCRIPT_BEGIN;
    // Gives the local a valid rotation before the first cone query fills it.
    qinteractorient = Quat::Identity();
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // --- The situation.
  EntityRef Character() const { return Property(kCharacterRoot).Get(); }
  float CameraYaw() const {
    return PropertyOf(Property(kStateManager).Get(), charactercamera::kStateCurrentOf).Get().nYaw();
  }
  // The world position of a pivot node or a physics actor; false for
  // anything else.
  bool WorldPosOf(const EntityRef& e, Vector& out) const {
    // On false, out is left untouched, so callers must test the result before using the position.
    if (!e.Get()) return false;
    bool placed = false;
    for (const char* type : {kPivotNodeType, kActorType}) {
      // The second type is asked about only if the first did not match.
      if (!placed) this->Ask(placed, e, kIsOfTypeMessage, type);
    }
    if (placed) out = PropertyOf(e, kWorldPosProperty).Get();
    return placed;
  }
  // Where the character camera stands (its pose's position); false without one.
  bool CameraPos(Vector& out) const {
    // The position comes from the camera's own pose data, not from the node the controller moves.
    const EntityRef camera = Property(kCharacterCamera).Get();
    if (!camera.Get()) return false;
    ScriptFunctionLocal<CameraData> data;
    this->Ask(data, camera, camerabase::kGetCameraData);
    out = data.Get().vWorldPos();
    return true;
  }
  // The character's camera target (#21), or the character without one.
  bool CameraTargetPos(Vector& out) const {
    const EntityRef target = PropertyOf(Character(), kRootCameraTarget).Get();
    // Falling back to the character means that an attack without a locked target still yields a
    // direction, from the camera to the character.
    return WorldPosOf(target.Get() ? target : Character(), out);
  }

  // --- Handlers.
  void OnInitializeExternal() {
    const EntityRef self(Self());
    // Must come first: both the registration and the camera lookup below go through this property.
    Property(kStateManager) = PropertyOf(self, kLogicalParentProperty).Get();
    HANDLER_SEND(Property(kStateManager).Get(), charactercamerastatemanager::kRegisterCameraDataCollector, self);
    Property(kCharacterCamera) = PropertyOf(Property(kStateManager).Get(), kLogicalParentProperty).Get();
  }
  void OnSetCharacterRoot(EntityRef eCharacterRoot) { Property(kCharacterRoot) = eCharacterRoot; }

  // Toward the target, from where the camera stands (not flattened); 0
  // without a target, the camera's own yaw for one that has no place.
  void OnSetTargetYaw(EntityRef eTarget) {
    if (!eTarget.Get()) {
      Property(kCustomWorldYaw) = 0.0f;
      return;
    }
    Vector p, c;
    // Both positions are needed; if either is missing, the stored yaw becomes the camera's present
    // one, which asks for no turn.
    if (!WorldPosOf(eTarget, p) || !CameraPos(c)) {
      Property(kCustomWorldYaw) = CameraYaw();
      return;
    }
    // Points from the camera to the target: a camera at (0, 2, 0) and a target at (3, 2, 4) give
    // (0.6, 0, 0.8).
    vnewdir = Normalise(p - c);
    HANDLER_CALL_FOR(Property(kCustomWorldYaw), mathlib::kToHeading, vnewdir.Get());
  }
  void OnGetCustomWorldYaw(ScriptReply<float> out) { out = Property(kCustomWorldYaw).Get(); }
  void OnGetCustomWorldPitch(ScriptReply<float> out) { out = Property(kCustomWorldPitch).Get(); }

  // From the camera toward the character's camera target, or the character.
  void OnGetCombatOnAttackYaw(ScriptReply<float> out) {
    // Set before the checks, so that the early return below already has its answer.
    out = CameraYaw();
    Vector p, c;
    if (!CameraTargetPos(p) || !CameraPos(c)) return;
    vnewdir2 = Normalise(p - c);
    HANDLER_CALL_FOR(out, mathlib::kToHeading, vnewdir2.Get());
  }

  // To the side of the character-to-target line away from the wall the
  // camera last hit: looking back across the character while that line runs
  // near the wall's normal, else aiming at the target from where the camera
  // will stand.
  void OnGetCombatAvoidWallYaw(ScriptReply<float> out) {
    out = CameraYaw();
    const EntityRef target = PropertyOf(Character(), kRootCameraTarget).Get();
    Vector e, c;
    if (!WorldPosOf(target, e) || !WorldPosOf(Character(), c)) return;
    const Vector d = Normalise(e - c);
    // A horizontal perpendicular to the character-to-target line. For a character at the origin
    // and a target at (0, 0, 5), d is (0, 0, 1) and s is (1, 0, 0).
    Vector s = Normalise(Vector(d.z, 0.0f, -d.x));
    const Vector n = PropertyOf(Property(kCharacterCamera).Get(), charactercamera::kLastHitNormal).Get();
    // Picks the side the wall's normal points to. Continuing the example with normal (-1, 0, 0),
    // the dot product is -1 and s flips to (-1, 0, 0).
    if (s.Dot(n) < 0.0f) s = s * -1.0f;
    vnewdir3 = s;
    WorldPosOf(Character(), c);
    WorldPosOf(target, e);
    float a = 0.0f;
    HANDLER_CALL_FOR(a, kAngleNormalEnemyDir, c, e, n);
    // Within a quarter pi of the normal, the line runs roughly straight out from the wall and the
    // answer is simply the heading of -s. In the example the angle is a half pi, so the estimate
    // below is used.
    if (!(std::fabs(a) > PropertyOf(MathLib::GetLibraryEntity(), mathlib::kQuarterPi).Get())) {
      HANDLER_CALL_FOR(out, mathlib::kToHeading, s * -1.0f);
      return;
    }
    vright = Normalise(Vector(s.z, 0.0f, -s.x)) * -1.0f;
    const CameraCharacterState state = PropertyOf(Property(kStateManager).Get(), charactercamera::kStateCurrentOf).Get();
    WorldPosOf(Character(), c);
    // Estimates the new camera position: the state's distance out along s, then its look-at offset
    // along vright. In the example vright is (0, 0, -1), so a distance of 4 and an offset of 0.5
    // give (-4, 0, -0.5).
    eestimatednewcamerapos = c + s * state.nDistance() + vright.Get() * state.nLookAtOffsetX();
    WorldPosOf(target, e);
    eestimatedvectoenemy = e - eestimatednewcamerapos.Get();
    // From that estimate the target lies at (4, 0, 5.5), so v is about (0.588, 0, 0.809). Aiming
    // from the character instead would ignore the distance and the side offset.
    const Vector v = Normalise(Flatten(e - eestimatednewcamerapos.Get()));
    // The local keeps the reverse direction, from target to camera; the reply is the heading of v
    // itself.
    vnewdir = v * -1.0f;
    HANDLER_CALL_FOR(out, mathlib::kToHeading, v);
  }

  // The character's move heading less the base, through the camera yaw.
  void OnGetYawForCharacterRelative(ScriptReply<float> out, float nYawCharacterRelativeBase) {
    ncameraheadingyaw = CameraYaw();
    out = ncameraheadingyaw.Get();
    if (!Character().Get()) return;
    ncharacterheading = PropertyOf(Character(), kRootMoveHeading).Get();
    ndiffheading = ncharacterheading.Get() - ncameraheadingyaw.Get();
    // The camera yaw cancels out, leaving heading minus base. With camera yaw 0.5, heading 1.2 and
    // base 0.3, ndiffheading is 0.7, m_nyawto is -0.4 and the reply is 0.9. The result is not
    // wrapped into a range here.
    m_nyawto = nYawCharacterRelativeBase - ndiffheading.Get();
    out = ncameraheadingyaw.Get() - m_nyawto.Get();
  }

  // The forward axis of the object the character interacts with: (0, 0, -1)
  // turned by the body's interaction orientation, reversed.
  void OnYawForMoveInsideCone(ScriptReply<float> out) {
    ncameraheadingyaw2 = CameraYaw();
    out = ncameraheadingyaw2.Get();
    const EntityRef body = PropertyOf(Character(), kRootCharacterPhysics).Get();
    if (!body.Get()) return;
    const Quat q = PropertyOf(body, characterphysics::kAbsInteractOrient).Get();
    // An orientation of almost no length means there is no interaction to face, and it could not
    // be normalized; the camera's yaw then stands.
    if (q.LengthSquared() < kMinOrientLengthSquared) return;
    qinteractorient = q.GetNormalized();
    vconedir = qinteractorient.Get().RotateUnit(Vector(0.0f, 0.0f, -1.0f));
    // With an identity orientation the cone direction is (0, 0, -1), so the heading is taken of
    // (0, 0, 1).
    HANDLER_CALL_FOR(ntargetheadingdir, mathlib::kToHeading, vconedir.Get() * -1.0f);
    ndiffheading2 = ntargetheadingdir.Get() - ncameraheadingyaw2.Get();
    // Adding the difference back gives the target heading itself: camera yaw 0.5 and heading 2.0
    // give 1.5, then 2.0.
    m_nyawto2 = ncameraheadingyaw2.Get() + ndiffheading2.Get();
    out = m_nyawto2.Get();
  }

  // The heading from the character to its attack target (not flattened)
  // less the base, through the camera yaw.
  void OnYawForAttackAndCharacterRelative(ScriptReply<float> out, float nYawTwoCharacterRelativeBase) {
    ncameraheadingyaw3 = CameraYaw();
    out = ncameraheadingyaw3.Get();
    const EntityRef target = PropertyOf(Character(), kRootAttackTarget).Get();
    if (!Character().Get() || !target.Get()) return;
    // Uses the centres both entities report, unlike the combat yaws above, which use world
    // positions. The target must therefore answer this message too.
    HANDLER_ASK(vcharacterworldpos, Character(), characterroot::kGetCenterPosition);
    HANDLER_ASK(venemyworldpos, target, characterroot::kGetCenterPosition);
    vdir = Normalise(venemyworldpos.Get() - vcharacterworldpos.Get());
    HANDLER_CALL_FOR(ntargetheadingcharrel, mathlib::kToHeading, vdir.Get());
    ndiffheading3 = ntargetheadingcharrel.Get() - ncameraheadingyaw3.Get();
    // Same arithmetic as the character-relative yaw, with the direction to the enemy in place of
    // the move heading: camera yaw 0.5, heading 2.0 and base 0.25 give 1.75.
    m_nyawto3 = nYawTwoCharacterRelativeBase - ndiffheading3.Get();
    out = ncameraheadingyaw3.Get() - m_nyawto3.Get();
  }
};

}  // namespace
}  // namespace cameradatacollector

Script* RegisterCameraDataCollectorScript(int moduleIndex) {
  using namespace cameradatacollector;
  // Declares the script names and types of the function's two locals, which its C++ body holds as
  // plain constants. AngleNormalEnemyDir is registered with private access, as only the wall query
  // calls it here.
  const ScriptLocalDecl kAngleLocals[] = {{"vnorm", "vector"}, {"vdirchartoenemy", "vector"}};
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CameraDataCollector", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                                    // 0
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                          // 1
          On<&Root::OnSetCharacterRoot>(kSetCharacterRoot),                                    // 2
          On<&Root::OnSetTargetYaw>(kSetTargetYaw),                                            // 3
          On<&Root::OnGetCustomWorldYaw>(kGetCustomWorldYaw),                                  // 4
          On<&Root::OnGetCustomWorldPitch>(kGetCustomWorldPitch),                              // 5
          On<&Root::OnGetCombatOnAttackYaw>(kGetCombatOnAttackYaw),                            // 6
          On<&Root::OnGetCombatAvoidWallYaw>(kGetCombatAvoidWallYaw),                          // 7
          On<&Root::OnGetYawForCharacterRelative>(kGetYawForCharacterRelative),                // 8
          On<&Root::OnYawForMoveInsideCone>(kYawForMoveInsideCone),                            // 9
          On<&Root::OnYawForAttackAndCharacterRelative>(kYawForAttackAndCharacterRelative),    // 10
          Function(kAngleNormalEnemyDir, kAngleLocals, kAccessPrivate),                        // 11
      });
}
