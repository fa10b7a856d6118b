// CameraTool (module 153): a developer tool that fires physics boxes along
// the view of the camera the scene renders through. Every frame it casts a
// 40 m ray along that view into the physics world and keeps the hits; while
// the control setup's "Fire" control is pressed it fires one mock-up box a
// frame from just in front of the camera, dynamic, with the tool's mass,
// size and collision effect, pushed along the view at its launch speed.
// Each box has ten seconds of game time; when they are over the box is
// deleted and leaves both of the tool's lists. The box's material is its
// book's "Default" sheet, handed to its body once the box is complete.
#include "game/effects/dynamicobjects_qrx.h"
#include "game/effects/effectmarkers_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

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

const float kRayLength = 40.0f;
const int32_t kAllPivotSheets = -1;
// A box starts this far in front of the camera.
const float kMuzzleDistance = 0.1f;
const int32_t kMovementTypeDynamic = 2;
const int32_t kBoxCollisionGroup = 0;
const float kBoxLifetime = 10.0f;
const char* const kBoxType = "mockupbox";
const char* const kBoxPivotSheet = "Default";
const char* const kBoxTexture = "/Textures/Grids/gray.BMP";
const char* const kBoxTextureScript = "TextureEffects";

Vector UnitOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

struct Functions : M::Functions<Functions> {
  void Init() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    EntityRef found;
    HANDLER_ASK(found, scene, kFindNodeMessage, ScriptText("Physicsworld"));
    Property(kPhysicsWorld) = found;
    found = EntityRef();
    HANDLER_ASK(found, scene, kFindNodeMessage, ScriptText("ControlSetup"));
    Property(kControlSetup) = found;
    // Without a control setup there is no "Fire" control either.
    int32_t id = -1;
    HANDLER_ASK(id, Property(kControlSetup).Get(), kGetControlIdMessage, ScriptText("Fire"));
    Property(kFireId) = id;
  }
};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init()"};

struct StateMain : M::Block<StateMain> {
  SCRIPT_LOCAL(Vector, vfrompos);
  SCRIPT_LOCAL(int32_t, i);
  bool m_fire = false;

  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_DO(Look());
      SCRIPT_DO(CountDown());
      m_fire = false;
      SCRIPT_ASK(m_fire, Property(kControlSetup).Get(), kIsControlPressedMessage, Property(kFireId).Get());
      if (m_fire && !Property(kBlockFire)) SCRIPT_DO(Fire());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  EntityRef ShownCamera() {
    EntityRef camera;
    Ask(camera, BuiltinValueOf(kSceneValue), kGetCurrentCameraMessage);
    return camera;
  }
  Vector Forward(const EntityRef& camera) {
    Vector d(0.0f, 0.0f, 0.0f);
    Ask(d, camera, kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
    return d;
  }

  // The view ray of this frame and its hits.
  void Look() {
    Property(kHitInfoList).Get().Clear();
    const EntityRef camera = ShownCamera();
    vfrompos = PropertyOf(camera, kWorldPosProperty).Get();
    const Vector d = Forward(camera);
    HANDLER_ASK(Property(kHitInfoList), Property(kPhysicsWorld).Get(), kCastRayAllHitsSortedMessage, vfrompos.Get(),
                vfrompos.Get() + d * kRayLength, kAllPivotSheets);
  }

  // Every box's time runs down with the game; a box whose time is over goes.
  void CountDown() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    ScriptList<float> times = Property(kTimeList).Get();
    for (i = 0; i < times.Size(); i = i + 1) times[i] = times[i] - dt;
    for (i = times.Size() - 1; i >= 0; i = i - 1) {
      if (times[i] > 0.0f) continue;
      HANDLER_CALL(kDeleteNodeBuiltin, Property(kObjectList).Get()[i].Get());
      Property(kObjectList).Get().Erase(i);
      Property(kTimeList).Get().Erase(i);
    }
  }

  void Fire() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    HANDLER_CALL_FOR(Property(kObject), kCreateNodeBuiltin, ScriptText(kBoxType), EntityRef(Self()));
    const EntityRef box = Property(kObject).Get();
    PropertyOf(box, kTransformParentProperty) = scene;
    const EntityRef body = PropertyOf(box, kActorProperty).Get();
    PropertyOf(body, kMassProperty) = Property(kMass).Get();
    PropertyOf(body, kCollisionGroupProperty) = kBoxCollisionGroup;
    PropertyOf(box, kWorldPosProperty) = vfrompos.Get() + Forward(ShownCamera()) * kMuzzleDistance;

    const float size = Property(kSize);
    PropertyOf(box, kBoxWidthProperty) = size;
    PropertyOf(box, kBoxDepthProperty) = size;
    PropertyOf(box, kBoxHeightProperty) = size;
    PropertyOf(box, kMovementTypeProperty) = kMovementTypeDynamic;
    PropertyOf(box, kBoxTextureProperty) = ScriptText(kBoxTexture);
    EntityRef textureSheet;
    HANDLER_ASK(textureSheet, box, kGetTextureSheetMessage);
    PropertyOf(textureSheet, kScriptProperty) = ScriptText(kBoxTextureScript);
    PropertyOf(textureSheet, textureeffects::kSpecificEffectPackage) = Property(kSpecificEffectPackage).Get();
    // Turning dynamic, sizing and texturing the box rebuild its body's shapes
    // from the box's own first sheet: the "Default" sheet becomes the body's
    // material after them.
    EntityRef sheet;
    HANDLER_ASK(sheet, PropertyOf(box, kPivotBookAssetProperty).Get(), kGetSheetByNameMessage, ScriptText(kBoxPivotSheet));
    HANDLER_SEND(body, kSetPivotSheetEntityMessage, sheet);

    int32_t registered = 0;
    HANDLER_ASK(registered, effectslib::Entry(effectslib::kDynamicCollisionEffect),
                dynamicobjectseffectctrl::kAddDynamicObjectForSound, box);

    const Vector along = UnitOrZero(Forward(ShownCamera()));
    HANDLER_SEND(body, kApplyImpulseMessage, along * Property(kVelocity).Get() * Property(kMass).Get());

    Property(kObjectList).Get().PushBack(box);
    Property(kTimeList).Get().PushBack(kBoxLifetime);
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    HANDLER_CALL(kInit);
    HANDLER_ENTER_STATE(StateMain);
  }
};

}  // namespace
}  // namespace cameratool

Script* RegisterCameraToolScript(int moduleIndex) {
  using namespace cameratool;
  return RegisterScriptModule<M>(ScriptModuleHeader("CameraTool", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                    // 0
                                     On<&Root::OnStart>(kStartMessage),    // 1
                                     StateBlock<StateMain>("StateMain"),   // 2
                                     Function(kInit),                      // 3
                                 });
}
