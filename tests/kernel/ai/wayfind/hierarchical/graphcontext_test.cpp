/*
 * Drives a hierarchical graph context from its first header read to the unloading of single
 * sectors, against a scripted stream host and a clock the tests control. Reads stay queued until
 * the host is pumped, and updates then parse what arrived, link sectors to their neighbours and
 * hand slots to waiting handles. Most tests write a small database, build a manager or context
 * over it, and alternate pumps with updates. Host files, host switches and the clock step are
 * static, so tests that change the clock step set it back. Handles take sector ids, whereas
 * failure flags are asked for by record index.
 */
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "tests/kernel/ai/wayfind/hierarchical/graphtestkit.h"
#include "kernel/ai/wayfind/navmesh/aimesh.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"
#include "tests/kernel/ai/wayfind/wayfindtesthost.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"
#include "tests/support/aimeshwriter.h"
#include "tests/support/hierarchicaldoubles.h"
#include "tests/support/hierdatabasewriter.h"

namespace {

using Nav::CBaseSlot;
using Nav::CHierarchicalGraphManagerContext;
namespace GD = Nav::GraphDatabase;

class GraphContextTest : public HierarchicalGraphWorldTest {
protected:
  // Receives the count of a query that is expected to fail, where no id array is passed.
  int32_t m_count = 0;
};

// ---- loading

TEST_F(GraphContextTest, EachFormatGoesThroughItsLoadingStates) {
  // The data start is the sum of what precedes it. Version 1.3 has 132 header bytes, 8 for the
  // path-object header, five records of 48 and two entries of 8, so 396. Version 1.25 gives 132 +
  // 240 = 372, and 1.0 with records of 40 gives 332. Only 1.3 passes through state 3, which is its
  // extra read.
  const struct {
    float version;
    std::vector<int32_t> states;
    uint64_t dataStart;
  } cases[] = {{1.3f, {1, 2, 3, 6}, 140 + 48 * 5 + 8 * 2},
               {1.25f, {1, 2, 6}, 132 + 48 * 5},
               {1.0f, {1, 2, 6}, 132 + 40 * 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    HierGenDatabase database = MakeHierGrid(c.version, true);
    database.pathObjectCount = 2;
    HierStreamHost::Files()["db.bin"] = WriteHierDatabase(database);
    Nav::CHierarchicalGraphManager* manager =
        MakeManager("<Databases><Database>db<Path>db.bin</Path></Database></Databases>");
    ASSERT_NE(nullptr, manager);
    CHierarchicalGraphManagerContext* context = manager->GetContext("db");
    ASSERT_NE(nullptr, context);
    // The first state is taken right after the manager is made, when the header read is already
    // queued.
    std::vector<int32_t> seen = {context->GetState()};
    for (int i = 0; i < 6 && !context->IsReady(); ++i) {
      // An update without a pump must leave the state alone. The pump then completes the read and
      // the second update acts on it, so each round adds one state.
      manager->Update();
      EXPECT_EQ(seen.back(), context->GetState()) << "nothing moves before the read is in";
      HierStreamHost::Pump();
      manager->Update();
      seen.push_back(context->GetState());
    }
    EXPECT_EQ(c.states, seen);
    EXPECT_EQ(c.dataStart, context->GetDataStart());
    EXPECT_EQ(5u, context->GetSectorCount());
    // Version 1.0 has no host words in its shorter records, so both read as the missing marker.
    // Record 2 belongs to sector 3, hence the 3 at the end of the two words.
    EXPECT_EQ(c.version == 1.0f ? GD::kMissingHostWord : 0xA003u, context->GetRecord(2)->hostWordA);
    EXPECT_EQ(c.version == 1.0f ? GD::kMissingHostWord : 0xB003u, context->GetRecord(2)->hostWordB);
    EXPECT_EQ(100u, context->GetRecord(4)->id);
    EXPECT_EQ(1u, context->GetRecord(4)->level);
    // A sector read at the data start of its format is valid.
    Nav::CGraphHandle* handle = context->CreateGraphHandle(3, 0, 0.0f, false);
    // Reading a real sector proves the data start: a wrong one would fetch bytes that do not parse
    // as sector 3. Its record index is 2, which is what the failure check takes.
    ASSERT_NE(nullptr, handle);
    Run(context, 4);
    EXPECT_TRUE(context->IsGraphReady(handle));
    EXPECT_FALSE(context->IsRecordFailed(2));
    EXPECT_EQ(0u, context->GetProfile().descriptorCount) << "no path object manager";
    // Each version gets a world of its own, and the cleared pointer keeps later code from touching
    // the destroyed one.
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

// Covers a context that loads, one without a Path and one whose stream does not exist, so that
// final states are checked as well as reading ones.
TEST_F(GraphContextTest, IsLoadingHoldsExactlyInTheReadingStates) {
  HierStreamHost::Files()["db.bin"] = WriteHierDatabase(MakeHierGrid(1.3f, true));
  Nav::CHierarchicalGraphManager* manager = MakeManager(
      "<Databases><Database>db<Path>db.bin</Path></Database><Database>byname</Database>"
      "<Database>missing<Path>nothing.bin</Path></Database></Databases>");
  ASSERT_NE(nullptr, manager);
  // Written only after the manager has started its contexts, which is too late for the one that
  // has nothing but its name.
  HierStreamHost::Files()["byname"] = "x";
  for (int i = 0; i < 5; ++i) {
    // The check runs before the pump, so the first round sees the states right after the start and
    // later rounds see one more step each.
    for (uint32_t k = 0; k < manager->GetContextCount(); ++k) {
      const CHierarchicalGraphManagerContext* context = manager->GetContextAt(k);
      const int32_t state = context->GetState();
      EXPECT_EQ(state >= 1 && state <= 4, context->IsLoading()) << state;
    }
    HierStreamHost::Pump();
    manager->Update();
  }
  EXPECT_EQ(CHierarchicalGraphManagerContext::kReady, manager->GetContext("db")->GetState());
  EXPECT_EQ(CHierarchicalGraphManagerContext::kFailed, manager->GetContext("missing")->GetState());
  EXPECT_EQ(CHierarchicalGraphManagerContext::kFailed, manager->GetContext("byname")->GetState())
      << "the stream of the name did not exist when the context started";
}

TEST_F(GraphContextTest, RefusedReadsAndForeignSectionsEndAsTheyShould) {
  // A header read past the file's end is refused: failed at once.
  HierStreamHost::Files()["db.bin"] = std::string(100, '\0');
  Nav::CHierarchicalGraphManager* manager =
      MakeManager("<Databases><Database>db<Path>db.bin</Path></Database></Databases>");
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(CHierarchicalGraphManagerContext::kFailed, manager->GetContext("db")->GetState());
  Wayfind::DestroyWorld(m_world);
  // A table that does not fit the file fails the context.
  std::string cut = WriteHierDatabase(MakeHierGrid(1.25f, true)).substr(0, 132 + 48 * 2);
  HierStreamHost::Files()["db.bin"] = cut;
  manager = MakeManager("<Databases><Database>db<Path>db.bin</Path></Database></Databases>");
  // One round is enough: the update that takes in the header also asks for the table and is
  // refused.
  HierStreamHost::Pump();
  manager->Update();
  EXPECT_EQ(CHierarchicalGraphManagerContext::kFailed, manager->GetContext("db")->GetState());
  Wayfind::DestroyWorld(m_world);
  // A path-object section of another version is dropped.
  HierGenDatabase database = MakeHierGrid(1.3f, true);
  database.pathObjectVersion = 2.0f;
  database.pathObjectCount = 3;
  CHierarchicalGraphManagerContext* context = MakeReady(database);
  ASSERT_NE(nullptr, context);
  EXPECT_TRUE(context->IsReady());
  // A dropped section leaves the profile at version 1.0 with no descriptors, instead of the 2.0
  // and the 3 in the stream.
  EXPECT_EQ(1.0f, context->GetProfile().version);
  EXPECT_EQ(0u, context->GetProfile().descriptorCount);
  // The three dropped entries still take up room in the stream. The data start is 140 + 240 + 24 =
  // 404, and leaving out the 24 would shift every sector.
  EXPECT_EQ(140u + 48 * 5 + 8 * 3, context->GetDataStart());
}

TEST_F(GraphContextTest, APoolWhoseBlockCannotBeHadFailsTheContext) {
  // One key asks for far too large a slot, the other for far too many slots, so each of the two
  // pools gets its turn to fail.
  for (const char* keys : {"<ConcreteSlotSize>300000</ConcreteSlotSize>", "<AbstractSlotsCount>5000</AbstractSlotsCount>"}) {
    SCOPED_TRACE(keys);
    HierStreamHost::Files()["db.bin"] = WriteHierDatabase(MakeHierGrid(1.3f, true));
    Nav::CHierarchicalGraphManager* manager =
        MakeManager(std::string("<Databases><Database>db<Path>db.bin</Path>") + keys + "</Database></Databases>");
    ASSERT_NE(nullptr, manager);
    HierStreamHost::Pump();
    // The failure shows after the first read alone, so the pools are made before the context can
    // become ready.
    manager->Update();
    EXPECT_EQ(CHierarchicalGraphManagerContext::kFailed, manager->GetContext("db")->GetState());
    // A failed context must answer a query with a refusal, even with no array and room for zero
    // ids.
    EXPECT_EQ(0, manager->GetContext("db")->CollectSectorsInRadius(Nav::CVector(1, 0, 1), 1.0f, 0, nullptr, 0, &m_count,
                                                                   false));
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

TEST_F(GraphContextTest, LoadAtInitTimeWaitsOnEachReadWithALimit) {
  HierStreamHost::Files()["db.bin"] = WriteHierDatabase(MakeHierGrid(1.3f, true));
  // Reads never complete (nothing pumps): the wait ends on the clock.
  WorldTestClock::s_stepPerReading = 1.0f;
  Nav::CHierarchicalGraphManager* manager = MakeManager(
      "<Databases><Database>db<Path>db.bin</Path><LoadAtInitTime>yes</LoadAtInitTime></Database></Databases>");
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(CHierarchicalGraphManagerContext::kFailed, manager->GetContext("db")->GetState());
  // The step is static and would otherwise speed up the clock of the tests that follow.
  WorldTestClock::s_stepPerReading = 0.0f;
}

// A host whose file thread completes a read while Init waits: every third
// reading of its clock (a millisecond apart) completes what is queued.
class LoadAtInitTimeTest : public GraphContextTest {
protected:
  // A static function, since the host block takes a plain function pointer. That is also why its
  // counters are static.
  static float PumpingClock() {
    // The reading is counted even while pumping is off, because the increment stands first in the
    // condition. Readings 3, 6, 9 and so on complete reads.
    if (++s_readings % 3 == 0 && s_pumping) s_completed += HierStreamHost::Pump();
    const float now = WorldTestClock::s_now;
    // Time passes by a millisecond per reading, so a wait still reaches its limit if the read
    // never completes.
    WorldTestClock::s_now += 0.001f;
    return now;
  }
  void ChangeBlock(Wayfind::CParamBlock& block) override {
    // The base sets up its block first. Replacing the clock before that call could be undone by
    // it.
    GraphContextTest::ChangeBlock(block);
    block.elapsedTime = PumpingClock;
  }
  void TearDown() override {
    // Pumping goes back on before the world is torn down, so that a context which waits for a
    // queued read there is not left waiting on a host that completes nothing.
    s_pumping = true;
    GraphContextTest::TearDown();
  }
  // A context over db.bin whose header read is queued.
  static CHierarchicalGraphManagerContext* StartContext() {
    CHierarchicalGraphManagerContext* context = new CHierarchicalGraphManagerContext(nullptr, "db");
    Nav::CData node;
    node.SetKey("Path");
    node.SetValue("db.bin");
    if (!context->ReadParam(&node) || !context->CreateReferencePositions() || !context->Init()) {
      delete context;
      return nullptr;
    }
    return context;
  }
  static int s_readings;
  // Counts only reads completed from inside the clock, that is, while some code was waiting on it.
  // A direct pump by a test does not add to it.
  static int s_completed;
  static bool s_pumping;
};
int LoadAtInitTimeTest::s_readings = 0;
int LoadAtInitTimeTest::s_completed = 0;
bool LoadAtInitTimeTest::s_pumping = true;

// A context that goes while a read of its header or of a sector is queued
// waits for the host to complete it before its buffers go, although this
// host's stream close neither waits nor cancels; nothing is left for the
// host to write into freed memory.
TEST_F(LoadAtInitTimeTest, AContextThatGoesWaitsForItsQueuedRead) {
  for (bool sector : {false, true}) {
    SCOPED_TRACE(sector ? "a sector read queued" : "the header read queued");
    HierStreamHost::Reset();
    HierStreamHost::Files()["db.bin"] = WriteHierDatabase(MakeHierGrid(1.3f, true));
    // Pumping is off before the context starts, so its header read is still queued when
    // StartContext returns.
    s_pumping = false;
    CHierarchicalGraphManagerContext* context = StartContext();
    ASSERT_NE(nullptr, context);
    if (sector) {
      // These pumps are made by the test itself, so they bring the context to ready without
      // touching the count of completed reads.
      for (int i = 0; i < 8 && context->IsLoading(); ++i) {
        HierStreamHost::Pump();
        context->LoadStep();
      }
      ASSERT_TRUE(context->IsReady());
      // The handle asks for the sector, and the update that follows is what puts its read in the
      // host's queue.
      ASSERT_NE(nullptr, context->CreateGraphHandle(3, 0, 0.0f, false));
      context->MainUpdate();
    }
    ASSERT_EQ(1, HierStreamHost::PendingReads());
    // From here on only the clock can complete the read, and only the destructor runs. A count of
    // one afterwards therefore shows that the destructor waited.
    s_completed = 0;
    s_pumping = true;
    delete context;
    EXPECT_EQ(0, HierStreamHost::PendingReads());
    EXPECT_EQ(1, s_completed);
  }
}

TEST_F(LoadAtInitTimeTest, ReadsThatCompleteWithinTheLimitLeaveTheContextReady) {
  for (float version : {1.3f, 1.0f}) {
    SCOPED_TRACE(version);
    HierStreamHost::Reset();
    s_completed = 0;
    HierStreamHost::Files()["db.bin"] = WriteHierDatabase(MakeHierGrid(version, true));
    // The context stands alone without a manager, so no update can help it along. All progress has
    // to happen inside Init.
    CHierarchicalGraphManagerContext context(nullptr, "db");
    const char* keys[][2] = {{"Path", "db.bin"}, {"LoadAtInitTime", "yes"}};
    for (const auto& key : keys) {
      Nav::CData node;
      node.SetKey(key[0]);
      node.SetValue(key[1]);
      ASSERT_TRUE(context.ReadParam(&node));
    }
    ASSERT_TRUE(context.CreateReferencePositions());
    EXPECT_TRUE(context.Init());
    EXPECT_EQ(CHierarchicalGraphManagerContext::kReady, context.GetState());
    EXPECT_FALSE(context.IsLoading());
    EXPECT_EQ(5u, context.GetSectorCount());
    // Header, table and (1.3) the path-object header, one at a time, each
    // completed by the host while Init waited on it.
    const int reads = version == 1.3f ? 3 : 2;
    // Both counts agree only if every read that was issued completed while Init waited. Version
    // 1.3 needs three and version 1.0 needs two, as it has no path-object header.
    EXPECT_EQ(reads, HierStreamHost::ReadCalls());
    EXPECT_EQ(reads, s_completed);
    EXPECT_EQ(1, HierStreamHost::MaxPendingReads());
  }
}

// ---- configuration

TEST_F(GraphContextTest, ContextKeysAndTheirRefusals) {
  Nav::CHierarchicalGraphManager* manager = MakeManager(
      "<Databases><Database>a<RunTimeMemory>4096</RunTimeMemory><StreamingMode>manual</StreamingMode></Database>"
      "<Database>b<RunTimeMemory>31</RunTimeMemory><AbstractSlotSize>8</AbstractSlotSize></Database>"
      "</Databases>");
  ASSERT_NE(nullptr, manager);
  // Looked up as "A" though it was configured as "a": names are compared without regard to case.
  CHierarchicalGraphManagerContext* a = manager->GetContext("A");
  CHierarchicalGraphManagerContext* b = manager->GetContext("b");
  ASSERT_TRUE(a && b);
  // A memory of 4096 gives 128 for both slot sizes and 31 gives 0, as a division by 32 that rounds
  // down would.
  EXPECT_EQ(16u, a->GetConcreteSlotsCount());
  EXPECT_EQ(128u, a->GetConcreteSlotSizeKb());
  EXPECT_EQ(128u, a->GetAbstractSlotSizeKb());
  EXPECT_TRUE(a->IsManualMode());
  // A size of 0 is accepted here as a setting, and the refusal of a key is a separate matter
  // tested below.
  EXPECT_EQ(0u, b->GetConcreteSlotSizeKb());
  EXPECT_EQ(8u, b->GetAbstractSlotSizeKb()) << "a later key overrides";

  const std::string longPath(128, 'p');
  const std::string longSplitter(256, 's');
  // The limits are tried from both sides: 127 characters pass for Path and 128 do not, 255 pass
  // for the splitter name and 256 do not. That leaves room for a terminating zero in buffers of
  // 128 and 256.
  const struct {
    std::string key;
    bool accepted;
  } cases[] = {{"<Path>" + std::string(127, 'p') + "</Path>", true},
               {"<Path>" + longPath + "</Path>", false},
               {"<UseDiMeshSplitter>" + std::string(255, 's') + "</UseDiMeshSplitter>", true},
               {"<UseDiMeshSplitter>" + longSplitter + "</UseDiMeshSplitter>", false},
               {"<StreamingMode>Sometimes</StreamingMode>", false},
               {"<HandleAIMeshes>maybe</HandleAIMeshes>", false},
               {"<EndiannessSwap>TRUE</EndiannessSwap>", true},
               {"<Unknown>1</Unknown>", false}};
  for (const auto& c : cases) {
    Nav::CData node;
    // Cuts the key out of its tag. For a Path tag the closing bracket is at index 5, so four
    // characters from index 1 give the name.
    node.SetKey(c.key.substr(1, c.key.find('>') - 1).c_str());
    // The value runs from behind the first closing bracket to the last opening one, which begins
    // the end tag.
    const size_t open = c.key.find('>') + 1;
    node.SetValue(c.key.substr(open, c.key.rfind('<') - open).c_str());
    // A new context for each key, so that a refused key cannot influence the next case.
    CHierarchicalGraphManagerContext context(nullptr, "x");
    EXPECT_EQ(c.accepted, context.ReadParam(&node)) << c.key.substr(0, 40);
  }
}

TEST_F(GraphContextTest, ADatabasesChildOfAnotherNameIsRefusedAndEarlierContextsStay) {
  Nav::CHierarchicalGraphManager manager;
  Nav::CWorldDefinition* definition =
      LoadDefinition("<Root><Databases><Database>one</Database><Data>two</Data><Database>three</Database>"
                     "</Databases></Root>");
  ASSERT_NE(nullptr, definition);
  Nav::CData* databases = definition->FindChild("Databases");
  ASSERT_NE(nullptr, databases);
  EXPECT_FALSE(manager.ReadParam(databases));
  // The refusal does not roll anything back, so a caller that sees false may still find contexts
  // in the manager.
  EXPECT_EQ(1u, manager.GetContextCount());
  EXPECT_NE(nullptr, manager.GetContext("ONE"));
  EXPECT_EQ(nullptr, manager.GetContext("three"));
}

// The cooked path data keeps an element with children as a named branch
// without text: a database or a traversal pool is named by its branch name
// there, by its text where it has one.
TEST_F(GraphContextTest, DatabasesAndTraversalPoolsWithoutTextGoByTheirBranchNames) {
  Nav::CHierarchicalGraphManager manager;
  // The first database has children and no text, so it goes by its branch name. The second has
  // both, and its text wins over the name "ignored".
  Nav::CWorldDefinition* definition = LoadDefinition(
      "<Root><Databases><Database Name=\"db\"><LoadAtInitTime>no</LoadAtInitTime></Database>"
      "<Database Name=\"ignored\">text</Database></Databases></Root>");
  ASSERT_NE(nullptr, definition);
  Nav::CData* databases = definition->FindChild("Databases");
  ASSERT_NE(nullptr, databases);
  EXPECT_TRUE(manager.ReadParam(databases));
  ASSERT_EQ(2u, manager.GetContextCount());
  EXPECT_NE(nullptr, manager.GetContext("db"));
  EXPECT_NE(nullptr, manager.GetContext("text"));
  EXPECT_EQ(nullptr, manager.GetContext("ignored"));
  Nav::CHierarchicalGraphManager* pools = MakeManager(
      "<Traversal Name=\"wander\"><Class>CRecordingHierarchicalHidingTraversal</Class><InstanceCount>1</InstanceCount>"
      "<TraversalAstarMemory>8</TraversalAstarMemory><HandleStrategy><Class>CHierarchicalSimpleHandleStrategy"
      "</Class></HandleStrategy></Traversal>"
      "<Traversal Name=\"other\">flee<Class>CRecordingHierarchicalHidingTraversal</Class><HandleStrategy><Class>"
      "CHierarchicalSimpleHandleStrategy</Class></HandleStrategy></Traversal>");
  ASSERT_NE(nullptr, pools);
  // The return value is the pool's place in the configuration, and -1 stands for an unknown name.
  // The second pool cannot be found by its branch name, because its text replaced it.
  EXPECT_EQ(0, pools->FindTraversalData("wander"));
  EXPECT_EQ(1, pools->FindTraversalData("flee")) << "the text first";
  EXPECT_EQ(-1, pools->FindTraversalData("other"));
}

TEST_F(GraphContextTest, TraversalPoolsHandOutInstancesInReleaseOrder) {
  // The script makes one of the three instances refuse its initialisation. The pool goes on with
  // the other two instead of failing the manager.
  HierarchicalScript().refusedInits = 1;
  Nav::CHierarchicalGraphManager* manager = MakeManager(
      "<Traversal>hide<Class>CRecordingHierarchicalHidingTraversal</Class><InstanceCount>3</InstanceCount>"
      "<TraversalAstarMemory>8</TraversalAstarMemory><HandleStrategy><Class>CHierarchicalSimpleHandleStrategy"
      "</Class></HandleStrategy></Traversal><DefaultSearchContextSize>400</DefaultSearchContextSize>");
  ASSERT_NE(nullptr, manager);
  // The size is static in the manager's class, so the key changes it for the whole process until
  // the world goes.
  EXPECT_EQ(400u, Nav::CHierarchicalGraphManager::GetDefaultSearchContextSize());
  const int32_t pool = manager->FindTraversalData("HIDE");
  ASSERT_EQ(0, pool);
  EXPECT_EQ(-1, manager->FindTraversalData("flee"));
  EXPECT_EQ(2u, manager->GetIdleCount(pool)) << "the instance that refused its node is gone";
  Nav::CHierarchicalGraphTraversal* first = manager->AcquireTraversal(pool);
  Nav::CHierarchicalGraphTraversal* second = manager->AcquireTraversal(pool);
  ASSERT_TRUE(first && second);
  // An empty pool and a pool index out of range both give null, so a caller must check each
  // result.
  EXPECT_EQ(nullptr, manager->AcquireTraversal(pool));
  EXPECT_EQ(nullptr, manager->AcquireTraversal(5));
  // The second instance is released before the first. It comes back first, so the pool is a queue
  // and not a stack.
  manager->ReleaseTraversal(second);
  manager->ReleaseTraversal(first);
  EXPECT_EQ(second, manager->AcquireTraversal(pool)) << "first released, first acquired";
  EXPECT_EQ(first, manager->AcquireTraversal(pool));
  // Both instances go back before the world is destroyed, so the pool is whole when it is torn
  // down.
  manager->ReleaseTraversal(first);
  manager->ReleaseTraversal(second);
  Wayfind::DestroyWorld(m_world);
  // Destroying the world puts the default of 3088 back, which keeps the 400 from leaking into
  // other worlds.
  EXPECT_EQ(3088u, Nav::CHierarchicalGraphManager::GetDefaultSearchContextSize());
}

TEST_F(GraphContextTest, TheManagerRefusesMalformedTraversals) {
  // In order: no name, no class, a class nobody registered, and a key the manager does not know.
  // Each one makes the whole manager fail.
  const char* cases[] = {"<Traversal><Class>CRecordingHierarchicalHidingTraversal</Class></Traversal>",
                         "<Traversal>t</Traversal>", "<Traversal>t<Class>NoSuchTraversal</Class></Traversal>",
                         "<Whatever>1</Whatever>"};
  for (const char* keys : cases) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(nullptr, MakeManager(keys));
  }
}

// ---- sector queries

TEST_F(GraphContextTest, SectorQueriesInBothLayouts) {
  // The same four squares of 5 m, with a level-1 sector over them, are described once by boxes and
  // once by cells. Apart from points on a shared face, both layouts must give the same answers.
  for (bool box : {true, false}) {
    SCOPED_TRACE(box ? "box" : "cell");
    CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, box));
    ASSERT_TRUE(context && context->IsReady());
    EXPECT_EQ(1, context->GetMaxLevel());
    EXPECT_EQ(1, context->FindSectorAt(Nav::CVector(1, 0, 1), 0, false));
    // The point is in the second column and the second row. At level 0 that is sector 4, at level
    // 1 it is the sector 100 that covers all four.
    EXPECT_EQ(4, context->FindSectorAt(Nav::CVector(7, 0, 9), 0, false));
    EXPECT_EQ(100, context->FindSectorAt(Nav::CVector(7, 0, 9), 1, false));
    // The result is a sector id, and 0 means that no sector holds the point.
    EXPECT_EQ(0, context->FindSectorAt(Nav::CVector(-1, 0, 1), 0, false));
    // A point on a shared face belongs to the first box (inclusive); the
    // cell rule puts it in the next cell.
    EXPECT_EQ(box ? 1 : 2, context->FindSectorAt(Nav::CVector(5, 0, 1), 0, false));
    int32_t ids[8];
    int32_t count = 0;
    // The circle spans 1 to 3 in x and z, so it stays inside sector 1.
    ASSERT_TRUE(context->CollectSectorsInRadius(Nav::CVector(2, 0, 2), 1.0f, 0, ids, 8, &count, false));
    EXPECT_EQ(1, count);
    // Here the circle spans 3.5 to 5.5 in x and crosses the border at 5, so sector 2 joins, in
    // ascending order.
    ASSERT_TRUE(context->CollectSectorsInRadius(Nav::CVector(4.5f, 0, 2), 1.0f, 0, ids, 8, &count, false));
    EXPECT_EQ((std::vector<int32_t>{1, 2}), std::vector<int32_t>(ids, ids + count));
    // The box touches all four sectors but the array has room for three. The call still succeeds,
    // so a full array can mean that there was more.
    ASSERT_TRUE(context->CollectSectorsInBox(Nav::CVector(0, 0, 0), Nav::CVector(9, 0, 9), 0, ids, 3, &count, false));
    EXPECT_EQ(3, count) << "at most max";
    // The segment runs along z = 1 and its width of 0.5 stays far from z = 5, so only the two
    // sectors of the first row are met.
    ASSERT_TRUE(context->CollectSectorsAlongSegment(Nav::CVector(1, 0, 1), Nav::CVector(9, 0, 1), 0.5f, 0, ids, 8,
                                                    &count, false));
    EXPECT_EQ((std::vector<int32_t>{1, 2}), std::vector<int32_t>(ids, ids + count));
    Wayfind::DestroyWorld(m_world);
  }
}

TEST_F(GraphContextTest, ACellBelowTheGridOriginIsRefused) {
  HierGenDatabase database = MakeHierGrid(1.3f, false);
  // Only the first sector's cell is moved below the origin. The other records stay valid, which
  // lets the test tell a bad record from a bad database.
  database.sectors[0].cell[2] = -1;
  CHierarchicalGraphManagerContext* context = MakeReady(database);
  ASSERT_TRUE(context && context->IsReady());
  EXPECT_TRUE(context->IsRecordFailed(0));
  EXPECT_FALSE(context->IsRecordFailed(1));
  // The failed record behaves like a sector that cannot be loaded: no handle can be had for it and
  // no point is found in it, while sector 2 is still found.
  EXPECT_EQ(nullptr, context->CreateGraphHandle(1, 0, 0.0f, false));
  EXPECT_EQ(0, context->FindSectorAt(Nav::CVector(1, 0, -1), 0, true));
  EXPECT_EQ(2, context->FindSectorAt(Nav::CVector(6, 0, 1), 0, false));
}

TEST_F(GraphContextTest, IdenticalBoxesAnswerWithTheFirstRecord) {
  HierGenDatabase database = MakeHierSquare(2, 1.3f);
  // The copy of sector 2 becomes record 4 with the id 9. Its box is equal to that of record 1 in
  // every number.
  database.sectors.push_back(database.sectors[1]);
  database.sectors.back().id = 9;
  CHierarchicalGraphManagerContext* context = MakeReady(database);
  ASSERT_TRUE(context && context->IsReady());
  // The later record names the earlier one, record 1, and has -1 as its first value. Record 1
  // itself holds 5, one past the index of its copy.
  EXPECT_EQ(-1, context->GetDuplicates(4)[0]);
  EXPECT_EQ(1, context->GetDuplicates(4)[1]);
  EXPECT_EQ(5, context->GetDuplicates(1)[0]);
  // Both queries answer with sector 2 alone. Reporting 9 as well would make callers load the same
  // ground twice.
  EXPECT_EQ(2, context->FindSectorAt(Nav::CVector(7, 0, 1), 0, false));
  int32_t ids[8];
  int32_t count = 0;
  ASSERT_TRUE(context->CollectSectorsInRadius(Nav::CVector(7, 0, 1), 0.5f, 0, ids, 8, &count, false));
  EXPECT_EQ((std::vector<int32_t>{2}), std::vector<int32_t>(ids, ids + count));
}

TEST_F(GraphContextTest, FindNodeByIdSearchesOwnThenBorderNodes) {
  CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, true));
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* handle = context->CreateGraphHandle(1, 0, 0.0f, false);
  Run(context, 4);
  ASSERT_TRUE(context->IsGraphReady(handle));
  const CBaseSlot* slot = handle->slot;
  // Sector 1 holds ids 1, 2, 3 | b, 6, 7, 8 | b, 11 | b, 12 | b, 13 | b.
  const struct {
    // An id may be asked for with or without the border bit: 3 finds the node stored as
    // 0x80000003. An id the sector does not hold, such as 5, gives null, shown here as 0.
    uint32_t asked;
    uint32_t found;
  } cases[] = {{1, 1}, {7, 7}, {0x80000003u, 0x80000003u}, {3, 0x80000003u}, {13, 0x8000000Du}, {5, 0}, {99, 0}};
  for (const auto& c : cases) {
    const uint8_t* node = context->FindNodeById(slot, c.asked);
    EXPECT_EQ(c.found, node ? GD::Word(node) : 0u) << c.asked;
  }
}

// ---- linking

// Every node's references of the ready sectors: twin rings hold exactly the
// copies of their id, parents and children name nodes of their ids.
void ExpectLinked(CHierarchicalGraphManagerContext* context, const std::vector<CBaseSlot*>& slots,
                  uint32_t unresolvedChild = 0) {
  // Counts how many loaded sectors hold a copy of each border node. Abstract ids are counted one
  // higher, to keep them apart from a concrete node with the same id.
  std::map<uint32_t, int> copies;
  for (CBaseSlot* slot : slots)
    for (uint32_t i = 0; i < slot->GetNodeCount(); ++i) {
      const bool concrete = slot->GetKind() == 1;
      // Concrete nodes have a stride that the header gives at byte 124. Abstract nodes take 32
      // bytes.
      const uint8_t* node = slot->GetNodes() + i * (concrete ? GD::Word(slot->GetHeader() + 124) : 32);
      if (GD::Word(node) & 0x80000000u) ++copies[GD::Word(node) + (concrete ? 0u : 1u)];
    }
  for (CBaseSlot* slot : slots) {
    const bool concrete = slot->GetKind() == 1;
    const uint32_t stride = concrete ? GD::Word(slot->GetHeader() + 124) : 32;
    const uint32_t twin = concrete ? GD::kConcreteTwin : GD::kAbstractTwin;
    for (uint32_t i = 0; i < slot->GetNodeCount(); ++i) {
      const uint8_t* node = slot->GetNodes() + i * stride;
      const uint32_t id = GD::Word(node);
      if (id & 0x80000000u) {
        // Follows the twin references from this copy until it is back at its start. The limit of
        // 100 stops a chain that loops without ever passing the start again.
        int length = 0;
        const uint8_t* walk = node;
        do {
          ASSERT_NE(nullptr, walk) << id;
          EXPECT_EQ(id, GD::Word(walk));
          walk = context->ResolveRef(GD::Word(walk + twin));
          ++length;
        } while (walk != node && length < 100);
        // The ring must be as long as the number of copies. A shorter one would mean that some
        // sector's copy was left out when the sectors were linked.
        EXPECT_EQ(copies[id + (concrete ? 0u : 1u)], length) << "ring of " << (id & 0x7FFFFFFF);
      }
      // Only concrete nodes must have a parent. For abstract nodes the link down to the child is
      // checked instead.
      const uint8_t* parent = context->ResolveRef(GD::Word(node + GD::kNodeParent));
      if (concrete) {
        EXPECT_NE(nullptr, parent) << "parent of " << (id & 0x7FFFFFFF);
      } else {
        const uint8_t* child = context->ResolveRef(GD::Word(node + GD::kAbstractChild));
        // The caller names the one abstract node whose child sector has gone. Its reference must
        // be empty, and there is no child left to check further.
        if (id == unresolvedChild) {
          EXPECT_EQ(nullptr, child);
          continue;
        }
        ASSERT_NE(nullptr, child) << "child of " << id;
        // Comparing addresses and not ids makes sure that the pair refers to these very nodes, in
        // both directions.
        const uint8_t* childParent = context->ResolveRef(GD::Word(child + GD::kNodeParent));
        EXPECT_EQ(node, childParent) << "child and parent name each other";
      }
    }
  }
}

TEST_F(GraphContextTest, LinkedSectorsCompleteRingsAndReferencesAndUnlinkingLeavesNoneBehind) {
  // Links are made when the second partner arrives, whichever that is. Loading sector 100 first
  // and last runs both sides of that work.
  for (bool abstractFirst : {false, true}) {
    SCOPED_TRACE(abstractFirst);
    CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, true));
    ASSERT_NE(nullptr, context);
    std::vector<uint32_t> order = {1, 2, 3, 4};
    if (abstractFirst) order.insert(order.begin(), 100);
    else order.push_back(100);
    std::vector<Nav::CGraphHandle*> handles;
    for (uint32_t id : order) {
      handles.push_back(context->CreateGraphHandle(id, 2, 0.0f, false));
      Run(context, 6);
    }
    for (Nav::CGraphHandle* handle : handles) ASSERT_TRUE(context->IsGraphReady(handle));
    std::vector<CBaseSlot*> slots;
    // The slots are listed by sector id and not by load order, so that sector 2 is at place 1 in
    // both passes.
    for (uint32_t id : {1u, 2u, 3u, 4u, 100u}) slots.push_back(SlotOf(context, id));
    ExpectLinked(context, slots);
    EXPECT_EQ(1, HierStreamHost::MaxPendingReads()) << "one read in flight";

