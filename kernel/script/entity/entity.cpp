/*
 * Implements the base object of the script runtime: its identity, type, script task, property and
 * message access, and list of used assets. The script is reached through the type, so a script
 * change is a type change: SetScript resolves a combined type, and SetType swaps the instance data
 * and then updates the script-update and stopmode memberships. Construction takes the local id,
 * registry slot and reference record before the type is attached; destruction drops the task and
 * instance data first and gives up the slot and record afterwards. Property and message calls are
 * forwarded to the type or its script and do nothing, or give a cleared cell, when there is none.
 */
#include "kernel/script/entity/entity.h"

#include <new>

#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/replication.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strutils.h"
#include "libs/toolbox/textutils.h"
#include "libs/toolbox/timer.h"

namespace {

// One-shot requests: the next Entity constructor to run copies both into its flags and clears
// them, so they must be set directly before the construction they are meant for.
bool g_nextFlag20 = false;
bool g_nextFlag40 = false;
uint32_t g_lastLocalId = 0;

// The low 32 bits of the performance counter, never 0 and never the value
// the previous entity took (a coarse counter could repeat it).
uint32_t TakeLocalId() {
  uint32_t id = GetPerformanceCounterLow();
  while (id == 0 || id == g_lastLocalId) id = GetPerformanceCounterLow();
  g_lastLocalId = id;
  return id;
}

char* CopyName(const char* text) {
  // Null and empty text both become null, so "no name" has a single form; GetDisplayName relies on
  // this, or an empty automatic name would show as "{}".
  if (!text || !text[0]) return nullptr;
  return StrDup(text, kEntityNameMemoryCategory, ALLOCATOR_DEFAULT);
}

bool IsAsset(const Entity* entity) {
  return entity->GetType() && entity->GetType()->GetKind() == DATATYPE_ASSET;
}

bool Contains(const vec<Entity*>& list, Entity* entity) {
  for (int i = 0; i < list.Count(); ++i)
    if (list[i] == entity) return true;
  return false;
}

// The assets entity uses and, recursively, the assets those use, each once.
void GatherUsedAssets(const Entity* entity, vec<Entity*>& out) {
  const vec<UsedAsset>* used = entity->GetUsedAssets();
  if (!used) return;
  for (int i = 0; i < used->Count(); ++i) {
    Entity* asset = (*used)[i].m_asset;
    if (!asset || Contains(out, asset)) continue;
    // The asset is added before its own assets are visited, which ends cycles: if A uses B and B
    // uses A, the second visit finds A in the list. The order is depth first, so the first element
    // is a directly used asset.
    out.PushBack(asset);
    GatherUsedAssets(asset, out);
  }
}

// Null covers both an entity without a type and a type without a script, so callers need one test.
Script* ScriptOf(const Entity* entity) { return entity->GetType() ? entity->GetType()->GetScript() : nullptr; }

}  // namespace

void SetNextEntityFlag20() { g_nextFlag20 = true; }
void SetNextEntityFlag40() { g_nextFlag40 = true; }

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* Entity::operator new(size_t size) noexcept {
  return TrackedNew(size, kEntityMemoryCategory, __FILE__, __LINE__, ALLOCATOR_SCENENODES);
}

void Entity::operator delete(void* block) { FreeMem(block); }

Entity::Entity(EntityType* type)
    : m_type(nullptr),
      m_refRecord(nullptr),
      m_flags(FLAG_ASSET_PENDING),
      m_scriptData(nullptr),
      m_task(0),
      m_usedAssets(nullptr),
      m_usedAssetChecksum(0),
      m_name(nullptr),
      m_sessionId(-1),
      m_localId(0),
      m_useRealtime(0),
      m_recordInSavepoints(1),
      m_open(0),
      m_autoName(nullptr),
      m_runScript(1),
      m_replicationTable(nullptr) {
  m_localId = TakeLocalId();
  // Without a registry the session id stays -1.
  if (EntityRegistry* registry = EntityRegistry::GetInstance()) m_sessionId = registry->AddEntity(this);
  m_refRecord = EntityRefRecord::Acquire(this);
  if (g_nextFlag40) m_flags |= FLAG_REQUEST_40;
  if (g_nextFlag20) m_flags |= FLAG_REQUEST_20;
  g_nextFlag40 = false;
  g_nextFlag20 = false;
  // Attached last, so the ids and the reference record exist when the script creates its instance
  // data for this entity. Virtual calls made from here still reach Entity's own versions, not
  // those of a derived class.
  SetType(type);
}

