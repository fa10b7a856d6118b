// The doubles kit for game modules: strict doubles fail on an unexpected
// message, the registration checker passes written modules and names a
// wrong column, and the stepper moves the frame clock and WorldLib's clocks
// by the scene's time multiplier.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/script/interface/datatype.h"
#include "tests/support/characterexpectations.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace gamekittest {

// A double of a module that is not written: it answers one message from test state.
int32_t g_answer = 0;
struct KitDouble : ScriptModule<KitDouble> {};
constexpr ScriptMessage<int32_t()> kKitAsk{"command_kit_ask:integer"};
// No block in this document registers a handler for this message. Sending it to a KitDouble is how
// the first test provokes a strict failure, so giving it a handler would break that test.
constexpr ScriptMessage<void()> kKitUnknown{"command_kit_unknown"};
struct KitDoubleRoot : KitDouble::Block<KitDoubleRoot> {
  // Reads g_answer at the moment of delivery, so a test sets it before sending. It is a namespace
  // variable that SetUp does not reset; a test that relies on the answer has to assign its own
  // value.
  void OnAsk(ScriptReply<int32_t> out) { out = g_answer; }
};
// A sender written in the authoring form.
struct KitSender : ScriptModule<KitSender> {};
const KitSender::Property<EntityRef> kKitTarget{"kitTarget:entity", nullptr, nullptr};
// The default text -1 differs from the 42 the test uses, so a kitGot of 42 shows that the ask
// reached the double and its answer was stored.
const KitSender::Property<int32_t> kKitGot{"kitGot:integer", "-1", nullptr};
// The signature names its parameter, while the tests send "KitGo(truth)". Both forms must lead to
// the same message id, so the parameter name is not part of what identifies a message.
constexpr ScriptMessage<void(bool)> kKitGo{"KitGo(unknown:truth)"};
struct KitSenderRoot : KitSender::Block<KitSenderRoot> {
  // The ask runs on both paths and writes its answer into kitGot. Only a true argument adds the
  // second send. With true the target therefore gets one message it handles and one it does not,
  // which gives exactly one strict failure.
  void OnGo(bool unknown) {
    HANDLER_ASK(Property(kKitGot), Property(kKitTarget).Get(), kKitAsk);
    if (unknown) HANDLER_SEND(Property(kKitTarget).Get(), kKitUnknown);
  }
};

// Builds a fresh kit for each test, chooses the WorldLib double before Start and registers its two
// small modules after it. Module numbers 600 and 601 are thus taken in every test of this fixture;
// the tap test continues with 602 and 603, and a further module needs another number.
class GameKitTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    // ASSERT rather than EXPECT: a failed assertion in SetUp ends it at once and gtest skips the
    // test body, so no test goes on with a kit that did not start.
    ASSERT_TRUE(m_kit->Start());
    // The text "a later issue" is carried into the failure message of the strict double, where the
    // first test looks for it. Changing it here means changing it there.
    ASSERT_NE(nullptr, m_kit->RegisterStrictDouble<KitDouble>(ScriptModuleHeader("KitDouble", 600).Base("Node"),
                                                               "a later issue", {RootBlock<KitDoubleRoot>(), On<&KitDoubleRoot::OnAsk>(kKitAsk)}));
    ASSERT_NE(nullptr, RegisterScriptModule<KitSender>(ScriptModuleHeader("KitSender", 601).Base("Node"),
                                                       {RootBlock<KitSenderRoot>(), On<&KitSenderRoot::OnGo>(kKitGo)}));
  }
  std::unique_ptr<GameModuleKit> m_kit;
};

TEST_F(GameKitTest, AStrictDoubleAnswersFromTestStateAndFailsOnAnUnexpectedMessage) {
  Entity* target = m_kit->Make("KitDouble", "double");
  Entity* sender = m_kit->Make("KitSender", "sender");
  ASSERT_TRUE(target && sender);
  // Without a target the sender has nobody to ask, so this link comes before the first KitGo.
  m_kit->Kit().SetPropertyValue(sender, "kitTarget", EntityRef(target));
  g_answer = 42;
  m_kit->Kit().SendValues(sender, "KitGo(truth)", false);
  EXPECT_EQ(42, m_kit->Kit().Property<int32_t>(sender, "kitGot"));
  EXPECT_TRUE(m_kit->GetStrictFailures().empty());
  // Turned off just before the failure that is wanted. From here a strict failure is only
  // collected in GetStrictFailures, where the test can inspect it, instead of failing this test as
  // well.
  m_kit->SetReportStrictFailures(false);
  m_kit->Kit().SendValues(sender, "KitGo(truth)", true);
  // One failure after two KitGo calls: the asks in both were handled, and only the extra message
  // of the second call was unexpected. The assertion also guards the [0] accesses below.
  ASSERT_EQ(1u, m_kit->GetStrictFailures().size());
  // A message no handler registered is named by its id.
  char id[16];
  // The format must match the failure text exactly: upper-case hex digits, padded with zeros to
  // eight. With the 0x prefix and the terminator that is 11 characters, which fits the 16 of the
  // buffer.
  std::snprintf(id, sizeof(id), "0x%08X", ScriptMessageId("command_kit_unknown"));
  EXPECT_NE(std::string::npos, m_kit->GetStrictFailures()[0].find(std::string("KitDouble got the unexpected message ") + id))
      << m_kit->GetStrictFailures()[0];
  EXPECT_NE(std::string::npos, m_kit->GetStrictFailures()[0].find("a later issue"));
}

