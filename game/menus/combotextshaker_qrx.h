#pragma once
// combotextshaker: a text of the combo display (module 77) that shows a
// completed combo's name: it pops in, flashes and blows up while fading out,
// on the real clock. It registers with its parent, the build-up HUD.
#include "game/gamemodules.h"

namespace combotextshaker {

const int kModuleIndex = 77;

constexpr ScriptMessage<void(EntityRef)> kComboShown{"command_combo_shown(eCombo:entity)"};
// What a text shaker sends its parent.
constexpr ScriptMessage<void(EntityRef)> kAddTextShaker{"command_add_text_shaker(e:entity)"};

}  // namespace combotextshaker
