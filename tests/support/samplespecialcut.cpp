/*
 * Makes the nodes of a counter move: its animation states and transition, its cut camera and its
 * pad binding. The three public functions don't call each other: each looks up a named parent
 * below the node it is given and builds under it, and a null root or a missing parent gives false.
 * The helpers report failure as null or false and the callers chain on that, so the first failure
 * ends the work. Nothing here removes the nodes made before it.
 */
#include "tests/support/samplespecialcut.h"

#include <string>

#include "kernel/animation/animslot.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"

namespace {

const int32_t kActionCriterion = 1, kEnumCriterion = 2;  // ANIMATION_CRITERIA
const int32_t kPlayDoneCriterion = 9;
const int32_t kCounterAttackAction = 12;                 // CONTROL_ACTION_TYPES
const int32_t kModelAnimationTypeEnum = 6;               // ANIMATION_ENUM
const int32_t kKorvaneModel = 0;                         // MODEL_ANIMATION_TYPE
const int32_t kCounterAttackType = 8;                    // ANIMATION_TYPE
const int32_t kCounterVictimState = 10;                  // ANIMATION_STATE
const int32_t kCameraCutEvent = 59, kCameraCutToCharacterCamEvent = 61;
const int32_t kPlayPosTrigger = 0;                       // ANIMATION_EVENT_TYPES
const int32_t kLogicalCounterAttack = 26;                // LOGICAL_INPUT_BUTTONS
const int32_t kPadButtonB = 11;                          // GAMEPAD_BUTTON_RIGHT

// A state under group playing clip once.
Node* AddClipState(SampleNodeMaker& maker, Node* group, const char* name, const char* clip) {
  // The tree is state, blend, slot, with the criterion directly under the state. A failed step
  // turns the later pointers null, so the one test of playing covers all four nodes.
  Node* state = maker.Make("AnimationStateVG(Node)", name, group);
  Node* blend = state ? maker.Make("AnimationBlend(Node)", (std::string(name) + " blend").c_str(), state) : nullptr;
  AnimSlot* slot = blend ? CastToAnimSlot(maker.Make("AnimationSlot(AnimSlot)", name, blend)) : nullptr;
  Node* playing = slot ? maker.Make("AnimationCriteria(Node)", "playing", state) : nullptr;
  if (!playing) return nullptr;
  slot->SetTargetAnimName(clip);
  // Looping is off so that the clip can come to its end, and the play-done criterion is negated,
  // so it stands for "still playing".
  return SetSampleScriptProperty(blend, "m_iLayerIndex", int32_t(0)) && SetSampleScriptProperty(state, "m_tIsLooping", false) &&
                 SetSampleScriptProperty(playing, "m_ianimationcriteria", kPlayDoneCriterion) &&
                 SetSampleScriptProperty(playing, "m_tnot", true)
             ? state
             : nullptr;
}

// The counter's two criteria under parent: the action (on entry only where
// once is set) and the model type.
bool AddCounterCriteria(SampleNodeMaker& maker, Node* parent, bool once) {
  // The state passes once as true and the transition passes false. In the second case m_tentryonly
  // isn't written at all and keeps the node's own default.
  Node* action = maker.Make("AnimationCriteria(Node)", "counter attack", parent);
  Node* model = maker.Make("AnimationCriteria(Node)", "korvane only", parent);
  return action && model && SetSampleScriptProperty(action, "m_ianimationcriteria", kActionCriterion) &&
         SetSampleScriptProperty(action, "m_ianimationaction", kCounterAttackAction) &&
         (!once || SetSampleScriptProperty(action, "m_tentryonly", true)) &&
         SetSampleScriptProperty(model, "m_ianimationcriteria", kEnumCriterion) &&
         SetSampleScriptProperty(model, "m_ianimationenum", kModelAnimationTypeEnum) &&
         SetSampleScriptProperty(model, "m_ianimationenumvalue", kKorvaneModel);
}

// The event is triggered by play position, stored just as given: the cut uses 0.05 and the return
// 0.85.
Node* AddEvent(SampleNodeMaker& maker, Node* state, const char* name, int32_t event, float playPos) {
  Node* node = maker.Make("AnimationEventVG(Node)", name, state);
  return node && SetSampleScriptProperty(node, "m_ieventtype", kPlayPosTrigger) &&
                 SetSampleScriptProperty(node, "m_nplaypos", playPos) && SetSampleScriptProperty(node, "m_ianimationevent", event)
             ? node
             : nullptr;
}

// The event's value slots are numbered, so this pairing is what gives them their meaning: with
// kSampleSpecialCut, m_nvalue02 gets the distance 3 and m_ivalue00 the bone 18. The slots don't
// follow the order of the struct's fields.
bool SetCutSettings(Node* cut, const SampleSpecialCutSettings& s) {
  return SetSampleScriptProperty(cut, "m_nvalue", s.transitionTime) && SetSampleScriptProperty(cut, "m_nvalue02", s.distance) &&
         SetSampleScriptProperty(cut, "m_nvalue03", s.fov) && SetSampleScriptProperty(cut, "m_nvalue04", s.timeMultiplier) &&
         SetSampleScriptProperty(cut, "m_nvalue05", s.height) && SetSampleScriptProperty(cut, "m_nvalue09", s.lookAtHeight) &&
         SetSampleScriptProperty(cut, "m_ivalue00", s.lookAtBone) &&
         SetSampleScriptProperty(cut, "m_ttruth1", s.lookAtAttackTarget);
}

}  // namespace

