// Ray casts, overlap tests and capsule sweeps against the rigid scene, and
// the batched capsule sweeps scripts execute in one frame and collect later.
#include <algorithm>
#include <cmath>
#include <map>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "libs/toolbox/logsink.h"
#include "platform/physx/scenequery.h"

namespace Physics {

// Takes the results of a running step before handing out the scene, so the caller's query comes
// after them. Returns null when there is no rigid scene, and callers then leave their result list
// untouched.
NxScene* PhysicsSystem::QueryRigidScene() {
  NxScene* scene = GetScene(kRigidScene);
  if (scene) TakeRunningResults(kRigidScene);
  return scene;
}

namespace {

// Sweeps longer than this horizontally are shortened to it.
const float kLongestHorizontalSweep = 25.0f;

// Packs the two script masks into the first and last words of the PhysX groups mask; the second
// word is all zeros and the third all ones. The casts keep the bit pattern, so a script mask of -1
// becomes 0xFFFFFFFF.
NxGroupsMask QueryMask(int32_t pivotSheetMask, int32_t nodeMask) {
  return {static_cast<uint32_t>(pivotSheetMask), 0, 0xFFFFFFFFu, static_cast<uint32_t>(nodeMask)};
}

bool Finite(const NxVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Appends a hit on a shape that belongs to an actor; other shapes are skipped.
bool AppendHit(NxShape* shape, const NxVec3& point, const NxVec3& normal, float t, int32_t id, vec<CastHit>& result) {
  // The actor is found through the shape's user data. A null shape, or one without an actor, adds
  // nothing and returns false, so each hit in the list has a non-null actor.
  Actor* actor = shape ? ActorFromUserData(shape->userData) : nullptr;
  if (!actor) return false;
  CastHit hit;
  hit.point = ToVector(point);
  hit.normal = ToVector(normal);
  hit.t = t;
  hit.node = actor->GetOwner();
  hit.actor = actor;
  hit.id = id;
  return hit.actor && result.PushBack(hit);
}

// Sorts only the elements at index from and later, so hits the caller already had in the list keep
// their places. Hits with equal t stay in the order they were reported.
void SortByT(vec<CastHit>& hits, int from) {
  std::stable_sort(hits.begin() + from, hits.end(), [](const CastHit& a, const CastHit& b) { return a.t < b.t; });
}

// Later equal elements are replaced by the last element and the list
// shortens, so the survivors' order is not kept.
void RemoveDuplicates(vec<Entity*>& list, int from) {
  // Elements before from are neither compared nor moved, so an entity already in the caller's part
  // can appear again after it.
  for (int i = from; i < list.Count(); ++i) {
    for (int j = i + 1; j < list.Count();) {
      if (list[j] != list[i]) {
        ++j;
        continue;
      }
      // j stays where it is, because the element just moved in has not been compared yet. With A,
      // A, B, A the second A is replaced by the last A, then at the same j by B, which leaves A,
      // B.
      list[j] = list.Back();
      list.Resize(list.Count() - 1);
    }
  }
}

// Collects every ray hit that belongs to an actor. Here t is the hit's distance along the ray,
// unlike the sweeps, where it is a fraction of the motion. The id is -1 because only batched
// sweeps have ids.
class ScriptRaycastReport : public NxUserRaycastReport {
public:
  explicit ScriptRaycastReport(vec<CastHit>& result) : m_result(result) {}
  bool onHit(const NxRaycastHit& hit) override {
    AppendHit(hit.shape, hit.worldImpact, hit.worldNormal, hit.distance, -1, m_result);
    // Returning true asks PhysX to go on to the next hit; false would end the cast early.
    return true;
  }

private:
  vec<CastHit>& m_result;
};

// Adds one entry per overlapping shape, so an actor with three touching shapes comes in three
// times. The overlap tests that use this report run RemoveDuplicates afterwards for that reason.
class ShapeActorReport : public NxUserEntityReport<NxShape*> {
public:
  explicit ShapeActorReport(vec<Entity*>& result) : m_result(result) {}
  bool onEvent(uint32_t count, NxShape** shapes) override {
    for (uint32_t i = 0; i < count; ++i) {
      if (Actor* actor = ActorFromUserData(shapes[i]->userData)) m_result.PushBack(actor);
    }
    return true;
  }

private:
  vec<Entity*>& m_result;
};

// The overlapping actors of each queried shape, except the queried actor.
class ActorOverlapReport : public NxSceneQueryReport {
public:
  explicit ActorOverlapReport(vec<Entity*>& result) : m_result(result) {}
  NxQueryReportResult onBooleanQuery(void*, bool) override { return NX_SQR_CONTINUE; }
  NxQueryReportResult onShapeQuery(void* userData, uint32_t count, NxShape** shapes) override {
    for (uint32_t i = 0; i < count; ++i) {
      Actor* actor = ActorFromUserData(shapes[i]->userData);
      // userData is the actor that CheckActorOverlap passes with each shape query. Its own shapes
      // lie in the same scene and would otherwise be reported as overlaps with themselves.
      if (actor && actor != userData) m_result.PushBack(actor);
    }
    return NX_SQR_CONTINUE;
  }
  NxQueryReportResult onSweepQuery(void*, uint32_t, NxSweepQueryHit*) override { return NX_SQR_CONTINUE; }

private:
  vec<Entity*>& m_result;
};

// Receives the hits of an immediate all-hits sweep, in blocks of count. Non-finite contact data is
// replaced by fixed values rather than dropping the hit, so the script still learns which actor
// was struck.
class ScriptSweepReport : public NxUserEntityReport<NxSweepQueryHit> {
public:
  explicit ScriptSweepReport(vec<CastHit>& result) : m_result(result) {}
  bool onEvent(uint32_t count, NxSweepQueryHit* hits) override {
    for (uint32_t i = 0; i < count; ++i) {
      // A copy, so the corrections below do not write into the array PhysX passed in.
      NxSweepQueryHit hit = hits[i];
      // t is the fraction of the motion covered at contact: 0 is the start and 1 the end. A value
      // above 1 lies past the end of the sweep.
      if (hit.t > 1.0f || !hit.hitShape || !ActorFromUserData(hit.hitShape->userData)) continue;
      if (!std::isfinite(hit.point.x)) {
        FormWarning("SweepReportCorrection",
                    "[Physics] ScriptSweepReport returned invalid contact point. Was (%f,%f,%f); corrected to "
                    "(0,0,0)\n",
                    hit.point.x, hit.point.y, hit.point.z);
        hit.point = NxVec3(0, 0, 0);
      }
      if (!std::isfinite(hit.normal.x)) {
        FormWarning("SweepReportCorrection",
                    "[Physics] ScriptSweepReport returned invalid contact normal. Was (%f,%f,%f); corrected to "
                    "(0,1,0)\n",
                    hit.normal.x, hit.normal.y, hit.normal.z);
        hit.normal = NxVec3(0, 1, 0);
      }
      AppendHit(hit.hitShape, hit.point, hit.normal, hit.t, -1, m_result);
    }
    return true;
  }

private:
  vec<CastHit>& m_result;
};

// Keeps the sweep hits of a batch until they are collected.
class SceneQueryReport : public NxSceneQueryReport {
public:
  NxQueryReportResult onBooleanQuery(void*, bool) override { return NX_SQR_CONTINUE; }
  NxQueryReportResult onShapeQuery(void*, uint32_t, NxShape**) override { return NX_SQR_CONTINUE; }
  NxQueryReportResult onSweepQuery(void*, uint32_t count, NxSweepQueryHit* hits) override {
    // Hits are copied as they arrive, because the array belongs to PhysX and the script collects
    // them only later. They are filtered and corrected in GetBatchQueryResult, not here.
    for (uint32_t i = 0; i < count; ++i) m_hits.PushBack(hits[i]);
    return NX_SQR_CONTINUE;
  }
  vec<NxSweepQueryHit> m_hits{kPhysXMemoryCategory, ALLOCATOR_DEFAULT};
};

// The capsule of a sweep: the segment along the orientation's Y axis
// through from, and the motion, capped to 25 m horizontally.
NxCapsule SweepCapsule(float width, float height, const Vector& from, const Quat& q) {
  // The height includes both round caps, so the segment is shorter by one width. A capsule 0.6
  // wide and 1.8 high gets half = 0.6 and radius 0.3: a segment of 1.2 plus two caps of 0.3 makes
  // 1.8.
  const float half = (height - width) * 0.5f;
  // The Y axis taken from the quaternion, which must have unit length for the capsule to keep its
  // height. The identity quaternion gives (0, 1, 0), an upright capsule.
  const Vector axis(2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.w * q.x));
  NxCapsule capsule;
  capsule.p0 = NxVec3(from.x - axis.x * half, from.y - axis.y * half, from.z - axis.z * half);
  capsule.p1 = NxVec3(from.x + axis.x * half, from.y + axis.y * half, from.z + axis.z * half);
  capsule.radius = width * 0.5f;
  return capsule;
}

NxVec3 CappedMotion(const Vector& from, const Vector& to, const char* warningText) {
  NxVec3 motion(to.x - from.x, to.y - from.y, to.z - from.z);
  // Only x and z decide whether the motion is shortened, so a purely vertical sweep of any length
  // passes unchanged. Comparing squares avoids a square root in the usual case.
  if (motion.x * motion.x + motion.z * motion.z > kLongestHorizontalSweep * kLongestHorizontalSweep) {
    const float length = std::sqrt(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z);
    FormWarning("CastCapsule", warningText, length, kLongestHorizontalSweep);
    // The scale comes from the full length and applies to all three components, which keeps the
    // direction. A motion of (30, 40, 0) is 30 horizontally and 50 in all, so the scale is 0.5 and
    // the result (15, 20, 0). The t of each hit is then a fraction of this shortened motion, not
    // of the distance the caller asked for.
    const float scale = kLongestHorizontalSweep / length;
    motion = NxVec3(motion.x * scale, motion.y * scale, motion.z * scale);
  }
  return motion;
}

}  // namespace

// Owns the scene queries and their reports. A batch sits either in the map under its id, from
// creation until its results are collected, or in the free list, waiting to be used again. Query
// and report stay paired throughout, because the query was created with that report as its
// receiver.
struct BatchQueries {
  struct Batch {
    NxSceneQuery* query;
    SceneQueryReport* report;
    bool executing;
  };
  vec<Batch> free{kPhysXMemoryCategory, ALLOCATOR_DEFAULT};
  std::map<int32_t, Batch> batches;
};

// ---------------------------------------------------------------- rays

bool PhysicsSystem::CastRayAny(const Vector& from, const Vector& to, int32_t pivotSheetMask, int32_t nodeMask) {
  // Tells only whether something is hit, so no report is needed. All shape groups take part, and
  // the groups mask alone filters. Unlike CastRayAll, which looks up actors, this also counts
  // shapes that belong to none.
  NxScene* scene = GetScene(kRigidScene);
  if (!scene) return false;
  const Vector d(to.x - from.x, to.y - from.y, to.z - from.z);
  const float length2 = d.x * d.x + d.y * d.y + d.z * d.z;
  // Like the other rays: no direction, nothing cast.
  if (length2 <= 0.00001f) return false;
  TakeRunningResults(kRigidScene);
  const float length = std::sqrt(length2);
  NxRay ray;
  ray.orig = ToNx(from);
  // PhysX expects a unit direction, hence the division. The length check above rules out a
  // division by zero: it rejects rays shorter than about 0.0032.
  ray.dir = NxVec3(d.x / length, d.y / length, d.z / length);
  const NxGroupsMask mask = QueryMask(pivotSheetMask, nodeMask);
  return scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xFFFFFFFFu, length, &mask);
}

