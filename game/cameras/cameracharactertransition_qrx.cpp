// CameraCharacterTransition (module 108); see cameracharactertransition_qrx.h.
#include "game/cameras/cameracharactertransition_qrx.h"

#include <cmath>
#include <cstring>
#include <string>

#include "game/cameras/cameradatacollector_qrx.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace cameracharactertransition {

using P = M::Property<float>;
using T = M::Property<bool>;

// The default of 0 lies below the slider's minimum and is handled apart: the eased part finishes
// in its first update, and convolution goes straight to its target.
const P kTransitionDuration{"m_nTransitionDuration:number", "0.000000",
                            "control=slider|min=0.01|max=10.0|caption=TransitionDuration [seconds]|category=General settings", 3};
// Takes effect once the stick has been active during the transition. It then releases pitch and
// yaw, while field of view, pitch limits, offsets and distance go on changing.
const T kAllowUserInputDuringTransition{"m_tAllowUserInputDuringTransition:truth", "false",
                                        "control=truth|caption=AllowUserInputDuringTransitio|category=General settings", 3};
const M::Property<int32_t> kCharacterCamID{
    "m_iCharacterCamID:integer", "0",
    "control=autodropdown|items=CAMERA_CHARACTER_DB|caption=CharacterCamID|category=General settings", 3};
// Eases the pitch to the edited kPitchTo. With kPitchWorldSpace alone the pitch is eased as well,
// but to the value the collector supplies.
const T kPitch{"m_tpitch:truth", "false", "control=truth|caption=m_tPitch|category=Transition flags", 3};
const T kPitchWorldSpace{"m_tpitchworldspace:truth", "false",
                         "control=truth|caption=m_tPitchWorldSpace|category=Transition flags", 3};
// The yaw flags choose where the yaw target comes from. If several are set, the order of the tests
// in UpdateValues decides, not the order of declaration.
const T kYawCodeHardWiredValue{"m_tyawcodehardwiredvalue:truth", "false",
                               "control=truth|caption=m_tYawCodeHardWiredValue|category=Transition flags", 3};
const T kYawCombatAvoidWall{"m_tyawcombatavoidwall:truth", "false",
                            "control=truth|caption=m_tYawCombatAvoidWall|category=Transition flags", 3};
const T kYawCombatOnAttack{"m_tyawcombatonattack:truth", "false",
                           "control=truth|caption=m_tYawCombatOnAttack|category=Transition flags", 3};
const T kYawCharacterRelative{"m_tyawcharacterrelative:truth", "false",
                              "control=truth|caption=m_tYawCharacterRelative|category=Transition flags", 3};
const T kYawTwoCharacterRelative{"m_tyawtwocharacterrelative:truth", "false",
                                 "control=truth|caption=m_tYawTwoCharacterRelative|category=Transition flags", 3};
const T kYawInsideObjectConeHold{"m_tyawinsideobjectconehold:truth", "false",
                                 "control=truth|caption=m_tYawInsideObjectConeHold|category=Transition flags", 3};
const P kYawInsideObjectConeHoldAngle{
    "m_nyawinsideobjectconehold:number", "0.000000",
    "control=slider|min=0|max=3.15|caption=YawInsideObjectConeHold [radians]|category=Transition vals", 3};
// An edited value while kPitch is set. Otherwise UpdateValues overwrites it with the collector's
// pitch.
const P kPitchTo{"m_npitchto:number", "0.000000",
                 "control=slider|min=-3.15|max=3.15|caption=Pitch [radians]|category=Transition vals", 3};
// Has no editor control: UpdateValues fills it from the collector, and it keeps its last value
// when no yaw flag is set.
const P kYawTo{"m_nyawto:number", "0.000000", nullptr, 3};
// Sent along with the yaw request, so the collector gets the edited angle and its answer becomes
// the target.
const P kYawCharacterRelativeBase{
    "m_nyawcharacterrelativebase:number", "0.000000",
    "control=slider|min=-3.15|max=3.15|caption=YawCharacterRel [radians]|category=Transition vals", 3};
const P kYawTwoCharacterRelativeBase{
    "m_nyawtwocharacterrelativebase:number", "0.000000",
    "control=slider|min=-3.15|max=3.15|caption=YawTwoCharacterRel [radians]|category=Transition vals", 3};
