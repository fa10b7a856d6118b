// PlayerHUD (301) and HudBar (198): their registrations; the HUD's parts
// found by name, hidden and the menu listener registered as it starts,
// waiting disabled until set up; the damage overlay set by a hit and faded
// by health on the game clock, filling up after death; the use prompt's
// text slot by use type, its pulse and its hiding behind menus; the health
// and rage or electrify bars; the low-health sounds; the pickup texts; the
// HudBar's row in both directions and its checks of its references.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace playerhudtest {

using Lines = std::vector<std::string>;

REGISTRATION_TABLE(301) {
  const std::vector<ExpectedProperty> properties = {
      {"m_eComboBuildupHud", "Entity", nullptr, nullptr, 3},
      {"_eCharacterRoot", "Entity", nullptr, nullptr, 0},
      {"_eDamageSprite", "Entity", nullptr, nullptr, 0},
      {"_eUseIcon", "Entity", nullptr, nullptr, 0},
      {"_eRageBar", "Entity", nullptr, nullptr, 0},
      {"_tHealthBar", "truth", nullptr, "control=truth|cpation=show health bar", 0},
      {"_eSoundMediumHealth", "Entity", nullptr, "control=entityref|caption=Sound Medium Health", 0},
      {"_eSoundLowHealth", "Entity", nullptr, "control=entityref|caption=Sound Low Health", 0},
      {"_nMediumHealthSound", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Medium health sound [fraction]", 0},
      {"_nLowHealthSound", "number", "0.250000", "control=slider|min=0.0|max=1.0|caption=Low health sound [fraction]", 0},
      {"_nMaxDecrease", "number", "5.000000", nullptr, 0},
      {"_nMinDecreate", "number", "0.100000", nullptr, 0},
      {"_tInLookatTrigger", "truth", "false", nullptr, 0},
      {"_nMaxOpacity", "number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Max Opacity", 0},
      {"_nMinOpacity", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Min Opacity", 0},
      {"_eTutorialHud", "Entity", nullptr, nullptr, 0},
      {"_eReconnectControllerHud", "Entity", nullptr, nullptr, 0},
      {"_eHealthBar", "Entity", nullptr, nullptr, 0},
      {"_iTriggerUseType", "integer", nullptr, nullptr, 0},
      {"_ePickup", "Entity", nullptr, nullptr, 0},
      {"_ePickupName", "Entity", nullptr, nullptr, 0},
      {"_ePickupName2", "Entity", nullptr, nullptr, 0},
      {"_ePickupButtons", "Entity", nullptr, nullptr, 0},
      {"_ePickupHelp", "Entity", nullptr, nullptr, 0},
      {"_tLowIsPlaying", "truth", "false", nullptr, 0},
      {"_tMedIsPlaying", "truth", "false", nullptr, 0},
      {"_nFadeTime", "number", "0.000000", nullptr, 0},
      {"_bButton1", "truth", nullptr, "control=button|name=Enter use|msg=command_enter_use_trigger|caption=", 0},
      {"_bButton2", "truth", nullptr, "control=button|name=Leave use|msg=command_leave_use_trigger|caption=", 0},
  };
  const std::vector<std::string> activeLocals = {
      "iplayer:integer",      "imetadevice:integer", "iplayablecharacter:integer", "iabilityindex:integer",
      "ieffecttextslotindex:integer", "ititle:integer", "isubtitle:integer",  "totaltime:number",
      "iplayer:integer",      "imetadevice:integer", "ndamspritevel:number",       "nopacity:number"};
  return {{"PlayerHUD", 301, "Node", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 301},                                                          // 0
              {"command_menu_window_opened(Entity)", EXPECT_HANDLER, 3, {"eWindow:Entity"}, 0, 0, 301},           // 1
              {"command_menu_window_closed(Entity,truth)", EXPECT_HANDLER, 3, {"eWindow:Entity", "tStackEmpty:truth"},
               0, 0, 301},                                                                                         // 2
              {"command_enter_lookat_trigger", EXPECT_HANDLER, 3, {}, 0, 0, 301},                                 // 3
              {"command_leave_lookat_trigger", EXPECT_HANDLER, 3, {}, 0, 0, 301},                                 // 4
              {"command_show_tutorial(integer,integer)", EXPECT_HANDLER, 3, {"iTextIndex:integer", "iPlayer:integer"},
               0, 0, 301},                                                                                         // 5
              {"command_hide_tutorial", EXPECT_HANDLER, 3, {}, 0, 0, 301},                                        // 6
              {"command_is_reconnect_controller_hud_visible:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, 301},  // 7
              {"command_show_reconnect_controller_hud", EXPECT_HANDLER, 3, {}, 0, 0, 301},                        // 8
              {"command_hide_reconnect_controller_hud", EXPECT_HANDLER, 3, {}, 0, 0, 301},                        // 9
              {"StateInactive", EXPECT_STATE, 1, {}, -1, 0, 301},                                                 // 10
              {"command_reset", EXPECT_HANDLER, 3, {}, 10, 0, 301},                                               // 11
              {"StateActive", EXPECT_STATE, 1, activeLocals, -1, 0, 301},                                         // 12
              {"command_clear", EXPECT_HANDLER, 3, {}, 12, 0, 301},                                               // 13
              {"command_reset", EXPECT_HANDLER, 3, {}, 12, 0, 301},                                               // 14
              {"command_show_use(integer,vector)", EXPECT_HANDLER, 3, {"iTriggerType:integer", "vTriggerPos:vector"},
               12, 0, 301},                                                                                        // 15
              {"command_hide_use", EXPECT_HANDLER, 3, {}, 12, 0, 301},                                            // 16
              {"command_damage(number)", EXPECT_HANDLER, 3, {"nHealthFraction:number"}, 12, 0, 301},              // 17
              {"command_death", EXPECT_HANDLER, 3, {}, 12, 0, 301},                                               // 18
              {"command_got_pickup(integer)", EXPECT_HANDLER, 3, {"iAbility:integer"}, 12, 0, 301},               // 19
              {"StatePlayerDead", EXPECT_STATE, 1, {"nopacity:number"}, -1, 0, 301},                              // 20
              {"command_reset", EXPECT_HANDLER, 3, {}, 20, 0, 301},                                               // 21
              {"SetTriggerUseType", EXPECT_FUNCTION, 1, {"iTriggerType:integer", "iusetextslotindex:integer"}, -1, 0,
               301},                                                                                               // 22
              {"HandleHealthBar", EXPECT_FUNCTION, 1, {}, -1, 0, 301},                                            // 23
              {"HandleProgressBar", EXPECT_FUNCTION, 1, {"nfac:number"}, -1, 0, 301},                             // 24
              {"HandleSounds", EXPECT_FUNCTION, 1, {"nhealthperc:number"}, -1, 0, 301},                           // 25
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 301},                                             // 26
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 301},                                          // 27
              {"setup_player_HUD(Entity)", EXPECT_HANDLER, 3, {"_eCharacterRoot:Entity"}, 0, 0, 301},             // 28
              {"command_deactivate_player_HUD", EXPECT_HANDLER, 3, {}, 0, 0, 301},                                // 29
          }};
}

