// ClothWind_Prototype: a wind zone that blows on the cloths of the
// characters inside its sphere, with a direction and strength that wander
// at random, and a field of rain particles around the camera (shown as
// debug lines only). The node turns to face the wind; the wind blows along
// its local z axis.
#include <algorithm>
#include <cmath>

#include "game/common/stublibraries.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"

namespace clothwind_prototype {

// Keeps a wind angle and strength that drift between random targets and applies them to cloths and
// to simulated raindrops. StateMain runs the loop: ChangeAndBlend sets the current values and
// turns the node, and after a frame's wait BlowOnCloths, UpdateRain and SpawnRain use them. All
// three get the wind from GetAccel, which takes the direction from the node's orientation, so the
// node must be turned first. One clock, ntime, drives both the blend towards a target and the
// chance of the next change.
struct ClothWindPrototype : ScriptModule<ClothWindPrototype> {};
using CW = ClothWindPrototype;

// Lower end of the gust factor in GetAccel, which adds a random number to it.
const CW::Property<float> kBase{"_nBase:number", "4.000000", "control=slider|min=0.0|max=10.0", 3};
const CW::Property<float> kMinStrength{"_nMinStrength:number", "8.000000", "control=slider|min=0.0|max=100.0", 3};
const CW::Property<float> kMaxStrength{"_nMaxStrength:number", "20.000000", "control=slider|min=0.0|max=100.0", 3};
// Time after a change during which no new one can begin.
const CW::Property<float> kChangeDelay{ScriptPropertyId{0x20272459u}, "5.000000", "control=string", 3};  // _nChangeDelay
// Time over which the chance of a change, tested once per frame, climbs from 0 to 1.
const CW::Property<float> kChangeRampTime{ScriptPropertyId{0xA2D37B94u}, "20.000000", "control=string", 3};  // _nChangeRampTime
const CW::Property<float> kSwitchTimeMin{"_nSwitchTimeMin:number", "1.000000", "control=string", 3};
const CW::Property<float> kSwitchTimeMax{"_nSwitchTimeMax:number", "6.000000", "control=string", 3};
// Governs the drawing only; the drops are spawned and moved either way.
const CW::Property<bool> kParticles{"_tParticles:truth", "false", "control=truth", 3};
const CW::Property<int32_t> kNumParticles{"_iNumParticles:integer", "200", "control=string", 3};
const CW::Property<int32_t> kParticlesPerFrame{"_iParticlesPerFrame:integer", "10", "control=string", 3};

constexpr ScriptMessage<EntityRef()> kGetCurrentCamera{"GetCurrentCamera:entity"};
constexpr ScriptMessage<void(Vector, float, bool, int32_t, int32_t, ScriptList<EntityRef>)> kQuerySphere{
    "QuerySphere(pos:vector,radius:number,useMasks:truth,nodeMask:integer,pivotSheetMask:integer,"
    "result:list(Entity))"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
constexpr ScriptMessage<Vector(Vector)> kConvertFromWorldSpace{"convertfromworldspace(vector):vector"};
constexpr ScriptMessage<void(Vector)> kSetExternalAcceleration{"SetExternalAcceleration(vector)"};
constexpr ScriptMessage<void(Vector, Vector, float, int32_t)> kAnnotateLine{"AnnotateLine(vector,vector,number,integer)"};
const ScriptNamedProperty<float> kRadiusProperty{"radius:number"};
const ScriptNamedProperty<float> kDensityProperty{"density:number"};
const ScriptNamedProperty<Vector> kGravityProperty{"gravity:vector"};

const float kPi = 3.1415927f;
const float kRainRadius = 20.0f;
const float kRainAhead = 10.0f;
const float kRainHeight = 20.0f;
const float kRainWindShare = 0.1f;
const float kRainLineTime = 0.03f;
const int32_t kRainColour = 4;

struct Functions : CW::Functions<Functions> {
  void GetAccel(ScriptReply<Vector> out, float nStrength) {
    // A new random number is drawn on every call, so two cloths in the same frame get slightly
    // different gusts. With a base of 4 and a strength of 10, the wind is between 40 and 50.
    const float r = Property(kBase) + Builtin(kRandNumberBuiltin);
    Vector wind(0.0f, 0.0f, r * nStrength);
    // The wind is built along local z and turned by the node, so ChangeAndBlend steers it through
    // the orientation alone.
    HANDLER_ASK(wind, EntityRef(Self()), kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, r * nStrength));
    out = wind;
  }
  void GetRainAccel(ScriptReply<Vector> out, float nStrength) {
    Vector wind(0.0f, 0.0f, 0.0f);
    HANDLER_CALL_FOR(wind, kGetAccel, nStrength);
    // Rain feels full gravity but a tenth of the wind: a wind of 40 adds 4. The GetAccel call
    // above draws its own gust, separate from those of the cloths.
    out = PropertyOf(WorldLibPhysicsSimulation(), kGravityProperty).Get() + wind * kRainWindShare;
  }
  static constexpr ScriptFunctionRef<&Functions::GetAccel> kGetAccel{"GetAccel(nStrength:number):vector"};
  static constexpr ScriptFunctionRef<&Functions::GetRainAccel> kGetRainAccel{"GetRainAccel(nStrength:number):vector"};
};

struct StateMain : CW::Block<StateMain> {
  // Runs parallel to vvelocitylist: one index means one drop in both, so entries must be added and
  // erased in pairs.
  SCRIPT_LOCAL(ScriptList<Vector>, vparticlelist);
  SCRIPT_LOCAL(ScriptList<Vector>, vvelocitylist);
  // The old and new values are the two ends of the current blend; nangle and nstrength are the
  // results in between.
  SCRIPT_LOCAL(float, noldstrength);
  SCRIPT_LOCAL(float, nnewstrength);
  SCRIPT_LOCAL(float, noldangle);
  SCRIPT_LOCAL(float, nnewangle);
  SCRIPT_LOCAL(float, nswitchtime);
  SCRIPT_LOCAL(float, nangle);
  SCRIPT_LOCAL(float, nstrength);
  // Time since the last change began. Setting it to 0 restarts the blend and the delay together.
  SCRIPT_LOCAL(float, ntime);
  SCRIPT_LOCAL(float, nprob);
  SCRIPT_LOCAL(float, nblend);
  SCRIPT_LOCAL(ScriptList<EntityRef>, elist);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, j);
  SCRIPT_LOCAL(Vector, vlocal);
  SCRIPT_LOCAL(EntityRef, ecam);
  SCRIPT_LOCAL(float, nrainradius);
  SCRIPT_LOCAL(Vector, vcenter);
  SCRIPT_LOCAL(Vector, v);

