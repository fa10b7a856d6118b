// CameraModifierRecoil (module 395): recoil kicks that tilt the camera about
// its X axis and scale its field of view. Each kick ramps in over the
// blend-in time, then eases back until its tilt and field-of-view times run
// out; tilts add, factors multiply. At most one kick per 0.1 s of scene time
// is taken, and none while the node is disabled; the curves advance by the
// real frame step.
#include <cmath>

#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/cameramodifierbase_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace cameramodifierrecoil {

struct CameraModifierRecoil : ScriptModule<CameraModifierRecoil, CameraModifierBase> {};
using M = CameraModifierRecoil;

const M::Property<float> kBlendin{"_nBlendin:number", "-0.100000", nullptr, 3};                           // 2
const M::Property<float> kLastRecoilTime{"_nLastRecoilTime:number", "0.000000", nullptr, 3};               // 3
const M::Property<ScriptList<CameraRecoilStruct>> kRecoilList{"_CameraRecoilStructList:list(CameraRecoilStruct)",
                                                               nullptr, nullptr, 3};                        // 4
const M::Property<float> kTilt{"_nTilt:number", "0.000000", nullptr, 3};                                   // 5
const M::Property<float> kFovFactor{"_nFovFactor:number", "1.000000", nullptr, 3};                         // 6

const float kRecoilGate = 0.1f;
const float kAllowNextTime = -10000.0f;
const float kCurvePower = 1.5f;
const float kCurveInitPower = 1.0f;

struct Functions : M::Functions<Functions> {
  // One kick's share of this frame, then its clock on by the real step;
  // true once both parts have run out.
  void CamRecoil(ScriptReply<bool> out, CameraRecoilStruct recoil) {
    bool finished = true;
    const float t = recoil.nCurrentTime();
    const float s = Property(kBlendin);
    if (recoil.nMaxTiltTime() > t && recoil.nMaxTiltTime() > 0.0f) {
      finished = false;
      float p = 0.0f;
      HANDLER_CALL_FOR(p, mathlib::kPowerSmooth, t < 0.0f ? t / s : t / recoil.nMaxTiltTime(), kCurvePower, kCurveInitPower);
      Property(kTilt) = Property(kTilt).Get() + recoil.nMaxTiltAngle() * (1.0f - p);
    }
    if (recoil.nMaxFovTime() > t && recoil.nMaxFovTime() > 0.0f) {
      finished = false;
      float p = 0.0f;
      HANDLER_CALL_FOR(p, mathlib::kPowerSmooth, t < 0.0f ? t / s : t / recoil.nMaxFovTime(), kCurvePower, kCurveInitPower);
      Property(kFovFactor) = Property(kFovFactor).Get() * (p + recoil.nFovFactor() * (1.0f - p));
    }
    recoil.nCurrentTime() = t + BuiltinValueOf(kRealTimePassedValue);
    out = finished;
  }
};
constexpr ScriptFunctionRef<&Functions::CamRecoil> kCamRecoil{"CamRecoil(recoilStruct:CameraRecoilStruct):truth"};

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    Property(cameramodifierbase::kIsActive) = true;
    while (true) {
      Property(kTilt) = 0.0f;
      Property(kFovFactor) = 1.0f;
      if (Property(kRecoilList).Size() == 0) break;
      SCRIPT_DO(Pass());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Every pending kick once; finished ones leave the list.
  void Pass() {
    for (i = 0; i < Property(kRecoilList).Size();) {
      bool finished = false;
      HANDLER_CALL_FOR(finished, kCamRecoil, Property(kRecoilList)[i.Get()].Get());
      if (finished) {
        Property(kRecoilList).Erase(i.Get());
      } else {
        i = i.Get() + 1;
      }
    }
  }
  void OnExit() {
    Property(cameramodifierbase::kIsActive) = false;
    Property(kTilt) = 0.0f;
    Property(kFovFactor) = 1.0f;
  }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(CameraRecoilStruct, camerarecoil);
  SCRIPT_LOCAL(Quat, q);
  int Body() {
    SCRIPT_BEGIN;
    q = Quat::Identity();
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    Property(cameramodifierbase::kModifierId) = cameralib::kModifierTypeRecoil;
    // Its curves run on the real step: its task too, also while the scene is paused.
    PropertyOf(EntityRef(Self()), kUseRealtimeProperty) = true;
    const EntityRef parent = PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get();
    HANDLER_SEND(parent, cameractrl::kRegisterModifier, EntityRef(Self()));
  }
  void OnForceAllowNext() { Property(kLastRecoilTime) = kAllowNextTime; }
  void OnActivateModifier(float nTiltAngle, float nTiltTime, float nFovFactor, float nFovTime) {
    if (!PropertyOf(EntityRef(Self()), kEnabledProperty).Get()) return;
    const float now = WorldLibGameTime();
    if (!(now - Property(kLastRecoilTime).Get() > kRecoilGate)) return;
    Property(kLastRecoilTime) = now;
    ScriptFunctionLocal<CameraRecoilStruct> recoil;
    recoil->nMaxTiltTime() = nTiltTime;
    recoil->nMaxTiltAngle() = nTiltAngle;
    recoil->nMaxFovTime() = nFovTime;
    recoil->nFovFactor() = nFovFactor;
    recoil->nCurrentTime() = Property(kBlendin).Get();
    Property(kRecoilList).PushBack(recoil.Get());
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnGetTilt(ScriptReply<Quat> out) {
    const float half = Property(kTilt).Get() / 2.0f;
    out = Quat(std::sin(half), 0.0f, 0.0f, std::cos(half));
  }
  void OnGetFovFactor(ScriptReply<float> out) { out = Property(kFovFactor).Get(); }
};

}  // namespace cameramodifierrecoil

Script* RegisterCameraModifierRecoilScript(int moduleIndex) {
  using namespace cameramodifierrecoil;
  const ScriptLocalDecl kRecoilLocals[] = {{"tfinished", "truth"}, {"ndelta", "number"}, {"ndelta", "number"}};
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CameraModifierRecoil", moduleIndex).Base("Node").Parent("CameraModifierBase"),
      {
          Override(RootBlock<Root>()),                                         // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),               // 1
          On<&Root::OnForceAllowNext>(cameramodifier::kForceAllowNext),        // 2
          On<&Root::OnActivateModifier>(cameramodifier::kActivateRecoil),      // 3
          On<&Root::OnGetTilt>(cameramodifier::kGetTilt),                      // 4
          On<&Root::OnGetFovFactor>(cameramodifier::kGetFovFactor),            // 5
          StateBlock<StateActive>("StateActive"),                              // 6
          Function(kCamRecoil, kRecoilLocals, kAccessPrivate),                 // 7
      });
}