REGISTRATION_TABLE(198) {
  return {{"HudBar", 198, "Sprite", nullptr, false, false},
          {
              {"m_eText", "Entity", nullptr, "control=entityref|caption=Label textbox", 3},
              {"m_eTextBg", "Entity", nullptr, "control=entityref|caption=Label bg sprite", 3},
              {"m_nMinTextSize", "number", nullptr, "control=string|caption=Min label width", 3},
              {"m_eGradientOut", "Entity", nullptr, "control=entityref|caption=Gradient sprite", 3},
              {"m_eBarFill", "Entity", nullptr, "control=entityref|caption=Bar sprite", 3},
              {"m_eBarEmpty", "Entity", nullptr, "control=entityref|caption=Bar bg sprite", 3},
              {"m_eBarOverlay", "Entity", nullptr, "control=entityref|caption=Bar overlay sprite", 3},
          },
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 198},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 198},
              {"StateMain", EXPECT_STATE, 1,
               {"norgbarsize:number", "norggradientsize:number", "tgrowright:truth", "ntextsize:number", "nbarpos:number",
                "nbarpct:number", "nbarend:number"},
               -1, 0, 198},
              {"command_set_bar(number)", EXPECT_HANDLER, 3, {"nValue:number"}, 2, 0, 198},
              {"command_set_max(number)", EXPECT_HANDLER, 3, {"nValue:number"}, 2, 0, 198},
              {"command_set_overlay(number)", EXPECT_HANDLER, 3, {"nValue:number"}, 2, 0, 198},
          }};
}

const float kFrame = 0.0625f;

class PlayerHudTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    gameflowdoubles::UseGameStateStandIn(*m_kit);
    m_kit->UseSoundNodes();
    ASSERT_TRUE(m_kit->Start());
    // The project library asks it while naming the buttons of a device.
    m_kit->AllowUnhandled("command_get_keyboard_only:truth");
    gameflowdoubles::State() = gameflowdoubles::GameFlowState();
    m_log.clear();
    Kit().WatchDeliveries({"HudBar", "PlayerTutotialHUD"}, [this](const ScriptDelivery& d) {
      m_log.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
    });
    Entity* gameState = Make("GameStateCtrl", "gamestate");
    Set(m_kit->Library(17), "m_eGameStateCtrl", gameState);
    m_menu = Make("MenuCtrl", "menu");
    Kit().Send(m_menu, "initialize_local");
    m_menuTexts = m_kit->MakeNode("TextSlot", "menutexts");
    Set(m_menu, "m_eMenuTextSlots", m_menuTexts);
    m_sound = Make("SoundCtrl", "sound", "SoundSystemNode");
    Kit().WatchDeliveriesTo(m_sound, [this](const ScriptDelivery& d) {
      m_log.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
    });
    MakeCharacter();
    MakeHud();
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // The hero: a character root (not started) with its definition, its
  // player control (player 1) and the input control's device list.
  void MakeCharacter() {
    m_def = Make("CharacterDef", "def");
    Set(m_def, "m_nmaxhealth", 200.0f);
    Set(m_def, "m_icharactertype", 0);
    Set(m_def, "m_iplayablecharacter", 0);
    m_hero = Make("CharacterRoot", "hero", "PivotNode");
    Set(m_hero, "m_eCharacterDef", m_def);
    Set(m_hero, "m_nHealth", 200.0f);
    m_playerCtrl = Make("PlayerCtrl", "player");
    Set(m_playerCtrl, "m_iPlayerId", 1);
    Set(m_hero, "m_ePlayerCtrl", m_playerCtrl);
    Entity* input = Make("InputCtrl", "input");
    Set(m_kit->Library(14), "_eInputCtrl", input);
    ScriptList<int32_t> devices = Kit().Property<ScriptList<int32_t>>(input, "m_iPlayerMetaDevice");
    devices.PushBack(0);
    devices.PushBack(2);
  }
  Entity* Node(const char* type, const char* name, Entity* parent) {
    return m_kit->MakeNode(type, name, CastToNodeClass(parent));
  }
  Entity* Flat(Entity* e) {
    CastToSprite(e)->Set3D(false);
    return e;
  }
  // A HudBar with a label and a value bar (a sprite bar), not started.
  Entity* Bar(const char* name, Entity* parent) {
    Entity* bar = Flat(Make("HudBar", name, "Sprite", CastToNodeClass(parent)));
    Entity* label = Flat(Node("TextBox", (std::string(name) + "label").c_str(), bar));
    Entity* fill = Flat(Make("SpriteBar", (std::string(name) + "fill").c_str(), "Sprite", CastToNodeClass(bar)));
    Set(bar, "m_eText", label);
    Set(bar, "m_eBarFill", fill);
    return bar;
  }
  void MakeHud() {
    m_parent = m_kit->MakeNode("Node", "hudparent");
    m_hud = Make("PlayerHUD", "hud", "Node", CastToNodeClass(m_parent));
    m_reconnect = Flat(Node("Sprite", "PleaseInsertController", m_parent));
    m_damage = Flat(Node("Sprite", "DamageSprite", m_hud));
    m_useIcon = Flat(Node("TextBox", "UseIcon", m_hud));
    m_rage = Bar("RageSprite", m_hud);
    m_health = Bar("HealthSprite", m_hud);
    m_tutorial = Make("PlayerTutotialHUD", "TutorialHUD", "Node", CastToNodeClass(m_hud));
    m_combo = Flat(Node("TextBox", "ComboBuildupHUD", m_hud));
    m_pickup = Node("PropertySequenceNode", "Pickup", m_hud);
    Kit().WatchDeliveriesTo(m_pickup, [this](const ScriptDelivery& d) {
      m_log.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
    });
    for (const char* name : {"Name", "Name2", "Buttons", "Help"}) m_pickupTexts.push_back(Flat(Node("TextBox", name, m_pickup)));
    for (Entity* sound : {m_medium = Node("Node", "medium", m_parent), m_low = Node("Node", "low", m_parent)}) {
      Kit().WatchDeliveriesTo(sound, [this](const ScriptDelivery& d) {
        m_log.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
      });
    }
  }
  void Start(bool healthBar = true) {
    Set(m_hud, "_tHealthBar", healthBar);
    for (Entity* bar : {m_rage, m_health}) {
      Kit().Send(Ref(bar, "m_eBarFill"), "initialize_local");
      Kit().Send(bar, "initialize_local");
    }
    Kit().Send(m_hud, "initialize_local");
    Kit().Send(m_hud, "initialize_external");
    m_kit->Step(kFrame);
  }
  void SetUpWithHero() {
    Kit().SendValues(m_hud, "setup_player_HUD(entity)", EntityRef(m_hero));
    m_kit->Step(kFrame);
  }
  float Opacity(Entity* e) { return Get<float>(e, "opacity"); }
  bool Enabled(Entity* e) { return Get<bool>(e, "enabled"); }
  Lines LogWith(const std::string& part) {
    Lines lines;
    for (const std::string& line : m_log)
      if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
  }
  // What reached the pickup sequence, lower-cased (the node's own handlers
  // spell its messages as they were registered).
  Lines PickupLog() {
    Lines lines;
    for (std::string line : LogWith("Pickup: ")) {
      for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      lines.push_back(line);
    }
    return lines;
  }
  static std::string Parameter(Entity* box, int index) {
    TextBox* text = CastToTextBox(box);
    if (!text || index >= text->GetParameterCount() || !text->GetParameter(index)) return "";
    std::string out;
    for (const uint16_t* c = text->GetParameter(index); *c; ++c) out += static_cast<char>(*c);
    return out;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Lines m_log;
  Entity* m_menu = nullptr;
  Entity* m_menuTexts = nullptr;
  Entity* m_sound = nullptr;
  Entity* m_def = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_playerCtrl = nullptr;
  Entity* m_parent = nullptr;
  Entity* m_hud = nullptr;
  Entity* m_reconnect = nullptr;
  Entity* m_damage = nullptr;
  Entity* m_useIcon = nullptr;
  Entity* m_rage = nullptr;
  Entity* m_health = nullptr;
  Entity* m_tutorial = nullptr;
  Entity* m_combo = nullptr;
  Entity* m_pickup = nullptr;
  std::vector<Entity*> m_pickupTexts;
  Entity* m_medium = nullptr;
  Entity* m_low = nullptr;
};

