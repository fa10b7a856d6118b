// AnimationVisualizationItem (317) against its tables, and at work on boxes
// made of the five parts and their text lines over the written animation
// graph (states, groups, transitions, criteria, events, blends, a
// controller with its debug entity): the parts found by name, the colour
// pairs by kind, target and highlight, titles, places and the lower edge,
// and the info lines (criteria met or not, markers, group members, headers,
// blend sources with their weights, events by age, dropped texts).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "libs/toolbox/timer.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/game/devtools/visualisationproperties.h"
#include "tests/support/registrationcheck.h"

namespace avisitemtest {

using Lines = std::vector<std::string>;

ExpectedProperty VisItemVector(const char* name, const char* text, uint32_t id) { return {name, "vector", text, nullptr, 0, id}; }

REGISTRATION_TABLE(317) {
  std::vector<ExpectedProperty> properties = {
      {"_eboxspr", "Entity", nullptr, nullptr, 3, 0x9f7704ccu},
      {"_eboxtext", "Entity", nullptr, nullptr, 3, 0x8afe1a09u},
      {"_eboxtextbg", "Entity", nullptr, nullptr, 3, 0x07091a24u},
      {"_emoretoshowspr", "Entity", nullptr, nullptr, 3, 0x59fed4a7u},
      {"_einfodisplayspr", "Entity", nullptr, nullptr, 3, 0x17a66e82u},
      {"_einfotextlist", "list(Entity)", nullptr, nullptr, 3, 0x01314317u},
      {"_eitem", "Entity", nullptr, nullptr, 3, 0x7a7d4970u},
      {"_eanimationctrl", "Entity", nullptr, nullptr, 3, 0x04370efdu},
      {"_nbottompos", "number", nullptr, nullptr, 3, 0x56fc308cu},
      {"_ilayoutstatustype", "integer", "0", nullptr, 0, 0x92cb2c19u},
      {"_iinfotextcount", "integer", "0", nullptr, 0, 0xc1e6a1cfu},
      {"_vposition", "vector", nullptr, nullptr, 0, 0x073caa96u},
      VisItemVector("_vextra1", "0.000000 0.000000 0.000000", 0xfe4816bbu),
      VisItemVector("_vextra2", "0.000000 0.000000 0.000000", 0x42cd3b03u),
      {"_tpendingdelay", "truth", "false", nullptr, 0, 0xf4d8fe3au},
      {"_ndelay", "number", "0.000000", nullptr, 0, 0x53435784u},
      {"_thighlighted", "truth", "false", nullptr, 0, 0x9ce781c6u},
      VisItemVector("_vcolor1", "0.200000 1.000000 0.400000", 0xbbd8dda9u),
      VisItemVector("_vcolor2", "1.000000 0.600000 0.000000", 0x8a19a15bu),
      VisItemVector("_vcolor3", "0.200000 1.000000 0.400000", 0xffca8928u),
      VisItemVector("_vcolor4", "1.000000 0.600000 0.000000", 0x21655763u),
      VisItemVector("_vcolor5", "0.200000 0.900000 1.000000", 0x259b07acu),
      VisItemVector("_vcolor6", "1.000000 0.900000 0.000000", 0x1f3ad0e1u),
      VisItemVector("_vlayercolor", "0.200000 0.900000 1.000000", 0x4dc2fcb8u),
      VisItemVector("_vlayercolor2", "0.800000 0.900000 1.000000", 0x9d3f321cu),
      VisItemVector("_vfallbacktogroupcolor", "1.000000 0.350000 0.350000", 0xbccd6062u),
      VisItemVector("_vfallbacktogroupcolor2", "1.000000 0.850000 0.850000", 0xf118d65au),
      VisItemVector("_vhighlightcolor", "0.200000 1.000000 0.400000", 0x4e9018d8u),
      VisItemVector("_vhighlightcolor2", "0.850000 1.000000 0.850000", 0xa2c5f731u),
      VisItemVector("_vtransitioncolor", "1.000000 0.600000 0.000000", 0xa89103ccu),
      VisItemVector("_vtransitioncolor2", "1.000000 0.920000 0.820000", 0x0ddb57d1u),
      VisItemVector("_vtogroupcolor", "1.000000 0.450000 0.450000", 0x056224c8u),
      VisItemVector("_vtogroupcolor2", "1.000000 0.870000 0.870000", 0xd59fea6cu),
      VisItemVector("_vfallbackcolor", "1.000000 0.400000 0.200000", 0xa455bae3u),
      VisItemVector("_vfallbackcolor2", "1.000000 0.900000 0.780000", 0x36591ae0u),
      VisItemVector("_vinactivelayercolor", "0.400000 0.400000 0.400000", 0xedbaf480u),
      VisItemVector("_vinactivelayercolor2", "0.800000 0.800000 0.800000", 0x3d473a24u),
      VisItemVector("_vcolor7", "0.200000 1.000000 0.400000", 0xaf077d6eu),
      VisItemVector("_vcolor8", "1.000000 0.600000 0.000000", 0x76cb690eu),
      VisItemVector("_vcolor9", "0.200000 0.900000 1.000000", 0x61f6c2e5u),
      VisItemVector("_vcolor10", "0.800000 0.900000 1.000000", 0xcb114807u),
      VisItemVector("_vcolor11", "1.000000 0.300000 0.300000", 0xa80e457au),
      VisItemVector("_vcolor12", "1.000000 0.850000 0.850000", 0xdcdf1415u),
      VisItemVector("_vcolor13", "1.000000 1.000000 1.000000", 0x30a87db0u),
      {"_eextra", "Entity", nullptr, nullptr, 0, 0xa0d38552u},
  };
  const auto fn = [](const char* name, std::vector<std::string> params) {
    return ExpectedMember{name, EXPECT_FUNCTION, 1, params, -1, 0, 317};
  };
  const auto handler = [](const char* name, std::vector<std::string> params) {
    return ExpectedMember{name, EXPECT_HANDLER, 3, params, 3, 0, 317};
  };
  const std::vector<std::string> loop = {"_forinlistvarindex0_:integer"};
  std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1, 0, 317},
      {"command_init_self", EXPECT_HANDLER, 3, {}, 0, 0, 317},
      {"StateWaitForDelete", EXPECT_STATE, 1, {}, -1, 0, 317},
      {"StateActive", EXPECT_STATE, 1, {}, -1, 0, 317},
      handler("command_set_highlighted(truth)", {"tHighlight:truth"}),
      handler("command_update_Layout", {}),
      handler("command_set_layout(entity,integer,integer)", {"eItem:Entity", "iLayoutType:integer", "iLayoutStatusType:integer"}),
      handler("command_set_position(vector)", {"vPos:vector"}),
      handler("command_start_pending_delaytimer(number)", {"nDelay:number"}),
      handler("command_set_infotext(string,integer)", {"sText:string", "iMouseClickActionToSet:integer"}),
      handler("command_waiting_for_delete", {}),
      fn("UpdateLayout", {"s:string", "vcolor:vector", "vcolor2:vector", "i:integer", "vcolor1:vector", "vcolor2:vector", "i:integer"}),
      fn("ClearAllDisplayInfoText", {"i:integer"}),
      fn("SetSingleCriteriaText", {"sText:string", "sPreFix:string", "iMouseAction:integer", "s:string"}),
      fn("SetAnimLayerInfoText", {"e:Entity", "s:string", loop[0], "nbottompos:number"}),
      fn("StripAnimSlotName", {"s2:string", "sretval:string", "<return>:string"}),
      fn("SetAnimationStateInfoText",
         {"ntmplist:list(number)", "s:string", "e:Entity", "iaction:integer", "esubcrit:Entity", "elist:list(Entity)",
          "eanimblendsource:Entity", "nfactor:number", "nbottompos:number", "i:integer", loop[0], loop[0], loop[0]}),
      fn("FillCriteriaList", {"eItem:Entity", "sPrefix:string", "e:Entity", "iaction:integer", "esubcrit:Entity", loop[0]}),
      fn("SetTransitionInfoText", {"etmp:Entity", "e:Entity", loop[0], "nbottompos:number"}),
      fn("SetPositions", {}),
      fn("DisableAll", {"i:integer"}),
      fn("EnableAll", {"i:integer"}),
      fn("SetToDefaultPositions", {"i:integer"}),
      fn("Init", {"e:Entity", "<return>:truth"}),
  };
  return {{"AnimationVisualizationItem", 317, "Node", nullptr, false, false}, properties, members};
}

