// The mesh-cell link of moving obstacles: binding and validity, linking
// cells once and at most 64 of them, and the box query over the meshes of
// a mesh set.
#include "kernel/ai/wayfind/navmesh/meshcelllink.h"

#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/navmesh/multimeshes.h"
#include "tests/kernel/ai/wayfind/navmesh/navmeshtestkit.h"

namespace {

using Nav::CMeshCell;
using Nav::CMeshCellLink;
using Nav::CVector;

// Writes mesh id/load stamp:x,z,local map, so 9/2:1,0,0 is the second column of mesh 9, listed
// with stamp 2.
std::string CellText(const CMeshCell& c) {
  return std::to_string(c.meshId) + "/" + std::to_string(c.loadStamp) + ":" + std::to_string(c.cellX) + "," +
         std::to_string(c.cellZ) + "," + std::to_string(c.localMap);
}

// The wrapper lists raw pointers to meshes that m_meshes owns, so teardown drops the wrapper first
// and no listed mesh is deleted under it.
class MeshCellLinkTest : public NavMeshTest {
protected:
  void SetUp() override {
    NavMeshTest::SetUp();
    m_wrapper.reset(new Nav::CMultipleMeshesWrapper());
    m_wrapper->Init(4, nullptr);
  }
  void TearDown() override {
    m_wrapper.reset();
    m_meshes.clear();
    NavMeshTest::TearDown();
  }
  // A grid mesh of 10-unit cells from x0, listed with the load stamp.
  Nav::CAiMesh* AddGrid(int32_t id, uint32_t countX, uint32_t countZ, float x0, int32_t stamp) {
    m_meshes.emplace_back(new Nav::CAiMesh());
    Nav::CAiMesh* mesh = m_meshes.back().get();
    // A function that returns a value cannot use the fatal ASSERT macros, so a failed read is
    // recorded and the mesh still gets listed.
    EXPECT_TRUE(ReadMesh(*mesh, AiMeshStream(GridTestMesh(id, countX, countZ, x0), 5)));
    Nav::CMultipleMeshesWrapper::CMeshInfo info;
    info.mesh = mesh;
    info.loadStamp = stamp;
    m_wrapper->GetMeshList()->Insert(info);
    return mesh;
  }
  std::vector<std::string> Query(const CMeshCellLink& link, const CVector& low, const CVector& high,
                                 uint32_t capacity = CMeshCellLink::kMaxCells) {
    // One slot more than the link's own limit; a capacity above that would overrun the array.
    CMeshCell cells[CMeshCellLink::kMaxCells + 1];
    const uint32_t n = Nav::QueryMeshCellsInBox(link, low, high, cells, capacity);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < n; ++i) texts.push_back(CellText(cells[i]));
    return texts;
  }

  std::vector<std::unique_ptr<Nav::CAiMesh>> m_meshes;
  std::unique_ptr<Nav::CMultipleMeshesWrapper> m_wrapper;
};

