#include "tests/support/sampletriggers.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

namespace {

// GAME_EVENTS, TRIGGER_ACTION_GENERAL, TRIGGER_ACTION_CATEGORY_PARTICLE,
// TRIGGER_ACTIVATOR (the volume's), TRIGGER_ACTIVATOR_TYPE and
// TRIGGER_CONDITION (the condition's).
const int32_t kEventEqualToCounter = 502;
const int32_t kEventSceneActivated = 1;
const int32_t kGeneralSetVisible = 3;
const int32_t kGeneralAmountIncrement = 15;
const int32_t kParticleStart = 1;
// TRIGGER_ACTION_CATEGORY_SOUND.
const int32_t kSoundPlay = 0;
const int32_t kVolumeKorvane = 0;
const int32_t kConditionKorvane = 2;
const int32_t kConditionEnter = 0;
// A trigger volume's physics type (reports contacts, blocks nothing).
const int32_t kPhysicsTrigger = 2;

// A hidden signal box without physics, showing the signal texture.
MockupBox* AddSignalBox(SampleNodeMaker& maker, const char* name, Node* world, const Vector& centre, int signal) {
  MockupBox* box = CastToMockupBox(maker.Make("MockupBox", name, world, centre));
  if (!box) return nullptr;
  box->SetPhysicsType(0);
  box->SetWidth(kSampleSignalBoxSize);
  box->SetHeight(kSampleSignalBoxSize);
  box->SetDepth(kSampleSignalBoxSize);
  box->SetTexture(kSampleSignalTexturePaths[signal]);
  box->SetVisibleFlag(false);
  return box->GetTextureSheet() ? box : nullptr;
}

// A general action under parent doing the operation on the target.
Node* AddGeneralAction(SampleNodeMaker& maker, const char* name, Node* parent, int32_t operation, Node* target) {
  Node* action = maker.Make("TriggerActionGeneral(Node)", name, parent);
  return SetSampleScriptProperty(action, "m_iactiontype", operation) && SetSampleScriptProperty(action, "m_etarget1", EntityRef(target))
             ? action
             : nullptr;
}

// The counter, its threshold and the condition that hears it, then the
// start trigger: the group starts its children in order, so the counter
// has reset itself and the condition listens before the trigger fires.
bool AddStartTrigger(SampleNodeMaker& maker, Node* group, Node* greenBox) {
  Node* counter = maker.Make("TriggerCounterScript(Node)", "counter", group);
  Node* threshold = counter ? maker.Make("TriggerThreshold(Node)", "threshold", counter) : nullptr;
  Node* reached = maker.Make("TriggerConditionGameEvent(Node)", "condition_EQUAL_TO_COUNTER", group);
  Node* start = maker.Make("TriggerConditionTrue(Node)", "start trigger", group);
  Node* delay = maker.Make("TriggerActionDelay(Node)", "counter steps", start);
  bool ok = delay && threshold && reached && SetSampleScriptProperty(delay, "m_ndelaynumber0", 0.0f) && SetSampleScriptProperty(delay, "m_ndelaynumber1", kSampleCounterStepDelay) &&
            SetSampleScriptProperty(threshold, "m_iTrigValue", static_cast<int32_t>(kSampleCounterThreshold)) &&
            SetSampleScriptProperty(reached, "m_itrueon", kEventEqualToCounter);
  ok = ok && AddGeneralAction(maker, "first step", delay, kGeneralAmountIncrement, counter) &&
       AddGeneralAction(maker, "second step", delay, kGeneralAmountIncrement, counter);
  return ok && AddGeneralAction(maker, "show green box", reached, kGeneralSetVisible, greenBox);
}

// The start area's chime, played on the activator and faded in; its child
// shows the yellow box once the chime has sounded.
bool AddStartChime(SampleNodeMaker& maker, Node* enter, Node* chime, Node* yellowBox) {
  Node* sound = maker.Make("TriggerActionSound(Node)", "SoundAction_SOUND_PLAY", enter);
  return SetSampleScriptProperty(sound, "m_iactiontype", kSoundPlay) && SetSampleScriptProperty(sound, "m_etarget1", EntityRef(chime)) &&
         SetSampleScriptProperty(sound, "m_ttruth1", true) && SetSampleScriptProperty(sound, "m_nnumber4", kSampleChimeFadeIn) &&
         SetSampleScriptProperty(sound, "_tchildrenafter", true) &&
         AddGeneralAction(maker, "show yellow box", sound, kGeneralSetVisible, yellowBox);
}

// The start area: the volume, its condition and the condition's actions.
bool AddStartArea(SampleNodeMaker& maker, Node* group, Node* world, Node* redBox, Node* chime, Node* yellowBox) {
  auto* area = static_cast<CollisionBoxNode*>(
      maker.Make("TriggerCharacter(CollisionBoxNode)", "start area", group, SampleCapsuleCentre(kSampleHeroPosition)));
  if (!area) return false;
  area->SetWidth(kSampleStartAreaSize.x);
  area->SetHeight(kSampleStartAreaSize.y);
  area->SetDepth(kSampleStartAreaSize.z);
  area->SetPhysicsType(kPhysicsTrigger);
  // No node collision mask: the hero's capsule meets the volume through the
  // bit of their sheet, and queries that take every node mask (the follow
  // camera's line checks) do not stop at it.
  area->SetNodeCollisionMask(0);
  Node* enter = maker.Make("TriggerConditionCollision(Node)", "hero enters", area);
  Node* sparks = world->FindByName("sparks");
  Node* particle = maker.Make("TriggerActionParticle(Node)", "ParticleAction_START_PARTICLE", enter);
  Node* checkpoint = maker.Make("TriggerActionCheckpoint(Node)", "checkpoint 1", enter);
  return SetSampleScriptProperty(area, "_iActivatorType", kVolumeKorvane) && SetSampleScriptProperty(enter, "m_itrueon", kConditionEnter) &&
         SetSampleScriptProperty(enter, "m_iactivator", kConditionKorvane) &&
         AddGeneralAction(maker, "show red box", enter, kGeneralSetVisible, redBox) && sparks &&
         SetSampleScriptProperty(particle, "m_iactiontype", kParticleStart) && SetSampleScriptProperty(particle, "m_etarget1", EntityRef(sparks)) &&
         SetSampleScriptProperty(checkpoint, "_icheckpointid", static_cast<int32_t>(kSampleStartCheckpoint)) &&
         AddStartChime(maker, enter, chime, yellowBox);
}

}  // namespace

