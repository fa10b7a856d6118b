// SequenceTrig (158), StartSequencer (193) and PlaySequence (285) on a real
// property sequence node with a one-second sequence: toggling, starting at
// play, and the play position moved frame by frame with the direction
// turning at 5 per second.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"
#include "tests/support/assetkit.h"

namespace triggertest {
namespace {

const float kSequenceFrame = 0.05f;

class SequenceTriggersTest : public TriggerTest {
protected:
  void SetUp() override {
    TriggerTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_assets.reset(new AssetKit());
    m_assets->Manager().SetReleaseUnreferenced(false);
    auto* sequence = static_cast<PropertySequenceAsset*>(m_assets->MakeAsset(PropertySequenceAsset::s_type, "one.sequence"));
    ASSERT_NE(nullptr, sequence);
    sequence->SetDuractionSec(1.0f);
    sequence->SetLoadedFrom(1, 0);
  }
  void TearDown() override {
    for (Entity* node : m_nodes) CastToPropertySequenceNode(node)->SetSequenceByName(nullptr);
    m_nodes.clear();
    // The assets go before the kit's runtime.
    m_assets.reset();
    TriggerTest::TearDown();
  }

public:
  Entity* Sequence(const char* script, const char* name) {
    Entity* node = m_kit->Make(script, name, "PropertySequenceNode", m_kit->Scene());
    CastToPropertySequenceNode(node)->SetSequenceByName("one.sequence");
    m_nodes.push_back(node);
    return node;
  }
  float Position(Entity* node) { return Kit().Property<float>(node, "relPlayPos"); }
  bool Asks(Entity* node) {
    ValueCell cells[2] = {};
    Kit().Send(node, "command_is_playing:truth", cells);
    return GetCellTruth(cells);
  }