// Two correct registrations must give an empty list of complaints, then one altered expectation
// must give exactly one. The second half shows that the empty lists come from a comparison that
// does notice differences.
TEST_F(GameKitTest, TheCheckerPassesWrittenModulesAndNamesAWrongDescriptor) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(GetScriptHandle(26), kCharacterLibType, CharacterLibProperties(), CharacterLibMembers()));
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(GetScriptHandle(168), kCharacterDefType, CharacterDefProperties(), CharacterDefMembers()));
  std::vector<ExpectedProperty> wrong = CharacterDefProperties();
  // Changes one descriptor in a local copy of the expected table, so the real registration and the
  // other tests are unaffected. Index 23 is repeated in the message checked below and has to move
  // with the property.
  wrong[23].descriptor = "control=slider|min=0.1|max=2.0|caption=WeaponPickUpRange|category=World Interaction";
  const std::vector<std::string> found = CheckRegistration(GetScriptHandle(168), kCharacterDefType, wrong);
  ASSERT_EQ(1u, found.size());
  // Comparing find with 0 asks that the line begins with this text; a match further along would
  // fail. The rest of the line is left open and printed if the check fails.
  EXPECT_EQ(0u, found[0].find("property 23 m_nweaponpickuprange: descriptor")) << found[0];
}

// The type line's second flag, stated wrong either way, is named.
TEST_F(GameKitTest, TheCheckerNamesASecondFlagThatDiffers) {
  // A copy of the correct expectation with only the flag changed, so the single line expected
  // below can have no other cause.
  ExpectedType flagged = kCharacterDefType;
  flagged.secondFlag = true;
  EXPECT_EQ(std::vector<std::string>{"type: second flag missing"},
            CheckRegistration(GetScriptHandle(168), flagged, CharacterDefProperties()));
  // The waypoint controller carries the flag; its properties are not stated here.
  auto flagLines = [](const ExpectedType& type) {
    std::vector<std::string> lines;
    // The property list passed here is empty, so lines about other differences may come back too.
    // Keeping just those that mention the second flag limits the comparison to what this test is
    // about.
    for (const std::string& line : CheckRegistration(GetScriptHandle(134), type, {}))
      if (line.find("second flag") != std::string::npos) lines.push_back(line);
    return lines;
  };
  // The opposite direction: the expectation says false while the module carries the flag, so the
  // line reads "set" instead of "missing". The next call differs in the last brace value alone and
  // must leave no flag line.
  EXPECT_EQ(std::vector<std::string>{"type: second flag set"},
            flagLines({"WaypointController", 134, "Node", nullptr, false, false}));
  EXPECT_EQ(std::vector<std::string>(), flagLines({"WaypointController", 134, "Node", nullptr, false, true}));
}

// The frame clock holds the deltas of the latest step, while the two WorldLib clocks add up over
// all steps. Only the game clock and scaledDelta follow the multiplier; the real clock and
// realDelta take the step as given.
TEST_F(GameKitTest, TheStepperMovesTheClocksByTheTimeMultiplier) {
  m_kit->Step(0.5f);
  EXPECT_FLOAT_EQ(0.5f, GetFrameClock().scaledDelta);
  EXPECT_FLOAT_EQ(0.5f, WorldLibGameClock());
  EXPECT_FLOAT_EQ(0.5f, WorldLibRealClock());
  // A multiplier of 0 acts as a pause. The 0.25 step leaves the game clock at 0.5 but takes the
  // real clock from 0.5 to 0.75.
  m_kit->SetTimeMultiplier(0.0f);
  m_kit->Step(0.25f);
  EXPECT_FLOAT_EQ(0.0f, GetFrameClock().scaledDelta);
  EXPECT_FLOAT_EQ(0.25f, GetFrameClock().realDelta);
  EXPECT_FLOAT_EQ(0.5f, WorldLibGameClock());
  EXPECT_FLOAT_EQ(0.75f, WorldLibRealClock());
  // At double speed the 0.25 step adds 0.5 to the game clock and 0.25 to the real one. That makes
  // 0.5 + 0.5 and 0.75 + 0.25, so both meet at 1.0.
  m_kit->SetTimeMultiplier(2.0f);
  m_kit->Step(0.25f);
  EXPECT_FLOAT_EQ(1.0f, WorldLibGameClock());
  EXPECT_FLOAT_EQ(1.0f, WorldLibRealClock());
}

