// SessionLogLib: one variable, the session logger.
#include "game/devtools/sessionloglib_qrx.h"

namespace sessionloglib {

const SessionLogLib::Property<EntityRef> kSessionLogCtrl{"g_eSessionLogCtrl:entity", nullptr, nullptr, 3};

}  // namespace sessionloglib

EntityRef SessionLogLibSessionLogCtrl() {
  Entity* library = SessionLogLib::GetLibraryEntity();
  const auto& decl = sessionloglib::kSessionLogCtrl;
  // The declaration's module and index pick the variable out of the library entity. Without that
  // entity the result is an empty reference, so callers must expect null both before the library
  // exists and before a logger has started.
  return library ? PropertyRef<EntityRef>(library, decl.GetModule(), decl.GetIndex()).Get() : EntityRef();
}

Script* RegisterSessionLogLibScript(int moduleIndex) {
  return RegisterScriptModule<SessionLogLib>(ScriptModuleHeader("SessionLogLib", moduleIndex).Base("Node").Library(),
                                             {RootBlock<SharedRoot<SessionLogLib>>()});
}
