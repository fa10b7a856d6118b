/*
 * Checks the gap manager, which keeps a range cut into cells, each with the nearest depth inserted
 * there and the speed that came with it. The fixture parses XML keys into a node, initialises a
 * manager from it and owns both until teardown. The tests then call Reset, followed by Insert, and
 * compare the cells as text, together with the nearest depth and the tiling of the range. Tables
 * cover the single rules, and seeded random intervals are held against a sampled model.
 */
#include "kernel/ai/wayfind/navmesh/gapmanager.h"

#include <cfloat>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmltextparser.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"

namespace {

using Nav::CGap;
using Nav::CGapManager;

// "[start end) depth speed w" per cell in use, the speed "-" while unset.
std::string GapCells(const CGapManager& manager) {
  std::ostringstream text;
  for (auto it = manager.GetGaps()->Begin(); !it.IsEnd(); ++it) {
    const CGap& g = *it;
    text << "[" << g.start << " " << g.end << ") " << g.depth << " ";
    if (g.speed == FLT_MAX) text << "-";
    else text << g.speed;
    text << (g.wide ? " w" : "") << "; ";
  }
  return text.str();
}

// The cells tile [min, max) in order; "" when they do.
std::string GapTilingFault(const CGapManager& manager) {
  // Bounds are compared exactly, so neighbours must share the very same float; a cell whose end
  // equals its start passes.
  float at = manager.GetMin();
  for (auto it = manager.GetGaps()->Begin(); !it.IsEnd(); ++it) {
    if ((*it).start != at || (*it).end < (*it).start) return "cells do not tile: " + GapCells(manager);
    at = (*it).end;
  }
  return at == manager.GetMax() ? "" : "cells end short: " + GapCells(manager);
}

// Keeps each parsed tree and its manager, refused ones included, until teardown, where managers go
// before the trees they were initialised from.
class GapManagerTest : public WayfindWorldTest {
protected:
  void TearDown() override {
    m_managers.clear();
    m_nodes.clear();
    WayfindWorldTest::TearDown();
  }
  // A manager initialised with the keys (null when it refuses them).
  CGapManager* Manager(const std::string& keys) {
    const std::string text = "<Root><Service><Class>CGapManager</Class>" + keys + "</Service></Root>";
    m_nodes.emplace_back(new Nav::CData());
    Nav::CXmlTextParser parser;
    parser.Parse(text.data(), static_cast<uint32_t>(text.size()), m_nodes.back().get());
    m_managers.emplace_back(new CGapManager());
    return m_managers.back()->Init(m_nodes.back()->GetChild(0)) ? m_managers.back().get() : nullptr;
  }