Entity::~Entity() {
  FreeReplicationTable(this);
  UnmarkScriptUpdate(this);
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // A task that is running (the entity's own script deletes it) is orphaned
  // rather than released under the code that runs it.
  if (m_task) {
    ReleaseOrOrphanTask(m_task);
    m_task = 0;
  }
  // The registry's task mark is keyed by the session id, so it is removed before the slot is freed
  // below.
  if (registry) registry->UnmarkTask(m_sessionId);
  if (m_scriptData) {
    // Needs m_type to be still set, since the script that owns the data is found through it.
    if (Script* script = ScriptOf(this)) script->DestroyInstanceData(this);
    // A "script_destruct" handler may have started a task again; it must not
    // outlive its owner.
    if (m_task) {
      ReleaseOrOrphanTask(m_task);
      m_task = 0;
      if (registry) registry->UnmarkTask(m_sessionId);
    }
  }
  // Entity values that scripts keep (properties, locals, arguments, list,
  // dict and struct elements) must not point at a deleted entity.
  ClearScriptReferencesTo(this);
  if (m_usedAssets) {
    // The vector was built with placement new in AddUsedAsset, so its destructor is called by hand
    // before its memory is freed.
    m_usedAssets->~vec<UsedAsset>();
    FreeMem(m_usedAssets);
    m_usedAssets = nullptr;
  }
  if (registry) {
    registry->RemoveFromStopmodeSet(this);
    registry->FreeSlot(this, m_sessionId);
  }
  if (m_refRecord) {
    // Holders of references share this record; clearing its pointer before giving up the entity's
    // own count lets them see that the entity is gone.
    m_refRecord->m_entity = nullptr;
    m_refRecord->Release();
    m_refRecord = nullptr;
  }
  FreeMem(m_name);
  FreeMem(m_autoName);
  m_name = nullptr;
  m_autoName = nullptr;
}

// ---------------------------------------------------------------- virtual operations

int32_t Entity::GetSize() const { return static_cast<int32_t>(sizeof(Entity)); }

void Entity::Initialize(EntityType* type) { SetType(type); }

// True when the run switch is on and the type's script has states. When one of these inputs
// changes, ReevaluateScriptUpdate has to follow, as in SetType and SetRunScript.
bool Entity::NeedsScriptUpdate() const {
  Script* script = ScriptOf(this);
  return m_runScript && script && script->HasStates();
}

bool Entity::IsEnabled() const { return (m_flags & FLAG_SUSPENDED) == 0; }

void Entity::OnNameChanged() {}

bool Entity::IsStandalone() const { return true; }

void Entity::CollectSavedPropertyIds(vec<int32_t>& out) const {
  // The ids are looked up on first use and kept across calls; -1 marks one not found yet, which is
  // looked up again next time.
  static int32_t scriptId = -1;
  static int32_t assetNameId = -1;
  if (scriptId == -1) scriptId = GetPropertyId("script");
  if (assetNameId == -1) assetNameId = GetPropertyId("assetName");
  if (!m_type) return;
  NodeServices* nodes = GetNodeServices();
  EntityType* sceneNodeType = nodes ? nodes->GetSceneNodeType() : nullptr;
  // An exact comparison with the native type: "assetName" is left out just for entities whose
  // native type is the scene node type itself.
  const bool isSceneNode = sceneNodeType && m_type->GetNativeType() == sceneNodeType;
  const int count = m_type->GetPropertyCount();
  for (int i = 0; i < count; ++i) {
    const int32_t id = m_type->GetPropertyIdByIndex(i);
    if (id == -1 || id == scriptId) continue;
    if (m_type->IsPropertyReadOnly(id) || m_type->IsPropertyHidden(id) || m_type->IsPropertyDeprecated(id)) continue;
    if (isSceneNode && id == assetNameId) continue;
    out.PushBack(id);
  }
}

void Entity::OnUsedAssetLoaded(Entity*) {}

void Entity::OnUsedAssetUnloaded(Entity*) {}

bool Entity::IsPropertyEnabled(const PropertyDescriptor*) const { return true; }

// ---------------------------------------------------------------- type and scripts

void Entity::SetType(EntityType* type) {
  // Must come before m_type changes: ScriptOf reads m_type, and the old data has to be destroyed
  // by the script that created it.
  if (m_scriptData) {
    if (Script* old = ScriptOf(this)) old->DestroyInstanceData(this);
  }
  m_type = type;
  if (Script* script = ScriptOf(this)) script->CreateInstanceData(this);
  // Both memberships depend on the new type's script, so they are recomputed after the switch.
  ReevaluateScriptUpdate();
  UpdateStopmodeMembership();
}

