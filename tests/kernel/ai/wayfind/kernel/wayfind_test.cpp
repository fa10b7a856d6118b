/*
 * Drives the kernel through its entry points: start, worlds, entities, callbacks, definitions read
 * from XML, end, and the stream calls. Creating an object goes from a definition tree to a class
 * lookup by name, then to the record's factory, then to Init; the recording classes count what was
 * made and deleted, which shows how far a refused creation got and that it left nothing behind.
 * The kernel, these counts and the data reader are global, so the fixture clears the counts before
 * each of its tests and destroys its definition trees before the base fixture tears down.
 */
#include "kernel/ai/wayfind/kernel/wayfind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/containers/allocator.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "tests/kernel/ai/wayfind/recordingclasses.h"
#include "tests/kernel/ai/wayfind/wayfindtesthost.h"

namespace {

// Rows of key and value for Tree. A value may be null, as when EntityDefinition is given no action
// class.
typedef std::vector<std::pair<const char*, const char*>> DataChildren;

// The host's data-reader factory for these tests: one XML reader, made on
// first request, deleted when the kernel releases its readers.
Nav::CXmlDataReader* g_entryReader = nullptr;
// Counts calls of the release callback; Terminate has to make exactly one.
int g_readerReleases = 0;
Nav::CDataReader* CreateEntryReader() {
  if (!g_entryReader) g_entryReader = new Nav::CXmlDataReader();
  return g_entryReader;
}
void ReleaseEntryReaders() {
  ++g_readerReleases;
  delete g_entryReader;
  // Back to null so that a later request makes a new reader. A release without an earlier request
  // is harmless, since deleting null does nothing.
  g_entryReader = nullptr;
}

// Extends the base fixture with the recording classes, the reader callbacks and definition trees
// that it owns on behalf of the tests.
class WayfindEntryTest : public WayfindKernelTest {
protected:
  void SetUp() override {
    RegisterRecordingClasses();
    // Cleared before the base SetUp, so that whatever happens while the kernel starts counts for
    // this test and not for the previous one.
    Recorded() = RecordingCounts();
    g_readerReleases = 0;
    WayfindKernelTest::SetUp();
  }
  void TearDown() override {
    // Destroying a tree is a call into the kernel, so it has to happen before the base TearDown.
    for (Nav::CData* data : m_data) Wayfind::DestroyData(data);
    m_data.clear();
    WayfindKernelTest::TearDown();
  }
  // An override in a derived fixture has to call this one as well, as NoWorldsTest does, or the
  // reader callbacks are lost.
  void ChangeBlock(Wayfind::CParamBlock& block) override {
    block.createDataReader = CreateEntryReader;
    block.releaseDataReaders = ReleaseEntryReaders;
  }

  // A node with (key, value) children; kept until the test ends.
  template <class T = Nav::CData>
  T* Tree(const DataChildren& children) {
    T* node = new T();
    for (const auto& child : children) {
      Nav::CData* added = node->AddChild();
      added->SetKey(child.first);
      added->SetValue(child.second);
    }
    // From here the fixture owns the tree. A test that destroys one itself must also take it out
    // of m_data, or TearDown would destroy it a second time.
    m_data.push_back(node);
    return node;
  }
  // OneMeter is given as text, as XML would supply it. Creating the world makes it the value of
  // GetOneMeter, so "2.5" becomes 2.5f.
  Nav::CWorldDefinition* WorldDefinition(const char* oneMeter = "1") {
    return Tree<Nav::CWorldDefinition>({{"WorldClass", "CRecordingWorld"}, {"OneMeter", oneMeter}});
  }
  // The action class belongs to the entity and stands beside the brain, not inside it. With a null
  // brainClass the definition has no Brain child at all.
  Nav::CData* EntityDefinition(const char* brainClass = nullptr, const char* actionClass = "CRecordingAction") {
    Nav::CData* definition = Tree({{"Class", "CRecordingEntity"}, {"ActionClass", actionClass}});
    if (brainClass) {
      Nav::CData* brain = definition->AddChild();
      brain->SetKey("Brain");
      Nav::CData* cls = brain->AddChild();
      cls->SetKey("Class");
      cls->SetValue(brainClass);
    }
    return definition;
  }
  // Passes 0 as the pool size; tests about the world pool call CreateWorld themselves with a
  // larger number.
  Nav::CWorld* NewWorld(const char* oneMeter = "1") { return Wayfind::CreateWorld(WorldDefinition(oneMeter), 0); }

