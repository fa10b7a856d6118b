/*
 * Sets up a scene whose collision nodes run on a real physics system, and records what reaches
 * them. SetUp registers the physics types, installs a factory that gives new nodes a TestNodeLink,
 * and makes m_books the scene's pivot books, so sheets applied through them pass
 * RecordingPivotBooks::Apply. Messages to a receiver end up in the static s_deliveries, which
 * SetUp clears for each test. TearDown deletes nodes and receivers before the assets, the system
 * and the types they depend on.
 */
#include "tests/kernel/scenegraph/collisionfixture.h"

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_nocollision.h"
#include "kernel/collision/physx/physx_trigger.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "main/physicsbodies.h"

// Static because the message handlers are plain functions that get only the receiver and the
// cells, not the fixture.
std::vector<CollisionNodeFixture::Delivery> CollisionNodeFixture::s_deliveries;

// Records first, then calls the real books even for the refused name, so a refusal changes the
// answer but not the work done.
bool RecordingPivotBooks::Apply(Entity* sheet, Entity* node) {
  const std::string name = GetSheetName(sheet);
  m_applied.emplace_back(name, node);
  const bool applied = AssetPivotBooks::Apply(sheet, node);
  return applied && name != m_refused;
}

uint16_t TestNodeLink::GetPivotSheetMaterialIndex() const {
  ScenePivotBooks* books = GetScenePivotBooks();
  Entity* sheet = m_node->GetPivotSheet();
  return books && sheet ? books->GetMaterialIndex(sheet) : 0;
}

namespace {

// Hands the fixture's scene to the factory below, which receives nothing but the node. Null
// outside a running fixture.
FakePhysicsScene* g_linkScene = nullptr;

CollisionNodeAttachment* MakeTestNodeLink(CollisionNode* node) {
  TestNodeLink* link = new TestNodeLink(node);
  if (g_linkScene) g_linkScene->AddCollisionNode(node, link);
  return link;
}

}  // namespace

// Reads the delivered value field by field.
struct ContactRecorder {
  // Reads fields by position, so the indices must follow the field order of s_contactInfoType.
  static void Record(void* receiver, ValueCell* a, const char* message) {
    const StructType* type = CollisionNode::s_contactInfoType;
    CollisionNodeFixture::Delivery d;
    d.receiver = static_cast<Entity*>(receiver);
    d.message = message;
    d.type = GetCellInt(type->GetFieldCells(a, 0));
    d.actorA = static_cast<Entity*>(GetCellPointer(type->GetFieldCells(a, 1)));
    d.actorB = static_cast<Entity*>(GetCellPointer(type->GetFieldCells(a, 2)));
    d.point = GetCellVector(type->GetFieldCells(a, 3));
    d.normal = GetCellVector(type->GetFieldCells(a, 4));
    d.t = GetCellFloat(type->GetFieldCells(a, 5));
    d.motion = GetCellVector(type->GetFieldCells(a, 6));
    CollisionNodeFixture::s_deliveries.push_back(d);
  }
  static void OnHit(void* receiver, ValueCell* a) { Record(receiver, a, "OnHit"); }
  static void OnLeave(void* receiver, ValueCell* a) { Record(receiver, a, "OnLeave"); }
};

