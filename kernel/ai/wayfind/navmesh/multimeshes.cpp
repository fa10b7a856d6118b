/*
 * Answers point and straight-move queries over a list of meshes. Locate collects the meshes that
 * have a local map at a point and, with a splitter manager, reduces them pair by pair to one
 * owner. TraceLine walks from mesh to mesh through mesh links, and CanGo builds on it by checking
 * that the trace ended at the goal and on the right mesh. While a mesh is queried it borrows the
 * wrapper's layers, and during a trace also the shared inspector, which must be unbound again
 * before the trace returns. Candidate and visited lists are shared by all wrappers, so one query
 * must finish before the next starts.
 */
#include "kernel/ai/wayfind/navmesh/multimeshes.h"

#include <algorithm>
#include <cmath>

#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/navmesh/meshsplitter.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// A list of at most Capacity entries that drops what does not fit.
template <class T, uint32_t Capacity>
struct CFixedMeshList {
  T entries[Capacity];
  uint32_t count = 0;

  void Clear() { count = 0; }
  void Append(const T& value) {
    if (count < Capacity) entries[count++] = value;
  }
  // Closes the gap and keeps the order: removing index 0 from {A, B, C} leaves {B, C}. The index
  // must be below count, since on an empty list the decrement would wrap.
  void RemoveAt(uint32_t i) {
    for (uint32_t k = i; k + 1 < count; ++k) entries[k] = entries[k + 1];
    --count;
  }
  bool Contains(const T& value) const {
    for (uint32_t k = 0; k < count; ++k)
      if (entries[k] == value) return true;
    return false;
  }
};

struct CMultiMeshShared {
  CFixedMeshList<CMultiMeshLocation, CMultipleMeshesWrapper::kMaxCandidates> getCandidates;
  CFixedMeshList<CMultiMeshLocation, CMultipleMeshesWrapper::kMaxCandidates> findCandidates;
  CFixedMeshList<CAiMesh*, CMultipleMeshesWrapper::kMaxVisitedMeshes> visited;
  CAiMeshStatusInspector_MMW inspector;
};

// Built on the first call and shared by all wrappers from then on.
CMultiMeshShared& MultiMeshShared() {
  static CMultiMeshShared shared;
  return shared;
}

// Lends the wrapper's layers (and, for traces, the inspector) to a mesh for
// one query and gives the mesh its own back afterwards.
class CLentMeshState {
public:
  // The mesh's own pointers are saved in the initialiser list, before the body overwrites them. A
  // null inspector means that the mesh keeps its own.
  CLentMeshState(CAiMesh* mesh, CVarList<CAiMeshLayer*>* layers, CAiMeshStatusInspector* inspector)
      : m_mesh(mesh), m_layers(mesh->GetLayers()), m_inspector(mesh->GetStatusInspector()), m_lendsInspector(inspector != nullptr) {
    mesh->SetLayers(layers);
    if (m_lendsInspector) mesh->SetStatusInspector(inspector);
  }
  ~CLentMeshState() {
    m_mesh->SetLayers(m_layers);
    if (m_lendsInspector) m_mesh->SetStatusInspector(m_inspector);
  }

private:
  CAiMesh* m_mesh;
  CVarList<CAiMeshLayer*>* m_layers;
  CAiMeshStatusInspector* m_inspector;
  bool m_lendsInspector;
};

// Ignores height: two points above each other count as the same place for a straight move.
bool SamePlanePoint(const CVector& a, const CVector& b) { return a.x == b.x && a.z == b.z; }

}  // namespace

// Reads the bound wrapper's current list; without a binding or a list no mesh is present.
bool CAiMeshStatusInspector_MMW::IsMeshPresent(int32_t meshId) {
  CVarList<CMultipleMeshesWrapper::CMeshInfo>* meshes = m_wrapper ? m_wrapper->GetMeshList() : nullptr;
  if (!meshes) return false;
  for (auto it = meshes->Begin(); !it.IsEnd(); ++it)
    if ((*it).mesh && (*it).mesh->GetMeshId() == meshId) return true;
  return false;
}

