// DebugCameraTool (module 31): casts a 40-unit ray from the current camera
// every frame and, while the control setup's "Fire" control is pressed,
// shoots a physical mock-up box along the view, one a frame. A box fades in
// its last second and is deleted once its ten seconds of game time are
// over.
#include "game/devtools/debugcameratool_qrx.h"

#include "game/common/enginemessages.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/script/runtime/scriptbuiltins.h"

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

const float kRayLength = 40.0f;
const int32_t kAllSheets = -1;
const float kMuzzleDistance = 0.1f;
const int32_t kDynamic = 2;
const int32_t kBoxCollisionGroup = 0;
const float kLifetime = 10.0f;
const float kFadeTime = 1.0f;
const char* const kBoxType = "mockupbox";
const char* const kBoxSheet = "Default";
const char* const kBoxTexture = "/Textures/Grids/gray.BMP";
const char* const kBoxName = "CreatedByDebugCameraTool";
const ScriptNamedProperty<float> kBoxOpacity{"opacity:number"};

struct Functions : M::Functions<Functions> {
  void Init() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    HANDLER_ASK(Property(kPhysicsWorld), scene, kFindNodeMessage, "Physicsworld");
    HANDLER_ASK(Property(kControlSetup), scene, kFindNodeMessage, "ControlSetup");
    int32_t id = -1;
    if (CastToNativeType<NATIVE_CONTROL_SETUP>(Property(kControlSetup).Get().Get())) {
      HANDLER_ASK(id, Property(kControlSetup).Get(), kGetControlIdMessage, "Fire");
    }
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
      // Without a control setup there is no control to read: never pressed.
      if (CastToNativeType<NATIVE_CONTROL_SETUP>(Property(kControlSetup).Get().Get())) {
        SCRIPT_ASK(m_fire, Property(kControlSetup).Get(), kIsControlPressedMessage, Property(kFireId).Get());
      }
      if (m_fire && !Property(kNoFire).Get()) SCRIPT_DO(Shoot());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  EntityRef Camera() {
    EntityRef camera;
    Ask(camera, BuiltinValueOf(kSceneValue), kGetCurrentCameraMessage);
    return camera;
  }
  Vector Forward() {
    Vector forward(0.0f, 0.0f, 0.0f);
    Ask(forward, Camera(), kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
    return forward;
  }
  void Look() {
    Property(kHits).Get().Clear();
    vfrompos = PropertyOf(Camera(), kWorldPosProperty).Get();
    if (!CastToNativeType<NATIVE_PHYSICS_WORLD>(Property(kPhysicsWorld).Get().Get())) return;
    HANDLER_ASK(Property(kHits), Property(kPhysicsWorld).Get(), kCastRayAllHitsSortedMessage, vfrompos.Get(),
                vfrompos.Get() + Forward() * kRayLength, kAllSheets);
  }
  // A box whose time has gone below zero goes; one in its last second
  // shows as much of itself as it has time left.
  void CountDown() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    auto times = Property(kTimeList);
    auto boxes = Property(kObjectList);
    for (i = 0; i.Get() < times.Size();) {
      times[i.Get()] = times[i.Get()].Get() - dt;
      const float left = times[i.Get()].Get();
      if (left < 0.0f) {
        HANDLER_CALL(kDeleteNodeBuiltin, boxes[i.Get()].Get());
        boxes.Erase(i.Get());
        times.Erase(i.Get());
        continue;
      }
      if (left < kFadeTime) PropertyOf(boxes[i.Get()].Get(), kBoxOpacity) = left;
      i = i.Get() + 1;
    }
  }
  void Shoot() {
    HANDLER_CALL_FOR(Property(kObject), kCreateNodeBuiltin, kBoxType, EntityRef(Self()));
    const EntityRef box = Property(kObject).Get();
    PropertyOf(box, kTransformParentProperty) = BuiltinValueOf(kSceneValue);
    const EntityRef body = PropertyOf(box, kActorProperty).Get();
    PropertyOf(body, kMassProperty) = Property(kMass).Get();
    PropertyOf(body, kCollisionGroupProperty) = kBoxCollisionGroup;
    PropertyOf(box, kWorldPosProperty) = vfrompos.Get() + Forward() * kMuzzleDistance;
    const float size = Property(kSize).Get();
    PropertyOf(box, kBoxWidthProperty) = size;
    PropertyOf(box, kBoxDepthProperty) = size;
    PropertyOf(box, kBoxHeightProperty) = size;
    PropertyOf(box, kMovementTypeProperty) = kDynamic;
    PropertyOf(box, kBoxTextureProperty) = ScriptText(kBoxTexture);
    PropertyOf(box, kNameProperty) = ScriptText(kBoxName);
    // Turning the box dynamic, sizing and texturing it rebuild its body's
    // shapes from the box's own first sheet, so the book's "Default" sheet
    // is handed to the body once the box is complete. A book without one
    // leaves the body's sheet as it is.
    const EntityRef book = PropertyOf(box, kPivotBookAssetProperty).Get();
    if (CastToNativeType<NATIVE_PIVOT_BOOK>(book.Get())) {
      EntityRef sheet;
      HANDLER_ASK(sheet, book, kGetSheetByNameMessage, kBoxSheet);
      if (sheet.Get()) HANDLER_SEND(body, kSetPivotSheetEntityMessage, sheet);
    }
    const Vector forward = Forward();
    const float length = forward.Length();
    const Vector along = length > 0.0f ? forward * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
    HANDLER_SEND(body, kApplyImpulseMessage, along * (Property(kVelocity).Get() * Property(kMass).Get()));
    Property(kObjectList).Get().PushBack(box);
    Property(kTimeList).Get().PushBack(kLifetime);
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

}  // namespace debugcameratool

Script* RegisterDebugCameraToolScript(int moduleIndex) {
  using namespace debugcameratool;
  return RegisterScriptModule<M>(ScriptModuleHeader("DebugCameraTool", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                    // 0
                                     On<&Root::OnStart>(kStartMessage),                    // 1
                                     StateBlock<StateMain>("StateMain", kAccessPrivate),   // 2
                                     Function(kInit, kAccessPrivate),                      // 3
                                 });
}
