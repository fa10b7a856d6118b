/*
 * Builds the final picture from the resolved scene within one Begin call. Begin picks the GFX
 * effect, shrinks the scene, filters and blurs the result into the bloom image, then binds the
 * composite's textures and constants and draws it over the viewport. FilterBloom and BindComposite
 * both restore the render states, so the composite's own bindings must come after them, and its
 * shader is chosen last, once SetColourConstants has told whether noise is on. The helpers read
 * gfxEffect as the latest Begin left it.
 */
#include "kernel/rendering/rendereffect/repostprocess.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/camera.h"

// Both values belong to the class, so all instances advance one animation. The flip runs from 0 to
// 3: bit 0 mirrors the pattern in u, bit 1 in v.
float REPostProcess::s_noiseTimer = 0.0f;
int REPostProcess::s_noiseFlip = 0;

namespace {

const int kPostSceneEntry = 2;
const int kPostDepthInfoEntry = 3;
const int kPostMaterialBloomEntry = 11;
const int kPostBloomEntry = 12;
const int kPostQuarterEntry = 13;
const int kPostPlainQuarterEntry = 14;
const int kPostDepthOff = 1;
const int kPostFillSolid = 1;
const uint32_t kPostFilterPoint = 0;

// Defines of composite entry k: NOISE for bit 2, AA for bit 1, DOF for bit 0.
const std::initializer_list<const char*> kPostCompositeDefines[REPostProcess::kCompositeCount] = {
    {}, {"DOF"}, {"AA"}, {"AA", "DOF"}, {"NOISE"}, {"NOISE", "DOF"}, {"NOISE", "AA"}, {"NOISE", "AA", "DOF"}};

// Full-screen drawing from the pass-through vertex shader.
void PostUseShaders(Gfx& gfx, ShaderBuffer* pixelShader) {
  GfxRenderState& state = gfx.GetPendingState();
  state.SetDepthMode(kPostDepthOff);
  state.SetVertexShader(RenderEffect::GetDummyVertexShader());
  state.SetPixelShader(pixelShader);
  gfx.GetFixedFunctionState().SetUseFixedFunctionVS(false);
  gfx.GetFixedFunctionState().SetUseFixedFunctionPS(false);
  gfx.MarkDirty();
}

// Resolves the current colour target, drawn without depth, into a texture.
void PostResolveInto(Gfx& gfx, TextureBuffer* texture) {
  if (!texture) return;
  // The states are applied by hand because no draw call stands between this change and the
  // resolve.
  gfx.GetPendingState().depthStencil = nullptr;
  gfx.MarkDirty();
  gfx.ApplyStates(false);
  gfx.ResolveToTexture(texture, 0, nullptr, false);
}

void PostClampUV(GfxRenderState& state, int sampler) {
  state.SetSamplerWrapU(sampler, false);
  state.SetSamplerWrapV(sampler, false);
}

// The node the camera names, else the frame's active GFX effect.
const GfxEffectValues* PostChooseGfxEffect(const MasterRA& master) {
  // A node named by the camera has the last word: if the source finds no effect for it the result
  // is null, and the frame's effect is not used instead.
  Camera* camera = CastToCamera(master.GetCamera());
  Entity* node = camera ? camera->GetGfxEffectNode() : nullptr;
  if (!node) return master.GetGfxEffect();
  GfxEffectSource* source = GetGfxEffectSource();
  return source ? source->FindNode(node) : nullptr;
}

}  // namespace

REPostProcess::REPostProcess() {
  Gfx* gfx = Gfx::GetInstance();
  for (int k = 0; k < kCompositeCount; ++k)
    composite[k] = gfx ? gfx->GetShader(SHADER_PIXEL, "PostProcessPS", kPostCompositeDefines[k], "ps_3_0") : nullptr;
  edgeVisualizer = gfx ? gfx->GetShader(SHADER_PIXEL, "PostProcessPS", {"AA", "EDGE_DETECT_VISUALIZE"}, "ps_3_0") : nullptr;
  bloomFilter = gfx ? gfx->GetShader(SHADER_PIXEL, "BloomControlFilterPS", nullptr, "") : nullptr;
}

RenderEffect* REPostProcess::Create() { return new (std::nothrow) REPostProcess(); }

void REPostProcess::ResetNoiseAnimation() {
  s_noiseTimer = 0.0f;
  s_noiseFlip = 0;
}

