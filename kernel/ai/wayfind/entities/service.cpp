/*
 * Configures brain and world services by handing each child of the node to the virtual ReadParam,
 * which in these base versions accepts ignored keys alone, so a derived service must take its own
 * keys first; children read before a refusal keep their effect.
 */
#include "kernel/ai/wayfind/entities/service.h"

#include "kernel/ai/wayfind/data/data.h"

namespace Nav {

bool CBrainService::Init(CData* node) {
  if (!node) return true;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    if (KeysEqual(child->GetKey(), "Class")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

bool CBrainService::ReadParam(CData* child) { return child && IsIgnoredKey(child->GetKey()); }

bool CWorldService::Init(CData* node) {
  if (!node) return false;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    if (KeysEqual(child->GetKey(), "Class")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

bool CWorldService::ReadParam(CData* child) { return child && IsIgnoredKey(child->GetKey()); }

}  // namespace Nav
