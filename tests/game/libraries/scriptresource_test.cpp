// The baked script root, the shared routines, the library table and the
// library modules, over the script kit with the scene graph's node types.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/database/scriptdatabase.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"
#include "tests/support/registrationcheck.h"

// EntityRefProperty's two properties are known by id only.
REGISTRATION_TABLE(192) {
  // The two ids are the ones EntityRefPropertyStartsEmptyAndTakesWritesById reads and writes, and
  // that test also compares the first descriptor text with the registered script. A changed id or
  // descriptor has to be changed in both places.
  return {{"EntityRefProperty", 192, "Node", nullptr, false, false},
          {{"", "Entity", nullptr, "control=entityref|mode=rel|caption=Relative reference", 3, 0xDEA4FC0Fu},
           {"", "list(Entity)", nullptr, "control=list|inner=(control=entityref)|caption=Entity list", 3, 0x3D975578u}},
          {{"_root", EXPECT_ROOT, 3, {}}}};
}

namespace {

// The engine struct types the root's names refer to that no landed
// subsystem registers yet.
const char* const kEngineStructStandIns[] = {
    "AIAgentInfo(aiagent:entity,faction:integer,dist:number,isvisible:truth,isseen:truth,seesme:truth,faketarget:entity)",
    "AIPathObjectInfo(entity:entity)",
    "CuePointInfo(time:number)",
};

// Each test starts with the native node types and builtins registered but no script types. A test
// then either calls BringUpScripts or runs single start-up steps itself, when it needs to look at
// the state between them.
class BakedScriptsTest : public ::testing::Test {
protected:
  // The kit is created before any registration and deleted after everything else in TearDown, so
  // all registrations live within its lifetime.
  void SetUp() override {
    m_kit = new ScriptKit();
    RegisterSceneGraphTypes();
    BuiltinModule* builtins = RegisterBuiltinModule();
    RegisterSceneGraphBuiltins(builtins);
    // The platform node's SaveInfo, which the test lobby's save list holds.
    RegisterPlatformNodeType();
  }
  // Runs for partly started tests too: some create no entities, and some register modules without
  // library entities.
  void TearDown() override {
    // Entities of script types go before their types, children first.
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) m_kit->DeleteEntity(*it);
    // Comes after the test's own entities are gone and before the node types are unregistered,
    // because the scripts' entity types have those native types as parents.
    ShutdownScripts();
    // The folder the library entities were filed under.
    if (EntityRegistry* registry = EntityRegistry::GetInstance()) {
      if (Entity* folder = registry->GetEngineGeneratedFolder()) DeleteEntity(folder);
    }
    // The platform node type was registered after the scene graph types and goes before them.
    DestroyBuiltinModule();
    UnregisterPlatformNodeType();
    UnregisterSceneGraphTypes();
    delete m_kit;
  }
  // To have an effect this has to run before CreateScriptStructTypes and ResolveDataTypeHandles,
  // which look the names up. A failing ASSERT leaves only this helper, not the calling test.
  void AddEngineStructStandIns() {
    for (const char* declaration : kEngineStructStandIns) ASSERT_NE(nullptr, StructType::CreateFromDeclaration(declaration));
  }
  // The whole root without the database file (the tests register what
  // the properties need), then the library entities.
  void BringUpScripts() {
    // The order matters: the struct types must exist before the handles resolve to them, the
    // modules must be registered before their script handles are taken, and the library entities
    // are created from registered library scripts before their slots are resolved.
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
  }
  // Returns -1 for a missing type and for a type that is not a struct, so a failed lookup cannot
  // match an expected cell count.
  static int StructCells(const char* name) {
    DataType* type = FindDataTypeByName(name);
    if (!type || type->GetKind() != DATATYPE_STRUCT) return -1;
    return static_cast<const StructType*>(type)->GetTotalCells();
  }
  static Script* ScriptNamed(const char* name) { return FindScript(name); }

  // Records the entity so that TearDown deletes it before its script type goes. A failed creation
  // returns null and is not recorded, so callers check the result.
  Entity* Make(const char* scriptName, const char* base) {
    Entity* entity = m_kit->CreateEntity(scriptName, base);
    if (entity) m_entities.push_back(entity);
    return entity;
  }
  // The same bookkeeping for an entity of a native type, with no script on it.
  Entity* MakeNative(const char* typeName) {
    Entity* entity = m_kit->CreateNativeEntity(typeName);
    if (entity) m_entities.push_back(entity);
    return entity;
  }

  // Owned by the fixture through a raw pointer, so that TearDown decides the exact moment it goes:
  // last, after the types are unregistered.
  ScriptKit* m_kit = nullptr;
  // Holds the entities in creation order, and TearDown walks it backwards. A test that creates a
  // parent first and its children afterwards therefore has the children deleted first.
  std::vector<Entity*> m_entities;
};

