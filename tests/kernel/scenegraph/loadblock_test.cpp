// Load blocks in file mode: the load and unload rules by play mode, the
// common-block list, loads with a callback, memory slots.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/nodemessagecallback.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/logcapture.h"

namespace {

typedef std::vector<std::string> Lines;

// Gives each test a loaded scene and an in-memory asset system whose fragment files are made on
// the spot. Blocks made with Block() are children of the scene and share the bytes in m_file
// unless a test passes its own.
class LoadBlockTest : public SceneRootFixture {
protected:
  // Builds the default block file by writing a small node tree to memory: a group with one child
  // named "content". Tests look for that child to see whether a block's contents have arrived.
  void SetUp() override {
    SceneRootFixture::SetUp();
    m_assets.reset(new AssetKit());
    Node* source = Make<Node>("Group", "source", m_scene);
    Make<Node>("PivotNode", "content", source);
    MemoryStreamBuffer out;
    ASSERT_TRUE(WriteFragmentFile(source, out, "", false, false));
    m_file.assign(out.GetData(), out.GetData() + out.GetSize());
    // The source tree hangs under the scene, so it has to go once it is written; otherwise a
    // "content" node would exist without any block being loaded.
    DeleteEntity(source);
    // The scene root is a common block: loaded first, as start-up does.
    m_assets->MakeFragment("/levels/scene.scene", m_file);
    ASSERT_TRUE(m_scene->LoadSceneFile("/levels/scene.scene"));
  }

  void TearDown() override {
    // The blocks hold fragment assets: they go before the asset system.
    DeleteEntity(m_scene);
    // Cleared because the base TearDown still runs after this and must not find a pointer to a
    // deleted scene.
    m_scene = nullptr;
    m_assets.reset();
    SceneRootFixture::TearDown();
  }

  // The cast is unchecked, so T has to fit the entity type that the name stands for.
  template <typename T>
  T* Make(const char* type, const char* name, Node* parent) {
    T* node = static_cast<T*>(FindEntityTypeByName(type)->CreateInstance(0));
    node->SetName(name);
    node->SetParent(parent);
    return node;
  }

  // Makes a block ready to load but not loaded: despite the name SetFileAndLoad, the tests call
  // Load themselves and expect it to succeed. The path comes from the name, "first" giving
  // "/levels/first.fragment", so names within a test should differ or the blocks would share a
  // path.
  LoadBlock* Block(const char* name, bool common = false, const std::vector<uint8_t>* file = nullptr) {
    const std::string path = std::string("/levels/") + name + ".fragment";
    m_assets->MakeFragment(path.c_str(), file ? *file : m_file);
    LoadBlock* block = Make<LoadBlock>("LoadBlock", name, m_scene);
    block->SetFileAndLoad(path.c_str());
    block->SetIsCommonBlock(common);
    return block;
  }

  // A block file of two watchers: "outer" and its child "inner".
  std::vector<uint8_t> WatcherFile() {
    Node* source = Make<Node>("Group", "watched source", m_scene);
    // The inner call runs first, so "outer" exists before "inner" is hung under it. That nesting
    // gives the outer-then-inner order the tests expect.
    MakeWatcher("inner", MakeWatcher("outer", source));
    MemoryStreamBuffer out;
    const bool written = WriteFragmentFile(source, out, "", false, false);
    DeleteEntity(source);
    // Making and deleting the source watchers may leave entries of their own, which must not mix
    // with those of the block loaded later. A failed write comes back as an empty vector, which
    // callers assert against.
    ClearJournal();
    return written ? std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()) : std::vector<uint8_t>();
  }

  // Sets the block that the watcher loads from within its own task, which is how a test gets a
  // load in the middle of a script update.
  void SetLoadTarget(Node* watcher, Entity* block) {
    ValueCell cell[kMaxValueCells] = {};
    SetCellPointer(cell, block);
    watcher->SetProperty(GetPropertyId("loadTarget"), cell);
  }

  // The journal's "start"s and loads, with the tasks of the named watchers.
  Lines StartsAndTasksOf(const std::vector<std::string>& names) const {
    // Starts and load results are kept for every entity, tasks just for the names given, and the
    // journal's order is preserved. With {"applier"}, "later:start" stays but "later:task" is
    // dropped.
    Lines out;
    for (const std::string& entry : m_journal) {
      bool keep = EndsWith(entry, ":start") || EndsWith(entry, ":loaded") || EndsWith(entry, ":not loaded");
      for (const std::string& name : names) keep = keep || entry == name + ":task";
      if (keep) out.push_back(entry);
    }
    return out;
  }

