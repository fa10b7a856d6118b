#pragma once
// The fixture of the camera modules' tests: the kit with the written camera
// library, base, controller and modifiers, the kit's camera doubles (types
// 0, 1, 3, 4, 5), the written game-event control and
// player manager, a graphics device of the size a test asks for, and calls
// of the camera library's members.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

class Gfx;

namespace cameratest {

using Lines = std::vector<std::string>;
const int kCameraLib = 25;

class CameraTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override;
  void TearDown() override;
  // The kit before Start (a fixture adds its doubles here).
  GameModuleKit& GameKit() override { return *m_kit; }
  // What a fixture adds to the kit before it starts.
  virtual void BeforeStart() {}

  // A graphics device of w x h pixels (the screen size the library reads).
  void Screen(int w, int h);
  void SetGameMode(int32_t mode);
  void SetSwap(bool swap);
  Entity* Scene();
  Entity* SceneCamera(const char* name);
  static std::string NameOf(const Entity* e);

  template <typename R, typename... A>
  R Lib(int member, const A&... args) {
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<R>(cells, kCameraLib, member, args...)) << member;
    if constexpr (!std::is_void<R>::value) return CellTraits<R>::Read(cells);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Gfx* m_gfx = nullptr;
  Entity* m_events = nullptr;
  Entity* m_manager = nullptr;
};

}  // namespace cameratest
