// WaypointController (134) and waypoint (135): their registration; the
// path links, per-hero branches and forced jumps; the waypoint's answers
// (follow, successors, activation, display, editor name); in a real physics
// world of collision box nodes the sight test, the next and closest
// waypoint, the ground snap and the character cache; the editor's insertion;
// the debug run on a stepped clock with the messages it sends recorded.
// Heroes, brains, player controls, the combat orchestrator and the input
// control are fixture types beside this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/assets/book/sheet.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"

namespace waypointtest {

using Lines = std::vector<std::string>;
// REGISTRATION_TABLE and CheckRegisteredModule below take 134 and 135 as literals, while the
// expected types and the handle lookups use these constants. A new module number has to be changed
// in both forms.
const int kControllerIndex = 134;
const int kWaypointIndex = 135;
// Binary-exact frame lengths, so that game times compare exactly.
const float kTick = 0.125f;

// One log shared by the fixture scripts and the tests. The handlers append in the order they are
// called, so comparing the whole list also checks the order of messages across entities. SetUp
// clears it, because the function static outlives each test.
Lines& Log() {
  static Lines log;
  return log;
}
// The attribute lets the compiler check the arguments after the format string, which is parameter
// 1, as it does for printf. That matters here because a wrong type would only show up as odd text
// in a compared log line.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf cuts a longer text at 255 characters and still terminates it, so a log line built
  // here has to stay shorter than that to compare whole.
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}
// An absent entity and an entity without a name both give "null". The link tables below rely on
// this to write an empty link as plain text.
std::string NameOf(const Entity* e) { return e && e->GetName() ? e->GetName() : "null"; }

// --- A character as the controller reads it; records what it is told.
struct TestHero : ScriptModule<TestHero> {};
const TestHero::Property<int32_t> kHeroType{"_iCharacterType:integer", "0", nullptr, 3};
const TestHero::Property<EntityRef> kHeroBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};
const TestHero::Property<EntityRef> kHeroCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr, 3};
const TestHero::Property<bool> kHeroOut{"m_tIsPlaceHolder:truth", "false", nullptr, 3};
// The C++ types in the template argument follow the types written in the text, in the same order:
// Vector and Quat for vector and quaternion. The handler registered with On takes the same
// parameters.
constexpr ScriptMessage<void(Vector, Quat)> kTeleport{"command_teleport(vPos:vector,qOrient:quaternion)"};
constexpr ScriptMessage<void()> kDisablePhysics{"command_disable_physics"};
constexpr ScriptMessage<void()> kEnablePhysics{"command_enable_physics"};
constexpr ScriptMessage<void(float, float, float)> kSetMovement{
    "command_set_movement(nMyPrefMoveHeading:number,nMyPrefFaceHeading:number,nMyPrefMoveSpeed:number)"};
constexpr ScriptMessage<void()> kDebugKill{"command_debug_kill"};
// Teleports and physics switches are logged with the game time in front, while set_movement and
// debug_kill are logged without it. Tests can therefore compare the first kind with exact times,
// and count the second kind by text however many frames have passed.
struct HeroRoot : TestHero::Block<HeroRoot> {
  std::string Me() const { return NameOf(Self()); }
  void OnTeleport(Vector v, Quat) {
    Log().push_back(Format("%.3f %s teleport %.2f %.2f %.2f", WorldLibGameClock(), Me().c_str(), v.x, v.y, v.z));
  }
  void OnDisable() { Log().push_back(Format("%.3f %s disable_physics", WorldLibGameClock(), Me().c_str())); }
  void OnEnable() { Log().push_back(Format("%.3f %s enable_physics", WorldLibGameClock(), Me().c_str())); }
  // The two headings are dropped on purpose: the walking tests check only the speed, which is
  // printed with one decimal, so half speed reads "0.5" and full speed "1.0".
  void OnSetMovement(float, float, float speed) { Log().push_back(Format("%s set_movement %.1f", Me().c_str(), speed)); }
  void OnDebugKill() { Log().push_back(Me() + " debug_kill"); }
};
Script* RegisterTestHero(int index) {
  using B = HeroRoot;
  return RegisterScriptModule<TestHero>(ScriptModuleHeader("TestHero", index).Base("PivotNode"),
                                        {RootBlock<B>(), On<&B::OnTeleport>(kTeleport), On<&B::OnDisable>(kDisablePhysics),
                                         On<&B::OnEnable>(kEnablePhysics), On<&B::OnSetMovement>(kSetMovement),
                                         On<&B::OnDebugKill>(kDebugKill)});
}

// --- The AI brain's values the controller reads and writes.
struct TestBrain : ScriptModule<TestBrain> {};
const TestBrain::Property<Vector> kEyePos{"eyePos:vector", nullptr, nullptr, 3};
const TestBrain::Property<bool> kIsReferencePoint{"isReferencePoint:truth", "false", nullptr, 3};
const TestBrain::Property<float> kReferenceRadius{"referenceRadius:number", "0", nullptr, 3};
const TestBrain::Property<int32_t> kAgentType{"agentType:integer", "0", nullptr, 3};
const TestBrain::Property<Vector> kGotoPos{"gotoPos:vector", nullptr, nullptr, 3};
const TestBrain::Property<Vector> kAIVelocity{"aiVelocity:vector", nullptr, nullptr, 3};
Script* RegisterTestBrain(int index) {
  return RegisterScriptModule<TestBrain>(ScriptModuleHeader("TestBrain", index).Base("Node"), {});
}

// --- A player control: records its locks by key.
struct TestPlayerCtrl : ScriptModule<TestPlayerCtrl> {};
constexpr ScriptMessage<void(EntityRef)> kLockPlayer{"command_lock_player(eKey:entity)"};
constexpr ScriptMessage<void(EntityRef)> kUnlockPlayer{"command_unlock_player(eKey:entity)"};
// The key is whoever asks for the lock. The run tests expect "lock controller" and "unlock
// controller", so they also check that the controller passes itself and releases with the same key
// it locked with.
struct CtrlRoot : TestPlayerCtrl::Block<CtrlRoot> {
  void OnLock(EntityRef key) { Log().push_back("lock " + NameOf(key.Get())); }
  void OnUnlock(EntityRef key) { Log().push_back("unlock " + NameOf(key.Get())); }
};
Script* RegisterTestPlayerCtrl(int index) {
  using B = CtrlRoot;
  return RegisterScriptModule<TestPlayerCtrl>(ScriptModuleHeader("TestPlayerCtrl", index).Base("Node"),
                                              {RootBlock<B>(), On<&B::OnLock>(kLockPlayer), On<&B::OnUnlock>(kUnlockPlayer)});
}

// --- The combat orchestrator: the characters of faction 1.
struct TestOrchestrator : ScriptModule<TestOrchestrator> {};
const TestOrchestrator::Property<ScriptList<EntityRef>> kFaction1{"testFaction1:list(entity)", nullptr, nullptr, 3};
constexpr ScriptMessage<void(int32_t, ScriptList<EntityRef>)> kGetFaction{
    "command_get_faction(iFaction:integer,returnList:list(entity))"};
struct OrchestratorRoot : TestOrchestrator::Block<OrchestratorRoot> {
  // The list comes in by value but shares its storage with the caller's, so PushBack is how the
  // answer gets back. For a faction other than 1 nothing is added and the caller's list stays as
  // it was.
  void OnGetFaction(int32_t faction, ScriptList<EntityRef> out) {
    if (faction != 1) return;
    for (int32_t i = 0; i < Property(kFaction1).Size(); ++i) out.PushBack(Property(kFaction1)[i].Get());
  }
};
Script* RegisterTestOrchestrator(int index) {
  using B = OrchestratorRoot;
  return RegisterScriptModule<TestOrchestrator>(ScriptModuleHeader("TestOrchestrator", index).Base("Node"),
                                                {RootBlock<B>(), On<&B::OnGetFaction>(kGetFaction)});
}

