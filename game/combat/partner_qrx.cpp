// Partner (module 352): see partner_qrx.h. The root block serves the
// messages; StateActive runs while the partner has the focus: it finds the
// other hero, then once a frame applies the modified state, releases an
// unusable target, walks the hero back onto the AI mesh when he has been
// off it too long and hands the focus to the child Evaluate wants.
#include "game/combat/partner_qrx.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/partnerdef_qrx.h"
#include "game/combat/partnerworld.h"
#include "game/common/debugtext.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/aiworld_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/followpivotbehavior_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/scriptroutines.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace partner {

using P = Partner;
// Empty until FindPartner succeeds. Once it holds a root, the search returns at once and the
// player controls are not looked up again.
const P::Property<EntityRef> kPartnerCharacterRoot{"_ePartnerCharacterRoot:entity", nullptr, nullptr, 0};  // 4
// Filled by StateActive when the partner is found, from his behavior handler; it stays empty when
// he has none.
const P::Property<EntityRef> kPartnerPerception{"_ePartnerPerception:entity", nullptr, nullptr, 0};        // 5
// Starts at 0, PARTNER_AI_STATE___INVALID, so the first SetState to idle counts as a change. It
// goes together with _eCurrentBehavior: SetState and OnStopForcedState write the two as a pair.
const P::Property<int32_t> kState{"_iState:integer", "0", nullptr, 0};                                       // 6
const P::Property<int32_t> kModifiedState{"_iModifiedState:integer", nullptr, nullptr, 0};                   // 7
const P::Property<bool> kLowHealthFlag{"_tLowHealth:truth", "false", nullptr, 0};                            // 8
// OnInit replaces the -1 with kShapeGroupWorld; the line-of-sight ray then uses that group.
const P::Property<int32_t> kShapeGroupMask{"_iShapeGroupMask:integer", "-1", nullptr, 0};                    // 9
const P::Property<EntityRef> kCurrentBehavior{"_eCurrentBehavior:entity", nullptr, nullptr, 0};              // 10
// An iForcedState of 0 means that nothing is forced. OnSetForcedState fills it, and Evaluate reads
// it before any other choice.
const P::Property<ForcedStateData> kForcedState{"_ForcedState:ForcedStateData", nullptr, nullptr, 0};        // 11
const P::Property<EntityRef> kIdleBehavior{"_eIdleBehavior:entity", nullptr, nullptr, 0};                    // 12
const P::Property<EntityRef> kFollowPivotBehavior{"_eFollowPivotBehavior:entity", nullptr, nullptr, 0};      // 13
const P::Property<EntityRef> kFollowPartnerBehavior{"_eFollowPartnerBehavior:entity", nullptr, nullptr, 0};  // 14
const P::Property<EntityRef> kCombatPartnerBehavior{"_eCombatPartnerBehavior:entity", nullptr, nullptr, 0};  // 15
const P::Property<EntityRef> kUseBehavior{"_eUseBehavior:entity", nullptr, nullptr, 0};                      // 16

