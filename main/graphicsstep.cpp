#include "main/graphicsstep.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/editor/editorcamera.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/immediatemode.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/toolbox/bmpfile.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/fatalbox.h"
#include "main/runswitches.h"
#include "main/velmarengine.h"
#include "platform/win32/thread.h"

namespace {

// One frame at 60 per second, rounded up to whole milliseconds.
const DWORD kBootFramePauseMs = 17;
const char* const kBootScreenPath = "/titledata/%s/bootscreen.bmp";

void ShowFatalGraphicsBox(GfxFatalError error) {
  ShowFatalStartupBox(error == GFX_FATAL_DIRECT3D ? FATAL_DIRECT3D : FATAL_ATI2N_MISSING);
}

void ClearScreenTwice(Gfx& gfx) {
  const float clearColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < 2; ++i) {
    if (gfx.BeginScene()) {
      gfx.RestoreRenderStates();
      gfx.GetPendingState().renderTargets[0] = nullptr;  // the main render target
      gfx.Clear(clearColour, 1);
      gfx.EndScene();
      gfx.CallShowFrameCallback();
    }
    Sleep(kBootFramePauseMs);
  }
  gfx.RestoreRenderStates();
  gfx.ApplyStates(false);
}

// The bitmap as an uncompressed texture of one level, opaque.
TextureBuffer* CreateBootScreenTexture(Gfx& gfx, const BmpFile& bitmap) {
  Image* image = new Image(bitmap.GetWidth(), bitmap.GetHeight(), 32);
  if (!image->GetPixels()) {
    delete image;
    return nullptr;
  }
  const uint8_t* rgb = bitmap.GetPixels();
  for (int y = 0; y < bitmap.GetHeight(); ++y)
    for (int x = 0; x < bitmap.GetWidth(); ++x, rgb += 3) image->SetPixel(x, y, 255, rgb[0], rgb[1], rgb[2]);
  MutableTextureBuffer buffer(image);
  buffer.SetName("bootscreen");
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
  return gfx.CreateTextureFromImage(0, buffer, descriptor);
}

void ShowBootScreen(VelmarEngineClass& engine, Gfx& gfx, const BmpFile& bitmap) {
  FormLogLine("Showing boot screen %dx%d\n", bitmap.GetWidth(), bitmap.GetHeight());
  TextureBuffer* texture = CreateBootScreenTexture(gfx, bitmap);
  if (!texture || !texture->GetDeviceTexture()) {
    FormLogLine("No texture for the boot screen\n");
    delete texture;
    return;
  }
  const float w = static_cast<float>(gfx.GetScreenWidth()), h = static_cast<float>(gfx.GetScreenHeight());
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float p0[2] = {0.0f, 0.0f}, p1[2] = {0.0f, h}, p2[2] = {w, h}, p3[2] = {w, 0.0f};
  const float uv0[2] = {0.0f, 0.0f}, uv1[2] = {0.0f, 1.0f}, uv2[2] = {1.0f, 1.0f}, uv3[2] = {1.0f, 0.0f};
  for (int i = 0; i < 2; ++i) {
    if (gfx.BeginScene()) {
      gfx.RestoreRenderStates();
      gfx.GetPendingState().samplers[0].texture = texture;
      gfx.MarkDirty();
      gfx.DrawQuad2D(p0, uv0, white, p1, uv1, white, p2, uv2, white, p3, uv3, white);
      gfx.EndScene();
      gfx.CallShowFrameCallback();
    }
    Sleep(kBootFramePauseMs);
  }
  gfx.RestoreRenderStates();
  gfx.ApplyStates(false);
  engine.LogStartupTiming("After render boot screen");
  delete texture;
}

// What the scene graph asks of the device: sprites and text boxes scale to
// the back buffer, cameras take its aspect ratio. Once the device is gone
// the back buffer has no size, as before there was one.
class GfxSceneGraphicsDevice : public SceneGraphicsDevice {
public:
  int GetBackBufferWidth() const override {
    const Gfx* gfx = Gfx::GetInstance();
    return gfx ? gfx->GetResolutionWidth() : 0;
  }
  int GetBackBufferHeight() const override {
    const Gfx* gfx = Gfx::GetInstance();
    return gfx ? gfx->GetResolutionHeight() : 0;
  }
  float GetAspectRatio() const override {
    const Gfx* gfx = Gfx::GetInstance();
    return gfx ? gfx->GetAspectRatio() : 1.0f;
  }
};

