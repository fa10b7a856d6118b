// AnimationCtrl's new pages over the engine's real layers, slots and blend
// sources and the real AnimationBlend and AnimationSlot nodes: the nodes a
// state's page makes, its weight, take-over of an earlier page, events,
// behaviours and the dual-animation messages; then the transitions, the
// forced states and slave mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationstategroup_qrx.h"
#include "game/animationcontrol/behavioranimation_qrx.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/analyticclips.h"

namespace animationnewpagetest {

using Lines = std::vector<std::string>;
// The function-local static is one log for the whole process. RegisterExtraModules empties it
// before a test adds lines, and tests clear it again before a step whose messages they compare as
// a whole.
Lines& Heard() {
  static Lines heard;
  return heard;
}
// Gives "null" for an empty reference and also for a node without a name, so expected lines can be
// built without checking the reference first.
std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
// %g drops trailing zeros, so 1.0f becomes "1" and 0.4f becomes "0.4". The expected lines in the
// tests depend on exactly this form.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}

// A listener and dual-animation partner that records what it is told.
struct TestEar : ScriptModule<TestEar> {};
// Each handler turns one message into one line that starts with the receiver's name. Because all
// handlers append to the same list, a test can compare the order of different messages with one
// equality check.
struct EarRoot : TestEar::Block<EarRoot> {
  void Note(const std::string& text) { Heard().push_back(NameOf(EntityRef(Self())) + ": " + text); }
  void OnEvent(EntityRef e, float w) { Note("event " + NameOf(e) + " " + Number(w)); }
  void OnStart(EntityRef s) { Note("start " + NameOf(s)); }
  void OnEnd(EntityRef s) { Note("end " + NameOf(s)); }
  void OnAbsolute(EntityRef source, float t) { Note("absolute " + NameOf(source) + " " + Number(t)); }
  void OnNormal() { Note("normal"); }
  void OnLeaveSlave(EntityRef e) { Note("leave slave mode " + NameOf(e)); }
  void OnRequest(EntityRef e) { Note("request partner " + NameOf(e)); }
  void OnGotoSlave(int32_t id, EntityRef source) { Note("goto slave mode " + std::to_string(id) + " " + NameOf(source)); }
};
Script* RegisterTestEar(int index) {
  using namespace animationctrl;
  // The message signatures are the controller's own constants, so the ear follows a change of a
  // signature without an edit here. A message that has no On entry leaves no line in the log.
  return RegisterScriptModule<TestEar>(ScriptModuleHeader("TestAnimationEar", index).Base("Node"),
                                       {
                                           RootBlock<EarRoot>(),
                                           On<&EarRoot::OnEvent>(kAnimationEventReceived),
                                           On<&EarRoot::OnStart>(kStartAnimationState),
                                           On<&EarRoot::OnEnd>(kEndAnimationState),
                                           On<&EarRoot::OnAbsolute>(kGotoPhysAbsoluteMode),
                                           On<&EarRoot::OnNormal>(kGotoPhysNormalMode),
                                           On<&EarRoot::OnLeaveSlave>(kLeaveSlaveMode),
                                           On<&EarRoot::OnRequest>(kRequestMeAsDualAnimationPartner),
                                           On<&EarRoot::OnGotoSlave>(kGotoSlaveMode),
                                       });
}
const int kEarIndex = 301;

// AnimationCtrl's member numbers.
enum Member {
  // These numbers are passed to GetMember on script 276. They must change together with the
  // controller's member numbering, or Call and CallFor would run a different function with the
  // wrong argument cells.
  kUpdate = 35,
  kForceToState = 37,
  kTransitionPlayPos = 42,
  kEvaluate = 43,
  kTransitTo = 44,
  kUpdateBlends = 45,
  kSetupNewPage = 63,
};
const uint32_t kTestingId = 0x0f92bc6bu;  // a state's "testing transitions" flag
// The controller's and the class's properties registered by id.
const uint32_t kMainPageSetupId = 0x7d45a939u;   // _tmainpagesetup
const uint32_t kToStatePendingId = 0x423f5ab4u;  // _ttostatepending
const uint32_t kInUpdateId = 0xc9f2615au;        // _tinupdate
const uint32_t kSlaveSourceId = 0xa52ad4c6u;     // _eslaveblendsource
const uint32_t kDelayTimerId = 0x070632fcu;      // _ntimetobehaviordelaycallback
const uint32_t kSafetyStateId = 0xe82df664u;     // the class's safety state
const uint32_t kStateIdListId = 0x22bacc95u;     // the class's states by State ID

// Pages live in two banks: bank 0 holds the main states and bank 1 the override states. In each
// bank the last page of the list is the top one, and most helpers below read the pages through
// that order.
class AnimationNewPageTest : public AnimationFixture {
public:
  void RegisterExtraModules() override {
    Heard().clear();
    m_kit->UseCharacterNodeType();
    m_kit->OverrideModule(kEarIndex, &RegisterTestEar);
  }
  void SetUp() override {
    AnimationFixture::SetUp();
    // The base SetUp has to run first, because the scene and m_ctrl used from here on come from
    // it. The listener is added last, once the controller has its character, time step and speed
    // factor.
    m_clips.reset(new AnalyticClips());
    m_clips->AddClip("walk", 1.0f, Vector(0.0f, 0.0f, 1.0f), 0.0f);
    m_clips->AddClip("run", 2.0f, Vector(0.0f, 0.0f, 2.0f), 0.0f);
    m_character = Game().MakeNode("Node", "character", CastToNodeClass(reinterpret_cast<Entity*>(Game().Scene())));
    m_clips->AddCharacter(CastToNodeClass(m_character));
    Set(m_ctrl, "_eCharacter", m_character);
    Set(m_ctrl, "_ntimestep", 0.1f);
    Set(m_ctrl, "_nspeedfactor", 1.0f);
    m_ear = Node("TestAnimationEar", "ear");
    Kit().SendValues(m_ctrl, "command_add_animation_message_listener(eListener:entity)", EntityRef(m_ear));
  }
  void TearDown() override {
    // The clips go before the base tears down, so they are released while the game they added a
    // character to still exists.
    m_clips.reset();
    AnimationFixture::TearDown();
  }

