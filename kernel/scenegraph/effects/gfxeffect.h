#pragma once
// The scene's global look: fog, the post-processing filters, anti-aliasing,
// depth of field, level-of-detail factors, shadow biases and ranges, light
// and reflection fades, the rain-drop simulation and the wave water. The
// node draws nothing; every live GFXEffect is in one global list, and once
// a frame the renderer picks the current one: the first of the list that
// is enabled in its hierarchy and not suspended (SelectCurrent).
//
// Invariants the setters keep: fogBegin <= fogEnd - 1 after a fog setter;
// each light-fade start <= its end; maxMaterialLodLevel <=
// minMaterialLodLevel (level 0 is the richest material).
#include "kernel/assets/assetref.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/scenegraph/node.h"
#include "libs/toolbox/vec.h"

// Loads the texture asset of that name into the reference (an empty name
// or null releases it); the name of the referenced asset, or "".
void LoadTextureRef(AssetRef<Texture>& ref, const char* name);
const char* TextureRefName(const AssetRef<Texture>& ref);

class GFXEffect : public Node {
public:
  static EntityType* s_type;

  explicit GFXEffect(EntityType* type);
  // Leaves the list and picks the current effect again, so a destroyed
  // effect is never current.
  ~GFXEffect() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(GFXEffect)); }

  // The stored values (texture fields unset; see BuildValues).
  const GfxEffectValues& Values() const { return m_values; }
  GfxEffectValues& MutableValues() { return m_values; }
  // The stored values with the three textures' colour buffers (null while
  // a texture is missing or not loaded).
  void BuildValues(GfxEffectValues& out) const;

  void SetFogBegin(float x);
  void SetFogEnd(float x);
  void SetGlobalLightFadeStart(float x);
  void SetGlobalLightFadeEnd(float x);
  void SetReflectionLightFadeStart(float x);
  void SetReflectionLightFadeEnd(float x);
  void SetMaxMaterialLodLevelAsInt(int n);
  void SetMinMaterialLodLevelAsInt(int n);
  // (v.x, v.y, v.z, 1).
  void SetTintColorAsVector(const Vector& v) { m_values.tintColor = Vector4(v, 1.0f); }
  // Exactly 1000 is stored as the default 25.
  void SetShadowMaxRange(float x);
  // 0 is stored as 0.00001: readers divide by the scale.
  void SetWaterTileScale(float x);

  // "" or null releases the texture; the getters answer "" without one.
  void SetNoiseTexture(const char* name) { LoadTextureRef(m_noiseTexture, name); }
  void SetWaterDropTexture(const char* name) { LoadTextureRef(m_waterDropTexture, name); }
  void SetWaterWaveTexture(const char* name) { LoadTextureRef(m_waterWaveTexture, name); }
  const char* GetNoiseTexture() const { return TextureRefName(m_noiseTexture); }
  const char* GetWaterDropTexture() const { return TextureRefName(m_waterDropTexture); }
  const char* GetWaterWaveTexture() const { return TextureRefName(m_waterWaveTexture); }

  // The fade of a light seen from the camera, with the global pair and with
  // the reflection pair (GetGfxLightFade over their distance).
  float GetLightFade(const Vector& camera, const Vector& light) const;
  float GetReflectionLightFade(const Vector& camera, const Vector& light) const;

  // The current effect becomes the first listed one that is enabled in its
  // hierarchy and not suspended, or none.
  static void SelectCurrent();
  static GFXEffect* GetCurrent();
  static const vec<GFXEffect*>& GetList();

private:
  GfxEffectValues m_values;
  AssetRef<Texture> m_noiseTexture;
  AssetRef<Texture> m_waterDropTexture;
  AssetRef<Texture> m_waterWaveTexture;
};

GFXEffect* CastToGFXEffect(Entity* entity);

// The colour buffer of frame 0 of a loaded texture, else null.
TextureBuffer* LoadedColourBuffer(Texture* texture);

// The "GFXEffect" type and its list; the twin deletes the type.
EntityType* RegisterGFXEffectType();
void UnregisterGFXEffectType();

// The renderer's view of the effects (GfxEffectSource): FindActive picks the
// current effect and answers a copy of its values, which stays valid until
// the next call, whatever happens to the node.
GfxEffectSource* GetGFXEffectSource();
