// The builtins that stand on the scene graph, on a real scene root: the
// frame's times, the scene value, node creation, reparenting and the
// spatial-tree query.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakesceneframe.h"
#include "tests/support/logcapture.h"

namespace {

// Runs the builtins through the module's own call interface, by signature string and value cells,
// against the scene of SceneRootFixture.
class SceneBuiltinTest : public SceneRootFixture {
protected:
  void SetUp() override {
    SceneRootFixture::SetUp();
    m_module = RegisterBuiltinModule();
    RegisterSceneGraphBuiltins(m_module);
    // "CloneNode" goes through a temporary fragment asset.
    m_assets.reset(new AssetKit());
  }
  void TearDown() override {
    // The scene goes first, while the builtin module and the asset kit its nodes may have been
    // made with still exist. The pointer is cleared so that no later step finds a deleted scene.
    DeleteEntity(m_scene);
    m_scene = nullptr;
    m_assets.reset();
    DestroyBuiltinModule();
    SceneRootFixture::TearDown();
  }
  float Value(const char* name) {
    // The buffer has room for the largest value, since the size depends on the property that is
    // read; a number is taken from the first cell.
    ValueCell out[kMaxValueCells] = {};
    EXPECT_TRUE(m_module->GetValue(GetPropertyId(name), out)) << name;
    return GetCellFloat(out);
  }
  // Places a pivot at a local position, under the scene if no parent is given. The world
  // transforms are brought up to date here, so tests can read them without running a frame. The
  // parent owns the node, and deleting the scene deletes it.
  PivotNode* Pivot(const char* name, const Vector& at, Node* parent = nullptr) {
    PivotNode* node = static_cast<PivotNode*>(FindEntityTypeByName("PivotNode")->CreateInstance(0));
    node->SetName(name);
    node->SetParent(parent ? parent : m_scene);
    node->GetTransform().SetLocalPosition(at, TRANSFORM_POSITION);
    node->UpdateWorldTransformTree();
    return node;
  }
  Entity* Create(const char* type, Entity* parent) {
    // Cell 0 receives the result and the parameters follow from cell 1. The call itself succeeds
    // even when nothing is made; the null result tells that case apart.
    ValueCell args[3] = {};
    SetCellText(&args[1], type);
    SetCellPointer(&args[2], parent);
    EXPECT_TRUE(m_module->CallBuiltin("CreateNode(string,entity):entity", args));
    return static_cast<Entity*>(GetCellPointer(args));
  }

  BuiltinModule* m_module = nullptr;
  std::unique_ptr<AssetKit> m_assets;
};

TEST_F(SceneBuiltinTest, TheFrameTimesAndTheSceneComeFromTheSceneRoot) {
  FrameClock& clock = GetFrameClock();
  // The three durations differ from each other, so a builtin that reads the wrong field fails.
  clock.scaledDelta = 0.25f;
  clock.realDelta = 0.5f;
  clock.scriptUpdateSeconds = 0.004f;
  // Moves the frame's start back by a hundredth of the counter's frequency, which is 10 ms.
  clock.frameStartCounter = ReadSceneCounter() - FakeSceneClocks::kFrequency / 100;
  EXPECT_FLOAT_EQ(Value("timepassed"), 0.25f);
  EXPECT_FLOAT_EQ(Value("realtimepassed"), 0.5f);
  EXPECT_NEAR(Value("millisecondsSinceFrameStart"), 10.0f, 0.01f);
  ValueCell duration[1] = {};
  ASSERT_TRUE(m_module->CallBuiltin("getScriptUpdateDuration:number", duration));
  EXPECT_FLOAT_EQ(GetCellFloat(duration), 0.004f);
  ValueCell scene[kMaxValueCells] = {};
  ASSERT_TRUE(m_module->GetValue(GetPropertyId("scene"), scene));
  // The cell holds the pointer as an Entity, so the scene is converted to that base before the
  // comparison.
  EXPECT_EQ(GetCellPointer(scene), static_cast<Entity*>(m_scene));
}

TEST_F(SceneBuiltinTest, CreateNodeMakesAMarkedNodeUnderANodeParentOnly) {
  PivotNode* parent = Pivot("parent", Vector(1, 2, 3));
  Node* made = CastToNodeClass(Create("PivotNode", parent));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetParent(), parent);
  EXPECT_NE(made->GetNodeFlags() & Node::NODEFLAG_CREATED_BY_SCRIPT, 0u);
  // Its world transform follows the parent at once.
  EXPECT_FLOAT_EQ(static_cast<PivotNode*>(made)->GetWorldPos().y, 2.0f);
  // The parent came straight from the type's factory, so it lacks the mark; the flag is the
  // builtin's doing.
  EXPECT_EQ(parent->GetNodeFlags() & Node::NODEFLAG_CREATED_BY_SCRIPT, 0u);
  // No such type, no parent, a parent that is no node: nothing is made.
  EXPECT_EQ(Create("NoSuchNodeType", parent), nullptr);
  EXPECT_EQ(Create("PivotNode", nullptr), nullptr);
  Entity* plain = g_entityType ? static_cast<EntityType*>(g_entityType)->CreateInstance(0) : nullptr;
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Create("PivotNode", plain), nullptr);
  // It never got a parent that would delete it.
  DeleteEntity(plain);

  // Before a sibling.
  Node* first = parent->GetFirstChild();
  // One cell more than for CreateNode: result, type name, parent, then the sibling to stand
  // before. That sibling is the node made above, so the new one becomes the first child and the
  // old one its next sibling.
  ValueCell args[4] = {};
  SetCellText(&args[1], "PivotNode");
  SetCellPointer(&args[2], parent);
  SetCellPointer(&args[3], first);
  ASSERT_TRUE(m_module->CallBuiltin("CreateNodeAtSiblingPos(string,entity,entity):entity", args));
  EXPECT_EQ(parent->GetFirstChild(), GetCellPointer(args));
  EXPECT_EQ(parent->GetFirstChild()->GetNextSibling(), first);
}

