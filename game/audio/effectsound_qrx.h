#pragma once
// EffectSound (module 372): an effect that plays a sound definition at the
// fire's position or on the fire's node, stoppable through an effect
// instance. Without a sound definition it swallows fires and starts whole.
#include "game/effects/effectbase_qrx.h"

namespace effectsound {
struct EffectSound : ScriptModule<EffectSound, EffectBase> {};
extern const EffectSound::Property<int32_t> kPlacement;    // 3 _iPlacement
extern const EffectSound::Property<EntityRef> kSounddef;   // 4 _eSounddef
constexpr effectbase::Msg<int32_t(Vector, Quat, EntityRef)> kPlaySoundEffect{
    "command_play_sound_effect(vPos:vector,qOrient:quaternion,ePivotNode:entity):integer"};
constexpr effectbase::Msg<void(int32_t)> kStopSoundEffect{"command_stop_sound_effect(iSoundId:integer)"};
}  // namespace effectsound
