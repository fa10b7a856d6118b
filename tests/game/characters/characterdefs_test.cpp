// The character definitions (CharacterDef 168, CharacterEffectDef 167,
// CharacterSoundDef 175, CharacterSpecialDef 173) with the written effect
// control (60, held by EffectsLib 22; what it is asked to fire is watched),
// against strict doubles of the speak control (203,
// SpeakLib 21), the level scene control (296, held by the written
// SceneCtrlLib 13), a model
// collection (162) and a weapon (231), with the written character root (179).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterexpectations.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace characterdefstest {

// One command_fire_effect as it reached the effect control, decoded from the message cells by the
// watch set up in SetUp. The watch fills it by position, so the order of the fields must stay in
// step with that initializer.
struct Fired {
  std::string effect;
  Entity* character;
  Vector position;
  float weight;
};
// These are globals because the handlers of the level double are registered without any link to
// the fixture. They outlive a test, so SetUp resets them; -100 is a type no test asks for, so an 8
// seen later proves that a handler ran.
std::vector<Fired> g_fired;
Entity* g_levelModel = nullptr;
int32_t g_askedType = -100;

// A null entity or a missing name reads as "null", so an unexpected empty reference shows up as a
// readable mismatch in a list of names instead of building a string from a null pointer.
std::string NameOf(EntityRef e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }

struct LevelCtrlDouble : ScriptModule<LevelCtrlDouble> {};
constexpr ScriptMessage<EntityRef(int32_t)> kLevelOverride{"command_get_override_model(iCharacterType:integer):entity"};
constexpr ScriptMessage<EntityRef(int32_t)> kLevelHead{"command_get_head_model(iCharacterType:integer):entity"};
// Both queries record the character type they were asked for and answer with the same
// g_levelModel. A test can therefore check what the definition passed on as well as what it
// returned.
struct LevelCtrlRoot : LevelCtrlDouble::Block<LevelCtrlRoot> {
  void OnOverride(ScriptReply<EntityRef> out, int32_t type) {
    g_askedType = type;
    out = EntityRef(g_levelModel);
  }
  void OnHead(ScriptReply<EntityRef> out, int32_t type) {
    g_askedType = type;
    out = EntityRef(g_levelModel);
  }
};
template <typename M>
Script* Library(const char* name, int index) {
  return RegisterScriptModule<M>(ScriptModuleHeader(name, index).Base("Node").Library(), {RootBlock<SharedRoot<M>>()});
}
Script* RegisterLevelCtrl(int index) {
  return RegisterScriptModule<LevelCtrlDouble>(ScriptModuleHeader("LevelSceneCtrl", index).Base("Node"),
                                               {RootBlock<LevelCtrlRoot>(), On<&LevelCtrlRoot::OnOverride>(kLevelOverride),
                                                On<&LevelCtrlRoot::OnHead>(kLevelHead)});
}

const char* const kEffectNames[] = {"head fast", "head heavy", "head uber", "head wood", "head steel", "head kill",
                                    "body fast", "body heavy", "body uber", "body wood", "body steel", "body kill",
                                    "sharp", "stun", "knockdown", "block"};
// Runs parallel to kEffectNames: index i of one belongs to index i of the other, as with "head
// wood" and "_eheadweaponwood" at index 3. Reordering only one of them would make the tests expect
// the wrong effect names.
const char* const kEffectProperties[] = {"_eheadfast", "_eheadheavy", "_eheaduber", "_eheadweaponwood",
                                         "_eheadweaponsteel", "_eheadkill", "_ebodyfast", "_ebodyheavy",
                                         "_ebodyuber", "_ebodyweaponwood", "_ebodyweaponsteel", "_ebodykill",
                                         "_esharpweapon", "_estun", "_eknockdown", "_eblock"};

class CharacterDefsTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_fired.clear();
    g_levelModel = nullptr;
    g_askedType = -100;
    m_kit.reset(new GameModuleKit());
    m_kit->OverrideWithStrictDouble(296, &RegisterLevelCtrl, "the levels issue that writes LevelSceneCtrl");
    ASSERT_TRUE(m_kit->Start());
    // The written controller publishes itself in the written EffectsLib; what
    // it is asked to fire is kept.
    m_effectCtrl = m_kit->Make("EffectCtrl", "effects");
    m_kit->Kit().SetPropertyValue(m_kit->Library(22), "g_eEffectCtrl", EntityRef(m_effectCtrl));
    const uint32_t fire = ScriptMessageId(
        "command_fire_effect(eEffect:entity,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)");
    // The cell offsets follow the signature: the effect is cell 0, the character cell 1, the
    // position cells 2 to 4, the quaternion cells 5 to 8, the node cell 9 and the weight cell 10.
    // A change to the parameters ahead of the weight moves its offset.
    m_kit->Kit().WatchDeliveriesTo(m_effectCtrl, [fire](const ScriptDelivery& d) {
      if (d.messageId != fire) return;
      g_fired.push_back({NameOf(EntityRef(static_cast<Entity*>(GetCellPointer(d.cells)))),
                         static_cast<Entity*>(GetCellPointer(d.cells + 1)), GetCellVector(d.cells + 2), GetCellFloat(d.cells + 10)});
    });
  }
  void Send(Entity* e, const char* message) { m_kit->Kit().Send(e, message); }
  // Gives each effect property its own named node, so a fired effect can be told by name.
  // initialize_local goes out last, when the properties it may read are already set.
  Entity* EffectDef() {
    Entity* def = m_kit->Make("CharacterEffectDef", "effect def");
    for (int i = 0; i < 16; ++i) {
      Entity* effect = m_kit->MakeNode("Node", kEffectNames[i]);
      m_kit->Kit().SetPropertyValue(def, kEffectProperties[i], EntityRef(effect));
    }
    Send(def, "initialize_local");
    return def;
  }
  // Reading also empties g_fired, so each call reports only what was fired since the one before. A
  // test that needs the position, weight or character must look at or copy g_fired first.
  std::vector<std::string> FiredNames() {
    std::vector<std::string> names;
    for (const Fired& f : g_fired) names.push_back(f.effect);
    g_fired.clear();
    return names;
  }
  // The type is set before any initialize message, since it decides the slot in the definition
  // list. withChild matters too: a definition without a child node is not registered by
  // initialize_local.
  Entity* Def(const char* name, int32_t type, bool withChild) {
    Entity* def = m_kit->Make("CharacterDef", name);
    m_kit->Kit().SetPropertyValue(def, "m_icharactertype", type);
    if (withChild) m_kit->MakeNode("Node", "child", CastToNodeClass(def));
    return def;
  }
  // The list is indexed by character type, not by order of registration, so types nobody
  // registered appear as null entries. For example, a lone definition of type 8 gives nine entries
  // with eight nulls.
  std::vector<Entity*> DefList() {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> list =
        m_kit->Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterDefList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_effectCtrl = nullptr;
};

using Names = std::vector<std::string>;