  int Body() {
    SCRIPT_BEGIN;
    noldstrength = 0.0f;
    nnewstrength = 0.0f;
    noldangle = 0.0f;
    nnewangle = 0.0f;
    nswitchtime = 1.0f;
    nangle = 0.0f;
    nstrength = 0.0f;
    // Starts the clock at the end of the ramp, so that with the defaults the first pass has a
    // chance of (25 - 5) / 20 = 1 and picks a wind at once instead of staying calm through the
    // delay.
    ntime = Property(kChangeRampTime) + Property(kChangeDelay);
    while (true) {
      // The blend is still 0 in the pass that picks a new target, so the wind leaves its old value
      // gradually from the next pass on.
      ChangeAndBlend();
      SCRIPT_WAIT_FRAME();
      BlowOnCloths();
      UpdateRain();
      SpawnRain();
      ntime = ntime + BuiltinValueOf(kTimePassedValue);
    }
    SCRIPT_END;
  }

  // Maps the builtin random number, taken as lying in 0..1, to low..high.
  float RandomIn(float low, float high) {
    float out = low;
    this->CallFor(out, mathlib::kMapIntervalToInterval, Builtin(kRandNumberBuiltin), 0.0f, 1.0f, low, high);
    return out;
  }
  // A change never starts within the delay; after it the chance rises to 1
  // over the ramp time (at once for a ramp time of 0).
  void ChangeAndBlend() {
    const float delay = Property(kChangeDelay);
    const float ramp = Property(kChangeRampTime);
    if (ntime > delay) {
      // With a delay of 5 and a ramp of 20, a clock of 15 gives 0.5. As the test is repeated every
      // frame, a change usually comes long before the ramp is over.
      nprob = ramp > 0.0f ? (ntime - delay) / ramp : 1.0f;
      if (nprob >= Builtin(kRandNumberBuiltin)) {
        // The blend starts from the current angle, not from the former target. A switch time of up
        // to 6 can outlast the delay of 5, so a change may arrive in mid-blend, and this keeps the
        // wind from jumping.
        noldangle = nangle.Get();
        nnewangle = RandomIn(-kPi, kPi);
        noldstrength = nstrength.Get();
        nnewstrength = RandomIn(Property(kMinStrength), Property(kMaxStrength));
        nswitchtime = RandomIn(Property(kSwitchTimeMin), Property(kSwitchTimeMax));
        ntime = 0.0f;
      }
    }
    // Clamped so that the target is held once the switch time has passed. A switch time of 0 or
    // less goes to the target at once.
    nblend = nswitchtime > 0.0f ? std::min(std::max(ntime / nswitchtime, 0.0f), 1.0f) : 1.0f;
    // The angle is blended as a plain number, so going from -3 to 3 turns through 0 and not across
    // pi.
    nangle = nblend * nnewangle + (1.0f - nblend) * noldangle;
    nstrength = nblend * nnewstrength + (1.0f - nblend) * noldstrength;
    // A rotation about y is stored with the sine and cosine of half its angle. For nangle = pi /
    // 2, half is -pi / 4 and the quaternion is about (0, -0.71, 0, 0.71).
    const float half = -nangle / 2.0f;
    PropertyOf(EntityRef(Self()), kWorldOrientProperty) = Quat(0.0f, std::sin(half), 0.0f, std::cos(half));
  }

