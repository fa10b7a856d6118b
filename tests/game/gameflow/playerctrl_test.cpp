// PlayerCtrl (311): its registration, lock keys, activation and
// deactivation, the commands that forward to the camera, HUD and vibration
// control (null receivers included), the combo filter, and the input loop
// from the virtual pad through the written InputCtrl to the written hero
// (a CharacterRoot on the written character body, brain and AI world) and its
// logic's command log. What the hero's brain finds visible is the one native
// answer scripted (a brain derived from the written CharacterAIBrain): the
// written brain picks the target among those by its cone and range; the AI
// mesh's answers come from a type derived from the written AIWorld.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/gameflow/playerctrl_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "platform/xinput/xinput.h"
#include "tests/game/gameflow/inputfixture.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/meshworld.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/writtenai.h"

namespace playerctrltest {

using namespace characterrootdoubles;
using Lines = std::vector<std::string>;

// Drives a player controller through whole frames of pad input and checks what reaches the hero,
// cameras, HUDs and triggers. SetUp builds the world and the controller; StartRig then starts the
// platform and builds the hero, and Activate hands that hero to the controller. From there each
// PadFrame feeds one pad state and runs one frame, and the test reads the outcome from properties
// or from a shared log of messages. The log, the scripted answers and the visible characters
// persist between frames, so a test clears or resets them before the step it measures. PadFrame(0)
// stands between presses so that the next one counts as new.
const float kPi = 3.1415927f;
// The number StartRig hands to Start as the platform to run on.
const int32_t kPC = 1;
// LOGICAL_INPUT_BUTTONS and the pad's device buttons bound to them.
const int32_t kAttack0 = 21, kAttack1 = 22, kAttack2 = 23, kUse = 24, kSpecial1 = 25, kCounter = 26, kSpecial2 = 27,
              kDefend = 28;
// The masks PadFrame takes. They are XInput bits, whereas SetUp binds the logical buttons above by
// device number, so a button that moves has to be changed in both places. Masks can be combined
// with |, as the deactivation test does to press two buttons in one frame.
const uint16_t kPadAttack0 = XINPUT_GAMEPAD_A, kPadAttack1 = XINPUT_GAMEPAD_B, kPadAttack2 = XINPUT_GAMEPAD_X,
               kPadUse = XINPUT_GAMEPAD_Y, kPadSpecial1 = XINPUT_GAMEPAD_DPAD_UP,
               kPadCounter = XINPUT_GAMEPAD_DPAD_DOWN, kPadSpecial2 = XINPUT_GAMEPAD_DPAD_LEFT,
               kPadDefend = XINPUT_GAMEPAD_LEFT_SHOULDER;

// Module indices of the test's own types: the perception kit's eight (its
// "ScriptedBrain" first), then the mesh world.
const int kFixtureTypes = 600;
// 600 plus the eight types of the perception kit, which take 600 to 607. If kFixtureTypes moves or
// that kit gains a type, this number has to follow, or two types would claim the same index.
const int kMeshWorldIndex = 608;

// The entity pointers below are plain observers. Those set in SetUp are valid in each test body,
// but m_hero, m_logic and m_brain stay null until StartRig has run, so helpers such as Sees and
// Activate need StartRig first. The properties of the controller can be set before or after that,
// as the tests do both.
class PlayerCtrlTest : public InputRigTest, protected KitAccess {
protected:
  // Makes the helpers taken from KitAccess work on the rig's own kit, so entities made here and
  // messages sent by the rig meet in the same world.
  GameModuleKit& GameKit() override { return *m_kit; }
  // Decides which modules run as written code and which as doubles. SetUp below does not call it;
  // it is a hook of the rig. Module 311 is the controller under test, and the modules around it
  // are written ones where a test depends on their decisions, such as the brain choosing a target.
  void OverrideModules() override {
    ClearAll();
    // The written character body and AI modules, every delivery to them logged.
    UseDoubles(*m_kit);
    UseWrittenBrain(*m_kit);
    UseWrittenPerception(*m_kit);
    UseWrittenGroups(*m_kit);
    m_kit->UseWrittenModule(232);
    // The list names script types, but a logged line begins with the name of the receiving entity.
    // The fragments in SetUp therefore decide what the tests compare with: the CharacterPhysics
    // node is called MovementPhysics, the animation control is called control and the brain is
    // called AIBrain.
    LogDeliveriesTo(*m_kit, {"CharacterPhysics", "CharacterVisual", "AnimationCtrlVG", "CharacterAIBrain", "AIWorld"});
    UseWrittenPlayerHud(*m_kit);
    UseUseTriggerDoubles(*m_kit);
    m_kit->UseWrittenModule(311);
    // The input control's questions to the settings side of GameStateCtrl,
    // whose double here is the characters' (no custom maps, pads only).
    for (const char* signature :
         {"command_has_any_input_map(iSaveDevice:integer,iPlayer:integer):truth", "command_get_keyboard_only:truth",
          "command_get_modified_sensitivity:number", "command_get_modified_keyboard_camera_sensitivity:number",
          // The definitions ask the level scene control for model overrides.
          "command_get_override_model(iCharacterType:integer):entity",
          "command_get_head_model(iCharacterType:integer):entity"}) {
      // Each of these messages may go unanswered. Two tests compare GetStrictFailures with an
      // empty list, so a message that no double handles has to be allowed here by its exact
      // signature, return type included.
      m_kit->AllowUnhandled(signature);
    }
  }
  // Everything but the hero is built here. The order matters: types are registered before a
  // fragment names them, the libraries point at their controls before a character is built, and
  // the definitions are in their list before a character looks itself up by type.
  void SetUp() override {
    InputRigTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so control comes back here.
    // Without this check the lines below would go on with a rig that is only half built.
    ASSERT_FALSE(HasFatalFailure());
    // The root fragment below asks for ScriptedBrain, one of these types, so they must exist
    // before the first character is built.
    ASSERT_TRUE(aiperceptionkit::RegisterFixtureTypes(kFixtureTypes));
    ASSERT_NE(nullptr, RegisterMeshWorld(kMeshWorldIndex));
    // Stands in for loading fragments: each Add ties an asset name to the nodes to make and to a
    // callback that wires them. The callbacks capture this fixture, so the object must not outlive
    // it, and TearDown resets it.
    m_fragments.reset(new FragmentsDouble(*m_kit));
    SetCharacterNodeDoubleBones({"Root", "Pelvis", "Attach RHand"});
    // Keeps the entity whose bucket lists, m_eManualResumeListList and m_eUpdateListenerListList,
    // show in which slot the controller and the hero run.
    m_updates = MakeCharacterWorld();
    m_events = Ref(m_kit->Library(5), "g_eGameEventCtrl");
    m_gameState = Make("GameStateCtrl", "gamestate");
    // StartRig has to make this assignment again, because Start redirects the same library entry.
    Set(m_kit->Library(17), "m_eGameStateCtrl", m_gameState);
    Set(m_kit->Library(21), "m_eSpeakCtrl", Make("SpeakCtrl", "speak"));
    Kit().Send(Make("SessionLogCtrl", "sessionlog"), "initialize_local");
    Set(m_kit->Library(26), "g_eCharacterSpecialDef", Make("CharacterSpecialDef", "special"));
    // The written behaviour handler with its AI (0) and player (1) root
    // behaviours; the brain sees what the test says (Sees).
    m_fragments->Add("chars/root.fragment", {{{"CharacterPhysics", "CollisionCapsuleNode", "MovementPhysics", -1},
                                              {"ScriptedBrain", "AIBrainNode", "AIBrain", -1},
                                              {"BehaviorHandler", "Node", "BehaviorHandler", -1},
                                              {"CharacterRootLogic", "Node", "CharacterRootLogic", -1},
                                              {"Behavior", "Node", "ai behaviour", 2},
                                              {"Behavior", "Node", "player behaviour", 2}},
                                             [this](const std::vector<Entity*>& made) {
                                               // made follows the order of the node list: 2 is the
                                               // behaviour handler, 4 the AI behaviour and 5 the
                                               // player behaviour. The AI behaviour is added first
                                               // and so gets index 0. Inserting a node in the list
                                               // above shifts these numbers.
                                               for (Entity* behaviour : {made[4], made[5]})
                                                 Kit().SendValues(made[2], "command_add_root_behavior(entity)", EntityRef(behaviour));
                                             }});
    // The last number of a node is the position of its parent in the same list, with -1 for none.
    // The animation data gives 2 and so hangs under the animation control, while the control
    // itself gives 0 and hangs under the visual.
    m_fragments->Add("chars/model.fragment", {{{"CharacterVisual", "Character", "visual", -1},
                                               {nullptr, "Node", "ImpactLight", 0},
                                               {kAnimationCtrlScript, "Node", "control", 0},
                                               {"AnimationData", "Node", kAnimationDataName, 2},
                                               {"CharacterHeadCtrl", "Node", "head", 0}},
                                              [this](const std::vector<Entity*>& made) {
                                                // The control is started before the visual gets its
                                                // reference, so the visual never holds one that is
                                                // not set up.
                                                StartAnimationCtrl(*m_kit, made[2]);
                                                Set(made[0], "m_eAnimationCtrl", made[2]);
                                              }});
    // Type 0 and playable character 0 make this the hero's definition. The enemy gets type 2 and
    // playable character -1, so it belongs to no player.
    m_heroDef = Def("hero def", 0, 0);
    // The tests place their enemies 2 to 5 units away, well inside this 10.
    Set(m_heroDef, "m_ndistanceremoveattacktarget", 10.0f);
    m_enemyDef = Def("enemy def", 2, -1);
    const ScriptList<EntityRef> defs = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterDefList");
    // The list is indexed by character type. Only types 0 and 2 are used, so slot 1 stays empty,
    // and a test that builds a character of type 1 would have to fill it first.
    defs.Resize(3);
    defs[0] = EntityRef(m_heroDef);
    defs[2] = EntityRef(m_enemyDef);
    // The pad's bindings and its left stick as the movement stick.
    PlugPads({0});
    // Pairs of logical button and device number. For the D-pad and the shoulder the number is the
    // bit position of the XInput mask, as LEFT_SHOULDER is 0x0100, bit 8. For the face buttons it
    // is not: A is 0x1000, bit 12, but has number 10 here, because the mask leaves two bits unused
    // before it.
    const int32_t buttons[][2] = {{kAttack0, 10}, {kAttack1, 11}, {kAttack2, 12}, {kUse, 13},
                                  {kSpecial1, 0}, {kCounter, 1},  {kSpecial2, 2}, {kDefend, 8}};
    for (const auto& b : buttons) BindPad(b[0], b[1]);
    BindStick(0, 0);
    // The controller with its single-play and co-op cameras and HUDs.
    m_player = Make("PlayerCtrl", "player");
    // Two cameras and two HUDs, so that a test can tell from the logged name which pair the
    // activation chose.
    m_camera = MakeCameraCtrl(*m_kit, "camera");
    m_coopCamera = MakeCameraCtrl(*m_kit, "coopcamera");
    m_hud = Make("PlayerHUD", "hud");
    m_coopHud = Make("PlayerHUD", "coophud");
    m_comboHud = Make("ComboBuildupHud", "combohud", "TextBox");
    // Only the single-play HUD gets a combo display. A test that looks for combohud lines must
    // activate without co-op.
    Set(m_hud, "m_eComboBuildupHud", m_comboHud);
    m_vibration = Make("VibrationMotorCtrl", "vibration");
    Set(m_player, "m_eSinglePlayCamera", m_camera);
    Set(m_player, "m_eCoopCamera", m_coopCamera);
    Set(m_player, "m_eSingleplayHUD", m_hud);
    Set(m_player, "m_eCoopHUD", m_coopHud);
    Set(m_player, "m_eVibrationCtrl", m_vibration);
    // Locking on is off by default here, so a test that wants a found target to become the lock
    // has to switch it on itself.
    Set(m_player, "m_tUseTargetLocking", false);
    // Chosen to lie between the distances the lock tests use: an enemy at 3 is within it and one
    // at 5 is beyond it.
    Set(m_player, "m_nTargetLockDistance", 4.0f);
    // With the camera looking along +z, pushing the stick forward means walking toward +z, where
    // the tests place their enemies. Headings are measured as atan2(x, z), so that direction is
    // heading 0.
    AimCameraCtrl(*m_kit, m_camera, Vector(0, 0, 1));
  }
  // The configuration value goes back to false because one test turns it on. The fragments go
  // before the base tears down, since they were built on the kit the base holds.
  void TearDown() override {
    m_kit->SetConfig("old_dodge", "false");
    m_fragments.reset();
    InputRigTest::TearDown();
  }

