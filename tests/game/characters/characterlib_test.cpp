// characterlib (module 26): its functions called by member index with the
// library entity as self, against strict doubles of the character root
// (179) and the player controller (311), the written player manager (269)
// and PlayerLib (16), and test script types for physics parts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/characters/characterlib_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "tests/support/characterexpectations.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace characterlibtest {

// Calls a script library by numeric member index and compares its answers with values worked out
// by hand. The fixture starts a game kit in which the unwritten modules are replaced by
// property-only doubles. A test then makes entities, sets their properties by name and calls a
// member through value cells, so nothing here links to the library's C++ functions. Results come
// back either in those cells or as changed properties and, for impulses, in one global list that
// has to be emptied before each test. Several tests build on the state left by their own earlier
// calls, so the order of statements inside them matters.
const int kCharacterLibIndex = 26;
const int kProjectLibIndex = 23;
const float kPi = 3.1415927f;

// --- Doubles of modules that are not written yet.
struct RootDouble : ScriptModule<RootDouble> {};
// The registration below does not list these properties and no test uses the constants. Tests
// reach them by the name before the colon, so renaming one breaks the string lookups and not the
// compile.
const RootDouble::Property<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr};
const RootDouble::Property<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity", nullptr, nullptr};
const RootDouble::Property<EntityRef> kRootVisual{"m_eCharacterVisual:entity", nullptr, nullptr};
const RootDouble::Property<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity", nullptr, nullptr};
const RootDouble::Property<EntityRef> kRootDodgeEnemy{"m_eDodgeEnemy:entity", nullptr, nullptr};
Script* RegisterRootDouble(int index) {
  return RegisterScriptModule<RootDouble>(ScriptModuleHeader("CharacterRoot", index).Base("PivotNode"),
                                          {RootBlock<SharedRoot<RootDouble>>()});
}
struct PlayerCtrlDouble : ScriptModule<PlayerCtrlDouble> {};
// The default of -1 means that a control whose id was never set counts as neither player 0 nor
// player 1.
const PlayerCtrlDouble::Property<int32_t> kCtrlInputId{"m_iPlayerInputId:integer", "-1", nullptr};
const PlayerCtrlDouble::Property<EntityRef> kCtrlRoot{"m_eCharacterRoot:entity", nullptr, nullptr};
Script* RegisterPlayerCtrlDouble(int index) {
  return RegisterScriptModule<PlayerCtrlDouble>(ScriptModuleHeader("PlayerCtrl", index).Base("Node"),
                                                {RootBlock<SharedRoot<PlayerCtrlDouble>>()});
}
const char* const kRootIssue = "issue 106 (the character root)";
const char* const kPlayerIssue = "issue 111 (player controller)";

// --- Physics parts and bodies as the engine's physics types show them to
// scripts (by property name), with the impulses a part was given.
std::vector<Vector> g_impulses;
struct PartDouble : ScriptModule<PartDouble> {};
const PartDouble::Property<Vector> kPartLinear{"linearVelocity:vector", nullptr, nullptr};
const PartDouble::Property<Vector> kPartAngular{"angularVelocity:vector", nullptr, nullptr};
// The default mass of 1 is used by the ragdoll test: its head part is never given a mass, yet adds
// 1 to the total.
const PartDouble::Property<float> kPartMass{"mass:number", "1", nullptr};
const PartDouble::Property<EntityRef> kPartOwner{"owner:entity", nullptr, nullptr};
constexpr ScriptMessage<void(Vector)> kPartImpulse{"applyimpulse(impulse:vector)"};
struct PartDoubleRoot : PartDouble::Block<PartDoubleRoot> {
  // Impulses are kept in order of delivery, without the part that got them, so a test tells the
  // parts apart by their position in the body's actor list.
  void OnImpulse(Vector impulse) { g_impulses.push_back(impulse); }
};
struct BodyDouble : ScriptModule<BodyDouble> {};
const BodyDouble::Property<ScriptList<EntityRef>> kBodyActors{"actors:list(entity)", nullptr, nullptr};
struct CollisionOwnerDouble : ScriptModule<CollisionOwnerDouble> {};
// The second hop of the collision test: an actor's owner may be such an entity, which in turn
// names the character root.
const CollisionOwnerDouble::Property<EntityRef> kCollisionOwner{"m_eCollisionOwner:entity", nullptr, nullptr};

