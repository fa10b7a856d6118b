// SubtitleSlotRegister (module 286): the script of the level's subtitle
// node; it hands the node to the subtitle box while the level lives.
#include "game/menus/subtitlehud_qrx.h"

namespace subtitleslotregister {

struct SubtitleSlotRegister : ScriptModule<SubtitleSlotRegister> {};

namespace {

struct Root : SubtitleSlotRegister::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_SEND(PlayerLibSubtitleBox(), subtitlehud::kSetSubtitleSlot, EntityRef(Self())); }
  void OnDeinitialize() { HANDLER_SEND(PlayerLibSubtitleBox(), subtitlehud::kSetSubtitleSlot, EntityRef()); }
};

}  // namespace

}  // namespace subtitleslotregister

Script* RegisterSubtitleSlotRegisterScript(int moduleIndex) {
  using namespace subtitleslotregister;
  return RegisterScriptModule<SubtitleSlotRegister>(
      ScriptModuleHeader("SubtitleSlotRegister", moduleIndex).Base("SubtitleSlot"),
      {
          RootBlock<Root>(),                                       // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),   // 1
          On<&Root::OnDeinitialize>(kDeinitializeMessage),         // 2
      });
}