// A criterion's line: its text, its colour and the clicks a plain and a
// control-click give ("4 name", "7 name"; "-" for none).
struct VisLine {
  std::string text;
  Vector colour;
  std::string plain;
  std::string control;
};

class VisItemTest : public AnimationFixture {
protected:
  void RegisterExtraModules() override { m_kit->UseAnimationNodeTypes(); }
  // Reads and writes that reach the box's properties by id, and any other by name.
  template <typename T>
  T Get(Entity* e, const char* name) {
    return VisualisationGet<T>(Kit(), e, name);
  }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    VisualisationSet(Kit(), e, name, value);
  }
  void Set(Entity* e, const char* name, Entity* value) { Set(e, name, EntityRef(value)); }
  ScriptList<EntityRef> List(Entity* e, const char* name) { return Get<ScriptList<EntityRef>>(e, name); }
  // Blend source of the debug entity's list for layer.
  void AddSource(int32_t layer, Entity* source) {
    auto lists = Kit().Property<ScriptList<ScriptList<EntityRef>>>(m_data, "m_eanimlist");
    ScriptFunctionLocal<ScriptList<EntityRef>> empty;
    while (lists.Size() <= layer) lists.PushBack(empty.Get());
    lists[layer].Get().PushBack(EntityRef(source));
  }

  Entity* Mouse(const char* name, const char* base, Entity* parent) {
    return m_kit->Make("AnimationVisualisationMouseInput", name, base, CastToNodeClass(parent));
  }
  // A box with the five parts, a decoration without text under the panel
  // and lineCount text lines, started (unless a part is left out).
  Entity* Box(int lineCount, const char* leaveOut = "") {
    Entity* item = m_kit->Make("AnimationVisualizationItem", "box", "Node", m_kit->Scene());
    const std::string skip = leaveOut;
    if (skip != "BoxSpr") Mouse("BoxSpr", "Sprite", item);
    if (skip != "BoxText") m_kit->MakeNode("TextBox", "BoxText", CastToNodeClass(item));
    if (skip != "BoxTextBg") m_kit->MakeNode("TextBox", "BoxTextBg", CastToNodeClass(item));
    if (skip != "MoreToShowSpr") Mouse("MoreToShowSpr", "Sprite", item);
    if (skip != "InfoDisplaySpr") {
      Entity* panel = m_kit->MakeNode("Sprite", "InfoDisplaySpr", CastToNodeClass(item));
      m_kit->MakeNode("Sprite", "Decoration", CastToNodeClass(panel));
      // The lines are placed in screen pixels.
      for (int i = 0; i < lineCount; ++i) {
        Entity* line = Mouse(("Line" + std::to_string(i)).c_str(), "TextBox", panel);
        Kit().SetPropertyValue(line, "transformParent", EntityRef(m_kit->Scene()));
      }
    }
    Kit().Send(item, "command_init_self");
    return item;
  }
  void Layout(Entity* box, Entity* item, int32_t kind, Entity* ctrl = nullptr) {
    if (ctrl) Set(box, "_eanimationctrl", ctrl);
    Kit().SendValues(box, "command_set_layout(entity,integer,integer)", EntityRef(item), 0, kind);
  }
  Entity* Part(Entity* box, const char* name) { return Get<EntityRef>(box, name).Get(); }
  Vector Corner(Entity* part) { return Get<Vector>(part, "color1RGB"); }
  std::vector<Entity*> BoxLines(Entity* box) {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> lines = List(box, "_einfotextlist");
    for (int32_t i = 0; i < lines.Size(); ++i) out.push_back(lines[i].Get().Get());
    return out;
  }
  static std::string Click(Entity* line, int mask) {
    ValueCell cells[kMaxValueCells] = {};
    const ScriptList<int32_t> actions = Kit2(line).Property<ScriptList<int32_t>>(line, "_imouseclickactionlist");
    const ScriptList<EntityRef> entities = Kit2(line).Property<ScriptList<EntityRef>>(line, "_eclickentitylist");
    (void)cells;
    if (actions.Size() <= mask || actions[mask].Get() == 0) return "-";
    Entity* e = entities[mask].Get().Get();
    return std::to_string(actions[mask].Get()) + " " + (e && e->GetName() ? e->GetName() : "null");
  }
  static ScriptKit& Kit2(Entity*) { return *s_kit; }
  // The used lines of a box.
  std::vector<VisLine> Used(Entity* box) {
    s_kit = &Kit();
    std::vector<VisLine> out;
    const std::vector<Entity*> lines = BoxLines(box);
    const int32_t count = Get<int32_t>(box, "_iinfotextcount");
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(lines.size()); ++i) {
      out.push_back({Get<ScriptText>(lines[i], "text").CStr(), Get<Vector>(lines[i], "textColor"), Click(lines[i], 0),
                     Click(lines[i], 2)});
    }
    return out;
  }
  static void ExpectColour(const Vector& expected, const Vector& actual, const std::string& what) {
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
  }
  static ScriptKit* s_kit;
};
ScriptKit* VisItemTest::s_kit = nullptr;

