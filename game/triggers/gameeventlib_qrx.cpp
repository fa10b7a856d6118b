// GameEventLib: the game-event control's entry. Its one function is
// ProjectLib's EnginePropertyExposed under this library; its root waits.
#include "game/triggers/gameeventlib_qrx.h"

#include "game/libraries/projectlib_qrx.h"

namespace gameeventlib {

const GameEventLib::Property<EntityRef> kGameEventCtrl{"g_eGameEventCtrl:entity", nullptr, nullptr, 3};

// ProjectLib's body, registered as this library's member.
ScriptMemberEntry SharedEnginePropertyExposed() {
  ScriptMemberEntry entry = Function(projectlib::kEnginePropertyExposed);
  entry.module = GameEventLib::Anchor();
  return entry;
}

}  // namespace gameeventlib

EntityRef GameEventLibGameEventCtrl() {
  Entity* library = GameEventLib::GetLibraryEntity();
  const auto& decl = gameeventlib::kGameEventCtrl;
  return library ? PropertyRef<EntityRef>(library, decl.GetModule(), decl.GetIndex()).Get() : EntityRef();
}

Script* RegisterGameEventLibScript(int moduleIndex) {
  using namespace gameeventlib;
  return RegisterScriptModule<GameEventLib>(ScriptModuleHeader("GameEventLib", moduleIndex).Base("Node").Library(),
                                            {
                                                RootBlock<SharedRoot<GameEventLib>>(),  // 0
                                                SharedEnginePropertyExposed(),           // 1
                                            });
}
