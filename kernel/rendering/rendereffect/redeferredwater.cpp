#include "kernel/rendering/rendereffect/redeferredwater.h"

#include <algorithm>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/scenegraph/cubemapsource.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"

namespace {

const int kWaterPlanarReflectionEntry = 9;
const int kWaterRefractionEntry = 7;
const int kWaterRefractionDepthEntry = 8;
const int kWaterWaveNormalEntry = 20;
const int kWaterDropNormalEntry = 18;
const int kWaterReflectionPlane = 1;
const int kWaterReflectionCube = 2;
const uint32_t kWaterFilterBits = 0xFFu;
const uint32_t kWaterFilterLinear = 1u;
const uint32_t kWaterWrapBits = 7u << 8;
const uint32_t kWaterMipBit = 1u << 11;

void WaterClampNoMip(GfxSamplerState& sampler) { sampler.state &= ~(kWaterWrapBits | kWaterMipBit); }

void WaterSetLinear(GfxSamplerState& sampler) {
  sampler.state = (sampler.state & ~kWaterFilterBits) | kWaterFilterLinear;
}

}  // namespace

REDeferredWater::REDeferredWater() {
  Gfx* gfx = Gfx::GetInstance();
  vertexShader = gfx ? gfx->GetShader(SHADER_VERTEX, "DeferredWaterVS", nullptr, "vs_3_0") : nullptr;
  plainPS = gfx ? gfx->GetShader(SHADER_PIXEL, "DeferredWaterPS", nullptr, "ps_3_0") : nullptr;
  cubePS = gfx ? gfx->GetShader(SHADER_PIXEL, "DeferredWaterPS", {"CUBEMAP_REFLECTION"}, "ps_3_0") : nullptr;
  planePS = gfx ? gfx->GetShader(SHADER_PIXEL, "DeferredWaterPS", {"PLANE_REFLECTION"}, "ps_3_0") : nullptr;
}

RenderEffect* REDeferredWater::Create() { return new (std::nothrow) REDeferredWater(); }

void REDeferredWater::Begin(int) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  gfx->RestoreRenderStates();
  gfx->ApplyStates(true);
  GfxRenderState& state = gfx->GetPendingState();
  state.SetVertexShader(vertexShader);
  SetPixelFogConstants(36, 37);
  Vector4 texel;
  gfx->SetScreenTexelConstant(&texel, 0);
  gfx->SetRectTexelConstant(&texel, 21, state.viewport);
  WaterSetLinear(state.samplers[1]);
  state.samplers[3].texture = master->GetTarget(kWaterPlanarReflectionEntry).texture;
  WaterClampNoMip(state.samplers[3]);
  state.samplers[4].texture = master->GetTarget(kWaterRefractionEntry).texture;
  WaterClampNoMip(state.samplers[4]);
  state.samplers[13].texture = master->GetTarget(kWaterRefractionDepthEntry).texture;
  state.samplers[13].state &= ~(kWaterFilterBits | kWaterWrapBits);
  gfx->MarkDirty();
  BindLightBuffersAndSideTables();
  const Vector4& eye = master->GetView().eye;
  const float eyeConstant[4] = {eye.x, eye.y, eye.z, 0.0f};
  gfx->SetPixelShaderConstant(35, eyeConstant);
  gfx->SetPixelShaderConstant(8, gfx->GetAmbientColour());
}

void REDeferredWater::RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) {
  for (const ::RenderRecord* record = first; record != last; ++record) RenderRecord(*record);
}

void REDeferredWater::RenderRecord(const ::RenderRecord& record) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  RenderInstance* instance = record.instance;
  const TextureSheet* sheet = instance ? CastToTextureSheet(instance->sheet) : nullptr;
  // Water without a sheet has nothing to shade with.
  if (!gfx || !master || !sheet || !instance->mesh) return;
  const int reflection = sheet->GetEffectiveReflectionType();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetPixelShader(reflection == kWaterReflectionPlane  ? planePS
                       : reflection == kWaterReflectionCube ? cubePS
                                                            : plainPS);
  const bool waves = sheet->Values().waterNormalType == kWaterNormalWaves;
  state.samplers[1].texture = master->GetTarget(waves ? kWaterWaveNormalEntry : kWaterDropNormalEntry).texture;
  state.samplers[2].texture = sheet->GetTextureBuffer(MAPSLOT_DIFFUSE);
  gfx->MarkDirty();
  const Matrix44& world = instance->transform ? instance->transform->world : Matrix44::Identity();
  SetReflection(*sheet, reflection, world);
  SetTransforms(world);
  SetSheetConstants(*sheet);
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

void REDeferredWater::SetReflection(const TextureSheet& sheet, int reflectionType, const Matrix44& world) {
  Gfx* gfx = Gfx::GetInstance();
  float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (reflectionType == kWaterReflectionCube) {
    TextureBuffer* cube = FindNearestCubeMap(world.GetTranslation());
    gfx->GetPendingState().samplers[6].texture = cube;
    gfx->MarkDirty();
    if (cube) factor[0] = sheet.Values().reflectionLightFactor;
  }
  gfx->SetPixelShaderConstant(11, factor);
}

void REDeferredWater::SetTransforms(const Matrix44& world) {
  Gfx* gfx = Gfx::GetInstance();
  const RenderView& view = MasterRA::GetInstance()->GetView();
  gfx->SetVertexShaderMatrix(0, world * view.viewProjection);
  gfx->SetVertexShaderMatrix(4, world * view.viewMatrix);
  gfx->SetVertexShaderMatrix(8, world);
  gfx->SetPixelShaderMatrix(13, world);
  const Vector e = world.GetInverse().TransformPoint(view.eye.GetVector());
  const float eye[4] = {e.x, e.y, e.z, 0.0f};
  gfx->SetVertexShaderConstant(17, eye);
}

void REDeferredWater::SetSheetConstants(const TextureSheet& sheet) {
  Gfx* gfx = Gfx::GetInstance();
  const TextureSheetValues& v = sheet.Values();
  gfx->SetVertexShaderConstant(16, v.uvOffset);
  const float glass[4] = {v.glassThickness, v.fresnelPower, v.maxReflection, 0.0f};
  gfx->SetPixelShaderConstant(1, glass);
  const float bump[4] = {v.reflectionLightFactor, v.reflectionBumpPower, v.refractionBumpPower, 0.0f};
  gfx->SetPixelShaderConstant(2, bump);
  gfx->SetPixelShaderConstant(3, v.materialColor);
  GfxSamplerState& gradient = gfx->GetPendingState().samplers[5];
  gradient.texture = sheet.GetGradientTexture();
  WaterClampNoMip(gradient);
  WaterSetLinear(gradient);
  gfx->MarkDirty();
  // A power outside 0-1 would push the colour past the water's own; NaN
  // counts as none.
  const float fogPower = std::max(0.0f, std::min(v.depthFogPower, 1.0f));
  const float depthFade[4] = {v.useWaterDepthFade ? 1.0f : -1.0f, fogPower, v.depthFadeScale, v.waterEffectFadeRange};
  gfx->SetPixelShaderConstant(20, depthFade);
  const float specular[4] = {v.specularSize, v.specularPower, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(12, specular);
}