    // Sector 2 leaves: no word of the others names its slot.
    CBaseSlot* leaving = SlotOf(context, 2);
    // The slot's index has to be taken now, as stale references are recognised by it after the
    // sector has gone.
    bool concrete = false;
    uint32_t index = 0;
    ASSERT_TRUE(context->LocateSlot(leaving, &concrete, &index));
    // Sector 2's handle is at place 2 when sector 100 was put in front, otherwise at place 1. The
    // handle must go before the sector can be unloaded.
    ASSERT_TRUE(context->ReleaseGraphHandle(handles[abstractFirst ? 2 : 1]));
    ASSERT_TRUE(context->ReleaseSector(2, true));
    EXPECT_EQ(CBaseSlot::kFree, leaving->state);
    slots.erase(slots.begin() + 1);
    for (CBaseSlot* slot : slots) {
      const bool c = slot->GetKind() == 1;
      const uint32_t stride = c ? GD::Word(slot->GetHeader() + 124) : 32;
      for (uint32_t i = 0; i < slot->GetNodeCount(); ++i) {
        const uint8_t* node = slot->GetNodes() + i * stride;
        // All three reference words are looked at, whatever kind of node it is.
        for (uint32_t offset : {16u, 20u, 24u}) {
          const uint32_t word = GD::Word(node + offset);
          // A word is stale only if it is resolved, names the concrete pool and names the freed
          // index. Without the middle test a reference to an abstract slot with the same index
          // would count as one.
          EXPECT_FALSE(GD::IsResolved(word) && GD::RefIsConcrete(word) && GD::RefSlot(word) == index)
              << "word " << offset << " of node " << (GD::Word(node) & 0x7FFFFFFF);
        }
      }
    }
    // The abstract node of sector 2 lost its child; the ring of border node
    // 3 keeps sector 1's copy alone.
    const uint8_t* upper = context->FindNodeById(SlotOf(context, 100), 1002);
    ASSERT_NE(nullptr, upper);
    // The child word is back to the plain id 9. The top bit is set on both sides so that it plays
    // no part in the comparison.
    EXPECT_EQ(0x80000000u | 0x80000009u, GD::Word(upper + GD::kAbstractChild) | 0x80000000u);
    // The remaining rings must have closed up again around the missing copies, with node 1002 as
    // the only one without a child.
    ExpectLinked(context, slots, 1002);
    Wayfind::DestroyWorld(m_world);
  }
}

