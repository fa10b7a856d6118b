// DebugCameraTool (module 31): casts a 40-unit ray from the current camera
// every frame and, while the control setup's "Fire" control is pressed,
// shoots a physical mock-up box along the view, one a frame. A box fades in
// its last second and is deleted once its ten seconds of game time are
// over. One implementation with CameraTool (cameraboxgun.h).
#include "game/devtools/debugcameratool_qrx.h"

#include "game/cameras/cameraboxgun.h"

namespace debugcameratool {

using M = DebugCameraTool;

const M::Property<float> kMass{"m_nMass:number", "100.000000", "control=slider|min=0.0|max=1000.0|category=Box", 3};          // 0
const M::Property<float> kVelocity{"m_nvelocity:number", "10.000000", "control=slider|min=0.0|max=1000.0|category=Box", 3};   // 1
const M::Property<float> kSize{"m_nSize:number", "0.500000", "control=slider|min=0.0|max=10.0|category=Box", 3};             // 2
const M::Property<float> kDelay{"m_nDelay:number", "0.000000", "control=slider|min=0.0|max=5.0|category=Box", 3};            // 3 not read
const M::Property<bool> kNoFire{ScriptPropertyId{0x52923cdeu}, "false", "control=truth", 3};                                 // 4 m_tNoFire
const M::Property<ScriptList<PhysicsCastHitInfo>> kHits{ScriptPropertyId{0x0adc56bdu}, nullptr, nullptr, 0};                // 5 _lHits
const M::Property<EntityRef> kPhysicsWorld{"_ePhysicsWorld:entity", nullptr, nullptr, 0};                                  // 6
const M::Property<EntityRef> kControlSetup{"_eControlSetup:entity", nullptr, nullptr, 0};                                  // 7
const M::Property<int32_t> kFireId{"_iFireId:integer", nullptr, nullptr, 0};                                               // 8
const M::Property<EntityRef> kObject{"_eObject:entity", nullptr, nullptr, 0};                                              // 9
const M::Property<ScriptList<EntityRef>> kObjectList{"_eObjectList:list(entity)", nullptr, nullptr, 0};                    // 10
const M::Property<ScriptList<float>> kTimeList{"_nTimeList:list(number)", nullptr, nullptr, 0};                            // 11

const cameraboxgun::GunProperties<M> kGunProperties{
    kMass, kVelocity, kSize, kNoFire, kHits, kPhysicsWorld, kControlSetup, kFireId, kObject, kObjectList, kTimeList};

const char* const kBoxName = "CreatedByDebugCameraTool";

namespace {

struct Gun {
  using Module = DebugCameraTool;
  static constexpr const cameraboxgun::GunProperties<M>& kProperties = kGunProperties;
  // Asks only a physics world, a control setup and a pivot book of their
  // native types, and hands on only a sheet the book has.
  static constexpr bool kChecksPeers = true;
  // A box goes once its time is below zero and fades in its last second.
  static constexpr bool kGoesAtZero = false;
  static constexpr float kFadeTime = 1.0f;
};
using Refs = cameraboxgun::GunRefs<Gun>;

struct StateMain : cameraboxgun::GunState<StateMain, Gun> {
  void DressBox(const EntityRef& box) { PropertyOf(box, kNameProperty) = ScriptText(kBoxName); }
  void HandOver(const EntityRef&) {}
};

struct Root : cameraboxgun::GunRoot<Root, Gun, StateMain> {};

}  // namespace
}  // namespace debugcameratool

Script* RegisterDebugCameraToolScript(int moduleIndex) {
  using namespace debugcameratool;
  return RegisterScriptModule<M>(ScriptModuleHeader("DebugCameraTool", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                    // 0
                                     On<&Root::OnStart>(kStartMessage),                    // 1
                                     StateBlock<StateMain>("StateMain", kAccessPrivate),   // 2
                                     Function(Refs::kInit, kAccessPrivate),                // 3
                                 });
}
