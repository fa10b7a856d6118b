// The engine's path objects: the static one priced and crossed by its
// node's level script, the dynamic one following its node's collision node
// and relinking into the mesh cells under its box once it has moved a unit;
// their nodes' properties, types and life cycle.
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/authoring.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "platform/win32/messagebox.h"
#include "tests/support/aimeshwriter.h"
#include "tests/support/fakescene.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/tempdir.h"

namespace {

// script DoorScript on AIStaticPathObjectNode: prices edges and answers
// crossings from its properties, and keeps what it was asked.
namespace door {
struct DoorScript : ScriptModule<DoorScript> {};
// The type name has to match the one written in the TraversePathObject signature, and the three
// fields mirror the struct the engine registers, whose field count is checked further down.
struct PathObjectInfo : ScriptStruct<PathObjectInfo> {
  static constexpr const char* kTypeName = "AIPathObjectInfo";
  SCRIPT_FIELD(bool, usepathfinder);
  SCRIPT_FIELD(bool, doneusingpathobject);
  SCRIPT_FIELD(Vector, newdestination);
};
// The first four properties are the script's answers, which tests write through the kit before a
// call. The asked ones and the crossing counter are its record, which tests read back afterwards.
const DoorScript::Property<float> kCost{"cost:number", "2.5", nullptr};
const DoorScript::Property<bool> kUse{"use:truth", "true", nullptr};
const DoorScript::Property<bool> kDone{"done:truth", "false", nullptr};
const DoorScript::Property<Vector> kDestination{"destination:vector", "", nullptr};
const DoorScript::Property<Vector> kAskedFrom{"askedFrom:vector", "", nullptr};
const DoorScript::Property<Vector> kAskedTo{"askedTo:vector", "", nullptr};
const DoorScript::Property<Vector> kAskedPoint{"askedPoint:vector", "", nullptr};
const DoorScript::Property<int32_t> kCrossings{"crossings:integer", "0", nullptr};
// Messages are found by their signature text, so these strings must equal the ones the engine
// registers. With a different spelling the handlers would not be reached and every call would look
// unhandled.
constexpr ScriptMessage<float(EntityRef, Vector, Vector)> kGetEdgeCost{"GetEdgeCost(entity,vector,vector):number"};
constexpr ScriptMessage<void(EntityRef, Vector, PathObjectInfo)> kTraverse{
    "TraversePathObject(entity,vector,AIPathObjectInfo)"};

struct Root : DoorScript::Block<Root> {
  // The body does nothing but wait, over and over, which keeps the script alive so that its two
  // message handlers can answer.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Stores both points just as they arrive, so a test can see which frame they were converted to,
  // and replies with the cost property unchanged, be it zero or negative.
  void OnGetEdgeCost(ScriptReply<float> cost, EntityRef, Vector from, Vector to) {
    Property(kAskedFrom) = from;
    Property(kAskedTo) = to;
    cost = Property(kCost).Load();
  }
  // The struct comes by value, yet what is written through its accessors reaches the path object:
  // the crossing test steers MoveEntity with nothing but these three answers.
  void OnTraverse(EntityRef, Vector point, PathObjectInfo info) {
    Property(kAskedPoint) = point;
    ++Property(kCrossings);
    info.usepathfinder() = Property(kUse).Load();
    info.doneusingpathobject() = Property(kDone).Load();
    info.newdestination() = Property(kDestination).Load();
  }
};

// Called by the tests that need the script, after SetUp has registered its base node type. The
// scripts are shut down in TearDown before that type is unregistered.
Script* Register() {
  return RegisterScriptModule<DoorScript>(ScriptModuleHeader("DoorScript", 0).Base("AIStaticPathObjectNode"),
                                          {RootBlock<Root>(), On<&Root::OnGetEdgeCost>(kGetEdgeCost),
                                           On<&Root::OnTraverse>(kTraverse)});
}
}  // namespace door

Nav::CEntityClass g_walkerRecord;
Nav::CActionClass g_walkerActionRecord;

// An action of the test's own; the crossing writes its speed attribute.
class WalkerAction : public Nav::CAction {
public:
  const Nav::CActionClass* GetClass() const override { return &g_walkerActionRecord; }
  void Apply(Nav::CEntity*) override {}
};

// A middleware entity standing where the test puts it.
class Walker : public Nav::CEntity {
public:
  Walker() : Nav::CEntity("walker", nullptr) {}
  const Nav::CEntityClass* GetClass() const override { return &g_walkerRecord; }
  // Reports success without moving anything, so the walker stays where Place put it and distances
  // in the tests can be worked out by hand.
  bool UpdateState() override { return true; }
  void Place(const Nav::CVector& at) { m_position = at; }
};

std::vector<std::string> g_boxes;
// Stands in for the real message box: it records "caption: text", with null strings as empty ones,
// and answers OK at once so that no test waits for a click.
int AnswerBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
  g_boxes.push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
  return IDOK;
}

// Writes the linked cells as "x,z" pairs in the link's own order, parted by blanks: two neighbours
// in the first row give "0,0 1,0". No linked cell gives an empty string.
std::string CellsOf(const Nav::CHierarchicalPathObject& object) {
  std::string text;
  const Nav::CMeshCellLink& link = object.GetMeshLink();
  for (uint32_t i = 0; i < link.GetCellCount(); ++i)
    text += (i ? " " : "") + std::to_string(link.GetCell(i)->cellX) + "," + std::to_string(link.GetCell(i)->cellZ);
  return text;
}

