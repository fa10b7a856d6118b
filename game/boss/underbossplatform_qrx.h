#pragma once
// The phase-four platform of the boss fight: the box that can be hit
// (UnderbossPlatform, module 139), its grab points (UnderBossPlatformCarrier,
// 138) that carry a body that struck the box and make the moving platform
// swing, and the moving platform (UnderbossPlatformMotion, 137).
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

namespace underbossplatform {

template <typename S>
using Msg = ScriptMessage<S>;

// The box: its callback node (the phase behaviour), the grab point it
// hands out, a hit reported by a grab point, its own contacts.
constexpr Msg<void(EntityRef)> kRegisterCallbackNode{"command_register_callback_node(eNode:entity)"};
constexpr Msg<void()> kActivate{"command_activate"};
constexpr Msg<void(bool)> kHit{"command_hit(tLeft:truth)"};
constexpr Msg<EntityRef()> kGetGrabPoint{"command_get_grab_point:entity"};
constexpr Msg<void(PhysicsContactInfo)> kPointAdded{"command_point_added(ActivatorStruct:physicscontactinfo)"};
// A grab point: carry a body, and its chain and moving platform.
constexpr Msg<void(EntityRef)> kCarryRagdoll{"command_carry_ragdoll(eCharacter:entity)"};
constexpr Msg<EntityRef()> kGetChain{"command_get_chain:entity"};
constexpr Msg<EntityRef()> kGetPlatform{"command_get_platform:entity"};
// The moving platform: a swing to one side.
constexpr Msg<void(bool)> kSwing{"command_swing(tLeft:truth)"};

// What the box and a grab point hold that others read: the hits counted,
// the hits that end the box, the callback node the phase behaviour
// registered, and the joint a grab point made on its chain.
struct UnderbossPlatform : ScriptModule<UnderbossPlatform> {};
extern const UnderbossPlatform::Property<int32_t> kHitCounter;      // 0
extern const UnderbossPlatform::Property<EntityRef> kCallbackNode;  // 1
extern const UnderbossPlatform::Property<int32_t> kHitsNeeded;      // 2
struct UnderBossPlatformCarrier : ScriptModule<UnderBossPlatformCarrier> {};
extern const UnderBossPlatformCarrier::Property<EntityRef> kJointNode;  // 6

}  // namespace underbossplatform
