// SoundEffectType: one effect type of a sound package. Applied to a hit it
// plays its sound definition at the hit point, on the given pivot, or (a
// reference that is not a sound definition) on the node that was hit.
#include "game/audio/soundeffects_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/effects/collisionpackages.h"

namespace soundeffecttype {

using M = SoundEffectType;

// Holds an entry of COLLISION_EFFECT_TYPES. SetName reads it to build the node's name, and
// OnGetSoundEffectType hands it out unchanged.
const M::Property<int32_t> kEffectTypes{"m_ieffecttypes:integer", nullptr,
                                        "control=autodropdown|items=COLLISION_EFFECT_TYPES|caption=Effect Type", 3};
// May stay empty, in which case OnApplyEffect plays nothing. The entity need not carry a SoundDef
// script; ApplySubEffect tests for that at each hit.
const M::Property<EntityRef> kEffectSoundReference{"m_eeffectsoundreference:entity", nullptr,
                                                   "control=entityref|mode=abs|caption=Sound Reference", 3};
const M::Property<EntityRef> kAdvancedEffectReference{"m_eAdvancedEffectReference:entity", nullptr,
                                                      "control=entityref|mode=abs|caption=Advanced Effect Reference", 3};

namespace {

struct Functions : M::Functions<Functions> {
  // Chooses where the sound plays from two facts: whether the reference carries a SoundDef script
  // and whether a pivot was given. The returned voice id stays in a local, so nothing here can
  // stop or follow the sound later.
  void ApplySubEffect(TakeAHitStruct hit, EntityRef ePivot, EntityRef eSoundEffect) {
    if (!eSoundEffect.Get()) return;
    bool isDef = false;
    HANDLER_ASK(isDef, eSoundEffect, kHasScriptMessage, ScriptText("SoundDef"));
    int32_t handle = 0;
    // With a SoundDef and a null ePivot the sound plays at the hit's world point; with a SoundDef
    // and a pivot it plays on that pivot, and the hit point is not used.
    if (isDef && !ePivot.Get()) {
      HANDLER_ASK(handle, eSoundEffect, sounddef::kPlayPos, hit.vPhysInfoPoint().Get());
    } else if (isDef) {
      HANDLER_ASK(handle, eSoundEffect, sounddef::kPlayPivot, ePivot);
    } else {
      // For a reference without SoundDef, ePivot is ignored even when set: the node that was hit
      // is passed instead, through the same PlayPivot message.
      HANDLER_ASK(handle, eSoundEffect, sounddef::kPlayPivot, hit.ePhysInfoNode().Get());
    }
  }
  void SetName() { collisionpackages::SetName(*this, Property(kEffectTypes).Get()); }
};
constexpr ScriptFunctionRef<&Functions::ApplySubEffect> kApplySubEffect{
    "ApplySubEffect(TakeAHitStruct:takeahitstruct,ePivot:entity,eSoundEffect:entity)"};
constexpr ScriptFunctionRef<&Functions::SetName> kSetName{"SetName"};

}  // namespace

struct Root : M::Block<Root> {
  // Does no work of its own. The loop waits again whenever a wait returns, so the body never runs
  // to its end and the block acts only through its message handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnGetSoundSlot(ScriptReply<EntityRef> out) { out = EntityRef(Self()); }
  void OnGetSoundEffectType(ScriptReply<int32_t> out) { out = Property(kEffectTypes).Get(); }
  // Takes the collision packages' info request but does nothing with it.
  void OnGetEffectInfo() {}
  // Passes ePivot on even when it is null, because ApplySubEffect uses that to choose the hit
  // point.
  void OnApplyEffect(TakeAHitStruct hit, EntityRef ePivot) {
    const EntityRef sound = Property(kEffectSoundReference).Get();
    if (sound.Get()) HANDLER_CALL(kApplySubEffect, hit, ePivot, sound);
  }
  void OnStopModeInitializeLocal() { HANDLER_CALL(kSetName); }
  // Ignores the property list and leaves it unfiltered; the message serves only as a moment to
  // rebuild the name from the current effect type.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_CALL(kSetName); }
};

}  // namespace soundeffecttype

Script* RegisterSoundEffectTypeScript(int moduleIndex) {
  using namespace soundeffecttype;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<SoundEffectType>(ScriptModuleHeader("SoundEffectType", moduleIndex).Base("Node"),
                                               {
                                                   RootBlock<Root>(),
                                                   On<&Root::OnGetSoundSlot>(kGetSoundSlot),
                                                   On<&Root::OnGetSoundEffectType>(kGetSoundEffectType),
                                                   On<&Root::OnGetEffectInfo>(collisionpackages::kGetEffectInfo),
                                                   On<&Root::OnApplyEffect>(kApplyEffect),
                                                   On<&Root::OnStopModeInitializeLocal>(kStopModeInitializeLocalMessage),
                                                   On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
                                                   Function(kApplySubEffect, kPrivate),
                                                   Function(kSetName, kPrivate),
                                               });
}
