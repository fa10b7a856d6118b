// Entities saved to and loaded from XML elements, text blocks, property
// records and entity streams; copies and clones.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/script/entity/entityxml.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/xml/xmldocument.h"
#include "tests/kernel/script/entity/entityfixture.h"

namespace {

// Exercises the ways an entity's property values leave one object and arrive in another: XML
// elements, text blocks, property records, entity streams, copies and clones. SavedThing supplies
// plain fields, and the free accessor functions below bind them to properties that the fixture
// registers on a fresh type for each test. Most tests start from Filled(), push the values through
// one route and compare the two ends with ExpectSameSavedValues. Entities that come out of a load,
// stream or clone call are pushed onto m_entities by hand, so that TearDown deletes them before
// the type.
class SavedThing : public Entity {
public:
  explicit SavedThing(EntityType* type) : Entity(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SavedThing)); }
  float m_speed = 0.0f;
  Str m_label;
  // Read by two properties, "count" and the deprecated "oldCount", of which only the first may be
  // written to XML.
  uint32_t m_count = 0;
  Vector m_spot;
  // Read through the hidden "secret" and the setterless "frozen". Neither is saved, so a loaded
  // entity must still have the 0 given here.
  uint32_t m_secret = 0;
  // A plain pointer: SavedThing declares no destructor, so the entity it points to has to be
  // deleted separately.
  Entity* m_inner = nullptr;
};

// Goes back through Entity* before narrowing. A void pointer must be cast to the type it was made
// from, and a direct cast to SavedThing* would skip any base class adjustment.
SavedThing* AsSaved(void* e) { return static_cast<SavedThing*>(static_cast<Entity*>(e)); }
float GetXmlSpeed(void* e) { return AsSaved(e)->m_speed; }
void SetSpeed(void* e, float v) { AsSaved(e)->m_speed = v; }
const char* GetLabel(void* e) { return AsSaved(e)->m_label.CStr(); }
// A null text is stored as an empty string, so GetLabel has a string to return after either.
void SetLabel(void* e, const char* v) { AsSaved(e)->m_label = v ? v : ""; }
uint32_t GetCount(void* e) { return AsSaved(e)->m_count; }
void SetCount(void* e, uint32_t v) { AsSaved(e)->m_count = v; }
Vector GetSpot(void* e) { return AsSaved(e)->m_spot; }
void SetSpot(void* e, const Vector& v) { AsSaved(e)->m_spot = v; }
uint32_t GetSecret(void* e) { return AsSaved(e)->m_secret; }
void SetSecret(void* e, uint32_t v) { AsSaved(e)->m_secret = v; }
Entity* GetInner(void* e) { return AsSaved(e)->m_inner; }
void SetInner(void* e, Entity* v) { AsSaved(e)->m_inner = v; }
Entity* CreateSaved(int, EntityType* type) { return new SavedThing(type); }

class EntityXmlTest : public EntityFixture {
protected:
  // The base SetUp runs first, since the type is derived from g_entityType. Finalize comes last,
  // once every property has been added.
  void SetUp() override {
    EntityFixture::SetUp();
    m_type = new EntityType("SavedThing", g_entityType);
    m_type->SetFactory(CreateSaved);
    m_type->AddNumberProperty("speed", GetXmlSpeed, "", SetSpeed, "", "control=slider", "float");
    m_type->AddStringProperty("label", GetLabel, "", SetLabel, "", "control=string", "const char*");
    m_type->AddIntegerProperty("count", GetCount, "", SetCount, "", "control=spinner", "int");
    m_type->AddVectorProperty("spot", GetSpot, "", SetSpot, "", "control=vector", "Vector");
    m_type->AddIntegerProperty("secret", GetSecret, "", SetSecret, "", nullptr, "int")->SetHidden(true);
    // No setter is given, which makes the property read-only. It shares m_secret with "secret", so
    // the absence of both from the XML is tested with a field that holds 99, not a default.
    m_type->AddIntegerProperty("frozen", GetSecret, "", nullptr, "", "control=static", "int");
    m_type->AddIntegerProperty("oldCount", GetCount, "", SetCount, "", nullptr, "int")->SetDeprecated("use count");
    m_type->AddEntityProperty("inner", GetInner, "", SetInner, "", "control=entityref|mode=embedded", "Entity*");
    m_type->Finalize();
  }
  // Entities go in reverse order of the list and before m_type, because each still refers to its
  // type. The list is emptied so that the base TearDown finds no deleted pointers in it.
  void TearDown() override {
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    m_entities.clear();
    delete m_type;
    EntityFixture::TearDown();
  }

