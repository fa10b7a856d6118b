// MusicStaticSlot (module 308): placed on a sound slot below a track state, plays
// the slot's sound as a one-off at the cue of change_on_cue. Below a track state its cue
// choice shows as a drop-down of the stream's cue points.
#include "game/audio/music_qrx.h"

namespace musicslots {

const MusicStaticSlot::Property<int32_t> kStaticChangeOnCue{"change_on_cue:integer", nullptr, "control=string", 3};  // 0

}  // namespace musicslots

Script* RegisterMusicStaticSlotScript(int moduleIndex) {
  return music::RegisterCueChoiceModule<MusicStaticSlot>("MusicStaticSlot", moduleIndex);
}