// --- The input control: player 1 on pad 0; while the abort flag is set the
// waypoint chord (buttons 0 and 1 held, 2 and 3 up) and key 8 are pressed.
struct TestInput : ScriptModule<TestInput> {};
const TestInput::Property<bool> kAbort{"testAbort:truth", "false", nullptr, 3};
constexpr ScriptMessage<int32_t(int32_t)> kGetMeta{"command_get_meta_device_for_player(iPlayer:integer):integer"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kButtonDown{
    "command_is_device_button_down(iMetaDevice:integer,iDeviceButtonId:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kButtonPressed{
    "command_is_device_button_pressed(iMetaDevice:integer,iDeviceButtonId:integer):truth"};
struct InputRoot : TestInput::Block<InputRoot> {
  // In a typed reply the ScriptReply comes first, ahead of the parameters, although the message
  // text names the return type last. Player index 0 is given device 0, and every other index gets
  // -1.
  void OnMeta(ScriptReply<int32_t> out, int32_t player) { out = player == 0 ? 0 : -1; }
  // Both button handlers read the abort flag at the moment they are asked, so a test can press or
  // release the chord between two frames by setting one property. Buttons 2 and 3 are reported as
  // up in either state.
  void OnDown(ScriptReply<bool> out, int32_t, int32_t button) { out = Property(kAbort).Get() && (button == 0 || button == 1); }
  void OnPressed(ScriptReply<bool> out, int32_t, int32_t button) { out = Property(kAbort).Get() && button == 8; }
};
Script* RegisterTestInput(int index) {
  using B = InputRoot;
  return RegisterScriptModule<TestInput>(ScriptModuleHeader("TestInput", index).Base("Node"),
                                         {RootBlock<B>(), On<&B::OnMeta>(kGetMeta), On<&B::OnDown>(kButtonDown),
                                          On<&B::OnPressed>(kButtonPressed)});
}

// --- The fixture: a playing scene with a real physics world whose stone
// sheet (floors, walls) answers the sight and ground rays (0x200) and whose
// "Waypoint" sheet answers them and the waypoint search (0x4000).
class WaypointTest : public ::testing::Test {
protected:
  // The order matters. The kit's options are chosen before Start, the fixture types are registered
  // before Make can build them, and the physics scene needs the started kit. The world, the
  // orchestrator and the input control are put into the library globals before the controller is
  // made.
  void SetUp() override {
    Log().clear();
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->UseProgramAnnotator();
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, RegisterTestHero(600));
    ASSERT_NE(nullptr, RegisterTestBrain(601));
    ASSERT_NE(nullptr, RegisterTestPlayerCtrl(602));
    ASSERT_NE(nullptr, RegisterTestOrchestrator(603));
    ASSERT_NE(nullptr, RegisterTestInput(604));
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    // Sheet 0 of both books gets only the 0x200 bit. Plain boxes then stop the sight and ground
    // rays but do not turn up as candidates in the waypoint search.
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(0x200u);
    PivotBookKit::SheetOf(m_physics->DefaultBook(), 0)->SetCollisionMask(0x200u);
    Sheet* sheet = m_physics->StoneBook()->GetBook()->AddSheet("Waypoint", false);
    ASSERT_NE(nullptr, sheet);
    sheet->SetName("Waypoint");
    // The sheet just added is number 1 of the stone book. Its mask is 0x200 | 0x4000 = 0x4200, so
    // a waypoint's box can be found by the search and can also block the view to another waypoint.
    PivotBookKit::SheetOf(m_physics->StoneBook(), 1)->SetCollisionMask(0x200u | 0x4000u);
    Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_orchestrator = m_kit->Make("TestOrchestrator", "orchestrator");
    Kit().SetPropertyValue(m_kit->Library(24), "g_eCombatOrchestrator", EntityRef(m_orchestrator));
    m_input = m_kit->Make("TestInput", "input");
    Kit().SetPropertyValue(m_kit->Library(14), "_eInputCtrl", EntityRef(m_input));
    m_kit->Scene()->StartPlay();
    m_controller = Keep(m_kit->Make("WaypointController", "controller", "Node", m_kit->Scene()));
    // The registration gives this property no default, and with a distance of 0 both queries
    // answer null, as a test below shows. The 30 m set here is what the other tests start from.
    Kit().SetPropertyValue(m_controller, "m_nMaxDistance", 30.0f);
  }
  // The physics scene was built on the kit, so it has to go first. Resetting the kit before it
  // would leave the scene referring to a destroyed object while it cleans up.
  void TearDown() override {
    m_physics.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // Registers the entity with the physics scene and hands it back, so a Make call can be wrapped
  // in it. Null passes through unregistered, and the test that made the entity then fails on its
  // own check.
  Entity* Keep(Entity* e) {
    if (e) m_physics->Keep(e);
    return e;
  }
  // A waypoint below the controller, for every character (type -1, as the
  // editor hook leaves it) or for one character type.
  Entity* Waypoint(const char* name, const Vector& at, int32_t type = -1) {
    // The waypoint becomes a child of the controller. The order of the Waypoint calls in a test is
    // therefore the order of the children, and linking numbers the path in that order.
    Entity* w = Keep(m_kit->Make("waypoint", name, "CollisionBoxNode", CastToNodeClass(m_controller)));
    Kit().SetPropertyValue(w, "width", 0.5f);
    Kit().SetPropertyValue(w, "height", 0.5f);
    Kit().SetPropertyValue(w, "depth", 0.5f);
    Kit().SetPropertyValue(w, "worldPos", at);
    // One argument sets both properties, so they cannot contradict each other: -1 gives a for-all
    // waypoint, and 0 or more gives one that belongs to that type. Type 0 is a real character
    // here, not "none".
    Kit().SetPropertyValue(w, "m_tForAll", type == -1);
    Kit().SetPropertyValue(w, "m_iexclusivetocharacter", type);
    return w;
  }
  // The controller's start and end set, the path linked, the physics stepped.
  void Link(Entity* start, Entity* end) {
    // Start and end have to be set before initialize_local, which links the path between them. The
    // physics step comes last so that the boxes are in the world before the first ray or search.
    // It does not move the game clock: the run test still logs 0.000 after this.
    Kit().SetPropertyValue(m_controller, "m_eStart", EntityRef(start));
    Kit().SetPropertyValue(m_controller, "m_eEnd", EntityRef(end));
    Kit().Send(m_controller, "initialize_local");
    m_physics->Step(1.0f / 60.0f);
  }
  // A hero of the type with its brain (eyes 1.5 above it) and player control.
  Entity* Hero(const char* name, const Vector& at, int32_t type = 0) {
    // The eye position is written once, from the position given here. A test that later sets the
    // hero's worldPos leaves the eyes where they were, unless it sets eyePos as well. For a hero
    // at (0, 0, -2) the eyes are at (0, 1.5, -2).
    Entity* hero = m_kit->Make("TestHero", name, "PivotNode", m_kit->Scene());
    Entity* brain = m_kit->Make("TestBrain", (std::string(name) + " brain").c_str());
    Entity* ctrl = m_kit->Make("TestPlayerCtrl", (std::string(name) + " ctrl").c_str());
    Kit().SetPropertyValue(hero, "worldPos", at);
    Kit().SetPropertyValue(hero, "_iCharacterType", type);
    Kit().SetPropertyValue(hero, "m_eAIBrain", EntityRef(brain));
    Kit().SetPropertyValue(hero, "m_ePlayerCtrl", EntityRef(ctrl));
    Kit().SetPropertyValue(brain, "eyePos", at + Vector(0.0f, 1.5f, 0.0f));
    return hero;
  }
  Entity* Brain(Entity* hero) { return Get<EntityRef>(hero, "m_eAIBrain").Get(); }
  template <typename T>
  T Get(Entity* e, const char* name) {
    return Kit().Property<T>(e, name);
  }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }
  template <typename R, typename... A>
  R Ask(Entity* e, const char* signature, const A&... args) {
    // One array carries the whole message: the reply occupies the first cells and the arguments
    // follow it. Reply and arguments together must fit into 24 cells. They start zeroed, so a
    // reply that nobody writes is read from zeroed cells.
    ValueCell cells[24] = {};
    // The first argument goes right behind the reply. The comma fold below runs from left to
    // right, so each argument is written at the current position before the position moves on by
    // that argument's own cell count.
    int at = CellTraits<R>::kCells;
    ((CellTraits<A>::Write(cells + at, args), at += CellTraits<A>::kCells), ...);
    Kit().Send(e, signature, cells);
    return CellTraits<R>::Read(cells);
  }
  Entity* Next(Entity* hero) {
    return Ask<EntityRef>(m_controller, "command_get_next_waypoint(entity)", EntityRef(hero)).Get();
  }
  Entity* Closest(Entity* hero) {
    // The spelling "closets" belongs to the registered message name, as the table for 134 shows.
    // Correcting it here alone would send a message that the controller does not handle.
    return Ask<EntityRef>(m_controller, "command_get_closets_waypoint(entity)", EntityRef(hero)).Get();
  }
  bool CanSee(const Vector& a, const Vector& b) { return Ask<bool>(m_controller, "command_can_see(vector,vector)", a, b); }
  std::string Ref(Entity* e, const char* name) { return NameOf(Get<EntityRef>(e, name).Get()); }
  // The per-hero list as names ("-" for an empty entry).
  std::string NextList(Entity* e) {
    // The position in the list is the character type, so empty entries have to stay visible.
    // "B2,-" means type 0 goes on to B2 and type 1 has no entry of its own, while an empty string
    // means the list has no entries at all.
    ValueCell cells[4] = {};
    Kit().GetProperty(e, "m_eNextExclusiveList", cells);
    const ScriptList<EntityRef> list = CellTraits<ScriptList<EntityRef>>::Read(cells);
    std::string text;
    for (int32_t i = 0; i < list.Size(); ++i) text += (i ? "," : "") + (list[i].Get().Get() ? NameOf(list[i].Get().Get()) : "-");
    return text;
  }
  // Walks the first child and then its siblings, so the names come out in the order that linking
  // uses. Tests compare this list to prove where a waypoint was inserted, not only that it exists.
  Lines Children(Entity* parent) {
    Lines names;
    for (Entity* c = Get<EntityRef>(parent, "firstLogicalChild").Get(); c; c = Get<EntityRef>(c, "nextLogicalSibling").Get())
      names.push_back(NameOf(c));
    return names;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_controller = nullptr;
  Entity* m_orchestrator = nullptr;
  Entity* m_input = nullptr;
};

// --- Registration.

REGISTRATION_TABLE(134) {
  // The names, captions and local variable names in this table are compared as they stand,
  // including spellings such as "closets", "Cash" and "Tjeck". They belong to the registered
  // interface, so a change of spelling in the module has to be made here too.
  const ExpectedType controller{"WaypointController", kControllerIndex, "Node", nullptr, false, true};
  const std::vector<ExpectedProperty> controllerProperties = {
      {"m_tdummy01", "truth", nullptr, "control=button|msg=command_create_start|name=Start|caption=Start", 3},
      {"m_tdummy02", "truth", nullptr, "control=button|msg=command_create_end|name=End|caption=End", 3},
      {"m_tAdjust", "truth", nullptr,
       "control=button|msg=command_adjust_all_waypoints|name=Adjust all Waypoints|caption=Adjust All waypoints", 3},
      {"m_tDisplayWaypoints", "truth", "false", "control=truth|Display Waypoints", 3},
      {"m_nMaxDistance", "number", nullptr, "control=slider|caption=Max Distance between waypoints|min=0.0|max=200.0", 3},
      {"m_eStart", "Entity", nullptr, "control=entityref|caption=Start Node", 3},
      {"m_eEnd", "Entity", nullptr, "control=entityref|caption=End Node", 3},
      {"_tSpareFlag", "truth", "false", nullptr, 0},
      {"_iWaypointCollisionMask", "integer", nullptr, nullptr, 0},
      {"_iWorldCollisionGroup", "integer", nullptr, nullptr, 0},
      {"_CashCharacterList", "list(Entity)", nullptr, nullptr, 0},
      {"_CashTimerList", "list(number)", nullptr, nullptr, 0},
      {"_CashWaypointList", "list(Entity)", nullptr, nullptr, 0},
      {"_tdummy", "truth", nullptr,
       "control=button|caption=Recalc Waypoints|name=Recalc Waypoints|category=Calculate|msg=command_force_recalc", 0},
      {"_idebugrunthroughmode", "integer", "-1",
       "control=autodropdown|caption=Runthrough Special Mode|items=PLAYABLE_CHARACTERS|category=Debug Waypoint Path", 0},
      {"_tdebugtmp01", "truth", nullptr,
       "control=button|name=Start|caption=Tjeck Waypoint Path|category=Debug Waypoint Path|msg=command_waypoint_check", 0},
      {"_nDebugStepLength", "number", "2.000000",
       "control=slider|caption=Step Length(m)|min=0.01|max=10.0|category=Debug Waypoint Path", 0},
      {"_nDebugStepTime", "number", "0.500000",
       "control=slider|min=0.01|max=1.0|caption=Step Time(m/sec)|category=Debug Waypoint Path", 0},
      {"_tUseTeleport", "truth", "true", "control=truth|caption=Use Teleport|category=Debug Waypoint Path", 0},
      {"_eDebugBox", "Entity", nullptr, nullptr, 0},
      {"_nDisplayTimer", "number", "-10.000000", nullptr, 0}};
  // command_is_running_waypoint_check appears twice, as a general handler and as one of the three
  // handlers of the run state. The three state handlers carry 7, which is the row of
  // StateRunWaypointCheck when _root is counted as row 0, and the general handlers carry 0.
  const std::vector<ExpectedMember> controllerMembers = {
      {"_root", EXPECT_ROOT, 3,
       {"eorderlist:list(Entity)", "e:Entity", "e:Entity", "i:integer", "e:Entity", "echaracterroot:Entity",
        "collinfolist:list(PhysicsCastHitInfo)", "i:integer", "iignorecount:integer", "collinfolist:list(PhysicsCastHitInfo)",
        "i:integer", "iignorecount:integer", "e:Entity", "iindex:integer", "nsearchdistance:number",
        "collinfolist:list(Entity)", "icharactertype:integer", "i:integer", "ehigestwaypoint:Entity", "nsearchdistance:number",
        "collinfolist:list(Entity)", "icharactertype:integer", "eclosestwaypoint:Entity", "nclosestdist:number",
        "ewaypoint:Entity", "_forinlistvarindex0_:integer", "i:integer", "e:Entity"}},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u},
      {"command_add_next_waypoint_STOP_MODE(entity)", EXPECT_HANDLER, 3, {"ePrev:Entity", "<return>:Entity"}, 0, 0xcb2d18adu},
      {"command_create_start", EXPECT_HANDLER, 3, {}, 0, 0xae366800u},
      {"command_create_end", EXPECT_HANDLER, 3, {}, 0, 0x816aaf81u},
      {"command_force_recalc", EXPECT_HANDLER, 3, {}, 0, 0xd0c439a1u},
      {"command_is_running_waypoint_check", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xb651eca9u},
      {"StateRunWaypointCheck", EXPECT_STATE, 1,
       {"eCharacterRoot:Entity", "_eenemies:list(Entity)", "i:integer", "ewaypoint:Entity", "nmultiplier:number",
        "imaxstep:integer", "isubstep:integer", "vdir:vector", "qorientation:quaternion", "vcurrentwaypointposition:vector",
        "tshouldgetnextwaypoint:truth", "enextwaypoint:Entity", "vpos:vector", "nheading:number", "nspeed:number"}},
      {"command_is_running_waypoint_check", EXPECT_HANDLER, 3, {"<return>:truth"}, 7, 0xb651eca9u},
      {"command_stop_waypoint_check", EXPECT_HANDLER, 3, {}, 7, 0xe72bb77bu},
      {"deactivate_enemies", EXPECT_HANDLER, 3, {}, 7, 0xf859586eu},
      {"command_waypoint_check", EXPECT_HANDLER, 3, {}, 0, 0xac3bd202u},
      {"command_waypoint_check_for_character(entity,truth)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "tUseTeleport:truth"}, 0,
       0x2682c41cu},
      {"command_can_see(vector,vector)", EXPECT_HANDLER, 3, {"v1:vector", "v2:vector", "<return>:truth"}, 0, 0x894024c6u},
      {"command_adjust_waypoint_height(entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0, 0x4bf12d01u},
      {"command_adjust_all_waypoints", EXPECT_HANDLER, 3, {}, 0, 0xfb89c8bau},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u},
      {"command_get_next_waypoint(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "<return>:Entity"}, 0, 0x4062fb44u},
      {"command_get_next_waypoint_advanced(entity,truth)", EXPECT_HANDLER, 3,
       {"eCharacterRoot:Entity", "tIgnoreCash:truth", "<return>:Entity"}, 0, 0x7b17a7c0u},
      {"command_get_closets_waypoint(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "<return>:Entity"}, 0, 0x0967569du},
      {"command_set_physics_collission_type_and_group(entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0, 0xd2047122u},
      {"SetPhysicsWorld", EXPECT_FUNCTION, 1, {"<return>:truth"}},
      {"WayPointInit", EXPECT_FUNCTION, 1, {"elastforallnode:Entity", "eprev:Entity", "e:Entity", "icounter:integer"}},
      {"SetNextExclusiveCharacter", EXPECT_FUNCTION, 1, {"eIn:Entity", "eNext:Entity", "iCharacterType:integer"}},
      {"GetCashIndex", EXPECT_FUNCTION, 1, {"eCharacterRoot:Entity", "i:integer", "<return>:integer"}},
      {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u}};
  return {controller, controllerProperties, controllerMembers};
}

REGISTRATION_TABLE(135) {
  // The waypoint derives from CollisionBoxNode, so it has a box of its own. That is why the tests
  // can set width, height and depth on it, and why sight lines and searches meet it in the physics
  // world.
  const ExpectedType waypoint{"waypoint", kWaypointIndex, "CollisionBoxNode", nullptr, false, false};
  const std::vector<ExpectedProperty> waypointProperties = {
      {"m_eParentController", "Entity", nullptr, nullptr, 3},
      {"m_tdummy01", "truth", nullptr, "control=button|msg=command_add_next|caption=Add Next Waypoint|name=Add Next", 3},
      {"m_tForAll", "truth", "true", "control=truth|caption=Is for All|category=This Waypoint", 3},
      {"m_iexclusivetocharacter", "integer", nullptr,
       "control=autodropdown|items=CHARACTER_TYPES|caption=Exclussive to Character|category=This Waypoint", 3},
      {"m_eForceNext", "Entity", nullptr, "control=entityref|caption=Force Next waypoint|category=This Waypoint", 3},
      {"m_eNextAll", "Entity", nullptr, nullptr, 3},
      {"m_ePreviousAll", "Entity", nullptr, nullptr, 3},
      {"m_eNextExclusiveList", "list(Entity)", nullptr, nullptr, 3},
      {"m_ePreviousWaypoint", "Entity", nullptr, nullptr, 3},
      {"m_tActive", "truth", "true", "control=truth|caption=Waypoint Active|category=This Waypoint", 3},
      {"m_tLastInActive", "truth", "false", "control=truth|caption=Activator Stopper|category=This Waypoint", 3},
      {"m_tFlyingWaypoint", "truth", "false", "control=truth|caption=Is Flying Waypoint|category=This Waypoint", 3},
      {"m_iWaypointId", "integer", nullptr, nullptr, 3},
      {"_tdummy", "truth", nullptr,
       "control=button|caption=Recalc Waypoints|name=Recalc Waypoints|category=Calculate|msg=command_force_recalc", 0},
      {"_tdummy02", "truth", nullptr,
       "control=button|caption=Runtime Activate|name=Activate|category=Degbug|msg=command_activate_recursive", 0}};
  // command_force_recalc and FilterExposedProperties are also in the controller's table, with the
  // same last number in both. The two modules answer the same message text, each with its own
  // handler.
  const std::vector<ExpectedMember> waypointMembers = {
      {"_root", EXPECT_ROOT, 3,
       {"s:string", "i:integer", "e:Entity", "_forinlistvarindex0_:integer", "vcolorkrv:vector", "vcolorbrn:vector",
        "vcolorforall:vector", "vcolor:vector", "i:integer", "e:Entity", "_forinlistvarindex0_:integer"}},
      {"command_set_name", EXPECT_HANDLER, 3, {}, 0, 0x42625f6au},
      {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u},
      {"command_force_recalc", EXPECT_HANDLER, 3, {}, 0, 0xd0c439a1u},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u},
      {"command_add_next", EXPECT_HANDLER, 3, {}, 0, 0x0ca5ff6fu},
      {"command_forward_display(integer)", EXPECT_HANDLER, 3, {"iSteps:integer"}, 0, 0xfaf90b41u},
      {"command_show_debug(number)", EXPECT_HANDLER, 3, {"nDisplayForSeconds:number"}, 0, 0x4cfe6643u},
      {"command_delete_self", EXPECT_HANDLER, 3, {}, 0, 0xbe2d0ca1u},
      {"command_get_follow(integer)", EXPECT_HANDLER, 3, {"iChatacterType:integer", "<return>:Entity"}, 0, 0xaa97458cu},
      {"command_get_next_waypoints(list(entity))", EXPECT_HANDLER, 3, {"NextWaypointsListReturn:list(Entity)"}, 0, 0xb7ef6ac0u},
      {"command_activate_recursive", EXPECT_HANDLER, 3, {}, 0, 0x486b3e92u}};
  return {waypoint, waypointProperties, waypointMembers};
}

TEST_F(WaypointTest, BothTypesRegisterTheirVariablesAndMembers) {
  const Script* controllerScript = GetScriptHandle(kControllerIndex);
  ASSERT_NE(nullptr, controllerScript);
  // CheckRegisteredModule returns the differences as lines of text. Comparing with an empty list,
  // rather than testing for emptiness, makes a failure print what differs.
  EXPECT_EQ(Lines(), CheckRegisteredModule(134));

  const Script* waypointScript = GetScriptHandle(kWaypointIndex);
  ASSERT_NE(nullptr, waypointScript);
  EXPECT_EQ(Lines(), CheckRegisteredModule(135));
}

// --- The links of a path: start, a for-all waypoint, a two-waypoint branch
// of type 0, one of type 1 with a forced next, one of type 5 (with a forced
// next that has no effect), the for-all end.
TEST_F(WaypointTest, LinkingGivesIdsPreviousLinksTheCommonChainAndTheHeroBranches) {
  // The children are made in path order, so the ids run from 0 for S to 6 for E. The positions
  // play no part in what this test checks.
  Entity* s = Waypoint("S", Vector(0, 1, 0));
  Entity* a = Waypoint("A", Vector(0, 1, 2));
  Entity* b1 = Waypoint("B1", Vector(2, 1, 4), 0);
  Entity* b2 = Waypoint("B2", Vector(2, 1, 6), 0);
  Entity* c = Waypoint("C", Vector(-2, 1, 4), 1);
  Entity* d = Waypoint("D", Vector(0, 1, 5), 5);
  Entity* e = Waypoint("E", Vector(0, 1, 8));
  // The forced links have to be in place before Link, because linking turns them into entries of
  // the per-hero lists. C belongs to type 1 and gets one. D belongs to type 5, and the lists hold
  // only types 0 and 1.
  Set(c, "m_eForceNext", EntityRef(e));
  Set(d, "m_eForceNext", EntityRef(e));
  Link(s, e);
  ASSERT_EQ((Lines{"S", "A", "B1", "B2", "C", "D", "E"}), Children(m_controller));
  struct Row {
    Entity* w;
    int32_t id;
    const char* previous;
    const char* previousAll;
    const char* nextAll;
    const char* perHero;
  };
  // A is the last for-all waypoint before the branches. Its common next is therefore E, and its
  // entries 0 and 1 are the first waypoint of each branch. B1, B2, C, D and E all have A as their
  // previous for-all waypoint, while the plain previous link simply names the child before. B2
  // gets no entry, although E follows.
  const Row rows[] = {{s, 0, "null", "null", "A", ""},      {a, 1, "S", "S", "E", "B1,C"},
                      {b1, 2, "A", "A", "null", "B2,-"},   {b2, 3, "B1", "A", "null", ""},
                      {c, 4, "B2", "A", "null", "-,E"},    {d, 5, "C", "A", "null", "-,-"},
                      {e, 6, "D", "A", "null", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(NameOf(row.w));
    EXPECT_EQ(row.id, Get<int32_t>(row.w, "m_iWaypointId"));
    EXPECT_EQ(row.previous, Ref(row.w, "m_ePreviousWaypoint"));
    EXPECT_EQ(row.previousAll, Ref(row.w, "m_ePreviousAll"));
    EXPECT_EQ(row.nextAll, Ref(row.w, "m_eNextAll"));
    EXPECT_EQ(row.perHero, NextList(row.w));
  }
  // The linked controller is published in a library global. The end of the test checks that
  // deinitialize clears it again, so that nobody goes on reading a controller that has been shut
  // down.
  EXPECT_EQ(m_controller, Get<EntityRef>(m_kit->Library(27), "g_eWaypointController").Get());
  // A second linking rebuilds the same links (forward links are cleared first).
  Kit().Send(m_controller, "initialize_local");
  EXPECT_EQ("B1,C", NextList(a));
  EXPECT_EQ("B2,-", NextList(b1));
  Kit().Send(m_controller, "deinitialize");
  EXPECT_EQ(nullptr, Get<EntityRef>(m_kit->Library(27), "g_eWaypointController").Get());
}

// --- The waypoint's own answers.

TEST_F(WaypointTest, FollowAnswersByTypeAndEntry) {
  Entity* n = Waypoint("N", Vector(0, 1, 0));
  Entity* x = Waypoint("X", Vector(1, 1, 0));
  Entity* all = Waypoint("ALL", Vector(2, 1, 0));
  Entity* only1 = Waypoint("ONLY1", Vector(3, 1, 0), 1);
  // The links are set by hand instead of through Link, so that this test checks the answers alone.
  // Both waypoints get the same next and the same list, with entry 0 empty and entry 1 set to X. A
  // difference in their answers can then only come from whom they belong to.
  for (Entity* w : {all, only1}) {
    Set(w, "m_eNextAll", EntityRef(n));
    ScriptFunctionLocal<ScriptList<EntityRef>> list;
    list.Get().PushBack(EntityRef());
    list.Get().PushBack(EntityRef(x));
    Set(w, "m_eNextExclusiveList", list.Get());
  }
  struct Row {
    Entity* w;
    int32_t type;
    Entity* expected;
  };
  const Row rows[] = {
      {all, -1, n},     // every character: the common chain despite the entries
      {all, 1, x},      // the hero's own entry
      {all, 0, n},      // an empty entry: the common chain
      {all, 7, n},      // beyond the entries
      {only1, 0, nullptr},  // another hero's waypoint
      {only1, 1, x},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, Ask<EntityRef>(row.w, "command_get_follow(integer)", row.type).Get())
        << NameOf(row.w) << " " << row.type;
  }
  // The successors are appended to what the list holds.
  ScriptFunctionLocal<ScriptList<EntityRef>> out;
  // The list starts with one entry to show that the handler appends and does not clear. ALL then
  // adds its common next N and its one filled entry X and leaves out the empty entry 0, which
  // makes 1 + 1 + 1 = 3.
  out.Get().PushBack(EntityRef(only1));
  ValueCell cells[2] = {};
  // The cells carry a reference to the same list, not a copy. That is why the result can be read
  // from the local list after the message returns.
  CellTraits<ScriptList<EntityRef>>::Write(cells, out.Get());
  Kit().Send(all, "command_get_next_waypoints(list(entity))", cells);
  ASSERT_EQ(3, out.Get().Size());
  EXPECT_EQ(only1, out.Get()[0].Get().Get());
  EXPECT_EQ(n, out.Get()[1].Get().Get());
  EXPECT_EQ(x, out.Get()[2].Get().Get());
}

TEST_F(WaypointTest, ActivationStopsAtStoppersActiveWaypointsAndCycles) {
  std::vector<Entity*> w;
  for (int i = 0; i < 8; ++i) {
    w.push_back(Waypoint(("W" + std::to_string(i)).c_str(), Vector(static_cast<float>(i), 1, 0)));
    // Waypoints are active by default, so all of them are switched off first. Otherwise the walk
    // would stop at its first waypoint and every one of them would still read as active.
    Set(w.back(), "m_tActive", false);
  }
  auto chain = [&](int from, int to) { Set(w[from], "m_eNextAll", EntityRef(w[to])); };
  // W0 -> W1 (stopper) -> W2; W3 (active) -> W4; W5 -> W6 -> W5 (a cycle),
  // W5's per-hero entry -> W7.
  chain(0, 1);
  chain(1, 2);
  Set(w[1], "m_tLastInActive", true);
  chain(3, 4);
  Set(w[3], "m_tActive", true);
  chain(5, 6);
  chain(6, 5);
  ScriptFunctionLocal<ScriptList<EntityRef>> list;
  list.Get().PushBack(EntityRef(w[7]));
  Set(w[5], "m_eNextExclusiveList", list.Get());
  // Three separate walks, one for each rule. The cycle ends only if a waypoint is marked active
  // before the walk moves on: W5 and W6 are set, and on coming back to W5 the walk finds it active
  // and stops.
  for (int start : {0, 3, 5}) Kit().Send(w[start], "command_activate_recursive");
  // W1 is activated itself, but as a stopper it does not pass the walk on, so W2 stays off. W3 was
  // active already, so its walk ends at once and W4 stays off. W7 is reached only through the
  // per-hero entry of W5.
  const bool expected[] = {true, true, false, true, false, true, true, true};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], Get<bool>(w[i], "m_tActive")) << i;
}

