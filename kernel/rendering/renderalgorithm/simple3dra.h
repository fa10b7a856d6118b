#pragma once
// The forward pipe for devices without shader model 3 (or when the render
// options pick it): per-vertex lighting from an ambient colour and up to
// two positional lights per object; sky, terrain, opaque then blended
// materials, the auxiliary 3D pass and the particles. No reflections,
// refractions, shadows or bloom.
#include "kernel/rendering/renderalgorithm/renderpipe.h"

class Simple3DRA : public RenderPipe {
public:
  // Indices of the effect table the pipe draws with.
  enum {
    EFFECT_VERTEX_LIGHT = 3,
    EFFECT_SIMPLE_TERRAIN = 16,
    EFFECT_SKY_BOX = 23,
    EFFECT_PARTICLES = 25,
  };

  Simple3DRA();

  // The singleton, made on first use (null when the allocation fails).
  static Simple3DRA* GetInstance();
  static void DestroyInstance();
  // Installs GetInstance as the master algorithm's simple pipe.
  static void InstallGetter();

  void Prepare() override;
  void Render() override;

  // The ambient colour of the frame's lights (the default ambient when the
  // scene has no lights of its own or the lights are overridden) and the
  // positional lights in the view; the device takes the ambient colour.
  void GatherForwardLights();

private:
  void DrawTerrainRow();
  void DrawMaterialRows();
  void DrawParticleRow();
};

// The simple pipe's order of the opaque and blended buckets: hardware-skinned
// records after all others; otherwise by mesh, then sheet.
void SortSimpleBucket(vec<RenderRecord>& records);
