// The scene's system-information overlay: pages of the graphics console
// filled from this frame's own counters (the frame clock, the device's draw
// statistics, the light list, the sprite registry, the memory manager's
// allocators, the sound system and the frame profiler).
#include <cstring>

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/sprite.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/gfxconsole.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/blocksuballocator.h"
#include "libs/memory/defragmentingallocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/suballocator.h"
#include "libs/toolbox/frameprofiler.h"
#include "libs/toolbox/timer.h"

namespace {

const int kSystemInfoPixelHeight = 14;
// The frame profiler's counter of the whole frame's CPU time.
const int kSystemInfoCpuCounter = 3;
const float kSystemInfoHoldSeconds = 1.0f;
const size_t kAllocatorNamePrefix = std::strlen("ALLOCATOR_");

// The returned reference points into the list, so a caller must finish filling its box before
// another one is added.
SystemInfoBox& AddSystemInfoBox(vec<SystemInfoBox>& out, int x, int y, int columns, int rows) {
  out.PushBack(SystemInfoBox());
  SystemInfoBox& box = out.Back();
  box.x = x;
  box.y = y;
  box.columns = columns;
  box.rows = rows;
  box.pixelHeight = kSystemInfoPixelHeight;
  return box;
}

// Sizes are shown to the nearest KB.
int SystemInfoRoundedKb(int64_t bytes) { return static_cast<int>((bytes + 512) / 1024); }
// Drops the remainder where the function above rounds: 1536 bytes give 1 here and 2 there. The
// "defrag" lines use this one, so their figures can be 1 KB lower than a rounded reading of the
// same size.
int SystemInfoTruncatedKb(int64_t bytes) { return static_cast<int>(bytes / 1024); }

// Skips ten characters without comparing them, so it relies on the names starting with
// "ALLOCATOR_". A name of ten characters or fewer is returned whole, which also keeps the pointer
// inside the string.
const char* SystemInfoAllocatorName(int id) {
  const char* name = GetAllocatorIdName(id);
  return std::strlen(name) > kAllocatorNamePrefix ? name + kAllocatorNamePrefix : name;
}

void AddSystemInfoFrameColumn(vec<SystemInfoBox>& out) {
  const FrameClock& clock = GetFrameClock();
  const Gfx* gfx = Gfx::GetInstance();
  // The zeros are what the column shows when there is no graphics device. The copy below takes
  // twelve entries, so the indices used here must stay under 12.
  int32_t counters[12] = {};
  if (gfx) std::memcpy(counters, gfx->GetStatistics().counters, sizeof(counters));
  SystemInfoBox& box = AddSystemInfoBox(out, -20, -20, 20, 11);
  // A zero delta prints 0.0 instead of dividing by zero. A delta of 0.02 s gives 50.0 fps here and
  // 20.0ms on the next line.
  box.lines.PushBack(fstr("fps = %0.1f\n", clock.realDelta > 0.0f ? 1.0 / clock.realDelta : 0.0));
  box.lines.PushBack(fstr("time = %0.1fms\n", static_cast<double>(clock.realDelta) * 1000.0));
  box.lines.PushBack(fstr("tris = %i\n", counters[GfxStatistics::TRIANGLES]));
  box.lines.PushBack(fstr("verts = %i\n", counters[GfxStatistics::VERTICES]));
  box.lines.PushBack(fstr("batches = %i\n", counters[GfxStatistics::BATCHES]));
  box.lines.PushBack(fstr("lights = %i\n", GetLightList().Count()));
  box.lines.PushBack(fstr("visible lights = %i\n", counters[GfxStatistics::VISIBLE_LIGHTS]));
  box.lines.PushBack(fstr("shadow lights = %i\n", counters[GfxStatistics::SHADOW_LIGHTS]));
  box.lines.PushBack(fstr("sprites = %i\n", GetSpriteRegistry().Count()));
}

void AddSystemInfoDefragmentingColumn(vec<SystemInfoBox>& out) {
  MemoryManager& memory = MemoryManager::Get();
  IndirectionAllocator* handles = memory.GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING);
  // A null pointer passes through the cast as null, and an allocator of another kind also yields
  // null. The spilled line then shows 0 while the other lines still use what is there, so the
  // column keeps the same number of lines.
  DefragmentingAllocator* defragmenting = dynamic_cast<DefragmentingAllocator*>(handles);
  SubAllocator* heap = handles ? handles->GetHeap() : nullptr;
  SubAllocator* general = memory.GetAllocator(ALLOCATOR_DEFAULT);
  SystemInfoBox& box = AddSystemInfoBox(out, 20, -20, 25, 11);
  box.lines.PushBack(fstr("defrag free = %d KB\n", heap ? SystemInfoTruncatedKb(heap->GetFreeBytes()) : 0));
  box.lines.PushBack(fstr("defrag largest = %d KB\n", heap ? SystemInfoTruncatedKb(heap->GetLargestFreeBlock()) : 0));
  box.lines.PushBack(fstr("defrag i.free = %d\n", handles ? handles->GetFreeCount() : 0));
  box.lines.PushBack(fstr("spilled allocs = %d\n", defragmenting ? defragmenting->GetSpilledCount() : 0));
  box.lines.PushBack(fstr("free = %d KB\n", general ? SystemInfoRoundedKb(general->GetFreeBytes()) : 0));
}

