// SoundDef (209) on real engine sound slots, voices and controllers: the
// choice among itself and its children, cool-downs, the play table, the
// activator play with its fade controller and callback, stops, subtitles,
// the group it joins and the editor filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/sound/soundcurves.h"
#include "libs/adapter/sound/voice.h"
#include "tests/game/audio/soundtestworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace audiotest {
namespace {

// Each signature ends in its answer type: an integer that is the handle of the voice started, or
// -1 when nothing was. The same pointers serve as keys in the play table test.
const char* const kPlay = "command_sounddef_Play:integer";
const char* const kPlayFade = "command_sounddef_playfade(number):integer";
const char* const kPlayPosVolume = "command_sounddef_PlayPosVolume(vector,number):integer";
const char* const kPlayPos = "command_sounddef_PlayPos(vector):integer";
const char* const kPlayPivot = "command_sounddef_PlayPivot(entity):integer";
const char* const kPlaySpeak = "command_sounddef_play_speak(entity):integer";
const char* const kPlayController = "command_sounddef_PlayController(entity):integer";
const char* const kPlayActivator = "command_play_activator(entity,truth,integer,number,entity):integer";
// Seconds per frame, twenty frames to a second. The frame counts in the tests below are worked out
// from it.
const float kFrame = 0.05f;

// Ties the sound world to the game module kit and gives the tests short ways to make definitions,
// play them and ask which slot sounded.
class SoundDefTest : public ::testing::Test {
protected:
  // The world begins before the kit exists and then gets one call on each side of the kit's start.
  // A failed assertion leaves the set-up at that step.
  void SetUp() override {
    ASSERT_TRUE(m_world.Begin());
    m_kit.reset(new GameModuleKit());
    m_world.BeforeStart(*m_kit);
    ASSERT_TRUE(m_kit->Start());
    // The activator test counts on a pool of two controllers: after two loans there is none left.
    m_world.AfterStart(*m_kit, 2);
    // Half a second each, one-shot; the long one loops.
    m_world.MakeTone("/sounds/self.wav", 440.0, 0.25f, 22050, false);
    m_world.MakeTone("/sounds/a.wav", 550.0, 0.25f, 22050, false);
    m_world.MakeTone("/sounds/b.wav", 660.0, 0.25f, 22050, false);
    // Twice the length of the others, so one second, and looped. Tests that need a voice to be
    // there still after many frames use this one.
    m_world.MakeTone("/sounds/long.wav", 440.0, 0.25f, 44100, true);
  }
  // The reverse of the set-up: the world ends while the kit is still alive and is closed only
  // after the kit is gone.
  void TearDown() override {
    m_world.End();
    m_kit.reset();
    m_world.Close();
  }

  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* Def(const char* name, const char* sound, Entity* parent = nullptr) {
    return m_world.MakeSlot("SoundDef", name, parent, sound);
  }
  // initialize_local over the subtree, then initialize_external, each node
  // before its children.
  void Start(Entity* root) {
    // The nodes are collected first and then visited in two full passes, so every node of the
    // subtree has had initialize_local before the first one gets initialize_external.
    std::vector<Entity*> nodes;
    Collect(root, nodes);
    for (Entity* e : nodes) Kit().Send(e, "initialize_local");
    for (Entity* e : nodes) Kit().Send(e, "initialize_external");
  }
  // Walks depth first and enters a node ahead of its children. The cast is not checked, so e has
  // to be a scene node.
  void Collect(Entity* e, std::vector<Entity*>& out) {
    out.push_back(e);
    for (Node* c = CastToNodeClass(e)->GetFirstChild(); c; c = c->GetNextSibling()) Collect(c, out);
  }
  // The fallback -999 differs from the -1 that a definition answers when it starts nothing, so a
  // missing answer cannot pass for that.
  int32_t Ask(Entity* def, const char* signature) { return AskValue<int32_t>(Kit(), def, signature, -999); }
  template <typename... A>
  int32_t Ask(Entity* def, const char* signature, const A&... values) {
    return AskValue<int32_t>(Kit(), def, signature, -999, values...);
  }
  bool Truth(Entity* e, const char* signature) { return AskValue<bool>(Kit(), e, signature, false); }
  int32_t Activator(Entity* def, Entity* activator, bool attach, float fade, Entity* callback) {
    return Ask(def, kPlayActivator, EntityRef(activator), attach, int32_t(0), fade, EntityRef(callback));
  }
  // A definition is itself the sound slot of its voice, so the slot's name tells which candidate
  // was chosen. A handle without a slot, such as -1, reads as "none".
  std::string Played(int32_t handle) {
    SoundSlot* slot = m_world.SlotOf(handle);
    return slot && slot->GetName() ? slot->GetName() : "none";
  }
  int32_t SoundId(Entity* def) { return Kit().Property<int32_t>(def, "_iSoundId"); }
  float Left(Entity* def) { return Kit().Property<float>(def, "m_nQuarantineTimeLeft"); }
  void SetNumber(Entity* e, const char* name, float v) { Kit().SetPropertyValue(e, name, v); }
  // The tests use 1 for semi-random, 2 for cyclic, 3 for SELF and 4 for ALL.
  void SetMethod(Entity* def, int32_t method) { Kit().SetPropertyValue(def, "_iselectionmethod", method); }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) m_world.Step(kFrame);
  }
  // A node without a script that only receives.
  Entity* Receiver(const char* name) { return m_kit->MakeNode("Node", name, m_kit->Scene()); }
  Entity* PivotAt(const char* name, const Vector& at) {
    Entity* pivot = m_kit->MakeNode("PivotNode", name, m_kit->Scene());
    CastToPivotNode(pivot)->GetTransform().SetWorldPosition(at);
    return pivot;
  }

  // Declared before the kit, so if both are destroyed with the fixture, the kit goes first.
  SoundTestWorld m_world;
  std::unique_ptr<GameModuleKit> m_kit;
};

