/*
 * Defines a script module with a root block, two states and one function, and registers it through
 * a single table. An alert makes the root store the level and enter Patrol, which counts laps and
 * hands the total to Guard; Guard then beats until it is told to stand down. The blocks keep their
 * working values in arguments and locals and copy them to properties, where code outside the block
 * can read them. Exit handlers count how often each state was left.
 */
#include "tests/kernel/script/runtime/sentry_qrx.h"

namespace sentry {

struct Sentry : ScriptModule<Sentry> {};

const Sentry::Property<float> kHealth{"health:number", "100", "control=slider|min=0|max=100"};
const Sentry::Property<int32_t> kAlertLevel{"alertLevel:integer", "0", "control=integer"};
const Sentry::Property<int64_t> kScore{"score:biginteger", nullptr, nullptr};
const Sentry::Property<ScriptText> kCallsign{"callsign:string", "Watcher", "control=string", 1};
const Sentry::Property<bool> kArmed{"armed:truth", "true", "control=truth"};
const Sentry::Property<Vector> kPost{"post:vector", "1 2 3", nullptr};
const Sentry::Property<Quat> kFacing{"facing:quaternion", nullptr, nullptr};
const Sentry::Property<ScriptColor> kTint{"tint:color", nullptr, nullptr};
const Sentry::Property<EntityRef> kTarget{"target:entity", nullptr, nullptr, 3};
// Tells which block answered the last Report: 0 for the root, 1 for Patrol, 2 for Guard. The
// default -1 means that none has answered yet.
const Sentry::Property<int32_t> kLastReporter{"lastReporter:integer", "-1", nullptr};
const Sentry::Property<int32_t> kPatrolLaps{"patrolLaps:integer", nullptr, nullptr};
const Sentry::Property<float> kPatrolSpeed{"patrolSpeed:number", nullptr, nullptr};
const Sentry::Property<float> kDistance{"distance:number", nullptr, nullptr};
const Sentry::Property<int32_t> kPatrolExits{"patrolExits:integer", nullptr, nullptr};
const Sentry::Property<int32_t> kGuardLaps{"guardLaps:integer", nullptr, nullptr};
const Sentry::Property<int32_t> kGuardBeats{"guardBeats:integer", nullptr, nullptr};
const Sentry::Property<int32_t> kGuardFrames{"guardFrames:integer", nullptr, nullptr};
const Sentry::Property<int32_t> kGuardExits{"guardExits:integer", nullptr, nullptr};
const Sentry::Property<ScriptText> kGuardWord{"guardWord:string", nullptr, nullptr};

constexpr ScriptMessage<void(int32_t)> kAlert{"Alert(level:integer)"};
constexpr ScriptMessage<void()> kReport{"Report"};
constexpr ScriptMessage<float()> kGetHealth{"GetHealth:number"};
constexpr ScriptMessage<void()> kStandDown{"StandDown"};
constexpr ScriptMessage<void(int32_t)> kPatrolEnded{"PatrolEnded(laps:integer)"};

// --- function Add(a: number, b: number): number
struct SentryFunctions : Sentry::Functions<SentryFunctions> {
  // The result goes out through the reply object, not a return value; assigning to it is what
  // answers the caller.
  void Add(ScriptReply<float> sum, float a, float b) { sum = a + b; }
};
constexpr ScriptFunctionRef<&SentryFunctions::Add> kAdd{"Add(a:number,b:number):number"};

struct Patrol;
struct Guard;

// --- The root block.
struct Root : Sentry::Block<Root> {
  SCRIPT_LOCAL(int32_t, wakeups);

  int Body();
  void OnAlert(int32_t level);
  void OnReport() { Property(kLastReporter) = 0; }
  void OnGetHealth(ScriptReply<float> health) { health = Property(kHealth); }
};

// --- state Patrol(speed: number, level: integer)
struct Patrol : Sentry::Block<Patrol> {
  SCRIPT_ARG(float, speed);
  SCRIPT_ARG(int32_t, level);
  // A block local and not a variable inside Body, because OnExit reads it as well.
  SCRIPT_LOCAL(int32_t, laps);
  SCRIPT_LOCAL(float, travelled);

