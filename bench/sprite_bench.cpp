// 2D sprites against plain quads, on a recording-only device with recording
// off.
//
// Ours: one frame of 5,000 textured 2D sprites with mouse input: the mouse
// update (candidates, hit tests through each screen matrix; the mouse is
// over none of them), then the 2D overlay's bucketing into the 64 layers and
// its run of layers, each sprite setting its states and drawing its quad.
// The peer issues 5,000 Gfx::DrawQuad2D calls of the same corners, UVs and
// colours in a plain loop; the ratio is what the sprite layer costs on top
// of its quads.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "bench/support/renderbench.h"
#include "kernel/rendering/renderalgorithm/graphics2dra.h"
#include "kernel/scenegraph/sprite.h"
#include "tests/support/fakemouse.h"
#include "tests/support/spritetextures.h"

namespace {

const int kSprites = 5000;
struct Quad {
  float p[4][2];
  float uv[4][2];
  float colour[4][4];
};

struct SpriteWorld {
  SpriteWorld() {
    gfx = StartRenderBench();
    textures.colour = gfx->GetWhiteTexture();
    textures.values.renderType = Sprite::kSheetRenderTypeSprite;
    // Off every sprite: below and right of the grid.
    mouse.SetCursorClientPos(639, 359, false);
    for (int i = 0; i < kSprites; ++i) {
      Sprite* sprite = static_cast<Sprite*>(Sprite::s_type->CreateInstance(0));
      sprite->Set3D(false);
      sprite->SetTexture("t");
      sprite->SetEnableMouseInput(true);
      sprite->SetPriorityLayer(i % Sprite::kPriorityLayerCount);
      sprite->SetSpriteSize(Vector(6, 4, 0));
      sprite->SetPixelOffset(Vector(static_cast<float>((i % 100) * 6), static_cast<float>((i / 100) * 6), 0));
      sprite->SetAngle(static_cast<float>(i % 7));
      sprites.push_back(sprite);
      Quad quad;
      sprite->ComputeQuad();
      for (int k = 0; k < 4; ++k) {
        quad.p[k][0] = sprite->GetQuad()[k].x;
        quad.p[k][1] = sprite->GetQuad()[k].y;
        quad.uv[k][0] = sprite->GetUV(k, 0);
        quad.uv[k][1] = sprite->GetUV(k, 1);
        for (int c = 0; c < 4; ++c) quad.colour[k][c] = 1.0f;
      }
      quads.push_back(quad);
    }
    overlay = Graphics2DRA::GetInstance();
  }

  Gfx* gfx = nullptr;
  SpriteTextures textures;
  FakeMouse mouse;
  Graphics2DRA* overlay = nullptr;
  std::vector<Sprite*> sprites;
  std::vector<Quad> quads;
};

SpriteWorld& TheSpriteWorld() {
  static SpriteWorld* world = new SpriteWorld();
  return *world;
}

void BM_SpriteMouseAndDraw(benchmark::State& state) {
  SpriteWorld& world = TheSpriteWorld();
  for (auto _ : state) {
    world.gfx->BeginScene();
    Sprite::UpdateMouseInput();
    world.overlay->Prepare();
    world.overlay->Render();
    world.gfx->EndScene();
  }
  int over = 0;
  for (Sprite* sprite : world.sprites) over += sprite->IsMouseOver() ? 1 : 0;
  state.counters["mouseOver"] = static_cast<double>(over);
}
BENCHMARK(BM_SpriteMouseAndDraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainQuads(benchmark::State& state) {
  SpriteWorld& world = TheSpriteWorld();
  for (auto _ : state) {
    world.gfx->BeginScene();
    for (const Quad& q : world.quads)
      world.gfx->DrawQuad2D(q.p[0], q.uv[0], q.colour[0], q.p[1], q.uv[1], q.colour[1], q.p[2], q.uv[2], q.colour[2],
                            q.p[3], q.uv[3], q.colour[3]);
    world.gfx->EndScene();
  }
}
BENCHMARK(BM_PlainQuads)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_SpriteMouseAndDraw", "BM_PlainQuads"})