TEST_F(GameKitTest, SeedPlatformAndConfiguration) {
  m_kit->Seed(7);
  const int32_t first = Builtin(kRandIntegerBuiltin, 1000000);
  // Seeding again with the same number has to restart the sequence, so the next draw equals the
  // first. Without this call the second draw would simply be the following number of the sequence.
  m_kit->Seed(7);
  EXPECT_EQ(first, Builtin(kRandIntegerBuiltin, 1000000));
  for (int32_t platform = 0; platform <= 3; ++platform) {
    m_kit->SetPlatformId(platform);
    EXPECT_EQ(platform, Builtin(kGetPlatformIdBuiltin));
  }
  // The value is stored as text and read back through the truth builtin. A key that was not set
  // reads as false and is not an error.
  m_kit->SetConfig("old_dodge", "true");
  EXPECT_TRUE(Builtin(kGetConfigTruthBuiltin, "old_dodge"));
  EXPECT_FALSE(Builtin(kGetConfigTruthBuiltin, "absent_key"));
}

TEST_F(GameKitTest, TheCheckerRecomputesMessageIdsAndNamesAWrongId) {
  std::vector<ExpectedMember> members = CharacterDefMembers();
  // Stating the right id changes nothing in the result: the list stays empty. This is the control
  // for the wrong id that follows, which differs in its last digit only.
  members[4].messageId = 0x7cdedb82u;  // initialize_local
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(GetScriptHandle(168), kCharacterDefType, CharacterDefProperties(), members));
  // One wrong id gives two lines, because the checker compares it twice: with the id computed from
  // the stated signature, and with the id the module registered. The first line tells a maintainer
  // that the table itself is mistaken.
  members[4].messageId = 0x7cdedb83u;
  const std::vector<std::string> found = CheckRegistration(GetScriptHandle(168), kCharacterDefType, CharacterDefProperties(), members);
  EXPECT_EQ((std::vector<std::string>{"member 4 initialize_local: table id 0x7cdedb83 is not the signature's 0x7cdedb82",
                                      "member 4 initialize_local: message id 0x7cdedb82 != 0x7cdedb83"}),
            found);
  // A seeded wrong property id names the property.
  std::vector<ExpectedProperty> properties = CharacterDefProperties();
  // Property ids get one line where a wrong member id gets two. The line begins with the index and
  // name of the property and ends its comparison with the wrong value written here.
  properties[2].id = 0x12345678u;
  const std::vector<std::string> wrongId = CheckRegistration(GetScriptHandle(168), kCharacterDefType, properties);
  ASSERT_EQ(1u, wrongId.size());
  EXPECT_EQ(0u, wrongId[0].find(std::string("property 2 ") + properties[2].name + ": id 0x")) << wrongId[0];
  EXPECT_NE(std::string::npos, wrongId[0].find("!= 0x12345678")) << wrongId[0];
}

// --- The delivery tap: what a tapped type receives, with its arguments, in
// the order the deliveries start.
struct TapTarget : ScriptModule<TapTarget> {};
// The entity to pass a message on to. It is null by default, which ends the chain in OnAsk.
const TapTarget::Property<EntityRef> kTapNext{"tapNext:entity", nullptr, nullptr};
// One parameter of each of seven kinds, so that one message exercises the log's formatting. The
// expected lines show the first six: the quaternion appears only as q, and the string after it as
// three dots.
constexpr ScriptMessage<void(float, int32_t, bool, EntityRef, Vector, Quat, ScriptText)> kTapAll{
    "command_Tap_All(nValue:number,iValue:integer,tValue:truth,eValue:entity,vValue:vector,qValue:quaternion,sValue:string)"};
constexpr ScriptMessage<Vector(int32_t, EntityRef)> kTapAsk{"command_Tap_Ask(iValue:integer,eValue:entity):vector"};
// The mixed case is deliberate test material. The test sends and counts these messages in lower
// case, while the log must show the spelling registered here.
constexpr ScriptMessage<void(int32_t)> kTapPassed{"command_tap_PASSED(iValue:integer)"};
struct TapTargetRoot : TapTarget::Block<TapTargetRoot> {
  void OnAll(float, int32_t, bool, EntityRef, Vector, Quat, ScriptText) {}
  // Sends on to the next one before it answers.
  void OnAsk(ScriptReply<Vector> out, int32_t value, EntityRef) {
    // The first Get yields the entity reference and the second the entity, so a null link skips
    // the send. The value goes on raised by one: 41 arrives at the child as 42. Sending before the
    // answer is written nests one delivery inside another, which lets the test see that lines are
    // logged when a delivery starts, not when it ends.
    if (Property(kTapNext).Get().Get()) HANDLER_SEND(Property(kTapNext).Get(), kTapPassed, value + 1);
    out = Vector(1.0f, 2.0f, 3.0f);
  }
  void OnPassed(int32_t) {}
};
// Registers no members of its own, so it answers with the handlers of TapTarget. It shows that a
// tap on a type also covers the types derived from it.
struct TapChild : ScriptModule<TapChild, TapTarget> {};

