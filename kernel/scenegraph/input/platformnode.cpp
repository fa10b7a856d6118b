/*
 * Polls the platform facade on each Update and turns what changed into script messages for
 * subscribed entities; it also writes the properties of an entity hierarchy to a flat list of
 * 32-bit words and reads them back. A single node is recorded in g_platformNode by
 * CreatePlatformNode and dropped by DeletePlatformNode. Real and simulated request results leave
 * through the same function, so subscribers cannot tell them apart. SerializeHierarchy and
 * DeserializeHierarchy depend on the same record layout and the same way of collecting entities,
 * so a change to either must be made on both sides.
 */
#include "kernel/scenegraph/input/platformnode.h"

#include <cstring>

#include "kernel/miscellaneous/callbackutils.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/input/platformfacade.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/valuestream.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/log.h"

EntityType* PlatformNode::s_type = nullptr;

namespace {

const int kPlatformSubscriberCategory = 47;
const int kPlatformListenerCategory = 49;
const int kPlatformHierarchyCategory = 47;
const uint32_t kPlatformHierarchyBuckets = 101;
// A property value is read into this many cells (16 bytes of 32-bit words).
const int kPlatformValueCells = 16;
// The most argument cells a platform event carries.
const int kPlatformEventCells = 2;

// Set only by CreatePlatformNode; a PlatformNode constructed in another way is not recorded here.
PlatformNode* g_platformNode = nullptr;

uint32_t PlatformMessageId(const char* signature) { return static_cast<uint32_t>(GetMessageId(signature)); }

// Any code out of range becomes the highest one, not the nearest bound: -1 gives
// kPlatformMaxFailCode, not 0.
int32_t ClampFailCode(int32_t code) { return code >= 0 && code <= kPlatformMaxFailCode ? code : kPlatformMaxFailCode; }

// The category the editor may change on this node.
bool IsSimulationCategory(const char* descriptor) {
  Str category;
  return descriptor && EntityType::GetDescriptorValue(descriptor, "category", category) &&
         std::strcmp(category.CStr(), "Simulate archive actions") == 0;
}

// Parents come before children, and a node's embedded entities come before its child nodes. The
// recursion goes as deep as the tree.
void CollectHierarchyFrom(Node* node, vec<Entity*>& out) {
  out.PushBack(node);
  node->CollectEmbeddedEntities(out);
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) CollectHierarchyFrom(child, out);
}

// Whether the serialiser takes property index i of the entity's type.
bool TakesHierarchyProperty(EntityType* type, int index, bool scriptsOnly) {
  // An id of -1 marks an index without a usable property.
  const int32_t id = type->GetPropertyIdByIndex(index);
  if (id == -1) return false;
  // Indices from the native count upwards belong to the script: with 10 native properties, index
  // 10 is the first one. They are taken in both modes and without the read-only, hidden and
  // deprecated tests, which apply to native properties only.
  if (index >= type->GetNativePropertyCount()) return true;
  return !scriptsOnly && !type->IsPropertyReadOnly(id) && !type->IsPropertyHidden(id) &&
         !type->IsPropertyDeprecated(id);
}

