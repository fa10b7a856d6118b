// Contact and trigger reports. Bullet keeps contact manifolds, not events:
// after every step the touching actor pairs and the overlapping trigger
// pairs are compared with those of the step before, and the differences
// become start/end (enter/leave) events. fetchResults hands them to the
// scene's report objects on the fetching thread.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "platform/physx/physx.h"
#include "platform/physx/physx_shapes.h"

namespace {

const uint32_t kContactEvents = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH;
// Points whose normals differ less than this (cosine) share a patch.
const float kPatchCosine = 0.999f;

void AddScaled(NxVec3& sum, const btVector3& v, float scale) {
  sum.x += v.x() * scale;
  sum.y += v.y() * scale;
  sum.z += v.z() * scale;
}

// Appends a point to the shape pair's patch of its normal.
void AddPoint(NxContactShapePair& pair, const btVector3& normal, const btVector3& point, float separation) {
  NxContactPatch* patch = nullptr;
  for (NxContactPatch& candidate : pair.patches) {
    const btVector3 n(candidate.normal.x, candidate.normal.y, candidate.normal.z);
    if (n.dot(normal) > kPatchCosine) patch = &candidate;
  }
  if (!patch) {
    pair.patches.push_back(NxContactPatch());
    patch = &pair.patches.back();
    patch->normal = ToNx(normal);
  }
  patch->points.push_back({ToNx(point), separation});
}

NxContactShapePair& ShapePairOf(NxContactStream& stream, NxShape* first, NxShape* second) {
  for (NxContactShapePair& pair : stream) {
    if (pair.shapes[0] == first && pair.shapes[1] == second) return pair;
  }
  stream.push_back(NxContactShapePair());
  stream.back().shapes[0] = first;
  stream.back().shapes[1] = second;
  return stream.back();
}

int IndexOfShape(const NxActor& actor, const NxShape* shape) {
  NxShape* const* shapes = actor.getShapes();
  for (uint32_t i = 0; i < actor.getNbShapes(); ++i) {
    if (shapes[i] == shape) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

bool NxContactStreamIterator::goNextPair() {
  if (m_pair + 1 >= static_cast<long>(m_stream.size())) return false;
  ++m_pair;
  m_patch = -1;
  m_point = -1;
  return true;
}

bool NxContactStreamIterator::goNextPatch() {
  if (m_pair < 0 || m_patch + 1 >= static_cast<long>(m_stream[m_pair].patches.size())) return false;
  ++m_patch;
  m_point = -1;
  return true;
}

bool NxContactStreamIterator::goNextPoint() {
  if (m_patch < 0 || m_point + 1 >= static_cast<long>(Patch().points.size())) return false;
  ++m_point;
  return true;
}

struct NxScene::ReportState {
  typedef std::pair<NxActor*, NxActor*> ActorPair;
  typedef std::pair<NxShape*, NxShape*> ShapePair;
  struct Touch {
    uint32_t flags;  // the notify flags the pair asked for
    NxContactPair contact;
  };
  struct ContactEvent {
    NxContactPair pair;
    uint32_t events;
  };
  struct TriggerEvent {
    NxShape* trigger;
    NxShape* other;
    NxTriggerFlag status;
  };
  std::map<ActorPair, Touch> touching;
  std::vector<ShapePair> triggerPairs;
  std::vector<ContactEvent> contactEvents;
  std::vector<TriggerEvent> triggerEvents;
  bool nanNormals = false;
};

void NxShape::setFlags(uint32_t flags) {
  m_flags = flags;
  MarkFilterChanged();
}

void NxScene::SetContactNormalOverride(bool nanNormals) {
  if (!m_reports) m_reports = new ReportState();
  m_reports->nanNormals = nanNormals;
}

void NxScene::ReleaseReportState() {
  delete m_reports;
  m_reports = nullptr;
}

namespace {

// The notify flags of an actor pair: those of their groups and their own.
uint32_t NotifyFlags(const NxScene& scene, NxActor& a, NxActor& b) {
  return (scene.getActorGroupPairFlags(a.getGroup(), b.getGroup()) | scene.getActorPairFlags(a, b)) &
         (kContactEvents | NX_NOTIFY_FORCES);
}

// An actor's place in the scene's actor order; actors no longer in the
// scene come last.
size_t RankOf(const std::map<const NxActor*, size_t>& rank, const NxActor* actor) {
  const auto found = rank.find(actor);
  return found == rank.end() ? rank.size() : found->second;
}

// The touching pairs of the last step, each in scene order (the actor
// created first is actors[0]) with its contact stream and forces.
void CollectTouching(NxScene& scene, const std::map<const NxActor*, size_t>& rank, float step,
                     std::map<NxScene::ReportState::ActorPair, NxScene::ReportState::Touch>& touching) {
  btDispatcher* dispatcher = scene.GetBulletWorld()->getDispatcher();
  const int manifolds = dispatcher->getNumManifolds();
  for (int m = 0; m < manifolds; ++m) {
    const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
    NxActor* actor0 = static_cast<NxActor*>(manifold->getBody0()->getUserPointer());
    NxActor* actor1 = static_cast<NxActor*>(manifold->getBody1()->getUserPointer());
    if (!actor0 || !actor1 || actor0 == actor1) continue;
    const uint32_t flags = NotifyFlags(scene, *actor0, *actor1);
    if (!(flags & kContactEvents)) continue;
    const bool swapped = RankOf(rank, actor1) < RankOf(rank, actor0);
    NxActor* first = swapped ? actor1 : actor0;
    NxActor* second = swapped ? actor0 : actor1;
    for (int p = 0; p < manifold->getNumContacts(); ++p) {
      const btManifoldPoint& point = manifold->getContactPoint(p);
      // Manifolds keep points a little apart from contact: those do not touch.
      if (point.getDistance() > 0.0f) continue;
      NxShape* shape0 = NxShapeAt(*actor0, point.m_index0);
      NxShape* shape1 = NxShapeAt(*actor1, point.m_index1);
      NxScene::ReportState::Touch& touch = touching[{first, second}];
      touch.flags = flags;
      NxContactPair& contact = touch.contact;
      contact.actors[0] = first;
      contact.actors[1] = second;
      // Bullet's normal points from body 1 towards body 0.
      const btVector3 normal = swapped ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
      const btVector3& where = swapped ? point.m_positionWorldOnA : point.m_positionWorldOnB;
      NxContactShapePair& pair = ShapePairOf(contact.stream, swapped ? shape1 : shape0, swapped ? shape0 : shape1);
      AddPoint(pair, normal, where, point.getDistance());
      if (step > 0.0f) {
        AddScaled(contact.sumNormalForce, normal, point.m_appliedImpulse / step);
        const float sign = swapped ? -1.0f : 1.0f;
        AddScaled(contact.sumFrictionForce, point.m_lateralFrictionDir1, sign * point.m_appliedImpulseLateral1 / step);
        AddScaled(contact.sumFrictionForce, point.m_lateralFrictionDir2, sign * point.m_appliedImpulseLateral2 / step);
      }
    }
  }
  // Shape pairs follow the first actor's shape order.
  for (auto& entry : touching) {
    NxContactStream& stream = entry.second.contact.stream;
    NxActor* first = entry.first.first;
    NxActor* second = entry.first.second;
    std::stable_sort(stream.begin(), stream.end(), [first, second](const NxContactShapePair& a, const NxContactShapePair& b) {
      const int a0 = IndexOfShape(*first, a.shapes[0]);
      const int b0 = IndexOfShape(*first, b.shapes[0]);
      if (a0 != b0) return a0 < b0;
      return IndexOfShape(*second, a.shapes[1]) < IndexOfShape(*second, b.shapes[1]);
    });
  }
}

// The pairs in the order of their actors in the scene (first actor, then
// second): the map's own order follows the actors' addresses, which differ
// from run to run.
template <typename Entry>
std::vector<const std::pair<const NxScene::ReportState::ActorPair, Entry>*> InSceneOrder(
    const std::map<NxScene::ReportState::ActorPair, Entry>& pairs, const std::map<const NxActor*, size_t>& rank) {
  std::vector<const std::pair<const NxScene::ReportState::ActorPair, Entry>*> sorted;
  for (const auto& entry : pairs) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [&rank](const auto* a, const auto* b) {
    return std::make_pair(RankOf(rank, a->first.first), RankOf(rank, a->first.second)) <
           std::make_pair(RankOf(rank, b->first.first), RankOf(rank, b->first.second));
  });
  return sorted;
}

// Moved by the simulation: dynamic and not kinematic.
bool Simulated(const NxActor& actor) { return actor.isDynamic() && !actor.readBodyFlag(NX_BF_KINEMATIC); }

// Finds the shapes overlapping one trigger shape.
struct TriggerCallback : public btCollisionWorld::ContactResultCallback {
  const btCollisionObject* probe = nullptr;
  NxShape* trigger = nullptr;
  bool triggerSimulated = false;
  std::vector<NxShape*> found;

  // Objects the trigger can never be paired with (its own actor, objects no
  // actor owns, and static ones when the trigger does not move by itself:
  // the level's meshes) are left out before their contact points are made.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const NxActor* actor = object ? static_cast<const NxActor*>(object->getUserPointer()) : nullptr;
    if (!actor || actor == &trigger->getActor()) return false;
    if (!triggerSimulated && !actor->isDynamic()) return false;
    return ContactResultCallback::needsCollision(proxy);
  }

  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                           const btCollisionObjectWrapper* wrap1, int, int) override {
    if (point.getDistance() > 0.0f) return 0;
    const bool firstIsProbe = wrap0->getCollisionObject() == probe;
    NxShape* other = NxShapeOfWrapper(firstIsProbe ? wrap1 : wrap0);
    if (!other || &other->getActor() == &trigger->getActor() || (other->getFlags() & NX_TRIGGER_ENABLE)) return 0;
    if (std::find(found.begin(), found.end(), other) != found.end()) return 0;
    found.push_back(other);
    return 0;
  }
};

// PhysX pairs a trigger with shapes its filter lets collide, when the
// trigger's actor is simulated (not static, not kinematic) or the other
// shape's actor moves (simulated or kinematic: a character controller's
// kinematic actor walking into a static trigger is reported, a static shape
// inside a kinematic trigger is not).
bool TriggerPairAllowed(NxScene& scene, const NxShape& trigger, const NxShape& other) {
  NxActor& a = trigger.getActor();
  NxActor& b = other.getActor();
  if (!Simulated(a) && !b.isDynamic()) return false;
  if (scene.getActorPairFlags(a, b) & NX_IGNORE_PAIR) return false;
  if (!scene.getGroupCollisionFlag(trigger.getGroup(), other.getGroup())) return false;
  return scene.MaskPasses(trigger.getGroupsMask(), other.getGroupsMask());
}

}  // namespace

