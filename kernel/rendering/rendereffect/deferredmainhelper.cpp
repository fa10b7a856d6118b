/*
 * Turns the inputs of one draw (sheet, world matrix, light, terrain, opacity, cube texture) into
 * shader constants, samplers and render states of the Gfx singleton. The setters compare and flag,
 * and Apply runs the update steps whose inputs are flagged. BeginPass has to come before the draws
 * of a pass, because it binds the light buffers and the eye constant that Apply leaves alone.
 * Pixel shaders are requested once, in the constructor, and Apply only switches between them. The
 * free functions cover the terrain, light-table and ambient-occlusion inputs outside the cache.
 */
#include "kernel/rendering/rendereffect/deferredmainhelper.h"

#include <algorithm>
#include <cstring>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terraincoloringasset.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/cubemapsource.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/terrainnode.h"

namespace {

const int kHelperLightBufferEntries[2] = {4, 5};
const uint32_t kHelperFilterAnisotropic = 2;
const int kHelperCullNone = 1;
const int kHelperCullCounterClockwise = 3;
// Holds the start of the falloff at 99% of the range or less, so the length r - r * s used as a
// divisor stays above zero for a positive range.
const float kHelperAttnStartLimit = 0.99f;
const float kHelperShadowFadeLength = 3.0f;
const int kHelperTerrainColouringBool = 2;

// The feature defines of each level but the unlit one.
const std::initializer_list<const char*> kHelperLevelDefines[DeferredMainHelper::kLevels - 1] = {
    {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR"},
    {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO",
     "TERRAIN_AO_FADEOUT"},
    {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO",
     "TERRAIN_AO_FADEOUT", "CUBEMAP_REFLECTION"},
    {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO",
     "TERRAIN_AO_FADEOUT", "PLANAR_REFLECTION"},
    {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO",
     "TERRAIN_AO_FADEOUT", "PLANAR_REFLECTION", "SPECULAR_SIZE", "UV_CHANNEL_SELECTION", "TEXTURE_A0"}};

// Compares the text, since equal literals in different lists need not share an address.
bool HelperListed(std::initializer_list<const char*> list, const char* name) {
  for (const char* entry : list)
    if (std::strcmp(entry, name) == 0) return true;
  return false;
}

// Clears the filter byte, the two mip bits and bit 11 in one step and leaves the other bits as
// they were. Table reads need the exact texel, as filtering would mix neighbouring entries.
void HelperClampPoint(GfxSamplerState& sampler) { sampler.state &= ~(0xFFu | (3u << 8) | (1u << 11)); }

// Replaces the low byte only; the bits above it stay.
void HelperSetFilter(GfxSamplerState& sampler, uint32_t filter) { sampler.state = (sampler.state & ~0xFFu) | filter; }

void HelperClampNoMip(GfxRenderState& state, int sampler) {
  state.SetSamplerWrapU(sampler, false);
  state.SetSamplerWrapV(sampler, false);
  state.SetSamplerMipFilter(sampler, false);
}

// The third row of the world matrix is the light's z axis in world space, with whatever scale the
// matrix carries.
Vector HelperWorldZ(const Light& light) {
  const Matrix44& w = light.GetWorldMatrix();
  return Vector(w.At(2, 0), w.At(2, 1), w.At(2, 2));
}

// Samplers 8 and 9 the light buffers; the pipe's light manager (its
// tables), null without the deferred pipe.
DeferredLightManager* HelperBindLightBuffers(GfxRenderState& state, MasterRA& master) {
  state.samplers[8].texture = master.GetTarget(kHelperLightBufferEntries[0]).texture;
  state.samplers[9].texture = master.GetTarget(kHelperLightBufferEntries[1]).texture;
  DeferredRA* pipe = DeferredRA::GetExisting();
  return pipe ? pipe->GetLightManager() : nullptr;
}

const GfxEffectValues* HelperGfxEffect() {
  MasterRA* master = MasterRA::GetInstance();
  return master ? master->GetGfxEffect() : nullptr;
}

// False without a master algorithm as well, so a true result also means that the master exists.
bool HelperShadowMaps() {
  MasterRA* master = MasterRA::GetInstance();
  return master && master->GetShadowMode() == SHADOWMODE_MAPS;
}

}  // namespace

SheetBlend SheetBlendOf(const TextureSheet& sheet) {
  const TextureSheetValues& v = sheet.Values();
  return SheetBlend{v.blendType, v.srcBlend, v.dstBlend, v.blendOp, v.writeDepthBuffer != 0};
}

// Starts from the default texture and a false flag, and replaces them only when the node has both
// assets and the colouring is in use. A draw therefore cannot pick up the colouring texture of an
// earlier terrain.
bool BindTerrainInputs(Entity* terrainNode) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return false;
  GfxRenderState& state = gfx->GetPendingState();
  state.samplers[14].texture = gfx->GetDefaultTexture(0);
  gfx->MarkDirty();
  const TerrainNode* node = CastToTerrainNode(terrainNode);
  const TerrainAsset* asset = node ? node->GetTerrainAsset() : nullptr;
  const TerrainColoringAsset* coloring = node ? node->GetTerrainColoringAsset() : nullptr;
  bool colouring = false;
  if (asset && coloring) {
    colouring = coloring->GetUseTerrainAO();
    state.samplers[15].texture = asset->GetHeightTexture();
    HelperClampNoMip(state, 15);
    // With 16 quads per user sector and 8 x 4 sectors, gx is 128 and gz is 64, and the mapping
    // becomes (64.5, 32.5, 1/128, 1/64). Both sizes must be above zero because they are divisors.
    const float gx = static_cast<float>(asset->GetQuadsPerUserSector() * asset->GetWidthInUserSectors());
    const float gz = static_cast<float>(asset->GetQuadsPerUserSector() * asset->GetHeightInUserSectors());
    const float mapping[4] = {(gx + 1.0f) / 2.0f, (gz + 1.0f) / 2.0f, 1.0f / gx, 1.0f / gz};
    gfx->SetVertexShaderConstant(35, mapping);
    if (colouring) {
      state.samplers[14].texture = coloring->GetFinalTexture();
      HelperClampNoMip(state, 14);
    }
  }
  // Written for both outcomes, because a boolean register keeps its value from draw to draw.
  gfx->SetPixelShaderBoolConstant(kHelperTerrainColouringBool, colouring);
  return colouring;
}

