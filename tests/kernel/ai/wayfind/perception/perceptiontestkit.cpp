/*
 * Gives perception tests a world in which entity poses, path finder answers and sight results are
 * all under the test's control. The fixture registers its classes and clears the recorded state in
 * SetUp, then MakePerceptionWorld stores the world in m_world, which AddEntity, Manager and Frame
 * go on to use, so it has to come first. The path finder and the sight callback report through
 * static members, since the kernel makes or calls them without knowing the fixture. The functions
 * at the end put together the XML that MakePerceptionWorld takes as its manager keys.
 */
#include "tests/kernel/ai/wayfind/perception/perceptiontestkit.h"

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"

namespace {

Nav::CEntityClass g_perceptionTestEntityRecord;
Nav::CBrainServiceClass g_perceptionTestPathFinderRecord;

Nav::CEntity* MakePerceptionTestEntity(const char* name, void* userData) {
  return new PerceptionTestEntity(name, userData);
}

Nav::CBrainService* MakePerceptionTestPathFinder(Nav::CBrain* brain) { return new PerceptionTestPathFinder(brain); }

// The records are globals that outlive each test, so the flag lets the SetUp of later tests in the
// same process pass without registering the names again.
void RegisterPerceptionTestClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  g_perceptionTestEntityRecord.Register("CPerceptionTestEntity", MakePerceptionTestEntity, nullptr);
  g_perceptionTestPathFinderRecord.Register("CPerceptionTestPathFinder", MakePerceptionTestPathFinder,
                                            &Nav::g_IPathFinderRecord, false, false);
}

// Gives null both when the wrapper carries no attached entity and when GetEntity leaves the
// pointer untouched, so a plain point is recorded with a null entity.
Nav::CEntity* AttachedEntityOf(const Nav::CPointWrapper& wrapper) {
  const Nav::CAttachedEntity* info =
      static_cast<const Nav::CAttachedEntity*>(wrapper.GetPointInfo(&Nav::g_CAttachedEntityRecord));
  Nav::CEntity* entity = nullptr;
  if (info) info->GetEntity(&entity);
  return entity;
}

// Returning true means blocked. The pair is ordered: listing (A, B) in s_blocked leaves a check
// from B to A clear, and a null entity can be part of a pair too.
bool RecordLineOfSight(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int mode, float width,
                       Nav::CEntity* entity) {
  const LineOfSightCall call{from.GetPoint(), to.GetPoint(), AttachedEntityOf(from), AttachedEntityOf(to),
                             mode,           width,         entity};
  RecordingLineOfSight::s_calls.push_back(call);
  // The observer runs after the call is stored and before s_blocked is read, so it finds the call
  // at the back of s_calls and can still change the answer to this very call.
  if (RecordingLineOfSight::s_observer) RecordingLineOfSight::s_observer(call);
  return RecordingLineOfSight::s_blocked.count(std::make_pair(call.fromEntity, call.toEntity)) != 0;
}

}  // namespace

std::vector<LineOfSightCall> RecordingLineOfSight::s_calls;
std::set<std::pair<Nav::CEntity*, Nav::CEntity*>> RecordingLineOfSight::s_blocked;
void (*RecordingLineOfSight::s_observer)(const LineOfSightCall& call) = nullptr;
Nav::CVertex* PerceptionTestPathFinder::s_answer = nullptr;
std::vector<Nav::CVector> PerceptionTestPathFinder::s_asked;

const Nav::CEntityClass* PerceptionTestEntity::GetClass() const { return &g_perceptionTestEntityRecord; }

const Nav::CBrainServiceClass* PerceptionTestPathFinder::GetClass() const { return &g_perceptionTestPathFinderRecord; }

bool PerceptionTestPathFinder::FindNearestVertex(const Nav::CVector& point, Nav::CPointWrapper& wrapper) {
  // Stored before the answer is chosen, so s_asked also holds the points for which nothing was
  // found.
  s_asked.push_back(point);
  if (!s_answer) return false;
  Nav::CPointInfo* info = wrapper.GetPointInfo(&Nav::g_CAttachedVertexRecord);
  if (info) {
    static_cast<Nav::CAttachedVertex*>(info)->SetVertex(s_answer);
    wrapper.AttachPointInfo(info);
  }
  return true;
}

// The recorded state is static and would carry over from the test before. Stale pairs in s_blocked
// are the worst case, as a new entity may get the address of a deleted one and appear blocked.
void PerceptionWorldTest::SetUp() {
  WayfindWorldTest::SetUp();
  RegisterPerceptionTestClasses();
  RecordingLineOfSight::s_calls.clear();
  RecordingLineOfSight::s_blocked.clear();
  RecordingLineOfSight::s_observer = nullptr;
  PerceptionTestPathFinder::s_answer = nullptr;
  PerceptionTestPathFinder::s_asked.clear();
}

