// One frame of six animating combo buttons against the same work in C++:
//   BM_ComboButtonsFrame: the written ComboButtonHud (module 76), six of
//   them under a written ComboBuildupHud, each shaking, pulsing, sliding and
//   fading at once (their times long enough to outlast the run), one frame
//   of the kit per iteration: the five animation functions per button with
//   PowerSmooth easing and the text scale, offset and opacity writes;
//   BM_CppButtonsFrame: the same easing and the same writes on six TextBox
//   nodes through their C++ setters, from plain structs.
// BM_KitFrame is the kit's frame without the buttons.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

namespace {

const int kButtons = 6;
const float kMeasuredFrame = 1.0e-6f;

class ButtonWorld : public KitAccess {
public:
  explicit ButtonWorld(bool withButtons) : m_kit(new GameModuleKit()) {
    m_ok = m_kit->Start();
    if (!withButtons) return;
    Entity* hud = Make("ComboBuildupHud", "combo", "TextBox");
    CastToSprite(hud)->Set3D(false);
    CastToSprite(hud)->SetSpriteSize(Vector(400, 32, 1));
    for (int i = 0; i < kButtons; ++i) {
      Entity* b = Make("ComboButtonHud", "button", "TextBox", CastToNodeClass(hud));
      CastToSprite(b)->Set3D(false);
      Kit().Send(b, "initialize_local");
      Kit().Send(b, "command_show");
      Kit().SendValues(b, "command_pulsate(number,number,number,number)", 10.0f, 10.0f, 1.4f, 0.0f);
      Kit().SendValues(b, "command_move_to_pos(vector,number,number)", Vector(32.0f * i, 0, 1), 10.0f, 0.0f);
      Kit().SendValues(b, "command_random_shake(number,number,number,number)", 1.9f, 1.3f, 10.0f, 0.0f);
      Kit().SendValues(b, "command_fade_out(number,number)", 10.0f, 0.0f);
      m_buttons.push_back(b);
    }
    m_kit->StepFrames(2, 1.0f / 60.0f);
  }
  bool Ok() const { return m_ok; }
  // Every button still animating: shaking, moving and fading.
  bool Animating() {
    for (Entity* b : m_buttons)
      if (Get<float>(b, "_nRandomShakeTime") <= 0.0f || Get<float>(b, "_nMoveTimeFactor") <= 0.0f ||
          Get<float>(b, "_nFadeOutFactor") <= 0.0f)
        return false;
    return true;
  }
  void Frame() { m_kit->Step(kMeasuredFrame); }

protected:
  GameModuleKit& GameKit() override { return *m_kit; }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  bool m_ok = false;
  std::vector<Entity*> m_buttons;
};

void BM_ComboButtonsFrame(benchmark::State& state) {
  ButtonWorld world(true);
  if (!world.Ok() || !world.Animating()) {
    state.SkipWithError("no animating buttons");
    return;
  }
  for (auto _ : state) world.Frame();
  if (!world.Animating()) state.SkipWithError("an animation ended during the run");
}
BENCHMARK(BM_ComboButtonsFrame);

void BM_KitFrame(benchmark::State& state) {
  ButtonWorld world(false);
  for (auto _ : state) world.Frame();
}
BENCHMARK(BM_KitFrame);

float PowerSmooth(float t, float power) {
  const float b = std::min(std::max(t, 0.0f), 1.0f);
  return b <= 0.5f ? 0.5f * std::pow(2.0f * b, power) : 1.0f - 0.5f * std::pow(2.0f - 2.0f * b, power);
}

struct Button {
  TextBox* box;
  float shake, shakeTime, pulseTimer, moveTimer, fadeTimer;
  Vector from, to, initialScale;
};

void BM_CppButtonsFrame(benchmark::State& state) {
  ButtonWorld world(false);
  std::vector<std::unique_ptr<TextBox, void (*)(Entity*)>> boxes;
  std::vector<Button> buttons;
  for (int i = 0; i < kButtons; ++i) {
    boxes.emplace_back(static_cast<TextBox*>(TextBox::s_type->CreateInstance(0)), DeleteEntity);
    boxes.back()->Set3D(false);
    buttons.push_back(Button{boxes.back().get(), 1.0f, 10.0f, 0.0f, 0.0f, 0.0f, Vector(0, 0, 0),
                             Vector(32.0f * i, 0, 1), Vector(1, 1, 1)});
  }
  std::mt19937 random(1);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float dt = kMeasuredFrame;
  for (auto _ : state) {
    for (Button& b : buttons) {
      b.shakeTime -= dt;
      const float r = unit(random);
      b.shake = 1.3f * (1.0f - r) + 1.9f * r;
      b.pulseTimer += 0.1f * dt;
      const float e = PowerSmooth(b.pulseTimer, 1.7f);
      const float scaling = 1.4f * e + (1.0f - e);
      b.box->SetScale(b.initialScale * (scaling * b.shake));
      const Vector box = b.box->GetActualBoxSize();
      const Vector offset(0.0f, (b.box->GetSpriteSize().y - box.y) * 0.5f, 0.0f);
      b.moveTimer += 0.1f * dt;
      const float m = PowerSmooth(b.moveTimer, 1.7f);
      b.box->SetPixelOffset(b.from * (1.0f - m) + b.to * m + offset);
      b.fadeTimer += 0.1f * dt;
      b.box->SetOpacity((1.0f - PowerSmooth(b.fadeTimer, 1.7f)) * 0.75f);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CppButtonsFrame);

}  // namespace

BENCH_RATIO_MAIN({"BM_ComboButtonsFrame", "BM_CppButtonsFrame"}, {"BM_KitFrame", "BM_CppButtonsFrame"})
