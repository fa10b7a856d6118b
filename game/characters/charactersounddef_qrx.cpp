// CharacterSoundDef: a character's speak reference and the effects played
// when one of its attacks starts (by ATTACK_TYPES: HEAVY 0, LIGHT 1, THROW 2;
// the weapon effect while the character holds a weapon), at the
// character's centre, through the effect control that EffectsLib holds.
#include "game/characters/charactersounddef_qrx.h"

#include "game/common/stublibraries.h"
#include "game/libraries/mathlib_qrx.h"

namespace charactersounddef {

using Fx = CharacterSoundDef::Property<EntityRef>;
// The header declares this constant extern, so this definition is the one that other files use.
const Fx kSpeakRef{"m_espeakref:entity", nullptr, "control=entityref|caption=Speak reference|category=Speak Setup", 3};
// Light is declared before heavy here, but in kAttackStartList heavy has index 0 and light index
// 1.
const Fx kLightAttackEffect{"_elightattackeffect:entity", nullptr, "control=entityref|caption=Light attack effect|category=Combat", 1};
const Fx kHeavyAttackEffect{"_eheavyattackeffect:entity", nullptr, "control=entityref|caption=Heavy attack effect|category=Combat", 1};
const Fx kWeaponAttackEffect{"_eweaponattackeffect:entity", nullptr, "control=entityref|caption=Weapom attack effect|category=Combat", 1};
// Filled at initialization and indexed by attack type. It has no caption, unlike the effect
// properties it is filled from.
const CharacterSoundDef::Property<ScriptList<EntityRef>> kAttackStartList{"_eattackstartlist:list(entity)", nullptr, nullptr, 1};

// Must stay above the highest index written in OnInitializeLocal, which is 2.
const int32_t kAttackTypeCount = 3;

// CharacterRoot: its held weapon and centre; the effect control's message.
const ScriptNamedProperty<EntityRef> kWeaponOf{"m_eWeapon:entity"};
constexpr ScriptMessage<Vector()> kGetCenterPosition{"command_get_center_position:vector"};
// Parameters in order: effect, character, position, orientation, node and weight.
constexpr ScriptMessage<void(EntityRef, EntityRef, Vector, Quat, EntityRef, float)> kFireEffect{
    "command_fire_effect(eEffect:entity,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};

struct Root : CharacterSoundDef::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // A held weapon decides first, and iAttackType is then not read. Without a weapon it indexes the
  // list and must lie in 0 to 2.
  void OnPlayAttackStartPos(EntityRef eCharacterRoot, int32_t iAttackType) {
    EntityRef effect = PropertyOf(eCharacterRoot, kWeaponOf).Get().Get() ? Property(kWeaponAttackEffect).Get()
                                                                       : Property(kAttackStartList)[iAttackType].Get();
    // Covers an effect that was not set and the throw, whose entry is null: type 2 without a
    // weapon ends here. An unset weapon effect does not fall back to the list.
    if (!effect.Get()) return;
    Vector centre(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(centre, eCharacterRoot, kGetCenterPosition);
    // The effect gets the library's identity orientation, so it does not turn with the character.
    const Quat orient = PropertyOf(MathLib::GetLibraryEntity(), mathlib::kIdentity);
    // No node is named and the weight is 0; the place comes from the centre alone.
    HANDLER_SEND(EffectsLibEffectCtrl(), kFireEffect, effect, eCharacterRoot, centre, orient, nullptr, 0.0f);
  }
  // Sizes the list before indexing it, then takes the effects as they are now. A later change of
  // the light or heavy property does not reach the list unless this runs again.
  void OnInitializeLocal() {
    Property(kAttackStartList).Resize(kAttackTypeCount);
    Property(kAttackStartList)[0] = Property(kHeavyAttackEffect).Get();
    Property(kAttackStartList)[1] = Property(kLightAttackEffect).Get();
    // A throw has no start effect; the null entry makes the handler return early.
    Property(kAttackStartList)[2] = EntityRef();
  }
};

}  // namespace charactersounddef

Script* RegisterCharacterSoundDefScript(int moduleIndex) {
  using namespace charactersounddef;
  // Binds the attack message declared in the header to its handler, next to the initialize message
  // that prepares the list the handler reads.
  return RegisterScriptModule<CharacterSoundDef>(ScriptModuleHeader("CharacterSoundDef", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnPlayAttackStartPos>(kPlayAttackStartPos),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
  });
}