TEST_F(VisItemTest, RegistrationMatchesItsTable) { EXPECT_EQ(Lines(), CheckRegisteredModule(317)); }

// Init finds the parts by name, the lines among the panel's children that
// have a text, starts their clicks and hangs the three sprites on the
// scene; a missing part leaves the box without a state.
TEST_F(VisItemTest, InitFindsThePartsAndAMissingPartLeavesTheBoxDead) {
  Entity* box = Box(3);
  EXPECT_EQ("BoxSpr", std::string(Part(box, "_eboxspr")->GetName()));
  EXPECT_EQ("InfoDisplaySpr", std::string(Part(box, "_einfodisplayspr")->GetName()));
  const std::vector<Entity*> lines = BoxLines(box);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("Line0", std::string(lines[0]->GetName()));
  EXPECT_EQ("Line2", std::string(lines[2]->GetName()));
  for (const char* part : {"_eboxspr", "_emoretoshowspr", "_einfodisplayspr"}) {
    EXPECT_EQ(static_cast<Entity*>(m_kit->Scene()), Get<EntityRef>(Part(box, part), "transformParent").Get()) << part;
  }
  EXPECT_EQ(8, List(lines[1], "_eclickentitylist").Size());
  EXPECT_EQ(8, List(Part(box, "_eboxspr"), "_eclickentitylist").Size());
  const Vector bg = Get<Vector>(Part(box, "_eboxtextbg"), "spriteOffset");
  EXPECT_FLOAT_EQ(2.0f, bg.x);
  EXPECT_FLOAT_EQ(2.0f, bg.y);
  EXPECT_FLOAT_EQ(320.0f, Get<Vector>(Part(box, "_eboxspr"), "spriteSize").x);
  EXPECT_FLOAT_EQ(270.0f, Get<Vector>(Part(box, "_einfodisplayspr"), "spriteSize").y);

  for (const char* missing : {"BoxSpr", "BoxTextBg", "InfoDisplaySpr"}) {
    Entity* dead = Box(2, missing);
    Entity* state = State("S");
    Layout(dead, state, 5);
    Kit().SendValues(dead, "command_set_position(vector)", Vector(8.0f, 50.0f, 0.0f));
    EXPECT_FLOAT_EQ(0.0f, Get<float>(dead, "_nbottompos")) << missing;
    EXPECT_EQ(nullptr, Get<EntityRef>(dead, "_eitem").Get()) << missing;
  }
}

