#pragma once
// Nav::CEntityProfile: a named group of at most maxCount entities that
// perceive the same way. An entity's slot in its profile is the position of
// its cell in the profile's list, fixed while it stays there. Entities join
// their profile while they are in a world (Nav::CEntity::SetProfile and the
// world membership hooks keep this).
//
// The perception service that makes profiles from its data, and the entity
// infos a profile owns, are not part of this build; a profile here keeps its
// membership only.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CEntity;
class CEntityInfoManager;

class CEntityProfile : public CObject {
public:
  CEntityProfile(CEntityInfoManager* manager, const char* name, int32_t maxCount);
  // Frees the name and the entity list.
  ~CEntityProfile() override;

  // Leaves the entity's old profile first; then its cell here, stored in
  // the entity with this profile, or the end when the profile is full (the
  // entity then has no profile).
  CVarList<CEntity*>::CIterator AddEntity(CEntity* entity);
  // Only for an entity in a world that holds a cell here: the cell is
  // freed and the entity's cell cleared (its profile pointer is left to
  // the entity).
  void RemoveEntity(CEntity* entity);

  CEntityInfoManager* GetManager() const { return m_manager; }
  const CVarList<CEntity*>* GetEntities() const { return m_entities; }
  const char* GetName() const { return m_name; }
  int32_t GetMaxCount() const { return m_maxCount; }

private:
  CEntityProfile(const CEntityProfile&) = delete;
  CEntityProfile& operator=(const CEntityProfile&) = delete;

  CEntityInfoManager* m_manager;
  CVarList<CEntity*>* m_entities;
  char* m_name;
  int32_t m_maxCount;
};

}  // namespace Nav
