// CharacterEffectDef: the effects played when a character is hit or blocks,
// by hit position (HIT_POSITIONS: HEAD 0, BODY 1) and kind of hit: uber
// rage wins over a kill, a kill over a weapon (by its effect type WOOD 0,
// STEEL 1, SHARP 2), a weapon over the damage pose (the fast poses, else
// heavy). Knock-down and stun poses fire a second effect. Effects go to the
// effect control that EffectsLib holds.
#include "game/characters/charactereffectdef_qrx.h"

#include "game/animationcontrol/projectanimationlib_qrx.h"
#include "game/common/stublibraries.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/weapons/weaponbase_qrx.h"

namespace charactereffectdef {

using Fx = CharacterEffectDef::Property<EntityRef>;
using FxList = CharacterEffectDef::Property<ScriptList<EntityRef>>;
// Turns a reported hit or block into fire messages for the effect control. OnInitializeLocal first
// gathers the single effect properties into lists indexed by hit position, and for weapons also by
// effect type. OnPlayDamageEffect then works out position and orientation, lets ChooseEffect pick
// one entry from those lists, and may add a knock-down or stun effect. The lists must be filled
// before the first damage message, since ChooseEffect indexes them without checking their size.
// Blocks and the debug preview read the single properties directly.
const Fx kHeadFast{"_eheadfast:entity", nullptr, "control=entityref|caption=Head fast", 1};
const Fx kHeadHeavy{"_eheadheavy:entity", nullptr, "control=entityref|caption=Head heavy", 1};
const Fx kHeadUber{"_eheaduber:entity", nullptr, "control=entityref|caption=Head uber", 1};
const Fx kHeadWeaponWood{"_eheadweaponwood:entity", nullptr, "control=entityref|caption=Head weapon wood", 1};
const Fx kHeadWeaponSteel{"_eheadweaponsteel:entity", nullptr, "control=entityref|caption=Head weapon steel", 1};
const Fx kHeadKill{"_eheadkill:entity", nullptr, "control=entityref|caption=Head Kill", 1};
const Fx kBodyFast{"_ebodyfast:entity", nullptr, "control=entityref|caption=Body fast", 1};
const Fx kBodyHeavy{"_ebodyheavy:entity", nullptr, "control=entityref|caption=Body heavy", 1};
const Fx kBodyUber{"_ebodyuber:entity", nullptr, "control=entityref|caption=Body uber", 1};
const Fx kBodyWeaponWood{"_ebodyweaponwood:entity", nullptr, "control=entityref|caption=Body weapon wood", 1};
const Fx kBodyWeaponSteel{"_ebodyweaponsteel:entity", nullptr, "control=entityref|caption=Body weapon steel", 1};
const Fx kBodyKill{"_ebodykill:entity", nullptr, "control=entityref|caption=Body Kill", 1};
// There is one sharp effect for both hit positions; SetWeapons puts it into the head list and the
// body list alike.
const Fx kSharpWeapon{"_esharpweapon:entity", nullptr, "control=entityref|caption=Sharp weapon", 1};
const Fx kStun{"_estun:entity", nullptr, "control=entityref|caption=Stun", 1};
const Fx kKnockdown{"_eknockdown:entity", nullptr, "control=entityref|caption=Knockdown", 1};
const Fx kBlock{"_eblock:entity", nullptr, "control=entityref|caption=Block", 1};
// This list and the ones below are filled from the single properties in OnInitializeLocal.
// Changing a single property afterwards does not reach them until that handler runs again.
const FxList kFastList{"_efastlist:list(entity)", nullptr, nullptr, 1};
const FxList kHeavyList{"_eheavylist:list(entity)", nullptr, nullptr, 1};
const FxList kUberList{"_euberlist:list(entity)", nullptr, nullptr, 1};
const FxList kKillList{"_ekilllist:list(entity)", nullptr, nullptr, 1};
// The outer index is the hit position and the inner one the weapon's effect type, so [1][0] is the
// body effect for wood.
const CharacterEffectDef::Property<ScriptList<ScriptList<EntityRef>>> kWeaponListList{
    "_eweaponlistlist:list(list(entity))", nullptr, nullptr, 1};

// These values are list indices as well as the numbers registered under HIT_POSITIONS at the end
// of the file, so both places must change together.
const int32_t kHitPositionHead = 0;
const int32_t kHitPositionBody = 1;

// DAMAGE_POSE values.
const int32_t kNoPose = 0;
// Any other pose except 0 falls to the heavy list, for example 7, and also the knock-down and stun
// poses.
bool IsFastPose(int32_t pose) { return pose == 1 || pose == 2 || pose == 5 || pose == 6 || pose == 23 || pose == 24; }
bool IsSecondKnockdownPose(int32_t pose) { return pose == 17 || pose == 18 || pose == 27 || pose == 28; }
// Shares no value with the knock-down set, so at most one extra effect follows a hit.
bool IsStunPose(int32_t pose) { return pose >= 19 && pose <= 22; }

// The effect control's message and an effect's preview.
constexpr ScriptMessage<void(EntityRef, EntityRef, Vector, Quat, EntityRef, float)> kFireEffect{
    "command_fire_effect(eEffect:entity,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};
constexpr ScriptMessage<void(EntityRef)> kDebugFire{"debug_fire(eCharDef:entity)"};

struct Root : CharacterEffectDef::Block<Root> {
  SCRIPT_LOCAL(Quat, qorient);
  SCRIPT_LOCAL(Vector, vpos);
  // ChooseEffect reads this instead of taking a parameter, so it has to be set before that call.
  SCRIPT_LOCAL(int32_t, ihitposition);
  SCRIPT_LOCAL(Quat, qimpactorient);
  SCRIPT_LOCAL(EntityRef, eeffect);
  // Scratch list that SetWeapons refills for each hit position.
  SCRIPT_LOCAL(ScriptList<EntityRef>, edummyweaponlist);

  int Body() {
    SCRIPT_BEGIN;
    qorient = Quat::Identity();
    qimpactorient = Quat::Identity();
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // Uses the one block effect whatever part was hit; the direction matters only for the
  // orientation computed here.
  void OnPlayBlockEffect(EntityRef eCharacterRoot, Vector vPos, Vector vDir) {
    HANDLER_CALL_FOR(qorient, mathlib::kGetQuaternionForYAxis, vDir);
    HANDLER_SEND(EffectsLibEffectCtrl(), kFireEffect, Property(kBlock).Get(), eCharacterRoot, vPos, qorient.Get(),
                 nullptr, 1.0f);
  }

  // The effect of the first rule that applies.
  EntityRef ChooseEffect(int32_t iDamagePos, bool tUberDamage, bool tKill, EntityRef eWeapon) {
    if (tUberDamage) return Property(kUberList)[ihitposition];
    if (tKill) return Property(kKillList)[ihitposition];
    if (eWeapon.Get()) {
      // Used as an index without a range check, so it must be 0, 1 or 2, the three entries that
      // SetWeapons creates.
      const int32_t type = PropertyOf(eWeapon, weaponbase::kEffectType).Get();
      return Property(kWeaponListList)[ihitposition][type];
    }
    if (IsFastPose(iDamagePos)) return Property(kFastList)[ihitposition];
    return Property(kHeavyList)[ihitposition];
  }
  void OnPlayDamageEffect(EntityRef eReceiver, int32_t iDamagePos, Vector vImpactPos, Vector vImpactDir,
                          bool tUberDamage, bool tKill, EntityRef eWeapon) {
    vpos = vImpactPos;
    // A hit without a pose plays nothing, even if it is a kill or uber damage.
    if (iDamagePos == kNoPose) return;
    bool upper = false;
    HANDLER_CALL_FOR(upper, projectanimationlib::kIsUpperDamagePose, iDamagePos);
    // The projectanimationlib answer sorts every pose into one of two groups, so whatever is not
    // an upper pose counts as a body hit.
    ihitposition = upper ? kHitPositionHead : kHitPositionBody;
    HANDLER_CALL_FOR(qimpactorient, mathlib::kGetQuaternionForYAxis, vImpactDir);
    eeffect = ChooseEffect(iDamagePos, tUberDamage, tKill, eWeapon);
    const EntityRef control = EffectsLibEffectCtrl();
    HANDLER_SEND(control, kFireEffect, eeffect.Get(), eReceiver, vpos.Get(), qimpactorient.Get(), nullptr, 1.0f);
    // Sent in addition to the chosen effect. Pose 17 without uber damage, kill or weapon first
    // fires the heavy effect for its position and then the knock-down effect at the same place.
    if (IsSecondKnockdownPose(iDamagePos)) {
      HANDLER_SEND(control, kFireEffect, Property(kKnockdown).Get(), eReceiver, vpos.Get(), qimpactorient.Get(),
                   nullptr, 1.0f);
    } else if (IsStunPose(iDamagePos)) {
      HANDLER_SEND(control, kFireEffect, Property(kStun).Get(), eReceiver, vpos.Get(), qimpactorient.Get(), nullptr,
                   1.0f);
    }
  }

  void SetPair(const CharacterEffectDef::Property<ScriptList<EntityRef>>& list, const Fx& head, const Fx& body) {
    // The size has to be set before the two indexed writes below.
    Property(list).Resize(2);
    Property(list)[kHitPositionHead] = Property(head).Get();
    Property(list)[kHitPositionBody] = Property(body).Get();
  }
  void SetWeapons(int32_t position, const Fx& wood, const Fx& steel) {
    // Without this the second call would append to the first one's entries, and the body list
    // would begin with the head effects.
    edummyweaponlist.Clear();
    // The order of the three additions is the effect type numbering: wood 0, steel 1, sharp 2.
    edummyweaponlist.PushBack(Property(wood).Get());
    edummyweaponlist.PushBack(Property(steel).Get());
    edummyweaponlist.PushBack(Property(kSharpWeapon).Get());
    Property(kWeaponListList)[position] = edummyweaponlist.Get();
  }
  void OnInitializeLocal() {
    SetPair(kFastList, kHeadFast, kBodyFast);
    SetPair(kHeavyList, kHeadHeavy, kBodyHeavy);
    SetPair(kUberList, kHeadUber, kBodyUber);
    SetPair(kKillList, kHeadKill, kBodyKill);
    // Makes room for both positions before SetWeapons writes to them by index.
    Property(kWeaponListList).Resize(2);
    SetWeapons(kHitPositionHead, kHeadWeaponWood, kHeadWeaponSteel);
    SetWeapons(kHitPositionBody, kBodyWeaponWood, kBodyWeaponSteel);
  }

  // Debug only: a preview of the effect of a pose group.
  void OnDebugFireEffect(int32_t iDamagePose, EntityRef eCharDef) {
    EntityRef effect;
    if ((iDamagePose >= 1 && iDamagePose <= 3) || iDamagePose == 23) effect = Property(kHeadFast);
    else if ((iDamagePose >= 4 && iDamagePose <= 6) || iDamagePose == 24) effect = Property(kBodyFast);
    else if ((iDamagePose >= 7 && iDamagePose <= 9) || iDamagePose == 25) effect = Property(kHeadHeavy);
    else if ((iDamagePose >= 10 && iDamagePose <= 12) || iDamagePose == 26) effect = Property(kBodyHeavy);
    else if ((iDamagePose >= 13 && iDamagePose <= 18) || iDamagePose == 27 || iDamagePose == 28) effect = Property(kKnockdown);
    else if (iDamagePose >= 19 && iDamagePose <= 22) effect = Property(kStun);
    if (effect.Get()) HANDLER_SEND(effect, kDebugFire, eCharDef);
  }
};

}  // namespace charactereffectdef

Script* RegisterCharacterEffectDefScript(int moduleIndex) {
  using namespace charactereffectdef;
  return RegisterScriptModule<CharacterEffectDef>(
      ScriptModuleHeader("CharacterEffectDef", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnPlayBlockEffect>(kPlayBlockEffect),
          On<&Root::OnPlayDamageEffect>(kPlayDamageEffect),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnDebugFireEffect>(kDebugFireEffect),
      },
      {
          {"HIT_POSITIONS", "HIT_POSITION___BODY", 1},
          {"HIT_POSITIONS", "HIT_POSITION___HEAD", 0},
      });
}