TEST_F(PlayerHudTest, RegistrationsMatchTheirTables) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(301));
  EXPECT_EQ(Lines(), CheckRegisteredModule(198));
}

// Starting: the parts found by name (the reconnect notice under the HUD's
// parent), hidden, the menu listener registered; inactive and disabled
// until set up, while the tutorial and reconnect messages work; set up, it
// shows the damage sprite (clear), the bars and itself, hides the use
// icon and resets the tutorial; deactivated, it is disabled again.
TEST_F(PlayerHudTest, ItWaitsDisabledUntilSetUpAndFindsItsParts) {
  Start();
  EXPECT_EQ(m_combo, Ref(m_hud, "m_eComboBuildupHud"));
  EXPECT_EQ(m_reconnect, Ref(m_hud, "_eReconnectControllerHud"));
  EXPECT_EQ(m_pickupTexts[3], Ref(m_hud, "_ePickupHelp"));
  for (Entity* e : {m_damage, m_useIcon, m_rage, m_health}) EXPECT_FALSE(Enabled(e)) << e->GetName();
  EXPECT_FALSE(Enabled(m_hud));
  const ScriptList<EntityRef> listeners = Kit().Property<ScriptList<EntityRef>>(m_menu, "_eListenerList");
  ASSERT_EQ(1, listeners.Size());
  EXPECT_EQ(m_hud, listeners[0].Get().Get());
  Kit().SendValues(m_hud, "command_show_tutorial(integer,integer)", 12, 1);
  Kit().Send(m_hud, "command_hide_tutorial");
  Kit().Send(m_hud, "command_show_reconnect_controller_hud");
  ValueCell cells[2] = {};
  Kit().Send(m_hud, "command_is_reconnect_controller_hud_visible:truth", cells);
  EXPECT_TRUE(GetCellTruth(cells));
  Kit().Send(m_hud, "command_hide_reconnect_controller_hud");
  EXPECT_FALSE(Enabled(m_reconnect));
  EXPECT_EQ((Lines{"TutorialHUD: command_show(12,1)", "TutorialHUD: command_hide()"}), LogWith("TutorialHUD"));
  m_log.clear();
  EXPECT_FALSE(Kit().Send(m_hud, "command_clear")) << "inactive";
  SetUpWithHero();
  EXPECT_TRUE(Enabled(m_hud));
  EXPECT_TRUE(Enabled(m_damage));
  EXPECT_TRUE(Enabled(m_rage));
  EXPECT_TRUE(Enabled(m_health));
  EXPECT_FALSE(Enabled(m_useIcon));
  EXPECT_EQ(0.0f, Opacity(m_damage));
  EXPECT_EQ((Lines{"TutorialHUD: command_reset()"}), LogWith("TutorialHUD"));
  EXPECT_EQ((Lines{"pickup: stop()"}), PickupLog()) << "the pickup stopped as the display started";
  Kit().Send(m_hud, "command_deactivate_player_HUD");
  EXPECT_FALSE(Enabled(m_hud));
  EXPECT_EQ(nullptr, Ref(m_hud, "_eCharacterRoot"));
}

// A hit sets the overlay by the health it leaves; the overlay then fades
// by (5 - 0.1) x h + 0.1 per second of game time.
TEST_F(PlayerHudTest, TheDamageOverlayFadesFasterTheHealthierTheHero) {
  Start();
  SetUpWithHero();
  struct Case {
    float health;  // of 200
    float hit;     // the fraction the hit reports
    float overlay;
    float multiplier;
  };
  const Case cases[] = {{200, 1.0f, 0.5f, 1.0f}, {0, 0.0f, 1.0f, 1.0f}, {100, 0.5f, 0.75f, 1.0f}, {200, 1.0f, 0.5f, 0.5f}};
  for (const Case& c : cases) {
    const std::string at = std::to_string(c.health) + " x" + std::to_string(c.multiplier);
    Set(m_hero, "m_nHealth", c.health);
    m_kit->SetTimeMultiplier(c.multiplier);
    Kit().SendValues(m_hud, "command_damage(number)", c.hit);
    EXPECT_FLOAT_EQ(c.overlay, Opacity(m_damage)) << at;
    const float h = c.health / 200.0f;
    const float rate = (5.0f - 0.1f) * h + 0.1f;
    float expected = c.overlay;
    for (int frame = 0; frame < 3; ++frame) {
      m_kit->Step(kFrame);
      expected = std::fmax(expected - rate * kFrame * c.multiplier, 0.0f);
      EXPECT_NEAR(expected, Opacity(m_damage), 1e-5f) << at << " frame " << frame;
    }
    Kit().Send(m_hud, "command_clear");
    EXPECT_EQ(0.0f, Opacity(m_damage));
  }
}

