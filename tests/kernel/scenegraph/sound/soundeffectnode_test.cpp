// Effect definitions and effect nodes: parameter properties, presets, type
// selection, weighted entries and their mix.
#include "kernel/scenegraph/sound/soundeffectnode.h"

#include <gtest/gtest.h>

#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "libs/adapter/sound/soundsystem.h"
#include "tests/kernel/scenegraph/sound/soundnodefixture.h"

namespace {

class SoundEffectNodeTest : public SoundNodeFixture {
protected:
  SoundEffectDefinitionNode* MakeDefinition() {
    return Make<SoundEffectDefinitionNode>(SoundEffectDefinitionNode::s_type);
  }
  SoundEffectNode* MakeEffect() { return Make<SoundEffectNode>(SoundEffectNode::s_type); }
  static void AddDefinition(SoundEffectNode* effect, int id, float weight, Entity* definition) {
    ValueCell cells[3] = {};
    SetCellInt(&cells[0], id);
    SetCellFloat(&cells[1], weight);
    SetCellPointer(&cells[2], definition);
    Send(effect, "add_definition(integer,number,entity)", cells);
  }
  static float Weight(SoundEffectNode* effect, int id) {
    ValueCell cells[2] = {};
    SetCellInt(&cells[1], id);
    Send(effect, "get_definition_weight(integer):number", cells);
    return GetCellFloat(&cells[0]);
  }
};

TEST_F(SoundEffectNodeTest, ParameterPropertiesReadAndWriteTheirTypesSet) {
  SoundEffectDefinitionNode* definition = MakeDefinition();
  EXPECT_STREQ("control=slider|min=0.000000|max=1.000000|caption=Level|category=Ps3 Settings",
               SoundEffectDefinitionNode::s_type->GetPropertyEditorDescriptor(GetPropertyId("ps3I3dl2Reverb_Level")));
  EXPECT_STREQ(
      "control=slider|min=20.000000|max=20000.000000|caption=HFReference|category=Xaudio2 Settings",
      SoundEffectDefinitionNode::s_type->GetPropertyEditorDescriptor(GetPropertyId("xaudio2I3dl2Reverb_HFReference")));
  // Preset 0 ("off") at construction.
  EXPECT_EQ(0.0f, GetNumber(definition, "xaudio2I3dl2Reverb_Level"));
  EXPECT_EQ(-10000.0f, GetNumber(definition, "xaudio2I3dl2Reverb_Room"));
  EXPECT_EQ(1, GetInteger(definition, "effect_type_xaudio2"));
  EXPECT_EQ(0, GetInteger(definition, "effect_type_ps3"));
  SetNumber(definition, "xaudio2I3dl2Reverb_DecayTime", 3.5f);
  SetNumber(definition, "ps3I3dl2Reverb_DecayTime", 7.0f);
  EXPECT_EQ(3.5f, GetNumber(definition, "xaudio2I3dl2Reverb_DecayTime"));
  EXPECT_EQ(7.0f, GetNumber(definition, "ps3I3dl2Reverb_DecayTime")) << "one set per type";
  EXPECT_EQ(3.5f, definition->GetRunningParameterSet()->GetFloat(3));
}

TEST_F(SoundEffectNodeTest, PresetsClampAndApply) {
  SoundEffectDefinitionNode* definition = MakeDefinition();
  struct Case {
    int set, read;
  };
  const Case cases[] = {{1000, 30}, {-4, 0}, {12, 12}};
  for (const Case& c : cases) {
    SetInteger(definition, "preset_xaudio2", c.set);
    EXPECT_EQ(c.read, GetInteger(definition, "preset_xaudio2")) << c.set;
  }
  Send(definition, "apply_preset_xaudio2", nullptr);
  EXPECT_EQ(1.0f, GetNumber(definition, "xaudio2I3dl2Reverb_Level")) << "a standard preset plays";
  SetInteger(definition, "preset_xaudio2", 0);
  Send(definition, "apply_preset_xaudio2", nullptr);
  EXPECT_EQ(0.0f, GetNumber(definition, "xaudio2I3dl2Reverb_Level")) << "preset 0 silences";
  // A type of the other platform selects the default one and resets the preset.
  SetInteger(definition, "preset_xaudio2", 5);
  SetInteger(definition, "effect_type_xaudio2", 0);
  EXPECT_EQ(1, GetInteger(definition, "effect_type_xaudio2"));
  EXPECT_EQ(0, GetInteger(definition, "preset_xaudio2"));
}

TEST_F(SoundEffectNodeTest, EntriesMixByWeight) {
  SoundEffectDefinitionNode* a = MakeDefinition();
  SoundEffectDefinitionNode* b = MakeDefinition();
  SetNumber(a, "xaudio2I3dl2Reverb_DecayTime", 2.0f);
  SetNumber(b, "xaudio2I3dl2Reverb_DecayTime", 6.0f);
  SetNumber(a, "xaudio2I3dl2Reverb_Diffusion", 40.0f);
  SetNumber(b, "xaudio2I3dl2Reverb_Diffusion", 80.0f);
  SoundEffectNode* effect = MakeEffect();
  AddDefinition(effect, 1, 0.25f, a);
  AddDefinition(effect, 2, 0.75f, b);
  AddDefinition(effect, 3, 1.0f, effect);  // not a definition: ignored
  EXPECT_EQ(2, effect->GetDefinitionCount());
  const SoundEffectDescription* reverb = SoundEffectDefinitionNode::GetTypeDescription(1);
  SoundEffectPreset mixed(reverb);
  ASSERT_TRUE(effect->GetMixedParameters(mixed));
  EXPECT_FLOAT_EQ(0.25f * 2.0f + 0.75f * 6.0f, mixed.GetFloat(3));
  EXPECT_FLOAT_EQ(0.25f * 40.0f + 0.75f * 80.0f, mixed.GetFloat(9));
  // Weights 0 and 0: every value times 0 over a total of 1.
  ValueCell cells[2] = {};
  for (int id : {1, 2}) {
    SetCellInt(&cells[0], id);
    SetCellFloat(&cells[1], 0.0f);
    Send(effect, "set_definition_weight(integer,number)", cells);
  }
  ASSERT_TRUE(effect->GetMixedParameters(mixed));
  for (int i = 0; i < mixed.GetValueCount(); ++i) EXPECT_EQ(0.0f, mixed.GetFloat(i)) << i;
  // Weights clamp to [0, 1]; unknown ids change nothing.
  SetCellInt(&cells[0], 1);
  SetCellFloat(&cells[1], 1.5f);
  Send(effect, "set_definition_weight(integer,number)", cells);
  EXPECT_EQ(1.0f, Weight(effect, 1));
  SetCellInt(&cells[0], 9);
  Send(effect, "set_definition_weight(integer,number)", cells);
  EXPECT_EQ(0.0f, Weight(effect, 9));
  AddDefinition(effect, 4, -2.0f, a);
  EXPECT_EQ(0.0f, Weight(effect, 4)) << "a negative weight is 0";
  SetCellInt(&cells[0], 1);
  Send(effect, "remove_definition(integer)", cells);
  EXPECT_EQ(0.0f, Weight(effect, 1));
  Send(effect, "remove_all_definitions", nullptr);
  EXPECT_EQ(0, effect->GetDefinitionCount());
  EXPECT_FALSE(effect->GetMixedParameters(mixed));
}

TEST_F(SoundEffectNodeTest, EnvironmentBoxesCarryTheDefinitionUntilItGoes) {
  SoundSystemNode* node = Make<SoundSystemNode>(SoundSystemNode::s_type);
  SoundEffectDefinitionNode* definition = MakeDefinition();
  SoundEffectNode* effect = MakeEffect();
  SetInteger(effect, "isEnviromentEffect", 1);
  EXPECT_TRUE(effect->GetProcessor().IsReverbKind());
  ValueCell cells[15] = {};
  SetCellVector(&cells[0], Vector(0, 0, 0));
  SetCellQuat(&cells[3], Quat(0, 0, 0, 1));
  SetCellVector(&cells[7], Vector(10, 10, 10));
  SetCellFloat(&cells[10], 0.0f);
  SetCellPointer(&cells[11], definition);
  Send(node, "add_environment_box(vector,quaternion,vector,number,entity,number,truth)", cells);
  MixPass();
  ASSERT_EQ(1, m_system->GetEnvironmentHits().Count());
  EXPECT_EQ(definition->GetRunningParameterSet(), m_system->GetEnvironmentHits()[0].environment->preset);
  // The definition goes: the box keeps no pointer to its parameters.
  Delete(definition);
  EXPECT_EQ(nullptr, m_system->GetEnvironmentHits()[0].environment->preset);
  MixPass();
}

}  // namespace
