#pragma once
// CharacterVisualFragment (module 149): the fragment node of a character's
// model; it names the impact light relative to the fragment.
#include "game/gamemodules.h"

struct CharacterVisualFragment : ScriptModule<CharacterVisualFragment> {};

namespace charactervisualfragment {

extern const CharacterVisualFragment::Property<EntityRef> kImpactLight;  // 0 0x71740797

}  // namespace charactervisualfragment