void PhysicsSystem::CastRayAll(const Vector& from, const Vector& to, int32_t pivotSheetMask, int32_t nodeMask,
                               int32_t shapeGroupMask, vec<CastHit>& result, bool sorted) {
  NxScene* scene = GetScene(kRigidScene);
  const Vector d(to.x - from.x, to.y - from.y, to.z - from.z);
  const float length2 = d.x * d.x + d.y * d.y + d.z * d.z;
  // Without a scene or a direction the list stays as it was. This is checked before
  // TakeRunningResults, so an empty cast does not touch the running step.
  if (!scene || length2 <= 0.00001f) return;
  TakeRunningResults(kRigidScene);
  const float length = std::sqrt(length2);
  NxRay ray;
  ray.orig = ToNx(from);
  ray.dir = NxVec3(d.x / length, d.y / length, d.z / length);
  const NxGroupsMask mask = QueryMask(pivotSheetMask, nodeMask);
  // New hits are appended behind whatever the caller already had; first marks where they begin, so
  // that sorting covers this cast alone.
  const int first = result.Count();
  ScriptRaycastReport report(result);
  scene->raycastAllShapes(ray, report, NX_ALL_SHAPES, static_cast<uint32_t>(shapeGroupMask), length, 0xFFFFFFFFu,
                          &mask);
  if (sorted) SortByT(result, first);
}

