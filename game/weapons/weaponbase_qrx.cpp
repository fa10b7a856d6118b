// WeaponBase: registration, pick-up (the move into the hand), detach (the
// throw back into the physics world), durability and break, and the looks.
#include "game/weapons/weaponbase_qrx.h"

#include <cmath>

#include "game/effects/effectbase_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/weapons/weaponlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace weaponbase {

using M = WeaponBase;

// ForceOneHanded overwrites this with kBashOneHanded when a player character picks up a weapon
// whose reference model asks for one-handed use.
const M::Property<int32_t> kWeaponType{"m_iWeaponType:integer", nullptr,
                                       "control=autodropdown|items=WEAPON_TYPES|category=BaseSettings|caption=WeaponType", 3};
const M::Property<int32_t> kEffectType{
    "m_iEffectType:integer", nullptr,
    "control=autodropdown|items=WEAPON_EFFECT_TYPES|category=BaseSettings|caption=Effect type", 3};
// Chooses how a break ends: true disables the weapon on the spot, false throws it off through
// StateDetach with a bounce.
const M::Property<bool> kDisableAtBreak{"m_tDisableAtBreak:truth", "false", "control=truth|caption=disable at break", 3};
// ForceOneHanded reads this from the reference model, not from the weapon being picked up.
const M::Property<bool> kPlayerOneHanded{"m_tPlayerOneHanded:truth", "false",
                                         "control=truth|caption=Player: 1-handed use", 3};
// Measured against a starting durability of 1.0. At 0.4 the hits leave 0.6, then 0.2, and the
// third one breaks the weapon; at 0 it does not wear.
const M::Property<float> kDurabilityLossPerHit{ScriptPropertyId{0xac3c4e1cu}, nullptr,  // m_nDurabilityLossPerHit
                                               "control=slider|min=0.0|max=1.0|caption=Durability loss per hit", 3};
// Above 0 the weapon is usable. At 0 it counts as broken: further damage is ignored and
// GetClosestWeapon passes over it.
const M::Property<float> kDurability{"m_nDurability:number", "1.000000", nullptr, 3};
// True from the start of the move into the hand until a detach or a disabling break.
// GetClosestWeapon skips the weapon meanwhile, and the viewport handler keeps it on the normal
// look.
const M::Property<bool> kAttached{ScriptPropertyId{0xcbce8880u}, nullptr, nullptr, 3};         // m_tAttached
// Optional grip point. Without one the weapon's own origin and axes end up on the attach node.
const M::Property<EntityRef> kHandPivot{"m_eHandPivot:entity", nullptr, nullptr, 3};
// Pairs each registration with one removal, so that repeated initialisation does not put the
// weapon into the registry twice.
const M::Property<bool> kRegistered{ScriptPropertyId{0xd4145655u}, "false", nullptr, 0};       // m_tRegistered
const M::Property<EntityRef> kBreakEffect{ScriptPropertyId{0x86f843ebu}, nullptr,  // m_eBreakEffect
                                          "control=entityref|caption=Break effect|category=BaseSettings", 0};
// Cleared at initialisation if its model resources differ from the weapon's; from then on requests
// for the glowing look change nothing.
const M::Property<EntityRef> kGlowingModel{ScriptPropertyId{0xd3cf3bf6u}, nullptr,  // m_eGlowingModel
                                           "control=entityref|caption=Glowing model|category=BaseSettings", 0};
const M::Property<EntityRef> kRefModel{ScriptPropertyId{0x1f2ea919u}, nullptr, nullptr, 0};    // m_eRefModel
// The model whose sheets were copied last, which lets SetSheetFromModel skip a repeated request.
const M::Property<EntityRef> kSheetSourceModel{ScriptPropertyId{0xcc2282a2u}, nullptr, nullptr, 0};  // m_eSheetSourceModel

