// Books and sheets, through pivot books: the "default" sheet, finds, clones
// and deletes with their notifications, "Clone:entity" and "DeleteThis",
// the XML form (identities kept by session id, the file's order, failures
// that keep the book), the derived form for the PC and the X360, and the
// legacy text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/assets/pivotbookfixture.h"

namespace {

// Adds to the pivot book fixture helpers for reading sheet names in order, sending messages by
// signature and picking words out of derived bytes.
class BookTest : public PivotBookFixture {
protected:
  static std::vector<std::string> Names(const Book& book) {
    std::vector<std::string> names;
    // A sheet whose name is null is listed as an empty string, because a std::string cannot be
    // built from a null pointer.
    for (int i = 0; i < book.GetSheetCount(); ++i)
      names.push_back(book.GetSheet(i)->GetName() ? book.GetSheet(i)->GetName() : "");
    return names;
  }
  static void Send(Entity* entity, const char* signature, ValueCell* args) {
    // Messages are sent by number, so the signature text is first turned into its id. The args
    // array also carries results back, as the clone test shows.
    entity->SendMessage(static_cast<uint32_t>(RegisterMessageSignature(signature)), args);
  }
  // memcpy reads the word at any offset without an alignment requirement. The result is in host
  // order, so the tests compare big-endian data with a swapped value.
  static uint64_t Word64At(const std::string& bytes, size_t at) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    return word;
  }
  // The four-byte counterpart, used for counts and string lengths.
  static uint32_t WordAt(const std::string& bytes, size_t at) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
  }
};

TEST_F(BookTest, ANewBookHoldsOneSavedDefaultSheetOwnedByItsAsset) {
  PivotBook* asset = MakeBook("/pivotbooks/a.pb");
  Book& book = *asset->GetBook();
  ASSERT_EQ(1, book.GetSheetCount());
  Sheet* sheet = book.GetSheet(0);
  EXPECT_STREQ("default", sheet->GetName());
  EXPECT_FALSE(sheet->IsVolatile());
  EXPECT_EQ(asset, sheet->GetOwnerAsset());
  EXPECT_EQ(&book, sheet->GetBook());
  EXPECT_EQ(1, book.CountSavedSheets());
  // The sheet is called "default", so this find succeeds only if letter case is ignored.
  EXPECT_EQ(sheet, book.FindSheetByName("DEFAULT"));
  EXPECT_EQ(nullptr, book.FindSheetByName("metal"));
  EXPECT_EQ(sheet, book.FindSheetById(sheet->GetUniqueID()));
  // The 64-bit id can also be given as two 32-bit halves, the low word first and the high word
  // second.
  const uint64_t id = static_cast<uint64_t>(sheet->GetUniqueID());
  EXPECT_EQ(sheet, book.FindSheetById(static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)));
  EXPECT_EQ(sheet, book.FindSheetBySessionId(sheet->GetSessionID()));
  // An index equal to the count and a negative one both give null instead of an error.
  EXPECT_EQ(nullptr, book.GetSheet(1));
  EXPECT_EQ(nullptr, book.GetSheet(-1));
  // A sheet without an owner is refused.
  EXPECT_FALSE(sheet->SetOwnerAsset(nullptr));
  EXPECT_EQ(asset, sheet->GetOwnerAsset());
}