  std::vector<Nav::CData*> m_data;
};

TEST_F(WayfindEntryTest, ASecondInitialiseFailsAndKeepsTheLists) {
  Nav::CVarList<Nav::CWorld*>* worlds = Nav::GetWorldList();
  Nav::CVarList<Nav::CEntity*>* entities = Nav::GetGlobalEntityList();
  ASSERT_NE(nullptr, worlds);
  ASSERT_NE(nullptr, entities);
  EXPECT_EQ(8u, worlds->GetCapacity());
  EXPECT_EQ(500u, entities->GetCapacity());
  Wayfind::CParamBlock other = WayfindTestHost::MakeBlock();
  // A value different from the running kernel's shows that the refused call copies nothing:
  // maxWorlds must still read 8 afterwards.
  other.maxWorlds = 3;
  EXPECT_FALSE(Wayfind::Initialise(other));
  EXPECT_EQ(worlds, Nav::GetWorldList());
  EXPECT_EQ(entities, Nav::GetGlobalEntityList());
  EXPECT_EQ(8u, Nav::GetKernelParams().maxWorlds);
}

TEST_F(WayfindEntryTest, ASecondInitialiseKeepsALiveWorldPoolWithItsAllocator) {
  Nav::CWorld* world = Wayfind::CreateWorld(WorldDefinition(), 4096);
  ASSERT_NE(nullptr, world);
  Nav::CBaseAllocator* pool = Nav::GetCurrentAllocator();
  // Makes sure that the pool really has replaced the basic allocator; otherwise the comparison
  // after the second Initialise would prove nothing.
  ASSERT_NE(static_cast<Nav::CBaseAllocator*>(&Nav::GetBasicAllocator()), pool);
  // If the refused call reset the current allocator before giving up, the world would later be
  // released through the wrong one.
  EXPECT_FALSE(Wayfind::Initialise(WayfindTestHost::MakeBlock()));
  EXPECT_EQ(pool, Nav::GetCurrentAllocator());
  // The world lives in the pool: its release must not reach the host.
  EXPECT_TRUE(Wayfind::DestroyWorld(world));
  EXPECT_EQ(0, WayfindTestHost::StrayFrees());
}

TEST_F(WayfindEntryTest, TheBlockIsCopiedIntoTheKernelParameters) {
  const Nav::CKernelParams& params = Nav::GetKernelParams();
  EXPECT_EQ(500u, params.maxEntities);
  EXPECT_EQ(8u, params.maxWorlds);
  EXPECT_EQ(1u, params.one);
  EXPECT_NE(nullptr, params.allocate);
  EXPECT_NE(nullptr, params.fileRead);
  ASSERT_NE(nullptr, Nav::GetParamBlock());
  EXPECT_EQ(CreateEntryReader, Nav::GetParamBlock()->createDataReader);
  // The defaults, 1000 entities and 1 world, differ from the 500 and 8 above, so those values can
  // only have come from the host's block.
  Wayfind::CParamBlock fresh;
  EXPECT_EQ(1000u, fresh.maxEntities);
  EXPECT_EQ(1u, fresh.maxWorlds);
  EXPECT_EQ(nullptr, fresh.allocate);
  EXPECT_EQ(0, fresh.allocatorListCapacity);
}

// Starts the kernel with room for no world, which leaves the world list null rather than empty.
class NoWorldsTest : public WayfindEntryTest {
protected:
  void ChangeBlock(Wayfind::CParamBlock& block) override {
    WayfindEntryTest::ChangeBlock(block);
    block.maxWorlds = 0;
  }
};

TEST_F(NoWorldsTest, WithoutAWorldListEveryCreationFails) {
  EXPECT_EQ(nullptr, Nav::GetWorldList());
  EXPECT_EQ(nullptr, NewWorld());
  // Creation is refused before the factory runs, so there is no world to clean up.
  EXPECT_EQ(0, Recorded().worldsMade);
}

// The fixture's block allows 8 worlds. Room is checked before anything is made, so the refused
// ninth leaves the count at 8 and the eighth world current.
TEST_F(WayfindEntryTest, TheNinthWorldFailsBeforeAnyFactoryCall) {
  std::vector<Nav::CWorld*> worlds;
  for (int i = 0; i < 8; ++i) {
    worlds.push_back(NewWorld());
    ASSERT_NE(nullptr, worlds.back()) << i;
  }
  EXPECT_EQ(8, Recorded().worldsMade);
  EXPECT_EQ(nullptr, NewWorld());
  EXPECT_EQ(8, Recorded().worldsMade);
  EXPECT_EQ(worlds.back(), Nav::GetCurrentWorld());
  Wayfind::DestroyWorld(worlds[3]);
  EXPECT_NE(nullptr, NewWorld()) << "a destroyed world's cell is free again";
}

// Takes the lookup through its stages: a known class, an unknown one ("cRecordingWorld" differs
// only in case), a missing key, a null definition, the fallback once it has a factory, and at last
// a known class whose Init fails.
TEST_F(WayfindEntryTest, WorldClassLookupFallsBackToCWorldAndAFailedInitRestoresTheCurrentWorld) {
  Nav::CWorld* first = NewWorld("2.5");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2.5f, Nav::GetOneMeter());
  // "CWorld" has no factory yet: an unknown class and a missing key find it
  // and make nothing.
  EXPECT_EQ(nullptr, Wayfind::CreateWorld(Tree<Nav::CWorldDefinition>({{"WorldClass", "cRecordingWorld"}}), 0));
  EXPECT_EQ(nullptr, Wayfind::CreateWorld(Tree<Nav::CWorldDefinition>({}), 0));
  EXPECT_EQ(nullptr, Wayfind::CreateWorld(nullptr, 0));
  // With a factory under "CWorld" (replacing the record in its slot), an
  // unknown class makes that world.
  static Nav::CWorldClass stand("CWorld", [](Nav::CDataReader* reader) -> Nav::CWorld* {
    return new RecordingWorld(reader);
  }, nullptr);
  // Index 0 shows that the new record took over the slot of CWorld instead of being added at the
  // end.
  EXPECT_EQ(0, stand.GetIndex());
  Nav::CWorld* fallback = Wayfind::CreateWorld(Tree<Nav::CWorldDefinition>({{"WorldClass", "CNoSuchWorld"}}), 0);
  // Puts the record without a factory back before an ASSERT can end the test. The registry
  // outlives the test, and a CWorld that makes worlds would change the results of others.
  Nav::g_CWorldRecord.Register("CWorld", nullptr, nullptr);
  ASSERT_NE(nullptr, fallback);
  EXPECT_EQ(2, Recorded().worldsMade);
  EXPECT_EQ(fallback, Nav::GetCurrentWorld());