const T kUseConvolutionTransitionsSpartial{
    "m_tUseConvolutionTransitionsSpartial:truth", "false",
    "control=truth|caption=UseConvolutionTransitionsSpartial|category=Transition type", 3};
// Grows by the update's time step until the transition is done, then stands still until the next
// initialization.
const P kElapsedTime{"m_nElapsedTime:number", "0.000000", nullptr, 3};
const T kTransitionDone{"m_tTransitionDone:truth", "false", nullptr, 3};
// Latched: one update with the stick active sets it, and letting go of the stick does not clear
// it. OnInitializeTransition does.
const T kUserInputDuringTransition{"m_tUserInputDuringTransition:truth", "false", nullptr, 3};

namespace {

using cameradatacollector::kGetCombatAvoidWallYaw;
using cameradatacollector::kGetCombatOnAttackYaw;
using cameradatacollector::kGetCustomWorldPitch;
using cameradatacollector::kGetCustomWorldYaw;
using cameradatacollector::kGetYawForCharacterRelative;
using cameradatacollector::kYawForAttackAndCharacterRelative;
using cameradatacollector::kYawForMoveInsideCone;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
// Whether an editor entry's property name is the declared property's.
bool IsNamed(const ScriptText& name, const PropertyDeclBase& decl) {
  const char* text = name.CStr();
  const char* signature = decl.GetSignature();
  // A signature has the form name:type, so the name ends at the colon. Comparing lengths as well
  // keeps m_tpitchworldspace (18 characters) from matching m_tpitch (8). A null name matches
  // nothing.
  const size_t length = std::strcspn(signature, ":");
  return text && std::strlen(text) == length && std::strncmp(text, signature, length) == 0;
}

struct Functions : M::Functions<Functions> {
  // The yaw target from the first yaw flag that is set (none: kept); the
  // pitch target from the collector unless the edited one is asked for.
  void UpdateValues(EntityRef eCamDataCollector) {
    // The answers are written straight into kYawTo. Just one request is made, since the chain
    // stops at the first flag that is set.
    if (Property(kYawCharacterRelative)) {
      HANDLER_ASK(Property(kYawTo), eCamDataCollector, kGetYawForCharacterRelative, Property(kYawCharacterRelativeBase).Get());
    } else if (Property(kYawTwoCharacterRelative)) {
      HANDLER_ASK(Property(kYawTo), eCamDataCollector, kYawForAttackAndCharacterRelative,
                  Property(kYawTwoCharacterRelativeBase).Get());
    } else if (Property(kYawInsideObjectConeHold)) {
      HANDLER_ASK(Property(kYawTo), eCamDataCollector, kYawForMoveInsideCone);
    } else if (Property(kYawCodeHardWiredValue)) {
      HANDLER_ASK(Property(kYawTo), eCamDataCollector, kGetCustomWorldYaw);
    } else if (Property(kYawCombatOnAttack)) {
      HANDLER_ASK(Property(kYawTo), eCamDataCollector, kGetCombatOnAttackYaw);
    } else if (Property(kYawCombatAvoidWall)) {
      HANDLER_ASK(Property(kYawTo), eCamDataCollector, kGetCombatAvoidWallYaw);
    }
    // Asked for even when neither pitch flag is set; the value then has no effect, because
    // EasedPart leaves the pitch alone.
    if (!Property(kPitch)) HANDLER_ASK(Property(kPitchTo), eCamDataCollector, kGetCustomWorldPitch);
  }

  // A first-order follow with the duration as its time constant; a step as
  // long as the duration (or a duration of 0) lands on the target.
  void DoConvolutionTransistion(ScriptReply<float> out, float nCurrent, float nPrefered, float m_nDeltaTime) {
    // The blend below covers a share of the remaining way each time and would only creep up on the
    // target, so a small enough gap is closed outright.
    if (std::fabs(nPrefered - nCurrent) < kConvolutionSnap) {
      out = nPrefered;
      return;
    }
    const float duration = Property(kTransitionDuration);
    // For a duration of 2 s and a step of 0.1 s the share is 0.05, so 10 moves toward 20 by 0.5 to
    // 10.5. The upper clamp keeps a long frame from overshooting.
    const float nconvolution = duration > 0.0f ? Clamp01(m_nDeltaTime / duration) : 1.0f;
    out = nCurrent * (1.0f - nconvolution) + nPrefered * nconvolution;
  }

