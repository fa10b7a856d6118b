// The pivot books as collision nodes reach them (ScenePivotBooks): books are
// loaded by name through the asset manager and held as counted references
// of the node; sheets are the books' pivot sheets.
#include "kernel/assets/book/pivotbookservices.h"

#include "kernel/assets/assetref.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/scenegraph/node.h"

namespace {

PivotSheet* PivotSheetOf(Entity* sheet) { return CastToPivotSheet(sheet); }

}  // namespace

// A failed load or an asset that is no pivot book gives null and takes no reference; each book
// returned must go back through Release with the same owner.
PivotBook* AssetPivotBooks::Acquire(const char* path, Entity* owner) {
  Asset* asset = LoadAssetForOwner(PivotBook::s_type, path, owner);
  PivotBook* book = CastToPivotBook(asset);
  if (book) AcquireAssetReference(book, owner);
  return book;
}

void AssetPivotBooks::Release(PivotBook* book, Entity* owner) {
  if (book) ReleaseAssetReference(book, owner);
}

const char* AssetPivotBooks::GetName(PivotBook* book) const { return book ? book->GetAssetName() : ""; }

Entity* AssetPivotBooks::GetEntity(PivotBook* book) const { return book; }

int AssetPivotBooks::GetSheetCount(PivotBook* book) const { return book ? book->GetBook()->GetSheetCount() : 0; }

Entity* AssetPivotBooks::GetSheet(PivotBook* book, int index) const {
  return book ? book->GetBook()->GetSheet(index) : nullptr;
}

Entity* AssetPivotBooks::FindSheetById(PivotBook* book, int64_t id) const {
  return book ? book->GetBook()->FindSheetById(id) : nullptr;
}

Entity* AssetPivotBooks::FindSheetByName(PivotBook* book, const char* name) const {
  return book ? book->GetBook()->FindSheetByName(name) : nullptr;
}

const char* AssetPivotBooks::GetSheetName(Entity* sheet) const {
  return sheet && sheet->GetName() ? sheet->GetName() : "";
}

// Zero stands for an entity that is no sheet.
int64_t AssetPivotBooks::GetSheetId(Entity* sheet) const {
  Sheet* s = CastToSheet(sheet);
  return s ? s->GetUniqueID() : 0;
}

// An entity that is no pivot sheet gives 0, whereas a new pivot sheet starts with mask 1.
uint32_t AssetPivotBooks::GetCollisionMask(Entity* sheet) const {
  PivotSheet* s = PivotSheetOf(sheet);
  return s ? s->GetCollisionMask() : 0;
}

void AssetPivotBooks::AddUser(Entity* sheet, Entity* node) {
  Sheet* s = CastToSheet(sheet);
  Node* n = CastToNodeClass(node);
  if (s && n) s->AddUser(n);
}

// Sheet::RemoveUser drops every entry of the node: after two AddUser calls one RemoveUser leaves
// none, so the calls are not counted in pairs.
void AssetPivotBooks::RemoveUser(Entity* sheet, Entity* node) {
  Sheet* s = CastToSheet(sheet);
  Node* n = CastToNodeClass(node);
  if (s && n) s->RemoveUser(n);
}

bool AssetPivotBooks::Apply(Entity* sheet, Entity* node) {
  // The node takes up every value of the sheet through its notifications.
  Sheet* s = CastToSheet(sheet);
  Node* n = CastToNodeClass(node);
  // A null node must not get through: the sheet would take it to mean every user and notify them
  // all. The node need not be in the user list, as NotifyUser speaks to it directly.
  if (!s || !n) return false;
  s->NotifyUser(n);
  return true;
}

bool AssetPivotBooks::IsPivotSheet(Entity* entity) const { return PivotSheetOf(entity) != nullptr; }

// Zero covers both an entity that is no pivot sheet and a sheet asked while no material system is
// present.
uint16_t AssetPivotBooks::GetMaterialIndex(Entity* sheet) const {
  PivotSheet* s = PivotSheetOf(sheet);
  return s ? s->GetMaterialIndex() : 0;
}
