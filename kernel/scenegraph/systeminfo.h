#pragma once
// One text box of the scene's system-information overlay: its placement on
// the graphics console (x, y, columns, rows and pixel height, as
// GfxConsole::TextBox takes them) and the lines printed into it.
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

struct SystemInfoBox {
  int x = 0;
  int y = 0;
  int columns = 0;
  int rows = 0;
  int pixelHeight = 0;
  vec<Str> lines;
};

// The sound engine's CPU readings as the overlay shows them: a higher
// reading replaces the shown one at once, a lower one at most once a
// second (real time).
struct SystemInfoCpuHold {
  float percent = 0.0f;
  float milliseconds = 0.0f;
  float percentSince = -1.0f;
  float millisecondsSince = -1.0f;

  // This frame's readings, at real time now (seconds).
  void Take(float percentReading, float millisecondsReading, float now);
};