namespace {

using namespace partnerworld;
using behavior::kAIBrain;
using behavior::kBehaviorHandler;
using behavior::kCharacterRoot;
using behavior::kPerception;

// The orchestrator is asked this about the hero in Evaluate and ApplyModifiedState, and about the
// partner when a new group is spotted.
constexpr Msg<bool(EntityRef)> kIsInCombat{"command_is_in_combat(eCharacter:entity):truth"};
constexpr Msg<void(EntityRef)> kRemoveIsAttacking{"command_remove_is_attacking(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef, float, bool)> kSetFollowPivotMessage{
    "command_set_follow_pivot(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
using characterrootlogic::kAddSpeakEvent;

// SPEAK_ID values the hero says.
const int32_t kSpeakTargetSpotted = 3;
const int32_t kSpeakTargetSpottedToGroup = 4;
const int32_t kSpeakHelpToGroup = 17;
const int32_t kSpeakGetUpToTarget = 22;
// The character type AILib classes as an underboss: spotting one says nothing.
const int32_t kUnderbossType = 25;
// The modified states' values: MEGA_KILL's attack interval and damage.
const float kMegaKillMaxTimeBetweenAtt = 0.5f;
const float kMegaKillMinTimeBetweenAtt = 0.0f;
const float kMegaKillDamageModifier = 10.0f;
// Written over the definition's crowd control reaction probability while LOW_HEALTH lasts; the
// saved value returns with RestoreDefinition.
const float kLowHealthReactChance = 1.0f;
// The walk back onto the AI mesh starts this long after the hero left it.
const float kOffMeshGrace = 2.0f;
const float kOffMeshReturnSpeed = 1.0f;
// A follow-pivot request keeps at least this distance; a step back holds
// idle this long from the request.
const float kMinFollowPivotDistance = 0.6f;
const float kStepBackTime = 0.5f;
// Added to the caller's indentation for the focused child, so a view drawn at 2 shows its child at
// 6.
const int32_t kDebugChildIndentation = 4;
const int32_t kShapeGroupWorld = 1;  // 2 to the power 0

using Ctx = ScriptModuleContext<Partner>;
EntityRef Me(const Ctx& c) { return EntityRef(c.Self()); }
EntityRef Mine(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(Me(c), p).Get(); }
// Reads a property of an entity that may be empty and answers the caller's fallback in that case.
// Nested reads work too: a partner without a brain gives an empty entity, and the read of its eye
// position then gives the fallback vector.
template <typename T>
T Of(const Ctx& c, const EntityRef& e, const ScriptNamedProperty<T>& p, const T& none) {
  return e.Get() ? c.PropertyOf(e, p).Get() : none;
}
// Tests the entity, its type and the wanted script before ScriptIsA, so an empty reference simply
// answers false.
bool IsA(const EntityRef& e, const Script* type) {
  return e.Get() && e.Get()->GetType() && type && ScriptIsA(e.Get()->GetType()->GetScript(), type);
}
float Now() { return WorldLibGameTime(); }
EntityRef Hero(const Ctx& c) { return Mine(c, kCharacterRoot); }
EntityRef Other(const Ctx& c) { return c.Property(kPartnerCharacterRoot).Get(); }
// The hero's partner definition (the handler's m_eAIDef); none when the
// handler holds no PartnerDef, and then every definition read is skipped.
EntityRef Definition(const Ctx& c) {
  const EntityRef handler = Mine(c, kBehaviorHandler);
  const EntityRef def = handler.Get() ? c.PropertyOf(handler, behaviorhandler::kAIDef).Get() : EntityRef();
  // The type is checked because OnInit stores whatever entry the definition list holds, while
  // callers go on to read PartnerDef properties from the result.
  return IsA(def, PartnerDef::GetScript()) ? def : EntityRef();
}
// A character's type from its character definition; -1 without one.
int32_t TypeOf(const Ctx& c, const EntityRef& root) {
  const EntityRef def = Of(c, root, kRootCharacterDef, EntityRef());
  return IsA(def, CharacterDef::GetScript()) ? c.PropertyOf(def, characterdef::kCharacterType).Get() : -1;
}
// An empty entity counts as standing at the world origin, so a distance with one end missing is
// the other end's distance from the origin.
Vector PositionOf(const Ctx& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}
// Leaves out the square root for the check made once a frame; compare it with a squared range, as
// ApplyModifiedState does with nvisionrangesqr.
float SquaredDistance(const Ctx& c, const EntityRef& a, const EntityRef& b) {
  return (PositionOf(c, a) - PositionOf(c, b)).LengthSquared();
}
float Distance(const Ctx& c, const EntityRef& a, const EntityRef& b) {
  const float sq = SquaredDistance(c, a, b);
  return sq > 0.0f ? std::sqrt(sq) : 0.0f;
}
// The child of a PARTNER_AI_STATE value; none for any other value.
EntityRef ChildOf(const Ctx& c, int32_t state) {
  // kInvalid takes the default branch too, which is how SetState(kInvalid) ends with no focused
  // child.
  switch (state) {
    case kIdeling: return c.Property(kIdleBehavior).Get();
    case kFollowPivot: return c.Property(kFollowPivotBehavior).Get();
    case kFollowPartner: return c.Property(kFollowPartnerBehavior).Get();
    case kCombat: return c.Property(kCombatPartnerBehavior).Get();
    case kUse: return c.Property(kUseBehavior).Get();
    default: return EntityRef();
  }
}
// Says a line (SPEAK_ID) for the hero; the answer is not used.
void Say(const Ctx& c, int32_t line) {
  const EntityRef hero = Hero(c);
  bool queued = false;
  // The speaker's character type goes along with the line, -1 if he has no character definition.
  c.Ask(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, line, TypeOf(c, hero), hero);
}
std::string TwoDecimals(float v) {
  // The largest float prints as 39 digits, a point and two decimals; with a sign and the
  // terminator that is 44 characters, so 64 leave room.
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(v));
  return text;
}

// --- The private functions: Evaluate (32) and SetState (33).
struct Functions : P::Functions<Functions> {
  // Picks the wanted state in order of priority: forced state, idle for a hero who is not
  // aggressive, combat, following the partner, idle. It changes no focus itself; StateActive
  // passes the answer to SetState. An aggressive hero out of combat whose partner has 40 health
  // gives kFollowPartner (3); with the partner at 0 health it gives kIdeling (1).
  void Evaluate(ScriptReply<int32_t> out) {
    bool forced = false;
    HANDLER_CALL_FOR(forced, ailib::kCheckForcedState, Me(*this), Property(kForcedState).Get());
    if (forced) {
      // The forced number is passed on without a range check; SetState turns an unknown one into
      // kInvalid.
      out = Property(kForcedState).Get().iForcedState();
      return;
    }
    // Without a partner definition the hero idles.
    if (!Definition(*this).Get() || Of(*this, Hero(*this), kRootStateOfMind, 0) != kAggressive) {
      out = static_cast<int32_t>(kIdeling);
      return;
    }
    bool combat = false;
    HANDLER_ASK(combat, WorldLibCombatOrchestrator(), kIsInCombat, Hero(*this));
    if (combat) {
      // Being in combat is not enough. If the combat child's preconditions do not hold, the choice
      // falls through to following the partner.
      bool ready = false;
      HANDLER_ASK(ready, Property(kCombatPartnerBehavior).Get(), behavior::kCheckPreconditions);
      if (ready) {
        out = static_cast<int32_t>(kCombat);
        return;
      }
    }
    const EntityRef other = Other(*this);
    // A missing partner and one without health left both lead to idle, so the hero does not follow
    // a fallen partner.
    out = static_cast<int32_t>(other.Get() && Of(*this, other, kRootHealth, 0.0f) > 0.0f ? kFollowPartner : kIdeling);
  }
  // Moves the focus from one child to another. The old child is told of the loss while it is still
  // the current one; the new state and child are stored before the new child gets the focus, so a
  // handler that reads them from then on finds the new pair.
  void SetState(int32_t iNewState) {
    // Asking for the state already held sends no focus messages. OnStopForcedState resets the
    // state to kInvalid, after which the same number counts as a change again.
    if (iNewState == Property(kState).Get()) return;
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (current.Get()) HANDLER_SEND(current, behavior::kLostFocus);
    Property(kCurrentBehavior) = EntityRef();
    const EntityRef child = ChildOf(*this, iNewState);
    // Numbers 1 to 5 are kept. Anything else, say 7, is stored as kInvalid, and ChildOf has given
    // no child for it.
    const bool known = iNewState >= kIdeling && iNewState <= kUse;
    Property(kState) = known ? iNewState : static_cast<int32_t>(kInvalid);
    Property(kCurrentBehavior) = child;
    if (child.Get()) HANDLER_SEND(child, behavior::kGotFocus);
  }
};
constexpr ScriptFunctionRef<&Functions::Evaluate> kEvaluate{"Evaluate:integer"};
constexpr ScriptFunctionRef<&Functions::SetState> kSetState{"SetState(iNewState:integer)"};

struct StateActive;

// --- The root block: the cells of its handlers.
struct Root : P::Block<Root> {
  SCRIPT_LOCAL(ScriptList<PhysicsCastHitInfo>, collinfolist);
  SCRIPT_LOCAL(float, n);
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(ScriptText, targettext);
  SCRIPT_LOCAL(ScriptText, partnertext);
  SCRIPT_LOCAL(ScriptText, s);

