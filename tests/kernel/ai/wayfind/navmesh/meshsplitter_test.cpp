/*
 * Checks how a splitter manager decides which of two overlapping meshes owns a point. Each test
 * builds entries, each one a pair of mesh ids with a split tree and optional exclusion polylines,
 * turns them into file bytes, loads these through split.bin and asks the manager. Resolve answers
 * with a mesh id, with -1 when no entry covers the pair and with -2 when a polyline excludes the
 * point. A load replaces what the manager held, and a refused load leaves it empty.
 */
#include "kernel/ai/wayfind/navmesh/meshsplitter.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "tests/kernel/ai/wayfind/navmesh/navmeshtestkit.h"

namespace {

using Nav::CAiMesh;
using Nav::CDiMeshSplitterManager;
using Nav::CVector;

// x <= 5: leaf 3 (the pair's first mesh), else leaf 4.
std::vector<SplitterTreeNode> SplitAtX5() { return {{0, 5}, {3, 0}, {4, 0}}; }

// The pair keeps the order given, because that order decides what the leaves mean: key 3 answers
// the first id, any other leaf key the second. No polylines are set, so a test that needs them
// adds them to the result.
SplitterEntryFixture SplitterEntry(uint32_t a, uint32_t b, std::vector<SplitterTreeNode> tree) {
  SplitterEntryFixture entry;
  entry.a = a;
  entry.b = b;
  entry.tree = std::move(tree);
  return entry;
}

class MeshSplitterTest : public NavMeshTest {
protected:
  bool LoadSplitter(CDiMeshSplitterManager& manager, const std::string& bytes) {
    PutFile("split.bin", bytes);
    return manager.LoadFromFile("split.bin");
  }
  // Places a local map at (x, z, index) for the polyline tests.
  static void Place(CAiMesh::CLocalMap& map, int32_t x, int32_t z, int32_t index) {
    map.cellX = x;
    map.cellZ = z;
    map.indexInCell = index;
  }
};

// The entry is stored as (5, 3) and asked both ways round. At x = 2 the tree ends in leaf 3 and
// the answer is 5 for either order; at x = 8 it ends in leaf 4 and the answer is 3. FindSplitter
// matches the stored order only, so trying the swapped pair is up to Resolve.
TEST_F(MeshSplitterTest, SwappedPairsAnswerWithTheSidesSwapped) {
  CDiMeshSplitterManager manager;
  ASSERT_TRUE(LoadSplitter(manager, MeshSplitterFile({SplitterEntry(5, 3, SplitAtX5())}, 1)));
  ASSERT_EQ(1u, manager.GetCount());
  CAiMesh::CLocalMap map;
  Place(map, 0, 0, 0);
  EXPECT_EQ(5, manager.Resolve(CVector(2, 0, 0), 3, &map, 5, &map)) << "leaf 3 names the entry's first mesh, 5";
  EXPECT_EQ(3, manager.Resolve(CVector(8, 0, 0), 3, &map, 5, &map));
  EXPECT_EQ(5, manager.Resolve(CVector(2, 0, 0), 5, &map, 3, &map));
  EXPECT_EQ(5, manager.Resolve(CVector(5, 0, 0), 5, &map, 3, &map)) << "a value equal to the split goes left";
  EXPECT_EQ(3, manager.Resolve(CVector(5.001f, 0, 0), 5, &map, 3, &map));
  EXPECT_EQ(-1, manager.Resolve(CVector(2, 0, 0), 5, &map, 4, &map)) << "no entry for the pair";
  EXPECT_NE(nullptr, manager.FindSplitter(5, 3));
  EXPECT_EQ(nullptr, manager.FindSplitter(3, 5));
}

TEST_F(MeshSplitterTest, ALoneLeafFourGivesEveryPointToTheSecondMesh) {
  CDiMeshSplitterManager manager;
  ASSERT_TRUE(LoadSplitter(manager, MeshSplitterFile({SplitterEntry(1, 2, {{4, 0}})}, 0)));
  for (const CVector& p : {CVector(-100, 0, 0), CVector(0, 50, 0), CVector(1e6f, 0, -1e6f)})
    EXPECT_EQ(2, manager.Resolve(p, 1, nullptr, 2, nullptr));
  // The same manager takes a new tree for the same pair. The answer 1 at y = 2.5 proves the
  // replacement, since the lone leaf loaded before gave 2 for every point.
  ASSERT_TRUE(LoadSplitter(manager, MeshSplitterFile({SplitterEntry(1, 2, {{1, 2.5f}, {3, 0}, {7, 0}})}, 0)));
  EXPECT_EQ(1, manager.Resolve(CVector(9, 2.5f, 9), 1, nullptr, 2, nullptr)) << "key 1 compares y";
  EXPECT_EQ(2, manager.Resolve(CVector(9, 2.6f, 9), 1, nullptr, 2, nullptr)) << "any leaf key but 3: the second";
}

TEST_F(MeshSplitterTest, PolylinesExcludePointsFromVersionTwoOn) {
  SplitterEntryFixture entry = SplitterEntry(1, 2, SplitAtX5());
  SplitterPolylineFixture exclusion;
  // The numbers are cell x, cell z and index in the cell, so they name the local maps that Place
  // sets up below as a and b.
  const int32_t first[3] = {0, 0, 0}, second[3] = {1, 0, 2};
  std::memcpy(exclusion.first, first, sizeof(first));
  std::memcpy(exclusion.second, second, sizeof(second));
  // The first outline is empty and excludes nothing; the second is a closed square from 0 to 4 in
  // x and z, which holds (2, 2) but not (6, 2).
  exclusion.polylines = {{}, {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {0, 0, 0}}};
  entry.polylines.push_back(exclusion);
  CAiMesh::CLocalMap a, b, other;
  Place(a, 0, 0, 0);
  Place(b, 1, 0, 2);
  Place(other, 1, 0, 1);
  // For (2, 2) the tree alone says mesh 1, because 2 <= 5. Versions 0 and 1 give that answer even
  // for the listed pair of local maps; version 2 gives -2 instead.
  for (uint32_t version : {0u, 1u, 2u}) {
    CDiMeshSplitterManager manager;
    ASSERT_TRUE(LoadSplitter(manager, MeshSplitterFile({entry}, version))) << version;
    const int32_t inside = manager.Resolve(CVector(2, 0, 2), 1, &a, 2, &b);
    EXPECT_EQ(version == 2 ? -2 : 1, inside) << version;
    EXPECT_EQ(1, manager.Resolve(CVector(2, 0, 2), 1, &a, 2, &other)) << "another pair of local maps";
    EXPECT_EQ(version == 2 ? -2 : 1, manager.Resolve(CVector(2, 0, 2), 2, &b, 1, &a))
        << "asked the other way round, the local maps swap with the meshes";
    EXPECT_EQ(2, manager.Resolve(CVector(6, 0, 2), 1, &a, 2, &b)) << "outside the polyline: the tree";
  }
}

TEST_F(MeshSplitterTest, EntriesAreSortedAndFoundByPair) {
  std::vector<SplitterEntryFixture> entries;
  const uint32_t pairs[][2] = {{9, 1}, {2, 7}, {0xFFFFFFFEu, 3}, {2, 3}, {5, 5}, {1, 0}, {2, 4}};
  for (const auto& pair : pairs) entries.push_back(SplitterEntry(pair[0], pair[1], {{3, 0}}));
  CDiMeshSplitterManager manager;
  ASSERT_TRUE(LoadSplitter(manager, MeshSplitterFile(entries, 1)));
  ASSERT_EQ(7u, manager.GetCount());
  for (uint32_t i = 1; i < manager.GetCount(); ++i) {
    const auto& before = manager.GetEntry(i - 1);
    const auto& after = manager.GetEntry(i);
    EXPECT_TRUE(before.a < after.a || (before.a == after.a && before.b < after.b)) << i;
  }
  // Read as a signed number this id would be -2 and sort to the front; the search for a pair
  // relies on the same unsigned order.
  EXPECT_EQ(0xFFFFFFFEu, manager.GetEntry(6).a) << "ids compare unsigned";
  for (const auto& pair : pairs) EXPECT_NE(nullptr, manager.FindSplitter(pair[0], pair[1])) << pair[0] << "," << pair[1];
  EXPECT_EQ(nullptr, manager.FindSplitter(2, 5));
  EXPECT_EQ(nullptr, manager.FindSplitter(3, 2));
  EXPECT_EQ(-1, manager.Resolve(CVector(), 4, nullptr, 6, nullptr));
}

TEST_F(MeshSplitterTest, ShortOrForeignFilesAreRefusedAndLeaveTheManagerEmpty) {
  SplitterEntryFixture entry = SplitterEntry(1, 2, SplitAtX5());
  SplitterPolylineFixture exclusion;
  exclusion.polylines = {{{0, 0, 0}, {0, 0, 4}, {4, 0, 4}}};
  entry.polylines.push_back(exclusion);
  const std::string good = MeshSplitterFile({entry, SplitterEntry(3, 4, {{3, 0}})}, 2);
  CDiMeshSplitterManager manager;
  ASSERT_TRUE(LoadSplitter(manager, good));
  EXPECT_EQ(2u, manager.GetCount());
  // Every cut, the ones inside the polyline set included, fails the load.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(LoadSplitter(manager, good.substr(0, cut))) << cut;
    EXPECT_EQ(0u, manager.GetCount()) << cut;
  }
  std::string version = good;
  const uint32_t three = 3;
  // The signature fills bytes 0 to 28 without a terminator, so the version is the four bytes from
  // offset 29. Version 2 loads above, 3 is refused.
  std::memcpy(&version[29], &three, 4);
  EXPECT_FALSE(LoadSplitter(manager, version));
  std::string magic = good;
  magic[0] = 'X';
  EXPECT_FALSE(LoadSplitter(manager, magic));
  std::string upper = good;
  // Exactly the 29 signature characters are replaced and the version stays as it was, so this load
  // passes only if the signature is compared without regard to case.
  std::memcpy(&upper[0], "WAYFIND DIMESHSPLITTERMANAGER", 29);
  EXPECT_TRUE(LoadSplitter(manager, upper));
  EXPECT_FALSE(manager.LoadFromFile("absent.bin"));
  // A tree nested deeper than any real file is refused, not recursed into.
  std::vector<SplitterTreeNode> deep(5000, SplitterTreeNode{0, 1});
  // Nodes are stored parent first, then the left subtree, so every {0, 1} is the left child of the
  // one before it and the nesting is 5000 deep when this leaf is reached.
  deep.push_back({3, 0});
  EXPECT_FALSE(LoadSplitter(manager, MeshSplitterFile({SplitterEntry(1, 2, deep)}, 1)));
}

}  // namespace
