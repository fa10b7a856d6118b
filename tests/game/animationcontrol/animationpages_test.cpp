// AnimationCtrl's pages over the engine's real layers, slots and blend
// sources playing analytic clips: play positions and root motion, events,
// actions and listeners, weights, speeds and removal, and the play-position
// sources AnimationPlayPosReverse and AnimationPlayPosSequencer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationblend_qrx.h"
#include "game/animationcontrol/animationctrl_qrx.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/analyticclips.h"

namespace animationpagestest {

// --- A listener that records what the controller tells it; on an event it
// fires its action at the controller and notes whether the data had it yet.
std::vector<std::string>& Heard() {
  // Built on first use and shared by all the listeners of a test, so one list holds the order in
  // which different listeners were told. It outlives a test, which is why RegisterExtraModules
  // clears it.
  static std::vector<std::string> heard;
  return heard;
}
// A reference whose node is gone and a node without a name both give "null", so a handler can
// record its argument without checking it first.
std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
// The expected strings rely on %g dropping trailing zeros: a blend weight of 1.0f is recorded as
// "1" and 0.75f as "0.75".
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}
// Copies into a std::vector so that a test compares content, order and length in one EXPECT_EQ,
// and a failure prints the items.
std::vector<int32_t> Items(const ScriptList<int32_t>& list) {
  std::vector<int32_t> items;
  for (int32_t i = 0; i < list.Size(); ++i) items.push_back(list[i]);
  return items;
}

struct TestListener : ScriptModule<TestListener> {};
// Listener() fills this and the action together, and leaves both alone for action 0. A listener
// without an action therefore just records.
const TestListener::Property<EntityRef> kListenerCtrl{"m_ectrl:entity", nullptr, nullptr, 1};
const TestListener::Property<int32_t> kListenerAction{"m_iaction:integer", "0", nullptr, 1};
// This property and the next belong to other nodes, the animation data and the controller, so they
// are read by name through PropertyOf and not through this module's own Property.
const ScriptNamedProperty<ScriptList<int32_t>> kDataActions{"m_iactionlist:list(integer)"};
const ScriptNamedProperty<EntityRef> kCtrlData{"m_eanimationdata:entity"};
struct ListenerRoot : TestListener::Block<ListenerRoot> {
  // Waits in a loop and does no work of its own; what the listener does happens in the handlers
  // below.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Records the event before firing, so the log shows the event first and then what the data held.
  // The data's list is read straight after the send, inside the controller's own event call: that
  // is how a test sees whether the action was queued or written at once.
  void OnEvent(EntityRef e, float nBlendedIn) {
    Heard().push_back(NameOf(EntityRef(Self())) + " event " + NameOf(e) + " " + Number(nBlendedIn));
    const EntityRef ctrl = Property(kListenerCtrl);
    if (!ctrl.Get() || Property(kListenerAction).Get() == 0) return;
    HANDLER_SEND(ctrl, animationctrl::kFireAction, Property(kListenerAction).Get());
    const EntityRef data = PropertyOf(ctrl, kCtrlData);
    Heard().push_back(std::string("data has the action: ") +
                      (PropertyOf(data, kDataActions).Find(Property(kListenerAction).Get()) >= 0 ? "yes" : "no"));
  }
  void OnLooped(EntityRef s) { Heard().push_back(NameOf(EntityRef(Self())) + " looped " + NameOf(s)); }
  void OnEnd(EntityRef s) { Heard().push_back(NameOf(EntityRef(Self())) + " end " + NameOf(s)); }
  void OnStart(EntityRef s) { Heard().push_back(NameOf(EntityRef(Self())) + " start " + NameOf(s)); }
};
Script* RegisterTestListener(int index) {
  // Ties the handlers to the controller's own message constants. A handler has to keep the
  // argument types of its message: an entity and a number for events, one entity for the three
  // others.
  return RegisterScriptModule<TestListener>(ScriptModuleHeader("TestAnimationListener", index).Base("Node"),
                                            {
                                                RootBlock<ListenerRoot>(),
                                                On<&ListenerRoot::OnEvent>(animationctrl::kAnimationEventReceived),
                                                On<&ListenerRoot::OnLooped>(animationctrl::kAbsoluteAnimationLooped),
                                                On<&ListenerRoot::OnEnd>(animationctrl::kEndAnimationState),
                                                On<&ListenerRoot::OnStart>(animationctrl::kStartAnimationState),
                                            });
}
const int kListenerIndex = 301;

// Counts milliseconds, while the controller stores the fire time of an event in seconds: 4000 here
// is read back as 4.0 from m_neventfiretime.
uint64_t g_clockMs = 0;
uint64_t TestClock() { return g_clockMs; }

// AnimationCtrl's member numbers.
enum Member {
  // Call hands these numbers to GetMember, so they must follow the numbering of the controller's
  // script. A wrong number would run another member on cells laid out for this one.
  kCopyTmp = 38,
  kClearOneFrame = 39,
  kCalculateVelocity = 41,
  kUpdateBlends = 45,
  kSynchronize = 47,
  kCheckEvents = 48,
  kSendStart = 59,
  kPlayPos = 62,
  kDeleteOld = 65,
};
// These three properties are reached by their hashed id through NamedPropertyRef, where the other
// tests' properties go by name through Get and Set.
const uint32_t kSlaveSourceId = 0xa52ad4c6u;  // _eslaveblendsource
const uint32_t kInUpdateId = 0xc9f2615au;     // _tinupdate
const uint32_t kForceLinearId = 0xa22e3954u;  // AnimationData's "Force Linear Transitions"
const float kRate = 100.0f;                   // AnimationLib's velocity sample rate

