// The registered script types "SoundEffectDefinitionNode" and
// "SoundEffectNode".
#include <array>
#include <cstdio>
#include <utility>

#include "kernel/scenegraph/sound/soundeffectnode.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// The cast from void* checks nothing, so a thunk or handler built on this belongs only on the type
// whose factory makes SoundEffectDefinitionNode. EffectOf has the same rule for SoundEffectNode.
SoundEffectDefinitionNode* DefinitionOf(void* object) { return static_cast<SoundEffectDefinitionNode*>(object); }
SoundEffectNode* EffectOf(void* object) { return static_cast<SoundEffectNode*>(object); }

// The reverb types have twelve parameters each.
const int kReverbParameterCount = 12;

// An accessor receives just the object and has no argument for which parameter is meant, so type
// and parameter are template arguments and each pair becomes a function of its own.
template <int Type, int Parameter>
float GetEffectParameterThunk(void* d) {
  return DefinitionOf(d)->GetParameter(Type, Parameter);
}
template <int Type, int Parameter>
void SetEffectParameterThunk(void* d, float v) {
  DefinitionOf(d)->SetParameter(Type, Parameter, v);
}

struct EffectParameterAccessors {
  NumberGetter getter;
  NumberSetter setter;
};

// Expands the sequence 0, 1, 2 and so on into one getter and setter pair per number, so that entry
// i of the array reaches parameter i of the given type.
template <int Type, int... Parameters>
constexpr std::array<EffectParameterAccessors, sizeof...(Parameters)> MakeEffectParameterAccessors(
    std::integer_sequence<int, Parameters...>) {
  return {{{GetEffectParameterThunk<Type, Parameters>, SetEffectParameterThunk<Type, Parameters>}...}};
}

// Indexed by effect type, then by parameter: [1][3] reads and writes parameter 3 of type 1. A type
// added to kSoundEffectTypeCount needs a row here too, since the language fills missing rows with
// null pointers.
const std::array<EffectParameterAccessors, kReverbParameterCount> kEffectParameterAccessors[kSoundEffectTypeCount] = {
    MakeEffectParameterAccessors<0>(std::make_integer_sequence<int, kReverbParameterCount>()),
    MakeEffectParameterAccessors<1>(std::make_integer_sequence<int, kReverbParameterCount>()),
};

// The property carries unsigned values while the node works with signed ones. The casts in these
// selection and preset thunks keep the bits, so -1 would leave as 4294967295 and come back as -1.
uint32_t GetSelectedTypePs3Thunk(void* d) { return static_cast<uint32_t>(DefinitionOf(d)->GetSelectedType(kSoundEffectPs3)); }
void SetSelectedTypePs3Thunk(void* d, uint32_t v) { DefinitionOf(d)->SelectType(kSoundEffectPs3, static_cast<int32_t>(v)); }
uint32_t GetSelectedTypeXaudio2Thunk(void* d) {
  return static_cast<uint32_t>(DefinitionOf(d)->GetSelectedType(kSoundEffectXAudio2));
}
void SetSelectedTypeXaudio2Thunk(void* d, uint32_t v) {
  DefinitionOf(d)->SelectType(kSoundEffectXAudio2, static_cast<int32_t>(v));
}
uint32_t GetPresetPs3Thunk(void* d) { return static_cast<uint32_t>(DefinitionOf(d)->GetPresetIndex(kSoundEffectPs3)); }
void SetPresetPs3Thunk(void* d, uint32_t v) { DefinitionOf(d)->SetPresetIndex(kSoundEffectPs3, static_cast<int32_t>(v)); }
uint32_t GetPresetXaudio2Thunk(void* d) {
  return static_cast<uint32_t>(DefinitionOf(d)->GetPresetIndex(kSoundEffectXAudio2));
}
void SetPresetXaudio2Thunk(void* d, uint32_t v) {
  DefinitionOf(d)->SetPresetIndex(kSoundEffectXAudio2, static_cast<int32_t>(v));
}
// The button passes nothing that is needed here, so the cells are ignored and the platform is
// fixed by the choice of handler.
void ApplyPresetPs3MSG(void* d, ValueCell*) { DefinitionOf(d)->ApplyPreset(kSoundEffectPs3); }
void ApplyPresetXaudio2MSG(void* d, ValueCell*) { DefinitionOf(d)->ApplyPreset(kSoundEffectXAudio2); }
// Test and platform are compiled in for the same reason as the parameter indices: the handler
// signature has no place for them. Tests count from 1.
template <int Test, int Platform>
void EditorTestSoundMSG(void* d, ValueCell*) {
  DefinitionOf(d)->Audition(Test, Platform);
}
using EditorTestHandler = void (*)(void*, ValueCell*);
// Row p holds the handlers for platform p and column t - 1 the one for test t, so [1][2] auditions
// test 3 on platform 1. The column count must match the loop in RegisterEffectDefinitionPlatform.
const EditorTestHandler kEditorTestHandlers[kSoundEffectPlatformCount][5] = {
    {EditorTestSoundMSG<1, 0>, EditorTestSoundMSG<2, 0>, EditorTestSoundMSG<3, 0>, EditorTestSoundMSG<4, 0>,
     EditorTestSoundMSG<5, 0>},
    {EditorTestSoundMSG<1, 1>, EditorTestSoundMSG<2, 1>, EditorTestSoundMSG<3, 1>, EditorTestSoundMSG<4, 1>,
     EditorTestSoundMSG<5, 1>},
};

