// One frame of the partner's follow loop: the written FollowPartner in its
// StateActive, the hero 6 m behind a running partner on a 40 m floor, the
// follow point stepping toward his right-hand side point, with real rays
// through the engine's physics world, as the kit's whole frame (written
// CharacterRoots, handler and brains on the kit's doubles; the idle row
// shows what of the frame is not the loop's). Each frame casts the
// placement ray down onto the floor and the collision ray from the
// partner's body to the follow point (both all hits, sorted, the heroes'
// capsules skipped), and every 3 s of world time the corridor check's two
// IsLineFree rays. The follow point is put back before each frame, so every
// frame does the same work; the kit's message log and the doubles' log are
// cleared after it, as in the other frames on the kit. The peer is the same
// ray casts issued to Bullet directly (btCollisionWorld::rayTest with all
// hits, sorted) on an equal floor and the two capsules, with the follow
// point's step between them:
//   BM_FollowFrameScript: us per frame;
//   BM_FollowFrameBullet: us per frame ("rays": ray casts per frame);
//   BM_FollowFrameIdleScript: the same kit frame with the follow loop not
//   focused.
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/meshworld.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/writtenai.h"

namespace {

const float kFrame = 1.0f / 60.0f;
const int kFixtureTypes = 610;
const int kMeshWorldIndex = 620;
const Vector kHeroAt(0.0f, 0.0f, 0.0f);
const Vector kPartnerAt(0.0f, 0.0f, 6.0f);
const Vector kPartnerVelocity(0.0f, 0.0f, 3.0f);
const float kPartnerMoveSpeed = 2.0f;
// Capsule bodies 1.8 m high and 0.6 m wide, their centres this high.
const Vector kBodyUp(0.0f, 0.9f, 0.0f);
const float kBodyRadius = 0.3f;
const float kBodySegment = 1.2f;
const Vector kFloorAt(0.0f, -0.5f, 0.0f);
const Vector kFloorHalf(20.0f, 0.5f, 20.0f);
// Where the follow point is put before each frame: beside and ahead of the
// partner, short of his right-hand side point.
const Vector kFollowStart(2.0f, 1.0f, 7.0f);
// The follow tuning without a partner definition's values: side distance,
// minimum lead, follow point speed, corridor probe distance.
const float kSideDistance = 2.0f;
const float kMinLead = 1.5f;
const float kFollowPointSpeed = 4.5f;
const float kProbeDistance = 2.0f;
const float kGroundRay = 10.0f;
const float kCorridorInterval = 3.0f;
const Vector kUp(0.0f, 1.0f, 0.0f);
const char* const kRaySignature =
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
    "PhysicsCastHitInfo)";
// Frames of the check that both sides cast the same rays: past two corridor
// checks.
const int kCheckFrames = 400;

float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vector StepToward(const Vector& from, const Vector& to, float step) {
  const Vector d = to - from;
  const float length = Length(d);
  return length <= step ? to : from + d * (step / length);
}

// The heroes and the follow behaviour on the kit with the written AI and the
// engine's physics world.
class ScriptScene {
public:
  explicit ScriptScene(bool focused) {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseDoubles(*m_kit);
    characterrootdoubles::UseWrittenAI(*m_kit);
    m_kit->UseRealPhysicsWorld();
    m_kit->SetReportStrictFailures(false);
    Require(m_kit->Start(), "the kit starts");
    Require(aiperceptionkit::RegisterFixtureTypes(kFixtureTypes), "the fixture types register");
    Require(characterrootdoubles::RegisterMeshWorld(kMeshWorldIndex) != nullptr, "the mesh world registers");
    m_physics.reset(new PhysicsScene(*m_kit));
    Require(m_physics->Ready(), "the physics books are made");
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 512u);
    PivotBookKit::SheetOf(m_physics->DefaultBook(), 0)->SetCollisionMask(1u | 512u);
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    Set(m_kit->Library(24), "g_eAIWorld", m_kit->Make("MeshWorld", "mesh", "AIWorldNode"));
    m_physics->Box(kFloorAt, kFloorHalf);
    Entity* handler = m_kit->Make("BehaviorHandler", "handler", "Node", nullptr);
    Entity* perception = m_kit->Make("Perception", "perception", "Node", CastToNodeClass(handler));
    Require(handler && perception, "the handler and its perception are made");
    characterrootdoubles::SetPerceptionFlag(perception, characterrootdoubles::kPerceptionIsPrimaryAttackerId, true);
    Set(handler, "m_ePerception", perception);
    m_hero = Hero("hero", kHeroAt, handler);
    m_partner = Hero("partner", kPartnerAt, nullptr);
    Set(handler, "m_eCharacterRoot", m_hero);
    Set(m_partner, "m_nMoveSpeed", kPartnerMoveSpeed);
    Set(m_partner, "m_vVelocity", kPartnerVelocity);
    m_follow = m_kit->Make("FollowPartner", "follow", "Node", CastToNodeClass(handler));
    Require(m_follow != nullptr, "the follow behaviour is made");
    m_kit->Kit().SendValues(m_follow, "command_init(entity)", EntityRef(m_hero));
    Set(m_follow, "_ePartner", m_partner);
    m_point = m_kit->Kit().Property<EntityRef>(m_follow, "_eFollowPoint").Get();
    Require(m_point != nullptr, "the follow point is made");
    m_physics->Step(kFrame);
    if (focused) m_kit->Kit().Send(m_follow, "command_got_focus");
    m_kit->Step(kFrame);  // the entry
  }
  ~ScriptScene() {
    m_physics.reset();
    m_kit.reset();
    characterrootdoubles::ClearAll();
  }
  void Frame() {
    Set(m_point, "worldPos", kFollowStart);
    m_kit->Step(kFrame);
    characterrootdoubles::Log().clear();
    m_kit->Kit().ClearLog();
  }
  // A frame, and how many all-hits ray casts the physics world took in it.
  int CountedFrame() {
    Set(m_point, "worldPos", kFollowStart);
    m_kit->Kit().ClearLog();
    m_kit->Step(kFrame);
    const int rays = m_kit->Kit().CountReceived(m_physics->World(), kRaySignature);
    characterrootdoubles::Log().clear();
    m_kit->Kit().ClearLog();
    return rays;
  }
  Vector FollowPoint() { return m_kit->Kit().Property<Vector>(m_point, "worldPos"); }
  Vector HeroAt() { return m_kit->Kit().Property<Vector>(m_hero, "worldPos"); }

private:
  static void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "followpartner_bench: not so: %s\n", what);
    std::exit(1);
  }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    m_kit->Kit().SetPropertyValue(e, name, value);
  }
  void Set(Entity* e, const char* name, Entity* value) { m_kit->Kit().SetPropertyValue(e, name, EntityRef(value)); }
  // A written CharacterRoot in play with a scripted brain, a visual pivot and
  // a capsule body.
  Entity* Hero(const std::string& name, const Vector& at, Entity* handler) {
    Entity* root = m_kit->Make("CharacterRoot", name.c_str(), "PivotNode", m_kit->Scene());
    Entity* brain = m_kit->Make("ScriptedBrain", (name + " brain").c_str(), "AIBrainNode");
    Entity* visual = m_kit->MakeNode("PivotNode", (name + " visual").c_str(), m_kit->Scene());
    Entity* body = m_physics->Capsule(nullptr, (name + " body").c_str(), nullptr, at + kBodyUp, 1, 0);
    Require(root && brain && visual && body, "a hero is made");
    Set(root, "worldPos", at);
    Set(root, "m_tIsPlaceHolder", false);
    Set(root, "m_nHealth", 100.0f);
    if (handler) Set(root, "m_eBehaviorHandler", handler);
    Set(root, "m_eAIBrain", brain);
    Set(visual, "worldPos", at);
    Set(root, "m_eCharacterVisual", visual);
    Set(root, "m_eCharacterPhysics", body);
    return root;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_hero = nullptr;
  Entity* m_partner = nullptr;
  Entity* m_follow = nullptr;
  Entity* m_point = nullptr;
};