class AnimationPagesTest : public AnimationFixture {
public:
  // The log and the fake clock are statics, so both go back to their start here, or one test would
  // see what the last one left.
  void RegisterExtraModules() override {
    Heard().clear();
    g_clockMs = 0;
    animationctrl::SetEventClock(&TestClock);
    m_kit->UseCharacterNodeType();
    m_kit->OverrideModule(kListenerIndex, &RegisterTestListener);
  }
  void SetUp() override {
    // The base set-up comes first, because the lines below already use the game, the kit and the
    // controller it provides.
    AnimationFixture::SetUp();
    m_clips.reset(new AnalyticClips());
    // The arguments are the name, the length in seconds, the velocity of the pivot and its turn
    // rate in radians per second. The lengths of 1, 2 and 4 seconds feed the speed sums in the
    // later tests.
    m_clips->AddClip("walk", 1.0f, Vector(0.0f, 0.0f, 1.0f), 0.0f);
    m_clips->AddClip("walk2", 2.0f, Vector(0.0f, 0.0f, 1.0f), 0.0f);
    m_clips->AddClip("turn", 1.0f, Vector(0.0f, 0.0f, 0.0f), 1.0f);
    // Turns at 1 rad/s while its pivot moves along the model's z.
    m_clips->AddClip("arc", 1.0f, Vector(0.0f, 0.0f, 1.0f), 1.0f);
    m_clips->AddClip("long", 4.0f, Vector(0.0f, 0.0f, 0.0f), 0.0f);
    m_character = Game().MakeNode("Node", "character", CastToNodeClass(reinterpret_cast<Entity*>(Game().Scene())));
    m_clips->AddCharacter(CastToNodeClass(m_character));
    Set(m_ctrl, "_igamepivotbone", 1);
    // With a step of 0.1 s and a speed factor of 1, one PlayPos call moves a page by 0.1 times its
    // inverse duration. The positions worked out in the tests rest on this; a test that needs
    // another step sets it itself.
    Set(m_ctrl, "_ntimestep", 0.1f);
    Set(m_ctrl, "_nspeedfactor", 1.0f);
  }
  void TearDown() override {
    // The clips go before the base tears down the game they were added to, the reverse of SetUp.
    // The event clock is then taken back so that it no longer points at this test's function.
    m_clips.reset();
    animationctrl::SetEventClock(nullptr);
    AnimationFixture::TearDown();
  }

  // One layer of a page: its node, sources and slots.
  struct LayerNodes {
    Entity* layer = nullptr;
    std::vector<Entity*> sources;
    std::vector<Entity*> slots;
  };
  // Adds layer index idx to page (of bank's top layer top): one source per
  // clip with its weight.
  LayerNodes AddLayer(PageStruct page, Entity* top, int idx, const std::vector<std::pair<const char*, float>>& clips,
                      Entity* blend = nullptr) {
    // The page comes in by value but acts as a handle: what is changed here shows in the bank's
    // own page, and the tests read results through the handle they kept.
    LayerNodes nodes;
    nodes.layer = Game().MakeNode("AnimLayer", "layer", CastToNodeClass(top));
    ScriptFunctionLocal<AnimLayerStruct> layer;
    layer->eAnimLayer() = EntityRef(nodes.layer);
    layer->eLayerBlend() = EntityRef(blend);
    for (const auto& clip : clips) {
      Entity* slot = m_kit->Make("AnimationSlot", clip.first, "AnimSlot");
      CastToAnimSlot(slot)->SetTargetAnimName(clip.first);
      Entity* source = Game().MakeNode("AnimBlendSource", "source", CastToNodeClass(nodes.layer));
      AnimBlendSource* s = CastToAnimBlendSource(source);
      s->SetAnimSlot(CastToAnimSlot(slot));
      s->Resolve();
      s->SetWeight(clip.second);
      // Slot k and source k of a layer belong to the same clip, and nodes.slots and nodes.sources
      // keep the same order. Pushing to one list without the other would pair weights with the
      // wrong animation.
      layer->eAnimSlotList().Get().PushBack(EntityRef(slot));
      layer->eBlendSourceList().Get().PushBack(EntityRef(source));
      nodes.sources.push_back(source);
      nodes.slots.push_back(slot);
    }
    // A layer's struct sits at its own index, so the list has to reach past idx before the
    // assignment; idx must stay below 16. The index list then names the places that are really
    // filled, such as 5 and 10.
    if (page.AnimLayerStructList().Size() < 16) page.AnimLayerStructList().Resize(16);
    page.AnimLayerStructList()[idx] = layer.Get();
    page.AnimLayerStructIndexList().PushBack(idx);
    return nodes;
  }
  // A page of bank playing state with a top layer under the character.
  PageStruct Page(int bank, Entity* state, float playPos, float invDuration, bool looping = true, float weight = 1.0f) {
    // AddPage puts the new page on top of the bank, and Top fetches it again for the remaining
    // fields. The last position starts equal to the current one, so the first step begins without
    // a jump behind it.
    AddPage(bank, state, playPos);
    PageStruct page = Top(bank);
    page.nInvDuration() = invDuration;
    page.tIsLooping() = looping;
    page.nWeight() = weight;
    page.nLastPlayPos() = playPos;
    return page;
  }
  PageStruct Top(int bank) {
    // The last page in the list is the top one. The bank needs at least one page, as an empty list
    // would give index -1.
    const ScriptList<PageStruct> pages = Bank(bank).PageStructList();
    return pages[pages.Size() - 1];
  }
  Entity* TopLayer() { return Game().MakeNode("AnimLayer", "top", CastToNodeClass(m_character)); }
  Entity* MovingState(const char* name) {
    // Root motion needs both flags on the state; the tests that look only at positions, events or
    // weights use a plain State.
    Entity* s = State(name);
    Set(s, "m_tAnimationDefinesMovement", true);
    Set(s, "m_tAnimationDefinesRotation", true);
    return s;
  }
  Entity* Event(const char* name, int32_t trigger, float pos, int32_t id = 5) {
    // The tests use trigger 0 for a play position, 1 for entering, 2 for leaving and 3 for total
    // play time. For trigger 3 the position is a time in seconds, not a part of the cycle.
    Entity* e = Node("AnimationEvent", name);
    Set(e, "m_ieventtype", trigger);
    Set(e, "m_nplaypos", pos);
    Set(e, "m_ianimationevent", id);
    return e;
  }
  // Puts e into bank's play-position event list.
  void Watch(int bank, Entity* e) {
    // Entries are kept per bank in the order they were watched, which is the k that Watched takes.
    // The entry also carries the flag for having fired, so the same event watched twice would have
    // two flags.
    ScriptFunctionLocal<AnimationEventStruct> entry;
    entry->eEvent() = EntityRef(e);
    Get<ScriptList<ScriptList<AnimationEventStruct>>>(m_ctrl, "_playposevents")[bank].Get().PushBack(entry.Get());
  }
  AnimationEventStruct Watched(int bank, int k) {
    return Get<ScriptList<ScriptList<AnimationEventStruct>>>(m_ctrl, "_playposevents")[bank].Get()[k];
  }
  Entity* Listener(const char* name, int32_t action = 0) {
    Entity* l = Node("TestAnimationListener", name);
    EXPECT_NE(nullptr, l) << GetScriptHandle(kListenerIndex);
    if (action) {
      Set(l, "m_ectrl", m_ctrl);
      Set(l, "m_iaction", action);
    }
    // Registers through the controller's command, as a game script would, so the order of the
    // Listener calls is the order in which the listeners are told.
    Kit().SendValues(m_ctrl, "command_add_animation_message_listener(eListener:entity)", EntityRef(l));
    return l;
  }