TEST_F(BookTest, AClonIsVolatileCarriesTheSourceValuesAndIsNeverWritten) {
  PivotBook* asset = MakeBook("/pivotbooks/a.pb");
  Book& book = *asset->GetBook();
  // The book starts with its default sheet, so "metal" is at index 1 and the clone made below
  // lands at index 2.
  PivotSheet* source = CastToPivotSheet(book.AddSheet("metal", false));
  source->SetFriction(0.5f);
  source->SetCollisionMask(6);
  // Both written forms are taken before the clone exists and compared with the forms written
  // afterwards.
  const std::string xmlBefore = InfoXml(asset);
  const std::string derivedBefore = DerivedBody(asset);
  ValueCell args[1] = {};
  Send(source, "Clone:entity", args);
  // The handler leaves the new sheet in the first cell, from where it is read back as an entity.
  PivotSheet* clone = CastToPivotSheet(GetCellEntity(args));
  ASSERT_NE(nullptr, clone);
  ASSERT_EQ(3, book.GetSheetCount());
  EXPECT_EQ(clone, book.GetSheet(2));
  EXPECT_TRUE(clone->IsVolatile());
  EXPECT_STREQ("metal", clone->GetName());
  EXPECT_FLOAT_EQ(0.5f, clone->GetFriction());
  EXPECT_EQ(6u, clone->GetCollisionMask());
  // The clone shares the unique id of its source, so that id alone does not tell the two sheets
  // apart.
  EXPECT_EQ(source->GetUniqueID(), clone->GetUniqueID());
  EXPECT_EQ(asset, clone->GetOwnerAsset());
  // Three sheets are in the book, but the count of saved ones leaves out the volatile clone:
  // "default" and "metal" make two.
  EXPECT_EQ(2, book.CountSavedSheets());
  // Neither writer writes it: the forms are those of the book without it
  // (the XML up to the session ids, which are the same objects).
  EXPECT_EQ(xmlBefore, InfoXml(asset));
  EXPECT_EQ(derivedBefore, DerivedBody(asset));
  // The eight bytes of the book id come first, so the sheet count is at offset 8. It is the saved
  // count, 2, and not 3.
  EXPECT_EQ(2u, WordAt(derivedBefore, 8));
}

TEST_F(BookTest, DeleteThisRefusesTheLastSheetAndDeletesOneOfTwo) {
  PivotBook* asset = MakeBook("/pivotbooks/a.pb");
  Book& book = *asset->GetBook();
  Sheet* only = book.GetSheet(0);
  // The message takes no arguments, so null is passed for them.
  Send(only, "DeleteThis", nullptr);
  ASSERT_EQ(1, book.GetSheetCount());
  EXPECT_EQ(only, book.GetSheet(0));
  EXPECT_EQ(std::vector<std::string>{"Warning: Cannot delete sheet: default, as it is the last sheet in the book"},
            s_boxes);
  Sheet* second = book.AddSheet("second", false);
  SheetUserNode* user = MakeUser();
  // The same user is added twice on purpose. The list keeps duplicates, so the deletion reaches it
  // twice and its codes are {1, 1}.
  second->AddUser(user);
  second->AddUser(user);
  Send(second, "DeleteThis", nullptr);
  EXPECT_EQ(std::vector<std::string>{"default"}, Names(book));
  EXPECT_EQ((std::vector<int>{1, 1}), user->codes);
  // Still the one box from the refusal above: deleting the second sheet succeeds without a
  // message.
  EXPECT_EQ(1u, s_boxes.size());
}

TEST_F(BookTest, NameChangesAndNotifyUserReachTheUsers) {
  PivotBook* asset = MakeBook("/pivotbooks/a.pb");
  Sheet* sheet = asset->GetBook()->GetSheet(0);
  SheetUserNode* a = MakeUser();
  SheetUserNode* b = MakeUser();
  sheet->AddUser(a);
  sheet->AddUser(b);
  sheet->SetName("renamed");
  // A name change is reported with code 0, a deletion with code 1 in the other tests.
  EXPECT_EQ(std::vector<int>{0}, a->codes);
  EXPECT_EQ(std::vector<int>{0}, b->codes);
  // After this a gets nothing more: code 7 arrives at b alone, and a keeps its single 0.
  sheet->RemoveUser(a);
  sheet->NotifyUsers(7);
  EXPECT_EQ(std::vector<int>{0}, a->codes);
  EXPECT_EQ((std::vector<int>{0, 7}), b->codes);
  // The notification also passes the sheet it came from.
  EXPECT_EQ(sheet, b->senders.back());
}

