#pragma once
// The switches of a run that plays itself, read from the environment before
// start-up:
// - VELMAR_FRAME_MS=<n> (1-1000): the scene clock advances by exactly n ms
//   a frame instead of following the wall clock, the generators seeded from
//   the clock take a fixed seed, the mixer advances by the frames, the AI
//   worlds wait for their file reads, a block load ends in the frame that
//   shows it and the stream data a frame asks for is in before it goes on,
//   so that a run is the same every time.
// - VELMAR_INPUT=<file> plays input from a file, VELMAR_INPUT_RECORD=<file>
//   records it (platform/input/inputplayback.h).
// - VELMAR_SCREENSHOT=<list>: comma-separated shots, "path.bmp@N" the back
//   buffer presented at frame N, a bare "path.bmp" the last frame
//   (main/graphicsstep.cpp takes them); each shot's folder must exist.
// - VELMAR_SHOT_LEAD=<n> (0-100000): only the frames a screenshot reads are
//   drawn, each numbered shot's frame and the n frames before it, every
//   frame while a bare shot waits for the last one, and none without shots;
//   the other frames run whole (their device calls too) but the driver
//   discards their draws and clears. Start-up and the first frame are drawn.
// A switch with a bad value ends the run before start-up: ApplyRunSwitches
// says why on stderr and returns false.
#include <cstdint>
#include <string>
#include <vector>

bool ApplyRunSwitches();

// The frame time of a VELMAR_FRAME_MS value: true for a whole number from 1
// to 1000, written in digits alone; false for anything else.
bool ParseFrameMilliseconds(const char* text, uint32_t* milliseconds);

// The lead of a VELMAR_SHOT_LEAD value: true for a whole number from 0 to
// 100000, written in digits alone.
bool ParseShotLead(const char* text, uint32_t* lead);

struct ScreenshotRequest {
  std::string path;
  uint32_t frame;  // 0: the last frame
};
// The shots of a VELMAR_SCREENSHOT list; false (and *error) for an empty
// path or a frame that is not a whole number from 1 to 2147483647.
bool ParseScreenshotList(const char* text, std::vector<ScreenshotRequest>* shots, std::string* error);
// Whether every shot's folder (the current one for a bare name) exists and
// takes new files; false (and *error naming the folder and the shot) for
// the first that does not, so a run that could not write its shots ends
// before start-up.
bool CheckScreenshotFolders(const std::vector<ScreenshotRequest>& shots, std::string* error);

// Whether a run with the shots and the shot lead draws the frame (from 1).
bool ShotLeadDrawsFrame(const std::vector<ScreenshotRequest>& shots, uint32_t lead, uint32_t frame);
