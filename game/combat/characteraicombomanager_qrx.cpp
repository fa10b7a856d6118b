// CharacterAIComboManager (module 116); see characteraicombomanager_qrx.h.
// Its parent is the character's root logic: the manager asks it for the
// character root, for each move (an attack message) and reads the moves it
// has taken (its combo list).
#include "game/combat/characteraicombomanager_qrx.h"

#include "game/characters/charactercombo_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

using AICM = CharacterAIComboManager;

namespace characteraicombomanager {

const AICM::Property<int32_t> kNextCombo{"_iNextCombo:integer", "-1", nullptr, 1};         // 0
const AICM::Property<EntityRef> kComboTarget{"_eComboTarget:entity", nullptr, nullptr, 1};  // 1

namespace {

const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};

// CHARACTER_COMBO_ITEM: -1 is no move; 1-6 are the fast and heavy attacks.
const int32_t kNoMove = -1;
const int32_t kFirstAttackItem = 1;
const int32_t kLastAttackItem = 6;
// A move that cannot be requested ends the combo after this pause.
const float kGiveUpPause = 0.4f;
// The remaining time that ends the loop once the combo has given up.
const float kGivenUp = -10.0f;

// Who performs a move: the parent (the root logic) takes the attacks as its
// own; the bull rush and the stun grenade are the character root's, which
// checks that the character is ready and passes the logic its charge or
// grenade (the logic answers neither message itself).
enum MoveReceiver { kToParent, kToCharacterRoot };
struct Move {
  const ScriptMessage<void()>* message;
  MoveReceiver receiver;
};
// The move message of each CHARACTER_COMBO_ITEM value; none where a value
// names no move that can be requested.
const Move kMoves[] = {
    {nullptr, kToParent},                                     // 0 NONE
    {&characterroot::kAttackFast, kToParent},                 // 1 FAST_ATTACK_UNARMED
    {&characterroot::kAttackFast, kToParent},                 // 2 FAST_ATTACK_1H_WEAPON
    {&characterroot::kAttackFast, kToParent},                 // 3 FAST_ATTACK_2H_WEAPON
    {&characterroot::kAttackSlow, kToParent},                 // 4 HEAVY_ATTACK_UNARMED
    {&characterroot::kAttackSlow, kToParent},                 // 5 HEAVY_ATTACK_1H_WEAPON
    {&characterroot::kAttackSlow, kToParent},                 // 6 HEAVY_ATTACK_2H_WEAPON
    {&characterroot::kAttackBullRush, kToCharacterRoot},      // 7 BULL_RUSH
    {&characterroot::kAttackStepAround, kToParent},           // 8 STEP_AROUND
    {&characterroot::kAttackStunGrenade, kToCharacterRoot},   // 9 GRENADE
    {&characterroot::kAttackElectrifyArmor, kToParent},       // 10 ELECTRIFY
    {&characterroot::kDodge, kToParent},                      // 11 DODGE
    {&characterroot::kBlock, kToParent},                      // 12 BLOCK
    {&characterroot::kCounterAttack, kToParent},              // 13 COUNTER_ATTACK
    {&characterroot::kAttackThrow, kToParent},                // 14 THROW
    {nullptr, kToParent},                                     // 15 FINISHING_MOVE
    {nullptr, kToParent},                                     // 16 KICK
};
static_assert(sizeof(kMoves) / sizeof(kMoves[0]) == 17, "one row per CHARACTER_COMBO_ITEM value");

const Move* MoveOf(int32_t item) {
  const int32_t count = static_cast<int32_t>(sizeof(kMoves) / sizeof(kMoves[0]));
  return item >= 0 && item < count && kMoves[item].message ? &kMoves[item] : nullptr;
}
bool IsAttack(int32_t item) { return item >= kFirstAttackItem && item <= kLastAttackItem; }

using Ctx = ScriptModuleContext<AICM>;

EntityRef Parent(const Ctx& c) { return c.PropertyOf(EntityRef(c.Self()), kLogicalParentProperty).Get(); }
// The moves the parent has taken so far.
ScriptList<ComboItemStruct> Taken(const Ctx& c) { return c.PropertyOf(Parent(c), characterrootlogic::kComboList).Get(); }
ScriptList<ComboItemStruct> MovesOf(const Ctx& c, const EntityRef& combo) {
  return c.PropertyOf(combo, charactercombostring::kComboItemStructList).Get();
}
EntityRef CharacterRootOf(Ctx& c) {
  EntityRef root;
  c.Ask(root, Parent(c), characterrootlogic::kGetCharacterRoot);
  return root;
}

// --- The private function.
struct Functions : AICM::Functions<Functions> {
  void RequestComboFromIndex(ScriptReply<bool> out, int32_t iCombo);
};
constexpr ScriptFunctionRef<&Functions::RequestComboFromIndex> kRequestComboFromIndex{
    "RequestComboFromIndex(iCombo:integer):truth"};
const ScriptLocalDecl kRequestComboFromIndexLocals[] = {{"tretval", "truth"}};

// Asks for one move and answers false; true (nothing sent) for a value that
// names no move.
void Functions::RequestComboFromIndex(ScriptReply<bool> out, int32_t iCombo) {
  const Move* move = MoveOf(iCombo);
  if (!move) {
    out = true;
    return;
  }
  const EntityRef receiver = move->receiver == kToParent ? Parent(*this) : CharacterRootOf(*this);
  if (Abandoned()) return;
  HANDLER_SEND(receiver, *move->message);
  out = false;
}

// --- The combo.
struct StatePerformCombo : AICM::Block<StatePerformCombo> {
  SCRIPT_ARG(EntityRef, eCombo);
  SCRIPT_ARG(float, nTimeout);
  SCRIPT_LOCAL(EntityRef, echar);
  SCRIPT_LOCAL(int32_t, ineededlength);
  SCRIPT_LOCAL_NAMED(EntityRef, echarAtEnd, "echar");
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(EntityRef, echaracterroot);
  SCRIPT_LOCAL(bool, tbreakit);
  SCRIPT_LOCAL(EntityRef, ecurtarget);
  SCRIPT_LOCAL(float, ntime);
  SCRIPT_LOCAL_NAMED(EntityRef, echaracterrootSetUp, "echaracterroot");
  SCRIPT_LOCAL(EntityRef, estoredattacktarget);
  SCRIPT_LOCAL(EntityRef, estorednextattacktarget);
  SCRIPT_LOCAL(int32_t, ilastcombosize);
  SCRIPT_LOCAL(int32_t, icurrentsize);