// The colour pair by kind, target and highlight, and the title.
TEST_F(VisItemTest, ColourPairsByKindTargetAndHighlight) {
  Entity* state = State("Target state");
  Entity* group = Group("Target group");
  Entity* from = State("From");
  Entity* toState = Transition("to state", from, state);
  Entity* toGroup = Transition("to group", from, group);
  Entity* blend = Node("AnimationBlend", "Layer blend");
  Entity* idle = Node("AnimationBlend", "Idle blend");
  NamedPropertyRef<float>(blend, 0x95270b49u, true) = 0.5f;
  NamedPropertyRef<float>(idle, 0x95270b49u, true) = 0.0005f;
  const struct {
    const char* what;
    Entity* item;
    int32_t kind;
    bool highlighted;
    Vector bar;
    Vector panel;
    const char* title;
  } cases[] = {
      {"transition", toState, 3, false, {1, 0.6f, 0}, {1, 0.92f, 0.82f}, "Target state"},
      {"fallback", toState, 4, false, {1, 0.4f, 0.2f}, {1, 0.9f, 0.78f}, "Target state"},
      {"into a group", toGroup, 3, false, {1, 0.45f, 0.45f}, {1, 0.87f, 0.87f}, "Target group"},
      {"fallback into a group", toGroup, 4, false, {1, 0.35f, 0.35f}, {1, 0.85f, 0.85f}, "Target group"},
      {"highlighted transition", toGroup, 4, true, {0.2f, 1, 0.4f}, {0.85f, 1, 0.85f}, "Target group"},
      {"requester", from, 5, false, {0.2f, 1, 0.4f}, {0.85f, 1, 0.85f}, "From"},
      {"highlighted requester", from, 5, true, {0.2f, 0.9f, 1}, {0.8f, 0.9f, 1}, "From"},
      {"layer", blend, 6, false, {0.2f, 0.9f, 1}, {0.8f, 0.9f, 1}, "Layer blend"},
      {"layer under 0.001", idle, 6, false, {0.4f, 0.4f, 0.4f}, {0.8f, 0.8f, 0.8f}, "Idle blend"},
  };
  for (const auto& c : cases) {
    Entity* box = Box(2);
    Layout(box, c.item, c.kind);
    if (c.highlighted) Kit().SendValues(box, "command_set_highlighted(truth)", true);
    ExpectColour(c.bar, Corner(Part(box, "_eboxspr")), c.what);
    ExpectColour(c.bar, Get<Vector>(Part(box, "_eboxspr"), "color4RGB"), c.what);
    ExpectColour(c.panel, Corner(Part(box, "_einfodisplayspr")), c.what);
    EXPECT_EQ(c.title, std::string(Get<ScriptText>(Part(box, "_eboxtext"), "text").CStr())) << c.what;
    EXPECT_EQ(c.title, std::string(Get<ScriptText>(Part(box, "_eboxtextbg"), "text").CStr())) << c.what;
    // Only transition boxes show the tab.
    EXPECT_EQ(c.kind <= 4, Get<bool>(Part(box, "_emoretoshowspr"), "enabled")) << c.what;
  }
  // Any other kind: a white bar.
  Entity* other = Box(1);
  Layout(other, state, 9);
  ExpectColour(Vector(1, 1, 1), Corner(Part(other, "_eboxspr")), "kind 9");
  // The same highlight again does not lay the box out again.
  Entity* box = Box(1);
  Layout(box, toState, 3);
  Set(box, "_vtransitioncolor", Vector(0.1f, 0.2f, 0.3f));
  Kit().SendValues(box, "command_set_highlighted(truth)", false);
  ExpectColour(Vector(1, 0.6f, 0), Corner(Part(box, "_eboxspr")), "no change");
  Kit().Send(box, "command_update_Layout");
  ExpectColour(Vector(0.1f, 0.2f, 0.3f), Corner(Part(box, "_eboxspr")), "laid out again");
}