  // The fallback world became current when it was made. Choosing the other one shows that a failed
  // creation restores the world that was current before it, not the newest one.
  Wayfind::SetCurrentWorld(first);
  EXPECT_EQ(nullptr, Wayfind::CreateWorld(
                         Tree<Nav::CWorldDefinition>({{"WorldClass", "CRecordingWorld"}, {"FailInit", "1"}}), 0));
  // The third world was made, failed in Init and was deleted again, so the list still holds just
  // the two before it.
  EXPECT_EQ(3, Recorded().worldsMade);
  EXPECT_EQ(1, Recorded().worldsDeleted);
  EXPECT_EQ(first, Nav::GetCurrentWorld());
  EXPECT_EQ(2u, Nav::GetWorldList()->GetCount());
}

TEST_F(WayfindEntryTest, DestroyingTheCurrentWorldLeavesNoneAndOneMeterOne) {
  Nav::CWorld* a = NewWorld("3");
  Nav::CWorld* b = NewWorld("4");
  EXPECT_EQ(4.0f, Nav::GetOneMeter());
  // OneMeter follows the current world: making b set it to 4, and switching back to a must bring 3
  // again.
  Wayfind::SetCurrentWorld(a);
  EXPECT_TRUE(Wayfind::DestroyWorld(b));
  EXPECT_EQ(a, Nav::GetCurrentWorld()) << "another world's destruction keeps the current one";
  EXPECT_EQ(3.0f, Nav::GetOneMeter());
  EXPECT_TRUE(Wayfind::DestroyWorld(a));
  // No other world steps in for the destroyed current one, and OneMeter returns to 1 instead of
  // keeping the 3 of the dead world.
  EXPECT_EQ(nullptr, Nav::GetCurrentWorld());
  EXPECT_EQ(1.0f, Nav::GetOneMeter());
  // Destroying no world counts as success, whereas DestroyEntity answers false for null.
  EXPECT_TRUE(Wayfind::DestroyWorld(nullptr));
}

TEST_F(WayfindEntryTest, UpdateMakesTheWorldCurrentAndPassesTheTime) {
  RecordingWorld* a = static_cast<RecordingWorld*>(NewWorld());
  RecordingWorld* b = static_cast<RecordingWorld*>(NewWorld());
  // b was made last and is current at this point, so the update itself has to switch to a.
  Wayfind::UpdateWorld(a, 0.0167f);
  EXPECT_EQ(a, Nav::GetCurrentWorld());
  // A null world is ignored: the current world stays, and neither world records the time of 1.0.
  Wayfind::UpdateWorld(nullptr, 1.0f);
  EXPECT_EQ(a, Nav::GetCurrentWorld());
  EXPECT_EQ(std::vector<float>{0.0167f}, a->m_updates);
  EXPECT_TRUE(b->m_updates.empty());
}

