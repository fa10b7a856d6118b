// CharacterRoot (179): its registration, the life cycle from the message
// log (definitions, place holder and active blocks, building and deleting
// the sub-systems), movement and queries, combat commands, rage, weapons,
// slave mode and the values fed to the animation, against the strict
// doubles of characterrootdoubles.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/perception_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/scriptresource.h"
#include "kernel/animation/animslot.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/randomnumbers.h"
#include "main/physicssteps.h"
#include "main/velmarengine.h"
#include "tests/support/analyticclips.h"
#include "tests/support/blendsourcedouble.h"
#include "tests/support/characterexpectations.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/clothflagdata.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/meshworld.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/writtenai.h"

namespace characterroottest {

using namespace characterrootdoubles;
using Lines = std::vector<std::string>;

const float kPi = 3.1415927f;
// AnimationCtrl's slave blend source (_eslaveblendsource): set while it is a slave.
const uint32_t kSlaveBlendSourceId = 0xa52ad4c6u;

// A use trigger (TriggerUse, 331) with its two combat switches.
struct TriggerD : ScriptModule<TriggerD> {};
const TriggerD::Property<bool> kSpecialCombat{"m_tspecialcombathandling:truth", "false", nullptr};
const TriggerD::Property<bool> kAllowInCombat{"m_tallowincombat:truth", "false", nullptr};
constexpr ScriptMessage<bool(int32_t)> kCanBeUsed{"command_can_be_used(iCharacterType:integer):truth"};
struct TriggerRoot : TriggerD::Block<TriggerRoot> {
  void OnCanBeUsed(ScriptReply<bool> out, int32_t) { out = true; }
};
Script* RegisterTrigger(int index) {
  return RegisterScriptModule<TriggerD>(ScriptModuleHeader("TriggerUse", index).Base("PivotNode"),
                                        {RootBlock<TriggerRoot>(), On<&TriggerRoot::OnCanBeUsed>(kCanBeUsed)});
}

class CharacterRootTest : public ::testing::Test, protected KitAccess {
protected:
  void SetUp() override {
    ClearAll();
    m_kit.reset(new GameModuleKit());
    UseDoubles(*m_kit);
    if (WrittenModules()) {
      UseWrittenBrain(*m_kit);
      UseWrittenPerception(*m_kit);
      UseWrittenGroups(*m_kit);
      m_kit->UseWrittenModule(232);  // AIWorld
      m_kit->UseWrittenModule(278);  // AnimationClass, which the written controller asks for its states
      // What reaches the brain is logged beside what reaches the body.
      LogDeliveriesTo(*m_kit, {"CharacterAIBrain", "CharacterPhysics", "CharacterVisual", "AnimationCtrlVG"});
    }
    m_kit->OverrideWithStrictDouble(331, &RegisterTrigger, "the triggers issue (TriggerUse)");
    BeforeStart();
    ASSERT_TRUE(m_kit->Start());
    m_fragments.reset(new FragmentsDouble(*m_kit));
    SetCharacterNodeDoubleBones({"Root", "Pelvis", "Attach RHand"});
    m_updates = MakeCharacterWorld();
    m_gameState = Make("GameStateCtrl", "gamestate");
    Set(m_kit->Library(17), "m_eGameStateCtrl", m_gameState);
    Set(m_kit->Library(21), "m_eSpeakCtrl", Make("SpeakCtrl", "speak"));
    m_special = Make("CharacterSpecialDef", "special");
    Set(m_kit->Library(26), "g_eCharacterSpecialDef", m_special);
    Answers<int32_t>()["groups.command_add"] = 7;
    Answers<bool>()["visual.command_is_lod_allowed"] = true;
    AddFragments();
    m_enemyDef = Def("enemy def", 2, -1);
    m_heroDef = Def("hero def", 0, 0);
    m_brannockDef = Def("brannock def", 1, 1);
    const ScriptList<EntityRef> defs = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterDefList");
    defs.Resize(3);
    defs[0] = EntityRef(m_heroDef);
    defs[1] = EntityRef(m_brannockDef);
    defs[2] = EntityRef(m_enemyDef);
  }
  void TearDown() override {
    m_fragments.reset();
    m_kit.reset();
  }
  // A fixture's own doubles, registered before the kit starts.
  virtual void BeforeStart() {}
  // Whether the fixture runs on the recording doubles of the character body
  // (not yet moved onto the written body: its checks read their canned
  // answers) rather than the written body, whose deliveries the kit logs.
  // Whether the fixture runs on the written AI modules (CharacterAIBrain,
  // Perception, GroupManager, AIWorld) and AnimationClass rather than the
  // kit's doubles. The fixtures derived from this one keep the doubles until
  // they say so.
  virtual bool WrittenModules() const {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test && std::string(test->test_suite_name()) == "CharacterRootTest";
  }
  const char* PhysicsBase() const { return "CollisionCapsuleNode"; }

  // How often the level-of-detail control holds e (any entity with all) in one of its queues.
  int Queued(const char* queue, Entity* e, bool all = false) {
    Entity* lod = Ref(m_kit->Library(26), "g_eCharacterLodCtrl");
    const ScriptList<EntityRef> list = Get<ScriptList<EntityRef>>(lod, queue);
    int count = 0;
    for (int32_t i = 0; i < list.Size(); ++i) count += all || static_cast<EntityRef>(list[i]).Get() == e ? 1 : 0;
    return count;
  }

  // The root fragment carries the four sub-system nodes, the written
  // behaviour handler with one root behaviour (a plain Behavior); the model
  // fragment a visual with its animation control, data, head controller and light.
  void AddFragments() {
    m_fragments->Add("chars/root.fragment", {{{"CharacterPhysics", PhysicsBase(), "MovementPhysics", -1},
                                              {"CharacterAIBrain", "AIBrainNode", "AIBrain", -1},
                                              {"BehaviorHandler", "Node", "BehaviorHandler", -1},
                                              {"CharacterRootLogic", "Node", "CharacterRootLogic", -1}},
                                             [this](const std::vector<Entity*>& made) { AddRootBehavior(made[2]); }});
    m_fragments->Add("chars/nologic.fragment", {{{"CharacterPhysics", PhysicsBase(), "MovementPhysics", -1},
                                                 {"CharacterAIBrain", "AIBrainNode", "AIBrain", -1},
                                                 {"BehaviorHandler", "Node", "BehaviorHandler", -1}},
                                                nullptr});
    m_fragments->Add("chars/model.fragment",
                     {{{"CharacterVisual", "Character", "visual", -1},
                       {nullptr, "Node", "ImpactLight", 0},
                       {kAnimationCtrlScript, "Node", "control", 0},
                       {"AnimationData", "Node", kAnimationDataName, 2},
                       {"CharacterHeadCtrl", "Node", "head", 0}},
                      [this](const std::vector<Entity*>& made) {
                        StartAnimationCtrl(*m_kit, made[2]);
                        Set(made[0], "m_eAnimationCtrl", made[2]);
                        // The visual double's links; the written visual holds its
                        // animation data as the fragment sets it, and finds its head.
                        Kit().SetPropertyValueWhereDeclared(made[0], "visualDoubleAnimationData", EntityRef(made[3]));
                        Kit().SetPropertyValueWhereDeclared(made[0], "visualDoubleHeadCtrl", EntityRef(made[4]));
                        Kit().SetPropertyValueWhereDeclared(made[0], "m_eanimationdata", EntityRef(made[3]));
                        if (m_visualMade) m_visualMade(made[0]);
                      }});
  }
  // A fixture's own addition to every visual the model fragment makes.
  std::function<void(Entity*)> m_visualMade;
  Entity* FragmentDefinition(const char* name, const char* path, bool script) {
    Entity* node = script ? Make("CharacterRootFragment", name, "FragmentNode") : m_kit->MakeNode("FragmentNode", name);
    Set(node, "assetName", ScriptText(path));
    return node;
  }
  Entity* Def(const char* name, int32_t type, int32_t playable, const char* rootPath = "chars/root.fragment") {
    Entity* def = Make("CharacterDef", name);
    Set(def, "m_icharactertype", type);
    Set(def, "m_iplayablecharacter", playable);
    Set(def, "m_nmaxhealth", 100.0f);
    Set(def, "m_echaracterfragment", FragmentDefinition("root fragment", rootPath, true));
    Set(def, "m_emodelfragment", FragmentDefinition("model fragment", "chars/model.fragment", false));
    return def;
  }
  Entity* Character(const char* name, int32_t type, const Vector& at = Vector(0, 0, 0), Node* parent = nullptr) {
    Entity* root = Make("CharacterRoot", name, "PivotNode", parent);
    Set(root, "_iCharacterType", type);
    Set(root, "worldPos", at);
    Kit().Send(root, "initialize_local");
    return root;
  }
  // An enemy brought to ACTIVE and built.
  Entity* ActiveEnemy(const char* name, const Vector& at = Vector(0, 0, 0)) {
    Entity* enemy = Character(name, 2, at);
    Kit().Send(enemy, "initialize_external");
    m_kit->Step(0.1f);
    Kit().SendValues(enemy, "command_set_lod_level(integer)", 2);
    m_kit->Step(0.1f);
    return enemy;
  }
  Entity* Physics(Entity* root) { return Ref(root, "m_eCharacterPhysics"); }
  // The members of a group, as the group manager answers them.
  std::vector<Entity*> GroupMembers(int32_t group) {
    const ScriptList<EntityRef> list =
        Ask<ScriptList<EntityRef>>(Ref(m_kit->Library(27), "g_eGroupManager"), "command_get_group(integer):list(entity)", group);
    std::vector<Entity*> members;
    for (int32_t i = 0; i < list.Size(); ++i) members.push_back(list[i].Get().Get());
    return members;
  }
  // The handler's primary root behaviour, and the one that has the focus.
  void AddRootBehavior(Entity* handler) {
    Entity* behaviour = m_kit->Make("Behavior", "behaviour", "Node", CastToNodeClass(handler));
    Kit().SendValues(handler, "command_add_root_behavior(entity)", EntityRef(behaviour));
  }
  Entity* Handler(Entity* root) { return Ref(root, "m_eBehaviorHandler"); }
  Entity* Focused(Entity* root) { return Handler(root) ? Ref(Handler(root), "_eActiveRootBehavior") : nullptr; }
  // How often the kit delivered the message (to anyone).
  int Delivered(const char* signature) {
    const uint32_t id = ScriptMessageId(signature);
    int count = 0;
    for (const auto& m : Kit().GetLog()) count += m.messageId == id ? 1 : 0;
    return count;
  }
  Entity* Control(Entity* root) { return Ref(root, "m_eAnimationCtrl"); }
  Entity* Logic(Entity* root) { return Ref(root, "m_eLogic"); }
  bool PlaceHolder(Entity* root) { return Get<bool>(root, "m_tIsPlaceHolder"); }
  // The innermost block the entity's task runs, by member name.
  std::string Block(Entity* e) {
    Task* task = Kit().GetTask(e);
    const Script* script = e->GetType()->GetScript();
    const int frames = task ? task->GetFrameCount() : 0;
    const int block = frames > 0 ? task->GetFrame(frames - 1)->m_block : 0;
    return script->GetMember(block)->GetName().CStr();
  }
  // A message's answer, with typed arguments after the result cells.
  template <typename T>
  static void Put(ValueCell*& at, const T& value) {
    CellTraits<T>::Write(at, value);
    at += CellTraits<T>::kCells;
  }
  template <typename R, typename... A>
  R Ask(Entity* e, const char* signature, const A&... args) {
    ValueCell cells[32] = {};
    ValueCell* at = cells + CellTraits<R>::kCells;
    (Put(at, args), ...);
    (void)at;
    Kit().Send(e, signature, cells);
    return CellTraits<R>::Read(cells);
  }
  Lines Buckets(int bucket) {
    Lines names;
    const ScriptList<ScriptList<EntityRef>> lists =
        Get<ScriptList<ScriptList<EntityRef>>>(m_updates, "m_eManualResumeListList");
    const ScriptList<EntityRef> list = lists[bucket].Get();
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(list[i].Get().Get() ? list[i].Get().Get()->GetName() : "null");
    return names;
  }
  // Runs a private plain function of the character, as its own code would.
  void CallFunction(Entity* root, const char* name) {
    ValueCell cells[4] = {};
    Kit().CallFunction(root, name, cells);
  }

  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<FragmentsDouble> m_fragments;
  Entity* m_updates = nullptr;
  Entity* m_gameState = nullptr;
  Entity* m_special = nullptr;
  Entity* m_enemyDef = nullptr;
  Entity* m_heroDef = nullptr;
  Entity* m_brannockDef = nullptr;
};

// --- Registration.

REGISTRATION_TABLE(179) { return {kCharacterRootType, CharacterRootProperties(), CharacterRootMembers()}; }

REGISTRATION_TABLE(178) {
  return {{"CharacterRootFragment", 178, "FragmentNode", nullptr, false, false},
          {{"m_eMovementPhysics", "Entity", nullptr, "control=entityref|mode=rel|caption=MovementPhysics", 3},
           {"m_eCharacterRootLogic", "Entity", nullptr, "control=entityref|mode=rel|caption=CharacterRootLogic", 3},
           {"m_eBehaviorHandler", "Entity", nullptr, "control=entityref|mode=rel|caption=BehaviorHandler", 3},
           {"m_eAIBrain", "Entity", nullptr, "control=entityref|mode=rel|caption=AIBrain", 3}},
          {{"_root", EXPECT_ROOT, 3, {}}}};
}

TEST_F(CharacterRootTest, TheRootFragmentRegistersItsFourReferences) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(178));
}

TEST_F(CharacterRootTest, RegistersTheWholeTypeWithItsBlocksAndStateHandlers) {
  const Script* script = GetScriptHandle(179);
  ASSERT_NE(nullptr, script);
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(179));
  EXPECT_EQ(129, script->GetPropertyCount());
  struct {
    int index;
    const char* name;
    int block;  // the enclosing block, -1 at top level
  } const members[] = {{0, "_root", -1},
                       {1, "StatePlaceholder", -1},
                       {2, "command_set_lod_level", 1},
                       {3, "StateActive", -1},
                       {4, "command_set_lod_level", 3},
                       {5, "command_force_auto_align", 3},
                       {6, "command_update", 3},
                       {7, "StateDead", -1},
                       {8, "command_set_lod_level", 7},
                       {9, "command_revive", 7},
                       {10, "InstantiateSubSystems", -1}};
  for (const auto& m : members) {
    const ScriptMember* member = script->GetMember(m.index);
    EXPECT_EQ(std::string(m.name), std::string(member->GetName().CStr()).substr(0, std::strlen(m.name))) << m.index;
    EXPECT_EQ(m.block, member->GetParentBlock()) << m.name;
  }
  EXPECT_EQ(72, script->GetMember(0)->GetDeclaredCells());
  EXPECT_EQ(1, script->GetMember(1)->GetAccess());
  // The type-wide set_lod_level answers in the root scope.
  int typeWide = 0;
  for (int i = 10; i < script->GetMemberCount(); ++i) {
    const ScriptMember* member = script->GetMember(i);
    if (member->GetMessageId() == ScriptMessageId("command_set_lod_level(integer)")) {
      ++typeWide;
      EXPECT_EQ(0, member->GetParentBlock());
    }
  }
  EXPECT_EQ(1, typeWide);
}

// The thrower the body types share (the animation controller records it, the
// capsule and the visual clear it) is a field the root declares: written
// through the declaration, it is the root's spare entity, and back.
TEST_F(CharacterRootTest, TheThrowerTheBodyTypesShareIsTheRootsOwnSpareEntity) {
  Entity* root = Character("thrown", 2);
  Entity* thrower = Character("thrower", 2);
  NamedPropertyRef<EntityRef> field(root, characterroot::kThrower.GetId(), characterroot::kThrower.IsUsable());
  field = EntityRef(thrower);
  EXPECT_EQ(thrower, Ref(root, "m_eSpareEntity"));
  Set(root, "m_eSpareEntity", static_cast<Entity*>(nullptr));
  EXPECT_EQ(nullptr, field.Get().Get());
  Set(root, "m_eSpareEntity", thrower);
  EXPECT_EQ(thrower, field.Get().Get());
}

// The orchestrator answers a forced lock with whether it locked; the kit's
// stand-in gives the truth a test sets and records the request.
TEST_F(CharacterRootTest, TheOrchestratorAnswersAForcedLockWithATruth) {
  Entity* orchestrator = Ref(m_kit->Library(24), "g_eCombatOrchestrator");
  ASSERT_NE(nullptr, orchestrator);
  Entity* a = Character("a", 2);
  Entity* b = Character("b", 2);
  const char* kForceLock = "command_force_lock_target(entity,entity):truth";
  for (bool locked : {true, false}) {
    Answers<bool>()["orchestrator.command_force_lock_target"] = locked;
    Log().clear();
    EXPECT_EQ(locked, Ask<bool>(orchestrator, kForceLock, EntityRef(a), EntityRef(b)));
    EXPECT_EQ(Lines{"orchestrator: command_force_lock_target(a,b)"}, LogOf({"command_force_lock_target"}));
  }
}

// --- Life cycle.

TEST_F(CharacterRootTest, WithoutADefinitionTheCharacterStaysAPlaceHolderAndRegistersNowhere) {
  Log().clear();  // what the definitions' model fragments got
  Entity* stray = Character("stray", 9);
  Kit().Send(stray, "initialize_external");
  m_kit->Step(0.1f);
  EXPECT_TRUE(PlaceHolder(stray));
  EXPECT_EQ(-1, Get<int32_t>(stray, "m_iGroupId"));
  EXPECT_EQ(nullptr, Ref(stray, "m_eCharacterDef"));
  EXPECT_EQ(Lines(), Log());
  Kit().SendValues(stray, "command_set_lod_level(integer)", 2);
  m_kit->Step(0.1f);
  EXPECT_EQ(nullptr, Physics(stray));
  EXPECT_NE("StateActive", Block(stray));
}

TEST_F(CharacterRootTest, AnEnemyIsBuiltInThirteenStepsThenEnabledAndDeletedAfterTheDeletingEvent) {
  // An enemy (faction 1) in the second of two group folders joins the
  // second group.
  Set(m_enemyDef, "m_ifaction", 1);
  Entity* firstGroup = Make("CharacterGroup", "first group", "Folder");
  Entity* secondGroup = Make("CharacterGroup", "second group", "Folder");
  Entity* mate = Character("mate", 2, Vector(5, 0, 5), CastToNodeClass(firstGroup));
  Kit().Send(mate, "initialize_external");
  EXPECT_EQ(0, Get<int32_t>(mate, "m_iGroupId"));
  Log().clear();
  Entity* enemy = Character("enemy", 2, Vector(1, 0, 2), CastToNodeClass(secondGroup));
  Kit().Send(enemy, "initialize_external");
  m_kit->Step(0.1f);
  EXPECT_EQ(1, Get<int32_t>(enemy, "m_iGroupId"));
  EXPECT_EQ(std::vector<Entity*>{enemy}, GroupMembers(1));
  EXPECT_FLOAT_EQ(100.0f, Get<float>(enemy, "m_nHealth"));
  EXPECT_EQ("StatePlaceholder", Block(enemy));
  EXPECT_TRUE(PlaceHolder(enemy));
  EXPECT_EQ(1, Queued("_eIncommingList", enemy));
  EXPECT_EQ((Lines{"events: command_broadcast_gameevent(205,enemy,0,0,null)"}), LogOf({"command_broadcast_gameevent"}));
  Log().clear();

  // A weapon type other than none before the first active frame, so that
  // the frame's write of none shows.
  RecordHook() = [&](const std::string& line) {
    if (line == "orchestrator: command_register_self(enemy)") SetAnimationEnum(Control(enemy), 5, 9);
  };
  Kit().SendValues(enemy, "command_set_lod_level(integer)", 2);
  m_kit->Step(0.1f);
  RecordHook() = nullptr;
  EXPECT_EQ("StateActive", Block(enemy));
  EXPECT_FALSE(PlaceHolder(enemy));
  const EntityRef physics(Physics(enemy));
  ASSERT_NE(nullptr, physics.Get());
  const int rootApplied = m_fragments->Applied("chars/root.fragment");
  const int modelApplied = m_fragments->Applied("chars/model.fragment");
  EXPECT_EQ(enemy, Ref(Ref(enemy, "m_eAIBrain"), "m_eCharacterRoot"));
  EXPECT_EQ(1, Get<int32_t>(Ref(enemy, "m_eAIBrain"), "agentFaction"));
  EXPECT_EQ("visual", std::string(Ref(enemy, "m_eCharacterVisual")->GetName()));
  EXPECT_EQ("ImpactLight", std::string(Ref(enemy, "m_eImpactLight")->GetName()));
  EXPECT_EQ(kAnimationDataName, std::string(Ref(enemy, "m_eAnimationData")->GetName()));
  Entity* attacher = Ref(enemy, "m_eBoneAttacher");
  ASSERT_NE(nullptr, attacher);
  EXPECT_EQ(2, Get<int32_t>(attacher, "attachedBone"));
  EXPECT_EQ(1, AnimationEnum(Control(enemy), 6));
  const Lines build = {
      "events: command_broadcast_gameevent(204,enemy,0,0,null)",
      "MovementPhysics: command_activate_collision(enemy)",
      "AIBrain: command_activate()",
      "CharacterRootLogic: init(enemy,enemy def,control)",
      "visual: command_activate_model(enemy)",
      "AnimationLib: SetAnimationEnum(control,6,1)",
      "CharacterRootLogic: command_finalize_initialization()",
      "events: command_broadcast_gameevent(206,enemy,0,0,null)",
      "visual: command_activate_ragdoll()",
      "orchestrator: command_register_self(enemy)",
      "AIBrain: command_activate()",
      // The first active frame: the weapon animation type (none).
      "AnimationLib: SetAnimationEnum(control,5,0)",
      // The visual's animation update of that frame: the target mode (none).
      "AnimationLib: SetAnimationEnum(control,7,-1)",
  };
  const Lines steps = LogOf({"command_broadcast_gameevent", "command_activate_collision", "command_activate", "command_init",
                             "SetAnimationEnum", "init", "command_activate_model", "command_finalize_initialization",
                             "command_activate_ragdoll", "command_register_self", "command_set_root_behavior"});
  EXPECT_EQ(build, steps);
  // The handler knows its character; the primary root behaviour has the focus.
  EXPECT_EQ(enemy, Ref(Handler(enemy), "m_eCharacterRoot"));
  ASSERT_NE(nullptr, Focused(enemy));
  EXPECT_STREQ("behaviour", Focused(enemy)->GetName());
  EXPECT_EQ(0, Get<int32_t>(enemy, "m_iCombatOrchestratorIndex"));
  Log().clear();

  // The same level again does nothing; dropping the level deletes after 205 and 207.
  Kit().SendValues(enemy, "command_set_lod_level(integer)", 2);
  EXPECT_EQ(Lines(), Log());
  Kit().SendValues(enemy, "command_set_lod_level(integer)", 0);
  m_kit->Step(0.1f);
  EXPECT_EQ("StatePlaceholder", Block(enemy));
  EXPECT_TRUE(PlaceHolder(enemy));
  EXPECT_EQ(nullptr, Physics(enemy));
  EXPECT_EQ(nullptr, Ref(enemy, "_eModelFragment"));
  EXPECT_EQ(nullptr, Ref(enemy, "m_eAnimationCtrl"));
  const Lines teardown = LogOf({"command_broadcast_gameevent", "command_deactivate_collision", "command_terminate",
                                "command_deactivate_model", "command_unregister_self"});
  EXPECT_EQ((Lines{"events: command_broadcast_gameevent(205,enemy,0,0,null)", "orchestrator: command_unregister_self(enemy)",
                   "events: command_broadcast_gameevent(207,enemy,0,0,null)", "MovementPhysics: command_deactivate_collision()",
                   "control: command_terminate()", "visual: command_deactivate_model()"}),
            teardown);
  Log().clear();
  // In the place holder the same level does nothing.
  Kit().SendValues(enemy, "command_set_lod_level(integer)", 0);
  EXPECT_EQ(Lines(), Log());

  // A rebuild makes fresh instances; the brain takes the definition's faction as it is then.
  Set(m_enemyDef, "m_ifaction", 3);
  Kit().SendValues(enemy, "command_set_lod_level(integer)", 2);
  m_kit->Step(0.1f);
  ASSERT_NE(nullptr, Physics(enemy));
  EXPECT_EQ(nullptr, physics.Get());
  EXPECT_EQ(3, Get<int32_t>(Ref(enemy, "m_eAIBrain"), "agentFaction"));
  EXPECT_EQ(rootApplied + 1, m_fragments->Applied("chars/root.fragment"));
  EXPECT_EQ(modelApplied + 1, m_fragments->Applied("chars/model.fragment"));
  // DISABLED deletes as DELETED does.
  Kit().SendValues(enemy, "command_set_lod_level(integer)", 1);
  m_kit->Step(0.1f);
  EXPECT_EQ(nullptr, Physics(enemy));
  EXPECT_EQ(nullptr, Ref(enemy, "_eCharacterRootFragment"));
  EXPECT_EQ(1, Get<int32_t>(enemy, "_iLODLevel"));
}