TEST_F(BakedScriptsTest, StructTypesTakeTheirSizesFromTheirFields) {
  EXPECT_EQ(kScriptStructTypeCount, CreateScriptStructTypes());
  struct Case {
    const char* name;
    int cells;
  } cases[] = {{"CameraData", 8}, {"PageStruct", 20}, {"DynamicObjectInfo", 30}, {"AngleAxisStruct", 4},
               {"estStruct", 10}, {"ABILITY", 5},      {"SinusShakeStruct", 6}};
  for (const Case& c : cases) EXPECT_EQ(c.cells, StructCells(c.name)) << c.name;
  // A struct value inside another takes one cell.
  DataType* info = FindDataTypeByName("AiInfo");
  ASSERT_NE(nullptr, info);
  const StructType* aiInfo = static_cast<const StructType*>(info);
  // Field 1 is the struct value inside AiInfo. With one cell for field 0 and one for field 1,
  // field 2 starts at cell 2; a nested struct stored inline with all its cells would push it
  // further back.
  EXPECT_EQ(1, aiInfo->GetField(1).m_type->GetCellCount());
  EXPECT_EQ(2, aiInfo->GetField(2).m_cellOffset);
}

TEST_F(BakedScriptsTest, AStructWhoseFieldTypesAreMissingIsSkipped) {
  // AiInfo needs DbIndex and AttackInfo: alone it is not created.
  int aiInfo = -1;
  // Looks the index up by name, so the test does not depend on AiInfo's position in the table. The
  // -1 start is caught by the ASSERT before it could be used as an index.
  for (int i = 0; i < kScriptStructTypeCount; ++i) {
    if (std::string(GetScriptStructTypeName(i)) == "AiInfo") aiInfo = i;
  }
  ASSERT_GE(aiInfo, 0);
  // This has to come before CreateScriptStructTypes, while the types that AiInfo's fields name do
  // not exist yet.
  EXPECT_EQ(nullptr, StructType::CreateFromDeclaration(GetScriptStructTypeDeclaration(aiInfo)));
  EXPECT_EQ(nullptr, FindDataTypeByName("AiInfo"));
  // The whole list skips nothing in its own order.
  EXPECT_EQ(kScriptStructTypeCount, CreateScriptStructTypes());
  // The declaration refused above now succeeds, because the list has created the needed types
  // before it reaches AiInfo.
  EXPECT_EQ(9, StructCells("AiInfo"));
}

TEST_F(BakedScriptsTest, EveryDataTypeHandleResolvesOnceTheEngineStructsExist) {
  AddEngineStructStandIns();
  CreateScriptStructTypes();
  ResolveDataTypeHandles();
  for (int i = 0; i < kDataTypeHandleCount; ++i) EXPECT_NE(nullptr, GetDataTypeHandle(i)) << GetDataTypeHandleName(i);
  // Handle 93 is named in lower case but resolves to the type declared as estStruct, so the lookup
  // behind it does not depend on case.
  EXPECT_EQ(FindDataTypeByName("estStruct"), GetDataTypeHandle(93));
  EXPECT_STREQ("eststruct", GetDataTypeHandleName(93));
  // Both spellings of the list type must lead to the one type object held by handle 1, since types
  // are compared by pointer.
  EXPECT_EQ(ResolveDataType("list(Entity)"), GetDataTypeHandle(1));
  EXPECT_EQ(ResolveDataType("list(entity)"), GetDataTypeHandle(1));
}

TEST_F(BakedScriptsTest, ModulesRegisterAtTheirIndicesWithTheirBasesAndParents) {
  // The perception keeps a list of the AI brain node's AIAgentInfo.
  AddEngineStructStandIns();
  BringUpScripts();
  int registered = 0;
  for (int i = 0; i < kBakedModuleCount; ++i) {
    if (GetScriptHandle(i)) ++registered;
    // Holds for the empty index as well, where both sides are null.
    EXPECT_EQ(GetScriptByModuleIndex(i), GetScriptHandle(i)) << i;
  }
  // The indices run from 0 to 406, which makes 407 places; index 256 holds no module, which leaves
  // 406 scripts.
  EXPECT_EQ(406, registered);
  EXPECT_EQ(nullptr, GetScriptHandle(256));
  struct Case {
    int index;
    const char* name;
    bool library;
    const char* parent;
  } cases[] = {{0, "ScriptUpdateLib", true, nullptr}, {23, "ProjectLib", true, nullptr},
               {26, "characterlib", true, nullptr},   {29, "FxRotateBase", false, nullptr},
               {328, "BehaviorAttack", false, "Behavior"}, {406, "FXLightningLightUpSky", false, "FXLightningEffectsBase"},
               {192, "EntityRefProperty", false, nullptr}};
  // A null parent in a case is itself an expectation: that script must have no parent script.
  for (const Case& c : cases) {
    Script* script = GetScriptHandle(c.index);
    ASSERT_NE(nullptr, script) << c.name;
    EXPECT_STREQ(c.name, script->GetName().CStr());
    EXPECT_EQ(c.library, script->IsLibrary()) << c.name;
    EXPECT_EQ(c.index, script->GetModuleIndex());
    if (c.parent) {
      ASSERT_NE(nullptr, script->GetParentScript()) << c.name;
      EXPECT_STREQ(c.parent, script->GetParentScript()->GetName().CStr());
    } else {
      EXPECT_EQ(nullptr, script->GetParentScript()) << c.name;
    }
  }
  // Native bases: registered ones give the script's entity type that base
  // as parent; an unregistered base leaves no base and no entity type.
  Script* flicker = ScriptNamed("LightFlicker");
  ASSERT_NE(nullptr, flicker);
  // The native base is kept on the script, and the entity type made from both is named by the
  // script with the base in parentheses, as in LightFlicker(Light).
  EXPECT_EQ(FindDataTypeByName("Light"), flicker->GetNativeBase());
  EXPECT_NE(nullptr, FindDataTypeByName("LightFlicker(Light)"));
  Script* visual = ScriptNamed("CharacterVisual");
  ASSERT_NE(nullptr, visual);
  // A precondition of the two checks below: this fixture registers no Character type. If it ever
  // does, this line fails and another unregistered base has to be picked for the case.
  ASSERT_EQ(nullptr, FindDataTypeByName("Character"));
  EXPECT_EQ(nullptr, visual->GetNativeBase());
  EXPECT_EQ(nullptr, visual->GetEntityType());
  // The index that holds no module registers nothing.
  EXPECT_EQ(nullptr, GetScriptByModuleIndex(256));
}