  std::vector<std::unique_ptr<Nav::CData>> m_nodes;
  std::vector<std::unique_ptr<CGapManager>> m_managers;
};

// MaxGaps sets the capacity, while zero, a negative number or an empty element leaves it at 50. A
// key called Gaps makes Init fail, yet _x is let through.
TEST_F(GapManagerTest, KeysSizeTheCellsAndAManagerWithoutCellsIsRefused) {
  const struct {
    const char* keys;
    bool made;
    uint32_t capacity;
  } cases[] = {
      {"", true, 50},          {"<MaxGaps>7</MaxGaps>", true, 7},  {"<maxgaps>0</maxgaps>", true, 50},
      {"<MaxGaps>-3</MaxGaps>", true, 50}, {"<MaxGaps/>", true, 50}, {"<_x>1</_x>", true, 50},
      {"<Gaps>5</Gaps>", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    CGapManager* manager = Manager(c.keys);
    ASSERT_EQ(c.made, manager != nullptr);
    if (!manager) continue;
    EXPECT_EQ(c.capacity, manager->GetGaps()->GetCapacity());
    // Before any Reset there is one cell over [-1, 1) at depth FLT_MAX, which a stream prints as
    // 3.40282e+38 with its default six digits.
    EXPECT_EQ("[-1 1) 3.40282e+38 -; ", GapCells(*manager));
    EXPECT_EQ(FLT_MAX, manager->GetNearest());
  }
  // Reset and Insert would walk a list that is not there.
  std::unique_ptr<CGapManager> listless(new CGapManager());
  // This leaves a node that Init has just accepted, so the failure below comes from the refused
  // allocations and not from the keys. Parsing has to happen before allocations are cut off.
  ASSERT_TRUE(Manager("") != nullptr);
  Nav::CData* node = m_nodes.back()->GetChild(0);
  WayfindTestHost::RefuseAllocationsAfter(0);
  EXPECT_FALSE(listless->Init(node));
  WayfindTestHost::AllowAllAllocations();
  EXPECT_EQ(nullptr, listless->GetGaps());
}

// Capacity 9 differs from the default 50, so it shows that the service's own keys reached the
// manager.
TEST_F(GapManagerTest, TheWorldMakesTheManagerAsAService) {
  Nav::CWorld* world = MakeWorld(WorldXml("<Services><Service Name=\"G\"><Class>CGapManager</Class><MaxGaps>9"
                                          "</MaxGaps></Service></Services><GlobalServices><Service>G</Service>"
                                          "</GlobalServices>"));
  ASSERT_NE(nullptr, world);
  auto* manager = static_cast<CGapManager*>(world->GetService(&Nav::g_CGapManagerRecord));
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(9u, manager->GetGaps()->GetCapacity());
  Wayfind::DestroyWorld(world);
}

// The cases share one manager, so a pass also shows that Reset drops earlier cells and the nearest
// depth. In "nearer and farther cells in turn", depth 3 over [-0.75, 0.75) overwrites what it
// covers at depths 10 and 4 but leaves [-0.5, 0) at 1. The pieces on both sides of 0.5 come out as
// one cell, [0, 0.75).
TEST_F(GapManagerTest, InsertComposesNearestWins) {
  struct Step {
    CGap gap;
    // What Insert returns, which is not whether a cell changed: a gap deeper than the range or
    // behind nearer cells is still accepted.
    bool accepted;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* cells;
    float nearest;
  } cases[] = {
      {"deeper than the range", {{CGap(0, 0.5f, 11, 1, false), true}}, "[-1 1) 10 -; ", FLT_MAX},
      {"one interval", {{CGap(0, 0.5f, 2, -1, false), true}}, "[-1 0) 10 -; [0 0.5) 2 -1; [0.5 1) 10 -; ", 2},
      {"to the end", {{CGap(0.5f, 1, 2, 0, false), true}}, "[-1 0.5) 10 -; [0.5 1) 2 0; ", 2},
      {"beyond the end", {{CGap(0.5f, 1.01f, 2, 0, false), false}}, "[-1 1) 10 -; ", FLT_MAX},
      {"before the start", {{CGap(-1.5f, 0, 2, 0, false), false}}, "[-1 1) 10 -; ", FLT_MAX},
      {"empty", {{CGap(0.2f, 0.2f, 2, 0, false), false}}, "[-1 1) 10 -; ", FLT_MAX},
      {"reversed", {{CGap(0.3f, 0.2f, 2, 0, false), false}}, "[-1 1) 10 -; ", FLT_MAX},
      {"farther changes no cell",
       {{CGap(0, 0.5f, 2, 1, false), true}, {CGap(0.1f, 0.4f, 3, 5, false), true}},
       "[-1 0) 10 -; [0 0.5) 2 1; [0.5 1) 10 -; ",
       2},
      {"farther lowers nearest only",
       {{CGap(-1, 1, 5, 1, false), true}, {CGap(-0.5f, 0.5f, 4, 2, false), true},
        {CGap(-0.8f, 0.8f, 4.5f, 3, false), true}},
       "[-1 -0.8) 5 1; [-0.8 -0.5) 4.5 3; [-0.5 0.5) 4 2; [0.5 0.8) 4.5 3; [0.8 1) 5 1; ",
       4},
      {"nearer across several cells",
       {{CGap(-0.5f, 0, 3, 1, false), true}, {CGap(0.5f, 1, 4, 2, false), true},
        {CGap(-0.75f, 0.75f, 1, 3, false), true}},
       "[-1 -0.75) 10 -; [-0.75 0.75) 1 3; [0.75 1) 4 2; ",
       1},
      {"nearer and farther cells in turn",
       {{CGap(-0.5f, 0, 1, 1, false), true}, {CGap(0.5f, 1, 4, 2, false), true},
        {CGap(-0.75f, 0.75f, 3, 3, false), true}},
       "[-1 -0.75) 10 -; [-0.75 -0.5) 3 3; [-0.5 0) 1 1; [0 0.75) 3 3; [0.75 1) 4 2; ",
       1},
      {"wide behind narrow marks the nearer cell",
       {{CGap(-0.2f, 0.2f, 1, 0, false), true}, {CGap(-0.6f, 0.6f, 3, 0, true), true}},
       "[-1 -0.6) 10 -; [-0.6 -0.2) 3 0 w; [-0.2 0.2) 1 0 w; [0.2 0.6) 3 0 w; [0.6 1) 10 -; ",
       1},
      // The copy left of the new interval is made narrow.
      {"narrow over wide is stored wide",
       {{CGap(-0.6f, 0.6f, 3, 0, true), true}, {CGap(-0.2f, 0.2f, 1, 0, false), true}},
       "[-1 -0.6) 10 -; [-0.6 -0.2) 3 0; [-0.2 0.2) 1 0 w; [0.2 0.6) 3 0 w; [0.6 1) 10 -; ",
       1},
  };
  CGapManager* manager = Manager("");
  ASSERT_NE(nullptr, manager);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager->Reset(-1, 1, 10);
    EXPECT_EQ("[-1 1) 10 -; ", GapCells(*manager));
    for (const Step& step : c.steps) EXPECT_EQ(step.accepted, manager->Insert(step.gap));
    EXPECT_EQ(c.cells, GapCells(*manager));
    EXPECT_EQ(c.nearest, manager->GetNearest());
    EXPECT_EQ("", GapTilingFault(*manager));
  }
}

// With one cell in use after Reset, capacities 1 to 3 leave at most two free, and Insert refuses.
// Capacity 4 leaves exactly three; a gap in the middle then splits the cell into three, so one is
// left and the next gap is refused.
TEST_F(GapManagerTest, AnInsertionNeedsThreeFreeCells) {
  for (int capacity : {1, 2, 3}) {
    CGapManager* manager = Manager("<MaxGaps>" + std::to_string(capacity) + "</MaxGaps>");
    ASSERT_NE(nullptr, manager);
    manager->Reset(-1, 1, 10);
    EXPECT_FALSE(manager->Insert(CGap(0, 0.5f, 1, 0, false))) << capacity;
  }
  CGapManager* four = Manager("<MaxGaps>4</MaxGaps>");
  ASSERT_NE(nullptr, four);
  four->Reset(-1, 1, 10);
  EXPECT_TRUE(four->Insert(CGap(0, 0.5f, 1, 0, false)));
  EXPECT_FALSE(four->Insert(CGap(-0.5f, -0.25f, 1, 0, false))) << "three cells in use";
  // Depth 20 lies beyond the range of 10 and needs no cell, so it succeeds even with a single one
  // free.
  EXPECT_TRUE(four->Insert(CGap(0, 0.5f, 20, 0, false))) << "beyond the range: taken into account";
}

// Random intervals against a sampler that keeps, at every sample, the
// nearest depth inserted there and its speed.
TEST_F(GapManagerTest, RandomInsertsMatchANearestWinsSampler) {
  CGapManager* manager = Manager("<MaxGaps>400</MaxGaps>");
  ASSERT_NE(nullptr, manager);
  std::mt19937 random(77);
  std::uniform_real_distribution<float> unit(0, 1);
  const int kSamples = 997;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const float range = 5;
    manager->Reset(-3, 3, range);
    std::vector<float> depth(kSamples, range), speed(kSamples, FLT_MAX);
    float nearest = FLT_MAX;
    for (int n = 0; n < 30; ++n) {
      float a = -3 + 6 * unit(random), b = -3 + 6 * unit(random);
      if (a > b) std::swap(a, b);
      if (a == b) continue;
      const float d = 6 * unit(random), v = unit(random) * 4 - 2;
      ASSERT_TRUE(manager->Insert(CGap(a, b, d, v, false)));
      // Depths run up to 6 against a range of 5, so about one in six is too deep: Insert accepts
      // it, but neither the cells nor the nearest depth may change.
      if (d > range) continue;
      nearest = std::min(nearest, d);
      for (int i = 0; i < kSamples; ++i) {
        const float x = -3 + 6 * (i + 0.5f) / kSamples;
        // The interval is half open, and the strict comparison lets the earlier gap keep its speed
        // when depths are equal.
        if (x >= a && x < b && d < depth[i]) {
          depth[i] = d;
          speed[i] = v;
        }
      }
      ASSERT_EQ("", GapTilingFault(*manager));
    }
    EXPECT_EQ(nearest, manager->GetNearest());
    for (int i = 0; i < kSamples; ++i) {
      const float x = -3 + 6 * (i + 0.5f) / kSamples;
      const CGap* at = nullptr;
      for (auto it = manager->GetGaps()->Begin(); !it.IsEnd() && !at; ++it)
        if ((*it).start <= x && x < (*it).end) at = &*it;
      ASSERT_NE(nullptr, at) << x;
      // Exact equality is expected because depths and speeds are to be stored as given, with no
      // arithmetic on them.
      ASSERT_EQ(depth[i], at->depth) << "at " << x << ": " << GapCells(*manager);
      ASSERT_EQ(speed[i], at->speed) << "at " << x;
    }
  }
}

}  // namespace
