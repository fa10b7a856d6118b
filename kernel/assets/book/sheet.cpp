/*
 * Implements the entity that a book lists: a unique id, a saved or volatile mark, the owner asset
 * and the nodes that use it. SetOwnerAsset must bind the sheet before Clone and DeleteThis can
 * work, because both reach the book through the pointer it sets. Changes travel outward as codes:
 * NotifyUser addresses one node or, given null, the whole user list. Derived sheets can override
 * NotifyUser and OnUniqueIDChanged to send further codes and to follow a new id.
 */
#include "kernel/assets/book/sheet.h"

#include "kernel/assets/asset.h"
#include "kernel/assets/book/book.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/toolbox/dialogs.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"

EntityType* Sheet::s_type = nullptr;

namespace {

// Descriptor bit 3, which the hidden sheet properties also carry.
const uint32_t kSheetDescriptorBit3 = 1u << 3;

int64_t GetUniqueIDThunk(void* object) { return static_cast<Sheet*>(static_cast<Entity*>(object))->GetUniqueID(); }
void SetUniqueIDThunk(void* object, int64_t id) { static_cast<Sheet*>(static_cast<Entity*>(object))->SetUniqueID(id); }
uint8_t IsVolatileThunk(void* object) { return static_cast<Sheet*>(static_cast<Entity*>(object))->IsVolatile(); }
void SetVolatileThunk(void* object, uint8_t on) { static_cast<Sheet*>(static_cast<Entity*>(object))->SetVolatile(on != 0); }
Entity* GetOwnerAssetThunk(void* object) { return static_cast<Sheet*>(static_cast<Entity*>(object))->GetOwnerAsset(); }
// CastToAsset turns an entity that is no asset into null, which SetOwnerAsset refuses, so the
// former owner stays.
void SetOwnerAssetThunk(void* object, Entity* asset) {
  static_cast<Sheet*>(static_cast<Entity*>(object))->SetOwnerAsset(CastToAsset(asset));
}

void SheetCloneMSG(void* object, ValueCell* args) {
  Sheet* sheet = static_cast<Sheet*>(static_cast<Entity*>(object));
  Book* book = sheet->GetBook();
  SetCellPointer(args, book ? static_cast<Entity*>(book->CloneSheet(sheet)) : nullptr);
}

void SheetDeleteThisMSG(void* object, ValueCell*) {
  Sheet* sheet = static_cast<Sheet*>(static_cast<Entity*>(object));
  Book* book = sheet->GetBook();
  // The last sheet stays, so this message cannot empty a book: with two sheets the first
  // DeleteThis succeeds and the next one only warns. Volatile sheets count too.
  if (book && book->GetSheetCount() > 1) {
    book->DeleteSheet(sheet);
    // The sheet is deleted by now, so the code below must not run, as it reads the sheet's name.
    return;
  }
  MessageDialog().Warning("Cannot delete sheet: %s, as it is the last sheet in the book",
                          sheet->GetName() ? sheet->GetName() : "");
}

void HideSheetProperty(PropertyDescriptor* descriptor) {
  // Lets Register pass the result of adding a property straight in, even when it is null.
  if (!descriptor) return;
  descriptor->SetHidden(true);
  descriptor->m_flags |= kSheetDescriptorBit3;
}

}  // namespace

int64_t NewSheetUniqueID() { return static_cast<int64_t>(UniqueID().AsInt64()); }

Sheet::Sheet(EntityType* type)
    : Entity(type),
      m_users(kSheetUserMemoryCategory, ALLOCATOR_DEFAULT),
      m_uniqueID(NewSheetUniqueID()),
      m_book(nullptr),
      m_isVolatile(0) {}

// Users are told while the list is still filled. Derived destructors have finished by now, so a
// virtual call that a user makes on the sheet reaches the Sheet version. The owner is cleared
// directly, because SetOwnerAsset refuses null.
Sheet::~Sheet() {
  NotifyUsers(NOTIFY_DESTROYED);
  m_ownerAsset.Set(nullptr);
  m_users.Clear();
}

int32_t Sheet::GetSize() const { return static_cast<int32_t>(sizeof(Sheet)); }

void Sheet::OnNameChanged() { NotifyUsers(NOTIFY_CHANGED); }

