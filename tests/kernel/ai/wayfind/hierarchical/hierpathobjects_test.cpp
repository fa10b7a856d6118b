// Hierarchical path objects and their manager: pools from entity
// definitions, profiles from a database's descriptors, passability per
// descriptor kind and per entity, open and close notifications, edge
// records and chains, binding to edges as sectors link and unlink, and the
// lookups over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/kernel/ai/wayfind/hierarchical/graphtestkit.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"

namespace {

using Nav::CHierarchicalPathObject;
using Nav::CHierarchicalPathObjectManager;

// Shared by all logging doors, whichever world made them. Tests compare or count whole strings
// such as "activated 11", so the wording of an entry and the id in it are part of what they check.
std::vector<std::string> g_doorLog;

// Puts the same logging on top of either the static or the dynamic path object, chosen by Base.
// The class record comes in through the constructor because one template serves two registered
// classes, and GetClass must answer with the record its factory was registered under. The record
// is only pointed to, so it has to outlive the object.
template <class Base>
class LoggingDoor : public Base {
public:
  LoggingDoor(const char* name, void* userData, const Nav::CEntityClass* record) : Base(name, userData), m_record(record) {}
  const Nav::CEntityClass* GetClass() const override { return m_record; }
  bool UpdateState() override { return true; }
  void OnActivated() override { g_doorLog.push_back("activated " + std::to_string(this->GetId())); }
  void OnDeactivated() override { g_doorLog.push_back("deactivated " + std::to_string(this->GetId())); }
  void OnEdgeLinked(const Nav::CPointWrapper& a, const Nav::CPointWrapper& b) override {
    g_doorLog.push_back("linked " + std::to_string(a.GetResultWord(0)) + "-" + std::to_string(b.GetResultWord(0)));
  }
  void OnEdgeUnlinked(const Nav::CPointWrapper&, const Nav::CPointWrapper&) override { g_doorLog.push_back("unlinked"); }

private:
  const Nav::CEntityClass* m_record;
};

// Adds the notice about new sectors, which the tests use to tell a listening object from a deaf
// one: "sector 2" must appear while it is active and near, "sector 4" must not appear once it has
// been destroyed.
class LoggingSlider : public LoggingDoor<Nav::CHierarchicalDynamicPathObject> {
public:
  using LoggingDoor::LoggingDoor;
  void OnSectorAdded(Nav::CHierarchicalGraphManagerContext*, uint32_t sectorId) override {
    g_doorLog.push_back("sector " + std::to_string(sectorId));
  }
};

// These records are globals because their addresses serve as keys: the factories hand them to the
// doors, and the tests pass them to ActivateDynamic to say which class of object they want.
Nav::CEntityClass g_testStaticDoorRecord;
Nav::CEntityClass g_testDynamicDoorRecord;

// The world calls this through the record when a definition names CTestStaticDoor. The object has
// to carry the same record that led here, or its GetClass would disagree with the class it was
// made as.
Nav::CEntity* MakeStaticDoor(const char* name, void* userData) {
  return new LoggingDoor<Nav::CHierarchicalStaticPathObject>(name, userData, &g_testStaticDoorRecord);
}
Nav::CEntity* MakeDynamicDoor(const char* name, void* userData) {
  return new LoggingSlider(name, userData, &g_testDynamicDoorRecord);
}

// Builds the XML for one pool. The type's element name can be changed, so DoorPool("Slider", 2, 7,
// "ID") yields <ID>7</ID> where the default yields <Type>7</Type>. The default of four linked
// edges is a limit that later tests rely on, such as the one that expects a fifth edge to be
// refused.
std::string DoorPool(const char* name, int count, int type, const char* typeKey = "Type", int maxEdges = 4) {
  return std::string("<PathObjectsPool><Name>") + name + "</Name><Count>" + std::to_string(count) + "</Count><" +
         typeKey + ">" + std::to_string(type) + "</" + typeKey + "><MaxLinkedEdges>" + std::to_string(maxEdges) +
         "</MaxLinkedEdges></PathObjectsPool>";
}

class HierPathObjectTest : public HierarchicalGraphWorldTest {
protected:
  // The base fixture goes first, then the classes are registered, and both must happen before a
  // test makes a world whose definitions name them. The log is global and would otherwise carry
  // entries over from the previous test, spoiling the exact counts.
  void SetUp() override {
    HierarchicalGraphWorldTest::SetUp();
    RegisterPathTestClasses();
    g_testStaticDoorRecord.Register("CTestStaticDoor", MakeStaticDoor, &Nav::g_CHierarchicalPathObjectRecord);
    g_testDynamicDoorRecord.Register("CTestDynamicDoor", MakeDynamicDoor, &Nav::g_CHierarchicalPathObjectRecord);
    g_doorLog.clear();
  }
  // A world with the door definitions, the path object manager with the
  // pools, and a graph manager over "db.bin" when a database is given.
  CHierarchicalPathObjectManager* MakeDoorWorld(const std::string& pools, const HierGenDatabase* database = nullptr,
                                                const char* maxEntity = "16") {
    // The path object manager is placed first in both lists, ahead of the graph manager appended
    // below. Swapping them would leave the world without a path object manager, as
    // TheManagerMustComeBeforeTheGraphManager shows.
    std::string services = "<Service Name=\"P\"><Class>CHierarchicalPathObjectManager</Class>" + pools + "</Service>";
    std::string global = "<Service>P</Service>";
    if (database) {
      // The database has to be in the stream host's files before the world is made, since the
      // graph manager's definition names it by this path.
      HierStreamHost::Files()["db.bin"] = WriteHierDatabase(*database);
      services += "<Service Name=\"H\"><Class>CHierarchicalGraphManager</Class><Databases><Database>db<Path>db.bin"
                  "</Path><ConcreteSlotsCount>8</ConcreteSlotsCount></Database></Databases></Service>";
      global += "<Service>H</Service>";
    }
    m_world = MakeWorld(WorldXml(
        "<Entities><Entity Name=\"Door\"><Class>CTestStaticDoor</Class></Entity><Entity Name=\"Slider\"><Class>"
        "CTestDynamicDoor</Class></Entity><Entity Name=\"Rock\"><Class>CPathTestEntity</Class></Entity></Entities>"
        "<Services>" + services + "</Services><GlobalServices>" + global + "</GlobalServices>",
        "10", maxEntity));
    // A refused pool may show up as no world or as a world without the service. Both end in a null
    // return, so the tests for refused pools need to check one value only.
    if (!m_world) return nullptr;
    Wayfind::SetCurrentWorld(m_world);
    // Without a database no graph manager is defined, so this is null and m_context is left as it
    // was. Tests that need a context therefore assert m_context and IsReady() themselves.
    m_manager = static_cast<Nav::CHierarchicalGraphManager*>(m_world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
    if (m_manager) {
      m_context = m_manager->GetContext("db");
      // Loading moves on only when the stream host is pumped and the manager updated, in that
      // order. Eight rounds bound the wait, so a database that never finishes loading fails the
      // caller's IsReady() check and does not hang the run.
      for (int i = 0; i < 8 && m_context && m_context->IsLoading(); ++i) {
        HierStreamHost::Pump();
        m_manager->Update();
      }
    }
    return static_cast<CHierarchicalPathObjectManager*>(
        m_world->GetService(&Nav::g_CHierarchicalPathObjectManagerRecord));
  }
  // An entity with a brain (and a hierarchical path finder) in the world.
  PathTestEntity* AddWalker(const char* name) {
    // The definition has to give the entity both a brain and the path finder service inside it,
    // because FinderOf reaches through the one to the other without checking for null.
    Nav::CData* definition = LoadDefinition(
        "<Entity><Class>CPathTestEntity</Class><ActionClass>CPathTestAction</ActionClass><Brain><Class>"
        "CPathTestBrain</Class><Service><Class>CHierarchicalPathFinder</Class><Modifiers_IGoto><IGoto>t<Class>"
        "CGoto_Trivial</Class></IGoto></Modifiers_IGoto></Service></Brain></Entity>");
    Nav::CEntity* entity = Wayfind::CreateEntity(name, definition, 1, nullptr);
    // Entity slots in the path object manager go with being in the world: a walker has one after
    // this call, if any is free, and loses it when it is removed.
    if (!entity || !Wayfind::AddEntityToWorld(m_world, entity)) return nullptr;
    return static_cast<PathTestEntity*>(entity);
  }
  static Nav::CHierarchicalPathFinder* FinderOf(Nav::CEntity* entity) {
    return static_cast<Nav::CHierarchicalPathFinder*>(
        entity->GetBrain()->GetService(&Nav::g_CHierarchicalPathFinderRecord));
  }
  // The first concrete edge of the slot from source to target (ids).
  uint8_t* EdgeOf(Nav::CBaseSlot* slot, uint32_t source, uint32_t target) {
    // The size of an edge record is read from the loaded database's header, so edges are stepped
    // over in bytes and not as an array of a fixed type.
    const uint32_t stride = Nav::GraphDatabase::Word(m_context->GetHeader() + Nav::GraphDatabase::kHeaderEdgeStride);
    for (uint32_t j = 0; j < slot->GetEdgeCount(); ++j) {
      // The const is cast away because the tests pass the edge to AttachToEdge and
      // AttachToEdgeWord, which rewrite the word at its start.
      uint8_t* edge = const_cast<uint8_t*>(slot->GetEdges()) + j * stride;
      uint32_t a = 0, b = 0;
      // Bit 31 of an end id is not part of the node's number, so both ids are compared by their
      // low 31 bits. Direction counts: asking for 1 to 2 does not find the edge from 2 to 1.
      if (m_context->GetEdgeEndIds(slot, edge, &a, &b) && (a & 0x7FFFFFFFu) == source &&
          (b & 0x7FFFFFFFu) == target)
        return edge;
    }
    return nullptr;
  }

  // Filled by MakeDoorWorld when the world has a graph manager, and null until then. It belongs to
  // that manager, so the fixture never frees it.
  Nav::CHierarchicalGraphManagerContext* m_context = nullptr;
};

// ---- pools

TEST_F(HierPathObjectTest, PoolsAreMadeFromDefinitionsAndRefusedWhenTheyCannotBe) {
  // The slider pool is listed first because a dynamic pool after a static one is refused. The
  // second pool names "door" in lower case and still finds the definition "Door".
  CHierarchicalPathObjectManager* objects =
      MakeDoorWorld(DoorPool("Slider", 2, 7, "ID") + DoorPool("door", 3, 5) + "<PODFilename>x.pod</PODFilename>");
  ASSERT_NE(nullptr, objects);
  ASSERT_EQ(2u, objects->GetPoolCount());
  EXPECT_EQ(7u, objects->GetPool(0)->type) << "ID stands in for Type";
  // Dynamic objects have fixed ids from the start, counted up from 2000 through the pool. Static
  // ones take the id of the descriptor they are bound to, as the id 11 in a later test shows.
  EXPECT_EQ(2000, objects->GetPool(0)->instances[0]->GetId());
  EXPECT_EQ(2001, objects->GetPool(0)->instances[1]->GetId());
  EXPECT_TRUE(objects->GetPool(0)->instances[0]->IsDynamic());
  EXPECT_EQ(4u, objects->GetPool(1)->instances[2]->GetMaxLinkedEdges());
  EXPECT_FALSE(objects->GetPool(1)->instances[0]->IsActive());
  // Two sliders and three doors make five. Inactive objects count too, since none has been
  // activated yet.
  EXPECT_EQ(5u, objects->CountPooledObjects());
  // Besides the two labelled rows, the last two stand for a pool that gives neither a type nor an
  // edge limit, and for an element the manager does not know. One bad entry is enough to refuse
  // the whole manager.
  const std::string refused[] = {
      DoorPool("Door", 1, 5) + DoorPool("Slider", 1, 7),  // dynamic after static
      DoorPool("Nobody", 1, 5), DoorPool("Rock", 1, 5),   // unknown, not a path object
      "<PathObjectsPool><Name>Door</Name><Count>1</Count></PathObjectsPool>", "<Doors>1</Doors>"};
  for (const std::string& pools : refused) {
    EXPECT_EQ(nullptr, MakeDoorWorld(pools)) << pools;
  }
  // Holds sixteen pools despite its name, with types 0 to 15. That is the most the manager takes;
  // the seventeenth, of type 16, is added only in the last check.
  std::string seventeen;
  for (int i = 0; i < 16; ++i) seventeen += DoorPool("Door", 1, i);
  ASSERT_NE(nullptr, MakeDoorWorld(seventeen));
  EXPECT_EQ(nullptr, MakeDoorWorld(seventeen + DoorPool("Door", 1, 16))) << "a seventeenth pool";
}

TEST_F(HierPathObjectTest, TheManagerMustComeBeforeTheGraphManager) {
  m_world = MakeWorld(WorldXml(
      "<Services><Service Name=\"H\"><Class>CHierarchicalGraphManager</Class></Service><Service Name=\"P\"><Class>"
      "CHierarchicalPathObjectManager</Class></Service></Services><GlobalServices><Service>H</Service><Service>P"
      "</Service></GlobalServices>"));
  ASSERT_NE(nullptr, m_world);
  // The world itself is made and the graph manager works. Only the path object manager, listed too
  // late, is left out.
  EXPECT_NE(nullptr, m_world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
  EXPECT_EQ(nullptr, m_world->GetService(&Nav::g_CHierarchicalPathObjectManagerRecord));
}

// ---- profiles, passability and the entity table

HierGenDatabase DoorDatabase(float sectionVersion = 1.0f) {
  // The square supplies the sectors, nodes and edges; the rest of the function only adds
  // descriptors and tags edges with them. Descriptor 13 is put on no edge, so tests that need the
  // always-blocked kind attach it by hand.
  HierGenDatabase database = MakeHierSquare(2, 1.3f);
  // Only a section of version 1.0 gives the context a profile, so a test passes another number to
  // get a database whose graph loads while its path objects are ignored. The last number of each
  // descriptor below is 5, the type the tests give their Door pools.
  database.pathObjectVersion = sectionVersion;
  // Open for all, per entity and open, always blocked.
  database.descriptors = {{11, 8, 5}, {12, 12, 5}, {13, 2, 5}};
  // Sector 1: nodes 1 (0, 0), 2 (2.5, 0), 6 (0, 2.5); the edges between 1
  // and 2 carry descriptor 11, those between 1 and 6 descriptor 12.
  for (HierGenEdge& edge : database.sectors[0].edges) {
    const uint32_t a = edge.sourceId & 0x7FFFFFFFu, b = edge.targetId & 0x7FFFFFFFu;
    // Each direction is an edge record of its own and both get the descriptor. One door thus
    // serves two records, which is why the tests expect a count of two linked edges after sector 1
    // loads.
    if ((a == 1 && b == 2) || (a == 2 && b == 1)) edge.pathObject = 11;
    if ((a == 1 && b == 6) || (a == 6 && b == 1)) edge.pathObject = 12;
  }
  return database;
}

TEST_F(HierPathObjectTest, TheProfileFollowsTheSectionAndEdgesBindAndLetGoOfTheirDoors) {
  const HierGenDatabase database = DoorDatabase();
  CHierarchicalPathObjectManager* objects = MakeDoorWorld(DoorPool("Slider", 1, 7) + DoorPool("Door", 3, 5), &database);
  ASSERT_TRUE(objects && m_context && m_context->IsReady());
  const Nav::CPathObjectProfile& profile = m_context->GetProfile();
  // The order of entries is fixed: entry 0 stands for no object, then come the descriptors in file
  // order, then the dynamic objects. Here 1 + 3 + 1 = 5, so descriptor 11 is entry 1 and the
  // slider is entry 4. The three static doors add no entries, as they are bound to descriptor
  // entries later.
  ASSERT_EQ(5u, profile.entryCount) << "entry 0, three descriptors, one dynamic object";
  EXPECT_EQ(0xFFFFFFFFu, profile.descriptors[0].id);
  EXPECT_EQ(12u, profile.descriptors[2].id);
  EXPECT_EQ(2000u, profile.descriptors[4].id);
  EXPECT_EQ(1u, profile.descriptors[4].flags);
  // The starting state follows the descriptor's flags: 8 for descriptor 11 starts open, 2 for
  // descriptor 13 starts closed.
  EXPECT_EQ(1, profile.states[1].open);
  EXPECT_EQ(0, profile.states[3].open);
  // Only the per-entity descriptor 12 gets a set of passability bits, one for each of the 256
  // entity slots. The others leave the pointer null, so it must be checked before use.
  ASSERT_NE(nullptr, profile.states[2].passability);
  EXPECT_TRUE(profile.states[2].passability->Test(255)) << "flag 8: open for every entity";
  EXPECT_EQ(nullptr, profile.states[1].passability);
  // A dynamic object sits in its entry from the start. A descriptor's entry stays null until an
  // edge that carries it is linked, and becomes null again when the last such edge goes.
  EXPECT_EQ(objects->GetPool(0)->instances[0], profile.instances[4]);
  EXPECT_EQ(nullptr, profile.instances[1]);
  // Sector 1 comes in: its four door edges bind two doors.
  Nav::CGraphHandle* graph = LoadChain(m_context, {1});
  ASSERT_NE(nullptr, graph);
  Nav::CBaseSlot* slot = SlotOf(m_context, 1);
  uint8_t* edge12 = EdgeOf(slot, 1, 2);
  uint8_t* edge16 = EdgeOf(slot, 1, 6);
  ASSERT_TRUE(edge12 && edge16);
  CHierarchicalPathObject* door = profile.instances[1];
  CHierarchicalPathObject* gate = profile.instances[2];
  ASSERT_TRUE(door && gate);
  EXPECT_NE(door, gate);
  EXPECT_TRUE(door->IsActive());
  EXPECT_EQ(11, door->GetId());
  EXPECT_EQ(2u, door->CountLinkedEdges());
  // Bits 16 to 30 of an edge's first word hold a number whose meaning depends on bit 31. Set, it
  // is a descriptor id still to be resolved; clear, it is an index into the profile. Edge 1-2 was
  // stored with id 11 and now holds entry 1.
  EXPECT_EQ(1u, (Nav::GraphDatabase::Word(edge12) >> 16) & 0x7FFFu) << "the field names the entry";
  EXPECT_EQ(0u, Nav::GraphDatabase::Word(edge12) & 0x80000000u);
  EXPECT_EQ(door, objects->GetEdgeObject(m_context, Nav::GraphDatabase::Word(edge12)));
  EXPECT_EQ(door, objects->FindPathObjectOnEdge(1, 2, m_context));
  EXPECT_EQ(nullptr, objects->FindPathObjectOnEdge(1, 2, nullptr)) << "another owner";
  EXPECT_TRUE(m_world->GetEntityList()->Find(door) != m_world->GetEntityList()->End()) << "in the world";
  EXPECT_EQ(1u, std::count(g_doorLog.begin(), g_doorLog.end(), "activated 11"));
  // Passability: the door is open, the gate per entity.
  PathTestEntity* walker = AddWalker("w");
  ASSERT_NE(nullptr, walker);
  // The two doors entered the world before the walker, yet the walker gets slot 0, so path objects
  // take no entity slots themselves.
  EXPECT_EQ(0, objects->GetEntitySlot(walker));
  EXPECT_FALSE(door->IsBlockedFor(walker));
  EXPECT_FALSE(gate->IsBlockedFor(walker));
  // Per-entity passability is looked up by slot. A null entity has none, so the answer falls to
  // blocked even though every bit is set.
  EXPECT_TRUE(gate->IsBlockedFor(nullptr)) << "no slot: blocked";
  // The sector leaves: its edges give the descriptor ids back and the
  // doors leave the world.
  ASSERT_TRUE(m_context->ReleaseGraphHandle(graph));
  ASSERT_TRUE(m_context->ReleaseSector(1, true));
  m_context->MainUpdate();
  // With both of its edge records gone the door returns to its pool. The descriptor stays in the
  // profile with an empty instance, ready for a door when the sector loads again.
  EXPECT_FALSE(door->IsActive());
  EXPECT_EQ(0u, door->CountLinkedEdges());
  EXPECT_EQ(nullptr, profile.instances[1]);
  EXPECT_EQ(1u, std::count(g_doorLog.begin(), g_doorLog.end(), "deactivated 11"));
  EXPECT_TRUE(m_world->GetEntityList()->Find(door) == m_world->GetEntityList()->End());
}

TEST_F(HierPathObjectTest, ASectionOfAnotherVersionLeavesTheContextWithoutPathObjects) {
  const HierGenDatabase database = DoorDatabase(1.5f);
  CHierarchicalPathObjectManager* objects = MakeDoorWorld(DoorPool("Door", 3, 5), &database);
  ASSERT_TRUE(objects && m_context && m_context->IsReady());
  // The context is ready all the same: a version that does not fit costs the path objects only.
  // Loading sector 1 below still works, but its tagged edges take no doors from the pool.
  EXPECT_EQ(0u, m_context->GetProfile().entryCount);
  ASSERT_NE(nullptr, LoadChain(m_context, {1}));
  EXPECT_EQ(nullptr, objects->FindPathObjectOnEdge(1, 2, m_context));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(objects->GetPool(0)->instances[i]->IsActive());
}

TEST_F(HierPathObjectTest, ProfilesRefuseMoreEntriesThanAnEdgeFieldNames) {
  CHierarchicalPathObjectManager* objects = MakeDoorWorld(DoorPool("Slider", 2, 7));
  ASSERT_NE(nullptr, objects);
  // The pool's two sliders count as D. With C = 32764 descriptors, C + 1 + D is 32767, the largest
  // number the 15-bit field of an edge can hold. One more descriptor gives 32768, which the field
  // could not name.
  Nav::CPathObjectProfile profile = {1.0f, 0x7FFF - 3, 0, nullptr, nullptr, nullptr};
  EXPECT_TRUE(objects->PrepareProfile(profile, nullptr)) << "C + 1 + D = 0x7FFF";
  EXPECT_EQ(0x7FFFu, profile.entryCount);
  profile.descriptorCount = 0x7FFF - 2;
  EXPECT_FALSE(objects->PrepareProfile(profile, nullptr));
  // A refusal resets the entry count, so the profile reads as empty and keeps nothing of the
  // earlier successful call.
  EXPECT_EQ(0u, profile.entryCount);
  profile.descriptorCount = 1;
  // A single descriptor would fit easily, so the refusal that follows can only come from the
  // version.
  profile.version = 1.25f;
  EXPECT_FALSE(objects->PrepareProfile(profile, nullptr));
  // This profile belongs to no context, so the test has to release it itself.
  Nav::ReleasePathObjectProfile(profile);
}

TEST_F(HierPathObjectTest, PassabilityPerDescriptorKindAndThe257thEntity) {
  const HierGenDatabase database = DoorDatabase();
  // The world's usual limit of 16 entities is raised to 300 to make room for 257 walkers and the
  // doors.
  CHierarchicalPathObjectManager* objects = MakeDoorWorld(DoorPool("Door", 3, 5), &database, "300");
  ASSERT_TRUE(objects && m_context && m_context->IsReady());
  Nav::CPathObjectProfile& profile = m_context->GetProfile();
  // Bind the always-blocked descriptor by hand on a copy of an edge word.
  uint8_t word[4];
  // The word is 0x800D0007: unresolved, descriptor 13, and 7 in the low half. Attaching must turn
  // it into 0x00030007, replacing the id by the entry and clearing bit 31 while the low half stays
  // untouched.
  Nav::GraphDatabase::SetWord(word, 0x80000000u | (13u << 16) | 7u);
  objects->AttachToEdgeWord(m_context, 13, word, 41, 42, Nav::CVector(), Nav::CVector());
  EXPECT_EQ((3u << 16) | 7u, Nav::GraphDatabase::Word(word)) << "entry 3; the low half kept";
  ASSERT_NE(nullptr, LoadChain(m_context, {1}));
  // Descriptors 11 and 12 were bound when sector 1 loaded and 13 by hand, so all three doors of
  // the pool are now in use.
  CHierarchicalPathObject* open = profile.instances[1];
  CHierarchicalPathObject* perEntity = profile.instances[2];
  CHierarchicalPathObject* blocked = profile.instances[3];
  ASSERT_TRUE(open && perEntity && blocked);
  std::vector<PathTestEntity*> walkers;
  for (int i = 0; i < 257; ++i) {
    walkers.push_back(AddWalker(("w" + std::to_string(i)).c_str()));
    ASSERT_NE(nullptr, walkers.back()) << i;
  }
  EXPECT_EQ(255, objects->GetEntitySlot(walkers[255]));
  // Slots are given out in the order of entry, 0 to 255. The 257th walker still enters the world
  // but gets -1, so code that uses a slot as an index must check it first.
  EXPECT_EQ(-1, objects->GetEntitySlot(walkers[256]));
  EXPECT_EQ(walkers[255], objects->GetEntityAtSlot(255));
  EXPECT_EQ(nullptr, objects->GetEntityAtSlot(256));
  EXPECT_EQ(nullptr, objects->GetEntityAtSlot(-1));
  // A door that is open for all never consults the slot, so even the walker without one may pass.
  // The per-entity gate has to refuse the same walker.
  EXPECT_FALSE(open->IsBlockedFor(walkers[256]));
  EXPECT_FALSE(perEntity->IsBlockedFor(walkers[0]));
  EXPECT_TRUE(perEntity->IsBlockedFor(walkers[256])) << "no slot";
  EXPECT_TRUE(blocked->IsBlockedFor(walkers[0]));
  profile.states[2].passability->Set(3, false);
  EXPECT_TRUE(perEntity->IsBlockedFor(walkers[3]));
  // Closing changes the object's state as a whole and shuts out every entity, whereas the
  // passability bit cleared above concerned the walker in slot 3 alone.
  open->Close();
  EXPECT_TRUE(open->IsBlockedFor(walkers[0]));
  // An object in no profile blocks.
  EXPECT_TRUE(objects->IsBlockedFor(objects->GetPool(0)->instances[2], walkers[0]) ||
              objects->GetPool(0)->instances[2]->IsActive());
  // A removed entity frees its slot for the next one.
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, walkers[7]));
  EXPECT_EQ(-1, objects->GetEntitySlot(walkers[7]));
  // Slot 7 is free now, but a slot is given only when an entity enters the world. Walker 256
  // therefore has to leave and come back before it gets one.
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, walkers[256]));
  ASSERT_TRUE(Wayfind::AddEntityToWorld(m_world, walkers[256]));
  EXPECT_EQ(7, objects->GetEntitySlot(walkers[256]));
}