TEST_F(WayfindEntryTest, UnnamedEntitiesCountAcrossWorlds) {
  Nav::CWorld* a = NewWorld();
  Nav::CEntity* first = Wayfind::CreateEntity(nullptr, EntityDefinition(), 0, nullptr);
  Nav::CWorld* b = NewWorld();
  Nav::CEntity* second = Wayfind::CreateEntity(nullptr, EntityDefinition(), 0, nullptr);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  ASSERT_EQ('_', first->GetName()[0]);
  // The test assumes nothing about where the counter stands. It reads the number after the
  // underscore and checks only the steps from there: after "_5" comes "_6", although the second
  // entity is in another world.
  int n = std::atoi(first->GetName() + 1);
  EXPECT_EQ("_" + std::to_string(n + 1), second->GetName());
  EXPECT_EQ(a, first->GetOwnerWorld());
  EXPECT_EQ(b, second->GetOwnerWorld());
  Nav::CEntity* named = Wayfind::CreateEntity("Guard", EntityDefinition(), 7, &n);
  ASSERT_NE(nullptr, named);
  EXPECT_STREQ("Guard", named->GetName());
  EXPECT_EQ(7, named->GetUserValue());
  EXPECT_EQ(&n, named->GetUserData());
  EXPECT_EQ(nullptr, named->GetDefinition()) << "the definition is only set while Init runs";
  // The entity noted the current world while Init ran, which shows that the owning world is
  // already in place by then.
  EXPECT_EQ(b, static_cast<RecordingEntity*>(named)->m_currentAtInit);
  Nav::CEntity* third = Wayfind::CreateEntity(nullptr, EntityDefinition(), 0, nullptr);
  EXPECT_EQ("_" + std::to_string(n + 2), third->GetName()) << "named entities take no number";
}

// The longest name takes 1024 bytes with its terminator. One character more is refused outright,
// not cut as class names are, and before an entity is made, so the count stays at 1.
TEST_F(WayfindEntryTest, NamesOf1023CharactersAreTakenAnd1024Refused) {
  NewWorld();
  const std::string longest(1023, 'n');
  Nav::CEntity* entity = Wayfind::CreateEntity(longest.c_str(), EntityDefinition(), 0, nullptr);
  ASSERT_NE(nullptr, entity);
  EXPECT_EQ(longest, entity->GetName());
  const std::string tooLong(1024, 'n');
  EXPECT_EQ(nullptr, Wayfind::CreateEntity(tooLong.c_str(), EntityDefinition(), 0, nullptr));
  EXPECT_EQ(1, Recorded().entitiesMade);
}

TEST_F(WayfindEntryTest, EntityCreationRefusals) {
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("early", EntityDefinition(), 0, nullptr)) << "no current world";
  NewWorld();
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("x", nullptr, 0, nullptr));
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("x", Tree({{"Class", "CNoSuchEntity"}}), 0, nullptr));
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("x", Tree({{"Class", "CPathObject"}}), 0, nullptr))
      << "a record without factory";
  // None of the four refusals above reached a factory.
  EXPECT_EQ(0, Recorded().entitiesMade);
  // This one fails only in Init, so the entity already exists and must be deleted and be gone from
  // the global list.
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("x", Tree({{"Class", "CRecordingEntity"}, {"FailInit", ""}}), 0, nullptr));
  EXPECT_EQ(1, Recorded().entitiesMade);
  EXPECT_EQ(1, Recorded().entitiesDeleted);
  EXPECT_EQ(0u, Nav::GetGlobalEntityList()->GetCount());
}

// An unknown brain class is tolerated and gives an entity without a brain. A registered brain
// class that cannot be built refuses the whole entity.
TEST_F(WayfindEntryTest, BrainClassesDecideWhetherTheEntityIsMade) {
  NewWorld();
  // Not registered: an entity without a brain.
  Nav::CEntity* plain = Wayfind::CreateEntity("plain", EntityDefinition("CNoSuchBrain"), 0, nullptr);
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(nullptr, plain->GetBrain());
  // Registered with a known action: a brain of that action class.
  Nav::CEntity* thinker = Wayfind::CreateEntity("thinker", EntityDefinition("CRecordingBrain"), 0, nullptr);
  ASSERT_NE(nullptr, thinker);
  ASSERT_NE(nullptr, thinker->GetBrain());
  EXPECT_EQ(thinker, thinker->GetBrain()->GetEntity());
  EXPECT_STREQ("CRecordingAction", thinker->GetBrain()->GetActionClass()->GetName());
  // Init received the children of the Brain node only; ActionClass stands on the entity and does
  // not appear.
  EXPECT_EQ(std::vector<std::string>{"Class"}, Recorded().brainInitKeys);
  // Unknown action, no factory, failing Init: no entity, nothing left over.
  const int made = Recorded().entitiesMade;
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("a", EntityDefinition("CRecordingBrain", "CNoSuchAction"), 0, nullptr));
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("b", EntityDefinition("CRecordingBrain", nullptr), 0, nullptr));
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("c", EntityDefinition("CFactorylessBrain"), 0, nullptr));
  Nav::CData* failing = EntityDefinition("CRecordingBrain");
  // Added to the Brain node, not to the entity, so that it is the brain's Init that fails.
  failing->FindChild("Brain")->AddChild()->SetKey("FailInit");
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("d", failing, 0, nullptr));
  // The entity is made before its brain, so all four attempts made one and had to delete it. Only
  // the last got as far as a brain, which with the thinker's makes two.
  EXPECT_EQ(made + 4, Recorded().entitiesMade);
  EXPECT_EQ(4, Recorded().entitiesDeleted);
  EXPECT_EQ(2, Recorded().brainsMade);
  EXPECT_EQ(1, Recorded().brainsDeleted) << "the failing brain went with its entity";
  EXPECT_EQ(2u, Nav::GetGlobalEntityList()->GetCount());
}

