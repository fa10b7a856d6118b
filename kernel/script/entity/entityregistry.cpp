/*
 * Keeps a table of entities indexed by session id, with a parallel byte of marks per slot, and
 * answers lookups and ordered scans from it. Adding an entity takes the lowest free slot and
 * derives its marks from the entity's state; the mark methods then keep those bits and a running
 * task count in step for the script update. Beside the table it keeps the set of entities that
 * receive the stopmode message, the deferred-update switch and the folder of engine nodes, and it
 * forms baked paths. The free functions at the end go through the global instance and do nothing
 * without one.
 */
#include "kernel/script/entity/entityregistry.h"

#include <cstring>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/runtime/script.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"

EntityRegistry* EntityRegistry::s_instance = nullptr;

namespace {

const char* const kEngineFolderName = "Engine generated nodes";
const char* const kBakedRoot = "/data_baked";

}  // namespace

EntityRegistry::EntityRegistry()
    : m_stopmodeSet(kEntityRegistryMemoryCategory, ALLOCATOR_DEFAULT, kStopmodeSetBucketCount),
      m_slots(kEntityRegistryMemoryCategory, ALLOCATOR_DEFAULT),
      m_marks(kEntityRegistryMemoryCategory, ALLOCATOR_DEFAULT),
      m_firstFreeSlot(0),
      m_deferUpdates(0),
      m_taskCount(0),
      m_engineNodes(kEntityRegistryMemoryCategory, ALLOCATOR_DEFAULT),
      m_engineFolder(nullptr),
      m_active(false) {
  if (s_instance) {
    FormLogLine("EntityRegistry: a second registry was created; it stays inactive\n");
    return;
  }
  // Only the instance that gets here becomes active, and the destructor tests that flag, so
  // destroying an inactive second registry leaves the global pointer alone.
  s_instance = this;
  m_active = true;
}

EntityRegistry::~EntityRegistry() {
  if (m_active && s_instance == this) s_instance = nullptr;
}

// m_firstFreeSlot is the lowest empty slot, or the slot count when the table is full. With slots
// A, empty, B, empty it is 1: the new entity takes 1, and the scan below passes B and stops at 3.
int32_t EntityRegistry::AddEntity(Entity* entity) {
  const int32_t slot = m_firstFreeSlot;
  if (slot == m_slots.Count()) {
    if (!m_slots.PushBack(nullptr)) return -1;
    if (!m_marks.PushBack(0)) {
      // Undoes the first push, because both vectors must stay equally long: a slot check against
      // m_slots also guards every access to m_marks.
      m_slots.Resize(slot);
      return -1;
    }
  }
  m_slots[slot] = entity;
  uint8_t marks = 0;
  if (entity->GetTask() != 0) marks |= SLOT_MARK_TASK;
  if (entity->GetRunScript()) marks |= SLOT_MARK_SCRIPT_UPDATE;
  m_marks[slot] = marks;
  if (marks & SLOT_MARK_TASK) ++m_taskCount;
  int32_t next = slot + 1;
  while (next < m_slots.Count() && m_slots[next]) ++next;
  m_firstFreeSlot = next;
  return slot;
}

void EntityRegistry::FreeSlot(Entity* entity, int32_t sessionId) {
  // Only the slot's own entity gives it back: a stale id must not free the
  // slot of the entity that took it since.
  if (!IsValidSlot(sessionId) || m_slots[sessionId] != entity) return;
  // The count must equal the number of slots with the task mark, so it drops before the mark is
  // erased.
  if (m_marks[sessionId] & SLOT_MARK_TASK) --m_taskCount;
  m_slots[sessionId] = nullptr;
  m_marks[sessionId] = 0;
  if (sessionId < m_firstFreeSlot) m_firstFreeSlot = sessionId;
}

Entity* EntityRegistry::GetEntity(int32_t sessionId) const {
  return IsValidSlot(sessionId) ? m_slots[sessionId] : nullptr;
}

Entity* EntityRegistry::GetFirstEntity() const {
  for (int32_t i = 0; i < m_slots.Count(); ++i)
    if (m_slots[i]) return m_slots[i];
  return nullptr;
}

// Continues from the entity's session id in slot order. An id of -1 starts at slot 0, and the test
// on i skips indices below zero.
Entity* EntityRegistry::GetNextEntity(Entity* entity) const {
  if (!entity) return nullptr;
  for (int32_t i = entity->GetSessionID() + 1; i < m_slots.Count(); ++i)
    if (i >= 0 && m_slots[i]) return m_slots[i];
  return nullptr;
}

uint8_t EntityRegistry::GetSlotMarks(int32_t sessionId) const { return IsValidSlot(sessionId) ? m_marks[sessionId] : 0; }

void EntityRegistry::CollectEntitiesOfNativeType(EntityType* type, vec<Entity*>& out) const {
  for (int32_t i = 0; i < m_slots.Count(); ++i) {
    Entity* entity = m_slots[i];
    if (entity && entity->GetType() && entity->GetType()->GetNativeType() == type) out.PushBack(entity);
  }
}

void EntityRegistry::CollectScriptUpdateEntities(vec<Entity*>& out) const {
  const uint8_t both = SLOT_MARK_TASK | SLOT_MARK_SCRIPT_UPDATE;
  // Entities with both marks are a subset of those with a task, so the task count is an upper
  // bound for what gets appended.
  out.Reserve(out.Count() + m_taskCount);
  for (int32_t i = 0; i < m_slots.Count(); ++i)
    if (m_slots[i] && (m_marks[i] & both) == both) out.PushBack(m_slots[i]);
}

