// ElectricArmor: the set-up, the discharge, the absorption of hits while the
// charge lasts and the lightning bolts.
#include "game/weapons/electricarmor_qrx.h"

#include <algorithm>
#include <cmath>

#include "game/characterbody/characterphysics_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/devtools/sessionloglib_qrx.h"
#include "game/devtools/sessionlogctrl_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/publiclib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace electricarmor {

using M = ElectricArmor;

// The hero who wears the armour, stored by OnSetup. Both states and both script functions read it,
// so set-up has to come before the first charge.
const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 0};
const M::Property<EffectInstance> kEffectArmorInstance{ScriptPropertyId{0xa5a89229u}, nullptr, nullptr, 0};  // effectArmorInstance
// No member reads or writes it.
const M::Property<EntityRef> kArmorSpare{ScriptPropertyId{0x8cfba3cbu}, nullptr, nullptr, 0};  // eArmorSpare
// The lists of sprites, targets and times run in parallel: index i means the same bolt in all
// three. OnInitializeLocal gives the other two the size of this one.
const M::Property<ScriptList<EntityRef>> kElectricSpriteList{ScriptPropertyId{0x7fcfd27bu}, nullptr,  // eElectricSpriteList
                                                            "control=list|inner=(control=entityref)|caption=Electric sprites",
                                                            0};
// The next sprite Zap hands out during a discharge. AreaDamage sets it back to 0;
// OnSendLightningToCharacter does not use it but looks for a free time entry instead.
const M::Property<int32_t> kSpriteCount{ScriptPropertyId{0xaeace579u}, "0", nullptr, 0};                        // iSpriteCount
const M::Property<ScriptList<EntityRef>> kSpriteTargetList{ScriptPropertyId{0xb2db4042u}, nullptr, nullptr, 0};  // eSpriteTargetList
// A bolt starts at 1 and is in use while its entry is above 0. Entries go on falling below 0
// afterwards, so a test for use must be "> 0", not "!= 0".
const M::Property<ScriptList<float>> kSpriteTimeList{ScriptPropertyId{0xb7bf1f3cu}, nullptr, nullptr, 0};        // nSpriteTimeList
// The default of 4 makes a bolt last 1 / 4 = 0.25 seconds.
const M::Property<float> kOneOverDuration{ScriptPropertyId{0xabac114du}, "4.000000",  // nOneOverDuration
                                         "control=string|caption=One over duration", 0};
// Found below the hero's model by OnSetup and enabled only while StateActive runs its course. It
// may be null, which SetEnabled ignores.
const M::Property<EntityRef> kArmorNode{ScriptPropertyId{0x7e15fdc4u}, nullptr, nullptr, 0};  // eArmorNode

