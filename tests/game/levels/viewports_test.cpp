// The viewport scripts: the render handler relaying the scene's per-viewport
// notice to its listeners in co-op, the node manager switching each
// viewport's nodes, and the light selector registering with it, becoming its
// player's ambient light and blending between two lights.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace viewportstest {

// What module 267 is expected to register. RegisterAsTheirTablesGive runs
// CheckRegisteredModule(267), and the check passes when it reports no lines. A changed handler
// signature, parameter name or property type in the script therefore has to be changed here too.
REGISTRATION_TABLE(267) {
  const std::vector<ExpectedProperty> properties = {{"_eListenerList", "list(Entity)", nullptr, nullptr, 3}};
  return {{"ViewportRenderHandler", 267, "Node", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {"etempent:Entity", "_forinlistvarindex0_:integer", "iindex:integer"}, -1, 0, 267},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 267},
              {"viewportRenderBegin(integer)", EXPECT_HANDLER, 3, {"viewport:integer"}, 0, 0, 267},
              {"command_add_viewport_render_listener(entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0, 0, 267},
              {"command_remove_viewport_render_listener(entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0, 0, 267},
              {"Init", EXPECT_FUNCTION, 1, {}, -1, 0, 267},
          }};
}

REGISTRATION_TABLE(268) {
  // _eEnableArray is a list of lists: the outer index is the viewport, the inner list holds the
  // nodes belonging to it. _iCurrentGameMode is the mode the manager last took up, which is how it
  // can tell a changed mode from an unchanged one.
  const std::vector<ExpectedProperty> properties = {
      {"_eEnableArray", "list(list(Entity))", nullptr, nullptr, 0},
      {"_iCurrentGameMode", "integer", nullptr, nullptr, 0},
  };
  return {{"ViewportNodeManager", 268, "Node", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {"igamemode:integer", "i:integer", "k:integer", "j:integer"}, -1, 0, 268},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 268},
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 268},
              {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3,
               {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0, 268},
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 268},
              {"command_viewport_render_begin(integer)", EXPECT_HANDLER, 3, {"iViewport:integer"}, 0, 0, 268},
              {"command_add_entity(entity,integer)", EXPECT_HANDLER, 3, {"eNode:Entity", "iPlayerCtrl:integer"}, 0, 0, 268},
              {"command_remove_entity", EXPECT_HANDLER, 3, {}, 0, 0, 268},
              {"active", EXPECT_STATE, 1, {"igamemode:integer"}, -1, 0, 268},
              {"Init", EXPECT_FUNCTION, 1, {"etemplist:list(Entity)"}, -1, 0, 268},
          }};
}

REGISTRATION_TABLE(43) {
  // _iPlayerCtrl decides which viewport list the light enters: 0 or 1 for one player, 2 for both,
  // as the lights in the tests below show. m_tDefault starts as true, so a light takes part in the
  // switching on unless it is told otherwise.
  const std::vector<ExpectedProperty> properties = {
      {"m_tDefault", "truth", "true", nullptr, 3},
      {"m_tInitialLight", "truth", nullptr, "control=truth|caption=Initial Light", 3},
      {"_iPlayerCtrl", "integer", nullptr, "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Player", 0},
      {"_OldSettings", "LightSettings", nullptr, nullptr, 0},
  };
  return {{"LightViewportSelector", 43, "Light", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 43},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 43},
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 43},
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 43},
              {"command_set_light_values(entity,entity,number)", EXPECT_HANDLER, 3, {"eLight1:Entity", "eLight2:Entity", "nBlend:number"}, 0, 0, 43},
              {"command_set_default_status(truth)", EXPECT_HANDLER, 3, {"tDefault:truth"}, 0, 0, 43},
              {"active", EXPECT_STATE, 1, {}, -1, 0, 43},
              {"SetLightRef", EXPECT_FUNCTION, 1,
               {"tOn:truth", "iPlayerCtrl:integer", "echar:Entity", "eplayerctrl:Entity", "enode:Entity"}, -1, 0, 43},
          }};
}

// Indices under which SetUp registers the two helper modules of these tests. They must differ from
// each other and from the modules the tests run.
const int kVpHeroIndex = 681;
const int kVpListenerIndex = 682;