// The state is made before the transition because the transition's m_eToState refers to it.
bool AddSampleSpecialCutMove(SampleNodeMaker& maker, Node* animationClass) {
  Node* moves = animationClass ? animationClass->FindByName("hero moves") : nullptr;
  Node* group = moves ? maker.Make("AnimationStateGroup(Node)", "special moves", moves) : nullptr;
  Node* state = group ? AddClipState(maker, group, "counter throw", kSampleHeavySwingClipPath) : nullptr;
  // m_iMasterOf holds the same number, 10, that the victim state below gets as its m_iStateID.
  // That number ties the two states together, so both must change as one.
  bool ok = state && SetSampleScriptProperty(state, "m_ianimationtype", kCounterAttackType) &&
            SetSampleScriptProperty(state, "m_iMasterOf", kCounterVictimState) && AddCounterCriteria(maker, state, true);
  Node* cut = ok ? AddEvent(maker, state, "camera cut", kCameraCutEvent, kSampleSpecialCutAt) : nullptr;
  Node* back = cut ? AddEvent(maker, state, "camera back", kCameraCutToCharacterCamEvent, kSampleSpecialCutReturnAt) : nullptr;
  // Overwriting ok loses no failure: back is non-null only if the state, its properties and the
  // cut event all succeeded.
  ok = back && SetCutSettings(cut, kSampleSpecialCut) && SetSampleScriptProperty(back, "m_nvalue", kSampleSpecialCutReturnTime);
  // The transition goes beside the group, under "hero moves" itself, while both states go inside
  // the group.
  Node* transition = ok ? maker.Make("AnimationTransition(Node)", "to counter throw", moves) : nullptr;
  Node* victim = transition ? AddClipState(maker, group, "counter victim", kSampleHitFrontClipPath) : nullptr;
  // The transition leads to the attacker's state. The victim state gets no transition here and is
  // marked to skip transition tests.
  return victim && AddCounterCriteria(maker, transition, false) &&
         SetSampleScriptProperty(transition, "m_eToState", EntityRef(state)) &&
         SetSampleScriptProperty(victim, "m_iStateID", kCounterVictimState) &&
         SetSampleScriptProperty(victim, "m_tNoTransitionTests", true);
}

// The new camera node needs no properties, so making it is the whole result.
bool AddSampleSpecialCutCamera(SampleNodeMaker& maker, Node* gameObjects) {
  Node* control = gameObjects ? gameObjects->FindByName("camera control") : nullptr;
  return control && maker.Make("CameraCombatSpecialCuts(Node)", "special cuts", control);
}

// Links a physical pad button (m_ideviceid) to a logical one (m_iLogicalId): 11 to 26.
bool AddSampleCounterBinding(SampleNodeMaker& maker, Node* rig) {
  Node* padMap = rig ? rig->FindByName("pad map") : nullptr;
  Node* binding = padMap ? maker.Make("InputButtonMap(Node)", "counter binding", padMap) : nullptr;
  return binding && SetSampleScriptProperty(binding, "m_ideviceid", kPadButtonB) &&
         SetSampleScriptProperty(binding, "m_iPriority", int32_t(0)) &&
         SetSampleScriptProperty(binding, "m_iLogicalId", kLogicalCounterAttack);
}