TEST_F(CharacterRootTest, TheFirstHeroOfAPlayableValueBecomesActiveASecondStaysInTheRootBlock) {
  Entity* first = Character("first", 0);
  Entity* second = Character("second", 0);
  Kit().Send(first, "initialize_external");
  Kit().Send(second, "initialize_external");
  m_kit->Step(0.1f);
  EXPECT_EQ("StateActive", Block(first));
  EXPECT_FALSE(PlaceHolder(first));
  EXPECT_NE(nullptr, Physics(first));
  EXPECT_EQ("_root", Block(second));
  EXPECT_TRUE(PlaceHolder(second));
  EXPECT_EQ(nullptr, Physics(second));
  EXPECT_EQ((Lines{"first", "second"}), Buckets(5));
  const ScriptList<EntityRef> heroes = Get<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList");
  EXPECT_EQ(first, heroes[0].Get().Get());
  EXPECT_EQ(2, static_cast<int>(LogOf({"command_register_game_state_event_listener"}).size()));
  const ScriptList<EntityRef> characters = Get<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterList");
  EXPECT_EQ(1, characters.Size());
}

TEST_F(CharacterRootTest, AFollowRequestOfAPlaceHolderIsAppliedOnceByTheNextBuild) {
  Entity* enemy = Character("enemy", 2);
  Kit().Send(enemy, "initialize_external");
  Entity* pivot = m_kit->MakeNode("PivotNode", "pivot", m_kit->Scene());
  Kit().SendValues(enemy, "command_follow_pivot(entity,number,truth)", EntityRef(pivot), 3.0f, true);
  m_kit->Step(0.1f);
  Kit().SendValues(enemy, "command_set_lod_level(integer)", 2);
  m_kit->Step(0.1f);
  // The handler got it and handed it to the focused behaviour (it drops a null pivot).
  const char* const follow = "command_set_follow_pivot(entity,number,truth)";
  EXPECT_EQ(1, Kit().CountReceived(Handler(enemy), follow));
  EXPECT_EQ(1, Kit().CountReceived(Focused(enemy), follow));
  EXPECT_EQ(nullptr, Ref(enemy, "_eFollowPivot"));
  Kit().SendValues(enemy, "command_set_lod_level(integer)", 0);
  m_kit->Step(0.1f);
  Kit().SendValues(enemy, "command_set_lod_level(integer)", 2);
  m_kit->Step(0.1f);
  EXPECT_EQ(2, Delivered(follow)) << "the root's and the handler's, of the first build only";
}

TEST_F(CharacterRootTest, AFragmentWithoutASubSystemLeavesAPlaceHolder) {
  Set(m_enemyDef, "m_echaracterfragment", FragmentDefinition("broken fragment", "chars/nologic.fragment", true));
  Entity* enemy = ActiveEnemy("enemy");
  EXPECT_TRUE(PlaceHolder(enemy));
  EXPECT_EQ(nullptr, Physics(enemy));
  EXPECT_EQ(nullptr, Ref(enemy, "m_eLogic"));
  EXPECT_EQ(nullptr, Ref(enemy, "_eCharacterRootFragment"));
  EXPECT_EQ(Lines(), LogOf({"command_activate_collision", "init", "command_register_self"}));
  // Commands of a place holder are ignored.
  Kit().Send(enemy, "command_attack_fast");
  EXPECT_EQ(Lines(), LogOf({"command_attack_fast"}));
}

// --- Movement.

TEST_F(CharacterRootTest, SetMovementTakesHeadingsAndRaisesTheStartFlagOnStartAndStop) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* control = Control(enemy);
  const struct {
    float move, face, speed;
    float prefMove, prefFace, prefSpeed;
    bool flag;
  } cases[] = {
      {0.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, false},
      {-1000.0f, -1000.0f, 0.05f, 0.5f, 1.0f, 0.05f, false},  // no heading input; 0 -> 0.05 is no start
      {-1000.0f, -1000.0f, 0.0f, 0.5f, 1.0f, 0.0f, false},    // 0.05 -> 0 was no start either
      {4.0f, -1000.0f, 0.2f, 4.0f - 2 * kPi, 1.0f, 0.2f, true},  // 0 -> 0.2 starts; the heading normalised
      {-1000.0f, -1000.0f, 0.0f, 4.0f - 2 * kPi, 1.0f, 0.0f, true},  // 0.2 -> 0 stops
  };
  for (const auto& c : cases) {
    Set(control, "m_tforceupdate", false);
    Kit().SendValues(enemy, "command_set_movement(number,number,number)", c.move, c.face, c.speed);
    EXPECT_NEAR(c.prefMove, Get<float>(enemy, "_nPrefMoveHeading"), 1e-5f) << c.move;
    EXPECT_NEAR(c.prefFace, Get<float>(enemy, "_nPrefFaceHeading"), 1e-5f) << c.face;
    EXPECT_FLOAT_EQ(c.prefSpeed, Get<float>(enemy, "_nPrefMoveSpeed"));
    EXPECT_EQ(c.flag, Get<bool>(control, "m_tforceupdate")) << c.speed;
  }
  // Rotation input switched off keeps both headings; movement input off keeps the move heading.
  Set(enemy, "m_tDisableMovementInput", true);
  Kit().SendValues(enemy, "command_set_movement(number,number,number)", 0.1f, 0.2f, 0.3f);
  EXPECT_NEAR(4.0f - 2 * kPi, Get<float>(enemy, "_nPrefMoveHeading"), 1e-5f);
  EXPECT_NEAR(0.2f, Get<float>(enemy, "_nPrefFaceHeading"), 1e-5f);
  // Ignored until the ignore time on the game clock.
  Set(enemy, "_nIgnoreMovementUntil", WorldLibGameClock() + 1.0f);
  Kit().SendValues(enemy, "command_set_movement(number,number,number)", 1.0f, 1.0f, 0.9f);
  EXPECT_FLOAT_EQ(0.3f, Get<float>(enemy, "_nPrefMoveSpeed"));
}

TEST_F(CharacterRootTest, AnAIInReverseDirectionTurnsBothHeadingsByPiAndRuns) {
  Entity* enemy = ActiveEnemy("enemy");
  Set(Logic(enemy), "m_tReverseDirection", true);
  Kit().SendValues(enemy, "command_set_movement(number,number,number)", 0.5f, -1000.0f, 0.3f);
  EXPECT_NEAR(0.5f + kPi - 2 * kPi, Get<float>(enemy, "_nPrefMoveHeading"), 1e-4f);
  // -1000 turned by pi is a heading in [-pi, pi) and is applied.
  const float face = Get<float>(enemy, "_nPrefFaceHeading");
  EXPECT_GE(face, -kPi);
  EXPECT_LT(face, kPi);
  const float turned = -1000.0f + kPi;
  EXPECT_NEAR(turned - 2 * kPi * std::floor((turned + kPi) / (2 * kPi)), face, 1e-3f);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(enemy, "_nPrefMoveSpeed"));
  // Movement type 7 stores the time and keeps the factor; WALK takes its speed.
  Kit().SendValues(enemy, "command_force_movement_type(integer,number)", 2, 3.0f);
  EXPECT_FLOAT_EQ(0.4f, Get<float>(enemy, "m_nForcedSpeedFactor"));
  Kit().SendValues(enemy, "command_force_movement_type(integer,number)", 7, 5.0f);
  EXPECT_FLOAT_EQ(0.4f, Get<float>(enemy, "m_nForcedSpeedFactor"));
  EXPECT_FLOAT_EQ(5.0f, Get<float>(enemy, "_nForcedMovementTime"));
  Kit().SendValues(enemy, "command_force_movement_type(integer,number)", 0, 5.0f);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(enemy, "m_nForcedSpeedFactor"));
  EXPECT_FLOAT_EQ(0.0f, Get<float>(enemy, "_nForcedMovementTime"));
}

TEST_F(CharacterRootTest, ATeleportMovesThePhysicsAndTellsThePlayerOnlyBeyondTwoMetres) {
  Entity* hero = Character("hero", 0);
  Entity* player = Make("PlayerCtrl", "player");
  Set(hero, "m_ePlayerCtrl", player);
  // A capsule 1.8 high, whose visual stands 0.9 below its centre.
  Set(m_heroDef, "m_nmagicparameter", -0.9f);
  Kit().Send(hero, "initialize_external");
  m_kit->Step(0.1f);
  ASSERT_NE(nullptr, Physics(hero));
  Set(Physics(hero), "height", 1.8f);
  Log().clear();
  ASSERT_NE(nullptr, Focused(hero));
  const char* const focusMessages[] = {"command_deactivate_current_root_behavior", "command_activate_current_root_behavior",
                                       "command_lost_focus", "command_got_focus"};
  std::vector<int> before;
  for (const char* m : focusMessages) before.push_back(Kit().CountReceived(Handler(hero), m) + Kit().CountReceived(Focused(hero), m));
  const Quat turn(0.0f, std::sin(-0.25f), 0.0f, std::cos(-0.25f));  // heading 0.5
  Kit().SendValues(hero, "command_teleport(vector,quaternion)", Vector(1.5f, 0, 0), turn);
  EXPECT_EQ((Lines{"control: command_force_anim_always(9,-1,-1)", "visual: command_teleport_begin()",
                   "MovementPhysics: command_teleport((1.5,0.9,0),q)", "visual: command_get_trigger_collition()",
                   "player: command_reset_use_trigger()", "visual: command_update_position((1.5,0,0),0.5)",
                   "visual: command_update_ragdoll()", "visual: command_teleport_end()",
                   "MovementPhysics: command_just_teleported()", "player: command_hide_tutorial()"}),
            Log());
  // The focused behaviour lost the focus for the move and got it back; it keeps it.
  ASSERT_NE(nullptr, Focused(hero));
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(before[i] + 1, Kit().CountReceived(Handler(hero), focusMessages[i]) + Kit().CountReceived(Focused(hero), focusMessages[i]))
        << focusMessages[i];
  EXPECT_NEAR(0.5f, Get<float>(hero, "m_nFaceHeading"), 1e-5f);
  EXPECT_NEAR(0.5f, Get<float>(hero, "_nPrefMoveHeading"), 1e-5f);
  Log().clear();
  Kit().SendValues(hero, "command_teleport(vector,quaternion)", Vector(4.0f, 0, 0), turn);
  EXPECT_EQ((Lines{"MovementPhysics: command_teleport((4,0.9,0),q)", "player: command_teleport((4,0,0),q)"}),
            LogOf({"command_teleport"}));
  // A place holder only moves and turns.
  Entity* enemy = Character("enemy", 2);
  Kit().Send(enemy, "initialize_external");
  Log().clear();
  Kit().SendValues(enemy, "command_set_world_position_and_orient(vector,quaternion)", Vector(3, 0, 0), turn);
  EXPECT_EQ(Lines(), Log());
  EXPECT_FLOAT_EQ(3.0f, Get<Vector>(enemy, "worldPos").x);
  EXPECT_NEAR(0.5f, Get<float>(enemy, "m_nMoveHeading"), 1e-5f);
}

TEST_F(CharacterRootTest, HeightUseTriggerAndProneQueries) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* other = m_kit->MakeNode("PivotNode", "other", m_kit->Scene());
  const struct {
    float dy;
    bool same;
  } heights[] = {{0.1f, true}, {0.11f, false}, {-0.1f, true}, {-0.11f, false}};
  for (const auto& h : heights) {
    Set(other, "worldPos", Vector(5.0f, h.dy, 0.0f));
    EXPECT_EQ(h.same, Ask<bool>(enemy, "command_is_at_same_height(entity):truth", EntityRef(other))) << h.dy;
  }
  // Without an entity the animation's height to the target counts.
  SetAnimationValue(Control(enemy), 23, 0.05f);
  EXPECT_TRUE(Ask<bool>(enemy, "command_is_at_same_height(entity):truth", EntityRef()));
  // With special combat handling an enemy 1.9 below denies the trigger, however far away.
  Entity* trigger = Make("TriggerUse", "trigger", "PivotNode");
  Set(trigger, "m_tspecialcombathandling", true);
  Entity* foe = m_kit->MakeNode("PivotNode", "foe", m_kit->Scene());
  Set(foe, "worldPos", Vector(40.0f, -1.9f, 0.0f));
  // The known enemies are the perception's, the handler's m_ePerception.
  Entity* perception = Make("Perception", "perception");
  Set(Handler(enemy), "m_ePerception", perception);
  const ScriptList<EnemyStruct> enemies = Get<ScriptList<EnemyStruct>>(perception, "m_KnownEnemyStructList");
  enemies.Resize(1);
  enemies[0]->eCharacterRoot() = EntityRef(foe);
  // The physics on the ground allows a use while the character lives.
  ASSERT_EQ("StateOnGround", Block(Physics(enemy)));
  const char* const allowed = "command_is_use_trigger_allowed(entity,truth):truth";
  EXPECT_FALSE(Ask<bool>(enemy, allowed, EntityRef(trigger), true));
  EXPECT_TRUE(Ask<bool>(enemy, "command_should_be_removed_from_use_trigger(entity):truth", EntityRef(trigger)));
  Set(foe, "worldPos", Vector(0.5f, -2.1f, 0.0f));
  EXPECT_TRUE(Ask<bool>(enemy, allowed, EntityRef(trigger), true));
  EXPECT_FALSE(Ask<bool>(enemy, "command_should_be_removed_from_use_trigger(entity):truth", EntityRef(trigger)));
  // Without special handling the orchestrator's known enemies forbid it unless allowed in combat.
  Set(trigger, "m_tspecialcombathandling", false);
  Answers<bool>()["orchestrator.command_has_known_enemies"] = true;
  EXPECT_FALSE(Ask<bool>(enemy, allowed, EntityRef(trigger), true));
  Set(trigger, "m_tallowincombat", true);
  EXPECT_TRUE(Ask<bool>(enemy, allowed, EntityRef(trigger), true));
  // Without health the physics refuses: only a use that does not check it is allowed.
  Set(enemy, "m_nHealth", 0.0f);
  EXPECT_FALSE(Ask<bool>(enemy, allowed, EntityRef(trigger), true));
  EXPECT_TRUE(Ask<bool>(enemy, allowed, EntityRef(trigger), false));
  Set(enemy, "m_nHealth", 100.0f);
  // Prone by head height below 0 or a ragdoll physics state.
  EXPECT_FALSE(Ask<bool>(enemy, "command_is_prone:truth"));
  SetAnimationValue(Control(enemy), 14, -0.2f);
  EXPECT_TRUE(Ask<bool>(enemy, "command_is_prone:truth"));
  SetAnimationValue(Control(enemy), 14, 0.0f);
  NamedPropertyRef<int32_t>(Physics(enemy), characterphysics::kPhysicsState.GetId(), true) = 2;
  EXPECT_TRUE(Ask<bool>(enemy, "command_is_prone:truth"));
}

// --- Commands.

TEST_F(CharacterRootTest, RageClampsAndStopsUberRageOnceWhenItRunsOut) {
  Entity* enemy = ActiveEnemy("enemy");
  Set(m_special, "m_nragehangtime", 2.0f);
  Set(enemy, "m_nMaxRage", 1.4f);
  Kit().SendValues(enemy, "command_add_rage(number)", 2.0f);
  EXPECT_FLOAT_EQ(1.4f, Get<float>(enemy, "m_nRage"));
  EXPECT_FLOAT_EQ(WorldLibGameClock() + 2.0f, Get<float>(enemy, "m_nRageHangTime"));
  Set(enemy, "m_tInRageUberDamageFactor", 2.5f);
  Set(m_kit->Library(26), "g_tInRageMode", true);
  Kit().SendValues(enemy, "command_add_rage(number)", -5.0f);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(enemy, "m_nRage"));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(enemy, "m_tInRageUberDamageFactor"));
  EXPECT_FALSE(Get<bool>(m_kit->Library(26), "g_tInRageMode"));
  Kit().SendValues(enemy, "command_add_rage(number)", 0.0f);
  EXPECT_EQ(1u, LogOf({"command_stop_uber_rage"}).size());
  // Without a maximum rage stays 0.
  Set(enemy, "m_nMaxRage", 0.0f);
  Kit().SendValues(enemy, "command_add_rage(number)", 0.5f);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(enemy, "m_nRage"));
}

TEST_F(CharacterRootTest, PushBackStunAndAttackerList) {
  Entity* enemy = ActiveEnemy("enemy");
  Kit().SendValues(enemy, "command_set_push_back_data(vector,number)", Vector(1, 2, 3), 0.5f);
  EXPECT_EQ(Vector(1, 0, 3), Get<Vector>(enemy, "m_vPushBackSpeed"));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(enemy, "m_nPushBackTime"));
  EXPECT_FLOAT_EQ(2.0f, Get<float>(enemy, "m_nPushBackDecay"));
  Kit().SendValues(enemy, "command_set_push_back_data(vector,number)", Vector(1, 2, 3), 0.01f);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(enemy, "m_nPushBackTime"));
  EXPECT_FLOAT_EQ(0.0f, Get<float>(enemy, "m_nPushBackDecay"));

  Kit().SendValues(enemy, "command_set_stun_time(number)", 2.0f);
  EXPECT_FLOAT_EQ(2.0f, Get<float>(enemy, "_nStunTimeLeft"));
  Entity* hero = Character("hero", 0);
  Set(hero, "m_ePlayerCtrl", Make("PlayerCtrl", "player"));
  Set(hero, "m_eCharacterDef", m_heroDef);
  Kit().SendValues(hero, "command_set_stun_time(number)", 2.0f);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(hero, "_nStunTimeLeft"));
  Entity* boss = Character("boss", 25);
  Set(boss, "m_eCharacterDef", Def("boss def", 25, -1));
  Kit().SendValues(boss, "command_set_stun_time(number)", 2.0f);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(boss, "_nStunTimeLeft"));

  Entity* attacker = m_kit->MakeNode("PivotNode", "attacker", m_kit->Scene());
  m_kit->Step(0.5f);
  Kit().SendValues(enemy, "command_i_will_hit_you(entity)", EntityRef(attacker));
  const float first = Get<float>(enemy, "_nEnemyDodgeTime");
  m_kit->Step(0.5f);
  Kit().SendValues(enemy, "command_i_will_hit_you(entity)", EntityRef(attacker));
  EXPECT_EQ(1, Get<ScriptList<EntityRef>>(enemy, "m_eAttackerList").Size());
  EXPECT_FLOAT_EQ(first + 0.5f, Get<float>(enemy, "_nEnemyDodgeTime"));
}

