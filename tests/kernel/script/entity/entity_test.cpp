#include <cstring>
#include <string>

#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/messageid.h"
#include "libs/memory/memorymanager.h"
#include "tests/kernel/script/entity/entityassets.h"
#include "tests/kernel/script/entity/entityfixture.h"

namespace {

class EntityTest : public EntityFixture {};

// Sends message(string):truth.
bool AskTruth(Entity* entity, const char* message, const char* text) {
  // Cell 0 receives the answer and cell 1 carries the text.
  ValueCell frame[2] = {0, 0};
  SetCellText(&frame[1], text);
  // The argument types are part of a message's name, so the bare name would look up a different
  // message.
  const std::string signature = std::string(message) + "(string)";
  entity->SendMessage(static_cast<uint32_t>(GetMessageId(signature.c_str())), frame);
  return GetCellTruth(&frame[0]);
}

// Copies the text out, so the result stays valid when the entity changes or goes away. A null text
// also comes back as "", so use the direct getter where null and empty must be told apart.
std::string ReadString(Entity* entity, const char* property) {
  ValueCell cell = 0;
  entity->GetProperty(GetPropertyId(property), &cell);
  // The cell refers to the entity's own text.
  return GetCellText(&cell) ? GetCellText(&cell) : "";
}

// Serves truth properties as well, which read as 0 or 1.
int32_t ReadInt(Entity* entity, const char* property) {
  ValueCell cell = 0;
  entity->GetProperty(GetPropertyId(property), &cell);
  return GetCellInt(&cell);
}

TEST_F(EntityTest, NewEntityHasItsDefaults) {
  Entity* first = Make(g_entityType);
  Entity* second = Make(g_entityType);
  // Two entities are checked so that a default which holds only for the first one made would be
  // noticed.
  for (Entity* entity : {first, second}) {
    EXPECT_TRUE(entity->GetRunScript());
    EXPECT_TRUE(entity->GetRecordInSavepoints());
    EXPECT_FALSE(entity->GetUseRealtime());
    EXPECT_FALSE(entity->IsOpen());
    EXPECT_EQ(nullptr, entity->GetName());
    EXPECT_EQ(nullptr, entity->GetAutoName());
    EXPECT_NE(0u, entity->GetLocalID());
    EXPECT_EQ(static_cast<uint32_t>(Entity::FLAG_ASSET_PENDING), entity->GetFlags());
    EXPECT_TRUE(entity->IsEnabled());
    EXPECT_EQ(nullptr, entity->GetScriptData());
    EXPECT_EQ(0u, entity->GetTask());
    EXPECT_EQ(nullptr, entity->GetUsedAssets());
    // The entity itself counts as one holder of its reference record, so the count is 1 before any
    // EntityRef exists.
    EXPECT_EQ(1, entity->GetRefCount());
    EXPECT_EQ(entity, entity->GetRefRecord()->m_entity);
    EXPECT_EQ(g_entityType, entity->GetType());
    EXPECT_EQ(entity, m_registry->GetEntity(entity->GetSessionID()));
  }
  EXPECT_NE(first->GetLocalID(), second->GetLocalID());
  // Session ids are handed out in sequence, while local ids are only required to differ and to be
  // non-zero.
  EXPECT_EQ(first->GetSessionID() + 1, second->GetSessionID());
  // Through the registered properties.
  EXPECT_EQ(1, ReadInt(first, "runScript"));
  EXPECT_EQ(1, ReadInt(first, "recordInSavepoints"));
  EXPECT_EQ(0, ReadInt(first, "useRealtime"));
  EXPECT_EQ(1, ReadInt(first, "refCount"));
  EXPECT_EQ(first->GetSessionID(), ReadInt(first, "id"));
  // The local id is unsigned and the property is an integer, hence the cast: large ids read as
  // negative numbers here.
  EXPECT_EQ(static_cast<int32_t>(first->GetLocalID()), ReadInt(first, "fragmentID"));
  EXPECT_EQ("Entity", ReadString(first, "typeName"));
  EXPECT_EQ("", ReadString(first, "script"));
}

TEST_F(EntityTest, OneShotFlagRequestsGoToTheNextEntityOnly) {
  // Requests are made before the entity exists and are used up by the next one created. Both may
  // be pending at once: the first entity gets the two flags together and the second gets neither.
  SetNextEntityFlag20();
  SetNextEntityFlag40();
  Entity* flagged = Make(g_entityType);
  Entity* plain = Make(g_entityType);
  EXPECT_EQ(static_cast<uint32_t>(Entity::FLAG_ASSET_PENDING | Entity::FLAG_REQUEST_20 | Entity::FLAG_REQUEST_40),
            flagged->GetFlags());
  EXPECT_EQ(static_cast<uint32_t>(Entity::FLAG_ASSET_PENDING), plain->GetFlags());
  SetNextEntityFlag40();
  EXPECT_EQ(static_cast<uint32_t>(Entity::FLAG_ASSET_PENDING | Entity::FLAG_REQUEST_40),
            Make(g_entityType)->GetFlags());
}

TEST_F(EntityTest, EmptyNameIsStoredAsNullAndDisplayNameFallsBackToAutoName) {
  Entity* entity = Make(g_entityType);
  entity->SetName("Door");
  EXPECT_STREQ("Door", entity->GetName());
  EXPECT_EQ("Door", ReadString(entity, "name"));
  entity->SetName("");
  EXPECT_EQ(nullptr, entity->GetName());
  EXPECT_EQ("", ReadString(entity, "name"));
  entity->SetAutoName("door_3");
  // The braces mark a name that was generated. It is used only because the real name was cleared
  // just before.
  EXPECT_STREQ("{door_3}", entity->GetDisplayName(true).CStr());
  // Set through the property too.
  ValueCell cell = 0;
  SetCellText(&cell, "Gate");
  entity->SetProperty(GetPropertyId("name"), &cell);
  EXPECT_STREQ("Gate", entity->GetName());
  // The auto name is still stored, but a real name hides it and is shown without braces.
  EXPECT_STREQ("Gate", entity->GetDisplayName(true).CStr());
  // autoName is hidden.
  EXPECT_TRUE(g_entityType->IsPropertyHidden(GetPropertyId("autoName")));
  EXPECT_FALSE(g_entityType->IsPropertyHidden(GetPropertyId("name")));
}

TEST_F(EntityTest, DisplayNameChoosesTheMainUsedAsset) {
  FakeNodes nodes;
  // Installs itself as the asset services when constructed and puts the previous ones back when
  // the test ends.
  EntityTestAssets assets;
  // From here ChildThing counts as the fragment node type, which switches its display name to the
  // bracketed form checked below.
  nodes.m_fragmentNodeType = ChildThing::s_type;
  Entity* texture = Make(g_entityType);
  Entity* mesh = Make(g_entityType);
  Entity* animation = Make(g_entityType);
  // The last argument marks assets that are to be used for a name only when nothing better is
  // found. The texture and the animation have it, the mesh does not.
  assets.SetAssetPath(texture, "/data/textures/wood.dds", true);
  assets.SetAssetPath(mesh, "/data/models/crate.mdl", false);
  // This path appears in no name below. An ordinary entity is named after the assets it uses, not
  // after its own path, so the animation shows its type alone.
  assets.SetAssetPath(animation, "/data/anims/open.anm", true);

  Entity* crate = Make(ParentThing::s_type);
  crate->AddUsedAsset(texture);
  // The name is the file name without directory and extension, followed by the type in angle
  // brackets.
  EXPECT_STREQ("wood <ParentThing>", crate->GetDisplayName(true).CStr());
  // An asset used by a used asset counts too, and beats the texture.
  texture->AddUsedAsset(mesh);
  EXPECT_STREQ("crate <ParentThing>", crate->GetDisplayName(true).CStr());
  // Passing false leaves out the type part.
  EXPECT_STREQ("crate", crate->GetDisplayName(false).CStr());
  // Nothing to go by: only the type.
  EXPECT_STREQ(" <Entity>", animation->GetDisplayName(true).CStr());

  // A fragment node names its fragment file.
  Entity* fragment = Make(ChildThing::s_type);
  nodes.SetFragmentAssetPath(fragment, "/data/fragments/level1.frag");
  // A fragment node shows its file in square brackets and no type, even though true is passed. A
  // name set later is put in front of the brackets.
  EXPECT_STREQ("[level1]", fragment->GetDisplayName(true).CStr());
  fragment->SetName("Start");
  EXPECT_STREQ("Start [level1]", fragment->GetDisplayName(true).CStr());

  // Through the message: a new heap text.
  ValueCell result = 0;
  crate->SendMessage(static_cast<uint32_t>(GetMessageId("GetDisplayName")), &result);
  EXPECT_STREQ("crate <ParentThing>", GetCellText(&result));
  // The message hands its text over to the caller, who must destroy it, whereas the text read from
  // a property still belongs to the entity.
  g_stringType->DestroyValue(&result);
}

// Each asset has one entry with a use count, and the checksum depends on which assets are listed,
// not on how often. Traced: a, a, b gives {a:2, b:1}; one removal gives {a:1, b:1} with the same
// checksum; the second drops the entry and changes it.
TEST_F(EntityTest, UsedAssetsAreCountedAndTheChecksumFollowsTheSet) {
  Entity* user = Make(g_entityType);
  Entity* a = Make(g_entityType);
  Entity* b = Make(g_entityType);
  user->AddUsedAsset(a);
  const uint32_t withA = user->GetUsedAssetChecksum();
  user->AddUsedAsset(a);
  // Asserted rather than expected, because the next line indexes the list.
  ASSERT_EQ(1, user->GetUsedAssets()->Count());
  EXPECT_EQ(2, (*user->GetUsedAssets())[0].m_count);
  EXPECT_EQ(withA, user->GetUsedAssetChecksum());
  user->AddUsedAsset(b);
  const uint32_t withAB = user->GetUsedAssetChecksum();
  EXPECT_NE(withA, withAB);
  user->RemoveUsedAsset(a);
  EXPECT_EQ(2, user->GetUsedAssets()->Count());
  EXPECT_EQ(withAB, user->GetUsedAssetChecksum());
  user->RemoveUsedAsset(a);
  ASSERT_EQ(1, user->GetUsedAssets()->Count());
  EXPECT_EQ(b, (*user->GetUsedAssets())[0].m_asset);
  EXPECT_NE(withAB, user->GetUsedAssetChecksum());
  // Removing what is not listed changes nothing.
  const uint32_t withB = user->GetUsedAssetChecksum();
  user->RemoveUsedAsset(a);
  EXPECT_EQ(1, user->GetUsedAssets()->Count());
  EXPECT_EQ(withB, user->GetUsedAssetChecksum());
}

TEST_F(EntityTest, DeletedEntityReadsNullThroughItsReferences) {
  // Taken before the target is made. The sums below work out when the free list is empty at this
  // point: the target then gets a new record, and the list goes from 0 to 1 at the last release
  // and back to 0 when the next entity takes it.
  const int freeBefore = GetFreeEntityRefRecordCount();
  Entity* target = Make(g_entityType);
  EntityRefRecord* record = target->GetRefRecord();
  {
    EntityRef first(target);
    EntityRef second = first;
    // One count for the entity itself and one for each of the two references.
    EXPECT_EQ(3, target->GetRefCount());
    // Deleting gives up the entity's own count, 3 to 2, and clears the record's pointer. The
    // record has to outlive the entity, since the references read null through it.
    Delete(target);
    EXPECT_EQ(nullptr, first.Get());
    EXPECT_EQ(nullptr, second.Get());
    EXPECT_EQ(2, record->m_count);
    EXPECT_EQ(freeBefore, GetFreeEntityRefRecordCount());
  }
  // The last reference let go: the record is free and the next entity takes it.
  EXPECT_EQ(freeBefore + 1, GetFreeEntityRefRecordCount());
  Entity* next = Make(g_entityType);
  // The same address is used again, so a raw record pointer kept after its last release would end
  // up describing another entity.
  EXPECT_EQ(record, next->GetRefRecord());
  EXPECT_EQ(next, record->m_entity);
  EXPECT_EQ(1, record->m_count);
  EXPECT_EQ(freeBefore, GetFreeEntityRefRecordCount());
}

// The count stops at 0xFFFF and then stays there for good. Once additions have been dropped the
// true number of holders is unknown, so releases may no longer lower it, or the record could be
// reused while still referred to.
TEST_F(EntityTest, ReferenceCountAtItsLimitNeverFreesTheRecord) {
  Entity* target = Make(g_entityType);
  EntityRefRecord* record = target->GetRefRecord();
  // The count starts at 1 for the entity, so 65534 calls reach the limit and the remaining 10 must
  // change nothing.
  for (int i = 1; i < 0xFFFF + 10; ++i) record->AddRef();
  EXPECT_EQ(0xFFFF, record->m_count);
  const int freeBefore = GetFreeEntityRefRecordCount();
  Delete(target);
  // More releases than the limit itself, which would take an ordinary count past zero.
  for (int i = 0; i < 0xFFFF + 10; ++i) record->Release();
  EXPECT_EQ(0xFFFF, record->m_count);
  EXPECT_EQ(nullptr, record->m_entity);
  EXPECT_EQ(freeBefore, GetFreeEntityRefRecordCount());
  // A record stuck at the limit never returns to the free list, so the test has to free it by
  // hand.
  FreeMem(record);
}

TEST_F(EntityTest, IsOfTypeAnswersForTheTypeAndItsParents) {
  ChildThing* child = Make<ChildThing>(ChildThing::s_type);
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"ChildThing", true}, {"parentthing", true}, {"ENTITY", true},
               {"Node", false},      {"", false},           {nullptr, false}};
  // Letter case is ignored and parents count as well as the type itself. The direct call also
  // accepts null; the message is sent only for the rows that have a text.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, child->IsOfTypeName(c.text)) << (c.text ? c.text : "null");
    if (c.text) {
      EXPECT_EQ(c.expected, AskTruth(child, "IsOfType", c.text)) << c.text;
    }
  }
  // ChildThing is a native type, so it answers as a type but not as a script.
  EXPECT_FALSE(AskTruth(child, "HasScript", "ChildThing"));
}

