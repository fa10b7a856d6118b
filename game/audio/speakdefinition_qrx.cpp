// SpeakDefinition: one line of a speaker type. It collects its voices (its
// children) on initialize_local and fills the controller's copy of it on
// admission; the editor hook names it "<speak id>-<category>" and keeps it
// either speech (ignore flags) or grunt (multiple events).
#include "game/audio/speakdefinition_qrx.h"

#include <string>

#include "game/audio/speakvoicedefinition_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace speakdefinition {

using M = SpeakDefinition;

// The chosen value is used twice: it is copied into the controller's struct as m_iSpeak, and its
// enum member name forms the first half of the node's automatic name.
const M::Property<int32_t> kSpeak{
    "m_iSpeak:integer", nullptr, "control=autodropdown|items=SPEAK_ID|caption=Speak ID|category=SpeakDefinintion|subcategory=General", 3};
const M::Property<float> kQuarantineTimeMin{
    "m_nQuarantineTimeMin:number", "0.000000",
    "control=string|caption=Min. quarantine time|category=SpeakDefinintion|subcategory=General", 3};
const M::Property<float> kQuarantineTimeMax{
    "m_nQuarantineTimeMax:number", "0.000000",
    "control=string|caption=Max. quarantine time|category=SpeakDefinintion|subcategory=General", 3};
const M::Property<float> kDelay{
    "m_nDelay:number", "0.000000", "control=string|caption=Delay time|category=SpeakDefinintion|subcategory=General", 3};
// Reaches the controller under another name: OnFillSpeakDefStruct writes it to
// m_nRandomnessOfSpeak. The slider keeps it between 0.0 and 1.0, and the default is 1.0.
const M::Property<float> kProbability{
    "m_nProbability:number", "1.000000",
    "control=slider|min=0.0|max=1.0|caption=Probability|category=SpeakDefinintion|subcategory=General", 3};
const M::Property<int32_t> kPriority{"m_iPriority:integer", "2", nullptr, 3};
// Doubles as the switch between the two kinds of line. While it is true, OnFilterExposedProperties
// locks both ignore flags in the editor and resets them to false.
const M::Property<bool> kAllowMultipleEvents{
    "m_tAllowMultipleEvents:truth", "false",
    "control=truth|caption=Allow Multiple Events|category=SpeakDefinintion|subcategory=General", 3};
const M::Property<bool> kIgnorePlayerSpeakEvents{
    "m_tIgnorePlayerSpeakEvents:truth", "false",
    "control=truth|caption=Ignore Player SpeakEvents|category=SpeakDefinintion|subcategory=General", 3};
const M::Property<bool> kIgnoreNonePlayerSpeakEvents{
    "m_tIgnoreNonePlayerSpeakEvents:truth", "false",
    "control=truth|caption=Ignore None Player SpeakEvents|category=SpeakDefinintion|subcategory=General", 3};
const M::Property<bool> kCreateVoiceButton{
    "m_bCreateVoice:truth", nullptr,
    "control=button|msg=commmand_create_voice|caption=Create Voice|category=SpeakDefinintion|subcategory=Creation", 3};
const M::Property<ScriptText> kInfo{
    "m_sInfo:string", nullptr, "control=advanced_string|caption=Info|category=SpeakDefinintion|subcategory=Info", 3};
// Rebuilt from the node's children by findAllVoices. OnFillSpeakDefStruct reads it without
// refreshing it, so initialize_local has to run before the controller asks for the definition.
const M::Property<ScriptList<EntityRef>> kSpeakDefinitionVoiceList{"m_eSpeakDefinitionVoiceList:list(entity)", nullptr, nullptr, 3};
// The loop counters of createVoiceInfo are script properties, not C++ locals, so they keep their
// last value after the call. The outer loop uses i and the inner one j; sharing one would corrupt
// the outer position.
const M::Property<int32_t> kI{"i:integer", nullptr, nullptr, 0};
const M::Property<int32_t> kJ{"j:integer", nullptr, nullptr, 0};

const ScriptNamedProperty<ScriptText> kNodeName{"name:string"};
const ScriptNamedProperty<ScriptText> kScriptOf{"script:string"};
const ScriptNamedProperty<int32_t> kSiblingOrder{"siblingOrder:integer"};

