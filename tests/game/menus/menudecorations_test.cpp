// MenuSoundInit (66), MenuButtonPulsate (70), MenuBackground (69) and
// Menu3DSprite (83): their registrations; the sound table of eight entries
// with 0, 6 and 7 set; the pulse by real frame time, a new target restoring
// the old one exactly, stop and reset restoring, a target without opacity
// not pulsed; the panel's heading slot; the 3D sprite placed before the
// first player's camera by its screen rectangle and layer, 2D without one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "libs/adapter/dx9/gfx.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace menudecorationstest {

using Lines = std::vector<std::string>;

REGISTRATION_TABLE(66) {
  return {{"MenuSoundInit", 66, "Node", nullptr, false, false},
          {
              {"_eSilentSound", "Entity", nullptr, "control=entityref|caption=Silent", 0},
              {"_eClickSound", "Entity", nullptr, "control=entityref|caption=Click", 0},
              {"_eChangeSelectionSound", "Entity", nullptr, "control=entityref|caption=Change selection", 0},
          },
          {
              {"_root", EXPECT_ROOT, 3, {"i:integer"}, -1, 0, 66},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 66},
          }};
}

REGISTRATION_TABLE(70) {
  return {{"MenuButtonPulsate", 70, "Node", nullptr, false, false},
          {
              {"_eTarget", "Entity", nullptr, nullptr, 0},
              {"_nOriginalOpacity", "number", nullptr, nullptr, 0},
          },
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 70},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 70},
              {"StateActive", EXPECT_STATE, 3, {}, -1, 0, 70},
              {"command_start_pulsate(Entity)", EXPECT_HANDLER, 3, {"eTarget:Entity"}, 2, 0, 70},
              {"StatePulse", EXPECT_STATE, 3, {"_ntotaltime:number", "_tpausepulse:truth"}, -1, 0, 70},
              {"command_start_pulsate(Entity)", EXPECT_HANDLER, 3, {"eTarget:Entity"}, 4, 0, 70},
              {"command_reset", EXPECT_HANDLER, 3, {}, 4, 0, 70},
              {"command_stop_pulsate(Entity)", EXPECT_HANDLER, 3, {"eTarget:Entity"}, 4, 0, 70},
              {"SetPulseTarget", EXPECT_FUNCTION, 1, {"eTarget:Entity", "<return>:truth"}, -1, 0, 70},
          }};
}

REGISTRATION_TABLE(69) {
  return {{"MenuBackground", 69, "Node", nullptr, false, false},
          {
              {"_iHeadingTextSlot", "integer", nullptr, "control=string|caption=Heading textslot", 1},
              {"_eHeading", "Entity", nullptr, nullptr, 0},
          },
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 69},
              {"UpdateSetupValue", EXPECT_FUNCTION, 1, {}, -1, 0, 69},
              {"ResolveReferences", EXPECT_FUNCTION, 1, {}, -1, 0, 69},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 69},
              {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0, 0, 69},
              {"FilterExposedProperties(list(PropertyInstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0,
               69},
          }};
}

REGISTRATION_TABLE(83) {
  return {{"Menu3DSprite", 83, "Sprite", nullptr, false, false},
          {},
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 83},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 83},
              {"DotDiv", EXPECT_FUNCTION, 1, {"v1:vector", "v2:vector", "<return>:vector"}, -1, 0, 83},
              {"DotMul", EXPECT_FUNCTION, 1, {"v1:vector", "v2:vector", "<return>:vector"}, -1, 0, 83},
              {"StateMain", EXPECT_STATE, 1,
               {"vresolution:vector", "vorgspriteoffset:vector", "vorgspritesize:vector", "vorgpos:vector",
                "vorgsize:vector", "ecamera:Entity", "eplayable:Entity", "nz:number"},
               -1, 0, 83},
          }};
}

class MenuDecorationsTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }
  Entity* Sprite(const char* name, float opacity) {
    Entity* sprite = m_kit->MakeNode("Sprite", name);
    Set(sprite, "opacity", opacity);
    return sprite;
  }
  void Start(Entity* pulse, Entity* target) {
    Kit().SendValues(pulse, "command_start_pulsate(entity)", EntityRef(target));
  }
  void Stop(Entity* pulse, Entity* target) {
    Kit().SendValues(pulse, "command_stop_pulsate(entity)", EntityRef(target));
  }

  std::unique_ptr<GameModuleKit> m_kit;
};

TEST_F(MenuDecorationsTest, RegistrationsMatchTheirTables) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(66));
  EXPECT_EQ(Lines(), CheckRegisteredModule(70));
  EXPECT_EQ(Lines(), CheckRegisteredModule(69));
  EXPECT_EQ(Lines(), CheckRegisteredModule(83));
}