// The pool sizes matter to the tests: two crates and one door. Three dynamic nodes are enough to
// run the crate pool dry, and the pools are numbered in the order written here.
const char kPathObjectWorld[] =
    "<World><OneMeter>1</OneMeter><Tpf>16</Tpf><MaxEntity>32</MaxEntity>"
    "<Entities><Entity Name=\"Crate\"><Class>WayfindDynamicPathObject</Class></Entity>"
    "<Entity Name=\"Door\"><Class>WayfindStaticPathObject</Class></Entity></Entities>"
    "<Services>"
    "<Service Name=\"P\"><Class>CHierarchicalPathObjectManager</Class>"
    "<PathObjectsPool><Name>Crate</Name><Count>2</Count><Type>1</Type></PathObjectsPool>"
    "<PathObjectsPool><Name>Door</Name><Count>1</Count><Type>2</Type></PathObjectsPool></Service>"
    "<Service Name=\"H\"><Class>CHierarchicalGraphManager</Class></Service>"
    "</Services><GlobalServices><Service>P</Service><Service>H</Service></GlobalServices></World>";

class PathObjectTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The order is fixed by dependencies: memory and file system come first, then the AI with its
    // class records, then the script kit and the scene graph types on which the path object node
    // types are built.
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    ResetFileSystem();
    // The path-object factories join their records here.
    ASSERT_TRUE(WayfindSkel::InitialiseAI());
    g_walkerRecord.Register("CPathObjectTestWalker", nullptr, nullptr);
    g_walkerActionRecord.Register("CPathObjectTestAction", nullptr, nullptr);
    m_kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    m_scene.reset(new FakeScene());
    m_scene->m_tree.Create(AABB(Vector4(-64, -64, -64, 0), Vector4(64, 64, 64, 0)), 4);
    m_scene->m_occluderTree.Create(AABB(Vector4(-64, -64, -64, 0), Vector4(64, 64, 64, 0)), 4);
    RegisterAIStaticPathObjectNodeType();
    RegisterAIDynamicPathObjectNodeType();
    RegisterAIStaticPathObjectVertexNodeType();
    RegisterAIWorldNodeType();
    g_boxes.clear();
    // Without a handler the vertex node's warning would go to the real message box. TearDown takes
    // the handler away again.
    SetMessageBoxHandler(AnswerBox);
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    // Nodes are deleted newest first while the kit and the world still exist, as a node lets go of
    // its path object when it goes. A test that deletes an entity itself must take it out of this
    // list first, or it would be deleted twice.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(*it);
    // Some tests make no world, hence the check. The world goes before the mesh wrapper because
    // its pooled objects may still be linked to it, and the wrapper before the meshes because it
    // holds plain pointers to them.
    if (m_world) Wayfind::DestroyWorld(m_world);
    m_wrapper.reset();
    m_meshes.clear();
    ShutdownScripts();
    UnregisterAIPathObjectNodeTypes();
    UnregisterAIWorldNodeType();
    m_scene.reset();
    UnregisterSceneGraphTypes();
    m_kit.reset();
    Wayfind::Terminate();
    ResetFileSystem();
  }
  // Returns the pointer it was given, so a creation call can be wrapped in place and cast
  // afterwards.
  Entity* Made(Entity* entity) {
    m_made.push_back(entity);
    return entity;
  }
  // A collision node at engine position p with a model box of the size.
  CollisionNode* Body(const Vector& p, const Vector& size) {
    auto* node = static_cast<CollisionNode*>(Made(m_kit->CreateNativeEntity("CollisionNode")));
    // The box is centred on the node's origin, so each size is halved to both sides: 4, 1, 2
    // becomes -2, -0.5, -1 to 2, 0.5, 1. Whoever reads the full size back must halve it again to
    // get the reach from the centre.
    node->SetModelSpaceAABB(AABB(Vector4(-size.x / 2, -size.y / 2, -size.z / 2, 0),
                                 Vector4(size.x / 2, size.y / 2, size.z / 2, 0)));
    node->GetTransform().SetWorldPosition(p);
    return node;
  }
  // Takes the world through the same file functions and loader that a stored one would use. A
  // failed assertion leaves just this helper, not the test that called it.
  void MakeWorld(const char* xml) {
    void* file = WayfindSkel::FileOpen("world.xml", "wb");
    ASSERT_NE(nullptr, file);
    WayfindSkel::FileWrite(xml, 1, static_cast<uint32_t>(std::string(xml).size()), file);
    WayfindSkel::FileClose(file);
    WayfindSkel::SetDataReaderKind(1);
    file = WayfindSkel::FileOpen("world.xml", "rb");
    Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
    WayfindSkel::FileClose(file);
    m_world = Wayfind::CreateWorld(definition, 0);
    // The world no longer needs the definition once it is created. Releasing it ahead of the
    // assertion frees it even when the creation failed.
    Wayfind::DestroyData(definition);
    ASSERT_NE(nullptr, m_world);
    Wayfind::SetCurrentWorld(m_world);
  }
  Nav::CHierarchicalPathObjectManager* Manager() const {
    return static_cast<Nav::CHierarchicalPathObjectManager*>(
        m_world->GetService(&Nav::g_CHierarchicalPathObjectManagerRecord));
  }
  // A mesh set of one grid mesh of 10-unit cells, x 0-40, z 0-20.
  Nav::CMultipleMeshesWrapper* GridMeshes() {
    // The mesh is loaded in place, so it keeps using the bytes of this string. The image therefore
    // has to outlive the mesh unchanged, and a second call within one test would pull it away from
    // under the first mesh.
    m_image = AiMeshImage(GridTestMesh(3, 4, 2));
    m_meshes.emplace_back(new Nav::CAiMesh());
    // An expectation, because gtest's fatal assertions can be used only in functions that return
    // void.
    EXPECT_TRUE(m_meshes.back()->LoadInPlace(m_image.data(), static_cast<uint32_t>(m_image.size())));
    m_wrapper.reset(new Nav::CMultipleMeshesWrapper());
    m_wrapper->Init(2, nullptr);
    Nav::CMultipleMeshesWrapper::CMeshInfo info;
    // The list gets a plain pointer; m_meshes stays the owner.
    info.mesh = m_meshes.back().get();
    info.loadStamp = 1;
    m_wrapper->GetMeshList()->Insert(info);
    return m_wrapper.get();
  }
  // The body may be null, which gives a node without a collision node.
  AIDynamicPathObjectNode* DynamicNode(CollisionNode* body) {
    auto* node = static_cast<AIDynamicPathObjectNode*>(Made(m_kit->CreateNativeEntity("AIDynamicPathObjectNode")));
    node->SetPathObject(body);
    return node;
  }

  ScopedTempDir m_dir;
  std::unique_ptr<ScriptKit> m_kit;
  std::unique_ptr<FakeScene> m_scene;
  std::vector<Entity*> m_made;
  Nav::CWorld* m_world = nullptr;
  std::string m_image;
  std::vector<std::unique_ptr<Nav::CAiMesh>> m_meshes;
  std::unique_ptr<Nav::CMultipleMeshesWrapper> m_wrapper;
};

