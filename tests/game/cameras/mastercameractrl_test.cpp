// MasterCameraCtrl (118): its registration against the tables, its entry in
// the player library, and the split-screen layout: each player's camera
// controller follows its player's enabled flag and gets a viewport by the
// player's list position, for one to four enabled players.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

REGISTRATION_TABLE(118) {
  return {{"MasterCameraCtrl", 118, "Node", nullptr, false, false},
          {{"m_nSplitBorder", "number", nullptr, "control=slider|min=0.0|max=20.0|caption=Split border size (pixels)", 3}},
          {{"_root", EXPECT_ROOT, 3,
            {"i:integer", "inumactiveplayers:integer", "isplitscreentype:integer", "vscreensize:vector", "nw:number",
             "nh:number", "tx2:truth", "ty2:truth", "ecamera:Entity", "startpos:vector"},
            -1, 0, 118},
           {"command_refresh_viewports", EXPECT_HANDLER, 3, {}, 0, 0, 118},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 118}}};
}

struct MasterRect {
  int x, y, w, h;
  bool operator==(const MasterRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& out, const MasterRect& r) {
  return out << "(" << r.x << ", " << r.y << ") " << r.w << " x " << r.h;
}

class MasterCameraCtrlTest : public CameraTest {
protected:
  void SetUp() override {
    CameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Screen(1280, 720);
    m_master = Make("MasterCameraCtrl", "master");
    ASSERT_NE(nullptr, m_master);
    Kit().Send(m_master, "initialize_local");
    Set(m_master, "m_nSplitBorder", 4.0f);
    // Four players: PlayerCtrl entries keep their controller as their
    // camera; the third entry is a state manager, which names it
    // _eCameraCtrl.
    for (int k = 0; k < 4; ++k) {
      const std::string name = "player" + std::to_string(k);
      m_cameras[k] = m_kit->MakeNode("Camera", (name + " camera").c_str());
      m_players[k] = Make(k == 2 ? "CharacterCameraStateManager" : "PlayerCtrl", name.c_str());
      Set(m_players[k], k == 2 ? "_eCameraCtrl" : "m_eCamera", m_cameras[k]);
    }
  }
  // The player list: the first count players.
  void Players(int count) {
    ScriptList<EntityRef> list = Get<ScriptList<EntityRef>>(m_manager, "m_ePlayerCtrlList");
    list.Resize(count);
    for (int k = 0; k < count; ++k) list[k] = EntityRef(m_players[k]);
  }
  void Enable(std::vector<bool> enabled) {
    for (size_t k = 0; k < enabled.size(); ++k) Set(m_players[k], "enabled", bool(enabled[k]));
  }
  void Refresh() { ASSERT_TRUE(Kit().Send(m_master, "command_refresh_viewports")); }
  MasterRect Rect(int k) {
    return {Get<int32_t>(m_cameras[k], "viewportPositionX"), Get<int32_t>(m_cameras[k], "viewportPositionY"),
            Get<int32_t>(m_cameras[k], "viewportWidth"), Get<int32_t>(m_cameras[k], "viewportHeight")};
  }

  Entity* m_master = nullptr;
  Entity* m_players[4] = {};
  Entity* m_cameras[4] = {};
};

TEST_F(MasterCameraCtrlTest, RegistersAndEntersThePlayerLibrary) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(118));
  EXPECT_EQ(m_master, Ref(m_kit->Library(16), "m_eMasterCameraCtrl"));
}

// 1280 x 720 with a border of 4: halves 1280 x 358 for two players,
// quarters 638 x 358 for three or four, the full screen for one.
TEST_F(MasterCameraCtrlTest, SplitsTheScreenByTheNumberOfEnabledPlayers) {
  struct Case {
    int players;
    std::vector<MasterRect> rects;
  };
  const Case cases[] = {
      {1, {{0, 0, 1280, 720}}},
      {2, {{0, 0, 1280, 358}, {0, 362, 1280, 358}}},
      {3, {{0, 0, 638, 358}, {642, 0, 638, 358}, {0, 362, 638, 358}}},
      {4, {{0, 0, 638, 358}, {642, 0, 638, 358}, {0, 362, 638, 358}, {642, 362, 638, 358}}},
  };
  for (const Case& c : cases) {
    Players(c.players);
    Enable(std::vector<bool>(c.players, true));
    Refresh();
    for (int k = 0; k < c.players; ++k) {
      EXPECT_EQ(c.rects[k], Rect(k)) << c.players << " players, player " << k;
      EXPECT_TRUE(Get<bool>(m_cameras[k], "enabled")) << k;
    }
  }
}

// A disabled player's controller is switched off and still gets the
// rectangle of its list position; the layout starts afresh every refresh.
TEST_F(MasterCameraCtrlTest, DisabledPlayersAndAFreshLayoutEachRefresh) {
  Players(3);
  Enable({true, true, false});
  Refresh();
  EXPECT_FALSE(Get<bool>(m_cameras[2], "enabled"));
  EXPECT_TRUE(Get<bool>(m_cameras[0], "enabled"));
  EXPECT_EQ((MasterRect{0, 362, 1280, 358}), Rect(1));
  EXPECT_EQ((MasterRect{0, 362, 1280, 358}), Rect(2));
  Enable({true, true, true});
  Refresh();
  EXPECT_EQ((MasterRect{642, 0, 638, 358}), Rect(1));
  // After the three-player split, one enabled player at index 1.
  Enable({false, true, false});
  Refresh();
  EXPECT_EQ((MasterRect{0, 0, 1280, 720}), Rect(1));
  EXPECT_FALSE(Get<bool>(m_cameras[0], "enabled"));
  EXPECT_TRUE(Get<bool>(m_cameras[1], "enabled"));
}

// An entry without a controller is neither enabled nor laid out, and the
// others are laid out as before.
TEST_F(MasterCameraCtrlTest, EntriesWithoutAControllerAreSkipped) {
  Players(2);
  Set(m_players[1], "m_eCamera", static_cast<Entity*>(nullptr));
  Enable({true, true});
  Set(m_cameras[1], "viewportPositionX", 77);
  Refresh();
  EXPECT_EQ((MasterRect{0, 0, 1280, 358}), Rect(0));
  EXPECT_EQ(77, Get<int32_t>(m_cameras[1], "viewportPositionX"));
}

}  // namespace
}  // namespace cameratest