TEST_F(VisItemTest, TitlesAreCutAndUnwrapped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'b'), std::string(32, 'b') + "..."},
      {"{abc}", "{abc}"},
      {"{1234Walk}", "Walk"},
      {"{1234" + std::string(40, 'c') + "}", std::string(32, 'c') + "..."},
  };
  for (const auto& c : cases) {
    Entity* state = State(c.name.c_str());
    Entity* box = Box(1);
    Layout(box, state, 5);
    EXPECT_EQ(c.shown, std::string(Get<ScriptText>(Part(box, "_eboxtext"), "text").CStr())) << c.name;
  }
}

// Places after command_set_position: the tab at the bar's top-right corner,
// the panel under the 25-pixel bar, the lower edge below the panel; lines
// at 3, 21, 39; the panel ends 10 (transition) or 18 (state) below the last
// line, and has no height without lines.
TEST_F(VisItemTest, PositionsLinesAndTheLowerEdge) {
  Entity* from = State("From");
  Entity* to = State("To");
  Entity* t = Transition("t", from, to);
  for (const char* name : {"c1", "c2", "c3"}) List(t, "m_eCriteriaList").PushBack(EntityRef(Fixed(name, false)));
  Entity* box = Box(4);
  Layout(box, t, 3);
  Kit().SendValues(box, "command_set_position(vector)", Vector(8.0f, 50.0f, 0.0f));
  const Vector bar = Get<Vector>(Part(box, "_eboxspr"), "spriteOffset");
  EXPECT_FLOAT_EQ(8.0f, bar.x);
  EXPECT_FLOAT_EQ(50.0f, bar.y);
  EXPECT_FLOAT_EQ(25.0f, Get<Vector>(Part(box, "_eboxspr"), "spriteSize").y);
  const Vector tab = Get<Vector>(Part(box, "_emoretoshowspr"), "spriteOffset");
  EXPECT_FLOAT_EQ(328.0f, tab.x);
  EXPECT_FLOAT_EQ(50.0f, tab.y);
  EXPECT_FLOAT_EQ(75.0f, Get<Vector>(Part(box, "_einfodisplayspr"), "spriteOffset").y);
  const std::vector<Entity*> lines = BoxLines(box);
  const float ys[] = {3.0f, 21.0f, 39.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(ys[i], Get<Vector>(lines[i], "spriteOffset").y) << i;
    EXPECT_FLOAT_EQ(16.0f, Get<Vector>(lines[i], "spriteSize").y) << i;
    EXPECT_TRUE(Get<bool>(lines[i], "enabled")) << i;
  }
  EXPECT_FALSE(Get<bool>(lines[3], "enabled"));
  EXPECT_FLOAT_EQ(49.0f, Get<Vector>(Part(box, "_einfodisplayspr"), "spriteSize").y);
  EXPECT_FLOAT_EQ(50.0f + 25.0f + 49.0f, Get<float>(box, "_nbottompos"));
  // A state box with the same three criteria and a header: 4 lines, + 18.
  for (const char* name : {"c1", "c2", "c3"}) List(from, "m_eCriteriaList").PushBack(EntityRef(Fixed(name, false)));
  Entity* stateBox = Box(5);
  Layout(stateBox, from, 5);
  Kit().SendValues(stateBox, "command_set_position(vector)", Vector(361.0f, 15.0f, 0.0f));
  const float header = 16.0f * 1.3f;
  const float lastY = 3.0f + header + 2.0f + 18.0f + 18.0f;
  EXPECT_FLOAT_EQ(lastY + 18.0f, Get<Vector>(Part(stateBox, "_einfodisplayspr"), "spriteSize").y);
  EXPECT_FLOAT_EQ(15.0f + 25.0f + lastY + 18.0f, Get<float>(stateBox, "_nbottompos"));
  // No lines in use: no panel height.
  Entity* bare = Box(2);
  Layout(bare, Transition("bare", from, to), 3);
  Kit().SendValues(bare, "command_set_position(vector)", Vector(8.0f, 150.0f, 0.0f));
  EXPECT_FLOAT_EQ(0.0f, Get<Vector>(Part(bare, "_einfodisplayspr"), "spriteSize").y);
  EXPECT_FLOAT_EQ(175.0f, Get<float>(bare, "_nbottompos"));
  // Retired: layout and position are ignored.
  Kit().Send(box, "command_waiting_for_delete");
  Kit().SendValues(box, "command_set_position(vector)", Vector(700.0f, 300.0f, 0.0f));
  EXPECT_FLOAT_EQ(8.0f, Get<Vector>(Part(box, "_eboxspr"), "spriteOffset").x);
  Kit().SendValues(box, "command_start_pending_delaytimer(number)", 2.0f);
  EXPECT_FALSE(Get<bool>(box, "_tpendingdelay"));
  Kit().SendValues(bare, "command_start_pending_delaytimer(number)", 2.0f);
  EXPECT_TRUE(Get<bool>(bare, "_tpendingdelay"));
  EXPECT_FLOAT_EQ(2.0f, Get<float>(bare, "_ndelay"));
}

