/*
 * Draws vertex-lit materials through a cache of the current draw's inputs. RenderRecord hands
 * sheet, opacity, world matrix, light set and bones to setters that compare and raise dirty flags;
 * Apply then uploads what the flags name, picks the vertex shader and lowers them. Setup has to
 * open a run, since it makes the next Apply upload everything. Inputs held by pointer are compared
 * by address, so new contents behind an old pointer raise no flag.
 */
#include "kernel/rendering/rendereffect/remainvertexlight.h"

#include <algorithm>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

// Vertex registers of the vertex-lit shaders.
enum {
  kVertexLitAmbient = 0,
  kVertexLitFog = 1,
  kVertexLitLightDirection = 2,
  kVertexLitLightColour = 3,
  kVertexLitWorldViewProjection = 4,
  kVertexLitEye = 8,
  kVertexLitSelfIllumination = 9,
  kVertexLitUvOffset = 10,
  kVertexLitSpecular = 11,
  kVertexLitLightBlock = 12,
};
const int kVertexLitFogColour = 0;

// The lit entries without the base defines; request order 0, 2, 1, 3.
const std::initializer_list<const char*> kVertexLitDefines[4] = {
    {"DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 0"},
    {"DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 2"},
    {"DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 0", "SKIN"},
    {"DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 2", "SKIN"}};
const int kVertexLitRequestOrder[4] = {0, 2, 1, 3};

// Base defines come first in the list, then the entry's own. REMainVertexLight passes an empty
// base, so its shaders carry just the entry's defines.
ShaderBuffer* VertexLitShader(Gfx& gfx, std::initializer_list<const char*> base,
                              std::initializer_list<const char*> defines) {
  vec<ShaderBuffer::Text> list(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
  for (const char* name : base) list.PushBack(ShaderBuffer::Text(name));
  for (const char* name : defines) list.PushBack(ShaderBuffer::Text(name));
  return gfx.GetShader(SHADER_VERTEX, "MainVertexLightVS", &list, "");
}

}  // namespace

// The array is nulled first, so that a missing Gfx leaves null pointers and not garbage. The loop
// fills entries 0 to 3; the unlit entry is requested separately at the end.
MainVertexLightHelper::MainVertexLightHelper(std::initializer_list<const char*> base) {
  for (ShaderBuffer*& shader : vertexShaders) shader = nullptr;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  for (int entry : kVertexLitRequestOrder) vertexShaders[entry] = VertexLitShader(*gfx, base, kVertexLitDefines[entry]);
  pixelShader = gfx->GetShader(SHADER_PIXEL, "MainVertexLightPS", {}, "");
  vertexShaders[VS_UNLIT] = VertexLitShader(*gfx, base, {"UNLIT"});
}

// Ambient, fog and pixel shader hold for the whole run, so they are set here and Apply does not
// touch them.
void MainVertexLightHelper::Setup() {
  allDirty = 1;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->SetVertexShaderConstant(kVertexLitAmbient, gfx->GetAmbientColour());
  RenderEffect::SetFogConstants(kVertexLitFog, kVertexLitFogColour);
  gfx->GetPendingState().SetPixelShader(pixelShader);
}

void MainVertexLightHelper::SetSheet(TextureSheet* value) {
  if (value == sheet) return;
  // Going from a lit to an unlit sheet or back needs another vertex shader, and Apply reselects it
  // on the light set flag, not on the sheet flag. A null sheet counts as unlit.
  const bool litBefore = sheet && sheet->Values().isLit, litAfter = value && value->Values().isLit;
  if (litBefore != litAfter) lightSetDirty = 1;
  sheetDirty = 1;
  sheet = value;
}

void MainVertexLightHelper::SetOpacity(float value) {
  if (value != opacity) opacityDirty = 1;
  opacity = value;
}

void MainVertexLightHelper::SetLight(Light* value) {
  if (value != light) lightDirty = 1;
  light = value;
}

void MainVertexLightHelper::SetLightSet(const LightConfiguration* value) {
  if (value != lightSet) lightSetDirty = 1;
  lightSet = value;
}

