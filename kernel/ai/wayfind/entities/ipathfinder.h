#pragma once
// Nav::IPathFinder: the brain service of path finding (class "IPathFinder",
// the parent record of the path finders). Perception reaches it through an
// entity's brain to find the graph vertex an entity can reach.
#include "kernel/ai/wayfind/entities/service.h"

namespace Nav {

class CPointWrapper;
class CVector;

class IPathFinder : public CBrainService {
public:
  explicit IPathFinder(CBrain* brain) : CBrainService(brain) {}

  // The vertex of the path finder's graph nearest to point that the entity
  // can reach. Found: true, the wrapper moved to the vertex, and an
  // attached-vertex info in it given the vertex. Not found: false, the
  // wrapper at the entity's position with its point infos cleared.
  virtual bool FindNearestVertex(const CVector& point, CPointWrapper& wrapper) = 0;
};

}  // namespace Nav