// The same floor and capsules in a bare Bullet collision world, and the
// follow frame's rays on them.
class BulletScene {
public:
  BulletScene()
      : m_dispatcher(&m_config),
        m_world(&m_dispatcher, &m_broadphase, &m_config),
        m_floorShape(btVector3(kFloorHalf.x, kFloorHalf.y, kFloorHalf.z)),
        m_capsule(kBodyRadius, kBodySegment) {
    Place(m_floor, m_floorShape, kFloorAt);
    Place(m_heroBody, m_capsule, kHeroAt + kBodyUp);
    Place(m_partnerBody, m_capsule, kPartnerAt + kBodyUp);
    m_world.updateAabbs();
  }
  ~BulletScene() {
    m_world.removeCollisionObject(&m_floor);
    m_world.removeCollisionObject(&m_heroBody);
    m_world.removeCollisionObject(&m_partnerBody);
  }
  // The side point's placement, the follow point's step and its collision
  // check; the corridor check when its interval has passed.
  void Frame() {
    m_now += kFrame;
    const Vector body = kPartnerAt + kBodyUp;
    if (m_now > m_corridorCheck) {
      m_corridorCheck = m_now + kCorridorInterval;
      const Vector left = Probe(Vector(-1.0f, 0.0f, 0.0f)), right = Probe(Vector(1.0f, 0.0f, 0.0f));
      benchmark::DoNotOptimize(FirstOtherHit(body, left, nullptr) || FirstOtherHit(body, right, nullptr));
    }
    const float lead = std::max(Length(kPartnerVelocity), kMinLead);
    Vector side = kPartnerAt + Vector(kSideDistance, 0.0f, lead);
    Vector ground;
    side = FirstOtherHit(side + kUp, side - Vector(0.0f, kGroundRay, 0.0f), &ground) ? ground + kUp : body;
    m_point = StepToward(kFollowStart, side, kFollowPointSpeed * kFrame);
    Vector hit;
    if (FirstOtherHit(body, m_point, &hit)) {
      const Vector d = hit - body;
      const float length = Length(d);
      m_point = body + d * ((length - (kBodyRadius + 0.01f)) / length);
    }
  }
  const Vector& FollowPoint() const { return m_point; }
  int64_t Rays() const { return m_rays; }

private:
  void Place(btCollisionObject& o, btCollisionShape& shape, const Vector& at) {
    o.setCollisionShape(&shape);
    o.getWorldTransform().setOrigin(btVector3(at.x, at.y, at.z));
    m_world.addCollisionObject(&o);
  }
  Vector Probe(const Vector& axis) const {
    Vector probe = kPartnerAt + kBodyUp + axis * kProbeDistance;
    probe.y = (probe.y + kPartnerAt.y) * 0.5f;
    return probe;
  }
  // Every hit of the line, nearest first; the first on neither hero's body.
  bool FirstOtherHit(const Vector& from, const Vector& to, Vector* at) {
    ++m_rays;
    const btVector3 a(from.x, from.y, from.z), b(to.x, to.y, to.z);
    btCollisionWorld::AllHitsRayResultCallback hits(a, b);
    m_world.rayTest(a, b, hits);
    m_order.clear();
    for (int i = 0; i < hits.m_collisionObjects.size(); ++i) m_order.push_back(i);
    std::sort(m_order.begin(), m_order.end(),
              [&hits](int l, int r) { return hits.m_hitFractions[l] < hits.m_hitFractions[r]; });
    for (int i : m_order) {
      const btCollisionObject* o = hits.m_collisionObjects[i];
      if (o == &m_heroBody || o == &m_partnerBody) continue;
      if (at) *at = Vector(hits.m_hitPointWorld[i].x(), hits.m_hitPointWorld[i].y(), hits.m_hitPointWorld[i].z());
      return true;
    }
    return false;
  }

  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btCollisionWorld m_world;
  btBoxShape m_floorShape;
  btCapsuleShape m_capsule;
  btCollisionObject m_floor;
  btCollisionObject m_heroBody;
  btCollisionObject m_partnerBody;
  std::vector<int> m_order;
  Vector m_point = kFollowStart;
  float m_now = 0.0f;
  float m_corridorCheck = 0.0f;
  int64_t m_rays = 0;
};

