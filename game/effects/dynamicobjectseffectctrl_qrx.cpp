// DynamicObjectsEffectCtrl: the scene's listener to loose props. Props are
// subscribed when a collection hands them over, tracked from their first
// contact report and forgotten after 5 seconds at rest. The sweep runs four
// passes a frame, in this order: impacts (and the rolling loop), jolts, rest
// timers, expiry.
#include <algorithm>
#include <cmath>

#include "game/audio/soundeffects_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/effects/dynamicobjects_qrx.h"
#include "game/effects/effectbase_qrx.h"
#include "game/effects/effectmarkers_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "game/effects/gfxeffects_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace dynamicobjectseffectctrl {

using M = DynamicObjectsEffectCtrl;

// Turns contact reports about loose props into impact sounds, particles and a rolling loop.
// OnObjectCollision stores the latest contact, its force and both effect types in the prop's
// record and stamps the time. StateActive's sweep plays the impact once that stamp is old enough,
// and uses the velocities of the record's actor for the loop, the jolts and the rest timer. Nodes
// and records live in two lists that share one index, so they must grow and shrink together.
// Root's handlers fill and empty these lists while the sweep walks them, which is why list lengths
// are read afresh and not kept.
const M::Property<ScriptList<EntityRef>> kDynamicObjectList{"m_eDynamicObjectList:list(entity)", nullptr, nullptr, 3};
// Record n describes node n of kDynamicObjectList. OnAddDynamicObject appends to both lists and
// Erase removes from both; changing one alone would pair props with the wrong records.
const M::Property<ScriptList<DynamicObjectInfo>> kDynamicObjectInfoList{
    "m_DynamicObjectInfoList:list(dynamicobjectinfo)", nullptr, nullptr, 3};
// Nodes asked to report contacts, whether or not they have a record yet. Scene deactivation walks
// this list to end the subscriptions, so a node must be on it for as long as it is subscribed.
const M::Property<ScriptList<EntityRef>> kSubscribedNodeList{"m_eSubscribedNodeList:list(entity)", nullptr, nullptr, 3};
// Gate for OnObjectCollision: it starts false, and reports are dropped until the scene-activated
// event arrives. Subscribing does not depend on it, so props can be handed over earlier.
const M::Property<bool> kIsSceneActive{"m_tIsSceneActive:truth", "false", nullptr, 3};
const M::Property<int32_t> kDynamicObjectCollisionGroup{
    "m_iDynamicObjectCollisionGroup:integer", "5",
    "control=autodropdown|items=COLLISION_GROUP_TYPES|caption=Dynamic Object C.Group|category=General|"
    "subcategory=CollisionGroup",
    3};
// One sound entity serves as the loop for all rolling props. What tells the props apart is the
// voice slot kept in each record.
const M::Property<EntityRef> kRollingSound{"m_eRollingSound:entity", nullptr,
                                           "control=entityref|category=General|subcategory=Sounds", 3};