class CharacterLibTest : public ::testing::Test {
protected:
  // The impulse list is a global that outlives the kit, hence the clear. The two game modules are
  // replaced before Start, while the part and body types have indexes of their own and are
  // registered on the running kit. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    g_impulses.clear();
    m_kit.reset(new GameModuleKit());
    m_kit->OverrideWithStrictDouble(179, &RegisterRootDouble, kRootIssue);
    m_kit->OverrideWithStrictDouble(311, &RegisterPlayerCtrlDouble, kPlayerIssue);
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, m_kit->RegisterStrictDouble<PartDouble>(
                           ScriptModuleHeader("PartDouble", 600).Base("PivotNode"), "the engine's physics types",
                           {RootBlock<PartDoubleRoot>(), On<&PartDoubleRoot::OnImpulse>(kPartImpulse)}));
    ASSERT_NE(nullptr, m_kit->RegisterStrictDouble<BodyDouble>(ScriptModuleHeader("BodyDouble", 601).Base("Node"),
                                                                "the engine's physics types",
                                                                {RootBlock<SharedRoot<BodyDouble>>()}));
    ASSERT_NE(nullptr, m_kit->RegisterStrictDouble<CollisionOwnerDouble>(
                           ScriptModuleHeader("CollisionOwnerDouble", 602).Base("Node"), "issue 118 (character physics)",
                           {RootBlock<SharedRoot<CollisionOwnerDouble>>()}));
  }
  // Passes the arguments on and reads the result from the start of the same cells. A refused call
  // is reported with its member index and the test goes on with whatever the zeroed cells read as,
  // because ASSERT cannot be used in a function that returns a value. Nothing is destroyed
  // afterwards, so text results go through Text instead.
  template <typename R, typename... A>
  R Call(int member, const A&... args) {
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<R>(cells, kCharacterLibIndex, member, args...)) << member;
    if constexpr (!std::is_void<R>::value) {
      R value = CellTraits<R>::Read(cells);
      return value;
    }
  }
  std::string Text(int32_t item, const char* extra) {
    ValueCell cells[8] = {};
    EXPECT_TRUE(CallLibraryMember<ScriptText>(cells, kCharacterLibIndex, 0, item, ScriptText(extra)));
    // The text is copied out before the cell's value is destroyed. The null check is needed
    // because a std::string must not be built from a null pointer.
    const std::string text = GetCellText(cells) ? GetCellText(cells) : "";
    g_stringType->DestroyValue(cells);
    return text;
  }
  Entity* Root(const char* name, const Vector& at) {
    Entity* root = m_kit->Make("CharacterRoot", name, "PivotNode");
    m_kit->Kit().SetPropertyValue(root, "worldPos", at);
    return root;
  }
  // The owning list is a local that stays alive until the property has been set.
  void SetList(Entity* e, const char* name, const std::vector<EntityRef>& entities) {
    OwnedList<EntityRef> list(entities);
    m_kit->Kit().SetPropertyValue(e, name, list.Get());
  }
  std::unique_ptr<GameModuleKit> m_kit;
};

// The status is a bit mask: -1 has all bits set and shares one with everything but 0.
struct ComboItem {
  int32_t item;
  int32_t status;
};
// Holds the script struct for as long as a call needs it. Tests keep the holder as a named local,
// so that what Get hands out does not outlast its owner.
class OwnedItem {
public:
  explicit OwnedItem(ComboItem value) {
    m_item->iComboItem() = value.item;
    m_item->iEnemyStatusFlags() = value.status;
  }
  ComboItemStruct Get() const { return m_item.Get(); }

private:
  ScriptFunctionLocal<ComboItemStruct> m_item;
};
class OwnedItems {
public:
  explicit OwnedItems(const std::vector<ComboItem>& items) {
    // The temporary item lives to the end of the full expression, which covers the PushBack.
    for (const ComboItem& item : items) m_list.Get().PushBack(OwnedItem(item).Get());
  }
  ScriptList<ComboItemStruct> Get() const { return m_list.Get(); }

private:
  ScriptFunctionLocal<ScriptList<ComboItemStruct>> m_list;
};

