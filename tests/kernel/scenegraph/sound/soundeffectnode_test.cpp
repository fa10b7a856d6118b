// Effect definitions and effect nodes: parameter properties, presets, type
// selection, weighted entries and their mix.
#include "kernel/scenegraph/sound/soundeffectnode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "kernel/script/entity/propertyinstance.h"
#include "libs/adapter/sound/soundgroup.h"
#include "libs/adapter/sound/soundsystem.h"
#include "tests/kernel/scenegraph/sound/soundnodefixture.h"

namespace {

// The tests set properties on definition nodes, join them by weight in effect nodes, and read the
// outcome from the properties, the mixed parameter set or the sound system.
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
  // The result takes cell 0, so the id goes into cell 1. Cell 0 starts at zero, so a message that
  // writes no result also reads as weight 0.
  static float Weight(SoundEffectNode* effect, int id) {
    ValueCell cells[2] = {};
    SetCellInt(&cells[1], id);
    Send(effect, "get_definition_weight(integer):number", cells);
    return GetCellFloat(&cells[0]);
  }
};

TEST_F(SoundEffectNodeTest, ParameterPropertiesReadAndWriteTheirTypesSet) {
  SoundEffectDefinitionNode* definition = MakeDefinition();
  // The descriptor carries the parameter's range as min and max with six decimals, its name as the
  // caption and its platform as the category.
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
  // Value 3 is the decay time. The running set gives 3.5 and not 7, so it is the xaudio2 set.
  EXPECT_EQ(3.5f, definition->GetRunningParameterSet()->GetFloat(3));
}

TEST_F(SoundEffectNodeTest, PresetsClampAndApply) {
  SoundEffectDefinitionNode* definition = MakeDefinition();
  struct Case {
    int set, read;
  };
  // The range is 0 to 30: 1000 becomes 30 and -4 becomes 0. The valid 12 comes last, so it is the
  // preset that the apply message below uses.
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

// Parameters combine as a weighted sum. With weights 0.25 and 0.75, decay times 2 and 6 give 0.5 +
// 4.5 = 5, and diffusions 40 and 80 give 10 + 60 = 70.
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
  // Zero weights still count as entries, so the call succeeds and yields zeros. It fails at the
  // end of the test, when no entry is left.
  ASSERT_TRUE(effect->GetMixedParameters(mixed));
  for (int i = 0; i < mixed.GetValueCount(); ++i) EXPECT_EQ(0.0f, mixed.GetFloat(i)) << i;
  // Weights clamp to [0, 1]; unknown ids change nothing.
  SetCellInt(&cells[0], 1);
  SetCellFloat(&cells[1], 1.5f);
  Send(effect, "set_definition_weight(integer,number)", cells);
  EXPECT_EQ(1.0f, Weight(effect, 1));
  // Cell 1 still holds 1.5, so a call that created the unknown id 9 would make its weight read 1
  // and not 0.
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
  // The arguments lie end to end: a vector in cells 0 to 2, the quaternion in 3 to 6, a vector in
  // 7 to 9, a number in 10 and the definition in 11. The last number and the truth value stay zero
  // in 12 and 13.
  ValueCell cells[15] = {};
  SetCellVector(&cells[0], Vector(0, 0, 0));
  SetCellQuat(&cells[3], Quat(0, 0, 0, 1));
  SetCellVector(&cells[7], Vector(10, 10, 10));
  SetCellFloat(&cells[10], 0.0f);
  SetCellPointer(&cells[11], definition);
  Send(node, "add_environment_box(vector,quaternion,vector,number,entity,number,truth)", cells);
  MixPass();
  ASSERT_EQ(1, m_system->GetEnvironmentHits().Count());
  // Compares pointers, not values: the box refers to the definition's own parameters, which is why
  // deleting the definition has to clear it.
  EXPECT_EQ(definition->GetRunningParameterSet(), m_system->GetEnvironmentHits()[0].environment->preset);
  // The definition goes: the box keeps no pointer to its parameters.
  Delete(definition);
  // Read before another pass, so the deletion itself must have cleared the pointer. The pass that
  // follows then mixes with no definition behind the box.
  EXPECT_EQ(nullptr, m_system->GetEnvironmentHits()[0].environment->preset);
  MixPass();
}

