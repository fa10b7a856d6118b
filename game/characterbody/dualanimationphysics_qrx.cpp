// dualAnimationPhysics: a test rig on a mock-up box that holds its own body
// still and, after a start delay, drives the "DualJoint" joint node so the
// joint's child anchor swings on a sine wave along the box's x axis.
#include <cmath>

#include "game/gamemodules.h"

namespace dualanimationphysics {

// Keeps a box's first rigid body at rest and moves one anchor of a joint along a sine. On start,
// Root looks up the joint node, stores it with the offset between the joint's parent and child
// nodes, and enters Main. Main then runs PhysicsFrame once a frame, which does nothing until
// physics time passes, cancels the body's motion first and drives the joint once the delay is
// over. The two blocks share only script properties, so the joint and the offset must be stored
// before Main is entered.
struct DualAnimationPhysics : ScriptModule<DualAnimationPhysics> {};
using DP = DualAnimationPhysics;

const DP::Property<float> kTimer{"m_nTimer:number", "0.000000", nullptr, 3};
// Cycles per second: Drive multiplies it by two pi and the elapsed time, so 1.0 gives one full
// swing a second.
const DP::Property<float> kSwingFrequency{ScriptPropertyId{0xBDC33B7Eu}, "1.000000", nullptr, 3};  // nSwingFrequency
const DP::Property<Vector> kWantedMomentum{"m_vWantedMomentum:vector", "0.000000 0.000000 0.000000", nullptr, 3};
const DP::Property<Vector> kMomentum{"m_vMomentum:vector", "0.000000 0.000000 0.000000", nullptr, 3};
const DP::Property<Vector> kDeltaMomentum{"m_vDeltaMomentum:vector", "0.000000 0.000000 0.000000", nullptr, 3};
const DP::Property<Vector> kOffset{"m_vOffset:vector", "0.000000 0.000000 0.000000", nullptr, 3};
const DP::Property<Vector> kLastVelocity{"m_vLastVelocity:vector", "0.000000 0.000000 0.000000", nullptr, 3};
const DP::Property<Vector> kLastPosition{"m_vLastPosition:vector", "0.000000 0.000000 0.000000", nullptr, 3};
const DP::Property<float> kSpareNumber{ScriptPropertyId{0xC27250FAu}, "0.000000", nullptr, 3};  // nSpareNumber
const DP::Property<Vector> kWantedVelocity{"m_vWantedVelocity:vector", "0.000000 0.000000 0.000000", nullptr, 3};
const DP::Property<bool> kUseOffset{"tUseOffset:truth", "false", "control=truth", 3};
const DP::Property<EntityRef> kJoint{"m_eJoint:entity", nullptr, nullptr, 3};
// World offset from the child node to the parent node, measured once in OnStart and used as the
// centre of the swing. It is written only when the joint node and both its ends exist.
const DP::Property<Vector> kDifference{"m_vDifference:vector", nullptr, nullptr, 3};
const DP::Property<Vector> kDelta{"m_vDelta:vector", "0.000000 0.000000 0.000000", nullptr, 3};
// The drive starts on the first physics frame where kDriveTimer is strictly above this. kTimer
// runs through the delay too, so with a delay of 1 and 1 cycle a second the swing begins close to
// sin(two pi) = 0.
const DP::Property<float> kDriveStartDelay{ScriptPropertyId{0x51D97DC4u}, "1.000000", nullptr, 3};  // nDriveStartDelay
const DP::Property<float> kDriveTimer{ScriptPropertyId{0xA52B72FAu}, "0.000000", nullptr, 3};  // nDriveTimer

const ScriptNamedProperty<EntityRef> kJointProperty{"joint:entity"};
const ScriptNamedProperty<EntityRef> kParentNodeProperty{"parentNode:entity"};
const ScriptNamedProperty<EntityRef> kChildNodeProperty{"childNode:entity"};
const ScriptNamedProperty<Vector> kChildSpacePos{"childSpacePos:vector"};
const ScriptNamedProperty<Quat> kChildSpaceOrient{"childSpaceOrient:quaternion"};
const ScriptNamedProperty<Vector> kParentSpacePos{"parentSpacePos:vector"};
const ScriptNamedProperty<Quat> kParentSpaceOrient{"parentSpaceOrient:quaternion"};
constexpr ScriptMessage<void(bool)> kSetEnabled{"SetEnabled(b:truth)"};

const float kTwoPi = 6.2831855f;
const float kSwingAmplitude = 5.0f;
const char* const kJointName = "DualJoint";

struct Main : DP::Block<Main> {
  SCRIPT_LOCAL(Vector, vvelocity);

