// The lock-pick shaker against a probe parent that records every cylinder
// angle it is sent: the click's s-curve back from its offset, the failure's
// side flips with a linearly falling amplitude and its smoothing, restarts
// in either order, and the angle 0 at every end.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/game/weapons/weaponsfixture.h"

namespace weaponstest {
namespace {

std::vector<float>* g_shakerAngles = nullptr;

struct ShakerProbe : ScriptModule<ShakerProbe> {};
struct ShakerProbeRoot : ShakerProbe::Block<ShakerProbeRoot> {
  void OnOrient(float n) {
    if (g_shakerAngles) g_shakerAngles->push_back(n);
  }
};
constexpr ScriptMessage<void(float)> kShakerProbeOrient{"command_set_cylinder_orient(nOrient:number)"};
const int kShakerProbeIndex = 641;

// The eased click of the defaults: PowerSmooth(x, 2.7, 1) taken back from 0.08.
float ShakerClickAngle(float x) {
  const float c = std::fmin(std::fmax(x, 0.0f), 1.0f);
  const float s = c <= 0.5f ? std::pow(2.0f * c, 2.7f) * 0.5f : 1.0f - std::pow(2.0f - 2.0f * c, 2.7f) * 0.5f;
  return 0.08f - s * 0.08f;
}

class LockPickShakerTest : public WeaponsTest {
protected:
  void RegisterTestTypes() override {
    using R = ShakerProbeRoot;
    ASSERT_NE(nullptr, RegisterScriptModule<ShakerProbe>(ScriptModuleHeader("ShakerProbe", kShakerProbeIndex).Base("Node"),
                                                         {RootBlock<R>(), On<&R::OnOrient>(kShakerProbeOrient)}));
  }
  void SetUp() override {
    WeaponsTest::SetUp();
    g_shakerAngles = &m_angles;
    m_probe = Make("ShakerProbe", "lockpick");
    m_shaker = Make("LockPickShaker", "ShakerCtrl", "Node", m_probe);
    ASSERT_NE(nullptr, m_shaker);
    Frame(0.0f);
  }
  void TearDown() override {
    g_shakerAngles = nullptr;
    WeaponsTest::TearDown();
  }
  // A message starts its state at once, on the step of the frame before it.
  void Start(const char* message, float dt) {
    Frame(dt);
    m_angles.clear();
    ASSERT_TRUE(Kit().SendValues(m_shaker, message));
  }
  std::vector<float> Run(float dt, int frames) {
    for (int k = 0; k < frames; ++k) Frame(dt);
    std::vector<float> sent;
    sent.swap(m_angles);
    return sent;
  }

  std::vector<float> m_angles;
  Entity* m_probe = nullptr;
  Entity* m_shaker = nullptr;
};

TEST_F(LockPickShakerTest, TheClickJumpsToItsOffsetEasesBackAndEndsAtZero) {
  // 4 per second: x moves by a quarter per frame of 1/16 s.
  Start("command_pin_in_place", 1.0f / 16.0f);
  const std::vector<float> sent = Run(1.0f / 16.0f, 8);
  ASSERT_EQ(5u, sent.size());
  EXPECT_FLOAT_EQ(0.08f, sent[0]);
  EXPECT_NEAR(0.0738443f, sent[1], 1e-6f);
  EXPECT_FLOAT_EQ(ShakerClickAngle(0.5f), sent[2]);
  EXPECT_FLOAT_EQ(ShakerClickAngle(0.75f), sent[3]);
  EXPECT_EQ(0.0f, sent[4]);
}

TEST_F(LockPickShakerTest, TheFailureFlipsSidesEveryTenthWithAFallingAmplitude) {
  Start("command_failure", 0.07f);
  // Frames of 0.07 s: the smoothing factor min(20 dt, 1) is 1, so every
  // sent angle is the target itself.
  const std::vector<float> sent = Run(0.07f, 14);
  const std::vector<float> expected = {0.1f,  -0.1f * 0.46f / 0.6f, 0.1f * 0.39f / 0.6f, 0.1f * 0.39f / 0.6f,
                                       -0.1f * 0.25f / 0.6f, 0.1f * 0.18f / 0.6f, 0.1f * 0.18f / 0.6f,
                                       -0.1f * 0.04f / 0.6f, 0.1f * -0.03f / 0.6f, 0.0f};
  ASSERT_EQ(expected.size(), sent.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(expected[k], sent[k], 1e-5f) << k;
  EXPECT_EQ(0.0f, sent.back());
}

TEST_F(LockPickShakerTest, AtThirtyFramesTheAngleFollowsTheTargetSmoothlyAndEndsAtSixTenths) {
  const float dt = 1.0f / 30.0f;
  Start("command_failure", dt);
  const std::vector<float> sent = Run(dt, 30);
  // 18 frames reach 0.6 s (up to rounding of the sum, 19), then the 0.
  ASSERT_GE(sent.size(), 19u);
  ASSERT_LE(sent.size(), 20u);
  const float d = 20.0f * dt;
  EXPECT_NEAR(0.1f * d, sent[0], 1e-6f);
  EXPECT_NEAR(0.1f * d * (1.0f - d) + 0.1f * d, sent[1], 1e-6f);
  EXPECT_EQ(0.0f, sent.back());
  bool negative = false;
  for (float a : sent) negative = negative || a < 0.0f;
  EXPECT_TRUE(negative) << "the shake swings to the other side";
}

TEST_F(LockPickShakerTest, EachMessageRestartsItsStateReplacingTheOther) {
  Start("command_failure", 0.07f);
  std::vector<float> sent = Run(0.07f, 3);
  ASSERT_GE(sent.size(), 3u);
  Start("command_pin_in_place", 1.0f / 16.0f);
  sent = Run(1.0f / 16.0f, 8);
  ASSERT_EQ(5u, sent.size()) << "the click runs alone, the shake is over";
  EXPECT_FLOAT_EQ(0.08f, sent[0]);
  EXPECT_EQ(0.0f, sent[4]);

  Start("command_pin_in_place", 1.0f / 16.0f);
  sent = Run(1.0f / 16.0f, 2);
  Start("command_failure", 0.07f);
  const std::vector<float> shake = Run(0.07f, 14);
  ASSERT_EQ(10u, shake.size()) << "the shake starts from its first swing";
  EXPECT_NEAR(0.1f, shake[0], 1e-6f);
  EXPECT_EQ(0.0f, shake.back());
}

}  // namespace
}  // namespace weaponstest
