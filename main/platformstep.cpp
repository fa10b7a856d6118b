/*
 * Creates the Win32 platform window at its start-up slot, runs the main loop and the message pump
 * on it, and deletes it at shutdown. One step object serves both as engine step and as the
 * engine's main loop: Create installs it as the loop and Destroy takes it out. The window itself
 * is not kept here but looked up through PlatformWin32::GetInstance, so the loop, the pump and the
 * low-violence call do nothing while there is none.
 */
#include "main/platformstep.h"

#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

class PlatformStep : public EngineStep, public EngineMainLoop {
public:
  const char* GetName() const override { return "platform"; }
  int GetStartupSlot() const override { return STARTUP_PLATFORM; }
  int GetShutdownSlot() const override { return SHUTDOWN_PLATFORM; }

  void Create(VelmarEngineClass& engine) override {
    const EngineSettings& settings = engine.GetSettings();
    PlatformWin32* platform = new PlatformWin32(engine.GetWindowTitle().CStr(), settings.windowMode, 0,
                                                settings.filesystem.CStr(), engine.GetIconId());
    if (!platform->IsValid()) FormLogLine("The platform window could not be created\n");
    engine.SetMainLoop(this);
    engine.LogStartupTiming("After create Platform");
  }

  void Destroy(VelmarEngineClass& engine) override {
    // A loop that someone else installed since Create stays in place.
    if (engine.GetMainLoop() == this) engine.SetMainLoop(nullptr);
    delete PlatformWin32::GetInstance();
  }

  void RunMainLoop(FrameCallback callback) override {
    if (PlatformWin32* platform = PlatformWin32::GetInstance()) platform->Run(callback);
  }
};

FrameStageResult PumpMessages(VelmarEngineClass& engine) {
  (void)engine;
  PlatformWin32* platform = PlatformWin32::GetInstance();
  // No platform is no reason to quit; only a false from its own pump ends the run.
  if (!platform) return FRAME_GO_ON;
  return platform->PumpMessages() ? FRAME_GO_ON : FRAME_QUIT;
}

}  // namespace

void RegisterPlatformStep(VelmarEngineClass& engine) {
  // The engine is handed bare pointers, so both objects are static and outlive this call.
  static PlatformStep step;
  static FunctionFrameStage pump("message pump", FRAME_MESSAGE_PUMP, PumpMessages);
  engine.AddStep(&step);
  engine.AddFrameStage(&pump);
}

void ApplyLowViolenceToPlatform(VelmarEngineClass& engine) {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  if (!platform) return;
  platform->SetLowViolence(engine.GetSettings().lowViolence);
  platform->SetLowViolenceData(engine.GetSettings().lowViolenceData);
}