void PerceptionWorldTest::TearDown() {
  // The world goes before the base fixture is torn down, and while the observer is still set.
  if (m_world) Wayfind::DestroyWorld(m_world);
  m_world = nullptr;
  RecordingLineOfSight::s_observer = nullptr;
  WayfindWorldTest::TearDown();
}

void PerceptionWorldTest::ChangeBlock(Wayfind::CParamBlock& block) {
  WayfindWorldTest::ChangeBlock(block);
  // Set after the base class has filled in the block, so this callback wins over one chosen there.
  block.lineOfSight = RecordLineOfSight;
}

// The service name "Perception" appears twice and must match: once where the service is defined,
// once in the list of global services. managerKeys lands inside the service element as raw XML.
// When no world can be made m_world is null, and Manager then returns null as well.
Nav::CWorld* PerceptionWorldTest::MakePerceptionWorld(const std::string& managerKeys, const char* maxEntity,
                                                      const char* tpf, const std::string& timeChildren,
                                                      const char* oneMeter) {
  m_world = MakeWorld(WorldXml("<TimeMgt>" + timeChildren +
                                   "</TimeMgt><Services><Service Name=\"Perception\"><Class>CEntityInfoManager</Class>" +
                                   managerKeys +
                                   "</Service></Services><GlobalServices><Service>Perception</Service></GlobalServices>",
                               tpf, maxEntity, oneMeter));
  return m_world;
}

Nav::CEntityInfoManager* PerceptionWorldTest::Manager() const {
  return m_world ? static_cast<Nav::CEntityInfoManager*>(m_world->GetService(&Nav::g_CEntityInfoManagerRecord))
                 : nullptr;
}

PerceptionTestEntity* PerceptionWorldTest::AddEntity(const char* name, const char* profile,
                                                     const Nav::CVector& position, const std::string& brainXml) {
  std::string xml = "<Entity><Class>CPerceptionTestEntity</Class><ActionClass>CRecordingAction</ActionClass>";
  if (profile) xml += "<Profile>" + std::string(profile) + "</Profile>";
  if (!brainXml.empty()) xml += "<Brain><Class>CRecordingBrain</Class>" + brainXml + "</Brain>";
  xml += "</Entity>";
  Nav::CData* definition = LoadDefinition(xml);
  // CreateEntity takes no world argument; the new entity finds its world through the current one,
  // which another world may have become since.
  Wayfind::SetCurrentWorld(m_world);
  PerceptionTestEntity* entity =
      static_cast<PerceptionTestEntity*>(Wayfind::CreateEntity(name, definition, 1, nullptr));
  if (!entity) return nullptr;
  // Placed before it joins the world, so it is never in the world at a default position.
  entity->SetPosition(position);
  if (!Wayfind::AddEntityToWorld(m_world, entity)) return nullptr;
  return entity;
}

std::string InfoDefinition(const char* name, const char* className, const std::string& keys) {
  return "<EntityInfo Name=\"" + std::string(name) + "\"><Class>" + className + "</Class>" + keys + "</EntityInfo>";
}

std::string ProfileXml(const char* name, const char* maxCount, const std::vector<std::string>& references) {
  std::string xml = "<Profile Name=\"" + std::string(name) + "\">";
  if (maxCount) xml += "<MaxCount>" + std::string(maxCount) + "</MaxCount>";
  xml += "<EntityInfos>";
  for (const std::string& reference : references) {
    // Splits at the first bar: "Dist|<ValidTime>10</ValidTime>" has it at index 4, giving the name
    // "Dist" and the keys from index 5 on. Without a bar, find returns npos, substr(0, npos) takes
    // the whole text as the name and no keys follow.
    const size_t bar = reference.find('|');
    xml += "<EntityInfo><Name>" + reference.substr(0, bar) + "</Name>" +
           (bar == std::string::npos ? "" : reference.substr(bar + 1)) + "</EntityInfo>";
  }
  return xml + "</EntityInfos></Profile>";
}

// Filters are left out when empty, while the EntityInfos and Profiles elements are written even
// with nothing in them. The extra keys come first, directly under the service.
std::string PerceptionKeys(const std::string& definitions, const std::string& profiles, const std::string& filters,
                           const std::string& extra) {
  std::string xml = extra;
  if (!filters.empty()) xml += "<Filters>" + filters + "</Filters>";
  return xml + "<EntityInfos>" + definitions + "</EntityInfos><Profiles>" + profiles + "</Profiles>";
}