namespace {

// WEAPON_TYPES, GAME_MODES, PHYSICS_TYPES, MOVEMENT_TYPES.
const int32_t kBashOneHanded = 0;
const int32_t kGameModeKorvane = 1;
const int32_t kGameModeBrannock = 2;
const int32_t kGameModeCoop = 3;
const int32_t kPhysicsRigidBody = 1;
const int32_t kMovementKinematic = 1;
const int32_t kMovementDynamic = 2;
// After a detach the weapon keeps the "None" sheet this long, time to leave
// the holder's capsule.
const float kTimeOutOfCapsule = 0.1f;
// Reverses the velocity and keeps a fifth of it: (10, 0, 0) becomes (-2, 0, 0).
const float kBounceFactor = -0.2f;
// Counted in frames of travel: at velocity 3 and a frame step of 0.02 s the weapon is released 5 *
// 0.02 * 3 = 0.3 units ahead.
const float kThrowLead = 5.0f;

constexpr ScriptMessage<void(EntityRef)> kAddViewportRenderListener{"command_add_viewport_render_listener(eListener:entity)"};
constexpr ScriptMessage<void(EntityRef)> kRemoveViewportRenderListener{
    "command_remove_viewport_render_listener(eListener:entity)"};
constexpr ScriptMessage<int32_t()> kGetNumModelRes{"GetNumModelRes:integer"};
constexpr ScriptMessage<int32_t(int32_t, int32_t)> kGetNumMeshes{"GetNumMeshes(pivotIdx:integer,lodIdx:integer):integer"};
constexpr ScriptMessage<EntityRef(int32_t, int32_t, int32_t)> kGetTextureSheet{
    "GetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity"};
constexpr ScriptMessage<void(int32_t, int32_t, int32_t, EntityRef)> kSetTextureSheet{
    "SetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)"};
constexpr ScriptMessage<bool(ScriptText)> kSetPivotSheet{"SetPivotSheet(string):truth"};
const ScriptNamedProperty<int32_t> kPhysicsTypeOf{"physicsType:integer"};
const ScriptNamedProperty<EntityRef> kTransformParentOf{"transformParent:entity"};
const ScriptNamedProperty<Vector> kLocalPosOf{"localPos:vector"};
const ScriptNamedProperty<Quat> kLocalOrientOf{"localOrient:quaternion"};
// CharacterRoot: its player control and its right-hand attach node (the
// bone attacher on "Attach RHand").
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootBoneAttacher{"m_eBoneAttacher:entity"};

// Can be null, so callers test the result before they send to it.
EntityRef ViewportRenderHandler() { return WorldLibVariable(worldlib::kViewportRenderHandler).Get(); }

// The pose that puts the hand pivot (local orientation h, position p) on
// the attach node's origin and axes: conj(h) and the vector part of
// (h / |h|) (-p) conj(h). A zero h leaves the position at the origin.
void HandPivotEndPose(const Quat& h, const Vector& p, Quat& endOrient, Vector& endPos) {
  // With h the identity and p = (0.1, 0, 0) the results are the identity and (-0.1, 0, 0): the
  // weapon shifts back by the pivot's offset, which brings the pivot itself onto the node.
  endOrient = h.GetConjugate();
  const float sum = h.LengthSquared();
  // The guards here and on the next line avoid a division by zero; a zero h becomes a zero
  // quaternion, which makes the whole product zero.
  const float length = sum > 0.0f ? std::sqrt(sum) : 0.0f;
  const Quat unit = length > 0.0f ? h * (1.0f / length) : Quat(0.0f, 0.0f, 0.0f, 0.0f);
  const Quat moved = unit * Quat(-p.x, -p.y, -p.z, 0.0f) * h.GetConjugate();
  endPos = Vector(moved.x, moved.y, moved.z);
}

}  // namespace

struct Functions : M::Functions<Functions> {
  // Copies the model's texture sheets onto the weapon, mesh by mesh; the
  // same model twice in a row copies once.
  void SetSheetFromModel(EntityRef eModel) {
    // A null model leaves the present look alone. The comparison matters because
    // OnViewportRenderBegin asks for a look on every viewport render, and a full copy costs two
    // messages per mesh.
    if (!eModel.Get() || eModel.Get() == Property(kSheetSourceModel).Get().Get()) return;
    Property(kSheetSourceModel) = eModel;
    EntityRef emodelres;
    HANDLER_ASK(emodelres, eModel, kGetModelResOldMessage);
    if (!emodelres.Get()) return;
    // The counts come from the source model's resource, and the same indices are then written on
    // the weapon, so both need the same pivot, level and mesh layout.
    const int32_t pivots = PropertyOf(emodelres, kNumPivotsProperty).Get();
    const int32_t lods = PropertyOf(emodelres, kNumLodLevelsProperty).Get();
    for (int32_t i = 0; i < pivots; ++i) {
      for (int32_t j = 0; j < lods; ++j) {
        // Asked anew for each pivot and level, since mesh counts may differ: two pivots with one
        // level and 3 and 1 meshes give four copies.
        int32_t meshes = 0;
        HANDLER_ASK(meshes, emodelres, kGetNumMeshes, i, j);
        for (int32_t k = 0; k < meshes; ++k) {
          EntityRef esheet;
          HANDLER_ASK(esheet, eModel, kGetTextureSheet, i, j, k);
          HANDLER_SEND(EntityRef(Self()), kSetTextureSheet, i, j, k, esheet);
        }
      }
    }
  }
};
constexpr ScriptFunctionRef<&Functions::SetSheetFromModel> kSetSheetFromModel{"SetSheetFromModel(eModel:entity)"};

