// StreamBlock (module 218): the script of each stream block node. It
// registers with the scene's stream block manager at initialize_external,
// keeps the id it is given and unregisters at deinitialize.
#include "game/levels/streamblock_qrx.h"

#include "game/common/enginemessages.h"
#include "game/levels/worldlib_qrx.h"

namespace streamblockmodule {

// Gives a stream block node an id by registering it with the manager, and answers that id to
// scripts that ask. The reply to the registration is stored in a property, and command_get_ID
// reads it back, so the answer is only meaningful once initialize_external has run.
struct StreamBlock : ScriptModule<StreamBlock> {};

// Not read in this script: the manager reads it by name and, for a load that is not from a
// checkpoint, picks the first registered block that has it set.
const StreamBlock::Property<bool> kIsSceneStartStreamBlock{"m_tIsSceneStartStreamBlock:truth", nullptr,
                                                           "control=truth|caption=Scene start streamblock", 3};
// The block's slot in the manager's list, counted from 0: the third block to register gets 2.
const StreamBlock::Property<int32_t> kID{"_iID:integer", nullptr, nullptr, 0};

struct Root : StreamBlock::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The manager stores itself in this variable in its initialize_local handler, so that must have
  // run before a block registers.
  EntityRef Manager() { return WorldLibVariable(worldlib::kStreamBlockManager).Get(); }
  void OnGetID(ScriptReply<int32_t> out) { out = Property(kID).Get(); }
  void OnInitializeExternal() {
    HANDLER_ASK(Property(kID), Manager(), streamblockmanager::kRegisterStreamBlock, EntityRef(Self()));
  }
  // The manager finds the slot by comparing entities, so the block passes itself and not its id.
  void OnDeinitialize() { HANDLER_SEND(Manager(), streamblockmanager::kUnregisterStreamBlock, EntityRef(Self())); }
};

}  // namespace streamblockmodule

Script* RegisterStreamBlockScript(int moduleIndex) {
  using namespace streamblockmodule;
  return RegisterScriptModule<StreamBlock>(ScriptModuleHeader("StreamBlock", moduleIndex).Base("StreamBlockNode"),
                                           {
                                               RootBlock<Root>(),                                        // 0
                                               On<&Root::OnGetID>(streamblock::kGetID),                  // 1
                                               On<&Root::OnInitializeExternal>(kInitializeExternalMessage),  // 2
                                               On<&Root::OnDeinitialize>(kDeinitializeMessage),          // 3
                                           });
}