TEST_F(BakedScriptsTest, ScriptTypeTestsFollowParentLinks) {
  BringUpScripts();
  Script* behavior = ScriptNamed("Behavior");
  Script* attack = ScriptNamed("BehaviorAttack");
  Script* widget = ScriptNamed("MenuWidgetBase");
  ASSERT_TRUE(behavior && attack && widget);
  // The test goes from the derived script up its parents, so it holds in this direction only; a
  // script also counts as its own kind.
  EXPECT_TRUE(attack->IsA(behavior));
  EXPECT_FALSE(behavior->IsA(attack));
  EXPECT_TRUE(behavior->IsA(behavior));
  EXPECT_FALSE(behavior->IsA(widget));
  EXPECT_FALSE(widget->IsA(behavior));
  // The free function is used here because the script itself is null and has no object to call the
  // method on.
  EXPECT_FALSE(ScriptIsA(nullptr, behavior));
  // A parent chain ends in null, and a null argument must not count as a match at that end.
  EXPECT_FALSE(attack->IsA(nullptr));
  // Two levels: a lightning effect is an effects interface through its base.
  EXPECT_TRUE(ScriptNamed("FXLightningShowLight")->IsA(ScriptNamed("FXLightningEffectsInterface")));
}

TEST_F(BakedScriptsTest, NativeTypeTestsFollowTheEntityTypeChain) {
  BringUpScripts();
  Entity* light = MakeNative("Light");
  Entity* pivot = MakeNative("PivotNode");
  Entity* flicker = Make("LightFlicker", "Light");
  ASSERT_TRUE(light && pivot && flicker);
  // A successful cast returns the same entity pointer. The scripted LightFlicker passes too,
  // because its entity type has Light as its parent, while PivotNode has no Light in its chain.
  EXPECT_EQ(light, scriptcast::CastToLight(light));
  EXPECT_EQ(flicker, scriptcast::CastToLight(flicker));
  EXPECT_EQ(nullptr, scriptcast::CastToLight(pivot));
  EXPECT_EQ(nullptr, scriptcast::CastToLight(nullptr));
  // A type no subsystem registered answers none.
  ASSERT_EQ(nullptr, FindDataTypeByName("WiiNode"));
  EXPECT_EQ(nullptr, scriptcast::CastToWiiNode(light));
}

TEST_F(BakedScriptsTest, ParameterListsGrowToHalfAgainTheNeededCount) {
  vec<ScriptParam> full;
  // Two reserved places take the first two entries without growing, so the third push is the first
  // one that has to grow the list.
  full.Reserve(2);
  full.PushBack(ScriptParam{Str("a"), g_integerType});
  full.PushBack(ScriptParam{Str("b"), g_integerType});
  ASSERT_EQ(2, full.Capacity());
  full.PushBack(ScriptParam{Str("c"), g_numberType});
  // Three entries are needed, and three plus half of it in whole numbers is 3 + 1 = 4. Growing
  // from the old capacity of 2 by half would give only 3.
  EXPECT_EQ(4, full.Capacity());
  // The entries already held must survive the move to the larger storage.
  EXPECT_STREQ("b", full[1].m_name.CStr());
  vec<ScriptParam> empty;
  empty.PushBack(ScriptParam{Str("<return>"), g_truthType});
  // One entry is needed, and half of one is 0 in whole numbers, so the capacity is exactly 1.
  EXPECT_EQ(1, empty.Capacity());
}

TEST_F(BakedScriptsTest, LibrarySlotsHoldTheirEntitiesByExactName) {
  BringUpScripts();
  for (int i = 0; i < kLibraryModuleCount; ++i) {
    Entity* entity = GetLibraryEntitySlot(i);
    ASSERT_NE(nullptr, entity) << GetLibraryEntityName(i);
    EXPECT_STREQ(GetLibraryEntityName(i), entity->GetType()->GetName().CStr());
    EXPECT_STREQ(GetLibraryEntityName(i), entity->GetName());
    // Library modules take the first module indices, so one number serves both as slot and as
    // module index.
    EXPECT_EQ(entity, GetLibraryEntityByModuleIndex(i));
  }
  // This library is spelled in lower case while PublicLib is not. The entity lookup compares the
  // exact spelling, so the other capitalisation of either name finds nothing.
  EXPECT_STREQ("characterlib(Node)", GetLibraryEntityName(26));
  EXPECT_EQ(nullptr, FindLibraryEntity("CharacterLib(Node)"));
  EXPECT_EQ(nullptr, FindLibraryEntity("publiclib(Node)"));
  EXPECT_EQ(GetLibraryEntitySlot(2), FindLibraryEntity("PublicLib(Node)"));
  // No entity for a module that is not a library.
  EXPECT_EQ(nullptr, FindLibraryEntity("EntityRefProperty(Node)"));
}