TEST_F(SceneBuiltinTest, ReparentNodeKeepsTheWorldPosition) {
  PivotNode* a = Pivot("a", Vector(10, 0, 0));
  PivotNode* b = Pivot("b", Vector(0, 5, 0));
  // Its world position is a's plus its own: (10 - 9, 0 + 2, 0 + 3) = (1, 2, 3).
  PivotNode* node = Pivot("node", Vector(-9, 2, 3), a);
  ASSERT_FLOAT_EQ(node->GetWorldPos().x, 1.0f);
  // This builtin returns nothing, so the parameters start at cell 0.
  ValueCell args[2] = {};
  SetCellPointer(&args[0], node);
  SetCellPointer(&args[1], b);
  ASSERT_TRUE(m_module->CallBuiltin("ReparentNode(entity,entity)", args));
  EXPECT_EQ(node->GetParent(), b);
  const Vector world = node->GetWorldPos();
  EXPECT_FLOAT_EQ(world.x, 1.0f);
  EXPECT_FLOAT_EQ(world.y, 2.0f);
  EXPECT_FLOAT_EQ(world.z, 3.0f);
  // To stay at world y 2 under b, which is at y 5, the local y has to become 2 - 5 = -3.
  EXPECT_FLOAT_EQ(node->GetLocalPos().y, -3.0f);
  // A parent that is no pivot changes nothing.
  SetCellPointer(&args[1], nullptr);
  // A refused parent is not a failed call: CallBuiltin still returns true, and the node stays
  // under b.
  ASSERT_TRUE(m_module->CallBuiltin("ReparentNode(entity,entity)", args));
  EXPECT_EQ(node->GetParent(), b);
}

TEST_F(SceneBuiltinTest, QuadTreeQueryAppendsTheNodesOfTheMaskInTheSphere) {
  PivotNode* near = Pivot("near", Vector(1, 0, 0));
  PivotNode* other = Pivot("other", Vector(0, 1, 0));
  PivotNode* far = Pivot("far", Vector(50, 0, 0));
  for (PivotNode* node : {near, other, far}) {
    // Each box reaches 0.5 to either side of its pivot. With a radius of 3 around the origin, near
    // spans x from 0.5 to 1.5 and is found, while far starts at 49.5 and is not.
    node->SetModelSpaceAABB(AABB(Vector4(-0.5f, -0.5f, -0.5f, 0), Vector4(0.5f, 0.5f, 0.5f, 0)));
  }
  // A node matches when it shares at least one bit with the mask. far has bit 0x1 as well, so its
  // absence from the results comes from the distance and not from the mask.
  near->m_userType = 0x3;
  other->m_userType = 0x4;
  far->m_userType = 0x1;
  DataType* listType = ResolveDataType("list(entity)");
  // Cell 0 is the result, cells 1 to 3 the centre, left at zero, cell 4 the radius, cell 5 the
  // mask and cell 6 the list.
  ValueCell args[7] = {};
  SetCellFloat(&args[4], 3.0f);
  // The list cell must be initialised before it is used and destroyed at the end, since the raw
  // cell array does neither.
  listType->InitValue(&args[6]);
  // An entry already in the list stays.
  ScriptList<EntityRef> list(ListType::GetStorage(&args[6]));
  list.PushBack(static_cast<Entity*>(m_scene));
  ListStorage* storage = list.GetStorage();
  // Mask 0 finds nothing.
  ASSERT_TRUE(m_module->CallBuiltin("quadtreequery(vector,number,integer,list(entity)):integer", args));
  EXPECT_EQ(GetCellInt(&args[0]), 0);
  EXPECT_EQ(storage->Count(), 1);
  SetCellInt(&args[5], 0x1);
  ASSERT_TRUE(m_module->CallBuiltin("quadtreequery(vector,number,integer,list(entity)):integer", args));
  // The result counts the nodes this call found, not the length of the list: it is 1 while the
  // list, which already held the scene, has 2 entries.
  EXPECT_EQ(GetCellInt(&args[0]), 1);
  ASSERT_EQ(storage->Count(), 2);
  EXPECT_EQ(GetCellPointer(&(*storage)[1]), static_cast<Entity*>(near));
  // 0x6 meets near through bit 0x2 (0x3 & 0x6) and other through bit 0x4, which gives 2.
  SetCellInt(&args[5], 0x6);
  ASSERT_TRUE(m_module->CallBuiltin("quadtreequery(vector,number,integer,list(entity)):integer", args));
  EXPECT_EQ(GetCellInt(&args[0]), 2);
  listType->DestroyValue(&args[6]);
}

}  // namespace