TEST_F(PathObjectTest, ADynamicObjectRelinksOnlyAfterAUnitAndLinksItsBoxHalfSizes) {
  MakeWorld(kPathObjectWorld);
  // Both pools were made by the path-object factories.
  ASSERT_EQ(Manager()->GetPoolCount(), 2u);
  // Pool 0 is the crate's and pool 1 the door's, each filled in advance with as many instances as
  // its count asks for.
  EXPECT_EQ(Manager()->GetPool(0)->count, 2u);
  EXPECT_EQ(Manager()->GetPool(1)->count, 1u);
  EXPECT_EQ(Manager()->GetPool(1)->instances[0]->GetClass(), &Nav::g_WayfindStaticPathObjectRecord);
  EXPECT_EQ(Nav::g_WayfindStaticPathObjectRecord.GetParent(), &Nav::g_CHierarchicalPathObjectRecord);
  EXPECT_EQ(Nav::g_WayfindDynamicPathObjectRecord.GetParent(), &Nav::g_CHierarchicalPathObjectRecord);
  // The factories keep the records' indices.
  EXPECT_EQ(Nav::g_WayfindStaticPathObjectRecord.GetIndex(), 2);
  EXPECT_EQ(Nav::g_WayfindDynamicPathObjectRecord.GetIndex(), 3);
  // 4 wide, 1 high, 2 long, centred at middleware x 7.5, z 5.
  CollisionNode* body = Body(Vector(-7.5f, 0, 5), Vector(4, 1, 2));
  AIDynamicPathObjectNode* node = DynamicNode(body);
  // Scene play takes a crate from the pool, ties it to the node and places it at the body. The
  // engine's x of -7.5 becomes 7.5, as the two frames differ in the sign of x.
  node->OnScenePlay();
  WayfindDynamicPathObject* object = node->GetWayfindObject();
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(object->GetNode(), node);
  EXPECT_TRUE(object->IsActive());
  EXPECT_TRUE(object->IsInWorld());
  EXPECT_TRUE(object->NeedsRelink());
  // Placed at the body with half the box diagonal as radius.
  EXPECT_FLOAT_EQ(object->GetPlacementPosition().x, 7.5f);
  // For this box that is half the root of 21, about 2.29.
  EXPECT_FLOAT_EQ(object->GetRadius(), 0.5f * std::sqrt(16.0f + 1.0f + 4.0f));

  // The link is bound by hand, because the world has no path data that would supply a mesh set.
  // The object still asks for a relink, so the first update links it without any movement.
  object->GetMeshLink().Bind(GridMeshes());
  ASSERT_TRUE(object->UpdateState());
  EXPECT_FLOAT_EQ(object->GetWidth()->GetValue(), 4.0f);
  EXPECT_FLOAT_EQ(object->GetHeight()->GetValue(), 1.0f);
  EXPECT_FLOAT_EQ(object->GetLength()->GetValue(), 2.0f);
  EXPECT_FLOAT_EQ(object->GetPosition().x, 7.5f);
  EXPECT_FLOAT_EQ(object->GetFront().z, 1.0f);
  EXPECT_EQ(object->GetSpeed(), 0.0f);
  // x 5.5-9.5 and z 4-6: the first cell only.
  EXPECT_EQ(CellsOf(*object), "0,0");
  EXPECT_FALSE(object->NeedsRelink());

  struct Step {
    float engineX;
    float linkedX;
    const char* cells;
  };
  // The rows run one after another on the same object, and distance is measured from the last
  // linked centre, not from the previous position. Row two moves just 0.2 but is 1.1 away from
  // 7.5, so it relinks: 8.6 with a half width of 2 spans 6.6 to 10.6 and crosses the cell border
  // at 10. Row three stays put and keeps the link.
  const Step steps[] = {
      // 0.9 on: x 6.4-10.4 would meet the second cell, but the link stays.
      {-8.4f, 7.5f, "0,0"},
      // 0.2 more (1.1 from the last link): relinked with the box's half sizes.
      {-8.6f, 8.6f, "0,0 1,0"},
      {-8.6f, 8.6f, "0,0 1,0"},
      // Back by exactly one unit relinks.
      {-7.6f, 7.6f, "0,0"},
  };
  for (const Step& step : steps) {
    body->GetTransform().SetWorldPosition(Vector(step.engineX, 0, 5));
    ASSERT_TRUE(object->UpdateState());
    // The linked centre tells a skipped relink from one that happened to find the same cells.
    EXPECT_NEAR(object->GetLinkedCentre().x, step.linkedX, 1e-5f) << step.engineX;
    EXPECT_EQ(CellsOf(*object), step.cells) << step.engineX;
  }
}