TEST_F(WaypointTest, ForwardDisplayShowsItselfAndSuccessorsUpToItsSteps) {
  Entity* a = Waypoint("A", Vector(0, 1, 0));
  Entity* b = Waypoint("B", Vector(0, 1, 2));
  Entity* c = Waypoint("C", Vector(0, 1, 4));
  Set(a, "m_eNextAll", EntityRef(b));
  Set(b, "m_eNextAll", EntityRef(c));
  Set(c, "m_eNextAll", EntityRef(a));
  const char* show = "command_show_debug(number)";
  // The number is the count of steps beyond the waypoint that receives the message. With 0 it
  // shows only itself, and B is not asked.
  Kit().SendValues(a, "command_forward_display(integer)", 0);
  EXPECT_EQ(1, Kit().CountReceived(a, show));
  EXPECT_EQ(0, Kit().CountReceived(b, show));
  // The counts are taken from the kit's message log since it was last cleared. Without this the
  // single view from the first call would be added to the counts for the circle.
  Kit().ClearLog();
  // Around the circle: four levels show A twice, B and C once.
  Kit().SendValues(a, "command_forward_display(integer)", 3);
  EXPECT_EQ(2, Kit().CountReceived(a, show));
  EXPECT_EQ(1, Kit().CountReceived(b, show));
  EXPECT_EQ(1, Kit().CountReceived(c, show));
}