void BindLightBuffersAndSideTables() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  GfxRenderState& state = gfx->GetPendingState();
  // Without a light manager samplers 10 and 11 become null. The material cache uses the same two
  // stages for the light table and sheet map 7, so each set of bindings replaces the other.
  DeferredLightManager* lights = HelperBindLightBuffers(state, *master);
  state.samplers[10].texture = lights ? lights->GetLightPositionTable() : nullptr;
  state.samplers[11].texture = lights ? lights->GetLightColorTable() : nullptr;
  for (int s = 8; s <= 11; ++s) HelperClampPoint(state.samplers[s]);
  gfx->MarkDirty();
}

int BaseCullModeOf(Gfx&) { return RenderEffect::GetBaseCullMode(); }

// Requests one pixel shader per level. The unlit level has no row in the define table: it takes
// the base defines plus UNLIT and ignores the removed list. The other levels take their own row
// first and then the base, both filtered. Without a device the pointers stay null.
DeferredMainHelper::DeferredMainHelper(std::initializer_list<const char*> base,
                                       std::initializer_list<const char*> removed) {
  Gfx* gfx = Gfx::GetInstance();
  for (int l = 0; l < kLevels; ++l) {
    pixelShaders[l] = nullptr;
    if (!gfx) continue;
    vec<ShaderBuffer::Text> defines(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
    if (l == LEVEL_UNLIT) {
      for (const char* name : base) defines.PushBack(ShaderBuffer::Text(name));
      defines.PushBack(ShaderBuffer::Text("UNLIT"));
    } else {
      for (const char* name : kHelperLevelDefines[l])
        if (!HelperListed(removed, name)) defines.PushBack(ShaderBuffer::Text(name));
      for (const char* name : base)
        if (!HelperListed(removed, name)) defines.PushBack(ShaderBuffer::Text(name));
    }
    pixelShaders[l] = gfx->GetShader(SHADER_PIXEL, "DeferredMainPS", &defines, "ps_3_0");
  }
}

DeferredMainHelper::~DeferredMainHelper() {}

// Compares the pointer only. A sheet edited in place keeps its address and does not raise the
// flag; MarkAllDirty forces the upload.
void DeferredMainHelper::SetSheet(TextureSheet* value) {
  if (value != sheet) sheetDirty = 1;
  sheet = value;
}

void DeferredMainHelper::SetOpacity(float value, bool force) {
  if (value != opacity || force) opacityDirty = 1;
  opacity = value;
}

void DeferredMainHelper::SetLight(Light* value) {
  if (value != light) lightDirty = 1;
  light = value;
}

// Stores the pointer and not a copy, so the matrix must stay alive and in place until Apply has
// read it.
void DeferredMainHelper::SetWorld(const Matrix44* value) {
  if (value != world) worldDirty = 1;
  world = value;
}

void DeferredMainHelper::SetTerrain(Entity* value) {
  if (value != terrain) terrainDirty = 1;
  terrain = value;
}

void DeferredMainHelper::SetMaxLevel(int value) {
  if (value != maxLevel) shaderDirty = 1;
  maxLevel = value;
}

void DeferredMainHelper::SetCubeMap(TextureBuffer* cubeMap) {
  cubeChanged = cubeMap != cubeOverride ? 1 : 0;
  cubeOverride = cubeMap;
}

// SetReflectionPass must come before this call, since the sign in c35 is taken from its flag here
// and not in Apply. The pass number is stored even without a device; UpdateMaterial chooses the
// cull mode from it.
void DeferredMainHelper::BeginPass(int newPass) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  pass = newPass;
  if (!gfx || !master) return;
  GfxRenderState& state = gfx->GetPendingState();
  DeferredLightManager* lights = HelperBindLightBuffers(state, *master);
  state.samplers[10].texture = lights ? lights->GetLightTable() : nullptr;
  for (int s = 8; s <= 10; ++s) HelperClampPoint(state.samplers[s]);
  gfx->MarkDirty();
  const Vector4& eye = master->GetView().eye;
  const float eyeConstant[4] = {eye.x, eye.y, eye.z, reflectionPass ? -1.0f : 1.0f};
  gfx->SetPixelShaderConstant(35, eyeConstant);
  Vector4 texel;
  gfx->SetViewScreenConstant(&texel, 30, gfx->GetPendingState().viewport);
}

