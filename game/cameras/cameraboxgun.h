#pragma once
// The camera box guns: the code that CameraTool (153) and DebugCameraTool
// (31) share. Every frame the gun casts a 40 m ray along the view of the
// camera the scene renders through and keeps the hits, counts its boxes'
// game time down, and while the control setup's "Fire" control is held
// fires one mock-up box a frame from just in front of the camera: dynamic,
// of the gun's mass and size, on the book's "Default" sheet, pushed along
// the view at its launch speed.
//
// The two types keep their own property tables, member tables and module
// indices. A Gun tag names the module, its properties (GunProperties), and
// where the two differ: whether the gun checks the native type of a peer
// before asking it, when a box's time is over, and how long a box fades
// before it goes. The type's own StateMain dresses each box (DressBox, once
// it is shaped and textured) and hands it on (HandOver, once it is
// complete).
#include "game/common/enginemessages.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/script/runtime/blocktemplates.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace cameraboxgun {

// The gun's properties, each declared by its type in its own table order.
template <typename M>
struct GunProperties {
  const ModuleProperty<M, float>& mass;
  const ModuleProperty<M, float>& velocity;
  const ModuleProperty<M, float>& size;
  const ModuleProperty<M, bool>& holdFire;
  const ModuleProperty<M, ScriptList<PhysicsCastHitInfo>>& hits;
  const ModuleProperty<M, EntityRef>& physicsWorld;
  const ModuleProperty<M, EntityRef>& controlSetup;
  const ModuleProperty<M, int32_t>& fireId;
  const ModuleProperty<M, EntityRef>& object;
  const ModuleProperty<M, ScriptList<EntityRef>>& objectList;
  const ModuleProperty<M, ScriptList<float>>& timeList;
};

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
const ScriptNamedProperty<float> kBoxOpacity{"opacity:number"};

inline Vector UnitOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

// Whether a peer may be asked: any peer for a gun that asks its peers as
// they are, one of the native type for a gun that checks them first.
template <typename T, int nativeType>
bool MayAsk(const EntityRef& peer) {
  return !T::kChecksPeers || CastToNativeType<nativeType>(peer.Get());
}

// Init: the scene's physics world and control setup, found by name, and
// the index of the "Fire" control (-1 without one).
template <typename T>
struct GunFunctions : ScriptFunctions<GunFunctions<T>, typename T::Module> {
  void Init() {
    const GunProperties<typename T::Module>& p = T::kProperties;
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    HANDLER_ASK(this->Property(p.physicsWorld), scene, kFindNodeMessage, ScriptText("Physicsworld"));
    HANDLER_ASK(this->Property(p.controlSetup), scene, kFindNodeMessage, ScriptText("ControlSetup"));
    int32_t id = -1;
    if (MayAsk<T, NATIVE_CONTROL_SETUP>(this->Property(p.controlSetup).Get())) {
      HANDLER_ASK(id, this->Property(p.controlSetup).Get(), kGetControlIdMessage, ScriptText("Fire"));
    }
    this->Property(p.fireId) = id;
  }
};
template <typename T>
struct GunRefs {
  static constexpr ScriptFunctionRef<&GunFunctions<T>::Init> kInit{"Init()"};
};

