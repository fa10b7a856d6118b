// SpriteStrecher (module 40, so named): every frame the sprite is stretched
// between its two pivots through the effects library's SpriteLine, which
// turns it about the world's up direction.
#include "game/common/enginemessages.h"
#include "game/effects/effectslib_qrx.h"
#include "game/gamemodules.h"

namespace spritestrecher {

// Keeps a sprite spanning two entities. The root block only idles; the local initialise message
// moves the script into StateActive, whose endless loop passes this entity and the world positions
// of _eStartPivot and _eEndPivot to SpriteLine once a frame. The two pivot properties are the only
// input, and nothing is carried from one frame to the next.
struct SpriteStrecher : ScriptModule<SpriteStrecher> {};
using S = SpriteStrecher;

const S::Property<EntityRef> kStartPivot{"_eStartPivot:entity", nullptr, "control=entityref|caption=Start pivot", 0};
const S::Property<EntityRef> kEndPivot{"_eEndPivot:entity", nullptr, "control=entityref|caption=End pivot", 0};

namespace {

struct StateActive : S::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // Both positions are read again on each pass, so the sprite follows pivots that move. The
      // call comes before the wait, so the first stretch doesn't lose a frame.
      SCRIPT_CALL(effectslib::kSpriteLine, EntityRef(Self()), PropertyOf(Property(kStartPivot).Get(), kWorldPosProperty).Get(),
                  PropertyOf(Property(kEndPivot).Get(), kWorldPosProperty).Get());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct StrecherRoot : S::Block<StrecherRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Without this switch the script would stay in the root's idle loop.
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateActive); }
};

}  // namespace

}  // namespace spritestrecher

Script* RegisterSpriteStrecherScript(int moduleIndex) {
  using namespace spritestrecher;
  return RegisterScriptModule<SpriteStrecher>(ScriptModuleHeader("SpriteStrecher", moduleIndex).Base("Sprite"),
                                              {
                                                  StateBlock<StateActive>("StateActive", kAccessPrivate),      // 0
                                                  RootBlock<StrecherRoot>(),                                   // 1
                                                  On<&StrecherRoot::OnInitializeLocal>(kInitializeLocalMessage),  // 2
                                              });
}