// The data pointer is the vector that the test registered with the callback, so the log shows the
// number and order of the calls.
void RecordEntityCallback(Nav::CEntity* entity, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(entity->GetName());
}
// Adds a plus sign, so that a log shared with RecordEntityCallback shows which of the two
// functions wrote an entry.
void RecordEntityCallbackTwice(Nav::CEntity* entity, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(std::string(entity->GetName()) + "+");
}

TEST_F(WayfindEntryTest, EntitiesJoinOnlyTheirOwnWorldOnceAndLeaveIt) {
  Nav::CWorld* home = NewWorld();
  Nav::CEntity* entity = Wayfind::CreateEntity("e", EntityDefinition(), 0, nullptr);
  Nav::CWorld* other = NewWorld();
  std::vector<std::string> added, removed;
  Wayfind::AddEntityAddedCallback(home, RecordEntityCallback, &added);
  // Uses the same data pointer as the registration before it. Only the function tells the two
  // apart, which the removal further down relies on.
  Wayfind::AddEntityAddedCallback(home, RecordEntityCallbackTwice, &added);
  Wayfind::AddEntityRemovedCallback(home, RecordEntityCallback, &removed);

  EXPECT_FALSE(Wayfind::AddEntityToWorld(other, entity)) << "not its owning world";
  EXPECT_FALSE(Wayfind::AddEntityToWorld(nullptr, entity));
  EXPECT_TRUE(Wayfind::AddEntityToWorld(home, entity));
  EXPECT_EQ(home, entity->GetWorld());
  EXPECT_FALSE(Wayfind::AddEntityToWorld(home, entity)) << "already in a world";
  // Both callbacks ran once, in the order of their registration; the refused attempts before and
  // after the successful one called nothing.
  EXPECT_EQ((std::vector<std::string>{"e", "e+"}), added);
  EXPECT_FALSE(Wayfind::RemoveEntityFromWorld(nullptr, entity));
  EXPECT_FALSE(Wayfind::RemoveEntityFromWorld(other, entity));
  EXPECT_TRUE(Wayfind::RemoveEntityFromWorld(home, entity));
  EXPECT_EQ(std::vector<std::string>{"e"}, removed);
  EXPECT_EQ(nullptr, entity->GetWorld());

  // Destroying an entity in a world takes it out first.
  Wayfind::RemoveEntityAddedCallback(home, RecordEntityCallback, &added);
  added.clear();
  EXPECT_TRUE(Wayfind::AddEntityToWorld(home, entity));
  EXPECT_EQ(std::vector<std::string>{"e+"}, added);
  EXPECT_EQ(home, Nav::GetCurrentWorld());
  // Makes the other world current, so that the last check on the current world shows the
  // destruction switching to the entity's own world and leaving it current.
  Wayfind::SetCurrentWorld(other);
  EXPECT_TRUE(Wayfind::DestroyEntity(entity));
  EXPECT_EQ((std::vector<std::string>{"e", "e"}), removed);
  EXPECT_TRUE(static_cast<RecordingWorld*>(home)->m_entities.empty());
  EXPECT_EQ(0u, Nav::GetGlobalEntityList()->GetCount());
  EXPECT_EQ(home, Nav::GetCurrentWorld());
  EXPECT_FALSE(Wayfind::DestroyEntity(nullptr));
}

TEST_F(WayfindEntryTest, CallbackListsGrowFrom16AndRemoveTheFirstEqualPair) {
  Nav::CWorld* world = NewWorld();
  Nav::CEntityCallbackList& list = world->GetEntityAddedCallbacks();
  std::vector<std::string> calls[20];
  // The 17 registrations are spread over three data pointers: calls[0] and calls[1] get six each,
  // calls[2] five.
  for (int i = 0; i < 17; ++i) Wayfind::AddEntityAddedCallback(world, RecordEntityCallback, &calls[i % 3]);
  EXPECT_EQ(17, list.GetCount());
  // The seventeenth entry no longer fits into 16, and the capacity doubles to 32.
  EXPECT_EQ(32, list.GetCapacity());
  Wayfind::RemoveEntityAddedCallback(world, RecordEntityCallback, &calls[1]);
  Wayfind::RemoveEntityAddedCallback(world, RecordEntityCallback, &calls[7]);  // none matches
  // Only one of the six equal pairs for calls[1] is gone, and the removal for calls[7] changed
  // nothing, so 17 - 1 = 16 remain.
  EXPECT_EQ(16, list.GetCount());
  Nav::CEntity* entity = Wayfind::CreateEntity("x", EntityDefinition(), 0, nullptr);
  // Calls the list directly, without adding the entity to the world. Each vector then holds as
  // many names as it has registrations left: 6, 5 and 5.
  list.CallAll(entity);
  EXPECT_EQ(6u, calls[0].size());
  EXPECT_EQ(5u, calls[1].size());
  EXPECT_EQ(5u, calls[2].size());
}