void PhysicsSystem::CastRayClosestHit(const Vector& from, const Vector& to, int32_t pivotSheetMask, int32_t nodeMask,
                                      int32_t shapeGroupMask, vec<CastHit>& result) {
  // Casts for all hits and keeps the nearest. Since CastRayAll passes over shapes without an
  // actor, such a shape in front does not hide an actor behind it.
  const int first = result.Count();
  // Sorting is left off because one pass finds the smallest t.
  CastRayAll(from, to, pivotSheetMask, nodeMask, shapeGroupMask, result, false);
  if (result.Count() <= first) return;
  int closest = first;
  for (int i = first + 1; i < result.Count(); ++i) {
    if (result[i].t < result[closest].t) closest = i;
  }
  // The nearest hit moves to the first new slot and the rest are cut off. New hits with t of 7, 3
  // and 5 leave only the one with 3, and earlier entries stay. On a tie the hit reported first
  // wins.
  result[first] = result[closest];
  result.Resize(first + 1);
}

// ---------------------------------------------------------------- overlaps

void PhysicsSystem::CheckSphereOverlap(const Vector& center, float radius, int32_t pivotSheetMask, int32_t nodeMask,
                                       int32_t shapeGroupMask, vec<Entity*>& result) {
  NxScene* scene = QueryRigidScene();
  if (!scene) return;
  NxSphere sphere;
  sphere.center = ToNx(center);
  sphere.radius = radius;
  const NxGroupsMask mask = QueryMask(pivotSheetMask, nodeMask);
  const int first = result.Count();
  ShapeActorReport report(result);
  // With no shape buffer given (0, nullptr), the shapes arrive through the report, so their number
  // has no fixed limit. The final true asks PhysX to test the shapes themselves and not just their
  // bounds. The other overlap tests call it the same way.
  scene->overlapSphereShapes(sphere, NX_ALL_SHAPES, 0, nullptr, &report, static_cast<uint32_t>(shapeGroupMask), &mask,
                             true);
  RemoveDuplicates(result, first);
}

