// The queries of one navigation mesh: cells and local maps of a point, the
// walk of a straight move across local maps, walls and layers that stop it.
#include <cfloat>
#include <cmath>

#include "kernel/ai/wayfind/navmesh/aimesh.h"
#include "kernel/ai/wayfind/navmesh/aimeshlayer.h"
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"

namespace Nav {

// FindNextLocalMap's passes that may end on a crossing at the segment's
// start before the walk gives up and stays where it began.
static const int kLocalMapZeroPasses = 17;
// A straight walk in one mesh passes at most this many local maps. Every
// step moves forward along the segment; the cap only guards against float
// rounding on degenerate data handing a walk back and forth for ever.
static const uint32_t kMaxMeshWalkSteps = 1u << 16;

// Squared distance in the x-z plane, height ignored. Comparing squares gives the same order as
// comparing lengths; a root is needed only where a margin in length units is added.
static float PlaneDistance2(const CVector& a, const CVector& b) {
  const float dx = b.x - a.x;
  const float dz = b.z - a.z;
  return dx * dx + dz * dz;
}

// Dot product in the x-z plane of the vectors from origin to u and from origin to v. Looking
// towards u, it is positive when v lies ahead of origin and negative when v lies behind: origin
// (0, 0), u (10, 0) and v (-1, 0) give -10.
static float PlaneDotFrom(const CVector& origin, const CVector& u, const CVector& v) {
  return (u.x - origin.x) * (v.x - origin.x) + (u.z - origin.z) * (v.z - origin.z);
}

// trunc(value) clamped to [-1, 2^31 - 1]; NaN gives -1.
static int64_t TruncCellIndex(float value) {
  // Written as a negated test so that NaN, for which every comparison is false, also ends here.
  // Values between -1 and 0 pass and truncate to 0.
  if (!(value > -1.0f)) return -1;
  if (value >= 2147483647.0f) return 2147483647;
  return static_cast<int64_t>(value);
}

// Finds the inclusive cell ranges that p touches when widened by the tolerance, so a point near a
// cell border is looked up on both sides. With m_minX 0, cell size 10 and tolerance 0.5, p.x =
// 10.2 gives 9.7 / 10 and 10.7 / 10, hence x0 = 0 and x1 = 1. The outputs are written only when
// the result is true.
bool CAiMesh::GetCellRange(const CVector& p, int32_t& x0, int32_t& x1, int32_t& z0, int32_t& z1) const {
  const float t = m_tolerance;
  if (m_minX - t > p.x || p.x >= m_maxX + t || m_minZ - t > p.z || p.z >= m_maxZ + t) return false;
  // NaN slips through the bounds test above, whose comparisons are all false for it, and is
  // rejected here.
  if (!(p.x == p.x) || !(p.z == p.z)) return false;
  const int64_t lastX = static_cast<int64_t>(m_cellCountX) - 1;
  const int64_t lastZ = static_cast<int64_t>(m_cellCountZ) - 1;
  const int64_t limit = 2147483647;
  x0 = static_cast<int32_t>(std::min(limit, std::max<int64_t>(0, TruncCellIndex((p.x - t - m_minX) / m_cellSize))));
  // With no cells along the axis lastX is -1, so x1 falls below x0 and a loop over the range does
  // not run.
  x1 = static_cast<int32_t>(std::max<int64_t>(-1, std::min(lastX, TruncCellIndex((p.x + t - m_minX) / m_cellSize))));
  z0 = static_cast<int32_t>(std::min(limit, std::max<int64_t>(0, TruncCellIndex((p.z - t - m_minZ) / m_cellSize))));
  z1 = static_cast<int32_t>(std::max<int64_t>(-1, std::min(lastZ, TruncCellIndex((p.z + t - m_minZ) / m_cellSize))));
  return true;
}

// ---- point in local map

bool CAiMesh::CLocalMap::Contains(const CVector& p, float tolerance, bool ignoreMeshLinks) const {
  ChargeMeshIntersections(static_cast<uint64_t>(outlineWalls.count) + outlineLinkCount);
  // One parity state runs through all the edge sets, since walls and links together make up the
  // outline. Touching an edge settles the answer at once; otherwise the inside flag counts only
  // after the last edge.
  COutlineParity test{p, tolerance, false, false};
  for (uint32_t w = 0; w < outlineWalls.count; ++w) {
    const CVector* points = outlineWalls.points[w];
    const uint32_t n = outlineWalls.pointCounts[w];
    // A polyline of n points has n - 1 edges. Writing k + 1 < n instead of k < n - 1 keeps the
    // unsigned count from wrapping when n is 0.
    for (uint32_t k = 0; points && k + 1 < n; ++k) {
      test.Edge(points[k], points[k + 1]);
      if (test.onEdge) return true;
    }
  }
  for (uint32_t i = 0; i < outlineLinkCount; ++i) {
    test.Edge(outlineLinkSegments[2 * i], outlineLinkSegments[2 * i + 1]);
    if (test.onEdge) return true;
  }
  for (uint32_t i = 0; !ignoreMeshLinks && i < meshLinkCount; ++i) {
    test.Edge(meshLinkSegments[2 * i], meshLinkSegments[2 * i + 1]);
    if (test.onEdge) return true;
  }
  return test.inside;
}

// Returns the first local map, in cell order, whose altitude range and outline hold p and which no
// layer refuses. The altitude bounds are inclusive and get no tolerance, unlike the outline. Null
// when p is off the grid or nothing accepts it.
CAiMesh::CLocalMap* CAiMesh::GetLocalMap(const CVector& p, bool ignoreMeshLinks, int flags) {
  int32_t x0, x1, z0, z1;
  if (!m_cellLocalMaps || !GetCellRange(p, x0, x1, z0, z1)) return nullptr;
  const bool askLayers = m_layers && !(flags & kSkipLayers);
  for (int32_t x = x0; x <= x1; ++x) {
    for (int32_t z = z0; z <= z1; ++z) {
      CLocalMap* maps = m_cellLocalMaps[x][z];
      for (uint32_t i = 0; maps && i < m_cellCounts[x][z]; ++i) {
        CLocalMap* map = &maps[i];
        if (!(map->minAltitude <= p.y && p.y <= map->maxAltitude) || !map->Contains(p, m_tolerance, ignoreMeshLinks))
          continue;
        bool accepted = true;
        // One refusal is enough to reject the map, but the search then goes on with the next map.
        // The default iterator stands for having no layers to ask.
        for (auto it = askLayers ? m_layers->Begin() : CVarList<CAiMeshLayer*>::CIterator(); accepted && !it.IsEnd(); ++it)
          accepted = (*it)->AcceptLocalMap(this, map, p);
        if (accepted) return map;
      }
    }
  }
  return nullptr;
}

// ---- walking across local maps

CAiMesh::CLocalMap* CAiMesh::FindNextLocalMap(const CVector& a, const CVector& b, CLocalMap* localMap,
                                              CVector& exit, bool ignoreMeshLinks) {
  // Takes one step of a straight walk: picks the link that the segment a-b crosses nearest to a
  // and returns the map behind it, with the crossing in exit. Without a crossing the current map
  // is returned, and exit keeps the caller's value unless an earlier pass set it. Null with
  // m_leftThroughMeshLink set means the segment leaves this mesh, and m_lastMeshLink and
  // m_lastMeshLinkLocalMap then say where.
  if (!localMap) return nullptr;
  ChargeMeshIntersections(static_cast<uint64_t>(localMap->outlineLinkCount) + localMap->innerLinkCount);
  const float length = PointDistance(a, b);
  const CVector direction = PointNormalized(CVector(b.x - a.x, b.y - a.y, b.z - a.z));
  // An exit through a mesh link is moved back along the segment by this much, to stay on the near
  // side of the link. A mesh radius of 0.5 gives 0.005, or the segment's length if that is
  // shorter.
  const float pullBack = std::min(length, m_meshRadius * 0.01f);
  CLocalMap* current = localMap;
  for (int pass = 0;; ++pass) {
    bool found = false;
    bool bestPresent = false;
    float best = FLT_MAX;
    CVector bestPoint;
    CLocalMap* candidate = current;
    const auto considerLinks = [&](uint32_t count, const CVector* segments, CLocalMap* const* targets) {
      for (uint32_t i = 0; i < count; ++i) {
        CVector crossing;
        if (!IntersectSegments2D(a, b, segments[2 * i], segments[2 * i + 1], &crossing)) continue;
        const float distance = PlaneDistance2(a, crossing);
        // The strict comparison keeps the first of several links crossed at the same distance, so
        // inner links win ties against outline links.
        if (!(distance < best)) continue;
        best = distance;
        bestPoint = crossing;
        bestPresent = false;
        candidate = targets[i];
        found = true;
      }
    };
    considerLinks(current->innerLinkCount, current->innerLinkSegments, current->innerLinkTargets);
    considerLinks(current->outlineLinkCount, current->outlineLinkSegments, current->outlineLinkTargets);
    for (uint32_t i = 0; !ignoreMeshLinks && i < current->meshLinkCount; ++i) {
      const CMeshLink& link = current->meshLinks[i];
      CVector crossing;
      // A target cell of -1 marks a link that leads nowhere, so it cannot end the walk.
      if (link.targetCellX == -1 ||
          !IntersectSegments2D(a, b, current->meshLinkSegments[2 * i], current->meshLinkSegments[2 * i + 1], &crossing))
        continue;
      crossing = CVector(crossing.x - direction.x * pullBack, crossing.y - direction.y * pullBack,
                         crossing.z - direction.z * pullBack);
      const float distance2 = PlaneDistance2(a, crossing);
      const bool present = m_statusInspector && m_statusInspector->IsMeshPresent(link.targetMeshId);
      bool accepted;
      // Between links of equal presence the nearer wins. Otherwise a link to a present mesh is
      // favoured by a tenth of the tolerance: with tolerance 0.1 and the best at 2.0, a present
      // mesh is taken up to just under 2.01, an absent one only below 1.99. Inner and outline
      // links count as absent here.
      if (present == bestPresent) accepted = distance2 < best;
      else if (present) accepted = std::sqrt(distance2) < std::sqrt(best) + m_tolerance * 0.1f;
      else accepted = std::sqrt(distance2) < std::sqrt(best) - m_tolerance * 0.1f;
      if (!accepted) continue;
      best = distance2;
      bestPoint = crossing;
      bestPresent = present;
      // Mesh links are tried last, so nothing in this pass can replace the null candidate: once
      // the flag below is set, the function returns null.
      candidate = nullptr;
      found = true;
      m_leftThroughMeshLink = true;
      m_lastMeshLink = link;
      m_lastMeshLinkLocalMap = current;
    }
    if (found) exit = bestPoint;
    if (!candidate) return nullptr;
    // Passes count from 0, so this is the eighteenth. It ends a search that bounces between maps
    // meeting at a, and the caller sees no progress: the same map and exit at a. A mesh link found
    // in this pass has already returned above.
    if (pass == kLocalMapZeroPasses) {
      exit = a;
      return localMap;
    }
    // A crossing at distance zero means that a lies on the link itself. The same segment is then
    // searched again from the neighbour, and if that map has no crossing it is returned with exit
    // still at the zero-distance point.
    if (!(found && best == 0.0f)) return candidate;
    current = candidate;
  }
}

// Yes-or-no counterpart of ClampSegmentAtWalls: the first layer or wall that objects decides.
// Layers get the full radius, while walls are tested with surplus. One-way walls are not covered
// here.
bool CAiMesh::IsSegmentBlocked(CVarList<CAiMeshLayer*>* layers, CLocalMap* localMap, const CVector& a,
                               const CVector& b, float radius, float surplus, int flags) {
  if (layers && !(flags & kSkipLayers))
    for (auto it = layers->Begin(); !it.IsEnd(); ++it)
      if (!(*it)->AllowSegment(this, localMap, a, b, radius)) return true;
  const CPolylineSet* sets[2] = {flags & kSkipInnerWalls ? nullptr : &localMap->innerWalls,
                                 flags & kSkipOutlineWalls ? nullptr : &localMap->outlineWalls};
  for (const CPolylineSet* set : sets)
    for (uint32_t w = 0; set && w < set->count; ++w)
      if (IntersectSegmentPolyline(a, b, surplus, set->points[w], set->pointCounts[w], nullptr)) return true;
  return false;
}

// Shortens the move a-end to the first obstacle. Each layer and wall is tested against the end
// left by those before it, so the order of the walls does not matter for finding a nearer contact.
// The out point is written only when the result is true.
bool CAiMesh::ClampSegmentAtWalls(CVarList<CAiMeshLayer*>* layers, CLocalMap* localMap, const CVector& a,
                                  const CVector& end, float radius, float surplus, CVector& out, int flags) {
  CVector e = end;
  bool clamped = false;
  if (layers && !(flags & kSkipLayers)) {
    for (auto it = layers->Begin(); !it.IsEnd(); ++it) {
      // Starting from the current end means a layer that returns false without setting its out
      // point leaves the end where it was.
      CVector cut = e;
      if ((*it)->ClampSegment(this, localMap, a, e, radius, cut)) continue;
      e = cut;
      clamped = true;
    }
  }
  // Slightly wider than the surplus used by IsSegmentBlocked, and never zero for a mesh with a
  // positive radius. A surplus of 0.2 becomes 0.202; with no surplus and a mesh radius of 0.5 it
  // is 0.005.
  const float wallRadius = surplus > 0.0f ? surplus * 1.01f : m_meshRadius * 0.01f;
  const CPolylineSet* sets[2] = {flags & kSkipInnerWalls ? nullptr : &localMap->innerWalls,
                                 flags & kSkipOutlineWalls ? nullptr : &localMap->outlineWalls};
  for (const CPolylineSet* set : sets) {
    for (uint32_t w = 0; set && w < set->count; ++w) {
      CVector contact;
      if (!IntersectSegmentPolyline(a, e, wallRadius, set->points[w], set->pointCounts[w], &contact)) continue;
      e = contact;
      clamped = true;
    }
  }
  if (clamped) out = e;
  return clamped;
}

// Whether one-way wall w stops a move along direction d.
static bool OneWayWallFaces(const CAiMesh::CLocalMap* localMap, uint32_t w, const CVector& d) {
  // Only a move against the normal is stopped: with normal (1, 0), direction (-1, 0) gives -1 and
  // is stopped, while (1, 0) passes. Moving parallel to the wall gives 0 and passes too.
  const CVector& normal = localMap->oneWayNormals[w];
  return normal.x * d.x + normal.z * d.z < 0.0f;
}

bool CAiMesh::IsBlockedByOneWayWalls(const CVector& a, const CVector& b, const CLocalMap* localMap,
                                     float surplus) const {
  // A move without length has no direction to compare with the normals, so one-way walls do not
  // block it.
  if (PointsEqual(a, b)) return false;
  const CVector d = PointNormalized(CVector(b.x - a.x, b.y - a.y, b.z - a.z));
  const CPolylineSet& walls = localMap->oneWayWalls;
  for (uint32_t w = 0; w < walls.count; ++w) {
    if (!OneWayWallFaces(localMap, w, d)) continue;
    // The wall's points are also read as a polygon: a move that starts inside it is blocked even
    // if it never crosses the polyline.
    if (PointInPolygon2D(a, walls.points[w], walls.pointCounts[w]) ||
        IntersectSegmentPolyline(a, b, surplus, walls.points[w], walls.pointCounts[w], nullptr))
      return true;
  }
  return false;
}

bool CAiMesh::ClampAtOneWayWalls(const CVector& a, const CVector& end, const CLocalMap* localMap, float surplus,
                                 CVector& out) const {
  if (PointsEqual(a, end)) return false;
  const CVector d = PointNormalized(CVector(end.x - a.x, end.y - a.y, end.z - a.z));
  const CPolylineSet& walls = localMap->oneWayWalls;
  CVector e = end;
  bool clamped = false;
  for (uint32_t w = 0; w < walls.count; ++w) {
    if (!OneWayWallFaces(localMap, w, d)) continue;
    // Starting inside the polygon leaves no room to move, so the result is a itself, whatever the
    // other walls would give.
    if (PointInPolygon2D(a, walls.points[w], walls.pointCounts[w])) {
      out = a;
      return true;
    }
    CVector contact;
    if (!IntersectSegmentPolyline(a, e, surplus, walls.points[w], walls.pointCounts[w], &contact)) continue;
    // Later walls are tested against the shortened move. The direction d is still right, because
    // shortening changes only the length.
    e = contact;
    clamped = true;
  }
  if (clamped) out = e;
  return clamped;
}

// Walks map by map from start to b and returns the map in which b is reached. Null means that a
// wall or layer blocks a piece, that the walk leaves the mesh, or that the step cap is hit. The
// start map must be the one that holds a.
CAiMesh::CLocalMap* CAiMesh::CanGo(CLocalMap* start, const CVector& a, const CVector& b, float radius, int flags) {
  m_leftThroughMeshLink = false;
  const float surplus = SurplusOf(radius);
  CVector from = a;
  CLocalMap* map = start;
  for (uint32_t step = 0; map && step < kMaxMeshWalkSteps; ++step) {
    // Preset to b because FindNextLocalMap leaves exit alone when nothing is crossed; the last
    // piece is then tested up to b.
    CVector exit = b;
    CLocalMap* next = FindNextLocalMap(from, b, map, exit, false);
    if (IsSegmentBlocked(m_layers, map, from, exit, radius, surplus, flags) ||
        IsBlockedByOneWayWalls(from, exit, map, surplus))
      return nullptr;
    // Checked after the walls, so the final piece inside the last map has to be clear as well.
    if (next == map) return map;
    from = exit;
    map = next;
  }
  return nullptr;
}

// Finds the map of a stop point c by walking to it from start without testing walls. Mesh links
// are ignored, so the walk cannot set m_leftThroughMeshLink; the flag read at the end is the one
// the caller left, and TraceLine clears it first.
CAiMesh::CLocalMap* CAiMesh::LocalMapOfStop(CLocalMap* start, const CVector& a, const CVector& c) {
  CVector from = a;
  CLocalMap* map = start;
  for (uint32_t step = 0; step < kMaxMeshWalkSteps; ++step) {
    CVector exit = c;
    CLocalMap* next = FindNextLocalMap(from, c, map, exit, true);
    if (!next || next == map) break;
    from = exit;
    map = next;
  }
  return m_leftThroughMeshLink ? m_lastMeshLinkLocalMap : map;
}

// Follows the move as far as it can go and reports the end in point and localMap. True only when b
// itself is reached; a stop at a wall, a target shortened by a layer or an exit through a mesh
// link gives false. Each turn finds the next link, clamps the piece up to it and then moves on.
bool CAiMesh::TraceLine(CLocalMap* start, const CVector& a, const CVector& b, float radius, CLocalMap*& localMap,
                        CVector& point, int flags) {
  m_leftThroughMeshLink = false;
  CVector target = b;
  bool shortened = false;
  if (m_layers && !(flags & kSkipLayers)) {
    for (auto it = m_layers->Begin(); !it.IsEnd(); ++it) {
      if ((*it)->ClampTraceTarget(a, b, radius, point)) continue;
      // The shortened target also stays in point and is returned from there if the walk reaches
      // it, so a later layer that returns true must leave its out argument alone.
      target = point;
      shortened = true;
    }
  }
  const float surplus = SurplusOf(radius);
  CVector p = a;
  CVector e = target;
  CLocalMap* map = start;
  for (uint32_t step = 0;; ++step) {
    if (!map || step == kMaxMeshWalkSteps) {
      localMap = nullptr;
      return false;
    }
    e = target;
    CLocalMap* next = FindNextLocalMap(p, target, map, e, false);
    if (next == map && PointsEqual(e, p)) {
      localMap = start;
      point = p;
      return false;
    }
    bool stopped = false;
    CVector moveEnd = e;
    if (ClampSegmentAtWalls(m_layers, map, p, e, radius, surplus, point, flags)) {
      // The wall lies before the link, so the walk no longer leaves the mesh; a flag left set
      // would mislead LocalMapOfStop.
      m_leftThroughMeshLink = false;
      // A contact level with p or behind it leaves no move to test: moveEnd becomes p, the one-way
      // walls then skip the empty move, and point keeps the contact.
      moveEnd = PlaneDotFrom(p, e, point) <= 0.0f ? p : point;
      stopped = true;
    }
    if (!(flags & kSkipOneWayWalls) && ClampAtOneWayWalls(p, moveEnd, map, surplus, point)) {
      m_leftThroughMeshLink = false;
      stopped = true;
    }
    if (stopped) {
      const CVector c = point;
      // A stop ahead of p lies on the piece just walked, so it belongs to the current map. Keeping
      // clear of a wall can also push the contact back behind p, into a map passed earlier.
      if (PlaneDotFrom(p, e, c) >= 0.0f) {
        localMap = map;
        return false;
      }
      // A stop behind the start of the whole move is replaced by the start. Otherwise it lies
      // between a and p, and its map is found by walking again from start.
      if (PlaneDotFrom(a, e, c) < 0.0f) {
        point = a;
        localMap = start;
        return false;
      }
      localMap = LocalMapOfStop(start, a, c);
      return false;
    }
    if (next == map) {
      localMap = map;
      if (!shortened) point = target;
      return !shortened;
    }
    // The caller can go on in the neighbouring mesh: point is the pulled-back crossing, localMap
    // the last map on this side, and m_lastMeshLink names the link taken.
    if (!shortened && m_leftThroughMeshLink) {
      point = e;
      localMap = m_lastMeshLinkLocalMap;
      return false;
    }
    p = e;
    map = next;
  }
}

// ---- polygons

void CAiMesh::CollectLocalMapsInPolygon(const CVector* points, uint32_t n, CVarList<CLocalMap*>& list) {
  if (n == 0 || !points) return;
  // Maps already in the list are not added twice, so results from several calls can share one
  // list.
  const auto append = [&list](CLocalMap* map) {
    if (list.Find(map).IsEnd()) list.Insert(map);
  };
  if (n == 1) {
    CLocalMap* map = GetLocalMap(points[0], false, 0);
    if (map) append(map);
    return;
  }
  if (!m_cellLocalMaps || m_cellCountX == 0 || m_cellCountZ == 0) return;
  CVector low = points[0], high = points[0];
  for (uint32_t k = 1; k < n; ++k) {
    low = CVector(std::min(low.x, points[k].x), std::min(low.y, points[k].y), std::min(low.z, points[k].z));
    high = CVector(std::max(high.x, points[k].x), std::max(high.y, points[k].y), std::max(high.z, points[k].z));
  }
  // Unlike GetCellRange, both ends are clamped into the grid, so a polygon beyond the border still
  // visits the edge cells and the exact test below decides. The check for zero cells above keeps
  // the last index from being -1.
  const int64_t lastX = static_cast<int64_t>(m_cellCountX) - 1;
  const int64_t lastZ = static_cast<int64_t>(m_cellCountZ) - 1;
  const int64_t x0 = std::min(lastX, std::max<int64_t>(0, TruncCellIndex((low.x - m_tolerance - m_minX) / m_cellSize)));
  const int64_t x1 = std::min(lastX, std::max<int64_t>(0, TruncCellIndex((high.x + m_tolerance - m_minX) / m_cellSize)));
  const int64_t z0 = std::min(lastZ, std::max<int64_t>(0, TruncCellIndex((low.z - m_tolerance - m_minZ) / m_cellSize)));
  const int64_t z1 = std::min(lastZ, std::max<int64_t>(0, TruncCellIndex((high.z + m_tolerance - m_minZ) / m_cellSize)));
  for (int64_t x = x0; x <= x1; ++x) {
    for (int64_t z = z0; z <= z1; ++z) {
      CLocalMap* maps = m_cellLocalMaps[x][z];
      for (uint32_t i = 0; maps && i < m_cellCounts[x][z]; ++i) {
        CLocalMap* map = &maps[i];
        // Cheap rejection by height before the outline test; ranges that merely touch still count
        // as overlapping.
        if (map->maxAltitude < low.y || map->minAltitude > high.y) continue;
        if (PolygonTouchesLocalMap(*map, points, n)) append(map);
      }
    }
  }
}

bool CAiMesh::PolygonTouchesLocalMap(const CLocalMap& map, const CVector* points, uint32_t n) const {
  // The last point is left out here and the edges below join only consecutive points, so the
  // closing edge is covered only when the last point repeats the first.
  for (uint32_t k = 0; k + 1 < n; ++k)
    if (map.Contains(points[k], FLT_MAX, false)) return true;
  const CVector* linkSets[2] = {map.outlineLinkSegments, map.meshLinkSegments};
  const uint32_t linkCounts[2] = {map.outlineLinkCount, map.meshLinkCount};
  // The reverse case: a map lying wholly inside the polygon holds none of its corners. The limit
  // is 2 * count because each link stores two end points.
  for (int s = 0; s < 2; ++s)
    for (uint32_t i = 0; i < 2 * linkCounts[s]; ++i)
      if (PointInPolygon2D(linkSets[s][i], points, n)) return true;
  for (uint32_t w = 0; w < map.outlineWalls.count; ++w)
    for (uint32_t k = 0; map.outlineWalls.points[w] && k < map.outlineWalls.pointCounts[w]; ++k)
      if (PointInPolygon2D(map.outlineWalls.points[w][k], points, n)) return true;
  // Tries the second segment in both directions, so the answer does not depend on the order in
  // which its ends are stored.
  const auto crosses = [](const CVector& p0, const CVector& p1, const CVector& c, const CVector& d) {
    return IntersectSegments2D(p0, p1, c, d, nullptr) || IntersectSegments2D(p0, p1, d, c, nullptr);
  };
  // Needed when neither shape holds a corner of the other, as with two long bars forming a cross:
  // only their edges meet.
  for (uint32_t k = 1; k < n; ++k) {
    const CVector& p0 = points[k - 1];
    const CVector& p1 = points[k];
    for (int s = 0; s < 2; ++s)
      for (uint32_t i = 0; i < linkCounts[s]; ++i)
        if (crosses(p0, p1, linkSets[s][2 * i], linkSets[s][2 * i + 1])) return true;
    for (uint32_t w = 0; w < map.outlineWalls.count; ++w) {
      const CVector* wall = map.outlineWalls.points[w];
      for (uint32_t j = 0; wall && j + 1 < map.outlineWalls.pointCounts[w]; ++j)
        if (crosses(p0, p1, wall[j], wall[j + 1])) return true;
    }
  }
  return false;
}

}  // namespace Nav
