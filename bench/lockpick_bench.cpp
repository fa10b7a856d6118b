// The lock-pick mini-game's ten-pin pass against the same pass in plain C++:
//   BM_LockpickTenPinFrames: 10,000 frames (30 a second) of the written
//   LockpickCtrl's game in the lock scene of its tests (ten pins, their red
//   pins, springs and the pick), the sticks swept so that the pick moves
//   along the pins and up and down: each frame reads the input, smooths the
//   pick, lays it over the ten pins (pin geometry, red and key pins falling
//   under gravity, the blocking repeat) and sets every spring's bone, then
//   tests the shear line and the prompt: ms per 10,000 frames;
//   BM_LockpickIdleFrames: the same 10,000 frames of the kit with the
//   controller waiting in its inactive state, what of the above is the
//   frame itself;
//   BM_PlainTenPinFrames: the same smoothing, pass and spring writes on
//   plain arrays of the ten pins for the same stick sweep.
// The ratio is what the script form of the game costs over the plain pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"
#include "tests/game/weapons/lockpickfixture.h"

namespace {

const int kFrames = 10000;
const int kPins = 10;
const float kDt = 1.0f / 30.0f;
const std::vector<int32_t> kHeights = {4, 2, 3, 5, 2, 6, 3, 4, 2, 5};

// The stick sweep of frame k: the depth stick and the lift stick.
float DepthStick(int k) { return std::sin(0.011f * static_cast<float>(k)); }
float LiftStick(int k) { return std::sin(0.037f * static_cast<float>(k)); }

// The lock scene of the tests with its controller, run as a program.
class BenchLock : public weaponstest::LockpickTest {
public:
  void TestBody() override {}
  bool Open(bool play) {
    SetUp();
    if (HasFatalFailure()) return false;
    BuildLock();
    if (play) {
      Activate(kPins, kHeights);
      if (!RunIntoGame(kDt)) return false;
    }
    StopLogging();
    return true;
  }
  void Close() { TearDown(); }
  void Play(int k) {
    weaponstest::LockProbeAnswers& answers = weaponstest::LockProbeAnswersNow();
    answers.sticks[0] = Vector(DepthStick(k), 0.0f, 0.0f);
    answers.sticks[1] = Vector(0.0f, LiftStick(k), 0.0f);
    Step(kDt);
    if ((k & 1023) == 0) TakeLog();
  }
  bool StillPlaying() { return Enabled(m_lockRoot); }
};

void RunLockFrames(benchmark::State& state, bool play) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<BenchLock> lock(new BenchLock());
    if (!lock->Open(play)) {
      state.SkipWithError("the lock scene could not be made");
      break;
    }
    state.ResumeTiming();
    for (int k = 0; k < kFrames; ++k) lock->Play(k);
    state.PauseTiming();
    if (lock->StillPlaying() != play) state.SkipWithError("the game ended, or started, on its own");
    lock->Close();
    lock.reset();
    state.ResumeTiming();
  }
}
void BM_LockpickTenPinFrames(benchmark::State& state) { RunLockFrames(state, true); }
BENCHMARK(BM_LockpickTenPinFrames)->Iterations(3)->Unit(benchmark::kMillisecond);
void BM_LockpickIdleFrames(benchmark::State& state) { RunLockFrames(state, false); }
BENCHMARK(BM_LockpickIdleFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

// --- The peer: the pick and the pins on plain arrays.
struct PlainPin {
  float height = 0.0f;  // the red pin's place in its segment
  float redY = 5.0f;
  float keyY = 10.0f;
  float redSpeed = 0.0f;
  float keySpeed = 0.0f;
  bool set = false;
  float springY = 2.0f;
  Vector boneAt;
  Quat boneOrient;
};

class PlainLock {
public:
  PlainLock() : m_pins(kPins) {
    for (int p = 0; p < kPins; ++p) m_pins[p].height = 0.5f * static_cast<float>(kHeights[static_cast<size_t>(p)]);
  }
  void Frame(int k) {
    m_lift = std::min(std::max(m_lift + LiftStick(k) * 0.05f, 0.0f), 1.0f);
    const float pickLift = 6.0f * m_lift;
    float prefHeight = m_lastHeight * (1.0f - 10.0f * kDt) + pickLift * 10.0f * kDt;
    float depth = std::min(std::max(DepthStick(k) * 0.5f + 0.5f, 0.0f), 1.0f) * static_cast<float>(kPins - 1);
    if (pickLift > 0.1f) depth = std::min(static_cast<float>(m_selected), depth);
    float v2x = std::min(std::max(m_lastV2x * (1.0f - 6.0f * kDt) + depth / (kPins - 1) * 6.0f * kDt, 0.0f), 1.0f);
    m_selected = static_cast<int>(static_cast<float>(kPins - 1) * v2x + 0.5f);
    bool again = true;
    while (again) {
      const float height = prefHeight;
      const float tipDepth = -static_cast<float>(kPins - 1) * v2x * 4.0f;
      m_pickAt = Vector(tipDepth - 5.0f, height - 1.25f, 0.5f);
      const float angle = (6.0f - height) / (10.0f - tipDepth);
      bool blocked = false;
      for (int p = 0; p < kPins; ++p) {
        const float x = 4.0f * static_cast<float>(p) + 10.0f;
        const float along = 1.0f - x / (10.0f - tipDepth);
        float y = -1000.0f;
        float unsmoothed = -1000.0f;
        if (p <= m_selected) {
          y = (6.0f - height) * along + height - 3.0f;
          unsmoothed = (6.0f - pickLift) * along + pickLift - 3.0f;
        }
        if (p != m_selected) {
          y = std::max(y, -2.0f);
          unsmoothed = std::max(unsmoothed, -2.0f);
        }
        const float extra = p == m_selected ? 2.0f * (1.0f - angle) : 0.0f;
        if (!blocked) blocked = SetPinHeight(p, y + extra, unsmoothed + extra);
        PlainPin& pin = m_pins[static_cast<size_t>(p)];
        pin.boneAt = Vector(pin.springY + 385.0f, 0.0f, 0.0f);
        pin.boneOrient = pin.boneOrient * Quat(0.0f, 0.0f, 0.0f, 1.0f);
      }
      if (blocked) {
        v2x = m_lastV2x;
        prefHeight -= 0.01f;
      }
      again = blocked && prefHeight > 0.0f;
    }
    m_lastHeight = prefHeight;
    m_lastV2x = v2x;
  }
  float Checksum() const {
    float sum = m_pickAt.x + m_pickAt.y;
    for (const PlainPin& pin : m_pins) sum += pin.redY + pin.keyY + pin.boneAt.x;
    return sum;
  }

private:
  static float Fall(float& speed, float gravity, float from, float floor) {
    speed -= gravity * kDt;
    const float y = speed * kDt + from;
    if (y >= floor) return y;
    speed = 0.0f;
    return floor;
  }
  bool SetPinHeight(int p, float height, float unsmoothed) {
    PlainPin& pin = m_pins[static_cast<size_t>(p)];
    const float w = pin.height + height;
    float redY = w;
    if (pin.redY <= w) {
      pin.redSpeed = 0.0f;
    } else if (pin.redY > w + 0.01f) {
      redY = Fall(pin.redSpeed, 100.0f, pin.redY, w);
    }
    float lower = w;
    if (pin.set) {
      pin.keySpeed = 0.0f;
    } else if (pin.keyY - 5.0f - 0.01f > w) {
      lower = Fall(pin.keySpeed, 60.0f, pin.keyY - 5.0f, w);
    } else {
      pin.keySpeed = 0.0f;
    }
    bool blocked = false;
    if (!pin.set) {
      pin.keyY = lower + 5.0f;
    } else if (pin.keyY < lower + 5.0f) {
      if (pin.height + unsmoothed + 5.0f - 0.6f > pin.keyY) {
        pin.keyY = lower + 5.0f;
        for (PlainPin& other : m_pins) other.set = false;
      } else {
        blocked = true;
      }
    }
    pin.redY = redY;
    return blocked;
  }

  std::vector<PlainPin> m_pins;
  float m_lift = 0.0f;
  float m_lastHeight = 0.0f;
  float m_lastV2x = 0.0f;
  int m_selected = 0;
  Vector m_pickAt;
};

void BM_PlainTenPinFrames(benchmark::State& state) {
  for (auto _ : state) {
    PlainLock lock;
    for (int k = 0; k < kFrames; ++k) lock.Frame(k);
    benchmark::DoNotOptimize(lock.Checksum());
  }
}
BENCHMARK(BM_PlainTenPinFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_LockpickTenPinFrames", "BM_PlainTenPinFrames"}, {"BM_LockpickIdleFrames", "BM_PlainTenPinFrames"})
