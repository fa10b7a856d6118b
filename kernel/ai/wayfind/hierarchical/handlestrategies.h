#pragma once
// The handle strategies of the hierarchical traversals: which sectors a
// traversal gets graph handles on, and when it may move to a larger set.
// A strategy is created by class name from the traversal's
// "HandleStrategy" node and owned by the traversal.
//
// Flat: a copy of the path finder's current graph. Simple: every sector of
// the search box at once. Increasing: the box's centre sector, then every
// sector of the box. Opportunistic: the sectors of lowest load pressure,
// the others offered later (the pressure it records names no sector, so it
// takes them all at the start).
#include <cstdint>

#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CData;
class CHierarchicalGraphManagerContext;
class CHierarchicalPathFinder;
struct CGraphHandle;

class IHierarchicalTraversalHandleStrategy : public CObject {
public:
  IHierarchicalTraversalHandleStrategy() : m_context(nullptr), m_pathFinder(nullptr) {}

  // ReadParam for every child but "Class", false at the first rejection;
  // then the default arrays when no parameter made them.
  virtual bool Init(CData* node);
  virtual bool ReadParam(CData* child) = 0;
  virtual const IHierarchicalTraversalHandleStrategyClass* GetClass() const = 0;
  // Releases what it holds and builds the first graph; null when none.
  virtual CGraphHandle* StartGraph(const CVector& min, const CVector& max, int32_t kind, uint32_t level) = 0;
  // Starts building a larger graph; false when there is none to offer.
  virtual bool OfferLargerGraph() = 0;
  virtual bool CanSwitchGraph() = 0;
  virtual bool IsLargerGraphReady() = 0;
  // The larger graph becomes the current one.
  virtual CGraphHandle* TakeLargerGraph() = 0;
  virtual void ReleaseGraphs() = 0;
  // A new current graph after the old one was lost (handle kind 2).
  virtual CGraphHandle* RebuildGraph() = 0;

  void SetContext(CHierarchicalGraphManagerContext* context) { m_context = context; }
  void SetPathFinder(CHierarchicalPathFinder* pathFinder) { m_pathFinder = pathFinder; }
  CHierarchicalGraphManagerContext* GetContext() const { return m_context; }
  CHierarchicalPathFinder* GetPathFinder() const { return m_pathFinder; }

protected:
  // The arrays a strategy needs when no parameter sized them.
  virtual bool CreateDefaultArrays() { return true; }

  CHierarchicalGraphManagerContext* m_context;
  CHierarchicalPathFinder* m_pathFinder;
};

class CHierarchicalFlatHandleStrategy : public IHierarchicalTraversalHandleStrategy {
public:
  CHierarchicalFlatHandleStrategy() : m_copy(nullptr) {}
  ~CHierarchicalFlatHandleStrategy() override;
  static IHierarchicalTraversalHandleStrategy* Create();
  // It reads no parameter.
  bool ReadParam(CData*) override { return false; }
  const IHierarchicalTraversalHandleStrategyClass* GetClass() const override;
  CGraphHandle* StartGraph(const CVector& min, const CVector& max, int32_t kind, uint32_t level) override;
  bool OfferLargerGraph() override { return false; }
  bool CanSwitchGraph() override { return false; }
  bool IsLargerGraphReady() override { return false; }
  CGraphHandle* TakeLargerGraph() override { return nullptr; }
  void ReleaseGraphs() override;
  CGraphHandle* RebuildGraph() override { return nullptr; }

private:
  CGraphHandle* m_copy;
};

// What Simple, Increasing and Opportunistic share: the sector ids of the
// box (MaxGraphCount of them), MinHandleValidity, the current graph and
// the groups they build.
class CHierarchicalSectorHandleStrategy : public IHierarchicalTraversalHandleStrategy {
public:
  static constexpr uint32_t kDefaultMaxGraphCount = 16;
  // Larger counts are refused: the arrays are sized from them.
  static constexpr int32_t kMaxGraphCountLimit = 4096;

  CHierarchicalSectorHandleStrategy();
  ~CHierarchicalSectorHandleStrategy() override;
  // "MaxGraphCount" and "MinHandleValidity"; every other key, even one
  // beginning with '_', is refused.
  bool ReadParam(CData* child) override;