TEST_F(GameKitTest, TheTapLogsTheArgumentsOfTappedTypesAsTheirDeliveriesStart) {
  ASSERT_NE(nullptr, RegisterScriptModule<TapTarget>(ScriptModuleHeader("TapTarget", 602).Base("Node"),
                                                     {RootBlock<TapTargetRoot>(), On<&TapTargetRoot::OnAll>(kTapAll),
                                                      On<&TapTargetRoot::OnAsk>(kTapAsk), On<&TapTargetRoot::OnPassed>(kTapPassed)}));
  ASSERT_NE(nullptr, RegisterScriptModule<TapChild>(ScriptModuleHeader("TapChild", 603).Base("Node").Parent("TapTarget"), {}));
  Entity* first = m_kit->Make("TapTarget", "first");
  Entity* child = m_kit->Make("TapChild", "child");
  Entity* other = m_kit->Make("KitSender", "other");
  ASSERT_TRUE(first && child && other);
  // Only first has a link. The child's own tapNext stays null, so an ask sent to first passes on
  // one message and stops there.
  m_kit->Kit().SetPropertyValue(first, "tapNext", EntityRef(child));
  std::vector<std::string> lines;
  // The callback keeps a reference to the local vector, so the tap must have ended before this
  // test body returns. The call with an empty list near the end does that.
  m_kit->Kit().TapDeliveries({"TapTarget"}, [&lines](const std::string& line) { lines.push_back(line); });
  ScriptKit& kit = m_kit->Kit();
  kit.SendValues(first, "command_tap_all(number,integer,truth,entity,vector,quaternion,string)", 0.25f, int32_t(-3), true,
                 EntityRef(other), Vector(1.5f, 0.0f, -2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), ScriptText("text"));
  // The second call covers the edge forms of the log: a tiny number in exponent form, a zero
  // integer, false, and an empty entity reference written as null.
  kit.SendValues(child, "command_tap_all(number,integer,truth,entity,vector,quaternion,string)", 1e-6f, int32_t(0), false,
                 EntityRef(), Vector(0.0f, 0.0f, 0.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), ScriptText(""));
  // The result cells come first; the arguments are read after them.
  ValueCell cells[8] = {};
  // Vector may take more than one cell, so the offset of the first argument comes from its traits
  // and is not written as a number. The integer goes to cells[result] and the entity to the cell
  // after it; result + 2 must stay within the 8 cells.
  const int result = CellTraits<Vector>::kCells;
  CellTraits<int32_t>::Write(cells + result, 41);
  SetCellPointer(cells + result + 1, child);
  ASSERT_TRUE(kit.Send(first, "command_tap_ask(integer,entity):vector", cells));
  // The handler answers (1, 2, 3), so y is 2. It proves the answer came back through the front
  // cells although another message was sent in between.
  EXPECT_FLOAT_EQ(2.0f, CellTraits<Vector>::Read(cells).y);
  // Untapped types stay out; a message no handler takes keeps its registered name.
  kit.SendValues(other, "KitGo(truth)", false);
  // No handler takes this message, and the return value is deliberately not asserted. What counts
  // is that the tap still logs it, by name and with empty parentheses.
  kit.Send(first, "command_tap_nobody");
  EXPECT_EQ((std::vector<std::string>{
                "first: command_Tap_All(0.25,-3,true,other,(1.5,0,-2),q,...)",
                "child: command_Tap_All(1e-06,0,false,null,(0,0,0),q,...)",
                "first: command_Tap_Ask(41,child)",
                "child: command_tap_PASSED(42)",
                "first: command_tap_nobody()"}),
            lines);
  // Without what they send one another: only what reached them from elsewhere.
  lines.clear();
  // The final false leaves out messages that tapped entities send to each other. The ask sent by
  // the test is still logged, while the message first sends on to child is not.
  kit.TapDeliveries({"TapTarget"}, [&lines](const std::string& line) { lines.push_back(line); }, false);
  // Only the integer is rewritten. The answer of the earlier ask went into the cells before it, so
  // the entity argument is still in place, as the expected line with child shows.
  CellTraits<int32_t>::Write(cells + result, 7);
  ASSERT_TRUE(kit.Send(first, "command_tap_ask(integer,entity):vector", cells));
  EXPECT_EQ((std::vector<std::string>{"first: command_Tap_Ask(7,child)"}), lines);
  // Two, because both asks passed a message on: 42 from the first and 8 from this one. The filter
  // affects the log lines, not the delivery.
  EXPECT_EQ(2, kit.CountReceived(child, "command_tap_passed(integer)")) << "the passed-on message is still delivered";
  // An empty list ends the tap; the kit's own record goes on.
  const size_t recorded = kit.GetLog().size();
  kit.TapDeliveries({}, [&lines](const std::string& line) { lines.push_back(line); });
  kit.SendValues(child, "command_tap_passed(integer)", 1);
  EXPECT_EQ(1u, lines.size());
  EXPECT_EQ(recorded + 1, kit.GetLog().size());
}

