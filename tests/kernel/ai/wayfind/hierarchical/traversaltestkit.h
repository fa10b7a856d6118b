#pragma once
// Worlds for the hierarchical traversal tests: a database made by hand (or
// generated), a time manager with the aperiodic task "Trav", an entity to
// search for, traversals made and configured from XML, and updates that
// run until a traversal reports the end.
#include <string>
#include <vector>

#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicaltraversal.h"
#include "tests/kernel/ai/wayfind/hierarchical/graphtestkit.h"

// One concrete sector (id 1, x and z in [0, size]) holding the nodes, with
// the edges given (each one way; edge costs are the node distances).
struct HandNode {
  uint32_t id;
  float x, y, z;
};
HierGenDatabase HandMadeDatabase(const std::vector<HandNode>& nodes,
                                 const std::vector<std::pair<uint32_t, uint32_t>>& edges, float size = 10.0f);

// The traversal's own expansion order: every node it closes.
template <class Base>
class ExpansionLog : public Base {
public:
  bool EvaluateNode() override {
    expanded.push_back(this->GetContext()->GetCurrentNodeId(this->GetGraph()));
    return Base::EvaluateNode();
  }
  std::vector<int32_t> expanded;
};

class HierarchicalTraversalTest : public HierarchicalGraphWorldTest {
protected:
  // The database as "db.bin", ready, in a world with a point lock manager,
  // whose time manager has the task "Trav" (at most maxCall steps per
  // frame; tpf "0": no frame budget) and the estimated task "Cost" (0.5 ms
  // a step), and an entity "searcher" at the origin. With preload every
  // sector is held in memory by a chain of the test, so the traversals'
  // graphs are ready as soon as they are made. With path-object pools the
  // world has a path object manager over them (and the entity definitions
  // given).
  Nav::CHierarchicalGraphManagerContext* MakeTraversalWorld(const HierGenDatabase& database, int maxCall = 1000,
                                                            const char* tpf = "10", bool preload = true,
                                                            const std::string& databaseKeys = "",
                                                            const std::string& entities = "",
                                                            const std::string& pathObjectPools = "");
  // The traversal configured from "<Traversal>t ... </Traversal>" with the
  // children; false when its Init refuses.
  bool Configure(Nav::CHierarchicalGraphTraversal* traversal, const std::string& children);
  // Restart, context, entity, start node (position given or the node's
  // own), Start over the whole database box.
  bool Begin(Nav::CHierarchicalAstarTraversal* traversal, int32_t startNode, const Nav::CVector* position = nullptr);
  // Frames (read completed, world updated, Run) until Run answers true;
  // the number of frames, -1 when it never did.
  int RunToEnd(Nav::CHierarchicalAstarTraversal* traversal, int maxFrames = 64);
  // One frame without running anything.
  void Frame();

  Nav::CHierarchicalGraphManagerContext* m_context = nullptr;
  Nav::CEntity* m_searcher = nullptr;
  // Free graph handles once the world is made.
  uint32_t m_freeHandles = 0;
};

// Children of a traversal with the Simple strategy, the task and lists of
// that many cells.
std::string TraversalKeys(int memory = 64, const std::string& strategy = "CHierarchicalSimpleHandleStrategy");