TEST_F(EntityTest, RegisteredEntityHandlersAnswerByText) {
  ParentThing* parent = Make<ParentThing>(ParentThing::s_type);
  EXPECT_TRUE(AskTruth(parent, "HasProperty", "level"));
  EXPECT_TRUE(AskTruth(parent, "HasProperty", "NAME"));
  EXPECT_FALSE(AskTruth(parent, "HasProperty", "noSuchThing"));
  EXPECT_TRUE(AskTruth(parent, "HasMessage", "Ping"));
  // Hop is registered on the child type, and a parent does not see what its children add.
  EXPECT_FALSE(AskTruth(parent, "HasMessage", "Hop"));

  // biginteger results: high cell 0, low cell the id.
  ValueCell frame[3] = {7, 7, 0};
  SetCellText(&frame[2], "level");
  parent->SendMessage(static_cast<uint32_t>(GetMessageId("GetPropertyId(string)")), frame);
  // Both result cells were preset to 7, so a 0 here proves that the high cell is written and not
  // just left alone.
  EXPECT_EQ(0, GetCellInt(&frame[0]));
  EXPECT_EQ(ParentThing::s_levelId, GetCellInt(&frame[1]));
  SetCellText(&frame[2], "Ping");
  parent->SendMessage(static_cast<uint32_t>(GetMessageId("GetMessageId(string)")), frame);
  EXPECT_EQ(static_cast<int32_t>(ParentThing::s_pingId), GetCellInt(&frame[1]));

  // Ids in the second cell of a biginteger argument.
  ValueCell ask[3] = {0, 0, 0};
  SetCellInt(&ask[2], ParentThing::s_levelId);
  parent->SendMessage(static_cast<uint32_t>(GetMessageId("HasPropertyId(biginteger)")), ask);
  EXPECT_TRUE(GetCellTruth(&ask[0]));
  // The id is valid, but it belongs to the child type's message, so the parent must still answer
  // no.
  SetCellWord(&ask[2], ChildThing::s_hopId);
  parent->SendMessage(static_cast<uint32_t>(GetMessageId("HasMessageId(biginteger)")), ask);
  EXPECT_FALSE(GetCellTruth(&ask[0]));

  ValueCell suspended = 0;
  parent->SetSuspended(true);
  // Suspending also makes the entity count as not enabled.
  EXPECT_FALSE(parent->IsEnabled());
  parent->SendMessage(static_cast<uint32_t>(GetMessageId("IsSuspended")), &suspended);
  EXPECT_TRUE(GetCellTruth(&suspended));
  parent->SetSuspended(false);
  parent->SendMessage(static_cast<uint32_t>(GetMessageId("IsSuspended")), &suspended);
  EXPECT_FALSE(GetCellTruth(&suspended));
  // -1 is ignored.
  parent->SendMessage(kNoMessage, nullptr);
}