// The audition's group, node and effect are reached through static methods, so the definition
// nodes share one audition. The test starts it, changes it, toggles it off, replays it and hands
// it to another node.
TEST_F(SoundEffectNodeTest, AuditionPlaysTheTestSoundThroughTheNodesParameters) {
  SoundEffectDefinitionNode* definition = MakeDefinition();
  Send(definition, "editorTest1_xaudio2", nullptr);
  EXPECT_EQ(nullptr, SoundEffectDefinitionNode::GetAuditionGroup()) << "no sound system node";
  SoundSystemNode* node = Make<SoundSystemNode>(SoundSystemNode::s_type);
  // MakeSound's default length of 44,100 frames loops, and for a looping sound the second press of
  // the same button ends the audition. The 400-frame one-shot starts anew instead.
  MakeSound("/sounds/loop.wav", false);
  MakeOneShot("/sounds/once.wav", 400);
  SetText(node, "testSound1", "/sounds/loop.wav");
  SetText(node, "testSound2", "/sounds/once.wav");
  Send(definition, "editorTest3_xaudio2", nullptr);
  EXPECT_EQ(nullptr, SoundEffectDefinitionNode::GetAuditionGroup()) << "no test sound 3";

  SetNumber(definition, "xaudio2I3dl2Reverb_DecayTime", 4.0f);
  // The ps3 value differs so that a mix-up of the two sets would show: the xaudio2 button must
  // give 4 and the ps3 button 9.
  SetNumber(definition, "ps3I3dl2Reverb_DecayTime", 9.0f);
  Send(definition, "editorTest1_xaudio2", nullptr);
  ASSERT_NE(nullptr, SoundEffectDefinitionNode::GetAuditionGroup());
  EXPECT_EQ(definition, SoundEffectDefinitionNode::GetAuditionedNode());
  const SoundEffectProcessor* effect = SoundEffectDefinitionNode::GetAuditionEffect();
  EXPECT_EQ(effect, SoundEffectDefinitionNode::GetAuditionGroup()->GetEffectProcessor());
  ASSERT_EQ(1, effect->GetContributions().Count());
  EXPECT_EQ(1.0f, effect->GetContributions()[0].weight);
  EXPECT_EQ(4.0f, effect->GetContributions()[0].preset->GetFloat(3));
  EXPECT_EQ(1, m_system->GetVoiceCount());
  MixPass();
  EXPECT_GT(Level(), 0.0f) << "the test sound is heard";

  // A change of the auditioned node reaches the effect at once.
  SetNumber(definition, "xaudio2I3dl2Reverb_DecayTime", 5.0f);
  ASSERT_EQ(1, effect->GetContributions().Count());
  EXPECT_EQ(5.0f, effect->GetContributions()[0].preset->GetFloat(3));
  // The same looping test again ends the audition.
  Send(definition, "editorTest1_xaudio2", nullptr);
  EXPECT_EQ(nullptr, SoundEffectDefinitionNode::GetAuditionGroup());
  EXPECT_EQ(nullptr, SoundEffectDefinitionNode::GetAuditionedNode());
  // The stopped voice is given two passes to leave the voice list and the output before both are
  // checked.
  MixPass();
  MixPass();
  EXPECT_EQ(0, m_system->GetVoiceCount());
  EXPECT_EQ(0.0f, Level());

  // A one-shot test plays again on every press, the previous one stopped;
  // the ps3 buttons give the ps3 type's parameters.
  Send(definition, "editorTest2_ps3", nullptr);
  Send(definition, "editorTest2_ps3", nullptr);
  ASSERT_NE(nullptr, SoundEffectDefinitionNode::GetAuditionEffect());
  EXPECT_EQ(9.0f, SoundEffectDefinitionNode::GetAuditionEffect()->GetContributions()[0].preset->GetFloat(3));
  MixPass();
  // Two presses started a voice each; a count of 1 shows that the first was stopped.
  EXPECT_EQ(1, m_system->GetVoiceCount());

  // Another node takes the audition over; deleting the auditioned node ends it.
  SoundEffectDefinitionNode* other = MakeDefinition();
  Send(other, "editorTest2_xaudio2", nullptr);
  EXPECT_EQ(other, SoundEffectDefinitionNode::GetAuditionedNode());
  // The effect holds a pointer to the node's own parameter set, so the audition must not outlive
  // the node.
  EXPECT_EQ(other->GetRunningParameterSet(),
            SoundEffectDefinitionNode::GetAuditionEffect()->GetContributions()[0].preset);
  Delete(other);
  EXPECT_EQ(nullptr, SoundEffectDefinitionNode::GetAuditionEffect());
  MixPass();
}

