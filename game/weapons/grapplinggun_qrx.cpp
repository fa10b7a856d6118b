// GrapplingGun: the shot, the attached hook, the retract and the re-seat.
#include "game/weapons/grapplinggun_qrx.h"

#include "game/audio/sounddef_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "libs/toolbox/matrix44.h"

namespace grapplinggun {

using M = GrapplingGun;

const M::Property<EntityRef> kGun{ScriptPropertyId{0xb45fb5d4u}, nullptr, "control=entityref", 0};               // m_eGun
// The hook is a child of the gun while at rest and a child of the scene while it is out; ResetHook
// and StateFirering::Free make the two changes.
const M::Property<EntityRef> kHook{ScriptPropertyId{0xcc3ef9b0u}, nullptr, "control=entityref", 0};              // m_eHook
const M::Property<EntityRef> kRope{ScriptPropertyId{0x16d1a4c0u}, nullptr, "control=entityref", 0};              // m_eRope
const M::Property<EntityRef> kRopeWindingSound{ScriptPropertyId{0x0d684c3au}, nullptr, "control=entityref", 0};  // m_eRopeWindingSound
// The muzzle node, looked up in the gun by OnInitializeLocal. Shots, rope and effects start at it,
// and its local pose is where the hook rests.
const M::Property<EntityRef> kBulletPosition{ScriptPropertyId{0x15c3d18fu}, nullptr, nullptr, 0};   // m_eBulletPosition
const M::Property<Vector> kHookStartPos{ScriptPropertyId{0x7365c9f6u}, nullptr, nullptr, 0};        // m_vHookStartPos
const M::Property<Quat> kHookStartOrient{ScriptPropertyId{0x4573625du}, nullptr, nullptr, 0};       // m_qHookStartOrient
// Kept on the module rather than in a state, so that StopRopeEffect can be called from any state
// that has the properties.
const M::Property<EffectInstance> kRopeEffect{ScriptPropertyId{0x0304296eu}, nullptr, nullptr, 0};  // m_RopeEffect

namespace {

const ScriptNamedProperty<EntityRef> kTransformParentOf{"transformParent:entity"};
const ScriptNamedProperty<Vector> kLocalPosOf{"localPos:vector"};
const ScriptNamedProperty<Quat> kLocalOrientOf{"localOrient:quaternion"};
// The rope's up reference for the sprite line; and the shot's reference
// axis, with the one taken when the shot runs along it.
const Vector kWorldUp(0.0f, 1.0f, 0.0f);
const Vector kShotStraightUpReference(0.0f, 0.0f, 1.0f);

// Returns an exact zero vector for zero input, which MuzzleOrientation uses as its test for a
// vertical shot.
Vector UnitOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

template <typename Ctx>
Vector WorldPosOf(const Ctx& c, const EntityRef& node) {
  return c.PropertyOf(node, kWorldPosProperty).Get();
}

// The muzzle flash's turn: its y axis along the shot, its x axis level.
// A shot straight up or down has no level axis of its own; it takes the
// one across the z axis, so the rows stay a rotation.
Quat MuzzleOrientation(const Vector& shot, Vector& vright, Vector& vup, Vector& vin) {
  // For a level shot along (0, 0, 1) this gives right (1, 0, 0), up (0, 0, 1) and in (0, -1, 0).
  // The names refer to the effect's own axes: its up is the shot's direction, not the world's.
  vup = UnitOrZero(shot);
  vright = UnitOrZero(kWorldUp.Cross(vup));
  // Comparing with exactly zero works because UnitOrZero returns either a zero vector or one of
  // about unit length. A shot along (0, 1, 0) takes (-1, 0, 0) here.
  if (vright.LengthSquared() == 0.0f) vright = UnitOrZero(kShotStraightUpReference.Cross(vup));
  vin = UnitOrZero(vright.Cross(vup));
  // The axes fill the first three rows and the last row carries no translation, since just the
  // rotation is wanted.
  const float rows[16] = {vright.x, vright.y, vright.z, 0.0f, vup.x, vup.y, vup.z, 0.0f,
                          vin.x,    vin.y,    vin.z,    0.0f, 0.0f,  0.0f,  0.0f,  1.0f};
  return Quat::FromMatrix(Matrix44(rows));
}

// A started effect that still runs is stopped and forgotten.
template <typename Ctx>
void StopRopeEffect(const Ctx& c) {
  // Both lists empty means that nothing was started or that it was already stopped. As the record
  // is emptied at the end, StateAttached can call this again after the flight's OnExit.
  if (c.Property(kRopeEffect).Get().iEffectInstanceIdList().Size() == 0 &&
      c.Property(kRopeEffect).Get().eEffectList().Size() == 0)
    return;
  const EntityRef effects = effectctrl::Published();
  if (effects.Get()) c.Send(effects, effectctrl::kStopEffect, c.Property(kRopeEffect).Get());
  ScriptFunctionLocal<EffectInstance> empty;
  c.Property(kRopeEffect) = empty.Get();
}

}  // namespace

struct Functions : M::Functions<Functions> {
  // The hook back on the gun at the muzzle's pose, the rope hidden.
  void ResetHook() {
    const EntityRef hook = Property(kHook).Get();
    if (hook.Get()) {
      // The parent is set first, because the local position and orientation that follow are
      // measured against it.
      PropertyOf(hook, kTransformParentOf) = Property(kGun).Get();
      PropertyOf(hook, kLocalPosOf) = Property(kHookStartPos).Get();
      PropertyOf(hook, kLocalOrientOf) = Property(kHookStartOrient).Get();
    }
    const EntityRef rope = Property(kRope).Get();
    if (rope.Get()) PropertyOf(rope, kEnabledProperty) = false;
  }
};
constexpr ScriptFunctionRef<&Functions::ResetHook> kResetHook{"ResetHook()"};

// The hook stops flying wherever it is and the gun is switched off.
template <typename Ctx>
void DisableGun(Ctx& c) {
  // Puts the hook and rope back before the gun node is switched off. It does not leave the state:
  // each caller ends its own block afterwards.
  c.Call(kResetHook);
  c.PropertyOf(EntityRef(c.Self()), kEnabledProperty) = false;
}

// Declared ahead because the firing state hands over to both. The members that do so are defined
// further down, where the two types are complete.
struct StateAttached;
struct StateRetract;

// The flight of the hook to vEndPos. It ends by arriving, which replaces it with StateAttached, by
// a retract, which replaces it with StateRetract, or by a disable, which puts the hook back at
// once.
struct StateFirering : M::Block<StateFirering> {
  SCRIPT_ARG(Vector, vEndPos);
  SCRIPT_LOCAL(Vector, vworldpos);
  SCRIPT_LOCAL(Quat, qworldorient);
  SCRIPT_LOCAL(Quat, qdirection);
  SCRIPT_LOCAL(Vector, vup);
  SCRIPT_LOCAL(Vector, vright);
  SCRIPT_LOCAL(Vector, vin);
  SCRIPT_LOCAL(float, nmovedist);
  SCRIPT_LOCAL(Vector, vdir);

