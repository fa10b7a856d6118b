/*
 * Checks the table that gives, for each vertex of one graph container, the nearest matching vertex
 * of another, or -1 for none. The fixture stores two small graphs, A and B, and builds a world
 * whose mapper either works the table out from them or loads it from a stored file. Expected rows
 * follow from the vertex positions. The last two tests lay out file bytes by hand, so that old,
 * damaged and over-long input reaches the loader directly.
 */
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/kernel/ai/wayfind/pathfinding/graphtestkit.h"

namespace {

// Appends the low bytes of value, which relies on a little-endian host; size must not exceed 4.
// With 0xFFFF and size 2 it adds FF FF.
void PutMapperField(std::string& bytes, uint32_t value, uint32_t size) {
  bytes.append(reinterpret_cast<const char*>(&value), size);
}

std::string MapperContainers() {
  return "<Container>A<Class>CGraphWrapper</Class></Container>"
         "<Container>B<Class>CGraphWrapper</Class></Container>";
}

class PointMapperTest : public GraphWorldTest {
protected:
  void SetUp() override {
    GraphWorldTest::SetUp();
    SpatialGraphFixture a, b;
    a.vertices = {{0, 0, 0}, {10, 0, 0}};
    // Vertices 0 and 2 are as far from a's vertex 0; vertex 3 is 2 above
    // a's vertex 1 and so never its match.
    b.vertices = {{1, 0, 0}, {7, 0, 0}, {-1, 0, 0}, {10, 2, 0}};
    PutFile("a.bin", SpatialGraphVersion1(a));
    PutFile("b.bin", SpatialGraphVersion1(b));
  }

  // The children go into the service element unchanged, so each test picks its own rebuild, file
  // and container settings.
  Nav::CPointMapper* MakeMapperWorld(const std::string& mapperChildren) {
    if (!MakeGraphWorld("<Graph>A<RawData>a.bin</RawData></Graph><Graph>B<RawData>b.bin</RawData></Graph>",
                        "<Service Name=\"Other\"><Class>CPointMapper</Class>" + mapperChildren + "</Service>"))
      return nullptr;
    return static_cast<Nav::CPointMapper*>(m_world->GetService(&Nav::g_CPointMapperRecord));
  }

