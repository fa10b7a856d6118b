#pragma once
// The start-up steps and frame stages of the subsystems built so far. Each is
// one function over the engine object, wrapped in a step at its slot by
// RegisterEngineSteps; the functions are public so that single steps can be
// run on their own.
#include "main/enginestep.h"

class ConfigSystem;

// A step made of two functions; destroy may be null.
class FunctionStep : public EngineStep {
public:
  typedef void (*Function)(VelmarEngineClass& engine);
  FunctionStep(const char* name, int startupSlot, int shutdownSlot, Function create, Function destroy)
      : m_name(name), m_startupSlot(startupSlot), m_shutdownSlot(shutdownSlot), m_create(create),
        m_destroy(destroy) {}
  const char* GetName() const override { return m_name; }
  int GetStartupSlot() const override { return m_startupSlot; }
  int GetShutdownSlot() const override { return m_shutdownSlot; }
  void Create(VelmarEngineClass& engine) override {
    if (m_create) m_create(engine);
  }
  void Destroy(VelmarEngineClass& engine) override {
    if (m_destroy) m_destroy(engine);
  }

private:
  const char* m_name;
  int m_startupSlot;
  int m_shutdownSlot;
  Function m_create;
  Function m_destroy;
};

// A frame stage made of one function.
class FunctionFrameStage : public FrameStage {
public:
  typedef FrameStageResult (*Function)(VelmarEngineClass& engine);
  FunctionFrameStage(const char* name, int slot, Function run) : m_name(name), m_slot(slot), m_run(run) {}
  const char* GetName() const override { return m_name; }
  int GetFrameSlot() const override { return m_slot; }
  FrameStageResult Run(VelmarEngineClass& engine) override { return m_run(engine); }

private:
  const char* m_name;
  int m_slot;
  Function m_run;
};

// ---- start-up and shutdown steps
void StartupTimingInit(VelmarEngineClass& engine);
void CreateCommandLine(VelmarEngineClass& engine);
void SetFileSystemRoots(VelmarEngineClass& engine);
void LoadConfiguration(VelmarEngineClass& engine);
void DestroyConfiguration(VelmarEngineClass& engine);
void SwitchLogOutputOn(VelmarEngineClass& engine);
void SetUpMemory(VelmarEngineClass& engine);
void StartScheduler(VelmarEngineClass& engine);
void StopScheduler(VelmarEngineClass& engine);
void ReadLowResolutionSwitches(VelmarEngineClass& engine);
void SetUpLogChannels(VelmarEngineClass& engine);
void AddDirectoryMappings(VelmarEngineClass& engine);
void StartupTimingFilesystem(VelmarEngineClass& engine);
void SetEngineWindowTitle(VelmarEngineClass& engine);
void ReadFilesystemText(VelmarEngineClass& engine);
void SetUpWindowMode(VelmarEngineClass& engine);
void SetLowViolence(VelmarEngineClass& engine);
void StartupTimingBeforeGfx(VelmarEngineClass& engine);
void StartupTimingAfterGfx(VelmarEngineClass& engine);
void ReadShadowOptions(VelmarEngineClass& engine);
void CreateOcclusionCulling(VelmarEngineClass& engine);
// Blocking mode through the process's handler (none: nothing happens). Start-
// up enters it once the screen is cleared and stays in it to the end of Init,
// but for reading the boot screen and for setting up the renderer's shadow
// options and master render algorithm; the engine entry leaves it at last.
void EnterBlockingMode(VelmarEngineClass& engine);
void LeaveBlockingMode(VelmarEngineClass& engine);
void CreateScriptRegistries(VelmarEngineClass& engine);
void RegisterBasicTypes(VelmarEngineClass& engine);
void FinishTypeSystemStartup(VelmarEngineClass& engine);
void ReadGraphicsSettings(VelmarEngineClass& engine);
void ReadSoundSettings(VelmarEngineClass& engine);
void WriteChecksumInfo(VelmarEngineClass& engine);
void FinishInitialisation(VelmarEngineClass& engine);
void StartupTimingDone(VelmarEngineClass& engine);

// ---- configuration values with their own rules
// "full" 1, "half" 2, "third" 3, compared exactly; 0 for anything else.
int ParseAnimationResolution(const char* text);
// "shadowmaps" 0, "stencil" 1, "none" 2, letter case ignored; 1 otherwise.
int ParseShadowMode(const char* text);

// ---- frame stages
FrameStageResult RollOverFrameProfiler(VelmarEngineClass& engine);
FrameStageResult CheckSceneRoot(VelmarEngineClass& engine);
FrameStageResult TickDefragmentingAllocator(VelmarEngineClass& engine);
FrameStageResult FlushLogChannels(VelmarEngineClass& engine);