  int Body();
  // The hook leaves the gun where it is, free in the world; the rope shows.
  void Free() {
    const EntityRef hook = Property(kHook).Get();
    if (!hook.Get()) return;
    // The world pose is saved before the change of parent and written back after it, so the hook
    // does not jump when it is detached from the gun.
    vworldpos = WorldPosOf(*this, hook);
    qworldorient = PropertyOf(hook, kWorldOrientProperty).Get();
    PropertyOf(hook, kTransformParentOf) = BuiltinValueOf(kSceneValue);
    PropertyOf(hook, kWorldPosProperty) = vworldpos.Get();
    PropertyOf(hook, kWorldOrientProperty) = qworldorient.Get();
    const EntityRef rope = Property(kRope).Get();
    if (rope.Get()) PropertyOf(rope, kEnabledProperty) = true;
  }
  void Aim() {
    // Plain vectors take the results, since MuzzleOrientation writes through Vector references,
    // and are then copied into the script locals.
    Vector up;
    Vector right;
    Vector in;
    qdirection = MuzzleOrientation(vEndPos.Get() - Muzzle(), right, up, in);
    vup = up;
    vright = right;
    vin = in;
  }
  Vector Muzzle() const { return WorldPosOf(*this, Property(kBulletPosition).Get()); }
  // The flight effect ends with the flight, however it ends.
  void OnExit() { StopRopeEffect(*this); }

