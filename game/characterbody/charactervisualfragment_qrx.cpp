// CharacterVisualFragment: one reference, no behaviour.
#include "game/characterbody/charactervisualfragment_qrx.h"

namespace charactervisualfragment {

// Has no default text (nullptr), so the light has to be picked on the fragment itself.
const CharacterVisualFragment::Property<EntityRef> kImpactLight{ScriptPropertyId{0x71740797u}, nullptr,
                                                                "control=entityref|mode=rel|caption=ImpactLight", 3};  // m_eImpactLight

}  // namespace charactervisualfragment

Script* RegisterCharacterVisualFragmentScript(int moduleIndex) {
  // Registers just the shared root block, with no handlers, so the node carries its reference and
  // reacts to nothing.
  return RegisterScriptModule<CharacterVisualFragment>(
      ScriptModuleHeader("CharacterVisualFragment", moduleIndex).Base("FragmentNode"),
      {RootBlock<SharedRoot<CharacterVisualFragment>>()});
}