namespace {

// EFFECTS: the charge and a discharge on an absorbed hit.
const int32_t kEffectArmorCharge = 0;
const int32_t kEffectArmorDischarge = 1;
const char* const kArmorNodeName = "E_Armor";
// CHARACTER_TYPES: the underboss is not zapped.
const int32_t kCharacterTypeUnderboss = 25;
// The warning pose of "command_hit_soon".
const int32_t kHitSoonPose = 11;
// MOVEMENT_TYPES, PHYSICS_TYPES.
const int32_t kMovementDynamic = 2;
const int32_t kPhysicsCharacterController = 4;
// DAMAGE_POSE by distance band, in front and from behind, for r < 0.5 and
// r >= 0.5.
struct PoseBand {
  // Index 0 is taken for r < 0.5 and index 1 otherwise.
  int32_t front[2];
  int32_t behind[2];
};
const PoseBand kFarBand = {{5, 2}, {24, 23}};     // LIGHT
const PoseBand kMiddleBand = {{8, 11}, {26, 25}};  // HEAVY
const PoseBand kNearBand = {{17, 14}, {28, 27}};  // KNOCKDOWN
// The push-back speed right beside the hero; Zap scales it down to 0 at the edge of the range.
const float kPushSpeed = 13.0f;
const float kPushBackTime = 0.3f;
// Loose objects: at most 10 pushed among many, those within the average
// squared distance (plus 0.5); all when the list is short.
const int32_t kMaxPushedObjects = 10;
// Compared with the number of parts left after KeepMovers, characters' parts included.
const int32_t kShortList = 15;
const float kAverageMargin = 0.5f;
const float kImpulse = 400.0f;
// The distance is held between these two bounds before kImpulse is divided by it, which keeps the
// quotient between 400 / 4 = 100 and 400 / 0.3, about 1333.
const float kImpulseMinDistance = 0.3f;
const float kImpulseMaxDistance = 4.0f;
const float kImpulseLeverBack = 0.4f;

// The hero's and the characters' properties the armour reads and writes.
const ScriptNamedProperty<float> kRootArmorCharge{"m_nElectrifyTime:number"};
const ScriptNamedProperty<float> kRootDamageFactor{"m_tInRageUberDamageFactor:number"};
const ScriptNamedProperty<EntityRef> kRootModel{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<int32_t> kLogicUniqueAttackId{"m_iUniqueAttackId:integer"};
const ScriptNamedProperty<int32_t> kDefCharacterType{"m_iCharacterType:integer"};
const ScriptNamedProperty<int32_t> kPhysicsTypeOf{"physicsType:integer"};
const ScriptNamedProperty<float> kOpacityOf{"opacity:number"};
// The character library's electric-armour settings (CharacterSpecialDef).
const ScriptNamedProperty<float> kSettingFarDistance{"m_nelectrifypushbackrange:number"};
const ScriptNamedProperty<float> kSettingNearDistance{"m_nelectrifyfallrange:number"};
const ScriptNamedProperty<float> kSettingDamageClose{"m_nelectrifydamclose:number"};
const ScriptNamedProperty<float> kSettingDamageFar{"m_nelectrifydamfar:number"};
const ScriptNamedProperty<float> kSettingStunClose{"m_nelectrifystunclose:number"};
const ScriptNamedProperty<float> kSettingStunFar{"m_nelectrifystunfar:number"};
const ScriptNamedProperty<int32_t> kSettingHits{"m_nelectrifycharges:integer"};

constexpr ScriptMessage<ScriptList<EntityRef>(Vector, float, int32_t)> kCheckSphereOverlap{
    "checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer):list(entity)"};
constexpr ScriptMessage<void(Vector, Vector)> kApplyImpulseAtPoint{"applyimpulseatpoint(impulse:vector,position:vector)"};

template <typename Ctx>
EntityRef Settings(const Ctx& c) {
  return c.PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterSpecialDef).Get();
}

template <typename Ctx>
Vector WorldPosOf(const Ctx& c, const EntityRef& node) {
  return c.PropertyOf(node, kWorldPosProperty).Get();
}
// A null entity gives false without being asked.
template <typename Ctx>
bool HasScript(const Ctx& c, const EntityRef& e, const char* script) {
  bool has = false;
  if (e.Get()) c.Ask(has, e, kHasScriptMessage, ScriptText(script));
  return has;
}
template <typename Ctx>
bool IsOfType(const Ctx& c, const EntityRef& e, const char* type) {
  bool is = false;
  if (e.Get()) c.Ask(is, e, kIsOfTypeMessage, ScriptText(type));
  return is;
}
// The node a physics part belongs to; a part without an owner is its own.
template <typename Ctx>
EntityRef OwnerOf(const Ctx& c, const EntityRef& part) {
  // The part must not be null; KeepMovers checks that before anything here is called.
  const EntityRef owner = c.PropertyOf(part, kOwnerProperty).Get();
  return owner.Get() ? owner : part;
}
// A part the discharge moves: a dynamic body, or a character's capsule,
// whose controller reports itself kinematic, unless its rigid capsule was
// made kinematic on purpose (a teleport).
template <typename Ctx>
bool IsMover(const Ctx& c, const EntityRef& part) {
  // The movement type settles it for ordinary bodies. Only the others need the look at the owner,
  // which lets character controllers through although they do not report themselves dynamic.
  if (c.PropertyOf(part, kMovementTypeProperty).Get() == kMovementDynamic) return true;
  const EntityRef owner = OwnerOf(c, part);
  return HasScript(c, owner, "CharacterPhysics") && c.PropertyOf(owner, kPhysicsTypeOf).Get() == kPhysicsCharacterController;
}
// The node a character's distance and impact are measured at.
template <typename Ctx>
EntityRef ModelOf(const Ctx& c, const EntityRef& root) {
  // Falls back on the root for a character without a model, so a position can still be read.
  const EntityRef model = c.PropertyOf(root, kRootModel).Get();
  return model.Get() ? model : root;
}
template <typename Ctx>
void SetEnabled(const Ctx& c, const EntityRef& node, bool enabled) {
  if (node.Get()) c.PropertyOf(node, kEnabledProperty) = enabled;
}
// A length of 0 gives the zero vector instead of a division by zero, so a target exactly at the
// hero's position is pushed in no horizontal direction.
Vector UnitOrZero(const Vector& v, float length) { return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f); }

}  // namespace

