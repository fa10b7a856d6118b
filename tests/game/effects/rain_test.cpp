// The player rain on real PivotNodes with real emitters: its registrations
// with the written game-event control and the kit's viewport render handler
// double, the players taken in order from the written player controls'
// activation events, following the hero, the per-viewport visibility in
// co-op only, the emitters toggled, and a deactivation that drops only the
// rain of that player.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

const char* const kRainBroadcast = "command_broadcast_gameevent(integer,entity,integer,number,entity)";

class RainTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    RegisterEmitterNodeType();
    m_kit->UnregisterWhenClosing(&UnregisterEmitterNodeType);
    UseUseTriggerNeighbourDoubles(*m_kit);
    ASSERT_TRUE(m_kit->Start());
    MakeUseTriggerNeighbours(*m_kit);
    m_events = m_kit->MakeGameEventCtrl("events");
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i);
      Entity* def = m_kit->Make("CharacterDef", ("def" + n).c_str());
      Kit().SetPropertyValue(def, "m_icharactertype", i);
      m_hero[i] = m_kit->Make("CharacterRoot", ("hero" + n).c_str(), "PivotNode", m_kit->Scene());
      Kit().SetPropertyValue(m_hero[i], "m_eCharacterDef", EntityRef(def));
      m_ctrl[i] = m_kit->Make("PlayerCtrl", ("control" + n).c_str());
      Kit().SetPropertyValue(m_ctrl[i], "m_eCharacterRoot", EntityRef(m_hero[i]));
    }
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // A rain with an emitter, a plain node and a second emitter below it.
  Entity* Rain(const char* name) {
    Entity* rain = m_kit->Make("FXParticleSysRain", name, "PivotNode", m_kit->Scene());
    const std::string n(name);
    m_kit->MakeNode("EmitterNode", (n + " drops").c_str(), CastToNodeClass(rain));
    m_kit->MakeNode("PivotNode", (n + " mist").c_str(), CastToNodeClass(rain));
    m_kit->MakeNode("EmitterNode", (n + " splashes").c_str(), CastToNodeClass(rain));
    return rain;
  }
  void Start(Entity* rain) {
    Kit().Send(rain, "initialize_local");
    Kit().Send(rain, "initialize_external");
  }
  void Pair(Entity* a, Entity* b) {
    Kit().SetPropertyValue(a, "_eOtherRain", EntityRef(b));
    Kit().SetPropertyValue(b, "_eOtherRain", EntityRef(a));
  }
  void Event(int32_t id, Entity* sender) {
    Kit().SendValues(m_events, kRainBroadcast, id, EntityRef(sender), 0, 0.0f, EntityRef());
  }
  Entity* Follows(Entity* rain) { return Kit().Property<Entity*>(rain, "m_eCharacterRoot"); }
  bool Enabled(Entity* e) { return Kit().Property<bool>(e, "enabled"); }
  // "1" or "0" per child of node, in child order.
  std::string Visible(Entity* node) {
    std::string flags;
    for (Node* c = CastToNodeClass(node)->GetFirstChild(); c; c = c->GetNextSibling())
      flags += Kit().Property<bool>(c, "visible") ? "1" : "0";
    return flags;
  }
  void SetVisible(Entity* node, bool visible) {
    for (Node* c = CastToNodeClass(node)->GetFirstChild(); c; c = c->GetNextSibling()) Kit().SetPropertyValue(c, "visible", visible);
  }
  // What the viewport render handler does before a viewport renders.
  void Render(int32_t viewport, std::initializer_list<Entity*> listeners) {
    for (Entity* rain : listeners) Kit().SendValues(rain, "command_viewport_render_begin(integer)", viewport);
  }
  void SetMode(int32_t mode) { Kit().SetPropertyValue(m_kit->Library(23), "g_iGameMode", mode); }
  int Received(Entity* rain, int child, const char* message) {
    Node* c = CastToNodeClass(rain)->GetFirstChild();
    for (int i = 0; i < child && c; ++i) c = c->GetNextSibling();
    return Kit().CountReceived(c, message);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_events = nullptr;
  Entity* m_hero[2] = {};
  Entity* m_ctrl[2] = {};
};

// Start disables the node and registers for the two events and as a render
// listener; removal takes both back.
TEST_F(RainTest, RegistersAndUnregisters) {
  Entity* rain = Rain("rain");
  Start(rain);
  EXPECT_FALSE(Enabled(rain));
  EXPECT_EQ((std::vector<std::string>{"300 rain", "301 rain"}), m_kit->GameEventRegistrations(m_events));
  EXPECT_EQ((std::vector<std::string>{"viewports: command_add_viewport_render_listener(rain)"}), UseTriggerNeighbourLog());
  Kit().Send(rain, "deinitialize");
  EXPECT_EQ(std::vector<std::string>(), m_kit->GameEventRegistrations(m_events));
  EXPECT_EQ((std::vector<std::string>{"viewports: command_add_viewport_render_listener(rain)",
                                      "viewports: command_remove_viewport_render_listener(rain)"}),
            UseTriggerNeighbourLog());
}

