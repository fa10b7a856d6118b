// Script types: the table, properties, Script(Base) types, script data and
// its lifecycle messages, library entities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace {

// Log shared by the handlers below and the tests. Handlers append one line per message, so a test
// can check both how many messages arrived and in which order. Being global, it outlives a single
// test, which is why the fixture empties it in SetUp.
std::vector<std::string> g_events;

struct Life : ScriptModule<Life> {};
// Declaration order matters here: a test below addresses lifeSpot as index 1 and lifeLabel as
// index 2, so a new property belongs after these three.
const Life::Property<float> kLevel{"lifeLevel:number", "0.5", "control=number"};
const Life::Property<Vector> kSpot{"lifeSpot:vector", nullptr, nullptr};
const Life::Property<ScriptText> kLabel{"lifeLabel:string", "hello", nullptr};

constexpr ScriptMessage<void()> kConstruct{"script_construct"};
constexpr ScriptMessage<void()> kDestruct{"script_destruct"};

// A root block with handlers and no code of its own.
struct LifeRoot : Life::Block<LifeRoot> {
  // Logging the level, not just the call, shows when the message came: "construct 0.500000" can
  // only appear if the default "0.5" was already stored. The six decimals come from
  // std::to_string.
  void OnConstruct() { g_events.push_back("construct " + std::to_string(Property(kLevel).Get())); }
  void OnDestruct() { g_events.push_back("destruct"); }
};

// The same module registered under several names, bases and library flags.
Script* RegisterLife(const char* name, int index, const char* base, bool library) {
  ScriptModuleHeader header(name, index);
  header.Base(base);
  if (library) header.Library();
  return RegisterScriptModule<Life>(
      header, {RootBlock<LifeRoot>(), On<&LifeRoot::OnConstruct>(kConstruct), On<&LifeRoot::OnDestruct>(kDestruct)});
}

struct Bare : ScriptModule<Bare> {};
struct BareRoot : Bare::Block<BareRoot> {
  // Would leave a trace if it ever ran; the test for scripts without properties relies on it
  // staying silent.
  void OnConstruct() { g_events.push_back("bare construct"); }
};
// Used only as the row placed ahead of the root block in the malformed table.
struct BareState : Bare::Block<BareState> {};

class ScriptTest : public ::testing::Test {
protected:
  void SetUp() override { g_events.clear(); }
  ScriptKit kit;
};

TEST_F(ScriptTest, TableFindsScriptsWithoutRegardToCase) {
  Script* trigger = RegisterLife("StreamBlockTrigger", 4, "Entity", false);
  Script* library = RegisterLife("Helpers", 1, "Entity", true);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(FindScript("streamblocktrigger"), trigger);
  EXPECT_EQ(FindScript("StreamBlockTriggers"), nullptr);
  // The count follows the highest module index, not the number of registrations: two scripts at 1
  // and 4 give slots 0 to 4, hence 5. Slots nobody filled read as null, and so does an index past
  // the end.
  EXPECT_EQ(GetScriptCount(), 5);
  EXPECT_EQ(GetScriptByModuleIndex(0), nullptr);
  EXPECT_EQ(GetScriptByModuleIndex(4), trigger);
  EXPECT_EQ(GetScriptByModuleIndex(9), nullptr);
  EXPECT_EQ(GetLibraryIndex("HELPERS"), 1);
  // A registered script that is not a library gets the same -1 treatment as no library at all,
  // although it has a module index of 4.
  EXPECT_EQ(GetLibraryIndex("StreamBlockTrigger"), -1);
  EXPECT_TRUE(library->IsLibrary());
  EXPECT_EQ(library->GetFlags(), Script::kLibraryFlag);
}