TEST_F(CharacterRootTest, AbilitiesGiveMaximaWithUpgradeBonuses) {
  Set(m_special, "m_ncostupgradebonus", 0.1f);
  Set(m_special, "m_nrageupgradebonus", 0.25f);
  Entity* brannock = Character("brannock", 1);
  Set(brannock, "m_eCharacterDef", m_brannockDef);
  const ScriptList<int32_t> unlocked = Get<ScriptList<int32_t>>(m_gameState, "gameStateDoubleUnlocked");
  Kit().Send(brannock, "command_ability_unlocked");
  EXPECT_FLOAT_EQ(0.0f, Get<float>(brannock, "m_nMaxElectrifyPower"));
  unlocked.PushBack(100 + 6);   // ELECTRIC_BLAST
  unlocked.PushBack(100 + 18);  // PICKUP_3
  Kit().Send(brannock, "command_ability_unlocked");
  EXPECT_FLOAT_EQ(1.1f, Get<float>(brannock, "m_nMaxElectrifyPower"));
  Entity* korvane = Character("korvane", 0);
  Set(korvane, "m_eCharacterDef", m_heroDef);
  unlocked.PushBack(5);
  unlocked.PushBack(16);
  unlocked.PushBack(25);
  Kit().Send(korvane, "command_ability_unlocked");
  EXPECT_FLOAT_EQ(1.5f, Get<float>(korvane, "m_nMaxRage"));
}

TEST_F(CharacterRootTest, RecoilByPoseClassAndBreakOffUnlessImmune) {
  Entity* hero = Character("hero", 0);
  Entity* player = Make("PlayerCtrl", "player");
  Entity* camera = MakeCameraCtrl(*m_kit, "camera");
  Set(hero, "m_ePlayerCtrl", player);
  Kit().Send(hero, "initialize_external");
  m_kit->Step(0.1f);
  Answers<EntityRef>()["player.command_get_camera"] = EntityRef(camera);
  Log().clear();
  for (int32_t pose : {0, 3, 9, 15, 20, 30}) Kit().SendValues(hero, "command_do_recoil(integer)", pose);
  EXPECT_EQ((Lines{"camera: command_start_recoil_modifiers(0.2)", "camera: command_start_recoil_modifiers(0.5)",
                   "camera: command_start_recoil_modifiers(1)", "camera: command_start_recoil_modifiers(2.1)",
                   "camera: command_start_recoil_modifiers(1.4)", "camera: command_start_recoil_modifiers(0.2)"}),
            LogOf({"command_start_recoil_modifiers"}));

  Entity* state = Make("AnimationStateVG", "attack state");
  Set(state, "m_tisattackstate", true);
  Set(state, "m_ispecialhandling", 13);
  SetMainPage(Control(hero), state);
  Log().clear();
  Kit().Send(hero, "command_break_off_attack");
  EXPECT_EQ(Lines(), LogOf({"command_force_anim_always"}));
  Set(state, "m_ispecialhandling", 0);
  Kit().Send(hero, "command_break_off_attack");
  EXPECT_EQ(Lines{"control: command_force_anim_always(9,0.3,-1)"}, LogOf({"command_force_anim_always"}));
}

TEST_F(CharacterRootTest, SetWeaponClonesTheCollectionsModelAndDetachesTheOldOne) {
  Entity* collection = Make("CharacterModelCollection", "bash collection");
  Entity* model = Make("WeaponBase", "pipe", "Model", CastToNodeClass(collection));
  Set(model, "m_iWeaponType", 1);
  Kit().Send(collection, "initialize_local");
  Set(m_enemyDef, "m_emodelcollbash1h", collection);
  Entity* enemy = ActiveEnemy("enemy");
  Log().clear();
  Kit().SendValues(enemy, "command_set_weapon(integer)", 0);
  Entity* first = Ref(enemy, "m_eWeapon");
  ASSERT_NE(nullptr, first);
  EXPECT_NE(model, first);
  EXPECT_EQ(enemy, CastToNodeClass(first)->GetParent());
  EXPECT_EQ(1, Get<int32_t>(first, "m_iWeaponType"));
  EXPECT_EQ((Lines{"pipe: command_set_ref_model(pipe)", "pipe: command_do_actual_pickup(enemy,0)"}),
            LogOf({"command_set_ref_model", "command_do_actual_pickup"}));
  // A second weapon detaches the first before it is replaced.
  Log().clear();
  Kit().SendValues(enemy, "command_set_weapon(integer)", 0);
  ASSERT_NE(nullptr, Ref(enemy, "m_eWeapon"));
  EXPECT_NE(first, Ref(enemy, "m_eWeapon"));
  EXPECT_EQ(Lines{"pipe: command_detach((1,1,1))"}, LogOf({"command_detach"}));
  // Dropping answers the weapon, detaches it and gives it the dynamic-world group.
  Log().clear();
  worldlibdouble::Calls().clear();  // the groups the physics took when it was activated
  Entity* held = Ref(enemy, "m_eWeapon");
  EXPECT_EQ(held, Ask<EntityRef>(enemy, "command_force_drop_weapon:entity").Get());
  EXPECT_EQ(Lines{"pipe: command_detach((0,0,0))"}, LogOf({"command_detach"}));
  EXPECT_EQ(Lines{"SetCollisionGroupForNode(pipe,5)"}, worldlibdouble::Calls());
  EXPECT_EQ(nullptr, Ref(enemy, "m_eWeapon"));
}

// --- Animation.

TEST_F(CharacterRootTest, SpecificAnimationsChooseTheJumpByTheDrop) {
  Entity* enemy = ActiveEnemy("enemy", Vector(0, 3, 0));
  Entity* ledge = m_kit->MakeNode("PivotNode", "ledge", m_kit->Scene());
  Entity* floor = m_kit->MakeNode("PivotNode", "floor", m_kit->Scene());
  Set(ledge, "worldPos", Vector(0, 3, 0));
  const struct {
    float drop;
    int32_t state;
  } cases[] = {{1.2f, 7}, {2.0f, 18}, {2.5f, 3}};
  for (const auto& c : cases) {
    Set(floor, "worldPos", Vector(0, 3 - c.drop, 0));
    Log().clear();
    Kit().SendValues(enemy, "command_play_specific_anim(entity,entity,entity,integer)", EntityRef(ledge), EntityRef(floor),
                     EntityRef(), 3);
    EXPECT_EQ(Lines{"control: command_force_anim_always(" + std::to_string(c.state) + ",-1,-1)"},
              LogOf({"command_force_anim_always"}))
        << c.drop;
    EXPECT_NEAR(c.drop, AnimationValue(Control(enemy), 9), 1e-5f);
    // The physics places the animation at the ledge and has it reach the floor.
    EXPECT_EQ(ledge, Ref(Physics(enemy), "m_eInteractEntity"));
    EXPECT_TRUE(NamedPropertyRef<bool>(Physics(enemy), characterphysics::kAbsInteract.GetId(), true).Get());
    EXPECT_EQ(Vector(0, 3, 0), Get<Vector>(Physics(enemy), "m_vAbsInteractPos"));
    EXPECT_EQ(Vector(0, 3 - c.drop, 0), Get<Vector>(Physics(enemy), "m_vAbsEndPos"));
  }
  Log().clear();
  Kit().SendValues(enemy, "command_play_specific_anim(entity,entity,entity,integer)", EntityRef(), EntityRef(), EntityRef(), 3);
  EXPECT_EQ(Lines{"control: command_force_anim_always(3,-1,-1)"}, LogOf({"command_force_anim_always"}));
  EXPECT_FLOAT_EQ(0.0f, AnimationValue(Control(enemy), 9));
  EXPECT_EQ(nullptr, Ref(Physics(enemy), "m_eInteractEntity"));
  EXPECT_FALSE(NamedPropertyRef<bool>(Physics(enemy), characterphysics::kAbsInteract.GetId(), true).Get());
}

TEST_F(CharacterRootTest, AttackDistancesDropAFarTargetAndShortenTheMove) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* victim = ActiveEnemy("victim", Vector(5, 0, 0));
  Control(victim)->SetName("victim control");
  Entity* control = Control(enemy);
  Set(enemy, "m_eAttackTarget", victim);
  Kit().Send(enemy, "command_send_attack_dist_to_animation_ctrl");
  EXPECT_EQ(nullptr, Ref(enemy, "m_eAttackTarget"));
  EXPECT_FLOAT_EQ(0.0f, AnimationValue(control, 4));
  EXPECT_FLOAT_EQ(5.0f, AnimationValue(control, 24));
  // A short attack move at 2 m (an AI leads the target by 0.1 s of its
  // velocity: none for a target at rest).
  Set(victim, "worldPos", Vector(2, 0, 0));
  Set(enemy, "m_eAttackTarget", victim);
  Set(enemy, "m_tShortAttackMove", true);
  Kit().Send(enemy, "command_send_attack_dist_to_animation_ctrl");
  EXPECT_NEAR(2.0f * 0.7f, AnimationValue(control, 4), 1e-4f);
  EXPECT_NEAR(2.0f, AnimationValue(control, 24), 1e-4f);
  EXPECT_EQ(victim, Ref(enemy, "m_eAttackTarget"));
  Set(enemy, "m_tShortAttackMove", false);
  Kit().Send(enemy, "command_send_attack_dist_to_animation_ctrl");
  EXPECT_NEAR(2.0f, AnimationValue(control, 4), 1e-4f);
  // Without a target nor lock the orchestrator's target is measured; none leaves 1000.
  Set(enemy, "m_eAttackTarget", static_cast<Entity*>(nullptr));
  Kit().Send(enemy, "command_send_attack_dist_to_animation_ctrl");
  EXPECT_FLOAT_EQ(1000.0f, AnimationValue(control, 24));
}

TEST_F(CharacterRootTest, AnimationValuesBlockTimeHealthAndWeaponType) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* control = Control(enemy);
  SetAnimationValue(control, 20, 0.05f);
  Set(enemy, "m_nHealth", 50.0f);
  m_kit->Step(0.1f);
  CallFunction(enemy, "UpdateAnimationValues");
  EXPECT_FLOAT_EQ(0.0f, AnimationValue(control, 20));
  EXPECT_FLOAT_EQ(0.5f, AnimationValue(control, 5));
  EXPECT_EQ(0, AnimationEnum(control, 5));
  // Without a max health the fraction is 0.
  Set(m_enemyDef, "m_nmaxhealth", 0.0f);
  CallFunction(enemy, "UpdateAnimationValues");
  EXPECT_FLOAT_EQ(0.0f, AnimationValue(control, 5));
  // A broken weapon is let go.
  Entity* weapon = Make("WeaponBase", "club", "Model");
  Set(weapon, "m_iWeaponType", 1);
  Set(enemy, "m_eWeapon", weapon);
  CallFunction(enemy, "UpdateAnimationValues");
  EXPECT_EQ(2, AnimationEnum(control, 5));
  Set(weapon, "m_nDurability", 0.0f);
  CallFunction(enemy, "UpdateAnimationValues");
  EXPECT_EQ(nullptr, Ref(enemy, "m_eWeapon"));
  EXPECT_EQ(0, AnimationEnum(control, 5));
}

TEST_F(CharacterRootTest, SlaveModeMovesBetweenBucketsAndAMasterIgnoresASecondPartner) {
  Entity* hero = Character("hero", 0);
  Kit().Send(hero, "initialize_external");
  m_kit->Step(0.1f);
  Entity* control = Control(hero);
  Entity* animationClass = Make("AnimationClassVG", "class");
  Set(control, "m_eanimationclass", animationClass);
  Entity* group = Make("AnimationStateGroup", "group");
  Entity* slaveState = Make("AnimationStateVG", "slave state");
  // The marked state groups, written under the id AnimationClassVG declares them by.
  const ScriptList<ScriptList<EntityRef>> groups =
      NamedPropertyRef<ScriptList<ScriptList<EntityRef>>>(animationClass, animationclass::kMarkedStateGroupListId, true).Get();
  groups.Resize(12);
  groups[11].Get().PushBack(EntityRef(group));
  Kit().SendValues(group, "command_add_state_to_group(entity)", EntityRef(slaveState));
  Log().clear();
  Kit().SendValues(hero, "command_goto_slave_mode(integer,entity)", 11, EntityRef());
  EXPECT_EQ((Lines{"control: command_goto_slave_mode_state(slave state,null)"}),
            LogOf({"command_goto_slave_mode_state", "command_goto_slave_mode"}));
  EXPECT_EQ(Lines{"hero"}, Buckets(6));
  // An animation state without groups goes to the control directly.
  Log().clear();
  Kit().SendValues(hero, "command_goto_slave_mode(integer,entity)", 4, EntityRef());
  EXPECT_EQ(Lines{"control: command_goto_slave_mode(4,null)"}, LogOf({"command_goto_slave_mode"}));
  // Leaving under manual resume: out of bucket 6, a hero back into 5.
  Set(hero, "runScript", false);
  Kit().SendValues(hero, "command_leave_slave_mode(entity)", EntityRef());
  EXPECT_EQ(Lines(), Buckets(6));
  EXPECT_EQ(Lines{"hero"}, Buckets(5));

  // The master of a running dual animation ignores a second partner request.
  Entity* victim = ActiveEnemy("victim", Vector(1, 0, 0));
  Control(victim)->SetName("victim control");
  Entity* intruder = ActiveEnemy("intruder", Vector(2, 0, 0));
  Control(intruder)->SetName("intruder control");
  // A controller answers the root of its character model, the visual.
  for (Entity* e : {victim, intruder}) Set(Control(e), "_eCharacter", Ref(e, "m_eCharacterVisual"));
  Kit().SendValues(hero, "command_request_me_as_dual_animation_partner(entity)", EntityRef(Control(victim)));
  EXPECT_EQ(victim, Ref(control, "m_eanimationpartner"));
  // While the partner is not the hero's slave a second request is taken.
  Kit().SendValues(hero, "command_request_me_as_dual_animation_partner(entity)", EntityRef(Control(intruder)));
  EXPECT_EQ(intruder, Ref(control, "m_eanimationpartner"));
  Kit().SendValues(hero, "command_request_me_as_dual_animation_partner(entity)", EntityRef(Control(victim)));
  // The victim's controller is the hero's slave: it plays a slave blend source with the hero as partner.
  Set(Control(victim), "m_eanimationpartner", hero);
  NamedPropertyRef<EntityRef>(Control(victim), kSlaveBlendSourceId, true) = EntityRef(m_kit->MakeNode("Node", "slave source", m_kit->Scene()));
  ASSERT_TRUE(Ask<bool>(victim, "command_is_in_slave_mode:truth"));
  Kit().SendValues(hero, "command_request_me_as_dual_animation_partner(entity)", EntityRef(Control(intruder)));
  EXPECT_EQ(victim, Ref(control, "m_eanimationpartner"));
}

// A master controller's new page of a "Master of" state reaches the partner
// root, which takes the master as its partner and passes slave mode on to its
// own controller; every main page of the master tells the partner first.
TEST_F(CharacterRootTest, AMasterStatesPageMakesThePartnerRootsControllerItsSlave) {
  Entity* hero = Character("hero", 0);
  Kit().Send(hero, "initialize_external");
  m_kit->Step(0.1f);
  Entity* masterRoot = Character("master", 0);
  Entity* master = MakeAnimationCtrl(*m_kit, "master control");
  Set(master, "m_eanimationpartner", hero);
  // The master controller answers the root of its character model.
  Entity* masterVisual = Make("CharacterVisual", "master visual", "Character");
  Set(masterVisual, "m_eCharacterRoot", masterRoot);
  Set(master, "_eCharacter", masterVisual);
  Entity* state = Make("AnimationStateVG", "master state");
  Set(state, "m_iMasterOf", 40);
  auto setup = [&](Entity* s) {
    Script* script = GetScriptHandle(276);
    ValueCell cells[16] = {};
    CellTraits<EntityRef>::Write(cells, EntityRef(s));
    CellTraits<float>::Write(cells + 1, 0.0f);
    CellTraits<bool>::Write(cells + 2, false);
    CellTraits<float>::Write(cells + 3, -1.0f);
    CellTraits<BankStruct>::Write(cells + 4, Get<ScriptList<BankStruct>>(master, "m_bankstructlist")[0].Get());
    Task::CallFunction(nullptr, script->GetMember(63)->GetFunction(), cells, master, script);
  };
  Log().clear();
  setup(state);
  EXPECT_EQ(masterRoot, Ref(Control(hero), "m_eanimationpartner"));
  EXPECT_EQ((Lines{"master control: command_get_character_root()", "control: command_goto_slave_mode(40,null)"}),
            LogOf({"command_get_character_root", "command_goto_slave_mode", "command_leave_slave_mode"}));
  EXPECT_EQ(Lines{"hero"}, Buckets(6));
  // The next main page of the master: the root hears the leave (under manual
  // resume it leaves the slave bucket) and nothing goes into slave mode.
  Entity* plain = Make("AnimationStateVG", "plain state");
  Set(hero, "runScript", false);
  Log().clear();
  setup(plain);
  EXPECT_EQ(Lines(), Buckets(6));
  EXPECT_EQ(Lines(), LogOf({"command_goto_slave_mode"}));
}

}  // namespace characterroottest

// --- Damage, health, the active frame and the dead state.
namespace characterroottest {

const int32_t kModeDead = 2;

// The damage fixtures share this base. Each says in its constructor what it
// stands on beyond the kit (m_uses): its types are registered before the kit
// starts and the engine's physics, when it asks for it, is made after; the
// nodes given bodies in that physics (KeepBody) are deleted, the latest
// first, before the physics goes.
class CharacterDamageTest : public CharacterRootTest {
protected:
  enum class PhysicsKind {
    kNone,
    // The engine's physics system under the written body, whose frames
    // never simulate: what a test sets stays.
    kFrozen,
    // A real physics world (PhysicsScene) that Frames steps.
    kStepped,
  };
  struct Uses {
    bool writtenAI = false;          // the written brain, perception, group manager and AI world
    bool animationNodes = false;     // the engine's animation layers, slots and blend sources
    bool blendSourceDouble = false;  // BlendSourceDouble (blendsourcedouble.h)
    ModuleRegistration ragdoll = nullptr;  // the test's characterRagdollPerformance (187)
    ModuleRegistration cloth = nullptr;    // the test's type at Cloth_Prototype's index (146)
    PhysicsKind physics = PhysicsKind::kNone;
  };
  void BeforeStart() final {
    if (m_uses.writtenAI) UseWrittenAI(*m_kit);
    if (m_uses.animationNodes) m_kit->UseAnimationNodeTypes();
    if (m_uses.blendSourceDouble) UseBlendSourceDouble(*m_kit);
    if (m_uses.ragdoll) m_kit->OverrideModule(187, m_uses.ragdoll);
    if (m_uses.cloth) m_kit->OverrideModule(146, m_uses.cloth);
    if (m_uses.physics == PhysicsKind::kStepped) m_kit->UseRealPhysicsWorld();
  }
  void SetUp() override {
    CharacterRootTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_fragments->Add("chars/prompts.fragment", {{{"CharacterPhysics", PhysicsBase(), "MovementPhysics", -1},
                                                 {nullptr, "Node", "FastSprite", 0},
                                                 {nullptr, "Node", "FastChild", 1},
                                                 {nullptr, "Node", "HeavySprite", 0},
                                                 {nullptr, "Node", "HeavyChild", 3},
                                                 {nullptr, "Node", "ThrowSprite", 0},
                                                 {nullptr, "Node", "ThrowChild", 5},
                                                 {nullptr, "Node", "DodgeBlockSprite", 0},
                                                 {nullptr, "Node", "DodgeBlockChild", 7},
                                                 {"CharacterAIBrain", "AIBrainNode", "AIBrain", -1},
                                                 {"BehaviorHandler", "Node", "BehaviorHandler", -1},
                                                 {"CharacterRootLogic", "Node", "CharacterRootLogic", -1}},
                                                nullptr});
    m_player = Make("PlayerCtrl", "player");
    m_camera = MakeCameraCtrl(*m_kit, "camera");
    Answers<EntityRef>()["player.command_get_camera"] = EntityRef(m_camera);
    m_sessionLog = m_kit->StartSessionLog("sessionlog");
    m_input = Make("InputCtrl", "input");
    Set(m_kit->Library(14), "_eInputCtrl", m_input);
    Kit().Property<ScriptList<int32_t>>(m_input, "m_iPlayerMetaDevice").PushBack(2);
    m_achievements = Make("AchievementCtrl", "achievements");
    Set(ProjectLib::GetLibraryEntity(), "g_eAchievementCtrl", m_achievements);
    Set(m_special, "m_nragehangtime", 0.0f);
    if (m_uses.physics == PhysicsKind::kFrozen) {
      SetPhysicsFrameSource(&m_frozenFrames);
      SetPhysicsSdkFactory(nullptr);
      CreatePhysicsSystem(m_engine);
      ASSERT_NE(nullptr, Physics::PhysicsSystem::Get());
    } else if (m_uses.physics == PhysicsKind::kStepped) {
      // The physics brings the asset system with it: the fragment service stays ours.
      SceneFragments* fragments = GetSceneFragments();
      m_physics.reset(new PhysicsScene(*m_kit));
      SetSceneFragments(fragments);
      ASSERT_TRUE(m_physics->Ready());
      PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 32u | 512u);
      Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    }
  }
  void TearDown() override {
    for (auto node = m_bodies.rbegin(); node != m_bodies.rend(); ++node) {
      if (node->Get()) Kit().DeleteEntity(node->Get());
    }
    m_bodies.clear();
    if (m_uses.physics == PhysicsKind::kFrozen) {
      DestroyPhysicsSystem(m_engine);
      SetPhysicsFrameSource(nullptr);
    }
    m_physics.reset();
    CharacterRootTest::TearDown();
  }
  // The node (its physics body) goes before the physics; the node.
  Entity* KeepBody(Entity* node) {
    m_bodies.push_back(EntityRef(node));
    return node;
  }
  // An attacker the player controls (never built: a bare root with a definition).
  Entity* PlayerAttacker(const char* name = "attacker") {
    Entity* attacker = Character(name, 0);
    Set(attacker, "m_eCharacterDef", m_heroDef);
    Set(attacker, "m_ePlayerCtrl", m_player);
    return attacker;
  }
  // The active hero (KORVANE), its controls renamed after it.
  Entity* ActiveHero(const char* name = "hero") {
    Entity* hero = Character(name, 0);
    Kit().Send(hero, "initialize_external");
    Control(hero)->SetName((std::string(name) + " control").c_str());
    Ref(hero, "m_eCharacterVisual")->SetName((std::string(name) + " visual").c_str());
    Physics(hero)->SetName((std::string(name) + " physics").c_str());
    return hero;
  }
  bool Damage(Entity* victim, Entity* inflictor, int32_t pose, float damage, const Vector& dir = Vector(0, 0, 1),
              bool rage = true) {
    ScriptFunctionLocal<CharacterDamageStruct> blow;
    blow->eInflictor() = EntityRef(inflictor);
    blow->iDamagePos() = pose;
    blow->nDamage() = damage;
    blow->vImpactWorldDir() = dir;
    blow->iUniqueAttackId() = 9;
    blow->tRageDamage() = rage;
    return Ask<bool>(victim, "command_give_damage(CharacterDamageStruct):truth", blow.Get());
  }
  // The enabled flags of the four prompt sprites, in the order Fast, Heavy, Throw, DodgeBlock.
  std::vector<bool> Prompts(Entity* enemy) {
    std::vector<bool> enabled;
    for (const char* name : {"FastSprite", "HeavySprite", "ThrowSprite", "DodgeBlockSprite"}) {
      EntityRef sprite;
      ValueCell cells[4] = {};
      SetCellText(cells + 1, name);
      Kit().Send(Physics(enemy), "findnode(string):entity", cells);
      enabled.push_back(Get<bool>(static_cast<Entity*>(GetCellPointer(cells)), "enabled"));
    }
    return enabled;
  }
  Entity* m_player = nullptr;
  Entity* m_camera = nullptr;
  Entity* m_sessionLog = nullptr;
  Entity* m_input = nullptr;
  Entity* m_achievements = nullptr;
  Uses m_uses;
  std::unique_ptr<PhysicsScene> m_physics;  // the stepped physics

private:
  class FrozenFrames : public PhysicsFrameSource {
  public:
    int32_t GetFrameCounter() override { return 0; }
    float GetScaledFrameTime() override { return 0.0f; }
  };
  FrozenFrames m_frozenFrames;
  VelmarEngineClass m_engine;
  std::vector<EntityRef> m_bodies;
};