// The property read gives a view of the entity's value (heap values stay
// the entity's), so nothing is destroyed here. cells is scratch space kept
// across records.
void AppendHierarchyRecord(Entity* entity, int32_t id, DataType* valueType, Entity* scope, vec<StreamWord>& cells,
                           vec<uint32_t>& output) {
  ValueCell value[kPlatformValueCells] = {};
  entity->GetProperty(id, value);
  const int64_t counted = valueType->CountStreamCells(value, entity, id, scope);
  // Skips the property before anything is written. The upper bound of 16,777,215 cells also keeps
  // the later sums, including the growth by half, well inside an int.
  if (counted < 0 || counted >= 0x00FFFFFF) return;
  // The scratch list only grows, so a long value makes room for the shorter ones after it. The
  // padding words come on top of the counted cells.
  if (cells.Count() < counted + kValueStreamPadWords && !cells.Resize(static_cast<int>(counted) + kValueStreamPadWords)) {
    return;
  }
  // The record stores n, the number of cells really written, and not the count estimated above.
  const int32_t n = valueType->WriteToStream(value, cells.Data(), entity, id, scope);
  if (n < 0 || n > cells.Count()) return;
  const int at = output.Count();
  // Grown by half as appending does, not to the exact size every record.
  if (output.Capacity() < at + 4 + n && !output.Reserve(at + 4 + n + (at + 4 + n) / 2)) return;
  // Nothing is appended until the value has been written to scratch, so a failure up to this point
  // leaves output holding whole records only.
  if (!output.Resize(at + 4 + n)) return;
  // Taken after the resize, because growing may move the storage.
  uint32_t* record = output.Data() + at;
  // Four header words come first: fragment id, property id, type id and cell count. A value of 2
  // cells takes 6 words, so a record starting at 10 is followed by one at 16.
  record[0] = entity->GetFragmentID();
  record[1] = static_cast<uint32_t>(id);
  record[2] = valueType->GetTypeId();
  record[3] = static_cast<uint32_t>(n);
  for (int32_t i = 0; i < n; ++i) record[4 + i] = cells[i];
}

}  // namespace

// ---------------------------------------------------------------- node

PlatformNode::PlatformNode(EntityType* type)
    : Node(type),
      m_simulatedSaveFailCode(0),
      m_simulatedLoadFailCode(0),
      m_simulatedDeleteFailCode(0),
      m_subscribers(kPlatformSubscriberCategory, ALLOCATOR_DEFAULT),
      m_lastConsoleUIActive(false),
      m_requestPending(false),
      m_achievementListeners(kPlatformListenerCategory, ALLOCATOR_DEFAULT),
      m_facade(new PlatformFacade()) {}

PlatformNode::~PlatformNode() {
  delete m_facade;
  // The node owns the callbacks and has to delete them; subscribers are mere references, so
  // clearing that list is enough.
  for (int i = 0; i < m_achievementListeners.Count(); ++i) delete m_achievementListeners[i];
  m_achievementListeners.Clear();
  m_subscribers.Clear();
  // Covers a node destroyed in some other way than through DeletePlatformNode.
  if (g_platformNode == this) g_platformNode = nullptr;
}

void PlatformNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  Node::CollectPropertyInstances(list);
  for (int i = 0; i < list.Count(); ++i) {
    PropertyInstance instance(list[i]);
    // The list can hold instances of other owners; their enabled state is left alone.
    if (instance.GetOwner() != this) continue;
    const char* descriptor = instance.IsMessage() ? GetType()->GetMessageEditorDescriptor(instance.GetId())
                                                  : GetType()->GetPropertyEditorDescriptor(instance.GetId());
    // Everything this node owns is disabled in the editor except the entries of the simulation
    // category.
    instance.SetEnabled(IsSimulationCategory(descriptor));
  }
}

void PlatformNode::Reset() {
  Node::Reset();
  // Only the subscribers are dropped; achievement listeners, a pending request and the simulated
  // fail codes outlast a reset.
  m_subscribers.Clear();
}

void PlatformNode::SetSimulatedSaveFailCode(int32_t code) { m_simulatedSaveFailCode = ClampFailCode(code); }
void PlatformNode::SetSimulatedLoadFailCode(int32_t code) { m_simulatedLoadFailCode = ClampFailCode(code); }
void PlatformNode::SetSimulatedDeleteFailCode(int32_t code) { m_simulatedDeleteFailCode = ClampFailCode(code); }

// Despite its name, Update calls this for real requests too. The operation goes in the first cell
// and the fail code in the second, in the order of the signature.
void PlatformNode::SimulateRequestFinished(int32_t operation, int32_t failCode) {
  ValueCell args[2] = {};
  SetCellInt(&args[0], operation);
  SetCellInt(&args[1], failCode);
  SendToSubscribers(PlatformMessageId("RequestFinished(integer,integer)"), args, 2);
}

