#pragma once
// The base of every effect that draws terrain. The terrain asset drives it
// layer by layer and sector by sector: Begin (2, 3 or 4), then per layer
// SetLayer and SetMaterial, per sector SetDistance, SetLightSet, SetCubeMap
// (cube-reflection sheets only) and Commit right before each draw, then End.
// It is also the scene graph's terrain effect, so terrain nodes reach it
// without knowing the renderer; their SetLightConfiguration is SetTerrain.
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "kernel/scenegraph/sceneassets.h"

class Light;
class Texture;
class TextureBuffer;
class TextureSheet;
struct LightConfiguration;

class RETerrain : public RenderEffect, public TerrainRenderEffect {
public:
  void Begin(int pass) override = 0;
  void End() override {}
  void SetTransform(const Matrix44& world) override = 0;
  void SetLightConfiguration(Entity* node) override { SetTerrain(node); }

  // The material of the layer or overlay patch that follows.
  virtual void SetMaterial(TextureSheet* sheet) = 0;
  // The index of the material layer being drawn.
  virtual void SetLayer(int layer) = 0;
  // Applies the cached state; called right before each draw.
  virtual void Commit() = 0;
  // What follows is per sector or patch, for the effects that use it: the
  // cube map of the next draws (sheets with a cube reflection; null for
  // none), the distance and the positional lights of the sector or patch
  // about to be drawn.
  virtual void SetCubeMap(TextureBuffer*) {}
  virtual void SetDistance(float) {}
  virtual void SetLightSet(const LightConfiguration*, float) {}

protected:
  // VS c6 = (layer / 255, 0, 0, 0): the shaders weigh each vertex by
  // whether its colour's top byte is that layer.
  static void SetLayerRegister(int layer);
  // The alpha carries the layer weight: an alpha test would cut the layers
  // short of their border cells, so terrain draws never alpha-test.
  static void DisableAlphaTest();
};
