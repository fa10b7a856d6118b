// MasterSceneCtrl (module 293): its registration; the root handlers (pause
// arbitration, debug modes, scene requests, level order, playability,
// restart); initialize_external and the soak settings; the active state's
// start-up and its per-frame world clocks; a scene request from the fade to
// black to the fade back; the activation's notices, cutscenes, stream block
// wait, checkpoint and events; the final cutscene; the ability pick; game
// event 600; the dangling-reference walk; and the plain functions. The
// scenes are written scene scopes on load blocks under the written master
// scope; the other neighbours are the scene set-up's doubles
// (tests/support/scenedoubles.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/audio/soundctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/logcapture.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/scenedoubles.h"

namespace masterscenectrltest {

using Lines = std::vector<std::string>;
namespace sd = scenedoubles;

// Member indices of the private functions.
const int kVectorToStringMember = 36;
// These numbers are positions in the member table below, where VectorToString stands at 36 and
// GetUnlockedBrannockAbility at 40. A member added or moved there shifts them, and the direct
// calls by index would then reach another function.
const int kRemoveDecimalMember = 37;
const int kKorvaneAbilityMember = 39;
const int kBrannockAbilityMember = 40;

// Each test gets its own kit with one controller under test in m_master. A test sends it script
// messages, steps frames, and then reads its properties back or looks for lines in the log that
// the doubles write (sd::Log()). Tests of root handlers alone can skip Boot(); those that need the
// level list, the clocks or an activation call it first.
class MasterSceneCtrlTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    // The flag belongs to LoadBlock itself, not to the kit, so it outlives this test. The old
    // value is kept here and put back in TearDown; without that, tests running later in the same
    // process would inherit false.
    m_assetBlocks = LoadBlock::GetUseAssetBlocks();
    LoadBlock::SetUseAssetBlocks(false);
    m_kit.reset(new GameModuleKit());
    sd::Use(*m_kit);
    // The clock test expects exactly one advance a frame (frames + 1, game time + 0.125), so the
    // controller has to be the one that moves the world clocks, not the kit as well.
    m_kit->LeaveWorldClocksToMasterSceneCtrl();
    // A fatal failure here leaves SetUp at once and gtest skips the test body, but TearDown still
    // runs. It copes, because m_scenes is still empty and m_fragments still null.
    ASSERT_TRUE(m_kit->Start());
    m_fragments.reset(new characterrootdoubles::FragmentsDouble(*m_kit));
    m_fragments->Add(sd::kSceneFragment, {});
    m_w = sd::Wire(*m_kit);
    // A scene request sets the time multiplier to 0 while the screen goes black. The fade has to
    // run on real time, or it would stand still together with the clock it is meant to cover.
    Set(m_w.fade, "useRealtime", true);
    m_master = Make("MasterSceneCtrl", "master");
    Set(m_master, "_eFadeCtrl", m_w.fade);
  }
  void TearDown() override {
    // The scenes are unloaded while the kit still exists; m_scenes holds plain pointers, which are
    // of no use once the kit is gone.
    for (Entity* scene : m_scenes) sd::Unload(scene);
    // The explicit resets fix the order: the kit goes first and the fragments double after it.
    // Left to the destructor, the members would go in reverse order of declaration, m_fragments
    // first.
    m_kit.reset();
    m_fragments.reset();
    LoadBlock::SetUseAssetBlocks(m_assetBlocks);
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  // Scenes are made through here and not by sd::MakeScene directly, because MakeCurrent and
  // TearDown unload just what is listed in m_scenes.
  Entity* Scene(const char* name, int32_t id) {
    Entity* scene = sd::MakeScene(*m_kit, m_w, name, id);
    m_scenes.push_back(scene);
    return scene;
  }
  // The main menu (id 0) and the six levels (ids 1 to 6), made in id order.
  void MakeScenes() {
    // The menu is made before the levels so that level1 becomes its next sibling; the soak test
    // counts on that when it expects level1 after the menu.
    m_menu = Scene("menu", 0);
    const char* names[] = {"level1", "level2", "level3", "level4", "level5", "level6"};
    // The array is indexed by scene id, so m_level[3] is the scene with id 3 and names[2] is
    // "level3". Entry 0 stays null, as id 0 is the menu.
    for (int32_t id = 1; id <= 6; ++id) m_level[id] = Scene(names[id - 1], id);
  }
  // Makes the scene the current one (the only loaded block).
  void MakeCurrent(Entity* scene) {
    // Every known scene is unloaded first, the wanted one included, so that at most one block is
    // loaded afterwards. With null none is, which is how a test gets to the case of no current
    // scene.
    for (Entity* s : m_scenes) sd::Unload(s);
    if (scene) sd::Load(scene);
  }

  bool Truth(const char* signature) {
    // Cell 0 takes the answer and the arguments start at cell 1, as the two helpers below fill
    // them. The array is zeroed, so an answer that is not written reads as false or null.
    ValueCell cells[8] = {};
    EXPECT_TRUE(Kit().Send(m_master, signature, cells)) << signature;
    return GetCellTruth(cells);
  }
  // Also used for messages without a parameter, such as command_get_current_scene: the 0 passed
  // for arg then lands in a cell that the message does not declare.
  Entity* EntityAnswer(const char* signature, int32_t arg) {
    ValueCell cells[8] = {};
    SetCellInt(cells + 1, arg);
    EXPECT_TRUE(Kit().Send(m_master, signature, cells)) << signature;
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  bool Playable(int32_t type, int32_t id) {
    ValueCell cells[8] = {};
    SetCellInt(cells + 1, type);
    SetCellInt(cells + 2, id);
    EXPECT_TRUE(Kit().Send(m_master, "command_is_scene_playable(integer,integer):truth", cells));
    return GetCellTruth(cells);
  }
  // One frame; a pending block load arrives before it (the show-frame
  // callback of the frame before) unless the test holds loads back.
  void Frame(float seconds) {
    if (!m_holdLoads) sd::FinishPendingLoad();
    m_kit->Step(seconds);
  }
  void Frames(int count, float seconds) {
    for (int i = 0; i < count; ++i) Frame(seconds);
  }
  bool MenuInputLocked() { return Get<bool>(m_kit->Library(13), "g_tMenuInputLocked"); }
  float Multiplier() { return m_kit->GetTimeMultiplier(); }
  // Reads -1 while no pause holds a value; the pause tests check for that number to see that a
  // release has cleared the store.
  float Stored() { return Get<float>(m_master, "_nStoredTimeMultiplier"); }
  void Pause(Entity* who) { Kit().SendValues(m_master, "command_request_pause(entity)", EntityRef(who)); }
  void Unpause(Entity* who) { Kit().SendValues(m_master, "command_unrequest_pause(entity)", EntityRef(who)); }
  void SetMultiplier(float m) { Kit().SendValues(m_master, "command_set_time_multiplier(number)", m); }
  bool Activating() { return Get<bool>(m_master, "_tIsActivatingScene"); }

  // initialize_external, then frames until the first activation is over.
  void Boot(float frame = 0.1f) {
    // initialize_external clears the activating flag, and the flag rises only when the active
    // state runs. That is why frames come before the first look at it: asked straight away,
    // Activating() would answer false and the boot would seem finished.
    Kit().Send(m_master, "initialize_external");
    Frame(frame);
    StepWhileActivating(frame);
  }
  void StepWhileActivating(float frame = 0.1f, int limit = 400) {
    // One frame goes by before the flag is read, because a request just sent is only recorded
    // until the controller's next pass. The limit keeps a stuck activation from hanging the run:
    // 400 frames of 0.1 s are 40 seconds of test time, after which the expectation fails and
    // prints the log.
    Frame(frame);
    for (int i = 0; i < limit && Activating(); ++i) Frame(frame);
    EXPECT_FALSE(Activating()) << ::testing::PrintToString(sd::Log());
  }
  // The index of the first line at or after from that equals line (-1: none).
  static int Find(const Lines& lines, const std::string& line, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
      if (lines[i] == line) return i;
    return -1;
  }
  // Every line appears, in this order.
  static void ExpectInOrder(const Lines& lines, const Lines& wanted) {
    // The search goes on behind the last hit, so a line wanted twice has to be logged twice: in
    // {a, b, a} the wanted {a, a} is found at 0 and then at 2. Other lines may stand in between. A
    // missing line is reported and leaves the position alone, so the lines after it are still
    // checked.
    int at = 0;
    for (const std::string& line : wanted) {
      const int found = Find(lines, line, at);
      EXPECT_GE(found, 0) << "missing in order: " << line << " in " << ::testing::PrintToString(lines);
      if (found >= 0) at = found + 1;
    }
  }
  std::string Text(Entity* box) { return Kit().TextProperty(box, "text"); }
  // What the camera library is told for the scene root's game camera.
  std::string Fullscreen() {
    // The expected line is built from the camera set at the moment of the call. A missing camera,
    // or one without a name, gives "fullscreen null".
    Entity* camera = Get<EntityRef>(m_kit->Scene(), "gameCamera").Get();
    return std::string("fullscreen ") + (camera && camera->GetName() ? camera->GetName() : "null");
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<characterrootdoubles::FragmentsDouble> m_fragments;
  sd::Wired m_w;
  Entity* m_master = nullptr;
  Entity* m_menu = nullptr;
  // Indexed by scene id, with entry 0 unused. A test that makes fewer scenes leaves null entries,
  // as the one with only the levels 1, 3 and 4 does.
  Entity* m_level[7] = {};
  std::vector<Entity*> m_scenes;
  bool m_assetBlocks = false;
  // While true, Frame() no longer finishes the pending block load, so a requested scene stays
  // unloaded and the activation can be looked at in the middle of its wait.
  bool m_holdLoads = false;
  // One master volume message as it was delivered, with the fade's opacity read at that same
  // moment; the two are compared later.
  struct GivenVolume {
    float volume;
    float opacity;
  };
  // A member and not a local, because the delivery watcher keeps a reference to it. The kit is
  // taken down only after the test body has returned, and a volume delivered then still finds the
  // vector alive.
  std::vector<GivenVolume> m_givenVolumes;
};

// The type and every property row: name, kind, default, descriptor.
REGISTRATION_TABLE(293) {
  const ExpectedType type{"MasterSceneCtrl", 293, "Node", nullptr, false, false};
  // Two defaults here are relied on by tests below: -1 for _nStoredTimeMultiplier means that no
  // pause has stored a value, and 180 for _nDebugSoakDuration is what remains when no soak is
  // configured.
  const std::vector<ExpectedProperty> properties = {
      {"_ePendingScene", "Entity", nullptr, nullptr, 0},
      {"_tRestoreCheckpoint", "truth", "false", nullptr, 0},
      {"_tLoadRequested", "truth", nullptr, nullptr, 0},
      {"_eLoadScreen", "Entity", nullptr, "control=entityref|mode=rel|caption=Load screen", 0},
      {"_eKorvaneTutorial", "Entity", nullptr, "control=entityref|mode=rel|caption=Korvane Tutorial", 0},
      {"_eBrannockTutorial", "Entity", nullptr, "control=entityref|mode=rel|caption=Brannock Tutorial", 0},
      {"_eMainMenuScene", "Entity", nullptr, nullptr, 0},
      {"_eLevelScenes", "list(Entity)", nullptr, nullptr, 0},
      {"_eDebugTextBox", "Entity", nullptr, "control=entityref", 0},
      {"_eDebugInfoTextBox", "Entity", nullptr, "control=entityref", 0},
      {"_tReserved", "truth", "false", nullptr, 0},
      {"_eFadeCtrl", "Entity", nullptr, "control=entityref", 0},
      {"_sDebugList", "list(string)", nullptr, nullptr, 0},
      {"_sDebugCommentList", "list(string)", nullptr, nullptr, 0},
      {"_nStoredTimeMultiplier", "number", "-1.000000", nullptr, 0},
      {"_ePauseRequesterList", "list(Entity)", nullptr, nullptr, 0},
      {"_tIsActivatingScene", "truth", nullptr, nullptr, 0},
      {"_tDebugSceneLoad", "truth", "false", "control=truth|caption=Debug scene load", 0},
      {"_nDebugSoakDuration", "number", "180.000000", "control=string|caption=Debug soak dur (s)", 0},
      {"_nSoakTimeLeft", "number", nullptr, nullptr, 0},
      {"tDebugRestartButton", "truth", nullptr, "control=button|category=Debug|name=Debug restart|msg=debug_restart|caption= ", 0},
      {"tDebugRestoreButton", "truth", nullptr, "control=button|category=Debug|name=Debug restore|msg=debug_restore|caption= ", 0},
      {"tDebugPauseButton", "truth", nullptr, "control=button|category=Debug|name=Debug pause|msg=button_pause|caption= ", 0},
      {"tDebugUnpauseButton", "truth", nullptr, "control=button|category=Debug|name=Debug un-pause|msg=button_unpause|caption= ",
       0},
  };
  // The root's eleven working cells and the three of StateActive's seventeen
  // that the tables leave unnamed carry their role in their names.
  const std::vector<ExpectedMember> members = {
    {"_root", EXPECT_ROOT, 3, {"nworkcell0:number", "nworkcell1:number", "nworkcell2:number", "nworkcell3:number", "nworkcell4:number", "nworkcell5:number", "nworkcell6:number", "nworkcell7:number", "nworkcell8:number", "nworkcell9:number", "nworkcell10:number"}, -1, 0, 293},  // 0
    {"command_in_main_menu:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x08feddc6u, 293},  // 1
    {"command_get_end_credits_movie:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0xcbf1dd58u, 293},  // 2
    {"command_set_debug_mode(string,truth,string)", EXPECT_HANDLER, 3, {"sMode:string", "tEnabled:truth", "sComment:string"}, 0, 0xadf79ae5u, 293},  // 3
    {"command_request_pause(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0xaedac7b8u, 293},  // 4
    {"command_unrequest_pause(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0x386b82f7u, 293},  // 5
    {"command_set_time_multiplier(number)", EXPECT_HANDLER, 3, {"nTimeMultiplier:number"}, 0, 0xe1eeecb9u, 293},  // 6
    {"command_set_time_multiplier_without_storing_value(number)", EXPECT_HANDLER, 3, {"nTimeMultiplier:number"}, 0, 0x915ffa09u, 293},  // 7
    {"command_is_paused:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x8cb52b19u, 293},  // 8
    {"command_load_scene(entity,truth)", EXPECT_HANDLER, 3, {"eScene:Entity", "tRestoreCheckpoint:truth"}, 0, 0xa1d06af5u, 293},  // 9
    {"command_load_next_level", EXPECT_HANDLER, 3, {}, 0, 0x80461933u, 293},  // 10
    {"command_load_current_level(truth)", EXPECT_HANDLER, 3, {"tRestoreCheckpoint:truth"}, 0, 0xb7118343u, 293},  // 11
    {"command_is_scene_playable(integer,integer):truth", EXPECT_HANDLER, 3, {"iSaveGameType:integer", "iSceneId:integer", "<return>:truth"}, 0, 0x0261e2dcu, 293},  // 12
    {"command_get_last_playable_scene(integer):Entity", EXPECT_HANDLER, 3, {"iSaveGameType:integer", "<return>:Entity"}, 0, 0x5d32f22bu, 293},  // 13
    {"command_has_resored_checkpoint:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x196035e8u, 293},  // 14
    {"command_restart_game", EXPECT_HANDLER, 3, {}, 0, 0xfa814057u, 293},  // 15
    {"command_scope_unloading(entity)", EXPECT_HANDLER, 3, {"eScope:Entity"}, 0, 0xcb9710e1u, 293},  // 16
    {"command_get_current_scene:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0xa97b16bfu, 293},  // 17
    {"command_fade_in_blackscreen", EXPECT_HANDLER, 3, {}, 0, 0x764c3b48u, 293},  // 18
    {"command_fade_out_blackscreen", EXPECT_HANDLER, 3, {}, 0, 0x669289ebu, 293},  // 19
    {"command_is_blackscreen_faded_in:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x19dc1a25u, 293},  // 20
    {"command_is_blackscreen_faded_out:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xb2a2d655u, 293},  // 21
    {"command_is_activating_scene:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x17756dccu, 293},  // 22
    {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 293},  // 23
    {"button_pause", EXPECT_HANDLER, 3, {}, 0, 0xa7b18d57u, 293},  // 24
    {"button_unpause", EXPECT_HANDLER, 3, {}, 0, 0x3c145620u, 293},  // 25
    {"debug_restart", EXPECT_HANDLER, 3, {}, 0, 0xfd1ff60au, 293},  // 26
    {"debug_restore", EXPECT_HANDLER, 3, {}, 0, 0xfd6ff682u, 293},  // 27
    {"StateActive", EXPECT_STATE, 1, {"tplayfinalcutscene:truth", "esubscene:Entity", "startrealtime:number", "s:string", "tstoredtimemultiplier:number", "i:integer", "escene:Entity", "eoldscene:Entity", "enewscene:Entity", "tfound:truth", "tfadedin:truth", "ibuildtype:integer", "enextscene:Entity", "scomment:string", "nunusedcell0:number", "nunusedcell1:number", "nunusedcell2:number"}, -1, 0, 293},  // 28
    {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 28, 0xeee497d4u, 293},  // 29
    {"command_is_last_level_loaded:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 28, 0x83e2345bu, 293},  // 30
    {"command_last_level_complete", EXPECT_HANDLER, 3, {}, 28, 0xae839d68u, 293},  // 31
    {"StateActivateScene", EXPECT_STATE, 1, {"eScene:Entity", "tPlayCutscene:truth", "tFade:truth", "tisstreamblockloadingdone:truth", "eloadtext:Entity", "igamemode:integer", "iplayernumber:integer", "itextslot:integer", "itextslot:integer", "estreamblock:Entity", "tresult:truth", "ntimer:number", "nmastervol:number"}, -1, 0, 293},  // 32
    {"callback_streamblock_load_done(truth)", EXPECT_HANDLER, 3, {"result:truth"}, 32, 0x5fa9d5cau, 293},  // 33
    {"StatePlayMovie", EXPECT_STATE, 1, {"eMovie:Entity", "eLoadBlock:Entity", "egfxnode:Entity", "_forinlistvarindex0_:integer", "_forinlistvarindex1_:integer"}, -1, 0, 293},  // 34
    {"StateFinalCutscene", EXPECT_STATE, 1, {}, -1, 0, 293},  // 35
    {"VectorToString", EXPECT_FUNCTION, 1, {"v:vector", "<return>:string"}, -1, 0, 293},  // 36
    {"RemoveDecimal", EXPECT_FUNCTION, 1, {"nNumber:number", "<return>:string"}, -1, 0, 293},  // 37
    {"recursiveDanglingRefCleanup", EXPECT_FUNCTION, 1, {"eSearchDir:Entity"}, -1, 0, 293},  // 38
    {"GetUnlockedKorvaneAbility", EXPECT_FUNCTION, 1, {"ipossiblelist:list(integer)", "<return>:integer"}, -1, 0, 293},  // 39
    {"GetUnlockedBrannockAbility", EXPECT_FUNCTION, 1, {"ipossiblelist:list(integer)", "<return>:integer"}, -1, 0, 293},  // 40
  };
  // In the handler rows the number before the hash is the row of the owner: 0 for the root, 28 for
  // those of StateActive and 32 for the callback of StateActivateScene. Inserting a row above a
  // state therefore changes the owner numbers of its handlers, besides the k...Member constants at
  // the top.
  return {type, properties, members};
}

TEST_F(MasterSceneCtrlTest, RegistersItsTypeAndProperties) {
  // The check returns a list of differences instead of failing by itself, so one run prints each
  // row that does not match.
  const std::vector<std::string> differences = CheckRegisteredModule(293);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

// Two requesters: the clock stands until both release; the multiplier of
// the first request comes back, or a value set during the pause instead.
TEST_F(MasterSceneCtrlTest, PauseHoldsUntilTheLastRequesterAndRestoresTheStoredMultiplier) {
  struct Case {
    float setDuringPause;  // < 0: none
    float expected;
  };
  // Both rounds run on the same controller, so the second also shows that the first left nothing
  // behind. In round one 0.75 is stored and comes back. In round two the 0.5 set during the pause
  // replaces the stored 0.75 and is what the last release puts back.
  for (const Case& c : {Case{-1.0f, 0.75f}, Case{0.5f, 0.5f}}) {
    Entity* a = Make("MasterSceneCtrl", "a");
    Entity* b = Make("MasterSceneCtrl", "b");
    // A value other than the usual 1 tells a true restore from a release that merely sets normal
    // speed.
    m_kit->SetTimeMultiplier(0.75f);
    Pause(a);
    EXPECT_EQ(0.0f, Multiplier());
    EXPECT_EQ(0.75f, Stored());
    Pause(b);
    Pause(a);  // held once
    EXPECT_TRUE(Truth("command_is_paused:truth"));
    // One release is enough for a, although it asked twice: the requester list holds it once. If
    // it were listed twice, the release of b further down would leave the clock standing.
    Unpause(a);
    EXPECT_EQ(0.0f, Multiplier()) << "b still holds";
    if (c.setDuringPause >= 0.0f) SetMultiplier(c.setDuringPause);
    EXPECT_EQ(0.0f, Multiplier());
    // While paused, this message is dropped altogether: 0.9 reaches neither the clock nor the
    // stored value. The plain command_set_time_multiplier, by contrast, is stored for later.
    Kit().SendValues(m_master, "command_set_time_multiplier_without_storing_value(number)", 0.9f);
    EXPECT_EQ(c.setDuringPause >= 0.0f ? c.setDuringPause : 0.75f, Stored()) << "kept while paused";
    Unpause(b);
    EXPECT_EQ(c.expected, Multiplier());
    EXPECT_EQ(-1.0f, Stored());
    EXPECT_FALSE(Truth("command_is_paused:truth"));
  }
  // Not paused, the value without storing is set.
  Kit().SendValues(m_master, "command_set_time_multiplier_without_storing_value(number)", 0.9f);
  EXPECT_EQ(0.9f, Multiplier());
}

// A release that removes no requester changes nothing: a slow motion under
// way stays, and a pause held by another stays with its stored multiplier.
TEST_F(MasterSceneCtrlTest, AReleaseThatRemovesNothingLeavesTheMultiplier) {
  // The 0.3 plays the slow motion. Nothing is stored at this point, so a release that restored
  // without looking would write the -1 of the empty store over it.
  m_kit->SetTimeMultiplier(0.3f);
  Unpause(m_master);
  EXPECT_EQ(0.3f, Multiplier());
  EXPECT_EQ(-1.0f, Stored());
  Entity* holder = Make("MasterSceneCtrl", "holder");
  Pause(holder);
  // The controller itself has made no request, so this release finds nothing to remove. The
  // holder's pause has to survive it, and the stored 0.3 with it, or the holder's own release
  // could not bring the slow motion back.
  Unpause(m_master);
  EXPECT_EQ(0.0f, Multiplier());
  EXPECT_EQ(0.3f, Stored());
  Unpause(holder);
  EXPECT_EQ(0.3f, Multiplier());
  EXPECT_EQ(-1.0f, Stored());
}

// The editor's buttons pause and release under the controller itself.
TEST_F(MasterSceneCtrlTest, ThePauseButtonsRequestUnderTheControllerItself) {
  Kit().Send(m_master, "button_pause");
  EXPECT_EQ(0.0f, Multiplier());
  EXPECT_EQ(m_master, Get<ScriptList<EntityRef>>(m_master, "_ePauseRequesterList")[0].Get().Get());
  Kit().Send(m_master, "button_unpause");
  // The multiplier was 1 when the button paused, so 1 is what the release puts back.
  EXPECT_EQ(1.0f, Multiplier());
}

// In the main menu a pause is counted but the clock runs; values set
// meanwhile come back when the last requester releases.
TEST_F(MasterSceneCtrlTest, AMainMenuPauseKeepsTheClockButStoresTheValues) {
  MakeScenes();
  // Set by hand because Boot() is not called here; it is the start-up of the active state that
  // otherwise fills this property.
  Set(m_master, "_eMainMenuScene", m_menu);
  MakeCurrent(m_menu);
  EXPECT_TRUE(Truth("command_in_main_menu:truth"));
  Pause(m_master);
  EXPECT_EQ(1.0f, Multiplier());
  EXPECT_TRUE(Truth("command_is_paused:truth"));
  // The value goes into the store only. The clock stays at 1 until the release below writes 0.4.
  SetMultiplier(0.4f);
  EXPECT_EQ(1.0f, Multiplier());
  Unpause(m_master);
  EXPECT_EQ(0.4f, Multiplier());
  // The same controller outside the menu: with level1 current, a pause stops the clock again.
  MakeCurrent(m_level[1]);
  EXPECT_FALSE(Truth("command_in_main_menu:truth"));
  Pause(m_master);
  EXPECT_EQ(0.0f, Multiplier());
}

TEST_F(MasterSceneCtrlTest, DebugModesListNamesWithTheirCommentsJoinedByPlus) {
  Entity* box = m_kit->MakeNode("TextBox", "debug text", m_kit->Scene());
  Set(m_master, "_eDebugTextBox", box);
  struct Step {
    const char* mode;
    bool enabled;
    const char* comment;
    bool boxEnabled;
    const char* text;  // null: not checked
  };
  // The rows run in order on one controller, so each builds on the lists the row before left. A
  // new comment replaces the old one in place, which is why A(4) still stands before B. With the
  // last mode gone the box is switched off, and its text no longer matters.
  const Step steps[] = {
      {"A", true, "(3)", true, "A(3)"},
      {"B", true, "", true, "A(3) + B"},
      {"A", true, "(3)", true, "A(3) + B"},  // the same mode twice: one entry
      {"A", true, "(4)", true, "A(4) + B"},
      {"C", false, "", true, "A(4) + B"},  // disabling an absent mode changes nothing
      {"A", false, "", true, "B"},
      {"B", false, "", false, nullptr},
  };
  for (const Step& s : steps) {
    Kit().SendValues(m_master, "command_set_debug_mode(string,truth,string)", ScriptText(s.mode), s.enabled,
                     ScriptText(s.comment));
    const std::string at = std::string(s.mode) + (s.enabled ? " on " : " off ") + s.comment;
    EXPECT_EQ(s.boxEnabled, Get<bool>(box, "enabled")) << at;
    // The braces matter: the gtest macro contains an if and else of its own, which must not pair
    // up with this if.
    if (s.text) { EXPECT_EQ(s.text, Text(box)) << at; }
  }
  // Names and comments live in two lists that have to shrink together. If only the name were
  // removed, B would have shown up with the "(4)" of A in the step before the last.
  EXPECT_EQ(0, Get<ScriptList<ScriptText>>(m_master, "_sDebugList").Size());
  EXPECT_EQ(0, Get<ScriptList<ScriptText>>(m_master, "_sDebugCommentList").Size());
}

// A request only records; of several, the last wins; the root answers and
// the debug buttons request the current scene again.
TEST_F(MasterSceneCtrlTest, LoadRequestsRecordTheLastOne) {
  // Boot() is left out on purpose: without the active loop nobody takes the request, so the
  // recorded scene and flags can be read at leisure.
  MakeScenes();
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), false);
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[2]), true);
  EXPECT_EQ(m_level[2], Ref(m_master, "_ePendingScene"));
  EXPECT_TRUE(Get<bool>(m_master, "_tLoadRequested"));
  EXPECT_TRUE(Truth("command_has_resored_checkpoint:truth"));
  // The debug buttons and command_load_current_level name no scene; they request whichever is
  // current, here level3. They differ just in the restore flag: restart clears it, restore sets
  // it.
  MakeCurrent(m_level[3]);
  Kit().Send(m_master, "debug_restart");
  EXPECT_EQ(m_level[3], Ref(m_master, "_ePendingScene"));
  EXPECT_FALSE(Truth("command_has_resored_checkpoint:truth"));
  Kit().Send(m_master, "debug_restore");
  EXPECT_TRUE(Truth("command_has_resored_checkpoint:truth"));
  Kit().SendValues(m_master, "command_load_current_level(truth)", false);
  EXPECT_FALSE(Truth("command_has_resored_checkpoint:truth"));
  EXPECT_EQ(m_level[3], EntityAnswer("command_get_current_scene:entity", 0));
  // Any entity serves as the movie, since the handler merely hands back what the current scene
  // holds in this property.
  Set(m_level[3], "m_eCreditsMovie", m_level[6]);
  EXPECT_EQ(m_level[6], EntityAnswer("command_get_end_credits_movie:entity", 0));
  // With no current scene the question about the movie has to answer null and not fail.
  MakeCurrent(nullptr);
  EXPECT_EQ(nullptr, EntityAnswer("command_get_end_credits_movie:entity", 0));
}

// The active loop takes only the last request made before its pass.
TEST_F(MasterSceneCtrlTest, TheLastRequestBeforeThePassIsTheOneTaken) {
  MakeScenes();
  // A request holds the time multiplier at 0 during the change of scenes. The controller runs on
  // real time here so that its own waits still pass; the other tests that follow a request through
  // do the same.
  Set(m_master, "useRealtime", true);
  Boot();
  // Both requests are sent before the next frame, so one pass of the loop meets them together. The
  // second overwrites the first, and level1 is not even activated for a moment.
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), false);
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[2]), false);
  StepWhileActivating();
  EXPECT_EQ(-1, Find(sd::Log(), "level1 activate"));
  EXPECT_GE(Find(sd::Log(), "level2 activate"), 0);
  EXPECT_EQ(m_level[2], EntityAnswer("command_get_current_scene:entity", 0));
}

TEST_F(MasterSceneCtrlTest, StartUpListsTheLevelsActivatesPlainScopesAndResetsTheClocks) {
  MakeScenes();
  // A scope that is no load block has nothing to wait for, so start-up activates it directly,
  // whereas the levels stay untouched until they are requested.
  Entity* plain = sd::MakePlainScope(*m_kit, "sounds scope", m_w.masterScope);
  Entity* lib = m_kit->Library(24);
  // The clocks start far from zero so that a missing reset shows. The bounds at the end (below 1
  // second, below 3 frames) leave room for the few frames that run after the reset.
  Set(lib, "g_nGameTimeSinceStart", 50.0f);
  Set(lib, "g_iFramesSinceStart", 500);
  Set(lib, "g_nRealTimeSinceStart", 70.0f);
  Boot();
  const ScriptList<EntityRef> levels = Get<ScriptList<EntityRef>>(m_master, "_eLevelScenes");
  ASSERT_EQ(6, levels.Size());
  // The play order is not the id order: 6 comes between 4 and 5, which makes 5 the last level. The
  // tests of the next level and of playability rest on this row.
  const int32_t ids[] = {1, 2, 3, 4, 6, 5};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(m_level[ids[i]], levels[i].Get().Get()) << i;
  EXPECT_EQ(m_menu, Ref(m_master, "_eMainMenuScene"));
  EXPECT_GE(Find(sd::Log(), "sounds scope activate"), 0);
  EXPECT_EQ(-1, Find(sd::Log(), "level1 activate")) << "load blocks wait for their request";
  EXPECT_GE(Find(sd::Log(), "menu activate"), 0);
  EXPECT_EQ(-1, Find(sd::Log(), "unlock all abilities"));
  EXPECT_LT(Get<float>(lib, "g_nGameTimeSinceStart"), 1.0f);
  EXPECT_LT(Get<float>(lib, "g_nRealTimeSinceStart"), 1.0f);
  EXPECT_LT(Get<int32_t>(lib, "g_iFramesSinceStart"), 3);
  (void)plain;
}

// A demo build unlocks every ability; play started with a scene loaded
// activates that scene behind a black screen.
TEST_F(MasterSceneCtrlTest, StartUpWithADemoBuildAndALoadedScene) {
  // Start-up reads the build type, so it has to be configured before Boot(). The test above checks
  // the other side: without this setting no abilities are unlocked.
  m_kit->SetConfig("build_type", "TolvikDemo");
  MakeScenes();
  // Loading the block before Boot() is what makes this a start with a scene already there. The
  // controller then activates level2 and leaves the menu alone.
  MakeCurrent(m_level[2]);
  Boot();
  const Lines log = sd::Log();
  ExpectInOrder(log, {"unlock all abilities", "fade value 1.00", "level2 activate", "reset checkpoints",
                      "event 1 level2 from master 0 0.00", "event 4 level2 from master 0 0.00"});
  EXPECT_EQ(-1, Find(log, "menu activate"));
  EXPECT_EQ(-1, Find(log, "level2 finalize")) << "its block is loaded already";
}

// The loop's clocks: game time by the scaled frame time with the frames of
// the current game second, real time since start, frames since start.
TEST_F(MasterSceneCtrlTest, TheLoopAdvancesTheWorldClocks) {
  MakeScenes();
  Boot(0.25f);
  Entity* lib = m_kit->Library(24);
  // Steps of 0.25 s at multiplier 0.5 advance game time by 0.125 s, and both numbers are exact in
  // binary. Twelve frames make 1.5 game seconds and 3 real seconds, so each clock crosses a whole
  // second at least once, which the two flags confirm after the loop.
  m_kit->SetTimeMultiplier(0.5f);
  float game = Get<float>(lib, "g_nGameTimeSinceStart");
  int32_t gameFrames = Get<int32_t>(lib, "g_iGameFramesThisSecond");
  float real = Get<float>(lib, "g_nRealTimeSinceStart");
  int32_t realFrames = Get<int32_t>(lib, "g_iRealFramesThisSecond");
  int32_t frames = Get<int32_t>(lib, "g_iFramesSinceStart");
  bool gameWrapped = false;
  bool realWrapped = false;
  for (int i = 0; i < 12; ++i) {
    Frame(0.25f);
    const float gameNow = Get<float>(lib, "g_nGameTimeSinceStart");
    const float realNow = Get<float>(lib, "g_nRealTimeSinceStart");
    EXPECT_FLOAT_EQ(game + 0.125f, gameNow) << i;
    EXPECT_FLOAT_EQ(real + 0.25f, realNow) << i;
    // A new second has begun when the whole part changes, as from 0.875 to 1.0. In that frame the
    // counter goes back to 0, not to 1, so at 0.25 s a frame the real counter runs 0, 1, 2, 3, 0.
    const bool gameSecond = static_cast<int>(gameNow) != static_cast<int>(game);
    const bool realSecond = static_cast<int>(realNow) != static_cast<int>(real);
    gameWrapped |= gameSecond;
    realWrapped |= realSecond;
    EXPECT_EQ(gameSecond ? 0 : gameFrames + 1, Get<int32_t>(lib, "g_iGameFramesThisSecond")) << i;
    EXPECT_EQ(realSecond ? 0 : realFrames + 1, Get<int32_t>(lib, "g_iRealFramesThisSecond")) << i;
    EXPECT_EQ(frames + 1, Get<int32_t>(lib, "g_iFramesSinceStart")) << i;
    // The readings of this frame become the base for the next, so a wrong step is reported at the
    // frame where it happens and does not add up.
    game = gameNow;
    real = realNow;
    gameFrames = Get<int32_t>(lib, "g_iGameFramesThisSecond");
    realFrames = Get<int32_t>(lib, "g_iRealFramesThisSecond");
    frames = Get<int32_t>(lib, "g_iFramesSinceStart");
  }
  EXPECT_TRUE(gameWrapped);
  EXPECT_TRUE(realWrapped);
}

// initialize_external registers with the libraries and controllers; the
// soak settings count the configured minutes.
TEST_F(MasterSceneCtrlTest, InitializeExternalRegistersAndReadsTheSoakSettings) {
  m_kit->SetConfig("AutoSceneSoak", "true");
  // The setting is in minutes and the property in seconds: 2 becomes 120.
  m_kit->SetConfig("AutoSceneSoakDuration", "2");
  // Raised by hand to show that initialize_external clears a flag left over from an earlier
  // activation.
  Set(m_master, "_tIsActivatingScene", true);
  Kit().Send(m_master, "initialize_external");
  EXPECT_FALSE(Activating());
  EXPECT_FALSE(Get<bool>(m_w.fade, "m_tHideInIngameMenu"));
  EXPECT_TRUE(Get<bool>(m_master, "_tDebugSceneLoad"));
  EXPECT_EQ(120.0f, Get<float>(m_master, "_nDebugSoakDuration"));
  EXPECT_EQ(m_master, Ref(m_kit->Library(13), "g_eMasterSceneCtrl"));
  const ScriptList<EntityRef> controllers = Get<ScriptList<EntityRef>>(m_kit->Library(13), "g_eSceneCtrlList");
  ASSERT_EQ(1, controllers.Size());
  EXPECT_EQ(m_master, controllers[0].Get().Get());
  // The whole log is compared, so besides their order this also shows that the call made no
  // further logged registration.
  EXPECT_EQ((Lines{"listen 600 master", "gamestate listener master", "manual resume 0 master"}), sd::Log());
}

TEST_F(MasterSceneCtrlTest, WithoutTheSoakTheDurationStaysAndTheSoakModeIsOff) {
  Entity* box = m_kit->MakeNode("TextBox", "debug text", m_kit->Scene());
  Set(m_master, "_eDebugTextBox", box);
  MakeScenes();
  Boot();
  EXPECT_FALSE(Get<bool>(m_master, "_tDebugSceneLoad"));
  EXPECT_EQ(180.0f, Get<float>(m_master, "_nDebugSoakDuration"));
  // The node is not switched off by the test: with the soak mode off and no other debug mode
  // listed, the controller has turned the box off.
  EXPECT_FALSE(Get<bool>(box, "enabled"));
}

// "AutoSceneSoakDuration" 2: each scene plays 120 real seconds; one second
// after the activation the debug text reads AutoSoak(119); at 0 the next
// sibling scene is requested.
TEST_F(MasterSceneCtrlTest, TheSoakCountsDownAndLoadsTheNextScene) {
  m_kit->SetConfig("AutoSceneSoak", "true");
  m_kit->SetConfig("AutoSceneSoakDuration", "2");
  Entity* box = m_kit->MakeNode("TextBox", "debug text", m_kit->Scene());
  Set(m_master, "_eDebugTextBox", box);
  MakeScenes();
  // Frames of 0.25 s are exact in binary, so the countdown meets 119 precisely, four frames after
  // 120, and can be compared with EXPECT_EQ below.
  Boot(0.25f);
  // The countdown restarted at 120 when the activation ended, less the
  // frames since.
  const float left = Get<float>(m_master, "_nSoakTimeLeft");
  EXPECT_LE(left, 120.0f);
  EXPECT_GT(left, 119.0f);
  // Stops at the first value that is not above 119. Eight frames are twice what one second needs,
  // so a countdown that stands still fails below instead of looping on.
  for (int i = 0; i < 8 && Get<float>(m_master, "_nSoakTimeLeft") > 119.0f; ++i) Frame(0.25f);
  EXPECT_EQ(119.0f, Get<float>(m_master, "_nSoakTimeLeft"));
  EXPECT_EQ("AutoSoak(119)", Text(box));
  EXPECT_TRUE(Get<bool>(box, "enabled"));
  // The menu's next sibling is level1.
  Set(m_master, "_nSoakTimeLeft", 0.1f);
  // The 0.1 s left is less than this frame, so the countdown runs out within it.
  Frame(0.25f);
  // Either answer is right: depending on where in the pass the request is made, it may still be
  // pending after this frame or may already have been taken and have activated level1.
  const bool requested = Ref(m_master, "_ePendingScene") == m_level[1] || Find(sd::Log(), "level1 activate") >= 0;
  EXPECT_TRUE(requested);
}

TEST_F(MasterSceneCtrlTest, NextLevelFollowsThePlayOrderAndStopsAtTheLast) {
  MakeScenes();
  // Boot() fills _eLevelScenes, the list in which the next level is looked up.
  Boot();
  struct Case {
    int current;   // 0: the main menu
    int expected;  // -1: no request
    bool last;
  };
  // The pairs follow the play order 1, 2, 3, 4, 6, 5: after 4 comes 6, and after 6 comes 5, the
  // end. The main menu is not in that list, so it has no next level, yet it does not count as the
  // last one either.
  const Case cases[] = {{1, 2, false}, {4, 6, false}, {6, 5, false}, {5, -1, true}, {0, -1, false}};
  for (const Case& c : cases) {
    // Cleared for every case, since no frame runs in this loop to take the request. A scene left
    // from the case before would hide that a message requested nothing.
    Set(m_master, "_ePendingScene", static_cast<Entity*>(nullptr));
    MakeCurrent(c.current ? m_level[c.current] : m_menu);
    EXPECT_EQ(c.last, Truth("command_is_last_level_loaded:truth")) << c.current;
    Kit().Send(m_master, "command_load_next_level");
    EXPECT_EQ(c.expected < 0 ? nullptr : m_level[c.expected], Ref(m_master, "_ePendingScene")) << c.current;
  }
  Set(m_master, "_ePendingScene", static_cast<Entity*>(nullptr));
}

TEST_F(MasterSceneCtrlTest, PlayabilityFollowsTheCompletedLevelBefore) {
  MakeScenes();
  Boot();
  const int32_t type = 2;
  EXPECT_TRUE(Playable(type, 1)) << "the first level always";
  EXPECT_FALSE(Playable(type, 2));
  EXPECT_FALSE(Playable(type, 99)) << "no such scene";
  EXPECT_FALSE(Playable(type, 0)) << "the main menu is no level";
  EXPECT_EQ(m_level[1], EntityAnswer("command_get_last_playable_scene(integer):entity", type)) << "nothing completed";
  // Completion is kept by save game type and scene id. The entry {1, 6} belongs to another type
  // and must not count: for type 2 level 6 is still open, so level 5, which follows it, stays
  // closed.
  sd::State().scenesComplete = {{type, 1}, {type, 2}, {type, 3}, {type, 4}, {1, 6}};
  EXPECT_TRUE(Playable(type, 2));
  EXPECT_TRUE(Playable(type, 6)) << "6 follows 4";
  EXPECT_FALSE(Playable(type, 5)) << "5 follows 6";
  // With 1 to 4 complete the furthest playable level is 6. The highest id is not what decides, but
  // the place in the play order.
  EXPECT_EQ(m_level[6], EntityAnswer("command_get_last_playable_scene(integer):entity", type));
  // Nothing is complete for type 0, and the answer is then the first level, not null.
  EXPECT_EQ(m_level[1], EntityAnswer("command_get_last_playable_scene(integer):entity", 0));
  sd::State().scenesComplete.insert({type, 6});
  EXPECT_EQ(m_level[5], EntityAnswer("command_get_last_playable_scene(integer):entity", type));
}

// Level ids that no scene answers leave empty entries in the play order:
// the level before a scene is the nearest one listed before it, and the next
// level the next one listed.
TEST_F(MasterSceneCtrlTest, EmptyLevelEntriesAreSteppedOver) {
  m_menu = Scene("menu", 0);
  // With the ids 2, 5 and 6 missing, the play order holds level1, null, level3, level4, null,
  // null. The list keeps its six places, so a reader of it has to expect null entries.
  for (int32_t id : {1, 3, 4}) m_level[id] = Scene(("level" + std::to_string(id)).c_str(), id);
  Boot();
  const ScriptList<EntityRef> levels = Get<ScriptList<EntityRef>>(m_master, "_eLevelScenes");
  ASSERT_EQ(6, levels.Size());
  EXPECT_EQ(nullptr, levels[1].Get().Get()) << "no scene 2";
  const int32_t type = 1;
  EXPECT_FALSE(Playable(type, 3));
  sd::State().scenesComplete = {{type, 1}};
  // The entry directly before level3 is empty. Looking just one place back would find no completed
  // level there and keep level3 closed for good.
  EXPECT_TRUE(Playable(type, 3)) << "level 1 before it is complete";
  EXPECT_FALSE(Playable(type, 4));
  EXPECT_EQ(m_level[3], EntityAnswer("command_get_last_playable_scene(integer):entity", type));
  sd::State().scenesComplete.insert({type, 3});
  EXPECT_EQ(m_level[4], EntityAnswer("command_get_last_playable_scene(integer):entity", type));
  struct Case {
    int current;
    int expected;  // -1: no request
    bool last;
  };
  // From 1 the search passes the empty place and finds 3. Level 4 has nothing but empty places
  // behind it, so it counts as the last level and requests nothing.
  for (const Case& c : {Case{1, 3, false}, Case{3, 4, false}, Case{4, -1, true}}) {
    Set(m_master, "_ePendingScene", static_cast<Entity*>(nullptr));
    MakeCurrent(m_level[c.current]);
    EXPECT_EQ(c.last, Truth("command_is_last_level_loaded:truth")) << c.current;
    Kit().Send(m_master, "command_load_next_level");
    EXPECT_EQ(c.expected < 0 ? nullptr : m_level[c.expected], Ref(m_master, "_ePendingScene")) << c.current;
  }
  Set(m_master, "_ePendingScene", static_cast<Entity*>(nullptr));
}

TEST_F(MasterSceneCtrlTest, RestartRequestsTheMainMenuAtItsTitleScreen) {
  MakeScenes();
  // This flag and the one below start with the opposite of what the restart should leave, so the
  // checks cannot pass merely by default. The restore flag has to go, as the menu is to start
  // fresh.
  Set(m_kit->Library(18), "g_tFirstMainMenuStart", false);
  Set(m_master, "_tRestoreCheckpoint", true);
  // Boot() has not run, so _eMainMenuScene is still unset; the handler has to find the menu scene
  // without it.
  Kit().Send(m_master, "command_restart_game");
  EXPECT_TRUE(Get<bool>(m_kit->Library(18), "g_tFirstMainMenuStart"));
  EXPECT_EQ(m_menu, Ref(m_master, "_ePendingScene"));
  EXPECT_FALSE(Get<bool>(m_master, "_tRestoreCheckpoint"));
  EXPECT_TRUE(Get<bool>(m_master, "_tLoadRequested"));
  Kit().SendValues(m_master, "command_scope_unloading(entity)", EntityRef(m_level[1]));
  EXPECT_EQ("flush", sd::Log().back());
}

// The black screen's messages go to the fade control, which fades over its
// duration (0.5 s: four frames of 0.125 s).
TEST_F(MasterSceneCtrlTest, BlackScreenMessagesGoToTheFade) {
  // 0.5 / 0.125 gives 4, with both numbers exact in binary, so the cast loses nothing.
  const int frames = static_cast<int>(Get<float>(m_w.fade, "m_nFadeDuration") / 0.125f);
  Frame(0.125f);  // the fade becomes active
  Kit().Send(m_master, "command_fade_in_blackscreen");
  // The question comes before each frame: after three of the four frames the fade must still say
  // no, and only the answer after the loop may be yes. That catches a fade that ends early as well
  // as one that ends late.
  for (int i = 0; i < frames; ++i) {
    EXPECT_FALSE(Truth("command_is_blackscreen_faded_in:truth")) << i;
    Frame(0.125f);
  }
  EXPECT_TRUE(Truth("command_is_blackscreen_faded_in:truth"));
  EXPECT_FALSE(Truth("command_is_blackscreen_faded_out:truth"));
  Kit().Send(m_master, "command_fade_out_blackscreen");
  for (int i = 0; i < frames; ++i) {
    EXPECT_FALSE(Truth("command_is_blackscreen_faded_out:truth")) << i;
    Frame(0.125f);
  }
  EXPECT_TRUE(Truth("command_is_blackscreen_faded_out:truth"));
  EXPECT_EQ((Lines{"fade in", "fade out"}), sd::Log());
}

// A request: time stopped behind the black screen, the old scene out with
// events 2 and 3 around its deactivation, the new one in with events 1 and 4.
TEST_F(MasterSceneCtrlTest, ARequestFadesStopsTimeAndSwapsTheScenes) {
  MakeScenes();
  Set(m_master, "useRealtime", true);
  Boot();
  // Drops the lines of the start-up, in which the menu was activated, so that those found below
  // belong to this request.
  sd::Log().clear();
  // 0.8 and not 1, so that the check at the end sees the old multiplier restored and not just
  // normal speed.
  m_kit->SetTimeMultiplier(0.8f);
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), false);
  Frame(0.1f);
  EXPECT_TRUE(Activating());
  EXPECT_TRUE(MenuInputLocked());
  EXPECT_EQ(0.0f, Multiplier()) << "time stands while the screen goes black";
  EXPECT_EQ(m_level[1], Ref(m_master, "_ePendingScene")) << "taken once the screen is black";
  // The menus stay locked until the black screen has lifted.
  for (int i = 0; i < 400 && Find(sd::Log(), "fade out") < 0; ++i) Frame(0.1f);
  EXPECT_TRUE(MenuInputLocked()) << "while the black screen lifts";
  StepWhileActivating();
  EXPECT_EQ(0.8f, Multiplier());
  EXPECT_FALSE(MenuInputLocked());
  EXPECT_EQ(nullptr, Ref(m_master, "_ePendingScene"));
  // "fade in" stands in the list twice on purpose: once before the old scene goes out and once
  // after the new scene has loaded. As the search moves forward, each needs a line of its own.
  ExpectInOrder(sd::Log(), {"pulsate reset", "fade in", "menu fix", "master scope fix",
                            "event 2 menu from master 0 0.00", "menu deactivate", "event 3 menu from master 0 0.00",
                            "level1 activate", "volume 0.00", "level1 finalize", "streamblock for loading false",
                            "fade in", "reset checkpoints", "event 1 level1 from master 0 0.00",
                            "event 4 level1 from master 0 0.00", "fade out"});
  EXPECT_EQ(m_level[1], EntityAnswer("command_get_current_scene:entity", 0));
}

// The dangling-reference walk visits the master scope's tree children
// before their parents, siblings in order.
TEST_F(MasterSceneCtrlTest, DanglingReferencesAreFixedChildrenFirst) {
  MakeScenes();
  Entity* a = sd::MakePlainScope(*m_kit, "A", m_w.masterScope);
  sd::MakePlainScope(*m_kit, "A1", a);
  sd::MakePlainScope(*m_kit, "A2", a);
  Set(m_master, "useRealtime", true);
  Boot();
  sd::Log().clear();
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), false);
  StepWhileActivating();
  // The expected order from the scene graph's own links, children first
  // (the scopes answer; the master scope's later siblings hear it too).
  Lines expected;
  // The lambda calls itself, which takes a named std::function captured by reference. It goes down
  // to a node's children before it lists the node and then moves on to the sibling: for A with A1
  // and A2 the result is A1, A2, A. Nodes that do not declare m_tIsLoadBlock are not listed, but
  // their children are still visited.
  std::function<void(Node*)> walk = [&](Node* node) {
    for (; node; node = node->GetNextSibling()) {
      walk(node->GetFirstChild());
      if (Kit().Declares(node, "m_tIsLoadBlock")) expected.push_back(std::string(node->GetName()) + " fix");
    }
  };
  walk(CastToNodeClass(m_w.masterScope));
  const Lines fixes = sd::LogWith("");
  Lines got;
  // The length is tested first because compare() starts at size() - 4: on a shorter line that
  // would wrap around to a huge position, and compare() would throw.
  for (const std::string& line : fixes)
    if (line.size() > 4 && line.compare(line.size() - 4, 4, " fix") == 0) got.push_back(line);
  EXPECT_EQ(expected, got);
  // These checks state the order outright, independently of the walk above that computed the
  // expected list.
  EXPECT_LT(Find(got, "A1 fix"), Find(got, "A fix"));
  EXPECT_LT(Find(got, "A2 fix"), Find(got, "A fix"));
  EXPECT_EQ("master scope fix", got.back());
}

// The notice of a restore by game mode, with its player, and the other
// hero's notice off; a fresh start shows none.
TEST_F(MasterSceneCtrlTest, ARestoreShowsTheTutorialNoticeOfTheGameModesHero) {
  MakeScenes();
  Entity* screen = Make("SceneScope", "load screen");
  Entity* korvane = sd::MakeNotice(*m_kit, "korvane", nullptr);
  Entity* brannock = sd::MakeNotice(*m_kit, "brannock", nullptr);
  Set(m_master, "_eLoadScreen", screen);
  Set(m_master, "_eKorvaneTutorial", korvane);
  Set(m_master, "_eBrannockTutorial", brannock);
  // Korvane's throw (1) and stun (9) are offered; a special (5) and an
  // ability without a text are not; Brannock's counter (3).
  ValueCell cells[32] = {};
  OwnedList<int32_t> buttons;
  // One registered ability. A textSlot of -1 marks an ability without a text, which must not be
  // offered in a notice.
  struct Record {
    int32_t hero, ability, textSlot;
  };
  for (const Record& r : {Record{0, 1, 10}, Record{0, 5, 11}, Record{0, 2, -1}, Record{0, 9, 12}, Record{1, 3, 13}}) {
    EXPECT_TRUE(CallLibraryMember<void>(cells, 23, 0, r.hero, r.ability, EntityRef(), r.textSlot, buttons.Get(), 0));
  }
  // Every registered ability is unlocked, so what keeps 2 and 5 out is the missing text of the one
  // and the kind of the other.
  sd::State().abilitiesUnlocked = {{0, 1}, {0, 5}, {0, 2}, {0, 9}, {1, 3}};
  Entity* manager = Make("PlayerManager", "players");
  Set(m_kit->Library(16), "m_ePlayerManager", manager);
  Set(m_master, "useRealtime", true);
  Boot();
  struct Case {
    int32_t mode;
    bool restore;
    bool korvaneIsPlayer1;
    const char* shown;  // null: none
    bool korvaneOn, brannockOn;
  };
  // Mode 1 belongs to Korvane and mode 2 to Brannock. In the last case the mode is 1 again but
  // nothing is restored, so no notice appears and both are off.
  const Case cases[] = {
      {1, true, true, "korvane", true, false},
      {2, true, true, "brannock", false, true},
      {1, false, true, nullptr, false, false},
  };
  for (const Case& c : cases) {
    sd::Log().clear();
    Set(m_kit->Library(23), "g_iGameMode", c.mode);
    Set(manager, "m_tkorvaneisplayer1", c.korvaneIsPlayer1);
    // Both notices are switched on before each case, so one found off afterwards was turned off by
    // the controller.
    Set(korvane, "enabled", true);
    Set(brannock, "enabled", true);
    Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), c.restore);
    StepWhileActivating();
    // Where no notice is expected the filter is a word that no log line starts with, and the check
    // further down looks for the two kinds of notice instead.
    const Lines shown = sd::LogWith(c.shown ? c.shown : "nobody");
    if (c.shown) {
      ASSERT_EQ(1u, shown.size()) << c.mode;
      // Cuts behind " show ", which is six characters long, and leaves the text index and the
      // player, such as "51 0". The index is 50 plus the ability: 51 for the throw, 59 for the
      // stun and 53 for the counter.
      const std::string slot = shown[0].substr(shown[0].find(" show ") + 6);
      if (c.mode == 1) { EXPECT_TRUE(slot == "51 0" || slot == "59 0") << slot; }
      if (c.mode == 2) { EXPECT_EQ("53 0", slot); }
    }
    // 52 and 55 would be ability 2, which has no text, and ability 5, the special.
    EXPECT_EQ(-1, Find(sd::Log(), "korvane show 52 0"));
    EXPECT_EQ(-1, Find(sd::Log(), "korvane show 55 0"));
    if (!c.shown) { EXPECT_TRUE(sd::LogWith("korvane show").empty() && sd::LogWith("brannock show").empty()); }
    EXPECT_EQ(c.korvaneOn, Get<bool>(korvane, "enabled")) << c.mode;
    EXPECT_EQ(c.brannockOn, Get<bool>(brannock, "enabled")) << c.mode;
    EXPECT_EQ(c.restore, sd::LogWith("restore checkpoint").size() == 1) << c.mode;
    // A restore ends with event 5 and a fresh start with event 4; exactly one of them is sent for
    // each activation.
    EXPECT_EQ(c.restore ? 1u : 0u, sd::LogWith("event 5 level1").size());
    EXPECT_EQ(c.restore ? 0u : 1u, sd::LogWith("event 4 level1").size());
  }
}

