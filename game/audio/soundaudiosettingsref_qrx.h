#pragma once
// SoundAudioSettingsRef (module 207): the marker the audio settings page
// finds by its script name in the loaded level; its two properties are the
// sound slots that play the music preview and the voice preview.
#include "game/gamemodules.h"

struct SoundAudioSettingsRef : ScriptModule<SoundAudioSettingsRef> {};

namespace soundaudiosettingsref {

extern const SoundAudioSettingsRef::Property<EntityRef> kMusicDef;  // 0 m_eMusicDef: the music preview's slot
extern const SoundAudioSettingsRef::Property<EntityRef> kVoiceDef;  // 1 m_eVoiceDef: the voice preview's slot

}  // namespace soundaudiosettingsref
