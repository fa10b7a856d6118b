// TriggerActionCharacter (375): the target table, each operation on
// recording stand-ins for the character root, the spawner and the
// characters' behaviour handlers, the children after the operation, and
// the editor's captions and automatic name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kernel/scenegraph/pivotnode.h"
#include "tests/game/triggers/triggerfixture.h"
#include "tests/support/registrationcheck.h"

namespace triggertest {
namespace {

const int kTacRecorderIndex = 606;
Lines* g_tacCalls = nullptr;

// An empty reference and an entity without a name both become "null", so a missing argument shows
// in the expected lines as a word: an animation call without its third entity reads "brannock anim
// spot plain null 7".
std::string TacName(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
// Default stream formatting drops trailing zeros, so the expected texts hold "2.5", "42.5" and "0"
// where std::to_string would give "2.500000".
std::string TacNumber(float v) {
  std::ostringstream out;
  out << v;
  return out.str();
}
// Builds one line from the receiver's name, a space and the call, such as "enemy teleport 1,2,3
// 0". The list pointer is used without a check, so it must be set before a message can arrive.
void TacRecord(Entity* self, const std::string& what) { g_tacCalls->push_back(TacName(EntityRef(self)) + " " + what); }

// CharacterRoot stand-in: records what the action tells a character.
struct TacCharacter : ScriptModule<TacCharacter> {};
const TacCharacter::Property<int32_t> kTacCharacterType{"_iCharacterType:integer", "0", nullptr};
const TacCharacter::Property<EntityRef> kTacAnimationCtrl{"m_eAnimationCtrl:entity", nullptr, nullptr};
const TacCharacter::Property<EntityRef> kTacBehaviorHandler{"m_eBehaviorHandler:entity", nullptr, nullptr};
// Character() fills this in, and the damage row depends on it: the enemy has 42.5 health and is
// expected to be dealt 42.5 damage.
const TacCharacter::Property<float> kTacHealth{"m_nHealth:number", "0", nullptr};
struct TacCharacterRoot : TacCharacter::Block<TacCharacterRoot> {
  // Of the orientation only the y component is recorded, which is the last number in "enemy
  // teleport 1,2,3 0"; a change in x, z or w would not show in the list.
  void OnTeleport(Vector v, Quat q) {
    TacRecord(Self(), "teleport " + TacNumber(v.x) + "," + TacNumber(v.y) + "," + TacNumber(v.z) + " " + TacNumber(q.y));
  }
  void OnGiveDamage(ScriptReply<bool> out, CharacterDamageStruct d) {
    TacRecord(Self(), "damage " + TacNumber(d.nDamage()) + " by " + TacName(d.eInflictor()) + " id " +
                          std::to_string(d.iUniqueAttackId().Get()) + " stun " + TacNumber(d.nStunDuration()));
    out = true;
  }
  void OnPlayAnim(EntityRef a, EntityRef b, EntityRef c, int32_t anim) {
    TacRecord(Self(), "anim " + TacName(a) + " " + TacName(b) + " " + TacName(c) + " " + std::to_string(anim));
  }
  void OnFollow(EntityRef pivot, float distance, bool align) {
    TacRecord(Self(), "follow " + TacName(pivot) + " " + TacNumber(distance) + (align ? " aligned" : ""));
  }
  void OnLookAt(EntityRef pivot, float duration) { TacRecord(Self(), "look " + TacName(pivot) + " " + TacNumber(duration)); }
  void OnForce(int32_t type, float duration) {
    TacRecord(Self(), "force " + std::to_string(type) + " " + TacNumber(duration));
  }
  void OnActivate() { TacRecord(Self(), "activate"); }
  void OnDeactivate() { TacRecord(Self(), "deactivate"); }
};
constexpr ScriptMessage<void(Vector, Quat)> kTacTeleport{"command_teleport(vPos:vector,qOrient:quaternion)"};
constexpr ScriptMessage<bool(CharacterDamageStruct)> kTacGiveDamage{"command_give_damage(damStruct:CharacterDamageStruct):truth"};
constexpr ScriptMessage<void(EntityRef, EntityRef, EntityRef, int32_t)> kTacPlayAnim{
    "command_play_specific_anim(a:entity,b:entity,c:entity,i:integer)"};
constexpr ScriptMessage<void(EntityRef, float, bool)> kTacFollow{"command_follow_pivot(p:entity,n:number,t:truth)"};
constexpr ScriptMessage<void(EntityRef, float)> kTacLookAt{"command_look_at_pivotnode(p:entity,n:number)"};
constexpr ScriptMessage<void(int32_t, float)> kTacForce{"command_force_movement_type(i:integer,n:number)"};
constexpr ScriptMessage<void()> kTacActivate{"command_character_activate"};
constexpr ScriptMessage<void()> kTacDeactivate{"command_character_deactivate"};
// The module index comes from the caller, because the kit calls this function to fill the slot it
// overrides. The name registered is "CharacterRoot", the one Character() later passes to Make, and
// the base is PivotNode to match the node created there.
Script* RegisterTacCharacter(int index) {
  using B = TacCharacterRoot;
  return RegisterScriptModule<TacCharacter>(
      ScriptModuleHeader("CharacterRoot", index).Base("PivotNode"),
      {RootBlock<B>(), On<&B::OnTeleport>(kTacTeleport), On<&B::OnGiveDamage>(kTacGiveDamage), On<&B::OnPlayAnim>(kTacPlayAnim),
       On<&B::OnFollow>(kTacFollow), On<&B::OnLookAt>(kTacLookAt), On<&B::OnForce>(kTacForce),
       On<&B::OnActivate>(kTacActivate), On<&B::OnDeactivate>(kTacDeactivate)});
}
// CharacterSpawner stand-in.
struct TacSpawner : ScriptModule<TacSpawner> {};
struct TacSpawnerRoot : TacSpawner::Block<TacSpawnerRoot> {
  void OnActivate() { TacRecord(Self(), "activate"); }
  void OnDeactivate() { TacRecord(Self(), "deactivate"); }
};
Script* RegisterTacSpawner(int index) {
  using B = TacSpawnerRoot;
  return RegisterScriptModule<TacSpawner>(ScriptModuleHeader("CharacterSpawner", index).Base("Node"),
                                          {RootBlock<B>(), On<&B::OnActivate>(kTacActivate), On<&B::OnDeactivate>(kTacDeactivate)});
}
// A behaviour handler or character group: records what it is told.
struct TacRecorder : ScriptModule<TacRecorder> {};
const TacRecorder::Property<int32_t> kTacStateOfMind{"m_iStateOfMind:integer", "0", nullptr};
struct TacRecorderRoot : TacRecorder::Block<TacRecorderRoot> {
  void OnUse(EntityRef u) { TacRecord(Self(), "use " + TacName(u)); }
  void OnStop() { TacRecord(Self(), "stop forced state"); }
  void OnLeaving(EntityRef c) { TacRecord(Self(), "leaving " + TacName(c)); }
  void OnEntering(EntityRef c) { TacRecord(Self(), "entering " + TacName(c)); }
};
constexpr ScriptMessage<void(EntityRef)> kTacUse{"command_use(u:entity)"};
constexpr ScriptMessage<void()> kTacStop{"command_stop_forced_state"};
constexpr ScriptMessage<void(EntityRef)> kTacLeaving{"command_leaving_zone(c:entity)"};
constexpr ScriptMessage<void(EntityRef)> kTacEntering{"command_entering_zone(c:entity)"};

const char* const kTacStandIn = "nothing (written; a recording stand-in for isolation)";

class CharacterActionTest : public TriggerTest {
protected:
  // The overrides must be in place before the kit starts, hence this hook and not SetUp. 179 is
  // the slot of the character module and 174 that of the spawner.
  void BeforeStart(GameModuleKit& kit) override {
    kit.OverrideWithStrictDouble(179, &RegisterTacCharacter, kTacStandIn);
    kit.OverrideWithStrictDouble(174, &RegisterTacSpawner, kTacStandIn);
  }
  void SetUp() override {
    TriggerTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before the kit is used.
    if (HasFatalFailure()) return;
    g_tacCalls = &m_calls;
    using B = TacRecorderRoot;
    // The recorder replaces no module of the game, so it can be registered once the kit runs, but
    // it must come before the first Character() call, which makes a recorder as the behaviour
    // handler.
    ASSERT_NE(nullptr, RegisterScriptModule<TacRecorder>(ScriptModuleHeader("TacRecorder", kTacRecorderIndex).Base("Node"),
                                                         {RootBlock<B>(), On<&B::OnUse>(kTacUse), On<&B::OnStop>(kTacStop),
                                                          On<&B::OnLeaving>(kTacLeaving), On<&B::OnEntering>(kTacEntering)}));
    m_hero[0] = Character("korvane", 100.0f);
    m_hero[1] = Character("brannock", 80.0f);
    // The heroes enter the playable list in the order korvane, brannock. The rows with target type
    // 2 expect korvane and those with type 3 expect brannock, so keep this order. The enemy stays
    // out of the list.
    for (Entity* hero : m_hero)
      Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(hero));
    m_enemy = Character("enemy", 42.5f);
  }
  void TearDown() override {
    g_tacCalls = nullptr;
    TriggerTest::TearDown();
  }
  // Each character gets its own handler named after it, so a call to the handler reads "korvane
  // behaviour use lever" while one to the character itself starts with just "korvane". Without a
  // parent the character goes directly under the scene.
  Entity* Character(const char* name, float health, Entity* parent = nullptr) {
    Entity* c = m_kit->Make("CharacterRoot", name, "PivotNode", parent ? CastToNodeClass(parent) : m_kit->Scene());
    Kit().SetPropertyValue(c, "m_nHealth", health);
    Entity* handler = Make("TacRecorder", (std::string(name) + " behaviour").c_str());
    Kit().SetPropertyValue(c, "m_eBehaviorHandler", EntityRef(handler));
    return c;
  }
  // An action with one plain child action under a folder, started.
  Entity* Action(int32_t operation, int32_t targetType = 1) {
    Entity* folder = Group("folder");
    Entity* action = Make("TriggerActionCharacter", "action", folder);
    Make("TriggerActionBase", "child", action);
    Kit().SetPropertyValue(action, "m_iactiontype", operation);
    Kit().SetPropertyValue(action, "m_itargettype", targetType);
    // Starting the folder also covers the action and its child. Tests set targets and even change
    // the operation after this point, so the action has to read those properties when it fires.
    // Each call builds a new folder, and earlier actions stay in the scene unfired.
    Start(folder);
    return action;
  }
  // Callers compare the lists right after this without stepping a frame, so the operation and the
  // firing of the children must both finish within the send.
  void Fire(Entity* action, Entity* activator) {
    Kit().SendValues(action, "command_fire_action(entity)", EntityRef(activator));
  }
  Entity* Pivot(const char* name, const Vector& at) {
    Entity* p = m_kit->MakeNode("PivotNode", name, m_kit->Scene());
    static_cast<PivotNode*>(p)->GetTransform().SetLocalPosition(at, 0);
    return p;
  }

  Lines m_calls;
  Entity* m_hero[2] = {nullptr, nullptr};
  Entity* m_enemy = nullptr;
};

// Each row: operation, target type, whom target1 / target2 / target3
// name, the activator, what the characters were told; the child fires after
// the operation in every row.
struct TacCase {
  // The rows fill these members by position, so a new member or another order means changing every
  // row.
  int32_t operation;
  int32_t targetType;
  const char* target1;
  const char* target2;
  const char* target3;
  const char* activator;
  Lines told;
};

// The rows cover both hits and misses. With operation 3, an empty target1 lets the target type
// choose, so the enemy as activator follows the spot; with "plain" as target1 nothing is told,
// although the activator is a character. An empty list in a row means the operation finds nothing
// to act on, yet the child must still fire.
TEST_F(CharacterActionTest, EachOperationReachesItsCharacterThenTheChildrenFire) {
  Entity* spot = Pivot("spot", Vector(1, 2, 3));
  Entity* folder = Make("TacRecorder", "group folder");
  Entity* use = Make("TriggerUse", "lever");
  Entity* plain = Group("plain");
  // A name that is not listed here gives null just like an empty one, so a misspelt target in a
  // row would act as a missing target.
  auto byName = [&](const char* name) -> Entity* {
    const std::string n = name ? name : "";
    if (n == "korvane") return m_hero[0];
    if (n == "brannock") return m_hero[1];
    if (n == "enemy") return m_enemy;
    if (n == "spot") return spot;
    if (n == "group folder") return folder;
    if (n == "lever") return use;
    if (n == "plain") return plain;
    return nullptr;
  };
  const TacCase cases[] = {
      {0, 1, nullptr, "spot", nullptr, "enemy", {"enemy teleport 1,2,3 0"}},
      {0, 3, "brannock", "spot", nullptr, "enemy", {"brannock teleport 1,2,3 0"}},
      {0, 1, nullptr, "plain", nullptr, "enemy", {}},
      {2, 1, "spot", "plain", nullptr, "brannock", {"brannock anim spot plain null 7"}},
      {2, 2, "spot", nullptr, "enemy", "brannock", {"korvane anim spot null enemy 7"}},
      {3, 1, nullptr, "spot", nullptr, "enemy", {"enemy follow spot 2.5 aligned"}},
      {3, 1, "plain", "spot", nullptr, "enemy", {}},
      {3, 3, nullptr, "spot", nullptr, "enemy", {"brannock follow spot 2.5 aligned"}},
      {3, 1, "enemy", nullptr, nullptr, "korvane", {}},
      {4, 1, "brannock", nullptr, nullptr, "enemy", {"enemy damage 42.5 by action id -1 stun 0"}},
      {4, 1, nullptr, nullptr, nullptr, nullptr, {}},
      {6, 1, "enemy", "spot", nullptr, "enemy", {}},
      {9, 2, nullptr, "spot", nullptr, "enemy", {"korvane look spot 2.5"}},
      {10, 1, "enemy", "spot", nullptr, "korvane", {"enemy look null 0"}},
      {11, 1, "group folder", nullptr, nullptr, "brannock", {"group folder leaving brannock"}},
      {12, 1, "group folder", nullptr, nullptr, "brannock", {"group folder entering brannock"}},
      {12, 1, nullptr, nullptr, nullptr, "brannock", {}},
      {13, 1, nullptr, "lever", nullptr, "korvane", {"korvane behaviour use lever"}},
      {13, 1, "brannock", "lever", nullptr, "korvane", {"brannock behaviour use lever"}},
      {13, 1, "brannock", "plain", nullptr, "korvane", {}},
      {13, 1, "plain", "lever", nullptr, "korvane", {}},
      {14, 1, "enemy", nullptr, nullptr, "korvane", {"enemy force 7 2.5"}},
      {15, 3, nullptr, nullptr, nullptr, "korvane", {"brannock behaviour stop forced state"}},
      {15, 1, "plain", nullptr, nullptr, "korvane", {}},
  };
  for (const TacCase& k : cases) {
    Entity* action = Action(k.operation, k.targetType);
    Kit().SetPropertyValue(action, "m_etarget1", EntityRef(byName(k.target1)));
    Kit().SetPropertyValue(action, "m_etarget2", EntityRef(byName(k.target2)));
    Kit().SetPropertyValue(action, "m_etarget3", EntityRef(byName(k.target3)));
    // Every row gets the same three values, so they can be recognised in the calls: 7 as animation
    // or movement type, 2.5 as distance or duration, true as "aligned". Operation 10 expects "look
    // null 0", which shows that it uses neither the spot nor the 2.5.
    Kit().SetPropertyValue(action, "m_iinteger1", 7);
    Kit().SetPropertyValue(action, "m_nnumber1", 2.5f);
    Kit().SetPropertyValue(action, "m_ttruth1", true);
    // Both lists are shared by all rows and must be emptied just before firing, or lines of the
    // previous row would be compared again.
    m_calls.clear();
    Fired().clear();
    Fire(action, byName(k.activator));
    const std::string activator = k.activator ? k.activator : "null";
    EXPECT_EQ(k.told, m_calls) << "operation " << k.operation << " target type " << k.targetType;
    EXPECT_EQ((Lines{"action(" + activator + ")", "child(" + activator + ")"}), Fired()) << "operation " << k.operation;
  }
  // A disabled action does nothing at all.
  Entity* off = Action(4);
  Kit().SetPropertyValue(off, "enabled", false);
  m_calls.clear();
  Fired().clear();
  Fire(off, m_enemy);
  EXPECT_EQ(Lines{}, m_calls);
  EXPECT_EQ(Lines{"action(enemy)"}, Fired());
}

// SET_AI_STATE writes the state of mind of a target that has one.
TEST_F(CharacterActionTest, TheStateOfMindIsSetWhereThereIsOne) {
  Entity* agent = Make("TacRecorder", "agent");
  Entity* action = Action(1);
  Kit().SetPropertyValue(action, "m_iinteger1", 1);
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(agent));
  Fire(action, m_hero[0]);
  EXPECT_EQ(1, Kit().Property<int32_t>(agent, "m_iStateOfMind"));
  // The same action now aims at a character without the property. The write is skipped and the
  // child fires all the same, so the fired list, which is not cleared in between, ends with two
  // pairs.
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(m_enemy));
  Fire(action, m_hero[0]);
  EXPECT_EQ(Lines{}, m_calls) << "no state of mind: nothing";
  EXPECT_EQ((Lines{"action(korvane)", "child(korvane)", "action(korvane)", "child(korvane)"}), Fired());
}