// Three candidates in a cyclic walk; every answer is the chain's first voice.
TEST_F(SoundDefTest, CyclicWalksItselfThenItsChildrenInOrder) {
  Entity* root = Def("root", "/sounds/self.wav");
  Def("A", "/sounds/a.wav", root);
  Def("B", "/sounds/b.wav", root);
  Start(root);
  // Set after the start-up, so the first play begins the walk at index 0, the definition itself; A
  // is 1 and B is 2.
  SetMethod(root, 2);
  std::vector<std::string> played;
  // Five plays show one full round of three and the wrap back to the start.
  for (int i = 0; i < 5; ++i) {
    const int32_t handle = Ask(root, kPlay);
    ASSERT_GT(handle, 0);
    // Every play writes its handle into the asked definition's own id.
    EXPECT_EQ(handle, SoundId(root));
    played.push_back(Played(handle));
  }
  EXPECT_EQ((std::vector<std::string>{"root", "A", "B", "root", "A"}), played);
}

// ALL plays every child (not itself) and answers the first child's voice;
// without children, or when the slot starts nothing, the answer is -1.
TEST_F(SoundDefTest, AllPlaysEveryChildAndNothingAnswersMinusOne) {
  Entity* root = Def("root", "/sounds/self.wav");
  Entity* a = Def("A", "/sounds/a.wav", root);
  Def("B", "/sounds/b.wav", root);
  Entity* lone = Def("lone", "/sounds/self.wav");
  // Without a sound this slot cannot start a voice, whatever is chosen.
  Entity* silent = Def("silent", nullptr);
  Start(root);
  Start(lone);
  Start(silent);
  SetMethod(root, 4);
  const int before = m_world.System().GetVoiceCount();
  const int32_t handle = Ask(root, kPlayPos, Vector(1.0f, 2.0f, 3.0f));
  EXPECT_EQ("A", Played(handle)) << "the first voice of the chain";
  // Two more voices, one for each child. A third would mean that the root had played its own sound
  // too.
  EXPECT_EQ(before + 2, m_world.System().GetVoiceCount());
  EXPECT_EQ(handle, SoundId(root));
  // The child was played as part of the root's chain, so its id still has the value it started
  // with.
  EXPECT_EQ(-1, SoundId(a)) << "a child's own id is not touched by a chain play";
  SetMethod(lone, 4);
  // This one does have a sound of its own, yet ALL looks only at the children, and there are none.
  EXPECT_EQ(-1, Ask(lone, kPlay)) << "ALL without children";
  EXPECT_EQ(-1, SoundId(lone));
  EXPECT_EQ(-1, Ask(silent, kPlay)) << "a slot without a sound";
}

