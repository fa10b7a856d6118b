// TriggerFireBarrelEffect: a barrel model (a burning oil drum) that stays
// put but wobbles when something bumps into it. Its child "CollisionVolume"
// is hung from the scene root at start so the model can tilt while the
// volume stays where it was. Each first contact of a body that is not in
// quarantine fires the effect at the barrel and restarts a damped rocking
// about the horizontal axis across the bump.
#include "game/effects/effectbase_qrx.h"
#include "game/effects/swingingprop.h"
#include "game/gamemodules.h"

namespace triggerfirebarreleffect {

// Rocks a barrel model after a contact and fires an effect with it. The volume's first-contact
// callback reaches OnCollision, which drops quarantined bodies, stores the direction and strength
// of the bump and sends the reset message. OnResetOscillation fires the effect and rewinds the
// envelope and the timer, and the Active loop turns those shared properties into an orientation
// each frame. Active is entered only once the volume has been found, detached and subscribed to.
struct TriggerFireBarrelEffect : ScriptModule<TriggerFireBarrelEffect> {};
using M = TriggerFireBarrelEffect;

const M::Property<EntityRef> kEffect{
    "m_eEffect:entity", nullptr,
    "control=entityref|caption=Collision Effect|category=TriggerBarrelFireEffect|subcategory=Effect Setup", 3};  // 0
const M::Property<Vector> kEffectOffset{
    "m_vEffectOffset:vector", "0.000000 0.000000 0.000000",
    "control=string|caption=Effect offset|category=TriggerBarrelFireEffect|subcategory=Effect Setup", 3};  // 1
// Seconds for which further contacts of the same body are ignored, counted from the contact that
// was accepted; ignored ones do not extend the time.
const M::Property<float> kEffectQuarentineTime{"m_nEffectQuarentineTime:number", "5.000000",
                                               "control=slider|min=0.0|max=10.0|caption=Quarentine per "
                                               "Node|category=TriggerBarrelFireEffect|subcategory=Quarentine",
                                               3};  // 2
const M::Property<float> kFalloff{
    "m_nFalloff:number", "3.000000",
    "control=slider|min=0.0|max=10.0|caption=Falloff|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup", 3};  // 3
const M::Property<float> kFrequency{
    "m_nFrequency:number", "2.000000",
    "control=slider|min=0.0|max=10.0|caption=Frequency|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup",
    3};  // 4
const M::Property<float> kAmplitude{
    "m_nAmplitude:number", "0.200000",
    "control=slider|min=0.0|max=10.0|caption=Amplitude|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup",
    3};  // 5
// The button's msg text has to match the name of the debug message declared below.
const M::Property<bool> kDebugPlay{
    "m_tDebugPlay:truth", nullptr,
    "control=button|msg=command_debug|caption=Play|category=TriggerBarrelFireEffect|subcategory=PlayMode Debug", 3};  // 6
const M::Property<EntityRef> kCollisionNode{"_eCollisionNode:entity", nullptr, nullptr, 0};            // 7
const M::Property<float> kTimer{"_nTimer:number", "0.000000", nullptr, 0};                              // 8
// Doubles as the switch between rest and swing: the reset sets it to 1, and Active stops wobbling
// once it has decayed below the rest limit.
const M::Property<float> kOscillationEnvelope{"m_nOscillationEnvelope:number", "0.000000", nullptr, 0};  // 9
const M::Property<Quat> kRestOrientation{"m_qRestOrientation:quaternion", nullptr, nullptr, 0};          // 10
const M::Property<Vector> kDirection{"_vDirection:vector", "1.000000 0.000000 0.000000", nullptr, 0};    // 11
// Holds a strength from 0 to 1, not a force in physical units.
const M::Property<float> kImpactForce{"_nImpactForce:number", "0.000000", nullptr, 0};                  // 12
// Runs parallel to the time list: entry i of one belongs to entry i of the other, so both must be
// changed together.
const M::Property<ScriptList<EntityRef>> kQuarentineNodeList{"m_eQuarentineNodeList:list(entity)", nullptr, nullptr, 0};  // 13
const M::Property<ScriptList<float>> kQuarentineTimeList{"m_nQuarentineTimeList:list(number)", nullptr, nullptr, 0};  // 14

namespace {

constexpr ScriptMessage<void(PhysicsContactInfo)> kCollision{"command_collision(contactInfo:physicscontactinfo)"};
constexpr ScriptMessage<void()> kResetOscillation{"command_reset_oscillation"};
constexpr ScriptMessage<void()> kDebug{"command_debug"};
const char* const kCollisionCallback = "command_collision(PhysicsContactInfo)";

using namespace swingingprop;

}  // namespace

struct Active : M::Block<Active> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nangle);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      AgeQuarantine(*this, kQuarentineNodeList, kQuarentineTimeList, Property(kEffectQuarentineTime).Get(),
                    BuiltinValueOf(kTimePassedValue));
      // At the default falloff of 3 the envelope passes 0.001 after about 3.3 s. A falloff of 0
      // keeps it at 1, and the barrel then rocks without end.
      if (Property(kOscillationEnvelope).Get() < kRestEnvelope) {
        // Written on every frame at rest, so a turn given to the barrel from elsewhere does not
        // last.
        PropertyOf(EntityRef(Self()), kWorldOrientProperty) = Property(kRestOrientation).Get();
      } else {
        Wobble();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Tilts about x by the bump's z and about z by its x, so that the barrel
  // rocks about the horizontal axis across the bump.
  void Wobble() {
    const float t = Property(kTimer).Get();
    Property(kOscillationEnvelope) = Envelope(Property(kFalloff).Get(), t);
    // With strength 0.5, amplitude 0.2, falloff 3 and frequency 2, at 0.125 s the envelope is
    // about 0.771 and the sine is 1, giving about -0.077 radians. At time 0 the sine is 0, so a
    // swing begins from the rest pose.
    nangle = SwingAngle(Property(kImpactForce).Get(), Property(kAmplitude).Get(), Property(kOscillationEnvelope).Get(),
                        Property(kFrequency).Get(), t);
    const EntityRef self(Self());
    const Vector direction = Property(kDirection).Get();
    // Built on the rest orientation, so tilts do not add up from frame to frame. The next line
    // reads this result back and adds the second tilt, which makes the order of the two writes
    // matter.
    PropertyOf(self, kWorldOrientProperty) = Property(kRestOrientation).Get() * AboutX(direction.z * nangle.Get());
    PropertyOf(self, kWorldOrientProperty) = PropertyOf(self, kWorldOrientProperty).Get() * AboutZ(-direction.x * nangle.Get());
    Property(kTimer) = t + BuiltinValueOf(kTimePassedValue);
  }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(Vector, vpos);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnResetOscillation() {
    const EntityRef self(Self());
    const Quat orient = PropertyOf(self, kWorldOrientProperty).Get();
    // The offset is turned by the barrel's present orientation, so during a swing the effect point
    // follows the tilt.
    vpos = PropertyOf(self, kWorldPosProperty).Get() + orient.GetNormalized().Rotate(Property(kEffectOffset).Get());
    const EntityRef ctrl = effectctrl::Published();
    // Without a published effect controller the effect is skipped, but the swing still restarts.
    if (ctrl.Get()) {
      HANDLER_SEND(ctrl, effectctrl::kFireEffect, Property(kEffect).Get(), EntityRef(), vpos.Get(), orient, EntityRef(), 0.0f);
    }
    Property(kOscillationEnvelope) = 1.0f;
    Property(kTimer) = 0.0f;
  }
  void OnCollision(PhysicsContactInfo contactInfo) {
    const EntityRef actor = contactInfo.actorb();
    iindex = Property(kQuarentineNodeList).Get().Find(actor);
    // A body still in quarantine neither fires the effect nor disturbs a running swing.
    if (iindex.Get() >= 0) return;
    Property(kQuarentineNodeList).Get().PushBack(actor);
    Property(kQuarentineTimeList).Get().PushBack(0.0f);
    // A contact without an actor is treated as coming from the world origin.
    const Vector from = actor.Get() ? PropertyOf(actor, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
    Vector d = NormalisedOrZero(PropertyOf(EntityRef(Self()), kWorldPosProperty).Get() - from);
    // The height is dropped after normalising and the rest is not rescaled, so steep bumps tilt
    // the barrel less: an offset of (3, 4, 0) becomes (0.6, 0.8, 0) and then (0.6, 0, 0).
    d.y = 0.0f;
    Property(kDirection) = d;
    // A contact force of length 2500 gives 0.25; from 10000 upwards it is 1.
    Property(kImpactForce) = ImpactStrength(contactInfo.motiondirorcontactforce());
    HANDLER_SEND(Self(), kResetOscillation);
  }
  void OnInitializeLocal() {
    const EntityRef self(Self());
    // Taken before Active can run, since Active writes the world orientation.
    Property(kRestOrientation) = PropertyOf(self, kWorldOrientProperty).Get();
    if (PropertyOf(self, kPhysicsTypeOf).Get() != kNoCollision) PropertyOf(self, kPhysicsTypeOf) = kNoCollision;
    HANDLER_ASK(Property(kCollisionNode), self, kFindNodeMessage, ScriptText(kVolumeName));
    const EntityRef volume = Property(kCollisionNode).Get();
    // A barrel without the child volume gets no collision callback and never enters Active, so it
    // stays still.
    if (!volume.Get()) return;
    DetachVolume(*this, volume, false);
    HANDLER_SEND(volume, kSubscribeToCollisionInfoFirstContactMessage, self, ScriptText(kCollisionCallback), ScriptText(""));
    JoinWorldGroup(*this, volume);
    HANDLER_ENTER_STATE(Active);
  }
  void OnDeinitialize() {
    Property(kQuarentineNodeList).Get().Clear();
    Property(kQuarentineTimeList).Get().Clear();
  }
  void OnDebug() {
    // Full strength along the direction of the last bump, or along +X if there has been none. The
    // quarantine is bypassed and left unchanged.
    Property(kImpactForce) = 1.0f;
    HANDLER_SEND(Self(), kResetOscillation);
  }
};

}  // namespace triggerfirebarreleffect

Script* RegisterTriggerFireBarrelEffectScript(int moduleIndex) {
  using namespace triggerfirebarreleffect;
  // The reset message needs its entry here because OnCollision and OnDebug restart the swing by
  // sending it to this same entity.
  return RegisterScriptModule<TriggerFireBarrelEffect>(
      ScriptModuleHeader("TriggerFireBarrelEffect", moduleIndex).Base("Model"),
      {
          RootBlock<Root>(),
          On<&Root::OnResetOscillation>(kResetOscillation),
          StateBlock<Active>("Active", kAccessPrivate),
          On<&Root::OnCollision>(kCollision),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnDeinitialize>(kDeinitializeMessage),
          On<&Root::OnDebug>(kDebug),
      });
}