  // Each field gets a value other than its default, so a property lost on the way shows up as a
  // difference from a fresh SavedThing. Only m_inner stays null; the copy test sets it itself.
  SavedThing* Filled() {
    SavedThing* thing = Make<SavedThing>(m_type);
    thing->SetName("crate");
    thing->m_speed = 2.5f;
    thing->m_label = "heavy box";
    thing->m_count = 7;
    thing->m_spot = Vector(1.0f, -2.0f, 3.5f);
    thing->m_secret = 99;
    thing->SetUseRealtime(true);
    return thing;
  }

  // Every saved property of a equals that of b.
  void ExpectSameSavedValues(Entity* a, Entity* b) {
    vec<int32_t> ids;
    a->CollectSavedPropertyIds(ids);
    // At least six ids are demanded, since an empty list would make the loop pass without
    // comparing anything. A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_GT(ids.Count(), 5);
    for (int i = 0; i < ids.Count(); ++i) {
      DataType* type = FindPropertyType(static_cast<uint32_t>(ids[i]))->GetValueType();
      // Zeroed buffers of the largest value size serve every property type. The comparison is left
      // to the value type's Equals, which knows how to read the cells, instead of comparing them
      // word by word.
      ValueCell va[kMaxValueCells] = {};
      ValueCell vb[kMaxValueCells] = {};
      a->GetProperty(ids[i], va);
      b->GetProperty(ids[i], vb);
      EXPECT_TRUE(type->Equals(va, vb)) << FindPropertyType(static_cast<uint32_t>(ids[i]))->GetName().CStr();
    }
  }

  EntityType* m_type = nullptr;
};

TEST_F(EntityXmlTest, SaveThenLoadReproducesTheSavedProperties) {
  SavedThing* thing = Filled();
  XmlDocument document;
  XmlElement* element = document.GetRoot();
  ASSERT_NE(nullptr, element);
  thing->SaveToXml(element);
  EXPECT_STREQ("SavedThing", element->GetAttributeValue("EntityType"));
  // The session id is stored as decimal text, hence the comparison with std::to_string.
  EXPECT_EQ(std::to_string(thing->GetSessionID()), element->GetAttributeValue("SessionID"));
  const XmlElement* properties = element->FindChild("Properties");
  ASSERT_NE(nullptr, properties);
  EXPECT_STREQ("heavy box", properties->GetAttributeValue("label:string"));
  EXPECT_STREQ("crate", properties->GetAttributeValue("name:string"));
  // Each name is missing for its own reason: "secret" is hidden, "frozen" has no setter and
  // "oldCount" is deprecated, while the last three are not SavedThing's own. A misspelt name would
  // also give null and pass, so these must follow the registered names, in lower case and with the
  // type suffix.
  for (const char* absent : {"secret:integer", "frozen:integer", "oldcount:integer", "script:string",
                             "typename:string", "id:integer"})
    EXPECT_EQ(nullptr, properties->GetAttributeValue(absent)) << absent;

  // Capturing starts before the good load, so the single warning expected further down also proves
  // that this load logged none.
  LogCapture log;
  Entity* loaded = CreateEntityFromXml(element);
  ASSERT_NE(nullptr, loaded);
  // Handed to the list before any further check, so that TearDown deletes it whatever the checks
  // find.
  m_entities.push_back(loaded);
  EXPECT_EQ(m_type, loaded->GetType());
  ExpectSameSavedValues(thing, loaded);
  // The source holds 99; 0 here shows that the value was not carried over.
  EXPECT_EQ(0u, static_cast<SavedThing*>(loaded)->m_secret);

  // Without the type attribute nothing is made; an unknown type warns.
  XmlDocument other;
  other.GetRoot()->SetAttribute("EntityType", "NoSuchThing");
  other.GetRoot()->SetAttribute("SessionID", "1");
  EXPECT_EQ(nullptr, CreateEntityFromXml(other.GetRoot()));
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("EntityWarning", log.Warnings()[0].identifier);
  EXPECT_EQ("Cannot create entitytype 'NoSuchThing' from XML block", log.Warnings()[0].text);
}

