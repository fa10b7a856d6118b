/*
 * Ties asset streaming to the engine: builds the stream manager, has the graphics device flush it
 * before a reset, lets the shell draw its load screen through the device, and updates streaming
 * once a frame. RegisterStreamingSteps hands the engine pairs of create and undo functions, and
 * the slots decide when each one runs. The pairs share the globals below, so an undo function
 * finds what its partner made. The reset callback has to be gone before the manager is deleted.
 */
#include "main/streamingsteps.h"

#include "kernel/assets/texture/texture.h"
#include "kernel/miscellaneous/loadscreen.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/streaming/assetstreammanager.h"
#include "kernel/streaming/shellgraphics.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/multithreading/waitable.h"
#include "libs/toolbox/configsystem.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

AssetStreamManager* g_streamManager = nullptr;
LoadScreen* g_loadScreen = nullptr;
LoadBar* g_loadBar = nullptr;

// The device waits for streaming before it resets its resources.
void FlushStreamingBeforeReset() {
  // Null before the manager is created and after it is destroyed; a reset at such a time has
  // nothing to flush.
  if (AssetStreamManager* manager = GetAssetStreamManager()) manager->Flush();
}

// The load screen and the probes over the graphics device.
class GfxShellGraphics : public ShellGraphics {
public:
  void GetRenderSize(int* width, int* height) override {
    // The device is fetched anew on each call, so the adapter holds no pointer that could outlive
    // it. Without a device the size is 0 by 0.
    Gfx* gfx = Gfx::GetInstance();
    *width = gfx ? gfx->GetResolutionWidth() : 0;
    *height = gfx ? gfx->GetResolutionHeight() : 0;
  }
  bool BeginScene() override { return Gfx::GetInstance() && Gfx::GetInstance()->BeginScene(); }
  void SetLoadScreenStates(void* texture) override {
    Gfx* gfx = Gfx::GetInstance();
    if (!gfx) return;
    gfx->RestoreRenderStates();
    GfxRenderState& state = gfx->GetPendingState();
    // The load screen shows frame 0's colour map.
    state.samplers[0].texture = texture ? static_cast<Texture*>(texture)->GetBuffer(0, 0) : nullptr;
    gfx->MarkDirty();
    state.SetCullMode(1);
    state.SetBlendFunc(5, 6);
    state.SetDepthMode(1);
    gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
    gfx->GetFixedFunctionState().SetUseFixedFunctionPS(true);
  }
  void DrawQuad2D(const float corners[4][2], const float uvs[4][2], const float colour[4]) override {
    Gfx* gfx = Gfx::GetInstance();
    if (!gfx) return;
    gfx->DrawQuad2D(corners[0], uvs[0], colour, corners[1], uvs[1], colour, corners[2], uvs[2], colour, corners[3],
                    uvs[3], colour);
  }
  void EndScene() override {
    if (Gfx::GetInstance()) Gfx::GetInstance()->EndScene();
  }
  void CallShowFrameCallback() override {
    if (Gfx::GetInstance()) Gfx::GetInstance()->CallShowFrameCallback();
  }
  void SleepMicroseconds(uint32_t us) override { ::SleepMicroseconds(us); }
};

GfxShellGraphics g_gfxShellGraphics;
// What SetShellGraphics returned on installing; it is put back when the callback is removed.
ShellGraphics* g_previousShellGraphics = nullptr;
bool g_shellGraphicsInstalled = false;

}  // namespace

// Without a configuration the manager keeps the values it was constructed with, and the two static
// switches stay as they are.
void CreateAssetStreamManager(VelmarEngineClass& engine) {
  ConfigSystem* config = engine.GetConfig();
  g_streamManager = new AssetStreamManager();
  if (config) {
    g_streamManager->SetPreStreamTime(config->GetInt("prestreamtime", 2));
    g_streamManager->SetPostStreamTime(config->GetInt("poststreamtime", 1));
    AssetStreamManager::SetFullDataStreamingDisabled(config->GetBool("fullDataStreamingDisabled"));
    AssetStreamManager::SetUseAssetBlocks(config->GetBool("useassetblocks", true));
  }
}

void DestroyAssetStreamManager(VelmarEngineClass&) {
  delete g_streamManager;
  g_streamManager = nullptr;
}

void InstallStreamingCallback(VelmarEngineClass&) {
  Gfx* gfx = Gfx::GetInstance();
  // With no device nothing is installed and the flag stays false, so RemoveStreamingCallback also
  // does nothing.
  if (!gfx) return;
  gfx->AddBeforeResetCallback(FlushStreamingBeforeReset);
  g_previousShellGraphics = SetShellGraphics(&g_gfxShellGraphics);
  g_shellGraphicsInstalled = true;
}

void RemoveStreamingCallback(VelmarEngineClass&) {
  if (!g_shellGraphicsInstalled) return;
  // The device outlives this step: a reset after it must not reach the
  // stream manager, which goes next.
  if (Gfx* gfx = Gfx::GetInstance()) gfx->RemoveBeforeResetCallback(FlushStreamingBeforeReset);
  SetShellGraphics(g_previousShellGraphics);
  g_shellGraphicsInstalled = false;
}

void CreateLoadScreenAndBar(VelmarEngineClass&) {
  g_loadScreen = new LoadScreen();
  g_loadBar = new LoadBar();
  // The services are read, changed in one entry and written back, so the entries other subsystems
  // set are kept.
  BuiltinServices services = GetBuiltinServices();
  services.disableCurrentLoadScreen = DisableCurrentLoadScreen;
  SetBuiltinServices(services);
}

void DestroyLoadScreenAndBar(VelmarEngineClass&) {
  // The script service is cleared before the load screen is deleted, so a script call cannot reach
  // a deleted object through it.
  BuiltinServices services = GetBuiltinServices();
  services.disableCurrentLoadScreen = nullptr;
  SetBuiltinServices(services);
  delete g_loadBar;
  g_loadBar = nullptr;
  delete g_loadScreen;
  g_loadScreen = nullptr;
}

// Goes on with the frame in every case. The manager gets the frame number before its update, so
// the work of that update counts towards the current frame.
FrameStageResult UpdateStreaming(VelmarEngineClass& engine) {
  if (AssetStreamManager::GetFullDataStreamingDisabled() || !g_streamManager) return FRAME_GO_ON;
  SetStreamingFrame(engine.GetFramesRun());
  g_streamManager->Update();
  return FRAME_GO_ON;
}

void RegisterStreamingSteps(VelmarEngineClass& engine) {
  // Static because the engine stores pointers to these entries and does not own them; they have to
  // outlive this call.
  static FunctionStep steps[] = {
      {"asset stream manager", STARTUP_ASSET_STREAM_MANAGER, SHUTDOWN_ASSET_STREAM_MANAGER, CreateAssetStreamManager,
       DestroyAssetStreamManager},
      {"streaming callback", STARTUP_STREAMING_CALLBACK, SHUTDOWN_STREAMING_CALLBACK, InstallStreamingCallback,
       RemoveStreamingCallback},
      {"load bar", STARTUP_LOAD_BAR, SHUTDOWN_LOAD_BAR, CreateLoadScreenAndBar, DestroyLoadScreenAndBar},
  };
  static FunctionFrameStage stages[] = {
      {"streaming update", FRAME_STREAMING_UPDATE, UpdateStreaming},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
  for (FunctionFrameStage& stage : stages) engine.AddFrameStage(&stage);
}