namespace {

constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
// The first argument is the prop's own effect type and the second the collider's. The order
// matters, as the pair picks the sound.
constexpr Msg<EntityRef(int32_t, int32_t)> kGetSoundInPackageBasedOnEnum{
    "command_get_sound_in_package_based_on_enum(iPackage:integer,iInPackage:integer):entity"};
constexpr Msg<EntityRef(int32_t, int32_t)> kGetParticleInPackageBasedOnEnum{
    "command_get_particle_in_package_based_on_enum(iPackage:integer,iInPackage:integer):entity"};
constexpr Msg<bool(ScriptText)> kSetPivotSheet{"SetPivotSheet(string):truth"};
constexpr Msg<EntityRef()> kGetTextureSheet{"GetTextureSheet:entity"};
// Leads from a physics actor back to its scene node. Contacts name actors while the lists hold
// nodes, so the handlers cross over with this.
const ScriptNamedProperty<EntityRef> kNodeOwnerOf{"cNodeOwner:entity"};
const ScriptNamedProperty<int32_t> kPhysicsTypeOf{"physicsType:integer"};
const ScriptNamedProperty<bool> kDynamicObstacleOf{"dynamicObstacle:truth"};
const ScriptNamedProperty<EntityRef> kSheetTextureOf{"texturePtr:entity"};
const ScriptNamedProperty<Quat> kWorldOrientOf{"worldOrient:quaternion"};

const int32_t kGameEventSceneDeactivating = 2;
const int32_t kMovementTypeDynamic = 2;
const int32_t kPhysicsTypeRigidBody = 1;
// An impact is played this long after the last report; -2 forces one.
const float kImpactDelay = 0.1f;
const float kImpactForced = -2.0f;
// Means "no impact pending" in nLastImpactTime and "loop never stopped" in nLastRotationTime. It
// must differ from kImpactForced, which asks for the opposite.
const float kNoTime = -1.0f;
// A character's contact this far below its position is at its feet.
const float kFeetDepth = 0.75f;
// Seconds of rest before a record expires. It is both the starting value of the countdown and the
// value restored by movement.
const float kRestTime = 5.0f;
const float kRestSpeed = 0.01f;
const float kRollRestartDelay = 0.2f;
// Loop volume per unit of angular speed, capped at 1 in LoopVolume: speed 2 gives 0.5, and speed 4
// or more gives 1.
const float kRollingVolumePerRadian = 0.25f;
// Both jolt thresholds must be passed in the same sweep. They compare velocity changes per sweep,
// not divided by the frame time, so their effect depends on the frame rate.
const float kJoltLinear = 0.5f;
const float kJoltAngular = 0.4f;

// The test before the root also turns a NaN into 0, because a comparison with NaN is false.
float LengthOrZero(const Vector& v) {
  const float squared = v.LengthSquared();
  return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}
// A zero vector stays zero instead of being divided by its length. A motionless prop therefore
// gets a dot product of 0 in Rolling and does not count as rolling.
Vector UnitOrZero(const Vector& v) {
  const float length = LengthOrZero(v);
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
// Types that may have a rolling loop. For other types Rolling returns at once, so their slot stays
// at -1 and the loop never holds up their rest timer.
bool Rolls(int32_t selfType) {
  return selfType == kCollisionEffectTypeTrashcan || selfType == kCollisionEffectTypeTrashcanFull ||
         selfType == kCollisionEffectTypeOilbarrel;
}

// What every block of the controller asks of the engine and its own lists.
template <typename D>
struct Common : M::Block<D> {
  using Base = M::Block<D>;
  using Base::Ask;
  using Base::PropertyOf;
  EntityRef Me() const { return EntityRef(this->Self()); }
  // A null entity answers false, so callers can pass the result of a failed lookup straight in.
  bool Is(const EntityRef& e, const char* type) {
    bool is = false;
    if (e.Get()) this->Ask(is, e, kIsOfTypeMessage, ScriptText(type));
    return is;
  }
  bool Carries(const EntityRef& e, const char* script) {
    bool has = false;
    if (e.Get()) this->Ask(has, e, kHasScriptMessage, ScriptText(script));
    return has;
  }
  bool IsCharacterCapsule(const EntityRef& e) { return Is(e, "CollisionCapsuleNode") && Carries(e, "CharacterPhysics"); }
  // The model resource of a model, when it carries ModelEffects.
  EntityRef MarkedModelResource(const EntityRef& model) {
    EntityRef resource;
    if (model.Get()) this->Ask(resource, model, kGetModelResOldMessage);
    // Carries is false for a null resource, so a missing model, a missing resource and an unmarked
    // one all come back as null.
    return Carries(resource, "ModelEffects") ? resource : EntityRef();
  }
  // The texture of a mock-up box's sheet, when it carries TextureEffects.
  EntityRef MarkedBoxTexture(const EntityRef& box) {
    EntityRef sheet;
    if (box.Get()) this->Ask(sheet, box, kGetTextureSheet);
    const EntityRef texture = sheet.Get() ? PropertyOf(sheet, kSheetTextureOf).Get() : EntityRef();
    return Carries(texture, "TextureEffects") ? texture : EntityRef();
  }
  // Gives null when the node, its physics body or the body's first actor is missing. Callers test
  // the result once instead of checking the steps themselves.
  EntityRef FirstActor(const EntityRef& node) {
    const EntityRef body = node.Get() ? PropertyOf(node, kPhysicsProperty).Get() : EntityRef();
    if (!body.Get()) return EntityRef();
    const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty).Get();
    return actors.Size() > 0 ? actors[0].Get() : EntityRef();
  }
  // Asks the node to report to this controller, then notes it in the list. The two belong
  // together, since the list is what the later unsubscribing works from.
  void Subscribe(const EntityRef& node) {
    HANDLER_SEND(node, kSubscribeToCollisionInfoFirstContactMessage, Me(), ScriptText(kPointAddedCallback),
                 ScriptText(kPointRemovedCallback));
    this->Property(kSubscribedNodeList).Get().PushBack(node);
  }
  // Sends the request for collision nodes and leaves kSubscribedNodeList alone. The callers remove
  // the entry themselves, one by one or by clearing the list.
  void Unsubscribe(const EntityRef& node) {
    if (Is(node, "CollisionNode")) HANDLER_SEND(node, kUnsubscribeFromCollisionInfoFirstContactMessage, Me());
  }
  void SetGroup(const EntityRef& node, int32_t group) {
    HANDLER_CALL(worldlib::kSetCollisionGroupForNodeFunction, node, group);
  }
  int32_t RecordCount() { return this->Property(kDynamicObjectInfoList).Get().Size(); }
  EntityRef NodeAt(int32_t index) { return this->Property(kDynamicObjectList).Get()[index].Get(); }
  float Now() { return BuiltinValueOf(kGameTimeValue); }
};

}  // namespace

