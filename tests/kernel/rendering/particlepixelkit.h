#pragma once
// Particle sprites on a deferred-effect target: draws particle render
// instances with the particle effect into the scene colour entry (cleared
// to black) and finds the lit pixels around a projected point.
#include <cstdint>
#include <functional>
#include <utility>

#include "libs/toolbox/vector.h"

class GfxDx9;
class MasterRA;
class REParticles;
class TextureBuffer;
struct RenderInstance;

// Draws instances with effect in the plain pass into entry 2 of master.
void DrawParticlesIntoScene(GfxDx9* gfx, MasterRA* master, REParticles& effect, RenderInstance** instances,
                            int count);
// The pixel position of a world point through master's view on a w x h target.
std::pair<float, float> ProjectToPixel(const MasterRA* master, const Vector& p, int w, int h);

// The lit pixels (any colour channel non-zero) within radius pixels of a
// point: their mean pixel centre and count; each is also handed to visit.
struct LitSpot {
  double x = 0.0, y = 0.0;
  int count = 0;
};
LitSpot FindLitPixels(TextureBuffer* target, int w, int h, std::pair<float, float> centre, int radius,
                      const std::function<void(int x, int y, uint32_t pixel)>& visit = nullptr);