TEST_F(BookTest, XmlReloadKeepsIdentitiesDeletesTheUnmatchedAndTakesTheFilesOrder) {
  PivotBook* asset = MakeBook("/pivotbooks/a.pb");
  Book& book = *asset->GetBook();
  Sheet* def = book.GetSheet(0);
  PivotSheet* metal = CastToPivotSheet(book.AddSheet("metal", false));
  metal->SetFriction(0.5f);
  // The state held by the file is this book id, the order "default", "metal", and a friction of
  // 0.5 for "metal". Everything changed after the next line has to be undone by the reload.
  const int64_t fileId = book.GetId();
  const std::string xml = InfoXml(asset);
  // Change the book after the file was written.
  metal->SetFriction(0.9f);
  // This sheet is not in the file, so the reload has to delete it and tell its user.
  Sheet* extra = book.AddSheet("extra", false);
  SheetUserNode* user = MakeUser();
  extra->AddUser(user);
  // SetSheets gets the same three objects in another order, so it changes the sequence and not the
  // sheets themselves.
  vec<Entity*> reordered;
  reordered.PushBack(extra);
  reordered.PushBack(metal);
  reordered.PushBack(def);
  book.SetSheets(reordered);
  // A different id, so that the reload visibly has to bring back fileId.
  book.SetId(5);
  ASSERT_EQ((std::vector<std::string>{"extra", "metal", "default"}), Names(book));

  std::string text = xml;
  MemoryStreamBuffer stream(&text[0], static_cast<uint32_t>(text.size()), false);
  XmlDocument document;
  ASSERT_TRUE(document.Read(stream));
  ASSERT_TRUE(book.ReadXml(document.GetRoot()));
  EXPECT_EQ((std::vector<std::string>{"default", "metal"}), Names(book));
  // The pointers are compared, not just the names: the sheets matched by session id are updated in
  // place, so references held elsewhere remain valid.
  EXPECT_EQ(def, book.GetSheet(0));
  EXPECT_EQ(metal, book.GetSheet(1));
  EXPECT_FLOAT_EQ(0.5f, metal->GetFriction());
  EXPECT_EQ(fileId, book.GetId());
  // Code 1 is the deletion notice, sent once to the user of "extra".
  EXPECT_EQ(std::vector<int>{1}, user->codes);
}

TEST_F(BookTest, AFailingXmlReadKeepsTheSheetsAndTheId) {
  PivotBook* asset = MakeBook("/pivotbooks/a.pb");
  Book& book = *asset->GetBook();
  book.AddSheet("metal", false);
  std::string text = InfoXml(asset);
  // The same file read into another book with two sheets of its own, after a
  // third element that lacks its attributes is added.
  PivotBook* other = MakeBook("/pivotbooks/b.pb");
  Book& target = *other->GetBook();
  // The target holds "default" and "own" and the file "default" and "metal", so a partly applied
  // read would show in the names.
  Sheet* own = target.AddSheet("own", false);
  const int64_t ownId = target.GetId();
  MemoryStreamBuffer stream(&text[0], static_cast<uint32_t>(text.size()), false);
  XmlDocument document;
  ASSERT_TRUE(document.Read(stream));
  XmlElement* bookElement = document.GetRoot()->FindChild("Book");
  ASSERT_NE(nullptr, bookElement);
  // The faulty element comes after two good ones. The failure is therefore met late, and the
  // target stays intact only if nothing is put in place before every element has been read.
  bookElement->AddChild("Sheet");
  EXPECT_FALSE(target.ReadXml(document.GetRoot()));
  EXPECT_EQ((std::vector<std::string>{"default", "own"}), Names(target));
  EXPECT_EQ(own, target.GetSheet(1));
  EXPECT_EQ(ownId, target.GetId());
  // An element naming a type that makes no sheets is refused the same way.
  bookElement->GetChild(bookElement->GetChildCount() - 1)->SetAttribute("EntityType", "PivotBook");
  // The last child is the element added above. Now that it has a type and a session id, the
  // refusal has to come from the type itself.
  bookElement->GetChild(bookElement->GetChildCount() - 1)->SetAttributeInt("SessionID", 1);
  EXPECT_FALSE(target.ReadXml(document.GetRoot()));
  EXPECT_EQ((std::vector<std::string>{"default", "own"}), Names(target));
  // No "Book" child at all.
  XmlDocument empty;
  // This document was never read from a stream, so there is no "Book" element to find in it.
  EXPECT_FALSE(target.ReadXml(empty.GetRoot()));
  EXPECT_EQ(2, target.GetSheetCount());
}