NxShape* NxShapeAt(const NxActor& actor, int childIndex) {
  const uint32_t count = actor.getNbShapes();
  if (count == 0) return nullptr;
  if (childIndex < 0 || static_cast<uint32_t>(childIndex) >= count) return actor.getShapes()[0];
  return actor.getShapes()[childIndex];
}

NxShape* NxShapeOfWrapper(const btCollisionObjectWrapper* wrap) {
  const NxActor* actor = wrap ? static_cast<const NxActor*>(wrap->getCollisionObject()->getUserPointer()) : nullptr;
  if (!actor) return nullptr;
  for (; wrap; wrap = wrap->m_parent) {
    NxShape* shape = static_cast<NxShape*>(wrap->getCollisionShape()->getUserPointer());
    if (shape && &shape->getActor() == actor) return shape;
  }
  return nullptr;
}

int NxChildIndexOf(const NxShape& shape) { return IndexOfShape(shape.getActor(), &shape); }

void NxScene::TrackReports(float step) {
  if (!m_desc.userContactReport && !m_desc.userTriggerReport) return;
  if (!m_reports) m_reports = new ReportState();
  ReportState& state = *m_reports;
  std::vector<NxActor*> order(getNbActors());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = ActorAt(i);

  if (m_desc.userContactReport) {
    std::map<const NxActor*, size_t> rank;
    for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    std::map<ReportState::ActorPair, ReportState::Touch> now;
    CollectTouching(*this, rank, step, now);
    for (auto* entry : InSceneOrder(now, rank)) {
      auto before = state.touching.find(entry->first);
      const uint32_t flags = entry->second.flags;
      uint32_t events = 0;
      if (before == state.touching.end()) events |= flags & NX_NOTIFY_ON_START_TOUCH;
      else events |= flags & NX_NOTIFY_ON_TOUCH;
      if (events) state.contactEvents.push_back({entry->second.contact, events | (flags & NX_NOTIFY_FORCES)});
    }
    for (auto* before : InSceneOrder(state.touching, rank)) {
      const auto& entry = *before;
      if (now.count(entry.first) || !(entry.second.flags & NX_NOTIFY_ON_END_TOUCH)) continue;
      NxContactPair ended;
      ended.actors[0] = entry.first.first;
      ended.actors[1] = entry.first.second;
      state.contactEvents.push_back({ended, NX_NOTIFY_ON_END_TOUCH});
    }
    state.touching.swap(now);
  }

  if (m_desc.userTriggerReport) {
    std::vector<ReportState::ShapePair> now;
    for (NxActor* actor : order) {
      for (uint32_t i = 0; i < actor->getNbShapes(); ++i) {
        NxShape* trigger = actor->getShapes()[i];
        if (!(trigger->getFlags() & NX_TRIGGER_ENABLE)) continue;
        btCollisionShape* probeShape = NxMakeQueryShape(*trigger);
        if (!probeShape) continue;
        btCollisionObject probe;
        probe.setCollisionShape(probeShape);
        probe.setWorldTransform(NxToBullet(trigger->getGlobalPose()));
        TriggerCallback callback;
        callback.probe = &probe;
        callback.trigger = trigger;
        callback.triggerSimulated = Simulated(*actor);
        GetBulletWorld()->contactTest(&probe, callback);
        delete probeShape;
        for (NxShape* other : callback.found) {
          if (TriggerPairAllowed(*this, *trigger, *other)) now.push_back({trigger, other});
        }
      }
    }
    for (const ReportState::ShapePair& pair : now) {
      const bool known = std::find(state.triggerPairs.begin(), state.triggerPairs.end(), pair) != state.triggerPairs.end();
      const uint32_t wanted = known ? NX_TRIGGER_ON_STAY : NX_TRIGGER_ON_ENTER;
      if (pair.first->getFlags() & wanted) {
        state.triggerEvents.push_back(
            {pair.first, pair.second, known ? NX_TRIGGER_ON_STAY_STATUS : NX_TRIGGER_ON_ENTER_STATUS});
      }
    }
    for (const ReportState::ShapePair& pair : state.triggerPairs) {
      if (std::find(now.begin(), now.end(), pair) != now.end()) continue;
      if (pair.first->getFlags() & NX_TRIGGER_ON_LEAVE) {
        state.triggerEvents.push_back({pair.first, pair.second, NX_TRIGGER_ON_LEAVE_STATUS});
      }
    }
    state.triggerPairs.swap(now);
  }
}