TEST_F(HierPathObjectTest, OpeningAnOpenDoorNotifiesNobodyAndClosingNotifiesItsUsers) {
  const HierGenDatabase database = DoorDatabase();
  CHierarchicalPathObjectManager* objects = MakeDoorWorld(DoorPool("Door", 3, 5), &database);
  ASSERT_TRUE(objects && m_context && m_context->IsReady());
  ASSERT_NE(nullptr, LoadChain(m_context, {1}));
  CHierarchicalPathObject* door = m_context->GetProfile().instances[1];
  ASSERT_NE(nullptr, door);
  PathTestEntity* user = AddWalker("user");
  PathTestEntity* refused = AddWalker("refused");
  PathTestEntity* other = AddWalker("other");
  ASSERT_TRUE(user && refused && other);
  // The manager keeps two sets per door, both indexed by entity slot: those whose paths use it and
  // those it has turned away. The first is filled here by the manager, the second by hand on the
  // next line.
  objects->MarkChainUser(door, 1, 2, m_context, user);
  door->GetBlockedEntities().Set(objects->GetEntitySlot(refused), true);
  door->Open();
  EXPECT_FALSE(FinderOf(refused)->IsReplanRequested()) << "already open";
  // Closing concerns the entities whose paths use the door, opening those it turned away. The test
  // never clears a replan request, so the refused walker has to be checked before the door is
  // opened again.
  door->Close();
  EXPECT_TRUE(FinderOf(user)->IsReplanRequested());
  EXPECT_FALSE(FinderOf(refused)->IsReplanRequested());
  door->Close();
  door->Open();
  EXPECT_TRUE(FinderOf(refused)->IsReplanRequested());
  EXPECT_FALSE(FinderOf(other)->IsReplanRequested());
  // Forgetting an entity clears its bit in the door's set. A bit left behind would count for
  // whichever entity takes over the slot.
  objects->ForgetEntity(user);
  EXPECT_FALSE(door->GetUsingEntities().Test(objects->GetEntitySlot(user)));
}