  int Body() {
    SCRIPT_BEGIN;
    Property(kNextCombo) = kNoMove;
    SCRIPT_ASK(echar, Parent(*this), characterrootlogic::kGetCharacterRoot);
    if (echar.Get().Get()) Property(kComboTarget) = PropertyOf(echar.Get(), characterroot::kNextAttackTarget).Get();
    if (eCombo.Get().Get() && MovesOf(*this, eCombo.Get()).Size() > 0) {
      Property(kNextCombo) = MovesOf(*this, eCombo.Get())[0]->iComboItem().Get();
    }
    ineededlength = 1;
    ntime = nTimeout.Get();
    SCRIPT_ASK(echaracterrootSetUp, Parent(*this), characterrootlogic::kGetCharacterRoot);
    estoredattacktarget = TargetOf(kRootAttackTarget);
    estorednextattacktarget = TargetOf(characterroot::kNextAttackTarget);
    SCRIPT_SEND(echaracterrootSetUp.Get(), characterroot::kBreakOffAttack);
    SCRIPT_SEND(Parent(*this), characterrootlogic::kKillCombo);
    SetTarget(kRootAttackTarget, estoredattacktarget.Get());
    SetTarget(characterroot::kNextAttackTarget, estorednextattacktarget.Get());
    ilastcombosize = 0;
    while (ntime > 0.0f && eCombo.Get().Get()) {
      SetTarget(characterroot::kNextAttackTarget, Property(kComboTarget).Get());
      icurrentsize = Taken(*this).Size();
      SCRIPT_DO(m_requested = Request());
      if (m_requested) {
        SCRIPT_WAIT_FRAME();
        ntime -= BuiltinValueOf(kTimePassedValue);
      } else {
        SCRIPT_WAIT(kGiveUpPause);
        SCRIPT_SEND(Parent(*this), characterrootlogic::kClearPendingAttacks);
        TrimTaken();
        ntime = kGivenUp;
      }
    }
    SCRIPT_END;
  }
  // Leaving, however it happens, releases the orchestrator's hold on the combo.
  void OnExit() {
    Ask(echarAtEnd, Parent(*this), characterrootlogic::kGetCharacterRoot);
    if (echarAtEnd.Get().Get()) Send(WorldLibCombatOrchestrator(), combatorchestrator::kComboChainEnded, echarAtEnd.Get());
    Property(kComboTarget) = EntityRef();
  }

