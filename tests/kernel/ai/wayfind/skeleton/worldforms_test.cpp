// A world definition read from its XML form and from its cooked "KS BIG
// FILE" form makes the same world: keys, time manager, services and the
// data their raw blocks hold.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kernel/ai/wayfind/agents/pathway.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/perception/soundmanager.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/support/ksbigfilewriter.h"
#include "tests/support/pathwaywriter.h"
#include "tests/support/tempdir.h"

namespace {

using FormsNode = KsBigFileWriter::Node;

// Both forms use these bytes: the XML reaches them through patrol.pw and the tree embeds them, so
// the pathway data itself cannot cause a difference. The name inside is "Patro" while the node is
// called "Patrol", which keeps the two names apart in the result.
std::string PatrolBytes() {
  return PathWayWriter(2, "Patro", true).Move(1, 0, 0, 0).Value(11, 2.5f).Move(2, 5, 0, 0).End().Bytes();
}

// CNoSuchWorld is expected to end up as a plain CWorld. The global list names Sounds first
// although Ways is defined first, so the order in the result shows which list decided it. Ways is
// listed twice, under _Service and service, yet must appear once.
const char kFormsWorldXml[] =
    "<World>"
    "<WorldClass>CNoSuchWorld</WorldClass><OneMeter>2</OneMeter><Tpf>16</Tpf><MaxEntity>1000</MaxEntity>"
    "<MaxTeam>4</MaxTeam>"
    "<TimeMgt><DeterministicMode>no</DeterministicMode>"
    "<Aperiodic Name=\"Search\"><Priority>2</Priority><Tpf>5</Tpf><MaxCall>4</MaxCall></Aperiodic>"
    "<Periodic Name=\"Look\"><Period>250</Period></Periodic>"
    "<Estimations><Trace>3</Trace></Estimations></TimeMgt>"
    "<Services>"
    "<Service Name=\"Ways\"><Class>CPathWayManager</Class>"
    "<PathWay Name=\"Patrol\"><RawData>patrol.pw</RawData></PathWay></Service>"
    "<Service Name=\"Sounds\"><Class>CSoundManager</Class><MaxWorldSounds>20</MaxWorldSounds></Service>"
    "</Services>"
    "<GlobalServices><Service>Sounds</Service><_Service>Ways</_Service><service>Ways</service></GlobalServices>"
    "</World>";

// Mirrors the XML node for node; a branch takes its Name attribute first and its element name
// second. The one difference is the pathway, whose bytes sit in the node instead of behind a file
// name. A change to either form has to be made in both.
FormsNode FormsWorldTree() {
  using W = KsBigFileWriter;
  return W::Branch(
      "", "World",
      {W::Leaf("WorldClass", "CNoSuchWorld"), W::Leaf("OneMeter", "2"), W::Leaf("Tpf", "16"),
       W::Leaf("MaxEntity", "1000"), W::Leaf("MaxTeam", "4"),
       W::Branch(
           "", "TimeMgt",
           {W::Leaf("DeterministicMode", "no"),
            W::Branch("Search", "Aperiodic", {W::Leaf("Priority", "2"), W::Leaf("Tpf", "5"), W::Leaf("MaxCall", "4")}),
            W::Branch("Look", "Periodic", {W::Leaf("Period", "250")}),
            W::Branch("", "Estimations", {W::Leaf("Trace", "3")})}),
       W::Branch(
           "", "Services",
           {W::Branch("Ways", "Service",
                      {W::Leaf("Class", "CPathWayManager"), W::Branch("Patrol", "PathWay", {W::Raw(PatrolBytes())})}),
            W::Branch("Sounds", "Service", {W::Leaf("Class", "CSoundManager"), W::Leaf("MaxWorldSounds", "20")})}),
       W::Branch("", "GlobalServices",
                 {W::Leaf("Service", "Sounds"), W::Leaf("_Service", "Ways"), W::Leaf("service", "Ways")})});
}

// Everything the definition decides about the world, as text.
std::string DescribeWorld(const Nav::CWorld& world) {
  std::ostringstream out;
  const Nav::CTimeManager& time = *world.GetTimeManager();
  out << world.GetClass()->GetName() << " onemeter " << world.GetOneMeter() << " entities " << world.GetMaxEntity()
      << " teams " << world.GetMaxTeam() << " budget " << time.GetFrameBudget() << " deterministic "
      << time.IsDeterministic() << "\n";
  const int32_t search = time.FindAperiodicTask("Search");
  out << "search " << search << " " << time.GetTaskPriority(search) << " " << time.GetAperiodicTaskTimeBudget(search)
      << " " << time.GetTaskMaxCall(search) << " look " << time.GetPeriod(time.FindPeriodicTask("Look")) << " trace "
      << time.GetEstimation(time.FindEstimatedTask("Trace")) << "\n";
  // Written in the world's own order, so the same services in another order count as a difference.
  for (int32_t i = 0; i < world.GetServiceCount(); ++i)
    out << "service " << world.GetServiceAt(i)->GetClass()->GetName() << "\n";
  if (const Nav::CWorldService* sounds = world.GetService(&Nav::g_CSoundManagerRecord))
    out << "sounds " << static_cast<const Nav::CSoundManager*>(sounds)->GetMaxWorldSounds() << "\n";
  if (const Nav::CWorldService* ways = world.GetService(&Nav::g_CPathWayManagerRecord)) {
    // Asked for in lower case: the lookup has to ignore case and go by the node's name, since the
    // data calls itself "Patro".
    const Nav::CPathWay* patrol = static_cast<const Nav::CPathWayManager*>(ways)->GetPathWay("patrol");
    out << "patrol " << (patrol ? patrol->GetName() : "missing") << " looped " << (patrol && patrol->IsLooped())
        << "\n";
    for (uint32_t i = 0; patrol && i < patrol->GetCount(); ++i) {
      const Nav::CScriptWP& waypoint = patrol->GetWaypoint(i);
      // The brackets make an empty action visible and enclose the line break that an action's text
      // can carry.
      out << waypoint.position.x << "," << waypoint.position.y << "," << waypoint.position.z << " " << waypoint.moveMode
          << " [" << waypoint.pointAction << "]\n";
    }
  }
  return out.str();
}

class WorldFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    ResetFileSystem();
    ASSERT_TRUE(WayfindSkel::InitialiseAI());
  }
  void TearDown() override {
    Wayfind::Terminate();
    // WorldFrom changes the reader kind for whatever loads next, so it goes back to 0 for later
    // tests.
    WayfindSkel::SetDataReaderKind(0);
    ResetFileSystem();
  }
  void WriteFormsFile(const char* name, const std::string& bytes) {
    void* file = WayfindSkel::FileOpen(name, "wb");
    ASSERT_NE(nullptr, file);
    WayfindSkel::FileWrite(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), file);
    WayfindSkel::FileClose(file);
  }
  // The world made from the file by the reader of that kind, described,
  // then destroyed.
  std::string WorldFrom(const char* name, int readerKind) {
    // The kind has to match the file's form before the load: 1 for the XML text, 0 for the big
    // file.
    WayfindSkel::SetDataReaderKind(readerKind);
    void* file = WayfindSkel::FileOpen(name, "rb");
    // ASSERT macros need a function returning void, so a failed open is recorded here and ends in
    // an empty description.
    EXPECT_NE(nullptr, file);
    if (!file) return "";
    Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
    Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
    // The text is built while the world still exists, because the world is destroyed before the
    // comparison.
    std::string description = world ? DescribeWorld(*world) : "no world";
    Wayfind::DestroyWorld(world);
    Wayfind::DestroyData(definition);
    WayfindSkel::FileClose(file);
    return description;
  }

  ScopedTempDir m_dir;
};

