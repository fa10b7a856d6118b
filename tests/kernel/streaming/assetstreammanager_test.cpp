/*
 * Drives an asset stream manager from the test thread and checks the path each block entry takes:
 * prestream on an update, a read on the worker, then poststream back on the test thread. The
 * assets write these calls into a shared log, and the tests compare its counts and order with the
 * state of the blocks. Time comes from a manual clock, so millisecond budgets become exact numbers
 * of entries, and the log's gate can hold the worker inside a read. Tests that close the gate must
 * open it before anything waits for the worker, either directly or from a helper thread that first
 * sees the clock record a sleep.
 */
#include "kernel/streaming/assetstreammanager.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tests/kernel/streaming/streamingfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualstreamclock.h"
#include "tests/support/tempdir.h"

namespace {

// A load block or stream-block node as the manager sees it: records the
// loaded notifications and hands out a fixed number of automatic slots.
class TestOwner : public StreamBlockOwner {
public:
  explicit TestOwner(int slots = 0) : used(slots, false) {}
  Entity* GetOwnerEntity() override { return nullptr; }
  // An owner stands for its own load block until a test sets loadBlock. Memory slots belong to the
  // load block, so tests about slots give the slot count to that owner and not to the fragment.
  StreamBlockOwner* GetOwnerLoadBlock(const StreamBlock&) override { return loadBlock ? loadBlock : this; }
  // Hands out the lowest free index. With all slots taken, or with none to begin with, it returns
  // false and leaves the block's slot as it was.
  bool TakeMemorySlot(StreamBlock& block) override {
    for (size_t i = 0; i < used.size(); ++i) {
      if (used[i]) continue;
      used[i] = true;
      block.SetMemorySlot(static_cast<int32_t>(i));
      return true;
    }
    return false;
  }
  // The slot is noted before it is cleared, so a test can see which index came back. A block with
  // a negative slot is noted too but frees nothing.
  void ReleaseMemorySlot(StreamBlock& block) override {
    released.push_back(block.GetMemorySlot());
    if (block.GetMemorySlot() >= 0) used[block.GetMemorySlot()] = false;
    block.SetMemorySlot(kNoMemorySlot);
  }
  void NotifyLoaded(bool value) override { notified.push_back(value); }

  StreamBlockOwner* loadBlock = nullptr;
  std::vector<bool> used;
  std::vector<int32_t> released;
  // One element for each notification, so comparing with {false} checks both the value and that it
  // came exactly once.
  std::vector<bool> notified;
};

// A probe with spheres around a point and a frustum that sees nothing
// unless a test aims it.
class TestProbe : public StreamProbe {
public:
  TestProbe(Entity* entity, const Vector4& at, float r0, float r2) : entity(entity), at(at), r0(r0), r2(r2) {
    frustum.Set(Vector4(0, 5000, 0, 0), Quat(), 1.0f, 1.0f, 0.01f);
  }
  Entity* GetProbeEntity() override { return entity; }
  Vector4 GetStreamPosition() const override { return at; }
  // The fourth component carries the radius. Blocks touched by s0 get region 0 in their key, and
  // those reached by s2 alone get region 2, so they sort after the first.
  void GetStreamVolumes(Vector4& s0, Frustum& f, Vector4& s2) const override {
    s0 = Vector4(at.x, at.y, at.z, r0);
    f = frustum;
    s2 = Vector4(at.x, at.y, at.z, r2);
  }
  void SetStreamingActive(bool active) override { states.push_back(active); }

  Entity* entity;
  Vector4 at;
  float r0;
  float r2;
  Frustum frustum;
  std::vector<bool> states;
};

// Gives each test a fresh directory, a manager on the manual clock and frame 1, along with
// builders for blocks, owners and probes.
class StreamManagerTest : public StreamingFixture {
protected:
  void SetUp() override {
    StreamingFixture::SetUp();
    m_dir.reset(new ScopedTempDir());
    m_manager.reset(new AssetStreamManager(&m_clock));
    SetStreamingFrame(1);
  }
  // The order matters. The gate opens first because a worker held in a read could not finish, and
  // the blocks go while the manager they deregister from still exists. The asset block switch is
  // static, so it is put back for the next test.
  void TearDown() override {
    m_log.OpenGate();
    m_blocks.clear();
    m_manager.reset();
    AssetStreamManager::SetUseAssetBlocks(false);
    m_dir.reset();
    StreamingFixture::TearDown();
  }