// An entity in the info texts: its node name, "none" for an empty reference.
template <typename Ctx>
std::string TextOf(const Ctx& c, const EntityRef& e) {
  if (!e.Get()) return "none";
  const ScriptText name = c.PropertyOf(e, kNodeName).Get();
  // Building a std::string from a null pointer is undefined behaviour, so a text without
  // characters becomes an empty string first.
  return name.CStr() ? name.CStr() : "";
}
// Asks the script runtime for the member name that belongs to value in the named enumeration. When
// the call leaves no text, the result is an empty string, so callers can concatenate it directly.
template <typename Ctx>
std::string EnumName(Ctx& c, const char* enumeration, int32_t value) {
  ScriptFunctionLocal<ScriptText> name;
  c.CallFor(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText(enumeration), value);
  return name.Get().CStr() ? name.Get().CStr() : "";
}

struct Functions : M::Functions<Functions> {
  void FindAllVoices();
  void CreateVoiceInfo();
  void CreateVoiceSound(EntityRef eLevel) {
    EntityRef slot;
    HANDLER_CALL_FOR(slot, kCreateNodeBuiltin, ScriptText("SoundSlot"), eLevel);
    // The slot gets its script after creation, and this is skipped when the builtin returned no
    // entity.
    if (slot.Get()) PropertyOf(slot, kScriptOf) = ScriptText("SoundDef");
  }
};
constexpr ScriptFunctionRef<&Functions::FindAllVoices> kFindAllVoices{"findAllVoices"};
constexpr ScriptFunctionRef<&Functions::CreateVoiceInfo> kCreateVoiceInfo{"createVoiceInfo"};
constexpr ScriptFunctionRef<&Functions::CreateVoiceSound> kCreateVoiceSound{"createVoiceSound(eLevel:entity)"};

void Functions::FindAllVoices() {
  // This function runs at initialization and again whenever the property filter runs, so without
  // the clear the same children would pile up in the list.
  Property(kSpeakDefinitionVoiceList).Clear();
  for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    // Children are added whatever their kind; OnFillSpeakDefStruct later leaves out those that
    // lack a speak list.
    Property(kSpeakDefinitionVoiceList).PushBack(child);
    // Has the child collect its own speaks, which createVoiceInfo and OnFillSpeakDefStruct then
    // read from it.
    HANDLER_SEND(child, speakvoicedefinition::kFindAllSpeaks);
  }
}

// Builds the read-out shown in the Info field from the current voice list, so findAllVoices must
// have run first. A voice named V with one speak S of type 2 gives the lines "Voices: V", "
// Speak: S" and "  SpeakType: 2", each ending in two blanks. With no voices the text is empty.
void Functions::CreateVoiceInfo() {
  std::string info;
  const ScriptList<EntityRef> voices = Property(kSpeakDefinitionVoiceList);
  for (Property(kI) = 0; Property(kI) < voices.Size(); ++Property(kI)) {
    const EntityRef voice = voices[Property(kI)].Get();
    info += "Voices: " + TextOf(*this, voice) + "  \n";
    const ScriptList<EntityRef> speaks = PropertyOf(voice, speakvoicedefinition::kSpeakList);
    // Runs parallel to the speak list: the entry at j is the group type of the speak at j, so the
    // two must have matching lengths.
    const ScriptList<int32_t> types = PropertyOf(voice, speakvoicedefinition::kSpeakGroupTypeList);
    for (Property(kJ) = 0; Property(kJ) < speaks.Size(); ++Property(kJ)) {
      info += "  Speak: " + TextOf(*this, speaks[Property(kJ)].Get()) + "  \n";
      info += "  SpeakType: " + std::to_string(types[Property(kJ)].Get()) + "  \n";
    }
  }
  Property(kInfo) = ScriptText(info.c_str());
}