// Co-op: the hero is drawn against 0.5 and the notice addresses the player
// who plays that hero.
TEST_F(MasterSceneCtrlTest, CoopDrawsTheNoticesHeroAndItsPlayer) {
  MakeScenes();
  Entity* korvane = sd::MakeNotice(*m_kit, "korvane", nullptr);
  Entity* brannock = sd::MakeNotice(*m_kit, "brannock", nullptr);
  Set(m_master, "_eKorvaneTutorial", korvane);
  Set(m_master, "_eBrannockTutorial", brannock);
  ValueCell cells[32] = {};
  OwnedList<int32_t> buttons;
  // Each hero gets a single ability to offer, so the text index is fixed (51 or 53) and the draw
  // decides nothing but the hero.
  CallLibraryMember<void>(cells, 23, 0, 0, 1, EntityRef(), 10, buttons.Get(), 0);
  CallLibraryMember<void>(cells, 23, 0, 1, 3, EntityRef(), 13, buttons.Get(), 0);
  sd::State().abilitiesUnlocked = {{0, 1}, {1, 3}};
  Entity* manager = Make("PlayerManager", "players");
  Set(m_kit->Library(16), "m_ePlayerManager", manager);
  Set(m_master, "useRealtime", true);
  Boot();
  Set(m_kit->Library(23), "g_iGameMode", 3);
  int korvaneSeen = 0, brannockSeen = 0;
  for (int round = 0; round < 8; ++round) {
    // The seats change every round, so the player number in the notice has to follow the manager's
    // flag: Korvane is player 0 when the flag is set and 1 when not, and Brannock the reverse.
    const bool korvaneIsPlayer1 = round % 2 == 0;
    Set(manager, "m_tkorvaneisplayer1", korvaneIsPlayer1);
    sd::Log().clear();
    Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), true);
    StepWhileActivating();
    const Lines k = sd::LogWith("korvane show");
    const Lines b = sd::LogWith("brannock show");
    // Whichever hero is drawn, there is one notice a round, not one for each hero.
    ASSERT_EQ(1u, k.size() + b.size()) << round;
    if (!k.empty()) {
      ++korvaneSeen;
      EXPECT_EQ(std::string("korvane show 51 ") + (korvaneIsPlayer1 ? "0" : "1"), k[0]);
    } else {
      ++brannockSeen;
      EXPECT_EQ(std::string("brannock show 53 ") + (korvaneIsPlayer1 ? "1" : "0"), b[0]);
    }
  }
  EXPECT_GT(korvaneSeen, 0);
  EXPECT_GT(brannockSeen, 0);
}