// Carries the weapon into the hand. It converts the current pose into the attach node's space,
// reparents the weapon, then blends the local pose towards the grip pose over nTime seconds.
// Because the blend is local to the node, the weapon follows a hand that moves during the pick-up.
struct StateAttach : M::Block<StateAttach> {
  SCRIPT_ARG(EntityRef, eAttachNode);
  SCRIPT_ARG(float, nTime);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(Vector, vstartpos);
  SCRIPT_LOCAL(Quat, qstartorient);
  SCRIPT_LOCAL(float, noneovertime);
  SCRIPT_LOCAL(Quat, qendorient);
  SCRIPT_LOCAL(Vector, vendpos);
  SCRIPT_LOCAL(float, ninterpolatetime);

  int Body() {
    SCRIPT_BEGIN;
    qstartorient = Quat();
    qendorient = Quat();
    // A character without an attach node has no hand to take the weapon.
    if (!eAttachNode.Get().Get()) {
      FormLogLine("WeaponBase: no attach node for the pick-up");
      SCRIPT_END_BLOCK(StateAttach);
    }
    // Set only after the node check, so a pick-up that finds no hand does not mark the weapon as
    // held.
    Property(kAttached) = true;
    e = EntityRef(Self());
    // Kinematic movement keeps the simulation from pulling the weapon away while Place writes its
    // pose.
    PropertyOf(e.Get(), kMovementTypeProperty) = kMovementKinematic;
    SCRIPT_ASK(m_sheetSet, e.Get(), kSetPivotSheet, ScriptText("None"));
    // The start position and orientation must be taken before the parent changes below, while the
    // weapon's world pose is still the one it had lying around.
    SCRIPT_ASK(m_converted, eAttachNode.Get(), kConvertFromWorldSpaceMessage, PropertyOf(e.Get(), kWorldPosProperty).Get());
    vstartpos = m_converted;
    // World orientation is local times parent here, so multiplying by the parent's conjugate
    // leaves the orientation relative to the node.
    qstartorient = PropertyOf(e.Get(), kWorldOrientProperty).Get() *
                   PropertyOf(eAttachNode.Get(), kWorldOrientProperty).Get().GetConjugate();
    PropertyOf(e.Get(), kTransformParentOf) = eAttachNode.Get();
    // Progress per second. Times of 0.01 s or less take the fixed large rate, which also keeps a
    // zero time out of the division.
    noneovertime = nTime.Get() > 0.01f ? 1.0f / nTime.Get() : kSnapRate;
    qendorient = Quat();
    vendpos = Vector(0.0f, 0.0f, 0.0f);
    if (Property(kHandPivot).Get().Get()) {
      Quat endOrient;
      Vector endPos;
      const EntityRef pivot = Property(kHandPivot).Get();
      HandPivotEndPose(PropertyOf(pivot, kLocalOrientOf).Get(), PropertyOf(pivot, kLocalPosOf).Get(), endOrient, endPos);
      qendorient = endOrient;
      vendpos = endPos;
    }
    // Starts one frame step in rather than at 0. With nTime 1 and steps of 0.25 s, Place runs at
    // 0.25, 0.5 and 0.75, and the loop ends at 1.
    ninterpolatetime = noneovertime.Get() * BuiltinValueOf(kTimePassedValue);
    while (ninterpolatetime.Get() < 1.0f) {
      Place(ninterpolatetime.Get());
      SCRIPT_WAIT_FRAME();
      ninterpolatetime = ninterpolatetime.Get() + noneovertime.Get() * BuiltinValueOf(kTimePassedValue);
    }
    // The loop leaves without placing the weapon at 1 or beyond, so the exact end pose is written
    // here. This is also the only placement when the snap rate skips the loop.
    PropertyOf(e.Get(), kLocalPosOf) = vendpos.Get();
    PropertyOf(e.Get(), kLocalOrientOf) = qendorient.Get();
    // Switches from the glowing to the normal look once the weapon has arrived; with no reference
    // model the sheets stay as they are.
    SCRIPT_CALL(kSetSheetFromModel, Property(kRefModel).Get());
    SCRIPT_END_BLOCK(StateAttach);
    SCRIPT_END;
  }
  // Blends linearly in position and spherically in orientation, both in the attach node's space; t
  // stays below 1 here.
  void Place(float t) {
    PropertyOf(e.Get(), kLocalPosOf) = vstartpos.Get() * (1.0f - t) + vendpos.Get() * t;
    PropertyOf(e.Get(), kLocalOrientOf) = Quat::Slerp(qstartorient.Get(), qendorient.Get(), t);
  }

