// FireVolumeGeneral (module 68): a volume of any collision shape, armed from
// the start, that burns every character inside it each 0.1 s of game time
// with m_nDamageInterval x m_nDamage, and marks the burn of a player with a
// rumble and effect 18 at most once per 0.1 s over all its targets.
//
// The target list keeps one entry per contact, so that a character touching
// with several shapes stays listed until its last shape leaves; each tick
// burns a character once, and drops the entries of characters that are gone.
#include "game/effects/effectbase_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/weapons/firevolume_qrx.h"
#include "game/weapons/firevolumegeneral_qrx.h"

namespace firevolumegeneral {

using namespace firevolumes;

using M = FireVolumeGeneral;

const M::Property<float> kDamage{ScriptPropertyId{0x2ea0c79cu}, "100.000000",  // m_nDamage
                                 "control=slider|min=0.0|max=1000.0|caption=DamagePrSecond", 3};
const M::Property<float> kDamageInterval{ScriptPropertyId{0xf06125c1u}, "0.100000", nullptr, 3};  // m_nDamageInterval
const M::Property<ScriptList<EntityRef>> kTargetList{ScriptPropertyId{0x4c06b446u}, nullptr, nullptr, 3};  // m_eTargetList
const M::Property<float> kLastEffectTime{ScriptPropertyId{0xe454ccfdu}, nullptr, nullptr, 3};  // m_nLastEffectTime

namespace {

const float kTick = 0.1f;
const float kEffectSpacing = 0.1f;
const int32_t kBurnEffect = 18;
const float kRumbleStrength = 0.2f;
const float kRumbleTime = 0.4f;
// ANIMATION_STATE COMBAT_IDLE: a player standing in it is not burned while
// the damage can reach him.
const int32_t kCombatIdle = 9;

const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<bool> kRootDamageBlocked{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<EntityRef> kLogicCurrentState{"m_eCurAnimState:entity"};
const ScriptNamedProperty<int32_t> kStateId{"m_iStateID:integer"};

float GameTime() { return WorldLibVariable(worldlib::kGameTimeSinceStart).Get(); }

}  // namespace

struct active : M::Block<active> {
  SCRIPT_LOCAL(CharacterDamageStruct, damstruct);
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(CharacterDamageStruct, tick, "damstruct");
  SCRIPT_LOCAL(bool, tgivedamage);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(SubscribeToOwnContacts(*this));
    tick.Get().nDamage() = Property(kDamageInterval).Get() * Property(kDamage).Get();
    tick.Get().iDamagePos() = 0;
    while (true) {
      SCRIPT_DO(Burn());
      SCRIPT_WAIT(kTick);
    }
    SCRIPT_END;
  }
  void Burn() {
    i = 0;
    while (i.Get() < Property(kTargetList).Size()) {
      const EntityRef t = Property(kTargetList)[i.Get()].Get();
      if (!t.Get()) {
        Property(kTargetList).Erase(i.Get());
        continue;
      }
      const int32_t first = Property(kTargetList).Find(t);
      i = i.Get() + 1;
      if (first < i.Get() - 1) continue;
      HANDLER_DO(BurnOne(t));
    }
  }
  void BurnOne(const EntityRef& t) {
    tgivedamage = true;
    const EntityRef player = PropertyOf(t, kRootPlayerCtrl).Get();
    if (GameTime() - Property(kLastEffectTime).Get() > kEffectSpacing && player.Get()) {
      if (!PropertyOf(t, kRootDamageBlocked).Get() && CurrentStateId(t) == kCombatIdle) {
        tgivedamage = false;
      } else {
        HANDLER_SEND(player, playerctrl::kDoRumbleEffect, kRumbleStrength, kRumbleTime, false);
        HANDLER_DO(StartBurnEffect(t));
        Property(kLastEffectTime) = GameTime();
      }
    }
    bool taken = false;
    if (tgivedamage.Get()) HANDLER_ASK(taken, t, kGiveDamage, tick.Get());
  }
  void StartBurnEffect(const EntityRef& t) {
    const EntityRef effects = effectctrl::Published();
    if (!effects.Get()) return;
    ScriptFunctionLocal<EffectInstance> instance;
    HANDLER_ASK(instance, effects, effectctrl::kStartEffectById, kBurnEffect, t, PropertyOf(t, kWorldPosProperty).Get(),
                PropertyOf(t, kWorldOrientProperty).Get(), t, 0.0f);
  }
  int32_t CurrentStateId(const EntityRef& t) {
    const EntityRef logic = PropertyOf(t, kRootLogic).Get();
    const EntityRef state = logic.Get() ? PropertyOf(logic, kLogicCurrentState).Get() : EntityRef();
    return state.Get() ? PropertyOf(state, kStateId).Get() : -1;
  }
  void OnContactAdded(PhysicsContactInfo ContactInfo) {
    const EntityRef target = Target(*this, ContactInfo);
    if (target.Get()) Property(kTargetList).PushBack(target);
  }
  void OnContactRemoved(PhysicsContactInfo ContactInfo) {
    const EntityRef target = Target(*this, ContactInfo);
    if (!target.Get()) return;
    iindex = Property(kTargetList).Find(target);
    if (iindex.Get() != -1) Property(kTargetList).Erase(iindex.Get());
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    HANDLER_DO(SetUpTrigger(*this));
    HANDLER_ENTER_STATE(active);
  }
};

}  // namespace firevolumegeneral

Script* RegisterFireVolumeGeneralScript(int moduleIndex) {
  using namespace firevolumegeneral;
  return RegisterScriptModule<FireVolumeGeneral>(
      ScriptModuleHeader("FireVolumeGeneral", moduleIndex).Base("CollisionNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          StateBlock<active>("active", kAccessPrivate),
          On<&active::OnContactAdded>(kContactAdded),
          On<&active::OnContactRemoved>(kContactRemoved),
      });
}
