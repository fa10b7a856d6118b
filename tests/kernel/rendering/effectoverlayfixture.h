#pragma once
// A device with a 64 x 64 target (bound by every restore), the master
// algorithm, the script kit, the scene-graph and effect node types (which
// install the overlay node source), a texture kit and an injected frame
// clock, for lens flares and
// geometry effects as the overlay passes draw them. The eye is at the
// origin looking along +z with a 90 degree view (aspect 1) from 0.5 to 100,
// so a point (x, y, z) in view lands on pixel (32 + 32 x / z, 32 - 32 y / z).
#include <memory>
#include <vector>

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/fakeanimsceneframe.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

class Entity;
class Node;

class EffectOverlayTest : public RenderingTest {
protected:
  static constexpr int kSize = 64;

  void SetUp() override;
  void TearDown() override;
  // A node of a registered native type; the fixture deletes the roots.
  template <typename T>
  T* Make(const char* typeName, Node* parent = nullptr) {
    return static_cast<T*>(MakeEntity(typeName, parent));
  }
  Entity* MakeEntity(const char* typeName, Node* parent);
  // A one-level 4 x 4 texture of argb(x, y) loaded through the asset kit.
  Texture* LoadTexture(const char* path, uint32_t (*argb)(int x, int y));
  // Restores the render state onto the test's target and clears colour and
  // depth to black and far.
  void ClearTarget();
  uint32_t TargetPixel(int x, int y) const { return Pixel(target, x, y); }
  // Ends the frame: the device presents and its frame counter advances.
  void EndFrame();
  // The pixel a world point lands on.
  static void PixelOf(const Vector& p, float* x, float* y) {
    *x = kSize * 0.5f * (1.0f + p.x / p.z);
    *y = kSize * 0.5f * (1.0f - p.y / p.z);
  }

  std::unique_ptr<ScriptKit> scripts;
  std::unique_ptr<TextureAssetKit> textures;
  std::unique_ptr<FakeSceneFrame> frame;
  MasterRA* master = nullptr;
  TextureBuffer* target = nullptr;
  SurfaceBuffer* depth = nullptr;
  std::vector<Entity*> roots;
};
