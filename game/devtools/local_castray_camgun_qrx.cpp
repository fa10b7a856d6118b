// local_castray_camgun (module 182): casts a 40-unit ray from the editor
// camera every frame into the physics world's pivot sheets of mask 32,
// marks every hit with a small annotation sphere and, while "Fire" is
// pressed, asks each hit node for its own closest hit along the same ray
// and marks the hits it confirms with a bigger sphere. The scene's spheres
// are editor drawing: they show nothing in this runtime.
#include "game/common/enginemessages.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace local_castray_camgun {

// Root's start handler runs Init once, which looks up the physics world, the control setup and the
// id of "Fire", and then enters Main. Each frame Main calls Look, which empties the hit list,
// stores the ray's start in vfrompos and refills the list. The rest of Body reaches the hits
// through Hit(), which indexes the list with the shared local i. Look must therefore run first,
// and i must be in range wherever Hit() is used.
struct LocalCastrayCamgun : ScriptModule<LocalCastrayCamgun> {};
using M = LocalCastrayCamgun;

const M::Property<ScriptList<PhysicsCastHitInfo>> kCastHits{ScriptPropertyId{0x25242074u}, nullptr, nullptr, 3};  // 0 lCastHits
const M::Property<EntityRef> kPhysicsWorld{"ePhysicsWorld:entity", nullptr, nullptr, 3};                                // 1
const M::Property<EntityRef> kControlSetup{"eControlSetup:entity", nullptr, nullptr, 3};                                // 2
const M::Property<int32_t> kFireId{"iFireId:integer", nullptr, nullptr, 3};                                             // 3
const M::Property<float> kUnused{ScriptPropertyId{0x8d98c956u}, nullptr, nullptr, 3};  // 4 nUnused, not read
const M::Property<float> kReset1{ScriptPropertyId{0x08ebe8ecu}, nullptr, nullptr, 3};  // 5 nReset1
const M::Property<float> kReset2{ScriptPropertyId{0x5faea4b1u}, nullptr, nullptr, 3};  // 6 nReset2
const M::Property<float> kReset3{ScriptPropertyId{0x716b7883u}, nullptr, nullptr, 3};  // 7 nReset3

constexpr ScriptMessage<void(Vector, float, float, int32_t)> kAnnotateSphere{"AnnotateSphere(vector,number,number,integer)"};
const float kRayLength = 40.0f;
const int32_t kProbedSheets = 32;
// The marks: a hit, and a hit its node confirms (radius, duration, colour index).
const float kHitRadius = 0.1f;
const float kHitDuration = 0.1f;
const int32_t kHitColour = 3;
const float kConfirmedRadius = 0.2f;
const float kConfirmedDuration = 1.0f;
const int32_t kConfirmedColour = 2;

struct Functions : M::Functions<Functions> {
  void Init() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    HANDLER_ASK(Property(kPhysicsWorld), scene, kFindNodeMessage, "Physicsworld");
    HANDLER_ASK(Property(kControlSetup), scene, kFindNodeMessage, "ControlSetup");
    // The id stays -1 when the node found is not a native control setup; Body repeats the same
    // cast before it uses the id.
    int32_t id = -1;
    if (CastToNativeType<NATIVE_CONTROL_SETUP>(Property(kControlSetup).Get().Get())) {
      HANDLER_ASK(id, Property(kControlSetup).Get(), kGetControlIdMessage, "Fire");
    }
    Property(kFireId) = id;
  }
};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init()"};

struct Main : M::Block<Main> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(Vector, vfrompos);
  bool m_fire = false;
  bool m_confirmed = false;

  EntityRef Camera() { return PropertyOf(BuiltinValueOf(kSceneValue), kEditorCameraProperty).Get(); }
  // The camera's forward direction times 40, added to the start Look stored: from (0, 0, 5) facing
  // (0, 0, 1) the end is (0, 0, 45). It is worked out anew at each call, so it follows the camera
  // while vfrompos stays fixed for the frame.
  Vector RayEnd() {
    Vector forward(0.0f, 0.0f, 0.0f);
    Ask(forward, Camera(), kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
    return vfrompos.Get() + forward * kRayLength;
  }
  PhysicsCastHitInfo Hit() { return Property(kCastHits).Get()[i.Get()].Get(); }
  // A hit without a node counts as no pivot, so the fire loop passes it over instead of asking a
  // null node.
  bool HitNodeIsPivot() {
    bool pivot = false;
    const EntityRef node = Hit().node().Get();
    if (node.Get()) Ask(pivot, node, kIsOfTypeMessage, "PivotNode");
    return pivot;
  }
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_DO(Look());
      if (Property(kCastHits).Size() > 0) {
        for (i = 0; i.Get() < Property(kCastHits).Size(); i = i.Get() + 1) {
          SCRIPT_SEND(BuiltinValueOf(kSceneValue), kAnnotateSphere, Hit().vpoint().Get(), kHitRadius, kHitDuration, kHitColour);
        }
        // A member keeps its value between frames, so it is cleared before the ask; otherwise a
        // control setup that fails the cast would leave the last press standing.
        m_fire = false;
        if (CastToNativeType<NATIVE_CONTROL_SETUP>(Property(kControlSetup).Get().Get())) {
          SCRIPT_ASK(m_fire, Property(kControlSetup).Get(), kIsControlPressedMessage, Property(kFireId).Get());
        }
        if (m_fire) {
          for (i = 0; i.Get() < Property(kCastHits).Size(); i = i.Get() + 1) {
            if (!HitNodeIsPivot()) continue;
            // Cleared for each hit, so that one hit's confirmation cannot carry over to the next.
            m_confirmed = false;
            SCRIPT_ASK(m_confirmed, Hit().node().Get(), kLocalCastRayClosestHitMessage, vfrompos.Get(), RayEnd(), Hit());
            if (m_confirmed) {
              SCRIPT_SEND(BuiltinValueOf(kSceneValue), kAnnotateSphere, Hit().vpoint().Get(), kConfirmedRadius,
                          kConfirmedDuration, kConfirmedColour);
            }
          }
          // Zeroed in each frame with "Fire" pressed and at least one hit in the list, whether or
          // not a node confirmed its hit.
          Property(kReset1) = 0.0f;
          Property(kReset2) = 0.0f;
          Property(kReset3) = 0.0f;
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Clearing comes before the early return, so without a physics world the list is empty and Body
  // draws nothing. vfrompos is set before the cast because RayEnd adds to it.
  void Look() {
    Property(kCastHits).Get().Clear();
    vfrompos = PropertyOf(Camera(), kWorldPosProperty).Get();
    if (!CastToNativeType<NATIVE_PHYSICS_WORLD>(Property(kPhysicsWorld).Get().Get())) return;
    HANDLER_ASK(Property(kCastHits), Property(kPhysicsWorld).Get(), kCastRayAllHitsSortedMessage, vfrompos.Get(), RayEnd(),
                kProbedSheets);
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    // Init comes first because Main's Body reads the three properties it fills from its first
    // frame on.
    HANDLER_CALL(kInit);
    HANDLER_ENTER_STATE(Main);
  }
};

}  // namespace local_castray_camgun

Script* RegisterLocalCastrayCamgunScript(int moduleIndex) {
  using namespace local_castray_camgun;
  return RegisterScriptModule<M>(ScriptModuleHeader("local_castray_camgun", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                          // 0
                                     On<&Root::OnStart>(kStartMessage),          // 1
                                     StateBlock<Main>("main", kAccessPrivate),   // 2
                                     Function(kInit, kAccessPrivate),            // 3
                                 });
}