// DEACTIVATE stops at a spawner (its characters keep their state), ACTIVATE
// reaches the spawner and the characters below it, depth first.
TEST_F(CharacterActionTest, ActivationWalksTheHierarchyAndASpawnerSwitchedOffKeepsItsCharacters) {
  // The tree is top with loose and spawner below it, then spawned and inner below the spawner, and
  // deep below inner. The plain group inner records nothing itself but has to be passed through to
  // reach deep.
  Entity* top = Group("top");
  Entity* loose = Character("loose", 1.0f, top);
  (void)loose;
  Entity* spawner = Make("CharacterSpawner", "spawner", top);
  Character("spawned", 1.0f, spawner);
  Entity* inner = Group("inner", spawner);
  Character("deep", 1.0f, inner);
  Entity* action = Action(8);
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(top));
  Fire(action, nullptr);
  // Operation 8 tells loose and the spawner; spawned and deep are missing because the walk does
  // not go below a spawner when deactivating.
  EXPECT_EQ((Lines{"loose deactivate", "spawner deactivate"}), m_calls);
  m_calls.clear();
  Kit().SetPropertyValue(action, "m_iactiontype", 5);
  Fire(action, nullptr);
  EXPECT_EQ((Lines{"loose activate", "spawner activate", "spawned activate", "deep activate"}), m_calls);
  m_calls.clear();
  // With no target1 the activating operation does nothing, and it does not fall back to the
  // activator, which is why a real character is passed here.
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef());
  Fire(action, m_enemy);
  EXPECT_EQ(Lines{}, m_calls);
}

