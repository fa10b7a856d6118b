/*
 * Tests the layer that projects moving obstacles onto navigation meshes, from the class registry
 * and the layer manager through configuration to queries and drawing. An accessor supplies
 * outlines, meshes are added to the layer, and Update projects each changed outline onto the local
 * maps it touches. The projections live in one fixed table in which each mesh owns a run of
 * entries and the rest is kept as free ranges. Queries read that table, so a new outline or mesh
 * takes effect only after Update. Small hand-made cases pin the exact numbers, and a random run
 * compares the table with a model built from scratch.
 */
#include "kernel/ai/wayfind/navmesh/obstacleslayer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmltextparser.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/navmesh/aimeshaccessor.h"
#include "kernel/ai/wayfind/navmesh/aimeshlayermanager.h"
#include "tests/kernel/ai/wayfind/hierarchical/graphtestkit.h"
#include "tests/support/aimeshwriter.h"
#include "tests/support/testobstaclesaccessor.h"

namespace {

using Nav::CAiMesh;
using Nav::CObstaclesLayer;
using Nav::CVector;

// ---- a layer class whose instances note their updates

std::vector<std::string>& NotedLayerUpdates() {
  // The list is shared by all tests in the process, so SetUp of the fixture clears it.
  static std::vector<std::string> updates;
  return updates;
}

// Records its name on each Update, so that a test can see which layers the manager updated and in
// what order.
class NotingLayer : public Nav::CAiMeshLayer {
public:
  explicit NotingLayer(const char* name) : Nav::CAiMeshLayer(name) {}
  static Nav::CAiMeshLayer* Create(const char* name) { return new NotingLayer(name); }
  const Nav::CAiMeshLayerClass* GetClass() const override { return nullptr; }
  void Update() override { NotedLayerUpdates().push_back(GetName()); }
};

Nav::CAiMeshLayerClass& NotingLayerRecord() {
  // Building the record registers the class, and being a local static it does so on the first
  // call. A test must therefore call this function before its XML names CNotingLayer. The record
  // then stays alive for the rest of the process, as the registry refers to it.
  static Nav::CAiMeshLayerClass record("CNotingLayer", NotingLayer::Create, nullptr);
  return record;
}

// ---- meshes, nodes and the layer's invariants

// A mesh built in place over the writer's image (kept alive with it).
struct HeldMesh {
  explicit HeldMesh(const AiMeshFixture& fixture) : image(AiMeshImage(fixture)) {
    mesh.LoadInPlace(image.data(), static_cast<uint32_t>(image.size()));
  }
  // Declared before the mesh so that it is built first and destroyed last: the mesh is loaded in
  // place and works on these bytes. For the same reason a HeldMesh is kept behind a pointer and
  // not copied or moved.
  std::string image;
  CAiMesh mesh;
};

std::vector<CVector> Rectangle(float x0, float z0, float x1, float z1) {
  // The first point is repeated at the end, which closes the outline. The side at x0 runs towards
  // -z, so a move towards +x that enters the rectangle counts it as a wall.
  return {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}, {x0, 0, z0}};
}

// Holds everything a layer refers to for the length of a test: parsed nodes, mesh images and the
// layers themselves.
class ObstaclesLayerTest : public HierarchicalGraphWorldTest {
protected:
  void SetUp() override {
    HierarchicalGraphWorldTest::SetUp();
    RegisterTestObstaclesAccessor();
    NotedLayerUpdates().clear();
  }
  void TearDown() override {
    // Layers are released before the meshes they have records of, and all of it before the base
    // class takes the world down.
    m_layers.clear();
    m_meshes.clear();
    m_nodes.clear();
    HierarchicalGraphWorldTest::TearDown();
  }

  // The first child of a parsed "<Root>...</Root>" (the root's own
  // attributes are not read).
  Nav::CData* Node(const std::string& xml) {
    const std::string text = "<Root>" + xml + "</Root>";
    // The returned child belongs to this root, so the root is kept until TearDown.
    m_nodes.emplace_back(new Nav::CData());
    Nav::CXmlTextParser parser;
    parser.Parse(text.data(), static_cast<uint32_t>(text.size()), m_nodes.back().get());
    return m_nodes.back()->GetChild(0);
  }
  // Does not destroy an earlier world, so a test that calls this in a loop has to do that itself.
  // The entity limit matters because the layer derives its default sizes from the world.
  void MakeCurrentWorld(const char* maxEntity = "16") {
    m_world = MakeWorld(WorldXml("", "10", maxEntity));
    Wayfind::SetCurrentWorld(m_world);
  }
  // A layer configured from the keys, or null when it refuses them.
  CObstaclesLayer* Layer(const std::string& keys) {
    // A layer that refuses its keys is kept as well and freed in TearDown; the caller only sees
    // null.
    m_layers.emplace_back(new CObstaclesLayer("obstacles"));
    CObstaclesLayer* layer = m_layers.back().get();
    return layer->Init(Node("<Layer Name=\"obstacles\"><Class>CObstaclesLayer</Class>" + keys + "</Layer>")) ? layer
                                                                                                           : nullptr;
  }
  CAiMesh* Mesh(const AiMeshFixture& fixture) {
    m_meshes.emplace_back(new HeldMesh(fixture));
    return &m_meshes.back()->mesh;
  }
  // Returns the first accessor and casts it without a check, so it may only be used for layers
  // configured with kAccessorKey. A null layer or one without accessors gives null.
  TestObstaclesAccessor* Accessor(CObstaclesLayer* layer) {
    return layer && layer->GetObstaclesAccessors()
               ? static_cast<TestObstaclesAccessor*>(*layer->GetObstaclesAccessors()->Begin())
               : nullptr;
  }