  // The root body does nothing but wait; the work is done in the handlers and in StateActive.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot);
  // The base block clears first, then the five child nodes made in OnInit are deleted.
  void OnClear() {
    HANDLER_SEND_PARENT(behavior::kClear);
    for (const P::Property<EntityRef>* child :
         {&kIdleBehavior, &kFollowPartnerBehavior, &kFollowPivotBehavior, &kCombatPartnerBehavior, &kUseBehavior}) {
      HANDLER_CALL(kDeleteNodeBuiltin, Property(*child).Get());
    }
  }
  void OnGotFocus();
  // Bound to both kReactToAttack and kWhenAttacked, so the focused child gets either one as
  // kWhenAttacked. Without a focused child the attack is dropped.
  void OnWhenAttacked(EntityRef eAttacker) {
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (current.Get()) HANDLER_SEND(current, behavior::kWhenAttacked, eAttacker);
  }
  // Idle until the world clock passes the request by kStepBackTime.
  void OnForceStepBack() {
    // With no child in focus there is nothing to interrupt, so the request is ignored.
    if (!Property(kCurrentBehavior).Get().Get()) return;
    // A request at 12.0 sets the stop time to 12.5. It goes through the message so that
    // OnSetForcedState ends an earlier forced state first.
    HANDLER_SEND(Me(*this), kSetForcedState, static_cast<int32_t>(kIdeling), ailib::kStopCriteriaTimer, Now() + kStepBackTime);
  }
  // Forces the follow-pivot state and hands the pivot to its child. The focus does not move here:
  // that happens when StateActive next calls Evaluate.
  void OnSetFollowPivot(EntityRef ePivot, float nDistance, bool tAlignToZAxis) {
    if (!ePivot.Get()) return;
    const EntityRef follow = Property(kFollowPivotBehavior).Get();
    // A repeated request for the pivot already being followed is dropped whole, so a new distance
    // or alignment for that same pivot does not reach the running child.
    bool running = false;
    HANDLER_ASK(running, follow, followpivotbehavior::kIsRunning);
    if (running) {
      EntityRef pivot;
      HANDLER_ASK(pivot, follow, followpivotbehavior::kGetFollowPivot);
      if (pivot.Get() == ePivot.Get()) return;
    }
    // A distance of 0.2 becomes 0.6, while 1.5 stays as it is.
    n = nDistance < kMinFollowPivotDistance ? kMinFollowPivotDistance : nDistance;
    // The forced state is requested before the pivot is sent, so ending an earlier forced follow
    // comes ahead of the new target. It uses the not-running criterion instead of a timer.
    HANDLER_SEND(Me(*this), kSetForcedState, static_cast<int32_t>(kFollowPivot), ailib::kStopCriteriaStateNotRunning, 0.0f);
    HANDLER_SEND(Property(kFollowPivotBehavior).Get(), followpivotbehavior::kSetTarget, ePivot, n.Get(), tAlignToZAxis);
  }
  // Same pattern as OnSetFollowPivot: force the state, then give the child its trigger. An empty
  // trigger changes nothing.
  void OnUse(EntityRef eUseTrigger) {
    if (!eUseTrigger.Get()) return;
    HANDLER_SEND(Me(*this), kSetForcedState, static_cast<int32_t>(kUse), ailib::kStopCriteriaStateNotRunning, 0.0f);
    HANDLER_SEND(Property(kUseBehavior).Get(), kSetUseTrigger, eUseTrigger);
  }
  void OnStopForcedState() {
    const EntityRef current = Property(kCurrentBehavior).Get();
    // The focus is taken away only when the forced state is the one now active. A forced state
    // that was requested but not yet taken up is just erased below, and the current child keeps
    // running.
    if (Property(kForcedState).Get().iForcedState() == Property(kState).Get() && current.Get()) {
      HANDLER_SEND(current, behavior::kLostFocus);
      // Back to kInvalid so that the next SetState goes through, even if Evaluate wants the same
      // number again.
      Property(kState) = static_cast<int32_t>(kInvalid);
      Property(kCurrentBehavior) = EntityRef();
    }
    Property(kForcedState).Get().iForcedState() = 0;
  }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
  // Uses the message to refresh the node's automatic name from the hero's debug name; the property
  // list is left as it is.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    s = ScriptText("");
    HANDLER_ASK(s, Hero(*this), characterroot::kGetDebugName);
    const std::string name = std::string(s.Get().CStr() ? s.Get().CStr() : "") + " - Partner AI";
    PropertyOf(Me(*this), kAutoNameProperty) = ScriptText(name.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, Me(*this));
  }
  // Answers an empty entity until StateActive has found the partner.
  void OnGetPartner(ScriptReply<EntityRef> out) { out = Other(*this); }
  void OnSetForcedState(int32_t iState, int32_t iStopCriteria, float nTime) {
    // The stop call must come before the writes below, because it is given the data of the forced
    // state that is ending.
    HANDLER_CALL(ailib::kStopForcedState, Me(*this), Property(kForcedState).Get());
    const ForcedStateData forced = Property(kForcedState).Get();
    forced.iForcedState() = iState;
    forced.nForcedStateStopTime() = nTime;
    forced.iForcedStateStopCriteriaBitMask() = iStopCriteria;
  }
  // Answers the focused child only once the forced state has become the active one. Between the
  // request and the next Evaluate the answer is empty.
  void OnGetForcedState(ScriptReply<EntityRef> out) {
    const int32_t forced = Property(kForcedState).Get().iForcedState();
    out = forced != 0 && forced == Property(kState).Get() ? Property(kCurrentBehavior).Get() : EntityRef();
  }
  void OnNewEnemyGroupSpotted(EntityRef eTargetSpotted);
  void OnGotUp() { HANDLER_DO(Say(*this, kSpeakGetUpToTarget)); }
};

