// The physics steps: the system made and deleted at its slots, the scene
// render's start of the frame's steps, and the box when no SDK can be made.
#include "main/physicssteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/bodyservices.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/collision/physx/physx_nocollision.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/collision/physx/physx_trigger.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "libs/toolbox/str.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "main/physicsbodies.h"
#include "main/velmarengine.h"
#include "libs/adapter/dx9/gfx.h"
#include "platform/d3d9/d3d9.h"
#include "tests/support/clothgeometry.h"
#include "tests/support/assetkit.h"
#include "tests/support/clothflagdata.h"
#include "tests/support/samplehumanoid.h"
#include "tests/support/scriptkit.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/fakescene.h"
#include "tests/support/logcapture.h"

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
    AssetKit assets;
    FakeScene scene;
    VelmarEngineClass engine;
    SetPhysicsSdkFactory(nullptr);
    CreatePhysicsSystem(engine);
    // The default book's sheet, its material made by the physics system.
    PivotBookKit books;
    PivotSheet* sheet = PivotBookKit::SheetOf(books.MakeBook(CollisionNode::kDefaultPivotBook, {"default"}), 0);
    ASSERT_NE(sheet, nullptr);
    sheet->SetCollisionMask(0x10);
    ASSERT_NE(sheet->GetMaterialIndex(), 0);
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
    EXPECT_EQ(view->GetPivotSheetMaterialIndex(), sheet->GetMaterialIndex());
    EXPECT_EQ(view->GetLastSyncFrame(), -1);
    view->SetLastSyncFrame(4);
    EXPECT_EQ(view->GetLastSyncFrame(), 4);
    // After the scenes are rebuilt every collision node of the scene
    // updates its world transform, which selects its sheet again: the node
    // is the sheet's user once more.
    ASSERT_EQ(sheet->GetUserCount(), 1);
    sheet->RemoveUser(node);
    link->UpdateCollisionNodeTransforms();
    EXPECT_EQ(sheet->GetUserCount(), 1);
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
    assets.Manager().DeleteAllAssets();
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

