#pragma once
// The renderer's part of start-up and shutdown: the master render
// algorithm, made once the shadow options are read, and the engine's render
// passes of the scene render (views, immediate drawing, the safe area).
class VelmarEngineClass;

void RegisterRenderingSteps(VelmarEngineClass& engine);
