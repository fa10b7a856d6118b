/*
 * Fades, places and draws one flare element when its manager asks. Draw multiplies the facing
 * fade, the view fade, a distance fade and the opacities into one alpha, then submits a textured
 * quad placed relative to the screen centre. The cosines, size factor and opacity modifier come
 * from the manager, and the per-camera fade and earlier camera position from the record, so the
 * manager must have computed them for the current camera before it calls Draw.
 */
#include "kernel/scenegraph/effects/lensflare.h"

#include <algorithm>
#include <cmath>

#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/effects/lensflaremanager.h"
#include "libs/adapter/dx9/gfx.h"

EntityType* LensFlare::s_type = nullptr;

namespace {

const float kDegreesToRadians = 3.14159265359f / 180.0f;
// From this facing angle up there is no facing fade.
const float kNoFacingFadeAngle = 170.0f;
const int kFlareBlendOne = 2, kBlendSrcColour = 3, kBlendInvSrcColour = 4;

float CosDegrees(float degrees) { return std::cos(degrees * kDegreesToRadians); }
float FlareSaturate(float x) { return std::min(1.0f, std::max(0.0f, x)); }

}  // namespace

LensFlare::LensFlare(EntityType* type)
    : Node(type),
      m_blendMode(BLEND_ADDITIVE),
      m_opacity(1.0f),
      m_offset(0.0f),
      m_colour(1.0f, 1.0f, 1.0f, 1.0f),
      m_size(100.0f),
      m_fadeCameraAngle1(20.0f),
      m_fadeCameraAngle2(40.0f),
      m_blindDiming(0.8f),
      m_fadeFlareAngle(180.0f),
      m_inverseFlareAngle(false),
      m_maxDistance(100.0f),
      m_distanceSizeScale(0.0f),
      m_cosAngle1(CosDegrees(20.0f)),
      m_cosAngle2(CosDegrees(40.0f)),
      m_cosFlareAngle(CosDegrees(180.0f)) {}

const char* LensFlare::GetTexture() const { return TextureRefName(m_texture); }
void LensFlare::SetTexture(const char* name) { LoadTextureRef(m_texture, name); }

// GetViewFade reads the cosine, not the degrees, so both must change together.
void LensFlare::SetFadeCamaraAngle1(float degrees) {
  m_fadeCameraAngle1 = degrees;
  m_cosAngle1 = CosDegrees(degrees);
}

void LensFlare::SetFadeCamaraAngle2(float degrees) {
  m_fadeCameraAngle2 = degrees;
  m_cosAngle2 = CosDegrees(degrees);
}

void LensFlare::SetFadeFlareAngle(float degrees) {
  m_fadeFlareAngle = degrees;
  m_cosFlareAngle = CosDegrees(degrees);
}

// Fades linearly in the cosine, not in the angle. At 60 degrees range is 0.5, so a facing cosine
// of 0.75 gives a = 0.25 and a fade of 0.5. The inverse mode measures from side-on instead, where
// the cosine is 0. An angle of 0 leaves no range, so just a exactly aligned source passes.
float LensFlare::GetFacingFade(float facingCosine) const {
  if (m_fadeFlareAngle >= kNoFacingFadeAngle) return 1.0f;
  const float a = m_inverseFlareAngle ? std::fabs(facingCosine) : 1.0f - std::max(facingCosine, 0.0f);
  const float range = 1.0f - m_cosFlareAngle;
  if (range <= 0.0f) return a <= 0.0f ? 1.0f : 0.0f;
  return std::max(0.0f, 1.0f - a / range);
}

