/*
 * Drives the effect processor with an effect that only records, and checks the descriptions, the
 * presets and the blending of weighted contributions. A test adds presets with weights, calls
 * Apply, then reads the log for the effects made, the effects deleted and the values sent. The
 * factory and the effect reach that log through one global pointer, which has to be set before an
 * effect is made and stay set until the last one is deleted.
 */
#include "libs/adapter/sound/soundeffect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Records what the processor asked of the effect objects it made.
struct EffectLog {
  std::vector<std::string> made;
  std::vector<std::string> deleted;
  std::vector<SoundEffectPreset> parameters;
};
EffectLog* g_log = nullptr;

class RecordingEffect : public SoundEffectDSP {
public:
  // Keeps its own copy of the name, so the destructor can log it without going back to the
  // description.
  explicit RecordingEffect(const SoundEffectDescription* d) : m_name(d->GetName().CStr()) {}
  ~RecordingEffect() override { g_log->deleted.push_back(m_name); }
  void SetParameters(const SoundEffectPreset& preset) override { g_log->parameters.push_back(preset); }

private:
  std::string m_name;
};

// Leaves the submix argument untouched, because the fixture passes the address of a plain int
// there.
SoundEffectDSP* MakeRecordingEffect(const SoundEffectDescription* d, int, EffectSubmix_XAudio2*) {
  g_log->made.push_back(d->GetName().CStr());
  return new RecordingEffect(d);
}

// Built on the first call and shared by later ones, so a test that changes a parameter's kind has
// to change it back.
SoundEffectDescription* MixedDescription() {
  static SoundEffectDescription* d = [] {
    SoundEffectDescription* made = new SoundEffectDescription("test_mixed_kinds", MakeRecordingEffect);
    made->AddParameter("f", 0, 10, "");
    made->AddParameter("i", 0, 10, "");
    made->AddParameter("t", 0, 1, "");
    made->AddParameter("c", 0, 3, "");
    return made;
  }();
  return d;
}

class SoundEffectTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Runs before each test of the fixture, so registering again must not add a second set of
    // presets or parameters.
    RegisterSoundEffectDescriptions();
    g_log = &m_log;
    SetXAudio2ReverbFactory(MakeRecordingEffect);
    m_processor.SetSubmix(reinterpret_cast<EffectSubmix_XAudio2*>(&m_fakeSubmix));
  }
  void TearDown() override {
    // The effect's destructor writes to the log, so it has to go while g_log is still set.
    m_processor.DeleteEffect();
    m_processor.SetSubmix(nullptr);  // the stand-in stage is not ours to delete
    SetXAudio2ReverbFactory(nullptr);
    g_log = nullptr;
  }
  // Needs the descriptions registered first, since the lookup result is used without a null check.
  const SoundEffectPreset* Reverb(const char* name) {
    return FindSoundEffectDescription("xaudio2_i3dl2_reverb")->FindPreset(name);
  }

  EffectLog m_log;
  int m_fakeSubmix = 0;
  SoundEffectProcessor m_processor;
};
}  // namespace

TEST_F(SoundEffectTest, ReverbDescriptionsHaveTwelveParametersAndThirtyOnePresets) {
  for (const char* name : {"xaudio2_i3dl2_reverb", "ps3_i3dl2_reverb"}) {
    const SoundEffectDescription* d = FindSoundEffectDescription(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->GetParameterCount(), 12);
    EXPECT_EQ(d->GetPresetCount(), 31);
    // Other tests address values by number, so these positions matter: 0 is Level and 3 is
    // DecayTime.
    EXPECT_EQ(d->FindParameter("Level"), 0);
    EXPECT_EQ(d->FindParameter("HFReference"), 11);
    EXPECT_EQ(d->GetPreset(0).name, "off");
    EXPECT_EQ(d->GetPreset(30).name, "plate");
  }
  // The factory set in SetUp reaches the xaudio2 description alone; this one cannot make an
  // effect.
  EXPECT_EQ(FindSoundEffectDescription("ps3_i3dl2_reverb")->GetFactory(), nullptr);
  EXPECT_FLOAT_EQ(Reverb("off")->GetFloat(0), 0.0f);
  EXPECT_FLOAT_EQ(Reverb("cave")->GetFloat(0), 1.0f);
  EXPECT_FLOAT_EQ(Reverb("cave")->GetFloat(3), 2.91f);
}

TEST_F(SoundEffectTest, UnknownNamesFindNothing) {
  EXPECT_EQ(FindSoundEffectDescription("no_such_effect"), nullptr);
  // Names are matched with regard to case.
  EXPECT_EQ(FindSoundEffectDescription("XAUDIO2_I3DL2_REVERB"), nullptr);
  const SoundEffectDescription* d = FindSoundEffectDescription("xaudio2_i3dl2_reverb");
  EXPECT_EQ(d->FindParameter("Loudness"), -1);
  // Works on a copy, as the registered preset is shared and const.
  SoundEffectPreset preset(*Reverb("cave"));
  EXPECT_FALSE(preset.SetByName("Loudness", 7.0f));
  EXPECT_FLOAT_EQ(preset.GetFloat(0), 1.0f);
  EXPECT_TRUE(preset.SetByName("DecayTime", 7.0f));
  EXPECT_FLOAT_EQ(preset.GetFloat(3), 7.0f);
}