// The debug view: an upright arrow in the waypoint's own colour, then one
// to each visible successor in the colour of the link (for-all green, the
// first hero red, the second blue), on the "AI" channel, 0.1 thick.
TEST_F(WaypointTest, TheDebugViewDrawsItselfAndItsVisibleLinksInTheirColours) {
  Entity* a = Waypoint("A", Vector(0, 1, 0));
  Entity* b = Waypoint("B", Vector(0, 1, 4));
  // Despite its name this is a waypoint of type 1, not a character. Its own colour is therefore
  // the blue of the second hero.
  Entity* hero = Waypoint("hero", Vector(3, 1, 0), 1);
  Link(a, b);
  struct Drawn {
    Vector tail, tip, colour;
  };
  const Vector green(0, 1, 0), blue(0, 0, 1), up(0, 2, 0);
  auto expect = [&](const std::vector<Drawn>& want, const std::string& what) {
    // An ASSERT inside a lambda leaves only the lambda. That is enough here: the size check
    // protects the indexing below it, and the test itself goes on to its next view.
    const std::vector<GameModuleKit::DrawnArrow> got = m_kit->DrawnArrows();
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      const std::string one = what + " " + std::to_string(i);
      EXPECT_EQ("AI", got[i].channel) << one;
      EXPECT_NEAR(0.0f, (want[i].tail - got[i].tail).Length(), 1e-4f) << one << " tail";
      EXPECT_NEAR(0.0f, (want[i].tip - got[i].tip).Length(), 1e-4f) << one << " tip";
      EXPECT_NEAR(0.0f, (want[i].colour - got[i].colour).Length(), 1e-6f) << one << " colour";
      EXPECT_FLOAT_EQ(0.1f, got[i].diameter) << one << " diameter";
    }
  };
  // The annotator keeps what was drawn: each view adds to the list.
  Kit().SendValues(a, "command_show_debug(number)", 2.5f);
  std::vector<Drawn> want = {{Vector(0, 1, 0), Vector(0, 1, 0) + up, green}, {Vector(0, 1, 0), Vector(0, 1, 4), green}};
  expect(want, "for-all with its successor");
  Kit().SendValues(hero, "command_show_debug(number)", 2.5f);
  want.push_back({Vector(3, 1, 0), Vector(3, 1, 0) + up, blue});
  expect(want, "the second hero's, without links");
  // Out of sight: only the waypoint itself.
  Set(m_controller, "m_nMaxDistance", 3.0f);
  Kit().SendValues(a, "command_show_debug(number)", 2.5f);
  want.push_back({Vector(0, 1, 0), Vector(0, 1, 0) + up, green});
  expect(want, "successor beyond sight");
}

