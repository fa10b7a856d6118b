// AnimationPlayPosSequencer over a real property sequence: the controller's
// question moves the sequence to the page's relative position and is
// answered with the value the sequence wrote there; "Define duration?"
// gives the state's slots the sequencer's duration, and turning it off
// gives them their own speed back, once.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/animation/animslot.h"
#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/propertytrack.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/analyticclips.h"
#include "tests/support/assetkit.h"
#include "tests/support/registrationcheck.h"

namespace animationplaypossequencertest {

class PlayPosSequencerTest : public AnimationFixture {
public:
  void RegisterExtraModules() override { m_kit->UseCharacterNodeType(); }
  void SetUp() override {
    AnimationFixture::SetUp();
    m_assets.reset(new AssetKit());
    m_assets->Manager().SetReleaseUnreferenced(false);
    // After the asset kit, whose services it replaces for the clips.
    m_clips.reset(new AnalyticClips());
    m_clips->AddClip("walk", 1.0f, Vector(0.0f, 0.0f, 1.0f), 0.0f);
    m_clips->AddClip("long", 4.0f, Vector(0.0f, 0.0f, 0.0f), 0.0f);
    // The sequence keys the sequencer's own value: 0.2 at 0 s, 1 at 1 s.
    m_sequence = static_cast<PropertySequenceAsset*>(m_assets->MakeAsset(PropertySequenceAsset::s_type, "playpos.sequence"));
    ASSERT_NE(nullptr, m_sequence);
    m_sequence->SetDuractionSec(1.0f);
    m_sequence->SetLoadedFrom(1, 0);
    SequenceEntityTrack* self = m_sequence->AddEntityTrack();
    self->ref.name = "_this_";
    PropertyTrack* track = m_sequence->AddPropertyTrack(self, "_nValue");
    ASSERT_NE(nullptr, track);
    track->interpolation = SEQUENCE_INTERPOLATION_LINEAR;
    const float keys[2][2] = {{0.0f, 0.2f}, {1.0f, 1.0f}};
    for (const auto& key : keys) {
      PropertyKeyframe* frame = track->AddKeyframe();
      frame->time = key[0];
      SetCellFloat(frame->value, key[1]);
    }
    // A state with a slot of its own and one below a blend (a 1 s and a 4 s clip).
    m_state = State("timed");
    m_sequencer = m_kit->Make("AnimationPlayPosSequencer", "sequencer", "PropertySequenceNode", CastToNodeClass(m_state));
    m_short = m_kit->Make("AnimationSlot", "short", "AnimSlot", CastToNodeClass(m_state));
    Entity* blend = m_kit->Make("AnimationBlend", "blend", "Node", CastToNodeClass(m_state));
    m_long = m_kit->Make("AnimationSlot", "long", "AnimSlot", CastToNodeClass(blend));
    CastToAnimSlot(m_short)->SetTargetAnimName("walk");
    CastToAnimSlot(m_long)->SetTargetAnimName("long");
    Sequence()->SetSequenceByName("playpos.sequence");
    ASSERT_EQ(static_cast<Entity*>(m_sequence), Sequence()->GetSequence());
  }
  void TearDown() override {
    // The node lets go of the asset before the assets go.
    if (m_sequencer) Sequence()->SetSequenceByName(nullptr);
    m_clips.reset();
    m_assets.reset();
    AnimationFixture::TearDown();
  }

  PropertySequenceNode* Sequence() { return CastToPropertySequenceNode(m_sequencer); }
  // What the controller asks the state's play-position source.
  float Ask(float pos, float played) {
    ValueCell cells[4] = {};
    CellTraits<float>::Write(cells + 1, pos);
    CellTraits<float>::Write(cells + 2, played);
    EXPECT_TRUE(Kit().Send(m_sequencer, "command_get_playpos(number,number):number", cells));
    return CellTraits<float>::Read(cells);
  }
  // The editor's refresh, which applies the duration again.
  void Refresh() {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> records;
    ScriptFunctionLocal<ScriptPropertyInstance> record;
    record->propertyname() = ScriptText("_nduration");
    records.Get().PushBack(record.Get());
    Kit().SendValues(m_sequencer, "FilterExposedProperties(p:list(propertyinstance))", records.Get());
  }
  float Speed(Entity* slot) { return Get<float>(slot, "speedFactor"); }

