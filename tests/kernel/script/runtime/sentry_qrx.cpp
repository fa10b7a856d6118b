#include "tests/kernel/script/runtime/sentry_qrx.h"

namespace sentry {

const ScriptPropertyDecl<float> kHealth{"health:number", "100", "control=slider|min=0|max=100"};
const ScriptPropertyDecl<int32_t> kAlertLevel{"alertLevel:integer", "0", "control=integer"};
const ScriptPropertyDecl<int64_t> kScore{"score:biginteger", nullptr, nullptr};
const ScriptPropertyDecl<ScriptText> kCallsign{"callsign:string", "Watcher", "control=string", 1};
const ScriptPropertyDecl<bool> kArmed{"armed:truth", "true", "control=truth"};
const ScriptPropertyDecl<Vector> kPost{"post:vector", "1 2 3", nullptr};
const ScriptPropertyDecl<Quat> kFacing{"facing:quaternion", nullptr, nullptr};
const ScriptPropertyDecl<ScriptColor> kTint{"tint:color", nullptr, nullptr};
const ScriptPropertyDecl<Entity*> kTarget{"target:entity", nullptr, nullptr, 3};
const ScriptPropertyDecl<int32_t> kLastReporter{"lastReporter:integer", "-1", nullptr};
const ScriptPropertyDecl<int32_t> kPatrolLaps{"patrolLaps:integer", nullptr, nullptr};
const ScriptPropertyDecl<float> kPatrolSpeed{"patrolSpeed:number", nullptr, nullptr};
const ScriptPropertyDecl<float> kDistance{"distance:number", nullptr, nullptr};
const ScriptPropertyDecl<int32_t> kPatrolExits{"patrolExits:integer", nullptr, nullptr};
const ScriptPropertyDecl<int32_t> kGuardLaps{"guardLaps:integer", nullptr, nullptr};
const ScriptPropertyDecl<int32_t> kGuardBeats{"guardBeats:integer", nullptr, nullptr};
const ScriptPropertyDecl<int32_t> kGuardFrames{"guardFrames:integer", nullptr, nullptr};
const ScriptPropertyDecl<int32_t> kGuardExits{"guardExits:integer", nullptr, nullptr};
const ScriptPropertyDecl<ScriptText> kGuardWord{"guardWord:string", nullptr, nullptr};

// --- Messages.
struct Alert : ScriptMessage {
  using ScriptMessage::ScriptMessage;
  SCRIPT_PARAM(int32_t, level);
};
struct GetHealth : ScriptMessage {
  using ScriptMessage::ScriptMessage;
  SCRIPT_RESULT(float, health);
};

// --- function Add(a: number, b: number): number
struct Add : ScriptFunctionOf<Add, float> {
  using ScriptFunctionOf::ScriptFunctionOf;
  SCRIPT_RESULT(float, sum);
  SCRIPT_PARAM(float, a);
  SCRIPT_PARAM(float, b);
  void Run() { sum = a + b; }
};

struct Patrol;
struct Guard;

// --- The root block.
struct Root : ScriptBlock<Root> {
  using ScriptBlock::ScriptBlock;
  SCRIPT_LOCAL(int32_t, wakeups);

  int Body();
  void OnAlert(Alert& message);
  void OnReport(NoParams&) { Property(kLastReporter) = 0; }
  void OnGetHealth(GetHealth& message) { message.health = Property(kHealth); }
};

// --- state Patrol(speed: number, level: integer)
struct Patrol : ScriptBlock<Patrol> {
  using ScriptBlock::ScriptBlock;
  SCRIPT_ARG(float, speed);
  SCRIPT_ARG(int32_t, level);
  SCRIPT_LOCAL(int32_t, laps);
  SCRIPT_LOCAL(float, travelled);

