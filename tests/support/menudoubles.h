#pragma once
// The neighbours of the menu and level controllers (game/menus, the level
// scene controller): stand-ins that answer what the controllers ask from
// State() and record, with every other neighbour the test names, what
// reaches them.
//
//   "MenuKitInput"      the input control: logical, meta-device and device
//                       button presses, the last playable and device, the
//                       players' meta devices, the start check;
//   "MenuKitGameState"  the game state control: subtitles, the master
//                       volume setting, checkpoints, scenes, saving;
//   "MenuKitMaster"     the master scene controller: the main-menu and
//                       last-level questions, the black screen, the time
//                       multiplier it is given (State().timeMultipliers);
//   "MenuKitSound"      the sound control: the master volume it stores and
//                       answers (State().masterVolumes), damping, stops.
//
// Wire (after kit.Start()) makes one of each, enters it in its library and
// logs what reaches it in Log() as "<receiver>: <message>(<arguments>)"
// (ScriptKit::DescribeDelivery); Watch adds any other entity (a plain node
// that stands for a module whose answers do not matter).
//
// MenuCtrlTest is the fixture of a menu controller's tests: the started and
// wired kit, the written windows and buttons, and the controller m_ctrl
// pressed, sent back and stepped by frames of a fixed length.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

namespace menudoubles {

struct MenuState {
  // Input: pressed this frame (the test clears them).
  std::set<int32_t> pressed;                          // logical buttons
  std::set<std::pair<int32_t, int32_t>> metaPressed;    // (meta device, logical button)
  std::set<std::pair<int32_t, int32_t>> devicePressed;  // (meta device, device button)
  bool anyStart = false;
  int32_t lastPlayablePressed = -1;
  int32_t lastDevice = 2;
  int32_t metaDevices[2] = {2, -1};
  // Game state.
  bool subtitles = true;
  float masterSetting = 1.0f;
  bool checkpointValid = false;
  int32_t checkpointLevel = 0;
  bool saving = false;
  bool sceneCompleteSaves = true;
  // Master scene controller.
  bool inMainMenu = false;
  bool lastLevelLoaded = false;
  bool blackscreenFadedIn = true;
  Entity* currentScene = nullptr;
  std::set<int32_t> playableScenes;  // scene ids, whatever the save-game type
  std::vector<float> timeMultipliers;
  // Sound control.
  float soundMasterVolume = 1.0f;
  std::vector<float> masterVolumes;
};
MenuState& State();
std::vector<std::string>& Log();
// The lines of Log() that begin with prefix.
std::vector<std::string> LogWith(const std::string& prefix);

struct Wired {
  Entity* input = nullptr;      // InputLib's input control
  Entity* gameState = nullptr;  // GameStateLib's game state control
  Entity* master = nullptr;     // SceneCtrlLib's master scene controller
  Entity* sound = nullptr;      // SoundLib's sound control
};
// Clears State() and Log().
Wired Wire(GameModuleKit& kit);
void Watch(GameModuleKit& kit, Entity* neighbour);

class MenuCtrlTest : public ::testing::Test, public KitAccess {
protected:
  explicit MenuCtrlTest(float frame) : m_frame(frame) {}
  // Starts the kit (BeforeStart, then AfterStart) and wires the doubles.
  void SetUp() override;
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }
  // What a fixture adds to the kit before it starts, and right after.
  virtual void BeforeStart() {}
  virtual void AfterStart() {}

  // A plain node in the scene whose deliveries are logged.
  Entity* Watched(const char* name);
  // A written MenuWindow with a written MenuWidgetButton of each name below
  // it, both initialised.
  Entity* Window(const char* name, const std::vector<const char*>& buttons);
  // The written settings menu with its top page of one "Back" button (it
  // enters itself in the menu library): m_settings and m_settingsTop.
  void MakeSettingsMenu();
  // The node of that name below root (findnode).
  Entity* ButtonOf(Entity* root, const char* name);
  void Frame() { Frame(m_frame); }
  void Frame(float seconds);
  void Frames(int n) { Frames(n, m_frame); }
  void Frames(int n, float seconds) {
    for (int i = 0; i < n; ++i) Frame(seconds);
  }
  // The controller told of a press of the named button of window, or of Back.
  void Press(Entity* window, const char* name);
  void Back();
  // The top of the menu library's window stack (null when empty) and its size.
  Entity* Top();
  int StackSize();
  Entity* Selected(Entity* window);

  const float m_frame;
  std::unique_ptr<GameModuleKit> m_kit;
  Wired m_w;
  Entity* m_settings = nullptr;
  Entity* m_settingsTop = nullptr;
  Entity* m_ctrl = nullptr;
};

}  // namespace menudoubles
