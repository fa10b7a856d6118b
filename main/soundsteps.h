#pragma once
// The sound system's steps: effect descriptions at type registration, the
// sound system at its start-up slot, its per-frame update, its stop and its
// destruction.
class VelmarEngineClass;
class SoundSystem;

// Where the frame update takes the real and the scaled frame time from (the
// scene's frame clock once it exists).
class SoundFrameTimeSource {
public:
  virtual ~SoundFrameTimeSource() {}
  virtual float GetRealFrameTime() = 0;
  virtual float GetScaledFrameTime() = 0;
};
void SetSoundFrameTimeSource(SoundFrameTimeSource* source);

// Makes the sound system the start-up step starts (default: the XAudio2 one;
// the engine's own sound system node replaces it).
typedef SoundSystem* (*SoundSystemFactory)();
void SetSoundSystemFactory(SoundSystemFactory factory);

void StartCom(VelmarEngineClass& engine);
void StopCom(VelmarEngineClass& engine);
void RegisterSoundEffectTypes(VelmarEngineClass& engine);
void StartSoundSystem(VelmarEngineClass& engine);
void StopSoundSystem(VelmarEngineClass& engine);
void DestroySoundSystem(VelmarEngineClass& engine);
void UpdateSoundSystem(VelmarEngineClass& engine);

void RegisterSoundSteps(VelmarEngineClass& engine);