TEST_F(ScriptTest, PropertiesGetOffsetsAndTheMapKeepsTheLaterOfTwo) {
  // The signatures come first because the ids used below are looked up by the bare names they
  // introduce.
  RegisterPropertySignature("a:number");
  RegisterPropertySignature("b:vector");
  RegisterPropertySignature("c:string");
  Script* script = new Script("Layout", 0, "Entity", nullptr, false, true);
  EXPECT_EQ(script->GetFlags(), Script::kSecondFlag);
  const uint32_t a = static_cast<uint32_t>(GetPropertyId("a"));
  EXPECT_EQ(script->AddProperty(0, a, nullptr, nullptr), 1);
  EXPECT_EQ(script->AddProperty(0, static_cast<uint32_t>(GetPropertyId("b")), nullptr, "x=1"), 2);
  EXPECT_EQ(script->AddProperty(3, static_cast<uint32_t>(GetPropertyId("c")), nullptr, nullptr), 3);
  script->Finalize();
  // Offsets are running sums of cell sizes: the number takes cell 0, the vector cells 1 to 3 and
  // the string cell 4, so an instance needs 5 cells.
  EXPECT_EQ(script->GetInstanceSize(), 5);
  EXPECT_EQ(script->GetProperty(0).m_cellOffset, 0);
  EXPECT_EQ(script->GetProperty(1).m_cellOffset, 1);
  EXPECT_EQ(script->GetProperty(2).m_cellOffset, 4);
  // Adding the same id again still yields 3, as there are still only three distinct ids. The entry
  // itself is appended at index 3, and lookup by id now finds that one instead of index 0.
  EXPECT_EQ(script->AddProperty(1, a, "2", nullptr), 3);
  EXPECT_EQ(script->FindPropertyIndex(a), 3);
  EXPECT_TRUE(script->HasProperty(a));
  EXPECT_FALSE(script->HasProperty(12345));
  // An unknown id gives an empty string, not null, so the result can be compared directly.
  EXPECT_STREQ(script->GetPropertyDescriptor(12345), "");
  EXPECT_STREQ(script->GetPropertyDescriptor(static_cast<uint32_t>(GetPropertyId("b"))), "x=1");
}

TEST_F(ScriptTest, ScriptBaseTypesAreMadeOnFirstLookup) {
  EntityType* node = new EntityType("NodeLike", g_entityType);
  node->Finalize();
  EntityType* pivot = new EntityType("PivotLike", node);
  pivot->Finalize();
  EntityType* other = new EntityType("OtherLike", g_entityType);
  other->Finalize();
  Script* script = RegisterLife("Mover", 0, "NodeLike", false);
  ASSERT_NE(script, nullptr);
  EXPECT_STREQ(script->GetEntityType()->GetName().CStr(), "Mover(NodeLike)");
  // A plain find does not create the type; only the resolve call that follows does. Later lookups
  // must return the same object, whatever the case of the name.
  EXPECT_EQ(FindDataTypeByName("Mover(PivotLike)"), nullptr);
  DataType* onPivot = ResolveDataType("Mover(PivotLike)");
  ASSERT_NE(onPivot, nullptr);
  EXPECT_STREQ(onPivot->GetName().CStr(), "Mover(PivotLike)");
  EXPECT_EQ(static_cast<EntityType*>(onPivot)->GetParent(), pivot);
  EXPECT_EQ(static_cast<EntityType*>(onPivot)->GetScript(), script);
  EXPECT_EQ(ResolveDataType("mover(pivotlike)"), onPivot);
  {
    LogCapture capture;
    // OtherLike descends from the entity type but not from NodeLike, the base the script was
    // registered with, so no combined type may come out of this.
    EXPECT_EQ(ResolveDataType("Mover(OtherLike)"), nullptr);
    bool warned = false;
    // The whole list is searched, so the test does not depend on the wanted warning being the
    // first or only one.
    for (const LogCapture::Warning& w : capture.Warnings()) {
      warned |= w.text == "'OtherLike' do not descent from 'NodeLike', script 'Mover' cannot be used on a 'OtherLike'\n";
    }
    EXPECT_TRUE(warned);
  }
  EXPECT_EQ(ResolveDataType("Nobody(PivotLike)"), nullptr);
  // Without a native base there is no type at all.
  Script* orphan = RegisterLife("Orphan", 1, "NoSuchBase", false);
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(orphan->GetNativeBase(), nullptr);
  EXPECT_EQ(orphan->GetEntityType(), nullptr);
  // Order matters: the type "Mover(PivotLike)" has pivot as its parent, so the scripts are shut
  // down while the entity types still exist. After that pivot goes before node, its own parent.
  ShutdownScripts();
  delete other;
  delete pivot;
  delete node;
}