struct Functions : M::Functions<Functions> {
  // Each bolt in use stretched from the hero to its target, fading by
  // nOneOverDuration a second; the others hidden.
  void UpdateElectricSprites() {
    const EntityRef hero = Property(kCharacterRoot).Get();
    for (int32_t i = 0; i < Property(kElectricSpriteList).Size(); ++i) {
      const EntityRef sprite = Property(kElectricSpriteList)[i].Get();
      // The time is tested before it is lowered, so a bolt given time 1 is drawn at least once,
      // however long the frame.
      if (Property(kSpriteTimeList)[i].Get() > 0.0f) {
        if (sprite.Get()) PropertyOf(sprite, kOpacityOf) = 1.0f;
        const EntityRef etargetcharroot = Property(kSpriteTargetList)[i].Get();
        Vector a(0.0f, 0.0f, 0.0f);
        HANDLER_ASK(a, hero, characterroot::kGetCenterPosition);
        // The end starts out at the hero's centre, so there is a defined value to fall back on
        // before the target is asked.
        Vector b = a;
        HANDLER_ASK(b, etargetcharroot, characterroot::kGetCenterPosition);
        HANDLER_CALL(effectslib::kSpriteLine, sprite, a, b);
      } else {
        SetEnabled(*this, sprite, false);
      }
      // Done for idle bolts as well. With the default of 4 and frames of 0.05 seconds a bolt loses
      // 0.2 a frame and is drawn for about five frames.
      Property(kSpriteTimeList)[i] =
          Property(kSpriteTimeList)[i].Get() - Property(kOneOverDuration).Get() * BuiltinValueOf(kTimePassedValue);
    }
  }

