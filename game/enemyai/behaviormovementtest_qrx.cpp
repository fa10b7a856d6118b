// BehaviorMovementTest (module 355): a locomotion check. While it has the
// focus the character walks around a point fixed 4 m along +x from where it
// started, in one of four test moves switched by command_next_move, and
// leaves a trail every 0.2 s of the level clock. The flick test turns the
// move heading by a quarter turn and orders a step every 1.5 s of the game
// clock; it follows the walking test, which runs until the focus goes.
#include <cstdio>
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace behaviormovementtest {

using namespace behaviormovement;

// Tries out a character's locomotion by giving it move headings, face headings and a speed. Focus
// makes the root block enter the active state, which fixes the circled point once and then calls
// the walking state as a block of its own. That state works out the headings anew each frame from
// the character's present position, so the path bends round the point without any stored angle.
// Both test states share the two heading properties, the trail function and the character
// reference, which the parent behaviour keeps.
struct BehaviorMovementTest : ScriptModule<BehaviorMovementTest, Behavior> {};
using M = BehaviorMovementTest;

// Serves as the modulus in OnNextMove, so its default equals the number of TESTMOVE values. With 6
// the moves 4 and 5 would come up too, and Walk sends nothing for those.
const M::Property<int32_t> kNumMoves{"NumMoves:integer", "4", nullptr, 0};                // 4
// Written once when the active state starts; Walk only reads it, so the centre stays put while the
// character moves.
const M::Property<Vector> kTargetPos{"_eTargetPos:vector", nullptr, nullptr, 0};          // 5
// Both headings are in radians and belong to the module rather than to a state, so a change of
// state leaves them as they were.
const M::Property<float> kMoveHeading{"_nMoveHeading:number", "0.000000", nullptr, 0};    // 6
const M::Property<float> kFaceHeading{"_nFaceHeading:number", "0.000000", nullptr, 0};    // 7
const M::Property<Vector> kOldPos{"_vOldPos:vector", nullptr, nullptr, 3};                // 8
// Starting from zero, the first trail point is due as soon as the level clock is above zero.
const M::Property<float> kNextTrailTime{"_nNextTrailTime:number", "0.000000", nullptr, 3};  // 9

// TESTMOVE.
const int32_t kForward = 0;
const int32_t kBack = 1;
const int32_t kStrafeLeft = 2;
const int32_t kStrafeRight = 3;

const float kHalfPi = 1.5707964f;
const float kPi = 3.1415927f;
// The circled point, from where the test starts.
const Vector kCircledOffset(4.0f, 0.0f, 0.0f);
const float kWalkSpeed = 0.2f;
const float kFlickSpeed = 1.0f;
const float kFlickInterval = 1.5f;
const float kTrailInterval = 0.2f;

constexpr ScriptMessage<void()> kNextMove{"command_next_move"};

using Ctx = ScriptModuleContext<M>;
EntityRef Character(const Ctx& c) { return c.PropertyOf(c.Self(), behavior::kCharacterRoot).Get(); }
// Without a character this gives the origin, since PositionOf answers that for a null entity.
Vector CharacterPos(const Ctx& c) { return PositionOf(c, Character(c)); }

// The text box holds a single string, so the whole text is read, extended and written back. Lines
// appear in the order of the calls, and the caller supplies the line break and has already ruled
// out a null box.
void AppendLine(const Ctx& c, const EntityRef& box, const std::string& line) {
  const std::string text = std::string(c.PropertyOf(box, kTextBoxText).Get().CStr()) + line;
  c.PropertyOf(box, kTextBoxText) = ScriptText(text.c_str());
}

struct Functions : M::Functions<Functions> {
  void DrawTrail();
};
constexpr ScriptFunctionRef<&Functions::DrawTrail> kDrawTrail{"DrawTrail()"};

// A trail point every 0.2 s of the level clock. The line from the last
// point is a debug drawing that draws nothing in this build.
void Functions::DrawTrail() {
  const float now = WorldLibSlowMotionTime();
  if (!(Property(kNextTrailTime).Get() < now)) return;
  // The next time counts from now and not from the time that was due, so a late frame is not made
  // up for: a point due at 1.0 but taken at 1.05 puts the next one after 1.25.
  Property(kNextTrailTime) = now + kTrailInterval;
  Property(kOldPos) = CharacterPos(*this);
}

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  // The body never finishes; it only waits, and the root does its work in the message handlers
  // below.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Character reads the reference kept by the parent behaviour, so the message has to go on to the
  // parent's handler.
  void OnInit(EntityRef eCharacterRoot) { HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot); }
  void OnGotFocus();
  void OnLostFocus() {}
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    AppendLine(*this, eTextBox, std::string(prefix.Get().CStr()) + "BehaviorMovementTest: \n");
  }
};