  // Gives one entry for each point of the from container. A missing table gives an empty vector,
  // which equals none of the expected rows.
  static std::vector<int32_t> Row(const Nav::CPointMapper& mapper, uint32_t from, uint32_t to) {
    const int32_t* row = mapper.GetMapping(from, to);
    return row ? std::vector<int32_t>(row, row + mapper.GetPointCount(from)) : std::vector<int32_t>();
  }
};

TEST_F(PointMapperTest, BuildsTheNearestReachableMatchesAndWritesThemWhereAsked) {
  Nav::CPointMapper* mapper =
      MakeMapperWorld("<ForceRebuild>YES</ForceRebuild><OutputFile>maps/out.map</OutputFile>" + MapperContainers());
  ASSERT_NE(nullptr, mapper);
  ASSERT_EQ(2u, mapper->GetContainerCount());
  EXPECT_STREQ("B", mapper->GetContainerName(1));
  // Vertex 0 of A is 1 away from both vertex 0 and vertex 2 of B, and the lower index wins. Vertex
  // 1 at x = 10 has to pass over B's vertex 3 and takes vertex 1 at x = 7, 3 away.
  EXPECT_EQ(std::vector<int32_t>({0, 1}), Row(*mapper, 0, 1));
  EXPECT_EQ(std::vector<int32_t>({0, 1, 0, -1}), Row(*mapper, 1, 0));
  // There is no row from a container to itself; MapPoint answers that case without one.
  EXPECT_EQ(nullptr, mapper->GetMapping(0, 0));
  EXPECT_EQ(1u, WayfindTestHost::Files().count("maps/out.map")) << "the path keeps its separators";
  int32_t index = -1;
  // The lookup ignores case, as the container is named B.
  EXPECT_TRUE(mapper->FindContainerByName("b", &index));
  EXPECT_EQ(1, index);
}

TEST_F(PointMapperTest, RebuildWordsAreTruthWordsAndNoContainerGivesAnEmptyTable) {
  EXPECT_EQ(nullptr, MakeMapperWorld("<ForceRebuild>perhaps</ForceRebuild>" + MapperContainers()));
  Nav::CPointMapper* mapper = MakeMapperWorld("<ForceRebuild>true</ForceRebuild><MaxDeltaUp>3</MaxDeltaUp>");
  ASSERT_NE(nullptr, mapper);
  EXPECT_EQ(0u, mapper->GetContainerCount());
  EXPECT_EQ(3.0f, mapper->GetMaxDeltaUp());
  // The definition leaves the width out, so this is the default.
  EXPECT_FLOAT_EQ(0.6f, mapper->GetEntityWidth());
}

TEST_F(PointMapperTest, MapsAttachedVerticesAndAnswersTheirOwnContainerWithoutTheTable) {
  Nav::CPointMapper* mapper = MakeMapperWorld("<ForceRebuild>1</ForceRebuild>" + MapperContainers());
  ASSERT_NE(nullptr, mapper);
  Nav::CSpatialGraph* b = Manager()->FindGraph("B");
  Nav::CAttachedVertex info;
  info.SetVertex(b->GetVertex(3));
  Nav::CPointWrapper wrapper;
  ASSERT_TRUE(wrapper.AttachPointInfo(&info));
  // Attaching the info fills in its container index; B is the second container.
  EXPECT_EQ(1, info.GetContainerIndex());
  int32_t index = -1;
  EXPECT_FALSE(mapper->MapPoint(wrapper, 0, &index)) << "no match in A";
  ASSERT_TRUE(mapper->MapPoint(wrapper, 1, &index));
  EXPECT_EQ(3, index);
  info.SetVertex(b->GetVertex(1));
  ASSERT_TRUE(wrapper.AttachPointInfo(&info));
  ASSERT_TRUE(mapper->MapPoint(wrapper, 0, &index));
  EXPECT_EQ(1, index);
  // Container 7 does not exist, and the bare wrapper below has no info attached; both are refused.
  EXPECT_FALSE(mapper->MapPoint(wrapper, 7, &index));
  Nav::CPointWrapper bare;
  EXPECT_FALSE(mapper->MapPoint(bare, 0, &index));
}

TEST_F(PointMapperTest, FilesRoundTripAndVersion1ReadsNoneAsMinusOne) {
  Nav::CPointMapper* mapper = MakeMapperWorld("<ForceRebuild>yes</ForceRebuild>" + MapperContainers());
  ASSERT_NE(nullptr, mapper);
  ASSERT_TRUE(mapper->Write("round.map"));
  Nav::CPointMapper* loaded = MakeMapperWorld("<RawData>round.map</RawData>" + MapperContainers());
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(std::vector<int32_t>({0, 1, 0, -1}), Row(*loaded, 1, 0));
  int32_t index = -1;
  ASSERT_TRUE(loaded->FindContainerByKey(Manager()->FindGraph("B"), &index)) << "keys come from the containers";
  EXPECT_EQ(1, index);

  std::string version1 = "Wayfind Point mapping data";
  PutMapperField(version1, 1, 4);
  PutMapperField(version1, 2, 2);
  PutMapperField(version1, 1, 2);
  PutMapperField(version1, 2, 2);
  // The explicit length keeps the embedded terminators; built from the literal alone, the string
  // would stop after A.
  version1 += std::string("A\0B\0", 4);
  // Version 1 stores entries in two bytes, so none is 0xFFFF and must widen to -1, not 65535. The
  // first entry is A's row, the next two are B's.
  PutMapperField(version1, 0xFFFF, 2);
  PutMapperField(version1, 0, 2);
  PutMapperField(version1, 0xFFFF, 2);
  PutFile("old.map", version1);
  Nav::CPointMapper old;
  ASSERT_TRUE(old.Load(FileNode("old.map")));
  EXPECT_EQ(std::vector<int32_t>({-1}), Row(old, 0, 1));
  EXPECT_EQ(std::vector<int32_t>({0, -1}), Row(old, 1, 0));
}

TEST_F(PointMapperTest, RefusesLongNamesAndMatchesBeyondTheTarget) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  // Builds a version 2 file with four-byte fields: two containers with 1 and 2 points, so A's row
  // is the given entry and B's row is two zeros.
  const auto file = [](const std::string& name, uint32_t entry) {
    std::string bytes = "Wayfind Point mapping data";
    PutMapperField(bytes, 2, 4);
    PutMapperField(bytes, 2, 4);
    PutMapperField(bytes, 1, 4);
    PutMapperField(bytes, 2, 4);
    bytes += name + std::string(1, '\0') + "B" + std::string(1, '\0');
    PutMapperField(bytes, entry, 4);
    PutMapperField(bytes, 0, 4);
    PutMapperField(bytes, 0, 4);
    return bytes;
  };
  Nav::CPointMapper mapper;
  PutFile("good.map", file("A", 1));
  EXPECT_TRUE(mapper.Load(FileNode("good.map")));
  // B has 2 points, so 1 is the last valid entry and 2 the first beyond it.
  PutFile("beyond.map", file("A", 2));
  EXPECT_FALSE(mapper.Load(FileNode("beyond.map")));
  // The load before this one succeeded, so a refused load must also empty what the mapper held.
  EXPECT_EQ(0u, mapper.GetContainerCount());
  PutFile("long.map", file(std::string(1024, 'n'), 1));
  EXPECT_FALSE(mapper.Load(FileNode("long.map")));
  // 1023 characters and the terminator make 1024 bytes, the longest name accepted.
  PutFile("fits.map", file(std::string(1023, 'n'), 1));
  EXPECT_TRUE(mapper.Load(FileNode("fits.map")));
  PutFile("short.map", file("A", 1).substr(0, file("A", 1).size() - 1));
  EXPECT_FALSE(mapper.Load(FileNode("short.map")));
  EXPECT_EQ(0, WayfindTestHost::OpenFiles());
}

}  // namespace