  int Body();
  void OnExit();
  void OnReport(NoParams&) { Property(kLastReporter) = 1; }
};

// --- state Guard(laps: integer)
struct Guard : ScriptBlock<Guard> {
  using ScriptBlock::ScriptBlock;
  SCRIPT_ARG(int32_t, laps);
  SCRIPT_LOCAL(int32_t, beats);
  SCRIPT_LOCAL(ScriptText, word);

  int Body();
  void OnExit() { Property(kGuardExits) = Property(kGuardExits) + 1; }
  void OnReport(NoParams&) { Property(kLastReporter) = 2; }
  void OnStandDown(NoParams&) { HANDLER_END_BLOCK(Guard); }
};

int Root::Body() {
  SCRIPT_BEGIN;
  wakeups = 0;
  while (true) {
    SCRIPT_WAIT(-1.0f);
    wakeups = wakeups + 1;
  }
  SCRIPT_END;
}

void Root::OnAlert(Alert& message) {
  Property(kAlertLevel) = message.level;
  HANDLER_ENTER_STATE(Patrol, 2.5f, message.level.Get());
  // Skipped: the state change above is pending.
  Property(kAlertLevel) = -1;
}

int Patrol::Body() {
  SCRIPT_BEGIN;
  Property(kPatrolSpeed) = speed;
  laps = 0;
  travelled = 0.0f;
  while (laps < 3) {
    SCRIPT_WAIT(1.0f);
    laps = laps + 1;
    SCRIPT_CALL_FOR(travelled, Add, travelled.Get(), speed.Get());
    Property(kPatrolLaps) = laps;
    Property(kDistance) = travelled;
  }
  SCRIPT_ENTER_STATE(Guard, laps.Get());
  SCRIPT_END;
}

void Patrol::OnExit() {
  Property(kPatrolExits) = Property(kPatrolExits) + 1;
  Send(Property(kTarget), ScriptMessageId("PatrolEnded(laps:integer)"), laps.Get());
}

int Guard::Body() {
  SCRIPT_BEGIN;
  Property(kGuardLaps) = laps;
  word = ScriptText{"on guard"};
  Property(kGuardWord) = word;
  beats = 0;
  while (true) {
    SCRIPT_WAIT_REAL(0.5f);
    beats = beats + 1;
    Property(kGuardBeats) = beats;
    SCRIPT_WAIT_FRAME();
    Property(kGuardFrames) = Property(kGuardFrames) + 1;
  }
  SCRIPT_END;
}

}  // namespace sentry

Script* RegisterSentryScript(int moduleIndex) {
  using namespace sentry;
  return RegisterScriptModule(ScriptModuleSpec{
      "Sentry",
      moduleIndex,
      "Entity",
      nullptr,
      false,
      false,
      {&kHealth, &kAlertLevel, &kScore, &kCallsign, &kArmed, &kPost, &kFacing, &kTint, &kTarget, &kLastReporter,
       &kPatrolLaps, &kPatrolSpeed, &kDistance, &kPatrolExits, &kGuardLaps, &kGuardBeats, &kGuardFrames,
       &kGuardExits, &kGuardWord},
      {{"SENTRY_MOOD", "SENTRY_MOOD___CALM", 0}, {"SENTRY_MOOD", "SENTRY_MOOD___ALERT", 1}},
      {
          RootBlock<Root>(),
          MessageHandler<Root, Alert, &Root::OnAlert>("Alert(level:integer)"),
          MessageHandler<Root, NoParams, &Root::OnReport>("Report"),
          MessageHandler<Root, GetHealth, &Root::OnGetHealth>("GetHealth():number"),
          StateBlock<Patrol>("Patrol"),
          MessageHandler<Patrol, NoParams, &Patrol::OnReport>("Report"),
          StateBlock<Guard>("Guard"),
          MessageHandler<Guard, NoParams, &Guard::OnReport>("Report"),
          MessageHandler<Guard, NoParams, &Guard::OnStandDown>("StandDown"),
          PlainFunction<Add>("Add"),
      },
  });
}
