// AttackEnemy (module 344): what an enemy runs while it fights its target.
// It never moves the character itself: its two children do, the circling
// CircleTargetEnemy02 for a primary attacker and the SecondaryAttackerEnemy
// for the others, and the behaviour hands the focus to the one that fits the
// role the combat orchestrator gave the perception. Around that it keeps the
// attack protocol with the orchestrator: in range, cool-down over and the
// way free, it queues a request; a grant (command_may_attack) orders a combo
// or a single fast or slow attack. A target that lingers in the punish zone
// is struck at once, past the queue, once the punish timer has run out.
#include <string>

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characters/charactercombo_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/debugtext.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/attackenemy_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/globalaiparameters_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace attackenemy {

using namespace behaviormovement;

using M = AttackEnemy;

// Runs a per-frame loop in StateActive, entered on focus, while message handlers act on grants and
// interruptions between passes. Each pass fetches the target and measures direction and distance
// once; the steps after it share those two values and depend on their order. State that outlasts a
// frame sits in the properties: the request flag mirrors the entry queued at the orchestrator, and
// the current behaviour is the child holding the focus, or null while an attack plays. Leaving the
// state takes the focus from the child and withdraws the request.
const M::Property<EntityRef> kTargetCharacter{"_eTargetCharacter:entity", nullptr, nullptr, 0};                  // 4
const M::Property<EntityRef> kCircleTargetBehavior{"_eCircleTargetBehavior:entity", nullptr, nullptr, 0};        // 5
const M::Property<EntityRef> kSecondaryAttackBehavior{"_eSecondaryAttackBehavior:entity", nullptr, nullptr, 0};  // 6
const M::Property<EntityRef> kCurrentBehavior{"_eCurrentBehavior:entity", nullptr, nullptr, 0};                  // 7
const M::Property<bool> kHaveRequested{"_tHaveRequested:truth", "false", nullptr, 0};                            // 8
const M::Property<bool> kMeleeSpeak{"_tMeleeSpeak:truth", "false", nullptr, 0};                                  // 9
// Seconds of game time between two checks of a standing request. At the default of 2.0 a request
// queued at 10.0 is first checked once game time has passed 12.0.
const M::Property<float> kRequestCheckInterval{ScriptPropertyId{0xe8dc2217u}, "2.000000", nullptr, 0};           // 10
const M::Property<float> kNextRequestCheckTime{ScriptPropertyId{0xc1e93972u}, nullptr, nullptr, 0};              // 11
const M::Property<bool> kDoCombo{"_tDoCombo:truth", nullptr, nullptr, 0};                                        // 12
// A countdown in seconds with three readings: exactly kPunishOff is off, zero or above is still
// running, and any other negative value has run out.
const M::Property<float> kPunishTimer{"_nPunishTimer:number", nullptr, nullptr, 0};                              // 13
// Unlike the punish timer this is a point in game time, not a countdown; nothing has to decrement
// it.
const M::Property<float> kDontMoveTimer{"_nDontMoveTimer:number", nullptr, nullptr, 0};                          // 14

template <typename S>
using Msg = ScriptMessage<S>;
// The combat orchestrator.
constexpr Msg<float(EntityRef)> kGetCoolDown{"command_get_attack_cool_down_timestamp(eCharacterRoot:entity):number"};
constexpr Msg<void(EntityRef, EntityRef)> kRequestAttack{"command_request_attack(eCharacterRoot:entity,eBehavior:entity)"};
constexpr Msg<bool(EntityRef)> kHasRequestedAttack{"command_has_requested_attack(eCharacterRoot:entity):truth"};
constexpr Msg<void(EntityRef)> kRemoveAttackRequest{"command_remove_attack_request(eCharacterRoot:entity)"};
constexpr Msg<bool()> kIsPausing{"command_is_pausing:truth"};
// The behaviour's own messages.
constexpr Msg<void(float)> kDontMoveWhileAnimationRuns{"command_dont_move_while_animation_runs(nDurationSec:number)"};
constexpr Msg<bool()> kMayMove{"command_may_move:truth"};
constexpr Msg<void()> kMayAttack{"command_may_attack"};
constexpr Msg<void()> kBreakOffAttack{"command_break_off_attack"};
constexpr Msg<void()> kTaunt{"command_taunt"};
// The character's animation controller: its current state.
constexpr Msg<EntityRef()> kGetAnimationStateEntity{"command_get_animation_state_entity:entity"};

// SPEAK_ID values and character types.
const int32_t kSpeakTaunt = 1;
const int32_t kSpeakMelee = 6;
const int32_t kSpeakMeleeOnTargetA = 24;
const int32_t kSpeakMeleeOnTargetB = 25;
const int32_t kCharacterTypeKorvane = 0;
const int32_t kCharacterTypeBrannock = 1;
// ANIMATION_ENUM___WEAPON_ANIMATION_TYPE.
const int32_t kWeaponAnimationTypeEnum = 5;
const float kPunishStart = 0.5f;
// Compared by equality, so this value has to be assigned as it stands and never reached by
// arithmetic on purpose; a timer that has run out normally sits just below zero.
const float kPunishOff = -1.0f;
const float kComboSecondsPerItem = 0.7f;
const int kComboSlots = 9;

const ScriptNamedProperty<ScriptText> kScriptName{"script:string"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<bool> kStateIsAttackState{"m_tisattackstate:truth"};
const ScriptNamedProperty<float> kDefAttackDistance{"m_nAttackDistance:number"};
const ScriptNamedProperty<float> kDefPunishZone{"m_nPunishZone:number"};
const ScriptNamedProperty<float> kDefProbOfComboAtt{"m_nProbOfComboAtt:number"};
const ScriptNamedProperty<float> kDefProbOfFastAtt{"m_nProbOfFastAtt:number"};
// The nine combo slots and their weights, by name in both definition types.
const ScriptNamedProperty<EntityRef> kDefComboAttack[kComboSlots] = {
    ScriptNamedProperty<EntityRef>("m_ecomboattack1:entity"), ScriptNamedProperty<EntityRef>("m_ecomboattack2:entity"),
    ScriptNamedProperty<EntityRef>("m_ecomboattack3:entity"), ScriptNamedProperty<EntityRef>("m_ecomboattack4:entity"),
    ScriptNamedProperty<EntityRef>("m_ecomboattack5:entity"), ScriptNamedProperty<EntityRef>("m_ecomboattack6:entity"),
    ScriptNamedProperty<EntityRef>("m_ecomboattack7:entity"), ScriptNamedProperty<EntityRef>("m_ecomboattack8:entity"),
    ScriptNamedProperty<EntityRef>("m_ecomboattack9:entity")};
using FreqProperty = ScriptNamedProperty<int32_t>;
// Entry k is the weight of entry k in kDefComboAttack, so both tables have to keep the same order
// and length.
const FreqProperty kDefFreqOfComboAttack[kComboSlots] = {
    FreqProperty("m_ifreqofcomboattack1:integer"), FreqProperty("m_ifreqofcomboattack2:integer"),
    FreqProperty("m_ifreqofcomboattack3:integer"), FreqProperty("m_ifreqofcomboattack4:integer"),
    FreqProperty("m_ifreqofcomboattack5:integer"), FreqProperty("m_ifreqofcomboattack6:integer"),
    FreqProperty("m_ifreqofcomboattack7:integer"), FreqProperty("m_ifreqofcomboattack8:integer"),
    FreqProperty("m_ifreqofcomboattack9:integer")};

using Ctx = ScriptModuleContext<M>;
EntityRef Me(const Ctx& c) { return EntityRef(c.Self()); }
// Reads a property declared by Behavior on this same node. The handles are stored by Behavior's
// init handler and are null before it has run.
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(Me(c), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef Perception(const Ctx& c) { return Inherited(c, behavior::kPerception); }
// Looked up through the behaviour handler on each call and not cached, so a definition swapped
// during the fight counts from the next read.
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
// The role the combat orchestrator writes into the perception.
bool IsPrimaryAttacker(const Ctx& c) { return c.ByName(Perception(c), perception::kIsPrimaryAttacker).Get(); }
// A character's type (its character definition's), -1 without one.
int32_t CharacterType(const Ctx& c, const EntityRef& character) {
  const EntityRef def = Of(c, character, kRootCharacterDef);
  return def.Get() ? c.PropertyOf(def, kCharacterDefType).Get() : -1;
}
float AttackDistance(const Ctx& c) { return Of(c, Definition(c), kDefAttackDistance); }
// Only an enemy definition has a punish zone; with any other the timer stays off.
bool HasPunishZone(const Ctx& c) { return IsDefinitionOf(Definition(c), {kEnemyDefIndex}); }
// Call this only after HasPunishZone has returned true; RunPunishTimer relies on the short circuit
// of || for that.
float PunishZone(const Ctx& c) { return c.PropertyOf(Definition(c), kDefPunishZone).Get(); }
// The three definition types declare the probabilities at different
// numbers, so they are read by name once the type is known; any other
// definition never combos and always attacks slow.
bool HasAttackProbabilities(const Ctx& c) {
  return IsDefinitionOf(Definition(c), {kEnemyDefIndex, kPartnerDefIndex, kUnderbossDefIndex});
}
// A probability of zero makes the later test r < 0 fail for a draw that is not negative, which is
// how other definitions end up without combos.
float ComboProbability(const Ctx& c) {
  return HasAttackProbabilities(c) ? c.PropertyOf(Definition(c), kDefProbOfComboAtt).Get() : 0.0f;
}
float FastAttackProbability(const Ctx& c) {
  return HasAttackProbabilities(c) ? c.PropertyOf(Definition(c), kDefProbOfFastAtt).Get() : 0.0f;
}
// A partner definition has the probabilities but is not in this list. A combo drawn for it
// therefore finds no candidate, and OnMayAttack falls back to a single attack.
bool HasComboSlots(const Ctx& c) { return IsDefinitionOf(Definition(c), {kEnemyDefIndex, kUnderbossDefIndex}); }
float MeleeMaxDistance(const Ctx& c) {
  const EntityRef globals = c.PropertyOf(EntityRef(AILib::GetLibraryEntity()), ailib::kGlobalAiParameters).Get();
  return globals.Get() ? c.PropertyOf(globals, globalaiparameters::kMeleeMaxDistance).Get()
                       : globalaiparameters::kDefaultMeleeMaxDistance;
}

struct Functions : M::Functions<Functions> {
  // The usable combos of the definition, each as often as its weight says;
  // one drawn at random, null when none fits the weapon.
  void FindUsableCombo(ScriptReply<EntityRef> out);
  // The sub-behaviour that has the focus loses it.
  void TerminateSubState() {
    // With no child in focus this does nothing, so it can be called in each frame of an attack and
    // the child still hears of its lost focus once.
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (!current.Get()) return;
    HANDLER_SEND(current, behavior::kLostFocus);
    Property(kCurrentBehavior) = EntityRef();
  }
  // The character turns on the spot to its attack target.
  void CharacterFaceTarget() {
    const EntityRef character = Character(*this);
    // The target comes from the character itself, not from kTargetCharacter, so the character
    // turns to whatever it is attacking even if the perception has moved on.
    const EntityRef target = Of(*this, character, kRootAttackTarget);
    if (!target.Get()) return;
    float nheading = 0.0f;
    HANDLER_CALL_FOR(nheading, mathlib::kToHeading, PositionOf(*this, target) - PositionOf(*this, character));
    HANDLER_SEND(character, characterroot::kSetMovement, nheading, nheading, 0.0f);
  }
  // Whether the character's animation is in an attack state.
  void IsAttacking(ScriptReply<bool> out) {
    EntityRef estate;
    // This judges by the animation state now playing, while OnMayAttack puts the question to the
    // character root; the two answers come from different sources.
    HANDLER_ASK(estate, Of(*this, Character(*this), kRootAnimationCtrl), kGetAnimationStateEntity);
    out = Of(*this, estate, kStateIsAttackState);
  }
};
constexpr ScriptFunctionRef<&Functions::FindUsableCombo> kFindUsableCombo{"FindUsableCombo():entity"};
constexpr ScriptFunctionRef<&Functions::TerminateSubState> kTerminateSubState{"TerminateSubState()"};
constexpr ScriptFunctionRef<&Functions::CharacterFaceTarget> kCharacterFaceTarget{"CharacterFaceTarget()"};
constexpr ScriptFunctionRef<&Functions::IsAttacking> kIsAttacking{"IsAttacking():truth"};
const ScriptLocalDecl kFindUsableComboLocals[] = {{"eusablecombolist", "list(entity)"}, {"icurrentweapon", "integer"}};
// The size is part of the extern declaration in the header, so a local added here has to be
// counted there as well.
const ScriptLocalDecl kTryAddComboToListLocals[2] = {{"tok", "truth"}, {"iindex", "integer"}};

// Two runs of three kinds map onto the same classes in the same order: 1 and 4 give 0, 2 and 5
// give 1, 3 and 6 give 2.
int32_t WeaponTypeOfItem(int32_t kind) {
  switch (kind) {
    case 1: case 4: return 0;
    case 2: case 5: return 1;
    case 3: case 6: return 2;
    default: return -1;
  }
}

void ComboListFunctions::TryAddComboToList(EntityRef eCombo, int32_t iMultiplum, int32_t iWeapon,
                                           ScriptList<EntityRef> eList) {
  // An unfilled combo slot arrives here as null and adds nothing.
  if (!eCombo.Get()) return;
  bool tok = true;
  const ScriptList<ComboItemStruct> items = PropertyOf(eCombo, charactercombostring::kComboItemStructList);
  // The first unsuitable item ends the loop. With weapon class 1, items 2 and 5 both need class 1
  // and pass, while an item 3 needs class 2 and rejects the whole combo.
  for (int32_t iindex = 0; iindex < items.Size() && tok; ++iindex) {
    const int32_t needs = WeaponTypeOfItem(items[iindex]->iComboItem());
    // A negative need marks an item that is no attack, and such an item fits whatever weapon is in
    // hand.
    tok = needs < 0 || needs == iWeapon;
  }
  if (!tok) return;
  // Repetition is the weighting. Weights 3 and 1 make a list of four entries, so an even draw
  // picks the first combo three times in four; a weight of zero or less leaves the combo out.
  for (int32_t k = 0; k < iMultiplum; ++k) eList.PushBack(eCombo);
}
const ScriptLocalDecl kCharacterFaceTargetLocals[] = {{"vdir", "vector"}, {"nheading", "number"}};
const ScriptLocalDecl kIsAttackingLocals[] = {{"estate", "entity"}};

void Functions::FindUsableCombo(ScriptReply<EntityRef> out) {
  ScriptFunctionLocal<ScriptList<EntityRef>> eusablecombolist;
  // Class 0 is unarmed, which is also what the filter uses if the call below leaves the variable
  // alone.
  int32_t icurrentweapon = 0;
  HANDLER_CALL_FOR(icurrentweapon, animationlib::kGetAnimationEnum, Of(*this, Character(*this), kRootAnimationCtrl),
                   kWeaponAnimationTypeEnum);
  if (HasComboSlots(*this)) {
    const EntityRef def = Definition(*this);
    for (int k = 0; k < kComboSlots; ++k) {
      // The list handle goes in by value, yet the additions have to show up in this function's
      // list, because its size is read after the loop.
      HANDLER_CALL(kTryAddComboToList, PropertyOf(def, kDefComboAttack[k]).Get(),
                   PropertyOf(def, kDefFreqOfComboAttack[k]).Get(), icurrentweapon, eusablecombolist.Get());
    }
  }
  const int32_t count = eusablecombolist.Get().Size();
  // An empty list has no valid index, so this return has to come before the draw.
  if (count == 0) {
    out = EntityRef();
    return;
  }
  int32_t pick = 0;
  HANDLER_CALL_FOR(pick, kRandIntegerBuiltin, count);
  // The draw is used as an index without a further check, so it has to lie between 0 and count -
  // 1.
  out = eusablecombolist.Get()[pick].Get();
}

struct StateActive;

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(ScriptText, s);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) {
    // The parent handler comes first because it stores the character root, which Character reads
    // below when the children are initialised.
    HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
    EntityRef circle;
    HANDLER_CALL_FOR(circle, kCreateNodeBuiltin, "Node", Me(*this));
    // This child is created as a bare node and only becomes a behaviour through its script
    // property, so the script has to be set before init is sent to it.
    if (circle.Get()) PropertyOf(circle, kScriptName) = ScriptText("CircleTargetEnemy02");
    Property(kCircleTargetBehavior) = circle;
    HANDLER_SEND(circle, behavior::kInit, Character(*this));
    EntityRef secondary;
    // Here the type name already carries the script, so no script property has to be set.
    HANDLER_CALL_FOR(secondary, kCreateNodeBuiltin, "SecondaryAttackerEnemy(Node)", Me(*this));
    Property(kSecondaryAttackBehavior) = secondary;
    HANDLER_SEND(secondary, behavior::kInit, Character(*this));
    // A stamp before the start of game time lets command_may_move answer true until an animation
    // asks for a hold.
    Property(kDontMoveTimer) = -1.0f;
  }
  void OnGotFocus();
  // The new stamp replaces the old one even when it is earlier. At game time 20 a duration of 1.5
  // blocks movement until the clock has passed 21.5.
  void OnDontMoveWhileAnimationRuns(float nDurationSec) { Property(kDontMoveTimer) = WorldLibGameTime() + nDurationSec; }
  void OnMayMove(ScriptReply<bool> out) { out = WorldLibGameTime() > Property(kDontMoveTimer); }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    std::string status;
    if (Property(kHaveRequested)) status += "(Have Requested an Attack)";
    bool attacking = false;
    HANDLER_CALL_FOR(attacking, kIsAttacking);
    if (attacking) status += "(Is Attacking)";
    status += IsPrimaryAttacker(*this) ? "(PRIMARY)" : "(SECONDARY)";
    s = ScriptText(status.c_str());
    // The new lines are appended to what the box already holds, so the text of whoever wrote
    // before is kept.
    std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() +
                       FormatDebugText("Attack (Enemy): %s\n", g_stringType, s.Get().CStr());
    // Shown while the timer counts and just after it has run out; the off value hides the line.
    if (Property(kPunishTimer) > kPunishOff) {
      text += std::string(prefix.Get().CStr()) +
              FormatDebugText("Punish Timer: %n\n", g_numberType, static_cast<double>(Property(kPunishTimer).Get()));
    }
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
    const EntityRef current = Property(kCurrentBehavior).Get();
    // The child appends to the same box, so the text has to be written back before this message is
    // sent, or the child would build on the old content.
    if (current.Get()) HANDLER_SEND(current, behavior::kFillDebugView, eTextBox, iIndentation + 1);
  }
};

