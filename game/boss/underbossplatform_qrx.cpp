// UnderbossPlatform (module 139): the phase-four box that can be hit. The
// body of a character other than the boss that touches it while the phase
// behaviour accepts hits is recorded once and carried by the grab point on
// the side it moves towards; each carry is a hit the box reports.
#include "game/boss/underbossplatform_qrx.h"

#include <cmath>

#include "game/boss/bossfight.h"
#include "game/boss/underbossphase1_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/behaviormovement.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace underbossplatform {

using B = UnderbossPlatform;

const B::Property<int32_t> kHitCounter{"_iHitCounter:integer", nullptr, nullptr, 0};                           // 0
const B::Property<EntityRef> kCallbackNode{ScriptPropertyId{0x27487c04u}, nullptr, nullptr, 0};                // 1 _eCallbackNode
const B::Property<int32_t> kHitsNeeded{ScriptPropertyId{0xb585063fu}, "4", nullptr, 0};                        // 2 _iHitsNeeded
const B::Property<EntityRef> kLeftGrabPoint{"_eLeftGrabPoint:entity", nullptr, nullptr, 0};                    // 3
const B::Property<EntityRef> kRightGrabPoint{"_eRightGrabPoint:entity", nullptr, nullptr, 0};                  // 4
const B::Property<ScriptList<EntityRef>> kCharacterList{ScriptPropertyId{0xd014901bu}, nullptr, nullptr, 0};  // 5 _eCharacterList

}  // namespace underbossplatform

