// CameraModifierSinusShake (module 396): shakes that oscillate with their
// angular frequency and decay linearly to 0 over their time, summed as
// rotation angles about X, Y and Z. Its state runs from load on, on the real
// frame step (so shakes go on while the scene is paused).
#include <cmath>

#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/cameramodifierbase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace cameramodifiersinusshake {

// A shake request appends a record to one shared list and raises the active flag. On each frame
// the state's pass clears kShake, lets every listed record add its share and drops the records
// that have run out. The orientation query then turns that sum into a quaternion, so it answers
// with the result of the last pass. The state is entered once at initialisation and keeps looping,
// which is why a request has no state to start.
struct CameraModifierSinusShake : ScriptModule<CameraModifierSinusShake, CameraModifierBase> {};
using M = CameraModifierSinusShake;

const M::Property<bool> kDebug{"_tDebug:truth", nullptr,
                               "control=button|msg=command_debug_add_shake_modifier|caption=Debug add modifier|name=Add", 3};
const M::Property<float> kDebugTime{"_nDebugTime:number", nullptr, "control=slider|min=0.0|max=5.0|caption=debug time", 3};
const M::Property<float> kDebugTimeFactor{"_nDebugTimeFactor:number", nullptr,
                                          "control=slider|min=0.0|max=100.0|caption=debug time factor", 3};
const M::Property<float> kDebugSize{"_nDebugSize:number", nullptr, "control=slider|min=0.0|max=1.0|caption=debug size", 3};
const M::Property<int32_t> kDebugCount{"_iDebugCount:integer", "1", nullptr, 3};
const M::Property<Vector> kShake{"_vShake:vector", nullptr, nullptr, 3};
const M::Property<ScriptList<SinusShakeStruct>> kShakeList{"_SinusShakeStructList:list(SinusShakeStruct)", nullptr, nullptr, 3};

