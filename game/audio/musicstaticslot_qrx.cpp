// MusicStaticSlot (module 308): placed on a sound slot below a track state, plays
// the slot's sound as a one-off at the cue of change_on_cue. Below a track state its cue
// choice shows as a drop-down of the stream's cue points.
#include "game/audio/music_qrx.h"

namespace musicslots {

const MusicStaticSlot::Property<int32_t> kStaticChangeOnCue{"change_on_cue:integer", nullptr, "control=string", 3};  // 0

namespace {
struct MusicStaticSlotRoot : MusicStaticSlot::Block<MusicStaticSlotRoot> {
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) { HANDLER_DO(music::ShowCueChoices(*this, p)); }
};
}  // namespace

}  // namespace musicslots

Script* RegisterMusicStaticSlotScript(int moduleIndex) {
  using R = musicslots::MusicStaticSlotRoot;
  return RegisterScriptModule<MusicStaticSlot>(ScriptModuleHeader("MusicStaticSlot", moduleIndex).Base("Node"),
                                       {RootBlock<R>(), On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)});
}