  // An AnimationBlend of layer slot layer with one AnimationSlot child per clip.
  Entity* Blend(const char* name, int32_t layer, const std::vector<const char*>& clips, bool additive = false,
                Entity* parent = nullptr) {
    // Without a parent the blend is made with a null parent node. With one it becomes a child of
    // that node, which is how the sub-blend of the first test is built.
    Entity* blend = m_kit->Make("AnimationBlend", name, "Node", parent ? CastToNodeClass(parent) : nullptr);
    Set(blend, "m_iLayerIndex", layer);
    Set(blend, "m_tlayeradditive", additive);
    for (const char* clip : clips) Slot(clip, blend);
    return blend;
  }
  // The clip name is used both as the node's name and as the target animation, so a test can tell
  // from GetName which clip a slot plays.
  Entity* Slot(const char* clip, Entity* parent) {
    Entity* slot = m_kit->Make("AnimationSlot", clip, "AnimSlot", CastToNodeClass(parent));
    CastToAnimSlot(slot)->SetTargetAnimName(clip);
    return slot;
  }
  // Appends a layer group (the blends one of which a page picks) to the state.
  void LayerGroup(Entity* state, const std::vector<Entity*>& blends) {
    // The inner list is built in a script local and then pushed onto the state's list of lists. An
    // empty blends argument still appends a group, one that offers nothing to pick.
    ScriptFunctionLocal<ScriptList<EntityRef>> group;
    for (Entity* b : blends) group.Get().PushBack(EntityRef(b));
    Get<ScriptList<ScriptList<EntityRef>>>(state, "m_eLayerListList").PushBack(group.Get());
  }
  // A project state playing one clip on layer slot 0.
  Entity* Playing(const char* name, float easeIn = 0.0f) {
    // With the default ease-in of 0 the new page is at full weight at once. Tests that need a
    // fading page pass a duration instead, and the page then starts at weight 0 if another page
    // lies below it.
    Entity* s = Node("AnimationStateVG", name);
    Set(s, "m_neaseinduration", easeIn);
    LayerGroup(s, {Blend((std::string(name) + " blend").c_str(), 0, {"walk"})});
    return s;
  }
  // The trigger selects when the event fires. In these tests 1 fires on entering a state and 2 on
  // leaving it, while events with 0 and 3 are put on the controller's watch list. The position
  // matters only for the watched ones.
  Entity* Event(const char* name, int32_t trigger, float pos) {
    Entity* e = Node("AnimationEvent", name);
    Set(e, "m_ieventtype", trigger);
    Set(e, "m_nplaypos", pos);
    Set(e, "m_ianimationevent", 5);
    return e;
  }

  template <typename... A>
  void Call(Member member, const A&... args) {
    // Calls the member function directly, with m_ctrl as the node, instead of sending a message.
    // That reaches members that no message leads to. The arguments together must fit the 64 cells.
    Script* script = GetScriptHandle(276);
    ValueCell cells[64] = {};
    WriteLibArgs(cells, args...);
    Task::CallFunction(nullptr, script->GetMember(member)->GetFunction(), cells, m_ctrl, script);
  }
  template <typename R, typename... A>
  R CallFor(Member member, const A&... args) {
    Script* script = GetScriptHandle(276);
    ValueCell cells[64] = {};
    // The result takes the first cells, so the arguments start behind it, at an offset given by
    // the size of R. With the wrong R both the arguments and the result would be read from the
    // wrong cells.
    WriteLibArgs(cells + CellTraits<R>::kCells, args...);
    Task::CallFunction(nullptr, script->GetMember(member)->GetFunction(), cells, m_ctrl, script);
    return CellTraits<R>::Read(cells);
  }
  void SetupPage(Entity* state, float startPos = 0.0f, float easeIn = -1.0f, bool sync = false) {
    // The bank follows from the state's override flag, so a test must set that flag before calling
    // this. The member takes sync before easeIn, unlike this helper. An easeIn of -1 leaves the
    // duration to the state.
    const int bank = Get<bool>(state, "m_tOverrideState") ? 1 : 0;
    Call(kSetupNewPage, EntityRef(state), startPos, sync, easeIn, Bank(bank));
  }
  int Pages(int bank) { return Bank(bank).PageStructList().Size(); }
  PageStruct Page(int bank, int index) { return Bank(bank).PageStructList()[index].Get(); }
  // Needs at least one page in the bank. TopState checks for an empty bank first and gives null
  // there.
  PageStruct Top(int bank) { return Page(bank, Pages(bank) - 1); }
  Entity* TopState(int bank) { return Pages(bank) ? Top(bank).eState().Get().Get() : nullptr; }
  AnimLayerStruct Layer(PageStruct page, int slot) { return page.AnimLayerStructList()[slot].Get(); }
  Entity* TopLayerOf(PageStruct page) {
    // Layer slots are sparse, so the first used slot is looked up in the index list, and its
    // layer's parent is the page's top layer. The page must have at least one layer, otherwise the
    // index list is empty.
    const int32_t first = page.AnimLayerStructIndexList()[0];
    return Get<EntityRef>(Layer(page, first).eAnimLayer().Get().Get(), "logicalParent").Get();
  }
  float Weight(Entity* layer) { return Get<float>(layer, "animLayerWeight"); }
  // Each page's share of the final pose (top down, the rest to page 0), by state name.
  std::vector<std::pair<std::string, float>> Shares() {
    // The layer weights are only as fresh as the last blend update, so each page is updated before
    // its weight is read. Without this, a weight that a test has just written into a page would
    // not show.
    for (int i = 0; i < Pages(0); ++i) Call(kUpdateBlends, Page(0, i), false);
    std::vector<std::pair<std::string, float>> shares;
    float left = 1.0f;
    // A page takes its weight's share of what the pages above it leave. With weights 0.6, 0.5 and
    // 0.25 for b, c and d over a: d gets 0.25, c 0.5 * 0.75 = 0.375, b 0.6 * 0.375 = 0.225, and a
    // the remaining 0.15.
    for (int i = Pages(0) - 1; i >= 1; --i) {
      const float h = Weight(TopLayerOf(Page(0, i)));
      shares.push_back({NameOf(Page(0, i).eState()), h * left});
      left -= h * left;
    }
    shares.push_back({NameOf(Page(0, 0).eState()), left});
    // Sorting by name makes two results comparable even when the pages have changed places between
    // them.
    std::sort(shares.begin(), shares.end());
    return shares;
  }
  template <typename T>
  NamedPropertyRef<T> ById(Entity* e, uint32_t id) {
    return NamedPropertyRef<T>(e, id, true);
  }
  // Clears the flag that a main page's setup leaves set. Without this, the next SetupPage counts
  // as a second main page in the same frame and first refreshes the page it covers.
  void EndFrame() { ById<bool>(m_ctrl, kMainPageSetupId) = false; }
  ScriptList<EntityRef> StateIds(Entity* animationClass) { return ById<ScriptList<EntityRef>>(animationClass, kStateIdListId).Get(); }
  // What the state was asked by the transition search since the kit's log
  // was cleared, in order, by message name.
  Lines SearchAsked(Entity* state) {
    const char* const signatures[] = {animationgraph::kGetValidTransition.GetSignature(),
                                      animationgraph::kGroupCriteriaMet.GetSignature(),
                                      animationgraph::kGetFallbackState.GetSignature()};
    Lines asked;
    for (const RecordedMessage& m : Kit().GetLog()) {
      if (m.receiver != state) continue;
      for (const char* signature : signatures) {
        // Messages are matched by the id of the full signature, but the reported name stops at the
        // first "(" or ":", which keeps the expected lists short.
        if (m.messageId == ScriptMessageId(signature)) asked.push_back(std::string(signature).substr(0, std::string(signature).find_first_of("(:")));
      }
    }
    return asked;
  }
  // A criterion of the state's own that holds only through the entry-only
  // shortcut: while the state plays and is not being asked for a transition.
  Entity* EntryOnlyOf(Entity* state) {
    // The fixed result is false, so the criterion can hold only while the shortcut is open. A
    // transition that is taken through it therefore shows that the testing flag was off at that
    // moment.
    Entity* c = Fixed("entry only", false);
    Set(c, "m_tentryonly", true);
    Set(c, "m_eparentstate", state);
    return c;
  }