// The damage checks in the engine's physics: a real physics world whose
// ground the characters' capsules probe as the physics steps.
class CharacterDamageOnGroundTest : public CharacterDamageTest {
protected:
  CharacterDamageOnGroundTest() { m_uses.physics = PhysicsKind::kStepped; }
  void SetUp() override {
    CharacterDamageTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // The enemies' capsules of a man's size (1.8 m high, 0.6 wide): their
    // ground probe reaches below their feet.
    m_fragments->Add("chars/standing root.fragment",
                     {{{"CharacterPhysics", PhysicsBase(), "MovementPhysics", -1},
                       {"CharacterAIBrain", "AIBrainNode", "AIBrain", -1},
                       {"BehaviorHandler", "Node", "BehaviorHandler", -1},
                       {"CharacterRootLogic", "Node", "CharacterRootLogic", -1}},
                      [this](const std::vector<Entity*>& made) {
                        CollisionCapsuleNode* capsule = static_cast<CollisionCapsuleNode*>(made[0]);
                        capsule->SetHeight(1.8f);
                        capsule->SetWidth(0.6f);
                        KeepBody(made[0]);
                        AddRootBehavior(made[2]);
                      }});
    Set(m_enemyDef, "m_echaracterfragment", FragmentDefinition("standing root fragment", "chars/standing root.fragment", true));
  }
  // A static box of 20 x 20 m whose top passes through the point, tilted
  // about x by the angle.
  void Ground(const Vector& top, float tilt = 0.0f) {
    const Quat turn(std::sin(tilt / 2), 0, 0, std::cos(tilt / 2));
    CollisionBoxNode* box = m_physics->Box(top - turn.Rotate(Vector(0, 0.5f, 0)), Vector(10, 0.5f, 10));
    box->GetTransform().SetWorldOrient(turn);
    box->UpdateWorldTransform();
  }
  // Frames of the physics, then the scene.
  void Frames(int count, float seconds) {
    for (int i = 0; i < count; ++i) {
      m_physics->Step(seconds);
      m_kit->Step(seconds);
    }
  }
};

// The ragdoll of a visual for the animated checks: a node whose actors are
// the ragdoll's parts, named after their bone types, as the controller reads them.
struct PartsRagdollD : ScriptModule<PartsRagdollD> {};
const PartsRagdollD::Property<ScriptList<EntityRef>> kPartsRagdollActors{"actors:list(entity)", nullptr, nullptr};
Script* RegisterPartsRagdoll(int index) {
  return RegisterScriptModule<PartsRagdollD>(ScriptModuleHeader("characterRagdollPerformance", index).Base("Node"),
                                             {RootBlock<SharedRoot<PartsRagdollD>>()});
}

// The damage checks on a controller that plays clips: the engine's animation
// layers, slots and blend sources over analytic clips (a clip "turn <rate>"
// turns its root by rate radians a second for 1 s), the sources below an
// animated node of their own.
class CharacterDamageAnimatedTest : public CharacterDamageTest {
protected:
  CharacterDamageAnimatedTest() {
    m_uses.animationNodes = true;
    m_uses.ragdoll = &RegisterPartsRagdoll;
  }
  void SetUp() override {
    m_clips.reset(new AnalyticClips());
    CharacterDamageTest::SetUp();
    m_animated = m_kit->MakeNode("Node", "animated", m_kit->Scene());
    m_clips->AddCharacter(CastToNodeClass(m_animated));
    // The models' bones at the origin but a fourth, 0.2 m below it; the
    // visuals' bone maps name bone 0 for every type until a test maps one.
    SetCharacterNodeDoubleBonePositions({Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, -0.2f, 0)});
  }
  // The clips outlive the sources that play them.
  void TearDown() override {
    CharacterDamageTest::TearDown();
    m_clips.reset();
    SetCharacterNodeDoubleBonePositions({});
  }
  // The controller's main top page plays the clip that turns at the rate,
  // at the play position, on one layer of one source of weight 1 (any
  // layers it had go); the source.
  Entity* PlayTurn(Entity* control, float rate, float playPos) { return PlayClip(control, Vector(0, 0, 0), rate, playPos); }
  // The same for a clip of 1 s that moves its root by the velocity and turns it at the rate.
  // With a layer blend, the slot is the blend's one child and the layer
  // weighs as the blend's control value says.
  Entity* PlayClip(Entity* control, const Vector& velocity, float rate, float playPos, Entity* blendNode = nullptr) {
    const std::string clip = "clip " + std::to_string(velocity.x) + " " + std::to_string(velocity.y) + " " +
                             std::to_string(velocity.z) + " " + std::to_string(rate);
    if (m_made.insert(clip).second) m_clips->AddClip(clip.c_str(), 1.0f, velocity, rate);
    const ScriptList<BankStruct> banks =
        PropertyRef<ScriptList<BankStruct>>(control, animationctrl::kBankStructList.GetModule(), animationctrl::kBankStructList.GetIndex()).Get();
    const ScriptList<PageStruct> pages = banks[0].Get().PageStructList();
    if (pages.Size() == 0) pages.Resize(1);
    PageStruct page = pages[pages.Size() - 1].Get();
    page.AnimLayerStructList().Clear();
    page.AnimLayerStructIndexList().Clear();
    Entity* top = m_kit->MakeNode("AnimLayer", "top", CastToNodeClass(m_animated));
    Entity* layerNode = m_kit->MakeNode("AnimLayer", "layer", CastToNodeClass(top));
    Entity* slot = m_kit->Make("AnimationSlot", clip.c_str(), "AnimSlot", blendNode ? CastToNodeClass(blendNode) : nullptr);
    CastToAnimSlot(slot)->SetTargetAnimName(clip.c_str());
    if (blendNode) Kit().Send(blendNode, "initialize_local");  // it counts its children again
    Entity* source = m_kit->MakeNode("AnimBlendSource", "source", CastToNodeClass(layerNode));
    AnimBlendSource* blend = CastToAnimBlendSource(source);
    blend->SetAnimSlot(CastToAnimSlot(slot));
    blend->Resolve();
    blend->SetWeight(1.0f);
    blend->SetPlayPos(playPos);
    ScriptFunctionLocal<AnimLayerStruct> layer;
    layer->eAnimLayer() = EntityRef(layerNode);
    layer->eLayerBlend() = EntityRef(blendNode);
    layer->eAnimSlotList().Get().PushBack(EntityRef(slot));
    layer->eBlendSourceList().Get().PushBack(EntityRef(source));
    page.AnimLayerStructList().PushBack(layer.Get());
    page.AnimLayerStructIndexList().PushBack(0);
    return source;
  }
  // The visual's ragdoll of parts at the points, named after their bone
  // types (its controller reads them when its model changes).
  void GiveRagdoll(Entity* root, const std::vector<std::pair<const char*, Vector>>& parts) {
    Entity* ragdoll = Make("characterRagdollPerformance", "ragdoll");
    for (const auto& part : parts) {
      Entity* actor = m_kit->MakeNode("PivotNode", part.first, m_kit->Scene());
      Set(actor, "worldPos", part.second);
      Get<ScriptList<EntityRef>>(ragdoll, "actors").PushBack(EntityRef(actor));
    }
    // The model's controller knows its character model, as the model's fragment links it.
    Set(Control(root), "_eCharacter", Ref(root, "m_eCharacterVisual"));
    Set(Ref(root, "m_eCharacterVisual"), "articulatedBody", ragdoll);
    Kit().Send(Control(root), "command_model_changed");
  }
  std::unique_ptr<AnalyticClips> m_clips;
  std::set<std::string> m_made;
  Entity* m_animated = nullptr;
};

TEST_F(CharacterDamageTest, AThrowWindowBlowTakesNoPoseAndNoHudEffect) {
  struct Case {
    float playPos;
    int32_t pose;
    size_t hudEffects;
  } const cases[] = {{0.65f, 0, 0}, {0.5f, 7, 1}, {0.8f, 7, 1}};
  for (const Case& c : cases) {
    ClearAll();
    Entity* hero = ActiveHero(("hero" + std::to_string(static_cast<int>(c.playPos * 100))).c_str());
    Set(hero, "m_ePlayerCtrl", m_player);
    Set(Logic(hero), "m_tReverseDirection", true);
    SetMainPlayPos(Control(hero), c.playPos);
    Entity* enemy = ActiveEnemy("enemy");
    EXPECT_TRUE(Damage(hero, enemy, 7, 10.0f)) << c.playPos;
    EXPECT_EQ(c.pose, AnimationEnum(Control(hero), 4)) << c.playPos;
    EXPECT_EQ(c.hudEffects, LogOf({"command_do_damage_effect"}).size()) << c.playPos;
    EXPECT_FLOAT_EQ(90.0f, Get<float>(hero, "m_nHealth"));
    // The next case's hero is the first of its playable value again.
    const ScriptList<EntityRef> heroes = Get<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList");
    heroes[0] = EntityRef();
  }
}

// The button a draw gives, as the offer reads it.
int32_t DrawnButton(uint32_t r) {
  const int32_t buttons[] = {28, 21, 22, 23};
  return buttons[r];
}

// The finishing-move offers in the session log (the log also records the
// damage events it listens to).
std::vector<std::string> FinishOffersIn(const std::vector<std::string>& records) {
  std::vector<std::string> offers;
  for (const std::string& r : records) {
    if (r.compare(0, 18, "<FinishMoveAllowed") == 0) offers.push_back(r);
  }
  return offers;
}

// A logical button's name as the session log writes it (after "___").
std::string FinishOfferButtonName(int32_t button) {
  const char* full = GetEnumValueName("LOGICAL_INPUT_BUTTONS", button);
  const std::string name = full ? full : "";
  const size_t cut = name.find("___");
  return cut == std::string::npos ? name : name.substr(cut + 3);
}

TEST_F(CharacterDamageTest, ThePlayersBlowThatMakesAnEnemyCriticalOffersOneSeededPrompt) {
  Set(m_enemyDef, "m_echaracterfragment", FragmentDefinition("prompts", "chars/prompts.fragment", true));
  Set(m_enemyDef, "m_ncriticalhealth", 25.0f);
  struct Case {
    int32_t platform;
    uint32_t seed;
    uint32_t choices;
  } const cases[] = {{0, 3, 3}, {1, 5, 3}, {2, 8, 4}, {3, 21, 4}};
  for (const Case& c : cases) {
    ClearAll();
    m_kit->SetPlatformId(c.platform);
    Entity* enemy = ActiveEnemy("enemy");
    Entity* attacker = PlayerAttacker();
    Set(enemy, "m_nHealth", 30.0f);
    m_kit->Seed(c.seed);
    MersenneTwister twister(c.seed);
    const int32_t expected = DrawnButton(twister.RandomInteger(c.choices));
    EXPECT_TRUE(Damage(enemy, attacker, 1, 10.0f));
    EXPECT_EQ(expected, Get<int32_t>(enemy, "m_iFinishMoveButton")) << c.platform;
    const std::vector<bool> enabled = Prompts(enemy);
    const int32_t buttons[] = {21, 22, 23, 28};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buttons[i] == expected, enabled[static_cast<size_t>(i)]) << c.platform << " " << i;
    const std::string offer = "<FinishMoveAllowed Id=\"" + std::to_string(enemy->GetSessionID()) + "\" Button=\"" +
                              FinishOfferButtonName(expected) + "\" />";
    const std::vector<std::string> offers = FinishOffersIn(m_kit->SessionLogRecords());
    ASSERT_GE(offers.size(), 1u);
    EXPECT_EQ(offer, offers.back()) << c.platform;
    // A further blow finds the enemy critical already: no new offer.
    EXPECT_TRUE(Damage(enemy, attacker, 1, 1.0f));
    EXPECT_EQ(offers.size(), FinishOffersIn(m_kit->SessionLogRecords()).size());
    EXPECT_FLOAT_EQ(19.0f, Get<float>(enemy, "m_nHealth"));
  }
}

TEST_F(CharacterDamageTest, TenDrawsOfTheLastPressedButtonKeepItWithItsSpriteOff) {
  // Seed 7706 gives the same draw (2: PLAYER_ATTACK_1) ten times over.
  MersenneTwister twister(7706);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(2u, twister.RandomInteger(3));
  Set(m_enemyDef, "m_echaracterfragment", FragmentDefinition("prompts", "chars/prompts.fragment", true));
  Set(m_enemyDef, "m_ncriticalhealth", 25.0f);
  Entity* enemy = ActiveEnemy("enemy");
  Entity* attacker = PlayerAttacker();
  Set(m_player, "m_iLastButtonPressed", 22);
  Set(enemy, "m_nHealth", 30.0f);
  m_kit->Seed(7706);
  Damage(enemy, attacker, 1, 10.0f);
  EXPECT_EQ(22, Get<int32_t>(enemy, "m_iFinishMoveButton"));
  EXPECT_EQ((std::vector<bool>{false, false, false, false}), Prompts(enemy));
  EXPECT_EQ(Lines(), LogOf({"command_log_finishing_move_allowed"}));
}

TEST_F(CharacterDamageTest, HealthRulesForHeroesPartnersEnemiesAndTheUnderboss) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* hero = ActiveHero();
  Entity* attacker = PlayerAttacker();
  Log().clear();
  // Invulnerable heroes keep their health and broadcast nothing; enemies lose it.
  Set(m_kit->Library(26), "g_tPlayableCharactersInvulnerable", true);
  Damage(hero, enemy, 1, 30.0f);
  EXPECT_FLOAT_EQ(100.0f, Get<float>(hero, "m_nHealth"));
  EXPECT_EQ(Lines(), LogOf({"command_broadcast_gameevent"}));
  Damage(enemy, attacker, 1, 30.0f);
  EXPECT_FLOAT_EQ(70.0f, Get<float>(enemy, "m_nHealth"));
  EXPECT_EQ(Lines{"events: command_broadcast_gameevent(203,enemy,9,30,attacker)"}, LogOf({"command_broadcast_gameevent"}));
  Set(m_kit->Library(26), "g_tPlayableCharactersInvulnerable", false);
  // The AI partner stops at 1; the player's hero dies at 0.
  Log().clear();
  Damage(hero, enemy, 1, 500.0f);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(hero, "m_nHealth"));
  EXPECT_EQ(Lines{"events: command_broadcast_gameevent(203,hero,9,500,enemy)"}, LogOf({"command_broadcast_gameevent"}));
  Set(hero, "m_ePlayerCtrl", m_player);
  Log().clear();
  Damage(hero, enemy, 1, 500.0f);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(hero, "m_nHealth"));
  EXPECT_EQ(Lines{"events: command_broadcast_gameevent(201,hero,9,500,enemy)"}, LogOf({"command_broadcast_gameevent"}));
  EXPECT_EQ(Lines(), LogOf({"command_do_damage_effect"}));
  EXPECT_FLOAT_EQ(0.0f, Ask<float>(hero, "command_get_health_fraction:number"));
  // A dead character ignores damage.
  EXPECT_FALSE(Damage(hero, enemy, 1, 5.0f));
  Kit().Send(hero, "command_revive");
  EXPECT_FLOAT_EQ(1.0f, Ask<float>(hero, "command_get_health_fraction:number"));
  // Without a max health the fraction is 0, not a division by zero.
  Set(m_heroDef, "m_nmaxhealth", 0.0f);
  Set(hero, "m_nHealth", 5.0f);
  EXPECT_FLOAT_EQ(0.0f, Ask<float>(hero, "command_get_health_fraction:number"));

  // The underboss hit by an AI character takes 0.2 of the damage, down to
  // 1 or its bound of its max health, and answers true.
  Entity* aiAttacker = Character("ai attacker", 2);
  Set(aiAttacker, "m_eCharacterDef", m_enemyDef);
  Entity* boss = Character("boss", 25);
  Set(boss, "m_eCharacterDef", Def("boss def", 25, -1));
  Set(boss, "m_tIsPlaceHolder", false);
  Set(boss, "m_nHealth", 100.0f);
  Log().clear();
  EXPECT_TRUE(Damage(boss, aiAttacker, 1, 50.0f));
  EXPECT_FLOAT_EQ(90.0f, Get<float>(boss, "m_nHealth"));
  Kit().SendValues(boss, "command_set_lower_bound(number)", 0.5f);
  Damage(boss, attacker, 1, 80.0f);
  EXPECT_FLOAT_EQ(50.0f, Get<float>(boss, "m_nHealth"));
  Kit().SendValues(boss, "command_set_lower_bound(number)", 0.0f);
  Damage(boss, attacker, 1, 80.0f);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(boss, "m_nHealth"));
  EXPECT_EQ(Lines(), LogOf({"command_broadcast_gameevent"}));
}

TEST_F(CharacterDamageTest, AnImmuneCharacterPlaysTheEffectsButKeepsItsHealth) {
  Entity* sounds = Make("CharacterSoundDef", "sounds");
  Entity* effects = Make("CharacterEffectDef", "effect def");
  Entity* effectCtrl = Make("EffectCtrl", "effects");
  Set(m_kit->Library(22), "g_eEffectCtrl", effectCtrl);
  Set(m_enemyDef, "m_echaractersounddef", sounds);
  Set(m_enemyDef, "m_echaractereffectdef", effects);
  Entity* enemy = ActiveEnemy("enemy");
  Entity* attacker = PlayerAttacker();
  Set(enemy, "m_iDamageState", 1);
  Log().clear();
  EXPECT_FALSE(Damage(enemy, attacker, 3, 10.0f, Vector(1, 0, 0)));
  EXPECT_FLOAT_EQ(100.0f, Get<float>(enemy, "m_nHealth"));
  EXPECT_EQ(1u, LogOf({"command_fire_effect"}).size());
  EXPECT_EQ((Lines{"speak: command_stop_speak_and_quarantine(enemy)", "CharacterRootLogic: command_set_ragdoll_modifier_direction((1,0,0))"}),
            LogOf({"command_stop_speak_and_quarantine", "command_set_ragdoll_modifier_direction", "command_kill_combo",
                   "command_do_recoil"}));
  EXPECT_EQ(Lines(), LogOf({"command_fire_action", "command_broadcast_gameevent"}));
  // command_hit_soon does nothing while immune.
  Log().clear();
  Kit().SendValues(enemy, "command_hit_soon(entity,integer,vector)", EntityRef(attacker), 3, Vector(1, 0, 0));
  EXPECT_EQ(Lines(), Log());
}

