// FXLightningPlaySound: plays its thunder at the node for every strength
// the storm sends it (once per pulse).
#include "game/effects/fxlightningeffects_qrx.h"

namespace fxlightningplaysound {

using namespace fxlightningeffects;

// Starts a sound whenever a strength arrives, using the message as a trigger and passing the node
// along as the place to play. Set-up does no more than register the effect under kEffectSound, and
// the sound is looked up anew for each strength.
struct FXLightningPlaySound : ScriptModule<FXLightningPlaySound, FXLightningEffectsBase> {};

const FXLightningPlaySound::Property<EntityRef> kSound{"m_eSound:entity", nullptr, "control=entityref|caption=sound", 3};  // 4

constexpr ScriptMessage<int32_t(EntityRef)> kPlayPivot{"command_sounddef_PlayPivot(entity):integer"};

struct SoundRoot : FXLightningPlaySound::Block<SoundRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() { PrepareEffect(*this, kEffectSound); }
  // The parameter has no name because its value is not used: 0.2 and 1.0 start the same sound, and
  // so does 0. Without a sound set, the strength is dropped.
  void OnReceivePulseValue(float) {
    const EntityRef sound = Property(kSound).Get();
    if (sound.Get()) HANDLER_SEND(sound, kPlayPivot, EntityRef(Self()));
  }
};

}  // namespace fxlightningplaysound

Script* RegisterFXLightningPlaySoundScript(int moduleIndex) {
  using namespace fxlightningplaysound;
  // Built on PivotNode, where the other effects use Node, as this node hands itself to the sound
  // as the pivot.
  return RegisterScriptModule<FXLightningPlaySound>(
      ScriptModuleHeader("FXLightningPlaySound", moduleIndex).Base("PivotNode").Parent("FXLightningEffectsBase"),
      {
          Override(RootBlock<SoundRoot>()),
          On<&SoundRoot::OnInitializeExternal>(kInitializeExternalMessage),  // 4
          On<&SoundRoot::OnReceivePulseValue>(kReceivePulseValue),          // 5
      });
}