REGISTRATION_TABLE(167) {
  std::vector<ExpectedProperty> properties;
  static const char* const kEffects[16][2] = {
      {"_eheadfast", "Head fast"},       {"_eheadheavy", "Head heavy"},          {"_eheaduber", "Head uber"},
      {"_eheadweaponwood", "Head weapon wood"}, {"_eheadweaponsteel", "Head weapon steel"}, {"_eheadkill", "Head Kill"},
      {"_ebodyfast", "Body fast"},       {"_ebodyheavy", "Body heavy"},          {"_ebodyuber", "Body uber"},
      {"_ebodyweaponwood", "Body weapon wood"}, {"_ebodyweaponsteel", "Body weapon steel"}, {"_ebodykill", "Body Kill"},
      {"_esharpweapon", "Sharp weapon"}, {"_estun", "Stun"},                     {"_eknockdown", "Knockdown"},
      {"_eblock", "Block"}};
  // The expected properties hold bare pointers into these strings, and they are read after this
  // function has returned. The array is static for that reason; local strings would leave the
  // pointers dangling.
  static std::string descriptors[16];
  for (int i = 0; i < 16; ++i) {
    descriptors[i] = std::string("control=entityref|caption=") + kEffects[i][1];
    properties.push_back({kEffects[i][0], "Entity", nullptr, descriptors[i].c_str(), 1});
  }
  for (const char* list : {"_efastlist", "_eheavylist", "_euberlist", "_ekilllist"})
    properties.push_back({list, "list(Entity)", nullptr, nullptr, 1});
  properties.push_back({"_eweaponlistlist", "list(list(Entity))", nullptr, nullptr, 1});
  return {{"CharacterEffectDef", 167, "Node", nullptr, false, false},
          properties,
          {{"_root", EXPECT_ROOT, 3,
            {"qorient:quaternion", "vpos:vector", "ihitposition:integer", "qimpactorient:quaternion", "eeffect:Entity",
             "edummyweaponlist:list(Entity)"}},
           {"command_play_block_effect(eCharacterRoot:entity,vPos:vector,vDir:vector)", EXPECT_HANDLER, 3,
            {"eCharacterRoot:Entity", "vPos:vector", "vDir:vector"}, 0},
           {"command_play_damage_effect(eReceiver:entity,iDamagePos:integer,vImpactPos:vector,vImpactDir:vector,"
            "tUberDamage:truth,tKill:truth,eWeapon:entity)",
            EXPECT_HANDLER, 3,
            {"eReceiver:Entity", "iDamagePos:integer", "vImpactPos:vector", "vImpactDir:vector", "tUberDamage:truth",
             "tKill:truth", "eWeapon:Entity"},
            0},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
           {"debug_fire_effect(iDamagePose:integer,eCharDef:entity)", EXPECT_HANDLER, 3,
            {"iDamagePose:integer", "eCharDef:Entity"}, 0}}};
}
REGISTRATION_TABLE(175) {
  return {{"CharacterSoundDef", 175, "Node", nullptr, false, false},
          {{"m_espeakref", "Entity", nullptr, "control=entityref|caption=Speak reference|category=Speak Setup", 3},
           {"_elightattackeffect", "Entity", nullptr, "control=entityref|caption=Light attack effect|category=Combat", 1},
           {"_eheavyattackeffect", "Entity", nullptr, "control=entityref|caption=Heavy attack effect|category=Combat", 1},
           {"_eweaponattackeffect", "Entity", nullptr, "control=entityref|caption=Weapom attack effect|category=Combat", 1},
           {"_eattackstartlist", "list(Entity)", nullptr, nullptr, 1}},
          {{"_root", EXPECT_ROOT, 3, {}},
           {"command_play_attack_start_pos(eCharacterRoot:entity,iAttackType:integer)", EXPECT_HANDLER, 3,
            {"eCharacterRoot:Entity", "iAttackType:integer"}, 0},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0}}};
}

TEST_F(CharacterDefsTest, TheEffectAndSoundDefinitionsRegisterAsTheirTablesSay) {
  // The check returns a list of differences, so an empty list means a match. Comparing with an
  // empty vector, rather than testing for emptiness, makes a failure print the differences
  // themselves.
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(167));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(175));
}