TEST_F(CharacterDamageTest, RageOfABlowAndTheOrderOfItsReactions) {
  struct Case {
    float uberFactor;
    float given;
  } const cases[] = {{1.0f, 0.11f}, {2.0f, 0.018f}};
  for (const Case& c : cases) {
    ClearAll();
    Entity* enemy = ActiveEnemy("enemy");
    Entity* attacker = PlayerAttacker();
    Set(attacker, "m_nMaxRage", 5.0f);
    Set(attacker, "m_tInRageUberDamageFactor", c.uberFactor);
    Set(enemy, "m_nMaxRage", 5.0f);
    Set(enemy, "_nStunTimeLeft", 0.0f);
    ScriptFunctionLocal<CharacterDamageStruct> blow;
    blow->eInflictor() = EntityRef(attacker);
    blow->iDamagePos() = 14;
    blow->nDamage() = 10.0f;
    blow->nStunDuration() = 1.5f;
    blow->vPushBackSpeed() = Vector(2, 0, 0);
    blow->nPushBackTime() = 0.5f;
    blow->tRageDamage() = true;
    Log().clear();
    worldlibdouble::Calls().clear();  // the build's collision groups
    EXPECT_TRUE(Ask<bool>(enemy, "command_give_damage(CharacterDamageStruct):truth", blow.Get()));
    EXPECT_NEAR(c.given, Get<float>(attacker, "m_nRage"), 1e-6f) << c.uberFactor;
    EXPECT_NEAR(0.17f, Get<float>(enemy, "m_nRage"), 1e-6f);
    EXPECT_FLOAT_EQ(1.5f, Get<float>(enemy, "_nStunTimeLeft"));
    EXPECT_FLOAT_EQ(2.0f, Get<float>(enemy, "m_nPushBackDecay"));
    // A knock-down by a player starts the slow motion; the reactions come in order.
    EXPECT_EQ(Lines{"SetTimeMultiplier(0.25)"}, worldlibdouble::Calls());
    worldlibdouble::Calls().clear();
    EXPECT_TRUE(Get<bool>(enemy, "m_tSlowMotionActive"));
    EXPECT_EQ((Lines{"CharacterRootLogic: command_kill_combo()", "AnimationLib: SetAnimationEnum(control,4,14)",
                     "control: command_fire_action(14)", "control: command_fire_action(2)",
                     "orchestrator: command_force_lock_target(enemy,attacker)"}),
              LogOf({"command_kill_combo", "SetAnimationEnum", "command_fire_action", "command_hit_by",
                     "command_force_lock_target"}));
    // The handler took the blow and handed it to the focused behaviour.
    EXPECT_EQ(1, Kit().CountReceived(Handler(enemy), "command_hit_by(CharacterDamageStruct)"));
    EXPECT_EQ(1, Kit().CountReceived(Focused(enemy), "command_hit_by(CharacterDamageStruct)"));
    EXPECT_TRUE(Get<bool>(enemy, "_tSetAggressive"));
  }
}

TEST_F(CharacterDamageTest, APlayersHeavyKillSlowsTimeForPointFourRealSecondsALightKillDoesNot) {
  Entity* attacker = PlayerAttacker();
  struct Case {
    int32_t pose;
    bool slowMotion;
  } const cases[] = {{9, true}, {2, false}, {20, true}, {24, false}};
  for (const Case& c : cases) {
    ClearAll();
    Answers<EntityRef>()["player.command_get_camera"] = EntityRef(m_camera);
    m_kit->SetTimeMultiplier(1.0f);
    Entity* enemy = ActiveEnemy("enemy");
    worldlibdouble::Calls().clear();  // the build's collision groups
    Entity* visual = Ref(enemy, "m_eCharacterVisual");
    Set(enemy, "m_nHealth", 5.0f);
    Set(enemy, "m_tSlowMotionActive", true);
    Entity* attacher = m_kit->MakeNode("PivotNode", "attacher", m_kit->Scene());
    NamedPropertyRef<EntityRef>(visual, 0x0CF5017Du, true) = EntityRef(attacher);
    EXPECT_FLOAT_EQ(-1.0f, NamedPropertyRef<float>(visual, 0x08E74928u, true).Get());
    const int killNotices = Kit().CountReceived(attacker, "command_you_killed_me(entity)");
    EXPECT_TRUE(Damage(enemy, attacker, c.pose, 10.0f, Vector(0, 0, 2)));
    EXPECT_FLOAT_EQ(0.0f, Get<float>(enemy, "m_nHealth"));
    const Lines camera = c.slowMotion ? Lines{"camera: command_do_fov_effect(0.85,0.4)", "camera: command_start_shake(0.5,0.04,30)"} : Lines();
    EXPECT_EQ(camera, LogOf({"command_do_fov_effect", "command_start_shake"})) << c.pose;
    EXPECT_EQ(c.slowMotion ? Lines{"SetTimeMultiplier(0.25)"} : Lines(), worldlibdouble::Calls()) << c.pose;
    EXPECT_EQ(c.slowMotion, Get<bool>(enemy, "m_tSlowMotionActive"));
    const float start = Get<float>(enemy, "m_nSlowMotionStartTime");
    EXPECT_FLOAT_EQ(c.slowMotion ? WorldLibRealClock() : WorldLibRealClock() + 100000.0f, start);
    EXPECT_FLOAT_EQ(3.5f, NamedPropertyRef<float>(visual, 0x08E74928u, true).Get());
    EXPECT_EQ(attacher, NamedPropertyRef<EntityRef>(visual, 0x0CF5017Du, true).Get().Get());
    EXPECT_EQ(Vector(0, 0, 5), Get<Vector>(enemy, "m_vPushBackSpeed"));
    EXPECT_FLOAT_EQ(0.5f, Get<float>(enemy, "m_nPushBackDecay"));
    EXPECT_EQ(killNotices + 1, Kit().CountReceived(attacker, "command_you_killed_me(entity)"));
    if (!c.slowMotion) continue;
    // The slow motion ends after 0.4 s of the real clock, while the scene
    // runs at the multiplier this character set.
    m_kit->SetTimeMultiplier(0.25f);
    worldlibdouble::Calls().clear();
    m_kit->Step(0.2f);
    EXPECT_EQ(Lines(), worldlibdouble::Calls());
    m_kit->Step(0.25f);
    EXPECT_EQ(Lines{"SetTimeMultiplier(1)"}, worldlibdouble::Calls());
    EXPECT_FALSE(Get<bool>(enemy, "m_tSlowMotionActive"));
  }
}

TEST_F(CharacterDamageTest, RagdollIncrementsKickTheCameraOncePerTenthOfASecond) {
  Entity* enemy = ActiveEnemy("enemy", Vector(5, 0, 0));
  Entity* attacker = PlayerAttacker();
  struct Case {
    Vector camera;
    uint32_t seed;
  } const cases[] = {{Vector(0, 0, 0), 4}, {Vector(4, 0, 0), 6}, {Vector(5, 0, 12), 9}};
  for (const Case& c : cases) {
    Log().clear();
    Set(m_camera, "worldPos", c.camera);
    m_kit->Seed(c.seed);
    MersenneTwister twister(c.seed);
    const float r = twister.RandomNumber();
    const float d = (c.camera - Vector(5, 0, 0)).Length();
    const float expected = std::fmin((r + 3.0f) / (std::fmax(d - 2.0f, 1.0f) * 1.4f), 1.4f);
    const float health = Get<float>(enemy, "m_nHealth");
    Kit().SendValues(enemy, "command_give_ragdoll_damage_increment(number,entity)", 4.0f, EntityRef(attacker));
    Kit().SendValues(enemy, "command_give_ragdoll_damage_increment(number,entity)", 4.0f, EntityRef(attacker));
    const Lines kicks = LogOf({"command_start_recoil_modifiers"});
    ASSERT_EQ(1u, kicks.size());
    EXPECT_NEAR(expected, std::stof(kicks[0].substr(kicks[0].find('(') + 1)), 1e-4f);
    EXPECT_FLOAT_EQ(health - 8.0f, Get<float>(enemy, "m_nHealth"));
    m_kit->Step(0.15f);
  }
  // A player's character takes 0.3 of it.
  Entity* hero = ActiveHero();
  Set(hero, "m_ePlayerCtrl", m_player);
  Kit().SendValues(hero, "command_give_ragdoll_damage_increment(number,entity)", 10.0f, EntityRef(enemy));
  EXPECT_FLOAT_EQ(97.0f, Get<float>(hero, "m_nHealth"));
}

TEST_F(CharacterDamageTest, BlockEffectsLandNearerTheInflictorAndBrannockFizzlesWithoutPower) {
  Entity* effectCtrl = Make("EffectCtrl", "effects");
  Set(m_kit->Library(22), "g_eEffectCtrl", effectCtrl);
  Entity* effects = Make("CharacterEffectDef", "effect def");
  Set(m_enemyDef, "m_echaractereffectdef", effects);
  Set(m_brannockDef, "m_echaractereffectdef", effects);
  Entity* enemy = ActiveEnemy("enemy", Vector(0, 0, 0));
  Entity* attacker = PlayerAttacker();
  Set(attacker, "worldPos", Vector(0, 0, 3));
  // The character is 3 from the inflictor: the point moves in the plane to 2.5 from it.
  struct Case {
    Vector impact;
    const char* effect;
  } const cases[] = {{Vector(0, 1, 0), "(0,1,0.5)"}, {Vector(0, 1.5f, 1), "(0,1.5,0.5)"}, {Vector(0, 2, 3), "(0,2,3)"}};
  for (const Case& c : cases) {
    Log().clear();
    Kit().SendValues(enemy, "command_give_block_damage(entity,vector,vector)", EntityRef(attacker), c.impact, Vector(0, 0, 1));
    EXPECT_EQ(Lines{std::string("effects: command_fire_effect(null,enemy,") + c.effect + ",q,null,1)"}, LogOf({"command_fire_effect"}));
    EXPECT_EQ(Lines(), LogOf({"command_fire_effect_by_id"}));
  }
  Log().clear();
  Kit().SendValues(enemy, "command_give_block_damage(entity,vector,vector)", EntityRef(), Vector(0, 1, 0), Vector(0, 0, 1));
  EXPECT_EQ(Lines{"effects: command_fire_effect(null,enemy,(0,1,0),q,null,1)"}, LogOf({"command_fire_effect"}));
  // Brannock's armour stops the blow; with no power left it also fizzles above him.
  Entity* brannock = Character("brannock", 1, Vector(2, 0, 0));
  Set(brannock, "m_eCharacterDef", m_brannockDef);
  Set(brannock, "m_nElectrifyPower", 0.5f);
  Log().clear();
  Kit().SendValues(brannock, "command_give_block_damage(entity,vector,vector)", EntityRef(), Vector(2, 1, 0), Vector(0, 0, 1));
  EXPECT_EQ(Lines{"effects: command_fire_effect_by_id(2,brannock,(2,1,0),q,brannock,0)"}, LogOf({"command_fire_effect_by_id"}));
  Set(brannock, "m_nElectrifyPower", 0.0f);
  Log().clear();
  Kit().SendValues(brannock, "command_give_block_damage(entity,vector,vector)", EntityRef(), Vector(2, 1, 0), Vector(0, 0, 1));
  EXPECT_EQ((Lines{"effects: command_fire_effect_by_id(2,brannock,(2,1,0),q,brannock,0)",
                   "effects: command_fire_effect_by_id(3,brannock,(2,1.5,0.1),q,brannock,0)"}),
            LogOf({"command_fire_effect_by_id"}));
}

// --- The active frame.

TEST_F(CharacterDamageAnimatedTest, OneFrameRunsItsStepsInOrder) {
  Entity* hero = ActiveHero();
  Set(hero, "m_ePlayerCtrl", m_player);
  Set(m_heroDef, "m_nmaxfaceheadingspeed", 3.0f);
  m_kit->Step(0.1f);
  Set(hero, "_nPrefMoveSpeed", 0.5f);
  // The visual walks forward at 2 m a second: its controller's main top
  // page plays a walk whose state defines the movement, the clip's track
  // on the model's game pivot bone (bone 1), its layer weighed by the
  // health the root feeds the animation (full: weight 1).
  Entity* walking = Make("AnimationStateVG", "walking");
  Set(walking, "m_tAnimationDefinesMovement", true);
  SetMainPage(Control(hero), walking, 0.2f);
  Entity* blend = Make("AnimationBlend", "walk blend");
  Set(blend, "m_ilayerweightctrlparam", 5);
  PlayClip(Control(hero), Vector(0, 0, 2), 0.0f, 0.2f, blend);
  Set(Control(hero), "_eCharacter", Ref(hero, "m_eCharacterVisual"));
  Set(Control(hero), "_igamepivotbone", 1);
  Log().clear();
  m_kit->Step(0.1f);
  const Lines frame = {
      "CharacterRootLogic: command_update_combo_timing()",
      "hero physics: command_detect_wall((0,0,1))",
      "hero physics: command_is_wall_colliding()",
      "hero visual: command_update_ragdoll()",
      "hero control: command_return_slave_node()",
      "hero visual: command_update_animation(0.5,0,0)",
      "hero visual: command_get_angular_velocity()",
      "hero visual: command_get_world_vel()",
      "hero physics: command_is_absolute_mode()",
      "hero physics: command_attempt_move((0,0,2),0.1)",
      "hero physics: command_reset_collision()",
      "hero visual: UpdateAnimPoseAndCloth()",
  };
  EXPECT_EQ(frame, LogOf({"command_update_combo_timing", "command_detect_wall", "command_is_wall_colliding", "command_update_ragdoll",
                          "command_return_slave_node", "command_update_animation", "command_get_angular_velocity",
                          "command_get_world_vel", "command_is_absolute_mode", "command_attempt_move",
                          "command_reset_collision", "UpdateAnimPoseAndCloth"}));
  EXPECT_EQ(1, Get<int32_t>(m_kit->Library(26), "g_iPlayableUpdateCount"));
}

TEST_F(CharacterDamageTest, ADeadCharacterShowsDeadEveryFrameUntilItsVisualIsReady) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* visual = Ref(enemy, "m_eCharacterVisual");
  Set(enemy, "m_nHealth", 0.0f);
  // The controller lowers its update flag in its own frame: the flag is read
  // as the visual hears of the dead frame.
  bool raised = false;
  RecordHook() = [&](const std::string& line) {
    if (line == "visual: command_update_animation(0,0,2)") raised = Get<bool>(Control(enemy), "m_tforceupdate");
  };
  for (int frame = 0; frame < 3; ++frame) {
    Log().clear();
    Set(Control(enemy), "m_tforceupdate", false);
    raised = false;
    m_kit->Step(0.1f);
    EXPECT_EQ("StateActive", Block(enemy));
    const Lines updates = LogOf({"command_update_animation"});
    ASSERT_EQ(2u, updates.size());
    EXPECT_EQ("visual: command_update_animation(0,0,2)", updates[0]);
    EXPECT_TRUE(raised);
  }
  RecordHook() = nullptr;
  NamedPropertyRef<bool>(visual, 0x7D7667ECu, true) = true;
  m_kit->Step(0.1f);
  EXPECT_EQ("StateDead", Block(enemy));
}

TEST_F(CharacterDamageTest, BelowTheKillHeightACharacterDiesAtOnce) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* kill = m_kit->MakeNode("PivotNode", "kill height", m_kit->Scene());
  Set(kill, "worldPos", Vector(0, 1, 0));
  Set(m_kit->Library(24), "worldLibDoubleKillHeight", kill);
  m_kit->Step(0.1f);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(enemy, "m_nHealth"));
  EXPECT_TRUE(Get<bool>(enemy, "_tUberKill"));
}

TEST_F(CharacterDamageTest, TheStickFilterFiresAReversalOnceAndSnapsASpringBack) {
  Entity* hero = ActiveHero();
  Set(hero, "m_ePlayerCtrl", m_player);
  m_kit->Step(0.05f);
  const auto stick = [&](float heading, float speed) {
    Kit().SendValues(hero, "command_set_movement(number,number,number)", heading, -1000.0f, speed);
    m_kit->Step(0.05f);
  };
  // STICK_REVERSE (24); the visual fires its own stick flick (13) on the same stick.
  const auto reversals = [&] {
    const Lines fired = LogOf({"command_fire_action"});
    return static_cast<size_t>(std::count(fired.begin(), fired.end(), "hero control: command_fire_action(24)"));
  };
  stick(0.0f, 1.0f);
  stick(0.0f, 0.0f);  // released for 0.05 s
  Log().clear();
  stick(3.0f, 1.0f);  // more than 135 degrees back within 0.2 s
  EXPECT_EQ(1u, reversals());
  EXPECT_FLOAT_EQ(0.0f, Get<float>(hero, "_nPrefFaceHeading"));
  stick(3.0f, 1.0f);
  EXPECT_EQ(1u, reversals());
  // Released later than 0.2 s: no reversal.
  for (int i = 0; i < 5; ++i) stick(3.0f, 0.0f);
  stick(0.0f, 1.0f);
  EXPECT_EQ(1u, reversals());
  // A small move within 0.2 s of release springs back to the full heading.
  stick(0.0f, 0.0f);
  Kit().SendValues(hero, "command_set_movement(number,number,number)", 0.5f, -1000.0f, 0.3f);
  m_kit->Step(0.05f);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(hero, "_nPrefMoveHeading"));
  EXPECT_FLOAT_EQ(0.0f, Get<float>(hero, "_nPrefFaceHeading"));
  // A larger one does not.
  Kit().SendValues(hero, "command_set_movement(number,number,number)", 1.0f, -1000.0f, 0.3f);
  m_kit->Step(0.05f);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(hero, "_nPrefMoveHeading"));
}

TEST_F(CharacterDamageTest, TheFaceTurnsAtThirteenAfterAHitAndTwentyWhileSteppingAround) {
  Entity* hero = ActiveHero();
  Set(hero, "m_ePlayerCtrl", m_player);
  Set(m_heroDef, "m_nmaxfaceheadingspeed", 1.0f);
  // Past the first 0.2 s of the game clock (the last attack time starts at 0).
  m_kit->StepFrames(30, 0.01f);
  const auto turn = [&]() {
    Set(hero, "m_nFaceHeading", 0.0f);
    Set(hero, "_nPrefFaceHeading", 2.0f);
    m_kit->Step(0.01f);
    return Get<float>(hero, "m_nFaceHeading");
  };
  EXPECT_NEAR(0.01f, turn(), 1e-5f);
  Set(hero, "_nLastAttackedTime", WorldLibGameClock());
  EXPECT_NEAR(0.13f, turn(), 1e-5f);
  m_kit->StepFrames(20, 0.01f);
  EXPECT_NEAR(0.01f, turn(), 1e-5f);
  Entity* state = Make("AnimationStateVG", "step around");
  Set(state, "m_ispecialhandling", 11);
  Set(Logic(hero), "m_eCurAnimState", state);
  EXPECT_NEAR(0.2f, turn(), 1e-5f);
}

TEST_F(CharacterDamageTest, AnAggressiveAIBullRushesOnlyStrictlyBetweenFiveAndTwelveMetres) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* perception = Make("Perception", "perception");
  Set(Ref(enemy, "m_eBehaviorHandler"), "m_ePerception", perception);
  Entity* target = m_kit->MakeNode("PivotNode", "target", m_kit->Scene());
  SetPerceptionTarget(perception, target);
  Set(enemy, "m_iStateOfMind", 1);
  struct Case {
    float distance;
    bool may;
  } const cases[] = {{5.0f, false}, {12.0f, false}, {4.0f, false}, {5.5f, true}, {11.9f, true}};
  for (const Case& c : cases) {
    Set(target, "worldPos", Vector(c.distance, 0, 0));
    m_kit->Seed(77);
    MersenneTwister twister(77);
    size_t expected = 0;
    for (int frame = 0; frame < 200; ++frame) expected += c.may && twister.RandomNumber() < 0.02f ? 1 : 0;
    Log().clear();
    m_kit->StepFrames(200, 0.01f);
    EXPECT_EQ(expected, LogOf({"command_attack_charge"}).size()) << c.distance;
    if (c.may) {
      EXPECT_LT(0u, expected);
    }
  }
}

TEST_F(CharacterDamageTest, AnUntouchedOverridePositionLeavesTheFacingAlone) {
  Entity* hero = ActiveHero();
  Set(hero, "m_ePlayerCtrl", m_player);
  m_kit->Step(0.05f);
  Set(hero, "m_nFaceHeading", 0.7f);
  Set(hero, "_nPrefFaceHeading", 0.7f);
  m_kit->StepFrames(5, 0.05f);
  EXPECT_FLOAT_EQ(0.7f, Get<float>(hero, "_nPrefFaceHeading"));
  EXPECT_FLOAT_EQ(0.7f, Get<float>(hero, "m_nFaceHeading"));
  // A position to face turns the preferred heading toward it (its height ignored).
  Set(hero, "m_vOverrideHeadingPos", Vector(-1, 5, 0));
  m_kit->Step(0.05f);
  EXPECT_NEAR(-kPi / 2, Get<float>(hero, "_nPrefFaceHeading"), 1e-4f);
}

// --- The dead state.

