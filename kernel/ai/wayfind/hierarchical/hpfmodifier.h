#pragma once
// The modifiers of the hierarchical path finder: every per-update decision
// (goal refinement, goal reached or changed, accidents, path node choice and
// arrival, straight moves, target point, the move itself, steering, the
// nodes of the endpoints) is taken by the active member of one family of
// small replaceable objects. Each family has an interface, a registry of
// classes by name and, inside a path finder, an ordered list of instances
// (CHpfModifierFamily) of which one is active.
#include <cstdint>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CAction;
class CData;
class CEntity;
class CHierarchicalGraph;
class CHierarchicalPathObject;
class CHpfPathBuffer;
class CPointWrapper;
class CVector;
class IConstraint;

// A node of the path the entity follows: node id (1 for a free point), its
// position and the path object of the edge that leads into it.
struct CHpfPathNode {
  int32_t nodeId;
  float position[3];
  CHierarchicalPathObject* pathObject;
};

class CHpfModifier : public CObject {
public:
  // The name is copied (it must not be null).
  CHpfModifier(CHierarchicalPathFinder* pathFinder, const char* name);
  ~CHpfModifier() override;

  // The base accepts comment keys (a name beginning with '_') only.
  virtual bool ReadParam(const CData* node);
  // Every child but "Class", in order, through ReadParam; false at the
  // first one refused. True without a node.
  virtual bool Init(const CData* node);
  virtual void Reset() {}

  CHierarchicalPathFinder* GetPathFinder() const { return m_pathFinder; }
  // Null when the copy could not be allocated.
  const char* GetName() const { return m_name; }

protected:
  CHierarchicalPathFinder* m_pathFinder;
  char* m_name;
};

class IRefineGoal : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CRefineGoalClass* GetClass() const = 0;
  // The goal actually aimed at for the requested destination.
  virtual void RefineGoal(const CPointWrapper& goal, CPointWrapper& refinedGoal) = 0;
};

class IDetectGoalReached : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CDetectGoalReachedClass* GetClass() const = 0;
  virtual bool IsGoalReached(const CPointWrapper& position, const CPointWrapper& goal) = 0;
};

class IDetectGoalChanged : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CDetectGoalChangedClass* GetClass() const = 0;
  // The goal moved far enough from the one the path was planned for to
  // plan again.
  virtual bool HasGoalChanged(const CPointWrapper& plannedGoal, const CPointWrapper& goal) = 0;
};

class IDetectAccident : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CDetectAccidentClass* GetClass() const = 0;
  // The entity's movement departs from the one it was commanded.
  virtual bool DetectAccident() = 0;
  // Notes this update's move for the next detection.
  virtual void RecordMove() = 0;
};

class ISelectPathNodeCandidate : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CSelectPathNodeCandidateClass* GetClass() const = 0;
  // The path node to consider after node, or null to stop.
  virtual CHpfPathNode* GetNextCandidate(CHpfPathBuffer& path, CHpfPathNode* node) = 0;
  virtual bool IsCandidateCostAcceptable(const CPointWrapper& position, CHpfPathNode* node,
                                         CHpfPathNode* candidate) = 0;
  virtual bool IsCandidateReachable(const CPointWrapper& position, CHpfPathNode* node, CHpfPathNode* candidate) = 0;
};

class IDetectPathNodeReached : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CDetectPathNodeReachedClass* GetClass() const = 0;
  virtual bool IsPathNodeReached(const CPointWrapper& position, const CHpfPathNode& node) = 0;
};

class ICanGo : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CCanGoClass* GetClass() const = 0;
  // A straight move is possible for the entity (or a body of the radius).
  virtual bool CanGo(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity) = 0;
  virtual bool CanGo(const CPointWrapper& from, const CPointWrapper& to, float radius) = 0;
  // The farthest point reachable on the straight line.
  virtual void TraceLine(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity,
                         CPointWrapper& reached) = 0;
  virtual void TraceLine(const CPointWrapper& from, const CPointWrapper& to, float radius,
                         CPointWrapper& reached) = 0;
};

class IComputeTargetPoint : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CComputeTargetPointClass* GetClass() const = 0;
  // False: no target this update.
  virtual bool ComputeTargetPoint(const CPointWrapper& pathTarget, CPointWrapper& target) = 0;
};

class IGoto : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CGotoClass* GetClass() const = 0;
  // Writes this update's move toward the target into the action.
  virtual bool Goto(const CPointWrapper& target, CAction& action) = 0;
  // The constraint's price of the straight move.
  virtual bool GetCost(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to, IConstraint* constraint,
                       float* cost);
};