// A hero: a pivot holding its player control.
struct VpHero : ScriptModule<VpHero> {};
// Nothing uses this constant by name again. SetUp reaches the property through the string
// "m_ePlayerCtrl", so the two spellings have to agree.
const VpHero::Property<EntityRef> kVpHeroPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr};
struct VpHeroRoot : VpHero::Block<VpHeroRoot> {};

// A render listener: writes "<name> <viewport>" for each notice.
std::vector<std::string>& VpListenerLog() {
  // One log for the whole process, shared by every listener. It outlives a single test, so SetUp
  // empties it; otherwise the lines of an earlier test would show up in the next one's comparison.
  static std::vector<std::string> log;
  return log;
}
struct VpListener : ScriptModule<VpListener> {};
struct VpListenerRoot : VpListener::Block<VpListenerRoot> {
  // The inner brackets build a std::string first, so the sum compiles whether GetName gives a C
  // string or a std::string. Listener a told of viewport 1 logs "a 1".
  void OnViewport(int32_t iViewport) { VpListenerLog().push_back(Self()->GetName() + (" " + std::to_string(iViewport))); }
};
// Same message name and argument type as the manager's own handler in the table of module 268, so
// the render handler's relay reaches a test listener exactly as it reaches the manager.
constexpr ScriptMessage<void(int32_t)> kVpListenerViewport{"command_viewport_render_begin(iViewport:integer)"};

// Builds one world per test: a game event controller, the render handler, the node manager and two
// heroes with their player controls. The manager is left half started on purpose. Tests call
// StartManager when they want it listening and running per frame, so they can also look at it
// before that.
class ViewportsTest : public ::testing::Test {
protected:
  void SetUp() override {
    VpListenerLog().clear();
    // A failed ASSERT leaves SetUp at once, and gtest then skips the test body, so no test runs on
    // a kit that did not start.
    ASSERT_TRUE(m_kit.Start());
    // Both helper modules have to be registered before the first Make that names them; the heroes
    // are made further down in this method.
    ASSERT_NE(nullptr, RegisterScriptModule<VpHero>(ScriptModuleHeader("VpHero", kVpHeroIndex).Base("PivotNode"),
                                                    {RootBlock<VpHeroRoot>()}));
    ASSERT_NE(nullptr, RegisterScriptModule<VpListener>(
                           ScriptModuleHeader("VpListener", kVpListenerIndex).Base("Node"),
                           {RootBlock<VpListenerRoot>(), On<&VpListenerRoot::OnViewport>(kVpListenerViewport)}));
    m_events = m_kit.MakeGameEventCtrl("events");
    m_handler = m_kit.Make("ViewportRenderHandler", "handler");
    // The handler is initialised before the manager, so that it can be found by the time
    // StartManager puts the manager on its listener list.
    Kit().Send(m_handler, "initialize_local");
    m_manager = m_kit.Make("ViewportNodeManager", "manager");
    Kit().Send(m_manager, "initialize_local");
    // The loop index is the player number: player 0 is korvane with control0, player 1 is brannock
    // with control1.
    for (int i = 0; i < 2; ++i) {
      m_hero[i] = m_kit.Make("VpHero", i == 0 ? "korvane" : "brannock", "PivotNode", m_kit.Scene());
      m_ctrl[i] = m_kit.Make("PlayerCtrl", i == 0 ? "control0" : "control1");
      Kit().SetPropertyValue(m_hero[i], "m_ePlayerCtrl", EntityRef(m_ctrl[i]));
      // The position in this list is what ties a light's _iPlayerCtrl to a hero, so the heroes
      // must be appended in player order. Swapping them would swap the results of Ambient(0) and
      // Ambient(1).
      Kit().Property<ScriptList<EntityRef>>(m_kit.Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(m_hero[i]));
    }
  }
  ScriptKit& Kit() { return m_kit.Kit(); }
  // Listener, event listener and the per-frame state.
  void StartManager() { Kit().Send(m_manager, "initialize_external"); }
  // Writes the global mode and nothing more. The manager notices the change on its next frame,
  // while the handler goes by the mode in force when a notice arrives. In these tests 1 and 2 are
  // the one-player modes and 3 is co-op.
  void SetMode(int32_t mode) { Kit().SetPropertyValue(m_kit.Library(23), "g_iGameMode", mode); }
  // Player and default status are set before the two initialise messages, because the light
  // registers itself with the manager while handling them. A player set later would leave it in
  // the wrong list.
  Light* MakeLight(const char* name, int32_t player, bool isDefault = true) {
    Entity* e = m_kit.Make("LightViewportSelector", name, "Light", m_kit.Scene());
    Kit().SetPropertyValue(e, "_iPlayerCtrl", player);
    Kit().SetPropertyValue(e, "m_tDefault", isDefault);
    Kit().Send(e, "initialize_local");
    Kit().Send(e, "initialize_external");
    // These casts are unchecked. They hold because the module's base type is Light, as its
    // registration table states.
    return static_cast<Light*>(static_cast<Node*>(e));
  }
  static bool IsOn(Entity* e) { return static_cast<Node*>(e)->IsEnabled(); }
  // One digit per node in the order given, 1 for enabled. For {p0, p1, both, p0off} the string
  // "1011" means that p1 alone is off.
  std::string States(std::initializer_list<Entity*> nodes) {
    std::string s;
    for (Entity* e : nodes) s += IsOn(e) ? '1' : '0';
    return s;
  }
  // Used to disturb the states between steps: a node switched on by hand shows whether the next
  // step applied a viewport again or left everything alone.
  static void EnableAll(std::initializer_list<Entity*> nodes) {
    for (Entity* e : nodes) static_cast<Node*>(e)->SetEnabled(true);
  }
  // Sends event 1 straight to the manager instead of going through the event controller, so it
  // works even before StartManager has registered the manager there.
  void SceneActivated() {
    Kit().SendValues(m_manager, "command_game_event(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f,
                     EntityRef());
  }
  // Gives null while the player has no ambient light, which the tests compare against directly.
  Entity* Ambient(int player) { return Kit().Property<EntityRef>(m_ctrl[player], "m_eAmbientLight").Get(); }
  // The nodes listed for one viewport. An entry can refer to a deleted node until a switch has
  // dropped it, so its size is not a count of living nodes.
  ScriptList<EntityRef> Listed(int viewport) {
    return Kit().Property<ScriptList<ScriptList<EntityRef>>>(m_manager, "_eEnableArray")[viewport].Get();
  }
  // Steps of a sixtieth of a second. The tests depend on the number of frames, not on the time
  // that passes.
  void Frames(int n) { m_kit.StepFrames(n, 1.0f / 60.0f); }

