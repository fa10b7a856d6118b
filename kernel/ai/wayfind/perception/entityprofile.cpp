#include "kernel/ai/wayfind/perception/entityprofile.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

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
  Free(m_name);
  delete m_entities;
}

CVarList<CEntity*>::CIterator CEntityProfile::AddEntity(CEntity* entity) {
  if (!entity) return CVarList<CEntity*>::CIterator();
  if (CEntityProfile* old = entity->GetProfile()) {
    old->RemoveEntity(entity);
    entity->SetProfileMembership(nullptr, CVarList<CEntity*>::CIterator());
  }
  if (!m_entities || m_entities->IsFull()) return CVarList<CEntity*>::CIterator();
  const CVarList<CEntity*>::CIterator cell = m_entities->Insert(entity);
  entity->SetProfileMembership(this, cell);
  return cell;
}

void CEntityProfile::RemoveEntity(CEntity* entity) {
  if (!entity || !entity->GetWorld() || entity->GetProfileCell().IsEnd() || !m_entities) return;
  m_entities->Remove(entity->GetProfileCell().GetCell());
  entity->SetProfileMembership(entity->GetProfile(), CVarList<CEntity*>::CIterator());
}

}  // namespace Nav
