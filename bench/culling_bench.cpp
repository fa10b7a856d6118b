// The culling controller's run-time pass over a level of 200 culling boxes
// (a 20 x 10 grid of 3.2 m trigger boxes 3 m apart, in 50 culling groups of
// four boxes each, every group showing three of 50 visibility groups):
//   BM_CullingPassScript: "command_viewport_render_begin(integer)" to the
//   written CullingCtrl (the hero's camera through the player control, the
//   physics world's sphere overlap of radius 1 with the trigger mask, the
//   actors' owners, the inside test, the groups and the split);
//   BM_CullingPassBullet: the same sphere overlap through Bullet directly
//   (btCollisionWorld::contactTest) on the same boxes, the inside test in
//   the box's frame and the same split on std::vector.
// The viewer walks over 16 places inside the grid, one per pass. Before
// timing, both passes run from every place and must agree on the unculled
// groups. The ratio is the script form's cost over Bullet's.
#include <BulletCollision/CollisionShapes/btSphereShape.h>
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
#include "game/levels/cullingctrl_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace {

const int kColumns = 20;
const int kRows = 10;
const int kBoxes = kColumns * kRows;
const int kCullingGroups = 50;
const int kVisibilityGroups = 50;
const float kSpacing = 3.0f;
const float kEdge = 3.2f;
const float kViewerRadius = 1.0f;
const int kViewers = 16;

Vector BoxAt(int k) { return Vector(kSpacing * static_cast<float>(k % kColumns), 0.0f, kSpacing * static_cast<float>(k / kColumns)); }
int GroupOfBox(int k) { return k % kCullingGroups; }
// The three visibility groups culling group g shows.
int Shown(int g, int n) {
  const int steps[3] = {0, 7, 19};
  return (g + steps[n]) % kVisibilityGroups;
}
// Places near box corners and edges, so that most see two to four boxes.
Vector ViewerAt(int i) {
  return Vector(1.45f + kSpacing * static_cast<float>((i * 5) % (kColumns - 1)), 0.3f,
                1.5f + kSpacing * static_cast<float>((i * 3) % (kRows - 1)) + 0.1f * static_cast<float>(i % 3));
}

class ScriptLevel {
public:
  ScriptLevel() {
    m_kit.reset(new GameModuleKit());
    m_kit->SetReportStrictFailures(false);
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_ok = m_kit->Start();
    if (!m_ok) return;
    m_physics.reset(new PhysicsScene(*m_kit));
    m_ok = m_physics->Ready() && m_physics->World();
    if (!m_ok) return;
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(worldlib::kCollisionTypeTrigger);
    ScriptKit& kit = m_kit->Kit();
    kit.SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_ctrl = m_kit->Make("CullingCtrl", "culling", "Node", m_kit->Scene());
    kit.Send(m_ctrl, "initialize_local");
    std::vector<Entity*> visibility;
    for (int v = 0; v < kVisibilityGroups; ++v) {
      Entity* e = m_kit->Make("CullingVisibilityGroup", ("vg" + std::to_string(v)).c_str(), "PivotNode", m_kit->Scene());
      kit.Send(e, "initialize_external");
      visibility.push_back(e);
    }
    std::vector<Entity*> groups;
    for (int g = 0; g < kCullingGroups; ++g) {
      Entity* group = m_kit->Make("CullingGroup", "group", "Node", m_kit->Scene());
      for (int n = 0; n < 3; ++n)
        kit.Property<ScriptList<EntityRef>>(group, "m_eVisibilityGroupList").PushBack(EntityRef(visibility[Shown(g, n)]));
      groups.push_back(group);
    }
    for (int k = 0; k < kBoxes; ++k) {
      Entity* e = m_kit->Make("CullingBox", "box", "CollisionBoxNode", CastToNodeClass(groups[GroupOfBox(k)]));
      m_physics->Keep(e);
      CollisionBoxNode* box = static_cast<CollisionBoxNode*>(e);
      box->SetWidth(kEdge);
      box->SetHeight(kEdge);
      box->SetDepth(kEdge);
      box->SetPhysicsType(2);
      box->SetMovementType(0);
      box->GetTransform().SetWorldPosition(BoxAt(k));
      box->UpdateWorldTransform();
      kit.Send(e, "initialize_local");
    }
    m_physics->Step(1.0f / 60.0f);
    Entity* manager = m_kit->Make("PlayerManager", "players");
    kit.SetPropertyValue(m_kit->Library(16), "m_ePlayerManager", EntityRef(manager));
    m_camera = m_kit->MakeNode("PivotNode", "camera", m_kit->Scene());
    Entity* control = m_kit->Make("PlayerCtrl", "control");
    kit.SetPropertyValue(control, "m_eCamera", EntityRef(m_camera));
    kit.Property<ScriptList<EntityRef>>(manager, "m_ePlayerCtrlList").PushBack(EntityRef(control));
  }
  ~ScriptLevel() {
    cullingctrl::g_testSeamApplyCulling = nullptr;
    m_physics.reset();
    m_kit.reset();
  }
  bool Ok() const { return m_ok; }
  void Pass(const Vector& viewer) {
    PivotNode* camera = static_cast<PivotNode*>(CastToNodeClass(m_camera));
    camera->GetTransform().SetWorldPosition(viewer);
    camera->UpdateWorldTransform();
    ValueCell cells[1] = {};
    m_ctrl->SendMessage(m_viewportMessage, cells);
  }
  // The unculled groups' numbers of one pass, in order.
  std::vector<int> Unculled(const Vector& viewer) {
    std::vector<int> out;
    cullingctrl::g_testSeamApplyCulling = [&out](Entity*, ScriptList<EntityRef>, ScriptList<EntityRef> unculled) {
      for (int32_t i = 0; i < unculled.Size(); ++i) out.push_back(std::atoi(unculled[i].Get().Get()->GetName() + 2));
    };
    Pass(viewer);
    cullingctrl::g_testSeamApplyCulling = nullptr;
    return out;
  }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_ctrl = nullptr;
  Entity* m_camera = nullptr;
  const uint32_t m_viewportMessage = ScriptMessageId("command_viewport_render_begin(integer)");
  bool m_ok = false;
};