// The position of each value in the enumeration table, by name.
int EnumIndex(const char* name) {
  // FindEnumValue returns the position in the table and writes the value through the pointer; only
  // the position is wanted here, so the value is dropped.
  int value = 0;
  return FindEnumValue(name, &value);
}
int EnumValue(const char* name) {
  // The start value is one that no case expects, so a name that leaves it untouched fails the
  // comparison instead of passing as 0.
  int value = -12345;
  FindEnumValue(name, &value);
  return value;
}

TEST_F(BakedScriptsTest, ProjectLibEnumerationsAndRegistration) {
  // Taken before the scripts come up, so values registered by the kit or the scene graph do not
  // count. The sum further down comes to 1316 values added by the modules; a module that gains or
  // loses an enumeration value changes its own term.
  const int before = GetEnumValueCount();
  BringUpScripts();
  Script* project = GetScriptHandle(23);
  ASSERT_NE(nullptr, project);
  // Members 0 to 55 are the functions and the root block is the last one at 56, which gives 57
  // members.
  EXPECT_EQ(56, project->GetRootBlock());
  EXPECT_EQ(57, project->GetMemberCount());
  EXPECT_STREQ("_root", project->GetMember(56)->GetName().CStr());
  EXPECT_STREQ("RegisterAbility", project->GetMember(0)->GetName().CStr());
  EXPECT_STREQ("IsInGame", project->GetMember(55)->GetName().CStr());
  EXPECT_EQ(28, project->GetPropertyCount());
  // ProjectLib 273, the other written libraries 76, characterlib 81, HIT_POSITIONS 2, GAME_MODE_DATA 3,
  // AnimationLib 115, InputLib 15, InputCtrl's BUTTON_STATES 3, InputMouseMap's MOUSE_STICKS 1,
  // SimpleLobby's MENUSTATE 3, GameStateLib 23, PlatformCtrl's OPERATION 4, PlayerCtrlBehavior's
  // PLAYER_AI_STATES 4, ProjectAnimationLib 364, AILib 51, BehaviorMovementTest's TESTMOVE 4, WorldLib 35,
  // TriggerActionDelay's TRIGGER_ACTION_DELAY 1 (the game mode condition's and action's GAME_MODE_DATA is there
  // already), Partner's PARTNER_AI_STATE and PARTNER_MODIFIED_STATE 9, CameraLib 40, TriggerActionGeneral's
  // TRIGGER_ACTION_GENERAL 21, TriggerActionParticle's TRIGGER_ACTION_CATEGORY_PARTICLE 3, SoundDef's
  // SELECTION_METHODS 5, TriggerActionSound's TRIGGER_ACTION_CATEGORY_SOUND 13, MenuLib 28, SpeakLib 74,
  // EffectsLib 10, EffectParticle's PLACEMENT 2, TriggerActionCharacter's TRIGGER_ACTION_CHAR_TARGETS 3 and
  // TRIGGER_ACTION_CATEGORY_CHARACTER 16, TriggerActionCamera's TRIGGER_ACTION_CAMERA_ACTIONS 4,
  // BLACK_SCREEN_TRANSITIONS 3, CAMERA_CAM_DIR_TARGETS 4 and VIEWPORT_TARGET 4, WeaponLib's WEAPON_TYPE 2,
  // FXLightningEffectsLib's LIGHTING_EVENT_EFFECT_TYPE 5 and EFFECT_CLIENT_TYPE 1, FXLighting's LIGHTNING_PULSE_TYPE 1,
  // CameraCombatSpecialCuts' TRANSITION_TYPE 3, LockpickCtrl's PIN_TYPES 2, Underboss's UNDERBOSS_STATES 3,
  // InputMapperDebug's INIT_TYPE 2.
  EXPECT_EQ(273 + 76 + 81 + 2 + 3 + 115 + 15 + 3 + 1 + 3 + 23 + 4 + 4 + 364 + 51 + 4 + 35 + 1 + 9 + 40 + 21 + 3 + 5 + 13 + 28 +
                74 + 10 + 2 + 3 + 16 + 4 + 3 + 4 + 4 + 2 + 5 + 1 + 1 + 3 + 2 + 3 + 2,
            GetEnumValueCount() - before);
  // Values are not unique: two GAME_EVENT names share 614 and two UNDERBOSS_DAMAGE_STATE names
  // share 1. The lookup therefore goes from the full name to the value, and a value alone does not
  // identify a name.
  struct Case {
    const char* name;
    int value;
  } cases[] = {{"GAME_EVENT___LEVEL_START", 100},
               {"GAME_EVENT___CUTSCENE_DONE", 600},
               {"SCRIPT_UPDATE_BUCKET___LAST_SCRIPT_IN_FRAME", 99},
               {"LOGICAL_INPUT_BUTTON___SIZE", 40},
               {"UNDERBOSS_DAMAGE_STATE___FAST_REGEN", 1},
               {"UNDERBOSS_DAMAGE_STATE___INVULNERABLE", 1},
               {"GAME_EVENT___ACTIONLIST_SETTINGS_MENU_UPDATED", 614},
               {"GAME_EVENT___MENU_CLOSED", 614},
               {"COLLISION_EFFECT_TYPE___MATERIAL_DEEP_WATER_10CM", 71},
               {"COMBAT_EFFECT_TYPE___GENERIC_KNOCKDOWN", 3}};
  for (const Case& c : cases) EXPECT_EQ(c.value, EnumValue(c.name)) << c.name;
  // Within an enumeration, table order is ascending byte order of names.
  const char* const gameModes[] = {"GAME_MODE___BRANNOCK", "GAME_MODE___COOP", "GAME_MODE___KORVANE",
                                   "GAME_MODE___MAINMENU", "GAME_MODE___NONE"};
  // The five names must stand directly next to each other, each one position after the one before.
  for (int i = 1; i < 5; ++i) EXPECT_EQ(EnumIndex(gameModes[i - 1]) + 1, EnumIndex(gameModes[i])) << gameModes[i];
  // Bytes are compared, not numbers: at the first difference '1' sorts before '2', so PICKUP_10
  // comes before PICKUP_2.
  EXPECT_LT(EnumIndex("ABILITY_BRN___PICKUP_10"), EnumIndex("ABILITY_BRN___PICKUP_2"));
}

