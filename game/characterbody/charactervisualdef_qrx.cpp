// CharacterVisualDef: seven sliders of ragdoll impact tuning; no behaviour.
#include "game/characterbody/charactervisualdef_qrx.h"

namespace charactervisualdef {

using VD = CharacterVisualDef;
// The preprocessor places sub next to the fixed text and the compiler joins the two literals, so
// sub must itself be a string literal. Subcategory comes last, which lets the argument carry its
// own "|caption=" field behind it.
#define VISUALDEF_SLIDER(sub) "control=slider|min=0.0|max=5000.0|category=CharacterVisualDef|subcategory=" sub

// The id is written out as a number and the name stands only in the trailing comment. Changing the
// comment is harmless, but changing the number gives the property another identity.
const VD::Property<float> kForceDecreasePerSec{ScriptPropertyId{0x0AA9DBB3u}, "1250.000000", VISUALDEF_SLIDER("Ragdoll Impact Variables|caption=Force Decrease/Sec"), 3};  // m_nForceDecreasePerSec
const VD::Property<float> kRagdollTriggerForce{ScriptPropertyId{0x50E2B3B2u}, "9000.000000", VISUALDEF_SLIDER("Ragdoll Impact Variables|caption=Ragdoll Trigger Force"), 3};  // m_nRagdollTriggerForce
const VD::Property<float> kAnimationTriggerForce{ScriptPropertyId{0x1FB33E43u}, "5000.000000", VISUALDEF_SLIDER("Ragdoll Impact Variables|caption=Animation Trigger Force"), 3};  // m_nAnimationTriggerForce
const VD::Property<float> kIgnoreTriggerForce{ScriptPropertyId{0xBF21883Cu}, "2000.000000", VISUALDEF_SLIDER("Ragdoll Impact Variables|caption=Ignore Trigger Force"), 3};  // m_nIgnoreTriggerForce
const VD::Property<float> kTransferForceScale{ScriptPropertyId{0x0999A767u}, "1.200000", VISUALDEF_SLIDER("Ragdoll Impact Variables|caption=Transfer Force Scale"), 3};  // m_nTransferForceScale
const VD::Property<float> kHeightMask{ScriptPropertyId{0x8F908641u}, "0.400000", VISUALDEF_SLIDER("Ragdoll Impact Variables|caption=Height Mask"), 3};  // m_nHeightMask
// Has its own subcategory, so the sound threshold is grouped apart from the six impact values.
const VD::Property<float> kSoundThresholdForce{ScriptPropertyId{0xCCB9B231u}, "300.000000", VISUALDEF_SLIDER("Ragdoll Sound Variables|caption=Sound Threshold Force"), 3};  // m_nSoundThresholdForce

#undef VISUALDEF_SLIDER

}  // namespace charactervisualdef

Script* RegisterCharacterVisualDefScript(int moduleIndex) {
  // A shared root block is the whole table. With no message handlers, the node serves purely as a
  // holder of values for others to read.
  return RegisterScriptModule<CharacterVisualDef>(ScriptModuleHeader("CharacterVisualDef", moduleIndex).Base("Node"),
                                                  {RootBlock<SharedRoot<CharacterVisualDef>>()});
}
