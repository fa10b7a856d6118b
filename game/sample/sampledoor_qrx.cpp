// SampleDoor: the sample scene's property sequence node "door sequence", whose sequence moves the node "statue"
// beside it. At start it enters Watch, which waits frame by frame until the sequence has played to its end and then
// logs "[Sample] The statue came to rest at (x, y, z)", the statue's world position.
#include "game/gamemodules.h"

namespace sampledoor {

struct SampleDoor : ScriptModule<SampleDoor> {};

struct Watch : SampleDoor::Block<Watch> {
  SCRIPT_LOCAL(EntityRef, statue);
  SCRIPT_LOCAL(Vector, at);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ASK(statue, PropertyOf(Self(), kLogicalParentProperty), kFindNodeMessage, "statue");
    while (statue && PropertyOf(Self(), kRelPlayPosProperty).Get() < 1.0f) SCRIPT_WAIT_FRAME();
    if (statue) {
      SCRIPT_ASK(at, statue, kConvertToWorldSpaceMessage, Vector(0, 0, 0));
      FormLogLine("[Sample] The statue came to rest at (%.3f, %.3f, %.3f)\n", at->x, at->y, at->z);
    }
    SCRIPT_END;
  }
};

struct Root : SampleDoor::Block<Root> {
  void OnStart() { HANDLER_ENTER_STATE(Watch); }
};

}  // namespace sampledoor

Script* RegisterSampleDoorScript(int moduleIndex) {
  using namespace sampledoor;
  return RegisterScriptModule<SampleDoor>(ScriptModuleHeader("SampleDoor", moduleIndex).Base("PropertySequenceNode"), {
      RootBlock<Root>(), StateBlock<Watch>("Watch"), On<&Root::OnStart>(kStartMessage)});
}
