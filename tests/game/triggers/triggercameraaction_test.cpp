// TriggerActionCamera (376): set-up, the camera switch and the character
// camera direction, and the tour recorded against the written player
// manager, player controls, combat orchestrator, screen fades, master scene
// control, CameraLib, the cut-scene camera control with its three fades and
// the input control (the kit's pads pressed by the test), with stand-ins for
// the character cameras, and the kit's lock-pick and sound-node doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/script/runtime/task.h"
#include "kernel/scenegraph/scenenode.h"
#include "game/libraries/projectlib_qrx.h"
#include "tests/game/triggers/triggerfixture.h"
#include "platform/xinput/xinput.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/kitpads.h"

namespace triggertest {
namespace {

const int kCtaCharCamIndex = 609;

Lines* g_ctaDirections = nullptr;

// The logical buttons that skip a tour, on the pads' A and B buttons
// (GamepadButton values 10 and 11).
const int32_t kCtaAttack = 21;
const int32_t kCtaSelect = 2;
const int32_t kCtaPadA = 10;
const int32_t kCtaPadB = 11;

// Three decimals, without a negative zero.
float Rounded(float v) { return std::round(v * 1000.0f) / 1000.0f + 0.0f; }
// A character camera: records each direction it is given.
struct CtaCharCam : ScriptModule<CtaCharCam> {};
struct CtaCharCamRoot : CtaCharCam::Block<CtaCharCamRoot> {
  void OnSetInVector(Vector v) {
    std::ostringstream line;
    line << Self()->GetName() << " " << Rounded(v.x) << "," << Rounded(v.y) << "," << Rounded(v.z);
    g_ctaDirections->push_back(line.str());
  }
};
constexpr ScriptMessage<void(Vector)> kCtaSetInVector{"command_character_cam_set_in_vector(vVector:vector)"};

// Sequence assets of ten seconds without tracks, so that a tour's sequence
// has a play position the test sets.
class CtaSequenceAssets : public SequenceAssets {
public:
  explicit CtaSequenceAssets(Entity* asset) : m_asset(asset) {}
  Entity* Acquire(const char*, Entity*) override { return m_asset; }
  void Release(Entity*, Entity*) override {}
  const char* GetPath(Entity*) const override { return "tour"; }
  float GetDuration(Entity*) const override { return 10.0f; }
  int GetDefaultLoopType(Entity*) const override { return 1; }
  int GetBindingCount(Entity*) const override { return 0; }
  Entity* ResolveBinding(Entity*, int, Node*) const override { return nullptr; }
  int GetTrackCount(Entity*, int) const override { return 0; }
  PropertyTrack* GetTrack(Entity*, int, int) const override { return nullptr; }

private:
  Entity* m_asset;
};

// Script property ids by name for the written libraries the test fills.
const int kPlayerLibIndex = 16;
const int kProjectLibIndex = 23;
const int kWorldLibIndex = 24;
const int kCameraLibIndex = 25;
const int kCharacterLibIndex = 26;
const int kSceneCtrlLibIndex = 13;
const int kInputLibIndex = 14;
const int kSoundLibIndex = 1;

// The action's member indices of its two states.
const int kIdleBlock = 16;
const int kTourBlock = 18;

const int32_t kTour = 0;
const int32_t kSetCamera = 1;
const int32_t kEndTour = 2;
const int32_t kCamDir = 3;
const int32_t kCut = 0;
const int32_t kFade = 1;
const int32_t kCutToBlack = 2;
const int32_t kViewFirst = 0;
const int32_t kViewBoth = 2;
const int32_t kViewActivator = 3;

class CameraActionTest : public TriggerTest {
protected:
  void BeforeStart(GameModuleKit& kit) override {
    kit.UseSoundSystemNodeDouble();
    kit.UseEffectNodeTypes();
    KitPads::Prepare(kit);
    UseUseTriggerNeighbourDoubles(kit);
  }
  void SetUp() override {
    TriggerTest::SetUp();
    if (HasFatalFailure()) return;
    g_ctaDirections = &m_directions;
    m_assets.reset(new CtaSequenceAssets(m_kit->MakeNode("Node", "sequence asset")));
    m_previousAssets = SetSequenceAssets(m_assets.get());
    RegisterTestTypes();
    m_pads.reset(new KitPads(*m_kit));
    m_pads->Bind(kCtaAttack, kCtaPadA);
    m_pads->Bind(kCtaSelect, kCtaPadB);
    ASSERT_TRUE(m_pads->Start(0.1f)) << "players 0 and 1 on pads 0 and 1";
    MakeUseTriggerNeighbours(*m_kit);
    m_manager = m_kit->Make("PlayerManager", "players");
    Kit().SetPropertyValue(m_kit->Library(kPlayerLibIndex), "m_ePlayerManager", EntityRef(m_manager));
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i);
      m_def[i] = m_kit->Make("CharacterDef", ("def" + n).c_str());
      Kit().SetPropertyValue(m_def[i], "m_icharactertype", i);
      Kit().SetPropertyValue(m_def[i], "m_iplayablecharacter", i);
      m_hero[i] = m_kit->Make("CharacterRoot", ("hero" + n).c_str(), "PivotNode", m_kit->Scene());
      m_ctrl[i] = m_kit->Make("PlayerCtrl", ("control" + n).c_str());
      m_charCam[i] = m_kit->Make("CtaCharCam", ("charcam" + n).c_str());
      m_gfx[i] = m_kit->MakeNode("GFXEffect", ("gfx" + n).c_str(), m_kit->Scene());
      Kit().SetPropertyValue(m_hero[i], "m_eCharacterDef", EntityRef(m_def[i]));
      Kit().SetPropertyValue(m_hero[i], "m_ePlayerCtrl", EntityRef(m_ctrl[i]));
      Kit().SetPropertyValue(m_ctrl[i], "m_eCharacterRoot", EntityRef(m_hero[i]));
      Kit().SetPropertyValue(m_ctrl[i], "m_iPlayerId", i);
      Kit().SetPropertyValue(m_ctrl[i], "m_eCamera", EntityRef(m_charCam[i]));
      Kit().SetPropertyValue(m_ctrl[i], "m_eGfxNode", EntityRef(m_gfx[i]));
      Kit().Property<ScriptList<EntityRef>>(m_manager, "m_ePlayerCtrlList").PushBack(EntityRef(m_ctrl[i]));
      Kit().Property<ScriptList<EntityRef>>(m_kit->Library(kCharacterLibIndex), "g_ePlayableCharacterList")
          .PushBack(EntityRef(m_hero[i]));
    }
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Kit().SetPropertyValue(m_kit->Library(kWorldLibIndex), "g_eCombatOrchestrator", EntityRef(m_orchestrator));
    m_master = m_kit->Make("MasterSceneCtrl", "master");
    Kit().SetPropertyValue(m_kit->Library(kSceneCtrlLibIndex), "g_eMasterSceneCtrl", EntityRef(m_master));
    ASSERT_EQ(m_pads->Control(), Kit().Property<EntityRef>(m_kit->Library(kInputLibIndex), "_eInputCtrl").Get());
    m_sound = m_kit->MakeNode("SoundSystemNode", "sound", m_kit->Scene());
    Kit().SetPropertyValue(m_kit->Library(kSoundLibIndex), "g_eSoundCtrl", EntityRef(m_sound));
    // The written cut-scene camera control enters itself in CameraLib.
    Entity* cutscene = m_kit->Make("CutsceneCameraCtrl", "cutscene");
    Kit().Send(cutscene, "initialize_local");
    ASSERT_EQ(cutscene, Kit().Property<EntityRef>(m_kit->Library(kCameraLibIndex), "m_eCutsceneCameraCtrl").Get());
    const char* const fadeNames[] = {"fade_all", "fade_first", "fade_second"};
    const char* const fadeProperties[] = {"m_eFadectrlfull", "m_eFadeCtrlKorvane", "m_eFadeCtrlBrannock"};
    for (int i = 0; i < 3; ++i) {
      m_fade[i] = m_kit->Make("ScreenFadeCtrl", fadeNames[i], "Sprite", m_kit->Scene());
      Kit().Send(m_fade[i], "initialize_local");
      Kit().SetPropertyValue(cutscene, fadeProperties[i], EntityRef(m_fade[i]));
    }
    m_defaultCamera = m_kit->MakeNode("Camera", "default camera", m_kit->Scene());
    Kit().SetPropertyValue(m_kit->Library(kCameraLibIndex), "m_eGameCameraCtrl", EntityRef(m_defaultCamera));
    m_kit->Scene()->SetGameCamera(m_defaultCamera);
    Kit().TapDeliveries({"PlayerManager", "CombatOrchestrator", "ScreenFadeCtrl"},
                        [this](const std::string& line) {
                          if (line.find("command_is_faded") != std::string::npos) return;
                          if (line.find("command_get_") != std::string::npos) return;
                          m_log.push_back(line + Annotation(line));
                        },
                        false);
  }
  void TearDown() override {
    g_ctaDirections = nullptr;
    SetSequenceAssets(m_previousAssets);
    m_pads.reset();
    TriggerTest::TearDown();
  }
  void RegisterTestTypes() {
    using C = CtaCharCamRoot;
    ASSERT_NE(nullptr, RegisterScriptModule<CtaCharCam>(ScriptModuleHeader("CtaCharCam", kCtaCharCamIndex).Base("Node"),
                                                        {RootBlock<C>(), On<&C::OnSetInVector>(kCtaSetInVector)}));
  }
  // A lock or a camera switch notes whether the whole screen was black then.
  std::string Annotation(const std::string& line) {
    if (line.find("command_lock_") == std::string::npos) return "";
    return Kit().Property<float>(m_fade[0], "_nCurrentValue") == 1.0f ? " [black]" : " [clear]";
  }
  void SetNightVision(Entity* node) {
    PropertyRef<EntityRef>(m_kit->Library(kProjectLibIndex), projectlib::kNightVision.GetModule(),
                           projectlib::kNightVision.GetIndex()) = EntityRef(node);
  }
  bool Enabled(Entity* e) { return Kit().Property<bool>(e, "enabled"); }
  // The tap's lines from the first that contains from on.
  Lines LogFrom(size_t from) { return Lines(m_log.begin() + std::min(from, m_log.size()), m_log.end()); }
  Entity* GameCamera() { return m_kit->Scene()->GetGameCamera(); }
  Entity* GfxOf(Entity* camera) { return Kit().Property<Entity*>(camera, "gfxNode"); }
  Entity* Camera(const char* name) { return m_kit->MakeNode("Camera", name, m_kit->Scene()); }
  // A tour under the scene with its sequence and camera, not started.
  Entity* Tour(const char* name, int32_t viewport, Entity* camera) {
    Entity* tour = Make("TriggerActionCamera", name);
    Kit().SetPropertyValue(tour, "_iAction", kTour);
    Kit().SetPropertyValue(tour, "m_iviewport", viewport);
    Kit().SetPropertyValue(tour, "_ecamera", EntityRef(camera));
    m_sequence = m_kit->MakeNode("PropertySequenceNode", "sequence", CastToNodeClass(tour));
    static_cast<PropertySequenceNode*>(m_sequence)->SetSequenceByName("tour");
    m_kit->MakeNode("Node", "animated", CastToNodeClass(m_sequence));
    return tour;
  }
  Entity* Step(Entity* parent, const char* name, int32_t action, Entity* camera = nullptr) {
    Entity* step = Make("TriggerActionCamera", name, parent);
    Kit().SetPropertyValue(step, "_iAction", action);
    if (camera) Kit().SetPropertyValue(step, "_ecamera", EntityRef(camera));
    return step;
  }
  void Fire(Entity* action, Entity* activator) { Kit().SendValues(action, "command_fire_action(entity)", EntityRef(activator)); }
  void PlayTo(float relative) { Kit().SetPropertyValue(m_sequence, "relPlayPos", relative); }
  // The member index of the innermost active block (-1: none, the root
  // waiting without a task).
  int Block(Entity* e) {
    Task* task = Kit().GetTask(e);
    return task && task->GetFrameCount() > 0 ? task->GetFrame(task->GetFrameCount() - 1)->m_block : -1;
  }
  bool Running(Entity* tour) { return Block(tour) == kTourBlock; }
  Lines LogWith(const std::string& part) {
    Lines out;
    for (const std::string& line : m_log)
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  int IndexOf(const std::string& part) {
    for (size_t i = 0; i < m_log.size(); ++i)
      if (m_log[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  // Frames of the kit, the pads read before each.
  void Frames(int n, float seconds = 0.1f) {
    for (int i = 0; i < n; ++i) {
      m_pads->Poll();
      TriggerTest::Step(seconds);
    }
  }
  // The pad's buttons go down in the next frame, then up in the one after.
  void Tap(int pad, uint16_t buttons) {
    m_pads->Hold(pad, buttons);
    Frames(1);
    m_pads->Hold(pad, 0);
    Frames(1);
  }

  Entity* m_manager = nullptr;
  Entity* m_def[2] = {};
  Entity* m_hero[2] = {};
  Entity* m_ctrl[2] = {};
  Entity* m_charCam[2] = {};
  Entity* m_gfx[2] = {};
  Entity* m_fade[3] = {};
  Entity* m_orchestrator = nullptr;
  Entity* m_master = nullptr;
  Entity* m_sound = nullptr;
  Entity* m_defaultCamera = nullptr;
  Entity* m_sequence = nullptr;
  Lines m_log;
  Lines m_directions;
  std::unique_ptr<CtaSequenceAssets> m_assets;
  std::unique_ptr<KitPads> m_pads;
  SequenceAssets* m_previousAssets = nullptr;
};


// Set-up by operation; a step outside any tour and a tour without a
// sequence only fire their children; a SET_CAMERA step fired while its tour
// idles switches at once, the GFX node of player 0 for -1; a step without a
// camera changes nothing; with night vision on, the second hero's player
// takes the first hero's GFX node.
TEST_F(CameraActionTest, SetUpAndTheCameraSwitch) {
  Entity* camera = Camera("tour camera");
  Entity* tour = Tour("tour", kViewBoth, camera);
  Entity* folder = Group("steps", tour);
  Entity* second = Camera("second camera");
  Entity* step = Step(folder, "switch", kSetCamera, second);
  Entity* bare = Step(folder, "no camera", kSetCamera);
  Entity* lonely = Step(nullptr, "lonely", kSetCamera, second);
  Make("TriggerActionBase", "lonely child", lonely);
  Entity* empty = Make("TriggerActionCamera", "empty tour");
  Make("TriggerActionBase", "empty child", empty);
  Entity* dir = Step(nullptr, "direction", kCamDir);
  for (Entity* root : {tour, lonely, empty, dir}) Start(root);
  EXPECT_EQ(kIdleBlock, Block(tour));
  EXPECT_EQ(kIdleBlock, Block(step));
  EXPECT_EQ(kIdleBlock, Block(dir));
  EXPECT_EQ(tour, Kit().Property<Entity*>(step, "_eCameraTour"));
  EXPECT_EQ(m_sequence, Kit().Property<Entity*>(tour, "_eSequenceNode"));
  EXPECT_NE(kIdleBlock, Block(lonely));
  EXPECT_NE(kIdleBlock, Block(empty));

  Fire(lonely, m_hero[0]);
  Fire(empty, m_hero[0]);
  EXPECT_EQ((Lines{"lonely(hero0)", "lonely child(hero0)", "empty tour(hero0)", "empty child(hero0)"}), Fired());
  EXPECT_EQ(m_defaultCamera, GameCamera()) << "nothing switched";
  EXPECT_FALSE(Running(empty));

  Fire(step, m_hero[1]);
  EXPECT_EQ(second, GameCamera()) << "the tour switched although it idles";
  EXPECT_EQ(second, Kit().Property<Entity*>(tour, "_eCurrentCamera"));
  EXPECT_EQ(m_gfx[0], GfxOf(second)) << "player id -1 asks player 0's control";
  EXPECT_EQ(kIdleBlock, Block(tour));
  EXPECT_EQ((Lines{"lonely(hero0)", "lonely child(hero0)", "empty tour(hero0)", "empty child(hero0)", "switch(hero1)"}), Fired())
      << "a step fires no children from its idle state";

  Fire(bare, m_hero[0]);
  EXPECT_EQ(second, GameCamera()) << "a step without a camera is skipped";
  EXPECT_EQ(second, Kit().Property<Entity*>(tour, "_eCurrentCamera"));

  // Player 1 drives the second hero: with night vision on, the first hero's
  // control gives the GFX node; without, its own.
  Entity* third = Camera("third camera");
  Kit().SetPropertyValue(tour, "_iPlayerId", 1);
  Kit().SendValues(tour, "command_set_camera(entity)", EntityRef(third));
  EXPECT_EQ(m_gfx[1], GfxOf(third));
  Kit().SetPropertyValue(tour, "_tNightVisionOn", true);
  Kit().SendValues(tour, "command_set_camera(entity)", EntityRef(third));
  EXPECT_EQ(m_gfx[0], GfxOf(third));
  Kit().SetPropertyValue(tour, "_iPlayerId", 0);
  Kit().SendValues(tour, "command_set_camera(entity)", EntityRef(second));
  EXPECT_EQ(m_gfx[0], GfxOf(second)) << "player 0 drives the first hero: no swap";
}

// The character camera direction by target: BOTH turns the first hero's
// camera first; the node's forward axis with "Align as Node", else the
// normalised direction from one unit above the character; nothing for a
// target without a player control.
TEST_F(CameraActionTest, CharacterCameraDirection) {
  Kit().SetPropertyValue(m_hero[0], "worldPos", Vector(1.0f, 0.0f, 0.0f));
  Kit().SetPropertyValue(m_hero[1], "worldPos", Vector(0.0f, 0.0f, 5.0f));
  // Hero 1 faces +X (a quarter turn about Y).
  Kit().SetPropertyValue(m_hero[1], "worldOrient", Quat(0.0f, -std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)));
  Entity* look = m_kit->MakeNode("PivotNode", "look", m_kit->Scene());
  Kit().SetPropertyValue(look, "worldPos", Vector(1.0f, 4.0f, 4.0f));
  Entity* action = Step(nullptr, "direction", kCamDir);
  Start(action);
  struct Case {
    int32_t target;
    bool withLook;
    bool align;
    Entity* activator;
    Lines expected;
  };
  const Case cases[] = {
      {3, false, false, nullptr, {"charcam0 0,0,1", "charcam1 1,0,0"}},
      {0, false, false, m_hero[1], {"charcam1 1,0,0"}},
      {2, false, false, m_hero[0], {"charcam1 1,0,0"}},
      {1, true, false, nullptr, {"charcam0 0,0.6,0.8"}},
      {2, true, true, nullptr, {"charcam1 0,0,1"}},
      {0, false, false, m_ctrl[0], {}},
      {0, false, false, nullptr, {}},
  };
  for (const Case& c : cases) {
    m_directions.clear();
    Kit().SetPropertyValue(action, "_itarget", c.target);
    Kit().SetPropertyValue(action, "_elookatnode", EntityRef(c.withLook ? look : nullptr));
    Kit().SetPropertyValue(action, "_talignasnode", c.align);
    Fire(action, c.activator);
    EXPECT_EQ(c.expected, m_directions) << "target " << c.target;
  }
  Kit().SetPropertyValue(m_hero[0], "m_ePlayerCtrl", EntityRef());
  m_directions.clear();
  Kit().SetPropertyValue(action, "_itarget", 1);
  Fire(action, nullptr);
  EXPECT_EQ(Lines(), m_directions) << "a hero without a player control";
}

// A full-screen tour with FADE transitions, player lock and attack pause,
// night vision on and a weather effect: the start's messages in order, the
// lock and the switch only once the screen is black, both listeners and
// the weather at the tour camera, an unskippable beginning counted in real
// time (a time scale of 0.5 changes nothing), then the end's messages in
// order and the end action fired by the tour.
TEST_F(CameraActionTest, FullScreenTourStartsAndEndsInOrder) {
  Entity* camera = Camera("tour camera");
  Kit().SetPropertyValue(camera, "worldPos", Vector(3.0f, 4.0f, 5.0f));
  Entity* tour = Tour("tour", kViewBoth, camera);
  Entity* weather = m_kit->MakeNode("PivotNode", "weather", m_kit->Scene());
  Kit().SetPropertyValue(weather, "enabled", false);
  Entity* end = Make("TriggerActionBase", "end action");
  Kit().SetPropertyValue(tour, "_eweathereffect", EntityRef(weather));
  Kit().SetPropertyValue(tour, "_eontourend", EntityRef(end));
  Kit().SetPropertyValue(tour, "_tunskippabletime", 2.0f);
  Entity* nvFolder = Group("overlays");
  Entity* nv = Group("night vision", nvFolder);
  Entity* nvNext = Group("night vision frame", nvFolder);
  SetNightVision(nv);
  Start(tour);
  Start(end);
  m_kit->SetTimeMultiplier(0.5f);
  m_pads->Hold(0, XINPUT_GAMEPAD_A);

  Fire(tour, m_hero[1]);
  int switchFrame = -1;
  for (int i = 0; i < 60 && switchFrame < 0; ++i) {
    Frames(1);
    if (GameCamera() == camera) switchFrame = Frame();
    if (switchFrame < 0) {
      EXPECT_TRUE(LogWith("lock_all").empty()) << "frame " << Frame();
    }
  }
  ASSERT_LT(0, switchFrame);
  EXPECT_GT(switchFrame, 2) << "the fade took frames";
  EXPECT_EQ((Lines{"orchestrator: command_pause_attack()", "players: command_disable_HUDs(tour)", "fade_all: command_set_value(0)",
                   "fade_all: command_fade_in()", "players: command_lock_all_players(tour) [black]",
                   "fade_all: command_set_value(1)", "fade_all: command_fade_out()"}),
            m_log);
  EXPECT_EQ(Lines{"lockpick: command_pause_lockpick()"}, UseTriggerNeighbourLog());
  EXPECT_FALSE(Enabled(nv));
  EXPECT_FALSE(Enabled(nvNext));
  EXPECT_TRUE(Kit().Property<bool>(tour, "_tNightVisionOn"));
  EXPECT_EQ(-1, Kit().Property<int32_t>(tour, "_iPlayerId"));
  EXPECT_EQ(m_gfx[0], GfxOf(camera));
  EXPECT_TRUE(Enabled(weather));
  EXPECT_EQ((Vector{3.0f, 4.0f, 5.0f}), Kit().Property<Vector>(weather, "worldPos"));
  ASSERT_LE(2u, SoundListenerLog().size());
  EXPECT_EQ(0u, SoundListenerLog()[0].find("listener 0 (3,4,5)")) << SoundListenerLog()[0];
  EXPECT_EQ(0u, SoundListenerLog()[1].find("listener 1 (3,4,5)")) << SoundListenerLog()[1];

  // Attack, pressed at the start and again at 1.8 s of real time, is
  // ignored for 2 s; pressed at 2.1 s it ends the tour.
  Frames(15);
  m_pads->Hold(0, 0);
  Frames(1);
  m_pads->Hold(0, XINPUT_GAMEPAD_A);
  Frames(1);
  EXPECT_TRUE(Enabled(weather)) << "1.8 s of real time: not skippable yet";
  EXPECT_TRUE(Running(tour));
  m_pads->Hold(0, 0);
  Frames(2);
  EXPECT_TRUE(Running(tour));
  m_pads->Hold(0, XINPUT_GAMEPAD_A);
  Frames(1);
  EXPECT_FALSE(Enabled(weather)) << "2.1 s: the attack ends the tour";
  const size_t endFrom = m_log.size() - std::min<size_t>(m_log.size(), 1);
  for (int i = 0; i < 80 && Running(tour); ++i) Frames(1);
  EXPECT_EQ(kIdleBlock, Block(tour));
  EXPECT_EQ((Lines{"fade_all: command_fade_in()", "players: command_unlock_all_players(tour)",
                   "orchestrator: command_unpause_attack()", "fade_all: command_fade_out()", "players: command_enable_HUDs(tour)"}),
            LogFrom(endFrom));
  EXPECT_EQ((Lines{"lockpick: command_pause_lockpick()", "lockpick: command_unpause_lockpick()"}), UseTriggerNeighbourLog());
  EXPECT_EQ((Lines{"tour(hero1)", "end action(tour)"}), Fired()) << "the tour action is the end action's activator";
  EXPECT_EQ(m_defaultCamera, GameCamera());
  EXPECT_TRUE(Enabled(nv));
  EXPECT_TRUE(Enabled(nvNext));
  EXPECT_FLOAT_EQ(1.0f, Kit().Property<float>(m_sequence, "relPlayPos"));
}

// A tour of the first hero's view: the player id from the manager (the
// controls' ids swapped), only that player's listener, its own lock, HUD and
// fade; no skip while a scene activates; MENU_SELECT only by its own
// player; night vision that was off stays off.
TEST_F(CameraActionTest, OnePlayerTourAndItsSkipRules) {
  Kit().SetPropertyValue(m_ctrl[0], "m_iPlayerId", 1);
  Kit().SetPropertyValue(m_ctrl[1], "m_iPlayerId", 0);
  Entity* camera = Camera("tour camera");
  Kit().SetPropertyValue(camera, "worldPos", Vector(1.0f, 2.0f, 3.0f));
  Entity* tour = Tour("tour", kViewFirst, camera);
  for (const char* t : {"m_istarttransitionin", "m_istarttransitionout", "m_iendtransition"}) Kit().SetPropertyValue(tour, t, kCut);
  Kit().SetPropertyValue(tour, "_tpauseenemyattack", false);
  Entity* nv = Group("night vision");
  Kit().SetPropertyValue(nv, "enabled", false);
  SetNightVision(nv);
  Start(tour);
  Kit().SetPropertyValue(m_master, "_tIsActivatingScene", true);
  Fire(tour, m_hero[0]);
  Frames(1);
  for (int i = 0; i < 2; ++i) Tap(0, XINPUT_GAMEPAD_A);
  EXPECT_TRUE(Running(tour)) << "no skip while a scene activates";
  EXPECT_EQ(1, Kit().Property<int32_t>(tour, "_iPlayerId"));
  EXPECT_FALSE(Kit().Property<bool>(tour, "_tNightVisionOn"));
  EXPECT_EQ((Lines{"players: command_disable_HUD_korvane(tour)", "fade_first: command_set_value(0)",
                   "fade_first: command_set_value(0)", "players: command_lock_playable(0,tour) [clear]",
                   "fade_first: command_set_value(0)"}),
            m_log);
  ASSERT_FALSE(SoundListenerLog().empty());
  for (const std::string& line : SoundListenerLog()) EXPECT_EQ(0u, line.find("listener 1 (1,2,3)")) << line;

  Kit().SetPropertyValue(m_master, "_tIsActivatingScene", false);
  Tap(0, XINPUT_GAMEPAD_B);
  Frames(1);
  EXPECT_TRUE(Running(tour)) << "select by another player";
  const size_t endFrom = m_log.size();
  Tap(1, XINPUT_GAMEPAD_B);
  Frames(1);
  EXPECT_EQ(kIdleBlock, Block(tour)) << "select by its own player ends it";
  EXPECT_EQ((Lines{"players: command_unlock_playable(0,tour)", "players: command_enable_HUD_korvane(tour)"}), LogFrom(endFrom));
  EXPECT_FALSE(Enabled(nv)) << "the end enables only what the start disabled";
  EXPECT_TRUE(UseTriggerNeighbourLog().empty());
}

// An END_TOUR step ends the tour at the next check; so does the sequence at
// 0.99; firing the running tour fires its children; an END_TOUR step while
// the tour idles changes nothing.
TEST_F(CameraActionTest, EndTourStepsAndTheSequenceEnd) {
  Entity* camera = Camera("tour camera");
  Entity* tour = Tour("tour", kViewBoth, camera);
  Kit().SetPropertyValue(tour, "_tskipable", false);
  Entity* endStep = Step(Group("steps", tour), "end step", kEndTour);
  Make("TriggerActionBase", "tour child", tour);
  Start(tour);
  Fire(endStep, nullptr);
  Frames(2);
  EXPECT_EQ(kIdleBlock, Block(tour)) << "ignored while idle";
  EXPECT_TRUE(m_log.empty());

  Kit().SetPropertyValue(tour, "m_istarttransitionin", kCut);
  Kit().SetPropertyValue(tour, "m_iendtransition", kCut);
  Fire(tour, m_hero[0]);
  Frames(3);
  ASSERT_TRUE(Running(tour));
  Fire(tour, m_hero[1]);
  EXPECT_TRUE(Running(tour)) << "not restarted";
  EXPECT_NE(Fired().end(), std::find(Fired().begin(), Fired().end(), "tour child(hero1)"));
  Fire(endStep, nullptr);
  Frames(3);
  ASSERT_EQ(kIdleBlock, Block(tour)) << "ended at the next check";

  Fire(tour, m_hero[0]);
  Frames(4);
  ASSERT_TRUE(Running(tour));
  PlayTo(0.98f);
  Frames(2);
  EXPECT_TRUE(Running(tour));
  PlayTo(0.995f);
  Frames(3);
  EXPECT_EQ(kIdleBlock, Block(tour)) << "played past 0.99: " << Kit().Property<float>(m_sequence, "relPlayPos");
}

// A tour left early (another state ordered while it runs) puts back what
// its start changed: locks, attack pause, lock-pick pause, the black
// screen, night vision and the camera, then the HUD. A tour for the
// activator's view without a player activator ends at once and changes
// nothing.
TEST_F(CameraActionTest, AnInterruptedTourPutsBackWhatItsStartChanged) {
  Entity* camera = Camera("tour camera");
  Entity* tour = Tour("tour", kViewBoth, camera);
  Kit().SetPropertyValue(tour, "m_istarttransitionin", kCutToBlack);
  Kit().SetPropertyValue(tour, "m_istarttransitionout", kCutToBlack);
  Entity* nv = Group("night vision");
  SetNightVision(nv);
  Start(tour);
  Fire(tour, m_hero[0]);
  Frames(3);
  ASSERT_TRUE(Running(tour));
  ASSERT_EQ(camera, GameCamera());
  ASSERT_FALSE(Enabled(nv));
  const size_t from = m_log.size();
  Kit().Send(tour, "initialize_local");
  Frames(1);
  EXPECT_EQ(kIdleBlock, Block(tour));
  EXPECT_EQ((Lines{"players: command_enable_HUDs(tour)", "players: command_unlock_all_players(tour)",
                   "orchestrator: command_unpause_attack()", "fade_all: command_set_value(0)"}),
            LogFrom(from));
  EXPECT_EQ((Lines{"lockpick: command_pause_lockpick()", "lockpick: command_unpause_lockpick()"}), UseTriggerNeighbourLog());
  EXPECT_EQ(m_defaultCamera, GameCamera());
  EXPECT_TRUE(Enabled(nv));

  Entity* own = Tour("own view", kViewActivator, Camera("own camera"));
  Start(own);
  const size_t before = m_log.size();
  Fire(own, m_ctrl[0]);
  Frames(2);
  EXPECT_EQ(kIdleBlock, Block(own));
  EXPECT_EQ(Lines(), LogFrom(before)) << "no lock, pause or HUD change";
  Fire(own, m_hero[1]);
  Frames(2);
  EXPECT_TRUE(Running(own)) << "fired again with a player";
  EXPECT_EQ(1, Kit().Property<int32_t>(own, "_iPlayerId"));
}

}  // namespace
}  // namespace triggertest
