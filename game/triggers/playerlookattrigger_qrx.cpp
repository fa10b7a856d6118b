// PlayerLookatTrigger (module 312): a zone in which the camera or the hero
// should look at a target (m_eLookAtTarget, which the player controller
// reads). A hero under a player's control entering or leaving it tells its
// own player controller, with the zone.
#include "game/gameflow/playerctrl_qrx.h"
#include "game/triggers/collisionowner.h"

namespace playerlookattrigger {

struct PlayerLookatTrigger : ScriptModule<PlayerLookatTrigger> {};

using collisionowner::kCollisionContactAdded;
using collisionowner::kCollisionContactRemoved;

const PlayerLookatTrigger::Property<EntityRef> kLookAtTarget{"m_eLookAtTarget:entity", nullptr,
                                                             "control=entityref|caption=Look at target", 3};  // 0

// CharacterRoot: the player controller while a player controls it.
const ScriptNamedProperty<EntityRef> kCharacterPlayerCtrl{"m_ePlayerCtrl:entity"};

struct Functions : PlayerLookatTrigger::Functions<Functions> {
  void GetPlayerCtrl(ScriptReply<EntityRef> out, PhysicsContactInfo contactInfo) {
    out = EntityRef();
    const EntityRef character = collisionowner::CollisionOwnerOfContact(*this, contactInfo);
    bool controllable = false;
    if (character.Get()) HANDLER_ASK(controllable, character, kHasPropertyMessage, ScriptText("m_ePlayerCtrl"));
    if (controllable) out = PropertyOf(character, kCharacterPlayerCtrl).Get();
  }
};
constexpr ScriptFunctionRef<&Functions::GetPlayerCtrl> kGetPlayerCtrl{"GetPlayerCtrl(contactInfo:physicscontactinfo):entity"};

struct Root : PlayerLookatTrigger::Block<Root> {
  // The player controller, for the added and the removed contact.
  SCRIPT_LOCAL(EntityRef, eplayerctrl);
  SCRIPT_LOCAL_NAMED(EntityRef, eplayerctrl2, "eplayerctrl");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    if (!collisionowner::IsOfType(*this, EntityRef(Self()), "CollisionNode")) return;
    HANDLER_SEND(Self(), kSubscribeToCollisionInfoMessage, EntityRef(Self()),
                 ScriptText(collisionowner::kContactAddedCallback), ScriptText(collisionowner::kContactRemovedCallback));
  }
  void OnContactAdded(PhysicsContactInfo contactInfo) {
    HANDLER_CALL_FOR(eplayerctrl, kGetPlayerCtrl, contactInfo);
    if (eplayerctrl.Get().Get()) HANDLER_SEND(eplayerctrl.Get(), playerctrl::kEnterLookatTrigger, EntityRef(Self()));
  }
  void OnContactRemoved(PhysicsContactInfo contactInfo) {
    HANDLER_CALL_FOR(eplayerctrl2, kGetPlayerCtrl, contactInfo);
    if (eplayerctrl2.Get().Get()) HANDLER_SEND(eplayerctrl2.Get(), playerctrl::kLeaveLookatTrigger, EntityRef(Self()));
  }
};

}  // namespace playerlookattrigger

Script* RegisterPlayerLookatTriggerScript(int moduleIndex) {
  using namespace playerlookattrigger;
  return RegisterScriptModule<PlayerLookatTrigger>(
      ScriptModuleHeader("PlayerLookatTrigger", moduleIndex).Base("CollisionNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnContactAdded>(kCollisionContactAdded),
          On<&Root::OnContactRemoved>(kCollisionContactRemoved),
          Function(kGetPlayerCtrl, kAccessPrivate),
      });
}
