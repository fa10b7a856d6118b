// FireVolumeFlamethrower (module 238): a flamethrower's damage capsule,
// armed from "command_init" on. A character it touches takes the
// flamethrower's damage; with an owner set, the hit comes from the owner's
// side and pushes the character away from the owner.
#include "game/animationcontrol/projectanimationlib_qrx.h"
#include "game/weapons/firevolume_qrx.h"

namespace firevolumeflamethrower {

using namespace firevolumes;

// Damages characters on contact from the moment it is initialised, with no separate fire or stop
// message. Init sets up an enabled kinematic trigger, stores the damage and enters the active
// block, whose body subscribes to contacts and then idles. The contact handler finds the
// character, works out a direction and push from the owner's position if there is an owner, and
// sends the damage message.
struct FireVolumeFlamethrower : ScriptModule<FireVolumeFlamethrower> {};
using M = FireVolumeFlamethrower;

const M::Property<bool> kActive{"m_tActive:truth", nullptr, nullptr, 3};
// May be none; the contact handler then skips the pose, direction and push.
const M::Property<EntityRef> kOwner{"m_eOwner:entity", nullptr, nullptr, 3};
const M::Property<float> kDamage{ScriptPropertyId{0x2ea0c79cu}, nullptr, nullptr, 0};  // m_nDamage

namespace {

// DAMAGE_POSE of a flame hit before it is turned to the attacker's side.
const int32_t kFlamePose = 8;
// Multiplied by a direction of length one or zero, so the distance between owner and target does
// not change the push.
const float kPushBackSpeed = 4.0f;
const float kPushBackTime = 0.3f;
const Vector kImpactAboveFeet(0.0f, 1.0f, 0.0f);

// The test avoids a division by zero when both positions coincide. For example (3, 0, 4) has
// length 5 and gives (0.6, 0, 0.8).
Vector NormalisedOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace

struct active : M::Block<active> {
  SCRIPT_LOCAL(CharacterDamageStruct, damstruct);
  SCRIPT_LOCAL(EntityRef, etarget);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(Fresh());
    SCRIPT_DO(SubscribeToOwnContacts(*this));
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void Fresh() {
    ScriptFunctionLocal<CharacterDamageStruct> fresh;
    damstruct = fresh.Get();
  }
  void OnContactAdded(PhysicsContactInfo ContactInfo) {
    HANDLER_DO(Fresh());
    CharacterDamageStruct hit = damstruct.Get();
    hit.nDamage() = Property(kDamage).Get();
    hit.eInflictor() = Property(kOwner).Get();
    hit.iDamagePos() = 0;
    etarget = Target(*this, ContactInfo);
    // The first Get reads the script local, the second tests the entity in it. Scenery stops here,
    // before its position is read.
    if (!etarget.Get().Get()) return;
    const EntityRef owner = Property(kOwner).Get();
    if (owner.Get()) {
      int32_t pose = 0;
      HANDLER_CALL_FOR(pose, projectanimationlib::kDirectionManipulateDamage, kFlamePose, owner, etarget.Get());
      CharacterDamageStruct aimed = damstruct.Get();
      aimed.iDamagePos() = pose;
      const Vector targetPos = PropertyOf(etarget.Get(), kWorldPosProperty).Get();
      // Points from the owner to the target, height difference included. With the owner at the
      // origin and the target at (3, 0, 4), the push speed is (2.4, 0, 3.2).
      const Vector d = NormalisedOrZero(targetPos - PropertyOf(owner, kWorldPosProperty).Get());
      aimed.vImpactWorldDir() = d;
      aimed.vPushBackSpeed() = d * kPushBackSpeed;
      aimed.nPushBackTime() = kPushBackTime;
      aimed.vImpactWorldPos() = targetPos + kImpactAboveFeet;
    }
    bool taken = false;
    HANDLER_ASK(taken, etarget.Get(), kGiveDamage, damstruct.Get());
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The state is entered last, so the damage and the trigger set-up are in place before the first
  // contact is handled.
  void OnInit(float nDamage) {
    HANDLER_DO(SetUpTrigger(*this));
    const EntityRef self(Self());
    PropertyOf(self, kMovementTypeProperty) = kMovementKinematic;
    PropertyOf(self, kEnabledProperty) = true;
    Property(kDamage) = nDamage;
    Property(kActive) = true;
    HANDLER_ENTER_STATE(active);
  }
};

}  // namespace firevolumeflamethrower

Script* RegisterFireVolumeFlamethrowerScript(int moduleIndex) {
  using namespace firevolumeflamethrower;
  return RegisterScriptModule<FireVolumeFlamethrower>(
      ScriptModuleHeader("FireVolumeFlamethrower", moduleIndex).Base("CollisionCapsuleNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnInit>(kInitDamage),
          StateBlock<active>("active", kAccessPrivate),
          On<&active::OnContactAdded>(kContactAdded),
      });
}