  GameModuleKit m_kit;
  // Plain pointers to entities made through the kit. The fixture does not delete them, and they
  // mean nothing once m_kit is gone.
  Entity* m_events = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_manager = nullptr;
  Entity* m_hero[2] = {nullptr, nullptr};
  Entity* m_ctrl[2] = {nullptr, nullptr};
};

TEST_F(ViewportsTest, RegisterAsTheirTablesGive) {
  // Comparing with an empty list, rather than testing a flag, makes gtest print each reported
  // difference when the check fails.
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(267));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(268));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(43));
}

// The handler enters itself in the world library and in the scene; the
// manager enters itself, listens to the handler and to scene activation.
TEST_F(ViewportsTest, HandlerAndManagerRegisterWhereOthersFindThem) {
  StartManager();
  EXPECT_EQ(m_handler, m_kit.Scene()->GetViewportRenderHandler());
  EXPECT_EQ(m_handler, Kit().Property<EntityRef>(m_kit.Library(24), "g_eViewportRenderHandler").Get());
  EXPECT_EQ(m_manager, Kit().Property<EntityRef>(m_kit.Library(24), "g_eViewportEntityManager").Get());
  const ScriptList<EntityRef> listeners = Kit().Property<ScriptList<EntityRef>>(m_handler, "_eListenerList");
  ASSERT_EQ(1, listeners.Size());
  EXPECT_EQ(m_manager, listeners[0].Get().Get());
  // Event number, then the name of the registered entity. It is the same event 1 that
  // SceneActivated sends.
  EXPECT_EQ((std::vector<std::string>{"1 manager"}), m_kit.GameEventRegistrations(m_events));
  // Both viewport lists exist before any node has been added, so a light can be entered without
  // creating its list first.
  EXPECT_EQ(2, Kit().Property<ScriptList<ScriptList<EntityRef>>>(m_manager, "_eEnableArray").Size());
}