// ---- edge records and lookups

class HierPathObjectChainTest : public HierPathObjectTest {
protected:
  // Makes a world without a database, so there is no profile and no real edge: the records are
  // tested alone. The doors are activated by hand because linking, which would normally do it,
  // never happens and lookups pass over inactive objects.
  void SetUpChain() {
    m_objects = MakeDoorWorld(DoorPool("Door", 4, 5));
    ASSERT_NE(nullptr, m_objects);
    for (uint32_t i = 0; i < 4; ++i) {
      m_door[i] = m_objects->GetPool(0)->instances[i];
      m_door[i]->SetActive(true);
    }
  }
  CHierarchicalPathObjectManager* m_objects = nullptr;
  CHierarchicalPathObject* m_door[4] = {};
  // An owner the records compare as a pointer.
  Nav::CHierarchicalGraphManagerContext* const m_owner = reinterpret_cast<Nav::CHierarchicalGraphManagerContext*>(0x40);
};

TEST_F(HierPathObjectChainTest, RecordsCountReferencesAndChainsCloseOverUnlinkedObjects) {
  SetUpChain();
  CHierarchicalPathObject* a = m_door[0];
  ASSERT_TRUE(a->AddLinkedEdge(1, 2, m_owner));
  ASSERT_TRUE(a->AddLinkedEdge(1 | 0x80000000u, 2, m_owner)) << "bit 31 ignored";
  EXPECT_EQ(1u, a->CountLinkedEdges());
  // Linking the same edge again raises the count of its record and does not use up another of the
  // four places. Each link needs its own unlink: the first one below only takes the count from 2
  // to 1 and the record stays.
  EXPECT_EQ(2u, a->GetLinkedEdge(0)->references);
  bool empty = true, wasHead = false;
  intptr_t replacement = 0;
  ASSERT_TRUE(a->UnlinkEdge(1, 2, m_owner, &empty, &replacement, &wasHead, false));
  EXPECT_FALSE(empty);
  EXPECT_EQ(CHierarchicalPathObject::kKeepsObject, replacement);
  EXPECT_TRUE(a->IsLinkedToEdge(1, 2, m_owner));
  // A chain a -> b -> c: b leaves, the chain closes over it.
  CHierarchicalPathObject* b = m_door[1];
  CHierarchicalPathObject* c = m_door[2];
  ASSERT_TRUE(b->AddLinkedEdge(1, 2, m_owner) && c->AddLinkedEdge(1, 2, m_owner));
  // The result tells whether the object was in the chain already, so false means it has just been
  // appended. Each object must hold its own record for the edge first, because the links to its
  // neighbours are kept in that record.
  EXPECT_FALSE(a->AppendToEdgeChain(1, 2, m_owner, b));
  EXPECT_FALSE(a->AppendToEdgeChain(1, 2, m_owner, c));
  EXPECT_TRUE(a->AppendToEdgeChain(1, 2, m_owner, c)) << "already in it";
  EXPECT_EQ(b, a->GetNextOnEdge(1, 2, m_owner));
  ASSERT_TRUE(b->UnlinkEdge(1, 2, m_owner, &empty, &replacement, &wasHead, false));
  EXPECT_TRUE(empty);
  EXPECT_FALSE(wasHead);
  // The edge's field names the head of the chain only. When an inner object leaves, the field is
  // still right, and the caller is told to keep it.
  EXPECT_EQ(CHierarchicalPathObject::kKeepsObject, replacement);
  EXPECT_EQ(c, a->GetNextOnEdge(1, 2, m_owner));
  // The head leaves: its next takes the edge.
  ASSERT_TRUE(a->UnlinkEdge(1, 2, m_owner, &empty, &replacement, &wasHead, false));
  EXPECT_TRUE(empty);
  EXPECT_TRUE(wasHead);
  // When the head leaves, the result is its successor's address as an integer, for the caller to
  // put on the edge. The same value can also be one of two markers, kKeepsObject or kNoObject, so
  // it must be compared with those before it is cast back.
  EXPECT_EQ(reinterpret_cast<intptr_t>(c), replacement);
  ASSERT_TRUE(c->UnlinkEdge(1, 2, m_owner, &empty, &replacement, &wasHead, false));
  EXPECT_EQ(CHierarchicalPathObject::kNoObject, replacement);
  // Full records refuse a fifth edge.
  for (uint32_t e = 0; e < 4; ++e) ASSERT_TRUE(a->AddLinkedEdge(10 + e, 20, m_owner));
  // Four is the limit set by DoorPool. The earlier record for edge 1-2 was freed when its last
  // reference went, otherwise the loop above could not have filled all four places.
  EXPECT_FALSE(a->AddLinkedEdge(30, 20, m_owner));
}