TEST_F(WaypointTest, TheEditorNameTellsIdActivationHeroFlyingAndForcedNext) {
  Entity* w = Waypoint("named", Vector(0, 1, 0), 1);
  Entity* target = Waypoint("target", Vector(0, 1, 3));
  Set(w, "m_iWaypointId", 3);
  Set(w, "m_tActive", false);
  Set(w, "m_tFlyingWaypoint", true);
  Set(w, "m_eForceNext", EntityRef(target));
  Kit().Send(w, "command_set_name");
  // The parts are put together in a fixed order: the id, the activation note, the hero's name for
  // type 1, the flying mark and the arrow for a forced next. The trailing space after the arrow is
  // part of the expected text.
  EXPECT_EQ("Waypoint 3 - Not Activated From Start_BRANNOCK_Flying --> ", Kit().TextProperty(w, "autoName"));
  Set(target, "m_iWaypointId", 12);
  Kit().Send(target, "command_set_name");
  // A waypoint with the default flags is active, for every character, not flying and without a
  // forced next. None of the optional parts appear and only the id is left.
  EXPECT_EQ("Waypoint 12", Kit().TextProperty(target, "autoName"));
}

// --- In the physics world.

TEST_F(WaypointTest, SightIgnoresTheEndPointsBoxesAndIsBlockedByAThirdBox) {
  Entity* a = Waypoint("A", Vector(0, 1, 0));
  Entity* b = Waypoint("B", Vector(0, 1, 10));
  Link(a, b);
  // The points are the centres of the two waypoint boxes, so the ray begins inside one box and
  // ends inside the other. If those two boxes counted as obstacles, no waypoint could ever see its
  // neighbour.
  const Vector pa(0, 1, 0), pb(0, 1, 10);
  EXPECT_TRUE(CanSee(pa, pb)) << "the end points' own boxes";
  EXPECT_TRUE(CanSee(pa, pa)) << "one point";
  // The points are exactly 10 m apart and nothing stands between them. At 9.5 m the answer can
  // turn false only because of the distance limit.
  Set(m_controller, "m_nMaxDistance", 9.5f);
  EXPECT_FALSE(CanSee(pa, pb)) << "beyond the longest distance";
  Set(m_controller, "m_nMaxDistance", 30.0f);
  // The new waypoint is made after the first linking. It therefore needs another initialize_local
  // and another physics step before a ray can meet its box.
  Waypoint("between", Vector(0, 1, 5));
  Kit().Send(m_controller, "initialize_local");
  m_physics->Step(1.0f / 60.0f);
  EXPECT_FALSE(CanSee(pa, pb)) << "a third waypoint's box on the line";
  EXPECT_TRUE(CanSee(Vector(1, 1, 0), Vector(1, 1, 10))) << "beside it";
  // The second argument holds half sizes. This wall reaches from x = 0.5 to 1.5 and from z = 4.9
  // to 5.1, so it stands across the line at x = 1, which was clear a moment before.
  m_physics->Box(Vector(1, 1, 5), Vector(0.5f, 2.0f, 0.1f));
  m_physics->Step(1.0f / 60.0f);
  EXPECT_FALSE(CanSee(Vector(1, 1, 0), Vector(1, 1, 10))) << "a wall";
}

TEST_F(WaypointTest, WithoutAMaximumDistanceNothingIsSeenAndBothQueriesAnswerNull) {
  Entity* a = Waypoint("A", Vector(0, 1, 0));
  Entity* b = Waypoint("B", Vector(0, 1, 4));
  Link(a, b);
  Entity* hero = Hero("hero", Vector(0, 0, -2));
  // Both queries are first shown to work with the 30 m from SetUp: the next waypoint is the one
  // with the higher id and the closest is the nearer one. The null answers afterwards can then
  // only come from the changed distance.
  EXPECT_EQ(b, Next(hero));
  EXPECT_EQ(a, Closest(hero));
  Set(m_controller, "m_nMaxDistance", 0.0f);
  EXPECT_EQ(nullptr, Next(hero));
  EXPECT_EQ(nullptr, Closest(hero));
}

TEST_F(WaypointTest, TheHighestApplyingIdWinsAndInactiveForAllHandsOverToItsPrevious) {
  // Placed so that no sight line from the heroes passes another box.
  Entity* s = Waypoint("S", Vector(-1, 1, 0));
  // The ids follow the order of creation: S 0, A 1, K 2, B 3, C 4, far 5. The expected answers
  // below are the highest id that a hero may use and can see, not the nearest waypoint.
  Entity* a = Waypoint("A", Vector(1, 1, 3));
  Entity* k = Waypoint("K", Vector(3, 1, 5), 1);  // the other hero's
  Entity* b = Waypoint("B", Vector(-3, 1, 6), 0);
  Entity* c = Waypoint("C", Vector(0, 1, 9));
  Entity* far = Waypoint("far", Vector(0, 1, 300));  // outside the search
  Link(s, far);
  Entity* korvane = Hero("korvane", Vector(0, 0, -2), 0);
  Entity* brannock = Hero("brannock", Vector(0.5f, 0, -2), 1);
  EXPECT_EQ(c, Next(korvane));
  EXPECT_EQ(c, Next(brannock));
  // An inactive for-all candidate: the walk goes back along the path.
  Set(c, "m_tActive", false);
  EXPECT_EQ(b, Next(korvane)) << "its previous, the hero's own branch";
  EXPECT_EQ(k, Next(brannock)) << "the other hero's waypoint is skipped on the way back";
  // An inactive branch waypoint is no candidate at all.
  Set(b, "m_tActive", false);
  EXPECT_EQ(a, Next(korvane));
  // A blocked line: the next one back that can be seen.
  Set(c, "m_tActive", true);
  // The eyes of korvane are at height 1.5 and z = -2, and C is at height 1 and z = 9. At z = 8 the
  // line is about 1.05 high, inside the box that reaches from -0.5 to 3.5. B is still inactive, so
  // the answer falls back to A.
  m_physics->Box(Vector(0, 1.5f, 8.0f), Vector(2.0f, 2.0f, 0.1f));
  m_physics->Step(1.0f / 60.0f);
  EXPECT_EQ(a, Next(korvane));
  // A smaller search radius from the brain's reference point.
  Set(Brain(korvane), "isReferencePoint", true);
  // S is about 2.3 m from the eyes of korvane and about 2.45 m from his feet, while A is more than
  // 5 m away from both. With a radius of 2.5 only S is left, although A has the higher id and is
  // in view.
  Set(Brain(korvane), "referenceRadius", 2.5f);
  EXPECT_EQ(s, Next(korvane));
  // Out of play: nothing.
  Set(korvane, "m_tIsPlaceHolder", true);
  EXPECT_EQ(nullptr, Next(korvane));
  EXPECT_EQ(nullptr, Closest(korvane));
  EXPECT_EQ(nullptr, Next(nullptr));
  // C is active again but hidden from brannock by the same box, and B belongs to the other hero,
  // so K is the answer even when the query is told to ignore the cache.
  EXPECT_EQ(k, Ask<EntityRef>(m_controller, "command_get_next_waypoint_advanced(entity,truth)", EntityRef(brannock), true).Get());
}

