// AnimationBlendVG (module 385): the project's blend node, AnimationBlend's
// properties and members unchanged.
#include "game/animationcontrol/animationblend_qrx.h"

Script* RegisterAnimationBlendVGScript(int moduleIndex) {
  return RegisterScriptModule<AnimationBlendVG>(
      ScriptModuleHeader("AnimationBlendVG", moduleIndex).Base("Node").Parent("AnimationBlend"), {});
}
