/*
 * Builds the worlds that the path finder tests run in and the test classes that live in them.
 * MakePathWorld writes a grid file and the world XML that names it, and AddMover then creates an
 * entity in that world, so it needs m_world to exist. A move travels from the path finder's own
 * action through Think into the brain's action, from there through Apply into the entity's applied
 * fields, and UpdateState turns those into a new position. The sight log, the sight answer and the
 * attribute list are static, because plain callbacks and factories must reach them, so SetUp
 * resets them for each test.
 */
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"

#include <algorithm>

#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace {

// Each GetClass override returns the address of one of these records, so an instance reports the
// same record object that was registered under its name.
Nav::CEntityClass g_pathTestEntityRecord;
Nav::CEntityClass g_pathTestObjectRecord;
Nav::CActionClass g_pathTestActionRecord;
Nav::CBrainClass g_pathTestBrainRecord;

Nav::CEntity* MakePathTestEntity(const char* name, void* userData) { return new PathTestEntity(name, userData); }
Nav::CEntity* MakePathTestObject(const char* name, void* userData) { return new PathTestObject(name, userData); }
Nav::CAction* MakePathTestAction() { return new PathTestAction(); }
Nav::CBrain* MakePathTestBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) {
  return new PathTestBrain(entity, actionClass);
}

bool PathTestNeverBlocked(const PathTestSight&) { return false; }

// Logs the query before answering it, so a test can count blocked and clear sights alike. The
// entity argument is ignored.
bool PathTestLineOfSight(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int mode, float width,
                         Nav::CEntity*) {
  const PathTestSight sight = {from.GetPoint(), to.GetPoint(), mode, width};
  PathWorldTest::s_sights.push_back(sight);
  return PathWorldTest::s_blocked(sight);
}

}  // namespace

std::vector<PathTestSight> PathWorldTest::s_sights;
// A plain function pointer, so a test can assign a lambda only if it captures nothing.
bool (*PathWorldTest::s_blocked)(const PathTestSight&) = PathTestNeverBlocked;
// Static because the action factory takes no arguments. The constructor reads it, so a change
// affects only actions built afterwards.
std::vector<const Nav::CActionAttributeClass*> PathTestAction::s_attributes;

void RegisterPathTestClasses() {
  g_pathTestEntityRecord.Register("CPathTestEntity", MakePathTestEntity, nullptr);
  // The only one of the four records registered with a parent. The path object manager refuses a
  // CPathTestEntity, whose record has none.
  g_pathTestObjectRecord.Register("CPathTestObject", MakePathTestObject, &Nav::g_CPathObjectRecord);
  g_pathTestActionRecord.Register("CPathTestAction", MakePathTestAction, nullptr);
  g_pathTestBrainRecord.Register("CPathTestBrain", MakePathTestBrain, nullptr, false, false);
}

PathTestEntity::PathTestEntity(const char* name, void* userData) : CEntity(name, userData) {
  Nav::CEntityAttribute* width = CreateAttribute(&Nav::g_CEntityWidthRecord);
  if (width) static_cast<Nav::CEntityWidth*>(width)->SetValue(0.5f);
  SetYaw(0.0f);
}

const Nav::CEntityClass* PathTestEntity::GetClass() const { return &g_pathTestEntityRecord; }

// Sets the angle and the front vector together. UpdateState moves along m_front, so changing the
// yaw alone would keep the entity walking in its old direction.
void PathTestEntity::SetYaw(float yaw) {
  m_angles.yaw = yaw;
  Nav::AnglesToDirection(m_angles, m_front);
}

void PathTestEntity::Place(const Nav::CVector& position, float yaw) {
  m_position = position;
  SetYaw(yaw);
}

bool PathTestEntity::UpdateState() {
  // Until an action has been applied the entity stays where Place put it. A frozen entity also
  // keeps its m_speed, so a speed set by the test survives updates.
  if (frozen || !applied) return true;
  Nav::CTimeManager* time = Nav::GetCurrentTimeManager();
  const float dt = time ? time->GetFrameDuration() : 0.0f;
  // Turning comes before moving, so the step already follows the new front: at speed 2 and a 0.1 s
  // frame the entity moves 0.2 along it. Without a time manager the duration is 0, so it turns but
  // does not move.
  SetYaw(appliedYaw);
  m_position = Nav::CVector(m_position.x + m_front.x * appliedSpeed * dt, m_position.y,
                            m_position.z + m_front.z * appliedSpeed * dt);
  m_speed = appliedSpeed;
  return true;
}