  // Takes the same arguments as the blended form but answers with the target at once.
  void DoConvolutionTransistionClip(ScriptReply<float> out, float, float nPrefered, float) { out = nPrefered; }

  // Eases along the shorter arc: toward the representative of nTo nearest nFrom.
  void CalcTransValAngle(ScriptReply<float> out, float nFrom, float nTo, float nTimePercentage) {
    float nsignedangle = 0.0f;
    HANDLER_CALL_FOR(nsignedangle, mathlib::kCalcSignedAngleNumber, nFrom, nTo);
    // For nFrom = 3.0 and nTo = -3.0 the signed angle is about -0.283, so the end point becomes
    // 3.283 and the turn is short instead of 6 radians long. The result can leave the normal
    // range, which is why the yaw is normalized by the caller.
    const float nactualto = nFrom - nsignedangle;
    float nhalfbell = 0.0f;
    HANDLER_CALL_FOR(nhalfbell, ailib::kHalfBell, nTimePercentage);
    out = (1.0f - nhalfbell) * nFrom + nhalfbell * nactualto;
  }

  void CalcTransValPos(ScriptReply<float> out, float nFrom, float nTo, float nTimePercentage) {
    float nhalfbell = 0.0f;
    HANDLER_CALL_FOR(nhalfbell, ailib::kHalfBell, nTimePercentage);
    // A plain weighted mean for values that do not wrap. With a weight of 0.25, going from 60 to
    // 40 gives 55.
    out = (1.0f - nhalfbell) * nFrom + nhalfbell * nTo;
  }
};
using F = Functions;
constexpr ScriptFunctionRef<&F::UpdateValues> kUpdateValues{"UpdateValues(eCamDataCollector:entity)"};
constexpr ScriptFunctionRef<&F::DoConvolutionTransistion> kDoConvolutionTransistion{
    "DoConvolutionTransistion(nCurrent:number,nPrefered:number,m_nDeltaTime:number):number"};
constexpr ScriptFunctionRef<&F::DoConvolutionTransistionClip> kDoConvolutionTransistionClip{
    "DoConvolutionTransistionClip(nCurrent:number,nPrefered:number,m_nDeltaTime:number):number"};
constexpr ScriptFunctionRef<&F::CalcTransValAngle> kCalcTransValAngle{
    "CalcTransValAngle(nFrom:number,nTo:number,nTimePercentage:number):number"};
constexpr ScriptFunctionRef<&F::CalcTransValPos> kCalcTransValPos{
    "CalcTransValPos(nFrom:number,nTo:number,nTimePercentage:number):number"};

// Used to see whether any yaw flag is set and to grey out the editor entries. A new yaw flag needs
// an entry here and a branch in UpdateValues: without the entry its target would be fetched but
// the yaw not eased.
const M::Property<bool>* const kYawFlags[] = {&kYawCharacterRelative, &kYawTwoCharacterRelative, &kYawInsideObjectConeHold,
                                              &kYawCodeHardWiredValue, &kYawCombatOnAttack, &kYawCombatAvoidWall};

struct Root : M::Block<Root> {
  // Set by OnUpdate or EasedPart before FollowSpatial reads it, so the offsets and the distance
  // share one progress value with the angles.
  SCRIPT_LOCAL(float, ntimepercentage);
  SCRIPT_LOCAL(bool, tdopitch);
  SCRIPT_LOCAL(bool, tdoyaw);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(bool, tallyawflagsenabled);
  SCRIPT_LOCAL(bool, tallpitchflagsenabled);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  bool AnyYawFlag() const {
    for (const M::Property<bool>* flag : kYawFlags) {
      if (Property(*flag).Get()) return true;
    }
    return false;
  }

  void OnInitializeTransition(EntityRef eCamDataCollector) {
    // Clears what the previous run left behind, so the same node can be used again. The targets
    // are fetched here and not in OnUpdate, so a moving target needs the update-values message to
    // be followed.
    Property(kTransitionDone) = false;
    Property(kElapsedTime) = 0.0f;
    Property(kUserInputDuringTransition) = false;
    HANDLER_CALL(kUpdateValues, eCamDataCollector);
  }
  void OnUpdateTransitionValues(EntityRef eCamDataCollector) { HANDLER_CALL(kUpdateValues, eCamDataCollector); }
  // Turns true in the update in which the elapsed time reaches the duration, and stays true until
  // the next initialization.
  void OnIsDone(ScriptReply<bool> out) { out = Property(kTransitionDone).Get(); }