// Set-up: the definition by character type, the vision range, the five
// children, then idle.
void Root::OnInit(EntityRef eCharacterRoot) {
  // The base block is initialised first, before the handler and brain are read from this node
  // below.
  HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
  Property(kCurrentBehavior) = EntityRef();
  Property(kShapeGroupMask) = kShapeGroupWorld;
  const ScriptList<EntityRef> defs = PropertyOf(AILib::GetLibraryEntity(), ailib::kAiDefList).Get();
  // The character type is the index into AILib's definition list. A root without a type gives -1,
  // and both that and a type past the end leave the definition empty: in a list of 30, type 29 is
  // the last that finds an entry.
  const int32_t type = Of(*this, eCharacterRoot, kRootCharacterType, -1);
  const EntityRef def = type >= 0 && type < defs.Size() ? defs[type].Get() : EntityRef();
  const EntityRef handler = Mine(*this, kBehaviorHandler);
  // An empty definition is stored as well. Definition then answers none, and Evaluate keeps the
  // hero idle unless a state is forced.
  if (handler.Get()) PropertyOf(handler, behaviorhandler::kAIDef) = def;
  const EntityRef brain = Mine(*this, kAIBrain);
  // The definition's visual range becomes the brain's visibility distance, which StateActive
  // squares on entry for its cut-off test.
  if (brain.Get() && def.Get()) PropertyOf(brain, kBrainMaxVisibilityDistance) = PropertyOf(def, aidef::kVisualRange).Get();
  struct ChildSlot {
    const char* script;
    const P::Property<EntityRef>* slot;
  };
  // Ties each child to its property. A row with a script name becomes a plain Node that is given
  // that script; the row without one is created directly as a UseBehavior node.
  static const ChildSlot kChildren[] = {{"BehaviorIdle", &kIdleBehavior},
                                        {"FollowPartner", &kFollowPartnerBehavior},
                                        {"FollowPivotBehavior", &kFollowPivotBehavior},
                                        {"CombatPartner", &kCombatPartnerBehavior},
                                        {nullptr, &kUseBehavior}};
  for (const ChildSlot& entry : kChildren) {
    EntityRef child;
    if (entry.script) {
      HANDLER_CALL_FOR(child, kCreateNodeBuiltin, "Node", Me(*this));
      // The script name is set before kInit is sent below, so the message goes to a node that
      // already has its script.
      if (child.Get()) PropertyOf(child, kScriptName) = ScriptText(entry.script);
    } else {
      HANDLER_CALL_FOR(child, kCreateNodeBuiltin, "UseBehavior(Node)", Me(*this));
    }
    Property(*entry.slot) = child;
    HANDLER_SEND(child, behavior::kInit, eCharacterRoot);
  }
  // The state goes from 0 to 1 here, so the idle child gets the focus during set-up, before
  // StateActive makes its first choice.
  HANDLER_CALL(kSetState, static_cast<int32_t>(kIdeling));
}