void PlatformNode::Subscribe(Entity* entity) {
  if (!entity) return;
  // Keeps an entity in the list once, so that it receives each message once and Unsubscribe can
  // stop at its first match.
  for (int i = 0; i < m_subscribers.Count(); ++i) {
    if (m_subscribers[i].Get() == entity) return;
  }
  m_subscribers.PushBack(EntityRef(entity));
}

void PlatformNode::Unsubscribe(Entity* entity) {
  if (!entity) return;
  for (int i = 0; i < m_subscribers.Count(); ++i) {
    if (m_subscribers[i].Get() == entity) {
      m_subscribers.Erase(i);
      return;
    }
  }
}

void PlatformNode::SendToSubscribers(uint32_t messageId, const ValueCell* args, int argCount) {
  // A handler may subscribe or unsubscribe: walk a copy.
  vec<EntityRef> receivers(m_subscribers, kPlatformSubscriberCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < receivers.Count(); ++i) {
    Entity* receiver = receivers[i].Get();
    // A reference that no longer yields an entity is passed over here but stays in m_subscribers.
    if (!receiver) continue;
    // Each receiver gets its own copy of the arguments.
    ValueCell copy[kPlatformEventCells] = {};
    // Arguments beyond kPlatformEventCells would be cut off, so a message with more of them needs
    // that constant raised.
    for (int a = 0; a < argCount && a < kPlatformEventCells; ++a) copy[a] = args[a];
    receiver->SendScriptMessage(messageId, argCount > 0 ? copy : nullptr);
  }
}

// Messages go out in a fixed order: signed-in user, sign-in, console UI, save device and finally a
// finished request. Handlers run in between, so each later query sees whatever they changed.
void PlatformNode::Update() {
  PlatformFacade& facade = *m_facade;
  if (facade.SignedInUserHasChanged()) SendToSubscribers(PlatformMessageId("SignedInUserHasChanged"), nullptr, 0);
  if (facade.SignInHasChanged()) SendToSubscribers(PlatformMessageId("SignInHasChanged"), nullptr, 0);
  const bool consoleUI = facade.IsConsoleUIActive();
  // Sends only on a change. The stored value starts as false, so a window that is already inactive
  // at the first Update is reported once as true.
  if (consoleUI != m_lastConsoleUIActive) {
    ValueCell cell = 0;
    SetCellTruth(&cell, consoleUI);
    SendToSubscribers(PlatformMessageId("ConsoleUIChanged(truth)"), &cell, 1);
  }
  m_lastConsoleUIActive = consoleUI;
  if (facade.SaveDeviceHasChanged()) SendToSubscribers(PlatformMessageId("SaveDeviceHasChanged"), nullptr, 0);
  // Without this flag, a status that stays at 2 or 3 would be reported again on every Update.
  if (m_requestPending) {
    const int32_t status = facade.GetStatus();
    if (status == 2 || status == 3) {
      // Cleared before the message goes out, so that a flag set again by a handler starting
      // another request is not wiped afterwards.
      m_requestPending = false;
      // Status 3 sends the archive's fail code; status 2 sends 0.
      SimulateRequestFinished(facade.GetOperation(), status == 3 ? facade.GetLastFailCode() : 0);
    }
  }
  if (facade.HasAchievementResult()) {
    int32_t failCode = 0, achievementId = 0;
    facade.TakeAchievementResult(&failCode, &achievementId);
    // Listeners hear of failures only. The arguments are built anew for each one, so a write by
    // one handler cannot reach the next.
    if (failCode != 0) {
      for (int i = 0; i < m_achievementListeners.Count(); ++i) {
        ValueCell args[2] = {};
        SetCellInt(&args[0], failCode);
        SetCellInt(&args[1], achievementId);
        m_achievementListeners[i]->Send(args);
      }
    }
  }
}