// Returns early when the mark is already set, so repeated calls count a task once; UnmarkTask
// mirrors this.
void EntityRegistry::MarkTask(int32_t sessionId) {
  if (!IsValidSlot(sessionId) || (m_marks[sessionId] & SLOT_MARK_TASK)) return;
  m_marks[sessionId] |= SLOT_MARK_TASK;
  ++m_taskCount;
}

void EntityRegistry::UnmarkTask(int32_t sessionId) {
  if (!IsValidSlot(sessionId) || !(m_marks[sessionId] & SLOT_MARK_TASK)) return;
  m_marks[sessionId] &= static_cast<uint8_t>(~SLOT_MARK_TASK);
  --m_taskCount;
}

void EntityRegistry::MarkScriptUpdateSlot(int32_t sessionId) {
  if (IsValidSlot(sessionId)) m_marks[sessionId] |= SLOT_MARK_SCRIPT_UPDATE;
}

void EntityRegistry::UnmarkScriptUpdateSlot(int32_t sessionId) {
  if (IsValidSlot(sessionId)) m_marks[sessionId] &= static_cast<uint8_t>(~SLOT_MARK_SCRIPT_UPDATE);
}

void EntityRegistry::AddToStopmodeSet(Entity* entity) {
  // The map serves as a set: the keys are the members and the value 1 carries no meaning.
  if (entity && !m_stopmodeSet.Contains(entity)) m_stopmodeSet.Insert(entity, 1);
}

void EntityRegistry::RemoveFromStopmodeSet(Entity* entity) { m_stopmodeSet.Remove(entity); }

bool EntityRegistry::IsInStopmodeSet(Entity* entity) const { return m_stopmodeSet.Contains(entity); }

void EntityRegistry::SendStopmodeUpdate() {
  // Handlers may change the set (or delete entities), so the members are
  // copied first and each is held by a counted reference.
  vec<EntityRef> members(kEntityRegistryMemoryCategory, ALLOCATOR_DEFAULT);
  for (auto it = m_stopmodeSet.begin(); it != m_stopmodeSet.end(); ++it) members.PushBack(EntityRef(it->GetKey()));
  for (int i = 0; i < members.Count(); ++i) {
    Entity* entity = members[i].Get();
    if (!entity) continue;
    Script* script = entity->GetType() ? entity->GetType()->GetScript() : nullptr;
    if (script) script->HandleMessage(entity, g_stopmodeUpdateMessageId, nullptr);
  }
}

// Every call with false applies the pending references, even if the mode was already off.
void EntityRegistry::SetDeferUpdates(bool on) {
  m_deferUpdates = on ? 1 : 0;
  if (on) return;
  if (AssetServices* assets = GetAssetServices()) assets->ApplyPendingEntityRefs();
}

// The root is cut off by length without comparing text, so path must start with it. With root
// "/data", "/data/models/a.fbx" and extension "bin", five characters are skipped and the result is
// "/data_baked/models/a.bin"; an empty extension gives "/data_baked/models/a".
void EntityRegistry::GetBakedPath(Str& out, const char* path, const char* extension) const {
  // Until asset services exist the data root is the default one, so the
  // "/data" of an engine path gives way to the baked root all the same.
  Str root("/data");
  if (AssetServices* assets = GetAssetServices()) root = assets->GetSourceDataRoot();
  const int32_t pathLength = path ? static_cast<int32_t>(std::strlen(path)) : 0;
  // A path shorter than the root keeps nothing of itself.
  const int32_t skip = root.Length() < pathLength ? root.Length() : pathLength;
  out = kBakedRoot;
  if (pathLength > skip) out += Str(path + skip, pathLength - skip);
  const int32_t dot = out.FindLastChar('.');
  if (dot < 0 || dot >= out.Length()) return;  // no dot (npos)
  if (extension && extension[0]) {
    // Keeps the dot, so extension is passed without one.
    out = out.Left(dot + 1);
    out += extension;
  } else {
    out = out.Left(dot);
  }
}

void EntityRegistry::AddEngineGeneratedNode(Entity* node) {
  NodeServices* nodes = GetNodeServices();
  if (!node || !nodes) return;
  if (!m_engineFolder) {
    EntityType* folderType = nodes->GetFolderType();
    if (!folderType) {
      FormLogLine("EntityRegistry: no Folder type to hold engine generated nodes\n");
      return;
    }
    m_engineFolder = folderType->CreateInstance(0);
    // The folder pointer stays null after a failure, so the next call tries to create it again.
    if (!m_engineFolder) return;
    m_engineFolder->SetName(kEngineFolderName);
  }
  nodes->SetParent(node, m_engineFolder);
  m_engineNodes.PushBack(node);
}

// Drops only the list entry; the node is neither deleted nor taken out of the folder here.
void EntityRegistry::RemoveEngineGeneratedNode(Entity* node) {
  for (int i = 0; i < m_engineNodes.Count(); ++i)
    if (m_engineNodes[i] == node) {
      m_engineNodes.Erase(i);
      return;
    }
}

void EntityRegistry::DeleteEngineGeneratedFolder() {
  Entity* folder = m_engineFolder;
  // Both members are cleared before the delete, so calls back into the registry during deletion
  // find no folder and an empty list.
  m_engineFolder = nullptr;
  m_engineNodes.Clear();
  if (folder) DeleteEntity(folder);
}

// Finds the slot through the entity's session id; an id outside the table is ignored.
void MarkScriptUpdate(Entity* entity) {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (registry && entity) registry->MarkScriptUpdateSlot(entity->GetSessionID());
}

void UnmarkScriptUpdate(Entity* entity) {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (registry && entity) registry->UnmarkScriptUpdateSlot(entity->GetSessionID());
}
