#pragma once
// What the rows of the deferred pipe share, the main view's and the planar
// reflection's and refraction's alike (the scopes of renderstatescope.h
// besides): buckets, the first terrain and the opening of a material row.
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/renderalgorithm/renderstatescope.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/vec.h"

class Entity;
class RenderEffect;

void DrawBucket(RenderEffect& effect, const vec<RenderRecord>& bucket);
// The first terrain node of the global list, or null.
Entity* FirstTerrain();
// (S), (T) and (D) of a material row, then its pass.
void BeginMaterialRow(RenderEffect& effect, Entity* directional, int pass);