// Takes ownership of the callback: it is either stored or deleted as a duplicate, so the caller
// must not use it after a rejected call. A duplicate has the same receiver and the same message
// id; one receiver may listen with several messages.
void PlatformNode::SubscribeAchievementCallback(MessageCallback* callback) {
  if (!callback) return;
  for (int i = 0; i < m_achievementListeners.Count(); ++i) {
    MessageCallback* existing = m_achievementListeners[i];
    if (existing->GetReceiver() == callback->GetReceiver() && existing->GetMessageId() == callback->GetMessageId()) {
      LogPrintf("Achievements: Trying to add callback that has already been added.\n");
      delete callback;
      return;
    }
  }
  m_achievementListeners.PushBack(callback);
}

// Deletes the matching callback as well as its entry, so pointers to it held elsewhere become
// invalid. A null listener returns without the log line.
void PlatformNode::UnsubscribeAchievementCallback(Entity* listener, uint32_t messageId) {
  if (!listener) return;
  for (int i = 0; i < m_achievementListeners.Count(); ++i) {
    MessageCallback* existing = m_achievementListeners[i];
    if (existing->GetReceiver() == listener && existing->GetMessageId() == messageId) {
      delete existing;
      m_achievementListeners.Erase(i);
      return;
    }
  }
  LogPrintf("Achievements: Trying to remove listener that is not present.\n");
}

// ---------------------------------------------------------------- hierarchy

void CollectPlatformHierarchy(Entity* root, vec<Entity*>& out) {
  // When root is not a node, out is left unchanged, and both functions below then find nothing to
  // do.
  if (Node* node = CastToNodeClass(root)) CollectHierarchyFrom(node, out);
}

// Appends to output without clearing it, so several hierarchies can be written one after another.
void SerializeHierarchy(Entity* root, bool scriptsOnly, vec<uint32_t>& output) {
  vec<Entity*> entities(kPlatformHierarchyCategory, ALLOCATOR_DEFAULT);
  CollectPlatformHierarchy(root, entities);
  Node* rootNode = CastToNodeClass(root);
  // The root's parent is handed to every write as the scope, and the reader derives its scope from
  // its own root in the same way.
  Entity* scope = rootNode ? rootNode->GetParent() : nullptr;
  vec<StreamWord> cells(kPlatformHierarchyCategory, ALLOCATOR_DEFAULT);
  for (int e = 0; e < entities.Count(); ++e) {
    Entity* entity = entities[e];
    EntityType* type = entity->GetType();
    if (!type) continue;
    for (int i = 0; i < type->GetPropertyCount(); ++i) {
      if (!TakesHierarchyProperty(type, i, scriptsOnly)) continue;
      DataType* valueType = type->GetPropertyTypeByIndex(i);
      if (valueType) AppendHierarchyRecord(entity, type->GetPropertyIdByIndex(i), valueType, scope, cells, output);
    }
  }
}

