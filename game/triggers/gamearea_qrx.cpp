// GameArea (module 38): a collision volume that tells the play log when a
// playable hero enters or leaves it. Every contact counts, so a hero touching
// the area with two shapes is reported twice; contacts of anything that is no
// character, or of a character that is no hero, are ignored.
#include "game/devtools/sessionloglib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/stublibraries.h"
#include "game/triggers/collisionowner.h"

namespace gamearea {

struct GameArea : ScriptModule<GameArea> {};

using collisionowner::kCollisionContactAdded;
using collisionowner::kCollisionContactRemoved;

// SessionLogCtrl: (area, character).
constexpr ScriptMessage<void(EntityRef, EntityRef)> kCharacterEnterArea{
    "command_character_enter_area(eArea:entity,eCharacter:entity)"};
constexpr ScriptMessage<void(EntityRef, EntityRef)> kCharacterLeaveArea{
    "command_character_leave_area(eArea:entity,eCharacter:entity)"};

const int32_t kNotPlayable = -1;

struct Functions : GameArea::Functions<Functions> {
  void GetCharacterRoot(ScriptReply<EntityRef> out, PhysicsContactInfo contactInfo) {
    out = collisionowner::CollisionOwnerOfContact(*this, contactInfo);
  }
};
constexpr ScriptFunctionRef<&Functions::GetCharacterRoot> kGetCharacterRoot{
    "GetCharacterRoot(contactInfo:physicscontactinfo):entity"};

struct Root : GameArea::Block<Root> {
  // The character and its playable type, for the added and the removed contact.
  SCRIPT_LOCAL(EntityRef, echaracterroot);
  SCRIPT_LOCAL(int32_t, iplayabletype);
  SCRIPT_LOCAL_NAMED(EntityRef, echaracterroot2, "echaracterroot");
  SCRIPT_LOCAL_NAMED(int32_t, iplayabletype2, "iplayabletype");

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
    HANDLER_CALL_FOR(echaracterroot, kGetCharacterRoot, contactInfo);
    if (!echaracterroot.Get().Get()) return;
    iplayabletype = kNotPlayable;
    HANDLER_ASK(iplayabletype, echaracterroot.Get(), characterroot::kGetPlayableType);
    const EntityRef log = SessionLogLibSessionLogCtrl();
    if (iplayabletype != kNotPlayable && log.Get()) HANDLER_SEND(log, kCharacterEnterArea, EntityRef(Self()), echaracterroot.Get());
  }
  void OnContactRemoved(PhysicsContactInfo contactInfo) {
    HANDLER_CALL_FOR(echaracterroot2, kGetCharacterRoot, contactInfo);
    if (!echaracterroot2.Get().Get()) return;
    iplayabletype2 = kNotPlayable;
    HANDLER_ASK(iplayabletype2, echaracterroot2.Get(), characterroot::kGetPlayableType);
    const EntityRef log = SessionLogLibSessionLogCtrl();
    if (iplayabletype2 != kNotPlayable && log.Get()) HANDLER_SEND(log, kCharacterLeaveArea, EntityRef(Self()), echaracterroot2.Get());
  }
};

}  // namespace gamearea

Script* RegisterGameAreaScript(int moduleIndex) {
  using namespace gamearea;
  return RegisterScriptModule<GameArea>(ScriptModuleHeader("GameArea", moduleIndex).Base("CollisionNode"),
                                        {
                                            RootBlock<Root>(),
                                            On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                            On<&Root::OnContactAdded>(kCollisionContactAdded),
                                            On<&Root::OnContactRemoved>(kCollisionContactRemoved),
                                            Function(kGetCharacterRoot, kAccessPrivate),
                                        });
}