  void OnUpdate(float nDeltaTime, CameraCharacterState current, CameraCharacterState to, bool tStickActive) {
    // Checked before the easing, so the stick takes over in the same update in which it becomes
    // active.
    if (!Property(kUserInputDuringTransition) && tStickActive) Property(kUserInputDuringTransition) = true;
    if (Property(kTransitionDone)) {
      // Keeps the eased offsets and distance at full progress after the end, when EasedPart no
      // longer runs.
      ntimepercentage = 1.0f;
    } else {
      HANDLER_DO(EasedPart(nDeltaTime, current, to));
    }
    // These run after the transition is done as well, so a convolution that is still behind can
    // catch up and later changes in the target state are followed.
    HANDLER_DO(FollowSpatial(current.nLookAtOffsetY(), to.nLookAtOffsetY(), nDeltaTime));
    HANDLER_DO(FollowSpatial(current.nLookAtOffsetX(), to.nLookAtOffsetX(), nDeltaTime));
    HANDLER_DO(FollowSpatial(current.nDistance(), to.nDistance(), nDeltaTime));
  }
  // A duration of 0 ends the transition at once, on its targets.
  void EasedPart(float nDeltaTime, CameraCharacterState current, CameraCharacterState to) {
    Property(kElapsedTime) = Property(kElapsedTime).Get() + nDeltaTime;
    const float duration = Property(kTransitionDuration);
    // With 1.9 s elapsed, a step of 0.2 s and a duration of 2 s the ratio is 1.05; it is cut to 1
    // and the transition is marked done. The easing below still runs in that update, so the last
    // step is applied.
    ntimepercentage = duration > 0.0f ? Property(kElapsedTime).Get() / duration : 1.0f;
    if (ntimepercentage >= 1.0f) {
      Property(kTransitionDone) = true;
      ntimepercentage = 1.0f;
    }
    // Once the player took the stick during a transition that allows it,
    // yaw and pitch are his.
    const bool gate = !Property(kUserInputDuringTransition) || !Property(kAllowUserInputDuringTransition);
    tdopitch = Property(kPitch) || Property(kPitchWorldSpace);
    if (tdopitch && gate) {
      // The start value is the pitch of the state passed in for this update; no starting pitch is
      // stored when the transition begins.
      HANDLER_CALL_FOR(current.nPitch(), kCalcTransValAngle, current.nPitch().Get(), Property(kPitchTo).Get(),
                       ntimepercentage.Get());
    }
    tdoyaw = AnyYawFlag();
    if (tdoyaw && gate) {
      // Eased into a temporary first, because the short way round can pass the end of the range.
      // Only the normalized angle is written to the state.
      float yaw = 0.0f;
      HANDLER_CALL_FOR(yaw, kCalcTransValAngle, current.nYaw().Get(), Property(kYawTo).Get(), ntimepercentage.Get());
      HANDLER_CALL_FOR(current.nYaw(), mathlib::kNormalizeAngle, yaw);
    }
    // The field of view and the pitch limits below ignore the gate, so they reach the new camera's
    // values even when the player steers.
    HANDLER_CALL_FOR(current.nVerticalFOV(), kCalcTransValPos, current.nVerticalFOV().Get(), to.nVerticalFOV().Get(),
                     ntimepercentage.Get());
    HANDLER_CALL_FOR(current.nPitchMax(), kCalcTransValAngle, current.nPitchMax().Get(), to.nPitchMax().Get(),
                     ntimepercentage.Get());
    HANDLER_CALL_FOR(current.nPitchMin(), kCalcTransValAngle, current.nPitchMin().Get(), to.nPitchMin().Get(),
                     ntimepercentage.Get());
  }
  // Look-at offsets and distance, on every update: eased, or by convolution.
  template <typename Field>
  void FollowSpatial(Field field, float target, float nDeltaTime) {
    if (Property(kUseConvolutionTransitionsSpartial)) {
      // Convolution depends on the time step and the remaining gap, not on the elapsed time, so it
      // need not be finished when the transition is marked done.
      HANDLER_CALL_FOR(field, kDoConvolutionTransistion, field.Get(), target, nDeltaTime);
    } else {
      HANDLER_CALL_FOR(field, kCalcTransValPos, field.Get(), target, ntimepercentage.Get());
    }
  }