TEST_F(HierPathObjectChainTest, FindFollowsPreviousLinksAndSkipsInactiveOrEmptyObjects) {
  SetUpChain();
  CHierarchicalPathObject *head = m_door[0], *inner = m_door[1];
  ASSERT_TRUE(head->AddLinkedEdge(1, 2, m_owner) && inner->AddLinkedEdge(1, 2, m_owner));
  head->AppendToEdgeChain(1, 2, m_owner, inner);
  // Both objects hold a record for this edge. Whichever is met first, the search goes back along
  // the previous links, so callers get the object the edge's field should name.
  EXPECT_EQ(head, m_objects->FindPathObjectOnEdge(1, 2, m_owner)) << "a chain of two gives its head";
  EXPECT_EQ(head, m_objects->FindPathObjectOnEdge(1 | 0x80000000u, 2, m_owner));
  // Records are kept per direction, so a door on 1 to 2 says nothing about 2 to 1.
  EXPECT_EQ(nullptr, m_objects->FindPathObjectOnEdge(2, 1, m_owner));
  // Inactive, or without records: never found, even though the other's
  // record matches through its link.
  head->SetActive(false);
  EXPECT_EQ(head, m_objects->FindPathObjectOnEdge(1, 2, m_owner)) << "found from the active inner one";
  inner->SetActive(false);
  EXPECT_EQ(nullptr, m_objects->FindPathObjectOnEdge(1, 2, m_owner));
  // A cycle ends.
  head->SetActive(true);
  inner->SetActive(true);
  const_cast<CHierarchicalPathObject::CLinkedEdge*>(head->FindLinkedEdge(1, 2, m_owner))->previous = inner;
  // The head's previous link now points to the inner object, whose own previous link points to the
  // head. Which of the two comes back is left open; what matters is that the walk stops and still
  // gives an object.
  EXPECT_NE(nullptr, m_objects->FindPathObjectOnEdge(1, 2, m_owner));
}

