// The night-vision overlay on a real Sprite: its entry in ProjectLib, its
// viewport node handed to a recording viewport entity manager and carried by
// the camera of the second hero's real player control, and its left anchor
// by game mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sprite.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

const int kNvisHeroIndex = 676;
const int kNvisManagerIndex = 677;

// A hero: a pivot holding its player control.
struct NvisHero : ScriptModule<NvisHero> {};
const NvisHero::Property<EntityRef> kNvisHeroPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr};
struct NvisHeroRoot : NvisHero::Block<NvisHeroRoot> {};

// The viewport entity manager: records each node and viewport it is given.
struct NvisManager : ScriptModule<NvisManager> {};
const NvisManager::Property<ScriptList<EntityRef>> kNvisAddedNodes{"added_nodes:list(entity)", nullptr, nullptr};
const NvisManager::Property<ScriptList<int32_t>> kNvisAddedViewports{"added_viewports:list(integer)", nullptr, nullptr};
struct NvisManagerRoot : NvisManager::Block<NvisManagerRoot> {
  void OnAdd(EntityRef eNode, int32_t iViewport) {
    Property(kNvisAddedNodes).PushBack(eNode);
    Property(kNvisAddedViewports).PushBack(iViewport);
  }
};
constexpr ScriptMessage<void(EntityRef, int32_t)> kNvisAddEntity{"command_add_entity(eNode:entity,iViewport:integer)"};

class NightVisionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_kit.Start());
    ASSERT_NE(nullptr, RegisterScriptModule<NvisHero>(ScriptModuleHeader("NvisHero", kNvisHeroIndex).Base("PivotNode"),
                                                      {RootBlock<NvisHeroRoot>()}));
    ASSERT_NE(nullptr, RegisterScriptModule<NvisManager>(
                           ScriptModuleHeader("NvisManager", kNvisManagerIndex).Base("Node"),
                           {RootBlock<NvisManagerRoot>(), On<&NvisManagerRoot::OnAdd>(kNvisAddEntity)}));
    m_manager = m_kit.Make("NvisManager", "viewport entities");
    Kit().SetPropertyValue(m_kit.Library(24), "g_eViewportEntityManager", EntityRef(m_manager));
    m_node = m_kit.MakeNode("PivotNode", "viewport node", m_kit.Scene());
    for (int i = 0; i < 2; ++i) {
      m_hero[i] = m_kit.Make("NvisHero", i == 0 ? "korvane" : "brannock", "PivotNode", m_kit.Scene());
      m_ctrl[i] = m_kit.Make("PlayerCtrl", i == 0 ? "control0" : "control1");
      m_camera[i] = m_kit.MakeNode("PivotNode", i == 0 ? "camera0" : "camera1", m_kit.Scene());
      Kit().SetPropertyValue(m_ctrl[i], "m_eCamera", EntityRef(m_camera[i]));
    }
  }
  ScriptKit& Kit() { return m_kit.Kit(); }
  Entity* Overlay(const char* name, Entity* node) {
    Entity* e = m_kit.Make("NightVision", name, "Sprite", m_kit.Scene());
    if (node) Kit().SetPropertyValue(e, "_eViewportNode", EntityRef(node));
    CastToSprite(e)->SetAnchor(0, kUntouched);
    Kit().Send(e, "initialize_external");
    return e;
  }
  void AddHero(int i, bool withCtrl) {
    if (withCtrl) Kit().SetPropertyValue(m_hero[i], "m_ePlayerCtrl", EntityRef(m_ctrl[i]));
    Kit().Property<ScriptList<EntityRef>>(m_kit.Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(m_hero[i]));
  }
  void SetMode(int32_t mode) { Kit().SetPropertyValue(m_kit.Library(23), "g_iGameMode", mode); }
  Entity* Published() {
    return PropertyRef<EntityRef>(m_kit.Library(23), projectlib::kNightVision.GetModule(), projectlib::kNightVision.GetIndex())
        .Get()
        .Get();
  }
  static float LeftAnchor(Entity* e) { return CastToSprite(e)->GetAnchor(0); }
  static Entity* Parent(Entity* node) { return static_cast<PivotNode*>(node)->GetTransformParent(); }
  void Frames(int n) { m_kit.StepFrames(n, 1.0f / 60.0f); }

  static constexpr float kUntouched = 0.25f;
  GameModuleKit m_kit;
  Entity* m_manager = nullptr;
  Entity* m_node = nullptr;
  Entity* m_hero[2] = {nullptr, nullptr};
  Entity* m_ctrl[2] = {nullptr, nullptr};
  Entity* m_camera[2] = {nullptr, nullptr};
};

