#pragma once
// Entry 2 of the effect table: the deferred pipe's material effect in all
// its roles (opaque and blended materials, wet surfaces, fall-off materials,
// terrain) and in its planar reflection and refraction. It lights each
// surface from the deferred light buffers and the light tables and picks
// one of its prepared shaders per surface from the sheet's render type,
// reflection type and extra maps and from the shader quality.
//
// A material pixel is its colour texel x (ambient + the directional
// light's N.L x colour + for every light-buffer channel that holds a light
// index, that light's table colour x brightness x its light-buffer factor x
// N.L), then the specular, reflection, wet and fall-off terms its defines
// ask for, fog last.
#include "kernel/rendering/rendereffect/reterrain.h"
#include "libs/toolbox/matrix44.h"

class Light;

class REDeferredMain2 : public RETerrain {
public:
  static constexpr int kEffectIndex = 2;
  // The shader slots, in the order they are requested.
  enum Slot {
    VS_PLAIN, VS_PLAIN_COLOURS, VS_SKIN, VS_SKIN_COLOURS, VS_TERRAIN, VS_TERRAIN_COLOURS,
    PS_SIMPLE, PS_SIMPLE_EXTRA,
    VS_TANGENT, VS_TANGENT_COLOURS, VS_TANGENT_SKIN, VS_TANGENT_SKIN_COLOURS, VS_TANGENT_TERRAIN,
    VS_TANGENT_TERRAIN_COLOURS,
    PS_STANDARD, PS_STANDARD_EXTRA, PS_CUBE, PS_CUBE_EXTRA, PS_WET, PS_WET_FAR, PS_WET_PLANAR, PS_WET_PLANAR_FAR,
    PS_WET_CUBE, PS_WET_CUBE_FAR, PS_FALLOFF, PS_FALLOFF_EXTRA,
    SLOT_COUNT
  };
  static constexpr float kWetLodEnd = 10.0f;
  static constexpr float kWetLodStart = 8.0f;

  REDeferredMain2();

  void Setup() override;
  void Begin(int pass) override;
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override;
  void RenderRecord(const ::RenderRecord& record) override;
  void End() override;
  void SetTransform(const Matrix44& world) override;
  void SetDirectionalLight(Entity* light, int flag) override;
  void SetTerrain(Entity* terrain) override { (void)terrain; }
  void SetMaterial(TextureSheet* sheet) override;
  void SetLayer(int layer) override;
  void SetCubeMap(TextureBuffer* cubeMap) override;
  void Commit() override;
  void SetDistance(float distance) override;

  // LOW shader quality, or a planar-reflection or refraction pass.
  bool IsSimpleMode() const;
  ShaderBuffer* GetSlot(int slot) const { return slots[slot]; }
  TextureSheet* GetSheet() const { return sheet; }

  // The effect table's creator of entry 2.
  static RenderEffect* Create();

private:
  void SetOpacity(float opacity);
  // Binds the sheet's reflection texture; returns its light factor.
  float BindReflection(TextureSheet& material);
  void BindWetInputs(TextureSheet& material);
  void BindFalloff(TextureSheet& material);
  void BindAdditionalMaps(TextureSheet& material);
  void WriteReflectionLight(float factor);
  void SelectVertexShader(bool skinned, bool vertexColours);
  void SelectPixelShader(bool extra);
  void SelectWetPixelShader();

  float distance = 0.0f;
  Matrix44 world;
  TextureBuffer* cubeOverride = nullptr;
  TextureSheet* sheet = nullptr;
  uint8_t cubeDirty = 0;
  float wetLodEnd = kWetLodEnd;
  float wetLodStart = kWetLodStart;
  ShaderBuffer* slots[SLOT_COUNT];
  uint8_t uvConstantSet = 1;
  float lastReflectionLight = -1.0f;
  int pass = 0;
};