struct Functions : M::Functions<Functions> {
  // Refuses -1, the "not found" value of a search, and answers false. Another index must lie
  // within both lists, as it is not checked here.
  void Erase(ScriptReply<bool> out, int32_t iIndex) {
    out = false;
    if (iIndex == -1) return;
    Property(kDynamicObjectList).Get().Erase(iIndex);
    Property(kDynamicObjectInfoList).Get().Erase(iIndex);
    out = true;
  }
  // Builds a record with neutral values and no contact. The effect types and mass are filled in by
  // OnAddDynamicObject, the contact and collider types by OnObjectCollision.
  void CreateDynamicObjectInfo(ScriptReply<DynamicObjectInfo> out, EntityRef eNode) {
    ScriptFunctionLocal<DynamicObjectInfo> info;
    DynamicObjectInfo fresh = info.Get();
    HANDLER_CALL_FOR(fresh.eActor(), worldlib::kGetPhysicsActorFromNode, eNode);
    fresh.nLastImpactTime() = kNoTime;
    fresh.nLastSoundTime() = kNoTime;
    fresh.nLastRotationTime() = kNoTime;
    fresh.nRotationVolume() = 0.0f;
    // -1 means that no loop voice is held. Rolling starts a loop only from this value, and
    // RestTimer counts down only while it stands.
    fresh.iSoundSlotReference() = -1;
    fresh.tActivateRollingSound() = false;
    fresh.nImpactForce() = 0.0f;
    fresh.nImpactMass() = 0.0f;
    fresh.vImpactPoint() = Vector(0.0f, 0.0f, 0.0f);
    fresh.iSelfSoundType() = 0;
    fresh.iColliderSoundType() = -1;
    fresh.iSelfGFXType() = 0;
    fresh.iColliderGFXType() = 0;
    // A new record starts with the full countdown, so it cannot expire in the sweep that first
    // sees it.
    fresh.nCollisionTimeOut() = kRestTime;
    out = fresh;
  }
  // eSearchDir and its following siblings, each with its subtree: every
  // dynamic mock-up box takes the controller's collision group.
  void searchDynamicObjectsForRegistration(EntityRef eSearchDir) {
    // The loop covers the siblings and the recursion goes down one level. One call with the first
    // child is therefore enough for all children of a node, and the nesting of calls follows the
    // depth of the tree.
    for (EntityRef node = eSearchDir; node.Get(); node = PropertyOf(node, kNextLogicalSiblingProperty).Get()) {
      bool box = false;
      HANDLER_ASK(box, node, kIsOfTypeMessage, ScriptText("MockupBox"));
      if (box && PropertyOf(node, kMovementTypeProperty).Get() == kMovementTypeDynamic) {
        HANDLER_CALL(worldlib::kSetCollisionGroupForNodeFunction, node, Property(kDynamicObjectCollisionGroup).Get());
      }
      const EntityRef child = PropertyOf(node, kFirstLogicalChildProperty).Get();
      if (child.Get()) HANDLER_CALL(kSearch, child);
    }
  }
  static constexpr ScriptFunctionRef<&Functions::searchDynamicObjectsForRegistration> kSearch{
      "searchDynamicObjectsForRegistration(eSearchDir:entity)"};
};
constexpr ScriptFunctionRef<&Functions::Erase> kErase{"Erase(iIndex:integer):truth"};
constexpr ScriptFunctionRef<&Functions::CreateDynamicObjectInfo> kCreateDynamicObjectInfo{
    "CreateDynamicObjectInfo(eNode:entity):dynamicobjectinfo"};

