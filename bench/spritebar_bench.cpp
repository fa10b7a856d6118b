// One frame of a sprite bar with 8 live chunks against the same writes in C++:
//   BM_SpriteBarFrame: the written SpriteBar (module 282) on a 2D panel, 8
//   decrease chunks alive (their time long enough to outlast the run), one
//   frame of the kit per iteration: the bar's loop updates both chunk lists
//   (blend, four corners, angle, width, speed, position) and its pulse;
//   BM_CppChunkFrame: the same colour, size, angle and offset writes on 9
//   Sprite nodes through their C++ setters, from plain structs.
// The ratio is what the script form of the bar costs over touching the
// sprites directly (the kit's frame is in it; BM_KitFrame shows that part).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

namespace {

const int kChunks = 8;
const float kFrame = 1.0f / 64.0f;
// The measured frames are short, so that the chunks' 10 s outlast any run.
const float kMeasuredFrame = 1.0e-6f;

class BarWorld : public KitAccess {
public:
  explicit BarWorld(bool withBar) : m_kit(new GameModuleKit()) {
    m_ok = m_kit->Start();
    m_panel = m_kit->MakeNode("Sprite", "panel");
    CastToSprite(m_panel)->Set3D(false);
    CastToSprite(m_panel)->SetSpriteSize(Vector(800, 40, 1));
    if (!withBar) return;
    m_bar = Make("SpriteBar", "bar", "Sprite", CastToNodeClass(m_panel));
    Sprite* sprite = CastToSprite(m_bar);
    sprite->Set3D(false);
    sprite->SetSpriteSize(Vector(400, 20, 1));
    Set(m_bar, "_nDecreaseChunkTime", 10.0f);
    Set(m_bar, "_vDecreaseChunkSpeed", Vector(5, -10, 0));
    Set(m_bar, "_vDecreaseChunkAccel", Vector(0, 20, 0));
    Set(m_bar, "_nDecreaseChunkAngularSpeed", 30.0f);
    Kit().Send(m_bar, "initialize_local");
    m_kit->Step(kFrame);
    Kit().SendValues(m_bar, "command_set_bar(number)", 1.0f);
    m_kit->Step(kFrame);
    // Drops two frames apart: each leaves a chunk (a steady drain would not).
    for (int i = 1; i <= kChunks; ++i) {
      Kit().SendValues(m_bar, "command_set_bar(number)", 1.0f - 0.05f * static_cast<float>(i));
      m_kit->StepFrames(2, kFrame);
    }
  }
  bool Ok() const { return m_ok && (!m_bar || ChunkCount() == kChunks); }
  int ChunkCount() const {
    int count = 0;
    for (Node* child = CastToNodeClass(m_panel)->GetFirstChild(); child; child = child->GetNextSibling())
      if (child != CastToNodeClass(m_bar)) ++count;
    return count;
  }
  void Frame() { m_kit->Step(kMeasuredFrame); }

protected:
  GameModuleKit& GameKit() override { return *m_kit; }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  bool m_ok = false;
  Entity* m_panel = nullptr;
  Entity* m_bar = nullptr;
};

void BM_SpriteBarFrame(benchmark::State& state) {
  BarWorld world(true);
  if (!world.Ok()) {
    state.SkipWithError("no bar with 8 chunks");
    return;
  }
  for (auto _ : state) world.Frame();
  if (world.ChunkCount() != kChunks) state.SkipWithError("a chunk finished during the run");
}
BENCHMARK(BM_SpriteBarFrame);

void BM_KitFrame(benchmark::State& state) {
  BarWorld world(false);
  for (auto _ : state) world.Frame();
}
BENCHMARK(BM_KitFrame);

// The chunks as plain records and the same writes on real sprites.
struct Chunk {
  Sprite* sprite;
  float time, total;
  Vector colour0, colour1;
  float alpha0, alpha1;
  Vector pos, speed;
  float angle, spin, width;
};

void BM_CppChunkFrame(benchmark::State& state) {
  BarWorld world(false);
  std::vector<std::unique_ptr<Sprite, void (*)(Entity*)>> sprites;
  std::vector<Chunk> chunks;
  for (int i = 0; i <= kChunks; ++i) {
    sprites.emplace_back(static_cast<Sprite*>(Sprite::s_type->CreateInstance(0)), DeleteEntity);
    sprites.back()->Set3D(false);
    if (i == kChunks) break;
    chunks.push_back(Chunk{sprites.back().get(), 0.0f, 10.0f, Vector(1, 1, 1), Vector(0, 0, 0), 1.0f, 0.0f,
                           Vector(400.0f - 20.0f * i, 0, 0), Vector(5, -10, 0), 0.0f, 30.0f, -20.0f});
  }
  Sprite* bar = sprites.back().get();
  const Vector accel(0, 20, 0);
  for (auto _ : state) {
    for (Chunk& c : chunks) {
      c.time += kMeasuredFrame;
      const float b = c.time / c.total;
      const Vector colour = c.colour0 * (1.0f - b) + c.colour1 * b;
      const float alpha = c.alpha1 * b + c.alpha0 * (1.0f - b);
      for (int k = 0; k < 4; ++k) {
        c.sprite->SetColorAsVector(k, colour);
        c.sprite->SetCornerAlpha(k, alpha);
      }
      c.sprite->SetAngle(c.angle);
      const Vector size = c.sprite->GetSpriteSize();
      c.sprite->SetSpriteSize(Vector(c.width, size.y, size.z));
      c.speed = c.speed + accel * kMeasuredFrame;
      c.pos = c.pos + c.speed * kMeasuredFrame;
      c.sprite->SetPixelOffset(c.pos);
      c.angle += c.spin * kMeasuredFrame;
    }
    for (int k = 0; k < 4; ++k) {
      bar->SetColorAsVector(k, Vector(1, 1, 1));
      bar->SetCornerAlpha(k, 1.0f);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CppChunkFrame);

}  // namespace

BENCH_RATIO_MAIN({"BM_SpriteBarFrame", "BM_CppChunkFrame"}, {"BM_KitFrame", "BM_CppChunkFrame"})