bool REPostProcess::IsActive() const {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfxEffect || !gfx) return false;
  // The fill mode sits in the top two bits of wordA. A mode other than solid makes the effect
  // inactive, and Begin then turns filters, depth of field and anti-aliasing off together.
  const int fillMode = static_cast<int>((gfx->GetPendingState().wordA >> 30) & 3);
  return fillMode == kPostFillSolid;
}

void REPostProcess::Begin(int) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  gfxEffect = PostChooseGfxEffect(*master);
  const bool active = IsActive();
  const bool filters = active && gfxEffect->enableFilters;
  const bool dof = active && gfxEffect->enableDOF;
  RenderOptionsSource* options = GetRenderOptionsSource();
  const bool aa = active && gfxEffect->enableAA && options &&
                  options->GetTruth("renderOptions_renderAntialiasing", false);
  const RenderTargetEntry& quarter = master->GetTarget(kPostQuarterEntry);
  // The copy below resolves whatever colour target is current, so it has to follow the downscale
  // directly, before FilterBloom binds the bloom surface.
  DownScale2x2(master->GetTarget(kPostSceneEntry).texture, quarter.texture, quarter.surface);
  // Only the anti-aliasing composite reads the plain quarter-size scene.
  if (aa) PostResolveInto(*gfx, master->GetTarget(kPostPlainQuarterEntry).texture);
  FilterBloom(filters);
  const RenderTargetEntry& bloom = master->GetTarget(kPostBloomEntry);
  GaussianBlur(bloom.texture, bloom.surface);
  BindComposite(dof, aa);
  // Runs after BindComposite because that call restores the render states, while this one binds
  // the noise texture to sampler 3.
  const bool noise = SetColourConstants(filters);
  // The index packs the switches as bits: noise on, anti-aliasing off and depth of field on give 4
  // + 0 + 1 = 5, the NOISE and DOF entry. The edge visualizer can replace the composite only while
  // anti-aliasing is on.
  ShaderBuffer* shader = aa && gfxEffect->edgeDetectVisualize ? edgeVisualizer
                                                                : composite[4 * noise + 2 * aa + dof];
  gfx->GetPendingState().SetPixelShader(shader);
  gfx->MarkDirty();
  const RenderTargetEntry& plain = master->GetTarget(kPostPlainQuarterEntry);
  const int pw = plain.texture ? plain.texture->GetWidth() : 1, ph = plain.texture ? plain.texture->GetHeight() : 1;
  const Vector4 rect = master->GetView().ToTextureRect(pw, ph, pw, ph);
  gfx->SetPixelShaderConstant(11, &rect.x);
  DrawViewportQuad(gfx->GetResolutionWidth(), gfx->GetResolutionHeight(), pw, ph, pw, ph);
}

void REPostProcess::FilterBloom(bool filters) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  const RenderTargetEntry& bloom = master->GetTarget(kPostBloomEntry);
  const RenderTargetEntry& quarter = master->GetTarget(kPostQuarterEntry);
  if (!bloom.texture || !quarter.texture) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = bloom.surface;
  state.samplers[0].texture = quarter.texture;
  PostUseShaders(*gfx, bloomFilter);
  // With the filters off both controls are zero, but the pass still runs, so the bloom texture is
  // rewritten instead of keeping an older image.
  const float control[4] = {filters ? gfxEffect->bloomBrightness : 0.0f, filters ? gfxEffect->bloomContrast : 0.0f,
                            0.0f, 0.0f};
  gfx->SetPixelShaderConstant(0, control);
  const int qw = quarter.texture->GetWidth(), qh = quarter.texture->GetHeight();
  DrawViewportQuad(bloom.texture->GetWidth(), bloom.texture->GetHeight(), qw, qh, qw, qh);
  PostResolveInto(*gfx, bloom.texture);
}

