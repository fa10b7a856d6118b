// characterRagdollPerformance: a ragdoll test object; its buttons send
// messages that nothing here takes.
#include "game/gamemodules.h"

namespace characterragdollperformance {

struct CharacterRagdollPerformance : ScriptModule<CharacterRagdollPerformance> {};
using P = CharacterRagdollPerformance;

// The msg entry in the control text names the message the button sends. Its spelling, "ragdol"
// with one l, is what a handler would have to match, and the same holds for the button below.
const P::Property<bool> kInsertRagdoll{
    "m_bInsertRagdoll:truth", nullptr,
    "control=button|msg=command_insert_ragdol|caption=Insert Ragdoll|category=General", 3};
const P::Property<bool> kGoRagdoll{"m_bGoRagdoll:truth", nullptr,
                                   "control=button|msg=command_go_ragdol|caption=Go Ragdoll|category=General", 3};
const P::Property<ScriptList<EntityRef>> kCharacterList{"m_eCharacterList:list(entity)", nullptr, nullptr, 3};
const P::Property<int32_t> kI{"i:integer", nullptr, nullptr, 3};
const P::Property<bool> kRagdollInSimulation{"_tRagdollInSimulation:truth", "false", nullptr, 3};
const P::Property<bool> kDynamicRagdoll{"_tDynamicRagdoll:truth", "false", nullptr, 3};

}  // namespace characterragdollperformance

// Registers the module under the given index with Node as its base and one root block, the shared
// one made for P. The list holds no On or Function entries, so the buttons' messages get no
// handler from this call.
Script* RegisterCharacterRagdollPerformanceScript(int moduleIndex) {
  using namespace characterragdollperformance;
  return RegisterScriptModule<P>(ScriptModuleHeader("characterRagdollPerformance", moduleIndex).Base("Node"),
                                 {RootBlock<SharedRoot<P>>()});
}