// The cases pin down an order of precedence. Uber beats kill and weapon (pose 1 with all three
// gives only "head uber"), kill beats weapon (pose 5 gives "body kill"), and a weapon replaces the
// fast or heavy effect. Pose 0 fires nothing, even with everything set. The pose picks head or
// body, except for a sharp weapon, which has one effect for both. Some poses add a second effect
// after the heavy one, such as 17 with "knockdown" and 22 with "stun".
TEST_F(CharacterDefsTest, DamageEffectsByPoseAndKindOfHit) {
  Entity* def = EffectDef();
  Entity* victim = m_kit->Make("CharacterRoot", "victim", "PivotNode");
  Entity* wood = m_kit->Make("WeaponBase", "wood", "Model");
  Entity* sharp = m_kit->Make("WeaponBase", "sharp", "Model");
  // Effect type 2 selects the sharp effect. The wood weapon keeps the value it was made with, and
  // the table expects that to give "body wood".
  m_kit->Kit().SetPropertyValue(sharp, "m_iEffectType", 2);
  const struct {
    int32_t pose;
    bool uber, kill;
    Entity* weapon;
    Names fired;
  } cases[] = {
      {0, true, true, sharp, {}},
      {3, false, false, nullptr, {"head heavy"}},
      {4, false, false, nullptr, {"body heavy"}},
      {1, false, false, nullptr, {"head fast"}},
      {6, false, false, nullptr, {"body fast"}},
      {24, false, false, nullptr, {"body fast"}},
      {17, false, false, nullptr, {"body heavy", "knockdown"}},
      {27, false, false, nullptr, {"head heavy", "knockdown"}},
      {13, false, false, nullptr, {"head heavy"}},
      {16, false, false, nullptr, {"body heavy"}},
      // The upper poses are 1-3, 7-9, 13-15, 19-21, 23, 25 and 27 (20 among them).
      {20, false, false, nullptr, {"head heavy", "stun"}},
      {22, false, false, nullptr, {"body heavy", "stun"}},
      {1, true, true, sharp, {"head uber"}},
      {5, false, true, sharp, {"body kill"}},
      {5, false, false, wood, {"body wood"}},
      {1, false, false, sharp, {"sharp"}},
      {5, false, false, sharp, {"sharp"}},
  };
  for (const auto& c : cases) {
    m_kit->Kit().SendValues(def, "command_play_damage_effect(entity,integer,vector,vector,truth,truth,entity)",
                            EntityRef(victim), c.pose, Vector(1, 2, 3), Vector(0, 0, 1), c.uber, c.kill,
                            EntityRef(c.weapon));
    // Copied before FiredNames empties the global list, as the loop below still needs the
    // character, position and weight of each effect.
    const std::vector<Fired> fired = g_fired;
    EXPECT_EQ(c.fired, FiredNames()) << "pose " << c.pose;
    for (const Fired& f : fired) {
      EXPECT_EQ(victim, f.character);
      EXPECT_FLOAT_EQ(2.0f, f.position.y);
      EXPECT_FLOAT_EQ(1.0f, f.weight);
    }
  }
  m_kit->Kit().SendValues(def, "command_play_block_effect(entity,vector,vector)", EntityRef(victim), Vector(4, 5, 6),
                          Vector(1, 0, 0));
  EXPECT_EQ(Names{"block"}, FiredNames());
}

// Unlike real damage, the preview fires a single effect per pose: pose 22 gives only "stun" here,
// where the damage command gives "body heavy" and "stun". It sends debug_fire straight to the
// effect node and not through the effect control, so the test searches the kit's message log and
// not g_fired.
TEST_F(CharacterDefsTest, TheDebugPreviewFiresThePoseGroupsEffect) {
  Entity* def = EffectDef();
  const struct {
    int32_t pose;
    const char* effect;
  } cases[] = {{23, "head fast"}, {5, "body fast"}, {25, "head heavy"}, {10, "body heavy"},
               {18, "knockdown"}, {22, "stun"}};
  for (const auto& c : cases) {
    // The log gathers messages across sends, so without this the count for a pose would include
    // the previews of the poses before it.
    m_kit->Kit().ClearLog();
    m_kit->Kit().SendValues(def, "debug_fire_effect(integer,entity)", c.pose, EntityRef(def));
    int fired = 0;
    for (const RecordedMessage& m : m_kit->Kit().GetLog()) {
      if (m.messageId == ScriptMessageId("debug_fire(entity)")) {
        EXPECT_STREQ(c.effect, m.receiver->GetName()) << c.pose;
        ++fired;
      }
    }
    EXPECT_EQ(1, fired) << c.pose;
  }
  m_kit->Kit().ClearLog();
  m_kit->Kit().SendValues(def, "debug_fire_effect(integer,entity)", 0, EntityRef(def));
  EXPECT_EQ(0, m_kit->Kit().CountSent(def, "debug_fire(entity)"));
}

REGISTRATION_TABLE(168) { return {kCharacterDefType, CharacterDefProperties(), CharacterDefMembers()}; }

