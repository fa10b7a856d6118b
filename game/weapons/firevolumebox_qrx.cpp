// FireVolumeBox (module 237): a box that, once fired, deals its configured
// damage to each character that enters it until "command_stop"; a later
// "command_fire" arms it again.
#include "game/weapons/firevolume_qrx.h"

namespace firevolumebox {

using namespace firevolumes;

// Turns contacts with a box into damage between a fire and a stop message. Init makes the box a
// disabled kinematic trigger and stores the damage; fire enables it and enters the active block,
// which subscribes to the box's contacts and then idles. There is no countdown here, so the block
// lasts until the stop handler ends it.
struct FireVolumeBox : ScriptModule<FireVolumeBox> {};
using M = FireVolumeBox;

const M::Property<bool> kActive{"m_tActive:truth", nullptr, nullptr, 3};
// Written at init and read at each contact, so a new value counts from the next contact on.
const M::Property<float> kDamage{ScriptPropertyId{0x2ea0c79cu}, nullptr, nullptr, 0};  // m_nDamage

struct active : M::Block<active> {
  SCRIPT_LOCAL(CharacterDamageStruct, damstruct);

  // The endless wait keeps the block alive so that its contact and stop handlers can run; the body
  // does no burning itself.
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
  // One hit per reported contact, with no repeat while the character stays inside. Target gives
  // none for scenery, and then no message is sent.
  void OnContactAdded(PhysicsContactInfo ContactInfo) {
    HANDLER_DO(Fresh());
    damstruct.Get().nDamage() = Property(kDamage).Get();
    const EntityRef target = Target(*this, ContactInfo);
    bool taken = false;
    if (target.Get()) HANDLER_ASK(taken, target, kGiveDamage, damstruct.Get());
  }
  // The volume stays enabled and armed; contacts go unheard until it fires again.
  void OnStop() { HANDLER_END_BLOCK(active); }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Leaves the box disabled, so it has to be fired before it can burn anyone.
  void OnInit(float nDamage) {
    HANDLER_DO(SetUpTrigger(*this));
    const EntityRef self(Self());
    PropertyOf(self, kMovementTypeProperty) = kMovementKinematic;
    PropertyOf(self, kEnabledProperty) = false;
    Property(kDamage) = nDamage;
  }
  void OnFire() {
    Arm(*this, kActive);
    HANDLER_ENTER_STATE(active);
  }
};

}  // namespace firevolumebox

Script* RegisterFireVolumeBoxScript(int moduleIndex) {
  using namespace firevolumebox;
  return RegisterScriptModule<FireVolumeBox>(ScriptModuleHeader("FireVolumeBox", moduleIndex).Base("CollisionBoxNode"),
                                             {
                                                 RootBlock<Root>(),
                                                 On<&Root::OnInit>(kInitDamage),
                                                 On<&Root::OnFire>(kFire),
                                                 StateBlock<active>("active", kAccessPrivate),
                                                 On<&active::OnContactAdded>(kContactAdded),
                                                 On<&active::OnStop>(kStop),
                                             });
}