  std::unique_ptr<AssetKit> m_assets;
  std::vector<Entity*> m_nodes;
};

TEST_F(SequenceTriggersTest, SequenceTrigTogglesAndStartSequencerPlaysAtStart) {
  Entity* trig = Sequence("SequenceTrig", "trig");
  EXPECT_FALSE(Asks(trig));
  Kit().Send(trig, "command_trig");
  EXPECT_TRUE(Asks(trig));
  EXPECT_TRUE(CastToPropertySequenceNode(trig)->IsPlaying());
  EXPECT_EQ(1, Kit().CountReceived(trig, "Play"));
  Kit().Send(trig, "command_trig");
  EXPECT_FALSE(Asks(trig));
  EXPECT_FALSE(CastToPropertySequenceNode(trig)->IsPlaying());
  EXPECT_EQ(1, Kit().CountReceived(trig, "Stop"));
  Kit().Send(trig, "command_start_sequence");
  Kit().Send(trig, "command_start_sequence");
  EXPECT_TRUE(Asks(trig));
  EXPECT_EQ(3, Kit().CountReceived(trig, "Play"));
  Kit().Send(trig, "command_stop_sequence");
  EXPECT_FALSE(Asks(trig));
  // The general action's trig reaches it.
  Entity* action = Make("TriggerActionGeneral", "action");
  Kit().SetPropertyValue(action, "m_iactiontype", 8);
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(trig));
  Kit().SendValues(action, "command_fire_action(entity)", EntityRef());
  EXPECT_TRUE(Asks(trig));
  Entity* starter = Sequence("StartSequencer", "starter");
  EXPECT_FALSE(CastToPropertySequenceNode(starter)->IsPlaying());
  Kit().Send(starter, "start");
  EXPECT_TRUE(CastToPropertySequenceNode(starter)->IsPlaying());
}

// A forward play from idle at 0.5 restarts from 0; "command_play_back" 0.2 s
// in turns the direction from 1 through 0 to -1 over 0.4 s; the position
// goes back to 0 and the state ends there.
TEST_F(SequenceTriggersTest, PlayBackDuringAForwardPlayTurnsRoundSmoothly) {
  Entity* node = Sequence("PlaySequence", "seq");
  Kit().SetPropertyValue(node, "relPlayPos", 0.5f);
  EXPECT_FLOAT_EQ(0.5f, Position(node));
  Kit().Send(node, "command_play_forward");
  Step(kSequenceFrame);
  EXPECT_FLOAT_EQ(0.0f, Position(node)) << "a play from idle starts from its end";
  for (int i = 0; i < 4; ++i) Step(kSequenceFrame);
  EXPECT_NEAR(0.2f, Position(node), 1e-5f);
  Kit().Send(node, "command_play_back");
  // The direction falls by 0.25 a frame: 0.75, 0.5, 0.25, 0, -0.25 ... -1.
  const float expected[] = {0.2375f, 0.2625f, 0.275f, 0.275f, 0.2625f, 0.2375f, 0.2f, 0.15f, 0.1f};
  for (float position : expected) {
    Step(kSequenceFrame);
    EXPECT_NEAR(position, Position(node), 1e-5f);
  }
  Step(kSequenceFrame);
  EXPECT_NEAR(0.05f, Position(node), 1e-5f);
  Step(kSequenceFrame);
  EXPECT_NEAR(0.0f, Position(node), 1e-5f) << "0 exactly: not below";
  Step(kSequenceFrame);
  EXPECT_FLOAT_EQ(0.0f, Position(node)) << "clamped at 0, the state left";
  // Idle again: a play back starts from 1.
  Kit().Send(node, "command_play_back");
  Step(kSequenceFrame);
  EXPECT_FLOAT_EQ(1.0f, Position(node));
}

// While playing the play messages only steer; a wanted direction of 0 halts
// it and the state goes on; the resets leave the state; at the ends the
// wanted-end and wanted-start messages do nothing.
TEST_F(SequenceTriggersTest, SteeringHaltingResettingAndTheEnds) {
  Entity* node = Sequence("PlaySequence", "seq");
  Kit().SendValues(node, "command_wanted_dir(number)", 0.0f);
  Kit().Send(node, "command_wanted_start");
  Step(kSequenceFrame);
  EXPECT_FLOAT_EQ(0.0f, Position(node)) << "idle at 0: nothing";
  Kit().SetPropertyValue(node, "speedFactor", 2.0f);
  Kit().Send(node, "command_wanted_end");
  Step(kSequenceFrame);
  Step(kSequenceFrame);
  EXPECT_NEAR(0.1f, Position(node), 1e-5f) << "twice as fast";
  Kit().Send(node, "command_play_forward");
  Step(kSequenceFrame);
  EXPECT_NEAR(0.2f, Position(node), 1e-5f) << "no restart while playing";
  Kit().SendValues(node, "command_wanted_dir(number)", 0.0f);
  for (int i = 0; i < 10; ++i) Step(kSequenceFrame);
  const float halted = Position(node);
  EXPECT_NEAR(0.2f + 0.1f * (0.75f + 0.5f + 0.25f), halted, 1e-5f);
  Kit().SendValues(node, "command_wanted_dir(number)", 1.0f);
  Step(kSequenceFrame);
  EXPECT_NEAR(halted + 0.1f * 0.25f, Position(node), 1e-5f) << "the state kept running";
  Kit().Send(node, "command_reset_end");
  EXPECT_FLOAT_EQ(1.0f, Position(node));
  Step(kSequenceFrame);
  Kit().Send(node, "command_wanted_end");
  Step(kSequenceFrame);
  Step(kSequenceFrame);
  EXPECT_FLOAT_EQ(1.0f, Position(node)) << "at the end: nothing";
  Kit().SendValues(node, "command_wanted_dir(number)", -1.0f);
  Step(kSequenceFrame);
  Step(kSequenceFrame);
  EXPECT_NEAR(0.9f, Position(node), 1e-5f);
  Kit().Send(node, "command_reset_start");
  EXPECT_FLOAT_EQ(0.0f, Position(node));
  Step(kSequenceFrame);
  EXPECT_FLOAT_EQ(0.0f, Position(node)) << "the reset left the state";
  // A forward play runs to 1 and rests there.
  Kit().SetPropertyValue(node, "speedFactor", 1.0f);
  Kit().Send(node, "command_play_forward");
  for (int i = 0; i < 25; ++i) Step(kSequenceFrame);
  EXPECT_FLOAT_EQ(1.0f, Position(node));
  Kit().Send(node, "command_play_back");
  Step(kSequenceFrame);
  EXPECT_FLOAT_EQ(1.0f, Position(node)) << "idle: a play back starts from 1";
  Step(kSequenceFrame);
  EXPECT_NEAR(0.95f, Position(node), 1e-5f);
}

}  // namespace
}  // namespace triggertest
