#pragma once
// Nav::CMultipleMeshesWrapper: the queries agents need over every loaded
// mesh of a database at once: where a point is, whether a straight move is
// possible and how far it gets, following mesh links from one mesh into
// the next. Where meshes overlap, the splitter manager (owned) decides
// which mesh owns a point.
//
// The candidate lists, the visited list of a trace and the status
// inspector's binding are single process-wide objects: queries run on the
// AI update thread only and are not reentrant.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/navmesh/aimesh.h"

namespace Nav {

class CAiMeshLayer;
class CDiMeshSplitterManager;
class CMultipleMeshesWrapper;

class CMultiMeshLocation : public CObject {
public:
  CMultiMeshLocation() : mesh(nullptr), localMap(nullptr), wrapper(nullptr), loadStamp(-1), databaseValue(-1) {}
  CMultiMeshLocation(const CMultiMeshLocation& other)
      : CObject(), mesh(other.mesh), localMap(other.localMap), wrapper(other.wrapper), loadStamp(other.loadStamp),
        databaseValue(other.databaseValue) {}
  CMultiMeshLocation& operator=(const CMultiMeshLocation& other) {
    mesh = other.mesh;
    localMap = other.localMap;
    wrapper = other.wrapper;
    loadStamp = other.loadStamp;
    databaseValue = other.databaseValue;
    return *this;
  }

  CAiMesh* mesh;
  CAiMesh::CLocalMap* localMap;
  CMultipleMeshesWrapper* wrapper;
  int32_t loadStamp;
  int32_t databaseValue;
};

// Answers for the wrapper of the running trace whether a mesh of that id
// is in its list.
class CAiMeshStatusInspector_MMW : public CAiMeshStatusInspector {
public:
  CAiMeshStatusInspector_MMW() : m_wrapper(nullptr) {}
  bool IsMeshPresent(int32_t meshId) override;
  void Bind(CMultipleMeshesWrapper* wrapper) { m_wrapper = wrapper; }
  CMultipleMeshesWrapper* GetBinding() const { return m_wrapper; }

private:
  CMultipleMeshesWrapper* m_wrapper;
};

class CMultipleMeshesWrapper : public CObject {
public:
  static constexpr uint32_t kMaxCandidates = 16;
  static constexpr uint32_t kMaxVisitedMeshes = 8;
  static constexpr uint32_t kStepsPerMesh = 10;

  class CMeshInfo : public CObject {
  public:
    CMeshInfo() : mesh(nullptr), loadStamp(0), databaseValue(-1) {}
    CMeshInfo(const CMeshInfo& other)
        : CObject(), mesh(other.mesh), loadStamp(other.loadStamp), databaseValue(other.databaseValue) {}
    CMeshInfo& operator=(const CMeshInfo& other) {
      mesh = other.mesh;
      loadStamp = other.loadStamp;
      databaseValue = other.databaseValue;
      return *this;
    }
    bool operator==(const CMeshInfo& other) const { return mesh == other.mesh; }

    CAiMesh* mesh;
    int32_t loadStamp;
    int32_t databaseValue;
  };

  CMultipleMeshesWrapper() : m_meshes(nullptr), m_layers(nullptr), m_splitter(nullptr), m_traceLineCost(-1) {}
  // Deletes the mesh list and the splitter manager.
  ~CMultipleMeshesWrapper() override;

  // A new empty mesh list of the capacity (none for 0); takes the splitter
  // manager (may be null; one held before is deleted).
  void Init(uint32_t capacity, CDiMeshSplitterManager* splitter);

  bool GetLocation(const CVector& point, CMultiMeshLocation& location);
  // GetLocation that skips the meshes of skip and appends the result's
  // mesh to it, raises tolerance to half the tolerance of each mesh that
  // holds the point, and leaves the result's wrapper null.
  bool FindLocation(const CVector& point, CMultiMeshLocation& location, float* tolerance = nullptr,
                    CVarList<CAiMesh*>* skip = nullptr);
  bool IsInsideMesh(const CVector& point);
  // How far the straight move from a towards b gets (out); destination is
  // not consulted.
  void TraceLine(const CVector& a, const CVector& b, float radius, CVector& out,
                 const CMultiMeshLocation* start = nullptr, const CMultiMeshLocation* destination = nullptr,
                 CMultiMeshLocation* outLocation = nullptr, int flags = 0);
  bool CanGo(const CVector& a, const CVector& b, float radius, const CMultiMeshLocation* start = nullptr,
             const CMultiMeshLocation* destination = nullptr);

  // The mesh list the owner keeps in step with the loaded meshes.
  CVarList<CMeshInfo>* GetMeshList() const { return m_meshes; }
  CVarList<CAiMeshLayer*>* GetLayers() const { return m_layers; }
  void SetLayers(CVarList<CAiMeshLayer*>* layers) { m_layers = layers; }
  CDiMeshSplitterManager* GetSplitterManager() const { return m_splitter; }
  int32_t GetTraceLineCostIndex() const { return m_traceLineCost; }

  // The process-wide inspector, and a reset of every process-wide list and
  // binding (for tests).
  static CAiMeshStatusInspector_MMW& GetStatusInspector();
  static void ResetSharedState();

private:
  CMultipleMeshesWrapper(const CMultipleMeshesWrapper&) = delete;
  CMultipleMeshesWrapper& operator=(const CMultipleMeshesWrapper&) = delete;

  // The local map of point in mesh with the wrapper's layers lent to it.
  CAiMesh::CLocalMap* LocalMapIn(CAiMesh* mesh, const CVector& point);
  // GetLocation and FindLocation: finding skips the skip list, reports
  // the tolerance and leaves the wrapper field null.
  bool Locate(const CVector& point, CMultiMeshLocation& location, bool finding, float* tolerance,
              CVarList<CAiMesh*>* skip);
  CMeshInfo* FindMeshById(int32_t meshId) const;

  CVarList<CMeshInfo>* m_meshes;
  CVarList<CAiMeshLayer*>* m_layers;
  CDiMeshSplitterManager* m_splitter;
  int32_t m_traceLineCost;
};

}  // namespace Nav
