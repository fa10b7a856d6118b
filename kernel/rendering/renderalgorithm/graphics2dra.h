#pragma once
// The 2D overlay: the 2D sprites in 64 priority layers, twice over. Sprites
// that want post-processing draw into the scene's picture before it is
// post-processed (once per view); the others draw on the back buffer after
// all views (once per frame), followed by the texture visualisers and the
// scene's own 2D drawing. Within a layer sprites keep the order of the
// sprite registry.
#include "kernel/rendering/renderalgorithm/renderalgorithm.h"
#include "kernel/scenegraph/sprite.h"
#include "libs/toolbox/vec.h"

class Graphics2DRA : public RenderAlgorithm {
public:
  static constexpr int kLayerCount = Sprite::kPriorityLayerCount;
  static constexpr int kMemoryCategory = 76;

  Graphics2DRA();

  // The singleton, made on first use (null when the allocation fails).
  static Graphics2DRA* GetInstance();
  static void DestroyInstance();

  // Once a frame, before the views.
  void Prepare() override;
  // The pre-post-processing layers, into the current target.
  void DrawPrePostLayers();
  // The main layers, the texture visualisers and the scene's 2D drawing,
  // on the back buffer.
  void Render() override;

  const vec<Sprite*>& GetMainLayer(int index) const { return mainLayers[index]; }
  const vec<Sprite*>& GetPrePostLayer(int index) const { return prePostLayers[index]; }

private:
  vec<Sprite*> mainLayers[kLayerCount];
  vec<Sprite*> prePostLayers[kLayerCount];
};
