#pragma once
// Entry 3 of the effect table: the simple pipe's material effect. Lighting
// is computed per vertex from one directional light and up to two
// positional lights of the instance's light set; one pixel shader
// modulates the colour texel with it.
//
// Vertex-lit rule ("MainVertexLightVS", "MainVertexLightPS"): with N the
// object-space normal and t the colour texel,
//   diffuse = c0 ambient + saturate(N.c2) x c3.rgb
//             + each positional light of c12-c19 (colour x saturate(a d + b)
//               x cone x saturate(N.L))
//   colour  = t.rgb x diffuse + t.rgb x c9.rgb (self illumination)
//             + the specular map texel x c11.y x saturate(N.H)^c11.x x c3.rgb
//   alpha   = t.a x c9.w
// then fog. UNLIT: colour = t.rgb + t.rgb x c9.rgb.
#include <initializer_list>

#include "kernel/rendering/rendereffect/forwardlights.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "libs/toolbox/matrix44.h"

class Light;
class TextureSheet;
struct LightConfiguration;

// The vertex-lit effect's state cache: the inputs of the current draw with
// dirty flags; Apply uploads what changed and picks one of five vertex
// shaders (0 directional light only, 1 with two positional lights, 2 and 3
// the same skinned, 4 unlit).
class MainVertexLightHelper {
public:
  static constexpr int kVertexShaders = 5;
  enum { VS_DIRECTIONAL, VS_POSITIONAL, VS_DIRECTIONAL_SKIN, VS_POSITIONAL_SKIN, VS_UNLIT };

  explicit MainVertexLightHelper(std::initializer_list<const char*> base);
  virtual ~MainVertexLightHelper() {}
  MainVertexLightHelper(const MainVertexLightHelper&) = delete;
  MainVertexLightHelper& operator=(const MainVertexLightHelper&) = delete;

  // Ambient, fog, the pixel shader; everything dirty.
  void Setup();
  // Setters mark their flag only on a change; a sheet of the other isLit
  // value also marks the light set.
  void SetSheet(TextureSheet* value);
  void SetOpacity(float value);
  void SetLight(Light* value);
  void SetLightSet(const LightConfiguration* value);
  void SetWorld(const Matrix44* value);
  // The palette counts as changed only when its pointer does.
  void SetBones(const vec<Matrix44>* palette, int count);
  void Apply();

  ShaderBuffer* GetVertexShader(int entry) const { return vertexShaders[entry]; }
  ShaderBuffer* GetPixelShader() const { return pixelShader; }
  const ForwardLightBlock& GetLightBlock() const { return lightBlock; }

private:
  void UpdateTransforms();
  void UpdateLightColour();
  void UpdateMaterial();
  void SelectVertexShader();

  ShaderBuffer* vertexShaders[kVertexShaders];
  ShaderBuffer* pixelShader = nullptr;
  uint8_t allDirty = 1;
  Light* light = nullptr;
  const LightConfiguration* lightSet = nullptr;
  TextureSheet* sheet = nullptr;
  const Matrix44* world = nullptr;
  float opacity = 1.0f;
  const vec<Matrix44>* bonePalette = nullptr;
  int boneCount = 0;
  uint8_t lightDirty = 0, sheetDirty = 0, lightSetDirty = 0, worldDirty = 0, opacityDirty = 0, bonesDirty = 0;
  Matrix44 inverseWorld;
  ForwardLightBlock lightBlock;
};

class REMainVertexLight : public RenderEffect {
public:
  static constexpr int kEffectIndex = 3;

  REMainVertexLight();
  static RenderEffect* Create();

  void Setup() override;
  void Begin(int pass) override;
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override;
  void RenderRecord(const ::RenderRecord& record) override;
  void End() override {}
  void SetDirectionalLight(Entity* light, int flag) override;

  MainVertexLightHelper& GetCache() { return cache; }

private:
  MainVertexLightHelper cache;
};
