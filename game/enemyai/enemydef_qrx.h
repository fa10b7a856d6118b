#pragma once
// EnemyDef: the AI definition of an enemy type (an AiDef). A base definition
// (m_iDefType 0) and an optional leader definition (1) sit under the same
// character definition and link to each other; the base one registers in
// AILib's table. The behaviours read its tuning through the handler's
// m_eAIDef.
#include "game/enemyai/aidef_qrx.h"

struct EnemyDef : ScriptModule<EnemyDef, AiDef> {};

namespace enemydef {

extern const EnemyDef::Property<int32_t> kDefType;                        // 19
extern const EnemyDef::Property<ScriptList<ScriptList<int32_t>>> kDrsAttackList;  // 35
extern const EnemyDef::Property<ScriptList<int32_t>> kDrsResultList;      // 36
extern const EnemyDef::Property<ScriptList<bool>> kDrsShouldClearList;    // 37
// Read by name by the enemy behaviour (an UnderbossDef declares them too).
extern const EnemyDef::Property<float> kReactionToAttackDecayTime;        // 33
// The attack choice, read by name by the partner's combat analyser.
extern const EnemyDef::Property<float> kProbOfComboAtt;                   // 22
extern const EnemyDef::Property<float> kProbOfFastAtt;                    // 23
extern const EnemyDef::Property<bool> kClearIfBlockDodgeIsBroken;         // 34
extern const EnemyDef::Property<float> kTargetLockTime;                   // 88
extern const EnemyDef::Property<bool> kHasHangback;                       // 107
extern const EnemyDef::Property<bool> kIsLeader;                          // 108
extern const EnemyDef::Property<float> kHangBackHealthProcent;            // 114
extern const EnemyDef::Property<bool> kHangbackIfAlone;                   // 119
extern const EnemyDef::Property<EntityRef> kLeaderDef;                    // 129
extern const EnemyDef::Property<EntityRef> kBaseDef;                      // 130

constexpr ScriptMessage<EntityRef()> kGetLeaderDef{"command_get_leader_def:entity"};
constexpr ScriptMessage<EntityRef()> kGetBaseDef{"command_get_base_def:entity"};
constexpr ScriptMessage<float()> kGetHangBackTime{"command_get_hang_back_time:number"};
constexpr ScriptMessage<void()> kInitializeDRS{"command_initialize_DRS"};
constexpr ScriptMessage<void()> kCopyProperties{"command_copy_properties"};

const int32_t kBaseDefType = 0;    // AI_DEF_TYPE___BASE_DEF
const int32_t kLeaderDefType = 1;  // AI_DEF_TYPE___LEADER_DEF

}  // namespace enemydef
