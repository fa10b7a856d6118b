#pragma once
// The engine's material: one sheet of a texture's book that says how the
// texture is drawn (render type, lighting, shadows, blending, specularity,
// normal and parallax mapping with their distance fades, glass and water,
// fall-off and depth-fade gradients, UV scrolling, frame animation, per-map
// texture overrides and texture-coordinate channels).
//
// A sheet is in the global update list while it scrolls or animates, and
// holds a 128 x 1 gradient texture from a pool while its render type needs
// one (Falloff, or Water with the depth fade).
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/book/sheet.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Texture;
class TextureAnimation;
class TextureBuffer;
struct PropertyDescriptor;

// Render types (the "renderType" dropdown).
enum TextureSheetRenderType {
  RENDERTYPE_STANDARD = 0,
  RENDERTYPE_STANDARD_BLENDED = 1,
  RENDERTYPE_GLASS = 2,
  RENDERTYPE_WATER = 3,
  RENDERTYPE_HAIR = 6,
  RENDERTYPE_SKYBOX = 7,
  RENDERTYPE_SPRITE = 9,
  RENDERTYPE_FALLOFF = 10,
  RENDERTYPE_WET_SURFACE = 11
};

// Map slots, in slot order.
enum TextureSheetMapSlot {
  MAPSLOT_DIFFUSE = 0,
  MAPSLOT_NORMAL = 1,
  MAPSLOT_SPECULAR = 2,
  MAPSLOT_GLOW = 3,
  MAPSLOT_HEIGHT = 4,
  MAPSLOT_FALLOFF = 5,
  MAPSLOT_AMBIENT_OCCLUSION = 6,
  MAPSLOT_SPECULAR_SIZE = 7,
  MAPSLOT_COUNT = 8
};

// The gradient textures' size.
const int kSheetGradientWidth = 128;

// The plain values of a sheet, read by the render effects.
struct TextureSheetValues {
  int32_t renderType = 0;
  uint8_t isLit = 1;
  float selfIlluminance = 0.0f;
  float selfIlluminanceColor[4] = {1, 1, 1, 1};
  float normalMapPower = 1.0f;
  float specularPower = 0.0f;
  float specularSize = 15.0f;
  float bloomPower = 0.0f;
  float opacity = 1.0f;
  float shadowPower = 1.0f;
  uint8_t alphaThreshold = 95;
  uint8_t writeDepthBuffer = 1;
  uint8_t castShadow = 1;
  uint8_t receiveShadow = 1;
  uint8_t twoSided = 0;
  uint8_t enableNormalMapping = 1;
  uint8_t enablePOM = 1;
  uint8_t enableAnimation = 0;
  int32_t animationDelayInMs = 0;
  float animationDelay = 0.0f;
  int32_t reflectionType = 0;
  float waveSpeed = 6.0f;
  float depthFogPower = 1.0f;
  float depthFadeScale = 1.0f;
  uint8_t useWaterDepthFade = 1;
  float waterEffectFadeRange = 0.2f;
  float glassThickness = 1.0f;
  float materialColor[4] = {1, 1, 1, 0.25f};
  float fresnelPower = 2.0f;
  float reflectionBumpPower = 0.02f;
  float refractionBumpPower = 0.02f;
  float reflectionLightFactor = 0.0f;
  float maxReflection = 0.9f;
  float scrollSpeed[4] = {0, 0, 0, 0};
  uint8_t resetUVOffset = 1;
  uint8_t uvAdvanced = 0;
  float uvOffset[4] = {0, 0, 0, 0};
  float heightScale = 0.1f;
  float heightBias = 0.0f;
  int32_t minHeightSamples = 5;
  int32_t numHeightSamples = 10;
  int32_t numLightSamples = 5;
  float secondaryHighlightShift = 0.3f;
  float highlightBumpScale = 1.0f;
  int32_t blendType = 0;
  int32_t srcBlend = 5;
  int32_t dstBlend = 6;
  int32_t blendOp = 1;
  uint8_t fallOffSwitch1 = 0;
  float fallOffPower = 0.25f;
  float fallOffColor[4] = {1, 1, 1, 0.25f};
  uint8_t fallOffSwitch2 = 0;
  uint8_t fallOffSwitch3 = 0;
  uint8_t fallOffSwitch4 = 0;
  float fallOffFactor1 = 1.0f;
  uint8_t fallOffSwitch5 = 1;
  float fallOffFactor2 = 1.0f;
  int32_t renderOrder = 0;
  uint8_t inheritDeferredLight = 0;
  int32_t waterNormalType = 0;
};

// One distance fade: entry 0 parallax occlusion, entry 1 normal mapping.
struct TextureSheetLodFade {
  const PropertyDescriptor* distanceProperty;
  float distance;
  const PropertyDescriptor* fadeProperty;
  float fade;
};

class TextureSheet : public Sheet {
public:
  explicit TextureSheet(EntityType* type);
  // Leaves the update list, deletes its animation copy, gives its gradient
  // texture back to the pool.
  ~TextureSheet() override;

  int32_t GetSize() const override;
  // The 80-entry list filtered by render type (replaces the sheet's list).
  void CollectPropertyInstances(vec<ValueCell*>& list) override;

