#include "main/runswitches.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/assets/ai/aiasset.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/streaming/assetstreammanager.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/timer.h"
#include "main/soundsteps.h"
#include "main/velmarengine.h"
#include "platform/bink/bink.h"
#include "platform/input/inputplayback.h"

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
  // What else would follow the wall clock follows the frames: the random
  // generators seeded from the counter take a fixed seed, the mixer renders
  // the passes each frame's time makes due, and a movie waits for no frame
  // to come due (its sound, from that mixer, moves only between frames),
  // the AI worlds take the file reads they issued in the next step, a
  // block load ends in the frame that shows it, and the stream data a frame
  // asks for is in before the frame goes on.
  SetFixedRandomSeeds(true);
  SetMixerOnFrameClock(true);
  BinkPacedByFrames(true);
  AIAsset::SetPacedByFrames(true);
  LoadBlock::SetPacedByFrames(true);
  AssetStreamManager::SetPacedByFrames(true);
  Gfx::SetShowFramePacedByFrames(true);
  return true;
}

bool CheckScreenshots() {
  const char* text = std::getenv("VELMAR_SCREENSHOT");
  if (text == nullptr || text[0] == 0) return true;
  std::vector<ScreenshotRequest> shots;
  std::string error;
  if (ParseScreenshotList(text, &shots, &error) && CheckScreenshotFolders(shots, &error)) return true;
  std::fprintf(stderr, "VELMAR_SCREENSHOT=\"%s\": %s\n", text, error.c_str());
  return false;
}

bool ApplyInputFiles() {
  std::string error;
  if (StartInputFiles(&error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

}  // namespace

bool ParseScreenshotList(const char* text, std::vector<ScreenshotRequest>* shots, std::string* error) {
  std::vector<ScreenshotRequest> parsed;
  const std::string list(text ? text : "");
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string entry = list.substr(start, comma - start);
    start = comma + 1;
    const size_t at = entry.rfind('@');
    ScreenshotRequest shot{entry.substr(0, at), 0};
    if (at != std::string::npos) {
      const std::string frame = entry.substr(at + 1);
      uint64_t value = 0;
      bool digits = !frame.empty() && frame.size() <= 10;
      for (char c : frame) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) value = value * 10 + static_cast<uint64_t>(c - '0');
      }
      if (!digits || value < 1 || value > 0x7FFFFFFF) {
        *error = "\"" + entry + "\" does not end in @<frame> with a frame from 1 to 2147483647";
        return false;
      }
      shot.frame = static_cast<uint32_t>(value);
    }
    if (shot.path.empty()) {
      *error = "\"" + entry + "\" names no file";
      return false;
    }
    parsed.push_back(shot);
  }
  shots->swap(parsed);
  return true;
}

bool CheckScreenshotFolders(const std::vector<ScreenshotRequest>& shots, std::string* error) {
  for (const ScreenshotRequest& shot : shots) {
    const size_t slash = shot.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : shot.path.substr(0, slash);
    struct stat info;
    std::string problem;
    if (stat(folder.c_str(), &info) != 0)
      problem = errno == ENOENT ? "does not exist" : std::string("cannot be reached (") + std::strerror(errno) + ")";
    else if (!S_ISDIR(info.st_mode))
      problem = "is not a folder";
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
      problem = std::string("cannot be written in (") + std::strerror(errno) + ")";
    if (!problem.empty()) {
      *error = "the folder " + folder + " of the screenshot " + shot.path + " " + problem;
      return false;
    }
  }
  return true;
}

namespace {

// A whole number from lowest to highest, in digits alone.
bool ParseBoundedNumber(const char* text, uint32_t lowest, uint32_t highest, uint32_t* number) {
  if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
  uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > highest) return false;
  }
  if (value < lowest) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

bool CheckShotLead() {
  const char* text = std::getenv("VELMAR_SHOT_LEAD");
  uint32_t lead = 0;
  if (text == nullptr || text[0] == 0 || ParseShotLead(text, &lead)) return true;
  std::fprintf(stderr, "VELMAR_SHOT_LEAD=\"%s\" is not a number of frames from 0 to 100000\n", text);
  return false;
}

}  // namespace

bool ParseFrameMilliseconds(const char* text, uint32_t* milliseconds) {
  return ParseBoundedNumber(text, 1, 1000, milliseconds);
}

bool ParseShotLead(const char* text, uint32_t* lead) { return ParseBoundedNumber(text, 0, 100000, lead); }

bool ShotLeadDrawsFrame(const std::vector<ScreenshotRequest>& shots, uint32_t lead, uint32_t frame) {
  for (const ScreenshotRequest& shot : shots)
    if (shot.frame == 0 || (frame <= shot.frame && shot.frame - frame <= lead)) return true;
  return false;
}

bool ApplyRunSwitches() { return ApplyFrameClock() && CheckScreenshots() && CheckShotLead() && ApplyInputFiles(); }
