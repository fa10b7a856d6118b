/*
 * Checks ray casts, capsule sweeps, overlap tests and batched sweeps directly on the physics
 * system, against boxes at known places. Each test builds its boxes with Body, runs queries that
 * append to a list handed in, and compares counts, order and t with values worked out from the
 * geometry. Because lists are appended to, a list used again has to be cleared or its old entries
 * counted in. Batches follow a fixed course of create, queue, execute and fetch, and the fetch
 * ends the life of their id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/collision/physx/physx_physicssystem.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::CastHit;

class QueriesTest : public CollisionFixture {
protected:
  // Builds a box centred at (x, y, 0) on a node of its own. Masks, half extents, group and matrix
  // are all in place before CreatePhysXActor, so that the runtime actor is made with them.
  FakeRigidBody* Body(uint32_t sheetMask, uint32_t nodeMask, int group, float x, float y, NxVec3 half,
                      int movement = Physics::MOVEMENT_TYPE_STATIC) {
    FakeCollisionNode* node = MakeNode();
    node->m_collisionMask = sheetMask;
    node->m_nodeMask = nodeMask;
    m_scene->AddCollisionNode(node, node);
    Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY,
                                                         movement, node);
    FakeRigidBody* body = static_cast<FakeRigidBody*>(actor);
    m_entities.push_back(body);
    body->m_halfExtents = half;
    body->SetCollisionGroup(group);
    Matrix44 matrix;
    matrix.SetTranslation(Vector(x, y, 0));
    body->SetWorldMatrix(matrix);
    body->CreatePhysXActor();
    return body;
  }
  // Gives each query an empty list, so a count covers that query alone.
  vec<CastHit> Hits() { return vec<CastHit>(Physics::kPhysXMemoryCategory, ALLOCATOR_DEFAULT); }
  vec<Entity*> Entities() { return vec<Entity*>(Physics::kPhysXMemoryCategory, ALLOCATOR_DEFAULT); }
};

TEST_F(QueriesTest, MasksSelectShapesByWordZeroWordThreeAndGroup) {
  // Word 0 0x6, node mask 0x10, group 3.
  FakeRigidBody* box = Body(0x6, 0x10, 3, 0, 0, NxVec3(0.5f, 0.5f, 0.5f));
  struct Case {
    int32_t pivotSheetMask, nodeMask, shapeGroupMask;
    int hits;
  };
  // A shape is found when pivotSheetMask meets word 0 or nodeMask meets word 3, and the bit of its
  // group is also set in shapeGroupMask. With word 0 at 0x6, 0x2 hits and 0x1 misses; 1 << 3
  // admits group 3, while its complement shuts the box out although both other masks are -1.
  const Case cases[] = {
      {0x2, 0, -1, 1}, {0x1, 0, -1, 0}, {0, 0x10, -1, 1}, {0, 0x20, -1, 0},
      {-1, -1, 1 << 3, 1}, {-1, -1, ~(1 << 3), 0}, {-1, -1, -1, 1},
  };
  // Ray, sphere and capsule run with the same masks, so all three kinds of query must agree on the
  // filter.
  for (const Case& c : cases) {
    vec<CastHit> hits = Hits();
    m_system->CastRayAll(Vector(-10, 0, 0), Vector(10, 0, 0), c.pivotSheetMask, c.nodeMask, c.shapeGroupMask, hits,
                         false);
    EXPECT_EQ(hits.Count(), c.hits) << c.pivotSheetMask << " " << c.nodeMask << " " << c.shapeGroupMask;
    vec<Entity*> found = Entities();
    m_system->CheckSphereOverlap(Vector(0, 0, 0), 1.0f, c.pivotSheetMask, c.nodeMask, c.shapeGroupMask, found);
    EXPECT_EQ(found.Count(), c.hits);
    vec<CastHit> swept = Hits();
    m_system->CastCapsule(1.0f, 2.0f, Vector(-5, 0, 0), Quat(), Vector(5, 0, 0), c.pivotSheetMask, c.nodeMask,
                          c.shapeGroupMask, swept, true, true);
    EXPECT_EQ(swept.Count(), c.hits);
  }
  vec<CastHit> hits = Hits();
  m_system->CastRayAll(Vector(-10, 0, 0), Vector(10, 0, 0), -1, -1, -1, hits, false);
  ASSERT_EQ(hits.Count(), 1);
  EXPECT_EQ(hits[0].actor, box);
  EXPECT_EQ(hits[0].node, box->GetOwner());
  // Only batched sweeps number their hits; a direct query leaves the id at -1.
  EXPECT_EQ(hits[0].id, -1);
  EXPECT_EQ(hits[0].texture, nullptr);
  EXPECT_EQ(hits[0].height, 0.0f);
  // For a ray, t is a distance: from x = -10 to the box face at -0.5 is 9.5. Sweeps give a
  // fraction of the motion instead.
  EXPECT_NEAR(hits[0].t, 9.5f, 1e-3f);
  EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-3f);
}

TEST_F(QueriesTest, RaysSortAndTheClosestHitIsTheSmallestT) {
  // Created in the order 6, 0, 3, so a list in creation order would not pass as sorted.
  Body(1, 1, 0, 6, 0, NxVec3(0.5f, 0.5f, 0.5f));
  Body(1, 1, 0, 0, 0, NxVec3(0.5f, 0.5f, 0.5f));
  Body(1, 1, 0, 3, 0, NxVec3(0.5f, 0.5f, 0.5f));
  vec<CastHit> sorted = Hits();
  m_system->CastRayAll(Vector(-10, 0, 0), Vector(10, 0, 0), -1, -1, -1, sorted, true);
  ASSERT_EQ(sorted.Count(), 3);
  // The near faces lie at -0.5, 2.5 and 5.5, which is 9.5, 12.5 and 15.5 from the start at -10.
  EXPECT_NEAR(sorted[0].t, 9.5f, 1e-3f);
  EXPECT_NEAR(sorted[1].t, 12.5f, 1e-3f);
  EXPECT_NEAR(sorted[2].t, 15.5f, 1e-3f);
  vec<CastHit> closest = Hits();
  closest.PushBack(CastHit());  // an earlier entry stays
  // Cast from the other side, so the box at x = 6 is now the nearest: its face at 6.5 is 3.5 away
  // from 10.
  m_system->CastRayClosestHit(Vector(10, 0, 0), Vector(-10, 0, 0), -1, -1, -1, closest);
  ASSERT_EQ(closest.Count(), 2);
  EXPECT_NEAR(closest[1].t, 3.5f, 1e-3f);
  EXPECT_NEAR(closest[1].point.x, 6.5f, 1e-3f);
  // From equal to to: nothing cast.
  vec<CastHit> none = Hits();
  m_system->CastRayClosestHit(Vector(0, 0, 0), Vector(0, 0, 0), -1, -1, -1, none);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_TRUE(m_system->CastRayAny(Vector(-10, 0, 0), Vector(10, 0, 0), -1, -1));
  // This ray ends at x = -9, well before the first face at -0.5.
  EXPECT_FALSE(m_system->CastRayAny(Vector(-10, 0, 0), Vector(-9, 0, 0), -1, -1));
  // Inside the box with no direction: no zero-length ray is handed on.
  EXPECT_FALSE(m_system->CastRayAny(Vector(0, 0, 0), Vector(0, 0, 0), -1, -1));
  // All boxes carry 1 in both masks, so 2 matches neither.
  EXPECT_FALSE(m_system->CastRayAny(Vector(-10, 0, 0), Vector(10, 0, 0), 2, 2));
}

TEST_F(QueriesTest, OverlapsGiveEachActorOnceButActorOverlapsPerShape) {
  // The probe covers x from -0.5 to 0.5 and the other box from 0.4 to 1.4. They overlap each
  // other, and each still has a stretch where it can be touched alone.
  FakeRigidBody* probe = Body(1, 1, 0, 0, 0, NxVec3(0.5f, 0.5f, 0.5f));
  FakeRigidBody* other = Body(1, 1, 0, 0.9f, 0, NxVec3(0.5f, 0.5f, 0.5f));
  vec<Entity*> found = Entities();
  m_system->CheckSphereOverlap(Vector(0.45f, 0, 0), 1.0f, -1, -1, -1, found);
  EXPECT_EQ(found.Count(), 2);
  found.Clear();
  // Starts at x = 1.3, inside the other box but beyond the probe's end at 0.5.
  m_system->CheckAABBOverlap(Vector(1.3f, -1, -1), Vector(3, 1, 1), -1, -1, -1, found);
  ASSERT_EQ(found.Count(), 1);
  EXPECT_EQ(found[0], other);
  found.Clear();
  // An upright capsule at x = -0.6 with radius 0.2 reaches to -0.4, past the probe's face at -0.5.
  m_system->CheckCapsuleOverlap(Vector(-0.6f, -2, 0), Vector(-0.6f, 2, 0), 0.2f, -1, -1, -1, found);
  ASSERT_EQ(found.Count(), 1);
  EXPECT_EQ(found[0], probe);
  found.Clear();
  // A box 45 degrees about Z, diagonal reaching past x = 1.4.
  const float s = std::sin(0.3926991f), c = std::cos(0.3926991f);
  // Turned, the box reaches 0.6 * 1.414 = 0.85 from its centre, down to x = 1.35, and so into the
  // other box. Unturned, as below, it stops at 1.6 and misses.
  m_system->CheckOBBOverlap(Quat(0, 0, s, c), Vector(2.2f, 0, 0), Vector(0.6f, 0.6f, 0.6f), -1, -1, -1, found);
  ASSERT_EQ(found.Count(), 1);
  EXPECT_EQ(found[0], other);
  found.Clear();
  m_system->CheckOBBOverlap(Quat(), Vector(2.2f, 0, 0), Vector(0.6f, 0.6f, 0.6f), -1, -1, -1, found);
  EXPECT_EQ(found.Count(), 0);

  // The actor itself never; the neighbour once per shape of the actor.
  m_system->CheckActorOverlap(probe, -1, -1, -1, found);
  ASSERT_EQ(found.Count(), 1);
  EXPECT_EQ(found[0], other);
}

TEST_F(QueriesTest, DuplicatesAreRemovedByMovingTheLastElementIn) {
  // Two actors, each found once although two boxes of each overlap: the
  // list keeps one entry per actor.
  FakeRigidBody* a = Body(1, 1, 0, 0, 0, NxVec3(0.5f, 0.5f, 0.5f));
  FakeRigidBody* b = Body(1, 1, 0, 2, 0, NxVec3(0.5f, 0.5f, 0.5f));
  vec<Entity*> found = Entities();
  found.PushBack(a);  // entries before the query are not touched
  m_system->CheckSphereOverlap(Vector(1, 0, 0), 2.0f, -1, -1, -1, found);
  // The old entry plus one for each actor. Duplicates are looked for only among the new entries,
  // so a is listed twice.
  ASSERT_EQ(found.Count(), 3);
  EXPECT_EQ(found[0], a);
  // Moving the last element into a gap changes the order, so either order is accepted.
  EXPECT_TRUE((found[1] == a && found[2] == b) || (found[1] == b && found[2] == a));
}

TEST_F(QueriesTest, LongHorizontalSweepsAreCappedTo25Metres) {
  LogCapture capture;
  Body(1, 1, 0, 40, 0, NxVec3(0.5f, 5, 50));
  vec<CastHit> hits = Hits();
  // The horizontal length is the root of 30 * 30 + 40 * 40, which is 50. Halving the motion brings
  // it to 25 and keeps its direction.
  m_system->CastCapsule(1.0f, 2.0f, Vector(0, 0, 0), Quat(), Vector(30, 0, 40), -1, -1, -1, hits, true, true);
  // Capped to (15, 0, 20): the wall at x = 39.5 is out of reach.
  EXPECT_EQ(hits.Count(), 0);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "CastCapsule");
  EXPECT_EQ(capture.Warnings()[0].text,
            "::CastCapsule: PhysX cannot handle very long horizontal sweeps! Capping length of sweep from 50.000000 to "
            "25.000000 meters\n");
  capture.Clear();
  // Straight along X: 25 m reaches x = 24.5 + ... the wall is 39.5 away.
  m_system->CastCapsule(1.0f, 2.0f, Vector(15, 0, 0), Quat(), Vector(55, 0, 0), -1, -1, -1, hits, false, false);
  ASSERT_EQ(hits.Count(), 1);
  EXPECT_NEAR(hits[0].t, 24.0f / 25.0f, 0.01f);
  // Vertical motion is not capped.
  capture.Clear();
  // 100 m long, but its horizontal part is 0, and only that part counts towards the limit.
  m_system->CastCapsule(1.0f, 2.0f, Vector(0, 0, 0), Quat(), Vector(0, 100, 0), -1, -1, -1, hits, false, false);
  EXPECT_TRUE(capture.Warnings().empty());
}

TEST_F(QueriesTest, SweepsKeepHitsUpToTheEndOfTheMotionAndSortAllHits) {
  Body(1, 1, 0, 3, 0, NxVec3(0.5f, 2, 2));
  Body(1, 1, 0, 6, 0, NxVec3(0.5f, 2, 2));
  vec<CastHit> all = Hits();
  // The first two arguments are the full width and the full height, so an upright capsule reaches
  // 0.5 forward. It meets the first wall, whose face is at 2.5, after 2 of 10 m, hence t = 0.2.
  m_system->CastCapsule(1.0f, 2.0f, Vector(0, 0, 0), Quat(), Vector(10, 0, 0), -1, -1, -1, all, true, true);
  ASSERT_EQ(all.Count(), 2);
  EXPECT_LT(all[0].t, all[1].t);
  EXPECT_NEAR(all[0].t, 0.2f, 0.01f);
  // A sweep ending just where it touches the wall keeps the hit; a shorter one has none.
  vec<CastHit> end = Hits();
  // Contact comes after 2.0 m of a 2.01 m motion, so t is about 0.995, just inside the end.
  m_system->CastCapsule(1.0f, 2.0f, Vector(0, 0, 0), Quat(), Vector(2.01f, 0, 0), -1, -1, -1, end, false, false);
  ASSERT_EQ(end.Count(), 1);
  EXPECT_LE(end[0].t, 1.0f);
  end.Clear();
  // After 1.9 m the front is at 2.4, still 0.1 short of the wall.
  m_system->CastCapsule(1.0f, 2.0f, Vector(0, 0, 0), Quat(), Vector(1.9f, 0, 0), -1, -1, -1, end, false, false);
  EXPECT_EQ(end.Count(), 0);
  // A capsule turned to lie along X (90 degrees about Z) is 1 m longer forward.
  const float h = std::sqrt(0.5f);
  // Lying down, the capsule reaches half its height, 1.0, so it touches after 1.5 m instead of
  // 2.0.
  m_system->CastCapsule(1.0f, 2.0f, Vector(0, 0, 0), Quat(0, 0, h, h), Vector(2.01f, 0, 0), -1, -1, -1, end, false,
                        false);
  ASSERT_EQ(end.Count(), 1);
  EXPECT_NEAR(end[0].t, 1.5f / 2.01f, 0.01f);
}

TEST_F(QueriesTest, BatchesRunOnceAndTheirIdsRetire) {
  LogCapture capture;
  Body(1, 1, 0, 3, 0, NxVec3(0.5f, 2, 2));
  const int32_t batch = m_system->CreateBatchQuery();
  EXPECT_EQ(batch, 1);
  // The return value is the number of the sweep, which comes back as the id of its hits. The
  // second sweep goes away from the wall, so only id 1 will show up in the result.
  EXPECT_EQ(m_system->CastCapsule_AllHits_Async(batch, 1, 2, Vector(0, 0, 0), Quat(), Vector(10, 0, 0), -1, -1, -1), 1);
  EXPECT_EQ(m_system->CastCapsule_AllHits_Async(batch, 1, 2, Vector(0, 0, 0), Quat(), Vector(-10, 0, 0), -1, -1, -1),
            2);
  // An unknown batch gives -1 and uses up no sweep number.
  EXPECT_EQ(m_system->CastCapsule_AllHits_Async(7, 1, 2, Vector(0, 0, 0), Quat(), Vector(10, 0, 0), -1, -1, -1), -1);
  vec<CastHit> hits = Hits();
  // Too early: this warns, adds nothing to the list and leaves the batch usable.
  m_system->GetBatchQueryResult(batch, hits);  // not executing yet
  m_system->ExecuteBatchQuery(batch);
  m_system->ExecuteBatchQuery(batch);
  // Once a batch is executing it takes no further sweeps.
  EXPECT_EQ(m_system->CastCapsule_AllHits_Async(batch, 1, 2, Vector(0, 0, 0), Quat(), Vector(10, 0, 0), -1, -1, -1),
            -1);
  EXPECT_EQ(hits.Count(), 0);
  // Hands over the hits and retires the batch, so the repeated call below no longer finds the id
  // and leaves the list as it was.
  m_system->GetBatchQueryResult(batch, hits);
  ASSERT_EQ(hits.Count(), 1);
  EXPECT_EQ(hits[0].id, 1);
  EXPECT_NEAR(hits[0].t, 0.2f, 0.01f);
  m_system->GetBatchQueryResult(batch, hits);
  EXPECT_EQ(hits.Count(), 1);
  // In the order of the calls above, one warning for each refused call.
  const char* expected[] = {
      "CastCapsule_AllHits_Async: Cannot find query '7'!\n",
      "Can't get batch query result - query '1' is not executing.\n",
      "Can't execute batch query - query '1' is already executing.\n",
      "Can't perform asynchronous CastCapsule - batch query '1' is already executing.\n",
      "GetBatchQueryResult: Cannot find query '1'!\n",
  };
  const std::vector<LogCapture::Warning> warnings = capture.Warnings();
  ASSERT_EQ(warnings.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(warnings[i].identifier, "BatchQueries");
    EXPECT_EQ(warnings[i].text, expected[i]);
  }
  // The query is recycled under a new id; ResetScenes releases everything.
  EXPECT_EQ(m_system->GetFreeBatchQueryCount(), 1);
  EXPECT_EQ(m_system->CreateBatchQuery(), 2);
  EXPECT_EQ(m_system->GetFreeBatchQueryCount(), 0);
  // The free list is empty again, so this one cannot be a recycled query.
  const int32_t third = m_system->CreateBatchQuery();
  m_system->ExecuteBatchQuery(third);
  // Covers both batches that are still open, the idle one with id 2 and the executing one with id
  // 3.
  m_system->ResetScenes();
  EXPECT_EQ(m_system->GetBatchQueryCount(), 0);
  EXPECT_EQ(m_system->GetFreeBatchQueryCount(), 0);
  capture.Clear();
  m_system->ExecuteBatchQuery(third);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].text, "ExecuteBatchQuery: Cannot find query '3'!\n");
  // Ids go on counting after the reset: a kept id names no new batch.
  const int32_t afterReset = m_system->CreateBatchQuery();
  EXPECT_EQ(afterReset, 4);
  // Sweep numbers run on across batches and across the reset: two sweeps were accepted before, so
  // this is the third.
  EXPECT_EQ(m_system->CastCapsule_AllHits_Async(afterReset, 1, 2, Vector(0, 0, 0), Quat(), Vector(10, 0, 0), -1, -1,
                                                -1),
            3);
  capture.Clear();
  m_system->ExecuteBatchQuery(1);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].text, "ExecuteBatchQuery: Cannot find query '1'!\n");
}

}  // namespace
