/*
 * Packs up to two positional lights into a block of shader registers and uploads it with their
 * shadow maps, and sets the constants of a directional light. SetLightColours and
 * SetLightPositions fill different registers of the block and may run in either order, but both
 * must run before SetPixelShadowConstants or SetVertexShadowConstants sends it. Positions and
 * directions are in object space, so the block has to be refilled when the world matrix changes.
 */
#include "kernel/rendering/rendereffect/forwardlights.h"

#include <algorithm>
#include <cmath>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/light.h"
#include "libs/adapter/dx9/gfx.h"

namespace {

const float kForwardDegrees = 0.017453292f;
const float kForwardAttnStartLimit = 0.99f;
const float kForwardConeRatioLimit = 0.99f;
// Cones of 90 degrees or more would put cos(inner) at or below zero.
const float kForwardWidestCone = 89.9f;
const Matrix44 kForwardDefaultProjector;

const Light* ForwardLightOf(const LightConfiguration& set, int k) { return k == 0 ? set.light0 : set.light1; }

// Clamps the count to 0..2, as the set has two light fields; a field within the count may still be
// null.
int ForwardLightCount(const LightConfiguration& set) { return std::min(std::max(set.count, 0), 2); }

bool ForwardHasShadowMap(const Light& light) {
  MasterRA* master = MasterRA::GetInstance();
  return master && light.shadowMapIndex >= 0 && light.shadowMapIndex < master->GetShadowMapCount();
}

// The slope of a line that is 1 at the start of the falloff and 0 at the range: range 20 and start
// 0.5 give -0.1, and with the offset 2 the line is 1 at 10 and 0 at 20.
float ForwardAttenuationSlope(const Light& light) {
  const float range = light.GetRange(), start = std::min(light.GetAttnStart(), kForwardAttnStartLimit);
  return -1.0f / (range - range * start);
}

// Callers must check ForwardHasShadowMap first; neither the master nor the index is tested here.
Matrix44 ForwardShadowTextureMatrix(const Light& light, const Matrix44& world) {
  return world * light.shadowMatrix * MasterRA::GetInstance()->GetShadowMap(light.shadowMapIndex).texMatrix;
}

Vector ForwardEye() {
  MasterRA* master = MasterRA::GetInstance();
  return master ? master->GetView().eye.GetVector() : Vector(0.0f, 0.0f, 0.0f);
}

// Without a map the stage gets the default texture and the matrix registers keep their old
// content.
void ForwardBindShadowMap(Gfx& gfx, const Light* light, const Matrix44& world, int matrixRegister, int stage) {
  GfxRenderState& state = gfx.GetPendingState();
  if (light && ForwardHasShadowMap(*light)) {
    gfx.SetVertexShaderMatrix(matrixRegister, ForwardShadowTextureMatrix(*light, world));
    state.samplers[stage].texture = MasterRA::GetInstance()->GetShadowMap(light->shadowMapIndex).depth;
  } else {
    state.samplers[stage].texture = gfx.GetDefaultTexture(0);
  }
  gfx.MarkDirty();
}

}  // namespace

ForwardLightBlock::ForwardLightBlock() {
  for (Vector4& r : registers) r = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
}

void SetLightColours(const LightConfiguration* set, ForwardLightBlock& block) {
  if (!set) return;
  const int count = ForwardLightCount(*set);
  const Vector eye = ForwardEye();
  for (int k = 0; k < 2; ++k) {
    Vector4* r = &block.registers[4 * k];
    const Light* light = k < count ? ForwardLightOf(*set, k) : nullptr;
    if (!light) {
      // An unused slot is zeroed completely, position included, so that no earlier light shines on
      // from it.
      for (int i = 0; i < 4; ++i) r[i] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
      continue;
    }
    // The light's own fade: 1 without an end, a hard cut when start and end
    // meet.
    const float fade = light->GetDistanceFade(eye);
    const Vector4 c = light->GetColor() * (light->m_brightness * fade);
    const bool shadowed = light->m_causeShadows && ForwardHasShadowMap(*light);
    r[2] = Vector4(c.x, c.y, c.z, shadowed ? light->m_shadowPower : 0.0f);
    const float a = ForwardAttenuationSlope(*light);
    const float inner = std::cos(std::min(light->GetInnerConeAngle(), kForwardWidestCone) * kForwardDegrees);
    const float outer = std::cos(std::min(light->GetOuterConeAngle(), kForwardWidestCone) * kForwardDegrees);
    // Usually 1 / (inner - outer), so that cosine * v - outer * v runs from 0 at the outer cone to
    // 1 at the inner. Angles of 30 and 60 degrees give cosines 0.866 and 0.5, v = 2.73 and an
    // offset of 1.37. The ratio limit keeps the divisor above zero when both cones are equal.
    const float v = 1.0f / (inner * (1.0f - std::min(outer / inner, kForwardConeRatioLimit)));
    r[3] = Vector4(a, -a * light->GetRange(), v, outer * v);
  }
}

