/*
 * Checks how path ways and scripts are read from raw files, how waypoints are inserted, and how
 * the two manager services store entries by name. A test usually builds file bytes with
 * PathWayWriter, puts them in a file through the fixture, wraps the file's path in a RawData node
 * and has the path way or a manager load it. Reading a path way depends on the current world, a
 * shared setting that the fixture's Read sets before each load. The service tests instead define
 * the managers in world XML, so entries are loaded while the world is made.
 */
#include "kernel/ai/wayfind/agents/pathway.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/agents/scripts.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"
#include "tests/support/pathwaywriter.h"

namespace {

// A path way that records the moves an insertion reports.
class MoveRecordingPathWay : public Nav::CPathWay {
 public:
  // Runs inside InsertWaypoint, once for each waypoint that shifts, so the order of the vector is
  // the order of the reports.
  void OnWaypointMoved(uint32_t from, uint32_t to) override { moves.emplace_back(from, to); }
  std::vector<std::pair<uint32_t, uint32_t>> moves;
};

class PathWayTest : public WayfindWorldTest {
 protected:
  // A fatal failure here makes the test framework skip the test body, so tests use m_world without
  // checking it again.
  void SetUp() override {
    WayfindWorldTest::SetUp();
    m_world = MakeWorld(WorldXml(""));
    ASSERT_NE(nullptr, m_world);
  }
  // A RawData node naming a file that holds the bytes.
  Nav::CData* RawData(const std::string& bytes, const std::string& path = "way.pw") {
    // The node carries only the path; the bytes come from the file when the node is read. Calls
    // that keep the default path share one file name, so read a node before asking for the next.
    PutFile(path, bytes);
    return LoadDefinition("<Root><RawData>" + path + "</RawData></Root>")->GetChild(0);
  }
  // Reads the bytes into the path way; the world is current.
  bool Read(Nav::CPathWay& way, const std::string& bytes) {
    // Set on each call because a path way refuses to read without a current world. A test of that
    // refusal has to call way.Read directly.
    Wayfind::SetCurrentWorld(m_world);
    return way.Read(RawData(bytes));
  }
  // A world whose path-way service holds the given entries; the service
  // or null when the world did not keep it.
  Nav::CPathWayManager* MakeManager(const std::string& entries) {
    // The service is defined under Services and listed under GlobalServices by the same name, so
    // both spellings of "Ways" must change together.
    Nav::CWorld* world =
        MakeWorld(WorldXml("<Services><Service Name=\"Ways\"><Class>CPathWayManager</Class>" + entries +
                           "</Service></Services>"
                           "<GlobalServices><Service>Ways</Service></GlobalServices>"));
    // The cast is unchecked: it holds because the record asked for belongs to the class cast to. A
    // null result covers both a world that was not made and one without the service.
    return world ? static_cast<Nav::CPathWayManager*>(world->GetService(&Nav::g_CPathWayManagerRecord)) : nullptr;
  }

