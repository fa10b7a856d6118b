/*
 * Ties an asset to a Book of PivotSheet entities: info files and derived data hold both the
 * asset's own part and the embedded book, in an order that the reading and writing methods share.
 * Script reaches the book through the free thunks, which turn the untyped object pointer back into
 * a PivotBook and forward to GetBook or to the list property. Each constructed book enters a
 * module-wide list and leaves it in its destructor, and the lookup by book id walks that list.
 * Register must have run before CastToPivotBook can recognise a book.
 */
#include "kernel/assets/book/pivotbook.h"

#include <cstring>

#include "kernel/assets/book/pivotsheet.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/str.h"
#include "libs/xml/xmldocument.h"

AssetType* PivotBook::s_type = nullptr;

namespace {

// Every live pivot book, in the order they were made; the list exists
// while there are books.
vec<PivotBook*>* g_pivotBooks = nullptr;

void AddLivePivotBook(PivotBook* book) {
  if (!g_pivotBooks) g_pivotBooks = new vec<PivotBook*>(kAssetTypeMemoryCategory, ALLOCATOR_DEFAULT);
  g_pivotBooks->PushBack(book);
}

// Walks backwards so that an Erase does not shift entries still to be checked. Once the last book
// leaves, the list itself is deleted and the pointer nulled, so the next constructor starts a new
// one and the readers have to test for null.
void RemoveLivePivotBook(PivotBook* book) {
  if (!g_pivotBooks) return;
  for (int i = g_pivotBooks->Count() - 1; i >= 0; --i)
    if ((*g_pivotBooks)[i] == book) g_pivotBooks->Erase(i);
  if (g_pivotBooks->Count() > 0) return;
  delete g_pivotBooks;
  g_pivotBooks = nullptr;
}

// The void pointer holds an Entity pointer, so the cast goes through Entity first; a direct cast
// to PivotBook would miss any offset between the two.
PivotBook* AsPivotBook(void* object) { return static_cast<PivotBook*>(static_cast<Entity*>(object)); }
ListStorage* GetSheetsThunk(void* object) { return AsPivotBook(object)->GetSheetsAsProperty(); }
void SetSheetsThunk(void* object, ListStorage* list) { AsPivotBook(object)->SetSheetsAsProperty(list); }
uint32_t NumSheetsThunk(void* object) { return static_cast<uint32_t>(AsPivotBook(object)->GetBook()->GetSheetCount()); }

void PivotBookGetSheetMSG(void* object, ValueCell* args) {
  // An index outside the list gives null.
  SetCellPointer(args, AsPivotBook(object)->GetBook()->GetSheet(GetCellInt(args + 1)));
}

// The result goes into args and the first argument is read from args + 1. A null text becomes the
// empty text, which matches an unnamed sheet.
void PivotBookGetSheetByNameMSG(void* object, ValueCell* args) {
  const char* name = GetCellText(args + 1);
  SetCellPointer(args, AsPivotBook(object)->GetBook()->FindSheetByName(name ? name : ""));
}

}  // namespace

// m_book is built after the Asset base, so a sheet bound to this owner during that construction
// already gets the address of m_book from GetConstBook.
PivotBook::PivotBook(AssetType* type)
    : Asset(type),
      m_book(PivotSheet::Register(), this,
             type ? type->FindPropertyDescriptor(GetPropertyId("sheetVec")) : nullptr),
      m_sheetList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING) {
  AddLivePivotBook(this);
}

// The book leaves the live list first, so FindByBookId cannot return one whose sheets are being
// cleared.
PivotBook::~PivotBook() {
  RemoveLivePivotBook(this);
  m_book.Clear();
  m_sheetList.FreeStorage();
}

ListStorage* PivotBook::GetSheetsAsProperty() {
  // Volatile sheets are listed too, unlike in CollectPropertyInstances.
  const int count = m_book.GetSheetCount();
  if (!m_sheetList.Resize(count)) return &m_sheetList;
  for (int i = 0; i < count; ++i) SetCellPointer(m_sheetList.Data() + i, static_cast<Entity*>(m_book.GetSheet(i)));
  return &m_sheetList;
}

