/*
 * Builds worlds from small XML definitions and checks their setup, frame order, entity and team
 * bookkeeping, and destruction. Most tests make a world from text, add recording services and
 * entities, and compare the shared log returned by Recorded() with the exact lines expected. That
 * log also collects lines from setup, so a test clears it just before the step it measures.
 * Counters for deleted objects and stray frees cover what the log does not show.
 */
#include "kernel/ai/wayfind/kernel/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/entities/team.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"

namespace {

typedef std::vector<std::string> WorldLog;

// A world-service class without a factory (the world skips its entries),
// registered after the program's records.
void RegisterFactorylessWorldService() {
  // A function-local static is built on the first call only, so the record is registered once
  // however many tests call this function.
  static Nav::CWorldServiceClass record("CFactorylessWorldService", nullptr, nullptr, false, false);
}

// Services "S1".."Sn" of the recording class, and the GlobalServices list
// naming the given entries (raw XML children).
std::string RecordingServices(int count, const std::string& globalEntries) {
  // The record has to exist before a world looks up its class name; otherwise the "Factoryless"
  // entry would fail as an unknown class and test the same thing as "Unknown".
  RegisterFactorylessWorldService();
  std::string services = "<Services>";
  for (int i = 1; i <= count; ++i)
    services += "<Service Name=\"S" + std::to_string(i) + "\"><Class>CRecordingWorldService</Class></Service>";
  // Four definitions that yield no service, each for its own reason: the service refuses its
  // setup, its class name is not registered, its class has no factory, or it names no class. They
  // matter only to a test that lists them in globalEntries.
  services +=
      "<Service Name=\"Refusing\"><Class>CRecordingWorldService</Class><Refuse/></Service>"
      "<Service Name=\"Unknown\"><Class>CNoSuchService</Class></Service>"
      "<Service Name=\"Factoryless\"><Class>CFactorylessWorldService</Class></Service>"
      "<Service Name=\"Classless\"/>"
      "</Services>";
  return services + "<GlobalServices>" + globalEntries + "</GlobalServices>";
}

std::vector<std::string> ServiceNames(const Nav::CWorld& world) {
  std::vector<std::string> names;
  // The cast is unchecked and holds only while each service in the world is a
  // RecordingWorldService, so do not use this on a world with services of another class.
  for (int32_t i = 0; i < world.GetServiceCount(); ++i)
    names.push_back(static_cast<RecordingWorldService*>(world.GetServiceAt(i))->m_name);
  return names;
}

class WorldTest : public WayfindWorldTest {};

TEST_F(WorldTest, InitReadsItsKeys) {
  // The two limits are compared only when made is true; rows that expect no world carry zeros as
  // filler.
  struct WorldKeysCase {
    const char* name;
    std::string xml;
    bool made;
    uint32_t maxEntity;
    int32_t maxTeam;
  };
  // The second and third arguments of WorldXml are Tpf and MaxEntity, and nullptr leaves the key
  // out. A MaxEntity of 1000 is cut to 500, and one left out gives a world for 0 entities, while a
  // world without Tpf or OneMeter is not made at all.
  const WorldKeysCase cases[] = {
      {"plain", WorldXml(""), true, 16, 0},
      {"capped", WorldXml("", "10", "1000"), true, 500, 0},
      {"no MaxEntity", WorldXml("", "10", nullptr), true, 0, 0},
      {"teams", WorldXml("<MaxTeam>3</MaxTeam>"), true, 16, 3},
      {"no Tpf", WorldXml("", nullptr), false, 0, 0},
      {"no OneMeter", "<World><Tpf>10</Tpf></World>", false, 0, 0},
      {"refused TimeMgt", WorldXml("<TimeMgt><DeterministicMode>maybe</DeterministicMode></TimeMgt>"), false, 0, 0},
  };
  for (const WorldKeysCase& c : cases) {
    Nav::CWorld* world = MakeWorld(c.xml);
    ASSERT_EQ(c.made, world != nullptr) << c.name;
    if (!world) continue;
    EXPECT_EQ(c.maxEntity, world->GetMaxEntity()) << c.name;
    EXPECT_EQ(c.maxEntity, world->GetEntityList()->GetCapacity()) << c.name;
    EXPECT_EQ(c.maxTeam, world->GetMaxTeam()) << c.name;
    // A team list exists only when MaxTeam is above zero, so code using GetTeamList has to expect
    // null.
    EXPECT_EQ(c.maxTeam > 0, world->GetTeamList() != nullptr) << c.name;
    // The Tpf of 10 becomes a budget of 0.01, a thousandth of the number in the XML.
    EXPECT_FLOAT_EQ(0.01f, world->GetTimeManager()->GetFrameBudget()) << c.name;
    Wayfind::DestroyWorld(world);
  }
  // Checked after the loop, so it covers the refused worlds as well as the destroyed ones.
  EXPECT_EQ(0, WayfindTestHost::StrayFrees());
}

TEST_F(WorldTest, GlobalServicesAreMadeInListOrderSkippingWhatCannotBe) {
  // Of the eleven children, the tag match ignores case but not the underscore, so "_Service" and
  // "Other" are passed over. The empty name, the undefined name and the four unusable definitions
  // add nothing, which leaves S2, S3, S1 in list order.
  Nav::CWorld* world = MakeWorld(WorldXml(RecordingServices(
      3,
      "<Service>S2</Service><_Service>S1</_Service><SERVICE>S3</SERVICE><service>S1</service>"
      "<Other>S1</Other><Service/><Service>Missing</Service><Service>Refusing</Service>"
      "<Service>Unknown</Service><Service>Factoryless</Service><Service>Classless</Service>")));
  ASSERT_NE(nullptr, world);
  EXPECT_EQ((std::vector<std::string>{"S2", "S3", "S1"}), ServiceNames(*world));
  EXPECT_EQ(8, world->GetServiceCapacity());
  EXPECT_EQ((WorldLog{"delete service Refusing"}), Recorded().log) << "a refusing service is deleted at once";
  // All three services share one class record, and the lookup returns the first of them, S2.
  EXPECT_EQ(world->GetServiceAt(0), world->GetService(RecordingWorldServiceRecord()));
  EXPECT_EQ(nullptr, world->GetService(&Nav::g_CSoundManagerRecord));
  // Without "Services" (or without "GlobalServices") no service is made.
  Nav::CWorld* bare = MakeWorld(WorldXml("<GlobalServices><Service>S1</Service></GlobalServices>"));
  ASSERT_NE(nullptr, bare);
  EXPECT_EQ(0, bare->GetServiceCount());
}

TEST_F(WorldTest, TheServiceArrayDoublesFromEightAndServicesGoLastFirst) {
  std::string entries;
  // Nine entries are one more than the first block of eight holds, so the ninth makes the array
  // grow once, to 16.
  for (int i = 1; i <= 9; ++i) entries += "<Service>S" + std::to_string(i) + "</Service>";
  Nav::CWorld* world = MakeWorld(WorldXml(RecordingServices(9, entries)));
  ASSERT_NE(nullptr, world);
  EXPECT_EQ(9, world->GetServiceCount());
  EXPECT_EQ(16, world->GetServiceCapacity());
  Recorded().log.clear();
  Wayfind::DestroyWorld(world);
  // Exactly nine lines means each service was deleted once; the first and last lines then show the
  // reverse order.
  ASSERT_EQ(9u, Recorded().log.size());
  EXPECT_EQ("delete service S9", Recorded().log.front());
  EXPECT_EQ("delete service S1", Recorded().log.back());
}

TEST_F(WorldTest, AFrameRunsStatesThenServicesThenBrainsInTheTimeManagersOrder) {
  // S2 is listed before S1 although S1 is defined first, so the log shows that services run in the
  // order of the list.
  Nav::CWorld* world = MakeWorld(
      WorldXml(RecordingServices(2, "<Service>S2</Service><Service>S1</Service>"), "10", "4"));
  ASSERT_NE(nullptr, world);
  const std::string brain =
      "<Service><Class>CRecordingBrainService</Class><Tag>finder</Tag></Service>"
      "<Agent><Class>CRecordingAgent</Class><Tag>first</Tag></Agent>"
      "<Agent><Class>CRecordingAgent</Class><Tag>second</Tag></Agent>";
  Nav::CEntity* a = AddRecordingEntity(world, "a", brain);
  Nav::CEntity* b = AddRecordingEntity(world, "b");
  // The entity b has no brain definition and shows up only as a state line. The brain of c holds
  // just an underscore element, so c updates and thinks without any service or agent line, and
  // without an "apply" line.
  Nav::CEntity* c = AddRecordingEntity(world, "c", "<_x/>", 0);
  ASSERT_TRUE(a && b && c);
  Recorded().log.clear();
  Wayfind::UpdateWorld(world, 0.02f);
  EXPECT_EQ((WorldLog{"state a", "state b", "state c", "service S2", "service S1", "update a", "brainservice finder",
                      "agent first", "agent second", "think a", "apply a", "update c", "think c"}),
            Recorded().log);
  EXPECT_FLOAT_EQ(0.02f, world->GetTimeManager()->GetDate());
  // The last update date trails the date by one frame: 0 after the first frame of 0.02, then 0.02
  // after the second.
  EXPECT_EQ(0.0f, world->GetTimeManager()->GetLastUpdateDate());

  // The entity interrupted in a frame thinks first in the next.
  world->GetTimeManager()->SetInterruptedEntity(c);
  Recorded().log.clear();
  Wayfind::UpdateWorld(world, 0.02f);
  // Only the brain part is reordered, with c ahead of a; states and services run as before.
  EXPECT_EQ((WorldLog{"state a", "state b", "state c", "service S2", "service S1", "update c", "think c", "update a",
                      "brainservice finder", "agent first", "agent second", "think a", "apply a"}),
            Recorded().log);
  EXPECT_FLOAT_EQ(0.02f, world->GetTimeManager()->GetLastUpdateDate());

  // A freed slot is reused first: the next entity takes b's index.
  const int32_t index = b->GetIndex();
  Wayfind::DestroyEntity(b);
  Nav::CEntity* d = AddRecordingEntity(world, "d");
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(index, d->GetIndex());

  Recorded().log.clear();
  // Reset reaches the services in list order and logs nothing for entities. It also undoes the
  // order left by the interruption, so slot 0 leads again.
  world->Reset();
  EXPECT_EQ((WorldLog{"reset service S2", "reset service S1"}), Recorded().log);
  EXPECT_EQ(0u, world->GetTimeManager()->GetOrderedEntity(0)) << "the order is back to the slots'";
}

TEST_F(WorldTest, MembershipKeepsIndexesTeamsAndTheCapacity) {
  Nav::CWorld* world = MakeWorld(WorldXml("", "10", "2"));
  ASSERT_NE(nullptr, world);
  Nav::CEntity* a = AddRecordingEntity(world, "Alpha");
  Nav::CEntity* b = AddRecordingEntity(world, "Beta");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(0, a->GetIndex());
  EXPECT_EQ(1, b->GetIndex());
  EXPECT_EQ(nullptr, AddRecordingEntity(world, "Gamma")) << "the world is full";
  EXPECT_EQ(b, world->GetEntityByName("bETA"));
  EXPECT_EQ(nullptr, world->GetEntityByName("Gamma"));
  EXPECT_EQ(nullptr, world->GetEntityByName(nullptr));

  Nav::CTeam* red = Nav::CTeam::Create(4, "red");
  Nav::CTeam* blue = Nav::CTeam::Create(4, "blue");
  // Putting a in two teams and b in one lets the removal below show that a leaves both teams while
  // b stays in blue.
  ASSERT_TRUE(red->AddEntity(a) && blue->AddEntity(a) && blue->AddEntity(b));
  EXPECT_TRUE(Wayfind::RemoveEntityFromWorld(world, a));
  EXPECT_EQ(-1, a->GetIndex());
  EXPECT_EQ(0u, red->GetMembers()->GetCount());
  EXPECT_EQ(1u, blue->GetMembers()->GetCount());
  EXPECT_EQ(0u, a->GetTeams()->GetCount());
  EXPECT_FALSE(Wayfind::RemoveEntityFromWorld(world, a)) << "not in a world";
  // The entity gets the freed slot 0 back, having stayed alive outside the world with index -1.
  EXPECT_TRUE(Wayfind::AddEntityToWorld(world, a));
  EXPECT_EQ(0, a->GetIndex());
  // These teams were never inserted into the world's team list, so the test deletes them itself.
  delete red;
  delete blue;
  EXPECT_EQ(0u, b->GetTeams()->GetCount()) << "a team's destruction lets its members go";
}

TEST_F(WorldTest, DestroyingTheWorldDestroysItsEntitiesAddedOrNot) {
  Nav::CWorld* world = MakeWorld(WorldXml("<MaxTeam>2</MaxTeam>"));
  ASSERT_NE(nullptr, world);
  ASSERT_NE(nullptr, AddRecordingEntity(world, "in", "<Agent><Class>CRecordingAgent</Class></Agent>"));
  Nav::CData* definition = LoadDefinition("<Entity><Class>CRecordingEntity</Class></Entity>");
  // CreateEntity has no world argument, so the current world is set first. The entity is then
  // never added, yet the count of two below shows that it goes with this world.
  Wayfind::SetCurrentWorld(world);
  ASSERT_NE(nullptr, Wayfind::CreateEntity("loose", definition, 0, nullptr));
  Nav::CTeam* team = Nav::CTeam::Create(2, "t");
  team->SetWorldCell(world->GetTeamList()->Insert(team));
  EXPECT_EQ(0, team->GetIndex());
  // A second world with its own entity shows where destruction stops: "in" and "loose" are
  // deleted, and "elsewhere" is the one left in the global list.
  Nav::CWorld* other = MakeWorld(WorldXml(""));
  ASSERT_NE(nullptr, AddRecordingEntity(other, "elsewhere"));
  Wayfind::DestroyWorld(world);
  EXPECT_EQ(2, Recorded().entitiesDeleted);
  EXPECT_EQ(1, Recorded().brainsDeleted);
  EXPECT_EQ(1, Recorded().agentsDeleted);
  EXPECT_EQ(1u, Nav::GetGlobalEntityList()->GetCount());
}

}  // namespace