GfxSceneGraphicsDevice g_sceneGraphicsDevice;

// VELMAR_SCREENSHOT: "path.bmp@N" keeps the back buffer presented at
// frame N (the engine's frame calls), a bare "path.bmp" the last frame
// shown, as the device has it at shutdown. Under VELMAR_SHOT_LEAD only the
// frames the shots read are drawn.
struct ScreenshotPlan {
  std::vector<ScreenshotRequest> shots;
  std::vector<bool> written;
  bool leads = false;
  uint32_t lead = 0;
  // Frames presented since start-up, and how many of them were drawn.
  uint32_t lastFrame = 0, frames = 0, drawn = 0;
};
ScreenshotPlan g_screenshots;

// A shot that cannot be written (its folders were checked before start-up,
// so something changed since) is an error on stderr, and the run ends with
// exit code 1 once it is over.
void WriteScreenshot(IDirect3DDevice9* device, const ScreenshotRequest& shot) {
  if (FAILED(D3DXSaveSurfaceToFileA(shot.path.c_str(), D3DXIFF_BMP, device->GetBackBufferSurface(), nullptr, nullptr))) {
    std::fprintf(stderr, "[Gfx] Error: the screenshot %s could not be written\n", shot.path.c_str());
    if (VelmarEngineClass* engine = VelmarEngineClass::GetInstance()) engine->NoteRunFailure();
  } else if (shot.frame == 0)
    FormLogLine("[Gfx] Screenshot of the last frame written to %s\n", shot.path.c_str());
  else
    FormLogLine("[Gfx] Screenshot of frame %u written to %s\n", shot.frame, shot.path.c_str());
}

void TakeFrameScreenshots(IDirect3DDevice9* device, void*) {
  const VelmarEngineClass* engine = VelmarEngineClass::GetInstance();
  const uint32_t frame = engine ? static_cast<uint32_t>(engine->GetFramesRun()) : 0;
  for (size_t i = 0; i < g_screenshots.shots.size(); ++i) {
    const ScreenshotRequest& shot = g_screenshots.shots[i];
    if (shot.frame == 0 || shot.frame != frame || g_screenshots.written[i]) continue;
    g_screenshots.written[i] = true;
    WriteScreenshot(device, shot);
  }
  if (!g_screenshots.leads) return;
  if (frame != g_screenshots.lastFrame) {
    g_screenshots.lastFrame = frame;
    ++g_screenshots.frames;
    if (!device->AreDrawsDiscarded()) ++g_screenshots.drawn;
  }
  // What follows this present belongs to the next frame; start-up's
  // presents come before the first.
  device->SetDrawsDiscarded(frame != 0 && !ShotLeadDrawsFrame(g_screenshots.shots, g_screenshots.lead, frame + 1));
}

// The list was checked before start-up.
void PlanScreenshots(GfxDx9& gfx) {
  std::string error;
  const char* list = std::getenv("VELMAR_SCREENSHOT");
  const char* lead = std::getenv("VELMAR_SHOT_LEAD");
  g_screenshots = ScreenshotPlan();
  if (list && *list && !ParseScreenshotList(list, &g_screenshots.shots, &error)) g_screenshots.shots.clear();
  g_screenshots.written.assign(g_screenshots.shots.size(), false);
  g_screenshots.leads = lead && *lead && ParseShotLead(lead, &g_screenshots.lead);
  if (gfx.GetDevice() && (g_screenshots.leads || !g_screenshots.shots.empty()))
    gfx.GetDevice()->SetPresentHook(TakeFrameScreenshots, nullptr);
}

void SaveScreenshots(GfxDx9& gfx) {
  IDirect3DDevice9* device = gfx.GetDevice();
  if (device) device->SetPresentHook(nullptr, nullptr);
  if (device) device->SetDrawsDiscarded(false);
  std::string missed;
  for (size_t i = 0; i < g_screenshots.shots.size(); ++i) {
    const ScreenshotRequest& shot = g_screenshots.shots[i];
    if (shot.frame == 0 && device) WriteScreenshot(device, shot);
    if (shot.frame != 0 && !g_screenshots.written[i])
      missed += (missed.empty() ? "" : ", ") + shot.path + "@" + std::to_string(shot.frame);
  }
  if (g_screenshots.leads)
    FormLogLine("[Gfx] Shot lead of %u frames: %u of the %u frames presented were drawn\n", g_screenshots.lead,
                g_screenshots.drawn, g_screenshots.frames);
  if (!missed.empty()) {
    const VelmarEngineClass* engine = VelmarEngineClass::GetInstance();
    FormWarning("GfxScreenshotNotTaken", "[Gfx] No frame was presented for the screenshots %s (the run ended after %d frames)",
                missed.c_str(), engine ? engine->GetFramesRun() : 0);
  }
  g_screenshots = ScreenshotPlan();
}

