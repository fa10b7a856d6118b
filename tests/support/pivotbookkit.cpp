/*
 * Registers the asset types that pivot books need, puts the kit's own book lookup in the scene's
 * place, and builds named books on request. The destructor puts the previous lookup back and
 * removes just those types whose s_type was null at construction, so a kit made inside another
 * leaves the outer one's types alone.
 */
#include "tests/support/pivotbookkit.h"

#include "kernel/assets/book/sheet.h"
#include "kernel/script/entity/entitytype.h"

// The ownership flags are read in the initialiser list because Register, in the body, fills the
// s_type pointers they test.
PivotBookKit::PivotBookKit()
    : m_previous(SetScenePivotBooks(&m_books)),
      m_ownsSheetType(Sheet::s_type == nullptr),
      m_ownsPivotSheetType(PivotSheet::s_type == nullptr),
      m_ownsPivotBookType(PivotBook::s_type == nullptr) {
  PivotBook::Register();
}

PivotBookKit::~PivotBookKit() {
  SetScenePivotBooks(m_previous);
  if (m_ownsPivotBookType) PivotBook::Unregister();
  if (m_ownsPivotSheetType) PivotSheet::Unregister();
  if (m_ownsSheetType) Sheet::Unregister();
}

PivotBook* PivotBookKit::MakeBook(const char* path, std::initializer_list<const char*> sheetNames) {
  PivotBook* book = PivotBook::s_type ? CastToPivotBook(PivotBook::s_type->CreateInstance(0)) : nullptr;
  if (!book) return nullptr;
  book->SetName(path);
  book->SetLoadedFrom(1, 0);  // as the asset manager marks a loaded source
  int index = 0;
  for (const char* name : sheetNames) {
    Sheet* sheet = index == 0 ? book->GetBook()->GetSheet(0) : book->GetBook()->AddSheet(name, false);
    if (!sheet) return nullptr;
    sheet->SetName(name);
    ++index;
  }
  return book;
}

PivotSheet* PivotBookKit::SheetOf(PivotBook* book, int index) {
  return book ? CastToPivotSheet(book->GetBook()->GetSheet(index)) : nullptr;
}

int64_t PivotBookKit::SheetIdOf(PivotBook* book, int index) {
  PivotSheet* sheet = SheetOf(book, index);
  return sheet ? sheet->GetUniqueID() : 0;
}