// The first test passes only the index to the registration check; this table holds the expectation
// for it.
REGISTRATION_TABLE(kCharacterLibIndex) { return {kCharacterLibType, CharacterLibProperties(), CharacterLibMembers()}; }

TEST_F(CharacterLibTest, RegistrationAndThe81EnumerationValues) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(kCharacterLibIndex));
  const std::vector<ExpectedEnumValue> values = CharacterEnumValues();
  // The count guards the expectation table itself: a value missing from it would otherwise go
  // unnoticed, as only listed values are compared.
  EXPECT_EQ(81u, values.size());
  EXPECT_EQ(std::vector<std::string>(), CheckEnumValues(values));
  EXPECT_TRUE(GetScriptHandle(kCharacterLibIndex)->IsLibrary());
}

// The extra text follows the item's name with no separator, so a caller brings its own space, as "
// vs. stun" does. Items without a name give bare brackets and drop the extra.
TEST_F(CharacterLibTest, ComboItemTextsByItem) {
  const struct {
    int32_t item;
    const char* extra;
    const char* text;
  } cases[] = {{16, "x", "[Kickx]"}, {40, "x", "[]"},      {-1, "x", "[]"},     {0, "", "[none]"},
               {5, " vs. stun", "[H1h vs. stun]"}, {15, "", "[fatality]"}, {17, "x", "[]"}};
  for (const auto& c : cases) EXPECT_EQ(c.text, Text(c.item, c.extra)) << c.item;
}

// Worked from the cases: 2 & 4 is 0, so no match; -1 & 8 is 8, a match; 0 shares no bit even with
// -1. Different items never match here, whatever their status.
TEST_F(CharacterLibTest, ComboItemsMatchOnTheItemAndASharedStatusBit) {
  const struct {
    ComboItem a, b;
    bool same;
  } items[] = {{{1, 2}, {1, 4}, false}, {{1, -1}, {1, 8}, true}, {{1, 0}, {1, -1}, false},
               {{1, 3}, {1, 2}, true},  {{1, -1}, {2, -1}, false}};
  for (const auto& c : items) {
    OwnedItem a(c.a), b(c.b);
    EXPECT_EQ(c.same, Call<bool>(6, a.Get(), b.Get())) << c.a.status << " vs " << c.b.status;
  }
  // Lists need the same length as well as matching items. The third case fails on its second item
  // alone (1 & 2 is 0), the fourth because one list is only the beginning of the other.
  const struct {
    std::vector<ComboItem> a, b;
    bool same;
  } lists[] = {{{}, {}, true},
               {{{1, -1}, {4, 1}}, {{1, 8}, {4, 1}}, true},
               {{{1, -1}, {4, 1}}, {{1, 8}, {4, 2}}, false},
               {{{1, -1}}, {{1, -1}, {4, 1}}, false}};
  for (const auto& c : lists) {
    OwnedItems a(c.a), b(c.b);
    EXPECT_EQ(c.same, Call<bool>(5, a.Get(), b.Get())) << c.a.size() << "/" << c.b.size();
  }
}