  std::vector<std::unique_ptr<Nav::CData>> m_nodes;
  std::vector<std::unique_ptr<HeldMesh>> m_meshes;
  std::vector<std::unique_ptr<CObstaclesLayer>> m_layers;
};

const char* const kAccessorKey = "<ObstaclesAccessor><Class>CTestObstaclesAccessor</Class></ObstaclesAccessor>";

// ---- the registry and the manager

TEST_F(ObstaclesLayerTest, TheRegistryFindsExactNamesAndALaterRecordReplaces) {
  EXPECT_EQ(&Nav::g_CObstaclesLayerRecord, Nav::FindLayerClass("CObstaclesLayer"));
  EXPECT_EQ(nullptr, Nav::FindLayerClass("cobstacleslayer"));
  EXPECT_EQ(nullptr, Nav::FindLayerClass(nullptr));
  // Both records are static because the registry goes on pointing at them after the test has
  // ended.
  static Nav::CAiMeshLayerClass first("CTwiceNamedLayer", NotingLayer::Create, nullptr);
  static Nav::CAiMeshLayerClass second;
  second.Register("CTwiceNamedLayer", NotingLayer::Create, nullptr);
  EXPECT_EQ(&second, Nav::FindLayerClass("CTwiceNamedLayer"));
  EXPECT_EQ(first.GetIndex(), second.GetIndex()) << "the later record takes the slot";
  // Registering the first record again takes the slot back, so the latest registration wins,
  // whichever object was built first.
  EXPECT_TRUE(Nav::RegisterLayerClass(first));
  EXPECT_EQ(&first, Nav::FindLayerClass("CTwiceNamedLayer"));
}

TEST_F(ObstaclesLayerTest, TheManagerMakesItsLayersByClassAndFindsThemByAnyCase) {
  // Called for its side effect, the registration of CNotingLayer.
  NotingLayerRecord();
  const struct {
    const char* keys;
    bool made;
  } cases[] = {
      {"", true},
      {"<_note>x</_note>", true},
      {"<Layer Name=\"a\"><Class>CNotingLayer</Class></Layer>", true},
      {"<Layer Name=\"a\"><Class>CMissingLayer</Class></Layer>", false},
      {"<Layer Name=\"a\"></Layer>", false},
      {"<Layer Name=\"a\"><Class></Class></Layer>", false},
      {"<Layer><Class>CNotingLayer</Class></Layer>", false},
      {"<Layers Name=\"a\"><Class>CNotingLayer</Class></Layers>", false},
      {"<Layer Name=\"a\"><Class>CObstaclesLayer</Class><MaxSomething>1</MaxSomething></Layer>", false},
  };
  // One bad child is enough to fail the whole manager. In the last case the layer class exists,
  // but the layer refuses its own key MaxSomething, and that refusal is passed up. Keys that start
  // with an underscore are skipped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Nav::CAiMeshLayerManager manager;
    EXPECT_EQ(c.made, manager.Init(Node(std::string("<Service><Class>CAiMeshLayerManager</Class>") + c.keys +
                                        "</Service>")));
  }
  Nav::CAiMeshLayerManager empty;
  ASSERT_TRUE(empty.Init(Node("<Service><Class>CAiMeshLayerManager</Class></Service>")));
  EXPECT_EQ(nullptr, empty.GetLayers()) << "no Layer child, no list";
  EXPECT_EQ(nullptr, empty.FindLayer("a"));

  Nav::CAiMeshLayerManager manager;
  ASSERT_TRUE(manager.Init(Node("<Service><Class>CAiMeshLayerManager</Class>"
                                "<Layer Name=\"First\"><Class>CNotingLayer</Class></Layer>"
                                "<Layer Name=\"Second\"><Class>CNotingLayer</Class></Layer>"
                                "<Layer Name=\"Obstacles\"><Class>CObstaclesLayer</Class><MaxMeshCount>2</MaxMeshCount>"
                                "</Layer></Service>")));
  ASSERT_EQ(3u, manager.GetLayers()->GetCount());
  EXPECT_STREQ("Second", manager.FindLayer("sECOND")->GetName());
  EXPECT_EQ(&Nav::g_CObstaclesLayerRecord, manager.FindLayer("OBSTACLES")->GetClass());
  EXPECT_EQ(nullptr, manager.FindLayer("Third"));
  // The third layer is updated too but is no NotingLayer, so only two names are noted.
  manager.Update();
  EXPECT_EQ((std::vector<std::string>{"First", "Second"}), NotedLayerUpdates()) << "in list order";
}

