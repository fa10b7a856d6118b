#pragma once
// FlameThrower (module 239): the boss's flamethrower. Initialised with a
// damage, it builds its emitter, the pool of 30 fire residues and a row of
// damage capsules (FireVolumeFlamethrower); activated with an emitter
// reference, it follows that node, and while it fires it shows the flame
// with its lights and sounds, sends the capsules along the ground in the aim
// direction, one cycle each, and drops burning residue where a capsule is,
// on the near side of the limiter node.
#include "game/effects/effectbase_qrx.h"
#include "game/gamemodules.h"

// One damage capsule in flight: its node, the direction it was launched in
// and how long it has flown.
struct Damagecapsule : ScriptStruct<Damagecapsule> {
  static constexpr const char* kTypeName = "Damagecapsule";
  SCRIPT_FIELD(EntityRef, eCapsule);
  SCRIPT_FIELD(Vector, vDirection);
  SCRIPT_FIELD(float, nTime);
};

struct FlameThrower : ScriptModule<FlameThrower> {};

namespace flamethrower {

extern const FlameThrower::Property<ScriptList<EntityRef>> kResidualEffectList;    // 0 m_eResidualEffectList
extern const FlameThrower::Property<EntityRef> kFlameThrowerEffect;                // 1 m_eFlameThrowerEffect
extern const FlameThrower::Property<EntityRef> kFlameEmitter;                      // 4 m_eFlameEmitter
extern const FlameThrower::Property<float> kDamage;                                // 6 m_nDamage
extern const FlameThrower::Property<EntityRef> kEmitterRef;                        // 7 m_eEmitterRef
extern const FlameThrower::Property<EntityRef> kFlamethrowerLight;                 // 8 m_eFlamethrowerLight
extern const FlameThrower::Property<EntityRef> kFlamethrowerMuzzleLight;           // 9 m_eFlamethrowerMuzzleLight
extern const FlameThrower::Property<EntityRef> kResidualLimiterNode;               // 10 m_eResidualLimiterNode
extern const FlameThrower::Property<EntityRef> kResidualLimiterNodeFar;            // 11 m_eResidualLimiterNodeFar
extern const FlameThrower::Property<bool> kFiring;                                 // 12 m_tFiring
extern const FlameThrower::Property<float> kFlameLength;                           // 13 m_nFlameLength
extern const FlameThrower::Property<float> kFlameSpeed;                            // 14 m_nFlameSpeed
extern const FlameThrower::Property<int32_t> kNumDamageCapsules;                   // 15 m_iNumDamageCapsules
extern const FlameThrower::Property<bool> kLeft;                                   // 16 _tLeft
extern const FlameThrower::Property<ScriptList<Damagecapsule>> kDamageCapsuleList;  // 17 m_DamageCapsuleList
extern const FlameThrower::Property<EntityRef> kFlamerSoundStart;                  // 18 m_eFlamerSoundStart
extern const FlameThrower::Property<EntityRef> kFlamerSoundStop;                   // 19 m_eFlamerSoundStop
extern const FlameThrower::Property<EntityRef> kFlamerSoundLoop;                   // 20 m_eFlamerSoundLoop
extern const FlameThrower::Property<ScriptList<EntityRef>> kFlamerSoundTurnList;   // 21 m_eFlamerSoundTurnList

constexpr ScriptMessage<void(float)> kInit{"command_init(nDamage:number)"};
constexpr ScriptMessage<void(EntityRef)> kActivate{"command_activate(eEmitterRef:entity)"};
constexpr ScriptMessage<void(EntityRef)> kSetOwner{"command_set_owner(eOwner:entity)"};
constexpr ScriptMessage<void(bool, EntityRef, EntityRef, EntityRef)> kFire{
    "command_fire(tLeft:truth,eEmitterRef:entity,eFlamerLight:entity,eFlamerMuzzleLight:entity)"};
constexpr ScriptMessage<void()> kActive{"command_active"};
constexpr ScriptMessage<void()> kStop{"command_stop"};

// The residue pool's size.
const int32_t kResidueCount = 30;
// EFFECTS ids: the flame while firing, the puff at the start and the stop.
const int32_t kFlameEffect = 14;
const int32_t kFlameOffEffect = 16;

}  // namespace flamethrower
