// TriggerKill (module 226): a kill volume (a pit, water, the edge of the
// level). Every character whose body touches it takes 100000 damage; the
// playable heroes only when the volume is set to "UberKill", which also
// sends them "command_uberkill" first. Characters that are no heroes take the
// damage twice under "UberKill". Every contact reported kills again.
//
// A contact whose rigid body belongs to a node that is neither a character
// visual nor a collision part names no character: nobody is killed (the
// character of an earlier contact is not taken again).
#include "game/characterbody/charactervisual_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/triggers/collisionowner.h"

namespace triggerkill {

struct TriggerKill : ScriptModule<TriggerKill> {};

const TriggerKill::Property<bool> kUberKill{"_tUberKill:truth", "false", "control=truth|caption=UberKill", 0};  // 0

constexpr ScriptMessage<void(PhysicsContactInfo)> kPointAdded{"command_point_added(contactInfo:physicscontactinfo)"};

const float kKillDamage = 100000.0f;
const int32_t kNotPlayable = -1;
const int32_t kFirstGroup = 0;

using collisionowner::IsOfType;

struct Functions : TriggerKill::Functions<Functions> {
  void Kill(EntityRef eCharacterRoot, bool tUberKill) {
    ScriptFunctionLocal<CharacterDamageStruct> damage;
    damage.Get().nDamage() = kKillDamage;
    if (tUberKill) HANDLER_SEND(eCharacterRoot, characterroot::kUberkill);
    HANDLER_SEND(eCharacterRoot, characterroot::kGiveDamage, damage.Get());
  }
};
constexpr ScriptFunctionRef<&Functions::Kill> kKill{"Kill(eCharacterRoot:entity,tUberKill:truth)"};
const ScriptLocalDecl kKillLocals[] = {{"damStruct", "CharacterDamageStruct"}};

struct Root : TriggerKill::Block<Root> {
  SCRIPT_LOCAL(EntityRef, eactor);
  SCRIPT_LOCAL(EntityRef, echaracterroot);
  SCRIPT_LOCAL(EntityRef, eowner);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    HANDLER_SEND(Self(), kSubscribeToCollisionInfoMessage, EntityRef(Self()), ScriptText("command_point_added(PhysicsContactInfo)"),
                 ScriptText("command_point_removed(PhysicsContactInfo)"));
    const EntityRef body = PropertyOf(Self(), kPhysicsProperty).Get();
    if (!body.Get()) return;
    const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty).Get();
    const EntityRef first = actors.Size() > 0 ? actors[0].Get() : EntityRef();
    if (first.Get()) PropertyOf(first, kCollisionGroupProperty) = kFirstGroup;
  }
  // The character of a rigid body's owner node: a visual's character root; a
  // collision part's collision owner (a character capsule's root, the node
  // itself for another part).
  EntityRef CharacterOfOwner(const EntityRef& owner) {
    if (IsOfType(*this, owner, "CharacterVisual")) return PropertyOf(owner, charactervisual::kCharacterRoot).Get();
    if (IsOfType(*this, owner, "CharacterPhysics")) return PropertyOf(owner, characterphysics::kCollisionOwner).Get();
    if (!IsOfType(*this, owner, "CollisionBase")) return EntityRef();
    bool exactly = false;
    Ask(exactly, owner, kHasScriptMessage, ScriptText("CollisionBase"));
    return exactly ? PropertyOf(owner, collisionbase::kCollisionOwner).Get() : owner;
  }
  void OnPointAdded(PhysicsContactInfo contactInfo) {
    eactor = contactInfo.actorb();
    echaracterroot = EntityRef();
    eowner = EntityRef();
    if (IsOfType(*this, eactor.Get(), "RigidBody")) {
      eowner = PropertyOf(eactor.Get(), kOwnerProperty).Get();
      echaracterroot = CharacterOfOwner(eowner.Get());
    } else {
      HANDLER_CALL_FOR(echaracterroot, characterlib::kGetCharacterRootFromCollisionActor, eactor.Get());
    }
    if (!echaracterroot.Get().Get()) return;
    if (Property(kUberKill).Get()) HANDLER_CALL(kKill, echaracterroot.Get(), true);
    int32_t playable = kNotPlayable;
    HANDLER_ASK(playable, echaracterroot.Get(), characterroot::kGetPlayableType);
    if (playable == kNotPlayable) HANDLER_CALL(kKill, echaracterroot.Get(), false);
  }
};

}  // namespace triggerkill

Script* RegisterTriggerKillScript(int moduleIndex) {
  using namespace triggerkill;
  return RegisterScriptModule<TriggerKill>(ScriptModuleHeader("TriggerKill", moduleIndex).Base("CollisionNode"),
                                           {
                                               RootBlock<Root>(),
                                               On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                               On<&Root::OnPointAdded>(kPointAdded),
                                               Function(kKill, kKillLocals, kAccessPrivate),
                                           });
}
