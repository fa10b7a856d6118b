// MusicGroupCtrl (module 320): ramp the sound group group to volume over
// fade_time seconds, at the cue of change_on_cue. Below a track state its cue
// choice shows as a drop-down of the stream's cue points.
#include "game/audio/music_qrx.h"

namespace musicslots {

const MusicGroupCtrl::Property<EntityRef> kGroup{"group:entity", nullptr, "control=entityref|mode=rel|caption=Soundgroup", 3};  // 0
const MusicGroupCtrl::Property<float> kGroupVolume{"volume:number", nullptr, "control=slider|min=0|max=1", 3};  // 1
const MusicGroupCtrl::Property<float> kGroupFadeTime{"fade_time:number", nullptr, "control=slider|min=0|max=3", 3};  // 2
const MusicGroupCtrl::Property<int32_t> kGroupChangeOnCue{"change_on_cue:integer", nullptr, "control=string", 3};  // 3

}  // namespace musicslots

Script* RegisterMusicGroupCtrlScript(int moduleIndex) {
  return music::RegisterCueChoiceModule<MusicGroupCtrl>("MusicGroupCtrl", moduleIndex);
}