TEST_F(CharacterDamageTest, AStillEnemyIsDismantledInOrderAfterThreeSeconds) {
  // A model with a head control the visual finds by name, picked up with
  // the override model the definition's collection gives.
  m_fragments->Add("chars/head model.fragment",
                   {{{"CharacterVisual", "Character", "visual", -1},
                     {kAnimationCtrlScript, "Node", "control", 0},
                     {"AnimationData", "Node", kAnimationDataName, 1},
                     {"CharacterHeadCtrl", "Node", "HeadCtrl", 0}},
                    [this](const std::vector<Entity*>& made) {
                      StartAnimationCtrl(*m_kit, made[1]);
                      Set(made[0], "m_eAnimationCtrl", made[1]);
                      Set(made[0], "m_eanimationdata", made[2]);
                    }});
  Set(m_enemyDef, "m_emodelfragment", FragmentDefinition("head model fragment", "chars/head model.fragment", false));
  Entity* collection = Make("CharacterModelCollection", "collection");
  Get<ScriptList<EntityRef>>(collection, "_eCharacterModelList").PushBack(EntityRef(m_kit->MakeNode("Node", "override model")));
  Get<ScriptList<int32_t>>(collection, "_iModelInstanceCount").PushBack(0);
  Set(m_enemyDef, "m_eoverridemodelcollection", collection);
  Entity* enemy = ActiveEnemy("enemy");
  Entity* head = Ref(Ref(enemy, "m_eCharacterVisual"), "m_eHeadCtrl");
  ASSERT_NE(nullptr, head);
  ASSERT_FALSE(NamedPropertyRef<bool>(head, 0x8DA41B68u, true).Get());
  Set(enemy, "m_nHealth", 0.0f);
  NamedPropertyRef<bool>(Ref(enemy, "m_eCharacterVisual"), 0x7D7667ECu, true) = true;
  Log().clear();
  Entity* handler = Handler(enemy);
  ASSERT_NE(nullptr, Focused(enemy));
  m_kit->Step(0.5f);
  EXPECT_EQ("StateDead", Block(enemy));
  EXPECT_EQ(nullptr, Focused(enemy)) << "the dead have no behaviour";
  m_kit->StepFrames(5, 0.5f);
  EXPECT_FALSE(PlaceHolder(enemy));
  m_kit->StepFrames(6, 0.5f);
  EXPECT_TRUE(PlaceHolder(enemy));
  EXPECT_EQ((Lines{"speak: command_add_speak_event_based_on_enum(32,2,enemy)",
                   "orchestrator: command_unregister_self(enemy)",
                   "visual: command_reset_collision_group(true)",
                   "events: command_broadcast_gameevent(207,enemy,0,0,null)",
                   "MovementPhysics: command_deactivate_collision()",
                   "control: command_terminate()",
                   "visual: command_terminate()"}),
            LogOf({"command_add_speak_event_based_on_enum", "command_unregister_self", "command_set_root_behavior",
                   "command_reset_collision_group", "command_broadcast_gameevent", "command_set_anims",
                   "command_get_animation_ctrl", "command_get_head_character", "command_deactivate_collision",
                   "command_terminate"}));
  // The focus given at the build, taken at death and once more at the dismantling.
  EXPECT_EQ(3, Kit().CountReceived(handler, "command_set_root_behavior(integer)"));
  EXPECT_EQ(1, Queued("_eOutgoingList", enemy));
  // The head control (without a head character) froze its pose.
  EXPECT_TRUE(NamedPropertyRef<bool>(head, 0x8DA41B68u, true).Get());
}

TEST_F(CharacterDamageTest, ADeadHeroStaysUntilRevived) {
  Entity* hero = ActiveHero();
  Set(hero, "m_nHealth", 0.0f);
  NamedPropertyRef<bool>(Ref(hero, "m_eCharacterVisual"), 0x7D7667ECu, true) = true;
  m_kit->StepFrames(40, 0.5f);
  EXPECT_EQ("StateDead", Block(hero));
  EXPECT_FALSE(PlaceHolder(hero));
  EXPECT_EQ(0, Queued("_eOutgoingList", hero));
  Log().clear();
  Entity* handler = Handler(hero);  // deleted with the sub-systems: only counted after
  ASSERT_NE(nullptr, handler);
  Entity* behaviour = Get<ScriptList<EntityRef>>(handler, "_RootBehaviorList")[0].Get().Get();
  const int focusChanges = Kit().CountReceived(handler, "command_set_root_behavior(integer)");
  const int got = Kit().CountReceived(behaviour, "command_got_focus");
  const int lost = Kit().CountReceived(behaviour, "command_lost_focus");
  EXPECT_EQ(nullptr, Focused(hero)) << "the dead have no behaviour";
  Kit().Send(hero, "command_revive");
  EXPECT_FLOAT_EQ(100.0f, Get<float>(hero, "m_nHealth"));
  // Back to a place holder (LOD 0): the behaviour got the focus, then lost it, as the sub-systems go again.
  EXPECT_EQ(focusChanges + 2, Kit().CountReceived(handler, "command_set_root_behavior(integer)"));
  EXPECT_EQ(nullptr, Focused(hero));
  EXPECT_EQ(got + 1, Kit().CountReceived(behaviour, "command_got_focus"));
  EXPECT_EQ(lost + 1, Kit().CountReceived(behaviour, "command_lost_focus"));
  m_kit->Step(0.1f);
  EXPECT_EQ("StatePlaceholder", Block(hero));
}

// --- Movement, rage, cloth and counters.

// The x of the velocity the frame asked the capsule to move by.
float MovedX(const std::string& line) { return std::stof(line.substr(line.find("((") + 2)); }

TEST_F(CharacterDamageAnimatedTest, AnAttackerSlidesByTheFormulaOnlyNearItsVictim) {
  Set(m_enemyDef, "m_nbodyattackdistance", 0.25f);
  struct Case {
    bool player;
    bool big;
    bool prone;        // the victim lies: its head bone, 0.3 m nearer than its pivot, is aimed at
    float distance;    // along x
    float impactDist;  // m_nImpactDist
    float played;      // of an impact time of 0.5, of the clip the attacker plays
    std::vector<float> factors;  // the slide factor frame by frame, 0 for none
    float share;       // of the slide the attacker moves itself
  } const cases[] = {
      {false, false, false, 1.5f, 0.5f, 0.3f, {2, 4, 6, 8, 8}, 1.0f},  // offset 0.87
      {false, false, false, 1.5f, 1.5f, 0.45f, {4, 8, 12}, 1.0f},      // offset -0.07 in the last 0.1 s: doubled
      {false, false, false, 1.5f, 1.5f, 0.3f, {2, 4}, 1.0f},           // offset -0.13 earlier: plain
      {false, false, false, 1.5f, 0.5f, 0.45f, {2, 4}, 1.0f},          // offset 0.93 in the last 0.1 s: plain
      {false, false, false, 1.9f, 0.5f, 0.3f, {0, 0}, 1.0f},           // an AI 1.9 m away does not slide
      {false, true, false, 1.9f, 0.5f, 0.3f, {2, 4}, 1.0f},            // a big one does
      {false, true, false, 2.2f, 0.5f, 0.3f, {0, 0}, 1.0f},            // not at 2.2 m
      {false, false, false, 1.5f, 0.5f, 0.1f, {0, 0}, 1.0f},           // 0.4 s before the impact: too early
      {true, false, false, 1.5f, 0.5f, 0.3f, {2, 4}, 0.5f},            // a player moves half of it
      {true, false, false, 1.9f, 0.5f, 0.3f, {2, 4}, 0.5f},            // however far away
      {true, false, false, 1.5f, 1.5f, 0.45f, {4, 8}, 0.5f},           // doubled in the last 0.1 s too
      {false, false, true, 1.5f, 1.5f, 0.1f, {6, 12, 18}, 1.0f},       // offset -0.26 against a prone victim: tripled, 0.6 s ahead
      {false, false, true, 1.5f, 1.5f, 0.45f, {6, 12}, 1.0f},          // tripled, not doubled, in the last 0.1 s
      {false, false, true, 1.5f, 0.5f, 0.45f, {2, 4}, 1.0f},           // offset 0.88: plain
      {true, false, true, 1.5f, 1.5f, 0.1f, {6, 12}, 1.0f},            // a player moves all of it against a prone victim
  };
  int index = 0;
  for (const Case& c : cases) {
    ClearAll();
    // Each case's characters by names of their own (those of earlier cases live on).
    const std::string name = "attacker" + std::to_string(index), victimName = "victim" + std::to_string(index++);
    Entity* attacker = ActiveEnemy(name.c_str());
    Control(attacker)->SetName((name + " control").c_str());
    Physics(attacker)->SetName((name + " physics").c_str());
    if (c.big) {
      Entity* animationClass = Make("AnimationClass", (name + " class").c_str());
      Set(animationClass, "m_ianimationmodeltype", 4);
      Set(Control(attacker), "m_eanimationclass", animationClass);
    }
    Entity* victim = ActiveEnemy(victimName.c_str(), Vector(c.distance, 0, 0));
    Physics(victim)->SetName((victimName + " physics").c_str());
    Control(victim)->SetName((victimName + " control").c_str());
    Entity* state = Make("AnimationStateVG", "victim state");
    Set(Logic(victim), "m_eCurAnimState", state);
    const float target = c.prone ? c.distance - 0.3f : c.distance;
    if (c.prone) {
      // Its head below the ground: its model's head bone (bone 3) is 0.2 m down.
      const ScriptList<int32_t> bones =
          PropertyRef<ScriptList<int32_t>>(Ref(victim, "m_eCharacterVisual"), charactervisual::kBoneMapList.GetModule(),
                                           charactervisual::kBoneMapList.GetIndex())
              .Get();
      bones.Clear();
      for (int32_t type = 0; type < 23; ++type) bones.PushBack(type == charactervisual::kBoneTypeHead ? 3 : 0);
      // Its ragdoll's head (bone type 1) and upper spine (8) the nearer aimed at.
      GiveRagdoll(victim, {{"Pelvis", Vector(c.distance - 0.5f, 0, 0)}, {"Head", Vector(target, 0, 0)},
                           {"Spine1", Vector(c.distance + 0.1f, 0, 0)}});
    }
    if (c.player) Set(attacker, "m_ePlayerCtrl", m_player);
    Set(attacker, "m_tIsAttacking", true);
    Set(attacker, "m_eAttackTarget", victim);
    Set(attacker, "m_nImpactTime", 0.5f);
    Set(attacker, "m_nImpactDist", c.impactDist);
    // The attack's clip moves 0.4 m a second: 0.2 m by the impact, 0.4 x (0.5 - played) still to come.
    PlayClip(Control(attacker), Vector(0, 0, 0.4f), 0.0f, c.played);
    // A prone victim is aimed at without its body attack distance.
    const float offset = (target - (c.prone ? 0.0f : 0.25f)) - (c.impactDist - 0.2f) - 0.4f * (0.5f - c.played);
    m_kit->Step(0.05f);  // the first frame with this victim only notes it
    for (float factor : c.factors) {
      Log().clear();
      m_kit->Step(0.05f);
      const auto moveOf = [&](const std::string& who) {
        for (const std::string& line : LogOf({"command_attempt_move"})) {
          if (line.rfind(who + " physics:", 0) == 0) return MovedX(line);
        }
        ADD_FAILURE() << "no move of " << who;
        return 0.0f;
      };
      const float slide = target * offset * factor;
      EXPECT_NEAR(slide * c.share, moveOf(name), 1e-4f) << index - 1 << " " << factor;
      EXPECT_EQ(factor != 0.0f, Get<bool>(attacker, "m_tImpactSliding")) << index - 1;
      // A player's standing victim covers the other half itself.
      EXPECT_NEAR(c.player && !c.prone ? -slide * 0.5f : 0.0f, moveOf(victimName), 1e-4f) << index - 1;
    }
  }
}

TEST_F(CharacterDamageTest, RageCoolsWhileUnderControlAndItsHangTimeWaitsOtherwise) {
  Entity* hero = ActiveHero();
  Set(hero, "m_ePlayerCtrl", m_player);
  Set(hero, "m_nMaxRage", 5.0f);
  m_kit->Step(0.1f);
  // A negative cool-down fills the meter while the hero is interactive.
  Set(m_special, "m_nragecooldownpersecond", -0.5f);
  Set(hero, "m_nRageHangTime", WorldLibGameClock() + 100.0f);
  Set(hero, "m_nRage", 0.0f);
  m_kit->Step(0.1f);
  EXPECT_NEAR(0.05f, Get<float>(hero, "m_nRage"), 1e-5f);
  // Past the hang time a positive cool-down drains it.
  Set(m_special, "m_nragecooldownpersecond", 1.0f);
  Set(hero, "m_nRage", 1.0f);
  Set(hero, "m_nRageHangTime", 0.0f);
  m_kit->Step(0.1f);
  EXPECT_NEAR(0.9f, Get<float>(hero, "m_nRage"), 1e-5f);
  // Not under control: no cool-down, and the hang time moves on with the clock.
  Set(m_player, "m_tIsInputActive", false);
  const float hang = WorldLibGameClock() + 1.0f;
  Set(hero, "m_nRageHangTime", hang);
  m_kit->StepFrames(3, 0.1f);
  EXPECT_NEAR(0.9f, Get<float>(hero, "m_nRage"), 1e-5f);
  EXPECT_NEAR(hang + 0.3f, Get<float>(hero, "m_nRageHangTime"), 1e-4f);
}

TEST_F(CharacterDamageTest, TheClothStartsOnceForEveryTwoHeroFrames) {
  Entity* world = m_kit->MakeNode("PhysicsWorld", "physics world", m_kit->Scene());
  Set(m_kit->Library(24), "g_ePhysicsWorld", world);
  ActiveHero("korvane");
  // The update control zeroes the count at the start of every frame: one
  // hero alone never starts the cloth.
  m_kit->StepFrames(4, 0.05f);
  EXPECT_EQ(0, PhysicsWorldDoubleClothStarts());
  Entity* brannock = Character("brannock", 1);
  Kit().Send(brannock, "initialize_external");
  m_kit->Step(0.05f);
  const int before = PhysicsWorldDoubleClothStarts();
  m_kit->StepFrames(3, 0.05f);
  EXPECT_EQ(before + 3, PhysicsWorldDoubleClothStarts());
  EXPECT_EQ(0, Get<int32_t>(m_kit->Library(26), "g_iPlayableUpdateCount"));
  // Not a physics world: counted, never started.
  Set(m_kit->Library(24), "g_ePhysicsWorld", m_kit->MakeNode("PivotNode", "not a world", m_kit->Scene()));
  m_kit->StepFrames(2, 0.05f);
  EXPECT_EQ(before + 3, PhysicsWorldDoubleClothStarts());
}

TEST_F(CharacterDamageOnGroundTest, ADelayedCounterFiresOnceAtTheSameHeightOffSlopes) {
  struct Case {
    float targetHeight;
    bool slope;
    size_t counters;
  } const cases[] = {{0.0f, false, 1}, {0.05f, false, 1}, {1.0f, false, 0}, {0.0f, true, 0}};
  int index = 0;
  for (const Case& c : cases) {
    ClearAll();
    Answers<bool>()["visual.command_is_lod_allowed"] = true;
    // Each case on ground of its own, far from the others.
    const Vector at(40.0f * static_cast<float>(index++), 0, 0);
    Ground(at, c.slope ? 0.3f : 0.0f);
    Entity* enemy = ActiveEnemy("enemy", at);
    Frames(3, 0.05f);  // the capsule settles and probes the ground under it
    ASSERT_EQ(c.slope, Ask<bool>(Physics(enemy), "command_is_on_slope:truth")) << index - 1;
    Entity* target = m_kit->MakeNode("PivotNode", "target", m_kit->Scene());
    Set(target, "worldPos", at + Vector(1, c.targetHeight, 0));
    Kit().SendValues(enemy, "command_delayed_counter_attack(number,entity)", 0.25f, EntityRef(target));
    Log().clear();
    Frames(2, 0.1f);
    EXPECT_EQ(0u, LogOf({"command_force_counter_attack"}).size());
    Frames(5, 0.1f);
    EXPECT_EQ(c.counters, LogOf({"command_force_counter_attack"}).size()) << c.targetHeight << " " << c.slope;
    EXPECT_EQ(c.counters, LogOf({"command_force_anim_always"}).size());
    EXPECT_EQ(c.counters ? target : nullptr, Ref(enemy, "m_eNextAttackTarget"));
  }
}

// A ragdoll for the dead state: a script node whose actors have a linear
// velocity, as characterlib averages them (its one actor is itself).
struct RagdollD : ScriptModule<RagdollD> {};
const RagdollD::Property<ScriptList<EntityRef>> kRagdollActors{"actors:list(entity)", nullptr, nullptr};
const RagdollD::Property<Vector> kRagdollVelocity{"linearVelocity:vector", nullptr, nullptr};
Script* RegisterRagdoll(int index) {
  return RegisterScriptModule<RagdollD>(ScriptModuleHeader("characterRagdollPerformance", index).Base("Node"),
                                        {RootBlock<SharedRoot<RagdollD>>()});
}

class CharacterDeadTest : public CharacterDamageTest {
protected:
  CharacterDeadTest() {
    m_uses.writtenAI = true;
    m_uses.ragdoll = &RegisterRagdoll;
  }
  // A dead enemy whose ragdoll slides at speed (along x) and whose visual is ready.
  Entity* DeadEnemy(float speed) {
    Entity* enemy = ActiveEnemy("enemy");
    Entity* ragdoll = Make("characterRagdollPerformance", "ragdoll");
    Set(ragdoll, "linearVelocity", Vector(speed, 0, 0));
    Get<ScriptList<EntityRef>>(ragdoll, "actors").PushBack(EntityRef(ragdoll));
    Entity* visual = Ref(enemy, "m_eCharacterVisual");
    Set(visual, "physics", ragdoll);
    Set(enemy, "m_nHealth", 0.0f);
    NamedPropertyRef<bool>(visual, 0x7D7667ECu, true) = true;
    m_kit->Step(0.5f);
    EXPECT_EQ("StateDead", Block(enemy));
    return enemy;
  }
  // Seconds of half-second frames until the enemy became a place holder.
  float SecondsToRemoval(Entity* enemy) {
    for (int frame = 1; frame <= 100; ++frame) {
      m_kit->Step(0.5f);
      if (PlaceHolder(enemy)) return frame * 0.5f;
    }
    return -1.0f;
  }
};

// The frame that enters the dead state counts its half second already.
TEST_F(CharacterDeadTest, ASlidingBodyGoesAfterThirtySecondsAStillOneAfterThree) {
  EXPECT_FLOAT_EQ(3.0f, SecondsToRemoval(DeadEnemy(0.05f)));
  ClearAll();
  const int outgoing = Queued("_eOutgoingList", nullptr, true);
  Entity* sliding = DeadEnemy(2.0f);
  EXPECT_FLOAT_EQ(30.0f, SecondsToRemoval(sliding));
  EXPECT_EQ(outgoing + 1, Queued("_eOutgoingList", nullptr, true));
}

TEST_F(CharacterDeadTest, BelowTheKillHeightOrAtALowerLevelOfDetailASlidingBodyGoesAfterThreeSeconds) {
  Entity* kill = m_kit->MakeNode("PivotNode", "kill height", m_kit->Scene());
  Set(kill, "worldPos", Vector(0, -5, 0));
  Set(m_kit->Library(24), "worldLibDoubleKillHeight", kill);
  Entity* enemy = DeadEnemy(2.0f);
  m_kit->StepFrames(4, 0.5f);
  Set(kill, "worldPos", Vector(0, 0.5f, 0));
  EXPECT_FLOAT_EQ(3.5f, SecondsToRemoval(enemy));
  ClearAll();
  Set(kill, "worldPos", Vector(0, -5, 0));
  Entity* lowered = DeadEnemy(2.0f);
  m_kit->StepFrames(4, 0.5f);
  Kit().SendValues(lowered, "command_set_lod_level(integer)", 1);
  EXPECT_FLOAT_EQ(3.5f, SecondsToRemoval(lowered));
}

// The AI world whose mesh answers from the test (meshworld.h).
const int kMeshWorldIndex = 608;

TEST_F(CharacterDamageTest, TheAIMeshKeepsTheLastValidPositionAndTheBrainSeesWithTheFace) {
  ASSERT_NE(nullptr, RegisterMeshWorld(kMeshWorldIndex));
  Entity* world = Make("MeshWorld", "ai world", "AIWorldNode");
  ASSERT_NE(nullptr, world);
  Set(m_kit->Library(24), "g_eAIWorld", world);
  Entity* enemy = ActiveEnemy("enemy", Vector(2, 0, 1));
  Set(Physics(enemy), "worldPos", Vector(2, 0.9f, 1));
  m_kit->Step(0.1f);
  EXPECT_EQ(Vector(2, 0.9f, 1), Get<Vector>(enemy, "m_vLastValidPosition"));
  EXPECT_FLOAT_EQ(-1.0f, Get<float>(enemy, "m_nLeftAIMeshTime"));
  // Off the mesh: the time it was left is kept, the position is not.
  Set(world, "meshWorldInside", false);
  Set(Physics(enemy), "worldPos", Vector(4, 0.9f, 1));
  m_kit->Step(0.1f);
  const float left = WorldLibGameClock();
  EXPECT_FLOAT_EQ(left, Get<float>(enemy, "m_nLeftAIMeshTime"));
  m_kit->Step(0.1f);
  EXPECT_FLOAT_EQ(left, Get<float>(enemy, "m_nLeftAIMeshTime"));
  EXPECT_EQ(Vector(2, 0.9f, 1), Get<Vector>(enemy, "m_vLastValidPosition"));
  EXPECT_EQ(Vector(4, 0.9f, 1), Get<Vector>(world, "meshWorldAsked"));
  // The real brain node holds the eye 1.6 m above the root and the face's direction.
  Entity* brain = Ref(enemy, "m_eAIBrain");
  Set(enemy, "m_nFaceHeading", 0.5f);
  Set(enemy, "_nPrefFaceHeading", 0.5f);
  m_kit->Step(0.1f);
  const float face = Get<float>(enemy, "m_nFaceHeading");
  EXPECT_EQ(Vector(2, 1.6f, 1), Get<Vector>(brain, "eyePos"));
  const Vector head = Get<Vector>(brain, "headDir");
  EXPECT_NEAR(std::sin(face), head.x, 1e-5f);
  EXPECT_NEAR(std::cos(face), head.z, 1e-5f);
}