TEST_F(GraphContextTest, PastTheFixUpLimitParentReferencesStayUnresolved) {
  HierGenDatabase database;
  database.version = 1.3f;
  HierGenSector lower;
  lower.id = 1;
  // The numbers are pairs of lowest and highest value for x, y and z.
  const float box[6] = {0, 100, -1, 1, 0, 100};
  std::copy(box, box + 6, lower.box);
  // The nodes fill a field of 100 by 50 and all name abstract node 7000 as their parent, so one
  // arriving sector has 5000 references to fix.
  for (uint32_t i = 0; i < 5000; ++i)
    lower.nodes.push_back({i + 1, static_cast<float>(i % 100), 0.0f, static_cast<float>(i / 100), 0x80000000u | 7000u,
                           0});
  HierGenSector upper;
  upper.id = 2;
  upper.level = 1;
  std::copy(box, box + 6, upper.box);
  // The child is node 4500, chosen to lie beyond the first 4096 so that its link is counted
  // separately.
  upper.nodes.push_back({7000, 50, 0, 50, 0, 0x80000000u | 4500u});
  database.sectors = {lower, upper};
  CHierarchicalGraphManagerContext* context =
      MakeReady(database, "<ConcreteSlotSize>256</ConcreteSlotSize><AbstractSlotsCount>2</AbstractSlotsCount>");
  ASSERT_NE(nullptr, context);
  // The concrete sector comes first. Its parents stay unresolved until the abstract sector
  // arrives, and all the fixing then falls into one link.
  Nav::CGraphHandle* a = context->CreateGraphHandle(1, 2, 0.0f, false);
  Run(context, 6);
  Nav::CGraphHandle* b = context->CreateGraphHandle(2, 2, 0.0f, false);
  Run(context, 6);
  ASSERT_TRUE(context->IsGraphReady(a) && context->IsGraphReady(b));
  CBaseSlot* slot = SlotOf(context, 1);
  uint32_t resolved = 0;
  // Counts the resolved parent words. The stride is read here from a single byte of the header,
  // which is enough while it is below 256.
  for (uint32_t i = 0; i < slot->GetNodeCount(); ++i)
    resolved += GD::IsResolved(GD::Word(slot->GetNodes() + i * slot->GetHeader()[124] + GD::kNodeParent)) ? 1 : 0;
  // 4096 fix-ups, and node 4500 as the abstract node's child (beyond them).
  EXPECT_EQ(4097u, resolved);
}

