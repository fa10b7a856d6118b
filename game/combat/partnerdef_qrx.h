#pragma once
// PartnerDef (module 335): the tuning of a hero while the computer controls
// him as a partner (an AiDef). It files itself in AILib's table under its
// character type; Partner fetches it from there and every partner behaviour
// reads it through the behaviour handler's m_eAIDef. Partner rewrites four
// attack values in its modified states and puts them back afterwards.
#include "game/enemyai/aidef_qrx.h"

struct PartnerDef : ScriptModule<PartnerDef, AiDef> {};

namespace partnerdef {

// The values the partner behaviours read (after AiDef's 0-18).
extern const PartnerDef::Property<float> kMaxTimeAttLowHealth;           // 19
extern const PartnerDef::Property<float> kMinTimeAttLowHealth;           // 20
extern const PartnerDef::Property<float> kHelpSpeakTime;                 // 21
extern const PartnerDef::Property<float> kAllowedSpeedChange;            // 26
extern const PartnerDef::Property<float> kStopDist;                      // 27
extern const PartnerDef::Property<float> kMinDistToPartner;              // 28
extern const PartnerDef::Property<float> kRunWalkDist;                   // 29
extern const PartnerDef::Property<float> kStopDistTargetPartner;         // 30
extern const PartnerDef::Property<float> kMoveDistTargetPartner;         // 31
extern const PartnerDef::Property<float> kTimeBetweenSwitch;             // 33
extern const PartnerDef::Property<float> kCrowdControlProbOfReactAtt;    // 37
// The combat analyser's tuning: attack choice, behaviour choice, reactions.
extern const PartnerDef::Property<float> kProbOfComboAtt;                // 23
extern const PartnerDef::Property<float> kProbOfFastAtt;                 // 24
extern const PartnerDef::Property<float> kKillVsCrowdControl;            // 32
extern const PartnerDef::Property<float> kCrowdControlProbOfCounterAtt;  // 38
extern const PartnerDef::Property<float> kCrowdControlProbOfDodge;       // 39
extern const PartnerDef::Property<float> kCrowdControlProbOfBlock;       // 40

// What the fighting behaviours read: the charge chance, the crowd combos
// and their weights.
extern const PartnerDef::Property<float> kNumEnemyModifier;              // 36
extern const PartnerDef::Property<float> kProbChargeAtt;                 // 41
extern const PartnerDef::Property<float> kProbOfCrowdComboAtt;           // 43
extern const PartnerDef::Property<EntityRef> kCombo1;                    // 44, weights and slots alternate to 61
extern const PartnerDef::Property<EntityRef> kCombo2;
extern const PartnerDef::Property<EntityRef> kCombo3;
extern const PartnerDef::Property<EntityRef> kCombo4;
extern const PartnerDef::Property<EntityRef> kCombo5;
extern const PartnerDef::Property<EntityRef> kCombo6;
extern const PartnerDef::Property<EntityRef> kCombo7;
extern const PartnerDef::Property<EntityRef> kCombo8;
extern const PartnerDef::Property<EntityRef> kCombo9;
extern const PartnerDef::Property<int32_t> kFreqOfCombo1;                // 45
extern const PartnerDef::Property<int32_t> kFreqOfCombo2;
extern const PartnerDef::Property<int32_t> kFreqOfCombo3;
extern const PartnerDef::Property<int32_t> kFreqOfCombo4;
extern const PartnerDef::Property<int32_t> kFreqOfCombo5;
extern const PartnerDef::Property<int32_t> kFreqOfCombo6;
extern const PartnerDef::Property<int32_t> kFreqOfCombo7;
extern const PartnerDef::Property<int32_t> kFreqOfCombo8;
extern const PartnerDef::Property<int32_t> kFreqOfCombo9;

constexpr ScriptMessage<float()> kGetCrowdControlSpecialAttCooldownTime{
    "command_get_crowd_control_special_att_cooldown_time:number"};
constexpr ScriptMessage<float()> kGetAttackKillSpecialAttCooldownTime{
    "command_get_attack_kill_special_att_cooldown_time:number"};

}  // namespace partnerdef