namespace {

// While the physics system exists a model resource's set-up is the physics
// articulated body: one actor per collision pivot, joints generated for an
// articulated model, and its derived stream form.
TEST(PhysicsStepsTest, ModelResourcesBuildTheirBodiesWhileTheSystemExists) {
  ScriptKit scripts;
  AssetKit assets;
  ASSERT_NE(ModelRes::Register(), nullptr);
  Physics::RegisterRigidBodyType();
  Physics::RegisterJointTypes();
  Physics::RegisterArticulatedBodyType();
  VelmarEngineClass engine;
  SetPhysicsSdkFactory(nullptr);
  CreatePhysicsSystem(engine);
  {
    ModelRes* model = CastToModelRes(assets.MakeAsset(ModelRes::s_type, "/models/arm.model"));
    ASSERT_NE(model, nullptr);
    ModelSource source;
    source.articulated = true;
    source.pivots.Resize(3);
    const char* names[] = {"Shoulder", "Elbow", "Wrist"};
    for (int i = 0; i < 3; ++i) {
      source.pivots[i].name = names[i];
      source.pivots[i].id = i + 1;
      source.pivots[i].parentId = i;  // a chain: 0 is the root
      source.pivots[i].position = Vector4(i == 0 ? 0.0f : 1.0f, 0, 0, 0);
      if (i == 1) continue;  // the elbow has no collision
      ModelCollisionShape shape;
      shape.volume = new CollisionBox(0.2f, 0.2f, 0.2f);
      source.pivots[i].collisionShapes.PushBack(shape);
    }
    source.pivots[0].parentId = -1;
    ASSERT_TRUE(model->LoadFromSource(source));
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    ASSERT_TRUE(model->GetArticulatedBody()->Write(writer));
    // Settings words, then the actor count and pivots, cloth actors, cloths,
    // and the one joint from the wrist to the shoulder.
    const uint8_t* bytes = stream.GetData();
    int32_t settings = 0;
    std::memcpy(&settings, bytes, 4);
    size_t at = 4 + static_cast<size_t>(settings) * 4;
    int32_t actors = 0;
    std::memcpy(&actors, bytes + at, 4);
    EXPECT_EQ(2, actors);
    uint16_t pivots[2] = {0, 0};
    std::memcpy(pivots, bytes + at + 4, 4);
    EXPECT_EQ(0, pivots[0]);
    EXPECT_EQ(2, pivots[1]);
    at += 4 + 4 + 4 + 4;
    int32_t joint[3] = {0, 0, 0};
    std::memcpy(joint, bytes + at, 12);
    EXPECT_EQ(1, joint[0]);
    EXPECT_EQ(0, joint[1]);  // parent: the shoulder's actor
    EXPECT_EQ(1, joint[2]);  // child: the wrist's
    EXPECT_EQ(at + 12, static_cast<size_t>(stream.GetSize()));

    // A cloth mesh under the wrist: a cloth of the template, named after
    // its material, its fixed vertices pinned to the wrist's parent pivot.
    D3D9ResetVirtualAdapter();
    std::unique_ptr<Gfx> gfx(CreateGfx(64, 64, 64, 64, 0));
    ASSERT_NE(gfx, nullptr);
    Physics::RegisterClothType();
    ModelRes* flagged = CastToModelRes(assets.MakeAsset(ModelRes::s_type, "/models/flaggedarm.model"));
    ModelSource withCloth;
    withCloth.pivots.Resize(2);
    withCloth.pivots[0].name = "Shoulder";
    withCloth.pivots[0].id = 1;
    ModelCollisionShape box;
    box.volume = new CollisionBox(0.2f, 0.2f, 0.2f);
    withCloth.pivots[0].collisionShapes.PushBack(box);
    withCloth.pivots[1].name = "Wrist";
    withCloth.pivots[1].id = 2;
    withCloth.pivots[1].parentId = 1;
    ModelSourceMesh sleeve;
    sleeve.materialName = "sleeve";
    sleeve.geometry = MakeClothGridGeometry(3, 0.5f);
    withCloth.pivots[1].meshes.PushBack(sleeve);
    ASSERT_TRUE(flagged->LoadFromSource(withCloth));
    Physics::ArticulatedBody* body = GetModelTemplateBody(flagged);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(1, body->GetClothCount());
    const Physics::Cloth* cloth = body->GetCloth(0);
    EXPECT_STREQ("sleeve", cloth->GetName());
    EXPECT_EQ(1, cloth->GetUserID());
    EXPECT_EQ(flagged->GetMesh(1, 0, 0)->GetClothData(), cloth->GetClothData());
    ASSERT_EQ(3, cloth->GetFixPoints().Count());
    EXPECT_EQ(0, cloth->GetFixPoints()[0].parent);
    assets.Manager().DeleteAllAssets();
    Physics::UnregisterClothType();
  }
  DestroyPhysicsSystem(engine);
  Physics::UnregisterArticulatedBodyType();
  Physics::UnregisterJointTypes();
  Physics::UnregisterRigidBodyType();
  Physics::UnregisterActorType();
  ModelRes::Unregister();
}


// The bone a body actor stands on (its pivot is the bone's index plus one).
int SampleBoneOfActor(const Physics::Actor* actor) { return actor ? actor->GetUserID() - 1 : -1; }

// The nearest bone above bone that carries a ragdoll part, -1 for none.
int SampleRagdollParentBone(int bone) {
  for (int up = kSampleHumanoidBones[bone].parent; up >= 0; up = kSampleHumanoidBones[up].parent)
    for (int i = 0; i < kSampleHumanoidRagdollPartCount; ++i)
      if (FindSampleHumanoidBone(kSampleHumanoidRagdollParts[i].bone) == up) return up;
  return -1;
}

// The sample humanoid as a ragdoll: one actor on each bone of its part
// table (the bones the ragdoll set-up gives masses), none elsewhere, and
// every joint holding a part to the part of its nearest bone above; each
// actor stands where its bone's joint is.
TEST(PhysicsStepsTest, TheSampleHumanoidIsARagdollOfItsPartsJoinedDownTheSkeleton) {
  ScriptKit scripts;
  AssetKit assets;
  ASSERT_NE(ModelRes::Register(), nullptr);
  Physics::RegisterRigidBodyType();
  Physics::RegisterJointTypes();
  Physics::RegisterArticulatedBodyType();
  VelmarEngineClass engine;
  SetPhysicsSdkFactory(nullptr);
  CreatePhysicsSystem(engine);
  {
    ModelRes* model = CastToModelRes(assets.MakeAsset(ModelRes::s_type, "/models/ragdollhumanoid.model"));
    ASSERT_NE(model, nullptr);
    ModelSource source;
    FillSampleHumanoidSource(source, "/textures/hero.bmp");
    AddSampleHumanoidRagdoll(source);
    ASSERT_TRUE(model->LoadFromSource(source));
    Physics::ArticulatedBody* body = GetModelTemplateBody(model);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(kSampleHumanoidRagdollPartCount, body->GetActorCount());
    std::vector<int> bones;
    for (int i = 0; i < body->GetActorCount(); ++i) bones.push_back(SampleBoneOfActor(body->GetActor(i)));
    // Each actor stands on its bone's joint, in the model's space (the
    // origin kSampleHumanoidOriginHeight above the soles).
    for (int i = 0; i < body->GetActorCount(); ++i) {
      const int bone = bones[static_cast<size_t>(i)];
      ASSERT_GE(bone, 0) << i;
      const Vector at = body->GetActor(i)->GetWorldMatrix().GetTranslation();
      const Vector joint = kSampleHumanoidBones[bone].joint - Vector(0.0f, kSampleHumanoidOriginHeight, 0.0f);
      EXPECT_NEAR(joint.x, at.x, 1e-4f) << kSampleHumanoidBones[bone].name;
      EXPECT_NEAR(joint.y, at.y, 1e-4f) << kSampleHumanoidBones[bone].name;
      EXPECT_NEAR(joint.z, at.z, 1e-4f) << kSampleHumanoidBones[bone].name;
    }
    for (int i = 0; i < kSampleHumanoidRagdollPartCount; ++i) {
      const int bone = FindSampleHumanoidBone(kSampleHumanoidRagdollParts[i].bone);
      ASSERT_GE(bone, 0) << kSampleHumanoidRagdollParts[i].bone;
      EXPECT_EQ(1, std::count(bones.begin(), bones.end(), bone)) << kSampleHumanoidRagdollParts[i].bone;
    }
    ASSERT_EQ(kSampleHumanoidRagdollPartCount - 1, body->GetJointCount());
    for (int j = 0; j < body->GetJointCount(); ++j) {
      const int child = SampleBoneOfActor(body->GetJoint(j)->GetChildActor());
      const int parent = SampleBoneOfActor(body->GetJoint(j)->GetParentActor());
      ASSERT_GE(child, 0) << j;
      EXPECT_EQ(SampleRagdollParentBone(child), parent) << kSampleHumanoidBones[child].name;
    }
    assets.Manager().DeleteAllAssets();
  }
  DestroyPhysicsSystem(engine);
  Physics::UnregisterArticulatedBodyType();
  Physics::UnregisterJointTypes();
  Physics::UnregisterRigidBodyType();
  Physics::UnregisterActorType();
  ModelRes::Unregister();
}

}  // namespace