// The ability pick offers only unlocked basic abilities with a text, as
// their notice text index; a hero with none gets -1.
TEST_F(MasterSceneCtrlTest, TheAbilityPickOffersUnlockedBasicAbilities) {
  ValueCell cells[32] = {};
  OwnedList<int32_t> buttons;
  // All five get a text, but 1 is not unlocked below, and 4 and 16 are unlocked without being
  // basic abilities. That leaves 8 and 15, reported as 50 + 8 = 58 and 50 + 15 = 65.
  for (int32_t ability : {1, 4, 8, 15, 16}) CallLibraryMember<void>(cells, 23, 0, 0, ability, EntityRef(), 7, buttons.Get(), 0);
  sd::State().abilitiesUnlocked = {{0, 4}, {0, 8}, {0, 15}, {0, 16}};
  std::vector<int32_t> seen;
  // The pick is random, so it is drawn 40 times: each draw has to be one of the two, and both have
  // to turn up.
  for (int i = 0; i < 40; ++i) {
    const int32_t pick = CallScriptMember<int32_t>(m_master, kKorvaneAbilityMember);
    EXPECT_TRUE(pick == 58 || pick == 65) << pick;
    if (std::find(seen.begin(), seen.end(), pick) == seen.end()) seen.push_back(pick);
  }
  EXPECT_EQ(2u, seen.size());
  EXPECT_EQ(-1, CallScriptMember<int32_t>(m_master, kBrannockAbilityMember));
}