// A transition into a group nested in a group: the transition's criteria
// (met, unmet, marked, stripped, cut, an ANY_OF with its children), the
// "+" criteria of the group and its enclosing group, the header and the
// members, each line's colour and clicks.
TEST_F(VisItemTest, TransitionLinesListCriteriaGroupCriteriaAndMembers) {
  Entity* outer = Group("Outer");
  Entity* inner = Group("Inner", outer);
  Entity* walk = State("Walk", inner);
  Entity* run = State("Run", inner);
  Entity* sub = Group("Sub", inner);
  Entity* from = State("From");
  Entity* t = Transition("t", from, inner);
  Entity* met = Fixed("~ criteria: met", true);
  Set(met, "m_eparenttransition", t);
  Entity* unmet = Fixed("~ unmet", false);
  Entity* longOne = Fixed(std::string(48, 'L').c_str(), false);
  Entity* any = Criterion("Any", 11);
  Entity* child = m_kit->Make("AnimationCriteria", "child", "Node", CastToNodeClass(any));
  Set(child, "m_ianimationvalue", 1);
  Set(child, "m_nintervalmax", 1.0f);
  for (Entity* c : {met, unmet, longOne, any}) List(t, "m_eCriteriaList").PushBack(EntityRef(c));
  List(inner, "m_eCriteriaList").PushBack(EntityRef(Fixed("inner crit", false)));
  List(outer, "m_eCriteriaList").PushBack(EntityRef(Fixed("outer crit", true)));
  (void)walk, (void)run, (void)sub;

  Entity* box = Box(16);
  Layout(box, t, 3, m_ctrl);
  const Vector blue(0, 0, 1), pale(0.4f, 0.4f, 1), black(0, 0, 0);
  const std::vector<VisLine> expected = {
      {" * met", blue, "4 ~ criteria: met", "7 ~ criteria: met"},
      {"  unmet", pale, "4 ~ unmet", "7 ~ unmet"},
      {"  " + std::string(38, 'L') + "...", pale, "4 " + std::string(48, 'L'), "7 " + std::string(48, 'L')},
      {"  Any", pale, "4 Any", "7 Any"},
      {"      child", blue, "4 child", "-"},
      {"+  inner crit", pale, "4 inner crit", "7 inner crit"},
      {"+  outer crit", blue, "4 outer crit", "7 outer crit"},
      {"POSSIBLE STATES/GROUPS:", black, "-", "-"},
      {"Walk", pale, "4 Walk", "-"},
      {"Run", pale, "4 Run", "-"},
      {"(+) Sub", pale, "4 Sub", "-"},
  };
  const std::vector<VisLine> used = Used(box);
  ASSERT_EQ(expected.size(), used.size());
  for (size_t i = 0; i < used.size(); ++i) {
    EXPECT_EQ(expected[i].text, used[i].text) << i;
    ExpectColour(expected[i].colour, used[i].colour, expected[i].text);
    EXPECT_EQ(expected[i].plain, used[i].plain) << expected[i].text;
    EXPECT_EQ(expected[i].control, used[i].control) << expected[i].text;
  }
  // Without a controller every criterion shows as not met.
  Entity* plain = Box(16);
  Layout(plain, t, 3);
  const std::vector<VisLine> unlit = Used(plain);
  ExpectColour(pale, unlit[0].colour, "no controller");
  ExpectColour(pale, unlit[6].colour, "no controller");
}