// The order is part of what is tested, since properties can also be reached by index: row i must
// be the property at index i, with the same type, access and editor descriptor.
TEST_F(EntityTest, RegisteredEntityPropertiesInOrder) {
  struct Case {
    const char* name;
    DataType** type;
    bool readOnly;
    const char* descriptor;
  } cases[] = {
      {"name", &g_stringType, false, "control=string"},
      {"fragmentID", &g_integerType, true, "control=static|caption=Fragment ID|mode=unsigned"},
      {"id", &g_integerType, true, "control=string|caption=Session ID"},
      {"typeName", &g_stringType, true, "control=static"},
      {"script", &g_stringType, false, "control=script|type=*.qrx"},
      {"useRealtime", &g_truthType, false, "control=truth"},
      {"recordInSavepoints", &g_truthType, false, "control=truth"},
      {"refCount", &g_integerType, true, ""},
      {"runScript", &g_truthType, false, "control=truth|caption=Auto-resume script"},
      {"open", &g_truthType, false, ""},
      {"autoName", &g_stringType, false, ""},
  };
  // Stops the test when the numbers differ, because the loop runs to the type's count and would
  // otherwise read past the table.
  ASSERT_EQ(static_cast<int>(sizeof(cases) / sizeof(cases[0])), g_entityType->GetPropertyCount());
  for (int i = 0; i < g_entityType->GetPropertyCount(); ++i) {
    const Case& c = cases[i];
    const int32_t id = g_entityType->GetPropertyIdByIndex(i);
    EXPECT_EQ(GetPropertyId(c.name), id) << c.name;
    EXPECT_EQ(*c.type, g_entityType->GetPropertyTypeByIndex(i)) << c.name;
    EXPECT_EQ(c.readOnly, g_entityType->IsPropertyReadOnly(id)) << c.name;
    EXPECT_STREQ(c.descriptor, g_entityType->GetPropertyEditorDescriptor(id)) << c.name;
  }
}