class ISteering : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CSteeringClass* GetClass() const = 0;
  // Sets the action's speed, rotation and steering toward the target.
  virtual bool Steer(CEntity* entity, float speed, const CPointWrapper& target, float targetSpeed, uint32_t flags,
                     CAction& action) = 0;
  // Nothing calls it; the implementations answer false.
  virtual bool SteerEx(CEntity* entity, float speed, const CPointWrapper& target, float targetSpeed,
                       const CVector& direction, float distance, float angle, uint32_t flags, CAction& action) = 0;
};

class IFindNodesFromPositions : public CHpfModifier {
public:
  using CHpfModifier::CHpfModifier;
  virtual const CFindNodesFromPositionsClass* GetClass() const = 0;
  // The nodes of the start and goal positions (-1: not found yet); false
  // when the search goes on in a later update.
  virtual bool FindNodes(const CPointWrapper& from, const CPointWrapper& to, CHierarchicalGraph* graph,
                         uint8_t* searchContext, int32_t* fromNode, int32_t* toNode) = 0;
};

// The record of the name in the family's registry, or null.
template <class Record>
const Record* FindClass(const char* name) {
  return static_cast<const Record*>(Record::FindByName(name));
}

// The ancestor is the record itself or reached through its parents.
template <class Record>
bool IsKindOf(const Record* record, const Record* ancestor) {
  return record && ancestor && record->IsA(ancestor);
}

// One family inside a path finder: the instances in order (owned) and the
// active one.
template <class Interface>
class CHpfModifierFamily {
public:
  CHpfModifierFamily() : m_active(nullptr) {}
  CHpfModifierFamily(const CHpfModifierFamily&) = delete;
  CHpfModifierFamily& operator=(const CHpfModifierFamily&) = delete;
  ~CHpfModifierFamily() { DeleteAll(); }

  uint32_t GetCount() const { return m_items.GetCount(); }
  Interface* GetItem(uint32_t i) const { return const_cast<CArray<Interface*>&>(m_items)[i]; }
  Interface* GetActive() const { return m_active; }
  void SetActive(Interface* item) { m_active = item; }
  // Grows the capacity to exactly n when it is smaller.
  bool Reserve(uint32_t n) {
    if (n <= m_items.GetCapacity()) return true;
    const uint32_t count = m_items.GetCount();
    return m_items.Resize(n, 0) && m_items.Resize(count, 1);
  }
  bool Append(Interface* item) { return m_items.PushBack(item) >= 0; }
  void ResetAll() {
    for (uint32_t i = 0; i < m_items.GetCount(); ++i) m_items[i]->Reset();
  }
  void DeleteAll() {
    for (uint32_t i = 0; i < m_items.GetCount(); ++i) delete m_items[i];
    m_items.Resize(0, 0);
    m_active = nullptr;
  }

private:
  CArray<Interface*> m_items;
  Interface* m_active;
};

// The eleven families of a path finder, in their storage order, with the
// parameter reading that fills them and the completion that gives each an
// active member.
class CHpfModifiers {
public:
  enum ReadAnswer { kNotAModifierKey, kAccepted, kRejected };

  CHpfModifiers() {}
  CHpfModifiers(const CHpfModifiers&) = delete;
  CHpfModifiers& operator=(const CHpfModifiers&) = delete;
  // In the destruction order of the families.
  ~CHpfModifiers() { DeleteAll(); }

  // A "Modifiers_<I...>" node or an "<I...>" node; other keys are not
  // the families'. The children of a "Modifiers_" node go to the path
  // finder's own ReadParam.
  ReadAnswer ReadParam(CHierarchicalPathFinder* pathFinder, CData* node);
  // Every family without an active member takes its first item of the
  // default class (or a subclass), else a new "default" instance of it.
  // False when a default class cannot be built (no factory yet, or its
  // Init failed).
  bool Complete(CHierarchicalPathFinder* pathFinder);
  void ResetAll();
  void DeleteAll();

  CHpfModifierFamily<IRefineGoal> refineGoal;
  CHpfModifierFamily<IDetectGoalReached> detectGoalReached;
  CHpfModifierFamily<IDetectGoalChanged> detectGoalChanged;
  CHpfModifierFamily<IDetectAccident> detectAccident;
  CHpfModifierFamily<ISelectPathNodeCandidate> selectPathNodeCandidate;
  CHpfModifierFamily<IDetectPathNodeReached> detectPathNodeReached;
  CHpfModifierFamily<ICanGo> canGo;
  CHpfModifierFamily<IComputeTargetPoint> computeTargetPoint;
  CHpfModifierFamily<IGoto> gotoFamily;
  CHpfModifierFamily<ISteering> steering;
  CHpfModifierFamily<IFindNodesFromPositions> findNodesFromPositions;
};

}  // namespace Nav
