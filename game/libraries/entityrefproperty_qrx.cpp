// EntityRefProperty: a node given this script carries one relative entity
// reference and one list of entity references, both set in the editor.
#include "game/libraries/entityrefproperty_qrx.h"

namespace entityrefproperty {

const EntityRefProperty::Property<EntityRef> kReference{
    ScriptPropertyId{0xDEA4FC0Fu}, nullptr, "control=entityref|mode=rel|caption=Relative reference", 3};
const EntityRefProperty::Property<ScriptList<EntityRef>> kReferenceList{
    ScriptPropertyId{0x3D975578u}, nullptr, "control=list|inner=(control=entityref)|caption=Entity list", 3};

}  // namespace entityrefproperty

Script* RegisterEntityRefPropertyScript(int moduleIndex) {
  using namespace entityrefproperty;
  return RegisterScriptModule<EntityRefProperty>(ScriptModuleHeader("EntityRefProperty", moduleIndex).Base("Node"),
                                                 {RootBlock<SharedRoot<EntityRefProperty>>()});
}