TEST_F(CharacterDamageTest, ThePhysicsNodeTakesTheFaceHeadingAsAnUpRotation) {
  Entity* hero = ActiveHero();
  Set(hero, "m_ePlayerCtrl", m_player);
  Entity* visual = Ref(hero, "m_eCharacterVisual");
  m_kit->Step(0.05f);  // the frame of the hero's start
  for (float h : {0.0f, 0.8f, -2.5f, 3.0f}) {
    Set(hero, "m_nFaceHeading", h);
    Set(hero, "_nPrefFaceHeading", h);
    NamedPropertyRef<Vector>(visual, 0xC0D593E4u, true) = Vector(1, 2, 3);
    m_kit->Step(0.05f);
    const Quat q = Get<Quat>(Physics(hero), "worldOrient");
    const float face = Get<float>(hero, "m_nFaceHeading");
    EXPECT_NEAR(face, h, 1e-5f);
    // Up to the sign a rotation keeps.
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(0.0f, q.x, 1e-5f) << h;
    EXPECT_NEAR(std::sin(-face / 2), sign * q.y, 1e-5f) << h;
    EXPECT_NEAR(0.0f, q.z, 1e-5f) << h;
    EXPECT_NEAR(std::cos(-face / 2), sign * q.w, 1e-5f) << h;
    EXPECT_EQ(Vector(0, 0, 0), NamedPropertyRef<Vector>(visual, 0xC0D593E4u, true).Get());
  }
}

// Equal as rotations (a quaternion and its negation turn alike).
void ExpectSameTurn(const Quat& expected, const Quat& actual, const std::string& what) {
  const float sign = expected.x * actual.x + expected.y * actual.y + expected.z * actual.z + expected.w * actual.w < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(expected.x, sign * actual.x, 1e-5f) << what;
  EXPECT_NEAR(expected.y, sign * actual.y, 1e-5f) << what;
  EXPECT_NEAR(expected.z, sign * actual.z, 1e-5f) << what;
  EXPECT_NEAR(expected.w, sign * actual.w, 1e-5f) << what;
}

// The paired-move checks: the pair's clips are blend sources whose tracks
// are formulas (BlendSourceTracks: track 0 the root, track 1 the
// interaction point), each in a project slot that names its game pivot and
// interact tracks.
class CharacterDamagePairedTest : public CharacterDamageAnimatedTest {
protected:
  CharacterDamagePairedTest() { m_uses.blendSourceDouble = true; }
  // A source of the pair's clip at the play position, its slot's interact
  // track the given one (-1: the clip has none).
  Entity* PairedSource(const char* name, int32_t interactTrack, float playPos) {
    Entity* slot = m_kit->Make("AnimationSlotVG", (std::string(name) + " slot").c_str(), "AnimSlot");
    Set(slot, "m_igamepivotindex", 0);
    Set(slot, "m_iinteractindex", interactTrack);
    Entity* source = Make("BlendSourceDouble", name);
    Set(source, "animSlot", slot);
    Set(source, "playPos", playPos);
    return source;
  }
  // The controller's main top page plays the source in its first layer (any
  // layers it had go); without a layer node the controller leaves the
  // source's play position as set.
  void PlayOnMainPage(Entity* control, Entity* state, Entity* source) {
    SetMainPage(control, state, Get<float>(source, "playPos"));
    const ScriptList<BankStruct> banks =
        PropertyRef<ScriptList<BankStruct>>(control, animationctrl::kBankStructList.GetModule(), animationctrl::kBankStructList.GetIndex()).Get();
    const ScriptList<PageStruct> pages = banks[0].Get().PageStructList();
    PageStruct page = pages[pages.Size() - 1].Get();
    page.AnimLayerStructList().Clear();
    page.AnimLayerStructIndexList().Clear();
    ScriptFunctionLocal<AnimLayerStruct> layer;
    layer->eAnimSlotList().Get().PushBack(Get<EntityRef>(source, "animSlot"));
    layer->eBlendSourceList().Get().PushBack(EntityRef(source));
    page.AnimLayerStructList().PushBack(layer.Get());
    page.AnimLayerStructIndexList().PushBack(0);
  }
};

TEST_F(CharacterDamagePairedTest, ASlaveIsPlacedWhereItsMastersVisualLeavesTheRestOfThePairedMove) {
  struct Case {
    bool slave;
    Vector initial;  // the master's interaction start, zero for none (its clip has no interact track)
    Vector moved;    // the master's slave offset so far: its root track's movement to the play position 0.5
  } const cases[] = {
      {true, Vector(1, 0, 2), Vector(0.5f, 0, 0.5f)},
      {true, Vector(0, 0, 0), Vector(0, 0, 0.1f)},  // the default start (0.11, 0.04, 1.12)
      {false, Vector(1, 0, 2), Vector(0.5f, 0, 0.5f)},
  };
  int index = 0;
  for (const Case& c : cases) {
    ClearAll();
    const std::string name = "slave" + std::to_string(index), masterName = "master" + std::to_string(index++);
    BlendSourceTracks().start = {Vector(0, 0, 0), c.initial};
    BlendSourceTracks().velocity = {c.moved * 2.0f, Vector(0, 0, 0)};
    BlendSourceTracks().yawRate = {0.0f, 0.0f};
    Entity* hero = ActiveEnemy(name.c_str());
    Control(hero)->SetName((name + " control").c_str());
    Physics(hero)->SetName((name + " physics").c_str());
    Entity* master = ActiveEnemy(masterName.c_str(), Vector(3, 0, 1));
    Control(master)->SetName((masterName + " control").c_str());
    Set(Physics(master), "worldPos", Vector(3, 0.5f, 1));
    Entity* masterVisual = Ref(master, "m_eCharacterVisual");
    Set(masterVisual, "worldPos", Vector(4, 0, -2));
    // Tilted as well as turned, so the order of the product shows.
    Set(masterVisual, "worldOrient", Quat(std::sin(0.2f), 0, 0, std::cos(0.2f)) * Quat(0, std::sin(0.3f), 0, std::cos(0.3f)));
    Set(Control(hero), "m_eanimationpartner", master);
    // The master plays its side of the move halfway through.
    Entity* paired = Make("AnimationStateVG", "paired");
    Entity* masterSource = PairedSource((masterName + " source").c_str(), c.initial == Vector(0, 0, 0) ? -1 : 1, 0.5f);
    PlayOnMainPage(Control(master), paired, masterSource);
    // The slave's capsule plays its own side absolutely (its volume
    // tested: the capsule leaves its target alone), its controller in slave
    // mode on the master's source when the case says so.
    Entity* own = PairedSource((name + " source").c_str(), 1, 0.5f);
    Kit().SendValues(Physics(hero), "command_goto_animation_mode(truth,truth,entity,number,truth)", true, false, EntityRef(own),
                     0.0f, false);
    if (c.slave) {
      Set(Control(hero), "m_eanimationclass", Make("AnimationClass", (name + " class").c_str()));
      Kit().SendValues(Control(hero), "command_goto_slave_mode_state(entity,entity)", EntityRef(paired), EntityRef(masterSource));
    }
    m_kit->Step(0.05f);
    ASSERT_TRUE(Ask<bool>(Physics(hero), "command_is_absolute_mode:truth")) << index - 1;
    ASSERT_EQ(c.slave, Ask<bool>(Control(hero), "command_is_in_slave_mode:truth")) << index - 1;
    NamedPropertyRef<Vector>(Physics(hero), 0x7703720Bu, true) = Vector(-7, -7, -7);
    Set(hero, "m_vMasterPosition", Vector(-7, -7, -7));
    m_kit->Step(0.05f);
    const Vector at = Get<Vector>(masterVisual, "worldPos");
    const Quat turn = Get<Quat>(masterVisual, "worldOrient");
    const Vector initial = c.initial == Vector(0, 0, 0) ? Vector(0.11f, 0.04f, 1.12f) : c.initial;
    const Vector target = c.slave ? at + turn.Rotate(initial - c.moved) : Vector(-7, -7, -7);
    const Vector placed = NamedPropertyRef<Vector>(Physics(hero), 0x7703720Bu, true).Get();
    EXPECT_NEAR(target.x, placed.x, 1e-4f) << index - 1;
    EXPECT_NEAR(target.y, placed.y, 1e-4f) << index - 1;
    EXPECT_NEAR(target.z, placed.z, 1e-4f) << index - 1;
    EXPECT_EQ(c.slave ? Get<Vector>(Physics(master), "worldPos") : Vector(-7, -7, -7), Get<Vector>(hero, "m_vMasterPosition"));
    if (c.slave) {
      ExpectSameTurn(turn * Quat(0, std::sin(-0.7853982f), 0, std::cos(-0.7853982f)),
                     NamedPropertyRef<Quat>(Physics(hero), 0x7CD3BC66u, true).Get(), "slave orientation");
    }
  }
}

float NormalizeAngle(float a) {
  while (a > kPi) a -= 2 * kPi;
  while (a < -kPi) a += 2 * kPi;
  return a;
}

// A state that holds its blend values turns the face by a quarter of the
// way from the heading the animation will end on to the stick, weighted by
// the play position's place in the window, only while the stick points
// near the direction the animation assumes (or nearly a turn from it).
TEST_F(CharacterDamageAnimatedTest, DirectionCompensationTurnsTheFaceAQuarterOfTheWayInsideItsWindow) {
  Entity* hero = ActiveHero();
  Set(hero, "m_ePlayerCtrl", m_player);
  Set(hero, "m_tDisableRotationInput", true);
  Set(m_heroDef, "m_nmaxfaceheadingspeed", 0.0f);  // no turn but the compensation's
  m_kit->Step(0.05f);
  struct Case {
    float face;      // the face heading, and the animation's base heading once the state starts
    float move;      // the stick
    float playPos;   // in the window [0.2, 0.6]
    float assume;    // the state's assumed direction, 0 for the held value
    float held;      // the control's held direction value
    float rate;      // the turn rate of the clip the controller plays
    bool hold = true;
    bool compensate = true;
  } const cases[] = {
      {0.3f, 0.9f, 0.4f, 0.2f, 5.0f, 0.4f},           // half weight, stick near the assumed direction
      {0.3f, 0.9f, 0.7f, 0.2f, 5.0f, 0.4f},           // past the window: full weight
      {0.3f, 0.9f, 0.2f, 0.2f, 5.0f, 0.4f},           // at its start: no weight
      {0.3f, 0.9f, 0.5f, 0.0f, 0.4f, -0.8f},          // the held value assumed
      {0.3f, 0.9f, 0.5f, 0.0f, 2.0f, -0.8f},          // the held value 1.4 from the stick: nothing
      {0.3f, 2.7f, 0.5f, -2.9f, 0.0f, 0.4f},          // nearly a full turn apart (5.3)
      {0.3f, 2.5f, 0.5f, 0.2f, 0.0f, 0.4f},           // between (2.3 apart): nothing
      {0.3f, 1.7f, 0.5f, 0.2f, 0.0f, 0.4f},           // 1.2 apart: turns
      {0.3f, 1.8f, 0.5f, 0.2f, 0.0f, 0.4f},           // 1.3 apart: nothing
      {0.3f, 2.5f, 0.5f, -2.9f, 0.0f, 0.4f},          // 5.1 apart: turns
      {0.3f, 2.4f, 0.5f, -2.9f, 0.0f, 0.4f},          // 5.0 apart: nothing
      {3.0f, -2.9f, 0.6f, 0.1f, 0.0f, -0.6f},         // across the wrap
      {0.3f, 0.9f, 0.4f, 0.2f, 5.0f, 0.4f, false},    // not holding its blend values
      {0.3f, 0.9f, 0.4f, 0.2f, 5.0f, 0.4f, true, false},  // not compensating
  };
  int index = 0;
  for (const Case& c : cases) {
    // A fresh state each time: the base heading is anchored on the face.
    Entity* state = Make("AnimationStateVG", ("compensated state " + std::to_string(index++)).c_str());
    Set(state, "m_tHoldBlendValues", c.hold);
    Set(state, "m_tcompensatedirection", c.compensate);
    Set(state, "m_ncompensatestart", 0.2f);
    Set(state, "m_ncompensateend", 0.6f);
    Set(state, "m_nassumedirection", c.assume);
    Set(Logic(hero), "m_eCurAnimState", state);
    Set(hero, "m_nFaceHeading", c.face);
    Set(hero, "_nPrefFaceHeading", c.face);
    Set(hero, "_nPrefMoveHeading", c.move);
    SetMainPage(Control(hero), state, c.playPos);
    SetHeldAnimationValue(Control(hero), 2, c.held);
    PlayTurn(Control(hero), c.rate, c.playPos);
    Log().clear();
    m_kit->Step(0.05f);
    // The rotation still to come at the end of the animation: the clip's
    // heading at its end less the one a frame on from the play position.
    const auto heading = [](const Quat& q) {
      const Vector f = q.Rotate(Vector(0, 0, 1));
      const float h = std::acos(std::fmax(-1.0f, std::fmin(1.0f, f.z / std::sqrt(f.x * f.x + f.z * f.z))));
      return f.x < 0.0f ? -h : h;
    };
    const float counter = NormalizeAngle(heading(AnalyticClips::OrientAt(c.rate, 1.0f, 1.0f)) -
                                         heading(AnalyticClips::OrientAt(c.rate, 1.0f, c.playPos + 0.05f)));
    const float weight = std::fmin(1.0f, std::fmax(0.0f, (c.playPos - 0.2f) / 0.4f));
    const float expected = c.face + (c.assume != 0.0f ? c.assume : c.held);
    const float apart = std::fabs(c.move - expected);
    const bool turns = c.hold && c.compensate && weight > 0.0f && (apart < kPi - 1.9f || apart > kPi + 1.9f);
    // The heading the animation ends on: the face's direction turned by
    // the up rotation of minus the counter rotation.
    const Vector ends = Quat(0, std::sin(-counter / 2), 0, std::cos(-counter / 2)).Rotate(Vector(std::sin(c.face), 0, std::cos(c.face)));
    const float delta = turns ? weight * NormalizeAngle(c.move - std::atan2(ends.x, ends.z)) * 0.25f : 0.0f;
    EXPECT_NEAR(NormalizeAngle(c.face + delta), Get<float>(hero, "m_nFaceHeading"), 1e-4f) << index - 1;
    EXPECT_NEAR(c.face + delta, Get<float>(hero, "m_nAnimationBaseHeading"), 1e-4f) << index - 1;
    EXPECT_EQ(turns ? Lines{"hero control: command_get_delta_rotation_at_playpos(1)"} : Lines(),
              LogOf({"command_get_delta_rotation_at_playpos"})) << index - 1;
  }
}

// The engine's physics system under the written body (no frames are
// simulated: what a test sets stays), the physics node an actor of it.
class CharacterOnPhysicsTest : public CharacterDamageTest {
protected:
  CharacterOnPhysicsTest() {
    m_uses.writtenAI = true;
    m_uses.physics = PhysicsKind::kFrozen;
  }
  // The character's physics node made an actor of the physics type (1: a
  // rigid body, dynamic; 4: a character controller, kinematic); its actor.
  Entity* PhysicsActor(Entity* root, int32_t physicsType = 1) {
    KeepBody(Physics(root));
    Set(Physics(root), "physicsType", physicsType);
    Set(Physics(root), "movementType", physicsType == 1 ? 2 : 1);
    return Ref(Physics(root), "actor");
  }
};

// The lead of a moving target: the velocity of its capsule's actor (a
// dynamic rigid body here, given its velocity; no frame is simulated).
class CharacterLeadTest : public CharacterOnPhysicsTest {};

TEST_F(CharacterLeadTest, AnAILeadsAMovingTargetByATenthOfASecondOfItsVelocity) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* victim = ActiveEnemy("victim", Vector(2, 0, 0));
  KeepBody(Physics(enemy));  // its capsule has a body too
  Entity* actor = PhysicsActor(victim);
  ASSERT_NE(nullptr, actor);
  Set(actor, "linearVelocity", Vector(0, 0, 10));
  Set(enemy, "m_eAttackTarget", victim);
  Kit().Send(enemy, "command_send_attack_dist_to_animation_ctrl");
  EXPECT_NEAR(std::sqrt(5.0f), AnimationValue(Control(enemy), 4), 1e-4f);
  EXPECT_NEAR(std::sqrt(5.0f), AnimationValue(Control(enemy), 24), 1e-4f);
}

// The physics node's world joint: a real joint node with its D6 joint.
// (The written body brings the engine's physics node types, the joints among them.)
class CharacterWorldJointTest : public CharacterOnPhysicsTest {
protected:
  // The joints go before the physics and the kit that registered their types.
  Entity* JointNode(const std::string& name) {
    return KeepBody(m_kit->MakeNode("EmbeddedJointNode", name.c_str(), m_kit->Scene()));
  }
};

TEST_F(CharacterWorldJointTest, ADynamicBodyInAPairedMoveTurnsItsWorldJointInsteadOfItsNode) {
  struct Case {
    int32_t movementType;
    bool partner;
    bool enabledBefore;
    bool throughJoint;
  } const cases[] = {
      {2, true, true, true},    // DYNAMIC in a paired move: the joint, rebuilt
      {2, true, false, true},   // a disabled joint comes back enabled
      {1, true, true, false},   // KINEMATIC (a character controller): the node itself
      {2, false, true, false},  // no partner: the node itself
  };
  const Quat parentBefore(std::sin(0.2f), 0, 0, std::cos(0.2f)), childBefore(0, 0, std::sin(0.3f), std::cos(0.3f));
  const Quat nodeBefore(0, 0, std::sin(0.4f), std::cos(0.4f));
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "enemy" + std::to_string(index++);
    Entity* hero = ActiveEnemy(name.c_str());
    Entity* physics = Physics(hero);
    Entity* visual = Ref(hero, "m_eCharacterVisual");
    Entity* node = JointNode(name + " world joint");
    ASSERT_NE(nullptr, node);
    Physics::D6Joint* joint = Physics::CastToD6Joint(Kit().CreateNativeEntity("D6Joint"));
    ASSERT_NE(nullptr, joint);
    Set(node, "joint", static_cast<Entity*>(joint));  // the node owns it
    ASSERT_EQ(static_cast<Entity*>(joint), Ref(node, "joint"));
    joint->SetSwing1MotionType(Physics::MOTION_FREE);
    joint->SetParentSpaceOrient(parentBefore);
    joint->SetChildSpaceOrient(childBefore);
    joint->SetEnabled(c.enabledBefore);
    NamedPropertyRef<EntityRef>(physics, 0x7E0E680Cu, true) = EntityRef(node);
    // A moving rigid body is dynamic; a character controller kinematic.
    Entity* actor = PhysicsActor(hero, c.movementType == 2 ? 1 : 4);
    ASSERT_NE(nullptr, actor);
    ASSERT_EQ(c.movementType, Get<int32_t>(actor, "movementType"));
    if (c.partner) Set(Control(hero), "m_eanimationpartner", Character((name + " partner").c_str(), 2));
    const float h = 0.8f;
    Set(hero, "m_nFaceHeading", h);
    Set(hero, "_nPrefFaceHeading", h);
    Set(physics, "worldOrient", nodeBefore);
    NamedPropertyRef<Vector>(visual, 0xC0D593E4u, true) = Vector(1, 2, 3);
    m_kit->Step(0.05f);
    const float face = Get<float>(hero, "m_nFaceHeading");
    const Quat r(0, std::sin(-face / 2), 0, std::cos(-face / 2));
    const std::string what = name + (c.throughJoint ? " through the joint" : " through the node");
    EXPECT_EQ(c.throughJoint ? 0 : Physics::MOTION_FREE, Get<int32_t>(joint, "swing1LimitType")) << what;
    ExpectSameTurn(c.throughJoint ? r : parentBefore, Get<Quat>(joint, "parentSpaceOrient"), what + " parent");
    ExpectSameTurn(c.throughJoint ? Quat(0, 0, 0, 1) : childBefore, Get<Quat>(joint, "childSpaceOrient"), what + " child");
    EXPECT_EQ(c.throughJoint || c.enabledBefore, joint->GetEnabled()) << what;
    ExpectSameTurn(c.throughJoint ? nodeBefore : r, Get<Quat>(physics, "worldOrient"), what + " node");
    EXPECT_EQ(c.throughJoint ? Vector(1, 2, 3) : Vector(0, 0, 0), NamedPropertyRef<Vector>(visual, 0xC0D593E4u, true).Get()) << what;
  }
}

TEST_F(CharacterDamageTest, SlowMotionStaysWhenSomeoneElseChangedTheMultiplier) {
  Entity* enemy = ActiveEnemy("enemy");
  Set(enemy, "m_tSlowMotionActive", true);
  Set(enemy, "m_nSlowMotionStartTime", WorldLibRealClock());
  m_kit->SetTimeMultiplier(0.5f);
  worldlibdouble::Calls().clear();
  m_kit->StepFrames(3, 0.3f);
  EXPECT_EQ(Lines(), worldlibdouble::Calls());
  EXPECT_TRUE(Get<bool>(enemy, "m_tSlowMotionActive"));
  m_kit->SetTimeMultiplier(0.25f);
  m_kit->Step(0.3f);
  EXPECT_EQ(Lines{"SetTimeMultiplier(1)"}, worldlibdouble::Calls());
}