void Sheet::CollectPropertyInstances(vec<ValueCell*>& list) {
  Entity::CollectPropertyInstances(list);
  static const char* const kHidden[] = {"fragmentID", "id", "typename", "userealtime", "recordInSavepoints"};
  for (const char* name : kHidden) {
    const int32_t id = GetPropertyId(name);
    // A name without a property id has no instances to take out.
    if (id != -1) RemovePropertyInstances(id, this, list);
  }
}

void Sheet::OnUniqueIDChanged(int64_t) {}

void Sheet::NotifyUser(Node* node) { SendNotify(node, NOTIFY_CHANGED); }

void Sheet::SendNotify(Node* node, int code) {
  if (node)
    node->OnNotify(this, code);
  else
    NotifyUsers(code);
}

// The new id is stored first, since an override reads it through GetUniqueID and gets only the old
// one as argument. The hook runs even when the id does not change.
void Sheet::SetUniqueID(int64_t id) {
  const int64_t old = m_uniqueID;
  m_uniqueID = id;
  OnUniqueIDChanged(old);
}

Asset* Sheet::GetOwnerAsset() const { return CastToAsset(m_ownerAsset.Get()); }

// A null asset leaves the former owner and book in place. The book pointer is what the asset gives
// at this moment; the sheet is not added to that book's list here.
bool Sheet::SetOwnerAsset(Asset* asset) {
  if (!asset) {
    FormLogLine("[Sheet] %s: a sheet needs an owner asset\n", GetName() ? GetName() : "");
    return false;
  }
  m_ownerAsset.Set(asset);
  m_book = const_cast<Book*>(asset->GetConstBook());
  return true;
}

// Duplicates are kept, so a node added twice is told twice of each change.
void Sheet::AddUser(Node* node) { m_users.PushBack(node); }

void Sheet::RemoveUser(Node* node) {
  // Runs backwards so that an Erase moves no entry still to be checked.
  for (int i = m_users.Count() - 1; i >= 0; --i)
    if (m_users[i] == node) m_users.Erase(i);
}

void Sheet::NotifyUsers(int code) {
  // A user may drop the sheet while it hears the news.
  vec<Node*> users(m_users, kSheetUserMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < users.Count(); ++i) users[i]->OnNotify(this, code);
}

Entity* Sheet::Create(int, EntityType* type) { return new Sheet(type); }

EntityType* Sheet::Register() {
  if (s_type) return s_type;
  // Asset::s_type is handed over below as the type of ownerAsset, so the asset type is registered
  // first.
  RegisterAssetType();
  EntityType* type = new EntityType("Sheet", g_entityType);
  s_type = type;
  type->SetFactory(Sheet::Create);
  type->AddBigIntegerProperty("uniqueID", GetUniqueIDThunk, "Sheet::GetUniqueIDAsInt64", SetUniqueIDThunk,
                              "Sheet::SetUniqueIDAsInt64", nullptr, "int64");
  HideSheetProperty(type->AddTruthProperty("isVolatile", IsVolatileThunk, "Sheet::IsVolatile", SetVolatileThunk,
                                           "Sheet::SetVolatile", nullptr, "bool"));
  HideSheetProperty(type->AddEntityPropertyOf(Asset::s_type, "ownerAsset", GetOwnerAssetThunk, "Sheet::GetOwnerAsset",
                                              SetOwnerAssetThunk, "Sheet::SetOwnerAsset", nullptr, "Asset*"));
  type->AddMessageHandler("Clone:entity", SheetCloneMSG, nullptr, "Sheet::CloneMSG");
  type->AddMessageHandler("DeleteThis", SheetDeleteThisMSG, "control=button|text=Delete Sheet", "Sheet::DeleteThisMSG");
  type->Finalize();
  return type;
}

void Sheet::Unregister() {
  delete s_type;
  s_type = nullptr;
}

// Gives null for every entity while the type is not registered, so sheets can be cast only between
// Register and Unregister.
Sheet* CastToSheet(Entity* entity) {
  return entity && Sheet::s_type && entity->GetType() && entity->GetType()->IsOfType(Sheet::s_type)
             ? static_cast<Sheet*>(entity)
             : nullptr;
}