// The asset-block allocator over all its blocks, then each block in use.
// The calling thread's block selection is put back afterwards.
void AddSystemInfoBlockLines(SystemInfoBox& box, BlockSubAllocator* blocks, const char* name) {
  // GetFreeBytes answers for the block currently selected, so the selection has to change before
  // each reading. Keep early returns out of this function, or the thread would be left on the
  // wrong block.
  const int selected = blocks->GetCurrentBlock();
  blocks->SetCurrentBlock(-1);
  box.lines.PushBack(fstr("%s: %d KB\n", name, SystemInfoRoundedKb(blocks->GetFreeBytes())));
  for (int i = 0; i < blocks->GetSubBlockCount(); ++i) {
    // Empty slots are skipped but the printed index is still the slot number, so the numbers on
    // screen can have gaps.
    if (!blocks->GetSubBlock(i)) continue;
    blocks->SetCurrentBlock(i);
    box.lines.PushBack(fstr("%s [%d]: %d KB\n", name, i, SystemInfoRoundedKb(blocks->GetFreeBytes())));
  }
  blocks->SetCurrentBlock(selected);
}

void AddSystemInfoAllocatorColumn(vec<SystemInfoBox>& out) {
  MemoryManager& memory = MemoryManager::Get();
  SystemInfoBox& box = AddSystemInfoBox(out, 280, -20, 30, 20);
  box.lines.PushBack(Str("Free Space on allocator:\n"));
  for (int id = 0; id < ALLOCATOR_COUNT; ++id) {
    SubAllocator* allocator = memory.GetAllocator(id);
    if (!allocator) continue;
    const char* name = SystemInfoAllocatorName(id);
    // Only the asset-block id is tried as a block allocator. If the cast fails, the id falls
    // through to the ordinary line with its free size and largest free block.
    BlockSubAllocator* blocks =
        id == ALLOCATOR_ASSET_BLOCK ? dynamic_cast<BlockSubAllocator*>(allocator) : nullptr;
    if (id == ALLOCATOR_DEFAULT) {
      box.lines.PushBack(fstr("%s: %d KB\n", name, SystemInfoRoundedKb(allocator->GetFreeBytes())));
    } else if (blocks) {
      AddSystemInfoBlockLines(box, blocks, name);
    } else {
      box.lines.PushBack(fstr("%s: %d KB (%d KB)\n", name, SystemInfoRoundedKb(allocator->GetFreeBytes()),
                              SystemInfoRoundedKb(allocator->GetLargestFreeBlock())));
    }
  }
}

// A higher reading shows at once; a lower one waits until the shown one is
// a second old.
void HoldSystemInfoReading(float reading, float now, float& shown, float& since) {
  // A negative start time means nothing has been shown yet, so the first reading is always taken.
  // With 40 shown since 10.0 s, a reading of 25 at 10.5 s is ignored, but at 11.0 s it replaces
  // the 40. Each accepted reading restarts the second.
  if (reading > shown || since < 0.0f || now - since >= kSystemInfoHoldSeconds) {
    shown = reading;
    since = now;
  }
}

// Multiplies in double before dividing, so fractions of a millisecond survive: 25000 ticks at
// 10000000 ticks per second give 2.5. An unusable frequency gives 0.
float SystemInfoProfilerMs(uint64_t ticks) {
  const int64_t frequency = GetPerformanceFrequency();
  return frequency > 0 ? static_cast<float>(static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency))
                       : 0.0f;
}

}  // namespace