// The panel's "Heading" (a descendant) shows its text slot from the start;
// in the editor the heading is found when it is not known yet.
TEST_F(MenuDecorationsTest, TheBackgroundsHeadingShowsItsTextSlot) {
  Entity* panel = Make("MenuBackground", "panel");
  Entity* group = m_kit->MakeNode("Node", "group", CastToNodeClass(panel));
  Entity* heading = m_kit->MakeNode("TextBox", "Heading", CastToNodeClass(group));
  Set(panel, "_iHeadingTextSlot", 12);
  Kit().Send(panel, "initialize_local");
  EXPECT_EQ(heading, Ref(panel, "_eHeading"));
  EXPECT_EQ(12, CastToTextBox(heading)->GetTextSlotIndex());
  Entity* edited = Make("MenuBackground", "edited");
  Entity* editedHeading = m_kit->MakeNode("TextBox", "Heading", CastToNodeClass(edited));
  Set(edited, "_iHeadingTextSlot", 7);
  Kit().Send(edited, "stopmode_begin");
  EXPECT_EQ(editedHeading, Ref(edited, "_eHeading"));
  EXPECT_EQ(7, CastToTextBox(editedHeading)->GetTextSlotIndex());
  Set(edited, "_iHeadingTextSlot", 9);
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> none;
  Kit().SendValues(edited, "FilterExposedProperties(list(propertyinstance))", none.Get());
  EXPECT_EQ(9, CastToTextBox(editedHeading)->GetTextSlotIndex());
}

// On a 1280 x 720 screen a sprite at pixel (640.25, 360.25) of size (0, 0)
// stands at the view's centre (vorgpos (0, 0, 1) before centring) at depth
// (63 - layer) x 0.001 + the near clip + 0.1 before the first player's
// camera, drawn in 3D; its size the unprojected pixel; without a camera it
// is its 2D self again.
TEST_F(MenuDecorationsTest, TheThreeDSpriteStandsBeforeThePlayersCamera) {
  std::unique_ptr<Gfx> gfx(Gfx::GetInstance() ? nullptr : CreateGfx(1280, 720, 1280, 720, 0));
  ASSERT_NE(nullptr, Gfx::GetInstance());
  ASSERT_EQ(1280, Gfx::GetInstance()->GetScreenWidth());
  Entity* camera = m_kit->MakeNode("Camera", "camera");
  Set(camera, "nearClip", 0.5f);
  Entity* player = Make("PlayerCtrl", "player");
  Set(player, "m_eCamera", camera);
  Entity* hero = Make("CharacterRoot", "hero", "PivotNode");
  Set(hero, "m_ePlayerCtrl", player);
  Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(hero));
  for (const int layer : {63, 60}) {
    const std::string at = "layer " + std::to_string(layer);
    Entity* logo = Make("Menu3DSprite", "logo", "Sprite");
    ::Sprite* sprite = CastToSprite(logo);
    sprite->Set3D(false);
    sprite->SetSpriteSize(Vector(0, 0, 0));
    sprite->SetPixelOffset(Vector(640.25f, 360.25f, 0));
    sprite->SetPriorityLayer(layer);
    Kit().Send(logo, "initialize_local");
    m_kit->StepFrames(2, 1.0f / 60.0f);
    EXPECT_TRUE(Get<bool>(logo, "useRealtime")) << at;
    EXPECT_TRUE(sprite->Is3D()) << at;
    EXPECT_EQ(camera, Ref(logo, "transformParent")) << at;
    auto unproject = [&](const Vector& v) {
      ValueCell cells[8] = {};
      SetCellVector(cells + 3, v);
      Kit().Send(camera, "unproject(vector):vector", cells);
      return GetCellVector(cells);
    };
    const float nz = (63 - layer) * 0.001f + 0.5f + 0.1f;
    // The pixel's size in view units, and its centre half of it from (0, 0, 1).
    const Vector pixel(2.0f * 0.5f / 1280.0f, 2.0f * 0.5f / 720.0f, 0.0f);
    const Vector centre = unproject(Vector(0.5f * pixel.x, -0.5f * pixel.y, 1.0f)) * nz;
    const Vector local = Get<Vector>(logo, "localPos");
    EXPECT_NEAR(centre.x, local.x, 1e-6f) << at;
    EXPECT_NEAR(centre.y, local.y, 1e-6f) << at;
    EXPECT_NEAR(nz, local.z, 1e-6f) << at;
    const Vector size = unproject(pixel) * nz;
    EXPECT_NEAR(size.x, sprite->GetSpriteSize().x, 1e-6f) << at;
    EXPECT_NEAR(size.y, sprite->GetSpriteSize().y, 1e-6f) << at;
    DeleteEntity(logo);
  }
  // Without a player control: the camera the scene renders through; without
  // that either, the sprite is its 2D self again.
  Set(hero, "m_ePlayerCtrl", EntityRef());
  Entity* flat = Make("Menu3DSprite", "flat", "Sprite");
  CastToSprite(flat)->Set3D(false);
  CastToSprite(flat)->SetSpriteSize(Vector(40, 20, 0));
  CastToSprite(flat)->SetPixelOffset(Vector(100, 50, 0));
  Kit().Send(flat, "initialize_local");
  m_kit->StepFrames(3, 1.0f / 60.0f);
  ValueCell cells[2] = {};
  Kit().Send(m_kit->Scene(), "GetCurrentCamera:entity", cells);
  Entity* sceneCamera = static_cast<Entity*>(GetCellPointer(cells));
  ASSERT_NE(nullptr, sceneCamera);
  EXPECT_EQ(sceneCamera, Ref(flat, "transformParent"));
  EXPECT_TRUE(CastToSprite(flat)->Is3D());
  DeleteEntity(sceneCamera);
  m_kit->Step(1.0f / 60.0f);
  EXPECT_FALSE(CastToSprite(flat)->Is3D());
  EXPECT_NEAR(40.0f, CastToSprite(flat)->GetSpriteSize().x, 1e-3f);
  EXPECT_NEAR(100.0f, CastToSprite(flat)->GetPixelOffset().x, 1e-3f);
}

