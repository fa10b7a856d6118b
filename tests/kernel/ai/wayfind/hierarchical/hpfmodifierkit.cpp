/*
 * Sets up the surroundings a path finder modifier is tested in and plays the host that modifiers
 * put line and ray questions to. ChangeBlock installs two callbacks, which append each query to
 * static lists and then let a test's function decide the answer. A test gets a mover from
 * AddMover, passes it to Host, and only then calls Make, because modifiers are constructed with
 * the current host pointer. The lists, answers and some library state are static, so SetUp resets
 * them for each test.
 */
#include "tests/kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/movemodifiers.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

std::vector<HostLineTest> HpfModifierHostTest::s_lines;
std::vector<HostLineTest> HpfModifierHostTest::s_rays;
std::function<bool(const HostLineTest&)> HpfModifierHostTest::s_lineBlocked;
std::function<bool(const HostLineTest&, Nav::CVector*)> HpfModifierHostTest::s_rayHit;

namespace {

bool ModifierHostLineOfSight(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int mode, float width,
                             Nav::CEntity* entity) {
  const HostLineTest line = {from.GetPoint(), to.GetPoint(), mode, width, entity};
  // The query is stored before it is answered, so tests can count and inspect lines even when no
  // answer is set.
  HpfModifierHostTest::s_lines.push_back(line);
  return HpfModifierHostTest::s_lineBlocked && HpfModifierHostTest::s_lineBlocked(line);
}

bool ModifierHostRayCast(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int mode, float width,
                         Nav::CPointWrapper* hitPoint, Nav::CVector* hitNormal) {
  const HostLineTest ray = {from.GetPoint(), to.GetPoint(), mode, width, nullptr};
  HpfModifierHostTest::s_rays.push_back(ray);
  Nav::CVector hit;
  if (!HpfModifierHostTest::s_rayHit || !HpfModifierHostTest::s_rayHit(ray, &hit)) return false;
  // Both outputs are written on a hit only; a miss has returned above and leaves the caller's
  // point as it was.
  hitPoint->SetPoint(hit);
  *hitNormal = Nav::CVector(0.0f, 0.0f, -1.0f);
  return true;
}

}  // namespace

void HpfModifierHostTest::SetUp() {
  HierarchicalGraphWorldTest::SetUp();
  RegisterPathTestClasses();
  // Actions created from here on carry rotate and speed; tests that write these two on the host's
  // own action depend on it.
  PathTestAction::s_attributes = {&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord};
  s_lines.clear();
  s_rays.clear();
  s_lineBlocked = nullptr;
  s_rayHit = nullptr;
  Nav::CCanGo_RayCast::ResetHitNormal();
  Nav::CMultipleMeshesWrapper::ResetSharedState();
  Nav::ResetHierarchicalGraphScratch();
}

void HpfModifierHostTest::TearDown() {
  // The host and the modifiers go before the base class tears down the world they were made in.
  m_host.reset();
  m_modifiers.clear();
  Nav::CCanGo_RayCast::ResetHitNormal();
  Nav::CMultipleMeshesWrapper::ResetSharedState();
  HierarchicalGraphWorldTest::TearDown();
}

void HpfModifierHostTest::ChangeBlock(Wayfind::CParamBlock& block) {
  HierarchicalGraphWorldTest::ChangeBlock(block);
  block.lineOfSight = ModifierHostLineOfSight;
  block.rayCast = ModifierHostRayCast;
}

void HpfModifierHostTest::EnsureWorld() {
  // A world the test has already made is kept, so one with services must be assigned before
  // AddMover is called.
  if (!m_world) m_world = MakeWorld(WorldXml(""));
  Wayfind::SetCurrentWorld(m_world);
}

PathTestEntity* HpfModifierHostTest::AddMover(const char* name, const Nav::CVector& position, float yaw) {
  EnsureWorld();
  Nav::CData* definition = LoadDefinition(
      "<Entity><Class>CPathTestEntity</Class><ActionClass>CPathTestAction</ActionClass><Brain><Class>CPathTestBrain"
      "</Class></Brain></Entity>");
  Nav::CEntity* entity = Wayfind::CreateEntity(name, definition, 1, nullptr);
  if (!entity) return nullptr;
  // The unchecked cast holds because the definition above names CPathTestEntity as the class.
  auto* mover = static_cast<PathTestEntity*>(entity);
  mover->Place(position, yaw);
  mover->frozen = true;
  return Wayfind::AddEntityToWorld(m_world, entity) ? mover : nullptr;
}

namespace {

template <class Measure>
void SetHostMeasure(Nav::CEntity* entity, const Nav::CEntityAttributeClass* record, float value) {
  auto* attribute = static_cast<Measure*>(entity->GetAttribute(record, false));
  if (!attribute) attribute = static_cast<Measure*>(entity->CreateAttribute(record));
  if (attribute) attribute->SetValue(value);
}

}  // namespace

// Each record is paired here with its own attribute type, which the cast in SetHostMeasure relies
// on; other records are ignored.
void HpfModifierHostTest::SetMeasure(Nav::CEntity* entity, const Nav::CEntityAttributeClass* record, float value) {
  if (record == &Nav::g_CEntityWidthRecord) SetHostMeasure<Nav::CEntityWidth>(entity, record, value);
  if (record == &Nav::g_CEntityHeightRecord) SetHostMeasure<Nav::CEntityHeight>(entity, record, value);
  if (record == &Nav::g_CEntityLengthRecord) SetHostMeasure<Nav::CEntityLength>(entity, record, value);
}

ModifierHostPathFinder* HpfModifierHostTest::Host(Nav::CEntity* entity) {
  // Replaces any earlier host, so modifiers made before this call still point at the old one.
  m_host.reset(new ModifierHostPathFinder(entity->GetBrain()));
  m_host->SetConstraint(&m_shortest);
  return m_host.get();
}

void HpfModifierHostTest::SetDate(float date, float frame) {
  Nav::CTimeManager* time = Nav::GetCurrentTimeManager();
  // The clock is moved forwards only; a date already passed skips this step.
  if (time->GetDate() < date) time->StartFrame(date - time->GetDate());
  time->StartFrame(frame);
}
