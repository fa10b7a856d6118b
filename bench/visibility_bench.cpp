// A frame of grapple-point tests: TriggerConditionVisibility's
// "command_is_visibility_trigger_allowed" for 100 points, as the player
// controller asks each registered point once a frame (the hero's
// permission, the height, the camera distance, the camera-space point, the
// projection through the camera and the screen borders, then the sight ray
// through the engine's physics world with all hits, sorted), against the
// same steps in plain C++ with the same projection and the sight rays
// issued to Bullet directly (btCollisionWorld::rayTest with all hits) on an
// equal wall:
//   BM_VisibilityFrameScript: us per frame of 100 tests;
//   BM_VisibilityFrameBullet: us per frame of 100 tests ("rays": ray casts per frame).
// The points stand on a grid in front of the camera; some are too low, some
// off screen, some behind the wall, so each side casts the same rays and
// both must give the same answers.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/fakescene.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace {

const int kPoints = 100;
const Vector kCameraAt(0.0f, 3.0f, -5.0f);
const Vector kHeroAt(0.0f, 0.0f, 0.0f);
const Vector kWallAt(6.0f, 2.0f, 10.0f);
const Vector kWallHalf(3.0f, 2.0f, 0.2f);
const float kMaxDist = 50.0f;
const float kRel = 0.95f;
const float kWidth = 640.0f;
const float kHeight = 480.0f;

// Ten columns across, ten rows deep and up: some too low, some off to the
// sides of the screen, some behind the wall.
Vector PointAt(int i) {
  const int column = i % 10, row = i / 10;
  return Vector(-27.0f + 6.0f * static_cast<float>(column), 0.5f + 0.6f * static_cast<float>(row),
                14.0f + 2.0f * static_cast<float>(row));
}

// The projection both sides use: camera-space x/z and y/z.
Matrix44 Projection() {
  Matrix44 m;
  for (float& e : m.m) e = 0.0f;
  m.m[0] = m.m[5] = m.m[10] = m.m[11] = 1.0f;
  return m;
}

struct BenchVisibilityHero : ScriptModule<BenchVisibilityHero> {};
struct BenchVisibilityHeroRoot : BenchVisibilityHero::Block<BenchVisibilityHeroRoot> {
  void OnAllowed(ScriptReply<bool> out, EntityRef, bool) { out = true; }
};
constexpr ScriptMessage<bool(EntityRef, bool)> kBenchAllowed{
    "command_is_use_trigger_allowed(eUseTrigger:entity,tCheckCharacterPhysics:truth):truth"};

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "visibility_bench: not so: %s\n", what);
  std::exit(1);
}

class ScriptScene {
public:
  ScriptScene() {
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    Require(m_kit->Start(), "the kit starts");
    Require(RegisterScriptModule<BenchVisibilityHero>(
                ScriptModuleHeader("BenchVisibilityHero", 600).Base("PivotNode"),
                {RootBlock<BenchVisibilityHeroRoot>(), On<&BenchVisibilityHeroRoot::OnAllowed>(kBenchAllowed)}) != nullptr,
            "the hero type registers");
    m_physics.reset(new PhysicsScene(*m_kit));
    Require(m_physics->Ready(), "the physics books are made");
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(4u);
    PivotBookKit::SheetOf(m_physics->DefaultBook(), 0)->SetCollisionMask(4u);
    ScriptKit& kit = m_kit->Kit();
    kit.SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_physics->Box(kWallAt, kWallHalf);
    m_physics->Step(1.0f / 60.0f);
    m_renderer.m_viewProjection = Projection();
    Entity* camera = m_kit->MakeNode("Camera", "camera", m_kit->Scene());
    kit.SetPropertyValue(camera, "worldPos", kCameraAt);
    kit.SetPropertyValue(camera, "viewportWidth", static_cast<int32_t>(kWidth));
    kit.SetPropertyValue(camera, "viewportHeight", static_cast<int32_t>(kHeight));
    Entity* hero = m_kit->Make("BenchVisibilityHero", "hero", "PivotNode", m_kit->Scene());
    kit.SetPropertyValue(hero, "worldPos", kHeroAt);
    m_player = m_kit->Make("PlayerCtrl", "player");
    kit.SetPropertyValue(m_player, "m_eCharacterRoot", EntityRef(hero));
    kit.SetPropertyValue(m_player, "m_eCamera", EntityRef(camera));
    m_kit->Scene()->StartPlay();
    for (int i = 0; i < kPoints; ++i) {
      Entity* point = m_kit->Make("TriggerConditionVisibility", "point", "PivotNode", m_kit->Scene());
      kit.SetPropertyValue(point, "worldPos", PointAt(i));
      kit.SetPropertyValue(point, "_iCharacter", -1);
      kit.Send(point, "initialize_local");
      kit.Send(point, "initialize_external");
      m_points.push_back(point);
    }
    kit.ClearLog();
  }
  ~ScriptScene() {
    m_points.clear();
    m_physics.reset();
    m_kit.reset();
  }
  // The 100 answers of one frame.
  std::vector<bool> Frame() {
    std::vector<bool> answers;
    for (Entity* point : m_points) {
      ValueCell cells[4] = {};
      SetCellPointer(cells + 1, m_player);
      m_kit->Kit().Send(point, "command_is_visibility_trigger_allowed(entity):truth", cells);
      answers.push_back(GetCellTruth(cells));
    }
    m_kit->Kit().ClearLog();
    return answers;
  }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  FakeRenderer m_renderer;
  Entity* m_player = nullptr;
  std::vector<Entity*> m_points;
};

