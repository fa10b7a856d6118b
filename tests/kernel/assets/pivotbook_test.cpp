// Pivot books and sheets: the sheets' materials in the physics system (made,
// changed, re-keyed, released, combined, kept across a scene reset), the
// notifications, the three file forms, the derived body, FindByBookId, the
// messages and the editor list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/assets/book/pivotbookservices.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/assets/pivotbookfixture.h"
#include "tests/support/logcapture.h"

namespace {

// Adds direct reads of the physics side, so a test can compare what a sheet reports with what the
// scene really holds.
class PivotBookTest : public PivotBookFixture {
protected:
  // Looks the index up afresh on each call, so it gives whatever material the rigid scene holds
  // there now, even after the scenes were reset.
  NxMaterial* MaterialAt(uint16_t index) const { return m_physics->GetScene(Physics::kRigidScene)->getMaterialFromIndex(index); }
  // Counts the physics system's own list of materials, which is separate from the scene's
  // getNbMaterials. The clone test checks both.
  int RegisteredMaterials() const { return m_physics->GetMaterials().GetCount(); }
};

TEST_F(PivotBookTest, ANewSheetHasItsDefaultsAndAZeroMaterialThatMultipliesFriction) {
  PivotBook* book = MakeBook("/pivotbooks/a.pb");
  PivotSheet* sheet = CastToPivotSheet(book->GetBook()->GetSheet(0));
  ASSERT_NE(nullptr, sheet);
  EXPECT_FLOAT_EQ(0.0f, sheet->GetFriction());
  EXPECT_FLOAT_EQ(0.0f, sheet->GetRestitution());
  EXPECT_EQ(1u, sheet->GetCollisionMask());
  ASSERT_TRUE(sheet->HasMaterial());
  // MaterialOf fills the three numbers with -1 before it asks, so a zero here was really read from
  // the sheet's material.
  const PivotMaterialDesc desc = MaterialOf(sheet->GetUniqueID());
  EXPECT_FLOAT_EQ(0.0f, desc.dynamicFriction);
  EXPECT_FLOAT_EQ(0.0f, desc.staticFriction);
  EXPECT_FLOAT_EQ(0.0f, desc.restitution);
  EXPECT_EQ(PIVOT_COMBINE_MULTIPLY, desc.frictionCombineMode);
  EXPECT_EQ(PIVOT_COMBINE_AVERAGE, desc.restitutionCombineMode);
  // Index 0 is the scene's default material, so another index shows that the sheet got one of its
  // own.
  EXPECT_NE(0, sheet->GetMaterialIndex());
  EXPECT_EQ(sheet->GetMaterialIndex(), MaterialAt(sheet->GetMaterialIndex())->getMaterialIndex());
}

TEST_F(PivotBookTest, SettersReachTheMaterialAndTheUsers) {
  PivotBook* book = MakeBook("/pivotbooks/a.pb");
  PivotSheet* sheet = CastToPivotSheet(book->GetBook()->GetSheet(0));
  SheetUserNode* user = MakeUser();
  // The user is added before any setter runs. The exact list of codes below also shows that
  // AddUser by itself sends nothing.
  sheet->AddUser(user);
  sheet->SetFriction(0.5f);
  sheet->SetRestitution(0.3f);
  sheet->SetCollisionMask(0x12);
  const NxMaterial* material = MaterialAt(sheet->GetMaterialIndex());
  EXPECT_FLOAT_EQ(0.5f, material->getDynamicFriction());
  EXPECT_FLOAT_EQ(0.5f, material->getStaticFriction());
  EXPECT_FLOAT_EQ(0.3f, material->getRestitution());
  // One code for each setter, in the order of the calls: 3 for friction, 4 for restitution, 5 for
  // the collision mask.
  EXPECT_EQ((std::vector<int>{3, 4, 5}), user->codes);
  // A user registered later takes up every value.
  SheetUserNode* late = MakeUser();
  sheet->AddUser(late);
  // Replays the values to this one node: code 0 first, then the three value codes. The list of the
  // earlier user must stay as it was.
  sheet->NotifyUser(late);
  EXPECT_EQ((std::vector<int>{0, 3, 4, 5}), late->codes);
  EXPECT_EQ((std::vector<int>{3, 4, 5}), user->codes);
  // With null the replay is not limited to one node. The first user's list grows from three codes
  // to seven, the new four being 0, 3, 4, 5.
  sheet->NotifyUser(nullptr);
  EXPECT_EQ((std::vector<int>{3, 4, 5, 0, 3, 4, 5}), user->codes);
  // Through the script properties too.
  ValueCell value[1] = {};
  // 0.25 differs from the 0.5 set above, so the check cannot pass on the old friction.
  SetCellFloat(value, 0.25f);
  sheet->SetProperty(GetPropertyId("friction"), value);
  EXPECT_FLOAT_EQ(0.25f, MaterialAt(sheet->GetMaterialIndex())->getDynamicFriction());
}

TEST_F(PivotBookTest, TwoSheetsMaterialsCombineInThePhysicsLayer) {
  PivotBook* book = MakeBook("/pivotbooks/a.pb");
  PivotSheet* a = CastToPivotSheet(book->GetBook()->GetSheet(0));
  PivotSheet* b = CastToPivotSheet(book->GetBook()->AddSheet("b", false));
  a->SetFriction(0.5f);
  b->SetFriction(0.4f);
  a->SetRestitution(0.2f);
  b->SetRestitution(0.6f);
  float friction = 0.0f, restitution = 0.0f;
  // Friction multiplies and restitution averages: 0.5 * 0.4 = 0.2 and (0.2 + 0.6) / 2 = 0.4.
  NxCombineMaterials(*MaterialAt(a->GetMaterialIndex()), *MaterialAt(b->GetMaterialIndex()), &friction, &restitution);
  EXPECT_FLOAT_EQ(0.2f, friction);
  EXPECT_FLOAT_EQ(0.4f, restitution);
  // Against the scene's default material (averaging): the higher mode wins.
  NxCombineMaterials(*MaterialAt(a->GetMaterialIndex()), *MaterialAt(0), &friction, &restitution);
  // An average would give (0.5 + d) / 2 for a default friction d, which is 0.25 more than 0.5 * d,
  // so the two modes cannot be confused here.
  EXPECT_FLOAT_EQ(0.5f * MaterialAt(0)->getDynamicFriction(), friction);
}

TEST_F(PivotBookTest, AChangedIdKeepsTheMaterialAndASharedIdKeepsTheFirstSheets) {
  PivotBook* book = MakeBook("/pivotbooks/a.pb");
  PivotSheet* sheet = CastToPivotSheet(book->GetBook()->GetSheet(0));
  sheet->SetFriction(0.5f);
  // Taken before the id changes. The same index afterwards means that the material moved to the
  // new id and was not made again.
  const uint16_t index = sheet->GetMaterialIndex();
  const int64_t old = sheet->GetUniqueID();
  sheet->SetUniqueID(old + 12345);
  EXPECT_EQ(index, sheet->GetMaterialIndex());
  EXPECT_FALSE(GetScenePivotMaterials()->HasMaterial(old));
  // A second sheet taking the same id: its own material is not reachable by
  // that id, the first sheet's is.
  PivotSheet* other = CastToPivotSheet(book->GetBook()->AddSheet("other", false));
  // Read while the sheet still has an id of its own. Once the id is shared, GetMaterialIndex leads
  // to the first sheet's material, and this index can no longer be had from the sheet.
  const uint16_t otherIndex = other->GetMaterialIndex();
  other->SetUniqueID(sheet->GetUniqueID());
  EXPECT_EQ(index, other->GetMaterialIndex());
  // Shows that the two sheets had different materials to begin with. Without this the equality
  // above would prove nothing.
  EXPECT_NE(otherIndex, index);
}

TEST_F(PivotBookTest, AClonesDeletionReleasesOnlyItsOwnMaterial) {
  PivotBook* book = MakeBook("/pivotbooks/a.pb");
  PivotSheet* source = CastToPivotSheet(book->GetBook()->GetSheet(0));
  source->SetFriction(0.5f);
  // Both counts are taken with the source's material already in them, so any difference later
  // comes from the clone or from the sheets handled after it.
  const int before = RegisteredMaterials();
  const uint32_t sceneMaterials = m_physics->GetScene(Physics::kRigidScene)->getNbMaterials();
  PivotSheet* clone = CastToPivotSheet(book->GetBook()->CloneSheet(source));
  ASSERT_NE(nullptr, clone);
  // Clone and source share one id but have a material each. The id alone therefore cannot tell
  // which material to release when one of them is deleted.
  EXPECT_EQ(source->GetUniqueID(), clone->GetUniqueID());
  EXPECT_EQ(before + 1, RegisteredMaterials());
  book->GetBook()->DeleteSheet(clone);
  // The source's material is still there; the clone's own went.
  EXPECT_EQ(before, RegisteredMaterials());
  EXPECT_EQ(sceneMaterials, m_physics->GetScene(Physics::kRigidScene)->getNbMaterials());
  ASSERT_TRUE(source->HasMaterial());
  EXPECT_FLOAT_EQ(0.5f, MaterialAt(source->GetMaterialIndex())->getDynamicFriction());
  // Deleting the source releases its material.
  book->GetBook()->AddSheet("keep", false);
  // Read now because the sheet is gone after DeleteSheet. The final count comes out even: "keep"
  // adds one material and the source's deletion takes one away, which gives the starting number
  // again.
  const int64_t id = source->GetUniqueID();
  book->GetBook()->DeleteSheet(source);
  EXPECT_FALSE(GetScenePivotMaterials()->HasMaterial(id));
  EXPECT_EQ(before, RegisteredMaterials());
}

TEST_F(PivotBookTest, AfterAResetOfTheScenesTheIndexStillNamesTheMaterial) {
  PivotBook* book = MakeBook("/pivotbooks/a.pb");
  PivotSheet* sheet = CastToPivotSheet(book->GetBook()->AddSheet("metal", false));
  sheet->SetFriction(0.5f);
  sheet->SetRestitution(0.1f);
  m_physics->ResetScenes();
  ASSERT_TRUE(sheet->HasMaterial());
  // The material is looked up again through the sheet's index. A pointer fetched before the reset
  // would not show what the scene holds now.
  const NxMaterial* material = MaterialAt(sheet->GetMaterialIndex());
  ASSERT_NE(nullptr, material);
  EXPECT_FLOAT_EQ(0.5f, material->getDynamicFriction());
  EXPECT_FLOAT_EQ(0.1f, material->getRestitution());
  EXPECT_EQ(NX_CM_MULTIPLY, material->getFrictionCombineMode());
  // And changes after the reset reach the new material.
  sheet->SetFriction(0.7f);
  EXPECT_FLOAT_EQ(0.7f, MaterialAt(sheet->GetMaterialIndex())->getDynamicFriction());
}

TEST_F(PivotBookTest, AllThreeFileFormsLoad) {
  PivotBook* written = MakeBook("/pivotbooks/w.pb");
  PivotSheet* metal = CastToPivotSheet(written->GetBook()->AddSheet("metal", false));
  metal->SetFriction(0.5f);
  // The text and the book's id are kept here because the book is deleted before they are used to
  // check the loaded one.
  const std::string xml = InfoXml(written);
  const int64_t fileId = written->GetBook()->GetId();
  // The info file the asset saves is that text (with CR LF line ends).
  WriteHostFile("/pivotbooks/saved.pb", "");
  written->SaveInfoFile("/pivotbooks/saved.pb");
  std::string saved = ReadHostFile("/pivotbooks/saved.pb");
  // InfoXml's text has bare line feeds, so the carriage returns must go before the two can be
  // compared.
  saved.erase(std::remove(saved.begin(), saved.end(), '\r'), saved.end());
  EXPECT_EQ(xml, saved);
  // The loaded book will take the same id. With this one gone, FindByBookId below can only mean
  // the loaded one.
  DeleteEntity(written);

  PivotBook* fromXml = MakeBook("/pivotbooks/x.pb");
  ASSERT_TRUE(LoadSourceText(fromXml, xml));
  EXPECT_EQ(fileId, fromXml->GetBook()->GetId());
  PivotSheet* read = CastToPivotSheet(fromXml->GetBook()->FindSheetByName("metal"));
  ASSERT_NE(nullptr, read);
  EXPECT_FLOAT_EQ(0.5f, read->GetFriction());
  // The loaded friction has to reach the physics material too, not just the sheet's own field.
  EXPECT_FLOAT_EQ(0.5f, MaterialAt(read->GetMaterialIndex())->getStaticFriction());
  EXPECT_EQ(fromXml, PivotBook::FindByBookId(fileId));
  EXPECT_EQ(nullptr, PivotBook::FindByBookId(fileId + 1));

  // One sheet text serves both tagged text forms: first after a single "pivotbook" line, then
  // after an asset header and a "Book" line. The checks look for its id 77, the name "wood" and
  // the friction 0.3.
  const std::string sheets =
      "<BookID> 77\n<NumSheets> 1\n<Entity type='PivotSheet' id='5'>\n<Properties count= 2>\n"
      "<friction/> 0.3\n<name/> wood\n</Entity>\n";
  PivotBook* plain = MakeBook("/pivotbooks/p.pb");
  ASSERT_TRUE(LoadSourceText(plain, "<pivotbook>\n" + sheets));
  EXPECT_EQ(77, plain->GetBook()->GetId());
  ASSERT_NE(nullptr, plain->GetBook()->FindSheetByName("wood"));
  PivotBook* withHeader = MakeBook("/pivotbooks/h.pb");
  ASSERT_TRUE(LoadSourceText(withHeader, "<Asset='PivotBook'>\n<Properties count= 0>\n</Asset>\n<Book>\n" + sheets));
  EXPECT_EQ(77, withHeader->GetBook()->GetId());
  EXPECT_FLOAT_EQ(0.3f, CastToPivotSheet(withHeader->GetBook()->GetSheet(0))->GetFriction());

  LogCapture capture;
  PivotBook* broken = MakeBook("/pivotbooks/b.pb");
  // The elements are never closed, so the parser must refuse the text and the load must return
  // false.
  EXPECT_FALSE(LoadSourceText(broken, "<?xml version=\"1.0\"?>\n<PivotBook><Book id=\"1\">"));
  bool warned = false;
  // A find result of 0 means that the warning starts with this text. What follows the bracket is
  // left open.
  for (const auto& warning : capture.Warnings())
    warned = warned || warning.text.find("PivotBook file isn't a valid xml file (") == 0;
  EXPECT_TRUE(warned);
  // This XML is well formed, but its root has another name. The AssetType attribute does not make
  // up for that.
  EXPECT_FALSE(LoadSourceText(broken, "<?xml version=\"1.0\"?>\n<Other AssetType=\"PivotBook\"/>\n"));
}

TEST_F(PivotBookTest, TheDerivedBodyHasTheBookBeforeTheAssetHeader) {
  PivotBook* book = MakeBook("/pivotbooks/a.pb");
  CastToPivotSheet(book->GetBook()->GetSheet(0))->SetFriction(0.5f);
  const std::string body = DerivedBody(book);
  // The book is written alone to a second stream, which gives both the expected first bytes of the
  // body and the place where they end.
  MemoryStreamBuffer bookOnly;
  NativeStreamWriter writer(PLATFORM_PC, &bookOnly);
  ASSERT_TRUE(book->GetBook()->WriteDerived(writer));
  ASSERT_LT(bookOnly.GetSize(), body.size());
  EXPECT_EQ(0, std::memcmp(bookOnly.GetData(), body.data(), bookOnly.GetSize()));
  // Then the header, which names the asset's type.
  EXPECT_EQ(0, std::memcmp(body.data() + bookOnly.GetSize() + 4, "PivotBook", 10));
  PivotBook* copy = MakeBook("/pivotbooks/c.pb");
  ASSERT_TRUE(ReadBody(copy, body));
  EXPECT_FLOAT_EQ(0.5f, CastToPivotSheet(copy->GetBook()->GetSheet(0))->GetFriction());
  EXPECT_EQ(book->GetBook()->GetId(), copy->GetBook()->GetId());
}

TEST_F(PivotBookTest, TheGetSheetMessagesGiveNullOutsideTheBook) {
  PivotBook* book = MakeBook("/pivotbooks/a.pb");
  Sheet* metal = book->GetBook()->AddSheet("Metal", false);
  struct Case {
    int32_t index;
    Entity* expected;
  };
  // The book has sheets 0 and 1, so 2 and -1 lie just outside the range at either end.
  const Case cases[] = {{0, book->GetBook()->GetSheet(0)}, {1, metal}, {2, nullptr}, {-1, nullptr}};
  const uint32_t byIndex = static_cast<uint32_t>(RegisterMessageSignature("GetSheet(integer):entity"));
  for (const Case& c : cases) {
    // Cell 0 receives the result and cell 1 carries the argument. Fresh cells on each pass keep an
    // earlier answer from being taken for this one.
    ValueCell args[2] = {};
    SetCellInt(args + 1, c.index);
    book->SendMessage(byIndex, args);
    EXPECT_EQ(c.expected, GetCellEntity(args)) << c.index;
  }
  const uint32_t byName = static_cast<uint32_t>(RegisterMessageSignature("GetSheet(string):entity"));
  ValueCell args[2] = {};
  // The sheet was added as "Metal", so finding it by "metal" shows that the case of the name does
  // not matter.
  SetCellText(args + 1, "metal");
  book->SendMessage(byName, args);
  EXPECT_EQ(metal, GetCellEntity(args));
  // Cell 0 still holds the sheet found before, so a null afterwards was written by this message.
  SetCellText(args + 1, "glass");
  book->SendMessage(byName, args);
  EXPECT_EQ(nullptr, GetCellEntity(args));
  ValueCell count[1] = {};
  book->GetProperty(GetPropertyId("numSheets"), count);
  EXPECT_EQ(2, GetCellInt(count));
  // "sheetVec": the sheets as a list; a list set becomes the book's order.
  ListStorage* list = book->GetSheetsAsProperty();
  ASSERT_EQ(2, list->Count());
  EXPECT_EQ(metal, GetCellEntity(list->Data() + 1));
  ListStorage reversed(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING);
  ASSERT_TRUE(reversed.Resize(2));
  SetCellPointer(reversed.Data(), static_cast<Entity*>(metal));
  SetCellPointer(reversed.Data() + 1, static_cast<Entity*>(book->GetBook()->GetSheet(0)));
  // Kept before the new order is set, because GetSheet(0) names the other sheet afterwards.
  Sheet* first = book->GetBook()->GetSheet(0);
  book->SetSheetsAsProperty(&reversed);
  EXPECT_EQ(metal, book->GetBook()->GetSheet(0));
  EXPECT_EQ(first, book->GetBook()->GetSheet(1));
  // Freed by hand, and only after the book has taken its order from the list.
  reversed.FreeStorage();
  EXPECT_TRUE(PivotBook::s_type->IsPropertyHidden(GetPropertyId("sheetVec")));
}

TEST_F(PivotBookTest, TheEditorListShowsEverySavedSheetUnderItsHeading) {
  PivotBook* book = MakeBook("/pivotbooks/a.pb");
  // The book now has two sheets, yet a single friction entry is expected below: the clone is left
  // out of the list.
  book->GetBook()->CloneSheet(book->GetBook()->GetSheet(0));
  vec<ValueCell*> list;
  book->CollectPropertyInstances(list);
  int friction = 0;
  for (int i = 0; i < list.Count(); ++i) {
    PropertyInstance instance(list[i]);
    if (instance.GetId() != GetPropertyId("friction")) continue;
    ++friction;
    EXPECT_STREQ("PivotSheet: \"default\" ", instance.GetText(PI_CATEGORY));
  }
  EXPECT_EQ(1, friction);
  for (int i = 0; i < list.Count(); ++i)
    EXPECT_NE(GetPropertyId("recordInSavepoints"), PropertyInstance(list[i]).GetId());
  // The caller has to delete the collected instances, which is done after the last loop has read
  // them.
  DeletePropertyInstances(list);
}

TEST_F(PivotBookTest, TheCollisionSeamFindsBooksSheetsAndMaterialIndices) {
  // Must come before GetScenePivotBooks, which is expected to give the seam once the services are
  // in. The call at the end of the test undoes it.
  InstallAssetServices();
  ScenePivotBooks* books = GetScenePivotBooks();
  ASSERT_NE(nullptr, books);
  SheetUserNode* node = MakeUser();
  PivotBook* written = MakeBook("/pivotbooks/m.pb");
  Sheet* metal = written->GetBook()->AddSheet("metal", false);
  // This makes the count 1, Acquire raises it to 2 and Release brings it back to 1, so the book
  // can still be read in the last check.
  written->AddRef(1);  // the test's own hold
  PivotBook* book = books->Acquire("/pivotbooks/m.pb", node);
  ASSERT_EQ(written, book);
  EXPECT_EQ(2u, book->GetRefCount());
  EXPECT_EQ(2, books->GetSheetCount(book));
  EXPECT_EQ(metal, books->FindSheetByName(book, "METAL"));
  EXPECT_EQ(metal, books->FindSheetById(book, books->GetSheetId(metal)));
  EXPECT_TRUE(books->IsPivotSheet(metal));
  EXPECT_FALSE(books->IsPivotSheet(book));
  EXPECT_EQ(CastToPivotSheet(metal)->GetMaterialIndex(), books->GetMaterialIndex(metal));
  books->AddUser(metal, node);
  // Apply sends the node the same replay as NotifyUser does: code 0, then the three values.
  EXPECT_TRUE(books->Apply(metal, node));
  EXPECT_EQ((std::vector<int>{0, 3, 4, 5}), node->codes);
  books->RemoveUser(metal, node);
  EXPECT_EQ(0, metal->GetUserCount());
  books->Release(book, node);
  EXPECT_EQ(1u, written->GetRefCount());
  RemoveAssetServices();
}

}  // namespace
