#pragma once
// The engine-wide table of live entities. A slot index is an entity's session
// id; slots are reused, the lowest free one first. Per slot two marks tell the
// scene's script update which tasks to run (bit 0: the entity has a task, bit
// 1: it takes part in the script update). The registry also holds the set of
// entities whose script handles "StopmodeUpdate", the deferred mode in which
// entity creation postpones work, and the folder that parents the nodes the
// engine creates by itself. One global points to the registry; destroying it
// deletes no entity.
#include <cstdint>

#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class EntityType;

const int kEntityRegistryMemoryCategory = 76;
const uint32_t kStopmodeSetBucketCount = 101;

enum EntitySlotMark {
  SLOT_MARK_TASK = 1u << 0,
  SLOT_MARK_SCRIPT_UPDATE = 1u << 1
};

class EntityRegistry {
public:
  // Becomes the global registry; a second one while one exists is reported
  // and stays inactive.
  EntityRegistry();
  ~EntityRegistry();

  EntityRegistry(const EntityRegistry&) = delete;
  EntityRegistry& operator=(const EntityRegistry&) = delete;

  static EntityRegistry* GetInstance() { return s_instance; }

  // Takes the first free slot for entity; returns it (-1 when no slot could
  // be added).
  int32_t AddEntity(Entity* entity);
  void FreeSlot(Entity* entity, int32_t sessionId);

  // Null outside the slots or for a free slot.
  Entity* GetEntity(int32_t sessionId) const;
  Entity* GetFirstEntity() const;
  Entity* GetNextEntity(Entity* entity) const;
  int32_t GetSlotCount() const { return m_slots.Count(); }
  uint8_t GetSlotMarks(int32_t sessionId) const;
  int32_t GetFirstFreeSlot() const { return m_firstFreeSlot; }

  // Appends every entity whose native type is type, in slot order.
  void CollectEntitiesOfNativeType(EntityType* type, vec<Entity*>& out) const;
  // Appends every entity whose slot has both marks, in slot order.
  void CollectScriptUpdateEntities(vec<Entity*>& out) const;

  void MarkTask(int32_t sessionId);
  void UnmarkTask(int32_t sessionId);
  int32_t GetTaskCount() const { return m_taskCount; }
  void MarkScriptUpdateSlot(int32_t sessionId);
  void UnmarkScriptUpdateSlot(int32_t sessionId);

  void AddToStopmodeSet(Entity* entity);
  void RemoveFromStopmodeSet(Entity* entity);
  bool IsInStopmodeSet(Entity* entity) const;
  int GetStopmodeSetCount() const { return m_stopmodeSet.GetCount(); }
  // Sends "StopmodeUpdate" to the script of every entity of the set.
  void SendStopmodeUpdate();

  // Switching off applies the fragment loader's pending references.
  void SetDeferUpdates(bool on);
  bool GetDeferUpdates() const { return m_deferUpdates != 0; }

  // "/data_baked" + path after the source-data root, with its extension
  // replaced (or removed with its dot when extension is empty).
  void GetBakedPath(Str& out, const char* path, const char* extension) const;

  // Parents node under the "Engine generated nodes" folder (made on first use).
  void AddEngineGeneratedNode(Entity* node);
  // Forgets node (about to be deleted by its owner); the folder stays.
  void RemoveEngineGeneratedNode(Entity* node);
  Entity* GetEngineGeneratedFolder() const { return m_engineFolder; }
  // Deletes the folder (with whatever is still filed under it) and forgets
  // the engine generated nodes; the folder is made again on the next use.
  void DeleteEngineGeneratedFolder();
  const vec<Entity*>& GetEngineGeneratedNodes() const { return m_engineNodes; }

private:
  bool IsValidSlot(int32_t sessionId) const { return sessionId >= 0 && sessionId < m_slots.Count(); }

  HashMap<Entity*, uint8_t> m_stopmodeSet;
  vec<Entity*> m_slots;
  vec<uint8_t> m_marks;
  int32_t m_firstFreeSlot;
  uint8_t m_deferUpdates;
  int32_t m_taskCount;
  vec<Entity*> m_engineNodes;
  Entity* m_engineFolder;
  bool m_active;

  static EntityRegistry* s_instance;
};

// Set or clear the script-update mark of the entity's registry slot.
void MarkScriptUpdate(Entity* entity);
void UnmarkScriptUpdate(Entity* entity);
