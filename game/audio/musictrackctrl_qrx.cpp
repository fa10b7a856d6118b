// MusicTrackCtrl (module 305): switch track track_index of the stream to volume
// over fade_time seconds, at the cue of change_on_cue. Below a track state its cue
// choice shows as a drop-down of the stream's cue points.
#include "game/audio/music_qrx.h"

namespace musicslots {

const MusicTrackCtrl::Property<int32_t> kTrackIndex{"track_index:integer", nullptr, "control=string", 3};     // 0
const MusicTrackCtrl::Property<float> kTrackVolume{"volume:number", nullptr, "control=slider|min=0|max=1", 3};  // 1
const MusicTrackCtrl::Property<float> kTrackFadeTime{"fade_time:number", nullptr, "control=slider|min=0|max=3", 3};  // 2
const MusicTrackCtrl::Property<int32_t> kTrackChangeOnCue{"change_on_cue:integer", nullptr, "control=string", 3};  // 3

namespace {
struct MusicTrackCtrlRoot : MusicTrackCtrl::Block<MusicTrackCtrlRoot> {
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

Script* RegisterMusicTrackCtrlScript(int moduleIndex) {
  using R = musicslots::MusicTrackCtrlRoot;
  return RegisterScriptModule<MusicTrackCtrl>(ScriptModuleHeader("MusicTrackCtrl", moduleIndex).Base("Node"),
                                       {RootBlock<R>(), On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)});
}
