#pragma once
// The engine shell's streaming steps: the asset stream manager after the
// asset manager, the graphics streaming callback (the device flushes
// streaming before it resets its resources, and the shell draws the load
// screen through the device), the load screen and load bar, and the
// per-frame streaming update.
#include "main/enginestep.h"

class VelmarEngineClass;

void CreateAssetStreamManager(VelmarEngineClass& engine);
void DestroyAssetStreamManager(VelmarEngineClass& engine);
void InstallStreamingCallback(VelmarEngineClass& engine);
void RemoveStreamingCallback(VelmarEngineClass& engine);
void CreateLoadScreenAndBar(VelmarEngineClass& engine);
void DestroyLoadScreenAndBar(VelmarEngineClass& engine);
// One streaming step per frame unless "fullDataStreamingDisabled" is set.
FrameStageResult UpdateStreaming(VelmarEngineClass& engine);

void RegisterStreamingSteps(VelmarEngineClass& engine);
