// CharacterSpeakDefinitionUpdate: a character's speak definitions. Asked at
// scene start for its valid definitions, it re-collects every child's voices
// first; its update button lays out one definition per speak id, its clean
// button deletes the definitions without voices.
#include "game/audio/characterspeakdefinitionupdate_qrx.h"

#include "game/audio/speakvoicedefinition_qrx.h"

namespace characterspeakdefinitionupdate {

using M = CharacterSpeakDefinitionUpdate;

// The msg entry in the control string must spell the same message as kUpdateSpeakDefinition in the
// header, since that text is what ties the button to Root::OnUpdate. The clean button depends on
// kCleanNoneUsedSpeakDefinition in the same way.
const M::Property<bool> kUpdateButton{
    "m_bUpdateSpeakDefinition:truth", nullptr,
    "control=button|caption=Update Speak Definition|msg=command_update_speak_definition", 3};  // 0
const M::Property<bool> kCleanButton{
    "m_bCleanSpeakDefinition:truth", nullptr,
    "control=button|caption=Clean Speak Definition|msg=command_clean_none_used_speak_definition", 3};  // 1
// This list and the valid one are caches that FindAllSpeakDefs rebuilds together. Both keep
// sibling order, and the valid list is a subset of this one.
const M::Property<ScriptList<EntityRef>> kSpeakDefList{"m_eSpeakDefList:list(entity)", nullptr, nullptr, 3};            // 2
const M::Property<ScriptList<EntityRef>> kValidSpeakDefList{"m_eValidSpeakDefList:list(entity)", nullptr, nullptr, 3};  // 3

// The first voice of a child, read by its property 11 (a speak definition's
// voice list); valid when that voice lists a sound.
// A sound definition's editor test play.
constexpr ScriptMessage<void()> kTestPlayPos{"button_TestPlayPos"};
const ScriptNamedProperty<ScriptList<EntityRef>> kVoiceListOf{"m_eSpeakDefinitionVoiceList:list(entity)"};

struct Functions : M::Functions<Functions> {
  void FindAllSpeakDefs();
  // The speak id argument is ignored: one call lays out the whole id range. Rename is on, so a
  // name typed by hand on a definition is overwritten with its SPEAK_ID name.
  void UpdateSpeakIDType(EntityRef eLevel, int32_t) { speakdeftree::LayOutSpeakIds(*this, eLevel, true); }
  // Replies with the newly made voice node, or with a null entity when eLevel already had children
  // or the node could not be created.
  void UpdatedVoice(ScriptReply<EntityRef> out, EntityRef eLevel, int32_t) {
    out = speakdeftree::AddFirstVoice(*this, eLevel, true);
  }
};
constexpr ScriptFunctionRef<&Functions::FindAllSpeakDefs> kFindAllSpeakDefs{"findAllSpeakDefs"};
constexpr ScriptFunctionRef<&Functions::UpdateSpeakIDType> kUpdateSpeakIDType{
    "updateSpeakIDType(eLevel:entity,iSpeak:integer)"};
constexpr ScriptFunctionRef<&Functions::UpdatedVoice> kUpdatedVoice{"updatedVoice(eLevel:entity,iSpeaker:integer):entity"};

// Walks the direct children once and fills both lists. Clearing them first keeps repeated calls
// from adding the same child twice.
void Functions::FindAllSpeakDefs() {
  Property(kSpeakDefList).Clear();
  Property(kValidSpeakDefList).Clear();
  for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    Property(kSpeakDefList).PushBack(child);
    // Has to come before the voice list is read: the child collects its voices in answer to this
    // message, so reading first would give the result of an earlier collection.
    HANDLER_SEND(child, kInitializeLocalMessage);
    const ScriptList<EntityRef> voices = PropertyOf(child, kVoiceListOf);
    if (voices.Size() < 1) continue;
    // Only the first voice decides. With three voices of which the first lists no sound, the child
    // stays out of the valid list even if the second has some.
    const EntityRef first = voices[0].Get();
    if (PropertyOf(first, speakvoicedefinition::kSpeakList).Get().Size() > 0) Property(kValidSpeakDefList).PushBack(child);
  }
}

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Collects before replying, so the answer reflects the children present now. As a side effect,
  // asking for either list rewrites both.
  void OnGetAllSpeaks(ScriptReply<ScriptList<EntityRef>> out) {
    HANDLER_CALL(kFindAllSpeakDefs);
    out = Property(kSpeakDefList).Get();
  }
  void OnGetAllValidSpeaks(ScriptReply<ScriptList<EntityRef>> out) {
    HANDLER_CALL(kFindAllSpeakDefs);
    out = Property(kValidSpeakDefList).Get();
  }
  // The -1 only fills the parameter that UpdateSpeakIDType ignores.
  void OnUpdate() { HANDLER_CALL(kUpdateSpeakIDType, EntityRef(Self()), -1); }
  // Unused here means without logical children. A definition that has a voice is kept even when
  // that voice lists no sound.
  void OnClean() {
    EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get();
    while (child.Get()) {
      // The sibling is fetched before the delete, because a deleted child could no longer be asked
      // for the node after it.
      const EntityRef next = PropertyOf(child, kNextLogicalSiblingProperty).Get();
      if (!PropertyOf(child, kFirstLogicalChildProperty).Get().Get()) HANDLER_CALL(kDeleteNodeBuiltin, child);
      child = next;
    }
  }
  // Searches the live children rather than the cached lists, so it needs no collection beforehand.
  // It does not stop at the first match: if two definitions carry the same speak id, both are
  // played, each through its first voice's kSpeakTypeRef0 sound.
  void OnDebugPlay(int32_t iSpeakId) {
    for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      if (!speakdeftree::HasScript(*this, child, "SpeakDefinition")) continue;
      if (PropertyOf(child, speakdefinition::kSpeak).Get() != iSpeakId) continue;
      const EntityRef voice = PropertyOf(child, kFirstLogicalChildProperty).Get();
      // The script check comes before the property read because a definition's first child may be
      // some other kind of node.
      if (!voice.Get() || !speakdeftree::HasScript(*this, voice, "SpeakVoiceDefinition")) continue;
      const EntityRef sound = PropertyOf(voice, speakvoicedefinition::kSpeakTypeRef0).Get();
      if (sound.Get()) HANDLER_SEND(sound, kTestPlayPos);
    }
  }
  // Refreshes both lists when the properties are about to be shown; the list passed in is not
  // touched.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_CALL(kFindAllSpeakDefs); }
};

}  // namespace characterspeakdefinitionupdate

Script* RegisterCharacterSpeakDefinitionUpdateScript(int moduleIndex) {
  using namespace characterspeakdefinitionupdate;
  const int kPrivate = kAccessPrivate;
  // The trailing numbers are positions in this list, so an entry inserted in the middle shifts
  // those of all entries after it.
  return RegisterScriptModule<CharacterSpeakDefinitionUpdate>(
      ScriptModuleHeader("CharacterSpeakDefinitionUpdate", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                      // 0
          On<&Root::OnGetAllSpeaks>(kGetAllSpeaks),                               // 1
          On<&Root::OnGetAllValidSpeaks>(kGetAllValidSpeaks),                     // 2
          On<&Root::OnUpdate>(kUpdateSpeakDefinition),                            // 3
          On<&Root::OnClean>(kCleanNoneUsedSpeakDefinition),                      // 4
          On<&Root::OnDebugPlay>(kDebugPlay),                                     // 5
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 6
          Function(kFindAllSpeakDefs, kPrivate),                                  // 7
          Function(kUpdateSpeakIDType, kPrivate),                                 // 8
          Function(kUpdatedVoice, kPrivate),                                      // 9
      });
}
