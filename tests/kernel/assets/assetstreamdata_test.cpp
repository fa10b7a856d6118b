// Stream data: one set per stream block keyed by the calling thread's
// current block, the first set active, the others kept; unloading moves to
// a remaining set silently and tells the users only when the last goes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/blocksuballocator.h"
#include "libs/memory/memorymanager.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/logcapture.h"

namespace {

// Keeps the notifications as strings in arrival order, so a test can compare both their number and
// their sequence. It hears of an asset from AddUser until RemoveUser.
class StreamUser : public Entity {
public:
  explicit StreamUser(EntityType* type) : Entity(type) {}
  void OnUsedAssetLoaded(Entity*) override { events.push_back("loaded"); }
  void OnUsedAssetUnloaded(Entity*) override { events.push_back("unloaded"); }
  std::vector<std::string> events;
};

// The kind's stream data: u32 n and n bytes.
std::string StreamBytes(const std::string& text) {
  // The count is copied in the host's byte order. On a little-endian host "first" becomes 05 00 00
  // 00 and then the five letters, nine bytes in total.
  const uint32_t n = static_cast<uint32_t>(text.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + text;
}

// Registers two recording kinds that differ in whether stream data is held per block, and drives
// the manager's prepare, read and finish steps by hand. The recording asset and m_log then show
// which steps ran, for which block and on which thread.
class AssetStreamDataTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    // The cast gives null when the allocator under this id is not a BlockSubAllocator. Tests that
    // depend on real block numbers assert that m_blocks is set; the helpers merely skip selecting
    // a block.
    m_blocks = dynamic_cast<BlockSubAllocator*>(MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK));
    RecordingKindOptions options;
    options.hasStreamData = true;
    m_kind = m_assets->AddRecordingKind("streamkind", options);
    // The options object is reused, so hasStreamData stays true and the second kind differs in
    // this one setting.
    options.streamDataPerBlock = false;
    m_single = m_assets->AddRecordingKind("singlekind", options);
  }
  void TearDown() override {
    // The block chosen by the last Stream call would otherwise still be current during the base
    // teardown.
    if (m_blocks) m_blocks->SetCurrentBlock(-1);
    AssetFixture::TearDown();
  }
  // Prepare, read and finish one set in the given block.
  void Stream(Asset* asset, int block, const std::string& text) {
    // The block must be current before the data is prepared, because the new set is keyed by it.
    // Without a block allocator the argument has no effect.
    if (m_blocks) m_blocks->SetCurrentBlock(block);
    std::string bytes = StreamBytes(text);
    // The stream works on the local string, so bytes must stay alive and unchanged until the read
    // is over.
    MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
    void* handle = nullptr;
    Manager().PrepareStreamData(asset, &handle);
    // Plain data passes -1 as the last argument. The compressed test passes the number of
    // compressed bytes here instead.
    Manager().ReadStreamData(stream, asset, handle, -1);
    Manager().FinishStreamData(asset, &handle, true);
  }
  // The cast is unchecked, so the asset must be of a kind made with AddRecordingKind.
  static std::string Active(Asset* asset) { return static_cast<RecordingAsset*>(asset)->ActiveStreamBytes(); }

  BlockSubAllocator* m_blocks = nullptr;
  AssetType* m_kind = nullptr;
  AssetType* m_single = nullptr;
};