// Dead: the overlay rises 0.5 per second to 0.8 and stays; the use icon and
// the bars go; a reset brings the active display back, the overlay cleared.
TEST_F(PlayerHudTest, AfterDeathTheOverlayFillsUpToPointEight) {
  Start();
  SetUpWithHero();
  Kit().SendValues(m_hud, "command_show_use(integer,vector)", 3, Vector(0, 0, 0));
  Kit().Send(m_hud, "command_death");
  m_kit->Step(kFrame);
  EXPECT_FALSE(Enabled(m_useIcon));
  EXPECT_FALSE(Enabled(m_rage));
  EXPECT_FALSE(Enabled(m_health));
  float expected = 0.5f * kFrame;
  EXPECT_NEAR(expected, Opacity(m_damage), 1e-5f);
  for (int frame = 0; frame < 40; ++frame) {
    m_kit->Step(kFrame);
    expected = std::fmin(expected + 0.5f * kFrame, 0.8f);
    EXPECT_NEAR(expected, Opacity(m_damage), 1e-5f) << frame;
  }
  Kit().Send(m_hud, "command_reset");
  m_kit->Step(kFrame);
  EXPECT_EQ(0.0f, Opacity(m_damage));
  EXPECT_TRUE(Enabled(m_rage));
  EXPECT_TRUE(Kit().Send(m_hud, "command_clear")) << "active again";
}

// The use prompt: the text slot by use type (a table), shown and hidden;
// it pulses 0.7 + 0.3 cos(8 t) on the game clock; a menu opening hides it,
// the last closing shows it again (not one that leaves windows open, not
// for no use type).
TEST_F(PlayerHudTest, TheUsePromptNamesItsActionAndHidesBehindMenus) {
  Start();
  SetUpWithHero();
  const int32_t slots[] = {87, 95, 94, 91, 90, 93, 88, 92, 96, 97, 98, 100, 202};
  for (int32_t type = -2; type <= 14; ++type) {
    if (type == -1) continue;
    Kit().SendValues(m_hud, "command_show_use(integer,vector)", type, Vector(1, 2, 3));
    const int32_t expected = type >= 0 && type <= 12 ? slots[type] : 68;
    EXPECT_EQ(expected, CastToTextBox(m_useIcon)->GetTextSlotIndex()) << type;
    EXPECT_TRUE(Enabled(m_useIcon)) << type;
  }
  Kit().Send(m_hud, "command_hide_use");
  EXPECT_FALSE(Enabled(m_useIcon));
  EXPECT_EQ(-1, Get<int32_t>(m_hud, "_iTriggerUseType"));
  Kit().SendValues(m_hud, "command_show_use(integer,vector)", 12, Vector(0, 0, 0));
  float t = 0.0f;
  for (int frame = 0; frame < 4; ++frame) {
    m_kit->Step(kFrame);
    t += kFrame;
  }
  // The state's clock started with the set-up's frame.
  const float time = t + kFrame;
  EXPECT_NEAR(0.7f + 0.3f * std::cos(8.0f * time), Opacity(m_useIcon), 1e-4f);
  Kit().SendValues(m_hud, "command_menu_window_opened(entity)", EntityRef(m_menu));
  EXPECT_FALSE(Enabled(m_useIcon));
  Kit().SendValues(m_hud, "command_menu_window_closed(entity,truth)", EntityRef(m_menu), false);
  EXPECT_FALSE(Enabled(m_useIcon)) << "windows still open";
  Kit().SendValues(m_hud, "command_menu_window_closed(entity,truth)", EntityRef(m_menu), true);
  EXPECT_TRUE(Enabled(m_useIcon));
  EXPECT_EQ(202, CastToTextBox(m_useIcon)->GetTextSlotIndex());
  Kit().Send(m_hud, "command_hide_use");
  Kit().SendValues(m_hud, "command_menu_window_opened(entity)", EntityRef(m_menu));
  Kit().SendValues(m_hud, "command_menu_window_closed(entity,truth)", EntityRef(m_menu), true);
  EXPECT_FALSE(Enabled(m_useIcon)) << "no use type";
}

