#pragma once
// Nav::CMultiMeshPointInfo: where a point lies on the navigation meshes of
// a multiple meshes wrapper (mesh, local map, wrapper, load stamp, database
// value). Attached to a point wrapper it spares the modifiers locating the
// point again; it computes no result words.
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"

namespace Nav {

class CMultiMeshPointInfo : public CPointInfo {
public:
  CMultiMeshPointInfo() : m_valid(false) {}

  static CPointInfo* Create() { return new CMultiMeshPointInfo(); }
  const CPointInfoClass* GetClass() const override;
  // Answers 0 and false: the location gives the wrapper no words.
  bool ComputeResult(int32_t* first, int32_t* second) override;

  // With a location: its five fields, and valid; with none: not valid.
  void SetLocation(const CMultiMeshLocation* location);
  const CMultiMeshLocation& GetLocation() const { return m_location; }
  bool IsValid() const { return m_valid; }

private:
  CMultiMeshLocation m_location;
  bool m_valid;
};

// The wrapper's usable mesh location (its info attached and valid), or
// null.
const CMultiMeshLocation* GetMultiMeshLocation(const CPointWrapper& point);
// The wrapper's info itself, valid or not, or null.
CMultiMeshPointInfo* GetMultiMeshPointInfo(const CPointWrapper& point);
// Clears the wrapper's infos and its result flag: the point was moved.
void ForgetPointInfos(CPointWrapper& point);

}  // namespace Nav
