/*
 * Keeps the inputs of the forward pixel shader and sends only the changed ones to the device. The
 * setters compare a new value with the stored one and raise a dirty flag; Apply turns the flags
 * into uploads and clears them, so a draw must come after Apply. Several inputs feed more than one
 * upload: a new world matrix also moves the positional lights into a new object space and may
 * change the reflection cube. SelectForwardShaderLevel works out the light variant and feature
 * level that SetShaderLevel takes.
 */
#include "kernel/rendering/rendereffect/mainpshelper.h"

#include <algorithm>
#include <cstring>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/scenegraph/cubemapsource.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/scenegraph/light.h"

namespace {

const uint32_t kForwardFilterAnisotropic = 2;
const int kForwardCullNone = 1;
const int kForwardDepthTestAndWrite = 0;
const int kForwardRenderTypeBlended = 1;

// Per entry (lightVariant + 2 x featureLevel) its feature defines.
const std::initializer_list<const char*> kForwardFeatureDefines[3] = {
    {"SPECULAR", "TANGENTSPACE", "POM"}, {"SPECULAR", "TANGENTSPACE"}, {}};
// Request order: light variant 0 plain, normal, parallax; then variant 1.
const int kForwardRequestOrder[6] = {4, 2, 0, 5, 3, 1};

// The wet surface's reflection sits in pixel register 37, inside the
// second light's registers.
int ForwardBlockLights(std::initializer_list<const char*> base) {
  // The whole string must match, so a define that carries a value, such as "WET_SURFACE 1", would
  // not count.
  for (const char* name : base)
    if (std::strcmp(name, "WET_SURFACE") == 0) return 1;
  return ForwardLightBlock::kLights;
}

const GfxEffectValues* ForwardGfxEffect() {
  MasterRA* master = MasterRA::GetInstance();
  return master ? master->GetGfxEffect() : nullptr;
}

}  // namespace