  // Owned here and released in TearDown. The two node pointers below are plain references that the
  // fixture does not delete.
  std::unique_ptr<AnalyticClips> m_clips;
  Entity* m_character = nullptr;
  Entity* m_ear = nullptr;
};

// --- Nodes.

TEST_F(AnimationNewPageTest, APageMakesOneLayerPerGroupAndOneSourcePerSlotBreadthFirst) {
  Entity* state = State("walking");
  Set(state, "m_tIsLooping", true);
  // Layer slot 0: a sub-blend first, then two slots and a node of no kind;
  // breadth first gives the two slots before the sub-blend's own.
  Entity* base = Blend("base", 0, {});
  Entity* sub = Blend("sub", 0, {"run"}, false, base);
  (void)sub;
  Slot("walk", base);
  Game().MakeNode("Node", "other", CastToNodeClass(base));
  Slot("run", base);
  Entity* action = Blend("action", 12, {"walk"});
  LayerGroup(state, {base});
  // The empty group must make no layer: the index list checked below has two entries, 0 and 12,
  // for three groups.
  LayerGroup(state, {});
  LayerGroup(state, {action});
  SetupPage(state, 0.25f);

  ASSERT_EQ(1, Pages(0));
  PageStruct page = Top(0);
  // The layer list has all 16 slots whether they are used or not. Only the slots named in the
  // index list hold a layer, so code that walks a page should go through that list.
  EXPECT_EQ(16, page.AnimLayerStructList().Size());
  ASSERT_EQ(2, page.AnimLayerStructIndexList().Size());
  EXPECT_EQ(0, page.AnimLayerStructIndexList()[0].Get());
  EXPECT_EQ(12, page.AnimLayerStructIndexList()[1].Get());
  EXPECT_TRUE(page.tIsLooping());
  EXPECT_FLOAT_EQ(0.25f, page.nPlayPos());
  EXPECT_FLOAT_EQ(1.0f, page.nWeight());  // no ease-in
  const AnimLayerStruct layer = Layer(page, 0);
  EXPECT_EQ(base, layer.eLayerBlend().Get().Get());
  ASSERT_EQ(3, layer.eAnimSlotList().Size());
  // A depth-first walk would give run, walk, run, because the sub-blend is the first child. So the
  // names alone tell the two orders apart. The plain node named "other" adds no entry.
  const char* order[] = {"walk", "run", "run"};
  for (int j = 0; j < 3; ++j) {
    Entity* slot = layer.eAnimSlotList()[j].Get().Get();
    EXPECT_STREQ(order[j], slot->GetName());
    Entity* source = layer.eBlendSourceList()[j].Get().Get();
    ASSERT_NE(nullptr, source);
    // The slot list and the source list run in parallel: entry j of one belongs to entry j of the
    // other, and the source starts at the page's start position.
    EXPECT_EQ(CastToAnimSlot(slot), CastToAnimBlendSource(source)->GetAnimSlot());
    EXPECT_FLOAT_EQ(0.25f, Get<float>(source, "playPos"));
    EXPECT_EQ(layer.eAnimLayer().Get().Get(), Get<EntityRef>(source, "logicalParent").Get());
  }
  // The sub-blend's slot comes last: it is the child of a child.
  EXPECT_EQ(sub, Get<EntityRef>(layer.eAnimSlotList()[2].Get().Get(), "logicalParent").Get());
  // The page's top layer sits under the character and holds both layers.
  Entity* top = TopLayerOf(page);
  EXPECT_EQ(m_character, Get<EntityRef>(top, "logicalParent").Get());
  EXPECT_EQ(top, Get<EntityRef>(Layer(page, 12).eAnimLayer().Get().Get(), "logicalParent").Get());
  EXPECT_FLOAT_EQ(1.0f, Weight(top));
  EXPECT_TRUE(ById<bool>(m_ctrl, kMainPageSetupId).Get());
  EXPECT_TRUE(Get<bool>(m_ctrl, "m_tforceupdate"));
  // The "normal" line comes from a state that is not an absolute animation. An absolute state
  // sends "absolute" in its place, as a later test shows.
  EXPECT_EQ((Lines{"ear: start walking", "ear: normal"}), Heard());
}

// The override page is made first on purpose: the main page then has to be inserted in front of
// it, and simply appending the new layer would fail the check.
TEST_F(AnimationNewPageTest, MainPagesComeBeforeTheFirstOverridePageAmongTheCharactersChildren) {
  Entity* over = Playing("over");
  Set(over, "m_tOverrideState", true);
  SetupPage(over);
  Entity* overTop = TopLayerOf(Top(1));
  EXPECT_EQ(overTop, Get<EntityRef>(m_ctrl, "_efirstoverridelayer").Get());
  SetupPage(Playing("main"));
  Entity* mainTop = TopLayerOf(Top(0));
  // The character's children: the analytic clips' bones first, then the pages.
  std::vector<Entity*> children;
  for (Entity* c = Get<EntityRef>(m_character, "firstLogicalChild").Get(); c;
       c = Get<EntityRef>(c, "nextLogicalSibling").Get())
    if (CastToAnimLayer(c)) children.push_back(c);
  EXPECT_EQ((std::vector<Entity*>{mainTop, overTop}), children);
  // A second override page leaves the first override layer as it is.
  Entity* over2 = Playing("over 2");
  // The second override page must not replace the remembered layer. If it did, a later main page
  // would be inserted between the two override pages.
  Set(over2, "m_tOverrideState", true);
  SetupPage(over2);
  EXPECT_EQ(overTop, Get<EntityRef>(m_ctrl, "_efirstoverridelayer").Get());
}

TEST_F(AnimationNewPageTest, AdditivityMovesUpToThePageWhenAllItsLayersAdd) {
  // The first two flags are the inputs, the last three the expected results. When both layers add,
  // the flag moves to the top layer and is cleared on the layers below. When only one adds, that
  // layer keeps it and the top layer does not add.
  const struct {
    bool first, second;
    bool top, firstLayer, secondLayer;
  } cases[] = {{true, true, true, false, false}, {true, false, false, true, false}, {false, false, false, false, false}};
  for (const auto& c : cases) {
    Entity* state = State("s");
    Set(state, "m_tAllowMoreThanOnce", true);
    LayerGroup(state, {Blend("a", 0, {"walk"}, c.first)});
    LayerGroup(state, {Blend("b", 3, {"walk"}, c.second)});
    // The pages of earlier rounds stay in the bank, so the checks read the top page, which is the
    // one just made.
    SetupPage(state);
    PageStruct page = Top(0);
    EXPECT_EQ(c.top, Get<bool>(TopLayerOf(page), "isAdditive")) << c.first << c.second;
    EXPECT_EQ(c.firstLayer, Get<bool>(Layer(page, 0).eAnimLayer().Get().Get(), "isAdditive"));
    EXPECT_EQ(c.secondLayer, Get<bool>(Layer(page, 3).eAnimLayer().Get().Get(), "isAdditive"));
  }
}

TEST_F(AnimationNewPageTest, TheLayerPickFollowsTheSeededRandomNumbers) {
  std::vector<int32_t> picked;
  for (int32_t seed = 1; seed <= 6; ++seed) {
    Bank(0).PageStructList().Get().Clear();
    Entity* state = State("s");
    // Each blend sits on the layer slot one above its place in the group, so the used slot tells
    // which blend was picked: a drawn 0 gives slot 1, a drawn 2 gives slot 3.
    LayerGroup(state, {Blend("one", 1, {"walk"}), Blend("two", 2, {"walk"}), Blend("three", 3, {"walk"})});
    CallScriptBuiltin(kRandSeedBuiltin, ScriptDiscard(), seed);
    const int32_t expected = Builtin(kRandIntegerBuiltin, 3) + 1;
    // Seeding again rewinds the generator, so the setup draws the same number that was just used
    // for the prediction. An extra random draw in the setup before the pick would shift the
    // sequence and could break this test.
    CallScriptBuiltin(kRandSeedBuiltin, ScriptDiscard(), seed);
    SetupPage(state);
    ASSERT_EQ(1, Top(0).AnimLayerStructIndexList().Size());
    EXPECT_EQ(expected, Top(0).AnimLayerStructIndexList()[0].Get()) << seed;
    picked.push_back(expected);
  }
  std::sort(picked.begin(), picked.end());
  // Six seeds must give at least two different picks. Otherwise a setup that ignored the random
  // number could pass whenever the predictions happened to be equal.
  EXPECT_GT(std::unique(picked.begin(), picked.end()) - picked.begin(), 1);
}

// --- Weight, ease-in and take-over.

TEST_F(AnimationNewPageTest, EaseInComesFromTheStateOrTheOverrideAndZeroOfEitherSwitchesAtOnce) {
  // Read the rows as state duration and override, then expected weight and duration. 0.5 with -1
  // fades over the state's own 0.5, and 0.5 with 0.3 fades over 0.3. A zero on either side gives
  // weight 1 and duration 0, so an override of 0.3 cannot make a state with duration 0 fade.
  const struct {
    float state, override_;
    float weight, duration;
  } cases[] = {{0.5f, -1.0f, 0.0f, 0.5f}, {0.5f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.3f, 1.0f, 0.0f}, {0.5f, 0.3f, 0.0f, 0.3f}};
  // A page below is needed to see a fade at all, since the bottom page of the bank is held at full
  // weight.
  SetupPage(Playing("base"));
  for (const auto& c : cases) {
    EndFrame();
    Entity* state = Playing("next", c.state);
    SetupPage(state, 0.0f, c.override_);
    EXPECT_FLOAT_EQ(c.weight, Top(0).nWeight()) << c.state << " " << c.override_;
    EXPECT_FLOAT_EQ(c.duration, Top(0).nEaseInDuration());
    // The bottom page stays fully weighted.
    EXPECT_FLOAT_EQ(1.0f, Page(0, 0).nWeight());
  }
}

// Re-entering a state that still has a page moves it to the top instead of adding a fifth page.
// The weights of the others have to change for the pose to stay the same. In the linear case b
// moves up with its share of 0.225. If d lies directly below it, d needs 0.25 / 0.775, about
// 0.323, to keep its 0.25.
TEST_F(AnimationNewPageTest, ReEnteringAFadingStateKeepsEveryStatesShareOfThePose) {
  for (bool soft : {false, true}) {
    SCOPED_TRACE(soft ? "soft" : "linear");
    Bank(0).PageStructList().Get().Clear();
    Entity* a = Playing("a");
    Entity* b = Playing("b", 1.0f);
    Entity* c = Playing("c", 1.0f);
    Entity* d = Playing("d", 1.0f);
    Set(b, "m_tSyncPlaypos", true);
    for (Entity* s : {b, c, d}) {
      Set(s, "m_tUseSoftBlend", soft);
      Set(s, "m_nblendpower", 2.0f);
    }
    SetupPage(a);
    const float weights[] = {0.6f, 0.5f, 0.25f};
    Entity* states[] = {b, c, d};
    for (int i = 0; i < 3; ++i) {
      EndFrame();
      SetupPage(states[i]);
      // Written after the setup, which starts a fading page at weight 0. This stands for pages
      // that are caught partway through their ease-in.
      Top(0).nWeight() = weights[i];
    }
    // Page 1 is b, the first page above a. Its 0.7 must win over the start position 0.1 that is
    // passed below.
    Page(0, 1).nPlayPos() = 0.7f;
    const auto before = Shares();
    EndFrame();
    SetupPage(b, 0.1f);
    ASSERT_EQ(4, Pages(0));
    EXPECT_EQ(b, TopState(0));
    EXPECT_FLOAT_EQ(0.7f, Top(0).nPlayPos());  // "Sync Playpos": the old page's position
    const auto after = Shares();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
      // Both lists are sorted by name, so equal indexes mean the same state. The soft round runs
      // the same check with a blend power of 2, where a layer's weight need not equal the page's
      // weight.
      EXPECT_EQ(before[i].first, after[i].first);
      EXPECT_NEAR(before[i].second, after[i].second, 1e-5f) << before[i].first;
    }
  }
  // Without "Sync Playpos" the re-entered page starts at the start position.
  Entity* e = Playing("e", 1.0f);
  EndFrame();
  SetupPage(e, 0.2f);
  Top(0).nWeight() = 0.5f;
  Top(0).nPlayPos() = 0.9f;
  EndFrame();
  // A state that is already on top is refused a new page, so f has to cover e before e can be
  // entered again.
  SetupPage(Playing("f", 1.0f));
  EndFrame();
  SetupPage(e, 0.2f);
  EXPECT_FLOAT_EQ(0.2f, Top(0).nPlayPos());
}