void PivotBook::SetSheetsAsProperty(const ListStorage* list) {
  vec<Entity*> sheets(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  // A null list runs no pass, so SetSheets gets an empty vec and the book's list becomes empty
  // without a sheet being deleted.
  for (int i = 0; list && i < list->Count(); ++i) sheets.PushBack(GetCellEntity(list->Data() + i));
  m_book.SetSheets(sheets);
}

void PivotBook::CollectPropertyInstances(vec<ValueCell*>& list) {
  Asset::CollectPropertyInstances(list);
  for (int i = 0; i < m_book.GetSheetCount(); ++i) {
    Sheet* sheet = m_book.GetSheet(i);
    if (sheet->IsVolatile()) continue;
    // Collected apart from list so that the category goes on this sheet's instances alone; the
    // asset's own instances keep theirs.
    vec<ValueCell*> own(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
    sheet->CollectPropertyInstances(own);
    const Str category = fstr("%s: \"%s\" ", sheet->GetTypeName(), sheet->GetName() ? sheet->GetName() : "");
    for (int k = 0; k < own.Count(); ++k) {
      PropertyInstance(own[k]).SetCategory(category.CStr());
      list.PushBack(own[k]);
    }
  }
}

bool PivotBook::LoadSource(StreamBuffer& source) {
  if (IsOldInfoFormat(source)) {
    Str line;
    if (!source.ReadLine(line)) return false;
    if (line != "<pivotbook>") {
      // ReadLine has already consumed the first line, which ReadOldInfoFile needs as its header.
      // The further ReadLine then takes the one line between the property block and the book, so
      // that ReadText starts at the id line.
      source.SeekToStart();
      if (!ReadOldInfoFile(source) || !source.ReadLine(line)) return false;
    }
    return m_book.ReadText(source);
  }
  XmlDocument document;
  if (!document.Read(source)) {
    FormWarning("PivotBook", "PivotBook file isn't a valid xml file (%s)", source.GetName() ? source.GetName() : "");
    return false;
  }
  const XmlElement* root = document.GetRoot();
  if (!root || !root->GetName() || std::strcmp(root->GetName(), "PivotBook") != 0) return false;
  // The book is read only after the asset's properties succeed; otherwise ReadXml is not called
  // and the sheets stay.
  return ReadInfoXml(root) && m_book.ReadXml(root);
}

void PivotBook::SaveInfoFile(const char* path) {
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) return;
  XmlDocument document;
  XmlElement* root = document.GetRoot();
  if (!root) return;
  // LoadSource compares the root's name with this text and rejects a file whose root differs.
  root->SetName("PivotBook");
  WriteInfoXml(root);
  m_book.WriteXml(root);
  document.Write(file);
}

void PivotBook::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  // The derived header follows only a book that was written, and ReadDerived takes the two in the
  // same order; swapping them in one method alone would misread the stream.
  if (m_book.WriteDerived(writer)) WriteDerivedHeader(writer);
}

bool PivotBook::ReadDerived(StreamBuffer& stream) { return m_book.ReadDerived(stream) && ReadDerivedHeader(stream); }

PivotBook* PivotBook::FindByBookId(int64_t id) {
  for (int i = 0; g_pivotBooks && i < g_pivotBooks->Count(); ++i)
    if ((*g_pivotBooks)[i]->m_book.GetId() == id) return (*g_pivotBooks)[i];
  return nullptr;
}

int PivotBook::GetLiveCount() { return g_pivotBooks ? g_pivotBooks->Count() : 0; }

Asset* PivotBook::Create(void* memory, AssetType* type) { return ConstructAsset<PivotBook>(memory, type); }

AssetType* PivotBook::Register() {
  if (s_type) return s_type;
  PivotSheet::Register();
  AssetType* type = new AssetType("PivotBook", 2, RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(PivotBook::Create);
  // The two nulls stand where a setter and its name would go, so numSheets is read-only.
  type->AddIntegerProperty("numSheets", NumSheetsThunk, "PivotBook::NumSheets", nullptr, nullptr, "control=string",
                           "int");
  if (DataType* listType = ResolveDataType("list(entity)")) {
    PropertyDescriptor* sheets =
        type->AddPropertyOfType(listType, "sheetVec", MakeAccessor(GetSheetsThunk), "PivotBook::GetSheetsAsProperty",
                                MakeAccessor(SetSheetsThunk), "PivotBook::SetSheetsAsProperty", nullptr,
                                "list(entity)");
    if (sheets) {
      sheets->SetHidden(true);
      sheets->m_flags |= 1u << 3;
    }
  }
  // Both handlers are named GetSheet and differ in the argument type of the signature, which leads
  // an index or a name to its own function.
  type->AddMessageHandler("GetSheet(integer):entity", PivotBookGetSheetMSG, nullptr,
                          "PivotBook::GetSheetAsEntityMSG");
  type->AddMessageHandler("GetSheet(string):entity", PivotBookGetSheetByNameMSG, nullptr,
                          "PivotBook::GetSheetAsEntityByNameMSG");
  type->Finalize();
  type->SetHasInfoFile(true);
  type->SetInfoExtension("pb");
  type->AddSourceExtension("pb");
  // Relies on the platform values from PLATFORM_EDITOR to PLATFORM_PS3 being consecutive.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

void PivotBook::Unregister() {
  delete s_type;
  s_type = nullptr;
}

// static_cast checks nothing, so the type test comes first. Before Register and after Unregister
// s_type is null and every entity gives null.
PivotBook* CastToPivotBook(Entity* entity) {
  return entity && PivotBook::s_type && entity->GetType() && entity->GetType()->IsOfType(PivotBook::s_type)
             ? static_cast<PivotBook*>(entity)
             : nullptr;
}