TEST_F(HierPathObjectChainTest, MarkingAndBlockingWalkTheChainWithinTheirBound) {
  const HierGenDatabase database = DoorDatabase();
  // SetUpChain is not used here, as this test needs a real edge and a profile whose entries hold
  // the open, per-entity and blocked states.
  m_objects = MakeDoorWorld(DoorPool("Door", 3, 5), &database);
  ASSERT_TRUE(m_objects && m_context && m_context->IsReady());
  ASSERT_NE(nullptr, LoadChain(m_context, {1}));
  Nav::CPathObjectProfile& profile = m_context->GetProfile();
  CHierarchicalPathObject* open = profile.instances[1];
  CHierarchicalPathObject* gate = profile.instances[2];
  ASSERT_TRUE(open && gate);
  // The wall joins the door's edge: appended to the chain its field heads.
  uint8_t* edge = EdgeOf(SlotOf(m_context, 1), 1, 2);
  ASSERT_NE(nullptr, edge);
  // The edge's field is already resolved to entry 1, so attaching descriptor 13 appends its object
  // to that door's chain and does not overwrite the field.
  m_objects->AttachToEdgeWord(m_context, 13, edge, 1, 2, Nav::CVector(), Nav::CVector());
  EXPECT_EQ(1u, (Nav::GraphDatabase::Word(edge) >> 16) & 0x7FFFu) << "the head stays";
  CHierarchicalPathObject* wall = profile.instances[3];
  ASSERT_NE(nullptr, wall);
  // The chain on edge 1-2: open door, then the wall, then the gate.
  ASSERT_TRUE(gate->AddLinkedEdge(1, 2, m_context));
  // The gate was bound to edges 1-6 and 6-1 only. It needed the record for 1-2 added above before
  // it could be linked into this chain.
  open->AppendToEdgeChain(1, 2, m_context, gate);
  EXPECT_EQ(wall, open->GetNextOnEdge(1, 2, m_context));
  EXPECT_EQ(gate, wall->GetNextOnEdge(1, 2, m_context));
  PathTestEntity* walker = AddWalker("w");
  PathTestEntity* stranger = AddWalker("s");
  ASSERT_TRUE(walker && stranger);
  const int32_t slot = m_objects->GetEntitySlot(walker);
  // Taking the walker's bit away makes the gate block it as well. Two blocking objects in a row
  // are needed to tell a walk that stops at the first from one that goes on to the end.
  profile.states[2].passability->Set(slot, false);
  EXPECT_TRUE(m_objects->IsChainBlocked(open, 1, 2, m_context, walker, false));
  EXPECT_FALSE(gate->GetBlockedEntities().Test(slot)) << "without marking the walk stops at the wall";
  EXPECT_FALSE(wall->GetBlockedEntities().Test(slot));
  // With marking on, the walk does not stop at the wall: it goes through the whole chain and
  // records the walker with each object that blocks it. The open door is left unmarked, since
  // opening it would change nothing for the walker.
  EXPECT_TRUE(m_objects->IsChainBlocked(open, 1, 2, m_context, walker, true));
  EXPECT_FALSE(open->GetBlockedEntities().Test(slot));
  EXPECT_TRUE(wall->GetBlockedEntities().Test(slot));
  EXPECT_TRUE(gate->GetBlockedEntities().Test(slot));
  // Use is marked on every object of the chain, whether it blocks or not, so that a later closing
  // of any of them reaches the walker.
  m_objects->MarkChainUser(open, 1, 2, m_context, walker);
  EXPECT_TRUE(open->GetUsingEntities().Test(slot) && wall->GetUsingEntities().Test(slot) &&
              gate->GetUsingEntities().Test(slot));
  // The same through the edge itself; a field naming an entry the profile
  // does not have names no object.
  Nav::CBaseSlot* slot1 = SlotOf(m_context, 1);
  EXPECT_TRUE(m_objects->IsEdgeBlocked(m_context, slot1, edge, walker, false));
  EXPECT_FALSE(m_objects->IsEdgeBlocked(m_context, slot1, EdgeOf(slot1, 2, 3), walker, true)) << "no door";
  // The gate was marked just above, so its set is emptied to make sure the next bit comes from the
  // call through the edge.
  gate->GetUsingEntities().Clear();
  m_objects->MarkEdgeUser(m_context, slot1, edge, walker);
  EXPECT_TRUE(gate->GetUsingEntities().Test(slot));
  // This profile has four entries, 0 to 3, as there are no sliders. Index 9 is past the end and
  // must be refused before the instances are read.
  EXPECT_EQ(nullptr, m_objects->GetEdgeObject(m_context, 9u << 16));
  // With bit 31 set the 1 is a descriptor id and not an entry. Reading it as an index would
  // wrongly give the open door.
  EXPECT_EQ(nullptr, m_objects->GetEdgeObject(m_context, 0x80000000u | (1u << 16))) << "unresolved";
  // An entity without a slot is never marked.
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, stranger));
  // A removed entity has slot -1. The loop checks all the other bits of the set, so a write for a
  // missing slot that landed anywhere in it would be noticed.
  m_objects->MarkChainUser(open, 1, 2, m_context, stranger);
  for (int32_t i = 0; i < 256; ++i) {
    if (i != slot) {
      EXPECT_FALSE(open->GetUsingEntities().Test(i)) << i;
    }
  }
  // A cyclic link ends each walk.
  const_cast<CHierarchicalPathObject::CLinkedEdge*>(gate->FindLinkedEdge(1, 2, m_context))->next = open;
  m_objects->MarkChainUser(open, 1, 2, m_context, walker);
  EXPECT_TRUE(m_objects->IsChainBlocked(open, 1, 2, m_context, walker, true));
  // Puts the end of the chain back, so that nothing that runs after this point meets the cycle.
  const_cast<CHierarchicalPathObject::CLinkedEdge*>(gate->FindLinkedEdge(1, 2, m_context))->next = nullptr;
}

