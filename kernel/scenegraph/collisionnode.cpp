/*
 * Ties a scene node to a physics body, a pivot sheet picked from a pivot book, an optional AI
 * entity and the scripts that listen for its contacts. The physics, pivot book and AI services are
 * fetched at each use and may be null, in which case that part of the work is skipped. Contact
 * records come in through AddContactPointInfo, wait in a list the node owns and go out as script
 * messages in Update. Changes of sheet, type or transform are passed on to the body, while
 * SyncTransformFromPhysics brings a simulated pose back.
 */
#include "kernel/scenegraph/collisionnode.h"

#include <cinttypes>
#include <cstring>

#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/str.h"

// While this is null, CastToCollisionNode rejects every entity, so the AI queries find no nodes.
EntityType* CollisionNode::s_type = nullptr;
// While this is null, contact messages are still sent, but their argument is a zero cell instead
// of a filled struct.
StructType* CollisionNode::s_contactInfoType = nullptr;
StructType* CollisionNode::s_aiObjectInfoType = nullptr;
const char* const CollisionNode::kDefaultPivotBook = "/pivotbooks/default.pb";

namespace {

// Turns a missing entity or name into an empty string, so the result can go straight to a %s
// format.
const char* NameOf(const Entity* entity) {
  const char* name = entity ? entity->GetName() : nullptr;
  return name ? name : "";
}

// Clears the bit that separates upper from lower case in ASCII: 'P' is 0x50 and 'p' is 0x70, and
// both become 0x50.
bool SameIgnoringCase(char a, char b) { return (a & ~0x20) == (b & ~0x20); }

bool IsKinematicOrDynamic(int32_t movementType) { return movementType == 1 || movementType == 2; }

// The "PhysicsContactInfo" field order.
enum { FIELD_TYPE, FIELD_ACTOR_A, FIELD_ACTOR_B, FIELD_POINT, FIELD_NORMAL, FIELD_T, FIELD_MOTION };

void WriteVectorCells(ValueCell* cells, const Vector& v) {
  SetCellFloat(cells, v.x);
  SetCellFloat(cells + 1, v.y);
  SetCellFloat(cells + 2, v.z);
}

// A new "PhysicsContactInfo" value holding the record's fields.
void MakeContactValue(const StructType* type, const PhysicsContactRecord& r, ValueCell* value) {
  type->InitValue(value);
  // Without an entry there are no field cells to write to. The value is left as InitValue made it
  // and is still sent and destroyed by DeliverContacts.
  if (!StructType::GetEntry(value)) return;
  SetCellInt(type->GetFieldCells(value, FIELD_TYPE), r.type);
  SetCellPointer(type->GetFieldCells(value, FIELD_ACTOR_A), r.actorA);
  SetCellPointer(type->GetFieldCells(value, FIELD_ACTOR_B), r.actorB);
  WriteVectorCells(type->GetFieldCells(value, FIELD_POINT), r.point);
  WriteVectorCells(type->GetFieldCells(value, FIELD_NORMAL), r.normal);
  SetCellFloat(type->GetFieldCells(value, FIELD_T), r.t);
  WriteVectorCells(type->GetFieldCells(value, FIELD_MOTION), r.motionOrForce);
}

// An id of -1 means that the subscriber named no callback for this kind of contact, or that the
// record is neither an added nor a removed point. The receiver is looked up again for each
// message, since an earlier handler may have deleted it.
void Send(const CollisionNode::Subscription& s, int32_t type, ValueCell* value) {
  const int32_t id = type == PhysicsContactRecord::POINT_ADDED     ? s.addedId
                     : type == PhysicsContactRecord::POINT_REMOVED ? s.removedId
                                                                   : -1;
  Entity* receiver = s.receiver.Get();
  if (id != -1 && receiver) receiver->SendMessage(static_cast<uint32_t>(id), value);
}

// Runs backwards so that erasing an entry does not move those still to be visited.
void DropDeadReceivers(vec<CollisionNode::Subscription>& list) {
  for (int i = list.Count() - 1; i >= 0; --i)
    if (!list[i].receiver.Get()) list.Erase(i);
}

}  // namespace

