/*
 * Builds file images in memory with KsBigFileWriter, loads them through the big-file reader and
 * checks the resulting tree, its raw blocks and the images that must be refused. A load turns the
 * image into Nav::CData nodes, but the bytes of a raw block stay in the file: its node only
 * carries a handle, which Open, Read and Close use later. The stream therefore has to outlive the
 * reads. Who owns it after a load depends on the result, as a bad header makes the reader delete
 * it while a failure further in does not; the fixture's Load keeps track of that.
 */
#include "kernel/ai/wayfind/skeleton/bigfiledatareader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/support/ksbigfilewriter.h"

namespace {

using BigFileNode = KsBigFileWriter::Node;

// A memory stream over a file image that says when it is deleted.
class BigFileStream : public MemoryStreamBuffer {
public:
  // Writing leaves the position at the end, so the stream is wound back for the reader to begin at
  // the header.
  BigFileStream(const std::string& bytes, bool* deleted)
      : MemoryStreamBuffer(nullptr, 0, false), m_deleted(deleted) {
    Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    Seek(0);
  }
  ~BigFileStream() override {
    if (m_deleted) *m_deleted = true;
  }

private:
  // May be null when no one asks, as in the test that loads through the kernel.
  bool* m_deleted;
};

// The kernel over the engine's host, the big-file reader selected.
class BigFileReaderTest : public ::testing::Test {
protected:
  // The allocators are set up before the kernel starts. The reader kind is chosen before
  // CreateDataReader, because the static_cast is only right if kind 0 yields the big-file reader.
  void SetUp() override {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    ASSERT_TRUE(WayfindSkel::InitialiseAI());
    WayfindSkel::SetDataReaderKind(0);
    m_reader = static_cast<WayfindSkel::CBigFileDataReader*>(WayfindSkel::CreateDataReader());
    ASSERT_NE(nullptr, m_reader);
  }
  // The tree and the streams are deleted while the kernel still runs; Terminate comes last.
  void TearDown() override {
    delete m_root;
    for (BigFileStream* stream : m_streams) delete stream;
    Wayfind::Terminate();
  }
  // Loads the image into a fresh root; the stream stays with the test unless
  // the reader closed it.
  bool Load(const std::string& image, bool* closed = nullptr) {
    // The previous tree goes with each load, so node pointers from an earlier Load dangle unless
    // the test has taken m_root away first.
    delete m_root;
    m_root = new Nav::CData();
    // The flag is needed even if the caller passes none, since it alone decides whether the stream
    // is still there to be kept for TearDown.
    bool* deleted = closed ? closed : &m_ignored;
    *deleted = false;
    BigFileStream* stream = new BigFileStream(image, deleted);
    const bool loaded = m_reader->Load(static_cast<StreamBuffer*>(stream), m_root);
    if (!*deleted) m_streams.push_back(stream);
    return loaded;
  }
  static std::string Image(const BigFileNode& root) { return KsBigFileWriter::Write(root); }
  // The tests address this tree by index: the leaf is child 0, the empty branch child 1 and Graph
  // child 2. Inside Graph, child 0 is a leaf and children 1 to 3 are raw blocks of 8, 2500 and 0
  // bytes.
  static BigFileNode World() {
    return KsBigFileWriter::Branch(
        "Level1", "World",
        {KsBigFileWriter::Leaf("OneMeter", "1.5"), KsBigFileWriter::Branch("", "Empty", {}),
         KsBigFileWriter::Branch("Graph", "Service",
                                 {KsBigFileWriter::Leaf("Class", "CGraphManager"), KsBigFileWriter::Raw("ABCDEFGH"),
                                  KsBigFileWriter::Raw(std::string(2500, 'z')), KsBigFileWriter::Raw("")})});
  }