TEST_F(BakedScriptsTest, ProjectLibDescriptorsListParametersLocalsThenTheResult) {
  BringUpScripts();
  Script* project = GetScriptHandle(23);
  ASSERT_NE(nullptr, project);
  const ScriptMember* ability = project->GetMember(0);
  std::vector<std::string> names;
  // GetParamCount counts every descriptor entry, locals and result included, so it is not the
  // number of arguments a caller passes.
  for (int i = 0; i < ability->GetParamCount(); ++i) names.push_back(ability->GetParam(i).m_name.CStr());
  const std::vector<std::string> expected = {"iPlayable", "iAbility", "eAbilityNode", "iEffectTextSlotIndex",
                                             "eLogicButtonList", "iFoundIn", "i", "ability"};
  EXPECT_EQ(expected, names);
  // Entry 7 is the last of the eight, the local named ability. This function has no <return>
  // entry, since it gives no result.
  EXPECT_EQ(FindDataTypeByName("ABILITY"), ability->GetParam(7).m_type);
  const ScriptMember* index = project->GetMember(1);
  ASSERT_EQ(4, index->GetParamCount());
  EXPECT_STREQ("i", index->GetParam(2).m_name.CStr());
  // For a function with a result, the result is the last entry and carries its type, here entry 3
  // of 4.
  EXPECT_STREQ("<return>", index->GetParam(3).m_name.CStr());
  EXPECT_EQ(g_integerType, index->GetParam(3).m_type);
}

TEST_F(BakedScriptsTest, FreshLibraryEntitiesHoldTheirDefaults) {
  BringUpScripts();
  Entity* project = GetLibraryEntitySlot(23);
  Entity* publicLib = GetLibraryEntitySlot(2);
  ASSERT_TRUE(project && publicLib);
  ValueCell cells[kMaxValueCells] = {};
  // Property ids are 32-bit patterns written as unsigned numbers. GetProperty takes them signed,
  // hence the cast; ids such as 0x9E0511CB have the top bit set and become negative.
  project->GetProperty(static_cast<int32_t>(0x311AAB91u), cells);
  EXPECT_EQ(28, GetCellInt(cells));
  project->GetProperty(static_cast<int32_t>(0x21E1941Au), cells);
  // The read before left 28 in this cell, so the 0 has to come from this read.
  EXPECT_EQ(0, GetCellInt(cells));
  project->GetProperty(static_cast<int32_t>(0x9E0511CBu), cells);
  EXPECT_FALSE(GetCellTruth(cells));
  project->GetProperty(static_cast<int32_t>(0x045F3DADu), cells);
  EXPECT_FLOAT_EQ(1.0f, GetCellFloat(cells));
  // The kit finds this property by its name, while the reads around it go by id.
  EXPECT_EQ(12, m_kit->Property<int32_t>(project, "g_iNumAchievements"));
  EXPECT_STREQ("control=autodropdown|items=GAME_MODES|caption=Game mode",
               GetScriptHandle(23)->GetPropertyDescriptor(0x21E1941Au));
  publicLib->GetProperty(static_cast<int32_t>(0xA00474A9u), cells);
  EXPECT_EQ(72, GetCellInt(cells));
  publicLib->GetProperty(static_cast<int32_t>(0x82B18F86u), cells);
  EXPECT_EQ(4, GetCellInt(cells));
  publicLib->GetProperty(static_cast<int32_t>(0x4A315E61u), cells);
  EXPECT_FLOAT_EQ(1.0f, GetCellFloat(cells));
}

TEST_F(BakedScriptsTest, EntityRefPropertyStartsEmptyAndTakesWritesById) {
  BringUpScripts();
  Entity* holder = Make("EntityRefProperty", "Node");
  Entity* target = MakeNative("Node");
  ASSERT_TRUE(holder && target);
  const int32_t referenceId = static_cast<int32_t>(0xDEA4FC0Fu);
  const int32_t listId = static_cast<int32_t>(0x3D975578u);
  ValueCell cells[kMaxValueCells] = {};
  holder->GetProperty(referenceId, cells);
  EXPECT_EQ(nullptr, GetCellPointer(cells));
  holder->GetProperty(listId, cells);
  EXPECT_EQ(0, ScriptList<EntityRef>(static_cast<ListStorage*>(GetCellPointer(cells))).Size());
  // Reuses the buffer that held the list's storage pointer; the cell now holds the entity for the
  // write.
  SetCellPointer(cells, target);
  holder->SetProperty(referenceId, cells);
  // A separate zeroed buffer for reading back, so the result must come from the property and not
  // from the cells that were just written.
  ValueCell back[kMaxValueCells] = {};
  holder->GetProperty(referenceId, back);
  EXPECT_EQ(target, GetCellPointer(back));
  EXPECT_STREQ("control=entityref|mode=rel|caption=Relative reference",
               GetScriptHandle(192)->GetPropertyDescriptor(0xDEA4FC0Fu));
}

