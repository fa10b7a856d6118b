// MusicTrackCtrl (module 305): switch track track_index of the stream to volume
// over fade_time seconds, at the cue of change_on_cue. Below a track state its cue
// choice shows as a drop-down of the stream's cue points.
#include "game/audio/music_qrx.h"

namespace musicslots {

const MusicTrackCtrl::Property<int32_t> kTrackIndex{"track_index:integer", nullptr, "control=string", 3};     // 0
const MusicTrackCtrl::Property<float> kTrackVolume{"volume:number", nullptr, "control=slider|min=0|max=1", 3};  // 1
const MusicTrackCtrl::Property<float> kTrackFadeTime{"fade_time:number", nullptr, "control=slider|min=0|max=3", 3};  // 2
const MusicTrackCtrl::Property<int32_t> kTrackChangeOnCue{"change_on_cue:integer", nullptr, "control=string", 3};  // 3

}  // namespace musicslots

Script* RegisterMusicTrackCtrlScript(int moduleIndex) {
  return music::RegisterCueChoiceModule<MusicTrackCtrl>("MusicTrackCtrl", moduleIndex);
}
