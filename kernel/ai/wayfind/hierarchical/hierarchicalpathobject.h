#pragma once
// Nav::CHierarchicalPathObject: something in the level that governs graph
// edges (a door, a gate, a breakable obstacle). It is a world entity; it
// keeps one record per edge it is linked to (the path objects of one edge
// form a chain through the records' next and previous links), the set of
// entities refused passage and the set of entities whose path crosses it,
// and tells their path finders to plan again when it opens or closes.
//
// Static objects serve descriptors of a database's path-object section;
// dynamic ones are placed at run time. The engine's path object nodes
// derive from the two subclasses.
#include <cstdint>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/navmesh/meshcelllink.h"

namespace Nav {

class CAction;
class CBaseSlot;
class CHierarchicalGraphManager;
class CHierarchicalGraphManagerContext;
class CHierarchicalPathObjectManager;
class IConstraint;
struct CGraphHandle;

// 256 bits, one per entity slot of the path object manager.
struct CEntitySet {
  uint32_t words[8];
  void Clear() {
    for (uint32_t& word : words) word = 0;
  }
  void Fill() {
    for (uint32_t& word : words) word = 0xFFFFFFFFu;
  }
  bool Test(int32_t slot) const {
    return slot >= 0 && slot < 256 && (words[slot >> 5] >> (slot & 31)) & 1u;
  }
  void Set(int32_t slot, bool value) {
    if (slot < 0 || slot >= 256) return;
    if (value) words[slot >> 5] |= 1u << (slot & 31);
    else words[slot >> 5] &= ~(1u << (slot & 31));
  }
};

class CHierarchicalPathObject : public CEntity {
public:
  // One edge the object is linked to: its end ids (source 0 = an empty
  // record), the context, how many times it was linked, and the chain of
  // the edge's path objects.
  struct CLinkedEdge {
    uint32_t sourceId;
    uint32_t targetId;
    CHierarchicalGraphManagerContext* context;
    uint32_t references;
    CHierarchicalPathObject* next;
    CHierarchicalPathObject* previous;
  };
  // UnlinkEdge's replacements: the edge keeps this object, or no object is
  // left.
  static constexpr intptr_t kKeepsObject = -2;
  static constexpr intptr_t kNoObject = -1;

  CHierarchicalPathObject(const char* name, void* userData);
  ~CHierarchicalPathObject() override;

  // The linked-edge records (false when they cannot be allocated).
  bool SetMaxLinkedEdges(uint32_t count);
  uint32_t GetMaxLinkedEdges() const { return m_maxLinkedEdges; }
  const CLinkedEdge* GetLinkedEdge(uint32_t i) const { return i < m_maxLinkedEdges ? &m_edges[i] : nullptr; }
  uint32_t CountLinkedEdges() const;

  virtual bool IsDynamic() const = 0;
  // Tells the entity's path finder that its path may have changed;
  // without an entity, every entity of either set.
  virtual void NotifyEntities(CEntity* entity);
  // The price of a step along an edge the object governs; the middleware
  // prices none (false: the step is unusable).
  virtual bool GetCost(CEntity* entity, const CVector& from, const CVector& to, IConstraint* constraint, float* cost);
  virtual bool GetCost(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to, IConstraint* constraint,
                       float* cost);
  // The path finder's hooks while its entity crosses the object, with the
  // ids of the path nodes before and at the object. The middleware lets
  // every entity pass and re-plan, never reports an accident (so accident
  // checks pause while an object is crossed) and writes no move, the
  // passage being done once the target lies within one OneMeter of the
  // object.
  virtual bool IsPassageAllowed(CEntity* entity, int32_t previousNodeId, int32_t nodeId);
  virtual bool IsReplanAllowed(CEntity* entity, int32_t previousNodeId, int32_t nodeId);
  virtual bool CheckAccident(CEntity* entity, bool* accident);
  virtual bool MoveEntity(CEntity* entity, const CPointWrapper& target, CAction& action, bool* done,
                          CPointWrapper& output, int32_t previousNodeId, int32_t nodeId);
  virtual void OnActivated() {}
  virtual void OnDeactivated() {}
  virtual void OnEdgeLinked(const CPointWrapper& source, const CPointWrapper& target) {
    (void)source;
    (void)target;
  }
  virtual void OnEdgeUnlinked(const CPointWrapper& source, const CPointWrapper& target) {
    (void)source;
    (void)target;
  }

  bool IsBlockedFor(CEntity* entity);
  // Open: the blocked entities are told; Close: the using ones. Nothing
  // when the object already was in that state.
  void Open();
  void Close();

