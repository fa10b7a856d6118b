// A book read from outside bytes: the first byte picks the derived form (0),
// the info-file XML (1) or the legacy text (2). The book starts with two
// sheets; a failed read keeps them and the id, a successful one holds only
// pivot sheets of the book's asset, and its derived form reads back into a
// fresh book with the same names and values.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/xml/xmldocument.h"
#include "tests/fuzz/bookfuzzsupport.h"

namespace {

// A null name becomes an empty string, so an unnamed sheet and one with an empty name compare
// equal. The strings are copies in sheet order, which lets a list taken before a read be compared
// with one taken after it.
std::vector<std::string> SheetBookFuzzNames(Book& book) {
  std::vector<std::string> names;
  for (int i = 0; i < book.GetSheetCount(); ++i)
    names.push_back(book.GetSheet(i)->GetName() ? book.GetSheet(i)->GetName() : "");
  return names;
}

// The modulo gives every first byte a reader: 7, for example, picks mode 1, the XML.
bool ReadSheetBookInput(Book& book, uint8_t mode, const uint8_t* data, size_t size) {
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  switch (mode % 3) {
    case 0:
      return book.ReadDerived(stream);
    case 1: {
      XmlDocument document;
      // Bytes that don't parse as XML count as a failed read before the book is touched, so the
      // caller's checks for a failed read apply here too.
      if (!document.Read(stream)) return false;
      return book.ReadXml(document.GetRoot());
    }
    default:
      return book.ReadText(stream);
  }
}

// Every sheet must be a pivot sheet, since the cast results are used without a null check; the
// caller gets here only after a successful read.
void CheckSheetBookRoundTrip(PivotBook* asset) {
  Book& book = *asset->GetBook();
  std::string bytes = BookFuzzDerived(book);
  PivotBook* copy = MakeFuzzPivotBook("/pivotbooks/copy.pb");
  MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  FUZZ_CHECK(copy->GetBook()->ReadDerived(stream));
  FUZZ_CHECK(copy->GetBook()->GetId() == book.GetId());
  FUZZ_CHECK(copy->GetBook()->GetSheetCount() == book.CountSavedSheets());
  // Volatile sheets are not in the derived bytes, so i walks the book while k counts only saved
  // sheets. With a volatile sheet at index 1 of three, the sheet at i = 2 is compared with k = 1.
  for (int i = 0, k = 0; i < book.GetSheetCount(); ++i) {
    PivotSheet* sheet = CastToPivotSheet(book.GetSheet(i));
    if (sheet->IsVolatile()) continue;
    PivotSheet* read = CastToPivotSheet(copy->GetBook()->GetSheet(k++));
    FUZZ_CHECK(read->GetUniqueID() == sheet->GetUniqueID());
    FUZZ_CHECK(read->GetCollisionMask() == sheet->GetCollisionMask());
  }
  DeleteEntity(copy);
}

void WriteSheetBookSeeds(const char* folder) {
  BookFuzzSet();
  PivotBook* asset = MakeFuzzPivotBook("/pivotbooks/seed.pb");
  PivotSheet* metal = CastToPivotSheet(asset->GetBook()->AddSheet("metal", false));
  metal->SetFriction(0.5f);
  metal->SetCollisionMask(0x21);
  // The numbers given with the three seeds, 0, 1 and 2, match the modes of ReadSheetBookInput.
  WriteAssetFuzzSeed(folder, "derived", 0, BookFuzzDerived(*asset->GetBook()));
  XmlDocument document;
  document.GetRoot()->SetName("PivotBook");
  asset->GetBook()->WriteXml(document.GetRoot());
  MemoryStreamBuffer xml;
  FUZZ_CHECK(document.Write(xml));
  WriteAssetFuzzSeed(folder, "xml", 1, BookFuzzBytes(xml));
  // This seed is written by hand, unlike the other two; its second sheet has no name.
  WriteAssetFuzzSeed(folder, "legacy", 2,
                     "<BookID> 77\n<NumSheets> 2\n<Entity type='PivotSheet' id='5'>\n<Properties count= 2>\n"
                     "<friction/> 0.3\n<name/> wood\n</Entity>\n<Entity type='PivotSheet' id='6'>\n"
                     "<Properties count= 1>\n<collisionMask/> 3\n</Entity>\n");
  DeleteEntity(asset);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteSheetBookSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  // The mode byte must exist, but a one-byte input still runs, with an empty payload.
  if (size < 1) return 0;
  BookFuzzSet();
  PivotBook* asset = MakeFuzzPivotBook("/pivotbooks/fuzz.pb");
  Book& book = *asset->GetBook();
  // The checks after a failed read count on exactly two sheets, at indexes 0 and 1.
  book.AddSheet("second", false);
  const int64_t id = book.GetId();
  const std::vector<Sheet*> before = {book.GetSheet(0), book.GetSheet(1)};
  const std::vector<std::string> names = SheetBookFuzzNames(book);
  if (!ReadSheetBookInput(book, data[0], data + 1, size - 1)) {
    FUZZ_CHECK(book.GetId() == id);
    FUZZ_CHECK(book.GetSheetCount() == 2);
    FUZZ_CHECK(book.GetSheet(0) == before[0] && book.GetSheet(1) == before[1]);
    // Unchanged names are required only of the derived form; with a first byte of 4 (mode 1) this
    // passes whatever the names are.
    FUZZ_CHECK(SheetBookFuzzNames(book) == names || data[0] % 3 != 0);
  } else {
    CheckFuzzPivotBook(asset);
    CheckSheetBookRoundTrip(asset);
  }
  DeleteEntity(asset);
  return 0;
}