TEST_F(CharacterLibTest, PlayableRegistryAndAttackIds) {
  Entity* hero = Root("hero", Vector(0, 0, 0));
  Call<void>(7, 1, EntityRef(hero));
  // The handle shows the library's own list, so the size check after the call with -1 sees any
  // change without fetching it again.
  const ScriptList<EntityRef> heroes = m_kit->Kit().Property<ScriptList<EntityRef>>(m_kit->Library(kCharacterLibIndex),
                                                                                   "g_ePlayableCharacterList");
  // Storing at index 1 in an empty list grows it to two entries and leaves a null at 0. The ASSERT
  // protects the indexing that follows.
  ASSERT_EQ(2, heroes.Size());
  EXPECT_EQ(nullptr, heroes[0].Get().Get());
  EXPECT_EQ(hero, heroes[1].Get().Get());
  EXPECT_EQ(hero, Call<EntityRef>(8, 1).Get());
  EXPECT_EQ(nullptr, Call<EntityRef>(8, 5).Get());
  // A negative index (PLAYABLE_CHARACTER___NONE) leaves the list alone.
  Call<void>(7, -1, EntityRef(hero));
  EXPECT_EQ(2, heroes.Size());
  EXPECT_EQ(nullptr, Call<EntityRef>(8, -1).Get());
  // Only the steps between attack ids are fixed, not the value they start from.
  const int32_t first = Call<int32_t>(19);
  EXPECT_EQ(first + 1, Call<int32_t>(19));
  EXPECT_EQ(first + 2, Call<int32_t>(19));
}

// Headings are measured from +z toward +x, so (-1, 0, 0) is -pi/2. The dodger stands 5 higher than
// the attacker, which must not affect the result.
TEST_F(CharacterLibTest, DodgeHeadingIsSidewaysForTheOneAttackedElseStraightAway) {
  Entity* attacker = Root("attacker", Vector(1, 0, 1));
  Entity* dodger = Root("dodger", Vector(1, 5, -2));
  Entity* bystander = Root("bystander", Vector(4, 0, 1));
  // The attacker lies +z of the dodger: sideways is (-1, 0, 0), away is -z.
  m_kit->Kit().SetPropertyValue(attacker, "m_eAttackTarget", EntityRef(dodger));
  EXPECT_NEAR(-kPi / 2, Call<float>(4, EntityRef(attacker), EntityRef(dodger)), 1e-5f);
  // The attack target is cleared first, so that the same answer now rests on the dodge enemy
  // alone.
  m_kit->Kit().SetPropertyValue(attacker, "m_eAttackTarget", EntityRef());
  m_kit->Kit().SetPropertyValue(attacker, "m_eDodgeEnemy", EntityRef(dodger));
  EXPECT_NEAR(-kPi / 2, Call<float>(4, EntityRef(attacker), EntityRef(dodger)), 1e-5f);
  // The bystander lies +x of the attacker: away from it is +x, heading pi/2.
  EXPECT_NEAR(kPi / 2, Call<float>(4, EntityRef(attacker), EntityRef(bystander)), 1e-5f);
  // The visual's position counts when the character has one.
  Entity* visual = m_kit->MakeNode("PivotNode", "visual");
  // The root stays at z = -2 while the visual goes to z = 4, on the other side of the attacker at
  // z = 1. The sign therefore flips only if the visual's position is used.
  m_kit->Kit().SetPropertyValue(visual, "worldPos", Vector(1, 0, 4));
  m_kit->Kit().SetPropertyValue(dodger, "m_eCharacterVisual", EntityRef(visual));
  // Attacker now lies -z of the dodger's visual: sideways (1, 0, 0).
  EXPECT_NEAR(kPi / 2, Call<float>(4, EntityRef(attacker), EntityRef(dodger)), 1e-5f);
}

