/*
 * Marks shadowed pixels in the stencil buffer by drawing the hulls of one point or spot light,
 * then turns the marks into that light's channel of a shared shadow buffer. Setup clears the
 * buffer once; for each light, Begin and SetDirectionalLight come before the hulls, and End must
 * finish before the next light because it also zeroes the stencil. BlurShadowBuffer comes last and
 * softens all channels together. drawCount tells End whether there are marks to convert, and
 * shadowWritten tells the blur whether there is a shadow to soften.
 */
#include "kernel/rendering/rendereffect/reshadowvolume.h"

#include <cmath>
#include <new>

#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderpipe.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/toolbox/str.h"

// The table is indexed at run time, and before C++17 such a static member needs this definition
// outside the class as well.
constexpr int REShadowVolume::kBlurTaps[REShadowVolume::kFilterSizes];

namespace {

const int kVolumeStencilShadowEntry = 6;
const int kVolumeScaledDepthEntry = 1;
const int kVolumeMainDepthEntry = 0;
const int kVolumeDepthInfoEntry = 3;
const int kVolumeScaledTemporaryEntry = 15;
const int kVolumeTemporaryEntry = 10;
const int kVolumeDepthTestAndWrite = 0;
const int kVolumeDepthOff = 1;
const int kVolumeDepthTestOnly = 2;
const int kVolumeCullNone = 1;
// Direct3D 9 comparison and stencil-operation values.
const int kVolumeCompareLess = 2;
const int kVolumeCompareLessEqual = 4;
const int kVolumeCompareAlways = 8;
const int kVolumeStencilKeep = 1;
const int kVolumeStencilZero = 2;
const int kVolumeStencilIncrement = 7;
const int kVolumeStencilDecrement = 8;
const uint32_t kVolumeFilterPoint = 0;
const float kVolumeVisualisationColour[4] = {1.0f, 0.0f, 0.0f, 0.3f};

const RenderTargetEntry* VolumeEntry(int index) {
  MasterRA* master = MasterRA::GetInstance();
  return master ? &master->GetTarget(index) : nullptr;
}

bool VolumeScaledBuffers() {
  MasterRA* master = MasterRA::GetInstance();
  return master && master->UsesScaledBuffers();
}

const GfxEffectValues* VolumeActiveGfxEffect() {
  MasterRA* master = MasterRA::GetInstance();
  return master ? master->GetGfxEffect() : nullptr;
}

bool VolumeCastsVolumes(const Light* light) {
  // Lights of other types, and lights without range, draw no hulls. drawCount then stays zero and
  // End leaves the light's channel unshadowed.
  return light && (light->GetLightType() == LIGHT_POINT || light->GetLightType() == LIGHT_SPOT) &&
         light->GetRange() > 0.0f;
}

float VolumeRadians(float degrees) { return degrees * 3.14159265f / 180.0f; }

}  // namespace

REShadowVolume::REShadowVolume() {
  Gfx* gfx = Gfx::GetInstance();
  // Each skinned variant directly follows its plain one, because RenderPointer adds 1 to the plain
  // index for a skinned hull. The order must also match the VS_ constants.
  static const std::initializer_list<const char*> kDefines[VS_COUNT] = {
      {"DIRECTIONAL"}, {"DIRECTIONAL", "SKIN"}, {"POINT"}, {"POINT", "SKIN"}, {"POINT", "SPOT"},
      {"POINT", "SPOT", "SKIN"}};
  for (int i = 0; i < VS_COUNT; ++i)
    vertexShaders[i] = gfx ? gfx->GetShader(SHADER_VERTEX, "ShadowVolumeVS", kDefines[i], "vs_3_0") : nullptr;
  fixedColorPS = gfx ? gfx->GetShader(SHADER_PIXEL, "FixedColorPS", nullptr, "ps_3_0") : nullptr;
  for (int q = 0; q < kFilterSizes; ++q) {
    const Str define = fstr("GAUSSIAN_N %i", kBlurTaps[q]);
    filterShaders[q] = gfx ? gfx->GetShader(SHADER_PIXEL, "ShadowFilterPS", {define.CStr()}, "ps_3_0") : nullptr;
    horizontalTaps[q] = vec<Vector4>(kMemoryCategory, ALLOCATOR_DEFAULT);
    verticalTaps[q] = vec<Vector4>(kMemoryCategory, ALLOCATOR_DEFAULT);
    // Two entries per tap distance, one on each side of the centre. FillTapTables skips the centre
    // and so fills the table exactly.
    horizontalTaps[q].Resize(2 * kBlurTaps[q]);
    verticalTaps[q].Resize(2 * kBlurTaps[q]);
  }
}