// The scene's notice reaches the listeners only in co-op, in registration
// order, once per registration; one removal takes one registration.
TEST_F(ViewportsTest, SceneNoticeIsRelayedToListenersOnlyInCoop) {
  Entity* a = m_kit.Make("VpListener", "a");
  Entity* b = m_kit.Make("VpListener", "b");
  Entity* stranger = m_kit.Make("VpListener", "stranger");
  // Listener a is registered twice, on either side of b, so the log shows both the order and the
  // repeated call.
  for (Entity* e : {a, b, a}) Kit().SendValues(m_handler, "command_add_viewport_render_listener(entity)", EntityRef(e));
  // Every mode tried here other than 3 must swallow the notice. The log is read after the loop, so
  // one stray relay in any round fails the test.
  for (int32_t mode : {0, 1, 2, 4}) {
    SetMode(mode);
    m_kit.Scene()->SendViewportRenderBegin(0);
  }
  EXPECT_TRUE(VpListenerLog().empty());
  SetMode(3);
  m_kit.Scene()->SendViewportRenderBegin(1);
  EXPECT_EQ((std::vector<std::string>{"a 1", "b 1", "a 1"}), VpListenerLog());
  VpListenerLog().clear();
  // Removing a listener that was not registered must leave the list as it is.
  Kit().SendValues(m_handler, "command_remove_viewport_render_listener(entity)", EntityRef(stranger));
  // The first matching entry goes: {a, b, a} becomes {b, a}. Taking the last one instead would log
  // "a 0" before "b 0".
  Kit().SendValues(m_handler, "command_remove_viewport_render_listener(entity)", EntityRef(a));
  m_kit.Scene()->SendViewportRenderBegin(0);
  EXPECT_EQ((std::vector<std::string>{"b 0", "a 0"}), VpListenerLog());
}

// One-player mode 1: the first hero's viewport on scene activation and again
// on the manager's first frame; later mode changes apply again, co-op never.
TEST_F(ViewportsTest, OnePlayerModesApplyTheHerosViewport) {
  SetMode(1);
  Light* p0 = MakeLight("p0", 0);
  Light* p1 = MakeLight("p1", 1);
  Light* both = MakeLight("both", 2);
  Light* p0off = MakeLight("p0off", 0, false);
  // Player 7 is neither 0, 1 nor 2, so this second registration of p0 must add nothing to either
  // list.
  Kit().SendValues(m_manager, "command_add_entity(entity,integer)", EntityRef(p0), 7);
  // p0, both and p0off. Viewport 1 has p1 and both, since the light for player 2 is entered in
  // each list.
  EXPECT_EQ(3, Listed(0).Size()) << "an unknown player is ignored";
  EXPECT_EQ(2, Listed(1).Size());
  // Registering does not switch anything: even p0off is still enabled, although it is not on by
  // default.
  EXPECT_EQ("1111", States({p0, p1, both, p0off}));
  SceneActivated();
  // Viewport 0 turns off p1, which belongs to the other player. p0off keeps its state, because a
  // viewport's own node that is not on by default is neither switched on nor off.
  EXPECT_EQ("1011", States({p0, p1, both, p0off}));
  // Undo the effect of the activation, p1 on and p0off off, so that the next application is
  // visible as p1 going off again.
  EnableAll({p1});
  static_cast<Node*>(p0off)->SetEnabled(false);
  StartManager();
  Frames(1);
  EXPECT_EQ("1010", States({p0, p1, both, p0off})) << "the manager's first frame applies viewport 0";
  EnableAll({p1});
  Frames(1);
  EXPECT_EQ("1110", States({p0, p1, both, p0off})) << "an unchanged mode is not applied again";
  // Mode 2 means the second hero's viewport: p0 goes off and p1 is on, while the shared light
  // stays.
  SetMode(2);
  Frames(1);
  EXPECT_EQ("0110", States({p0, p1, both, p0off}));
  EnableAll({p0});
  SetMode(3);
  Frames(2);
  EXPECT_EQ("1110", States({p0, p1, both, p0off})) << "co-op leaves the viewports to the renders";
  // Mode 1 was applied earlier, but the mode last taken up is now co-op, so this counts as a
  // change and viewport 0 is applied again.
  SetMode(1);
  Frames(1);
  EXPECT_EQ("1010", States({p0, p1, both, p0off}));
  EnableAll({p1});
  SetMode(4);
  Frames(1);
  EXPECT_EQ(4, Kit().Property<int32_t>(m_manager, "_iCurrentGameMode"));
  EXPECT_EQ("1110", States({p0, p1, both, p0off})) << "mode 4 is recorded without a switch";
  // The activation goes by the mode as well: under mode 4 it must not put p1 out.
  SceneActivated();
  EXPECT_EQ("1110", States({p0, p1, both, p0off}));
}

