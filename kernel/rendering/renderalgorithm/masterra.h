#pragma once
// The top of the renderer: the 21 shared render targets and the shadow-map
// set, the per-view camera state every effect reads, the pick of a pipe each
// frame, and the frame of one view's drawing (prepare, main 3D content,
// post-processing, debug visualisation).
//
// Target entries (texture and level-0 surface; both null when not made):
//  0 main depth-stencil (screen)        1 scaled depth-stencil (scaled buffers)
//  2 main colour (screen)               3 depth information, R32F (screen)
//  4, 5 deferred light buffers (screen) 6 stencil-shadow buffer (scaled)
//  7, 8 refraction colour and depth     9 planar reflection (512 x 256)
//  10 scene copy, bloom source (screen) 11-14 post-processing (quarter)
//  15 scaled bloom source (scaled)      16-20 post-processing (256 x 256)
// Scaled is half the screen with scaled buffers on, else the screen; quarter
// is, per side, screen / 4 + 7 rounded down to a multiple of 8.
#include <cstdint>

#include "kernel/rendering/renderalgorithm/renderpipe.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class Camera;
class MeshBuffer;
class Entity;
class Light;
struct GfxEffectValues;

enum ShadowMode { SHADOWMODE_MAPS = 0, SHADOWMODE_STENCIL = 1, SHADOWMODE_NONE = 2 };

struct RenderView {
  Vector4 eye;
  Vector4 viewDirection;
  float nearClip;
  Vector4 shadowFocus;
  Frustum frustum;
  Matrix44 projection;
  Matrix44 viewMatrix;
  Matrix44 viewProjection;
  int viewportIndex;
  float viewportRect[4];  // x, y, width, height as fractions of the back buffer

  RenderView();
  // Fills the view from the camera (which first recomputes its viewport
  // fractions, projection values and frustum) and hands the view and
  // projection matrices to the device's transform state.
  void SetFromCamera(Camera* camera);
  void SetProjection(const Matrix44& m);
  void SetView(const Matrix44& m);

  // The viewport rectangle in pixels of a target of that size, clipped to
  // the target (an empty rectangle when nothing of it is inside).
  GfxViewport ToPixelRect(int width, int height) const;
  // The viewport in texture coordinates of a source, per axis scaled by
  // reference / source size.
  Vector4 ToTextureRect(int sourceWidth, int sourceHeight, int referenceWidth, int referenceHeight) const;
  // The texture rectangle with one texel trimmed at each end (left, top,
  // right, bottom).
  Vector4 ToTexelRect(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight) const;
};

struct RenderTargetEntry {
  TextureBuffer* texture;
  SurfaceBuffer* surface;
};

struct ShadowMapRecord {
  TextureBuffer* depth;
  SurfaceBuffer* depthSurface;
  Matrix44 texMatrix;
  TextureBuffer* colour;
};

class MasterRA : public RenderAlgorithm {
public:
  static constexpr int kTargetCount = 21;
  static constexpr int kShadowMapCount = 4;
  static constexpr int kMemoryCategory = 88;

  MasterRA(int shadowMode, bool useScaledBuffers);
  ~MasterRA() override;

  static MasterRA* GetInstance() { return s_instance; }

  void Prepare() override;
  void Render() override;
  Str& GetStatisticsText(Str& out) override;
  // A movie frame's post-processing: the picture the movie left on the back
  // buffer goes through the post-processing effect of the current camera
  // like a rendered view, back onto the back buffer.
  void PostProcessMovieFrame();

  RenderPipe* GetCurrentPipe() const;
  void ClearTarget(int entry, const float* rgba);
  void DrawSafeArea(float fractionX, float fractionY);
  static void OnDeviceReset();