TEST_F(CharacterDefsTest, DefinitionsRegisterAtTheirTypeUnlessHeadOrChildless) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(168));
  Entity* thug = Def("thug", 8, true);
  Entity* childless = Def("childless", 2, false);
  Entity* head = Def("biker head", 26, true);  // CHARACTER_TYPE___BIKER_HEAD
  for (Entity* def : {thug, childless, head}) Send(def, "initialize_local");
  std::vector<Entity*> list = DefList();
  // The size shows who registered: type 8 needs nine slots, while a registered head of type 26
  // would have stretched the list to 27. The eight nulls below include slot 2, so the childless
  // definition stayed out as well.
  ASSERT_EQ(9u, list.size());
  EXPECT_EQ(thug, list[8]);
  EXPECT_EQ(std::count(list.begin(), list.end(), nullptr), 8);
  // In stop mode every definition registers.
  Send(head, "stop_mode_initialize");
  Send(childless, "stop_mode_initialize");
  list = DefList();
  ASSERT_EQ(27u, list.size());
  EXPECT_EQ(head, list[26]);
  EXPECT_EQ(childless, list[2]);
  // The head answer is kept: a new type does not change it.
  m_kit->Kit().SetPropertyValue(head, "m_icharactertype", 9);
  Send(head, "initialize_local");
  EXPECT_EQ(nullptr, DefList()[9]);
  Send(thug, "deinitialize");
  EXPECT_EQ(nullptr, DefList()[8]);
}