CAiMeshStatusInspector_MMW& CMultipleMeshesWrapper::GetStatusInspector() { return MultiMeshShared().inspector; }

void CMultipleMeshesWrapper::ResetSharedState() {
  CMultiMeshShared& shared = MultiMeshShared();
  shared.getCandidates.Clear();
  shared.findCandidates.Clear();
  shared.visited.Clear();
  shared.inspector.Bind(nullptr);
}

CMultipleMeshesWrapper::~CMultipleMeshesWrapper() {
  // The inspector outlives this wrapper, so a binding to it would be left dangling.
  if (GetStatusInspector().GetBinding() == this) GetStatusInspector().Bind(nullptr);
  delete m_meshes;
  delete m_splitter;
}

void CMultipleMeshesWrapper::Init(uint32_t capacity, CDiMeshSplitterManager* splitter) {
  delete m_meshes;
  m_meshes = capacity ? new CVarList<CMeshInfo>(capacity) : nullptr;
  // Passing the manager already held keeps it; deleting it here would leave m_splitter pointing at
  // freed memory.
  if (m_splitter != splitter) delete m_splitter;
  m_splitter = splitter;
  // -1 means that traces are not charged; an index is looked up only under a deterministic time
  // manager.
  m_traceLineCost = -1;
  CTimeManager* timeManager = GetCurrentTimeManager();
  if (timeManager && timeManager->IsDeterministic()) m_traceLineCost = timeManager->FindEstimatedTask("TraceLine");
}

// The guard lives until the return value has been computed, so the lookup sees the wrapper's
// layers and the mesh gets its own back on return.
CAiMesh::CLocalMap* CMultipleMeshesWrapper::LocalMapIn(CAiMesh* mesh, const CVector& point) {
  CLentMeshState lent(mesh, m_layers, nullptr);
  return mesh->GetLocalMap(point, false, 0);
}

CMultipleMeshesWrapper::CMeshInfo* CMultipleMeshesWrapper::FindMeshById(int32_t meshId) const {
  for (auto it = m_meshes ? m_meshes->Begin() : CVarList<CMeshInfo>::CIterator(); !it.IsEnd(); ++it)
    if ((*it).mesh && (*it).mesh->GetMeshId() == meshId) return &*it;
  return nullptr;
}

// Without a splitter manager the first mesh in list order that has a local map at the point wins,
// and the loop stops there. With one, the hits are gathered first and then resolved.
bool CMultipleMeshesWrapper::Locate(const CVector& point, CMultiMeshLocation& location, bool finding,
                                    float* tolerance, CVarList<CAiMesh*>* skip) {
  if (!m_meshes) return false;
  CMultiMeshShared& shared = MultiMeshShared();
  auto& candidates = finding ? shared.findCandidates : shared.getCandidates;
  candidates.Clear();
  bool found = false;
  for (auto it = m_meshes->Begin(); !it.IsEnd(); ++it) {
    const CMeshInfo& info = *it;
    if (!info.mesh || (finding && skip && !skip->Find(info.mesh).IsEnd())) continue;
    CAiMesh::CLocalMap* map = LocalMapIn(info.mesh, point);
    if (!map) continue;
    // Raised for each mesh that has the point, including those that later lose the ownership
    // contest; it is never lowered.
    if (finding && tolerance) *tolerance = std::max(*tolerance, info.mesh->GetTolerance() * 0.5f);
    CMultiMeshLocation hit;
    hit.mesh = info.mesh;
    hit.localMap = map;
    hit.wrapper = finding ? nullptr : this;
    hit.loadStamp = info.loadStamp;
    hit.databaseValue = info.databaseValue;
    if (!m_splitter) {
      location = hit;
      found = true;
      break;
    }
    candidates.Append(hit);
  }
  if (m_splitter && candidates.count > 0) {
    // Each round compares the first two candidates and removes one, so the loop ends with a single
    // survivor. When the answer is neither mesh (-1 or -2), the earlier one stays. For {A, B, C}
    // with B owning against A and no answer for B and C, the result is B.
    while (candidates.count > 1) {
      const CMultiMeshLocation& first = candidates.entries[0];
      const CMultiMeshLocation& second = candidates.entries[1];
      const int32_t owner = m_splitter->Resolve(point, first.mesh->GetMeshId(), first.localMap,
                                                second.mesh->GetMeshId(), second.localMap);
      if (owner == first.mesh->GetMeshId()) candidates.RemoveAt(1);
      else if (owner == second.mesh->GetMeshId()) candidates.RemoveAt(0);
      else candidates.RemoveAt(1);
    }
    location = candidates.entries[0];
    found = true;
  }
  // Recording the winner lets a caller repeat FindLocation with the same skip list to get the next
  // mesh at the point.
  if (found && finding && skip) skip->Insert(location.mesh);
  return found;
}