TEST_F(SoundEffectTest, TwoContributionsBlendEveryValue) {
  m_processor.AddContribution(0, 0.25f, Reverb("mediumhall"));
  m_processor.AddContribution(0, 0.75f, Reverb("cave"));
  m_processor.Apply();
  ASSERT_EQ(m_log.made, std::vector<std::string>{"xaudio2_i3dl2_reverb"});
  ASSERT_EQ(m_log.parameters.size(), 1u);
  // The weights add up to 1, so each value is a plain weighted sum; DecayTime, for one, takes 0.75
  // * 2.91 from cave.
  for (int i = 0; i < 12; ++i) {
    EXPECT_FLOAT_EQ(m_log.parameters[0].GetFloat(i),
                    0.25f * Reverb("mediumhall")->GetFloat(i) + 0.75f * Reverb("cave")->GetFloat(i))
        << i;
  }
  m_processor.Apply();  // not dirty: nothing sent again
  EXPECT_EQ(m_log.parameters.size(), 1u);
}

TEST_F(SoundEffectTest, HeavierDescriptionWinsAndTheEffectIsRemade) {
  SoundEffectPreset mixed(MixedDescription());
  mixed.SetFloat(0, 4.0f);
  // Weights are summed per description before they are compared: the reverb has 0.4 + 0.3 = 0.7
  // against 0.6. The loser is dropped and the rest is scaled by its own total, so DecayTime stays
  // 2.91 and does not shrink to 0.7 * 2.91.
  m_processor.AddContribution(0, 0.4f, Reverb("cave"));
  m_processor.AddContribution(0, 0.3f, Reverb("cave"));
  m_processor.AddContribution(0, 0.6f, &mixed);
  m_processor.Apply();
  ASSERT_EQ(m_log.parameters.size(), 1u);
  EXPECT_EQ(m_log.parameters[0].GetDescription(), FindSoundEffectDescription("xaudio2_i3dl2_reverb"));
  EXPECT_FLOAT_EQ(m_log.parameters[0].GetFloat(3), 2.91f);

  m_processor.ResetContributions();
  m_processor.AddContribution(0, 0.2f, Reverb("cave"));
  m_processor.AddContribution(0, 0.6f, &mixed);
  m_processor.Apply();
  // An effect belongs to one description, so a change of winner deletes the old effect and makes a
  // new one.
  EXPECT_EQ(m_log.deleted, std::vector<std::string>{"xaudio2_i3dl2_reverb"});
  EXPECT_EQ(m_log.made.back(), "test_mixed_kinds");
  EXPECT_FLOAT_EQ(m_log.parameters.back().GetFloat(0), 4.0f);

  m_processor.ResetContributions();
  // With no contributions left, Apply deletes the effect instead of sending zeros.
  m_processor.Apply();
  EXPECT_EQ(m_processor.GetEffect(), nullptr);
  EXPECT_EQ(m_log.deleted.back(), "test_mixed_kinds");
}

TEST_F(SoundEffectTest, ZeroWeightsGiveZeroAndNegativeWeightsCountAsZero) {
  m_processor.AddContribution(0, 0.0f, Reverb("cave"));
  m_processor.AddContribution(0, -3.0f, Reverb("hangar"));
  m_processor.Apply();
  // The total weight is 0, yet a block is still sent, and the division by the total must not turn
  // its values into NaN.
  ASSERT_EQ(m_log.parameters.size(), 1u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m_log.parameters[0].GetFloat(i), 0.0f) << i;
}

TEST_F(SoundEffectTest, BlendOfEachParameterKind) {
  SoundEffectDescription* d = MixedDescription();
  // Set before the presets are filled, so that values are stored and blended by the new kinds.
  const_cast<SoundEffectParameterDesc&>(d->GetParameter(1)).kind = kSoundEffectParameterInteger;
  const_cast<SoundEffectParameterDesc&>(d->GetParameter(2)).kind = kSoundEffectParameterTruth;
  const_cast<SoundEffectParameterDesc&>(d->GetParameter(3)).kind = kSoundEffectParameterChoice;
  SoundEffectPreset a(d), b(d);
  a.SetFloat(0, 1.0f); a.SetInteger(1, 3); a.SetTruth(2, true);  a.SetInteger(3, 2);
  b.SetFloat(0, 5.0f); b.SetInteger(1, 8); b.SetTruth(2, false); b.SetInteger(3, 1);
  vec<SoundEffectContribution> contributions(17, ALLOCATOR_DEFAULT);
  contributions.PushBack(SoundEffectContribution{0, 0.3f, &a});
  contributions.PushBack(SoundEffectContribution{0, 0.7f, &b});
  SoundEffectPreset out(nullptr);
  EXPECT_EQ(SoundEffectProcessor::Blend(contributions, out), d);
  EXPECT_FLOAT_EQ(out.GetFloat(0), 0.3f * 1.0f + 0.7f * 5.0f);
  EXPECT_EQ(out.GetInteger(1), 6);  // 0.9 + 5.6 = 6.5, truncated
  EXPECT_FALSE(out.GetTruth(2));    // 0.3 of the weight says true
  EXPECT_EQ(out.GetInteger(3), 1);  // the heavier contribution's choice
  // The description outlives this test, so the three changed kinds go back to float; parameter 0
  // was never changed.
  for (int i = 1; i < 4; ++i) {
    const_cast<SoundEffectParameterDesc&>(d->GetParameter(i)).kind = kSoundEffectParameterFloat;
  }
}