// The flag is the only thing that differs between the two rounds. When it is set, the covered
// page's blend weight is worked out again from the control value 0.5 before the new page goes on
// top.
TEST_F(AnimationNewPageTest, ASecondMainPageInOneFrameFirstRefreshesTheCoveredPage) {
  Values()[0] = 0.5f;  // the layer weight control
  for (bool sameFrame : {false, true}) {
    Bank(0).PageStructList().Get().Clear();
    Entity* first = Playing("first");
    SetupPage(first);
    // Taken before the second setup, because Top(0) is a different page afterwards.
    Entity* blend = Layer(Top(0), 0).eLayerBlend().Get().Get();
    // The 0 acts as a marker: if it is still there after the setup, the blend was not refreshed.
    Set(blend, "m_nMyWeight", 0.0f);
    // The first setup has turned forced updating on. It is switched off so that it cannot be the
    // cause of the refresh.
    Set(m_ctrl, "m_tforceupdate", false);
    ById<bool>(m_ctrl, kMainPageSetupId) = sameFrame;
    SetupPage(Playing("second"));
    EXPECT_FLOAT_EQ(sameFrame ? 0.5f : 0.0f, Get<float>(blend, "m_nMyWeight")) << sameFrame;
  }
}

// --- Refusals.

TEST_F(AnimationNewPageTest, APlayingStateAndAnOverlayUnderADisallowingMainStateGetNoPage) {
  Entity* main = Playing("main");
  Set(main, "m_tDisallowOverlays", true);
  SetupPage(main);
  Heard().clear();
  // The state is already playing and may not be entered twice, so this call must change nothing
  // and send nothing.
  SetupPage(main);
  EXPECT_EQ(1, Pages(0));
  Entity* over = Playing("over");
  Set(over, "m_tOverrideState", true);
  // The enter event makes the empty log a stronger check: a refused page must not fire its state's
  // events either.
  Entity* enter = Event("enter", 1, 0.0f);
  List(over, "m_eEventList").PushBack(EntityRef(enter));
  SetupPage(over);
  EXPECT_EQ(0, Pages(1));
  EXPECT_TRUE(Heard().empty());
  // Allowed once the main state allows overlays.
  Set(main, "m_tDisallowOverlays", false);
  SetupPage(over);
  EXPECT_EQ(1, Pages(1));
}