  const RenderTargetEntry& GetTarget(int entry) const { return m_targets[entry]; }
  int GetShadowMapCount() const { return m_shadowMaps.Count(); }
  const ShadowMapRecord& GetShadowMap(int index) const { return m_shadowMaps[index]; }
  int GetPipeCount() const { return m_pipes.Count(); }
  RenderPipe* GetPipe(int index) const { return m_pipes[index]; }
  RenderView& GetView() { return m_view; }
  const RenderView& GetView() const { return m_view; }
  Entity* GetCamera() const { return m_camera; }
  void SetCamera(Entity* camera) { m_camera = camera; }
  Entity* GetOverrideCamera() const { return m_overrideCamera; }
  void SetOverrideCamera(Entity* camera) { m_overrideCamera = camera; }
  Light* GetDefaultLight() const { return m_defaultLight; }
  // The active GFX effect of the view Prepare chose, or null.
  const GfxEffectValues* GetGfxEffect() const { return m_gfxEffect; }
  bool IsBloomDone() const { return m_bloomDone != 0; }
  void SetBloomDone(bool done) { m_bloomDone = done ? 1 : 0; }
  int GetShadowMode() const { return m_shadowMode; }
  bool UsesScaledBuffers() const { return m_useScaledBuffers; }

private:
  // Step 7 of Render: effect 8 from entry 2 onto the back buffer.
  void RunPostProcessing();
  void CreateTargets();
  void CreateColourTarget(int entry, int width, int height, int format);
  void CreateShadowMaps();
  void CreateDefaultLight();
  void ResizeTargets();
  void GetScaledSize(int* width, int* height) const;
  void GetQuarterSize(int* width, int* height) const;

  vec<RenderTargetEntry> m_targets;
  vec<ShadowMapRecord> m_shadowMaps;
  int m_reflectionSize[2] = {512, 256};
  int m_blurSizeA[2] = {256, 256};
  int m_blurSizeB[2] = {256, 256};
  int m_refractionSize[2] = {512, 256};
  vec<RenderPipe*> m_pipes;
  vec<RenderAlgorithm*> m_overlays;
  Light* m_defaultLight = nullptr;
  Entity* m_camera = nullptr;
  Entity* m_overrideCamera = nullptr;
  RenderView m_view;
  uint8_t m_bloomDone = 0;
  int m_shadowMode;
  bool m_useScaledBuffers;
  const GfxEffectValues* m_gfxEffect = nullptr;
  GfxViewport m_cameraViewport = {0, 0, 0, 0};

  static MasterRA* s_instance;
};

// The render options the renderer reads, as the engine's render options
// entity holds them; the engine installs its source. Without one the
// renderer takes pipe 0 and no safe area.
class RenderOptionsSource {
public:
  virtual ~RenderOptionsSource() {}
  // renderOptions_renderPipe: 0 deferred, 1 simple.
  virtual int GetRenderPipe() const = 0;
  virtual bool GetShowSafeArea() const = 0;
  // renderOptions_reflections: 0 none, 1 planar, 2 cube.
  virtual int GetReflections() const = 0;
  // renderOptions_overrideLights: light with the default light only.
  virtual bool GetOverrideLights() const = 0;
  // renderOptions_useLightOcclusion: lights hidden by occluders are skipped.
  virtual bool GetUseLightOcclusion() const = 0;
  // renderOptions_renderShadows.
  virtual bool GetRenderShadows() const = 0;
  // Any other truth option by its key ("renderOptions_particleSystems",
  // ...); fallback when the source holds no such option.
  virtual bool GetTruth(const char* key, bool fallback) const {
    (void)key;
    return fallback;
  }
  // Any integer option by its key ("renderOptions_shaderQuality", ...).
  virtual int GetWord(const char* key, int fallback) const {
    (void)key;
    return fallback;
  }
};
RenderOptionsSource* GetRenderOptionsSource();
RenderOptionsSource* SetRenderOptionsSource(RenderOptionsSource* source);

// Makes the master render algorithm (null when the allocation fails) and
// loads the three unit light-volume models.
MasterRA* CreateMasterRA(int shadowMode, bool useScaledBuffers);
// Deletes it and releases the light-volume models.
void DestroyMasterRA();

enum LightVolume { LIGHTVOLUME_SPHERE = 0, LIGHTVOLUME_CONE = 1, LIGHTVOLUME_BOX = 2 };
// The first mesh of a unit light-volume model, null while it is not loaded.
// A mesh given by SetLightVolumeMesh stands in for the model (null gives
// the model back).
MeshBuffer* GetLightVolumeMesh(int volume);
void SetLightVolumeMesh(int volume, MeshBuffer* mesh);
