#pragma once
// The switches of a run that plays itself, read from the environment before
// start-up:
// - VELMAR_FRAME_MS=<n> (1-1000): the scene clock advances by exactly n ms
//   a frame instead of following the wall clock, so that a run is the same
//   every time.
// A switch with a bad value ends the run before start-up: ApplyRunSwitches
// says why on stderr and returns false.
#include <cstdint>

bool ApplyRunSwitches();

// The frame time of a VELMAR_FRAME_MS value: true for a whole number from 1
// to 1000, written in digits alone; false for anything else.
bool ParseFrameMilliseconds(const char* text, uint32_t* milliseconds);