void Entity::UpdateStopmodeMembership() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (!registry) return;
  Script* script = ScriptOf(this);
  // Membership needs a script with an entry for the stopmode update message; while that message
  // has no id, no entity qualifies.
  if (script && g_stopmodeUpdateMessageId != kNoMessage && script->FindMessageEntry(g_stopmodeUpdateMessageId))
    registry->AddToStopmodeSet(this);
  else
    registry->RemoveFromStopmodeSet(this);
}

void Entity::SetScript(const char* path) {
  if (!path || !path[0]) {
    // An empty path takes the script off by moving to the parent type; an entity whose type has no
    // script stays as it is.
    if (m_type && m_type->GetScript()) Initialize(m_type->GetParent());
    return;
  }
  const Str name = GetPathBaseName(path);
  Script* script = FindScript(name.CStr());
  if (!script) {
    FormWarning("EntityWarning", "Script '%s' was not loaded, see the console for details\n", name.CStr());
    return;
  }
  // Building on the native type rather than the current one keeps scripts from stacking: an entity
  // of type "a(node)" that is given script b becomes "b(node)".
  EntityType* nativeType = m_type ? m_type->GetNativeType() : nullptr;
  if (!nativeType) return;
  Str typeName = script->GetName();
  typeName += '(';
  typeName += nativeType->GetName();
  typeName += ')';
  DataType* type = ResolveDataType(typeName.CStr());
  // The cast to EntityType is valid for these two kinds; with another kind, or an unresolved name,
  // the entity keeps its type.
  if (type && (type->GetKind() == DATATYPE_ENTITY || type->GetKind() == DATATYPE_ASSET))
    Initialize(static_cast<EntityType*>(type));
}

const char* Entity::GetScriptName() const {
  Script* script = ScriptOf(this);
  return script ? script->GetName().CStr() : "";
}

void Entity::CreateScriptData() {
  Script* script = ScriptOf(this);
  if (!script) return;
  // Existing data is destroyed first, so calling this on an entity that already has instance data
  // rebuilds it.
  if (m_scriptData) script->DestroyInstanceData(this);
  script->CreateInstanceData(this);
}

void Entity::GetScriptProperty(int index, ValueCell* out) const {
  Script* script = ScriptOf(this);
  // The cell is written on this path too, so the caller never reads stale contents;
  // SetScriptProperty ignores the same cases.
  if (!script || !m_scriptData || index < 0 || index >= script->GetPropertyCount()) {
    ClearCell(out);
    return;
  }
  script->GetPropertyValue(m_scriptData, index, out);
}

void Entity::SetScriptProperty(int index, const ValueCell* value) {
  Script* script = ScriptOf(this);
  if (!script || !m_scriptData || index < 0 || index >= script->GetPropertyCount()) return;
  script->SetPropertyValue(this, m_scriptData, index, value);
}

// ---------------------------------------------------------------- task

void Entity::SetTask(TaskHandle task) {
  // Stores the handle and mirrors in the registry whether it names an existing task. The task held
  // before is not released here.
  m_task = task;
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (!registry) return;
  if (GetTaskFromHandle(task))
    registry->MarkTask(m_sessionId);
  else
    registry->UnmarkTask(m_sessionId);
}

void Entity::RunScriptTask() {
  if (!IsEnabled()) return;
  Task* task = GetTaskFromHandle(m_task);
  if (!task) return;
  // A task already on the running-task stack (its own handler, or code it
  // called, asks for it) would enter its running body a second time.
  if (IsTaskRunning(task)) {
    FormLogLine("[Script] '%s': its task is running: it is not run again\n", GetName());
    return;
  }
  if (!task->IsAwake()) return;
  // Kept to tell, after the run, whether m_task still names the task that ran or was cleared or
  // replaced by the script.
  const TaskHandle handle = m_task;
  task->Run();
  // The script may have deleted this entity: its task is an orphan then,
  // and nothing may touch this entity any more.
  if (task->ReleaseIdleOrphan()) return;
  // The run may have detached and released the task already.
  if (m_task == handle) {
    // The handle is resolved again because the pointer from before the run may no longer be valid.
    if (Task* still = GetTaskFromHandle(m_task)) still->FinishIfIdle();
  }
}

// ---------------------------------------------------------------- messages

