#include "main/graphicsstep.h"

#include <cstdio>
#include <cstdlib>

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

void CreateGraphics(VelmarEngineClass& engine) {
  const EngineSettings& settings = engine.GetSettings();
  SetGfxFatalHandler(ShowFatalGraphicsBox);
  Gfx* gfx = CreateGfx(settings.resolutionWidth, settings.resolutionHeight, settings.windowWidth,
                       settings.windowHeight, settings.graphicsCreationFlags);
  engine.LogStartupTiming("After Gfx create");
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

// VELMAR_SCREENSHOT=path.bmp keeps the last frame shown: the back buffer
// as the device has it at shutdown.
void SaveScreenshot(GfxDx9& gfx) {
  const char* path = std::getenv("VELMAR_SCREENSHOT");
  if (!path || !*path || !gfx.GetDevice()) return;
  if (FAILED(D3DXSaveSurfaceToFileA(path, D3DXIFF_BMP, gfx.GetDevice()->GetBackBufferSurface(), nullptr, nullptr)))
    FormLogLine("[Gfx] The screenshot %s could not be written\n", path);
  else
    FormLogLine("[Gfx] Screenshot of the last frame written to %s\n", path);
}

// The drawer's line buffer belongs to the device's registry: the drawer goes
// first so that nothing keeps pointing into a deleted device.
void DestroyGraphics(VelmarEngineClass&) {
  if (GfxDx9* gfx = static_cast<GfxDx9*>(Gfx::GetInstance())) SaveScreenshot(*gfx);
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
