// UnderBossPlatformCarrier (module 138): a grab point of the phase-four box.
// It follows the moving platform keeping its place, holds the first actor of
// its chain while the rest of the chain hangs free, and when it carries a
// body that struck the box it makes the platform swing its way, reports the
// hit to the box and holds the chain's first actor on itself for 4 s.
#include "game/boss/underbossplatform_qrx.h"

#include <cstring>

#include "game/common/enginemessages.h"
#include "game/enemyai/behaviormovement.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace underbossplatform {

using C = UnderBossPlatformCarrier;

const C::Property<EntityRef> kCharacter{"_eCharacter:entity", nullptr, nullptr, 0};                  // 0
const C::Property<int32_t> kCarrierSpare1{ScriptPropertyId{0xa10ba7a3u}, nullptr, nullptr, 0};       // 1 _CarrierSpare1
const C::Property<float> kCarrierSpare2{ScriptPropertyId{0xea4df1efu}, "2800.000000", nullptr, 0};  // 2 _nCarrierSpare2
const C::Property<EntityRef> kChain{"_eChain:entity", nullptr, nullptr, 0};                          // 3
const C::Property<int32_t> kCarrierSpare4{ScriptPropertyId{0x978f397fu}, nullptr, nullptr, 0};       // 4 _CarrierSpare4
const C::Property<int32_t> kCarrierSpare5{ScriptPropertyId{0x5a2c09dfu}, nullptr, nullptr, 0};       // 5 _CarrierSpare5
const C::Property<EntityRef> kJointNode{ScriptPropertyId{0xc55b24d1u}, nullptr, nullptr, 0};         // 6 _eJointNode
const C::Property<EntityRef> kPlatform{"_ePlatform:entity", nullptr, nullptr, 0};                    // 7
const C::Property<bool> kLeft{"_tLeft:truth", "true", nullptr, 0};                                   // 8

}  // namespace underbossplatform