// Both sides cast as many rays over frames past two corridor checks and put
// the follow point at the same place: the same rays found the same floor.
void CheckSameRays() {
  ScriptScene script(true);
  BulletScene bullet;
  int64_t rays = 0;
  for (int i = 0; i < kCheckFrames; ++i) {
    rays += script.CountedFrame();
    bullet.Frame();
  }
  const Vector a = script.FollowPoint(), b = bullet.FollowPoint();
  if (rays != bullet.Rays() || Length(a - b) > 0.03f || Length(script.HeroAt() - kHeroAt) > 1e-4f) {
    std::fprintf(stderr,
                 "followpartner_bench: the sides differ: %lld rays and follow point (%g %g %g) against %lld and (%g %g %g)\n",
                 static_cast<long long>(rays), a.x, a.y, a.z, static_cast<long long>(bullet.Rays()), b.x, b.y, b.z);
    std::exit(1);
  }
  std::printf("both sides cast %lld rays in %d frames\n", static_cast<long long>(rays), kCheckFrames);
}

void BM_FollowFrameScript(benchmark::State& state) {
  std::unique_ptr<ScriptScene> scene(new ScriptScene(true));
  for (auto _ : state) scene->Frame();
}
BENCHMARK(BM_FollowFrameScript)->Unit(benchmark::kMicrosecond);

void BM_FollowFrameBullet(benchmark::State& state) {
  std::unique_ptr<BulletScene> scene(new BulletScene());
  for (auto _ : state) scene->Frame();
  state.counters["rays"] = static_cast<double>(scene->Rays()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FollowFrameBullet)->Unit(benchmark::kMicrosecond);

void BM_FollowFrameIdleScript(benchmark::State& state) {
  std::unique_ptr<ScriptScene> scene(new ScriptScene(false));
  for (auto _ : state) scene->Frame();
}
BENCHMARK(BM_FollowFrameIdleScript)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  CheckSameRays();
  return benchratio::Run(argc, argv, {{"BM_FollowFrameScript", "BM_FollowFrameBullet"}});
}