// --- Events.

TEST_F(AnimationNewPageTest, LeaveEventsThenEnterEventsAndPlayPositionEventsAtTheStartCountAsFired) {
  Entity* old = Playing("old");
  Entity* oldLeave = Event("old leave", 2, 0.0f);
  List(old, "m_eEventList").PushBack(EntityRef(oldLeave));
  Entity* oldBlendLeave = Event("old blend leave", 2, 0.0f);
  Entity* oldBlend = Blend("old action", 11, {"walk"});
  // A blend has an event list of its own, and its leave events fire together with the state's. The
  // expected order has the state's event first.
  Get<ScriptList<EntityRef>>(oldBlend, "m_eeventlist").PushBack(EntityRef(oldBlendLeave));
  LayerGroup(old, {oldBlend});
  SetupPage(old);
  Entity* next = Playing("next");
  Entity* at = Event("at start", 0, 0.4f);
  Entity* after = Event("after start", 0, 0.41f);
  Entity* total = Event("total", 3, 0.1f);
  Entity* enter = Event("enter", 1, 0.0f);
  // All four go on the state's list, but the enter event fires at once and is not watched, so the
  // watch list below has three entries in this order.
  for (Entity* e : {at, after, total, enter}) List(next, "m_eEventList").PushBack(EntityRef(e));
  Heard().clear();
  EndFrame();
  SetupPage(next, 0.4f);
  // Everything about the old state comes before anything about the new one. The number after an
  // event's name is the message's second argument: 1 for the two leave events, 0 for the enter
  // event. "at start" has no line, because it is marked as fired without being sent.
  EXPECT_EQ((Lines{"ear: end old", "ear: event old leave 1", "ear: event old blend leave 1", "ear: start next",
                   "ear: event enter 0", "ear: normal"}),
            Heard());
  const ScriptList<AnimationEventStruct> watched =
      Get<ScriptList<ScriptList<AnimationEventStruct>>>(m_ctrl, "_playposevents")[0].Get();
  ASSERT_EQ(3, watched.Size());
  // The page starts at 0.4. The event at 0.4 counts as already fired, the one at 0.41 is still to
  // come. The "total" event at 0.1 stays unfired although it lies before the start, so the start
  // position is not applied to trigger 3.
  const bool fired[] = {true, false, false};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(fired[k], watched[k].Get().tAlreadyFired().Get()) << k;
    EXPECT_FALSE(watched[k].Get().tDoExtraFire());
  }
}

// --- Physics mode, behaviours and the dual animation.

TEST_F(AnimationNewPageTest, AnAbsoluteStateHandsItsFirstSourceToThePhysicsAndAStateWithoutSlotZeroItsFirstLayers) {
  // With slot 0 in use, its first source is handed over. With only slot 4 in use, the source has
  // to come from the page's first used layer instead.
  for (int32_t slot : {0, 4}) {
    Heard().clear();
    Bank(0).PageStructList().Get().Clear();
    Entity* state = State("absolute");
    Set(state, "m_tIsAbsoluteAnimation", true);
    Set(state, "m_neaseinduration", 0.4f);
    Set(state, "m_tAllowMoreThanOnce", true);
    LayerGroup(state, {Blend("b", slot, {"walk"})});
    SetupPage(state);
    const EntityRef source = Layer(Top(0), slot).eBlendSourceList()[0].Get();
    ASSERT_NE(nullptr, source.Get());
    // The 0.4 is the state's ease-in duration. It is passed on although the page itself is the
    // bottom one and so does not fade.
    EXPECT_EQ((Lines{"ear: start absolute", "ear: absolute " + NameOf(source) + " 0.4"}), Heard()) << slot;
    // The bottom page's top layer is fully weighted whatever its slots.
    EXPECT_FLOAT_EQ(1.0f, Weight(TopLayerOf(Page(0, 0))));
  }
}

// The page does not use the state's behaviour nodes themselves. It makes a copy of each under the
// controller, and the templates only supply the settings.
TEST_F(AnimationNewPageTest, BehavioursAreClonedActivatedAndTheirShortestDelayStartsTheTimer) {
  // slow selects every bone (the default -1), quick only the head's: Init
  // sets the all-bones flag of the one and not of the other.
  Entity* slow = Node("BehaviorAnimation", "slow");
  Set(slow, "m_nBehaviorDelay", 0.5f);
  Set(slow, "m_nDefaultMusclePower", 3.0f);
  Entity* quick = Node("BehaviorAnimation", "quick");
  Set(quick, "m_nBehaviorDelay", 0.2f);
  Set(quick, "m_iSelectedBones", 1);
  // The templates are initialized by hand, before the page reads them, because the all-bones flag
  // checked further down is worked out by that step.
  for (Entity* b : {slow, quick}) Kit().Send(b, "initialize_local");
  Entity* state = Playing("ragdoll");
  List(state, "m_eAnimationBehaviorList").PushBack(EntityRef(slow));
  List(state, "m_eAnimationBehaviorList").PushBack(EntityRef(quick));
  Kit().ClearLog();
  SetupPage(state);
  PageStruct page = Top(0);
  ASSERT_EQ(2, page.eBehaviorList().Size());
  const float delays[] = {0.5f, 0.2f};
  // quick never sets its muscle power, so the 2 is the value the property has by default.
  const float powers[] = {3.0f, 2.0f};
  const int32_t bones[] = {-1, 1};
  std::vector<std::pair<Entity*, uint32_t>> asked;
  for (int i = 0; i < 2; ++i) {
    Entity* node = page.eBehaviorList()[i].Get().Get();
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(m_ctrl, Get<EntityRef>(node, "logicalParent").Get());
    EXPECT_EQ(GetScriptHandle(262), node->GetType()->GetScript());
    // The copies do not run their own script updates; the controller's page holds their delay and
    // blend-in timers, and both start at 0.
    EXPECT_FALSE(Get<bool>(node, "runScript"));
    EXPECT_EQ(m_ctrl, Get<EntityRef>(node, "_eAnimationCtrl").Get());
    // The copy took its template's settings.
    EXPECT_FLOAT_EQ(delays[i], Get<float>(node, "m_nBehaviorDelay"));
    EXPECT_FLOAT_EQ(powers[i], Get<float>(node, "m_nDefaultMusclePower"));
    EXPECT_EQ(bones[i], Get<int32_t>(node, "m_iSelectedBones"));
    EXPECT_FLOAT_EQ(0.0f, page.nBehaviorDelayTimerList()[i].Get());
    EXPECT_FLOAT_EQ(0.0f, page.nBehaviorMuscleBlendInTimerList()[i].Get());
    asked.push_back({node, ScriptMessageId(behavioranimation::kCloneBehavior.GetSignature())});
    asked.push_back({node, ScriptMessageId(behavioranimation::kActivate.GetSignature())});
  }
  // One flag for each behaviour, at the same index as the behaviour list: true for the one that
  // selects all bones, false for the one with a single selection.
  EXPECT_TRUE(page.tBehaviorRagdollTypeList()[0].Get());
  EXPECT_FALSE(page.tBehaviorRagdollTypeList()[1].Get());
  // Each copy is cloned, then activated by the controller, one after the other.
  std::vector<std::pair<Entity*, uint32_t>> received;
  for (const RecordedMessage& m : Kit().GetLog()) {
    for (const auto& a : asked) {
      // Only the clone and activate messages to the copies are kept, so other traffic cannot
      // disturb the comparison. The final equality also fails on a repeated message or a swapped
      // pair.
      if (m.receiver == a.first && m.messageId == a.second) {
        received.push_back(a);
        EXPECT_EQ(m_ctrl, m.sender);
      }
    }
  }
  EXPECT_EQ(asked, received);
  // The timer takes the smaller of the delays 0.5 and 0.2, so the first callback is due when the
  // quick behaviour is.
  EXPECT_FLOAT_EQ(0.2f, ById<float>(m_ctrl, kDelayTimerId).Get());
  // A top page without behaviours calls back at once and stops the timer.
  EndFrame();
  SetupPage(Playing("plain"));
  EXPECT_FLOAT_EQ(-1.0f, ById<float>(m_ctrl, kDelayTimerId).Get());
}

