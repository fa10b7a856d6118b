/*
 * Looks after the one block behind the surface triangle table, which Append fills from the front.
 */
#include "kernel/assets/particles/surfacetriangles.h"

#include "kernel/assets/particles/affector.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

bool SurfaceTriangleTable::Create() {
  // A second call keeps the block and the triangles in it.
  if (m_triangles) return true;
  m_triangles = static_cast<SurfaceTriangle*>(TrackedAllocMayFail(kParticleMemoryCategory, __FILE__, __LINE__,
                                                                  ALLOCATOR_DEFAULT,
                                                                  static_cast<int32_t>(sizeof(SurfaceTriangle)) * kCapacity));
  m_count = 0;
  if (!m_triangles) FormLogLine("[Particles] no memory for the surface triangle table\n");
  return m_triangles != nullptr;
}

void SurfaceTriangleTable::Free() {
  // The pointer is nulled afterwards, so the destructor may follow an explicit Free.
  if (m_triangles) FreeMem(m_triangles);
  m_triangles = nullptr;
  m_count = 0;
}

bool SurfaceTriangleTable::Append(const SurfaceTriangle& triangle) {
  // The last slot written is 1499; at a count of 1500 the triangle is refused.
  if (!m_triangles || m_count >= kCapacity) return false;
  m_triangles[m_count++] = triangle;
  return true;
}