TEST_F(SoundDefTest, SemiRandomWithOneChildNeverRepeatsInAThousandSeededPlays) {
  Entity* root = Def("root", "/sounds/self.wav");
  Def("A", "/sounds/a.wav", root);
  Start(root);
  SetMethod(root, 1);
  // A fixed seed makes the thousand draws the same in every run.
  m_kit->Seed(4242);
  std::string last;
  int roots = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string now = Played(Ask(root, kPlay));
    // Checked ahead of the comparison with the last name, so a play that started nothing is
    // reported as such. The empty last lets the first play through.
    ASSERT_NE("none", now) << i;
    ASSERT_NE(last, now) << "play " << i;
    roots += now == "root";
    last = now;
    // Clears the voices after every sixteenth play, so that a thousand plays do not pile up.
    if (i % 16 == 15) m_world.StopAll();
  }
  // With two candidates and no repeats the plays must alternate, so each gets exactly half of the
  // thousand, whichever comes first.
  EXPECT_EQ(500, roots);
}

// A child in its cool-down is skipped; once every candidate is in one, the
// definition plays itself.
TEST_F(SoundDefTest, QuarantinedCandidatesAreSkippedAndAllQuarantinedPlaysItself) {
  Entity* root = Def("root", "/sounds/self.wav");
  Entity* a = Def("A", "/sounds/a.wav", root);
  Entity* b = Def("B", "/sounds/b.wav", root);
  Start(root);
  SetMethod(root, 2);
  // Minimum and maximum are equal, so the cool-down is one second without any chance in it. The
  // root and B have none yet.
  SetNumber(a, "m_nQuarantineTimeMin", 1.0f);
  SetNumber(a, "m_nQuarantineTimeMax", 1.0f);
  std::vector<std::string> played;
  // No frame runs between these plays, so A's cool-down does not move. A is chosen once as the
  // second play; on the next round the walk passes over it and goes from the root straight to B.
  for (int i = 0; i < 6; ++i) played.push_back(Played(Ask(root, kPlay)));
  EXPECT_EQ((std::vector<std::string>{"root", "A", "B", "root", "B", "root"}), played);
  EXPECT_TRUE(Truth(a, "command_is_quarantined:truth"));
  // 22 frames of 0.05 s are 1.1 s, just past A's one second.
  Step(22);
  EXPECT_FALSE(Truth(a, "command_is_quarantined:truth"));
  // The last choice was the root at index 0, so A at index 1 is next. This play also puts A back
  // into its cool-down, which the check after the loop needs.
  EXPECT_EQ("A", Played(Ask(root, kPlay))) << "the walk goes on from the last choice";
  EXPECT_EQ("B", Played(Ask(root, kPlay)));
  EXPECT_EQ("root", Played(Ask(root, kPlay)));
  // The root and B are sent into theirs by message. With A still in its own, no candidate is left.
  for (Entity* e : {root, b}) {
    SetNumber(e, "m_nQuarantineTimeMin", 5.0f);
    SetNumber(e, "m_nQuarantineTimeMax", 5.0f);
    Kit().Send(e, "command_quarantine");
  }
  EXPECT_EQ("root", Played(Ask(root, kPlay))) << "every candidate in its cool-down";
  // The index still holds 0 from the play before the loop, when the root was the regular choice.
  EXPECT_EQ(0, Kit().Property<int32_t>(root, "_iLastIndex")) << "no choice was made";
}

