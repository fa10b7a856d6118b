/*
 * Draws particles into the master's entry 2 and measures where they landed. A test draws first,
 * projects a world point to a pixel, then searches around that pixel in the resolved texture.
 */
#include "tests/kernel/rendering/particlepixelkit.h"

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/reparticles.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/gfxbuffers.h"

void DrawParticlesIntoScene(GfxDx9* gfx, MasterRA* master, REParticles& effect, RenderInstance** instances,
                            int count) {
  gfx->RestoreRenderStates();
  gfx->GetPendingState().renderTargets[0] = master->GetTarget(2).surface;
  const float black[4] = {0, 0, 0, 0};
  gfx->MarkDirty();
  // Binds entry 2 before the clear, which acts on the target bound at that time.
  gfx->ApplyStates(false);
  gfx->Clear(black, 7);
  effect.Begin(RENDERPASS_PLAIN);
  effect.RenderParticles(instances, instances + count);
  effect.End();
  gfx->RestoreRenderStates();
  gfx->GetPendingState().renderTargets[0] = master->GetTarget(2).surface;
  gfx->ResolveToTexture(master->GetTarget(2).texture, 0, nullptr, false);
}

// Clip y points up and pixel y down, hence the flipped sign: on a 200 x 200 target, (0.5, 0.5)
// after the divide gives (150, 50). The point must not have a clip w of 0.
std::pair<float, float> ProjectToPixel(const MasterRA* master, const Vector& p, int w, int h) {
  const Vector4 clip = master->GetView().viewProjection.Transform(Vector4(p, 1.0f));
  return {(clip.x / clip.w * 0.5f + 0.5f) * w, (0.5f - clip.y / clip.w * 0.5f) * h};
}

LitSpot FindLitPixels(TextureBuffer* target, int w, int h, std::pair<float, float> centre, int radius,
                      const std::function<void(int x, int y, uint32_t pixel)>& visit) {
  LitSpot spot;
  const int cx = static_cast<int>(centre.first), cy = static_cast<int>(centre.second);
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      const uint32_t p = target->GetTopLevelSurface()->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      if ((p & 0xFFFFFFu) == 0) continue;
      spot.x += x + 0.5;
      spot.y += y + 0.5;
      ++spot.count;
      if (visit) visit(x, y, p);
    }
  // With nothing lit, the position stays 0, 0 and the division is skipped, so callers must check
  // count.
  if (spot.count > 0) {
    spot.x /= spot.count;
    spot.y /= spot.count;
  }
  return spot;
}