RenderEffect* REShadowVolume::Create() { return new (std::nothrow) REShadowVolume(); }

void REShadowVolume::Setup() {
  Gfx* gfx = Gfx::GetInstance();
  const RenderTargetEntry* buffer = VolumeEntry(kVolumeStencilShadowEntry);
  if (!gfx || !buffer) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = buffer->surface;
  // The depth surface has to be the one that belongs to the buffer's size, so scaled buffers take
  // the scaled depth.
  state.depthStencil = VolumeEntry(VolumeScaledBuffers() ? kVolumeScaledDepthEntry : kVolumeMainDepthEntry)->surface;
  gfx->MarkDirty();
  // White means unshadowed in every channel, so a light that writes nothing leaves its channel
  // fully lit.
  static const float kUnshadowed[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  gfx->Clear(kUnshadowed, 1);
  shadowWritten = false;
}

void REShadowVolume::Begin(int newPass) {
  pass = newPass;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  // The visualisation pass shows the hulls as blended colour. It touches neither the stencil nor
  // drawCount, and End returns early for it.
  if (newPass == kVisualisationPass) {
    gfx->RestoreRenderStates();
    state.SetDepthMode(kVolumeDepthTestAndWrite);
    state.SetDepthFunc(kVolumeCompareLessEqual);
    state.SetAlphaBlendEnable(true);
    gfx->MarkDirty();
    return;
  }
  drawCount = 0;
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(false);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(false);
  state.SetVertexShader(vertexShaders[VS_DIRECTIONAL]);
  currentPixelShader = fixedColorPS;
  state.SetPixelShader(fixedColorPS);
  // The hulls only count in the stencil; colour is written later by the screen quad in End.
  state.SetColorWriteMask(0);
  state.SetDepthMode(kVolumeDepthTestOnly);
  state.SetDepthFunc(kVolumeCompareLessEqual);
  // Front and back faces must both reach the stencil in the same draw, so culling is off and the
  // two windings get separate operations below.
  state.SetCullMode(kVolumeCullNone);
  state.SetStencilEnable(true, true);
  // One winding decrements and the other increments, so a pair of opposite faces cancels and a
  // value left over marks shadow. These operations wrap instead of saturating, which makes the
  // drawing order irrelevant: on an eight-bit stencil 0 goes to 255 and back to 0.
  state.SetStencilOps(kVolumeCompareAlways, kVolumeStencilKeep, kVolumeStencilDecrement, kVolumeStencilKeep);
  state.SetCcwStencilOps(kVolumeCompareAlways, kVolumeStencilKeep, kVolumeStencilIncrement, kVolumeStencilKeep);
  gfx->MarkDirty();
}

void REShadowVolume::SetDirectionalLight(Entity* node, int) {
  light = static_cast<Light*>(node);
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master || !light) return;
  const Matrix44& view = master->GetView().viewMatrix;
  // Position and, further down, axis are given in view space, to match the world-view matrix that
  // SetTransform uploads for the hulls.
  const Vector4 position(view.TransformPoint(light->GetWorldPos()), 1.0f);
  gfx->SetVertexShaderConstant(12, &position.x);
  Camera* camera = CastToCamera(master->GetCamera());
  const float range = light->GetRange();
  const float reach[4] = {range, camera ? camera->GetFarClip() : master->GetView().frustum.farDistance, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(13, reach);
  // A light of no range draws no volume (RenderPointer), so no attenuation
  // is formed for it.
  float attenuation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (range > 0.0f) {
    // The start is a fraction of the range. Capping it at 0.99 keeps the divisor below from
    // reaching zero when the fade would begin at the full range.
    const float start = light->GetAttnStart() < 0.99f ? light->GetAttnStart() : 0.99f;
    // Slope and offset of a linear fade. A range of 10 with a start of 0.5 gives k = -0.2 and an
    // offset of 2, so the fade is 1 at distance 5 and 0 at distance 10.
    const float k = -1.0f / (range - range * start);
    attenuation[0] = k;
    attenuation[1] = -range * k;
    if (light->GetLightType() == LIGHT_SPOT) {
      const float outer = std::cos(VolumeRadians(light->GetOuterConeAngle()));
      const float inner = std::cos(VolumeRadians(light->GetInnerConeAngle()));
      attenuation[2] = outer;
      // Scale that maps the cosine from the outer to the inner cone onto 0 to 1: cosines of 0.5
      // and 0.75 give 4. Equal angles would divide by zero, so they give 0.
      attenuation[3] = inner != outer ? 1.0f / (inner - outer) : 0.0f;
    }
  }
  gfx->SetVertexShaderConstant(14, attenuation);
  const Vector axis = view.TransformDirection(light->GetWorldMatrix().GetRow(2)).GetNormalized();
  const Vector4 direction(axis, 0.0f);
  gfx->SetVertexShaderConstant(15, &direction.x);
  gfx->SetPixelShaderConstant(0, kVolumeVisualisationColour);
}

void REShadowVolume::SetTransform(const Matrix44& world) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  const Matrix44 worldView = world * master->GetView().viewMatrix;
  gfx->SetVertexShaderMatrix(0, worldView);
  gfx->SetVertexShaderMatrix(4, master->GetView().projection);
  const Matrix44 inverse = worldView.GetOrthonormalInverse();
  // Normals need the transposed inverse of the matrix that moves the points, hence the swapped row
  // and column below.
  Matrix44 normals;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) normals.At(r, c) = inverse.At(c, r);
  gfx->SetVertexShaderMatrix(8, normals);
}

