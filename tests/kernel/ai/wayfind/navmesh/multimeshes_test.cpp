/*
 * Exercises a wrapper that presents several meshes as one walkable surface. The fixture reads
 * meshes from written bytes and puts them in the wrapper's list, and the tests then ask for
 * locations, straight moves and traces. Where meshes overlap, list order or a splitter picks the
 * owner; where they adjoin, mesh links carry a trace from one into the next. A recording layer
 * counts how often the trace consults it, which shows how many steps a walk took. MakeWrapper has
 * to come before AddMesh, because the meshes go into that wrapper's list.
 */
#include "kernel/ai/wayfind/navmesh/multimeshes.h"

#include <memory>
#include <sstream>

#include "kernel/ai/wayfind/navmesh/meshsplitter.h"
#include "tests/kernel/ai/wayfind/navmesh/navmeshtestkit.h"

namespace {

using Nav::CAiMesh;
using Nav::CMultiMeshLocation;
using Nav::CMultipleMeshesWrapper;
using Nav::CVector;

// Points are compared as text, which the stream rounds to six significant digits, so tiny float
// errors from the trace do not fail a test.
std::string WrapperPointText(const CVector& p) {
  std::ostringstream text;
  text << "(" << p.x << " " << p.y << " " << p.z << ")";
  return text.str();
}

// The link leads to local map 0 of cell (cellX, 0) in the given mesh. With dirZ and threshold at
// 0, only the sign of dirX decides which moves may use it: 1 lets moves towards +x through, -1
// those towards -x.
AiMeshLinkRecord WrapperLink(int32_t mesh, int32_t cellX, float dirX) {
  AiMeshLinkRecord record;
  record.mesh = mesh;
  record.cellX = cellX;
  record.cellZ = 0;
  record.localMap = 0;
  record.dirX = dirX;
  record.threshold = 0;
  record.dirZ = 0;
  return record;
}

// One cell x 0-100, z 0-10, with mesh links across it at the given x,
// each leading to mesh `to` and counting moves towards +x.
AiMeshFixture StripMesh(int32_t id, int32_t to, int first) {
  AiMeshFixture mesh;
  mesh.meshId = id;
  mesh.cellSize = 100;
  mesh.tolerance = 1;
  mesh.maxX = 100;
  mesh.maxZ = 10;
  mesh.countX = mesh.countZ = 1;
  mesh.cells.resize(1);
  AiMeshLocalMapFixture map;
  map.minAltitude = -1;
  map.maxAltitude = 1;
  AiMeshPolyline outline;
  for (const AiMeshSegment& s : AiMeshRectangleSides(0, 0, 100, 10, 0)) outline.points.push_back(s.a);
  outline.points.push_back(outline.points.front());
  map.outlineWalls.push_back(outline);
  // Links lie two units apart, so first = 1 gives x = 1, 3, ..., 59 and first = 2 gives x = 2, 4,
  // ..., 60. Two such strips linked to each other make a trace change mesh at every whole x.
  for (int x = first; x <= 60; x += 2) {
    // The segment runs from z = 10 to z = 0, the direction in which a move towards +x counts as
    // crossing it.
    map.meshLinks.push_back({{float(x), 0, 10}, {float(x), 0, 0}});
    map.meshLinkRecords.push_back(WrapperLink(to, 0, 1));
  }
  mesh.cells[0].push_back(map);
  return mesh;
}

// Owns the meshes, the layer and the wrapper under test. The wrapper's list and the layer list
// hold plain pointers, so the order in which SetUp builds and TearDown releases these members
// matters.
class MultiMeshesTest : public NavMeshTest {
protected:
  CAiMesh* AddMesh(const AiMeshFixture& fixture, int32_t stamp) {
    m_meshes.emplace_back(new CAiMesh());
    CAiMesh* mesh = m_meshes.back().get();
    // EXPECT is used because ASSERT can only return from a void function, and this one returns the
    // mesh.
    EXPECT_TRUE(ReadMesh(*mesh, AiMeshStream(fixture, 5)));
    CMultipleMeshesWrapper::CMeshInfo info;
    info.mesh = mesh;
    info.loadStamp = stamp;
    // The database value differs from the stamp, so a location that mixed up the two fields would
    // be noticed: stamp 2 comes with 102.
    info.databaseValue = 100 + stamp;
    m_wrapper->GetMeshList()->Insert(info);
    return mesh;
  }
  void MakeWrapper(const std::string& splitterFile = "", uint32_t version = 1) {
    Nav::CDiMeshSplitterManager* splitter = nullptr;
    // An empty string means no splitter at all, which is a different case from a splitter without
    // an entry for the pair.
    if (!splitterFile.empty()) {
      splitter = new Nav::CDiMeshSplitterManager();
      PutFile("split.bin", splitterFile);
      EXPECT_TRUE(splitter->LoadFromFile("split.bin"));
    }
    (void)version;
    m_wrapper.reset(new CMultipleMeshesWrapper());
    m_wrapper->Init(4, splitter);
    m_wrapper->SetLayers(&m_layerList);
  }
  // The wrapper goes first, since its list points at the meshes. The layer list is emptied before
  // the base class tears the world down, and an empty list is built in its place so that the
  // member's own destructor still finds a live object.
  void TearDown() override {
    m_wrapper.reset();
    m_meshes.clear();
    m_layerList.~CVarList();
    new (&m_layerList) Nav::CVarList<Nav::CAiMeshLayer*>(0);
    NavMeshTest::TearDown();
  }
  void SetUp() override {
    NavMeshTest::SetUp();
    // The list with room for entries is built only once the base SetUp has made the world; the
    // member starts out with capacity 0.
    new (&m_layerList) Nav::CVarList<Nav::CAiMeshLayer*>(2);
    m_layerList.Insert(&m_layer);
  }