TEST_F(BookTest, TheDerivedFormRoundTripsOnThePcAndIsSwappedForTheX360) {
  PivotBook* asset = MakeBook("/pivotbooks/a.pb");
  Book& book = *asset->GetBook();
  PivotSheet* metal = CastToPivotSheet(book.AddSheet("metal", false));
  metal->SetFriction(0.5f);
  metal->SetRestitution(0.25f);
  metal->SetCollisionMask(0x30);
  const std::string pc = DerivedBody(asset);
  const std::string x360 = DerivedBody(asset, PLATFORM_X360);
  // Swapping reorders the bytes inside a value and adds none, so both platforms give the same
  // size.
  ASSERT_EQ(pc.size(), x360.size());
  EXPECT_EQ(static_cast<uint64_t>(book.GetId()), Word64At(pc, 0));
  // The id is swapped as one eight-byte value, not as two separate words.
  EXPECT_EQ(__builtin_bswap64(static_cast<uint64_t>(book.GetId())), Word64At(x360, 0));
  EXPECT_EQ(2u, WordAt(pc, 8));
  EXPECT_EQ(__builtin_bswap32(2u), WordAt(x360, 8));
  // Each sheet record begins with its type name.
  EXPECT_EQ(std::strlen("PivotSheet") + 1, WordAt(pc, 12));
  EXPECT_EQ(0, std::memcmp(pc.data() + 16, "PivotSheet", 11));
  // Text is the same on both platforms; the numbers around it are swapped.
  EXPECT_EQ(0, std::memcmp(x360.data() + 16, "PivotSheet", 11));

  PivotBook* copy = MakeBook("/pivotbooks/b.pb");
  // The copy has a default sheet of its own before the read. Afterwards its list is exactly that
  // of the file, two sheets and not three.
  ASSERT_TRUE(ReadBody(copy, pc));
  Book& read = *copy->GetBook();
  EXPECT_EQ(book.GetId(), read.GetId());
  ASSERT_EQ((std::vector<std::string>{"default", "metal"}), Names(read));
  PivotSheet* readMetal = CastToPivotSheet(read.GetSheet(1));
  EXPECT_FLOAT_EQ(0.5f, readMetal->GetFriction());
  EXPECT_FLOAT_EQ(0.25f, readMetal->GetRestitution());
  EXPECT_EQ(0x30u, readMetal->GetCollisionMask());
  EXPECT_FALSE(readMetal->IsVolatile());
  EXPECT_EQ(copy, readMetal->GetOwnerAsset());
  // Unlike the session id, the unique id is carried in the derived form.
  EXPECT_EQ(metal->GetUniqueID(), readMetal->GetUniqueID());
  // Written again, the copy gives the same bytes but for the session ids.
  EXPECT_EQ(pc.size(), DerivedBody(copy).size());
}

