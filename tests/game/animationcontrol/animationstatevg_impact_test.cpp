// AnimationStateVG's impact analysis on a real character: the impact frame
// from the slot's tracks, the impact and timing events, the impact data and
// striking bone from the rig, the sweep around the impact, the lock, and the
// rig deleted on every way out.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/game/animationcontrol/stateanalysisfixture.h"

namespace stateimpacttest {

const int32_t kImpactEvent = 4;
const int32_t kPreImpact = 16;
const int32_t kClearDeadzone = 23;
const int32_t kBranch = 5;
const int32_t kCanGoToMovement = 13;

// The striking point rests at (0.3, 1.2, 0.5) until frame `from`, then
// moves forward (z) by `step` a frame; the right foot rides 0.1 beside it,
// the other bones stand still far away.
std::vector<StateAnalysisFixture::Path> Swing(int from, float step) {
  auto interact = [from, step](int f) { return Vector(0.3f, 1.2f, 0.5f + (f > from ? (f - from) * step : 0.0f)); };
  return {StateAnalysisFixture::At(Vector(0.0f, 0.0f, 0.0f)),
          interact,
          StateAnalysisFixture::At(Vector(-0.2f, 0.1f, 0.0f)),
          StateAnalysisFixture::At(Vector(-0.2f, 0.0f, 0.2f)),
          [interact](int f) { return interact(f) + Vector(0.1f, 0.0f, 0.0f); },
          StateAnalysisFixture::At(Vector(0.2f, 0.0f, 0.2f))};
}

class StateImpactTest : public StateAnalysisFixture {
public:
  void Analyze() { ASSERT_TRUE(Kit().Send(m_state, "button_impact_analyze")); }
  // The play positions of the state's event children by event id.
  std::map<int32_t, std::vector<float>> Events(Entity* parent) {
    std::map<int32_t, std::vector<float>> out;
    for (Entity* c : Children(parent)) {
      if (!c->GetType()->GetScript() || std::string(c->GetType()->GetScript()->GetName().CStr()) != "AnimationEventVG") continue;
      EXPECT_EQ(0, Get<int32_t>(c, "m_ieventtype"));
      out[Get<int32_t>(c, "m_iAnimationEvent")].push_back(Get<float>(c, "m_nplaypos"));
    }
    return out;
  }
  Vector V(const char* name) { return Get<Vector>(m_state, name); }
};

// Frame 11 is 0.04 from frame 1, frame 12 0.08: the impact is frame 12.
TEST_F(StateImpactTest, TheImpactIsTheFirstFrameThePointLeavesItsPlaceAndTheTimingEventsSurroundIt) {
  ASSERT_TRUE(Clip("/anims/swing.animation", 30.0f, 1.0f, Swing(10, 0.04f)));
  Play("/anims/swing.animation");
  Set(m_slot, "speedFactor", 2.0f);
  Analyze();
  EXPECT_EQ(1, Get<int32_t>(m_state, "m_iNumberOfImpacts"));
  EXPECT_NEAR(0.4f, Get<float>(m_state, "m_nImpactTime"), 1e-6f);
  const std::map<int32_t, std::vector<float>> events = Events(m_state);
  ASSERT_EQ(5u, events.size()) << "the impact and the four timing events, under the state";
  const float e = events.at(kImpactEvent)[0];
  EXPECT_NEAR(12.0f / 30.0f, e, 1e-6f);
  // Times are x 2 / 1 s in play position (speed 2, 1 s); the clamps hold.
  EXPECT_NEAR(e - 0.16f, events.at(kPreImpact)[0], 1e-6f);
  EXPECT_NEAR(e - 0.3f, events.at(kClearDeadzone)[0], 1e-6f);
  EXPECT_NEAR(e + 0.2f, events.at(kBranch)[0], 1e-6f);
  EXPECT_FLOAT_EQ(1.0f, events.at(kCanGoToMovement)[0]);
  // The point in the game pivot's frame (the pivot stands at the origin).
  const Vector impact = V("m_vImpactPos");
  EXPECT_NEAR(0.3f, impact.x, 1e-3f);
  EXPECT_NEAR(1.2f, impact.y, 1e-3f);
  EXPECT_NEAR(0.58f, impact.z, 1e-3f);
  EXPECT_NEAR(0.58f, Get<float>(m_state, "m_nImpactDistance"), 1e-3f);
  // The right foot rides beside the point: it strikes; the point came
  // straight forward over the last 0.1 s.
  EXPECT_EQ(kRightFoot, Get<int32_t>(m_state, "m_iboneid"));
  const Vector direction = V("m_vImpactDirection");
  EXPECT_NEAR(0.0f, direction.x, 1e-3f);
  EXPECT_NEAR(0.0f, direction.y, 1e-3f);
  EXPECT_NEAR(1.0f, direction.z, 1e-3f);
  EXPECT_EQ(2, Get<int32_t>(m_state, "m_iDamagePose")) << "upper, straight";
  EXPECT_EQ(0, CharactersInScene()) << "the rig is gone";

  // Again: the same events are found and moved, none is added, and the
  // events stand in play order; a pose set by hand stays.
  Set(m_state, "m_iDamagePose", 9);
  Set(m_slot, "speedFactor", 1.0f);
  Analyze();
  const std::map<int32_t, std::vector<float>> again = Events(m_state);
  ASSERT_EQ(5u, again.size());
  for (const auto& kind : again) EXPECT_EQ(1u, kind.second.size()) << kind.first;
  EXPECT_NEAR(e - 0.08f, again.at(kPreImpact)[0], 1e-6f);
  EXPECT_NEAR(e - 0.15f, again.at(kClearDeadzone)[0], 1e-6f);
  EXPECT_NEAR(e + 0.1f, again.at(kBranch)[0], 1e-6f);
  EXPECT_NEAR(e + 0.4f, again.at(kCanGoToMovement)[0], 1e-6f);
  EXPECT_EQ(9, Get<int32_t>(m_state, "m_iDamagePose"));
  std::vector<float> order;
  for (Entity* c : Children(m_state)) {
    if (c->GetType()->GetScript() && std::string(c->GetType()->GetScript()->GetName().CStr()) == "AnimationEventVG")
      order.push_back(Get<float>(c, "m_nplaypos"));
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(0, CharactersInScene());
}

TEST_F(StateImpactTest, AnEarlyImpactKeepsTheDeadzoneAt002AndThePreImpactMayBeNegative) {
  ASSERT_TRUE(Clip("/anims/jab.animation", 30.0f, 1.0f, Swing(0, 0.06f)));
  Play("/anims/jab.animation");
  Entity* folder = Keep(Game().MakeNode("Folder", "Events", CastToNodeClass(m_state)));
  Analyze();
  const std::map<int32_t, std::vector<float>> events = Events(folder);
  ASSERT_EQ(5u, events.size()) << "made in the Events folder";
  const float e = events.at(kImpactEvent)[0];
  EXPECT_NEAR(2.0f / 30.0f, e, 1e-6f) << "frame 1 is the reference: frame 2 is 0.06 from it";
  EXPECT_FLOAT_EQ(0.02f, events.at(kClearDeadzone)[0]);
  EXPECT_NEAR(e - 0.08f, events.at(kPreImpact)[0], 1e-6f);
  EXPECT_LT(events.at(kPreImpact)[0], 0.0f);
}

TEST_F(StateImpactTest, WithoutAnImpactOnlyTheCountAndTheOrderChangeAndALockChangesNothing) {
  ASSERT_TRUE(Clip("/anims/still.animation", 30.0f, 1.0f, Swing(40, 0.5f)));
  Play("/anims/still.animation");
  Entity* late = Keep(Under("AnimationEventVG", "late", m_state));
  Set(late, "m_nplaypos", 0.9f);
  Set(late, "m_iAnimationEvent", 5);
  Entity* early = Keep(Under("AnimationEventVG", "early", m_state));
  Set(early, "m_nplaypos", 0.1f);
  Set(early, "m_iAnimationEvent", 6);
  Set(m_state, "m_iNumberOfImpacts", 3);
  Analyze();
  EXPECT_EQ(0, Get<int32_t>(m_state, "m_iNumberOfImpacts"));
  EXPECT_EQ(1, Get<int32_t>(early, "siblingOrder"));
  EXPECT_EQ(3, Get<int32_t>(late, "siblingOrder"));
  EXPECT_EQ(3u, Children(m_state).size()) << "the slot and the two events: nothing made";
  EXPECT_EQ(0, CharactersInScene());

  // Not an attack state: the same.
  ASSERT_TRUE(Clip("/anims/swing.animation", 30.0f, 1.0f, Swing(10, 0.04f)));
  Play("/anims/swing.animation");
  Set(m_state, "m_tisattackstate", false);
  Set(m_state, "m_iNumberOfImpacts", 3);
  Analyze();
  EXPECT_EQ(0, Get<int32_t>(m_state, "m_iNumberOfImpacts"));
  EXPECT_EQ(3u, Children(m_state).size());

  // Locked: nothing at all, not even the count.
  Set(m_state, "m_tisattackstate", true);
  Set(m_state, "m_tLockImpactAnalysis", true);
  Set(m_state, "m_iNumberOfImpacts", 3);
  Set(early, "siblingOrder", 8);
  Analyze();
  EXPECT_EQ(3, Get<int32_t>(m_state, "m_iNumberOfImpacts"));
  EXPECT_EQ(8, Get<int32_t>(early, "siblingOrder"));
  EXPECT_EQ(3u, Children(m_state).size());
  EXPECT_FLOAT_EQ(0.0f, Get<float>(m_state, "m_nImpactTime"));
  EXPECT_EQ(0, CharactersInScene());
}

TEST_F(StateImpactTest, WithoutAReferenceCharacterTheRigIsNotMadeButTheEventsArePlaced) {
  ASSERT_TRUE(Clip("/anims/swing.animation", 30.0f, 1.0f, Swing(10, 0.04f)));
  Play("/anims/swing.animation");
  Set(m_class, "m_iclassid", 7);  // no definition of this class
  Set(m_state, "m_iboneid", -5);
  Analyze();
  EXPECT_EQ(1, Get<int32_t>(m_state, "m_iNumberOfImpacts"));
  EXPECT_NEAR(0.4f, Events(m_state).at(kImpactEvent)[0], 1e-6f);
  EXPECT_EQ(-5, Get<int32_t>(m_state, "m_iboneid")) << "the striking bone needs the rig";
  EXPECT_EQ(0, CharactersInScene());
}

// The sweep: begin, impact and end around the impact, from the smoothed
// speeds; an impact on the last frame keeps every index in the lists.
TEST_F(StateImpactTest, TheSweepBracketsTheImpactEvenOnTheLastFrame) {
  struct Case {
    const char* clip;
    int from;
    float step;
    float impact;
  };
  for (const Case& c : {Case{"/anims/swing.animation", 10, 0.04f, 0.4f}, Case{"/anims/last.animation", 29, 0.3f, 1.0f}}) {
    ASSERT_TRUE(Clip(c.clip, 30.0f, 1.0f, Swing(c.from, c.step)));
    Play(c.clip);
    Set(m_state, "m_tAllowSweepAtt", true);
    Set(m_state, "m_iNumberOfImpacts", 0);
    Analyze();
    ASSERT_EQ(1, Get<int32_t>(m_state, "m_iNumberOfImpacts")) << c.clip;
    const float begin = Get<float>(m_state, "m_nBeginSweepPlayPos");
    const float impact = Get<float>(m_state, "m_nImpactSweepPlayPos");
    const float end = Get<float>(m_state, "m_nEndSweepPlayPos");
    EXPECT_NEAR(c.impact, impact, 1e-6f) << c.clip;
    EXPECT_LE(0.0f, begin) << c.clip;
    EXPECT_LT(begin, impact) << c.clip;
    EXPECT_LE(end, 1.0f) << c.clip;
    EXPECT_GT(end, 0.0f) << c.clip;
    if (c.impact < 1.0f) {
      EXPECT_GT(end, impact) << c.clip;
    }
    // The right foot's flat offset from the pivot's forward axis: length
    // and a positive angle (it stands to the +x side).
    const Vector foot = Vector(0.4f, 0.0f, 0.5f + (c.impact * 30.0f > c.from ? (c.impact * 30.0f - c.from) * c.step : 0.0f));
    EXPECT_NEAR(foot.Length(), Get<float>(m_state, "m_nImpactSweepLength"), 2e-3f) << c.clip;
    EXPECT_NEAR(std::atan2(foot.x, foot.z), Get<float>(m_state, "m_nImpactSweepAngle"), 2e-3f) << c.clip;
    EXPECT_EQ(0, CharactersInScene());
  }
}

}  // namespace stateimpacttest