// What the hero says on spotting a group: nothing without a partner, while
// the partner fights or for an underboss; else whether the partner is in
// sight (a clear line between the eyes within the vision range).
void Root::OnNewEnemyGroupSpotted(EntityRef eTargetSpotted) {
  const EntityRef other = Other(*this);
  if (!other.Get()) return;
  bool fighting = false;
  HANDLER_ASK(fighting, WorldLibCombatOrchestrator(), kIsInCombat, other);
  if (fighting || TypeOf(*this, eTargetSpotted) == kUnderbossType) return;
  const EntityRef def = Definition(*this);
  // Without a definition the range is 0. No distance is below that, so the ray is skipped and the
  // plain line is said.
  const float range = def.Get() ? PropertyOf(def, aidef::kVisualRange).Get() : 0.0f;
  const EntityRef world = WorldLibPhysicsSimulation();
  if (Distance(*this, Hero(*this), other) < range && world.Get()) {
    const Vector from = Of(*this, Mine(*this, kAIBrain), kBrainEyePos, Vector(0.0f, 0.0f, 0.0f));
    const Vector to = Of(*this, Of(*this, other, kRootAIBrain, EntityRef()), kBrainEyePos, Vector(0.0f, 0.0f, 0.0f));
    // Emptied before the cast because the size alone decides below: an old hit left in the list
    // would read as a blocked view.
    collinfolist.Get().Clear();
    HANDLER_ASK(collinfolist, world, kCastRayAllHitsSorted, from, to, kRayPivotSheetMask, kRayNodeMask,
                Property(kShapeGroupMask).Get());
    // No hit between the two pairs of eyes means the partner is in sight, and the hero speaks to
    // the group; one hit or more gives the plain line.
    HANDLER_DO(Say(*this, collinfolist.Size() == 0 ? kSpeakTargetSpottedToGroup : kSpeakTargetSpotted));
    return;
  }
  // Reached when the partner is out of range or there is no physics simulation to cast the ray.
  HANDLER_DO(Say(*this, kSpeakTargetSpotted));
}

// The debug view: the hero, his mind, partner and target, the modified and
// the current state, then the focused child deeper in.
void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  if (!eTextBox.Get()) return;
  // Each call reads the whole text back and stores it with one more line. The prefix is read at
  // the time of the call, so it has to be filled before the first append.
  const auto append = [&](const std::string& line) {
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + line;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  };
  const EntityRef hero = Hero(*this);
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  s = ScriptText("");
  HANDLER_ASK(s, hero, characterroot::kGetDebugName);
  append(FormatDebugText("%s: \n", g_stringType, s.Get().CStr()));
  HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueFormattedBuiltin, "STATE_OF_MIND", Of(*this, hero, kRootStateOfMind, 0));
  append(std::string("Mind: ") + s.Get().CStr() + "\n");
  partnertext = ScriptText("");
  HANDLER_ASK(partnertext, Other(*this), characterroot::kGetDebugName);
  append(std::string("Partner: ") + partnertext.Get().CStr() + " Dist: " + TwoDecimals(Distance(*this, hero, Other(*this))) + "\n");
  etarget = EntityRef();
  HANDLER_ASK(etarget, Mine(*this, kPerception), perception::kGetTarget);
  // The dash stays in place when the perception has no target.
  targettext = ScriptText("-");
  if (etarget.Get().Get()) HANDLER_ASK(targettext, etarget.Get(), characterroot::kGetDebugName);
  append(std::string("Target: ") + targettext.Get().CStr() + "\n");
  HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueFormattedBuiltin, "PARTNER_MODIFIED_STATE", Property(kModifiedState).Get());
  const EntityRef def = Definition(*this);
  // Read from the live definition, so it shows the changed value while a modified state holds,
  // such as 10 during MEGA_KILL.
  const float damage = def.Get() ? PropertyOf(def, aidef::kDamageModifier).Get() : 0.0f;
  append(FormatDebugText("Modified State: %s (DamageModifier: %n)\n", g_stringType, s.Get().CStr(), g_numberType,
                         static_cast<double>(damage)));
  bool forced = false;
  HANDLER_CALL_FOR(forced, ailib::kCheckForcedState, Me(*this), Property(kForcedState).Get());
  HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueFormattedBuiltin, "PARTNER_AI_STATE", Property(kState).Get());
  append(FormatDebugText("State: %s %s\n", g_stringType, s.Get().CStr(), g_stringType, forced ? "(FORCED STATE)" : ""));
  const EntityRef current = Property(kCurrentBehavior).Get();
  if (current.Get()) HANDLER_SEND(current, behavior::kFillDebugView, eTextBox, iIndentation + kDebugChildIndentation);
}

// --- The decision loop (member 29).
struct StateActive : P::Block<StateActive> {
  // The first four cells hold the definition's own values while a modified state overwrites them;
  // RestoreDefinition puts them back from here.
  SCRIPT_LOCAL(float, nattackmax);
  SCRIPT_LOCAL(float, nattackmin);
  SCRIPT_LOCAL(float, ncrowdcontrolprobofreactatt);
  SCRIPT_LOCAL(float, ndamagemodifier);
  SCRIPT_LOCAL(float, nhelpspeaktimer);
  SCRIPT_LOCAL(float, nvisionrangesqr);
  SCRIPT_LOCAL(float, n);
  // A second cell with the same script name as the one above, hence the separate C++ name.
  SCRIPT_LOCAL_NAMED(float, n2, "n");
  SCRIPT_LOCAL(int32_t, iwantedstate);