// StateMain: the ray, the countdown and the firing, one pass a frame. D is
// the type's own StateMain, derived from this.
template <typename D, typename T>
struct GunState : T::Module::template Block<D> {
  using Base = typename T::Module::template Block<D>;
  SCRIPT_BODY_NAMES_OF(Base);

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
      if (MayAsk<T, NATIVE_CONTROL_SETUP>(Peer(P().controlSetup))) {
        SCRIPT_ASK(m_fire, Peer(P().controlSetup), kIsControlPressedMessage, this->Property(P().fireId).Get());
      }
      if (m_fire && !this->Property(P().holdFire).Get()) SCRIPT_DO(Fire());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  static const GunProperties<typename T::Module>& P() { return T::kProperties; }
  EntityRef Peer(const ModuleProperty<typename T::Module, EntityRef>& p) { return this->Property(p).Get(); }
  EntityRef ShownCamera() {
    EntityRef camera;
    this->Ask(camera, BuiltinValueOf(kSceneValue), kGetCurrentCameraMessage);
    return camera;
  }
  Vector Forward() {
    Vector d(0.0f, 0.0f, 0.0f);
    this->Ask(d, ShownCamera(), kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
    return d;
  }

  // The view ray of this frame and its hits.
  void Look() {
    this->Property(P().hits).Get().Clear();
    vfrompos = this->PropertyOf(ShownCamera(), kWorldPosProperty).Get();
    if (!MayAsk<T, NATIVE_PHYSICS_WORLD>(Peer(P().physicsWorld))) return;
    HANDLER_ASK(this->Property(P().hits), Peer(P().physicsWorld), kCastRayAllHitsSortedMessage, vfrompos.Get(),
                vfrompos.Get() + Forward() * kRayLength, kAllPivotSheets);
  }

  // Every box's time runs down with the game; a box whose time is over goes
  // (its entries leave both lists, the index stays), one in its fade shows
  // as much of itself as it has time left.
  void CountDown() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    auto times = this->Property(P().timeList);
    auto boxes = this->Property(P().objectList);
    for (i = 0; i.Get() < times.Size();) {
      times[i.Get()] = times[i.Get()].Get() - dt;
      const float left = times[i.Get()].Get();
      if (T::kGoesAtZero ? left <= 0.0f : left < 0.0f) {
        HANDLER_CALL(kDeleteNodeBuiltin, boxes[i.Get()].Get());
        boxes.Erase(i.Get());
        times.Erase(i.Get());
        continue;
      }
      if (left < T::kFadeTime) this->PropertyOf(boxes[i.Get()].Get(), kBoxOpacity) = left;
      i = i.Get() + 1;
    }
  }

  void Fire() {
    HANDLER_CALL_FOR(this->Property(P().object), kCreateNodeBuiltin, ScriptText(kBoxType), EntityRef(this->Self()));
    const EntityRef box = this->Property(P().object).Get();
    this->PropertyOf(box, kTransformParentProperty) = BuiltinValueOf(kSceneValue);
    const EntityRef body = this->PropertyOf(box, kActorProperty).Get();
    this->PropertyOf(body, kMassProperty) = this->Property(P().mass).Get();
    this->PropertyOf(body, kCollisionGroupProperty) = kBoxCollisionGroup;
    this->PropertyOf(box, kWorldPosProperty) = vfrompos.Get() + Forward() * kMuzzleDistance;
    const float size = this->Property(P().size).Get();
    this->PropertyOf(box, kBoxWidthProperty) = size;
    this->PropertyOf(box, kBoxDepthProperty) = size;
    this->PropertyOf(box, kBoxHeightProperty) = size;
    this->PropertyOf(box, kMovementTypeProperty) = kMovementTypeDynamic;
    this->PropertyOf(box, kBoxTextureProperty) = ScriptText(kBoxTexture);
    HANDLER_DO(static_cast<D*>(this)->DressBox(box));
    // Turning the box dynamic, sizing and texturing it rebuild its body's
    // shapes from the box's own first sheet, so the book's "Default" sheet
    // is handed to the body once the box is complete.
    HANDLER_DO(TakeDefaultSheet(box, body));
    HANDLER_DO(static_cast<D*>(this)->HandOver(box));
    const Vector along = UnitOrZero(Forward());
    HANDLER_SEND(body, kApplyImpulseMessage, along * (this->Property(P().velocity).Get() * this->Property(P().mass).Get()));
    this->Property(P().objectList).Get().PushBack(box);
    this->Property(P().timeList).Get().PushBack(kBoxLifetime);
  }

  // A gun that checks its peers leaves the body's sheet as it is when the
  // book is none or has no "Default" sheet.
  void TakeDefaultSheet(const EntityRef& box, const EntityRef& body) {
    const EntityRef book = this->PropertyOf(box, kPivotBookAssetProperty).Get();
    if (!MayAsk<T, NATIVE_PIVOT_BOOK>(book)) return;
    EntityRef sheet;
    HANDLER_ASK(sheet, book, kGetSheetByNameMessage, ScriptText(kBoxPivotSheet));
    if (T::kChecksPeers && !sheet.Get()) return;
    HANDLER_SEND(body, kSetPivotSheetEntityMessage, sheet);
  }
};

// The root block: waits for ever; start runs Init, then enters S.
template <typename D, typename T, typename S>
struct GunRoot : T::Module::template Block<D> {
  using Base = typename T::Module::template Block<D>;
  SCRIPT_BODY_NAMES_OF(Base);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    HANDLER_CALL(GunRefs<T>::kInit);
    HANDLER_ENTER_STATE(S);
  }
};

}  // namespace cameraboxgun
