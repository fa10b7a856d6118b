// staticpathobj (module 241): a pass-through path object. A crossing agent
// keeps its destination and goes on with its path finder; whether it is done
// with the object stays as the middleware set it.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

namespace staticpathobj {

struct StaticPathObj : ScriptModule<StaticPathObj> {};

constexpr ScriptMessage<void(EntityRef, Vector, AIPathObjectInfo)> kTraversePathObject{
    "TraversePathObject(eAiBrain:entity,vDestination:vector,info:aipathobjectinfo)"};

struct Root : StaticPathObj::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnTraversePathObject(EntityRef, Vector vDestination, AIPathObjectInfo info) {
    info.newdestination() = vDestination;
    info.usepathfinder() = true;
  }
};

}  // namespace staticpathobj

Script* RegisterStaticPathObjScript(int moduleIndex) {
  using namespace staticpathobj;
  using R = Root;
  return RegisterScriptModule<StaticPathObj>(ScriptModuleHeader("staticpathobj", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<R>(),                                     // 0
                                                 On<&R::OnTraversePathObject>(kTraversePathObject),  // 1
                                             });
}
