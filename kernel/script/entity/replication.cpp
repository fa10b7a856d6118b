/*
 * Keeps, for each entity, a table from property id to the list of participants that receive the
 * property, and tells the network manager about additions and changes. The table and its lists are
 * created by the first AddPropertyReplication that needs them and go away when the last receiver
 * is removed or the replication is cleared. The script handlers at the end unpack their argument
 * cells and call the Entity methods. Misuse, such as a duplicate receiver or an unknown property,
 * gives a warning and leaves the lists as they were.
 */
#include "kernel/script/entity/replication.h"

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/logsink.h"

namespace {

const int kReplicationMemoryCategory = 72;
const uint32_t kReplicationBuckets = 101;
// Receivers are compared through this mask, so reliable and unreliable entries for one participant
// count as the same.
const uint32_t kParticipantMask = 0x7FFFFFFFu;

typedef vec<uint32_t> ReceiverList;
typedef HashMap<int32_t, ReceiverList*> ReplicationTable;

// Not owned here: replacing it deletes nothing. While it is null the lists are still kept up to
// date, but nobody is told.
NetworkReplication* g_network = nullptr;

ReplicationTable* TableOf(const Entity* entity) { return static_cast<ReplicationTable*>(entity->GetReplicationTable()); }

// Null means the property is not replicated, whether the entity has no table or the table has no
// entry for the id.
ReceiverList* ListOf(const Entity* entity, int32_t id) {
  ReplicationTable* table = TableOf(entity);
  ReceiverList* const* list = table ? table->Find(id) : nullptr;
  return list ? *list : nullptr;
}

void DeleteList(ReceiverList* list) {
  // The list was built with placement new in tracked memory, so it needs an explicit destructor
  // call before its memory is freed.
  list->~ReceiverList();
  FreeMem(list);
}

// Removes the id's list from the table and frees the table when it is empty.
void DropList(Entity* entity, int32_t id) {
  ReplicationTable* table = TableOf(entity);
  if (!table) return;
  if (ReceiverList** list = table->Find(id)) {
    // The table holds plain pointers, so the list is deleted first, while the slot can still be
    // read; removing the entry alone would leak it.
    DeleteList(*list);
    table->Remove(id);
  }
  // After this the table may be gone, so callers must not use a table or list pointer they fetched
  // earlier.
  if (table->GetCount() == 0) FreeReplicationTable(entity);
}

const char* NameOf(const Entity* entity) { return entity->GetName() ? entity->GetName() : ""; }

int32_t IdArgument(const ValueCell* args) { return GetCellInt(args + 1); }

const ListStorage* ListArgument(const ValueCell* cell) { return ListType::GetStorage(cell); }

Entity* AsReplicatedEntity(void* object) { return static_cast<Entity*>(object); }

}  // namespace

NetworkReplication* GetNetworkReplication() { return g_network; }

// Returning the previous manager lets a caller put it back later.
NetworkReplication* SetNetworkReplication(NetworkReplication* network) {
  NetworkReplication* previous = g_network;
  g_network = network;
  return previous;
}

// The result points into the live list, so it holds only until receivers of this property are
// added or removed. The words still carry the reliable bit.
const uint32_t* GetReplicationReceivers(const Entity* entity, int32_t propertyId, int* count) {
  const ReceiverList* list = ListOf(entity, propertyId);
  *count = list ? list->Count() : 0;
  return list ? list->Data() : nullptr;
}

void NotifyPropertyChanged(Entity* entity, int32_t propertyId) {
  if (g_network && ListOf(entity, propertyId)) g_network->MarkPropertyChanged(entity, propertyId);
}

void FreeReplicationTable(Entity* entity) {
  ReplicationTable* table = TableOf(entity);
  if (!table) return;
  // The lists go before the table, because the table is the only place that knows them.
  for (auto it = table->begin(); it != table->end(); ++it) DeleteList(it->GetValue());
  table->~ReplicationTable();
  FreeMem(table);
  // Later lookups then find no table, and a new AddPropertyReplication starts a fresh one.
  entity->SetReplicationTable(nullptr);
}

