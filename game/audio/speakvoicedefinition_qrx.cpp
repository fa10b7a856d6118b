// SpeakVoiceDefinition: a voice of a speak definition. findAllSpeaks lists
// its sound definitions in group type order, stopping at the first empty
// reference, so a voice without "Group Type 0 Ref." has none.
#include "game/audio/speakvoicedefinition_qrx.h"

#include "game/audio/sounddef_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace speakvoicedefinition {

using M = SpeakVoiceDefinition;

// Turns three pairs of editor properties, a group type and a sound reference, into two lists that
// other code can read. A find message or the property filter message runs findAllSpeaks, which
// asks the two lookup functions for slot 0, 1, 2 and so on and rebuilds both lists from the
// answers. The lists are therefore a snapshot: a changed slot shows up in them after the next run.
// Playing the voice in the editor bypasses the lists and reads slot 0 directly.
const M::Property<ScriptList<EntityRef>> kSpeakList{"m_eSpeakList:list(entity)", nullptr, nullptr, 3};            // 0
// Runs parallel to kSpeakList: entry i is the group type of sound i.
const M::Property<ScriptList<int32_t>> kSpeakGroupTypeList{"m_iSpeakGroupTypeList:list(integer)", nullptr, nullptr, 3};  // 1
const M::Property<bool> kPlayVoiceButton{
    "m_bPlayVoice:truth", nullptr,
    "control=button|name=play|caption=Paly Voice Group 0|msg=command_play_voice|category=SpeakVoiceDefinintion|subcategory=Speak", 3};  // 2
// The type is stored per slot and need not equal the slot number: if slot 0 is set to 1, its sound
// is listed with type 1.
const M::Property<int32_t> kSpeakType0{
    "m_iSpeakType0:integer", "0",
    "control=autodropdown|items=SPEAK_GROUP_TYPE|caption=Group Type 0|category=SpeakVoiceDefinintion|subcategory=Speak", 3};  // 3
const M::Property<EntityRef> kSpeakTypeRef0{
    "m_eSpeakTypeRef0:entity", nullptr, "control=entityref|caption=Group Type 0 Ref.|category=SpeakVoiceDefinintion|subcategory=Speak", 3};  // 4
const M::Property<int32_t> kSpeakType1{
    "m_iSpeakType1:integer", "1",
    "control=autodropdown|items=SPEAK_GROUP_TYPE|caption=Group Type 1|category=SpeakVoiceDefinintion|subcategory=Speak", 3};  // 5
const M::Property<EntityRef> kSpeakTypeRef1{
    "m_eSpeakTypeRef1:entity", nullptr, "control=entityref|caption=Group Type 1 Ref.|category=SpeakVoiceDefinintion|subcategory=Speak", 3};  // 6
const M::Property<int32_t> kSpeakType2{
    "m_iSpeakType2:integer", "2",
    "control=autodropdown|items=SPEAK_GROUP_TYPE|caption=Group Type 2|category=SpeakVoiceDefinintion|subcategory=Speak", 3};  // 7
const M::Property<EntityRef> kSpeakTypeRef2{
    "m_eSpeakTypeRef2:entity", nullptr, "control=entityref|caption=Group Type 2 Ref.|category=SpeakVoiceDefinintion|subcategory=Speak", 3};  // 8
const M::Property<int32_t> kSpeakTypeCount{"m_iSpeakTypeCount:integer", "6", nullptr, 0};  // 9

struct Functions : M::Functions<Functions> {
  // Maps a slot number to its property; a number outside 0 to 2 gives -1.
  void SpeakGroupTypeLookup(ScriptReply<int32_t> out, int32_t iIndex) {
    if (iIndex == 0) out = Property(kSpeakType0).Get();
    else if (iIndex == 1) out = Property(kSpeakType1).Get();
    else if (iIndex == 2) out = Property(kSpeakType2).Get();
    else out = -1;
  }
  // The null for a number outside 0 to 2 is what ends the loop in FindAllSpeaks when the three
  // slots are filled. A fourth slot needs a branch here and in speakGroupTypeLookup.
  void SpeakGroupTypeRefLookup(ScriptReply<EntityRef> out, int32_t iIndex) {
    if (iIndex == 0) out = Property(kSpeakTypeRef0).Get();
    else if (iIndex == 1) out = Property(kSpeakTypeRef1).Get();
    else if (iIndex == 2) out = Property(kSpeakTypeRef2).Get();
    else out = EntityRef();
  }
  void FindAllSpeaks(ScriptReply<int32_t> out);
};
constexpr ScriptFunctionRef<&Functions::FindAllSpeaks> kFindAllSpeaksFn{"findAllSpeaks:integer"};
constexpr ScriptFunctionRef<&Functions::SpeakGroupTypeLookup> kSpeakGroupTypeLookup{
    "speakGroupTypeLookup(iIndex:integer):integer"};
