#pragma once
// A 128 x 72 device with the master algorithm, the scene-graph types (for
// light nodes), texture sheets and a render-options and GFX-effect source the
// test sets, for the deferred material and light effects. The eye is at the
// origin looking along +z with a 60 degree view from 0.5 to 100.
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

class DeferredRA;
class Light;
class RenderEffect;
class TextureSheet;
struct RenderInstance;

class DeferredEffectOptions : public RenderOptionsSource {
public:
  int GetRenderPipe() const override { return 0; }
  bool GetShowSafeArea() const override { return false; }
  int GetReflections() const override { return reflections; }
  bool GetOverrideLights() const override { return false; }
  bool GetUseLightOcclusion() const override { return false; }
  bool GetRenderShadows() const override { return renderShadows; }
  bool GetTruth(const char* key, bool fallback) const override {
    auto found = truths.find(key);
    return found == truths.end() ? fallback : found->second;
  }
  int GetWord(const char* key, int fallback) const override {
    if (std::string(key) == "renderOptions_shaderQuality") return shaderQuality;
    auto found = words.find(key);
    return found == words.end() ? fallback : found->second;
  }
  int reflections = 1;
  bool renderShadows = true;
  int shaderQuality = 2;
  std::map<std::string, bool> truths;
  std::map<std::string, int> words;
};

class DeferredEffectValues : public GfxEffectSource {
public:
  const GfxEffectValues* FindActive() override { return active ? &values : nullptr; }
  GfxEffectValues values = {false, 0.0f, 0.0f, Vector4(0, 0, 0, 0), 1.0f, 25.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            1.0f,  0.0001f, 1.0f, 0, 25.0f};
  bool active = false;
};

class DeferredEffectDevice : public SceneGraphicsDevice {
public:
  int GetBackBufferWidth() const override { return 128; }
  int GetBackBufferHeight() const override { return 72; }
  float GetAspectRatio() const override { return 128.0f / 72.0f; }
};

class DeferredEffectTest : public RenderingTest {
protected:
  static constexpr int kWidth = 128, kHeight = 72;

  void SetUp() override;
  void TearDown() override;
  // The master algorithm (shadow maps) and the view; then the effects the
  // test makes, then CompileAndLoadTextures.
  void StartMaster(int shadowMode = SHADOWMODE_MAPS, bool scaledBuffers = false);
  // Compiles the requested shaders (when the device draws) and brings up
  // the texture kit.
  void CompileAndLoadTextures();
  TextureSheet* MakeSheet();
  // A sheet of a texture whose colour texels are argb(x, y) (w x h), with a
  // glow map of glow(x, y) when given.
  TextureSheet* MakeTexturedSheet(const char* path, int w, int h, uint32_t (*argb)(int x, int y),
                                  uint32_t (*glow)(int x, int y) = nullptr);
  Light* MakeLight(int type, const Vector& position, float range);
  RenderInstance* MakeInstance(MeshBuffer* mesh, Entity* sheet);
  // The deferred pipe with the depth, light-layer, main and sky-box effects
  // (and the extra ones given), the master algorithm, the shaders and the
  // light volumes; null when the pipe could not be made.
  DeferredRA* StartDeferredPipe(int shadowMode, std::initializer_list<std::pair<int, RenderEffect* (*)()>> extra = {});
  // A node of the scene's tree owning one instance of that mesh and sheet
  // (its set owns the instance; the fixture deletes the node first).
  PivotNode* AddTreeNode(MeshBuffer* mesh, TextureSheet* sheet, const AABB& box);
  RenderRecord RecordOf(RenderInstance* instance, float distance = 0.0f) const {
    return RenderRecord{nullptr, instance, 1.0f, distance, 0, 0};
  }
  // Restores the render state onto the back buffer and clears it to black.
  void ClearBackBuffer();
  // Fills the master's render-target entry with square cells of cell
  // pixels from the top left, cell (i, j) in the colour argb(i, j), so that
  // a screen input varies across the screen; the render state is restored
  // after.
  void FillTargetCells(int entry, int cell, uint32_t (*argb)(int i, int j));
  // The red, green and blue (0-1) of an A8R8G8B8 colour.
  static void ChannelsOf(uint32_t argb, float rgb[3]);
  // Two opaque cell patterns for FillTargetCells whose colour changes from
  // each cell to the next, across and down (for up to 256 cells each way).
  static uint32_t CellColour(int i, int j);
  static uint32_t OtherCellColour(int i, int j);
  // The back buffer's pixel (A8R8G8B8).
  uint32_t PictureAt(int x, int y) const;
  // The pixel a world point lands on under the master's view.
  std::pair<int, int> PixelOf(const Vector& p) const;
  // The pixel of the back buffer (A8R8G8B8) a world point lands on.
  uint32_t BackBufferAt(const Vector& p) const;
  const float* PixelConstant(int reg) const { return gfx->GetDevice()->GetPixelConstant(reg); }
  const float* VertexConstant(int reg) const { return gfx->GetDevice()->GetVertexConstant(reg); }
  // The shaders of those names the device was asked for, in request order.
  std::vector<ShaderBuffer*> RequestedShaders(std::initializer_list<const char*> names) const;
  // Each shader has compiled code and the device made it (when it draws).
  void ExpectCompiled(const std::vector<ShaderBuffer*>& shaders) const;
  void ExpectMatrix(const Matrix44& expected, const float* actual, const char* what) const;
  // Red, green and blue of an A8R8G8B8 pixel within tolerance of the
  // expected 0-1 channels (clamped to 0-1 as the target stores them).
  static ::testing::AssertionResult Near(uint32_t actual, const float expected[3], int tolerance);
  // Sets a register on the device to a value no effect writes, so a test
  // sees whether the effect wrote it again.
  void PoisonPixel(int reg);
  void PoisonVertex(int reg);
  bool IsPoisonedPixel(int reg) const;
  bool IsPoisonedVertex(int reg) const;

  std::unique_ptr<ScriptKit> scripts;
  std::unique_ptr<TextureAssetKit> textures;
  DeferredEffectOptions options;
  DeferredEffectValues effects;
  DeferredEffectDevice device;
  MasterRA* master = nullptr;
  std::vector<TextureSheet*> sheets;
  std::vector<Light*> lights;
  std::vector<std::unique_ptr<MeshBuffer>> meshes;
  std::vector<std::unique_ptr<RenderInstance>> instances;
  std::vector<std::unique_ptr<PivotTransform>> transforms;
  std::vector<PivotNode*> treeNodes;

private:
  RenderOptionsSource* m_previousOptions = nullptr;
  GfxEffectSource* m_previousEffects = nullptr;
  SceneGraphicsDevice* m_previousDevice = nullptr;
};

// Meshes of the tests (triangle lists, normals and texture coordinates).
// A quad in the plane y = height from (x0, z0) to (x1, z1), facing up, uv 0
// to 1 over it.
MeshBuffer* MakeFloorMesh(float x0, float z0, float x1, float z1, float height);
// A quad in the plane z = depth facing -z (towards the eye at the origin).
MeshBuffer* MakeWallMesh(float x0, float y0, float x1, float y1, float depth);
// An axis-aligned box of half size h around c, each face outwards.
MeshBuffer* MakeBoxMesh(const Vector& c, float h);
// The closed shadow hull of a box of half size h around c, made as the
// model resources make theirs (a vertex-shader volume mesh).
MeshBuffer* MakeBoxHullMesh(const Vector& c, float h);
// The renderer's unit light volume (LIGHTVOLUME_SPHERE, _CONE, _BOX), as the
// sample data holds it.
MeshBuffer* MakeLightVolumeMesh(int volume);
