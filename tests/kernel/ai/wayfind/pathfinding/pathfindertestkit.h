#pragma once
// Worlds for the path finder's tests: a graph world (kit of graphtestkit.h)
// whose time manager knows the path finder's tasks, a test entity that
// integrates the rotation and speed its action applied (or stands frozen),
// a test action with the attributes a test chooses, a test brain that asks
// its "CPathFinder" service for the next move towards the entity's goal
// every frame (unless told to skip one), a path object, and a recording
// line-of-sight callback.
//
// Records: "CPathTestEntity", "CPathTestObject" (a "CPathObject"),
// "CPathTestAction", "CPathTestBrain".
#include <string>
#include <vector>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/pathfinding/pathobjectmanager.h"
#include "tests/kernel/ai/wayfind/pathfinding/graphtestkit.h"

class PathTestEntity : public Nav::CEntity {
public:
  PathTestEntity(const char* name, void* userData);
  const Nav::CEntityClass* GetClass() const override;
  // Turns to the applied yaw and moves along the front by speed x frame
  // duration, unless frozen.
  bool UpdateState() override;

  void Place(const Nav::CVector& position, float yaw = 0.0f);
  void SetYaw(float yaw);
  void SetCurrentSpeed(float speed) { m_speed = speed; }

  Nav::CVector goal;
  bool frozen = false;
  bool skipThink = false;
  float appliedYaw = 0.0f;
  float appliedSpeed = 0.0f;
  bool applied = false;
  // What the last decision answered.
  bool lastAnswer = false;
  int decisions = 0;
};

// A path object on graph edges: logs what the manager tells it.
class PathTestObject : public Nav::CPathObject {
public:
  PathTestObject(const char* name, void* userData) : CPathObject(name, userData) { m_front = Nav::CVector(0, 0, 1); }
  void SetPosition(const Nav::CVector& position) { m_position = position; }
  const Nav::CEntityClass* GetClass() const override;
  bool UpdateState() override { return true; }
  void AttachGraph(Nav::CSpatialGraph* graph) override;
  void DetachGraph(Nav::CSpatialGraph* graph) override;
  void LeaveManager() override;
  bool GetEdgeCost(Nav::CEntity*, const Nav::CEdge*, Nav::IConstraint*, float* cost) override {
    *cost = 1.0f;
    return true;
  }
  bool MaySkip(Nav::CEntity*, const Nav::CVector&, const Nav::CVector&) override { return true; }
  uint8_t Drive(Nav::CEntity*, const Nav::CVector&, Nav::CAction*, uint8_t*, Nav::CVector*) override { return 0; }
  uint8_t GetState(Nav::CEntity*) override { return 1; }
  bool HasAccident(Nav::CEntity*) override { return false; }

  std::vector<std::string> log;
};

class PathTestAction : public Nav::CAction {
public:
  // Creates the attributes of s_attributes.
  PathTestAction();
  const Nav::CActionClass* GetClass() const override;
  void Apply(Nav::CEntity* entity) override;

  static std::vector<const Nav::CActionAttributeClass*> s_attributes;
};

class PathTestBrain : public Nav::CBrain {
public:
  PathTestBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override;
  int32_t Think() override;
};

struct PathTestSight {
  Nav::CVector from, to;
  int mode;
  float width;
};

class PathWorldTest : public GraphWorldTest {
protected:
  void SetUp() override;
  void TearDown() override;
  void ChangeBlock(Wayfind::CParamBlock& block) override;

  // A world whose graph manager holds "grid" read from the fixture (with
  // the extra graph children), plus the extra services, with the path
  // finder's tasks: the ASTAR task (taskExtra its children) and the three
  // periodic ones at periodMs (CheckAccident only when accidentMs >= 0).
  Nav::CWorld* MakePathWorld(const SpatialGraphFixture& grid, const char* tpf = "0",
                             const std::string& astarChildren = "", float periodMs = 0.0f,
                             float accidentMs = -1.0f, const std::string& services = "",
                             const std::string& graphExtra = "");
  // A test entity at the position, with a test brain whose path finder has
  // the given children (DisableDA added unless the children say otherwise).
  PathTestEntity* AddMover(const char* name, const Nav::CVector& position, const std::string& pathFinderXml,
                           bool addToWorld = true);
  Nav::CPathFinder* PathFinderOf(Nav::CEntity* entity) const;
  // One world update of dt seconds with the test clock at clockNow.
  void Step(float dt = 0.1f, float clockNow = 0.0f);
  Nav::CSpatialGraph* Grid() const;
  Nav::CVertex* VertexAt(float x, float z) const;
  uint64_t SearchVisits() const;

public:
  static std::vector<PathTestSight> s_sights;
  // Answers of the line-of-sight callback: blocked when it returns true.
  static bool (*s_blocked)(const PathTestSight& sight);
};

// width x height cells one unit apart; the blocked cells keep their vertex
// but no edge touches them. Coverage 1.5.
SpatialGraphFixture BlockedGrid(uint32_t width, uint32_t height, const std::vector<std::pair<int, int>>& blocked);
void RegisterPathTestClasses();