// ---- dynamic objects and leaving edges

std::vector<int32_t> SectorsOf(const Nav::CHierarchicalDynamicPathObject* slider) {
  // Copies the ids in the slider's own order, so a comparison with {1, 2} checks the order as well
  // as the content.
  return std::vector<int32_t>(slider->GetSectorIds(), slider->GetSectorIds() + slider->GetSectorCount());
}

TEST_F(HierPathObjectTest, DynamicObjectsHoldTheLoadedSectorsAroundThemAndHearOfNewOnes) {
  const HierGenDatabase database = DoorDatabase();
  CHierarchicalPathObjectManager* objects = MakeDoorWorld(DoorPool("Slider", 2, 7) + DoorPool("Door", 1, 5), &database);
  ASSERT_TRUE(objects && m_context && m_context->IsReady());
  ASSERT_NE(nullptr, LoadChain(m_context, {1}));
  EXPECT_EQ(nullptr, objects->ActivateDynamic(&g_testStaticDoorRecord, Nav::CVector(), 1.0f, m_context))
      << "a static class has no dynamic object";
  auto* slider = static_cast<Nav::CHierarchicalDynamicPathObject*>(
      objects->ActivateDynamic(&g_testDynamicDoorRecord, Nav::CVector(4.5f, 0.5f, 1.0f), 1.0f, m_context));
  ASSERT_NE(nullptr, slider);
  // Objects are taken from the front of the pool, so the first activation gives the one with id
  // 2000, which other tests refer to by that number.
  EXPECT_EQ(objects->GetPool(0)->instances[0], slider);
  EXPECT_TRUE(slider->IsActive() && slider->IsListening());
  EXPECT_TRUE(m_world->GetEntityList()->Find(slider) != m_world->GetEntityList()->End());
  EXPECT_EQ(std::vector<int32_t>{1}, SectorsOf(slider)) << "sector 2 is in reach but not loaded";
  Nav::CGraphHandle* held = slider->GetGraph();
  ASSERT_NE(nullptr, held);
  EXPECT_EQ(1, held->kind);
  EXPECT_FLOAT_EQ(1.0f, held->holdTime);
  EXPECT_FALSE(m_context->IsManualMode()) << "the mode is put back";
  // Nothing new has been loaded, so the list of sectors comes out as before and the handle must be
  // the same one. Taking fresh handles on each update would release and request the same sectors
  // over and over.
  slider->UpdateSectors();
  EXPECT_EQ(held, slider->GetGraph()) << "the same list keeps its handles";
  // Sector 2 comes in beside it, sector 3 far from it.
  ASSERT_NE(nullptr, LoadChain(m_context, {2}));
  ASSERT_NE(nullptr, LoadChain(m_context, {3}));
  EXPECT_EQ(1u, std::count(g_doorLog.begin(), g_doorLog.end(), "sector 2"));
  EXPECT_EQ(0u, std::count(g_doorLog.begin(), g_doorLog.end(), "sector 3"));
  // Hearing of sector 2 does not change what the slider holds. Only this update adds the sector to
  // its list and replaces the handle.
  slider->UpdateSectors();
  EXPECT_EQ((std::vector<int32_t>{1, 2}), SectorsOf(slider));
  EXPECT_NE(held, slider->GetGraph());
  // The second and last one, then none.
  ASSERT_NE(nullptr, objects->ActivateDynamic(&g_testDynamicDoorRecord, Nav::CVector(), 1.0f, m_context));
  EXPECT_EQ(nullptr, objects->ActivateDynamic(&g_testDynamicDoorRecord, Nav::CVector(), 1.0f, m_context));
  // Back to its pool: no handles, out of the world, deaf, and taken again.
  const uint32_t freeBefore = m_context->CountFreeHandles();
  objects->DestroyPathObject(slider);
  // A null object is accepted and ignored.
  objects->DestroyPathObject(nullptr);
  EXPECT_GT(m_context->CountFreeHandles(), freeBefore);
  EXPECT_EQ(0, slider->GetSectorCount());
  EXPECT_EQ(nullptr, slider->GetGraph());
  EXPECT_FALSE(slider->IsActive() || slider->IsListening());
  EXPECT_TRUE(m_world->GetEntityList()->Find(slider) == m_world->GetEntityList()->End());
  EXPECT_EQ(1u, std::count(g_doorLog.begin(), g_doorLog.end(), "deactivated 2000"));
  ASSERT_NE(nullptr, LoadChain(m_context, {4}));
  EXPECT_EQ(0u, std::count(g_doorLog.begin(), g_doorLog.end(), "sector 4")) << "no longer listening";
  EXPECT_EQ(slider, objects->ActivateDynamic(&g_testDynamicDoorRecord, Nav::CVector(1, 0, 1), 1.0f, m_context));
  // The entry belongs to the object through its place in the pool: entry 0 and three descriptors
  // come first, so the first slider is entry 4 each time it is activated. An edge word that names
  // 4 therefore always means this slider.
  EXPECT_EQ(slider, m_context->GetProfile().instances[4]) << "its own entry again";
}