// Some steps depend on more than one input. Opacity goes up again with a new sheet because the
// alpha reference multiplies the sheet's threshold. The cube step follows the world matrix because
// the nearest cube map depends on the object's position. The shader follows the sheet's maps and
// reflection type.
void DeferredMainHelper::Apply() {
  const bool all = allDirty != 0;
  if (all || worldDirty) UpdateTransforms();
  if (all || lightDirty) UpdateDirectionalLight();
  if (all || sheetDirty) UpdateMaterial();
  if (all || opacityDirty || sheetDirty) UpdateOpacity();
  if (all || worldDirty || sheetDirty || cubeChanged) UpdateReflectionCube();
  if (all || terrainDirty) UpdateTerrain();
  if (all || shaderDirty || sheetDirty) SelectPixelShader();
  // cubeChanged is not cleared here: SetCubeMap rewrites it on each call, and while it is set the
  // cube step runs in each Apply.
  allDirty = lightDirty = sheetDirty = worldDirty = terrainDirty = opacityDirty = shaderDirty = 0;
}

void DeferredMainHelper::UpdateTransforms() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  // A missing world matrix counts as the identity, so vertices are taken as world positions.
  const Matrix44 w = world ? *world : Matrix44::Identity();
  inverseWorld = w.GetInverse();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) inverseWorldT.At(r, c) = inverseWorld.At(c, r);
  const RenderView& view = master->GetView();
  gfx->SetVertexShaderMatrix(0, w * view.viewProjection);
  gfx->SetVertexShaderMatrix(30, w);
  // The eye in the object's own space, where the mesh positions are given; both shader stages get
  // the same four values.
  const Vector e = inverseWorld.TransformPoint(view.eye.GetVector());
  const float eye[4] = {e.x, e.y, e.z, 0.0f};
  gfx->SetVertexShaderConstant(5, eye);
  gfx->SetPixelShaderConstant(36, eye);
  gfx->SetPixelShaderMatrix(31, inverseWorldT);
  // The index test keeps GetShadowMap within the maps the master holds. The product leads from
  // object space to world space, to the light's shadow space and then to texture coordinates.
  if (HelperShadowMaps() && light && light->m_causeShadows && light->m_shadowPower > 0.0f &&
      light->shadowMapIndex >= 0 && light->shadowMapIndex < master->GetShadowMapCount())
    gfx->SetVertexShaderMatrix(8, w * light->shadowMatrix * master->GetShadowMap(light->shadowMapIndex).texMatrix);
}

