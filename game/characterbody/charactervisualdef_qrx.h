#pragma once
// CharacterVisualDef (module 150): the tuning of a character visual's
// ragdoll impact handling. The visual's ragdoll state and contact handler
// read these values; their ids are not the hashes of their names.
#include "game/gamemodules.h"

struct CharacterVisualDef : ScriptModule<CharacterVisualDef> {};

namespace charactervisualdef {

extern const CharacterVisualDef::Property<float> kForceDecreasePerSec;    // 0 0x0AA9DBB3
extern const CharacterVisualDef::Property<float> kRagdollTriggerForce;    // 1 0x50E2B3B2
extern const CharacterVisualDef::Property<float> kAnimationTriggerForce;  // 2 0x1FB33E43
extern const CharacterVisualDef::Property<float> kIgnoreTriggerForce;     // 3 0xBF21883C
extern const CharacterVisualDef::Property<float> kTransferForceScale;     // 4 0x0999A767
extern const CharacterVisualDef::Property<float> kHeightMask;             // 5 0x8F908641
extern const CharacterVisualDef::Property<float> kSoundThresholdForce;    // 6 0xCCB9B231

}  // namespace charactervisualdef