// The same boxes in a bare Bullet collision world; each box's object carries
// its index.
class BulletLevel {
public:
  BulletLevel()
      : m_dispatcher(&m_config),
        m_world(&m_dispatcher, &m_broadphase, &m_config),
        m_box(btVector3(kEdge * 0.5f, kEdge * 0.5f, kEdge * 0.5f)),
        m_sphere(kViewerRadius) {
    m_objects.resize(kBoxes);
    for (int k = 0; k < kBoxes; ++k) {
      const Vector at = BoxAt(k);
      btCollisionObject& o = m_objects[static_cast<size_t>(k)];
      o.setCollisionShape(&m_box);
      o.getWorldTransform().setOrigin(btVector3(at.x, at.y, at.z));
      o.setUserIndex(k);
      m_world.addCollisionObject(&o);
    }
    m_world.updateAabbs();
    m_probe.setCollisionShape(&m_sphere);
    for (int v = 0; v < kVisibilityGroups; ++v) m_registered.push_back(v);
  }
  ~BulletLevel() {
    for (btCollisionObject& o : m_objects) m_world.removeCollisionObject(&o);
  }
  struct Overlaps : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper* b,
                             int, int) override {
      const btCollisionObject* o = b->getCollisionObject();
      if (std::find(found.begin(), found.end(), o) == found.end()) found.push_back(o);
      return 0;
    }
    std::vector<const btCollisionObject*> found;
  };
  // The pass: boxes around the viewer, those containing it, their groups
  // once each, the registered groups split by them.
  const std::vector<int>& Pass(const Vector& viewer) {
    const btVector3 at(viewer.x, viewer.y, viewer.z);
    m_probe.getWorldTransform().setOrigin(at);
    Overlaps overlaps;
    m_world.contactTest(&m_probe, overlaps);
    m_groups.clear();
    for (const btCollisionObject* o : overlaps.found) {
      const btVector3 local = o->getWorldTransform().invXform(at);
      if (!(kEdge >= std::fabs(2.0f * local.x()) && kEdge >= std::fabs(2.0f * local.y()) && kEdge >= std::fabs(2.0f * local.z())))
        continue;
      const int group = GroupOfBox(o->getUserIndex());
      if (std::find(m_groups.begin(), m_groups.end(), group) == m_groups.end()) m_groups.push_back(group);
    }
    m_culled = m_registered;
    m_unculled.clear();
    for (int group : m_groups) {
      for (int n = 0; n < 3; ++n) {
        auto found = std::find(m_culled.begin(), m_culled.end(), Shown(group, n));
        if (found == m_culled.end()) continue;
        m_unculled.push_back(*found);
        m_culled.erase(found);
      }
    }
    return m_unculled;
  }

private:
  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btCollisionWorld m_world;
  btBoxShape m_box;
  btSphereShape m_sphere;
  std::vector<btCollisionObject> m_objects;
  btCollisionObject m_probe;
  std::vector<int> m_registered;
  std::vector<int> m_groups;
  std::vector<int> m_culled;
  std::vector<int> m_unculled;
};

// Both passes from every place give the same unculled groups, in order
// (the order of the boxes found may differ: then only the set is checked).
bool Agree(ScriptLevel& script, BulletLevel& bullet) {
  int seen = 0;
  for (int i = 0; i < kViewers; ++i) {
    std::vector<int> ours = script.Unculled(ViewerAt(i));
    std::vector<int> theirs = bullet.Pass(ViewerAt(i));
    seen += static_cast<int>(ours.size());
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    if (ours != theirs) {
      std::fprintf(stderr, "viewer %d: %zu unculled by the script, %zu by Bullet\n", i, ours.size(), theirs.size());
      return false;
    }
  }
  if (seen == 0) std::fprintf(stderr, "no viewer stands in a box\n");
  return seen > 0;
}

void BM_CullingPassScript(benchmark::State& state) {
  ScriptLevel level;
  BulletLevel bullet;
  if (!level.Ok()) {
    state.SkipWithError("the level did not start");
    return;
  }
  if (!Agree(level, bullet)) {
    state.SkipWithError("the script pass and the Bullet pass disagree");
    return;
  }
  int i = 0;
  for (auto _ : state) level.Pass(ViewerAt(i++ % kViewers));
}
BENCHMARK(BM_CullingPassScript)->Unit(benchmark::kMicrosecond);

void BM_CullingPassBullet(benchmark::State& state) {
  BulletLevel bullet;
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bullet.Pass(ViewerAt(i++ % kViewers)).size());
}
BENCHMARK(BM_CullingPassBullet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_CullingPassScript", "BM_CullingPassBullet"})