// Compares everything between the first '(' and the first ')', without outer spaces and ignoring
// case. "OnHit( PhysicsContactInfo )" matches "physicscontactinfo", while a signature with a
// second argument differs in length and fails.
bool SignatureHasArgument(const char* signature, const char* argument) {
  const char* open = signature ? std::strchr(signature, '(') : nullptr;
  const char* close = signature ? std::strchr(signature, ')') : nullptr;
  if (!open || !close || close < open) return false;
  const char* begin = open + 1;
  const char* end = close;
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  const size_t length = std::strlen(argument);
  if (static_cast<size_t>(end - begin) != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (!SameIgnoringCase(begin[i], argument[i])) return false;
  return true;
}

// ---------------------------------------------------------------- lifetime

CollisionNode::CollisionNode(EntityType* type)
    : PivotNode(type),
      m_pivotBook(nullptr),
      m_pivotSheetId(0),
      m_aiEntity(nullptr),
      m_physicsType(1),
      m_movementType(0),
      m_followTerrain(1),
      m_pendingContacts(kContactListCategory, ALLOCATOR_DEFAULT),
      m_subscribers(kSubscriptionCategory, ALLOCATOR_DEFAULT),
      m_firstContactSubscribers(kSubscriptionCategory, ALLOCATOR_DEFAULT),
      m_nodeCollisionMask(0),
      m_dynamicObstacle(0),
      m_includeInAIVisibilityCache(0),
      m_attachment(nullptr) {
  // Starts on the first sheet of the default book. The node is registered as a user of the sheet
  // but the sheet is not applied here; that happens when SetPivotSheetID runs, for instance from
  // UpdateWorldBounds.
  if (ScenePivotBooks* books = GetScenePivotBooks()) {
    m_pivotBook = books->Acquire(kDefaultPivotBook, this);
    Entity* first = m_pivotBook ? books->GetSheet(m_pivotBook, 0) : nullptr;
    if (first) {
      m_pivotSheet.Set(first);
      m_pivotSheetId = books->GetSheetId(first);
      books->AddUser(first, this);
    }
  }
  // The node owns the attachment made by the factory and deletes it in the destructor.
  if (CollisionNodeAttachmentFactory factory = GetCollisionNodeAttachmentFactory()) m_attachment = factory(this);
  if (SceneCollisionPhysics* physics = GetSceneCollisionPhysics()) {
    Entity* body = physics->CreateBody(this);
    if (body) {
      m_body.Set(body);
      physics->SetBodyOwner(body, this);
    }
  }
}

CollisionNode::~CollisionNode() {
  delete m_attachment;
  m_attachment = nullptr;
  // The sheet belongs to the pivot book, so its use is given back before the book itself is
  // released at the end.
  ReleasePivotSheet();
  if (SceneAIWorld* ai = GetSceneAIWorld()) {
    if (m_aiEntity) ai->DestroyEntity(m_aiEntity);
  }
  m_aiEntity = nullptr;
  if (Entity* body = m_body.Get()) {
    // The reference is cleared before the delete, so code reached while the body goes away no
    // longer finds it through this node.
    m_body.Set(nullptr);
    DeleteEntity(body);
  }
  FreePendingContacts();
  m_subscribers.Clear();
  m_firstContactSubscribers.Clear();
  ScenePivotBooks* books = GetScenePivotBooks();
  if (m_pivotBook && books) books->Release(m_pivotBook, this);
  m_pivotBook = nullptr;
}

// The list owns its records, so they must be freed one by one before the pointers are dropped.
void CollisionNode::FreePendingContacts() {
  for (int i = 0; i < m_pendingContacts.Count(); ++i) FreeContactRecord(m_pendingContacts[i]);
  m_pendingContacts.Clear();
}

// ---------------------------------------------------------------- node operations

void CollisionNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  PivotNode::CollectPropertyInstances(list);
  // Physics type 0 has no use for a movement type, so the property is taken off the list.
  if (m_physicsType == 0) {
    const int id = GetPropertyId("movementType");
    if (id != -1) RemovePropertyInstances(id, this, list);
  }
  const int sheetId = GetPropertyId("pivotSheet_Id");
  ValueCell* instance = sheetId != -1 ? FindPropertyInstance(sheetId, this, list) : nullptr;
  ScenePivotBooks* books = GetScenePivotBooks();
  if (!instance || !books || !m_pivotBook) return;
  Str items;
  const int count = books->GetSheetCount(m_pivotBook);
  for (int i = 0; i < count; ++i) {
    Entity* sheet = books->GetSheet(m_pivotBook, i);
    // Builds the choices as name:id pairs joined by commas without a trailing one. Sheets "box"
    // with id 12 and "trigger" with id 15 give "box:12,trigger:15".
    items += fstr("%s:%" PRId64 "%s", books->GetSheetName(sheet), books->GetSheetId(sheet), i + 1 < count ? "," : "");
  }
  PropertyInstance(instance).SetItems(items.CStr());
}