constexpr ScriptFunctionRef<&Functions::SpeakGroupTypeRefLookup> kSpeakGroupTypeRefLookup{
    "speakGroupTypeRefLookup(iIndex:integer):entity"};

// With slots 0 and 2 filled and slot 1 empty, the lists get one entry and the answer is 1; slot 2
// is not reached. With three filled slots, k reaches 3, the lookup gives null and the answer is 3.
void Functions::FindAllSpeaks(ScriptReply<int32_t> out) {
  // Both lists are emptied first, so a repeated run replaces the entries instead of adding them
  // again.
  Property(kSpeakList).Clear();
  Property(kSpeakGroupTypeList).Clear();
  out = 0;
  // The loop has no upper bound of its own and relies on the reference lookup to return null.
  for (int32_t k = 0;; ++k) {
    EntityRef ref;
    HANDLER_CALL_FOR(ref, kSpeakGroupTypeRefLookup, k);
    if (!ref.Get()) break;
    int32_t type = -1;
    HANDLER_CALL_FOR(type, kSpeakGroupTypeLookup, k);
    // Reference and type are added in the same pass, which keeps the lists equally long.
    Property(kSpeakList).PushBack(ref);
    Property(kSpeakGroupTypeList).PushBack(type);
  }
  out = Property(kSpeakList).Size();
}

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The count is dropped here; what matters is that the call refills the two lists.
  void OnFindAllSpeaks() {
    int32_t count = 0;
    HANDLER_CALL_FOR(count, kFindAllSpeaksFn);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { OnFindAllSpeaks(); }
  // Editor test: only while the scene is stopped, at the editor camera.
  void OnPlayVoice() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    // The scene is tested before its play mode is read; with no scene, or in a mode other than
    // stopped, nothing is played.
    if (!scene.Get() || PropertyOf(scene, kPlayModeProperty).Get() != kPlayModeStopped) return;
    const EntityRef sound = Property(kSpeakTypeRef0).Get();
    if (!sound.Get()) return;
    const EntityRef camera = PropertyOf(scene, kEditorCameraProperty).Get();
    // The origin remains the position when there is no editor camera or the camera has no worldpos
    // property.
    Vector position(0.0f, 0.0f, 0.0f);
    if (camera.Get()) {
      bool placed = false;
      // Asks whether the property exists before reading it, since the camera reference alone does
      // not show that it has a world position.
      HANDLER_ASK(placed, camera, kHasPropertyMessage, ScriptText("worldpos"));
      if (placed) position = PropertyOf(camera, kWorldPosProperty).Get();
    }
    // Receives the answer of the play request, which is not used further.
    int32_t voice = -1;
    HANDLER_ASK(voice, sound, sounddef::kPlayPos, position);
  }
};

}  // namespace speakvoicedefinition

Script* RegisterSpeakVoiceDefinitionScript(int moduleIndex) {
  using namespace speakvoicedefinition;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<SpeakVoiceDefinition>(
      ScriptModuleHeader("SpeakVoiceDefinition", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                      // 0
          On<&Root::OnFindAllSpeaks>(kFindAllSpeaks),                             // 1
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 2
          On<&Root::OnPlayVoice>(kPlayVoice),                                     // 3
          Function(kFindAllSpeaksFn, kPrivate),                                   // 4
          Function(kSpeakGroupTypeLookup, kPrivate),                              // 5
          Function(kSpeakGroupTypeRefLookup, kPrivate),                           // 6
      });
}