  // The discharge: every character and loose object within range.
  void AreaDamage() {
    const EntityRef hero = Property(kCharacterRoot).Get();
    const float nrange = kDischargeRange;
    ScriptFunctionLocal<ScriptList<EntityRef>> eaffectedcharacterlist;
    HANDLER_ASK(eaffectedcharacterlist, WorldLibPhysicsSimulation(), kCheckSphereOverlap, WorldPosOf(*this, hero), nrange,
                kDischargeSheetMask);
    // Has to run before the loop: it removes the parts that do not move, and both the mean
    // distance and the list size passed to Push are meant for what remains.
    const float naveragelength = KeepMovers(eaffectedcharacterlist.Get(), WorldPosOf(*this, hero));
    const Vector vmypos = WorldPosOf(*this, hero);
    // Each discharge hands out the sprites from the first again, taking over bolts that may still
    // be in use.
    Property(kSpriteCount) = 0;
    // One id serves the whole discharge: it is stored in the hero's logic, logged with the attack
    // and put into every blow that Zap deals.
    int32_t attackId = 0;
    HANDLER_CALL_FOR(attackId, characterlib::kGetUniqueAttackId);
    const EntityRef logic = PropertyOf(hero, kRootLogic).Get();
    if (logic.Get()) PropertyOf(logic, kLogicUniqueAttackId) = attackId;
    HANDLER_SEND(SessionLogLibSessionLogCtrl(), sessionlogctrl::kLogStartAttack, hero, attackId, kDischargeAttackKind);
    const ScriptList<EntityRef> list = eaffectedcharacterlist.Get();
    int32_t i = 0;  // loose objects pushed so far
    for (int32_t j = 0; j < list.Size(); ++j) {
      const EntityRef part = list[j].Get();
      const EntityRef enode = OwnerOf(*this, part);
      // Characters are told apart by the script of the part's owner. They take damage through
      // their character root, everything else only gets an impulse.
      if (HasScript(*this, enode, "CharacterPhysics")) {
        HANDLER_DO(Zap(PropertyOf(enode, characterphysics::kCharacterRoot).Get(), attackId, vmypos));
      } else {
        HANDLER_DO(Push(part, enode, vmypos, list.Size(), naveragelength, i));
      }
    }
  }

private:
  // Drops the parts that do not move; the mean squared distance of the
  // kept parts' nodes from the hero (0 when none is kept).
  float KeepMovers(ScriptList<EntityRef> list, const Vector& heroPos) {
    float sum = 0.0f;
    int32_t kept = 0;
    // There is no step in the loop head because Erase moves the next part into place j. After
    // erasing entry 2, the former entry 3 is looked at with j still 2.
    for (int32_t j = 0; j < list.Size();) {
      const EntityRef part = list[j].Get();
      if (!part.Get() || !IsMover(*this, part)) {
        list.Erase(j);
        continue;
      }
      // Squared distances are summed, as Push compares squares too. Distances of 1, 2 and 3 give
      // (1 + 4 + 9) / 3, about 4.67. Characters count towards this mean as well as loose objects.
      const Vector d = WorldPosOf(*this, OwnerOf(*this, part)) - heroPos;
      sum += d.Dot(d);
      ++kept;
      ++j;
    }
    // The check avoids dividing by zero when nothing was kept.
    return kept > 0 ? sum / static_cast<float>(kept) : 0.0f;
  }
  // A character other than the heroes and the underboss: a bolt while
  // sprites remain, then the blow by closeness.
  void Zap(const EntityRef& echaracterroot, int32_t attackId, const Vector& vmypos) {
    const EntityRef hero = Property(kCharacterRoot).Get();
    if (!echaracterroot.Get()) return;
    const ScriptList<EntityRef> heroes = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
    // Find gives an index, so 0 or more means the character is one of the playable ones and is
    // spared.
    if (heroes.Find(echaracterroot) >= 0) return;
    const EntityRef def = PropertyOf(echaracterroot, kRootCharacterDef).Get();
    if (def.Get() && PropertyOf(def, kDefCharacterType).Get() == kCharacterTypeUnderboss) return;
    const int32_t sprite = Property(kSpriteCount).Get();
    // When the sprites have run out only the bolt is left out; the character still takes the blow.
    if (sprite < Property(kElectricSpriteList).Size()) {
      Property(kSpriteTargetList)[sprite] = echaracterroot;
      SetEnabled(*this, Property(kElectricSpriteList)[sprite].Get(), true);
      // Time 1 marks the bolt as in use, so OnSendLightningToCharacter will not take it for
      // another target.
      Property(kSpriteTimeList)[sprite] = 1.0f;
      Property(kSpriteCount) = sprite + 1;
    }
    Vector local(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(local, echaracterroot, kConvertFromWorldSpaceMessage, vmypos);
    // The hero's position is turned into the character's own space, where a negative z lies behind
    // the character. The pose thus depends on where the victim faces, not the hero.
    const bool tfrombehind = local.z < 0.0f;
    ScriptFunctionLocal<CharacterDamageStruct> damstruct;
    damstruct->eInflictor() = hero;
    damstruct->iUniqueAttackId() = attackId;
    damstruct->tRageDamage() = true;
    // Distance is measured between the models, while the overlap sphere is centred on the hero's
    // root. The two can differ, so ndist may come out larger than the range.
    const Vector at = WorldPosOf(*this, ModelOf(*this, echaracterroot));
    const Vector offset = at - WorldPosOf(*this, ModelOf(*this, hero));
    const float lengthSquared = offset.Dot(offset);
    const float ndist = lengthSquared > 0.0f ? std::sqrt(lengthSquared) : 0.0f;
    const Vector vdir = UnitOrZero(offset, ndist);
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    const EntityRef settings = Settings(*this);
    // The far limit is tested first and both tests are strict, so a distance equal to a limit
    // falls into the nearer band. With limits of, say, 4 and 2, a distance of 3 gives the middle
    // band.
    const PoseBand& band = ndist > PropertyOf(settings, kSettingFarDistance).Get()    ? kFarBand
                           : ndist > PropertyOf(settings, kSettingNearDistance).Get() ? kMiddleBand
                                                                                      : kNearBand;
    // A hit from behind in the middle band with r = 0.3 gives pose 26; the same hit from the front
    // gives 8.
    damstruct->iDamagePos() = (tfrombehind ? band.behind : band.front)[r < 0.5f ? 0 : 1];
    // Closeness: 1 at the hero, 0.5 at half the range and 0 at its edge. The lower bound matters
    // when the models are further apart than the range, where the blends below would otherwise go
    // past their far values.
    const float c = std::max((kDischargeRange - ndist) / kDischargeRange, 0.0f);
    float modifier = 1.0f;
    HANDLER_ASK(modifier, hero, characterroot::kGetDamageModifier);
    const float global = PropertyOf(PublicLib::GetLibraryEntity(), publiclib::kGlobalDamageFactor).Get();
    // A straight blend of the two settings, then scaled by three factors. With 10 far and 30
    // close, c = 0.25 gives 0.75 * 10 + 0.25 * 30 = 15 before the factors. If any factor is 0
    // there is no damage.
    damstruct->nDamage() = ((1.0f - c) * PropertyOf(settings, kSettingDamageFar).Get() +
                            c * PropertyOf(settings, kSettingDamageClose).Get()) *
                           modifier * global * PropertyOf(hero, kRootDamageFactor).Get();
    // The same blend as for the damage, but without the damage factors.
    damstruct->nStunDuration() =
        (1.0f - c) * PropertyOf(settings, kSettingStunFar).Get() + c * PropertyOf(settings, kSettingStunClose).Get();
    // Points from the hero to the character. At half the range the speed is 0.5 * 13 = 6.5.
    damstruct->vPushBackSpeed() = vdir * (c * kPushSpeed);
    damstruct->nPushBackTime() = kPushBackTime;
    damstruct->vImpactWorldDir() = vdir;
    damstruct->vImpactWorldPos() = at;
    // Sent before the damage, since a warning is of use only ahead of the blow.
    HANDLER_SEND(echaracterroot, characterroot::kHitSoon, hero, kHitSoonPose, vdir);
    // Only there to receive the reply; the bolt and the sprite count stand whether or not the
    // damage was accepted.
    bool taken = false;
    HANDLER_ASK(taken, echaracterroot, characterroot::kGiveDamage, damstruct.Get());
  }
  // A loose object pushed away and up, harder the closer it is.
  void Push(const EntityRef& part, const EntityRef& enode, const Vector& vmypos, int32_t listSize, float naveragelength,
            int32_t& pushed) {
    const Vector v = WorldPosOf(*this, enode) - vmypos;
    // In a long list the first ten that pass are pushed, in list order and not by closeness. With
    // a mean of 4.67 the limit is 5.17, so an object at distance 2 (square 4) passes and one at
    // distance 3 (square 9) does not. In a list of fewer than 15 neither the count nor the
    // distance matters.
    if (!((pushed < kMaxPushedObjects && v.Dot(v) < naveragelength + kAverageMargin) || listSize < kShortList)) return;
    // Counted before the rigid body test below, so a part that gets no impulse still uses up one
    // of the ten.
    ++pushed;
    const float len = v.Length();
    const Vector u = UnitOrZero(v, len);
    const float l = std::min(std::max(len, kImpulseMinDistance), kImpulseMaxDistance);
    // The upward part does not depend on the direction, so even an object on the hero's level is
    // lifted. At distance 2 on that level the push is 200 outwards and 200 up. An object exactly
    // at the hero's position goes straight up.
    const Vector impulse(kImpulse * u.x / l, kImpulse / l, kImpulse * u.z / l);
    // The impulse acts at a point 0.4 from the object's position towards the hero. Being off that
    // position, it can turn the object as well as move it.
    if (IsOfType(*this, part, "RigidBody")) HANDLER_SEND(part, kApplyImpulseAtPoint, impulse, WorldPosOf(*this, enode) - u * kImpulseLeverBack);
  }
};
constexpr ScriptFunctionRef<&Functions::AreaDamage> kAreaDamage{"AreaDamage()"};
constexpr ScriptFunctionRef<&Functions::UpdateElectricSprites> kUpdateElectricSprites{"UpdateElectricSprites()"};

// Every bolt put away: hidden, no time left, no target.
template <typename Ctx>
void ClearSprites(Ctx& c) {
  // Walks the sprite list but writes the other two lists, so these must already have its size.
  for (int32_t i = 0; i < c.Property(kElectricSpriteList).Size(); ++i) {
    SetEnabled(c, c.Property(kElectricSpriteList)[i].Get(), false);
    c.Property(kSpriteTimeList)[i] = 0.0f;
    c.Property(kSpriteTargetList)[i] = EntityRef();
  }
}

struct StateInactive;

// Runs one charge from the discharge to the last bolt. Only in this state are hits absorbed and
// bolts sent on request; both handlers work on the charge and the lists that Body looks at again
// every frame.
struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL(bool, tcont);
  SCRIPT_LOCAL_NAMED(int32_t, i3, "i");

