/*
 * Keeps the scene's look settings on nodes and hands the renderer a copy of one node's values.
 * Each effect enters a shared list when constructed and leaves it when destroyed; SelectCurrent
 * scans that list in order and stores the first enabled effect in g_current. The renderer's source
 * object runs that selection, then has BuildValues combine the stored numbers with the texture
 * buffers loaded at that moment. Paired setters move the opposite end of a range so that its order
 * holds.
 */
#include "kernel/scenegraph/effects/gfxeffect.h"

#include "libs/adapter/dx9/texturebuffer.h"
#include "kernel/script/entity/entitytype.h"

EntityType* GFXEffect::s_type = nullptr;

namespace {

// Does not own the effect. Only SelectCurrent writes it, so enabling or disabling a node shows
// here after the next selection.
GFXEffect* g_current = nullptr;

// A function-local static is built on first use, so the list exists whenever the first effect
// registers itself, whatever the order of static initialisation.
vec<GFXEffect*>& EffectList() {
  static vec<GFXEffect*> list;
  return list;
}

const float kDefaultShadowMaxRange = 25.0f;
const float kLegacyShadowMaxRange = 1000.0f;
const float kSmallestWaterTileScale = 0.00001f;

// The starting pairs already satisfy the setters' rules: fog 0 to 1 has the gap of 1, and material
// levels 0 and 2 are in order. Fields not assigned here keep what default initialisation gives
// them.
GfxEffectValues DefaultEffectValues() {
  GfxEffectValues v;
  v.fog = false;
  v.fogBegin = 0.0f;
  v.fogEnd = 1.0f;
  v.fogColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
  v.enableFilters = true;
  v.bloomSlopeBias = 1.0f;
  v.bloomDepthBias = 0.0001f;
  v.edgeDetectGradient = 2.0f;
  v.edgeDetectCutoff = 3;
  v.focalDist = 2.0f;
  v.focalNearFallOff = 15.0f;
  v.focalFarFallOff = 70.0f;
  v.maxFocalBlur = 0.75f;
  v.globalGeometryLodFactor = 1.0f;
  v.geometryLodMode = 0;
  v.maxMaterialLodLevel = 0;
  v.minMaterialLodLevel = 2;
  v.globalLightFadeStart = 0.0f;
  v.globalLightFadeEnd = 0.0f;
  v.shadowMaxRange = kDefaultShadowMaxRange;
  v.waterTileScale = 1.0f;
  v.waterMaxDisplacement = 25.0f;
  v.reflectionFarClipPlane = 100.0f;
  v.reflectionLightFadeStart = 0.0f;
  v.reflectionLightFadeEnd = 0.0f;
  return v;
}

float Distance(const Vector& a, const Vector& b) { return (a - b).Length(); }

// An ordered pair keeps high >= low + gap: setting one end moves the other
// rather than refusing the value.
template <typename T>
void SetLowOfPair(T& low, T& high, T x, T gap) {
  // The new value wins and the other end yields. With fog at 0 to 1 and a gap of 1, a begin of 10
  // moves the end to 11.
  low = x;
  if (high < x + gap) high = x + gap;
}
template <typename T>
void SetHighOfPair(T& low, T& high, T x, T gap) {
  // With fog at 10 to 11, an end of 5 pulls the begin down to 4. No floor applies: an end of 0
  // gives a begin of -1.
  high = x;
  if (low > x - gap) low = x - gap;
}

// The renderer's seam: copies keep the readers' pointers valid when a node
// goes between the choice and the drawing.
class GFXEffectSourceImpl : public GfxEffectSource {
public:
  // Selects afresh on each call, so a node disabled since the last one is no longer chosen.
  const GfxEffectValues* FindActive() override {
    GFXEffect::SelectCurrent();
    GFXEffect* current = GFXEffect::GetCurrent();
    if (!current) return nullptr;
    current->BuildValues(m_active);
    return &m_active;
  }
  // Ignores the list order and fills its own copy, so asking for a node leaves the active values
  // intact. A second call overwrites the first call's result.
  const GfxEffectValues* FindNode(Entity* node) override {
    GFXEffect* effect = CastToGFXEffect(node);
    if (!effect || !effect->IsEnabled()) return nullptr;
    effect->BuildValues(m_chosen);
    return &m_chosen;
  }

private:
  GfxEffectValues m_active = DefaultEffectValues();
  GfxEffectValues m_chosen = DefaultEffectValues();
};

}  // namespace

GFXEffect::GFXEffect(EntityType* type)
    : Node(type),
      m_values(DefaultEffectValues()),
      m_noiseTexture(this),
      m_waterDropTexture(this),
      m_waterWaveTexture(this) {
  // Appending makes construction order the priority: among enabled effects the oldest wins.
  EffectList().PushBack(this);
}

