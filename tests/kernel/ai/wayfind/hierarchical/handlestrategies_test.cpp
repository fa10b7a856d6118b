// The handle strategies over generated squares of sectors: which sectors
// each takes, its load-pressure gates and its parameter rules.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/ai/wayfind/hierarchical/handlestrategies.h"
#include "tests/kernel/ai/wayfind/hierarchical/traversaltestkit.h"

namespace {

using HandleStrategyTest = HierarchicalTraversalTest;

// Counts the handles linked through next. A null head gives 0, so a refused graph and an empty one
// read alike, and tests check for null separately.
int ChainLength(const Nav::CGraphHandle* head) {
  int n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

// Runs Init before SetContext and hands its answer back instead of asserting it, so a test can go
// on to use a strategy whose Init failed.
template <class T>
std::unique_ptr<T> MakeStrategy(Nav::CHierarchicalGraphManagerContext* context, Nav::CData* node, bool* initAnswer) {
  std::unique_ptr<T> strategy(new T());
  *initAnswer = strategy->Init(node);
  strategy->SetContext(context);
  return strategy;
}

TEST_F(HandleStrategyTest, SimpleTakesTheFirstSixteenOfTwentySectors) {
  ASSERT_NE(nullptr,
            MakeTraversalWorld(MakeHierSquare(5, 1.3f), 1000, "10", false, "<ConcreteSlotsCount>64</ConcreteSlotsCount>"));
  bool ok = false;
  auto simple = MakeStrategy<Nav::CHierarchicalSimpleHandleStrategy>(m_context, LoadDefinition("<S/>"), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(16u, simple->GetMaxGraphCount());
  EXPECT_FLOAT_EQ(0.2f, simple->GetMinHandleValidity());
  // The box touches five 5 m columns in x (0.5 to 24.5) and four rows in z (0.5 to 19.5). That
  // makes 20 sectors, four more than the default maximum of 16.
  Nav::CGraphHandle* graph = simple->StartGraph(Nav::CVector(0.5f, -1, 0.5f), Nav::CVector(24.5f, 1, 19.5f), 1, 0);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(16, simple->GetSectorCount());
  EXPECT_EQ(16, ChainLength(graph));
  EXPECT_EQ(1, graph->kind);
  // Four sectors of the box were left out, yet Simple still has no larger graph to offer.
  EXPECT_FALSE(simple->OfferLargerGraph());
  // A rebuild takes as many sectors again, and its handles carry kind 2 where the started ones
  // carry kind 1.
  Nav::CGraphHandle* rebuilt = simple->RebuildGraph();
  ASSERT_NE(nullptr, rebuilt);
  EXPECT_EQ(2, rebuilt->kind);
  EXPECT_EQ(16, ChainLength(rebuilt));
  // One release must give back both the started chain and the rebuilt one, or the free count stays
  // below the fixture's.
  simple->ReleaseGraphs();
  EXPECT_EQ(m_freeHandles, m_context->CountFreeHandles());
}

TEST_F(HandleStrategyTest, LoadPressureGatesEachStrategy) {
  // A 4 x 4 box of 5 m sectors in databases of shrinking slot pools; each
  // gate is read from the pressure the context reports.
  int started[3] = {0, 0, 0};
  // In both arrays index 0 is Simple's start, 1 is Increasing's larger offer and 2 is
  // Opportunistic's start.
  int refused[3] = {0, 0, 0};
  for (int slots : {64, 16, 6, 3}) {
    SCOPED_TRACE(slots);
    // Each pool size needs a world of its own, so every pass first ends the one left by the
    // fixture or the previous pass.
    TearDown();
    SetUp();
    ASSERT_NE(nullptr, MakeTraversalWorld(MakeHierSquare(4, 1.3f), 1000, "10", false,
                                          "<ConcreteSlotsCount>" + std::to_string(slots) + "</ConcreteSlotsCount>"));
    // Half a metre inside the outer borders, the box still touches all four columns and rows: the
    // 16 sectors passed to GetLoadPressure below.
    const Nav::CVector low(0.5f, -1, 0.5f), high(19.5f, 1, 19.5f);
    // Read once, before any strategy holds a handle. All three expectations compare with this
    // value, although the graphs then stay held together until the end of the pass.
    const int32_t pressure = m_context->GetLoadPressure(0, 16);
    bool ok = false;
    auto simple = MakeStrategy<Nav::CHierarchicalSimpleHandleStrategy>(m_context, LoadDefinition("<S/>"), &ok);
    const bool simpleStarted = simple->StartGraph(low, high, 1, 0) != nullptr;
    EXPECT_EQ(pressure <= 2, simpleStarted) << pressure;
    auto increasing = MakeStrategy<Nav::CHierarchicalIncreasingHandleStrategy>(m_context, LoadDefinition("<S/>"), &ok);
    // Asserted at every pool size: Increasing's start has no pressure gate, only its larger offer
    // does.
    ASSERT_NE(nullptr, increasing->StartGraph(low, high, 1, 0)) << "the centre sector alone";
    const bool widened = increasing->OfferLargerGraph();
    EXPECT_EQ(pressure < 3, widened) << pressure;
    auto opportunistic =
        MakeStrategy<Nav::CHierarchicalOpportunisticHandleStrategy>(m_context, LoadDefinition("<S/>"), &ok);
    const bool opportunisticStarted = opportunistic->StartGraph(low, high, 1, 0) != nullptr;
    // Opportunistic tolerates one step more than the others. At pressure 3 it starts, while Simple
    // refuses and Increasing does not widen; at 2 all three go ahead.
    EXPECT_EQ(pressure <= 3, opportunisticStarted) << pressure;
    started[0] += simpleStarted;
    started[1] += widened;
    started[2] += opportunisticStarted;
    refused[0] += !simpleStarted;
    refused[1] += !widened;
    refused[2] += !opportunisticStarted;
    simple->ReleaseGraphs();
    increasing->ReleaseGraphs();
    opportunistic->ReleaseGraphs();
  }
  // Each gate must have been seen both open and shut. Otherwise pool sizes that all fall on one
  // side would pass the comparisons above without testing the limit.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(started[i], 0) << i;
    EXPECT_GT(refused[i], 0) << i;
  }
}

TEST_F(HandleStrategyTest, IncreasingAndOpportunisticOffersAndTheirLargerGraphs) {
  ASSERT_NE(nullptr, MakeTraversalWorld(MakeHierSquare(2, 1.3f), 1000, "10", false));
  bool ok = false;
  // One sector in the box: nothing larger to offer.
  auto single = MakeStrategy<Nav::CHierarchicalIncreasingHandleStrategy>(m_context, LoadDefinition("<S/>"), &ok);
  ASSERT_NE(nullptr, single->StartGraph(Nav::CVector(0.5f, -1, 0.5f), Nav::CVector(4.5f, 1, 4.5f), 1, 0));
  EXPECT_FALSE(single->OfferLargerGraph());
  single->ReleaseGraphs();
  // Four sectors: the larger graph is every one of them.
  auto increasing = MakeStrategy<Nav::CHierarchicalIncreasingHandleStrategy>(m_context, LoadDefinition("<S/>"), &ok);
  // From 0.5 to 7 the box crosses the border at 5 m on both axes, so it touches all four sectors
  // of the 2 x 2 square.
  ASSERT_NE(nullptr, increasing->StartGraph(Nav::CVector(0.5f, -1, 0.5f), Nav::CVector(7, 1, 7), 1, 0));
  ASSERT_TRUE(increasing->OfferLargerGraph());
  // The larger graph becomes ready only as frames run. The limit of 64 turns one that never loads
  // into a failed assertion instead of an endless loop.
  for (int i = 0; i < 64 && !increasing->IsLargerGraphReady(); ++i) Frame();
  ASSERT_TRUE(increasing->IsLargerGraphReady());
  Nav::CGraphHandle* larger = increasing->TakeLargerGraph();
  EXPECT_EQ(4, ChainLength(larger));
  EXPECT_EQ(Nav::CHierarchicalIncreasingHandleStrategy::kLargerTaken, increasing->GetState());
  // The offer is made once: after the larger graph is taken, the strategy stays in kLargerTaken
  // and refuses another.
  EXPECT_FALSE(increasing->OfferLargerGraph());
  increasing->ReleaseGraphs();
  EXPECT_EQ(nullptr, increasing->GetCurrentGraph());
  // Released handles of ready sectors stay with the context as weak ones.
  const uint32_t free = m_context->CountFreeHandles();
  // The pressure it records names no sector: every sector is taken at once.
  auto opportunistic =
      MakeStrategy<Nav::CHierarchicalOpportunisticHandleStrategy>(m_context, LoadDefinition("<S/>"), &ok);
  Nav::CGraphHandle* all = opportunistic->StartGraph(Nav::CVector(0.5f, -1, 0.5f), Nav::CVector(9.5f, 1, 9.5f), 1, 0);
  ASSERT_NE(nullptr, all);
  EXPECT_EQ(4, ChainLength(all));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(opportunistic->IsUsed(i)) << i;
  EXPECT_EQ(opportunistic->GetPressure(0), opportunistic->GetPressure(3));
  EXPECT_FALSE(opportunistic->OfferLargerGraph());
  // One handle per sector, counted from the value read after Increasing's release, because the
  // weak handles already lower it.
  EXPECT_EQ(free - 4, m_context->CountFreeHandles());
  opportunistic->ReleaseGraphs();
  EXPECT_EQ(free, m_context->CountFreeHandles());
}

TEST_F(HandleStrategyTest, ParameterRulesAndUnderscoreKeys) {
  ASSERT_NE(nullptr, MakeTraversalWorld(MakeHierSquare(2, 1.3f), 1000, "10", false));
  const Nav::CVector low(0.5f, -1, 0.5f), high(7, 1, 7);
  struct Case {
    const char* xml;
    bool ok;
  };
  // Class is accepted next to the strategy's own keys, and key names ignore case. A negative
  // count, a huge one or an unknown key makes Init fail.
  const Case cases[] = {
      {"<S><Class>X</Class><MaxGraphCount>4</MaxGraphCount><MinHandleValidity>1.5</MinHandleValidity></S>", true},
      {"<S><maxgraphcount>2</maxgraphcount></S>", true},
      {"<S><MaxGraphCount>-1</MaxGraphCount></S>", false},
      {"<S><MaxGraphCount>100000000</MaxGraphCount></S>", false},
      {"<S><Other>1</Other></S>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    bool ok = false;
    auto simple = MakeStrategy<Nav::CHierarchicalSimpleHandleStrategy>(m_context, LoadDefinition(c.xml), &ok);
    EXPECT_EQ(c.ok, ok);
  }
  // A '_' key fails Simple's and Opportunistic's Init before their arrays
  // exist: they never start. Increasing still starts on its centre alone.
  Nav::CData* underscore = LoadDefinition("<S><_Note>x</_Note></S>");
  // Starts as true so that the false expected below can only come from Init.
  bool ok = true;
  auto simple = MakeStrategy<Nav::CHierarchicalSimpleHandleStrategy>(m_context, underscore, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(nullptr, simple->StartGraph(low, high, 1, 0));
  auto opportunistic = MakeStrategy<Nav::CHierarchicalOpportunisticHandleStrategy>(m_context, underscore, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(nullptr, opportunistic->StartGraph(low, high, 1, 0));
  auto increasing = MakeStrategy<Nav::CHierarchicalIncreasingHandleStrategy>(m_context, underscore, &ok);
  EXPECT_FALSE(ok);
  Nav::CGraphHandle* centre = increasing->StartGraph(low, high, 1, 0);
  ASSERT_NE(nullptr, centre);
  EXPECT_EQ(1, ChainLength(centre));
  // The box touches four sectors, but after the failed Init the centre is all this strategy gives.
  EXPECT_FALSE(increasing->OfferLargerGraph());
  increasing->ReleaseGraphs();
  // Flat reads no parameter at all.
  auto flat = MakeStrategy<Nav::CHierarchicalFlatHandleStrategy>(m_context, LoadDefinition("<S><Class>F</Class></S>"), &ok);
  EXPECT_TRUE(ok);
  flat = MakeStrategy<Nav::CHierarchicalFlatHandleStrategy>(m_context, underscore, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(nullptr, flat->StartGraph(low, high, 1, 0)) << "no path finder, no graph to copy";
  // Through a traversal the refused Init is ignored and every Start fails.
  Nav::CHierarchicalAstarTraversal traversal;
  // Configure succeeds even though the nested strategy refuses its parameters; the failure shows
  // only when Begin asks for a graph.
  ASSERT_TRUE(Configure(&traversal, "<TraversalAstarMemory>8</TraversalAstarMemory><HandleStrategy><Class>"
                                    "CHierarchicalSimpleHandleStrategy</Class><_Note>x</_Note></HandleStrategy>"));
  EXPECT_FALSE(Begin(&traversal, 1));
  // Neither the failed Begin nor the strategies started earlier in this test may keep a handle.
  EXPECT_EQ(m_freeHandles, m_context->CountFreeHandles());
}

}  // namespace
