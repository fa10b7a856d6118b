// The physics steps: the system made and deleted at its slots, the scene
// render's start of the frame's steps, and the box when no SDK can be made.
#include "main/physicssteps.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "main/velmarengine.h"
#include "tests/support/fakepivotbooks.h"
#include "tests/support/fakescene.h"

namespace {

NxPhysicsSDK* NoSdk(NxUserAllocator*, NxUserOutputStream*) { return nullptr; }

class FrameSource : public PhysicsFrameSource {
public:
  int32_t GetFrameCounter() override { return frame; }
  float GetScaledFrameTime() override { return scaledTime; }
  int32_t frame = 0;
  float scaledTime = 0.0f;
};

TEST(PhysicsStepsDeathTest, WithoutAnSdkTheBoxInThePlatformLanguageEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* locale;
    const char* pattern;
  } cases[] = {{"C", "PhysX problem: VelmarMulti needs PhysX driver version 2\\.8\\.1 installed\\."},
               {"de_DE.UTF-8", "PhysX-Problem: VelmarMulti .*Version 2\\.8\\.1\\."}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          setenv("LC_ALL", c.locale, 1);
          MemoryManager::Get().SetUpAllocators(MemorySettings());
          VelmarEngineClass engine;
          SetPhysicsSdkFactory(NoSdk);
          CreatePhysicsSystem(engine);
        },
        ::testing::ExitedWithCode(1), c.pattern)
        << c.locale;
  }
}

TEST(PhysicsStepsTest, TheSystemLivesBetweenItsStepsAndIsTheScenesPhysics) {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  VelmarEngineClass engine;
  FrameSource source;
  SetPhysicsFrameSource(&source);
  SetPhysicsSdkFactory(nullptr);
  CreatePhysicsSystem(engine);
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  ASSERT_NE(system, nullptr);
  EXPECT_FALSE(system->UsesHardware());
  ASSERT_NE(Physics::GetSceneLink(), nullptr);
  EXPECT_EQ(Physics::GetSceneLink()->GetFrameCounter(), 0);
  // The scene root reaches the system through its physics service.
  ScenePhysics* physics = GetScenePhysics();
  ASSERT_NE(physics, nullptr);
  // No scene: stopped, so the render point starts nothing.
  source.scaledTime = 0.05f;
  physics->StartFramePhysics(0.05f);
  EXPECT_FALSE(system->IsRunning(Physics::kRigidScene));
  EXPECT_EQ(system->GetAccumulator(), 0.0f);
  // A job in flight at shutdown is finished before the scheduler drains.
  system->StartSimulation(Physics::kRigidScene);
  ASSERT_TRUE(system->IsRunning(Physics::kRigidScene));
  TakePhysicsResultsBeforeDrain(engine);
  EXPECT_FALSE(system->IsRunning(Physics::kRigidScene));
  system->StartSimulation(Physics::kRigidScene);
  physics->TakeAllResults();
  EXPECT_FALSE(system->IsRunning(Physics::kRigidScene));
  DestroyPhysicsSystem(engine);
  EXPECT_EQ(GetScenePhysics(), nullptr);
  EXPECT_EQ(Physics::PhysicsSystem::Get(), nullptr);
  EXPECT_EQ(Physics::GetSceneLink(), nullptr);
  SetPhysicsFrameSource(nullptr);
}

TEST(PhysicsStepsTest, CollisionNodesMadeWhileTheSystemExistsAnswerToThePhysicsSystem) {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  InitPropertyRegistry();
  InitMessageRegistry();
  DataTypeRegistry* types = new DataTypeRegistry();
  types->CreateBuiltinDataTypes();
  EntityRegistry* registry = new EntityRegistry();
  RegisterEntityType();
  RegisterSceneGraphTypes();
  {
    FakePivotBooks books;
    books.AddSheet(books.AddBook(CollisionNode::kDefaultPivotBook), "default", 3, 0x10).materialIndex = 7;
    FakeScene scene;
    VelmarEngineClass engine;
    SetPhysicsSdkFactory(nullptr);
    CreatePhysicsSystem(engine);
    Physics::SceneLink* link = Physics::GetSceneLink();
    ASSERT_NE(link, nullptr);
    Node* root = static_cast<Node*>(Node::s_type->CreateInstance(0));
    scene.m_root = root;
    CollisionNode* node = static_cast<CollisionNode*>(CollisionNode::s_type->CreateInstance(0));
    node->SetParent(root);
    Entity* pivot = PivotNode::s_type->CreateInstance(0);
    Physics::CollisionNodeLink* view = link->CastToCollisionNode(node);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(link->CastToCollisionNode(pivot), nullptr);
    node->SetNodeCollisionMask(6);
    EXPECT_EQ(view->GetNodeMask(), 6u);
    EXPECT_EQ(view->GetPivotSheetCollisionMask(), 0x10u);
    // Shapes of the node carry its sheet's material.
    EXPECT_EQ(view->GetPivotSheetMaterialIndex(), 7);
    EXPECT_EQ(view->GetLastSyncFrame(), -1);
    view->SetLastSyncFrame(4);
    EXPECT_EQ(view->GetLastSyncFrame(), 4);
    // After the scenes are rebuilt every collision node of the scene
    // updates its world transform, which selects its sheet again.
    books.m_applied.clear();
    link->UpdateCollisionNodeTransforms();
    ASSERT_EQ(books.m_applied.size(), 1u);
    EXPECT_EQ(books.m_applied[0].second, node);
    // Capsule collision nodes give character controllers their size and place.
    UnregisterCollisionVolumeNodeTypes();
    RegisterCollisionVolumeNodeTypes();
    CollisionCapsuleNode* capsule =
        static_cast<CollisionCapsuleNode*>(CollisionCapsuleNode::s_type->CreateInstance(0));
    capsule->SetParent(root);
    capsule->SetWidth(1.0f);
    capsule->SetHeight(3.0f);
    capsule->GetTransform().SetWorldPosition(Vector(2, 1, 5));
    float width = 0, height = 0;
    Vector position;
    ASSERT_TRUE(link->GetCapsuleNode(capsule, width, height, position));
    EXPECT_FLOAT_EQ(width, 1.0f);
    EXPECT_FLOAT_EQ(height, 3.0f);
    EXPECT_FLOAT_EQ(position.x, 2.0f);
    EXPECT_FLOAT_EQ(position.z, 5.0f);
    EXPECT_FALSE(link->GetCapsuleNode(node, width, height, position));
    EXPECT_FALSE(link->GetCapsuleNode(nullptr, width, height, position));
    DestroyPhysicsSystem(engine);
    CollisionNode* later = static_cast<CollisionNode*>(CollisionNode::s_type->CreateInstance(0));
    EXPECT_EQ(later->GetAttachment(), nullptr);
    DeleteEntity(later);
    DeleteEntity(pivot);
    DeleteEntity(root);
  }
  UnregisterCollisionVolumeNodeTypes();
  UnregisterSceneGraphTypes();
  UnregisterEntityType();
  delete registry;
  delete types;
  ShutdownScriptRegistries();
  ClearEnumValueTable();
  ClearMessageHandlerTable();
  FreeEntityRefRecords();
}

}  // namespace
