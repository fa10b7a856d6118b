#include "main/runswitches.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/scenegraph/frameclock.h"
#include "main/velmarengine.h"

namespace {

uint32_t g_frameMilliseconds = 0;

// The scene clock of a fixed frame time: every reading within a frame gives
// the same time, the frames begun so far times the frame time.
uint64_t FixedFrameClock() {
  const VelmarEngineClass* engine = VelmarEngineClass::GetInstance();
  const uint64_t frames = engine ? static_cast<uint64_t>(engine->GetFramesRun()) : 0;
  return frames * g_frameMilliseconds;
}

bool ApplyFrameClock() {
  const char* text = std::getenv("VELMAR_FRAME_MS");
  if (text == nullptr || text[0] == 0) return true;
  uint32_t milliseconds = 0;
  if (!ParseFrameMilliseconds(text, &milliseconds)) {
    std::fprintf(stderr, "VELMAR_FRAME_MS=\"%s\" is not a frame time in milliseconds from 1 to 1000\n", text);
    return false;
  }
  g_frameMilliseconds = milliseconds;
  SetSceneClocks(FixedFrameClock, nullptr, 0);
  return true;
}

}  // namespace

bool ParseFrameMilliseconds(const char* text, uint32_t* milliseconds) {
  if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
  uint32_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*c - '0');
    if (value > 1000) return false;
  }
  if (value < 1) return false;
  *milliseconds = value;
  return true;
}

bool ApplyRunSwitches() { return ApplyFrameClock(); }
