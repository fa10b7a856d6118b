#pragma once
// SoundLib (module 1, a library): where every script finds the audio
// services. Each service writes its own entry when it starts; the last one
// started wins and nothing clears an entry.
#include "game/gamemodules.h"

struct SoundLib : ScriptModule<SoundLib> {};

namespace soundlib {

extern const SoundLib::Property<EntityRef> kSoundCtrl;           // 0 g_eSoundCtrl
extern const SoundLib::Property<EntityRef> kMasterMusicCtrl;     // 1 g_eMasterMusicCtrl
extern const SoundLib::Property<EntityRef> kMusicIntensityCtrl;  // 2 g_eMusicIntensityCtrl
extern const SoundLib::Property<EntityRef> kMusicPlayer;         // 3 g_eMusicPlayer

// The sound controller in the first entry (null before one has started).
EntityRef SoundCtrlEntity();

}  // namespace soundlib
