#pragma once
// Worlds with a perception service for the tests: an entity class whose
// pose the test sets ("CPerceptionTestEntity"), a path finder that records
// what it is asked ("CPerceptionTestPathFinder", an "IPathFinder"), and a
// line-of-sight callback that records every call and answers blocked for
// the pairs the test lists.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"

namespace Nav {
class CVertex;
}

class PerceptionTestEntity : public Nav::CEntity {
public:
  PerceptionTestEntity(const char* name, void* userData) : CEntity(name, userData) { m_front = Nav::CVector(0, 0, 1); }
  const Nav::CEntityClass* GetClass() const override;
  bool UpdateState() override { return true; }
  void SetPosition(const Nav::CVector& position) { m_position = position; }
  void SetFront(const Nav::CVector& front) { m_front = front; }
};

class PerceptionTestPathFinder : public Nav::IPathFinder {
public:
  explicit PerceptionTestPathFinder(Nav::CBrain* brain) : IPathFinder(brain) {}
  const Nav::CBrainServiceClass* GetClass() const override;
  // Records the point; found when s_answer is not null: the wrapper's
  // attached vertex gets it.
  bool FindNearestVertex(const Nav::CVector& point, Nav::CPointWrapper& wrapper) override;
  // The rest of the interface is not asked for by perception.
  using IPathFinder::FindNextMove;
  bool FindNextMove(const Nav::CVector&) override { return false; }
  bool EstimateCost(float*, const Nav::CPointWrapper&, const Nav::CPointWrapper&) override { return false; }
  bool HasReachedGoal() override { return false; }
  float GetRemainingDistance() override { return 0.0f; }
  int32_t GetPathStatus() override { return 2; }
  bool CanGo(const Nav::CPointWrapper&, const Nav::CPointWrapper&) override { return false; }
  bool CanGo(const Nav::CVector&, const Nav::CVector&) override { return false; }

  static Nav::CVertex* s_answer;
  static std::vector<Nav::CVector> s_asked;
};

struct LineOfSightCall {
  Nav::CVector from;
  Nav::CVector to;
  Nav::CEntity* fromEntity;
  Nav::CEntity* toEntity;
  int mode;
  float width;
  Nav::CEntity* entity;
};

class RecordingLineOfSight {
public:
  static std::vector<LineOfSightCall> s_calls;
  // (from entity, to entity) pairs answered blocked.
  static std::set<std::pair<Nav::CEntity*, Nav::CEntity*>> s_blocked;
  // Called after each recorded call (the soak keeps computation dates).
  static void (*s_observer)(const LineOfSightCall& call);
};

class PerceptionWorldTest : public WayfindWorldTest {
protected:
  void SetUp() override;
  void TearDown() override;
  void ChangeBlock(Wayfind::CParamBlock& block) override;

  // A world whose only service is the entity-info manager with the keys
  // given; the time configuration has the "CEntityInfoManager::Update" task
  // unless timeChildren replaces it.
  Nav::CWorld* MakePerceptionWorld(const std::string& managerKeys, const char* maxEntity = "16",
                                   const char* tpf = "10",
                                   const std::string& timeChildren =
                                       "<Aperiodic Name=\"CEntityInfoManager::Update\"><Tpf>5</Tpf>"
                                       "<MaxCall>10</MaxCall></Aperiodic>",
                                   const char* oneMeter = "1");
  Nav::CEntityInfoManager* Manager() const;
  // An entity of the world at the position, with the profile of that name
  // (none for null) and a brain with the given children when not empty.
  PerceptionTestEntity* AddEntity(const char* name, const char* profile, const Nav::CVector& position,
                                  const std::string& brainXml = "");
  void Frame(float seconds = 0.25f) { Wayfind::UpdateWorld(m_world, seconds); }

  Nav::CWorld* m_world = nullptr;
};

// Building blocks of the manager's keys.
std::string InfoDefinition(const char* name, const char* className, const std::string& keys = "");
// A profile with MaxCount (none for null) referencing the definitions;
// each reference may carry keys after a '|' ("Dist|<ValidTime>10</ValidTime>").
std::string ProfileXml(const char* name, const char* maxCount, const std::vector<std::string>& references);
std::string PerceptionKeys(const std::string& definitions, const std::string& profiles,
                           const std::string& filters = "", const std::string& extra = "");