  int Body() {
    SCRIPT_BEGIN;
    Property(kLastPosition) = PropertyOf(EntityRef(Self()), kWorldPosProperty).Get();
    vvelocity = Vector(0.0f, 0.0f, 0.0f);
    while (true) {
      PhysicsFrame();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  void PhysicsFrame() {
    const float dt = BuiltinValueOf(kPhysicsTimePassedValue);
    // Without a physics step the timers must stand still and no impulse is due.
    if (dt <= 0.0f) return;
    Property(kWantedVelocity) = Vector(0.0f, 0.0f, 0.0f);
    vvelocity = Vector(0.0f, 0.0f, 0.0f);
    HANDLER_DO(HoldStill());
    if (Property(kDriveStartDelay) < Property(kDriveTimer) && Property(kJoint).Get().Get()) HANDLER_DO(Drive());
    // Both timers advance after use, so the first step sees time 0.
    Property(kDriveTimer) = Property(kDriveTimer) + dt;
    Property(kTimer) = Property(kTimer) + dt;
  }

  // Cancels the momentum of the box's first body; a box without one is skipped.
  void HoldStill() {
    const EntityRef body = PropertyOf(EntityRef(Self()), kPhysicsProperty).Get();
    const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty);
    if (actors.Size() == 0) return;
    const EntityRef actor = actors[0];
    const float m = PropertyOf(actor, kMassProperty).Get();
    // The impulse is the wanted momentum less the present one. With mass 10, velocity (2, 0, 0)
    // and a wanted velocity of zero that is 0 - 20 = -20 along x, which takes off exactly 2. Spin
    // is left alone.
    Property(kWantedMomentum) = vvelocity.Get() * m;
    Property(kMomentum) = PropertyOf(actor, kLinearVelocityProperty).Get() * m;
    Property(kDeltaMomentum) = Property(kWantedMomentum).Get() - Property(kMomentum).Get();
    bool rigid = false;
    HANDLER_ASK(rigid, actor, kIsOfTypeMessage, "RigidBody");
    if (rigid) HANDLER_SEND(actor, kApplyImpulseMessage, Property(kDeltaMomentum).Get());
  }

  void Drive() {
    const EntityRef self(Self());
    const EntityRef joint = PropertyOf(Property(kJoint).Get(), kJointProperty).Get();
    // The joint is switched off while its anchors are rewritten and on again at the end, so it
    // does not act on a half-changed set.
    HANDLER_SEND(joint, kSetEnabled, false);
    const float a = Property(kSwingFrequency) * kTwoPi * Property(kTimer);
    // After a quarter second at 1 cycle a second, a is pi / 2 and x is shifted by the full 5; y
    // and z keep the stored offset.
    const Vector v = Property(kDifference).Get() + Vector(kSwingAmplitude * std::sin(a), 0.0f, 0.0f);
    // The product below keeps a vector's length only for a unit quaternion, hence the normalising.
    // The vector travels in x, y and z with w = 0.
    const Quat q = PropertyOf(self, kWorldOrientProperty).Get().GetNormalized();
    const Quat turned = q.GetConjugate() * Quat(v.x, v.y, v.z, 0.0f) * q;
    Vector local(turned.x, turned.y, turned.z);
    HANDLER_ASK(local, self, kConvertDirectionFromWorldSpaceMessage, Vector(turned.x, turned.y, turned.z));
    PropertyOf(joint, kChildSpacePos) = local;
    PropertyOf(joint, kChildSpaceOrient) = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    PropertyOf(joint, kParentSpacePos) = Vector(0.0f, 0.0f, 0.0f);
    PropertyOf(joint, kParentSpaceOrient) = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    HANDLER_SEND(joint, kSetEnabled, true);
  }
};

struct Root : DP::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    const EntityRef self(Self());
    EntityRef jointNode;
    HANDLER_ASK(jointNode, PropertyOf(self, kNextLogicalSiblingProperty).Get(), kFindNodeMessage, kJointName);
    Property(kJoint) = jointNode;
    const EntityRef parent = PropertyOf(jointNode, kParentNodeProperty).Get();
    const EntityRef child = PropertyOf(jointNode, kChildNodeProperty).Get();
    if (jointNode.Get() && parent.Get() && child.Get()) {
      Property(kDifference) = PropertyOf(parent, kWorldPosProperty).Get() - PropertyOf(child, kWorldPosProperty).Get();
    }
    HANDLER_ENTER_STATE(Main);
  }
};

}  // namespace dualanimationphysics

Script* RegisterDualAnimationPhysicsScript(int moduleIndex) {
  using namespace dualanimationphysics;
  return RegisterScriptModule<DP>(ScriptModuleHeader("dualAnimationPhysics", moduleIndex).Base("MockupBox"), {
      RootBlock<Root>(),
      On<&Root::OnStart>(kStartMessage),
      StateBlock<Main>("Main", kAccessPrivate),
  });
}
