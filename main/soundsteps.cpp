/*
 * Runs the sound system over the life of the engine: COM and the effect types are set up, the
 * system is started, updated every frame, stopped and finally deleted. Frame times and the
 * listener's camera come from sources that other code installs, so nothing here depends on the
 * scene graph's nodes. In a run on the frame clock the mixer is pumped from the sound update by as
 * many passes as the scene time has made due. The highest output level is gathered on the way and
 * logged at the stop.
 */
#include "main/soundsteps.h"

#include <cstdio>

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/sound/xaudio2/effectsubmix_xaudio2.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "libs/toolbox/configsystem.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/fatalbox.h"
#include "main/velmarengine.h"
#include "platform/com/com.h"
#include "platform/xaudio2/xaudio2.h"

namespace {
// Both are borrowed and may be null: without a time source the frame times are 0, and without a
// camera the listener is not moved.
SoundFrameTimeSource* g_soundFrameTimes = nullptr;
SoundListenerCamera* g_listenerCamera = nullptr;

SoundSystemFactory g_factory = MakeKernelSoundSystem;
// The loudest sample of the run's mix, logged when the sound stops.
float g_mixPeak = 0.0f;

// The mix on the frame clock: the scene time up to which passes were
// rendered, from the first sound update on.
const uint64_t kPassMs = 1000u * kXAudio2PassFrames / kXAudio2SampleRate;
// kPassMs is an integer division, so a remainder would be lost in every pass and the mix would
// drift from the scene time. A pass of 480 frames at 48000 a second, for example, would give
// exactly 10.
static_assert(1000u * kXAudio2PassFrames % kXAudio2SampleRate == 0, "a pass lasts whole milliseconds");
bool g_mixerOnFrameClock = false;
// False until the first pump after SetMixerOnFrameClock, which takes the scene time of that moment
// as its starting point.
bool g_mixClockStarted = false;
uint64_t g_mixedUntilMs = 0;

void AdvanceMixerByFrameClock() {
  XAudio2Engine* mixer = XAudio2GetOutputEngine();
  if (!mixer) return;
  const uint64_t now = ReadSceneClockMs();
  // On the first call, or when the scene clock has gone back, the mix restarts at the present time
  // and no pass is due. Without this the unsigned subtraction below would wrap to a huge number of
  // passes.
  if (!g_mixClockStarted || now < g_mixedUntilMs) g_mixedUntilMs = now;
  g_mixClockStarted = true;
  // Only whole passes are rendered and the rest is carried over. With passes of 10 ms, a mix at
  // 100 and a clock at 133, 3 passes bring the mix to 130; at 166 the next 3 bring it to 160.
  const uint64_t passes = (now - g_mixedUntilMs) / kPassMs;
  g_mixedUntilMs += passes * kPassMs;
  mixer->Pump(static_cast<int>(passes));
  mixer->Release();
}

void ShowXAudio2Box() { ShowFatalStartupBox(FATAL_XAUDIO2); }

FrameStageResult RunSoundUpdate(VelmarEngineClass& engine) {
  UpdateSoundSystem(engine);
  return FRAME_GO_ON;
}

FrameStageResult RunListenerPlacement(VelmarEngineClass& engine) {
  PlaceSoundListener(engine);
  return FRAME_GO_ON;
}

// The window procedure reports activation: voices pause while the
// application is in the background and resume when it comes back.
void FollowActivation(void*, bool active) {
  if (SoundSystem* system = SoundSystem::Get()) system->SetWindowPaused(!active);
}
}  // namespace

void StartCom(VelmarEngineClass&) { CoInitializeEx(nullptr, kComMultithreaded); }
void StopCom(VelmarEngineClass&) { CoUninitialize(); }

// The pointer is kept, not copied, so whoever installs a source must clear it with null before the
// object goes away.
void SetSoundFrameTimeSource(SoundFrameTimeSource* source) { g_soundFrameTimes = source; }
void SetSoundListenerCamera(SoundListenerCamera* camera) { g_listenerCamera = camera; }

void SetMixerOnFrameClock(bool on) {
  g_mixerOnFrameClock = on;
  // The next update starts from the scene time it finds, so time that passed before the switch is
  // not mixed all at once.
  g_mixClockStarted = false;
  XAudio2PumpedByCaller(on);
}
// Null brings back the default, so g_factory can be called without a check. A new factory has no
// effect while a sound system already exists.
void SetSoundSystemFactory(SoundSystemFactory factory) { g_factory = factory ? factory : MakeKernelSoundSystem; }

void RegisterSoundEffectTypes(VelmarEngineClass&) {
  SetXAudio2ReverbFactory(CreateSoundEffectXAudio2DSP);
  RegisterSoundEffectDescriptions();
}