// ---- handles and streaming

TEST_F(GraphContextTest, LoadPressureFollowsTheSlotsWanted) {
  CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, true));
  ASSERT_NE(nullptr, context);
  // The values sit on both sides of each step: up to 4 wanted slots give 1, up to 8 give 2, up to
  // 16 give 3, and more give 4. With the default of 16 slots these are a quarter, a half and all
  // of them.
  const uint32_t wanted[] = {0, 1, 4, 5, 8, 9, 16, 17};
  const int32_t pressure[] = {0, 1, 1, 2, 2, 3, 3, 4};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(pressure[i], context->GetLoadPressure(0, wanted[i])) << wanted[i];
    // Either pool alone can raise the pressure, and the steps are the same for both.
    EXPECT_EQ(pressure[i], context->GetLoadPressure(wanted[i], 0)) << wanted[i];
  }
}

TEST_F(GraphContextTest, HandleKindsSetTheSlotsPriority) {
  CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, true));
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* low = context->CreateGraphHandle(1, 0, 0.0f, false);
  Nav::CGraphHandle* high = context->CreateGraphHandle(1, 2, 0.0f, false);
  Run(context, 4);
  ASSERT_TRUE(context->IsGraphReady(low) && context->IsGraphReady(high));
  CBaseSlot* slot = SlotOf(context, 1);
  // Of several handles on one sector the strongest decides: kind 2 gives priority 4 and kind 0
  // gives 2. When the stronger one goes, the priority falls back at once.
  EXPECT_EQ(4, slot->priority);
  ASSERT_TRUE(context->ReleaseGraphHandle(high));
  EXPECT_EQ(2, slot->priority);
  EXPECT_FALSE(context->ReleaseGraphHandle(high)) << "already free";
  EXPECT_EQ(nullptr, context->CreateGraphHandle(77, 0, 0.0f, false)) << "unknown sector";
}

