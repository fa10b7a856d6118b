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
// The box beside the course that falls onto the floor, and the frames in
// which the simulation moved it, but less than kStill, before it counts as
// at rest (frames without a simulation step do not count).
const char* const kFallingBox = "falling box";
const int32_t kRestFrames = 30;

// An entity property of a node.
Entity* EntityPropertyOf(Entity* node, const char* name) {
  const int32_t id = GetPropertyId(name);
  if (!node || id == -1) return nullptr;
  ValueCell cell = 0;
  node->GetProperty(id, &cell);
  return static_cast<Entity*>(GetCellPointer(&cell));
}

// walker.actor: the character controller the capsule node embeds.
Entity* ActorOf(Entity* node) { return EntityPropertyOf(node, "actor"); }

float BoxTravel(const Vector& a, const Vector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A root block's task ends once its body has run: the walk is a state.
struct Walk : ScriptBlock<Walk> {
  using ScriptBlock::ScriptBlock;
  SCRIPT_LOCAL(Entity*, walker);
  SCRIPT_LOCAL(Vector, before);
  SCRIPT_LOCAL(Vector, after);
  SCRIPT_LOCAL(bool, walked);
  SCRIPT_LOCAL(int32_t, stillFrames);
  SCRIPT_LOCAL(Entity*, box);
  SCRIPT_LOCAL(Vector, boxBefore);
  SCRIPT_LOCAL(Vector, boxAfter);
  SCRIPT_LOCAL(bool, boxMoved);
  SCRIPT_LOCAL(int32_t, boxStillFrames);
  int Body();
  bool Walking() { return walker.Get() && stillFrames < kStillFrames; }
  bool Falling() { return box.Get() && boxStillFrames < kRestFrames; }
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

// The walk also watches the falling box: once it has fallen and then moved
// by less than kStill in kRestFrames steps, "falling box came to rest at
// height h".
int Walk::Body() {
  SCRIPT_BEGIN;
  walked = false;
  stillFrames = 0;
  boxMoved = false;
  boxStillFrames = 0;
  SCRIPT_ASK(Entity*, walker, Self(), ScriptMessageId(kFindNode), "walker");
  // The box lies beside the course, in the course's parent.
  SCRIPT_ASK(Entity*, box, EntityPropertyOf(Self(), "logicalParent"), ScriptMessageId(kFindNode), kFallingBox);
  if (box.Get()) SCRIPT_ASK(Vector, boxAfter, box.Get(), ScriptMessageId(kToWorld), Vector(0, 0, 0));
  while (Walking() || Falling()) {
    SCRIPT_WAIT_FRAME();
    if (Walking()) {
      SCRIPT_ASK(Vector, before, walker.Get(), ScriptMessageId(kToWorld), Vector(0, 0, 0));
      SCRIPT_SEND(ActorOf(walker), ScriptMessageId(kMove), Vector(0, 0, kStride), kMinDist, 1.0f, -1, -1);
      SCRIPT_ASK(Vector, after, walker.Get(), ScriptMessageId(kToWorld), Vector(0, 0, 0));
      if (std::fabs(after.Get().z - before.Get().z) > kStill) {
        walked = true;
        stillFrames = 0;
      } else if (walked) {
        stillFrames = stillFrames + 1;
      }
      if (!Walking() && walker.Get()) {
        FormLogLine("[Sample] The walker stopped at (%.3f, %.3f, %.3f)\n", after.Get().x, after.Get().y,
                    after.Get().z);
      }
    }
    if (Falling()) {
      boxBefore = boxAfter.Get();
      SCRIPT_ASK(Vector, boxAfter, box.Get(), ScriptMessageId(kToWorld), Vector(0, 0, 0));
      const float moved = BoxTravel(boxAfter.Get(), boxBefore.Get());
      if (moved > kStill) {
        boxMoved = true;
        boxStillFrames = 0;
      } else if (boxMoved && moved > 0.0f) {
        boxStillFrames = boxStillFrames + 1;
      }
      if (!Falling() && box.Get()) FormLogLine("%s came to rest at height %.3f\n", kFallingBox, boxAfter.Get().y);
    }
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