void Entity::SendMessage(uint32_t messageId, ValueCell* args) {
  // Goes through the type's dispatch, whereas SendScriptMessage calls the type's script directly
  // and returns the script's answer.
  if (messageId == kNoMessage || !m_type) return;
  m_type->DispatchMessage(this, messageId, args);
}

bool Entity::SendScriptMessage(uint32_t messageId, ValueCell* args) {
  Script* script = ScriptOf(this);
  if (messageId == kNoMessage || !script) return false;
  return script->HandleMessage(this, messageId, args);
}

// ---------------------------------------------------------------- properties

void Entity::GetProperty(int32_t id, ValueCell* out) {
  if (m_type)
    m_type->GetProperty(this, id, out);
  else
    ClearCell(out);
}

void Entity::SetProperty(int32_t id, const ValueCell* value) {
  if (!m_type) return;
  m_type->SetProperty(this, id, value);
  // Sent after the value is stored, and without comparing old and new values.
  NotifyPropertyChanged(this, id);
}

void Entity::GetPropertyByIndex(int index, ValueCell* out) {
  if (!m_type) {
    ClearCell(out);
    return;
  }
  // Native properties come first in the index order and script properties follow: with 5 native
  // ones, index 7 is script property 2. SetPropertyByIndex splits the index the same way.
  const int nativeCount = m_type->GetNativePropertyCount();
  if (index < nativeCount)
    m_type->GetNativePropertyByIndex(this, index, out);
  else
    GetScriptProperty(index - nativeCount, out);
}

void Entity::SetPropertyByIndex(int index, const ValueCell* value) {
  if (!m_type) return;
  const int nativeCount = m_type->GetNativePropertyCount();
  if (index < nativeCount)
    m_type->SetNativePropertyByIndex(this, index, value);
  else
    SetScriptProperty(index - nativeCount, value);
  // The index is translated to a property id just when the entity has a replication table, which
  // spares other entities the lookup.
  if (m_replicationTable) NotifyPropertyChanged(this, m_type->GetPropertyIdByIndex(index));
}

bool Entity::SetNativePropertyByIndex(int index, const ValueCell* value) {
  return m_type && m_type->SetNativePropertyByIndex(this, index, value);
}

// ---------------------------------------------------------------- flags and identity

void Entity::SetSuspended(bool suspended) {
  if (suspended)
    m_flags |= FLAG_SUSPENDED;
  else
    m_flags &= ~static_cast<uint32_t>(FLAG_SUSPENDED);
}

void Entity::SetName(const char* name) {
  // Copied before the old name is freed, so passing the entity's own current name works.
  // SetAutoName keeps the same order but does not call OnNameChanged.
  char* copy = CopyName(name);
  FreeMem(m_name);
  m_name = copy;
  OnNameChanged();
}

void Entity::SetAutoName(const char* name) {
  char* copy = CopyName(name);
  FreeMem(m_autoName);
  m_autoName = copy;
}

const char* Entity::GetTypeName() const { return m_type ? m_type->GetName().CStr() : ""; }

int32_t Entity::GetRefCount() const { return m_refRecord ? m_refRecord->m_count : 0; }

// Picks the first text available: the name, then the automatic name in braces ("{box1}"), then,
// unless this is a fragment, the file name of a used asset. The type name is added in that last
// case only, as in "lamp <Node>", even when withTypeName is set. A fragment always gets its
// asset's base name in brackets: "door [house]" when named, "[house]" when not.
Str Entity::GetDisplayName(bool withTypeName) const {
  Str text(m_name ? m_name : "");
  const bool isFragment = CastToFragmentNode(const_cast<Entity*>(this)) != nullptr;
  if (text.IsEmpty() && m_autoName) {
    text = "{";
    text += m_autoName;
    text += "}";
  } else if (text.IsEmpty() && !isFragment) {
    AssetServices* assets = GetAssetServices();
    if (assets && !IsAsset(this)) {
      vec<Entity*> used(kUsedAssetMemoryCategory, ALLOCATOR_DEFAULT);
      GatherUsedAssets(this, used);
      Entity* chosen = nullptr;
      // The first gathered asset that is no texture animation or pivot book wins; if all are, the
      // first one gathered is used.
      for (int i = 0; i < used.Count() && !chosen; ++i)
        if (!assets->IsTextureAnimationOrPivotBook(used[i])) chosen = used[i];
      if (!chosen && used.Count() > 0) chosen = used[0];
      if (chosen) text = GetPathBaseName(assets->GetAssetPath(chosen).CStr());
    }
    if (withTypeName) {
      text += " <";
      text += GetTypeName();
      text += ">";
    }
  }
  if (isFragment) {
    NodeServices* nodes = GetNodeServices();
    const Str path = nodes->GetFragmentAssetPath(const_cast<Entity*>(this));
    if (!text.IsEmpty()) text += " ";
    text += "[";
    text += GetPathBaseName(path.CStr());
    text += "]";
  }
  return text;
}