// --- The behaviour rule, against a Behavior of 4 properties and 24 members.
struct RuleBehavior : ScriptModule<RuleBehavior> {};
const RuleBehavior::Property<EntityRef> kRuleRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};
const RuleBehavior::Property<EntityRef> kRulePerception{"m_ePerception:entity", nullptr, nullptr, 3};
const RuleBehavior::Property<EntityRef> kRuleHandler{"m_eBehaviorHandler:entity", nullptr, nullptr, 3};
const RuleBehavior::Property<EntityRef> kRuleBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};
// Message i is registered as member i + 1, because the root block takes place 0. That is why the
// test speaks of rule_4 as member 5.
constexpr ScriptMessage<void()> kRuleMessages[] = {
    ScriptMessage<void()>{"rule_0"},  ScriptMessage<void()>{"rule_1"},  ScriptMessage<void()>{"rule_2"},
    ScriptMessage<void()>{"rule_3"},  ScriptMessage<void()>{"rule_4"},  ScriptMessage<void()>{"rule_5"},
    ScriptMessage<void()>{"rule_6"},  ScriptMessage<void()>{"rule_7"},  ScriptMessage<void()>{"rule_8"},
    ScriptMessage<void()>{"rule_9"},  ScriptMessage<void()>{"rule_10"}, ScriptMessage<void()>{"rule_11"},
    ScriptMessage<void()>{"rule_12"}, ScriptMessage<void()>{"rule_13"}, ScriptMessage<void()>{"rule_14"},
    ScriptMessage<void()>{"rule_15"}, ScriptMessage<void()>{"rule_16"}, ScriptMessage<void()>{"rule_17"},
    ScriptMessage<void()>{"rule_18"}, ScriptMessage<void()>{"rule_19"}, ScriptMessage<void()>{"rule_20"},
    ScriptMessage<void()>{"rule_21"}, ScriptMessage<void()>{"rule_22"}};
struct RuleRoot : RuleBehavior::Block<RuleRoot> {
  void OnAny() {}
};
// The one function, registered last as member 23. Its parameter is a number, the detail in which
// the lookalike's function differs.
struct RuleFunctions : RuleBehavior::Functions<RuleFunctions> {
  void Fn(float) {}
};
constexpr ScriptFunctionRef<&RuleFunctions::Fn> kRuleFn{"rule_fn(a:number)"};
// Has the form OverrideModule needs: the kit supplies the index and gets the script back. The list
// order is what the rule compares: the root at 0, the messages m[0] to m[21] at 1 to 22, the
// function at 23. Inserting anything in between shifts every later member and the indices in the
// test.
Script* RegisterRuleBehavior(int index) {
  using B = RuleRoot;
  const auto& m = kRuleMessages;
  return RegisterScriptModule<RuleBehavior>(
      ScriptModuleHeader("Behavior", index).Base("Node"),
      {RootBlock<B>(), On<&B::OnAny>(m[0]), On<&B::OnAny>(m[1]), On<&B::OnAny>(m[2]), On<&B::OnAny>(m[3]),
       On<&B::OnAny>(m[4]), On<&B::OnAny>(m[5]), On<&B::OnAny>(m[6]), On<&B::OnAny>(m[7]), On<&B::OnAny>(m[8]),
       On<&B::OnAny>(m[9]), On<&B::OnAny>(m[10]), On<&B::OnAny>(m[11]), On<&B::OnAny>(m[12]), On<&B::OnAny>(m[13]),
       On<&B::OnAny>(m[14]), On<&B::OnAny>(m[15]), On<&B::OnAny>(m[16]), On<&B::OnAny>(m[17]), On<&B::OnAny>(m[18]),
       On<&B::OnAny>(m[19]), On<&B::OnAny>(m[20]), On<&B::OnAny>(m[21]), Function(kRuleFn)});
}
// A behaviour that derives from it and one that only looks alike (its
// third property has another name, its sixth member another message, its
// last function takes another kind).
struct RuleChild : ScriptModule<RuleChild, RuleBehavior> {};
// A property of the derived type itself. The rule must accept it, since it only asks that the
// inherited ones stay first and unchanged.
const RuleChild::Property<float> kRuleChildOwn{"ruleChildOwn:number", "0", nullptr, 3};
// A behaviour whose root is its own, with a local of its own (the standard
// root's string), and whose first own member is a state at 24.
struct RuleRooted : ScriptModule<RuleRooted, RuleBehavior> {};
struct RootedRoot : RuleRooted::Block<RootedRoot> {
  // This local gives the overriding root one entry in its parameter list, which the test counts.
  // The rule has to tolerate it, as a behaviour may bring its own root.
  SCRIPT_LOCAL(ScriptText, s);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};
