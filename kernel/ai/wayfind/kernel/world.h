#pragma once
// Nav::CWorld: one AI world, the entities that perceive and move together,
// their teams, the world services and the time manager that orders the
// entities each frame. Created by Wayfind::CreateWorld through the record
// its definition's "WorldClass" names ("CWorld" by default), initialised
// from that definition, updated once per frame by Wayfind::UpdateWorld and
// deleted by Wayfind::DestroyWorld.
//
// A frame: the time manager's StartFrame; every entity's UpdateState;
// every service's Update, in array order; then, in the time manager's
// order (the entity interrupted last frame first, then by the priority it
// collected), each in-use entity's brain Update and Think, and the action's
// Apply when Think answers 1; the time manager's EndFrame.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

namespace Nav {

class CData;
class CDataReader;
class CEntity;
class CTeam;
class CTimeManager;
class CWorldService;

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
  // OneMeter 1, every count, capacity and pointer 0.
  explicit CWorld(CDataReader* reader);
  // Teams, then every entity of the world and every entity made for it,
  // then the services (last first), the entity list and the time manager.
  ~CWorld() override;

  // The record "CWorld"'s factory.
  static CWorld* Create(CDataReader* reader);

  virtual const CWorldClass* GetClass() const;
  // One AI frame; the caller has made this world current.
  virtual void Update(float elapsedSeconds);
  // Every entity, every service, then the time manager.
  virtual void Reset();
  virtual bool AddEntity(CEntity* entity);
  virtual bool RemoveEntity(CEntity* entity);
  // Fails without "OneMeter" or "Tpf" or when the time manager refuses its
  // node; services that cannot be made are skipped.
  virtual bool Init(CData* definition);

  // The first service whose class is or derives from the record.
  CWorldService* GetService(const CWorldServiceClass* record) const;
  // The first entity of the list whose name equals the text without regard
  // to case.
  CEntity* GetEntityByName(const char* name) const;

  CDataReader* GetDataReader() const { return m_dataReader; }
  // A reader put in place for a while (a graph read from a named file).
  void SetDataReader(CDataReader* reader) { m_dataReader = reader; }
  CData* GetDefinition() const { return m_definition; }
  float GetOneMeter() const { return m_oneMeter; }
  uint32_t GetMaxEntity() const { return m_maxEntity; }
  int32_t GetMaxTeam() const { return m_maxTeam; }
  CVarList<CEntity*>* GetEntityList() const { return m_entities; }
  CVarList<CTeam*>* GetTeamList() const { return m_teams; }
  CTimeManager* GetTimeManager() const { return m_timeManager; }
  int32_t GetServiceCount() const { return m_serviceCount; }
  int32_t GetServiceCapacity() const { return m_serviceCapacity; }
  CWorldService* GetServiceAt(int32_t i) const { return i >= 0 && i < m_serviceCount ? m_services[i] : nullptr; }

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
  CWorld(const CWorld&) = delete;
  CWorld& operator=(const CWorld&) = delete;

  void CreateGlobalServices(CData& globalServices, CData& services);
  bool AppendService(CWorldService* service);

  uint32_t m_maxEntity;
  CVarList<CEntity*>* m_entities;
  int32_t m_maxTeam;
  CVarList<CTeam*>* m_teams;
  CWorldService** m_services;
  int32_t m_serviceCount;
  int32_t m_serviceCapacity;
  CVarList<CWorld*>::CIterator m_worldListCell;
  CTimeManager* m_timeManager;
  CEntityCallbackList m_entityAdded;
  CEntityCallbackList m_entityRemoved;
};

}  // namespace Nav