TEST_F(CharacterLibTest, SignedInQueries) {
  Entity* hero = Root("hero", Vector(0, 0, 0));
  Entity* partner = Root("partner", Vector(0, 0, 0));
  Entity* control1 = m_kit->Make("PlayerCtrl", "control 1");
  Entity* control0 = m_kit->Make("PlayerCtrl", "control 0");
  Entity* manager = m_kit->Make("PlayerManager", "manager");
  m_kit->Kit().SetPropertyValue(control1, "m_iPlayerInputId", 1);
  m_kit->Kit().SetPropertyValue(control1, "m_eCharacterRoot", EntityRef(partner));
  m_kit->Kit().SetPropertyValue(control0, "m_iPlayerInputId", 0);
  m_kit->Kit().SetPropertyValue(control0, "m_eCharacterRoot", EntityRef(hero));
  m_kit->Kit().SetPropertyValue(hero, "m_ePlayerCtrl", EntityRef(control0));
  m_kit->Kit().SetPropertyValue(partner, "m_ePlayerCtrl", EntityRef(control1));
  EXPECT_TRUE(Call<bool>(1, EntityRef(hero)));
  EXPECT_FALSE(Call<bool>(1, EntityRef(partner)));
  EXPECT_FALSE(Call<bool>(1, EntityRef()));
  // Without a player manager nobody is signed in; then the first control of player 0.
  EXPECT_EQ(nullptr, Call<EntityRef>(3).Get());
  m_kit->Kit().SetPropertyValue(m_kit->Library(16), "m_ePlayerManager", EntityRef(manager));
  // The control of player 1 comes first on purpose: taking the first entry without looking at its
  // input id would answer the partner.
  SetList(manager, "m_ePlayerCtrlList", {EntityRef(control1), EntityRef(control0)});
  EXPECT_EQ(hero, Call<EntityRef>(3).Get());
  // Single play: true for the two heroes' types; co-op: the signed-in player only.
  Entity* korvane = m_kit->Make("CharacterDef", "korvane def");
  Entity* thug = m_kit->Make("CharacterDef", "thug def");
  m_kit->Kit().SetPropertyValue(thug, "m_icharactertype", 8);
  // The roles are crossed: the partner has the hero type but input id 1, and the signed-in hero
  // has type 8. Single play and co-op must thus give opposite answers for both characters.
  m_kit->Kit().SetPropertyValue(partner, "m_eCharacterDef", EntityRef(korvane));
  m_kit->Kit().SetPropertyValue(hero, "m_eCharacterDef", EntityRef(thug));
  EXPECT_TRUE(Call<bool>(2, EntityRef(partner)));
  EXPECT_FALSE(Call<bool>(2, EntityRef(hero)));
  // ProjectLib's front-end game mode (property 22) set to co-op.
  ValueCell coop[1] = {};
  SetCellInt(coop, 3);
  m_kit->Library(kProjectLibIndex)->SetProperty(static_cast<int32_t>(0x21E1941Au), coop);
  EXPECT_FALSE(Call<bool>(2, EntityRef(partner)));
  EXPECT_TRUE(Call<bool>(2, EntityRef(hero)));
}

