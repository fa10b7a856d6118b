#pragma once
// The AI middleware's steps: the kernel initialised with the engine's host
// callbacks at its start-up slot (after the game script types, before the
// scene load); at its shutdown slot every AI world node releases its world
// and the kernel terminates. The middleware's ray
// tests draw their segments while the render options' ray-cast flag is set.
class VelmarEngineClass;

void StartAIMiddleware(VelmarEngineClass& engine);
void StopAIMiddleware(VelmarEngineClass& engine);
// Bit 2 of "renderOptions_aiDebugRenderingFlags".
bool ShowAiRayCastsOption();

void RegisterAISteps(VelmarEngineClass& engine);
