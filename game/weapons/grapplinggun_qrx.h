#pragma once
// GrapplingGun (module 240): a hero's grappling gun. "command_fire" shoots
// the hook from the gun's muzzle to a world position at 50 units a second,
// the rope a sprite stretched between muzzle and hook; on arrival the hook
// stays there until "command_retract" flies it back and re-seats it on the
// gun. The character logic and the character's physics drive it.
#include "game/effects/effectbase_qrx.h"
#include "game/gamemodules.h"

struct GrapplingGun : ScriptModule<GrapplingGun> {};

namespace grapplinggun {

extern const GrapplingGun::Property<EntityRef> kGun;                 // 0 m_eGun
extern const GrapplingGun::Property<EntityRef> kHook;                // 1 m_eHook
extern const GrapplingGun::Property<EntityRef> kRope;                // 2 m_eRope
extern const GrapplingGun::Property<EntityRef> kRopeWindingSound;    // 3 m_eRopeWindingSound
extern const GrapplingGun::Property<EntityRef> kBulletPosition;      // 4 m_eBulletPosition
extern const GrapplingGun::Property<Vector> kHookStartPos;           // 5 m_vHookStartPos
extern const GrapplingGun::Property<Quat> kHookStartOrient;          // 6 m_qHookStartOrient
extern const GrapplingGun::Property<EffectInstance> kRopeEffect;     // 7 m_RopeEffect

constexpr ScriptMessage<void(Vector)> kFire{"command_fire(vEndPos:vector)"};
constexpr ScriptMessage<bool()> kIsAttached{"command_is_attached:truth"};
constexpr ScriptMessage<void()> kEnable{"command_enable"};
constexpr ScriptMessage<void()> kDisable{"command_disable"};
constexpr ScriptMessage<void()> kDoRopeWindingSound{"command_do_rope_winding_sound"};
constexpr ScriptMessage<void()> kStopRopeWindingSound{"command_stop_rope_winding_sound"};
constexpr ScriptMessage<bool()> kHasHit{"command_has_hit:truth"};
constexpr ScriptMessage<void()> kRetract{"command_retract"};
constexpr ScriptMessage<void(EntityRef)> kAttach{"command_attach(eParent:entity)"};

// Units a second, out and back.
const float kHookSpeed = 50.0f;
// The muzzle's node under the gun.
const char* const kMuzzleName = "BulletPosition_Gun";
// EFFECTS ids: the muzzle flash, the flight, the hit, the retract.
const int32_t kMuzzleEffect = 4;
const int32_t kFlightEffect = 9;
const int32_t kHitEffect = 6;
const int32_t kRetractEffect = 5;

}  // namespace grapplinggun