TEST_F(CharacterActionTest, TheEditorShowsTheOperationsFieldsAndNamesTheNode) {
  Entity* action = Action(3);
  // Filter is expected to answer in the order of these names, one entry for each, with the caption
  // in quotes or the word hidden or readonly after it. A name added here needs an entry in both
  // expected lists.
  const std::vector<std::string> names = {"name", "_nDelay", "m_iactiontype", "m_itargettype", "m_etarget1",
                                          "m_etarget2", "m_etarget3", "m_nnumber1", "m_ttruth1", "m_ttruth2"};
  EXPECT_EQ((Lines{"name", "_nDelay readonly", "m_iactiontype", "m_itargettype 'Target type'", "m_etarget1 'Character'",
                   "m_etarget2 'Follow Pivot'", "m_etarget3 hidden", "m_nnumber1 'Distance to Pivot'",
                   "m_ttruth1 'Align to pivot z-axis'", "m_ttruth2 hidden"}),
            Filter(action, names));
  EXPECT_EQ("CharacterAction_FOLLOW_PIVOT", Kit().TextProperty(action, "autoName"));
  // Changing the operation on the same action must change captions, hidden fields and the
  // automatic name together: the target type disappears, and target2 turns from 'Follow Pivot'
  // into 'Use trigger'.
  Kit().SetPropertyValue(action, "m_iactiontype", 13);
  EXPECT_EQ((Lines{"name", "_nDelay readonly", "m_iactiontype", "m_itargettype hidden", "m_etarget1 'Character (a player)'",
                   "m_etarget2 'Use trigger'", "m_etarget3 hidden", "m_nnumber1 hidden", "m_ttruth1 hidden", "m_ttruth2 hidden"}),
            Filter(action, names));
  EXPECT_EQ("CharacterAction_USE", Kit().TextProperty(action, "autoName"));
}

}  // namespace
}  // namespace triggertest