  std::unique_ptr<AssetKit> m_assets;
  std::unique_ptr<AnalyticClips> m_clips;
  PropertySequenceAsset* m_sequence = nullptr;
  Entity* m_state = nullptr;
  Entity* m_sequencer = nullptr;
  Entity* m_short = nullptr;
  Entity* m_long = nullptr;
};

// The two play-position modifiers' tables.
const char* const kGetPlayPos = "command_get_playpos(nOrgPlayPos:number,nPlayedTime:number):number";
const std::vector<std::string> kGetPlayPosParams = {"nOrgPlayPos:number", "nPlayedTime:number", "<return>:number"};
REGISTRATION_TABLE(318) {
  return {{"AnimationPlayPosReverse", 318, "Node", nullptr, false, false},
          {{"m_iAnimationSystemType", "integer", "8", nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {"estate:Entity"}},
           {kGetPlayPos, EXPECT_HANDLER, 3, kGetPlayPosParams, 0, 0xdcc67d69u},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu}}};
}
REGISTRATION_TABLE(316) {
  return {{"AnimationPlayPosSequencer", 316, "PropertySequenceNode", nullptr, false, false},
          {{"m_iAnimationSystemType", "integer", "8", nullptr, 3},
           {"_tdefineduration", "truth", "false", "control=truth|caption=Define duration?", 1},
           {"_nduration", "number", "1.000000", "control=string|caption=Duration", 1},
           {"_nvalue", "number", nullptr, "control=string|caption=Value", 1},
           {"_twasdefineduration", "truth", "false", nullptr, 1}},
          {{"_root", EXPECT_ROOT, 3, {"estate:Entity", "i:integer"}},
           {kGetPlayPos, EXPECT_HANDLER, 3, kGetPlayPosParams, 0, 0xdcc67d69u},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu},
           {"FilterExposedProperties(p:list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0,
            0x286b9e96u},
           {"Initialize", EXPECT_FUNCTION, 1, {"easset:Entity", "estate:Entity", "estate:Entity"}},
           {"SetAnimSlotDurations", EXPECT_FUNCTION, 1, {"e:Entity", "nDuration:number", "echild:Entity"}},
           {"SetAnimSlotSpeedfactors", EXPECT_FUNCTION, 1, {"e:Entity", "nSpeedfactor:number", "echild:Entity"}}}};
}

TEST_F(PlayPosSequencerTest, BothModifiersRegisterAsTheirTablesSay) {
  EXPECT_TRUE(CheckRegisteredModule(318).empty()) << ::testing::PrintToString(CheckRegisteredModule(318));
  EXPECT_TRUE(CheckRegisteredModule(316).empty()) << ::testing::PrintToString(CheckRegisteredModule(316));
}

TEST_F(PlayPosSequencerTest, TheQuestionMovesTheSequenceToThePagesPositionAndTheAnswerIsTheValueWrittenThere) {
  Kit().Send(m_sequencer, "initialize_external");
  EXPECT_EQ(m_sequencer, Get<EntityRef>(m_state, "m_ePlayPosSource").Get());
  // Without a defined duration the sequence lasts 1 s.
  const struct {
    float pos, played;
  } cases[] = {{0.25f, 0.0f}, {0.75f, 3.5f}, {0.0f, 1.0f}, {1.0f, 0.2f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(0.2f + 0.8f * c.pos, Ask(c.pos, c.played), 1e-5f) << c.pos;
    EXPECT_NEAR(c.pos, Get<float>(m_sequencer, "relPlayPos"), 1e-6f) << c.pos;
    EXPECT_NEAR(c.pos, Sequence()->GetPlayPos(), 1e-6f) << c.pos;
  }
  // With a defined duration of 2 s the position is relative to it: a
  // quarter is 0.5 s into the sequence, where the value is 0.6.
  Set(m_sequencer, "_tDefineDuration", true);
  Set(m_sequencer, "_nduration", 2.0f);
  Refresh();
  EXPECT_NEAR(0.6f, Ask(0.25f, 0.0f), 1e-5f);
  EXPECT_NEAR(0.25f, Get<float>(m_sequencer, "relPlayPos"), 1e-6f);
  EXPECT_NEAR(0.5f, Sequence()->GetPlayPos(), 1e-6f);
  EXPECT_NEAR(0.6f, Get<float>(m_sequencer, "_nValue"), 1e-5f);
}

TEST_F(PlayPosSequencerTest, TurningTheDurationOffGivesTheSlotsTheirOwnSpeedBackOnce) {
  // 2 s over a 1 s and (below the blend) a 4 s clip.
  Set(m_sequencer, "_tDefineDuration", true);
  Set(m_sequencer, "_nduration", 2.0f);
  Kit().Send(m_sequencer, "initialize_external");
  EXPECT_FLOAT_EQ(0.5f, Speed(m_short));
  EXPECT_FLOAT_EQ(2.0f, Speed(m_long));
  EXPECT_FLOAT_EQ(2.0f, Get<float>(m_sequence, "duration"));
  EXPECT_TRUE(Get<bool>(m_sequencer, "_tWasDefineDuration"));
  // Off: the sequence lasts 1 s again and every slot plays at its own speed.
  Set(m_sequencer, "_tDefineDuration", false);
  Refresh();
  EXPECT_FLOAT_EQ(1.0f, Speed(m_short));
  EXPECT_FLOAT_EQ(1.0f, Speed(m_long));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_sequence, "duration"));
  EXPECT_FALSE(Get<bool>(m_sequencer, "_tWasDefineDuration"));
  // Only once: speeds set since stay through further refreshes.
  Set(m_short, "speedFactor", 3.0f);
  Set(m_long, "speedFactor", 0.25f);
  Refresh();
  Kit().Send(m_sequencer, "initialize_external");
  EXPECT_FLOAT_EQ(3.0f, Speed(m_short));
  EXPECT_FLOAT_EQ(0.25f, Speed(m_long));
  // On again: the duration applies again.
  Set(m_sequencer, "_tDefineDuration", true);
  Refresh();
  EXPECT_FLOAT_EQ(0.5f, Speed(m_short));
  EXPECT_FLOAT_EQ(2.0f, Speed(m_long));
}

}  // namespace animationplaypossequencertest