struct Root : M::Block<Root> {
  // Scratch lists for OnFillSpeakDefStruct, emptied before and after use so that nothing carries
  // over from one request to the next.
  SCRIPT_LOCAL(ScriptList<ScriptList<EntityRef>>, espeaklistlist);
  SCRIPT_LOCAL(ScriptList<ScriptList<int32_t>>, igrouptypelistlist);
  // Never finishes: it goes back to waiting each time, and the module's work happens in the
  // message handlers below.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFillSpeakDefStruct(SpeakDefStruct eTemp) {
    eTemp.m_iSpeak() = Property(kSpeak).Get();
    eTemp.m_nQuarantineTimeMin() = Property(kQuarantineTimeMin).Get();
    eTemp.m_nQuarantineTimeMax() = Property(kQuarantineTimeMax).Get();
    eTemp.m_nDelay() = Property(kDelay).Get();
    eTemp.m_nRandomnessOfSpeak() = Property(kProbability).Get();
    eTemp.m_iPriority() = Property(kPriority).Get();
    eTemp.m_tAllowMultipleEvents() = Property(kAllowMultipleEvents).Get();
    eTemp.m_tIgnorePlayerSpeakEvents() = Property(kIgnorePlayerSpeakEvents).Get();
    eTemp.m_tIgnoreNonePlayerSpeakEvents() = Property(kIgnoreNonePlayerSpeakEvents).Get();
    espeaklistlist.Clear();
    igrouptypelistlist.Clear();
    const ScriptList<EntityRef> voices = Property(kSpeakDefinitionVoiceList);
    for (int32_t v = 0; v < voices.Size(); ++v) {
      const EntityRef voice = voices[v].Get();
      // Reset for each child, so one that does not answer the question counts as having no speak
      // list.
      bool has = false;
      HANDLER_ASK(has, voice, kHasPropertyMessage, ScriptText("m_eSpeakList"));
      if (!has) continue;
      // Both outer lists grow together, so one index addresses a voice's speaks and their types.
      // That index is not the child's position: if the second of three children has no speak list,
      // the third ends up at index 1.
      espeaklistlist.PushBack(PropertyOf(voice, speakvoicedefinition::kSpeakList).Get());
      igrouptypelistlist.PushBack(PropertyOf(voice, speakvoicedefinition::kSpeakGroupTypeList).Get());
    }
    eTemp.m_eVoiceSpeakListList() = espeaklistlist.Get();
    eTemp.m_iVoiceSpeakGroupTypeListList() = igrouptypelistlist.Get();
    espeaklistlist.Clear();
    igrouptypelistlist.Clear();
  }
  void OnInitializeLocal() { HANDLER_CALL(kFindAllVoices); }
  // The new voice is named "Voice<n> " (with its trailing blank) after the
  // n - 1 children before it.
  void OnCreateVoice() {
    // Counts all children, voices or not, and does so before the new node exists so that it is not
    // included. With two children present, n is 2: the new node is named "Voice3 " and gets
    // sibling order 2.
    int32_t n = 0;
    for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get())
      ++n;
    EntityRef voice;
    HANDLER_CALL_FOR(voice, kCreateNodeBuiltin, ScriptText("Node"), EntityRef(Self()));
    if (!voice.Get()) return;
    PropertyOf(voice, kNodeName) = ScriptText(("Voice" + std::to_string(n + 1) + " ").c_str());
    PropertyOf(voice, kSiblingOrder) = n;
    // The node is created as a plain Node and becomes a voice through this script. It enters the
    // voice list the next time findAllVoices runs.
    PropertyOf(voice, kScriptOf) = ScriptText("SpeakVoiceDefinition");
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    // Preset so that the name lookup below has a defined category even if the call delivers none.
    int32_t category = speaklib::kActorSoundInvalid;
    HANDLER_CALL_FOR(category, speaklib::kDetermineSoundCategory, EntityRef(Self()));
    const std::string name = EnumName(*this, "SPEAK_ID", Property(kSpeak).Get()) + "-" +
                             EnumName(*this, "ACTOR_SOUND_TYPE", category);
    PropertyOf(EntityRef(Self()), kAutoNameProperty) = ScriptText(name.c_str());
    // The voice list must be refreshed before the info text, which is built from it.
    HANDLER_CALL(kFindAllVoices);
    HANDLER_CALL(kCreateVoiceInfo);
    const bool grunt = Property(kAllowMultipleEvents).Get();
    // The read-only state is written in both directions, so turning multiple events off again
    // unlocks the two ignore flags.
    for (int32_t i = 0; i < p.Size(); ++i) {
      const ScriptText property = p[i]->propertyname().Get();
      if (property == ScriptText("m_tignoreplayerspeakevents") || property == ScriptText("m_tignorenoneplayerspeakevents"))
        p[i]->readonly() = grunt;
    }
    if (!grunt) return;
    // Locking the fields does not change their values. Without this reset, a flag set earlier
    // would stay true and still be copied into the controller's struct.
    Property(kIgnorePlayerSpeakEvents) = false;
    Property(kIgnoreNonePlayerSpeakEvents) = false;
  }
};

}  // namespace speakdefinition

// Binds the handlers to their messages and exposes the three helper functions with private access.
// The root block comes first, and the trailing numbers give each entry's position in the table.
Script* RegisterSpeakDefinitionScript(int moduleIndex) {
  using namespace speakdefinition;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<SpeakDefinition>(
      ScriptModuleHeader("SpeakDefinition", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                      // 0
          On<&Root::OnFillSpeakDefStruct>(kFillSpeakDefStruct),                   // 1
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                  // 2
          On<&Root::OnCreateVoice>(kCreateVoice),                                 // 3
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 4
          Function(kFindAllVoices, kPrivate),                                     // 5
          Function(kCreateVoiceInfo, kPrivate),                                   // 6
          Function(kCreateVoiceSound, kPrivate),                                  // 7
      });
}
