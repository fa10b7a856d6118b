/*
 * Keeps an action's attributes in an array with one slot per attribute class record counted at
 * construction, found by the record's index. Slots start null until CreateAttribute fills them,
 * and the action deletes what they hold.
 */
#include "kernel/ai/wayfind/entities/action.h"

#include <cstring>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

CAction::CAction() : m_attributeCount(0), m_attributes(nullptr) {
  const int32_t count = CActionAttributeClass::GetRecordCount();
  if (count <= 0) return;
  const uint32_t bytes = static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(CActionAttribute*));
  m_attributes = static_cast<CActionAttribute**>(Allocate(bytes));
  if (!m_attributes) return;
  std::memset(m_attributes, 0, bytes);
  // Set only once the array exists: after a failed allocation the count stays 0, so the loops and
  // index checks see no slots.
  m_attributeCount = count;
}

CAction::~CAction() {
  for (int32_t i = 0; i < m_attributeCount; ++i) delete m_attributes[i];
  Free(m_attributes);
}

void CAction::CopyFrom(const CAction& other) {
  if (&other == this) return;
  const int32_t count = other.m_attributeCount < m_attributeCount ? other.m_attributeCount : m_attributeCount;
  for (int32_t i = 0; i < count; ++i) {
    const CActionAttribute* source = other.m_attributes[i];
    // This merges rather than mirrors: an attribute unset in the source leaves the one here as it
    // was, and an empty slot here stays empty.
    if (!source || !source->IsSet() || !m_attributes[i]) continue;
    m_attributes[i]->CopyFrom(*source);
    m_attributes[i]->SetFlag(true);
  }
}

void CAction::Reset() {
  for (int32_t i = 0; i < m_attributeCount; ++i)
    if (m_attributes[i]) m_attributes[i]->Clear();
}

CActionAttribute* CAction::GetAttribute(const CActionAttributeClass* record, bool byIndex) const {
  if (!record) return nullptr;
  if (byIndex) {
    const int32_t index = record->GetIndex();
    return index >= 0 && index < m_attributeCount ? m_attributes[index] : nullptr;
  }
  // Without byIndex the lowest slot whose class answers IsA for the record wins, which need not be
  // the record's own slot.
  for (int32_t i = 0; i < m_attributeCount; ++i)
    if (m_attributes[i] && m_attributes[i]->GetClass()->IsA(record)) return m_attributes[i];
  return nullptr;
}

CActionAttribute* CAction::CreateAttribute(const CActionAttributeClass* record) {
  const int32_t index = record ? record->GetIndex() : -1;
  if (index < 0 || index >= m_attributeCount || !record->GetFactory()) return nullptr;
  CActionAttribute* attribute = record->GetFactory()();
  if (!attribute) return nullptr;
  attribute->Init();
  m_attributes[index] = attribute;
  return attribute;
}

}  // namespace Nav