TEST_F(AnimationNewPageTest, AMasterStateAsksThePartnerAndEveryMainPageTellsItToLeaveSlaveMode) {
  // The ear is now both listener and partner, so the partner messages land in the same log and
  // their place among the state messages can be checked.
  Set(m_ctrl, "m_eanimationpartner", m_ear);
  Entity* master = Playing("master");
  Set(master, "m_iMasterOf", 40);
  SetupPage(master);
  const EntityRef source = Layer(Top(0), 0).eBlendSourceList()[0].Get();
  // Leaving slave mode comes before the old state ends and the new one starts. The request and the
  // slave state, id 40 with the first blend source, follow only once the master's page exists,
  // since that source is made with the page.
  EXPECT_EQ((Lines{"ear: leave slave mode ctrl", "ear: start master", "ear: normal", "ear: request partner ctrl",
                   "ear: goto slave mode 40 " + NameOf(source)}),
            Heard());
  Heard().clear();
  EndFrame();
  SetupPage(Playing("plain"));
  // A state that is master of nothing still tells the partner to leave slave mode, but sends no
  // request and no slave state.
  EXPECT_EQ((Lines{"ear: leave slave mode ctrl", "ear: end master", "ear: start plain", "ear: normal"}), Heard());
}

// --- Transitions.

TEST_F(AnimationNewPageTest, SyncMarkersMapThePlayPositionAndAShortRemoteListGivesNone) {
  Entity* t = Node("AnimationTransition", "t");
  Set(t, "m_tSuperSyncPos", true);
  auto markers = [&](const std::vector<float>& local, const std::vector<float>& remote) {
    // The local lists are handles to the transition's own lists, so clearing and filling them
    // edits the transition in place.
    ScriptList<float> l = Get<ScriptList<float>>(t, "m_nSuperSyncLocal");
    ScriptList<float> r = Get<ScriptList<float>>(t, "m_nSuperSyncRemote");
    l.Clear();
    r.Clear();
    for (float v : local) l.PushBack(v);
    for (float v : remote) r.PushBack(v);
  };
  // 0.4 lies halfway between the local markers 0.2 and 0.6, so it maps halfway between 0.5 and
  // 0.9, to 0.7. Positions before the first or after the last local marker take the first or last
  // remote one: 0.1 gives 0.5 and 0.8 gives 0.9. A result of -1 means the markers give no
  // position.
  const struct {
    std::vector<float> local, remote;
    float pos, expected;
  } cases[] = {
      {{0.2f, 0.6f}, {0.5f, 0.9f}, 0.4f, 0.7f},
      {{0.2f, 0.6f}, {0.5f, 0.9f}, 0.1f, 0.5f},
      {{0.2f, 0.6f}, {0.5f, 0.9f}, 0.8f, 0.9f},
      {{0.2f, 0.6f}, {0.5f, 0.9f}, 0.2f, 0.5f},
      {{}, {0.3f}, 0.5f, 0.3f},
      {{}, {}, 0.5f, -1.0f},
      // More local than remote markers: between two, no remote pair to map to.
      {{0.2f, 0.6f, 0.8f}, {0.5f}, 0.4f, -1.0f},
      {{0.2f, 0.6f, 0.8f}, {0.5f}, 0.9f, 0.5f},
      {{0.2f, 0.6f, 0.8f}, {0.5f}, 0.1f, 0.5f},
  };
  for (const auto& c : cases) {
    markers(c.local, c.remote);
    EXPECT_NEAR(c.expected, CallFor<float>(kTransitionPlayPos, EntityRef(t), c.pos), 1e-5f)
        << c.pos << " over " << c.local.size() << "/" << c.remote.size();
  }
  // The markers are still set and switched on here, so 0.35 shows that the transition's own
  // position comes first. With both options off, the result is -1 again.
  Set(t, "m_tOverridePlayPos", true);
  Set(t, "m_nplaypos", 0.35f);
  EXPECT_FLOAT_EQ(0.35f, CallFor<float>(kTransitionPlayPos, EntityRef(t), 0.4f));
  Set(t, "m_tOverridePlayPos", false);
  Set(t, "m_tSuperSyncPos", false);
  EXPECT_FLOAT_EQ(-1.0f, CallFor<float>(kTransitionPlayPos, EntityRef(t), 0.4f));
}