TEST_F(PathObjectTest, TheLinkedBoxReachesHalfTheWidthHeightAndLengthFromTheCentre) {
  MakeWorld(kPathObjectWorld);
  // 4 wide (x), 1 high (y), 2 long (z); the grid's local maps lie at
  // altitudes -1 to 1.
  CollisionNode* body = Body(Vector(-11.5f, 0, 10.5f), Vector(4, 1, 2));
  AIDynamicPathObjectNode* node = DynamicNode(body);
  node->OnScenePlay();
  WayfindDynamicPathObject* object = node->GetWayfindObject();
  ASSERT_NE(nullptr, object);
  object->GetMeshLink().Bind(GridMeshes());
  struct Row {
    Nav::CVector centre;  // middleware frame
    const char* cells;
  };
  // Each row lies more than a unit from the one before, so every update relinks. The last row
  // spans x 23 to 27 and z 14 to 16, inside cell 2,1, and shows that an object comes back into the
  // mesh after a row that left it without cells.
  const Row rows[] = {
      // x 9.5-13.5 and z 9.5-11.5: four cells (lengths swapped would give two).
      {{11.5f, 0, 10.5f}, "0,0 0,1 1,0 1,1"},
      // y 0.95-1.95 still meets the altitudes; z 4-6 one row.
      {{11.5f, 1.45f, 5}, "0,0 1,0"},
      // y -2.05 to -1.05 lies below them (a full height would reach).
      {{11.5f, -1.55f, 5}, ""},
      {{25, 0, 15}, "2,1"},
  };
  for (const Row& row : rows) {
    // The rows are given in the middleware frame, so x is negated on the way to the engine body
    // and the object negates it back.
    body->GetTransform().SetWorldPosition(Vector(-row.centre.x, row.centre.y, row.centre.z));
    ASSERT_TRUE(object->UpdateState());
    EXPECT_EQ(CellsOf(*object), row.cells) << row.centre.x << " " << row.centre.y << " " << row.centre.z;
  }
}

TEST_F(PathObjectTest, ADynamicObjectWithoutBodyOrValidLinkIsNotRelinked) {
  MakeWorld(kPathObjectWorld);
  CollisionNode* body = Body(Vector(-7.5f, 0, 5), Vector(4, 1, 2));
  AIDynamicPathObjectNode* node = DynamicNode(body);
  node->OnScenePlay();
  WayfindDynamicPathObject* object = node->GetWayfindObject();
  ASSERT_NE(nullptr, object);
  // The graph manager has no database: the link has no mesh set.
  EXPECT_FALSE(object->IsMeshLinkValid());
  // A missing mesh set is no failure: the update succeeds, and the relink request stays up so that
  // the object is linked as soon as a set is there.
  EXPECT_TRUE(object->UpdateState());
  EXPECT_TRUE(object->NeedsRelink());
  EXPECT_EQ(object->GetMeshLink().GetCellCount(), 0u);

  object->GetMeshLink().Bind(GridMeshes());
  // Now the link is usable but the body is gone. The update fails before it links anything, so the
  // request stays open and the cell list empty.
  node->SetPathObject(nullptr);
  EXPECT_FALSE(object->UpdateState());
  EXPECT_TRUE(object->NeedsRelink());
  EXPECT_EQ(object->GetMeshLink().GetCellCount(), 0u);
}

TEST_F(PathObjectTest, ScenePlayTakesAPooledObjectAndResetGivesItBack) {
  // No world: nothing.
  CollisionNode* body = Body(Vector(1, 0, 1), Vector(1, 1, 1));
  AIDynamicPathObjectNode* early = DynamicNode(body);
  // Playing the scene without a world must be harmless. The node just ends up without an object,
  // and so does the one without a body below.
  early->OnScenePlay();
  EXPECT_EQ(early->GetWayfindObject(), nullptr);

  MakeWorld(kPathObjectWorld);
  AIDynamicPathObjectNode* bodiless = DynamicNode(nullptr);
  bodiless->OnScenePlay();
  EXPECT_EQ(bodiless->GetWayfindObject(), nullptr);

  AIDynamicPathObjectNode* first = DynamicNode(body);
  AIDynamicPathObjectNode* second = DynamicNode(Body(Vector(3, 0, 3), Vector(1, 1, 1)));
  AIDynamicPathObjectNode* third = DynamicNode(Body(Vector(5, 0, 5), Vector(1, 1, 1)));
  first->OnScenePlay();
  WayfindDynamicPathObject* held = first->GetWayfindObject();
  // A second scene play must keep the object already held. Taking another one would empty the pool
  // of two, and the second node would then get nothing.
  first->OnScenePlay();
  EXPECT_EQ(first->GetWayfindObject(), held);
  second->OnScenePlay();
  third->OnScenePlay();
  ASSERT_NE(held, nullptr);
  ASSERT_NE(second->GetWayfindObject(), nullptr);
  // The pool holds two.
  EXPECT_EQ(third->GetWayfindObject(), nullptr);

  // Reset cuts the tie on both sides and takes the object out of the world. Its instance goes back
  // to the pool, which is why the third node, turned away before, now receives the very same
  // pointer.
  first->Reset();
  EXPECT_EQ(first->GetWayfindObject(), nullptr);
  EXPECT_EQ(held->GetNode(), nullptr);
  EXPECT_FALSE(held->IsActive());
  EXPECT_FALSE(held->IsInWorld());
  third->OnScenePlay();
  EXPECT_EQ(third->GetWayfindObject(), held);
  EXPECT_EQ(held->GetNode(), third);
  // A node that goes first leaves its object no dangling node.
  WayfindDynamicPathObject* secondObject = second->GetWayfindObject();
  // Removed from the list before the deletion, so that TearDown does not delete it again.
  m_made.erase(std::find(m_made.begin(), m_made.end(), second));
  m_kit->DeleteEntity(second);
  EXPECT_EQ(secondObject->GetNode(), nullptr);
  EXPECT_FALSE(secondObject->UpdateState());
}

