#pragma once
// The base of every object scripts can see. An entity has a type, a session
// id (its slot in the entity registry), a local id that names it inside a
// fragment, a name, flags, the instance data of its type's script, a task, the
// assets it uses and a reference record that outlives it. Messages go to an
// entity by id (script handlers first, then native ones); properties are read
// and written by global id or by index.
//
// Entities are created through EntityType::CreateInstance and live in
// allocator 8 (scene nodes); delete them with DeleteEntity.
#include <cstddef>
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class EntityType;
class XmlElement;
struct EntityRefRecord;
// The handle of a task in the defragmenting pool's handle table (0: none), as
// the task runtime defines it.
typedef uint32_t TaskHandle;
struct PropertyDescriptor;

// Memory categories of entity storage.
const int kEntityNameMemoryCategory = 76;
const int kUsedAssetMemoryCategory = 70;

struct UsedAsset {
  Entity* m_asset;
  int32_t m_count;
};

class Entity {
public:
  enum {
    FLAG_SUSPENDED = 1u << 0,
    FLAG_UNRESOLVED_REFERENCE = 1u << 2,  // a property read left a reference unresolved
    FLAG_ASSET_PENDING = 1u << 4,         // set at construction; cleared once asset data loaded
    FLAG_REQUEST_20 = 1u << 5,            // from SetNextEntityFlag20
    FLAG_REQUEST_40 = 1u << 6,            // from SetNextEntityFlag40
    FLAG_BEING_DELETED = 1u << 7          // set by DeleteEntity before the destructors run
  };

  explicit Entity(EntityType* type);
  virtual ~Entity();

  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // Entities live in the scene-node allocator.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block);

  // --- Virtual operations in slot order.
  virtual int32_t GetSize() const;
  virtual void Initialize(EntityType* type);
  virtual bool NeedsScriptUpdate() const;
  virtual bool IsEnabled() const;
  virtual void OnNameChanged();
  // True for plain entities; a sub-pivot answers false.
  virtual bool IsStandalone() const;
  virtual void CollectSavedPropertyIds(vec<int32_t>& out) const;
  virtual void OnUsedAssetLoaded(Entity* asset);
  virtual void OnUsedAssetUnloaded(Entity* asset);
  virtual bool IsPropertyEnabled(const PropertyDescriptor* descriptor) const;
  // Appends a pooled property instance per property (native first, then
  // script) and per native handler whose descriptor has a "control";
  // entities of a library script get their engine properties disabled, all
  // but "typeName". Derived classes call this first, then adjust the list.
  virtual void CollectPropertyInstances(vec<ValueCell*>& list);

  // --- Type and scripts.
  EntityType* GetType() const { return m_type; }
  // Re-types the entity: script data of the old type's script goes, the new
  // script's data comes, script-update and stop-mode membership follow.
  void SetType(EntityType* type);
  // "" for none; otherwise the base name of path is the script to put on.
  void SetScript(const char* path);
  const char* GetScriptName() const;
  ValueCell* GetScriptData() const { return m_scriptData; }
  void SetScriptData(ValueCell* data) { m_scriptData = data; }
  // Destroys the script data (when any) and creates it anew.
  void CreateScriptData();
  void GetScriptProperty(int index, ValueCell* out) const;
  void SetScriptProperty(int index, const ValueCell* value);

  // --- Task (0 for none).
  TaskHandle GetTask() const { return m_task; }
  // Stores the handle and sets the registry slot's has-task mark when it
  // names a task, else clears it.
  void SetTask(TaskHandle task);
  // Runs the task when the entity is enabled and the task's wait is over
  // (never a task that is running already: that does nothing, with a log
  // line).
  void RunScriptTask();

  // --- Messages.
  // Nothing for id -1; otherwise dispatch through the type.
  void SendMessage(uint32_t messageId, ValueCell* args);
  // The script's answer only; false for id -1 or a type without script.
  bool SendScriptMessage(uint32_t messageId, ValueCell* args);

  // --- Properties.
  void GetProperty(int32_t id, ValueCell* out);
  void SetProperty(int32_t id, const ValueCell* value);
  void GetPropertyByIndex(int index, ValueCell* out);
  void SetPropertyByIndex(int index, const ValueCell* value);
  bool SetNativePropertyByIndex(int index, const ValueCell* value);