  void OnHasHit(ScriptReply<bool> out) { out = false; }
  void OnRetract();
  void OnDisable() {
    HANDLER_DO(DisableGun(*this));
    HANDLER_END_BLOCK(StateFirering);
  }
};

// Holds the hook at the end point until a retract or a disable. It is the state that answers true
// to the attached question; Root answers false.
struct StateAttached : M::Block<StateAttached> {
  SCRIPT_ARG(Vector, vEndPos);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(StopRopeEffect(*this));
    SCRIPT_SEND(effectctrl::Published(), effectctrl::kFireEffectById, kHitEffect, EntityRef(),
                WorldPosOf(*this, Property(kHook).Get()), PropertyOf(Property(kHook).Get(), kWorldOrientProperty).Get(),
                Property(kHook).Get(), 0.0f);
    while (true) {
      // Written each frame, which also covers the last bit of the flight: the firing state hands
      // over while the hook is still up to one step short. The rope is redrawn each frame because
      // the muzzle may move.
      PropertyOf(Property(kHook).Get(), kWorldPosProperty) = vEndPos.Get();
      SCRIPT_CALL(effectslib::kSpriteLine, Property(kRope).Get(), WorldPosOf(*this, Property(kBulletPosition).Get()),
                  WorldPosOf(*this, Property(kHook).Get()));
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnIsAttached(ScriptReply<bool> out) { out = true; }
  void OnRetract();
  void OnDisable() {
    HANDLER_DO(DisableGun(*this));
    HANDLER_END_BLOCK(StateAttached);
  }
};

// Brings the hook home from wherever it is when the state starts, so it serves both a missed
// flight cut short and a hook that was attached.
struct StateRetract : M::Block<StateRetract> {
  SCRIPT_LOCAL(float, ndistance);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(effectctrl::Published(), effectctrl::kFireEffectById, kRetractEffect, EntityRef(), Muzzle(),
                PropertyOf(Property(kBulletPosition).Get(), kWorldOrientProperty).Get(), Property(kBulletPosition).Get(),
                0.0f);
    ndistance = (WorldPosOf(*this, Property(kHook).Get()) - Muzzle()).Length();
    while (true) {
      // The distance is measured once and then counted down, so the retract ends after a fixed
      // time even if the gun moves away. With 5 units left and 2 a frame it goes 3, 1, -1: two
      // moves, then the reset.
      ndistance = ndistance.Get() - BuiltinValueOf(kTimePassedValue) * kHookSpeed;
      if (ndistance.Get() <= 0.0f) break;
      {
        // Heads for the muzzle's present position, so the path bends with a moving gun. The braces
        // end this plain variable before the frame wait; values needed across frames are script
        // locals such as ndistance.
        const Vector hook = WorldPosOf(*this, Property(kHook).Get());
        PropertyOf(Property(kHook).Get(), kWorldPosProperty) =
            hook + UnitOrZero(Muzzle() - hook) * (kHookSpeed * BuiltinValueOf(kTimePassedValue));
      }
      SCRIPT_CALL(effectslib::kSpriteLine, Property(kRope).Get(), Muzzle(), WorldPosOf(*this, Property(kHook).Get()));
      SCRIPT_WAIT_FRAME();
    }
    // Covers whatever gap is left by snapping the hook to its rest pose under the gun, and hides
    // the rope.
    SCRIPT_CALL(kResetHook);
    SCRIPT_END_BLOCK(StateRetract);
    SCRIPT_END;
  }
  Vector Muzzle() const { return WorldPosOf(*this, Property(kBulletPosition).Get()); }
  void OnDisable() {
    HANDLER_DO(DisableGun(*this));
    HANDLER_END_BLOCK(StateRetract);
  }
};

int StateFirering::Body() {
  SCRIPT_BEGIN;
  qworldorient = Quat();
  qdirection = Quat();
  Free();
  // Needed before the muzzle effect is fired, which takes the direction worked out here.
  Aim();
  SCRIPT_SEND(effectctrl::Published(), effectctrl::kFireEffectById, kMuzzleEffect, EntityRef(), Muzzle(), qdirection.Get(),
              Property(kBulletPosition).Get(), 0.0f);
  // The reply is kept, unlike that of the muzzle effect, because this effect runs on until
  // StopRopeEffect ends it.
  SCRIPT_ASK(Property(kRopeEffect), effectctrl::Published(), effectctrl::kStartEffectById, kFlightEffect, EntityRef(),
             Muzzle(), PropertyOf(Property(kBulletPosition).Get(), kWorldOrientProperty).Get(),
             Property(kBulletPosition).Get(), 0.0f);
  while (true) {
    nmovedist = BuiltinValueOf(kTimePassedValue) * kHookSpeed;
    vdir = vEndPos.Get() - WorldPosOf(*this, Property(kHook).Get());
    // The test comes before the move, so the hook cannot overshoot: with 5 units to go and 2 a
    // frame it moves to 3, then to 1, and then attaches. An end point already reached attaches at
    // once.
    if (nmovedist.Get() >= vdir.Get().Length()) SCRIPT_REPLACE_BLOCK(StateFirering, StateAttached, vEndPos.Get());
    PropertyOf(Property(kHook).Get(), kWorldPosProperty) =
        WorldPosOf(*this, Property(kHook).Get()) + UnitOrZero(vdir.Get()) * nmovedist.Get();
    SCRIPT_CALL(effectslib::kSpriteLine, Property(kRope).Get(), Muzzle(), WorldPosOf(*this, Property(kHook).Get()));
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_END;
}

// No distance has to be handed over, as StateRetract measures it from the hook's present position.
void StateFirering::OnRetract() { HANDLER_REPLACE_BLOCK(StateFirering, StateRetract); }
void StateAttached::OnRetract() { HANDLER_REPLACE_BLOCK(StateAttached, StateRetract); }

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFire(Vector vEndPos) { HANDLER_ENTER_STATE(StateFirering, vEndPos); }
  void OnIsAttached(ScriptReply<bool> out) { out = false; }
  void OnEnable() { PropertyOf(EntityRef(Self()), kEnabledProperty) = true; }
  void OnDisable() { PropertyOf(EntityRef(Self()), kEnabledProperty) = false; }
  // The id is not kept; the stop message below goes to the sound node itself.
  void OnDoRopeWindingSound() {
    const EntityRef sound = Property(kRopeWindingSound).Get();
    int32_t id = 0;
    if (sound.Get()) HANDLER_ASK(id, sound, sounddef::kPlayPivot, EntityRef(Self()));
  }
  void OnStopRopeWindingSound() {
    const EntityRef sound = Property(kRopeWindingSound).Get();
    if (sound.Get()) HANDLER_SEND(sound, sounddef::kStop, 0.0f);
  }
  void OnInitializeLocal() {
    const EntityRef gun = Property(kGun).Get();
    if (gun.Get()) HANDLER_ASK(Property(kBulletPosition), gun, kFindNodeMessage, ScriptText(kMuzzleName));
    const EntityRef rope = Property(kRope).Get();
    if (rope.Get()) {
      PropertyOf(rope, kEnabledProperty) = false;
      // The rope belongs to the scene, since its line is drawn between two world positions and
      // should not be turned along with the gun.
      PropertyOf(rope, kTransformParentOf) = BuiltinValueOf(kSceneValue);
    }
    const EntityRef muzzle = Property(kBulletPosition).Get();
    if (muzzle.Get()) {
      // Has to be stored before ResetHook runs at the end, which seats the hook by these two
      // values.
      Property(kHookStartPos) = PropertyOf(muzzle, kLocalPosOf).Get();
      Property(kHookStartOrient) = PropertyOf(muzzle, kLocalOrientOf).Get();
    } else {
      FormLogLine("GrapplingGun: the gun has no node \"%s\"", kMuzzleName);
    }
    HANDLER_CALL(kResetHook);
  }
  // Moving the gun is enough for a hook at rest, as it is the gun's child. A hook that is out
  // belongs to the scene and stays where it is.
  void OnAttach(EntityRef eParent) {
    const EntityRef gun = Property(kGun).Get();
    if (gun.Get()) PropertyOf(gun, kTransformParentOf) = eParent;
  }
};

}  // namespace grapplinggun