bool Entity::IsOfTypeName(const char* text) const {
  if (!text || !m_type) return false;
  // Tries the type and each parent, and for each of them its script and that script's parents,
  // ignoring case. An entity therefore matches its own names and every inherited one.
  for (const EntityType* type = m_type; type; type = type->GetParent()) {
    for (Script* script = type->GetScript(); script; script = script->GetParentScript())
      if (StrEqualsNoCase(script->GetName().CStr(), text)) return true;
    if (StrEqualsNoCase(type->GetName().CStr(), text)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- switches

void Entity::SetUseRealtime(bool useRealtime) {
  m_useRealtime = useRealtime ? 1 : 0;
  // Setting the owner again copies the switch into the task's clock bit.
  if (Task* task = GetTaskFromHandle(m_task)) task->SetOwner(this);
}

void Entity::SetRunScript(bool runScript) {
  const uint8_t value = runScript ? 1 : 0;
  // An unchanged switch returns early; otherwise the update membership has to follow the new
  // value.
  if (value == m_runScript) return;
  m_runScript = value;
  ReevaluateScriptUpdate();
}

void Entity::ReevaluateScriptUpdate() {
  if (NeedsScriptUpdate())
    MarkScriptUpdate(this);
  else
    UnmarkScriptUpdate(this);
}

// ---------------------------------------------------------------- used assets

void Entity::AddUsedAsset(Entity* asset) {
  if (!asset) return;
  // The list is created on first use, so entities that use no assets carry just a null pointer. If
  // the allocation fails, the asset is not recorded.
  if (!m_usedAssets) {
    void* memory = TrackedNew(sizeof(vec<UsedAsset>), kUsedAssetMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    if (!memory) return;
    m_usedAssets = new (memory) vec<UsedAsset>(kUsedAssetMemoryCategory, ALLOCATOR_DEFAULT);
  }
  for (int i = 0; i < m_usedAssets->Count(); ++i) {
    if ((*m_usedAssets)[i].m_asset == asset) {
      // A repeated use only raises the count. The checksum covers which assets are listed, not how
      // often, so it stays valid.
      ++(*m_usedAssets)[i].m_count;
      return;
    }
  }
  UsedAsset pair = {asset, 1};
  if (m_usedAssets->PushBack(pair)) RecomputeUsedAssetChecksum();
}

void Entity::RemoveUsedAsset(Entity* asset) {
  if (!m_usedAssets) return;
  for (int i = 0; i < m_usedAssets->Count(); ++i) {
    UsedAsset& pair = (*m_usedAssets)[i];
    if (pair.m_asset != asset) continue;
    // Each call takes back one AddUsedAsset: after two adds, the first removal leaves count 1 and
    // the same checksum, and the second erases the entry and recomputes it.
    if (--pair.m_count <= 0) {
      m_usedAssets->Erase(i);
      RecomputeUsedAssetChecksum();
    }
    return;
  }
}

// Requires m_usedAssets to exist and reads every listed asset, so those must still be alive. The
// ids are added in list order, so the same assets in another order give another checksum.
void Entity::RecomputeUsedAssetChecksum() {
  // An asset's identity is its local id, which no other entity shares.
  Crc32 crc;
  for (int i = 0; i < m_usedAssets->Count(); ++i)
    crc.AddInt(static_cast<int32_t>((*m_usedAssets)[i].m_asset->GetLocalID()));
  m_usedAssetChecksum = crc.GetValue();
}

// ---------------------------------------------------------------- free functions

uint32_t NewEntityLocalId() { return TakeLocalId(); }

void DeleteEntity(Entity* entity) {
  if (!entity) return;
  // Set before the destructor starts, so code reached during destruction, such as script handlers,
  // can tell that the entity is going away. A plain delete would not set it.
  entity->SetFlags(entity->GetFlags() | Entity::FLAG_BEING_DELETED);
  delete entity;
}

// The integer argument is ignored, and the result is null when there is no memory.
Entity* EntityFactory(int, EntityType* type) { return new Entity(type); }

Entity* CastToEntity(Entity* entity) { return entity; }