TEST_F(BakedScriptsTest, DatabaseLibRegistersItsDescriptorsAndRoot) {
  BringUpScripts();
  Script* database = GetScriptHandle(7);
  ASSERT_NE(nullptr, database);
  // The single function is member 0 and the root block follows it at 1. GenerateLayer relies on
  // this when it calls member 0.
  EXPECT_EQ(1, database->GetRootBlock());
  const ScriptMember* generate = database->GetMember(0);
  std::vector<std::string> names;
  for (int i = 0; i < generate->GetParamCount(); ++i) names.push_back(generate->GetParam(i).m_name.CStr());
  // The first two entries are the arguments that GenerateLayer passes. Two locals share the name
  // enode and both keep their own entry, so entries are told apart by position, not by name.
  const std::vector<std::string> expected = {"DataBaseLayerStruct", "eCreateNodeList", "elevelnodelist",
                                             "ienumvaluelist", "j", "i", "ttypefound", "enode", "enode", "<return>"};
  EXPECT_EQ(expected, names);
}

// The report of a mismatch goes to the user's temporary folder, never into
// the project folder (the checkout's data/ in a run of the sample).
TEST_F(BakedScriptsTest, StampMismatchWritesTheReportIntoTheTemporaryFolderAndStartUpGoesOn) {
  ScopedTempDir dir;
  ScopedTempDir temporary;
  const char* const oldTemporary = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv. After this,
  // oldTemporary serves only to tell whether the variable was set.
  const std::string keptTemporary = oldTemporary ? oldTemporary : "";
  setenv("TMPDIR", temporary.Path().c_str(), 1);
  const std::string report = temporary.Path() + "/VelmarMulti-Database_error.txt";
  EXPECT_EQ(report, GetScriptDatabaseErrorReportPath());
  // The folder has to exist for the last check: is_empty throws on a path that is not there.
  std::filesystem::create_directories(dir.Path() + "/data_baked/qrx/production");
  // Registered before the snapshot, so that the report has a known property to list.
  RegisterPropertySignature("engineSpeed:number");
  SnapshotEngineRegistries();
  LogCapture capture;
  // A matching checksum must leave no trace: no report file and no log line.
  EXPECT_TRUE(CheckScriptDatabaseStamp(GetEnginePropertyChecksum()));
  EXPECT_FALSE(std::filesystem::exists(report));
  EXPECT_TRUE(capture.Lines().empty());
  // Flipping the lowest bit gives a value that differs from the real checksum whatever that is.
  EXPECT_FALSE(CheckScriptDatabaseStamp(GetEnginePropertyChecksum() ^ 1u));
  const std::string text = temporary.ReadFile("VelmarMulti-Database_error.txt");
  // The property was registered as engineSpeed:number, but the report prints it in lower case,
  // followed by its id in decimal.
  const std::string line =
      "Property 'enginespeed:number'. GlobalID: " + std::to_string(ScriptSignatureId("engineSpeed")) + "\r\n";
  EXPECT_NE(std::string::npos, text.find(line)) << text;
  size_t lineEnds = 0, crlfs = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each comparison adds 0 or 1. The check on i keeps the look at the previous character inside
    // the text when the first one is a line feed.
    lineEnds += text[i] == '\n';
    crlfs += text[i] == '\n' && i > 0 && text[i - 1] == '\r';
  }
  EXPECT_EQ(lineEnds, crlfs) << "every line ends in CR LF";
  ASSERT_EQ(1u, capture.Lines().size());
  EXPECT_NE(std::string::npos, capture.Lines()[0].find(": writing " + report + "\n")) << capture.Lines()[0];
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "/data_baked/qrx/production")) << "nothing in the project";
  // A variable that was unset before is removed again, because an empty TMPDIR is not the same as
  // none.
  if (oldTemporary)
    setenv("TMPDIR", keptTemporary.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// Runs DatabaseLib's GenerateDataBaseLayer on the level nodes for the
// enumeration "LEVEL_LAYER" (values 0 to count - 1); returns the values and
// fills nodes with the layer nodes.
std::vector<int32_t> GenerateLayer(const std::vector<Entity*>& levels, int32_t count, std::vector<Entity*>* nodes) {
  Script* database = GetScriptHandle(7);
  DataType* layerType = FindDataTypeByName("DataBaseLayer");
  DataType* entityList = ResolveDataType("list(entity)");
  // Reached with null when the scripts were not brought up; the result is then empty and nodes
  // stays as it was.
  if (!database || !layerType || !entityList) return {};
  const StructType* layer = static_cast<const StructType*>(layerType);
  // One cell for each value: args[0] takes the result, args[1] the layer struct and args[2] the
  // node list. The struct needs one cell only, as that cell leads to its fields.
  ValueCell args[3] = {};
  layerType->InitValue(&args[1]);
  // The field names have to match the struct's declaration letter for letter, sLevelEmum included.
  AssignScriptValue<ScriptText>(layer->GetFieldCells(&args[1], layer->FindField("sLevelEmum")), "LEVEL_LAYER");
  SetCellInt(layer->GetFieldCells(&args[1], layer->FindField("iEnumMaxNumber")), count);
  AssignScriptValue<ScriptText>(layer->GetFieldCells(&args[1], layer->FindField("sNodeType")), "Node");
  entityList->InitValue(&args[2]);
  // Wraps the storage held in args[2] instead of copying it, so the pushes below fill the argument
  // itself, and changes made by the called function can be read through the same wrapper.
  ScriptList<EntityRef> list(static_cast<ListStorage*>(GetCellPointer(&args[2])));
  for (Entity* level : levels) list.PushBack(level);
  // Called with no task, with the library's own entity as the object it runs on.
  Task::CallFunction(nullptr, database->GetMember(0)->GetFunction(), args, GetLibraryEntitySlot(7), database);
  std::vector<int32_t> values;
  ScriptList<int32_t> result(static_cast<ListStorage*>(GetCellPointer(&args[0])));
  for (int32_t i = 0; i < result.Size(); ++i) values.push_back(result[i]);
  nodes->clear();
  // The list went in with the level nodes and comes back with the layer nodes: the function
  // replaces its contents in place. They are copied out before the list is destroyed below.
  for (int32_t i = 0; i < list.Size(); ++i) nodes->push_back(static_cast<EntityRef>(list[i]).Get());
  // The result cell starts at zero and is destroyed only if the call put a list in it. The two
  // arguments were initialised here, so they are always destroyed.
  if (args[0]) ResolveDataType("list(integer)")->DestroyValue(&args[0]);
  layerType->DestroyValue(&args[1]);
  entityList->DestroyValue(&args[2]);
  return values;
}

// Gives an empty string for a null node and for a node without a name, since building a
// std::string from a null pointer is not allowed.
std::string NodeName(Entity* node) { return node && node->GetName() ? node->GetName() : ""; }

TEST_F(BakedScriptsTest, DatabaseLayerFindsOrCreatesOneNodePerValue) {
  BringUpScripts();
  // The layer node takes the part of the value's name after LEVEL_LAYER___, so this value leads to
  // a node called ALPHA.
  RegisterEnumValue("LEVEL_LAYER", "LEVEL_LAYER___ALPHA", 0);
  RegisterEnumValue("LEVEL_LAYER", "LEVEL_LAYER___BETA", 1);
  Node* level = CastToNodeClass(MakeNative("Node"));
  ASSERT_NE(nullptr, level);
  std::vector<Entity*> nodes;
  // No values: nothing created, both lists empty.
  EXPECT_TRUE(GenerateLayer({level}, 0, &nodes).empty());
  // The list held the level node when it went in, so an empty list shows that the function clears
  // it even when there is no value to handle.
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(0, level->GetNumChildren());

  const std::vector<int32_t> first = GenerateLayer({level}, 2, &nodes);
  EXPECT_EQ((std::vector<int32_t>{0, 1}), first);
  ASSERT_EQ(2u, nodes.size());
  EXPECT_EQ("ALPHA", NodeName(nodes[0]));
  EXPECT_EQ("BETA", NodeName(nodes[1]));
  EXPECT_EQ(2, level->GetNumChildren());
  // Copied because the next GenerateLayer call clears and refills nodes.
  const std::vector<Entity*> created = nodes;
  // A second run finds them: nothing new, the same lists.
  EXPECT_EQ(first, GenerateLayer({level}, 2, &nodes));
  // Compares pointers, so new nodes with the same names would not pass.
  EXPECT_EQ(created, nodes);
  EXPECT_EQ(2, level->GetNumChildren());
}

TEST_F(BakedScriptsTest, DatabaseLayerTakesEveryMatchingChildAndNoUnnamedOne) {
  BringUpScripts();
  RegisterEnumValue("LEVEL_LAYER", "LEVEL_LAYER___ALPHA", 0);
  Node* level = CastToNodeClass(MakeNative("Node"));
  ASSERT_NE(nullptr, level);
  Node* unnamed = CastToNodeClass(MakeNative("Node"));
  Node* twinA = CastToNodeClass(MakeNative("Node"));
  Node* twinB = CastToNodeClass(MakeNative("Node"));
  ASSERT_TRUE(unnamed && twinA && twinB);
  // Becomes the first child, so the search meets a node without a name before it reaches either
  // match.
  unnamed->SetParent(level);
  twinA->SetName("ALPHA");
  twinA->SetParent(level);
  twinB->SetName("ALPHA");
  twinB->SetParent(level);
  std::vector<Entity*> nodes;
  // One value with two matching children gives two entries: value 0 stands twice in the result,
  // once for each twin, and the two lists stay in step.
  EXPECT_EQ((std::vector<int32_t>{0, 0}), GenerateLayer({level}, 1, &nodes));
  EXPECT_EQ((std::vector<Entity*>{twinA, twinB}), nodes);
  EXPECT_EQ(nullptr, unnamed->GetName());
  // Still the three children attached above: with a match present, no node is created.
  EXPECT_EQ(3, level->GetNumChildren());
}

TEST_F(BakedScriptsTest, TheBakedDatabaseHoldsTheLibrariesSignatures) {
  // The committed file, where the baked path of the engine's database path
  // leads from the current folder.
  const std::string source = TestDataPath() + "/../../data/data_baked/qrx/production/Database.bin";
  ScopedTempDir dir;
  std::filesystem::create_directories(dir.Path() + "/data_baked/qrx/production");
  std::filesystem::copy_file(source, dir.Path() + "/data_baked/qrx/production/Database.bin");
  // The struct types come first, because the signatures may use them as value types, and each
  // loaded record is checked for its type below.
  CreateScriptStructTypes();
  const int before = GetPropertyCount();
  ASSERT_TRUE(LoadBakedScriptDatabase());
  const char* const* signatures = nullptr;
  const int count = GetBakedPropertySignatures(&signatures);
  // Each signature must add a record of its own. One that was registered already, or stood twice
  // in the file, would make the difference smaller than the count.
  EXPECT_EQ(count, GetPropertyCount() - before);
  for (int i = 0; i < count; ++i) {
    const PropertyType* record = FindPropertyType(ScriptSignatureId(signatures[i]));
    ASSERT_NE(nullptr, record) << signatures[i];
    EXPECT_NE(nullptr, record->GetValueType()) << signatures[i];
  }
}

// In the engine's order, the committed database's signatures first and
// then every module: no module finds a message or property id taken by
// another signature (a sender's declaration in the database must be the
// receiver's), so every written module has its entity type.
TEST_F(BakedScriptsTest, EveryModuleRegistersAllItsMembersAfterTheBakedDatabase) {
  const std::string source = TestDataPath() + "/../../data/data_baked/qrx/production/Database.bin";
  ScopedTempDir dir;
  std::filesystem::create_directories(dir.Path() + "/data_baked/qrx/production");
  std::filesystem::copy_file(source, dir.Path() + "/data_baked/qrx/production/Database.bin");
  AddEngineStructStandIns();
  // Starts before the modules register, so that their complaints are caught.
  LogCapture capture;
  CreateScriptStructTypes();
  ASSERT_TRUE(LoadBakedScriptDatabase());
  // These steps repeat BringUpScripts with the database loaded right after the struct types, which
  // is why the helper is not called here. No library entities are created.
  ResolveDataTypeHandles();
  RegisterBakedModules();
  TakeScriptHandles();
  std::string refused;
  // Collects the refusals into one string, so a failure prints all of them at once and not just
  // the first.
  for (const std::string& line : capture.Lines()) {
    if (line.find("does not register") != std::string::npos) refused += line;
  }
  EXPECT_EQ("", refused);
  Script* props = ScriptNamed("DynamicObjectsEffectCtrl");
  ASSERT_NE(nullptr, props);
  EXPECT_NE(nullptr, props->GetEntityType());
}

TEST_F(BakedScriptsTest, AnUnreadableDatabaseIsReportedAndStartUpGoesOn) {
  // A new folder without a Database.bin, so the load has nothing to read.
  ScopedTempDir dir;
  // Only the load runs under the capture, so the text holds nothing from the start-up that
  // follows.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadBakedScriptDatabase());
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, text.find("/data_baked/qrx/production/Database.bin")) << text;
  // The registrations still run.
  BringUpScripts();
  EXPECT_NE(nullptr, GetScriptHandle(23));
}

