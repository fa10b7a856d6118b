// The scene's system-information overlay: the boxes of each page with the
// values of the frame's own counters, and what it draws on the graphics
// console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/gfxconsole.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/blocksuballocator.h"
#include "libs/memory/indirectionallocator.h"
#include "libs/memory/memorymanager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/xaudio2/xaudio2.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"

namespace {

typedef std::vector<std::string> Lines;

Lines SystemInfoLines(const SystemInfoBox& box) {
  Lines lines;
  for (int i = 0; i < box.lines.Count(); ++i) lines.push_back(box.lines[i].CStr());
  return lines;
}

std::vector<int> SystemInfoPlacement(const SystemInfoBox& box) {
  return {box.x, box.y, box.columns, box.rows, box.pixelHeight};
}

// The number after "<prefix> = " in the box's line that starts with it; -1
// without one.
int SystemInfoValueAfter(const SystemInfoBox& box, const std::string& prefix) {
  for (const std::string& line : SystemInfoLines(box)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    int value = -1;
    std::sscanf(line.c_str() + prefix.size(), " = %d", &value);
    return value;
  }
  return -1;
}

class SystemInfoTest : public SceneRootFixture {
protected:
  void SetUp() override {
    SceneRootFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(1280, 720, 1280, 720, 0);
    ASSERT_NE(m_gfx, nullptr);
  }
  void TearDown() override {
    FontBuffer::ReleaseDefault();
    delete m_gfx;
    SceneRootFixture::TearDown();
  }
  Node* MakeNamed(const char* type) {
    Node* node = CastToNodeClass(FindEntityTypeByName(type)->CreateInstance(0));
    node->SetParent(m_scene);
    return node;
  }
  std::vector<SystemInfoBox> Collect(int page) {
    vec<SystemInfoBox> boxes;
    m_scene->CollectSystemInfo(page, boxes);
    return std::vector<SystemInfoBox>(boxes.begin(), boxes.end());
  }

  Gfx* m_gfx = nullptr;
};

TEST_F(SystemInfoTest, PageOneShowsTheFramesOwnCounters) {
  const int lights = GetLightList().Count(), sprites = GetSpriteRegistry().Count();
  MakeNamed("Light");
  MakeNamed("Light");
  MakeNamed("Sprite");
  TickAfter(20);
  ASSERT_TRUE(m_gfx->BeginScene());
  const float colour[4] = {1, 1, 1, 1};
  const float position[2] = {0, 0}, size[2] = {8, 8};
  m_gfx->DrawRect2D(position, size, colour);
  // The renderer's part: the lights it found visible and those with shadows.
  m_gfx->GetStatistics().counters[GfxStatistics::VISIBLE_LIGHTS] = 3;
  m_gfx->GetStatistics().counters[GfxStatistics::SHADOW_LIGHTS] = 1;

  const std::vector<SystemInfoBox> boxes = Collect(1);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(SystemInfoPlacement(boxes[0]), (std::vector<int>{0, 32, 14, 1, 14}));
  EXPECT_EQ(SystemInfoLines(boxes[0]), Lines{"  System info  "});
  EXPECT_EQ(SystemInfoPlacement(boxes[1]), (std::vector<int>{-20, -20, 20, 11, 14}));
  const Lines frame = {"fps = 50.0\n",
                       "time = 20.0ms\n",
                       "tris = 2\n",
                       "verts = 4\n",
                       "batches = 1\n",
                       "lights = " + std::to_string(lights + 2) + "\n",
                       "visible lights = 3\n",
                       "shadow lights = 1\n",
                       "sprites = " + std::to_string(sprites + 1) + "\n"};
  EXPECT_EQ(SystemInfoLines(boxes[1]), frame);
  EXPECT_EQ(SystemInfoPlacement(boxes[2]), (std::vector<int>{20, -20, 25, 11, 14}));
  const Lines memory = SystemInfoLines(boxes[2]);
  const char* const memoryLabels[] = {"defrag free = ", "defrag largest = ", "defrag i.free = ", "spilled allocs = ",
                                      "free = "};
  ASSERT_EQ(memory.size(), 5u);
  for (size_t i = 0; i < memory.size(); ++i) EXPECT_EQ(memory[i].rfind(memoryLabels[i], 0), 0u) << memory[i];
  EXPECT_EQ(SystemInfoPlacement(boxes[3]), (std::vector<int>{280, -20, 30, 20, 14}));
  const Lines allocators = SystemInfoLines(boxes[3]);
  ASSERT_FALSE(allocators.empty());
  EXPECT_EQ(allocators[0], "Free Space on allocator:\n");
  // One line per registered allocator, in id order, by its short name (the
  // asset-block allocator may add one per block after its own).
  std::vector<std::string> names;
  for (int id = 0; id < ALLOCATOR_COUNT; ++id)
    if (MemoryManager::Get().GetAllocator(id)) names.push_back(std::string(GetAllocatorIdName(id)).substr(10));
  size_t line = 1;
  for (const std::string& name : names) {
    ASSERT_LT(line, allocators.size());
    EXPECT_EQ(allocators[line].rfind(name + ": ", 0), 0u) << allocators[line];
    ++line;
    while (line < allocators.size() && allocators[line].rfind(name + " [", 0) == 0) ++line;
  }
  EXPECT_EQ(line, allocators.size());
  m_gfx->EndScene();
}

// Values the memory manager keeps: a handle taken from the defragmenting
// allocator leaves one free handle fewer, and a block carved out of the
// asset-block allocator gets a line of its own with its size while it lives;
// the thread's block selection is left as it was.
TEST_F(SystemInfoTest, PageOneFollowsTheAllocators) {
  IndirectionAllocator* handles = MemoryManager::Get().GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING);
  BlockSubAllocator* blocks =
      dynamic_cast<BlockSubAllocator*>(MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK));
  ASSERT_NE(handles, nullptr);
  ASSERT_NE(blocks, nullptr);
  const int freeHandles = SystemInfoValueAfter(Collect(1)[2], "defrag i.free");
  EXPECT_EQ(freeHandles, handles->GetFreeCount());
  const uint32_t handle = handles->AllocateHandle(256, 0, __FILE__, __LINE__, 16, true);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(SystemInfoValueAfter(Collect(1)[2], "defrag i.free"), freeHandles - 1);
  handles->FreeHandle(handle);

  const int index = blocks->CreateSubBlock(64 * 1024);
  ASSERT_GE(index, 0);
  blocks->SetCurrentBlock(-1);
  const std::string blockLine = "ASSET_BLOCK [" + std::to_string(index) + "]: 64 KB\n";
  Lines allocators = SystemInfoLines(Collect(1)[3]);
  EXPECT_NE(std::find(allocators.begin(), allocators.end(), blockLine), allocators.end());
  EXPECT_EQ(blocks->GetCurrentBlock(), -1);
  blocks->ReleaseSubBlock(index);
  allocators = SystemInfoLines(Collect(1)[3]);
  EXPECT_EQ(std::find(allocators.begin(), allocators.end(), blockLine), allocators.end());
}