struct StateWalkingOrRunnning : M::Block<StateWalkingOrRunnning> {
  SCRIPT_LOCAL(bool, tiswalking);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(int32_t, icurrenttestmove);
  // Four members carry the one script name vdir, because members of a struct need distinct names
  // in C++. Walk fills only the one that belongs to the current move.
  SCRIPT_LOCAL_NAMED(Vector, vdirforward, "vdir");
  SCRIPT_LOCAL_NAMED(Vector, vdirback, "vdir");
  SCRIPT_LOCAL_NAMED(Vector, vdirstrafeleft, "vdir");
  SCRIPT_LOCAL_NAMED(Vector, vdirstraferight, "vdir");
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    tiswalking = true;
    nspeed = kWalkSpeed;
    // The test begins with the forward move whenever this state is entered, whichever move was
    // reached before.
    icurrenttestmove = kForward;
    SCRIPT_WAIT_FRAME();
    while (true) {
      SCRIPT_CALL(kDrawTrail);
      SCRIPT_DO(Walk());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // One frame of the current test move around the circled point.
  void Walk() {
    const int32_t move = icurrenttestmove.Get();
    // A move outside the four known ones sends nothing this frame and leaves the stored headings
    // alone.
    if (move < kForward || move > kStrafeRight) return;
    const Vector vdir = Property(kTargetPos).Get() - CharacterPos(*this);
    if (move == kForward) vdirforward = vdir;
    if (move == kBack) vdirback = vdir;
    if (move == kStrafeLeft) vdirstrafeleft = vdir;
    if (move == kStrafeRight) vdirstraferight = vdir;
    float h = 0.0f;
    HANDLER_CALL_FOR(h, mathlib::kToHeading, vdir);
    // Moving at a right angle to the line to the point makes the character circle it instead of
    // approaching. With h at 0.5 the heading before normalising is 2.0708, and for the right
    // strafe, which circles the other way, -1.0708.
    HANDLER_CALL_FOR(Property(kMoveHeading), mathlib::kNormalizeAngle, move == kStrafeRight ? h - kHalfPi : h + kHalfPi);
    if (move == kForward) {
      Property(kFaceHeading) = Property(kMoveHeading).Get();
    } else if (move == kBack) {
      // Half a turn from the move heading makes the character walk backwards along the same circle
      // that the forward move takes.
      HANDLER_CALL_FOR(Property(kFaceHeading), mathlib::kNormalizeAngle, Property(kMoveHeading).Get() + kPi);
    } else {
      // Both strafes keep the character facing the point, so its movement is sideways.
      Property(kFaceHeading) = h;
    }
    HANDLER_SEND(Character(*this), characterroot::kSetMovement, Property(kMoveHeading).Get(),
                 Property(kFaceHeading).Get(), nspeed.Get());
  }
  // The next test move; a count of moves below 1 has no next move.
  void OnNextMove() {
    const int32_t count = Property(kNumMoves).Get();
    if (count <= 0) return;
    // Wraps round to the first move: with 4 moves, 2 becomes 3 and 3 becomes 0. The check above
    // keeps the modulus from being zero.
    icurrenttestmove = (icurrenttestmove.Get() + 1) % count;
  }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    const std::string prefix2 = std::string(prefix.Get().CStr()) + "  ";
    AppendLine(*this, eTextBox, std::string(prefix.Get().CStr()) + "BehaviorMovementTest: \n");
    AppendLine(*this, eTextBox, prefix2 + (tiswalking.Get() ? "WALKING" : "RUNNING") + "\n");
    prefix = ScriptText((std::string(prefix.Get().CStr()) + "    ").c_str());
    ScriptFunctionLocal<ScriptText> name;
    // The lookup takes the enum by its name as text, which therefore has to match the TESTMOVE
    // entries given at registration.
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, "TESTMOVE", icurrenttestmove.Get());
    AppendLine(*this, eTextBox, prefix2 + "  " + "CurrentMove: " + name.Get().CStr() + "\n");
  }
};

