// AnimationCtrl: its registration, start-up, queries and frame cycle, the
// cycle seen through a derived type that records the members it overrides.
#include <gtest/gtest.h>

#include <cstdio>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/registrationcheck.h"

namespace {

// --- A derived controller that records the frame cycle's members.
std::vector<std::string>& Calls() {
  // One list for the whole program, made on first use, because the recording functions have no
  // test object to write to. Tests clear it right before the step they measure.
  static std::vector<std::string> calls;
  return calls;
}
// The answers that the recording overrides give. They are globals for the same reason as the call
// list, and the fixture sets them back before each test.
bool g_important = true;
bool g_shown = true;
bool g_velocityDefined = false;

// An entity without a name and a missing entity both give "null", so a recorded line can always be
// built.
std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
// The %g format drops trailing zeros, which is why the expected lines read 7 and 0.25 and not
// 7.000000 and 0.250000.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}

struct RecordingCtrl : ScriptModule<RecordingCtrl, AnimationCtrl> {};
// These bodies replace those of AnimationCtrl and do nothing but record and answer. No page is
// made and no bank is advanced by them, so a test that needs a page has to add it itself.
struct RecordingFunctions : RecordingCtrl::Functions<RecordingFunctions> {
  void IsImportantActionPending(ScriptReply<bool> out) {
    Calls().push_back("IsImportantActionPending");
    out = g_important;
  }
  void IsShownOrClose(ScriptReply<bool> out) {
    Calls().push_back("IsShownOrClose");
    out = g_shown;
  }
  void Update(int32_t iBank, BankStruct sBank) {
    // The bank's leave time is recorded next to its index to show that the struct passed along
    // belongs to that index: 0 for bank 0 and 7 for bank 1.
    Calls().push_back("Update(" + std::to_string(iBank) + "," + Number(sBank.nLeaveTime()) + ")");
  }
  void PostUpdate() { Calls().push_back("PostUpdate"); }
  void CopyTmpListToControlActionList() { Calls().push_back("CopyTmpListToControlActionList"); }
  void ClearOneFrameEvents() { Calls().push_back("ClearOneFrameEvents"); }
  void TransitToState(EntityRef eToState, float nEaseIn, float nPlayPos) {
    Calls().push_back("TransitToState(" + NameOf(eToState) + "," + Number(nEaseIn) + "," + Number(nPlayPos) + ")");
  }
  void UpdatePageBlendsFaster(PageStruct sPage, bool tLastPage) {
    // A page is identified by the name of its state, so states in the frame tests need distinct
    // names.
    Calls().push_back("UpdatePageBlendsFaster(" + NameOf(sPage.eState()) + "," + (tLastPage ? "true" : "false") + ")");
  }
  void SetupNewPage(EntityRef eState, float nStartPos, bool tSynchronized, float nEaseIn, BankStruct sBank) {
    Calls().push_back("SetupNewPage(" + NameOf(eState) + "," + Number(nStartPos) + "," + (tSynchronized ? "true" : "false") +
                      "," + Number(nEaseIn) + ",bank " + Number(sBank.nLeaveTime()) + ")");
  }
};
using R = RecordingFunctions;
constexpr ScriptFunctionRef<&R::IsImportantActionPending> kRecImportant{"IsImportantActionPending():truth"};
constexpr ScriptFunctionRef<&R::IsShownOrClose> kRecShown{"IsShownOrClose():truth"};
constexpr ScriptFunctionRef<&R::Update> kRecUpdate{"Update(iBank:integer,sBank:bankstruct)"};
constexpr ScriptFunctionRef<&R::PostUpdate> kRecPostUpdate{"PostUpdate()"};
constexpr ScriptFunctionRef<&R::CopyTmpListToControlActionList> kRecCopy{"CopyTmpListToControlActionList()"};
constexpr ScriptFunctionRef<&R::ClearOneFrameEvents> kRecClear{"ClearOneFrameEvents()"};
// The signature text uses the controller's parameter names, which may differ from those of the C++
// function: nEaseIn is nOverrideEaseIn here. The types and their order have to agree.
constexpr ScriptFunctionRef<&R::TransitToState> kRecTransit{
    "TransitToState(eToState:entity,nOverrideEaseIn:number,nOverrideStartPlayPos:number)"};
constexpr ScriptFunctionRef<&R::UpdatePageBlendsFaster> kRecBlends{"UpdatePageBlendsFaster(sPage:pagestruct,tLastPage:truth)"};
constexpr ScriptFunctionRef<&R::SetupNewPage> kRecSetup{
    "SetupNewPage(eState:entity,nStartPos:number,tSynchronized:truth,nMyOverrideEaseIn:number,sBank:bankstruct)"};
struct RecordingRoot : RecordingCtrl::Block<RecordingRoot> {
  // Answers without recording, so velocity queries leave no entry in the call list.
  void OnIsVelocityDefined(ScriptReply<bool> out) { out = g_velocityDefined; }
  // What the force-update flag held when the action arrived.
  void OnFireAction(int32_t iAction) {
    // The flag is read at the moment the message arrives. That makes the order visible: had it
    // been raised after sending, the line would say false.
    Calls().push_back("command_fire_action(" + std::to_string(iAction) + ") after m_tforceupdate " +
                      (Property(animationctrl::kForceUpdate).Get() ? "true" : "false"));
  }
  void OnUnfireAction(int32_t iAction) { Calls().push_back("command_unfire_action(" + std::to_string(iAction) + ")"); }
};
Script* RegisterRecordingCtrl(int index) {
  // All entries are wrapped in Override, as each one replaces a member that AnimationCtrl already
  // has; whatever is not listed here keeps running the parent's code.
  return RegisterScriptModule<RecordingCtrl>(
      ScriptModuleHeader("RecordingAnimationCtrl", index).Parent("AnimationCtrl"),
      {
          Override(RootBlock<RecordingRoot>()),
          Override(On<&RecordingRoot::OnIsVelocityDefined>(animationctrl::kIsVelocityDefined)),
          Override(On<&RecordingRoot::OnFireAction>(animationctrl::kFireAction)),
          Override(On<&RecordingRoot::OnUnfireAction>(animationctrl::kUnfireAction)),
          Override(Function(kRecImportant, kAccessPrivate)),
          Override(Function(kRecShown, kAccessPrivate)),
          Override(Function(kRecUpdate, kAccessPrivate)),
          Override(Function(kRecPostUpdate, kAccessPrivate)),
          Override(Function(kRecCopy, kAccessPrivate)),
          Override(Function(kRecClear, kAccessPrivate)),
          Override(Function(kRecTransit, kAccessPrivate)),
          Override(Function(kRecBlends, kAccessPrivate)),
          Override(Function(kRecSetup, kAccessPrivate)),
      });
}
// Properties registered by their table ids.
const uint32_t kUseRealTimeId = 0x7f8a8ee0u;
// Set to true by the tests to queue a state, and expected to be false again once a frame has run
// it.
const uint32_t kToStatePendingId = 0x423f5ab4u;
// An index past AnimationCtrl's that the tests do not reach otherwise.
const int kRecordingIndex = 300;

class AnimationCtrlTest : public AnimationFixture {
public:
  // The list and the flags outlive a single test, so they are reset here before the recording
  // module is put in at its index.
  void RegisterExtraModules() override {
    Calls().clear();
    g_important = g_shown = true;
    g_velocityDefined = false;
    m_kit->OverrideModule(kRecordingIndex, &RegisterRecordingCtrl);
  }
  template <typename T>
  T Ask(Entity* e, const char* signature) {
    // The reply lands in these zeroed cells and is then read as T, so T has to be the type that
    // the message returns.
    ValueCell cells[8] = {};
    Kit().Send(e, signature, cells);
    return CellTraits<T>::Read(cells);
  }
  // A recording controller with a class whose default state is state.
  Entity* Recording(Entity* defaultState, const char* name = "rec") {
    // Passing null as the default state still gives the controller a class, but one without a
    // default state, for which initialize_external sets up no page. The frame tests use this to
    // add their pages themselves.
    Entity* ctrl = MakeController("RecordingAnimationCtrl", name);
    Entity* cls = Node("AnimationClass", "class");
    Set(cls, "m_edefaultanimstate", defaultState);
    Set(ctrl, "m_eanimationclass", cls);
    // Bank 1 is told apart by its leave time.
    Bank(1, ctrl).nLeaveTime() = 7.0f;
    return ctrl;
  }
  std::vector<std::string> Frame(Entity* ctrl = nullptr) {
    (void)ctrl;
    Calls().clear();
    // This steps the whole game and not one controller. The fixture's own m_ctrl takes part too,
    // but it is a plain AnimationCtrl and records nothing.
    m_kit->Step(0.1f);
    return Calls();
  }
};

REGISTRATION_TABLE(276) {
  const std::vector<ExpectedProperty> properties = {
#include "tests/game/animationcontrol/animationctrl_properties.inc"
  };
  const std::vector<ExpectedMember> members = {
#include "tests/game/animationcontrol/animationctrl_members.inc"
  };
  return {{"AnimationCtrl", 276, "Node", nullptr, false, false}, properties, members};
}

TEST_F(AnimationCtrlTest, RegistersItsFiftyNinePropertiesAndEightySevenMembers) {
  Script* script = GetScriptHandle(276);
  ASSERT_NE(nullptr, script);
  const auto differences =
      CheckRegisteredModule(276);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  EXPECT_EQ(87, script->GetMemberCount());
  EXPECT_EQ(5, script->GetRootBlock());
  const struct {
    int member;
    uint32_t id;
  } ids[] = {
#include "tests/game/animationcontrol/animationctrl_messageids.inc"
  };
  // The ids are compared by member index, so inserting or moving a member shifts all that follow
  // it and fails here even if no id changed.
  for (const auto& m : ids) EXPECT_EQ(m.id, script->GetMember(m.member)->GetMessageId()) << "member " << m.member;
}

TEST_F(AnimationCtrlTest, StartsWithTwoBanksTwoEventListsAndItsDataNode) {
  EXPECT_EQ(2, Banks(m_ctrl).Size());
  EXPECT_EQ(2, (Get<ScriptList<ScriptList<AnimationEventStruct>>>(m_ctrl, "_playposevents").Size()));
  EXPECT_EQ(m_data, Get<EntityRef>(m_ctrl, "m_eanimationdata").Get());
  EXPECT_EQ(0, Bank(0).PageStructList().Get().Size());
  // Queries of empty banks: none, 0, false; the orientation is the identity.
  EXPECT_EQ(nullptr, Ask<EntityRef>(m_ctrl, "command_get_animation_state_entity").Get());
  EXPECT_EQ(nullptr, Ask<EntityRef>(m_ctrl, "command_get_override_animation_state_entity").Get());
  EXPECT_EQ(0, Ask<int32_t>(m_ctrl, "command_get_animation_state_id"));
  EXPECT_EQ(0, Ask<int32_t>(m_ctrl, "command_get_override_state_id"));
  EXPECT_FALSE(Ask<bool>(m_ctrl, "command_is_absolute"));
  EXPECT_FALSE(Ask<bool>(m_ctrl, "command_is_velocity_defined"));
  EXPECT_EQ(0.0f, Ask<float>(m_ctrl, "command_get_main_state_weight"));
  EXPECT_EQ(0.0f, Ask<Vector>(m_ctrl, "command_get_velocity").x);
  const Quat identity = Ask<Quat>(m_ctrl, "command_get_absolute_orient");
  EXPECT_EQ(1.0f, identity.w);
  // The top pages answer.
  Entity* main = State("main");
  Set(main, "m_iStateID", 9);
  Set(main, "m_tIsAbsoluteAnimation", true);
  Set(main, "m_tAnimationDefinesRotation", true);
  Entity* overlay = State("overlay");
  Set(overlay, "m_iStateID", 4);
  // The page added last is the top one: "below" goes in before main, and the queries have to
  // answer with main and its id 9. The override queries read bank 1 instead and find overlay with
  // id 4.
  AddPage(0, State("below"));
  AddPage(0, main);
  AddPage(1, overlay);
  // Both velocities are set although the state defines just the rotation, so the zero velocity
  // below comes from the state's flags and not from an empty bank.
  Bank(0).vVelocity() = Vector(1.0f, 2.0f, 3.0f);
  Bank(0).nAngularVelocity() = 0.5f;
  EXPECT_EQ(main, Ask<EntityRef>(m_ctrl, "command_get_animation_state_entity").Get());
  EXPECT_EQ(9, Ask<int32_t>(m_ctrl, "command_get_animation_state_id"));
  EXPECT_EQ(overlay, Ask<EntityRef>(m_ctrl, "command_get_override_animation_state_entity").Get());
  EXPECT_EQ(4, Ask<int32_t>(m_ctrl, "command_get_override_state_id"));
  EXPECT_TRUE(Ask<bool>(m_ctrl, "command_is_absolute"));
  // Movement not defined by the state: no velocity; rotation defined.
  EXPECT_EQ(0.0f, Ask<Vector>(m_ctrl, "command_get_velocity").y);
  EXPECT_EQ(0.5f, Ask<float>(m_ctrl, "command_get_angular_velocity"));
}

TEST_F(AnimationCtrlTest, FiringAnActionRaisesTheForceUpdateFlagFirst) {
  Entity* ctrl = Recording(nullptr);
  // Lowered first, so that the "true" in the recorded line can only come from the firing call.
  Set(ctrl, "m_tforceupdate", false);
  Calls().clear();
  CallLib<void>(15, EntityRef(ctrl), 6);
  CallLib<void>(16, EntityRef(ctrl), 6);
  EXPECT_EQ((std::vector<std::string>{"command_fire_action(6) after m_tforceupdate true", "command_unfire_action(6)"}),
            Calls());
}

// The bank and its page stay the same between the two queries; only the derived answer changes.
// The velocity query thus has to ask through the overridable member and may not read the state's
// flag directly.
TEST_F(AnimationCtrlTest, ADerivedTestOfVelocityChangesTheVelocity) {
  Entity* ctrl = Recording(nullptr);
  AddPage(0, State("main"), 0.0f, 0.0f, ctrl);
  Bank(0, ctrl).vVelocity() = Vector(1.0f, 2.0f, 3.0f);
  EXPECT_EQ(0.0f, Ask<Vector>(ctrl, "command_get_velocity").y);
  g_velocityDefined = true;
  EXPECT_EQ(2.0f, Ask<Vector>(ctrl, "command_get_velocity").y);
}

// The trailing bank number tells where the page goes: 0 is the main bank, and 7 is bank 1, which
// takes override states. A group is resolved to its member, and the safety state steps in when a
// group has none.
TEST_F(AnimationCtrlTest, TheFirstPageIsTheDefaultStateAGroupsValidStateOrTheSafetyState) {
  Entity* state = State("default");
  Set(state, "m_nStartPlayPos", 0.25f);
  Entity* overrideState = State("override");
  Set(overrideState, "m_tOverrideState", true);
  Entity* group = Group("group");
  State("member", group);
  Entity* emptyGroup = Group("empty group");
  Entity* safety = State("safety");
  const struct {
    const char* name;
    Entity* defaultState;
    const char* expected;  // null: no page
  } cases[] = {
      {"a state", state, "SetupNewPage(default,0.25,false,-1,bank 0)"},
      {"an override state", overrideState, "SetupNewPage(override,0,false,-1,bank 7)"},
      {"a group", group, "SetupNewPage(member,0,false,-1,bank 0)"},
      {"a group without a state", emptyGroup, "SetupNewPage(safety,0,false,-1,bank 0)"},
      {"no default state", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entity* ctrl = Recording(c.defaultState);
    Entity* cls = Get<EntityRef>(ctrl, "m_eanimationclass").Get();
    // Set before initialize_external is sent, since that is where the first page is chosen. It is
    // present in all cases, so the last one also shows that a missing default state does not fall
    // back to it.
    NamedPropertyRef<EntityRef>(cls, animationdoubles::kSafetyStateId, true) = EntityRef(safety);
    Calls().clear();
    Kit().Send(ctrl, "initialize_external");
    std::vector<std::string> setups;
    for (const std::string& call : Calls())
      if (call.rfind("SetupNewPage", 0) == 0) setups.push_back(call);
    EXPECT_EQ(c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{}, setups);
  }
}

TEST_F(AnimationCtrlTest, EachFrameUpdatesBothBanksThenRunsAQueuedState) {
  Entity* ctrl = Recording(nullptr);
  Entity* visualisation = Node("AnimationVisualisationCtrl", "visualisation");
  Kit().SetPropertyValue(Game().Library(kAnimationLib), "g_eanimationvisualizationctrl", EntityRef(visualisation));
  Set(ctrl, "_tregisterforvisualization", true);
  Kit().Send(ctrl, "initialize_external");
  EXPECT_EQ(std::vector<std::string>{"visualisation: command_set_active_animation_ctrl_soft(rec)"}, animationdoubles::Log());
  // The written controller took it as its active control (property 17, by id).
  EXPECT_EQ(ctrl, NamedPropertyRef<EntityRef>(visualisation, 0x1b482a78u, true).Get().Get());
  Frame();  // the first pass waits a frame
  const std::vector<std::string> gates = {"IsImportantActionPending", "IsShownOrClose"};
  // Puts the two gate calls in front of the expected rest, as they are asked in each frame,
  // whatever they answer.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = gates;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  EXPECT_EQ(with({"Update(0,0)", "Update(1,7)", "ClearOneFrameEvents", "PostUpdate", "CopyTmpListToControlActionList"}),
            Frame());
  EXPECT_TRUE(Get<bool>(ctrl, "m_tupdated"));

  // A queued override state: its override page gets the blend update.
  Entity* queued = State("queued");
  Set(queued, "m_tOverrideState", true);
  AddPage(0, State("main"), 0.0f, 0.0f, ctrl);
  // The recorded TransitToState adds no page, so the page it would have made is put into bank 1 by
  // hand. The blend update then finds it as that bank's top page.
  AddPage(1, queued, 0.0f, 0.0f, ctrl);
  NamedPropertyRef<bool>(ctrl, kToStatePendingId, true) = true;
  Set(ctrl, "_etostate", queued);
  Set(ctrl, "_noverrideblendin", 0.5f);
  Set(ctrl, "_noverrideplaypos", 0.25f);
  Set(ctrl, "m_tforceupdate", true);
  // The queued state runs after both banks are updated and PostUpdate is done, and before the
  // action list is copied. The 0.5 and 0.25 are the override values set above.
  EXPECT_EQ(with({"Update(0,0)", "Update(1,7)", "ClearOneFrameEvents", "PostUpdate", "TransitToState(queued,0.5,0.25)",
                  "UpdatePageBlendsFaster(queued,true)", "CopyTmpListToControlActionList"}),
            Frame());
  EXPECT_FALSE(NamedPropertyRef<bool>(ctrl, kToStatePendingId, true).Get());
  // The force flag was raised before the frame and must be lowered by it, or it would still hold
  // in the next one.
  EXPECT_FALSE(Get<bool>(ctrl, "m_tforceupdate"));

  // Neither gate: no update, but the queued state still runs (a main state
  // gets bank 0's top page); both gates are asked even when the first holds.
  g_important = g_shown = false;
  NamedPropertyRef<bool>(ctrl, kToStatePendingId, true) = true;
  Set(ctrl, "_etostate", State("plain"));
  // The 0.5 and 0.25 are still those set for the earlier queued state. The page is main and not
  // plain, because the recorded transition leaves bank 0 as it was.
  EXPECT_EQ(with({"TransitToState(plain,0.5,0.25)", "UpdatePageBlendsFaster(main,true)", "CopyTmpListToControlActionList"}),
            Frame());
  EXPECT_FALSE(Get<bool>(ctrl, "m_tupdated"));
  // The other gate stays false, so this frame shows that one of the two is enough for the update.
  // The queue was emptied by the frame before, so no transition appears.
  g_important = true;
  EXPECT_EQ(with({"Update(0,0)", "Update(1,7)", "ClearOneFrameEvents", "PostUpdate", "CopyTmpListToControlActionList"}),
            Frame());
}

TEST_F(AnimationCtrlTest, TheFrameStepFollowsTheGameOrTheRealClockAndTheSpeedFactors) {
  Entity* cls = Node("AnimationClass", "class");
  Set(cls, "m_nspeedfactor", 2.0f);
  Entity* classless = m_ctrl;
  Entity* ctrl = MakeController("AnimationCtrl", "timed");
  Set(ctrl, "m_eanimationclass", cls);
  Set(ctrl, "m_nspeedfactor", 1.5f);
  Kit().Send(ctrl, "initialize_external");
  Kit().Send(classless, "initialize_external");
  // The controller's factor is multiplied by that of its class, 1.5 * 2 = 3; without a class its
  // own factor of 1 stands alone.
  EXPECT_FLOAT_EQ(3.0f, Get<float>(ctrl, "_nspeedfactor"));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(classless, "_nspeedfactor"));
  Game().SetTimeMultiplier(0.5f);
  // Two frames are needed because the first pass waits one. Game time is halved, so a step of 0.1
  // gives 0.05; the speed factor of 3 is not part of the stored time step.
  Game().StepFrames(2, 0.1f);
  EXPECT_FLOAT_EQ(0.05f, Get<float>(ctrl, "_ntimestep"));
  // Switches just this controller to the real clock. It then sees the full 0.1, while the
  // classless one keeps following the halved game time in the same frame.
  NamedPropertyRef<bool>(ctrl, kUseRealTimeId, true) = true;
  Game().Step(0.1f);
  EXPECT_FLOAT_EQ(0.1f, Get<float>(ctrl, "_ntimestep"));
  EXPECT_FLOAT_EQ(0.05f, Get<float>(classless, "_ntimestep"));
  // The per-frame update keeps the factors (a controller without class: 1).
  EXPECT_FLOAT_EQ(3.0f, Get<float>(ctrl, "_nspeedfactor"));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(classless, "_nspeedfactor"));
}

}  // namespace