// The rotation by angle about one axis (sin(angle / 2) on it, cos as w).
Quat AxisRotation(int axis, float angle) {
  Quat q(0.0f, 0.0f, 0.0f, std::cos(angle / 2.0f));
  (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(angle / 2.0f);
  return q;
}

struct Functions : M::Functions<Functions> {
  // Shake i's share of this frame, then its clock on; true once it has run out.
  void SinusShake(ScriptReply<bool> out, int32_t i) {
    SinusShakeStruct e = Property(kShakeList)[i].Get();
    // A record whose duration is zero or negative also ends here, before the division by that
    // duration below.
    if (e.IsNull() || !(e.nModifierTime() > e.nTime())) {
      out = true;
      return;
    }
    // With a duration of 2 s, a clock of 0.5 s and a frequency of 10, the envelope is 0.75 and the
    // sine of 5 is about -0.96, giving about -0.72. At clock 0 the sine is 0, so a new shake
    // starts without a jump.
    const float nshake = (e.nModifierTime() - e.nTime()) / e.nModifierTime() * std::sin(e.nTimeFactor() * e.nTime());
    // The direction is not normalised, so its length is the shake's amplitude in radians.
    Property(kShake) = Property(kShake).Get() + Vector(e.vDirection()) * nshake;
    e.nTime() = e.nTime() + BuiltinValueOf(kRealTimePassedValue);
    out = false;
  }
};
constexpr ScriptFunctionRef<&Functions::SinusShake> kSinusShake{"SinusShake(i:integer):truth"};

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_DO(Pass());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void Pass() {
    // Cleared before the list is looked at, so the last shake leaves no residue once the list is
    // empty.
    Property(kShake) = Vector(0.0f, 0.0f, 0.0f);
    if (Property(kShakeList).Size() == 0) {
      // The flag falls one pass after the last record has gone: the pass that erases it still
      // leaves the flag raised, with a shake of zero.
      Property(cameramodifierbase::kIsActive) = false;
      return;
    }
    // The index moves on only past a record that stays. When the second of three is erased, i
    // remains 1 and the former third is handled next instead of being skipped.
    for (i = 0; i < Property(kShakeList).Size();) {
      bool finished = false;
      HANDLER_CALL_FOR(finished, kSinusShake, i.Get());
      if (finished) {
        Property(kShakeList).Erase(i.Get());
      } else {
        i = i.Get() + 1;
      }
    }
  }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(SinusShakeStruct, sinusshakestruct);
  SCRIPT_LOCAL(Quat, qrecoilorientation);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(Vector, dir);
  int Body() {
    SCRIPT_BEGIN;
    qrecoilorientation = Quat::Identity();
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    Property(cameramodifierbase::kModifierId) = cameralib::kModifierTypeShake;
    // Its curves run on the real step: its task too, also while the scene is paused.
    PropertyOf(EntityRef(Self()), kUseRealtimeProperty) = true;
    const EntityRef parent = PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get();
    HANDLER_SEND(parent, cameractrl::kRegisterModifier, EntityRef(Self()));
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnActivateModifier(float nModifierTime, Vector vDirection, float nTimeFactor) {
    ScriptFunctionLocal<SinusShakeStruct> shake;
    shake->nTime() = 0.0f;
    shake->nModifierTime() = nModifierTime;
    shake->vDirection() = vDirection;
    shake->nTimeFactor() = nTimeFactor;
    Property(kShakeList).PushBack(shake.Get());
    // Raised at once because the pass only ever lowers this flag.
    Property(cameramodifierbase::kIsActive) = true;
  }
  // qZ(-z) * qX(-x) * qY(-y), normalised when long enough.
  void OnGetShake(ScriptReply<Quat> out) {
    qrecoilorientation = Quat::Identity();
    const Vector v = Property(kShake);
    out = cameramodifier::NormalizedIfLong(AxisRotation(2, -v.z) * AxisRotation(0, -v.x) * AxisRotation(1, -v.y));
  }
  void OnDebugAddShake() {
    for (i = 0; i < Property(kDebugCount).Get(); i = i.Get() + 1) {
      float r[3] = {0.0f, 0.0f, 0.0f};
      for (float& v : r) CallFor(v, kRandNumberBuiltin);
      // Maps a draw of 0.5 to 0 and one of 0.75 to 0.5, so directions point both ways along each
      // axis.
      Vector d(2.0f * (r[0] - 0.5f), 2.0f * (r[1] - 0.5f), 2.0f * (r[2] - 0.5f));
      const float length = std::sqrt(d.LengthSquared());
      // Three draws of exactly 0.5 give no direction; the guard turns that into a shake of no size
      // instead of a division by zero.
      dir = length > 0.0f ? d / length : Vector(0.0f, 0.0f, 0.0f);
      // Sent as the ordinary activation message, so a debug shake takes the same path as a real
      // one.
      HANDLER_SEND(EntityRef(Self()), cameramodifier::kActivateShake, Property(kDebugTime).Get(),
                   dir.Get() * Property(kDebugSize).Get(), Property(kDebugTimeFactor).Get());
    }
  }
};

}  // namespace cameramodifiersinusshake

Script* RegisterCameraModifierSinusShakeScript(int moduleIndex) {
  using namespace cameramodifiersinusshake;
  const ScriptLocalDecl kShakeLocals[] = {{"nshake", "number"}};
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CameraModifierSinusShake", moduleIndex).Base("Node").Parent("CameraModifierBase"),
      {
          Override(RootBlock<Root>()),                                          // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                // 1
          On<&Root::OnActivateModifier>(cameramodifier::kActivateShake),        // 2
          On<&Root::OnGetShake>(cameramodifier::kGetShake),                     // 3
          StateBlock<StateActive>("StateActive"),                               // 4
          Function(kSinusShake, kShakeLocals, kAccessPrivate),                  // 5
          On<&Root::OnDebugAddShake>(cameramodifier::kDebugAddShake),           // 6
      });
}