  // The yaw flags, and the two pitch flags, work as single choices: once one
  // is ticked the others grey out.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    // Both results are taken once before the loop; every entry is then judged against the same
    // state of the flags.
    tallyawflagsenabled = !AnyYawFlag();
    tallpitchflagsenabled = !Property(kPitch) && !Property(kPitchWorldSpace);
    for (i = 0; i < p.Size(); i = i + 1) {
      ScriptPropertyInstance entry = p[i.Get()];
      Filter(entry);
    }
    ScriptFunctionLocal<ScriptText> formatted;
    HANDLER_CALL_FOR(formatted, kGetEnumMemberNameFromValueFormattedBuiltin, "CAMERA_CHARACTER_DB",
                     Property(kCharacterCamID).Get());
    // If the enum value has no member name, the node is named with the prefix alone, since a
    // std::string must not be built from a null pointer.
    const char* member = formatted.Get().CStr();
    const std::string name = std::string(kNamePrefix) + (member ? member : "");
    PropertyOf(EntityRef(Self()), kNameProperty) = ScriptText(name.c_str());
  }
  void Filter(ScriptPropertyInstance entry) {
    const ScriptText name = entry.propertyname();
    // A value slider can be edited only while the flag that uses it is ticked.
    if (IsNamed(name, kPitchTo)) {
      entry.enabled() = Property(kPitch).Get();
    } else if (IsNamed(name, kYawCharacterRelativeBase)) {
      entry.enabled() = Property(kYawCharacterRelative).Get();
    } else if (IsNamed(name, kYawTwoCharacterRelativeBase)) {
      entry.enabled() = Property(kYawTwoCharacterRelative).Get();
    } else if (IsNamed(name, kYawInsideObjectConeHoldAngle)) {
      entry.enabled() = Property(kYawInsideObjectConeHold).Get();
    }
    for (const M::Property<bool>* flag : kYawFlags) {
      // The ticked flag itself stays enabled so that it can be unticked again. With
      // kYawCombatOnAttack ticked, for example, the other yaw flags are disabled until it is
      // cleared.
      if (IsNamed(name, *flag)) entry.enabled() = tallyawflagsenabled.Get() || Property(*flag).Get();
    }
    for (const M::Property<bool>* flag : {&kPitch, &kPitchWorldSpace}) {
      // The same rule for the pitch pair, kept apart from yaw so that one choice of each kind can
      // be combined.
      if (IsNamed(name, *flag)) entry.enabled() = tallpitchflagsenabled.Get() || Property(*flag).Get();
    }
  }
};

}  // namespace
}  // namespace cameracharactertransition

Script* RegisterCameraCharacterTransitionScript(int moduleIndex) {
  using namespace cameracharactertransition;
  // These lists give the script-side names and types of the functions' locals and are handed over
  // with the matching function entries below.
  const ScriptLocalDecl kConvolutionLocals[] = {{"nconvolution", "number"}, {"ret_ncurrent", "number"}};
  const ScriptLocalDecl kAngleLocals[] = {{"nsignedangle", "number"}, {"nactualto", "number"}, {"nhalfbell", "number"}};
  const ScriptLocalDecl kPosLocals[] = {{"nhalfbell", "number"}};
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CameraCharacterTransition", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                               // 0
          On<&Root::OnInitializeTransition>(kInitializeTransition),                       // 1
          On<&Root::OnUpdateTransitionValues>(kUpdateTransitionValues),                   // 2
          On<&Root::OnIsDone>(kIsDone),                                                   // 3
          On<&Root::OnUpdate>(kUpdate),                                                   // 4
          Function(kUpdateValues, kAccessPrivate),                                        // 5
          Function(kDoConvolutionTransistion, kConvolutionLocals, kAccessPrivate),        // 6
          Function(kDoConvolutionTransistionClip, kAccessPrivate),                        // 7
          Function(kCalcTransValAngle, kAngleLocals, kAccessPrivate),                     // 8
          Function(kCalcTransValPos, kPosLocals, kAccessPrivate),                         // 9
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),          // 10
      });
}