// The health bar gets health / "Max health" each frame (0 for a definition
// without maximum health), and both labels take the wider one's width; the
// first hero's rage bar: 0 of 1 without rage, else the rage of its most,
// the full-bar pulse while the ability is unlocked, at any value in uber
// rage.
TEST_F(PlayerHudTest, TheBarsShowHealthAndRage) {
  Start();
  Set(m_hero, "m_nHealth", 50.0f);
  SetUpWithHero();
  m_log.clear();
  m_kit->Step(kFrame);
  EXPECT_EQ((Lines{"HealthSprite: command_set_bar(0.25)"}), LogWith("HealthSprite:"));
  EXPECT_EQ((Lines{"RageSprite: command_set_bar(0)", "RageSprite: command_set_max(1)"}), LogWith("RageSprite:"));
  Set(m_def, "m_nmaxhealth", 0.0f);
  Set(m_hero, "m_nMaxRage", 80.0f);
  Set(m_hero, "m_nRage", 20.0f);
  gameflowdoubles::State().abilitiesUnlocked.insert({0, 6});
  m_log.clear();
  m_kit->Step(kFrame);
  EXPECT_EQ((Lines{"HealthSprite: command_set_bar(0)"}), LogWith("HealthSprite:")) << "no maximum: empty, no NaN";
  EXPECT_EQ((Lines{"RageSprite: command_set_bar(20)", "RageSprite: command_set_max(80)"}), LogWith("RageSprite:"));
  // The value bar takes the pulse switch once it runs (from its first value on).
  m_kit->Step(kFrame);
  EXPECT_TRUE(Get<bool>(Ref(m_rage, "m_eBarFill"), "_tPulseOnFull")) << "the rage ability is unlocked";
  EXPECT_FLOAT_EQ(1.0f, Get<float>(Ref(m_rage, "m_eBarFill"), "_nFullPulseThreshold"));
  Set(m_hero, "m_tInRageUberDamageFactor", 1.5f);
  m_kit->Step(kFrame);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(Ref(m_rage, "m_eBarFill"), "_nFullPulseThreshold")) << "uber rage: pulse at any value";
}

// The second hero's electrify bar: its power (1 without recharging), its
// most and the shield left as the overlay; 0 of 1 and no overlay without
// power.
TEST_F(PlayerHudTest, TheSecondHeroShowsElectrifyPowerAndShield) {
  Set(m_def, "m_icharactertype", 1);
  Entity* special = Make("CharacterSpecialDef", "special");
  Set(m_kit->Library(26), "g_eCharacterSpecialDef", special);
  Start();
  SetUpWithHero();
  m_log.clear();
  m_kit->Step(kFrame);
  EXPECT_EQ((Lines{"RageSprite: command_set_bar(0)", "RageSprite: command_set_max(1)", "RageSprite: command_set_overlay(0)"}),
            LogWith("RageSprite:"));
  Set(m_hero, "m_nMaxElectrifyPower", 10.0f);
  Set(m_hero, "m_nElectrifyPower", 4.0f);
  Set(m_hero, "m_nElectrifyTime", 0.5f);
  m_log.clear();
  m_kit->Step(kFrame);
  EXPECT_EQ((Lines{"RageSprite: command_set_bar(4)", "RageSprite: command_set_max(10)", "RageSprite: command_set_overlay(0.5)"}),
            LogWith("RageSprite:"));
  EXPECT_FALSE(Get<bool>(Ref(m_rage, "m_eBarFill"), "_tPulseOnFull")) << "electric blast locked";
  Set(special, "m_nelectrifyrechargetime", 0.0f);
  Set(m_hero, "m_nElectrifyTime", 0.0f);
  m_log.clear();
  m_kit->Step(kFrame);
  EXPECT_EQ((Lines{"RageSprite: command_set_bar(1)", "RageSprite: command_set_max(10)", "RageSprite: command_set_overlay(0)"}),
            LogWith("RageSprite:"));
}

// The low-health sounds with medium 0.5 and low 0.25: above medium or at 0
// both stop, from low up to medium the medium one plays, below low the low
// one; exactly medium changes nothing; in co-op none starts or stops.
TEST_F(PlayerHudTest, TheHealthSoundsFollowTheHealthBands) {
  Set(m_hud, "_eSoundMediumHealth", m_medium);
  Set(m_hud, "_eSoundLowHealth", m_low);
  Set(m_hud, "_nFadeTime", 0.5f);
  Start();
  SetUpWithHero();
  struct Case {
    float fraction;
    Lines sent;
  };
  const Case cases[] = {
      {0.3f, {"medium: command_sounddef_playfade(0.5)"}},
      {0.3f, {}},
      {0.1f, {"low: command_sounddef_playfade(0.5)", "sound: command_stop(medium,0.5)"}},
      {0.5f, {}},
      {0.6f, {"sound: command_stop(low,0.5)"}},
      {0.2f, {"low: command_sounddef_playfade(0.5)"}},
      {0.0f, {"sound: command_stop(low,0.5)"}},
      {0.4f, {"medium: command_sounddef_playfade(0.5)"}},
      {0.0f, {"sound: command_stop(medium,0.5)"}},
  };
  for (const Case& c : cases) {
    Set(m_hero, "m_nHealth", c.fraction * 200.0f);
    m_log.clear();
    m_kit->Step(kFrame);
    Lines sent;
    for (const std::string& line : m_log)
      if (line.find("sounddef") != std::string::npos || line.find("command_stop") != std::string::npos) sent.push_back(line);
    EXPECT_EQ(c.sent, sent) << c.fraction;
  }
  Set(m_hero, "m_nHealth", 0.3f * 200.0f);
  m_kit->Step(kFrame);
  Set(m_kit->Library(23), "g_iGameMode", 3);
  for (const float fraction : {0.1f, 0.9f, 0.0f}) {
    Set(m_hero, "m_nHealth", fraction * 200.0f);
    m_log.clear();
    m_kit->Step(kFrame);
    EXPECT_EQ(Lines(), LogWith("sound")) << "co-op " << fraction;
  }
}