TEST_F(EntityXmlTest, LoadNeedsTheAttributesAndTakesEitherNameForm) {
  SavedThing* thing = Make<SavedThing>(m_type);
  XmlDocument document;
  XmlElement* element = document.GetRoot();
  XmlElement* properties = element->AddChild("Properties");
  // The bare name and the "name:type" form below are both accepted. The two attributes after them
  // match no property of SavedThing, and the load must pass over them and still succeed.
  properties->SetAttribute("label", "short");
  properties->SetAttribute("count:integer", "12");
  properties->SetAttribute("nosuchproperty", "1");
  properties->SetAttribute("level", "5");  // a property of another type
  // Neither attribute is there yet. The next attempt has only EntityType and fails too; the load
  // succeeds once SessionID is added, with the same properties throughout.
  EXPECT_FALSE(thing->LoadFromXml(element));
  element->SetAttribute("EntityType", "SavedThing");
  EXPECT_FALSE(thing->LoadFromXml(element));
  element->SetAttribute("SessionID", "4");
  EXPECT_TRUE(thing->LoadFromXml(element));
  EXPECT_STREQ("short", thing->m_label.CStr());
  EXPECT_EQ(12u, thing->m_count);
}

TEST_F(EntityXmlTest, TextBlocksOfUnknownTypesAreSkippedWhole) {
  // The first block names an unregistered type and the second a known one, so the second can be
  // read only if the first was consumed up to its closing tag. The counts 2 and 3 match the
  // property lines that follow them.
  const std::string text =
      "<Entity type='Missing'>\n"
      "  <Properties of this block count 2 >\n"
      "    <speed/> 4\n"
      "    <label/> never read\n"
      "  </Properties>\n"
      "<Entity type='SavedThing'>\n"
      "  <Properties of this block count 3 >\n"
      "    <speed/>   1.25  \n"
      "    <label:string/> two words\n"
      "    <count/> 9\n"
      "  </Properties>\n";
  // The constructor takes a non-const pointer, hence the cast. The string is declared before the
  // stream and so outlives it.
  MemoryStreamBuffer stream(const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()), false);
  LogCapture log;
  EXPECT_EQ(nullptr, CreateEntityFromTextBlock(stream));
  ASSERT_EQ(1u, log.Warnings().size());
  // A find result of 0 means the message starts with this text; what follows "in " is left
  // unchecked.
  EXPECT_EQ(0u, log.Warnings()[0].text.find("Cannot create entitytype 'Missing' from XML block in "));
  SavedThing* thing = static_cast<SavedThing*>(CreateEntityFromTextBlock(stream));
  ASSERT_NE(nullptr, thing);
  m_entities.push_back(thing);
  // The spaces around 1.25 in the block do not matter, while the space inside "two words" must
  // survive. The label line uses the form with a type suffix, the other two the bare name.
  EXPECT_FLOAT_EQ(1.25f, thing->m_speed);
  EXPECT_STREQ("two words", thing->m_label.CStr());
  EXPECT_EQ(9u, thing->m_count);
  // The second block ends the text, so its closing tag must have been consumed as well.
  EXPECT_TRUE(stream.IsEOF());
}

