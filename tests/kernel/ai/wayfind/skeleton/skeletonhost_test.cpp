// The engine's host callbacks: memory from the Wayfind heap, files over the
// engine's file buffers, and the block the start-up step hands over.
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/bigfiledatareader.h"
#include "kernel/ai/wayfind/skeleton/cpuclock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "libs/memory/suballocator.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

// Asks the manager on each call instead of keeping a pointer, since every SetUp sets the
// allocators up again.
SubAllocator* WayfindHeap() { return MemoryManager::Get().GetAllocator(ALLOCATOR_WAYFIND); }

class SkeletonHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    ResetFileSystem();
  }
  // Runs after every test, so Terminate is also called where the engine was never started or has
  // already been terminated. The data reader kind outlives a test: the start-up test leaves it at
  // 2, for which no reader is made, so it goes back to 0 here.
  void TearDown() override {
    Wayfind::Terminate();
    WayfindSkel::SetDataReaderKind(0);
    ResetFileSystem();
  }
  // Elements of size 1 make the returned count equal the byte count. A failed ASSERT leaves only
  // this helper, so the calling test still runs on.
  void WriteFile(const char* name, const std::string& bytes) {
    void* file = WayfindSkel::FileOpen(name, "wb");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(bytes.size(), WayfindSkel::FileWrite(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), file));
    WayfindSkel::FileClose(file);
  }
  // The tests open files by bare name and look them up again through this directory, so relative
  // names must resolve inside it. As a member it exists before SetUp resets the file system.
  ScopedTempDir m_dir;
};

TEST_F(SkeletonHostTest, MemoryComesFromTheWayfindHeap) {
  ASSERT_NE(nullptr, WayfindHeap());
  void* block = WayfindSkel::Allocate(100);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(ALLOCATOR_WAYFIND, MemoryManager::Get().FindAllocator(block)->GetId());
  void* grown = WayfindSkel::Reallocate(block, 300);
  ASSERT_NE(nullptr, grown);
  EXPECT_EQ(ALLOCATOR_WAYFIND, MemoryManager::Get().FindAllocator(grown)->GetId());
  // Counted after the reallocation, so the check rests on Free alone giving back exactly one
  // allocation, however Reallocate moved the block.
  const int32_t live = WayfindHeap()->GetLiveAllocationCount();
  WayfindSkel::Free(grown);
  EXPECT_EQ(live - 1, WayfindHeap()->GetLiveAllocationCount());
  // 0x80000000 is 2^31, the first size that turns negative as a signed 32-bit number. It must be
  // refused before the heap sees it.
  EXPECT_EQ(nullptr, WayfindSkel::Allocate(0x80000000u)) << "no negative request reaches the engine";
  EXPECT_EQ(8, WayfindSkel::GetAlignment());
}