TEST_F(MenuDecorationsTest, TheSoundTableHasEightEntriesWithThreeSet) {
  Entity* init = Make("MenuSoundInit", "sounds");
  Entity* silent = m_kit->MakeNode("Node", "silent");
  Entity* click = m_kit->MakeNode("Node", "click");
  Entity* change = m_kit->MakeNode("Node", "change");
  Set(init, "_eSilentSound", silent);
  Set(init, "_eClickSound", click);
  Set(init, "_eChangeSelectionSound", change);
  Kit().Send(init, "initialize_local");
  const ScriptList<EntityRef> sounds = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(18), "g_eMenuSoundList");
  ASSERT_EQ(8, sounds.Size());
  const Entity* expected[8] = {silent, nullptr, nullptr, nullptr, nullptr, nullptr, click, change};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], sounds[i].Get().Get()) << i;
}

// (cos(8 t) x 0.3 + 0.7) x the original opacity, t summed from the real
// frame times; B taken over from A gives A its opacity back exactly.
TEST_F(MenuDecorationsTest, ThePulseFollowsRealTimeAndRestoresEachTarget) {
  Entity* pulse = Make("MenuButtonPulsate", "pulse");
  Set(pulse, "useRealtime", true);  // as the scene data sets it for menus
  Kit().Send(pulse, "initialize_local");
  EXPECT_EQ(pulse, Ref(m_kit->Library(18), "g_eButtonPulsate"));
  Entity* a = Sprite("a", 0.8f);
  Entity* b = Sprite("b", 0.6f);
  Start(pulse, a);
  EXPECT_EQ(a, Ref(pulse, "_eTarget"));
  m_kit->SetTimeMultiplier(0.0f);
  float t = 0.0f;
  for (int i = 0; i < 3; ++i) {
    m_kit->Step(0.1f);
    t += 0.1f;
  }
  // The frame in which the pulse started adds no time of its own.
  t -= 0.1f;
  EXPECT_NEAR((std::cos(8.0f * t) * 0.3f + 0.7f) * 0.8f, Get<float>(a, "opacity"), 1e-4);
  EXPECT_GT(0.79f, Get<float>(a, "opacity"));
  Start(pulse, b);
  EXPECT_EQ(0.8f, Get<float>(a, "opacity"));
  EXPECT_EQ(b, Ref(pulse, "_eTarget"));
  m_kit->Step(0.1f);
  t += 0.1f;
  EXPECT_NEAR((std::cos(8.0f * t) * 0.3f + 0.7f) * 0.6f, Get<float>(b, "opacity"), 1e-4);
  EXPECT_EQ(0.8f, Get<float>(a, "opacity"));
  Stop(pulse, a);  // not the target: nothing
  EXPECT_EQ(b, Ref(pulse, "_eTarget"));
  Stop(pulse, b);
  EXPECT_EQ(0.6f, Get<float>(b, "opacity"));
  EXPECT_EQ(nullptr, Ref(pulse, "_eTarget"));
  m_kit->Step(0.1f);
  EXPECT_EQ(0.6f, Get<float>(b, "opacity"));
  // Reset restores too; a target without opacity is not pulsed.
  Start(pulse, a);
  m_kit->Step(0.1f);
  Kit().Send(pulse, "command_reset");
  EXPECT_EQ(0.8f, Get<float>(a, "opacity"));
  Entity* plain = m_kit->MakeNode("Node", "plain");
  Start(pulse, plain);
  m_kit->Step(0.1f);
  Start(pulse, a);
  m_kit->Step(0.1f);
  EXPECT_NE(0.8f, Get<float>(a, "opacity")) << "pulsing again";
  Start(pulse, plain);  // a failed switch ends the pulse and restores a
  EXPECT_EQ(0.8f, Get<float>(a, "opacity"));
  m_kit->Step(0.1f);
  EXPECT_EQ(0.8f, Get<float>(a, "opacity"));
}

}  // namespace menudecorationstest