// The closest search compares squared distances with a squared first bound:
// a waypoint 10 m away is found within a search radius of 20 (a first bound
// of the plain 20 + 10 would have rejected everything beyond 5.5 m).
TEST_F(WaypointTest, TheClosestVisibleWaypointIsFoundAtAnyDistanceWithinTheSearch) {
  Entity* s = Waypoint("S", Vector(0, 1, 10));
  Entity* e = Waypoint("E", Vector(3, 1, 14));
  // At about 9.2 m from the eyes this waypoint is nearer than S at about 10 m, but it belongs to
  // type 1 and the hero is type 0. A closest search that compared only distances would answer with
  // this one.
  Entity* other = Waypoint("other hero's", Vector(-2, 1, 9), 1);
  Link(s, e);
  Entity* hero = Hero("hero", Vector(0, 0, 0), 0);
  Set(Brain(hero), "isReferencePoint", true);
  Set(Brain(hero), "referenceRadius", 20.0f);
  EXPECT_EQ(s, Closest(hero));
  EXPECT_EQ(e, Next(hero));
  // Hidden behind a wall, the nearest is skipped for the next visible one.
  m_physics->Box(Vector(0, 1, 9.7f), Vector(0.3f, 0.3f, 0.05f));
  m_physics->Step(1.0f / 60.0f);
  EXPECT_EQ(e, Closest(hero));
  (void)other;
}

TEST_F(WaypointTest, TheCacheDropsCharactersThatAreGone) {
  Entity* a = Waypoint("A", Vector(0, 1, 0));
  Entity* b = Waypoint("B", Vector(0, 1, 4));
  Link(a, b);
  Entity* first = Hero("first", Vector(0, 0, -2));
  Entity* second = Hero("second", Vector(1, 0, -2));
  EXPECT_EQ(b, Next(first));
  EXPECT_EQ(b, Next(second));
  // The repeated query has to reuse the entry of the first hero. If it added another, the list
  // read below would hold three names instead of two.
  EXPECT_EQ(b, Next(first));
  // Reads the controller's own list straight from the property, because no message tells what is
  // cached. It runs again at every call, so the same lambda serves the checks before and after the
  // deletion.
  auto characters = [&]() {
    ValueCell cells[4] = {};
    Kit().GetProperty(m_controller, "_CashCharacterList", cells);
    const ScriptList<EntityRef> list = CellTraits<ScriptList<EntityRef>>::Read(cells);
    Lines names;
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(NameOf(list[i].Get().Get()));
    return names;
  };
  EXPECT_EQ((Lines{"first", "second"}), characters());
  Kit().DeleteEntity(first);
  // Deleting the hero does not have to change the list by itself. It is the next query, here for
  // the other hero, after which the entry has to be gone.
  EXPECT_EQ(b, Next(second));
  EXPECT_EQ((Lines{"second"}), characters());
  ValueCell cells[4] = {};
  Kit().GetProperty(m_controller, "_CashTimerList", cells);
  // Characters, times and waypoints are three lists that belong together by position. The removal
  // has to take the same position out of each of them, so all three are checked for one remaining
  // entry.
  EXPECT_EQ(1, CellTraits<ScriptList<float>>::Read(cells).Size());
  Kit().GetProperty(m_controller, "_CashWaypointList", cells);
  EXPECT_EQ(1, CellTraits<ScriptList<EntityRef>>::Read(cells).Size());
  Kit().Send(m_controller, "deinitialize");
  EXPECT_EQ(Lines(), characters());
}

TEST_F(WaypointTest, WaypointsSnapToOneMetreAboveTheGround) {
  // The middle is at y = -0.5 and the half height is 0.5, so the top of the floor is at y = 0 and
  // one metre above it is y = 1. The floor ends at x = 10, which leaves the waypoint at x = 30
  // with nothing below it.
  m_physics->Box(Vector(0, -0.5f, 0), Vector(10.0f, 0.5f, 10.0f));
  Entity* high = Waypoint("high", Vector(0, 3, 0));
  Entity* right = Waypoint("right", Vector(2, 1, 0));
  Entity* flying = Waypoint("flying", Vector(-2, 3, 0));
  Entity* beyond = Waypoint("beyond", Vector(30, 3, 0));
  // The flag has to be set before the adjustment is asked for. The flying waypoint hangs over the
  // same floor as the others and still has to keep its height of 3.
  Set(flying, "m_tFlyingWaypoint", true);
  Link(high, beyond);
  Kit().Send(m_controller, "command_adjust_all_waypoints");
  // The floor's ray hit lies within the box shape's collision margin of its top.
  EXPECT_NEAR(1.0f, Get<Vector>(high, "worldPos").y, 0.05f);
  EXPECT_NEAR(1.0f, Get<Vector>(right, "worldPos").y, 0.05f);
  EXPECT_FLOAT_EQ(3.0f, Get<Vector>(flying, "worldPos").y);
  EXPECT_FLOAT_EQ(3.0f, Get<Vector>(beyond, "worldPos").y) << "nothing below";
}

TEST_F(WaypointTest, PlayingWaypointsAreStaticBoxesInTheWaypointGroupAndSheet) {
  Entity* a = Waypoint("A", Vector(0, 1, 0));
  Entity* b = Waypoint("B", Vector(0, 1, 4));
  Link(a, b);
  EXPECT_EQ(b, Next(Hero("hero", Vector(0, 0, -2))));
  for (Entity* w : {a, b}) {
    EXPECT_EQ(1, Get<int32_t>(w, "physicsType"));
    EXPECT_EQ(0, Get<int32_t>(w, "movementType"));
    // Sheet 1 is the one added in SetUp with the waypoint search bit. If the box kept another
    // sheet, the search would not find the waypoint even though its box is in the world.
    EXPECT_EQ(PivotBookKit::SheetIdOf(m_physics->StoneBook(), 1), Get<int64_t>(w, "pivotSheet_Id"));
    Entity* actor = Get<EntityRef>(w, "actor").Get();
    ASSERT_NE(nullptr, actor);
    // Group 11 and the mask 2048 checked below are the same choice in two forms, since 1 << 11 =
    // 2048. Changing the group alone would make the mask look for the wrong boxes.
    EXPECT_EQ(11, Get<int32_t>(actor, "collisionGroup"));
  }
  EXPECT_EQ(2048, Get<int32_t>(m_controller, "_iWaypointCollisionMask"));
  EXPECT_EQ(1, Get<int32_t>(m_controller, "_iWorldCollisionGroup"));
}

// --- The editor.

TEST_F(WaypointTest, AddingAfterAWaypointInsertsRightAfterItAndShiftsTheRest) {
  Entity* s = Waypoint("S", Vector(0, 1, 0));
  Entity* p = Waypoint("P", Vector(0, 1, 2), 0);
  Entity* q = Waypoint("Q", Vector(0, 1, 4));
  Entity* r = Waypoint("R", Vector(0, 1, 6));
  Link(s, r);
  // The list of selections is static and may hold entries from before this test. Only the growth
  // by one is compared, not the total.
  const size_t selected = GameModuleKit::EditorSelections().size();
  Entity* added = Ask<EntityRef>(m_controller, "command_add_next_waypoint_STOP_MODE(entity)", EntityRef(p)).Get();
  ASSERT_NE(nullptr, added);
  m_physics->Keep(added);
  // The new waypoint is made without a name, so it gets one here to make the comparison of the
  // children readable.
  added->SetName("N");
  EXPECT_EQ((Lines{"S", "P", "N", "Q", "R"}), Children(m_controller));
  // The new waypoint takes the id after P, which has id 1, and Q and R move from 2 and 3 to 3 and
  // 4. The ids have to stay in path order, because the search for the next waypoint prefers the
  // highest one.
  EXPECT_EQ(2, Get<int32_t>(added, "m_iWaypointId"));
  EXPECT_EQ(3, Get<int32_t>(q, "m_iWaypointId"));
  EXPECT_EQ(4, Get<int32_t>(r, "m_iWaypointId"));
  EXPECT_EQ(p, Get<EntityRef>(added, "m_ePreviousWaypoint").Get());
  // The new waypoint takes over from the one it follows whom it belongs to, here type 0 only, and
  // the lines below check the same for its position and its box size. A branch extended in the
  // editor thus stays a branch.
  EXPECT_FALSE(Get<bool>(added, "m_tForAll"));
  EXPECT_EQ(0, Get<int32_t>(added, "m_iexclusivetocharacter"));
  EXPECT_EQ(Get<Vector>(p, "worldPos").z, Get<Vector>(added, "worldPos").z);
  EXPECT_FLOAT_EQ(0.5f, Get<float>(added, "width"));
  ASSERT_EQ(selected + 1, GameModuleKit::EditorSelections().size()) << "handed to the editor's selection";
  EXPECT_EQ("null true", GameModuleKit::EditorSelections().back()) << "made without a name";
  // The start and end buttons name what they make.
  Set(m_controller, "m_eStart", EntityRef());
  Kit().Send(m_controller, "command_create_start");
  Entity* start = Get<EntityRef>(m_controller, "m_eStart").Get();
  ASSERT_NE(nullptr, start);
  m_physics->Keep(start);
  EXPECT_EQ("Start Waypoint", NameOf(start));
}