TEST_F(SkeletonHostTest, TheStartUpStepFillsTheBlockAndTheKernelLivesInTheWayfindHeap) {
  Wayfind::CParamBlock block;
  WayfindSkel::FillParamBlock(block);
  EXPECT_EQ(500u, block.maxEntities);
  EXPECT_EQ(8u, block.maxWorlds);
  EXPECT_EQ(10, block.allocatorListCapacity);
  EXPECT_EQ(nullptr, block.allocationNotify);
  EXPECT_EQ(nullptr, block.freeNotify);
  EXPECT_EQ(nullptr, block.reserved14);
  EXPECT_EQ(0u, block.reserved33);
  EXPECT_EQ(&WayfindSkel::Allocate, block.allocate);
  EXPECT_EQ(&WayfindSkel::Free, block.free);
  EXPECT_EQ(&WayfindSkel::CpuClock::ElapsedSeconds, block.elapsedTime);
  EXPECT_EQ(&WayfindSkel::CpuClock::Mark, block.timeMark);
  EXPECT_EQ(&WayfindSkel::LineOfSight, block.lineOfSight);
  EXPECT_EQ(&WayfindSkel::RayCast, block.rayCast);
  EXPECT_EQ(&WayfindSkel::DrawLine, block.debugLine);
  EXPECT_EQ(&WayfindSkel::FileRead, block.fileRead);
  EXPECT_EQ(&WayfindSkel::CreateDataReader, block.createDataReader);
  EXPECT_EQ(&WayfindSkel::StreamRead, block.streamRead);

  // The baseline is taken before start-up; the last check compares against it to show that
  // Terminate gives back all that start-up and the readers took.
  const int32_t before = WayfindHeap()->GetLiveAllocationCount();
  ASSERT_TRUE(WayfindSkel::InitialiseAI());
  EXPECT_GT(WayfindHeap()->GetLiveAllocationCount(), before) << "the kernel's lists";
  // A second start without a Terminate between is refused.
  EXPECT_FALSE(WayfindSkel::InitialiseAI());
  Nav::CDataReader* reader = WayfindSkel::CreateDataReader();
  EXPECT_NE(nullptr, dynamic_cast<WayfindSkel::CBigFileDataReader*>(reader));
  EXPECT_EQ(reader, WayfindSkel::CreateDataReader()) << "one reader per kind";
  // Changing the kind takes effect at the next CreateDataReader, without restarting the engine.
  // The reader made for kind 0 still exists then, so Terminate has two readers to release.
  WayfindSkel::SetDataReaderKind(1);
  EXPECT_NE(nullptr, dynamic_cast<Nav::CXmlDataReader*>(WayfindSkel::CreateDataReader()));
  WayfindSkel::SetDataReaderKind(2);
  EXPECT_EQ(nullptr, WayfindSkel::CreateDataReader());
  EXPECT_TRUE(Wayfind::Terminate());
  EXPECT_EQ(before, WayfindHeap()->GetLiveAllocationCount()) << "the readers went with the kernel";
}

// The first letter picks the base flags and a "b" adds 0x20: "w" gives 0x42 and "wb" 0x62. A "+"
// changes nothing, and an unknown first letter gives no base flags, though its "b" still counts,
// as "xb" shows.
TEST_F(SkeletonHostTest, OpenModesGiveTheEngineFlags) {
  const struct {
    const char* mode;
    uint32_t flags;
  } cases[] = {{"r", 0x01}, {"rb", 0x21}, {"w", 0x42}, {"wb", 0x62}, {"a", 0x10},
               {"ab", 0x30}, {"r+", 0x01}, {"x", 0x00}, {"xb", 0x20}, {"", 0x00}};
  for (const auto& c : cases) EXPECT_EQ(c.flags, WayfindSkel::FileOpenFlags(c.mode)) << c.mode;
}

TEST_F(SkeletonHostTest, AReadOfAMissingFileCreatesNothing) {
  EXPECT_EQ(nullptr, WayfindSkel::FileOpen("missing.bin", "rb"));
  EXPECT_FALSE(m_dir.Exists("missing.bin"));
  // A null name is answered with null, like a file that is not there.
  EXPECT_EQ(nullptr, WayfindSkel::FileOpen(nullptr, "rb"));
}

TEST_F(SkeletonHostTest, FilesReadWholeElementsAndSeekLikeTheStandardLibrary) {
  WriteFile("data.bin", "0123456789");
  EXPECT_EQ("0123456789", m_dir.ReadFile("data.bin"));
  void* file = WayfindSkel::FileOpen("data.bin", "rb");
  ASSERT_NE(nullptr, file);
  char buffer[16] = {};
  WayfindSkel::FileSeek(file, 8, 0);
  EXPECT_EQ(0u, WayfindSkel::FileRead(buffer, 4, 1, file)) << "2 bytes left: no whole element of 4";
  // Two elements of 3 bytes from offset 2 take "234567" and leave the position at 8, so the
  // relative seek of -3 below lands on 5.
  WayfindSkel::FileSeek(file, 2, 0);
  EXPECT_EQ(2u, WayfindSkel::FileRead(buffer, 3, 2, file));
  EXPECT_EQ("234567", std::string(buffer, 6));
  WayfindSkel::FileSeek(file, -3, 1);
  EXPECT_EQ(5, WayfindSkel::FileTell(file));
  WayfindSkel::FileSeek(file, 7, 5);  // an unknown origin does nothing
  EXPECT_EQ(5, WayfindSkel::FileTell(file));
  WayfindSkel::FileSeek(file, -4, 2);
  EXPECT_EQ(10, WayfindSkel::FileTell(file)) << "origin 2 goes to the end whatever the offset";
  EXPECT_EQ(1, WayfindSkel::FileEof(file));
  WayfindSkel::FileSeek(file, 3, 0);
  // From 3, a step of INT32_MAX would reach 2^31 + 2, which a signed 32-bit position cannot hold.
  WayfindSkel::FileSeek(file, INT32_MAX, 1);
  EXPECT_EQ(INT32_MAX, WayfindSkel::FileTell(file)) << "a skip past 2^31 - 1 stops there instead of wrapping";
  // An element size of 0 yields a count of 0, whatever number of elements is asked for.
  EXPECT_EQ(0u, WayfindSkel::FileRead(buffer, 0, 5, file));
  WayfindSkel::FileSeek(file, 0, 0);
  EXPECT_EQ(0, WayfindSkel::FileEof(file));
  // The buffer still holds "234567" from the earlier read, so a '3' in its fourth place shows that
  // all 4 bytes came from the file. The standard fgets would have put a terminator there.
  EXPECT_EQ(buffer, WayfindSkel::FileReadText(buffer, 4, file));
  EXPECT_EQ("0123", std::string(buffer, 4));
  EXPECT_EQ(0, WayfindSkel::FileClose(file));
  EXPECT_EQ(0, WayfindSkel::FileClose(nullptr));
}

