// SceneCtrlLib (module 13): its registration, and its entries as their
// writers and readers use them: the scene controls write their entries by
// name, the readers (the input control, the player control, the character
// definitions) find the master and level scene controls at the library's
// second and third cells; LockMenuInput sets the menus' input lock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/common/stublibraries.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace scenectrllibtest {

const int kSceneCtrlLib = 13;

REGISTRATION_TABLE(13) {
  const std::vector<ExpectedProperty> properties = {
      {"g_eMasterScope", "Entity", nullptr, nullptr, 3},
      {"g_eMasterSceneCtrl", "Entity", nullptr, nullptr, 3},
      {"g_eLevelSceneCtrl", "Entity", "", nullptr, 3},
      {"g_eMainMenuSceneCtrl", "Entity", nullptr, nullptr, 3},
      {"g_eSceneCtrlList", "list(Entity)", nullptr, nullptr, 3},
      {"g_tMenuInputLocked", "truth", "false", nullptr, 3},
      {"g_tIngameMenuOpen", "truth", "false", nullptr, 3},
  };
  return {{"SceneCtrlLib", 13, "Node", nullptr, true, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 13},                          // 0
              {"LockMenuInput", EXPECT_FUNCTION, 3, {"tLock:truth"}, -1, 0, 13},  // 1
          }};
}

class SceneCtrlLibTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
    m_library = m_kit->Library(kSceneCtrlLib);
    ASSERT_NE(m_library, nullptr);
  }
  template <typename T>
  T Entry(const char* name) {
    return m_kit->Kit().Property<T>(m_library, name);
  }
  void SetEntry(const char* name, Entity* value) { m_kit->Kit().SetPropertyValue(m_library, name, EntityRef(value)); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_library = nullptr;
};

TEST_F(SceneCtrlLibTest, RegistersItsEntriesAndLockFunctionAsItsTableGives) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(kSceneCtrlLib));
  EXPECT_FALSE(Entry<bool>("g_tMenuInputLocked"));
  EXPECT_FALSE(Entry<bool>("g_tIngameMenuOpen"));
  EXPECT_EQ(nullptr, Entry<Entity*>("g_eLevelSceneCtrl"));
}

// What the controls write by name the readers find at its cells, and an
// entry written once stays (the library outlives the scenes).
TEST_F(SceneCtrlLibTest, TheSceneControlsEntriesReachTheReadersAtTheirCells) {
  Entity* master = m_kit->Make("Node", "master scene control");
  Entity* level = m_kit->Make("Node", "level scene control");
  EXPECT_EQ(nullptr, SceneCtrlLibMasterSceneCtrl().Get());
  SetEntry("g_eMasterSceneCtrl", master);
  SetEntry("g_eLevelSceneCtrl", level);
  EXPECT_EQ(master, SceneCtrlLibMasterSceneCtrl().Get());
  EXPECT_EQ(level, SceneCtrlLibLevelSceneCtrl().Get());
  SetEntry("g_eLevelSceneCtrl", nullptr);
  EXPECT_EQ(nullptr, SceneCtrlLibLevelSceneCtrl().Get());
  EXPECT_EQ(master, SceneCtrlLibMasterSceneCtrl().Get());
}

TEST_F(SceneCtrlLibTest, LockMenuInputSetsAndClearsTheMenusLock) {
  for (bool lock : {true, true, false}) {
    ValueCell cells[4] = {};
    ASSERT_TRUE(CallLibraryMember<void>(cells, kSceneCtrlLib, 1, lock));
    EXPECT_EQ(lock, Entry<bool>("g_tMenuInputLocked"));
    EXPECT_FALSE(Entry<bool>("g_tIngameMenuOpen"));
  }
}

}  // namespace scenectrllibtest