Entity* SoundEffectDefinitionFactory(int, EntityType* type) { return new SoundEffectDefinitionNode(type); }
Entity* SoundEffectNodeFactory(int, EntityType* type) { return new SoundEffectNode(type); }

// The strings from which the per-platform property names, categories and handler names are put
// together.
struct SoundEffectPlatformNames {
  const char* name;        // "ps3"
  const char* capital;     // "Ps3"
  const char* settings;    // category of the parameters
  const char* test;        // category of the audition buttons
  // Has to begin with a lower-case ASCII letter, because RegisterEffectParameters capitalises that
  // letter by arithmetic.
  const char* typePrefix;  // prefix of the parameter properties of the platform's reverb
};
// Indexed with the platform constants, so the order of the rows must follow their values.
const SoundEffectPlatformNames kSoundEffectPlatformNames[kSoundEffectPlatformCount] = {
    {"ps3", "Ps3", "Ps3 Settings", "Ps3 Test", "ps3I3dl2Reverb_"},
    {"xaudio2", "Xaudio2", "Xaudio2 Settings", "Xaudio2 Test", "xaudio2I3dl2Reverb_"},
};

// Adds one slider per parameter of the effect type, with limits and caption taken from its
// description. The type index picks the accessors and the platform picks the strings, so callers
// must pass a matching pair. A type without a description adds nothing.
void RegisterEffectParameters(EntityType* type, int typeIndex, int platform) {
  const SoundEffectDescription* description = SoundEffectDefinitionNode::GetTypeDescription(typeIndex);
  if (!description) return;
  const SoundEffectPlatformNames& names = kSoundEffectPlatformNames[platform];
  // Limited to the width of the accessor table: a description with 14 parameters would register
  // the first 12, and one with 9 registers all 9.
  const int count = description->GetParameterCount() < kReverbParameterCount ? description->GetParameterCount()
                                                                            : kReverbParameterCount;
  for (int i = 0; i < count; ++i) {
    const SoundEffectParameterDesc& parameter = description->GetParameter(i);
    char name[128], getter[160], setter[160], descriptor[256];
    std::snprintf(name, sizeof(name), "%s%s", names.typePrefix, parameter.name.CStr());
    // The prefix's first letter is made a capital and name + 1 skips the original one. For a
    // parameter called "Room" on ps3, name is "ps3I3dl2Reverb_Room" and the getter becomes
    // "SoundEffectDefinitionNode::GetPs3I3dl2Reverb_Room".
    std::snprintf(getter, sizeof(getter), "SoundEffectDefinitionNode::Get%c%s", names.typePrefix[0] - 'a' + 'A',
                  name + 1);
    std::snprintf(setter, sizeof(setter), "SoundEffectDefinitionNode::Set%c%s", names.typePrefix[0] - 'a' + 'A',
                  name + 1);
    std::snprintf(descriptor, sizeof(descriptor), "control=slider|min=%f|max=%f|caption=%s|category=%s",
                  static_cast<double>(parameter.minimum), static_cast<double>(parameter.maximum),
                  parameter.name.CStr(), names.settings);
    const EffectParameterAccessors& accessors = kEffectParameterAccessors[typeIndex][i];
    type->AddNumberProperty(name, accessors.getter, getter, accessors.setter, setter, descriptor, "float");
  }
}

