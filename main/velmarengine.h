#pragma once
// The engine object: declares the command-line options, runs the start-up
// steps in their order, hands the frame callback to the platform main loop
// and runs the shutdown steps in theirs.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "main/enginestep.h"

class CommandLine;
class ConfigSystem;
class Entity;
class SceneNode;

// The option declarations, null-terminated (25 options).
extern const char* const kEngineOptionDeclarations[];
const int kEngineOptionCount = 25;

// Graphics device creation flags.
const uint32_t kGfxCreateFullscreen = 0x2u;
const uint32_t kGfxCreateVsync = 0x4u;
const uint32_t kGfxCreateVsyncTwo = 0x10u;

// Handed to the sound system when it starts: three voice limits, the driver,
// a spare word and the no-sound byte.
struct SoundSetupRecord {
  int32_t prioritisedVoiceLimit = 1024;
  int32_t softRealVoiceLimit = 96;
  int32_t hardRealVoiceLimit = 128;
  int32_t driverIndex = 0;   // configuration key sound_driver
  int32_t spare = 0;
  uint8_t noSound = 0;       // 1 when the key sound is false
};

// Values the start-up sequence reads for subsystems that take them later.
struct EngineSettings {
  bool useAssetBlocks = true;
  int assetDataAllocatorId = 10;  // ALLOCATOR_ASSET_BLOCK, 0 without asset blocks
  int animationResolution = 0;    // 0: not forced; 1 full, 2 half, 3 third
  bool lowResSound = false;
  bool lowResTexture = false;
  bool nullRender = false;
  bool fullscreen = true;
  int windowMode = 0;             // bit 0 windowed, bit 1 run inactive, bit 2 run minimized
  Str filesystem;
  bool lowViolence = false;       // content switch (never lowered)
  bool lowViolenceData = false;   // derived-data variant switch
  int shadowMode = 1;             // 0 shadow maps, 1 stencil, 2 none
  bool useScaledBuffers = true;
  int directoryMappingCount = 0;
  // Graphics start-up: the window size, the back-buffer resolution and the
  // device's creation flags (kGfxCreate...).
  int windowWidth = 640;
  int windowHeight = 512;
  int resolutionWidth = 640;
  int resolutionHeight = 512;
  uint32_t graphicsCreationFlags = kGfxCreateFullscreen;
  SoundSetupRecord soundSetup;
};

class VelmarEngineClass {
public:
  static const int kDefaultIconId = 102;

  VelmarEngineClass();
  // Deletes the command line; once initialised, shuts down and ends the
  // process with exit code 0.
  ~VelmarEngineClass();

  // The engine the constructor registered; null when there is none.
  static VelmarEngineClass* GetInstance();

  // Adds a subsystem's step (not owned). Steps of one slot run in the order
  // they were added.
  bool AddStep(EngineStep* step);
  // Adds a stage of the frame (not owned).
  bool AddFrameStage(FrameStage* stage);
  // Every stage and step is told to the observer (null: none).
  void SetStepObserver(EngineStepObserver* observer) { m_observer = observer; }

  // The start-up sequence over the registered steps. iconId 0 means 102.
  void Init(const char* commandLineText, int iconId);
  // Runs the platform main loop with the frame callback; returns when it
  // ends. Without a main loop (no platform) it returns at once.
  void Run();
  // Runs the shutdown steps and ends the process with exitCode, or with 1
  // when it is 0 and a step noted a failure of the run.
  [[noreturn]] void Shutdown(int exitCode);
  // A failure the run goes on after (a screenshot that could not be
  // written, said on stderr by its step): the process ends with exit code 1.
  void NoteRunFailure() { m_runFailed = true; }

  // One frame over the registered stages: false ends the main loop.
  bool RunFrame();
  FrameStageResult RunFrameStage(FrameStage& stage);
  // The callback handed to the main loop: the registered engine's frame.
  static bool FrameCallback();

  // Milliseconds since the process start, for the timing lines.
  double GetStartupMs() const;
  void LogStartupTiming(const char* what) const;
  // The counter the timing lines read (the performance counter unless a test
  // drives its own).
  typedef int64_t (*CounterFunction)();
  void SetStartupCounter(CounterFunction counter) { m_counter = counter; }

  // Calls of the frame callback so far.
  int GetFramesRun() const { return m_framesRun; }

  // The text Init was given, while Init runs; null otherwise.
  const char* GetCommandLineText() const { return m_pendingCommandLine; }
  CommandLine* GetCommandLine() const { return m_commandLine; }
  void SetCommandLine(CommandLine* commandLine) { m_commandLine = commandLine; }
  bool IsOptionSet(const char* name) const;
  ConfigSystem* GetConfig() const;
  EngineSettings& GetSettings() { return m_settings; }
  const Str& GetWindowTitle() const { return m_windowTitle; }
  void SetWindowTitle(const char* title) { m_windowTitle = title; }
  int GetIconId() const { return m_iconId; }
  vec<Entity*>& GetOptionList() { return m_optionList; }
  SceneNode* GetSceneRoot() const { return m_sceneRoot; }
  void SetSceneRoot(SceneNode* root) { m_sceneRoot = root; }
  EngineMainLoop* GetMainLoop() const { return m_mainLoop; }
  void SetMainLoop(EngineMainLoop* loop) { m_mainLoop = loop; }
  bool IsInitialised() const { return m_initialised; }
  void SetInitialised(bool on) { m_initialised = on; }

private:
  VelmarEngineClass(const VelmarEngineClass&) = delete;
  VelmarEngineClass& operator=(const VelmarEngineClass&) = delete;

  void RunShutdownSteps();

  bool m_initialised;
  Str m_windowTitle;
  vec<Entity*> m_optionList;
  CommandLine* m_commandLine;
  const char* m_pendingCommandLine;
  EngineSettings m_settings;
  int m_iconId;
  SceneNode* m_sceneRoot;
  EngineMainLoop* m_mainLoop;
  EngineStepObserver* m_observer;
  CounterFunction m_counter;
  int m_framesRun;
  bool m_runFailed = false;
  vec<EngineStep*> m_startupSteps;   // sorted by start-up slot
  vec<EngineStep*> m_shutdownSteps;  // sorted by shutdown slot
  vec<FrameStage*> m_frameStages;    // sorted by frame slot
};

// The engine entry: the run's switches (main/runswitches.h), blocking-mode
// handler, engine object, Init, Run, and the engine's destruction, which ends
// the process once initialisation finished. Returns 1 when a switch is bad
// or the engine was destroyed before it was initialised.
int EngineMain(const char* commandLineText);

// Registers the steps and frame stages of every subsystem built so far, in
// their slots. The objects live until the process ends.
void RegisterEngineSteps(VelmarEngineClass& engine);
