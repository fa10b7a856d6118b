// BehaviorHandler (module 127); see behaviorhandler_qrx.h.
#include "game/enemyai/behaviorhandler_qrx.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/characters/characterlib_qrx.h"
#include "game/devtools/characterdebug_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/entity/entity.h"

namespace behaviorhandler {

// Sends what happens to a character on to the root behaviour that has the focus and answers
// questions about its speed and facing. Init stores the character, finds the perception and leaves
// no behaviour active; behaviours are then added, and one is chosen by its place in the list. The
// handlers meet in two properties: the active behaviour, which the forwarding handlers read at
// each message, and the definition in use, which the speed questions go to and the two switch
// messages replace. Clearing deletes the listed behaviours and ends with none active.
const BehaviorHandler::Property<EntityRef> kCharacterRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};
const BehaviorHandler::Property<EntityRef> kPerception{"m_ePerception:entity", nullptr, nullptr, 3};
const BehaviorHandler::Property<EntityRef> kAIDef{"m_eAIDef:entity", nullptr, nullptr, 3};
const BehaviorHandler::Property<EntityRef> kActiveRootBehavior{"_eActiveRootBehavior:entity", nullptr, nullptr, 0};
// The order of adding fixes the index by which OnSetRootBehavior finds a behaviour.
const BehaviorHandler::Property<ScriptList<EntityRef>> kRootBehaviorList{"_RootBehaviorList:list(entity)", nullptr, nullptr, 0};
const BehaviorHandler::Property<bool> kShow{ScriptPropertyId{0xd6f5fba3u}, nullptr,
    "control=button|msg=button_command_show_this_behaviorhandler|name=Set as visualization|caption=Show", 0};  // _tShow
// The default of -1 marks a speed not yet drawn. No handler here sets it back, so a drawn speed
// outlasts a switch of definition.
const BehaviorHandler::Property<float> kRunSpeed{"_nRunSpeed:number", "-1.000000", nullptr, 3};

namespace {

// The perception, the definitions and what is read of the character.
constexpr Msg<void(EntityRef)> kPerceptionInit{"init(eCharacterRoot:entity)"};
constexpr Msg<EntityRef()> kGetLeaderDef{"command_get_leader_def:entity"};
constexpr Msg<EntityRef()> kGetBaseDef{"command_get_base_def:entity"};
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<float> kRootFaceHeading{"m_nFaceHeading:number"};
const ScriptNamedProperty<int32_t> kBrainFaction{"agentFaction:integer"};
const ScriptNamedProperty<float> kDefMinRunSpeed{"m_nminrunspeed:number"};
const ScriptNamedProperty<float> kDefMaxRunSpeed{"m_nmaxrunspeed:number"};
const ScriptNamedProperty<ScriptText> kTextBoxText{"text:string"};
const int32_t kFactionEnemy = 1;
const char* const kNoBehaviorText = "AI disabled \n";

struct HandlerRoot : BehaviorHandler::Block<HandlerRoot> {
  SCRIPT_LOCAL(EntityRef, ebehavior);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(EntityRef, e);
  // The two switch handlers each have a script local named e; as members of one struct they need
  // different C++ names.
  SCRIPT_LOCAL_NAMED(EntityRef, e2, "e");
  SCRIPT_LOCAL(float, n);
  SCRIPT_LOCAL(float, nlowrunspeed);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }
  EntityRef Active() const { return Property(kActiveRootBehavior).Get(); }