  // An existing record counts one more reference; else the first empty
  // record (false when none is left).
  bool AddLinkedEdge(uint32_t sourceId, uint32_t targetId, CHierarchicalGraphManagerContext* context);
  // Ids compare with bit 31 ignored.
  CLinkedEdge* FindLinkedEdge(uint32_t sourceId, uint32_t targetId, const CHierarchicalGraphManagerContext* context);
  bool IsLinkedToEdge(uint32_t sourceId, uint32_t targetId, const CHierarchicalGraphManagerContext* context) {
    return FindLinkedEdge(sourceId, targetId, context) != nullptr;
  }
  CHierarchicalPathObject* GetNextOnEdge(uint32_t sourceId, uint32_t targetId,
                                         const CHierarchicalGraphManagerContext* context);
  // True when other is in the edge's chain from this object; else other
  // becomes its last one.
  bool AppendToEdgeChain(uint32_t sourceId, uint32_t targetId, CHierarchicalGraphManagerContext* context,
                         CHierarchicalPathObject* other);
  // Drops one reference of the edge's record (recursive: the next
  // object's first); replacement: kKeepsObject, kNoObject or the object
  // that heads the edge now.
  bool UnlinkEdge(uint32_t sourceId, uint32_t targetId, CHierarchicalGraphManagerContext* context, bool* empty,
                  intptr_t* replacement, bool* wasHead, bool recursive);

  // Leaves the edge in every loaded copy of it: the blocked entities are
  // told and forgotten, and the paths of the using entities step through
  // the edge's next object instead.
  void DetachEdge(uint32_t sourceId, uint32_t targetId, CHierarchicalGraphManagerContext* context);
  // DetachEdge on every edge the object is linked to.
  void UnlinkAll();

  int32_t GetId() const { return m_id; }
  void SetId(int32_t id) { m_id = id; }
  bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }
  CEntitySet& GetBlockedEntities() { return m_blocked; }
  CEntitySet& GetUsingEntities() { return m_using; }
  CHierarchicalPathObjectManager* GetManager();

  // The object's link into the navigation mesh cells it stands in; only
  // objects that move use it.
  bool IsMeshLinkValid() const { return m_meshLink.IsValid(); }
  void UnlinkFromMesh() { m_meshLink.Unlink(); }
  bool LinkToMeshCell(const CMeshCell& cell) { return m_meshLink.LinkCell(cell); }
  CMeshCellLink& GetMeshLink() { return m_meshLink; }
  const CMeshCellLink& GetMeshLink() const { return m_meshLink; }

private:
  void NotifySet(const CEntitySet& set);
  // Steps of the using entities' paths from source to target that record
  // this object record replacement instead.
  void RepointUsersSteps(uint32_t sourceId, uint32_t targetId, CHierarchicalPathObject* replacement);

  int32_t m_id;
  bool m_active;
  CLinkedEdge* m_edges;
  uint32_t m_maxLinkedEdges;
  CEntitySet m_blocked;
  CEntitySet m_using;
  CHierarchicalPathObjectManager* m_manager;
  CMeshCellLink m_meshLink;
};

class CHierarchicalStaticPathObject : public CHierarchicalPathObject {
public:
  using CHierarchicalPathObject::CHierarchicalPathObject;
  bool IsDynamic() const override { return false; }
};

// A path object placed at run time at a position with a radius; it holds
// graph handles on the loaded level-0 sectors around it so they stay in
// memory while it is active, and hears of sectors added near it.
class CHierarchicalDynamicPathObject : public CHierarchicalPathObject {
public:
  static constexpr int32_t kMaxSectors = 32;
  static constexpr float kSectorHoldTime = 1.0f;

  CHierarchicalDynamicPathObject(const char* name, void* userData);
  ~CHierarchicalDynamicPathObject() override;
  bool IsDynamic() const override { return true; }
  bool UpdateState() override;

  // New handles (one group) when the loaded sectors within the radius
  // changed; the previous chain is released.
  virtual void UpdateSectors();
  virtual void ReleaseSectors();
  virtual void OnSectorAdded(CHierarchicalGraphManagerContext* context, uint32_t sectorId) {
    (void)context;
    (void)sectorId;
  }

  // Binds the mesh link to the context's mesh set (an invalid link when it
  // has none).
  void SetPlacement(const CVector& position, float radius, CHierarchicalGraphManagerContext* context);
  // The sector-added listener on the context, then OnActivated; the
  // reverse for Deactivate, which also lets go of the mesh link.
  void Activate();
  void Deactivate();

  const CVector& GetPlacementPosition() const { return m_position; }
  float GetRadius() const { return m_radius; }
  CHierarchicalGraphManagerContext* GetContext() const { return m_context; }
  int32_t GetSectorCount() const { return m_sectorCount; }
  const int32_t* GetSectorIds() const { return m_sectorIds; }
  CGraphHandle* GetGraph() const { return m_graph; }
  bool IsListening() const { return m_listening; }
  // The listener's body: OnSectorAdded for a sector whose box meets the
  // box of the position +- radius.
  void OnContextSectorAdded(CHierarchicalGraphManagerContext* context, CBaseSlot* slot);

private:
  int32_t m_sectorIds[kMaxSectors];
  int32_t m_sectorCount;
  CHierarchicalGraphManager* m_graphManager;
  CHierarchicalGraphManagerContext* m_context;
  bool m_listening;
  CVector m_position;
  float m_radius;
  CGraphHandle* m_graph;
};

}  // namespace Nav