TEST_F(SoundDefTest, CoolDownsRunOnGameTimeInQuarantined) {
  Entity* def = Def("def", "/sounds/self.wav");
  Start(def);
  // 2/2: exactly two seconds of counted frame time.
  SetNumber(def, "m_nQuarantineTimeMin", 2.0f);
  SetNumber(def, "m_nQuarantineTimeMax", 2.0f);
  Kit().Send(def, "command_quarantine");
  EXPECT_FLOAT_EQ(2.0f, Left(def));
  EXPECT_TRUE(Truth(def, "command_is_quarantined:truth"));
  std::vector<float> lefts;
  // The first frame may pass before the countdown shows, so only values below 2 are kept. Six
  // steps leave room for one such frame and still give the five that are compared.
  for (int i = 0; i < 6; ++i) {
    m_world.Step(0.5f);
    if (Left(def) < 2.0f) lefts.push_back(Left(def));
  }
  // Multiples of 0.5 are exact in binary, so plain equality works here. The time stops at 0 and
  // does not go negative.
  EXPECT_EQ((std::vector<float>{1.5f, 1.0f, 0.5f, 0.0f, 0.0f}), std::vector<float>(lefts.begin(), lefts.begin() + 5));
  EXPECT_FALSE(Truth(def, "command_is_quarantined:truth")) << "left at 0";
  // 3/1: the time keeps its value, yet the state is entered.
  SetNumber(def, "m_nQuarantineTimeLeft", 0.7f);
  SetNumber(def, "m_nQuarantineTimeMin", 3.0f);
  // The maximum lies below the minimum, so no new time is drawn and the 0.7 written above is what
  // runs down.
  SetNumber(def, "m_nQuarantineTimeMax", 1.0f);
  Kit().Send(def, "command_quarantine");
  EXPECT_FLOAT_EQ(0.7f, Left(def));
  EXPECT_TRUE(Truth(def, "command_is_quarantined:truth"));
  // The 0.7 is used up in the second step of 0.5; the third leaves time for the state to be left.
  m_world.Step(0.5f);
  m_world.Step(0.5f);
  m_world.Step(0.5f);
  EXPECT_FALSE(Truth(def, "command_is_quarantined:truth"));
  // min 0: nothing.
  SetNumber(def, "m_nQuarantineTimeLeft", 0.7f);
  SetNumber(def, "m_nQuarantineTimeMin", 0.0f);
  // A minimum of zero means no cool-down at all, although the maximum is still 1: the time left is
  // not touched and the state is not entered.
  Kit().Send(def, "command_quarantine");
  EXPECT_FLOAT_EQ(0.7f, Left(def));
  EXPECT_FALSE(Truth(def, "command_is_quarantined:truth"));
  // A range draws inside [min, max).
  m_kit->Seed(9);
  SetNumber(def, "m_nQuarantineTimeMin", 1.0f);
  SetNumber(def, "m_nQuarantineTimeMax", 3.0f);
  // No frame runs in this loop, so from the second turn on the message arrives while the
  // definition is already in its cool-down.
  for (int i = 0; i < 20; ++i) {
    Kit().Send(def, "command_quarantine");
    EXPECT_GE(Left(def), 1.0f);
    EXPECT_LT(Left(def), 3.0f);
  }
}