TEST_F(CharacterLibTest, RagdollVelocitiesOverTheBodysParts) {
  Entity* body = m_kit->Make("BodyDouble", "body");
  Entity* pelvis = m_kit->Make("PartDouble", "pelvis", "PivotNode");
  Entity* head = m_kit->Make("PartDouble", "head", "PivotNode");
  // The head lies exactly 1 above the pelvis, which gives r = (0, 1, 0) for the spin at the end.
  m_kit->Kit().SetPropertyValue(pelvis, "worldPos", Vector(0, 1, 0));
  m_kit->Kit().SetPropertyValue(head, "worldPos", Vector(0, 2, 0));
  m_kit->Kit().SetPropertyValue(pelvis, "mass", 3.0f);
  m_kit->Kit().SetPropertyValue(pelvis, "linearVelocity", Vector(2, 0, 0));
  m_kit->Kit().SetPropertyValue(head, "linearVelocity", Vector(0, 0, 4));
  EXPECT_EQ(0.0f, Call<Vector>(9, EntityRef(body)).x);  // no parts: the zero vector
  SetList(body, "actors", {EntityRef(pelvis), EntityRef(head)});
  // The mean is not weighted by mass: (2 + 0) / 2 = 1 and (0 + 4) / 2 = 2. With masses 3 and 1, x
  // would be 1.5.
  const Vector mean = Call<Vector>(9, EntityRef(body));
  EXPECT_FLOAT_EQ(1.0f, mean.x);
  EXPECT_FLOAT_EQ(2.0f, mean.z);
  EXPECT_FLOAT_EQ(4.0f, Call<float>(18, EntityRef(body)));
  // The vector is a change of velocity, so each part's impulse is scaled by its mass: 3 for the
  // pelvis, 1 for the head.
  Call<void>(11, EntityRef(body), Vector(0, 1, 0));
  ASSERT_EQ(2u, g_impulses.size());
  EXPECT_FLOAT_EQ(3.0f, g_impulses[0].y);
  EXPECT_FLOAT_EQ(1.0f, g_impulses[1].y);
  // A quarter turn about up: (x, y, z) -> (x cos a + z sin a, y, -x sin a + z cos a), then scaled.
  Call<void>(12, EntityRef(body), kPi / 2, 2.0f);
  // The pelvis goes from (2, 0, 0) to (0, 0, -2) and doubles to -4; the head goes from (0, 0, 4)
  // to (4, 0, 0) and doubles to 8.
  const Vector turned = m_kit->Kit().Property<Vector>(pelvis, "linearVelocity");
  EXPECT_NEAR(0.0f, turned.x, 1e-5f);
  EXPECT_NEAR(-4.0f, turned.z, 1e-5f);
  EXPECT_NEAR(8.0f, m_kit->Kit().Property<Vector>(head, "linearVelocity").x, 1e-5f);
  Call<void>(13, EntityRef(body), 0.5f);
  EXPECT_NEAR(-2.0f, m_kit->Kit().Property<Vector>(pelvis, "linearVelocity").z, 1e-5f);
  // This replaces the velocities and does not add to them: the head's x was 4 by now, and the spin
  // check below needs it to be 1.
  Call<void>(10, EntityRef(body), Vector(1, 2, 3));
  EXPECT_FLOAT_EQ(3.0f, m_kit->Kit().Property<Vector>(head, "linearVelocity").z);
  // A spin about the pelvis: the pelvis turns, the head gains w x r.
  Call<void>(15, EntityRef(body), EntityRef(pelvis), Vector(0, 0, 1));
  EXPECT_FLOAT_EQ(1.0f, m_kit->Kit().Property<Vector>(pelvis, "angularVelocity").z);
  EXPECT_FLOAT_EQ(0.0f, m_kit->Kit().Property<Vector>(head, "angularVelocity").z);
  EXPECT_FLOAT_EQ(0.0f, m_kit->Kit().Property<Vector>(head, "linearVelocity").x);  // 1 + (0,0,1) x (0,1,0) = 1 - 1
  // Takes a single part, where the calls before it took the body.
  Call<void>(14, EntityRef(head), Vector(5, 0, 0));
  EXPECT_FLOAT_EQ(5.0f, m_kit->Kit().Property<Vector>(head, "angularVelocity").x);
}

TEST_F(CharacterLibTest, TheCharacterRootOfACollisionActor) {
  Entity* root = Root("root", Vector(0, 0, 0));
  Entity* physics = m_kit->Make("CollisionOwnerDouble", "physics");
  Entity* direct = m_kit->Make("PartDouble", "direct", "PivotNode");
  Entity* viaPhysics = m_kit->Make("PartDouble", "via physics", "PivotNode");
  Entity* stray = m_kit->Make("PartDouble", "stray", "PivotNode");
  m_kit->Kit().SetPropertyValue(direct, "owner", EntityRef(root));
  m_kit->Kit().SetPropertyValue(physics, "m_eCollisionOwner", EntityRef(root));
  m_kit->Kit().SetPropertyValue(viaPhysics, "owner", EntityRef(physics));
  // An actor that is its own owner leads to no character root, and the lookup has to end with
  // null.
  m_kit->Kit().SetPropertyValue(stray, "owner", EntityRef(stray));
  EXPECT_EQ(root, Call<EntityRef>(17, EntityRef(direct)).Get());
  EXPECT_EQ(root, Call<EntityRef>(17, EntityRef(viaPhysics)).Get());
  EXPECT_EQ(nullptr, Call<EntityRef>(17, EntityRef(stray)).Get());
  EXPECT_EQ(nullptr, Call<EntityRef>(17, EntityRef()).Get());
  EXPECT_TRUE(Call<bool>(16, ScriptText("script")));
  EXPECT_FALSE(Call<bool>(16, ScriptText("enabled")));
}

}  // namespace characterlibtest
