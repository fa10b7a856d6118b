// CameraTool (153): its registration against the tables, and what only it
// does over the engine's physics (what it shares with DebugCameraTool is
// checked in boxgun_test.cpp): each box handed to the dynamic-objects
// controller with its texture sheet given the texture effects, and deleted
// from both lists when its ten seconds of game time are over.
#include <gtest/gtest.h>

#include <vector>

#include "game/effects/dynamicobjects_qrx.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/boxgunfixture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

REGISTRATION_TABLE(153) {
  return {{"CameraTool", 153, "Node", nullptr, false, false},
          {{"m_nMass", "number", "100.000000", "control=slider|min=0.0|max=1000.0|category=Box", 3},
           {"m_nvelocity", "number", "10.000000", "control=slider|min=0.0|max=1000.0|category=Box", 3},
           {"m_nSize", "number", "0.500000", "control=slider|min=0.0|max=10.0|category=Box", 3},
           {"m_nDelay", "number", "0.000000", "control=slider|min=0.0|max=5.0|category=Box", 3},
           {"m_tBlockFire", "truth", "false", "control=truth", 3},
           {"m_iSpecificEffectPackage", "integer", nullptr,
            "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=TextureEffects|caption=Collision Effect Type", 3},
           {"_HitInfoList", "list(PhysicsCastHitInfo)", nullptr, nullptr, 3},
           {"_ePhysicsWorld", "Entity", nullptr, nullptr, 3},
           {"_eControlSetup", "Entity", nullptr, nullptr, 3},
           {"_iFireId", "integer", nullptr, nullptr, 3},
           {"_eObject", "Entity", nullptr, nullptr, 3},
           {"_eObjectList", "list(Entity)", nullptr, nullptr, 3},
           {"_nTimeList", "list(number)", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 153},
           {"start", EXPECT_HANDLER, 3, {}, 0, 0, 153},
           {"StateMain", EXPECT_STATE, 3, {"vfrompos:vector", "i:integer"}, -1, 0, 153},
           {"Init", EXPECT_FUNCTION, 3, {}, -1, 0, 153}}};
}

class CameraToolTest : public BoxGunTest {
protected:
  CameraToolTest() : BoxGunTest(kCameraToolGun) {}
  void SetUp() override {
    BoxGunTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_dynamic = Make("DynamicObjectsEffectCtrl", "dynamic objects");
    Set(m_kit->Library(22), "g_eDynamicCollisionEffect", m_dynamic);
    Kit().WatchDeliveriesTo(m_dynamic, [this](const ScriptDelivery& d) {
      if (d.messageId == dynamicobjectseffectctrl::kAddDynamicObjectForSound.GetId()) m_handedOver.push_back(static_cast<Entity*>(GetCellEntity(d.cells + 1)));
    });
  }

  Entity* m_dynamic = nullptr;
  std::vector<Entity*> m_handedOver;
};

TEST_F(CameraToolTest, Registers) { EXPECT_EQ(Lines(), CheckRegisteredModule(153)); }

// Each box fired is handed to the dynamic-objects controller; the tool
// gives its texture sheet the script "TextureEffects", which lives on
// textures: the sheet keeps no script, so it has no effect type either.
TEST_F(CameraToolTest, HandsEachBoxToTheDynamicObjectsController) {
  MakePhysicsWorldAndControls();
  m_physics->Assets().MakeAsset(Texture::s_type, kGrayTexture);
  Entity* tool = StartTool();
  Set(tool, "m_iSpecificEffectPackage", 12);
  m_kit->Step(kGunStep);
  HoldFire(3);
  ASSERT_EQ(3u, Boxes(tool).size());
  for (Entity* box : Boxes(tool)) {
    Entity* sheet = nullptr;
    {
      ValueCell cell[1] = {};
      ASSERT_TRUE(Kit().Send(box, "GetTextureSheet:entity", cell));
      sheet = static_cast<Entity*>(GetCellEntity(cell));
    }
    ASSERT_NE(nullptr, sheet) << "the texture's sheet";
    EXPECT_STREQ("", sheet->GetScriptName());
    EXPECT_FALSE(Kit().Declares(sheet, "m_iSpecificEffectPackage"));
  }
  EXPECT_EQ(Boxes(tool), m_handedOver) << "each box handed to the dynamic-objects controller";
}

// Ten seconds of game time after it was fired a box is deleted and leaves
// both lists; the others keep their time.
TEST_F(CameraToolTest, DeletesEachBoxWhenItsTimeIsOver) {
  MakePhysicsWorldAndControls();
  Entity* tool = StartTool();
  m_kit->Step(kGunStep);  // the kit's first frame
  HoldFire(3);
  std::vector<EntityRef> fired;
  for (Entity* box : Boxes(tool)) fired.push_back(EntityRef(box));
  ASSERT_EQ(3u, fired.size());
  // The first box has 9 s left: 17 frames later 0.5 s.
  for (int frame = 0; frame < 17; ++frame) m_kit->Step(kGunStep);
  EXPECT_EQ((std::vector<float>{0.5f, 1.0f, 1.5f}), Times(tool));
  struct Case {
    size_t left;
    int gone;  // how many of the first boxes are gone
  };
  const Case cases[] = {{2, 1}, {1, 2}, {0, 3}};
  for (const Case& c : cases) {
    m_kit->Step(kGunStep);
    EXPECT_EQ(c.left, Boxes(tool).size());
    EXPECT_EQ(c.left, Times(tool).size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i < c.gone, fired[i].Get() == nullptr) << "box " << i;
  }
  // A slowed game slows the countdown.
  HoldFire(1);
  m_kit->SetTimeMultiplier(0.5f);
  m_kit->Step(kGunStep);
  EXPECT_EQ((std::vector<float>{9.75f}), Times(tool));
}

}  // namespace
}  // namespace cameratest
