#pragma once
// CharacterAIComboManager (module 116): plays a combo for a computer-driven
// character, one move at a time. It lives below the character's root logic
// (its parent), which makes it at start-up, passes it the character's
// command_perform_combo and tells it with command_combo_trimmed each time
// it has taken a pending combo move. The manager asks the parent for each
// move as an ordinary attack, checks the move taken against the combo,
// asks for the next, and tells the combat orchestrator when the combo ends.
#include "game/gamemodules.h"

struct CharacterAIComboManager : ScriptModule<CharacterAIComboManager> {};

namespace characteraicombomanager {

const int kModuleIndex = 116;

extern const CharacterAIComboManager::Property<int32_t> kNextCombo;     // 0
extern const CharacterAIComboManager::Property<EntityRef> kComboTarget;  // 1

// What the root logic sends the manager.
constexpr ScriptMessage<void(EntityRef, float)> kPerformCombo{"command_perform_combo(eCombo:entity,nTimeout:number)"};
constexpr ScriptMessage<void()> kComboTrimmed{"command_combo_trimmed"};

}  // namespace characteraicombomanager
