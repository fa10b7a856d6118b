// The three script types that steer a property sequence node by message:
// SequenceTrig (module 158) starts, stops or toggles it (the general trigger
// action's "command_trig" toggles); StartSequencer (193) plays it when play
// starts; PlaySequence (285) moves its relative play position itself,
// forward or backward, turning round smoothly (at 5 per second) and resting
// at the end it heads for. To play is the node's own "Play"; to stop, its
// "Stop".
#include "game/gamemodules.h"
#include "game/triggers/playsequence_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace sequencetriggers {

// Turns script messages into motion of the property sequence node they are sent to. SequenceTrig
// and StartSequencer leave the motion to the node and only send it play or stop messages, while
// PlaySequence writes the relative play position itself, frame by frame. PlaySequence has two
// blocks that answer the same messages differently: PlayRoot decides whether a run begins, and
// StatePlay, once entered, only changes the direction wanted of the run in progress. The position
// lives on the node, not in the script, so both blocks read and write the same value. The register
// functions at the end tie each handler to its message.
template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void()> kStop{"Stop"};

// --- SequenceTrig: _tIsPlaying is what it last did (true: started), not
// whether the sequence has reached its end since.
struct SequenceTrig : ScriptModule<SequenceTrig> {};
// Starts out false, so the first toggle starts the sequence.
const SequenceTrig::Property<bool> kIsPlaying{"_tIsPlaying:truth", "false", nullptr, 0};  // 0

constexpr Msg<void()> kTrig{"command_trig"};
constexpr Msg<void()> kStartSequence{"command_start_sequence"};
constexpr Msg<void()> kStopSequence{"command_stop_sequence"};
constexpr Msg<bool()> kIsPlayingQuery{"command_is_playing:truth"};

struct TrigRoot : SequenceTrig::Block<TrigRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Goes through the start and stop messages rather than setting the flag here, so a toggle and a
  // direct command take the same path and the flag changes in one place for each.
  void OnTrig() {
    if (Property(kIsPlaying).Get()) {
      HANDLER_SEND(Self(), kStopSequence);
    } else {
      HANDLER_SEND(Self(), kStartSequence);
    }
  }
  void OnStartSequence() {
    // Written before the node is told to play, so the flag already holds the new state when that
    // message goes out.
    Property(kIsPlaying) = true;
    HANDLER_SEND(EntityRef(Self()), kPlayMessage);
  }
  void OnStopSequence() {
    Property(kIsPlaying) = false;
    HANDLER_SEND(EntityRef(Self()), kStop);
  }
  void OnIsPlaying(ScriptReply<bool> out) { out = Property(kIsPlaying).Get(); }
};

// --- StartSequencer.
struct StartSequencer : ScriptModule<StartSequencer> {};
struct StartRoot : StartSequencer::Block<StartRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() { HANDLER_SEND(EntityRef(Self()), kPlayMessage); }
};

// --- PlaySequence: idle in its root; StatePlay(nDirection) moves the
// position every frame by the current direction (ndir, ramped toward
// nwanteddir) times the frame time and the node's speedFactor, clamped to
// 0..1, until it passes the end it heads for.
struct PlaySequence : ScriptModule<PlaySequence> {};

using namespace playsequence;
// How fast the direction turns, per second.
const float kTurnRate = 5.0f;

template <typename C>
float RelPlayPos(const C& c) {
  return c.PropertyOf(EntityRef(c.Self()), kRelPlayPosProperty).Get();
}
template <typename C>
void SetRelPlayPos(const C& c, float position) {
  c.PropertyOf(EntityRef(c.Self()), kRelPlayPosProperty) = position;
}