void DeferredMainHelper::UpdateDirectionalLight() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx) return;
  // Two straight lines, each a slope and an offset: x and y for the light's range, z and w for the
  // shadow range. Slope 0 with offset 1 gives 1 at any distance, so nothing fades.
  float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  if (const GfxEffectValues* effect = HelperGfxEffect()) {
    // Without a shadow range (0) shadows do not fade.
    if (effect->shadowMaxRange > 0.0f) {
      // For a range of 50, n is 47, the slope is -1/3 and the offset 16.67, which gives 1 at
      // distance 47 and 0 at 50. Ranges of 3 or less start to fade at distance 0.
      const float m = effect->shadowMaxRange, n = std::max(m - kHelperShadowFadeLength, 0.0f);
      fade[2] = -1.0f / (m - n);
      fade[3] = -m * fade[2];
    }
  }
  // No light means a black colour with a fixed unit direction, so the registers do not keep the
  // values of an earlier light.
  if (!light) {
    const float direction[4] = {1.0f, 0.0f, 0.0f, 0.0f}, colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gfx->SetPixelShaderConstant(3, direction);
    gfx->SetPixelShaderConstant(4, colour);
    gfx->SetPixelShaderConstant(2, fade);
    return;
  }
  const Vector z = HelperWorldZ(*light);
  const float direction[4] = {-z.x, -z.y, -z.z, 0.0f};
  gfx->SetPixelShaderConstant(3, direction);
  const Vector4 c = light->GetColor();
  const float b = light->m_brightness;
  // The fourth component carries the shadow strength, 0 for a light that casts no shadow.
  const float colour[4] = {c.x * b, c.y * b, c.z * b, light->m_causeShadows ? light->m_shadowPower : 0.0f};
  gfx->SetPixelShaderConstant(4, colour);
  if (light->m_causeShadows) {
    const float r = light->GetRange(), s = std::min(light->GetAttnStart(), kHelperAttnStartLimit);
    // For range 100 and start 0.5 the slope is -0.02 and the offset 2, which gives 1 at distance
    // 50 and 0 at 100.
    fade[0] = -1.0f / (r - r * s);
    fade[1] = -r * fade[0];
  }
  gfx->SetPixelShaderConstant(2, fade);
  if (!HelperShadowMaps() || !master) return;
  GfxSamplerState& sampler = gfx->GetPendingState().samplers[7];
  const int index = light->shadowMapIndex;
  // A light without a usable map gets the default texture, so stage 7 does not keep the depth map
  // of an earlier light.
  if (light->m_causeShadows && index >= 0 && index < master->GetShadowMapCount()) {
    sampler.texture = master->GetShadowMap(index).depth;
    sampler.state &= ~(3u << 8);
  } else {
    sampler.texture = gfx->GetDefaultTexture(0);
  }
  gfx->MarkDirty();
}