TEST_F(GraphContextTest, AWeakHandleGoesAfterThirtyThreeIdleUpdates) {
  CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, true));
  ASSERT_NE(nullptr, context);
  // A clock that passes 1 ms per reading: no update repeats, so the update
  // that links the sector is the last one with work.
  WorldTestClock::s_stepPerReading = 0.001f;
  Nav::CGraphHandle* handle = context->CreateGraphHandle(1, 1, 0.0f, false);
  // Stops at the very update that makes the sector ready, because the idle updates are counted
  // from there.
  for (int i = 0; i < 10 && !context->IsGraphReady(handle); ++i) Run(context, 1);
  ASSERT_TRUE(context->IsGraphReady(handle));
  const uint32_t freeBefore = context->CountFreeHandles();
  ASSERT_TRUE(context->ReleaseGraphHandle(handle));
  // The free count does not move, since releasing the last handle of a ready sector turns it into
  // a weak one that still holds the slot.
  EXPECT_EQ(freeBefore, context->CountFreeHandles()) << "kept as a weak handle";
  CBaseSlot* slot = SlotOf(context, 1);
  EXPECT_EQ(2, slot->priority);
  // After 32 idle updates the slot is still ready. The 33rd gives the handle back, and only the
  // update after that frees the slot.
  for (int i = 0; i < 32; ++i) context->MainUpdate();
  EXPECT_EQ(CBaseSlot::kReady, slot->state);
  context->MainUpdate();
  EXPECT_EQ(freeBefore + 1, context->CountFreeHandles());
  context->MainUpdate();
  EXPECT_EQ(CBaseSlot::kFree, slot->state) << "released, then unloaded";
  WorldTestClock::s_stepPerReading = 0.0f;
}

TEST_F(GraphContextTest, AGroupsRepeatedSectorUsesNoHandle) {
  CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, true));
  ASSERT_NE(nullptr, context);
  const uint32_t freeBefore = context->CountFreeHandles();
  // Between Begin and End the handles are chained to the first one. The call returns that head
  // each time, so the caller keeps one pointer for the whole group.
  context->BeginHandleGroup();
  Nav::CGraphHandle* head = context->CreateGraphHandle(1, 2, 1.0f, true);
  // The kind, protection and lock passed here do not count, because a member takes them from the
  // head.
  EXPECT_EQ(head, context->CreateGraphHandle(2, 0, 0.0f, false));
  EXPECT_EQ(head, context->CreateGraphHandle(1, 0, 0.0f, false));
  context->EndHandleGroup();
  // Three calls took two handles, as sector 1 was in the group already.
  EXPECT_EQ(freeBefore - 2, context->CountFreeHandles());
  ASSERT_NE(nullptr, head->next);
  EXPECT_EQ(2, head->next->kind) << "copied from the head";
  EXPECT_TRUE(head->next->lock);
  EXPECT_EQ(head->sequence, head->next->sequence);
  Run(context, 10);
  EXPECT_TRUE(context->IsGraphReady(head));
  // The clone has handles of its own on the same slots, so it is ready without any read and is
  // released separately from the original.
  Nav::CGraphHandle* clone = context->CloneGraphHandle(head);
  ASSERT_NE(nullptr, clone);
  EXPECT_EQ(head->next->slot, clone->next->slot);
  EXPECT_TRUE(context->IsGraphReady(clone));
  EXPECT_FALSE(context->ReleaseGraphHandle(clone->next)) << "only heads";
  EXPECT_TRUE(context->ReleaseGraphHandle(clone));
  EXPECT_TRUE(context->ReleaseGraphHandle(head));
}

// One slot per pool: each eviction rule on its own.
TEST_F(GraphContextTest, EvictionRulesInOrder) {
  const std::string oneSlot = "<ConcreteSlotsCount>1</ConcreteSlotsCount>";
  // With a single concrete slot, any second sector must either evict the first or wait. The steps
  // build on one another: each starts from the slot as the previous one left it.
  CHierarchicalGraphManagerContext* context = MakeReady(MakeHierSquare(2, 1.3f), oneSlot);
  ASSERT_NE(nullptr, context);
  CBaseSlot* slot = context->GetConcretePool()->GetSlot(0);
  // Rule 1: the free slot.
  Nav::CGraphHandle* first = context->CreateGraphHandle(1, 0, 0.0f, false);
  EXPECT_EQ(slot, first->slot);
  // A prefetch never evicts.
  EXPECT_TRUE(context->RequestSector(2));
  EXPECT_EQ(1u, slot->record->id);
  ASSERT_TRUE(context->ReleaseGraphHandle(first));
  EXPECT_EQ(CBaseSlot::kFree, slot->state) << "a requested slot is freed with its last handle";
  // Rule 3: a prefetch slot is taken over, unless its read is in flight.
  EXPECT_TRUE(context->RequestSector(2));
  EXPECT_EQ(1, slot->priority);
  // The update starts the read, and from then on the host writes into the slot's buffer. Giving
  // the slot away now would let that read land in another sector's data.
  context->MainUpdate();
  EXPECT_EQ(CBaseSlot::kReading, slot->state);
  Nav::CGraphHandle* waiting = context->CreateGraphHandle(3, 0, 0.0f, false);
  EXPECT_TRUE(waiting->waiting) << "the prefetch being read is skipped";
  HierStreamHost::Pump();
  // The same update that takes in the finished prefetch also serves the waiting handle, so the
  // slot is at once requested again, for sector 3.
  context->MainUpdate();
  EXPECT_EQ(slot, waiting->slot) << "served once the prefetch was read";
  EXPECT_EQ(3u, slot->record->id);
  EXPECT_EQ(CBaseSlot::kRequested, slot->state);
  Run(context, 4);
  ASSERT_TRUE(context->IsGraphReady(waiting));
  // Rule 4: a ready slot that only a weak handle holds.
  ASSERT_TRUE(context->ReleaseGraphHandle(waiting));
  // Eviction of a ready slot takes two steps. The slot is only marked as released here, and a
  // later update unlinks it and gives it to the new handle.
  Nav::CGraphHandle* next = context->CreateGraphHandle(4, 0, 0.0f, false);
  EXPECT_TRUE(next->waiting);
  EXPECT_EQ(CBaseSlot::kReleased, slot->state);
  Run(context, 6);
  ASSERT_TRUE(context->IsGraphReady(next));
  EXPECT_EQ(4u, slot->record->id);
  // Rule 5: a lower priority that no protecting handle holds.
  Nav::CGraphHandle* higher = context->CreateGraphHandle(1, 2, 0.0f, false);
  EXPECT_TRUE(next->waiting && !next->lost) << "no protection: it counts a loss and waits";
  EXPECT_EQ(1u, next->lostCount);
  Run(context, 6);
  EXPECT_TRUE(context->IsGraphReady(higher));
  // A protected holder keeps its slot against a higher priority...
  Nav::CGraphHandle* protectedHandle = context->CreateGraphHandle(1, 0, 100.0f, false);
  Step(0.1f);
  context->ReleaseGraphHandle(higher);
  context->ReleaseGraphHandle(next);
  Step(0.1f);
  // Kind 2 would win on priority alone, as it did in the rule before, so the refusal can only come
  // from the protection.
  Nav::CGraphHandle* refused = context->CreateGraphHandle(2, 2, 0.0f, false);
  EXPECT_TRUE(refused->waiting);
  EXPECT_EQ(1u, slot->record->id);
  // Rule 6: same priority, an older request holds it: none.
  context->ReleaseGraphHandle(refused);
  context->ReleaseGraphHandle(protectedHandle);
  // Sector 1 is still in the slot, so this handle holds it without a new read. It is the older of
  // two requests with equal priority.
  Nav::CGraphHandle* older = context->CreateGraphHandle(1, 1, 0.0f, false);
  Run(context, 2);
  Nav::CGraphHandle* newer = context->CreateGraphHandle(2, 1, 0.0f, false);
  EXPECT_TRUE(newer->waiting) << "an older request of the same priority keeps the slot";
  EXPECT_EQ(1u, slot->record->id);
  context->ReleaseGraphHandle(newer);
  context->ReleaseGraphHandle(older);
}

TEST_F(GraphContextTest, ManualModeLosesAHandleAtOnceAndNeverEvicts) {
  // In manual mode only explicit requests bring sectors in, so a handle never waits for one.
  CHierarchicalGraphManagerContext* context =
      MakeReady(MakeHierSquare(2, 1.3f), "<StreamingMode>Manual</StreamingMode><ConcreteSlotsCount>1</ConcreteSlotsCount>");
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* handle = context->CreateGraphHandle(1, 2, 0.0f, false);
  ASSERT_NE(nullptr, handle);
  // The handle itself is still given out and has to be released, although it is lost from the
  // start.
  EXPECT_TRUE(handle->lost);
  EXPECT_TRUE(context->IsGraphLost(handle));
  context->ReleaseGraphHandle(handle);
  // The sector is requested by hand and read, but two rounds do not get it as far as being linked.
  // A handle made too early is lost even then.
  EXPECT_TRUE(context->RequestSector(1));
  Run(context, 2);
  Nav::CGraphHandle* raise = context->CreateGraphHandle(1, 2, 0.0f, false);
  EXPECT_TRUE(raise->lost) << "read but not linked: not ready";
  context->ReleaseGraphHandle(raise);
  // As before, the request reports true and yet the slot keeps sector 1.
  EXPECT_TRUE(context->RequestSector(2));
  EXPECT_EQ(1u, context->GetConcretePool()->GetSlot(0)->record->id) << "never evicts";
}