TEST_F(EntityTest, PropertiesByIndexUseTheDescriptorList) {
  ParentThing* parent = Make<ParentThing>(ParentThing::s_type);
  // The index is taken from the descriptor, so the test does not depend on how many properties the
  // parent type has.
  const int levelIndex = ParentThing::s_type->FindPropertyDescriptor(ParentThing::s_levelId)->m_index;
  ValueCell cell = 0;
  SetCellInt(&cell, 33);
  parent->SetPropertyByIndex(levelIndex, &cell);
  EXPECT_EQ(33, parent->m_level);
  ValueCell out = 0;
  parent->GetPropertyByIndex(levelIndex, &out);
  EXPECT_EQ(33, GetCellInt(&out));
  // Switches through their properties.
  SetCellTruth(&cell, true);
  parent->SetProperty(GetPropertyId("open"), &cell);
  EXPECT_TRUE(parent->IsOpen());
  parent->SetProperty(GetPropertyId("useRealtime"), &cell);
  EXPECT_TRUE(parent->GetUseRealtime());
  SetCellTruth(&cell, false);
  parent->SetProperty(GetPropertyId("recordInSavepoints"), &cell);
  EXPECT_FALSE(parent->GetRecordInSavepoints());
  // Past the end: no script properties, nothing read.
  out = 5;
  parent->GetPropertyByIndex(ParentThing::s_type->GetPropertyCount(), &out);
  // The 5 stored beforehand is replaced by 0: an index past the end clears the cell.
  EXPECT_EQ(0u, out);
}

