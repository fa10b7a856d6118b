/*
 * Holds what the effects share: shaders and blur taps made once, screen quads, down-scale and blur
 * passes, fog, wet-surface and blend settings, and lookups on records. The first effect built
 * while a Gfx exists makes the shared data and registers a callback that recomputes the taps on a
 * device reset; ResetSharedData undoes this. The image passes start from a restored state, draw
 * through DrawViewportQuad and end by resolving into a texture. The setters write on the state as
 * they find it, so the calling effect prepares it first.
 */
#include "kernel/rendering/rendereffect/rendereffect.h"

#include <cmath>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"

bool RenderEffect::s_sharedMade = false;
ShaderBuffer* RenderEffect::s_downScalePS = nullptr;
ShaderBuffer* RenderEffect::s_dummyVS = nullptr;
ShaderBuffer* RenderEffect::s_blurPS = nullptr;
Vector4 RenderEffect::s_horizontalTaps[RenderEffect::kBlurTaps];
Vector4 RenderEffect::s_verticalTaps[RenderEffect::kBlurTaps];

namespace {

const int kBlurTemporaryEntry = 13;
const int kCullClockwise = 2;
// The largest finite float. As a fog end it lies beyond any scene, and as a fog scale it stands in
// for 1 / 0.
const float kFogOffDistance = 3.4028235e38f;

// The view of the master algorithm; without one, the whole target.
const RenderView& CurrentRenderView() {
  // Static, because the function returns a reference that has to outlive the call.
  static const RenderView s_wholeTargetView;
  MasterRA* master = MasterRA::GetInstance();
  return master ? master->GetView() : s_wholeTargetView;
}

// Restored state with nothing bound but what the down-scale and blur passes use.
GfxRenderState& BeginUtilityPass(Gfx& gfx) {
  gfx.RestoreRenderStates();
  GfxRenderState& state = gfx.GetPendingState();
  state.viewport = nullptr;
  state.depthStencil = nullptr;
  state.SetDepthMode(1);
  // Clamped in u and v; the filter stays what the restored state has.
  state.samplers[0].state &= ~(7u << 8);
  gfx.MarkDirty();
  return state;
}

}  // namespace

// The flag is raised only after the Gfx check, so an effect built too early leaves the work to the
// next one. It also keeps the callback from being registered once per effect.
RenderEffect::RenderEffect() {
  if (s_sharedMade) return;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  s_sharedMade = true;
  s_downScalePS = gfx->GetShader(SHADER_PIXEL, "DownScale2x2PS", nullptr, "");
  s_dummyVS = gfx->GetShader(SHADER_VERTEX, "DummyVS", nullptr, "");
  s_blurPS = gfx->GetShader(SHADER_PIXEL, "GaussianBlurPS", nullptr, "");
  ComputeBlurTaps();
  gfx->AddBeforeResetCallback(OnBeforeDeviceReset);
}

// Lowering the flag lets the next effect constructed request the shaders and register the callback
// again. The pointers are only dropped here, not released.
void RenderEffect::ResetSharedData() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->RemoveBeforeResetCallback(OnBeforeDeviceReset);
  s_sharedMade = false;
  s_downScalePS = s_dummyVS = s_blurPS = nullptr;
}

void RenderEffect::ComputeBlurTaps() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const float width = static_cast<float>(gfx->GetResolutionWidth());
  const float height = static_cast<float>(gfx->GetResolutionHeight());
  const float twoSigmaSquared = 2.0f * kBlurSigma * kBlurSigma;
  float sum = 0.0f;
  // The total is needed before the first tap is written: dividing by it makes the weights add up
  // to 1, so the blur neither brightens nor darkens.
  for (int k = -kBlurRadius; k <= kBlurRadius; ++k) sum += std::exp(-static_cast<float>(k * k) / twoSigmaSquared);
  for (int j = -kBlurRadius; j <= kBlurRadius; ++j) {
    const float weight = std::exp(-static_cast<float>(j * j) / twoSigmaSquared) / sum;
    Vector4& h = s_horizontalTaps[j + kBlurRadius];
    Vector4& v = s_verticalTaps[j + kBlurRadius];
    // Offsets are texture coordinates, four screen pixels a step: at a width of 1280, j = 2 gives
    // 8 / 1280 = 0.00625. On a texture of half the screen's width a step is two texels.
    h.x = static_cast<float>(j) * 4.0f / width;
    h.y = 0.0f;
    h.z = weight;
    v.x = 0.0f;
    v.y = static_cast<float>(j) * 4.0f / height;
    v.z = weight;
  }
}

void RenderEffect::OnBeforeDeviceReset() { ComputeBlurTaps(); }