namespace {

// While the physics system exists, collision nodes hold physics
// articulated bodies of real actors and joint nodes hold real D6 joints: a
// fixed joint holds a dynamic box in the air while a free one beside it
// falls.
class SceneBodiesTest : public ::testing::Test {
protected:
  void SetUp() override {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    InitPropertyRegistry();
    InitMessageRegistry();
    m_types = new DataTypeRegistry();
    m_types->CreateBuiltinDataTypes();
    m_registry = new EntityRegistry();
    RegisterEntityType();
    RegisterSceneGraphTypes();
    Physics::RegisterActorType();
    Physics::RegisterRigidBodyType();
    Physics::RegisterTriggerType();
    Physics::RegisterNoCollisionType();
    Physics::RegisterJointTypes();
    Physics::RegisterArticulatedBodyType();
    Physics::RegisterClothType();
    RegisterCollisionVolumeNodeTypes();
    m_assets.reset(new AssetKit());
    m_scene.reset(new FakeScene());
    SetPhysicsFrameSource(&m_source);
    SetPhysicsSdkFactory(nullptr);
    CreatePhysicsSystem(m_engine);
    m_books.reset(new PivotBookKit());
    ASSERT_NE(m_books->MakeBook(CollisionVolumeNode::kPivotBookName, {"stone"}), nullptr);
    ASSERT_NE(m_books->MakeBook(CollisionNode::kDefaultPivotBook, {"default"}), nullptr);
    m_root = static_cast<Node*>(Node::s_type->CreateInstance(0));
    m_scene->m_root = m_root;
  }
  void TearDown() override {
    Physics::PhysicsSystem::Get()->TakeAllResults();
    for (Entity* entity : m_entities) DeleteEntity(entity);
    DeleteEntity(m_root);
    DestroyPhysicsSystem(m_engine);
    SetPhysicsFrameSource(nullptr);
    m_scene.reset();
    m_assets->Manager().DeleteAllAssets();
    m_books.reset();
    m_assets.reset();
    UnregisterCollisionVolumeNodeTypes();
    Physics::UnregisterClothType();
    Physics::UnregisterArticulatedBodyType();
    Physics::UnregisterJointTypes();
    Physics::UnregisterNoCollisionType();
    Physics::UnregisterTriggerType();
    Physics::UnregisterRigidBodyType();
    Physics::UnregisterActorType();
    UnregisterSceneGraphTypes();
    UnregisterEntityType();
    delete m_registry;
    delete m_types;
    ShutdownScriptRegistries();
    ClearEnumValueTable();
    ClearMessageHandlerTable();
    FreeEntityRefRecords();
  }

