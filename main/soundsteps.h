#pragma once
// The sound system's steps: effect descriptions at type registration, the
// sound system at its start-up slot, its per-frame update, its stop and its
// destruction.
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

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

// Where the listener stage takes the current camera from (the scene root
// once it exists). False when there is no current camera.
class SoundListenerCamera {
public:
  virtual ~SoundListenerCamera() {}
  virtual bool GetCurrentCamera(Vector4& position, Quat& orientation) = 0;
};
void SetSoundListenerCamera(SoundListenerCamera* camera);

// On (a run on a fixed frame clock, before start-up): the mixer renders no
// passes of its own; each sound update renders the passes its frame's time
// on the scene clock has made due, one a 10 ms, so the mix follows the
// frames. Off (default): the mixer keeps real time.
void SetMixerOnFrameClock(bool on);

// Makes the sound system the start-up step starts (default, and after null:
// the engine's KernelSoundSystem).
typedef SoundSystem* (*SoundSystemFactory)();
void SetSoundSystemFactory(SoundSystemFactory factory);

void StartCom(VelmarEngineClass& engine);
void StopCom(VelmarEngineClass& engine);
void RegisterSoundEffectTypes(VelmarEngineClass& engine);
void StartSoundSystem(VelmarEngineClass& engine);
void StopSoundSystem(VelmarEngineClass& engine);
void DestroySoundSystem(VelmarEngineClass& engine);
void UpdateSoundSystem(VelmarEngineClass& engine);
// Listener 0 goes to the current camera (pan position = position) unless a
// script placed a listener during the frame; the script's mark is cleared.
void PlaceSoundListener(VelmarEngineClass& engine);

void RegisterSoundSteps(VelmarEngineClass& engine);
