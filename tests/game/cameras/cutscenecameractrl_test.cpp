// CutsceneCameraCtrl (119): its registration against the tables and its
// entry in the camera library. The camera tour's use of its three fades is
// tested with TriggerActionCamera.
#include <gtest/gtest.h>

#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

REGISTRATION_TABLE(119) {
  return {{"CutsceneCameraCtrl", 119, "Node", nullptr, false, false},
          {{"m_eFadectrlfull", "Entity", nullptr, "control=entityref|caption=Fade ctrl full", 3},
           {"m_eFadeCtrlKorvane", "Entity", nullptr, "control=entityref|caption=Fade ctrl BR", 3},
           {"m_eFadeCtrlBrannock", "Entity", nullptr, "control=entityref|caption=Fade ctrl KV", 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 119},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 119},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 119}}};
}

class CutsceneCameraCtrlTest : public CameraTest {};

// Loaded, it enters itself in CameraLib's first property, the last one
// loaded wins; its external start changes neither that entry nor its fades.
TEST_F(CutsceneCameraCtrlTest, EntersItselfInTheCameraLibrary) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(119));
  Entity* first = Make("CutsceneCameraCtrl", "first cutscene");
  Entity* second = Make("CutsceneCameraCtrl", "second cutscene");
  Entity* fade = m_kit->MakeNode("Node", "fade");
  ASSERT_TRUE(first && second && fade);
  EXPECT_EQ(nullptr, Ref(m_kit->Library(kCameraLib), "m_eCutsceneCameraCtrl"));
  Kit().Send(first, "initialize_local");
  EXPECT_EQ(first, Ref(m_kit->Library(kCameraLib), "m_eCutsceneCameraCtrl"));
  Kit().Send(second, "initialize_local");
  EXPECT_EQ(second, Ref(m_kit->Library(kCameraLib), "m_eCutsceneCameraCtrl"));
  Set(first, "m_eFadeCtrlKorvane", fade);
  Kit().Send(first, "initialize_external");
  EXPECT_EQ(second, Ref(m_kit->Library(kCameraLib), "m_eCutsceneCameraCtrl"));
  EXPECT_EQ(fade, Ref(first, "m_eFadeCtrlKorvane"));
  EXPECT_EQ(nullptr, Ref(first, "m_eFadectrlfull"));
  EXPECT_EQ(nullptr, Ref(first, "m_eFadeCtrlBrannock"));
}

}  // namespace
}  // namespace cameratest
