#pragma once
// ElectricArmor (module 224): the second hero's electric armour. Set up with
// the hero's character root, a charge discharges once around the hero
// (damage and a knock-back for the enemies within 10 units, a push for
// loose physics objects), shows the armour node, absorbs hits while the
// hero's armour charge lasts and draws short lightning bolts to characters;
// it ends once the charge is spent and the last bolt has faded.
#include "game/effects/effectbase_qrx.h"
#include "game/gamemodules.h"

struct ElectricArmor : ScriptModule<ElectricArmor> {};

namespace electricarmor {

extern const ElectricArmor::Property<EntityRef> kCharacterRoot;                 // 0 _eCharacterRoot
extern const ElectricArmor::Property<EffectInstance> kEffectArmorInstance;      // 1 effectArmorInstance
extern const ElectricArmor::Property<ScriptList<EntityRef>> kElectricSpriteList;  // 3 eElectricSpriteList
extern const ElectricArmor::Property<int32_t> kSpriteCount;                     // 4 iSpriteCount
extern const ElectricArmor::Property<ScriptList<EntityRef>> kSpriteTargetList;  // 5 eSpriteTargetList
extern const ElectricArmor::Property<ScriptList<float>> kSpriteTimeList;        // 6 nSpriteTimeList
extern const ElectricArmor::Property<float> kOneOverDuration;                   // 7 nOneOverDuration
extern const ElectricArmor::Property<EntityRef> kArmorNode;                     // 8 eArmorNode

constexpr ScriptMessage<bool(Vector)> kHit{"command_electric_armor_hit(vPos:vector):truth"};
constexpr ScriptMessage<void()> kCharge{"command_electric_armor_charge"};
constexpr ScriptMessage<void(EntityRef)> kSendLightningToCharacter{"command_send_lightning_to_character(eCharacter:entity)"};
constexpr ScriptMessage<void(EntityRef)> kSetup{"command_electric_armor_setup(eCharacterRoot:entity)"};

// The discharge's radius and the pivot sheets it looks at.
const float kDischargeRange = 10.0f;
const int32_t kDischargeSheetMask = 2;
// The ability's name in the play log, and the attack kind it logs.
const char* const kAbilityName = "ElectricArmor";
const int32_t kDischargeAttackKind = 10;

}  // namespace electricarmor