void NxScene::DeliverReports() {
  if (!m_reports) return;
  ReportState& state = *m_reports;
  if (state.nanNormals) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (ReportState::ContactEvent& event : state.contactEvents) {
      for (NxContactShapePair& pair : event.pair.stream) {
        for (NxContactPatch& patch : pair.patches) patch.normal = NxVec3(nan, nan, nan);
      }
    }
  }
  // Reports may not change the scene: the lists are taken first.
  std::vector<ReportState::ContactEvent> contacts;
  std::vector<ReportState::TriggerEvent> triggers;
  contacts.swap(state.contactEvents);
  triggers.swap(state.triggerEvents);
  if (NxUserContactReport* report = m_desc.userContactReport) {
    for (ReportState::ContactEvent& event : contacts) report->onContactNotify(event.pair, event.events);
  }
  if (NxUserTriggerReport* report = m_desc.userTriggerReport) {
    for (ReportState::TriggerEvent& event : triggers) report->onTrigger(*event.trigger, *event.other, event.status);
  }
}

void NxScene::ForgetReportsOf(NxActor& actor) {
  if (!m_reports) return;
  ReportState& state = *m_reports;
  // Its pairs end in the scene's actor order, as those of a step do.
  std::map<const NxActor*, size_t> rank;
  for (uint32_t i = 0; i < getNbActors(); ++i) rank[ActorAt(i)] = i;
  for (const auto* entry : InSceneOrder(state.touching, rank)) {
    const bool first = entry->first.first == &actor;
    if (!first && entry->first.second != &actor) continue;
    if (!(entry->second.flags & NX_NOTIFY_ON_END_TOUCH)) continue;
    NxContactPair ended;
    ended.actors[0] = first ? nullptr : entry->first.first;
    ended.actors[1] = first ? entry->first.second : nullptr;
    ended.isDeletedActor[first ? 0 : 1] = true;
    state.contactEvents.push_back({ended, NX_NOTIFY_ON_END_TOUCH});
  }
  for (auto it = state.touching.begin(); it != state.touching.end();) {
    if (it->first.first == &actor || it->first.second == &actor) it = state.touching.erase(it);
    else ++it;
  }
  auto involves = [&actor](const ReportState::ShapePair& pair) {
    return &pair.first->getActor() == &actor || &pair.second->getActor() == &actor;
  };
  state.triggerPairs.erase(std::remove_if(state.triggerPairs.begin(), state.triggerPairs.end(), involves),
                           state.triggerPairs.end());
}