void MainVertexLightHelper::SetWorld(const Matrix44* value) {
  if (value != world) worldDirty = 1;
  world = value;
}

// A null palette means an unskinned draw. Going from a palette to null raises the flag too, which
// makes Apply leave the skinned shader.
void MainVertexLightHelper::SetBones(const vec<Matrix44>* palette, int count) {
  if (palette != bonePalette) bonesDirty = 1;
  bonePalette = palette;
  boneCount = count;
}

void MainVertexLightHelper::Apply() {
  const bool all = allDirty != 0;
  // Transforms come first, because SetLightPositions below reads the inverseWorld stored there.
  if (all || worldDirty) UpdateTransforms();
  if (all || lightDirty) UpdateLightColour();
  // Light colours depend on the light set alone, the positions also on the world matrix, as they
  // are taken into object space. An object that only moves gets new positions and keeps its
  // colours, but the whole block is uploaded.
  const bool colours = all || lightSetDirty;
  const bool positions = colours || worldDirty;
  if (colours) SetLightColours(lightSet, lightBlock);
  if (positions) SetLightPositions(lightSet, inverseWorld, lightBlock);
  Gfx* gfx = Gfx::GetInstance();
  if (positions && gfx) gfx->SetVertexShaderConstants(kVertexLitLightBlock, lightBlock.Data(), ForwardLightBlock::kRegisters);
  if (all || sheetDirty || opacityDirty) UpdateMaterial();
  if ((all || bonesDirty) && bonePalette && gfx) {
    // Never past the end of the palette, whatever the count says.
    const int count = std::min(boneCount, bonePalette->Count());
    if (count > 0) gfx->SetSkinningMatrices(bonePalette->begin(), count);
  }
  if (all || bonesDirty || lightSetDirty) SelectVertexShader();
  allDirty = lightDirty = sheetDirty = lightSetDirty = worldDirty = opacityDirty = bonesDirty = 0;
}

void MainVertexLightHelper::UpdateTransforms() {
  const Matrix44 w = world ? *world : Matrix44::Identity();
  // Stored ahead of the device checks, so that the light positions get the current inverse even
  // when the constants below cannot be uploaded.
  inverseWorld = w.GetInverse();
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  const RenderView& view = master->GetView();
  gfx->SetVertexShaderMatrix(kVertexLitWorldViewProjection, w * view.viewProjection);
  const Vector e = inverseWorld.TransformPoint(view.eye.GetVector());
  const float eye[4] = {e.x, e.y, e.z, 0.0f};
  gfx->SetVertexShaderConstant(kVertexLitEye, eye);
  if (!light) return;
  // Row 2 is the light's z axis. Negated, it points from the surface towards the light, as the N.L
  // product needs: for an unrotated object, a z axis of (0, -1, 0) goes up as (0, 1, 0).
  const Vector z = inverseWorld.TransformDirection(light->GetWorldMatrix().GetRow(2));
  const float direction[4] = {-z.x, -z.y, -z.z, 0.0f};
  gfx->SetVertexShaderConstant(kVertexLitLightDirection, direction);
}

void MainVertexLightHelper::UpdateLightColour() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  // The lit shaders are all built with the directional light enabled, so a missing light is
  // uploaded as black and adds nothing.
  const Vector4 colour = light ? light->GetColor() * light->GetBrightness() : Vector4(0.0f, 0.0f, 0.0f, 1.0f);
  gfx->SetVertexShaderConstant(kVertexLitLightColour, &colour.x);
}