struct RootedFunctions : RuleRooted::Functions<RootedFunctions> {
  void Fn(float) {}
};
// Same name and parameter kind as rule_fn of the base, but the parameter is called x instead of a.
// The rule must accept this difference, because only the kind has to agree.
constexpr ScriptFunctionRef<&RootedFunctions::Fn> kRootedFn{"rule_fn(x:number)"};
// Added, not overridden. The two overrides keep places 0 and 23, so this state becomes member 24,
// the first after the inherited ones.
struct RootedActive : RuleRooted::Block<RootedActive> {
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};
// Has no parent, although it repeats the shape of the base. Since nothing is inherited, even the
// properties with matching names are its own and not those of the Behavior module.
struct RuleLookalike : ScriptModule<RuleLookalike> {};
const RuleLookalike::Property<EntityRef> kLookRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};
const RuleLookalike::Property<EntityRef> kLookPerception{"m_ePerception:entity", nullptr, nullptr, 3};
// One extra letter compared with the base's m_eBehaviorHandler. That is enough to change the id
// computed from the name, and the checker reports it for property 2.
const RuleLookalike::Property<EntityRef> kLookHandler{"m_eBehaviourHandler:entity", nullptr, nullptr, 3};
const RuleLookalike::Property<EntityRef> kLookBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};
// Takes the place of rule_4 in the lookalike's list, so both the name and the message id of member
// 5 differ while the members around it still match.
constexpr ScriptMessage<void()> kRuleOther{"rule_other"};
struct LookRoot : RuleLookalike::Block<LookRoot> {
  void OnAny() {}
};
struct LookFunctions : RuleLookalike::Functions<LookFunctions> {
  // An integer where the base takes a number. The checker reports this for member 23 as a
  // difference in parameters, not in the name.
  void Fn(int32_t) {}
};
constexpr ScriptFunctionRef<&LookFunctions::Fn> kLookFn{"rule_fn(a:integer)"};
Script* RegisterRuleLookalike(int index) {
  using B = LookRoot;
  const auto& m = kRuleMessages;
  return RegisterScriptModule<RuleLookalike>(
      ScriptModuleHeader("RuleLookalike", index).Base("Node"),
      {RootBlock<B>(), On<&B::OnAny>(m[0]), On<&B::OnAny>(m[1]), On<&B::OnAny>(m[2]), On<&B::OnAny>(m[3]),
       On<&B::OnAny>(kRuleOther), On<&B::OnAny>(m[5]), On<&B::OnAny>(m[6]), On<&B::OnAny>(m[7]), On<&B::OnAny>(m[8]),
       On<&B::OnAny>(m[9]), On<&B::OnAny>(m[10]), On<&B::OnAny>(m[11]), On<&B::OnAny>(m[12]), On<&B::OnAny>(m[13]),
       On<&B::OnAny>(m[14]), On<&B::OnAny>(m[15]), On<&B::OnAny>(m[16]), On<&B::OnAny>(m[17]), On<&B::OnAny>(m[18]),
       On<&B::OnAny>(m[19]), On<&B::OnAny>(m[20]), On<&B::OnAny>(m[21]), Function(kLookFn)});
}

TEST(GameKitBehaviorRule, ABehaviourKeepsBehaviorsFirstPropertiesAndMembers) {
  GameModuleKit kit;
  kit.OverrideModule(kBehaviorModuleIndex, &RegisterRuleBehavior);
  ASSERT_TRUE(kit.Start());
  const Script* child = RegisterScriptModule<RuleChild>(
      ScriptModuleHeader("RuleChild", 600).Base("Node").Parent("Behavior"), {});
  const Script* lookalike = RegisterRuleLookalike(601);
  ASSERT_TRUE(child && lookalike);
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(child));
  // Override puts a member in the inherited place instead of adding one. Without it the new root
  // and function would be additional members rather than replacements for 0 and 23.
  const Script* rooted = RegisterScriptModule<RuleRooted>(
      ScriptModuleHeader("RuleRooted", 602).Base("Node").Parent("Behavior"),
      {Override(RootBlock<RootedRoot>()), Override(Function(kRootedFn)), StateBlock<RootedActive>("StateActive")});
  ASSERT_TRUE(rooted);
  // Locals count as parameters here, so the root's string makes this 1. This check and the next
  // confirm that the overrides are in effect; otherwise the empty result of the rule would prove
  // nothing.
  ASSERT_EQ(1, rooted->GetMember(0)->GetParamCount()) << "the root's own local";
  ASSERT_STREQ("x", rooted->GetMember(23)->GetParam(0).m_name.CStr()) << "its own body's parameter name";
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(rooted));
  // The base itself must pass its own rule, so the type check accepts Behavior as well as what
  // derives from it.
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(GetScriptHandle(kBehaviorModuleIndex)));
  const std::vector<std::string> found = CheckBehaviorRule(lookalike);
  // The count fixes the whole report: one line for the type, five before the members for the four
  // properties, two for member 5 and one for the function. The exact number is asserted because
  // the checks below address lines by position.
  ASSERT_EQ(9u, found.size());
  EXPECT_EQ("type: RuleLookalike does not derive from Behavior", found[0]);
  EXPECT_EQ(0u, found[1].find("behaviour property 0: not owned by Behavior's module")) << found[1];
  EXPECT_EQ(0u, found[3].find("behaviour property 2: id 0x")) << found[3];
  EXPECT_EQ(0u, found[6].find("behaviour member 5 rule_4: name 'rule_other'")) << found[6];
  EXPECT_EQ(0u, found[7].find("behaviour member 5 rule_4: message id 0x")) << found[7];
  EXPECT_EQ("behaviour member 23 rule_fn: parameters and locals [a:integer]", found[8]);
}