// The seven play messages: the group is the definition's (also for a chosen
// child), the delay range applies except to PlayController, the position,
// the pivot, the volume and the controller reach the voice.
TEST_F(SoundDefTest, ThePlayTableRowByRow) {
  // The looping sound, so that the voice is there to be looked at after each play.
  Entity* def = Def("def", "/sounds/long.wav");
  Entity* group = m_kit->MakeNode("SoundGroup", "group", m_kit->Scene());
  Entity* pivot = PivotAt("pivot", Vector(3.0f, 0.0f, 4.0f));
  Entity* ctrl = m_kit->MakeNode("SoundController", "ctrl", m_kit->Scene());
  Start(def);
  // Set after the start-up, in place of the group that the definition took while starting.
  Kit().SetPropertyValue(def, "m_eSoundgroup", EntityRef(group));
  // Equal ends make the delay a fixed 0.25 s, so the start times further down can be compared
  // exactly.
  SetNumber(def, "_nMinDelay", 0.25f);
  SetNumber(def, "_nMaxdelay", 0.25f);
  const Vector at(1.0f, 2.0f, 3.0f);
  const struct {
    const char* message;
    // Selects the arguments that the row's message takes; each kind matches one of the calls in
    // the loop.
    int kind;  // 0 none, 1 position, 2 position and volume, 3 pivot, 4 controller, 5 fade number
    float volume;
    bool delayed;
    bool onPivot;
  } rows[] = {
      {kPlay, 0, 1.0f, true, false},          {kPlayFade, 5, 1.0f, true, false},  {kPlayPosVolume, 2, 0.5f, true, false},
      {kPlayPos, 1, 1.0f, true, false},       {kPlayPivot, 3, 1.0f, true, true}, {kPlaySpeak, 3, 1.0f, true, true},
      {kPlayController, 4, 1.0f, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    int32_t handle = -1;
    if (row.kind == 0) handle = Ask(def, row.message);
    if (row.kind == 1) handle = Ask(def, row.message, at);
    if (row.kind == 2) handle = Ask(def, row.message, at, 0.5f);
    if (row.kind == 3) handle = Ask(def, row.message, EntityRef(pivot));
    if (row.kind == 4) handle = Ask(def, row.message, EntityRef(ctrl));
    if (row.kind == 5) handle = Ask(def, row.message, 2.0f);
    Voice* voice = m_world.VoiceOf(handle);
    ASSERT_NE(nullptr, voice);
    EXPECT_EQ(handle, SoundId(def));
    EXPECT_EQ(&CastToSoundGroup(group)->GetBuffer(), voice->GetGroup());
    // The voice keeps its volume after the volume curve, so the inverse curve is needed to get
    // back the 0.5 or 1 that was asked for.
    EXPECT_NEAR(row.volume, InverseVolumeCurve(voice->GetBaseVolume()), 1e-3f);
    // A start time other than 0 marks a voice that was scheduled for later. PlayController is the
    // one row that starts without the delay.
    EXPECT_EQ(row.delayed, voice->GetStartTime() != 0) << "the delay range";
    const Vector4 p = voice->GetPosition();
    // Kinds 1 and 2 expect the position sent, the pivot rows the pivot's place, and the rest the
    // origin.
    const Vector expected = row.kind == 1 || row.kind == 2 ? at : row.onPivot ? Vector(3.0f, 0.0f, 4.0f) : Vector(0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(expected.x, p.x, 1e-4f);
    EXPECT_NEAR(expected.z, p.z, 1e-4f);
    // Checked both ways: the two pivot rows must follow this pivot, and the other rows must not.
    EXPECT_EQ(row.onPivot, m_world.System().GetVoicePivot(handle) == CastToPivotNode(pivot));
    EXPECT_EQ(row.kind == 4, voice->GetController() == &CastToSoundController(ctrl)->GetBuffer());
    // Speech is watched in Active (which then watches the later plays' voices).
    if (row.kind != 4) {
      // Compares pointers, which works because the table holds the constant itself. The controller
      // row comes right after the speech row, when Active may still be on, so it is left out.
      EXPECT_EQ(row.message == kPlaySpeak, Truth(def, "command_is_sound_running:truth"));
    }
    // The voices are stopped and a frame runs before the next row, so that a row does not find the
    // voice of the one before it.
    m_world.StopAll();
    Step();
  }
  // A delay of 0.5 starts 0.25 s after one of 0.25, on the same clock.
  const int64_t quarter = m_world.VoiceOf(Ask(def, kPlayPos, at))->GetStartTime();
  SetNumber(def, "_nMinDelay", 0.5f);
  SetNumber(def, "_nMaxdelay", 0.5f);
  const int64_t half = m_world.VoiceOf(Ask(def, kPlayPos, at))->GetStartTime();
  // A difference of 0.25 s reads as 250000, so start times count in microseconds. No frame runs
  // between the two plays, so they share the same clock value.
  EXPECT_EQ(250000, half - quarter);
  // A chosen child plays in the group of the definition asked.
  Entity* parent = Def("parent", "/sounds/self.wav");
  Entity* child = Def("child", "/sounds/a.wav", parent);
  Entity* own = m_kit->MakeNode("SoundGroup", "own", m_kit->Scene());
  Start(parent);
  Kit().SetPropertyValue(parent, "m_eSoundgroup", EntityRef(group));
  // The child has a group of its own, which must not win over the group of the definition that was
  // asked.
  Kit().SetPropertyValue(child, "m_eSoundgroup", EntityRef(own));
  SetMethod(parent, 2);
  // In the cyclic walk the first play is the parent itself; the second one reaches the child.
  Ask(parent, kPlay);
  const int32_t handle = Ask(parent, kPlay);
  EXPECT_EQ("child", Played(handle));
  EXPECT_EQ(&CastToSoundGroup(group)->GetBuffer(), m_world.VoiceOf(handle)->GetGroup());
}

TEST_F(SoundDefTest, TheActivatorPlayAnswersTheRunningVoiceAndFadesThroughAPooledController) {
  Entity* def = Def("def", "/sounds/long.wav");
  Entity* hero = PivotAt("hero", Vector(5.0f, 0.0f, 0.0f));
  Start(def);
  // At the activator, not attached.
  const int32_t first = Activator(def, hero, false, 0.0f, nullptr);
  ASSERT_GT(first, 0);
  // The voice stands where the hero is, at x = 5, but has no pivot, so it would not move along
  // with him.
  EXPECT_NEAR(5.0f, m_world.VoiceOf(first)->GetPosition().x, 1e-4f);
  EXPECT_EQ(nullptr, m_world.System().GetVoicePivot(first));
  const int voices = m_world.System().GetVoiceCount();
  // Asked with attach set this time, yet the answer is the voice already running and the voice
  // count stays the same.
  EXPECT_EQ(first, Activator(def, hero, true, 0.0f, nullptr)) << "a running sound is not restarted";
  EXPECT_EQ(voices, m_world.System().GetVoiceCount());
  // Zero seconds stops the sound without a fade; the frame after it lets the definition notice the
  // end.
  Kit().SendValues(def, "command_stop(number)", 0.0f);
  Step();
  EXPECT_FALSE(Truth(def, "command_is_playing:truth"));
  EXPECT_EQ(first, SoundId(def)) << "the id is kept after a stop";
  // A fade: the first pooled controller, from 0.0001 up to 1 over the fade,
  // bound to the voice and following the activator.
  const int32_t faded = Activator(def, hero, true, 1.5f, nullptr);
  ASSERT_GT(faded, 0);
  Entity* ctrl = m_world.audio.pool[0];
  EXPECT_EQ(ctrl, Kit().Property<Entity*>(def, "_eSoundCtrl"));
  SoundControllerBuffer& buffer = CastToSoundController(ctrl)->GetBuffer();
  EXPECT_EQ(&buffer, m_world.VoiceOf(faded)->GetController());
  EXPECT_EQ(CastToPivotNode(hero), CastToSoundController(ctrl)->GetPivotNode());
  // With this set, letting go of the controller also ends the voice, so none is left sounding
  // after the fade out.
  EXPECT_TRUE(CastToSoundController(ctrl)->GetStopVoiceOnUnbind());
  EXPECT_FLOAT_EQ(1.0f, buffer.GetTargetVolume());
  EXPECT_NEAR(0.0001f, buffer.GetCurrentVolume(), 1e-5f);
  Step(10);
  // Ten frames are 0.5 s, a third of the 1.5 s fade, so about 0.33. The tolerance of 0.05 is wider
  // than one frame's share of the ramp.
  EXPECT_NEAR(10 * kFrame / 1.5f, buffer.GetCurrentVolume(), 0.05f) << "the ramp runs";
  // A fade out: the voice sounds, bound, until the ramp is down (0.2 s, four
  // frames); then the controller goes back to the pool and the voice is gone.
  Kit().SendValues(def, "command_stop(number)", 0.2f);
  // Only the first three of the four frames are checked, since during those the ramp must still be
  // above zero and the controller still held.
  for (int frame = 1; frame <= 3; ++frame) {
    Step();
    SCOPED_TRACE(frame);
    EXPECT_EQ(ctrl, Kit().Property<Entity*>(def, "_eSoundCtrl"));
    ASSERT_NE(nullptr, m_world.VoiceOf(faded));
    EXPECT_EQ(&buffer, m_world.VoiceOf(faded)->GetController());
    EXPECT_FLOAT_EQ(0.0f, buffer.GetTargetVolume());
    EXPECT_GT(buffer.GetCurrentVolume(), 0.0f);
    EXPECT_GT(CastToSoundController(ctrl)->GetVoiceVolume(), 0.0f);
  }
  Step(10);
  EXPECT_FALSE(Truth(def, "command_is_playing:truth"));
  EXPECT_EQ(nullptr, Kit().Property<Entity*>(def, "_eSoundCtrl"));
  // The first pooled controller comes back on request, which shows that its lock was released
  // after the fade out.
  EXPECT_EQ(ctrl, AskValue<EntityRef>(Kit(), m_world.audio.soundCtrl, "command_request_sound_ctrl:entity", EntityRef()).Get());
  // Every controller lent: a fade starts nothing.
  AskValue<EntityRef>(Kit(), m_world.audio.soundCtrl, "command_request_sound_ctrl:entity", EntityRef());
  const int before = m_world.System().GetVoiceCount();
  // Without a free controller the fade cannot be run, so the answer is -1; the sound is not
  // started without its fade.
  EXPECT_EQ(-1, Activator(def, hero, false, 1.5f, nullptr));
  EXPECT_EQ(before, m_world.System().GetVoiceCount());
}

// The callback hears of the end once the sound and its cool-down are over,
// unless cancelled; a second caller while the sound runs hears of it too.
TEST_F(SoundDefTest, TheCallbackComesAfterTheEndUnlessCancelled) {
  Entity* def = Def("def", "/sounds/self.wav");
  Start(def);
  SetNumber(def, "m_nQuarantineTimeMin", 1.0f);
  SetNumber(def, "m_nQuarantineTimeMax", 1.0f);
  Entity* first = Receiver("first");
  Entity* second = Receiver("second");
  Entity* cancelled = Receiver("cancelled");
  // There is no activator here; the callback entity works without one.
  ASSERT_GT(Activator(def, nullptr, false, 0.0f, first), 0);
  Kit().Send(def, "command_quarantine");
  // The sound is still running, so this call starts no second voice, but its callback is added to
  // the first one.
  EXPECT_GT(Activator(def, nullptr, false, 0.0f, second), 0);
  EXPECT_TRUE(Truth(def, "command_is_sound_running:truth"));
  int frames = 0;
  // The limit of 40 frames, two seconds, keeps a sound that does not end from hanging the test.
  while (Truth(def, "command_is_playing:truth") && frames < 40) {
    Step();
    ++frames;
    EXPECT_EQ(0, Kit().CountReceived(first, "command_sound_done"));
  }
  // Half a second is ten frames of 0.05 s; nine allows for the end being noticed a frame early.
  EXPECT_GE(frames, 9) << "half a second of sound";
  // About ten frames have passed, so six more make some 0.8 s, short of the one second of
  // cool-down. The next six bring it to about 1.1 s, and only then may the callback come.
  Step(6);
  EXPECT_EQ(0, Kit().CountReceived(first, "command_sound_done")) << "the cool-down, counted from the choice, runs out first";
  Step(6);
  EXPECT_EQ(1, Kit().CountReceived(first, "command_sound_done"));
  EXPECT_EQ(1, Kit().CountReceived(second, "command_sound_done"));
  EXPECT_FALSE(Truth(def, "command_is_sound_running:truth"));
  // Cancelled.
  ASSERT_GT(Activator(def, nullptr, false, 0.0f, cancelled), 0);
  Kit().SendValues(def, "command_cancel_callback(entity)", EntityRef(cancelled));
  // Twenty frames are one second, twice the length of the sound. The definition leaves its running
  // state as usual; only the message to the cancelled entity is missing.
  Step(20);
  EXPECT_FALSE(Truth(def, "command_is_sound_running:truth"));
  EXPECT_EQ(0, Kit().CountReceived(cancelled, "command_sound_done"));
}

// While a speech line plays, the subtitle display is told every frame with
// the real time since the start.
TEST_F(SoundDefTest, SpeechShowsItsSubtitleEveryFrame) {
  Entity* def = Def("def", "/sounds/self.wav");
  Entity* slot = gameflowdoubles::MakeSubtitleNode(*m_kit, "subtitle slot");
  Start(def);
  gameflowdoubles::SetSubtitleSlot(*m_kit, m_world.audio, slot);
  // Drops the lines logged during the start-up, so that index 0 below is the first line of this
  // play.
  gameflowdoubles::AudioLog().clear();
  // At half speed a frame of 0.05 s is only 0.025 s of game time, so the 0.05 in the third line
  // can only be real time.
  m_kit->SetTimeMultiplier(0.5f);
  ASSERT_GT(Ask(def, kPlaySpeak, EntityRef()), 0);
  Step(3);
  std::vector<std::string> log;
  for (const std::string& line : gameflowdoubles::AudioLog()) {
    // Keeps only the lines that begin with the ten characters "subtitles:", as other receivers
    // write to the same log.
    if (line.compare(0, 10, "subtitles:") == 0) log.push_back(line);
  }
  ASSERT_GE(log.size(), 3u);
  // The subtitle slot is looked up once before the first display; after that only the display is
  // repeated, with the time growing from 0.
  EXPECT_EQ("subtitles: command_get_subtitle_slot_for_sound_slot(def)", log[0]);
  EXPECT_EQ("subtitles: command_show_subtitle(subtitle slot,0,def)", log[1]);
  EXPECT_EQ("subtitles: command_show_subtitle(subtitle slot,0.05,def)", log[2]) << "real time, not game time";
}

TEST_F(SoundDefTest, ItJoinsItsOwnOrTheDefaultGroupAndLeavesIt) {
  Entity* own = m_kit->MakeNode("SoundGroup", "own", m_kit->Scene());
  Entity* withGroup = Def("with", "/sounds/self.wav");
  Entity* without = Def("without", "/sounds/self.wav");
  // Set before the start-up, since that is when a definition joins its group. The other one has
  // none and takes the default group as its own.
  Kit().SetPropertyValue(withGroup, "m_eSoundgroup", EntityRef(own));
  Start(withGroup);
  Start(without);
  EXPECT_EQ(m_world.audio.defaultGroup, Kit().Property<Entity*>(without, "m_eSoundgroup"));
  EXPECT_EQ(1, Kit().CountReceived(own, "command_add_sound(entity)"));
  // Exactly one, so the definition with its own group did not join the default group as well.
  EXPECT_EQ(1, Kit().CountReceived(m_world.audio.defaultGroup, "command_add_sound(entity)"));
  Kit().Send(without, "deinitialize");
  EXPECT_EQ(1, Kit().CountReceived(m_world.audio.defaultGroup, "command_remove_sound(entity)"));
  // The two sides are equal only if the play got a voice, so this checks that a definition still
  // plays after leaving its group.
  EXPECT_EQ(m_world.audio.defaultGroup, m_world.VoiceOf(Ask(without, kPlay)) ? m_world.audio.defaultGroup : nullptr);
}

// The editor: a childless definition is forced to SELF with the choice
// greyed out, a delay range is put in order; the buttons play at the editor
// camera (the origin without one) and stop.
TEST_F(SoundDefTest, TheEditorFilterAndButtons) {
  Entity* lone = Def("lone", "/sounds/long.wav");
  Entity* parent = Def("parent", "/sounds/self.wav");
  Def("child", "/sounds/a.wav", parent);
  Start(lone);
  Start(parent);
  // The minimum is above the maximum on purpose: the filter must lift the maximum to 0.4 and leave
  // the minimum alone.
  SetNumber(lone, "_nMinDelay", 0.4f);
  SetNumber(lone, "_nMaxdelay", 0.1f);
  for (Entity* def : {lone, parent}) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    ScriptFunctionLocal<ScriptPropertyInstance> instance;
    instance.Get().propertyname() = ScriptText("_iselectionmethod");
    // Starts as disabled, so the true expected for the parent can only have been written by the
    // filter.
    instance.Get().enabled() = false;
    list.Get().PushBack(instance.Get());
    Kit().SendValues(def, "FilterExposedProperties(list(propertyinstance))", list.Get());
    const bool childless = def == lone;
    EXPECT_EQ(!childless, list.Get()[0].Get().enabled().Get()) << childless;
    // The childless one is forced to 3, SELF, while the parent keeps the 1 it had.
    EXPECT_EQ(childless ? 3 : 1, Kit().Property<int32_t>(def, "_iselectionmethod"));
  }
  EXPECT_FLOAT_EQ(0.4f, Kit().Property<float>(lone, "_nMaxdelay"));
  // Without a delay the button's play begins at once and the voice can be looked at straight away.
  SetNumber(lone, "_nMinDelay", 0.0f);
  SetNumber(lone, "_nMaxdelay", 0.0f);
  Kit().Send(lone, "button_TestPlayPos");
  const int32_t voice = SoundId(lone);
  ASSERT_GT(voice, 0);
  EXPECT_NEAR(0.0f, m_world.VoiceOf(voice)->GetPosition().x, 1e-4f);
  EXPECT_TRUE(Truth(lone, "command_is_playing:truth"));
  Kit().Send(lone, "button_TestStop");
  Step();
  EXPECT_FALSE(Truth(lone, "command_is_playing:truth"));
  // The stop ends the voice but does not clear the id.
  EXPECT_EQ(voice, SoundId(lone));
}

}  // namespace
}  // namespace audiotest