  bool m_sheetSet = false;
  Vector m_converted;
};

// The velocity of the weapon's first physics actor (zero without one).
template <typename Ctx>
Vector ActorVelocity(const Ctx& c, const EntityRef& node, EntityRef& actor) {
  // A missing body or an empty actor list gives a null actor and zero velocity, so callers must
  // test the actor before writing to it.
  const EntityRef body = c.PropertyOf(node, kPhysicsProperty).Get();
  const ScriptList<EntityRef> actors = body.Get() ? c.PropertyOf(body, kActorsProperty).Get() : ScriptList<EntityRef>();
  actor = body.Get() && actors.Size() > 0 ? actors[0].Get() : EntityRef();
  return actor.Get() ? c.PropertyOf(actor, kLinearVelocityProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}

// Returns the weapon to the physics world: it notes the release point, waits a frame, throws, and
// restores the "Default" sheet only after the capsule delay. The look for lying around is chosen
// last.
struct StateDetach : M::Block<StateDetach> {
  SCRIPT_ARG(bool, tBouncing);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(Vector, vvec);
  SCRIPT_LOCAL(float, ntimeoutofcapsule);
  SCRIPT_LOCAL(int32_t, igamemode);

  int Body() {
    SCRIPT_BEGIN;
    Property(kAttached) = false;
    e = EntityRef(Self());
    PropertyOf(e.Get(), kPhysicsTypeOf) = kPhysicsRigidBody;
    PropertyOf(e.Get(), kMovementTypeProperty) = kMovementKinematic;
    // Taken before the wait, so the release starts from where the weapon was when the detach
    // began, not from where the hand has moved a frame later.
    vpos = PropertyOf(e.Get(), kWorldPosProperty).Get();
    SCRIPT_WAIT_FRAME();
    Throw();
    ntimeoutofcapsule = kTimeOutOfCapsule;
    while (ntimeoutofcapsule.Get() > 0.0f) {
      // With frame steps of 0.04 s the remainder runs 0.06, 0.02, -0.02, so the delay lasts three
      // frames.
      ntimeoutofcapsule = ntimeoutofcapsule.Get() - BuiltinValueOf(kTimePassedValue);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_ASK(m_sheetSet, e.Get(), kSetPivotSheet, ScriptText("Default"));
    SCRIPT_CALL_FOR(igamemode, projectlib::kGetGameMode);
    // Only these two modes set a look here. In co-op it depends on the viewport, and
    // OnViewportRenderBegin sets it at render time.
    if (igamemode.Get() == kGameModeKorvane) SCRIPT_CALL(kSetSheetFromModel, Property(kGlowingModel).Get());
    if (igamemode.Get() == kGameModeBrannock) SCRIPT_CALL(kSetSheetFromModel, Property(kRefModel).Get());
    SCRIPT_END_BLOCK(StateDetach);
    SCRIPT_END;
  }
  // Back under the scene root where the hand held it (a little ahead along
  // its velocity), dynamic, with the velocity its actor had (reversed and
  // damped when it bounces off a break).
  void Throw() {
    EntityRef actor;
    // Read before the weapon is reparented and made dynamic, since the motion gained in the hand
    // is what the throw carries on.
    Vector velocity = ActorVelocity(*this, e.Get(), actor);
    if (tBouncing.Get()) velocity = velocity * kBounceFactor;
    vvec = velocity;
    // Uses the velocity after any bounce, so a broken weapon is also displaced backwards.
    const Vector at = vpos.Get() + vvec.Get() * (kThrowLead * BuiltinValueOf(kTimePassedValue));
    PropertyOf(e.Get(), kTransformParentOf) = BuiltinValueOf(kSceneValue);
    // Written after the change of parent, so the position holds under the scene root.
    PropertyOf(e.Get(), kWorldPosProperty) = at;
    PropertyOf(e.Get(), kMovementTypeProperty) = kMovementDynamic;
    // Called only to look up the actor again after the switch to dynamic; the returned velocity is
    // dropped and the saved one is applied.
    ActorVelocity(*this, e.Get(), actor);
    if (actor.Get()) PropertyOf(actor, kLinearVelocityProperty) = vvec.Get();
  }

  bool m_sheetSet = false;
};

// Idles in its body and reacts to messages. Pick-ups enter StateAttach, detaches and non-disabling
// breaks enter StateDetach, and the remaining handlers deal with looks, durability and
// registration.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(bool, tok);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnSetRefModel(EntityRef eRefModel) { Property(kRefModel) = eRefModel; }
  void OnDoActualPickup(EntityRef eCharacter, float nTime) {
    HANDLER_DO(ForceOneHanded(eCharacter));
    // A null character yields a null hand, which StateAttach logs and then ends on.
    const EntityRef hand = eCharacter.Get() ? PropertyOf(eCharacter, kRootBoneAttacher).Get() : EntityRef();
    HANDLER_ENTER_STATE(StateAttach, hand, nTime);
  }
  // CharacterRoot keeps no left-hand attach node: the pick-up finds no hand.
  void OnDoActualPickupLeftHand(EntityRef eCharacter, float nTime) {
    HANDLER_DO(ForceOneHanded(eCharacter));
    HANDLER_ENTER_STATE(StateAttach, EntityRef(), nTime);
  }
  // Changes the type only if the reference model is itself a WeaponBase with the one-handed flag
  // and the character has a player control; other characters keep the weapon's own type.
  void ForceOneHanded(const EntityRef& eCharacter) {
    const EntityRef ref = Property(kRefModel).Get();
    if (!ref.Get() || !eCharacter.Get()) return;
    bool isWeapon = false;
    // The type must be confirmed first, because the flag read below is a property of WeaponBase.
    HANDLER_ASK(isWeapon, ref, kIsOfTypeMessage, ScriptText("WeaponBase"));
    if (!isWeapon || !PropertyOf(ref, kPlayerOneHanded).Get()) return;
    if (PropertyOf(eCharacter, kRootPlayerCtrl).Get().Get()) Property(kWeaponType) = kBashOneHanded;
  }
  // The velocity in the message is not used; Throw takes the one of the weapon's physics actor.
  void OnDetach(Vector) { HANDLER_ENTER_STATE(StateDetach, false); }
  void OnTakeDurabilityDamage(EntityRef) {
    // An already broken weapon stops here, so the break effect and the detach happen once.
    if (!(Property(kDurability).Get() > 0.0f)) return;
    Property(kDurability) = Property(kDurability).Get() - Property(kDurabilityLossPerHit).Get();
    if (Property(kDurability).Get() > 0.0f) return;
    // Clamps an overshoot: 0.2 minus a loss of 0.4 is stored as 0, not -0.2.
    Property(kDurability) = 0.0f;
    const EntityRef effects = effectctrl::Published();
    if (effects.Get()) {
      HANDLER_SEND(effects, effectctrl::kFireEffect, Property(kBreakEffect).Get(), EntityRef(),
                   PropertyOf(EntityRef(Self()), kWorldPosProperty).Get(), Quat(), EntityRef(), 1.0f);
    }
    if (Property(kDisableAtBreak).Get()) {
      // This path does not enter StateDetach, which otherwise clears the flag, so it is cleared
      // here.
      Property(kAttached) = false;
      PropertyOf(EntityRef(Self()), kEnabledProperty) = false;
      return;
    }
    HANDLER_ENTER_STATE(StateDetach, true);
  }
  void OnViewportRenderBegin(int32_t iViewport) {
    if (Property(kAttached).Get()) {
      // A held weapon shows the normal look in each game mode and viewport.
      HANDLER_CALL(kSetSheetFromModel, Property(kRefModel).Get());
      return;
    }
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    if (mode != kGameModeCoop) return;
    // The weapon looks different to the two players, so its sheets are switched before each
    // viewport renders. With two different models that means a fresh copy each time.
    if (iViewport == 0) HANDLER_CALL(kSetSheetFromModel, Property(kGlowingModel).Get());
    if (iViewport == 1) HANDLER_CALL(kSetSheetFromModel, Property(kRefModel).Get());
  }
  void OnInitializeExternal() {
    const EntityRef self(Self());
    // The weapon's own switch and its global enabled state must both be on before it can be
    // offered for pick-up.
    const bool enabled = PropertyOf(self, kEnabledProperty).Get() && PropertyOf(self, kGlobalEnabledProperty).Get();
    if (enabled && !Property(kRegistered).Get()) {
      HANDLER_CALL(weaponlib::kRegisterAsPickupableWeapon, self);
      const EntityRef viewports = ViewportRenderHandler();
      if (viewports.Get()) HANDLER_SEND(viewports, kAddViewportRenderListener, self);
      Property(kRegistered) = true;
    } else if (!enabled && !Property(kRegistered).Get()) {
      // A weapon that starts disabled drops its reference model, and with it the source of the
      // normal look and of the one-handed flag.
      Property(kRefModel) = EntityRef();
    }
    HANDLER_DO(CheckGlowingModel());
  }
  // A glowing model must share every model resource with the weapon.
  void CheckGlowingModel() {
    const EntityRef glow = Property(kGlowingModel).Get();
    if (!glow.Get()) return;
    int32_t glowCount = 0;
    int32_t ownCount = 0;
    HANDLER_ASK(glowCount, glow, kGetNumModelRes);
    HANDLER_ASK(ownCount, EntityRef(Self()), kGetNumModelRes);
    // Unequal counts reject the glowing model at once; otherwise the loop compares resources index
    // by index and stops at the first difference.
    tok = glowCount == ownCount;
    for (i = 0; tok.Get() && i.Get() < ownCount; i = i.Get() + 1) {
      EntityRef glowRes;
      EntityRef ownRes;
      HANDLER_ASK(glowRes, glow, kGetModelResMessage, i.Get());
      HANDLER_ASK(ownRes, EntityRef(Self()), kGetModelResMessage, i.Get());
      if (glowRes.Get() != ownRes.Get()) tok = false;
    }
    // Sheets are copied by index, so a model with other resources could put them on the wrong
    // meshes.
    if (!tok.Get()) Property(kGlowingModel) = EntityRef();
  }
  // Leaves the registry (so a later initialisation registers again) and
  // the hand: the weapon stays where it is, under the scene root.
  void OnDeinitialize() {
    const EntityRef self(Self());
    if (Property(kRegistered).Get()) {
      HANDLER_CALL(weaponlib::kUnregisterAsPickupableWeapon, self);
      const EntityRef viewports = ViewportRenderHandler();
      if (viewports.Get()) HANDLER_SEND(viewports, kRemoveViewportRenderListener, self);
      Property(kRegistered) = false;
    }
    // The world pose is saved before the change of parent and written back after it, which keeps
    // the weapon in place.
    const Vector pos = PropertyOf(self, kWorldPosProperty).Get();
    const Quat orient = PropertyOf(self, kWorldOrientProperty).Get();
    PropertyOf(self, kTransformParentOf) = BuiltinValueOf(kSceneValue);
    PropertyOf(self, kWorldPosProperty) = pos;
    PropertyOf(self, kWorldOrientProperty) = orient;
  }
};

}  // namespace weaponbase