  CollisionBoxNode* Box(int movementType, float y) {
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(CollisionBoxNode::s_type->CreateInstance(0));
    box->SetParent(m_root);
    box->SetMovementType(movementType);
    box->GetTransform().SetWorldPosition(Vector(0, y, 0));
    box->UpdateWorldTransform();
    return box;
  }
  static Physics::RigidBody* ActorOf(CollisionNode* node) {
    Physics::ArticulatedBody* body = Physics::CastToArticulatedBody(node->GetArticulatedBody());
    return body ? body->GetActor(0) : nullptr;
  }
  void Frames(int count) {
    Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
    m_scene->m_playMode = 0;
    for (int i = 0; i < count; ++i) {
      m_source.scaledTime = 1.0f / 60.0f;
      system->TakeAllResults();
      Physics::StartFramePhysics();
      ++m_source.frame;
    }
    system->TakeAllResults();
  }

  // A cloth of the flag data owned by node for a pivot and mesh, its top
  // at height y, pinned along its top when asked.
  Physics::Cloth* Flag(Entity* node, int pivot, int mesh, float y, bool pinned) {
    Physics::Actor* actor = Physics::PhysicsSystem::Get()->CreatePhysicsActor(
        Physics::kClothScene, Physics::PHYSICS_TYPE_CLOTH, Physics::MOVEMENT_TYPE_DYNAMIC, node);
    Physics::Cloth* cloth = Physics::CastToCloth(actor);
    if (!cloth) return nullptr;
    m_entities.push_back(cloth);
    cloth->SetUserID(pivot);
    cloth->SetMeshIndex(mesh);
    Matrix44 world;
    world.SetTranslation(Vector(0, y, 0));
    cloth->StoreSimulatedWorldMatrix(world);
    cloth->SetClothData(m_flag.get());
    if (pinned) cloth->AddFixPoints(-1);
    cloth->CreatePhysXActor();
    return cloth;
  }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
  std::vector<Entity*> m_entities;
  std::unique_ptr<ClothMeshData> m_flag = MakeFlagClothData(4, 0.25f, 0);
  std::unique_ptr<AssetKit> m_assets;
  std::unique_ptr<PivotBookKit> m_books;
  std::unique_ptr<FakeScene> m_scene;
  FrameSource m_source;
  VelmarEngineClass m_engine;
  Node* m_root = nullptr;
};

TEST_F(SceneBodiesTest, CollisionNodesHoldRealActorsAndJointNodesRealJoints) {
  CollisionBoxNode* ground = Box(Physics::MOVEMENT_TYPE_STATIC, 0.0f);
  CollisionBoxNode* hanging = Box(Physics::MOVEMENT_TYPE_DYNAMIC, 4.0f);
  CollisionBoxNode* free = Box(Physics::MOVEMENT_TYPE_DYNAMIC, 4.0f);
  free->GetTransform().SetWorldPosition(Vector(20, 4, 0));
  free->UpdateWorldTransform();
  Physics::RigidBody* groundActor = ActorOf(ground);
  Physics::RigidBody* hangingActor = ActorOf(hanging);
  ASSERT_NE(groundActor, nullptr);
  ASSERT_NE(hangingActor, nullptr);
  // The node's embedded actor is its body's, live in the rigid scene.
  EXPECT_EQ(ground->GetActor(), groundActor);
  EXPECT_NE(groundActor->GetPhysXActor(), nullptr);
  EXPECT_NE(hangingActor->GetPhysXActor(), nullptr);
  EXPECT_EQ(hangingActor->GetOwner(), hanging);

  EmbeddedJointNode* joint = static_cast<EmbeddedJointNode*>(EmbeddedJointNode::s_type->CreateInstance(0));
  joint->SetParent(m_root);
  joint->GetTransform().SetWorldPosition(Vector(0, 2, 0));
  Physics::D6Joint* d6 = Physics::CastToD6Joint(joint->GetJoint());
  ASSERT_NE(d6, nullptr);
  EXPECT_EQ(d6->GetOwner(), joint);
  d6->SetMainJointType(Physics::JOINT_FIXED);
  ASSERT_TRUE(joint->SetChildNode(hanging));
  ASSERT_TRUE(joint->SetParentNode(ground));
  EXPECT_EQ(d6->GetChildActor(), hangingActor);
  EXPECT_EQ(d6->GetParentActor(), groundActor);
  EXPECT_TRUE(d6->GetEnabled());
  EXPECT_NE(d6->GetPhysXJoint(), nullptr);

  Frames(60);
  EXPECT_NEAR(hanging->GetWorldPos().y, 4.0f, 0.05f);
  EXPECT_NEAR(hangingActor->GetWorldPos().y, 4.0f, 0.05f);
  EXPECT_LT(free->GetWorldPos().y, 0.0f);
}

// As a run ends the current scene's cloths and ragdolls are logged: a flag
// pinned along its top by its lowest vertex, hanging below the pins; a body
// of two dynamic rigid bodies by its first actor's height; a body of one
// actor, or with a kinematic one, is no ragdoll; a joint node's live joint
// by the height of the actor it holds.
TEST_F(SceneBodiesTest, TheScenesClothsAndRagdollsAreLoggedAsTheRunLeavesThem) {
  Node* flagNode = static_cast<Node*>(CollisionNode::s_type->CreateInstance(0));
  flagNode->SetParent(m_root);
  flagNode->SetName("flag");
  Physics::Cloth* flag = Flag(flagNode, 0, 0, 5.0f, true);
  ASSERT_NE(flag, nullptr);
  flag->SetName("banner");
  CollisionBoxNode* ragdoll = Box(Physics::MOVEMENT_TYPE_DYNAMIC, 10.0f);
  ragdoll->SetName("ragdoll");
  CollisionBoxNode* single = Box(Physics::MOVEMENT_TYPE_DYNAMIC, 10.0f);
  single->SetName("single");
  CollisionBoxNode* held = Box(Physics::MOVEMENT_TYPE_KINEMATIC, 10.0f);
  held->SetName("held");
  for (CollisionBoxNode* node : {ragdoll, held}) {
    Physics::Actor* second = Physics::PhysicsSystem::Get()->CreatePhysicsActor(
        Physics::kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY, node->GetMovementType(), node);
    GetSceneCollisionPhysics()->AddActor(node->GetArticulatedBody(), second);
    ASSERT_EQ(2, Physics::CastToArticulatedBody(node->GetArticulatedBody())->GetActorCount());
  }
  CollisionBoxNode* post = Box(Physics::MOVEMENT_TYPE_STATIC, 20.0f);
  CollisionBoxNode* gate = Box(Physics::MOVEMENT_TYPE_DYNAMIC, 20.0f);
  gate->GetTransform().SetWorldPosition(Vector(4, 20, 0));
  gate->UpdateWorldTransform();
  gate->SetName("gate");
  EmbeddedJointNode* hinge = static_cast<EmbeddedJointNode*>(EmbeddedJointNode::s_type->CreateInstance(0));
  hinge->SetParent(m_root);
  hinge->SetName("hinge");
  hinge->GetTransform().SetWorldPosition(Vector(2, 20, 0));
  Physics::CastToD6Joint(hinge->GetJoint())->SetMainJointType(Physics::JOINT_FIXED);
  ASSERT_TRUE(hinge->SetChildNode(gate));
  ASSERT_TRUE(hinge->SetParentNode(post));
  // An unbound joint node is not logged.
  Node* loose = static_cast<Node*>(EmbeddedJointNode::s_type->CreateInstance(0));
  loose->SetParent(m_root);
  loose->SetName("loose");
  Frames(30);
  float lowest = 1e9f;
  for (uint32_t v = 0; v < flag->GetNumVertices(); ++v)
    lowest = std::min(lowest, flag->GetVertexPosition(static_cast<int32_t>(v)).y);
  // The 4 x 4 flag of 0.25 m hangs 0.75 m below its pins, a little more
  // as it stretches.
  EXPECT_LT(lowest, 5.0f - 0.7f);
  EXPECT_GT(lowest, 5.0f - 1.0f);
  const float fallen = ActorOf(ragdoll)->GetWorldPos().y;
  LogCapture log;
  TakePhysicsResultsBeforeDrain(m_engine);
  std::vector<std::string> lines;
  for (const std::string& line : log.Lines())
    if (line.compare(0, 10, "[Physics] ") == 0) lines.push_back(line);
  const std::vector<std::string> expected = {
      std::string(fstr("[Physics] flag: cloth banner has its lowest vertex at height %.3f\n", lowest).CStr()),
      std::string(fstr("[Physics] ragdoll: ragdoll of 2 actors at height %.3f\n", fallen).CStr()),
      std::string(fstr("[Physics] hinge: joint holds gate at height %.3f\n", ActorOf(gate)->GetWorldPos().y).CStr())};
  EXPECT_EQ(expected, lines);
  EXPECT_NEAR(ActorOf(gate)->GetWorldPos().y, 20.0f, 0.05f) << "the fixed joint holds the gate up";
}

// A new physics type replaces the body's actor: a trigger is one of the
// body's rigid bodies, an actor without collision one of its plain actors.
TEST_F(SceneBodiesTest, ChangingThePhysicsTypeReplacesTheBodysActor) {
  CollisionBoxNode* box = Box(Physics::MOVEMENT_TYPE_STATIC, 0.0f);
  Physics::RigidBody* first = ActorOf(box);
  ASSERT_NE(first, nullptr);
  box->SetPhysicsType(2);
  Physics::RigidBody* trigger = ActorOf(box);
  ASSERT_NE(trigger, nullptr);
  EXPECT_TRUE(trigger->GetType()->IsOfType(Physics::Trigger::s_type));
  EXPECT_EQ(box->GetActor(), trigger);
  box->SetPhysicsType(0);
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = box->GetArticulatedBody();
  ASSERT_EQ(physics->GetActorCount(body), 1);
  Entity* plain = physics->GetActor(body, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->GetType()->IsOfType(Physics::NoCollision::s_type));
  EXPECT_EQ(box->GetActor(), plain);
  EXPECT_EQ(GetSceneBodyPhysics()->GetActorPivotIndex(body, 0), 0);
  EXPECT_FALSE(GetSceneBodyPhysics()->IsRigidBody(plain));
}

}  // namespace