// A new game's start cutscene plays over the load screen and may be skipped
// only once the scene has loaded; a restore, the main menu's own request,
// "skipcutscenes" or a scene without a movie play none.
TEST_F(MasterSceneCtrlTest, TheStartCutsceneAndItsSkipRules) {
  MakeScenes();
  Entity* movie = sd::MakeMovie(*m_kit, "intro");
  // The movie plays while the request holds the clock at 0, so it has to run on real time.
  Set(movie, "useRealtime", true);
  Set(m_level[1], "m_eCutsceneMovie", movie);
  Entity* effect = m_kit->MakeNode("Node", "gfx effect", m_kit->Scene());
  // A node in the effects list, to show that effects are switched off for as long as the movie
  // plays and come back after it.
  Get<ScriptList<EntityRef>>(m_kit->Library(22), "g_eGfxNodeList").PushBack(EntityRef(effect));
  Entity* screen = Make("SceneScope", "load screen");
  Set(screen, "enabled", false);
  Set(m_master, "_eLoadScreen", screen);
  Set(m_master, "useRealtime", true);
  Boot();
  sd::Log().clear();
  // With the load held back the movie starts before the scene is there, which is the stretch in
  // which skipping must be refused.
  m_holdLoads = true;
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), false);
  Frames(10, 0.1f);
  ASSERT_TRUE(sd::MoviePlays(*m_kit, movie));
  EXPECT_TRUE(Get<bool>(screen, "enabled")) << "the load screen shows behind the movie";
  EXPECT_FALSE(Get<bool>(effect, "enabled"));
  EXPECT_EQ(-1, Find(sd::Log(), "movie skip true"));
  EXPECT_GE(Find(sd::Log(), "movie skip false"), 0);
  // The black screen is taken off at one stroke (fade value 0.00) before the movie starts;
  // otherwise it would cover the picture.
  ExpectInOrder(sd::Log(), {"level1 activate", "fade value 0.00", Fullscreen(), "movie play intro"});
  m_holdLoads = false;
  // Frame() now finishes the held load before it steps, and the controller answers by allowing the
  // skip. The activation itself goes on, as the movie is still running.
  Frame(0.1f);
  EXPECT_GE(Find(sd::Log(), "movie skip true"), 0);
  EXPECT_TRUE(Activating());
  sd::EndMovie(*m_kit, movie);
  StepWhileActivating();
  EXPECT_TRUE(Get<bool>(effect, "enabled"));
  EXPECT_FALSE(Get<bool>(screen, "enabled"));

  struct Case {
    const char* what;
    bool restore;
    bool skipConfig;
  };
  // The scene still has its movie in both rounds, so it is the restore flag or the setting alone
  // that keeps it from playing. The setting is written in each round, also as false, so that
  // neither depends on what was there before.
  for (const Case& c : {Case{"restore", true, false}, Case{"skipcutscenes", false, true}}) {
    m_kit->SetConfig("skipcutscenes", c.skipConfig ? "true" : "false");
    sd::Log().clear();
    Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), c.restore);
    StepWhileActivating();
    EXPECT_EQ(-1, Find(sd::Log(), "movie play intro")) << c.what;
  }
}