bool AddSampleTriggers(SampleNodeMaker& maker, Node* scene, Node* world, Node* chime) {
  if (!scene || !world || !chime) return false;
  MockupBox* red = AddSignalBox(maker, "red box", world, kSampleRedBoxPosition, 0);
  MockupBox* green = AddSignalBox(maker, "green box", world, kSampleGreenBoxPosition, 1);
  Node* group = maker.Make("Group", "level triggers", scene);
  MockupBox* yellow = AddSignalBox(maker, "yellow box", world, kSampleYellowBoxPosition, 2);
  return red && green && group && yellow && AddStartTrigger(maker, group, green) &&
         AddStartArea(maker, group, world, red, chime, yellow);
}

bool AddSampleLevelStartCheckpoint(SampleNodeMaker& fragmentMaker, Node* content) {
  Node* activated = content ? fragmentMaker.Make("TriggerConditionGameEvent(Node)", "level activated", content) : nullptr;
  Node* checkpoint = activated ? fragmentMaker.Make("TriggerActionCheckpoint(Node)", "checkpoint 2", activated) : nullptr;
  return checkpoint && SetSampleScriptProperty(activated, "m_itrueon", kEventSceneActivated) &&
         SetSampleScriptProperty(checkpoint, "_icheckpointid", static_cast<int32_t>(kSampleLevelStartCheckpoint));
}

bool AddSampleLevelEndTrigger(SampleNodeMaker& fragmentMaker, Node* content) {
  Node* defeated = content ? fragmentMaker.Make("TriggerConditionGameEvent(Node)", kSampleLevelEndConditionName, content) : nullptr;
  Node* end = defeated ? fragmentMaker.Make("TriggerActionGameEvent(Node)", kSampleLevelEndActionName, defeated) : nullptr;
  return end && SetSampleScriptProperty(defeated, "m_itrueon", static_cast<int32_t>(kSampleEventUnderbossDefeated)) &&
         SetSampleScriptProperty(end, "m_iactioneventtype", static_cast<int32_t>(kSampleEventLevelEnd));
}
