#pragma once
// Nav::CAiMeshLayer: run-time information laid over the static meshes. The
// mesh queries consult the layers lent to the mesh for the query: a layer
// may block or cut a straight move, shorten a trace's target or refuse a
// local map for a point. The base lets everything through. Layers are
// created by class name and owned by the layer manager.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/navmesh/aimesh.h"

namespace Nav {

class CData;

class CAiMeshLayer : public CObject {
public:
  // Keeps a copy of the name (empty for null).
  explicit CAiMeshLayer(const char* name);
  ~CAiMeshLayer() override;

  // ReadParam for every child but "Class"; false at the first refusal.
  virtual bool Init(CData* node);
  // Accepts only comment keys (a name beginning with '_').
  virtual bool ReadParam(CData* child);
  virtual const CAiMeshLayerClass* GetClass() const = 0;
  virtual void Update() {}
  // False: the move a-b is blocked.
  virtual bool AllowSegment(CAiMesh* mesh, CAiMesh::CLocalMap* localMap, const CVector& a, const CVector& b,
                            float radius) {
    (void)mesh, (void)localMap, (void)a, (void)b, (void)radius;
    return true;
  }
  // Not called by any query.
  virtual bool ReservedCheck(void* first, void* second, void* third) {
    (void)first, (void)second, (void)third;
    return true;
  }
  // False: the move is cut at out.
  virtual bool ClampSegment(CAiMesh* mesh, CAiMesh::CLocalMap* localMap, const CVector& a, const CVector& end,
                            float radius, CVector& out) {
    (void)mesh, (void)localMap, (void)a, (void)end, (void)radius, (void)out;
    return true;
  }
  // False: the trace's target becomes out.
  virtual bool ClampTraceTarget(const CVector& a, const CVector& b, float radius, CVector& out) {
    (void)a, (void)b, (void)radius, (void)out;
    return true;
  }
  // False: the local map does not hold the point for this query.
  virtual bool AcceptLocalMap(CAiMesh* mesh, CAiMesh::CLocalMap* localMap, const CVector& point) {
    (void)mesh, (void)localMap, (void)point;
    return true;
  }

  const char* GetName() const { return m_name ? m_name : ""; }

private:
  CAiMeshLayer(const CAiMeshLayer&) = delete;
  CAiMeshLayer& operator=(const CAiMeshLayer&) = delete;

  char* m_name;
};

// The layer registry: a record whose name equals a registered one (exact
// case) takes its place; otherwise it is appended unless 256 records are
// there. False when the registry was full (the record's index is -1).
bool RegisterLayerClass(CAiMeshLayerClass& record);
// Exact, case-sensitive; null for a null name or no match.
CAiMeshLayerClass* FindLayerClass(const char* name);

}  // namespace Nav