// A restore lifts the black screen off the load screen before the stream
// block loads; the activation waits for the block's callback.
TEST_F(MasterSceneCtrlTest, TheActivationWaitsForTheStreamBlockCallback) {
  MakeScenes();
  Entity* block = sd::MakeStreamBlock(*m_kit, m_w, "start block", false);
  Entity* checkpoint = Make("TriggerActionCheckpoint", "checkpoint");
  // On a restore the stream block to load is the one named by the checkpoint, not one marked as
  // the start block of the scene.
  Set(checkpoint, "_eStreamblock", block);
  Set(m_master, "useRealtime", true);
  Boot();
  // Set after Boot(), so that the activation of the menu does not meet this checkpoint.
  sd::State().checkpoint = checkpoint;
  sd::Log().clear();
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), true);
  // Three seconds pass, far more than the fades take, so if the activation is still under way it
  // is the callback that it waits for.
  Frames(30, 0.1f);
  EXPECT_TRUE(Activating()) << "waiting for the stream block";
  ExpectInOrder(sd::Log(), {"level1 activate", "fade out", "level1 finalize", "streamblock for loading true", "streamblock load",
                            "current streamblock start block"});
  EXPECT_EQ(-1, Find(sd::Log(), "restore checkpoint"));
  // The callback carries false here, and the wait ends all the same: what counts is that the block
  // has answered.
  Kit().SendValues(m_master, "callback_streamblock_load_done(truth)", false);
  StepWhileActivating();
  // The list starts at the stream block's line so that the "fade in" after it has to be the later
  // one, not the fade that opened the request.
  ExpectInOrder(sd::Log(), {"current streamblock start block", "fade in", "restore checkpoint",
                            "event 1 level1 from master 0 0.00", "event 5 level1 from master 0 0.00"});
}

