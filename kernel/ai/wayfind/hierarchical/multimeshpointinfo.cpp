/*
 * Keeps a point's navigation mesh location attached to its point wrapper, where
 * GetMultiMeshLocation hands it out only while the info is marked valid.
 */
#include "kernel/ai/wayfind/hierarchical/multimeshpointinfo.h"

#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace Nav {

const CPointInfoClass* CMultiMeshPointInfo::GetClass() const { return &g_CMultiMeshPointInfoRecord; }

bool CMultiMeshPointInfo::ComputeResult(int32_t* first, int32_t* second) {
  *first = 0;
  *second = 0;
  return false;
}

void CMultiMeshPointInfo::SetLocation(const CMultiMeshLocation* location) {
  // Null only clears the flag and leaves the old location stored, so GetLocation means something
  // only while IsValid holds.
  if (!location) {
    m_valid = false;
    return;
  }
  m_location = *location;
  m_valid = true;
}

CMultiMeshPointInfo* GetMultiMeshPointInfo(const CPointWrapper& point) {
  return static_cast<CMultiMeshPointInfo*>(point.GetPointInfo(&g_CMultiMeshPointInfoRecord));
}

const CMultiMeshLocation* GetMultiMeshLocation(const CPointWrapper& point) {
  const CMultiMeshPointInfo* info = GetMultiMeshPointInfo(point);
  return info && info->IsValid() ? &info->GetLocation() : nullptr;
}

void ForgetPointInfos(CPointWrapper& point) {
  point.ClearPointInfos();
  point.SetAttachResult(false);
}

}  // namespace Nav
