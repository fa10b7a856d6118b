// AnimationLogLib: one variable, the animation log.
#include "game/devtools/animationloglib_qrx.h"

namespace animationloglib {

// Defines the library's single entity property, identified by a numeric id instead of a
// declaration string, and registers the module as a library with the shared root block.
const AnimationLogLib::Property<EntityRef> kAnimationLog{ScriptPropertyId{0xbb832b49u}, nullptr, nullptr, 3};  // eAnimationLog

}  // namespace animationloglib

Script* RegisterAnimationLogLibScript(int moduleIndex) {
  return RegisterScriptModule<AnimationLogLib>(ScriptModuleHeader("AnimationLogLib", moduleIndex).Base("Node").Library(),
                                               {RootBlock<SharedRoot<AnimationLogLib>>()});
}