// Two lines: a third text is dropped, and what its caller would set on the
// last line (the click of the dropped criterion) is dropped with it.
TEST_F(VisItemTest, TextsBeyondTheLastLineAreDroppedWithTheirClicks) {
  Entity* from = State("From");
  Entity* t = Transition("t", from, State("To"));
  for (const char* name : {"first", "second", "third"}) List(t, "m_eCriteriaList").PushBack(EntityRef(Fixed(name, false)));
  Entity* box = Box(2);
  Layout(box, t, 3);
  const std::vector<VisLine> used = Used(box);
  ASSERT_EQ(2u, used.size());
  EXPECT_EQ("  second", used[1].text);
  EXPECT_EQ("4 second", used[1].plain);
  EXPECT_EQ("7 second", used[1].control);
  // A box without lines works and writes nothing.
  Entity* none = Box(0);
  Layout(none, t, 3);
  EXPECT_EQ(0, Get<int32_t>(none, "_iinfotextcount"));
}

// The requester box: criteria under a header (no control-click), the
// animations header with the play position and the blend sources with
// their weights, the events under a header coloured by age.
TEST_F(VisItemTest, StateLinesShowCriteriaAnimationsAndEventsByAge) {
  Entity* state = State("Jump");
  Entity* crit = Fixed("~ airborne", true);
  CastToNodeClass(crit)->SetParent(state);
  List(state, "m_eCriteriaList").PushBack(EntityRef(crit));
  // A layer: the blend heads the first inner list.
  Entity* blend = m_kit->Make("AnimationBlend", "Base layer", "Node", CastToNodeClass(state));
  ScriptFunctionLocal<ScriptList<EntityRef>> layer;
  layer.Get().PushBack(EntityRef(blend));
  Kit().Property<ScriptList<ScriptList<EntityRef>>>(state, "m_eLayerListList").PushBack(layer.Get());
  // Blend sources the debug entity lists for layer 0.
  Entity* slot = m_kit->MakeNode("AnimSlot", "slot");
  Entity* source = m_kit->MakeNode("AnimBlendSource", "source");
  Set(source, "animSlot", slot);
  Set(source, "blendSourceWeight", 0.75f);
  AddSource(0, source);
  Set(m_data, "m_nplaypos", 0.5f);
  // Events: one fired 0.1 s ago, one long ago, one disabled.
  Entity* fresh = Node("AnimationEvent", "Land");
  Entity* old = Node("AnimationEvent", "Takeoff");
  Entity* off = Node("AnimationEvent", "Hidden");
  Set(off, "enabled", false);
  const float now = static_cast<float>(static_cast<double>(GetTimeMs()) / 1000.0);
  Set(fresh, "m_neventfiretime", now - 0.1f);
  Set(old, "m_neventfiretime", now - 5.0f);
  for (Entity* e : {fresh, off, old}) {
    CastToNodeClass(e)->SetParent(state);
    List(state, "m_eEventList").PushBack(EntityRef(e));
  }

  Entity* box = Box(12);
  Layout(box, state, 5, m_ctrl);
  const std::vector<VisLine> used = Used(box);
  std::vector<std::string> texts;
  for (const VisLine& l : used) texts.push_back(l.text + " | " + l.plain + " | " + l.control);
  EXPECT_EQ((std::vector<std::string>{"CRITERIAS: | 4 Jump | -", "  airborne | 4 ~ airborne | -", " | - | -",
                                      "ANIMATIONS: (0.500000) | 4 Jump | -", "(75)  | 4 slot | -", " | - | -",
                                      "EVENTS: | 4 Jump | -", " Land | 4 Land | -", " Takeoff | 4 Takeoff | -"}),
            texts);
  const std::vector<Entity*> lines = BoxLines(box);
  EXPECT_NEAR(0.585f, Get<Vector>(lines[0], "textScaling").x, 1e-5f);
  EXPECT_NEAR(20.8f, Get<Vector>(lines[0], "spriteSize").y, 1e-4f);
  EXPECT_NEAR(0.45f, Get<Vector>(lines[1], "textScaling").x, 1e-5f);
  ExpectColour(Vector(0, 0, 0), used[0].colour, "header");
  ExpectColour(Vector(0, 0, 1), used[1].colour, "met criterion");
  // Fired 0.1 s before the layout began: red and green are 0.4 x min(age in
  // hundredths, 25) x 0.04, for the age the box read while it was laid out
  // (the real clock: the layout itself takes time on a loaded machine), within
  // the clock's float resolution.
  const float after = static_cast<float>(static_cast<double>(GetTimeMs()) / 1000.0);
  const auto shade = [](float age) { return 0.4f * std::min(age * 100.0f, 25.0f) * 0.04f; };
  ASSERT_EQ(9u, used.size());
  EXPECT_GE(used[7].colour.x, shade(0.1f) - 0.01f);
  EXPECT_LE(used[7].colour.x, shade(after - now + 0.1f) + 0.01f);
  EXPECT_NEAR(1.0f, used[7].colour.z, 1e-5f);
  ExpectColour(Vector(0.4f, 0.4f, 1), used[8].colour, "long ago");
  // Without a controller: no animations header and no animation lines.
  Entity* plain = Box(12);
  Layout(plain, state, 5);
  std::vector<std::string> plainTexts;
  for (const VisLine& l : Used(plain)) plainTexts.push_back(l.text);
  EXPECT_EQ((std::vector<std::string>{"CRITERIAS:", "  airborne", "", "", "EVENTS:", " Land", " Takeoff"}), plainTexts);
}