  Nav::CWorld* m_world = nullptr;
};

// Floats are compared exactly, which works because the tests use values such as 5 or 7 that a
// float holds without rounding.
void ExpectWaypoint(const Nav::CScriptWP& waypoint, float x, float y, float z, const char* mode, const char* action) {
  EXPECT_EQ(x, waypoint.position.x);
  EXPECT_EQ(y, waypoint.position.y);
  EXPECT_EQ(z, waypoint.position.z);
  EXPECT_STREQ(mode, waypoint.moveMode);
  EXPECT_STREQ(action, waypoint.pointAction);
}

TEST_F(PathWayTest, AVersionTwoFileGivesItsWaypointsAndActions) {
  Nav::CPathWay way;
  ASSERT_TRUE(
      Read(way, PathWayWriter(2, "Patro", true).Move(1, 0, 0, 0).Value(11, 2.5f).Move(2, 5, 0, 0).End().Bytes()));
  EXPECT_STREQ("Patro", way.GetName());
  EXPECT_TRUE(way.IsLooped());
  ASSERT_EQ(2u, way.GetCount());
  // The value command follows the first move, so its text goes to waypoint 0. It is formatted with
  // six decimals and a newline: 2.5 becomes "pause 2.500000\n".
  ExpectWaypoint(way.GetWaypoint(0), 0, 0, 0, "walk", "pause 2.500000\n");
  ExpectWaypoint(way.GetWaypoint(1), 5, 0, 0, "run", "");
  // Capacity grows in steps of five, so two waypoints already take five slots.
  EXPECT_EQ(5u, way.GetCapacity());
}

TEST_F(PathWayTest, EveryCommandAndItsText) {
  Nav::CPathWay way;
  // Commands apply to the waypoint being built, which is stored once a later move or the end
  // arrives. Opcodes 7 and 200 are passed over without ending the read or changing a waypoint.
  ASSERT_TRUE(Read(way, PathWayWriter(3, "", false)
                            .Value(13, 90.0f)  // before any waypoint: the first one's
                            .Move(3, 1, 2, 3)
                            .Opcode(7)
                            .Move(4, 4, 5, 6)
                            .Value(12, -45.25f)
                            .NamedMove(7, 8, 9, "sneak")
                            .PointAction("wave")
                            .Opcode(200)
                            .NamedMove(0, 0, 1, "")
                            .Value(11, 1.0f)
                            .End()
                            .Bytes()));
  EXPECT_FALSE(way.IsLooped());
  ASSERT_EQ(3u, way.GetCount()) << "a waypoint without move mode is not stored";
  ExpectWaypoint(way.GetWaypoint(0), 1, 2, 3, "jump", "orient 90.000000\n");
  ExpectWaypoint(way.GetWaypoint(1), 4, 5, 6, "crouch", "rotate -45.250000\n");
  // The pause written last belongs to the waypoint with the empty move mode and is dropped with
  // it, so "wave" stays as it was.
  ExpectWaypoint(way.GetWaypoint(2), 7, 8, 9, "sneak", "wave");
  // A length of 0 leaves the point action as it was.
  Nav::CPathWay kept;
  ASSERT_TRUE(
      Read(kept, PathWayWriter(2, "k", false).Move(1, 0, 0, 0).PointAction("stay").PointAction("").End().Bytes()));
  ExpectWaypoint(kept.GetWaypoint(0), 0, 0, 0, "walk", "stay");
}

TEST_F(PathWayTest, LongTextsKeep63BytesAndAreConsumedWhole) {
  // The text's 64th byte is 0: read as an opcode it would end the file
  // after the first waypoint.
  const std::string mode = std::string(63, 'r') + std::string(1, '\0') + std::string(10, 'z');
  const std::string action = std::string(63, 'a') + std::string(1, '\0');
  Nav::CPathWay way;
  ASSERT_TRUE(Read(
      way,
      PathWayWriter(2, "long", false).NamedMove(1, 0, 0, mode).PointAction(action).Move(2, 2, 0, 0).End().Bytes()));
  ASSERT_EQ(2u, way.GetCount());
  EXPECT_EQ(std::string(63, 'r'), way.GetWaypoint(0).moveMode);
  EXPECT_EQ(std::string(63, 'a'), way.GetWaypoint(0).pointAction);
  ExpectWaypoint(way.GetWaypoint(1), 2, 0, 0, "run", "");
  // A length beyond the file is a short read.
  Nav::CPathWay cut;
  EXPECT_FALSE(Read(cut, PathWayWriter(2, "c", false).NamedMove(1, 0, 0, "abc", 0x7FFFFFFF).End().Bytes()));
}

TEST_F(PathWayTest, VersionOneTextsAre64BytesCutTo63) {
  Nav::CPathWay way;
  // A 64-byte text fills its record and leaves no room for a terminator, so the last byte is given
  // up for one. The shorter text shows that the commands after a record are still found.
  ASSERT_TRUE(Read(way, PathWayWriter(1, "old", false)
                            .Move(1, 0, 0, 0)
                            .PointAction(std::string(64, 'p'))
                            .Move(1, 1, 0, 0)
                            .PointAction("short")
                            .End()
                            .Bytes()));
  ASSERT_EQ(2u, way.GetCount());
  EXPECT_EQ(std::string(63, 'p'), way.GetWaypoint(0).pointAction) << "terminated inside the record";
  EXPECT_STREQ("short", way.GetWaypoint(1).pointAction);
}

TEST_F(PathWayTest, RefusedFilesKeepTheWaypointsReadBeforeTheFault) {
  struct RefusedFileCase {
    const char* name;
    std::string bytes;
    // The waypoints left in the path way after the read has failed.
    uint32_t kept;
  };
  // In the first case the second move stores the first waypoint, but nothing follows to store the
  // second, so 1 is kept. The cut case ends inside its only move and keeps 0.
  const RefusedFileCase cases[] = {
      {"no end command", PathWayWriter(2, "n", false).Move(1, 0, 0, 0).Move(2, 1, 0, 0).Bytes(), 1},
      {"cut in a point", PathWayWriter(2, "n", false).Move(1, 0, 0, 0).Bytes().substr(0, 33), 0},
      {"version 0", PathWayWriter(0, "n", false).End().Bytes(), 0},
      {"version 4", PathWayWriter(4, "n", false).End().Bytes(), 0},
      {"bad magic", PathWayWriter(2, "n", false, "Wayfind Path Wax").End().Bytes(), 0},
      {"empty", "", 0},
  };
  for (const RefusedFileCase& c : cases) {
    // A fresh path way for each case, so the count comes from that file alone.
    Nav::CPathWay way;
    EXPECT_FALSE(Read(way, c.bytes)) << c.name;
    EXPECT_EQ(c.kept, way.GetCount()) << c.name;
  }
  std::string longName = PathWayWriter(2, std::string(256, 'n'), false).End().Bytes();
  Nav::CPathWay way;
  EXPECT_FALSE(Read(way, longName)) << "a name of 256 bytes";
  // The longest accepted name is 255 bytes. The changed letter case of the magic shows that it is
  // compared without regard to case, and the path way that just refused a file can be read into
  // again.
  EXPECT_TRUE(Read(way, PathWayWriter(2, std::string(255, 'n'), false, "WAYFIND path WAY").End().Bytes()));
  EXPECT_EQ(std::string(255, 'n'), way.GetName());
  EXPECT_EQ(0u, WayfindTestHost::OpenFiles()) << "every exit closes the file";
  // Must come after the other reads, as the fixture's Read would set the world again.
  Wayfind::SetCurrentWorld(nullptr);
  EXPECT_FALSE(way.Read(RawData(PathWayWriter(2, "n", false).End().Bytes()))) << "no world, no reader";
}

TEST_F(PathWayTest, InsertionGrowsByFiveAndReportsTheMovesFromTheLastDown) {
  MoveRecordingPathWay way;
  Nav::CScriptWP waypoint;
  for (int i = 0; i < 5; ++i) {
    waypoint.position.x = static_cast<float>(i);
    // Index -2 means append. Appending shifts nothing, so no moves are reported, and reusing one
    // waypoint object works because the path way keeps its own copy.
    ASSERT_TRUE(way.InsertWaypoint(waypoint, -2));
  }
  EXPECT_EQ(5u, way.GetCapacity());
  EXPECT_TRUE(way.moves.empty());
  waypoint.position.x = 99.0f;
  std::snprintf(waypoint.moveMode, sizeof(waypoint.moveMode), "run");
  ASSERT_TRUE(way.InsertWaypoint(waypoint, 0));
  EXPECT_EQ(10u, way.GetCapacity());
  // Going from the last down lets a listener shift its own per-waypoint data in place: 4 goes to 5
  // before 3 overwrites 4.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{4, 5}, {3, 4}, {2, 3}, {1, 2}, {0, 1}}), way.moves);
  ASSERT_EQ(6u, way.GetCount());
  EXPECT_EQ(99.0f, way.GetWaypoint(0).position.x);
  EXPECT_STREQ("run", way.GetWaypoint(0).moveMode);
  for (uint32_t i = 1; i < 6; ++i) EXPECT_EQ(static_cast<float>(i - 1), way.GetWaypoint(i).position.x);
  way.moves.clear();
  ASSERT_TRUE(way.InsertWaypoint(waypoint, 4));
  // With six waypoints, inserting at 4 shifts only those at 5 and 4; the lower ones stay put.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}, {4, 5}}), way.moves);
  EXPECT_EQ(10u, way.GetCapacity());
  // The count is now 7, so 8 would leave a gap while 7 is the next free place. Of the negative
  // indexes tried, -2 appends and -1 is refused.
  EXPECT_FALSE(way.InsertWaypoint(waypoint, 8)) << "beyond the count";
  EXPECT_FALSE(way.InsertWaypoint(waypoint, -1));
  EXPECT_TRUE(way.InsertWaypoint(waypoint, 7)) << "at the count appends";
}

TEST_F(PathWayTest, TheServiceKeepsPathWaysByName) {
  PutFile("a.pw", PathWayWriter(2, "a", true).Move(1, 0, 0, 0).End().Bytes());
  PutFile("b.pw", PathWayWriter(2, "b", false).Move(2, 1, 0, 0).Move(2, 2, 0, 0).End().Bytes());
  PutFile("bad.pw", PathWayWriter(2, "bad", false).Move(1, 0, 0, 0).Bytes());
  Nav::CPathWayManager* manager = MakeManager(
      "<PathWay Name=\"Alpha\"><RawData>a.pw</RawData></PathWay><_x/>"
      "<PathWay Name=\"Beta\"><RawData>b.pw</RawData></PathWay>");
  ASSERT_NE(nullptr, manager);
  // The _x element between the entries is skipped, neither counted nor treated as an error.
  EXPECT_EQ(2u, manager->GetCount());
  ASSERT_NE(nullptr, manager->GetPathWay("ALPHA"));
  EXPECT_TRUE(manager->GetPathWay("alpha")->IsLooped());
  EXPECT_EQ(2u, manager->GetPathWay("Beta")->GetCount());
  EXPECT_EQ(nullptr, manager->GetPathWay("Gamma"));

  // One refused entry costs the whole service, even beside a good one. The cases are names
  // differing only in case, a file without its end command, a file that does not exist, an entry
  // without RawData, and an element of the wrong kind.
  const char* refused[] = {
      "<PathWay Name=\"A\"><RawData>a.pw</RawData></PathWay><PathWay Name=\"a\"><RawData>b.pw</RawData></PathWay>",
      "<PathWay Name=\"A\"><RawData>bad.pw</RawData></PathWay>",
      "<PathWay Name=\"A\"><RawData>missing.pw</RawData></PathWay>",
      "<PathWay Name=\"A\"/>",
      "<Script Name=\"A\"><RawData>a.pw</RawData></Script>",
  };
  for (const char* entries : refused) EXPECT_EQ(nullptr, MakeManager(entries)) << entries;
  EXPECT_EQ(0u, WayfindTestHost::OpenFiles());
}

TEST_F(PathWayTest, NamesLongerThanTheEntryAreRefused) {
  PutFile("a.pw", PathWayWriter(2, "a", false).Move(1, 0, 0, 0).End().Bytes());
  Nav::CPathWayManager* manager = MakeManager("");
  ASSERT_NE(nullptr, manager);
  Nav::CData* raw = LoadDefinition("<Root><RawData>a.pw</RawData></Root>")->GetChild(0);
  // 127 characters is the longest name accepted; 128 is refused rather than cut short.
  const std::string longest(127, 'w');
  EXPECT_TRUE(manager->AddPathWay(longest.c_str(), raw));
  EXPECT_NE(nullptr, manager->GetPathWay(longest.c_str()));
  EXPECT_FALSE(manager->AddPathWay(std::string(128, 'w').c_str(), raw));
  EXPECT_FALSE(manager->AddPathWay(nullptr, raw));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(manager->AddPathWay(("way" + std::to_string(i)).c_str(), raw));
  // The 127-character name plus nine more; the two refused calls added nothing.
  EXPECT_EQ(10u, manager->GetCount());
}

TEST_F(PathWayTest, ScriptsAreKeptAsRawText) {
  PutFile("patrol.txt", "go north\nwait 2\n");
  PutFile("empty.txt", "");
  Nav::CWorld* world =
      MakeWorld(WorldXml("<Services><Service Name=\"Scripts\"><Class>CScriptManager</Class>"
                         "<Script Name=\"Patrol\"><RawData>patrol.txt</RawData></Script>"
                         "<Script Name=\"Nothing\"><RawData>empty.txt</RawData></Script>"
                         "</Service></Services><GlobalServices><Service>Scripts</Service></GlobalServices>"));
  ASSERT_NE(nullptr, world);
  Nav::CScriptManager* scripts = static_cast<Nav::CScriptManager*>(world->GetService(&Nav::g_CScriptManagerRecord));
  ASSERT_NE(nullptr, scripts);
  ASSERT_NE(nullptr, scripts->GetScript("patrol"));
  EXPECT_STREQ("go north\nwait 2\n", scripts->GetScript("patrol")->GetText());
  // "go north\n" is 9 bytes and "wait 2\n" is 7, so the length leaves out any terminator.
  EXPECT_EQ(16u, scripts->GetScript("patrol")->GetLength());
  ASSERT_NE(nullptr, scripts->GetScript("Nothing"));
  // An empty file still gives a script, but its text is null rather than "", so callers must check
  // before using it.
  EXPECT_EQ(nullptr, scripts->GetScript("Nothing")->GetText());
  EXPECT_EQ(0u, scripts->GetScript("Nothing")->GetLength());
  Nav::CData* raw = LoadDefinition("<Root><RawData>patrol.txt</RawData></Root>")->GetChild(0);
  EXPECT_FALSE(scripts->AddScript("PATROL", raw)) << "a name already held";
  EXPECT_FALSE(scripts->AddScript(std::string(128, 's').c_str(), raw));
  EXPECT_TRUE(scripts->AddScript(std::string(127, 's').c_str(), raw));
  Nav::CData* missing = LoadDefinition("<Root><RawData>none.txt</RawData></Root>")->GetChild(0);
  EXPECT_FALSE(scripts->AddScript("none", missing));
  // The two scripts from the definition and the one with the 127-character name; refused additions
  // leave the count alone.
  EXPECT_EQ(3u, scripts->GetCount());
  // A Script without RawData makes the service fail, not the world: the chained call relies on a
  // world being returned.
  EXPECT_EQ(
      nullptr,
      MakeWorld(WorldXml("<Services><Service Name=\"S\"><Class>CScriptManager</Class><Script Name=\"x\"/></Service>"
                         "</Services><GlobalServices><Service>S</Service></GlobalServices>"))
          ->GetService(&Nav::g_CScriptManagerRecord));
}

}  // namespace