// --- The game-AI neighbours: the brain's recorded movement settings; the definitions at the numbers the AI reads.
class GameKitAIDoublesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The doubles keep their records outside the kit, so creating a new kit does not empty them.
    // They are cleared before each test and again in TearDown, to leave nothing for the tests that
    // follow.
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    // Both sets of doubles are chosen before Start, while the kit can still put them in place of
    // its modules.
    characterrootdoubles::UseDoubles(*m_kit);
    characterrootdoubles::UseGameAIDoubles(*m_kit);
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override { characterrootdoubles::ClearAll(); }
  std::unique_ptr<GameModuleKit> m_kit;
};

TEST_F(GameKitAIDoublesTest, TheBrainsMovementSettingsAreRecordedAndReachTheNode) {
  Entity* brain = m_kit->Make("CharacterAIBrain", "brain", "AIBrainNode");
  Entity* leader = m_kit->MakeNode("PivotNode", "leader", m_kit->Scene());
  // Drops whatever creating the brain and leader may have logged, so the comparison below covers
  // the four property writes alone.
  characterrootdoubles::Log().clear();
  m_kit->Kit().SetPropertyValue(brain, "agentType", int32_t(2));
  m_kit->Kit().SetPropertyValue(brain, "followTarget", EntityRef(leader));
  m_kit->Kit().SetPropertyValue(brain, "followDist", 1.5f);
  m_kit->Kit().SetPropertyValue(brain, "gotoPos", Vector(1.0f, 0.0f, 2.0f));
  // The log must hold the writes in the order they were made, with the entity shown by its name
  // and the numbers in short form. The written brain is held to the same four lines in the later
  // test.
  EXPECT_EQ((std::vector<std::string>{"brain: agentType=2", "brain: followTarget=leader", "brain: followDist=1.5",
                                      "brain: gotoPos=(1,0,2)"}),
            characterrootdoubles::Log());
  EXPECT_EQ(2, m_kit->Kit().Property<int32_t>(brain, "agentType"));
  EXPECT_FLOAT_EQ(1.5f, m_kit->Kit().Property<float>(brain, "followDist"));
}

// The written AI modules in the doubles' places: the written brain's
// movement settings are logged as the double's are and held by its node;
// characters join the written GroupManager's groups through their folders;
// an uninitialised written Perception answers the target a test writes.
class GameKitWrittenAITest : public GameKitAIDoublesTest {
protected:
  // Replaces the base SetUp without calling it, since that would install the AI doubles instead of
  // the written modules. TearDown is inherited, so the clearing afterwards still happens.
  void SetUp() override {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseDoubles(*m_kit);
    characterrootdoubles::UseWrittenAI(*m_kit);
    ASSERT_TRUE(m_kit->Start());
  }
};