bool CMultipleMeshesWrapper::GetLocation(const CVector& point, CMultiMeshLocation& location) {
  return Locate(point, location, false, nullptr, nullptr);
}

bool CMultipleMeshesWrapper::FindLocation(const CVector& point, CMultiMeshLocation& location, float* tolerance,
                                          CVarList<CAiMesh*>* skip) {
  return Locate(point, location, true, tolerance, skip);
}

bool CMultipleMeshesWrapper::IsInsideMesh(const CVector& point) {
  CMultiMeshLocation scratch;
  return GetLocation(point, scratch);
}

void CMultipleMeshesWrapper::TraceLine(const CVector& a, const CVector& b, float radius, CVector& out,
                                       const CMultiMeshLocation* start, const CMultiMeshLocation* destination,
                                       CMultiMeshLocation* outLocation, int flags) {
  (void)destination;
  CTimeManager* timeManager = GetCurrentTimeManager();
  if (m_traceLineCost != -1 && timeManager) timeManager->AddEstimatedTime(timeManager->GetEstimation(m_traceLineCost));
  // Also keeps coincident points away from the division by length below. outLocation is written
  // here only if start was given.
  if (SamePlanePoint(a, b)) {
    out = a;
    if (start && outLocation) *outLocation = *start;
    return;
  }
  CMultiMeshLocation location;
  // A start with a mesh is taken as it is, without checking that it contains a.
  if (start && start->mesh) location = *start;
  else if (!FindLocation(a, location)) location = CMultiMeshLocation();
  if (!location.mesh || !location.localMap) {
    out = a;
    if (outLocation) *outLocation = CMultiMeshLocation();
    return;
  }
  CMultiMeshShared& shared = MultiMeshShared();
  // Starts empty, so meshes noted by an earlier trace cannot stop this one.
  shared.visited.Clear();
  bool haveResetPoint = false;
  CVector resetPoint;
  const float length = PointDistance(a, b);
  const CVector d((b.x - a.x) / length, (b.y - a.y) / length, (b.z - a.z) / length);
  // Upper bound on mesh changes, so the walk ends even if links lead in circles: three meshes give
  // 30 rounds. With no mesh list there are no rounds and out is a.
  const uint32_t steps = kStepsPerMesh * (m_meshes ? m_meshes->GetCount() : 0);
  const float step = GetOneMeter() * 0.001f;
  CAiMesh* mesh = location.mesh;
  CAiMesh::CLocalMap* map = location.localMap;
  int32_t loadStamp = location.loadStamp;
  int32_t databaseValue = location.databaseValue;
  CAiMesh::CLocalMap* reportedMap = map;
  CVector p = a;
  CVector c = a;
  // The loop is left by break and not by return, so that the unbinding after it runs on every
  // path.
  shared.inspector.Bind(this);
  for (uint32_t walked = 0; walked < steps; ++walked) {
    c = p;
    bool reached;
    {
      CLentMeshState lent(mesh, m_layers, &shared.inspector);
      reached = mesh->TraceLine(map, p, b, radius, reportedMap, c, flags);
    }
    if (reached) {
      c = b;
      break;
    }
    const CMeshLink& link = mesh->GetLastMeshLink();
    // Follow the link only if the move heads through it: the direction's x and z parts, projected
    // on the link's direction, must exceed its threshold.
    if (!mesh->HasLeftThroughMeshLink() || !(link.dirX * d.x + link.dirZ * d.z > link.threshold)) break;
    // The visited list guards against bouncing between meshes around one spot. Once the trace has
    // moved more than two steps in the plane from the remembered point, the list is emptied, so a
    // mesh can be entered again further along.
    if (!haveResetPoint || PointDistance(CVector(c.x, 0, c.z), CVector(resetPoint.x, 0, resetPoint.z)) > 2.0f * step) {
      shared.visited.Clear();
      resetPoint = c;
      haveResetPoint = true;
    }
    shared.visited.Append(mesh);
    CMeshInfo* target = FindMeshById(link.targetMeshId);
    if (!target || shared.visited.Contains(target->mesh)) break;
    // The next trace starts slightly before the crossing, normally a thousandth of a metre. A move
    // no longer than that backs up by half its length, so the start does not fall behind by the
    // whole move.
    const float back = length <= step ? length * 0.5f : step;
    CAiMesh::CLocalMap* entry = target->mesh->GetCellLocalMap(link.targetCellX, link.targetCellZ, link.targetLocalMap);
    if (!entry) break;
    p = CVector(c.x - d.x * back, c.y - d.y * back, c.z - d.z * back);
    mesh = target->mesh;
    map = entry;
    reportedMap = entry;
    loadStamp = target->loadStamp;
    databaseValue = target->databaseValue;
  }
  shared.inspector.Bind(nullptr);
  out = c;
  // The location describes the last mesh walked, with the load stamp and database value of its
  // list entry; the wrapper field comes from the starting location.
  if (outLocation) {
    outLocation->mesh = mesh;
    outLocation->localMap = reportedMap;
    outLocation->wrapper = location.wrapper;
    outLocation->loadStamp = loadStamp;
    outLocation->databaseValue = databaseValue;
  }
}

