// EffectBase: registration with the parent effect and the controller, the
// fire and start walks over the child effects, the editor's debug fires.
#include "game/effects/effectbase_qrx.h"

#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace effectbase {

// Base for effect nodes that form a tree: it passes fire and start requests on to its children and
// produces nothing itself. On initialization an effect reports to its logical parent, which adds
// it to the child list, and registers with the effect controller under its id. That list is what
// FireChildEffect and StartChildEffect walk later. Debug fires take two other routes: one follows
// the logical tree, the other casts a ray from the editor camera and sends the result to the
// controller.
const EffectBase::Property<int32_t> kEffectId{"_iEffectid:integer", "-1",
                                              "control=autodropdown|items=EFFECTS|caption=Effect id", 1};
// Filled by OnRegisterChildEffect in order of arrival. Entries are not taken out when a child goes
// away, so the walks test each one for null.
const EffectBase::Property<ScriptList<EntityRef>> kChildEffects{"_eChildEffectList:list(entity)", nullptr, nullptr, 0};
const EffectBase::Property<bool> kDebugFireButton{
    "_tDebugFire:truth", nullptr, "control=button|category=Debug|name=Fire|msg=command_debug_fire|caption= ", 0};

namespace {

const int32_t kPlayModeStopped = 1;
const float kDebugRayLength = 10000.0f;
const int32_t kDebugRayPivotSheetMask = 4;
// OnCommandDebugFire uses just the first hit, so it depends on the sorted order of the answer.
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t)> kCastRayAllHitsSorted{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)"};

struct Functions : EffectBase::Functions<Functions> {
  // Hands the arguments on unchanged to each child still present. The list size is read at every
  // step, so the walk follows a list that changes meanwhile.
  void FireChildEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth) {
    for (int32_t i = 0; i < Property(kChildEffects).Get().Size(); ++i) {
      const EntityRef child = Property(kChildEffects).Get()[i].Get();
      if (child.Get()) HANDLER_SEND(child, kFireEffect, eCharRoot, vPos, qOrient, eNode, nWeigth);
    }
  }
  // Works like FireChildEffect but adds the effect instance, and all children receive the same
  // one.
  void StartChildEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth,
                        EffectInstance effectInstance) {
    for (int32_t i = 0; i < Property(kChildEffects).Get().Size(); ++i) {
      const EntityRef child = Property(kChildEffects).Get()[i].Get();
      if (child.Get()) HANDLER_SEND(child, kStartEffect, eCharRoot, vPos, qOrient, eNode, nWeigth, effectInstance);
    }
  }
};
constexpr ScriptFunctionRef<&Functions::FireChildEffect> kFireChildEffect{
    "FireChildEffect(eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};
constexpr ScriptFunctionRef<&Functions::StartChildEffect> kStartChildEffect{
    "StartChildEffect(eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number,"
    "effectInstance:effectinstance)"};

}  // namespace

struct Root : EffectBase::Block<Root> {
  // There is no work per frame: the body just waits, and everything happens in the message
  // handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Relays to the children and does nothing more; an effect with an empty child list has no result
  // here.
  void OnFireEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth) {
    HANDLER_CALL(kFireChildEffect, eCharRoot, vPos, qOrient, eNode, nWeigth);
  }
  void OnStartEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth,
                     EffectInstance effectInstance) {
    HANDLER_CALL(kStartChildEffect, eCharRoot, vPos, qOrient, eNode, nWeigth, effectInstance);
  }
  // Does nothing and, unlike fire and start, does not pass the request on to the children.
  void OnStopEffect(int32_t) {}
  // Duplicates are not filtered: a child that registers twice is listed twice and receives each
  // request twice.
  void OnRegisterChildEffect(EntityRef eEffect) { Property(kChildEffects).Get().PushBack(eEffect); }
  // Parent and controller are handled independently, so a root effect without a parent still
  // registers its id, and a child still joins its parent when no controller is published.
  void OnInitializeLocal() {
    const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty).Get();
    if (parent.Get()) HANDLER_SEND(parent, kRegisterChildEffect, EntityRef(Self()));
    const EntityRef ctrl = effectctrl::Published();
    if (ctrl.Get()) HANDLER_SEND(ctrl, effectctrl::kRegisterEvent, Property(kEffectId).Get(), EntityRef(Self()));
  }
  // The slot is cleared only while it holds this effect: an effect that
  // shares its id with one registered later leaves that one findable.
  void OnDeinitialize() {
    const EntityRef ctrl = effectctrl::Published();
    const int32_t id = Property(kEffectId).Get();
    if (!ctrl.Get() || id < 0) return;
    const ScriptList<EntityRef> effects = PropertyOf(ctrl, effectctrl::kEffects).Get();
    // The range check must come before the lookup. With 7 entries the valid ids are 0 to 6, so id
    // 7 returns here without reading the list.
    if (id >= effects.Size() || effects[id].Get().Get() != Self()) return;
    HANDLER_SEND(ctrl, effectctrl::kUnregisterEvent, id);
  }
  // Fires this effect first, then its logical children. Those that handle the message in the same
  // way pass it further down, so it reaches the whole branch. The walk uses the scene tree and not
  // kChildEffects.
  void OnDebugFire(EntityRef eCharDef) {
    HANDLER_SEND(Self(), kDebugFireThis, eCharDef);
    for (EntityRef child = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      HANDLER_SEND(child, kDebugFire, eCharDef);
    }
  }
  void OnDebugFireThis(EntityRef) {}
  void OnCommandDebugFire();
  // False for a null entity, so a hit without a node leaves the character choice in
  // OnCommandDebugFire as it was.
  bool HasScript(const EntityRef& e, const char* script) {
    bool has = false;
    if (e.Get()) Ask(has, e, kHasScriptMessage, ScriptText(script));
    return has;
  }
};