// Co-op: each render of a viewport switches the other player's lights off
// and its own on; a light for both stays on; one not on by default stays off.
TEST_F(ViewportsTest, CoopRendersSwitchEachViewportsLights) {
  SetMode(3);
  StartManager();
  Light* p0 = MakeLight("p0", 0);
  Light* p1 = MakeLight("p1", 1);
  Light* both = MakeLight("both", 2);
  Light* p0off = MakeLight("p0off", 0, false);
  Frames(1);
  for (int round = 0; round < 2; ++round) {
    m_kit.Scene()->SendViewportRenderBegin(0);
    // In the first round p0off is still enabled from its creation, since viewport 0 leaves it
    // alone. Rendering viewport 1 then turns it off as the other player's light, and in the second
    // round viewport 0 does not bring it back: "1011" becomes "1010".
    EXPECT_EQ(round == 0 ? "1011" : "1010", States({p0, p1, both, p0off})) << round;
    m_kit.Scene()->SendViewportRenderBegin(1);
    EXPECT_EQ("0110", States({p0, p1, both, p0off})) << round;
  }
  // The status is read at each switch, so changing it after registration is enough for the next
  // render of viewport 0 to enable the light.
  Kit().SendValues(p0off, "command_set_default_status(truth)", true);
  m_kit.Scene()->SendViewportRenderBegin(0);
  EXPECT_EQ("1011", States({p0, p1, both, p0off}));
}

// Once its two waited frames are over, a light on by default becomes its player's
// ambient light (both players' for a light of both); deinitialising clears it.
TEST_F(ViewportsTest, DefaultLightBecomesItsPlayersAmbientLightAfterTwoFrames) {
  SetMode(3);
  Light* both = MakeLight("both", 2);
  Frames(1);
  EXPECT_EQ(nullptr, Ambient(0)) << "not before the characters' first frames";
  // Three frames have run by now, which covers the two waited ones.
  Frames(2);
  EXPECT_EQ(both, Ambient(0));
  EXPECT_EQ(both, Ambient(1));
  // Made while another light holds the place, so a light that wrongly claimed it would replace
  // both and be noticed.
  Light* quiet = MakeLight("quiet", 1, false);
  Frames(3);
  EXPECT_EQ(both, Ambient(1)) << "a light not on by default is nobody's ambient light";
  Kit().Send(both, "deinitialize");
  EXPECT_EQ(nullptr, Ambient(0));
  EXPECT_EQ(nullptr, Ambient(1));
  (void)quiet;
}

// One light leaving and deleted, one deinitialised and kept: only their own
// entries go; the third light and another node go on being switched.
TEST_F(ViewportsTest, ALeavingLightTakesOnlyItsOwnEntries) {
  SetMode(3);
  StartManager();
  Light* gone = MakeLight("gone", 0);
  Light* kept = MakeLight("kept", 2);
  Light* third = MakeLight("third", 0);
  Entity* node = m_kit.MakeNode("PivotNode", "overlay", m_kit.Scene());
  // The manager switches any node, not just lights; this one is entered by message instead of
  // registering itself.
  Kit().SendValues(m_manager, "command_add_entity(entity,integer)", EntityRef(node), 1);
  // Before the departures viewport 0 lists gone, kept and third, and viewport 1 lists kept and
  // node. What must remain is third in one and node in the other, so kept has to leave both lists.
  Kit().Send(gone, "deinitialize");
  Kit().DeleteEntity(gone);
  Kit().Send(kept, "deinitialize");
  ASSERT_EQ(1, Listed(0).Size());
  EXPECT_EQ(third, Listed(0)[0].Get().Get());
  ASSERT_EQ(1, Listed(1).Size());
  EXPECT_EQ(node, Listed(1)[0].Get().Get());
  m_kit.Scene()->SendViewportRenderBegin(1);
  // kept is in no list any more, so it stays on whichever viewport is rendered, while third and
  // node take turns.
  EXPECT_EQ("101", States({kept, third, node}));
  m_kit.Scene()->SendViewportRenderBegin(0);
  EXPECT_EQ("110", States({kept, third, node}));
}