void CollisionNode::SetParent(Entity* parent) {
  PivotNode::SetParent(parent);
  UpdateWorldTransform();
}

void CollisionNode::Update() {
  // Contacts that are already waiting are kept while the node is disabled and go out in the first
  // update after it is enabled again.
  if (!IsSubscribingToCollisionInfo() || !IsEnabledInHierarchy()) return;
  DeliverContacts();
}

void CollisionNode::DeliverContacts() {
  if (m_pendingContacts.Count() == 0) return;
  DropDeadReceivers(m_subscribers);
  DropDeadReceivers(m_firstContactSubscribers);
  // Handlers may subscribe or unsubscribe while they run: deliver to the
  // lists as they are now.
  vec<Subscription> first(m_firstContactSubscribers, kSubscriptionCategory, ALLOCATOR_DEFAULT);
  vec<Subscription> every(m_subscribers, kSubscriptionCategory, ALLOCATOR_DEFAULT);
  // The records move to a local list and the member is emptied before any handler runs. A contact
  // reported by a handler therefore waits for the next delivery instead of changing the list being
  // walked, and each record is freed exactly once below.
  vec<PhysicsContactRecord*> pending(m_pendingContacts, kContactListCategory, ALLOCATOR_DEFAULT);
  m_pendingContacts.Clear();
  for (int i = 0; i < pending.Count(); ++i) {
    PhysicsContactRecord* record = pending[i];
    ValueCell value = 0;
    if (s_contactInfoType) MakeContactValue(s_contactInfoType, *record, &value);
    // First-contact subscribers get the first record of the batch and no others: with three
    // waiting records they are sent one message and ordinary subscribers up to three. If that
    // first record is of a kind they named no callback for, they get nothing from this batch.
    if (i == 0)
      for (int k = 0; k < first.Count(); ++k) Send(first[k], record->type, &value);
    for (int k = 0; k < every.Count(); ++k) Send(every[k], record->type, &value);
    // All receivers of a record share one value, so it is destroyed after the last send.
    if (s_contactInfoType) s_contactInfoType->DestroyValue(&value);
    FreeContactRecord(record);
  }
}

void CollisionNode::ReleaseResources() {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  // Lets go of the PhysX actors while the body entity stays, so RebuildPhysics can create them
  // again later.
  if (physics && m_body.Get()) physics->ReleasePhysXActors(m_body.Get());
}

void CollisionNode::OnNotify(Entity*, int code) {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = m_body.Get();
  switch (code) {
    case NOTIFY_SHEET_DROPPED:
      // Id 0 drops both the reference and the stored id, so UpdateWorldBounds will not try to
      // select the lost sheet again.
      SetPivotSheetID(0);
      break;
    case NOTIFY_MATERIALS_CHANGED:
      if (physics && body) physics->RefreshShapeMaterials(body);
      break;
    case NOTIFY_FILTERS_CHANGED:
      if (physics && body) physics->RefreshShapeFilters(body);
      break;
    default:
      break;
  }
}