// Fires the effect where the editor camera looks, for the character whose
// body is there (else the first playable one); nothing while stopped or
// when the ray meets nothing.
void Root::OnCommandDebugFire() {
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  if (!scene.Get() || PropertyOf(scene, kPlayModeProperty).Get() == kPlayModeStopped) return;
  const EntityRef camera = PropertyOf(scene, kEditorCameraProperty).Get();
  if (!camera.Get()) return;
  Vector direction(0.0f, 0.0f, 1.0f);
  // Turns the camera's own z axis into a world direction, which is the line of sight for the ray.
  HANDLER_ASK(direction, camera, kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
  const Vector from = PropertyOf(camera, kWorldPosProperty).Get();
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
  const EntityRef world = WorldLibPhysicsSimulation();
  // Without a physics world the hit list stays empty, and the next line ends the method.
  if (world.Get()) HANDLER_ASK(hits, world, kCastRayAllHitsSorted, from, from + direction * kDebugRayLength, kDebugRayPivotSheetMask);
  if (hits.Get().Size() == 0) return;
  const PhysicsCastHitInfo hit = hits.Get()[0].Get();
  const Vector pos = hit.vpoint().Get();
  const EntityRef node = hit.node().Get();
  // The rotation that carries the y axis onto the surface normal. A level floor with normal (0, 1,
  // 0) gives no rotation; a wall with normal (1, 0, 0) gives a quarter turn.
  const Quat orient = Quat::FromRotationArc(Vector(0.0f, 1.0f, 0.0f), hit.vnormal().Get());
  EntityRef character;
  if (Entity* characters = CharacterLib::GetLibraryEntity()) {
    const ScriptList<EntityRef> playable = PropertyOf(characters, characterlib::kPlayableCharacterList).Get();
    if (playable.Size() > 0) character = playable[0].Get();
  }
  // The playable character chosen above is a fallback that these two tests overwrite. The physics
  // body is tested last, so it decides if a node carries both scripts.
  if (HasScript(node, "CharacterVisual")) character = PropertyOf(node, charactervisual::kCharacterRoot).Get();
  if (HasScript(node, "CharacterPhysics")) character = PropertyOf(node, characterphysics::kCharacterRoot).Get();
  const EntityRef ctrl = effectctrl::Published();
  // Goes through the controller and not straight to OnFireEffect, with full weight 1. If no
  // controller is published, nothing is fired.
  if (ctrl.Get()) HANDLER_SEND(ctrl, effectctrl::kFireEffect, EntityRef(Self()), character, pos, orient, node, 1.0f);
}

}  // namespace effectbase

Script* RegisterEffectBaseScript(int moduleIndex) {
  using namespace effectbase;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<EffectBase>(ScriptModuleHeader("EffectBase", moduleIndex).Base("Node"),
                                          {
                                              RootBlock<Root>(),
                                              On<&Root::OnFireEffect>(kFireEffect),
                                              On<&Root::OnStartEffect>(kStartEffect),
                                              On<&Root::OnStopEffect>(kStopEffect),
                                              On<&Root::OnRegisterChildEffect>(kRegisterChildEffect),
                                              On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                              On<&Root::OnDeinitialize>(kDeinitializeMessage),
                                              On<&Root::OnDebugFire>(kDebugFire),
                                              On<&Root::OnDebugFireThis>(kDebugFireThis),
                                              On<&Root::OnCommandDebugFire>(kCommandDebugFire),
                                              Function(kFireChildEffect, kPrivate),
                                              Function(kStartChildEffect, kPrivate),
                                          });
}
