// Edge propagation and hide-and-shoot on a hand-made line of nodes.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/ai/wayfind/hierarchical/edgetraversals.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "tests/kernel/ai/wayfind/hierarchical/traversaltestkit.h"

namespace {

// A wall along x = 5 blocks the line of sight across it.
bool WallBlocks(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int, float, Nav::CEntity*) {
  // The product is negative only when the two points lie strictly on opposite sides of x = 5. A
  // point exactly on the wall gives 0 and counts as seen.
  return (from.GetPoint().x - 5.0f) * (to.GetPoint().x - 5.0f) < 0.0f;
}

bool EverythingBlocks(const Nav::CPointWrapper&, const Nav::CPointWrapper&, int, float, Nav::CEntity*) { return true; }

// Nodes 1..4 along x at 0.5, 3.5, 6.5 and 9.5, linked both ways.
HierGenDatabase TwoWayLine() {
  // Three neighbouring pairs, each given in both directions, make six edges, well under the 32
  // records that Keys() allows.
  return HandMadeDatabase({{1, 0.5f, 0, 1}, {2, 3.5f, 0, 1}, {3, 6.5f, 0, 1}, {4, 9.5f, 0, 1}},
                          {{1, 2}, {2, 1}, {2, 3}, {3, 2}, {3, 4}, {4, 3}});
}

class EdgeTraversalTest : public HierarchicalTraversalTest {
protected:
  // The callback sits in the kernel state shared by the whole process, so it is taken out before
  // the world goes. Otherwise the next test would start with this one's line of sight.
  void TearDown() override {
    Nav::GetKernelState().params.lineOfSight = nullptr;
    HierarchicalTraversalTest::TearDown();
  }
  // Seeded with the edge 1 -> 2, started over the database and updated
  // until it ends; false when it never does.
  bool Search(Nav::CHierarchicalHideAndShootTraversal* traversal) {
    // The order matters: the context comes first, then the seed edge, then Start. The box of 10 by
    // 10 covers all four nodes of TwoWayLine, so none is cut off by the search area.
    traversal->SetContext(m_context);
    if (!traversal->AddEdge(1, 2, 0.0f)) return false;
    if (!traversal->Start(Nav::CVector(0, -1, 0), Nav::CVector(10, 1, 10), 1, 0)) return false;
    // The frame limit turns a search that never ends into a failed assertion instead of a hang.
    for (int i = 0; i < 16; ++i) {
      Frame();
      traversal->UpdateEdges();
      if (traversal->IsFinal() && traversal->IsEnded()) return true;
    }
    return false;
  }
  // The smallest set of keys the cases start from. They append further keys to it, so a refusal
  // comes from the appended one.
  std::string Keys() {
    return "<AperiodicTask>Trav</AperiodicTask><MaxEdgeCount>32</MaxEdgeCount><HandleStrategy><Class>"
           "CHierarchicalSimpleHandleStrategy</Class></HandleStrategy>";
  }
};

// Copies the costs in record order, so one comparison checks both the contents and the order.
std::vector<float> Costs(const Nav::CHierarchicalEdgesPropagationGraphTraversal& traversal) {
  std::vector<float> costs;
  for (uint32_t i = 0; i < traversal.GetCount(); ++i) costs.push_back(traversal.GetRecord(i)->cost);
  return costs;
}

TEST_F(EdgeTraversalTest, AddEdgeKeepsCostOrderAndRefusesDuplicates) {
  Nav::CHierarchicalHideAndShootTraversal traversal;
  ASSERT_TRUE(traversal.SetMaxEdgeCount(6));
  const float seeds[] = {1, 3, 3, 5};
  // The node pairs 10-11, 12-13, 14-15 and 16-17 share no node, so none can be taken for a
  // duplicate.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(traversal.AddEdge(10 + 2 * i, 11 + 2 * i, seeds[i]));
  // The new record goes right after the last cheaper one. Cost 1 is at index 0, so the new 3 lands
  // at index 1, ahead of the two older 3s.
  ASSERT_TRUE(traversal.AddEdge(30, 31, 3));
  EXPECT_EQ((std::vector<float>{1, 3, 3, 3, 5}), Costs(traversal));
  EXPECT_EQ(30, traversal.GetRecord(1)->from) << "before the pending records of equal cost";
  ASSERT_TRUE(traversal.AddEdge(32, 33, 0.5f));
  EXPECT_EQ((std::vector<float>{1, 3, 3, 3, 5, 0.5f}), Costs(traversal)) << "nothing cheaper: at the end";
  EXPECT_FALSE(traversal.AddEdge(40, 41, 9)) << "full";

  // Setting the count again also drops the six records held so far.
  ASSERT_TRUE(traversal.SetMaxEdgeCount(4));
  EXPECT_EQ(0u, traversal.GetCount());
  ASSERT_TRUE(traversal.AddEdge(5, 3, 1));
  EXPECT_FALSE(traversal.AddEdge(5, 3, 2));
  EXPECT_FALSE(traversal.AddEdge(3, 5, 2)) << "the reverse is the same edge";
  // With one side only, 3 to 5 and 5 to 3 are different edges, so the pair refused just before is
  // now taken.
  traversal.SetOneSideOnly(true);
  EXPECT_TRUE(traversal.AddEdge(3, 5, 2));
}

TEST_F(EdgeTraversalTest, KeysAndDangerArrays) {
  ASSERT_NE(nullptr, MakeTraversalWorld(TwoWayLine(), 1000, "0"));
  struct Case {
    std::string keys;
    bool ok;
    uint32_t points;
  };
  // An accepted case also states its point capacity, which is 8 unless MaxDangerousPoints sets it.
  // Negative, huge, empty and unreadable values make the whole configuration fail.
  const Case cases[] = {
      {Keys(), true, 8},
      {Keys() + "<MaxDangerousPoints>3</MaxDangerousPoints><OneSideOnly>YES</OneSideOnly>", true, 3},
      {Keys() + "<MaxDangerousPoints>-1</MaxDangerousPoints>", false, 0},
      {Keys() + "<MaxDangerousEntities>99999999</MaxDangerousEntities>", false, 0},
      {Keys() + "<MaxDangerousPoints/>", false, 0},
      {Keys() + "<OneSideOnly>maybe</OneSideOnly>", false, 0},
      {Keys() + "<MaxEdgeCount>-1</MaxEdgeCount>", false, 0},
      {Keys() + "<MaxDistance>2</MaxDistance>", true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // A fresh traversal for each case, so keys from an earlier case cannot linger.
    Nav::CHierarchicalHideAndShootTraversal traversal;
    EXPECT_EQ(c.ok, Configure(&traversal, c.keys));
    if (c.ok) {
      EXPECT_EQ(c.points, traversal.GetPointCapacity());
    }
  }
}

TEST_F(EdgeTraversalTest, HideAndShootFindsAnEdgeFromSeenToHidden) {
  ASSERT_NE(nullptr, MakeTraversalWorld(TwoWayLine(), 1000, "0"));
  struct Case {
    Wayfind::LineOfSightCallback sight;
    bool danger;
    int32_t hide, shoot;
  };
  // With danger at x = 0 and the wall, node 2 gives (0 - 5) * (3.5 - 5) = 7.5 and is seen, while
  // node 3 gives -7.5 and is hidden. Only the link between 2 and 3 has one end of each kind.
  const Case cases[] = {
      // No danger: the first edge, hidden at its source.
      {nullptr, false, 1, 2},
      // Seen from x = 0 up to the wall: hide behind it, shoot from before it.
      {WallBlocks, true, 3, 2},
      // Both ends of every edge seen: nothing qualifies.
      {nullptr, true, -1, -1},
      // Both ends of every edge hidden: nothing either.
      {EverythingBlocks, true, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hide * 10 + c.shoot);
    // Set before the search runs, because visibility is asked for through the kernel state and not
    // through the traversal.
    Nav::GetKernelState().params.lineOfSight = c.sight;
    Nav::CHierarchicalHideAndShootTraversal traversal;
    ASSERT_TRUE(Configure(&traversal, Keys()));
    traversal.SetUserEntity(m_searcher);
    if (c.danger) {
      ASSERT_TRUE(traversal.AddDangerousPoint(Nav::CVector(0, 0, 1)));
    }
    ASSERT_TRUE(Search(&traversal));
    EXPECT_EQ(c.hide, traversal.GetHideNode());
    EXPECT_EQ(c.shoot, traversal.GetShootNode());
    if (c.hide == 3) {
      EXPECT_FLOAT_EQ(6.5f, traversal.GetHidePosition().x);
    }
    EXPECT_EQ(0u, traversal.GetCount()) << "stopping empties the records";
  }
}

}  // namespace
