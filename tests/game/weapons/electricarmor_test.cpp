// ElectricArmor in a small scene of the engine's physics: the hero (a
// recorder standing for the character root, its model with the "E_Armor"
// node, its logic) on a controller capsule, characters on controller or
// rigid capsules of CharacterPhysics, loose boxes, three bolt sprites, and
// the written CharacterSpecialDef as the character library's armour
// settings. The weapons' recorders stand for the effect controller and the
// play log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/weapons/electricarmor_qrx.h"
#include "game/libraries/publiclib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "tests/game/weapons/weaponsfixture.h"

namespace weaponstest {
namespace {

using namespace electricarmor;

const int kSessionLogLibIndex = 15;
const int kWorldLibIndex = 24;
const int kCharacterLibIndex = 26;
const int32_t kController = 4;
const int32_t kRigid = 1;
const int32_t kKinematic = 1;
const int32_t kDynamic = 2;

class ElectricArmorTest : public WeaponsTest {
protected:
  void BeforeStart() override { m_kit->UseRealPhysicsWorld(); }
  void SetUp() override {
    WeaponsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // The discharge looks at pivot sheets of bit 2: the capsules' and the
    // loose boxes' sheets carry it.
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 2u);
    PivotBookKit::SheetOf(m_physics->DefaultBook(), 0)->SetCollisionMask(1u | 2u);
    Entity* world = m_physics->World();
    ASSERT_NE(nullptr, world);
    Kit().SetPropertyValue(m_kit->Library(kWorldLibIndex), "g_ePhysicsWorld", EntityRef(world));
    m_log = Recorder("log");
    Kit().SetPropertyValue(m_kit->Library(kSessionLogLibIndex), "g_eSessionLogCtrl", EntityRef(m_log));
    m_settings = Make("CharacterSpecialDef", "special");
    Kit().SetPropertyValue(m_settings, "m_nelectrifypushbackrange", kFar);
    Kit().SetPropertyValue(m_settings, "m_nelectrifyfallrange", kNear);
    Kit().SetPropertyValue(m_settings, "m_nelectrifydamclose", kDamageClose);
    Kit().SetPropertyValue(m_settings, "m_nelectrifydamfar", kDamageFar);
    Kit().SetPropertyValue(m_settings, "m_nelectrifystunclose", kStunClose);
    Kit().SetPropertyValue(m_settings, "m_nelectrifystunfar", kStunFar);
    Kit().SetPropertyValue(m_settings, "m_nelectrifycharges", 4);
    Kit().SetPropertyValue(m_kit->Library(kCharacterLibIndex), "g_eCharacterSpecialDef", EntityRef(m_settings));

