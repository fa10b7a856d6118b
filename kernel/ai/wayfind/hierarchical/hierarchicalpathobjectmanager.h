#pragma once
// Nav::CHierarchicalPathObjectManager: the world service that owns pools of
// ready-made path objects (world entities made from entity definitions),
// builds each graph context's path-object profile from its database's
// descriptors, binds a pooled object to each descriptor a loaded edge
// names and answers whether an edge's path objects let an entity pass.
// Its entity table gives each entity with a brain one of 256 slots, the
// bit of that entity in every path object's entity sets.
//
// An edge's path-object field (bits 16-30 of its first word) names a
// profile entry; with bit 31 set it still holds the descriptor id.
#include <cstdint>

#include "kernel/ai/wayfind/entities/service.h"

namespace Nav {

class CBaseSlot;
class CData;
class CEntity;
class CEntityClass;
class CHierarchicalGraphManager;
class CHierarchicalGraphManagerContext;
class CHierarchicalPathObject;
class CVector;
struct CPathObjectProfile;

class CHierarchicalPathObjectManager : public CWorldService {
public:
  static constexpr uint32_t kMaxPools = 16;
  static constexpr int32_t kEntitySlots = 256;
  static constexpr int32_t kFirstDynamicId = 2000;
  static constexpr uint32_t kDefaultMaxLinkedEdges = 256;
  // The edge's path-object field holds 15 bits.
  static constexpr uint32_t kMaxProfileEntries = 0x7FFF;

  struct CPool {
    CHierarchicalPathObject** instances;
    uint32_t count;
    uint32_t type;
  };

  CHierarchicalPathObjectManager();
  // Frees the pool table; the instances are world entities.
  ~CHierarchicalPathObjectManager() override;
  static CWorldService* Create() { return new CHierarchicalPathObjectManager(); }
  const CWorldServiceClass* GetClass() const override;

  // Fails when the world already has a hierarchical graph manager; then
  // the keys, then the world's entity callbacks.
  bool Init(CData* node) override;
  // "PathObjectsPool" and "PODFilename"; '_' comments.
  bool ReadParam(CData* child) override;

  // ---- profiles
  // Remembers the graph manager; false for a section version other than
  // 1.0 or more entries than an edge field can name; else room for entry
  // 0, the stream's C descriptors (read into entries 1 to C) and the
  // dynamic objects.
  bool PrepareProfile(CPathObjectProfile& profile, CHierarchicalGraphManager* graphManager);
  // No instance for the stream entries, the dynamic entries with their
  // pooled objects, and every entry's initial state.
  void BuildProfile(CPathObjectProfile& profile);
  // Every profile entry from 1 on whose instance has the object's id
  // forgets it.
  void RemoveFromProfiles(CHierarchicalPathObject* object);

  // ---- edges
  // Binds the descriptor's (or dynamic object's) instance to the edge and
  // links it.
  void AttachToEdge(CHierarchicalGraphManagerContext* context, uint32_t id, CBaseSlot* slot, uint8_t* edge);
  // The edge's object (or the dynamic one of that id) leaves the edge.
  void DetachFromEdge(CHierarchicalGraphManagerContext* context, CBaseSlot* slot, uint8_t* edge, uint32_t dynamicId);
  // The same on an edge word whose end ids and positions are known.
  void AttachToEdgeWord(CHierarchicalGraphManagerContext* context, uint32_t id, uint8_t* edgeWord, uint32_t sourceId,
                        uint32_t targetId, const CVector& source, const CVector& target);
  void DetachFromEdgeWord(CHierarchicalGraphManagerContext* context, uint8_t* edgeWord, uint32_t sourceId,
                          uint32_t targetId, const CVector& source, const CVector& target, uint32_t dynamicId);
  // The object the edge word names in the context's profile, or null (an
  // entry out of range names none).
  CHierarchicalPathObject* GetEdgeObject(CHierarchicalGraphManagerContext* context, uint32_t edgeWord) const;

