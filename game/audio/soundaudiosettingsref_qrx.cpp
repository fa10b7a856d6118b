// SoundAudioSettingsRef (module 207): the marker the audio settings menu
// finds by its script name; it names the two sounds the menu previews while
// the music and voice sliders move. Its root only waits.
#include "game/audio/soundaudiosettingsref_qrx.h"

namespace soundaudiosettingsref {

const SoundAudioSettingsRef::Property<EntityRef> kMusicDef{"m_eMusicDef:entity", nullptr, "control=entityref", 3};  // 0
const SoundAudioSettingsRef::Property<EntityRef> kVoiceDef{"m_eVoiceDef:entity", nullptr, "control=entityref", 3};  // 1

}  // namespace soundaudiosettingsref

Script* RegisterSoundAudioSettingsRefScript(int moduleIndex) {
  return RegisterScriptModule<SoundAudioSettingsRef>(
      ScriptModuleHeader("SoundAudioSettingsRef", moduleIndex).Base("Node"),
      {RootBlock<SharedRoot<SoundAudioSettingsRef>>()});
}
