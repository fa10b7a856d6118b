/*
 * Tests StreamBlock: reading its binary record, keeping its asset entries, choosing its key and
 * loading its assets directly from a file. Records are put together by RecordWriter as a box, a
 * file name, a stored value and an entry count, followed for each asset by type id, path and one
 * offset and size pair per language. The fixture supplies recording assets, whose log and
 * reference counts show what the block did with them. Assets must exist before a record is read,
 * because the reader looks them up by type and path.
 */
#include "kernel/streaming/streamblock.h"

#include <gtest/gtest.h>

#include "tests/kernel/streaming/streamingfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

// Offset and size alternate, so language n has its offset at 2n and its size at 2n + 1. Language 5
// of kPairsB, for example, has offset 5 and size 10. The two tables differ at every position, so a
// mix-up between them shows.
const uint32_t kPairsA[12] = {100, 10, 200, 20, 300, 30, 400, 40, 500, 50, 600, 60};
const uint32_t kPairsB[12] = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9, 5, 10};

class StreamBlockRecordTest : public StreamingFixture {};

TEST_F(StreamBlockRecordTest, HandMadeRecordParses) {
  Entity* rock = MakeAsset("/data/rock.tex");
  Entity* tree = MakeAsset("/data/tree.tex");
  RecordWriter w;
  // The reader drops the _lowviolence part, so the stored name is blocks/007.block. 77 is the
  // stored value and 2 the entry count.
  w.Box(-1, -2, -3, 4, 5, 6).Text("blocks/007_lowviolence.block").U32(77).U32(2);
  // The first path differs from the asset's own in case, and the lookup still has to find it.
  w.Asset(KindTypeId(), "/DATA/Rock.tex", kPairsA).Asset(KindTypeId(), "/data/tree.tex", kPairsB);
  StreamBlock block;
  ASSERT_TRUE(ReadRecord(block, w.Bytes()));

  EXPECT_EQ(Vector4(-1, -2, -3, 0).x, block.GetBounds().min.x);
  EXPECT_EQ(-3.0f, block.GetBounds().min.z);
  EXPECT_EQ(6.0f, block.GetBounds().max.z);
  EXPECT_STREQ("blocks/007.block", block.GetFileName().CStr());
  EXPECT_EQ(77, block.GetStoredValue());
  ASSERT_EQ(2, block.GetEntryCount());
  const StreamBlockEntry& a = block.GetEntry(0);
  EXPECT_EQ(rock, a.asset);
  EXPECT_EQ(&block, a.block);
  for (int language = 0; language < kStreamLanguageCount; ++language) {
    EXPECT_EQ(kPairsA[language * 2], a.offsets[language]) << language;
    EXPECT_EQ(kPairsA[language * 2 + 1], a.sizes[language]) << language;
  }
  EXPECT_EQ(tree, block.GetEntry(1).asset);
  EXPECT_EQ(10u, block.GetEntry(1).sizes[5]);
  EXPECT_EQ(0u, block.GetEntry(1).flags);
  // Each entry holds one reference to its asset.
  EXPECT_EQ(1, RefCount(rock));
  EXPECT_EQ(1, RefCount(tree));
}

TEST_F(StreamBlockRecordTest, OnlyTheFirstLowViolenceSuffixGoes) {
  RecordWriter w;
  w.Box(0, 0, 0, 1, 1, 1).Text("a_lowviolence_lowviolence.block").U32(0).U32(0);
  StreamBlock block;
  ASSERT_TRUE(ReadRecord(block, w.Bytes()));
  EXPECT_STREQ("a_lowviolence.block", block.GetFileName().CStr());
}

