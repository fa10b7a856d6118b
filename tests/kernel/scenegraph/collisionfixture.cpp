#include "tests/kernel/scenegraph/collisionfixture.h"

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "tests/support/fakerigidbody.h"

std::vector<CollisionNodeFixture::Delivery> CollisionNodeFixture::s_deliveries;

namespace {

Entity* PlainActorFactory(int, EntityType* type) { return new Physics::Actor(type); }

}  // namespace

// Reads the delivered value field by field.
struct ContactRecorder {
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
  FakeRigidBody::RegisterType();
  FakeArticulatedBody::RegisterType();
  m_noCollisionType = new EntityType("NoCollision", Physics::Actor::s_type);
  m_noCollisionType->SetFactory(PlainActorFactory);
  m_noCollisionType->Finalize();
  m_physicsScene = new FakePhysicsScene();
  m_physicsScene->m_playMode = 1;
  m_system = Physics::PhysicsSystem::Create(false, false);
  ASSERT_NE(m_system, nullptr);
  m_books.reset(new FakePivotBooks());
  m_defaultBook = &m_books->AddBook(CollisionNode::kDefaultPivotBook);
  m_books->AddSheet(*m_defaultBook, "default", kDefaultSheetId, 0x1);
  m_books->AddSheet(*m_defaultBook, "trigger", kTriggerSheetId, 0x6);
  m_bodies.reset(new FakeArticulatedBodies());
  m_ai.reset(new FakeAIWorld());
  m_receiverType = new EntityType("ContactReceiver", g_entityType);
  m_receiverType->AddMessageHandler("OnHit(PhysicsContactInfo)", ContactRecorder::OnHit, nullptr, "OnHit");
  m_receiverType->AddMessageHandler("OnLeave(PhysicsContactInfo)", ContactRecorder::OnLeave, nullptr, "OnLeave");
  m_receiverType->Finalize();
}

void CollisionNodeFixture::TearDown() {
  if (m_system) m_system->TakeAllResults();
  DeleteAllNodes();
  for (Entity* receiver : m_receivers) DeleteEntity(receiver);
  m_receivers.clear();
  delete m_receiverType;
  m_ai.reset();
  m_bodies.reset();
  m_books.reset();
  delete m_system;
  delete m_physicsScene;
  FakeArticulatedBody::UnregisterType();
  delete m_noCollisionType;
  FakeRigidBody::UnregisterType();
  Physics::UnregisterActorType();
  SceneFixture::TearDown();
}

Entity* CollisionNodeFixture::MakeReceiver() {
  Entity* receiver = m_receiverType->CreateInstance(0);
  m_receivers.push_back(receiver);
  return receiver;
}

Physics::Actor* CollisionNodeFixture::AddActor(CollisionNode* node) {
  Entity* actor = m_bodies->CreateActor(false, 1, node->GetMovementType(), node);
  m_bodies->AddActor(node->GetArticulatedBody(), actor);
  return Physics::CastToActor(actor);
}

bool CollisionNodeFixture::Send(Entity* e, const char* signature, ValueCell* cells) {
  return e->GetType()->DispatchMessage(e, static_cast<uint32_t>(GetMessageId(signature)), cells);
}
