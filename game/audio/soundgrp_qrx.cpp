// SoundGrp (module 201): the script on a SoundGroup node. The sound
// definitions that play in the group list themselves here (one may be
// listed twice); a fade stop reaches each of them in list order. At start
// the group nests under its parent when the parent is a SoundGrp too, takes
// its effect processor and registers with the sound controller, which
// pauses the groups flagged "Stop on enter menu" while the in-game menu is
// open.
#include "game/audio/soundgrp_qrx.h"

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/audio/soundlib_qrx.h"

namespace soundgrp {

using M = SoundGrp;

const M::Property<ScriptList<EntityRef>> kSoundList{"m_eSoundList:list(entity)", nullptr, "", 3};  // 0
const M::Property<bool> kStopGroupInMenu{"m_tStopGroupInMenu:truth", "true", "control=truth|caption=Stop on enter menu",
                                         3};  // 1
const M::Property<EntityRef> kSoundEffectProcessor{"m_eSoundEffectProcessor:entity", nullptr,
                                                   "control=entityref|caption=Effect Processor", 3};  // 2

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnAddSound(EntityRef sound) { Property(kSoundList).PushBack(sound); }
  void OnRemoveSound(EntityRef sound) {
    iindex = Property(kSoundList).Find(sound);
    if (iindex >= 0) Property(kSoundList).Erase(iindex);
  }
  void OnStop(float nFade) {
    for (i = 0; i < Property(kSoundList).Size(); i += 1) {
      const EntityRef sound = Property(kSoundList)[i].Get();
      if (sound.Get()) HANDLER_SEND(sound, sounddef::kStop, nFade);
    }
  }
  void OnPause() { PropertyOf(EntityRef(Self()), kPauseProperty) = true; }
  void OnUnpause() { PropertyOf(EntityRef(Self()), kPauseProperty) = false; }
  void OnInitializeLocal() {
    const EntityRef self(Self());
    const EntityRef parent = PropertyOf(self, kLogicalParentProperty).Get();
    bool grouped = false;
    if (parent.Get()) HANDLER_ASK(grouped, parent, kHasScriptMessage, "SoundGrp");
    if (grouped) HANDLER_SEND(self, kSetParentGroupMessage, parent);
    const EntityRef effect = Property(kSoundEffectProcessor).Get();
    if (effect.Get()) HANDLER_SEND(self, kSetEffectMessage, effect);
  }
  void OnInitializeExternal() {
    const EntityRef controller = soundlib::SoundCtrlEntity();
    if (controller.Get()) HANDLER_SEND(controller, soundctrl::kRegisterGroup, EntityRef(Self()));
  }
};

}  // namespace soundgrp

Script* RegisterSoundGrpScript(int moduleIndex) {
  using namespace soundgrp;
  return RegisterScriptModule<SoundGrp>(ScriptModuleHeader("SoundGrp", moduleIndex).Base("SoundGroup"),
                                        {
                                            RootBlock<Root>(),
                                            On<&Root::OnAddSound>(kAddSound),
                                            On<&Root::OnRemoveSound>(kRemoveSound),
                                            On<&Root::OnStop>(kStop),
                                            On<&Root::OnPause>(kPause),
                                            On<&Root::OnUnpause>(kUnpause),
                                            On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                            On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
                                        });
}