  // The parent has taken a pending move: the combo goes on when it was the
  // move the combo needs next.
  void OnComboTrimmed() {
    if (Property(kNextCombo) == kNoMove) return;
    iindex = Taken(*this).Size();
    HANDLER_ASK(echaracterroot, Parent(*this), characterrootlogic::kGetCharacterRoot);
    ecurtarget = echaracterroot.Get().Get() ? PropertyOf(echaracterroot.Get(), kRootAttackTarget).Get() : EntityRef();
    tbreakit = iindex == 0 || (!ecurtarget.Get().Get() && IsAttack(Taken(*this)[iindex - 1]->iComboItem()));
    if (!tbreakit && iindex == ineededlength) {
      bool same = false;
      HANDLER_CALL_FOR(same, characterlib::kCompareComboItems, MovesOf(*this, eCombo.Get())[iindex - 1].Get(),
                       Taken(*this)[iindex - 1].Get());
      if (same && MovesOf(*this, eCombo.Get()).Size() > iindex) {
        HANDLER_DO(FollowTheTarget());
        Property(kNextCombo) = MovesOf(*this, eCombo.Get())[iindex.Get()]->iComboItem().Get();
        ineededlength += 1;
        return;
      }
    }
    Property(kNextCombo) = kNoMove;
  }

  bool m_requested = false;
  bool Request() {
    bool failed = true;
    CallFor(failed, kRequestComboFromIndex, Property(kNextCombo).Get());
    return !failed;
  }
  // The next move aims at the target the character attacks now, or at the
  // combo's target when it has none.
  void FollowTheTarget() {
    if (ecurtarget.Get().Get()) {
      PropertyOf(echaracterroot.Get(), characterroot::kNextAttackTarget) = ecurtarget.Get();
      Property(kComboTarget) = ecurtarget.Get();
    } else if (echaracterroot.Get().Get()) {
      PropertyOf(echaracterroot.Get(), characterroot::kNextAttackTarget) = Property(kComboTarget).Get();
    }
  }
  EntityRef TargetOf(const ScriptNamedProperty<EntityRef>& target) const {
    const EntityRef root = echaracterrootSetUp.Get();
    return root.Get() ? PropertyOf(root, target).Get() : EntityRef();
  }
  void SetTarget(const ScriptNamedProperty<EntityRef>& target, const EntityRef& value) {
    const EntityRef root = echaracterrootSetUp.Get();
    if (root.Get()) PropertyOf(root, target) = value;
  }
  // The taken moves beyond the combo's length go, from the end.
  void TrimTaken() {
    const int32_t length = eCombo.Get().Get() ? MovesOf(*this, eCombo.Get()).Size() : 0;
    while (Taken(*this).Size() > length) Taken(*this).Erase(Taken(*this).Size() - 1);
  }
};

struct Root : AICM::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPerformCombo(EntityRef eCombo, float nTimeout) { HANDLER_ENTER_STATE(StatePerformCombo, eCombo, nTimeout); }
};

}  // namespace
}  // namespace characteraicombomanager

Script* RegisterCharacterAIComboManagerScript(int moduleIndex) {
  using namespace characteraicombomanager;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<CharacterAIComboManager>(
      ScriptModuleHeader("CharacterAIComboManager", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                                 // 0
          On<&Root::OnPerformCombo>(kPerformCombo),                                          // 1
          StateBlock<StatePerformCombo>("StatePerformCombo", kPrivate),                      // 2
          On<&StatePerformCombo::OnComboTrimmed>(kComboTrimmed),                             // 3
          Function(kRequestComboFromIndex, kRequestComboFromIndexLocals, kPrivate),          // 4
      });
}
