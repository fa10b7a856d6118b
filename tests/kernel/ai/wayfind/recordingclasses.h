#pragma once
// World, entity, brain, action, agent and service classes of the tests,
// registered after the program's records (RegisterRecordingClasses):
// "CRecordingWorld" (a CWorld), "CRecordingEntity", "CRecordingBrain",
// "CRecordingAction", "CRecordingAgent", "CRecordingBrainService" (derived
// from "IPathFinder"), "CRecordingWorldService", and the brain
// "CFactorylessBrain" without a factory. They count their makings and
// write what they are asked, in order, to one log.
//
// The world, the entity and the brain fail their Init when the node has a
// "FailInit" child; the services and agents refuse a "Refuse" child. The
// recording brain accepts every other child; its Think answers the
// entity's user value when it is 0 or 1, else 1.
#include <string>
#include <vector>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/kernel/world.h"

struct RecordingCounts {
  int worldsMade = 0;
  int worldsDeleted = 0;
  int entitiesMade = 0;
  int entitiesDeleted = 0;
  int brainsMade = 0;
  int brainsDeleted = 0;
  int agentsDeleted = 0;
  std::vector<std::string> brainInitKeys;  // child keys of the brain node given to Init
  std::vector<std::string> log;            // "state e1", "service s", "update e1", "agent a", "think e1", ...
};
RecordingCounts& Recorded();
void RegisterRecordingClasses();

const Nav::CAgentClass* RecordingAgentRecord();
const Nav::CBrainServiceClass* RecordingBrainServiceRecord();
const Nav::CWorldServiceClass* RecordingWorldServiceRecord();
const Nav::CActionClass* RecordingActionRecord();

class RecordingWorld : public Nav::CWorld {
public:
  explicit RecordingWorld(Nav::CDataReader* reader);
  ~RecordingWorld() override;
  const Nav::CWorldClass* GetClass() const override;
  void Update(float elapsedSeconds) override;
  bool Init(Nav::CData* definition) override;

  std::vector<float> m_updates;
};

class RecordingEntity : public Nav::CEntity {
public:
  RecordingEntity(const char* name, void* userData);
  ~RecordingEntity() override;
  bool Init(Nav::CData* definition) override;
  const Nav::CEntityClass* GetClass() const override;
  bool UpdateState() override;

  Nav::CWorld* m_currentAtInit = nullptr;
};

class RecordingBrain : public Nav::CBrain {
public:
  RecordingBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass);
  ~RecordingBrain() override;
  const Nav::CBrainClass* GetClass() const override;
  bool Init(Nav::CData* brainNode) override;
  bool ReadParam(Nav::CData* child) override;
  void Update() override;
  int32_t Think() override;
};

class RecordingAction : public Nav::CAction {
public:
  const Nav::CActionClass* GetClass() const override;
  void Apply(Nav::CEntity* entity) override;
};

class RecordingAgent : public Nav::CAgent {
public:
  explicit RecordingAgent(Nav::CBrain* brain) : CAgent(brain) {}
  ~RecordingAgent() override;
  bool ReadParam(Nav::CData* child) override;
  const Nav::CAgentClass* GetClass() const override;
  bool IsValid() override { return true; }
  void Update() override;

  std::string m_name;
};

class RecordingBrainService : public Nav::CBrainService {
public:
  explicit RecordingBrainService(Nav::CBrain* brain) : CBrainService(brain) {}
  bool ReadParam(Nav::CData* child) override;
  const Nav::CBrainServiceClass* GetClass() const override;
  void Update() override;

  std::string m_name;
};

class RecordingWorldService : public Nav::CWorldService {
public:
  ~RecordingWorldService() override;
  bool Init(Nav::CData* node) override;
  bool ReadParam(Nav::CData* child) override;
  const Nav::CWorldServiceClass* GetClass() const override;
  void Update() override;
  void Reset() override;

  std::string m_name;
};