  // --- Focus.
  void OnInit(EntityRef eCharacterRoot) {
    Property(kCharacterRoot) = eCharacterRoot;
    EntityRef perception;
    // The perception is looked up by node name at init and kept, since OnPlaceholdingOut and
    // readers of the property use the stored reference.
    HANDLER_ASK(perception, Me(), kFindNodeMessage, "Perception");
    Property(kPerception) = perception;
    HANDLER_SEND(perception, kPerceptionInit, eCharacterRoot);
    Property(kActiveRootBehavior) = EntityRef();
  }
  void OnAddRootBehavior(EntityRef eBehavior) {
    // A null is dropped, so it takes up no index. A behaviour added twice takes two.
    if (eBehavior.Get()) Property(kRootBehaviorList).PushBack(eBehavior);
  }
  // Takes the focus from the old behaviour before the new one gets it, so the two do not hold it
  // together. Choosing the index that is already active therefore sends that behaviour a lost and
  // then a got focus.
  void OnSetRootBehavior(int32_t iIndex) {
    HANDLER_SEND(Active(), behavior::kLostFocus);
    // Emptied before the range check, so a bad index leaves none active: with two behaviours 0 and
    // 1 choose one, while -1 and 2 end here.
    Property(kActiveRootBehavior) = EntityRef();
    if (iIndex < 0 || iIndex >= Property(kRootBehaviorList).Size()) return;
    Property(kActiveRootBehavior) = Property(kRootBehaviorList)[iIndex].Get();
    HANDLER_SEND(Active(), behavior::kGotFocus);
  }
  // Repeats the focus message without touching the choice, so a behaviour stopped by
  // OnDeactivateCurrent can be taken up again without naming its index.
  void OnActivateCurrent() { HANDLER_SEND(Active(), behavior::kGotFocus); }
  void OnDeactivateCurrent() { HANDLER_SEND(Active(), behavior::kLostFocus); }
  // Clears and deletes the behaviours. The active one goes with them: it
  // would otherwise still name a deleted node.
  void OnClear() {
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < Property(kRootBehaviorList).Size(); ++_forinlistvarindex0_) {
      ebehavior = Property(kRootBehaviorList)[_forinlistvarindex0_].Get();
      if (!ebehavior.Get().Get()) continue;
      // The clear message has to come before the delete, while the behaviour still exists to act
      // on it.
      HANDLER_SEND(ebehavior.Get(), behavior::kClear);
      HANDLER_CALL(kDeleteNodeBuiltin, ebehavior.Get());
    }
    Property(kRootBehaviorList).Clear();
    Property(kActiveRootBehavior) = EntityRef();
  }
  void OnGetBehavior(ScriptReply<EntityRef> out) { out = Active(); }
  void OnPlaceholdingOut(EntityRef eCharacterRoot) {
    HANDLER_SEND(Property(kPerception).Get(), kCharacterPlaceholdingOut, eCharacterRoot);
  }

  // --- The definition in use.
  void OnSwitchToLeaderDef() {
    // Emptied first, so that an answer left from an earlier call cannot be taken for a new one. A
    // null answer keeps the definition in use.
    e = EntityRef();
    HANDLER_ASK(e, Property(kAIDef).Get(), kGetLeaderDef);
    if (e.Get().Get()) Property(kAIDef) = e.Get();
  }
  void OnSwitchToBaseDef() {
    e2 = EntityRef();
    HANDLER_ASK(e2, Property(kAIDef).Get(), kGetBaseDef);
    if (e2.Get().Get()) Property(kAIDef) = e2.Get();
  }

  void OnIsFacingSpeakTarget(ScriptReply<bool> out, EntityRef eTarget);

  // --- Forwarded to the behaviour that has the focus.
  void OnNothing() {}
  // The message is a template argument by reference, which gives each message a handler function
  // of its own; this works because the message constants have static storage.
  template <const Msg<void()>& kMessage>
  void Forward() {
    HANDLER_SEND(Active(), kMessage);
  }
  template <const Msg<void(EntityRef)>& kMessage>
  void ForwardEntity(EntityRef e0) {
    HANDLER_SEND(Active(), kMessage, e0);
  }
  void OnHitBy(CharacterDamageStruct damStruct) { HANDLER_SEND(Active(), kHitBy, damStruct); }
  void OnSetFollowPivot(EntityRef ePosition, float nDistance, bool tAlignToZAxis) {
    // A null pivot is not passed on, so it cannot replace one the behaviour already has.
    if (ePosition.Get()) HANDLER_SEND(Active(), behavior::kSetFollowPivot, ePosition, nDistance, tAlignToZAxis);
  }
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef eAttacker) {
    // Success is the default: an attack counts as successful unless the active behaviour answers
    // otherwise.
    bool successful = true;
    HANDLER_ASK(successful, Active(), behavior::kIsAttackSuccessful, eAttacker);
    out = successful;
  }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (Active().Get()) {
      HANDLER_SEND(Active(), behavior::kFillDebugView, eTextBox, iIndentation);
      return;
    }
    // With no active behaviour the handler writes the line itself, after the text already in the
    // box.
    if (!eTextBox.Get()) return;
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + kNoBehaviorText;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  }
  void OnDontMoveWhileAnimationRuns(float nDurationSec) {
    HANDLER_SEND(Active(), kDontMoveWhileAnimationRuns, nDurationSec);
  }

  // --- Speeds.
  void OnGetRunSpeed(ScriptReply<float> out);
  template <const Msg<float()>& kMessage>
  void AskDefinition(ScriptReply<float> out) {
    // Starts from the value already in the reply, which is what goes back if the ask leaves it
    // untouched.
    float speed = out;
    HANDLER_ASK(speed, Property(kAIDef).Get(), kMessage);
    out = speed;
  }

  void OnButtonSetDebugTarget() {
    const EntityRef debug = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDebugData).Get();
    if (!debug.Get()) return;
    // The button toggles: pressed on the handler being shown it clears the debug target, pressed
    // on another it takes the place over.
    const bool shown = PropertyOf(debug, characterdebug::kDebugBehaviorHandler).Get().Get() == Self();
    PropertyOf(debug, characterdebug::kDebugBehaviorHandler) = shown ? EntityRef() : Me();
  }
};

