#pragma once
// The platform's part of start-up, shutdown and the frame: the window and
// its main loop, the message pump stage and the low-violence switches.
class VelmarEngineClass;

// Adds the platform step (creation after the window mode, destruction after
// the sound system) and the message-pump frame stage.
void RegisterPlatformStep(VelmarEngineClass& engine);
// Hands the engine's low-violence switches to the platform, when one exists.
void ApplyLowViolenceToPlatform(VelmarEngineClass& engine);