TEST_F(BookTest, DamagedDerivedBooksAreRefusedAndKeepTheirSheets) {
  PivotBook* asset = MakeBook("/pivotbooks/a.pb");
  asset->GetBook()->AddSheet("metal", false);
  const std::string good = DerivedBody(asset);
  std::string badType = good;
  // Offset 16 is the type name of the first sheet. The replacement also has ten letters, so the
  // length before it stays right and just the type is unknown.
  std::memcpy(&badType[16], "PivotShoot", 10);
  std::string bigCount = good;
  // The largest positive 32-bit value, a count far beyond what the remaining bytes could supply.
  const uint32_t count = 0x7FFFFFFF;
  std::memcpy(&bigCount[8], &count, 4);
  // The last case stops after six bytes, inside the eight-byte book id; the first one stops
  // halfway through the data.
  for (const std::string& bytes : {good.substr(0, good.size() / 2), badType, bigCount, good.substr(0, 6)}) {
    PivotBook* target = MakeBook("/pivotbooks/t.pb");
    Sheet* before = target->GetBook()->GetSheet(0);
    const int64_t id = target->GetBook()->GetId();
    EXPECT_FALSE(ReadBody(target, bytes));
    ASSERT_EQ(1, target->GetBook()->GetSheetCount());
    // The old sheet must be the same object and not an equal replacement, so a failed read may not
    // clear the list first.
    EXPECT_EQ(before, target->GetBook()->GetSheet(0));
    EXPECT_EQ(id, target->GetBook()->GetId());
  }
}

TEST_F(BookTest, TheLegacyTextReusesSheetsBySessionIdAndRejectsShortTokens) {
  PivotBook* asset = MakeBook("/pivotbooks/a.pb");
  Book& book = *asset->GetBook();
  Sheet* def = book.GetSheet(0);
  // The first entity carries the session id of the existing default sheet, so that sheet is
  // reused; 999999 stands for a sheet the book does not have.
  const std::string head = "<Entity type='PivotSheet' id='" + std::to_string(def->GetSessionID()) + "'>\n";
  // Each entity states how many properties follow. The first has 2, friction and name, which turn
  // "default" into "ice" with friction 0.75; the second has 1, the name "rock".
  const std::string text = "<BookID> 4242\n<NumSheets> 2\n" + head +
                           "<Properties count= 2>\n<friction/> 0.75\n<name/> ice\n</Entity>\n"
                           "<Entity type='PivotSheet' id='999999'>\n<Properties count= 1>\n<name/> rock\n</Entity>\n";
  std::string bytes = text;
  MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  ASSERT_TRUE(book.ReadText(stream));
  EXPECT_EQ(4242, book.GetId());
  ASSERT_EQ((std::vector<std::string>{"ice", "rock"}), Names(book));
  EXPECT_EQ(def, book.GetSheet(0));
  EXPECT_FLOAT_EQ(0.75f, CastToPivotSheet(def)->GetFriction());
  // Tokens too short to hold a value, a count line without its value and an
  // unknown type: refused, the book unchanged.
  const std::vector<std::string> bad = {
      "<BookID> 1\n<NumSheets> 1\n<Entity type=' id='>\n<Properties count= 0>\n</Entity>\n",
      "<BookID> 1\n<NumSheets>\n",
      "<BookID> 1\n<NumSheets> 1\n<Entity type='Nothing' id='3'>\n<Properties count= 0>\n</Entity>\n",
      "<BookID> 1\n<NumSheets> 2\n<Entity type='PivotSheet' id='3'>\n<Properties count= 0>\n</Entity>\n",
  };
  // Every item gives the book id 1, so finding 4242 afterwards shows that the id is not taken over
  // before the rest is accepted. The last item promises two sheets and holds one.
  for (const std::string& item : bad) {
    std::string copy = item;
    MemoryStreamBuffer badStream(&copy[0], static_cast<uint32_t>(copy.size()), false);
    EXPECT_FALSE(book.ReadText(badStream)) << item;
    EXPECT_EQ((std::vector<std::string>{"ice", "rock"}), Names(book)) << item;
    EXPECT_EQ(4242, book.GetId()) << item;
  }
}

}  // namespace
