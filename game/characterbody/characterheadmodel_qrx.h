#pragma once
// CharacterHeadModel (module 164): a head character of a head model
// collection, tagged with its ANIMATION_HEAD_MODEL value.
#include "game/gamemodules.h"

struct CharacterHeadModel : ScriptModule<CharacterHeadModel> {};

namespace characterheadmodel {

extern const CharacterHeadModel::Property<int32_t> kHeadModelType;  // 0

}  // namespace characterheadmodel