  // Builds a definition with its two fragments. All definitions share the same two asset names,
  // the ones SetUp registered, so hero and enemies are made of the same parts with the same names
  // and differ only in type and playable character.
  Entity* Def(const char* name, int32_t type, int32_t playable) {
    Entity* def = Make("CharacterDef", name);
    Set(def, "m_icharactertype", type);
    Set(def, "m_iplayablecharacter", playable);
    Set(def, "m_nmaxhealth", 100.0f);
    Entity* root = Make("CharacterRootFragment", "root fragment", "FragmentNode");
    Set(root, "assetName", ScriptText("chars/root.fragment"));
    Entity* model = m_kit->MakeNode("FragmentNode", "model fragment");
    Set(model, "assetName", ScriptText("chars/model.fragment"));
    Set(def, "m_echaracterfragment", root);
    Set(def, "m_emodelfragment", model);
    return def;
  }
  // A character made active and built.
  Entity* Character(const char* name, int32_t type, const Vector& at) {
    Entity* root = Make("CharacterRoot", name, "PivotNode");
    // The type and the position are written before the two initialise messages so that they are in
    // place when the character is set up. The type picks the definition from the list in SetUp: 0
    // is the hero, 2 the enemy.
    Set(root, "_iCharacterType", type);
    Set(root, "worldPos", at);
    Kit().Send(root, "initialize_local");
    Kit().Send(root, "initialize_external");
    Frame();
    // Any character but the hero is given its level of detail by hand, and it needs one more frame
    // for that to take effect.
    if (type != 0) {
      Kit().SendValues(root, "command_set_lod_level(integer)", 2);
      Frame();
    }
    // Written last, so that nothing done while building can overwrite it. A character at 0 counts
    // as dead, and the lock-on test uses exactly that.
    Set(root, "m_nHealth", 100.0f);
    return root;
  }
  // Starts the rig on PC with the pad as player 1, the controller
  // initialised, and a hero at the origin.
  void StartRig() {
    // Start comes before everything else here because it rewires the library entry that the next
    // lines put back.
    Start(kPC);
    // The rig's wiring points GameStateLib at its own control: abilities
    // come from this test's double.
    Set(m_kit->Library(17), "m_eGameStateCtrl", m_gameState);
    // The controller is initialised before the hero exists. It learns of the hero only through
    // Activate, so a test can still build further characters or check the state without a hero in
    // between.
    Kit().Send(m_player, "initialize_local");
    Kit().Send(m_player, "initialize_external");
    m_hero = Character("hero", 0, Vector(0, 0, 0));
    // The logic and the brain are parts of the root fragment, so these references exist only after
    // Character has run its frames.
    m_logic = Ref(m_hero, "m_eLogic");
    m_brain = Ref(m_hero, "m_eAIBrain");
  }
  // The characters the hero's brain finds visible, in the order it reports them.
  void Sees(const std::vector<Entity*>& characters) {
    // The property takes AI brains and not characters, so each character must be built already and
    // have its m_eAIBrain. The setting stays until the next call: Sees({}) is needed to blind the
    // hero again.
    ScriptFunctionLocal<ScriptList<EntityRef>> brains;
    for (Entity* c : characters) brains.Get().PushBack(EntityRef(Ref(c, "m_eAIBrain")));
    Set(m_brain, "testVisible", brains.Get());
  }
  // The name of the root behaviour the hero's handler has focused ("" for none).
  std::string FocusedBehaviour() {
    // Guards against a missing handler, no focused behaviour and a node without a name, so that a
    // test gets a readable mismatch and no crash.
    Entity* handler = Ref(m_hero, "m_eBehaviorHandler");
    Entity* focused = handler ? Ref(handler, "_eActiveRootBehavior") : nullptr;
    return focused && focused->GetName() ? focused->GetName() : "";
  }
  void Activate(int32_t player = 0, bool coop = false) {
    // This message has its handler in StateDeactivated, row 46 of the member table under row 45. A
    // controller that is already active must be deactivated first, as the tests that activate
    // twice do.
    Kit().SendValues(m_player, "command_activate_player_ctrl(integer,truth,entity)", player, coop, EntityRef(m_hero));
    Frame();  // the loop's first frame waits
  }
  // One frame with the pad's buttons and left stick (x right, y forward).
  void PadFrame(uint16_t buttons, float x = 0.0f, float y = 0.0f) {
    // Scales -1 to 1 onto the thumb-stick range of XInput. 0.9 times 32767 is 29490.3 and is cut
    // to 29490; 1 gives 32767, the largest value that fits, so arguments outside -1 to 1 must not
    // be passed. The input control still processes this raw value, so a test that needs the exact
    // stick length reads it back from there.
    Pad(0, buttons, static_cast<int16_t>(x * 32767.0f), static_cast<int16_t>(y * 32767.0f));
    Frame();
  }
  // Reduces the log to the orders given to the hero's logic. rfind with position 0 tests whether
  // the line starts with the prefix. Three recurring messages are left out so that an expected
  // list names just the attack, dodge or block in question. Enemies are built from the same
  // fragment and their logic has the same name, so a line does not tell whose logic it was.
  Lines LogicLog() {
    Lines lines;
    for (const std::string& line : Log())
      if (line.rfind("CharacterRootLogic: ", 0) == 0 && line.find("command_update_combo_timing") == std::string::npos &&
          line.find("command_do_special_state_handling") == std::string::npos &&
          line.find("command_is_immune") == std::string::npos)
        lines.push_back(line);
    return lines;
  }
  bool Truth(Entity* e, const char* signature, Entity* arg) {
    // The return value comes first in the cells and the argument after it, so the entity is
    // written to cell 1 and the answer read from cell 0. Swapping the two would read the argument
    // back as the answer.
    ValueCell cells[4] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(arg));
    Kit().Send(e, signature, cells);
    return CellTraits<bool>::Read(cells);
  }
  int32_t PlayerId() {
    ValueCell cells[2] = {};
    // Filled with a number no test expects. If the message were not answered, 12345 would come
    // back and fail the comparison, where an untouched 0 could pass for player 0.
    CellTraits<int32_t>::Write(cells, 12345);
    Kit().Send(m_player, "command_get_player_id:integer", cells);
    return CellTraits<int32_t>::Read(cells);
  }

  // Owned here and reset in TearDown, ahead of the kit it refers to.
  std::unique_ptr<FragmentsDouble> m_fragments;
  Entity* m_updates = nullptr;
  Entity* m_events = nullptr;
  Entity* m_gameState = nullptr;
  Entity* m_heroDef = nullptr;
  Entity* m_enemyDef = nullptr;
  Entity* m_player = nullptr;
  Entity* m_camera = nullptr;
  Entity* m_coopCamera = nullptr;
  Entity* m_hud = nullptr;
  Entity* m_coopHud = nullptr;
  Entity* m_comboHud = nullptr;
  Entity* m_vibration = nullptr;
  // This and the two below are filled by StartRig, not by SetUp.
  Entity* m_hero = nullptr;
  Entity* m_logic = nullptr;
  Entity* m_brain = nullptr;
};

// --- Registration.