// A layer box lists the blend sources of its layer: the weight as a whole
// percentage ("-" for 0, "1" below 0.01) and the slot name without "~ "
// and its trailing "animation".
TEST_F(VisItemTest, LayerLinesShowWeightsAndStrippedSlotNames) {
  Entity* blend = Node("AnimationBlend", "Arms");
  Set(blend, "m_iLayerIndex", 1);
  const struct {
    float weight;
    const char* slotName;
    const char* line;
  } cases[] = {
      {0.0f, "~ Wave_animation", "(-) Wave"},
      {0.005f, "animation", "(1) animation"},
      {0.75f, "Punch", "(75) Punch"},
      {1.0f, "~ X animation", "(100) X"},
  };
  for (const auto& c : cases) {
    Entity* source = m_kit->MakeNode("AnimBlendSource", c.slotName);
    Set(source, "blendSourceWeight", c.weight);
    Set(source, "animSlotName", ScriptText(c.slotName));
    AddSource(1, source);
  }
  Entity* box = Box(6);
  Layout(box, blend, 6, m_ctrl);
  std::vector<std::string> texts;
  for (const VisLine& l : Used(box)) texts.push_back(l.text);
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.line);
  EXPECT_EQ(expected, texts);
  EXPECT_EQ("4 Arms", Click(Part(box, "_eboxspr"), 0));
}

}  // namespace avisitemtest