// Returns how many properties were set, not how many records were read. A damaged record ends the
// walk, but the properties set before it stay changed.
int32_t DeserializeHierarchy(Entity* root, const uint32_t* input, int32_t count) {
  vec<Entity*> entities(kPlatformHierarchyCategory, ALLOCATOR_DEFAULT);
  CollectPlatformHierarchy(root, entities);
  HashMap<uint32_t, Entity*> byFragmentId(kPlatformHierarchyCategory, ALLOCATOR_DEFAULT, kPlatformHierarchyBuckets);
  for (int i = 0; i < entities.Count(); ++i) {
    // If two entities share a fragment id, the one collected later takes the slot and receives the
    // records of both.
    if (Entity** slot = byFragmentId.FindOrInsert(entities[i]->GetFragmentID())) *slot = entities[i];
  }
  Node* rootNode = CastToNodeClass(root);
  Entity* scope = rootNode ? rootNode->GetParent() : nullptr;
  Node* fragmentNode = rootNode ? rootNode->FindFragmentNode() : nullptr;
  FragmentNode* fragment = CastToFragmentNodeClass(fragmentNode);
  void* fragmentAsset = fragment ? static_cast<void*>(fragment->GetFragment()) : nullptr;

  int32_t applied = 0;
  // Kept in 64 bits so that adding a cell count read from the input, which may be close to 4
  // billion, cannot wrap.
  int64_t at = 0;
  vec<StreamWord> scratch(kPlatformHierarchyCategory, ALLOCATOR_DEFAULT);
  // A full header of four words must remain; one to three trailing words are ignored, and a count
  // of zero or less reads nothing.
  while (at + 4 <= count) {
    const uint32_t key = input[at], id = input[at + 1], typeId = input[at + 2];
    const int64_t n = input[at + 3];
    // With 20 words in all and a record at 10, 6 words are left for its value, so a claim of 7
    // stops the walk.
    const int64_t left = count - (at + 4);
    // A record that claims more cells than the list holds ends the walk.
    if (n > left) break;
    PropertyType* property = FindPropertyType(id);
    Entity* const* found = byFragmentId.Find(key);
    Entity* entity = found ? *found : nullptr;
    DataType* valueType = property ? property->GetValueType() : nullptr;
    // An unknown entity or property, or a changed value type, costs only this record: its length
    // is still usable, so the walk goes on behind it.
    if (!entity || !valueType || valueType->GetTypeId() != typeId) {
      at += 4 + n;
      continue;
    }
    // The value is read from a copy padded with zero words, measured first
    // so that no reader walks past the record.
    if (scratch.Count() < n + kValueStreamPadWords && !scratch.Resize(static_cast<int>(n) + kValueStreamPadWords)) break;
    if (n > 0) std::memcpy(scratch.Data(), input + at + 4, sizeof(StreamWord) * static_cast<size_t>(n));
    // Has to be done for every record, because scratch still holds the words of earlier ones.
    std::memset(scratch.Data() + n, 0, sizeof(StreamWord) * kValueStreamPadWords);
    const int64_t measured = MeasureValueStream(valueType, scratch.Data(), n);
    if (measured < 0 || measured > n) break;
    // An unresolved mark left on the entity by an earlier record is removed before this value is
    // read.
    entity->SetFlags(entity->GetFlags() & ~static_cast<uint32_t>(Entity::FLAG_UNRESOLVED_REFERENCE));
    ValueCell value[kPlatformValueCells] = {};
    const int32_t used = valueType->ReadFromStream(scratch.Data(), value, entity, static_cast<int32_t>(id), scope,
                                                   fragmentAsset);
    if (used < 0 || used > n) {
      // The failed read may already have filled part of the value, so it is released before
      // leaving.
      valueType->DestroyValue(value);
      break;
    }
    // The property may be known globally and yet be missing from this entity's type; the record is
    // then consumed but not counted.
    if (entity->GetType() && entity->GetType()->HasProperty(static_cast<int32_t>(id))) {
      entity->SetProperty(static_cast<int32_t>(id), value);
      ++applied;
    }
    valueType->DestroyValue(value);
    at += 4 + used;
  }
  return applied;
}

PlatformNode* CastToPlatformNode(Entity* entity) {
  // While the type is not registered, no entity passes, and the cast below is reached only after
  // IsOfType agrees.
  if (!entity || !PlatformNode::s_type || !entity->GetType() || !entity->GetType()->IsOfType(PlatformNode::s_type)) {
    return nullptr;
  }
  return static_cast<PlatformNode*>(entity);
}

PlatformNode* CreatePlatformNode() {
  // One return serves two cases: the existing node if there is one, otherwise null because the
  // type is not registered yet.
  if (g_platformNode || !PlatformNode::s_type) return g_platformNode;
  PlatformNode* node = static_cast<PlatformNode*>(PlatformNode::s_type->CreateInstance(0));
  if (!node) return nullptr;
  node->SetName("PlatformNode");
  if (EntityRegistry* registry = EntityRegistry::GetInstance()) registry->AddEngineGeneratedNode(node);
  // Recorded last, so GetPlatformNode does not hand out the node before it is named and
  // registered.
  g_platformNode = node;
  return node;
}

void DeletePlatformNode() {
  PlatformNode* node = g_platformNode;
  // Cleared before the deletion, so GetPlatformNode already answers null while the node is being
  // destroyed. A second call finds null and does nothing.
  g_platformNode = nullptr;
  if (node) DeleteEntity(node);
}

PlatformNode* GetPlatformNode() { return g_platformNode; }