// The stay time of 0.5 at steps of 0.25 lasts two updates. The third finds the leave time used up
// and takes the transition.
TEST_F(AnimationNewPageTest, ATransitionWaitsForTheLeaveTimeAndFiresItsEventsWithOne) {
  Entity* a = Playing("a");
  Set(a, "m_nforcestaytime", 0.5f);
  Set(m_ctrl, "_ntimestep", 0.25f);
  Entity* b = Playing("b");
  // First in a's list: a transition whose only criterion holds through the
  // entry-only shortcut, which a's testing flag shuts off while a is asked.
  Entity* shortcut = Transition("a to c", a, Playing("c"));
  // Being first in the list, this transition would win if its criterion held. Ending in b
  // therefore proves that the shortcut was shut while a was asked.
  List(shortcut, "m_eCriteriaList").PushBack(EntityRef(EntryOnlyOf(a)));
  Entity* t = Transition("a to b", a, b);
  Entity* fired = Event("fired", 0, 0.9f);
  List(t, "m_eEventList").PushBack(EntityRef(fired));
  Set(t, "m_tOverrideEaseIn", true);
  Set(t, "m_neaseinduration", 0.0f);
  SetupPage(a);
  Kit().ClearLog();
  EXPECT_FLOAT_EQ(0.5f, Bank(0).nLeaveTime());
  const int framesHeld[] = {1, 2};
  for (int frame : framesHeld) {
    Call(kUpdate, 0, Bank(0));
    EXPECT_EQ(a, TopState(0)) << frame;
  }
  // The leave time reaches 0 in the second update, yet a is still playing after it; the change
  // comes with the next update.
  EXPECT_NEAR(0.0f, Bank(0).nLeaveTime().Get(), 1e-6f);
  Heard().clear();
  Call(kUpdate, 0, Bank(0));
  EXPECT_EQ(b, TopState(0));
  // The transition's event fires when the transition is taken, after the new page is set up. Its
  // own position of 0.9 plays no part in that.
  EXPECT_EQ((Lines{"ear: end a", "ear: start b", "ear: normal", "ear: event fired 1"}), Heard());
  // One normal pass a frame; the testing flag was on during each (b, not
  // c) and is off again.
  EXPECT_EQ(Lines(3, "command_get_valid_transition"), SearchAsked(a));
  EXPECT_FALSE((NamedPropertyRef<bool>(a, kTestingId, true).Get()));
}

TEST_F(AnimationNewPageTest, ATransitionToThePlayingStateNeedsAllowMoreThanOnce) {
  for (bool allow : {false, true}) {
    Bank(0).PageStructList().Get().Clear();
    Entity* a = Playing("a");
    Set(a, "m_tAllowMoreThanOnce", allow);
    Transition("a to a", a, a);
    SetupPage(a);
    EndFrame();
    // The result is false even in the round where a new page is made, so it must not be read as "a
    // transition was taken".
    EXPECT_FALSE(CallFor<bool>(kEvaluate, 0, Bank(0)));
    EXPECT_EQ(allow ? 2 : 1, Pages(0)) << allow;
  }
}

