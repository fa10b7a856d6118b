#pragma once
// Edge-by-edge propagation over the hierarchical graph: a bounded list of
// directed edges kept in order of accumulated cost; each step extends the
// first pending edge by the edges leaving its end node. The hide-and-shoot
// traversal judges every edge produced and stops at the first one with
// one end hidden from every danger and the other seen by every danger.
// Its user seeds the first edges with AddEdge before Start.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicaltraversal.h"

namespace Nav {

struct CHierarchicalEdgeRecord {
  int32_t from;
  int32_t to;
  float cost;
  bool expanded;
};

class CHierarchicalEdgesPropagationGraphTraversal : public CHierarchicalGraphTraversal {
public:
  // Larger edge counts are refused: the array is sized from them.
  static constexpr int32_t kMaxEdgeCountLimit = 1 << 20;

  CHierarchicalEdgesPropagationGraphTraversal();
  ~CHierarchicalEdgesPropagationGraphTraversal() override;
  // "MaxEdgeCount", "MaxDistance" (metres, >= 0), "OneSideOnly" (truth),
  // then the base keys.
  bool ReadParam(CData* child) override;
  void Stop() override;
  bool StepEdge() override;
  bool StepNode() override { return false; }
  bool EvaluateNode() override { return false; }
  // Every record is processed again on the new graph.
  void OnGraphChanged() override { m_next = 0; }
  // Processed records in green, pending ones in red.
  virtual void DrawDebug();
  // The cursor's current edge: its stored cost in sixteenths.
  virtual bool GetEdgeCost(float* cost);

  // A pending record, after the last pending one strictly cheaper (at the
  // end when none is); false when the list is full or holds the edge (or
  // its reverse, unless OneSideOnly).
  bool AddEdge(int32_t from, int32_t to, float cost);
  // n records, none in use; false (old array kept) for a failed
  // allocation.
  bool SetMaxEdgeCount(uint32_t n);
  uint32_t GetMaxEdgeCount() const { return m_maxEdgeCount; }
  uint32_t GetCount() const { return m_count; }
  uint32_t GetNext() const { return m_next; }
  const CHierarchicalEdgeRecord* GetRecord(uint32_t i) const { return i < m_count ? &m_records[i] : nullptr; }
  float GetMaxDistance() const { return m_maxDistance; }
  bool IsOneSideOnly() const { return m_oneSideOnly; }
  void SetOneSideOnly(bool on) { m_oneSideOnly = on; }

private:
  bool HasEdge(int32_t from, int32_t to) const;
  // Whether one of from's edges leads to to; the cursor stays on it.
  bool SelectEdge(int32_t from, int32_t to);

  CHierarchicalEdgeRecord* m_records;
  uint32_t m_maxEdgeCount;
  uint32_t m_count;
  uint32_t m_next;
  bool m_ownsRecords;
  float m_maxDistance;
  bool m_oneSideOnly;
};

class CHierarchicalHideAndShootTraversal : public CHierarchicalEdgesPropagationGraphTraversal {
public:
  static constexpr uint32_t kDefaultDangerCapacity = 8;
  static constexpr int32_t kMaxDangerCapacity = 4096;

  CHierarchicalHideAndShootTraversal();
  ~CHierarchicalHideAndShootTraversal() override;
  static CHierarchicalGraphTraversal* Create();
  const CHierarchicalTraversalClass* GetClass() const override;
  // The base Init; then the danger arrays no parameter sized, 8 each.
  bool Init(CData* node) override;
  // "MaxDangerousPoints", "MaxDangerousEntities", then the base keys.
  bool ReadParam(CData* child) override;
  // False (the search ends) once the edge qualifies or a result exists.
  bool EvaluateEdge() override;
  void DrawDebug() override;

  bool AddDangerousPoint(const CVector& point);
  bool AddDangerousEntity(CEntity* entity);
  void ClearDangers();
  void SetUserEntity(CEntity* entity) { m_user = entity; }
  CEntity* GetUserEntity() const { return m_user; }
  int32_t GetHideNode() const { return m_hideNode; }
  const CVector& GetHidePosition() const { return m_hidePosition; }
  int32_t GetShootNode() const { return m_shootNode; }
  const CVector& GetShootPosition() const { return m_shootPosition; }
  uint32_t GetPointCapacity() const { return m_pointCapacity; }
  uint32_t GetEntityCapacity() const { return m_entityCapacity; }

  // Visibility tests (true = seen): danger, candidate point, user entity.
  bool (*pointSeesPoint)(const CVector& danger, const CVector& candidate, CEntity* user);
  bool (*entitySeesPoint)(CEntity* danger, const CVector& candidate, CEntity* user);

private:
  // Capacity n (forced, or when above the present one): a new array, count 0.
  bool SetPointCapacity(uint32_t n, bool forced);
  bool SetEntityCapacity(uint32_t n, bool forced);
  // The common answer of every danger at the point: 1 seen, 0 hidden, -1
  // when they disagree; 0 without dangers.
  int32_t SeenByAll(const CVector& point) const;

  CVector m_hidePosition;
  int32_t m_hideNode;
  CVector m_shootPosition;
  int32_t m_shootNode;
  CEntity* m_user;
  CVector* m_points;
  uint32_t m_pointCapacity;
  int32_t m_pointCount;
  CEntity** m_entities;
  uint32_t m_entityCapacity;
  int32_t m_entityCount;
};

// The default tests: the host's ray cast from the danger (a danger entity
// attached to its position) to the candidate with the user entity
// attached, flags 1, width 0, with the user entity; seen when not blocked
// or without the callback.
bool HideAndShootPointSeesPoint(const CVector& danger, const CVector& candidate, CEntity* user);
bool HideAndShootEntitySeesPoint(CEntity* danger, const CVector& candidate, CEntity* user);

}  // namespace Nav