  int Body();
  Vector HeroPos() const { return WorldPosOf(*this, Property(kCharacterRoot).Get()); }
  Quat HeroOrient() const { return PropertyOf(Property(kCharacterRoot).Get(), kWorldOrientProperty).Get(); }
  // Read afresh from the hero on each call, so a change by OnHit or by other scripts counts from
  // the next frame on.
  float Charge() const { return PropertyOf(Property(kCharacterRoot).Get(), kRootArmorCharge).Get(); }
  bool AnyBoltLeft() const {
    for (int32_t k = 0; k < Property(kSpriteTimeList).Size(); ++k) {
      if (Property(kSpriteTimeList)[k].Get() > 0.0f) return true;
    }
    return false;
  }
  // Body stops as soon as no bolt has time left, before UpdateElectricSprites would get to hide
  // the last ones. They are put away here, as are bolts still in use when the state is left early.
  void OnExit() { ClearSprites(*this); }

  // Absorbs the hit while charge remains, a 1 / N part of a full charge
  // each; without a hit count nothing is absorbed.
  void OnHit(ScriptReply<bool> out, Vector vPos) {
    out = false;
    const EntityRef hero = Property(kCharacterRoot).Get();
    const float charge = Charge();
    const int32_t hits = PropertyOf(Settings(*this), kSettingHits).Get();
    // A hit count of 0 or less has to stop here, as the count is the divisor below.
    if (!(charge > 0.0f) || hits <= 0) return;
    // With 4 hits a full charge goes 1, 0.75, 0.5, 0.25, 0. A remainder smaller than one step
    // still absorbs a whole hit. The lower bound is essential: Body waits for a charge of exactly
    // 0 and would not end on a negative one.
    PropertyOf(hero, kRootArmorCharge) = std::max(charge - 1.0f / static_cast<float>(hits), 0.0f);
    HANDLER_SEND(effectctrl::Published(), effectctrl::kFireEffectById, kEffectArmorDischarge, hero, vPos, HeroOrient(), hero,
                 0.0f);
    out = true;
  }
  // The first bolt not in use goes to the character; with every bolt busy
  // nothing happens.
  void OnSendLightningToCharacter(EntityRef eCharacter) {
    for (int32_t k = 0; k < Property(kSpriteTimeList).Size(); ++k) {
      // The time list alone decides which bolt is free, so bolts handed out by Zap and by this
      // handler do not displace each other here.
      if (Property(kSpriteTimeList)[k].Get() > 0.0f) continue;
      Property(kSpriteTargetList)[k] = eCharacter;
      Property(kSpriteTimeList)[k] = 1.0f;
      SetEnabled(*this, Property(kElectricSpriteList)[k].Get(), true);
      return;
    }
  }
  // A charge that arrives while active enters the state anew, so Body starts again with another
  // discharge.
  void OnCharge() { HANDLER_ENTER_STATE(StateActive); }
};

