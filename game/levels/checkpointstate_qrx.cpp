// CheckpointState (module 89): a marker with no properties that only idles.
#include "game/gamemodules.h"

namespace checkpointstate {

struct CheckpointState : ScriptModule<CheckpointState> {};

}  // namespace checkpointstate

Script* RegisterCheckpointStateScript(int moduleIndex) {
  using namespace checkpointstate;
  return RegisterScriptModule<CheckpointState>(ScriptModuleHeader("CheckpointState", moduleIndex).Base("Node"),
                                               {RootBlock<SharedRoot<CheckpointState>>()});
}