  static bool EndsWith(const std::string& text, const std::string& end) {
    // The length check has to come first: for a text shorter than the ending, the unsigned
    // subtraction would wrap round and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  std::vector<uint8_t> m_file;
  std::unique_ptr<AssetKit> m_assets;
};

TEST_F(LoadBlockTest, StoppedSceneLoadsSeveralBlocksAndPlayAllowsOne) {
  LoadBlock* first = Block("first");
  LoadBlock* second = Block("second");
  EXPECT_TRUE(first->Load(nullptr));
  EXPECT_TRUE(second->Load(nullptr));
  EXPECT_NE(first->FindByName("content"), nullptr);
  // Leaves exactly one non-common block loaded when play starts, so the refusal below is down to
  // "first" alone.
  second->Unload();
  m_scene->StartPlay();
  LogCapture log;
  EXPECT_FALSE(second->Load(nullptr));
  EXPECT_FALSE(second->GetIsLoaded());
  EXPECT_EQ(log.Lines(),
            Lines{"[LoadBlock] Unable to have more than one (non-common) loaded loadblock in play mode.\n"});
  // Paused is not playing: a second block may load.
  m_scene->SetPauseMode(true);
  EXPECT_TRUE(second->Load(nullptr));
  // With both blocks loaded, the scene still reports the one that was there first.
  EXPECT_EQ(m_scene->GetLoadedLoadBlock(), first);
}

// Play start's "start" reached only what was there: a block applied during
// play starts its entities once the task that applied it has run, before
// the next entity's task, and only them.
TEST_F(LoadBlockTest, BlockAppliedWhilePlayingStartsItsEntitiesAfterTheApplyingTask) {
  const std::vector<uint8_t> file = WatcherFile();
  ASSERT_FALSE(file.empty());
  LoadBlock* block = Block("level", false, &file);
  // Made before "later", so its task runs first. That leaves a task after the load in the same
  // update, to show where the starts fall.
  Node* applier = MakeWatcher("applier");
  MakeWatcher("later");
  m_scene->StartPlay();
  EXPECT_EQ(StartsAndTasksOf({}), (Lines{"applier:start", "later:start"}));
  // One update passes without a load target, so the load checked below belongs to the second
  // update alone.
  TickAfter(16);
  ClearJournal();
  SetLoadTarget(applier, block);
  TickAfter(16);
  ASSERT_TRUE(block->GetIsLoaded());
  EXPECT_EQ(StartsAndTasksOf({"applier", "later"}),
            (Lines{"applier:task", "applier:loaded", "outer:start", "inner:start", "later:task"}));
  EXPECT_EQ(m_scene->GetQueuedStartCount(), 0);
  ClearJournal();
  TickAfter(16);
  // The next update runs the new entities' tasks and holds no second "start" for them.
  EXPECT_EQ(StartsAndTasksOf({"outer", "inner"}), (Lines{"outer:task", "inner:task"}));
}

// Applied outside a task, the block's entities start at the next script
// update, before any task runs; applied while stopped, play start starts
// them once, as it does every other entity.
TEST_F(LoadBlockTest, BlockAppliedOutsideATaskStartsAtTheNextScriptUpdateAndStoppedOnesOnce) {
  const std::vector<uint8_t> file = WatcherFile();
  ASSERT_FALSE(file.empty());
  LoadBlock* playing = Block("playing", false, &file);
  MakeWatcher("resident");
  m_scene->StartPlay();
  ClearJournal();
  // Called by the test between two updates, so no task is running that the starts could follow.
  // They wait in the queue instead, one for each of the two watchers.
  ASSERT_TRUE(playing->Load(nullptr));
  EXPECT_EQ(StartsAndTasksOf({}), Lines{});
  EXPECT_EQ(m_scene->GetQueuedStartCount(), 2);
  TickAfter(16);
  EXPECT_EQ(StartsAndTasksOf({"resident"}), (Lines{"outer:start", "inner:start", "resident:task"}));
  playing->Unload();
  ClearJournal();
  // Paused: not playing, so nothing is queued.
  m_scene->SetPauseMode(true);
  ASSERT_TRUE(playing->Load(nullptr));
  EXPECT_EQ(m_scene->GetQueuedStartCount(), 0);
}

TEST_F(LoadBlockTest, BlockLoadedWhileStoppedIsStartedOnceByPlayStart) {
  const std::vector<uint8_t> file = WatcherFile();
  ASSERT_FALSE(file.empty());
  LoadBlock* block = Block("level", false, &file);
  ASSERT_TRUE(block->Load(nullptr));
  // Nothing is queued while stopped. If it were, play start and the queue would each start the two
  // watchers, and the list below would hold four entries.
  EXPECT_EQ(m_scene->GetQueuedStartCount(), 0);
  m_scene->StartPlay();
  // Two updates give a leftover start the chance to show up before the journal is compared.
  TickAfter(16);
  TickAfter(16);
  EXPECT_EQ(StartsAndTasksOf({}), (Lines{"outer:start", "inner:start"}));
}

TEST_F(LoadBlockTest, CommonBlocksMustBeLoadedFirstOutsideStopMode) {
  LoadBlock* common = Block("common", true);
  LoadBlock* level = Block("level");
  m_scene->StartPlay();
  LogCapture log;
  // The refusal comes from the common block still being unloaded, not from another block being in
  // the way: nothing but the scene is loaded at this point.
  EXPECT_FALSE(level->Load(nullptr));
  EXPECT_EQ(log.Lines(), Lines{"[LoadBlock] All common loadblocks must be loaded before trying to load a non-common "
                               "loadblock in play mode.\n"});
  EXPECT_TRUE(common->Load(nullptr));
  EXPECT_TRUE(level->Load(nullptr));
  // A common block does not use up the single place for a level block, and it is not the one
  // reported as loaded.
  EXPECT_EQ(m_scene->GetLoadedLoadBlock(), level);
}

TEST_F(LoadBlockTest, LoadingTwiceAndUnloadingTheUnloadedAreIgnored) {
  LoadBlock* block = Block("block");
  ASSERT_TRUE(block->Load(nullptr));
  LogCapture log;
  EXPECT_FALSE(block->Load(nullptr));
  // The refused second load left the block as it was, so one Unload is enough to empty it; the
  // next one finds nothing to do and just logs.
  block->Unload();
  EXPECT_FALSE(block->GetIsLoaded());
  EXPECT_EQ(block->GetFirstChild(), nullptr);
  block->Unload();
  EXPECT_EQ(log.Lines(), (Lines{"LoadBlock] The loadblock was already loaded. Ignoring load.\n",
                                "[LoadBlock] Load block was not loaded. Ignoring unload.\n"}));
}

TEST_F(LoadBlockTest, UnloadBringsPhysicsToAStopBeforeDeletingAndRebuildsTheWorld) {
  LoadBlock* block = Block("block");
  ASSERT_TRUE(block->Load(nullptr));
  // Unload deletes this node along with the block's other children, so the pointer must not be
  // followed after that call.
  FrameTestNode* watcher = MakeUpdater("inside", true, false, block);
  ClearJournal();
  block->Unload();
  // The order is what counts: physics results are taken in while the child still exists, and the
  // world is rebuilt once it is gone.
  EXPECT_EQ(m_journal, (Lines{"physics:TakeAllResults", "inside:deleted", "physics:RebuildWorld"}));
  (void)watcher;
}

TEST_F(LoadBlockTest, CommonBlockStaysWhilePlayingAndUnloadsWhilePaused) {
  LoadBlock* common = Block("common", true);
  ASSERT_TRUE(common->Load(nullptr));
  m_scene->StartPlay();
  LogCapture log;
  common->Unload();
  EXPECT_TRUE(common->GetIsLoaded());
  EXPECT_EQ(log.Lines(), Lines{"[LoadBlock] Common base blocks cannot be unloaded in play mode.\n"});
  // Pausing lifts the ban, as it does for loading a second block: the rule applies to running play
  // alone.
  m_scene->SetPauseMode(true);
  common->Unload();
  EXPECT_FALSE(common->GetIsLoaded());
}

TEST_F(LoadBlockTest, CommonListHoldsABlockOnceAndTheSceneStaysCommon) {
  LoadBlock* block = Block("block");
  block->SetIsCommonBlock(true);
  block->SetIsCommonBlock(true);
  int count = 0;
  // The list is searched for this block and not measured by its length, since the scene root is a
  // common block as well.
  for (LoadBlock* common : LoadBlock::GetCommonLoadBlocks()) count += common == block ? 1 : 0;
  EXPECT_EQ(count, 1);
  block->SetIsCommonBlock(false);
  for (LoadBlock* common : LoadBlock::GetCommonLoadBlocks()) EXPECT_NE(common, block);
  LogCapture log;
  // The scene is the exception: the request is logged and ignored, and it stays common.
  m_scene->SetIsCommonBlock(false);
  EXPECT_TRUE(m_scene->GetIsCommonBlock());
  EXPECT_EQ(log.Lines(),
            Lines{"It is now allowed to set the scene as a non-common loadblock - property set ignored.\n"});
}

TEST_F(LoadBlockTest, LoadWithCallbackWaitsForTheShowFrameStep) {
  LoadBlock* block = Block("block");
  Node* listener = MakeWatcher("listener");
  NodeMessageCallback* callback =
      NodeMessageCallback::Create(listener, static_cast<uint32_t>(RegisterMessageSignature("wake")), 0);
  ASSERT_NE(callback, nullptr);
  // While the first callback exists, a second one for the same listener and message is refused,
  // even with a different last argument.
  EXPECT_EQ(NodeMessageCallback::Create(listener, static_cast<uint32_t>(RegisterMessageSignature("wake")), 1), nullptr);
  // With a callback, true means that the load was accepted, not that it is done. The block stays
  // pending until FinishFileModeLoad has sent the message and ApplyLoaded has put the contents in
  // place.
  ASSERT_TRUE(block->Load(callback));
  EXPECT_EQ(LoadBlock::GetPendingLoad(), block);
  EXPECT_FALSE(block->GetIsLoaded());
  EXPECT_TRUE(Entries("listener:wake").empty());
  block->FinishFileModeLoad();
  EXPECT_EQ(Entries("listener:wake"), Lines{"listener:wake"});
  // Finishing again is harmless to the listener: the message has been sent and the entry count
  // stays at 1.
  block->FinishFileModeLoad();
  EXPECT_EQ(Entries("listener:wake").size(), 1u);
  EXPECT_TRUE(block->ApplyLoaded());
  EXPECT_TRUE(block->GetIsLoaded());
  EXPECT_EQ(LoadBlock::GetPendingLoad(), nullptr);
}

TEST_F(LoadBlockTest, LoadReportsTheResultOfTheImmediateApply) {
  LoadBlock* block = Make<LoadBlock>("LoadBlock", "empty", m_scene);
  // No fragment was made for this path. Without a callback Load applies at once, so the failure
  // reaches the caller as its return value.
  block->SetFileAndLoad("/levels/missing.fragment");
  EXPECT_FALSE(block->Load(nullptr));
  EXPECT_FALSE(block->GetIsLoaded());
}

TEST_F(LoadBlockTest, FileModeSlotsAreTakenUntilNoneIsFree) {
  LoadBlock* block = Block("block");
  BlockMemorySetup* pc = block->GetMemorySetup(BLOCK_PLATFORM_PC);
  ASSERT_NE(pc, nullptr);
  // The limits are set before Load, and the slot counts read after it match them.
  pc->SetMaxNumLoadedAutoStreamBlocks(2);
  pc->SetMaxNumLoadedManualStreamBlocks(1);
  ASSERT_TRUE(block->Load(nullptr));
  EXPECT_EQ(block->GetSlotCount(LoadBlock::SLOT_AUTOMATIC), 2);
  EXPECT_EQ(block->GetSlotCount(LoadBlock::SLOT_MANUAL), 1);
  int64_t manual = -1;
  ASSERT_TRUE(block->TakeMemorySlot(LoadBlock::SLOT_MANUAL, &manual));
  // Slots share one numbering, with the manual ones after the automatic ones: two automatic slots
  // put the single manual slot at 2.
  EXPECT_EQ(manual, 2);
  int64_t again = -1;
  EXPECT_FALSE(block->TakeMemorySlot(LoadBlock::SLOT_MANUAL, &again));
  // A slot is given back by kind and number, after which the same request that just failed
  // succeeds.
  block->ReleaseMemorySlot(LoadBlock::SLOT_MANUAL, manual);
  EXPECT_TRUE(block->TakeMemorySlot(LoadBlock::SLOT_MANUAL, &again));
  int64_t a = -1, b = -1, c = -1;
  EXPECT_TRUE(block->TakeMemorySlot(LoadBlock::SLOT_AUTOMATIC, &a));
  EXPECT_TRUE(block->TakeMemorySlot(LoadBlock::SLOT_AUTOMATIC, &b));
  // Both automatic slots are taken by now, so the third request fails; the manual slot is no
  // substitute for one.
  EXPECT_FALSE(block->TakeMemorySlot(LoadBlock::SLOT_AUTOMATIC, &c));
  EXPECT_NE(a, b);
}

}  // namespace
