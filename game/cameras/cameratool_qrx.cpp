// CameraTool (module 153): a developer tool that fires physics boxes along
// the view of the camera the scene renders through. Every frame it casts a
// 40 m ray along that view into the physics world and keeps the hits; while
// the control setup's "Fire" control is pressed it fires one mock-up box a
// frame from just in front of the camera, dynamic, with the tool's mass,
// size and collision effect, pushed along the view at its launch speed.
// Each box has ten seconds of game time; when they are over the box is
// deleted and leaves both of the tool's lists. The box's material is its
// book's "Default" sheet, handed to its body once the box is complete. One
// implementation with DebugCameraTool (cameraboxgun.h).
#include "game/cameras/cameraboxgun.h"
#include "game/effects/dynamicobjects_qrx.h"
#include "game/effects/effectmarkers_qrx.h"
#include "game/effects/effectslib_qrx.h"

struct CameraTool : ScriptModule<CameraTool> {};

namespace cameratool {
namespace {

using M = CameraTool;

const M::Property<float> kMass{"m_nMass:number", "100.000000", "control=slider|min=0.0|max=1000.0|category=Box", 3};
const M::Property<float> kVelocity{"m_nvelocity:number", "10.000000", "control=slider|min=0.0|max=1000.0|category=Box", 3};
const M::Property<float> kSize{"m_nSize:number", "0.500000", "control=slider|min=0.0|max=10.0|category=Box", 3};
const M::Property<float> kDelay{"m_nDelay:number", "0.000000", "control=slider|min=0.0|max=5.0|category=Box", 3};  // not read
const M::Property<bool> kBlockFire{"m_tBlockFire:truth", "false", "control=truth", 3};
const M::Property<int32_t> kSpecificEffectPackage{
    "m_iSpecificEffectPackage:integer", nullptr,
    "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=TextureEffects|caption=Collision Effect Type", 3};
const M::Property<ScriptList<PhysicsCastHitInfo>> kHitInfoList{"_HitInfoList:list(PhysicsCastHitInfo)", nullptr, nullptr, 3};
const M::Property<EntityRef> kPhysicsWorld{"_ePhysicsWorld:entity", nullptr, nullptr, 3};
const M::Property<EntityRef> kControlSetup{"_eControlSetup:entity", nullptr, nullptr, 3};
const M::Property<int32_t> kFireId{"_iFireId:integer", nullptr, nullptr, 3};
const M::Property<EntityRef> kObject{"_eObject:entity", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kObjectList{"_eObjectList:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<float>> kTimeList{"_nTimeList:list(number)", nullptr, nullptr, 3};

const cameraboxgun::GunProperties<M> kGunProperties{
    kMass, kVelocity, kSize, kBlockFire, kHitInfoList, kPhysicsWorld, kControlSetup, kFireId, kObject, kObjectList, kTimeList};

const char* const kBoxTextureScript = "TextureEffects";

struct Gun {
  using Module = CameraTool;
  static constexpr const cameraboxgun::GunProperties<M>& kProperties = kGunProperties;
  // Asks its peers as they are: a missing one answers nothing.
  static constexpr bool kChecksPeers = false;
  // A box goes once its time reaches zero, without fading.
  static constexpr bool kGoesAtZero = true;
  static constexpr float kFadeTime = 0.0f;
};
using Refs = cameraboxgun::GunRefs<Gun>;

struct StateMain : cameraboxgun::GunState<StateMain, Gun> {
  // The box's texture sheet takes the texture effects and the tool's
  // collision effect type.
  void DressBox(const EntityRef& box) {
    EntityRef textureSheet;
    HANDLER_ASK(textureSheet, box, kGetTextureSheetMessage);
    PropertyOf(textureSheet, kScriptProperty) = ScriptText(kBoxTextureScript);
    PropertyOf(textureSheet, textureeffects::kSpecificEffectPackage) = Property(kSpecificEffectPackage).Get();
  }
  // The complete box is the dynamic-objects controller's to sound.
  void HandOver(const EntityRef& box) {
    int32_t registered = 0;
    HANDLER_ASK(registered, effectslib::Entry(effectslib::kDynamicCollisionEffect),
                dynamicobjectseffectctrl::kAddDynamicObjectForSound, box);
  }
};

struct Root : cameraboxgun::GunRoot<Root, Gun, StateMain> {};

}  // namespace
}  // namespace cameratool

Script* RegisterCameraToolScript(int moduleIndex) {
  using namespace cameratool;
  return RegisterScriptModule<M>(ScriptModuleHeader("CameraTool", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                    // 0
                                     On<&Root::OnStart>(kStartMessage),    // 1
                                     StateBlock<StateMain>("StateMain"),   // 2
                                     Function(Refs::kInit),                // 3
                                 });
}
