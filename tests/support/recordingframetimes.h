#pragma once
// Stands in for the scene's frame clock: hands out the frame times a test
// sets and records how often they were asked for.
#include "main/soundsteps.h"

class RecordingFrameTimes : public SoundFrameTimeSource {
public:
  float GetRealFrameTime() override {
    ++realAsked;
    return real;
  }
  float GetScaledFrameTime() override {
    ++scaledAsked;
    return scaled;
  }

  float real = 0.0f;
  float scaled = 0.0f;
  int realAsked = 0;
  int scaledAsked = 0;
};
