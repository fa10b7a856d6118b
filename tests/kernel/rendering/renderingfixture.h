#pragma once
// A graphics device of a chosen size over the recording Direct3D 9 layer,
// with the engine's shader files in a temporary engine folder; it draws for
// real when a GL context can be made. Tears down the master render
// algorithm, the effect manager and the device after each test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "tests/support/tempdir.h"

class RenderingTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  void CreateDevice(int width, int height);
  bool Draws() const { return gfx && gfx->GetDevice()->HasRenderer(); }
  // Compiles and creates every shader the device has been asked for.
  void CompileShaders();
  std::vector<D3D9Call> CallsOf(D3D9CallKind kind) const;
  // For each draw recorded since the device was made, in order, the device
  // texture bound on that sampler when it was made (null before any).
  std::vector<const void*> TexturesAtDraws(uint32_t sampler) const;
  // For each recorded draw, in order, the name of the innermost event it
  // was made in ("" outside every event).
  std::vector<std::string> EventsOfDraws() const;
  // A texture of one level filled from argb(x, y).
  TextureBuffer* MakeTexture(int width, int height, uint32_t (*argb)(int x, int y));
  // The top-level pixel (A8R8G8B8) of a render-target texture.
  static uint32_t Pixel(TextureBuffer* texture, int x, int y) { return texture->GetTopLevelSurface()->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)); }
  // Channel c (0 blue, 1 green, 2 red, 3 alpha).
  static int Channel(uint32_t colour, int c) { return static_cast<int>((colour >> (8 * c)) & 0xFF); }

  ScopedTempDir dir;
  GfxDx9* gfx = nullptr;
};
