#pragma once
// The media-stream manager: made at its start-up slot (the engine's sound
// system registers the stream types and read buffers on it), and at the
// kernel sound's shutdown slot every player's streams are deallocated and
// waited for before it goes.
class VelmarEngineClass;

void CreateMediaStreamManager(VelmarEngineClass& engine);
void ShutdownMediaStreams(VelmarEngineClass& engine);

void RegisterMediaStreamSteps(VelmarEngineClass& engine);