// --- The path display and the editor's relinking.

class WaypointDisplayTest : public WaypointTest {
protected:
  // S, A and E in a row, linked while playing.
  void SetUp() override {
    WaypointTest::SetUp();
    // An ASSERT in the base SetUp returns only from that function. Without this check the
    // waypoints would be made on a kit or a controller that may not exist.
    if (HasFatalFailure()) return;
    m_s = Waypoint("S", Vector(0, 1, 0));
    m_a = Waypoint("A", Vector(3, 1, 0));
    m_e = Waypoint("E", Vector(6, 1, 0));
    Link(m_s, m_e);
  }
  // One frame of realSeconds, then the editor's refresh of the property list.
  void Refresh(float realSeconds) {
    m_kit->Step(realSeconds);
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    Kit().SendValues(m_controller, "FilterExposedProperties(list(propertyinstance))", list.Get());
  }
  // The seconds left of each upright arrow (one per waypoint shown) drawn
  // after the first `from` arrows.
  std::vector<float> UprightArrowsFrom(size_t from) {
    // The path lies level, so an arrow pointing 2 m straight up is a waypoint's own and the arrows
    // between waypoints are left out. The expiry is turned into seconds left, which can be
    // compared whatever the clock shows at the time.
    std::vector<float> left;
    const std::vector<GameModuleKit::DrawnArrow> arrows = m_kit->DrawnArrows();
    for (size_t i = from; i < arrows.size(); ++i) {
      const Vector d = arrows[i].tip - arrows[i].tail;
      if (std::fabs(d.x) < 1e-4f && std::fabs(d.z) < 1e-4f && std::fabs(d.y - 2.0f) < 1e-4f)
        left.push_back(arrows[i].realTimeExpiry - GetRealSecondsTotal());
    }
    return left;
  }
  // How many times the whole path (its three waypoints) was drawn since the
  // first `from` arrows, each waypoint for `seconds`.
  int Redraws(size_t from, float seconds) {
    // Each whole drawing of S, A and E gives three upright arrows, so dividing by three gives the
    // number of drawings. The remainder check catches a path that was drawn only in part, which
    // the division would hide.
    const std::vector<float> left = UprightArrowsFrom(from);
    for (float l : left) EXPECT_NEAR(seconds, l, 1e-4f);
    EXPECT_EQ(0u, left.size() % 3) << "every waypoint or none";
    return static_cast<int>(left.size() / 3);
  }
  // This count covers the whole test and is not reset by a refresh. The tests therefore expect 0
  // while playing and 1 in total after the first relinking in the editor.
  int FlushRequests() { return Kit().CountReceived(m_kit->Scene(), "flushrewind"); }
  Entity* m_s = nullptr;
  Entity* m_a = nullptr;
  Entity* m_e = nullptr;
};

// While "Display Waypoints" is on, the refresh draws the path for a second
// at once and then whenever 0.8 s of real time have gathered (game time runs
// at half speed here). Playing, it leaves the links alone; in the editor
// (paused) it asks the scene to flush and relinks the path first.
TEST_F(WaypointDisplayTest, TheDisplayRedrawsThePathEveryPointEightSecondsOfRealTime) {
  // At half speed a step of 0.4 s of real time is only 0.2 s of game time. An interval measured on
  // the game clock would need twice as many refreshes and the table below would not match.
  m_kit->SetTimeMultiplier(0.5f);
  Refresh(0.4f);
  EXPECT_EQ(0, Redraws(0, 1.0f)) << "display off";
  Set(m_controller, "m_tDisplayWaypoints", true);
  Set(m_controller, "m_eStart", EntityRef());
  Refresh(0.4f);
  EXPECT_EQ(0, Redraws(0, 1.0f)) << "no start";
  Set(m_controller, "m_eStart", EntityRef(m_s));
  // One link is broken on purpose as a marker. As long as it stays empty no relinking has taken
  // place, and when it names S again the path has been linked anew.
  Set(m_a, "m_ePreviousWaypoint", EntityRef());
  const float steps[] = {0.4f, 0.4f, 0.4f, 0.2f, 0.2f, 0.1f, 0.4f};
  // The first refresh draws at once. After it the real time adds up to 0.4 (no), 0.8 (drawn), then
  // from zero 0.2, 0.4 and 0.5 (no), and 0.9 (drawn).
  const int redraws[] = {1, 0, 1, 0, 0, 0, 1};
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    const size_t before = m_kit->DrawnArrows().size();
    Refresh(steps[i]);
    EXPECT_EQ(redraws[i], Redraws(before, 1.0f)) << "refresh " << i;
  }
  EXPECT_EQ(0, FlushRequests()) << "playing";
  EXPECT_EQ(nullptr, Get<EntityRef>(m_a, "m_ePreviousWaypoint").Get()) << "playing: not relinked";
  // In the editor.
  m_kit->Scene()->SetPauseMode(true);
  // The last drawing was just before the pause, so the interval starts from zero again. The first
  // 0.4 s bring neither a drawing nor a flush, and the second 0.4 s bring both together.
  size_t before = m_kit->DrawnArrows().size();
  Refresh(0.4f);
  EXPECT_EQ(0, Redraws(before, 1.0f));
  EXPECT_EQ(0, FlushRequests());
  before = m_kit->DrawnArrows().size();
  Refresh(0.4f);
  EXPECT_EQ(1, Redraws(before, 1.0f));
  EXPECT_EQ(1, FlushRequests());
  EXPECT_EQ(m_s, Get<EntityRef>(m_a, "m_ePreviousWaypoint").Get()) << "relinked";
}

// The editor's recalculation: every waypoint drops its links and is named,
// the scene is asked to flush, the path is linked anew and shown for five
// seconds. Playing, it does nothing.
TEST_F(WaypointDisplayTest, RecalculatingInTheEditorRelinksNamesAndShowsThePath) {
  Set(m_s, "m_ePreviousWaypoint", EntityRef(m_e));  // a stale link only the drop clears
  // The scene is still playing here, so this first call has to leave no trace. The zero counts of
  // flushes, deinitialize messages and arrows check that, before the same message is sent in pause
  // mode.
  Kit().Send(m_controller, "command_force_recalc");
  EXPECT_EQ(0, FlushRequests());
  EXPECT_EQ(0, Kit().CountReceived(m_a, "deinitialize"));
  EXPECT_EQ(0u, m_kit->DrawnArrows().size());
  m_kit->Scene()->SetPauseMode(true);
  Kit().Send(m_controller, "command_force_recalc");
  EXPECT_EQ(1, FlushRequests());
  EXPECT_EQ(nullptr, Get<EntityRef>(m_s, "m_ePreviousWaypoint").Get());
  const char* names[] = {"Waypoint 0", "Waypoint 1", "Waypoint 2"};
  Entity* path[] = {m_s, m_a, m_e};
  for (int i = 0; i < 3; ++i) {
    // Each waypoint must get deinitialize exactly once, as this is how its old links are dropped.
    // The checks after the loop find the links present, so linking has to come after it.
    EXPECT_EQ(1, Kit().CountReceived(path[i], "deinitialize")) << i;
    EXPECT_EQ(names[i], Kit().TextProperty(path[i], "autoName")) << i;
  }
  // Linked again after the links were dropped.
  EXPECT_EQ(m_a, Get<EntityRef>(m_s, "m_eNextAll").Get());
  EXPECT_EQ(m_s, Get<EntityRef>(m_a, "m_ePreviousWaypoint").Get());
  EXPECT_EQ(m_e, Get<EntityRef>(m_a, "m_eNextAll").Get());
  EXPECT_EQ(m_a, Get<EntityRef>(m_e, "m_ePreviousAll").Get());
  EXPECT_EQ(1, Redraws(0, 5.0f));
}

// --- The debug run.

class WaypointRunTest : public WaypointTest {
protected:
  void SetUp() override {
    WaypointTest::SetUp();
    if (HasFatalFailure()) return;
    // Platform 0 is the one on which the button for the run works. With another id the button is
    // ignored, as the last check of the toggle test shows.
    m_kit->SetPlatformId(0);
    m_start = Waypoint("start", Vector(0, 1, 0));
    m_end = Waypoint("end", Vector(0, 1, 5));
    Link(m_start, m_end);
    // The run looks for its character in the scene by a name in braces that goes with the chosen
    // mode. Mode 0, set at the end of this function, belongs to {korvane}, so the name has to be
    // written exactly like this.
    m_hero = Hero("{korvane}", Vector(0, 0, -2), 0);
    m_enemy = m_kit->Make("TestHero", "enemy", "PivotNode");
    Entity* benched = m_kit->Make("TestHero", "benched", "PivotNode");
    // The second character of the faction is marked as out of play. It is handed out in the same
    // list as the enemy, so the controller itself has to leave it alone.
    Set(benched, "m_tIsPlaceHolder", true);
    ScriptFunctionLocal<ScriptList<EntityRef>> enemies;
    enemies.Get().PushBack(EntityRef(m_enemy));
    enemies.Get().PushBack(EntityRef(benched));
    Set(m_orchestrator, "testFaction1", enemies.Get());
    Set(m_controller, "_idebugrunthroughmode", 0);
  }
  bool Running() { return Ask<bool>(m_controller, "command_is_running_waypoint_check"); }
  void Button() { Kit().Send(m_controller, "command_waypoint_check"); }
  // Each frame is 0.125 s, so four frames make one step time of 0.5 s and eight frames make a
  // second of game time.
  void Steps(int count) { m_kit->StepFrames(count, kTick); }
  int CountLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : Log()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // The count is limited to the size of the log. Without the limit a short log would put the start
  // of the range before the first line.
  Lines Tail(size_t n) { return Lines(Log().end() - static_cast<long>(std::min(n, Log().size())), Log().end()); }
  // The clean-up's two lines end the log.
  void ExpectCleanedUp() {
    // The ASSERT leaves this helper before the two lines are indexed, but the calling test goes
    // on.
    ASSERT_GE(Log().size(), 2u);
    const Lines tail = Tail(2);
    EXPECT_NE(std::string::npos, tail[0].find("{korvane} enable_physics")) << tail[0];
    EXPECT_EQ("unlock controller", tail[1]);
  }
  Entity* m_start = nullptr;
  Entity* m_end = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_enemy = nullptr;
};

