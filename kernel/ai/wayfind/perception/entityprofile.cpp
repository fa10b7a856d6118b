/*
 * Keeps the membership list of a group of entities and the infos computed for them. An entity
 * joins by leaving its old profile, taking a cell in the list and storing profile and cell in
 * itself, so both sides must change together. The manager hears of each join after the cell exists
 * and of each departure before it is freed.
 */
#include "kernel/ai/wayfind/perception/entityprofile.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/perception/entityinfo.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"

namespace Nav {

// A negative maxCount gives a list of capacity 0, while m_maxCount keeps the value as passed.
CEntityProfile::CEntityProfile(CEntityInfoManager* manager, const char* name, int32_t maxCount)
    : m_manager(manager),
      m_entities(new CVarList<CEntity*>(maxCount > 0 ? static_cast<uint32_t>(maxCount) : 0)),
      m_name(nullptr),
      m_maxCount(maxCount) {
  if (name) {
    const uint32_t length = CData::TextLength(name);
    m_name = static_cast<char*>(Allocate(length + 1));
    if (m_name) std::memcpy(m_name, name, length + 1);
  }
}

CEntityProfile::~CEntityProfile() {
  for (uint32_t i = 0; i < m_infos.GetCount(); ++i) delete m_infos[i];
  Free(m_name);
  delete m_entities;
}

CVarList<CEntity*>::CIterator CEntityProfile::AddEntity(CEntity* entity) {
  if (!entity) return CVarList<CEntity*>::CIterator();
  if (CEntityProfile* old = entity->GetProfile()) {
    old->RemoveEntity(entity);
    // RemoveEntity leaves the profile pointer set, so it is cleared here; otherwise a full list
    // below would leave the entity naming its old profile.
    entity->SetProfileMembership(nullptr, CVarList<CEntity*>::CIterator());
  }
  if (!m_entities || m_entities->IsFull()) {
    if (m_manager) m_manager->RecomputeValueCount();
    return CVarList<CEntity*>::CIterator();
  }
  const CVarList<CEntity*>::CIterator cell = m_entities->Insert(entity);
  entity->SetProfileMembership(this, cell);
  if (m_manager) {
    m_manager->RecomputeValueCount();
    m_manager->NotifyEntityAdded(entity);
  }
  return cell;
}

void CEntityProfile::RemoveEntity(CEntity* entity) {
  if (!entity || !entity->GetWorld() || entity->GetProfileCell().IsEnd() || !m_entities) return;
  // Must precede the removal: the entity still holds its cell here, so its slot can still be
  // identified.
  if (m_manager) m_manager->NotifyEntityRemoved(entity);
  m_entities->Remove(entity->GetProfileCell().GetCell());
  entity->SetProfileMembership(entity->GetProfile(), CVarList<CEntity*>::CIterator());
  if (m_manager) m_manager->RecomputeValueCount();
}

CEntityInfo* CEntityProfile::FindInfo(const CEntityInfoClass* record) const {
  for (uint32_t i = 0; i < m_infos.GetCount(); ++i)
    if (m_infos[i] && m_infos[i]->GetClass()->IsA(record)) return m_infos[i];
  return nullptr;
}

bool CEntityProfile::SizeInfoSlots(uint32_t count) {
  const uint32_t before = m_infos.GetCount();
  if (!m_infos.Resize(count, 0)) return false;
  // Growing from 3 to 5 slots nulls 3 and 4 and keeps the infos in 0 to 2.
  for (uint32_t i = before; i < m_infos.GetCount(); ++i) m_infos[i] = nullptr;
  return true;
}

bool CEntityProfile::SetInfoSlot(uint32_t index, CEntityInfo* info) {
  // On false the info is not stored and stays with the caller.
  if (index >= m_infos.GetCount()) return false;
  m_infos[index] = info;
  return true;
}

}  // namespace Nav
