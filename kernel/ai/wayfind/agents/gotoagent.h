#pragma once
// Nav::CGotoAgent: moves its entity to a destination through the brain's
// path finder (any "IPathFinder" service), and while within 10 metres of
// the destination keeps it locked for the entity in the world's point lock
// manager until the goal is reached.
//
// Nav::CHierarchicalGotoAgent does the same through the brain's
// hierarchical path finder and leaves that path finder's speed as it found
// it.
//
// Keys: "Speed" (metres per second; a node without value is refused),
// "_..." ignored; any other key fails Init.
#include <cstdint>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CHierarchicalPathFinder;
class CPointLockManager;
class IPathFinder;

class CGotoAgent : public CAgent {
public:
  explicit CGotoAgent(CBrain* brain);
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Reset() override;
  const CAgentClass* GetClass() const override;
  bool IsValid() override { return HasRequiredServices(); }
  bool Think() override;
  virtual bool HasRequiredServices() { return m_pathFinder != nullptr; }

  void SetDestination(const CVector& destination) { m_destination = destination; }
  void SetSpeed(float speed);
  const CVector& GetDestination() const { return m_destination; }
  float GetSpeed() const { return m_speed; }
  IPathFinder* GetPathFinder() const { return m_pathFinder; }

private:
  IPathFinder* m_pathFinder;
  CPointLockManager* m_pointLockManager;
  CVector m_destination;
  float m_speed;
};

class CHierarchicalGotoAgent : public CAgent {
public:
  explicit CHierarchicalGotoAgent(CBrain* brain);
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Reset() override { m_destination = CVector(); }
  const CAgentClass* GetClass() const override;
  bool IsValid() override { return HasRequiredServices(); }
  bool Think() override;
  virtual bool HasRequiredServices() { return m_pathFinder != nullptr; }

  void SetDestination(const CVector& destination) { m_destination = destination; }
  void SetSpeed(float speed);
  const CVector& GetDestination() const { return m_destination; }
  float GetSpeed() const { return m_speed; }
  // The path finder it plans with (the brain's first one after Init).
  CHierarchicalPathFinder* GetPathFinder() const { return m_pathFinder; }
  void SetPathFinder(CHierarchicalPathFinder* pathFinder) { m_pathFinder = pathFinder; }

private:
  CHierarchicalPathFinder* m_pathFinder;
  CPointLockManager* m_pointLockManager;
  CVector m_destination;
  float m_speed;
};

// Reads an agent's "Speed" key into the speed rule; false without a value.
bool ReadAgentSpeed(CData* child, const CEntity* entity, float* speed);
// Locks the destination for the entity when it is closer than 10 metres.
void LockNearDestination(CPointLockManager* locks, CEntity* entity, const CVector& destination);

}  // namespace Nav