int RenderEffect::GetBaseCullMode() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || gfx->GetStateStack().Count() == 0) return kCullClockwise;
  // The mode sits in bits 4 to 7, so a word of 0x35 gives 3. It is read from the top of the state
  // stack and not from the pending state, where a two-sided sheet may have switched culling off.
  return static_cast<int>((gfx->GetStateStack().Back().wordA >> 4) & 0xF);
}

// The kind decides whether the cast is valid; null and other kinds are ignored, so callers need
// not check.
void RenderEffect::UploadBones(RenderInstance* instance) {
  if (instance && instance->kind == RENDERINSTANCE_SKINNED_HW) UploadBones(*static_cast<SkinnedRIHW*>(instance));
}

// The range is half open: last itself is not drawn, and equal pointers draw nothing.
void RenderEffect::RenderEachRecord(const ::RenderRecord* first, const ::RenderRecord* last) {
  for (const ::RenderRecord* record = first; record != last; ++record) RenderRecord(*record);
}

// Null tells the caller to skip the record: there is no Gfx, instance or mesh, or the instance has
// no TextureSheet.
TextureSheet* RenderEffect::DrawableSheetOf(const ::RenderRecord& record) {
  RenderInstance* instance = record.instance;
  if (!Gfx::GetInstance() || !instance || !instance->mesh) return nullptr;
  return CastToTextureSheet(instance->sheet);
}

// Points into the transform and copies nothing, so the result lives no longer than the node. Null
// stands for the identity matrix, as MainVertexLightHelper reads it.
const Matrix44* RenderEffect::WorldOf(const RenderInstance& instance) {
  return instance.transform ? &instance.transform->world : nullptr;
}

const LightConfiguration* RenderEffect::LightSetOf(const RenderInstance* instance) {
  // Particles are turned away before the cast, which takes every other kind for a MeshRI. A new
  // kind without a light set would have to be turned away here too.
  if (!instance || instance->kind == RENDERINSTANCE_PARTICLE) return nullptr;
  return static_cast<const LightConfiguration*>(static_cast<const MeshRI*>(instance)->lightSet);
}

void RenderEffect::DrawScreenQuad(int width, int height) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxViewport* viewport = gfx->GetPendingState().viewport;
  gfx->GetPendingState().viewport = nullptr;
  gfx->MarkDirty();
  // Direct3D 9 puts pixel centres on whole coordinates, so the corners are moved by half a pixel
  // to line texels up with pixels. A width of 640 runs from -0.5 to 639.5.
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Corners counter-clockwise on the screen, so the base cull mode keeps the quad.
  const float p0[2] = {-0.5f, -0.5f}, p1[2] = {-0.5f, h - 0.5f}, p2[2] = {w - 0.5f, h - 0.5f}, p3[2] = {w - 0.5f, -0.5f};
  const float uv0[2] = {0.0f, 0.0f}, uv1[2] = {0.0f, 1.0f}, uv2[2] = {1.0f, 1.0f}, uv3[2] = {1.0f, 0.0f};
  gfx->DrawQuad2D(p0, uv0, white, p1, uv1, white, p2, uv2, white, p3, uv3, white);
  gfx->GetPendingState().viewport = viewport;
  gfx->MarkDirty();
  gfx->ApplyStates(false);
}

void RenderEffect::DrawViewportQuad(int destinationWidth, int destinationHeight, int sourceWidth, int sourceHeight,
                                    int referenceWidth, int referenceHeight) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const RenderView& view = CurrentRenderView();
  GfxViewport pixels = view.ToPixelRect(destinationWidth, destinationHeight);
  // Returns before the viewport is touched, so an empty rectangle leaves nothing to put back.
  if (pixels.width <= 0 || pixels.height <= 0) return;
  // x and y hold the near corner, z and w the extent, so the far edges are sums: x = 0.25 with z =
  // 0.5 runs from 0.25 to 0.75.
  const Vector4 uv = view.ToTextureRect(sourceWidth, sourceHeight, referenceWidth, referenceHeight);
  GfxViewport* previous = gfx->GetPendingState().viewport;
  gfx->GetPendingState().viewport = &pixels;
  gfx->MarkDirty();
  // Positions are relative to the viewport the quad fills.
  const float w = static_cast<float>(pixels.width), h = static_cast<float>(pixels.height);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float p0[2] = {-0.5f, -0.5f}, p1[2] = {-0.5f, h - 0.5f}, p2[2] = {w - 0.5f, h - 0.5f}, p3[2] = {w - 0.5f, -0.5f};
  const float uv0[2] = {uv.x, uv.y}, uv1[2] = {uv.x, uv.y + uv.w}, uv2[2] = {uv.x + uv.z, uv.y + uv.w},
              uv3[2] = {uv.x + uv.z, uv.y};
  gfx->DrawQuad2D(p0, uv0, white, p1, uv1, white, p2, uv2, white, p3, uv3, white);
  // The pending state must not keep the address of the local pixels after the return, so the old
  // viewport goes back before the states are applied.
  gfx->GetPendingState().viewport = previous;
  gfx->MarkDirty();
  gfx->ApplyStates(false);
}