// Here the layer manager is created by the world from its XML and not by hand, so the test covers
// the path through the service list: service class, Layer child, then lookup by name.
TEST_F(ObstaclesLayerTest, TheWorldMakesTheManagerAsAService) {
  m_world = MakeWorld(WorldXml("<Services><Service Name=\"L\"><Class>CAiMeshLayerManager</Class>"
                               "<Layer Name=\"o\"><Class>CObstaclesLayer</Class></Layer></Service></Services>"
                               "<GlobalServices><Service>L</Service></GlobalServices>"));
  ASSERT_NE(nullptr, m_world);
  auto* manager = static_cast<Nav::CAiMeshLayerManager*>(m_world->GetService(&Nav::g_CAiMeshLayerManagerRecord));
  ASSERT_NE(nullptr, manager);
  EXPECT_NE(nullptr, manager->FindLayer("O"));
}

// ---- configuration of the obstacles layer

TEST_F(ObstaclesLayerTest, SizesFollowTheWorldAndRefuseValuesThatBreakTheTable) {
  // Without a MaxProjections key the table gets four entries per obstacle, so 3 obstacles give 12.
  // A given value stands even if MaxObstacles comes later, and of a repeated key the last one
  // counts: 7, 3, 4, 9 ends as 4 obstacles and 9 projections.
  const struct {
    const char* maxEntity;
    const char* keys;
    bool made;
    uint32_t obstacles;
    int32_t projections;
  } cases[] = {
      {"5", "", true, 10, 40},
      {"40", "", true, 40, 160},
      {"40", "<MaxObstacles>3</MaxObstacles>", true, 3, 12},
      {"5", "<MaxProjections>7</MaxProjections>", true, 10, 7},
      {"5", "<maxprojections>1</maxprojections>", true, 10, 1},
      {"5", "<MaxProjections>7</MaxProjections><MaxObstacles>3</MaxObstacles><MaxObstacles>4</MaxObstacles>"
            "<MaxProjections>9</MaxProjections>", true, 4, 9},
      // A table of no entry would make the free run [0, 0xFFFFFFFF].
      {"5", "<MaxProjections>0</MaxProjections>", false, 0, 0},
      {"5", "<MaxProjections>-4</MaxProjections>", false, 0, 0},
      {"5", "<MaxMeshCount>-1</MaxMeshCount>", false, 0, 0},
      {"5", "<MaxObstacles>-2</MaxObstacles>", false, 0, 0},
      {"5", "<MaxObstacles>0</MaxObstacles>", false, 0, 0},
      {"5", "<Unknown>1</Unknown>", false, 0, 0},
      {"5", "<_comment>1</_comment>", true, 10, 40},
      {"5", "<ObstaclesAccessor><Class>CNoSuchAccessor</Class></ObstaclesAccessor>", false, 0, 0},
      {"5", "<ObstaclesAccessor></ObstaclesAccessor>", false, 0, 0},
      {"5", "<ObstaclesAccessor><Class>CTestObstaclesAccessor</Class><Bad>1</Bad></ObstaclesAccessor>", false, 0, 0},
      {"5", "<AiMeshAccessor><Class>CNoSuchAccessor</Class></AiMeshAccessor>", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    MakeCurrentWorld(c.maxEntity);
    CObstaclesLayer* layer = Layer(std::string("<MaxMeshCount>2</MaxMeshCount>") + c.keys);
    EXPECT_EQ(c.made, layer != nullptr);
    if (layer) {
      EXPECT_EQ(c.obstacles, layer->GetObstacleRecords()->GetCapacity());
      EXPECT_EQ(c.projections, layer->GetMaxProjections());
      ASSERT_EQ(1u, layer->GetFreeRanges()->GetCount());
      // A fresh table is one free run from 0 to the last entry, so 40 projections give a run that
      // ends at 39.
      EXPECT_EQ(static_cast<uint32_t>(c.projections - 1), (*layer->GetFreeRanges()->Begin()).last);
      EXPECT_EQ(500, layer->GetMaxProjectionsPerFrame());
    }
    // Each case needs a world with its own entity limit, so this one is destroyed before the next
    // is made.
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

// ---- meshes, obstacles and queries

TEST_F(ObstaclesLayerTest, WithoutMeshRecordsOrForAnUnknownMeshEverythingPasses) {
  // The layer has room for one mesh, and that place is taken by the other mesh before this one is
  // offered. Queries for the refused mesh must then pass everything, although the same outline
  // blocks the same move on the known mesh.
  MakeCurrentWorld();
  CAiMesh* mesh = Mesh(GridTestMesh(1, 1, 1));
  CObstaclesLayer* none = Layer(kAccessorKey);
  ASSERT_NE(nullptr, none);
  EXPECT_FALSE(none->AddMesh(mesh)) << "no MaxMeshCount, no mesh";
  CObstaclesLayer* layer = Layer(std::string("<MaxMeshCount>1</MaxMeshCount>") + kAccessorKey);
  ASSERT_NE(nullptr, layer);
  Accessor(layer)->Add(Rectangle(2, 2, 8, 8), 4);
  CAiMesh* other = Mesh(GridTestMesh(2, 1, 1));
  ASSERT_TRUE(layer->AddMesh(other));
  EXPECT_FALSE(layer->AddMesh(mesh)) << "the records are full";
  layer->Update();
  CAiMesh::CLocalMap* map = mesh->GetCellLocalMap(0, 0, 0);
  EXPECT_TRUE(layer->AllowSegment(mesh, map, CVector(1, 0, 5), CVector(9, 0, 5), 0.5f));
  CVector out;
  EXPECT_TRUE(layer->ClampSegment(mesh, map, CVector(1, 0, 5), CVector(9, 0, 5), 0.5f, out));
  // A move that is not cut still fills the output, with its own target.
  EXPECT_EQ(9.0f, out.x);
  EXPECT_TRUE(layer->AcceptLocalMap(mesh, map, CVector(5, 0, 5)));
  EXPECT_FALSE(layer->AllowSegment(other, other->GetCellLocalMap(0, 0, 0), CVector(1, 0, 5), CVector(9, 0, 5), 0.5f))
      << "the known mesh has the obstacle";
  EXPECT_FALSE(layer->RemoveMesh(mesh));
}

// A mesh added while there are no obstacle records has nothing to catch up on, so it is not put on
// the pending list. An outline added later reaches it as a changed record. A mesh added once
// records exist has to wait until the update has passed all of them.
TEST_F(ObstaclesLayerTest, AMeshAddedBeforeAnyObstacleIsNeverPendingYetGetsLaterObstacles) {
  MakeCurrentWorld();
  CObstaclesLayer* layer = Layer(std::string("<MaxMeshCount>2</MaxMeshCount>") + kAccessorKey);
  ASSERT_NE(nullptr, layer);
  CAiMesh* mesh = Mesh(GridTestMesh(1, 2, 1));
  ASSERT_TRUE(layer->AddMesh(mesh));
  EXPECT_EQ(0u, layer->GetPendingMeshes()->GetCount());
  TestObstaclesAccessor* accessor = Accessor(layer);
  // The rectangle spans x = 8 to 12 and so crosses the cell border at x = 10, which gives one
  // projection in each of the two cells.
  TestObstaclesAccessor::Outline* outline = accessor->Add(Rectangle(8, 2, 12, 4), 4);
  ASSERT_NE(nullptr, outline);
  layer->Update();
  EXPECT_EQ(1, accessor->updates);
  // Update clears the mark once the outline has been projected.
  EXPECT_EQ(0, outline->changed);
  EXPECT_EQ(2u, outline->cell->value.pairCount) << "both local maps it touches";
  EXPECT_EQ("", ObstaclesLayerTableFault(*layer, nullptr));
  // A second mesh arriving now waits for one full cycle of the records.
  CAiMesh* second = Mesh(GridTestMesh(2, 1, 1, 5));
  ASSERT_TRUE(layer->AddMesh(second));
  EXPECT_EQ(1u, layer->GetPendingMeshes()->GetCount());
  layer->Update();
  EXPECT_EQ(0u, layer->GetPendingMeshes()->GetCount());
  // The two projections on the first mesh stay and the single cell of the second adds one: 2 + 1 =
  // 3.
  EXPECT_EQ(3u, outline->cell->value.pairCount);
  EXPECT_EQ("", ObstaclesLayerTableFault(*layer, nullptr));
}

TEST_F(ObstaclesLayerTest, WallsBlockMovesCutThemAtTheNearestContactAndRefusePointsInside) {
  MakeCurrentWorld();
  CObstaclesLayer* layer = Layer(std::string("<MaxMeshCount>1</MaxMeshCount>") + kAccessorKey);
  ASSERT_NE(nullptr, layer);
  CAiMesh* mesh = Mesh(GridTestMesh(1, 1, 1));
  ASSERT_TRUE(layer->AddMesh(mesh));
  TestObstaclesAccessor* accessor = Accessor(layer);
  // Walls run towards -z, so that moves towards +x count them.
  accessor->Add({{6, 0, 9}, {6, 0, 1}}, 2);
  // The nearer wall is added second, so a clamp that merely took the first wall in the list would
  // stop at x = 5.5 and not at 2.5.
  accessor->Add({{3, 0, 9}, {3, 0, 1}}, 2);
  layer->Update();
  CAiMesh::CLocalMap* map = mesh->GetCellLocalMap(0, 0, 0);
  const CVector from(1, 0, 5), to(9, 0, 5);
  EXPECT_NE(nullptr, mesh->CanGo(map, from, to, 0.5f, 0)) << "the mesh alone lets the move through";
  Nav::CVarList<Nav::CAiMeshLayer*> layers(1);
  layers.Insert(layer);
  mesh->SetLayers(&layers);
  EXPECT_EQ(nullptr, mesh->CanGo(map, from, to, 0.5f, 0)) << "the layer blocks it";
  // With radius 0.5 the disc reaches x = 2.5 at most and does not touch the wall at x = 3.
  EXPECT_NE(nullptr, mesh->CanGo(map, from, CVector(2, 0, 5), 0.5f, 0)) << "short of the walls";
  // The walls end at z = 9 and the disc of radius 0.2 stays above z = 9.3.
  EXPECT_NE(nullptr, mesh->CanGo(map, CVector(1, 0, 9.5f), CVector(9, 0, 9.5f), 0.2f, 0)) << "beside their ends";
  // The layer is detached so that the calls below test it directly and not through the mesh.
  mesh->SetLayers(nullptr);
  CVector out;
  EXPECT_FALSE(layer->ClampSegment(mesh, map, from, to, 0.5f, out));
  // The wall at x = 3 less the radius of 0.5 gives 2.5.
  EXPECT_FLOAT_EQ(2.5f, out.x) << "the disc stops at the nearer wall";
  EXPECT_FLOAT_EQ(5.0f, out.z);
  EXPECT_TRUE(layer->ClampSegment(mesh, map, from, CVector(2, 0, 5), 0.5f, out));
  // A closed outline refuses the local map for points inside and on it.
  accessor->Add(Rectangle(7, 2, 9, 4), 2);
  layer->Update();
  // Whether a point is inside is told by the walls met on the way towards +x: from (8, 3) that is
  // the side at x = 9 alone, an odd number, so the point is refused.
  EXPECT_FALSE(layer->AcceptLocalMap(mesh, map, CVector(8, 0, 3)));
  EXPECT_FALSE(layer->AcceptLocalMap(mesh, map, CVector(7, 0, 3))) << "on its edge";
  EXPECT_TRUE(layer->AcceptLocalMap(mesh, map, CVector(8, 0, 3.5f + 1)));
  EXPECT_TRUE(layer->AcceptLocalMap(mesh, map, CVector(8, 5, 2))) << "on the edge's line, far above it";
  mesh->SetLayers(&layers);
  EXPECT_EQ(nullptr, mesh->GetLocalMap(CVector(8, 0, 3), false, 0));
  // This point lies past both open walls and above the rectangle in z, so it meets no wall. The
  // point at x = 5 below still has the wall at x = 6 ahead of it and is refused for that one
  // crossing.
  EXPECT_EQ(map, mesh->GetLocalMap(CVector(8, 0, 8), false, 0));
  // An open wall counts as one crossing for the points on its -x side.
  EXPECT_EQ(nullptr, mesh->GetLocalMap(CVector(5, 0, 8), false, 0));
  // The list is a local variable, so the mesh must let go of it before the function returns.
  mesh->SetLayers(nullptr);
}

TEST_F(ObstaclesLayerTest, ATableOfOneEntryStoresNothingAndRemovingTheOnlyMeshFreesAll) {
  MakeCurrentWorld();
  // With a single entry the free run is [0, 0]. The search never takes such a run, so the mesh
  // gets no range and its first index stays at -1.
  CObstaclesLayer* tiny = Layer(std::string("<MaxMeshCount>1</MaxMeshCount><MaxProjections>1</MaxProjections>") +
                                kAccessorKey);
  ASSERT_NE(nullptr, tiny);
  CAiMesh* mesh = Mesh(GridTestMesh(1, 2, 2));
  ASSERT_TRUE(tiny->AddMesh(mesh));
  TestObstaclesAccessor::Outline* outline = Accessor(tiny)->Add(Rectangle(2, 2, 4, 4), 4);
  tiny->Update();
  EXPECT_EQ(0u, outline->cell->value.pairCount) << "a single-entry run is never chosen";
  EXPECT_EQ(-1, tiny->FindMeshRecord(mesh)->first);

  CObstaclesLayer* layer = Layer(std::string("<MaxMeshCount>1</MaxMeshCount><MaxProjections>9</MaxProjections>") +
                                 kAccessorKey);
  ASSERT_TRUE(layer && layer->AddMesh(mesh));
  // The rectangle lies across the corner at (10, 10) where the four cells of the 2 by 2 grid meet,
  // so it yields four projections.
  outline = Accessor(layer)->Add(Rectangle(5, 5, 15, 15), 8);
  layer->Update();
  EXPECT_EQ(4u, outline->cell->value.pairCount);
  EXPECT_EQ(4, layer->FindMeshRecord(mesh)->first) << "the middle of [0, 8]";
  EXPECT_EQ("", ObstaclesLayerTableFault(*layer, nullptr));
  ASSERT_TRUE(layer->RemoveMesh(mesh));
  EXPECT_EQ(0u, outline->cell->value.pairCount);
  // The entries freed on both sides have to join up again: one range from 0 to 8, just as in a new
  // table, and not several pieces that touch.
  ASSERT_EQ(1u, layer->GetFreeRanges()->GetCount());
  EXPECT_EQ(0u, (*layer->GetFreeRanges()->Begin()).first);
  EXPECT_EQ(8u, (*layer->GetFreeRanges()->Begin()).last);
}

TEST_F(ObstaclesLayerTest, AChangedRecordProjectsOnEveryMeshPastTheBudget) {
  MakeCurrentWorld();
  // The budget of one projection per frame is tested only before a record is started. A record
  // once begun is projected on all its meshes, so the first outline makes three projections here
  // and the second waits for the next update.
  CObstaclesLayer* layer =
      Layer(std::string("<MaxMeshCount>4</MaxMeshCount><MaxProjectionsPerFrame>1</MaxProjectionsPerFrame>") +
            kAccessorKey);
  ASSERT_NE(nullptr, layer);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(layer->AddMesh(Mesh(GridTestMesh(i, 1, 1))));
  TestObstaclesAccessor* accessor = Accessor(layer);
  TestObstaclesAccessor::Outline* a = accessor->Add(Rectangle(2, 2, 4, 4), 4);
  TestObstaclesAccessor::Outline* b = accessor->Add(Rectangle(5, 5, 6, 6), 4);
  layer->Update();
  EXPECT_EQ(3u, a->cell->value.pairCount) << "all three meshes in one go";
  EXPECT_EQ(0u, b->cell->value.pairCount) << "the budget is checked between records";
  EXPECT_EQ(1, b->changed);
  layer->Update();
  EXPECT_EQ(3u, b->cell->value.pairCount);
  EXPECT_EQ("", ObstaclesLayerTableFault(*layer, nullptr));
  // A mesh that arrives now is pending until its start record has passed.
  CAiMesh* late = Mesh(GridTestMesh(9, 1, 1));
  ASSERT_TRUE(layer->AddMesh(late));
  layer->Update();
  EXPECT_EQ(1u, layer->GetPendingMeshes()->GetCount()) << "one record per update under a budget of 1";
  layer->Update();
  EXPECT_EQ(0u, layer->GetPendingMeshes()->GetCount());
  EXPECT_EQ(4u, a->cell->value.pairCount);
  EXPECT_EQ(4u, b->cell->value.pairCount);
}

// Random adds, changes and removes of outlines and meshes against a model
// that projects every outline onto every recorded mesh from scratch.
TEST_F(ObstaclesLayerTest, RandomSequencesMatchTheModelAndGrowingMovesNeighbours) {
  MakeCurrentWorld();
  const int kMeshes = 3, kObstacles = 6;
  // Each mesh has 3 by 3 cells and there are three meshes, so an outline can touch 27 local maps
  // at most.
  const uint32_t kPairs = 3 * 3 * kMeshes;
  std::vector<CAiMesh*> meshes;
  for (int i = 0; i < kMeshes; ++i) meshes.push_back(Mesh(GridTestMesh(i, 3, 3, 2.0f * i)));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Round 0: room for every projection (the model must match); round 1:
    // a small table that fills up (only the invariants must hold).
    const int tableSize = round == 0 ? static_cast<int>(kObstacles * kPairs) + kMeshes + 2 : 23;
    CObstaclesLayer* layer =
        Layer("<MaxMeshCount>3</MaxMeshCount><MaxObstacles>6</MaxObstacles><MaxProjections>" +
              std::to_string(tableSize) + "</MaxProjections>" + kAccessorKey);
    ASSERT_NE(nullptr, layer);
    TestObstaclesAccessor* accessor = Accessor(layer);
    // The seed depends on the round alone, so a failing step number can be reached again by
    // running the same binary.
    std::mt19937 random(1234 + round);
    std::uniform_real_distribution<float> coordinate(-2, 34);
    const auto outline = [&]() {
      const float x0 = coordinate(random), z0 = coordinate(random);
      std::vector<CVector> points = Rectangle(x0, z0, x0 + coordinate(random) / 2 + 2.5f, z0 + coordinate(random) / 2 + 2.5f);
      // About one outline in four loses its closing point and is cut to two, three or four points,
      // which also covers open walls.
      if (random() % 4 == 0) points.resize(2 + random() % 3);
      return points;
    };
    std::map<const CAiMesh*, int32_t> lastFirst;
    int moved = 0, checks = 0;
    for (int step = 0; step < 600; ++step) {
      // Chooses the action: 0 to 2 adds an outline, 3 to 5 changes one, 6 removes one, 7 and 8
      // toggle a mesh, and 9 only updates. A choice that is not possible falls through to a later
      // branch, so an add with six outlines present becomes a change, and a change or remove with
      // none present becomes a toggle.
      const uint32_t what = random() % 10;
      std::list<TestObstaclesAccessor::Outline>& outlines = accessor->GetOutlines();
      if (what < 3 && outlines.size() < static_cast<size_t>(kObstacles)) {
        accessor->Add(outline(), kPairs);
      } else if (what < 6 && !outlines.empty()) {
        auto it = outlines.begin();
        std::advance(it, random() % outlines.size());
        accessor->Change(&*it, outline());
      } else if (what < 7 && !outlines.empty()) {
        auto it = outlines.begin();
        std::advance(it, random() % outlines.size());
        accessor->Remove(&*it);
      } else if (what < 9) {
        CAiMesh* mesh = meshes[random() % kMeshes];
        // The layer has room for all three meshes, so a refused add means that the mesh is already
        // there and the step removes it.
        if (!layer->AddMesh(mesh)) layer->RemoveMesh(mesh);
      }
      layer->Update();
      std::multiset<ObstacleProjection> table;
      const std::string fault = ObstaclesLayerTableFault(*layer, &table);
      // Checked after every single update, in both rounds, so the first broken invariant is
      // reported with the step that caused it.
      ASSERT_EQ("", fault) << "step " << step;
      for (auto it = layer->GetMeshRecords()->Begin(); !it.IsEnd(); ++it) {
        auto seen = lastFirst.find((*it).mesh);
        // Counts how often a range begins at a new place. Getting or losing a range is left out,
        // as the index is -1 on one side, and so is a shift down by exactly one.
        if (seen != lastFirst.end() && seen->second >= 0 && (*it).first >= 0 && (*it).first != seen->second &&
            (*it).first != seen->second - 1)
          ++moved;
        lastFirst[(*it).mesh] = (*it).first;
      }
      if (round == 1) continue;
      ASSERT_EQ(ObstaclesLayerModel(*layer, *accessor, kPairs), table) << "step " << step;
      ++checks;
    }
    if (round == 0) {
      // Guards against a loop that ends early or skips the comparison unnoticed.
      EXPECT_EQ(600, checks);
      EXPECT_GT(moved, 0) << "some range was moved aside by a neighbour's growth";
    }
  }
}

// ---- mesh accessors over a hierarchical database

HierGenDatabase MeshedSectors(bool everySector) {
  // Puts a mesh of 2 by 1 cells into the lowest-level sectors, numbered from 1 in sector order.
  // With everySector false only the first of them gets one, which leaves sectors without a mesh to
  // test against.
  HierGenDatabase database = MakeHierSquare(2, 1.3f);
  int32_t id = 1;
  for (HierGenSector& sector : database.sectors) {
    if (sector.level != 0) continue;
    if (!everySector && id > 1) break;
    const std::string bytes = AiMeshImage(GridTestMesh(id++, 2, 1));
    sector.hasMesh = true;
    sector.mesh.assign(bytes.begin(), bytes.end());
  }
  return database;
}

// Covers the whole path: the graph manager streams in a sector, the accessor hears of it, and the
// layer gets or loses a mesh record. The database is called db and the accessor asks for DB, so
// the name is matched without regard to case.
TEST_F(ObstaclesLayerTest, TheHierarchicAccessorFollowsSectorMeshesThatHaveAGrid) {
  HierStreamHost::Files()["db.bin"] = WriteHierDatabase(MeshedSectors(false));
  m_world = MakeWorld(WorldXml(
      "<Services><Service Name=\"H\"><Class>CHierarchicalGraphManager</Class><Databases><Database>db<Path>db.bin"
      "</Path><HandleAIMeshes>yes</HandleAIMeshes><MaxAIMeshSize>0</MaxAIMeshSize></Database></Databases></Service>"
      "<Service Name=\"L\"><Class>CAiMeshLayerManager</Class><Layer Name=\"obstacles\"><Class>CObstaclesLayer</Class>"
      "<MaxMeshCount>4</MaxMeshCount><AiMeshAccessor><Class>CAiMeshAccessor_Hierarchic</Class><Database>DB</Database>"
      "<Database></Database></AiMeshAccessor></Layer></Service></Services>"
      "<GlobalServices><Service>H</Service><Service>L</Service></GlobalServices>"));
  ASSERT_NE(nullptr, m_world);
  Wayfind::SetCurrentWorld(m_world);
  auto* graphs = static_cast<Nav::CHierarchicalGraphManager*>(m_world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
  auto* layers = static_cast<Nav::CAiMeshLayerManager*>(m_world->GetService(&Nav::g_CAiMeshLayerManagerRecord));
  ASSERT_TRUE(graphs && layers) << "a Database key without value is accepted";
  auto* layer = static_cast<CObstaclesLayer*>(layers->FindLayer("obstacles"));
  ASSERT_NE(nullptr, layer);
  ASSERT_EQ(1u, layer->GetMeshAccessors()->GetCount());
  Nav::CHierarchicalGraphManagerContext* context = graphs->GetContext("db");
  // Loading proceeds in steps, each needing a pump of the stream host and then an update. The
  // limit of eight turns a database that never becomes ready into a failed check and not an
  // endless loop.
  for (int i = 0; i < 8 && context->IsLoading(); ++i) {
    HierStreamHost::Pump();
    graphs->Update();
  }
  ASSERT_TRUE(context->IsReady());
  Nav::CGraphHandle* withMesh = LoadChain(context, {1});
  Nav::CGraphHandle* withoutMesh = LoadChain(context, {2});
  ASSERT_TRUE(withMesh && withoutMesh);
  ASSERT_EQ(1u, layer->GetMeshRecords()->GetCount()) << "the sector without a mesh never reaches the layer";
  const CAiMesh* mesh = (*layer->GetMeshRecords()->Begin()).mesh;
  EXPECT_EQ(1, mesh->GetMeshId());
  // The handle is released first, then the sector, and MainUpdate follows before the result is
  // checked. Dropping the sector without a mesh must leave the one record untouched.
  ASSERT_TRUE(context->ReleaseGraphHandle(withoutMesh));
  ASSERT_TRUE(context->ReleaseSector(2, true));
  context->MainUpdate();
  EXPECT_EQ(1u, layer->GetMeshRecords()->GetCount());
  ASSERT_TRUE(context->ReleaseGraphHandle(withMesh));
  ASSERT_TRUE(context->ReleaseSector(1, true));
  context->MainUpdate();
  EXPECT_EQ(0u, layer->GetMeshRecords()->GetCount()) << "unloaded with its sector";
}

TEST_F(ObstaclesLayerTest, DatabaseKeysNeedAGraphManagerThatKnowsTheName) {
  HierStreamHost::Files()["db.bin"] = WriteHierDatabase(MeshedSectors(true));
  Nav::CHierarchicalGraphManager* manager =
      MakeManager("<Databases><Database>db<Path>db.bin</Path><HandleAIMeshes>yes</HandleAIMeshes>"
                  "<MaxAIMeshSize>0</MaxAIMeshSize></Database></Databases>");
  ASSERT_NE(nullptr, manager);
  const char* const accessor = "<AiMeshAccessor><Class>CAiMeshAccessor_Hierarchic</Class>";
  // Two refusals: a database name the graph manager does not know, and a key the accessor does not
  // know.
  EXPECT_EQ(nullptr, Layer(std::string("<MaxMeshCount>2</MaxMeshCount>") + accessor +
                           "<Database>other</Database></AiMeshAccessor>"));
  EXPECT_EQ(nullptr, Layer(std::string("<MaxMeshCount>2</MaxMeshCount>") + accessor + "<Path>x</Path></AiMeshAccessor>"));
  CObstaclesLayer* layer =
      Layer(std::string("<MaxMeshCount>2</MaxMeshCount>") + accessor + "<Database>db</Database></AiMeshAccessor>");
  ASSERT_NE(nullptr, layer);
  Nav::CHierarchicalGraphManagerContext* context = manager->GetContext("db");
  // The layer (and with it its accessor) goes: the listeners go too.
  m_layers.clear();
  // The database finishes loading only after the layer is gone, so a listener left behind by the
  // accessor would be called on freed memory when the sector arrives.
  for (int i = 0; i < 8 && context->IsLoading(); ++i) {
    HierStreamHost::Pump();
    manager->Update();
  }
  EXPECT_NE(nullptr, LoadChain(context, {1})) << "a sector arriving calls no listener of the deleted accessor";
  // A world without the graph manager refuses every Database key.
  MakeCurrentWorld();
  EXPECT_EQ(nullptr, Layer(std::string("<MaxMeshCount>2</MaxMeshCount>") + accessor +
                           "<Database>db</Database></AiMeshAccessor>"));
  // An empty Database key names nothing to look up, so it is accepted even without a graph
  // manager.
  EXPECT_NE(nullptr, Layer(std::string("<MaxMeshCount>2</MaxMeshCount>") + accessor +
                           "<Database></Database></AiMeshAccessor>"));
}

// ---- drawing

std::vector<std::string>& DrawnLines() {
  // A static list, because the drawing callback is a plain function and has no object to write to.
  // The fixture does not clear it, so the test does that before each part.
  static std::vector<std::string> lines;
  return lines;
}

// Notes x and z and the colour; the height is left out.
void NoteDrawnLine(const CVector& from, const CVector& to, int red, int green, int blue) {
  std::ostringstream line;
  line << from.x << "," << from.z << "-" << to.x << "," << to.z << " " << red << "/" << green << "/" << blue;
  DrawnLines().push_back(line.str());
}

class ObstaclesLayerDrawTest : public ObstaclesLayerTest {
protected:
  // Installs the callback through the parameter block, after the base class has made its own
  // changes to it.
  void ChangeBlock(Wayfind::CParamBlock& block) override {
    ObstaclesLayerTest::ChangeBlock(block);
    block.debugLine = NoteDrawnLine;
  }
};

TEST_F(ObstaclesLayerDrawTest, OutlinesAreDrawnOncePerObstacleAndOncePerProjection) {
  MakeCurrentWorld();
  DrawnLines().clear();
  CObstaclesLayer* layer = Layer(std::string("<MaxMeshCount>2</MaxMeshCount>") + kAccessorKey);
  ASSERT_NE(nullptr, layer);
  CAiMesh* mesh = Mesh(GridTestMesh(1, 2, 1));
  ASSERT_TRUE(layer->AddMesh(mesh));
  // Three points that are not closed give two edges. The outline crosses x = 10 and so is
  // projected on both cells of the mesh.
  Accessor(layer)->Add({{8, 0, 2}, {12, 0, 2}, {12, 0, 3}}, 4);
  layer->Update();
  layer->DrawObstacles(1, 2, 3);
  // Drawing the obstacles shows each edge once, no matter how many local maps the outline touches.
  EXPECT_EQ((std::vector<std::string>{"8,2-12,2 1/2/3", "12,2-12,3 1/2/3"}), DrawnLines());
  DrawnLines().clear();
  layer->DrawProjections(mesh, 4, 5, 6);
  EXPECT_EQ(4u, DrawnLines().size()) << "two local maps, two edges each";
  DrawnLines().clear();
  // This mesh was never added to the layer, so it has no projections to draw.
  layer->DrawProjections(Mesh(GridTestMesh(2, 1, 1)), 4, 5, 6);
  EXPECT_TRUE(DrawnLines().empty());
}

}  // namespace
