#pragma once
// Nav::CWorld: one AI world, created by Wayfind::CreateWorld through the
// record its definition's "WorldClass" names and deleted by
// Wayfind::DestroyWorld. This base holds what the kernel's entry points
// use: the data reader handed to the factory, the definition, OneMeter,
// the world's cell in the kernel's world list and the entity-added and
// entity-removed callback lists. The world's frame, its entities, teams,
// services and time manager are its class's.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

namespace Nav {

class CData;
class CDataReader;
class CEntity;

// (function, data) pairs called in registration order. Capacity 16 at the
// first addition, doubled when full.
class CEntityCallbackList {
public:
  CEntityCallbackList() : m_count(0), m_capacity(0), m_functions(nullptr), m_data(nullptr) {}
  ~CEntityCallbackList();

  // False when the list could not grow.
  bool Add(Wayfind::EntityCallback function, void* data);
  // Removes the first pair equal in both members, keeping the order of the
  // others; false when none matches.
  bool Remove(Wayfind::EntityCallback function, void* data);
  void CallAll(CEntity* entity) const;
  int32_t GetCount() const { return m_count; }
  int32_t GetCapacity() const { return m_capacity; }

private:
  CEntityCallbackList(const CEntityCallbackList&) = delete;
  CEntityCallbackList& operator=(const CEntityCallbackList&) = delete;

  int32_t m_count;
  int32_t m_capacity;
  Wayfind::EntityCallback* m_functions;
  void** m_data;
};

class CWorld : public CObject {
public:
  explicit CWorld(CDataReader* reader);
  ~CWorld() override;

  virtual const CWorldClass* GetClass() const = 0;
  virtual void Update(float elapsedSeconds) = 0;
  virtual void Reset() = 0;
  virtual bool AddEntity(CEntity* entity) = 0;
  virtual bool RemoveEntity(CEntity* entity) = 0;
  virtual bool Init(CData* definition) = 0;

  CDataReader* GetDataReader() const { return m_dataReader; }
  CData* GetDefinition() const { return m_definition; }
  float GetOneMeter() const { return m_oneMeter; }

  // Where the kernel's world list holds this world (the end when not).
  CVarList<CWorld*>::CIterator GetWorldListCell() const { return m_worldListCell; }
  void SetWorldListCell(CVarList<CWorld*>::CIterator cell) { m_worldListCell = cell; }

  CEntityCallbackList& GetEntityAddedCallbacks() { return m_entityAdded; }
  CEntityCallbackList& GetEntityRemovedCallbacks() { return m_entityRemoved; }

protected:
  CDataReader* m_dataReader;
  CData* m_definition;
  float m_oneMeter;

private:
  CVarList<CWorld*>::CIterator m_worldListCell;
  CEntityCallbackList m_entityAdded;
  CEntityCallbackList m_entityRemoved;
};

}  // namespace Nav
