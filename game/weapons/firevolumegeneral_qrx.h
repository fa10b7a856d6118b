#pragma once
// FireVolumeGeneral (module 68): a volume of any collision shape, armed from
// the start, that burns every character inside it each 0.1 s of game time
// with m_nDamageInterval x m_nDamage.
#include "game/gamemodules.h"

struct FireVolumeGeneral : ScriptModule<FireVolumeGeneral> {};

namespace firevolumegeneral {

extern const FireVolumeGeneral::Property<float> kDamage;          // m_nDamage, a second
extern const FireVolumeGeneral::Property<float> kDamageInterval;  // m_nDamageInterval

}  // namespace firevolumegeneral
