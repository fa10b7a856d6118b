#pragma once
// CharacterCameraDBItem (module 122): one camera state of the character
// camera's database. Its flags say which framing values the state sets
// itself (the others come from the DEFAULT state), its values are the
// framing, and its general settings name the state's id, its priority,
// whether the camera may fall behind and the re-initialisation timer. Its
// CameraCharacterTransition children say how to blend into it.
#include "game/gamemodules.h"

struct CharacterCameraDBItem : ScriptModule<CharacterCameraDBItem> {};

namespace charactercameradbitem {

using M = CharacterCameraDBItem;

extern const M::Property<bool> kUseLookAtOffsetY;                  // 0 m_tLookAtOffsetY
extern const M::Property<bool> kUseLookAtOffsetX;                  // 1 m_tLookAtOffsetX
extern const M::Property<bool> kUseVerticalFOV;                    // 2 m_tVerticalFOV
extern const M::Property<bool> kUseDistance;                       // 3 m_tDistance
extern const M::Property<bool> kUsePitchMin;                       // 4 m_tPitchMin
extern const M::Property<bool> kUsePitchMax;                       // 5 m_tPitchMax
extern const M::Property<float> kLookAtOffsetY;                    // 6 m_nlookatoffsety (m)
extern const M::Property<float> kLookAtOffsetX;                    // 7 m_nlookatoffsetx (m)
extern const M::Property<float> kVerticalFOV;                      // 8 m_nverticalfov (degrees)
extern const M::Property<float> kDistance;                         // 9 m_ndistance (m)
extern const M::Property<float> kPitchMin;                         // 10 m_npitchmin (rad)
extern const M::Property<float> kPitchMax;                         // 11 m_npitchmax (rad)
extern const M::Property<int32_t> kCharacterCamID;                 // 12 m_iCharacterCamID (CAMERA_CHARACTER_DB)
extern const M::Property<bool> kAllowFallbehind;                   // 13 m_tAllowFallbehind
extern const M::Property<bool> kOverRideTerminateAfterTransition;  // 14
extern const M::Property<bool> kReinitializeStateCounter;          // 15 m_tReinitializeStateCounter
extern const M::Property<float> kReinitializeStateCounterSeconds;  // 16 m_nreinitializestatecounter
extern const M::Property<bool> kDBItemReserved;                    // 17 m_tDBItemReserved
extern const M::Property<int32_t> kPriority;                       // 18 m_iPriority (CAMERA_CHARACTER_STATE_PRIORITY)

// What the editor renames a state to: this prefix and the formatted name of
// its id's CAMERA_CHARACTER_DB member.
const char* const kNamePrefix = "CamDbState_";

}  // namespace charactercameradbitem