REGISTRATION_TABLE(311) {
  // Short names for the three types that fill most of the property rows.
  const char* e = "Entity";
  const char* n = "number";
  const char* t = "truth";
  // The rows are in registration order, and the test below speaks of forty. A default of nullptr
  // and one of "" are different expectations: m_eTarget has none, while m_eUseTrigger has an empty
  // one. Several defaults decide how the tests behave, such as the target range of 6, within which
  // enemies at up to 5 units are found.
  const std::vector<ExpectedProperty> properties = {
      {"m_eCharacterRoot", e, nullptr, nullptr, 3},
      {"m_nTargetRange", n, "6.000000", nullptr, 3},
      {"m_nTargetConeAngle", n, "180.000000", nullptr, 3},
      {"m_nTargetStickThreshold", n, "0.250000", nullptr, 3},
      {"m_nPickupCooldown", n, "1.000000", nullptr, 3},
      {"m_nPickupCooldownTimer", n, "0.000000", nullptr, 3},
      {"m_eTarget", e, nullptr, nullptr, 3},
      {"m_nStickHeading", n, nullptr, nullptr, 3},
      {"m_nStickLength", n, nullptr, nullptr, 3},
      {"m_iPlayerInputId", "integer", "0", nullptr, 3},
      {"m_tIsInputActive", t, "true", nullptr, 3},
      {"m_iLastButtonPressed", "integer", "0", nullptr, 3},
      {"m_iPlayableChar", "integer", "0", "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Playable char", 1},
      {"m_eCamera", e, nullptr, nullptr, 1},
      {"m_iPlayerId", "integer", "-1", nullptr, 1},
      {"m_eSinglePlayCamera", e, nullptr, "control=entityref|caption=SinglePlayCamera", 1},
      {"m_eCoopCamera", e, nullptr, "control=entityref|caption=CoopCamera", 1},
      {"m_eVibrationCtrl", e, nullptr, "control=entityref|caption=Vibration ctrl", 1},
      {"m_eSingleplayHUD", e, nullptr, "control=entityref|caption=Singleplay HUD", 1},
      {"m_eCoopHUD", e, nullptr, "control=entityref|caption=Coop HUD", 1},
      {"m_eHUD", e, nullptr, nullptr, 1},
      {"m_tUseTargetLocking", t, nullptr, "control=truth|caption=Use target locking", 1},
      {"m_nTargetLockDistance", n, nullptr, "control=string|caption=Target lock distance", 1},
      {"m_nDodgeDeadzone", n, "0.400000", "control=string|caption=Dodge Deadzone", 1},
      {"m_eUseTrigger", e, "", nullptr, 1},
      {"m_eLastUseTrigger", e, "", nullptr, 1},
      {"m_tStickReleasedUnderAttack", t, "false", nullptr, 1},
      {"m_nLastDodgeTime", n, "0.000000", nullptr, 1},
      {"m_eVisibilityConditionList", "list(Entity)", nullptr, nullptr, 1},
      {"m_eLookatTrigger", e, nullptr, nullptr, 1},
      {"m_tSpareFlag", t, "false", nullptr, 1},
      {"m_eGfxNode", e, nullptr, nullptr, 1},
      {"m_eAmbientLight", e, nullptr, nullptr, 1},
      {"m_tOldDodge", t, "false", nullptr, 1},
      {"m_tSetPosCameraActive", t, "false", nullptr, 1},
      {"m_vCameraDirection", "vector", nullptr, nullptr, 1},
      {"m_eLockKeyList", "list(Entity)", nullptr, nullptr, 1},
      {"m_tBlockBreakerDisallowed", t, "false", nullptr, 1},
      {"m_tShowReconnectHUD", t, nullptr, nullptr, 1},
      {"m_vBreadcrumbTestPos", "vector", nullptr, nullptr, 1},
  };
  // The owner number shows when a message is understood. Activation belongs to StateDeactivated in
  // row 45, deactivation to StateActive in row 47, and the hit and dodge-lock messages to
  // StateActiveDefault in row 54. command_game_event appears twice, in row 3 for the root and in
  // row 55 for row 54. The tests send messages by these very texts, so a spelling such as
  // command_register_condition_visibililty(entity) must stay the same in both places.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {"i:integer", "iindex:integer"}, -1, 0, 311},  // 0
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 311},  // 1
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 311},  // 2
      {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 311},  // 3
      {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0xb0df2232u, 311},  // 4
      {"command_lock_player(entity)", EXPECT_HANDLER, 3, {"eKey:Entity"}, 0, 0xda081375u, 311},  // 5
      {"command_unlock_player(entity)", EXPECT_HANDLER, 3, {"eKey:Entity"}, 0, 0x2477c199u, 311},  // 6
      {"command_has_someone_else_locked_me(entity):truth", EXPECT_HANDLER, 3, {"e:Entity", "<return>:truth"}, 0, 0x5c3616abu, 311},  // 7
      {"command_get_player_id:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xd4355f9du, 311},  // 8
      {"command_get_player_input_id:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xc96931c8u, 311},  // 9
      {"command_deactivate_set_pos_camera", EXPECT_HANDLER, 3, {}, 0, 0xee1ae1eau, 311},  // 10
      {"command_activate_set_pos_camera(entity)", EXPECT_HANDLER, 3, {"eAttachPoint:Entity"}, 0, 0x222e6d33u, 311},  // 11
      {"command_set_gfx_node(entity)", EXPECT_HANDLER, 3, {"eGfxNode:Entity"}, 0, 0x9bbf6d59u, 311},  // 12
      {"command_get_gfx_node:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x33552e64u, 311},  // 13
      {"command_set_ambient_light(entity)", EXPECT_HANDLER, 3, {"eLight:Entity"}, 0, 0x3abebbdfu, 311},  // 14
      {"command_get_ambient_light:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x27bd8077u, 311},  // 15
      {"commad_get_viewport_setting(entity)", EXPECT_HANDLER, 3, {"eCamera:Entity"}, 0, 0x5a89422au, 311},  // 16
      {"command_get_camera:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x1885d28cu, 311},  // 17
      {"command_register_condition_visibililty(entity)", EXPECT_HANDLER, 3, {"eCondition:Entity"}, 0, 0x90ae615eu, 311},  // 18
      {"command_unregister_condition_visibililty(entity)", EXPECT_HANDLER, 3, {"eCondition:Entity"}, 0, 0x93772bdbu, 311},  // 19
      {"command_enter_lookat_trigger(entity)", EXPECT_HANDLER, 3, {"eLookatTrigger:Entity"}, 0, 0x0a795940u, 311},  // 20
      {"command_leave_lookat_trigger(entity)", EXPECT_HANDLER, 3, {"eLookatTrigger:Entity"}, 0, 0x57b9172fu, 311},  // 21
      {"command_register_use_trigger(entity)", EXPECT_HANDLER, 3, {"eUseTrigger:Entity"}, 0, 0xf85f6c70u, 311},  // 22
      {"command_reset_use_trigger", EXPECT_HANDLER, 3, {}, 0, 0x3625f0b5u, 311},  // 23
      {"command_show_tutorial(integer)", EXPECT_HANDLER, 3, {"iTextIndex:integer"}, 0, 0x844962ecu, 311},  // 24
      {"command_hide_tutorial", EXPECT_HANDLER, 3, {}, 0, 0x1b957ba5u, 311},  // 25
      {"command_show_reconnect_controller_hud", EXPECT_HANDLER, 3, {}, 0, 0x0c50b3f1u, 311},  // 26
      {"command_hide_reconnect_controller_hud", EXPECT_HANDLER, 3, {}, 0, 0xe229477du, 311},  // 27
      {"command_enable_HUD", EXPECT_HANDLER, 3, {}, 0, 0x12ce19bfu, 311},  // 28
      {"command_disable_HUD", EXPECT_HANDLER, 3, {}, 0, 0xffce4c95u, 311},  // 29
      {"command_got_pickup(integer)", EXPECT_HANDLER, 3, {"iAbility:integer"}, 0, 0x8f1ef8c5u, 311},  // 30
      {"command_do_damage_effect", EXPECT_HANDLER, 3, {}, 0, 0x91739cb9u, 311},  // 31
      {"command_do_rumble_effect(number,number,truth)", EXPECT_HANDLER, 3, {"nDuration:number", "nPower:number", "tFade:truth"}, 0, 0x8c08b082u, 311},  // 32
      {"command_teleport(vector,quaternion)", EXPECT_HANDLER, 3, {"vPos:vector", "qOrient:quaternion"}, 0, 0xd5d552e9u, 311},  // 33
      {"command_sound_combo_finished_soon(entity)", EXPECT_HANDLER, 3, {"eCombo:Entity"}, 0, 0x294a16c6u, 311},  // 34
      {"debug_show_use_trigger(entity)", EXPECT_HANDLER, 3, {"eUseTrigger:Entity"}, 0, 0xb4712486u, 311},  // 35
      {"debug_hide_use_trigger", EXPECT_HANDLER, 3, {}, 0, 0x59b1322au, 311},  // 36
      {"UpdateInputActive", EXPECT_FUNCTION, 1, {}, -1, 0, 311},  // 37
      {"GetMoveStickWorld", EXPECT_FUNCTION, 1, {"vstick:vector", "vdir:vector", "<return>:vector"}, -1, 0, 311},  // 38
      {"CheckFinishMove", EXPECT_FUNCTION, 1, {"iButton:integer", "<return>:truth"}, -1, 0, 311},  // 39
      {"DodgeTest", EXPECT_FUNCTION, 1, {"nAngle:number", "<return>:truth"}, -1, 0, 311},  // 40
      {"BreadcrumbTestWorldDirection", EXPECT_FUNCTION, 1, {"vDir:vector", "<return>:truth"}, -1, 0, 311},  // 41
      {"TeleportPlayer", EXPECT_FUNCTION, 1, {"vpos:vector", "qorient:quaternion"}, -1, 0, 311},  // 42
      {"TeleportPartnerCloseToMe", EXPECT_FUNCTION, 1, {"ekorvane:Entity", "ebrannock:Entity"}, -1, 0, 311},  // 43
      {"SendPhaseMessage", EXPECT_FUNCTION, 1, {}, -1, 0, 311},  // 44
      {"StateDeactivated", EXPECT_STATE, 1, {}, -1, 0, 311},  // 45
      {"command_activate_player_ctrl(integer,truth,entity)", EXPECT_HANDLER, 3, {"iPlayerId:integer", "tIsCoop:truth", "eCharacterRoot:Entity"}, 45, 0x22213c24u, 311},  // 46
      {"StateActive", EXPECT_STATE, 1, {"iPlayerId:integer", "tIsCoop:truth", "eCharacterRoot:Entity", "tdoit:truth", "ianimationtype:integer", "emptycombostructlist:list(ComboItemStruct)", "tdoit:truth", "ianimationtype:integer"}, -1, 0, 311},  // 47
      {"command_deactivate_player_ctrl(truth)", EXPECT_HANDLER, 3, {"tIsSceneDeactivating:truth"}, 47, 0xf95216dbu, 311},  // 48
      {"command_test_visibility_condition(entity)", EXPECT_HANDLER, 3, {"eVisCond:Entity"}, 47, 0x312f3330u, 311},  // 49
      {"command_visualize_combo_buildup(list(comboitemstruct))", EXPECT_HANDLER, 3, {"ComboStructList:list(ComboItemStruct)"}, 47, 0xec9e4c8bu, 311},  // 50
      {"command_visualize_completed_combo(entity)", EXPECT_HANDLER, 3, {"eCombo:Entity"}, 47, 0x4c0fb775u, 311},  // 51
      {"command_visualize_failed_combo(number)", EXPECT_HANDLER, 3, {"nVol:number"}, 47, 0xfcd429dcu, 311},  // 52
      {"command_fade_out_combo", EXPECT_HANDLER, 3, {}, 47, 0x4b710faau, 311},  // 53
      {"StateActiveDefault", EXPECT_STATE, 1, {"nstickfreetime:number", "twasincombat:truth", "ndebugprintftime:number", "ndebugprintftimer:number", "tshowourui:truth", "vrandompos:vector", "etriggertoactivate:Entity", "evistrigger:Entity", "_forinlistvarindex0_:integer", "ecurrenttrigger:Entity", "tpickupweaponallowed:truth", "epickupableweapon:Entity", "vmovestickworld:vector", "vmovestickworldpolar:vector", "ecuranimstate:Entity", "nrange:number", "tisattacking:truth", "tinitiateattack:truth", "tdoit:truth", "tincombat:truth", "nmovespeed:number", "nmoveheading:number", "nfaceheading:number", "vtargetpos:vector", "eheadbone:Entity", "epelvisbone:Entity", "tdodging:truth", "i:integer", "e:Entity", "vdirtoenemy:vector", "tdosteparound:truth", "etester:Entity", "vworldstickdir:vector", "venemydir:vector", "tdosteparound:truth", "etester:Entity", "vworldstickdir:vector", "venemydir:vector", "nanswer:number", "tanswer:truth", "ianswer:integer", "vanswer:vector"}, -1, 0, 311},  // 54
      {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 54, 0xeee497d4u, 311},  // 55
      {"command_hit_by(entity)", EXPECT_HANDLER, 3, {"eEnemy:Entity"}, 54, 0x3a3c71b5u, 311},  // 56
      {"command_release_dodge_lock", EXPECT_HANDLER, 3, {}, 54, 0xf3b8b0cdu, 311},  // 57
      {"command_attack_enemy(entity)", EXPECT_HANDLER, 3, {"eEnemy:Entity"}, 54, 0x409b61beu, 311},  // 58
      {"command_doing_block_breaker(truth)", EXPECT_HANDLER, 3, {"tDissallow:truth"}, 54, 0x088defe6u, 311},  // 59
      {"StateAcviteDebug", EXPECT_STATE, 1, {}, -1, 0, 311},  // 60
  };
  return {{"PlayerCtrl", 311, "Node", nullptr, false, false}, properties, members};
}

// Besides the table, two defaults are read from a live controller. The rig is not started here, so
// nothing has run that could have changed them: the text "-1" must arrive as the integer -1 and
// "true" as a set flag.
TEST_F(PlayerCtrlTest, RegistersItsFortyPropertiesInOrder) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(311));
  EXPECT_EQ(-1, Get<int32_t>(m_player, "m_iPlayerId"));
  EXPECT_TRUE(Get<bool>(m_player, "m_tIsInputActive"));
}

// --- Lock keys.

TEST_F(PlayerCtrlTest, LockKeysCountOnceAndALockStopsTheHero) {
  // The hero and an active controller are needed because the lock also acts on the camera and on
  // the hero's movement.
  StartRig();
  Activate();
  Entity* a = m_kit->MakeNode("Node", "keyA");
  Entity* b = m_kit->MakeNode("Node", "keyB");
  struct Case {
    const char* step;
    Entity* key;
    bool lock;
    bool active;
  };
  // The keys held after each step are A, A, none, A, A and B, B, none, none. Locking twice with A
  // adds one key, so a single unlock frees the player. With A and B held, removing A is not
  // enough. Removing B a second time does nothing. The player is active exactly when no key is
  // left.
  const Case cases[] = {{"A", a, true, false},   {"A twice", a, true, false}, {"A off", a, false, true},
                        {"A again", a, true, false}, {"B", b, true, false},      {"A off", a, false, false},
                        {"B off", b, false, true},   {"B off twice", b, false, true}};
  for (const Case& c : cases) {
    Kit().SendValues(m_player, c.lock ? "command_lock_player(entity)" : "command_unlock_player(entity)", EntityRef(c.key));
    EXPECT_EQ(c.active, Get<bool>(m_player, "m_tIsInputActive")) << c.step;
    // The camera's own input flag must follow each change, or the camera could still be turned
    // while the player is locked.
    EXPECT_EQ(c.active, Get<bool>(m_camera, "m_tInputEnabled")) << c.step;
  }
  // A lock stops the hero where it stands: speed 0, its own headings.
  Set(m_hero, "_nPrefMoveSpeed", 1.0f);
  // The preferred speed was set to 1 just before, so the 0 read next can only come from the lock.
  Kit().SendValues(m_player, "command_lock_player(entity)", EntityRef(a));
  EXPECT_FLOAT_EQ(0.0f, Get<float>(m_hero, "_nPrefMoveSpeed"));
  // Someone else: false only for the single key asked about.
  const char* kElse = "command_has_someone_else_locked_me(entity):truth";
  // A is the one key held, so A hears that nobody else locks the player, while B, which holds
  // none, hears that somebody does.
  EXPECT_FALSE(Truth(m_player, kElse, a));
  EXPECT_TRUE(Truth(m_player, kElse, b));
  Kit().SendValues(m_player, "command_lock_player(entity)", EntityRef(b));
  // Now A and B are both held, so A gets the answer true because of B.
  EXPECT_TRUE(Truth(m_player, kElse, a));
  Kit().SendValues(m_player, "command_unlock_player(entity)", EntityRef(a));
  Kit().SendValues(m_player, "command_unlock_player(entity)", EntityRef(b));
  EXPECT_TRUE(Truth(m_player, kElse, a)) << "an empty list answers true";
}

// --- Activation and deactivation.

TEST_F(PlayerCtrlTest, ActivationAndDeactivationRunTheirStepsInOrder) {
  StartRig();
  Log().clear();
  // Player 0 with co-op on: the co-op flag alone must select the camera and the HUD, whatever the
  // player number is.
  Activate(0, true);
  EXPECT_EQ(m_coopCamera, Ref(m_player, "m_eCamera")) << "co-op uses the co-op camera even for player 0";
  EXPECT_EQ(m_coopHud, Ref(m_player, "m_eHUD"));
  EXPECT_EQ(m_player, Ref(m_hero, "m_ePlayerCtrl"));
  EXPECT_EQ(0, PlayerId());
  // The HUD is set up and the graphics node passed on before event 300 goes out, and the camera is
  // activated after it. A listener of that event therefore finds the HUD ready but the camera not
  // yet active. The filter takes messages from several receivers and keeps their common order,
  // which is what is tested.
  EXPECT_EQ((Lines{"coophud: setup_player_HUD(hero)", "coopcamera: command_set_gfx_node(null)",
                   "events: command_broadcast_gameevent(300,player,0,0,null)", "coopcamera: command_activate(0,true,hero)",
                   // The controller's character camera announces its activation.
                   "events: command_broadcast_gameevent(400,coopcamera character,0,0,null)"}),
            LogOf({"setup_player_HUD", "command_set_gfx_node", "command_broadcast_gameevent", "command_activate"}));
  EXPECT_EQ("player behaviour", FocusedBehaviour()) << "the hero's player behaviour has the focus";
  Log().clear();
  // With false the hero is handed back to its AI behaviour. The camera and HUD are shut down
  // before event 301 is sent.
  Kit().SendValues(m_player, "command_deactivate_player_ctrl(truth)", false);
  EXPECT_EQ((Lines{"coopcamera: command_deactivate()", "coophud: command_clear()", "coophud: command_deactivate_player_HUD()",
                   "events: command_broadcast_gameevent(301,player,0,0,null)"}),
            LogOf({"command_deactivate", "command_clear", "command_deactivate_player_HUD", "command_broadcast_gameevent"}));
  EXPECT_EQ("ai behaviour", FocusedBehaviour()) << "back to its AI behaviour";
  EXPECT_EQ(-1, PlayerId());
  EXPECT_EQ(nullptr, Ref(m_player, "m_eCharacterRoot"));
  // Again, single play, then a scene deactivation: the hero stays with its behaviour.
  Activate(1, false);
  EXPECT_EQ(m_camera, Ref(m_player, "m_eCamera"));
  EXPECT_EQ(1, PlayerId());
  EXPECT_EQ("player behaviour", FocusedBehaviour());
  Log().clear();
  // With true, for a scene that is closing, the player behaviour keeps the focus, yet the
  // controller is just as inactive and its player number is -1 again.
  Kit().SendValues(m_player, "command_deactivate_player_ctrl(truth)", true);
  EXPECT_EQ("player behaviour", FocusedBehaviour());
  EXPECT_EQ(-1, PlayerId());
}

TEST_F(PlayerCtrlTest, EntersTheManagersListAndRegistersForBucketFourAndItsEvents) {
  Entity* second = Make("PlayerCtrl", "second");
  // m_iPlayableChar is the controller's place in the manager's list. This one takes place 1, and
  // m_player keeps its default 0.
  Set(second, "m_iPlayableChar", 1);
  Start(kPC);
  // The higher place enters first and makes the list two long. When m_player then enters at 0, a
  // plain resize to its own index plus one would cut the list to one entry and lose the second
  // controller.
  Kit().Send(second, "initialize_local");
  Kit().Send(m_player, "initialize_local");
  const ScriptList<EntityRef> list = Get<ScriptList<EntityRef>>(m_wired.manager, "m_ePlayerCtrlList");
  ASSERT_EQ(2, list.Size()) << "a lower index does not cut the list";
  EXPECT_EQ(m_player, list[0].Get().Get());
  EXPECT_EQ(second, list[1].Get().Get());
  Log().clear();
  // Only m_player gets this second message, which is why the bucket checked below holds one
  // controller although two are in the manager's list.
  Kit().Send(m_player, "initialize_external");
  EXPECT_EQ((Lines{"events: command_register_gameevent_listener(203,player)",
                   "events: command_register_gameevent_listener(201,player)",
                   "events: command_register_gameevent_listener(2,player)"}),
            LogOf({"command_register_gameevent_listener"}));
  const ScriptList<ScriptList<EntityRef>> buckets =
      Get<ScriptList<ScriptList<EntityRef>>>(m_updates, "m_eManualResumeListList");
  // Bucket 4 is the one resumed before bucket 5, where the hero sits; a later test checks the two
  // together. The controller enters it on initialisation, without having been activated.
  const ScriptList<EntityRef> preFrame = buckets[4].Get();
  ASSERT_EQ(1, preFrame.Size());
  EXPECT_EQ(m_player, preFrame[0].Get().Get());
  EXPECT_EQ(-1, PlayerId());
}

// --- Commands to the camera, HUD and vibration control.

TEST_F(PlayerCtrlTest, CommandsForwardInOrderAndNullReceiversAreNoOperations) {
  // The first part checks the forwards with all receivers in place, the last part repeats many of
  // them with none.
  StartRig();
  Activate();
  Log().clear();
  Kit().Send(m_player, "command_do_damage_effect");
  Kit().SendValues(m_player, "command_show_tutorial(integer)", 53);
  Kit().SendValues(m_player, "command_enter_lookat_trigger(entity)", EntityRef(m_hero));
  // Leaves with another entity than the one entered, to show that the argument is not compared
  // with the stored trigger.
  Kit().SendValues(m_player, "command_leave_lookat_trigger(entity)", EntityRef(m_camera));
  EXPECT_EQ(nullptr, Ref(m_player, "m_eLookatTrigger")) << "cleared whatever the argument";
  Kit().SendValues(m_player, "command_teleport(vector,quaternion)", Vector(1, 2, 3), Quat());
  EXPECT_EQ((Lines{"hud: command_damage(1)", "camera: command_start_damage_modifiers()", "hud: command_show_tutorial(53,0)",
                   "hud: command_enter_lookat_trigger()", "hud: command_leave_lookat_trigger()",
                   "camera: command_player_teleported(q)"}),
            LogOf({"command_damage", "command_start_damage_modifiers", "command_show_tutorial",
                   "command_enter_lookat_trigger", "command_leave_lookat_trigger", "command_player_teleported"}));
  // HUD switches: disable both, enable only the one in use.
  Kit().Send(m_player, "command_disable_HUD");
  // Disabling reaches both HUDs, enabling only the one chosen at activation. The co-op HUD must
  // therefore still be off after the enable below.
  EXPECT_FALSE(Get<bool>(m_hud, "enabled"));
  EXPECT_FALSE(Get<bool>(m_coopHud, "enabled"));
  Kit().Send(m_player, "command_enable_HUD");
  EXPECT_TRUE(Get<bool>(m_hud, "enabled"));
  EXPECT_FALSE(Get<bool>(m_coopHud, "enabled"));
  // Hiding the reconnect HUD asks first: an invisible HUD is not told.
  Log().clear();
  // The first call finds no reconnect node on the HUD and stays silent. The second comes after the
  // node is set, so the log must hold one line and not two.
  Kit().Send(m_player, "command_hide_reconnect_controller_hud");
  Set(m_hud, "_eReconnectControllerHud", m_kit->MakeNode("Sprite", "reconnect"));
  Kit().Send(m_player, "command_hide_reconnect_controller_hud");
  EXPECT_EQ(Lines{"hud: command_hide_reconnect_controller_hud()"}, LogOf({"command_hide_reconnect_controller_hud"}));
  // No camera, HUD or vibration control: every forward is a no-operation.
  Kit().SendValues(m_player, "command_deactivate_player_ctrl(truth)", true);
  // The camera and HUD in use are picked at activation. Clearing these references while active
  // would leave the old ones in use, so the controller is deactivated before and activated again
  // after.
  for (const char* name : {"m_eSinglePlayCamera", "m_eSingleplayHUD", "m_eVibrationCtrl"}) Set(m_player, name, EntityRef());
  Activate();
  ASSERT_EQ(nullptr, Ref(m_player, "m_eCamera"));
  Log().clear();
  Kit().Send(m_player, "command_do_damage_effect");
  Kit().SendValues(m_player, "command_do_rumble_effect(number,number,truth)", 0.5f, 0.5f, true);
  Kit().SendValues(m_player, "command_show_tutorial(integer)", 1);
  Kit().Send(m_player, "command_hide_tutorial");
  Kit().SendValues(m_player, "command_activate_set_pos_camera(entity)", EntityRef(m_hero));
  Kit().Send(m_player, "command_enable_HUD");
  Kit().Send(m_player, "command_hide_reconnect_controller_hud");
  Kit().SendValues(m_player, "command_teleport(vector,quaternion)", Vector(), Quat());
  Kit().SendValues(m_player, "command_lock_player(entity)", EntityRef(m_camera));
  Kit().SendValues(m_player, "command_got_pickup(integer)", 3);
  // A full frame with an attack pressed, since the loop itself must also cope without camera and
  // HUD.
  PadFrame(kPadAttack0);
  Kit().SendValues(m_player, "command_deactivate_player_ctrl(truth)", false);
  // None of the receivers may show up in the log, and no message may have gone to something that
  // cannot handle it, which the strict failures at the end check.
  EXPECT_EQ(Lines(), LogOf({"command_damage", "command_damage_received", "command_start_damage_modifiers",
                            "command_show_tutorial", "command_hide_tutorial", "command_activate_set_pos_camera",
                            "command_player_teleported", "command_got_pickup", "command_deactivate", "command_clear",
                            "command_deinit"}));
  EXPECT_EQ(-1, PlayerId());
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

// --- The combo filter.

TEST_F(PlayerCtrlTest, ADodgeThenFastAttackComboShowsOnlyInACounterOrFinisher) {
  StartRig();
  Activate();
  Entity* state = Make("AnimationStateVG", "state");
  // The filter looks at the hero's current animation state, so the test supplies one and changes
  // its type halfway.
  Set(m_logic, "m_eCurAnimState", state);
  // Builds the list in the form the script expects. It has to be resized before the entries are
  // written, as an index past the end would have nothing to write to.
  auto show = [&](std::vector<int32_t> items) {
    ScriptFunctionLocal<ScriptList<ComboItemStruct>> list;
    list.Get().Resize(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) list.Get()[static_cast<int32_t>(i)].Get().iComboItem() = items[i];
    Kit().SendValues(m_player, "command_visualize_combo_buildup(list(comboitemstruct))", list.Get());
  };
  Log().clear();
  // Five lists and what must arrive: 11,1 and 12,3 become empty; 11,4 passes because of its second
  // item; 1,1,1 passes because it does not start with 11 or 12. An empty list is still sent, so
  // that the HUD clears an older display.
  show({11, 1});
  show({12, 3});
  show({11, 4});
  show({1, 1, 1});
  // With this animation type the list 12,2 passes, although the same pattern was emptied before.
  // The state has to change between the calls, as the filter reads it at each one.
  Set(state, "m_ianimationtype", 8);
  show({12, 2});
  EXPECT_EQ((Lines{"combohud: command_visualize_combo_buildup([])", "combohud: command_visualize_combo_buildup([])",
                   "combohud: command_visualize_combo_buildup([11,4])", "combohud: command_visualize_combo_buildup([1,1,1])",
                   "combohud: command_visualize_combo_buildup([12,2])"}),
            LogOf({"command_visualize_combo_buildup"}));
}

// --- The input loop.

TEST_F(PlayerCtrlTest, TheStickMapsOntoTheCamerasForwardAndRightAndATenthIsReleased) {
  StartRig();
  Activate();
  // The camera looks along +x (tilted up): forward is +x, right is -z.
  AimCameraCtrl(*m_kit, m_camera, Vector(2, 5, 0));
  const char* kCircle = "command_get_stick_circle(integer,integer):vector";
  // Pushing up gives the world direction (s, 0, 0) and the heading atan2(s, 0), a quarter turn.
  // Pushing right gives (0, 0, -s) and the heading pi. The diagonal checks that both parts are
  // added.
  for (const Vector& pad : {Vector(0.0f, 0.8f, 0), Vector(0.8f, 0.0f, 0), Vector(0.0f, -0.8f, 0), Vector(0.5f, 0.5f, 0)}) {
    PadFrame(0, pad.x, pad.y);
    // The expected values are computed from what the input control reports and not from the pad
    // numbers, so the test does not depend on how that control shapes the raw stick.
    const Vector stick = Vec(kCircle, 0, 0);
    const Vector world = Vector(0, 0, -1) * stick.x + Vector(1, 0, 0) * stick.y;
    const float length = std::sqrt(stick.x * stick.x + stick.y * stick.y);
    // Makes sure that the stick really arrived. With a zero stick the comparisons below would
    // agree without testing anything.
    ASSERT_GT(length, 0.5f) << pad.x << "," << pad.y;
    EXPECT_NEAR(std::atan2(world.x, world.z), Get<float>(m_player, "m_nStickHeading"), 1e-4f) << pad.x << "," << pad.y;
    EXPECT_NEAR(length, Get<float>(m_player, "m_nStickLength"), 1e-4f);
    EXPECT_NEAR(length, Get<float>(m_hero, "_nPrefMoveSpeed"), 1e-4f);
  }
  const float heading = Get<float>(m_player, "m_nStickHeading");
  // Around a tenth: released at or below 0.1, heading kept.
  for (float y : {0.09f, 0.1f, 0.11f, 0.12f, 0.13f}) {
    // The lengths rise on purpose. The released ones come first, while the heading is still that
    // of the diagonal push before; the first length above 0.1 sets a new heading, after which the
    // saved one could no longer be compared.
    PadFrame(0, 0.0f, y);
    const Vector stick = Vec(kCircle, 0, 0);
    const float length = std::sqrt(stick.x * stick.x + stick.y * stick.y);
    EXPECT_EQ(length <= 0.1f ? 0.0f : length, Get<float>(m_player, "m_nStickLength")) << "stick length " << length;
    if (length <= 0.1f) {
      EXPECT_EQ(heading, Get<float>(m_player, "m_nStickHeading"));
    }
  }
}

TEST_F(PlayerCtrlTest, AttacksSetTheNextTargetUnlessARunningAttackFoundNone) {
  StartRig();
  // Two units ahead of the hero, inside the default target range of 6.
  Entity* enemy = Character("enemy", 2, Vector(0, 0, 2));
  Activate();
  Sees({enemy});
  Log().clear();
  PadFrame(kPadAttack0);
  EXPECT_EQ(Lines{"CharacterRootLogic: command_attack_fast()"}, LogicLog());
  EXPECT_EQ(enemy, Ref(m_hero, "m_eNextAttackTarget"));
  EXPECT_EQ(kAttack0, Get<int32_t>(m_player, "m_iLastButtonPressed"));
  // The question to the brain carries heading 0, a cone of about pi for the default 180 degrees,
  // the default range 6 and nobody to ignore.
  EXPECT_EQ((Lines{"AIBrain: command_get_target_empty_ignore(0,3.14154,6,null)"}),
            LogOf({"command_get_target_empty_ignore"}));
  // A running attack with no target keeps its target.
  Entity* attackState = Make("AnimationStateVG", "attackstate");
  Set(attackState, "m_tisattackstate", true);
  // The hero is now in an attack state with the enemy as its present target, while the brain sees
  // nobody.
  Set(m_logic, "m_eCurAnimState", attackState);
  Set(m_hero, "m_eAttackTarget", enemy);
  Sees({});
  // A released frame first, so that the next button is a new press. The log is cleared after it to
  // leave out what that frame sent.
  PadFrame(0);
  Log().clear();
  PadFrame(kPadAttack1);
  EXPECT_EQ(Lines{"CharacterRootLogic: command_attack_slow()"}, LogicLog());
  EXPECT_EQ(enemy, Ref(m_hero, "m_eNextAttackTarget"));
  // No attack running: cleared.
  Set(m_logic, "m_eCurAnimState", EntityRef());
  // With no attack running, the same press and the same empty view must clear the next target
  // instead of keeping it.
  PadFrame(0);
  PadFrame(kPadAttack1);
  EXPECT_EQ(nullptr, Ref(m_hero, "m_eNextAttackTarget"));
}

TEST_F(PlayerCtrlTest, AFinishingMoveButtonForcesTheFinisherInsteadOfTheAttack) {
  StartRig();
  Entity* enemy = Character("enemy", 2, Vector(0, 0, 2));
  // Only this button triggers the finisher on this enemy. The press below must then be used up by
  // it: the logic gets no slow attack, and the last button reads -1 and not 22.
  Set(enemy, "m_iFinishMoveButton", kAttack1);
  Activate();
  Sees({enemy});
  Log().clear();
  PadFrame(kPadAttack1);
  EXPECT_EQ(Lines{"CharacterRootLogic: command_force_finishing_move()"}, LogicLog());
  EXPECT_EQ(-1, Get<int32_t>(m_player, "m_iLastButtonPressed"));
  EXPECT_EQ(enemy, Ref(m_hero, "m_eNextAttackTarget"));
}

TEST_F(PlayerCtrlTest, AnEnemyBeyondTheMeshsEdgeIsNoTargetThoughItIsNearest) {
  StartRig();
  Entity* near = Character("near", 2, Vector(0, 0, 2));
  Entity* far = Character("far", 2, Vector(0, 0, 4));
  Activate();
  // The far enemy is reported first, so the choice of the near one shows that the brain scores
  // them and does not take the first.
  Sees({far, near});
  // No AI world is registered yet, so this first attack is decided without any mesh check.
  PadFrame(0);
  Log().clear();
  PadFrame(kPadAttack0);
  ASSERT_EQ(Lines{"CharacterRootLogic: command_attack_fast()"}, LogicLog());
  EXPECT_EQ(near, Ref(m_hero, "m_eNextAttackTarget")) << "the nearer one scores better";
  // The AI world: the line from the hero stops at the far enemy, short of the near one.
  Entity* world = Make("MeshWorld", "aiworld", "AIWorldNode");
  Kit().Send(world, "initialize_local");
  Set(m_kit->Library(24), "g_eAIWorld", world);
  Set(world, "meshWorldInside", true);
  // The scripted end point of a line on the mesh. It matches the position of the far enemy at 4,
  // which therefore counts as reached, but lies 2 units from the near one, which counts as cut
  // off.
  Set(world, "meshWorldHit", Get<Vector>(Ref(far, "m_eCharacterPhysics"), "worldPos"));
  PadFrame(0);
  PadFrame(kPadAttack0);
  EXPECT_EQ(far, Ref(m_hero, "m_eNextAttackTarget"));
}

TEST_F(PlayerCtrlTest, AbilitiesGateTheSpecialsAndAWeaponWithoutTargetIsDropped) {
  StartRig();
  Activate();
  // The rage attack is one of the cases, so the hero starts with a full value of 1.
  Set(m_hero, "m_nRage", 1.0f);
  struct Case {
    uint16_t pad;
    std::vector<int32_t> unlocked;
    Lines logic;
  };
  const Case cases[] = {
      {kPadSpecial2, {}, {}},
      {kPadSpecial2, {6}, {"CharacterRootLogic: command_uber_rage()"}},
      {kPadSpecial1, {}, {}},
      {kPadSpecial1, {5}, {"CharacterRootLogic: command_attack_charge()"}},
      {kPadAttack2, {}, {}},
      {kPadAttack2, {1}, {"CharacterRootLogic: command_attack_throw()"}},
      {kPadCounter, {}, {"CharacterRootLogic: command_counter_attack()"}},
  };
  for (const Case& c : cases) {
    // Replaces the whole list of unlocked abilities, so nothing carries over from the case before.
    ScriptFunctionLocal<ScriptList<int32_t>> unlocked;
    for (int32_t ability : c.unlocked) unlocked.Get().PushBack(ability);
    Set(m_gameState, "gameStateDoubleUnlocked", unlocked.Get());
    PadFrame(0);
    // Set again right before the press, since an earlier case may have used the rage up or the
    // released frame may have changed it.
    Set(m_hero, "m_nRage", 1.0f);
    Log().clear();
    PadFrame(c.pad);
    EXPECT_EQ(c.logic, LogicLog()) << c.pad;
  }
  // A weapon, no target: dropped, not thrown, though throwing is unlocked.
  Entity* weapon = m_kit->MakeNode("Node", "weapon");
  PadFrame(0);
  Set(m_hero, "m_eWeapon", weapon);
  ASSERT_EQ(weapon, Ref(m_hero, "m_eWeapon"));
  Log().clear();
  PadFrame(kPadAttack2);
  EXPECT_EQ(Lines(), LogicLog());
  // The drop shows as an action sent to the hero's animation control. The logic hears nothing,
  // which the check before it makes sure of.
  EXPECT_EQ((Lines{"control: command_fire_action(27)"}), LogOf({"command_fire_action"}));
}

TEST_F(PlayerCtrlTest, DefendStepsAroundTowardTheLockTargetOrDodges) {
  StartRig();
  Entity* enemy = Character("enemy", 2, Vector(0, 0, 3));
  Activate();
  ScriptFunctionLocal<ScriptList<int32_t>> unlocked;
  unlocked.Get().PushBack(2);
  Set(m_gameState, "gameStateDoubleUnlocked", unlocked.Get());
  Set(m_hero, "m_eTargetLockEntity", enemy);
  // Wide enough that the lock on the enemy 3 units away is kept through all the frames of this
  // test.
  Set(m_player, "m_nTargetLockDistance", 10.0f);
  // The stick is pushed one frame before the button, so the press finds a direction that is
  // already steady. Forward is +z, straight at the enemy.
  PadFrame(0, 0.0f, 0.9f);
  Log().clear();
  PadFrame(kPadDefend, 0.0f, 0.9f);
  EXPECT_EQ(Lines{"CharacterRootLogic: command_attack_step_around()"}, LogicLog());
  EXPECT_EQ(kDefend, Get<int32_t>(m_player, "m_iLastButtonPressed"));
  // Away from the enemy: a dodge.
  PadFrame(0, 0.0f, -0.9f);
  Log().clear();
  // The same button and the same lock target; only the stick direction differs, and that alone
  // turns the step around into a dodge.
  PadFrame(kPadDefend, 0.0f, -0.9f);
  EXPECT_EQ(Lines{"CharacterRootLogic: command_dodge()"}, LogicLog());
}

TEST_F(PlayerCtrlTest, TheOldDodgeDodgesAnAttackerOnlyWhenTheStickTurnsFarEnoughFromIt) {
  // Has to come before StartRig, because the controller reads the value once in initialize_local.
  m_kit->SetConfig("old_dodge", "true");
  StartRig();
  ASSERT_TRUE(Get<bool>(m_player, "m_tOldDodge")) << "read from the configuration in initialize_local";
  Entity* enemy = Character("enemy", 2, Vector(0, 0, 3));
  Activate();
  ScriptFunctionLocal<ScriptList<int32_t>> unlocked;
  unlocked.Get().PushBack(2);
  Set(m_gameState, "gameStateDoubleUnlocked", unlocked.Get());
  // The hero's frame keeps attackers only while they attack it.
  auto attackedBy = [&](Entity* attacker) {
    Set(attacker, "m_eAttackTarget", m_hero);
    ScriptFunctionLocal<ScriptList<EntityRef>> attackers;
    attackers.Get().PushBack(EntityRef(attacker));
    Set(m_hero, "m_eAttackerList", attackers.Get());
    // The earlier cases may have moved the two, so both visuals return to 0 and 3 on the z axis.
    // The angles named in the cases hold only for these positions.
    Set(Ref(m_hero, "m_eCharacterVisual"), "worldPos", Vector(0, 0, 0));
    Set(Ref(enemy, "m_eCharacterVisual"), "worldPos", Vector(0, 0, 3));
  };
  struct Case {
    const char* what;
    float x, y;
    Lines logic;
  };
  // The limit is 1.5 radians. Angle 0 is below it and gives nothing, pi is far above it, and the
  // sideways push at about 1.571 is only just above it, so that case would notice a limit raised
  // even slightly.
  const Case cases[] = {
      {"straight away from the attacker (angle 0)", 0.0f, -0.9f, {}},
      {"toward it (angle pi)", 0.0f, 0.9f, {"CharacterRootLogic: command_dodge()"}},
      {"sideways (a right angle, beyond the 1.5 of the definition)", 0.9f, 0.0f, {"CharacterRootLogic: command_dodge()"}},
  };
  for (const Case& c : cases) {
    attackedBy(enemy);
    // A frame with the stick at rest while under attack sets the flag checked next. The dodge
    // needs it, so each case has to pass through this frame again.
    PadFrame(0);
    ASSERT_TRUE(Get<bool>(m_player, "m_tStickReleasedUnderAttack")) << c.what;
    attackedBy(enemy);
    Log().clear();
    // No button is pressed: in this mode the stick alone starts the dodge.
    PadFrame(0, c.x, c.y);
    EXPECT_EQ(c.logic, LogicLog()) << c.what;
  }
  // The defend button does nothing in the old dodge.
  Log().clear();
  PadFrame(kPadDefend);
  EXPECT_EQ(Lines(), LogicLog());
}

TEST_F(PlayerCtrlTest, AHeldDefendBlocksEveryFrameUntilABlockBreaker) {
  // Set before StartRig so that the hero is built from a definition that already has it.
  Set(m_heroDef, "m_tdodgereversed", true);
  StartRig();
  Activate();
  ScriptFunctionLocal<ScriptList<int32_t>> unlocked;
  unlocked.Get().PushBack(102);
  Set(m_gameState, "gameStateDoubleUnlocked", unlocked.Get());
  Log().clear();
  PadFrame(kPadDefend);
  // The button stays down for a second frame without a release. A block must be sent in each of
  // the two, unlike an attack, which needs a new press.
  PadFrame(kPadDefend);
  EXPECT_EQ((Lines{"CharacterRootLogic: command_block()", "CharacterRootLogic: command_block()"}), LogicLog());
  Kit().SendValues(m_player, "command_doing_block_breaker(truth)", true);
  Log().clear();
  // The button is still held, but the block breaker forbids blocking. The frame after it releases
  // the button, which lifts the ban, and the next press blocks again.
  PadFrame(kPadDefend);
  EXPECT_EQ(Lines(), LogicLog());
  PadFrame(0);
  Log().clear();
  PadFrame(kPadDefend);
  EXPECT_EQ(Lines{"CharacterRootLogic: command_block()"}, LogicLog());
}

TEST_F(PlayerCtrlTest, SpecialHandlingOneWalksOppositeTheStick) {
  StartRig();
  Activate();
  Entity* state = Make("AnimationStateVG", "reversestate");
  Set(state, "m_ispecialhandling", 1);
  // The state has to be the one on the animation control's main page, as that is where the
  // controller finds the special handling.
  SetMainPage(Ref(m_hero, "m_eAnimationCtrl"), state);
  PadFrame(0, 0.0f, 0.8f);
  // The opposite of forward is half a turn, which may come out as pi or -pi, hence the absolute
  // value.
  EXPECT_NEAR(kPi, std::fabs(Get<float>(m_player, "m_nStickHeading")), 1e-3f) << "forward is +z, walked toward -z";
}

TEST_F(PlayerCtrlTest, TheCameraHearsOfCombatOnlyAfterThePlayersOwnAttack) {
  StartRig();
  Activate();
  // The answer is keyed by the receiver's name, a dot and the command without its signature. It
  // stays in force until it is changed.
  Answers<bool>()["orchestrator.command_is_in_combat"] = true;
  Log().clear();
  // Two frames in combat without an attack of the player must leave the camera uninformed.
  PadFrame(0);
  PadFrame(0);
  EXPECT_EQ(Lines(), LogOf({"command_combat_begin"}));
  PadFrame(kPadAttack0);
  PadFrame(0);
  // One line although more than one frame has run since the attack: the camera is told of the
  // change and not of each frame in combat.
  EXPECT_EQ(Lines{"camera: command_combat_begin(null,true)"}, LogOf({"command_combat_begin"}));
  Answers<bool>()["orchestrator.command_is_in_combat"] = false;
  PadFrame(0);
  EXPECT_EQ(Lines{"camera: command_combat_end()"}, LogOf({"command_combat_end"}));
}

TEST_F(PlayerCtrlTest, ADeactivationInsideTheAttackStepEndsTheFrameThere) {
  StartRig();
  Activate();
  ScriptFunctionLocal<ScriptList<int32_t>> unlocked;
  unlocked.Get().PushBack(6);
  Set(m_gameState, "gameStateDoubleUnlocked", unlocked.Get());
  Answers<bool>()["orchestrator.command_is_in_combat"] = true;
  // A marker value. The stick below is pushed to 0.9, so a movement order sent after the
  // deactivation would overwrite the 0.25.
  Set(m_hero, "_nPrefMoveSpeed", 0.25f);
  // The fast attack deactivates the controller (as a scene change would).
  RecordHook() = [this](const std::string& line) {
    if (line == "CharacterRootLogic: command_attack_fast()") Kit().SendValues(m_player, "command_deactivate_player_ctrl(truth)", true);
  };
  Log().clear();
  // Attack, rage and movement are all requested in one frame, so that there is something left to
  // send after the attack step.
  PadFrame(kPadAttack0 | kPadSpecial2, 0.0f, 0.9f);
  // Removed before the checks, so that nothing further in this test triggers another deactivation.
  RecordHook() = nullptr;
  EXPECT_EQ(Lines{"CharacterRootLogic: command_attack_fast()"}, LogicLog()) << "the rage of the same frame is not sent";
  EXPECT_EQ(Lines(), LogOf({"command_combat_begin"}));
  EXPECT_FLOAT_EQ(0.25f, Get<float>(m_hero, "_nPrefMoveSpeed")) << "no movement order after the deactivation";
  EXPECT_EQ(-1, PlayerId());
  // The log is not cleared before this press. One attack line must still be all there is, so the
  // second press has added nothing.
  PadFrame(kPadAttack0);
  EXPECT_EQ(Lines{"CharacterRootLogic: command_attack_fast()"}, LogicLog()) << "a deactivated controller reads no input";
}

TEST_F(PlayerCtrlTest, TheLoopRunsInBucketFourBetweenTheCharactersUpdateAndTheirStates) {
  // The controller has to run before the hero's states so that orders from the pad act in the same
  // frame. It waits in bucket 4 and the hero in bucket 5, and the hero is also update listener 1.
  StartRig();
  Activate();
  const ScriptList<ScriptList<EntityRef>> buckets =
      Get<ScriptList<ScriptList<EntityRef>>>(m_updates, "m_eManualResumeListList");
  EXPECT_EQ(m_player, buckets[4].Get()[0].Get().Get());
  EXPECT_EQ(m_hero, buckets[5].Get()[0].Get().Get());
  const ScriptList<ScriptList<EntityRef>> listeners =
      Get<ScriptList<ScriptList<EntityRef>>>(m_updates, "m_eUpdateListenerListList");
  EXPECT_EQ(m_hero, listeners[1].Get()[0].Get().Get());
}

// --- Use triggers, visibility conditions and the use marker.

TEST_F(PlayerCtrlTest, ARegisteredUseTriggerShowsItsMarkerAndFiresOnUse) {
  StartRig();
  Activate();
  Entity* lever = Make("TriggerUse", "lever");
  // The number that must come back as the first argument of command_show_use.
  Set(lever, "m_iusetype", 4);
  Answers<bool>()["lever.command_can_be_used"] = true;
  Answers<bool>()["lever.command_can_show_use_ui"] = true;
  const char* kRegister = "command_register_use_trigger(entity)";
  Log().clear();
  // Registration lasts for one frame, as the loop clears m_eUseTrigger. Each step below that wants
  // the trigger therefore registers it again right before the frame.
  Kit().SendValues(m_player, kRegister, EntityRef(lever));
  PadFrame(0);
  // The hero is asked with the physics check on: its physics, on the ground
  // with the hero alive, allows the trigger.
  EXPECT_EQ(Lines{"MovementPhysics: command_is_use_allowed()"}, LogOf({"command_is_use_allowed"}));
  // The use type it holds (a Node: no world position of its own).
  EXPECT_EQ(Lines{"hud: command_show_use(4,(0,0,0))"}, LogOf({"command_show_use", "command_hide_use"}));
  EXPECT_EQ(Lines(), LogOf({"command_trigger_use_condition"}));
  EXPECT_EQ(nullptr, Ref(m_player, "m_eUseTrigger")) << "a trigger registers again every frame";
  EXPECT_EQ(lever, Ref(m_player, "m_eLastUseTrigger"));
  // Pressed while registered: fired, not automatically.
  Log().clear();
  // Registering and pressing in the same frame fires the trigger. The second argument false says
  // that it was not fired automatically.
  Kit().SendValues(m_player, kRegister, EntityRef(lever));
  PadFrame(kPadUse);
  EXPECT_EQ(Lines{"lever: command_trigger_use_condition(hero,false)"}, LogOf({"command_trigger_use_condition"}));
  // Not registered again: the marker goes, nothing fires.
  Log().clear();
  // Two frames without a registration give two hide messages, so hiding is repeated in each frame.
  // The second frame also presses the button, to show that the remembered last trigger does not
  // fire.
  PadFrame(0);
  PadFrame(kPadUse);
  EXPECT_EQ((Lines{"hud: command_hide_use()", "hud: command_hide_use()"}), LogOf({"command_show_use", "command_hide_use"}));
  EXPECT_EQ(Lines(), LogOf({"command_trigger_use_condition"}));
  // Registered but not showing its marker: hidden, yet still fired on use.
  Answers<bool>()["lever.command_can_show_use_ui"] = false;
  // Releases the button, or the press below would count as still held.
  PadFrame(0);
  Log().clear();
  Kit().SendValues(m_player, kRegister, EntityRef(lever));
  PadFrame(kPadUse);
  EXPECT_EQ(Lines{"hud: command_hide_use()"}, LogOf({"command_show_use", "command_hide_use"}));
  EXPECT_EQ(Lines{"lever: command_trigger_use_condition(hero,false)"}, LogOf({"command_trigger_use_condition"}));
}

TEST_F(PlayerCtrlTest, TheLastAllowingVisibilityConditionIsTheOneUsedUnlessAUseTriggerIsAllowed) {
  StartRig();
  Activate();
  Entity* first = Make("TriggerConditionVisibility", "first", "PivotNode");
  Entity* second = Make("TriggerConditionVisibility", "second", "PivotNode");
  // The type and the position set here must both arrive at the HUD, which shows that the marker
  // belongs to the second condition and not to the first.
  Set(second, "visibilityDoubleUseType", 6);
  Set(second, "worldPos", Vector(0, 1, 3));
  for (Entity* e : {first, second}) Kit().SendValues(m_player, "command_register_condition_visibililty(entity)", EntityRef(e));
  // Both allow the use, so the choice depends on order alone: they are asked in the order of
  // registration and the later one wins.
  Answers<bool>()["first.command_is_visibility_trigger_allowed"] = true;
  Answers<bool>()["second.command_is_visibility_trigger_allowed"] = true;
  Answers<bool>()["second.command_can_show_use_ui"] = true;
  Log().clear();
  PadFrame(0);
  EXPECT_EQ((Lines{"first: command_is_visibility_trigger_allowed(player)", "second: command_is_visibility_trigger_allowed(player)"}),
            LogOf({"command_is_visibility_trigger_allowed"}));
  EXPECT_EQ(Lines{"hud: command_show_use(6,(0,1,3))"}, LogOf({"command_show_use", "command_hide_use"}))
      << "the type is the condition's first property";
  Log().clear();
  PadFrame(kPadUse);
  EXPECT_EQ(Lines{"second: command_trigger_use_condition(hero,false)"}, LogOf({"command_trigger_use_condition"}));
  EXPECT_EQ(Lines{"hud: command_hide_use()"}, LogOf({"command_show_use", "command_hide_use"}))
      << "a fired condition shows no marker in its frame";
  // Only the first allows: it is used; unregistered, it is not asked.
  Answers<bool>()["second.command_is_visibility_trigger_allowed"] = false;
  PadFrame(0);
  Log().clear();
  PadFrame(kPadUse);
  EXPECT_EQ(Lines{"first: command_trigger_use_condition(hero,false)"}, LogOf({"command_trigger_use_condition"}));
  // After this the second is still asked and still refuses, so nothing may fire.
  Kit().SendValues(m_player, "command_unregister_condition_visibililty(entity)", EntityRef(first));
  PadFrame(0);
  Log().clear();
  PadFrame(kPadUse);
  EXPECT_EQ(Lines{"second: command_is_visibility_trigger_allowed(player)"}, LogOf({"command_is_visibility_trigger_allowed"}));
  EXPECT_EQ(Lines(), LogOf({"command_trigger_use_condition"}));
  // An allowed use trigger comes first: the conditions are not asked.
  Entity* lever = Make("TriggerUse", "lever");
  Answers<bool>()["lever.command_can_be_used"] = true;
  // The second condition would allow the use again. Only the lever's precedence can keep it from
  // being asked.
  Answers<bool>()["second.command_is_visibility_trigger_allowed"] = true;
  PadFrame(0);
  Log().clear();
  Kit().SendValues(m_player, "command_register_use_trigger(entity)", EntityRef(lever));
  PadFrame(kPadUse);
  EXPECT_EQ(Lines(), LogOf({"command_is_visibility_trigger_allowed"}));
  EXPECT_EQ(Lines{"lever: command_trigger_use_condition(hero,false)"}, LogOf({"command_trigger_use_condition"}));
}

// --- The reconnect HUD inside the loop.

TEST_F(PlayerCtrlTest, AReconnectRequestOpensTheMenuAndShowsTheHudOnceUnlessVisible) {
  StartRig();
  Activate();
  // The counter belongs to shared state, so the test compares with its value at this point and not
  // with 0.
  const int menus = gameflowdoubles::State().showIngameMenuCount;
  Kit().Send(m_player, "command_show_reconnect_controller_hud");
  EXPECT_EQ(menus, gameflowdoubles::State().showIngameMenuCount) << "acted on by the loop, not the handler";
  Log().clear();
  // Two frames for one request: the menu may open once, so the first frame must also clear the
  // request.
  PadFrame(0);
  PadFrame(0);
  EXPECT_EQ(menus + 1, gameflowdoubles::State().showIngameMenuCount);
  // The HUD is asked whether it is visible before it is told to show itself.
  EXPECT_EQ((Lines{"hud: command_is_reconnect_controller_hud_visible()", "hud: command_show_reconnect_controller_hud()"}),
            LogOf({"command_is_reconnect_controller_hud_visible", "command_show_reconnect_controller_hud"}));
  EXPECT_FALSE(Get<bool>(m_player, "m_tShowReconnectHUD"));
  // Already visible: the menu again, the HUD not told twice.
  Entity* reconnect = m_kit->MakeNode("Sprite", "reconnect");
  // An enabled node in this property makes the HUD count as visible. Further down the same node is
  // disabled, which makes it invisible again.
  Set(m_hud, "_eReconnectControllerHud", reconnect);
  Kit().Send(m_player, "command_show_reconnect_controller_hud");
  Log().clear();
  PadFrame(0);
  EXPECT_EQ(menus + 2, gameflowdoubles::State().showIngameMenuCount);
  EXPECT_EQ(Lines(), LogOf({"command_show_reconnect_controller_hud"}));
  // A locked player's loop does not act on the request until unlocked.
  Set(reconnect, "enabled", false);
  Entity* key = m_kit->MakeNode("Node", "key");
  // The lock comes before the request. The request is stored all the same and stays pending, so
  // the first frame after the unlock opens the menu without a new request.
  Kit().SendValues(m_player, "command_lock_player(entity)", EntityRef(key));
  Kit().Send(m_player, "command_show_reconnect_controller_hud");
  Log().clear();
  PadFrame(0);
  EXPECT_EQ(menus + 2, gameflowdoubles::State().showIngameMenuCount);
  Kit().SendValues(m_player, "command_unlock_player(entity)", EntityRef(key));
  PadFrame(0);
  EXPECT_EQ(menus + 3, gameflowdoubles::State().showIngameMenuCount);
  EXPECT_EQ(Lines{"hud: command_show_reconnect_controller_hud()"}, LogOf({"command_show_reconnect_controller_hud"}));
}

// --- The last valid AI-mesh position creeps toward an off-mesh hero.

TEST_F(PlayerCtrlTest, TheLastValidMeshPositionCreepsAlongTheMeshTowardTheHero) {
  StartRig();
  Entity* world = Make("MeshWorld", "aiworld", "AIWorldNode");
  // Off the mesh from the start, so the activation frame does not already move the position this
  // test is about.
  Set(world, "meshWorldInside", false);
  Set(m_kit->Library(24), "g_eAIWorld", world);
  Activate();
  Entity* physics = Ref(m_hero, "m_eCharacterPhysics");
  const Vector hero = Get<Vector>(physics, "worldPos");
  // Three units to the side of the hero, which leaves room for the position to creep.
  const Vector last = hero + Vector(3, 0, 0);
  // The hero's own frame (after the loop's) asks the mesh at its physics
  // position; what the loop wrote is read at that moment.
  struct Seen {
    bool traced = false;
    bool read = false;
    Vector lastValid;
  } seen;
  // Runs one frame from a fixed start. The time off the mesh and the last valid position are
  // written each time because the frame itself changes them, and the log and the record start
  // empty.
  auto frame = [&](bool inside, const Vector& trace) {
    Set(world, "meshWorldInside", inside);
    Set(world, "meshWorldHit", trace);
    Set(m_hero, "m_nLeftAIMeshTime", 2.0f);
    Set(m_hero, "m_vLastValidPosition", last);
    seen = Seen();
    Log().clear();
    // The first mesh question after a trace is the hero's own, asked when the loop has finished
    // its part. Reading the position at that moment separates what the loop wrote from what the
    // hero does with it later in the frame.
    RecordHook() = [&](const std::string& line) {
      if (line.find("TraceLine(") != std::string::npos) seen.traced = true;
      if (seen.traced && !seen.read && line.find("IsInsideMesh(") != std::string::npos) {
        seen.read = true;
        seen.lastValid = Get<Vector>(m_hero, "m_vLastValidPosition");
      }
    };
    PadFrame(0);
    RecordHook() = nullptr;
  };
  frame(true, Vector(2.5f, 0, 0.25f));
  // The first question in the log is the loop's. It may lie up to 0.05 from the last valid
  // position in x and z but must keep its height exactly.
  const Lines asked = LogOf({"IsInsideMesh"});
  ASSERT_LE(1u, asked.size());
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(3, std::sscanf(asked[0].c_str(), "aiworld: IsInsideMesh((%f,%f,%f))", &x, &y, &z)) << asked[0];
  EXPECT_NEAR(last.x, x, 0.05f);
  EXPECT_EQ(last.y, y);
  EXPECT_NEAR(last.z, z, 0.05f);
  const Lines traced = LogOf({"TraceLine"});
  ASSERT_EQ(1u, traced.size());
  float from[3] = {}, to[3] = {}, radius = 0;
  // Seven numbers must be read, two points and a radius. ASSERT stops here on a changed log
  // format, where the comparisons below would only show zeros.
  ASSERT_EQ(7, std::sscanf(traced[0].c_str(), "aiworld: TraceLine((%f,%f,%f),(%f,%f,%f),%f)", &from[0], &from[1], &from[2], &to[0],
                           &to[1], &to[2], &radius))
      << traced[0];
  EXPECT_EQ(x, from[0]) << "from the position found on the mesh";
  EXPECT_EQ(z, from[2]);
  EXPECT_NEAR(hero.x, to[0], 1e-4f) << "toward the hero's physics";
  EXPECT_NEAR(hero.z, to[2], 1e-4f);
  ASSERT_TRUE(seen.read);
  EXPECT_EQ(Vector(2.5f, 0, 0.25f), seen.lastValid) << "the trace's point, toward the physics position";
  // Off the mesh: no trace, the position stays.
  frame(false, Vector(9, 9, 9));
  EXPECT_FALSE(seen.traced);
  // On the mesh (left time -1): not asked at all by the loop.
  Set(world, "meshWorldInside", true);
  Set(world, "meshWorldHit", Vector(9, 9, 9));
  // A negative time means that the hero is on the mesh. The trace point is set to 9, 9, 9, so a
  // loop that asked anyway would be noticed.
  Set(m_hero, "m_nLeftAIMeshTime", -1.0f);
  Log().clear();
  PadFrame(0);
  EXPECT_EQ(1u, LogOf({"IsInsideMesh"}).size()) << "only the hero's own question";
  EXPECT_EQ(Lines(), LogOf({"TraceLine"}));
}

// --- Lock-on upkeep and the target choice.

TEST_F(PlayerCtrlTest, TheLockOnIsKeptWithinItsDistanceAndTakenForAttacksAtRest) {
  StartRig();
  Entity* near = Character("near", 2, Vector(0, 0, 3));
  Entity* far = Character("far", 2, Vector(0, 0, 5));
  Activate();
  // Beyond the lock distance (4): dropped.
  Set(m_hero, "m_eTargetLockEntity", far);
  PadFrame(0);
  EXPECT_EQ(nullptr, Ref(m_hero, "m_eTargetLockEntity"));
  // Within it, the stick at rest, no enemy in the cone: attacks go to it.
  Set(m_hero, "m_eTargetLockEntity", near);
  // Sees is never called in this test, so the brain offers no target and the lock is the only way
  // to one.
  PadFrame(kPadAttack0);
  EXPECT_EQ(near, Ref(m_hero, "m_eTargetLockEntity"));
  EXPECT_EQ(near, Ref(m_player, "m_eTarget"));
  EXPECT_EQ(near, Ref(m_hero, "m_eNextAttackTarget"));
  // The stick pushed: the lock is kept, but it is not the target.
  PadFrame(0, 0.0f, 0.9f);
  EXPECT_EQ(near, Ref(m_hero, "m_eTargetLockEntity"));
  EXPECT_EQ(nullptr, Ref(m_player, "m_eTarget"));
  // Low violence: a prone lock target is not attacked.
  worldlibdouble::LowViolence() = true;
  SetAnimationValue(Ref(near, "m_eAnimationCtrl"), 14, -1.0f);
  PadFrame(0);
  EXPECT_EQ(nullptr, Ref(m_player, "m_eTarget"));
  // This switch is global and must go back before the test ends. The check above is an EXPECT, so
  // this line is reached even when it fails.
  worldlibdouble::LowViolence() = false;
  PadFrame(0);
  EXPECT_EQ(near, Ref(m_player, "m_eTarget"));
  SetAnimationValue(Ref(near, "m_eAnimationCtrl"), 14, 0.0f);
  // Dead: dropped when no target is found.
  Set(near, "m_nHealth", 0.0f);
  // The enemy is still within the distance; its health of 0 alone ends both the lock and the
  // target.
  PadFrame(0);
  EXPECT_EQ(nullptr, Ref(m_hero, "m_eTargetLockEntity"));
  EXPECT_EQ(nullptr, Ref(m_player, "m_eTarget"));
}

TEST_F(PlayerCtrlTest, WithTargetLockingAFoundTargetWithinTheDistanceIsLockedOn) {
  StartRig();
  Entity* near = Character("near", 2, Vector(0, 0, 3));
  Entity* far = Character("far", 2, Vector(0, 0, 5));
  Activate();
  Set(m_player, "m_tUseTargetLocking", true);
  // At 5 the enemy is inside the target range of 6 but outside the lock distance of 4, so it
  // becomes the target without becoming the lock.
  Sees({far});
  PadFrame(0);
  EXPECT_EQ(far, Ref(m_player, "m_eTarget"));
  EXPECT_EQ(nullptr, Ref(m_hero, "m_eTargetLockEntity")) << "beyond the lock distance";
  Sees({near});
  PadFrame(0);
  EXPECT_EQ(near, Ref(m_hero, "m_eTargetLockEntity"));
  // A hit locks on to the attacker; the hero itself is no lock target.
  Kit().SendValues(m_player, "command_hit_by(entity)", EntityRef(far));
  EXPECT_EQ(far, Ref(m_hero, "m_eTargetLockEntity"));
  EXPECT_FLOAT_EQ(-100.0f, Get<float>(m_player, "m_nLastDodgeTime"));
  // The lock must stay on the far enemy, as the hero may not be locked on to itself.
  Kit().SendValues(m_player, "command_hit_by(entity)", EntityRef(m_hero));
  EXPECT_EQ(far, Ref(m_hero, "m_eTargetLockEntity"));
  // Releasing the dodge lock works only without target locking.
  Kit().Send(m_player, "command_release_dodge_lock");
  EXPECT_EQ(far, Ref(m_hero, "m_eTargetLockEntity"));
  // The same message now clears the lock; the flag is the only thing changed between the two
  // calls.
  Set(m_player, "m_tUseTargetLocking", false);
  Kit().Send(m_player, "command_release_dodge_lock");
  EXPECT_EQ(nullptr, Ref(m_hero, "m_eTargetLockEntity"));
}

// --- The debug functions no member calls.

TEST_F(PlayerCtrlTest, DebugTeleportsPutTheHeroBeforeTheEditorCameraAndTheBossIntoItsFourthPhase) {
  StartRig();
  // Without a hero: nothing.
  auto call = [&](const char* name) {
    const Script* script = m_player->GetType()->GetScript();
    for (int i = 0; i < script->GetMemberCount(); ++i) {
      const ScriptMember* member = script->GetMember(i);
      if (std::string(member->GetName().CStr()) != name || !member->GetFunction()) continue;
      ValueCell cells[8] = {};
      Task::CallFunction(Kit().GetTask(m_player), member->GetFunction(), cells, m_player, const_cast<Script*>(script));
      return;
    }
    ADD_FAILURE() << "no function " << name;
  };
  Log().clear();
  // The hero exists at this point, but the controller has not been activated and so knows of none.
  call("TeleportPlayer");
  EXPECT_EQ(Lines(), LogOf({"command_force_anim_always", "command_just_teleported"}));
  Activate();
  Entity* camera = Ref(m_kit->Scene(), "editorCamera");
  ASSERT_TRUE(camera);
  Set(camera, "worldPos", Vector(1, 2, 3));
  call("TeleportPlayer");
  const Vector at = Get<Vector>(m_hero, "worldPos");
  ValueCell cells[6] = {};
  // The returned vector takes the first three cells, so the argument starts at cell 3.
  CellTraits<Vector>::Write(cells + 3, Vector(0, 0, 1));
  Kit().Send(camera, "convertdirectiontoworldspace(vector):vector", cells);
  // Two units along the camera's own forward direction, added to its position. The length check
  // after it makes sure that the direction has length 1, as the expected point would be wrong
  // otherwise.
  const Vector expected = Vector(1, 2, 3) + CellTraits<Vector>::Read(cells) * 2.0f;
  EXPECT_NEAR(2.0f, (expected - Vector(1, 2, 3)).Length(), 1e-4f);
  EXPECT_NEAR(expected.x, at.x, 1e-4f);
  EXPECT_NEAR(expected.y, at.y, 1e-4f);
  EXPECT_NEAR(expected.z, at.z, 1e-4f);
  const Quat orient = Get<Quat>(m_hero, "worldOrient");
  // A quaternion and its negative are the same rotation, so w may be 1 or -1.
  EXPECT_NEAR(1.0f, std::fabs(orient.w), 1e-4f) << "the identity orientation";
  // The boss held by ProjectLib: its handler's behaviour's (the written
  // root's) combat behaviour, the written one.
  Entity* boss = Make("CharacterRoot", "boss", "PivotNode");
  Entity* handler = Make("BehaviorHandler", "bosshandler");
  Entity* behavior = Make("Underboss", "bossbehaviour");
  Entity* combat = Make("UnderbossCombat", "bosscombat");
  // The chain the function has to follow: boss, behaviour handler, active root behaviour, combat
  // behaviour. Each link is set by hand, as this boss is not built from a fragment.
  Set(boss, "m_eBehaviorHandler", handler);
  Set(behavior, "_eCombatBehavior", combat);
  Set(handler, "_eActiveRootBehavior", behavior);
  Set(m_kit->Library(23), "g_eUnderboss", boss);
  Log().clear();
  call("SendPhaseMessage");
  // The message must arrive at the end of the chain, once, and not at the behaviour one step
  // before it.
  EXPECT_EQ(1, Kit().CountReceived(combat, "command_debug_goto_phase_4"));
  EXPECT_EQ(0, Kit().CountReceived(behavior, "command_debug_goto_phase_4"));
  // No boss: nothing.
  Set(m_kit->Library(23), "g_eUnderboss", EntityRef());
  Log().clear();
  call("SendPhaseMessage");
  EXPECT_EQ(Lines(), LogOf({"command_get_behavior", "command_debug_goto_phase_4"}));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

}  // namespace playerctrltest
