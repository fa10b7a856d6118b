#pragma once
// What entities, entity types and the entity registry ask of the scene graph
// and of the asset manager. Those subsystems plug their implementation in at
// start-up; before they do (and in a build without them) the current service
// is null and the callers treat every entity as a plain entity: nothing is a
// node, there is no folder type and no pending reference to apply.
#include <cstdint>

#include "libs/toolbox/str.h"

class Entity;
class EntityType;

class NodeServices {
public:
  virtual ~NodeServices() {}

  // Type objects of the scene-graph classes (null while not registered).
  virtual EntityType* GetNodeType() const = 0;
  virtual EntityType* GetFolderType() const = 0;
  virtual EntityType* GetSceneNodeType() const = 0;
  virtual EntityType* GetFragmentNodeType() const = 0;

  // Tree links of a node (null for none, or for an entity that is no node).
  virtual Entity* GetParent(Entity* node) const = 0;
  virtual Entity* GetFirstChild(Entity* node) const = 0;
  virtual Entity* GetNextSibling(Entity* node) const = 0;
  // Makes node the last child of parent (null detaches it).
  virtual void SetParent(Entity* node, Entity* parent) = 0;

  // Adds the node to the scene's update list when it wants updates, else
  // removes it; nothing without a scene root.
  virtual void UpdateSceneRegistration(Entity* node) = 0;

  // The nearest fragment node among the node and its ancestors, or null.
  virtual Entity* FindFragmentNode(Entity* node) const = 0;
  // The entity of the fragment whose local id is localId; false when none.
  virtual bool FindByLocalId(Entity* fragment, uint32_t localId, Entity** out) const = 0;
  // While a fragment is applied and owner is one of the entities that apply
  // made: the entity it made for localId; false otherwise.
  virtual bool FindAppliedLocal(Entity* /*owner*/, uint32_t /*localId*/, Entity** /*out*/) const { return false; }
  // The path of the asset a fragment node was instantiated from ("" when none).
  virtual Str GetFragmentAssetPath(Entity* fragment) const = 0;
  // The name a singleton fragment registers under: its fragment's own name
  // when it has one; by default the asset path's base name without
  // extension.
  virtual Str GetFragmentDisplayName(Entity* fragment) const;
  // The singleton fragment whose name hashes to nameHash, or null.
  virtual Entity* FindSingletonFragment(uint32_t nameHash) const = 0;
  // The outermost node of the scene (null while there is no scene).
  virtual Entity* GetSceneRoot() const { return nullptr; }
};

class AssetServices {
public:
  virtual ~AssetServices() {}

  // The file path of an asset entity ("" for none).
  virtual Str GetAssetPath(Entity* asset) const = 0;
  // Assets of these classes are the last choice for a display name.
  virtual bool IsTextureAnimationOrPivotBook(Entity* asset) const = 0;
  // The source-data root of the asset manager ("" when none).
  virtual Str GetSourceDataRoot() const = 0;
  // Reads the fragment loader's pending entity references again and assigns
  // the ones that resolve now; the others stay pending.
  virtual void ApplyPendingEntityRefs() = 0;
};

// The current services; null until a subsystem installs one. Set returns the
// previous one.
NodeServices* GetNodeServices();
NodeServices* SetNodeServices(NodeServices* services);
AssetServices* GetAssetServices();
AssetServices* SetAssetServices(AssetServices* services);

// Type tests: the entity when its type is the class's type or derives from
// it, else null (also for a null entity or an unregistered class).
Entity* CastToNode(Entity* entity);
Entity* CastToFragmentNode(Entity* entity);
