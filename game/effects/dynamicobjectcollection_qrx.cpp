// DynamicObjectCollection: a group of loose props. At start it hands itself
// and its whole subtree, in child order, to the dynamic-object controller;
// when the controller has not started yet, it waits a frame at a time for it.
#include "game/effects/dynamicobjects_qrx.h"
#include "game/effects/effectslib_qrx.h"

namespace dynamicobjectcollection {

struct DynamicObjectCollection : ScriptModule<DynamicObjectCollection> {};
using M = DynamicObjectCollection;

namespace {

EntityRef Controller() { return effectslib::Entry(effectslib::kDynamicCollisionEffect); }

}  // namespace

struct Functions : M::Functions<Functions> {
  void RecursiveRegister(EntityRef eNode) {
    HANDLER_SEND(Controller(), dynamicobjectseffectctrl::kSubscribeDynamicObjectForSound, eNode);
    for (EntityRef child = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      HANDLER_CALL(kRecursiveRegister, child);
    }
  }
  static constexpr ScriptFunctionRef<&Functions::RecursiveRegister> kRecursiveRegister{"RecursiveRegister(eNode:entity)"};
};

struct StateWaitForController : M::Block<StateWaitForController> {
  int Body() {
    SCRIPT_BEGIN;
    while (!Controller().Get()) SCRIPT_WAIT_FRAME();
    SCRIPT_CALL(Functions::kRecursiveRegister, EntityRef(Self()));
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    if (!Controller().Get()) {
      HANDLER_ENTER_STATE(StateWaitForController);
      return;
    }
    HANDLER_CALL(Functions::kRecursiveRegister, EntityRef(Self()));
  }
};

}  // namespace dynamicobjectcollection

Script* RegisterDynamicObjectCollectionScript(int moduleIndex) {
  using namespace dynamicobjectcollection;
  return RegisterScriptModule<DynamicObjectCollection>(
      ScriptModuleHeader("DynamicObjectCollection", moduleIndex).Base("Node"),
      {
          Function(Functions::kRecursiveRegister, kAccessPrivate),
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          StateBlock<StateWaitForController>("StateWaitForController", kAccessPrivate),
      });
}
