// AnimationCriteria, AnimationClass (and their project variants) and
// AnimationBranchTransitionVG: the registrations, the criterion's editor
// hook and names, the class registry slot, state table, override states,
// editor checks, marked groups, reference character, foot-step analysis and
// slot diagnostic.
#include <gtest/gtest.h>

#include <map>

#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationcriteria_qrx.h"
#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/registrationcheck.h"

namespace {

// Adds to the controller fixture what class and criterion nodes need: a double for the level scene
// controller, the character node type, and helpers that place nodes in a tree, send one message
// and read the answer, or run the editor hook.
class AnimationGraphNodesTest : public AnimationFixture {
public:
  void RegisterExtraModules() override {
    gameflowdoubles::UseLevelSceneCtrl(Game());
    Game().UseCharacterNodeType();
  }
  // Places the new node below parent, or makes it without a parent when parent is null. The node's
  // place in the tree matters here, since many of the checks search upwards or downwards from it.
  Entity* Under(Entity* parent, const char* script, const char* name, const char* base = "Node") {
    return Game().Make(script, name, base, parent ? CastToNodeClass(parent) : nullptr);
  }
  // Kept apart from making the node, so that a test can first set the properties the start reads,
  // such as m_iclassid.
  void Start(Entity* e) { Kit().Send(e, "initialize_local"); }
  // Lists the class registers by id (their names give other ids).
  template <typename T>
  ScriptList<T> ById(Entity* e, uint32_t id) {
    return NamedPropertyRef<ScriptList<T>>(e, id, true).Get();
  }
  // The library's global list of classes, where the index is the class id. It is read afresh on
  // each call.
  ScriptList<EntityRef> Classes() {
    return Kit().Property<ScriptList<EntityRef>>(AnimationLib::GetLibraryEntity(), "g_eanimationclasslist");
  }
  Entity* StateById(Entity* cls, int32_t id) {
    // The argument is written to the second cell, because the first one receives the returned
    // entity.
    ValueCell cells[8] = {};
    CellTraits<int32_t>::Write(cells + 1, id);
    Kit().Send(cls, "command_get_state_entity(integer):entity", cells);
    return GetCellEntity(cells);
  }
  void AddState(Entity* cls, Entity* state) { Kit().SendValues(cls, "command_add_state(entity)", state); }
  // For messages that take no argument and answer with an entity. The answer is read from the
  // start of the cells.
  Entity* Ask(Entity* e, const char* signature) {
    ValueCell cells[4] = {};
    Kit().Send(e, signature, cells);
    return GetCellEntity(cells);
  }
  // Runs the editor hook on the named property instances; what each shows.
  struct Shown {
    // A plain copy of what the hook left in one property instance, so the checks do not depend on
    // the script list after Filter returns.
    bool enabled;
    std::string control, items, caption;
  };
  // Every instance starts enabled, so one that comes back disabled was hidden by the hook. Names
  // in engine are also marked as engine properties, which the hook treats by another rule. The
  // result is keyed by name, so it is sorted by name and not in the order asked for.
  std::map<std::string, Shown> Filter(Entity* e, const std::vector<std::string>& names,
                                      const std::vector<std::string>& engine = {}) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const std::string& name : names) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name.c_str());
      instance.Get().enabled() = true;
      list.Get().PushBack(instance.Get());
    }
    for (const std::string& name : engine) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name.c_str());
      instance.Get().engineproperty() = true;
      instance.Get().enabled() = true;
      list.Get().PushBack(instance.Get());
    }
    // The hook changes the instances held by this list, which is why the loop below reads the same
    // list again after the message.
    Kit().SendValues(e, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::map<std::string, Shown> out;
    for (int32_t i = 0; i < list.Get().Size(); ++i) {
      ScriptPropertyInstance p = list.Get()[i].Get();
      out[p.propertyname().Get().CStr()] = {p.enabled().Get(), Text(p.control().Get()), Text(p.items().Get()),
                                             Text(p.caption().Get())};
    }
    return out;
  }
  // A text that was never set may have a null pointer, and building a std::string from null is
  // undefined, so it is turned into an empty string.
  static std::string Text(const ScriptText& t) { return t.CStr() ? t.CStr() : ""; }
  // The name is written by the editor hook as a side effect. An empty property list is enough to
  // make it run, and autoName is read afterwards.
  std::string AutoName(Entity* e) {
    Filter(e, {});
    return Kit().TextProperty(e, "autoName");
  }
};

