#pragma once
// TriggerActionSound (module 368): the trigger action through which levels
// drive audio; the declarations other modules read.
#include "game/triggers/triggeractionbase_qrx.h"

namespace triggeractionsound {

struct TriggerActionSound : ScriptModule<TriggerActionSound, TriggerActionBase> {};

extern const TriggerActionSound::Property<int32_t> kActionType;   // 5 m_iactiontype (TRIGGER_ACTION_CATEGORY_SOUND)
extern const TriggerActionSound::Property<EntityRef> kTarget1;    // 6 m_etarget1: the sound slot
// TRIGGER_ACTION_CATEGORY_SOUND: the play operation comes first.
const int32_t kActionSoundPlay = 0;

}  // namespace triggeractionsound