  int Body();
  void OnExit();
  void OnReport() { Property(kLastReporter) = 1; }
};

// --- state Guard(laps: integer)
struct Guard : Sentry::Block<Guard> {
  SCRIPT_ARG(int32_t, laps);
  SCRIPT_LOCAL(int32_t, beats);
  SCRIPT_LOCAL(ScriptText, word);

  int Body();
  void OnExit() { ++Property(kGuardExits); }
  void OnReport() { Property(kLastReporter) = 2; }
  // Guard's own loop has no end, so this handler is its way out. Only Guard has a table row for
  // StandDown.
  void OnStandDown() { HANDLER_END_BLOCK(Guard); }
};

int Root::Body() {
  SCRIPT_BEGIN;
  wakeups = 0;
  while (true) {
    // The surrounding loop puts the root back to sleep should anything resume it.
    SCRIPT_WAIT(-1.0f);
    ++wakeups;
  }
  SCRIPT_END;
}

void Root::OnAlert(int32_t level) {
  Property(kAlertLevel) = level;
  // The arguments follow the order of Patrol's SCRIPT_ARG lines, speed and then level. Alert(3)
  // therefore stores alertLevel 3 and starts Patrol with speed 2.5 and level 3.
  HANDLER_ENTER_STATE(Patrol, 2.5, level);
  // Skipped: the state change above is pending.
  Property(kAlertLevel) = -1;
}

int Patrol::Body() {
  SCRIPT_BEGIN;
  Property(kPatrolSpeed) = speed;
  laps = 0;
  travelled = 0.0f;
  while (laps < 3) {
    // The wait comes first, so a lap counts only once its second has passed. With speed 2.5 the
    // distance reads 2.5, 5 and 7.5 after laps 1, 2 and 3, and then the loop ends.
    SCRIPT_WAIT(1.0f);
    ++laps;
    // travelled is both the first argument and the place for the result, so each call adds one
    // lap's speed to the running sum.
    SCRIPT_CALL_FOR(travelled, kAdd, travelled, speed);
    Property(kPatrolLaps) = laps;
    Property(kDistance) = travelled;
  }
  SCRIPT_ENTER_STATE(Guard, laps);
  SCRIPT_END;
}

void Patrol::OnExit() {
  ++Property(kPatrolExits);
  // Sends the laps done so far: 3 after a full patrol, fewer if the state is left earlier.
  Send(Property(kTarget), kPatrolEnded, laps);
}

int Guard::Body() {
  SCRIPT_BEGIN;
  Property(kGuardLaps) = laps;
  word = "on guard";
  Property(kGuardWord) = word;
  beats = 0;
  while (true) {
    SCRIPT_WAIT_REAL(0.5f);
    ++beats;
    // Published before the frame wait, so guardBeats runs ahead of guardFrames until the next
    // frame. beats restarts at 0 on each entry, while guardFrames is never reset here and keeps
    // adding up over several stays.
    Property(kGuardBeats) = beats;
    SCRIPT_WAIT_FRAME();
    ++Property(kGuardFrames);
  }
  SCRIPT_END;
}

}  // namespace sentry

Script* RegisterSentryScript(int moduleIndex) {
  using namespace sentry;
  // Row order carries meaning: the root block has to come first, and handler rows stand below the
  // block they belong to, which is how three blocks can each answer Report. Body and OnExit get no
  // rows of their own.
  return RegisterScriptModule<Sentry>(ScriptModuleHeader("Sentry", moduleIndex).Base("Entity"),
                                      {
                                          RootBlock<Root>(),
                                          On<&Root::OnAlert>(kAlert),
                                          On<&Root::OnReport>(kReport),
                                          On<&Root::OnGetHealth>(kGetHealth),
                                          StateBlock<Patrol>("Patrol"),
                                          On<&Patrol::OnReport>(kReport),
                                          StateBlock<Guard>("Guard"),
                                          On<&Guard::OnReport>(kReport),
                                          On<&Guard::OnStandDown>(kStandDown),
                                          Function(kAdd),
                                      },
                                      {{"SENTRY_MOOD", "SENTRY_MOOD___CALM", 0}, {"SENTRY_MOOD", "SENTRY_MOOD___ALERT", 1}});
}
