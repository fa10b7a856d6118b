#pragma once
// Nav::CSmartGraphTraversal: the base of the traversal objects the graph
// manager keeps in its pools. The traversals themselves are written with
// the path finder; the manager needs their initialisation and the index
// of the pool an instance belongs to.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CData;
class CGraphManager;

class CSmartGraphTraversal : public CObject {
public:
  CSmartGraphTraversal() : m_poolIndex(-1) {}

  virtual const CTraversalClass* GetClass() const = 0;
  // Called by the graph manager when it fills a pool.
  virtual bool InitForGraphs(CData* node, CGraphManager* manager) = 0;

  int32_t GetPoolIndex() const { return m_poolIndex; }
  void SetPoolIndex(int32_t index) { m_poolIndex = index; }

private:
  int32_t m_poolIndex;
};

}  // namespace Nav