void PhysicsSystem::CheckAABBOverlap(const Vector& minimum, const Vector& maximum, int32_t pivotSheetMask,
                                     int32_t nodeMask, int32_t shapeGroupMask, vec<Entity*>& result) {
  NxScene* scene = QueryRigidScene();
  if (!scene) return;
  NxBounds3 bounds;
  // PhysX takes the two corners as given, so minimum must not exceed maximum on any axis.
  bounds.min = ToNx(minimum);
  bounds.max = ToNx(maximum);
  const NxGroupsMask mask = QueryMask(pivotSheetMask, nodeMask);
  const int first = result.Count();
  ShapeActorReport report(result);
  scene->overlapAABBShapes(bounds, NX_ALL_SHAPES, 0, nullptr, &report, static_cast<uint32_t>(shapeGroupMask), &mask,
                           true);
  RemoveDuplicates(result, first);
}

void PhysicsSystem::CheckOBBOverlap(const Quat& orientation, const Vector& center, const Vector& halfDiagonal,
                                    int32_t pivotSheetMask, int32_t nodeMask, int32_t shapeGroupMask,
                                    vec<Entity*>& result) {
  NxScene* scene = QueryRigidScene();
  if (!scene) return;
  NxBox box;
  box.center = ToNx(center);
  // Extents are measured from the center, so (1, 2, 3) describes a box of 2 by 4 by 6.
  box.extents = ToNx(halfDiagonal);
  // Only the rotation part of the pose is used here; the position is already in box.center.
  box.rot = MatrixToPhysXPose(MatrixFromPosAndOrient(center, orientation)).M;
  const NxGroupsMask mask = QueryMask(pivotSheetMask, nodeMask);
  const int first = result.Count();
  ShapeActorReport report(result);
  scene->overlapOBBShapes(box, NX_ALL_SHAPES, 0, nullptr, &report, static_cast<uint32_t>(shapeGroupMask), &mask, true);
  RemoveDuplicates(result, first);
}

