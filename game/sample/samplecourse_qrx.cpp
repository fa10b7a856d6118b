#include "game/sample/samplecourse_qrx.h"

#include <cmath>

#include "game/common/enginemessages.h"
#include "libs/toolbox/logsink.h"

namespace samplecourse {

struct SampleCourse : ScriptModule<SampleCourse> {};
const SampleCourse::Property<int32_t> kEntered{"entered:integer", "0", "control=integer|caption=Bodies entered"};
const SampleCourse::Property<int32_t> kLeft{"left:integer", "0", "control=integer|caption=Bodies left"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kGateEntered{"SampleGateEntered(info:physicscontactinfo)"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kGateLeft{"SampleGateLeft(info:physicscontactinfo)"};
const float kStride = 0.02f;
const float kStill = 0.0005f;
const int32_t kStillFrames = 10;

// A root block's task ends once its body has run: the walk is a state.
struct Walk : SampleCourse::Block<Walk> {
  SCRIPT_LOCAL(EntityRef, walker);
  SCRIPT_LOCAL(Vector, before);
  SCRIPT_LOCAL(Vector, after);
  SCRIPT_LOCAL(bool, walked);
  SCRIPT_LOCAL(int32_t, stillFrames);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ASK(walker, Self(), kFindNodeMessage, "walker");
    while (walker && stillFrames < kStillFrames) {
      SCRIPT_WAIT_FRAME();
      SCRIPT_ASK(before, walker, kConvertToWorldSpaceMessage, Vector(0, 0, 0));
      SCRIPT_SEND(PropertyOf(walker, kActorProperty), kControllerMoveMessage, Vector(0, 0, kStride), 0.001, 1, -1, -1);
      SCRIPT_ASK(after, walker, kConvertToWorldSpaceMessage, Vector(0, 0, 0));
      if (std::fabs(after.Get().z - before.Get().z) > kStill) {
        walked = true;
        stillFrames = 0;
      } else if (walked) {
        ++stillFrames;
      }
    }
    if (walker) {
      const Vector at = after;
      FormLogLine("[Sample] The walker stopped at (%.3f, %.3f, %.3f)\n", at.x, at.y, at.z);
    }
    SCRIPT_END;
  }
};

struct Root : SampleCourse::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ENTER_STATE(Walk);
    SCRIPT_END;
  }
  void OnStart() {
    EntityRef gate;
    HANDLER_ASK(gate, Self(), kFindNodeMessage, "gate");
    HANDLER_SEND(gate, kSubscribeToCollisionInfoMessage, Self(), "SampleGateEntered(physicscontactinfo)",
                 "SampleGateLeft(physicscontactinfo)");
  }
  void OnEntered(PhysicsContactInfo) {
    ++Property(kEntered);
    FormLogLine("[Sample] A body entered the gate\n");
  }
  void OnLeft(PhysicsContactInfo) {
    ++Property(kLeft);
    FormLogLine("[Sample] A body left the gate\n");
  }
};

}  // namespace samplecourse

Script* RegisterSampleCourseScript(int moduleIndex) {
  using namespace samplecourse;
  return RegisterScriptModule<SampleCourse>(ScriptModuleHeader("SampleCourse", moduleIndex).Base("Group"),
                                            {
                                                RootBlock<Root>(),
                                                StateBlock<Walk>("Walk"),
                                                On<&Root::OnStart>(kStartMessage),
                                                On<&Root::OnEntered>(kGateEntered),
                                                On<&Root::OnLeft>(kGateLeft),
                                            });
}
