// BehaviorFollowPartner (module 128): an empty script type of the partner
// group; it has no properties and only the shared root, which waits for
// ever.
#include "game/gamemodules.h"

struct BehaviorFollowPartner : ScriptModule<BehaviorFollowPartner> {};

Script* RegisterBehaviorFollowPartnerScript(int moduleIndex) {
  return RegisterScriptModule<BehaviorFollowPartner>(ScriptModuleHeader("BehaviorFollowPartner", moduleIndex).Base("Node"),
                                                     {RootBlock<SharedRoot<BehaviorFollowPartner>>()});
}
