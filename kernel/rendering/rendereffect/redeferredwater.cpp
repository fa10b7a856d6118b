/*
 * Draws water surfaces in two stages: what the whole view shares, then what each surface needs.
 * Begin restores the render states, binds the screen images and light buffers and uploads the fog,
 * eye and ambient constants. RenderRecord then picks a pixel shader by the sheet's reflection
 * type, binds the normal map and diffuse texture, and has three helpers upload the reflection, the
 * matrices and the sheet's values before it draws. The surfaces rely on the samplers and constants
 * Begin left in the pending state, so Begin has to run before the records.
 */
#include "kernel/rendering/rendereffect/redeferredwater.h"

#include <algorithm>
#include <cmath>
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
const int kWaterViewScreenRegister = 30;
const uint32_t kWaterFilterBits = 0xFFu;
const uint32_t kWaterFilterLinear = 1u;
const uint32_t kWaterWrapBits = 7u << 8;
const uint32_t kWaterMipBit = 1u << 11;

// Clears bits 8 to 11, the wrap mode and the mip flag, and keeps the filter. With clamping, a
// lookup pushed past the edge of a screen image repeats the edge texel instead of fetching from
// the opposite side.
void WaterClampNoMip(GfxSamplerState& sampler) { sampler.state &= ~(kWaterWrapBits | kWaterMipBit); }

// The old filter has to be cleared first: OR-ing linear (1) onto a filter of 2 would give 3, a
// different value.
void WaterSetLinear(GfxSamplerState& sampler) {
  sampler.state = (sampler.state & ~kWaterFilterBits) | kWaterFilterLinear;
}

