#pragma once
// A graphics device that draws on the GL backend into a 64 x 64 target,
// with the engine's built-in shaders and the test shaders of
// tests/data/shaders in a temporary engine folder. Tests skip themselves
// when no GL context can be made (VELMAR_GFX=record). The device's window
// (and so its main render target) is 640 x 360 unless a fixture sets
// windowWidth and windowHeight before SetUp.
#include <gtest/gtest.h>

#include <string>

#include "libs/adapter/dx9/gfxdx9.h"
#include "tests/support/tempdir.h"

// One vertex of format 0: clip position, colour, texture coordinate.
struct PixelTestVertex {
  float x, y, z, w;
  uint32_t colour;
  float u, v;
};

class GfxPixelTest : public ::testing::Test {
public:
  static const int kSize = 64;

protected:
  void SetUp() override;
  void TearDown() override;

  // A shader of the engine folder, compiled and created now.
  ShaderBuffer* Shader(int kind, const char* name, std::initializer_list<const char*> defines = {});
  // Starts a draw: default states, the target (and depth surface) bound,
  // the given shaders (null: the built-in fixed-function ones).
  void Begin(ShaderBuffer* vertexShader, ShaderBuffer* pixelShader);
  // A rectangle in pixels, Direct3D 9 style (pixel centres on whole
  // coordinates), at depth z, as two triangles of the quad order of DrawQuad2D.
  void DrawRect(float x0, float y0, float x1, float y1, float z, uint32_t colour, float u0 = 0, float v0 = 0,
                float u1 = 1, float v1 = 1);
  // A triangle of three pixel positions, in the order given.
  void DrawTriangle(const float (*corners)[2], float z, uint32_t colour);
  // The target's pixel (A8R8G8B8), read back.
  uint32_t Pixel(int x, int y) const;
  // A pixel of the device's main render target (where text and the 2D
  // pass draw), read back.
  uint32_t MainPixel(int x, int y) const;
  IDirect3DDevice9* Device() const { return gfx->GetDevice(); }
  // Creates the depth-stencil surface the next Begin binds.
  void UseDepthStencil();

  int windowWidth = 640;
  int windowHeight = 360;
  ScopedTempDir dir;
  GfxDx9* gfx = nullptr;
  TextureBuffer* target = nullptr;
  SurfaceBuffer* depth = nullptr;
};

// The A8R8G8B8 word of four floats as the target stores them.
uint32_t PixelTestColour(float r, float g, float b, float a);
// Channel c (0 blue, 1 green, 2 red, 3 alpha) of an A8R8G8B8 word.
inline int PixelTestChannel(uint32_t colour, int c) { return static_cast<int>((colour >> (8 * c)) & 0xFF); }
// Every channel of a within tolerance of b.
::testing::AssertionResult PixelTestNear(uint32_t a, uint32_t b, int tolerance);
