// TextBoxTextShrinker (module 245): every frame the text box's line is
// squeezed horizontally to fit the box (the project library's
// TextScaleToFit); a line that fits is shown at uniform scale.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"

namespace textboxtextshrinker {

struct TextBoxTextShrinker : ScriptModule<TextBoxTextShrinker> {};
using S = TextBoxTextShrinker;

namespace {

struct StateMain : S::Block<StateMain> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_CALL(projectlib::kTextScaleToFit, EntityRef(Self()));
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct ShrinkerRoot : S::Block<ShrinkerRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateMain); }
};

}  // namespace

}  // namespace textboxtextshrinker

Script* RegisterTextBoxTextShrinkerScript(int moduleIndex) {
  using namespace textboxtextshrinker;
  return RegisterScriptModule<TextBoxTextShrinker>(
      ScriptModuleHeader("TextBoxTextShrinker", moduleIndex).Base("TextBox"),
      {
          RootBlock<ShrinkerRoot>(),                                      // 0
          On<&ShrinkerRoot::OnInitializeLocal>(kInitializeLocalMessage),  // 1
          StateBlock<StateMain>("StateMain", kAccessPrivate),             // 2
      });
}
