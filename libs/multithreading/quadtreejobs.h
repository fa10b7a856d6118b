#pragma once
// Quad-tree item checks: a worker tests the bounding boxes of the items that
// the tree's owner collected (per touched tree node, plus one extra list)
// against a sphere, a view frustum or a vertical infinite cylinder, and
// writes the pointers of the items that pass into the caller's array.
#include <cstdint>

#include "libs/multithreading/jobcontainer.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/vec.h"

// Memory category of the quad-tree job containers' own blocks.
const int kQuadTreeJobMemoryCategory = 30;

// One entry of a tree node's item list.
struct QuadTreeItemEntry {
  void* item;                  // the item object; its AABB lies at the query's box offset
  uint16_t maxViewDistance;    // half float; exponent 31 reads as 0
  uint16_t unused0;
  uint8_t flags;               // bit 0 sphere pre-filter, bit 1 cylinder pre-filter
  uint8_t unused1[3];
};

enum QuadTreeShape { kQuadTreeSphere = 0, kQuadTreeFrustum = 1, kQuadTreeInfiniteCylinder = 2 };

// One list handed to the job: its entry count and its first entry.
struct QuadTreeListRef {
  int32_t count;
  const QuadTreeItemEntry* entries;
};

struct QuadTreeQueryParameters {
  int32_t shape;
  Vector4 sphere;               // centre x, y, z and radius (sphere and cylinder)
  Frustum frustum;
  uint8_t spherePreFilter;
  uint8_t cylinderPreFilter;
  float distanceScale;
  int32_t boxOffset;            // byte offset of the AABB inside each item
  int32_t listCount;
  const QuadTreeListRef* lists;
  int32_t resultCapacity;
  void** results;
};

// The body shared by the three shapes; returns the number of results.
int32_t RunQuadTreeItemCheck(const QuadTreeQueryParameters& parameters);

class QuadTreeItemCheckBaseJobContainer : public JobContainer {
public:
  explicit QuadTreeItemCheckBaseJobContainer(int32_t shape);
  ~QuadTreeItemCheckBaseJobContainer() override;

  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }

  // Valid once the job is done.
  int32_t GetResultCount() const { return *m_resultCount; }
  const QuadTreeQueryParameters& GetParameters() const { return *m_parameters; }

protected:
  // The part every setter shares: list i is the node nodes[nodeIndices[i]]
  // (indices outside 0 .. nodeCount - 1 give an empty list), the last list is
  // the extra list.
  void SetCommon(const vec<int16_t>& nodeIndices, int32_t boxOffset, const vec<QuadTreeItemEntry>* nodes,
                 int32_t nodeCount, const vec<QuadTreeItemEntry>& extra, void** results,
                 int32_t resultCapacity);

  int32_t* m_resultCount;
  QuadTreeQueryParameters* m_parameters;
  vec<QuadTreeListRef> m_lists;
  int32_t m_shape;
};

class QuadTreeItemCheckSphereJobContainer : public QuadTreeItemCheckBaseJobContainer {
public:
  QuadTreeItemCheckSphereJobContainer() : QuadTreeItemCheckBaseJobContainer(kQuadTreeSphere) {}
  void SetSphereData(const Vector4& sphere, bool preFilter, const vec<int16_t>& nodeIndices,
                     int32_t boxOffset, const vec<QuadTreeItemEntry>* nodes, int32_t nodeCount,
                     const vec<QuadTreeItemEntry>& extra, void** results, int32_t resultCapacity);
};

class QuadTreeItemCheckFrustumJobContainer : public QuadTreeItemCheckBaseJobContainer {
public:
  QuadTreeItemCheckFrustumJobContainer() : QuadTreeItemCheckBaseJobContainer(kQuadTreeFrustum) {}
  void SetFrustumData(const Frustum& frustum, float distanceScale, const vec<int16_t>& nodeIndices,
                      int32_t boxOffset, const vec<QuadTreeItemEntry>* nodes, int32_t nodeCount,
                      const vec<QuadTreeItemEntry>& extra, void** results, int32_t resultCapacity);
};

class QuadTreeItemCheckInfiniteCylinderJobContainer : public QuadTreeItemCheckBaseJobContainer {
public:
  QuadTreeItemCheckInfiniteCylinderJobContainer()
      : QuadTreeItemCheckBaseJobContainer(kQuadTreeInfiniteCylinder) {}
  // centreRadius: centre x, y, z and radius in w.
  void SetCylinderData(const Vector4& centreRadius, bool preFilter, const vec<int16_t>& nodeIndices,
                       int32_t boxOffset, const vec<QuadTreeItemEntry>* nodes, int32_t nodeCount,
                       const vec<QuadTreeItemEntry>& extra, void** results, int32_t resultCapacity);
};