// Waits for a charge. It has no handler for hits, which leaves them to Root, where they are not
// absorbed.
struct StateInactive : M::Block<StateInactive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnCharge() { HANDLER_ENTER_STATE(StateActive); }
};

// Defined after StateInactive because it enters that state at the end. The order is: effect and
// log, discharge, armour shown, bolts drawn while charge lasts, remaining bolts run out, armour
// hidden.
int StateActive::Body() {
  SCRIPT_BEGIN;
  SCRIPT_SEND(effectctrl::Published(), effectctrl::kFireEffectById, kEffectArmorCharge, Property(kCharacterRoot).Get(),
              HeroPos(), HeroOrient(), Property(kCharacterRoot).Get(), 0.0f);
  SCRIPT_SEND(SessionLogLibSessionLogCtrl(), sessionlogctrl::kLogAbilityBegin, Property(kCharacterRoot).Get(),
              ScriptText(kAbilityName));
  // The discharge happens once per charge and comes before the first bolt update, which draws the
  // bolts it has just handed out.
  SCRIPT_CALL(kAreaDamage);
  SetEnabled(*this, Property(kArmorNode).Get(), true);
  // An exact comparison, which relies on the charge reaching 0 and not stepping past it. With no
  // charge at the start the discharge has still taken place, and the code goes straight on to the
  // remaining bolts.
  while (Charge() != 0.0f) {
    SCRIPT_CALL(kUpdateElectricSprites);
    // Gives up control until the next frame; hits and requests for lightning are handled in
    // between and change what the next pass sees.
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_SEND(effectctrl::Published(), effectctrl::kStopEffect, Property(kEffectArmorInstance).Get());
  // The charge is gone, but bolts already sent are drawn until their time is up.
  // OnSendLightningToCharacter still works in this phase and can lengthen it.
  while (true) {
    tcont = AnyBoltLeft();
    if (!tcont.Get()) break;
    SCRIPT_CALL(kUpdateElectricSprites);
    SCRIPT_WAIT_FRAME();
  }
  // Hidden only after the last bolt, so the armour outlasts the charge by up to one bolt's time or
  // more if new bolts were sent.
  SetEnabled(*this, Property(kArmorNode).Get(), false);
  // Closes the log entry opened at the start of the body, under the same ability name.
  SCRIPT_SEND(SessionLogLibSessionLogCtrl(), sessionlogctrl::kLogAbilityEnd, Property(kCharacterRoot).Get(),
              ScriptText(kAbilityName));
  SCRIPT_ENTER_STATE(StateInactive);
  SCRIPT_END;
}

// Holds what applies outside the active state: the set-up and the answer to hits.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The answer when the armour is not active: the hit was not absorbed.
  void OnHit(ScriptReply<bool> out, Vector) { out = false; }
  void OnSetup(EntityRef eCharacterRoot) {
    Property(kCharacterRoot) = eCharacterRoot;
    // A null hero is allowed for here: model and armour node then stay null.
    const EntityRef model = eCharacterRoot.Get() ? PropertyOf(eCharacterRoot, kRootModel).Get() : EntityRef();
    EntityRef armor;
    if (model.Get()) HANDLER_ASK(armor, model, kFindNodeMessage, ScriptText(kArmorNodeName));
    Property(kArmorNode) = armor;
    // Charge messages are handled only in the two states, so the armour reacts to them once set-up
    // has entered this one.
    HANDLER_ENTER_STATE(StateInactive);
  }
  void OnInitializeLocal() {
    const int32_t sprites = Property(kElectricSpriteList).Size();
    // Must come before ClearSprites, which writes one entry per sprite in both lists.
    Property(kSpriteTimeList).Resize(sprites);
    Property(kSpriteTargetList).Resize(sprites);
    ClearSprites(*this);
  }
};

}  // namespace electricarmor