// Each reading has its own start time, so the percentage and the milliseconds on screen may come
// from different frames.
void SystemInfoCpuHold::Take(float percentReading, float millisecondsReading, float now) {
  HoldSystemInfoReading(percentReading, now, percent, percentSince);
  HoldSystemInfoReading(millisecondsReading, now, milliseconds, millisecondsSince);
}

void SceneNode::CollectSystemInfo(int page, vec<SystemInfoBox>& out) {
  if (page == 1) {
    AddSystemInfoBox(out, 0, 32, 14, 1).lines.PushBack(Str("  System info  "));
    AddSystemInfoFrameColumn(out);
    AddSystemInfoDefragmentingColumn(out);
    AddSystemInfoAllocatorColumn(out);
    return;
  }
  // Other pages leave the list as it was, so DrawSystemInfo draws no boxes for them, only the
  // level meter.
  if (page != 2) return;
  // The renderer's statistics line and the physics column of this page come
  // with the deferred render algorithm and the physics statistics.
  SoundSystem_XAudio2* sound = dynamic_cast<SoundSystem_XAudio2*>(SoundSystem::Get());
  // Page 2 stays without boxes when there is no sound system or it is not the XAudio2 one.
  if (!sound) return;
  const SoundSystem_XAudio2::Statistics& engine = sound->GetStatistics();
  const float now = GetFrameClock().realTime;
  // The hold is a member of the scene node, taken by reference, because the shown values and their
  // start times must last from one frame to the next. It advances only when page 2 is collected.
  SystemInfoCpuHold& hold = m_soundCpuHold;
  hold.Take(engine.cpuPercent, engine.audioSeconds * 1000.0f, now);
  const FrameProfiler* profiler = FrameProfiler::GetInstance();
  const float cpuAverage = profiler ? SystemInfoProfilerMs(profiler->GetAverage(kSystemInfoCpuCounter)) : 0.0f;
  const float cpuMaximum = profiler ? SystemInfoProfilerMs(profiler->GetMaximum(kSystemInfoCpuCounter)) : 0.0f;
  SystemInfoBox& box = AddSystemInfoBox(out, -20, -20, 25, 10);
  box.lines.PushBack(fstr("voices = %d\n", sound->GetPrioritisedVoiceCount()));
  box.lines.PushBack(fstr("allocated = %d\n", sound->GetRealVoiceCount()));
  box.lines.PushBack(fstr("deallocating = %d\n", sound->GetPendingReleaseCount()));
  box.lines.PushBack(fstr("voice pool = %d\n", sound->GetVoicePoolCount()));
  // The average comes first and the maximum in brackets; both are 0.0 without a profiler.
  box.lines.PushBack(fstr("cpu: %.1fms (%.1fms)\n", static_cast<double>(cpuAverage), static_cast<double>(cpuMaximum)));
  box.lines.PushBack(fstr("api cpu: %.0f%%, %.1fms\n", static_cast<double>(hold.percent),
                          static_cast<double>(hold.milliseconds)));
  box.lines.PushBack(fstr("api mem: %.1fKb\n", static_cast<double>(engine.memory) / 1024.0));
  box.lines.PushBack(fstr("glitches: %d\n", static_cast<int>(engine.glitches)));
  box.lines.PushBack(fstr("api voices: %d (%d)\n", static_cast<int>(engine.activeSourceVoices),
                          static_cast<int>(engine.totalSourceVoices)));
}

void SceneNode::DrawSystemInfo() {
  GfxConsole* console = GfxConsole::Get();
  // Leaving before anything is collected spares the work while the console is hidden.
  if (!console || !console->IsShown()) return;
  const int page = console->GetCurrentPage();
  vec<SystemInfoBox> boxes;
  CollectSystemInfo(page, boxes);
  for (int i = 0; i < boxes.Count(); ++i) {
    const SystemInfoBox& box = boxes[i];
    console->TextBox(page, box.x, box.y, box.columns, box.rows, box.pixelHeight);
    // Passing the line as an argument to "%s" matters: the sound page's text holds a percent sign,
    // which would be read as a conversion if the line itself were the format.
    for (int line = 0; line < box.lines.Count(); ++line) console->Printf(page, "%s", box.lines[line].CStr());
  }
  console->DrawLevelMeter(page);
}