// A node deleted without a word is skipped and forgotten by the next switch.
TEST_F(ViewportsTest, DeletedNodesAreDroppedByTheSwitch) {
  SetMode(3);
  StartManager();
  Light* first = MakeLight("first", 1);
  Light* second = MakeLight("second", 1);
  // No deinitialize comes first, so the manager still has the entry when the switch runs.
  Kit().DeleteEntity(first);
  // Rendering viewport 0 walks the list of viewport 1 to turn its nodes off. The dead entry stands
  // in front of second, so dropping it must not make the walk miss the node behind it.
  m_kit.Scene()->SendViewportRenderBegin(0);
  EXPECT_FALSE(IsOn(second));
  ASSERT_EQ(1, Listed(1).Size());
  EXPECT_EQ(second, Listed(1)[0].Get().Get());
}

// The blend weighs the first source by nBlend, unclamped; this light as the
// first source gives the values saved when it was initialised.
TEST_F(ViewportsTest, LightValuesBlendBetweenTwoSources) {
  // MakeLight is not used here because it initialises at once, and the brightness and colour have
  // to be set before initialize_local saves them.
  Entity* e = m_kit.Make("LightViewportSelector", "blend", "Light", m_kit.Scene());
  Light* self = static_cast<Light*>(static_cast<Node*>(e));
  Kit().SetPropertyValue(e, "brightness", 2.0f);
  self->SetColorAsVector(Vector(1.0f, 0.5f, 0.25f));
  Kit().Send(e, "initialize_local");
  // Overwrite the live values after the saving. If the blend read the light's current state, the
  // first case would give 9 and black instead of 2 and the saved colour.
  Kit().SetPropertyValue(e, "brightness", 9.0f);
  self->SetColorAsVector(Vector(0.0f, 0.0f, 0.0f));
  Light* other = static_cast<Light*>(m_kit.MakeNode("Light", "other", m_kit.Scene()));
  Kit().SetPropertyValue(other, "brightness", 4.0f);
  other->SetColorAsVector(Vector(0.0f, 1.0f, 0.5f));
  // Each result is blend * first + (1 - blend) * second. At 0.5 the brightness is 0.5 * 2 + 0.5 *
  // 4 = 3. At 1.5 it is 1.5 * 2 - 0.5 * 4 = 1, and the red part is 1.5 * 1 - 0.5 * 0 = 1.5, so
  // neither the weight nor the colour is cut at 1.
  const struct {
    float blend;
    float brightness;
    Vector color;
  } cases[] = {{1.0f, 2.0f, Vector(1.0f, 0.5f, 0.25f)},
               {0.0f, 4.0f, Vector(0.0f, 1.0f, 0.5f)},
               {0.5f, 3.0f, Vector(0.5f, 0.75f, 0.375f)},
               {1.5f, 1.0f, Vector(1.5f, 0.25f, 0.125f)}};
  // The cases run one after another on the same light without a reset. They come out right only if
  // writing a blend leaves the saved values untouched.
  for (const auto& c : cases) {
    Kit().SendValues(e, "command_set_light_values(entity,entity,number)", EntityRef(e), EntityRef(other), c.blend);
    EXPECT_FLOAT_EQ(c.brightness, self->GetBrightness()) << c.blend;
    const Vector color = self->GetColor().GetVector();
    EXPECT_FLOAT_EQ(c.color.x, color.x) << c.blend;
    EXPECT_FLOAT_EQ(c.color.y, color.y) << c.blend;
    EXPECT_FLOAT_EQ(c.color.z, color.z) << c.blend;
  }
  // The property is true by default, so reading false afterwards proves that the message wrote it.
  Kit().SendValues(e, "command_set_default_status(truth)", false);
  EXPECT_FALSE(Kit().Property<bool>(e, "m_tDefault"));
}

}  // namespace viewportstest