TEST_F(StreamBlockRecordTest, AssetListedTwiceKeepsOneEntryWithTheSecondPairs) {
  Entity* rock = MakeAsset("rock");
  RecordWriter w;
  w.Box(0, 0, 0, 1, 1, 1).Text("f").U32(0).U32(2).Asset(KindTypeId(), "/rock", kPairsA);
  w.Asset(KindTypeId(), "/rock", kPairsB);
  StreamBlock block;
  ASSERT_TRUE(ReadRecord(block, w.Bytes()));
  ASSERT_EQ(1, block.GetEntryCount());
  for (int language = 0; language < kStreamLanguageCount; ++language) {
    EXPECT_EQ(kPairsB[language * 2], block.GetEntry(0).offsets[language]);
  }
  // The second listing overwrites the pairs in place and must not leave a second reference behind.
  EXPECT_EQ(1, RefCount(rock));
}

TEST_F(StreamBlockRecordTest, UnknownAssetIsSkippedWithAWarning) {
  Entity* rock = MakeAsset("rock");
  RecordWriter w;
  w.Box(0, 0, 0, 1, 1, 1).Text("f").U32(0).U32(3).Asset(KindTypeId(), "/ghost", kPairsA);
  // The path exists here, but under another type id. A skipped asset still has to be read to its
  // end, or the third one would start at the wrong byte.
  w.Asset(KindTypeId() + 1, "/rock", kPairsA).Asset(KindTypeId(), "/rock", kPairsB);
  LogCapture capture;
  StreamBlock block;
  ASSERT_TRUE(ReadRecord(block, w.Bytes()));
  ASSERT_EQ(1, block.GetEntryCount());
  EXPECT_EQ(rock, block.GetEntry(0).asset);
  // The unknown path and the wrong type both miss.
  EXPECT_EQ(2u, capture.Warnings().size());
}

TEST_F(StreamBlockRecordTest, DamagedRecordsAreRefused) {
  MakeAsset("rock");
  struct Case {
    const char* name;
    std::string bytes;
  };
  RecordWriter full;
  full.Box(0, 0, 0, 1, 1, 1).Text("f").U32(0).U32(1).Asset(KindTypeId(), "/rock", kPairsA);
  RecordWriter longName;
  // The name length is close to the largest signed 32-bit value and no name bytes follow, so it
  // has to be checked against the data that is left.
  longName.Box(0, 0, 0, 1, 1, 1).U32(0x7FFFFFF0u);
  RecordWriter hugeCount;
  // Claims 0x10000000 entries and supplies none.
  hugeCount.Box(0, 0, 0, 1, 1, 1).Text("f").U32(0).U32(0x10000000u);
  RecordWriter longPath;
  // Announces a path of 1000 bytes and ends right there.
  longPath.Box(0, 0, 0, 1, 1, 1).Text("f").U32(0).U32(1).U32(KindTypeId()).U32(1000);
  const Case cases[] = {
      {"empty", std::string()},
      {"box cut", full.Bytes().substr(0, 10)},
      {"name cut", full.Bytes().substr(0, 26)},
      {"name length beyond the data", longName.Bytes()},
      {"count beyond the data", hugeCount.Bytes()},
      {"path length beyond the data", longPath.Bytes()},
      {"pairs cut", full.Bytes().substr(0, full.Bytes().size() - 3)},
  };
  for (const Case& c : cases) {
    // A fresh block for each case, so that the count below shows whether the refused record left
    // entries behind.
    StreamBlock block;
    EXPECT_FALSE(ReadRecord(block, c.bytes)) << c.name;
    EXPECT_EQ(0, block.GetEntryCount()) << c.name;
  }
}

