// CharacterRootFragment: the fragment node at the top of a character's root
// fragment. It carries no behaviour: four references, relative to the
// fragment, to its main sub-nodes.
#include "game/gamemodules.h"

namespace characterrootfragment {

struct CharacterRootFragment : ScriptModule<CharacterRootFragment> {};

using Ref = CharacterRootFragment::Property<EntityRef>;
const Ref kMovementPhysics{"m_eMovementPhysics:entity", nullptr, "control=entityref|mode=rel|caption=MovementPhysics", 3};
const Ref kCharacterRootLogic{"m_eCharacterRootLogic:entity", nullptr, "control=entityref|mode=rel|caption=CharacterRootLogic", 3};
// The same keys as CharacterRoot's m_eBehaviorHandler and m_eAIBrain.
const Ref kBehaviorHandler{"m_eBehaviorHandler:entity", nullptr, "control=entityref|mode=rel|caption=BehaviorHandler", 3};
const Ref kAIBrain{"m_eAIBrain:entity", nullptr, "control=entityref|mode=rel|caption=AIBrain", 3};

}  // namespace characterrootfragment

Script* RegisterCharacterRootFragmentScript(int moduleIndex) {
  using namespace characterrootfragment;
  return RegisterScriptModule<CharacterRootFragment>(
      ScriptModuleHeader("CharacterRootFragment", moduleIndex).Base("FragmentNode"),
      {RootBlock<SharedRoot<CharacterRootFragment>>()});
}