TEST_F(SkeletonHostTest, AppendKeepsTheFile) {
  WriteFile("log.txt", "abc");
  void* file = WayfindSkel::FileOpen("log.txt", "ab");
  ASSERT_NE(nullptr, file);
  // Origin 2 moves to the end, behind the "abc" already there. The write then reports elements,
  // not bytes: 2 elements of 2 bytes add "defg".
  WayfindSkel::FileSeek(file, 0, 2);
  EXPECT_EQ(2u, WayfindSkel::FileWrite("defg", 2, 2, file));
  WayfindSkel::FileClose(file);
  EXPECT_EQ("abcdefg", m_dir.ReadFile("log.txt"));
}

// A stream that hands out at most three bytes a read.
class TrickleStream : public MemoryStreamBuffer {
public:
  TrickleStream(void* data, uint32_t size) : MemoryStreamBuffer(data, size, false) {}
  int32_t Read(void* buffer, int32_t count) override {
    // Counted before the base class answers, so a read that delivers nothing counts too.
    ++reads;
    return MemoryStreamBuffer::Read(buffer, count < 3 ? count : 3);
  }
  int reads = 0;
};

TEST_F(SkeletonHostTest, ShortReadsAreRepeatedUntilEverythingCame) {
  char data[] = "abcdefghij";
  TrickleStream stream(data, 10);
  char buffer[16] = {};
  // 2 * 4 = 8 bytes arrive as 3 + 3 + 2, hence three reads for 4 whole elements. The file
  // functions take an untyped pointer, so the stream is cast to its StreamBuffer base first to
  // make that pointer address the base.
  EXPECT_EQ(4u, WayfindSkel::FileRead(buffer, 2, 4, static_cast<StreamBuffer*>(&stream)));
  EXPECT_EQ("abcdefgh", std::string(buffer, 8));
  EXPECT_EQ(3, stream.reads);
  // Only "ij" is left of the 10 bytes. The fourth read gives those 2 and the fifth gives 0, which
  // must end the loop; 2 bytes make no whole element of 4.
  EXPECT_EQ(0u, WayfindSkel::FileRead(buffer, 4, 1, static_cast<StreamBuffer*>(&stream)));
  EXPECT_EQ(5, stream.reads) << "two bytes, then a read of nothing ends it";
}

TEST_F(SkeletonHostTest, AFileThatCannotBeCreatedFormsTheTextAndGivesNull) {
  LogCapture log;
  EXPECT_EQ(nullptr, WayfindSkel::FileOpen("no/such/folder/out.bin", "wb"));
  // The whole line has to match, including the space after the exclamation mark. Other lines may
  // be in the log, so one match among them is enough.
  bool formed = false;
  for (const std::string& line : log.Lines())
    formed |= line == "Wayfind requested the file no/such/folder/out.bin to be created but this failed! ";
  EXPECT_TRUE(formed) << log.Text();
}

}  // namespace