  // The query appends to the list it is given: the list is emptied first,
  // so each character in the sphere gets the wind once per frame.
  void BlowOnCloths() {
    const EntityRef self(Self());
    ScriptList<EntityRef> inside = elist;
    // Clearing through this copy also empties elist, which is the list handed to the query.
    inside.Clear();
    HANDLER_SEND(BuiltinValueOf(kSceneValue), kQuerySphere, PropertyOf(self, kWorldPosProperty).Get(),
                 PropertyOf(self, kRadiusProperty).Get(), true, -1, -1, elist);
    const ScriptList<EntityRef> found = elist;
    for (int32_t e = 0; e < found.Size(); ++e) {
      const EntityRef character = found[e];
      bool isCharacter = false;
      HANDLER_ASK(isCharacter, character, kIsOfTypeMessage, "Character");
      // Other entities in the sphere are passed over before their physics body is read.
      if (!isCharacter) continue;
      const EntityRef body = PropertyOf(character, kPhysicsProperty).Get();
      const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty);
      for (int32_t a = 0; a < actors.Size(); ++a) HANDLER_DO(Blow(actors[a]));
    }
  }
  void Blow(const EntityRef& actor) {
    Vector wind(0.0f, 0.0f, 0.0f);
    HANDLER_CALL_FOR(wind, Functions::kGetAccel, nstrength.Get());
    bool isCloth = false;
    HANDLER_ASK(isCloth, actor, kIsOfTypeMessage, "Cloth");
    // A character's actors may be of other kinds; the message goes to cloths alone.
    if (!isCloth) return;
    const float density = PropertyOf(actor, kDensityProperty).Get();
    // Dividing by the density makes heavier cloth react less: a wind of 40 gives 20 at density 2
    // and 80 at density 0.5. A density of 0 gives no acceleration instead of a division by zero.
    HANDLER_SEND(actor, kSetExternalAcceleration, wind * (density != 0.0f ? 1.0f / density : 0.0f));
  }

  void UpdateRain() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    ScriptList<Vector> particles = vparticlelist;
    ScriptList<Vector> velocities = vvelocitylist;
    int32_t p = 0;
    while (p < particles.Size() && p < velocities.Size()) {
      Vector accel(0.0f, 0.0f, 0.0f);
      HANDLER_CALL_FOR(accel, Functions::kGetRainAccel, nstrength.Get());
      // The velocity is advanced first and the position then uses the new one, so gravity acts on
      // a drop from its first step.
      const Vector velocity = static_cast<Vector>(velocities[p]) + accel * dt;
      const Vector at = static_cast<Vector>(particles[p]) + velocity * dt;
      velocities[p] = velocity;
      particles[p] = at;
      Vector local = at;
      HANDLER_ASK(local, EntityRef(Self()), kConvertFromWorldSpace, at);
      // A drop ends when it falls below the node's own local height 0, not at any ground surface.
      if (local.y < 0.0f) {
        // Both lists lose the same index, and p stays where it is because the next drop has moved
        // into this slot; advancing here would skip it.
        particles.Erase(p);
        velocities.Erase(p);
        continue;
      }
      if (Property(kParticles)) {
        HANDLER_SEND(BuiltinValueOf(kSceneValue), kAnnotateLine, at, at + velocity * kRainLineTime, 0.0f, kRainColour);
      }
      ++p;
    }
  }

  void SpawnRain() {
    ScriptList<Vector> particles = vparticlelist;
    ScriptList<Vector> velocities = vvelocitylist;
    const int32_t most = Property(kNumParticles);
    const int32_t perFrame = Property(kParticlesPerFrame);
    // Limited per frame and in total. With 10 per frame and at most 200, an empty field fills in
    // about 20 frames, and erased drops are replaced at the same rate.
    for (int32_t n = 0; n < perFrame && particles.Size() < most; ++n) {
      HANDLER_ASK(ecam, BuiltinValueOf(kSceneValue), kGetCurrentCamera);
      nrainradius = kRainRadius;
      Vector centre(0.0f, 0.0f, kRainAhead);
      HANDLER_ASK(centre, ecam.Get(), kConvertToWorldSpaceMessage, Vector(0.0f, 0.0f, kRainAhead));
      // The height is replaced after the conversion, so looking up or down does not change it: a
      // camera at height 2 spawns drops at 22.
      centre.y = PropertyOf(ecam.Get(), kWorldPosProperty).Get().y + kRainHeight;
      vcenter = centre;
      // x and z are drawn independently, so the drops fill a square reaching 20 to each side of
      // the centre, not a disc.
      const float x = RandomIn(centre.x - nrainradius, centre.x + nrainradius);
      const float z = RandomIn(centre.z - nrainradius, centre.z + nrainradius);
      v = Vector(x, centre.y, z);
      Vector start(0.0f, 0.0f, 0.0f);
      HANDLER_CALL_FOR(start, Functions::kGetAccel, nstrength.Get());
      particles.PushBack(v.Get());
      // The wind vector serves as the starting velocity, so a drop drifts with the wind from the
      // start. SpawnRain runs after UpdateRain, so a new drop first moves in the next frame.
      velocities.PushBack(start);
    }
  }
};

// The root block only waits; the work begins when initialisation enters StateMain.
struct Root : CW::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateMain); }
};

}  // namespace clothwind_prototype

Script* RegisterClothWindPrototypeScript(int moduleIndex) {
  using namespace clothwind_prototype;
  return RegisterScriptModule<CW>(ScriptModuleHeader("ClothWind_Prototype", moduleIndex).Base("CollisionSphereNode"), {
      RootBlock<Root>(),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
      StateBlock<StateMain>("StateMain"),
      Function(Functions::kGetAccel),
      Function(Functions::kGetRainAccel),
  });
}