TEST_F(MeshCellLinkTest, TheBoxQueryListsTheLocalMapsOfEveryCellItMeets) {
  MakeMeshWorld();
  AddGrid(7, 4, 2, 0, 1);    // x 0-40, z 0-20
  AddGrid(9, 2, 1, 40, 2);   // x 40-60, z 0-10
  CMeshCellLink link;
  link.Bind(m_wrapper.get());
  struct Case {
    CVector low, high;
    uint32_t capacity;
    std::vector<std::string> cells;
  };
  // Cells are 10 units wide, so the box from x 35 to 45 and z 5 to 15 meets column 3 of mesh 7 in
  // both rows, but only cell 0,0 of mesh 9, which ends at z 10. With capacity 3 the same order is
  // simply cut after three cells.
  const Case cases[] = {
      {{5, 0, 5}, {15, 0, 5}, 64, {"7/1:0,0,0", "7/1:1,0,0"}},
      {{1, -0.5f, 1}, {2, 0.5f, 2}, 64, {"7/1:0,0,0"}},
      // Both meshes: the list order, then x and z.
      {{35, 0, 5}, {45, 0, 15}, 64, {"7/1:3,0,0", "7/1:3,1,0", "9/2:0,0,0"}},
      {{-50, 0, -50}, {100, 0, 100}, 64,
       {"7/1:0,0,0", "7/1:0,1,0", "7/1:1,0,0", "7/1:1,1,0", "7/1:2,0,0", "7/1:2,1,0", "7/1:3,0,0", "7/1:3,1,0",
        "9/2:0,0,0", "9/2:1,0,0"}},
      {{-50, 0, -50}, {100, 0, 100}, 3, {"7/1:0,0,0", "7/1:0,1,0", "7/1:1,0,0"}},
      // Outside the grids, above the local maps' altitudes, an inverted box.
      {{100, 0, 0}, {120, 0, 5}, 64, {}},
      {{-20, 0, -20}, {-1, 0, -1}, 64, {}},
      {{5, 2, 5}, {15, 3, 5}, 64, {}},
      {{15, 0, 5}, {5, 0, 5}, 64, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Query(link, c.low, c.high, c.capacity), c.cells)
        << c.low.x << " " << c.low.z << " - " << c.high.x << " " << c.high.z << " cap " << c.capacity;
  // This box lists ten cells through the bound link, so the empty result comes from the missing
  // binding.
  CMeshCellLink unbound;
  EXPECT_TRUE(Query(unbound, {-50, 0, -50}, {100, 0, 100}).empty());
}

// No mesh is added in this test: LinkCell takes a cell by its identity, whether or not such a mesh
// is listed.
TEST_F(MeshCellLinkTest, LinkingNeedsABindingCountsACellOnceAndStopsAtSixtyFour) {
  MakeMeshWorld();
  CMeshCellLink link;
  const CMeshCell first{7, 1, 0, 0, 0};
  EXPECT_FALSE(link.IsValid());
  EXPECT_FALSE(link.LinkCell(first));
  EXPECT_EQ(link.GetCellCount(), 0u);

  link.Bind(m_wrapper.get());
  EXPECT_TRUE(link.IsValid());
  EXPECT_TRUE(link.LinkCell(first));
  EXPECT_TRUE(link.LinkCell(first));
  EXPECT_EQ(link.GetCellCount(), 1u);
  // The first cell takes one place and x 1 to 63 the rest, so the next new cell would be the 65th
  // and is refused.
  for (int32_t i = 1; i < 64; ++i) EXPECT_TRUE(link.LinkCell(CMeshCell{7, 1, i, 0, 0}));
  EXPECT_EQ(link.GetCellCount(), 64u);
  EXPECT_FALSE(link.LinkCell(CMeshCell{7, 1, 0, 1, 0}));
  EXPECT_TRUE(link.IsLinkedTo(CMeshCell{7, 1, 63, 0, 0}));
  // The load stamp is part of the identity, so the same position under stamp 2 counts as another
  // cell.
  EXPECT_FALSE(link.IsLinkedTo(CMeshCell{7, 2, 63, 0, 0}));

  // The same set keeps the cells; another one forgets them; none
  // invalidates the link.
  link.Bind(m_wrapper.get());
  EXPECT_EQ(link.GetCellCount(), 64u);
  Nav::CMultipleMeshesWrapper other;
  link.Bind(&other);
  EXPECT_TRUE(link.IsValid());
  EXPECT_EQ(link.GetCellCount(), 0u);
  EXPECT_TRUE(link.LinkCell(first));
  link.Bind(nullptr);
  EXPECT_FALSE(link.IsValid());
  EXPECT_EQ(link.GetCellCount(), 0u);
}

// Stamp, position and local map must all match, and one mismatch gives null: stamp 4 against 5,
// column 2 of a grid two wide, or local map 1.
TEST_F(MeshCellLinkTest, ACellResolvesOnlyWhileItsMeshIsInTheSet) {
  MakeMeshWorld();
  Nav::CAiMesh* mesh = AddGrid(7, 2, 1, 0, 5);
  EXPECT_EQ(Nav::ResolveMeshCell(m_wrapper.get(), CMeshCell{7, 5, 1, 0, 0}), mesh->GetCellLocalMap(1, 0, 0));
  EXPECT_EQ(Nav::ResolveMeshCell(m_wrapper.get(), CMeshCell{7, 4, 1, 0, 0}), nullptr);
  EXPECT_EQ(Nav::ResolveMeshCell(m_wrapper.get(), CMeshCell{7, 5, 2, 0, 0}), nullptr);
  EXPECT_EQ(Nav::ResolveMeshCell(m_wrapper.get(), CMeshCell{7, 5, 1, 0, 1}), nullptr);
  // The mesh object is still alive in m_meshes, so the null below comes from its absence in the
  // list.
  m_wrapper->GetMeshList()->Remove(m_wrapper->GetMeshList()->Begin().GetCell());
  EXPECT_EQ(Nav::ResolveMeshCell(m_wrapper.get(), CMeshCell{7, 5, 1, 0, 0}), nullptr);
  EXPECT_EQ(Nav::ResolveMeshCell(nullptr, CMeshCell{7, 5, 1, 0, 0}), nullptr);
}

}  // namespace