void PhysicsSystem::CheckCapsuleOverlap(const Vector& p0, const Vector& p1, float radius, int32_t pivotSheetMask,
                                        int32_t nodeMask, int32_t shapeGroupMask, vec<Entity*>& result) {
  NxScene* scene = QueryRigidScene();
  if (!scene) return;
  NxCapsule capsule;
  // p0 and p1 are the ends of the inner segment, and the radius reaches beyond them. Ends one unit
  // apart with a radius of 0.5 cover a length of 2.
  capsule.p0 = ToNx(p0);
  capsule.p1 = ToNx(p1);
  capsule.radius = radius;
  const NxGroupsMask mask = QueryMask(pivotSheetMask, nodeMask);
  const int first = result.Count();
  ShapeActorReport report(result);
  scene->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, 0, nullptr, &report, static_cast<uint32_t>(shapeGroupMask),
                              &mask, true);
  RemoveDuplicates(result, first);
}

// Runs one overlap query for each shape of the actor, using that shape's own world-space volume,
// and gathers them in a single synchronous scene query. Duplicates are not removed, so another
// actor that touches two of the shapes can be listed twice.
void PhysicsSystem::CheckActorOverlap(Actor* actor, int32_t pivotSheetMask, int32_t nodeMask, int32_t shapeGroupMask,
                                      vec<Entity*>& result) {
  NxScene* scene = GetScene(kRigidScene);
  NxActor* physxActor = actor ? actor->GetPhysXActor() : nullptr;
  if (!scene || !physxActor) return;
  TakeRunningResults(kRigidScene);
  ActorOverlapReport report(result);
  NxSceneQueryDesc desc;
  desc.report = &report;
  desc.executeMode = NX_SQE_SYNCHRONOUS;
  NxSceneQuery* query = scene->createSceneQuery(desc);
  if (!query) return;
  const NxGroupsMask mask = QueryMask(pivotSheetMask, nodeMask);
  const uint32_t groups = static_cast<uint32_t>(shapeGroupMask);
  for (uint32_t i = 0; i < physxActor->getNbShapes(); ++i) {
    const NxShape* shape = physxActor->getShapes()[i];
    NxSphere sphere;
    NxBox box;
    NxCapsule capsule;
    // Each getter succeeds only for its own kind of shape, so the chain finds the type and fetches
    // the volume in one step. A shape of another kind is logged and left out, while the remaining
    // shapes are still tested.
    if (shape->getWorldSphere(sphere)) {
      query->overlapSphereShapes(sphere, NX_ALL_SHAPES, groups, &mask, actor);
    } else if (shape->getWorldOBB(box)) {
      query->overlapOBBShapes(box, NX_ALL_SHAPES, groups, &mask, actor);
    } else if (shape->getWorldCapsule(capsule)) {
      query->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, groups, &mask, actor);
    } else {
      FormLogLine("Overlap test with unknown shape. CheckActorOverlap() only supports primitive shapes (spheres, "
                  "boxes, and capsules)");
    }
  }
  // The overlaps above are only queued; execute runs them and finish(true) waits until they are
  // done. The query must be released before this method returns, because it refers to the report
  // on the stack.
  query->execute();
  query->finish(true);
  scene->releaseSceneQuery(*query);
}

