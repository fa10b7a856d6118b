// WaypointController's next-waypoint query over a path of 100 waypoints:
// "command_get_next_waypoint" for one hero (the search overlap through the
// physics world, the highest applying id, then the walk back with a sorted
// sight ray per candidate) against the same sphere overlap and rays on the
// same boxes through Bullet directly (btCollisionWorld::contactTest and
// rayTest with all hits):
//   BM_NextWaypointScript: us per query;
//   BM_NextWaypointBullet: us per query.
// The waypoints stand on a half circle of 20 m around the hero; a wall hides
// the 23 with the highest ids, so each query walks back over 24 candidates.
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/assets/book/sheet.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace {

// Times one next-waypoint query in two scenes laid out from the same constants and WaypointAt, so
// both sides face equal geometry. ScriptScene builds the entities through the game kit and sends
// the controller a message; BulletScene puts bare collision objects into a btCollisionWorld and
// does the overlap and the rays itself. Each scene is built once before its timed loop, and its
// queries leave the layout as it is. A change to a constant here moves both scenes together.
const int kWaypoints = 100;
const float kRadius = 20.0f;
const float kPi = 3.14159265f;
// Radius of the Bullet probe sphere, far beyond the 20 m circle, so the waypoints and the wall all
// lie inside it.
const float kSearch = 200.0f;
const Vector kEye(0.0f, 1.5f, 0.0f);
const Vector kWaypointHalf(0.25f, 0.25f, 0.25f);
// With kWallHalf the wall spans x 13.8 to 14.2, y 0 to 3 and z -1 to 12. A sight line at angle a
// from the x axis meets its near face at z = 13.8 * tan(a), so it is blocked up to about 41
// degrees. Waypoints are 1.82 degrees apart: 22 steps from the last one (40.0) is still hidden, 23
// steps (41.8) clears the edge. Moving the wall, the eye or the circle changes how many candidates
// a query walks.
const Vector kWallAt(14.0f, 1.5f, 5.5f);
const Vector kWallHalf(0.2f, 1.5f, 6.5f);

// The angle falls from pi to 0 as i grows: index 0 stands at x = -20, index 99 at x = 20, with z
// never meaningfully below zero. Neighbours are about 0.63 m apart, more than the 0.5 m box width.
Vector WaypointAt(int i) {
  const float angle = kPi * (1.0f - static_cast<float>(i) / static_cast<float>(kWaypoints - 1));
  return Vector(kRadius * std::cos(angle), 1.0f, kRadius * std::sin(angle));
}

// The hero and its brain as the controller reads them.
struct BenchHero : ScriptModule<BenchHero> {};
// ScriptScene writes only m_eAIBrain and eyePos of the properties declared here; it leaves the
// others at their declared defaults.
const BenchHero::Property<int32_t> kHeroType{"_iCharacterType:integer", "0", nullptr, 3};
const BenchHero::Property<EntityRef> kHeroBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};
const BenchHero::Property<bool> kHeroOut{"m_tIsPlaceHolder:truth", "false", nullptr, 3};
struct BenchBrain : ScriptModule<BenchBrain> {};
const BenchBrain::Property<Vector> kEyePos{"eyePos:vector", nullptr, nullptr, 3};
const BenchBrain::Property<bool> kIsReferencePoint{"isReferencePoint:truth", "false", nullptr, 3};
const BenchBrain::Property<float> kReferenceRadius{"referenceRadius:number", "0", nullptr, 3};

