// TriggerOscillateBox: a hanging or standing model (a lamp, a sign, a
// punching bag) that swings when a character bumps into it. Its child
// "CollisionVolume" is hung from the scene root at start so it stays put
// while the model swings. A bump by a character that is not in quarantine
// fires the collision effect and restarts two damped swings: "X" about the
// model's local z axis, "Z" about its local x axis, each as strong as the
// push lies along the volume's x or z axis.
#include "game/effects/effectbase_qrx.h"
#include "game/effects/swingingprop.h"
#include "game/gamemodules.h"

namespace triggeroscillatebox {

// A bump is turned into two signed forces, and a per-frame loop turns those into an orientation.
// The collision handler finds the character behind the contact, puts it in quarantine, stores the
// forces and sends the script its own reset message, which fires the effect and restarts the
// clock. The Active state reads the stored forces, envelopes and timer each frame and rebuilds the
// model's orientation from the rest orientation saved at start. Initialisation has to find the
// collision volume first: without it neither the subscription nor the Active state is set up.
struct TriggerOscillateBox : ScriptModule<TriggerOscillateBox> {};
using M = TriggerOscillateBox;

const M::Property<EntityRef> kEffect{
    "m_eEffect:entity", nullptr,
    "control=entityref|caption=Collision Effect|category=TriggerBarrelFireEffect|subcategory=Effect Setup", 3};  // 0
const M::Property<Vector> kEffectOffset{
    "m_vEffectOffset:vector", "0.000000 0.000000 0.000000",
    "control=string|caption=Effect offset|category=TriggerBarrelFireEffect|subcategory=Effect Setup", 3};  // 1
const M::Property<float> kEffectQuarentineTime{"m_nEffectQuarentineTime:number", "5.000000",
                                               "control=slider|min=0.0|max=10.0|caption=Quarentine per "
                                               "Node|category=TriggerBarrelFireEffect|subcategory=Quarentine",
                                               3};  // 2
// The two axes have their own falloff, frequency and amplitude but share one timer, so they start
// together on a bump.
const M::Property<float> kFalloff{"m_nFalloff:number", "3.000000",
                                  "control=slider|min=0.0|max=10.0|caption=Falloff "
                                  "X|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup",
                                  3};  // 3
const M::Property<float> kFrequency{"m_nFrequency:number", "2.000000",
                                    "control=slider|min=0.0|max=10.0|caption=Frequency "
                                    "X|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup",
                                    3};  // 4
const M::Property<float> kAmplitude{"m_nAmplitude:number", "0.200000",
                                    "control=slider|min=0.0|max=10.0|caption=Amplitude "
                                    "X|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup",
                                    3};  // 5
const M::Property<float> kFalloffZ{"m_nFalloffZ:number", "3.000000",
                                   "control=slider|min=0.0|max=10.0|caption=Falloff "
                                   "Z|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup",
                                   3};  // 6
const M::Property<float> kFrequencyZ{"m_nFrequencyZ:number", "2.000000",
                                     "control=slider|min=0.0|max=10.0|caption=Frequency "
                                     "Z|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup",
                                     3};  // 7
const M::Property<float> kAmplitudeZ{"m_nAmplitudeZ:number", "0.200000",
                                     "control=slider|min=0.0|max=10.0|caption=Amplitude "
                                     "Z|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup",
                                     3};  // 8
// The button works through its msg text, which has to match the name in kDebug for OnDebug to run.
const M::Property<bool> kDebugPlay{
    "m_tDebugPlay:truth", nullptr,
    "control=button|msg=command_debug|caption=Play|category=TriggerBarrelFireEffect|subcategory=PlayMode Debug", 3};  // 9
const M::Property<EntityRef> kCollisionNode{"_eCollisionNode:entity", nullptr, nullptr, 0};             // 10
// Time since the last restart. It advances while the model swings and stands still at rest.
const M::Property<float> kTimer{"_nTimer:number", "0.000000", nullptr, 0};                               // 11
const M::Property<float> kOscillationEnvelope{"m_nOscillationEnvelope:number", "0.000000", nullptr, 0};   // 12
const M::Property<float> kOscillationEnvelopeZ{"m_nOscillationEnvelopeZ:number", "0.000000", nullptr, 0};  // 13
// The base of every orientation the Active state writes, saved before the first swing can alter
// the model.
const M::Property<Quat> kRestOrientation{"m_qRestOrientation:quaternion", nullptr, nullptr, 0};           // 14
// Horizontal push from the character towards the model, of length one, or zero when the two stand
// exactly above each other.
const M::Property<Vector> kDirection{"_vDirection:vector", "1.000000 0.000000 0.000000", nullptr, 0};     // 15
// Signed: the sign decides to which side the model swings first, and a new bump replaces the value
// instead of adding to it.
const M::Property<float> kImpactForce{"_nImpactForce:number", "0.000000", nullptr, 0};                   // 16
const M::Property<float> kImpactForceZ{"_nImpactForceZ:number", "0.000000", nullptr, 0};                 // 17
// Runs parallel to the time list below: entry i of one belongs to entry i of the other, so both
// must be added to and removed from together.
const M::Property<ScriptList<EntityRef>> kQuarentineNodeList{"m_eQuarentineNodeList:list(entity)", nullptr, nullptr, 0};  // 18
const M::Property<ScriptList<float>> kQuarentineTimeList{"m_nQuarentineTimeList:list(number)", nullptr, nullptr, 0};  // 19

namespace {

constexpr ScriptMessage<void(PhysicsContactInfo)> kCollision{"command_collision(contactInfo:physicscontactinfo)"};
constexpr ScriptMessage<void()> kResetOscillation{"command_reset_oscillation"};
constexpr ScriptMessage<void()> kDebug{"command_debug"};
// Has to name the same message as kCollision, because the volume is given this text to call back
// with; otherwise OnCollision would not be reached.
const char* const kCollisionCallback = "command_collision(PhysicsContactInfo)";
const char* const kVolumeSheet = "Character_And_Camera_Collision";

using namespace swingingprop;

}  // namespace

struct Functions : M::Functions<Functions> {
  // eFrom, or its nearest ancestor carrying the CharacterRoot script.
  void FindCharacterRoot(ScriptReply<EntityRef> out, EntityRef eFrom) {
    // Cleared first, so a null start or a walk that runs out of parents answers with no entity.
    out = EntityRef();
    // Starts with the node itself: a part two logical parents below the root is found on the third
    // test.
    for (EntityRef node = eFrom; node.Get(); node = PropertyOf(node, kLogicalParentProperty).Get()) {
      bool root = false;
      Ask(root, node, kHasScriptMessage, ScriptText("CharacterRoot"));
      if (root) {
        out = node;
        return;
      }
    }
  }
};
constexpr ScriptFunctionRef<&Functions::FindCharacterRoot> kFindCharacterRoot{"FindCharacterRoot(eFrom:entity):entity"};

struct Active : M::Block<Active> {
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(float, nangle);
  SCRIPT_LOCAL(float, nanglez);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // Runs before the choice between rest and swing, so quarantine times go on ageing while the
      // model hangs still.
      AgeQuarantine(*this, kQuarentineNodeList, kQuarentineTimeList, Property(kEffectQuarentineTime).Get(),
                    BuiltinValueOf(kTimePassedValue));
      // Both envelopes must have died down. While one is still at or above the limit, both axes
      // keep being computed, since they share the timer. At rest the exact saved orientation is
      // written every frame, which removes the last trace of the swing and also overrides a turn
      // given to the model from elsewhere.
      if (Property(kOscillationEnvelope).Get() < kRestEnvelope && Property(kOscillationEnvelopeZ).Get() < kRestEnvelope) {
        PropertyOf(EntityRef(Self()), kLocalOrientOf) = Property(kRestOrientation).Get();
      } else {
        Swing();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void Swing() {
    // The time is read at the start and advanced at the end, so the first frame after a restart is
    // computed for time 0; with frames of 0.02 the next ones use 0.02 and 0.04.
    const float t = Property(kTimer).Get();
    Property(kOscillationEnvelope) = Envelope(Property(kFalloff).Get(), t);
    Property(kOscillationEnvelopeZ) = Envelope(Property(kFalloffZ).Get(), t);
    nangle = SwingAngle(Property(kImpactForce).Get(), Property(kAmplitude).Get(), Property(kOscillationEnvelope).Get(),
                        Property(kFrequency).Get(), t);
    nanglez = SwingAngle(Property(kImpactForceZ).Get(), Property(kAmplitudeZ).Get(), Property(kOscillationEnvelopeZ).Get(),
                         Property(kFrequencyZ).Get(), t);
    const EntityRef self(Self());
    // Starts from the rest orientation rather than the current one, so the angles do not add up
    // from frame to frame. The next line reads this result back and multiplies the x turn onto it,
    // giving rest, then z, then x; swapping the two would change the pose whenever both angles are
    // nonzero.
    PropertyOf(self, kLocalOrientOf) = Property(kRestOrientation).Get() * AboutZ(nangle.Get());
    PropertyOf(self, kLocalOrientOf) = PropertyOf(self, kLocalOrientOf).Get() * AboutX(nanglez.Get());
    Property(kTimer) = t + BuiltinValueOf(kTimePassedValue);
  }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, echaracterroot);
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(float, nforce);
  SCRIPT_LOCAL(Vector, vvolumepos);
  SCRIPT_LOCAL(Quat, qvolumeorient);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    const EntityRef self(Self());
    // Must come before Active is entered, because that state overwrites the local orientation from
    // its first frame.
    Property(kRestOrientation) = PropertyOf(self, kLocalOrientOf).Get();
    // The model's own collision is switched off, leaving the separate volume to report the bumps.
    if (PropertyOf(self, kPhysicsTypeOf).Get() != kNoCollision) PropertyOf(self, kPhysicsTypeOf) = kNoCollision;
    HANDLER_ASK(Property(kCollisionNode), self, kFindNodeMessage, ScriptText(kVolumeName));
    const EntityRef volume = Property(kCollisionNode).Get();
    // A model without the child volume stays as placed: it hears of no contacts and does not enter
    // Active.
    if (!volume.Get()) return;
    DetachVolume(*this, volume, true);
    bool sheet = false;
    HANDLER_ASK(sheet, volume, kSetPivotSheet, ScriptText(kVolumeSheet));
    HANDLER_SEND(volume, kSubscribeToCollisionInfoFirstContactMessage, self, ScriptText(kCollisionCallback), ScriptText(""));
    JoinWorldGroup(*this, volume);
    HANDLER_ENTER_STATE(Active);
  }
  void OnDeinitialize() {
    Property(kQuarentineNodeList).Get().Clear();
    Property(kQuarentineTimeList).Get().Clear();
  }
  void OnCollision(PhysicsContactInfo contactInfo) {
    const EntityRef actor = contactInfo.actorb();
    const EntityRef owner = actor.Get() ? PropertyOf(actor, kNodeOwnerOf).Get() : EntityRef();
    HANDLER_CALL_FOR(echaracterroot, kFindCharacterRoot, owner);
    if (!echaracterroot.Get().Get()) return;
    iindex = Property(kQuarentineNodeList).Get().Find(echaracterroot.Get());
    // A character still in the list is ignored entirely: no effect and no new swing. Quarantine is
    // kept per character, so another one can restart the swing in the meantime.
    if (iindex.Get() >= 0) return;
    Property(kQuarentineNodeList).Get().PushBack(echaracterroot.Get());
    Property(kQuarentineTimeList).Get().PushBack(0.0f);
    const Vector from = actor.Get() ? PropertyOf(actor, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
    Vector d = NormalisedOrZero(PropertyOf(EntityRef(Self()), kWorldPosProperty).Get() - from);
    // The height is dropped and the rest scaled back to length one, so a bump from above or below
    // is not weakened by its slope. A character exactly overhead leaves a zero vector: both forces
    // become 0 and the effect fires without a swing.
    d.y = 0.0f;
    Property(kDirection) = NormalisedOrZero(d);
    nforce = ImpactStrength(contactInfo.motiondirorcontactforce());
    const EntityRef volume = Property(kCollisionNode).Get();
    vvolumepos = PropertyOf(volume, kWorldPosProperty).Get();
    qvolumeorient = PropertyOf(volume, kWorldOrientProperty).Get();
    const Vector direction = Property(kDirection).Get();
    // Projects the push onto the volume's x axis, and below onto its z axis. For an unrotated
    // volume, a strength of 2 and a direction of (0.6, 0, 0.8) this gives -1.2 and -1.6. The
    // volume's axes serve because they stay fixed while the model's own turn with the swing.
    Property(kImpactForce) = -(qvolumeorient.Get().Rotate(Vector(1.0f, 0.0f, 0.0f)) * nforce.Get()).Dot(direction);
    Property(kImpactForceZ) = -(qvolumeorient.Get().Rotate(Vector(0.0f, 0.0f, 1.0f)) * nforce.Get()).Dot(direction);
    // Sent last, when both forces are stored, since the restarted swing reads them.
    HANDLER_SEND(Self(), kResetOscillation);
  }
  void OnResetOscillation() {
    const EntityRef self(Self());
    const Quat orient = PropertyOf(self, kWorldOrientProperty).Get();
    // The offset is given in the model's own axes and turned by its present orientation, so a bump
    // during a swing places the effect relative to the tilted model.
    const Vector at = PropertyOf(self, kWorldPosProperty).Get() + orient.Rotate(Property(kEffectOffset).Get());
    const EntityRef ctrl = effectctrl::Published();
    // Without a published effect controller the effect is skipped, but the swing below still
    // restarts.
    if (ctrl.Get()) {
      HANDLER_SEND(ctrl, effectctrl::kFireEffect, Property(kEffect).Get(), EntityRef(), at, orient, EntityRef(), 0.0f);
    }
    // Lifts both envelopes out of the rest test so that Active calls Swing again; Swing then
    // recomputes them from the timer.
    Property(kOscillationEnvelope) = 1.0f;
    Property(kOscillationEnvelopeZ) = 1.0f;
    Property(kTimer) = 0.0f;
  }
  void OnDebug() {
    // Stands in for a bump along x with a force of 1. The z force keeps what the last bump left,
    // or 0 before the first, and no character is put in quarantine.
    Property(kImpactForce) = 1.0f;
    HANDLER_SEND(Self(), kResetOscillation);
  }
};

}  // namespace triggeroscillatebox

Script* RegisterTriggerOscillateBoxScript(int moduleIndex) {
  using namespace triggeroscillatebox;
  return RegisterScriptModule<TriggerOscillateBox>(ScriptModuleHeader("TriggerOscillateBox", moduleIndex).Base("Model"),
                                                   {
                                                       RootBlock<Root>(),
                                                       On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                       On<&Root::OnDeinitialize>(kDeinitializeMessage),
                                                       On<&Root::OnCollision>(kCollision),
                                                       On<&Root::OnResetOscillation>(kResetOscillation),
                                                       On<&Root::OnDebug>(kDebug),
                                                       StateBlock<Active>("Active", kAccessPrivate),
                                                       Function(kFindCharacterRoot, kAccessPrivate),
                                                   });
}
