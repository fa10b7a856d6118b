#include "game/sample/samplecourse_qrx.h"

#include <cmath>

#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/registries.h"
#include "libs/toolbox/logsink.h"

namespace samplecourse {

const ScriptPropertyDecl<int32_t> kEntered{"entered:integer", "0", "control=integer|caption=Bodies entered"};
const ScriptPropertyDecl<int32_t> kLeft{"left:integer", "0", "control=integer|caption=Bodies left"};

const char* const kFindNode = "findnode(string):entity";
const char* const kToWorld = "converttoworldspace(vector):vector";
const char* const kSubscribe =
    "SubscribeToCollisionInfo(receiver:entity,pointaddedcallback:string,pointremovedcallback:string):nothing";
const char* const kMove =
    "move(displacement:vector,minDist:number,sharpness:number,pivotSheetMask:integer,nodeMask:integer):nothing";
const float kStride = 0.02f;
const float kMinDist = 0.001f;
const float kStill = 0.0005f;
const int32_t kStillFrames = 10;

// walker.actor: the character controller the capsule node embeds.
Entity* ActorOf(Entity* node) {
  const int32_t id = GetPropertyId("actor");
  if (!node || id == -1) return nullptr;
  ValueCell cell = 0;
  node->GetProperty(id, &cell);
  return static_cast<Entity*>(GetCellPointer(&cell));
}

// A root block's task ends once its body has run: the walk is a state.
struct Walk : ScriptBlock<Walk> {
  using ScriptBlock::ScriptBlock;
  SCRIPT_LOCAL(Entity*, walker);
  SCRIPT_LOCAL(Vector, before);
  SCRIPT_LOCAL(Vector, after);
  SCRIPT_LOCAL(bool, walked);
  SCRIPT_LOCAL(int32_t, stillFrames);
  int Body();
};

struct Root : ScriptBlock<Root> {
  using ScriptBlock::ScriptBlock;
  int Body();
  void OnStart(NoParams&);
  void OnEntered(NoParams&);
  void OnLeft(NoParams&);
};

int Root::Body() {
  SCRIPT_BEGIN;
  SCRIPT_ENTER_STATE(Walk);
  SCRIPT_END;
}

int Walk::Body() {
  SCRIPT_BEGIN;
  walked = false;
  stillFrames = 0;
  SCRIPT_ASK(Entity*, walker, Self(), ScriptMessageId(kFindNode), "walker");
  while (walker.Get() && stillFrames < kStillFrames) {
    SCRIPT_WAIT_FRAME();
    SCRIPT_ASK(Vector, before, walker.Get(), ScriptMessageId(kToWorld), Vector(0, 0, 0));
    SCRIPT_SEND(ActorOf(walker), ScriptMessageId(kMove), Vector(0, 0, kStride), kMinDist, 1.0f, -1, -1);
    SCRIPT_ASK(Vector, after, walker.Get(), ScriptMessageId(kToWorld), Vector(0, 0, 0));
    if (std::fabs(after.Get().z - before.Get().z) > kStill) {
      walked = true;
      stillFrames = 0;
    } else if (walked) {
      stillFrames = stillFrames + 1;
    }
  }
  if (walker.Get()) {
    FormLogLine("[Sample] The walker stopped at (%.3f, %.3f, %.3f)\n", after.Get().x, after.Get().y, after.Get().z);
  }
  SCRIPT_END;
}

void Root::OnStart(NoParams&) {
  Entity* gate = nullptr;
  HANDLER_ASK(Entity*, gate, Self(), ScriptMessageId(kFindNode), "gate");
  HANDLER_SEND(gate, ScriptMessageId(kSubscribe), Self(), "SampleGateEntered(physicscontactinfo)",
               "SampleGateLeft(physicscontactinfo)");
}

void Root::OnEntered(NoParams&) {
  Property(kEntered) = Property(kEntered) + 1;
  HANDLER_DO(FormLogLine("[Sample] A body entered the gate\n"));
}

void Root::OnLeft(NoParams&) {
  Property(kLeft) = Property(kLeft) + 1;
  HANDLER_DO(FormLogLine("[Sample] A body left the gate\n"));
}

}  // namespace samplecourse

Script* RegisterSampleCourseScript(int moduleIndex) {
  using namespace samplecourse;
  return RegisterScriptModule(ScriptModuleTable{
      "SampleCourse",
      moduleIndex,
      "Group",
      nullptr,
      false,
      false,
      {&kEntered, &kLeft},
      {},
      {
          RootBlock<Root>(),
          StateBlock<Walk>("Walk"),
          MessageHandler<Root, NoParams, &Root::OnStart>("start"),
          MessageHandler<Root, NoParams, &Root::OnEntered>("SampleGateEntered(info:physicscontactinfo)"),
          MessageHandler<Root, NoParams, &Root::OnLeft>("SampleGateLeft(info:physicscontactinfo)"),
      },
  });
}