void Entity::AddPropertyReplication(int32_t id, bool reliable, int32_t receiver) {
  // The property is checked first, so a wrong id never creates a table or a list.
  if (!m_type || !m_type->HasProperty(id)) {
    FormWarning("ReplicationWarning",
                "Entity::AddPropertyReplication: Entity with type=%s, name=%s, sessionID=%d does not have property "
                "with global id=%d.\n",
                GetTypeName(), NameOf(this), GetSessionID(), id);
    return;
  }
  ReplicationTable* table = TableOf(this);
  if (!table) {
    void* memory = TrackedNew(sizeof(ReplicationTable), kReplicationMemoryCategory, __FILE__, __LINE__,
                              ALLOCATOR_DEFAULT);
    if (!memory) return;
    table = new (memory) ReplicationTable(kReplicationMemoryCategory, ALLOCATOR_DEFAULT, kReplicationBuckets);
    SetReplicationTable(table);
  }
  // A new id starts with an empty slot, which the next step fills; a known id gives its existing
  // list.
  ReceiverList** slot = table->FindOrInsert(id);
  if (!slot) return;
  if (!*slot) {
    void* memory = TrackedNew(sizeof(ReceiverList), kReplicationMemoryCategory, __FILE__, __LINE__,
                              ALLOCATOR_DEFAULT);
    if (!memory) {
      DropList(this, id);
      return;
    }
    *slot = new (memory) ReceiverList(kReplicationMemoryCategory, ALLOCATOR_DEFAULT);
  }
  ReceiverList* list = *slot;
  // Bit 31 of the script's number is dropped, since it is reserved for the reliable mark.
  const uint32_t participant = static_cast<uint32_t>(receiver) & kParticipantMask;
  for (int i = 0; i < list->Count(); ++i) {
    // A participant already listed keeps its entry unchanged. To switch it between reliable and
    // unreliable, remove it and add it again.
    if (((*list)[i] & kParticipantMask) != participant) continue;
    FormWarning("ReplicationWarning",
                "Entity::AddPropertyReplication: Entity with type=%s, name=%s, id=%d already had the property "
                "(global id=%d) replicated to the netparticipant with id=%d.",
                GetTypeName(), NameOf(this), GetSessionID(), id, receiver);
    return;
  }
  // Participant 5 is stored as 0x80000005 when reliable and as 5 when not.
  const uint32_t word = participant | (reliable ? kReliableReceiverBit : 0u);
  if (!list->PushBack(word)) return;
  // Told only after the receiver is in the list, so a manager that reads the list during the call
  // finds it there.
  if (g_network) g_network->AddReplication(word, this, id);
}

void Entity::RemovePropertyReplication(int32_t id, int32_t receiver) {
  if (!m_type || !m_type->HasProperty(id)) {
    FormWarning("ReplicationWarning",
                "Entity::RemovePropertyReplication: Entity with type=%s, name=%s, id=%d does not have property with "
                "global id=%d.\n",
                GetTypeName(), NameOf(this), GetSessionID(), id);
    return;
  }
  ReceiverList* list = ListOf(this, id);
  const uint32_t participant = static_cast<uint32_t>(receiver) & kParticipantMask;
  for (int i = 0; list && i < list->Count(); ++i) {
    if (((*list)[i] & kParticipantMask) != participant) continue;
    // Erase keeps the order of the remaining receivers. Returning straight away matters, because
    // DropList may have deleted the list; one match is enough, as a participant is listed once.
    list->Erase(i);
    if (list->Count() == 0) DropList(this, id);
    return;
  }
  FormWarning("ReplicationWarning",
              "Entity::RemovePropertyReplication: Entity with type=%s, name=%s, id=%d did not have the property "
              "(global id=%d) replicated to the netparticipant with id=%d.",
              GetTypeName(), NameOf(this), GetSessionID(), id, receiver);
}

void Entity::ClearPropertyReplication(int32_t id) {
  if (!ListOf(this, id))
    FormWarning("ReplicationWarning",
                "Entity::ClearPropertyReplication: Entity with type=%s, name=%s, id=%d did not have replication "
                "enabled for the property with global id=%d.",
                GetTypeName(), NameOf(this), GetSessionID(), id);
  // Runs after the warning as well, where it finds no list to delete. The network manager is not
  // told that the property stopped being replicated.
  DropList(this, id);
}

