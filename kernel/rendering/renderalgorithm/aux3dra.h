#pragma once
// The auxiliary 3D pass inside a pipe's picture: the 3D sprites in 64
// priority layers (far first within a layer), the geometry-effect nodes
// and the decals between layers 31 and 32, the editor annotations last;
// and the lens flares, which the deferred pipe draws at the end of its
// picture.
#include "kernel/rendering/renderalgorithm/renderalgorithm.h"
#include "kernel/scenegraph/sprite.h"
#include "libs/toolbox/vec.h"

class OverlayNode;

class Aux3DRA : public RenderAlgorithm {
public:
  static constexpr int kLayerCount = Sprite::kPriorityLayerCount;
  // Layers below this one draw before the geometry effects.
  static constexpr int kSplitLayer = 32;
  static constexpr int kMemoryCategory = 76;

  Aux3DRA();

  // The singleton, made on first use (null when the allocation fails).
  static Aux3DRA* GetInstance();
  static void DestroyInstance();

  // Every enabled, visible 3D sprite whose sphere meets the view goes to
  // its layer; each layer far first.
  void Prepare() override;
  // Layers 0-31, the shown geometry effects, the decals, layers 32-63, the
  // annotations.
  void Render() override;
  // Every shown lens flare in the view that no occluder hides.
  void DrawLensFlares();

  const vec<Sprite*>& GetLayer(int index) const { return layers[index]; }

private:
  void DrawLayers(int first, int end);

  vec<Sprite*> layers[kLayerCount];
  vec<OverlayNode*> nodes;
};
