#pragma once
// What the character trigger volume and the collision condition share: the
// two contact callbacks they ask their collision node for, and the tests
// their activator filters make of a character root (its definition's type
// and faction, whether a player drives it).
#include "game/characters/characterdef_qrx.h"
#include "game/enemyai/onoffenemies_qrx.h"
#include "game/gamemodules.h"

namespace triggercontacts {

// The node sends these for each contact point added or removed.
constexpr ScriptMessage<void(PhysicsContactInfo)> kPointAdded{"command_point_added(contactInfo:physicscontactinfo)"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kPointRemoved{"command_point_removed(contactInfo:physicscontactinfo)"};
// The callback texts handed to the node, spelled so; the node compares the
// argument without regard to case.
const char* const kPointAddedCallback = "command_point_added(PhysicsContactInfo)";
const char* const kPointRemovedCallback = "command_point_removed(PhysicsContactInfo)";

// CharacterRoot's properties, read by name.
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};

// CHARACTER_TYPES.
const int32_t kCharacterTypeKorvane = 0;
const int32_t kCharacterTypeBrannock = 1;
const int32_t kCharacterTypeUnderboss = 25;
// AIAGENTFACTION.
const int32_t kAllyFaction = 0;
const int32_t kEnemyFaction = 1;

// Asks node, when it is a collision node, to send receiver the two contact
// callbacks; any other node is left alone.
template <typename Ctx>
void SubscribeToContacts(const Ctx& c, const EntityRef& node, const EntityRef& receiver) {
  bool collision = false;
  if (node.Get()) c.Ask(collision, node, kIsOfTypeMessage, ScriptText("CollisionNode"));
  if (collision) c.Send(node, kSubscribeToCollisionInfoMessage, receiver, kPointAddedCallback, kPointRemovedCallback);
}

// A definition's type is its first property: m_icharactertype of a
// CharacterDef, the faction of an OnOffEnemies node; false for any other.
template <typename Ctx>
bool DefinitionType(const Ctx& c, const EntityRef& definition, int32_t& type) {
  if (!definition.Get()) return false;
  bool isDef = false;
  c.Ask(isDef, definition, kHasScriptMessage, ScriptText("CharacterDef"));
  if (isDef) {
    type = c.PropertyOf(definition, characterdef::kCharacterType).Get();
    return true;
  }
  bool isSwitch = false;
  c.Ask(isSwitch, definition, kHasScriptMessage, ScriptText("OnOffEnemies"));
  if (isSwitch) type = c.PropertyOf(definition, onoffenemies::kFaction).Get();
  return isSwitch;
}

// Whether the root's definition has the character type.
template <typename Ctx>
bool HasCharacterType(const Ctx& c, const EntityRef& root, int32_t wanted) {
  int32_t type = -1;
  return DefinitionType(c, c.PropertyOf(root, kRootCharacterDef).Get(), type) && type == wanted;
}

// Whether a player controller drives the root.
template <typename Ctx>
bool IsPlayerControlled(const Ctx& c, const EntityRef& root) {
  return c.PropertyOf(root, kRootPlayerCtrl).Get().Get() != nullptr;
}

// Whether the root's definition is a CharacterDef or an OnOffEnemies node of
// that faction; any other definition has none.
template <typename Ctx>
bool HasFaction(const Ctx& c, const EntityRef& root, int32_t wanted) {
  const EntityRef definition = c.PropertyOf(root, kRootCharacterDef).Get();
  if (!definition.Get()) return false;
  bool isDef = false;
  bool isSwitch = false;
  c.Ask(isDef, definition, kHasScriptMessage, ScriptText("CharacterDef"));
  if (isDef) return c.PropertyOf(definition, characterdef::kFaction).Get() == wanted;
  c.Ask(isSwitch, definition, kHasScriptMessage, ScriptText("OnOffEnemies"));
  return isSwitch && c.PropertyOf(definition, onoffenemies::kFaction).Get() == wanted;
}

}  // namespace triggercontacts