void SetLightPositions(const LightConfiguration* set, const Matrix44& inverseWorld, ForwardLightBlock& block) {
  if (!set) return;
  const int count = ForwardLightCount(*set);
  for (int k = 0; k < count; ++k) {
    const Light* light = ForwardLightOf(*set, k);
    if (!light) continue;
    Vector4* r = &block.registers[4 * k];
    const Vector p = inverseWorld.TransformPoint(light->GetWorldPos());
    // The fourth component tells the kinds apart: 0 for a spot light, 1 for the others.
    r[0] = Vector4(p, light->GetLightType() == LIGHT_SPOT ? 0.0f : 1.0f);
    const Vector z = inverseWorld.TransformDirection(light->GetWorldMatrix().GetRow(2));
    // Scale in the world matrix changes the length of the direction, hence the normalisation; a
    // zero vector stays zero and is not divided.
    const float length = std::sqrt(z.LengthSquared());
    r[1] = length > 0.0f ? Vector4(z * (1.0f / length), 0.0f) : Vector4(0.0f, 0.0f, 0.0f, 0.0f);
  }
}

void SetPixelShadowConstants(const LightConfiguration* set, const Matrix44& world, const ForwardLightBlock& block,
                             int blockLights) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !set || ForwardLightCount(*set) == 0 || !set->light0) return;
  const Light* first = set->light0;
  GfxRenderState& state = gfx->GetPendingState();
  Texture* projected = first->m_textured ? first->GetTextureRef() : nullptr;
  TextureBuffer* projector = projected ? projected->GetBuffer(MAPSLOT_DIFFUSE, 0) : nullptr;
  if (projector) {
    // Leads from object space to world space, into the light's own space and through its texture
    // projection.
    gfx->SetPixelShaderMatrix(24, world * first->GetWorldMatrix().GetInverse() * first->GetTextureProjection());
    state.samplers[13].texture = projector;
  } else {
    gfx->SetPixelShaderMatrix(24, kForwardDefaultProjector);
    state.samplers[13].texture = gfx->GetDefaultTexture(0);
  }
  gfx->MarkDirty();
  const int count = ForwardLightCount(*set);
  // Both stages are set even with one light, so stage 9 does not keep the map of an earlier set.
  for (int k = 0; k < 2; ++k)
    ForwardBindShadowMap(*gfx, k < count ? ForwardLightOf(*set, k) : nullptr, world, k == 0 ? 12 : 16, 8 + k);
  // At least one light's registers go up, and no more than the block holds.
  const int lights = std::min(std::max(blockLights, 1), ForwardLightBlock::kLights);
  gfx->SetPixelShaderConstants(32, block.Data(), lights * ForwardLightBlock::kRegistersPerLight);
}

void SetVertexShadowConstants(const LightConfiguration* set, const Matrix44& world, const ForwardLightBlock& block,
                              int matrixRegister, int firstStage, int blockRegister) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !set) return;
  const int count = ForwardLightCount(*set);
  // A matrix takes four registers, so the second light's starts at matrixRegister + 4. Stages
  // beyond the light count are left as they were.
  for (int k = 0; k < count; ++k)
    ForwardBindShadowMap(*gfx, ForwardLightOf(*set, k), world, matrixRegister + 4 * k, firstStage + k);
  gfx->SetVertexShaderConstants(blockRegister, block.Data(), ForwardLightBlock::kRegisters);
}

void SetDirectionalLightConstants(const Light* light) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  if (!light) {
    gfx->SetPixelShaderBoolConstant(0, false);
    gfx->SetPixelShaderBoolConstant(1, false);
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gfx->SetPixelShaderConstant(4, none);
    gfx->SetVertexShaderConstant(55, none);
    return;
  }
  const Vector4 colour = light->GetColor() * light->m_brightness;
  gfx->SetPixelShaderBoolConstant(0, true);
  gfx->SetPixelShaderBoolConstant(1, light->m_causePOMShadows != 0);
  gfx->SetVertexShaderConstant(55, &colour.x);
  // Without a shadow map the strength in the fourth component is 0, and c2 and stage 7 keep their
  // content.
  if (!ForwardHasShadowMap(*light)) {
    const float c[4] = {colour.x, colour.y, colour.z, 0.0f};
    gfx->SetPixelShaderConstant(4, c);
    return;
  }
  const float c[4] = {colour.x, colour.y, colour.z, light->m_shadowPower};
  gfx->SetPixelShaderConstant(4, c);
  GfxSamplerState& stage = gfx->GetPendingState().samplers[7];
  stage.texture = MasterRA::GetInstance()->GetShadowMap(light->shadowMapIndex).depth;
  stage.state &= ~(3u << 8);
  gfx->MarkDirty();
  const float a = ForwardAttenuationSlope(*light);
  // The first two values are the slope and offset of the range falloff; the third is 1 when the
  // slope is not positive, as for any positive range.
  const float fade[4] = {a, -a * light->GetRange(), a <= 0.0f ? 1.0f : 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(2, fade);
}
