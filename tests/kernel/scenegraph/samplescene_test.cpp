// The sample scene in data/: it loads into the scene root, finds its game
// camera, applies its fragment and plays. With VELMAR_WRITE_SAMPLE_SCENE set
// to a data folder the test first writes the scene and fragment files there
// (this is how data/scenes/sample.scene and data/fragments/crate.fragment
// are made).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/animation/animationtypes.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/light.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "tests/support/tempdir.h"

namespace {

const char* const kScenePath = "/scenes/sample.scene";
const char* const kCratePath = "/fragments/crate.fragment";

std::string RepositoryData() { return std::string(VELMAR_TEST_DATA_DIR) + "/../../data"; }

class SampleSceneTest : public SceneRootFixture {
protected:
  // The sample scene also holds the animation nodes, registered after the
  // scene-graph types as at engine start-up.
  void SetUp() override {
    SceneRootFixture::SetUp();
    RegisterAnimationTypes();
    RegisterCollisionVolumeNodeTypes();
  }
  void TearDown() override {
    // The scene's animation nodes go before their types, which go before
    // the scene-graph types they derive from.
    DeleteEntity(m_scene);
    m_scene = nullptr;
    UnregisterCollisionVolumeNodeTypes();
    UnregisterAnimationTypes();
    SceneRootFixture::TearDown();
  }
  Node* Make(const char* type, const char* name, Node* parent, const Vector& position = Vector(0, 0, 0)) {
    Node* node = CastToNodeClass(FindEntityTypeByName(type)->CreateInstance(0));
    node->SetName(name);
    node->SetParent(parent);
    if (PivotNode* pivot = CastToPivotNode(node)) pivot->GetTransform().SetLocalPosition(position, TRANSFORM_POSITION);
    return node;
  }

  static bool WriteFile(const std::string& path, Node* root, const char* name) {
    MemoryStreamBuffer out;
    if (!WriteFragmentFile(root, out, name, false, false)) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(out.GetData(), 1, out.GetSize(), file) == out.GetSize();
    return std::fclose(file) == 0 && ok;
  }