namespace underbossplatformbox {

using namespace behaviormovement;
using namespace underbossplatform;

// CHARACTER_TYPE___UNDERBOSS: the boss's own body never counts.
const int32_t kUnderbossType = 25;
const char* const kPointAddedCallback = "command_point_added(PhysicsContactInfo)";
const char* const kPointRemovedCallback = "command_point_removed(PhysicsContactInfo)";

// The character a body belongs to, through its visual or its collision base.
const ScriptNamedProperty<EntityRef> kVisualCharacterRoot{"m_eCharacterRoot:entity"};
const ScriptNamedProperty<EntityRef> kCollisionBaseOwner{"m_eCollisionOwner:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisual{"m_eCharacterVisual:entity"};
// A rigid body's owning node.
const ScriptNamedProperty<EntityRef> kNodeOwnerOf{"cNodeOwner:entity"};

using Ctx = ScriptModuleContext<UnderbossPlatform>;

// The first actor of a node's physics (its articulated body); none without.
EntityRef FirstActorOf(const Ctx& c, const EntityRef& node) {
  const EntityRef body = Of(c, node, kPhysicsProperty);
  if (!body.Get()) return EntityRef();
  const ScriptList<EntityRef> actors = c.PropertyOf(body, kActorsProperty).Get();
  return actors.Size() > 0 ? actors[0].Get() : EntityRef();
}
// The horizontal cross product's size: how much v moves across d.
float Across(const Vector& v, const Vector& d) { return std::fabs(v.x * d.z - v.z * d.x); }

struct Root : B::Block<Root> {
  SCRIPT_LOCAL(EntityRef, eactor);
  SCRIPT_LOCAL(EntityRef, echaracterroot);
  SCRIPT_LOCAL(EntityRef, eowner);
  SCRIPT_LOCAL(Vector, vleftvec);
  SCRIPT_LOCAL(Vector, vrightvec);
  SCRIPT_LOCAL(Vector, vvelocity);
  SCRIPT_LOCAL(EntityRef, eactivepoint);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnRegisterCallbackNode(EntityRef eNode) { Property(kCallbackNode) = eNode; }
  void OnActivate() {}
  void OnHit(bool tLeft) {
    Property(kHitCounter) = Property(kHitCounter).Get() + 1;
    HANDLER_SEND(Property(kCallbackNode).Get(), underbossphase1::kBoxHit, Property(kHitCounter).Get() >= Property(kHitsNeeded).Get(), tLeft);
  }
  void OnGetGrabPoint(ScriptReply<EntityRef> out) { out = Property(kLeftGrabPoint).Get(); }
  void OnInitializeLocal();
  void OnPointAdded(PhysicsContactInfo ActivatorStruct);

private:
  bool Is(const EntityRef& e, const ScriptMessage<bool(ScriptText)>& test, const char* name) {
    bool is = false;
    if (e.Get()) Ask(is, e, test, name);
    return is;
  }
};

void Root::OnInitializeLocal() {
  const EntityRef self(Self());
  bool collision = false;
  HANDLER_ASK(collision, self, kIsOfTypeMessage, "CollisionNode");
  if (collision) {
    HANDLER_SEND(self, kSubscribeToCollisionInfoMessage, self, kPointAddedCallback, kPointRemovedCallback);
  }
  const EntityRef actor = FirstActorOf(*this, self);
  if (actor.Get()) PropertyOf(actor, kCollisionGroupProperty) = 0;
  EntityRef left, right;
  HANDLER_ASK(left, self, kFindNodeMessage, "LeftGrabPoint");
  Property(kLeftGrabPoint) = left;
  HANDLER_ASK(right, self, kFindNodeMessage, "RightGrabPoint");
  Property(kRightGrabPoint) = right;
}

// A contact counts for a character once, while the phase behaviour takes
// hits; one that belongs to no character (or with no callback node to ask)
// is dropped.
void Root::OnPointAdded(PhysicsContactInfo ActivatorStruct) {
  eactor = ActivatorStruct.actorb().Get();
  echaracterroot = EntityRef();
  if (Is(eactor.Get(), kIsOfTypeMessage, "RigidBody")) {
    if (Abandoned()) return;
    eowner = Of(*this, eactor.Get(), kNodeOwnerOf);
    if (Is(eowner.Get(), kHasScriptMessage, "CharacterVisual")) {
      echaracterroot = PropertyOf(eowner.Get(), kVisualCharacterRoot).Get();
    } else if (Is(eowner.Get(), kHasScriptMessage, "CollisionBase")) {
      echaracterroot = PropertyOf(eowner.Get(), kCollisionBaseOwner).Get();
    }
    if (Abandoned()) return;
  } else {
    if (Abandoned()) return;
    HANDLER_CALL_FOR(echaracterroot, characterlib::kGetCharacterRootFromCollisionActor, eactor.Get());
  }
  const EntityRef character = echaracterroot.Get();
  if (!character.Get() || bossfight::CharacterTypeOf(*this, character) == kUnderbossType) return;
  const EntityRef callback = Property(kCallbackNode).Get();
  if (!callback.Get()) return;
  bool canBeHit = false;
  HANDLER_ASK(canBeHit, callback, underbossphase1::kBoxCanBeHit);
  if (!canBeHit) return;
  const ScriptList<EntityRef> handled = Property(kCharacterList).Get();
  if (handled.Find(character) >= 0) return;
  handled.PushBack(character);
  const EntityRef visual = Of(*this, character, kRootCharacterVisual);
  const Vector at = PositionOf(*this, visual);
  vleftvec = PositionOf(*this, Property(kLeftGrabPoint).Get()) - at;
  vrightvec = PositionOf(*this, Property(kRightGrabPoint).Get()) - at;
  // A body that is neither a rigid body nor a character controller moves
  // nowhere: it goes to the left grab point.
  const EntityRef body = FirstActorOf(*this, visual);
  vvelocity = Vector(0.0f, 0.0f, 0.0f);
  if (Is(body, kIsOfTypeMessage, "RigidBody") || Is(body, kIsOfTypeMessage, "CharacterController")) {
    vvelocity = PropertyOf(body, kLinearVelocityProperty).Get();
  }
  if (Abandoned()) return;
  eactivepoint = Property(kLeftGrabPoint).Get();
  if (Across(vvelocity.Get(), vrightvec.Get()) < Across(vvelocity.Get(), vleftvec.Get())) eactivepoint = Property(kRightGrabPoint).Get();
  HANDLER_SEND(eactivepoint.Get(), kCarryRagdoll, visual);
}

}  // namespace underbossplatformbox

Script* RegisterUnderbossPlatformScript(int moduleIndex) {
  using namespace underbossplatformbox;
  using R = Root;
  return RegisterScriptModule<UnderbossPlatform>(ScriptModuleHeader("UnderbossPlatform", moduleIndex).Base("CollisionNode"),
                                                 {
                                                     RootBlock<R>(),                                        // 0
                                                     On<&R::OnRegisterCallbackNode>(kRegisterCallbackNode),  // 1
                                                     On<&R::OnActivate>(kActivate),                          // 2
                                                     On<&R::OnHit>(kHit),                                    // 3
                                                     On<&R::OnGetGrabPoint>(kGetGrabPoint),                  // 4
                                                     On<&R::OnPointAdded>(kPointAdded),                      // 5
                                                     On<&R::OnInitializeLocal>(kInitializeLocalMessage),     // 6
                                                 });
}
