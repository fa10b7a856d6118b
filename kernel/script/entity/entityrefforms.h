#pragma once
// Resolving entity references named by fragment paths. A reference names an
// entity either by local ids below a fragment reached from a base entity (the
// owner of the property, or the scene root for absolute paths) or by local
// ids below a singleton fragment found through the hash of its name.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;

// Tags of the stream form of a reference; the text forms follow the same
// kinds: "" none, "0" the scope fragment, "./%u" a local id, dots then
// "/%u" per id a path, "//name" then "/%u" per id a path below a singleton.
enum EntityRefKind {
  ENTITYREF_NONE = 1,
  ENTITYREF_SCOPE = 2,
  ENTITYREF_LOCAL = 3,
  ENTITYREF_PATH = 4,
  ENTITYREF_SINGLETON = 5
};

struct EntityRefResolver {
  // Local ids from the outermost down; without a base the first is the
  // singleton name hash.
  vec<uint32_t> m_ids;
  // The entity whose fragment the path starts from: a node of the scene
  // (the owner), the scene root itself, or null for a singleton path.
  Entity* m_base = nullptr;
  // Fragment levels climbed from the base's fragment before descending.
  int32_t m_levelsUp = 0;
  // The property that receives the result when assigning (-1: none).
  Entity* m_owner = nullptr;
  int32_t m_propertyId = -1;
};

// Finds the entity the resolver names; null and false when any step fails.
// With assign the result is also set on the owner's property.
bool ResolveEntityRef(const EntityRefResolver& resolver, Entity** out, bool assign);

// The first child of node, depth first in child order and without entering
// nested fragment nodes, whose local id is localId; null when none.
Entity* FindChildByLocalId(Entity* node, uint32_t localId);

// The fragment node a property's references are counted from: the nearest
// fragment node strictly above the owner.
Entity* GetOwnerFragment(Entity* owner);

// The name a singleton fragment is found by: its display name (its
// fragment's own name, else its asset's file name without directory and
// extension; "" when it has neither).
Str GetSingletonName(Entity* fragment);
