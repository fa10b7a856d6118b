#pragma once
// Stands in for the scene's current camera as the sound listener stage sees
// it: hands out the transform a test sets (or none) and counts the asks.
#include "main/soundsteps.h"

class RecordingListenerCamera : public SoundListenerCamera {
public:
  bool GetCurrentCamera(Vector4& outPosition, Quat& outOrientation) override {
    ++asked;
    if (!present) return false;
    outPosition = position;
    outOrientation = orientation;
    return true;
  }

  bool present = true;
  Vector4 position{0.0f, 0.0f, 0.0f, 1.0f};
  Quat orientation{0.0f, 0.0f, 0.0f, 1.0f};
  int asked = 0;
};