  // Calls AnimationCtrl's member with the arguments, on the controller.
  template <typename... A>
  void Call(Member member, const A&... args) {
    // Runs one member directly, outside the controller's own cycle, so a test sees the effect of a
    // single step. The cells start zeroed and must have room for all the arguments written into
    // them.
    Script* script = GetScriptHandle(276);
    ValueCell cells[64] = {};
    WriteLibArgs(cells, args...);
    Task::CallFunction(nullptr, script->GetMember(member)->GetFunction(), cells, m_ctrl, script);
  }
  // Fetches the page and the bank afresh for each call; page counts from the bottom of the bank
  // and must exist.
  void PlayPos(int bank, int page) { Call(kPlayPos, bank, page, Bank(bank).PageStructList()[page].Get(), Bank(bank)); }
  float SourcePos(Entity* source) { return Get<float>(source, "playPos"); }
  float Weight(Entity* layer) { return Get<float>(layer, "animLayerWeight"); }

  std::unique_ptr<AnalyticClips> m_clips;
  Entity* m_character = nullptr;
};

// --- Play positions and root motion.

TEST_F(AnimationPagesTest, RootMotionIsTheWeightedPivotVelocityOfTheBaseLayers) {
  // Expected velocity is the source's weight times the clip's velocity in the pivot's frame, and
  // the angular one has the opposite sign of the clip's rate: rate 1 at weight 0.5 gives -0.5. The
  // start 0.8955 lands on 0.9955, closer to the end than one velocity sample of 0.01 s, so the
  // sample has to run across the loop. On layer 12, an action layer, the same walk adds nothing.
  const struct {
    const char* name;
    const char* clip;
    int layer;
    float weight;
    float startPos;  // before a 0.1 s step at rate 1
    Vector velocity;
    float angular;
  } cases[] = {
      {"a full source moving along z", "walk", 0, 1.0f, 0.4f, Vector(0, 0, 1), 0.0f},
      {"a source of weight 0.25", "walk", 3, 0.25f, 0.4f, Vector(0, 0, 0.25f), 0.0f},
      {"a turning source", "turn", 0, 0.5f, 0.4f, Vector(0, 0, 0), -0.5f},
      {"a looping clip across its end", "walk", 0, 1.0f, 0.8955f, Vector(0, 0, 1), 0.0f},
      {"turning across the end", "turn", 0, 1.0f, 0.8955f, Vector(0, 0, 0), -1.0f},
      {"an action layer", "walk", 12, 1.0f, 0.4f, Vector(0, 0, 0), 0.0f},
      // Half a second in, the pivot has turned 0.5 rad (a yaw turns z towards
      // -x, conj(q) v q): its step along the model's z, seen in its own
      // frame, is turned back by 0.5 rad, towards +x.
      {"a source that turns and moves", "arc", 0, 1.0f, 0.4f,
       Vector(std::sin(0.5f), 0.0f, std::cos(0.5f)), -1.0f},
      {"turning and moving at weight 0.5", "arc", 2, 0.5f, 0.1f,
       Vector(0.5f * std::sin(0.2f), 0.0f, 0.5f * std::cos(0.2f)), -0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bank is emptied for each case so that the new page is page 0, the one PlayPos(0, 0)
    // steps and the checks read.
    Bank(0).PageStructList().Get().Clear();
    PageStruct page = Page(0, MovingState("walking"), c.startPos, 1.0f);
    LayerNodes nodes = AddLayer(page, TopLayer(), c.layer, {{c.clip, c.weight}});
    PlayPos(0, 0);
    const Vector v = page.vVelocity();
    EXPECT_NEAR(c.velocity.x, v.x, 1e-3f);
    EXPECT_NEAR(c.velocity.y, v.y, 1e-3f);
    EXPECT_NEAR(c.velocity.z, v.z, 2e-3f);
    EXPECT_NEAR(c.angular, page.nAngularVelocity().Get(), 1e-2f);
    // The source plays at the page's wrapped position.
    EXPECT_NEAR(std::fmod(c.startPos + 0.1f, 1.0f), SourcePos(nodes.sources[0]), 1e-4f);
  }
}

TEST_F(AnimationPagesTest, APageAdvancesAtMostSixPointSixCyclesASecondAndWraps) {
  // The advance is the inverse duration times the step, with the rate held to 6.6: a rate of 10
  // would cover a whole cycle in 0.1 s, but gives 6.6 * 0.1 = 0.66. From 0.95 the position reaches
  // 1.05, which becomes 0.05 when looping and stops at 1.0 when not.
  const struct {
    float inv, start, step;
    bool looping;
    float expected;
  } cases[] = {
      {1.0f, 0.2f, 0.1f, true, 0.3f},    // a 1 s clip
      {10.0f, 0.0f, 0.1f, true, 0.66f},  // 0.1 s clip: capped
      {1.0f, 0.95f, 0.1f, true, 0.05f},  // wraps
      {1.0f, 0.95f, 0.1f, false, 1.0f},  // holds
      {0.0f, 0.5f, 0.1f, true, 0.5f},    // no duration: stays
  };
  for (const auto& c : cases) {
    Bank(0).PageStructList().Get().Clear();
    Set(m_ctrl, "_ntimestep", c.step);
    PageStruct page = Page(0, State("s"), c.start, c.inv, c.looping);
    PlayPos(0, 0);
    EXPECT_NEAR(c.expected, page.nPlayPos().Get(), 1e-5f) << c.inv << " " << c.start;
    // Played time grows by the plain step, whatever the rate does: the capped page, the held one
    // and the one without a duration all gain 0.1 s.
    EXPECT_NEAR(c.step, page.nPlayedTime().Get(), 1e-6f);
  }
}

TEST_F(AnimationPagesTest, TheDebuggerHoldsThePositionAndASlaveFollowsItsMasterUntilTheEnd) {
  PageStruct page = Page(0, State("s"), 0.2f, 1.0f);
  // The page would move from 0.2 to 0.3 by itself; the override puts it at exactly 0.7 and freezes
  // the last frame.
  Set(m_data, "m_toverrideplaypos", true);
  Set(m_data, "m_nplaypos", 0.7f);
  PlayPos(0, 0);
  EXPECT_FLOAT_EQ(0.7f, page.nPlayPos());
  EXPECT_TRUE(Get<bool>(m_ctrl, "_tfreezelastframe"));
  // Switched off again so that the next part is driven by the master and not by the held position.
  Set(m_data, "m_toverrideplaypos", false);

  Entity* top = TopLayer();
  LayerNodes master = AddLayer(page, top, 5, {{"walk", 1.0f}});
  NamedPropertyRef<EntityRef>(m_ctrl, kSlaveSourceId, true) = EntityRef(master.sources[0]);
  // By itself the page would go from 0.7 to 0.8, so reading 0.9 shows that the position came from
  // the master source. The link stays as long as the master has not reached its end.
  CastToAnimBlendSource(master.sources[0])->SetPlayPos(0.9f);
  Call(kPlayPos, 0, 0, page, Bank(0));
  EXPECT_FLOAT_EQ(0.9f, page.nPlayPos());
  EXPECT_NE(nullptr, NamedPropertyRef<EntityRef>(m_ctrl, kSlaveSourceId, true).Get().Get());
  // At 1.0 the page still takes the master's position, without wrapping it to 0, and the link is
  // cleared in the same call.
  CastToAnimBlendSource(master.sources[0])->SetPlayPos(1.0f);
  PlayPos(0, 0);
  EXPECT_FLOAT_EQ(1.0f, page.nPlayPos());
  EXPECT_EQ(nullptr, NamedPropertyRef<EntityRef>(m_ctrl, kSlaveSourceId, true).Get().Get());
}

TEST_F(AnimationPagesTest, CalculateVelocityGivesTheBasePageTheRemainderWithoutItsOwnWeight) {
  // The 0.3 is there to be ignored. The base page gets what the page above leaves, 1 - 0.25 =
  // 0.75: along z that is 4 * 0.25 + 1 * 0.75 = 1.75, and for the turn 2 * 0.25 + 1 * 0.75 = 1.25.
  PageStruct base = Page(0, State("base"), 0.0f, 1.0f, true, 0.3f);
  base.vVelocity() = Vector(0, 0, 1);
  base.nAngularVelocity() = 1.0f;
  PageStruct top = Page(0, State("top"), 0.0f, 1.0f);
  Entity* topLayer = TopLayer();
  AddLayer(top, topLayer, 0, {{"walk", 1.0f}});
  // The share of the upper page is read from its top layer node: the page's own weight is 1, yet
  // it counts with 0.25.
  Set(topLayer, "animLayerWeight", 0.25f);
  top.vVelocity() = Vector(0, 0, 4);
  top.nAngularVelocity() = 2.0f;
  Call(kCalculateVelocity, Bank(0));
  EXPECT_FLOAT_EQ(1.75f, Bank(0).vVelocity().Get().z);
  EXPECT_FLOAT_EQ(0.5f + 0.75f, Bank(0).nAngularVelocity());
}

// --- Events.

TEST_F(AnimationPagesTest, APlayPosEventFiresOncePerCycleAndOnceMoreWhenTheLoopSkipsIt) {
  Entity* listener = Listener("ear");
  (void)listener;
  Entity* state = State("loop");
  // At a rate of 1.5 a step covers 0.15, so the first call jumps over the event at 0.95 and wraps.
  // The weight 0.75 is what the listener is told as the blended-in value.
  Page(0, state, 0.9f, 1.5f, true, 0.75f);
  Entity* step = Event("step", 0, 0.95f);
  Watch(0, step);
  g_clockMs = 4000;
  PlayPos(0, 0);  // 0.9 -> 1.05: wrapped to 0.05, the skipped event fires once
  EXPECT_EQ(std::vector<std::string>{"ear event step 0.75"}, Heard());
  EXPECT_FLOAT_EQ(4.0f, Get<float>(step, "m_neventfiretime"));
  // The event's id, 5 by default in Event(), is queued in the controller's temporary list and does
  // not go straight to the data.
  EXPECT_EQ(std::vector<int32_t>{5}, Items(Get<ScriptList<int32_t>>(m_ctrl, "_itmpeventlist")));
  Heard().clear();
  for (int i = 0; i < 5; ++i) PlayPos(0, 0);  // 0.8: not yet
  EXPECT_TRUE(Heard().empty());
  PlayPos(0, 0);  // 0.95
  PlayPos(0, 0);  // 1.1 -> 0.1: fired in this cycle, no extra fire
  EXPECT_EQ(std::vector<std::string>{"ear event step 1"}, Heard());  // eased in by now
  // The wrap clears the flag, or the event would stay silent in the next cycle.
  EXPECT_FALSE(Watched(0, 0).tAlreadyFired());
}

TEST_F(AnimationPagesTest, TotalPlayTimeFiresOnceAndTheDebuggerScrubFiresAgain) {
  Listener("ear");
  Page(0, State("loop"), 0.0f, 2.0f);  // 0.5 s
  Entity* total = Event("total", 3, 2.0f);
  Watch(0, total);
  // Steps of 0.25 add up exactly in a float: seven make 1.75 s, still short of the event, and the
  // eighth makes 2.0 s. Eight more take the page to 4.0 s over several loops, without a second
  // fire.
  Set(m_ctrl, "_ntimestep", 0.25f);
  for (int i = 0; i < 7; ++i) PlayPos(0, 0);
  EXPECT_TRUE(Heard().empty());
  PlayPos(0, 0);  // played 2.0 s
  for (int i = 0; i < 8; ++i) PlayPos(0, 0);
  EXPECT_EQ(std::vector<std::string>{"ear event total 1"}, Heard());

  // The debugger scrubs 0.6 -> 0.3 over a fired event at 0.4: it fires again.
  Heard().clear();
  Bank(0).PageStructList().Get().Clear();
  // The page list and the watch list are separate, so clearing the pages alone would leave the
  // total-time event being checked in the next part.
  Get<ScriptList<ScriptList<AnimationEventStruct>>>(m_ctrl, "_playposevents")[0].Get().Clear();
  PageStruct held = Page(0, State("held"), 0.6f, 1.0f);
  Watch(0, Event("foot", 0, 0.4f));
  // Set by hand, as if the page had already played past 0.4 on its way to 0.6. The scrub must fire
  // the event in spite of this flag.
  Watched(0, 0).tAlreadyFired() = true;
  Set(m_data, "m_toverrideplaypos", true);
  Set(m_data, "m_nplaypos", 0.3f);
  PlayPos(0, 0);
  Set(m_data, "m_nplaypos", 0.35f);
  PlayPos(0, 0);  // 0.3 -> 0.35: not passed
  Set(m_data, "m_nplaypos", 0.5f);
  PlayPos(0, 0);  // 0.35 -> 0.5: passed again
  EXPECT_EQ((std::vector<std::string>{"ear event foot 1", "ear event foot 1"}), Heard());
  EXPECT_FLOAT_EQ(0.5f, held.nLastPlayPos());
}

TEST_F(AnimationPagesTest, AnOverridePageEndsOnceWithItsLeaveEventsAMainPageOnlyMarksItDone) {
  Listener("ear");
  Entity* over = State("over");
  // Both events sit in the state's list, yet ending the page may send only the leave one. An
  // "enter" in the log would mean the trigger type was not looked at.
  Entity* leave = Event("leave", 2, 0.0f);
  Entity* enter = Event("enter", 1, 0.0f);
  List(over, "m_eEventList").PushBack(EntityRef(enter));
  List(over, "m_eEventList").PushBack(EntityRef(leave));
  Entity* blend = Node("AnimationBlend", "blend");
  Entity* blendLeave = Event("blend leave", 2, 0.0f);
  List(blend, "m_eeventlist").PushBack(EntityRef(blendLeave));
  // Bank 1 holds override pages and bank 0 the main ones. From 0.95 the first step already reaches
  // the end, so the two further calls check that nothing is sent twice.
  PageStruct page = Page(1, over, 0.95f, 1.0f, false);
  // The ease-in is what lets the finished page fade out; the last part repeats this without it,
  // and there the weight stays at 1.
  page.nEaseInDuration() = 0.2f;
  // The layer carries the blend node, which is how the blend's own leave event is found. It is
  // sent after the one of the state.
  AddLayer(page, TopLayer(), 10, {{"walk", 1.0f}}, blend);
  for (int i = 0; i < 3; ++i) PlayPos(1, 0);
  EXPECT_EQ((std::vector<std::string>{"ear end over", "ear event leave 1", "ear event blend leave 1"}), Heard());
  EXPECT_TRUE(Bank(1).tAnimationDone());
  // The finished override page fades out below zero, then goes.
  EXPECT_FLOAT_EQ(-0.01f, page.nWeight());
  // The page goes because its weight is below zero, and the bank's done flag is reset with it so
  // that the next page does not start out finished.
  Call(kDeleteOld, 1, Bank(1));
  EXPECT_EQ(0, Bank(1).PageStructList().Size());
  EXPECT_FALSE(Bank(1).tAnimationDone());

  Heard().clear();
  PageStruct main = Page(0, State("main"), 0.95f, 1.0f, false);
  PlayPos(0, 0);
  EXPECT_TRUE(Heard().empty());
  EXPECT_TRUE(Bank(0).tAnimationDone());
  EXPECT_FLOAT_EQ(1.0f, main.nPlayPos());
  // Without ease-in a finished override page stays.
  PageStruct hold = Page(1, State("hold"), 0.95f, 1.0f, false);
  PlayPos(1, 0);
  EXPECT_FLOAT_EQ(1.0f, hold.nWeight());
}

// --- Actions, one-frame lists and listeners.

TEST_F(AnimationPagesTest, ActionsAndEventsOfTheUpdateReachTheDataAfterTheFrameForOneFrame) {
  Entity* first = Listener("first", 7);
  Listener("second");
  // The second registration of the same listener has to be ignored: the list keeps two entries,
  // and later "first" is heard once for each message.
  Kit().SendValues(m_ctrl, "command_add_animation_message_listener(eListener:entity)", EntityRef(first));
  EXPECT_EQ(2, Get<ScriptList<EntityRef>>(m_ctrl, "_eeventlistenerlist").Size());
  // From here the controller runs its own cycle through Game().Step, where most of the tests call
  // single members.
  Kit().Send(m_ctrl, "initialize_external");
  // The debugger holds the page at 0.1: the event at 0.05 fires in the first update.
  Page(0, State("loop"), 0.0f, 1.0f);
  Watch(0, Event("hit", 0, 0.05f, 9));
  // The move from 0 to 0.1 passes the event at 0.05 once. After that the page stands still, so the
  // next frame has nothing to fire and the lists can be seen to empty.
  Set(m_data, "m_toverrideplaypos", true);
  Set(m_data, "m_nplaypos", 0.1f);
  Game().Step(0.1f);  // the cycle's first pass waits a frame
  Heard().clear();
  Game().Step(0.1f);
  // The first listener fires action 7 while the event is still being handed out. The data does not
  // have it yet at that moment, and the second listener still hears the event; once the step is
  // over both the action and the event id are in the data.
  EXPECT_EQ((std::vector<std::string>{"first event hit 1", "data has the action: no", "second event hit 1"}), Heard());
  EXPECT_EQ(std::vector<int32_t>{7}, Items(Ints("m_iactionlist")));
  EXPECT_EQ(std::vector<int32_t>{9}, Items(Ints("m_ieventlist")));
  Game().Step(0.1f);
  EXPECT_EQ(0, Ints("m_iactionlist").Size());
  EXPECT_EQ(0, Ints("m_ieventlist").Size());

  // Inside the update an unfire leaves the queued action; outside, fire and
  // unfire work on the data's list at once, without duplicates.
  NamedPropertyRef<bool>(m_ctrl, kInUpdateId, true) = true;
  Kit().SendValues(m_ctrl, "command_fire_action(iAction:integer)", 3);
  Kit().SendValues(m_ctrl, "command_fire_action(iAction:integer)", 3);
  Kit().SendValues(m_ctrl, "command_unfire_action(iAction:integer)", 3);
  EXPECT_EQ(0, Ints("m_iactionlist").Size());
  EXPECT_EQ(1, Get<ScriptList<int32_t>>(m_ctrl, "_itmpcontrolactionlist").Size());
  NamedPropertyRef<bool>(m_ctrl, kInUpdateId, true) = false;
  Call(kCopyTmp);
  EXPECT_EQ(std::vector<int32_t>{3}, Items(Ints("m_iactionlist")));
  // Action 3 is already in the data after the copy, so this fire adds nothing, while 4 is appended
  // behind it.
  Kit().SendValues(m_ctrl, "command_fire_action(iAction:integer)", 3);
  Kit().SendValues(m_ctrl, "command_fire_action(iAction:integer)", 4);
  EXPECT_EQ((std::vector<int32_t>{3, 4}), Items(Ints("m_iactionlist")));
  Kit().SendValues(m_ctrl, "command_unfire_action(iAction:integer)", 3);
  EXPECT_EQ(std::vector<int32_t>{4}, Items(Ints("m_iactionlist")));
  // A forced animation also lasts one frame, so it is cleared by the same call as the action list.
  Set(m_data, "m_eforceanimation", State("forced"));
  Call(kClearOneFrame);
  EXPECT_EQ(0, Ints("m_iactionlist").Size());
  EXPECT_EQ(nullptr, Get<EntityRef>(m_data, "m_eforceanimation").Get());

  // Broadcasts go to every listener in order; a removed one hears no more.
  Heard().clear();
  Call(kSendStart, EntityRef(State("next")));
  Kit().SendValues(m_ctrl, "command_remove_animation_message_listener(eListener:entity)", EntityRef(first));
  Call(kSendStart, EntityRef(State("last")));
  EXPECT_EQ((std::vector<std::string>{"first start next", "second start next", "second start last"}), Heard());
}

// --- Weights.

TEST_F(AnimationPagesTest, TheTopLayerTakesThePageWeightAlongTheSoftCurve) {
  Entity* state = State("soft");
  Set(state, "m_tUseSoftBlend", true);
  Set(state, "m_nblendpower", 2.0f);
  Set(state, "m_nblendinitialpower", 1.0f);
  // The weight 0.25 tells the two curves apart: with power 2 the soft one gives 0.5 * (2 * 0.25)^2
  // = 0.125, the linear one 0.25. The flag on the data wins over the state's wish for a soft
  // blend.
  const struct {
    float weight;
    bool linear;
    float expected;
  } cases[] = {{0.5f, false, 0.5f}, {0.25f, false, 0.125f}, {0.25f, true, 0.25f}, {1.0f, false, 1.0f}};
  for (const auto& c : cases) {
    Bank(0).PageStructList().Get().Clear();
    NamedPropertyRef<bool>(m_data, kForceLinearId, true) = c.linear;
    PageStruct page = Page(0, state, 0.0f, 0.0f, true, c.weight);
    Entity* top = TopLayer();
    LayerNodes nodes = AddLayer(page, top, 0, {{"walk", 1.0f}});
    // Starts at a value that is neither the page's weight nor 1, so that reading 1 afterwards
    // shows the layer was written. The page's weight goes to the top layer alone; applied here as
    // well it would count twice.
    Set(nodes.layer, "animLayerWeight", 0.3f);
    Call(kUpdateBlends, page, true);
    EXPECT_FLOAT_EQ(c.expected, Weight(top)) << c.weight;
    EXPECT_FLOAT_EQ(1.0f, Weight(nodes.layer));
  }
}

TEST_F(AnimationPagesTest, NoActionLayersZeroesTheActionLayersButTheExceptedOnes) {
  PageStruct page = Page(0, State("s"), 0.0f, 0.0f);
  Entity* top = TopLayer();
  LayerNodes motion = AddLayer(page, top, 5, {{"walk", 1.0f}});
  LayerNodes action1 = AddLayer(page, top, 10, {{"walk", 1.0f}});
  LayerNodes action2 = AddLayer(page, top, 11, {{"walk", 1.0f}});
  // Layer 5 is not an action layer and keeps its weight. Of the action layers, 10 is zeroed, and
  // with the exception set to 2 layer 11 stays.
  Set(m_data, "m_tnoactionlayers", true);
  Set(m_data, "m_texceptfor", 2);
  Call(kUpdateBlends, page, true);
  EXPECT_FLOAT_EQ(1.0f, Weight(motion.layer));
  EXPECT_FLOAT_EQ(0.0f, Weight(action1.layer));
  EXPECT_FLOAT_EQ(1.0f, Weight(action2.layer));
}

TEST_F(AnimationPagesTest, OnlyASlotWeightStampedThisFrameForThisDataCountsAndSetsTheSpeed) {
  Entity* state = State("s");
  Set(state, "m_tHoldBlendValues", true);
  Values()[0] = 1.0f;  // the layer weight control: full weight
  const int32_t dataId = Get<int32_t>(m_data, "id");
  // The test does not step the game, so this frame number still holds when the controller compares
  // the stamps.
  const int32_t frame = Builtin(kGetFrameNumberBuiltin);
  const struct {
    const char* name;
    int32_t id, stamp;
    float expected;
  } cases[] = {{"this frame", dataId, frame, 0.5f},
               {"the previous frame", dataId, frame - 1, 0.0f},
               {"another data node", dataId + 1, frame, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bank(0).PageStructList().Get().Clear();
    PageStruct page = Page(0, state, 0.0f, 0.0f, true, 1.0f);
    Entity* blend = Node("AnimationBlend", "blend");
    // Both sources start at weight 1, so a 0 read afterwards was written by the update. The second
    // slot gets no stamp at all and has to end at 0 in all three cases.
    LayerNodes nodes = AddLayer(page, TopLayer(), 0, {{"walk2", 1.0f}, {"walk", 1.0f}}, blend);
    NamedPropertyRef<float>(nodes.slots[0], animationblend::kMyWeightId, true) = 0.5f;
    NamedPropertyRef<int32_t>(nodes.slots[0], animationblend::kUpdateDataIdId, true) = c.id;
    NamedPropertyRef<int32_t>(nodes.slots[0], animationblend::kUpdateTimeStampId, true) = c.stamp;
    Set(nodes.slots[0], "speedFactor", 2.0f);
    Call(kUpdateBlends, page, true);
    EXPECT_FLOAT_EQ(1.0f, Weight(nodes.layer));
    EXPECT_FLOAT_EQ(c.expected, Get<float>(nodes.sources[0], "blendSourceWeight"));
    EXPECT_FLOAT_EQ(0.0f, Get<float>(nodes.sources[1], "blendSourceWeight"));
    // The id is reset to -1 whether the weight counted or not, so a weight left by a blend cannot
    // be taken a second time.
    EXPECT_EQ(-1, (NamedPropertyRef<int32_t>(nodes.slots[0], animationblend::kUpdateDataIdId, true).Get()));
    // The speed: speed factor 2 x weight / 2 s.
    EXPECT_FLOAT_EQ(c.expected * 2.0f / 2.0f, page.nInvDuration());
    EXPECT_EQ(Values().Size(), page.nHeldBlendValueList().Size());
  }
}

// --- Pages: speed and removal.

TEST_F(AnimationPagesTest, SynchronizedPagesShareTheBlendedDurationAndAZeroRateRunIsSkipped) {
  // Durations are blended, not rates: 1 s at 0.75 and 2 s at 0.25 make 1.25 s, and 1 / 1.25 = 0.8.
  // Blending the rates would give 0.875. Both pages take the result, though only the upper one is
  // marked as synchronized.
  PageStruct base = Page(0, State("base"), 0.0f, 1.0f);
  PageStruct top = Page(0, State("top"), 0.0f, 0.5f, true, 0.25f);
  top.tSynchronized() = true;
  Call(kSynchronize, Bank(0));
  EXPECT_FLOAT_EQ(0.8f, top.nInvDuration());
  EXPECT_FLOAT_EQ(0.8f, base.nInvDuration());
  // A base page that does not advance: nothing is divided by its zero rate.
  base.nInvDuration() = 0.0f;
  // Restored because the first call wrote 0.8 into both pages. With the base rate at 0 both have
  // to come out unchanged.
  top.nInvDuration() = 0.5f;
  Call(kSynchronize, Bank(0));
  EXPECT_FLOAT_EQ(0.5f, top.nInvDuration());
  EXPECT_FLOAT_EQ(0.0f, base.nInvDuration());
}

TEST_F(AnimationPagesTest, PagesBelowAFullPageGoWithTheirNodes) {
  Entity* tops[3];
  // From bottom to top. The page at index 1 has full weight and hides the one at index 0, which
  // goes; the half-weighted page on top hides nothing.
  const float weights[3] = {1.0f, 1.0f, 0.5f};
  LayerNodes layers[3];
  for (int i = 0; i < 3; ++i) {
    PageStruct page = Page(0, State("p"), 0.0f, 1.0f, true, weights[i]);
    tops[i] = TopLayer();
    layers[i] = AddLayer(page, tops[i], 0, {{"walk", 1.0f}});
    page.eBehaviorList().PushBack(EntityRef(Node("AnimationState", "behaviour")));
    page.nBehaviorDelayTimerList().PushBack(1.0f);
  }
  // Points at a node that is about to be deleted, so the controller has to move it on to the top
  // layer of the next page.
  Set(m_ctrl, "_efirstoverridelayer", tops[0]);
  // References taken before the call read null once their node is deleted; the raw pointers in
  // tops and layers could not tell.
  EntityRef oldTop(tops[0]), oldLayer(layers[0].layer), nextTop(tops[1]);
  Call(kDeleteOld, 0, Bank(0));
  ASSERT_EQ(2, Bank(0).PageStructList().Size());
  EXPECT_FLOAT_EQ(1.0f, Bank(0).PageStructList()[0].Get().nWeight());
  EXPECT_EQ(nullptr, oldTop.Get());
  EXPECT_EQ(nullptr, oldLayer.Get());
  EXPECT_EQ(nextTop.Get(), Get<EntityRef>(m_ctrl, "_efirstoverridelayer").Get());

  // A page below zero that is not the top page takes the bottom page with
  // it, then goes itself at the next step (kept as the controller does it).
  Bank(0).PageStructList()[0].Get().nWeight() = 0.5f;
  Bank(0).PageStructList()[1].Get().nWeight() = -0.01f;
  Entity* last = State("last");
  // This page puts the one at -0.01 in the middle of three. A single call then has to leave just
  // this page.
  Page(0, last, 0.0f, 1.0f, true, 0.5f);
  Call(kDeleteOld, 0, Bank(0));
  ASSERT_EQ(1, Bank(0).PageStructList().Size());
  EXPECT_EQ(last, Bank(0).PageStructList()[0].Get().eState().Get().Get());
}

// --- Play-position sources.

TEST_F(AnimationPagesTest, AReversedStateSamplesItsAnimationsFromTheEnd) {
  Entity* state = MovingState("reversed");
  Entity* reverse = m_kit->Make("AnimationPlayPosReverse", "reverse", "Node", CastToNodeClass(state));
  Kit().Send(reverse, "initialize_external");
  EXPECT_EQ(reverse, Get<EntityRef>(state, "m_ePlayPosSource").Get());
  // The rate of 0 keeps the page at 0.25, so the position the source shows comes from the reversal
  // alone: -0.25 in a cycle of length 1 is 0.75.
  PageStruct page = Page(0, state, 0.25f, 0.0f);
  LayerNodes nodes = AddLayer(page, TopLayer(), 0, {{"walk", 1.0f}});
  PlayPos(0, 0);
  EXPECT_FLOAT_EQ(0.75f, SourcePos(nodes.sources[0]));
  // Not below a state: it registers nowhere.
  Entity* loose = m_kit->Make("AnimationPlayPosReverse", "loose", "Node");
  // The check is that the message is handled even though the parent is no state and there is
  // nothing to register with.
  EXPECT_TRUE(Kit().Send(loose, "initialize_external"));
}

// What the controller and the state's play-position mapping ask a source.
TEST_F(AnimationPagesTest, TheSourcesAnswerTheNegatedPositionOrTheirSequencesValue) {
  Entity* reverse = m_kit->Make("AnimationPlayPosReverse", "reverse", "Node");
  Entity* sequencer = m_kit->Make("AnimationPlayPosSequencer", "sequencer", "PropertySequenceNode");
  auto ask = [&](Entity* source, float pos, float played) {
    // Cell 0 is for the answer and the two arguments follow from cell 1, which is why the result
    // is read from the start of the array.
    ValueCell cells[4] = {};
    CellTraits<float>::Write(cells + 1, pos);
    CellTraits<float>::Write(cells + 2, played);
    EXPECT_TRUE(Kit().Send(source, "command_get_playpos(number,number):number", cells));
    return CellTraits<float>::Read(cells);
  };
  for (float played : {0.0f, 3.5f}) {
    EXPECT_FLOAT_EQ(-0.25f, ask(reverse, 0.25f, played)) << played;
    EXPECT_FLOAT_EQ(0.6f, ask(reverse, -0.6f, played)) << played;
  }
  // Without a sequence asset (no position to move) the sequencer answers
  // the value its sequence last wrote, whatever the played time.
  Set(sequencer, "_nValue", 0.7f);
  EXPECT_FLOAT_EQ(0.7f, ask(sequencer, 0.4f, 9.0f));
  Set(sequencer, "_nValue", 0.1f);
  EXPECT_FLOAT_EQ(0.1f, ask(sequencer, 0.9f, 0.0f));
}

TEST_F(AnimationPagesTest, TheSequencerGivesTheSlotsItsDurationAtLeastOneFrame) {
  Entity* state = State("timed");
  Entity* sequencer = m_kit->Make("AnimationPlayPosSequencer", "sequencer", "PropertySequenceNode", CastToNodeClass(state));
  // One slot hangs directly below the state and the other below a blend, so a search of the
  // state's direct children alone would miss the long one.
  Entity* shortSlot = m_kit->Make("AnimationSlot", "short", "AnimSlot", CastToNodeClass(state));
  Entity* blend = m_kit->Make("AnimationBlend", "blend", "Node", CastToNodeClass(state));
  Entity* longSlot = m_kit->Make("AnimationSlot", "long", "AnimSlot", CastToNodeClass(blend));
  CastToAnimSlot(shortSlot)->SetTargetAnimName("walk");
  CastToAnimSlot(longSlot)->SetTargetAnimName("long");
  Script* script = GetScriptHandle(316);
  auto call = [&](int member, EntityRef e, float n) {
    ValueCell cells[8] = {};
    WriteLibArgs(cells, e, n);
    Task::CallFunction(nullptr, script->GetMember(member)->GetFunction(), cells, sequencer, script);
  };
  // Member 5 takes a duration and turns it into a speed for each slot, the clip's length over the
  // duration: 1 / 2 = 0.5 for the short clip and 4 / 2 = 2 for the long one.
  call(5, EntityRef(state), 2.0f);
  EXPECT_FLOAT_EQ(0.5f, Get<float>(shortSlot, "speedFactor"));
  EXPECT_FLOAT_EQ(2.0f, Get<float>(longSlot, "speedFactor"));
  // Member 6 writes the given number as the speed factor itself, so both slots get 1 whatever
  // their length.
  call(6, EntityRef(state), 1.0f);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(shortSlot, "speedFactor"));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(longSlot, "speedFactor"));

  // A duration of 0 from the data is kept at one frame, in the editor and at start.
  Set(sequencer, "_tDefineDuration", true);
  // One frame here is 1/30 s, so 0 is raised to 0.0333. The second part sets 0.01, also shorter
  // than a frame, and goes through the editor's property filter to reach the same limit.
  Set(sequencer, "_nduration", 0.0f);
  Kit().Send(sequencer, "initialize_external");
  EXPECT_EQ(sequencer, Get<EntityRef>(state, "m_ePlayPosSource").Get());
  EXPECT_FLOAT_EQ(0.033333335f, Get<float>(sequencer, "_nduration"));
  Set(sequencer, "_nduration", 0.01f);
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> records;
  ScriptFunctionLocal<ScriptPropertyInstance> record;
  // The filter gets a list of property records, and this one names the duration. It must come back
  // enabled, as the sequencer was told to define its duration.
  record->propertyname() = ScriptText("_nduration");
  records.Get().PushBack(record.Get());
  Kit().SendValues(sequencer, "FilterExposedProperties(p:list(propertyinstance))", records.Get());
  EXPECT_FLOAT_EQ(0.033333335f, Get<float>(sequencer, "_nduration"));
  EXPECT_TRUE(records.Get()[0].Get().enabled());
}

}  // namespace animationpagestest