// The point of the world's object space that the world takes to p. An
// affine world (the usual case) is solved by Cramer's rule on its 3 x 3
// part; any other, or a singular one, through the full inverse.
Vector ObjectSpacePoint(const Matrix44& world, const Vector& p) {
  const float* m = world.m;
  // Points are row vectors here, so these four elements form the last column. Only 0, 0, 0, 1
  // leaves w at 1, which the short solution below takes for granted.
  if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return world.GetInverse().TransformPoint(p);
  const Vector r0(m[0], m[1], m[2]), r1(m[4], m[5], m[6]), r2(m[8], m[9], m[10]);
  const Vector c12 = r1.Cross(r2), c20 = r2.Cross(r0), c01 = r0.Cross(r1);
  const float det = r0.Dot(c12);
  // The first test catches a zero determinant, the second NaN and infinity, so the division below
  // gets a finite, nonzero number.
  if (!(det != 0.0f) || !std::isfinite(det)) return world.GetInverse().TransformPoint(p);
  // Solves p = x r0 + y r1 + z r2 + translation. For a scale of 2 and a translation of (10, 0, 0),
  // p = (14, 0, 0) gives d = (4, 0, 0), c12 = (4, 0, 0) and det = 8, so x = 4 * 4 / 8 = 2, and 2 *
  // 2 + 10 is 14 again.
  const Vector d(p.x - m[12], p.y - m[13], p.z - m[14]);
  const float inv = 1.0f / det;
  return Vector(d.Dot(c12) * inv, d.Dot(c20) * inv, d.Dot(c01) * inv);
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
  // The restored state reaches the device with the first draw, through the
  // device's state cache: only what differs from the device is sent.
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetVertexShader(vertexShader);
  SetPixelFogConstants(36, 37);
  Vector4 texel;
  gfx->SetScreenTexelConstant(&texel, 0);
  gfx->SetRectTexelConstant(&texel, 21, state.viewport);
  // The screen inputs are read where this view drew, inside its rectangle
  // of the screen-sized targets.
  gfx->SetViewScreenConstant(&texel, kWaterViewScreenRegister, state.viewport);
  // Only the filter of sampler 1 is set here; its texture depends on the sheet and follows in
  // RenderRecord.
  WaterSetLinear(state.samplers[1]);
  state.samplers[3].texture = master->GetTarget(kWaterPlanarReflectionEntry).texture;
  WaterClampNoMip(state.samplers[3]);
  state.samplers[4].texture = master->GetTarget(kWaterRefractionEntry).texture;
  WaterClampNoMip(state.samplers[4]);
  state.samplers[13].texture = master->GetTarget(kWaterRefractionDepthEntry).texture;
  // The depth gets filter value 0 instead of linear, since a depth blended across a silhouette
  // would belong to neither surface.
  state.samplers[13].state &= ~(kWaterFilterBits | kWaterWrapBits);
  gfx->MarkDirty();
  BindLightBuffersAndSideTables();
  // This eye is in world space, for the pixel shader. The vertex shader gets its own copy in
  // object space with each surface.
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
  // A reflection type other than plane (1) or cube (2) falls back to the plain shader.
  state.SetPixelShader(reflection == kWaterReflectionPlane  ? planePS
                       : reflection == kWaterReflectionCube ? cubePS
                                                            : plainPS);
  // Every normal type but the waves one reads the rain-drop normals.
  const bool waves = sheet->Values().waterNormalType == kWaterNormalWaves;
  state.samplers[1].texture = master->GetTarget(waves ? kWaterWaveNormalEntry : kWaterDropNormalEntry).texture;
  state.samplers[2].texture = sheet->GetTextureBuffer(MAPSLOT_DIFFUSE);
  gfx->MarkDirty();
  // Stands in for the world of an instance without a transform; being static, it outlives the
  // reference taken below.
  static const Matrix44 kIdentity;
  const Matrix44& world = instance->transform ? instance->transform->world : kIdentity;
  SetReflection(*sheet, reflection, world);
  SetTransforms(world);
  SetSheetConstants(*sheet);
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

// The factor starts at zero and is uploaded for every reflection type, so a surface never inherits
// the one before it. A cube surface with no cube map found also keeps zero, which takes the light
// out of a reflection that has no image. The nearest map is searched from the world's translation,
// the object's origin, not from the middle of its mesh.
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

// The products apply the world first and the view after it. Each matrix fills four registers,
// hence the steps 0, 4 and 8. The eye is taken back into object space so that it can be compared
// with the mesh's untransformed vertices.
void REDeferredWater::SetTransforms(const Matrix44& world) {
  Gfx* gfx = Gfx::GetInstance();
  const RenderView& view = MasterRA::GetInstance()->GetView();
  gfx->SetVertexShaderMatrix(0, world * view.viewProjection);
  gfx->SetVertexShaderMatrix(4, world * view.viewMatrix);
  gfx->SetVertexShaderMatrix(8, world);
  gfx->SetPixelShaderMatrix(13, world);
  const Vector e = ObjectSpacePoint(world, view.eye.GetVector());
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
  // A reference into the pending state, so the edits below need the MarkDirty that follows.
  // Clamping keeps a lookup at either end of the gradient from picking up the colour of the
  // opposite end.
  GfxSamplerState& gradient = gfx->GetPendingState().samplers[5];
  gradient.texture = sheet.GetGradientTexture();
  WaterClampNoMip(gradient);
  WaterSetLinear(gradient);
  gfx->MarkDirty();
  // A power outside 0-1 would push the colour past the water's own; NaN
  // counts as none.
  const float fogPower = std::max(0.0f, std::min(v.depthFogPower, 1.0f));
  // The switch travels as the sign of the first component, 1 for on and -1 for off. In the clamp
  // above, the order of arguments matters: min(NaN, 1) returns its first argument, NaN, and max(0,
  // NaN) returns 0. A power of 1.5 becomes 1.
  const float depthFade[4] = {v.useWaterDepthFade ? 1.0f : -1.0f, fogPower, v.depthFadeScale, v.waterEffectFadeRange};
  gfx->SetPixelShaderConstant(20, depthFade);
  const float specular[4] = {v.specularSize, v.specularPower, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(12, specular);
}