TEST_F(AssetStreamDataTest, TwoBlocksTheFirstStaysActiveAndTheLastUnloadNotifies) {
  ASSERT_NE(m_blocks, nullptr);
  Asset* asset = m_assets->MakeAsset(m_kind, "/s.rec");
  StreamUser user(g_entityType);
  // Registered before the first set arrives, so that its "loaded" event is recorded too.
  asset->AddUser(&user);
  Stream(asset, 1, "first");
  EXPECT_TRUE(asset->IsStreamDataRequested());
  EXPECT_TRUE(asset->IsStreamDataLoaded());
  EXPECT_EQ(1, asset->GetActiveStreamBlock());
  EXPECT_EQ("first", Active(asset));
  Stream(asset, 2, "second");
  EXPECT_EQ(1, asset->GetActiveStreamBlock()) << "the second block's set is kept, not activated";
  EXPECT_EQ("first", Active(asset));
  EXPECT_EQ(std::vector<std::string>{"loaded"}, user.events) << "nor announced";
  // The set of block 2 can be found by its key although block 1 is the active one.
  ASSERT_NE(nullptr, asset->FindStreamData(2));
  // Block 1 holds the active set, so this unload has to activate the set of block 2 and keep the
  // asset marked as loaded.
  Manager().UnloadStreamData(asset, 1, true);
  EXPECT_EQ(2, asset->GetActiveStreamBlock());
  EXPECT_EQ("second", Active(asset));
  EXPECT_TRUE(asset->IsStreamDataLoaded());
  EXPECT_EQ(std::vector<std::string>{"loaded"}, user.events) << "moving to the other set is silent";
  Manager().UnloadStreamData(asset, 2, true);
  EXPECT_FALSE(asset->IsStreamDataLoaded());
  // With the last set gone the request flag is cleared as well as the loaded flag.
  EXPECT_FALSE(asset->IsStreamDataRequested());
  EXPECT_EQ(Asset::kNoStreamBlock, asset->GetActiveStreamBlock());
  EXPECT_EQ((std::vector<std::string>{"loaded", "unloaded"}), user.events);
  // The count of live sets is back at zero, so both sets made above were released.
  EXPECT_EQ(0, static_cast<RecordingAsset*>(asset)->m_liveSets);
  // The released sets were each block's own.
  std::vector<int64_t> released;
  // The value logged by an unload is the block whose set was released, in the order of the two
  // calls above.
  for (const RecordingAssetLog::Call& call : m_log.CallsOf("unload")) released.push_back(call.value);
  EXPECT_EQ((std::vector<int64_t>{1, 2}), released);
  // The user lives on this function's stack, while the asset stays until later, so it has to be
  // taken off the list before the function returns.
  asset->RemoveUser(&user);
}

TEST_F(AssetStreamDataTest, UnloadingAnInactiveBlockReleasesItsOwnSet) {
  ASSERT_NE(m_blocks, nullptr);
  Asset* asset = m_assets->MakeAsset(m_kind, "/s.rec");
  // Block 4 comes first and so becomes active; block 7 is kept beside it.
  Stream(asset, 4, "four");
  Stream(asset, 7, "seven");
  Manager().UnloadStreamData(asset, 7, true);
  ASSERT_EQ(1u, m_log.CallsOf("unload").size());
  EXPECT_EQ(7, m_log.CallsOf("unload")[0].value);
  EXPECT_EQ(4, asset->GetActiveStreamBlock());
  EXPECT_EQ("four", Active(asset));
  // A block without a set, and an asset whose data is not in, change nothing.
  Manager().UnloadStreamData(asset, 9, true);
  // Still the one release of block 7: asking for block 9 added no call to the log.
  EXPECT_EQ(1u, m_log.CallsOf("unload").size());
  Asset* empty = m_assets->MakeAsset(m_kind, "/e.rec");
  Manager().UnloadStreamData(empty, -1, true);
  EXPECT_EQ(1u, m_log.CallsOf("unload").size());
}

TEST_F(AssetStreamDataTest, WithoutACurrentBlockTheKeyIsMinusOne) {
  Asset* asset = m_assets->MakeAsset(m_kind, "/s.rec");
  // Selecting -1 means no current block. The set is still stored and found under that key, so this
  // test does not need m_blocks and has no assertion on it.
  Stream(asset, -1, "anywhere");
  EXPECT_EQ(-1, asset->GetActiveStreamBlock());
  EXPECT_NE(nullptr, asset->FindStreamData(-1));
}

TEST_F(AssetStreamDataTest, AOneSetTypeTakesItsDataOnce) {
  Asset* asset = m_assets->MakeAsset(m_single, "/one.rec");
  Stream(asset, 3, "once");
  EXPECT_TRUE(asset->IsStreamDataLoaded());
  EXPECT_EQ(nullptr, asset->FindStreamData(3)) << "no per-block lists";
  // Another block and other bytes go through the whole prepare, read and finish sequence again,
  // yet the log keeps one prestream and one read, and the first text stays.
  Stream(asset, 4, "twice");
  EXPECT_EQ(1u, m_log.CallsOf("prestream").size());
  EXPECT_EQ(1u, m_log.CallsOf("read").size());
  EXPECT_EQ("once", Active(asset));
}

