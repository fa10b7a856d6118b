// FXLighting: a lightning storm. It strikes at random intervals, each strike
// placed at a fixed distance from the camera in a random direction within a
// slice of the sky and turned to face the camera, made of a random number of
// pulses of random length. During a pulse it sends a strength falling from
// the pulse's peak to 0 to one effect of each type every frame; the thunder
// gets one message per pulse.
#include <cmath>

#include "game/cameras/charactercamera_qrx.h"
#include "game/effects/fxlightningeffects_qrx.h"
#include "game/libraries/listlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "libs/toolbox/matrix44.h"

namespace fxlighting {

using namespace fxlightningeffects;

// Effects register with Root, which files them by type in the effect table. StateLightningStorm
// waits out a random gap, draws the strike's angles and calls GenerateLightning, which places the
// node, draws the pulse lengths and picks effects. StateFireLightning then plays those lengths one
// after the other. The stages share their results through the module's properties, not through
// arguments, so GenerateLightning has to run before StateFireLightning.
struct FXLighting : ScriptModule<FXLighting> {};
using M = FXLighting;

// Length of one pulse in seconds, drawn anew for each pulse between this and the maximum.
const M::Property<float> kLightingTimeMin{"m_nLightingTimeMin:number", nullptr,
                                          "control=slider|min=0.0|max=10.0|caption=LightingTimePulseMin (secs)", 3};
const M::Property<float> kLightingTimeMax{"m_nLightingTimeMax:number", nullptr,
                                          "control=slider|min=0.0|max=10.0|caption=LightingTimePulseMax (secs)", 3};
// Both ends count: 2 and 5 give two, three, four or five pulses.
const M::Property<int32_t> kPulsesMin{"m_iPulsesPrLightingMin:integer", nullptr,
                                      "control=slider|min=1|max=10|caption=PulsesPrLightingMin", 3};
const M::Property<int32_t> kPulsesMax{"m_iPulsesPrLightingMax:integer", nullptr,
                                      "control=slider|min=1|max=10|caption=PulsesPrLightingMax", 3};
// Range of the peak strength from the second pulse of a strike on. The first pulse has a peak of
// 1.
const M::Property<float> kRandomStrengthMin{"m_nRandomStrengthMin:number", nullptr,
                                            "control=slider|min=0.0|max=1.0|caption=RandomStrengthMin (percent)", 3};
const M::Property<float> kRandomStrengthMax{"m_nRandomStrengthMax:number", nullptr,
                                            "control=slider|min=0.0|max=1.0|caption=RandomStrengthMax (percent)", 3};
// The pitch and yaw ranges turn the light away from its saved orientation, again only from the
// second pulse on.
const M::Property<float> kRandomLightPitchMin{"m_nRandomLightPitchMin:number", nullptr,
                                              "control=slider|min=0.0|max=10.0|caption=m_nRandomLightPitchMin (degrees)", 3};
const M::Property<float> kRandomLightPitchMax{"m_nRandomLightPitchMax:number", nullptr,
                                              "control=slider|min=0.0|max=10.0|caption=m_nRandomLightPitchMax (degrees)", 3};
const M::Property<float> kRandomLightYawMin{"m_nRandomLightYawMin:number", nullptr,
                                            "control=slider|min=0.0|max=10.0|caption=m_nRandomLightYawMin (degrees)", 3};
const M::Property<float> kRandomLightYawMax{"m_nRandomLightYawMax:number", nullptr,
                                            "control=slider|min=0.0|max=10.0|caption=m_nRandomLightYawMax (degrees)", 3};
const M::Property<int32_t> kPulseFunction{"m_iPulseFunction:integer", nullptr,
                                          "control=autodropdown|items=LIGHTNING_PULSE_TYPE|caption=PulseFunction", 3};
// The five current effects are replaced together by PickEffects. Any of them may be null when no
// effect of its type has registered, so each use checks first.
const M::Property<EntityRef> kCurrentBillboard{"_eCurrentLightningBillboard:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kCurrentSound{"_eCurrentLightningSound:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kCurrentLight{"_eCurrentLight:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kCurrentGfx{"_eCurrentGFX:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kCurrentFlashSky{"_eCurrentFlashSky:entity", nullptr, nullptr, 0};
// The outer index is the effect type, the inner list holds the effects registered under it. The
// outer list grows only as types turn up, so it can be shorter than the number of types.
const M::Property<ScriptList<ScriptList<EntityRef>>> kEffectTable{"_eEffectTable:list(list(entity))", nullptr, nullptr, 0};
// One length in seconds for each pulse of the coming strike, in playing order.
const M::Property<ScriptList<float>> kPulseList{"_lLightningPulseList:list(number)", nullptr, nullptr, 0};
// Seconds left in the running pulse. At 0 or below, StateFireLightning moves on to the next one.
const M::Property<float> kLightingCounter{"_nLightingCounter:number", "0.000000", nullptr, 0};
// Set from the sender of the camera event. While it is null, Camera() asks the scene instead.
const M::Property<EntityRef> kCamera{"_ecamera:entity", nullptr, nullptr, 0};
// Base pitch and yaw are the centre of the slice of sky; the actual pair below is the direction
// drawn for the current strike.
const M::Property<float> kBasePitch{"_nBasePitch:number", nullptr, "control=slider|min=0.0|max=90.0|caption= _nPitch (degrees)", 0};
const M::Property<float> kBaseYaw{"_nBaseYaw:number", nullptr, "control=slider|min=0.0|max=360.0|caption= _nYaw (degrees)", 0};
const M::Property<float> kActualPitch{"_nActualPitch:number", nullptr, nullptr, 0};
const M::Property<float> kActualYaw{"_nActualYaw:number", nullptr, nullptr, 0};
// The full width of the slice, not the half: a base yaw of 90 with a slice of 60 gives strikes
// between 60 and 120 degrees.
const M::Property<float> kHorizontalSlice{"_nHorizontalSlice:number", nullptr,
                                          "control=slider|min=0.0|max=360.0|caption=HorizontalSlice (degrees)", 0};
const M::Property<float> kVerticalSlice{"_nVerticalSlice:number", nullptr,
                                        "control=slider|min=0.0|max=90.0|caption=VerticalSlice (degrees)", 0};
const M::Property<float> kFrequencyMin{"_nFrequencyMin:number", nullptr,
                                       "control=slider|min=0.0|max=10.0|caption=TimeBetweenLightningMin (sec)", 0};
const M::Property<float> kFrequencyMax{"_nFrequencyMax:number", nullptr,
                                       "control=slider|min=0.0|max=10.0|caption=TimeBetweenLightningMax (sec)", 0};
const M::Property<bool> kStartStormOnPlay{"_tStartStormOnPlay:truth", "false", "control=truth|caption=StartStormOnPlay", 0};
const M::Property<float> kDistanceFromCenter{"_nLightningDistanceFromCenter:number", nullptr,
                                             "control=slider|min=0.0|max=400.0|caption= LightningDistanceFromCenter (m)", 0};
const M::Property<bool> kTestFireLightningStorm{
    "_bTestFireLightningStorm:truth", nullptr,
    "control=button|name=TestLightningStorm|msg=command_start_lightning_storm|caption=TestFireLightningStorm", 0};
const M::Property<bool> kTestFireLightning{
    "_bTestFireLightning:truth", nullptr,
    "control=button|name=TestLightning|msg=command_test_fire_lightning|caption=TestLightning", 0};
const M::Property<bool> kTestFireLightningFull{
    "_bTestFireLightningFull:truth", nullptr,
    "control=button|name=TestLightningFull|msg=command_full_strength_lightning|caption=TestLightningFull", 0};
const M::Property<bool> kTestFireLightningFullOff{
    "_bTestFireLightningFullOff:truth", nullptr,
    "control=button|name=TestLightningFullOff|msg=command_full_strength_lightning_off|caption=TestLightningFullOff", 0};
// Remembers that the full strength test is on, so that switching it off without having switched it
// on does nothing.
const M::Property<bool> kFullStrengthOn{"_tFullStrengthOn:truth", "false", nullptr, 0};

namespace {

const int32_t kCameraActivatedEvent = 400;  // GAME_EVENT___CHARACTER_CAMERA_ACTIVATED
const int32_t kSceneActivatedEvent = 1;     // GAME_EVENT___SCENE_ACTIVATED
// A full turn in radians over a full turn in degrees: 90 degrees become about 1.5708.
const float kDegreesToRadians = 6.28318531f / 360.0f;

// The names of these four messages must match the msg= entries of the button properties above, or
// the buttons reach no handler.
constexpr ScriptMessage<void()> kStartLightningStorm{"command_start_lightning_storm"};
constexpr ScriptMessage<void()> kTestFire{"command_test_fire_lightning"};
constexpr ScriptMessage<void()> kFullStrength{"command_full_strength_lightning"};
constexpr ScriptMessage<void()> kFullStrengthOff{"command_full_strength_lightning_off"};
constexpr ScriptMessage<EntityRef()> kGetCurrentCamera{"GetCurrentCamera:entity"};
const ScriptNamedProperty<Quat> kLocalOrientOf{"localOrient:quaternion"};

// The orientation of a pitch and a yaw in degrees: a rotation by -pitch
// about X and one by -yaw about Y.
Quat PitchYaw(float pitchDegrees, float yawDegrees) {
  // A quaternion takes half the rotation angle, hence the 0.5. A pitch of 90 with a yaw of 0 gives
  // a = -45 degrees and the quaternion (-0.707, 0, 0, 0.707).
  const float a = -pitchDegrees * kDegreesToRadians * 0.5f;
  const float b = -yawDegrees * kDegreesToRadians * 0.5f;
  // The product of the X rotation and the Y rotation written out, in the order x, y, z, w. With
  // both angles at 0 it is the identity (0, 0, 0, 1).
  return Quat(std::sin(a) * std::cos(b), std::cos(a) * std::sin(b), std::sin(a) * std::sin(b),
              std::cos(a) * std::cos(b));
}

// The zero vector stands for "no direction". It avoids a division by zero, and
// SetOrientToFaceCamera tests for it.
Vector NormalisedOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

// The callers use the number as a fraction of a range, as in min + Draw() * (max - min).
float Draw() { return Builtin(kRandNumberBuiltin); }

}  // namespace

struct Functions : M::Functions<Functions> {
  // A random effect of type t; none when nothing registered under it.
  void PickEffectOfType(ScriptReply<EntityRef> out, int32_t iEffectTypeID) {
    // Cleared first, so that each early return below answers with no effect.
    out = EntityRef();
    const ScriptList<ScriptList<EntityRef>> table = Property(kEffectTable);
    if (iEffectTypeID < 0 || iEffectTypeID >= table.Size()) return;
    const ScriptList<EntityRef> effects = table[iEffectTypeID].Get();
    if (effects.Size() == 0) return;
    int32_t index = 0;
    // Every effect in the list is a candidate on each call, so the same one can come up several
    // times in a row.
    HANDLER_CALL_FOR(index, kRandIntegerBuiltin, effects.Size());
    if (index >= 0 && index < effects.Size()) out = effects[index].Get();
  }
  // Only declared here: its body calls through the function references, which can't be formed
  // before this struct is complete.
  void PickEffects();
  void GenerateLightningPulseList() {
    // The list is filled in place and not written back; StateFireLightning reads it through the
    // same property.
    const ScriptList<float> list = Property(kPulseList);
    list.Clear();
    int32_t low = Property(kPulsesMin).Get();
    int32_t high = Property(kPulsesMax).Get();
    // An inverted range counts as its lower end; a bounded count keeps a
    // wild setting from building a huge list.
    if (high < low) high = low;
    const int32_t kMostPulses = 100;
    int32_t n = low;
    if (high > low) {
      int32_t extra = 0;
      // The + 1 brings the upper end into the draw. With 2 and 5 the builtin gets 4, so an extra
      // of 0 to 3 makes 2 to 5 pulses. Equal ends skip the draw.
      HANDLER_CALL_FOR(extra, kRandIntegerBuiltin, high - low + 1);
      n = low + extra;
    }
    if (n > kMostPulses) n = kMostPulses;
    const float shortest = Property(kLightingTimeMin).Get();
    const float spread = Property(kLightingTimeMax).Get() - shortest;
    // With 0.1 and 0.3 a draw of 0.5 gives 0.2 s. Lengths of 0 or less are not filtered here but
    // passed over by SkipEmptyPulses. A count of 0 or less leaves the list empty.
    for (int32_t i = 0; i < n; ++i) list.PushBack(shortest + Draw() * spread);
  }
  void StopModeForceInitializeLocalRecursive() {
    const EntityRef self(Self());
    // The node's own handler puts the actual pitch and yaw back to the base values.
    HANDLER_SEND(self, kInitializeLocalMessage);
    // Goes over the direct children only; their own children are not visited.
    for (EntityRef child = PropertyOf(self, kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      HANDLER_SEND(child, kInitializeExternalMessage);
    }
  }
  void GenerateLightning();
  void RandomPitchYaw(EntityRef e, Quat qOldLocalLightningOrient) {
    if (!e.Get()) return;
    // With 2 and 6 degrees a draw of 0.25 gives an offset of 3 degrees.
    const float pitch = Property(kRandomLightPitchMin).Get() +
                        Draw() * (Property(kRandomLightPitchMax).Get() - Property(kRandomLightPitchMin).Get());
    const float yaw = Property(kRandomLightYawMin).Get() +
                      Draw() * (Property(kRandomLightYawMax).Get() - Property(kRandomLightYawMin).Get());
    // Built on the orientation passed in, not on the one the light has now, so repeated calls
    // don't add their offsets up.
    PropertyOf(e, kLocalOrientOf) = PitchYaw(pitch, yaw) * qOldLocalLightningOrient;
  }
  // The camera strikes are placed around: the followed one, else the scene's.
  EntityRef Camera() {
    EntityRef camera = Property(kCamera).Get();
    if (!camera.Get()) {
      const EntityRef scene = BuiltinValueOf(kSceneValue);
      // Without a scene, or if the scene has no camera to give, the result stays null and the
      // callers leave the node where it is.
      if (scene.Get()) Ask(camera, scene, kGetCurrentCamera);
    }
    return camera;
  }
  void SetOrientToFaceCamera() {
    const EntityRef camera = Camera();
    if (!camera.Get()) return;
    const EntityRef self(Self());
    // The three axes form a frame whose Z points from the node to the camera. As right is
    // perpendicular to world Y it stays level, which keeps the node free of roll. For a camera
    // straight along +Z, right is +X, up is +Y and the result is the identity.
    const Vector look = NormalisedOrZero(PropertyOf(camera, kWorldPosProperty).Get() - PropertyOf(self, kWorldPosProperty).Get());
    const Vector right = NormalisedOrZero(Vector(0.0f, 1.0f, 0.0f).Cross(look));
    const Vector up = NormalisedOrZero(look.Cross(right));
    // A camera straight above or below (or on the node) gives no frame.
    if (right.LengthSquared() == 0.0f) return;
    const float rows[16] = {right.x, right.y, right.z, 0.0f, up.x, up.y, up.z, 0.0f,
                            look.x,  look.y,  look.z,  0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    PropertyOf(self, kWorldOrientProperty) = Quat::FromMatrix(Matrix44(rows));
  }
  void SetLightingPosition();
  void CalcOrient() {
    PropertyOf(EntityRef(Self()), kWorldOrientProperty) = PitchYaw(Property(kActualPitch).Get(), Property(kActualYaw).Get());
  }
  // Steps back from the camera along the node's own Z axis, so the orientation from CalcOrient
  // must already be set. With pitch and yaw at 0 and a distance of 100, the node ends up at the
  // camera's position less 100 in Z.
  void CalcWorldPos() {
    const EntityRef camera = Camera();
    if (!camera.Get()) return;
    const EntityRef self(Self());
    const Vector at = PropertyOf(camera, kWorldPosProperty).Get();
    PropertyOf(self, kWorldPosProperty) = at;
    const Vector axis = PropertyOf(self, kWorldOrientProperty).Get().Rotate(Vector(0.0f, 0.0f, 1.0f));
    PropertyOf(self, kWorldPosProperty) = at - axis * Property(kDistanceFromCenter).Get();
  }
};

// The references take the addresses of members, so they stand after the struct and before the
// bodies that call through them.
constexpr ScriptFunctionRef<&Functions::PickEffects> kPickEffects{"PickEffects()"};
constexpr ScriptFunctionRef<&Functions::PickEffectOfType> kPickEffectOfType{"PickEffectOfType(iEffectTypeID:integer):entity"};
constexpr ScriptFunctionRef<&Functions::GenerateLightningPulseList> kGenerateLightningPulseList{"GenerateLightningPulseList()"};
constexpr ScriptFunctionRef<&Functions::StopModeForceInitializeLocalRecursive> kStopModeForceInitializeLocalRecursive{
    "StopModeForceInitializeLocalRecursive()"};
constexpr ScriptFunctionRef<&Functions::GenerateLightning> kGenerateLightning{"GenerateLightning()"};
constexpr ScriptFunctionRef<&Functions::RandomPitchYaw> kRandomPitchYaw{
    "RandomPitchYaw(e:entity,qOldLocalLightningOrient:quaternion)"};
constexpr ScriptFunctionRef<&Functions::SetOrientToFaceCamera> kSetOrientToFaceCamera{"SetOrientToFaceCamera()"};
constexpr ScriptFunctionRef<&Functions::SetLightingPosition> kSetLightingPosition{"SetLightingPosition()"};
constexpr ScriptFunctionRef<&Functions::CalcOrient> kCalcOrient{"CalcOrient()"};
constexpr ScriptFunctionRef<&Functions::CalcWorldPos> kCalcWorldPos{"CalcWorldPos()"};

// Each type is drawn on its own. This runs for every strike and again at the start of every pulse,
// so the pulses of one strike can show on different effects.
void Functions::PickEffects() {
  HANDLER_CALL_FOR(Property(kCurrentBillboard), kPickEffectOfType, kEffectBillboard);
  HANDLER_CALL_FOR(Property(kCurrentSound), kPickEffectOfType, kEffectSound);
  HANDLER_CALL_FOR(Property(kCurrentLight), kPickEffectOfType, kEffectLight);
  HANDLER_CALL_FOR(Property(kCurrentGfx), kPickEffectOfType, kEffectGfx);
  HANDLER_CALL_FOR(Property(kCurrentFlashSky), kPickEffectOfType, kEffectFlashSky);
}

// Places the node without turning it to the camera afterwards. OnFullStrength makes that last step
// itself.
void Functions::SetLightingPosition() {
  HANDLER_CALL(kCalcOrient);
  HANDLER_CALL(kCalcWorldPos);
}

// The order matters: the position is derived from the drawn orientation, and facing the camera
// needs the final position and overwrites that orientation.
void Functions::GenerateLightning() {
  HANDLER_CALL(kCalcOrient);
  HANDLER_CALL(kCalcWorldPos);
  HANDLER_CALL(kSetOrientToFaceCamera);
  HANDLER_CALL(kGenerateLightningPulseList);
  HANDLER_CALL(kPickEffects);
}

namespace {

// Sends a strength to an effect when there is one.
template <typename C>
void Pulse(C& c, const EntityRef& effect, float strength) {
  if (effect.Get()) c.Send(effect, kReceivePulseValue, strength);
}

// Plays one strike from the pulse list. The storm runs it as a latent call, OnTestFire enters it
// directly; both call GenerateLightning before it.
struct StateFireLightning : M::Block<StateFireLightning> {
  // Index of the next pulse to start, not of the running one: StartPulse raises it as soon as the
  // pulse has begun.
  SCRIPT_LOCAL(int32_t, ipulses);
  // Length of the running pulse. It is 0 until the first pulse starts, which StartPulse and OnExit
  // use as a mark.
  SCRIPT_LOCAL(float, npulselength);
  SCRIPT_LOCAL(float, nstrength);
  SCRIPT_LOCAL(float, nmultiplier);
  SCRIPT_LOCAL(Quat, qsavedorient);

  int Body() {
    SCRIPT_BEGIN;
    ipulses = 0;
    npulselength = 0.0f;
    nstrength = 1.0f;
    nmultiplier = 1.0f;
    qsavedorient = Quat();
    // An expired counter sends the first turn of the loop straight to StartPulse. A value left
    // over from an interrupted strike would delay it.
    Property(kLightingCounter) = 0.0f;
    while (true) {
      if (Property(kLightingCounter).Get() <= 0.0f) {
        SkipEmptyPulses();
        if (ipulses.Get() >= Property(kPulseList).Size()) {
          // The loop itself sends only strengths taken while time was left in the pulse, so the
          // closing 0 has to be sent here.
          SendToShown(0.0f);
          SCRIPT_END_BLOCK(StateFireLightning);
        }
        StartPulse();
      }
      // Sent before time is taken off, so the first frame shows the full peak. A pulse of 0.5 s at
      // frames of 0.125 s and a multiplier of 1 sends 1, 0.75, 0.5 and 0.25; on the next frame the
      // counter is 0 and the following pulse starts at once.
      SendToShown(nstrength.Get());
      Property(kLightingCounter) = Property(kLightingCounter).Get() - BuiltinValueOf(kTimePassedValue);
      // The division holds because SkipEmptyPulses lets only lengths above 0 through to
      // StartPulse.
      nstrength = Property(kLightingCounter).Get() / npulselength.Get() * nmultiplier.Get();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // A pulse without length has no fall to show: it is passed over.
  void SkipEmptyPulses() {
    // Negative lengths are passed over as well: with 0, -0.1 and 0.2 in the list, the index stops
    // at 2. If nothing playable is left it ends at the list's size, which closes the strike.
    const ScriptList<float> list = Property(kPulseList);
    while (ipulses.Get() < list.Size() && !(list[ipulses.Get()].Get() > 0.0f)) ipulses = ipulses.Get() + 1;
  }
  void StartPulse() {
    const float length = Property(kPulseList)[ipulses.Get()].Get();
    Property(kLightingCounter) = length;
    // Must be read before the new length is stored below. Started pulses have lengths above 0, so
    // 0 can only mean that none has started.
    const bool first = npulselength.Get() == 0.0f;
    npulselength = length;
    HANDLER_CALL(kPickEffects);
    const EntityRef light = Property(kCurrentLight).Get();
    if (first) {
      if (light.Get()) qsavedorient = PropertyOf(light, kLocalOrientOf).Get();
    } else {
      // With 0.4 and 0.8 a draw of 0.5 makes this pulse peak at 0.6.
      nmultiplier = Property(kRandomStrengthMin).Get() +
                    Draw() * (Property(kRandomStrengthMax).Get() - Property(kRandomStrengthMin).Get());
      // Every turn starts from the saved orientation, so the light swings around it instead of
      // drifting further with each pulse.
      HANDLER_CALL(kRandomPitchYaw, light, qsavedorient.Get());
    }
    // The counter has just been set to the full length, so this equals the multiplier, the peak of
    // the pulse.
    nstrength = Property(kLightingCounter).Get() / npulselength.Get() * nmultiplier.Get();
    // The sound gets its one message here and is left out of SendToShown, which runs every frame.
    Pulse(*this, Property(kCurrentSound).Get(), nstrength.Get());
    ipulses = ipulses.Get() + 1;
  }
  void SendToShown(float strength) {
    Pulse(*this, Property(kCurrentBillboard).Get(), strength);
    Pulse(*this, Property(kCurrentLight).Get(), strength);
    Pulse(*this, Property(kCurrentGfx).Get(), strength);
    Pulse(*this, Property(kCurrentFlashSky).Get(), strength);
  }
  // The light gets back the orientation it had before its first pulse (a
  // strike that never started a pulse leaves it alone).
  void OnExit() {
    const EntityRef light = Property(kCurrentLight).Get();
    if (light.Get() && npulselength.Get() > 0.0f) PropertyOf(light, kLocalOrientOf) = qsavedorient.Get();
  }
};

// Repeats strikes for as long as the state is active. The gap is counted in the frames on which
// this loop runs.
struct StateLightningStorm : M::Block<StateLightningStorm> {
  SCRIPT_LOCAL(float, ntimesincelast);
  SCRIPT_LOCAL(float, nwait);
  SCRIPT_LOCAL(bool, tfire);

  int Body() {
    SCRIPT_BEGIN;
    ntimesincelast = 0.0f;
    // With no wait set, the first strike comes on the first frame that has any time passed.
    nwait = 0.0f;
    tfire = false;
    while (true) {
      ntimesincelast = ntimesincelast.Get() + BuiltinValueOf(kTimePassedValue);
      if (nwait.Get() < ntimesincelast.Get()) {
        DrawStrike();
      } else {
        tfire = false;
      }
      if (tfire.Get()) {
        // Uses the angles DrawStrike has just stored, and leaves the pulse list and the placed
        // node for the state called next.
        SCRIPT_CALL(kGenerateLightning);
        SCRIPT_CALL_LATENT(StateFireLightning);
        tfire = false;
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void DrawStrike() {
    ntimesincelast = 0.0f;
    tfire = true;
    const float v = Property(kVerticalSlice).Get();
    const float h = Property(kHorizontalSlice).Get();
    // Half the slice is taken off to centre the range on the base. With a base of 40, a slice of
    // 20 and a draw of 0.75 the pitch is 40 + 15 - 10 = 45.
    Property(kActualPitch) = Property(kBasePitch).Get() + Draw() * v - v * 0.5f;
    Property(kActualYaw) = Property(kBaseYaw).Get() + Draw() * h - h * 0.5f;
    // The wait before the next strike: 2 and 6 with a draw of 0.5 give 4 s.
    nwait = Property(kFrequencyMin).Get() + Draw() * (Property(kFrequencyMax).Get() - Property(kFrequencyMin).Get());
  }
};

// Holds the handlers that do not depend on the storm; its body only waits.
struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnAddEffect(EntityRef effect) {
    if (!effect.Get()) return;
    const int32_t t = PropertyOf(effect, kEventType).Get();
    // A type outside the enumeration would grow the table without bound.
    if (t < 0 || t >= kEffectTypeCount) return;
    const ScriptList<ScriptList<EntityRef>> table = Property(kEffectTable);
    // The table must reach index t before the next line uses it. An effect that registers twice is
    // listed twice and so is drawn more often.
    if (table.Size() <= t) HANDLER_CALL(listlib::kEntityListListExpand, table, t);
    table[t].Get().PushBack(effect);
  }
  void OnInitializeLocal() {
    // Starts at the centre of the slice, so a test strike has a direction before any storm has
    // drawn one.
    Property(kActualPitch) = Property(kBasePitch).Get();
    Property(kActualYaw) = Property(kBaseYaw).Get();
  }
  void OnInitializeExternal() {
    const EntityRef ctrl = ::GameEventLibGameEventCtrl();
    // Without the event controller the storm cannot start by itself on play. The start message and
    // the tests still work, with the scene's camera.
    if (!ctrl.Get()) return;
    const EntityRef self(Self());
    HANDLER_SEND(ctrl, gameeventctrl::kRegisterGameEventListener, kCameraActivatedEvent, self);
    HANDLER_SEND(ctrl, gameeventctrl::kRegisterGameEventListener, kSceneActivatedEvent, self);
  }
  void OnDeinitialize() {
    const EntityRef ctrl = ::GameEventLibGameEventCtrl();
    if (ctrl.Get()) HANDLER_SEND(ctrl, gameeventctrl::kUnregister, EntityRef(Self()));
  }
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef) {
    if (iEventId == kCameraActivatedEvent) {
      // A camera event without a sender clears the stored camera, which brings back the scene's
      // camera.
      Property(kCamera) = eSender.Get() ? PropertyOf(eSender, charactercamera::kCamera).Get() : EntityRef();
    } else if (iEventId == kSceneActivatedEvent && Property(kStartStormOnPlay).Get()) {
      HANDLER_ENTER_STATE(StateLightningStorm);
    }
  }
  void OnStartLightningStorm() { HANDLER_ENTER_STATE(StateLightningStorm); }
  void OnTestFire() {
    HANDLER_CALL(kGenerateLightning);
    // An empty list would make a strike without pulses, so the state is not entered.
    if (Property(kPulseList).Size() > 0) HANDLER_ENTER_STATE(StateFireLightning);
  }
  void OnFullStrength() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    if (scene.Get() && PropertyOf(scene, kPlayModeProperty).Get() == kPlayModeStopped) {
      // With play mode stopped the node keeps its place: only the initialization is repeated, and
      // nothing is positioned around a camera.
      HANDLER_CALL(kStopModeForceInitializeLocalRecursive);
    } else {
      HANDLER_CALL(kSetLightingPosition);
      HANDLER_CALL(kSetOrientToFaceCamera);
    }
    HANDLER_CALL(kPickEffects);
    Property(kFullStrengthOn) = true;
    // Full strength is sent once and not faded. It stays until OnFullStrengthOff, as no state
    // counts it down.
    Pulse(*this, Property(kCurrentSound).Get(), 1.0f);
    Pulse(*this, Property(kCurrentBillboard).Get(), 1.0f);
    Pulse(*this, Property(kCurrentLight).Get(), 1.0f);
    const EntityRef gfx = Property(kCurrentGfx).Get();
    if (gfx.Get()) HANDLER_SEND(gfx, kLightningFullTest, 1.0f);
  }
  void OnFullStrengthOff() {
    if (!Property(kFullStrengthOn).Get()) return;
    Property(kFullStrengthOn) = false;
    const EntityRef light = Property(kCurrentLight).Get();
    const EntityRef billboard = Property(kCurrentBillboard).Get();
    // The light and the billboard are switched off through their enabled property, while the GFX
    // effect gets a strength of 0 by the message that turned it on.
    if (light.Get()) PropertyOf(light, kEnabledProperty) = false;
    if (billboard.Get()) PropertyOf(billboard, kEnabledProperty) = false;
    const EntityRef gfx = Property(kCurrentGfx).Get();
    if (gfx.Get()) HANDLER_SEND(gfx, kLightningFullTest, 0.0f);
  }
};

}  // namespace
}  // namespace fxlighting

Script* RegisterFXLightingScript(int moduleIndex) {
  using namespace fxlighting;
  // The enumeration at the end supplies the dropdown of m_iPulseFunction with its single item.
  return RegisterScriptModule<FXLighting>(
      ScriptModuleHeader("FXLighting", moduleIndex).Base("PivotNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnAddEffect>(kAddEffect),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnDeinitialize>(kDeinitializeMessage),
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),
          On<&Root::OnStartLightningStorm>(kStartLightningStorm),
          On<&Root::OnTestFire>(kTestFire),
          On<&Root::OnFullStrength>(kFullStrength),
          On<&Root::OnFullStrengthOff>(kFullStrengthOff),
          Function(kPickEffects, kAccessPrivate),
          Function(kPickEffectOfType, kAccessPrivate),
          Function(kGenerateLightningPulseList, kAccessPrivate),
          Function(kStopModeForceInitializeLocalRecursive, kAccessPrivate),
          Function(kGenerateLightning, kAccessPrivate),
          Function(kRandomPitchYaw, kAccessPrivate),
          Function(kSetOrientToFaceCamera, kAccessPrivate),
          Function(kSetLightingPosition, kAccessPrivate),
          Function(kCalcOrient, kAccessPrivate),
          Function(kCalcWorldPos, kAccessPrivate),
          StateBlock<StateLightningStorm>("StateLightningStorm", kAccessPrivate),
          StateBlock<StateFireLightning>("StateFireLightning", kAccessPrivate),
      },
      {{"LIGHTNING_PULSE_TYPE", "LIGHTNING_PULSE_TYPE___PARABLE", 0}});
}