  WayfindSkel::CBigFileDataReader* m_reader = nullptr;
  Nav::CData* m_root = nullptr;
  std::vector<BigFileStream*> m_streams;
  bool m_ignored = false;
};

TEST_F(BigFileReaderTest, TheTreeIsBuiltAndEveryRawBlockRemembered) {
  ASSERT_TRUE(Load(Image(World())));
  EXPECT_STREQ("World", m_root->GetKey());
  EXPECT_STREQ("Level1", m_root->GetName());
  EXPECT_EQ(0, m_root->FindAttribute("Name"));
  ASSERT_EQ(3u, m_root->GetChildCount());
  EXPECT_STREQ("1.5", m_root->GetChildValue("OneMeter"));
  // A leaf has no name at all (null), while a branch written without one has an empty text, as
  // checked below. Callers must handle both.
  EXPECT_EQ(nullptr, m_root->GetChild(0)->GetName());
  const Nav::CData* empty = m_root->GetChild(1);
  EXPECT_STREQ("Empty", empty->GetKey());
  EXPECT_EQ(0u, empty->GetChildCount()) << "a branch of no children";
  EXPECT_STREQ("", empty->GetName());
  // The lookup ignores case in key and name: the image says Service and Graph.
  const Nav::CData* graph = m_root->FindChild("service", "graph");
  ASSERT_NE(nullptr, graph);
  ASSERT_EQ(4u, graph->GetChildCount());
  EXPECT_STREQ("RawData", graph->GetChild(1)->GetKey());
  EXPECT_NE(nullptr, graph->GetChild(1)->GetReaderHandle());
  // The block of no bytes takes an entry like the others.
  EXPECT_EQ(3, m_reader->GetEntryCount());
  EXPECT_NE(nullptr, m_reader->GetFile()) << "the file stays open for the blocks";
}

TEST_F(BigFileReaderTest, BlocksReadFromTheirOwnStartInChunks) {
  ASSERT_TRUE(Load(Image(World())));
  Nav::CData* graph = m_root->GetChild(2);
  Nav::CData* small = graph->GetChild(1);
  Nav::CData* big = graph->GetChild(2);
  Nav::CData* zero = graph->GetChild(3);

  ASSERT_TRUE(m_reader->Open(big));
  EXPECT_EQ(2500u, m_reader->GetSize(big));
  std::string read;
  char chunk[1000];
  uint32_t got = 0;
  std::vector<uint32_t> pieces;
  // Read returns what it delivered and 0 at the end of the block, not of the file: 2500 bytes in
  // chunks of 1000 come as 1000, 1000 and 500, then 0 ends the loop.
  while ((got = m_reader->Read(big, chunk, sizeof(chunk))) > 0) {
    pieces.push_back(got);
    read.append(chunk, got);
  }
  EXPECT_EQ((std::vector<uint32_t>{1000, 1000, 500}), pieces);
  EXPECT_EQ(std::string(2500, 'z'), read);
  m_reader->Close(big);
  EXPECT_EQ(0u, m_reader->GetSize(big));

  // Two blocks one after the other, each from its own start.
  for (int round = 0; round < 2; ++round) {
    // Both blocks lie in one file, so its position after one block is wrong for the next, and Open
    // has to go back to the block's start. The second round shows this for blocks read before. Of
    // the 8 bytes, 3 are taken first, so asking for 8 more gives the remaining 5.
    ASSERT_TRUE(m_reader->Open(small));
    char bytes[8] = {};
    EXPECT_EQ(3u, m_reader->Read(small, bytes, 3));
    EXPECT_EQ("ABC", std::string(bytes, 3));
    EXPECT_EQ(5u, m_reader->Read(small, bytes, 8));
    EXPECT_EQ("DEFGH", std::string(bytes, 5));
    m_reader->Close(small);
    ASSERT_TRUE(m_reader->Open(big));
    EXPECT_EQ(4u, m_reader->Read(big, bytes, 4));
    EXPECT_EQ("zzzz", std::string(bytes, 4));
    m_reader->Close(big);
  }

  // Opening an empty block succeeds, so success does not promise any bytes.
  ASSERT_TRUE(m_reader->Open(zero));
  EXPECT_EQ(0u, m_reader->GetSize(zero));
  EXPECT_EQ(0u, m_reader->Read(zero, chunk, sizeof(chunk)));
  EXPECT_FALSE(m_reader->Open(graph)) << "a node without raw data";
  EXPECT_EQ(0u, m_reader->Read(graph, chunk, 4));
}

// Letters of either case differ only in bit 0x20, and so do a space and a zero byte, which is why
// the second and third magic pass. E and F differ in other bits, as do S and T, so those are
// refused.
TEST_F(BigFileReaderTest, TheMagicIgnoresBit0x20AndOnlyVersion1Loads) {
  const struct {
    const char* magic;
    int32_t version;
    bool loads;
  } cases[] = {{"KS BIG FILE", 1, true},  {"ks big file", 1, true}, {"KS\0BIG\0FILE", 1, true},
               {"KS BIG FILE", 2, false}, {"KS BIG FILF", 1, false}, {"KT BIG FILE", 1, false},
               {"KS BIG FILE", 0, false}};
  for (const auto& c : cases) {
    bool closed = false;
    // The length is given because one magic holds zero bytes, at which a plain C string would end.
    const std::string magic(c.magic, 11);
    const bool loaded = Load(KsBigFileWriter::Write(KsBigFileWriter::Leaf("k", "v"), magic, c.version), &closed);
    EXPECT_EQ(c.loads, loaded) << c.magic << " " << c.version;
    EXPECT_EQ(!c.loads, closed) << "a bad header closes the file";
    EXPECT_EQ(c.loads, m_reader->GetFile() != nullptr);
  }
  bool closed = false;
  EXPECT_FALSE(Load("KS BIG F", &closed)) << "a short header";
  EXPECT_TRUE(closed);
  EXPECT_FALSE(m_reader->Load(nullptr, m_root));
}

TEST_F(BigFileReaderTest, FailuresInsideTheTreeKeepTheFileAndTheNodesSoFar) {
  std::string image = Image(KsBigFileWriter::Branch("", "World", {KsBigFileWriter::Leaf("A", "1")}));
  std::string badType = image;
  KsBigFileWriter::AppendInt32(badType, 0);  // nothing: harmless trailing bytes
  EXPECT_TRUE(Load(badType));

  std::string unknown = KsBigFileWriter::Write(KsBigFileWriter::Leaf("k", "v"));
  // The header takes 15 bytes, 11 of magic and 4 of version, so byte 15 is the low byte of the
  // root's type. No node type has the value 3.
  unknown[15] = 3;
  bool closed = false;
  EXPECT_FALSE(Load(unknown, &closed));
  EXPECT_FALSE(closed);

  std::string cut = Image(World());
  // The last 20 bytes belong to Graph's raw blocks, so the load fails inside the third child.
  // Graph is already attached to the root by then, hence the count of 3 below.
  cut.resize(cut.size() - 20);
  EXPECT_FALSE(Load(cut, &closed));
  EXPECT_FALSE(closed);
  EXPECT_EQ(3u, m_root->GetChildCount()) << "the nodes read so far stay";
}

// Texts outside 0-255 bytes, negative raw sizes and a 129th raw block are
// refused instead of overrunning the text buffer, seeking backwards or
// leaving a node without its entry.
TEST_F(BigFileReaderTest, OutOfRangeCountsRefuseTheLoad) {
  // 255 bytes is the longest text accepted, for key and value alike; the 256 below is the first
  // length refused.
  EXPECT_TRUE(Load(Image(KsBigFileWriter::Leaf(std::string(255, 'k'), std::string(255, 'v')))));
  EXPECT_EQ(std::string(255, 'k'), m_root->GetKey());
  EXPECT_FALSE(Load(Image(KsBigFileWriter::Leaf(std::string(256, 'k'), "v"))));
  EXPECT_FALSE(Load(Image(KsBigFileWriter::Branch(std::string(300, 'n'), "B", {}))));
  std::string negative = KsBigFileWriter::Write(KsBigFileWriter::Leaf("k", "v"));
  // Bytes 15 to 18 are the root's type and 19 to 22 the count after it, low byte first. All four
  // set to FF read as -1.
  negative[19] = '\xFF';
  negative[20] = '\xFF';
  negative[21] = '\xFF';
  negative[22] = '\xFF';  // the key's length: -1
  EXPECT_FALSE(Load(negative));
  std::string backwards = KsBigFileWriter::Write(KsBigFileWriter::Raw("abcd"));
  // With FC as the low byte the four bytes read as -4.
  backwards[19] = '\xFC';
  backwards[20] = '\xFF';
  backwards[21] = '\xFF';
  backwards[22] = '\xFF';  // the raw size: -4
  EXPECT_FALSE(Load(backwards));
}

// The table of raw entries holds 128 blocks of one file; every load starts
// it empty, so a program that loads world after world never runs out.
TEST_F(BigFileReaderTest, EachLoadHasItsOwn128RawBlocks) {
  EXPECT_FALSE(Load(Image(KsBigFileWriter::Branch("", "World", std::vector<BigFileNode>(129, KsBigFileWriter::Raw("x"))))))
      << "a 129th block in one file";
  // This follows a load that failed with the table full, so a failed load's entries do not count
  // against the next one either.
  EXPECT_TRUE(Load(Image(KsBigFileWriter::Branch("", "World", std::vector<BigFileNode>(128, KsBigFileWriter::Raw("x"))))));
  EXPECT_EQ(128, m_reader->GetEntryCount());
  int word = 0;
  // Memory entries come from the same table, and with 128 blocks in it there is none left: the
  // result is null, which callers must check.
  EXPECT_EQ(nullptr, m_reader->MakeMemoryEntry(&word));
  // 200 loads of three blocks each: every load's blocks read their own bytes.
  for (int load = 0; load < 200; ++load) {
    SCOPED_TRACE(load);
    const std::string tag = std::to_string(load);
    ASSERT_TRUE(Load(Image(KsBigFileWriter::Branch(
        "", "World", {KsBigFileWriter::Raw("a" + tag), KsBigFileWriter::Raw("b" + tag), KsBigFileWriter::Raw("c" + tag)}))));
    ASSERT_EQ(3, m_reader->GetEntryCount());
    Nav::CData* last = m_root->GetChild(2);
    ASSERT_TRUE(m_reader->Open(last));
    char bytes[8] = {};
    const uint32_t got = m_reader->Read(last, bytes, sizeof(bytes));
    // The blocks are two to four bytes long, so the text is cut to what Read delivered.
    EXPECT_EQ("c" + tag, std::string(bytes, got));
  }
  // A tree of an earlier load does not open its blocks in the current file.
  Nav::CData* earlier = m_root;
  // Taking the tree out of m_root keeps Load from deleting it; the test then deletes it itself at
  // the end.
  m_root = nullptr;
  ASSERT_TRUE(Load(Image(World())));
  // Both loads have three raw blocks, so the number of entries in use would not reveal the old
  // handle. The reader must still refuse it, or it would deliver bytes of the wrong file.
  EXPECT_FALSE(m_reader->Open(earlier->GetChild(0)));
  EXPECT_TRUE(m_reader->Open(m_root->GetChild(2)->GetChild(1)));
  delete earlier;
}

TEST_F(BigFileReaderTest, MemoryEntriesReadTheirBlockAndTreesStopAtTheDeepestDepth) {
  char block[] = "0123456789";
  Nav::CData node;
  node.SetReaderHandle(m_reader->MakeMemoryEntry(block));
  // For a memory block the reader word holds its size, here the 10 characters without the
  // terminator. No file has been loaded at this point, so such entries work without one.
  node.SetReaderWord(10);
  ASSERT_TRUE(m_reader->Open(&node));
  char bytes[16] = {};
  EXPECT_EQ(4u, m_reader->Read(&node, bytes, 4));
  // Of the 10 bytes 4 are read already, so a request for 16 gives 6.
  EXPECT_EQ(6u, m_reader->Read(&node, bytes + 4, 16));
  EXPECT_EQ("0123456789", std::string(bytes, 10));
  Nav::CData stranger;
  int handle = 0;
  stranger.SetReaderHandle(&handle);
  EXPECT_FALSE(m_reader->Open(&stranger)) << "a handle that is none of the reader's entries";

  BigFileNode deep = KsBigFileWriter::Leaf("k", "v");
  // The leaf counts as the first level and the loop adds kMaxDataDepth - 1 branches, which makes a
  // tree of exactly the greatest depth. The one further branch below is refused.
  for (uint32_t i = 1; i < Nav::kMaxDataDepth; ++i) deep = KsBigFileWriter::Branch("", "B", {deep});
  EXPECT_TRUE(Load(Image(deep)));
  EXPECT_FALSE(Load(Image(KsBigFileWriter::Branch("", "B", {deep}))));
}

TEST_F(BigFileReaderTest, AWorldDefinitionLoadsThroughTheKernel) {
  // The stream stays the test's own: loading through the kernel does not delete it, and TearDown
  // does.
  BigFileStream* stream = new BigFileStream(Image(World()), nullptr);
  m_streams.push_back(stream);
  Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(static_cast<StreamBuffer*>(stream));
  ASSERT_NE(nullptr, definition);
  EXPECT_STREQ("World", definition->GetKey());
  EXPECT_STREQ("1.5", definition->GetChildValue("onemeter"));
  // The definition was made by the kernel and goes back through DestroyData, not delete; the
  // stream is still alive at that moment.
  EXPECT_TRUE(Wayfind::DestroyData(definition));
}

}  // namespace