TEST_F(PathObjectTest, TheStaticObjectAsksItsNodesScriptForCostsWithXNegated) {
  ASSERT_NE(nullptr, door::Register());
  auto* scripted = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateEntity("DoorScript", "AIStaticPathObjectNode")));
  auto* plain = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateNativeEntity("AIStaticPathObjectNode")));
  // The object is made through its factory, outside any pool or world, and the test owns it. It is
  // destroyed when the test body ends, before TearDown deletes the nodes that are left.
  std::unique_ptr<WayfindStaticPathObject> object(
      static_cast<WayfindStaticPathObject*>(WayfindStaticPathObject::Create("door", nullptr)));
  Walker walker;
  // A marker value: a call that finds no price must leave the caller's cost as it was.
  float cost = 7.0f;
  // Unbound: no cost, no bypass, no leave.
  EXPECT_FALSE(object->GetCost(&walker, Nav::CVector(1, 2, 3), Nav::CVector(4, 5, 6), nullptr, &cost));
  EXPECT_FALSE(object->IsPassageAllowed(&walker, 1, 2));
  EXPECT_FALSE(object->IsReplanAllowed(&walker, 1, 2));
  EXPECT_EQ(cost, 7.0f);

  object->BindToNode(plain);
  EXPECT_EQ(plain->GetWayfindObject(), object.get());
  // No handler: no cost, whatever "impassable" says.
  for (bool impassable : {true, false}) {
    plain->SetImpassable(impassable);
    EXPECT_FALSE(object->GetCost(&walker, Nav::CVector(1, 2, 3), Nav::CVector(4, 5, 6), nullptr, &cost));
  }
  // The names do not line up, so mind the pairing: canBypass answers IsPassageAllowed and canLeave
  // answers IsReplanAllowed. They are switched off one at a time to show that neither affects the
  // other.
  EXPECT_TRUE(object->IsPassageAllowed(&walker, 1, 2));
  EXPECT_TRUE(object->IsReplanAllowed(&walker, 1, 2));
  plain->SetCanBypass(false);
  EXPECT_FALSE(object->IsPassageAllowed(&walker, 1, 2));
  EXPECT_TRUE(object->IsReplanAllowed(&walker, 1, 2));
  plain->SetCanLeave(false);
  EXPECT_FALSE(object->IsReplanAllowed(&walker, 1, 2));

  // Binding to another node must also release the former one, or two nodes would claim the same
  // object.
  object->BindToNode(scripted);
  EXPECT_EQ(plain->GetWayfindObject(), nullptr);
  struct Case {
    float scriptCost;
    Nav::CVector from, to;
  };
  // The return value says that the script answered, not that the price is positive: 0 and -3 are
  // passed on without clamping. The first case reaches the script as from -1, 2, 3 and to -4, 5,
  // 6.
  const Case cases[] = {{2.5f, {1, 2, 3}, {4, 5, 6}}, {0.0f, {-1, 0, 0}, {0, 0, -2}}, {-3.0f, {0, 0, 0}, {0, 0, 0}}};
  for (const Case& c : cases) {
    m_kit->SetPropertyValue<float>(scripted, "cost", c.scriptCost);
    // Reset for each case, so that a price left from the last one cannot be mistaken for an
    // answer.
    cost = 99.0f;
    EXPECT_TRUE(object->GetCost(&walker, c.from, c.to, nullptr, &cost));
    EXPECT_EQ(cost, c.scriptCost);
    const Vector from = m_kit->Property<Vector>(scripted, "askedFrom");
    const Vector to = m_kit->Property<Vector>(scripted, "askedTo");
    EXPECT_EQ(from.x, -c.from.x);
    EXPECT_EQ(from.y, c.from.y);
    EXPECT_EQ(from.z, c.from.z);
    EXPECT_EQ(to.x, -c.to.x);
    EXPECT_EQ(to.z, c.to.z);
  }
  // The node going first unbinds the object.
  m_made.erase(std::find(m_made.begin(), m_made.end(), scripted));
  // After this the object must not ask the deleted node, so it has to have forgotten it: GetCost
  // falls back to the unbound result.
  m_kit->DeleteEntity(scripted);
  EXPECT_EQ(object->GetNode(), nullptr);
  EXPECT_FALSE(object->GetCost(&walker, Nav::CVector(), Nav::CVector(), nullptr, &cost));
}

