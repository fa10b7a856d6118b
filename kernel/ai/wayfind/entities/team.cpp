/*
 * Keeps a bounded member list in step with each member's own list of teams. AddEntity and
 * RemoveEntity change both sides together, and the destructors of team and entity both go through
 * RemoveEntity, so whichever dies first takes itself out of the other. The name is copied, and the
 * world is the one current at construction.
 */
#include "kernel/ai/wayfind/entities/team.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Nav {

CTeam::CTeam(uint32_t maxMembers, const char* name)
    : m_name(nullptr), m_members(new CVarList<CEntity*>(maxMembers)), m_userValue(0), m_world(GetCurrentWorld()) {
  if (name) {
    const uint32_t length = CData::TextLength(name);
    m_name = static_cast<char*>(Allocate(length + 1));
    if (m_name) std::memcpy(m_name, name, length + 1);
  }
}

CTeam::~CTeam() {
  while (m_members && m_members->GetHead()) {
    CVarList<CEntity*>::CCell* head = m_members->GetHead();
    RemoveEntity(head->value);
    // Should the cell still be at the head, it is removed directly, so each pass shortens the list
    // and the loop ends.
    if (m_members->GetHead() == head) m_members->Remove(head);
  }
  Free(m_name);
  delete m_members;
}

CTeam* CTeam::Create(uint32_t maxMembers, const char* name) { return new CTeam(maxMembers, name); }

const CTeamClass* CTeam::GetClass() const { return &g_CTeamRecord; }

bool CTeam::AddEntity(CEntity* entity) {
  if (!entity || !m_members || m_members->IsFull()) return false;
  CVarList<CEntity*>::CIterator cell = m_members->Insert(entity);
  // The entity's list may fail to grow. The member just inserted is then taken out again, so
  // neither side records a membership the other lacks.
  if (!entity->AddTeam(this)) {
    m_members->Remove(cell.GetCell());
    return false;
  }
  return true;
}

void CTeam::RemoveEntity(CEntity* entity) {
  if (!entity) return;
  entity->RemoveTeam(this);
  if (m_members) m_members->Remove(m_members->Find(entity).GetCell());
}

bool CTeam::Init(CData* node) {
  if (!node) return true;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    if (KeysEqual(child->GetKey(), "Class")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

bool CTeam::ReadParam(CData* child) { return child && IsIgnoredKey(child->GetKey()); }

int32_t CTeam::GetIndex() const {
  const CVarList<CTeam*>* list = m_world ? m_world->GetTeamList() : nullptr;
  return list ? list->IndexOf(m_worldCell) : -1;
}

}  // namespace Nav
