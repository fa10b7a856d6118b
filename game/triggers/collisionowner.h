#pragma once
// The owner a collision contact reports for the volumes that watch their own
// contacts (game areas, look-at triggers): the node owning the contact's
// other actor stands for its collision owner when its script is CollisionBase
// (or derives from it), or CharacterPhysics (the character root it belongs
// to); any other node, or one without such an owner, gives none.
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/collisionbase_qrx.h"
#include "game/common/enginemessages.h"

namespace collisionowner {

// The callbacks the volumes subscribe with.
constexpr ScriptMessage<void(PhysicsContactInfo)> kCollisionContactAdded{"CollisionContactAdded(contactInfo:physicscontactinfo)"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kCollisionContactRemoved{
    "CollisionContactRemoved(contactInfo:physicscontactinfo)"};
const char* const kContactAddedCallback = "CollisionContactAdded(PhysicsContactInfo)";
const char* const kContactRemovedCallback = "CollisionContactRemoved(PhysicsContactInfo)";

template <typename M>
bool IsOfType(const ScriptModuleContext<M>& c, const EntityRef& e, const char* type) {
  bool is = false;
  if (e.Get()) c.Ask(is, e, kIsOfTypeMessage, ScriptText(type));
  return is;
}

template <typename M>
EntityRef CollisionOwnerOfContact(const ScriptModuleContext<M>& c, PhysicsContactInfo contactInfo) {
  const EntityRef actor = contactInfo.actorb();
  const EntityRef node = actor.Get() ? c.PropertyOf(actor, kOwnerProperty).Get() : EntityRef();
  bool owned = false;
  if (node.Get()) c.Ask(owned, node, kHasPropertyMessage, ScriptText("m_eCollisionOwner"));
  if (!owned) return EntityRef();
  if (IsOfType(c, node, "CollisionBase")) return c.PropertyOf(node, collisionbase::kCollisionOwner).Get();
  if (IsOfType(c, node, "CharacterPhysics")) return c.PropertyOf(node, characterphysics::kCollisionOwner).Get();
  return EntityRef();
}

}  // namespace collisionowner