// ---------------------------------------------------------------- sweeps

void PhysicsSystem::CastCapsule(float width, float height, const Vector& fromPosition, const Quat& fromOrientation,
                                const Vector& toPosition, int32_t pivotSheetMask, int32_t nodeMask,
                                int32_t shapeGroupMask, vec<CastHit>& result, bool allHits, bool sorted) {
  // Sweeps a capsule and appends either all hits or just the nearest one. In both modes t is a
  // fraction of the motion, and the sorted flag matters only when all hits are wanted.
  NxScene* scene = QueryRigidScene();
  if (!scene) return;
  const NxCapsule capsule = SweepCapsule(width, height, fromPosition, fromOrientation);
  const NxVec3 motion = CappedMotion(
      fromPosition, toPosition,
      "::CastCapsule: PhysX cannot handle very long horizontal sweeps! Capping length of sweep from %f to %f meters\n");
  const NxGroupsMask mask = QueryMask(pivotSheetMask, nodeMask);
  const uint32_t groups = static_cast<uint32_t>(shapeGroupMask);
  if (allHits) {
    const int first = result.Count();
    ScriptSweepReport report(result);
    scene->linearCapsuleSweep(capsule, motion, NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS, nullptr, 0, nullptr,
                              &report, groups, &mask);
    if (sorted) SortByT(result, first);
    return;
  }
  NxSweepQueryHit hit;
  // Without NX_SF_ALL_HITS PhysX returns the closest contact in the single hit given, and zero
  // means nothing was struck. If that closest shape has no actor, nothing is appended, even when
  // an actor lies behind it.
  if (!scene->linearCapsuleSweep(capsule, motion, NX_SF_STATICS | NX_SF_DYNAMICS, nullptr, 1, &hit, nullptr, groups,
                                 &mask)) {
    return;
  }
  if (hit.t > 1.0f || !hit.hitShape || !ActorFromUserData(hit.hitShape->userData)) return;
  if (!Finite(hit.point)) {
    FormWarning("CastCapsuleCorrection", "::CastCapsule: PhysX returned invalid data in point. Setting point to (0,0,0)");
    hit.point = NxVec3(0, 0, 0);
  }
  if (!Finite(hit.normal)) {
    FormWarning("CastCapsuleCorrection",
                "::CastCapsule: PhysX returned invalid data in normal. Setting normal to (0,0,1)");
    // The replacement normal here is (0, 0, 1), while the all-hits and batched sweeps use (0, 1,
    // 0).
    hit.normal = NxVec3(0, 0, 1);
  }
  AppendHit(hit.hitShape, hit.point, hit.normal, hit.t, -1, result);
}

// ---------------------------------------------------------------- batches