Script* RegisterWeaponBaseScript(int moduleIndex) {
  using namespace weaponbase;
  // Names and types of the script-side locals of SetSheetFromModel, handed over with its
  // registration below.
  static const ScriptLocalDecl kSheetLocals[] = {
      {"emodelres", "entity"}, {"i", "integer"}, {"j", "integer"}, {"k", "integer"}, {"esheet", "entity"}};
  // Binds each message to its Root handler. The two states and the sheet function are private to
  // the module.
  return RegisterScriptModule<WeaponBase>(ScriptModuleHeader("WeaponBase", moduleIndex).Base("Model"),
                                          {
                                              RootBlock<Root>(),
                                              On<&Root::OnSetRefModel>(kSetRefModel),
                                              On<&Root::OnDoActualPickup>(kDoActualPickup),
                                              On<&Root::OnDoActualPickupLeftHand>(kDoActualPickupLeftHand),
                                              On<&Root::OnDetach>(kDetach),
                                              On<&Root::OnTakeDurabilityDamage>(kTakeDurabilityDamage),
                                              On<&Root::OnViewportRenderBegin>(kViewportRenderBegin),
                                              StateBlock<StateDetach>("StateDetach", kAccessPrivate),
                                              StateBlock<StateAttach>("StateAttach", kAccessPrivate),
                                              Function(kSetSheetFromModel, kSheetLocals, kAccessPrivate),
                                              On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
                                              On<&Root::OnDeinitialize>(kDeinitializeMessage),
                                          });
}