  // --- Flags.
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool IsSuspended() const { return (m_flags & FLAG_SUSPENDED) != 0; }
  // True from the moment DeleteEntity starts on this entity: its derived
  // parts may already be gone, so only what Entity holds may be read.
  bool IsBeingDeleted() const { return (m_flags & FLAG_BEING_DELETED) != 0; }
  void SetSuspended(bool suspended);

  // --- Identity.
  const char* GetName() const { return m_name; }
  void SetName(const char* name);
  const char* GetAutoName() const { return m_autoName; }
  void SetAutoName(const char* name);
  int32_t GetSessionID() const { return m_sessionId; }
  uint32_t GetFragmentID() const { return m_localId; }
  uint32_t GetLocalID() const { return m_localId; }
  // Fragments give their entities the ids they were stored with.
  void SetFragmentID(uint32_t id) { m_localId = id; }
  const char* GetTypeName() const;
  EntityRefRecord* GetRefRecord() const { return m_refRecord; }
  int32_t GetRefCount() const;
  // The name, "{autoName}" or the name of the main used asset; with type
  // name " <Type>" follows; a fragment node adds " [fragment file]".
  Str GetDisplayName(bool withTypeName) const;
  // True when the type's script or any parent script, or the type or any
  // parent type, is named text (case-blind).
  bool IsOfTypeName(const char* text) const;

  // --- Switches.
  bool GetUseRealtime() const { return m_useRealtime != 0; }
  void SetUseRealtime(bool useRealtime);
  bool GetRecordInSavepoints() const { return m_recordInSavepoints != 0; }
  void SetRecordInSavepoints(bool record) { m_recordInSavepoints = record ? 1 : 0; }
  bool IsOpen() const { return m_open != 0; }
  void SetOpen(bool open) { m_open = open ? 1 : 0; }
  bool GetRunScript() const { return m_runScript != 0; }
  void SetRunScript(bool runScript);
  // Sets or clears the registry slot's script-update mark from
  // NeedsScriptUpdate.
  void ReevaluateScriptUpdate();

  // --- Used assets.
  void AddUsedAsset(Entity* asset);
  void RemoveUsedAsset(Entity* asset);
  const vec<UsedAsset>* GetUsedAssets() const { return m_usedAssets; }
  uint32_t GetUsedAssetChecksum() const { return m_usedAssetChecksum; }

  // --- Saving and loading (entityxml.cpp).
  // Sets "EntityType" and "SessionID" and adds a "Properties" child with
  // one attribute per saved property (signature text = value text).
  void SaveToXml(XmlElement* element);
  // Sets every property the "Properties" child names and the type has;
  // false without the two attributes or the child.
  bool LoadFromXml(const XmlElement* element);
  // Appends the entities held by "embedded" entity properties, each followed
  // by its own embedded entities.
  void CollectEmbeddedEntities(vec<Entity*>& list);

  // --- Property replication (replication.cpp).
  void AddPropertyReplication(int32_t id, bool reliable, int32_t receiver);
  void RemovePropertyReplication(int32_t id, int32_t receiver);
  void ClearPropertyReplication(int32_t id);
  void ClearAllPropertyReplication();
  void ForceReplicateProperty(int32_t id);

  void* GetReplicationTable() const { return m_replicationTable; }
  void SetReplicationTable(void* table) { m_replicationTable = table; }

private:
  void RecomputeUsedAssetChecksum();
  void UpdateStopmodeMembership();

  EntityType* m_type;
  EntityRefRecord* m_refRecord;
  uint32_t m_flags;
  ValueCell* m_scriptData;
  TaskHandle m_task;
  vec<UsedAsset>* m_usedAssets;
  uint32_t m_usedAssetChecksum;
  char* m_name;
  int32_t m_sessionId;
  uint32_t m_localId;
  uint8_t m_useRealtime;
  uint8_t m_recordInSavepoints;
  uint8_t m_open;
  char* m_autoName;
  uint8_t m_runScript;
  void* m_replicationTable;
};

// One-shot requests: the next constructed entity takes flag 0x20 / 0x40.
void SetNextEntityFlag20();
void SetNextEntityFlag40();

// A fresh local id from the entities' id generator (never 0).
uint32_t NewEntityLocalId();

// Marks the entity as being deleted, then deletes through the virtual
// destructor; nothing for null.
void DeleteEntity(Entity* entity);

// The "Entity" type's factory.
Entity* EntityFactory(int argument, EntityType* type);

// The entity itself (every entity is one); null for null.
Entity* CastToEntity(Entity* entity);
