/*
 * Registers one engine step that builds the renderer at start-up and takes it down at shutdown.
 * Creation makes the master render algorithm, then plugs two file-wide adapter objects, the
 * preferences' render options and a model instance maker into global hooks, keeping whatever each
 * hook held before. The scene render then reaches the master algorithm, the immediate-mode drawing
 * and the 2D overlay through those adapters, which look the instances up on each call and fall
 * back when one is absent. Shutdown logs statistics while the renderer still exists, restores the
 * hooks and destroys the instances.
 */
#include "main/renderingsteps.h"

#include "kernel/miscellaneous/loadscreen.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/graphics2dra.h"
#include "kernel/rendering/renderalgorithm/simple3dra.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderinstance/modelinstancemaker.h"
#include "kernel/rendering/rendereffect/rewatersimulation.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/input/mousenode.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "kernel/scenegraph/texturevisualizer.h"
#include "libs/adapter/dx9/immediatemode.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "main/enginesteps.h"
#include "main/preferences.h"
#include "main/velmarengine.h"

namespace {

const float kSafeAreaFraction = 0.85f;

// The scene render's passes over the master render algorithm and the 2D
// overlay.
class MasterRenderPasses : public SceneRenderPasses {
public:
  // The leading :: picks the global function; without it the method would call itself without end.
  bool IsLoadScreenActive() const override { return ::IsLoadScreenActive(); }
  Entity* GetForcedCamera() const override {
    MasterRA* master = MasterRA::GetInstance();
    return master ? master->GetOverrideCamera() : nullptr;
  }
  // Fills the master's view from the camera and records the camera itself. MasterViewRenderer
  // reads both back, so its matrices and field of view belong to the camera set last here.
  void SetCurrentCamera(Entity* camera, int index) override {
    MasterRA* master = MasterRA::GetInstance();
    if (!master) return;
    master->GetView().SetFromCamera(CastToCamera(camera));
    master->GetView().viewportIndex = index;
    master->SetCamera(camera);
  }
  void RunWaterPasses() override { RunWaterSimulations(); }
  // Prepares the overlay that Draw2D later renders.
  void Begin2DFrame() override {
    if (Graphics2DRA* overlay = Graphics2DRA::GetInstance()) overlay->Prepare();
  }
  void PrepareAndRender() override {
    MasterRA* master = MasterRA::GetInstance();
    if (!master) return;
    master->Prepare();
    master->Render();
  }
  void DrawImmediate() override {
    if (ImmediateModeRA* immediate = ImmediateModeRA::GetInstance()) immediate->Render();
  }
  void Draw2D() override {
    if (Graphics2DRA* overlay = Graphics2DRA::GetInstance()) overlay->Render();
  }
  void DrawCursor() override { MouseNode::DrawCursor(); }
  // The option is read on every call, so switching it takes effect at the next draw. Without a
  // master algorithm or an options source nothing is drawn.
  void DrawSafeArea() override {
    MasterRA* master = MasterRA::GetInstance();
    RenderOptionsSource* options = GetRenderOptionsSource();
    if (master && options && options->GetShowSafeArea()) master->DrawSafeArea(kSafeAreaFraction, kSafeAreaFraction);
  }
  // A movie frame takes viewport index 0. The camera is set first so that the post-processing
  // works with that camera's view, and the pending skin jobs are finished before the call returns.
  void PostProcessMovie(Entity* camera) override {
    MasterRA* master = MasterRA::GetInstance();
    if (!master) return;
    SetCurrentCamera(camera, 0);
    master->PostProcessMovieFrame();
    MeshBuffer::FinishPendingSkinJobs();
  }
};

// Cameras project through the view being drawn.
class MasterViewRenderer : public SceneRenderer {
public:
  // Identity stands in when there is no master algorithm, so callers get a usable matrix at any
  // time.
  Matrix44 GetViewProjection() const override {
    MasterRA* master = MasterRA::GetInstance();
    return master ? master->GetView().viewProjection : Matrix44::Identity();
  }
  Matrix44 GetViewMatrix() const override {
    MasterRA* master = MasterRA::GetInstance();
    return master ? master->GetView().viewMatrix : Matrix44::Identity();
  }
  // Gives 0 both without a master algorithm and when its current camera does not cast to a Camera,
  // so a caller that divides by the angle or its tangent must check for 0 first.
  float GetFieldOfView() const override {
    MasterRA* master = MasterRA::GetInstance();
    Camera* camera = master ? CastToCamera(master->GetCamera()) : nullptr;
    return camera ? camera->GetFOVVertical() : 0.0f;
  }
};

// The hooks hold the addresses of these two objects, and shutdown compares against the same
// addresses to see whether they are still installed.
MasterRenderPasses g_renderPasses;
MasterViewRenderer g_viewRenderer;
// What each hook held before CreateMasterRender, put back by DestroyMasterRender.
RenderOptionsSource* g_previousOptions = nullptr;
SceneRenderPasses* g_previousPasses = nullptr;
SceneRenderer* g_previousRenderer = nullptr;
ModelRenderInstanceMaker* g_previousMaker = nullptr;

// The texture visualisers show the master algorithm's target entries.
TextureBuffer* MasterTargetTexture(int index) {
  MasterRA* master = MasterRA::GetInstance();
  // The whole && chain is the condition of the ?:, so GetTarget is reached only with a master
  // algorithm and an index from 0 to kTargetCount - 1; anything else gives null.
  return master && index >= 0 && index < MasterRA::kTargetCount ? master->GetTarget(index).texture : nullptr;
}

void CreateMasterRender(VelmarEngineClass& engine) {
  // Without a graphics device no renderer is made and the hooks stay as they were. The comparisons
  // in DestroyMasterRender then keep it from overwriting hooks that were not set here.
  if (!Gfx::GetInstance()) return;
  const EngineSettings& settings = engine.GetSettings();
  DeferredRA::InstallGetter();
  Simple3DRA::InstallGetter();
  CreateMasterRA(settings.shadowMode, settings.useScaledBuffers);
  // Characters get the same shadow mode as the master algorithm, so both must be changed together.
  Character::SetShadowMode(settings.shadowMode);
  // Each of these four setters returns the value it replaces, which is kept for shutdown.
  g_previousOptions = SetRenderOptionsSource(GetPreferencesRenderOptions());
  g_previousPasses = SetSceneRenderPasses(&g_renderPasses);
  g_previousRenderer = SetSceneRenderer(&g_viewRenderer);
  g_previousMaker = SetModelRenderInstanceMaker(GetRendererModelInstanceMaker());
  TextureVisualizer::SetRenderTargetSource(MasterTargetTexture);
}

// The last frame's lights and lists, written as the renderer goes.
void LogLastFrameStatistics() {
  DeferredRA* pipe = DeferredRA::GetExisting();
  Gfx* gfx = Gfx::GetInstance();
  if (!pipe || !gfx || !pipe->GetLightManager()) return;
  const GfxStatistics& statistics = gfx->GetStatistics();
  Str overlaps;
  pipe->GetStatisticsText(overlaps);
  Str buckets;
  // Empty buckets are left out. With 12 entries in bucket 0 and 4 in bucket 3 the text is " 0:12
  // 3:4"; its leading space separates it from the word "buckets" in the log line.
  for (int type = 0; type < kRenderBucketCount; ++type)
    if (pipe->GetBucket(type).Count() > 0) buckets += fstr(" %d:%d", type, pipe->GetBucket(type).Count());
  FormLogLine("[Render] Last frame: visible lights = %i, shadow lights = %i, lights listed %d, buckets%s, "
              "bloom %d; %s\n",
              statistics.counters[GfxStatistics::VISIBLE_LIGHTS], statistics.counters[GfxStatistics::SHADOW_LIGHTS],
              pipe->GetLightManager()->GetLights().Count(), buckets.Length() > 0 ? buckets.CStr() : " none",
              pipe->GetBloomList().Count(), overlaps.CStr());
}

// Every character's skinning and cloth blending as the run leaves it.
void LogCharacterSkinning() {
  // A character without a name is logged with an empty one, since a null pointer must not reach
  // %s.
  for (Character* character : Character::GetAllCharacters())
    FormLogLine("[Character] %s: %s skinning, %d bones, skinned in %d frames, cloth blended in %d frames\n",
                character->GetName() ? character->GetName() : "", character->GetHardwareSkinning() ? "hardware" : "software",
                character->GetNumBones(), character->GetSkinnedFrameCount(), character->GetClothBlendFrameCount());
}

void DestroyMasterRender(VelmarEngineClass&) {
  // Both logs come first because the statistics are read from the deferred pipe and its light
  // manager, which are destroyed further down.
  LogLastFrameStatistics();
  LogCharacterSkinning();
  // The hooks are restored in the reverse order of their installation, and each only while it
  // still holds what CreateMasterRender put there. One that was replaced since is left to its new
  // owner.
  if (GetModelRenderInstanceMaker() == GetRendererModelInstanceMaker()) SetModelRenderInstanceMaker(g_previousMaker);
  if (GetSceneRenderer() == &g_viewRenderer) SetSceneRenderer(g_previousRenderer);
  if (GetSceneRenderPasses() == &g_renderPasses) SetSceneRenderPasses(g_previousPasses);
  if (GetRenderOptionsSource() == GetPreferencesRenderOptions()) SetRenderOptionsSource(g_previousOptions);
  // No earlier source was saved for the visualisers, so theirs is cleared rather than restored.
  TextureVisualizer::SetRenderTargetSource(nullptr);
  DestroyMasterRA();
  // Its light tables are textures of the device, which goes next.
  DeferredRA::DestroyInstance();
  Simple3DRA::DestroyInstance();
  SetRenderPipeGetters(nullptr, nullptr);
  Aux3DRA::DestroyInstance();
  Graphics2DRA::DestroyInstance();
}

}  // namespace

void RegisterRenderingSteps(VelmarEngineClass& engine) {
  // Static because the engine is handed the addresses of the steps, which must stay valid after
  // this function returns.
  static FunctionStep steps[] = {
      {"master render", STARTUP_MASTER_RENDER, SHUTDOWN_MASTER_RENDER, CreateMasterRender, DestroyMasterRender},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
}
