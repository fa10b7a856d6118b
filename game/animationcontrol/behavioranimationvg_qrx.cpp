// BehaviorAnimationVG (module 399): the project's behaviour animation. Besides
// its base's muscle drive it pushes chosen ragdoll bones once: the first
// frame after its fire time has passed on its own clock, the local impulse is
// turned into world space through the character's visual and handed to the
// physics world as one force per matching bone.
#include <cmath>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/behavioranimation_qrx.h"
#include "game/characterbody/physicssimulation_qrx.h"
#include "game/common/stublibraries.h"
#include "game/levels/worldlib_qrx.h"

namespace behavioranimation {

using VG = BehaviorAnimationVG;
// Adds a single timed push to the base's muscle drive. The base's active state calls
// LocalPowersUpdated once per frame; the override here adds up the passed time and, when the fire
// time is exceeded, sends the physics simulation a force for each chosen bone. The clone handler
// carries the impulse settings from template to copy, and the filter handler keeps the editor from
// offering time and bones while the impulse is zero.
const VG::Property<Vector> kLocalImpulseVector{"m_vLocalImpulseVector:vector", nullptr, "control=vector|caption=impulse vector|category=VG Behavior", 3};
const VG::Property<float> kImpulseFireTime{"m_nimpulsefiretime:number", "0.000000", "control=slider|min=0.0|max=5.0|caption=Fire time|category=VG Behavior", 3};
const VG::Property<int32_t> kLocalImpulseBones{"m_ilocalimpulsebones:integer", "0",
                                               "control=autoflags|items=ANIMATIION_BONE_TYPES|caption=Impulse Bones|category=VG Behavior", 3};
// Both are working state of one activated copy: the clock runs on after the shot, and the flag
// blocks a second one.
const VG::Property<float> kCounter{"m_nCounter:number", "0.000000", nullptr, 0};
const VG::Property<bool> kFired{"m_tFired:truth", "false", nullptr, 0};

namespace {

constexpr ScriptMessage<EntityRef()> kGetCharacterRoot{"command_get_character_root:entity"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"ConvertDirectionToWorldSpace(vector):vector"};
const ScriptNamedProperty<EntityRef> kCharacterVisualOf{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kArticulatedBody{"articulatedBody:entity"};

float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

struct VGFunctions : VG::Functions<VGFunctions> {
  // Runs the base's body directly; a call by the receiver's own type would come straight back to
  // this override.
  void LocalUpdatePoseStructElement(int32_t i) { HANDLER_CALL_BODY(kLocalUpdatePoseStructElement, i); }
  void LocalPowersUpdated();
};
// The signature text matches the base's, as this entry replaces that member; the C++ reference is
// separate because it is bound to VGFunctions.
constexpr ScriptFunctionRef<&VGFunctions::LocalUpdatePoseStructElement> kVGLocalUpdatePoseStructElement{
    "LocalUpdatePoseStructElement(i:integer)"};
constexpr ScriptFunctionRef<&VGFunctions::LocalPowersUpdated> kVGLocalPowersUpdated{"LocalPowersUpdated()"};

void VGFunctions::LocalPowersUpdated() {
  HANDLER_CALL_BODY(kLocalPowersUpdated);
  Property(kCounter) = Property(kCounter).Get() + BuiltinValueOf(kTimePassedValue);
  // The time must be strictly exceeded. With a fire time of 0.5 and frames of 0.2, the clock reads
  // 0.2, 0.4, 0.6 and the push comes on the third frame.
  if (!(Property(kImpulseFireTime).Get() < Property(kCounter).Get()) || Property(kFired).Get()) return;
  // Set before the length test, so a zero impulse also uses up the one shot and later frames
  // return early.
  Property(kFired) = true;
  const float nlen = Length(Property(kLocalImpulseVector).Get());
  // Keeps the division by nlen below away from zero; written as a negation, it also turns away a
  // NaN length.
  if (!(nlen > 0.0f)) return;
  const EntityRef ctrl = Property(kAnimationCtrl).Get();
  EntityRef root;
  HANDLER_ASK(root, ctrl, kGetCharacterRoot);
  const EntityRef echaracter = PropertyOf(root, kCharacterVisualOf).Get();
  Vector world = Property(kLocalImpulseVector).Get();
  HANDLER_ASK(world, echaracter, kConvertDirectionToWorldSpace, Property(kLocalImpulseVector).Get());
  // From here on the property holds the world-space vector. That is harmless to the clock, but a
  // second conversion would turn it twice, so this must stay behind the fired flag.
  Property(kLocalImpulseVector) = world;
  const ScriptList<RagdollBoneStruct> bones = PropertyOf(ctrl, animationctrl::kRagdollBoneList);
  // Actors are matched to bones by index alone, so the two lists need the same order and an actor
  // for every bone.
  const ScriptList<EntityRef> actors = PropertyOf(PropertyOf(echaracter, kArticulatedBody).Get(), kActorsProperty);
  const int32_t mask = Property(kLocalImpulseBones).Get();
  for (int32_t i = 0; i < bones.Size(); ++i) {
    // One shared bit is enough here, unlike in the base's UpdateBones, which wants all of them:
    // type 6 with mask 2 leaves 2 and is pushed. Mask 0, the default, pushes nothing.
    if ((bones[i].Get().iBoneType().Get() & mask) <= 0) continue;
    ScriptFunctionLocal<ForceInfo> forceinfostruct;
    forceinfostruct->eActor() = actors[i].Get();
    forceinfostruct->nForce() = nlen;
    forceinfostruct->nDuration() = 0.0f;
    // The length goes into nForce and only the direction here. An impulse of (0, 3, 4) has length
    // 5, so the force is 5 and the vector is scaled by 0.2, giving unit length if the conversion
    // kept the length.
    forceinfostruct->vDirection() = world * (1.0f / nlen);
    forceinfostruct->tUsePoint() = false;
    forceinfostruct->nDelay() = 0.0f;
    HANDLER_SEND(WorldLibPhysicsSimulation(), physicssimulation::kRegisterSimulateForce, forceinfostruct.Get());
  }
}

struct VGRoot : VG::Block<VGRoot> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, j);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The base's settings, then the impulse's (the counter and the fired flag
  // start afresh in every copy).
  void OnCloneBehavior(EntityRef eBehavior) {
    // The parent's handler copies the muscle settings; without this call the copy would drive its
    // muscles with defaults.
    HANDLER_SEND_PARENT(kCloneBehavior, eBehavior);
    Property(kLocalImpulseVector) = PropertyOf(eBehavior, kLocalImpulseVector).Get();
    Property(kImpulseFireTime) = PropertyOf(eBehavior, kImpulseFireTime).Get();
    Property(kLocalImpulseBones) = PropertyOf(eBehavior, kLocalImpulseBones).Get();
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    HANDLER_SEND_PARENT(kFilterExposedPropertiesMessage, p);
    const Vector impulse = Property(kLocalImpulseVector).Get();
    // One component other than zero is enough. The vector itself is not disabled by this test, so
    // an impulse can still be entered from zero.
    const bool pushes = impulse.x != 0.0f || impulse.y != 0.0f || impulse.z != 0.0f;
    for (i2 = 0; i2 < p.Size(); i2 = i2 + 1) {
      const ScriptPropertyInstance r = p[i2];
      if (r.engineproperty().Get()) {
        bool exposed = false;
        HANDLER_CALL_FOR(exposed, animationlib::kAnimationEnginePropertyExposed, r.propertyname().Get());
        // For engine properties AnimationLib's answer replaces whatever the base filter set;
        // script properties not named below keep the base's result.
        r.enabled() = exposed;
      } else if (r.propertyname().Get() == "m_nimpulsefiretime" || r.propertyname().Get() == "m_ilocalimpulsebones") {
        r.enabled() = pushes;
      }
    }
  }
};

}  // namespace
}  // namespace behavioranimation

// Members without an override entry, such as activation and the active state, come from the parent
// module.
Script* RegisterBehaviorAnimationVGScript(int moduleIndex) {
  using namespace behavioranimation;
  static const ScriptLocalDecl kPowersLocals[] = {
      {"nlen", "number"}, {"echaracter", "entity"}, {"i", "integer"}, {"forceinfostruct", "forceinfo"}};
  return RegisterScriptModule<BehaviorAnimationVG>(
      ScriptModuleHeader("BehaviorAnimationVG", moduleIndex).Base("Node").Parent("BehaviorAnimation"),
      {
          Override(RootBlock<VGRoot>()),                                                      // 0
          Override(On<&VGRoot::OnCloneBehavior>(kCloneBehavior)),                             // 4
          Override(Function(kVGLocalUpdatePoseStructElement, kAccessPrivate)),                // 7
          Override(Function(kVGLocalPowersUpdated, kPowersLocals, kAccessPrivate)),           // 8
          Override(On<&VGRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),  // 10
      });
}