  int Body() {
    SCRIPT_BEGIN;
    // Has to run before the first ApplyModifiedState. Saved later, the cells could hold a modified
    // state's values, and restoring would make those permanent.
    SaveDefinition();
    Property(kModifiedState) = static_cast<int32_t>(kModifiedNone);
    while (!FindPartner()) SCRIPT_WAIT_FRAME();
    {
      const EntityRef handler = Of(*this, Other(*this), kRootBehaviorHandler, EntityRef());
      Property(kPartnerPerception) = handler.Get() ? PropertyOf(handler, behaviorhandler::kPerception).Get() : EntityRef();
    }
    // Sent after the search loop, so the partner is already known when the combat child gets it.
    SCRIPT_SEND(Property(kCombatPartnerBehavior).Get(), kInitPartnerInfo);
    // Any game time is above -1, so the first call for help is not held back.
    nhelpspeaktimer = -1.0f;
    {
      // Squared once on entry. A later change to the brain's visibility distance takes effect when
      // the block is entered again.
      const float vision = Of(*this, Mine(*this, kAIBrain), kBrainMaxVisibilityDistance, 0.0f);
      nvisionrangesqr = vision * vision;
    }
    // One pass a frame: the definition is adjusted and the target checked before the state is
    // chosen, so Evaluate and the children work with this frame's values.
    while (true) {
      SCRIPT_DO(ApplyModifiedState());
      SCRIPT_DO(ReleaseTarget());
      // The walk back onto the mesh, one pass a frame.
      if (OffMeshReturnDue()) {
        // A forced state goes ahead of the walk back, so the walk starts only if none holds.
        m_flag = false;
        SCRIPT_CALL_FOR(m_flag, ailib::kCheckForcedState, Me(*this), Property(kForcedState).Get());
        if (!m_flag) {
          // A left time of -1 stands for being on the mesh. Until then this inner loop replaces
          // the outer one: no modified state, target release or Evaluate runs, and a forced state
          // is what can break it off early.
          while (LeftMeshTime() != -1.0f) {
            // The focus goes to the idle child, so the behavior that was active before does not go
            // on steering against the walk.
            if (Property(kState).Get() != kIdeling) SCRIPT_CALL(kSetState, static_cast<int32_t>(kIdeling));
            // Worked out anew each frame, since the direction to the last mesh position changes as
            // the hero moves.
            SCRIPT_CALL_FOR(n, mathlib::kToHeading, MeshReturnDirection());
            SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, n.Get(), n.Get(), kOffMeshReturnSpeed);
            SCRIPT_WAIT_FRAME();
            m_flag = false;
            SCRIPT_CALL_FOR(m_flag, ailib::kCheckForcedState, Me(*this), Property(kForcedState).Get());
            if (m_flag) break;
          }
          // Ends the walk with speed 0, on the heading of the brain's velocity; otherwise the last
          // movement request would remain the walk's.
          SCRIPT_CALL_FOR(n2, mathlib::kToHeading, Of(*this, Mine(*this, kAIBrain), kBrainVelocity, Vector(0.0f, 0.0f, 0.0f)));
          SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, n2.Get(), n2.Get(), 0.0f);
        }
      }
      // The state choice: a current child that still runs keeps its state.
      SCRIPT_CALL_FOR(iwantedstate, kEvaluate);
      // Must be cleared here: the ask below may be skipped, and a walk broken off by a forced
      // state leaves the flag true, which would hold back SetState.
      m_flag = false;
      if (iwantedstate.Get() == Property(kState).Get() && Property(kCurrentBehavior).Get().Get()) {
        SCRIPT_ASK(m_flag, Property(kCurrentBehavior).Get(), behavior::kIsBehaviorRunning);
      }
      if (!m_flag) SCRIPT_CALL(kSetState, iwantedstate.Get());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The focused child loses the focus first, with the state set to kInvalid, so the stop message
  // finds no child and just clears the forced state. The definition is restored last, so no
  // modified values outlive the block.
  void OnExit() {
    Call(kSetState, static_cast<int32_t>(kInvalid));
    Send(Me(*this), behavior::kStopForcedState);
    RestoreDefinition();
  }
  void OnLostFocus() { HANDLER_END_BLOCK(StateActive); }
  // ApplyModifiedState returns to none by sending this message to its own node. It is answered by
  // StateActive, the block that holds the saved values.
  void OnCleanUpModifiedState() { RestoreDefinition(); }