// Whether the character faces eTarget within 25 degrees, height included.
// The angle is compared as acos gives it, in [0, 180]: wrapped into
// [-180, 180) a target straight behind would read -180 and pass.
void HandlerRoot::OnIsFacingSpeakTarget(ScriptReply<bool> out, EntityRef eTarget) {
  const EntityRef character = Property(kCharacterRoot).Get();
  if (!eTarget.Get() || !character.Get()) {
    out = false;
    return;
  }
  const Vector pt = PropertyOf(eTarget, kWorldPosProperty).Get();
  const Vector pc = PropertyOf(character, kWorldPosProperty).Get();
  Vector f;
  HANDLER_CALL_FOR(f, mathlib::kToDirection, PropertyOf(character, kRootFaceHeading).Get());
  Vector d = pt - pc;
  const float length = d.Length();
  // At the same position the length is 0 and the division is avoided: the zero vector gives a dot
  // product of 0, an angle of 90 degrees and the answer false.
  d = length > 0.0f ? d * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
  n = f.x * d.x + f.y * d.y + f.z * d.z;
  float angle = 0.0f;
  // Rounding can push the product slightly past 1, where acos gives no number, so it is clamped
  // first. A product of 0.95 is about 18.2 degrees and faces the target; 0.9 is about 25.8 and
  // does not.
  HANDLER_CALL_FOR(angle, mathlib::kRadToDeg, std::acos(std::min(1.0f, std::max(-1.0f, n.Get()))));
  out = angle < kFacingAngle;
}

// An enemy's run speed is drawn once between its definition's lowest and
// highest run speed; everyone else runs at the definition's full speed.
void HandlerRoot::OnGetRunSpeed(ScriptReply<float> out) {
  const EntityRef character = Property(kCharacterRoot).Get();
  const EntityRef brain = character.Get() ? PropertyOf(character, kRootAIBrain).Get() : EntityRef();
  // Without a character or a brain the faction is 0, which is not the enemy's, so the definition's
  // full speed is the answer.
  const int32_t faction = brain.Get() ? PropertyOf(brain, kBrainFaction).Get() : 0;
  const EntityRef definition = Property(kAIDef).Get();
  if (faction != kFactionEnemy) {
    float full = out;
    HANDLER_ASK(full, definition, kGetFullSpeed);
    out = full;
    return;
  }
  if (Property(kRunSpeed) < 0.0f) {
    nlowrunspeed = definition.Get() ? PropertyOf(definition, kDefMinRunSpeed).Get() : 0.0f;
    const float high = definition.Get() ? PropertyOf(definition, kDefMaxRunSpeed).Get() : 0.0f;
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // With bounds 4 and 6 and r = 0.25 the speed is 4 + 0.25 * 2 = 4.5. It is stored, and being no
    // longer negative it stops further draws.
    Property(kRunSpeed) = nlowrunspeed + r * (high - nlowrunspeed);
  }
  out = Property(kRunSpeed).Get();
}

}  // namespace
}  // namespace behaviorhandler

