// The animation debugger of the data node: the editor filter on the node's
// own property records (made by the entity's CreatePropertyInstance), the
// slot lists and their one-change-per-pass upkeep, the slider rules by play
// mode, the pause update, the unit conversion of the project variant, the
// game-pad mapping on a real pad node, the play-position hold, the layer
// lists and the visualisation messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "kernel/scenegraph/input/gamepadnode.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/structtype.h"
#include "libs/adapter/gamecontroller.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/registrationcheck.h"

namespace {

using Panel = ScriptList<ScriptPropertyInstance>;

const char* const kFilter = "FilterExposedProperties(list(propertyinstance))";
const char* const kDebugUpdate = "command_debug_update";
// The data's properties declared by id: _tdebugactive, _ilastvisualization.
const uint32_t kDebugActiveId = 0x5e6cc1a4u;
const uint32_t kLastVisualizationId = 0x41593990u;

// What the editor shows of one record after the filter.
struct Shown {
  bool found = false;
  bool enabled = false;
  bool readonly = false;
  std::string control, caption, items;
  float min = 0.0f, max = 0.0f;
};

std::string Text(const ScriptText& t) { return t.CStr(); }

// The items the first free slot offers: every member of the enumeration
// but the ones listed, as "NAME:id".
const char* const kValueNames[] = {"NONE", "SPEED", "DIRECTION", "FREEFALL", "ATTACK_MOVE_DIST", "HEALTH",
                                   "CHARACTER_PELVIS_ROTATION", "CHARACTER_PELVIS_STATIONARY",
                                   "CHARACTER_PELVIS_RAGDOLL_FREE", "DISTANCE_TO_END_POS",
                                   "CHARACTER_PELVIS_VELOCITY", "CHARACTER_PELVIS_GROUND_HEIGHT", "ANGLE_TO_TARGET",
                                   "VERTICAL_ANGLE_TO_TARGET", "RELATIVE_HEAD_HEIGHT", "SPEED_TIME",
                                   "TARGET_ANGLE_TO_YOU", "HEAD_ANGLE_TO_TARGET", "HEAD_VERTICAL_ANGLE_TO_TARGET",
                                   "HAS_WEAPON", "BLOCK_TIME", "HAS_1H_WEAPON", "HAS_2H_WEAPON",
                                   "VERTICAL_HEIGHT_TO_TARGET", "TARGET_DIST"};
const char* const kEnumNames[] = {"ATTACK_DIR", "CHARACTER_MODE", "ATTACK_TYPE", "ATTACK_POSE", "DAMAGE_POSE",
                                  "WEAPON_ANIMATION_TYPE", "MODEL_ANIMATION_TYPE", "TARGET_MODE",
                                  "OVERRIDE_ATTACK_COMBO", "STATE_CHANGE_OVERRIDE", "TARGET_LOCK",
                                  "OPPONENT_MODEL_TYPE", "OPPONENT_WEAPON_TYPE", "KNEE"};
std::string UnusedValues(const std::vector<int>& used) {
  std::string s;
  for (int id = 0; id < 25; ++id) {
    if (std::find(used.begin(), used.end(), id) != used.end()) continue;
    s += (s.empty() ? "" : ",") + std::string(kValueNames[id]) + ":" + std::to_string(id);
  }
  return s;
}
std::string UnusedEnums(const std::vector<int>& used) {
  std::string s = "NONE:-1";
  for (int id = 0; id < 14; ++id) {
    if (std::find(used.begin(), used.end(), id) != used.end()) continue;
    s += "," + std::string(kEnumNames[id]) + ":" + std::to_string(id);
  }
  return s;
}

class AnimationDebuggerTest : public AnimationFixture {
public:
  void RegisterExtraModules() override { m_kit->UseInputNodes(); }
  void TearDown() override {
    m_panel.reset();
    AnimationFixture::TearDown();
    DeleteGameControllers();
  }

  SceneNode* Scene() { return Game().Scene(); }
  void Play() { Scene()->StartPlay(); }
  void Pause() {
    Play();
    Scene()->SetPauseMode(true);
  }

