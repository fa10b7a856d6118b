#pragma once
// The scene root's steps: its creation and deletion, the choice of the
// scene file, the scene load with the start of play, and the frame's tick
// and render.
#include "libs/toolbox/str.h"

class VelmarEngineClass;

// The scene file start-up takes: the -scenefile value (relative to the
// project directory when it starts with it, compared without letter case,
// '\' turned into '/'), else the configuration key scenefile when present
// and not empty, else empty.
Str ChooseSceneFile(const char* optionValue, const char* configValue, const char* projectDirectory);

void RegisterSceneSteps(VelmarEngineClass& engine);

class SoundListenerCamera;
// What the scene root step installs for the listener: the current scene
// root's current camera.
SoundListenerCamera* GetSceneListenerCamera();