// Adds the five audition buttons of one platform. Test 3 on xaudio2 gives the message
// "editorTest3_xaudio2", the handler name "SoundEffectDefinitionNode::EditorTest3Xaudio2MSG" and
// the category "Xaudio2 Test".
void RegisterEffectDefinitionPlatform(EntityType* type, int platform) {
  const SoundEffectPlatformNames& names = kSoundEffectPlatformNames[platform];
  char name[64], handler[96], descriptor[160];
  for (int test = 1; test <= 5; ++test) {
    std::snprintf(name, sizeof(name), "editorTest%d_%s", test, names.name);
    std::snprintf(handler, sizeof(handler), "SoundEffectDefinitionNode::EditorTest%d%sMSG", test, names.capital);
    std::snprintf(descriptor, sizeof(descriptor), "control=button|text=test sound %d|caption=Test Sound %d|category=%s",
                  test, test, names.test);
    // Tests count from 1 but the table's columns from 0, hence the - 1.
    type->AddMessageHandler(name, kEditorTestHandlers[platform][test - 1], descriptor, handler);
  }
}

}  // namespace

// Registers both types and returns the definition type. Its s_type doubles as the guard: a
// repeated call returns at once without touching either type, until UnregisterSoundEffectNodeTypes
// clears it.
EntityType* RegisterSoundEffectNodeTypes() {
  if (SoundEffectDefinitionNode::s_type) return SoundEffectDefinitionNode::s_type;
  // Has to precede the RegisterEffectParameters calls, which silently leave out the sliders of a
  // type whose description is missing.
  RegisterSoundEffectDescriptions();
  EntityType* definition = new EntityType("SoundEffectDefinitionNode", RegisterNodeType());
  SoundEffectDefinitionNode::s_type = definition;
  definition->SetFactory(SoundEffectDefinitionFactory);
  // The 0 after the item's colon is the same type index that RegisterEffectParameters gets below.
  // The xaudio2 dropdown pairs with index 1 in the same way, so change them together.
  definition->AddIntegerProperty("effect_type_ps3", GetSelectedTypePs3Thunk, "SoundEffectDefinitionNode::GetSelectedTypePs3",
                                 SetSelectedTypePs3Thunk, "SoundEffectDefinitionNode::SetSelectedTypePs3",
                                 "control=dropdown|items=ps3_i3dl2_reverb:0|category=Ps3 Settings", "int");
  RegisterEffectParameters(definition, 0, kSoundEffectPs3);
  definition->AddIntegerProperty("effect_type_xaudio2", GetSelectedTypeXaudio2Thunk,
                                 "SoundEffectDefinitionNode::GetSelectedTypeXaudio2", SetSelectedTypeXaudio2Thunk,
                                 "SoundEffectDefinitionNode::SetSelectedTypeXaudio2",
                                 "control=dropdown|items=xaudio2_i3dl2_reverb:1|category=Xaudio2 Settings", "int");
  RegisterEffectParameters(definition, 1, kSoundEffectXAudio2);
  // Choosing a preset goes to SetPresetIndex, while ApplyPreset is reached through its own button,
  // registered further down.
  definition->AddIntegerProperty("preset_ps3", GetPresetPs3Thunk, "SoundEffectDefinitionNode::GetPresetPs3",
                                 SetPresetPs3Thunk, "SoundEffectDefinitionNode::SetPresetPs3",
                                 "control=dropdown|category=Ps3 Test", "int");
  definition->AddIntegerProperty("preset_xaudio2", GetPresetXaudio2Thunk, "SoundEffectDefinitionNode::GetPresetXaudio2",
                                 SetPresetXaudio2Thunk, "SoundEffectDefinitionNode::SetPresetXaudio2",
                                 "control=dropdown|category=Xaudio2 Test", "int");
  for (int p = 0; p < kSoundEffectPlatformCount; ++p) RegisterEffectDefinitionPlatform(definition, p);
  definition->AddMessageHandler("apply_preset_ps3", ApplyPresetPs3MSG, "control=button|text=Apply Preset|category=Ps3 Test",
                                "SoundEffectDefinitionNode::ApplyPresetPs3MSG");
  definition->AddMessageHandler("apply_preset_xaudio2", ApplyPresetXaudio2MSG,
                                "control=button|text=Apply Preset|category=Xaudio2 Test",
                                "SoundEffectDefinitionNode::ApplyPresetXaudio2MSG");
  definition->Finalize();

  EntityType* effect = new EntityType("SoundEffectNode", RegisterNodeType());
  SoundEffectNode::s_type = effect;
  effect->SetFactory(SoundEffectNodeFactory);
  // The first string is the name scripts use, so its spelling must stay as it is. The value
  // travels as a byte: any nonzero value sets the flag, and reading gives 0 or 1.
  effect->AddTruthProperty(
      "isEnviromentEffect", [](void* e) -> uint8_t { return EffectOf(e)->IsEnvironmentEffect() ? 1 : 0; },
      "SoundEffectNode::GetIsEnviromentEffect", [](void* e, uint8_t v) { EffectOf(e)->SetEnvironmentEffect(v != 0); },
      "SoundEffectNode::SetIsEnviromentEffect", "control=truth|caption=Is enviroment effect", "bool");
  // Without a result, the arguments start at the first cell in the order of the signature: integer
  // at a, number at a + 1, entity at a + 2.
  effect->AddMessageHandler(
      "add_definition(integer,number,entity)",
      [](void* e, ValueCell* a) { EffectOf(e)->AddDefinition(GetCellInt(a), GetCellFloat(a + 1), GetCellEntity(a + 2)); },
      "", "SoundEffectNode::AddDefinitionMSG");
  effect->AddMessageHandler(
      "remove_definition(integer)", [](void* e, ValueCell* a) { EffectOf(e)->RemoveDefinition(GetCellInt(a)); }, "",
      "SoundEffectNode::RemoveDefinitionMSG");
  effect->AddMessageHandler(
      "remove_all_definitions", [](void* e, ValueCell*) { EffectOf(e)->RemoveAllDefinitions(); }, "",
      "SoundEffectNode::RemoveAllDefinitionsMSG");
  // With a result, the first cell is kept for the answer and the arguments move up by one, so the
  // integer is read from a + 1 and the weight is written to a.
  effect->AddMessageHandler(
      "get_definition_weight(integer):number",
      [](void* e, ValueCell* a) { SetCellFloat(a, EffectOf(e)->GetDefinitionWeight(GetCellInt(a + 1))); }, "",
      "SoundEffectNode::GetDefinitionWeightMSG");
  effect->AddMessageHandler(
      "set_definition_weight(integer,number)",
      [](void* e, ValueCell* a) { EffectOf(e)->SetDefinitionWeight(GetCellInt(a), GetCellFloat(a + 1)); }, "",
      "SoundEffectNode::SetDefinitionWeightMSG");
  effect->AddMessageHandler(
      "add_occlusion_environment(integer,integer,number)", [](void*, ValueCell*) {}, "",
      "SoundEffectNode::AddOcclusionEnvironmentMSG");
  effect->AddMessageHandler(
      "clear_occlusion_environments", [](void*, ValueCell*) {}, "", "SoundEffectNode::ClearOcclusionEnvironementsMSG");
  effect->Finalize();
  return definition;
}

// Ends a running audition while the types still exist, then deletes them in the reverse order of
// registration. Clearing the pointers lets RegisterSoundEffectNodeTypes build them anew.
void UnregisterSoundEffectNodeTypes() {
  SoundEffectDefinitionNode::EndAudition();
  delete SoundEffectNode::s_type;
  SoundEffectNode::s_type = nullptr;
  delete SoundEffectDefinitionNode::s_type;
  SoundEffectDefinitionNode::s_type = nullptr;
}