// The sweep. Each pass reads the list length again at every step; a record
// whose node or actor is gone is purged before its velocities are read.
struct StateActive : Common<StateActive> {
  // The record being worked on. Info, Purge, Impact, Rolling, Jolt, RestTimer and Expire all read
  // it instead of taking an index, so it must be in range before they are called.
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, esound);
  SCRIPT_LOCAL(EntityRef, eparticle);
  SCRIPT_LOCAL(TakeAHitStruct, hitstruct);
  SCRIPT_LOCAL(Vector, vangularvelocity);
  SCRIPT_LOCAL(float, ndot);
  SCRIPT_LOCAL(float, nangularboundary);
  SCRIPT_LOCAL(float, nrotationboundary);
  SCRIPT_LOCAL(EntityRef, evoice);
  SCRIPT_LOCAL(EntityRef, esoundslot);
  SCRIPT_LOCAL(Vector, vdeltalinearvelocity);
  SCRIPT_LOCAL(Vector, vdeltaangularvelocity);
  SCRIPT_LOCAL(float, ndeltadeltalinearvelocity);
  SCRIPT_LOCAL(float, ndeltadeltaangularvelocity);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      for (i = 0; i < RecordCount(); i = i + 1) {
        // A record without a node is skipped here and left for pass 2 to purge.
        if (!NodeAt(i).Get()) continue;
        SCRIPT_DO(Impact());
        SCRIPT_DO(Rolling());
      }
      // After a purge the next record slides into position i, so i is tested again before it
      // advances. With three records of which 1 and 2 are gone, i = 1 purges twice, the count
      // falls to 1 and the range check skips Jolt.
      for (i = 0; i < RecordCount(); i = i + 1) {
        while (i < RecordCount() && Gone(i)) SCRIPT_DO(Purge());
        if (i < RecordCount()) Jolt();
      }
      // The check for gone records is repeated, so this pass does not rely on what pass 2 found.
      for (i = 0; i < RecordCount(); i = i + 1) {
        while (i < RecordCount() && Gone(i)) SCRIPT_DO(Purge());
        if (i < RecordCount()) RestTimer();
      }
      i = FirstExpired(0);
      while (i != -1) {
        SCRIPT_DO(Expire());
        // The search resumes at i and not at i + 1, because a removal has moved the following
        // record into that position.
        i = FirstExpired(i);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  ScriptListElement<DynamicObjectInfo> Info() { return Property(kDynamicObjectInfoList).Get()[i.Get()]; }
  // Tests both the node and the actor stored when the record was made; losing either one makes the
  // record unusable for the passes that follow.
  bool Gone(int32_t index) {
    return !NodeAt(index).Get() || !Property(kDynamicObjectInfoList).Get()[index]->eActor().Get().Get();
  }
  void Purge() {
    bool erased = false;
    HANDLER_CALL_FOR(erased, kErase, i.Get());
  }

  // Pass 1: the impact that is due, then the rolling loop.
  void Impact() {
    const float last = Info()->nLastImpactTime().Get();
    // Each report renews the stamp, so a burst of contacts gives one impact. Reports at 10.00 and
    // 10.06 play in the first sweep after 10.16, with the data of the second. The test against
    // kNoTime is needed because -1 + 0.1 lies before any game time and would always count as due.
    if (!((Now() > last + kImpactDelay && last != kNoTime) || last == kImpactForced)) return;
    // Cleared before playing, so the same impact is not played again next sweep. A new report or a
    // jolt sets it again.
    Info()->nLastImpactTime() = kNoTime;
    HANDLER_DO(ImpactSound());
    HANDLER_DO(ImpactParticle());
  }
  void ImpactSound() {
    const EntityRef node = NodeAt(i);
    const int32_t self = Info()->iSelfSoundType().Get();
    const Vector position = PropertyOf(node, kWorldPosProperty).Get();
    // For a character at height 1.0, a contact at 0.2 is 0.8 below and stays silent, while one at
    // 0.5 is heard. This return ends the sound alone; Impact still goes on to the particle.
    if (self == effectslib::kCollisionEffectTypeCharacter && position.y - Info()->vImpactPoint().Get().y >= kFeetDepth)
      return;
    esound = EntityRef();
    HANDLER_ASK(esound, effectslib::Entry(effectslib::kCollisionEffectDb), kGetSoundInPackageBasedOnEnum, self,
                Info()->iColliderSoundType().Get());
    if (!esound.Get().Get()) return;
    const EntityRef advanced = PropertyOf(esound.Get(), soundeffecttype::kAdvancedEffectReference).Get();
    // An advanced effect replaces the plain sound. It is fired through the effect controller with
    // no character and a weight of 0, so the volume from mass and force plays no part in it.
    if (advanced.Get()) {
      HANDLER_SEND(effectslib::Entry(effectslib::kEffectCtrl), effectctrl::kFireEffect, advanced, EntityRef(), position,
                   PropertyOf(node, kWorldOrientOf).Get(), node, 0.0f);
      return;
    }
    const EntityRef sound = PropertyOf(esound.Get(), soundeffecttype::kEffectSoundReference).Get();
    if (!sound.Get()) return;
    float volume = 0.0f;
    HANDLER_CALL_FOR(volume, worldlib::kGetVolumeBasedOnMassAndForce, Info()->nImpactMass().Get(),
                     Info()->nImpactForce().Get());
    // The volume is written to the sound entity itself, so it must be set before the play request.
    // The next impact that uses the same sound overwrites it.
    PropertyOf(sound, kSoundVolumeProperty) = volume;
    // The returned voice is not kept: an impact is started and left to end by itself, unlike the
    // rolling loop.
    int32_t voice = 0;
    HANDLER_ASK(voice, sound, sounddef::kPlayPivot, node);
  }
  void ImpactParticle() {
    const EntityRef other = Info()->contactInfo()->actorb().Get();
    if (!other.Get()) return;
    bool hasOwner = false;
    // Asks whether the property exists before reading it, since the other body may be something
    // without a node owner. Such bodies, and those owned by a character, give no particle.
    HANDLER_ASK(hasOwner, other, kHasPropertyMessage, ScriptText("cNodeOwner"));
    if (!hasOwner || Is(PropertyOf(other, kNodeOwnerOf).Get(), "Character")) return;
    eparticle = EntityRef();
    HANDLER_ASK(eparticle, effectslib::Entry(effectslib::kCollisionEffectDb), kGetParticleInPackageBasedOnEnum,
                Info()->iSelfGFXType().Get(), Info()->iColliderGFXType().Get());
    if (!eparticle.Get().Get()) return;
    {
      // Each impact starts from a fresh struct, so nothing from the previous one remains in the
      // member when the contact is added.
      ScriptFunctionLocal<TakeAHitStruct> fresh;
      hitstruct = fresh.Get();
    }
    HANDLER_CALL(effectslib::kAddContactInfoToTakeAHitStruct, hitstruct.Get(), Info()->contactInfo().Get());
    HANDLER_SEND(eparticle.Get(), gfxparticleeffecttype::kApplyEffect, hitstruct.Get(), Vector(0.0f, -1.0f, 0.0f));
  }
  float AngularSpeed() { return LengthOrZero(PropertyOf(Info()->eActor().Get(), kAngularVelocityProperty).Get()); }
  float LoopVolume() { return std::min(kRollingVolumePerRadian * AngularSpeed(), 1.0f); }
  void Rolling() {
    if (!Rolls(Info()->iSelfSoundType().Get())) return;
    const EntityRef actor = Info()->eActor().Get();
    vangularvelocity = PropertyOf(actor, kAngularVelocityProperty).Get();
    const Quat orient = PropertyOf(NodeAt(i), kWorldOrientOf).Get().GetNormalized();
    // Compares the spin axis with the prop's own y axis. A value near 1 or -1 means that it turns
    // around that axis, in either direction; near 0 means that it tumbles end over end.
    ndot = Dot(UnitOrZero(vangularvelocity.Get()), orient.RotateUnit(Vector(0.0f, 1.0f, 0.0f)));
    nangularboundary = 0.8f;
    nrotationboundary = 0.1f;
    const float stopped = Info()->nLastRotationTime().Get();
    // Rolling needs a spin axis within about 37 degrees of the prop's y axis (cosine 0.8), an
    // angular speed above 0.1 and at least 0.2 seconds since the last stop. The delay keeps a prop
    // that hovers around a limit from restarting the loop in quick succession.
    Info()->tActivateRollingSound() = (ndot.Get() > nangularboundary.Get() || ndot.Get() < -nangularboundary.Get()) &&
                                      LengthOrZero(vangularvelocity.Get()) > nrotationboundary.Get() &&
                                      (Now() > stopped + kRollRestartDelay || stopped == kNoTime);
    const EntityRef soundCtrl = soundlib::SoundCtrlEntity();
    if (Info()->tActivateRollingSound().Get() && Info()->iSoundSlotReference().Get() == -1) {
      // The slot goes straight into the record. If it is still -1 afterwards, the method returns
      // below and the next sweep tries again.
      HANDLER_ASK(Info()->iSoundSlotReference(), Property(kRollingSound).Get(), sounddef::kPlayPivot,
                  PropertyOf(actor, kOwnerProperty).Get());
      evoice = EntityRef();
      HANDLER_ASK(evoice, soundCtrl, kGetVoiceSoundSlotMessage, Info()->iSoundSlotReference().Get());
      if (evoice.Get().Get()) PropertyOf(evoice.Get(), kSoundVolumeProperty) = LoopVolume();
    } else if (!Info()->tActivateRollingSound().Get() && Info()->iSoundSlotReference().Get() != -1) {
      HANDLER_SEND(soundCtrl, kSoundSystemStopMessage, Info()->iSoundSlotReference().Get());
      Info()->iSoundSlotReference() = -1;
      // Starts the restart delay. A loop stopped at 20.0 cannot begin again until after 20.2.
      Info()->nLastRotationTime() = Now();
    }
    if (Info()->iSoundSlotReference().Get() == -1) return;
    esoundslot = EntityRef();
    HANDLER_ASK(esoundslot, soundCtrl, kGetVoiceSoundSlotMessage, Info()->iSoundSlotReference().Get());
    // The voice can be gone although the record still holds its slot. The slot is then dropped
    // without a stop time, so a prop that is still rolling may start a new loop in the next sweep
    // without the delay.
    if (!esoundslot.Get().Get()) {
      Info()->iSoundSlotReference() = -1;
      return;
    }
    PropertyOf(esoundslot.Get(), kSoundVolumeProperty) = LoopVolume();
  }

  // Pass 2: a sudden change of acceleration forces an impact next sweep.
  void Jolt() {
    const EntityRef actor = Info()->eActor().Get();
    const Vector v = PropertyOf(actor, kLinearVelocityProperty).Get();
    const Vector w = PropertyOf(actor, kAngularVelocityProperty).Get();
    vdeltalinearvelocity = v - Info()->vOldLinearVelocity().Get();
    vdeltaangularvelocity = w - Info()->vOldAngularVelocity().Get();
    // Compares the size of this sweep's velocity change with that of the last. Changes of 0.1 and
    // then 0.8 give 0.7, above the limit of 0.5; a steady 0.8 in both gives 0, so constant
    // acceleration is not a jolt.
    ndeltadeltalinearvelocity =
        LengthOrZero(vdeltalinearvelocity.Get()) - LengthOrZero(Info()->vOldDeltaLinearVelocity().Get());
    ndeltadeltaangularvelocity =
        LengthOrZero(vdeltaangularvelocity.Get()) - LengthOrZero(Info()->vOldDeltaAngularVelocity().Get());
    if (ndeltadeltalinearvelocity.Get() > kJoltLinear && ndeltadeltaangularvelocity.Get() > kJoltAngular)
      Info()->nLastImpactTime() = kImpactForced;
    // The old values are replaced after the comparison, also when no jolt was found; storing them
    // earlier would make the differences vanish.
    Info()->vOldLinearVelocity() = PropertyOf(actor, kLinearVelocityProperty).Get();
    Info()->vOldAngularVelocity() = PropertyOf(actor, kAngularVelocityProperty).Get();
    Info()->vOldDeltaLinearVelocity() = vdeltalinearvelocity.Get();
    Info()->vOldDeltaAngularVelocity() = vdeltaangularvelocity.Get();
  }

  // Pass 3: a prop at rest without a rolling loop counts down.
  void RestTimer() {
    // A prop with a loop keeps its record, because the slot needed to stop that loop is stored
    // there.
    if (Info()->tActivateRollingSound().Get() || Info()->iSoundSlotReference().Get() != -1) {
      Info()->nCollisionTimeOut() = kRestTime;
      return;
    }
    const EntityRef first = FirstActor(NodeAt(i));
    // Linear speed alone decides. A prop with no first actor counts as still, and so does one that
    // spins on the spot without a loop.
    const float speed = first.Get() ? LengthOrZero(PropertyOf(first, kLinearVelocityProperty).Get()) : 0.0f;
    if (speed > kRestSpeed) {
      Info()->nCollisionTimeOut() = kRestTime;
    } else {
      Info()->nCollisionTimeOut() = Info()->nCollisionTimeOut().Get() - BuiltinValueOf(kTimePassedValue);
    }
  }

  // Pass 4: the first record from index on whose timer ran out; -1: none.
  int32_t FirstExpired(int32_t from) {
    for (int32_t k = std::max(from, 0); k < RecordCount(); ++k) {
      // The timer must fall below zero; exactly 0 lasts one more sweep. Pass 3 runs just before,
      // so a prop expires in the frame in which its time runs out.
      if (Property(kDynamicObjectInfoList).Get()[k]->nCollisionTimeOut().Get() < 0.0f) return k;
    }
    return -1;
  }
  // A removal that leaves the expired record in place (its node recorded
  // twice, its contact naming other nodes) moves the search on, so the
  // pass ends.
  void Expire() {
    const int32_t before = RecordCount();
    bool removed = false;
    HANDLER_ASK(removed, Me(), kRemoveDynamicObjectForSound, NodeAt(i));
    // An unchanged count means that nothing was removed. Without this step FirstExpired would
    // return the same index again and the loop in Body would not end.
    if (RecordCount() == before) i = i + 1;
  }
};