struct StatePlay : PlaySequence::Block<StatePlay> {
  // The sign picks the end to head for and the size scales the pace: 0.5 moves forward at half the
  // rate of 1.
  SCRIPT_ARG(float, nDirection);
  SCRIPT_LOCAL(float, ndir);
  SCRIPT_LOCAL(float, nwanteddir);
  // One frame's move; true when the position has passed the end it heads for.
  bool Advance() {
    // Both the turn and the move scale with the frame time, so the pace does not depend on the
    // frame rate.
    const float dt = BuiltinValueOf(kTimePassedValue);
    const float gap = nwanteddir.Get() - ndir.Get();
    const float turn = kTurnRate * dt;
    // Moves by at most one turn step and takes the wanted value once it is within a step, so it
    // cannot overshoot. With a frame of 0.02 s the step is 0.1: going from 1 to -1 takes about 20
    // frames, or 0.4 s, and the position still moves forward during the first half.
    ndir = gap > turn ? ndir.Get() + turn : gap < -turn ? ndir.Get() - turn : nwanteddir.Get();
    const float speed = PropertyOf(EntityRef(Self()), kSpeedFactorProperty).Get();
    // At direction 1 and speed factor 1 the whole range takes one second; at speed factor 0.5 it
    // takes two.
    const float position = RelPlayPos(*this) + ndir.Get() * dt * speed;
    if (position > 1.0f) {
      SetRelPlayPos(*this, 1.0f);
      // Reaching this end finishes the run only if it is the wanted one. If the direction is still
      // turning, say ndir 0.8 with -1 wanted, the position is held at 1 and the run goes on until
      // it has turned back.
      return nwanteddir.Get() > 0.0f;
    }
    if (position < 0.0f) {
      SetRelPlayPos(*this, 0.0f);
      return nwanteddir.Get() < 0.0f;
    }
    SetRelPlayPos(*this, position);
    return false;
  }
  int Body() {
    SCRIPT_BEGIN;
    // The run begins at full direction; the ramp applies only to changes made while it is under
    // way.
    ndir = nDirection.Get();
    nwanteddir = nDirection.Get();
    // Must come before the position is set: a zero direction would otherwise fall into the
    // backward case and jump to 1.
    if (nDirection.Get() == 0.0f) SCRIPT_END_BLOCK(StatePlay);
    // A run begins at the end opposite to its heading, whatever the position was before: forward
    // from 0, backward from 1.
    SetRelPlayPos(*this, nDirection.Get() > 0.0f ? 0.0f : 1.0f);
    // Leaves the starting position in place for a frame before the first step.
    SCRIPT_WAIT_FRAME();
    while (true) {
      if (Advance()) SCRIPT_END_BLOCK(StatePlay);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Changes only the wanted direction, so the run turns from where it is instead of starting over.
  void OnPlayForward() { nwanteddir = 1.0f; }
  void OnPlayBack() { nwanteddir = -1.0f; }
  void OnWantedEnd() { nwanteddir = 1.0f; }
  void OnWantedStart() { nwanteddir = -1.0f; }
  // Zero brings the run to a halt between the ends without leaving the state, since neither end
  // test passes for it; a later direction carries on from that position.
  void OnWantedDir(float nDir) { nwanteddir = nDir; }
  void OnResetStart() {
    SetRelPlayPos(*this, 0.0f);
    // Without ending the state, the next frame's step would move the position away from the end
    // just set.
    HANDLER_END_BLOCK(StatePlay);
  }
  void OnResetEnd() {
    SetRelPlayPos(*this, 1.0f);
    HANDLER_END_BLOCK(StatePlay);
  }
};

struct PlayRoot : PlaySequence::Block<PlayRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Has no position test, unlike the wanted-end handler: a sequence already at 1 plays again from
  // 0.
  void OnPlayForward() { HANDLER_ENTER_STATE(StatePlay, 1.0f); }
  void OnPlayBack() { HANDLER_ENTER_STATE(StatePlay, -1.0f); }
  void OnWantedEnd() {
    if (RelPlayPos(*this) < 1.0f) HANDLER_ENTER_STATE(StatePlay, 1.0f);
  }
  void OnWantedStart() {
    if (RelPlayPos(*this) > 0.0f) HANDLER_ENTER_STATE(StatePlay, -1.0f);
  }
  void OnWantedDir(float nDir) {
    const float position = RelPlayPos(*this);
    // Ignores a zero direction and one that points to the end already reached: at position 1, 0.5
    // does nothing while -0.5 starts a backward run.
    if ((nDir < 0.0f && position > 0.0f) || (nDir > 0.0f && position < 1.0f)) HANDLER_ENTER_STATE(StatePlay, nDir);
  }
  void OnResetStart() { SetRelPlayPos(*this, 0.0f); }
  void OnResetEnd() { SetRelPlayPos(*this, 1.0f); }
};

}  // namespace sequencetriggers

Script* RegisterSequenceTrigScript(int moduleIndex) {
  using namespace sequencetriggers;
  return RegisterScriptModule<SequenceTrig>(ScriptModuleHeader("SequenceTrig", moduleIndex).Base("PropertySequenceNode"),
                                            {
                                                RootBlock<TrigRoot>(),
                                                On<&TrigRoot::OnTrig>(kTrig),
                                                On<&TrigRoot::OnStartSequence>(kStartSequence),
                                                On<&TrigRoot::OnStopSequence>(kStopSequence),
                                                On<&TrigRoot::OnIsPlaying>(kIsPlayingQuery),
                                            });
}

Script* RegisterStartSequencerScript(int moduleIndex) {
  using namespace sequencetriggers;
  return RegisterScriptModule<StartSequencer>(
      ScriptModuleHeader("StartSequencer", moduleIndex).Base("PropertySequenceNode"),
      {RootBlock<StartRoot>(), On<&StartRoot::OnStart>(kStartMessage)});
}

Script* RegisterPlaySequenceScript(int moduleIndex) {
  using namespace sequencetriggers;
  // The seven messages are registered once for each block, so a message added to one needs a
  // decision for the other. The base must be a sequence node because the handlers use its play
  // position and speed factor.
  return RegisterScriptModule<PlaySequence>(ScriptModuleHeader("PlaySequence", moduleIndex).Base("PropertySequenceNode"),
                                            {
                                                RootBlock<PlayRoot>(),                                 // 0
                                                On<&PlayRoot::OnPlayForward>(kPlayForward),           // 1
                                                On<&PlayRoot::OnPlayBack>(kPlayBack),                 // 2
                                                On<&PlayRoot::OnWantedEnd>(kWantedEnd),               // 3
                                                On<&PlayRoot::OnWantedStart>(kWantedStart),           // 4
                                                On<&PlayRoot::OnWantedDir>(kWantedDir),               // 5
                                                On<&PlayRoot::OnResetStart>(kResetStart),             // 6
                                                On<&PlayRoot::OnResetEnd>(kResetEnd),                 // 7
                                                StateBlock<StatePlay>("StatePlay", kAccessPrivate),   // 8
                                                On<&StatePlay::OnPlayForward>(kPlayForward),          // 9
                                                On<&StatePlay::OnPlayBack>(kPlayBack),
                                                On<&StatePlay::OnWantedEnd>(kWantedEnd),
                                                On<&StatePlay::OnWantedStart>(kWantedStart),
                                                On<&StatePlay::OnWantedDir>(kWantedDir),
                                                On<&StatePlay::OnResetStart>(kResetStart),
                                                On<&StatePlay::OnResetEnd>(kResetEnd),
                                            });
}