TEST_F(PathObjectTest, CrossingsFollowTheScriptsAnswer) {
  ASSERT_NE(nullptr, door::Register());
  auto* scripted = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateEntity("DoorScript", "AIStaticPathObjectNode")));
  auto* plain = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateNativeEntity("AIStaticPathObjectNode")));
  // At 3, 0, 4 in the middleware frame. This is the point the walker is sent to in the rows where
  // the script drives.
  CollisionNode* frame = Body(Vector(-3, 0, 4), Vector(1, 2, 1));
  scripted->SetPathObject(frame);
  std::unique_ptr<WayfindStaticPathObject> object(
      static_cast<WayfindStaticPathObject*>(WayfindStaticPathObject::Create("door", nullptr)));
  Walker walker;
  walker.Place(Nav::CVector(0, 0, 0));
  WalkerAction action;
  // The attribute is created up front and kept, so the test can see whether a crossing wrote the
  // speed or left it alone.
  auto* speed = static_cast<Nav::CActionSpeed*>(action.CreateAttribute(&Nav::g_CActionSpeedRecord));
  ASSERT_NE(speed, nullptr);

  // Unbound: arrived at once, the script drives nothing.
  bool done = false;
  Nav::CPointWrapper out(Nav::CVector(9, 9, 9));
  // The call returns true although no script took part. The same value stands for the
  // script-driven rows below, so callers have to look at done as well.
  EXPECT_TRUE(object->MoveEntity(&walker, Nav::CPointWrapper(Nav::CVector(1, 0, 1)), action, &done, out, 0, 1));
  EXPECT_TRUE(done);

  struct Case {
    const char* name;
    AIStaticPathObjectNode* node;
    bool use, scriptDone;
    Vector destination;  // engine frame
    // What MoveEntity should return, and what it should write to done.
    bool driven, arrived;
    Nav::CVector output;
  };
  // The walker stands at the origin, so the distance is the length of the destination. When the
  // path finder drives, that distance decides and the script's done is ignored: at exactly one
  // unit, 1 is not below 1, so the walker has not arrived although the script says done. When the
  // script drives it is the reverse: its destination of 7, 7, 7 is ignored, and done counts
  // although the object is five units away.
  const Case cases[] = {
      // No handler: the path finder goes on to the crossing's own target,
      // not to the origin where a fresh answer points.
      {"unhandled", plain, false, false, Vector(5, 0, 5), false, false, Nav::CVector(6, 1, 2)},
      {"path finder, far", scripted, true, false, Vector(-2, 0, 2), false, false, Nav::CVector(2, 0, 2)},
      // Squared distance 0.81 < 1: arrived.
      {"path finder, near", scripted, true, false, Vector(-0.9f, 0, 0), false, true, Nav::CVector(0.9f, 0, 0)},
      {"path finder, one unit", scripted, true, true, Vector(-1, 0, 0), false, false, Nav::CVector(1, 0, 0)},
      // The script drives: stopped, heading for the object, arrived once done.
      {"script, not done", scripted, false, false, Vector(7, 7, 7), true, false, Nav::CVector(3, 0, 4)},
      {"script, done", scripted, false, true, Vector(7, 7, 7), true, true, Nav::CVector(3, 0, 4)},
  };
  for (const Case& c : cases) {
    object->BindToNode(c.node);
    // Brings the object to the position of the node it was just bound to. The script-driven rows
    // expect that position as their output.
    object->UpdateState();
    if (c.node == scripted) {
      m_kit->SetPropertyValue<bool>(scripted, "use", c.use);
      m_kit->SetPropertyValue<bool>(scripted, "done", c.scriptDone);
      m_kit->SetPropertyValue<Vector>(scripted, "destination", c.destination);
    }
    // Speed 3 with its flag down is the untouched state. A script-driven crossing must write 0 and
    // raise the flag, while the other rows must leave both as they are.
    speed->SetValue(3.0f);
    speed->SetFlag(false);
    // Starts as the opposite of the expected result, so a call that forgets to write it fails the
    // row.
    done = !c.arrived;
    out = Nav::CPointWrapper(Nav::CVector(9, 9, 9));
    EXPECT_EQ(object->MoveEntity(&walker, Nav::CPointWrapper(Nav::CVector(6, 1, 2)), action, &done, out, 0, 1),
              c.driven)
        << c.name;
    EXPECT_EQ(done, c.arrived) << c.name;
    EXPECT_NEAR(out.GetPoint().x, c.output.x, 1e-6f) << c.name;
    EXPECT_NEAR(out.GetPoint().y, c.output.y, 1e-6f) << c.name;
    EXPECT_NEAR(out.GetPoint().z, c.output.z, 1e-6f) << c.name;
    EXPECT_EQ(out.GetResultWord(0), 0) << c.name;
    EXPECT_EQ(speed->IsSet(), c.driven) << c.name;
    EXPECT_EQ(speed->GetValue(), c.driven ? 0.0f : 3.0f) << c.name;
  }
  // The script saw the point in the engine frame, once per scripted case.
  EXPECT_EQ(m_kit->Property<int32_t>(scripted, "crossings"), 5);
  EXPECT_EQ(m_kit->Property<Vector>(scripted, "askedPoint").x, -6.0f);
  EXPECT_EQ(m_kit->Property<Vector>(scripted, "askedPoint").z, 2.0f);
}