// A 5 m leg with step 2: two teleports 0.5 s apart after the first one to
// the start; the end of the path ends the run with its clean-up.
TEST_F(WaypointRunTest, TeleportLegsTakeFloorLengthOverStepSteps) {
  Button();
  EXPECT_TRUE(Running());
  // 16 frames are 2 s, which is longer than the run: it ends at 1.5 s. The rest of the time would
  // show lines sent after the end.
  Steps(16);
  EXPECT_FALSE(Running());
  // The leg is 5 m and the step 2 m, so floor(5 / 2) = 2 steps of 2.5 m each, reaching z = 2.5 at
  // 0.5 s and z = 5 at 1 s. The height 0.20 is 0.8 below the waypoints at y = 1. At 1.5 s no
  // further waypoint follows and the physics is given back.
  const Lines expected = {
      "0.000 {korvane} teleport 0.00 0.20 0.00",  "0.000 {korvane} disable_physics",
      "enemy debug_kill",                          "0.500 {korvane} teleport 0.00 0.20 2.50",
      "0.500 {korvane} disable_physics",           "unlock controller",
      "1.000 {korvane} teleport 0.00 0.20 5.00",   "1.000 {korvane} disable_physics",
      "unlock controller",                         "enemy debug_kill",
      "1.500 {korvane} enable_physics",            "unlock controller"};
  EXPECT_EQ(expected, Log());
  EXPECT_EQ(0, CountLines("benched")) << "out of play: not killed";
  // The run leaves a box entity behind in this property. It is handed to the physics scene here
  // like the other entities of the test.
  Entity* box = Get<EntityRef>(m_controller, "_eDebugBox").Get();
  ASSERT_NE(nullptr, box);
  m_physics->Keep(box);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(box, "width"));
}

TEST_F(WaypointRunTest, AStepLongerThanTheLegKeepsAskingUntilStopped) {
  // With a step of 10 m on a leg of 5 m the division gives floor(0.5) = 0 steps. No teleport to
  // the end happens, so the run never arrives, but it has to keep waiting between its questions
  // instead of spinning in one frame.
  Set(m_controller, "_nDebugStepLength", 10.0f);
  Button();
  Steps(4 * 10);
  EXPECT_TRUE(Running());
  EXPECT_EQ(1, CountLines("teleport")) << "only the first, to the start";
  // 40 frames of 0.125 s are 5 s, and one question every 0.5 s makes ten. The enemies are dealt
  // with at each question, which is why their lines can be used to count them.
  EXPECT_EQ(10, CountLines("enemy debug_kill")) << "asked again every 0.5 s";
  Button();
  EXPECT_FALSE(Running());
  ExpectCleanedUp();
  Log().clear();
  // Eight frames are one second, time for two more questions if the run were still going. The
  // empty log shows that it has stopped and not only reports that it has.
  Steps(8);
  EXPECT_EQ(Lines(), Log());
}

TEST_F(WaypointRunTest, StopAndAbortGiveThePhysicsAndTheControlBack) {
  Button();
  Steps(2);
  Kit().Send(m_controller, "command_stop_waypoint_check");
  EXPECT_FALSE(Running());
  ExpectCleanedUp();
  // Walking with the AI brain, aborted by the debug chord.
  Log().clear();
  // The walk follows the velocity the brain gives. Without one the character is only left to
  // wander and no movement is sent, as the next test shows, so it has to be set before the run
  // starts.
  Set(Brain(m_hero), "aiVelocity", Vector(0, 0, 2));
  // The second argument chooses walking instead of teleporting. This message starts the run for
  // the given character directly, without the button.
  Kit().SendValues(m_controller, "command_waypoint_check_for_character(entity,truth)", EntityRef(m_hero), false);
  EXPECT_TRUE(Running());
  Steps(3);
  EXPECT_EQ(1, Get<int32_t>(Brain(m_hero), "agentType"));
  EXPECT_FLOAT_EQ(5.0f, Get<Vector>(Brain(m_hero), "gotoPos").z);
  // Walking repeats the lock and the movement while it goes on, so the test asks for at least one
  // line of each and does not tie itself to the number of frames.
  EXPECT_GE(CountLines("lock controller"), 1);
  EXPECT_GE(CountLines("{korvane} set_movement 1.0"), 1);
  Set(m_input, "testAbort", true);
  // One frame has to be enough: the chord is looked at while the run goes on, and the abort must
  // end with the same clean-up as the stop message.
  Steps(1);
  EXPECT_FALSE(Running());
  ExpectCleanedUp();
}

TEST_F(WaypointRunTest, WalkingSlowsNearItsWaypointAndStandsStillWithoutVelocity) {
  Set(m_controller, "_tUseTeleport", false);
  Button();
  Steps(2);
  EXPECT_EQ(3, Get<int32_t>(Brain(m_hero), "agentType")) << "no velocity: wander";
  EXPECT_EQ(0, CountLines("set_movement"));
  Set(Brain(m_hero), "aiVelocity", Vector(0, 0, 1));
  // Velocity and position are set before the next frame, so no frame sees a moving hero far from
  // the waypoint. The distance is sqrt(1 + 4) = 2.24 m, since the end is 1 m higher and 2 m
  // further on. That is why full speed must not appear at all.
  Set(m_hero, "worldPos", Vector(0, 0, 3.0f));  // 2.2 from the end
  Steps(2);
  EXPECT_GE(CountLines("{korvane} set_movement 0.5"), 1);
  EXPECT_EQ(0, CountLines("set_movement 1.0"));
}

TEST_F(WaypointRunTest, TheButtonToggles_OnlyInTheEditorPlatform) {
  Button();
  EXPECT_TRUE(Running());
  Button();
  EXPECT_FALSE(Running());
  ExpectCleanedUp();
  m_kit->SetPlatformId(1);
  Button();
  EXPECT_FALSE(Running()) << "a game platform ignores the button";
  m_kit->SetPlatformId(0);
  // Mode 1 asks for {brannock}, and only {korvane} was made. The button then finds no character
  // and must not start a run for somebody else.
  Set(m_controller, "_idebugrunthroughmode", 1);
  Button();
  EXPECT_FALSE(Running()) << "no {brannock} in the scene";
  // A character of another type only sets the teleport flag.
  Entity* enemy = Hero("thug", Vector(0, 0, 0), 7);
  // The flag was true by default and is taken from the second argument even though no run starts.
  // The mode stays at 1, because type 7 does not belong to a playable hero.
  Kit().SendValues(m_controller, "command_waypoint_check_for_character(entity,truth)", EntityRef(enemy), false);
  EXPECT_FALSE(Running());
  EXPECT_FALSE(Get<bool>(m_controller, "_tUseTeleport"));
  EXPECT_EQ(1, Get<int32_t>(m_controller, "_idebugrunthroughmode"));
}

// The controller's property list: its auto name, the start and end buttons
// hidden once those exist, the run's button named by whether it runs and
// the hero choice read-only while it runs.
TEST_F(WaypointRunTest, TheEditorHookShowsTheButtonsThatApply) {
  // Builds the kind of list the editor passes in, with all four properties enabled, and turns the
  // result into one line of text. What is hidden, read-only or renamed afterwards is the work of
  // the hook alone.
  auto filter = [&]() {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const char* name : {"m_tdummy01", "m_tdummy02", "_idebugrunthroughmode", "_tdebugtmp01"}) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name);
      instance.Get().enabled() = true;
      list.Get().PushBack(instance.Get());
    }
    Kit().SendValues(m_controller, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::string shown;
    for (int32_t i = 0; i < list.Get().Size(); ++i) {
      ScriptPropertyInstance p = list.Get()[i].Get();
      shown += std::string(p.propertyname().Get().CStr()) + (p.enabled().Get() ? "" : " hidden") +
               (p.readonly().Get() ? " readonly" : "") + (p.name().Get().IsEmpty() ? "" : std::string(" '") + p.name().Get().CStr() + "'") + ";";
    }
    return shown;
  };
  EXPECT_EQ("m_tdummy01 hidden;m_tdummy02 hidden;_idebugrunthroughmode;_tdebugtmp01 'Start Waypoint Check';", filter());
  EXPECT_EQ("Waypoint Controller", Kit().TextProperty(m_controller, "autoName"));
  Button();
  EXPECT_EQ("m_tdummy01 hidden;m_tdummy02 hidden;_idebugrunthroughmode readonly;_tdebugtmp01 'Stop Waypoint Check';", filter());
  // Only the end is cleared, so only its button may come back while the start button stays hidden.
  // The press that follows stops the run, which also frees the hero choice and changes the caption
  // back.
  Set(m_controller, "m_eEnd", EntityRef());
  Button();
  EXPECT_EQ("m_tdummy01 hidden;m_tdummy02;_idebugrunthroughmode;_tdebugtmp01 'Start Waypoint Check';", filter());
  // Playing, the editor's relinking does nothing.
  Set(m_end, "m_iWaypointId", 9);
  Kit().Send(m_controller, "command_force_recalc");
  // Linking would number the end waypoint 1 again, as it is the second child. The odd value 9 is
  // still there, so no relinking took place.
  EXPECT_EQ(9, Get<int32_t>(m_end, "m_iWaypointId"));
}

}  // namespace waypointtest
