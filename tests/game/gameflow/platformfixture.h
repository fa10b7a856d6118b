#pragma once
// A platform rig for the platform modules' tests: the written PlatformCtrl,
// its companions, PlatformStartupCtrl and AchievementCtrl over the engine's
// PlatformNode, whose archive saves into a temporary project folder
// (SaveData/<user>/<file>.vlm) on its worker thread. Beside them: the real
// GameStateLib, the game-flow doubles of the kit, the written warning
// window, a recording game-state control (PlatformRigState) and a save
// probe, a state node with one property of each kind that the slots
// serialise. The recorder is also the rig's input control; a test that
// answers warnings UsePads(): the written input control over the kit's
// pads takes that place, with Select on pad 0's A and Back on its B.
//
// A test Start()s the rig on a platform kind (EDITOR 0, PC 1, X360 2,
// PS3 3); Frame() updates the platform node (its callbacks) and runs one
// frame of the scripts; FinishArchive() waits for the archive's worker.
// The worker ends whenever the scheduler lets it: a test that looks at an
// operation across frames HoldArchive()s first, and the operation then runs
// until FinishArchive().
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/gamemodules.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/archivehold.h"
#include "tests/support/gamekit.h"
#include "tests/support/kitpads.h"
#include "tests/support/tempdir.h"

class PlatformNode;

// What the recording game-state control answers and what it was told.
struct PlatformRigState {
  std::vector<std::string> journal;
  bool loadingAllowed[2] = {true, true};
  bool progressOwned = true;
  // Unlocked abilities (playable, ability).
  std::set<std::pair<int32_t, int32_t>> unlocked;
};
PlatformRigState& RigState();

class PlatformRigTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // False: the written GameStateCtrl and SettingsState take the recorder's
  // and the probes' places (m_gameState, m_settingsProbe).
  virtual bool UsesRecorder() const { return true; }
  void Start(int32_t platform);
  // Pads polled in every Frame from here on (after Start).
  void UsePads();
  // Pad 0's buttons (XINPUT_GAMEPAD_*) go down for one frame.
  void Press(uint16_t buttons);
  // The description of the warning the window shows, -1 for none.
  int32_t ShownWarningText();
  void Frame(float seconds = 0.1f);
  // The archive's next save, load or list (the worker's operations) waits at
  // its start, before any result, until FinishArchive(). Call it while no
  // operation runs.
  void HoldArchive();
  // Lets a held operation go on, then waits until the worker has ended.
  void FinishArchive();
  // The journal so far, emptied.
  std::vector<std::string> TakeJournal();
  int32_t Operation();
  std::string SlotFile(int32_t saveType);
  std::vector<uint32_t> Serialized(Entity* root);
  template <typename T>
  T Prop(Entity* e, const char* name) {
    return m_kit->Kit().Property<T>(e, name);
  }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    m_kit->Kit().SetPropertyValue(e, name, value);
  }

  static const int32_t kRigMenuSelect = 2, kRigMenuBack = 3, kRigPadA = 10, kRigPadB = 11;

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<KitPads> m_pads;
  gameflowdoubles::WarningWindow m_warnings;
  int32_t m_platformId = 1;
  ScopedTempDir m_dir;
  PlatformNode* m_platform = nullptr;
  Entity* m_gameState = nullptr;
  Entity* m_settingsProbe = nullptr;
  Entity* m_progressProbe = nullptr;
  Entity* m_platformCtrl = nullptr;
  Entity* m_saveDevice = nullptr;
  Entity* m_userChange = nullptr;
  Entity* m_startup = nullptr;
  Entity* m_master = nullptr;
  Entity* m_level = nullptr;
  bool m_archiveUp = false;
  std::unique_ptr<HeldArchiveOperation> m_archiveHold;
};