  RecordingMeshLayer m_layer;
  Nav::CVarList<Nav::CAiMeshLayer*> m_layerList{0};
  std::vector<std::unique_ptr<CAiMesh>> m_meshes;
  std::unique_ptr<CMultipleMeshesWrapper> m_wrapper;
};

std::string SplitterAtX5(uint32_t a, uint32_t b) {
  SplitterEntryFixture entry;
  entry.a = a;
  entry.b = b;
  entry.tree = {{0, 5}, {3, 0}, {4, 0}};
  return MeshSplitterFile({entry}, 1);
}

// Both squares cover the same ground, so only their order in the list can decide. FindLocation
// differs from GetLocation in two ways: it leaves the wrapper field null, and it adds the mesh it
// found to the skip list. Repeated calls therefore walk through the overlapping meshes one by one,
// until the third finds none left.
TEST_F(MultiMeshesTest, WithoutASplitterTheEarlierMeshWins) {
  MakeWrapper();
  CAiMesh* q = AddMesh(SquareTestMesh(3, 0), 1);
  CAiMesh* p = AddMesh(SquareTestMesh(5, 0), 2);
  CMultiMeshLocation location;
  ASSERT_TRUE(m_wrapper->GetLocation(CVector(2, 0, 2), location));
  EXPECT_EQ(q, location.mesh);
  EXPECT_EQ(q->GetCellLocalMap(0, 0, 0), location.localMap);
  EXPECT_EQ(m_wrapper.get(), location.wrapper);
  EXPECT_EQ(1, location.loadStamp);
  EXPECT_EQ(101, location.databaseValue);
  EXPECT_FALSE(m_wrapper->GetLocation(CVector(12, 0, 2), location));
  EXPECT_TRUE(m_wrapper->IsInsideMesh(CVector(8, 0, 8)));
  EXPECT_FALSE(m_wrapper->IsInsideMesh(CVector(8, 3, 8)));

  Nav::CVarList<CAiMesh*> skip(4);
  float tolerance = 0;
  ASSERT_TRUE(m_wrapper->FindLocation(CVector(2, 0, 2), location, &tolerance, &skip));
  EXPECT_EQ(q, location.mesh);
  EXPECT_EQ(nullptr, location.wrapper);
  EXPECT_EQ(0.5f, tolerance) << "half the tolerance of the mesh that holds the point";
  ASSERT_TRUE(m_wrapper->FindLocation(CVector(2, 0, 2), location, &tolerance, &skip));
  EXPECT_EQ(p, location.mesh) << "the first mesh is in the skip list now";
  EXPECT_FALSE(m_wrapper->FindLocation(CVector(2, 0, 2), location, &tolerance, &skip));
  EXPECT_EQ(2u, skip.GetCount());
}

// The entry is (5, 3) with the split at x = 5, so mesh 5 wins at x = 2 although mesh 3 is first in
// the list. A move from x = 2 to x = 8 stays inside both squares and is still refused, because its
// end belongs to mesh 3.
TEST_F(MultiMeshesTest, TheSplitterArbitratesOverlappingMeshes) {
  MakeWrapper(SplitterAtX5(5, 3));
  CAiMesh* q = AddMesh(SquareTestMesh(3, 0), 1);
  CAiMesh* p = AddMesh(SquareTestMesh(5, 0), 2);
  CMultiMeshLocation location;
  ASSERT_TRUE(m_wrapper->GetLocation(CVector(2, 0, 2), location));
  EXPECT_EQ(p, location.mesh) << "x <= 5 belongs to 5";
  EXPECT_EQ(2, location.loadStamp);
  ASSERT_TRUE(m_wrapper->GetLocation(CVector(8, 0, 2), location));
  EXPECT_EQ(q, location.mesh);
  EXPECT_TRUE(m_wrapper->CanGo(CVector(2, 0, 2), CVector(3, 0, 2), 0));
  EXPECT_FALSE(m_wrapper->CanGo(CVector(2, 0, 2), CVector(8, 0, 2), 0)) << "the other mesh owns the end";
  EXPECT_TRUE(m_wrapper->CanGo(CVector(8, 0, 2), CVector(8, 0, 2), 0)) << "a point to itself";
  EXPECT_FALSE(m_wrapper->CanGo(CVector(12, 0, 2), CVector(12, 0, 2), 0)) << "off every mesh";
}

TEST_F(MultiMeshesTest, APairTheSplitterCannotDecideKeepsTheFirst) {
  // The splitter only knows the pair (7, 8), so it answers -1 for meshes 3 and 5.
  MakeWrapper(SplitterAtX5(7, 8));
  CAiMesh* q = AddMesh(SquareTestMesh(3, 0), 1);
  AddMesh(SquareTestMesh(5, 0), 2);
  CMultiMeshLocation location;
  for (float x : {2.0f, 8.0f}) {
    ASSERT_TRUE(m_wrapper->GetLocation(CVector(x, 0, 2), location));
    EXPECT_EQ(q, location.mesh) << "-1 drops the second candidate";
  }
}

// The first mesh reaches up to x = 20, where the second begins, and each has a link to the other
// on that border. The moves at z = 8 pass clear of the one-way wall, those at z = 2 meet it.
TEST_F(MultiMeshesTest, TracesFollowMeshLinksIntoTheNextMesh) {
  MakeWrapper();
  const AiMeshLinkRecord intoSecond = WrapperLink(2, 0, 1);
  const AiMeshLinkRecord backToFirst = WrapperLink(1, 1, -1);
  CAiMesh* first = AddMesh(TwoCellTestMesh(1, 0.5f, &intoSecond), 1);
  CAiMesh* second = AddMesh(SquareTestMesh(2, 20, &backToFirst), 2);
  const struct {
    CVector from, to, reached;
    CAiMesh* mesh;
    int32_t stamp;
  } cases[] = {
      {{1, 0, 8}, {25, 0, 8}, {25, 0, 8}, second, 2},
      {{25, 0, 8}, {1, 0, 8}, {1, 0, 8}, first, 1},
      {{1, 0, 8}, {35, 0, 8}, {30, 0, 8}, second, 2},  // the second mesh's far wall
      {{25, 0, 2}, {12, 0, 2}, {12, 0, 2}, first, 1},  // the one-way wall lets -x pass
  };
  for (const auto& c : cases) {
    // The odd start value shows that the trace writes the result itself.
    CVector out(-7, -7, -7);
    CMultiMeshLocation location;
    m_wrapper->TraceLine(c.from, c.to, 0, out, nullptr, nullptr, &location);
    EXPECT_EQ(WrapperPointText(c.reached), WrapperPointText(out)) << WrapperPointText(c.to);
    EXPECT_EQ(c.mesh, location.mesh) << WrapperPointText(c.to);
    EXPECT_EQ(c.stamp, location.loadStamp);
    EXPECT_EQ(100 + c.stamp, location.databaseValue);
  }
  EXPECT_TRUE(m_wrapper->CanGo(CVector(1, 0, 8), CVector(25, 0, 8), 0));
  EXPECT_FALSE(m_wrapper->CanGo(CVector(1, 0, 8), CVector(35, 0, 8), 0));
  EXPECT_FALSE(m_wrapper->CanGo(CVector(12, 0, 2), CVector(25, 0, 2), 0)) << "the one-way wall";
  EXPECT_EQ(nullptr, first->GetLayers()) << "the layers were only lent";
  EXPECT_EQ(nullptr, second->GetStatusInspector());
  EXPECT_EQ(nullptr, CMultipleMeshesWrapper::GetStatusInspector().GetBinding());
}

TEST_F(MultiMeshesTest, AMoveWithoutHorizontalLengthAsksNoMesh) {
  MakeWrapper();
  AddMesh(SquareTestMesh(3, 0), 1);
  CMultiMeshLocation start, out;
  ASSERT_TRUE(m_wrapper->GetLocation(CVector(3, 0, 3), start));
  CVector reached;
  // The counters are cleared after GetLocation, so that only calls made by the trace are counted.
  m_layer.traceCalls = m_layer.acceptCalls = 0;
  // The target differs from the start in height alone. The trace then hands back the start point
  // and start location unchanged.
  m_wrapper->TraceLine(CVector(3, 0, 3), CVector(3, 5, 3), 0, reached, &start, nullptr, &out);
  EXPECT_EQ(WrapperPointText(CVector(3, 0, 3)), WrapperPointText(reached));
  EXPECT_EQ(start.localMap, out.localMap);
  EXPECT_EQ(0, m_layer.traceCalls + m_layer.acceptCalls);
  m_wrapper->TraceLine(CVector(50, 0, 3), CVector(60, 0, 3), 0, reached, nullptr, nullptr, &out);
  EXPECT_EQ(WrapperPointText(CVector(50, 0, 3)), WrapperPointText(reached)) << "no start location: stays";
  EXPECT_EQ(nullptr, out.mesh);
}

TEST_F(MultiMeshesTest, ALinkFacingAwayStopsTheTrace) {
  MakeWrapper();
  // The link on the border at x = 20 has direction -1, so a move towards +x may not use it and
  // ends there, still in the first mesh.
  const AiMeshLinkRecord away = WrapperLink(2, 0, -1);
  const AiMeshLinkRecord backToFirst = WrapperLink(1, 1, -1);
  CAiMesh* first = AddMesh(TwoCellTestMesh(1, 0.5f, &away), 1);
  AddMesh(SquareTestMesh(2, 20, &backToFirst), 2);
  CVector out;
  CMultiMeshLocation location;
  m_wrapper->TraceLine(CVector(1, 0, 8), CVector(25, 0, 8), 0, out, nullptr, nullptr, &location);
  EXPECT_EQ(WrapperPointText(CVector(20, 0, 8)), WrapperPointText(out));
  EXPECT_EQ(first, location.mesh);
}

TEST_F(MultiMeshesTest, ReEnteringAMeshNearTheResetPointStops) {
  MakeWrapper();
  const AiMeshLinkRecord intoSecond = WrapperLink(2, 0, 1);
  // This link sits on the same border but accepts moves towards +x, so the walk that has just
  // entered the second mesh at x = 20 would be sent straight back into the first, and could go
  // round for ever without the check on visited meshes.
  const AiMeshLinkRecord backIntoFirst = WrapperLink(1, 1, 1);
  AddMesh(TwoCellTestMesh(1, 0.5f, &intoSecond), 1);
  CAiMesh* second = AddMesh(SquareTestMesh(2, 20, &backIntoFirst, true), 2);
  CVector out;
  CMultiMeshLocation location;
  m_layer.traceCalls = 0;
  m_wrapper->TraceLine(CVector(1, 0, 8), CVector(25, 0, 8), 0, out, nullptr, nullptr, &location);
  EXPECT_EQ(WrapperPointText(CVector(20, 0, 8)), WrapperPointText(out));
  EXPECT_EQ(second, location.mesh);
  EXPECT_EQ(2, m_layer.traceCalls) << "one trace in each mesh, then the visited first mesh stops it";
}

TEST_F(MultiMeshesTest, TheStepLimitRightAfterAChangeOfMeshReportsTheLastStop) {
  MakeWrapper();
  CAiMesh* x = AddMesh(StripMesh(1, 2, 1), 1);
  AddMesh(StripMesh(2, 1, 2), 2);
  CMultiMeshLocation start;
  // Only the mesh and local map are filled in by hand. The point lies in both strips, and the
  // given start makes the walk begin in the first one.
  start.mesh = x;
  start.localMap = x->GetCellLocalMap(0, 0, 0);
  CVector out(-7, -7, -7);
  CMultiMeshLocation location;
  m_layer.traceCalls = 0;
  m_wrapper->TraceLine(CVector(0.5f, 0, 5), CVector(99, 0, 5), 0, out, &start, nullptr, &location);
  // Two meshes allow 2 * 10 = 20 steps. The odd links lead into the second strip and the even ones
  // back, so the step that ends at x = 20 has just returned to the first.
  EXPECT_EQ(20, m_layer.traceCalls) << "10 steps per mesh of the list";
  EXPECT_EQ(WrapperPointText(CVector(20, 0, 5)), WrapperPointText(out)) << "the twentieth link";
  EXPECT_EQ(x, location.mesh) << "the walk had just moved back into the first mesh";
}

}  // namespace

namespace {

// The inspector is one shared object, so a binding outlives the test unless it is taken back; the
// last line does that before TearDown destroys the wrapper. A wrapper that was never initialised
// has no mesh list and must answer false.
TEST_F(MultiMeshesTest, TheInspectorAnswersForTheBoundWrappersList) {
  Nav::CAiMeshStatusInspector_MMW& inspector = CMultipleMeshesWrapper::GetStatusInspector();
  EXPECT_FALSE(inspector.IsMeshPresent(3)) << "no wrapper bound";
  CMultipleMeshesWrapper empty;
  inspector.Bind(&empty);
  EXPECT_FALSE(inspector.IsMeshPresent(3)) << "a wrapper without a mesh list";
  MakeWrapper();
  AddMesh(SquareTestMesh(3, 0), 1);
  inspector.Bind(m_wrapper.get());
  EXPECT_TRUE(inspector.IsMeshPresent(3));
  EXPECT_FALSE(inspector.IsMeshPresent(4));
  inspector.Bind(nullptr);
}

}  // namespace
