// FireVolume (module 236): a capsule that burns for 5 seconds of game time
// with its own flame emitter after "command_fire", dealing 10 damage to
// each character that enters it; a second "command_fire" restarts the 5 s.
#include "game/weapons/firevolume_qrx.h"

#include "kernel/script/runtime/scriptbuiltins.h"

namespace firevolume {

using namespace firevolumes;

// Burns characters that touch the volume while a timed state runs. Root prepares a stopped emitter
// and a disabled trigger at init; on fire it switches the volume on and enters the active block.
// That block's body runs the countdown and the flame, while its contact handler works beside it
// and turns each new contact into a damage message. Init has to come before fire, since the
// emitter and the trigger set-up are made there.
struct FireVolume : ScriptModule<FireVolume> {};
using M = FireVolume;

const M::Property<bool> kActive{"m_tActive:truth", nullptr, nullptr, 3};
// Filled by Root::OnInit and still none if no node could be created, so its users test it first.
const M::Property<EntityRef> kFireEmitter{ScriptPropertyId{0x68c4521eu}, nullptr, nullptr, 0};  // m_eFireEmitter

namespace {

const float kBurnTime = 5.0f;
const float kBurnDamage = 10.0f;
constexpr ScriptMessage<void()> kStartEmitter{"startEmitter"};
constexpr ScriptMessage<void()> kStopEmitter{"stopEmitter"};
const ScriptNamedProperty<ScriptText> kParticleAssetOf{"particleSystemAsset:string"};
const ScriptNamedProperty<bool> kAutoStartOf{"autoStart:truth"};

}  // namespace

struct active : M::Block<active> {
  SCRIPT_LOCAL(CharacterDamageStruct, damstruct);
  SCRIPT_LOCAL(float, ntime);

  // The time is taken off before the frame wait, so the frame that enters the state already
  // counts. The loop ends only below zero: with steps of 0.5 s, ten passes bring 5.0 to exactly
  // 0.0 and the eleventh ends it.
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(Fresh());
    ntime = kBurnTime;
    SCRIPT_DO(Emitter(kStartEmitter));
    SCRIPT_DO(SubscribeToOwnContacts(*this));
    while (true) {
      ntime = ntime.Get() - BuiltinValueOf(kTimePassedValue);
      if (ntime.Get() < 0.0f) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_DO(Emitter(kStopEmitter));
    Property(kActive) = false;
    PropertyOf(EntityRef(Self()), kEnabledProperty) = false;
    SCRIPT_END_BLOCK(active);
    SCRIPT_END;
  }
  void Fresh() {
    ScriptFunctionLocal<CharacterDamageStruct> fresh;
    damstruct = fresh.Get();
  }
  // Without an emitter the message is dropped, and the countdown and the damage go on without a
  // flame.
  void Emitter(const ScriptMessage<void()>& message) {
    const EntityRef emitter = Property(kFireEmitter).Get();
    if (emitter.Get()) HANDLER_SEND(emitter, message);
  }
  // Reacts to the moment of contact only: a character that stays inside is not hit again until a
  // new contact is reported. The record is renewed first, so nothing set for an earlier contact
  // carries over.
  void OnContactAdded(PhysicsContactInfo ContactInfo) {
    HANDLER_DO(Fresh());
    damstruct.Get().nDamage() = kBurnDamage;
    const EntityRef target = Target(*this, ContactInfo);
    bool taken = false;
    if (target.Get()) HANDLER_ASK(taken, target, kGiveDamage, damstruct.Get());
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // A stopped emitter under the volume playing the scene's flame volume
  // asset, the trigger set-up, and the volume disabled until it fires.
  void OnInit() {
    const EntityRef self(Self());
    HANDLER_CALL_FOR(Property(kFireEmitter), kCreateNodeBuiltin, "EmitterNode", self);
    const EntityRef emitter = Property(kFireEmitter).Get();
    if (emitter.Get()) {
      EntityRef source;
      const EntityRef scene = BuiltinValueOf(kSceneValue);
      if (scene.Get()) HANDLER_ASK(source, scene, kFindNodeMessage, ScriptText("FlameThrowerVolume"));
      // With no scene or no such node, source stays none, IsOfType answers false and the emitter
      // keeps the asset it was created with.
      if (IsOfType(*this, source, "EmitterNode")) PropertyOf(emitter, kParticleAssetOf) = PropertyOf(source, kParticleAssetOf).Get();
      PropertyOf(emitter, kAutoStartOf) = true;
      HANDLER_SEND(emitter, kStopEmitter);
    }
    HANDLER_DO(SetUpTrigger(*this));
    PropertyOf(self, kEnabledProperty) = false;
  }
  // Arming comes first because the volume has been disabled since init or the end of the last
  // burn. Entering the state starts Body afresh, which sets ntime back to 5.
  void OnFire() {
    Arm(*this, kActive);
    HANDLER_ENTER_STATE(active);
  }
};

}  // namespace firevolume

Script* RegisterFireVolumeScript(int moduleIndex) {
  using namespace firevolume;
  return RegisterScriptModule<FireVolume>(ScriptModuleHeader("FireVolume", moduleIndex).Base("CollisionCapsuleNode"),
                                          {
                                              RootBlock<Root>(),
                                              On<&Root::OnInit>(kInit),
                                              On<&Root::OnFire>(kFire),
                                              StateBlock<active>("active", kAccessPrivate),
                                              On<&active::OnContactAdded>(kContactAdded),
                                          });
}
