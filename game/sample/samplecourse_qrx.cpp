// SampleCourse: the sample scene's physics course, a group with a trigger box "gate" and a capsule controller
// "walker". At start it counts and logs the bodies that enter and leave the gate, and enters Walk, which moves the
// walker 0.02 m along +Z each frame until it has walked and then not moved for ten frames, and logs where it stopped;
// Walk also watches the node "falling box" beside the course and, once it has fallen and then moved by less than
// 0.5 mm in thirty simulated frames (or not at all in sixty frames: the body sleeps), logs the height it came to
// rest at. At start it also logs the friction of the pivot sheet that the node "floor" beside the course took. When
// a body enters the gate, the course's sound slot "gate sound" plays into its group "effects" on the node
// "falling box", and the voice is logged. At start an arrow of the annotator's channel "sample" points down at the
// walker's start for the rest of the run.
#include <cmath>

#include "game/gamemodules.h"

namespace samplecourse {

struct SampleCourse : ScriptModule<SampleCourse> {};
const SampleCourse::Property<int32_t> kEntered{"entered:integer", "0", "control=integer|caption=Bodies entered"};
const SampleCourse::Property<int32_t> kLeft{"left:integer", "0", "control=integer|caption=Bodies left"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kGateEntered{"SampleGateEntered(info:physicscontactinfo)"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kGateLeft{"SampleGateLeft(info:physicscontactinfo)"};
// Seconds the start arrow stays: longer than any run.
constexpr float kArrowDuration = 100000.0f;

struct Walk : SampleCourse::Block<Walk> {
  SCRIPT_LOCAL(EntityRef, walker);
  SCRIPT_LOCAL(Vector, before);
  SCRIPT_LOCAL(Vector, after);
  SCRIPT_LOCAL(bool, walked);
  SCRIPT_LOCAL(int32_t, stillFrames);
  SCRIPT_LOCAL(EntityRef, box);
  SCRIPT_LOCAL(Vector, boxWas);
  SCRIPT_LOCAL(Vector, boxAt);
  SCRIPT_LOCAL(bool, boxFell);
  SCRIPT_LOCAL(int32_t, boxStillFrames);
  SCRIPT_LOCAL(int32_t, boxIdleFrames);
  bool Walking() { return walker && stillFrames < 10; }
  bool Falling() { return box && boxStillFrames < 30 && boxIdleFrames < 60; }
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ASK(walker, Self(), kFindNodeMessage, "walker");
    SCRIPT_ASK(box, PropertyOf(Self(), kLogicalParentProperty), kFindNodeMessage, "falling box");
    SCRIPT_ASK(boxAt, box, kConvertToWorldSpaceMessage, Vector(0, 0, 0));
    while (Walking() || Falling()) {
      SCRIPT_WAIT_FRAME();
      if (Walking()) {
        SCRIPT_ASK(before, walker, kConvertToWorldSpaceMessage, Vector(0, 0, 0));
        SCRIPT_SEND(PropertyOf(walker, kActorProperty), kControllerMoveMessage, Vector(0, 0, 0.02f), 0.001, 1, -1, -1);
        SCRIPT_ASK(after, walker, kConvertToWorldSpaceMessage, Vector(0, 0, 0));
        const bool moved = std::fabs(after->z - before->z) > 0.0005f;
        stillFrames = moved ? 0 : stillFrames + (walked ? 1 : 0);
        walked = walked || moved;
        if (!Walking()) FormLogLine("[Sample] The walker stopped at (%.3f, %.3f, %.3f)\n", after->x, after->y, after->z);
      }
      if (Falling()) {
        boxWas = boxAt;
        SCRIPT_ASK(boxAt, box, kConvertToWorldSpaceMessage, Vector(0, 0, 0));
        // A frame in which the simulation did not move the box at all (no physics step ran, or the box fell
        // asleep) is not a still frame; sixty of them in a row after the fall mean the box sleeps.
        const float moved = (boxAt.Get() - boxWas.Get()).Length();
        boxStillFrames = moved > 0.0005f ? 0 : boxStillFrames + (boxFell && moved > 0.0f ? 1 : 0);
        boxIdleFrames = boxFell && moved == 0.0f ? boxIdleFrames + 1 : 0;
        boxFell = boxFell || moved > 0.0005f;
        if (!Falling()) FormLogLine("falling box came to rest at height %.3f\n", boxAt->y);
      }
    }
    SCRIPT_END;
  }
};

struct Root : SampleCourse::Block<Root> {
  void OnStart() {
    EntityRef gate, walker;
    HANDLER_ASK(walker, Self(), kFindNodeMessage, "walker");
    if (walker.Get()) {
      Vector start;
      HANDLER_ASK(start, walker, kConvertToWorldSpaceMessage, Vector(0, 0, 0));
      HANDLER_SEND(BuiltinValueOf(kAnnotateValue), kSolidArrowMessage, "sample", start + Vector(0, 3, 0),
                   start + Vector(0, 1.2f, 0), 0.2f, kArrowDuration, Vector(1, 0.8f, 0));
    }
    HANDLER_ASK(gate, Self(), kFindNodeMessage, "gate");
    HANDLER_SEND(gate, kSubscribeToCollisionInfoMessage, Self(), "SampleGateEntered(physicscontactinfo)",
                 "SampleGateLeft(physicscontactinfo)");
    EntityRef floor;
    HANDLER_ASK(floor, PropertyOf(Self(), kLogicalParentProperty), kFindNodeMessage, "floor");
    const EntityRef sheet = floor.Get() ? PropertyOf(floor, kPivotSheetProperty).Get() : EntityRef();
    if (sheet.Get())
      FormLogLine("[Sample] The floor's pivot sheet has friction %.2f\n", PropertyOf(sheet, kFrictionProperty).Get());
    HANDLER_ENTER_STATE(Walk);
  }
  void OnEntered(PhysicsContactInfo) {
    ++Property(kEntered);
    FormLogLine("[Sample] A body entered the gate\n");
    EntityRef sound, group, box;
    HANDLER_ASK(sound, Self(), kFindNodeMessage, "gate sound");
    HANDLER_ASK(group, Self(), kFindNodeMessage, "effects");
    HANDLER_ASK(box, PropertyOf(Self(), kLogicalParentProperty), kFindNodeMessage, "falling box");
    if (!sound.Get()) return;
    int32_t voice = 0;
    HANDLER_ASK(voice, sound, kPlayOnPivotMessage, group, box);
    FormLogLine("[Sample] The gate sound plays as voice %d\n", voice);
  }
  void OnLeft(PhysicsContactInfo) {
    ++Property(kLeft);
    FormLogLine("[Sample] A body left the gate\n");
  }
};

}  // namespace samplecourse

Script* RegisterSampleCourseScript(int moduleIndex) {
  using namespace samplecourse;
  return RegisterScriptModule<SampleCourse>(ScriptModuleHeader("SampleCourse", moduleIndex).Base("Group"), {
      RootBlock<Root>(), StateBlock<Walk>("Walk"),
      On<&Root::OnStart>(kStartMessage),
      On<&Root::OnEntered>(kGateEntered),
      On<&Root::OnLeft>(kGateLeft),
  });
}