// The engine's stream block refuses a manual load in file mode and never
// calls back: the activation stops waiting, names the block in the log and
// plays the scene.
TEST_F(MasterSceneCtrlTest, AStreamBlockThatRefusesToLoadEndsTheWaitWithALogLine) {
  MakeScenes();
  Set(m_master, "useRealtime", true);
  Boot();
  // The module's own StreamBlock takes the place of the double here, since the refusal to load is
  // its behaviour. As this is no restore, the flag set below is what makes it the block to start
  // with.
  Entity* block = Make("StreamBlock", "start block", "StreamBlockNode");
  Set(block, "m_tIsSceneStartStreamBlock", true);
  Kit().Send(block, "initialize_external");
  sd::Log().clear();
  LogCapture log;
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), false);
  // A limit of 100 frames instead of 400: a controller that still waited for a callback would run
  // into it and fail quickly.
  StepWhileActivating(0.1f, 100);
  EXPECT_NE(std::string::npos, log.Text().find("[MasterSceneCtrl] The stream block 'start block' refused to load")) << log.Text();
  ExpectInOrder(sd::Log(), {"level1 finalize", "streamblock for loading false", "current streamblock start block",
                            "event 1 level1 from master 0 0.00", "event 4 level1 from master 0 0.00"});
  EXPECT_EQ(m_level[1], EntityAnswer("command_get_current_scene:entity", 0));
}