TEST_F(CharacterDefsTest, SpeakRegistrationModelQueriesAndTheDamageModifier) {
  Entity* def = Def("thug", 8, true);
  Send(def, "initialize_external");  // no speak control yet: nothing
  Entity* speak = m_kit->Make("SpeakCtrl", "speak");
  m_kit->Kit().SetPropertyValue(m_kit->Library(21), "m_eSpeakCtrl", EntityRef(speak));
  // Reads the speak control's own list afresh at each call, so the checks see what the control
  // really holds and not merely that a message was sent.
  const auto registered = [&]() {
    const ScriptList<EntityRef> list = m_kit->Kit().Property<ScriptList<EntityRef>>(speak, "m_eCharacterSpeakList");
    Names names;
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(NameOf(list[i].Get()));
    return names;
  };
  Send(def, "initialize_external");
  EXPECT_EQ((Names{"thug"}), registered());
  Send(def, "playmode_end");
  EXPECT_EQ(Names{}, registered());
  Send(def, "initialize_external");
  Send(def, "deinitialize");
  EXPECT_EQ(Names{}, registered());
  // The first initialize_external came before the control was known and so does not count, leaving
  // two registrations. The two removals come from playmode_end and deinitialize. The triple m
  // belongs to the message name and must be kept for the counts to match.
  EXPECT_EQ(2, m_kit->Kit().CountReceived(speak, "commmand_register_character_speak(entity)"));
  EXPECT_EQ(2, m_kit->Kit().CountReceived(speak, "commmand_unregister_character_speak(entity)"));

  ValueCell cells[4] = {};
  // The reply arrives in the first cell. The cells are cleared before each question, so a null
  // answer means that nothing was returned and not that an earlier pointer was left standing.
  auto ask = [&](const char* message) {
    ClearCells(cells, 4);
    m_kit->Kit().Send(def, message, cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  };
  EXPECT_EQ(nullptr, ask("command_get_override_model:entity"));
  EXPECT_EQ(nullptr, ask("command_get_head_model:entity"));
  Entity* level = m_kit->Make("LevelSceneCtrl", "level");
  g_levelModel = m_kit->MakeNode("Node", "level model");
  m_kit->Kit().SetPropertyValue(m_kit->Library(13), "g_eLevelSceneCtrl", EntityRef(level));
  EXPECT_EQ(g_levelModel, ask("command_get_override_model:entity"));
  EXPECT_EQ(8, g_askedType);
  EXPECT_EQ(g_levelModel, ask("command_get_head_model:entity"));
  // The collection's least-used model: its one child.
  Entity* collection = m_kit->Make("CharacterModelCollection", "collection");
  Entity* collectionModel = m_kit->MakeNode("Node", "collection model", CastToNodeClass(collection));
  Send(collection, "initialize_local");
  // From here on the collection takes the place of the level: the override model comes from the
  // collection, and the head query answers null although the level control would still offer a
  // model.
  m_kit->Kit().SetPropertyValue(def, "m_eoverridemodelcollection", EntityRef(collection));
  EXPECT_EQ(collectionModel, ask("command_get_override_model:entity"));
  EXPECT_EQ(nullptr, ask("command_get_head_model:entity"));
  ClearCells(cells, 4);
  m_kit->Kit().Send(def, "command_get_default_damage_modifier:number", cells);
  EXPECT_FLOAT_EQ(1.0f, GetCellFloat(cells));
}

REGISTRATION_TABLE(173) {
  return {kCharacterSpecialDefType, CharacterSpecialDefProperties(),
          {{"_root", EXPECT_ROOT, 3, {}}, {"initialize_local", EXPECT_HANDLER, 3, {}, 0}}};
}

TEST_F(CharacterDefsTest, AttackStartEffectsAndTheSpecialDefinition) {
  Entity* sound = m_kit->Make("CharacterSoundDef", "sound def");
  Entity* light = m_kit->MakeNode("Node", "light");
  Entity* heavy = m_kit->MakeNode("Node", "heavy");
  Entity* weaponEffect = m_kit->MakeNode("Node", "weapon");
  m_kit->Kit().SetPropertyValue(sound, "_elightattackeffect", EntityRef(light));
  m_kit->Kit().SetPropertyValue(sound, "_eheavyattackeffect", EntityRef(heavy));
  m_kit->Kit().SetPropertyValue(sound, "_eweaponattackeffect", EntityRef(weaponEffect));
  Send(sound, "initialize_local");
  // A character root that is a place holder: its centre is its own position.
  Entity* root = m_kit->Make("CharacterRoot", "root", "PivotNode");
  m_kit->Kit().SetPropertyValue(root, "worldPos", Vector(1, 1.5f, 2));
  // Three attack types are asked for while the root holds no weapon, and only two effects come
  // out, light before heavy. Type 2 is asked again below, once a weapon is set, and then fires the
  // weapon effect.
  for (int32_t type : {2, 1, 0}) {
    m_kit->Kit().SendValues(sound, "command_play_attack_start_pos(entity,integer)", EntityRef(root), type);
  }
  // An assertion that stops the test, because the next lines index g_fired. Those lines must also
  // come before FiredNames, which empties it. The weight is 0 here, where damage effects are fired
  // with 1.
  ASSERT_EQ(2u, g_fired.size());
  EXPECT_FLOAT_EQ(1.5f, g_fired[0].position.y);
  EXPECT_FLOAT_EQ(0.0f, g_fired[0].weight);
  EXPECT_EQ((Names{"light", "heavy"}), FiredNames());
  Entity* weapon = m_kit->Make("WeaponBase", "club", "Model");
  m_kit->Kit().SetPropertyValue(root, "m_eWeapon", EntityRef(weapon));
  m_kit->Kit().SendValues(sound, "command_play_attack_start_pos(entity,integer)", EntityRef(root), 2);
  EXPECT_EQ(Names{"weapon"}, FiredNames());

  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(173));
  Entity* first = m_kit->Make("CharacterSpecialDef", "first special");
  Entity* second = m_kit->Make("CharacterSpecialDef", "second special");
  Send(first, "initialize_local");
  Send(second, "initialize_local");
  // There is one global slot for the special definition, and the last one initialized takes it
  // over from the first.
  EXPECT_EQ(second, m_kit->Kit().Property<Entity*>(m_kit->Library(26), "g_eCharacterSpecialDef"));
  // The test never sets the number of charges, so the 10 has to come from the module itself.
  EXPECT_EQ(10, m_kit->Kit().Property<int32_t>(second, "m_nelectrifycharges"));
}

}  // namespace characterdefstest