// The steps of the loop are separate methods, so the values they share, such as vdir and nlength,
// are held in the block and are current only after Body has set them in that pass.
struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(EntityRef, ecombo);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL(float, nlength);
  SCRIPT_LOCAL(bool, tstartcirceling);

  int Body() {
    SCRIPT_BEGIN;
    // The circling child starts whatever the role is; if the character is no primary attacker,
    // RoleChange swaps it for the other child in the loop.
    Property(kCurrentBehavior) = Property(kCircleTargetBehavior).Get();
    // Leaving the state withdrew any earlier request at the orchestrator, so the flag has to start
    // out matching that.
    Property(kHaveRequested) = false;
    SCRIPT_SEND(Property(kCircleTargetBehavior).Get(), behavior::kGotFocus);
    Property(kPunishTimer) = kPunishOff;
    // The child gets a frame after its focus message before the loop first asks whether it is
    // running.
    SCRIPT_WAIT_FRAME();
    while (true) {
      SCRIPT_DO(TakeTarget());
      // Without a target there is no distance to measure, so the state ends before any step uses
      // one.
      if (!Property(kTargetCharacter).Get().Get()) SCRIPT_END_BLOCK(StateActive);
      vdir = PositionOf(*this, Property(kTargetCharacter).Get()) - PositionOf(*this, Character(*this));
      nlength = LengthOf(vdir);
      SCRIPT_DO(Request());
      SCRIPT_DO(MeleeLine());
      // This step may start a child and RoleChange may replace it, so it runs first: RoleChange
      // then sees the child that really holds the focus.
      SCRIPT_DO(SubBehaviour());
      SCRIPT_DO(RoleChange());
      SCRIPT_DO(StandingRequest());
      // Running last means that a timer which expires here is acted on by StandingRequest in the
      // next frame.
      SCRIPT_DO(RunPunishTimer());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Undoes what the state left outside itself. The request is withdrawn without looking at
  // kHaveRequested, so the queue is cleared even if the flag has fallen already.
  void OnExit() {
    Call(kTerminateSubState);
    const EntityRef character = Character(*this);
    // PrepAttack wrote this target for the coming attack, and it must not outlive the fight.
    if (character.Get()) PropertyOf(character, characterroot::kNextAttackTarget) = EntityRef();
    Send(WorldLibCombatOrchestrator(), kRemoveAttackRequest, character);
  }

  void TakeTarget() {
    EntityRef target;
    // The local starts as null, so an ask that brings no answer leads to the end of the state and
    // not to a stale target.
    HANDLER_ASK(target, Perception(*this), kGetTarget);
    Property(kTargetCharacter) = target;
  }
  // In range, the cool-down over and the way free: a request is queued and
  // whether the granted attack shall be a combo is drawn.
  void Request() {
    // The extra 0.1 is slack at the edge of the range: with an attack distance of 2.0 a request is
    // possible below 2.1. The flag keeps a second request from being queued while one stands.
    if (!(nlength < AttackDistance(*this) + 0.1f) || Property(kHaveRequested)) return;
    const EntityRef character = Character(*this);
    float stamp = 0.0f;
    HANDLER_ASK(stamp, WorldLibCombatOrchestrator(), kGetCoolDown, character);
    if (!(WorldLibGameTime() > stamp)) return;
    float h = 0.0f;
    HANDLER_CALL_FOR(h, mathlib::kToHeading, vdir.Get());
    bool clear = false;
    // Heading and length together describe the straight way to the target, and both endpoints'
    // characters are passed along with them.
    HANDLER_CALL_FOR(clear, ailib::kAttackPathClear, h, nlength.Get(), character, Property(kTargetCharacter).Get());
    if (!clear) return;
    HANDLER_SEND(WorldLibCombatOrchestrator(), kRequestAttack, character, Me(*this));
    Property(kHaveRequested) = true;
    // Sets the first deadline, so StandingRequest, which runs later in this same pass, does not
    // re-check a request that was only just queued.
    Property(kNextRequestCheckTime) = WorldLibGameTime() + Property(kRequestCheckInterval);
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // Drawn once for each request and read when the attack is granted. With a probability of 0.3 a
    // draw of 0.2 gives a combo and 0.5 a single attack. A punish strike uses the same draw.
    Property(kDoCombo) = r < ComboProbability(*this);
  }
  // The melee line, once in the behaviour's life.
  void MeleeLine() {
    if (!(nlength < MeleeMaxDistance(*this)) || Property(kMeleeSpeak)) return;
    const EntityRef character = Character(*this);
    bool queued = false;
    HANDLER_ASK(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, kSpeakMelee, CharacterType(*this, character), character);
    // Set whatever the speak controller answered, so a line it did not queue is not tried again.
    Property(kMeleeSpeak) = true;
  }
  // While an attack plays the sub-behaviour is off and the character faces
  // its target; otherwise the sub-behaviour of the role runs.
  void SubBehaviour() {
    bool attacking = false;
    HANDLER_CALL_FOR(attacking, kIsAttacking);
    if (attacking) {
      // The child has to lose the focus first, otherwise its movement orders would compete with
      // the turn towards the target.
      HANDLER_CALL(kTerminateSubState);
      HANDLER_CALL(kCharacterFaceTarget);
      return;
    }
    const EntityRef current = Property(kCurrentBehavior).Get();
    bool running = false;
    if (current.Get()) HANDLER_ASK(running, current, behavior::kIsBehaviorRunning);
    // A child is started when none has the focus, as after an attack, or when the current one has
    // stopped by itself.
    tstartcirceling = !current.Get() || !running;
    if (!tstartcirceling) return;
    Property(kCurrentBehavior) =
        IsPrimaryAttacker(*this) ? Property(kCircleTargetBehavior).Get() : Property(kSecondaryAttackBehavior).Get();
    HANDLER_SEND(Property(kCurrentBehavior).Get(), behavior::kGotFocus);
  }
  void RoleChange() {
    // No current child means that an attack is playing, and SubBehaviour will pick by role once it
    // is over.
    if (!Property(kCurrentBehavior).Get().Get()) return;
    bool circling = false;
    HANDLER_ASK(circling, Property(kCircleTargetBehavior).Get(), behavior::kIsBehaviorRunning);
    if (circling && !IsPrimaryAttacker(*this)) {
      HANDLER_DO(SwitchTo(kSecondaryAttackBehavior));
      // Returning here limits a pass to one swap; the child that just got the focus is not
      // questioned in the same frame.
      return;
    }
    bool secondary = false;
    HANDLER_ASK(secondary, Property(kSecondaryAttackBehavior).Get(), behavior::kIsBehaviorRunning);
    if (secondary && IsPrimaryAttacker(*this)) HANDLER_DO(SwitchTo(kCircleTargetBehavior));
  }
  void SwitchTo(const M::Property<EntityRef>& next) {
    // The old child gives up the focus before the new one receives it, so the two do not move the
    // character at the same time. The caller has made sure that there is a current child.
    HANDLER_SEND(Property(kCurrentBehavior).Get(), behavior::kLostFocus);
    Property(kCurrentBehavior) = Property(next).Get();
    HANDLER_SEND(Property(kCurrentBehavior).Get(), behavior::kGotFocus);
  }
  // A standing request is re-checked every interval; a punish timer that ran
  // out strikes past the queue.
  void StandingRequest() {
    // The punish strike below lies behind this test as well, so it needs a standing request at the
    // start of the pass.
    if (!Property(kHaveRequested)) return;
    const EntityRef character = Character(*this);
    const EntityRef orchestrator = WorldLibCombatOrchestrator();
    if (WorldLibGameTime() > Property(kNextRequestCheckTime)) {
      Property(kNextRequestCheckTime) = WorldLibGameTime() + Property(kRequestCheckInterval);
      float h = 0.0f;
      HANDLER_CALL_FOR(h, mathlib::kToHeading, vdir.Get());
      bool clear = false;
      HANDLER_CALL_FOR(clear, ailib::kAttackPathClear, h, nlength.Get(), character, Property(kTargetCharacter).Get());
      bool held = false;
      // The orchestrator is asked only when the way is free. A blocked way leaves held false, so
      // both reasons for giving up the request share the release below.
      if (clear) HANDLER_ASK(held, orchestrator, kHasRequestedAttack, character);
      if (!held) {
        HANDLER_SEND(orchestrator, kRemoveAttackRequest, character);
        // With the flag down, Request can queue again in the next frame, with a new combo draw, if
        // its conditions hold.
        Property(kHaveRequested) = false;
      }
    }
    if (Property(kPunishTimer) == kPunishOff) return;
    bool pausing = false;
    HANDLER_ASK(pausing, orchestrator, kIsPausing);
    // A pause only postpones the strike: the expired timer stays as it is and is tested again in
    // the next frame.
    if (!(Property(kPunishTimer) < 0.0f) || pausing) return;
    bool may = false;
    HANDLER_ASK(may, Property(kTargetCharacter).Get(), characterroot::kMayBeAttacked, character);
    if (!may) return;
    // The own request leaves the queue before the behaviour grants itself the attack, so the
    // orchestrator does not grant the same request a second time.
    HANDLER_SEND(orchestrator, kRemoveAttackRequest, character);
    // Sending the grant message to itself takes the strike through the same handler as a regular
    // grant, with the same checks.
    HANDLER_SEND(Me(*this), kMayAttack);
    // Set here as well as in OnMayAttack, so a strike that the handler refuses is not repeated in
    // each frame but waits another half second.
    Property(kPunishTimer) = kPunishStart;
  }
  // Runs down while the target stays in the punish zone and the character
  // is neither stunned nor prone; off outside the zone.
  void RunPunishTimer() {
    if (!HasPunishZone(*this) || !(nlength < PunishZone(*this))) {
      Property(kPunishTimer) = kPunishOff;
      return;
    }
    const EntityRef character = Character(*this);
    bool stunned = false, prone = false;
    HANDLER_ASK(stunned, character, characterroot::kIsStunned);
    HANDLER_ASK(prone, character, characterroot::kIsProne);
    // Entering the zone starts the timer at 0.5, and being stunned or prone holds it there, so the
    // character gets the full half second after it has recovered.
    if (stunned || prone || Property(kPunishTimer) == kPunishOff) {
      Property(kPunishTimer) = kPunishStart;
    } else {
      // At 0.03 seconds a frame, the seventeenth step takes the timer from 0.02 to -0.01, which
      // StandingRequest reads as run out.
      Property(kPunishTimer) = Property(kPunishTimer) - BuiltinValueOf(kTimePassedValue);
    }
  }

  // The grant: a combo or a single attack, then the line on the target.
  void OnMayAttack();
  // Only the local flag falls and nothing is sent to the orchestrator. The loop may queue a new
  // request from the next frame on.
  void OnBreakOffAttack() { Property(kHaveRequested) = false; }
  void OnTaunt() {
    const EntityRef character = Character(*this);
    bool queued = false;
    HANDLER_ASK(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, kSpeakTaunt, CharacterType(*this, character), character);
  }
  void OnForceStepBack() {
    // While an attack plays no child has the focus, so the order to step back is dropped.
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (current.Get()) HANDLER_SEND(current, behavior::kForceStepBack);
  }
};

void StateActive::OnMayAttack() {
  const EntityRef character = Character(*this);
  EntityRef target;
  // Asked afresh because a grant arrives as a message, and the target the loop last stored may
  // have changed since.
  HANDLER_ASK(target, Perception(*this), kGetTarget);
  bool may = false;
  HANDLER_CALL_FOR(may, ailib::kMayAttack, character, target);
  // A refusal leaves the request flag set; StandingRequest clears it at the next check if the way
  // is blocked or the orchestrator no longer holds the request.
  if (!may) return;
  // The child has to stop steering before the attack begins. SubBehaviour gives the focus back
  // once no attack state is playing.
  HANDLER_CALL(kTerminateSubState);
  bool locked = false;
  HANDLER_CALL_FOR(locked, behavior::kLockTarget, Property(kTargetCharacter).Get());
  // The block keeps this value between grants, so without the reset the last combo would be
  // repeated when none is drawn now.
  ecombo = EntityRef();
  if (Property(kDoCombo)) {
    bool attacking = false;
    HANDLER_ASK(attacking, character, characterroot::kIsAttacking);
    // If the character is already attacking, ecombo stays null and the single attack below is
    // taken.
    if (!attacking) HANDLER_CALL_FOR(ecombo, kFindUsableCombo);
  }
  if (ecombo.Get().Get()) {
    bool attacking = false;
    HANDLER_ASK(attacking, character, characterroot::kIsAttacking);
    if (attacking) return;
    // The attack and the combo are registered with the orchestrator before the character is told
    // to perform them.
    HANDLER_CALL(behavior::kPrepCombo, Me(*this));
    const int32_t items = PropertyOf(ecombo.Get(), charactercombostring::kComboItemStructList).Size();
    // The duration is estimated from the length of the combo: four items give 4 * 0.7, or 2.8
    // seconds.
    HANDLER_SEND(character, characterroot::kPerformCombo, ecombo.Get(), items * kComboSecondsPerItem);
  } else {
    HANDLER_CALL(behavior::kPrepAttack, Me(*this));
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // With a probability of 0.25 a draw of 0.1 attacks fast and 0.6 attacks slow.
    if (r < FastAttackProbability(*this)) {
      HANDLER_SEND(character, characterroot::kAttackFast);
    } else {
      HANDLER_SEND(character, characterroot::kAttackSlow);
    }
  }
  // A regular attack restarts the timer too, so a punish strike does not follow right behind it.
  // Outside the zone RunPunishTimer turns it off again.
  Property(kPunishTimer) = kPunishStart;
  Property(kHaveRequested) = false;
  const int32_t targetType = CharacterType(*this, Property(kTargetCharacter).Get());
  // Zero stands for no line. Only two target types have a line of their own; for any other the
  // handler ends here.
  int32_t line = 0;
  if (targetType == kCharacterTypeKorvane) line = kSpeakMeleeOnTargetA;
  if (targetType == kCharacterTypeBrannock) line = kSpeakMeleeOnTargetB;
  if (line == 0) return;
  bool queued = false;
  HANDLER_ASK(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, line, CharacterType(*this, character), character);
}

// Defined down here because entering the state needs the complete type of StateActive.
void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

}  // namespace attackenemy

