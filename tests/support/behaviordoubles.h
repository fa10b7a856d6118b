#pragma once
// The behaviour doubles of the game modules' kit, for the behaviours the
// written modules create while the enemy AI is not written: the child
// behaviours FollowPivotBehavior (342) and
// UseBehavior (329), which run from command_got_focus to command_lost_focus
// (or until a test sets their running flag false) and log what they are told
// into characterrootdoubles::Log() as "<script>: <message>(<arguments>)".
class Entity;
class GameModuleKit;

namespace behaviordoubles {

// Registers the two doubles, strict (before kit.Start(); after
// characterrootdoubles::UseDoubles; the written AILib judges forced states).
void UseBehaviorDoubles(GameModuleKit& kit);
// A child's running flag ("behaviorDoubleRunning") and what it was given
// ("behaviorDoubleTarget": the pivot or the use trigger;
// "behaviorDoubleDistance", "behaviorDoubleAlign").
bool IsRunning(GameModuleKit& kit, Entity* child);
void SetRunning(GameModuleKit& kit, Entity* child, bool running);

}  // namespace behaviordoubles
