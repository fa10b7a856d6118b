#pragma once
// The platform adapter's devices and services in start-up, shutdown and the
// frame: the network platform, the mouse, the keyboard and the game
// controllers, the save-archive and user services.
class VelmarEngineClass;

void RegisterInputSteps(VelmarEngineClass& engine);