// Used unchanged for both 277 and 387: the variant is expected to add no property of its own.
const std::vector<ExpectedProperty> kCriteriaProperties = {
    {"m_iAnimationSystemType", "integer", "1", nullptr, 3},
    {"m_ecriterialist", "list(Entity)", nullptr, nullptr, 3},
    {"m_tentryonly", "truth", "false", "control=truth|caption=Test on Entry Only", 3},
    {"m_tnot", "truth", nullptr, "control=truth|caption=NOT Criteria", 3},
    {"m_ianimationcriteria", "integer", "0", "control=autodropdown|items=ANIMATION_CRITERIA|caption=Criteria", 3},
    {"m_ianimationvalue", "integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption=Value", 3},
    {"m_iintervaltype", "integer", "0", "control=dropdown|items=INTERVAL:0,LESS_THAN:1,GREATER_THAN_OR_EQUAL:2|caption=Limit", 3},
    {"m_nintervalmin", "number", nullptr, "control=string|caption=Min", 3},
    {"m_nintervalmax", "number", nullptr, "control=string|caption=Max", 3},
    {"m_ianimationaction", "integer", "0", "control=string|caption=Action", 3},
    {"m_ianimationenum", "integer", "0", "control=autodropdown|items=ANIMATION_ENUM|caption=Enum", 3},
    {"m_ianimationenumvalue", "integer", "0", "control=string|caption=Value", 3},
    {"m_ianimationevent", "integer", "0", "control=autodropdown|items=ANIMATION_EVENT|caption=Event", 3},
    {"m_eparenttransition", "Entity", "", nullptr, 3},
    {"m_eparentstate", "Entity", "", nullptr, 3},
    {"m_eparentgrouplist", "list(Entity)", nullptr, nullptr, 3},
};
const std::vector<ExpectedMember> kCriteriaMembers = {
    {"_root", EXPECT_ROOT, 3, {"i:integer", "snot:string"}},
    {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
    {"command_add_criteria(Entity)", EXPECT_HANDLER, 3, {"eCriteria:Entity"}, 0},
    {"FindClosestRelevantParent", EXPECT_FUNCTION, 1, {"tAddToParent:truth"}},
    {"Init", EXPECT_FUNCTION, 1, {"<return>:truth"}},
    {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
    {"FormatInterval", EXPECT_FUNCTION, 1, {"sValueName:string", "<return>:string"}},
};
// The class rows are also the first part of the variant's table. A last hexadecimal value, where a
// row has one, is the id the property is expected under, and lists of that kind are fetched with
// ById.
const std::vector<ExpectedProperty> kClassProperties = {
    {"m_iAnimationSystemType", "integer", "5", nullptr, 3},
    {"m_iclassid", "integer", nullptr, "control=autodropdown|items=CHARACTER_ANIMATIONS|caption=animation id", 3},
    {"m_nspeedfactor", "number", "1.000000", "control=slider|min=0.0|max=4.0|caption=Speed factor", 3},
    {"m_edefaultanimstate", "Entity", nullptr, "control=entityref|caption=Default state", 3},
    {"m_esafetyanimstate", "Entity", nullptr, "control=entityref|caption=safety state", 3, 0xe82df664u},
    {"_btransitionintegrity", "truth", nullptr, "control=button|msg=button_trantision_integrity|name=Check|caption=Transition Integrity", 3},
    {"_bdisabledtest", "truth", nullptr, "control=button|msg=button_disabled_test|name=Check|caption=List disabled States", 3},
    {"m_eoverridestateslist", "list(Entity)", nullptr, nullptr, 3},
    {"m_estateidlist", "list(Entity)", nullptr, nullptr, 0, 0x22bacc95u},
};
// Only the rows the variant adds. Table 386 appends them to kClassProperties, so an inherited row
// must not be repeated here.
const std::vector<ExpectedProperty> kClassVGProperties = {
    {"m_ireferencecharactertype", "integer", "-1", "control=autodropdown|items=CHARACTER_TYPES", 3, 0x96289efeu},
    {"m_ianimationmodeltype", "integer", "0", "control=autodropdown|items=OPPONENT_MODEL_TYPE|caption=Model Type", 3},
    {"m_emarkedstategrouplist", "list(list(Entity))", nullptr, nullptr, 3, 0x20b3ab4bu},
    {"_elist", "list(Entity)", nullptr, nullptr, 3},
    {"_bautofootsteps", "truth", nullptr, "control=button|name=Analyze foot steps|msg=button_auto_foot_steps", 3},
    {"_eautofootsteplist", "list(Entity)", nullptr, nullptr, 3},
    {"_efootstepfragmentlist", "list(Entity)", nullptr, nullptr, 3, 0x05e09f4fu},
    {"_b1mdebug", "truth", nullptr, "control=button|name=1m debug|msg=command_1m_debug", 3, 0xca46b8d7u},
};
// The order has a meaning: table 386 replaces the locals of entry 0, and the registration test
// compares handlers 1 and 3 of the two modules. A row inserted near the front would shift all
// three.
const std::vector<ExpectedMember> kClassMembers = {
    {"_root", EXPECT_ROOT, 3, {"egroup:Entity", "i:integer"}},
    {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
    {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
    {"command_add_state(Entity)", EXPECT_HANDLER, 3, {"eState:Entity"}, 0},
    {"command_get_state_entity(integer):entity", EXPECT_HANDLER, 3, {"iStateID:integer", "<return>:Entity"}, 0},
    {"Init", EXPECT_FUNCTION, 1, {"<return>:truth"}},
    {"TestTransitionIntegrity", EXPECT_FUNCTION, 1, {"eTransition:Entity", "eRoot:Entity", "tSelect:truth", "<return>:truth"}},
    {"TestIntegrityRecursive", EXPECT_FUNCTION, 1, {"eNode:Entity", "eRootNode:Entity", "tSelect:truth", "<return>:truth"}},
    {"ListDisabledStates", EXPECT_FUNCTION, 1, {"eState:Entity", "tSelect:truth", "<return>:truth"}},
    {"ListDisabledStatesRecursive", EXPECT_FUNCTION, 1, {"eNode:Entity", "tSelect:truth", "<return>:truth"}},
    {"button_trantision_integrity", EXPECT_HANDLER, 3, {}, 0},
    {"button_disabled_test", EXPECT_HANDLER, 3, {}, 0},
    {"command_test_trantision_integrity(truth)", EXPECT_HANDLER, 3, {"tAutoSelect:truth"}, 0},
    {"command_list_disabled_states(truth)", EXPECT_HANDLER, 3, {"tAutoSelect:truth"}, 0},
    {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
};
// Thirteen members on top of the fifteen inherited ones make the 28 that the registration test
// expects for module 386.
const std::vector<ExpectedMember> kClassVGMembers = {
    {"FindCharacterDef", EXPECT_FUNCTION, 1, {"eWhere:Entity", "iCharacterType:integer", "<return>:Entity"}},
    {"FindCharacterDefFromAnimationClass", EXPECT_FUNCTION, 1, {"eWhere:Entity", "<return>:Entity"}},
    {"FindLevelSceneCtrl", EXPECT_FUNCTION, 1, {"eWhere:Entity", "<return>:Entity"}},
    {"command_get_reference_character:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
    {"command_get_reference_chardef:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
    {"command_add_Marked_state_group(Entity)", EXPECT_HANDLER, 3, {"eStateGroup:Entity"}, 0},
    {"button_auto_foot_steps", EXPECT_HANDLER, 3, {}, 0},
    {"FindAutoFootStepStates", EXPECT_FUNCTION, 1, {"e:Entity"}},
    {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0},
    {"command_1m_debug", EXPECT_HANDLER, 3, {}, 0},
    {"Debug1mAnimation", EXPECT_FUNCTION, 1, {"e:Entity"}},
    {"vequal", EXPECT_FUNCTION, 1, {"v1:vector", "v2:vector", "<return>:truth"}},
    {"nequal", EXPECT_FUNCTION, 1, {"n1:number", "n2:number", "<return>:truth"}},
};

REGISTRATION_TABLE(277) {
  return {{"AnimationCriteria", 277, "Node", nullptr, false, false}, kCriteriaProperties, kCriteriaMembers};
}
// The variant shares both tables with its base, so the two registrations may differ in nothing but
// the number, the name and the base script.
REGISTRATION_TABLE(387) {
  return {{"AnimationCriteriaVG", 387, "Node", "AnimationCriteria", false, false}, kCriteriaProperties, kCriteriaMembers};
}
REGISTRATION_TABLE(278) { return {{"AnimationClass", 278, "Node", nullptr, false, false}, kClassProperties, kClassMembers}; }
REGISTRATION_TABLE(386) {
  std::vector<ExpectedProperty> vgProperties = kClassProperties;
  vgProperties.insert(vgProperties.end(), kClassVGProperties.begin(), kClassVGProperties.end());
  std::vector<ExpectedMember> vgMembers = kClassMembers;
  // The locals of the variant's root are replaced as a whole and not extended. The base's egroup
  // and i come first again, followed by four more, among them a second i.
  vgMembers[0].params = {"egroup:Entity", "i:integer", "edef:Entity", "elevelscenectrl:Entity", "e:Entity", "i:integer"};
  vgMembers.insert(vgMembers.end(), kClassVGMembers.begin(), kClassVGMembers.end());
  return {{"AnimationClassVG", 386, "Node", "AnimationClass", false, false}, vgProperties, vgMembers};
}
REGISTRATION_TABLE(133) {
  return {{"AnimationBranchTransitionVG", 133, "Node", nullptr, false, false},
          {{"m_ibranchid", "integer", "0", "control=dropdown|items=1st Branch:1,2nd Branch:2,All Branches:0|caption=Branch", 3},
           {"m_ebranchstate", "Entity", nullptr, "control=entityref|mode=rel|State", 3, 0x20fa83e7u}},
          {{"FindClosestRelevantParent", EXPECT_FUNCTION, 1, {"tAddToParent:truth"}},
           {"_root", EXPECT_ROOT, 3, {}},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 1}}};
}

// The pairs are module number and expected member count. The count is checked besides the tables,
// and the module number is added to the messages because one loop covers five modules.
TEST_F(AnimationGraphNodesTest, TheNodeTypesRegisterAsTheirTablesSay) {
  for (const auto& module : {std::make_pair(277, 7), std::make_pair(387, 7), std::make_pair(278, 15),
                             std::make_pair(386, 28), std::make_pair(133, 3)}) {
    Script* script = GetScriptHandle(module.first);
    ASSERT_NE(nullptr, script) << module.first;
    const auto differences = CheckRegisteredModule(module.first);
    EXPECT_TRUE(differences.empty()) << module.first << ::testing::PrintToString(differences);
    EXPECT_EQ(module.second, script->GetMemberCount()) << module.first;
  }
  // The variants run their own root and start bodies; the rest is the base's.
  Script* base = GetScriptHandle(278);
  Script* vg = GetScriptHandle(386);
  // Entry 1 is initialize_local, which the variant replaces, so the handlers must differ. Entry 3
  // is command_add_state, which it inherits, so both modules must share one handler.
  EXPECT_NE(base->GetMember(1)->GetHandler(), vg->GetMember(1)->GetHandler());
  EXPECT_EQ(base->GetMember(3)->GetHandler(), vg->GetMember(3)->GetHandler());
}

// --- Criteria: texts and the editor hook.

TEST_F(AnimationGraphNodesTest, CriteriaAreNamedAfterTheirCondition) {
  // One criterion to build and the name it should get. Numbers and integers are lists of property
  // names and values, so a case sets only what its kind reads and leaves the rest at the
  // registered defaults.
  struct Case {
    int32_t kind;
    bool negated;
    std::vector<std::pair<const char*, float>> numbers;
    std::vector<std::pair<const char*, int32_t>> integers;
    const char* name;
  };
  // Kinds 9 and 10 show NOT when negated, but 11 and 12 leave it out of the name. The interval
  // type decides which limits appear: type 0 with 0.5 and 2 gives "[0.5;2[", with the upper end
  // open, type 1 shows only the maximum, type 2 only the minimum, and type 3 is out of range and
  // gives the error text.
  const std::vector<Case> cases = {
      {9, true, {}, {}, "criteria: NOT ANIM PLAY DONE"},
      {9, false, {}, {}, "criteria: ANIM PLAY DONE"},
      {10, true, {}, {}, "criteria: NOT FORCE ANIM"},
      {11, true, {}, {}, "criteria: ANY OF"},
      {12, true, {}, {}, "criteria: ALL OF"},
      {0, false, {{"m_nintervalmin", 0.5f}, {"m_nintervalmax", 2.0f}}, {{"m_ianimationvalue", 1}}, "criteria: SPEED in [0.5;2["},
      {0, true, {{"m_nintervalmax", 0.25f}}, {{"m_ianimationvalue", 5}, {"m_iintervaltype", 1}}, "criteria: NOT HEALTH less than 0.25"},
      {5, false, {{"m_nintervalmin", 0.75f}}, {{"m_iintervaltype", 2}}, "criteria: PLAY_POS greater than or equal to 0.75"},
      {4, false, {}, {{"m_iintervaltype", 3}}, "criteria: (bad interval type)"},
      {1, false, {}, {{"m_ianimationaction", 8}}, "criteria: ACTION RAGDOLL"},
      {2, true, {}, {{"m_ianimationenum", 7}, {"m_ianimationenumvalue", 3}}, "criteria: NOT STUNNED"},
      {3, false, {}, {{"m_ianimationevent", 77}}, "criteria: EVENT FOOT_DOWN_STOP"},
  };
  for (const Case& c : cases) {
    // Made without a name on purpose: only then does GetName fall back to the automatic name in
    // braces, which is checked below.
    Entity* crit = Criterion(nullptr, c.kind);
    Set(crit, "m_tnot", c.negated);
    for (const auto& n : c.numbers) Set(crit, n.first, n.second);
    for (const auto& i : c.integers) Set(crit, i.first, i.second);
    EXPECT_EQ(c.name, AutoName(crit)) << c.name;
    // An unnamed node shows the automatic name.
    EXPECT_EQ(std::string("{") + c.name + "}", crit->GetName() ? crit->GetName() : "") << c.name;
  }
  // An unknown kind keeps the name it has.
  Entity* odd = Criterion("odd", 13);
  // Puts a known text in place first, so the check can tell "left alone" from "cleared" or
  // "written anew".
  Kit().SetPropertyValue(odd, "autoName", ScriptText("before"));
  EXPECT_EQ("before", AutoName(odd));
  EXPECT_STREQ("odd", odd->GetName());
}

// Follows the hook through the kinds of criteria and their places in the graph. Kind and interval
// type decide which value fields are offered, and the parent decides whether the entry-only box
// makes sense.
TEST_F(AnimationGraphNodesTest, TheEditorHookShowsTheFieldsTheKindUses) {
  const std::vector<std::string> names = {"m_iAnimationSystemType", "m_ecriterialist", "m_tentryonly", "m_tnot",
                                          "m_ianimationcriteria", "m_ianimationvalue", "m_iintervaltype",
                                          "m_nintervalmin", "m_nintervalmax", "m_ianimationaction", "m_ianimationenum",
                                          "m_ianimationenumvalue", "m_ianimationevent", "m_eparentstate"};
  // Returns the names still enabled after the hook. They come out of a map, so the expected lists
  // below have to be written in alphabetical order.
  auto shown = [&](Entity* crit) {
    std::vector<std::string> out;
    for (const auto& entry : Filter(crit, names)) {
      if (entry.second.enabled) out.push_back(entry.first);
    }
    return out;
  };
  // Under a state: entry-only is offered and kept.
  Entity* state = Node("AnimationState", "state");
  Entity* value = Under(state, "AnimationCriteria", "value");
  Set(value, "m_tentryonly", true);
  // Interval type 1 is LESS_THAN, so only the maximum is of use and m_nintervalmin is missing from
  // the expected list.
  Set(value, "m_iintervaltype", 1);
  EXPECT_EQ((std::vector<std::string>{"m_ianimationcriteria", "m_ianimationvalue", "m_iintervaltype", "m_nintervalmax",
                                      "m_tentryonly", "m_tnot"}),
            shown(value));
  EXPECT_TRUE(Get<bool>(value, "m_tentryonly"));
  // The criterion was never started, so it is the hook itself that finds the parent state and
  // fills in this property.
  EXPECT_EQ(state, Get<EntityRef>(value, "m_eparentstate").Get());
  EXPECT_TRUE(animationdoubles::Log().empty()) << "the hook registers nothing";
  // Directly under a transition: entry-only is cleared and hidden.
  Entity* transition = Node("AnimationTransition", "transition");
  Entity* playPos = Under(transition, "AnimationCriteria", "play pos");
  // Kind 5 names its own value, the play position, so the choice of value is hidden. Interval type
  // 2 is GREATER_THAN_OR_EQUAL and needs only the minimum.
  Set(playPos, "m_ianimationcriteria", 5);
  Set(playPos, "m_iintervaltype", 2);
  Set(playPos, "m_tentryonly", true);
  EXPECT_EQ((std::vector<std::string>{"m_ianimationcriteria", "m_iintervaltype", "m_nintervalmin", "m_tnot"}),
            shown(playPos));
  // Hiding the box is not enough: the hook also sets the stored value back to false, so a setting
  // made earlier cannot stay on unseen.
  EXPECT_FALSE(Get<bool>(playPos, "m_tentryonly"));
  // The drop-downs that the hook makes: action, enumeration value, event.
  Entity* action = Criterion("action", 1);
  // The action is registered as a plain string field with the caption Action. For this kind the
  // hook has to supply the control, the items and the caption.
  auto fields = Filter(action, {"m_ianimationaction"});
  EXPECT_TRUE(fields["m_ianimationaction"].enabled);
  EXPECT_EQ("autodropdown", fields["m_ianimationaction"].control);
  EXPECT_EQ("CONTROL_ACTION_TYPES", fields["m_ianimationaction"].items);
  EXPECT_EQ("Value", fields["m_ianimationaction"].caption);
  Entity* enumeration = Criterion("enum", 2);
  // The items of the value field depend on the chosen enumeration: 7 gives CHARACTER_MODE, and 2,
  // set further down, gives ATTACK_TYPE.
  Set(enumeration, "m_ianimationenum", 7);
  fields = Filter(enumeration, {"m_ianimationenum", "m_ianimationenumvalue", "m_ianimationaction"});
  EXPECT_TRUE(fields["m_ianimationenum"].enabled);
  EXPECT_EQ("", fields["m_ianimationenum"].items) << "its own drop-down is left as it is";
  EXPECT_EQ("CHARACTER_MODE", fields["m_ianimationenumvalue"].items);
  EXPECT_FALSE(fields["m_ianimationaction"].enabled);
  Set(enumeration, "m_ianimationenum", 2);
  EXPECT_EQ("ATTACK_TYPE", Filter(enumeration, {"m_ianimationenumvalue"})["m_ianimationenumvalue"].items);
  Entity* event = Criterion("event", 3);
  fields = Filter(event, {"m_ianimationevent"});
  EXPECT_EQ("ANIMATION_EVENT", fields["m_ianimationevent"].items);
  EXPECT_EQ("Value", fields["m_ianimationevent"].caption);
  // Engine properties follow the library's list.
  fields = Filter(event, {}, {"name", "worldPos"});
  // Both start enabled and go through the hook as engine properties: name is kept and worldPos is
  // hidden.
  EXPECT_TRUE(fields["name"].enabled);
  EXPECT_FALSE(fields["worldPos"].enabled);
}

// Kind 11 is a compound and kind 0 is not. Each parent is given the same child twice: the compound
// keeps it once, and the plain criterion refuses it both times.
TEST_F(AnimationGraphNodesTest, OnlyCompoundCriteriaKeepTheirChildrenOnce) {
  Entity* anyOf = Criterion("any", 11);
  Entity* plain = Criterion("plain", 0);
  Entity* child = Criterion("child", 0);
  for (Entity* parent : {anyOf, plain}) {
    Kit().SendValues(parent, "command_add_criteria(entity)", child);
    Kit().SendValues(parent, "command_add_criteria(entity)", child);
  }
  EXPECT_EQ(1, List(anyOf, "m_ecriterialist").Size());
  EXPECT_EQ(child, List(anyOf, "m_ecriterialist")[0].Get().Get());
  EXPECT_EQ(0, List(plain, "m_ecriterialist").Size());
}

// --- Classes.

TEST_F(AnimationGraphNodesTest, TheRegistrySlotIsClearedOnlyByTheClassThatHoldsIt) {
  Entity* first = Node("AnimationClass", "first");
  Entity* second = Node("AnimationClassVG", "second");
  // Both classes claim id 3 on purpose, so that they compete for one slot of the library's list.
  Set(first, "m_iclassid", 3);
  Set(second, "m_iclassid", 3);
  Start(first);
  // The list grows just far enough for the id: slot 3 needs a length of 4. The slots below it are
  // filled with empty references.
  ASSERT_EQ(4, Classes().Size());
  EXPECT_EQ(first, Classes()[3].Get().Get());
  EXPECT_EQ(nullptr, Classes()[0].Get().Get());
  Start(second);
  EXPECT_EQ(second, Classes()[3].Get().Get()) << "the last to register holds the slot";
  // The slot now belongs to second. On its way out a class has to compare the slot's entry with
  // itself, otherwise it would remove a class that is still in use.
  Kit().Send(first, "deinitialize");
  EXPECT_EQ(second, Classes()[3].Get().Get()) << "the earlier class leaves the later one's slot alone";
  Kit().Send(second, "deinitialize");
  EXPECT_EQ(nullptr, Classes()[3].Get().Get());
  EXPECT_EQ(4, Classes().Size()) << "the list keeps its length";
  // A negative id registers nothing; neither it nor an id past the list's end clears anything.
  Entity* negative = Node("AnimationClass", "negative");
  Set(negative, "m_iclassid", -1);
  Start(negative);
  // The slot was emptied above, so first is started again to fill it. Without an entry there, the
  // checks at the end could not show that the two deinitialize calls leave it alone.
  Start(first);
  Kit().Send(negative, "deinitialize");
  Entity* far = Node("AnimationClass", "far");
  // Id 9 lies past the end of the list of 4, and this class was never started. Its deinitialize
  // must neither read beyond the list nor make it longer.
  Set(far, "m_iclassid", 9);
  Kit().Send(far, "deinitialize");
  EXPECT_EQ(4, Classes().Size());
  EXPECT_EQ(first, Classes()[3].Get().Get());
}

TEST_F(AnimationGraphNodesTest, StatesAreKeptByTheFirstStateOfEachIdAndOverridesByTheirOutermostGroup) {
  Entity* cls = Node("AnimationClass", "class");
  Entity* first = State("first");
  Entity* second = State("second");
  Entity* negative = State("negative");
  // Two states share id 4 and one has a negative id, to cover the duplicate and the refused entry
  // in a single table.
  Set(first, "m_iStateID", 4);
  Set(second, "m_iStateID", 4);
  Set(negative, "m_iStateID", -2);
  for (Entity* s : {first, second, negative}) AddState(cls, s);
  // The table is indexed by state id, so the highest id, 4, gives a length of 5. The second state
  // with id 4 does not replace the first, and the negative one adds nothing.
  EXPECT_EQ(5, ById<EntityRef>(cls, animationclass::kStateIdListId).Size());
  EXPECT_EQ(first, StateById(cls, 4));
  // Covers empty slots (0 and 3), negative ids and ids past the end (5 and 1000). All of them must
  // answer with null.
  for (int32_t id : {0, -1, -2, 3, 5, 1000}) EXPECT_EQ(nullptr, StateById(cls, id)) << id;
  // A huge id is refused instead of growing the table without bound.
  Entity* huge = State("huge");
  Set(huge, "m_iStateID", 0x7fffffff);
  AddState(cls, huge);
  EXPECT_EQ(5, ById<EntityRef>(cls, animationclass::kStateIdListId).Size());

  // Override states: the outermost group once, a groupless state each time.
  Entity* outer = Group("outer");
  Entity* inner = Group("inner", outer);
  Entity* a = State("a", inner);
  Entity* b = State("b", outer);
  Entity* loose = State("loose");
  for (Entity* s : {a, b, loose}) Set(s, "m_tOverrideState", true);
  // The path of each: a goes up through inner to outer, b finds outer already listed, loose has no
  // group and is added both times, and first is not an override. That gives the three entries
  // outer, loose, loose.
  for (Entity* s : {a, b, loose, loose, first}) AddState(cls, s);
  const ScriptList<EntityRef> overrides = List(cls, "m_eoverridestateslist");
  ASSERT_EQ(3, overrides.Size());
  EXPECT_EQ(outer, overrides[0].Get().Get());
  EXPECT_EQ(loose, overrides[1].Get().Get());
  EXPECT_EQ(loose, overrides[2].Get().Get());
}

// Both checks walk the nodes below the class. The tree holds two faults of each kind, so selecting
// only the first one found can be told from selecting all of them.
TEST_F(AnimationGraphNodesTest, TheEditorChecksSelectOnlyWhenAskedAndOnlyTheFirstFind) {
  Entity* cls = Node("AnimationClass", "class");
  Entity* other = Node("AnimationClass", "other");
  Entity* state = Under(cls, "AnimationState", "state");
  Entity* elsewhere = Under(other, "AnimationState", "elsewhere");
  // Three transitions for three outcomes: this one leads to a state of the same class and is
  // sound, nowhere has no target state, and away leads to a state below another class.
  Entity* sound = Under(state, "AnimationTransition", "sound");
  Set(sound, "m_eToState", state);
  Entity* nowhere = Under(state, "AnimationTransition", "nowhere");
  Entity* away = Under(cls, "AnimationTransition", "away");
  Set(away, "m_eToState", elsewhere);
  (void)nowhere;
  // The truth argument says whether to select what was found. With false, and also with the
  // button, the check runs without touching the editor's selection.
  Kit().SendValues(cls, "command_test_trantision_integrity(truth)", false);
  Kit().Send(cls, "button_trantision_integrity");
  EXPECT_TRUE(GameModuleKit::EditorSelections().empty());
  Kit().SendValues(cls, "command_test_trantision_integrity(truth)", true);
  // The walk goes down into state before it reaches away, so nowhere is found first and away is
  // not selected after it.
  EXPECT_EQ(std::vector<std::string>{"nowhere true"}, GameModuleKit::EditorSelections());
  // Disabled states: the first one found is selected, nodes without the flag count as enabled.
  GameModuleKit::EditorSelections().clear();
  // Again there is one node deeper in the tree and one directly below the class. The one below
  // state is reached first, so off is selected and off2 is not.
  Entity* off = Under(state, "AnimationState", "off");
  Entity* off2 = Under(cls, "AnimationState", "off2");
  Set(off, "enabled", false);
  Set(off2, "enabled", false);
  Kit().Send(cls, "button_disabled_test");
  EXPECT_TRUE(GameModuleKit::EditorSelections().empty());
  Kit().SendValues(cls, "command_list_disabled_states(truth)", true);
  EXPECT_EQ(std::vector<std::string>{"off true"}, GameModuleKit::EditorSelections());
}

TEST_F(AnimationGraphNodesTest, MarkedGroupsArePerStateIdWithoutDuplicatesAndOutsideIdsAreIgnored) {
  Entity* cls = Node("AnimationClassVG", "class");
  Start(cls);
  EXPECT_EQ(cls, Classes()[0].Get().Get()) << "the variant's start registers the class";
  ScriptList<ScriptList<EntityRef>> marked = ById<ScriptList<EntityRef>>(cls, animationclass::kMarkedStateGroupListId);
  // There is one inner list for each group id from 0 to 75. The table has this fixed size from the
  // start and, unlike the state table, does not grow with the ids.
  ASSERT_EQ(76, marked.Size());
  Entity* g = Node("AnimationStateGroupVG", "g");
  Entity* top = Node("AnimationStateGroupVG", "top");
  Entity* above = Node("AnimationStateGroupVG", "above");
  Entity* below = Node("AnimationStateGroupVG", "below");
  // The ids cover the limits: 3 lies inside, 75 is the last valid one, and 76 and -1 are just
  // outside on either side.
  Set(g, "m_istategroupid", 3);
  Set(top, "m_istategroupid", 75);
  Set(above, "m_istategroupid", 76);
  Set(below, "m_istategroupid", -1);
  // The group g is sent twice to show that its list keeps it once.
  for (Entity* group : {g, g, top, above, below}) Kit().SendValues(cls, "command_add_Marked_state_group(entity)", group);
  // The handle fetched before the messages shows their effect, so it refers to the class's own
  // list and not to a copy.
  EXPECT_EQ(76, marked.Size());
  ASSERT_EQ(1, marked[3].Get().Size());
  EXPECT_EQ(g, marked[3].Get()[0].Get().Get());
  ASSERT_EQ(1, marked[75].Get().Size());
  EXPECT_EQ(top, marked[75].Get()[0].Get().Get());
  int32_t total = 0;
  for (int32_t i = 0; i < marked.Size(); ++i) total += marked[i].Get().Size();
  // Adding up all lists proves that above and below were not filed under some other id: only g and
  // top are left.
  EXPECT_EQ(2, total);
  // A second start begins the table afresh.
  Start(cls);
  EXPECT_EQ(0, ById<ScriptList<EntityRef>>(cls, animationclass::kMarkedStateGroupListId)[3].Get().Size());
}

// Goes through the sources from the last resort to the first choice. Each step adds a source that
// comes before the one used so far, so every earlier answer has to change when its better source
// appears.
TEST_F(AnimationGraphNodesTest, TheReferenceCharacterComesFromTheOverridesTheLevelOrTheModelFragment) {
  Entity* cls = Node("AnimationClassVG", "class");
  Set(cls, "m_iclassid", 2);
  ::Node* scene = Game().Scene();
  EXPECT_EQ(nullptr, Ask(cls, "command_get_reference_character:entity")) << "no definition";
  EXPECT_EQ(nullptr, Ask(cls, "command_get_reference_chardef:entity"));
  // A definition of another class first, then this class's.
  auto definition = [&](const char* name, int32_t classId, int32_t type) {
    // Builds one character definition with its model. The definition names a fragment, the
    // fragment holds a model, and a controller below the model carries the class id. That id is
    // the only link to an animation class, so the search has to follow the definition down to the
    // controller.
    Entity* def = Game().Make("CharacterDef", name, "Node", scene);
    Set(def, "m_icharactertype", type);
    Game().MakeNode("Node", (std::string(name) + " child").c_str(), CastToNodeClass(def));
    Entity* fragment = Game().MakeNode("Node", (std::string(name) + " fragment").c_str());
    Entity* model = Game().MakeNode("Node", (std::string(name) + " model").c_str(), CastToNodeClass(fragment));
    Entity* ctrl = Game().Make("AnimationCtrlVG", (std::string(name) + " ctrl").c_str(), "Node", CastToNodeClass(model));
    Set(ctrl, "m_ianimationclassid", classId);
    Set(def, "m_emodelfragment", fragment);
    return std::make_pair(def, model);
  };
  // Made first and with class id 1, so a search that simply took the first definition would fail
  // here. Its character type also differs from the right one's, which the check on the level's
  // question makes use of.
  definition("wrong", 1, 4);
  const auto right = definition("right", 2, 1);
  EXPECT_EQ(right.first, Ask(cls, "command_get_reference_chardef:entity"));
  EXPECT_EQ(right.second, Ask(cls, "command_get_reference_character:entity")) << "the model fragment's model";
  // The level's override model comes before the fragment.
  Entity* level = Game().Make("LevelSceneCtrl", "level", "Node", scene);
  Entity* levelModel = Game().MakeNode("Node", "level model");
  // A level controller without an override model must not end the search: the answer is still the
  // fragment's model.
  EXPECT_EQ(right.second, Ask(cls, "command_get_reference_character:entity")) << "the level has none";
  Set(level, "_eModelBRN", levelModel);
  EXPECT_EQ(levelModel, Ask(cls, "command_get_reference_character:entity"));
  // The level was asked twice, once before and once after it had a model, and both times with type
  // 1, the character type of the right definition.
  EXPECT_EQ((std::vector<int32_t>{1, 1}), gameflowdoubles::State().overrideModelsAsked);
  // The definition's override collection comes first of all.
  Entity* collection = Game().MakeNode("Node", "collection");
  Entity* overrideModel = Game().MakeNode("Node", "override model", CastToNodeClass(collection));
  Set(right.first, "m_eoverridemodelcollection", collection);
  EXPECT_EQ(overrideModel, Ask(cls, "command_get_reference_character:entity"));
  // Still two questions: once the collection supplies a model, the level is no longer asked.
  EXPECT_EQ(2u, gameflowdoubles::State().overrideModelsAsked.size());
}

// The class's stepping over its project states. States without slots give
// their analysis nothing to find, so the fragments to save are the ones the
// test puts in the class's list.
TEST_F(AnimationGraphNodesTest, TheFootStepAnalysisTakesOneStatePerStopFrameAndSavesOnceAfterTheLast) {
  // The tree is class, one, plain, two, with three directly below the class. The state plain is
  // not of the project type, so it must not be analysed, yet the search has to go on through it to
  // reach two.
  Entity* cls = Node("AnimationClassVG", "class");
  Entity* one = Under(cls, "AnimationStateVG", "one");
  Entity* plain = Under(one, "AnimationState", "plain");
  Entity* two = Under(plain, "AnimationStateVG", "two");
  Entity* three = Under(cls, "AnimationStateVG", "three");
  Entity* fragment = Game().MakeNode("FragmentNode", "fragment");
  Entity* notFragment = Game().MakeNode("Node", "not a fragment");
  // The states asked to analyse, in order.
  auto analysed = [&]() {
    std::vector<Entity*> states;
    for (const RecordedMessage& m : Kit().GetLog()) {
      // Picks the analysis messages out of the whole log, so the order across different states can
      // be compared. The log is never cleared after this starts, so the result grows from frame to
      // frame.
      if (m.messageId == ScriptMessageId("command_footstep_analyze(list(entity))")) states.push_back(m.receiver);
    }
    return states;
  };
  Kit().ClearLog();
  Kit().Send(cls, "StopModeUpdate");
  EXPECT_TRUE(analysed().empty()) << "nothing to analyse";
  // The button only collects the states to visit. No analysis is sent until the next
  // StopModeUpdate.
  Kit().Send(cls, "button_auto_foot_steps");
  EXPECT_EQ(3, List(cls, "_eautofootsteplist").Size());
  ScriptList<EntityRef> found = ById<EntityRef>(cls, animationclass::kFootStepFragmentListId);
  found.PushBack(EntityRef(fragment));
  // A node that is no fragment goes into the list too, to show that saving skips it.
  found.PushBack(EntityRef(notFragment));
  const std::vector<Entity*> expected = {one, two, three};
  // Each update takes one state: after frame 0 the log shows one, after frame 1 one and two, and
  // after frame 2 all three. The check for no Save comes before the update, since the last update
  // both analyses its state and saves.
  for (size_t frame = 0; frame < expected.size(); ++frame) {
    EXPECT_EQ(0, Kit().CountReceived(fragment, "Save")) << frame;
    Kit().Send(cls, "StopModeUpdate");
    EXPECT_EQ(std::vector<Entity*>(expected.begin(), expected.begin() + frame + 1), analysed());
  }
  EXPECT_EQ(0, Kit().CountReceived(plain, "command_footstep_analyze(list(entity))"));
  EXPECT_EQ(1, Kit().CountReceived(fragment, "Save"));
  EXPECT_EQ(0, Kit().CountReceived(notFragment, "Save"));
  // The fragment list is emptied after saving, so a later run does not save the same fragments
  // again.
  EXPECT_EQ(0, ById<EntityRef>(cls, animationclass::kFootStepFragmentListId).Size());
  Kit().Send(cls, "StopModeUpdate");
  EXPECT_EQ(3u, analysed().size()) << "idle again";
  // Restarting while it runs starts from a fresh list.
  Kit().Send(cls, "button_auto_foot_steps");
  // Leaves the run half done, with one state taken and a fragment waiting, so that the restart has
  // something to discard.
  ById<EntityRef>(cls, animationclass::kFootStepFragmentListId).PushBack(EntityRef(fragment));
  Kit().Send(cls, "StopModeUpdate");
  Kit().Send(cls, "button_auto_foot_steps");
  // All three states are waiting again, and not just the two that were left.
  EXPECT_EQ(3, List(cls, "_eautofootsteplist").Size());
  EXPECT_EQ(0, ById<EntityRef>(cls, animationclass::kFootStepFragmentListId).Size());
}

// The diagnostic is judged only by the messages the slots receive, with fixed counts for each
// slot.
TEST_F(AnimationGraphNodesTest, TheSlotDiagnosticAsksEverySlotAndChangesNothing) {
  Entity* cls = Node("AnimationClassVG", "class");
  Entity* state = Under(cls, "AnimationState", "state");
  Entity* slotA = Game().MakeNode("AnimSlot", "a", CastToNodeClass(state));
  // The second slot is placed inside the first, so the walk has to continue below a slot it has
  // already handled.
  Entity* slotB = Game().MakeNode("AnimSlot", "b", CastToNodeClass(slotA));
  ASSERT_NE(nullptr, slotB);
  Kit().ClearLog();
  Kit().Send(cls, "command_1m_debug");
  for (Entity* slot : {slotA, slotB}) {
    EXPECT_EQ(2, Kit().CountReceived(slot, "GetTrackIndexFromName(string):integer"));
    EXPECT_EQ(3, Kit().CountReceived(slot, "GetTrackPosAtGivenTime(integer,number):vector"));
    EXPECT_EQ(1, Kit().CountReceived(slot, "GetDuration:number"));
  }
  // The state lies on the path to both slots but is no slot itself, so it must not be asked.
  EXPECT_EQ(0, Kit().CountReceived(state, "GetDuration:number"));
  EXPECT_TRUE(animationdoubles::Log().empty());
}

TEST_F(AnimationGraphNodesTest, BranchTransitionsRegisterOnlyWithAState) {
  Entity* state = Node("AnimationStateVG", "state");
  Entity* group = Under(state, "AnimationStateGroup", "group");
  Entity* transition = Under(group, "AnimationTransition", "transition");
  // Two nodes, the transition and the group, lie between the branch and its state. The search for
  // the owner has to climb past both.
  Entity* branch = Under(transition, "AnimationBranchTransitionVG", "branch");
  // The nearest node above this one is a class and there is no state on the way, so its start has
  // nothing to register with.
  Entity* loose = Under(Node("AnimationClass", "class"), "AnimationBranchTransitionVG", "loose");
  Start(branch);
  Start(loose);
  // The branch id was left at 0, which stands for all branches, so the single node is expected in
  // both of the state's lists.
  const ScriptList<ScriptList<EntityRef>> branches = Get<ScriptList<ScriptList<EntityRef>>>(state, "m_eBranchTransitionList");
  ASSERT_EQ(2, branches.Size());
  for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(1, branches[k].Get().Size()) << "all branches, once: " << k;
  // One message serves both lists, and a count of exactly 1 also shows that loose sent nothing to
  // this state.
  EXPECT_EQ(1, Kit().CountReceived(state, "command_add_branch_transition(entity)"));
}

}  // namespace