void RenderEffect::DownScale2x2(TextureBuffer* source, TextureBuffer* destination, SurfaceBuffer* destinationSurface) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !source || !destination || !destinationSurface) return;
  GfxRenderState& state = BeginUtilityPass(*gfx);
  state.renderTargets[0] = destinationSurface;
  state.samplers[0].texture = source;
  state.samplers[0].state = (state.samplers[0].state & ~0xFFu) | 1u;  // linear
  state.SetPixelShader(s_downScalePS);
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(false);
  gfx->MarkDirty();
  const int sw = source->GetWidth(), sh = source->GetHeight();
  const Vector4 texels = CurrentRenderView().ToTexelRect(sw, sh, sw, sh);
  gfx->SetPixelShaderConstant(8, &texels.x);
  const float dx = 1.0f / static_cast<float>(sw), dy = 1.0f / static_cast<float>(sh);
  // Four diagonal offsets of one source texel, one per register. With a destination of half the
  // source size, a pixel centre falls on the corner between four texels, and so does each offset
  // point; the linear filter then averages 2x2 texels per tap, 4x4 in all.
  const float offsets[16] = {-dx, -dy, 0, 0, dx, -dy, 0, 0, -dx, dy, 0, 0, dx, dy, 0, 0};
  gfx->SetPixelShaderConstants(0, offsets, 4);
  DrawViewportQuad(destination->GetWidth(), destination->GetHeight(), sw, sh, sw, sh);
  // The quad was drawn to the surface; the resolve brings it into the texture that later passes
  // sample.
  gfx->ResolveToTexture(destination, 0, nullptr, false);
}

// Blurs in place with a horizontal and a vertical pass, which costs n + n taps per pixel and not n
// x n. The temporary target is needed because a pass cannot sample the texture it is drawing to.
// The surface has to be the one that resolves into the texture. Without a temporary texture the
// image stays unblurred.
void RenderEffect::GaussianBlur(TextureBuffer* texture, SurfaceBuffer* surface) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master || !texture || !surface) return;
  const RenderTargetEntry& temporary = master->GetTarget(kBlurTemporaryEntry);
  if (!temporary.texture) return;
  GfxRenderState& state = BeginUtilityPass(*gfx);
  state.SetPixelShader(s_blurPS);
  state.SetVertexShader(s_dummyVS);
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(false);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(false);
  const int tw = texture->GetWidth(), th = texture->GetHeight();
  const Vector4 texels = CurrentRenderView().ToTexelRect(tw, th, tw, th);
  // Horizontal into the temporary target.
  state.samplers[0].texture = texture;
  state.renderTargets[0] = temporary.surface;
  gfx->MarkDirty();
  gfx->SetPixelShaderConstants(0, &s_horizontalTaps[0].x, kBlurTaps);
  gfx->SetPixelShaderConstant(12, &texels.x);
  DrawViewportQuad(temporary.texture->GetWidth(), temporary.texture->GetHeight(), tw, th, tw, th);
  gfx->ResolveToTexture(temporary.texture, 0, nullptr, false);
  // Vertical back into the given target.
  state.renderTargets[0] = surface;
  state.samplers[0].texture = temporary.texture;
  gfx->MarkDirty();
  gfx->SetPixelShaderConstants(0, &s_verticalTaps[0].x, kBlurTaps);
  gfx->SetPixelShaderConstant(12, &texels.x);
  DrawViewportQuad(tw, th, tw, th, tw, th);
  gfx->ResolveToTexture(texture, 0, nullptr, false);
}

// The destination serves both steps: the down-scale fills it and the blur then works on it in
// place. The source is only sampled.
void RenderEffect::DownScaleAndBlur(TextureBuffer* source, TextureBuffer* destination,
                                    SurfaceBuffer* destinationSurface) {
  DownScale2x2(source, destination, destinationSurface);
  GaussianBlur(destination, destinationSurface);
}

void RenderEffect::SetFogConstants(int vertexRegister, int pixelRegister) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  float colour[4], vertex[4];
  // GetFog fills the range even when it returns false, so the vertex constant goes up either way
  // and switches off the fog of an earlier run. The colour register keeps its old value without
  // fog.
  if (GetFog(colour, vertex)) gfx->SetPixelShaderConstant(pixelRegister, colour);
  gfx->SetVertexShaderConstant(vertexRegister, vertex);
  // Callers with the colour in pixel register 11 also get the range in 12. Others, such as the
  // vertex-lit effect with register 0, get it in the vertex register alone.
  if (pixelRegister == 11) gfx->SetPixelShaderConstant(12, vertex);
}