TEST_F(GraphContextTest, ReferencePositionsRequeryAfterFourMetres) {
  CHierarchicalGraphManagerContext* context = MakeReady(MakeHierSquare(3, 1.3f));
  ASSERT_NE(nullptr, context);
  // These are static because a lambda without captures is needed to serve as a plain function
  // pointer, and such a lambda can reach static variables only.
  static Nav::CVector s_position;
  static float s_radius;
  s_position = Nav::CVector(7.5f, 0, 7.5f);
  s_radius = 1.0f;
  auto callback = [](Nav::CVector* position, float* radius) {
    *position = s_position;
    *radius = s_radius;
    return true;
  };
  // Index 0 is refused, and index 1 is taken.
  EXPECT_FALSE(context->SetReferencePosition(0, callback));
  ASSERT_TRUE(context->SetReferencePosition(1, callback));
  Run(context, 8);
  // The point 7.5, 7.5 is the middle of a 3 by 3 square with sides of 5 m, which is sector 5.
  Nav::CGraphHandle* graph = context->GetReferencePositionGraph(1);
  ASSERT_NE(nullptr, graph);
  EXPECT_TRUE(context->IsGraphReady(graph));
  EXPECT_EQ(5u, graph->record->id);
  // At x = 11.4 the position is already in the next sector. The graph still stays the old one,
  // since only the distance moved since the last query counts.
  s_position = Nav::CVector(7.5f + 3.9f, 0, 7.5f);
  Run(context, 3);
  EXPECT_EQ(graph, context->GetReferencePositionGraph(1)) << "3.9 m keeps the chains";
  // At z = 11.5 the point is exactly 4 m from the last queried position, so the limit itself
  // already triggers a query. The third row's middle sector is 8.
  s_position = Nav::CVector(7.5f, 0, 7.5f + 4.0f);
  Run(context, 8);
  Nav::CGraphHandle* moved = context->GetReferencePositionGraph(1);
  ASSERT_NE(nullptr, moved);
  EXPECT_EQ(8u, moved->record->id) << "4 m re-queries";
  EXPECT_TRUE(context->ClearReferencePosition(1));
  // Clearing a position that is not set is refused, and its graph is gone with the first call.
  EXPECT_FALSE(context->ClearReferencePosition(1));
  EXPECT_EQ(nullptr, context->GetReferencePositionGraph(1));
}

TEST_F(GraphContextTest, WithoutTheTaskTheUpdateRepeatsWhileUnderItsBudget) {
  CHierarchicalGraphManagerContext* context = MakeReady(MakeHierSquare(2, 1.3f));
  ASSERT_NE(nullptr, context);
  // Four handles give the update more than one piece of work, without which it would have no
  // reason to repeat.
  for (uint32_t id = 1; id <= 4; ++id) context->CreateGraphHandle(id, 0, 0.0f, false);
  // Reads complete one per pump: after the fourth, every link step of all
  // four sectors runs within one update on a clock that stands still.
  for (int i = 0; i < 8; ++i) {
    HierStreamHost::Pump();
    context->MainUpdate();
  }
  EXPECT_GT(context->GetMaxRepetitionDepth(), 2);
  EXPECT_EQ(1, HierStreamHost::MaxPendingReads());
  // A clock that passes 0.3 ms per reading allows one repetition at most.
  CHierarchicalGraphManagerContext* slow = MakeReady(MakeHierSquare(2, 1.3f));
  ASSERT_NE(nullptr, slow);
  for (uint32_t id = 1; id <= 4; ++id) slow->CreateGraphHandle(id, 0, 0.0f, false);
  WorldTestClock::s_stepPerReading = 0.0003f;
  for (int i = 0; i < 8; ++i) {
    HierStreamHost::Pump();
    slow->MainUpdate();
  }
  // Back to a clock that stands still, before the result is checked, so a failure leaves nothing
  // behind.
  WorldTestClock::s_stepPerReading = 0.0f;
  EXPECT_LE(slow->GetMaxRepetitionDepth(), 1);
}

TEST_F(GraphContextTest, WithTheTaskTheUpdateRepeatsAsTheTimeManagerAllows) {
  HierStreamHost::Files()["db.bin"] = WriteHierDatabase(MakeHierSquare(2, 1.3f));
  Nav::CHierarchicalGraphManager* manager = MakeManager(
      "<Databases><Database>db<Path>db.bin</Path></Database></Databases>",
      "<TimeMgt><Aperiodic Name=\"CHierarchicalGraphManager::MainUpdate\"><Priority>1</Priority><MaxCall>2</MaxCall>"
      "</Aperiodic></TimeMgt>");
  ASSERT_NE(nullptr, manager);
  CHierarchicalGraphManagerContext* context = manager->GetContext("db");
  // The world's step is used instead of a direct update, because the task runs only as part of a
  // frame.
  for (int i = 0; i < 4 && !context->IsReady(); ++i) {
    HierStreamHost::Pump();
    Step(0.1f);
  }
  ASSERT_TRUE(context->IsReady());
  Nav::CGraphHandle* handles[4];
  for (uint32_t id = 1; id <= 4; ++id) handles[id - 1] = context->CreateGraphHandle(id, 0, 0.0f, false);
  for (int i = 0; i < 30; ++i) {
    HierStreamHost::Pump();
    Step(0.1f);
  }
  for (Nav::CGraphHandle* handle : handles) EXPECT_TRUE(context->IsGraphReady(handle));
  // At least one repetition shows that the task was really asked for more time, and at most two
  // shows that its limit held.
  EXPECT_GE(context->GetMaxRepetitionDepth(), 1);
  EXPECT_LE(context->GetMaxRepetitionDepth(), 2) << "two steps of the task per frame";
}

TEST_F(GraphContextTest, ASectorThatCannotBeReadOrUsedFailsForGood) {
  HierGenDatabase database = MakeHierSquare(2, 1.3f);
  // Sector 2's edge names a node beyond its count.
  std::string stream = WriteHierDatabase(database);
  const uint32_t dataStart = 140 + 48 * 4;
  uint32_t offset2 = 0;
  // The second record starts 48 bytes into the table at 132, and its data offset is the word at
  // byte 36.
  std::memcpy(&offset2, &stream[132 + 48 + 36], 4);
  const uint32_t stride = database.NodeStride();
  // Finds the first edge of sector 2: past the data start of 332 and the sector's offset come 8
  // bytes and its nine nodes.
  const size_t edge0 = dataStart + offset2 + 8 + 9 * stride;
  const uint32_t bad = 40;
  // The sector has nine nodes, so a target of 40 lies outside them. The bytes arrive in full, and
  // only the check of their contents can refuse the sector.
  std::memcpy(&stream[edge0 + 8], &bad, 4);
  HierStreamHost::Files()["db.bin"] = stream;
  Nav::CHierarchicalGraphManager* manager =
      MakeManager("<Databases><Database>db<Path>db.bin</Path><ConcreteSlotSize>1</ConcreteSlotSize></Database></Databases>");
  CHierarchicalGraphManagerContext* context = manager->GetContext("db");
  for (int i = 0; i < 4; ++i) {
    HierStreamHost::Pump();
    manager->Update();
  }
  ASSERT_TRUE(context->IsReady());
  Nav::CGraphHandle* broken = context->CreateGraphHandle(2, 0, 0.0f, false);
  Run(context, 4);
  // The handle that was waiting turns lost, and the record is marked. From then on new handles and
  // requests for the sector are refused without another read.
  EXPECT_TRUE(broken->lost);
  EXPECT_TRUE(context->IsRecordFailed(1));
  EXPECT_EQ(nullptr, context->CreateGraphHandle(2, 0, 0.0f, false));
  EXPECT_FALSE(context->RequestSector(2));
  // A refused read fails its sector too.
  HierStreamHost::s_refuseReads = 1;
  Nav::CGraphHandle* refused = context->CreateGraphHandle(3, 0, 0.0f, false);
  Run(context, 2);
  EXPECT_TRUE(refused->lost);
  EXPECT_TRUE(context->IsRecordFailed(2));
  Nav::CGraphHandle* fine = context->CreateGraphHandle(1, 0, 0.0f, false);
  Run(context, 4);
  EXPECT_TRUE(context->IsGraphReady(fine));
  // A lost handle still occupies its place until it is released.
  context->ReleaseGraphHandle(broken);
  context->ReleaseGraphHandle(refused);
}

