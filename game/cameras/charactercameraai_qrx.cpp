// CharacterCameraAI: the fall-in simulation and the yaw it hands the owner's
// state manager.
#include "game/cameras/charactercameraai_qrx.h"

#include <cmath>

#include "game/cameras/charactercamera_qrx.h"
#include "game/cameras/charactercameradef_qrx.h"
#include "game/cameras/charactercamerastatemanager_qrx.h"
#include "game/libraries/mathlib_qrx.h"

namespace charactercameraai {

// Steers the character camera round behind a running character by rewriting the yaw in the owner's
// state manager. OnUpdate copies the owner's definition, character, and camera into this node's
// properties first, because SimulateFallIn reads the character and camera from there. The
// simulated direction then becomes a heading, which is written to the manager's current state. A
// zero direction or a missing manager leaves that yaw as it was.
const M::Property<EntityRef> kOwner{"_eOwner:entity", nullptr, nullptr, 3};
const M::Property<EntityRef> kDef{"_eDef:entity", nullptr, nullptr, 3};
const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 3};
const M::Property<EntityRef> kCamera{"_eCamera:entity", nullptr, nullptr, 3};
// Time left over from the last simulated call, added to the next call's delta so that uneven frame
// times still add up.
const M::Property<float> kFallInTimeRest{"m_nFallInTimeRest:number", "0.000000", nullptr, 3};

namespace {

// The followed character's world velocity (CharacterRoot #11, m/s).
const ScriptNamedProperty<Vector> kRootVelocity{"m_vVelocity:vector"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};

// The x/z part of v, normalised; zero stays zero.
Vector FlatNormal(const Vector& v) {
  // Dropping y before normalising makes the dot product in SimulateFallIn a pure heading
  // comparison, whatever the camera's pitch.
  const Vector flat(v.x, 0.0f, v.z);
  const float length = flat.Length();
  return length > 0.0f ? flat * (1.0f / length) : flat;
}

}  // namespace

struct Functions : M::Functions<Functions> {
  // The camera's flat view direction blended toward the flat move direction,
  // one blend per started step of the time owed; zero when the character is
  // too slow or runs too far off the view.
  void SimulateFallIn(ScriptReply<Vector> out, float nFallIn, float nFallInConv, float deltatime) {
    out = Vector(0.0f, 0.0f, 0.0f);
    Vector vcamdir(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(vcamdir, Property(kCamera).Get(), kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
    vcamdir = FlatNormal(vcamdir);
    Vector vmovedir = PropertyOf(Property(kCharacterRoot).Get(), kRootVelocity).Get();
    // The speed includes the vertical part, so a falling character can pass with a flat direction
    // of zero; ndot is then 0. The negated comparison also returns for a NaN speed.
    if (!(vmovedir.Length() > kFallInMinSpeed)) return;
    vmovedir = FlatNormal(vmovedir);
    const float ndot = vmovedir.Dot(vcamdir);
    // Both vectors are flat and of unit length or zero, so ndot is the cosine of the angle between
    // view and run: 0.5 for 60 degrees, -1 for running straight at the camera.
    if (!(ndot > nFallIn)) return;
    Vector vnewcamdir = vcamdir;
    const float tmp = deltatime + Property(kFallInTimeRest).Get();
    float t = 0.0f;
    if (tmp > 0.0f) {
      do {
        // nFallInConv is the share of the old direction kept per step: at 0.9, three steps keep
        // 0.729 of it. The result is not normalised again, as only its heading is used.
        vnewcamdir = vnewcamdir * nFallInConv + vmovedir * (1.0f - nFallInConv);
        t += kFallInStep;
      } while (tmp > t);
    }
    // With 0.025 s owed the loop blends three times, at t = 0, 0.01 and 0.02, and fmod leaves
    // 0.005 s for the next call.
    Property(kFallInTimeRest) = std::fmod(tmp, kFallInStep);
    out = vnewcamdir;
  }
};
constexpr ScriptFunctionRef<&Functions::SimulateFallIn> kSimulateFallIn{
    "SimulateFallIn(nFallIn:number,nFallInConv:number,deltatime:number):vector"};
const ScriptLocalDecl kSimulateFallInLocals[] = {{"vcamdir", "vector"}, {"vmovedir", "vector"}, {"ndot", "number"},
                                                 {"vnewcamdir", "vector"}, {"t", "number"}, {"tmp", "number"}};

namespace {

struct Root : M::Block<Root> {
  // Lives in the block rather than in OnUpdate, so its value survives from one update to the next.
  SCRIPT_LOCAL(Vector, vnewcamdir);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnReset() { Property(kCharacterRoot) = EntityRef(); }
  // vnewcamdir keeps the last simulation's result: with the logic switched
  // off the yaw it gives still applies.
  void OnUpdate(EntityRef eOwner, float deltatime) {
    Property(kOwner) = eOwner;
    Property(kDef) = PropertyOf(eOwner, charactercamera::kDef).Get();
    Property(kCharacterRoot) = PropertyOf(eOwner, charactercamera::kCharacterRoot).Get();
    Property(kCamera) = PropertyOf(eOwner, charactercamera::kCamera).Get();
    const EntityRef def = Property(kDef);
    if (PropertyOf(def, charactercameradef::kUseFallInLogic).Get()) {
      HANDLER_CALL_FOR(vnewcamdir, kSimulateFallIn, PropertyOf(def, charactercameradef::kFallInStart).Get(),
                       PropertyOf(def, charactercameradef::kFallInConvolution).Get(), deltatime);
    }
    const Vector v = vnewcamdir;
    // Zero means no heading to follow, so the yaw set by others is kept instead of being turned to
    // an arbitrary angle.
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) return;
    float yaw = 0.0f;
    HANDLER_CALL_FOR(yaw, mathlib::kToHeading, v);
    const EntityRef manager = PropertyOf(eOwner, charactercamera::kStateManager).Get();
    if (!manager.Get()) return;
    PropertyOf(manager, charactercamerastatemanager::kStateCurrent)->nYaw() = yaw;
  }
};

}  // namespace
}  // namespace charactercameraai

// Registers the two message handlers and the private simulation; keep the entries in step with the
// member numbers at their ends.
Script* RegisterCharacterCameraAIScript(int moduleIndex) {
  using namespace charactercameraai;
  return RegisterScriptModule<M>(ScriptModuleHeader("CharacterCameraAI", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                           // 0
                                     On<&Root::OnReset>(charactercamera::kReset),                 // 1
                                     On<&Root::OnUpdate>(kUpdate),                                // 2
                                     Function(kSimulateFallIn, kSimulateFallInLocals, kAccessPrivate),  // 3
                                 });
}