void CollisionNodeFixture::SetUp() {
  SceneFixture::SetUp();
  s_deliveries.clear();
  Physics::RegisterActorType();
  Physics::RegisterRigidBodyType();
  Physics::RegisterTriggerType();
  Physics::RegisterNoCollisionType();
  Physics::RegisterJointTypes();
  Physics::RegisterArticulatedBodyType();
  m_physicsScene = new FakePhysicsScene();
  m_physicsScene->m_playMode = 1;
  g_linkScene = m_physicsScene;
  SetCollisionNodeAttachmentFactory(MakeTestNodeLink);
  m_system = Physics::PhysicsSystem::Create(false, false);
  // A failure here leaves SetUp early, yet TearDown still runs; that is why it tests m_system and
  // m_bookKit.
  ASSERT_NE(m_system, nullptr);
  MakeAssets();
  m_bookKit.reset(new PivotBookKit());
  m_defaultBook = m_bookKit->MakeBook(CollisionNode::kDefaultPivotBook, {"default", "trigger"});
  ASSERT_NE(PivotBookKit::SheetOf(m_defaultBook, 1), nullptr);
  // The two masks share no bit, so a mask seen in a test tells which sheet it came from.
  PivotBookKit::SheetOf(m_defaultBook, 0)->SetCollisionMask(0x1);
  PivotBookKit::SheetOf(m_defaultBook, 1)->SetCollisionMask(0x6);
  m_defaultSheetId = PivotBookKit::SheetIdOf(m_defaultBook, 0);
  m_triggerSheetId = PivotBookKit::SheetIdOf(m_defaultBook, 1);
  // The fixture's own reference keeps the book while nodes come and go.
  m_defaultBook->AddRef();
  m_previousBooks = SetScenePivotBooks(&m_books);
  InstallPhysicsBodySeams();
  m_receiverType = new EntityType("ContactReceiver", g_entityType);
  m_receiverType->AddMessageHandler("OnHit(PhysicsContactInfo)", ContactRecorder::OnHit, nullptr, "OnHit");
  m_receiverType->AddMessageHandler("OnLeave(PhysicsContactInfo)", ContactRecorder::OnLeave, nullptr, "OnLeave");
  m_receiverType->Finalize();
}

void CollisionNodeFixture::TearDown() {
  // Takes outstanding simulation results before deleting the nodes, whose bodies own the actors.
  if (m_system) m_system->TakeAllResults();
  DeleteAllNodes();
  SetCollisionNodeAttachmentFactory(nullptr);
  g_linkScene = nullptr;
  // Receivers are instances of m_receiverType and must go before it does.
  for (Entity* receiver : m_receivers) DeleteEntity(receiver);
  m_receivers.clear();
  delete m_receiverType;
  RemoveBodySeams();
  if (m_bookKit) SetScenePivotBooks(m_previousBooks);
  if (AssetManager* manager = AssetManager::GetInstance()) manager->DeleteAllAssets();
  m_defaultBook = nullptr;
  m_bookKit.reset();
  DeleteAssets();
  delete m_system;
  delete m_physicsScene;
  Physics::UnregisterArticulatedBodyType();
  Physics::UnregisterJointTypes();
  Physics::UnregisterNoCollisionType();
  Physics::UnregisterTriggerType();
  Physics::UnregisterRigidBodyType();
  Physics::UnregisterActorType();
  SceneFixture::TearDown();
}

// The fixture owns the receiver; a test that deletes one itself must also take it out of
// m_receivers.
Entity* CollisionNodeFixture::MakeReceiver() {
  Entity* receiver = m_receiverType->CreateInstance(0);
  m_receivers.push_back(receiver);
  return receiver;
}

// The actor has no PhysX actor yet; a rebuild of the node's physics makes it. Returns null if the
// created actor is not a rigid body.
Physics::RigidBody* CollisionNodeFixture::AddActor(CollisionNode* node) {
  Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY,
                                                       node->GetMovementType(), node);
  Physics::RigidBody* rigid = Physics::CastToRigidBody(actor);
  if (rigid) rigid->AddVolumeShape(CollisionBox(0.5f, 0.5f, 0.5f), nullptr);
  if (SceneCollisionPhysics* physics = GetSceneCollisionPhysics()) physics->AddActor(node->GetArticulatedBody(), actor);
  return rigid;
}


// The closing TakeAllResults collects the last step, so Frames(30) covers 30/60 = 0.5 seconds in
// full. Play mode stays 0 afterwards.
void CollisionNodeFixture::Frames(int count) {
  m_physicsScene->m_playMode = 0;
  for (int i = 0; i < count; ++i) {
    m_physicsScene->m_scaledTime = 1.0f / 60.0f;
    m_system->TakeAllResults();
    Physics::StartFramePhysics();
    ++m_physicsScene->m_frame;
  }
  m_system->TakeAllResults();
}

void CollisionNodeFixture::RemoveBodySeams() { RemovePhysicsBodySeams(); }

// Returns whether the message was dispatched; a handler's own result comes back in cells[0].
bool CollisionNodeFixture::Send(Entity* e, const char* signature, ValueCell* cells) {
  return e->GetType()->DispatchMessage(e, static_cast<uint32_t>(GetMessageId(signature)), cells);
}