// The same steps on plain data, the sight rays through Bullet.
class BulletScene {
public:
  BulletScene() : m_dispatcher(&m_config), m_world(&m_dispatcher, &m_broadphase, &m_config), m_wallShape(Bt(kWallHalf)) {
    m_wall.setCollisionShape(&m_wallShape);
    m_wall.getWorldTransform().setOrigin(Bt(kWallAt));
    m_world.addCollisionObject(&m_wall);
    m_world.updateAabbs();
    for (int i = 0; i < kPoints; ++i) m_points.push_back(PointAt(i));
  }
  ~BulletScene() { m_world.removeCollisionObject(&m_wall); }
  std::vector<bool> Frame() {
    std::vector<bool> answers;
    for (const Vector& p : m_points) answers.push_back(Allowed(p));
    return answers;
  }
  int64_t Rays() const { return m_rays; }

private:
  static btVector3 Bt(const Vector& v) { return btVector3(v.x, v.y, v.z); }
  static float Clamp(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }
  bool Allowed(const Vector& p) {
    if (!(p.y - kHeroAt.y > 1.0f)) return false;
    const Vector toCamera = p - kCameraAt;
    if (!(toCamera.LengthSquared() < kMaxDist * kMaxDist)) return false;
    if (!(toCamera.z > 0.0f)) return false;  // the camera looks along +z, unturned
    const Vector4 clip = m_projection.Transform(Vector4(toCamera, 1.0f));
    const float x = clip.w == 0.0f ? 0.0f : clip.x / clip.w, y = clip.w == 0.0f ? 0.0f : clip.y / clip.w;
    const float relx = (Clamp(x) + 1.0f) * 0.5f * kWidth / kWidth, rely = (Clamp(y) + 1.0f) * 0.5f * kHeight / kHeight;
    const float border = (1.0f - kRel) * 0.5f;
    if (!(border < relx && relx < 1.0f - border && border < rely && rely < 1.0f - border)) return false;
    const Vector from = kHeroAt + Vector(0.0f, 2.0f, 0.0f);
    const Vector toEye = from - p;
    const float length = std::sqrt(toEye.LengthSquared());
    const Vector to = p + (length > 0.0f ? toEye * (1.0f / length) : Vector(0, 0, 0));
    ++m_rays;
    btCollisionWorld::AllHitsRayResultCallback hits(Bt(from), Bt(to));
    m_world.rayTest(Bt(from), Bt(to), hits);
    return hits.m_collisionObjects.size() == 0;
  }
  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btCollisionWorld m_world;
  btBoxShape m_wallShape;
  btCollisionObject m_wall;
  Matrix44 m_projection = Projection();
  std::vector<Vector> m_points;
  int64_t m_rays = 0;
};

// Both sides answer alike, with accepted and refused points among them, and
// the wall hides some that pass every other step.
void CheckSameAnswers() {
  ScriptScene script;
  BulletScene bullet;
  const std::vector<bool> a = script.Frame(), b = bullet.Frame();
  int accepted = 0;
  for (int i = 0; i < kPoints; ++i) accepted += a[i] ? 1 : 0;
  Require(a == b, "both sides give the same answers");
  Require(accepted > 0 && accepted < kPoints, "some points are accepted and some refused");
  std::printf("%d of %d points accepted; %lld sight rays a frame\n", accepted, kPoints,
              static_cast<long long>(bullet.Rays()));
}

void BM_VisibilityFrameScript(benchmark::State& state) {
  std::unique_ptr<ScriptScene> scene(new ScriptScene());
  for (auto _ : state) benchmark::DoNotOptimize(scene->Frame());
}
BENCHMARK(BM_VisibilityFrameScript)->Unit(benchmark::kMicrosecond);

void BM_VisibilityFrameBullet(benchmark::State& state) {
  std::unique_ptr<BulletScene> scene(new BulletScene());
  for (auto _ : state) benchmark::DoNotOptimize(scene->Frame());
  state.counters["rays"] = static_cast<double>(scene->Rays()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_VisibilityFrameBullet)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  CheckSameAnswers();
  return benchratio::Run(argc, argv, {{"BM_VisibilityFrameScript", "BM_VisibilityFrameBullet"}});
}
