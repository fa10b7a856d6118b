#pragma once
// World, entity, brain and action classes of the tests, registered after
// the program's records (RegisterRecordingClasses): "CRecordingWorld",
// "CRecordingEntity", "CRecordingBrain", "CRecordingAction" and the brain
// "CFactorylessBrain" without a factory. They count their factory calls and
// keep what they were given.
//
// The world reads "OneMeter" and fails its Init when the definition has a
// "FailInit" child; the entity and the brain fail theirs the same way. The
// world keeps its entities in its own list, calls the entity callbacks,
// and destroys the entities it owns when it goes.
#include <string>
#include <vector>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/world.h"

struct RecordingCounts {
  int worldsMade = 0;
  int worldsDeleted = 0;
  int entitiesMade = 0;
  int entitiesDeleted = 0;
  int brainsMade = 0;
  int brainsDeleted = 0;
  std::vector<std::string> brainInitKeys;  // child keys of the brain node given to Init
};
RecordingCounts& Recorded();
void RegisterRecordingClasses();

class RecordingWorld : public Nav::CWorld {
public:
  explicit RecordingWorld(Nav::CDataReader* reader);
  ~RecordingWorld() override;
  const Nav::CWorldClass* GetClass() const override;
  void Update(float elapsedSeconds) override { m_updates.push_back(elapsedSeconds); }
  void Reset() override {}
  bool AddEntity(Nav::CEntity* entity) override;
  bool RemoveEntity(Nav::CEntity* entity) override;
  bool Init(Nav::CData* definition) override;

  std::vector<float> m_updates;
  std::vector<Nav::CEntity*> m_entities;
};

class RecordingEntity : public Nav::CEntity {
public:
  RecordingEntity(const char* name, void* userData);
  ~RecordingEntity() override;
  bool Init(Nav::CData* definition) override;
  const Nav::CEntityClass* GetClass() const override;

  Nav::CWorld* m_currentAtInit = nullptr;
};

class RecordingBrain : public Nav::CBrain {
public:
  RecordingBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass);
  ~RecordingBrain() override;
  const Nav::CBrainClass* GetClass() const override;
  bool Init(Nav::CData* brainNode) override;
};
