// The graphics device's start-up step over the recording Direct3D 9 layer.
#include "main/graphicsstep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/immediatemode.h"
#include "libs/adapter/win32/blockingmodehandler_pc.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

TEST(GraphicsStepTest, CreatesTheDeviceAndShowsTwoClearedFrames) {
  D3D9ResetVirtualAdapter();
  D3D9Recorder::Get().SetEnabled(true);
  D3D9Recorder::Get().Clear();
  VelmarEngineClass* engine = new VelmarEngineClass();
  EngineSettings& settings = engine->GetSettings();
  settings.windowWidth = 800;
  settings.windowHeight = 450;
  settings.resolutionWidth = 800;
  settings.resolutionHeight = 450;
  settings.graphicsCreationFlags = 0;  // window mode
  RegisterGraphicsSteps(*engine);
  engine->Init("", 0);
  Gfx* gfx = Gfx::GetInstance();
  ASSERT_NE(gfx, nullptr);
  EXPECT_NE(ImmediateModeRA::GetInstance(), nullptr);
  EXPECT_EQ(gfx->GetResolutionWidth(), 800);
  EXPECT_EQ(gfx->GetResolutionHeight(), 450);
  EXPECT_FALSE(gfx->IsFullscreen());
  // Creation presents once; each of the two cleared frames clears the main
  // render target black and presents.
  int frames = 0, clears = 0;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    frames += call.kind == D3D9_PRESENT;
    clears += call.kind == D3D9_CLEAR && call.b == 0xFF000000u;
  }
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(clears, 4);  // two around the creation present, one per frame
  EXPECT_EQ(gfx->GetFrameCounter(), 2);
  delete engine;  // not initialised: no shutdown ran
  ImmediateModeRA::StaticShutdown();
  RenderEffectManager::StaticShutdown();
  delete Gfx::GetInstance();
  EXPECT_EQ(Gfx::GetInstance(), nullptr);
}

// The timing lines and blocking-mode edges of one start-up, in the order
// they come.
class StartupEvents : public BlockingModeHandler, public LogCaptureSink {
public:
  StartupEvents() { m_previous = SetLogCaptureSink(this); }
  ~StartupEvents() override { SetLogCaptureSink(m_previous); }
  void OnLogLine(const char* text) override {
    const std::string line = text;
    const std::string prefix = "[StartupTimings] ";
    if (line.compare(0, prefix.size(), prefix) == 0) events.push_back(line.substr(prefix.size(), line.find(": ") - prefix.size()));
  }
  void OnWarning(const char*, const char*) override {}
  std::vector<std::string> events;

protected:
  void OnEnterBlockingMode() override { events.push_back("enter blocking mode"); }
  void OnLeaveBlockingMode() override { events.push_back("leave blocking mode"); }

private:
  LogCaptureSink* m_previous = nullptr;
};

// Blocking mode is entered once the screen is cleared, left for the boot
// screen and entered again for the rest of start-up.
TEST(GraphicsStepTest, EntersBlockingModeAfterClearingAndStaysInItButForTheBootScreen) {
  D3D9ResetVirtualAdapter();
  StartupEvents recorder;
  ASSERT_EQ(BlockingModeHandler::GetInstance(), &recorder);
  VelmarEngineClass* engine = new VelmarEngineClass();
  engine->GetSettings().graphicsCreationFlags = 0;
  RegisterGraphicsSteps(*engine);
  engine->Init("", 0);
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"After Gfx create", "After ImmediateModeRA::StaticInitialize", "After clear screen",
                                      "enter blocking mode", "After enter blocking mode",
                                      "After RenderEffectManager::StaticInitialize", "After read boot screen",
                                      "leave blocking mode", "enter blocking mode"}));
  EXPECT_EQ(recorder.GetNestingCount(), 1);
  delete engine;
  ImmediateModeRA::StaticShutdown();
  RenderEffectManager::StaticShutdown();
  delete Gfx::GetInstance();
}

// The renderer's start-up (shadow options, master render algorithm) runs
// outside blocking mode; the step after it enters it again.
TEST(GraphicsStepTest, RendererStepsRunOutsideBlockingMode) {
  StartupEvents recorder;
  ASSERT_EQ(BlockingModeHandler::GetInstance(), &recorder);
  recorder.Enter();  // as the graphics step leaves it
  VelmarEngineClass engine;
  ReadShadowOptions(engine);
  EXPECT_EQ(recorder.GetNestingCount(), 0);
  CreateOcclusionCulling(engine);
  EXPECT_EQ(recorder.GetNestingCount(), 1);
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"enter blocking mode", "leave blocking mode", "enter blocking mode"}));
}

}  // namespace
