// AnimationCriteriaVG (module 387): the project's criterion node; it keeps
// AnimationCriteria's properties and members as they are.
#include "game/animationcontrol/animationcriteria_qrx.h"

Script* RegisterAnimationCriteriaVGScript(int moduleIndex) {
  return RegisterScriptModule<AnimationCriteriaVG>(
      ScriptModuleHeader("AnimationCriteriaVG", moduleIndex).Base("Node").Parent("AnimationCriteria"), {});
}