TEST_F(GameKitWrittenAITest, TheWrittenModulesStandInTheDoublesPlaces) {
  // These two property names serve as markers of the doubles. An index of -1 for both shows that a
  // written module is registered under each number, so the rest of the test does not exercise a
  // double by mistake.
  for (int module : {117, 124, 132, 232}) {
    const Script* script = GetScriptHandle(module);
    ASSERT_NE(nullptr, script) << module;
    for (const char* name : {"brainDoubleRoot", "perceptionDoubleTarget"})
      EXPECT_EQ(-1, script->FindPropertyIndex(ScriptSignatureId(name))) << module << " " << name;
  }
  Entity* brain = m_kit->Make("CharacterAIBrain", "brain", "AIBrainNode");
  Entity* leader = m_kit->MakeNode("PivotNode", "leader", m_kit->Scene());
  characterrootdoubles::Log().clear();
  m_kit->Kit().SetPropertyValue(brain, "agentType", int32_t(2));
  m_kit->Kit().SetPropertyValue(brain, "followTarget", EntityRef(leader));
  m_kit->Kit().SetPropertyValue(brain, "followDist", 1.5f);
  m_kit->Kit().SetPropertyValue(brain, "gotoPos", Vector(1.0f, 0.0f, 2.0f));
  EXPECT_EQ((std::vector<std::string>{"brain: agentType=2", "brain: followTarget=leader", "brain: followDist=1.5",
                                      "brain: gotoPos=(1,0,2)"}),
            characterrootdoubles::Log());
  EXPECT_EQ(2, m_kit->Kit().Property<int32_t>(brain, "agentType"));
  EXPECT_EQ(leader, m_kit->Kit().Property<EntityRef>(brain, "followTarget").Get());
  EXPECT_FLOAT_EQ(1.5f, m_kit->Kit().Property<float>(brain, "followDist"));
  const Vector goal = m_kit->Kit().Property<Vector>(brain, "gotoPos");
  EXPECT_FLOAT_EQ(2.0f, goal.z);
  // Two enemies of faction 1 in one group folder share its number; a second
  // folder gets the next, and moving there leaves the first.
  Entity* manager = m_kit->Make("GroupManager", "groups");
  Entity* def = m_kit->Make("CharacterDef", "def");
  // Both enemies refer to this one definition, so setting the faction once, before either joins,
  // gives them the same one.
  m_kit->Kit().SetPropertyValue(def, "m_iFaction", int32_t(1));
  Entity* folders[2] = {m_kit->Make("CharacterGroup", "first", "Folder", m_kit->Scene()),
                        m_kit->Make("CharacterGroup", "second", "Folder", m_kit->Scene())};
  Entity* enemies[2] = {};
  for (int i = 0; i < 2; ++i) {
    enemies[i] = m_kit->Make("CharacterRoot", i ? "b" : "a", "PivotNode", m_kit->Scene());
    m_kit->Kit().SetPropertyValue(enemies[i], "m_eCharacterDef", EntityRef(def));
    // JoinGroup returns the group number, which must also arrive in the character's own property.
    // Numbering starts at 0, and the second enemy gets 0 again because it joins through the same
    // folder.
    EXPECT_EQ(0, characterrootdoubles::JoinGroup(*m_kit, manager, folders[0], enemies[i]));
    EXPECT_EQ(0, m_kit->Kit().Property<int32_t>(enemies[i], "m_iGroupID"));
  }
  // The first enemy moves to the second folder and gets the next number, 1. Group 0 should then
  // hold only the second enemy, which the list read below confirms.
  EXPECT_EQ(1, characterrootdoubles::JoinGroup(*m_kit, manager, folders[1], enemies[0]));
  EXPECT_EQ(1, m_kit->Kit().Property<int32_t>(enemies[0], "m_iGroupID"));
  ValueCell cells[4] = {};
  // The list answer takes the first cell and the group number, 0, goes into the one after it.
  SetCellInt(cells + 1, 0);
  ASSERT_TRUE(m_kit->Kit().Send(manager, "command_get_group(integer):list(entity)", cells));
  const ScriptList<EntityRef> first = CellTraits<ScriptList<EntityRef>>::Read(cells);
  ASSERT_EQ(1, first.Size());
  EXPECT_EQ(enemies[1], first[0].Get().Get());
  // The cells are plain storage and do not release the list they hold, so it is destroyed by hand
  // through its type. This comes after the last use of the answer.
  CellTraits<ScriptList<EntityRef>>::Type()->DestroyValue(cells);
  // The perception's target.
  Entity* perception = m_kit->Make("Perception", "perception");
  // Puts the target in directly, since this perception has not been initialised and has found
  // nothing by itself. The message sent next must answer with the same entity.
  characterrootdoubles::SetPerceptionTarget(perception, enemies[1]);
  ValueCell target[2] = {};
  ASSERT_TRUE(m_kit->Kit().Send(perception, "command_get_target:entity", target));
  EXPECT_EQ(enemies[1], static_cast<Entity*>(GetCellPointer(target)));
}

TEST_F(GameKitAIDoublesTest, TheNeighboursKeepTheirPropertiesAtTheNumbersTheAIReads) {
  // One row per property read by number: the module, the index in it, and the name expected there.
  // A property inserted or moved in one of these modules would make such a reader pick up a
  // different value.
  struct At {
    int module;
    int index;
    const char* name;
  };
  const At table[] = {{24, 0, "g_ePhysicsWorld"},   {24, 1, "g_eAIWorld"},         {24, 2, "g_eCombatOrchestrator"},
                      {126, 2, "m_nEngagementDist"}, {335, 0, "m_iaitype"},         {335, 15, "m_nAttackDistance"},
                      {335, 23, "m_nProbOfComboAtt"}, {335, 24, "m_nProbOfFastAtt"}, {335, 26, "m_nAllowedSpeedChange"},
                      {358, 19, "m_nProbOfComboAtt"}, {358, 20, "m_nProbOfFastAtt"}, {358, 29, "m_nCombatInfluenceSphere"},
                      {358, 44, "m_ecomboattack1"},  {358, 61, "m_ifreqofcomboattack9"}, {358, 64, "m_nchasedist"},
                      {358, 65, "m_nAllowedSpeedChange"}};
  for (const At& at : table) {
    const Script* script = GetScriptHandle(at.module);
    ASSERT_NE(nullptr, script) << at.module;
    // Checks the range before GetProperty uses the index. As an ASSERT it ends the test, so a
    // module with too few properties is reported by name and not read past its end.
    ASSERT_LT(at.index, script->GetPropertyCount()) << at.name;
    // Compares ids computed from the names, not the texts themselves, so the message prints the
    // module and name to make a mismatch readable.
    EXPECT_EQ(ScriptSignatureId(at.name), script->GetProperty(at.index).GetId()) << at.module << " " << at.name;
  }
  // Defaults are compared as text, character by character. A default of "6.0" or "2.0" would fail
  // here although the number is equal.
  EXPECT_STREQ("6", GetScriptHandle(126)->GetProperty(5).m_defaultText);
  EXPECT_STREQ("2.000000", GetScriptHandle(335)->GetProperty(26).m_defaultText);
}

}  // namespace gamekittest
