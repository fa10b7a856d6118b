/*
 * Checks what rays, overlaps, capsule sweeps and queued scene queries find in small scenes of
 * boxes and a capsule. The tests build on LayerSceneTest, which makes the scene and its filter,
 * and use report classes that copy the hits for later comparison. Groups and masks choose which
 * shapes a query may see. FilteredQueriesTest goes furthest: it runs queries without a filter
 * once, removes the hits of dropped shapes, and demands that the filtered queries give exactly the
 * same answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/physx/physx_shapes.h"
#include "platform/physx/scenequery.h"
#include "tests/platform/physx/physxtestscene.h"

namespace {

// Copies hits as they arrive, in the order the scene reports them, which the tests do not rely on.
class RecordingRays : public NxUserRaycastReport {
public:
  bool onHit(const NxRaycastHit& hit) override {
    hits.push_back(hit);
    // True asks for further hits; false would end the query after the first one.
    return true;
  }
  std::vector<NxRaycastHit> hits;
};

class RecordingSweeps : public NxUserEntityReport<NxSweepQueryHit> {
public:
  bool onEvent(uint32_t count, NxSweepQueryHit* entities) override {
    // Appends, so hits delivered over several calls would still end up in one list.
    hits.insert(hits.end(), entities, entities + count);
    return true;
  }
  std::vector<NxSweepQueryHit> hits;
};

// Keeps the user pointer and the hit count of each answer, which is enough to tell which queued
// query was answered and with how many hits.
class RecordingQueryReport : public NxSceneQueryReport {
public:
  NxQueryReportResult onBooleanQuery(void*, bool) override { return NX_SQR_CONTINUE; }
  NxQueryReportResult onShapeQuery(void* userData, uint32_t count, NxShape**) override {
    shapeAnswers.push_back({userData, count});
    return NX_SQR_CONTINUE;
  }
  NxQueryReportResult onSweepQuery(void* userData, uint32_t count, NxSweepQueryHit*) override {
    sweepAnswers.push_back({userData, count});
    return NX_SQR_CONTINUE;
  }
  std::vector<std::pair<void*, uint32_t>> shapeAnswers;
  std::vector<std::pair<void*, uint32_t>> sweepAnswers;
};

// Word 1 stays zero, and word 2 is all ones but meets shapes that carry zero there. That leaves
// words 0 and 3 to decide whether a shape is seen.
NxGroupsMask QueryMask(uint32_t pivotSheetMask, uint32_t nodeMask) { return {pivotSheetMask, 0, 0xFFFFFFFFu, nodeMask}; }

class QueriesTest : public LayerSceneTest {
protected:
  void SetUp() override { MakeScene(nullptr, nullptr); }

  // A ray along +X from x = -10 through everything placed on the X axis.
  std::vector<NxRaycastHit> Ray(uint32_t groups, const NxGroupsMask* mask, float length = 20.0f) {
    NxRay ray;
    ray.orig = NxVec3(-10, 0, 0);
    ray.dir = NxVec3(1, 0, 0);
    RecordingRays report;
    // The default length of 20 covers x from -10 to 10. A null mask puts no mask condition on the
    // shapes.
    scene->raycastAllShapes(ray, report, NX_ALL_SHAPES, groups, length, 0xFFFFFFFF, mask);
    return report.hits;
  }
};

// The ray starts at x = -10 and meets the near faces at -0.5 and 4.5, hence distances of 9.5 and
// 14.5. The normal points back against the ray.
TEST_F(QueriesTest, RaysReportEveryShapeWithDistanceImpactAndNormal) {
  NxActor* near = Box(NxVec3(0, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), 0);
  NxActor* far = Box(NxVec3(5, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), 2);
  const NxGroupsMask all = QueryMask(~0u, ~0u);
  std::vector<NxRaycastHit> hits = Ray(~0u, &all);
  ASSERT_EQ(hits.size(), 2u);
  // Hits may come in any order, so they are sorted before being checked by index.
  std::sort(hits.begin(), hits.end(), [](const NxRaycastHit& a, const NxRaycastHit& b) { return a.distance < b.distance; });
  EXPECT_EQ(&hits[0].shape->getActor(), near);
  EXPECT_NEAR(hits[0].distance, 9.5f, 1e-3f);
  EXPECT_NEAR(hits[0].worldImpact.x, -0.5f, 1e-3f);
  EXPECT_NEAR(hits[0].worldNormal.x, -1.0f, 1e-3f);
  EXPECT_EQ(&hits[1].shape->getActor(), far);
  EXPECT_NEAR(hits[1].distance, 14.5f, 1e-3f);
  // The length ends the ray before the far box.
  EXPECT_EQ(Ray(~0u, &all, 12.0f).size(), 1u);
}

// A shape is hit if its group's bit is set in groups and its mask shares a bit with the query's in
// word 0 or word 3. The 1 in word 1 of the box must make no difference.
TEST_F(QueriesTest, MasksAndActiveGroupsChooseTheShapes) {
  // One box: group 3, pivot-sheet bits 0x6 in word 0, node mask 0x10.
  Box(NxVec3(0, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), 0, 3, {0x6, 1, 0, 0x10});
  struct Case {
    uint32_t groups, pivotSheetMask, nodeMask;
    size_t hits;
  };
  const Case cases[] = {
      {~0u, 0x2, 0, 1},        // word 0 shares a bit
      {~0u, 0x1, 0, 0},        // word 0 shares none, word 3 none
      {~0u, 0, 0x10, 1},       // word 3 shares a bit
      {~0u, 0x1, 0x20, 0},     // neither
      {1u << 3, 0x4, 0, 1},    // the shape's group is active
      {~(1u << 3), 0x4, 0, 0}, // it is not
  };
  for (const Case& c : cases) {
    const NxGroupsMask mask = QueryMask(c.pivotSheetMask, c.nodeMask);
    EXPECT_EQ(Ray(c.groups, &mask).size(), c.hits) << c.groups << " " << c.pivotSheetMask << " " << c.nodeMask;
  }
}

// Two boxes of one static actor, at x = -2 and x = 2, must be found as two shapes that both name
// the same actor, not as one hit on the actor.
TEST_F(QueriesTest, EachChildOfAMultiShapeActorIsItsOwnHit) {
  NxBoxShapeDesc a;
  a.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  a.groupsMask = {1, 0, 0, 0};
  a.localPose = PoseAt(-2, 0, 0);
  NxBoxShapeDesc b = a;
  b.localPose = PoseAt(2, 0, 0);
  NxActor* actor = Make(NxVec3(0, 0, 0), &a, &b, 0);
  std::vector<NxRaycastHit> hits = Ray(~0u, nullptr);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_NE(hits[0].shape, hits[1].shape);
  EXPECT_EQ(&hits[0].shape->getActor(), actor);
  EXPECT_EQ(&hits[1].shape->getActor(), actor);

  NxSphere sphere;
  sphere.radius = 3.0f;
  NxShape* found[4] = {};
  // Radius 3 about the origin reaches both boxes, whose near faces are 1.5 away.
  EXPECT_EQ(scene->overlapSphereShapes(sphere, NX_ALL_SHAPES, 4, found, nullptr), 2u);
  EXPECT_NE(found[0], found[1]);
  sphere.center = NxVec3(2, 0, 0);
  sphere.radius = 0.75f;
  // Now the sphere covers x from 1.25 to 2.75, so only the second box remains. It must be the
  // shape at index 1, following the order of the description.
  EXPECT_EQ(scene->overlapSphereShapes(sphere, NX_ALL_SHAPES, 4, found, nullptr), 1u);
  EXPECT_EQ(found[0], actor->getShapes()[1]);
}

// The groups and masks choose among the children of one actor, for rays as
// for sweeps: a child the filter drops is never a hit, whatever its
// neighbours are; every hit is the child it names.
TEST_F(QueriesTest, FiltersChooseAmongTheChildrenOfOneActorForRaysAndSweeps) {
  NxBoxShapeDesc near;
  near.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  near.group = 2;
  near.groupsMask = {0x1, 0, 0, 0};
  near.localPose = PoseAt(-2, 0, 0);
  NxBoxShapeDesc far = near;
  far.group = 5;
  far.groupsMask = {0x2, 0, 0, 0};
  far.localPose = PoseAt(2, 0, 0);
  NxActor* actor = Make(NxVec3(0, 0, 0), &near, &far, 0);
  NxShape* const nearShape = actor->getShapes()[0];
  NxShape* const farShape = actor->getShapes()[1];
  struct Case {
    uint32_t groups, pivotSheetMask;
    std::vector<NxShape*> hits;
  };
  // Both conditions must hold. In the last case the near box passes the group but not the mask,
  // and the far one the mask but not the group, so nothing is hit.
  const Case cases[] = {
      {~0u, 0x3, {nearShape, farShape}},
      {1u << 2, 0x3, {nearShape}},
      {1u << 5, 0x3, {farShape}},
      {~0u, 0x2, {farShape}},
      {~0u, 0x1, {nearShape}},
      {1u << 2, 0x2, {}},
  };
  NxCapsule capsule;
  // A short upright capsule at the start of the ray. Swept 20 m along X it passes over the same
  // boxes as the ray, so one expected list serves both queries.
  capsule.p0 = NxVec3(-10, -0.2f, 0);
  capsule.p1 = NxVec3(-10, 0.2f, 0);
  capsule.radius = 0.2f;
  for (const Case& c : cases) {
    const NxGroupsMask mask = QueryMask(c.pivotSheetMask, 0);
    std::vector<NxShape*> rays;
    for (const NxRaycastHit& hit : Ray(c.groups, &mask)) rays.push_back(hit.shape);
    RecordingSweeps sweeps;
    scene->linearCapsuleSweep(capsule, NxVec3(20, 0, 0), NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS, nullptr, 0,
                              nullptr, &sweeps, c.groups, &mask);
    std::vector<NxShape*> swept;
    for (const NxSweepQueryHit& hit : sweeps.hits) swept.push_back(hit.hitShape);
    // Sorting by pointer turns the comparison into one of sets, since the order of hits is not
    // part of what is tested.
    for (std::vector<NxShape*>* found : {&rays, &swept}) std::sort(found->begin(), found->end());
    std::vector<NxShape*> expected = c.hits;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rays, expected) << "groups " << c.groups << ", mask " << c.pivotSheetMask;
    EXPECT_EQ(swept, expected) << "groups " << c.groups << ", mask " << c.pivotSheetMask;
  }
}

// What a filtered query answers is what the unfiltered query answers with
// the dropped shapes' hits taken out: the same hits, to the bit, for every
// kind of query; a dropped shape is no hit even where it would be the
// closest, the one the query starts inside or one that only touches.
class FilteredQueriesTest : public QueriesTest {
protected:
  // Indices into shapes, so they must keep the order in which SetUp fills that vector. The cases
  // name the shapes they keep by these values.
  enum { OWN, TRIGGER, WALL, CHILD_A, CHILD_B, END, TOUCH, POST, SHAPE_COUNT };

  void SetUp() override {
    // The base must run first, as it makes the scene the boxes are put into.
    QueriesTest::SetUp();
    // The actor the sweeps and rays start inside (a controller's own).
    own = Box(NxVec3(-10, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), 2, 1, {0x1, 0, 0, 0});
    NxActor* trigger = Box(NxVec3(-7, 0, 0), NxVec3(0.5f, 2, 2), 0, 2, {0x1, 0, 0, 0}, NX_TRIGGER_ENABLE);
    NxActor* wall = Box(NxVec3(-4, 0, 0), NxVec3(0.5f, 2, 2), 0, 3, {0x2, 0, 0, 0});
    NxBoxShapeDesc a;
    a.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    a.group = 4;
    a.groupsMask = {0x4, 0, 0, 0};
    a.localPose = PoseAt(-1, 0, 0);
    NxBoxShapeDesc b = a;
    b.group = 5;
    b.groupsMask = {0x1, 0, 0, 0};
    b.localPose = PoseAt(2, 0, 0);
    NxActor* compound = Make(NxVec3(0, 0, 0), &a, &b, 2);
    // A wall the sweep reaches as it ends; a box touching the capsule's
    // front where it starts; a post the capsule starts in, beside it.
    NxActor* end = Box(NxVec3(10.6995f, 0, 0), NxVec3(0.5f, 2, 2), 0, 6, {0x1, 0, 0, 0});
    // Its near face is at -9.3 - 0.5 = -9.8, exactly where the capsule's front starts: -10 + 0.2.
    NxActor* touch = Box(NxVec3(-9.3f, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), 0, 7, {0x1, 0, 0, 0});
    // Reaches from z = 0.15 to 0.45, so it overlaps the capsule of radius 0.2 by 0.05 but lies off
    // the ray, which runs along z = 0.
    NxActor* post = Box(NxVec3(-10, 0, 0.3f), NxVec3(0.05f, 0.5f, 0.15f), 0, 8, {0x1, 0, 0, 0});
    // Same order as the enum. The compound gives two entries, its shapes in the order in which
    // they were described.
    shapes = {own->getShapes()[0],      trigger->getShapes()[0], wall->getShapes()[0], compound->getShapes()[0],
              compound->getShapes()[1], end->getShapes()[0],     touch->getShapes()[0], post->getShapes()[0]};
    capsule.p0 = NxVec3(-10, -0.2f, 0);
    capsule.p1 = NxVec3(-10, 0.2f, 0);
    capsule.radius = 0.2f;
    ray.orig = NxVec3(-10, 0, 0);
    ray.dir = NxVec3(1, 0, 0);
  }

  std::vector<NxRaycastHit> Rays(uint32_t groups, const NxGroupsMask* mask) {
    RecordingRays report;
    scene->raycastAllShapes(ray, report, NX_ALL_SHAPES, groups, kRayLength, 0xFFFFFFFF, mask);
    return report.hits;
  }
  // Collects all hits through the report; no hit array is passed, so no limit cuts the list short.
  std::vector<NxSweepQueryHit> Sweeps(uint32_t groups, const NxGroupsMask* mask) {
    RecordingSweeps report;
    scene->linearCapsuleSweep(capsule, kMotion, NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS, nullptr, 0, nullptr,
                              &report, groups, mask);
    return report.hits;
  }
  // Tells whether the shape is one of those a case keeps. An empty list keeps nothing.
  bool Kept(const std::vector<int>& kept, NxShape* shape) const {
    for (int index : kept)
      if (shapes[static_cast<size_t>(index)] == shape) return true;
    return false;
  }

  // Ends at x = 11, beyond the end wall's face at about 10.2, so the ray meets that wall as well.
  static constexpr float kRayLength = 21.0f;
  const NxVec3 kMotion = NxVec3(20, 0, 0);
  NxActor* own = nullptr;
  std::vector<NxShape*> shapes;
  NxCapsule capsule;
  NxRay ray;
};

// Compares with exact equality on purpose: a filter may remove hits but must not shift a remaining
// one, not even by rounding.
void ExpectSameRay(const NxRaycastHit& a, const NxRaycastHit& b) {
  EXPECT_EQ(a.shape, b.shape);
  EXPECT_EQ(a.distance, b.distance);
  EXPECT_EQ(a.worldImpact.x, b.worldImpact.x);
  EXPECT_EQ(a.worldNormal.x, b.worldNormal.x);
  EXPECT_EQ(a.worldNormal.y, b.worldNormal.y);
}

// Exact here too, for the same reason as with the rays.
void ExpectSameSweep(const NxSweepQueryHit& a, const NxSweepQueryHit& b) {
  EXPECT_EQ(a.hitShape, b.hitShape);
  EXPECT_EQ(a.t, b.t);
  EXPECT_EQ(a.point.x, b.point.x);
  EXPECT_EQ(a.point.y, b.point.y);
  EXPECT_EQ(a.normal.x, b.normal.x);
  EXPECT_EQ(a.normal.y, b.normal.y);
}

// Takes a pointer to the member because the two hit types name their shape differently. Ordering
// by shape pairs up two lists only if a shape occurs at most once in each, as it does for these
// queries.
template <typename Hit>
void SortByShape(std::vector<Hit>& hits, NxShape* Hit::*shape) {
  std::sort(hits.begin(), hits.end(), [shape](const Hit& a, const Hit& b) { return a.*shape < b.*shape; });
}

TEST_F(FilteredQueriesTest, AFilteredQueryAnswersTheUnfilteredHitsOfTheShapesItKeeps) {
  // Unfiltered, the scene's sweep meets every shape but the own box it
  // starts inside and the two it touches where it starts (no hit whether
  // kept or dropped): the end wall as the motion ends. The controller's
  // sweep meets the touching box and the post at once. The ray meets what
  // lies on its line past the own box.
  std::vector<NxSweepQueryHit> allSweeps = Sweeps(~0u, nullptr);
  std::vector<NxRaycastHit> allRays = Rays(~0u, nullptr);
  const auto sweepOf = [&allSweeps](NxShape* shape) {
    return std::find_if(allSweeps.begin(), allSweeps.end(), [shape](const NxSweepQueryHit& h) { return h.hitShape == shape; });
  };
  // Eight shapes less three leaves the trigger, the wall, the two children and the end wall.
  ASSERT_EQ(allSweeps.size(), static_cast<size_t>(SHAPE_COUNT - 3));
  EXPECT_EQ(sweepOf(shapes[OWN]), allSweeps.end());
  EXPECT_EQ(sweepOf(shapes[TOUCH]), allSweeps.end());
  EXPECT_EQ(sweepOf(shapes[POST]), allSweeps.end());
  ASSERT_NE(sweepOf(shapes[END]), allSweeps.end());
  // The capsule's front goes from -9.8 to 10.2 and the wall's face is at 10.1995, so contact comes
  // after 19.9995 of 20 m, at t = 0.999975.
  EXPECT_GT(sweepOf(shapes[END])->t, 0.999f);
  // The ray starts inside the own box and passes beside the post, so neither is hit. Unlike the
  // sweep, it does meet the touching box, at 0.2 m.
  EXPECT_EQ(allRays.size(), 6u);
  // Dereferences the minimum, so the list must not be empty. The callers below check that first.
  const auto closestSweep = [](const std::vector<NxSweepQueryHit>& hits) {
    return *std::min_element(hits.begin(), hits.end(), [](const NxSweepQueryHit& a, const NxSweepQueryHit& b) { return a.t < b.t; });
  };

  struct Case {
    uint32_t groups, pivotSheetMask;
    bool exclude;  // the own actor and trigger shapes, as the controller asks
    std::vector<int> kept;
  };
  // The kept lists follow from groups, masks and exclusion. With mask 0x1 and exclude, six shapes
  // share the bit, but the own box and the trigger are left out, so CHILD_B, END, TOUCH and POST
  // remain.
  const Case cases[] = {
      {~0u, 0x7, false, {OWN, TRIGGER, WALL, CHILD_A, CHILD_B, END, TOUCH, POST}},
      {~0u, 0x2, false, {WALL}},
      {~((1u << 7) | (1u << 8)), 0x7, false, {OWN, TRIGGER, WALL, CHILD_A, CHILD_B, END}},
      {(1u << 3) | (1u << 5), 0x7, false, {WALL, CHILD_B}},
      {~0u, 0x4, false, {CHILD_A}},
      {1u << 2, 0x7, false, {TRIGGER}},
      {~0u, 0x7, true, {WALL, CHILD_A, CHILD_B, END, TOUCH, POST}},
      {~0u, 0x1, true, {CHILD_B, END, TOUCH, POST}},
      {(1u << 6) | (1u << 7) | (1u << 8), 0x1, false, {END, TOUCH, POST}},
      {1u << 6, 0x1, true, {END}},
      {(1u << 1) | (1u << 2), 0x7, true, {}},
      {0u, 0x7, false, {}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "groups " << c.groups << ", mask " << c.pivotSheetMask << ", exclude "
                                      << c.exclude);
    const NxGroupsMask mask = QueryMask(c.pivotSheetMask, 0);
    // The expectation is taken from the unfiltered hits and not worked out by hand, so it holds
    // the very numbers the filtered query has to repeat.
    std::vector<NxSweepQueryHit> expectedSweeps;
    for (const NxSweepQueryHit& hit : allSweeps)
      if (Kept(c.kept, hit.hitShape)) expectedSweeps.push_back(hit);
    std::vector<NxRaycastHit> expectedRays;
    for (const NxRaycastHit& hit : allRays)
      if (Kept(c.kept, hit.shape)) expectedRays.push_back(hit);

    // The controller's sweep: a kept shape it touches where it starts is
    // its closest hit, at once; otherwise the scene's closest.
    const bool startContact = Kept(c.kept, shapes[TOUCH]) || Kept(c.kept, shapes[POST]);
    NxSweepQueryHit closest;
    // Excluding means passing the own actor; null excludes nothing, and then trigger shapes count
    // as well.
    const bool swept = NxSweepCapsuleClosest(*scene, capsule, kMotion, c.groups, &mask, c.exclude ? own : nullptr, closest);
    ASSERT_EQ(swept, startContact || !expectedSweeps.empty());
    if (startContact) {
      EXPECT_EQ(closest.t, 0.0f);
      // Both shapes are met at t = 0, so either is a right answer, provided that this case keeps
      // it.
      EXPECT_TRUE(Kept({TOUCH, POST}, closest.hitShape) && Kept(c.kept, closest.hitShape));
    } else if (swept) {
      ExpectSameSweep(closest, closestSweep(expectedSweeps));
    }
    NxRaycastHit nearest;
    const bool rayed = NxRaycastClosest(*scene, ray, kRayLength, c.groups, &mask, c.exclude ? own : nullptr, nearest);
    ASSERT_EQ(rayed, !expectedRays.empty());
    if (rayed)
      ExpectSameRay(nearest, *std::min_element(expectedRays.begin(), expectedRays.end(),
                                               [](const NxRaycastHit& a, const NxRaycastHit& b) { return a.distance < b.distance; }));
    if (c.exclude) continue;  // the scene's own queries know no excluded actor

    // Taken before the list is sorted by shape below. An empty list gets a default hit, which is
    // then never compared because count is 0.
    const NxSweepQueryHit expectedFirst = expectedSweeps.empty() ? NxSweepQueryHit() : closestSweep(expectedSweeps);
    std::vector<NxSweepQueryHit> sweeps = Sweeps(c.groups, &mask);
    // The sizes have to match before the loop uses one index for both lists.
    ASSERT_EQ(sweeps.size(), expectedSweeps.size());
    SortByShape(sweeps, &NxSweepQueryHit::hitShape);
    SortByShape(expectedSweeps, &NxSweepQueryHit::hitShape);
    for (size_t i = 0; i < sweeps.size(); ++i) ExpectSameSweep(sweeps[i], expectedSweeps[i]);
    NxSweepQueryHit first;
    // Without NX_SF_ALL_HITS the sweep gives only its closest hit, written to the single slot
    // passed in.
    const uint32_t count = scene->linearCapsuleSweep(capsule, kMotion, NX_SF_STATICS | NX_SF_DYNAMICS, nullptr, 1, &first,
                                                     nullptr, c.groups, &mask);
    ASSERT_EQ(count, expectedSweeps.empty() ? 0u : 1u);
    if (count) ExpectSameSweep(first, expectedFirst);

    std::vector<NxRaycastHit> rays = Rays(c.groups, &mask);
    ASSERT_EQ(rays.size(), expectedRays.size());
    SortByShape(rays, &NxRaycastHit::shape);
    SortByShape(expectedRays, &NxRaycastHit::shape);
    for (size_t i = 0; i < rays.size(); ++i) ExpectSameRay(rays[i], expectedRays[i]);
    // Answers just yes or no, and must agree with whether any kept shape lies on the ray.
    EXPECT_EQ(scene->raycastAnyShape(ray, NX_ALL_SHAPES, c.groups, kRayLength, &mask), !expectedRays.empty());
  }
}

// The box is static, so asking for dynamic shapes alone misses it. A ray pointing away misses too,
// and one with no direction hits nothing instead of failing.
TEST_F(QueriesTest, AnyShapeRaysAnswerWhetherSomethingIsHit) {
  Box(NxVec3(0, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), 0);
  NxRay ray;
  ray.orig = NxVec3(-10, 0, 0);
  ray.dir = NxVec3(1, 0, 0);
  EXPECT_TRUE(scene->raycastAnyShape(ray, NX_ALL_SHAPES));
  EXPECT_FALSE(scene->raycastAnyShape(ray, NX_DYNAMIC_SHAPES));
  ray.dir = NxVec3(-1, 0, 0);
  EXPECT_FALSE(scene->raycastAnyShape(ray, NX_ALL_SHAPES));
  ray.dir = NxVec3(0, 0, 0);
  EXPECT_FALSE(scene->raycastAnyShape(ray, NX_ALL_SHAPES));
}

TEST_F(QueriesTest, BoxAndCapsuleOverlapsFollowTheirGeometry) {
  NxActor* box = Box(NxVec3(0, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), 2);
  NxShape* found[2] = {};
  NxBounds3 bounds;
  // The corner at 0.4 lies inside the cube, which ends at 0.5. Moving it to 0.6 leaves a gap of
  // 0.1 and no overlap.
  bounds.min = NxVec3(0.4f, 0.4f, 0.4f);
  bounds.max = NxVec3(2, 2, 2);
  EXPECT_EQ(scene->overlapAABBShapes(bounds, NX_ALL_SHAPES, 2, found, nullptr), 1u);
  EXPECT_EQ(found[0], box->getShapes()[0]);
  bounds.min = NxVec3(0.6f, 0.6f, 0.6f);
  EXPECT_EQ(scene->overlapAABBShapes(bounds, NX_ALL_SHAPES, 2, found, nullptr), 0u);
  EXPECT_EQ(scene->overlapAABBShapes(bounds, NX_STATIC_SHAPES, 2, found, nullptr), 0u);

  // A thin box beside the cube, rotated 45 degrees about Z, reaches it.
  NxBox obb;
  // Lying along X the box reaches in to x = -0.1. Standing along Y it covers only 0.85 to 0.95 and
  // misses the cube.
  obb.center = NxVec3(0.9f, 0, 0);
  obb.extents = NxVec3(1.0f, 0.05f, 0.05f);
  EXPECT_EQ(scene->overlapOBBShapes(obb, NX_ALL_SHAPES, 2, found, nullptr), 1u);
  obb.extents = NxVec3(0.05f, 1.0f, 0.05f);
  EXPECT_EQ(scene->overlapOBBShapes(obb, NX_ALL_SHAPES, 2, found, nullptr), 0u);
  const float c = 0.70710678f;
  // The turned long axis points along (-c, c). From (0.9, 0) it passes (0.5, 0.4), which is inside
  // the cube, though the size and centre are those that missed before.
  obb.rot.m[0][0] = c;
  obb.rot.m[0][1] = -c;
  obb.rot.m[1][0] = c;
  obb.rot.m[1][1] = c;
  EXPECT_EQ(scene->overlapOBBShapes(obb, NX_ALL_SHAPES, 2, found, nullptr), 1u);

  NxCapsule capsule;
  // The axis stands 0.5 from the cube's face, so a radius of 0.45 misses and 0.55 touches.
  capsule.p0 = NxVec3(1.0f, -3, 0);
  capsule.p1 = NxVec3(1.0f, 3, 0);
  capsule.radius = 0.45f;
  EXPECT_EQ(scene->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, 2, found, nullptr), 0u);
  capsule.radius = 0.55f;
  EXPECT_EQ(scene->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, 2, found, nullptr), 1u);
  // Lying along X the capsule's end reaches the cube.
  capsule.p0 = NxVec3(1.0f, 0, 0);
  capsule.p1 = NxVec3(3.0f, 0, 0);
  // The end point at x = 1.0 is 0.5 from the face, so 0.45 falls short. Moved to 0.9 it is only
  // 0.4 away and reaches.
  capsule.radius = 0.45f;
  EXPECT_EQ(scene->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, 2, found, nullptr), 0u);
  capsule.p0 = NxVec3(0.9f, 0, 0);
  EXPECT_EQ(scene->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, 2, found, nullptr), 1u);
}

// The actor at x = 5 and the local offset of 1 in y put the capsule's centre at (5, 1, 0). Its
// height of 2 runs between the end points, so these lie at y = 0 and y = 2.
TEST_F(QueriesTest, ShapeWorldGeometryFollowsTheActor) {
  NxCapsuleShapeDesc capsule;
  capsule.radius = 0.3f;
  capsule.height = 2.0f;
  capsule.localPose = PoseAt(0, 1, 0);
  NxActor* actor = Make(NxVec3(5, 0, 0), &capsule, nullptr, 2);
  NxCapsule world;
  ASSERT_TRUE(actor->getShapes()[0]->getWorldCapsule(world));
  EXPECT_NEAR(world.p0.x, 5.0f, 1e-4f);
  EXPECT_NEAR(world.p0.y, 0.0f, 1e-4f);
  EXPECT_NEAR(world.p1.y, 2.0f, 1e-4f);
  EXPECT_FLOAT_EQ(world.radius, 0.3f);
  NxSphere sphere;
  NxBox box;
  // The getters for other kinds of shape answer false for a capsule.
  EXPECT_FALSE(actor->getShapes()[0]->getWorldSphere(sphere));
  EXPECT_FALSE(actor->getShapes()[0]->getWorldOBB(box));
}

TEST_F(QueriesTest, CapsuleSweepsGiveTheClosestOrEveryHitWithinTheMotion) {
  Box(NxVec3(3, 0, 0), NxVec3(0.5f, 2, 2), 0);
  Box(NxVec3(6, 0, 0), NxVec3(0.5f, 2, 2), 2);
  NxCapsule capsule;
  capsule.p0 = NxVec3(0, -0.5f, 0);
  capsule.p1 = NxVec3(0, 0.5f, 0);
  capsule.radius = 0.5f;
  // Only its address matters: the hit must bring back the same pointer.
  int tag = 0;
  NxSweepQueryHit closest;
  ASSERT_EQ(scene->linearCapsuleSweep(capsule, NxVec3(10, 0, 0), NX_SF_STATICS | NX_SF_DYNAMICS, &tag, 1, &closest,
                                      nullptr),
            1u);
  EXPECT_NEAR(closest.t, 0.2f, 0.01f);  // touches x = 2.5 after 2 m of 10
  EXPECT_NEAR(closest.normal.x, -1.0f, 1e-3f);
  EXPECT_EQ(closest.userData, &tag);

  RecordingSweeps all;
  // With no array to fill, the hits go to the report, and the return value counts both boxes.
  EXPECT_EQ(scene->linearCapsuleSweep(capsule, NxVec3(10, 0, 0), 0xB, &tag, 0, nullptr, &all), 2u);
  ASSERT_EQ(all.hits.size(), 2u);
  // Neither an array nor a report is given, yet the count is still returned. Only the second box
  // is dynamic.
  EXPECT_EQ(scene->linearCapsuleSweep(capsule, NxVec3(10, 0, 0), NX_SF_DYNAMICS | NX_SF_ALL_HITS, &tag, 0, nullptr,
                                      nullptr),
            1u);
  // Ending just past where it touches the first wall: t just below 1.
  RecordingSweeps touching;
  // Contact comes after 2 m of 2.01, at t of about 0.995. The shorter motion of 1.9 m below ends
  // before the wall and finds nothing.
  EXPECT_EQ(scene->linearCapsuleSweep(capsule, NxVec3(2.01f, 0, 0), 0xB, nullptr, 0, nullptr, &touching), 1u);
  ASSERT_EQ(touching.hits.size(), 1u);
  EXPECT_LE(touching.hits[0].t, 1.0f);
  EXPECT_GT(touching.hits[0].t, 0.98f);
  EXPECT_EQ(scene->linearCapsuleSweep(capsule, NxVec3(1.9f, 0, 0), 0xB, nullptr, 0, nullptr, nullptr), 0u);
}

// Queued queries are executed while the scene is simulating. Their answers must be held back until
// the fetch and must then reach the report, each with the pointer it was queued with.
TEST_F(QueriesTest, AsynchronousSceneQueriesWaitForTheFetchWhileTheSceneSimulates) {
  Box(NxVec3(3, 0, 0), NxVec3(0.5f, 2, 2), 0);
  RecordingQueryReport report;
  NxSceneQueryDesc desc;
  desc.report = &report;
  desc.executeMode = NX_SQE_ASYNCHRONOUS;
  NxSceneQuery* query = scene->createSceneQuery(desc);
  ASSERT_NE(query, nullptr);
  NxCapsule capsule;
  capsule.p0 = NxVec3(0, -0.5f, 0);
  capsule.p1 = NxVec3(0, 0.5f, 0);
  capsule.radius = 0.5f;
  int first = 1;
  int second = 2;
  // Only queues the sweep; nothing is answered before execute.
  query->linearCapsuleSweep(capsule, NxVec3(10, 0, 0), 0xB, &first, ~0u, nullptr);
  NxSphere sphere;
  sphere.center = NxVec3(3, 0, 0);
  sphere.radius = 1.0f;
  query->overlapSphereShapes(sphere, NX_ALL_SHAPES, ~0u, nullptr, &second);

  scene->simulate(kTestStep);
  query->execute();
  // Even a blocking finish returns false here: the answers depend on a fetch that this same thread
  // has yet to make, so waiting could never end.
  EXPECT_FALSE(query->finish(true));
  EXPECT_TRUE(report.sweepAnswers.empty());
  ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
  // After the fetch the query is done, and finish no longer needs to block.
  EXPECT_TRUE(query->finish(false));
  ASSERT_EQ(report.sweepAnswers.size(), 1u);
  EXPECT_EQ(report.sweepAnswers[0].first, &first);
  EXPECT_EQ(report.sweepAnswers[0].second, 1u);
  ASSERT_EQ(report.shapeAnswers.size(), 1u);
  EXPECT_EQ(report.shapeAnswers[0].first, &second);
  EXPECT_EQ(report.shapeAnswers[0].second, 1u);

  // Executed while idle it answers at once; an empty query answers nothing.
  query->execute();
  EXPECT_TRUE(query->finish(true));
  // The earlier queries were used up by the first execute, so running again must not deliver them
  // a second time.
  EXPECT_EQ(report.sweepAnswers.size(), 1u);
  EXPECT_TRUE(scene->releaseSceneQuery(*query));
}

}  // namespace
