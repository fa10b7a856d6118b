#pragma once
// Nav::CBrain: an entity's decision maker, made by its class's factory with
// the entity and the record of the action class it acts through (the brain
// makes and owns that action), then configured with the definition's
// "Brain" node: its Service children build brain services, its Agent
// children agents, through their class records. A brain holds at most as
// many services and agents as there are registered classes of each; further
// children are skipped.
//
// Nav::CAgent: one behaviour of a brain (goto, follow, wander ...). It
// writes into the brain's action when it shares it, else into an action of
// its own of the same class, cleared by the base Think every frame.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CAction;
class CAgent;
class CBrainService;
class CData;
class CEntity;

class CBrain : public CObject {
public:
  CBrain(CEntity* entity, CActionClass* actionClass);
  // Deletes the agents, the action and the services.
  ~CBrain() override;

  virtual const CBrainClass* GetClass() const = 0;
  // False without an action; true for a null node.
  virtual bool Init(CData* brainNode);
  // '_' keys only.
  virtual bool ReadParam(CData* child);
  // Services, then agents.
  virtual void Reset();
  // 1 when the action is to be applied this frame.
  virtual int32_t Think() = 0;
  // Services, then agents.
  virtual void Update();
  virtual void OnRemovedFromWorld();
  virtual void OnAddedToWorld();

  // The first agent (service) whose class is or derives from the record.
  CAgent* GetAgent(const CAgentClass* record) const;
  CBrainService* GetService(const CBrainServiceClass* record) const;
  CAgent* GetAgentAt(int32_t i) const { return i >= 0 && i < m_agentCount ? m_agents[i] : nullptr; }
  CBrainService* GetServiceAt(int32_t i) const { return i >= 0 && i < m_serviceCount ? m_services[i] : nullptr; }
  int32_t GetAgentCount() const { return m_agentCount; }
  int32_t GetServiceCount() const { return m_serviceCount; }

  CEntity* GetEntity() const { return m_entity; }
  CActionClass* GetActionClass() const { return m_actionClass; }
  CAction* GetAction() const { return m_action; }

private:
  CBrain(const CBrain&) = delete;
  CBrain& operator=(const CBrain&) = delete;

  void BuildService(CData* child);
  void BuildAgent(CData* child);

  CAgent** m_agents;
  int32_t m_agentCount;
  int32_t m_agentCapacity;
  CBrainService** m_services;
  int32_t m_serviceCount;
  int32_t m_serviceCapacity;
  CEntity* m_entity;
  CActionClass* m_actionClass;
  CAction* m_action;
};

class CAgent : public CObject {
public:
  explicit CAgent(CBrain* brain) : m_action(nullptr), m_brain(brain) {}
  // Deletes the action unless it is the brain's.
  ~CAgent() override;

  // ShareBrainAction: a true value shares the brain's action (false
  // without a brain), false changes nothing, another text fails. Then an
  // action of the brain action's class when there is none yet, and
  // ReadParam on the other children but Class.
  virtual bool Init(CData* node);
  // '_' keys only.
  virtual bool ReadParam(CData* child);
  virtual void Reset() {}
  virtual const CAgentClass* GetClass() const = 0;
  virtual bool IsValid() = 0;
  // Clears an action of its own; true.
  virtual bool Think();
  virtual void Update() {}
  virtual void OnRemovedFromWorld() {}
  virtual void OnAddedToWorld() {}

  CAction* GetAction() const { return m_action; }
  CBrain* GetBrain() const { return m_brain; }
  bool SharesBrainAction() const;

private:
  CAgent(const CAgent&) = delete;
  CAgent& operator=(const CAgent&) = delete;

  CAction* m_action;
  CBrain* m_brain;
};

// Registry lookups by exact name; null for a null or unknown name.
CBrainServiceClass* FindBrainServiceClass(const char* name);
CAgentClass* FindAgentClass(const char* name);

}  // namespace Nav