const Nav::CEntityClass* PathTestObject::GetClass() const { return &g_pathTestObjectRecord; }
void PathTestObject::AttachGraph(Nav::CSpatialGraph* graph) {
  log.push_back("attach " + std::to_string(graph->GetVertexCount()));
}
void PathTestObject::DetachGraph(Nav::CSpatialGraph* graph) {
  log.push_back("detach " + std::to_string(graph->GetVertexCount()));
}
void PathTestObject::LeaveManager() { log.push_back("leave"); }

PathTestAction::PathTestAction() {
  // The cast is needed because the list holds const records while CreateAttribute takes a mutable
  // one.
  for (const Nav::CActionAttributeClass* record : s_attributes)
    CreateAttribute(const_cast<Nav::CActionAttributeClass*>(record));
}

const Nav::CActionClass* PathTestAction::GetClass() const { return &g_pathTestActionRecord; }

// An unset rotation keeps the last yaw, but an unset speed becomes 0, so an action with neither
// set stops the entity without turning it. The entity must be a PathTestEntity, as the cast is
// unchecked.
void PathTestAction::Apply(Nav::CEntity* entity) {
  PathTestEntity* mover = static_cast<PathTestEntity*>(entity);
  const Nav::CActionAttribute* rotate = GetAttribute(&Nav::g_CActionRotateRecord, true);
  const Nav::CActionAttribute* speed = GetAttribute(&Nav::g_CActionSpeedRecord, true);
  if (rotate && rotate->IsSet()) mover->appliedYaw = static_cast<const Nav::CActionRotate*>(rotate)->GetValue();
  mover->appliedSpeed = speed && speed->IsSet() ? static_cast<const Nav::CActionSpeed*>(speed)->GetValue() : 0.0f;
  mover->applied = true;
}

const Nav::CBrainClass* PathTestBrain::GetClass() const { return &g_pathTestBrainRecord; }

int32_t PathTestBrain::Think() {
  PathTestEntity* entity = static_cast<PathTestEntity*>(GetEntity());
  Nav::CPathFinder* pathFinder = static_cast<Nav::CPathFinder*>(GetService(&Nav::g_CPathFinderRecord));
  // Leaves before the counter and the reset, so a skipped frame does not count as a decision and
  // the brain's action is not touched.
  if (!pathFinder || entity->skipThink) return 0;
  ++entity->decisions;
  entity->lastAnswer = pathFinder->FindNextMove(entity->goal);
  // Reset comes before the answer is checked, so a failed search does not leave an earlier move in
  // the action.
  GetAction()->Reset();
  if (!entity->lastAnswer) return 0;
  GetAction()->CopyFrom(*pathFinder->GetOwnAction());
  return 1;
}

// Vertices are stored row by row, so cell (x, z) has index z * width + x: in a grid of width 3,
// cell (2, 1) is vertex 5. Blocked cells keep their vertex so that this numbering holds.
SpatialGraphFixture BlockedGrid(uint32_t width, uint32_t height, const std::vector<std::pair<int, int>>& blocked) {
  SpatialGraphFixture graph;
  graph.coverage = 1.5f;
  auto isBlocked = [&](uint32_t x, uint32_t z) {
    return std::find(blocked.begin(), blocked.end(), std::make_pair(static_cast<int>(x), static_cast<int>(z))) !=
           blocked.end();
  };
  for (uint32_t z = 0; z < height; ++z)
    for (uint32_t x = 0; x < width; ++x) graph.vertices.push_back({static_cast<float>(x), 0.0f, static_cast<float>(z)});
  for (uint32_t z = 0; z < height; ++z) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = z * width + x;
      if (isBlocked(x, z)) continue;
      // Looking only at the next x and the next z meets each neighbouring pair once, and both
      // directions are added then. An open 3 x 3 grid has 12 pairs and so 24 edges. The width
      // check keeps vertex 2, the end of the first row, from being joined to vertex 3.
      if (x + 1 < width && !isBlocked(x + 1, z)) {
        graph.edges.push_back({v, v + 1});
        graph.edges.push_back({v + 1, v});
      }
      if (z + 1 < height && !isBlocked(x, z + 1)) {
        graph.edges.push_back({v, v + width});
        graph.edges.push_back({v + width, v});
      }
    }
  }
  return graph;
}

void PathWorldTest::SetUp() {
  GraphWorldTest::SetUp();
  RegisterPathTestClasses();
  PathTestAction::s_attributes = {&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord};
  s_sights.clear();
  s_blocked = PathTestNeverBlocked;
}

void PathWorldTest::TearDown() {
  GraphWorldTest::TearDown();
  s_blocked = PathTestNeverBlocked;
}

void PathWorldTest::ChangeBlock(Wayfind::CParamBlock& block) {
  GraphWorldTest::ChangeBlock(block);
  block.lineOfSight = PathTestLineOfSight;
}