// The search goes step by step: the normal transitions, the group criteria, the fallback
// transitions, the state's fallback, and last the class's safety state. Each case lets one more
// step fail, and the list of asked messages shows where the search stopped.
TEST_F(AnimationNewPageTest, WithoutATransitionTheFallbacksAreTriedInOrder) {
  Entity* animationClass = Node("AnimationClass", "class");
  Entity* safety = Playing("safety");
  ById<EntityRef>(animationClass, kSafetyStateId) = EntityRef(safety);
  const Lines normal = {"command_get_valid_transition", "command_Group_criteria_met"};
  const Lines fallbackPass = {"command_get_valid_transition", "command_Group_criteria_met", "command_get_valid_transition"};
  const Lines all = {"command_get_valid_transition", "command_Group_criteria_met", "command_get_valid_transition",
                     "command_get_fallback_state"};
  const struct {
    const char* name;
    bool groupsMet, fallbackTransition, fallbackState, fallbackGroup;
    const char* expected;
    Lines asked;
  } cases[] = {
      {"the criteria hold", true, true, true, false, "a", normal},
      {"a fallback transition", false, true, true, false, "fallback target", fallbackPass},
      {"the fallback state", false, false, true, false, "fallback state", all},
      {"a fallback group's state", false, false, true, true, "group member", all},
      {"the class's safety state", false, false, false, false, "safety", all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bank(0).PageStructList().Get().Clear();
    Entity* a = Playing("a");
    // The safety state is found through the class set on the state. The controller's own class is
    // not set in this test.
    Set(a, "m_eAnimClass", animationClass);
    // a's group: its criteria hold or not.
    Entity* group = Group("a's group");
    Link(a, group);
    List(group, "m_eCriteriaList").PushBack(EntityRef(Fixed("group criterion", c.groupsMet)));
    if (c.fallbackTransition) {
      // Its only criterion holds through the entry-only shortcut: the
      // testing flag is off in the fallback pass.
      Entity* t = Transition("fallback", a, Playing("fallback target"), true);
      List(t, "m_eCriteriaList").PushBack(EntityRef(EntryOnlyOf(a)));
    }
    // The fallback node is made in every case but linked to a only when the case asks for it, so
    // an unlinked one must never be entered.
    Entity* fallback = c.fallbackGroup ? Group("fallback group") : Playing("fallback state");
    if (c.fallbackGroup) Link(Playing("group member"), fallback);
    if (c.fallbackState) Set(a, "m_eFallbackState", fallback);
    SetupPage(a);
    EndFrame();
    Kit().ClearLog();
    EXPECT_FALSE(CallFor<bool>(kEvaluate, 0, Bank(0)));
    EXPECT_STREQ(c.expected, TopState(0)->GetName());
    EXPECT_EQ(c.asked, SearchAsked(a));
    // A fallback group is asked for its valid state.
    if (c.fallbackGroup) {
      EXPECT_EQ(1, Kit().CountReceived(fallback, animationstategroup::kGetValidState.GetSignature()));
    }
  }
}

// At 0.5 the state is not even asked for a transition, as the empty list of asked messages shows.
// The end of the clip at 1.0 or a forced update opens the search, and the same transition is then
// taken.
TEST_F(AnimationNewPageTest, WithNoTransitionTestsAStateLeavesOnlyAtItsEndOrInAForcedUpdate) {
  const struct {
    float playPos;
    bool forced;
    bool leaves;
  } cases[] = {{0.5f, false, false}, {1.0f, false, true}, {0.5f, true, true}};
  for (const auto& c : cases) {
    Bank(0).PageStructList().Get().Clear();
    Entity* a = Playing("a");
    Set(a, "m_tNoTransitionTests", true);
    Transition("a to b", a, Playing("b"));
    SetupPage(a);
    EndFrame();
    Top(0).nPlayPos() = c.playPos;
    // Must come after SetupPage, which turns forced updating on itself; set earlier, the false of
    // the first two cases would be lost.
    Set(m_ctrl, "m_tforceupdate", c.forced);
    Kit().ClearLog();
    CallFor<bool>(kEvaluate, 0, Bank(0));
    EXPECT_STREQ(c.leaves ? "b" : "a", TopState(0)->GetName()) << c.playPos << c.forced;
    EXPECT_EQ(c.leaves ? Lines{"command_get_valid_transition"} : Lines(), SearchAsked(a));
  }
}

TEST_F(AnimationNewPageTest, AnEmptyOverrideBankTakesTheFirstOverrideStateWhoseCriteriaHold) {
  Entity* animationClass = Node("AnimationClass", "class");
  Set(m_ctrl, "m_eanimationclass", animationClass);
  Entity* closed = Group("closed group");
  List(closed, "m_eCriteriaList").PushBack(EntityRef(Fixed("never", false)));
  Entity* closedMember = Playing("closed member");
  Set(closedMember, "m_tOverrideState", true);
  Link(closedMember, closed);
  Entity* open = Group("open group");
  Entity* member = Playing("open member");
  Set(member, "m_tOverrideState", true);
  Link(member, open);
  Entity* unmet = Playing("unmet");
  List(unmet, "m_eCriteriaList").PushBack(EntityRef(Fixed("never either", false)));
  // met and later have no criteria of their own, so nothing keeps them out. Only their order in
  // the class's list decides between them.
  Entity* met = Playing("met");
  Entity* later = Playing("later");
  for (Entity* s : {unmet, met, later}) Set(s, "m_tOverrideState", true);
  for (Entity* e : {closed, open, unmet, met, later})
    List(animationClass, "m_eoverridestateslist").PushBack(EntityRef(e));
  EXPECT_FALSE(CallFor<bool>(kEvaluate, 1, Bank(1)));
  // One evaluation makes two pages: first the member of the open group, then met. later gets none
  // although nothing forbids it, because met comes before it in the list.
  ASSERT_EQ(2, Pages(1));
  EXPECT_EQ(member, Page(1, 0).eState().Get().Get());
  EXPECT_EQ(met, Page(1, 1).eState().Get().Get());
  // Only the group whose criteria hold is asked for its state.
  EXPECT_EQ(0, Kit().CountReceived(closed, animationstategroup::kGetValidState.GetSignature()));
  EXPECT_EQ(1, Kit().CountReceived(open, animationstategroup::kGetValidState.GetSignature()));
  // The main bank never searches the override states.
  EXPECT_FALSE(CallFor<bool>(kEvaluate, 0, Bank(0)));
  // The main bank stays empty although the class has override states to offer and the bank has no
  // page, which is the situation that filled bank 1 above.
  EXPECT_EQ(0, Pages(0));
}

// --- Forced states and slave mode.

TEST_F(AnimationNewPageTest, ForcedStatesWaitForTheEndOfTheUpdateAndTheLastOneWins) {
  Entity* animationClass = Node("AnimationClass", "class");
  Set(m_ctrl, "m_eanimationclass", animationClass);
  Entity* first = Playing("first");
  Entity* second = Playing("second");
  Entity* over = Playing("over");
  Set(over, "m_tOverrideState", true);
  // The list is indexed by state id and works as a handle, so writing to ids changes the class. Id
  // 7 is inside the resized list but has no state, which makes it an unknown id for the third
  // request below.
  ScriptList<EntityRef> ids = StateIds(animationClass);
  ids.Resize(8);
  ids[3] = EntityRef(first);
  ids[4] = EntityRef(second);
  ids[5] = EntityRef(over);
  SetupPage(Playing("base"));
  EndFrame();
  // Set by hand to imitate a request that arrives during an update. Such requests are only stored,
  // so the page list does not change while the update works on it.
  ById<bool>(m_ctrl, kInUpdateId) = true;
  Kit().SendValues(m_ctrl, "command_force_anim_always(iAnimState:integer,nOverrideBlending:number,nOverrideStartPlayPos:number)", 3,
                   0.0f, 0.25f);
  Kit().SendValues(m_ctrl, "command_force_anim_always(iAnimState:integer,nOverrideBlending:number,nOverrideStartPlayPos:number)", 4,
                   0.0f, 0.5f);
  Kit().SendValues(m_ctrl, "command_force_anim_always(iAnimState:integer,nOverrideBlending:number,nOverrideStartPlayPos:number)", 7,
                   0.0f, 0.5f);  // unknown: ignored
  EXPECT_STREQ("base", TopState(0)->GetName());
  EXPECT_TRUE(ById<bool>(m_ctrl, kToStatePendingId).Get());
  // There is room for one stored request, not a queue: id 4 with position 0.5 has replaced id 3
  // with 0.25, and the unknown id 7 has left both the state and the position alone.
  EXPECT_EQ(second, Get<EntityRef>(m_ctrl, "_etostate").Get());
  EXPECT_FLOAT_EQ(0.5f, Get<float>(m_ctrl, "_noverrideplaypos"));
  // Outside the update a forced state is set up at once.
  ById<bool>(m_ctrl, kInUpdateId) = false;
  // No update runs here to use up the stored request, so it is withdrawn by hand before the direct
  // case is tried.
  ById<bool>(m_ctrl, kToStatePendingId) = false;
  // This message takes the state itself instead of an id, so the class's id list is not needed for
  // it.
  Kit().SendValues(m_ctrl, "command_force_animstate_always(eAnimState:entity,nOverrideBlending:number,nOverrideStartPlayPos:number)",
                   EntityRef(first), 0.0f, 0.25f);
  EXPECT_EQ(first, TopState(0));
  EXPECT_FLOAT_EQ(0.25f, Top(0).nPlayPos());
  // An overlay only when none plays.
  Kit().SendValues(m_ctrl, "command_force_overlay_anim_if_none_playing(iAnimState:integer)", 5);
  // The state with id 5 has the override flag, so its page goes to bank 1 and the main page stays
  // as it is.
  EXPECT_EQ(over, TopState(1));
  Kit().SendValues(m_ctrl, "command_force_overlay_anim_if_none_playing(iAnimState:integer)", 5);
  EXPECT_EQ(1, Pages(1));
}

TEST_F(AnimationNewPageTest, GotoStateStartsAtTheBottomPagesPositionAndSlaveModeFollowsTheMaster) {
  Entity* animationClass = Node("AnimationClass", "class");
  Set(m_ctrl, "m_eanimationclass", animationClass);
  Entity* base = Playing("base");
  Set(base, "m_tIsLooping", true);
  SetupPage(base);
  // The position is written straight into the bottom page, and 0.3 differs from the default start
  // of 0, so the target can have it only from that page.
  Page(0, 0).nPlayPos() = 0.3f;
  EndFrame();
  Entity* target = Playing("target");
  Kit().SendValues(m_ctrl, "command_goto_state(eState:entity)", EntityRef(target));
  EXPECT_EQ(target, TopState(0));
  EXPECT_FLOAT_EQ(0.3f, Top(0).nPlayPos());
  EXPECT_TRUE(Top(0).tSynchronized());

  Entity* slave = Playing("slave");
  ScriptList<EntityRef> ids = StateIds(animationClass);
  // Id 40 must be a valid index, so the list needs 41 entries.
  ids.Resize(41);
  ids[40] = EntityRef(slave);
  // Stands for the blend source that another controller would pass along when it makes this one
  // its slave.
  Entity* master = Game().MakeNode("AnimBlendSource", "master source", CastToNodeClass(m_character));
  EndFrame();
  Kit().SendValues(m_ctrl, "command_goto_slave_mode(iAnimState:integer,eTempBlendSrc:entity)", 40, EntityRef(master));
  EXPECT_EQ(slave, TopState(0));
  // The controller keeps a reference to the master's source for as long as slave mode lasts.
  // Leaving the mode empties that reference, so the slave no longer depends on the master's node.
  EXPECT_EQ(master, ById<EntityRef>(m_ctrl, kSlaveSourceId).Get().Get());
  Kit().SendValues(m_ctrl, "command_leave_slave_mode(eDummy:entity)", EntityRef(m_ear));
  EXPECT_EQ(nullptr, ById<EntityRef>(m_ctrl, kSlaveSourceId).Get().Get());
}

}  // namespace animationnewpagetest