// Two rains naming each other take the two players in activation order and
// follow their heroes; a rain without a partner takes none; the second
// player's deactivation drops only the second rain.
TEST_F(RainTest, TwoRainsTakeThePlayersInOrderAndDropOnlyTheirOwn) {
  Entity* r1 = Rain("r1");
  Entity* r2 = Rain("r2");
  Entity* lone = Rain("lone");
  Pair(r1, r2);
  for (Entity* r : {r1, r2, lone}) Start(r);
  Event(300, m_ctrl[0]);
  EXPECT_EQ(m_hero[0], Follows(r1));
  EXPECT_EQ(nullptr, Follows(r2)) << "its partner follows that hero";
  EXPECT_TRUE(Enabled(r1));
  EXPECT_FALSE(Enabled(r2));
  Event(300, m_ctrl[1]);
  EXPECT_EQ(m_hero[0], Follows(r1));
  EXPECT_EQ(m_hero[1], Follows(r2));
  EXPECT_TRUE(Enabled(r2));
  EXPECT_EQ(nullptr, Follows(lone));
  EXPECT_FALSE(Enabled(lone));

  Kit().SetPropertyValue(m_hero[0], "worldPos", Vector(1.0f, 2.0f, 3.0f));
  Kit().SetPropertyValue(m_hero[1], "worldPos", Vector(-4.0f, 0.0f, 6.0f));
  m_kit->StepFrames(3, 1.0f / 30.0f);
  EXPECT_EQ((Vector{1.0f, 2.0f, 3.0f}), Kit().Property<Vector>(r1, "worldPos"));
  EXPECT_EQ((Vector{-4.0f, 0.0f, 6.0f}), Kit().Property<Vector>(r2, "worldPos"));

  Event(301, m_ctrl[1]);
  EXPECT_EQ(m_hero[0], Follows(r1)) << "another player's deactivation";
  EXPECT_TRUE(Enabled(r1));
  EXPECT_EQ(nullptr, Follows(r2));
  EXPECT_FALSE(Enabled(r2));
  Kit().SetPropertyValue(m_hero[0], "worldPos", Vector(7.0f, 0.0f, 0.0f));
  m_kit->StepFrames(3, 1.0f / 30.0f);
  EXPECT_EQ((Vector{7.0f, 0.0f, 0.0f}), Kit().Property<Vector>(r1, "worldPos"));

  Event(300, m_ctrl[1]);
  EXPECT_EQ(m_hero[1], Follows(r2)) << "taken again";
}

// In co-op each viewport shows only its hero's rain; in a single-player mode
// nothing changes; the trigger stops the emitters, then starts them again.
TEST_F(RainTest, ViewportVisibilityInCoopAndTheTrigger) {
  Entity* r1 = Rain("r1");
  Entity* r2 = Rain("r2");
  Pair(r1, r2);
  Start(r1);
  Start(r2);
  Event(300, m_ctrl[0]);
  Event(300, m_ctrl[1]);
  SetMode(3);
  Render(0, {r1, r2});
  EXPECT_EQ("111", Visible(r1));
  EXPECT_EQ("000", Visible(r2));
  Render(1, {r1, r2});
  EXPECT_EQ("000", Visible(r1));
  EXPECT_EQ("111", Visible(r2));
  Render(2, {r1, r2});
  EXPECT_EQ("000", Visible(r1));
  EXPECT_EQ("111", Visible(r2));

  SetMode(1);
  SetVisible(r1, true);
  Render(1, {r1, r2});
  Render(0, {r2, r1});
  EXPECT_EQ("111", Visible(r1));
  EXPECT_EQ("111", Visible(r2)) << "single player: untouched";

  Kit().Send(r1, "command_trig");
  EXPECT_TRUE(Kit().Property<bool>(r1, "_tRainStopped"));
  EXPECT_EQ(1, Received(r1, 0, "stopEmitter"));
  EXPECT_EQ(1, Received(r1, 2, "stopEmitter"));
  EXPECT_EQ(0, Received(r1, 1, "stopEmitter")) << "not an emitter";
  Kit().Send(r1, "command_trig");
  EXPECT_FALSE(Kit().Property<bool>(r1, "_tRainStopped"));
  EXPECT_EQ(1, Received(r1, 0, "startEmitter"));
  EXPECT_EQ(1, Received(r1, 2, "startEmitter"));
  EXPECT_EQ(1, Received(r1, 0, "stopEmitter"));
  EXPECT_EQ(0, Received(r2, 0, "stopEmitter"));
}

REGISTRATION_TABLE(35) {
  const std::vector<std::string> event = {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"};
  return {{"FXParticleSysRain", 35, "PivotNode", nullptr, false, false},
          {{"m_eCharacterRoot", "Entity", nullptr, nullptr, 3},
           {"_tRainStopped", "truth", "false", nullptr, 0},
           {"_eOtherRain", "Entity", nullptr, "control=entityref", 0}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 35},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 35},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 35},
           {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 35},
           {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, event, 0, 0, 35},
           {"ShowMyRain", EXPECT_FUNCTION, 1, {}, -1, 0, 35},
           {"StateActive", EXPECT_STATE, 1, {"eactor:Entity", "iviewport:integer"}, -1, 0, 35},
           {"command_viewport_render_begin(integer)", EXPECT_HANDLER, 3, {"iViewport:integer"}, 6, 0, 35},
           {"command_trig", EXPECT_HANDLER, 3, {}, 6, 0, 35}}};
}

TEST(RainRegistration, MatchesItsTable) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(35));
}

}  // namespace