MainPSHelper::MainPSHelper(std::initializer_list<const char*> base) : blockLights(ForwardBlockLights(base)) {
  Gfx* gfx = Gfx::GetInstance();
  // Clears the unlit entry too, so without a Gfx every slot is null.
  for (ShaderBuffer*& shader : pixelShaders) shader = nullptr;
  if (!gfx) return;
  for (int entry : kForwardRequestOrder) {
    // Entry 5 splits into variant 1 and level 2: lit by positional lights, with no feature
    // defines. Apply rebuilds the index as variant + 2 x level, so both places must change
    // together.
    const int variant = entry % 2, level = entry / 2;
    const int positional = variant == 0 ? 0 : 2;
    vec<ShaderBuffer::Text> defines(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
    for (const char* name : base) defines.PushBack(ShaderBuffer::Text(name));
    defines.PushBack(ShaderBuffer::Text("DIR_LIGHT_ENABLE true"));
    defines.PushBack(ShaderBuffer::Text(fstr("NUM_POSITIONAL_LIGHTS %i", positional).CStr()));
    // The directional light counts as one caster beside the positional ones: 0 + 1 = 1 for variant
    // 0 and 2 + 1 = 3 for variant 1.
    defines.PushBack(ShaderBuffer::Text(fstr("NUM_SHADOW_CASTING_LIGHTS %i", std::min(positional + 1, 3)).CStr()));
    for (const char* name : kForwardFeatureDefines[level]) defines.PushBack(ShaderBuffer::Text(name));
    pixelShaders[entry] = gfx->GetShader(SHADER_PIXEL, "MainPS", &defines, "ps_3_0");
  }
  vec<ShaderBuffer::Text> unlit(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
  for (const char* name : base) unlit.PushBack(ShaderBuffer::Text(name));
  unlit.PushBack(ShaderBuffer::Text("UNLIT"));
  pixelShaders[kUnlitEntry] = gfx->GetShader(SHADER_PIXEL, "MainPS", &unlit, "ps_3_0");
}

void MainPSHelper::SetSheet(TextureSheet* value) {
  if (value == sheet) return;
  // A missing sheet counts as unlit. Crossing between lit and unlit also sends the light set
  // again, even if its pointer stays the same.
  const bool litBefore = sheet && sheet->Values().isLit, litAfter = value && value->Values().isLit;
  if (litBefore != litAfter) lightSetDirty = 1;
  sheetDirty = 1;
  sheet = value;
}

void MainPSHelper::SetOpacity(float value, bool force) {
  // With force the value is sent again even when it is unchanged.
  if (value != opacity || force) opacityDirty = 1;
  opacity = value;
}

void MainPSHelper::SetShaderLevel(int newLightVariant, int newFeatureLevel) {
  // Clamped before the comparison, so going from level 2 to 3 selects no new shader. Negative
  // levels pass through here and are raised to 0 in Apply.
  const int level = std::min(newFeatureLevel, 2);
  if (newLightVariant != lightVariant || level != featureLevel) shaderDirty = 1;
  lightVariant = newLightVariant;
  featureLevel = level;
}

void MainPSHelper::SetLight(Light* value) {
  if (value != light) lightDirty = 1;
  light = value;
}

void MainPSHelper::SetLightSet(const LightConfiguration* value) {
  // Only the pointer is compared: a set whose lights change in place raises no flag, and needs the
  // cache marked dirty to be sent again.
  if (value != lightSet) lightSetDirty = 1;
  lightSet = value;
}

void MainPSHelper::SetWorld(const Matrix44* value) {
  // Compares addresses, not matrices; an object that moves while keeping its matrix at the same
  // address is not noticed. The matrix must also stay alive until Apply has read it.
  if (value != world) worldDirty = 1;
  world = value;
}

void MainPSHelper::SetTerrain(Entity* value) {
  if (value != terrain) terrainDirty = 1;
  terrain = value;
}

void MainPSHelper::Apply() {
  Gfx* gfx = Gfx::GetInstance();
  const bool all = allDirty != 0;
  const Matrix44 identity;
  const Matrix44& w = world ? *world : identity;
  // Has to run first, because it refreshes inverseWorld, which SetLightPositions below reads.
  if (all || worldDirty) UpdateTransforms();
  if (all || lightDirty) SetDirectionalLightConstants(light);
  bool positional = false;
  // Colours depend on the light set alone, while positions are in object space and change with the
  // world matrix as well. If either part is rebuilt, the block is uploaded again with the shadow
  // matrices and maps.
  if ((all || lightSetDirty) && positionalLightsOn) {
    SetLightColours(lightSet, lightBlock);
    positional = true;
  }
  if ((all || lightSetDirty || worldDirty) && positionalLightsOn) {
    SetLightPositions(lightSet, inverseWorld, lightBlock);
    positional = true;
  }
  if (positional) SetPixelShadowConstants(lightSet, w, lightBlock, blockLights);
  if (all || sheetDirty) UpdateMaterial();
  // The sheet counts here too, since the alpha reference is its threshold times the opacity.
  if (all || opacityDirty || sheetDirty) UpdateOpacity();
  if (all || worldDirty || sheetDirty) UpdateReflectionCube();
  if (all || terrainDirty) UpdateTerrain();
  // A negative variant takes the unlit shader whatever the level. Variant 1 at level 1 gives 1 + 2
  // x 1 = 3, the entry built with SPECULAR and TANGENTSPACE.
  if ((all || shaderDirty) && gfx)
    gfx->GetPendingState().SetPixelShader(
        pixelShaders[lightVariant < 0 ? kUnlitEntry : lightVariant + 2 * std::min(std::max(featureLevel, 0), 2)]);
  allDirty = lightDirty = sheetDirty = lightSetDirty = worldDirty = terrainDirty = opacityDirty = shaderDirty = 0;
}

void MainPSHelper::UpdateTransforms() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  const Matrix44 w = world ? *world : Matrix44::Identity();
  // Computed before the early return, so the light positions have a valid inverse even when there
  // is nothing to upload to.
  inverseWorld = w.GetInverse();
  if (!gfx || !master) return;
  const RenderView& view = master->GetView();
  gfx->SetVertexShaderMatrix(0, w * view.viewProjection);
  gfx->SetVertexShaderMatrix(30, w);
  gfx->SetPixelShaderMatrix(6, w);
  const Vector e = inverseWorld.TransformPoint(view.eye.GetVector());
  const float eye[4] = {e.x, e.y, e.z, 0.0f};
  gfx->SetPixelShaderConstant(10, eye);
  gfx->SetVertexShaderConstant(5, eye);
  if (!light) return;
  // The light's z axis in object space, so it has to be worked out again whenever the world matrix
  // changes.
  const Vector z = inverseWorld.TransformDirection(light->GetWorldMatrix().GetRow(2));
  const float direction[4] = {-z.x, -z.y, -z.z, 0.0f};
  gfx->SetPixelShaderConstant(3, direction);
  const int index = light->shadowMapIndex;
  // A negative or out-of-range index means no map to look up, and vertex registers 8 to 11 keep
  // their contents. Otherwise the product leads from object space through the light's shadow space
  // to map coordinates.
  if (index >= 0 && index < master->GetShadowMapCount())
    gfx->SetVertexShaderMatrix(8, w * light->shadowMatrix * master->GetShadowMap(index).texMatrix);
}

void MainPSHelper::UpdateMaterial() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !sheet) return;
  const TextureSheetValues& v = sheet->Values();
  GfxRenderState& state = gfx->GetPendingState();
  // Pairs of sampler stage and sheet map slot, which differ: stage 4 reads slot 3, and stage 11
  // reads slot 7. Stage 6 is missing because UpdateReflectionCube binds it.
  static const int kForwardSamplers[7][2] = {{0, MAPSLOT_DIFFUSE}, {1, 2}, {2, 4}, {3, 5}, {4, 3}, {11, 7}, {12, 8}};
  for (const int* binding : kForwardSamplers) state.samplers[binding[0]].texture = sheet->GetTextureBuffer(binding[1]);
  // Replaces only the low byte, the filter, and keeps the rest of the sampler state.
  state.samplers[0].state = (state.samplers[0].state & ~0xFFu) | kForwardFilterAnisotropic;
  gfx->SetVertexShaderConstant(7, v.uvOffset);
  const float illumination[4] = {v.selfIlluminance * v.selfIlluminanceColor[0], v.selfIlluminance * v.selfIlluminanceColor[1],
                                 v.selfIlluminance * v.selfIlluminanceColor[2], v.selfIlluminance * v.selfIlluminanceColor[3]};
  gfx->SetPixelShaderConstant(11, illumination);
  const float specular[4] = {v.specularSize, v.specularPower, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(12, specular);
  const float parallax[4] = {v.heightScale, static_cast<float>(v.minHeightSamples),
                             static_cast<float>(v.numHeightSamples), v.heightBias};
  gfx->SetPixelShaderConstant(13, parallax);
  const float lightSamples[4] = {static_cast<float>(v.numLightSamples), 0.0f, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(14, lightSamples);
  const GfxEffectValues* effect = ForwardGfxEffect();
  // A sheet power of 0.5 under a global power of 0.8 gives 0.4. Without an effect the sheet's
  // power stands alone, and a sheet that receives no shadow sends 0.
  const float shadow = v.receiveShadow ? v.shadowPower * (effect ? effect->globalShadowPower : 1.0f) : 0.0f;
  const float normalShadow[4] = {v.enableNormalMapping ? v.normalMapPower : 0.0f, shadow, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(16, normalShadow);
  const float fades[8] = {sheet->GetLodFadeScale(0), sheet->GetLodFadeBias(0), 0.0f, 0.0f,
                          sheet->GetLodFadeScale(1), sheet->GetLodFadeBias(1), 0.0f, 0.0f};
  gfx->SetPixelShaderConstants(17, fades, 2);
  float channels[8];
  for (int slot = 0; slot < 8; ++slot) channels[slot] = sheet->GetMapChannelValue(slot);
  gfx->SetPixelShaderConstants(28, channels, 2);
  state.SetCullMode(v.twoSided ? kForwardCullNone : BaseCullModeOf(*gfx));
  gfx->MarkDirty();
  // Opaque sheets write depth here, replacing the test-only mode SetupMaterialRun set for the run;
  // blended ones take their states from the sheet's blend.
  if (v.renderType == kForwardRenderTypeBlended) {
    RenderEffect::ApplySheetBlend(SheetBlendOf(*sheet));
  } else {
    state.SetDepthMode(kForwardDepthTestAndWrite);
  }
}

void MainPSHelper::UpdateOpacity() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const float value[4] = {opacity, 0.0f, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(22, value);
  // The cut-off falls with the opacity and is truncated to an integer: a threshold of 128 at
  // opacity 0.5 becomes 64.
  if (sheet) gfx->GetPendingState().SetAlphaRef(static_cast<int>(sheet->Values().alphaThreshold * opacity));
}

void MainPSHelper::UpdateReflectionCube() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Only reflection type 2 looks for a cube map, the one nearest the object's position. For other
  // types the factor goes out as 0 and stage 6 keeps its last texture.
  if (sheet && sheet->GetEffectiveReflectionType() == 2) {
    gfx->GetPendingState().samplers[6].texture =
        FindNearestCubeMap(world ? world->GetTranslation() : Vector(0.0f, 0.0f, 0.0f));
    gfx->MarkDirty();
    factor[0] = sheet->Values().reflectionLightFactor;
  }
  gfx->SetPixelShaderConstant(15, factor);
}

// The result stays until the terrain changes or everything is dirty, so an effect that reads it
// before Apply sees the previous record's value.
void MainPSHelper::UpdateTerrain() { hasTerrainColouring = BindTerrainInputs(terrain) ? 1 : 0; }

// Lower levels carry more features: 0 parallax, 1 normal mapping, 2 neither. The result is the
// coarser of what the sheet's maps support and what the distance allows. Both output pointers are
// written unconditionally and must not be null.
void SelectForwardShaderLevel(const TextureSheet* sheet, float distance, const LightConfiguration* lightSet,
                              int* lightVariant, int* featureLevel) {
  // The finest level the sheet can use. Parallax needs normal mapping as well as its own map and
  // switch; map 8 alone is enough for level 1.
  int minimum = 2;
  if (sheet) {
    const TextureSheetValues& v = sheet->Values();
    const bool normal = v.enableNormalMapping && sheet->HasMap(2);
    if (normal && v.enablePOM && sheet->HasMap(3)) {
      minimum = 0;
    } else if (normal || sheet->HasMap(8)) {
      minimum = 1;
    }
  }
  int low = 0, high = 3;
  float factor = 1.0f;
  if (const GfxEffectValues* effect = ForwardGfxEffect()) {
    low = effect->minMaterialLodLevel;
    high = effect->maxMaterialLodLevel;
    factor = effect->globalMaterialLodFactor;
  }
  const int lod = sheet ? sheet->GetLodLevel(factor * distance) : 3;
  // Keeps the distance level between the effect's bounds. With bounds 0 and 3, a level of 1 stays
  // 1; a sheet without normal maps then lifts it to its own minimum of 2.
  if (lod >= low) low = std::min(high, lod);
  *featureLevel = std::max(low, minimum);
  // The variant is -1 for unlit, 1 when the set holds a light and 0 for the directional light
  // alone.
  if (!sheet || !sheet->Values().isLit) {
    *lightVariant = -1;
  } else {
    *lightVariant = lightSet && lightSet->count > 0 ? 1 : 0;
  }
}