void CollisionNode::OnActivationChanged() {
  PivotNode::OnActivationChanged();
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  if (physics && m_body.Get()) {
    if (IsEnabledInHierarchy()) physics->Enable(m_body.Get());
    else physics->Disable(m_body.Get());
  }
  SceneAIWorld* ai = GetSceneAIWorld();
  // The AI part concerns dynamic obstacles alone. Disabling takes the AI entity out of the world
  // without destroying it, and enabling puts the same one back.
  if (!ai || !m_dynamicObstacle) return;
  if (IsEnabledInHierarchy()) AddAIObstacle();
  else if (m_aiEntity && ai->IsInWorld(m_aiEntity)) ai->RemoveFromWorld(m_aiEntity);
}

void CollisionNode::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  // The stored sheet is applied again before the rebuild, so the actors are created from the
  // sheet's current contents. The id may change here if the sheet is no longer in the book.
  if (m_pivotSheetId != 0) SetPivotSheetID(m_pivotSheetId);
  RebuildPhysics();
  RefreshUpdateRegistration();
}

// Bit 1 is set by SyncTransformFromPhysics. Returning on it keeps a simulated pose from being
// pushed back into the simulation it came from. While the registry defers updates, no poses are
// pushed either.
void CollisionNode::OnTransformChanged(uint32_t flags) {
  PivotNode::OnTransformChanged(flags);
  if (flags & 1u) return;  // the change came from the simulation
  if (m_physicsType == 0) return;
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (registry && registry->GetDeferUpdates()) return;
  PushActorPoses(true);
}

// ---------------------------------------------------------------- physics

void CollisionNode::SetPivotBook(PivotBook* book) {
  // Takes over a use of the book that the caller has already acquired for this node and gives back
  // the use of the former one. Null keeps the current book, and the selected sheet is not changed
  // here.
  if (!book) return;
  ScenePivotBooks* books = GetScenePivotBooks();
  if (m_pivotBook && m_pivotBook != book && books) books->Release(m_pivotBook, this);
  m_pivotBook = book;
}