TEST_F(PathObjectTest, BindingFindsTheNodeOfTheIdThroughTheLastWorldNodeWithoutAMatchingWorld) {
  std::unique_ptr<WayfindStaticPathObject> object(
      static_cast<WayfindStaticPathObject*>(WayfindStaticPathObject::Create("door", nullptr)));
  LogCapture log;
  // No AI world node: nothing at all.
  object->SetId(1);
  object->Bind();
  EXPECT_EQ(object->GetNode(), nullptr);
  EXPECT_EQ(log.Text(), "");

  auto* first = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateNativeEntity("AIStaticPathObjectNode")));
  auto* second = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateNativeEntity("AIStaticPathObjectNode")));
  auto* other = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateNativeEntity("AIStaticPathObjectNode")));
  CollisionNode* body = Body(Vector(0, 0, 0), Vector(1, 1, 1));
  auto* earlier = static_cast<AIWorldNode*>(Made(m_kit->CreateNativeEntity("AIWorldNode")));
  auto* later = static_cast<AIWorldNode*>(Made(m_kit->CreateNativeEntity("AIWorldNode")));
  vec<Entity*> earlierList, laterList;
  // The other node is listed twice so that ids 1 and 2 both exist here too. Searching the wrong
  // world node would then bind this one and fail the test, rather than merely miss.
  earlierList.PushBack(other);
  earlierList.PushBack(other);
  // Ids count from 1 in list order: 1 is the first node, 2 the second and 3 the collision node,
  // which is there to be refused for its type.
  laterList.PushBack(first);
  laterList.PushBack(second);
  laterList.PushBack(body);
  FillEntityList(*earlier->GetStaticPathObjectsAsProperty(), earlierList);
  FillEntityList(*later->GetStaticPathObjectsAsProperty(), laterList);

  // Activation hands the id over and binds: neither world node has the
  // object's world, so the last listed answers.
  object->SetId(2);
  object->OnActivated();
  EXPECT_EQ(object->GetNode(), second);
  EXPECT_EQ(second->GetWayfindObject(), object.get());
  EXPECT_EQ(other->GetWayfindObject(), nullptr);
  EXPECT_EQ(log.Text(), "");
  // A second binding moves the object over: the new node gets it and the old one loses it.
  object->SetId(1);
  object->Bind();
  EXPECT_EQ(object->GetNode(), first);
  EXPECT_EQ(second->GetWayfindObject(), nullptr);

  struct Miss {
    int32_t id;
    const char* text;
  };
  // Id 3 is found in the list, so the lookup stays silent and the binding alone complains. Ids 4
  // and 0 fall off either end of the list, so the lookup logs first. The two messages follow each
  // other without a break because the captured text simply joins them.
  const Miss misses[] = {
      // Not a static path object node: refused like a missing one.
      {3, "Could not match a Wayfind static path object (id 3) to its corresponding StaticPathObjectNode entity, "
          "please generate new PathData"},
      {4, "StaticPathObject with ID 4 was not found"
          "Could not match a Wayfind static path object (id 4) to its corresponding StaticPathObjectNode entity, "
          "please generate new PathData"},
      {0, "StaticPathObject with ID 0 was not found"
          "Could not match a Wayfind static path object (id 0) to its corresponding StaticPathObjectNode entity, "
          "please generate new PathData"},
  };
  for (const Miss& miss : misses) {
    log.Clear();
    object->SetId(miss.id);
    object->Bind();
    EXPECT_EQ(log.Text(), miss.text) << miss.id;
    // A failed binding keeps the node it had.
    EXPECT_EQ(object->GetNode(), first) << miss.id;
  }
}

TEST_F(PathObjectTest, NodeTypesPropertiesAndMessages) {
  struct Row {
    const char* type;
    const char* property;
    const char* descriptor;
  };
  const Row rows[] = {
      {"AIStaticPathObjectNode", "pathObject", "control=entityref"},
      {"AIStaticPathObjectNode", "impassable", "control=truth|caption=Impassable"},
      {"AIStaticPathObjectNode", "canLeave", "control=truth|caption=CanLeave"},
      {"AIStaticPathObjectNode", "canBypass", "control=truth|caption=CanBypass"},
      {"AIDynamicPathObjectNode", "pathObject", "control=entityref"},
  };
  for (const Row& row : rows) {
    Entity* node = Made(m_kit->CreateNativeEntity(row.type));
    ASSERT_NE(node, nullptr) << row.type;
    EXPECT_TRUE(node->GetType()->IsOfType(PivotNode::s_type));
    const int32_t id = GetPropertyId(row.property);
    // Asserted first, so that a property missing from the type ends the test with its name before
    // the texts are compared.
    ASSERT_NE(node->GetType()->GetPropertyEditorDescriptor(id), nullptr) << row.property;
    EXPECT_STREQ(node->GetType()->GetPropertyEditorDescriptor(id), row.descriptor) << row.type << " " << row.property;
  }
  auto* node = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateNativeEntity("AIStaticPathObjectNode")));
  // All three switches start as true, so a node nobody has edited lets characters bypass and leave
  // it.
  for (const char* truth : {"impassable", "canLeave", "canBypass"}) EXPECT_TRUE(m_kit->Property<bool>(node, truth));
  m_kit->SetPropertyValue<bool>(node, "canLeave", false);
  EXPECT_FALSE(node->GetCanLeave());
  CollisionNode* body = Body(Vector(0, 0, 0), Vector(1, 1, 1));
  // Set through the script property here and read through the native getter, which shows that both
  // reach the same value.
  m_kit->SetPropertyValue<Entity*>(node, "pathObject", body);
  EXPECT_EQ(node->GetCollisionNode(), body);
  // The two messages and the struct the scripts implement.
  EXPECT_NE(AIStaticPathObjectNode::s_getEdgeCostId, 0xFFFFFFFFu);
  EXPECT_NE(AIStaticPathObjectNode::s_traversePathObjectId, 0xFFFFFFFFu);
  ASSERT_NE(AIStaticPathObjectNode::s_pathObjectInfoType, nullptr);
  EXPECT_EQ(AIStaticPathObjectNode::s_pathObjectInfoType->GetFieldCount(), 3);
  // Registering the same signature again gives the same id, so this compares the engine's message
  // with the text that scripts have to use.
  EXPECT_EQ(AIStaticPathObjectNode::s_getEdgeCostId, static_cast<uint32_t>(RegisterMessageSignature(
                                                         "GetEdgeCost(entity,vector,vector):number")));
}