struct Root : Common<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Publishes this controller in the effects library, where other scripts can look it up. Without
  // a library entity nothing is published.
  void OnInitializeLocal() {
    Entity* library = EffectsLib::GetLibraryEntity();
    if (library) PropertyOf(library, effectslib::kDynamicCollisionEffect) = Me();
  }
  // Registers for both scene events and starts the sweep at once. Until props are recorded the
  // passes find empty lists and do nothing.
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
                 gameeventctrl::kGameEventSceneActivated, Me());
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, kGameEventSceneDeactivating,
                 Me());
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId == gameeventctrl::kGameEventSceneActivated) {
      Property(kIsSceneActive) = true;
      return;
    }
    if (iEventId != kGameEventSceneDeactivating) return;
    // Subscriptions must end before the lists are cleared, since the list is the record of which
    // nodes to tell. Activation does not restore them: props have to be handed over again.
    for (int32_t k = 0; k < Property(kSubscribedNodeList).Get().Size(); ++k) {
      HANDLER_DO(Unsubscribe(Property(kSubscribedNodeList).Get()[k].Get()));
    }
    Property(kDynamicObjectList).Get().Clear();
    Property(kDynamicObjectInfoList).Get().Clear();
    Property(kSubscribedNodeList).Get().Clear();
    Property(kIsSceneActive) = false;
  }

  // Disabled nodes are ignored. A box without marked texture is left untouched, whereas an
  // unmarked model may still get its collision group in SubscribeModel.
  void OnSubscribeDynamicObject(EntityRef eNode) {
    if (!eNode.Get() || !PropertyOf(eNode, kGlobalEnabledProperty).Get()) return;
    if (Is(eNode, "Model")) {
      HANDLER_DO(SubscribeModel(eNode));
      return;
    }
    if (!Is(eNode, "MockupBox") || !MarkedBoxTexture(eNode).Get()) return;
    HANDLER_DO(SetGroup(eNode, Property(kDynamicObjectCollisionGroup).Get()));
    HANDLER_DO(Subscribe(eNode));
  }
  // A dynamic rigid body with an actor becomes an obstacle of the dynamic
  // group; only a model whose resource carries ModelEffects is heard.
  void SubscribeModel(const EntityRef& model) {
    if (PropertyOf(model, kMovementTypeProperty).Get() != kMovementTypeDynamic) return;
    if (PropertyOf(model, kPhysicsTypeOf).Get() != kPhysicsTypeRigidBody || !FirstActor(model).Get()) return;
    HANDLER_DO(SetGroup(model, Property(kDynamicObjectCollisionGroup).Get()));
    PropertyOf(model, kDynamicObstacleOf) = true;
    bool sheet = false;
    HANDLER_ASK(sheet, model, kSetPivotSheet, ScriptText("DynamicObject"));
    if (MarkedModelResource(model).Get()) HANDLER_DO(Subscribe(model));
  }
  // A character's capsule is subscribed without a change of collision group. Its effect type is
  // set later, when its first report creates the record.
  void OnAddCollisionCapsule(EntityRef eNode) {
    if (IsCharacterCapsule(eNode)) HANDLER_DO(Subscribe(eNode));
  }

  void OnObjectCollision(PhysicsContactInfo contact) {
    if (!Property(kIsSceneActive).Get()) return;
    const EntityRef actor = contact.actora().Get();
    const EntityRef node = actor.Get() ? PropertyOf(actor, kNodeOwnerOf).Get() : EntityRef();
    int32_t index = Property(kDynamicObjectList).Get().Find(node);
    // The first report from a node creates its record. The answer is -1 for nodes that
    // OnAddDynamicObject refuses, and the range check then drops the report.
    if (index == -1) HANDLER_ASK(index, Me(), kAddDynamicObjectForSound, node);
    if (index < 0 || index >= RecordCount()) return;
    const ScriptListElement<DynamicObjectInfo> info = Property(kDynamicObjectInfoList).Get()[index];
    // The whole contact is kept, because ImpactParticle needs the other body later and
    // LastContactInvolves uses both when a node is removed.
    info->contactInfo() = contact;
    info->nLastImpactTime() = Now();
    info->nLastSoundTime() = Now();
    info->nImpactForce() = LengthOrZero(contact.motiondirorcontactforce().Get());
    info->vImpactPoint() = contact.vpoint().Get();
    // The collider's type is sought from its model first, then from its texture, and ends as the
    // default type. The -1 therefore does not reach the record as a result of this search.
    int32_t collider = -1;
    HANDLER_CALL_FOR(collider, effectslib::kGetEffectPackageBasedOnModel, contact);
    if (collider == -1) HANDLER_CALL_FOR(collider, effectslib::kGetEffectPackageBasedOnTexture, contact);
    if (collider == -1) collider = effectslib::kCollisionEffectTypeDefault;
    const ScriptListElement<DynamicObjectInfo> again = Property(kDynamicObjectInfoList).Get()[index];
    again->iColliderSoundType() = collider;
    again->iColliderGFXType() = collider;
  }

  void OnAddDynamicObject(ScriptReply<int32_t> out, EntityRef eNode) {
    // Set first, so that each early return below reports a refusal.
    out = -1;
    if (!eNode.Get() || !PropertyOf(eNode, kGlobalEnabledProperty).Get()) return;
    ScriptFunctionLocal<DynamicObjectInfo> info;
    HANDLER_CALL_FOR(info, kCreateDynamicObjectInfo, eNode);
    const EntityRef actor = info.Get().eActor().Get();
    const EntityRef owner = actor.Get() ? PropertyOf(actor, kNodeOwnerOf).Get() : EntityRef();
    int32_t selfType = 0;
    // Boxes and capsules use this fixed mass for the impact volume; a model replaces it with the
    // mass of its actor.
    float mass = kBoxAndCapsuleMass;
    // The model test looks at the actor's owner, the box and capsule tests at the node itself.
    // With no actor the owner is null and the model branch is passed over.
    if (Is(owner, "Model")) {
      const EntityRef resource = MarkedModelResource(owner);
      if (!resource.Get()) return;
      mass = PropertyOf(actor, kMassProperty).Get();
      selfType = PropertyOf(resource, modeleffects::kSpecificEffectPackage).Get();
    } else if (Is(eNode, "MockupBox")) {
      const EntityRef texture = MarkedBoxTexture(eNode);
      if (!texture.Get()) return;
      selfType = PropertyOf(texture, textureeffects::kSpecificEffectPackage).Get();
    } else if (IsCharacterCapsule(eNode)) {
      selfType = effectslib::kCollisionEffectTypeCharacter;
    } else {
      return;
    }
    info.Get().nImpactMass() = mass;
    info.Get().iSelfSoundType() = selfType;
    info.Get().iSelfGFXType() = selfType;
    // The additions are made last, after all refusals, so a rejected node leaves neither list
    // changed.
    Property(kDynamicObjectList).Get().PushBack(eNode);
    Property(kDynamicObjectInfoList).Get().PushBack(info.Get());
    out = RecordCount() - 1;
  }

  void OnRemoveDynamicObject(ScriptReply<bool> out, EntityRef eNode) {
    out = true;
    int32_t k = 0;
    // The index stays put after an erase, because the next record has moved into it. Erasing 1
    // from A, B, C puts C at 1, to be tested next.
    while (k < RecordCount()) {
      if (LastContactInvolves(k, eNode)) {
        bool erased = false;
        HANDLER_CALL_FOR(erased, kErase, k);
      } else {
        ++k;
      }
    }
    const int32_t subscribed = Property(kSubscribedNodeList).Get().Find(eNode);
    if (subscribed != -1) {
      HANDLER_DO(Unsubscribe(eNode));
      Property(kSubscribedNodeList).Get().Erase(subscribed);
    }
    // The node's own record can survive the loop above when its last contact names other nodes, so
    // it is looked up separately. -1 means that it is already gone.
    const int32_t tracked = Property(kDynamicObjectList).Get().Find(eNode);
    if (tracked != -1) {
      bool erased = false;
      HANDLER_CALL_FOR(erased, kErase, tracked);
    }
  }
  // Whether record k's last contact lacks an actor or an owner, or names
  // node as either body's owner.
  bool LastContactInvolves(int32_t k, const EntityRef& node) {
    const PhysicsContactInfo contact = Property(kDynamicObjectInfoList).Get()[k]->contactInfo().Get();
    const EntityRef a = contact.actora().Get();
    const EntityRef b = contact.actorb().Get();
    if (!a.Get() || !b.Get()) return true;
    const EntityRef ownerA = PropertyOf(a, kNodeOwnerOf).Get();
    const EntityRef ownerB = PropertyOf(b, kNodeOwnerOf).Get();
    if (!ownerA.Get() || !ownerB.Get()) return true;
    // Either side counts, so a prop that last hit the removed node loses its record too. A later
    // report from that prop creates a new one.
    return ownerA.Get() == node.Get() || ownerB.Get() == node.Get();
  }
};

}  // namespace dynamicobjectseffectctrl

// Binds the messages to Root's handlers and declares the sweep state and the helper functions as
// private. A new handler needs its own entry here to be reached.
Script* RegisterDynamicObjectsEffectCtrlScript(int moduleIndex) {
  using namespace dynamicobjectseffectctrl;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<DynamicObjectsEffectCtrl>(
      ScriptModuleHeader("DynamicObjectsEffectCtrl", moduleIndex).Base("Node"),
      {
          StateBlock<StateActive>("StateActive", kPrivate),
          RootBlock<Root>(),
          On<&Root::OnObjectCollision>(kObjectCollision),
          Function(Functions::kSearch, kPrivate),
          On<&Root::OnAddCollisionCapsule>(kAddCollisionCapsuleForSound),
          On<&Root::OnSubscribeDynamicObject>(kSubscribeDynamicObjectForSound),
          On<&Root::OnAddDynamicObject>(kAddDynamicObjectForSound),
          On<&Root::OnRemoveDynamicObject>(kRemoveDynamicObjectForSound),
          Function(kErase, kPrivate),
          Function(kCreateDynamicObjectInfo, kPrivate),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnGameEvent>(kGameEvent),
      });
}