void CollisionNode::SyncTransformFromPhysics() {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = m_body.Get();
  if (m_physicsType == 4 || !physics || !body) return;
  // A single node transform can stand for just one actor, so bodies with none or several are left
  // alone, as is physics type 4.
  if (physics->GetActorCount(body) != 1) return;
  physics->FetchSimulatedPoses(body);
  Vector position;
  Quat orientation;
  physics->GetActorPose(physics->GetActor(body, 0), &position, &orientation);
  // The 1u marks the change as coming from the simulation, which OnTransformChanged tests for.
  GetTransform().SetWorldPosAndOrient(position, orientation, 1u | TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
}

// Supplies one transform, the node's own. The list holds pointers, so it is valid while those
// transforms live.
void CollisionNode::CollectActorTransforms(vec<const PivotTransform*>& list) { list.PushBack(&GetTransform()); }

void CollisionNode::PushActorPoses(bool skipActiveDynamic) {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = m_body.Get();
  if (!physics || !body || physics->IsEmpty(body)) return;
  vec<const PivotTransform*> transforms(kContactListCategory, ALLOCATOR_DEFAULT);
  transforms.Reserve(kActorTransformReserve);
  CollectActorTransforms(transforms);
  physics->SetActorPoses(body, transforms, skipActiveDynamic);
}

void CollisionNode::RebuildPhysics() {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = m_body.Get();
  if (!physics || !body || physics->IsEmpty(body)) return;
  // The order matters: the old PhysX actors go first, then the poses are written with nothing
  // skipped, and the new actors are created last so that they start at the node's current
  // transform.
  physics->ReleasePhysXActors(body);
  PushActorPoses(false);
  physics->CreatePhysXActors(body, m_movementType);
}

void CollisionNode::CreatePhysicsActors() {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = m_body.Get();
  if (!physics || !body) return;
  const int count = physics->GetActorCount(body);
  if (count == 0) return;
  // The replacements are built in a separate list because their properties are copied from the old
  // actors, which must stay in the body until the loop ends. An actor that cannot be created is
  // left out.
  vec<Entity*> actors(kContactListCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < count; ++i) {
    Entity* old = physics->GetActor(body, i);
    Entity* actor = physics->CreateActor(physics->GetClothFlag(old), m_physicsType, m_movementType, this);
    if (!actor) continue;
    physics->CopyActorProperties(actor, old);
    actors.PushBack(actor);
  }
  physics->ClearActors(body);
  for (int i = 0; i < actors.Count(); ++i) physics->AddActor(body, actors[i]);
  // The joints were attached to the actors just replaced, so they have to be connected to the new
  // ones.
  physics->ReattachJoints(body);
}

void CollisionNode::SetArticulatedBody(Entity* body) {
  Entity* old = m_body.Get();
  // Setting the same body again must stop here, since the code below would delete the body the
  // node still uses.
  if (old == body) return;
  m_body.Set(body);
  if (old) DeleteEntity(old);
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  if (body && physics) physics->SetBodyOwner(body, this);
}

void CollisionNode::SetPhysicsType(int32_t type) {
  if (type == m_physicsType) return;
  // Stored before CreatePhysicsActors, which reads it for the new actors.
  m_physicsType = type;
  ScenePivotBooks* books = GetScenePivotBooks();
  // Type 2 switches to the sheet named "trigger" if the book has one; otherwise the current sheet
  // stays. This comes before the actors are recreated, so they are copied from the body as the new
  // sheet left it.
  if (type == 2 && books && m_pivotBook) {
    if (Entity* trigger = books->FindSheetByName(m_pivotBook, "trigger")) SetPivotSheetID(books->GetSheetId(trigger));
  }
  CreatePhysicsActors();
  UpdateWorldTransform();
}

void CollisionNode::SetMovementType(int32_t type) {
  if (type == m_movementType) return;
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  // The body is told directly, so unlike a change of physics type this does not recreate the
  // actors here.
  if (physics && m_body.Get()) physics->SetMovementType(m_body.Get(), type);
  m_movementType = type;
}

void CollisionNode::SetNodeCollisionMask(int32_t mask) {
  m_nodeCollisionMask = mask;
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  if (physics && m_body.Get()) physics->RefreshShapeFilters(m_body.Get());
}

// ---------------------------------------------------------------- pivot sheets

const char* CollisionNode::GetPivotBookName() const {
  ScenePivotBooks* books = GetScenePivotBooks();
  return m_pivotBook && books ? books->GetName(m_pivotBook) : "";
}

void CollisionNode::SetPivotBookByName(const char* name) {
  ScenePivotBooks* books = GetScenePivotBooks();
  // An empty name or a failed acquire gives null, which SetPivotBook ignores, so the current book
  // stays. The world transform is refreshed in each case.
  PivotBook* book = books && name && name[0] ? books->Acquire(name, this) : nullptr;
  if (book && book == m_pivotBook) books->Release(book, this);  // one use per owner
  else SetPivotBook(book);
  UpdateWorldTransform();
}

// Leaves m_pivotSheetId alone; SetPivotSheetID sets it right after this call.
void CollisionNode::ReleasePivotSheet() {
  Entity* sheet = m_pivotSheet.Get();
  if (!sheet) return;
  if (ScenePivotBooks* books = GetScenePivotBooks()) books->RemoveUser(sheet, this);
  m_pivotSheet.Set(nullptr);
}

bool CollisionNode::SetPivotSheetID(int64_t id) {
  ReleasePivotSheet();
  // The id is kept even if no book is available yet, so that UpdateWorldBounds can try it again
  // later.
  m_pivotSheetId = id;
  if (id == 0) return false;
  ScenePivotBooks* books = GetScenePivotBooks();
  if (!books || !m_pivotBook) return false;
  Entity* sheet = books->FindSheetById(m_pivotBook, id);
  // An unknown id falls back to the first sheet and the stored id follows it. With sheets 7 and 9
  // in the book, asking for 40 selects sheet 7 and stores 7. If the book has no sheets, 40 stays
  // stored and no sheet is selected.
  if (!sheet) {
    sheet = books->GetSheet(m_pivotBook, 0);
    if (!sheet) return false;
    m_pivotSheetId = books->GetSheetId(sheet);
  }
  m_pivotSheet.Set(sheet);
  books->AddUser(sheet, this);
  return books->Apply(sheet, this);
}

bool CollisionNode::SetPivotSheetByName(const char* name) {
  ScenePivotBooks* books = GetScenePivotBooks();
  Entity* sheet = books && m_pivotBook && name ? books->FindSheetByName(m_pivotBook, name) : nullptr;
  if (!sheet) return false;
  // The result of applying the sheet is not passed on: true means that the name was found.
  SetPivotSheetID(books->GetSheetId(sheet));
  return true;
}

uint32_t CollisionNode::GetPivotSheetMask() const {
  ScenePivotBooks* books = GetScenePivotBooks();
  Entity* sheet = m_pivotSheet.Get();
  return books && sheet ? books->GetCollisionMask(sheet) : 0;
}

// True when neither mask shares a bit with its argument; one match is enough to be inside. With
// node mask 0x4 and sheet mask 0x1, the bits 0x2 and 0x2 are outside, while 0x2 and 0x3 are not,
// because 0x3 & 0x1 is nonzero. Without a sheet its mask is 0 and the node mask decides alone.
bool CollisionNode::IsOutsideMasks(uint32_t nodeBits, uint32_t sheetBits) const {
  return (nodeBits & static_cast<uint32_t>(m_nodeCollisionMask)) == 0 && (sheetBits & GetPivotSheetMask()) == 0;
}

// ---------------------------------------------------------------- contacts

bool CollisionNode::SubscribeToCollisionInfo(Entity* receiver, const char* added, const char* removed) {
  return Subscribe(m_subscribers, receiver, added, removed);
}

bool CollisionNode::SubscribeToCollisionInfoFirstContact(Entity* receiver, const char* added, const char* removed) {
  return Subscribe(m_firstContactSubscribers, receiver, added, removed);
}

// Either callback text may be null or empty and then keeps the id -1, which Send skips. A text
// with a wrong signature rejects the whole request, even if the other one is valid.
bool CollisionNode::Subscribe(vec<Subscription>& list, Entity* receiver, const char* added, const char* removed) {
  const char* texts[2] = {added, removed};
  int32_t ids[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    if (!texts[i] || !texts[i][0]) continue;
    if (!SignatureHasArgument(texts[i], "physicscontactinfo")) {
      FormWarning("SubscribeToCollisionInfo",
                  "[Script Runtime] SubscribeToCollisionInfo: Signature of callback method should be \"<message "
                  "name>(physicscontactinfo)\"  \n");
      return false;
    }
    ids[i] = GetMessageId(texts[i]);
  }
  // A subscription without a receiver could never be delivered.
  if (!receiver) return false;
  for (int i = 0; i < list.Count(); ++i) {
    const Subscription& s = list[i];
    // A duplicate has the same receiver and both ids equal. The same receiver may subscribe again
    // with another callback and then gets messages for both entries.
    if (s.receiver.Get() == receiver && s.addedId == ids[0] && s.removedId == ids[1]) {
      FormLogLine(
          "[Script Runtime] SubscribeToCollisionInfo: Collision callback with sender=%s(%i) and receiver=%s(%i) "
          "already exists. Ignoring subscription request",
          NameOf(this), GetSessionID(), NameOf(receiver), receiver->GetSessionID());
      return false;
    }
  }
  Subscription subscription;
  subscription.receiver.Set(receiver);
  subscription.addedId = ids[0];
  subscription.removedId = ids[1];
  if (!list.PushBack(subscription)) return false;
  // Contacts are delivered from Update, so the registration has to be checked again whenever the
  // subscriber lists change.
  RefreshUpdateRegistration();
  return true;
}

void CollisionNode::UnsubscribeFromCollisionInfo(Entity* receiver) {
  Unsubscribe(m_subscribers, receiver);
}

void CollisionNode::UnsubscribeFromCollisionInfoFirstContact(Entity* receiver) {
  Unsubscribe(m_firstContactSubscribers, receiver);
}

// Removes all entries of the receiver from this list, whatever their callbacks were. Walking
// backwards keeps the remaining indices valid.
void CollisionNode::Unsubscribe(vec<Subscription>& list, Entity* receiver) {
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list[i].receiver.Get() == receiver) list.Erase(i);
  RefreshUpdateRegistration();
}