namespace underbossplatformcarrier {

using namespace behaviormovement;
using namespace underbossplatform;

// The chain's actors: the first is held, the thirteenth carries the joint.
const int32_t kChainActors = 13;
const int32_t kJointActor = 12;
const int32_t kKinematic = 1;  // MOVEMENT_TYPE___KINEMATIC
const int32_t kDynamic = 2;    // MOVEMENT_TYPE___DYNAMIC
const float kHoldTime = 4.0f;
const ScriptNamedProperty<EntityRef> kTransformParent{"transformParent:entity"};

using Ctx = ScriptModuleContext<UnderBossPlatformCarrier>;
// The actors of the chain's articulated body (empty without one).
int32_t ChainActorCount(const Ctx& c) {
  const EntityRef body = Of(c, c.Property(kChain).Get(), kPhysicsProperty);
  return body.Get() ? c.PropertyOf(body, kActorsProperty).Get().Size() : 0;
}
EntityRef ChainActor(const Ctx& c, int32_t index) {
  const EntityRef body = Of(c, c.Property(kChain).Get(), kPhysicsProperty);
  if (!body.Get()) return EntityRef();
  const ScriptList<EntityRef> actors = c.PropertyOf(body, kActorsProperty).Get();
  return index >= 0 && index < actors.Size() ? actors[index].Get() : EntityRef();
}
bool ChainComplete(const Ctx& c) { return ChainActorCount(c) >= kChainActors; }

struct Root : C::Block<Root> {
  SCRIPT_LOCAL(Vector, vtempvec);
  SCRIPT_LOCAL(Vector, vchainpos);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnCarryRagdoll(EntityRef);
  void OnGetChain(ScriptReply<EntityRef> out) { out = Property(kChain).Get(); }
  void OnGetPlatform(ScriptReply<EntityRef> out) { out = Property(kPlatform).Get(); }
  void OnInitializeLocal();
};

// Carrying: the swing, the hit, then the chain's first actor held here.
struct Moving : C::Block<Moving> {
  SCRIPT_LOCAL(float, ntime);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(Property(kPlatform).Get(), kSwing, Property(kLeft).Get());
    SCRIPT_SEND(Of(*this, EntityRef(Self()), kLogicalParentProperty), kHit, Property(kLeft).Get());
    ntime = 0.0f;
    while (true) {
      ntime = ntime.Get() + BuiltinValueOf(kTimePassedValue);
      {
        const EntityRef first = ChainActor(*this, 0);
        if (first.Get()) PropertyOf(first, kWorldPosProperty) = PositionOf(*this, EntityRef(Self()));
      }
      if (ntime.Get() > kHoldTime) SCRIPT_END_BLOCK(Moving);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnCarryRagdoll(EntityRef) {}
};

// A chain of fewer than 13 actors (or none) cannot be held: nothing is
// carried.
void Root::OnCarryRagdoll(EntityRef) {
  if (!ChainComplete(*this)) {
    FormLogLine("[UnderBossPlatformCarrier] '%s': its chain has %d of its %d actors; nothing carried\n", Self()->GetName(),
                static_cast<int>(ChainActorCount(*this)), static_cast<int>(kChainActors));
    return;
  }
  HANDLER_ENTER_STATE(Moving);
}

void Root::OnInitializeLocal() {
  const EntityRef self(Self());
  EntityRef platform;
  HANDLER_ASK(platform, BuiltinValueOf(kSceneValue), kFindNodeMessage, "Load");
  Property(kPlatform) = platform;
  vtempvec = PositionOf(*this, self);
  PropertyOf(self, kTransformParent) = platform;
  PropertyOf(self, kWorldPosProperty) = vtempvec.Get();
  const char* name = Self()->GetName();
  Property(kLeft) = name && std::strcmp(name, "LeftGrabPoint") == 0;
  EntityRef chain;
  HANDLER_ASK(chain, self, kFindNodeMessage, "Chain");
  Property(kChain) = chain;
  const EntityRef first = ChainActor(*this, 0);
  vchainpos = PositionOf(*this, first);
  if (chain.Get()) PropertyOf(chain, kMovementTypeProperty) = kDynamic;
  if (first.Get()) {
    PropertyOf(first, kMovementTypeProperty) = kKinematic;
    PropertyOf(first, kWorldPosProperty) = vchainpos.Get();
  }
  // The joint sits on the chain's thirteenth actor; a shorter chain gets none.
  if (!ChainComplete(*this)) {
    FormLogLine("[UnderBossPlatformCarrier] '%s': its chain has %d of its %d actors; no joint\n", Self()->GetName(),
                static_cast<int>(ChainActorCount(*this)), static_cast<int>(kChainActors));
    return;
  }
  EntityRef joint;
  HANDLER_CALL_FOR(joint, kCreateNodeBuiltin, "EmbeddedJointNode", self);
  Property(kJointNode) = joint;
  if (joint.Get()) PropertyOf(joint, kWorldPosProperty) = PositionOf(*this, ChainActor(*this, kJointActor));
}

}  // namespace underbossplatformcarrier

Script* RegisterUnderBossPlatformCarrierScript(int moduleIndex) {
  using namespace underbossplatformcarrier;
  using R = Root;
  return RegisterScriptModule<UnderBossPlatformCarrier>(
      ScriptModuleHeader("UnderBossPlatformCarrier", moduleIndex).Base("CollisionNode").SecondFlag(),
      {
          RootBlock<R>(),                                     // 0
          On<&R::OnCarryRagdoll>(kCarryRagdoll),               // 1
          On<&R::OnGetChain>(kGetChain),                       // 2
          On<&R::OnGetPlatform>(kGetPlatform),                 // 3
          StateBlock<Moving>("Moving", kAccessPrivate),        // 4
          On<&Moving::OnCarryRagdoll>(kCarryRagdoll),          // 5
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),  // 6
      });
}