GFXEffect::~GFXEffect() {
  vec<GFXEffect*>& list = EffectList();
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list[i] == this) list.Erase(i);
  // Must follow the removal above, or this dying effect could be selected again.
  SelectCurrent();
  m_noiseTexture.Release();
  m_waterDropTexture.Release();
  m_waterWaveTexture.Release();
}

void GFXEffect::BuildValues(GfxEffectValues& out) const {
  // The whole-struct copy also overwrites the texture fields, so the buffers have to be filled in
  // after it.
  out = m_values;
  out.noiseTexture = LoadedColourBuffer(m_noiseTexture.Get());
  out.waterDropTexture = LoadedColourBuffer(m_waterDropTexture.Get());
  out.waterWaveTexture = LoadedColourBuffer(m_waterWaveTexture.Get());
}

void GFXEffect::SetFogBegin(float x) { SetLowOfPair(m_values.fogBegin, m_values.fogEnd, x, 1.0f); }
void GFXEffect::SetFogEnd(float x) { SetHighOfPair(m_values.fogBegin, m_values.fogEnd, x, 1.0f); }

void GFXEffect::SetGlobalLightFadeStart(float x) {
  SetLowOfPair(m_values.globalLightFadeStart, m_values.globalLightFadeEnd, x, 0.0f);
}

void GFXEffect::SetGlobalLightFadeEnd(float x) {
  SetHighOfPair(m_values.globalLightFadeStart, m_values.globalLightFadeEnd, x, 0.0f);
}

void GFXEffect::SetReflectionLightFadeStart(float x) {
  SetLowOfPair(m_values.reflectionLightFadeStart, m_values.reflectionLightFadeEnd, x, 0.0f);
}

void GFXEffect::SetReflectionLightFadeEnd(float x) {
  SetHighOfPair(m_values.reflectionLightFadeStart, m_values.reflectionLightFadeEnd, x, 0.0f);
}

// The maximum level is the richer one: the lower number.
void GFXEffect::SetMaxMaterialLodLevelAsInt(int n) {
  // The richer level is the low end of the pair. From levels 0 and 2, setting the maximum to 3
  // raises the minimum to 3.
  SetLowOfPair(m_values.maxMaterialLodLevel, m_values.minMaterialLodLevel, n, 0);
}

void GFXEffect::SetMinMaterialLodLevelAsInt(int n) {
  SetHighOfPair(m_values.maxMaterialLodLevel, m_values.minMaterialLodLevel, n, 0);
}

void GFXEffect::SetShadowMaxRange(float x) {
  m_values.shadowMaxRange = x == kLegacyShadowMaxRange ? kDefaultShadowMaxRange : x;
}

void GFXEffect::SetWaterTileScale(float x) { m_values.waterTileScale = x == 0.0f ? kSmallestWaterTileScale : x; }

float GFXEffect::GetLightFade(const Vector& camera, const Vector& light) const {
  return GetGfxLightFade(m_values.globalLightFadeStart, m_values.globalLightFadeEnd, Distance(camera, light));
}

float GFXEffect::GetReflectionLightFade(const Vector& camera, const Vector& light) const {
  return GetGfxLightFade(m_values.reflectionLightFadeStart, m_values.reflectionLightFadeEnd, Distance(camera, light));
}

void GFXEffect::SelectCurrent() {
  // Cleared first, so a list without an enabled effect leaves no current one.
  g_current = nullptr;
  for (GFXEffect* effect : EffectList()) {
    if (effect->IsEnabled()) {
      g_current = effect;
      return;
    }
  }
}

GFXEffect* GFXEffect::GetCurrent() { return g_current; }

const vec<GFXEffect*>& GFXEffect::GetList() { return EffectList(); }

void LoadTextureRef(AssetRef<Texture>& ref, const char* name) {
  if (name && name[0]) ref.Load(name);
  else ref.Release();
}

const char* TextureRefName(const AssetRef<Texture>& ref) {
  return ref.Get() ? ref->GetAssetName() : "";
}

GFXEffect* CastToGFXEffect(Entity* entity) {
  // Until the type is registered, and again after it is unregistered, this answers null for any
  // entity.
  if (!entity || !GFXEffect::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(GFXEffect::s_type) ? static_cast<GFXEffect*>(entity) : nullptr;
}

TextureBuffer* LoadedColourBuffer(Texture* texture) {
  return texture && texture->IsStreamDataLoaded() ? texture->GetBuffer(0, 0) : nullptr;
}

GfxEffectSource* GetGFXEffectSource() {
  static GFXEffectSourceImpl source;
  return &source;
}