Script* RegisterElectricArmorScript(int moduleIndex) {
  using namespace electricarmor;
  // These tables give the script's local names and types and do not mirror the C++ locals one to
  // one: "vdir" and "nlen" are listed twice, and several entries have their counterpart in Zap or
  // Push.
  static const ScriptLocalDecl kAreaDamageLocals[] = {
      {"nrange", "number"},        {"eaffectedcharacterlist", "list(entity)"},
      {"i", "integer"},            {"j", "integer"},
      {"naveragelength", "number"}, {"vmypos", "vector"},
      {"enode", "entity"},         {"echaracterroot", "entity"},
      {"tfrombehind", "truth"},    {"damstruct", "characterdamagestruct"},
      {"vdir", "vector"},          {"nlen", "number"},
      {"nclosenessfactor", "number"}, {"vdir", "vector"},
      {"nlen", "number"},          {"ndist", "number"}};
  static const ScriptLocalDecl kSpriteLocals[] = {{"i", "integer"}, {"etargetcharroot", "entity"}};
  // The hit message is registered for Root and for StateActive, whose handler answers while that
  // state runs. Charge is registered for both states, but not for Root.
  return RegisterScriptModule<ElectricArmor>(ScriptModuleHeader("ElectricArmor", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<Root>(),
                                                 On<&Root::OnHit>(kHit),
                                                 StateBlock<StateInactive>("StateInactive", kAccessPrivate),
                                                 On<&StateInactive::OnCharge>(kCharge),
                                                 StateBlock<StateActive>("StateActive", kAccessPrivate),
                                                 On<&StateActive::OnHit>(kHit),
                                                 On<&StateActive::OnSendLightningToCharacter>(kSendLightningToCharacter),
                                                 On<&StateActive::OnCharge>(kCharge),
                                                 Function(kAreaDamage, kAreaDamageLocals, kAccessPrivate),
                                                 Function(kUpdateElectricSprites, kSpriteLocals, kAccessPrivate),
                                                 On<&Root::OnSetup>(kSetup),
                                                 On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                             });
}
