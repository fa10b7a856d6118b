/*
 * Starts the kit for each camera test and tears it down, with a graphics device made only when a
 * test calls Screen. BeforeStart runs between the kit's construction and its Start, and the event
 * control and manager are made once it runs.
 */
#include "tests/game/cameras/camerafixture.h"

#include "game/gameflow/playerlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/dx9/gfx.h"

namespace cameratest {

void CameraTest::SetUp() {
  m_kit.reset(new GameModuleKit());
  BeforeStart();
  ASSERT_TRUE(m_kit->Start());
  m_events = m_kit->MakeGameEventCtrl("events");
  m_manager = Make("PlayerManager", "manager");
  Set(m_kit->Library(16), "m_ePlayerManager", m_manager);
}

void CameraTest::TearDown() {
  // Deleting a null m_gfx does nothing, so tests that never call Screen need no check here.
  m_kit.reset();
  delete m_gfx;
  m_gfx = nullptr;
}

void CameraTest::Screen(int w, int h) {
  delete m_gfx;
  m_gfx = CreateGfx(w, h, w, h, 0);
  ASSERT_NE(m_gfx, nullptr);
  ASSERT_EQ(w, m_gfx->GetScreenWidth());
  ASSERT_EQ(h, m_gfx->GetScreenHeight());
}

void CameraTest::SetGameMode(int32_t mode) { Set(m_kit->Library(23), "g_iGameMode", mode); }
void CameraTest::SetSwap(bool swap) { Set(m_manager, "m_tkorvaneisplayer1", swap); }
Entity* CameraTest::Scene() { return static_cast<Entity*>(m_kit->Scene()); }
std::string CameraTest::NameOf(const Entity* e) { return e ? (e->GetName() ? e->GetName() : "") : "null"; }
Entity* CameraTest::SceneCamera(const char* name) { return Ref(Scene(), name); }

}  // namespace cameratest