TEST_F(StreamBlockRecordTest, AddEntrySortAndCopy) {
  Entity* a = MakeAsset("a");
  Entity* b = MakeAsset("b");
  Entity* c = MakeAsset("c");
  StreamBlock block;
  block.AddEntry(a, 0, 300, 1);
  block.AddEntry(b, 0, 100, 1);
  block.AddEntry(c, 2, 200, 1);  // a new entry takes the pair at every slot
  block.AddEntry(a, 3, 7, 8);    // an existing one only at its slot
  EXPECT_EQ(200u, block.FindEntry(c)->offsets[0]);
  EXPECT_EQ(7u, block.FindEntry(a)->offsets[3]);
  EXPECT_EQ(300u, block.FindEntry(a)->offsets[4]);
  block.AddEntry(a, 6, 1, 1);  // no such language slot
  // The order follows the offsets of slot 0: 100, 200, 300 for b, c, a. Slot 3 would have put a
  // first, with its offset of 7.
  block.SortEntries();
  EXPECT_EQ(b, block.GetEntry(0).asset);
  EXPECT_EQ(c, block.GetEntry(1).asset);
  EXPECT_EQ(a, block.GetEntry(2).asset);
  {
    StreamBlock copy(block);
    ASSERT_EQ(3, copy.GetEntryCount());
    // The copy's entries point at the copy, and hold references of their own.
    EXPECT_EQ(&copy, copy.GetEntry(0).block);
    // One reference is held by the entry in block and one by the entry in copy; the second goes
    // when copy leaves its scope.
    EXPECT_EQ(2, RefCount(a));
  }
  EXPECT_EQ(1, RefCount(a));
}

TEST_F(StreamBlockRecordTest, KeysKeepTheSmallestOfAFrameAndTheFirstOfTheNext) {
  Entity* probe = m_kit->CreateNativeEntity("Entity");
  StreamBlock block;
  EXPECT_EQ(StreamBlock::kNoKey, block.GetKey());
  SetStreamingFrame(5);
  block.OfferKey(500, probe);
  // 700 is larger than the 500 already offered in this frame, so both the key and its probe stay.
  block.OfferKey(700, nullptr);
  EXPECT_EQ(500u, block.GetKey());
  EXPECT_EQ(probe, block.GetKeyProbe());
  SetStreamingFrame(6);
  // The first offer of a new frame wins even though 900 is larger than the old 500, and it
  // replaces the probe too.
  block.OfferKey(900, nullptr);
  EXPECT_EQ(900u, block.GetKey());
  EXPECT_EQ(nullptr, block.GetKeyProbe());
  block.ClearKey();
  EXPECT_EQ(StreamBlock::kNoKey, block.GetKey());
  // Clearing resets the key but keeps the frame of the last offer.
  EXPECT_EQ(6, block.GetKeyFrame());
}

TEST_F(StreamBlockRecordTest, LoadAllNowReadsEveryUnloadedAssetFromTheFile) {
  ScopedTempDir dir;
  FILE* f = fopen("all.block", "wb");
  ASSERT_NE(nullptr, f);
  // Each piece is a 4-byte length and 4 characters, 8 bytes in all, so the pieces start at 0, 8
  // and 16. These are the offsets given to the entries below.
  const std::string bytes = StreamDataOf("....") + StreamDataOf("AAAA") + StreamDataOf("BBBB");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  Entity* a = MakeAsset("a");
  Entity* b = MakeAsset("b");
  Entity* done = MakeAsset("done");
  // Already marked as loaded, so its entry must be passed over. Its range in the file is valid,
  // and a read by mistake would appear in the log.
  CastToAsset(done)->SetStreamDataLoaded(true, false);
  StreamBlock block;
  block.SetFileName("all.block");
  block.AddEntry(a, 0, 8, 8);
  block.AddEntry(b, 0, 16, 8);
  block.AddEntry(done, 0, 0, 8);
  block.LoadAllNow();
  EXPECT_EQ("AAAA", Data(a));
  EXPECT_EQ("BBBB", Data(b));
  EXPECT_EQ((std::vector<Entity*>{a, b}), m_log.AssetsOf("read"));
  EXPECT_EQ(2u, m_log.CallsOf("poststream").size());
  EXPECT_TRUE(block.IsFullyLoaded());
  EXPECT_FALSE(block.IsLoaded());  // never requested

  StreamBlock nofile;
  nofile.SetFileName("absent.block");
  nofile.AddEntry(MakeAsset("c"), 0, 0, 8);
  nofile.LoadAllNow();
  // The file does not exist, so the count stays at the two reads made for the first block.
  EXPECT_EQ(2u, m_log.CallsOf("read").size());
}

}  // namespace