void StartSoundSystem(VelmarEngineClass& engine) {
  const SoundSetupRecord& record = engine.GetSettings().soundSetup;
  SoundSystemSettings settings;
  settings.prioritisedVoiceLimit = record.prioritisedVoiceLimit;
  settings.softRealVoiceLimit = record.softRealVoiceLimit;
  settings.hardRealVoiceLimit = record.hardRealVoiceLimit;
  settings.spare = record.spare;
  settings.soundOff = record.noSound != 0;
  // Kept for a restart, which may come after the configuration is gone; the
  // XAudio2 system does not act on it.
  static char driverName[128];
  const char* driver = engine.GetConfig() ? engine.GetConfig()->Lookup("sound_driver") : nullptr;
  // Names longer than 127 characters are cut to fit. The settings point into the static buffer,
  // not into the configuration's own string.
  if (driver) std::snprintf(driverName, sizeof driverName, "%s", driver);
  settings.driverName = driver ? driverName : nullptr;
  // Installed before Start so that a fatal error raised while starting can already show its box.
  SetSoundFatalHook(ShowXAudio2Box);
  // The mixer plays to the sound device only when the configuration asks for
  // sound; without the key runs stay silent and keep their own time.
  XAudio2RequestSoundDevice(engine.GetConfig() && engine.GetConfig()->GetBool("sound", false));
  // A system that was stopped but not deleted is started again instead of making a second one.
  SoundSystem* system = SoundSystem::Get() ? SoundSystem::Get() : g_factory();
  // A failed start does not end the run: the per-frame functions and the stop test IsStarted and
  // do nothing.
  if (!system->Start(settings)) {
    FormLogLine("[Sound] the sound system did not start\n");
    return;
  }
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) platform->AddActivationHook(FollowActivation, nullptr);
}

void PlaceSoundListener(VelmarEngineClass&) {
  SoundSystem* system = SoundSystem::Get();
  if (!system || !system->IsStarted()) return;
  Vector4 position;
  Quat orientation;
  // A listener placed by a script takes precedence over the camera. The tests run left to right,
  // so the camera is not asked for when the script has set the listener.
  if (!system->IsListenerSetByScript() && g_listenerCamera &&
      g_listenerCamera->GetCurrentCamera(position, orientation) && system->GetListenerCount() > 0) {
    system->SetListener(0, position, orientation, position);
  }
  // Cleared every frame, so a script has to place the listener anew each frame to keep it; in the
  // first frame it does not, the camera takes over again.
  system->SetListenerSetByScript(false);
}

void UpdateSoundSystem(VelmarEngineClass&) {
  SoundSystem* system = SoundSystem::Get();
  if (!system || !system->IsStarted()) return;
  const float real = g_soundFrameTimes ? g_soundFrameTimes->GetRealFrameTime() : 0.0f;
  const float scaled = g_soundFrameTimes ? g_soundFrameTimes->GetScaledFrameTime() : 0.0f;
  system->Update(real, scaled);
  // Pumped after Update, so the passes are mixed with the voices as this frame left them, and
  // before the output levels are read.
  if (g_mixerOnFrameClock) AdvanceMixerByFrameClock();
  float rms[6], peak[6];
  system->GetOutputLevels(rms, peak);
  // A running maximum over all six channels; it is not reset here, so it carries on across a
  // restart.
  for (float level : peak) g_mixPeak = level > g_mixPeak ? level : g_mixPeak;
}

// Stops the system but keeps the object, which DestroySoundSystem deletes in its own shutdown
// phase. A second stop does nothing.
void StopSoundSystem(VelmarEngineClass&) {
  SoundSystem* system = SoundSystem::Get();
  if (system && system->IsStarted()) {
    FormLogLine("[Sound] The mix peaked at %.3f\n", static_cast<double>(g_mixPeak));
    system->Stop();
  }
}

void DestroySoundSystem(VelmarEngineClass&) {
  // The hook goes first, so that no activation report arrives while the system is being deleted.
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) platform->RemoveActivationHook(FollowActivation, nullptr);
  delete SoundSystem::Get();
}

void RegisterSoundSteps(VelmarEngineClass& engine) {
  // Static, as the engine is given the addresses of these entries. Stopping and deleting are
  // separate steps so that each can have its own place in the shutdown order.
  static FunctionStep steps[] = {
      {"com", STARTUP_COM, SHUTDOWN_COM, StartCom, StopCom},
      {"sound effect types", STARTUP_TYPE_REGISTRATION, SHUTDOWN_NONE, RegisterSoundEffectTypes, nullptr},
      {"sound system", STARTUP_SOUND, SHUTDOWN_SOUND_SYSTEM, StartSoundSystem, DestroySoundSystem},
      {"sound stop", STARTUP_NONE, SHUTDOWN_SOUND_STOP, nullptr, StopSoundSystem},
  };
  static FunctionFrameStage stages[] = {
      {"sound listener", FRAME_SOUND_LISTENER, RunListenerPlacement},
      {"sound update", FRAME_SOUND_UPDATE, RunSoundUpdate},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
  for (FunctionFrameStage& stage : stages) engine.AddFrameStage(&stage);
}