Script* RegisterBehaviorHandlerScript(int moduleIndex) {
  using namespace behaviorhandler;
  using R = HandlerRoot;
  // A forwarded message is named twice in its entry, as the template argument that is sent on and
  // as the message listened to; the two have to be the same. kDeinitializeMessage is taken and
  // does nothing, so deleting the behaviours is left to behavior::kClear.
  return RegisterScriptModule<BehaviorHandler>(
      ScriptModuleHeader("BehaviorHandler", moduleIndex).Base("Node"),
      {
          RootBlock<R>(),                                                              // 0
          On<&R::OnInit>(behavior::kInit),                                             // 1
          On<&R::OnAddRootBehavior>(kAddRootBehavior),                                 // 2
          On<&R::OnSetRootBehavior>(kSetRootBehavior),                                 // 3
          On<&R::OnActivateCurrent>(kActivateCurrentRootBehavior),                     // 4
          On<&R::OnDeactivateCurrent>(kDeactivateCurrentRootBehavior),                 // 5
          On<&R::Forward<kDelay>>(kDelay),                                             // 6
          On<&R::OnClear>(behavior::kClear),                                           // 7
          On<&R::OnGetBehavior>(kGetBehavior),                                         // 8
          On<&R::OnPlaceholdingOut>(kCharacterPlaceholdingOut),                        // 9
          On<&R::OnSwitchToLeaderDef>(kSwitchToLeaderDef),                             // 10
          On<&R::OnSwitchToBaseDef>(kSwitchToBaseDef),                                 // 11
          On<&R::OnIsFacingSpeakTarget>(kIsFacingSpeakTarget),                         // 12
          On<&R::ForwardEntity<behavior::kWhenAttacked>>(behavior::kWhenAttacked),     // 13
          On<&R::ForwardEntity<behavior::kReactToAttack>>(behavior::kReactToAttack),   // 14
          On<&R::OnHitBy>(kHitBy),                                                     // 15
          On<&R::Forward<behavior::kForceUpdate>>(behavior::kForceUpdate),             // 16
          On<&R::OnSetFollowPivot>(behavior::kSetFollowPivot),                         // 17
          On<&R::ForwardEntity<behavior::kUse>>(behavior::kUse),                       // 18
          On<&R::Forward<behavior::kStopForcedState>>(behavior::kStopForcedState),     // 19
          On<&R::Forward<behavior::kForceStepBack>>(behavior::kForceStepBack),         // 20
          On<&R::OnIsAttackSuccessful>(behavior::kIsAttackSuccessful),                 // 21
          On<&R::ForwardEntity<kAttackerFailedCombo>>(kAttackerFailedCombo),           // 22
          On<&R::ForwardEntity<kAttackerFinishedCombo>>(kAttackerFinishedCombo),       // 23
          On<&R::OnFillDebugView>(behavior::kFillDebugView),                           // 24
          On<&R::Forward<kLeavingCombatZone>>(kLeavingCombatZone),                     // 25
          On<&R::Forward<kEnteringCombatZone>>(kEnteringCombatZone),                   // 26
          On<&R::OnDontMoveWhileAnimationRuns>(kDontMoveWhileAnimationRuns),           // 27
          On<&R::OnGetRunSpeed>(kGetRunSpeed),                                         // 28
          On<&R::AskDefinition<kGetIdleSpeed>>(kGetIdleSpeed),                         // 29
          On<&R::AskDefinition<kGetFullSpeed>>(kGetFullSpeed),                         // 30
          On<&R::AskDefinition<kGetWalkSpeed>>(kGetWalkSpeed),                         // 31
          On<&R::OnNothing>(kDeinitializeMessage),                                     // 32
          On<&R::ForwardEntity<kNewEnemyGroupSpotted>>(kNewEnemyGroupSpotted),         // 33
          On<&R::OnButtonSetDebugTarget>(kButtonSetDebugTarget),                       // 34
      });
}
