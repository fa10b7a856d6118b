// StreamBlockManager (module 219): one per scene. Blocks register in the
// order they initialise and a block's id is its slot in the list. It finds
// the block where play begins (the scene's start block, or the block of the
// checkpoint being restored) and forgets every block when the scene is
// deactivated (game event 3).
//
// Unregistering empties the block's slot instead of erasing it: erasing
// would shift every later block down one slot while the blocks (and the
// checkpoints recorded by id) keep their ids, so a later look-up by id
// would answer the wrong block and a restore would start in the wrong
// place. The list is emptied as a whole at event 3.
#include "game/common/enginemessages.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/streamblock_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace streamblockmanagermodule {

struct StreamBlockManager : ScriptModule<StreamBlockManager> {};
using M = StreamBlockManager;

const M::Property<ScriptList<EntityRef>> kStreamBlockList{"_eStreamBlockList:list(entity)", nullptr, nullptr, 0};

// TriggerActionCheckpoint's block.
constexpr ScriptMessage<EntityRef()> kGetCheckpointStreamBlock{"command_get_stream_block:entity"};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, echeckpoint);
  SCRIPT_LOCAL(EntityRef, estreamblock);
  SCRIPT_LOCAL_NAMED(EntityRef, estreamblock2, "estreamblock");
  SCRIPT_LOCAL_NAMED(int32_t, i2, "_forinlistvarindex0_");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  ScriptList<EntityRef> Blocks() { return Property(kStreamBlockList).Get(); }

  void OnInitializeLocal() { WorldLibVariable(worldlib::kStreamBlockManager) = EntityRef(Self()); }
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
                 masterscenectrl::kGameEventSceneDeactivated, EntityRef(Self()));
  }
  void OnRegister(ScriptReply<int32_t> out, EntityRef eStreamBlock) {
    Blocks().PushBack(eStreamBlock);
    out = Blocks().Size() - 1;
  }
  void OnUnregister(EntityRef eStreamBlock) {
    for (i = 0; i < Blocks().Size(); i += 1)
      if (Blocks()[i].Get().Get() == eStreamBlock.Get()) Property(kStreamBlockList)[i] = EntityRef();
  }
  void OnGetStreamBlock(ScriptReply<EntityRef> out, int32_t iID) {
    out = iID >= 0 && iID < Blocks().Size() ? Blocks()[iID].Get() : EntityRef();
  }
  void OnGetForLoading(ScriptReply<EntityRef> out, bool tIsACheckpointLoad) {
    out = EntityRef();
    if (tIsACheckpointLoad) {
      echeckpoint = EntityRef();
      HANDLER_ASK(echeckpoint, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetCheckpoint);
      if (!echeckpoint.Get().Get()) return;
      estreamblock = EntityRef();
      HANDLER_ASK(estreamblock, echeckpoint.Get(), kGetCheckpointStreamBlock);
      out = estreamblock.Get();
      return;
    }
    for (i2 = 0; i2 < Blocks().Size(); i2 += 1) {
      estreamblock2 = Blocks()[i2].Get();
      if (estreamblock2.Get().Get() && PropertyOf(estreamblock2.Get(), streamblock::kIsSceneStartStreamBlock).Get()) {
        out = estreamblock2.Get();
        return;
      }
    }
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId == masterscenectrl::kGameEventSceneDeactivated) Blocks().Clear();
  }
};

}  // namespace streamblockmanagermodule

Script* RegisterStreamBlockManagerScript(int moduleIndex) {
  using namespace streamblockmanagermodule;
  return RegisterScriptModule<StreamBlockManager>(
      ScriptModuleHeader("StreamBlockManager", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                        // 0
          On<&Root::OnRegister>(streamblockmanager::kRegisterStreamBlock),          // 1
          On<&Root::OnUnregister>(streamblockmanager::kUnregisterStreamBlock),      // 2
          On<&Root::OnGetForLoading>(streamblockmanager::kGetStreamBlockForLoading),  // 3
          On<&Root::OnGetStreamBlock>(streamblockmanager::kGetStreamBlock),        // 4
          On<&Root::OnGameEvent>(masterscenectrl::kGameEvent),                      // 5
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                    // 6
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),              // 7
      });
}