// Below c1 the fade climbs from 0 at c2 to 1 at c1; above it, it falls towards m_blindDiming as
// the camera looks straight at the source. With 20 and 40 degrees and dimming 0.8, v = 0.853 gives
// about 0.5, v = c1 gives 1 and v = 1 gives 0.8. A c1 above 0.99 skips the second branch, whose
// divisor 1 - c1 would be near 0.
float LensFlare::GetViewFade(float v) const {
  const float c1 = m_cosAngle1, c2 = m_cosAngle2;
  if (c1 > 0.99f || c1 >= v) return c1 != c2 ? FlareSaturate((v - c2) / (c1 - c2)) : (v >= c1 ? 1.0f : 0.0f);
  return (1.0f - m_blindDiming) / (1.0f - c1) * (1.0f - v) + m_blindDiming;
}

void LensFlare::Draw(const float centre[2], const float source[2], const LensFlareManager& manager,
                     const LensFlareCameraRecord& record) {
  Gfx* gfx = Gfx::GetInstance();
  TextureBuffer* texture = LoadedColourBuffer(m_texture.Get());
  if (!gfx || !texture) return;
  const float fade = GetFacingFade(manager.GetFacingCosine()) * GetViewFade(manager.GetViewCosine());
  if (fade == 0.0f) return;
  // The record still holds the camera position of an earlier draw here, because Render stores the
  // new one after the elements are drawn.
  const float e = std::sqrt((record.cameraPosition - manager.GetWorldPos()).LengthSquared());
  const float distanceFade = m_maxDistance > 0.0f ? 1.0f - FlareSaturate(e / m_maxDistance) : 0.0f;
  const float alpha = distanceFade * manager.GetOpacityModifier() * record.fade * fade * m_opacity;
  m_colour.w = alpha;
  // A quad of alpha 0 adds nothing (the first frame after a camera switch).
  if (alpha <= 0.0f) return;
  GfxRenderState& state = gfx->GetPendingState();
  // Any other mode keeps the one/one blend that DrawElements set.
  if (m_blendMode == BLEND_NORMAL) state.SetBlendFunc(kBlendSrcColour, kBlendInvSrcColour);
  else if (m_blendMode == BLEND_ADDITIVE) state.SetBlendFunc(kBlendSrcColour, kFlareBlendOne);
  state.samplers[0].texture = texture;
  gfx->MarkDirty();
  // With the centre at 640 and the source at 840, offset 0.5 gives 540, across the centre, and
  // offset -1 gives 840, on the source.
  const float p[2] = {centre[0] - m_offset * (source[0] - centre[0]), centre[1] - m_offset * (source[1] - centre[1])};
  const float k = m_distanceSizeScale > 0.0f && e > 0.0f ? FlareSaturate(1.0f / (e * m_distanceSizeScale)) : 1.0f;
  const float h = manager.GetSizeFactor() * m_size * k;
  // Corrects the width for non-square pixels: 1280x1024 shown at 4:3 gives 1.067, so a height of
  // 100 gets a width of 93.75.
  const float pixelAspect = static_cast<float>(gfx->GetResolutionHeight()) * gfx->GetAspectRatio() /
                            static_cast<float>(gfx->GetResolutionWidth());
  const float w = pixelAspect > 0.0f ? h / pixelAspect : h;
  const float left = p[0] - 0.5f * w, right = p[0] + 0.5f * w, top = p[1] - 0.5f * h, bottom = p[1] + 0.5f * h;
  const float colour[4] = {m_colour.x * alpha, m_colour.y * alpha, m_colour.z * alpha, alpha * alpha};
  const float p0[2] = {left, top}, p1[2] = {left, bottom}, p2[2] = {right, bottom}, p3[2] = {right, top};
  const float uv0[2] = {0, 0}, uv1[2] = {0, 1}, uv2[2] = {1, 1}, uv3[2] = {1, 0};
  gfx->DrawQuad2D(p0, uv0, colour, p1, uv1, colour, p2, uv2, colour, p3, uv3, colour);
}

LensFlare* CastToLensFlare(Entity* entity) {
  if (!entity || !LensFlare::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(LensFlare::s_type) ? static_cast<LensFlare*>(entity) : nullptr;
}