  // A block file holding, for entry i, the stream data "<tag><i>__" (four
  // characters) at offset 8 i (language 0) and "<tag><i>fr" at 100 + 8 i
  // (language 1).
  StreamBlock* MakeBlock(const std::string& tag, int entries, int mode, StreamBlockOwner* owner, const AABB& box) {
    const std::string file = tag + ".block";
    // With 200 bytes there is room for 12 entries: language 0 then ends at 96 and language 1 at
    // 196. A thirteenth entry would run over offset 100, where language 1 begins.
    std::string bytes(200, '.');
    m_blocks.emplace_back(new StreamBlock());
    StreamBlock* block = m_blocks.back().get();
    block->SetFileName(file.c_str());
    for (int i = 0; i < entries; ++i) {
      const std::string own = tag + std::to_string(i);
      // Cutting to four characters drops part of longer names: tag "m1" with entry 0 gives
      // "m10__", stored as "m10_". Tags of four or more characters give the same data for each
      // entry.
      bytes.replace(8 * i, 8, StreamDataOf((own + "__").substr(0, 4)));
      bytes.replace(100 + 8 * i, 8, StreamDataOf((own + "fr").substr(0, 4)));
      Entity* asset = MakeAsset(own);
      block->AddEntry(asset, 0, 8 * i, 8);
      block->AddEntry(asset, 1, 100 + 8 * i, 8);
    }
    FILE* f = fopen(file.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    block->SetOwner(owner);
    block->SetMode(mode);
    block->SetBounds(box.min, box.max);
    return block;
  }
  // The box is one unit wide and spans y -1 to 1 and z 0 to 1. Probe() places its probe at y 0 and
  // z 0.5, so the distance runs along x alone: a block at 10 seen from 0 is 10 away and has the
  // distance part 1000.
  StreamBlock* AutoBlockAt(const std::string& tag, float x, StreamBlockOwner* owner, int entries = 1) {
    return MakeBlock(tag, entries, StreamBlock::MODE_AUTOMATIC, owner,
                     AABB(Vector4(x, -1, 0, 0), Vector4(x + 1, 1, 1, 0)));
  }
  // The empty bounds play no part in choosing the block: a manual block has to be handed over with
  // AddManualBlock.
  StreamBlock* ManualBlock(const std::string& tag, StreamBlockOwner* owner, int entries = 1) {
    return MakeBlock(tag, entries, StreamBlock::MODE_MANUAL, owner, AABB());
  }
  std::unique_ptr<TestProbe> Probe(float x, float r0, float r2) {
    return std::unique_ptr<TestProbe>(
        new TestProbe(m_kit->CreateNativeEntity("Entity"), Vector4(x, 0, 0.5f, 0), r0, r2));
  }
  // The first asset of each block, in the order prestream saw them.
  std::vector<std::string> PrestreamOrder() const {
    // Gives one name per prestream call, so it shows the order of blocks where each block has a
    // single entry.
    std::vector<std::string> out;
    for (Entity* asset : m_log.AssetsOf("prestream")) out.push_back(NameOf(asset));
    return out;
  }
  // Spins (yielding) until the worker has taken every request.
  void WaitForWorkerToDrainRequests() {
    while (m_manager->GetRequestsQueued() > 0) std::this_thread::yield();
  }
  void NextFrame() { SetStreamingFrame(GetStreamingFrame() + 1); }
  // Owners outlive the blocks of a test.
  TestOwner& Owner(int slots = 0) {
    // Each owner is allocated on its own, so references returned earlier stay valid when the
    // vector grows.
    m_owners.emplace_back(new TestOwner(slots));
    return *m_owners.back();
  }

  // Members are destroyed in reverse order, which keeps the clock alive longer than the manager
  // that points to it, and the owners longer than the blocks.
  ManualStreamClock m_clock;
  std::unique_ptr<ScopedTempDir> m_dir;
  std::vector<std::unique_ptr<TestOwner>> m_owners;
  std::vector<std::unique_ptr<StreamBlock>> m_blocks;
  std::unique_ptr<AssetStreamManager> m_manager;
};

// Constructing a manager is enough to make it the one GetAssetStreamManager returns. The default
// budgets of 2 and 1 ms checked here are the ones the budget test counts with.
TEST_F(StreamManagerTest, WorkerThreadAndDefaults) {
  EXPECT_EQ(m_manager.get(), GetAssetStreamManager());
  EXPECT_STREQ("AssetStreamManager", m_manager->GetWorker().GetName().CStr());
  EXPECT_EQ(2, m_manager->GetPreStreamTime());
  EXPECT_EQ(1, m_manager->GetPostStreamTime());
  const AABB& root = m_manager->GetTree().GetRoot()->GetBox();
  EXPECT_EQ(-100.0f, root.min.x);
  EXPECT_EQ(10.0f, root.max.y);
  EXPECT_EQ(4.0f, m_manager->GetTree().GetMinCellSize());
}

// The region sits above bit 29, so a nearer region wins whatever the distance. From x 7.5 to the
// box face at 10 is 2.5, giving 250; a point inside the box gives 0; from x 13 back to the face at
// 12 is 1, giving 100.
TEST_F(StreamManagerTest, KeyIsRegionTimesTwoToThe29PlusHundredthsOfTheDistance) {
  StreamBlock block;
  block.SetBounds(Vector4(10, 0, 0, 0), Vector4(12, 1, 1, 0));
  EXPECT_EQ((1u << 29) + 250u, AssetStreamManager::ComputeKey(block, Vector4(7.5f, 0.5f, 0.5f, 0), 1));
  EXPECT_EQ(3u << 29, AssetStreamManager::ComputeKey(block, Vector4(11, 0.5f, 0.5f, 0), 3));
  EXPECT_EQ(2u << 29 | 100u, AssetStreamManager::ComputeKey(block, Vector4(13, 0.5f, 0.5f, 0), 2));
}

TEST_F(StreamManagerTest, NothingToDoLeavesEverythingEmpty) {
  m_manager->Update();
  EXPECT_EQ(0, m_manager->GetRequestListCount());
  // The index -1 means that no block is being requested.
  EXPECT_EQ(-1, m_manager->GetCurrentIndex());
  EXPECT_TRUE(m_log.Calls().empty());
}

// Manual blocks have no key to compare and go first, in the order they were added. The automatic
// ones are created out of order, so that a list left in tree order would fail.
TEST_F(StreamManagerTest, ManualBlocksFirstInOrderThenAutomaticByKey) {
  TestOwner& fragment = Owner();
  TestOwner& node1 = Owner();
  TestOwner& node2 = Owner();
  AutoBlockAt("far", 30, &fragment);
  AutoBlockAt("near", 10, &fragment);
  AutoBlockAt("mid", 20, &fragment);
  AutoBlockAt("beyond", 90, &fragment);  // outside both spheres
  StreamBlock* m1 = ManualBlock("m1", &node1);
  StreamBlock* m2 = ManualBlock("m2", &node2);
  std::unique_ptr<TestProbe> probe = Probe(0, 15, 50);
  m_manager->AddProbe(probe.get());
  m_manager->AddManualBlock(m1);
  m_manager->AddManualBlock(m2);
  m_manager->AddManualBlock(m1);  // once only
  m_manager->Update();
  // The near block is 10 away, inside the radius of 15, so its region is 0. The other two, at 20
  // and 30, are reached by the outer sphere alone and come later with distance parts 2000 and
  // 3000. The names end in the entry number, so "m10" is entry 0 of "m1".
  EXPECT_EQ((std::vector<std::string>{"m10", "m20", "near0", "mid0", "far0"}), PrestreamOrder());
  m_manager->Flush();
  // Manual blocks tell their node; automatic ones join the loaded list.
  EXPECT_EQ(std::vector<bool>{false}, node1.notified);
  EXPECT_EQ(std::vector<bool>{false}, node2.notified);
  EXPECT_TRUE(fragment.notified.empty());
  EXPECT_EQ(3, m_manager->GetLoadedAutoBlockCount());
  EXPECT_TRUE(m1->IsLoaded());
  EXPECT_FALSE(m1->IsLoading());
  // The worker read each asset's bytes of language 0 from its block file.
  EXPECT_EQ("m10_", Data(m1->GetEntry(0).asset));
  // Reads must happen away from the test thread, while the poststream calls checked below must run
  // on the thread that called Flush.
  for (const RecordingAssetLog::Call& call : m_log.CallsOf("read")) {
    EXPECT_NE(std::this_thread::get_id(), call.thread);
  }
  for (const RecordingAssetLog::Call& call : m_log.CallsOf("poststream")) {
    EXPECT_EQ(std::this_thread::get_id(), call.thread);
  }
  // A second pass finds nothing new: loaded blocks are not asked for again.
  NextFrame();
  m_manager->Update();
  m_manager->Flush();
  // Still the five calls of the first pass, so neither the manual nor the automatic blocks were
  // requested twice.
  EXPECT_EQ(5u, m_log.CallsOf("prestream").size());
}

TEST_F(StreamManagerTest, AutomaticBlocksGoByKeyAndEqualKeysKeepTheirTreeOrder) {
  TestOwner& fragment = Owner();
  // Every box straddles x = 0 or z = 0, so all stay in the root, in this order.
  auto box = [&](const char* tag, float x0, float y0, float z0, float x1, float y1, float z1) {
    return MakeBlock(tag, 1, StreamBlock::MODE_AUTOMATIC, &fragment,
                     AABB(Vector4(x0, y0, z0, 0), Vector4(x1, y1, z1, 0)));
  };
  box("w", 20, -1, -1, 21, 1, 1);   // far sphere only: region 2
  box("x", -1, 3, -1, 1, 4, 1);     // 3 above the probe
  box("a", -1, -1, -1, 1, 1, 1);    // holds the probe: key 0
  box("y", -1, 2, -1, 1, 3, 1);     // 2 above
  box("b", -2, -2, -2, 2, 2, 2);    // key 0
  box("c", -3, -3, -3, 3, 3, 3);    // key 0
  std::unique_ptr<TestProbe> probe = Probe(0, 5, 100);
  probe->at = Vector4(0, 0, 0, 0);
  m_manager->AddProbe(probe.get());
  m_manager->Update();
  // The keys are 0 for a, b and c, 200 for y, 300 for x, and region 2 plus 2000 for w. The blocks
  // were created as w, x, a, y, b, c, so the three equal keys must keep their relative order
  // through the sort.
  EXPECT_EQ((std::vector<std::string>{"a0", "b0", "c0", "y0", "x0", "w0"}), PrestreamOrder());
}

// The far probe at 40 is 29 from the box and offers 2900, the near one at 5 is 5 away and offers
// 500. The far probe is added first, so the later and smaller key has to replace one already
// given, without listing the block again.
TEST_F(StreamManagerTest, SameBlockFromTwoProbesIsQueuedOnceWithTheSmallerKey) {
  TestOwner& fragment = Owner();
  StreamBlock* block = AutoBlockAt("shared", 10, &fragment);
  std::unique_ptr<TestProbe> far = Probe(40, 100, 100);
  std::unique_ptr<TestProbe> near = Probe(5, 100, 100);
  m_manager->AddProbe(far.get());
  m_manager->AddProbe(near.get());
  m_manager->Update();
  EXPECT_EQ(1u, m_log.CallsOf("prestream").size());
  EXPECT_EQ(AssetStreamManager::ComputeKey(*block, near->at, 0), block->GetKey());
  EXPECT_EQ(near->entity, block->GetKeyProbe());
}

TEST_F(StreamManagerTest, AtMostTenRequestsAndAManualBlockGoesBeforeTheQueuedAutomaticOnes) {
  TestOwner& fragment = Owner();
  TestOwner& node = Owner();
  // Starting the numbers at 10 keeps the tags equally long. The boxes begin at 0, 2, 4 and so on,
  // so the key order is the order of creation.
  for (int i = 0; i < 12; ++i) AutoBlockAt("a" + std::to_string(10 + i), 2.0f * i, &fragment);
  std::unique_ptr<TestProbe> probe = Probe(0, 100, 100);
  m_manager->AddProbe(probe.get());
  // With the gate closed the worker cannot finish its first read, so the request ring fills up and
  // stays full.
  m_log.CloseGate();
  m_manager->SetPreStreamTime(-1);  // no limit: only the ring stops it
  m_manager->Update();
  m_log.WaitForReadsStarted(1);
  // One read has started, yet ten requests are counted: a request keeps its place in the ring
  // while the worker is still reading it.
  EXPECT_EQ(10, m_manager->GetRequestsQueued());
  EXPECT_EQ(10u, m_log.CallsOf("prestream").size());
  StreamBlock* manual = ManualBlock("m", &node);
  m_manager->AddManualBlock(manual);
  m_log.OpenGate();
  m_manager->Flush();
  NextFrame();
  m_manager->Update();
  const std::vector<std::string> order = PrestreamOrder();
  // Ten requests from the first update, then the two automatic blocks left over and the manual
  // one.
  ASSERT_EQ(13u, order.size());
  EXPECT_EQ("a200", order[10]);  // the block that was being requested goes on
  EXPECT_EQ("m0", order[11]);
  EXPECT_EQ("a210", order[12]);
}

// Paced by frames, one step requests more blocks than the ring holds and
// returns with every one of them in, whatever the budgets say.
TEST_F(StreamManagerTest, PacedByFramesOneStepBringsInEveryRequestedBlock) {
  TestOwner& fragment = Owner();
  std::vector<StreamBlock*> blocks;
  // Twelve blocks against a ring of ten, so the step has to let the worker empty the ring and then
  // go on requesting.
  for (int i = 0; i < 12; ++i) blocks.push_back(AutoBlockAt("p" + std::to_string(10 + i), 2.0f * i, &fragment));
  std::unique_ptr<TestProbe> probe = Probe(0, 100, 100);
  m_manager->AddProbe(probe.get());
  m_manager->SetPreStreamTime(1);
  m_manager->SetPostStreamTime(1);
  AssetStreamManager::SetPacedByFrames(true);
  m_manager->Update();
  // The switch is static and TearDown does not clear it, so it is put back right after the one
  // update that needs it.
  AssetStreamManager::SetPacedByFrames(false);
  EXPECT_EQ(12u, m_log.CallsOf("poststream").size());
  for (StreamBlock* block : blocks) EXPECT_TRUE(block->IsLoaded());
  EXPECT_EQ(0, m_manager->GetRequestsQueued());
  EXPECT_EQ(0, m_manager->GetCompletionsQueued());
}

TEST_F(StreamManagerTest, AtMostTwentyCompletionsWaitTheRestStaysWithTheWorker) {
  TestOwner& fragment = Owner();
  std::vector<StreamBlock*> blocks;
  for (int i = 0; i < 40; ++i) blocks.push_back(AutoBlockAt("b" + std::to_string(i), -95.0f + 4.0f * i, &fragment));
  std::unique_ptr<TestProbe> probe = Probe(0, 500, 500);
  m_manager->AddProbe(probe.get());
  m_manager->SetPreStreamTime(-1);
  m_manager->SetPostStreamTime(1);
  m_clock.SetStep(5);  // every reading costs 5 ms: one completion per update
  // With the ring drained between updates, four rounds of ten requests cover all 40 blocks. Six
  // updates at one completion each finish at most six, so at least 34 reads compete for the 20
  // places in the completion ring.
  for (int frame = 0; frame < 6; ++frame) {
    m_manager->Update();
    WaitForWorkerToDrainRequests();
    EXPECT_LE(m_manager->GetCompletionsQueued(), AssetStreamManager::kCompletionCapacity);
    NextFrame();
  }
  // The worker refills the completion ring from its own list.
  for (long spins = 0; spins < 100000000 && m_manager->GetCompletionsQueued() < 20; ++spins) {
    std::this_thread::yield();
  }
  // The spin above has an upper bound, so a ring that does not fill shows up here as a failed
  // check and not as a hang.
  EXPECT_EQ(20, m_manager->GetCompletionsQueued());
  EXPECT_FALSE(m_manager->IsWorkerIdle());  // it holds the reads that did not fit
  // At most six reads were finished and 20 wait in the ring. Any read started beyond those 26 must
  // be held by the worker itself.
  EXPECT_GT(m_log.ReadsStarted(), 20 + 6);
  for (int frame = 0; frame < 40; ++frame) {
    m_manager->Update();
    m_manager->Flush();
    NextFrame();
  }
  for (StreamBlock* block : blocks) EXPECT_TRUE(block->IsLoaded()) << block->GetFileName().CStr();
  // Each block was read exactly once, so nothing was lost or repeated while the worker held reads
  // back.
  EXPECT_EQ(40u, m_log.CallsOf("read").size());
  EXPECT_EQ(40u, m_log.CallsOf("poststream").size());
}

// Budgets are checked after the work, so the entry that passes the limit is still done. A pre
// budget of 2 therefore gives three entries per update, and a post budget of 1 gives two.
TEST_F(StreamManagerTest, BudgetsStopEachStageOnTheInjectedClock) {
  TestOwner& node = Owner();
  StreamBlock* block = ManualBlock("big", &node, 8);
  m_manager->AddManualBlock(block);
  m_clock.SetStep(1);  // each reading of the clock moves it by 1 ms
  m_manager->Update();  // pre budget 2: the third entry passes it
  EXPECT_EQ(3u, m_log.CallsOf("prestream").size());
  // An empty request ring does not mean that the completions have arrived, so both are awaited.
  // With fewer completions ready the next update could run out of work before it reached its
  // budget.
  WaitForWorkerToDrainRequests();
  while (m_manager->GetCompletionsQueued() < 3) std::this_thread::yield();
  m_manager->Update();  // post budget 1: the second completion passes it
  EXPECT_EQ(2u, m_log.CallsOf("poststream").size());
  // Three more entries were requested after the two completions. One old completion is left and
  // three new ones follow, which is why the next wait is for four.
  EXPECT_EQ(6u, m_log.CallsOf("prestream").size());
  WaitForWorkerToDrainRequests();
  while (m_manager->GetCompletionsQueued() < 4) std::this_thread::yield();
  m_manager->SetPostStreamTime(0);  // 0: no limit
  m_manager->Update();
  // All four waiting completions are taken in one update: 2 + 4 = 6.
  EXPECT_EQ(6u, m_log.CallsOf("poststream").size());
}

// The gate holds the worker until the manual clock has recorded a sleep. This proves that Flush
// met unfinished requests and waited for them, and did not merely find the work already done.
TEST_F(StreamManagerTest, FlushWaitsForEverythingInFlight) {
  TestOwner& node = Owner();
  StreamBlock* block = ManualBlock("f", &node, 5);
  m_manager->AddManualBlock(block);
  m_log.CloseGate();
  m_manager->SetPreStreamTime(-1);
  m_manager->Update();
  m_log.WaitForReadsStarted(1);
  // Open the gate only once the flush is polling.
  std::thread opener([this] {
    while (m_clock.SleptMs() == 0) std::this_thread::yield();
    m_log.OpenGate();
  });
  m_manager->Flush();
  opener.join();
  // Waiting for requests puts at least 100 ms on the clock. The nap test below uses the same
  // figure to tell this wait from the shorter naps.
  EXPECT_GE(m_clock.SleptMs(), 100u);
  EXPECT_EQ(5u, m_log.CallsOf("poststream").size());
  EXPECT_TRUE(block->IsLoaded());
  EXPECT_TRUE(m_manager->IsWorkerIdle());
  EXPECT_EQ(0, m_manager->GetCompletionsQueued());
  for (int i = 0; i < block->GetEntryCount(); ++i) EXPECT_FALSE(block->GetEntry(i).IsInFlight());
}

// Keeps the calling thread, and the threads it starts from now on, on one
// processor while it lives: the worker then runs only when the main thread
// lets it, so a flush meets it still busy.
class OneProcessor {
public:
  // Picks the lowest processor the thread may already use. m_pinned ends up true only if both
  // reading the old mask and setting the new one worked, and an empty mask counts as a failure.
  OneProcessor() {
    m_pinned = sched_getaffinity(0, sizeof(m_previous), &m_previous) == 0;
    if (!m_pinned) return;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &m_previous)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    m_pinned = first < CPU_SETSIZE && sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  // Restores the mask of the calling thread, so the object must be destroyed on the thread that
  // made it. Threads started in the meantime keep the narrowed mask.
  ~OneProcessor() {
    if (m_pinned) sched_setaffinity(0, sizeof(m_previous), &m_previous);
  }
  bool IsPinned() const { return m_pinned; }

private:
  cpu_set_t m_previous;
  bool m_pinned = false;
};

// The flush's second part, finishing reads while the worker still hands
// them over, naps between rounds instead of spinning.
TEST_F(StreamManagerTest, FlushNapsWhileTheWorkerStillHandsOverReads) {
  OneProcessor pin;
  ASSERT_TRUE(pin.IsPinned());
  // A thread takes its affinity from its creator when it starts, so the worker made in SetUp is
  // not pinned. The old manager goes first, so that two never exist side by side.
  m_manager.reset();
  m_manager.reset(new AssetStreamManager(&m_clock));  // its worker shares the processor
  TestOwner& fragment = Owner();
  for (int i = 0; i < 100; ++i) AutoBlockAt("n" + std::to_string(i), -99.0f + 2.0f * i, &fragment);
  std::unique_ptr<TestProbe> probe = Probe(0, 500, 500);
  m_manager->AddProbe(probe.get());
  m_manager->SetPreStreamTime(-1);
  m_manager->SetPostStreamTime(1);
  m_clock.SetStep(5);  // one completion per update
  // Ten updates of ten requests cover all 100 blocks while at most ten reads are finished. At
  // least 90 remain for a completion ring of 20, so the worker must hold the rest when Flush
  // begins.
  for (int frame = 0; frame < 10; ++frame) {
    m_manager->Update();
    WaitForWorkerToDrainRequests();
    NextFrame();
  }
  ASSERT_EQ(100u, m_log.CallsOf("prestream").size());
  while (m_manager->GetCompletionsQueued() < AssetStreamManager::kCompletionCapacity) std::this_thread::yield();
  ASSERT_FALSE(m_manager->IsWorkerIdle()) << "the worker holds the reads the ring cannot take";
  ASSERT_EQ(0, m_manager->GetRequestsQueued()) << "no request left: the flush's first part has nothing to wait for";
  m_clock.SetStep(0);
  EXPECT_TRUE(m_manager->Flush());
  EXPECT_GT(m_clock.SleptMs(), 0u) << "the flush spun while the worker had reads to hand over";
  EXPECT_LT(m_clock.SleptMs(), 100u) << "only its short naps, no poll for requests";
  EXPECT_EQ(100u, m_log.CallsOf("poststream").size());
  EXPECT_TRUE(m_manager->IsWorkerIdle());
}

// Makes every later attempt of this process to start a thread fail, as a
// system out of threads would.
bool RefuseNewThreads() {
  // The jump counts are relative to the next instruction. Another architecture skips six to the
  // final allow. clone3 goes straight to the refusal, because its flags lie in memory the filter
  // cannot read. clone is refused with EAGAIN only if CLONE_THREAD is set, so new processes are
  // still allowed. Adding or removing an instruction means recounting the jumps across it.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter = {static_cast<unsigned short>(sizeof(program) / sizeof(program[0])), program};
  // An unprivileged process may install a filter only after giving up new privileges. The filter
  // cannot be taken off again, so this belongs in a child process that ends soon after.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// GoogleTest runs suites whose names end in DeathTest before the others, which is why this test
// has a suite of its own.
class StreamManagerDeathTest : public StreamManagerTest {};

// Requests that no worker will ever take: the flush fails at once, and says
// so once, instead of waiting for ever.
void FlushWithoutAWorker(StreamManagerTest& test, std::unique_ptr<AssetStreamManager>& manager,
                         ManualStreamClock& clock, StreamBlock* block) {
  (void)test;
  alarm(60);  // a flush that waits for ever ends the child
  // The filter stops new threads but not one already running. The manager from SetUp must go with
  // its worker, so that the one made below has to start its own and fails.
  manager.reset();
  if (!RefuseNewThreads()) {
    fprintf(stderr, "no thread filter\n");
    _exit(2);
  }
  // Capturing begins before the manager is made, because the message about the thread that could
  // not be started is logged during the steps that follow.
  LogCapture capture;
  manager.reset(new AssetStreamManager(&clock));
  manager->AddManualBlock(block);
  manager->Update();
  const int queued = manager->GetRequestsQueued();
  // Flush has to return false here, since the queued requests have nobody to take them. The second
  // call checks that it fails again without logging another line.
  const bool first = manager->Flush();
  const bool second = manager->Flush();
  int lines = 0;
  for (const std::string& line : capture.Lines()) {
    lines += line == "[AssetStreamManager] Cannot flush: the streaming thread is not running\n" ? 1 : 0;
  }
  // EXPECT_EXIT matches against the child's stderr, so the results travel as one line of text. The
  // last number is 1 when the message about the failed start was found, not when a thread is
  // running.
  fprintf(stderr, "queued %d, flushes %d %d, lines %d, started %d\n", queued, first ? 1 : 0, second ? 1 : 0, lines,
          capture.Text().find("The streaming thread could not be started") != std::string::npos ? 1 : 0);
  // Ends the child without running destructors or TearDown, so nothing after the printed line can
  // change the outcome.
  _exit(0);
}

TEST_F(StreamManagerDeathTest, FlushFailsWhenTheWorkerNeverStarted) {
  // In this style the child runs the test binary anew up to the EXPECT_EXIT statement. It
  // therefore has a real worker from its own SetUp, where a plain fork would copy the calling
  // thread alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestOwner& node = Owner();
  StreamBlock* block = ManualBlock("lone", &node, 2);
  EXPECT_EXIT(FlushWithoutAWorker(*this, m_manager, m_clock, block), ::testing::ExitedWithCode(0),
              "queued 2, flushes 0 0, lines 1, started 1\n");
}

// More blocks than a 16-bit count holds share one bucket in each of the upper
// three passes (every key is below 256 but a few): the sort still orders
// them all and keeps equal keys in their order.
TEST_F(StreamManagerTest, SortByKeyOrdersMoreThan65535BlocksStably) {
  const int kBlocks = 70000;
  std::vector<std::unique_ptr<StreamBlock>> blocks;
  std::unordered_map<const StreamBlock*, int> indexOf;
  vec<StreamBlock*> list(kStreamingMemoryCategory, ALLOCATOR_DEFAULT);
  vec<StreamBlock*> scratch(kStreamingMemoryCategory, ALLOCATOR_DEFAULT);
  list.PushBack(nullptr);  // before first: not sorted
  for (int i = 0; i < kBlocks; ++i) {
    blocks.emplace_back(new StreamBlock());
    StreamBlock* block = blocks.back().get();
    block->SetUnloadOnDestroy(false);
    // Indices 0, 9973 and so on up to 69811 give eight large keys that shrink as the index grows.
    // The other 69992 keys lie below 251, so they share the zero bucket in the upper three bytes
    // and exceed a 16-bit count.
    const uint32_t key = i % 9973 == 0 ? 0x20000000u + static_cast<uint32_t>(kBlocks - i)
                                        : static_cast<uint32_t>((i * 7919) % 251);
    block->OfferKey(key, nullptr);
    ASSERT_EQ(key, block->GetKey());
    indexOf[block] = i;
    list.PushBack(block);
  }
  // Sorting starts at index 1, so the null at index 0 must be neither read as a block nor moved.
  ASSERT_TRUE(SortStreamBlocksByKey(list, 1, scratch));
  ASSERT_EQ(kBlocks + 1, list.Count());
  EXPECT_EQ(nullptr, list[0]);
  std::vector<bool> seen(kBlocks, false);
  int misplaced = 0;
  for (int i = 1; i <= kBlocks; ++i) {
    ASSERT_NE(nullptr, list[i]);
    const auto found = indexOf.find(list[i]);
    ASSERT_NE(indexOf.end(), found);
    ASSERT_FALSE(seen[found->second]) << "a block sorted twice";
    seen[found->second] = true;
    if (i > 1) {
      const uint32_t before = list[i - 1]->GetKey();
      const uint32_t now = list[i]->GetKey();
      // Two neighbours are out of place if the keys fall, or if equal keys appear against their
      // order of creation.
      if (before > now || (before == now && indexOf[list[i - 1]] > found->second)) ++misplaced;
    }
  }
  EXPECT_EQ(0, misplaced);
  // The list is shifted by one, so the eight large keys fill places 69993 to 70000. The first of
  // them is block 69811, whose key is 0x20000000 + 189.
  EXPECT_EQ(0x20000000u + static_cast<uint32_t>(kBlocks - 9973 * 7), list[kBlocks - 7]->GetKey())
      << "the few large keys come last, smallest first";
}

// Unloads a block while part of it is in flight. Asset blocks are switched on here, so the block
// must take a slot from its load block before it is requested and give it back afterwards.
TEST_F(StreamManagerTest, UnloadBlockWaitsThenReleasesAndCanBeStreamedAgain) {
  AssetStreamManager::SetUseAssetBlocks(true);
  TestOwner& loadBlock = Owner(2);
  TestOwner& fragment = Owner();
  fragment.loadBlock = &loadBlock;
  StreamBlock* block = AutoBlockAt("u", 10, &fragment, 6);
  std::unique_ptr<TestProbe> probe = Probe(0, 100, 100);
  m_manager->AddProbe(probe.get());
  m_clock.SetStep(1);
  m_log.CloseGate();
  // The clock moves 1 ms per reading against the default budget of 2, so three of the six entries
  // are requested before the update stops.
  m_manager->Update();  // half of the block is requested
  m_log.WaitForReadsStarted(1);
  ASSERT_TRUE(block->IsLoading());
  EXPECT_EQ(0, block->GetMemorySlot());
  std::thread opener([this] {
    while (m_clock.SleptMs() == 0) std::this_thread::yield();
    m_log.OpenGate();
  });
  // The call has to sit out the held read first. Its sleep on the manual clock is what makes the
  // helper thread open the gate, so without that wait the helper would spin on and the join below
  // would not return.
  m_manager->UnloadBlock(block);
  opener.join();
  const std::vector<RecordingAssetLog::Call> calls = m_log.Calls();
  // Everything handed over was finished before anything was unloaded.
  const size_t finished = m_log.CallsOf("poststream").size();
  EXPECT_EQ(m_log.CallsOf("prestream").size(), finished);
  // One unload per finished entry: the half of the block that was not requested is not unloaded
  // either.
  EXPECT_EQ(finished, m_log.CallsOf("unload").size());
  EXPECT_EQ("unload", calls.back().op);
  EXPECT_EQ(0, calls.back().value);  // the block's memory slot
  // The unload calls still carried slot 0, so the slot is returned after them, and it goes to the
  // load block, not to the fragment.
  EXPECT_EQ(std::vector<int32_t>{0}, loadBlock.released);
  EXPECT_EQ(kNoMemorySlot, block->GetMemorySlot());
  EXPECT_FALSE(block->IsRequested());
  EXPECT_FALSE(block->IsLoading());
  // It is chosen again by the next pass.
  m_clock.SetStep(0);
  NextFrame();
  m_manager->Update();
  m_manager->Flush();
  EXPECT_TRUE(block->IsLoaded());
}

// Two slots for three blocks force a choice. From x 0 the keys are 1000 for a and 2000 for both b
// and c, so c finds no loaded block with a larger key than its own and has to wait.
TEST_F(StreamManagerTest, EvictsOnlyALessUrgentLoadedBlockOfTheSameLoadBlock) {
  AssetStreamManager::SetUseAssetBlocks(true);
  TestOwner& loadBlock = Owner(2);
  TestOwner& otherLoadBlock = Owner(0);
  TestOwner& fragment = Owner();
  fragment.loadBlock = &loadBlock;
  TestOwner& otherFragment = Owner();
  otherFragment.loadBlock = &otherLoadBlock;
  StreamBlock* a = AutoBlockAt("a", 10, &fragment);
  StreamBlock* b = AutoBlockAt("b", 20, &fragment);
  // c lies as far from the probe as b: an equal key must not evict b.
  StreamBlock* c = MakeBlock("c", 1, StreamBlock::MODE_AUTOMATIC, &fragment,
                             AABB(Vector4(-21, -1, 0, 0), Vector4(-20, 1, 1, 0)));
  std::unique_ptr<TestProbe> probe = Probe(0, 100, 100);
  m_manager->AddProbe(probe.get());
  // Several frames give c repeated chances to take a slot, so a wrong eviction on a later pass
  // would show as well.
  for (int frame = 0; frame < 3; ++frame) {
    m_manager->Update();
    m_manager->Flush();
    NextFrame();
  }
  EXPECT_TRUE(a->IsLoaded());
  EXPECT_TRUE(b->IsLoaded());
  EXPECT_FALSE(c->IsRequested());
  EXPECT_EQ(b->GetKey(), c->GetKey());
  EXPECT_TRUE(m_log.CallsOf("unload").empty());
  // Next to c, b becomes the least urgent loaded block and gives its slot.
  probe->at = Vector4(-20.5f, 0, 0.5f, 0);
  m_manager->Update();
  // From x -20.5 the keys become 0 for c, 3050 for a and 4050 for b, so b is the one to go.
  m_manager->Flush();
  EXPECT_TRUE(c->IsLoaded());
  EXPECT_FALSE(b->IsRequested());
  EXPECT_TRUE(a->IsLoaded());
  EXPECT_EQ(std::vector<Entity*>{b->GetEntry(0).asset}, m_log.AssetsOf("unload"));
  EXPECT_EQ(2, m_manager->GetLoadedAutoBlockCount());
  // A block of another load block with no free slot never evicts these.
  StreamBlock* d = MakeBlock("d", 1, StreamBlock::MODE_AUTOMATIC, &otherFragment,
                             AABB(Vector4(-21, -1, 0, 0), Vector4(-20, 1, 1, 0)));
  NextFrame();
  m_manager->Update();
  m_manager->Flush();
  // The probe stands inside d, so d has key 0 and is more urgent than a. Its load block has no
  // slots, however, and evicting a would free a slot in a different load block.
  EXPECT_FALSE(d->IsRequested());
  EXPECT_EQ(1u, m_log.CallsOf("unload").size());
}

// A missing asset has no stream data to fetch, so its entry is passed over with a log line. The
// block must still come to an end, or its node would wait for a notification that no read can
// trigger.
TEST_F(StreamManagerTest, MissingAssetsAreNotStreamedAndTheBlockStillFinishes) {
  TestOwner& node = Owner();
  StreamBlock* block = ManualBlock("miss", &node, 2);
  CastToAsset(block->GetEntry(0).asset)->UseMissing();  // the placeholder is in
  CastToAsset(block->GetEntry(1).asset)->UseMissing();
  ASSERT_TRUE(CastToAsset(block->GetEntry(0).asset)->IsMissing());
  LogCapture capture;
  m_manager->AddManualBlock(block);
  m_manager->Update();
  m_manager->Flush();
  EXPECT_TRUE(m_log.CallsOf("prestream").empty());
  EXPECT_NE(std::string::npos,
            capture.Text().find("[AssetStreamManager] Cannot stream data for assets using \"missing asset\": /data/miss0"));
  EXPECT_EQ(std::vector<bool>{false}, node.notified);
  EXPECT_FALSE(block->IsLoading());
}

// Probes are told about changes, not about each update: true when the first request goes out, and
// false on the update that finds nothing left to do.
TEST_F(StreamManagerTest, ProbesHearWhenStreamingStartsAndStops) {
  TestOwner& fragment = Owner();
  AutoBlockAt("p", 10, &fragment);
  std::unique_ptr<TestProbe> probe = Probe(0, 100, 100);
  m_manager->AddProbe(probe.get());
  m_manager->Update();
  ASSERT_EQ(1u, probe->states.size());
  EXPECT_TRUE(probe->states[0]);
  m_manager->Flush();
  NextFrame();
  m_manager->Update();
  ASSERT_EQ(2u, probe->states.size());
  EXPECT_FALSE(probe->states[1]);
  m_manager->RemoveProbe(probe.get());
  EXPECT_EQ(0, m_manager->GetProbeCount());
}

// The clock uses up the budget after three of the nine entries, so Reset meets both requests in
// flight and blocks still listed. Equal prestream and poststream counts at the end show that it
// finished what was handed over.
TEST_F(StreamManagerTest, ResetEmptiesTheListsAfterFlushing) {
  TestOwner& fragment = Owner();
  for (int i = 0; i < 3; ++i) AutoBlockAt("r" + std::to_string(i), 10.0f * i, &fragment, 3);
  std::unique_ptr<TestProbe> probe = Probe(0, 100, 100);
  m_manager->AddProbe(probe.get());
  m_clock.SetStep(1);
  m_manager->Update();
  EXPECT_GT(m_manager->GetRequestListCount(), 0);
  m_manager->Reset();
  EXPECT_EQ(0, m_manager->GetRequestListCount());
  EXPECT_EQ(0, m_manager->GetLoadedAutoBlockCount());
  EXPECT_EQ(-1, m_manager->GetCurrentIndex());
  EXPECT_EQ(m_log.CallsOf("prestream").size(), m_log.CallsOf("poststream").size());
}

TEST_F(StreamManagerTest, ARecordThatKeepsItsAssetsIsStillDroppedSafelyMidLoad) {
  TestOwner& loadBlock = Owner();
  StreamBlock* own = ManualBlock("own", &loadBlock, 6);
  // Without this flag the destructor would unload the assets. With it, the record must still wait
  // for its reads, which is the case tested here.
  own->SetUnloadOnDestroy(false);
  StreamBlock* next = ManualBlock("next", &loadBlock, 1);
  m_manager->AddManualBlock(own);
  m_manager->AddManualBlock(next);
  m_clock.SetStep(1);
  m_log.CloseGate();
  m_manager->Update();  // part of "own" is in flight
  m_log.WaitForReadsStarted(1);
  std::thread opener([this] {
    while (m_clock.SleptMs() == 0) std::this_thread::yield();
    m_log.OpenGate();
  });
  // Erasing the pointer runs the block's destructor on this thread while the worker is held at the
  // gate. The destructor must sleep on the clock until the reads are finished, and that sleep lets
  // the helper open the gate.
  m_blocks.erase(std::find_if(m_blocks.begin(), m_blocks.end(),
                              [own](const std::unique_ptr<StreamBlock>& b) { return b.get() == own; }));
  opener.join();
  EXPECT_TRUE(m_log.CallsOf("unload").empty());
  EXPECT_EQ(m_log.CallsOf("prestream").size(), m_log.CallsOf("poststream").size());
  // The manager goes on with the next block and never touches the old one.
  m_clock.SetStep(0);
  m_manager->Update();
  m_manager->Flush();
  // The destroyed block was the one being requested, so the manager had to drop it from its list
  // to reach this one.
  EXPECT_TRUE(next->IsLoaded());
}

TEST_F(StreamManagerTest, ResetLetsAHalfRequestedBlockBeChosenAgain) {
  TestOwner& fragment = Owner();
  StreamBlock* block = AutoBlockAt("half", 10, &fragment, 6);
  std::unique_ptr<TestProbe> probe = Probe(0, 100, 100);
  m_manager->AddProbe(probe.get());
  m_clock.SetStep(1);
  m_manager->Update();
  // Some entries are still unrequested, so the block is neither loaded nor untouched when Reset
  // drops it from the list.
  ASSERT_LT(m_log.CallsOf("prestream").size(), 6u);
  m_manager->Reset();
  // A block left marked as loading would look already requested to the next pass and would not be
  // chosen again.
  EXPECT_FALSE(block->IsLoading());
  m_clock.SetStep(0);
  NextFrame();
  m_manager->Update();
  m_manager->Flush();
  EXPECT_TRUE(block->IsLoaded());
}

TEST_F(StreamManagerTest, DestroyingARecordDropsItFromTheManager) {
  TestOwner& node = Owner();
  StreamBlock* block = ManualBlock("d", &node, 2);
  m_manager->AddManualBlock(block);
  m_manager->Update();
  m_manager->Flush();
  ASSERT_TRUE(block->IsLoaded());
  // Fetched now because the record is gone after the clear, while the asset is still needed to
  // check that its reference was dropped.
  Entity* asset = block->GetEntry(0).asset;
  m_blocks.clear();
  EXPECT_EQ(2u, m_log.CallsOf("unload").size());
  EXPECT_EQ(0, RefCount(asset));
  TestOwner& fragment = Owner();
  StreamBlock* automatic = AutoBlockAt("t", 10, &fragment);
  // Giving an automatic block its owner, mode and bounds was enough to put it in the tree.
  EXPECT_EQ(1, m_manager->GetTree().CountItems());
  automatic->SetMode(StreamBlock::MODE_MANUAL);
  automatic->UpdateTreeMembership();
  EXPECT_EQ(0, m_manager->GetTree().CountItems());
  automatic->SetMode(StreamBlock::MODE_AUTOMATIC);
  automatic->UpdateTreeMembership();
  // The block is back in the tree at this point, so its destructor has to take it out, or the tree
  // would keep a pointer to freed memory.
  m_blocks.clear();
  EXPECT_EQ(0, m_manager->GetTree().CountItems());
}

}  // namespace
