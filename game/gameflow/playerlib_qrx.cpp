// PlayerLib: the player-side managers' library. The scene's PlayerManager
// and the master camera control enter themselves here; its root waits.
#include "game/gameflow/playerlib_qrx.h"

namespace playerlib {

const PlayerLib::Property<EntityRef> kPlayerManager{"m_ePlayerManager:entity", nullptr, nullptr, 3};
const PlayerLib::Property<EntityRef> kMasterCameraCtrl{"m_eMasterCameraCtrl:entity", nullptr, nullptr, 3};
const PlayerLib::Property<EntityRef> kSpareEntity{"m_eSpareEntity:entity", nullptr, nullptr, 3};

EntityRef PlayerManagerEntity() {
  Entity* library = PlayerLib::GetLibraryEntity();
  return library ? PropertyRef<EntityRef>(library, kPlayerManager.GetModule(), kPlayerManager.GetIndex()).Get() : EntityRef();
}

}  // namespace playerlib

Script* RegisterPlayerLibScript(int moduleIndex) {
  return RegisterScriptModule<PlayerLib>(ScriptModuleHeader("PlayerLib", moduleIndex).Base("Node").Library(),
                                         {RootBlock<SharedRoot<PlayerLib>>()});
}