void CreateGraphics(VelmarEngineClass& engine) {
  const EngineSettings& settings = engine.GetSettings();
  SetGfxFatalHandler(ShowFatalGraphicsBox);
  Gfx* gfx = CreateGfx(settings.resolutionWidth, settings.resolutionHeight, settings.windowWidth,
                       settings.windowHeight, settings.graphicsCreationFlags);
  engine.LogStartupTiming("After Gfx create");
  if (gfx) PlanScreenshots(*static_cast<GfxDx9*>(gfx));
  SetSceneGraphicsDevice(&g_sceneGraphicsDevice);
  // The device's built-in shaders load or compile here until the rendering
  // runs the batch for every shader it requests.
  gfx->RunShaderBatch();
  ImmediateModeRA::StaticInitialize();
  engine.LogStartupTiming("After ImmediateModeRA::StaticInitialize");
  ClearScreenTwice(*gfx);
  engine.LogStartupTiming("After clear screen");
  EnterBlockingMode(engine);
  engine.LogStartupTiming("After enter blocking mode");
  RegisterRenderEffectCreators();
  InstallEditorCamera();
  RenderEffectManager::StaticInitialize();
  engine.LogStartupTiming("After RenderEffectManager::StaticInitialize");
  char path[64];
  snprintf(path, sizeof(path), kBootScreenPath, "PC");
  BmpFile bitmap;
  const bool loaded = bitmap.Load(path);
  engine.LogStartupTiming("After read boot screen");
  LeaveBlockingMode(engine);
  if (loaded) ShowBootScreen(engine, *gfx, bitmap);
  // Blocking mode again, to the end of start-up.
  EnterBlockingMode(engine);
  ConfigSystem* config = engine.GetConfig();
  if (config && config->HasKey("usehwskinning")) gfx->SetHardwareSkinning(config->GetBool("usehwskinning"));
}

// The drawer's line buffer belongs to the device's registry: the drawer goes
// first so that nothing keeps pointing into a deleted device.
void DestroyGraphics(VelmarEngineClass&) {
  if (GfxDx9* gfx = static_cast<GfxDx9*>(Gfx::GetInstance())) SaveScreenshots(*gfx);
  if (GetSceneGraphicsDevice() == &g_sceneGraphicsDevice) SetSceneGraphicsDevice(nullptr);
  ImmediateModeRA::StaticShutdown();
  RenderEffectManager::StaticShutdown();
  RemoveEditorCamera();
  // The sheets' spare gradient textures are the device's: they go with it.
  ReleaseGradientPool();
  delete Gfx::GetInstance();
}

void SetStretchFullscreen(VelmarEngineClass& engine) {
  Gfx* gfx = Gfx::GetInstance();
  ConfigSystem* config = engine.GetConfig();
  if (gfx) gfx->SetStretchFullscreen(config ? config->GetBool("stretchfullscreen", true) : true);
}

// A lost device skips the frame; one that can be reset is reset here.
FrameStageResult CheckGraphicsDevice(VelmarEngineClass&) {
  Gfx* gfx = Gfx::GetInstance();
  if (gfx && !gfx->CheckDevice()) return FRAME_END_EARLY;
  return FRAME_GO_ON;
}

}  // namespace

void RegisterGraphicsSteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"graphics", STARTUP_GRAPHICS, SHUTDOWN_GRAPHICS, CreateGraphics, DestroyGraphics},
      {"stretch fullscreen", STARTUP_STRETCH_FULLSCREEN, SHUTDOWN_NONE, SetStretchFullscreen, nullptr},
  };
  static FunctionFrameStage deviceCheck("device check", FRAME_DEVICE_CHECK, CheckGraphicsDevice);
  for (FunctionStep& step : steps) engine.AddStep(&step);
  engine.AddFrameStage(&deviceCheck);
}