TEST_F(WayfindEntryTest, TerminateFreesEverythingAndTheKernelStartsAgain) {
  Nav::CWorld* world = Wayfind::CreateWorld(WorldDefinition(), 2048);
  ASSERT_NE(nullptr, world);
  Nav::CEntity* in = Wayfind::CreateEntity("in", EntityDefinition("CRecordingBrain"), 0, nullptr);
  Wayfind::AddEntityToWorld(world, in);
  NewWorld();
  Wayfind::CreateEntity("loose", EntityDefinition(), 0, nullptr);
  EXPECT_NE(nullptr, g_entryReader) << "asked for by the world creation";
  // Shows that the host has blocks out at this point, so the 0 after Terminate means that they
  // were given back.
  EXPECT_GT(WayfindTestHost::LiveBlocks(), 0);
  // The trees go before Terminate so that they cannot hold host blocks past it. Clearing m_data
  // keeps TearDown from destroying them again.
  for (Nav::CData* data : m_data) Wayfind::DestroyData(data);
  m_data.clear();

  EXPECT_TRUE(Wayfind::Terminate());
  EXPECT_FALSE(Wayfind::IsInitialised());
  EXPECT_EQ(0, WayfindTestHost::LiveBlocks());
  EXPECT_EQ(0, WayfindTestHost::StrayFrees());
  // The test destroyed no object itself, so these counts are the work of Terminate: both worlds,
  // the entity inside a world, the loose one, and the one brain.
  EXPECT_EQ(2, Recorded().worldsDeleted);
  EXPECT_EQ(2, Recorded().entitiesDeleted);
  EXPECT_EQ(1, Recorded().brainsDeleted);
  EXPECT_EQ(1, g_readerReleases);
  EXPECT_EQ(nullptr, Nav::GetCurrentWorld());
  EXPECT_EQ(nullptr, Nav::GetWorldList());
  EXPECT_EQ(nullptr, Nav::GetParamBlock());
  EXPECT_EQ(nullptr, Nav::CObject::operator new(16)) << "no host after Terminate";
  EXPECT_EQ(nullptr, Wayfind::CreateWorld(nullptr, 0));

  // Nothing left over from the first run may block a new start. This block has not gone through
  // ChangeBlock, so it lacks the reader callbacks set there.
  ASSERT_TRUE(Wayfind::Initialise(WayfindTestHost::MakeBlock()));
  EXPECT_NE(nullptr, NewWorld());
}

TEST_F(WayfindEntryTest, TheWorldPoolServesEveryWorldUntilTerminate) {
  Nav::CWorld* first = Wayfind::CreateWorld(WorldDefinition(), 8192);
  ASSERT_NE(nullptr, first);
  Nav::CBaseAllocator* pool = Nav::GetCurrentAllocator();
  ASSERT_NE(static_cast<Nav::CBaseAllocator*>(&Nav::GetBasicAllocator()), pool);
  // Taken after the pool exists: from here on, one more allocation at the host would show that
  // something went past the pool.
  const int64_t hostBlocks = WayfindTestHost::Allocations();
  Nav::CWorld* second = Wayfind::CreateWorld(WorldDefinition(), 100);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(hostBlocks, WayfindTestHost::Allocations()) << "the second world came from the pool";
  // The second world lives in the pool, so the first one's going keeps it.
  EXPECT_TRUE(Wayfind::DestroyWorld(first));
  EXPECT_EQ(pool, Nav::GetCurrentAllocator());
  EXPECT_TRUE(Wayfind::DestroyWorld(second));
  EXPECT_EQ(0, WayfindTestHost::StrayFrees());
  // Even with no world left the pool stays, so the third world needs no new block from the host
  // either.
  EXPECT_EQ(pool, Nav::GetCurrentAllocator());
  EXPECT_NE(nullptr, Wayfind::CreateWorld(WorldDefinition(), 64));
  EXPECT_EQ(hostBlocks, WayfindTestHost::Allocations()) << "one pool for every world";
}