// Takes ownership of the record whatever happens: it is either queued and freed after delivery, or
// freed here. The caller must not use it after the call.
void CollisionNode::AddContactPointInfo(PhysicsContactRecord* record) {
  if (!record) return;
  // A failed push ends in the same warning and free as a node that is disabled or has no
  // subscribers.
  if (IsSubscribingToCollisionInfo() && IsEnabledInHierarchy() && m_pendingContacts.PushBack(record)) return;
  FormWarning("AddContactPointInfo",
              "CollisionNode::AddContactPointInfo() called without first ensuring that node: "
              "IsSubscribingToCollisionInfo() '%d' and IsEnabled() '%d' (Node: '%s')",
              IsSubscribingToCollisionInfo() ? 1 : 0, IsEnabledInHierarchy() ? 1 : 0, NameOf(this));
  FreeContactRecord(record);
}

// ---------------------------------------------------------------- AI

bool CollisionNode::HasAIEntityInWorld() const {
  SceneAIWorld* ai = GetSceneAIWorld();
  return ai && m_aiEntity && ai->IsInWorld(m_aiEntity);
}

// The flag is stored even without an AI world. Turning it off takes the AI entity out of the world
// but keeps it, so turning it on again reuses that entity instead of making a new one.
void CollisionNode::SetDynamicObstacle(bool on) {
  if ((m_dynamicObstacle != 0) == on) return;
  m_dynamicObstacle = on ? 1 : 0;
  SceneAIWorld* ai = GetSceneAIWorld();
  if (!ai) return;
  if (on) {
    ai->AddObstacleNode(this);
    // A new AI entity joins the world as it is made.
    if (m_aiEntity) AddAIObstacle();
    else CreateAIObstacle();
  } else if (m_aiEntity && ai->IsInWorld(m_aiEntity)) {
    ai->RemoveFromWorld(m_aiEntity);
  }
}

