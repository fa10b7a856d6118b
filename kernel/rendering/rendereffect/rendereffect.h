#pragma once
// The base of every render effect: one family of shaders and the code that
// feeds them. The render algorithms drive an effect through a fixed protocol
// (Setup, optionally SetTerrain and SetDirectionalLight, then Begin (pass)
// with its list calls, then End); between Setup and End the effect owns the
// device's pending render state. Effects reach each other only through the
// manager's table, by index.
//
// The base also keeps what all effects share: the down-scale and blur
// shaders and the blur taps, made by the first effect constructed.
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/vector.h"

class Entity;
class Light;
struct RenderInstance;
class SkinnedRIHW;
class TextureSheet;
struct LightConfiguration;
struct LightEntry;
struct RenderRecord;

// Pass numbers an effect's Begin takes.
enum RenderPass {
  RENDERPASS_PLAIN = 0,
  RENDERPASS_TERRAIN_OPAQUE = 2,
  RENDERPASS_TERRAIN_BLENDED = 3,
  RENDERPASS_TERRAIN_USER_SECTORS = 4,
  RENDERPASS_OPAQUE = 5,
  RENDERPASS_SHADOW_CASTERS_2 = 6,
  RENDERPASS_BLENDED = 7,
  RENDERPASS_BLENDED_2 = 9,
  RENDERPASS_WET_SURFACES = 10,
  RENDERPASS_DEBUG_0 = 11,
  RENDERPASS_DEBUG_1 = 12,
  RENDERPASS_DEBUG_2 = 13,
  RENDERPASS_OCCLUDERS = 14,
  RENDERPASS_STENCIL_SHADOW_0 = 16,
  RENDERPASS_STENCIL_SHADOW_3 = 19,
  RENDERPASS_REFRACTIVE_PARTICLES = 20,
  RENDERPASS_GRASS = 21,
  RENDERPASS_DETAIL = 22,
  RENDERPASS_GRASS_DEPTH = 23,
  RENDERPASS_REFLECTION_OPAQUE = 24,
  RENDERPASS_REFLECTION_BLENDED = 25,
  RENDERPASS_REFRACTION_OPAQUE = 26,
  RENDERPASS_LIGHTS_MAIN = 27,
  RENDERPASS_LIGHTS_REFLECTION = 28,
  RENDERPASS_LIGHTS_REFRACTION = 29,
};

// What the blend routine reads of a material sheet.
struct SheetBlend {
  int blendType;  // 0 standard, 1 add, 2 subtract, 3 manual
  int srcBlend, dstBlend, blendOp;
  bool writeDepthBuffer;
};

// What the wet-surface inputs read of a material sheet.
struct SheetReflection {
  float fresnelPower, maxReflection;
};

class RenderEffect {
public:
  static constexpr int kMemoryCategory = 88;
  static constexpr int kBlurRadius = 4;
  static constexpr int kBlurTaps = 2 * kBlurRadius + 1;
  static constexpr float kBlurSigma = 3.2f;

  RenderEffect();
  virtual ~RenderEffect() {}
  RenderEffect(const RenderEffect&) = delete;
  RenderEffect& operator=(const RenderEffect&) = delete;