    m_hero = Character("hero", Vector(0, 0, 0), kController, kKinematic);
    m_armorNode = Make(nullptr, "E_Armor", "PivotNode", ModelOf(m_hero));
    Kit().SetPropertyValue(m_armorNode, "enabled", false);
    m_heroLogic = Recorder("heroLogic");
    Kit().SetPropertyValue(m_hero, "m_eLogic", EntityRef(m_heroLogic));
    Playable(m_hero);
    for (int k = 0; k < 3; ++k) m_sprites.push_back(Make(nullptr, ("bolt" + std::to_string(k)).c_str(), "Sprite"));
    m_armor = Make("ElectricArmor", "armor");
    for (Entity* s : m_sprites) P(m_armor, kElectricSpriteList).PushBack(EntityRef(s));
    Kit().Send(m_armor, "initialize_local");
  }
  // A character root at the position with its model node and definition,
  // on a CharacterPhysics capsule of the physics and movement type.
  Entity* Character(const char* name, const Vector& at, int32_t physicsType, int32_t movementType, int32_t type = 3) {
    Entity* root = Recorder(name, at);
    Entity* model = Make(nullptr, (std::string(name) + "Model").c_str(), "PivotNode", root);
    Kit().SetPropertyValue(root, "m_eCharacterVisual", EntityRef(model));
    Entity* def = Recorder((std::string(name) + "Def").c_str());
    Kit().SetPropertyValue(def, "m_iCharacterType", type);
    Kit().SetPropertyValue(root, "m_eCharacterDef", EntityRef(def));
    Entity* capsule = m_physics->Capsule("CharacterPhysics", (std::string(name) + "Physics").c_str(), nullptr,
                                         at + Vector(0, 0.9f, 0), physicsType, movementType);
    Kit().SetPropertyValue(static_cast<Entity*>(capsule), "m_eCharacterRoot", EntityRef(root));
    return root;
  }
  Entity* ModelOf(Entity* root) { return Kit().Property<EntityRef>(root, "m_eCharacterVisual").Get(); }
  void Playable(Entity* root) {
    Kit().Property<ScriptList<EntityRef>>(m_kit->Library(kCharacterLibIndex), "g_ePlayableCharacterList").PushBack(EntityRef(root));
  }
  void SetUpArmor() { Kit().SendValues(m_armor, "command_electric_armor_setup(entity)", EntityRef(m_hero)); }
  void Charge() { Kit().Send(m_armor, "command_electric_armor_charge"); }
  void SetCharge(float c) { Kit().SetPropertyValue(m_hero, "m_nElectrifyTime", c); }
  float HeroCharge() { return Kit().Property<float>(m_hero, "m_nElectrifyTime"); }
  bool Hit(const Vector& at) {
    ValueCell cells[8] = {};
    CellTraits<Vector>::Write(cells + 1, at);
    Kit().Send(m_armor, "command_electric_armor_hit(vector):truth", cells);
    return CellTraits<bool>::Read(cells);
  }
  std::vector<const DamageTaken*> DamagesTo(const std::string& victim) {
    std::vector<const DamageTaken*> out;
    for (const DamageTaken& d : m_damages)
      if (d.victim == victim) out.push_back(&d);
    return out;
  }
  static bool Has(const WeaponLines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The bolt's two ends, from the sprite's placement along its own x axis.
  void BoltEnds(Entity* sprite, Vector& from, Vector& to) {
    const Vector mid = Kit().Property<Vector>(sprite, "worldPos");
    const Quat q = Kit().Property<Quat>(sprite, "worldOrient");
    const Vector along = q.Rotate(Vector(1, 0, 0)) * (0.5f * Kit().Property<Vector>(sprite, "spriteSize").x);
    from = mid - along;
    to = mid + along;
  }
  Vector Center(Entity* root) { return Kit().Property<Vector>(root, "worldPos") + Vector(0, 1, 0); }
  // The loose box's linear velocity (its first actor's).
  Vector VelocityOf(Entity* model) { return Kit().Property<Vector>(FirstActor(model), "linearVelocity"); }

  const float kFar = 3.0f;
  const float kNear = 2.0f;
  const float kDamageClose = 40.0f;
  const float kDamageFar = 15.0f;
  const float kStunClose = 2.0f;
  const float kStunFar = 1.0f;
  Entity* m_log = nullptr;
  Entity* m_settings = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_heroLogic = nullptr;
  Entity* m_armorNode = nullptr;
  Entity* m_armor = nullptr;
  std::vector<Entity*> m_sprites;
};

// Before the set-up and in the inactive state a hit is not absorbed. Active
// with a charge of 1 and 4 hits a charge, each hit takes a quarter and is
// absorbed with effect 1 at the hit, the fourth down to 0; a fifth is not.
// Without a hit count nothing is absorbed.
TEST_F(ElectricArmorTest, HitsAreAbsorbedWhileTheChargeLasts) {
  SetCharge(1.0f);
  EXPECT_FALSE(Hit(Vector(1, 1, 1)));
  SetUpArmor();
  EXPECT_EQ(m_armorNode, P(m_armor, kArmorNode).Get().Get());
  EXPECT_FALSE(Hit(Vector(1, 1, 1)));
  EXPECT_FLOAT_EQ(1.0f, HeroCharge());
  Charge();
  TakeLines();
  const float after[] = {0.75f, 0.5f, 0.25f, 0.0f};
  for (float expected : after) {
    EXPECT_TRUE(Hit(Vector(0, 1, 2)));
    EXPECT_FLOAT_EQ(expected, HeroCharge());
  }
  EXPECT_FALSE(Hit(Vector(0, 1, 2)));
  EXPECT_FLOAT_EQ(0.0f, HeroCharge());
  const WeaponLines lines = TakeLines();
  ASSERT_EQ(4u, lines.size()) << ::testing::PrintToString(lines);
  for (const std::string& line : lines) EXPECT_EQ(0u, line.find("effects fire_effect_by_id 1 (0.00,1.00,2.00) ")) << line;

  Kit().SetPropertyValue(m_settings, "m_nelectrifycharges", 0);
  SetCharge(1.0f);
  Charge();
  EXPECT_FALSE(Hit(Vector(0, 1, 2)));
  EXPECT_FLOAT_EQ(1.0f, HeroCharge());
}

// The discharge in the physics scene: a character 2 units off in front on a
// controller capsule (its actor kinematic: it counts as a mover) gets
// closeness 0.8 with its push, stun and damage times the hero's modifier,
// the global factor and the hero's damage factor, a knockdown pose from the
// front and a warning first; one behind 5 units off on a rigid capsule a
// light pose from behind; the other hero, the underboss and a character on
// a rigid capsule made kinematic are untouched. Loose boxes 0.1 and 5 units
// off are pushed up by 1333.3 and 100 per unit of mass; a kinematic box is
// not. The play log has the ability and the attack, the logic the attack id.
TEST_F(ElectricArmorTest, TheDischargeHitsCharactersAndPushesLooseObjects) {
  m_physics->Box(Vector(0, -0.5f, 0), Vector(30, 0.5f, 30));
  Character("front", Vector(2, 0, 0), kController, kKinematic);
  Character("behind", Vector(0, 0, 5), kRigid, kDynamic);
  Character("boss", Vector(-3, 0, 0), kRigid, kDynamic, 25);
  Entity* other = Character("other", Vector(0, 0, -3), kController, kKinematic);
  Playable(other);
  Character("teleported", Vector(-2, 0, -2), kRigid, kKinematic);
  Model* nearBox = m_physics->LooseModel("/weapons/box.model", Vector(0, 0.1f, 0), Vector(0.1f, 0.1f, 0.1f));
  Model* farBox = m_physics->LooseModel("/weapons/box.model", Vector(5, 0, 0), Vector(0.1f, 0.1f, 0.1f));
  Model* heldBox = m_physics->LooseModel("/weapons/box.model", Vector(0, 0, 6), Vector(0.1f, 0.1f, 0.1f));
  ASSERT_TRUE(nearBox && farBox && heldBox);
  for (Model* box : {nearBox, farBox, heldBox}) Kit().SetPropertyValue(FirstActor(box), "collisionMask", 3);
  Kit().SetPropertyValue(FirstActor(heldBox), "movementType", kKinematic);
  Kit().SetPropertyValue(m_hero, "recorderDamageModifier", 1.5f);
  Kit().SetPropertyValue(m_hero, "m_tInRageUberDamageFactor", 2.0f);
  const auto& global = publiclib::kGlobalDamageFactor;
  PropertyRef<float>(m_kit->Library(2), global.GetModule(), global.GetIndex()) = 0.5f;
  SetCharge(1.0f);
  SetUpArmor();
  TakeLines();
  Charge();
  const WeaponLines lines = TakeLines();

  const std::vector<const DamageTaken*> hit = DamagesTo("front");
  ASSERT_EQ(1u, hit.size()) << ::testing::PrintToString(lines);
  const DamageTaken& d = *hit[0];
  const float c = 0.8f;
  EXPECT_EQ("hero", d.inflictor);
  EXPECT_NEAR(((1 - c) * kDamageFar + c * kDamageClose) * 1.5f * 0.5f * 2.0f, d.damage, 1e-3f);
  EXPECT_NEAR((1 - c) * kStunFar + c * kStunClose, d.stun, 1e-5f);
  EXPECT_NEAR(0.0f, (d.push - Vector(10.4f, 0, 0)).Length(), 1e-4f);
  EXPECT_FLOAT_EQ(0.3f, d.pushTime);
  EXPECT_EQ(Vector(1, 0, 0), d.dir);
  EXPECT_EQ(Vector(2, 0, 0), d.at);
  EXPECT_TRUE(d.pose == 17 || d.pose == 14) << d.pose;
  EXPECT_TRUE(d.rage);
  const int32_t id = Kit().Property<int32_t>(m_heroLogic, "m_iUniqueAttackId");
  EXPECT_EQ(id, d.attackId);
  EXPECT_TRUE(Has(lines, "front hit_soon hero 11 (1.00,0.00,0.00)")) << ::testing::PrintToString(lines);

  const std::vector<const DamageTaken*> back = DamagesTo("behind");
  ASSERT_EQ(1u, back.size());
  EXPECT_TRUE(back[0]->pose == 24 || back[0]->pose == 23) << back[0]->pose;
  EXPECT_NEAR(0.5f * 13.0f, back[0]->push.Length(), 1e-4f);
  for (const char* spared : {"boss", "other", "hero", "teleported"}) EXPECT_TRUE(DamagesTo(spared).empty()) << spared;

  const float nearMass = Kit().Property<float>(FirstActor(nearBox), "mass");
  const float farMass = Kit().Property<float>(FirstActor(farBox), "mass");
  ASSERT_GT(nearMass, 0.0f);
  EXPECT_NEAR(400.0f / 0.3f / nearMass, VelocityOf(nearBox).y, 0.05f * 400.0f / 0.3f / nearMass);
  EXPECT_NEAR(100.0f / farMass, VelocityOf(farBox).y, 1.0f / farMass);
  EXPECT_NEAR(100.0f / farMass, VelocityOf(farBox).x, 1.0f / farMass);
  EXPECT_EQ(Vector(0, 0, 0), VelocityOf(heldBox));

  EXPECT_TRUE(Has(lines, "log ability_begin hero ElectricArmor")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(Has(lines, "log start_attack hero " + std::to_string(id) + " 10"));
  EXPECT_EQ(0u, lines[0].find("effects fire_effect_by_id 0 (0.00,0.00,0.00) ")) << lines[0];
  EXPECT_TRUE(Kit().Property<bool>(m_armorNode, "enabled"));
}

// Three sprites, five characters: three bolts to three of them (each a
// different one), all five hurt; every frame each bolt runs from the hero's
// centre to its target's. With every bolt busy a lightning request does
// nothing. Once the charge is spent the bolts fade in 1/4 s; then the armour
// node is hidden, the ability logged as ended and the armour inactive; the
// spent effect instance stops nothing.
TEST_F(ElectricArmorTest, BoltsFollowTheirTargetsAndTheArmourEndsWhenTheyFade) {
  m_physics->Box(Vector(0, -0.5f, 0), Vector(30, 0.5f, 30));
  std::vector<Entity*> targets;
  for (int k = 0; k < 5; ++k) {
    const float angle = 1.2f * static_cast<float>(k);
    targets.push_back(Character(("enemy" + std::to_string(k)).c_str(), Vector(4 * std::cos(angle), 0, 4 * std::sin(angle)),
                                kController, kKinematic));
  }
  SetCharge(1.0f);
  SetUpArmor();
  Charge();
  EXPECT_EQ(5u, m_damages.size());
  EXPECT_EQ(3, P(m_armor, kSpriteCount).Get());
  std::set<Entity*> bolted;
  for (int k = 0; k < 3; ++k) bolted.insert(P(m_armor, kSpriteTargetList).Get()[k].Get().Get());
  EXPECT_EQ(3u, bolted.size());
  for (Entity* t : bolted) EXPECT_NE(targets.end(), std::find(targets.begin(), targets.end(), t));
  Entity* spare = Recorder("spare", Vector(1, 0, 1));
  Kit().SendValues(m_armor, "command_send_lightning_to_character(entity)", EntityRef(spare));
  for (int k = 0; k < 3; ++k) EXPECT_NE(spare, P(m_armor, kSpriteTargetList).Get()[k].Get().Get());

  const float dt = 0.05f;
  for (int frame = 0; frame < 3; ++frame) {
    Kit().SetPropertyValue(targets[0], "worldPos", Vector(4, 0, static_cast<float>(frame)));
    Frame(dt);
    for (int k = 0; k < 3; ++k) {
      Entity* sprite = m_sprites[k];
      Entity* target = P(m_armor, kSpriteTargetList).Get()[k].Get().Get();
      ASSERT_NE(nullptr, target);
      EXPECT_TRUE(Kit().Property<bool>(sprite, "enabled"));
      EXPECT_FLOAT_EQ(1.0f, Kit().Property<float>(sprite, "opacity"));
      Vector from;
      Vector to;
      BoltEnds(sprite, from, to);
      EXPECT_NEAR(0.0f, (from - Center(m_hero)).Length(), 1e-3f) << frame << " " << k;
      EXPECT_NEAR(0.0f, (to - Center(target)).Length(), 1e-3f) << frame << " " << k;
    }
  }
  EXPECT_TRUE(Kit().Property<bool>(m_armorNode, "enabled"));
  TakeLines();
  SetCharge(0.0f);
  int frames = 0;
  while (Kit().Property<bool>(m_armorNode, "enabled") && frames < 40) {
    Frame(dt);
    ++frames;
  }
  // The bolts had 1 - 3 frames of 0.2 left: four more frames to fade.
  EXPECT_GE(frames, 4);
  EXPECT_LE(frames, 6);
  const WeaponLines lines = TakeLines();
  EXPECT_TRUE(Has(lines, "effects stop_effect #-")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(Has(lines, "log ability_end hero ElectricArmor"));
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(Kit().Property<bool>(m_sprites[k], "enabled")) << k;
    EXPECT_EQ(nullptr, P(m_armor, kSpriteTargetList).Get()[k].Get().Get()) << k;
    EXPECT_EQ(0.0f, P(m_armor, kSpriteTimeList).Get()[k].Get()) << k;
  }
  SetCharge(1.0f);
  EXPECT_FALSE(Hit(Vector(0, 0, 0))) << "inactive again";
}

// A charge while active starts over: the bolts are put away and a new
// discharge hurts again; a lightning request takes the first free bolt.
TEST_F(ElectricArmorTest, AChargeWhileActiveStartsANewDischarge) {
  m_physics->Box(Vector(0, -0.5f, 0), Vector(30, 0.5f, 30));
  Character("enemy", Vector(3, 0, 3), kController, kKinematic);
  SetCharge(1.0f);
  SetUpArmor();
  Charge();
  ASSERT_EQ(1u, m_damages.size());
  EXPECT_EQ(1.0f, P(m_armor, kSpriteTimeList).Get()[0].Get());
  Entity* spare = Recorder("spare", Vector(1, 0, 1));
  Kit().SendValues(m_armor, "command_send_lightning_to_character(entity)", EntityRef(spare));
  EXPECT_EQ(spare, P(m_armor, kSpriteTargetList).Get()[1].Get().Get());
  for (int k = 0; k < 3; ++k) Frame(0.05f);
  TakeLines();
  Charge();
  EXPECT_EQ(2u, m_damages.size());
  // Bolted again, and faded by one update of the last frame's step.
  EXPECT_NEAR(1.0f - 4.0f * 0.05f, P(m_armor, kSpriteTimeList).Get()[0].Get(), 1e-5f);
  EXPECT_EQ(nullptr, P(m_armor, kSpriteTargetList).Get()[1].Get().Get()) << "put away by the restart";
  EXPECT_FALSE(Kit().Property<bool>(m_sprites[1], "enabled"));
  const WeaponLines lines = TakeLines();
  EXPECT_EQ(0u, lines[0].find("effects fire_effect_by_id 0 ")) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace weaponstest