struct StateFlick : M::Block<StateFlick> {
  SCRIPT_LOCAL(float, nnextflickallowed);
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    nnextflickallowed = 0.0f;
    SCRIPT_WAIT_FRAME();
    while (true) {
      SCRIPT_CALL(kDrawTrail);
      SCRIPT_DO(Flick());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // A quarter turn and a step when one is due; else the character stands.
  void Flick() {
    const float now = WorldLibGameTime();
    const EntityRef character = Character(*this);
    // Until a flick is due the character is sent zero headings and zero speed; the stored headings
    // are not touched, so the next turn still builds on the last one.
    if (!(nnextflickallowed.Get() < now)) {
      HANDLER_SEND(character, characterroot::kSetMovement, 0.0f, 0.0f, 0.0f);
      return;
    }
    HANDLER_CALL_FOR(Property(kMoveHeading), mathlib::kNormalizeAngle, Property(kMoveHeading).Get() + kHalfPi);
    // Only the move heading turns; the face heading goes out as it was stored.
    HANDLER_SEND(character, characterroot::kSetMovement, Property(kMoveHeading).Get(), Property(kFaceHeading).Get(),
                 kFlickSpeed);
    HANDLER_SEND(character, characterroot::kStep);
    // A flick at 10.0 allows the next one once the game clock has passed 11.5.
    nnextflickallowed = now + kFlickInterval;
  }
  void OnNextMove() { HANDLER_END_BLOCK(StateFlick); }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    const std::string prefix2 = std::string(prefix.Get().CStr()) + "  ";
    // The longest finite float printed with %f needs a sign, 39 digits, a point and 6 decimals,
    // which is 47 characters, and the terminator fills the 48th.
    char face[48];
    char move[48];
    std::snprintf(face, sizeof(face), "%f", static_cast<double>(Property(kFaceHeading).Get()));
    std::snprintf(move, sizeof(move), "%f", static_cast<double>(Property(kMoveHeading).Get()));
    AppendLine(*this, eTextBox,
               std::string(prefix.Get().CStr()) + "BehaviorMovementTest: \n" + prefix2 + "FLICKING" + "\n" + prefix2 +
                   "_nFaceHeading: " + face + "\n" + prefix2 + "_nMoveHeading: " + move + "\n");
  }
};

struct StateActive : behavior::ActiveState<StateActive, M> {
  int Body() {
    SCRIPT_BEGIN;
    // The debug command "NextMove" and its key "N" are offered to a debug
    // interface that this build does not have.
    Property(kTargetPos) = CharacterPos(*this) + kCircledOffset;
    while (true) {
      SCRIPT_CALL_LATENT(StateWalkingOrRunnning);
      SCRIPT_CALL_LATENT(StateFlick);
      // Guarantees at least one frame per round, so the loop cannot spin within a frame should
      // both called states end at once.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

// Defined down here because entering the state needs StateActive to be declared first.
void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

}  // namespace behaviormovementtest

Script* RegisterBehaviorMovementTestScript(int moduleIndex) {
  using namespace behaviormovementtest;
  using R = Root;
  using S = StateActive;
  using W = StateWalkingOrRunnning;
  using F = StateFlick;
  // Each state entry is followed directly by the handlers of that state. The entries marked
  // Override replace what the parent behaviour declares.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("BehaviorMovementTest", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                      // 0
          Override(On<&R::OnInit>(behavior::kInit)),                     // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),             // 3
          Override(On<&R::OnLostFocus>(behavior::kLostFocus)),           // 4
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),   // 15
          StateBlock<S>("StateActive", kAccessPrivate),                  // 24
          On<&S::OnLostFocus>(behavior::kLostFocus),                     // 25
          StateBlock<W>("StateWalkingOrRunnning", kAccessPrivate),       // 26
          On<&W::OnFillDebugView>(behavior::kFillDebugView),             // 27
          On<&W::OnNextMove>(kNextMove),                                 // 28
          StateBlock<F>("StateFlick", kAccessPrivate),                   // 29
          On<&F::OnNextMove>(kNextMove),                                 // 30
          On<&F::OnFillDebugView>(behavior::kFillDebugView),             // 31
          Function(kDrawTrail, kAccessPrivate),                          // 32
      },
      {
          {"TESTMOVE", "BACK", kBack},
          {"TESTMOVE", "FORWARD", kForward},
          {"TESTMOVE", "STRAFE_LEFT", kStrafeLeft},
          {"TESTMOVE", "STRAFE_RIGHT", kStrafeRight},
      });
}