TEST_F(EntityXmlTest, RecordsRoundTripAndSwapForBigEndianTargets) {
  SavedThing* thing = Filled();
  vec<uint32_t> words;
  // The same entity is written twice, in native order and swapped, and the two results are then
  // compared word by word.
  ASSERT_TRUE(WritePropertyRecords(thing, words, false));
  vec<uint32_t> swapped;
  ASSERT_TRUE(WritePropertyRecords(thing, swapped, true));
  ASSERT_EQ(words.Count(), swapped.Count());
  // Every record: owner local id, id, n, n cells.
  int records = 0;
  // The step is the three header words plus the cell count. The record for "count" has n = 1 and
  // takes four words: local id, property id, 1 and 7. The old value of at is used to find n before
  // it moves on.
  for (int at = 0; at < words.Count(); at += 3 + static_cast<int>(words[at + 2]), ++records) {
    EXPECT_EQ(thing->GetLocalID(), words[at]);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(__builtin_bswap32(words[at + w]), swapped[at + w]);
    const int32_t id = static_cast<int32_t>(words[at + 1]);
    // Numbers, integers, truths and vectors swap word by word; a string
    // swaps only its count.
    const bool isString = FindPropertyType(static_cast<uint32_t>(id))->GetValueType() == g_stringType;
    const int cells = static_cast<int>(words[at + 2]);
    // A string's first cell is its length, which is a number and is swapped. Its text is a run of
    // bytes whose order must not change, so those cells are not compared here.
    for (int w = 0; w < (isString ? 1 : cells); ++w)
      EXPECT_EQ(__builtin_bswap32(words[at + 3 + w]), swapped[at + 3 + w]);
  }
  vec<int32_t> ids;
  thing->CollectSavedPropertyIds(ids);
  // One record per saved property, neither fewer nor more.
  EXPECT_EQ(ids.Count(), records);

  SavedThing* copy = Make<SavedThing>(m_type);
  // The return value points just past the last word consumed, so the end pointer means that all
  // records were taken. They carry the local id of thing and are still applied to copy.
  EXPECT_EQ(words.Data() + words.Count(), ApplyPropertyRecords(copy, words.Data(), words.Data() + words.Count()));
  ExpectSameSavedValues(thing, copy);
}

TEST_F(EntityXmlTest, RecordsStopAtOtherOwnersAndBadCounts) {
  SavedThing* thing = Filled();
  SavedThing* copy = Make<SavedThing>(m_type);
  const int32_t countId = GetPropertyId("count");
  const int32_t speedId = GetPropertyId("speed");
  // Registering the signature yields a valid id that SavedThing has no property for.
  const int32_t unknownId = RegisterPropertySignature("unusedByAnyone:integer");
  std::vector<uint32_t> words = {5, static_cast<uint32_t>(unknownId), 2, 1, 2,   // skipped by its length
                                 5, static_cast<uint32_t>(countId), 1, 42,
                                 6, static_cast<uint32_t>(speedId), 1, 0};      // another owner
  // The first record takes 3 + 2 words and the second 3 + 1, so reading stops at word 9, where the
  // owner changes from 5 to 6. The unknown property does not end the run, because its count tells
  // how far to skip.
  EXPECT_EQ(words.data() + 9, ApplyPropertyRecords(copy, words.data(), words.data() + words.size()));
  EXPECT_EQ(42u, copy->m_count);
  // A count past the end, and a string whose length runs past its record.
  words = {5, static_cast<uint32_t>(countId), 1000, 1};
  // The count claims 1000 cells and one is left, so nothing is consumed and the start pointer
  // comes back.
  EXPECT_EQ(words.data(), ApplyPropertyRecords(copy, words.data(), words.data() + words.size()));
  // The record has two cells: a length of 50 and a single word with room for 4 bytes. The count
  // itself fits the buffer, so only a check of the length against the record catches this.
  words = {5, static_cast<uint32_t>(GetPropertyId("label")), 2, 50, 0x41414141};
  EXPECT_EQ(words.data(), ApplyPropertyRecords(copy, words.data(), words.data() + words.size()));
  (void)thing;
}

TEST_F(EntityXmlTest, EntityStreamsAreCheckedAgainstTheirSize) {
  SavedThing* thing = Filled();
  vec<uint32_t> words;
  ASSERT_TRUE(WritePropertyRecords(thing, words, false));
  // Builds a stream of type name, word count and words. The announced count and the number of
  // words written are separate arguments, so that they can disagree. It is rewound for the reader,
  // and the caller deletes it.
  auto streamOf = [&](const char* name, int32_t count, int32_t written) {
    MemoryStreamBuffer* stream = new MemoryStreamBuffer();
    stream->WriteCountedString(name);
    stream->WriteInt32(count);
    stream->Write(words.Data(), written * 4);
    stream->SeekToStart();
    return stream;
  };
  MemoryStreamBuffer* good = streamOf("SavedThing", words.Count(), words.Count());
  Entity* read = ReadEntityFromStream(*good);
  // The stream goes before the entity is compared, so the values read must not depend on its
  // memory.
  delete good;
  ASSERT_NE(nullptr, read);
  m_entities.push_back(read);
  ExpectSameSavedValues(thing, read);

  MemoryStreamBuffer* unknown = streamOf("NoSuchThing", words.Count(), words.Count());
  EXPECT_EQ(nullptr, ReadEntityFromStream(*unknown));
  // Consuming the words of an unknown type leaves the stream at the position where a next entity
  // would begin.
  EXPECT_TRUE(unknown->IsEOF()) << "the words are read all the same";
  delete unknown;
  // Announces 1000 words more than the stream holds; the reader must give up and return null.
  MemoryStreamBuffer* shortStream = streamOf("SavedThing", words.Count() + 1000, words.Count());
  EXPECT_EQ(nullptr, ReadEntityFromStream(*shortStream));
  delete shortStream;
  MemoryStreamBuffer* negative = streamOf("SavedThing", -4, 0);
  EXPECT_EQ(nullptr, ReadEntityFromStream(*negative));
  delete negative;
}