TEST_F(WorldFormsTest, TheXmlAndTheBigFileFormsMakeTheSameWorld) {
  // The XML form names patrol.pw, so that file has to exist before world.xml is loaded.
  WriteFormsFile("patrol.pw", PatrolBytes());
  WriteFormsFile("world.xml", kFormsWorldXml);
  WriteFormsFile("world.kbf", KsBigFileWriter::Write(FormsWorldTree()));
  const std::string fromXml = WorldFrom("world.xml", 1);
  const std::string fromBigFile = WorldFrom("world.kbf", 0);
  EXPECT_EQ(fromXml, fromBigFile);
  // Two forms that failed alike would still be equal, so the text itself is pinned as well.
  // Milliseconds come out as seconds (Tpf 16 gives 0.016, Period 250 gives 0.25), and the 1000
  // entities asked for come out as 500.
  EXPECT_EQ(
      "CWorld onemeter 2 entities 500 teams 4 budget 0.016 deterministic 0\n"
      "search 0 2 0.005 4 look 0.25 trace 0.003\n"
      "service CSoundManager\n"
      "service CPathWayManager\n"
      "sounds 20\n"
      "patrol Patro looped 1\n"
      "0,0,0 walk [pause 2.500000\n]\n"
      "5,0,0 run []\n",
      fromXml);
}

}  // namespace