  // The data node's panel as the editor builds it: one record per property
  // in registration order, with the engine's "name" first.
  void BuildPanel(Entity* data) {
    m_panel.reset(new ScriptFunctionLocal<Panel>());
    const uint32_t create = static_cast<uint32_t>(GetMessageId("CreatePropertyInstance(string):PropertyInstance"));
    ASSERT_NE(kNoMessage, create);
    std::vector<std::string> names = {"name"};
    const ExpectedProperty properties[] = {
#include "tests/game/animationcontrol/animationdata_properties.inc"
    };
    for (const ExpectedProperty& p : properties) names.push_back(p.name);
    for (const std::string& name : names) {
      ValueCell args[2] = {};
      SetCellText(args + 1, name.c_str());
      data->SendMessage(create, args);
      m_panel->Get().PushBack(CellTraits<ScriptPropertyInstance>::Read(args));
      g_propertyInstanceType->DestroyValue(args);
    }
  }
  // Builds the panel of m_data (once) and runs the filter on it.
  void Filter(Entity* data = nullptr) {
    data = data ? data : m_data;
    BuildPanel(data);
    ASSERT_TRUE(Kit().SendValues(data, kFilter, m_panel->Get()));
  }
  Shown Record(const char* name) {
    Shown out;
    const Panel panel = m_panel->Get();
    for (int32_t i = 0; i < panel.Size(); ++i) {
      const ScriptPropertyInstance r = panel[i];
      if (Text(r.propertyname().Get()) != name) continue;
      out.found = true;
      out.enabled = r.enabled().Get();
      out.readonly = r.readonly().Get();
      out.control = Text(r.control().Get());
      out.caption = Text(r.caption().Get());
      out.items = Text(r.items().Get());
      out.min = r.min().Get();
      out.max = r.max().Get();
    }
    EXPECT_TRUE(out.found) << name;
    return out;
  }
  bool Shows(const char* name) { return Record(name).enabled; }

  void SetSlot(const char* stem, int slot, int32_t value, Entity* data = nullptr) {
    Set(data ? data : m_data, (stem + std::to_string(slot)).c_str(), value);
  }
  std::vector<int32_t> IntList(const char* name, Entity* data = nullptr) {
    std::vector<int32_t> out;
    const ScriptList<int32_t> list = Ints(name, data);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    return out;
  }
  // The debugger's state running on the data node.
  void StartDebugger(Entity* data = nullptr) {
    data = data ? data : m_data;
    ASSERT_TRUE(Kit().Send(data, "debug_initialize"));
    m_kit->Step(0.02f);
  }
  // AnimationLib's global of that name.
  void SetLibraryEntity(const char* name, Entity* e) { Set(Game().Library(kAnimationLib), name, e); }