void CollisionNode::CreateAIObstacle() {
  SceneAIWorld* ai = GetSceneAIWorld();
  // Needs movement type 1 or 2 and makes at most one entity; for other movement types the node
  // stays a dynamic obstacle without an AI entity.
  if (!ai || m_aiEntity || !IsKinematicOrDynamic(m_movementType)) return;
  Str className(m_includeInAIVisibilityCache ? "AIVisibleObject" : "");
  // The class name is "AIVisibleObjectDynamicObstacle" when the node is in the visibility cache
  // and "DynamicObstacle" otherwise. It is fixed at creation, so the flag must be set before this
  // runs.
  className += "DynamicObstacle";
  m_aiEntity = ai->CreateEntity(className.CStr(), this);
  if (m_aiEntity) AddAIObstacle();
}

void CollisionNode::AddAIObstacle() {
  SceneAIWorld* ai = GetSceneAIWorld();
  // Does nothing if the entity is already in the world or the node is disabled, so it may be
  // called repeatedly; OnActivationChanged calls it again once the node is enabled.
  if (!ai || !m_aiEntity || !IsEnabledInHierarchy() || ai->IsInWorld(m_aiEntity)) return;
  if (!ai->AddToWorld(m_aiEntity))
    FormLogLine(
        "Couldn't add ai entity for AIBrainNode with session id %d. Please refer to the Wayfind log channel for "
        "more info.",
        GetSessionID());
}