// Follows a definition from XML text to a working entity. Guard names a brain, which in turn names
// an agent and a service, and expansion fills in the entries found under those names. Lost,
// BadAgent and BadService each contain a reference that is unknown or empty.
TEST_F(WayfindEntryTest, EntityDefinitionsCopyTheEntityAndExpandItsBrain) {
  WayfindTestHost::Files()["world.xml"] =
      "<World>\n"
      "  <WorldClass>CRecordingWorld</WorldClass>\n"
      "  <OneMeter>2.5</OneMeter>\n"
      "  <Entities>\n"
      "    <Entity Name=\"Guard\"><Class>CRecordingEntity</Class><ActionClass>CRecordingAction</ActionClass>"
      "<brain>GuardBrain</brain><_note>kept</_note></Entity>\n"
      "    <Entity Name=\"Idle\"><Class>CRecordingEntity</Class></Entity>\n"
      "    <Entity Name=\"Lost\"><Class>CRecordingEntity</Class><Brain>Nowhere</Brain></Entity>\n"
      "    <Entity Name=\"BadAgent\"><Brain>BadAgentBrain</Brain></Entity>\n"
      "    <Entity Name=\"BadService\"><Brain>BadServiceBrain</Brain></Entity>\n"
      "  </Entities>\n"
      "  <Brains>\n"
      "    <Brain Name=\"GuardBrain\"><Class>CRecordingBrain</Class><AGENT>Walk</AGENT><Service>Finder</Service>"
      "<Speed>3</Speed></Brain>\n"
      "    <Brain Name=\"BadAgentBrain\"><Agent>Missing</Agent></Brain>\n"
      "    <Brain Name=\"BadServiceBrain\"><Service/></Brain>\n"
      "  </Brains>\n"
      "  <Agents><Agent Name=\"Walk\"><Class>CGotoAgent</Class><Speed>2</Speed></Agent></Agents>\n"
      "  <Services><Service Name=\"Finder\"><Class>CPathFinder</Class></Service></Services>\n"
      "</World>\n";
  void* file = Nav::GetKernelParams().fileOpen("world.xml", "rb");
  Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
  // The definition is used only after the file is closed, so loading must have read all that it
  // needs.
  Nav::GetKernelParams().fileClose(file);
  ASSERT_NE(nullptr, definition);
  // The fixture destroys it in TearDown, so it outlasts the lookups made through the world below.
  m_data.push_back(definition);
  Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
  ASSERT_NE(nullptr, world);
  EXPECT_EQ(g_entryReader, world->GetDataReader());
  EXPECT_EQ(2.5f, Nav::GetOneMeter());

  // The name is matched without regard to case: "guard" finds the entry called "Guard".
  Nav::CEntityDefinition* guard = Wayfind::GetEntityDefinition(world, "guard");
  ASSERT_NE(nullptr, guard);
  ASSERT_EQ(4u, guard->GetChildCount());
  EXPECT_STREQ("Class", guard->GetChild(0)->GetKey());
  EXPECT_STREQ("ActionClass", guard->GetChild(1)->GetKey());
  // In the file _note comes after the brain, yet it has index 2 here: the plain children are
  // copied first and the expanded brain is appended last.
  EXPECT_STREQ("_note", guard->GetChild(2)->GetKey());
  const Nav::CData* brain = guard->GetChild(3);
  // The key is written in one standard form whatever the file used: "brain" becomes "Brain", and
  // "AGENT" below becomes "Agent".
  EXPECT_STREQ("Brain", brain->GetKey());
  ASSERT_EQ(4u, brain->GetChildCount());
  EXPECT_STREQ("CRecordingBrain", brain->GetChildValue("Class"));
  // Inside the brain the references keep their places, so the order stays Class, Agent, Service,
  // Speed.
  const Nav::CData* agent = brain->GetChild(1);
  EXPECT_STREQ("Agent", agent->GetKey());
  EXPECT_STREQ("Walk", agent->GetName());
  // The referenced name remains as the value, while the children come from the entry of that name
  // under Agents.
  EXPECT_STREQ("Walk", agent->GetValue());
  EXPECT_STREQ("CGotoAgent", agent->GetChildValue("Class"));
  EXPECT_STREQ("2", agent->GetChildValue("Speed"));
  const Nav::CData* service = brain->GetChild(2);
  EXPECT_STREQ("Service", service->GetKey());
  EXPECT_STREQ("Finder", service->GetValue());
  EXPECT_STREQ("CPathFinder", service->GetChildValue("Class"));
  EXPECT_STREQ("3", brain->GetChild(3)->GetValue());

  // The expanded definition makes the entity and its brain.
  Nav::CEntity* entity = Wayfind::CreateEntity("Guard", guard, 0, nullptr);
  ASSERT_NE(nullptr, entity);
  ASSERT_NE(nullptr, entity->GetBrain());
  EXPECT_EQ((std::vector<std::string>{"Class", "Agent", "Service", "Speed"}), Recorded().brainInitKeys);
  // The caller owns the expanded tree. It was not put into m_data, so the test has to destroy it
  // here.
  Wayfind::DestroyData(guard);

  Nav::CEntityDefinition* idle = Wayfind::GetEntityDefinition(world, "Idle");
  ASSERT_NE(nullptr, idle);
  // There is no brain reference to expand, so the copy holds just the Class child.
  EXPECT_EQ(1u, idle->GetChildCount());
  Wayfind::DestroyData(idle);
  // One broken reference makes the whole lookup fail instead of giving a definition with half a
  // brain; "Nobody" has no entry at all.
  for (const char* missing : {"Lost", "BadAgent", "BadService", "Nobody"})
    EXPECT_EQ(nullptr, Wayfind::GetEntityDefinition(world, missing)) << missing;
  EXPECT_EQ(nullptr, Wayfind::GetEntityDefinition(nullptr, "Guard"));
}