int32_t PhysicsSystem::CreateBatchQuery() {
  // Starts a batch and returns its id, or -1 when there is no scene or PhysX makes no query. The
  // order of use is create, add sweeps, execute, then collect, which ends the batch.
  NxScene* scene = GetScene(kRigidScene);
  if (!scene) return -1;
  if (!m_batches) m_batches = new BatchQueries();
  BatchQueries::Batch batch;
  if (m_batches->free.Count() > 0) {
    // A finished batch is preferred over a new query. Its report was emptied when its results were
    // collected, so no old hits carry over.
    batch = m_batches->free.Back();
    m_batches->free.Resize(m_batches->free.Count() - 1);
  } else {
    batch.report = new SceneQueryReport();
    NxSceneQueryDesc desc;
    desc.report = batch.report;
    desc.executeMode = NX_SQE_ASYNCHRONOUS;
    batch.query = scene->createSceneQuery(desc);
    if (!batch.query) {
      // The report is not yet in either container, so it has to be deleted here or it would leak.
      delete batch.report;
      return -1;
    }
  }
  batch.executing = false;
  // Ids count up and are not taken over from the reused query, so an id already collected does not
  // lead to the batch that now uses the same query.
  const int32_t id = ++m_lastBatchId;
  m_batches->batches[id] = batch;
  return id;
}

int32_t PhysicsSystem::CastCapsule_AllHits_Async(int32_t batchId, float width, float height,
                                                 const Vector& fromPosition, const Quat& fromOrientation,
                                                 const Vector& toPosition, int32_t pivotSheetMask, int32_t nodeMask,
                                                 int32_t shapeGroupMask) {
  // The default iterator only fills the other branch of the conditional. The next test checks
  // m_batches first, so that iterator is never compared.
  auto found = m_batches ? m_batches->batches.find(batchId) : std::map<int32_t, BatchQueries::Batch>::iterator();
  if (!m_batches || found == m_batches->batches.end()) {
    FormWarning("BatchQueries", "CastCapsule_AllHits_Async: Cannot find query '%d'!\n", batchId);
    return -1;
  }
  // Sweeps can be added only before the batch is executed; after that the list of sweeps is fixed
  // until the results are collected.
  if (found->second.executing) {
    FormWarning("BatchQueries", "Can't perform asynchronous CastCapsule - batch query '%d' is already executing.\n",
                batchId);
    return -1;
  }
  const NxVec3 motion = CappedMotion(fromPosition, toPosition,
                                     "CastCapsule_AllHits_Async: PhysX cannot handle very long horizontal sweeps! "
                                     "Capping length of sweep from %f to %f meters\n");
  const NxCapsule capsule = SweepCapsule(width, height, fromPosition, fromOrientation);
  // Counted across all batches, so a sweep id does not repeat from one batch to the next. Refused
  // calls return before this line and use up no id.
  const int32_t sweepId = ++m_lastSweepId;
  const NxGroupsMask mask = QueryMask(pivotSheetMask, nodeMask);
  // The sweep id travels as the sweep's user data.
  found->second.query->linearCapsuleSweep(capsule, motion, NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS,
                                          reinterpret_cast<void*>(static_cast<intptr_t>(sweepId)),
                                          static_cast<uint32_t>(shapeGroupMask), &mask);
  return sweepId;
}

void PhysicsSystem::ExecuteBatchQuery(int32_t batchId) {
  auto found = m_batches ? m_batches->batches.find(batchId) : std::map<int32_t, BatchQueries::Batch>::iterator();
  if (!m_batches || found == m_batches->batches.end()) {
    FormWarning("BatchQueries", "ExecuteBatchQuery: Cannot find query '%d'!\n", batchId);
    return;
  }
  if (found->second.executing) {
    FormWarning("BatchQueries", "Can't execute batch query - query '%d' is already executing.\n", batchId);
    return;
  }
  // Starts the sweeps without waiting for them. The flag set next blocks further sweeps and a
  // second execute, and is what GetBatchQueryResult requires; even a batch without sweeps must be
  // executed before it can be collected.
  found->second.query->execute();
  found->second.executing = true;
}

