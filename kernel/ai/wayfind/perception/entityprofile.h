#pragma once
// Nav::CEntityProfile: a named group of at most maxCount entities that
// perceive the same way. An entity's slot in its profile is the position of
// its cell in the profile's list, fixed while it stays there. Entities join
// their profile while they are in a world (Nav::CEntity::SetProfile and the
// world membership hooks keep this).
//
// The entity-info manager makes the profiles from its data; a profile owns
// the entity infos its entities compute, at most one per entity-info class,
// in the slot of the class record's index.
#include <cstdint>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CEntity;
class CEntityInfo;
class CEntityInfoManager;

class CEntityProfile : public CObject {
public:
  CEntityProfile(CEntityInfoManager* manager, const char* name, int32_t maxCount);
  // Deletes the infos, frees the name and the entity list.
  ~CEntityProfile() override;

  // Leaves the entity's old profile first; then its cell here, stored in
  // the entity with this profile, or the end when the profile is full (the
  // entity then has no profile). The manager's infos hear of the joining.
  CVarList<CEntity*>::CIterator AddEntity(CEntity* entity);
  // Only for an entity in a world that holds a cell here: the manager's
  // infos hear of the leaving, then the cell is freed and the entity's
  // cell cleared (its profile pointer is left to the entity).
  void RemoveEntity(CEntity* entity);

  // The first info, in class-index order, whose class is the record or
  // derives from it.
  CEntityInfo* FindInfo(const CEntityInfoClass* record) const;
  // One slot per registered entity-info class, all null; false without
  // memory.
  bool SizeInfoSlots(uint32_t count);
  CEntityInfo* GetInfoSlot(uint32_t index) const { return index < m_infos.GetCount() ? m_infos[index] : nullptr; }
  // Takes ownership; false for a slot outside the array.
  bool SetInfoSlot(uint32_t index, CEntityInfo* info);
  uint32_t GetInfoSlotCount() const { return m_infos.GetCount(); }

  CEntityInfoManager* GetManager() const { return m_manager; }
  const CVarList<CEntity*>* GetEntities() const { return m_entities; }
  const char* GetName() const { return m_name; }
  int32_t GetMaxCount() const { return m_maxCount; }

private:
  CEntityProfile(const CEntityProfile&) = delete;
  CEntityProfile& operator=(const CEntityProfile&) = delete;

  CEntityInfoManager* m_manager;
  CVarList<CEntity*>* m_entities;
  CArray<CEntityInfo*> m_infos;
  char* m_name;
  int32_t m_maxCount;
};

}  // namespace Nav