void REShadowVolume::RenderPointers(RenderInstance* const* first, RenderInstance* const* last) {
  for (RenderInstance* const* hull = first; hull != last; ++hull) RenderPointer(*hull);
}

void REShadowVolume::RenderPointer(RenderInstance* hull) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !hull || !VolumeCastsVolumes(light)) return;
  const bool skinned = hull->kind == RENDERINSTANCE_SKINNED_HW;
  const int shader = light->GetLightType() == LIGHT_SPOT ? VS_SPOT : VS_POINT;
  GfxRenderState& state = gfx->GetPendingState();
  state.SetVertexShader(vertexShaders[shader + (skinned ? 1 : 0)]);
  UploadBones(hull);
  SetTransform(hull->transform ? hull->transform->world : Matrix44());
  // Begin binds no pixel shader for the visualisation pass, so it is bound here.
  if (pass == kVisualisationPass) {
    currentPixelShader = fixedColorPS;
    state.SetPixelShader(fixedColorPS);
  }
  gfx->MarkDirty();
  gfx->DrawMesh(hull->mesh);
  ++drawCount;
}

void REShadowVolume::End() {
  Gfx* gfx = Gfx::GetInstance();
  const RenderTargetEntry* buffer = VolumeEntry(kVolumeStencilShadowEntry);
  // With no hull drawn the stencil holds no marks from this light, so skipping the quad loses
  // nothing and leaves nothing to zero.
  if (!gfx || !buffer || !buffer->texture || pass == kVisualisationPass || drawCount == 0) return;
  const GfxEffectValues* values = VolumeActiveGfxEffect();
  // The shadow's brightness: a power of 0.7 writes 0.3. Without a GFX effect shadows are fully
  // black.
  const float s = values ? 1.0f - values->globalShadowPower : 0.0f;
  const float shadow[4] = {s, s, s, s};
  gfx->SetPixelShaderConstant(0, shadow);
  GfxRenderState& state = gfx->GetPendingState();
  state.SetVertexShader(GetDummyVertexShader());
  state.SetPixelShader(fixedColorPS);
  state.SetAlphaBlendEnable(false);
  // The light's place in the run of stencil shadow passes selects its channel, so the channels
  // written for other lights are kept.
  state.SetColorWriteMask(static_cast<int>(DeferredLightManager::GetChannelMask(pass - RENDERPASS_STENCIL_SHADOW_0)));
  state.SetDepthMode(kVolumeDepthOff);
  state.SetStencilEnable(true, false);
  state.SetStencilRef(0);
  // Direct3D tests reference against stencil, so 0 less than the stored value passes exactly where
  // a mark is left. All three operations write zero, so the quad also wipes the stencil for the
  // next light, whether a pixel passes or not.
  state.SetStencilOps(kVolumeCompareLess, kVolumeStencilZero, kVolumeStencilZero, kVolumeStencilZero);
  gfx->MarkDirty();
  DrawScreenQuad(buffer->texture->GetWidth(), buffer->texture->GetHeight());
  shadowWritten = true;
}

void REShadowVolume::FillTapTables(int q, int width, int height, float power) {
  const int n = kBlurTaps[q];
  const float sigma = 0.6f * static_cast<float>(n);
  const float twoSigmaSquared = 2.0f * sigma * sigma;
  float total = 0.0f;
  // The centre counts in the total although it gets no table entry. With n = 1 the total is about
  // 1.499 and each side tap weighs about 0.166, so the entries sum to 0.333 and the remaining
  // 0.667 is the centre's share.
  for (int i = -n; i <= n; ++i) total += std::exp(-static_cast<float>(i * i) / twoSigmaSquared);
  // The outermost tap lies 3 texels from the centre, times power, for every n. A higher quality
  // therefore samples the same width more densely and does not blur wider.
  const float du = (1.0f / static_cast<float>(width)) * 3.0f / static_cast<float>(n);
  const float dv = (1.0f / static_cast<float>(height)) * 3.0f / static_cast<float>(n);
  int entry = 0;
  for (int i = -n; i <= n; ++i) {
    if (i == 0) continue;
    const float weight = std::exp(-static_cast<float>(i * i) / twoSigmaSquared) / total;
    horizontalTaps[q][entry] = Vector4(static_cast<float>(i) * du * power, 0.0f, weight, 0.0f);
    verticalTaps[q][entry] = Vector4(0.0f, static_cast<float>(i) * dv * power, weight, 0.0f);
    ++entry;
  }
}