// A pickup: an ability's name lines (slot 216 with its name, unlocked and
// unlockable counts) and buttons; a collectible's per hero (212/213 or
// 214/215 with its counts, the subtitle from the menu texts); the help's
// device; the sequence played from its start.
TEST_F(PlayerHudTest, APickupFillsItsNoticeAndPlaysIt) {
  Start();
  SetUpWithHero();
  gameflowdoubles::State().abilitiesUnlockedCount[0] = 3;
  gameflowdoubles::State().abilitiesUnlockableCount[0] = 9;
  gameflowdoubles::State().pickupsUnlockedCount[0] = 4;
  gameflowdoubles::State().pickupsUnlockableCount[0] = 20;
  // An ability of the first hero with its name at slot 140.
  Entity* abilityNode = m_kit->MakeNode("Node", "abilitynode");
  ScriptList<int32_t> buttons;
  Kit().CallFunctionValues(m_kit->Library(23),
                           "RegisterAbility", 0, 6, EntityRef(abilityNode), 140, buttons, 1);
  m_log.clear();
  Kit().SendValues(m_hud, "command_got_pickup(integer)", 6);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(216, CastToTextBox(m_pickupTexts[k])->GetTextSlotIndex()) << k;
    EXPECT_EQ("3", Parameter(m_pickupTexts[k], 1)) << k;
    EXPECT_EQ("9", Parameter(m_pickupTexts[k], 2)) << k;
  }
  EXPECT_EQ((Lines{"pickup: play()"}), PickupLog());
  EXPECT_EQ(0.0f, Get<float>(m_pickup, "relPlayPos"));
  // A collectible (no such ability).
  Kit().SendValues(m_hud, "command_got_pickup(integer)", 40);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(212, CastToTextBox(m_pickupTexts[k])->GetTextSlotIndex()) << k;
    EXPECT_EQ("4", Parameter(m_pickupTexts[k], 0)) << k;
    EXPECT_EQ("20", Parameter(m_pickupTexts[k], 1)) << k;
  }
  EXPECT_EQ(213, CastToTextBox(m_pickupTexts[2])->GetTextSlotIndex());
  EXPECT_EQ(m_menuTexts, Ref(m_pickupTexts[2], "textSlot"));
  // The second hero's collectible texts.
  Set(m_def, "m_iplayablecharacter", 1);
  Kit().SendValues(m_hud, "command_got_pickup(integer)", 40);
  EXPECT_EQ(214, CastToTextBox(m_pickupTexts[0])->GetTextSlotIndex());
  EXPECT_EQ(215, CastToTextBox(m_pickupTexts[2])->GetTextSlotIndex());
  // Without a player control, or with no player index, nothing happens.
  Set(m_playerCtrl, "m_iPlayerId", -1);
  m_log.clear();
  Kit().SendValues(m_hud, "command_got_pickup(integer)", 6);
  EXPECT_EQ(Lines(), PickupLog());
}

class HudBarTest : public PlayerHudTest {
protected:
  // The bar's icon W wide, a label 40 wide (its least width), a value and a
  // background bar 100 wide, a label background and a gradient 20 wide.
  Entity* MakeRow(int direction) {
    Entity* panel = Flat(m_kit->MakeNode("Sprite", "panel"));
    CastToSprite(panel)->SetSpriteSize(Vector(640, 100, 1));
    Entity* bar = Flat(Make("HudBar", "row", "Sprite", CastToNodeClass(panel)));
    CastToSprite(bar)->SetSpriteSize(Vector(kIcon, 20, 1));
    auto sprite = [&](const char* script, const char* name, float width) {
      Entity* e = Flat(script ? Make(script, name, "Sprite", CastToNodeClass(panel)) : Node("Sprite", name, panel));
      CastToSprite(e)->SetSpriteSize(Vector(width, 10, 1));
      CastToSprite(e)->SetPixelOffset(Vector(0, 7, 0));
      return e;
    };
    Entity* fill = sprite("SpriteBar", "fill", 100);
    Entity* empty = sprite("SpriteBar", "empty", 100);
    Set(fill, "m_igrowdirection", direction);
    Set(empty, "m_igrowdirection", direction);
    m_bg = sprite(nullptr, "bg", 10);
    m_gradient = sprite(nullptr, "gradient", 20);
    Set(bar, "m_eText", Flat(Node("TextBox", "label", panel)));
    Set(bar, "m_nMinTextSize", 40.0f);
    Set(bar, "m_eTextBg", m_bg);
    Set(bar, "m_eGradientOut", m_gradient);
    Set(bar, "m_eBarFill", fill);
    Set(bar, "m_eBarEmpty", empty);
    for (Entity* e : {fill, empty, bar}) Kit().Send(e, "initialize_local");
    m_kit->StepFrames(2, kFrame);
    return bar;
  }
  static constexpr float kIcon = 24.0f;
  Entity* m_bg = nullptr;
  Entity* m_gradient = nullptr;
};