void MainVertexLightHelper::UpdateMaterial() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !sheet) return;
  const TextureSheetValues& v = sheet->Values();
  GfxRenderState& state = gfx->GetPendingState();
  // The shader multiplies the texel's alpha by the opacity, so the threshold is scaled alike and a
  // fading object keeps its cut-out shape. A threshold of 128 at opacity 0.5 gives 64; fractions
  // are cut off.
  state.SetAlphaRef(static_cast<int>(v.alphaThreshold * opacity));
  state.SetCullMode(v.twoSided ? static_cast<int>(D3DCULL_NONE) : BaseCullModeOf(*gfx));
  state.samplers[0].texture = sheet->GetTextureBuffer(MAPSLOT_DIFFUSE);
  state.samplers[2].texture = sheet->GetTextureBuffer(4);
  gfx->MarkDirty();
  const float illumination[4] = {v.selfIlluminance * v.selfIlluminanceColor[0],
                                 v.selfIlluminance * v.selfIlluminanceColor[1],
                                 v.selfIlluminance * v.selfIlluminanceColor[2], opacity};
  gfx->SetVertexShaderConstant(kVertexLitSelfIllumination, illumination);
  gfx->SetVertexShaderConstant(kVertexLitUvOffset, v.uvOffset);
  const float specular[4] = {v.specularSize, v.specularPower, static_cast<float>(sheet->GetMapChannel(MAPSLOT_DIFFUSE)),
                             static_cast<float>(sheet->GetMapChannel(MAPSLOT_SPECULAR))};
  gfx->SetVertexShaderConstant(kVertexLitSpecular, specular);
}

void MainVertexLightHelper::SelectVertexShader() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  int entry = VS_UNLIT;
  if (sheet && sheet->Values().isLit) {
    const int lights = lightSet ? std::min(lightSet->count, 2) : 0;
    // Zero lights give 0, one gives (1 + 1) / 2 = 1 and two give 3 / 2 = 1 in whole numbers; a
    // palette adds 2. A skinned instance with one light thus takes entry 1 + 2 = 3. Larger light
    // sets count as two.
    entry = (lights + 1) / 2 + (bonePalette ? 2 : 0);
  }
  gfx->GetPendingState().SetVertexShader(vertexShaders[entry]);
}

REMainVertexLight::REMainVertexLight() : cache({}) {}

RenderEffect* REMainVertexLight::Create() { return new (std::nothrow) REMainVertexLight(); }

// The restore comes before cache.Setup, which binds its pixel shader in the pending state. The
// alpha test stays on for the run; the cache changes only its reference value per sheet.
void REMainVertexLight::Setup() {
  if (Gfx* gfx = Gfx::GetInstance()) {
    gfx->RestoreRenderStates();
    GfxRenderState& state = gfx->GetPendingState();
    state.SetAlphaTestEnable(true);
    state.SetAlphaFunc(D3DCMP_GREATEREQUAL);
    gfx->MarkDirty();
  }
  cache.Setup();
}

// Touches the blend switch and nothing the cache tracks, so a change of pass needs no new Setup on
// its account.
void REMainVertexLight::Begin(int pass) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->GetPendingState().SetAlphaBlendEnable(pass == RENDERPASS_BLENDED);
  gfx->MarkDirty();
}

void REMainVertexLight::RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) {
  RenderEachRecord(first, last);
}

void REMainVertexLight::RenderRecord(const ::RenderRecord& record) {
  // A skipped record leaves the cache alone, so the next one is compared with the last record that
  // was drawn.
  TextureSheet* sheet = DrawableSheetOf(record);
  if (!sheet) return;
  Gfx* gfx = Gfx::GetInstance();
  RenderInstance* instance = record.instance;
  cache.SetSheet(sheet);
  cache.SetOpacity(record.opacity);
  cache.SetWorld(WorldOf(*instance));
  cache.SetLightSet(LightSetOf(instance));
  // The kind has to be checked before the cast, since only this kind is known to carry a palette.
  // The other kinds must pass null, or the previous record's palette would keep the skinned shader
  // selected.
  if (instance->kind == RENDERINSTANCE_SKINNED_HW) {
    const SkinnedRIHW* skinned = static_cast<const SkinnedRIHW*>(instance);
    cache.SetBones(skinned->bonePalette, skinned->boneCount);
  } else {
    cache.SetBones(nullptr, 0);
  }
  cache.Apply();
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

void REMainVertexLight::SetDirectionalLight(Entity* light, int) { cache.SetLight(LightOf(light)); }