  // --- The texture.
  Texture* GetTexture() const { return m_texture; }
  void SetTexture(Texture* texture);
  // The owning texture's file name, "" without one.
  const char* GetTexturePath() const;

  // --- Values.
  const TextureSheetValues& Values() const { return m_values; }
  TextureSheetValues& MutableValues() { return m_values; }
  int32_t GetCurrentFrame() const { return m_currentFrame; }
  TextureAnimation* GetAnimationPlayer() const { return m_animationPlayer; }
  TextureBuffer* GetGradientTexture() const { return m_gradientTexture; }
  const TextureSheetLodFade& GetLodFade(int index) const { return m_lodFades[index]; }
  float GetLodFadeScale(int index) const { return m_lodScale[index]; }
  float GetLodFadeBias(int index) const { return m_lodBias[index]; }
  float GetMapChannelValue(int slot) const { return m_mapChannelValue[slot]; }
  int32_t GetMapChannel(int slot) const { return m_mapChannels[slot]; }
  const char* GetDepthFadeGradient() const { return m_depthFadeGradient.CStr(); }
  const char* GetDepthFadeGradientAlpha() const { return m_depthFadeGradientAlpha.CStr(); }

  // --- Setters with effects.
  void SetRenderType(int32_t type);
  void SetSelfIlluminanceColor(const Vector& color);
  void SetSpecularSize(float size);
  void SetOpacity(float opacity);
  void SetShadowPower(float power);
  void SetAlphaThreshold(uint32_t threshold);
  void SetEnableAnimation(bool on);
  void SetAnimationDelayInMs(int32_t ms);
  void SetDepthFadeGradient(const char* text);
  void SetDepthFadeGradientAlpha(const char* text);
  void SetUseWaterDepthFade(bool on);
  void SetMaterialColor(const Vector& color);
  void SetMaterialColorAlpha(float alpha);
  void SetScrollSpeed(int index, float speed);
  void SetNumHeightSamples(int32_t count);
  void SetFallOffColor(const float color[4]);
  // index 0 lodPOMDistance, 1 lodPOMFadeOut, 2 lodNormalMapDistance,
  // 3 lodNormalMapFadeOut.
  void SetLodValue(int index, float value);
  float GetLodValue(int index) const;
  void SetMapChannel(int slot, int32_t channel);
  // Loads the named texture into the slot; the sheet's own texture is
  // refused with a warning and the slot keeps what it had.
  void SetMapOverride(int slot, const char* name);
  // The file name of the slot's texture, "" for an empty slot.
  const char* GetMapOverrideName(int slot) const;

  // --- Queries of the render effects.
  // 0 within the parallax range, 1 within the normal-map range, else 3.
  int GetLodLevel(float distance) const;
  int GetEffectiveReflectionType() const;
  bool UsesSecondUVChannel() const;
  // The slot's texture of a map kind (0-8), the sheet's texture when the
  // slot is empty; null for other kinds.
  Texture* GetSlotTexture(int kind) const;
  TextureBuffer* GetTextureBuffer(int kind) const;
  bool HasMap(int kind) const;

  // --- The update list.
  bool IsInUpdateList() const;
  // One frame: the animation delay or the animation, then the scrolling.
  void Update(float frameTime);

  static EntityType* s_type;
  static Entity* Create(int argument, EntityType* type);
  // "TextureSheet" with base "Sheet" and its 77 properties. Registers
  // "Sheet" first.
  static EntityType* Register();
  static void Unregister();

private:
  void SetUpAnimation();
  void UpdateListMembership();
  void UpdateGradientTexture();
  void FillGradientTexture();
  void UpdateLodFades();
  void UpdateChannelValues();

  int32_t m_currentFrame;
  Texture* m_texture;
  TextureAnimation* m_animationPlayer;
  TextureSheetValues m_values;
  CategoryStr<kAssetMemoryCategory> m_depthFadeGradient;
  CategoryStr<kAssetMemoryCategory> m_depthFadeGradientAlpha;
  TextureBuffer* m_gradientTexture;
  AssetRef<Texture> m_maps[MAPSLOT_COUNT];
  int32_t m_mapChannels[MAPSLOT_COUNT];
  TextureSheetLodFade m_lodFades[2];
  float m_lodScale[2];
  float m_lodBias[2];
  float m_mapChannelValue[MAPSLOT_COUNT];
};

TextureSheet* CastToTextureSheet(Entity* entity);

// Every scrolling or animated sheet once per frame, in list order, with the
// scaled frame time.
void UpdateTextureSheets();
int GetTextureSheetUpdateCount();
TextureSheet* GetTextureSheetInUpdateList(int index);
// The gradient textures waiting in the pool.
int GetGradientPoolFreeCount();
// Deletes the pooled gradient textures (before the graphics device goes).
void ReleaseGradientPool();

// The render option "renderOptions_reflections" (0 none, 1 plane, 2 cube)
// as the engine's options hold it; without a source, 1.
typedef int (*ReflectionOptionSource)();
void SetTextureSheetReflectionSource(ReflectionOptionSource source);
