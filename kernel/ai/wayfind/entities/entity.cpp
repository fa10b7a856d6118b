/*
 * Ties one entity to its brain, attributes, perception profile and teams, and keeps those links
 * consistent as it enters and leaves worlds. The constructor sizes the attribute slots and makes
 * the team list, and Init then reads the definition. World changes go to the brain first and the
 * profile second. Team membership is stored on both sides, so the methods here do the entity's
 * half of what CTeam starts, while the profile records its own membership in the entity.
 */
#include "kernel/ai/wayfind/entities/entity.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/team.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"

namespace Nav {

namespace {

// Slot arrays of count pointers, all null; null for 0 or without memory.
template <class E>
E** AllocateEntitySlots(int32_t count) {
  if (count <= 0) return nullptr;
  const uint32_t bytes = static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(E*));
  E** slots = static_cast<E**>(Allocate(bytes));
  if (slots) std::memset(slots, 0, bytes);
  return slots;
}

}  // namespace

CEntity::CEntity(const char* name, void* userData)
    : m_speed(0.0f),
      m_name(nullptr),
      m_brain(nullptr),
      m_userValue(0),
      m_userData(userData),
      m_definition(nullptr),
      m_world(nullptr),
      m_teams(nullptr),
      m_ownerWorld(nullptr),
      m_attributeCount(0),
      m_attributes(nullptr),
      m_profile(nullptr) {
  if (!name) name = "none";
  const size_t length = std::strlen(name);
  // The length plus its terminator must fit 32 bits: 0xFFFFFFFF + 1 would wrap to 0. "none" takes
  // 5 bytes; a name too long leaves m_name null.
  if (length < 0xFFFFFFFFu) {
    m_name = static_cast<char*>(Allocate(static_cast<uint32_t>(length + 1)));
    if (m_name) std::memcpy(m_name, name, length + 1);
  }
  // The slot count is fixed here for the entity's life. A record whose index reaches it gets null
  // from CreateAttribute and from a lookup by index.
  m_attributes = AllocateEntitySlots<CEntityAttribute>(CEntityAttributeClass::GetRecordCount());
  if (m_attributes) m_attributeCount = CEntityAttributeClass::GetRecordCount();
  m_teams = new CVarList<CTeam*>(kFirstTeamCapacity);
}

CEntity::~CEntity() {
  while (m_teams && m_teams->GetHead()) {
    CVarList<CTeam*>::CCell* head = m_teams->GetHead();
    // This calls back into RemoveTeam, which takes the cell out of the list being emptied, so the
    // loop reads the head afresh each time instead of walking an iterator.
    head->value->RemoveEntity(this);
    // A team that did not hold this entity still leaves the list.
    if (m_teams->GetHead() == head) m_teams->Remove(head);
  }
  delete m_brain;
  delete m_teams;
  Free(m_name);
  for (int32_t i = 0; i < m_attributeCount; ++i) delete m_attributes[i];
  Free(m_attributes);
}

bool CEntity::Init(CData* definition) {
  if (!definition) return true;
  for (uint32_t i = 0; i < definition->GetChildCount(); ++i) {
    CData* child = definition->GetChild(i);
    const char* key = child->GetKey();
    // ReadParam would refuse these three keys and make Init fail, so they are passed over first.
    if (KeysEqual(key, "Class") || KeysEqual(key, "ActionClass") || KeysEqual(key, "Brain")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

bool CEntity::ReadParam(CData* child) {
  if (!child || IsIgnoredKey(child->GetKey())) return true;
  if (!KeysEqual(child->GetKey(), "Profile")) return false;
  // A profile the current world's perception does not know is ignored.
  const CWorld* world = GetCurrentWorld();
  const CEntityInfoManager* perception =
      world ? static_cast<const CEntityInfoManager*>(world->GetService(&g_CEntityInfoManagerRecord)) : nullptr;
  CEntityProfile* profile = perception && child->GetValue() ? perception->GetProfile(child->GetValue()) : nullptr;
  // Outside a world this just remembers the profile, and OnAddedToWorld does the joining.
  if (profile) SetProfile(profile);
  return true;
}

void CEntity::Reset() {
  if (m_brain) m_brain->Reset();
}

void CEntity::OnRemovedFromWorld() {
  if (m_brain) m_brain->OnRemovedFromWorld();
  if (m_profile) m_profile->RemoveEntity(this);
}

void CEntity::OnAddedToWorld() {
  if (m_brain) m_brain->OnAddedToWorld();
  if (m_profile) m_profile->AddEntity(this);
}

bool CEntity::SetProfile(CEntityProfile* profile) {
  // An equal pointer is not enough: a profile remembered outside a world has no cell yet, so
  // asking for it again inside one must go on and join it.
  if (profile == m_profile && !m_profileCell.IsEnd()) return true;
  if (!m_world) {
    m_profile = profile;
    return true;
  }
  if (profile) return !profile->AddEntity(this).IsEnd();
  if (m_profile && !m_profileCell.IsEnd()) m_profile->RemoveEntity(this);
  return true;
}

int32_t CEntity::GetIndex() const {
  const CVarList<CEntity*>* list = m_world ? m_world->GetEntityList() : nullptr;
  return list ? list->IndexOf(m_worldCell) : -1;
}

CEntityAttribute* CEntity::GetAttribute(const CEntityAttributeClass* record, bool byIndex) const {
  if (!record) return nullptr;
  if (byIndex) {
    const int32_t index = record->GetIndex();
    return index >= 0 && index < m_attributeCount ? m_attributes[index] : nullptr;
  }
  // Slots start null and stay so until CreateAttribute fills them, hence the test before GetClass.
  for (int32_t i = 0; i < m_attributeCount; ++i)
    if (m_attributes[i] && m_attributes[i]->GetClass()->IsA(record)) return m_attributes[i];
  return nullptr;
}

CEntityAttribute* CEntity::CreateAttribute(const CEntityAttributeClass* record) {
  const int32_t index = record ? record->GetIndex() : -1;
  if (index < 0 || index >= m_attributeCount || !record->GetFactory()) return nullptr;
  CEntityAttribute* attribute = record->GetFactory()();
  if (!attribute) return nullptr;
  attribute->Reset();
  m_attributes[index] = attribute;
  return attribute;
}

bool CEntity::AddTeam(CTeam* team) {
  if (!m_teams) return false;
  // Capacity doubles from 4 to 8, 16 and so on. The new list is complete before the old one is
  // deleted, so a failure leaves the memberships as they were. Cells and iterators taken from the
  // old list die with it.
  if (m_teams->IsFull()) {
    const uint32_t capacity = m_teams->GetCapacity() ? m_teams->GetCapacity() * 2 : kFirstTeamCapacity;
    CVarList<CTeam*>* bigger = new CVarList<CTeam*>(capacity);
    if (!bigger || !bigger->HasCells()) {
      delete bigger;
      return false;
    }
    for (CVarList<CTeam*>::CIterator it = m_teams->Begin(); !it.IsEnd(); ++it) bigger->Insert(*it);
    delete m_teams;
    m_teams = bigger;
  }
  return !m_teams->Insert(team).IsEnd();
}

// Handles the entity's side alone. CTeam::RemoveEntity calls it and then drops the member itself;
// called on its own, it would leave the team still listing the entity.
void CEntity::RemoveTeam(CTeam* team) {
  if (m_teams) m_teams->Remove(m_teams->Find(team).GetCell());
}

}  // namespace Nav