Script* RegisterGrapplingGunScript(int moduleIndex) {
  using namespace grapplinggun;
  // The disable message is registered for Root and again for each state, because a state has to
  // reset the hook and end itself, while Root just switches the node off.
  return RegisterScriptModule<GrapplingGun>(
      ScriptModuleHeader("GrapplingGun", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnFire>(kFire),
          On<&Root::OnIsAttached>(kIsAttached),
          On<&Root::OnEnable>(kEnable),
          On<&Root::OnDisable>(kDisable),
          On<&Root::OnDoRopeWindingSound>(kDoRopeWindingSound),
          On<&Root::OnStopRopeWindingSound>(kStopRopeWindingSound),
          StateBlock<StateFirering>("StateFirering", kAccessPrivate),
          On<&StateFirering::OnHasHit>(kHasHit),
          On<&StateFirering::OnRetract>(kRetract),
          On<&StateFirering::OnDisable>(kDisable),
          StateBlock<StateAttached>("StateAttached", kAccessPrivate),
          On<&StateAttached::OnIsAttached>(kIsAttached),
          On<&StateAttached::OnRetract>(kRetract),
          On<&StateAttached::OnDisable>(kDisable),
          StateBlock<StateRetract>("StateRetract", kAccessPrivate),
          On<&StateRetract::OnDisable>(kDisable),
          Function(kResetHook, kAccessPrivate),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnAttach>(kAttach),
      });
}