TEST_F(EntityTest, SettingAnUnloadedScriptKeepsTheTypeAndWarns) {
  Entity* entity = Make(g_entityType);
  LogCapture capture;
  entity->SetScript("/data/scripts/NoSuchScript.qrx");
  EXPECT_EQ(g_entityType, entity->GetType());
  // Must stop here if nothing was logged, because the next lines read the first warning.
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("EntityWarning", capture.Warnings()[0].identifier);
  // The message names the script by its file name only, without directory and extension.
  EXPECT_EQ("Script 'NoSuchScript' was not loaded, see the console for details\n", capture.Warnings()[0].text);
  // An empty name on a type without script changes nothing.
  entity->SetScript("");
  EXPECT_EQ(g_entityType, entity->GetType());
}

TEST_F(EntityTest, TypeTestsFollowTheParentChain) {
  Entity* plain = Make(g_entityType);
  ChildThing* child = Make<ChildThing>(ChildThing::s_type);
  EXPECT_EQ(nullptr, CastToNode(child));  // no scene graph
  // Node types are known only while this object exists, which is why the same cast gave null just
  // above.
  FakeNodes nodes;
  nodes.m_nodeType = ParentThing::s_type;
  nodes.m_fragmentNodeType = ChildThing::s_type;
  // The node type is set to ParentThing, and the child passes because its parent chain contains
  // that type. The plain entity below has only the root type and fails.
  EXPECT_EQ(child, CastToNode(child));
  EXPECT_EQ(child, CastToFragmentNode(child));
  EXPECT_EQ(nullptr, CastToNode(plain));
  EXPECT_EQ(nullptr, CastToNode(nullptr));
  EXPECT_EQ(plain, CastToEntity(plain));
  EXPECT_EQ(nullptr, CastToEntity(nullptr));
}

}  // namespace
