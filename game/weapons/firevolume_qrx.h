#pragma once
// What the four fire volumes share (FireVolume, FireVolumeBox,
// FireVolumeFlamethrower, FireVolumeGeneral): the trigger set-up, the
// subscription to their own contacts, the rule that finds the character a
// contact burns, and the damage message.
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/collisionbase_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

namespace firevolumes {

constexpr ScriptMessage<void(PhysicsContactInfo)> kContactAdded{"ModelCollisionContactAdded(ContactInfo:physicscontactinfo)"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kContactRemoved{
    "ModelCollisionContactRemoved(ContactInfo:physicscontactinfo)"};
const char* const kContactAddedCallback = "ModelCollisionContactAdded(PhysicsContactInfo)";
const char* const kContactRemovedCallback = "ModelCollisionContactRemoved(PhysicsContactInfo)";
constexpr ScriptMessage<void()> kInit{"command_init"};
constexpr ScriptMessage<void(float)> kInitDamage{"command_init(nDamage:number)"};
constexpr ScriptMessage<void()> kFire{"command_fire"};
constexpr ScriptMessage<void()> kStop{"command_stop"};
constexpr ScriptMessage<bool(ScriptText)> kSetPivotSheet{"SetPivotSheet(string):truth"};
using characterroot::kGiveDamage;
const ScriptNamedProperty<int32_t> kPhysicsTypeOf{"physicsType:integer"};

// PHYSICS_TYPES, MOVEMENT_TYPES.
const int32_t kPhysicsTrigger = 2;
const int32_t kMovementKinematic = 1;

// The pivot book's "Trigger" sheet for the volume's rigid body, then the
// trigger physics type.
template <typename Ctx>
void SetUpTrigger(const Ctx& c) {
  const EntityRef self(c.Self());
  bool set = false;
  c.Ask(set, self, kSetPivotSheet, ScriptText("Trigger"));
  c.PropertyOf(self, kPhysicsTypeOf) = kPhysicsTrigger;
}

template <typename Ctx>
void SubscribeToOwnContacts(const Ctx& c) {
  const EntityRef self(c.Self());
  c.Send(self, kSubscribeToCollisionInfoMessage, self, ScriptText(kContactAddedCallback), ScriptText(kContactRemovedCallback));
}

template <typename Ctx>
bool IsOfType(const Ctx& c, const EntityRef& e, const char* type) {
  bool is = false;
  if (e.Get()) c.Ask(is, e, kIsOfTypeMessage, ScriptText(type));
  return is;
}

// The character a contact burns: the node owning the other actor stands
// for its collision owner when it is a character's collision shape
// (CollisionBase, CharacterPhysics), for itself when it merely has a
// collision owner property. Scenery, and a shape whose owner is none, burn
// nobody.
template <typename Ctx>
EntityRef Target(const Ctx& c, PhysicsContactInfo contactInfo) {
  const EntityRef actor = contactInfo.actorb();
  const EntityRef node = actor.Get() ? c.PropertyOf(actor, kOwnerProperty).Get() : EntityRef();
  bool owned = false;
  if (node.Get()) c.Ask(owned, node, kHasPropertyMessage, ScriptText("m_eCollisionOwner"));
  if (!owned) return EntityRef();
  if (IsOfType(c, node, "CollisionBase")) return c.PropertyOf(node, collisionbase::kCollisionOwner).Get();
  if (IsOfType(c, node, "CharacterPhysics")) return c.PropertyOf(node, characterphysics::kCollisionOwner).Get();
  return node;
}

// "command_fire" of FireVolume and FireVolumeBox: enabled and armed; the
// caller then enters its burning state.
template <typename Ctx, typename ActiveProperty>
void Arm(const Ctx& c, const ActiveProperty& active) {
  c.PropertyOf(EntityRef(c.Self()), kEnabledProperty) = true;
  c.Property(active) = true;
}

}  // namespace firevolumes