bool RenderEffect::GetFog(float colour[4], float range[4]) {
  MasterRA* master = MasterRA::GetInstance();
  const GfxEffectValues* effect = master ? master->GetGfxEffect() : nullptr;
  const float off[4] = {kFogOffDistance, 1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) colour[i] = 0.0f, range[i] = off[i];
  if (!effect || !effect->fog) return false;
  colour[0] = effect->fogColor.x, colour[1] = effect->fogColor.y, colour[2] = effect->fogColor.z;
  // A fog without depth (end at its begin) is all or nothing at the end.
  const float depth = effect->fogEnd - effect->fogBegin;
  range[0] = effect->fogEnd;
  // A fog from 100 to 300 gives 1 / 200 = 0.005. Testing both signs keeps zero away from the
  // division, and a NaN depth as well, since it fails both comparisons.
  range[1] = depth > 0.0f || depth < 0.0f ? 1.0f / depth : kFogOffDistance;
  return true;
}

// Uploads the colour without looking at GetFog's result: with fog off it is black and the range
// lies out of reach.
void RenderEffect::SetPixelFogConstants(int colourRegister, int rangeRegister) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  float colour[4], range[4];
  GetFog(colour, range);
  gfx->SetPixelShaderConstant(colourRegister, colour);
  gfx->SetPixelShaderConstant(rangeRegister, range);
}

void RenderEffect::SetWetSurfaceInputs(int samplerA, int samplerB, const SheetReflection& sheet) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  // There are 16 sampler stages. One index outside 0 to 15 drops the whole call, so neither write
  // below can leave the array.
  if (!gfx || !master || samplerA < 0 || samplerA > 15 || samplerB < 0 || samplerB > 15) return;
  GfxRenderState& state = gfx->GetPendingState();
  state.samplers[samplerA].texture = master->GetTarget(9).texture;
  state.samplers[samplerA].state &= ~(7u << 8);
  state.samplers[samplerB].texture = master->GetTarget(18).texture;
  gfx->MarkDirty();
  const float reflection[4] = {sheet.fresnelPower, sheet.maxReflection, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(37, reflection);
  Vector4 texel;
  gfx->SetScreenTexelConstant(&texel, 19);
  const GfxEffectValues* effect = master->GetGfxEffect();
  // These values hold when there is no effect. With one, the first two are replaced while 250 and
  // 2 stay; a tile scale of 4 gives 0.25.
  float water[4] = {1.0f, 25.0f, 250.0f, 2.0f};
  if (effect) {
    // A tile scale of 0 would divide by zero: such water does not tile.
    water[0] = effect->waterTileScale != 0.0f ? 1.0f / effect->waterTileScale : 0.0f;
    water[1] = effect->waterMaxDisplacement;
  }
  gfx->SetPixelShaderConstant(20, water);
  // This constant and the next depend on the pending viewport, so the caller has to set the view's
  // viewport before this call.
  gfx->SetRectTexelConstant(&texel, 21, state.viewport);
  // The mirror is read where this view drew, inside its rectangle of the
  // screen-sized reflection.
  gfx->SetViewScreenConstant(&texel, 30, state.viewport);
}

void RenderEffect::UploadBones(const SkinnedRIHW& instance) {
  Gfx* gfx = Gfx::GetInstance();
  const vec<Matrix44>* palette = instance.bonePalette;
  if (!gfx || !palette) return;
  // The smaller number wins, so the upload cannot read past the palette: a count of 60 with 50
  // matrices uploads 50.
  const int count = instance.boneCount < palette->Count() ? instance.boneCount : palette->Count();
  if (count > 0) gfx->SetSkinningMatrices(palette->begin(), count);
}

// Sets how to blend but not whether to: alpha blending is switched on by the caller. An unknown
// type keeps the current function and operation, yet the depth mode is still set.
void RenderEffect::ApplySheetBlend(const SheetBlend& sheet) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  switch (sheet.blendType) {
    case 0: state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA), state.SetBlendOp(D3DBLENDOP_ADD); break;
    case 1: state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE), state.SetBlendOp(D3DBLENDOP_ADD); break;
    // Reverse subtract takes the source from the target and so darkens: a target of 0.8 under a
    // source of 0.5 at alpha 0.4 becomes 0.8 - 0.2 = 0.6.
    case 2: state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE), state.SetBlendOp(D3DBLENDOP_REVSUBTRACT); break;
    case 3: state.SetBlendFunc(sheet.srcBlend, sheet.dstBlend), state.SetBlendOp(sheet.blendOp); break;
    default: break;
  }
  state.SetDepthMode(sheet.writeDepthBuffer ? 0 : 2);
}
