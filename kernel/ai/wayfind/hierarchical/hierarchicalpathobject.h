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

namespace Nav {

class CHierarchicalGraphManagerContext;
class CHierarchicalPathObjectManager;
class IConstraint;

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

  int32_t GetId() const { return m_id; }
  void SetId(int32_t id) { m_id = id; }
  bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }
  CEntitySet& GetBlockedEntities() { return m_blocked; }
  CEntitySet& GetUsingEntities() { return m_using; }
  CHierarchicalPathObjectManager* GetManager();

private:
  void NotifySet(const CEntitySet& set);

  int32_t m_id;
  bool m_active;
  CLinkedEdge* m_edges;
  uint32_t m_maxLinkedEdges;
  CEntitySet m_blocked;
  CEntitySet m_using;
  CHierarchicalPathObjectManager* m_manager;
};

class CHierarchicalStaticPathObject : public CHierarchicalPathObject {
public:
  using CHierarchicalPathObject::CHierarchicalPathObject;
  bool IsDynamic() const override { return false; }
};

class CHierarchicalDynamicPathObject : public CHierarchicalPathObject {
public:
  using CHierarchicalPathObject::CHierarchicalPathObject;
  bool IsDynamic() const override { return true; }
};

}  // namespace Nav