void REPostProcess::BindComposite(bool dof, bool aa) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = nullptr;
  PostUseShaders(*gfx, nullptr);
  state.samplers[0].texture = master->GetTarget(kPostSceneEntry).texture;
  state.samplers[1].texture = master->GetTarget(kPostBloomEntry).texture;
  // Stale material bloom of an earlier frame must not show.
  state.samplers[2].texture =
      master->IsBloomDone() ? master->GetTarget(kPostMaterialBloomEntry).texture : gfx->GetFallbackTexture();
  PostClampUV(state, 1);
  PostClampUV(state, 2);
  Vector4 texel;
  gfx->SetScreenTexelConstant(&texel, 5);
  if (dof || aa) {
    state.samplers[13].texture = master->GetTarget(kPostDepthInfoEntry).texture;
    PostClampUV(state, 13);
    // Only the low byte of the sampler state is replaced. Point filtering keeps the depths of
    // neighbouring pixels from being averaged into a distance at which no surface lies.
    state.samplers[13].state = (state.samplers[13].state & ~0xFFu) | kPostFilterPoint;
    state.SetSamplerMipFilter(13, false);
  }
  if (dof) {
    const GfxEffectValues& fx = *gfxEffect;
    const float focus[4] = {fx.focalDist, fx.focalNearFallOff, fx.focalFarFallOff, fx.maxFocalBlur};
    const float sky[4] = {fx.skyBoxBlur, fx.focalNearFallOff, fx.focalFarFallOff, fx.maxFocalBlur};
    gfx->SetPixelShaderConstant(3, focus);
    gfx->SetPixelShaderConstant(4, sky);
  }
  if (aa) {
    // The gradient is an exponent and the cutoff counts quarters: a gradient of 3 and a cutoff of
    // 2 upload 8 and 0.5.
    const float edge[4] = {std::pow(2.0f, gfxEffect->edgeDetectGradient),
                           static_cast<float>(gfxEffect->edgeDetectCutoff) * 0.25f, 0.0f, 0.0f};
    gfx->SetPixelShaderConstant(6, edge);
    state.samplers[4].texture = master->GetTarget(kPostPlainQuarterEntry).texture;
    const float x = texel.x, y = texel.y;
    // Offsets of the eight surrounding texels, clockwise from the upper left and two to a
    // register, so they fill c7 to c10. Begin puts the view rectangle into c11, right behind them.
    const float neighbours[16] = {-x, -y, 0.0f, -y, x, -y, x, 0.0f, x, y, 0.0f, y, -x, y, -x, 0.0f};
    gfx->SetPixelShaderConstants(7, neighbours, 4);
  }
  gfx->MarkDirty();
}

bool REPostProcess::SetColourConstants(bool filters) {
  Gfx* gfx = Gfx::GetInstance();
  float c0[4] = {0.0f, 0.0f, 0.0f, 0.0f}, c1[4] = {1.0f, 1.0f, 1.0f, 0.0f}, c2[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const GfxEffectValues* fx = gfxEffect;
  TextureBuffer* noiseTexture = filters ? fx->noiseTexture : nullptr;
  const bool noise = noiseTexture && fx->noiseIntensity > 0.0f;
  if (filters) {
    c0[0] = fx->bloomWeight, c0[1] = fx->brightness, c0[2] = fx->saturation, c0[3] = fx->contrast;
    c1[0] = fx->tintColor.x, c1[1] = fx->tintColor.y, c1[2] = fx->tintColor.z, c1[3] = fx->tintPower;
    // A gamma of 0 or below would put an infinity (a black picture) into
    // the shader: such a gamma leaves the picture as it is.
    c2[3] = fx->gamma > 0.0f ? 1.0f / fx->gamma : 1.0f;
  }
  if (noise) {
    gfx->GetPendingState().samplers[3].texture = noiseTexture;
    gfx->MarkDirty();
    const int nw = noiseTexture->GetWidth(), nh = noiseTexture->GetHeight();
    // This divides integers, so the repeat count is whole: 1280 over 256 gives 5, and 720 over 256
    // gives 2.
    c2[0] = static_cast<float>(gfx->GetResolutionWidth() / (nw > 0 ? nw : 1));
    c2[1] = static_cast<float>(gfx->GetResolutionHeight() / (nh > 0 ? nh : 1));
    if (s_noiseFlip & 1) c2[0] = -c2[0];
    if (s_noiseFlip & 2) c2[1] = -c2[1];
    // Time adds up only in calls that draw noise. With frames of 0.04 s the sum passes 0.1 on the
    // third, which sets the timer to zero and drops the extra 0.02. The signs above are already
    // set, so the new flip shows from the next call.
    s_noiseTimer += gfx->GetFrameTime();
    if (s_noiseTimer > kNoiseFlipInterval) {
      s_noiseTimer = 0.0f;
      s_noiseFlip = (s_noiseFlip + 1) % 4;
    }
    c2[2] = fx->noiseIntensity;
  }
  gfx->SetPixelShaderConstant(0, c0);
  gfx->SetPixelShaderConstant(1, c1);
  gfx->SetPixelShaderConstant(2, c2);
  return noise;
}