TEST_F(CharacterDamageTest, BrannocksPowerRechargesAndHisShieldDischargesUnlessATimeIsZero) {
  Entity* brannock = Character("brannock", 1);
  Kit().Send(brannock, "initialize_external");
  Set(brannock, "m_ePlayerCtrl", m_player);
  Set(brannock, "m_nMaxElectrifyPower", 1.0f);
  m_kit->Step(0.1f);
  struct Case {
    float recharge;
    float discharge;
    float power;  // after a frame of 0.5 s from 0.2
    float shield; // after a frame of 0.5 s from 0.5
  } const cases[] = {{10.0f, 5.0f, 0.25f, 0.4f}, {0.0f, 5.0f, 0.2f, 0.4f}, {10.0f, 0.0f, 0.25f, 0.5f}};
  for (const Case& c : cases) {
    Set(m_special, "m_nelectrifyrechargetime", c.recharge);
    Set(m_special, "m_nelectrifyshielddischargetime", c.discharge);
    Set(brannock, "m_nElectrifyPower", 0.2f);
    Set(brannock, "m_nElectrifyTime", 0.5f);
    m_kit->Step(0.5f);
    EXPECT_NEAR(c.power, Get<float>(brannock, "m_nElectrifyPower"), 1e-5f) << c.recharge;
    EXPECT_NEAR(c.shield, Get<float>(brannock, "m_nElectrifyTime"), 1e-5f) << c.discharge;
  }
}

// A cloth for the heroes' blend: a script node with the cloth's blend factor.
struct ClothD : ScriptModule<ClothD> {};
const ClothD::Property<float> kClothBlend{"physicsBlendFactor:number", "1.000000", nullptr};
Script* RegisterCloth(int index) {
  return RegisterScriptModule<ClothD>(ScriptModuleHeader("Cloth_Prototype", index).Base("Node"),
                                      {RootBlock<SharedRoot<ClothD>>()});
}

class CharacterClothTest : public CharacterDamageTest {
protected:
  CharacterClothTest() {
    m_uses.writtenAI = true;
    m_uses.cloth = &RegisterCloth;
  }
};

// The character's cloth list holds the cloth at the base blend factor (as
// if its visual's body had held it when the character was enabled).
void GiveCloth(ScriptKit& kit, Entity* root, Entity* cloth, float blend) {
  ScriptFunctionLocal<ScriptList<EntityRef>> cloths;
  cloths.Get().PushBack(EntityRef(cloth));
  kit.SetPropertyValue(root, "m_eClothList", cloths.Get());
  kit.Property<ScriptList<float>>(root, "m_nClothBlendList").PushBack(blend);
}

TEST_F(CharacterClothTest, KorvanesClothBlendsInOverTheBlendTime) {
  Entity* hero = ActiveHero();
  m_kit->Step(0.25f);
  Entity* cloth = Make("Cloth_Prototype", "cape");
  GiveCloth(Kit(), hero, cloth, 0.8f);
  Set(hero, "m_nClothBlendTime", 1.0f);
  Set(hero, "m_nClothBlendElapsed", 0.0f);
  for (float expected : {0.2f, 0.4f, 0.6f, 0.8f}) {
    m_kit->Step(0.25f);
    EXPECT_NEAR(expected, Get<float>(cloth, "physicsBlendFactor"), 1e-5f);
  }
  // Blended in: the factor is left alone from then on.
  Set(cloth, "physicsBlendFactor", 0.5f);
  m_kit->Step(0.25f);
  EXPECT_FLOAT_EQ(0.5f, Get<float>(cloth, "physicsBlendFactor"));
}

// The cloths of the visual's articulated body, on the written body: real
// cloths of the engine's physics (flags pinned along their tops) in a real
// articulated body that the model fragment gives every visual it makes.
class CharacterBodyClothTest : public CharacterOnPhysicsTest {
protected:
  void SetUp() override {
    CharacterOnPhysicsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(nullptr, Physics::RegisterClothType());
    m_data = MakeFlagClothData(3, 0.2f, 0);
    m_visualMade = [this](Entity* visual) { Set(visual, "physics", m_body.Get()); };
  }
  // The body and its cloths go before the cloth type and the physics.
  void TearDown() override {
    if (m_body.Get()) Kit().DeleteEntity(m_body.Get());
    Physics::UnregisterClothType();
    CharacterOnPhysicsTest::TearDown();
  }
  // The body the visuals get: a cloth for each base blend factor, in order.
  std::vector<Entity*> BodyWithCloths(const std::vector<float>& blends) {
    Physics::ArticulatedBody* body = Physics::CastToArticulatedBody(Kit().CreateNativeEntity("ArticulatedBody"));
    std::vector<Entity*> cloths;
    if (!body) return cloths;
    m_body = EntityRef(body);
    for (size_t i = 0; i < blends.size(); ++i) {
      const std::string name = "cape " + std::to_string(i);
      if (!body->AddPivotCloth(0, static_cast<int>(i), name.c_str(), Matrix44(), m_data.get(), -1)) return cloths;
      Entity* cloth = body->GetCloth(static_cast<int>(i));
      Set(cloth, "physicsBlendFactor", blends[i]);
      cloths.push_back(cloth);
    }
    return cloths;
  }
  std::unique_ptr<ClothMeshData> m_data;
  EntityRef m_body;
};

// Enabling the character copies its visual's cloths with their blend
// factors of that moment; Korvane's then blend in from those factors.
TEST_F(CharacterBodyClothTest, TheCharacterTakesTheClothsOfItsVisualsBodyWhenItIsEnabled) {
  const std::vector<Entity*> cloths = BodyWithCloths({0.8f, 0.5f});
  ASSERT_EQ(2u, cloths.size());
  ASSERT_NE(nullptr, Physics::CastToCloth(cloths[0]));
  Entity* hero = ActiveHero();
  KeepBody(Physics(hero));  // its capsule has a body too
  ASSERT_EQ(m_body.Get(), Ref(Ref(hero, "m_eCharacterVisual"), "physics"));
  const ScriptList<EntityRef> list = Get<ScriptList<EntityRef>>(hero, "m_eClothList");
  const ScriptList<float> blends = Get<ScriptList<float>>(hero, "m_nClothBlendList");
  ASSERT_EQ(2, list.Size());
  ASSERT_EQ(2, blends.Size());
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(cloths[static_cast<size_t>(i)], list[i].Get().Get()) << i;
  EXPECT_FLOAT_EQ(0.8f, blends[0].Get());
  EXPECT_FLOAT_EQ(0.5f, blends[1].Get());
  // The real cloths blend in over the blend time from their base factors.
  m_kit->Step(0.25f);
  Set(hero, "m_nClothBlendTime", 1.0f);
  Set(hero, "m_nClothBlendElapsed", 0.0f);
  for (float share : {0.25f, 0.5f, 0.75f, 1.0f}) {
    m_kit->Step(0.25f);
    EXPECT_NEAR(share * 0.8f, Get<float>(cloths[0], "physicsBlendFactor"), 1e-5f) << share;
    EXPECT_NEAR(share * 0.5f, Get<float>(cloths[1], "physicsBlendFactor"), 1e-5f) << share;
  }
}

// A visual whose body has no cloths, or no body at all: both lists empty,
// whatever they held before.
TEST_F(CharacterBodyClothTest, WithoutClothsInTheVisualsBodyBothListsAreEmpty) {
  for (bool body : {true, false}) {
    if (body) {
      BodyWithCloths({});
      ASSERT_NE(nullptr, m_body.Get());
    }
    // Each the first hero of its playable value (Korvane, then Brannock).
    Entity* hero = Character(body ? "bare body" : "no body", body ? 0 : 1);
    GiveCloth(Kit(), hero, m_kit->MakeNode("Node", "left over"), 0.3f);
    Kit().Send(hero, "initialize_external");
    KeepBody(Physics(hero));
    m_kit->Step(0.05f);
    ASSERT_NE(nullptr, Ref(hero, "m_eCharacterVisual")) << body;
    EXPECT_EQ(body ? m_body.Get() : nullptr, Ref(Ref(hero, "m_eCharacterVisual"), "physics")) << body;
    EXPECT_EQ(0, Get<ScriptList<EntityRef>>(hero, "m_eClothList").Size()) << body;
    EXPECT_EQ(0, Get<ScriptList<float>>(hero, "m_nClothBlendList").Size()) << body;
    if (m_body.Get()) Kit().DeleteEntity(m_body.Get());
    ClearAll();
  }
}

// Brannock's cloth: one that stands for the native cloth (its blend factor
// and its external acceleration, recorded) and a ragdoll whose "Spine2" part
// is itself, spinning at its angular velocity.
struct NativeClothD : ScriptModule<NativeClothD> {};
const NativeClothD::Property<float> kNativeClothBlend{"physicsBlendFactor:number", "1.000000", nullptr};
constexpr ScriptMessage<void(Vector)> kSetExternalAcceleration{"SetExternalAcceleration(vector)"};
std::vector<Vector>& Accelerations() {
  static std::vector<Vector> accelerations;
  return accelerations;
}
struct NativeClothRoot : NativeClothD::Block<NativeClothRoot> {
  void OnSetExternalAcceleration(Vector acceleration) { Accelerations().push_back(acceleration); }
};
Script* RegisterNativeCloth(int index) {
  return RegisterScriptModule<NativeClothD>(ScriptModuleHeader("Cloth", index).Base("Node"),
                                            {RootBlock<NativeClothRoot>(),
                                             On<&NativeClothRoot::OnSetExternalAcceleration>(kSetExternalAcceleration)});
}
struct SpinningRagdollD : ScriptModule<SpinningRagdollD> {};
const SpinningRagdollD::Property<Vector> kSpin{"angularVelocity:vector", nullptr, nullptr};
const SpinningRagdollD::Property<bool> kHasSpine{"spinningRagdollHasSpine:truth", "true", nullptr};
constexpr ScriptMessage<EntityRef(ScriptText)> kGetActorByName{"getactorbyname(string):entity"};
struct SpinningRagdollRoot : SpinningRagdollD::Block<SpinningRagdollRoot> {
  void OnGetActorByName(ScriptReply<EntityRef> out, ScriptText name) {
    const bool spine = std::string(name.CStr()) == "Spine2" && Property(kHasSpine).Get();
    out = spine ? EntityRef(Self()) : EntityRef();
  }
};
Script* RegisterSpinningRagdoll(int index) {
  return RegisterScriptModule<SpinningRagdollD>(
      ScriptModuleHeader("characterRagdollPerformance", index).Base("Node"),
      {RootBlock<SpinningRagdollRoot>(), On<&SpinningRagdollRoot::OnGetActorByName>(kGetActorByName)});
}

// Brannock's physics node is a dynamic rigid body of the engine's physics
// system, whose velocity the test sets.
class BrannockClothTest : public CharacterOnPhysicsTest {
protected:
  BrannockClothTest() {
    m_uses.cloth = &RegisterNativeCloth;
    m_uses.ragdoll = &RegisterSpinningRagdoll;
    Accelerations().clear();
  }
};

// The start-up blend is the elapsed share of the blend time; a spin faster
// than 3 rad/s holds the elapsed time back (down to 0.85 of the blend time
// at 12 rad/s and above), so the next frame's blend dips below 1.
TEST_F(BrannockClothTest, TheSpinHoldsTheBlendBackAndTheFieldFollowsTheSmoothedPosition) {
  Entity* brannock = Character("brannock", 1, Vector(1, 0, 2));
  Kit().Send(brannock, "initialize_external");
  Entity* visual = Ref(brannock, "m_eCharacterVisual");
  Entity* ragdoll = Make("characterRagdollPerformance", "ragdoll");
  Set(visual, "physics", ragdoll);
  Entity* cape = Make("Cloth", "cape");
  ASSERT_NE(nullptr, cape);
  GiveCloth(Kit(), brannock, cape, 0.8f);
  Set(ragdoll, "spinningRagdollHasSpine", false);
  Entity* actor = PhysicsActor(brannock);
  ASSERT_NE(nullptr, actor);
  m_kit->Step(0.05f);  // the frame of its start, at (1, 0, 2)
  struct Case {
    float spin;  // up component of the spine's angular velocity
    bool spine;
    float from;                  // m_nClothBlendElapsed at the start, of a blend time of 1
    std::vector<float> blends;   // the start-up blend, frame by frame
    std::vector<float> elapsed;  // m_nClothBlendElapsed after each frame
  } const cases[] = {
      {12.0f, true, 1.0f, {1.0f, 0.9f, 0.9f}, {0.85f, 0.85f, 0.85f}},          // held back to 0.85, then 0.05 s on
      {-20.0f, true, 1.0f, {1.0f, 0.9f, 0.9f}, {0.85f, 0.85f, 0.85f}},         // either way round, at most 12
      {7.5f, true, 1.0f, {1.0f, 0.975f, 0.975f}, {0.925f, 0.925f, 0.925f}},    // 0.925
      {7.5f, true, 0.5f, {0.55f, 0.6f, 0.65f}, {0.55f, 0.6f, 0.65f}},          // blending in below the hold
      {2.0f, true, 0.98f, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},             // at least 3: held at the blend time
      {12.0f, false, 0.98f, {1.0f, 1.0f, 1.0f}, {1.03f, 1.03f, 1.03f}},        // no spine: no hold
  };
  const Vector visualAt(0.5f, 0.2f, -1.0f);
  const Quat visualTurn(0, std::sin(0.35f), 0, std::cos(0.35f));
  Set(brannock, "m_nClothFieldSideScale", 3.0f);
  Set(brannock, "m_nClothFieldForwardScale", 2.0f);
  Set(brannock, "m_nClothFieldHeight", 1.5f);
  Vector smoothed(1, 0, 2);
  Vector at(1, 0, 2);
  for (const Case& c : cases) {
    Set(ragdoll, "angularVelocity", Vector(0.5f, c.spin, -0.5f));
    Set(ragdoll, "spinningRagdollHasSpine", c.spine);
    Set(brannock, "m_nClothBlendTime", 1.0f);
    Set(brannock, "m_nClothBlendElapsed", c.from);
    for (size_t frame = 0; frame < c.blends.size(); ++frame) {
      const float blend = c.blends[frame];
      // The character moves on every frame; the field follows the smoothed position.
      at = at + Vector(0.4f, 0.1f, -0.3f);
      Set(brannock, "worldPos", at);
      Set(visual, "worldPos", visualAt);
      Set(visual, "worldOrient", visualTurn);
      Set(actor, "linearVelocity", at);
      ASSERT_EQ(at, Get<Vector>(actor, "linearVelocity"));
      Accelerations().clear();
      m_kit->Step(0.05f);
      EXPECT_NEAR(blend * 0.8f, Get<float>(cape, "physicsBlendFactor"), 1e-5f) << c.spin << " " << c.spine;
      EXPECT_NEAR(c.elapsed[frame], Get<float>(brannock, "m_nClothBlendElapsed"), 1e-5f) << c.spin << " " << c.spine;
      smoothed = at * 0.25f + smoothed * 0.75f;
      const Quat back(-visualTurn.x, -visualTurn.y, -visualTurn.z, visualTurn.w);
      const Vector local = back.Rotate(smoothed - visualAt);
      const Vector field = visualAt + visualTurn.Rotate(Vector(local.x * 3.0f, 1.5f, local.z * 2.0f));
      ASSERT_EQ(1u, Accelerations().size());
      EXPECT_NEAR(field.x - at.x, Accelerations()[0].x, 1e-3f) << c.spin;
      EXPECT_NEAR(field.y - at.y, Accelerations()[0].y, 1e-3f) << c.spin;
      EXPECT_NEAR(field.z - at.z, Accelerations()[0].z, 1e-3f) << c.spin;
      EXPECT_EQ(at, Get<Vector>(brannock, "m_vOldVelocity"));
    }
  }
}

}  // namespace characterroottest

namespace characterroottest {

// A root behaviour script the AI definition names: it counts its command_init.
struct BehaviorScriptD : ScriptModule<BehaviorScriptD> {};
struct BehaviorScriptRoot : BehaviorScriptD::Block<BehaviorScriptRoot> {
  void OnInit(EntityRef) {}
};
constexpr ScriptMessage<void(EntityRef)> kBehaviorInit{"command_init(eCharacterRoot:entity)"};
Script* RegisterBehaviorScript(int index) {
  return RegisterScriptModule<BehaviorScriptD>(ScriptModuleHeader("TestRootBehavior", index).Base("Node"),
                                               {RootBlock<BehaviorScriptRoot>(), On<&BehaviorScriptRoot::OnInit>(kBehaviorInit)});
}
const int kBehaviorScriptIndex = 196;

// Building the sub-systems reads the AI definition's behaviour names and the
// animation class's model type by the names their modules declare, and hands
// the visual the override model with the head character asked for.
class CharacterRootBuildTest : public CharacterRootTest {
protected:
  void BeforeStart() override {
    m_kit->OverrideModule(kBehaviorScriptIndex, &RegisterBehaviorScript);
    m_kit->UseWrittenModule(278);  // AnimationClassVG's parent
  }
};

TEST_F(CharacterRootBuildTest, TheAiDefinitionsBehaviourScriptsBecomeTheHandlersRootBehaviours) {
  Entity* ai = Make("AiDef", "ai def", "Node", CastToNodeClass(m_enemyDef));
  Set(ai, "m_sMainBehavior", ScriptText("TestRootBehavior"));
  Set(ai, "m_sSecondaryBehavior", ScriptText("TestRootBehavior"));
  Entity* enemy = ActiveEnemy("enemy");
  Entity* handler = Ref(enemy, "m_eBehaviorHandler");
  ASSERT_NE(nullptr, handler);
  // The fragment's own root behaviour, then the definition's two.
  EXPECT_EQ(3, Kit().CountReceived(handler, "command_add_root_behavior(entity)"));
  ASSERT_EQ(3, Get<ScriptList<EntityRef>>(handler, "_RootBehaviorList").Size());
  int behaviours = 0;
  for (Node* child = CastToNodeClass(handler)->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (std::string("TestRootBehavior") != child->GetType()->GetScript()->GetName().CStr()) continue;
    EXPECT_EQ(1, Kit().CountReceived(child, "command_init(entity)"));
    ++behaviours;
  }
  EXPECT_EQ(2, behaviours);
}

TEST_F(CharacterRootBuildTest, ABrannockOrAnOverrideModelReachesTheVisualWithAllFourArguments) {
  // A Brannock without an override model: the visual's own head models go.
  Entity* brannock = Character("brannock", 1);
  Log().clear();
  Kit().Send(brannock, "initialize_external");
  m_kit->Step(0.1f);
  ASSERT_NE(nullptr, Physics(brannock));
  EXPECT_EQ((Lines{"visual: command_set_override_model(null,true,false,brannock)"}), LogOf({"command_set_override_model"}));
  // An enemy whose definition's collection answers a model: the collection's part too.
  Entity* collection = Make("CharacterModelCollection", "collection");
  Entity* model = m_kit->MakeNode("Node", "override model");
  Get<ScriptList<EntityRef>>(collection, "_eCharacterModelList").PushBack(EntityRef(model));
  Get<ScriptList<int32_t>>(collection, "_iModelInstanceCount").PushBack(0);
  Set(m_enemyDef, "m_eoverridemodelcollection", collection);
  Log().clear();
  ActiveEnemy("enemy");
  EXPECT_EQ((Lines{"visual: command_set_override_model(override model,true,true,enemy)"}), LogOf({"command_set_override_model"}));
}

TEST_F(CharacterRootBuildTest, AnAnimationClassOfTheBigModelTypesMakesTheCharacterBig) {
  Entity* enemy = ActiveEnemy("enemy");
  Entity* animationClass = Make("AnimationClassVG", "class");
  ASSERT_NE(nullptr, animationClass->GetType()->GetScript());
  Set(Control(enemy), "m_eanimationclass", animationClass);
  const struct {
    int32_t type;
    bool big;
  } cases[] = {{0, false}, {3, false}, {4, true}, {5, true}, {6, false}};
  for (const auto& c : cases) {
    Set(animationClass, "m_ianimationmodeltype", c.type);
    EXPECT_EQ(c.big, Ask<bool>(enemy, "command_is_big:truth")) << c.type;
  }
}

}  // namespace characterroottest

namespace characterroottest {

// The same build on the written CharacterVisual: an UNDERBOSS definition
// without an override model has the visual start its head control.
class CharacterRootWrittenVisualTest : public CharacterRootBuildTest {
protected:
  void BeforeStart() override {
    CharacterRootBuildTest::BeforeStart();
    m_kit->UseWrittenModule(151);
  }
};

TEST_F(CharacterRootWrittenVisualTest, AnUnderbossDefinitionHasTheVisualStartItsHeadControl) {
  m_fragments->Add("chars/boss model.fragment",
                   {{{"CharacterVisual", "Character", "visual", -1},
                     {kAnimationCtrlScript, "Node", "control", 0},
                     {"AnimationData", "Node", kAnimationDataName, 1},
                     {"CharacterHeadCtrl", "Node", "HeadCtrl", 0}},
                    [this](const std::vector<Entity*>& made) {
                      StartAnimationCtrl(*m_kit, made[1]);
                      Set(made[0], "m_eAnimationCtrl", made[1]);
                      Set(made[0], "m_eanimationdata", made[2]);
                    }});
  Set(m_enemyDef, "m_emodelfragment", FragmentDefinition("boss model fragment", "chars/boss model.fragment", false));
  Set(m_enemyDef, "m_icharactertype", 25);
  Entity* enemy = ActiveEnemy("enemy");
  Entity* visual = Ref(enemy, "m_eCharacterVisual");
  ASSERT_NE(nullptr, visual);
  Entity* head = Ref(visual, "m_eHeadCtrl");
  ASSERT_NE(nullptr, head);
  EXPECT_STREQ("HeadCtrl", head->GetName());
  EXPECT_EQ(1, Kit().CountReceived(head, "command_init"));
  EXPECT_EQ(enemy, Ref(visual, "m_eCharacterRoot"));
}

}  // namespace characterroottest
