#pragma once
// CharacterGroup (module 166): a group of enemies with a combat zone, a
// return position and an all-dead action. A CharacterSpawner adds the
// characters it spawns and removes the bodies it erases with these
// messages.
#include "game/gamemodules.h"

struct CharacterGroup : ScriptModule<CharacterGroup> {};

namespace charactergroup {

constexpr ScriptMessage<bool(EntityRef)> kAddCharacterToGroup{"command_add_character_to_group(eCharacterRoot:entity):truth"};
constexpr ScriptMessage<bool(EntityRef)> kRemoveCharacterFromGroup{"command_remove_character_from_group(eCharacterRoot:entity):truth"};

// Where a node stands: the pivot transform of a pivot node, the actor
// transform of a physics actor. False for anything else (no transform).
template <typename C>
bool PlacementOf(const C& c, const EntityRef& e, Vector* position, Quat* orientation) {
  if (!e.Get()) return false;
  bool placed = false;
  c.Ask(placed, e, kIsOfTypeMessage, "PivotNode");
  if (!placed) c.Ask(placed, e, kIsOfTypeMessage, "Actor");
  if (!placed) return false;
  *position = c.PropertyOf(e, kWorldPosProperty).Get();
  *orientation = c.PropertyOf(e, kWorldOrientProperty).Get();
  return true;
}

}  // namespace charactergroup