// Task::GetFrameLocals: the first local cell of the running block's frame.
struct FrameProbe : ScriptModule<FrameProbe> {};
// The default of -1 differs from both locals' values, so the test can tell a body that never ran
// from one that read the wrong cell.
const FrameProbe::Property<int32_t> kProbedSecondLocal{"probedSecondLocal:integer", "-1", nullptr};
constexpr ScriptMessage<void()> kProbeFrame{"ProbeFrame"};
struct FrameProbing : FrameProbe::Block<FrameProbing> {
  // The order of the declarations sets the cells: first takes cell 0 of the block's locals and
  // second takes cell 1.
  SCRIPT_LOCAL(int32_t, first);
  SCRIPT_LOCAL(int32_t, second);
  int Body() {
    SCRIPT_BEGIN;
    first = 11;
    second = 22;
    // Reads second through the raw frame instead of by name: base + 1 must hold 22. A base one
    // cell too low would give 11 here. The property is written before the wait, while the block is
    // still running.
    Property(kProbedSecondLocal) = GetCellInt(GetTask()->GetFrameLocals() + 1);
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};
struct FrameProbeRoot : FrameProbe::Block<FrameProbeRoot> {
  // The message only switches the state; the probing itself happens in the state block's body.
  void OnProbe() { HANDLER_ENTER_STATE(FrameProbing); }
};

TEST(GeneratedRoutinesTest, FrameLocalsStartAtTheFramesLocalsBase) {
  // A plain test without the fixture: the probe module needs the kit alone, not the scene graph or
  // the baked scripts.
  ScriptKit kit;
  ASSERT_NE(nullptr, RegisterScriptModule<FrameProbe>(ScriptModuleHeader("FrameProbe", 0).Base("Entity"),
                                                       {RootBlock<FrameProbeRoot>(),
                                                        On<&FrameProbeRoot::OnProbe>(kProbeFrame),
                                                        StateBlock<FrameProbing>("Probing")}));
  Entity* probe = kit.CreateEntity("FrameProbe");
  ASSERT_NE(nullptr, probe);
  ASSERT_TRUE(kit.Send(probe, "ProbeFrame"));
  // Steps the scripts once, so that the entered state's body has run before the property is read.
  kit.Step(0.1f);
  EXPECT_EQ(22, kit.Property<int32_t>(probe, "probedSecondLocal"));
}

}  // namespace