namespace {

// Cell 0 takes the clone, or null if the call was ignored; source and parent follow. Either may be
// null, which the warning test relies on.
Entity* CallCloneNode(BuiltinModule* module, Entity* source, Entity* parent) {
  ValueCell args[3] = {};
  SetCellPointer(&args[1], source);
  SetCellPointer(&args[2], parent);
  EXPECT_TRUE(module->CallBuiltin("CloneNode(entity,entity):entity", args));
  return static_cast<Entity*>(GetCellPointer(args));
}

TEST_F(SceneBuiltinTest, CloneNodeCopiesASubtreeUnderTheParentMarked) {
  PivotNode* statue = Pivot("statue", Vector(1, 2, 3));
  Pivot("arm", Vector(0, 1, 0), statue);
  PivotNode* target = Pivot("target", Vector(10, 0, 0));
  // Cloning uses a temporary block node, so the scene's child count is taken now and compared at
  // the end to show that none stays behind.
  const int childrenBefore = m_scene->GetNumChildren();
  Node* copy = CastToNodeClass(CallCloneNode(m_module, statue, target));
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(statue, copy);
  EXPECT_EQ(target, copy->GetParent());
  EXPECT_STREQ("statue", copy->GetName());
  ASSERT_NE(nullptr, copy->GetFirstChild());
  EXPECT_STREQ("arm", copy->GetFirstChild()->GetName());
  // target had no children before, so a copy without a sibling is the only thing that was added.
  EXPECT_EQ(nullptr, copy->GetNextSibling());
  EXPECT_NE(0u, copy->GetNodeFlags() & Node::NODEFLAG_CREATED_BY_SCRIPT);
  // The mark has to be on the children of the copy too, not just on its top node.
  EXPECT_NE(0u, copy->GetFirstChild()->GetNodeFlags() & Node::NODEFLAG_CREATED_BY_SCRIPT);
  EXPECT_EQ(0u, statue->GetNodeFlags() & Node::NODEFLAG_CREATED_BY_SCRIPT);
  // The local placement is copied; the world one follows the new parent.
  EXPECT_EQ(Vector(1, 2, 3), static_cast<PivotNode*>(copy)->GetLocalPos());
  // target's x of 10 plus the copied local x of 1.
  EXPECT_FLOAT_EQ(11.0f, static_cast<PivotNode*>(copy)->GetWorldPos().x);
  // The source stays as it was and no temporary block node is left.
  EXPECT_EQ(statue->GetParent(), static_cast<Node*>(m_scene));
  EXPECT_EQ(childrenBefore, m_scene->GetNumChildren());
}

TEST_F(SceneBuiltinTest, CloneNodeWarnsWithoutASourceOrAParent) {
  PivotNode* statue = Pivot("statue", Vector(1, 2, 3));
  Entity* plain = static_cast<EntityType*>(g_entityType)->CreateInstance(0);
  struct Case {
    Entity* source;
    Entity* parent;
    const char* text;
  };
  // Each row has one bad argument, null or an entity that is no node, and a valid other one, so
  // the warning can be traced to that argument.
  const Case cases[] = {
      {nullptr, m_scene, "CloneNode was called without a valid node to clone from, ignored call"},
      {plain, m_scene, "CloneNode was called without a valid node to clone from, ignored call"},
      {statue, nullptr, "CloneNode was called without a valid parent node, ignored call"},
      {statue, plain, "CloneNode was called without a valid parent node, ignored call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh capture per row keeps the count at one; a shared one would add up the warnings of
    // earlier rows.
    LogCapture log;
    EXPECT_EQ(nullptr, CallCloneNode(m_module, c.source, c.parent));
    ASSERT_EQ(1u, log.Warnings().size());
    EXPECT_EQ("BuiltinModuleCloneNode", log.Warnings()[0].identifier);
    EXPECT_EQ(c.text, log.Warnings()[0].text);
  }
  DeleteEntity(plain);
}

}  // namespace