// The sound comes back as the black screen lifts: each frame of the fade
// back the master volume is (1 - the fade's opacity) x the volume it had,
// and that volume at the end.
TEST_F(MasterSceneCtrlTest, TheMasterVolumeFollowsTheFade) {
  MakeScenes();
  Set(m_master, "useRealtime", true);
  Boot();
  // Changed after Boot() to a value other than 1, so that a fade back to full volume would be
  // noticed.
  Set(m_w.sound, "_nMasterVolume", 0.8f);
  // Each master volume given, with the fade's opacity at that moment.
  Entity* fade = m_w.fade;
  std::vector<GivenVolume>& given = m_givenVolumes;
  const uint32_t setVolume = ScriptMessageId(soundctrl::kSetMasterVolume.GetSignature());
  // The place of the argument is looked up in the message type and not written as a number. Entry
  // 1 is the first argument, behind the answer at entry 0.
  const int volumeCell = FindMessageType(setVolume)->GetEntry(1).m_cellOffset;
  // The lambda's reference leads through the local alias to the member vector, not to anything on
  // this function's stack.
  Kit().WatchDeliveries({"SoundCtrl"}, [&given, fade, setVolume, volumeCell, this](const ScriptDelivery& d) {
    if (d.messageId == setVolume) given.push_back(GivenVolume{GetCellFloat(d.cells + volumeCell), Get<float>(fade, "opacity")});
  });
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), false);
  for (int i = 0; i < 400 && Find(sd::Log(), "fade out") < 0; ++i) Frame(0.1f);
  // The messages up to here, among them the one that silenced the sound for the change, are not
  // part of the fade back and are left out below.
  const size_t fadeOutFrom = given.size();
  StepWhileActivating();
  ASSERT_GE(given.size(), fadeOutFrom + 3);
  int fading = 0;
  // The last message is left out of the loop, since it puts back the full volume and is checked by
  // itself. For the others, an opacity of 0.25 has to go with 0.75 x 0.8 = 0.6.
  for (size_t i = fadeOutFrom; i + 1 < given.size(); ++i) {
    EXPECT_FLOAT_EQ((1.0f - given[i].opacity) * 0.8f, given[i].volume) << i;
    // Counts just the frames in which the fade was truly under way. Without this the formula could
    // hold for a sound that jumped from silence to full volume.
    fading += given[i].opacity > 0.0f && given[i].opacity < 1.0f;
  }
  EXPECT_GE(fading, 3) << "a volume for each frame of the fade";
  EXPECT_EQ(0.8f, given.back().volume);
  EXPECT_EQ(0.0f, Get<float>(fade, "opacity"));
  EXPECT_EQ(0.8f, Get<float>(m_w.sound, "_nMasterVolume"));
}