TEST_F(EntityXmlTest, CopiesKeepIdentityAndDeepCopiesFollowEmbeddedEntities) {
  SavedThing* source = Filled();
  SavedThing* destination = Make<SavedThing>(m_type);
  // Both ids are noted before the copy, since they belong to the destination and must not be
  // replaced by those of the source.
  const uint32_t localId = destination->GetLocalID();
  const int32_t sessionId = destination->GetSessionID();
  CopyProperties(source, destination);
  ExpectSameSavedValues(source, destination);
  EXPECT_EQ(localId, destination->GetLocalID());
  EXPECT_EQ(sessionId, destination->GetSessionID());

  // Embedded entities: copied into the destination's own; missing on
  // either side, left alone while the rest is copied.
  SavedThing* sourceInner = Make<SavedThing>(m_type);
  SavedThing* innerInner = Make<SavedThing>(m_type);
  sourceInner->m_count = 31;
  sourceInner->m_inner = innerInner;
  innerInner->m_label = "deepest";
  // Builds the chain source, sourceInner, innerInner. The values 31 and "deepest" mark the two
  // inner levels, so that the copy at the end can be checked at each depth.
  source->m_inner = sourceInner;
  SavedThing* plain = Make<SavedThing>(m_type);
  CopyPropertiesDeep(source, plain);
  // The pointer itself is not copied: that would leave two entities sharing one embedded entity.
  EXPECT_EQ(nullptr, plain->m_inner);
  EXPECT_EQ(7u, plain->m_count);

  vec<Entity*> embedded;
  source->CollectEmbeddedEntities(embedded);
  // Collection goes down the whole chain, the outer entity before the one inside it.
  ASSERT_EQ(2, embedded.Count());
  EXPECT_EQ(sourceInner, embedded[0]);
  EXPECT_EQ(innerInner, embedded[1]);

  const uint32_t cloneMessage = static_cast<uint32_t>(GetMessageId("CloneSelf:entity"));
  ASSERT_NE(kNoMessage, cloneMessage);
  // The message writes its result, an entity pointer, into this cell.
  ValueCell result[1] = {};
  source->SendMessage(cloneMessage, result);
  SavedThing* clone = static_cast<SavedThing*>(GetCellPointer(result));
  ASSERT_NE(nullptr, clone);
  m_entities.push_back(clone);
  EXPECT_EQ(m_type, clone->GetType());
  EXPECT_STREQ("heavy box", clone->m_label.CStr());
  EXPECT_NE(source->GetSessionID(), clone->GetSessionID());
  EXPECT_EQ(nullptr, clone->m_inner) << "the clone has no embedded entity of its own to copy into";

  // A target with the same shape as the source. The deep copy must fill these entities in place,
  // so the pointers stay as they are while the values 31 and "deepest" arrive.
  SavedThing* target = Make<SavedThing>(m_type);
  SavedThing* targetInner = Make<SavedThing>(m_type);
  SavedThing* targetInnerInner = Make<SavedThing>(m_type);
  target->m_inner = targetInner;
  targetInner->m_inner = targetInnerInner;
  CopyPropertiesDeep(source, target);
  EXPECT_EQ(targetInner, target->m_inner);
  EXPECT_EQ(31u, targetInner->m_count);
  EXPECT_EQ(targetInnerInner, targetInner->m_inner);
  EXPECT_STREQ("deepest", targetInnerInner->m_label.CStr());
}

}  // namespace