  // ---- state
  // Per the first profile entry holding the object; an object in no
  // profile is blocked.
  bool IsBlockedFor(CHierarchicalPathObject* object, CEntity* entity);
  // True at the first entry that already had the wanted value.
  bool SetOpenFlag(CHierarchicalPathObject* object);
  bool ClearOpenFlag(CHierarchicalPathObject* object);
  void ForgetEntity(CEntity* entity);

  // ---- lookups
  // The innermost active object linked to the edge (keys compare on 31
  // bits), or null.
  CHierarchicalPathObject* FindPathObjectOnEdge(uint32_t sourceId, uint32_t targetId,
                                                const CHierarchicalGraphManagerContext* owner) const;
  // A dynamic object out of the world and back to its pool: its sectors
  // released, every edge let go, inactive; nothing for null.
  void DestroyPathObject(CHierarchicalPathObject* object);
  // The first inactive pooled dynamic object of that class, placed in the
  // world at the position with the radius on the context's graph; null
  // when none is left.
  CHierarchicalPathObject* ActivateDynamic(const CEntityClass* entityClass, const CVector& position, float radius,
                                           CHierarchicalGraphManagerContext* context);
  int32_t GetEntitySlot(const CEntity* entity) const;
  // Null outside 0-255.
  CEntity* GetEntityAtSlot(int32_t slot) const;
  // From the edge's object along the chain's next links: the entity's bit
  // in each one's using set.
  void MarkEdgeUser(CHierarchicalGraphManagerContext* context, CBaseSlot* slot, const uint8_t* edge, CEntity* entity);
  void MarkChainUser(CHierarchicalPathObject* first, uint32_t sourceId, uint32_t targetId,
                     const CHierarchicalGraphManagerContext* context, CEntity* entity);
  // Whether an object of the edge's chain blocks the entity; with mark,
  // the whole chain is visited and the blockers note the entity.
  bool IsEdgeBlocked(CHierarchicalGraphManagerContext* context, CBaseSlot* slot, const uint8_t* edge, CEntity* entity,
                     bool mark);
  bool IsChainBlocked(CHierarchicalPathObject* first, uint32_t sourceId, uint32_t targetId,
                      const CHierarchicalGraphManagerContext* context, CEntity* entity, bool mark);

  // ---- entity table (the world's callbacks)
  void OnEntityAdded(CEntity* entity);
  void OnEntityRemoved(CEntity* entity);

  uint32_t GetPoolCount() const { return m_poolCount; }
  const CPool* GetPool(uint32_t i) const { return i < m_poolCount ? &m_pools[i] : nullptr; }
  // Every pooled object, the bound of every walk along edge chains.
  uint32_t CountPooledObjects() const;
  CHierarchicalGraphManager* GetGraphManager() const { return m_graphManager; }
  void SetGraphManager(CHierarchicalGraphManager* graphManager) { m_graphManager = graphManager; }

private:
  bool ReadPool(CData* node);
  CHierarchicalPathObject* TakeInactive(uint32_t type) const;
  // Calls fn(profile, entry) on the entries holding the object, in every
  // context, until it answers false.
  template <class Fn>
  void ForEachEntryOf(CHierarchicalPathObject* object, Fn fn);
  void Activate(CHierarchicalPathObject* object, int32_t id);
  void Deactivate(CHierarchicalPathObject* object);
  // A dynamic object taken again holds its own entry in every profile.
  void RestoreDynamicEntries(CHierarchicalPathObject* object);
  CPathObjectProfile* ProfileOf(CHierarchicalGraphManagerContext* context) const;

  int32_t m_nextDynamicId;
  CPool m_pools[kMaxPools];
  uint32_t m_poolCount;
  bool m_staticDeclared;
  CEntity* m_entities[kEntitySlots];
  CHierarchicalGraphManager* m_graphManager;
  bool m_callbacksAdded;
};

}  // namespace Nav