  // The four values the modified states change, saved on entry.
  void SaveDefinition() {
    const EntityRef def = Definition(*this);
    if (!def.Get()) return;
    nattackmax = PropertyOf(def, aidef::kMaxTimeBetweenAtt).Get();
    nattackmin = PropertyOf(def, aidef::kMinTimeBetweenAtt).Get();
    ncrowdcontrolprobofreactatt = PropertyOf(def, partnerdef::kCrowdControlProbOfReactAtt).Get();
    ndamagemodifier = PropertyOf(def, aidef::kDamageModifier).Get();
  }
  // Writes back all four values whichever modified state was active. That matters when LOW_HEALTH
  // turned straight into MEGA_KILL, because the raised reaction probability is still in place
  // then.
  void RestoreDefinition() {
    const EntityRef def = Definition(*this);
    if (def.Get()) {
      PropertyOf(def, aidef::kMaxTimeBetweenAtt) = nattackmax.Get();
      PropertyOf(def, aidef::kMinTimeBetweenAtt) = nattackmin.Get();
      PropertyOf(def, partnerdef::kCrowdControlProbOfReactAtt) = ncrowdcontrolprobofreactatt.Get();
      PropertyOf(def, aidef::kDamageModifier) = ndamagemodifier.Get();
    }
    Property(kModifiedState) = static_cast<int32_t>(kModifiedNone);
  }
  // The other hero: the player controls' entry 1 for Korvane, else entry 0.
  bool FindPartner() {
    // Makes the call cheap to repeat: the loop in Body runs it once a frame until it answers true.
    if (Other(*this).Get()) return true;
    const EntityRef manager = PropertyOf(PlayerLib::GetLibraryEntity(), playerlib::kPlayerManager).Get();
    if (!IsA(manager, PlayerManager::GetScript())) return false;
    const ScriptList<EntityRef> controls = PropertyOf(manager, playermanager::kPlayerCtrlList).Get();
    // The two heroes take entries 0 and 1, and each looks up the one that is not his. If the list
    // is still too short, control stays empty and the search is tried again next frame.
    const int32_t entry = TypeOf(*this, Hero(*this)) == kKorvaneType ? 1 : 0;
    const EntityRef control = entry < controls.Size() ? controls[entry].Get() : EntityRef();
    if (!IsA(control, PlayerCtrl::GetScript())) return false;
    Property(kPartnerCharacterRoot) = PropertyOf(control, playerctrl::kCharacterRoot).Get();
    // The control can exist before it has a character root, so success is judged by the stored
    // entity.
    return Other(*this).Get() != nullptr;
  }
  // MEGA_KILL while cut off from the partner in combat, LOW_HEALTH while
  // the hero's health is below his low-health point, none otherwise; each
  // return to none puts the saved values back.
  void ApplyModifiedState() {
    // Without a definition there are no values to change, so the modified state is left alone.
    const EntityRef def = Definition(*this);
    if (!def.Get()) return;
    const EntityRef hero = Hero(*this);
    bool combat = false;
    HANDLER_ASK(combat, WorldLibCombatOrchestrator(), kIsInCombat, hero);
    const int32_t modified = Property(kModifiedState).Get();
    if (!combat) {
      // Sent just when something was modified, so a hero out of combat does not rewrite his
      // definition each frame. The help timer keeps its value on this path.
      if (modified != kModifiedNone) HANDLER_SEND(Me(*this), kCleanUpModifiedState);
      return;
    }
    bool crossing = false;
    HANDLER_ASK(crossing, WorldLibAIWorld(), aiworld::kIsTraceLineBetweenCharactersCrossingAIMesh, hero, Other(*this));
    // Both conditions must hold. With a vision range of 20 the stored square is 400: a partner 25
    // away gives 625 and passes, one 15 away gives 225 and does not, whatever the mesh answer.
    if (SquaredDistance(*this, hero, Other(*this)) > nvisionrangesqr.Get() && crossing) {
      // The values were written on entry and need no second write.
      if (modified == kMegaKill) return;
      PropertyOf(def, aidef::kMaxTimeBetweenAtt) = kMegaKillMaxTimeBetweenAtt;
      PropertyOf(def, aidef::kMinTimeBetweenAtt) = kMegaKillMinTimeBetweenAtt;
      PropertyOf(def, aidef::kDamageModifier) = kMegaKillDamageModifier;
      Property(kModifiedState) = static_cast<int32_t>(kMegaKill);
      return;
    }
    // Leaving MEGA_KILL always goes through none. If his health is low as well, LOW_HEALTH is
    // entered on the next pass, from the restored values.
    if (modified == kMegaKill) {
      HANDLER_SEND(Me(*this), kCleanUpModifiedState);
      return;
    }
    if (Of(*this, hero, kRootHealth, 0.0f) < LowHealthPointOf(*this, def)) {
      // Stands before the early return below so that the call repeats for as long as his health
      // stays low. Said at 30 with a help time of 8, it comes again once the clock passes 38.
      if (Now() > nhelpspeaktimer.Get()) {
        HANDLER_DO(Say(*this, kSpeakHelpToGroup));
        nhelpspeaktimer = Now() + PropertyOf(def, partnerdef::kHelpSpeakTime).Get();
      }
      if (modified == kLowHealth) return;
      PropertyOf(def, aidef::kMaxTimeBetweenAtt) = PropertyOf(def, partnerdef::kMaxTimeAttLowHealth).Get();
      PropertyOf(def, aidef::kMinTimeBetweenAtt) = PropertyOf(def, partnerdef::kMinTimeAttLowHealth).Get();
      PropertyOf(def, partnerdef::kCrowdControlProbOfReactAtt) = kLowHealthReactChance;
      // Damage stays at the definition's saved value in this state; the attack interval and the
      // reaction chance are what change.
      PropertyOf(def, aidef::kDamageModifier) = ndamagemodifier.Get();
      Property(kModifiedState) = static_cast<int32_t>(kLowHealth);
    } else if (modified == kLowHealth) {
      HANDLER_SEND(Me(*this), kCleanUpModifiedState);
      // Recovery clears the wait, so the next drop below the low-health point calls for help at
      // once.
      nhelpspeaktimer = -1.0f;
    }
  }
  // Passes the perception's target to AILib's test and, if a new one is due, has the orchestrator
  // drop the hero from the attackers. The perception's own target is not touched here.
  void ReleaseTarget() {
    EntityRef target;
    HANDLER_ASK(target, Mine(*this, kPerception), perception::kGetTarget);
    bool release = false;
    HANDLER_CALL_FOR(release, ailib::kShouldAcquireNewTarget, target);
    if (release) HANDLER_SEND(WorldLibCombatOrchestrator(), kRemoveIsAttacking, Hero(*this));
  }
  // Without a hero the answer is -1, the same as standing on the mesh, so no walk starts.
  float LeftMeshTime() { return Of(*this, Hero(*this), kRootLeftAIMeshTime, -1.0f); }
  bool OffMeshReturnDue() {
    const float left = LeftMeshTime();
    // Having left at 10.0, the hero is not yet due at 11.9 but is at 12.1. The state of mind is
    // tested for the start alone; the walk's own loop does not look at it again.
    return left != -1.0f && Now() > left + kOffMeshGrace && Of(*this, Hero(*this), kRootStateOfMind, 0) == kAggressive;
  }
  // From the hero's body to his last position on the mesh.
  Vector MeshReturnDirection() {
    const EntityRef hero = Hero(*this);
    const EntityRef body = Of(*this, hero, kRootCharacterPhysics, EntityRef());
    // Target minus current position, so the vector points back to the mesh. The physics body's
    // position is preferred; the hero's own serves when he has no body.
    return Of(*this, hero, kRootLastPosOnAiMesh, Vector(0.0f, 0.0f, 0.0f)) - PositionOf(*this, body.Get() ? body : hero);
  }

private:
  // Working value of one run of the body (no wait lies between a write and its read).
  bool m_flag = false;
};

