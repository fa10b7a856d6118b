// MenuSoundInit (66) and MenuButtonPulsate (70): their registrations; the
// sound table of eight entries with 0, 6 and 7 set; the pulse by real frame
// time, a new target restoring the old one exactly, stop and reset
// restoring, a target without opacity not pulsed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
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
