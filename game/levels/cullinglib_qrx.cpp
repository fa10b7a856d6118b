// CullingLib (module 6, a library): where every script finds the level's
// culling controller. The controller enters itself when it starts; in the
// editor's stop mode, before any start, the library searches the scene.
#include "game/levels/cullingctrl_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace cullinglib {

const CullingLib::Property<EntityRef> kCullingCtrl{"g_eCullingCtrl:entity", nullptr, nullptr, 3};

EntityRef CullingCtrlEntity() {
  Entity* library = CullingLib::GetLibraryEntity();
  return library ? PropertyRef<EntityRef>(library, kCullingCtrl.GetModule(), kCullingCtrl.GetIndex()).Get() : EntityRef();
}

void LibFunctions::StopModeGetCullingCtrl(ScriptReply<EntityRef> out) {
  if (!Property(kCullingCtrl).Get().Get()) HANDLER_CALL_FOR(Property(kCullingCtrl), kStopModeFindCullingCtrl, BuiltinValueOf(kSceneValue));
  out = Property(kCullingCtrl).Get();
}

// Depth first, the node itself before its children; the first found ends it.
void LibFunctions::StopModeFindCullingCtrl(ScriptReply<EntityRef> out, EntityRef e) {
  out = EntityRef();
  if (!e.Get()) return;
  bool isCtrl = false;
  HANDLER_ASK(isCtrl, e, kHasScriptMessage, "CullingCtrl");
  if (isCtrl) {
    out = e;
    return;
  }
  for (EntityRef echild = PropertyOf(e, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get()) {
    EntityRef efound;
    HANDLER_CALL_FOR(efound, kStopModeFindCullingCtrl, echild);
    if (efound.Get()) {
      out = efound;
      return;
    }
  }
}

const ScriptLocalDecl kFindLocals[] = {{"echild", "entity"}, {"efound", "entity"}};

}  // namespace cullinglib

Script* RegisterCullingLibScript(int moduleIndex) {
  using namespace cullinglib;
  return RegisterScriptModule<CullingLib>(ScriptModuleHeader("CullingLib", moduleIndex).Base("Node").Library(),
                                          {
                                              Function(kStopModeGetCullingCtrl),               // 0
                                              Function(kStopModeFindCullingCtrl, kFindLocals),  // 1
                                              RootBlock<SharedRoot<CullingLib>>(),             // 2
                                          });
}