// Appends to the list without clearing it. Nothing is added unless this node is enabled and its
// own AI entity is in the world, since distance and visibility are measured from that entity.
void CollisionNode::CollectAIObjects(vec<AIObjectInfo>& out) const {
  SceneAIWorld* ai = GetSceneAIWorld();
  if (!HasAIEntityInWorld() || !IsEnabledInHierarchy()) return;
  static const char* const kProfiles[] = {"DynamicObstacleProfile", "AIVisibleObjectProfile"};
  for (const char* profile : kProfiles) {
    vec<AIEntity*> entities;
    ai->GetProfileEntities(profile, entities);
    for (int i = 0; i < entities.Count(); ++i) {
      CollisionNode* node = CastToCollisionNode(ai->GetNode(entities[i]));
      // Leaves out the node itself, AI entities that belong to no collision node, and nodes not
      // flagged for the visibility cache.
      if (!node || node == this || !node->m_includeInAIVisibilityCache) continue;
      AIObjectInfo info;
      info.node = node;
      info.distance = ai->GetDistance(m_aiEntity, entities[i]);
      info.visible = ai->IsVisible(m_aiEntity, entities[i]);
      out.PushBack(info);
    }
  }
}

bool CollisionNode::IsTargetVisible(Entity* target) const {
  const CollisionNode* other = CastToCollisionNode(target);
  if (!other || !HasAIEntityInWorld() || !other->HasAIEntityInWorld()) return false;
  if (!IsEnabledInHierarchy() || !other->IsEnabledInHierarchy()) return false;
  // The AI world needs no null test here, because HasAIEntityInWorld has already failed if there
  // is none.
  return GetSceneAIWorld()->IsVisible(m_aiEntity, other->m_aiEntity);
}

// Returns -1 when there is no distance to give: the target is not a collision node, or either node
// is disabled or has no AI entity in the world. Callers must test for it before looking for the
// smallest distance.
float CollisionNode::GetTargetDistance(Entity* target) const {
  const CollisionNode* other = CastToCollisionNode(target);
  if (!other || !HasAIEntityInWorld() || !other->HasAIEntityInWorld()) return -1.0f;
  if (!IsEnabledInHierarchy() || !other->IsEnabledInHierarchy()) return -1.0f;
  return GetSceneAIWorld()->GetDistance(m_aiEntity, other->m_aiEntity);
}

// True means that the query could be made, not that something was found. With no neighbour the
// node is null, the distance -1 and visible false, so callers have to check info.node.
bool CollisionNode::GetNearestAIObject(AIObjectInfo& info) const {
  if (!HasAIEntityInWorld() || !IsEnabledInHierarchy()) return false;
  SceneAIWorld* ai = GetSceneAIWorld();
  AIEntity* nearest = ai->GetNearest(m_aiEntity);
  info.node = nearest ? CastToCollisionNode(ai->GetNode(nearest)) : nullptr;
  info.distance = info.node && info.node->m_aiEntity ? ai->GetDistance(m_aiEntity, nearest) : -1.0f;
  info.visible = nearest ? ai->IsVisible(m_aiEntity, nearest) : false;
  return true;
}

// The type test must come before the static_cast, which checks nothing itself. A null entity, or
// one without a type, gives null, so callers can pass on lookup results unchecked.
CollisionNode* CastToCollisionNode(Entity* entity) {
  if (!entity || !CollisionNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(CollisionNode::s_type) ? static_cast<CollisionNode*>(entity) : nullptr;
}
