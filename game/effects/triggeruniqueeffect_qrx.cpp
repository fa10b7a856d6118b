// TriggerUniqueEffect: a collision node with a collision effect type of its
// own. Every first contact looks up the pair (its own type, the other
// body's type) in the collision effect packages and plays the advanced
// effect found there, or else the sound effect. A ragdolling character that
// hits it gives the type of the bone's sound group.
#include "game/characterbody/charactervisual_qrx.h"
#include "game/common/stublibraries.h"
#include "game/effects/effectbase_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "game/effects/swingingprop.h"
#include "game/audio/soundeffects_qrx.h"
#include "game/gamemodules.h"

namespace triggeruniqueeffect {

struct TriggerUniqueEffect : ScriptModule<TriggerUniqueEffect> {};
using M = TriggerUniqueEffect;

const M::Property<int32_t> kPlayEffect{
    "m_iPlayEffect:integer", nullptr,
    "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=Effect Setup|caption=Collision Effect Type", 3};  // 0
// Kept for the files that carry it; nothing fills or reads it.
const M::Property<ScriptList<EntityRef>> kQuarentineList{"_eQuarentineList:list(entity)", nullptr, nullptr, 0};  // 1

namespace {

constexpr ScriptMessage<void(PhysicsContactInfo)> kPointAdded{"command_point_added(contactInfo:physicscontactinfo)"};
constexpr ScriptMessage<EntityRef(int32_t, int32_t)> kGetSoundInPackageBasedOnEnum{
    "command_get_sound_in_package_based_on_enum(iPackage:integer,iInPackage:integer):entity"};
constexpr ScriptMessage<int32_t(int32_t)> kGetActorIndexFromPivotIndex{"GetActorIndexFromPivotIndex(integer):integer"};
const ScriptNamedProperty<int32_t> kUserIdOf{"userID:integer"};
const char* const kPointAddedCallback = "command_point_added(PhysicsContactInfo)";
// No handler takes it: the end of a contact plays nothing.
const char* const kPointRemovedCallback = "command_point_removed(PhysicsContactInfo)";

const int32_t kGenericRagdoll = 1;  // COLLISION_EFFECT_TYPE___GENERIC_RAGDOLL

using swingingprop::kNodeOwnerOf;

}  // namespace

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, ieffectenum);
  SCRIPT_LOCAL(EntityRef, enodeb);
  SCRIPT_LOCAL(int32_t, iboneinfoindex);
  SCRIPT_LOCAL(int32_t, iragdollbonetype);
  SCRIPT_LOCAL(EntityRef, esound);
  SCRIPT_LOCAL(TakeAHitStruct, takeahitstruct);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    const EntityRef self(Self());
    HANDLER_SEND(self, kSubscribeToCollisionInfoFirstContactMessage, self, ScriptText(kPointAddedCallback),
                 ScriptText(kPointRemovedCallback));
    swingingprop::JoinWorldGroup(*this, self);
  }
  void OnPointAdded(PhysicsContactInfo contactInfo) {
    const EntityRef actor = contactInfo.actorb();
    ieffectenum = -1;
    enodeb = actor.Get() ? PropertyOf(actor, kNodeOwnerOf).Get() : EntityRef();
    if (IsOfType(enodeb.Get(), "Character")) {
      if (IsOfType(enodeb.Get(), "CharacterVisual")) {
        HANDLER_DO(RagdollSoundGroup(actor));
      } else {
        ieffectenum = kGenericRagdoll;
      }
    } else {
      HANDLER_DO(SurfaceType(contactInfo));
    }
    if (ieffectenum.Get() == -1) return;
    esound = EntityRef();
    const EntityRef db = effectslib::Entry(effectslib::kCollisionEffectDb);
    if (db.Get()) HANDLER_ASK(esound, db, kGetSoundInPackageBasedOnEnum, Property(kPlayEffect).Get(), ieffectenum.Get());
    if (!esound.Get().Get()) return;
    const EntityRef advanced = PropertyOf(esound.Get(), soundeffecttype::kAdvancedEffectReference).Get();
    if (advanced.Get()) {
      const EntityRef ctrl = effectctrl::Published();
      if (ctrl.Get()) {
        HANDLER_SEND(ctrl, effectctrl::kFireEffect, advanced, EntityRef(), PropertyOf(actor, kWorldPosProperty).Get(), Quat(),
                     actor, 0.0f);
      }
      return;
    }
    ScriptFunctionLocal<TakeAHitStruct> fresh;
    takeahitstruct = fresh.Get();
    HANDLER_CALL(effectslibcalls::kAddContactInfoToTakeAHitStruct, takeahitstruct.Get(), contactInfo);
    const EntityRef own = contactInfo.actora();
    const EntityRef owner = own.Get() ? PropertyOf(own, kNodeOwnerOf).Get() : EntityRef();
    HANDLER_SEND(esound.Get(), soundeffecttype::kApplyEffect, takeahitstruct.Get(), owner);
  }
  // Only while the character ragdolls: the sound group of the bone whose
  // actor was hit (none when the actor is no bone of its body).
  void RagdollSoundGroup(const EntityRef& actor) {
    const EntityRef character = enodeb.Get();
    if (!PropertyOf(character, charactervisual::kIsInRagdollMode).Get()) return;
    const EntityRef body = PropertyOf(character, kPhysicsProperty).Get();
    iboneinfoindex = -1;
    if (body.Get()) HANDLER_ASK(iboneinfoindex, body, kGetActorIndexFromPivotIndex, PropertyOf(actor, kUserIdOf).Get());
    const ScriptList<CharacterRagdollBoneInfoStruct> bones = PropertyOf(character, charactervisual::kRagdollBoneInfoList).Get();
    if (iboneinfoindex.Get() < 0 || iboneinfoindex.Get() >= bones.Size()) return;
    iragdollbonetype = bones[iboneinfoindex.Get()]->AnimRagdollBoneInfoStruct().Get().iBoneType();
    const ScriptList<int32_t> groups = PropertyOf(character, charactervisual::kRagdollCollisionSoundGroupEnumList).Get();
    HANDLER_ASK(ieffectenum, character, charactervisual::kDetermineRagdollCollisionSoundGroupIndex, groups,
                iragdollbonetype.Get());
  }
  // What the other body is made of: its model's type, else its texture's,
  // else the default.
  void SurfaceType(PhysicsContactInfo contactInfo) {
    HANDLER_CALL_FOR(ieffectenum, effectslibcalls::kGetEffectPackageBasedOnModel, contactInfo);
    if (ieffectenum.Get() == -1) HANDLER_CALL_FOR(ieffectenum, effectslibcalls::kGetEffectPackageBasedOnTexture, contactInfo);
    if (ieffectenum.Get() == -1) ieffectenum = effectslib::kCollisionEffectTypeDefault;
  }
  bool IsOfType(const EntityRef& e, const char* type) {
    bool is = false;
    if (e.Get()) Ask(is, e, kIsOfTypeMessage, ScriptText(type));
    return is;
  }
};

}  // namespace triggeruniqueeffect

Script* RegisterTriggerUniqueEffectScript(int moduleIndex) {
  using namespace triggeruniqueeffect;
  return RegisterScriptModule<TriggerUniqueEffect>(ScriptModuleHeader("TriggerUniqueEffect", moduleIndex).Base("CollisionNode"),
                                                   {
                                                       RootBlock<Root>(),
                                                       On<&Root::OnPointAdded>(kPointAdded),
                                                       On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                   });
}