// Runs in the child process of the death test. It exits without Terminate, and std::exit still
// runs the destructors of static objects, which then meet a kernel that is still built.
void ExitWithTheKernelStillBuilt() {
  Wayfind::Initialise(WayfindTestHost::MakeBlock());
  Wayfind::CreateWorld(nullptr, 4096);
  std::exit(0);
}

TEST(WayfindExitDeathTest, AProcessMayEndWithTheKernelStillBuilt) {
  // In this style the child runs the test program anew instead of continuing from a bare fork, so
  // it begins with freshly initialised statics.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Initialise refuses while a kernel is running, so one that is still up has to be ended first.
  Wayfind::Terminate();
  // Demands exit code 0, so a crash while the static objects are destroyed fails the test.
  EXPECT_EXIT(ExitWithTheKernelStillBuilt(), ::testing::ExitedWithCode(0), "");
}

// A host whose stream callbacks record their arguments.
std::vector<std::string> g_streamCalls;
// Only the address matters; the callbacks recognise their stream by it.
int g_streamHandle = 0;
void* RecordStreamOpen(const char* path) {
  g_streamCalls.push_back(std::string("open ") + path);
  return &g_streamHandle;
}
// Finishes at once, before it returns. The buffer is written before done is set, since done tells
// the caller that the data is there. A wrong stream sets done to 0, which the test would notice.
int RecordStreamRead(void* stream, uint32_t offset, uint32_t size, void* buffer, uint32_t, uint32_t,
                     std::atomic<int32_t>* done) {
  g_streamCalls.push_back("read " + std::to_string(offset) + " " + std::to_string(size));
  static_cast<char*>(buffer)[0] = 'x';
  done->store(stream == &g_streamHandle ? 1 : 0);
  return 1;
}
int RecordStreamClose(void* stream) {
  g_streamCalls.push_back("close");
  return stream == &g_streamHandle ? 1 : 0;
}

// Replaces the three stream callbacks only and leaves the rest of the base fixture's block as it
// is.
class StreamEntryTest : public WayfindKernelTest {
protected:
  void ChangeBlock(Wayfind::CParamBlock& block) override {
    block.streamOpen = RecordStreamOpen;
    block.streamRead = RecordStreamRead;
    block.streamClose = RecordStreamClose;
  }
};

TEST_F(StreamEntryTest, StreamEntryPointsForwardToTheHost) {
  g_streamCalls.clear();
  void* stream = Nav::StreamOpen("db.bin");
  EXPECT_EQ(&g_streamHandle, stream);
  std::atomic<int32_t> done(0);
  char buffer[4] = {};
  // The recording callback ignores the parameters that get 7 and 9, so the log proves only offset
  // and size. The pointer to done must reach the host as given, or the check on it would fail.
  EXPECT_EQ(1, Nav::StreamRead(stream, 128, 4, buffer, 7, 9, &done));
  EXPECT_EQ(1, done.load());
  EXPECT_EQ('x', buffer[0]);
  EXPECT_EQ(1, Nav::StreamClose(stream));
  EXPECT_EQ((std::vector<std::string>{"open db.bin", "read 128 4", "close"}), g_streamCalls);
}

// A plain TEST without the kernel fixture, so this test starts no kernel and supplies no stream
// callbacks.
TEST(StreamEntryWithoutHost, AnswersNothing) {
  EXPECT_EQ(nullptr, Nav::StreamOpen("x"));
  // Starts at 5 so that a write of 0 or 1 would show: a read without a host must answer 0 and
  // leave done alone.
  std::atomic<int32_t> done(5);
  EXPECT_EQ(0, Nav::StreamRead(nullptr, 0, 0, nullptr, 0, 0, &done));
  EXPECT_EQ(5, done.load());
  EXPECT_EQ(0, Nav::StreamClose(nullptr));
}

}  // namespace