namespace {

// Cloth render instances find the simulated vertices of their node's cloth
// of their pivot and mesh: a pinned flag's top row stays while a free
// flag's bottom vertex falls, and only steps of the current frame count.
TEST_F(SceneBodiesTest, ClothInstancesReadTheSimulatedVerticesOfTheirNodesCloth) {
  ClothSimulation* simulation = GetClothSimulation();
  ASSERT_NE(simulation, nullptr);
  Node* pinnedNode = static_cast<Node*>(CollisionNode::s_type->CreateInstance(0));
  Node* freeNode = static_cast<Node*>(CollisionNode::s_type->CreateInstance(0));
  pinnedNode->SetParent(m_root);
  freeNode->SetParent(m_root);
  ASSERT_NE(Flag(pinnedNode, 2, 1, 5.0f, true), nullptr);
  ASSERT_NE(Flag(freeNode, 2, 1, 5.0f, false), nullptr);
  EXPECT_EQ(simulation->GetFixedStepCount(), 0);
  Frames(30);
  // One more frame whose cloth results are taken within it, as the
  // renderer does before it updates its cloth instances.
  m_source.scaledTime = 1.0f / 60.0f;
  Physics::StartFramePhysics();
  Physics::PhysicsSystem::Get()->TakeAllResults();
  EXPECT_EQ(simulation->GetFixedStepCount(), 1);
  const vec<Vector>* pinned = simulation->FindSimulatedVertices(pinnedNode, 2, 1);
  const vec<Vector>* free = simulation->FindSimulatedVertices(freeNode, 2, 1);
  ASSERT_NE(pinned, nullptr);
  ASSERT_NE(free, nullptr);
  ASSERT_EQ(pinned->Count(), 16);
  ASSERT_EQ(free->Count(), 16);
  EXPECT_NEAR((*pinned)[0].y, 5.0f, 1e-3f);
  EXPECT_NEAR((*pinned)[3].y, 5.0f, 1e-3f);
  // Half a second of free fall from 4.25 takes it more than a metre down.
  EXPECT_LT((*free)[15].y, 3.5f);
  EXPECT_GT((*pinned)[15].y, 3.5f);
  EXPECT_EQ(simulation->FindSimulatedVertices(freeNode, 2, 0), nullptr);
  EXPECT_EQ(simulation->FindSimulatedVertices(freeNode, 1, 1), nullptr);
  EXPECT_EQ(simulation->FindSimulatedVertices(m_root, 2, 1), nullptr);
  EXPECT_EQ(simulation->FindSimulatedVertices(nullptr, 2, 1), nullptr);
}

}  // namespace
