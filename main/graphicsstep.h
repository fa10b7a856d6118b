#pragma once
// The graphics device's part of start-up, shutdown and the frame: the device
// and the immediate-mode drawer, two cleared frames, the boot screen, the
// stretch switch, and the frame's device check.
class VelmarEngineClass;

void RegisterGraphicsSteps(VelmarEngineClass& engine);
