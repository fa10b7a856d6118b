// SoundLib: the audio services' entries. Each service writes its own; the
// root only waits.
#include "game/audio/soundlib_qrx.h"

namespace soundlib {

// The position in this list is the index under which an entry is reached, so the order has to
// match the numbered declarations in the header.
const SoundLib::Property<EntityRef> kSoundCtrl{"g_eSoundCtrl:entity", nullptr, nullptr, 3};
const SoundLib::Property<EntityRef> kMasterMusicCtrl{"g_eMasterMusicCtrl:entity", nullptr, nullptr, 3};
const SoundLib::Property<EntityRef> kMusicIntensityCtrl{"g_eMusicIntensityCtrl:entity", nullptr, nullptr, 3};
const SoundLib::Property<EntityRef> kMusicPlayer{"g_eMusicPlayer:entity", nullptr, nullptr, 3};

// Gives a null reference when the library has no entity yet, so callers test the result before
// they send to it.
EntityRef SoundCtrlEntity() {
  Entity* library = SoundLib::GetLibraryEntity();
  // Addresses the entry by module and index, since a free function has no script block whose
  // PropertyOf it could use.
  return library ? PropertyRef<EntityRef>(library, kSoundCtrl.GetModule(), kSoundCtrl.GetIndex()).Get() : EntityRef();
}

}  // namespace soundlib

Script* RegisterSoundLibScript(int moduleIndex) {
  return RegisterScriptModule<SoundLib>(ScriptModuleHeader("SoundLib", moduleIndex).Base("Node").Library(),
                                        {RootBlock<SharedRoot<SoundLib>>()});
}
