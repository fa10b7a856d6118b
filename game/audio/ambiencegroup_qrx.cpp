// AmbienceGroup (module 315): a marker that remembers its parent node at
// start and can be switched into an active state, which only waits.
#include "game/gamemodules.h"

namespace ambiencegroup {

// Notes the node's logical parent while it is being initialised and afterwards only idles. The
// root block waits without end and leaves all work to its two handlers: local initialisation
// stores the parent, and the activation message switches the script into its one state. That
// state's body yields frame after frame, and no handler here leads back out of it.
struct AmbienceGroup : ScriptModule<AmbienceGroup> {};
using M = AmbienceGroup;

const M::Property<bool> kPlayatstart{"_tPlayatstart:truth", nullptr, "control=truth|caption=Play at start", 0};  // 0
const M::Property<EntityRef> kParentNode{"_eParentNode:entity", nullptr, "", 0};                                  // 1

constexpr ScriptMessage<void()> kActivateAmbienceGroup{"command_activate_ambience_group"};

// Yields once per frame in an endless loop, so the state never finishes by itself.
struct StateActive : M::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnActivateAmbienceGroup() { HANDLER_ENTER_STATE(StateActive); }
  // Takes the parent as it is when the message arrives; moving the node under another parent later
  // does not update the stored reference.
  void OnInitializeLocal() { Property(kParentNode) = PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get(); }
};

}  // namespace ambiencegroup

Script* RegisterAmbienceGroupScript(int moduleIndex) {
  using namespace ambiencegroup;
  return RegisterScriptModule<AmbienceGroup>(ScriptModuleHeader("AmbienceGroup", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<Root>(),
                                                 On<&Root::OnActivateAmbienceGroup>(kActivateAmbienceGroup),
                                                 On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                 StateBlock<StateActive>("StateActive", kAccessPrivate),
                                             });
}