TEST_F(AssetStreamDataTest, ReadsRunOnTheCallingThreadAndInflateCompressedData) {
  RecordingKindOptions options;
  options.hasStreamData = true;
  options.compress = true;
  AssetType* packed = m_assets->AddRecordingKind("packedstream", options);
  RecordingAsset* source = static_cast<RecordingAsset*>(m_assets->MakeAsset(packed, "/p.rec"));
  source->m_streamPayload = "packed stream data";
  ASSERT_TRUE(Manager().WriteDerived(source, PLATFORM_PC));
  const std::string file = ReadHostFile("/derived_pc/p.packedstream_s_z");
  ASSERT_FALSE(file.empty());
  // 0x78 is the usual first byte of a zlib stream. As no size stands before it, the reader has to
  // be told the compressed length, which is the last argument of ReadStreamData below.
  EXPECT_EQ(0x78, static_cast<uint8_t>(file[0])) << "a zlib stream, no header";
  std::string bytes = file;
  void* handle = nullptr;
  Manager().PrepareStreamData(source, &handle);
  std::thread worker([&] {
    MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
    Manager().ReadStreamData(stream, source, handle, static_cast<int32_t>(bytes.size()));
  });
  // The read must be complete before the data is finished. Joining also makes what the worker
  // wrote to the log visible to this thread.
  worker.join();
  Manager().FinishStreamData(source, &handle, false);
  EXPECT_EQ("packed stream data", Active(source));
  const std::vector<RecordingAssetLog::Call> reads = m_log.CallsOf("read");
  ASSERT_EQ(1u, reads.size());
  // The read was logged with the worker's id and the finishing step with this thread's id: each
  // step ran on the thread that called it.
  EXPECT_NE(std::this_thread::get_id(), reads[0].thread);
  EXPECT_EQ(std::this_thread::get_id(), m_log.CallsOf("poststream")[0].thread);
}

TEST_F(AssetStreamDataTest, AnImmediateLoadBringsTheStreamDataFileAlong) {
  RecordingAsset* source = static_cast<RecordingAsset*>(m_assets->MakeAsset(m_kind, "/now.rec"));
  source->m_payload = "asset";
  source->m_streamPayload = "texels";
  ASSERT_TRUE(Manager().WriteDerived(source, PLATFORM_PC));
  // With the source object gone, the loads below have to get their content from the derived files
  // just written.
  DeleteEntity(source);
  m_log.Clear();
  // Asked for later, with full-data streaming: the stream manager brings it.
  Asset* later = Manager().LoadSingleAsset(m_kind, "/now.rec", false);
  EXPECT_TRUE(later->IsLoaded());
  EXPECT_FALSE(later->IsStreamDataLoaded());
  EXPECT_TRUE(later->IsDeferred());
  // Asked for at once: the file's data comes with it.
  Asset* now = Manager().LoadSingleAsset(m_kind, "/now.rec", true);
  // The second request gets the same object, now completed with its stream data, and not a second
  // asset.
  EXPECT_EQ(later, now);
  EXPECT_TRUE(now->IsStreamDataLoaded());
  EXPECT_FALSE(now->IsDeferred());
  EXPECT_EQ("texels", Active(now));
}

TEST_F(AssetStreamDataTest, AStreamDataFileThatDoesNotOpenFinishesAnEmptySetWithAWarning) {
  LogCapture log;
  Asset* asset = m_assets->MakeAsset(m_kind, "/nofile.rec");
  // No derived file was written for this asset, so the stream data file cannot be opened.
  Manager().LoadStreamDataNow(asset, false);
  EXPECT_TRUE(m_log.CallsOf("read").empty()) << "nothing read from a file that is not there";
  // The finishing step still runs once, which is how the asset ends up loaded with an empty set.
  EXPECT_EQ(1u, m_log.CallsOf("poststream").size());
  EXPECT_TRUE(asset->IsStreamDataLoaded());
  EXPECT_EQ("", Active(asset));
  // The search goes through every captured warning, so further warnings do not disturb the test,
  // but the text must match exactly.
  bool warned = false;
  for (const LogCapture::Warning& warning : log.Warnings())
    warned = warned || warning.text == "Stream data file /derived_pc/nofile.streamkind_s of /nofile.rec does not open\n";
  EXPECT_TRUE(warned);
}

TEST_F(AssetStreamDataTest, FullDataStreamingDisabledLoadsTheDataEvenForLaterRequests) {
  RecordingAsset* source = static_cast<RecordingAsset*>(m_assets->MakeAsset(m_kind, "/full.rec"));
  source->m_streamPayload = "all of it";
  ASSERT_TRUE(Manager().WriteDerived(source, PLATFORM_PC));
  DeleteEntity(source);
  // Set before the load, since it changes how that request is carried out.
  Manager().SetFullDataStreamingDisabled(true);
  // The same kind of later request as in the test of immediate loads, where it left the stream
  // data out.
  Asset* asset = Manager().LoadSingleAsset(m_kind, "/full.rec", false);
  EXPECT_TRUE(asset->IsStreamDataLoaded());
  // The asset still counts as deferred although its data is in, unlike after an immediate load.
  EXPECT_TRUE(asset->IsDeferred());
  EXPECT_EQ("all of it", Active(asset));
}

}  // namespace