Script* RegisterAttackEnemyScript(int moduleIndex) {
  using namespace attackenemy;
  using R = Root;
  using S = StateActive;
  const int kPrivate = kAccessPrivate;
  // The trailing numbers are member numbers. Overrides take the number of the Behavior member they
  // replace, and new members continue at 24 because Behavior fills 0 to 23. An entry added in the
  // middle shifts those after it.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("AttackEnemy", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                               // 0
          Override(On<&R::OnInit>(behavior::kInit)),                              // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                      // 3
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),            // 15
          On<&R::OnDontMoveWhileAnimationRuns>(kDontMoveWhileAnimationRuns),      // 24
          On<&R::OnMayMove>(kMayMove),                                            // 25
          StateBlock<S>("StateActive", kPrivate),                                 // 26
          On<&S::OnLostFocus>(behavior::kLostFocus),                              // 27
          On<&S::OnMayAttack>(kMayAttack),                                        // 28
          On<&S::OnBreakOffAttack>(kBreakOffAttack),                              // 29
          On<&S::OnTaunt>(kTaunt),                                                // 30
          On<&S::OnForceStepBack>(behavior::kForceStepBack),                      // 31
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),              // 32
          Function(kFindUsableCombo, kFindUsableComboLocals, kPrivate),           // 33
          Function(kTryAddComboToList, kTryAddComboToListLocals, kPrivate),       // 34
          Function(kTerminateSubState, kPrivate),                                 // 35
          Function(kCharacterFaceTarget, kCharacterFaceTargetLocals, kPrivate),   // 36
          Function(kIsAttacking, kIsAttackingLocals, kPrivate),                   // 37
      });
}