// Defined down here because entering the state needs the complete StateActive type.
void Root::OnGotFocus() { HANDLER_ENTER_STATE_ABOVE(Root, StateActive); }

}  // namespace
}  // namespace partner

// Builds the module: the message table first, then the names and numbers of the two enums. The
// trailing numbers give each entry's member index. kLostFocus and kCleanUpModifiedState are bound
// to StateActive's handlers and stand after its block; the messages above it belong to the root.
// The enum numbers must match the constants used in the code, because the debug view turns stored
// values into names by them.
Script* RegisterPartnerScript(int moduleIndex) {
  using namespace partner;
  using R = Root;
  using S = StateActive;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<Partner>(
      ScriptModuleHeader("Partner", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                                      // 0
          Override(On<&R::OnInit>(behavior::kInit)),                                     // 1
          Override(On<&R::OnClear>(behavior::kClear)),                                   // 2
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                             // 3
          Override(On<&R::OnWhenAttacked>(behavior::kReactToAttack)),                    // 5
          Override(On<&R::OnWhenAttacked>(behavior::kWhenAttacked)),                     // 6
          Override(On<&R::OnForceStepBack>(behavior::kForceStepBack)),                   // 10
          Override(On<&R::OnSetFollowPivot>(kSetFollowPivotMessage)),                    // 11
          Override(On<&R::OnUse>(behavior::kUse)),                                       // 12
          Override(On<&R::OnStopForcedState>(behavior::kStopForcedState)),               // 13
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),                   // 15
          Override(On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),  // 23
          On<&R::OnGetPartner>(partnerworld::kGetPartner),                               // 24
          On<&R::OnSetForcedState>(kSetForcedState),                                     // 25
          On<&R::OnGetForcedState>(kGetForcedState),                                     // 26
          On<&R::OnNewEnemyGroupSpotted>(behaviorhandler::kNewEnemyGroupSpotted),        // 27
          On<&R::OnGotUp>(kGotUp),                                                       // 28
          StateBlock<S>("StateActive", kPrivate),                                        // 29
          On<&S::OnLostFocus>(behavior::kLostFocus),                                     // 30
          On<&S::OnCleanUpModifiedState>(kCleanUpModifiedState),                         // 31
          Function(kEvaluate, kPrivate),                                                 // 32
          Function(kSetState, kPrivate),                                                 // 33
      },
      {
          {"PARTNER_AI_STATE", "PARTNER_AI_STATE___INVALID", 0},
          {"PARTNER_AI_STATE", "PARTNER_AI_STATE___IDELING", 1},
          {"PARTNER_AI_STATE", "PARTNER_AI_STATE___FOLLOW_PIVOT", 2},
          {"PARTNER_AI_STATE", "PARTNER_AI_STATE___FOLLOW_PARTNER", 3},
          {"PARTNER_AI_STATE", "PARTNER_AI_STATE___COMBAT", 4},
          {"PARTNER_AI_STATE", "PARTNER_AI_STATE___USE", 5},
          {"PARTNER_MODIFIED_STATE", "PARTNER_MODIFIED_STATE___NONE", 0},
          {"PARTNER_MODIFIED_STATE", "PARTNER_MODIFIED_STATE___LOW_HEALTH", 1},
          {"PARTNER_MODIFIED_STATE", "PARTNER_MODIFIED_STATE___MEGA_KILL", 2},
      });
}