void DeferredMainHelper::UpdateMaterial() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !sheet) return;
  const TextureSheetValues& v = sheet->Values();
  GfxRenderState& state = gfx->GetPendingState();
  // Pairs of sampler stage and sheet map slot; stage 4, for instance, takes slot 3. Stages 6 to 10
  // are left out because they hold the cube map, the shadow map, the light buffers and the light
  // table.
  static const int kMaterialSamplers[7][2] = {{0, MAPSLOT_DIFFUSE}, {1, 2}, {2, 4}, {3, 5}, {4, 3}, {11, 7}, {12, 8}};
  for (const int* binding : kMaterialSamplers) state.samplers[binding[0]].texture = sheet->GetTextureBuffer(binding[1]);
  HelperSetFilter(state.samplers[0], kHelperFilterAnisotropic);
  const float illumination[4] = {v.selfIlluminance * v.selfIlluminanceColor[0], v.selfIlluminance * v.selfIlluminanceColor[1],
                                 v.selfIlluminance * v.selfIlluminanceColor[2], v.selfIlluminance * v.selfIlluminanceColor[3]};
  gfx->SetPixelShaderConstant(11, illumination);
  gfx->SetVertexShaderConstant(7, v.uvOffset);
  const float specular[4] = {v.specularSize, v.specularPower, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(12, specular);
  const GfxEffectValues* effect = HelperGfxEffect();
  // A sheet power of 0.8 under a global power of 0.5 gives 0.4. A sheet that receives no shadows
  // gives 0 whatever the powers are.
  const float shadow = v.receiveShadow ? v.shadowPower * (effect ? effect->globalShadowPower : 1.0f) : 0.0f;
  const float normalShadow[4] = {v.enableNormalMapping ? v.normalMapPower : 0.0f, shadow, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(16, normalShadow);
  const float fades[8] = {sheet->GetLodFadeScale(0), sheet->GetLodFadeBias(0), 0.0f, 0.0f,
                          sheet->GetLodFadeScale(1), sheet->GetLodFadeBias(1), 0.0f, 0.0f};
  gfx->SetPixelShaderConstants(17, fades, 2);
  float channels[8];
  // The eight slot values fill two registers, c28 and c29.
  for (int slot = 0; slot < 8; ++slot) channels[slot] = sheet->GetMapChannelValue(slot);
  gfx->SetPixelShaderConstants(28, channels, 2);
  // The grass pass keeps the cull mode already set. Elsewhere a two-sided sheet wins over the
  // pass, and the blended reflection pass replaces the base mode for the remaining sheets.
  if (pass != RENDERPASS_GRASS) {
    int cull = BaseCullModeOf(*gfx);
    if (v.twoSided) cull = kHelperCullNone;
    else if (pass == RENDERPASS_REFLECTION_BLENDED) cull = kHelperCullCounterClockwise;
    state.SetCullMode(cull);
  }
  TextureBuffer* colour = sheet->GetTextureBuffer(MAPSLOT_DIFFUSE);
  // Decided per sheet, so it replaces an alpha test state that the effect set when the pass began.
  state.SetAlphaTestEnable(colour && colour->HasAlpha());
  gfx->MarkDirty();
  RenderEffect::ApplySheetBlend(SheetBlendOf(*sheet));
}

void DeferredMainHelper::UpdateOpacity() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const float value[4] = {opacity, 0.0f, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(22, value);
  // The cut-off falls with the opacity: a threshold of 128 at opacity 0.5 gives 64, with fractions
  // dropped by the cast.
  if (sheet) gfx->GetPendingState().SetAlphaRef(static_cast<int>(sheet->Values().alphaThreshold * opacity));
}

void DeferredMainHelper::UpdateReflectionCube() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Type 2 is the cube reflection. For other types, or when no cube is found, the factor in c15
  // goes to zero, as the register would otherwise keep the value of the previous sheet.
  if (!sheet || sheet->GetEffectiveReflectionType() != 2) {
    gfx->SetPixelShaderConstant(15, none);
    return;
  }
  TextureBuffer* cube =
      cubeOverride ? cubeOverride : FindNearestCubeMap(world ? world->GetTranslation() : Vector(0.0f, 0.0f, 0.0f));
  if (!cube) {
    gfx->SetPixelShaderConstant(15, none);
    return;
  }
  gfx->GetPendingState().samplers[6].texture = cube;
  gfx->MarkDirty();
  const float factor[4] = {sheet->Values().reflectionLightFactor, 0.0f, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(15, factor);
}

void DeferredMainHelper::UpdateTerrain() { hasTerrainColouring = BindTerrainInputs(terrain) ? 1 : 0; }

// The first matching test wins. Maps 7 and 8 or a second UV channel outrank the reflection type,
// so with maxLevel 4 such a sheet gets the planar full level even if it reflects a cube. With
// maxLevel 2 a planar sheet (type 1) falls through to the full level, while a cube sheet (type 2)
// gets the cube level.
void DeferredMainHelper::SelectPixelShader() {
  Gfx* gfx = Gfx::GetInstance();
  const int reflection = sheet ? sheet->GetEffectiveReflectionType() : 0;
  const bool extraMaps = sheet && (sheet->HasMap(7) || sheet->HasMap(8) || sheet->UsesSecondUVChannel());
  if (maxLevel > 3 && extraMaps) {
    level = LEVEL_PLANAR_FULL;
  } else if (maxLevel <= 0) {
    level = LEVEL_BASIC;
  } else if (maxLevel > 2 && reflection == 1) {
    level = LEVEL_PLANAR;
  } else if (maxLevel > 1 && reflection == 2) {
    level = LEVEL_CUBE;
  } else {
    level = LEVEL_FULL;
  }
  if (gfx) gfx->GetPendingState().SetPixelShader(pixelShaders[level]);
}

// A gradient of 0.25 gives a fade of 4. The gradient is tested before the flag, so an instance
// with constant ambient but no gradient still gets 1000.
float SetTerrainAOFade(bool hasTerrainColouring, const RenderInstance& instance) {
  float fade = 1000.0f;
  if (hasTerrainColouring && instance.terrainAOGradient > 0.0f)
    fade = (instance.flags & RenderInstance::kFlagConstantAmbient) ? 0.0001f : 1.0f / instance.terrainAOGradient;
  if (Gfx* gfx = Gfx::GetInstance()) {
    const float value[4] = {fade, 0.0f, 0.0f, 0.0f};
    gfx->SetPixelShaderConstant(23, value);
  }
  return fade;
}