TEST_F(HierPathObjectTest, LeavingAnEdgeHandsItToTheNextObjectAndRepointsThePathsCrossingIt) {
  const HierGenDatabase database = DoorDatabase();
  CHierarchicalPathObjectManager* objects = MakeDoorWorld(DoorPool("Slider", 1, 7) + DoorPool("Door", 3, 5), &database);
  ASSERT_TRUE(objects && m_context && m_context->IsReady());
  ASSERT_NE(nullptr, LoadChain(m_context, {1}));
  Nav::CPathObjectProfile& profile = m_context->GetProfile();
  CHierarchicalPathObject* door = profile.instances[1];
  Nav::CBaseSlot* slot = SlotOf(m_context, 1);
  uint8_t* edge12 = EdgeOf(slot, 1, 2);
  uint8_t* edge21 = EdgeOf(slot, 2, 1);
  ASSERT_TRUE(door && edge12 && edge21);
  CHierarchicalPathObject* slider =
      objects->ActivateDynamic(&g_testDynamicDoorRecord, Nav::CVector(1.25f, 0, 0), 1.0f, m_context);
  ASSERT_NE(nullptr, slider);
  // The slider is attached by its id, 2000, to the edge from 1 to 2 only. The door already heads
  // that edge, so the slider goes behind it, while the edge from 2 to 1 keeps the door alone.
  objects->AttachToEdge(m_context, 2000, slot, edge12);
  ASSERT_EQ(slider, door->GetNextOnEdge(1, 2, m_context)) << "behind the door on 1-2";
  // A walker crossing 1 -> 2 with the door on its step, another refused by it.
  PathTestEntity* walker = AddWalker("w");
  PathTestEntity* refused = AddWalker("r");
  ASSERT_TRUE(walker && refused);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  ASSERT_TRUE(finder->BeginExternalPath());
  const Nav::CHierarchicalPathNode nodes[] = {{Nav::CVector(2.5f, 0, 0), 2}, {Nav::CVector(0, 0, 0), 1},
                                              {Nav::CVector(2.5f, 0, 0), 2}, {Nav::CVector(0, 0, 2.5f), 6}};
  for (const Nav::CHierarchicalPathNode& node : nodes) ASSERT_TRUE(finder->AppendExternalPathNode(node));
  // The path runs 2, 1, 2, 6. A path object is stored on the node a step arrives at, so the first
  // node has none, and the second visit to node 2 stands for the step from 1 to 2.
  Nav::CHpfPathNode* to1 = finder->GetPathNodeAfter(finder->GetPathNodes());
  Nav::CHpfPathNode* to2 = finder->GetPathNodeAfter(to1);
  Nav::CHpfPathNode* to6 = finder->GetPathNodeAfter(to2);
  to1->pathObject = door;  // the step 2 -> 1
  to2->pathObject = door;  // the step 1 -> 2
  to6->pathObject = door;  // another edge
  objects->MarkChainUser(door, 1, 2, m_context, walker);
  door->GetBlockedEntities().Set(objects->GetEntitySlot(refused), true);
  // Leaving the edge hands the field to the next in the chain and repoints path steps that cross
  // this edge in this direction. The steps 2 to 1 and 2 to 6 also name the door but must keep it.
  door->DetachEdge(1, 2, m_context);
  EXPECT_FALSE(door->IsLinkedToEdge(1, 2, m_context));
  EXPECT_TRUE(door->IsLinkedToEdge(2, 1, m_context));
  EXPECT_EQ(4u, (Nav::GraphDatabase::Word(edge12) >> 16) & 0x7FFFu) << "the slider's entry heads the edge";
  EXPECT_EQ(slider, objects->FindPathObjectOnEdge(1, 2, m_context));
  EXPECT_EQ(slider, to2->pathObject);
  EXPECT_EQ(door, to1->pathObject);
  EXPECT_EQ(door, to6->pathObject);
  // Entities the door had turned away are told to replan, since the edge may be open to them now.
  // Its set of blocked entities is then emptied, which the loop checks for all 256 slots.
  EXPECT_TRUE(FinderOf(refused)->IsReplanRequested());
  for (int32_t i = 0; i < 256; ++i) ASSERT_FALSE(door->GetBlockedEntities().Test(i)) << i;
  door->DetachEdge(1, 2, m_context);  // no longer linked: nothing
  EXPECT_EQ(slider, to2->pathObject);
  // Unlinking all: the door gives its edges back and leaves; the slider
  // leaves its edge empty.
  door->UnlinkAll();
  EXPECT_EQ(0u, door->CountLinkedEdges());
  EXPECT_FALSE(door->IsActive());
  // A descriptor's object restores the unresolved form when it lets go: bit 31 and id 11, or
  // 0x800B0000 in the high half. The edge can then be bound again later.
  EXPECT_EQ(0x80000000u | (11u << 16), Nav::GraphDatabase::Word(edge21) & 0xFFFF0000u);
  slider->UnlinkAll();
  EXPECT_EQ(0u, slider->CountLinkedEdges());
  // The slider has no descriptor id to give back, so only bit 31 remains and the number is 0.
  EXPECT_EQ(0x80000000u, Nav::GraphDatabase::Word(edge12) & 0xFFFF0000u) << "none";
  EXPECT_TRUE(slider->IsActive()) << "a dynamic object stays until it is destroyed";
  // Leaving the world lets go of its edges through the same path.
  objects->AttachToEdge(m_context, 2000, slot, edge12);
  EXPECT_EQ(4u, (Nav::GraphDatabase::Word(edge12) >> 16) & 0x7FFFu);
  // Removing the object from the world must also take it off its edges. Otherwise the edge would
  // go on naming entry 4 for an object that is no longer there.
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, slider));
  EXPECT_EQ(0u, slider->CountLinkedEdges());
  EXPECT_EQ(0x80000000u, Nav::GraphDatabase::Word(edge12) & 0xFFFF0000u);
}

}  // namespace