  uint32_t GetMaxGraphCount() const { return m_maxGraphCount; }
  float GetMinHandleValidity() const { return m_minHandleValidity; }
  int32_t GetSectorCount() const { return m_count; }
  const int32_t* GetSectorIds() const { return m_sectorIds; }
  CGraphHandle* GetCurrentGraph() const { return m_current; }

protected:
  bool CreateDefaultArrays() override;
  // Frees the arrays and makes them n entries long (none for 0); false,
  // with the old arrays kept, when the allocation fails.
  virtual bool ResizeArrays(uint32_t n);
  // The box's sectors of the level into the id array; false when the
  // collection fails.
  bool CollectBox(const CVector& min, const CVector& max, uint32_t level);
  // One group of handles on the sectors whose flag is set (all without
  // flags); null when none was made.
  CGraphHandle* BuildGroup(const bool* take, int32_t kind);
  void ReleaseGraph(CGraphHandle** graph);

  int32_t* m_sectorIds;
  int32_t m_count;
  uint32_t m_maxGraphCount;
  float m_minHandleValidity;
  CGraphHandle* m_current;
};

class CHierarchicalSimpleHandleStrategy : public CHierarchicalSectorHandleStrategy {
public:
  static IHierarchicalTraversalHandleStrategy* Create();
  const IHierarchicalTraversalHandleStrategyClass* GetClass() const override;
  CGraphHandle* StartGraph(const CVector& min, const CVector& max, int32_t kind, uint32_t level) override;
  bool OfferLargerGraph() override { return false; }
  bool CanSwitchGraph() override { return false; }
  bool IsLargerGraphReady() override { return false; }
  CGraphHandle* TakeLargerGraph() override { return nullptr; }
  void ReleaseGraphs() override;
  CGraphHandle* RebuildGraph() override;
};

class CHierarchicalIncreasingHandleStrategy : public CHierarchicalSectorHandleStrategy {
public:
  enum State { kNothing = 0, kCentreGiven = 1, kLargerTaken = 2 };

  CHierarchicalIncreasingHandleStrategy() : m_larger(nullptr), m_state(kNothing), m_kind(0), m_centre(-1) {}
  ~CHierarchicalIncreasingHandleStrategy() override;
  static IHierarchicalTraversalHandleStrategy* Create();
  const IHierarchicalTraversalHandleStrategyClass* GetClass() const override;
  CGraphHandle* StartGraph(const CVector& min, const CVector& max, int32_t kind, uint32_t level) override;
  bool OfferLargerGraph() override;
  bool CanSwitchGraph() override { return true; }
  bool IsLargerGraphReady() override;
  CGraphHandle* TakeLargerGraph() override;
  void ReleaseGraphs() override;
  CGraphHandle* RebuildGraph() override;
  State GetState() const { return m_state; }
  int32_t GetCentreSector() const { return m_centre; }

private:
  CGraphHandle* m_larger;
  State m_state;
  int32_t m_kind;
  int32_t m_centre;
};

class CHierarchicalOpportunisticHandleStrategy : public CHierarchicalSectorHandleStrategy {
public:
  CHierarchicalOpportunisticHandleStrategy() : m_larger(nullptr), m_kind(0), m_used(nullptr), m_pending(nullptr),
                                               m_pressure(nullptr) {}
  ~CHierarchicalOpportunisticHandleStrategy() override;
  static IHierarchicalTraversalHandleStrategy* Create();
  const IHierarchicalTraversalHandleStrategyClass* GetClass() const override;
  CGraphHandle* StartGraph(const CVector& min, const CVector& max, int32_t kind, uint32_t level) override;
  bool OfferLargerGraph() override;
  bool CanSwitchGraph() override { return true; }
  bool IsLargerGraphReady() override;
  CGraphHandle* TakeLargerGraph() override;
  void ReleaseGraphs() override;
  CGraphHandle* RebuildGraph() override;
  bool IsUsed(int32_t i) const { return i >= 0 && i < m_count && m_used[i]; }
  int32_t GetPressure(int32_t i) const { return i >= 0 && i < m_count ? m_pressure[i] : -1; }

protected:
  bool ResizeArrays(uint32_t n) override;

private:
  // The sectors used or pending.
  CGraphHandle* BuildUsedOrPending(int32_t kind);
  void FreeFlags();

  CGraphHandle* m_larger;
  int32_t m_kind;
  bool* m_used;
  bool* m_pending;
  int32_t* m_pressure;
};

}  // namespace Nav
