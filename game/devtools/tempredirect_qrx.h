#pragma once
// TempRedirect (module 213): a stand-in node that hands the editor's
// selection on to the node it stands for (ProjectLib's proxy nodes).
#include "game/gamemodules.h"

struct TempRedirect : ScriptModule<TempRedirect> {};

namespace tempredirect {

// The node that takes the selection.
extern const TempRedirect::Property<EntityRef> kRedirect;  // 0 m_eRedirect

}  // namespace tempredirect