Nav::CWorld* PathWorldTest::MakePathWorld(const SpatialGraphFixture& grid, const char* tpf,
                                          const std::string& astarChildren, float periodMs, float accidentMs,
                                          const std::string& services, const std::string& graphExtra) {
  // The file is put in place before the world is made, because the XML refers to it by this name.
  PutFile("pathgrid.bin", SpatialGraphVersion1(grid));
  const std::string period = std::to_string(periodMs);
  std::string time = "<TimeMgt><Aperiodic Name=\"CPathFinder::FindNextMove::ASTAR\">" + astarChildren +
                     "</Aperiodic>"
                     "<Periodic Name=\"CPathFinder::FindNextMove::NewSubGoal\"><Period>" +
                     period + "</Period></Periodic><Periodic Name=\"CPathFinder::FindNextMove::Goto\"><Period>" +
                     period + "</Period></Periodic>";
  if (accidentMs >= 0.0f)
    time += "<Periodic Name=\"CPathFinder::FindNextMove::CheckAccident\"><Period>" + std::to_string(accidentMs) +
            "</Period></Periodic>";
  time += "</TimeMgt>";
  // A non-empty services text must name its service "Other", since that is the name the global
  // list then refers to.
  const std::string xml = WorldXml(
      "<Services><Service Name=\"Graphs\"><Class>CGraphManager</Class><AstarMemory>4096</AstarMemory>"
      "<Graph>grid<RawData>pathgrid.bin</RawData>" +
          graphExtra + "</Graph></Service>" + services +
          "</Services><GlobalServices><Service>Graphs</Service>" +
          (services.empty() ? "" : "<Service>Other</Service>") + "</GlobalServices>" + time,
      tpf, "32", "1");
  // The result may be null, and tests of refused keys rely on getting that null back.
  m_world = MakeWorld(xml);
  if (m_world) Wayfind::SetCurrentWorld(m_world);
  return m_world;
}

PathTestEntity* PathWorldTest::AddMover(const char* name, const Nav::CVector& position,
                                        const std::string& pathFinderXml, bool addToWorld) {
  std::string children = pathFinderXml;
  // A plain text search, so either word in the children suppresses the default, whatever its
  // value: <DisableDA>no</DisableDA> is kept as written.
  if (children.find("DisableDA") == std::string::npos && children.find("DynamicAvoidanceClass") == std::string::npos)
    children += "<DisableDA>yes</DisableDA>";
  const std::string xml =
      "<Entity><Class>CPathTestEntity</Class><ActionClass>CPathTestAction</ActionClass><Brain><Class>CPathTestBrain"
      "</Class><Service><Class>CPathFinder</Class>" +
      children + "</Service></Brain></Entity>";
  Nav::CData* definition = LoadDefinition(xml);
  Wayfind::SetCurrentWorld(m_world);
  Nav::CEntity* entity = Wayfind::CreateEntity(name, definition, 1, nullptr);
  if (!entity) return nullptr;
  PathTestEntity* mover = static_cast<PathTestEntity*>(entity);
  // Position and goal are set before the entity joins the world, so it never enters at a stale
  // place. The goal starts at its own position, which asks for no travel until the test sets
  // another.
  mover->Place(position);
  mover->goal = position;
  if (addToWorld && !Wayfind::AddEntityToWorld(m_world, entity)) return nullptr;
  return mover;
}

Nav::CPathFinder* PathWorldTest::PathFinderOf(Nav::CEntity* entity) const {
  Nav::CBrain* brain = entity ? entity->GetBrain() : nullptr;
  return brain ? static_cast<Nav::CPathFinder*>(brain->GetService(&Nav::g_CPathFinderRecord)) : nullptr;
}

// Sets the test clock before the update that may read it, then makes this world current again for
// the calls the test makes next.
void PathWorldTest::Step(float dt, float clockNow) {
  WorldTestClock::s_now = clockNow;
  Wayfind::UpdateWorld(m_world, dt);
  Wayfind::SetCurrentWorld(m_world);
}

Nav::CSpatialGraph* PathWorldTest::Grid() const { return Manager()->FindGraph("grid"); }

Nav::CVertex* PathWorldTest::VertexAt(float x, float z) const {
  Nav::CSpatialGraph* graph = Grid();
  // Slots can be empty, hence the null check. The exact float comparison works because BlockedGrid
  // writes whole-number coordinates; y is not compared.
  for (uint32_t i = 0; graph && i < graph->GetVertexSlotsUsed(); ++i) {
    Nav::CVertex* vertex = graph->GetVertex(i);
    if (vertex && vertex->x == x && vertex->z == z) return vertex;
  }
  return nullptr;
}

uint64_t PathWorldTest::SearchVisits() const { return Manager()->GetSearchMemory().visitCount; }
