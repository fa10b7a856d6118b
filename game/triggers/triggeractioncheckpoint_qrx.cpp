// TriggerActionCheckpoint (module 369): a level checkpoint. It registers
// itself with the game state control under its id when its script starts
// and unregisters when it goes; fired (and enabled), it reports the
// checkpoint as reached and fires nothing. Its children and aux action are
// the steps that put the level into the checkpoint's state: they fire when
// the game state control restores the checkpoint (or the editor's "Goto
// checkpoint"), with the checkpoint itself as activator, whether the
// checkpoint is enabled or not. The stream block manager asks it for its
// stream block.
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gamemodules.h"
#include "game/triggers/triggeractionbase_qrx.h"

namespace triggeractioncheckpoint {

struct TriggerActionCheckpoint : ScriptModule<TriggerActionCheckpoint, TriggerActionBase> {};
using M = TriggerActionCheckpoint;
using triggeractionbase::FireChain;
using triggeractionbase::kFireAction;
using triggeractionbase::kFireChildActions;
using triggeractionbase::Msg;

const M::Property<int32_t> kCheckpointId{"_icheckpointid:integer", nullptr, "control=string|caption=checkpoint id", 0};  // 5
const M::Property<EntityRef> kStreamblock{"_eStreamblock:entity", nullptr, "control=entityref|caption=streamblock", 0};  // 6
const M::Property<bool> kDebugGoto{
    "_bDebugGoto:truth", nullptr, "control=button|msg=command_restore_checkpoint|name=Goto checkpoint|category=Debug|caption=",
    0};  // 7

constexpr Msg<void()> kRestoreCheckpoint{"command_restore_checkpoint"};
constexpr Msg<EntityRef()> kGetStreamBlock{"command_get_stream_block:entity"};


struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    HANDLER_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kRegisterCheckpoint, Property(kCheckpointId).Get(),
                 EntityRef(Self()));
  }
  void OnDeinitialize() {
    HANDLER_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kUnregisterCheckpoint, Property(kCheckpointId).Get());
  }
  void OnFireAction(EntityRef) {
    if (!PropertyOf(Self(), kGlobalEnabledProperty).Get()) return;
    HANDLER_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGameCheckpointReached, Property(kCheckpointId).Get());
  }
  void OnRestoreCheckpoint() {
    const FireChain chain(Self());
    if (!chain.Refused()) HANDLER_SEND(Self(), kFireChildActions, EntityRef(Self()));
  }
  void OnGetStreamBlock(ScriptReply<EntityRef> out) { out = Property(kStreamblock).Get(); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    if (Property(kCheckpointId) <= 0) Property(kCheckpointId) = 1;
  }
};

}  // namespace triggeractioncheckpoint

Script* RegisterTriggerActionCheckpointScript(int moduleIndex) {
  using namespace triggeractioncheckpoint;
  return RegisterScriptModule<TriggerActionCheckpoint>(
      ScriptModuleHeader("TriggerActionCheckpoint", moduleIndex).Base("Node").Parent("TriggerActionBase"),
      {
          Override(RootBlock<Root>()),                                             // 0
          Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),         // 1
          Override(On<&Root::OnFireAction>(kFireAction)),                          // 5
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                         // 8
          On<&Root::OnRestoreCheckpoint>(kRestoreCheckpoint),                      // 9
          On<&Root::OnGetStreamBlock>(kGetStreamBlock),                            // 10
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 11
      });
}
