// AnimationPanel (273), AnimationPanelVG (381), AnimationStopmodeVG (111)
// and TriggerStopmodeVG (229) against their tables, and their buttons at
// work on real node types (the animation graph's written scripts, created
// by type name): the pieces each button builds without a selection and
// relative to a selection set through the builtin module's seam, the
// sibling places, the property filters, the texts of the project variants,
// the slot dump, the debug buttons and the trigger creator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/analyticclips.h"
#include "tests/support/gamekit.h"
#include "tests/support/logcapture.h"
#include "tests/support/registrationcheck.h"

namespace animpaneltest {

using Lines = std::vector<std::string>;

// Puts the descriptor together by joining adjacent string literals at compile time, so each
// argument must itself be a literal and not a variable. The single space after "caption=" is part
// of the expected text.
#define PANEL_BUTTON(category, name, message) "control=button|category=" category "|name=" name "|msg=" message "|caption= "

// The thirteen buttons that the panel, its variant and the stop-mode tool have in common. The rows
// stand in the order of registration, and the panel's own buttons are appended behind them.
std::vector<ExpectedProperty> CreatorButtons() {
  return {
      {"_bcreateclass", "truth", nullptr, PANEL_BUTTON("Animation scripts", "Class", "button_create_class"), 3},
      {"_bcreatestate", "truth", nullptr, PANEL_BUTTON("Animation structure scripts", "State", "button_create_state"), 3},
      {"_bcreategroup", "truth", nullptr, PANEL_BUTTON("Animation structure scripts", "Group", "button_create_group"), 3},
      {"_bcreateblend", "truth", nullptr, PANEL_BUTTON("Animation structure scripts", "Layer/Blend", "button_create_blend"), 3},
      {"_bcreateanimslot", "truth", nullptr, PANEL_BUTTON("Animation structure scripts", "AnimSlot", "button_create_animslot"), 3},
      {"_bcreatetransition", "truth", nullptr, PANEL_BUTTON("Animation structure scripts", "Transition", "button_create_transition"), 3},
      {"_bcreatecriteria", "truth", nullptr, PANEL_BUTTON("Animation structure scripts", "Criteria", "button_create_criteria"), 3},
      {"_bcreateevent", "truth", nullptr, PANEL_BUTTON("Animation effects scripts", "Event", "button_create_event"), 3},
      {"_bcreatebehavior", "truth", nullptr, PANEL_BUTTON("Animation effects scripts", "Behavior", "button_create_behavior"), 3},
      {"_bcreatetimecurve", "truth", nullptr, PANEL_BUTTON("Animation effects scripts", "Timecurve", "button_create_timecurve"), 3},
      {"_bcreatereverse", "truth", nullptr, PANEL_BUTTON("Animation effects scripts", "Reverse", "button_create_reverse"), 3},
      {"_bcreatectrl", "truth", nullptr, PANEL_BUTTON("Animation setup scripts", "AnimationCtrl", "button_create_animationctrl"), 3},
      {"_bdumpanims", "truth", nullptr, PANEL_BUTTON("Animation debug", "Dump used anims", "button_dump_anims"), 3},
  };
}
std::vector<ExpectedProperty> PanelProperties() {
  std::vector<ExpectedProperty> p = CreatorButtons();
  // This is the one button row here that also gives a property id. The rows without one leave that
  // field at its default.
  p.push_back({"_bfindbadtransition", "truth", nullptr, PANEL_BUTTON("Animation debug", "Find Bad Transition", "button_select_bad_transition"), 3, 0xa59375ffu});
  p.push_back({"_blistdisabledstates", "truth", nullptr, PANEL_BUTTON("Animation debug", "List Disabled States", "button_list_disabled_states"), 3});
  p.push_back({"_bshowdebuginfo", "truth", nullptr, PANEL_BUTTON("Animation debug", "Show Debug info", "button_show_debug_info"), 3});
  p.push_back({"_bsavefragment", "truth", nullptr, PANEL_BUTTON("Animation debug", "Save Fragment", "button_save_fragment"), 3});
  return p;
}

// The cells of "_root" in order. Repeated names such as "s:string" or "eself:Entity" are separate
// cells, so no row may be merged with an equal one or moved.
std::vector<std::string> CreatorRootCells() {
  std::vector<std::string> cells = {"i:integer"};
  for (const char* c : {"s:string", "eclass:Entity", "estate:Entity", "eblend:Entity", "s:string", "estate:Entity",
                        "efolder4:Entity", "efolder3:Entity", "efolder2:Entity", "efolder1:Entity", "eblend:Entity", "s:string",
                        "s:string", "eblend:Entity", "s:string", "eself:Entity", "s:string", "s:string", "eself:Entity",
                        "s:string", "eself:Entity", "s:string", "s:string", "s:string", "s:string", "e:Entity", "s:string",
                        "s:string", "eanimationctrl:Entity", "eanimationdata:Entity"}) {
    cells.push_back(c);
  }
  return cells;
}
// The panel's "_root" has the stop-mode tool's cells first and two more behind them, which is why
// the shared list can be extended instead of written out twice.
std::vector<std::string> PanelRootCells() {
  std::vector<std::string> cells = CreatorRootCells();
  cells.push_back("eself:Entity");
  cells.push_back("eself:Entity");
  return cells;
}

// The members both creators share, the panel's debug handlers among them
// when it is the panel; owner names the module of each (0: by index).
std::vector<ExpectedMember> CreatorMembers(int owner, bool panel, const char* convertParameter, int rootOwner,
                                           const std::vector<std::string>& rootCells, int ownFilter, int ownNames) {
  // Builds the row of a handler without parameters. Handlers that take one, such as the property
  // filter, are written out in full below.
  const auto handler = [](const char* name, int module) { return ExpectedMember{name, EXPECT_HANDLER, 3, {}, 0, 0, module}; };
  const auto fn = [](const char* name, std::vector<std::string> params, int module) {
    return ExpectedMember{name, EXPECT_FUNCTION, 1, params, -1, 0, module};
  };
  // A row's position in this vector is the member's index in the script, and the tests call
  // functions by that index. "_root" is 0, CreateNodeHere 5 and the thirteen buttons 6 to 18.
  // Inserting a row moves each index behind it, including the numbers passed to TextMember.
  std::vector<ExpectedMember> m = {
      {"_root", EXPECT_ROOT, 3, rootCells, -1, 0, rootOwner},
      handler("stopmode_begin", owner),
      handler("command_activateme", owner),
      {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0, ownFilter},
      fn("FindHere", {"iType:integer", "eself:Entity", "estate:Entity", "<return>:Entity"}, owner),
      fn("CreateNodeHere",
         {"sTypename:string", "iType:integer", "eself:Entity", "eparent:Entity", "i:integer", "esibling:Entity", "e:Entity",
          "<return>:Entity"},
         owner),
  };
  for (const char* name : {"button_create_class", "button_create_state", "button_create_group", "button_create_blend",
                           "button_create_animslot", "button_create_transition", "button_create_criteria",
                           "button_create_event", "button_create_behavior", "button_create_timecurve",
                           "button_create_reverse", "button_create_animationctrl", "button_dump_anims"}) {
    m.push_back(handler(name, owner));
  }
  // These four rows stand between the buttons and the dump functions, so the last two functions
  // are members 25 and 26 in the panel but 21 and 22 in the stop-mode tool.
  if (panel) {
    for (const char* name : {"button_save_fragment", "button_show_debug_info", "button_select_bad_transition",
                             "button_list_disabled_states"}) {
      m.push_back(handler(name, owner));
    }
  }
  m.push_back(fn("DumpAnims", {"e:Entity", "echild:Entity"}, owner));
  m.push_back(fn("DumpAnim",
                 {"e:Entity", "sname:string", "spath:string", "sfragment:string", "sclass:string", "sstate:string",
                  "esearch:Entity", "snote:string"},
                 owner));
  // The slot note and the name conversion have an owner of their own, because the variant replaces
  // just these two and the filter while it keeps the panel's other shared members.
  m.push_back(fn("TestAnimSlotScript", {"e:Entity", "snote:string", "<return>:string"}, ownNames));
  m.push_back(fn("ConvertScriptName", {std::string(convertParameter) + ":string", "sout:string", "<return>:string"}, ownNames));
  return m;
}

// The panel owns all of its members, so each owner argument is its own index.
REGISTRATION_TABLE(273) {
  return {{"AnimationPanel", 273, "Node", nullptr, false, false}, PanelProperties(),
          CreatorMembers(273, true, "sIn", 273, PanelRootCells(), 273, 273)};
}
// The stop-mode tool has the shared buttons without the debug ones. Its conversion function calls
// the parameter "s" where the panel has "sIn", which is why that name is passed in.
REGISTRATION_TABLE(111) {
  return {{"AnimationStopmodeVG", 111, "Node", nullptr, false, false}, CreatorButtons(),
          CreatorMembers(111, false, "s", 111, CreatorRootCells(), 111, 111)};
}
// The variant's table is the panel's table with its additions behind it, as the script names
// "AnimationPanel" as its base. Inherited properties and members must stay in front and in the
// same order, or the indices would no longer agree between the two scripts.
REGISTRATION_TABLE(381) {
  std::vector<ExpectedProperty> p = PanelProperties();
  p.push_back({"_bcreatebranchtrans", "truth", nullptr,
               "control=button|category=Animation vigilor scripts|name=Branch transition|msg=button_create_branch_transition|caption= ", 3});
  p.push_back({"_toverrideplaypos", "truth", nullptr, "control=truth|category=Animation debug|caption=Override Play Pos ", 3});
  p.push_back({"_nplaypos", "number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debug|caption=Play Pos ", 3});
  p.push_back({"_ntransitionpoint", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Test transition pos", 3});
  // The variant's own properties have no editor descriptor but do have an id, so they are kept in
  // a short form here and expanded by the loop below.
  const struct {
    const char* name;
    const char* type;
    const char* defaultText;
    uint32_t id;
  } own[] = {
      {"nPreviewDistance", "number", "80.000000", 0x1698c07bu},     {"nCameraFov", "number", "2.000000", 0xd8616bc6u},
      {"eSavedEditorCamera", "Entity", "", 0x3bf2b8e3u},           {"tPanelShown", "truth", "false", 0x575e47fbu},
      {"iPreviewMode", "integer", "0", 0xa0928257u},               {"ePreviewSelection", "Entity", "", 0x41f4d06du},
      {"ePreviewRoot", "Entity", "", 0x14c0aec1u},                 {"pSlotCharacter", "PreviewCharacter", nullptr, 0xf5835cceu},
      {"pSlotPage", "MicroPage", nullptr, 0xb560859cu},            {"pFromCharacter", "PreviewCharacter", nullptr, 0x1753a203u},
      {"pFromPage", "MicroPage", nullptr, 0xbc0c6594u},            {"pToCharacter", "PreviewCharacter", nullptr, 0x1753a2c3u},
      {"pToPage", "MicroPage", nullptr, 0xbc0c6554u},              {"pBlendCharacter", "PreviewCharacter", nullptr, 0x2598b57fu},
      {"pBlendFromPage", "MicroPage", nullptr, 0xc928f081u},       {"pBlendToPage", "MicroPage", nullptr, 0x845720e8u},
      {"iTransitionStage", "integer", "0", 0xe7ecfb05u},           {"pStateCharacter", "PreviewCharacter", nullptr, 0x1be72b9au},
      {"pStatePage", "MicroPage", nullptr, 0x017f19c7u},           {"pEventCharacter", "PreviewCharacter", nullptr, 0x3c39464fu},
      {"pEventPage", "MicroPage", nullptr, 0x1db7beacu},           {"eRefClass", "Entity", "", 0x204c0246u},
      {"eRefCharDef", "Entity", "", 0x83244971u},                  {"eRefCharacter", "Entity", "", 0x9e501d35u},
  };
  for (const auto& o : own) p.push_back({o.name, o.type, o.defaultText, nullptr, 3, o.id});
  // The root cells continue the panel's in the same way. The four "edelete:Entity" entries are
  // four cells, not a slip of the list.
  std::vector<std::string> root = PanelRootCells();
  for (const char* c : {"s:string", "i:integer", "ipreviewmode:integer", "eselected:Entity", "eclass:Entity", "erefchar:Entity",
                        "estate:Entity", "ecam:Entity", "edelete:Entity", "edelete:Entity", "edelete:Entity", "edelete:Entity",
                        "neasein:number", "nfromplaypos:number", "ntoplaypos:number", "i:integer", "nblend:number",
                        "vpos:vector", "vdir:vector"}) {
    root.push_back(c);
  }
  // Owner 273 marks the members taken over from the panel. "_root", the filter, the slot note and
  // the name conversion carry 381 because the variant brings its own.
  std::vector<ExpectedMember> m = CreatorMembers(273, true, "sIn", 381, root, 381, 381);
  const auto fn = [](const char* name, std::vector<std::string> params) {
    return ExpectedMember{name, EXPECT_FUNCTION, 1, params, -1, 0, 381};
  };
  // The inherited members end at index 26, so this handler is 27 and the functions below count on
  // from there. StripAnimName, the last one, is member 43, the number with which the tests call
  // it.
  m.push_back({"button_create_branch_transition", EXPECT_HANDLER, 3, {}, 0, 0, 381});
  m.push_back(fn("NewMicroPage", {"eState:Entity", "eCharacter:Entity", "p:MicroPage", "eanimslot:Entity", "<return>:MicroPage"}));
  m.push_back(fn("AddEvents", {"p:MicroPage", "eWhere:Entity", "echild:Entity"}));
  m.push_back(fn("DeleteMicroPage", {"p:MicroPage"}));
  m.push_back(fn("FindAnimSlot", {"e:Entity", "echild:Entity", "efound:Entity", "<return>:Entity"}));
  m.push_back(fn("MicroPageStep", {"p:MicroPage", "nTime:number", "<return>:number"}));
  m.push_back(fn("AdvanceMicroPage", {"p:MicroPage", "nTime:number", "nplaypos0:number", "nplaytime0:number", "nplaypos1:number",
                                      "nplaytime1:number", "i:integer", "i:integer"}));
  m.push_back(fn("FireEvents", {"eEventList:list(Entity)", "p:MicroPage", "i:integer"}));
  m.push_back(fn("FireEvent", {"eEvent:Entity", "p:MicroPage", "ipose:integer", "ipose:integer", "ecollisioneffectdb:Entity"}));
  m.push_back(fn("UpdateMicroPage", {"p:MicroPage", "tNoClamp:truth", "itrackindex:integer", "nduration:number", "vgp0:vector",
                                     "qgp0:quaternion", "vgp1:vector", "qgp1:quaternion", "vgp1:vector", "qgp1:quaternion",
                                     "vgp1:vector", "qgp1:quaternion"}));
  m.push_back(fn("NewPreviewCharacter", {"eRefChar:Entity", "eRoot:Entity", "p:PreviewCharacter", "<return>:PreviewCharacter"}));
  m.push_back(fn("DeletePreviewCharacter", {"p:PreviewCharacter"}));
  m.push_back(fn("UpdatePreviewCharacter",
                 {"p:PreviewCharacter", "nPlayPos:number", "nscale:number", "vpos:vector", "qorient:quaternion", "vpos1:vector",
                  "vpos2:vector", "vpos3:vector", "vpos4:vector", "iinteract:integer", "vinteract:vector",
                  "qinteract:quaternion", "vpos:vector"}));
  m.push_back(fn("NewBackground", {"eRoot:Entity", "ebackground:Entity"}));
  m.push_back({"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0, 381});
  m.push_back(fn("AdvanceBlendSource", {"eBlendSource:Entity"}));
  m.push_back(fn("StripAnimName", {"s:string", "sname:string", "<return>:string"}));
  return {{"AnimationPanelVG", 381, "Node", "AnimationPanel", false, false}, p, m};
}
REGISTRATION_TABLE(229) {
  std::vector<ExpectedProperty> p;
  const struct {
    const char* name;
    const char* category;
    const char* caption;
    const char* message;
  } buttons[] = {
      {"_bcreateconditioncollision", "Trigger Condittion", "Collision Condition", "button_create_condition_collision"},
      {"_bcreateconditiongameevent", "Trigger Condittion", "GameEvent Condition", "button_create_condition_gameevent"},
      {"_bcreateconditiontrue", "Trigger Condittion", "True Condition", "button_create_condition_true"},
      {"_bcreateactiondelay", "Trigger Action", "Delay", "button_create_action_delay"},
      {"_bcreateactiongeneral", "Trigger Action", "General", "button_create_action_general"},
      {"_bcreateactioncharacter", "Trigger Action", "Character", "button_create_action_character"},
      {"_bcreateactionsound", "Trigger Action", "Sound", "button_create_action_sound"},
      {"_bcreateactionparticle", "Trigger Action", "Particle", "button_create_action_particle"},
      {"_bcreateactiongameevent", "Trigger Action", "Game Event", "button_create_action_gameevent"},
  };
  // The rows below are given plain pointers into these strings, so the strings must live on after
  // the function returns. Building the table again clears them, which ends the use of pointers
  // from an earlier table.
  static std::vector<std::string> descriptors;
  descriptors.clear();
  for (const auto& b : buttons) {
    descriptors.push_back(std::string("control=button|category=") + b.category + "|name=" + b.caption + "|msg=" + b.message +
                          "|caption= ");
  }
  // The pointers are taken in a second loop, once the vector has stopped growing, because a
  // reallocation during push_back could leave earlier c_str() results dangling. Both loops run
  // over the same order, so index i picks the matching button.
  for (size_t i = 0; i < descriptors.size(); ++i) p.push_back({buttons[i].name, "truth", nullptr, descriptors[i].c_str(), 3});
  // One integer cell, then one entity cell for each of the nine buttons.
  std::vector<std::string> root = {"i:integer"};
  for (int i = 0; i < 9; ++i) root.push_back("e:Entity");
  std::vector<ExpectedMember> m = {
      {"_root", EXPECT_ROOT, 3, root, -1, 0, 229},
      {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0, 0, 229},
      {"command_activate_me", EXPECT_HANDLER, 3, {}, 0, 0, 229},
      {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0, 229},
      {"CreateNodeHere", EXPECT_FUNCTION, 1,
       {"sTypeName:string", "sParentProperty:string", "e:Entity", "eparent:Entity", "eselectednode:Entity", "<return>:Entity"}, -1, 0,
       229},
  };
  // The message a button sends is also the name of the handler that receives it, so a single text
  // serves both the descriptor and the member row.
  for (const auto& b : buttons) m.push_back({b.message, EXPECT_HANDLER, 3, {}, 0, 0, 229});
  return {{"TriggerStopmodeVG", 229, "Node", nullptr, false, false}, p, m};
}

#undef PANEL_BUTTON

// The index under which the kit finds AnimationLib, whose "g_edebugpanel" the debug test reads.
const int kAnimationLibIndex = 20;

class AnimationPanelTest : public ::testing::Test {
protected:
  // The animation node types are requested before Start. The list of editor selections is reached
  // without a kit object and so is shared between tests, which makes clearing it here necessary
  // for a test to see only its own entries.
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseAnimationNodeTypes();
    ASSERT_TRUE(m_kit->Start());
    // Tool nodes stand in a folder of the scene: they have siblings to make.
    m_folder = m_kit->MakeNode("Folder", "tools", m_kit->Scene());
    GameModuleKit::EditorSelections().clear();
  }
  void TearDown() override { m_kit.reset(); }
  ScriptKit& Kit() { return m_kit->Kit(); }

  // Places the tool inside the folder, not directly in the scene, so that a piece built as its
  // next sibling ends up in the folder too.
  Entity* Tool(const char* script) { return m_kit->Make(script, "tool", "Node", CastToNodeClass(m_folder)); }
  static ::Node* N(Entity* e) { return CastToNodeClass(e); }
  // A node's script name, or its native type's name.
  static std::string TypeOf(Entity* e) {
    // The script comes first because a scripted node also has a native type: a "Node" running
    // AnimationStateVG has to be reported as "AnimationStateVG". Only a node without a script
    // falls back to the native name.
    const Script* script = e->GetType()->GetScript();
    return script ? script->GetName().CStr() : e->GetType()->GetName().CStr();
  }
  // The node and its subtree: "Type" or "Name:Type", children in brackets.
  static std::string NameOf(Entity* e) { return e && e->GetName() ? e->GetName() : "null"; }
  // Walks the subtree depth first and writes it on one line, so a whole built piece is compared
  // with one string. An AnimationCtrl without a name that holds a named child gives
  // "AnimationCtrl(AnimationData:AnimationData)". An empty name is left out along with its colon.
  static std::string Shape(Entity* e) {
    std::string out = e->GetName() && e->GetName()[0] ? std::string(e->GetName()) + ":" + TypeOf(e) : TypeOf(e);
    ::Node* first = N(e)->GetFirstChild();
    if (!first) return out;
    out += "(";
    for (::Node* c = first; c; c = c->GetNextSibling()) out += (c == first ? "" : ",") + Shape(c);
    return out + ")";
  }
  // Takes a snapshot in sibling order. It does not follow later changes, so tests call it again
  // after each button.
  static std::vector<Entity*> Children(Entity* e) {
    std::vector<Entity*> out;
    for (::Node* c = N(e)->GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(c);
    return out;
  }
  int32_t Order(Entity* e) { return Kit().Property<int32_t>(e, "siblingOrder"); }
  // A text function of self's script by member index.
  template <typename... A>
  std::string TextMember(Entity* self, int member, const A&... args) {
    // The function is looked up in the entity's own script, so the same member number can lead to
    // different bodies for the panel and for its variant.
    Script* script = self->GetType()->GetScript();
    ValueCell cells[32] = {};
    // Cell 0 is kept for the returned text and the arguments start at cell 1.
    WriteLibArgs(cells + 1, args...);
    Task::CallFunction(nullptr, script->GetMember(member)->GetFunction(), cells, self, script);
    // The text is copied into a std::string before the cell is destroyed, since the characters
    // belong to the cell. A null text becomes an empty string.
    std::string text = GetCellText(cells) ? GetCellText(cells) : "";
    g_stringType->DestroyValue(cells);
    return text;
  }
  // The editor's property list: (name, engine property).
  struct Row {
    const char* name;
    bool engine;
  };
  // Runs the tool's filter over a property list and returns the "enabled" flag of each row in the
  // same order. The caller picks the starting value: rows that start enabled show what the filter
  // hides, and rows that start disabled show what it turns on or leaves alone.
  std::vector<bool> Filtered(Entity* tool, const std::vector<Row>& rows, bool initially) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const Row& r : rows) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(r.name);
      instance.Get().engineproperty() = r.engine;
      instance.Get().enabled() = initially;
      list.Get().PushBack(instance.Get());
    }
    Kit().SendValues(tool, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::vector<bool> out;
    // The flags are read from the list that was sent, so the handler's changes have to arrive in
    // that list and are not returned in another way.
    for (int32_t i = 0; i < list.Get().Size(); ++i) out.push_back(list.Get()[i].Get().enabled().Get());
    return out;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_folder = nullptr;
};

TEST_F(AnimationPanelTest, RegistrationsMatchTheirTables) {
  // An empty list of lines means that nothing differs from the table, and otherwise the
  // differences are printed with the module's index.
  for (int index : {273, 381, 111, 229}) EXPECT_EQ(Lines(), CheckRegisteredModule(index)) << index;
  // The variant's members 25 and 26 have bodies of their own.
  Script* panel = GetScriptHandle(273);
  Script* vg = GetScriptHandle(381);
  ASSERT_NE(nullptr, vg);
  for (int member : {25, 26}) EXPECT_NE(panel->GetMember(member)->GetFunction(), vg->GetMember(member)->GetFunction()) << member;
  // CreateNodeHere is member 5 and is inherited, so the variant must share the panel's function
  // instead of having a copy.
  EXPECT_EQ(panel->GetMember(5)->GetFunction(), vg->GetMember(5)->GetFunction());
}

// Without a selection every button builds its piece as the tool's next
// sibling: the panel its base scripts, the variant and the stop-mode tool
// the project's ("VG", except for the three without a variant).
TEST_F(AnimationPanelTest, WithoutASelectionEachButtonBuildsNextToTheTool) {
  // Each row gives the button's message and the subtree it builds, in the notation of Shape.
  // "BehaviorAnimation" and the two play position types have the same text in both columns because
  // they keep their names in the project.
  const struct {
    const char* button;
    const char* base;   // the panel's piece
    const char* project;  // the variant's and the stop-mode tool's
  } cases[] = {
      {"button_create_class", "AnimationClass(AnimationState(AnimationBlend(AnimationSlot)))",
       "AnimationClassVG(AnimationStateVG(AnimationBlendVG(AnimationSlotVG)))"},
      {"button_create_state",
       "AnimationState(Transitions:Folder,Events:Folder,Layers:Folder(AnimationBlend(AnimationSlot)),Criterias:Folder)",
       "AnimationStateVG(Transitions:Folder,Events:Folder,Layers:Folder(AnimationBlendVG(AnimationSlotVG)),Criterias:Folder)"},
      {"button_create_group", "AnimationStateGroup", "AnimationStateGroupVG"},
      {"button_create_blend", "AnimationBlend(AnimationSlot)", "AnimationBlendVG(AnimationSlotVG)"},
      {"button_create_animslot", "AnimationSlot", "AnimationSlotVG"},
      {"button_create_transition", "AnimationTransition", "AnimationTransitionVG"},
      {"button_create_criteria", "AnimationCriteria", "AnimationCriteriaVG"},
      {"button_create_event", "AnimationEvent", "AnimationEventVG"},
      {"button_create_behavior", "BehaviorAnimation", "BehaviorAnimation"},
      {"button_create_timecurve", "AnimationPlayPosSequencer", "AnimationPlayPosSequencer"},
      {"button_create_reverse", "AnimationPlayPosReverse", "AnimationPlayPosReverse"},
      {"button_create_animationctrl", "AnimationCtrl(AnimationData:AnimationData)", "AnimationCtrlVG(AnimationData:AnimationDataVG)"},
  };
  // The variant and the stop-mode tool share the project column, and only the base panel is
  // compared with the base column.
  for (const char* script : {"AnimationPanel", "AnimationPanelVG", "AnimationStopmodeVG"}) {
    const bool project = std::string(script) != "AnimationPanel";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(script) + " " + c.button);
      Kit().ClearLog();
      // Each case gets a tool of its own, so the next sibling found below can only come from this
      // button.
      Entity* tool = Tool(script);
      // Cleared after the tool is made and right before the button is sent, so that the entries
      // checked below come from the button.
      GameModuleKit::EditorSelections().clear();
      ASSERT_TRUE(Kit().Send(tool, c.button));
      ::Node* made = N(tool)->GetNextSibling();
      ASSERT_NE(nullptr, made);
      EXPECT_EQ(project ? c.project : c.base, Shape(made));
      // Checks the stored order as well as the place in the list, since the two are read from
      // different sources: the property here, the sibling link above.
      EXPECT_EQ(Order(tool) + 1, Order(made));
      // The new piece is selected (the group button selects the anchor first).
      ASSERT_FALSE(GameModuleKit::EditorSelections().empty());
      // The last entry is looked at and not the count, as a button may select more than once.
      EXPECT_EQ(NameOf(made) + " true", GameModuleKit::EditorSelections().back());
      if (std::string(c.button) == "button_create_timecurve") {
        // The time curve is also sent "Edit" once when it is made. The other buttons are not
        // checked for it.
        EXPECT_EQ(1, Kit().CountReceived(made, "Edit"));
      }
      // The piece goes before its tool, so the folder is empty again when the next case starts.
      Kit().DeleteEntity(made);
      Kit().DeleteEntity(tool);
    }
  }
  // The variant's branch transition, by the lower-case "(node)" type name.
  Entity* vg = Tool("AnimationPanelVG");
  // This button exists only in the variant, so it stands outside the loop over the three scripts.
  ASSERT_TRUE(Kit().Send(vg, "button_create_branch_transition"));
  ASSERT_NE(nullptr, N(vg)->GetNextSibling());
  EXPECT_EQ("AnimationBranchTransitionVG", Shape(N(vg)->GetNextSibling()));
}

// A new node takes the place behind its anchor: the anchor's followers move
// on by one in their order; the anchor is the selection's enclosing state
// (or class, or group) for the buttons that search for one.
TEST_F(AnimationPanelTest, NewNodesTakeThePlaceBehindTheirAnchor) {
  // The tool stands in another folder than the nodes, so a piece that was placed next to the tool
  // by mistake would not appear in the holder.
  Entity* tool = Tool("AnimationStopmodeVG");
  Entity* holder = m_kit->MakeNode("Folder", "holder", m_kit->Scene());
  std::vector<Entity*> nodes;
  for (int i = 0; i < 7; ++i) {
    nodes.push_back(m_kit->MakeNode("Folder", ("n" + std::to_string(i)).c_str(), CastToNodeClass(holder)));
    // The orders are set by hand to 0 to 6, so the expected numbers do not depend on what a new
    // node starts with.
    Kit().SetPropertyValue(nodes.back(), "siblingOrder", i);
  }
  // Anchor 4, two followers: 6 and 7, the new node 5.
  m_kit->SetEditorSelection({nodes[4]});
  ASSERT_TRUE(Kit().Send(tool, "button_create_animslot"));
  Lines order;
  for (Entity* c : Children(holder)) {
    // The created slot has no name, so its type stands in for it in the list.
    const std::string name = c->GetName() && c->GetName()[0] ? c->GetName() : TypeOf(c);
    order.push_back(name + "@" + std::to_string(Order(c)));
  }
  // Nodes up to the anchor keep their order. The slot takes 5, and n5 and n6 move from 5 and 6 to
  // 6 and 7, so no number occurs twice.
  EXPECT_EQ((Lines{"n0@0", "n1@1", "n2@2", "n3@3", "n4@4", "AnimationSlotVG@5", "n5@6", "n6@7"}), order);

  // A node deep in a state: the new state follows the enclosing state, whose
  // follower moves on by one.
  Entity* graph = m_kit->MakeNode("Folder", "graph", m_kit->Scene());
  Entity* state = m_kit->Make("AnimationStateVG", "S", "Node", CastToNodeClass(graph));
  Entity* after = m_kit->MakeNode("Folder", "after", CastToNodeClass(graph));
  // The follower gets order 1, the very place the new state will need, so it has to move to 2.
  Kit().SetPropertyValue(after, "siblingOrder", 1);
  Entity* inner = m_kit->MakeNode("Folder", "Layers", CastToNodeClass(state));
  Entity* deep = m_kit->Make("AnimationBlendVG", "deep", "Node", CastToNodeClass(inner));
  // The selected node lies two levels below the state, so the button has to climb past "Layers"
  // before it finds its anchor.
  m_kit->SetEditorSelection({deep});
  ASSERT_TRUE(Kit().Send(tool, "button_create_state"));
  const std::vector<Entity*> children = Children(graph);
  ASSERT_EQ(3u, children.size());
  EXPECT_EQ(state, children[0]);
  EXPECT_EQ("AnimationStateVG", TypeOf(children[1]));
  EXPECT_EQ(1, Order(children[1]));
  EXPECT_EQ(after, children[2]);
  EXPECT_EQ(2, Order(after));
  // The group button selects the enclosing state first (an editor's
  // selection would follow), then places the group next to the nearest
  // group, or, without one, next to the selection.
  GameModuleKit::EditorSelections().clear();
  // The selection is still the deep node, and no group encloses it, so this takes the branch that
  // places the group next to the selection.
  ASSERT_TRUE(Kit().Send(tool, "button_create_group"));
  // Two entries are expected: first the enclosing state, then the new group. The test's seam only
  // records them and leaves the selection on the deep node, which is why the group is looked for
  // behind that node and not behind the state.
  ASSERT_EQ(2u, GameModuleKit::EditorSelections().size());
  EXPECT_EQ("S true", GameModuleKit::EditorSelections()[0]);
  ASSERT_NE(nullptr, N(deep)->GetNextSibling());
  EXPECT_EQ("AnimationStateGroupVG", TypeOf(N(deep)->GetNextSibling()));
}

// Transitions, events and criteria go inside their selected folder, criteria
// inside a selected transition too; any other selection gets a sibling.
TEST_F(AnimationPanelTest, FoldersAndTransitionsTakeTheirPiecesInside) {
  // The variant is used here, so the expected types carry the project's names.
  Entity* tool = Tool("AnimationPanelVG");
  Entity* state = m_kit->Make("AnimationStateVG", "S", "Node", CastToNodeClass(m_folder));
  Entity* transitions = m_kit->MakeNode("Folder", "Transitions", CastToNodeClass(state));
  Entity* events = m_kit->MakeNode("Folder", "Events", CastToNodeClass(state));
  Entity* criterias = m_kit->MakeNode("Folder", "Criterias", CastToNodeClass(state));
  Entity* transition = m_kit->Make("AnimationTransitionVG", "t", "Node", CastToNodeClass(transitions));
  Entity* other = m_kit->MakeNode("Folder", "Other", CastToNodeClass(state));
  // The folder is recognised by its role for the button: "Transitions", "Events" and "Criterias"
  // take their own kind inside, while "Other" takes none and gets a sibling, which then lies in
  // the state.
  const struct {
    const char* button;
    Entity* selected;
    Entity* parent;  // where the new node goes
    const char* type;
  } cases[] = {
      {"button_create_transition", transitions, transitions, "AnimationTransitionVG"},
      {"button_create_transition", other, state, "AnimationTransitionVG"},
      {"button_create_event", events, events, "AnimationEventVG"},
      {"button_create_event", other, state, "AnimationEventVG"},
      {"button_create_criteria", criterias, criterias, "AnimationCriteriaVG"},
      {"button_create_criteria", transition, transition, "AnimationCriteriaVG"},
      {"button_create_criteria", other, state, "AnimationCriteriaVG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " on " + c.selected->GetName());
    // Counted for each case, because the cases work on the same tree and leave their nodes in it.
    const size_t before = Children(c.parent).size();
    m_kit->SetEditorSelection({c.selected});
    ASSERT_TRUE(Kit().Send(tool, c.button));
    const std::vector<Entity*> now = Children(c.parent);
    ASSERT_EQ(before + 1, now.size());
    // A piece put inside a container is its last child. A piece placed beside the selection stands
    // directly behind it and is not the last child of the state in general, since earlier pieces
    // made behind "Other" are pushed on.
    Entity* made = c.parent == state ? N(c.selected)->GetNextSibling() : now.back();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(c.type, TypeOf(made));
  }
}

// In stop mode the panel shows "script" and its construction and check
// buttons; while playing its two play-mode buttons; the stop-mode tools
// only filter the engine properties ("Script" is another name).
TEST_F(AnimationPanelTest, TheFiltersShowWhatEachModeUses) {
  // The checks below go by position: rows 0 to 2 are engine properties, 3 to 17 the fifteen
  // construction and check buttons, and 18 and 19 the two play-mode buttons. A new row must go
  // where these ranges still hold.
  std::vector<Row> rows = {{"script", true}, {"Script", true}, {"name", true}};
  for (const char* p : {"_bcreateclass", "_bcreatestate", "_bcreategroup", "_bcreateblend", "_bcreateanimslot",
                        "_bcreatetransition", "_bcreatecriteria", "_bcreateevent", "_bcreatebehavior", "_bcreatetimecurve",
                        "_bcreatereverse", "_bcreatectrl", "_bdumpanims", "_bfindbadtransition", "_blistdisabledstates"}) {
    rows.push_back({p, false});
  }
  rows.push_back({"_bshowdebuginfo", false});
  rows.push_back({"_bsavefragment", false});
  // Play mode 1 is the stopped state. The first pass of the loop relies on it.
  ASSERT_EQ(1, m_kit->Scene()->GetPlayMode());
  Entity* panels[] = {Tool("AnimationPanel"), Tool("AnimationPanelVG")};
  // Stopped comes first because StartPlay is not undone in this test, so the scene stays in play
  // for everything after it.
  for (const bool playing : {false, true}) {
    if (playing) m_kit->Scene()->StartPlay();
    for (Entity* panel : panels) {
      SCOPED_TRACE(TypeOf(panel) + (playing ? " playing" : " stopped"));
      // Stopped, the rows start enabled, so a hidden row was hidden by the filter. Playing, they
      // start disabled, so a shown row was turned on by it. The start value therefore differs
      // between the two passes.
      const std::vector<bool> shown = Filtered(panel, rows, !playing);
      EXPECT_TRUE(shown[0]);
      EXPECT_FALSE(shown[1]);
      EXPECT_FALSE(shown[2]);
      int buttons = 0;
      for (size_t i = 3; i < 18; ++i) buttons += shown[i] ? 1 : 0;
      EXPECT_EQ(playing ? 0 : 15, buttons);
      EXPECT_EQ(playing, shown[18]);
      EXPECT_EQ(playing, shown[19]);
    }
  }
  for (const char* script : {"AnimationStopmodeVG", "TriggerStopmodeVG"}) {
    SCOPED_TRACE(script);
    Entity* tool = Tool(script);
    // The list has "script" twice, once as an engine property and once not. Only the engine one is
    // turned on, and the other keeps its starting value like the button row.
    const std::vector<bool> shown = Filtered(tool, {{"script", true}, {"Script", true}, {"script", false}, {"_b", false}}, false);
    EXPECT_EQ((std::vector<bool>{true, false, false, false}), shown) << "buttons left as they were";
    // The same rows starting enabled: "Script" is now turned off, as an engine property with
    // another name, and the last two rows stay on.
    EXPECT_EQ((std::vector<bool>{true, false, true, true}),
              Filtered(tool, {{"script", true}, {"Script", true}, {"script", false}, {"_b", false}}, true));
  }
}

// The project's names and the slot note; the variant's StripAnimName.
TEST_F(AnimationPanelTest, TheProjectVariantsNamesAndNotes) {
  Entity* base = Tool("AnimationPanel");
  Entity* vg = Tool("AnimationPanelVG");
  Entity* stop = Tool("AnimationStopmodeVG");
  // The base panel returns each name unchanged. The project's conversion adds "VG" except for the
  // three types that have no variant.
  const struct {
    const char* in;
    const char* project;
  } names[] = {{"AnimationEvent", "AnimationEventVG"}, {"BehaviorAnimation", "BehaviorAnimation"},
               {"AnimationPlayPosSequencer", "AnimationPlayPosSequencer"}, {"AnimationPlayPosReverse", "AnimationPlayPosReverse"},
               {"AnimationClass", "AnimationClassVG"}};
  for (const auto& n : names) {
    EXPECT_EQ(n.in, TextMember(base, 26, ScriptText(n.in)));
    // The same function is member 26 in the variant and member 22 in the stop-mode tool, which
    // lacks the four debug handlers.
    EXPECT_EQ(n.project, TextMember(vg, 26, ScriptText(n.in)));
    EXPECT_EQ(n.project, TextMember(stop, 22, ScriptText(n.in)));
  }
  // Three slots for the three outcomes: the project's script, the base script, and no script at
  // all.
  Entity* good = m_kit->Make("AnimationSlotVG", "good", "AnimSlot");
  Entity* plain = m_kit->Make("AnimationSlot", "plain", "AnimSlot");
  Entity* blank = m_kit->MakeNode("AnimSlot", "blank");
  const std::string warning = " WARNING: Not using correct script. Script is ";
  // The base panel asks for no particular script and so returns an empty note for the slot that
  // the variant complains about.
  EXPECT_EQ("", TextMember(base, 25, EntityRef(plain)));
  EXPECT_EQ("", TextMember(vg, 25, EntityRef(good)));
  EXPECT_EQ(warning + "AnimationSlot, should be AnimationSlotVG.", TextMember(vg, 25, EntityRef(plain)));
  // For a slot without a script the note shows the node's own name, "blank", in the place of the
  // script name.
  EXPECT_EQ(warning + "blank, should be AnimationSlotVG.", TextMember(vg, 25, EntityRef(blank)));
  EXPECT_EQ(warning + "blank, should be AnimationSlotVG.", TextMember(stop, 21, EntityRef(blank)));
  // The folder is cut off at the last slash, and then ".animation" is removed if the name ends
  // with it. That ending is ten characters long, and "short.anim" and "0123456789" are exactly ten
  // characters as well, so they check that a name is not cut by its length alone.
  const struct {
    const char* in;
    const char* out;
  } strips[] = {{"anims/run/loop_fast.animation", "loop_fast"}, {"anims/run/short.anim", "short.anim"}, {"a/b/0123456789", "0123456789"}};
  for (const auto& s : strips) EXPECT_EQ(s.out, TextMember(vg, 43, ScriptText(s.in))) << s.in;
}

// "Dump used anims": one line per slot with a target animation, depth first:
// the file name, its folder, and the outermost fragment, class and state.
TEST_F(AnimationPanelTest, TheDumpListsEverySlotWithItsPlace) {
  Entity* panel = Tool("AnimationPanelVG");
  // The class stands in the scene and not under the panel, so the dump must look beyond the tool's
  // own subtree.
  Entity* cls = m_kit->Make("AnimationClassVG", "Hero", "Node", m_kit->Scene());
  Entity* state = m_kit->Make("AnimationStateVG", "Run", "Node", CastToNodeClass(cls));
  AnalyticClips clips;
  // The clip is added under the same path that the slot is given next.
  clips.AddClip("anims/run/loop_fast.animation", 1.0f, Vector(0.0f, 0.0f, 1.0f), 0.0f);
  Entity* slot = m_kit->Make("AnimationSlot", "fast", "AnimSlot", CastToNodeClass(state));
  Kit().SetPropertyValue(slot, "targetAnimation", ScriptText("anims/run/loop_fast.animation"));
  // Reads the path back first, so a slot that did not take its animation fails here and not as an
  // empty dump later.
  ASSERT_EQ("anims/run/loop_fast.animation", Kit().TextProperty(slot, "targetAnimation"));
  // This slot has no target animation and must not add a line. It is the reason why exactly one
  // line is expected below.
  m_kit->Make("AnimationSlotVG", "empty", "AnimSlot", CastToNodeClass(state));
  // The capture has to exist before the button is sent, or the dumped lines would be missed.
  LogCapture capture;
  ASSERT_TRUE(Kit().Send(panel, "button_dump_anims"));

  Lines dumped;
  // Searching backwards from position 0 can only match at the very start, so this keeps the lines
  // that begin with the panel's tag and drops other log output.
  for (const std::string& line : capture.Lines())
    if (line.rfind("[AnimationPanel]", 0) == 0) dumped.push_back(line);
  ASSERT_EQ(1u, dumped.size());
  // The scene root is the outermost fragment (without a file here).
  EXPECT_EQ("[AnimationPanel] loop_fast.animation anims/run/ fragment '' class 'Hero' state 'Run' WARNING: Not using correct "
            "script. Script is AnimationSlot, should be AnimationSlotVG.\n",
            dumped[0]);
}

// The debug buttons reach the visualisation controller AnimationLib holds and
// the class above the selection; the panel enters itself in AnimationLib
// when stop mode begins, and while playing "command_activateme" shows the
// debugger. The controller saves the fragment around an animation node.
TEST_F(AnimationPanelTest, DebugButtonsReachTheVisualisationAndTheClass) {
  Entity* panel = Tool("AnimationPanelVG");
  Entity* viz = m_kit->Make("AnimationVisualisationCtrl", "viz", "Node", m_kit->Scene());
  // The debug buttons reach the controller through AnimationLib, so it has to be initialised
  // before the first of them is sent.
  Kit().Send(viz, "initialize_local");
  ASSERT_TRUE(Kit().Send(panel, "stopmode_begin"));
  EXPECT_EQ(panel, Kit().Property<EntityRef>(m_kit->Library(kAnimationLibIndex), "g_edebugpanel").Get());
  // Nothing is selected at this point. The command still reaches the controller, which decides by
  // itself whether there is a fragment to save.
  Kit().Send(panel, "button_save_fragment");
  Kit().Send(panel, "button_show_debug_info");
  EXPECT_EQ(1, Kit().CountReceived(viz, "command_save_fragment"));
  EXPECT_EQ(1, Kit().CountReceived(viz, "command_show_animation_debug"));
  Kit().Send(panel, "command_activateme");
  // The count is still 1 from the button above, so "command_activateme" did not call the debugger
  // while stopped.
  EXPECT_EQ(1, Kit().CountReceived(viz, "command_show_animation_debug")) << "stopped: the tab panel";

  // Builds fragment, class, state and folder inside one another, so that both the class and the
  // fragment have to be found by climbing up from the selected folder.
  Entity* fragment = m_kit->MakeNode("FragmentNode", "fragment", m_kit->Scene());
  Entity* cls = m_kit->Make("AnimationClassVG", "Hero", "Node", CastToNodeClass(fragment));
  Entity* state = m_kit->Make("AnimationStateVG", "Run", "Node", CastToNodeClass(cls));
  Entity* folder = m_kit->MakeNode("Folder", "Layers", CastToNodeClass(state));
  Kit().Send(panel, "button_select_bad_transition");
  // The message is sent before a selection is set, and the class must stay untouched although it
  // is in the scene.
  EXPECT_EQ(0, Kit().CountReceived(cls, "command_test_trantision_integrity(truth)")) << "no selection";
  m_kit->SetEditorSelection({folder});
  Kit().Send(panel, "button_select_bad_transition");
  Kit().Send(panel, "button_list_disabled_states");
  EXPECT_EQ(1, Kit().CountReceived(cls, "command_test_trantision_integrity(truth)"));
  EXPECT_EQ(1, Kit().CountReceived(cls, "command_list_disabled_states(truth)"));
  Kit().Send(panel, "button_save_fragment");
  // The earlier press without a selection did not reach the fragment, so this single save belongs
  // to the press just above.
  EXPECT_EQ(1, Kit().CountReceived(fragment, "SaveNoPrompt"));
  // A selection under no animation node saves nothing.
  Entity* loose = m_kit->MakeNode("Folder", "loose", CastToNodeClass(fragment));
  // The loose folder is a direct child of the fragment. Lying inside a fragment is therefore not
  // enough, as there must also be an animation node on the way up. The count below stays at 1.
  m_kit->SetEditorSelection({loose});
  Kit().Send(panel, "button_save_fragment");
  EXPECT_EQ(1, Kit().CountReceived(fragment, "SaveNoPrompt"));
  // The selection is dropped before play starts, so the last check depends on the play mode and
  // not on a selected node.
  m_kit->SetEditorSelection({});
  m_kit->Scene()->StartPlay();
  Kit().Send(panel, "command_activateme");
  // One call came from the button earlier and one from this command, which makes two.
  EXPECT_EQ(2, Kit().CountReceived(viz, "command_show_animation_debug")) << "playing: the debugger";
}

// The trigger buttons: each type under the tool, or under the selection;
// the new node is selected.
TEST_F(AnimationPanelTest, TheTriggerButtonsCreateTheirTypesUnderTheSelection) {
  // Unlike the animation buttons, these build a child and not a sibling: under the tool when
  // nothing is selected, otherwise under the selected node.
  Entity* tool = Tool("TriggerStopmodeVG");
  const struct {
    const char* button;
    const char* type;
  } cases[] = {
      {"button_create_condition_collision", "TriggerConditionCollision"},
      {"button_create_condition_gameevent", "TriggerConditionGameEvent"},
      {"button_create_condition_true", "TriggerConditionTrue"},
      {"button_create_action_delay", "TriggerActionDelay"},
      {"button_create_action_general", "TriggerActionGeneral"},
      {"button_create_action_character", "TriggerActionCharacter"},
      {"button_create_action_sound", "TriggerActionSound"},
      {"button_create_action_particle", "TriggerActionParticle"},
      {"button_create_action_gameevent", "TriggerActionGameEvent"},
  };
  Entity* trigger = m_kit->MakeNode("Folder", "trigger", m_kit->Scene());
  for (const bool selected : {false, true}) {
    // Both arms name their type because a bare braced list cannot be an operand of the conditional
    // operator. The empty list clears the selection.
    m_kit->SetEditorSelection(selected ? std::initializer_list<Entity*>{trigger} : std::initializer_list<Entity*>{});
    Entity* parent = selected ? trigger : tool;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.button);
      // Cleared for each button, since the check below compares the complete list and expects a
      // single entry.
      GameModuleKit::EditorSelections().clear();
      ASSERT_TRUE(Kit().Send(tool, c.button));
      const std::vector<Entity*> made = Children(parent);
      ASSERT_FALSE(made.empty());
      // A new node is appended behind its siblings, so the last child is the one this button made.
      EXPECT_EQ(c.type, TypeOf(made.back()));
      EXPECT_EQ(Lines{NameOf(made.back()) + " true"}, GameModuleKit::EditorSelections());
    }
    // Each round leaves its nine nodes under its own parent, the tool in the first and the trigger
    // in the second. The count would differ if a button built more than one node or put it
    // elsewhere.
    EXPECT_EQ(9u, Children(parent).size());
  }
}

}  // namespace animpaneltest