  // A crate of two boards, then a scene with a world folder of pivots, the
  // game camera, a light, a fragment node showing the crate, an anim slot
  // with a layer whose blend source finds the slot by name, a bone attacher
  // a property sequence, a terrain, two collision nodes and a grass
  // collision node.
  void WriteSampleFiles(const std::string& data) {
    Node* crate = Make("Group", "crate source", m_scene);
    Make("PivotNode", "board1", crate, Vector(0, 0.5f, 0));
    Make("PivotNode", "board2", crate, Vector(0, 1.0f, 0));
    ASSERT_TRUE(WriteFile(data + kCratePath, crate, "crate"));
    Node* scene = Make("Group", "scene source", m_scene);
    Node* world = Make("Folder", "world", scene);
    Make("PivotNode", "pillar", world, Vector(-4, 0, 2));
    Make("PivotNode", "statue", world, Vector(3, 0, 6));
    Node* camera = Make("Camera", "gamecamera", scene, Vector(0, 2, -8));
    CastToCamera(camera)->SetFOVVertical(60.0f);
    Make("Light", "sun", scene, Vector(10, 20, 10));
    FragmentNode* shown = CastToFragmentNodeClass(Make("FragmentNode", "crate", world, Vector(1, 0, 1)));
    // The capture writes the path; the node's own children stay out of it.
    shown->ApplyFragment(kCratePath);
    // The slot's clip comes with the asset system; until then it has none.
    Make("AnimSlot", "walk", scene);
    Node* layer = Make("AnimLayer", "upper body", scene);
    CastToAnimBlendSource(Make("AnimBlendSource", "walk source", layer))->SetAnimSlotName("walk");
    Make("BoneAttacher", "hand", scene, Vector(0.3f, 1.4f, 0));
    Make("PropertySequenceNode", "door sequence", world);
    // A static floor and a box 5 m above it that falls onto it.
    CollisionBoxNode* floor = static_cast<CollisionBoxNode*>(Make("CollisionBoxNode", "floor", world));
    floor->SetWidth(20.0f);
    floor->SetDepth(20.0f);
    floor->SetHeight(1.0f);
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(Make("CollisionBoxNode", "falling box", world,
                                                                 Vector(0, 5.5f, 0)));
    box->SetWidth(1.0f);
    box->SetDepth(1.0f);
    box->SetHeight(1.0f);
    box->SetMovementType(2);
    // Without pivot sheets the node masks are what lets the two collide.
    floor->SetNodeCollisionMask(1);
    box->SetNodeCollisionMask(1);
    Make("TerrainNode", "ground", world);
    Make("CollisionNode", "gate post left", world, Vector(-1, 0, 4));
    Make("CollisionNode", "gate post right", world, Vector(1, 0, 4));
    Make("GrassCollisionNode", "grass trail", world, Vector(0, 0, -2));
    ASSERT_TRUE(WriteFile(data + kScenePath, scene, "sample"));
    DeleteEntity(crate);
    DeleteEntity(scene);
  }
};

TEST_F(SampleSceneTest, LoadsAndPlays) {
  if (const char* target = std::getenv("VELMAR_WRITE_SAMPLE_SCENE")) {
    InitDirectoryRoots(target, nullptr, nullptr, nullptr);
    WriteSampleFiles(target);
  }
  InitDirectoryRoots(RepositoryData().c_str(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(m_scene->LoadSceneFile(kScenePath));
  EXPECT_TRUE(m_scene->GetIsLoaded());
  Camera* camera = CastToCamera(m_scene->FindByName("gamecamera"));
  ASSERT_NE(camera, nullptr);
  EXPECT_FLOAT_EQ(camera->GetFOVVertical(), 60.0f);
  EXPECT_NE(m_scene->FindByType(FindEntityTypeByName("Light")), nullptr);
  FragmentNode* crate = CastToFragmentNodeClass(m_scene->FindByName("crate"));
  ASSERT_NE(crate, nullptr);
  EXPECT_STREQ(crate->GetFragmentName(), kCratePath);
  ASSERT_NE(crate->FindByName("board2"), nullptr);
  const Vector board = CastToPivotNode(crate->FindByName("board2"))->GetWorldPos();
  EXPECT_FLOAT_EQ(board.x, 1.0f);
  EXPECT_FLOAT_EQ(board.y, 1.0f);
  AnimSlot* slot = CastToAnimSlot(m_scene->FindByName("walk"));
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(CastToAnimLayer(m_scene->FindByName("upper body")), nullptr);
  AnimBlendSource* source = CastToAnimBlendSource(m_scene->FindByName("walk source"));
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(source->GetAnimSlotName(), "walk");
  EXPECT_NE(CastToBoneAttacher(m_scene->FindByName("hand")), nullptr);
  EXPECT_NE(m_scene->FindByName("door sequence"), nullptr);
  CollisionBoxNode* box = static_cast<CollisionBoxNode*>(m_scene->FindByName("falling box"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetType(), CollisionBoxNode::s_type);
  EXPECT_EQ(box->GetMovementType(), 2);
  EXPECT_EQ(box->GetWidth(), 1.0f);
  EXPECT_FLOAT_EQ(box->GetWorldPos().y, 5.5f);
  CollisionBoxNode* floor = static_cast<CollisionBoxNode*>(m_scene->FindByName("floor"));
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->GetMovementType(), 0);
  EXPECT_EQ(floor->GetDepth(), 20.0f);
  EXPECT_EQ(floor->GetNodeCollisionMask() & box->GetNodeCollisionMask(), 1);
  EXPECT_NE(m_scene->FindByType(FindEntityTypeByName("TerrainNode")), nullptr);
  CollisionNode* post = CastToCollisionNode(m_scene->FindByName("gate post right"));
  ASSERT_NE(post, nullptr);
  EXPECT_FLOAT_EQ(post->GetWorldPos().z, 4.0f);
  EXPECT_NE(CastToCollisionNode(m_scene->FindByName("gate post left")), nullptr);
  Node* grass = m_scene->FindByName("grass trail");
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(grass->GetType(), FindEntityTypeByName("GrassCollisionNode"));
  m_scene->StartPlay();
  m_scene->ChooseCurrentCamera();
  EXPECT_EQ(m_scene->GetCurrentCamera(), camera);
  TickAfter(16);
  m_scene->Render();
  EXPECT_EQ(GetFrameClock().renderFrameCount, 1u);
}

TEST_F(SampleSceneTest, MissingOrCorruptSceneFileFailsTheLoad) {
  ScopedTempDir dir;
  FILE* file = std::fopen((dir.Path() + "/corrupt.scene").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("not a scene", file);
  std::fclose(file);
  InitDirectoryRoots(dir.Path().c_str(), nullptr, nullptr, nullptr);
  EXPECT_FALSE(m_scene->LoadSceneFile("/none.scene"));
  EXPECT_FALSE(m_scene->GetIsLoaded());
  EXPECT_EQ(m_scene->GetFirstChild(), nullptr);
  EXPECT_FALSE(m_scene->LoadSceneFile("/corrupt.scene"));
  EXPECT_FALSE(m_scene->GetIsLoaded());
  EXPECT_EQ(m_scene->GetFirstChild(), nullptr);
}

}  // namespace