// Without a Path a sector is read by its id, size and host words: into the
// slot's buffer, or (ExternalSlotMemory) into host memory whose address the
// host hands back, when the read completes later or already inside the
// call. A context only becomes ready over its Path, so the test drops the
// Path once the table is in.
TEST_F(GraphContextTest, WithoutAPathSectorsAreReadByIdAndHostWords) {
  const struct {
    const char* name;
    bool hostMemory;
    bool completeInCall;
  } cases[] = {{"into the slot", false, false}, {"into host memory", true, false}, {"host memory at once", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HierStreamHost::Reset();
    const HierGenDatabase database = MakeHierGrid(1.3f, true);
    CHierarchicalGraphManagerContext* context =
        MakeReady(database, c.hostMemory ? "<ExternalSlotMemory>yes</ExternalSlotMemory>" : "");
    // The context gets this far over its Path. The switches to reading by id are set only after
    // that, so header and table come from the stream.
    ASSERT_TRUE(context && context->IsReady());
    Nav::CData path;
    path.SetKey("Path");
    path.SetValue("");
    ASSERT_TRUE(context->ReadParam(&path));
    // Each sector is registered under its id together with the host words of its record, in the
    // same layout it has in the stream.
    for (const HierGenSector& sector : database.sectors)
      HierStreamHost::SectorsById()[sector.id] = {WriteHierSectorImage(database, sector), sector.hostWordA,
                                                  sector.hostWordB};
    HierStreamHost::s_readById = true;
    HierStreamHost::s_hostMemory = c.hostMemory;
    HierStreamHost::s_completeInCall = c.completeInCall;
    // Four concrete sectors and the abstract one, so both pools are filled through this way of
    // reading.
    Nav::CGraphHandle* chain = LoadChain(context, {1, 2, 3, 4, 100});
    ASSERT_NE(nullptr, chain);
    std::set<uint32_t> ids;
    // Each call must carry the size and both words of the record with that id. Swapped words would
    // show up here.
    for (const HierStreamHost::ByIdRead& read : HierStreamHost::ByIdReads()) {
      const Nav::CSectorRecord* record = context->FindRecord(read.id);
      ASSERT_NE(nullptr, record);
      EXPECT_EQ(record->dataSize, read.size);
      EXPECT_EQ(record->hostWordA, read.wordA);
      EXPECT_EQ(record->hostWordB, read.wordB);
      ids.insert(read.id);
    }
    // Five calls with five different ids mean that each sector was read exactly once.
    EXPECT_EQ(5u, HierStreamHost::ByIdReads().size());
    EXPECT_EQ((std::set<uint32_t>{1, 2, 3, 4, 100}), ids);
    EXPECT_EQ(0xB003u, context->FindRecord(3)->hostWordB);
    // At most one and not exactly one, as a read that completes inside the call never needs to be
    // pending.
    EXPECT_LE(HierStreamHost::MaxPendingReads(), 1);
    for (uint32_t id : ids) {
      const CBaseSlot* slot = SlotOf(context, id);
      ASSERT_NE(nullptr, slot);
      // With host memory the slot uses the host's block directly and its capacity is just the size
      // of the data. Otherwise the host must not have handed out any memory.
      if (c.hostMemory) {
        EXPECT_EQ(HierStreamHost::HostMemoryOf(id), slot->GetBuffer()) << id;
        EXPECT_EQ(slot->record->dataSize, slot->GetCapacity());
      } else {
        EXPECT_EQ(nullptr, HierStreamHost::HostMemoryOf(id));
      }
    }
    // Linked as sectors read from the stream are: the border node shared
    // by sectors 1 and 2 is found once, the level-1 node reaches its child.
    Nav::CCollectedNode out[64];
    EXPECT_EQ(9, context->CollectNodes(chain, Nav::CVector(2, -1, 2), Nav::CVector(8, 1, 8), false, out, 64, true,
                                       nullptr, nullptr));
    ASSERT_TRUE(context->SelectNodeById(chain, 1001));
    EXPECT_EQ(7, context->GetChildNode(chain));
    // A sector the host does not know fails.
    ASSERT_TRUE(context->ReleaseGraphHandle(chain));
    // The sector is unloaded before the host forgets it. As long as it stayed in its slot, a new
    // handle would need no read and could not fail.
    ASSERT_TRUE(context->ReleaseSector(4, true));
    HierStreamHost::SectorsById().erase(4);
    Nav::CGraphHandle* unknown = context->CreateGraphHandle(4, 2, 0.0f, false);
    ASSERT_NE(nullptr, unknown);
    Run(context, 2);
    EXPECT_TRUE(unknown->lost);
    EXPECT_TRUE(context->IsRecordFailed(3));
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

TEST_F(GraphContextTest, ListenersHearSectorsComeAndGo) {
  CHierarchicalGraphManagerContext* context = MakeReady(MakeHierSquare(2, 1.3f));
  ASSERT_NE(nullptr, context);
  // Static for the lambdas below, which have no captures, and cleared because its contents outlive
  // one run of the test.
  static std::vector<std::string> s_heard;
  s_heard.clear();
  auto added = [](CHierarchicalGraphManagerContext*, CBaseSlot* slot, void* user) {
    s_heard.push_back(std::string(static_cast<const char*>(user)) + "+" + std::to_string(slot->record->id));
  };
  auto removed = [](CHierarchicalGraphManagerContext*, CBaseSlot* slot, void* user) {
    s_heard.push_back(std::string(static_cast<const char*>(user)) + "-" + std::to_string(slot->record->id));
  };
  // The user pointer marks which registration was called. The arrays are not constant because the
  // listener takes a plain void pointer.
  char a[] = "a";
  char b[] = "b";
  ASSERT_TRUE(context->AddSectorAddedListener(added, a));
  ASSERT_TRUE(context->AddSectorAddedListener(added, b));
  ASSERT_TRUE(context->AddSectorRemovedListener(removed, a));
  Nav::CGraphHandle* handle = context->CreateGraphHandle(3, 0, 0.0f, false);
  Run(context, 4);
  // A registration is found by function and user pointer together. Removing the one of "a" works
  // once, and the removal listener with the same user pointer stays.
  EXPECT_TRUE(context->RemoveSectorAddedListener(added, a));
  EXPECT_FALSE(context->RemoveSectorAddedListener(added, a));
  context->ReleaseGraphHandle(handle);
  context->ReleaseSector(3, true);
  // Listeners are called in the order they were added. The slot still has its record when the
  // removal is reported, since the listener reads the id from it.
  EXPECT_EQ((std::vector<std::string>{"a+3", "b+3", "a-3"}), s_heard);
}

}  // namespace

namespace {

// The 2 x 2 square with a two-cell mesh at the end of each concrete
// sector's data (sector i's mesh has id i): a "Wayfind Mesh" stream of
// version 5, or an in-place image.
HierGenDatabase MeshedSquare(bool stream) {
  HierGenDatabase database = MakeHierSquare(2, 1.3f);
  int32_t id = 1;
  for (HierGenSector& sector : database.sectors) {
    const AiMeshFixture mesh = TwoCellTestMesh(id++, 0.5f);
    // The mesh bytes have to fit the keys used later: a stream is parsed, an image is used as it
    // lies in memory.
    const std::string bytes = stream ? AiMeshStream(mesh, 5) : AiMeshImage(mesh);
    sector.hasMesh = true;
    sector.mesh.assign(bytes.begin(), bytes.end());
  }
  return database;
}

// The keys of the three ways a sector's mesh is loaded, with the form its
// image must have.
struct SectorMeshForm {
  // Configuration text put behind HandleAIMeshes when a context is made.
  const char* keys;
  bool stream;
};
// The order counts, since a test below tells the forms apart by index: 0 is parsed into the parse
// buffer, 1 is used inside the sector's image, 2 is used in the copy buffer.
const SectorMeshForm kSectorMeshForms[] = {
    {"", true},
    {"<MaxAIMeshSize>0</MaxAIMeshSize>", false},
    {"<MaxAIMeshSize>0</MaxAIMeshSize><MaxAIMeshSizeReuse>4</MaxAIMeshSizeReuse>"
     "<AllowUnstreamedDataReuse>yes</AllowUnstreamedDataReuse><UseDiMeshSplitter>none</UseDiMeshSplitter>",
     false}};

TEST_F(GraphContextTest, ReadySectorsBringTheirMeshesIntoTheWrapper) {
  for (const SectorMeshForm& c : kSectorMeshForms) {
    SCOPED_TRACE(c.keys);
    // Begins each form with fresh scratch memory, since the forms use it differently.
    Nav::ResetHierarchicalGraphScratch();
    CHierarchicalGraphManagerContext* context =
        MakeReady(MeshedSquare(c.stream), std::string("<HandleAIMeshes>yes</HandleAIMeshes>") + c.keys);
    ASSERT_TRUE(context && context->IsReady());
    Nav::CMultipleMeshesWrapper* wrapper = context->GetMultipleMeshesWrapper();
    ASSERT_NE(nullptr, wrapper);
    // The sectors are loaded one after the other, so their load stamps must come out as 1 and 2.
    Nav::CGraphHandle* first = LoadChain(context, {1});
    Nav::CGraphHandle* second = LoadChain(context, {2});
    ASSERT_TRUE(first && second);
    // The mesh list is brought up to date by the context's update, so it is read only after one
    // more call, both here and after the release.
    context->MainUpdate();
    ASSERT_EQ(2u, wrapper->GetMeshList()->GetCount());
    std::vector<std::pair<int32_t, int32_t>> entries;
    for (auto it = wrapper->GetMeshList()->Begin(); !it.IsEnd(); ++it) {
      entries.push_back({(*it).loadStamp, (*it).databaseValue});
      EXPECT_EQ(2u, (*it).mesh->GetCellCountX());
    }
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 2}}), entries);
    ASSERT_TRUE(context->ReleaseGraphHandle(second));
    ASSERT_TRUE(context->ReleaseSector(2, true));
    context->MainUpdate();
    ASSERT_EQ(1u, wrapper->GetMeshList()->GetCount());
    EXPECT_EQ(1, (*wrapper->GetMeshList()->Begin()).databaseValue);
    // The second sector took slot 1, and a slot's mesh has the slot's index. Its grid must be
    // gone, or the cleared mesh would still refer to memory of the freed sector.
    EXPECT_EQ(Nav::CAiMesh::kNoGrid, context->GetMesh(1)->GetCellCountX()) << "cleared with its sector";
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

TEST_F(GraphContextTest, AMeshSizeBeyondItsSectorFailsTheSector) {
  HierGenDatabase database = MeshedSquare(false);
  std::string stream = WriteHierDatabase(database);
  // Sector 1's mesh size word (8 bytes before its end) names more bytes
  // than the sector holds.
  uint32_t size1 = 0;
  // The size is the word at byte 32 of the first record, next to the offset at byte 36 that
  // another test reads.
  std::memcpy(&size1, &stream[132 + 32], 4);
  // The first sector begins right at the data start, 140 + 192 = 332, so its end is 332 + size1.
  const size_t word = 140 + 48 * 4 + size1 - 8;
  // The mesh claims as many bytes as the whole sector has. Its nodes and its last words also need
  // room, so this can never fit, even though the number itself looks plausible.
  const uint32_t huge = size1;
  std::memcpy(&stream[word], &huge, 4);
  HierStreamHost::Files()["db.bin"] = stream;
  Nav::CHierarchicalGraphManager* manager = MakeManager(
      "<Databases><Database>db<Path>db.bin</Path><HandleAIMeshes>yes</HandleAIMeshes><MaxAIMeshSize>0</MaxAIMeshSize>"
      "</Database></Databases>");
  CHierarchicalGraphManagerContext* context = manager->GetContext("db");
  for (int i = 0; i < 4; ++i) {
    HierStreamHost::Pump();
    manager->Update();
  }
  ASSERT_TRUE(context->IsReady());
  Nav::CGraphHandle* handle = context->CreateGraphHandle(1, 0, 0.0f, false);
  Run(context, 4);
  EXPECT_TRUE(handle->lost);
  EXPECT_TRUE(context->IsRecordFailed(0));
  // The bad size costs only its own sector, and sector 2 still comes in.
  EXPECT_NE(nullptr, LoadChain(context, {2}));
}

// Every list of every local map as the fixture has it; link targets by
// their place in the grid.
void ExpectSectorMeshIs(const AiMeshFixture& fixture, const Nav::CAiMesh& mesh) {
  EXPECT_EQ(fixture.meshId, mesh.GetMeshId());
  EXPECT_EQ(fixture.cellSize, mesh.GetCellSize());
  EXPECT_EQ(fixture.tolerance, mesh.GetTolerance());
  EXPECT_EQ(fixture.minX, mesh.GetMinX());
  EXPECT_EQ(fixture.maxZ, mesh.GetMaxZ());
  // The counts are asserted because the loops below index the cells by them.
  ASSERT_EQ(fixture.countX, mesh.GetCellCountX());
  ASSERT_EQ(fixture.countZ, mesh.GetCellCountZ());
  // Exact comparison, without a tolerance: loading copies the numbers and does not compute them.
  auto samePoint = [](const AiMeshPoint& p, const Nav::CVector& v) { return p.x == v.x && p.y == v.y && p.z == v.z; };
  // The mesh keeps a segment as two points in a row, so segment k is at 2k and 2k + 1.
  auto sameSegments = [&](const std::vector<AiMeshSegment>& want, uint32_t count, const Nav::CVector* got) {
    if (want.size() != count) return false;
    for (uint32_t k = 0; k < count; ++k)
      if (!samePoint(want[k].a, got[2 * k]) || !samePoint(want[k].b, got[2 * k + 1])) return false;
    return true;
  };
  // The mesh holds pointers where the fixture has a cell and an index, so each target is compared
  // by the place it reports. A null target fails the comparison.
  auto sameTargets = [](const std::vector<AiMeshLocalMapRef>& want, Nav::CAiMesh::CLocalMap* const* got) {
    for (size_t k = 0; k < want.size(); ++k)
      if (!got[k] || got[k]->cellX != want[k].cellX || got[k]->cellZ != want[k].cellZ ||
          got[k]->indexInCell != want[k].index)
        return false;
    return true;
  };
  auto samePolylines = [&](const std::vector<AiMeshPolyline>& want, const Nav::CPolylineSet& got) {
    if (want.size() != got.count) return false;
    for (uint32_t k = 0; k < got.count; ++k) {
      if (want[k].points.size() != got.pointCounts[k]) return false;
      for (uint32_t p = 0; p < got.pointCounts[k]; ++p)
        if (!samePoint(want[k].points[p], got.points[k][p])) return false;
    }
    return true;
  };
  for (uint32_t x = 0; x < fixture.countX; ++x)
    for (uint32_t z = 0; z < fixture.countZ; ++z) {
      // The fixture lists its cells column by column: in a grid with a countZ of 3, cell x = 1, z
      // = 2 would be number 5.
      const std::vector<AiMeshLocalMapFixture>& maps = fixture.cells[x * fixture.countZ + z];
      ASSERT_EQ(maps.size(), mesh.GetCellLocalMapCount(x, z));
      for (uint32_t i = 0; i < maps.size(); ++i) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(z) + "," + std::to_string(i));
        const AiMeshLocalMapFixture& want = maps[i];
        const Nav::CAiMesh::CLocalMap* got = mesh.GetCellLocalMap(x, z, i);
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(want.minAltitude, got->minAltitude);
        EXPECT_EQ(want.maxAltitude, got->maxAltitude);
        EXPECT_TRUE(sameSegments(want.innerLinks, got->innerLinkCount, got->innerLinkSegments));
        EXPECT_TRUE(sameTargets(want.innerTargets, got->innerLinkTargets));
        EXPECT_TRUE(sameSegments(want.outlineLinks, got->outlineLinkCount, got->outlineLinkSegments));
        EXPECT_TRUE(sameTargets(want.outlineTargets, got->outlineLinkTargets));
        EXPECT_TRUE(samePolylines(want.innerWalls, got->innerWalls));
        EXPECT_TRUE(samePolylines(want.outlineWalls, got->outlineWalls));
        EXPECT_TRUE(samePolylines(want.oneWayWalls, got->oneWayWalls));
        // One-way walls have one normal each, kept in an array beside the polylines.
        for (uint32_t k = 0; k < got->oneWayWalls.count; ++k)
          EXPECT_TRUE(samePoint(want.oneWayWalls[k].normal, got->oneWayNormals[k]));
      }
    }
}

