#pragma once
// The hiding and fleeing traversals: A* expansions that judge every node
// they close. Hiding stops at the first node no danger sees; fleeing keeps
// the node whose greatest danger is smallest and stops at one safer than
// the acceptable danger. Both skip nodes another entity has locked.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicaltraversal.h"

namespace Nav {

class CPointLockManager;

// Who lists the dangers of a search (the hide and flee agents): each read
// answers whether the index holds one; the squared radius may be null.
class IHierarchicalDangerSource {
public:
  virtual ~IHierarchicalDangerSource() {}
  virtual bool ReadDangerousEntity(int32_t index, CEntity** entity, float* squaredRadius) const = 0;
  virtual bool ReadDangerousPoint(int32_t index, CVector* point, float* squaredRadius) const = 0;
};

// What hiding and fleeing share: the point lock manager, the result and
// the danger source.
class CHierarchicalPlaceTraversal : public CHierarchicalAstarTraversal {
public:
  CHierarchicalPlaceTraversal() : m_locks(nullptr), m_resultNode(-1), m_resultPosition(0.0f, 0.0f, 0.0f),
                                  m_dangers(nullptr) {}
  // The A* Init, then the world's point lock manager (may be none).
  bool Init(CData* node) override;
  void Restart() override;
  // False when there is no result.
  bool GetResult(int32_t* node, CVector* position) const;
  void SetDangerSource(const IHierarchicalDangerSource* dangers) { m_dangers = dangers; }
  const IHierarchicalDangerSource* GetDangerSource() const { return m_dangers; }
  void SetPointLockManager(CPointLockManager* locks) { m_locks = locks; }

protected:
  // Another entity holds the first lock within OneMeter (a squared
  // radius) of the expanded node.
  bool LockedByAnother(const CVector& position) const;
  // A wrapper at the expanded node carrying its id.
  void SetResult(int32_t node, const CVector& position) {
    m_resultNode = node;
    m_resultPosition = position;
  }

  CPointLockManager* m_locks;
  int32_t m_resultNode;
  CVector m_resultPosition;
  const IHierarchicalDangerSource* m_dangers;
};

class CHierarchicalHidingTraversal : public CHierarchicalPlaceTraversal {
public:
  CHierarchicalHidingTraversal()
      : pointSeesPlace(HierarchicalDangerPointSeesPlace), entitySeesPlace(HierarchicalDangerEntitySeesPlace) {}
  static CHierarchicalGraphTraversal* Create();
  const CHierarchicalTraversalClass* GetClass() const override;
  // The expanded node is the hiding place when it is not locked by another
  // entity and no danger sees it: the search ends.
  bool EvaluateNode() override;

  CHierarchicalPointSeesPlace pointSeesPlace;
  CHierarchicalEntitySeesPlace entitySeesPlace;
};

class CHierarchicalFleeingTraversal : public CHierarchicalPlaceTraversal {
public:
  CHierarchicalFleeingTraversal()
      : pointLevel(HierarchicalDangerPointLevel), entityLevel(HierarchicalDangerEntityLevel), m_bestDanger(3.4028235e38f),
        m_acceptableDanger(0.0f) {}
  static CHierarchicalGraphTraversal* Create();
  const CHierarchicalTraversalClass* GetClass() const override;
  // Result, acceptable danger 0 and best danger unset.
  void Restart() override;
  // Keeps the node of lowest danger (the first of equals); a node below
  // the acceptable danger ends the search.
  bool EvaluateNode() override;
  // The acceptable danger; stored only when 0 <= value <= 1.
  void SetThresholdDangerLevel(float value) {
    if (value >= 0.0f && value <= 1.0f) m_acceptableDanger = value;
  }
  float GetAcceptableDanger() const { return m_acceptableDanger; }
  float GetBestDanger() const { return m_bestDanger; }

  CHierarchicalPointLevel pointLevel;
  CHierarchicalEntityLevel entityLevel;

private:
  float m_bestDanger;
  float m_acceptableDanger;
};

}  // namespace Nav
