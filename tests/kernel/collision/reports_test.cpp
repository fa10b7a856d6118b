/*
 * Checks how touches reported by the physics runtime become ContactInfo records on the collision
 * nodes of the two actors. Some tests hand a made-up pair straight to the contact report, others
 * let a box fall on a ground slab and step the simulation frame by frame. The fake nodes collect
 * their records in m_records, together with the thread they arrived on. After stepping,
 * TakeAllResults has to run before the records are read. In a record, type 1 marks the start of a
 * touch and type 2 its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kernel/collision/physx/physx_reports.h"
#include "kernel/script/entity/entityregistry.h"
#include "libs/multithreading/scheduler.h"
#include "platform/win32/thread.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::ContactInfo;

const float kFrame = 1.0f / 60.0f;

// Sets up nodes and bodies whose contacts can be counted. The bodies are stacked along the y axis,
// so contact normals are vertical.
class ContactReportTest : public CollisionFixture {
protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    m_scene->m_playMode = 0;
  }
  // A collision node whose shapes share node-mask bit 1 with every other.
  FakeCollisionNode* Node(bool subscribing) {
    FakeCollisionNode* node = MakeNode();
    node->m_nodeMask = 1;
    node->m_subscribing = subscribing;
    m_scene->AddCollisionNode(node, node);
    return node;
  }
  // Extents and position are set before CreatePhysXActor, so the runtime actor starts with the
  // right size and place.
  FakeRigidBody* Body(FakeCollisionNode* node, int movementType, float y, NxVec3 half) {
    Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY,
                                                         movementType, node);
    FakeRigidBody* body = static_cast<FakeRigidBody*>(actor);
    m_entities.push_back(body);
    body->m_halfExtents = half;
    Matrix44 matrix;
    matrix.SetTranslation(Vector(0, y, 0));
    body->SetWorldMatrix(matrix);
    body->CreatePhysXActor();
    return body;
  }
  // Counts the records of one type only, since starts and ends share one list in order of arrival.
  static int Count(const FakeCollisionNode* node, int32_t type) {
    int n = 0;
    for (const ContactInfo& info : node->m_records) n += info.type == type ? 1 : 0;
    return n;
  }
};

// A pair as the runtime hands it: one shape pair, one patch, two points.
NxContactPair TwoPointPair(NxActor* a, NxActor* b) {
  NxContactPair pair;
  pair.actors[0] = a;
  pair.actors[1] = b;
  // Normal force and friction are kept apart here. The records carry their sum, (1, 10, 0).
  pair.sumNormalForce = NxVec3(0, 10, 0);
  pair.sumFrictionForce = NxVec3(1, 0, 0);
  NxContactShapePair shapes;
  shapes.shapes[0] = a->getShapes()[0];
  shapes.shapes[1] = b->getShapes()[0];
  NxContactPatch patch;
  patch.normal = NxVec3(0, -1, 0);
  // Position and separation of a point. The separation is negative where the shapes overlap, and
  // it becomes t in the record.
  patch.points.push_back({NxVec3(1, 0, 0), -0.01f});
  patch.points.push_back({NxVec3(2, 0, 0), -0.02f});
  // Patch and shape pair are filled before they are pushed, because push_back stores a copy.
  shapes.patches.push_back(patch);
  pair.stream.push_back(shapes);
  return pair;
}

TEST_F(ContactReportTest, AStartWithTwoPointsGivesFourRecordsInStreamOrderAndTheEndOneEach) {
  FakeCollisionNode* nodeA = Node(true);
  FakeCollisionNode* nodeB = Node(true);
  // The bodies stand 10 m apart and no step is run, so the made-up pair is the only source of
  // records.
  FakeRigidBody* a = Body(nodeA, Physics::MOVEMENT_TYPE_STATIC, 0, NxVec3(1, 1, 1));
  FakeRigidBody* b = Body(nodeB, Physics::MOVEMENT_TYPE_STATIC, 10, NxVec3(1, 1, 1));
  NxContactPair pair = TwoPointPair(a->GetPhysXActor(), b->GetPhysXActor());
  Physics::GetContactReport().onContactNotify(pair, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_FORCES);

  // Every point gives a record to each node, so two points make two records apiece. The ASSERT
  // guards the indexing below.
  ASSERT_EQ(nodeA->m_records.size(), 2u);
  ASSERT_EQ(nodeB->m_records.size(), 2u);
  const float xs[2] = {1, 2};
  const float ts[2] = {-0.01f, -0.02f};
  for (int i = 0; i < 2; ++i) {
    const ContactInfo& forA = nodeA->m_records[i];
    const ContactInfo& forB = nodeB->m_records[i];
    EXPECT_EQ(forA.type, 1);
    EXPECT_EQ(forA.actorA, a);
    EXPECT_EQ(forA.actorB, b);
    // Each node sees its own actor as actorA, so the two are swapped for the second node.
    EXPECT_EQ(forB.actorA, b);
    EXPECT_EQ(forB.actorB, a);
    EXPECT_FLOAT_EQ(forA.point.x, xs[i]);
    EXPECT_FLOAT_EQ(forB.point.x, xs[i]);
    EXPECT_FLOAT_EQ(forA.t, ts[i]);
    // The normal is not reversed for the second node.
    EXPECT_FLOAT_EQ(forA.normal.y, -1.0f);
    EXPECT_FLOAT_EQ(forB.normal.y, -1.0f);
    EXPECT_FLOAT_EQ(forA.motionOrForce.x, 1.0f);
    EXPECT_FLOAT_EQ(forA.motionOrForce.y, 10.0f);
  }

  // The pair that ends a touch has an empty stream. With no points to go by, each node gets a
  // single record holding default values: normal (1, 0, 0), with t and point at zero.
  NxContactPair ended;
  ended.actors[0] = a->GetPhysXActor();
  ended.actors[1] = b->GetPhysXActor();
  Physics::GetContactReport().onContactNotify(ended, NX_NOTIFY_ON_END_TOUCH);
  ASSERT_EQ(nodeA->m_records.size(), 3u);
  ASSERT_EQ(nodeB->m_records.size(), 3u);
  for (const FakeCollisionNode* node : {nodeA, nodeB}) {
    const ContactInfo& end = node->m_records.back();
    EXPECT_EQ(end.type, 2);
    EXPECT_EQ(end.normal.x, 1.0f);
    EXPECT_EQ(end.normal.y, 0.0f);
    EXPECT_EQ(end.t, 0.0f);
    EXPECT_EQ(end.point.x, 0.0f);
  }
  EXPECT_EQ(nodeA->m_records.back().actorA, a);
  EXPECT_EQ(nodeB->m_records.back().actorA, b);
}

TEST_F(ContactReportTest, NodesThatDoNotAcceptAndPairsWithoutANodeGetNothing) {
  struct Case {
    bool firstHasNode, enabledA, subscribingA, subscribingB;
    size_t recordsA, recordsB;
  };
  // Acceptance is decided for each node on its own, so one may get its two records while the other
  // gets none. Only a first actor without a collision node ends it for both.
  const Case cases[] = {
      {false, true, true, true, 0, 0},  // a first actor without collision node: nothing for either
      {true, false, true, true, 0, 2},  // a disabled node takes nothing
      {true, true, false, true, 0, 2},  // nor one without subscribers
      {true, true, true, false, 2, 0},
  };
  for (const Case& c : cases) {
    // A node straight from MakeNode was never added to the scene as a collision node, so its actor
    // has none.
    FakeCollisionNode* nodeA = c.firstHasNode ? Node(c.subscribingA) : MakeNode();
    // Repeated here for the node from MakeNode, which has not had the flag set yet.
    nodeA->m_subscribing = c.subscribingA;
    nodeA->m_enabled = c.enabledA;
    FakeCollisionNode* nodeB = Node(c.subscribingB);
    FakeRigidBody* a = Body(nodeA, Physics::MOVEMENT_TYPE_STATIC, 0, NxVec3(1, 1, 1));
    FakeRigidBody* b = Body(nodeB, Physics::MOVEMENT_TYPE_STATIC, 10, NxVec3(1, 1, 1));
    NxContactPair pair = TwoPointPair(a->GetPhysXActor(), b->GetPhysXActor());
    Physics::GetContactReport().onContactNotify(pair, NX_NOTIFY_ON_START_TOUCH);
    EXPECT_EQ(nodeA->m_records.size(), c.recordsA);
    EXPECT_EQ(nodeB->m_records.size(), c.recordsB);
  }
  // A deleted actor in the pair ends the handling.
  FakeCollisionNode* node = Node(true);
  FakeRigidBody* body = Body(node, Physics::MOVEMENT_TYPE_STATIC, 0, NxVec3(1, 1, 1));
  NxContactPair deleted;
  deleted.actors[0] = body->GetPhysXActor();
  // The deleted side has no actor to look at, and the surviving body's node gets no end record
  // either.
  deleted.isDeletedActor[1] = true;
  Physics::GetContactReport().onContactNotify(deleted, NX_NOTIFY_ON_END_TOUCH);
  EXPECT_TRUE(node->m_records.empty());
}

TEST_F(ContactReportTest, InvalidValuesAreCorrectedWithTheirWarnings) {
  LogCapture capture;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ContactInfo info;
  // One bad component is enough to replace the whole vector, so the valid 1 and 2 are lost as
  // well.
  info.point = Vector(nan, 1, 2);
  info.normal = Vector(inf, 0, 0);
  info.motionOrForce = Vector(nan, 0, 0);
  Physics::CorrectContactInfo(info);
  EXPECT_EQ(info.point.x, 0.0f);
  EXPECT_EQ(info.point.y, 0.0f);
  // The normal becomes (0, 1, 0) and not zero, so that it keeps unit length.
  EXPECT_EQ(info.normal.y, 1.0f);
  EXPECT_EQ(info.normal.x, 0.0f);
  EXPECT_EQ(info.motionOrForce.x, 0.0f);
  const std::vector<LogCapture::Warning> warnings = capture.Warnings();
  ASSERT_EQ(warnings.size(), 3u);
  for (const LogCapture::Warning& warning : warnings) EXPECT_EQ(warning.identifier, "ContactReportCorrection");
  // The text shows the values from before the correction, and the warnings come in the order
  // point, normal, force.
  EXPECT_EQ(warnings[0].text,
            "[Physics] ContactReport returned invalid contact point. Was (nan,1.000000,2.000000); corrected to (0,0,0)\n");
  EXPECT_EQ(warnings[1].text,
            "[Physics] ContactReport returned invalid contact normal. Was (inf,0.000000,0.000000); corrected to (0,1,0)\n");
  EXPECT_EQ(warnings[2].text,
            "[Physics] ContactReport returned invalid motion dir or contanct force. Was (nan,0.000000,0.000000); "
            "corrected to (0,0,0)\n");
}

// With the engine's scheduler: the steps and the fetch run on a worker.
class ThreadedContactReportTest : public ContactReportTest {
protected:
  void SetUp() override {
    // The base goes first, so the scheduler starts only once the fixture is complete.
    ContactReportTest::SetUp();
    ASSERT_TRUE(Scheduler::GetInstance()->Start(3));
  }
  void TearDown() override {
    // The base goes first here too: bodies and pending results are dealt with while the workers
    // still run. Only then is the scheduler stopped and deleted.
    ContactReportTest::TearDown();
    Scheduler* scheduler = Scheduler::GetInstance();
    scheduler->Stop();
    delete scheduler;
  }
};

TEST_F(ThreadedContactReportTest, ABoxRestingSixtyStepsStartsOnceAndEndsOnceLiftedOnTheJobsThread) {
  FakeCollisionNode* groundNode = Node(true);
  FakeCollisionNode* boxNode = Node(true);
  // The slab's top is at y = 0 and the box's underside at 0.05, so the box begins clear of the
  // ground and the touch starts during the simulation.
  Body(groundNode, Physics::MOVEMENT_TYPE_STATIC, -0.5f, NxVec3(10, 0.5f, 10));
  FakeRigidBody* box = Body(boxNode, Physics::MOVEMENT_TYPE_DYNAMIC, 0.55f, NxVec3(0.5f, 0.5f, 0.5f));
  for (int frame = 0; frame < 61; ++frame) Frame(kFrame);
  // Waits for the outstanding results, so the worker has finished adding records before this
  // thread reads them.
  m_system->TakeAllResults();
  // The number of contact points is up to the runtime, so it is only required to be above zero and
  // the same for both nodes.
  EXPECT_GT(Count(boxNode, 1), 0);
  EXPECT_EQ(Count(boxNode, 1), Count(groundNode, 1));
  EXPECT_EQ(Count(boxNode, 2), 0);
  const size_t startRecords = boxNode->m_records.size();
  // The records must have arrived on another thread than the one running the test.
  for (uint32_t thread : boxNode->m_recordThreads) EXPECT_NE(thread, GetCurrentThreadId());
  for (const ContactInfo& info : boxNode->m_records) {
    EXPECT_LE(info.t, 0.0f);
    // The sign depends on which actor comes first in the pair, so only the size is checked.
    EXPECT_NEAR(std::fabs(info.normal.y), 1.0f, 1e-3f);
  }

  // Moves the box far above the slab, too high to land again within three frames.
  box->GetPhysXActor()->setGlobalPosition(NxVec3(0, 30, 0));
  for (int frame = 0; frame < 3; ++frame) Frame(kFrame);
  m_system->TakeAllResults();
  EXPECT_EQ(Count(boxNode, 2), 1);
  EXPECT_EQ(Count(groundNode, 2), 1);
  // Just the one end record was added, so lifting the box reported no further start.
  EXPECT_EQ(boxNode->m_records.size(), startRecords + 1);
}

TEST_F(ContactReportTest, ANaNNormalFromTheRuntimeArrivesAsUp) {
  LogCapture capture;
  // Does not subscribe, so it must stay empty while the box's node gets its records.
  FakeCollisionNode* groundNode = Node(false);
  FakeCollisionNode* boxNode = Node(true);
  Body(groundNode, Physics::MOVEMENT_TYPE_STATIC, -0.5f, NxVec3(10, 0.5f, 10));
  Body(boxNode, Physics::MOVEMENT_TYPE_DYNAMIC, 0.55f, NxVec3(0.5f, 0.5f, 0.5f));
  // Makes the runtime deliver normals that are NaN in all three components, as the warning text
  // below shows.
  m_system->GetScene(Physics::kRigidScene)->SetContactNormalOverride(true);
  for (int frame = 0; frame < 20; ++frame) Frame(kFrame);
  m_system->TakeAllResults();
  // Stops the test if no contact arrived, since the loop over the records would then check
  // nothing.
  ASSERT_GT(Count(boxNode, 1), 0);
  EXPECT_TRUE(groundNode->m_records.empty());
  for (const ContactInfo& info : boxNode->m_records) {
    EXPECT_EQ(info.normal.x, 0.0f);
    EXPECT_EQ(info.normal.y, 1.0f);
  }
  // Searches for one matching warning and does not count them, because their number depends on how
  // many contact points were reported.
  bool warned = false;
  for (const LogCapture::Warning& warning : capture.Warnings()) {
    warned |= warning.identifier == "ContactReportCorrection" &&
              warning.text.find("invalid contact normal. Was (nan,nan,nan)") != std::string::npos;
  }
  EXPECT_TRUE(warned);
}

}  // namespace