class ScriptScene {
public:
  ScriptScene() {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->Start();
    RegisterScriptModule<BenchHero>(ScriptModuleHeader("BenchHero", 600).Base("PivotNode"), {});
    RegisterScriptModule<BenchBrain>(ScriptModuleHeader("BenchBrain", 601).Base("Node"), {});
    m_physics.reset(new PhysicsScene(*m_kit));
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(0x200u);
    Sheet* sheet = m_physics->StoneBook()->GetBook()->AddSheet("Waypoint", false);
    sheet->SetName("Waypoint");
    // Index 1 is the sheet added just above, so AddSheet has to come first. Both sheets carry bit
    // 0x200; 0x4000 is set on this one alone.
    PivotBookKit::SheetOf(m_physics->StoneBook(), 1)->SetCollisionMask(0x200u | 0x4000u);
    ScriptKit& kit = m_kit->Kit();
    kit.SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_kit->Scene()->StartPlay();
    m_controller = m_kit->Make("WaypointController", "controller", "Node", m_kit->Scene());
    m_physics->Keep(m_controller);
    kit.SetPropertyValue(m_controller, "m_nMaxDistance", 30.0f);
    Entity* first = nullptr;
    Entity* last = nullptr;
    for (int i = 0; i < kWaypoints; ++i) {
      Entity* w = m_kit->Make("waypoint", "waypoint", "CollisionBoxNode", CastToNodeClass(m_controller));
      m_physics->Keep(w);
      // These properties take full sizes, so the half extents are doubled (0.25 becomes 0.5),
      // while btBoxShape in BulletScene takes the halves as they are.
      kit.SetPropertyValue(w, "width", kWaypointHalf.x * 2.0f);
      kit.SetPropertyValue(w, "height", kWaypointHalf.y * 2.0f);
      kit.SetPropertyValue(w, "depth", kWaypointHalf.z * 2.0f);
      kit.SetPropertyValue(w, "worldPos", WaypointAt(i));
      kit.SetPropertyValue(w, "m_iexclusivetocharacter", -1);
      // Keeps the first waypoint made, WaypointAt(0); last ends up as WaypointAt(99). They become
      // the two ends of the controller's path.
      if (!first) first = w;
      last = w;
    }
    kit.SetPropertyValue(m_controller, "m_eStart", EntityRef(first));
    kit.SetPropertyValue(m_controller, "m_eEnd", EntityRef(last));
    kit.Send(m_controller, "initialize_local");
    m_physics->Box(kWallAt, kWallHalf);
    m_physics->Step(1.0f / 60.0f);
    Entity* brain = m_kit->Make("BenchBrain", "brain");
    kit.SetPropertyValue(brain, "eyePos", kEye);
    m_hero = m_kit->Make("BenchHero", "hero", "PivotNode", m_kit->Scene());
    kit.SetPropertyValue(m_hero, "worldPos", Vector(0, 0, 0));
    kit.SetPropertyValue(m_hero, "m_eAIBrain", EntityRef(brain));
  }
  ~ScriptScene() {
    // The physics scene was built on *m_kit, so it is torn down while the kit still exists.
    m_physics.reset();
    m_kit.reset();
  }
  Entity* Query() {
    // Cell 0 receives the result and the arguments start at cell 1. The cells are zeroed afresh
    // for each query, so no earlier answer carries over.
    ValueCell cells[4] = {};
    SetCellPointer(cells + 1, m_hero);
    m_kit->Kit().Send(m_controller, "command_get_next_waypoint(entity)", cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_controller = nullptr;
  Entity* m_hero = nullptr;
};

// The same boxes in a bare Bullet collision world; each waypoint's object
// carries its index.
class BulletScene {
public:
  BulletScene()
      : m_dispatcher(&m_config),
        m_world(&m_dispatcher, &m_broadphase, &m_config),
        m_box(btVector3(kWaypointHalf.x, kWaypointHalf.y, kWaypointHalf.z)),
        m_wallShape(btVector3(kWallHalf.x, kWallHalf.y, kWallHalf.z)),
        m_sphere(kSearch) {
    // The world keeps pointers to these objects, so the vector gets its full size before the first
    // is added; growing it later would leave those pointers dangling.
    m_objects.resize(kWaypoints);
    for (int i = 0; i < kWaypoints; ++i) {
      const Vector at = WaypointAt(i);
      btCollisionObject& o = m_objects[static_cast<size_t>(i)];
      o.setCollisionShape(&m_box);
      o.getWorldTransform().setOrigin(btVector3(at.x, at.y, at.z));
      o.setUserIndex(i);
      m_world.addCollisionObject(&o);
    }
    m_wall.setCollisionShape(&m_wallShape);
    m_wall.getWorldTransform().setOrigin(btVector3(kWallAt.x, kWallAt.y, kWallAt.z));
    // Query starts its maximum at -1, so the wall, though found by the sphere, can never be chosen
    // as a waypoint.
    m_wall.setUserIndex(-1);
    m_world.addCollisionObject(&m_wall);
    // Nothing moves after this, so one update of the bounds serves all queries.
    m_world.updateAabbs();
    // The probe is never added to the world, so neither its own overlap test nor the sight rays
    // can hit it.
    m_probe.setCollisionShape(&m_sphere);
    m_probe.getWorldTransform().setOrigin(btVector3(0, 0, 0));
  }
  ~BulletScene() {
    // The objects are declared after m_world and so destroyed before it; they are taken out here
    // because the world's destructor still visits the ones it holds.
    for (btCollisionObject& o : m_objects) m_world.removeCollisionObject(&o);
    m_world.removeCollisionObject(&m_wall);
  }
  struct Overlaps : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
      // Called per contact point, so an object may be listed more than once; Query only takes the
      // maximum, so repeats do no harm.
      found.push_back(b->getCollisionObject());
      return 0;
    }
    std::vector<const btCollisionObject*> found;
  };
  // Whether every hit of the line lies on an object standing at either end.
  bool CanSee(const btVector3& from, const btVector3& to) {
    btCollisionWorld::AllHitsRayResultCallback hits(from, to);
    m_world.rayTest(from, to, hits);
    for (int k = 0; k < hits.m_collisionObjects.size(); ++k) {
      const btVector3& at = hits.m_collisionObjects[k]->getWorldTransform().getOrigin();
      // The target's own box is always in the way of a ray to its centre and must not count. The
      // exact comparison works because Query passes that object's own origin as the end point. A
      // ray without hits counts as clear.
      if (at != from && at != to) return false;
    }
    return true;
  }
  // The highest index found, then back along the path to one in sight.
  int Query() {
    Overlaps overlaps;
    m_world.contactTest(&m_probe, overlaps);
    // Stays -1 when no waypoint overlaps; the walk is then skipped and Query returns -1.
    int highest = -1;
    for (const btCollisionObject* o : overlaps.found) {
      if (o->getUserIndex() > highest) highest = o->getUserIndex();
    }
    const btVector3 eye(kEye.x, kEye.y, kEye.z);
    // Here 99 down to 77 are stopped by the wall and 76 is returned, which makes 24 rays.
    for (int i = highest; i >= 0; --i) {
      const btVector3& at = m_objects[static_cast<size_t>(i)].getWorldTransform().getOrigin();
      if (CanSee(eye, at)) return i;
    }
    return -1;
  }

private:
  // Declaration order matters: m_world is constructed with pointers to the configuration,
  // dispatcher and broadphase, so they must come before it and outlive it.
  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btCollisionWorld m_world;
  btBoxShape m_box;
  btBoxShape m_wallShape;
  btSphereShape m_sphere;
  std::vector<btCollisionObject> m_objects;
  btCollisionObject m_wall;
  btCollisionObject m_probe;
};

void BM_NextWaypointScript(benchmark::State& state) {
  std::unique_ptr<ScriptScene> scene(new ScriptScene());
  for (auto _ : state) benchmark::DoNotOptimize(scene->Query());
}
BENCHMARK(BM_NextWaypointScript)->Unit(benchmark::kMicrosecond);

void BM_NextWaypointBullet(benchmark::State& state) {
  std::unique_ptr<BulletScene> scene(new BulletScene());
  for (auto _ : state) benchmark::DoNotOptimize(scene->Query());
}
BENCHMARK(BM_NextWaypointBullet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_NextWaypointScript", "BM_NextWaypointBullet"})
