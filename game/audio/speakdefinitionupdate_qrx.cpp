// SpeakDefinitionUpdate: the editor tool that lays out a whole speak
// definition tree: one folder per character type (named after it, in type
// order), each holding one SpeakDefinition per speak id.
#include <string>

#include "game/audio/characterspeakdefinitionupdate_qrx.h"
#include "game/libraries/projectlib_qrx.h"

// Brings the nodes below the tool's own entity in line with the project's character types. The
// update message reaches Root, which calls updateSpeakType on itself; that matches children to
// types by name, creates missing folders and passes the folders to updateSpeakIDType, where shared
// speakdeftree code lays out the speak ids. The name is the link between folder and type, so a
// renamed folder is no longer recognised and a new one is made beside it.
struct SpeakDefinitionUpdate : ScriptModule<SpeakDefinitionUpdate> {};

namespace speakdefinitionupdate {

using M = SpeakDefinitionUpdate;

// No code in this module reads the value; the msg entry names the message the button sends.
const M::Property<bool> kUpdateButton{
    "m_bUpdateSpeakDefinition:truth", nullptr,
    "control=button|caption=Update Speak Definition|msg=command_update_speak_definition", 3};  // 0

constexpr ScriptMessage<void()> kSetName{"command_set_name"};

struct Functions : M::Functions<Functions> {
  void UpdateSpeakType(EntityRef eLevel, int32_t iSpeakID);
  // Here eLevel is one character type's folder, not the tool's own node; the type number is not
  // used.
  void UpdateSpeakIDType(EntityRef eLevel, int32_t) { speakdeftree::LayOutSpeakIds(*this, eLevel, false); }
  void UpdatedVoice(ScriptReply<EntityRef> out, EntityRef eLevel, int32_t) {
    out = speakdeftree::AddFirstVoice(*this, eLevel, false);
  }
};
constexpr ScriptFunctionRef<&Functions::UpdateSpeakType> kUpdateSpeakType{"updateSpeakType(eLevel:entity,iSpeakID:integer)"};
constexpr ScriptFunctionRef<&Functions::UpdateSpeakIDType> kUpdateSpeakIDType{
    "updateSpeakIDType(eLevel:entity,iSpeak:integer)"};
constexpr ScriptFunctionRef<&Functions::UpdatedVoice> kUpdatedVoice{"updatedVoice(eLevel:entity,iSpeaker:integer):entity"};

// Gathers the children first and then sets orders and creates nodes, so the sibling walk does not
// run over children being changed. With names A for 0, none for 1 and C for 2, and one child
// called C, type 0 gets a new folder with order 0, 1 is passed over and C gets order 2.
void Functions::UpdateSpeakType(EntityRef eLevel, int32_t) {
  const int32_t types = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kCharacterTypeCount).Get();
  ScriptFunctionLocal<ScriptList<EntityRef>> folders;
  ScriptFunctionLocal<ScriptList<int32_t>> folderTypes;
  for (EntityRef child = PropertyOf(eLevel, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    const ScriptText name = PropertyOf(child, speakdeftree::kNodeName).Get();
    for (int32_t k = 0; k < types; ++k) {
      const std::string typeName = speakdeftree::EnumName(*this, "CHARACTER_TYPES", k);
      // The empty test keeps a child without a name from matching a nameless type.
      if (typeName.empty() || !(name == ScriptText(typeName.c_str()))) continue;
      // Both lists grow together: entry f of one belongs to entry f of the other.
      folders.Get().PushBack(child);
      folderTypes.Get().PushBack(k);
      break;
    }
  }
  for (int32_t k = 0; k < types; ++k) {
    // A value without a name is no character type: it gets no folder.
    if (speakdeftree::EnumName(*this, "CHARACTER_TYPES", k).empty()) continue;
    bool found = false;
    // There is no break on a match, so two children with the same type name are both ordered and
    // laid out.
    for (int32_t f = 0; f < folders.Get().Size(); ++f) {
      if (folderTypes.Get()[f].Get() != k || !folders.Get()[f].Get().Get()) continue;
      found = true;
      PropertyOf(folders.Get()[f].Get(), speakdeftree::kSiblingOrder) = k;
      HANDLER_CALL(kUpdateSpeakIDType, folders.Get()[f].Get(), k);
    }
    if (found) continue;
    EntityRef folder;
    HANDLER_CALL_FOR(folder, kCreateNodeBuiltin, ScriptText("Node"), eLevel);
    // A failed creation skips this type and the loop goes on with the next.
    if (!folder.Get()) continue;
    PropertyOf(folder, speakdeftree::kNodeName) = ScriptText(speakdeftree::EnumName(*this, "CHARACTER_TYPES", k).c_str());
    PropertyOf(folder, speakdeftree::kSiblingOrder) = k;
    HANDLER_CALL(kUpdateSpeakIDType, folder, k);
  }
}

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The -1 is a filler: updateSpeakType ignores its second argument.
  void OnUpdate() { HANDLER_CALL(kUpdateSpeakType, EntityRef(Self()), -1); }
  void OnSetName() { PropertyOf(EntityRef(Self()), speakdeftree::kNodeName) = ScriptText("SpeakDefinition"); }
  // Restores the fixed node name each time this message arrives, so a manual rename of the tool
  // does not last.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_SEND(Self(), kSetName); }
};

}  // namespace speakdefinitionupdate

Script* RegisterSpeakDefinitionUpdateScript(int moduleIndex) {
  using namespace speakdefinitionupdate;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<SpeakDefinitionUpdate>(
      ScriptModuleHeader("SpeakDefinitionUpdate", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                      // 0
          On<&Root::OnUpdate>(characterspeakdefinitionupdate::kUpdateSpeakDefinition),  // 1
          On<&Root::OnSetName>(kSetName),                                         // 2
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 3
          Function(kUpdateSpeakType, kPrivate),                                   // 4
          Function(kUpdateSpeakIDType, kPrivate),                                 // 5
          Function(kUpdatedVoice, kPrivate),                                      // 6
      });
}