void REShadowVolume::BlurPass(TextureBuffer* source, TextureBuffer* destination, SurfaceBuffer* destinationSurface,
                              const vec<Vector4>& taps) {
  Gfx* gfx = Gfx::GetInstance();
  const RenderTargetEntry* depth = VolumeEntry(kVolumeDepthInfoEntry);
  GfxRenderState& state = gfx->GetPendingState();
  // Source and destination must be different textures, as one is sampled while the other is drawn.
  // BlurShadowBuffer has checked both for null; only the depth texture may be missing here.
  state.samplers[0].texture = source;
  state.renderTargets[0] = destinationSurface;
  gfx->MarkDirty();
  const float dw = static_cast<float>(destination->GetWidth()), dh = static_cast<float>(destination->GetHeight());
  const float c0[4] = {1.0f / dw, 1.0f / dh, 0.5f / static_cast<float>(source->GetWidth()),
                       0.5f / static_cast<float>(source->GetHeight())};
  gfx->SetPixelShaderConstant(0, c0);
  if (depth && depth->texture) {
    const float c1[4] = {1.0f / dw, 1.0f / dh, 0.5f / static_cast<float>(depth->texture->GetWidth()),
                         0.5f / static_cast<float>(depth->texture->GetHeight())};
    gfx->SetPixelShaderConstant(1, c1);
  }
  // The taps start at c2, behind the two texel-size registers, and take one register each, so
  // their number has to fit the shader built for the same quality.
  gfx->SetPixelShaderConstants(2, &taps[0].x, taps.Count());
  DrawScreenQuad(destination->GetWidth(), destination->GetHeight());
  // The quad was drawn to the surface; resolving it into the texture lets the next pass or a later
  // reader sample the result.
  gfx->ResolveToTexture(destination, 0, nullptr, false);
}

void REShadowVolume::BlurShadowBuffer() {
  Gfx* gfx = Gfx::GetInstance();
  const RenderTargetEntry* buffer = VolumeEntry(kVolumeStencilShadowEntry);
  const RenderTargetEntry* temporary = VolumeEntry(VolumeScaledBuffers() ? kVolumeScaledTemporaryEntry : kVolumeTemporaryEntry);
  if (!gfx || !buffer || !buffer->texture || !temporary || !temporary->texture) return;
  const GfxEffectValues* values = VolumeActiveGfxEffect();
  const float power = (values ? values->shadowBlurPower : 1.0f) * kBlurScale;
  // A power of zero would put all taps on the centre pixel, and a buffer without shadow is
  // uniformly white, so neither case needs a blur.
  if (power == 0.0f || !shadowWritten) return;
  int quality = GetRenderOptionWord("renderOptions_shadowFilterQuality", 1);
  // An option value out of range is clamped, because it indexes the shader and tap arrays.
  quality = quality < 0 ? 0 : (quality >= kFilterSizes ? kFilterSizes - 1 : quality);
  // Rebuilt on each blur, since the offsets depend on the buffer's size and on the current
  // effect's blur power.
  FillTapTables(quality, buffer->texture->GetWidth(), buffer->texture->GetHeight(), power);
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.viewport = nullptr;
  state.depthStencil = nullptr;
  state.SetDepthMode(kVolumeDepthOff);
  state.SetPixelShader(filterShaders[quality]);
  state.SetVertexShader(GetDummyVertexShader());
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(false);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(false);
  const RenderTargetEntry* depth = VolumeEntry(kVolumeDepthInfoEntry);
  state.samplers[1].texture = depth ? depth->texture : nullptr;
  state.samplers[1].state = (state.samplers[1].state & ~0xFFu) | kVolumeFilterPoint;
  gfx->MarkDirty();
  // The blur is split into two one-dimensional passes, which cost 2n taps each instead of a full
  // square. The second reads what the first resolved, so the order is fixed, and the result ends
  // up back in the shadow buffer itself.
  BlurPass(buffer->texture, temporary->texture, temporary->surface, horizontalTaps[quality]);
  BlurPass(temporary->texture, buffer->texture, buffer->surface, verticalTaps[quality]);
}