  virtual void Update() {}
  virtual void Setup() {}
  virtual void Begin(int pass) = 0;
  virtual void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) { (void)first, (void)last; }
  virtual void RenderPointers(RenderInstance* const* first, RenderInstance* const* last) { (void)first, (void)last; }
  virtual void RenderRecord(const ::RenderRecord& record) { (void)record; }
  virtual void RenderPointer(RenderInstance* instance) { (void)instance; }
  virtual void End() = 0;
  virtual void SetTransform(const Matrix44& world) { (void)world; }
  virtual void SetDirectionalLight(Entity* light, int flag) { (void)light, (void)flag; }
  virtual void SetTerrain(Entity* terrain) { (void)terrain; }
  // The light-layer effect's light entries and its shadow source (0 the
  // shadow maps, 1 the stencil-shadow buffer).
  virtual void RenderLight(const LightEntry& entry) { (void)entry; }
  virtual void SetShadowSource(int source) { (void)source; }
  // The particle effect's lists of particle instances.
  virtual void RenderParticles(RenderInstance* const* first, RenderInstance* const* last) { (void)first, (void)last; }
  virtual void RenderBloomParticles(RenderInstance* const* first, RenderInstance* const* last) {
    (void)first, (void)last;
  }

  // Shared routines.
  static void ComputeBlurTaps();
  static void OnBeforeDeviceReset();
  static void DrawScreenQuad(int width, int height);
  // Sizes are width and height in pixels.
  static void DrawViewportQuad(int destinationWidth, int destinationHeight, int sourceWidth, int sourceHeight,
                               int referenceWidth, int referenceHeight);
  static void DownScale2x2(TextureBuffer* source, TextureBuffer* destination, SurfaceBuffer* destinationSurface);
  static void GaussianBlur(TextureBuffer* texture, SurfaceBuffer* surface);
  static void DownScaleAndBlur(TextureBuffer* source, TextureBuffer* destination, SurfaceBuffer* destinationSurface);
  // Fog from the view's active GFX effect (off without one).
  static void SetFogConstants(int vertexRegister, int pixelRegister);
  // The same fog for shaders that fog by pixel: the colour (0 without fog)
  // and the range (end, 1 / (end - begin); 3.4028235e38, 1 without fog).
  static void SetPixelFogConstants(int colourRegister, int rangeRegister);
  // The fog colour (rgb, 0) and range of the view's active GFX effect; false
  // (black, the fog-off range) without fog.
  static bool GetFog(float colour[4], float range[4]);
  // The node handed in as the directional light when it is a light node.
  static Light* LightOf(Entity* node);
  static void SetWetSurfaceInputs(int samplerA, int samplerB, const SheetReflection& sheet);
  static void ApplySheetBlend(const SheetBlend& sheet);
  // The cull mode of the base state, the top of the render-state stack
  // that every restore returns to: a pass that pushes another cull mode
  // (the mirrored reflection) reaches every effect it drives. Clockwise
  // when the stack is empty.
  static int GetBaseCullMode();
  // The vertex shader's bone palette of a hardware-skinned instance: its
  // first boneCount matrices (no more than the palette holds).
  static void UploadBones(const SkinnedRIHW& instance);
  // The same for any instance: only a hardware-skinned one (kind 3) has a palette.
  static void UploadBones(RenderInstance* instance);
  // The light set of a mesh instance (null for none and for particles).
  static const LightConfiguration* LightSetOf(const RenderInstance* instance);
  // RenderRecord of each record of [first, last) in order.
  void RenderEachRecord(const ::RenderRecord* first, const ::RenderRecord* last);
  // The sheet a record draws with when it can be drawn at all (a device,
  // an instance with a mesh and a texture sheet); else null.
  static TextureSheet* DrawableSheetOf(const ::RenderRecord& record);
  // The instance's world matrix (null without a transform: the identity).
  static const Matrix44* WorldOf(const RenderInstance& instance);

  static const Vector4* GetHorizontalTaps() { return s_horizontalTaps; }
  static const Vector4* GetVerticalTaps() { return s_verticalTaps; }
  static ShaderBuffer* GetDownScaleShader() { return s_downScalePS; }
  static ShaderBuffer* GetDummyVertexShader() { return s_dummyVS; }
  static ShaderBuffer* GetBlurShader() { return s_blurPS; }
  // Forgets the shared shaders and taps (the device that made them went).
  static void ResetSharedData();

private:
  static bool s_sharedMade;
  static ShaderBuffer* s_downScalePS;
  static ShaderBuffer* s_dummyVS;
  static ShaderBuffer* s_blurPS;
  static Vector4 s_horizontalTaps[kBlurTaps];
  static Vector4 s_verticalTaps[kBlurTaps];
};
