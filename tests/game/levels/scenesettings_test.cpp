// SceneSettings (module 289): its registration; the far clip it gives every
// camera the camera library lists, at initialize_local and at its button.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace scenesettingstest {

// Checks how a scene settings entity sets the far clip of cameras. The table gives the expected
// registration, and the fixture starts a new module kit for each test and puts cameras straight
// into library 25's list. The behaviour test then sends the entity its two messages and reads the
// far clips back from the cameras.
REGISTRATION_TABLE(289) {
  const std::vector<ExpectedProperty> properties = {
      {"m_nFarClipPlane", "number", "1000.000000", "control=slider|min=0.0|max=1000.0", 3},
      {"tApplySceneSettingsButton", "truth", nullptr,
       "control=button|name=Apply Scene Settings|msg=button_apply_scene_settings", 3},
  };
  // The two handlers name their block by its row, 0 for _root, so a row put before _root would
  // shift that index.
  return {{"SceneSettings", 289, "Node", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 289},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 289},
              {"button_apply_scene_settings", EXPECT_HANDLER, 3, {}, 0, 0, 289},
              {"ApplySceneSettings", EXPECT_FUNCTION, 1, {}, -1, 0, 289},
          }};
}

class SceneSettingsTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    // A fatal failure here keeps the test body from running, so tests may use m_kit unchecked.
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }
  Camera* MakeCamera(const char* name, float nearClip) {
    Camera* camera = static_cast<Camera*>(m_kit->MakeNode("Camera", name, static_cast<Node*>(m_kit->Scene())));
    camera->SetNearClip(nearClip);
    Kit().Property<ScriptList<EntityRef>>(m_kit->Library(25), "m_eCameraCtrlList").PushBack(EntityRef(camera));
    return camera;
  }
  std::unique_ptr<GameModuleKit> m_kit;
};

TEST_F(SceneSettingsTest, RegistersAsItsTableGives) { EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(289)); }

// Each listed camera takes the far clip, held 1 beyond its near clip;
// a camera the library does not list keeps its own.
TEST_F(SceneSettingsTest, EveryListedCameraTakesTheFarClipAtInitialisationAndAtTheButton) {
  Camera* a = MakeCamera("a", 0.5f);
  Camera* b = MakeCamera("b", 2.0f);
  Camera* unlisted = static_cast<Camera*>(m_kit->MakeNode("Camera", "unlisted", static_cast<Node*>(m_kit->Scene())));
  // 300 differs from every value applied below, so an unwanted write to this camera would show.
  unlisted->SetFarClip(300.0f);
  Entity* settings = Make("SceneSettings", "settings");
  Kit().Send(settings, "initialize_local");
  // The property has not been set yet, so 1000 is the default from the registration table.
  EXPECT_FLOAT_EQ(1000.0f, a->GetFarClip());
  EXPECT_FLOAT_EQ(1000.0f, b->GetFarClip());
  // At 2.5 the cameras part: a's floor is 0.5 + 1 = 1.5, so it takes 2.5, while b's is 2 + 1 = 3,
  // so it stays at 3.
  const struct {
    float farClip;
    float expectA;
    float expectB;
  } cases[] = {{0.0f, 1.5f, 3.0f}, {250.0f, 250.0f, 250.0f}, {2.5f, 2.5f, 3.0f}};
  for (const auto& c : cases) {
    Set(settings, "m_nFarClipPlane", c.farClip);
    Kit().Send(settings, "button_apply_scene_settings");
    EXPECT_FLOAT_EQ(c.expectA, a->GetFarClip()) << c.farClip;
    EXPECT_FLOAT_EQ(c.expectB, b->GetFarClip()) << c.farClip;
  }
  EXPECT_FLOAT_EQ(300.0f, unlisted->GetFarClip());
}

}  // namespace scenesettingstest