// The slot's mesh (the one of the slot's index) is the sector's: parsed
// into the parse buffer with the default settings (no heap block taken,
// none given back), used in the sector's image, or in the copy buffer.
// The next sector in the same slot replaces it.
TEST_F(GraphContextTest, ASectorsMeshComesThroughItsSlotInEveryForm) {
  for (size_t form = 0; form < 3; ++form) {
    const SectorMeshForm& c = kSectorMeshForms[form];
    SCOPED_TRACE(form);
    CHierarchicalGraphManagerContext* context =
        MakeReady(MeshedSquare(c.stream), std::string("<HandleAIMeshes>yes</HandleAIMeshes>") + c.keys);
    ASSERT_TRUE(context && context->IsReady());
    for (uint32_t id : {1u, 2u}) {
      SCOPED_TRACE(id);
      // Taken before the sector is loaded and compared after both loading and unloading, so
      // neither a heap block taken nor one given back can go unnoticed.
      const int64_t before = WayfindTestHost::LiveBlocks();
      Nav::CGraphHandle* handle = LoadChain(context, {id});
      ASSERT_NE(nullptr, handle);
      if (form == 0) {
        EXPECT_EQ(before, WayfindTestHost::LiveBlocks()) << "every block from the parse buffer";
      }
      CBaseSlot* slot = SlotOf(context, id);
      // Sector 2 gets slot 0 again, as sector 1 has been unloaded by then. Otherwise the
      // replacement of a mesh in its slot would not be tested.
      ASSERT_EQ(context->GetConcretePool()->GetSlot(0), slot);
      const Nav::CAiMesh* mesh = context->GetMesh(0);
      ASSERT_NE(nullptr, mesh);
      ExpectSectorMeshIs(TwoCellTestMesh(static_cast<int32_t>(id), 0.5f), *mesh);
      EXPECT_EQ(form != 0, mesh->IsInPlace());
      // In place and in the buffer are opposites here: form 0 builds its mesh in the parse buffer,
      // the other two use an image.
      EXPECT_EQ(form == 0, mesh->IsInBuffer());
      // Where its points lie: the sector's own image only when in place.
      const uint8_t* pillar = reinterpret_cast<const uint8_t*>(mesh->GetCellLocalMap(0, 0, 0)->innerWalls.points[0]);
      // Takes the address of a wall point and asks whether it lies in the sector's data. Only form
      // 1 may pass, because form 2 also uses an image but a copied one.
      const bool inImage = pillar >= slot->GetBuffer() && pillar < slot->GetBuffer() + slot->record->dataSize;
      EXPECT_EQ(form == 1, inImage);
      ASSERT_TRUE(context->ReleaseGraphHandle(handle));
      ASSERT_TRUE(context->ReleaseSector(id, true));
      EXPECT_EQ(Nav::CAiMesh::kNoGrid, context->GetMesh(0)->GetCellCountX()) << "cleared with its sector";
      EXPECT_FALSE(context->GetMesh(0)->IsInBuffer());
      if (form == 0) {
        EXPECT_EQ(before, WayfindTestHost::LiveBlocks()) << "nothing freed one by one";
      }
    }
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

// Every resolved twin or parent word of the ready sectors names a node of
// a ready sector.
void ExpectNoWordNamesAFreedSlot(CHierarchicalGraphManagerContext* context) {
  Nav::CConcretePool* pool = context->GetConcretePool();
  // The stride comes from the database header here, so it is the same for all concrete slots.
  const uint32_t stride = GD::Word(context->GetHeader() + GD::kHeaderNodeStride);
  for (uint32_t s = 0; s < pool->GetSlotCount(); ++s) {
    CBaseSlot* slot = pool->GetSlot(s);
    // Slots that are free or still loading may hold unlinked words, so they are not looked at.
    if (slot->state != CBaseSlot::kReady) continue;
    for (uint32_t i = 0; i < slot->GetNodeCount(); ++i) {
      const uint8_t* node = slot->GetNodes() + static_cast<uint64_t>(i) * stride;
      for (uint32_t offset : {GD::kNodeParent, GD::kConcreteTwin}) {
        const uint32_t word = GD::Word(node + offset);
        // An unresolved word is only an id and names no slot.
        if (!GD::IsResolved(word)) continue;
        CBaseSlot* named = nullptr;
        EXPECT_NE(nullptr, context->ResolveRef(word, &named));
        // A resolved word must lead to a slot that is ready itself. One left pointing at a freed
        // slot would be followed into whatever sector is loaded there next.
        EXPECT_TRUE(named && named->state == CBaseSlot::kReady) << "sector " << slot->record->id << " node " << i;
      }
    }
  }
}

// A mesh that cannot be loaded fails its sector for good, before any other
// sector names it; its neighbours stay as they were.
TEST_F(GraphContextTest, ARefusedMeshFailsItsSector) {
  const std::string stream = AiMeshStream(TwoCellTestMesh(1, 0.5f), 5);
  // Both images start out valid and differ from that in a single byte, so the refusal can be
  // traced to that byte.
  std::string badVersion = AiMeshImage(TwoCellTestMesh(1, 0.5f));
  badVersion[20] = 3;
  std::string badOffset = AiMeshImage(TwoCellTestMesh(1, 0.5f));
  badOffset[68] ^= 4;
  const struct {
    const char* name;
    const char* keys;
    std::string mesh;
  } cases[] = {
      {"truncated stream", "", stream.substr(0, stream.size() - 12)},
      {"link target outside the grid", "", [&] {
         // The last word is the second local map's outline link target's
         // index in cell.
         std::string bad = stream;
         // Sets the low byte of the last 32-bit word. The cell has no local map with index 7, so
         // the target exists nowhere although the stream is complete.
         bad[bad.size() - 4] = 7;
         return bad;
       }()},
      {"image where a stream is parsed", "", AiMeshImage(TwoCellTestMesh(1, 0.5f))},
      {"stream where an image is used", "<MaxAIMeshSize>0</MaxAIMeshSize>", stream},
      {"image of another version", "<MaxAIMeshSize>0</MaxAIMeshSize>", badVersion},
      {"image whose table names another place", "<MaxAIMeshSize>0</MaxAIMeshSize>", badOffset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The other sectors get meshes in the form these keys load, so that sector 1 alone has a bad
    // one.
    HierGenDatabase database = MeshedSquare(std::string(c.keys).empty());
    database.sectors[0].mesh.assign(c.mesh.begin(), c.mesh.end());
    CHierarchicalGraphManagerContext* context =
        MakeReady(database, std::string("<HandleAIMeshes>yes</HandleAIMeshes>") + c.keys);
    ASSERT_TRUE(context && context->IsReady());
    // The neighbour is loaded first and takes slot 0. It shares border nodes with sector 1, so
    // links made too early would show up in it.
    Nav::CGraphHandle* neighbour = LoadChain(context, {2});
    ASSERT_NE(nullptr, neighbour);
    Nav::CGraphHandle* handle = context->CreateGraphHandle(1, 0, 0.0f, false);
    // Enough rounds for the sector to be read, tried and given up.
    Run(context, 8);
    EXPECT_TRUE(handle->lost);
    EXPECT_TRUE(context->IsRecordFailed(0));
    // The slot has been given back, and the mesh of index 1 that belonged to it has no grid.
    EXPECT_EQ(nullptr, SlotOf(context, 1));
    EXPECT_EQ(Nav::CAiMesh::kNoGrid, context->GetMesh(1)->GetCellCountX());
    EXPECT_TRUE(context->IsGraphReady(neighbour));
    ExpectNoWordNamesAFreedSlot(context);
    // Sector 3 comes in after the failed one. The words are then checked once more, since a
    // leftover reference might only be resolved or followed at this point.
    EXPECT_NE(nullptr, LoadChain(context, {3})) << "the others still come in";
    ExpectNoWordNamesAFreedSlot(context);
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

}  // namespace