void PhysicsSystem::GetBatchQueryResult(int32_t batchId, vec<CastHit>& result) {
  auto found = m_batches ? m_batches->batches.find(batchId) : std::map<int32_t, BatchQueries::Batch>::iterator();
  if (!m_batches || found == m_batches->batches.end()) {
    FormWarning("BatchQueries", "GetBatchQueryResult: Cannot find query '%d'!\n", batchId);
    return;
  }
  // Copied out of the map, because the entry is erased at the end while the query and report live
  // on in the free list.
  BatchQueries::Batch batch = found->second;
  if (!batch.executing) {
    FormWarning("BatchQueries", "Can't get batch query result - query '%d' is not executing.\n", batchId);
    return;
  }
  // A batch executed while the scene simulated runs in its fetch.
  TakeRunningResults(kRigidScene);
  // Waits until the query is done, so that the report holds all its hits before the loop reads
  // them.
  batch.query->finish(true);
  for (NxSweepQueryHit hit : batch.report->m_hits) {
    if (hit.t > 1.0f || !hit.hitShape || !ActorFromUserData(hit.hitShape->userData)) continue;
    if (!std::isfinite(hit.point.x)) {
      FormWarning("CastCapsuleCorrection",
                  "[Physics] SceneQueryReport returned invalid contact point. Was (%f,%f,%f); corrected to (0,0,0)\n",
                  hit.point.x, hit.point.y, hit.point.z);
      hit.point = NxVec3(0, 0, 0);
    }
    if (!std::isfinite(hit.normal.x)) {
      FormWarning("CastCapsuleCorrection",
                  "[Physics] SceneQueryReport returned invalid contact normal. Was (%f,%f,%f); corrected to (0,1,0)\n",
                  hit.normal.x, hit.normal.y, hit.normal.z);
      hit.normal = NxVec3(0, 1, 0);
    }
    // Turns the user data back into the number CastCapsule_AllHits_Async returned, which lets the
    // script tell which sweep of the batch each hit belongs to.
    const int32_t sweepId = static_cast<int32_t>(reinterpret_cast<intptr_t>(hit.userData));
    AppendHit(hit.hitShape, hit.point, hit.normal, hit.t, sweepId, result);
  }
  // Cleared before the batch joins the free list, since the next user of this query writes into
  // the same report. From here on the old id is unknown, so results can be collected only once.
  batch.report->m_hits.Clear();
  batch.executing = false;
  m_batches->free.PushBack(batch);
  m_batches->batches.erase(found);
}

void PhysicsSystem::ReleaseBatchQueries() {
  if (!m_batches) return;
  NxScene* scene = GetScene(kRigidScene);
  for (BatchQueries::Batch& batch : m_batches->free) {
    // The query goes before its report, because it still refers to that report as its receiver.
    if (scene) scene->releaseSceneQuery(*batch.query);
    delete batch.report;
  }
  for (auto& entry : m_batches->batches) {
    BatchQueries::Batch& batch = entry.second;
    // A batch that was executed but not collected is finished first, so PhysX no longer writes to
    // the report when it is deleted. Its hits are dropped.
    if (batch.executing) {
      TakeRunningResults(kRigidScene);
      batch.query->finish(true);
    }
    if (scene) scene->releaseSceneQuery(*batch.query);
    delete batch.report;
  }
  delete m_batches;
  // Reset so that both counts return 0, old ids are reported as not found, and the next
  // CreateBatchQuery starts with empty containers.
  m_batches = nullptr;
}

int PhysicsSystem::GetFreeBatchQueryCount() const { return m_batches ? m_batches->free.Count() : 0; }

// Counts batches that have not been collected yet, whether they are still taking sweeps or already
// executing.
int PhysicsSystem::GetBatchQueryCount() const {
  return m_batches ? static_cast<int>(m_batches->batches.size()) : 0;
}

}  // namespace Physics