TEST_F(SoundEffectNodeTest, EditorListShowsTheSelectedTypesInPlatformOrder) {
  SoundSystemNode* node = Make<SoundSystemNode>(SoundSystemNode::s_type);
  MakeSound("/sounds/loop.wav", false);
  SetText(node, "testSound2", "/sounds/loop.wav");
  SoundEffectDefinitionNode* definition = MakeDefinition();
  vec<ValueCell*> list;
  definition->CollectPropertyInstances(list);
  vec<ValueCell*> nodeList;
  // The qualified call bypasses virtual dispatch and collects with Node's version, whatever
  // SoundSystemNode overrides.
  node->Node::CollectPropertyInstances(nodeList);
  // Names compare ignoring case, as the editor's lookups do.
  auto lower = [](std::string text) {
    // The cast to unsigned char is needed because tolower has undefined behaviour for negative
    // values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::vector<std::string> names;
  for (ValueCell* cells : list) names.push_back(lower(PropertyInstance(cells).GetText(PI_PROPERTYNAME)));
  // The Node properties first, in their order.
  int nodeProperties = 0;
  for (ValueCell* cells : nodeList) {
    const PropertyInstance instance(cells);
    // Leaves out messages and whatever the node type itself does not have. What remains must head
    // the definition's list in the same order.
    if (instance.IsMessage() || !RegisterNodeType()->HasProperty(instance.GetId())) continue;
    ASSERT_LT(nodeProperties, static_cast<int>(names.size()));
    EXPECT_EQ(lower(instance.GetText(PI_PROPERTYNAME)), names[nodeProperties]);
    ++nodeProperties;
  }
  DeletePropertyInstances(nodeList);
  // The Node names were compared above, so they are copied as they stand. The loop below adds, for
  // each platform, the type selector, the parameters, five test buttons, the preset and its apply
  // button.
  std::vector<std::string> expected(names.begin(), names.begin() + nodeProperties);
  const char* const platforms[] = {"ps3", "xaudio2"};
  const char* const prefixes[] = {"ps3I3dl2Reverb_", "xaudio2I3dl2Reverb_"};
  const SoundEffectDescription* reverb = SoundEffectDefinitionNode::GetTypeDescription(1);
  for (int p = 0; p < 2; ++p) {
    expected.push_back(std::string("effect_type_") + platforms[p]);
    for (int i = 0; i < reverb->GetParameterCount(); ++i)
      expected.push_back(std::string(prefixes[p]) + reverb->GetParameter(i).name.CStr());
    for (int t = 1; t <= 5; ++t) expected.push_back("editorTest" + std::to_string(t) + "_" + platforms[p]);
    expected.push_back(std::string("preset_") + platforms[p]);
    expected.push_back(std::string("apply_preset_") + platforms[p]);
  }
  for (std::string& name : expected) name = lower(name);
  EXPECT_EQ(expected, names);
  auto find = [&](const char* name) {
    for (ValueCell* cells : list)
      if (lower(PropertyInstance(cells).GetText(PI_PROPERTYNAME)) == lower(name)) return PropertyInstance(cells);
    // A missing name is reported as a failure and the first instance is returned in its place,
    // which needs a list that is not empty.
    ADD_FAILURE() << name;
    return PropertyInstance(list[0]);
  };
  EXPECT_STREQ("no sound", find("editorTest1_xaudio2").GetText(PI_NAME));
  EXPECT_STREQ("/sounds/loop.wav", find("editorTest2_xaudio2").GetText(PI_NAME));
  const std::string items = find("preset_xaudio2").GetText(PI_ITEMS);
  // Position 0 means that the text starts with these items. The second check looks for preset 30,
  // the top of the range that the clamp test shows.
  EXPECT_EQ(0u, items.find("off:0,default:1,generic:2,")) << items;
  EXPECT_NE(std::string::npos, items.find(",plate:30")) << items;
  // Freed last, since find reads the cells of this list.
  DeletePropertyInstances(list);
}

}  // namespace
