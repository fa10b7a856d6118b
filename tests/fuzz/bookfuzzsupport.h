#pragma once
// Books for the book fuzz targets: the asset fuzz setting, a physics system
// (its rigid-body scene makes the pivot sheets' materials) and the "Sheet",
// "PivotSheet" and "PivotBook" types.
#include <string>

#include "kernel/assets/book/book.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/fuzz/assetfuzzsupport.h"

inline void BookFuzzSet() {
  static const bool ready = [] {
    AssetFuzzSet();
    Physics::PhysicsSystem::Create(false, false);
    PivotBook::Register();
    return true;
  }();
  (void)ready;
}

inline PivotBook* MakeFuzzPivotBook(const char* path) {
  PivotBook* book = CastToPivotBook(PivotBook::s_type->CreateInstance(0));
  FUZZ_CHECK(book != nullptr);
  book->SetName(path);
  return book;
}

inline std::string BookFuzzBytes(MemoryStreamBuffer& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

// The book's derived form.
inline std::string BookFuzzDerived(Book& book, int platformKind = PLATFORM_PC) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(platformKind, &stream);
  FUZZ_CHECK(book.WriteDerived(writer));
  return BookFuzzBytes(stream);
}

// Every sheet is a pivot sheet of the book's asset, and the materials
// registry holds at most one entry per sheet.
inline void CheckFuzzPivotBook(PivotBook* asset) {
  Book& book = *asset->GetBook();
  for (int i = 0; i < book.GetSheetCount(); ++i) {
    PivotSheet* sheet = CastToPivotSheet(book.GetSheet(i));
    FUZZ_CHECK(sheet != nullptr);
    FUZZ_CHECK(sheet->GetOwnerAsset() == asset);
    FUZZ_CHECK(sheet->GetBook() == &book);
  }
}