// A label 40 wide and bars 100 wide: the bars at W + 43 growing right, at
// -143 growing left; the label background reaches 3 pixels past the
// maximum's filled end, the gradient starts there (2 - filled share) x its
// width wide; the messages reach the three bars.
TEST_F(HudBarTest, TheRowStandsBesideTheIconInBothDirections) {
  for (const int direction : {0, 1}) {
    const std::string at = "direction " + std::to_string(direction);
    Entity* bar = MakeRow(direction);
    Kit().SendValues(bar, "command_set_bar(number)", 0.5f);
    Kit().SendValues(bar, "command_set_max(number)", 0.75f);
    m_kit->StepFrames(2, kFrame);
    Entity* fill = Ref(bar, "m_eBarFill");
    Entity* empty = Ref(bar, "m_eBarEmpty");
    const float barPos = 40 + 3;
    const float end = 0.75f * 100 + barPos + 3;
    const float gradient = (2 - 0.75f) * 20;
    if (direction == 0) {
      EXPECT_NEAR(kIcon + barPos, CastToSprite(fill)->GetPixelOffset().x, 1e-3f) << at;
      EXPECT_NEAR(kIcon + barPos, CastToSprite(empty)->GetPixelOffset().x, 1e-3f) << at;
      EXPECT_NEAR(kIcon, CastToSprite(m_bg)->GetPixelOffset().x, 1e-3f) << at;
      EXPECT_NEAR(end + kIcon, CastToSprite(m_gradient)->GetPixelOffset().x, 1e-3f) << at;
    } else {
      // A left-growing bar keeps its right edge: its offset is the row's
      // start plus the empty share.
      EXPECT_NEAR(-(barPos + 100) + 0.5f * 100, CastToSprite(fill)->GetPixelOffset().x, 1e-3f) << at;
      EXPECT_NEAR(-(barPos + 100) + 0.25f * 100, CastToSprite(empty)->GetPixelOffset().x, 1e-3f) << at;
      EXPECT_NEAR(-end, CastToSprite(m_bg)->GetPixelOffset().x, 1e-3f) << at;
      EXPECT_NEAR(-end - gradient, CastToSprite(m_gradient)->GetPixelOffset().x, 1e-3f) << at;
    }
    EXPECT_NEAR(7.0f, CastToSprite(fill)->GetPixelOffset().y, 1e-3f) << at << ": y kept";
    EXPECT_NEAR(end, CastToSprite(m_bg)->GetSpriteSize().x, 1e-3f) << at;
    EXPECT_NEAR(gradient, CastToSprite(m_gradient)->GetSpriteSize().x, 1e-3f) << at;
    EXPECT_NEAR(50.0f, CastToSprite(fill)->GetSpriteSize().x, 1e-3f) << at;
  }
}

// References of the wrong kind are dropped as the bar starts: a label that
// is no text box, a background that is no sprite, bars that are no sprite
// bars; a negative least label width becomes 0.
TEST_F(HudBarTest, ReferencesOfTheWrongKindAreDropped) {
  Entity* bar = Flat(Make("HudBar", "row", "Sprite"));
  Entity* plain = Flat(Node("Sprite", "plain", m_parent));
  Entity* node = Node("Node", "node", m_parent);
  Set(bar, "m_eText", plain);
  Set(bar, "m_eTextBg", node);
  Set(bar, "m_eGradientOut", plain);
  Set(bar, "m_eBarFill", plain);
  Set(bar, "m_eBarEmpty", node);
  Set(bar, "m_eBarOverlay", Ref(m_rage, "m_eBarFill"));
  Set(bar, "m_nMinTextSize", -5.0f);
  Kit().Send(bar, "initialize_local");
  m_kit->Step(kFrame);
  EXPECT_EQ(nullptr, Ref(bar, "m_eText"));
  EXPECT_EQ(nullptr, Ref(bar, "m_eTextBg"));
  EXPECT_EQ(plain, Ref(bar, "m_eGradientOut"));
  EXPECT_EQ(nullptr, Ref(bar, "m_eBarFill"));
  EXPECT_EQ(nullptr, Ref(bar, "m_eBarEmpty"));
  EXPECT_EQ(Ref(m_rage, "m_eBarFill"), Ref(bar, "m_eBarOverlay"));
  EXPECT_EQ(0.0f, Get<float>(bar, "m_nMinTextSize"));
}

}  // namespace playerhudtest
