#pragma once
// CharacterSpeakDefinitionUpdate (module 319): a character's folder of speak
// definitions, one per speak id, which its sound definition names as its
// speak reference; it answers which definitions are usable (the first voice
// has a sound). SpeakDefinitionUpdate (module 205) lays out a whole tree of
// such folders, one per character type. Both share the layout step here.
#include <string>

#include "game/audio/speakdefinition_qrx.h"
#include "game/audio/speaklib_qrx.h"
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

struct CharacterSpeakDefinitionUpdate : ScriptModule<CharacterSpeakDefinitionUpdate> {};

namespace characterspeakdefinitionupdate {

constexpr ScriptMessage<ScriptList<EntityRef>()> kGetAllSpeaks{"command_get_all_speaks:list(entity)"};
constexpr ScriptMessage<ScriptList<EntityRef>()> kGetAllValidSpeaks{"command_get_all_valid_speaks:list(entity)"};
constexpr ScriptMessage<void()> kUpdateSpeakDefinition{"command_update_speak_definition"};
constexpr ScriptMessage<void()> kCleanNoneUsedSpeakDefinition{"command_clean_none_used_speak_definition"};
constexpr ScriptMessage<void(int32_t)> kDebugPlay{"debug_play(iSpeakId:integer)"};

}  // namespace characterspeakdefinitionupdate

namespace speakdeftree {

const ScriptNamedProperty<ScriptText> kNodeName{"name:string"};
const ScriptNamedProperty<ScriptText> kScriptOf{"script:string"};
const ScriptNamedProperty<int32_t> kSiblingOrder{"siblingOrder:integer"};

template <typename Ctx>
std::string EnumName(Ctx& c, const char* enumeration, int32_t value) {
  ScriptFunctionLocal<ScriptText> name;
  c.CallFor(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText(enumeration), value);
  return name.Get().CStr() ? name.Get().CStr() : "";
}
template <typename Ctx>
bool HasScript(Ctx& c, const EntityRef& e, const char* script) {
  bool has = false;
  c.Ask(has, e, kHasScriptMessage, ScriptText(script));
  return has;
}

// One SpeakDefinition per speak id 0 to SpeakLib's count - 1 under level, in
// speak-id order: existing ones keep their settings and voices and take the
// sibling order of their id (renamed after it when rename is set); missing
// ones are created. Definitions of other ids are left as they are.
template <typename Ctx>
void LayOutSpeakIds(Ctx& c, const EntityRef& level, bool rename) {
  const int32_t count = c.PropertyOf(SpeakLib::GetLibraryEntity(), speaklib::kSpeakIdCount).Get();
  ScriptFunctionLocal<ScriptList<EntityRef>> collected;
  for (EntityRef child = c.PropertyOf(level, kFirstLogicalChildProperty).Get(); child.Get();
       child = c.PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    if (!HasScript(c, child, "SpeakDefinition")) continue;
    const int32_t id = c.PropertyOf(child, speakdefinition::kSpeak).Get();
    if (id >= 0 && id < count) collected.Get().PushBack(child);
  }
  for (int32_t id = 0; id < count; ++id) {
    const std::string name = EnumName(c, "SPEAK_ID", id);
    bool found = false;
    for (int32_t k = 0; k < collected.Get().Size(); ++k) {
      const EntityRef def = collected.Get()[k].Get();
      if (!def.Get() || c.PropertyOf(def, speakdefinition::kSpeak).Get() != id) continue;
      found = true;
      c.PropertyOf(def, kSiblingOrder) = id;
      if (rename) c.PropertyOf(def, kNodeName) = ScriptText(name.c_str());
    }
    if (found) continue;
    EntityRef created;
    c.CallFor(created, kCreateNodeBuiltin, ScriptText("Node"), level);
    if (!created.Get()) continue;
    c.PropertyOf(created, kNodeName) = ScriptText(name.c_str());
    c.PropertyOf(created, kSiblingOrder) = id;
    c.PropertyOf(created, kScriptOf) = ScriptText("SpeakDefinition");
    c.PropertyOf(created, speakdefinition::kSpeak) = id;
  }
}

// With no children under level a first voice "Voice1" is made (the answer);
// then every child is laid out.
template <typename Ctx>
EntityRef AddFirstVoice(Ctx& c, const EntityRef& level, bool rename) {
  EntityRef voice;
  if (!c.PropertyOf(level, kFirstLogicalChildProperty).Get().Get()) {
    c.CallFor(voice, kCreateNodeBuiltin, ScriptText("Node"), level);
    if (voice.Get()) c.PropertyOf(voice, kNodeName) = ScriptText("Voice1");
  }
  for (EntityRef child = c.PropertyOf(level, kFirstLogicalChildProperty).Get(); child.Get();
       child = c.PropertyOf(child, kNextLogicalSiblingProperty).Get())
    LayOutSpeakIds(c, child, rename);
  return voice;
}

}  // namespace speakdeftree