void Entity::ClearAllPropertyReplication() {
  if (!TableOf(this)) {
    FormWarning("ReplicationWarning",
                "Entity::ClearPropertyReplication: Entity with type=%s, name=%s, id=%d did not have any replicated "
                "properties.",
                GetTypeName(), NameOf(this), GetSessionID());
    return;
  }
  FreeReplicationTable(this);
}

void Entity::ForceReplicateProperty(int32_t id) {
  // Unlike NotifyPropertyChanged, which stays silent, this warns when the property has no
  // receivers.
  if (!ListOf(this, id)) {
    FormWarning("ReplicationWarning",
                "Entity::ForceReplicateProperty: Entity with type=%s, name=%s, sessionID=%d does not have property "
                "with global id=%d set to replicated.\n",
                GetTypeName(), NameOf(this), GetSessionID(), id);
    return;
  }
  if (g_network) g_network->MarkPropertyChanged(this, id);
}

// args: id (biginteger, the id in the low cell), reliable, receiver(s).
void AddPropertyReplicationMSG(void* e, ValueCell* args) {
  // The biginteger id fills cells 0 and 1, so the reliable flag is in cell 2 and the receiver in
  // cell 3.
  AsReplicatedEntity(e)->AddPropertyReplication(IdArgument(args), GetCellTruth(args + 2), GetCellInt(args + 3));
}

void AddPropertyReplicationListMSG(void* e, ValueCell* args) {
  const ListStorage* receivers = ListArgument(args + 3);
  // Each receiver is added on its own, so a duplicate warns and the rest still go in. An absent
  // list does nothing.
  for (int i = 0; receivers && i < receivers->Count(); ++i)
    AsReplicatedEntity(e)->AddPropertyReplication(IdArgument(args), GetCellTruth(args + 2), GetCellInt(&(*receivers)[i]));
}

void ForceReplicatePropertyMSG(void* e, ValueCell* args) { AsReplicatedEntity(e)->ForceReplicateProperty(IdArgument(args)); }

void RemovePropertyReplicationMSG(void* e, ValueCell* args) {
  AsReplicatedEntity(e)->RemovePropertyReplication(IdArgument(args), GetCellInt(args + 2));
}

void RemovePropertyReplicationListMSG(void* e, ValueCell* args) {
  // There is no reliable flag here, so the list follows the id directly in cell 2.
  const ListStorage* receivers = ListArgument(args + 2);
  for (int i = 0; receivers && i < receivers->Count(); ++i)
    AsReplicatedEntity(e)->RemovePropertyReplication(IdArgument(args), GetCellInt(&(*receivers)[i]));
}

void ClearPropertyReplicationMSG(void* e, ValueCell* args) { AsReplicatedEntity(e)->ClearPropertyReplication(IdArgument(args)); }

void ClearAllPropertyReplicationMSG(void* e, ValueCell*) { AsReplicatedEntity(e)->ClearAllPropertyReplication(); }

// args: result list, then the id.
void GetPropertyReplicationMSG(void* e, ValueCell* args) {
  Entity* self = AsReplicatedEntity(e);
  // The result takes cell 0 and moves the id to cells 1 and 2, so IdArgument, which reads cell 1,
  // does not fit here.
  const int32_t id = GetCellInt(args + 2);
  DataType* listType = ResolveDataType("list(netparticipant)");
  ClearCell(args);
  if (!listType) return;
  // Done before the lookup, so a property that is not replicated returns an empty list along with
  // the warning.
  listType->InitValue(args);
  ListStorage* storage = ListType::GetStorage(args);
  const ReceiverList* list = ListOf(self, id);
  if (!list) {
    FormWarning("ReplicationWarning",
                "Entity::GetPropertyReplicationMSG: Entity with type=%s, name=%s, id=%d did not have replication "
                "enabled for the property with global id=%d.",
                self->GetTypeName(), NameOf(self), self->GetSessionID(), id);
    return;
  }
  if (!storage || !storage->Resize(list->Count())) return;
  // Scripts get bare participant ids: 0x80000005 comes out as 5, so the result does not show which
  // receivers are reliable.
  for (int i = 0; i < list->Count(); ++i) SetCellWord(&(*storage)[i], (*list)[i] & kParticipantMask);
}