bool CMultipleMeshesWrapper::CanGo(const CVector& a, const CVector& b, float radius, const CMultiMeshLocation* start,
                                   const CMultiMeshLocation* destination) {
  CVector reached;
  CMultiMeshLocation location;
  // TraceLine returns at once for such points without testing anything, so the standing position
  // is tested on the mesh directly.
  if (!SamePlanePoint(a, b)) {
    TraceLine(a, b, radius, reached, start, destination, &location, 0);
  } else {
    if (start && start->mesh) location = *start;
    else if (!FindLocation(a, location)) return false;
    if (!location.mesh || !location.localMap) return false;
    CLentMeshState lent(location.mesh, m_layers, nullptr);
    if (!location.mesh->CanGo(location.localMap, a, a, radius, 0)) return false;
    reached = a;
  }
  // Stopping short of b is a refusal, whatever mesh the trace ended on.
  if (!PointsEqual(reached, b)) return false;
  if ((destination ? destination->localMap : nullptr) == location.localMap) return true;
  if (!location.mesh || !location.localMap) return false;
  // With overlapping meshes, b must still lie in the local map that was reached, and no other mesh
  // may own b. An answer of -1 or -2 from Resolve does not refuse the move.
  if (m_splitter) {
    if (LocalMapIn(location.mesh, b) != location.localMap) return false;
    for (auto it = m_meshes ? m_meshes->Begin() : CVarList<CMeshInfo>::CIterator(); !it.IsEnd(); ++it) {
      CAiMesh* other = (*it).mesh;
      if (!other || other == location.mesh) continue;
      CAiMesh::CLocalMap* otherMap = LocalMapIn(other, b);
      if (!otherMap) continue;
      if (m_splitter->Resolve(b, location.mesh->GetMeshId(), location.localMap, other->GetMeshId(), otherMap) ==
          other->GetMeshId())
        return false;
    }
    return true;
  }
  // Without a splitter manager height decides: b must lie within the altitude range of the reached
  // local map, both limits included.
  return location.localMap->minAltitude <= b.y && b.y <= location.localMap->maxAltitude;
}

}  // namespace Nav