// Without a fade control the waits for the fade end at once: the requests
// and the clocks go on.
TEST_F(MasterSceneCtrlTest, AMissingFadeControlDoesNotHoldTheController) {
  MakeScenes();
  // Cleared before Boot(), so the activation of the menu has to get by without the fade as well as
  // the request below.
  Set(m_master, "_eFadeCtrl", static_cast<Entity*>(nullptr));
  Set(m_master, "useRealtime", true);
  Boot();
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), true);
  StepWhileActivating(0.1f, 60);
  EXPECT_EQ(m_level[1], EntityAnswer("command_get_current_scene:entity", 0));
  const int32_t frames = Get<int32_t>(m_kit->Library(24), "g_iFramesSinceStart");
  Frames(3, 0.1f);
  EXPECT_EQ(frames + 3, Get<int32_t>(m_kit->Library(24), "g_iFramesSinceStart"));
}

// Leaving the activation, also when a state change abandons it, clears the flag.
TEST_F(MasterSceneCtrlTest, LeavingTheActivationClearsTheFlag) {
  MakeScenes();
  Set(m_master, "useRealtime", true);
  Boot();
  // With the load held back the activation cannot finish: ten frames later it is still waiting for
  // the block of level1.
  m_holdLoads = true;
  MakeCurrent(nullptr);
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[1]), false);
  Frames(10, 0.1f);
  ASSERT_TRUE(Activating());
  // Starting over from outside moves the controller out of the activation while that is in the
  // middle of its work, so the flag has to be cleared on leaving the state and not at the end of
  // its steps.
  Kit().Send(m_master, "initialize_external");
  EXPECT_FALSE(Activating());
}

// Game event 600 ends the one-second wait before the fade back at once.
TEST_F(MasterSceneCtrlTest, GameEvent600CutsTheWaitShort) {
  MakeScenes();
  Set(m_master, "useRealtime", true);
  Boot();
  // The first round sends 601 and is the control: another event must not shorten the wait. Each
  // round requests a different level.
  for (bool withEvent : {false, true}) {
    sd::Log().clear();
    Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[withEvent ? 2 : 1]), false);
    // Event 4 marks the start of the wait, so the frames after it are counted from there.
    for (int i = 0; i < 100 && sd::LogWith("event 4").empty(); ++i) Frame(0.1f);
    ASSERT_FALSE(sd::LogWith("event 4").empty());
    Frame(0.1f);
    if (withEvent) {
      Kit().SendValues(m_master, "command_game_event(integer,entity,integer,number,entity)", 600, EntityRef(), 0, 0.0f,
                       EntityRef());
    } else {
      Kit().SendValues(m_master, "command_game_event(integer,entity,integer,number,entity)", 601, EntityRef(), 0, 0.0f,
                       EntityRef());
    }
    // At this point about 0.2 s of the one-second wait have gone by. A black screen that lifts now
    // can do so only because the event cut the wait short.
    Frame(0.1f);
    EXPECT_EQ(withEvent, Find(sd::Log(), "fade out") >= 0) << withEvent;
    StepWhileActivating();
  }
}

// After the last level: the final cutscene over a black screen, then the
// main menu without a fade to black and without stopping time.
TEST_F(MasterSceneCtrlTest, TheFinalCutscenePostsTheMainMenu) {
  MakeScenes();
  Entity* movie = sd::MakeMovie(*m_kit, "finale");
  Set(movie, "useRealtime", true);
  // Level 5 is the last in the play order, and so the one that carries the final movie.
  Set(m_level[5], "m_eFinalCutsceneMovie", movie);
  Set(m_master, "useRealtime", true);
  Boot();
  Kit().SendValues(m_master, "command_load_scene(entity,truth)", EntityRef(m_level[5]), false);
  StepWhileActivating();
  sd::Log().clear();
  Kit().Send(m_master, "command_last_level_complete");
  Frames(3, 0.1f);
  ASSERT_TRUE(sd::MoviePlays(*m_kit, movie));
  // Unlike the start cutscene, this one has no scene loading behind it, so the controller sends no
  // skip message at all.
  EXPECT_EQ(-1, Find(sd::Log(), "movie skip true"));
  EXPECT_EQ(-1, Find(sd::Log(), "movie skip false")) << "skippable at once";
  sd::EndMovie(*m_kit, movie);
  // Set between the end of the movie and the request for the menu: a request that stopped time as
  // usual would turn this into 0.
  m_kit->SetTimeMultiplier(0.6f);
  // The controller may need a few frames to notice that the movie is over; five at the most are
  // allowed for it.
  for (int i = 0; i < 5 && sd::MoviePlays(*m_kit, movie); ++i) Frame(0.1f);
  Frame(0.1f);
  EXPECT_EQ(0.6f, Multiplier());
  StepWhileActivating();
  const Lines log = sd::Log();
  ExpectInOrder(log, {Fullscreen(), "fade value 1.00", "movie play finale", "level5 deactivate", "menu activate",
                      "event 4 menu from master 0 0.00"});
  EXPECT_LT(Find(log, "menu activate"), Find(log, "fade in")) << "no fade to black before the request";
  EXPECT_FALSE(Get<bool>(m_master, "_tLoadRequested"));
  EXPECT_EQ(m_menu, EntityAnswer("command_get_current_scene:entity", 0));
}

// While the info box is active it shows the scene's name and each set
// hero's tag and position, whole units.
TEST_F(MasterSceneCtrlTest, TheDebugInfoNamesTheSceneAndTheHeroes) {
  MakeScenes();
  Entity* box = m_kit->MakeNode("TextBox", "info text", m_kit->Scene());
  Set(m_master, "_eDebugInfoTextBox", box);
  Entity* hero = m_kit->MakeNode("PivotNode", "hero", m_kit->Scene());
  Set(hero, "worldPos", Vector(12.7f, -3.2f, 0.4f));
  // The local list shares its contents with the library's property, so PushBack here adds to the
  // list that the controller reads; the second hero in the text below shows it.
  ScriptList<EntityRef> heroes = Get<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList");
  heroes.PushBack(EntityRef(hero));
  Boot();
  // Fractions are cut off towards zero and not rounded: 12.7 gives 12, -3.2 gives -3 and 0.4 gives
  // 0.
  EXPECT_EQ("menu KR(12,-3,0)", Text(box));
  // The same node is entered twice. The tag comes from the place in the list, KR for the first
  // entry and BR for the second, so both show one position.
  heroes.PushBack(EntityRef(hero));
  Set(hero, "worldPos", Vector(-1.5f, 2.0f, 3.9f));
  Frame(0.1f);
  EXPECT_EQ("menu KR(-1,2,3) BR(-1,2,3)", Text(box));
  // An inactive box is left as it is.
  Set(box, "enabled", false);
  MakeCurrent(m_level[2]);
  // Level2 is current now, but the text still begins with "menu": with the box off, the frame did
  // not write to it.
  Frame(0.1f);
  EXPECT_EQ("menu KR(-1,2,3) BR(-1,2,3)", Text(box));
}

TEST_F(MasterSceneCtrlTest, VectorsAndNumbersAsTexts) {
  struct Case {
    Vector v;
    const char* text;
  };
  // The -0.9 has to come out as "0" and not as "-0", and -7.99 as -7, not rounded to -8.
  for (const Case& c : {Case{Vector(12.7f, -3.2f, 0.4f), "(12,-3,0)"}, Case{Vector(-0.9f, 100.0f, -7.99f), "(0,100,-7)"}}) {
    ValueCell cells[32] = {};
    SetCellVector(cells + 1, c.v);
    // VectorToString has no message of its own, so it is run through its member index. As with
    // messages, the result comes back in cell 0 and the argument is placed in cell 1.
    Task::CallFunction(nullptr, GetScriptHandle(293)->GetMember(kVectorToStringMember)->GetFunction(), cells, m_master,
                       GetScriptHandle(293));
    EXPECT_EQ(c.text, std::string(GetCellText(cells))) << c.text;
    // The returned text belongs to the cell, and a ValueCell does not free it when the array goes
    // out of scope, so the test destroys it after the last use.
    CellTraits<ScriptText>::Type()->DestroyValue(cells);
  }
  ValueCell cells[32] = {};
  // A single number follows the same rule as the parts of a vector: -2.7 is cut to "-2".
  SetCellFloat(cells + 1, -2.7f);
  Task::CallFunction(nullptr, GetScriptHandle(293)->GetMember(kRemoveDecimalMember)->GetFunction(), cells, m_master,
                     GetScriptHandle(293));
  EXPECT_EQ("-2", std::string(GetCellText(cells)));
  CellTraits<ScriptText>::Type()->DestroyValue(cells);
}

}  // namespace masterscenectrltest
