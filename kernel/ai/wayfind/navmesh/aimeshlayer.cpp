/*
 * Gives mesh layers their common base, an owned copy of the name and strict reading of keys, and
 * wraps the class registry through which layers are registered and found by name.
 */
#include "kernel/ai/wayfind/navmesh/aimeshlayer.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

CAiMeshLayer::CAiMeshLayer(const char* name) : m_name(nullptr) {
  const uint32_t length = CData::TextLength(name);
  m_name = static_cast<char*>(Allocate(length + 1));
  // If the allocation fails the name stays null, which GetName turns into an empty string.
  if (!m_name) return;
  if (length) std::memcpy(m_name, name, length);
  m_name[length] = '\0';
}

CAiMeshLayer::~CAiMeshLayer() { Free(m_name); }

bool CAiMeshLayer::Init(CData* node) {
  if (!node) return true;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    if (KeysEqual(child->GetKey(), "Class")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

// Any key without a leading '_' is refused and makes Init fail, so a derived layer has to handle
// its own keys in an override.
bool CAiMeshLayer::ReadParam(CData* child) { return child && IsIgnoredKey(child->GetKey()); }

bool RegisterLayerClass(CAiMeshLayerClass& record) {
  record.Register(record.GetName(), record.GetFactory(), record.GetParent());
  return record.GetIndex() >= 0;
}

CAiMeshLayerClass* FindLayerClass(const char* name) {
  return static_cast<CAiMeshLayerClass*>(CAiMeshLayerClass::FindByName(name));
}

}  // namespace Nav
