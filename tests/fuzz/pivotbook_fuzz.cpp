// A pivot book from outside bytes: the first byte picks a file (even: the
// XML, "<pivotbook>" or "<Asset=" forms by their first line) or a derived
// body (odd). Whatever the bytes, the book holds pivot sheets of its own,
// each with its material in the physics system or none, the materials of
// the book's sheets go with the book, and a loaded book's derived body reads
// back into a fresh one. (A failed load may leave the book as far as it got:
// the asset then counts as not loaded.)
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/scenegraph/collisionservices.h"
#include "libs/xml/xmldocument.h"
#include "tests/fuzz/bookfuzzsupport.h"

namespace {

std::string PivotBookFuzzBody(PivotBook* book) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  book->WriteDerived(writer, nullptr);
  return BookFuzzBytes(stream);
}

int PivotBookFuzzMaterials() { return Physics::PhysicsSystem::Get()->GetMaterials().GetCount(); }

void WritePivotBookSeeds(const char* folder) {
  BookFuzzSet();
  PivotBook* asset = MakeFuzzPivotBook("/pivotbooks/seed.pb");
  PivotSheet* metal = CastToPivotSheet(asset->GetBook()->AddSheet("metal", false));
  metal->SetFriction(0.5f);
  metal->SetRestitution(0.25f);
  WriteAssetFuzzSeed(folder, "derived", 1, PivotBookFuzzBody(asset));
  XmlDocument document;
  document.GetRoot()->SetName("PivotBook");
  asset->WriteInfoXml(document.GetRoot());
  asset->GetBook()->WriteXml(document.GetRoot());
  MemoryStreamBuffer xml;
  FUZZ_CHECK(document.Write(xml));
  WriteAssetFuzzSeed(folder, "xml", 0, BookFuzzBytes(xml));
  const std::string sheets =
      "<BookID> 77\n<NumSheets> 1\n<Entity type='PivotSheet' id='5'>\n<Properties count= 2>\n"
      "<friction/> 0.3\n<name/> wood\n</Entity>\n";
  WriteAssetFuzzSeed(folder, "legacy_plain", 0, "<pivotbook>\n" + sheets);
  WriteAssetFuzzSeed(folder, "legacy_header", 0,
                     "<Asset='PivotBook'>\n<Properties count= 0>\n</Asset>\n<Book>\n" + sheets);
  DeleteEntity(asset);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WritePivotBookSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  BookFuzzSet();
  const int materialsBefore = PivotBookFuzzMaterials();
  PivotBook* asset = MakeFuzzPivotBook("/pivotbooks/fuzz.pb");
  bool loaded;
  if (data[0] % 2 == 0) {
    MemoryStreamBuffer stream(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), false);
    loaded = asset->LoadSource(stream);
  } else {
    FuzzByteStream stream(data + 1, size - 1);
    loaded = asset->ReadDerived(stream);
  }
  CheckFuzzPivotBook(asset);
  if (loaded) {
    std::string body = PivotBookFuzzBody(asset);
    PivotBook* copy = MakeFuzzPivotBook("/pivotbooks/copy.pb");
    MemoryStreamBuffer stream(&body[0], static_cast<uint32_t>(body.size()), false);
    FUZZ_CHECK(copy->ReadDerived(stream));
    FUZZ_CHECK(copy->GetBook()->GetSheetCount() == asset->GetBook()->CountSavedSheets());
    DeleteEntity(copy);
  }
  DeleteEntity(asset);
  // Every material a sheet made went with it.
  FUZZ_CHECK(PivotBookFuzzMaterials() == materialsBefore);
  return 0;
}