  // How often the visualisation double recorded a message starting so.
  int Told(Entity* visualizer, const std::string& message) {
    const std::string prefix = std::string(visualizer->GetName()) + ": " + message;
    int n = 0;
    for (const std::string& line : animationdoubles::Log()) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  std::unique_ptr<ScriptFunctionLocal<Panel>> m_panel;
};

// Stopped, nothing assigned: only slot 1's dropdowns are shown, offering
// every member; an assigned slot offers only itself and NONE, and the next
// slot's dropdown the members still unused.
TEST_F(AnimationDebuggerTest, TheFirstFreeSlotOffersTheUnusedMembers) {
  ASSERT_EQ(kPlayModeStopped, Scene()->GetPlayMode());
  Filter();
  const Shown what = Record("_iwhatvalue1");
  EXPECT_TRUE(what.enabled);
  EXPECT_EQ("dropdown", what.control);
  EXPECT_EQ("ANIMATION_VALUE", what.caption);
  EXPECT_EQ(UnusedValues({}), what.items);
  EXPECT_EQ(0u, what.items.find("NONE:0,SPEED:1,"));
  const Shown whatEnum = Record("_iwhatenum1");
  EXPECT_TRUE(whatEnum.enabled);
  EXPECT_EQ("ANIMATION_ENUM", whatEnum.caption);
  EXPECT_EQ(UnusedEnums({}), whatEnum.items);
  EXPECT_EQ(0u, whatEnum.items.find("NONE:-1,ATTACK_DIR:0,"));
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(Shows(("_tselectvalue" + std::to_string(k)).c_str()));
    EXPECT_FALSE(Shows(("_nvalue" + std::to_string(k)).c_str()));
    EXPECT_FALSE(Shows(("_tselectenum" + std::to_string(k)).c_str()));
    EXPECT_FALSE(Shows(("_ienum" + std::to_string(k)).c_str()));
    if (k > 1) {
      EXPECT_FALSE(Shows(("_iwhatvalue" + std::to_string(k)).c_str()));
      EXPECT_FALSE(Shows(("_iwhatenum" + std::to_string(k)).c_str()));
    }
  }
  // SPEED chosen in slot 1, ATTACK_POSE in enumeration slot 1.
  SetSlot("_iwhatvalue", 1, 1);
  SetSlot("_iwhatenum", 1, 3);
  Filter();
  EXPECT_EQ(std::vector<int32_t>({1}), IntList("_icurrentvaluelist"));
  EXPECT_EQ(std::vector<int32_t>({1}), IntList("_ilastvaluelist"));
  EXPECT_EQ(std::vector<int32_t>({3}), IntList("_icurrentenumlist"));
  EXPECT_EQ("NONE:0,SPEED:1", Record("_iwhatvalue1").items);
  EXPECT_EQ("NONE:-1,ATTACK_POSE:3", Record("_iwhatenum1").items);
  EXPECT_EQ(UnusedValues({1}), Record("_iwhatvalue2").items);
  EXPECT_EQ(UnusedEnums({3}), Record("_iwhatenum2").items);
  EXPECT_TRUE(Shows("_iwhatvalue2"));
  EXPECT_FALSE(Shows("_iwhatvalue3"));
  // The occupied slot's switch is captioned blank, its slider ranged.
  EXPECT_TRUE(Shows("_tselectvalue1"));
  EXPECT_EQ(" ", Record("_tselectvalue1").caption);
  const Shown slider = Record("_nvalue1");
  EXPECT_TRUE(slider.enabled);
  EXPECT_EQ(0.0f, slider.min);
  EXPECT_EQ(1.0f, slider.max);
  // The enumeration's value record lists its enumeration's members.
  const Shown enumValue = Record("_ienum1");
  EXPECT_EQ("autodropdown", enumValue.control);
  EXPECT_EQ("ATTACK_POSE", enumValue.items);
}

// Only one slot changes per pass (the refill clears a later choice made in
// the same pass); NONE in slot 2 of three removes it and slot 3's member
// moves up when the slot properties are refilled.
TEST_F(AnimationDebuggerTest, SlotsChangeOneAtATimeAndCloseUpWhenOneIsCleared) {
  SetSlot("_iwhatvalue", 1, 1);
  SetSlot("_iwhatvalue", 2, 5);
  Filter();
  EXPECT_EQ(std::vector<int32_t>({1}), IntList("_icurrentvaluelist")) << "one change per pass";
  EXPECT_EQ(0, Get<int32_t>(m_data, "_iwhatvalue2"));
  SetSlot("_iwhatvalue", 2, 5);
  Filter();
  SetSlot("_iwhatvalue", 3, 9);
  Filter();
  EXPECT_EQ(std::vector<int32_t>({1, 5, 9}), IntList("_icurrentvaluelist"));
  SetSlot("_iwhatvalue", 2, 0);
  Filter();
  EXPECT_EQ(std::vector<int32_t>({1, 9}), IntList("_icurrentvaluelist"));
  EXPECT_EQ(9, Get<int32_t>(m_data, "_iwhatvalue2")) << "slot 3 moved up";
  EXPECT_EQ(0, Get<int32_t>(m_data, "_iwhatvalue3"));
  EXPECT_EQ("NONE:0,DISTANCE_TO_END_POS:9", Record("_iwhatvalue2").items);
  EXPECT_EQ(UnusedValues({1, 9}), Record("_iwhatvalue3").items);
  // Enumerations: -1 is none, 0 a member.
  SetSlot("_iwhatenum", 1, 0);
  Filter();
  EXPECT_EQ(std::vector<int32_t>({0}), IntList("_icurrentenumlist"));
  SetSlot("_iwhatenum", 1, -1);
  Filter();
  EXPECT_TRUE(IntList("_icurrentenumlist").empty());
  EXPECT_EQ(-1, Get<int32_t>(m_data, "_iwhatenum1"));
  // A member outside the enumeration never takes a slot.
  SetSlot("_iwhatvalue", 3, 40);
  Filter();
  EXPECT_EQ(std::vector<int32_t>({1, 9}), IntList("_icurrentvaluelist"));
}

// The slider of an occupied slot: "----->" and editable when the slot
// overrides, " " and read-only otherwise; stopped, nothing is copied; while
// the game plays the live value is shown or the override stored.
TEST_F(AnimationDebuggerTest, SlidersFollowTheSelectionAndCopyOnlyWhileTheGameRuns) {
  SetSlot("_iwhatvalue", 1, 5);
  Filter();
  Values()[5] = 0.25f;
  Set(m_data, "_nvalue1", 0.7f);
  Filter();
  EXPECT_EQ(" ", Record("_nvalue1").caption);
  EXPECT_TRUE(Record("_nvalue1").readonly);
  EXPECT_FLOAT_EQ(0.7f, Get<float>(m_data, "_nvalue1")) << "stopped: the live value is not shown";
  Set(m_data, "_tselectvalue1", true);
  Filter();
  EXPECT_EQ("----->", Record("_nvalue1").caption);
  EXPECT_FALSE(Record("_nvalue1").readonly);
  EXPECT_FLOAT_EQ(0.25f, Values()[5].Get()) << "stopped: the override is not stored";
  // Playing: the override is stored, and unselected the live value shown.
  Play();
  Filter();
  EXPECT_FLOAT_EQ(0.7f, Values()[5].Get());
  EXPECT_EQ(0, Kit().CountSent(m_data, kDebugUpdate)) << "only a paused game is updated";
  Set(m_data, "_tselectvalue1", false);
  Values()[5] = 0.4f;
  Filter();
  EXPECT_FLOAT_EQ(0.4f, Get<float>(m_data, "_nvalue1"));
  EXPECT_TRUE(Record("_nvalue1").readonly);
  // Paused: the same copying, and one debugger update per rebuild.
  Scene()->SetPauseMode(true);
  Filter();
  EXPECT_EQ(1, Kit().CountSent(m_data, kDebugUpdate));
}

// "...except this:" only with "No Action Layers"; the records after
// "Enable testbed?" without rules of their own only with the debugger on;
// the play position read-only unless held and following the page.
TEST_F(AnimationDebuggerTest, TheSwitchesShowTheirDependentRecords) {
  Filter();
  EXPECT_FALSE(Shows("m_texceptfor"));
  EXPECT_FALSE(Shows("m_ianimationdebugvisualization"));
  EXPECT_FALSE(Shows("_tleftstickpolar"));
  EXPECT_FALSE(Shows("_breset"));
  EXPECT_TRUE(Shows("m_tnoactionlayers")) << "before the debugger switch";
  EXPECT_TRUE(Shows("m_tdebugenable"));
  EXPECT_TRUE(Shows("name")) << "an exposed engine property";
  EXPECT_TRUE(Record("m_nplaypos").readonly);
  Set(m_data, "m_tnoactionlayers", true);
  Set(m_data, "m_tdebugenable", true);
  Set(m_data, "m_toverrideplaypos", true);
  Filter();
  EXPECT_TRUE(Shows("m_texceptfor"));
  EXPECT_TRUE(Shows("m_ianimationdebugvisualization"));
  EXPECT_TRUE(Shows("_tleftstickpolar"));
  EXPECT_TRUE(Shows("_breset"));
  EXPECT_FALSE(Record("m_nplaypos").readonly);
  // Playing without a hold, the play position follows the main page.
  AddPage(0, State("playing"), 0.35f);
  Set(m_data, "m_toverrideplaypos", false);
  Play();
  Filter();
  EXPECT_FLOAT_EQ(0.35f, Get<float>(m_data, "m_nplaypos"));
}

// The stick rows: shown with a pad (or stopped) and the debugger on, by
// the stick's mode and the values it drives.
TEST_F(AnimationDebuggerTest, StickRowsFollowTheStickMode) {
  Set(m_data, "m_tdebugenable", true);
  Play();
  Filter();
  EXPECT_FALSE(Shows("_ileftstick_x")) << "playing without a debug pad";
  Entity* pad = m_kit->MakeNode("GamepadNode", "debug pad", CastToNodeClass(reinterpret_cast<Entity*>(Scene())));
  ASSERT_NE(nullptr, pad);
  SetLibraryEntity("g_edebuganimationgamepad", pad);
  Set(m_data, "_ileftstick_x", 1);
  Filter();
  const struct {
    const char* name;
    bool shown;
  } cartesian[] = {{"_ileftstick_x", true},          {"_ileftstick_y", true},
                   {"_nleftstickrightvalue", true},  {"_nleftstickleftvalue", true},
                   {"_nleftstickforwardvalue", false}, {"_ileftstickpolarangle", false},
                   {"_nleftstickpolaranglemin", false}, {"_nleftstickpolarstrengthmax", false},
                   {"_irightstick_x", true},         {"_nrightstickrightvalue", false}};
  for (const auto& c : cartesian) EXPECT_EQ(c.shown, Shows(c.name)) << c.name;
  Set(m_data, "_tleftstickpolar", true);
  Set(m_data, "_ileftstickpolarangle", 2);
  Filter();
  const struct {
    const char* name;
    bool shown;
  } polar[] = {{"_ileftstick_x", false},           {"_nleftstickrightvalue", false},
               {"_ileftstickpolarangle", true},    {"_ileftstickpolarstrength", true},
               {"_nleftstickpolaranglemin", true}, {"_nleftstickpolaranglemax", true},
               {"_nleftstickpolarstrengthmin", false}};
  for (const auto& c : polar) EXPECT_EQ(c.shown, Shows(c.name)) << c.name;
  Set(m_data, "m_tdebugenable", false);
  Filter();
  EXPECT_FALSE(Shows("_ileftstickpolarangle"));
}

// The project variant converts the overrides from degrees to radians;
// enumeration overrides are stored as they are.
TEST_F(AnimationDebuggerTest, TheUpdateConvertsOverridesThroughTheVariantsRanges) {
  Entity* ctrl = MakeController("AnimationCtrl", "vg ctrl", "AnimationDataVG");
  ASSERT_NE(nullptr, ctrl);
  Entity* vg = Child(ctrl);
  StartDebugger(vg);
  Set(vg, "m_tdebugenable", true);
  SetSlot("_iwhatvalue", 1, 12, vg);  // ANGLE_TO_TARGET
  SetSlot("_iwhatenum", 1, 4, vg);    // DAMAGE_POSE
  ASSERT_TRUE(Kit().Send(vg, kDebugUpdate));
  SetSlot("_iwhatvalue", 2, 17, vg);  // HEAD_ANGLE_TO_TARGET
  ASSERT_TRUE(Kit().Send(vg, kDebugUpdate));
  EXPECT_EQ(std::vector<int32_t>({12, 17}), IntList("_icurrentvaluelist", vg));
  EXPECT_EQ(std::vector<int32_t>({4}), IntList("_icurrentenumlist", vg));
  Set(vg, "_tselectvalue1", true);
  Set(vg, "_nvalue1", 90.0f);
  Set(vg, "_tselectvalue2", true);
  Set(vg, "_nvalue2", -45.0f);
  Set(vg, "_tselectenum1", true);
  Set(vg, "_ienum1", 3);
  ASSERT_TRUE(Kit().Send(vg, kDebugUpdate));
  EXPECT_FLOAT_EQ(1.5707964f, Values(vg)[12].Get());
  EXPECT_FLOAT_EQ(-0.78539819f, Values(vg)[17].Get());
  EXPECT_EQ(3, Ints("m_ienumlist", vg)[4].Get());
  EXPECT_TRUE(NamedPropertyRef<bool>(vg, kDebugActiveId, true).Get());
  // The base type keeps its 0..1 ranges: the value is stored unchanged.
  StartDebugger();
  Set(m_data, "m_tdebugenable", true);
  SetSlot("_iwhatvalue", 1, 12);
  Kit().Send(m_data, kDebugUpdate);
  Set(m_data, "_tselectvalue1", true);
  Set(m_data, "_nvalue1", 0.6f);
  Kit().Send(m_data, kDebugUpdate);
  EXPECT_FLOAT_EQ(0.6f, Values()[12].Get());
}

// The sticks of the debug pad drive their values: a polar angle maps
// -pi..pi onto min..max, the strength 0..1; a circle x -1..1 onto
// left..right and y onto back..forward.
TEST_F(AnimationDebuggerTest, TheDebugPadDrivesItsMappedValues) {
  gameflowdoubles::FakeGameController* controller = gameflowdoubles::AddFakeController("debug pad", true);
  Entity* padEntity = m_kit->MakeNode("GamepadNode", "debug pad", CastToNodeClass(reinterpret_cast<Entity*>(Scene())));
  ASSERT_NE(nullptr, padEntity);
  GamepadNode* pad = static_cast<GamepadNode*>(CastToNodeClass(padEntity));
  pad->SetControllerID(0);
  SetLibraryEntity("g_edebuganimationgamepad", padEntity);
  StartDebugger();
  Set(m_data, "m_tdebugenable", true);
  Set(m_data, "_tleftstickpolar", true);
  Set(m_data, "_ileftstickpolarangle", 2);
  Set(m_data, "_nleftstickpolaranglemin", -10.0f);
  Set(m_data, "_nleftstickpolaranglemax", 30.0f);
  Set(m_data, "_ileftstickpolarstrength", 3);
  Set(m_data, "_nleftstickpolarstrengthmin", 2.0f);
  Set(m_data, "_nleftstickpolarstrengthmax", 4.0f);
  Set(m_data, "_irightstick_x", 4);
  Set(m_data, "_nrightstickleftvalue", -6.0f);
  Set(m_data, "_nrightstickrightvalue", 2.0f);
  Set(m_data, "_irightstick_y", 5);
  Set(m_data, "_nrightstickbackvalue", 1.0f);
  Set(m_data, "_nrightstickforwardvalue", 3.0f);
  controller->SetStick(0, 0.6f, 0.0f);
  controller->SetStick(1, -0.5f, 0.5f);
  UpdateGameControllers(1);
  const Vector polar = pad->GetStickPolar(0);
  const Vector circle = pad->GetStickCircle(1);
  ASSERT_GT(polar.y, 0.0f);
  ASSERT_NE(0.0f, circle.x);
  ASSERT_TRUE(Kit().Send(m_data, kDebugUpdate));
  const float pi = 3.1415927f;
  EXPECT_NEAR(-10.0f + (polar.x + pi) / (2.0f * pi) * 40.0f, Values()[2].Get(), 1e-4f);
  EXPECT_NEAR(2.0f + polar.y * 2.0f, Values()[3].Get(), 1e-4f);
  EXPECT_NEAR(-6.0f + (circle.x + 1.0f) / 2.0f * 8.0f, Values()[4].Get(), 1e-4f);
  EXPECT_NEAR(1.0f + (circle.y + 1.0f) / 2.0f * 2.0f, Values()[5].Get(), 1e-4f);
  // A full right deflection is an angle of pi/2: three quarters of the way.
  controller->SetStick(0, 1.0f, 0.0f);
  UpdateGameControllers(2);
  ASSERT_TRUE(Kit().Send(m_data, kDebugUpdate));
  EXPECT_NEAR(20.0f, Values()[2].Get(), 1e-4f);
  EXPECT_NEAR(4.0f, Values()[3].Get(), 1e-4f);
}

// Debugger on: the layer lists refreshed for the 16 layers (the 17th entry
// untouched), the state visualised with the controller, the visualisation
// controller told, the play position held or followed. Off: the play
// position follows the page unless held, the slot lists clear, the
// visualisation is stopped once.
TEST_F(AnimationDebuggerTest, TheUpdateRefreshesListsVisualisesAndHoldsThePlayPosition) {
  Entity* state = State("main");
  AddPage(0, state, 0.3f);
  Entity* visualizer = Node("AnimationVisualisationCtrl", "visualizer");
  SetLibraryEntity("g_eanimationvisualizationctrl", visualizer);
  Entity* marker = Node("AnimationState", "marker");
  ScriptList<ScriptList<EntityRef>> layers = Get<ScriptList<ScriptList<EntityRef>>>(m_data, "m_eanimlist");
  ASSERT_EQ(17, layers.Size());
  for (int32_t i = 0; i < 17; ++i) layers[i].Get().PushBack(EntityRef(marker));
  StartDebugger();
  Set(m_data, "m_tdebugenable", true);
  Set(m_data, "m_ianimationdebugvisualization", 2);
  SetSlot("_iwhatvalue", 1, 6);
  ASSERT_TRUE(Kit().Send(m_data, kDebugUpdate));
  for (int32_t i = 0; i < 16; ++i) {
    ScriptFunctionLocal<ScriptList<EntityRef>> expected;
    ValueCell args[2] = {};
    SetCellInt(args + 1, i);
    Kit().Send(m_ctrl, "fill_in_animation_lists(integer):list(entity)", args);
    const ScriptList<EntityRef> got = layers[i].Get();
    const ScriptList<EntityRef> asked = CellTraits<ScriptList<EntityRef>>::Read(args);
    ASSERT_EQ(asked.Size(), got.Size()) << "layer " << i;
    for (int32_t n = 0; n < got.Size(); ++n) EXPECT_EQ(asked[n].Get().Get(), got[n].Get().Get()) << i;
    CellTraits<ScriptList<EntityRef>>::Type()->DestroyValue(args);
  }
  ASSERT_EQ(1, layers[16].Get().Size()) << "the entry past the layers is not visited";
  EXPECT_EQ(marker, layers[16].Get()[0].Get().Get());
  const char* visualize = "command_visualize(number,truth,entity)";
  EXPECT_EQ(1, Kit().CountReceived(state, visualize));
  EXPECT_EQ(1, Told(visualizer, "command_visualize_override_animstates("));
  EXPECT_EQ(1, Told(visualizer, "command_update_all_layouts"));
  EXPECT_EQ(2, NamedPropertyRef<int32_t>(m_data, kLastVisualizationId, true).Get());
  EXPECT_EQ(std::vector<int32_t>({6}), IntList("_icurrentvaluelist"));
  EXPECT_FLOAT_EQ(0.3f, Get<float>(m_data, "m_nplaypos")) << "followed";
  // TRANSITIONS: no override states.
  Set(m_data, "m_ianimationdebugvisualization", 1);
  Kit().Send(m_data, kDebugUpdate);
  EXPECT_EQ(1, Told(visualizer, "command_visualize_override_animstates("));
  EXPECT_EQ(2, Told(visualizer, "command_update_all_layouts"));
  // Held: the page is moved to the chosen position.
  Set(m_data, "m_toverrideplaypos", true);
  Set(m_data, "m_nplaypos", 0.8f);
  Kit().Send(m_data, kDebugUpdate);
  EXPECT_FLOAT_EQ(0.8f, (CallLib<float>(17, EntityRef(m_ctrl))));
  // Off: the visualisation is stopped once, the slot lists cleared, the
  // held position kept and then followed again.
  Set(m_data, "m_tdebugenable", false);
  CallLib<void>(18, EntityRef(m_ctrl), 0.5f);
  Kit().Send(m_data, kDebugUpdate);
  Kit().Send(m_data, kDebugUpdate);
  EXPECT_EQ(1, Kit().CountReceived(state, "command_stop_visualization"));
  EXPECT_FALSE(NamedPropertyRef<bool>(m_data, kDebugActiveId, true).Get());
  EXPECT_TRUE(IntList("_icurrentvaluelist").empty());
  EXPECT_FLOAT_EQ(0.8f, Get<float>(m_data, "m_nplaypos")) << "held";
  Set(m_data, "m_toverrideplaypos", false);
  Kit().Send(m_data, kDebugUpdate);
  EXPECT_FLOAT_EQ(0.5f, Get<float>(m_data, "m_nplaypos"));
}

}  // namespace
