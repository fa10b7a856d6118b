// AIDebugMarker (module 156): picks its character's behaviour handler as the
// AI debug target while none is chosen. StateActive does it and is entered
// by nothing in the game.
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/devtools/characterdebug_qrx.h"
#include "game/devtools/debugdisplay.h"
#include "game/libraries/stringlib_qrx.h"

namespace aidebugmarker {

// Keeps the shared debug slot filled from one character. After a short wait, StateActive polls
// once a frame: it finds the debug data entity through the character library and copies in the
// handler of the character set on this node. Root takes no part in that; it idles and answers the
// property filter message by giving the node its automatic name.
struct AIDebugMarker : ScriptModule<AIDebugMarker> {};
using M = AIDebugMarker;

const M::Property<EntityRef> kCharacter{"_eCharacter:entity", nullptr, "control=entityref|caption=CharacterNode", 0};  // 0

const float kStartWait = 0.3f;
const char* const kAutoName = "Auto AI Debug Chooser";

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {}
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(kAutoName);
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
};

struct StateActive : M::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(kStartWait);
    // The loop has no exit, so polling goes on after a pick, and a slot that is emptied later is
    // filled again on a following frame.
    while (true) {
      ChooseTarget();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void ChooseTarget() {
    const EntityRef debug = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDebugData).Get();
    // A handler already in the slot is left alone, whoever put it there.
    if (!debug.Get() || PropertyOf(debug, characterdebug::kDebugBehaviorHandler).Get().Get()) return;
    const EntityRef character = Property(kCharacter).Get();
    // An unset or placeholder character only skips this frame; the next pass tests it again.
    if (!character.Get() || PropertyOf(character, characterroot::p::kIsPlaceHolder).Get()) return;
    const EntityRef handler = PropertyOf(character, characterroot::p::kBehaviorHandler).Get();
    // A null handler is not written, so the slot changes only when there is a real target.
    if (handler.Get()) PropertyOf(debug, characterdebug::kDebugBehaviorHandler) = handler;
  }
};

}  // namespace aidebugmarker

Script* RegisterAIDebugMarkerScript(int moduleIndex) {
  using namespace aidebugmarker;
  return RegisterScriptModule<M>(ScriptModuleHeader("AIDebugMarker", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                                // 0
                                     On<&Root::OnStart>(kStartMessage),                                // 1
                                     StateBlock<StateActive>("StateActive", kAccessPrivate),           // 2
                                     On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 3
                                 });
}