TEST_F(SystemInfoTest, PageTwoShowsTheSoundSystemOnlyWhileThereIsOne) {
  EXPECT_TRUE(Collect(2).empty());
  XAudio2TestOptions options;
  options.manualPump = true;
  XAudio2SetTestOptions(&options);
  std::unique_ptr<SoundSystem_XAudio2> sound(new SoundSystem_XAudio2());
  ASSERT_TRUE(sound->Start(SoundSystemSettings()));
  const std::vector<SystemInfoBox> boxes = Collect(2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(SystemInfoPlacement(boxes[0]), (std::vector<int>{-20, -20, 25, 10, 14}));
  const Lines lines = SystemInfoLines(boxes[0]);
  const char* const labels[] = {"voices = ", "allocated = ", "deallocating = ", "voice pool = ", "cpu: ",
                                "api cpu: ", "api mem: ", "glitches: ", "api voices: "};
  ASSERT_EQ(lines.size(), 9u);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(labels[i], 0), 0u) << lines[i];
  EXPECT_EQ(SystemInfoValueAfter(boxes[0], "voice pool"), sound->GetVoicePoolCount());
  EXPECT_EQ(SystemInfoValueAfter(boxes[0], "voices"), sound->GetPrioritisedVoiceCount());
  sound->Stop();
  sound.reset();
  XAudio2SetTestOptions(nullptr);
  // Page 3 belongs to the physics scene; other pages have nothing.
  EXPECT_TRUE(Collect(3).empty());
  EXPECT_TRUE(Collect(0).empty());
}

TEST(SystemInfoCpuHoldTest, HigherReadingsShowAtOnceLowerOnesAfterASecond) {
  struct Step {
    float percent, milliseconds, now;
    float shownPercent, shownMilliseconds;
  } steps[] = {
      {10, 2.0f, 0.0f, 10, 2.0f},   // the first reading shows
      {5, 1.0f, 0.5f, 10, 2.0f},    // lower, too soon
      {12, 1.5f, 0.7f, 12, 2.0f},   // a higher percentage at once, its own clock restarts
      {8, 1.0f, 1.0f, 12, 1.0f},    // the time reading is a second old now
      {8, 0.5f, 1.5f, 12, 1.0f},
      {8, 0.5f, 1.8f, 8, 1.0f},     // over a second after 0.7
  };
  SystemInfoCpuHold hold;
  for (const Step& s : steps) {
    hold.Take(s.percent, s.milliseconds, s.now);
    EXPECT_FLOAT_EQ(hold.percent, s.shownPercent) << s.now;
    EXPECT_FLOAT_EQ(hold.milliseconds, s.shownMilliseconds) << s.now;
  }
}

// What the overlay draws: one translucent box per box of the page with its
// lines in it, only on a shown console and only for its current page.
TEST_F(SystemInfoTest, TheOverlayDrawsItsBoxesOnTheConsolesCurrentPage) {
  auto backgrounds = [] {
    int count = 0;
    int glyphs = 0;
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
      if (call.kind != D3D9_DRAW_PRIMITIVE_UP || call.bytes.size() != 4 * 28) continue;
      uint32_t colour;
      std::memcpy(&colour, call.bytes.data() + 16, 4);
      (colour == 0x3F000000u ? count : glyphs) += 1;
    }
    return std::vector<int>{count, glyphs > 0 ? 1 : 0};
  };
  D3D9Recorder::Get().SetEnabled(true);
  ASSERT_TRUE(m_gfx->BeginScene());
  D3D9Recorder::Get().Clear();
  m_scene->DrawSystemInfo();  // no console
  EXPECT_EQ(backgrounds(), (std::vector<int>{0, 0}));
  GfxConsole console(false);
  console.SetCurrentPage(1);
  m_scene->DrawSystemInfo();  // not shown
  EXPECT_EQ(backgrounds(), (std::vector<int>{0, 0}));
  console.SetShown(true);
  console.SetCurrentPage(0);
  m_scene->DrawSystemInfo();
  EXPECT_EQ(backgrounds(), (std::vector<int>{0, 0}));
  console.SetCurrentPage(1);
  m_scene->DrawSystemInfo();
  EXPECT_EQ(backgrounds(), (std::vector<int>{4, 1}));
  m_gfx->EndScene();
}

}  // namespace