// Start publishes the overlay and gives its node to viewport 1 only;
// removal clears only the overlay's own entry.
TEST_F(NightVisionTest, StartPublishesAndHandsTheNodeToTheSecondViewport) {
  Entity* overlay = Overlay("night vision", m_node);
  EXPECT_EQ(overlay, Published());
  const ScriptList<EntityRef> nodes = Kit().Property<ScriptList<EntityRef>>(m_manager, "added_nodes");
  const ScriptList<int32_t> viewports = Kit().Property<ScriptList<int32_t>>(m_manager, "added_viewports");
  ASSERT_EQ(1, nodes.Size());
  EXPECT_EQ(m_node, nodes[0].Get().Get());
  EXPECT_EQ(1, viewports[0].Get());

  // Without a viewport node nothing goes to the manager.
  Entity* bare = Overlay("bare", nullptr);
  EXPECT_EQ(1, Kit().Property<ScriptList<EntityRef>>(m_manager, "added_nodes").Size());
  EXPECT_EQ(bare, Published());
  Kit().Send(overlay, "deinitialize");
  EXPECT_EQ(bare, Published()) << "another overlay's entry is not cleared";
  Kit().Send(bare, "deinitialize");
  EXPECT_EQ(nullptr, Published());
}

// Until the second hero and its player control exist the overlay changes
// nothing; then its node hangs below that hero's camera and the anchor
// follows the game mode, frame by frame.
TEST_F(NightVisionTest, WaitsForTheSecondHeroThenFollowsItsCameraAndTheGameMode) {
  SetMode(3);
  Entity* overlay = Overlay("night vision", m_node);
  Entity* scenic = Parent(m_node);
  AddHero(0, true);
  Frames(3);
  EXPECT_FLOAT_EQ(kUntouched, LeftAnchor(overlay)) << "one hero only";
  AddHero(1, false);
  Frames(3);
  EXPECT_FLOAT_EQ(kUntouched, LeftAnchor(overlay)) << "second hero without a player control";
  EXPECT_EQ(scenic, Parent(m_node));

  Kit().SetPropertyValue(m_hero[1], "m_ePlayerCtrl", EntityRef(m_ctrl[1]));
  Frames(1);
  EXPECT_EQ(m_camera[1], Parent(m_node)) << "the second hero's camera, not the first's";
  EXPECT_FLOAT_EQ(0.5f, LeftAnchor(overlay));

  struct Case {
    int32_t mode;
    float anchor;
  };
  for (const Case& c : {Case{1, 0.0f}, Case{3, 0.5f}, Case{2, 0.0f}, Case{3, 0.5f}}) {
    SetMode(c.mode);
    Frames(1);
    EXPECT_FLOAT_EQ(c.anchor, LeftAnchor(overlay)) << "mode " << c.mode;
  }

  // A new camera is taken up; a control without one leaves the node hanging.
  Kit().SetPropertyValue(m_ctrl[1], "m_eCamera", EntityRef(m_camera[0]));
  Frames(1);
  EXPECT_EQ(m_camera[0], Parent(m_node));
  Kit().SetPropertyValue(m_ctrl[1], "m_eCamera", EntityRef());
  Frames(1);
  EXPECT_EQ(m_camera[0], Parent(m_node));
}

// An overlay without a viewport node still anchors itself.
TEST_F(NightVisionTest, WithoutAViewportNodeOnlyTheAnchorIsSet) {
  SetMode(1);
  AddHero(0, true);
  AddHero(1, true);
  Entity* overlay = Overlay("night vision", nullptr);
  Frames(2);
  EXPECT_FLOAT_EQ(0.0f, LeftAnchor(overlay));
  EXPECT_NE(m_camera[1], Parent(m_node));
}

REGISTRATION_TABLE(41) {
  return {{"NightVision", 41, "Sprite", nullptr, false, false},
          {{"_eViewportNode", "Entity", nullptr, "control=entityref", 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 41},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 41},
           {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 41},
           {"StateMain", EXPECT_STATE, 1, {"ecamera:Entity"}, -1, 0, 41}}};
}

TEST(NightVisionRegistration, MatchesItsTable) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(41));
}

}  // namespace
