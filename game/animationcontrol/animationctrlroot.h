#pragma once
// What AnimationCtrl's two source files share: the reads of the controller's
// banks and top states, and the root block with the handlers, live for the
// node's whole life (animationctrl_qrx.cpp: start-up, queries, events and
// forced states; animationctrlragdoll.cpp: ragdoll, debug and editor).
#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationgraph.h"

namespace animationctrl {

using namespace animationgraph;

// What the controller's own code shares: its banks and top states.
template <typename Context>
struct CtrlReads {
  const Context& c;
  BankStruct Bank(int32_t index) const { return c.Property(kBankStructList).Get()[index]; }
  EntityRef TopState(int32_t bank) const {
    PageStruct page;
    return TopPage(Bank(bank), &page) ? page.eState().Get() : EntityRef();
  }
  // The class's speed factor; 1 for a controller without class.
  float ClassSpeedFactor() const {
    const EntityRef animationClass = c.Property(kAnimationClass);
    return animationClass.Get() ? c.PropertyOf(animationClass, kClassSpeedFactor).Get() : 1.0f;
  }
};
template <typename Context>
CtrlReads<Context> Reads(const Context& c) {
  return CtrlReads<Context>{c};
}

// --- The root block: the handlers, live for the node's whole life.

struct Root : AnimationCtrl::Block<Root> {
  void OnInitializeLocal() { HANDLER_CALL(kInitLocal); }
  void OnInitializeExternal();

  // Queries of the main top page (bank 0) and the override top page (bank 1).
  void OnIsAbsolute(ScriptReply<bool> out) { out = PropertyOf(Reads(*this).TopState(0), kIsAbsoluteAnimation).Get(); }
  void OnIsVelocityDefined(ScriptReply<bool> out) { out = PropertyOf(Reads(*this).TopState(0), kDefinesMovement).Get(); }
  void OnIsAngularVelocityDefined(ScriptReply<bool> out) {
    out = PropertyOf(Reads(*this).TopState(0), kDefinesRotation).Get();
  }
  void OnGetAnimationStateId(ScriptReply<int32_t> out) { out = PropertyOf(Reads(*this).TopState(0), kStateId).Get(); }
  void OnGetAnimationStateEntity(ScriptReply<EntityRef> out) { HANDLER_CALL_FOR(out, kGetAnimationStateEntityFn); }
  void OnGetOverrideAnimationStateEntity(ScriptReply<EntityRef> out) { out = Reads(*this).TopState(1); }
  void OnGetOverrideStateId(ScriptReply<int32_t> out) { out = PropertyOf(Reads(*this).TopState(1), kStateId).Get(); }
  void OnGetAbsoluteOrient(ScriptReply<Quat> out) { out = Quat(0.0f, 0.0f, 0.0f, 1.0f); }
  // The tests go to the receiver, so a derived type's replacement counts.
  void OnGetVelocity(ScriptReply<Vector> out) {
    bool defined = false;
    HANDLER_ASK(defined, Self(), kIsVelocityDefined);
    out = defined ? Reads(*this).Bank(0).vVelocity().Get() : Vector(0.0f, 0.0f, 0.0f);
  }
  void OnGetAngularVelocity(ScriptReply<float> out) {
    bool defined = false;
    HANDLER_ASK(defined, Self(), kIsAngularVelocityDefined);
    out = defined ? Reads(*this).Bank(0).nAngularVelocity().Get() : 0.0f;
  }
  void OnGetMainStateWeight(ScriptReply<float> out);

  // Events, actions and listeners; the broadcasts' own messages do nothing here.
  void OnAddListener(EntityRef eListener);
  void OnRemoveListener(EntityRef eListener);
  void OnFireAction(int32_t iAction);
  void OnUnfireAction(int32_t iAction);
  void OnAnimationEventReceived(EntityRef, float) {}
  void OnAbsoluteAnimationLooped(EntityRef) {}
  void OnEndAnimationState(EntityRef) {}
  void OnStartAnimationState(EntityRef) {}
  void OnGotoPhysAbsoluteMode(EntityRef, float) {}
  void OnGotoPhysNormalMode() {}
  // Forced states, slave mode, ragdoll and editor members.
  void OnGetRagdollBone(ScriptReply<EntityRef> out, int32_t iBoneFlagID);
  void OnForceOverlayAnimIfNonePlaying(int32_t iAnimState);
  void OnForceAnimAlways(int32_t iAnimState, float nOverrideBlending, float nOverrideStartPlayPos);
  void OnForceAnimstateAlways(EntityRef eAnimState, float nOverrideBlending, float nOverrideStartPlayPos);
  void OnGotoSlaveMode(int32_t iAnimState, EntityRef eTempBlendSrc);
  void OnLeaveSlaveMode(EntityRef) { Property(kSlaveBlendSource) = EntityRef(); }
  void OnGotoState(EntityRef eState);
  void OnModelChanged();
  void OnRequestMeAsDualAnimationPartner(EntityRef) {}
  // Empty in this type: a derived type reacts when the ragdoll has the body.
  void OnTransferToRagdollControlCallback() {}
  void OnTransferToAnimationControlCallback();
  void OnBehaviorDelayTimeCallback();
  void OnButtonSetAsVisualization();
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);
  void OnFillInAnimationLists(ScriptReply<ScriptList<EntityRef>> out, int32_t iLayerID);
  void OnFillInOverrideAnimationList(ScriptReply<ScriptList<EntityRef>> out, int32_t iLayerID);
};

}  // namespace animationctrl