TEST_F(ScriptTest, ScriptDataStartsFromDefaultsAndAnnouncesItself) {
  RegisterLife("Life", 0, "Entity", false);
  Entity* entity = kit.CreateEntity("Life");
  ASSERT_NE(entity, nullptr);
  ASSERT_NE(entity->GetScriptData(), nullptr);
  // "script_construct" came after every property held its default.
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0], "construct 0.500000");
  EXPECT_FLOAT_EQ(kit.Property<float>(entity, "lifeLevel"), 0.5f);
  EXPECT_EQ(kit.TextProperty(entity, "lifeLabel"), "hello");
  EXPECT_EQ(kit.Property<Vector>(entity, "lifeSpot").y, 0.0f);
  // No task stays behind the root-block handler.
  EXPECT_EQ(entity->GetTask(), 0u);
  // Recreating sends destruct, then construct.
  entity->CreateScriptData();
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[1], "destruct");
  EXPECT_EQ(g_events[2], "construct 0.500000");
  kit.DeleteEntity(entity);
  // Deleting the entity ends its script data too, which sends a last "destruct" without a new
  // construct after it.
  EXPECT_EQ(g_events.back(), "destruct");
}

TEST_F(ScriptTest, TheConstructSwitchKeepsConstructMessagesBack) {
  RegisterLife("Life", 0, "Entity", false);
  SetSendScriptConstructMessages(false);
  Entity* entity = kit.CreateEntity("Life");
  // Switched back on before the first assertion, because a failing ASSERT leaves the test at once
  // and would keep the switch off for the tests that follow.
  SetSendScriptConstructMessages(true);
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(g_events.empty());
  // The switch holds back only the message; the defaults are still written.
  EXPECT_FLOAT_EQ(kit.Property<float>(entity, "lifeLevel"), 0.5f);
}

TEST_F(ScriptTest, AScriptWithoutPropertiesHasNoScriptData) {
  RegisterScriptModule<Bare>(ScriptModuleHeader("Bare", 0).Base("Entity"),
                             {RootBlock<BareRoot>(), On<&BareRoot::OnConstruct>(kConstruct)});
  Entity* entity = kit.CreateEntity("Bare");
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->GetScriptData(), nullptr);
  // BareRoot does handle "script_construct", but the message accompanies the creation of script
  // data. No properties means no data, and so no message.
  EXPECT_TRUE(g_events.empty());
}

TEST_F(ScriptTest, SetPropertyValueCopiesHeapValues) {
  Script* script = RegisterLife("Life", 0, "Entity", false);
  Entity* entity = kit.CreateEntity("Life");
  char text[] = "changed";
  ValueCell cell;
  SetCellText(&cell, text);
  script->SetPropertyValue(entity, entity->GetScriptData(), 2, &cell);
  // The source buffer is altered after the call. Had the property kept the pointer, it would now
  // read "Xhanged".
  text[0] = 'X';
  EXPECT_EQ(kit.TextProperty(entity, "lifeLabel"), "changed");
  // A vector fills three cells, so the buffer needs room for three; out + 2 is its z part.
  ValueCell out[3] = {};
  script->GetPropertyValue(entity->GetScriptData(), 1, out);
  EXPECT_EQ(GetCellFloat(out + 2), 0.0f);
}

TEST_F(ScriptTest, LibraryEntitiesAreMadeOnceAndResetPerScene) {
  Script* library = RegisterLife("Helpers", 0, "Entity", true);
  RegisterLife("NotLibrary", 1, "Entity", false);
  kit.CreateLibraryEntities();
  Entity* helper = GetLibraryEntity(Str("Helpers(Entity)"));
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(GetLibraryEntityByModuleIndex(0), helper);
  EXPECT_EQ(GetLibraryEntityByModuleIndex(1), nullptr);
  EXPECT_EQ(helper->GetType(), library->GetEntityType());
  EXPECT_STREQ(helper->GetName(), "Helpers(Entity)");
  // Drops whatever creation logged, so that the two events below come from the reset alone. The
  // script at index 1 has no library entity and adds nothing.
  g_events.clear();
  ResetLibraryEntities();
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0], "destruct");
  EXPECT_EQ(g_events[1], "construct 0.500000");
}

TEST_F(ScriptTest, AMalformedTableRegistersNothing) {
  LogCapture capture;
  // The root block must come first.
  EXPECT_EQ(RegisterScriptModule<Bare>(ScriptModuleHeader("LateRoot", 0).Base("Entity"),
                                       {StateBlock<BareState>("Bare"), RootBlock<BareRoot>()}),
            nullptr);
  // The refusal is complete: the name cannot be found and the module index stays free, even though
  // the header was valid.
  EXPECT_EQ(FindScript("LateRoot"), nullptr);
  EXPECT_EQ(GetScriptByModuleIndex(0), nullptr);
}

}  // namespace