TEST_F(PathObjectTest, MessageIdsAreMinusOneUntilRegisteredAndSuchSendsAreNotHandled) {
  // SetUp has already registered the types, so they are taken down to see the initial values. They
  // are then registered again, since the script needs its base type and TearDown expects to
  // unregister them.
  UnregisterAIPathObjectNodeTypes();
  EXPECT_EQ(AIStaticPathObjectNode::s_getEdgeCostId, 0xFFFFFFFFu);
  EXPECT_EQ(AIStaticPathObjectNode::s_traversePathObjectId, 0xFFFFFFFFu);
  EXPECT_EQ(AIStaticPathObjectNode::s_pathObjectInfoType, nullptr);
  RegisterAIStaticPathObjectNodeType();
  RegisterAIDynamicPathObjectNodeType();
  RegisterAIStaticPathObjectVertexNodeType();
  ASSERT_NE(nullptr, door::Register());
  auto* scripted = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateEntity("DoorScript", "AIStaticPathObjectNode")));
  std::unique_ptr<WayfindStaticPathObject> object(
      static_cast<WayfindStaticPathObject*>(WayfindStaticPathObject::Create("door", nullptr)));
  object->BindToNode(scripted);
  Walker walker;
  WalkerAction action;
  float cost = 0.0f;
  // Proves that the script answers as long as the ids are valid, so the refusal that follows can
  // come only from the overwritten ids.
  ASSERT_TRUE(object->GetCost(&walker, Nav::CVector(), Nav::CVector(), nullptr, &cost));
  // These ids are static and shared by everything that runs later, so they are saved here and put
  // back before the object is destroyed.
  const uint32_t costId = AIStaticPathObjectNode::s_getEdgeCostId;
  const uint32_t traverseId = AIStaticPathObjectNode::s_traversePathObjectId;
  AIStaticPathObjectNode::s_getEdgeCostId = 0xFFFFFFFFu;
  AIStaticPathObjectNode::s_traversePathObjectId = 0xFFFFFFFFu;
  EXPECT_FALSE(object->GetCost(&walker, Nav::CVector(), Nav::CVector(), nullptr, &cost));
  // Not handled: the path finder goes on.
  m_kit->SetPropertyValue<bool>(scripted, "use", false);
  // With use set to false the script would have taken over the crossing and the call would return
  // true. A false result together with a crossing count of 0 shows that the message was not
  // delivered.
  bool done = true;
  Nav::CPointWrapper out;
  EXPECT_FALSE(object->MoveEntity(&walker, Nav::CPointWrapper(Nav::CVector(4, 0, 0)), action, &done, out, 0, 1));
  EXPECT_EQ(m_kit->Property<int32_t>(scripted, "crossings"), 0);
  AIStaticPathObjectNode::s_getEdgeCostId = costId;
  AIStaticPathObjectNode::s_traversePathObjectId = traverseId;
  // The reverse of the node going first: a destroyed object must clear the pointer its node holds.
  object.reset();
  EXPECT_EQ(scripted->GetWayfindObject(), nullptr);
}

TEST_F(PathObjectTest, AVertexNodeIsHiddenAndKeepsItsFirstParent) {
  Entity* first = Made(m_kit->CreateNativeEntity("AIStaticPathObjectNode"));
  Entity* second = Made(m_kit->CreateNativeEntity("AIStaticPathObjectNode"));
  // Deleted first, before the parent that holds it.
  auto* vertex = static_cast<AIStaticPathObjectVertexNode*>(Made(m_kit->CreateNativeEntity("AIStaticPathObjectVertexNode")));
  EXPECT_EQ(vertex->IsVisible(), false);
  // A null parent is accepted without a warning while no parent has been set, and it does not use
  // up the one attachment the node allows.
  vertex->SetParent(nullptr);
  EXPECT_EQ(vertex->GetAttachedParent(), nullptr);
  EXPECT_TRUE(g_boxes.empty());
  vertex->SetParent(first);
  EXPECT_EQ(vertex->GetParent(), first);
  EXPECT_TRUE(g_boxes.empty());
  // Once attached, every further call is refused, be it another parent, none, or even the one it
  // already has. Each refusal shows a box, hence the three equal texts at the end.
  for (Entity* later : {second, static_cast<Entity*>(nullptr), first}) {
    vertex->SetParent(later);
    EXPECT_EQ(vertex->GetParent(), first);
    EXPECT_EQ(vertex->GetAttachedParent(), first);
  }
  EXPECT_EQ(g_boxes, std::vector<std::string>(3, "Warning: You can not move a AIStaticPathObjectVertexNode"));
}

}  // namespace
