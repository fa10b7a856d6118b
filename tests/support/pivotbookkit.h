#pragma once
// Real pivot books for tests: registers the "Sheet", "PivotSheet" and
// "PivotBook" types the kit finds missing and puts the asset system's pivot
// books behind the collision seam while it lives. Books are made in the
// asset manager that exists then; their sheets' materials are made by the
// physics system that exists then. The manager's assets go before the kit
// (DeleteAllAssets): the kit then takes away the types it registered.
#include <cstdint>
#include <initializer_list>

#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotbookservices.h"
#include "kernel/assets/book/pivotsheet.h"

class PivotBookKit {
public:
  PivotBookKit();
  ~PivotBookKit();

  PivotBookKit(const PivotBookKit&) = delete;
  PivotBookKit& operator=(const PivotBookKit&) = delete;

  // A loaded book at path whose sheets carry the names, in order (the
  // book's own first sheet takes the first name); null when it cannot be
  // made.
  PivotBook* MakeBook(const char* path, std::initializer_list<const char*> sheetNames);
  // The book's sheet at index as a pivot sheet; null outside the book.
  static PivotSheet* SheetOf(PivotBook* book, int index);
  // Its unique id; 0 for none.
  static int64_t SheetIdOf(PivotBook* book, int index);

private:
  AssetPivotBooks m_books;
  ScenePivotBooks* m_previous;
  bool m_ownsSheetType;
  bool m_ownsPivotSheetType;
  bool m_ownsPivotBookType;
};
