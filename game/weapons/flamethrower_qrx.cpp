// FlameThrower: the build-up (emitter, residue pool, damage capsules), the
// flame on and off, the aim with its lights, the capsule cycle and the
// residue drops.
#include "game/weapons/flamethrower_qrx.h"

#include <cmath>

#include "game/audio/sounddef_qrx.h"
#include "game/common/enginemessages.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace flamethrower {

using M = FlameThrower;

// Init fills this with at most kResidueCount nodes, and leaves it empty when the scene has no
// limiter. SpawnFireArea walks it by its real size, so an empty or short pool just means fewer
// fires.
const M::Property<ScriptList<EntityRef>> kResidualEffectList{ScriptPropertyId{0x9d7f65a5u}, nullptr, nullptr, 0};  // m_eResidualEffectList
const M::Property<EntityRef> kFlameThrowerEffect{ScriptPropertyId{0xd73699f5u}, nullptr, nullptr, 0};  // m_eFlameThrowerEffect
// Three entries of the table that no member reads or writes.
const M::Property<EntityRef> kUnusedEntry2{ScriptPropertyId{0x5868046fu}, nullptr, nullptr, 0};
const M::Property<EntityRef> kUnusedEntry3{ScriptPropertyId{0x9444334du}, nullptr, nullptr, 0};
// Created once in Init and then used as the flame's origin: its world pose goes into the effect
// and start or stop sound calls, its y axis is the aim, and the muzzle light sits on it.
const M::Property<EntityRef> kFlameEmitter{ScriptPropertyId{0xac87ae7au}, nullptr, nullptr, 0};  // m_eFlameEmitter
const M::Property<EntityRef> kUnusedEntry5{ScriptPropertyId{0x34b99d5eu}, nullptr, nullptr, 0};
const M::Property<float> kDamage{ScriptPropertyId{0x2ea0c79cu}, nullptr, nullptr, 0};                 // m_nDamage
// The emitter copies the pose of this node's first logical child, not of the node itself; see
// FollowReference.
const M::Property<EntityRef> kEmitterRef{ScriptPropertyId{0xaa4a726eu}, nullptr, nullptr, 0};         // m_eEmitterRef
// Both lights come with the fire message and are kept here, because Aim moves them each frame and
// OnStop has to switch off the same pair.
const M::Property<EntityRef> kFlamethrowerLight{ScriptPropertyId{0x88d52386u}, nullptr, nullptr, 0};  // m_eFlamethrowerLight
const M::Property<EntityRef> kFlamethrowerMuzzleLight{ScriptPropertyId{0x6f85badeu}, nullptr, nullptr,  // m_eFlamethrowerMuzzleLight
                                                      0};
// This node has three uses: new residues and capsules are created with it, its height is their
// floor, and its x is the bound that residue drops must stay below.
const M::Property<EntityRef> kResidualLimiterNode{ScriptPropertyId{0x5129cae6u}, nullptr, nullptr, 0};  // m_eResidualLimiterNode
const M::Property<EntityRef> kResidualLimiterNodeFar{ScriptPropertyId{0x86e9359au}, nullptr, nullptr,  // m_eResidualLimiterNodeFar
                                                     0};
// The switch between the message handlers and the frame loop: OnFire sets it, OnStop and OnExit
// clear it, and the loop's turning sounds, capsule launches and residue drops depend on it.
const M::Property<bool> kFiring{ScriptPropertyId{0x0cb9ee28u}, "false", nullptr, 0};              // m_tFiring
// Length over speed gives the flight time of a capsule: with the defaults 12 / 10 = 1.2 s.
// Changing either one also changes how often capsules are launched.
const M::Property<float> kFlameLength{ScriptPropertyId{0x66b222dfu}, "12.000000", nullptr, 0};    // m_nFlameLength
const M::Property<float> kFlameSpeed{ScriptPropertyId{0x1872bcfdu}, "10.000000", nullptr, 0};     // m_nFlameSpeed
const M::Property<int32_t> kNumDamageCapsules{ScriptPropertyId{0xb86ecff8u}, "5", nullptr, 0};    // m_iNumDamageCapsules
const M::Property<bool> kLeft{"_tLeft:truth", nullptr, nullptr, 0};
const M::Property<ScriptList<Damagecapsule>> kDamageCapsuleList{ScriptPropertyId{0x9ca1e161u}, nullptr, nullptr,  // m_DamageCapsuleList
                                                                0};
const M::Property<EntityRef> kFlamerSoundStart{ScriptPropertyId{0xedc6825cu}, nullptr, nullptr, 0};  // m_eFlamerSoundStart
const M::Property<EntityRef> kFlamerSoundStop{ScriptPropertyId{0x5c53133au}, nullptr, nullptr, 0};   // m_eFlamerSoundStop
const M::Property<EntityRef> kFlamerSoundLoop{ScriptPropertyId{0xef58069cu}, nullptr, nullptr, 0};   // m_eFlamerSoundLoop
const M::Property<ScriptList<EntityRef>> kFlamerSoundTurnList{ScriptPropertyId{0x2c8fb885u}, nullptr, nullptr,  // m_eFlamerSoundTurnList
                                                              0};

namespace {

const float kPi = 3.14159265358979f;
// The scene's nodes the flamethrower looks for.
const char* const kLimiterName = "ResidualLimiterNode";
const char* const kLimiterFarName = "ResidualLimiterNodeFar";
const char* const kFlameEffectName = "FlameThrowerEffect";
// All four lookups are appended in Init, found or not, so the list keeps four entries and PlayAt
// has to skip a null one.
const char* const kTurnSoundNames[] = {"FlamerSoundTurn1", "FlamerSoundTurn2", "FlamerSoundTurn3", "FlamerSoundTurn4"};
const char* const kCapsuleType = "FireVolumeFlamethrower(CollisionCapsuleNode)";
const float kCapsuleWidth = 2.0f;
// The residues lie this far above the floor.
const float kResidueLift = 0.01f;
// The flame light sits this far ahead of the flamethrower and a fifth of
// that to the side.
const float kLightDistance = 8.0f;
// A fraction of the forward offset, not a distance: 8 x 0.2 = 1.6 units to the side.
const float kLightSide = 0.2f;
// A turning sound comes after 3 to 7 s of fire.
const float kTurnSoundMin = 3.0f;
// Added to the minimum after scaling by a random number: 3 + 4 x 0.5 gives a threshold of 5 s.
const float kTurnSoundSpread = 4.0f;
// The next residue drop is tried up to 0.2 s later.
const float kDropSpread = 0.2f;

const ScriptNamedProperty<Vector> kLocalPosOf{"localPos:vector"};
const ScriptNamedProperty<Quat> kLocalOrientOf{"localOrient:quaternion"};
const ScriptNamedProperty<float> kWidthOf{"width:number"};
// The damage capsules' owner and the residues' burning flag, by the name
// both types give them.
const ScriptNamedProperty<EntityRef> kCapsuleOwnerOf{"m_eOwner:entity"};
// Read by SpawnFireArea to tell a free residue from a burning one; this module does not write it.
const ScriptNamedProperty<bool> kResidueActiveOf{"m_tActive:truth"};
constexpr ScriptMessage<void(float)> kCapsuleInit{"command_init(nDamage:number)"};
constexpr ScriptMessage<void()> kResidueInit{"command_init"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kResidueFire{"command_fire(iRand:integer,eNode:entity)"};

// A zero vector stays zero instead of being divided by its length. Capsules relies on that: a
// capsule with zero direction stays at the flamethrower's position.
Vector UnitOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
// The angle is half of the turn wanted, since a quaternion holds the sine and cosine of the half
// angle: kPi / 4 here turns by 90 degrees. The same goes for AboutY.
Quat AboutX(float angle) { return Quat(std::sin(angle), 0.0f, 0.0f, std::cos(angle)); }
Quat AboutY(float angle) { return Quat(0.0f, std::sin(angle), 0.0f, std::cos(angle)); }

template <typename Ctx>
Vector WorldPosOf(const Ctx& c, const EntityRef& node) {
  return c.PropertyOf(node, kWorldPosProperty).Get();
}
template <typename Ctx>
EntityRef FindInScene(const Ctx& c, const char* name) {
  EntityRef found;
  c.Ask(found, BuiltinValueOf(kSceneValue), kFindNodeMessage, ScriptText(name));
  return found;
}
// The id in the reply is dropped. The loop sound is ended by a stop message to its sound node, so
// no id has to be kept for it.
template <typename Ctx>
void PlayAt(const Ctx& c, const EntityRef& sound, const Vector& at) {
  int32_t id = 0;
  if (sound.Get()) c.Ask(id, sound, sounddef::kPlayPos, at);
}
template <typename Ctx>
void SetEnabled(const Ctx& c, const EntityRef& node, bool enabled) {
  if (node.Get()) c.PropertyOf(node, kEnabledProperty) = enabled;
}
// The floor height the capsules and residues keep: the limiter's, or the
// flamethrower's own without one.
template <typename Ctx>
float FloorHeight(const Ctx& c) {
  // Read again on each call, so the floor follows the limiter if that node moves.
  const EntityRef limiter = c.Property(kResidualLimiterNode).Get();
  return WorldPosOf(c, limiter.Get() ? limiter : EntityRef(c.Self())).y;
}
// How long one capsule flies.
template <typename Ctx>
float CycleTime(const Ctx& c) {
  // A speed of zero or less gives a cycle of 0 rather than a division by zero. Each capsule then
  // restarts whenever time has passed and stays at the origin.
  const float speed = c.Property(kFlameSpeed).Get();
  return speed > 0.0f ? c.Property(kFlameLength).Get() / speed : 0.0f;
}

}  // namespace

// Init builds everything the active state later uses, and SpawnFireArea lends out one pooled
// residue at a time. Init appends to its lists without clearing them, so it is meant to run once
// for each flamethrower.
struct Functions : M::Functions<Functions> {
  // The emitter, the residue pool and the capsules, spread evenly over one
  // cycle (a single capsule starts at 0).
  void Init() {
    ScriptFunctionLocal<Damagecapsule> tempdamagecapsule;
    Property(kFiring) = false;
    Property(kResidualLimiterNode) = FindInScene(*this, kLimiterName);
    Property(kResidualLimiterNodeFar) = FindInScene(*this, kLimiterFarName);
    const EntityRef limiter = Property(kResidualLimiterNode).Get();
    if (!limiter.Get()) FormLogLine("FlameThrower: no \"%s\" in the scene: no residue pool", kLimiterName);
    // The limiter is part of the loop condition, so without it no residue is made at all, while
    // the emitter and the capsules below are still built.
    for (int32_t i = 0; limiter.Get() && i < kResidueCount; ++i) {
      EntityRef etempnode;
      HANDLER_CALL_FOR(etempnode, kCreateNodeBuiltin, "pivotnode", limiter);
      // A node that could not be created is left out, so the pool can end up smaller than
      // kResidueCount. Loop over the list's size, not over the constant.
      if (!etempnode.Get()) continue;
      // The script is set before command_init is sent, because it is the script that has to
      // receive the message.
      PropertyOf(etempnode, kScriptProperty) = ScriptText("FireResidualEffect");
      Property(kResidualEffectList).PushBack(etempnode);
      HANDLER_SEND(etempnode, kResidueInit);
    }
    Property(kFlameThrowerEffect) = FindInScene(*this, kFlameEffectName);
    HANDLER_CALL_FOR(Property(kFlameEmitter), kCreateNodeBuiltin, "EmitterNode", EntityRef(Self()));
    Property(kFlamerSoundStart) = FindInScene(*this, "FlamerSoundStart");
    Property(kFlamerSoundStop) = FindInScene(*this, "FlamerSoundStop");
    Property(kFlamerSoundLoop) = FindInScene(*this, "FlamerSoundLoop");
    for (const char* name : kTurnSoundNames) Property(kFlamerSoundTurnList).PushBack(FindInScene(*this, name));
    const int32_t count = Property(kNumDamageCapsules).Get();
    const EntityRef under = limiter.Get() ? limiter : EntityRef(Self());
    for (int32_t i = 0; i < count; ++i) {
      ScriptFunctionLocal<Damagecapsule> fresh;
      tempdamagecapsule = fresh.Get();
      EntityRef etempnode;
      HANDLER_CALL_FOR(etempnode, kCreateNodeBuiltin, kCapsuleType, under);
      if (!etempnode.Get()) continue;
      // The damage is handed over here, at creation. A later change of kDamage is not passed on by
      // this module, which is why OnInit stores it before it calls Init.
      HANDLER_SEND(etempnode, kCapsuleInit, Property(kDamage).Get());
      PropertyOf(etempnode, kWidthOf) = kCapsuleWidth;
      // Capsules start switched off and are enabled in Capsules at their first launch under fire,
      // so they do not burn anyone while the flame is off.
      PropertyOf(etempnode, kEnabledProperty) = false;
      Damagecapsule capsule = tempdamagecapsule.Get();
      capsule.eCapsule() = etempnode;
      capsule.vDirection() = Vector(0.0f, 0.0f, 0.0f);
      // With 5 capsules and a cycle of 1.2 s the start times are 0, 0.3, 0.6, 0.9 and 1.2. The
      // last one therefore comes up for launch first and the first one about 1.2 s later. A single
      // capsule takes 0, as count - 1 would divide by zero.
      capsule.nTime() = count > 1 ? CycleTime(*this) * static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
      Property(kDamageCapsuleList).PushBack(tempdamagecapsule.Get());
    }
  }
  // The first residue that is not burning goes to the position on the
  // floor and burns; with all of them burning the drop is skipped.
  void SpawnFireArea(Vector vPosition) {
    const EntityRef limiter = Property(kResidualLimiterNode).Get();
    for (int32_t i = 0; i < Property(kResidualEffectList).Size(); ++i) {
      const EntityRef residue = Property(kResidualEffectList)[i].Get();
      // A burning residue is passed over rather than moved, so a fire already on the ground stays
      // where it is until it has burnt out.
      if (!residue.Get() || PropertyOf(residue, kResidueActiveOf).Get()) continue;
      PropertyOf(residue, kWorldPosProperty) = vPosition;
      const Vector placed = WorldPosOf(*this, residue);
      // The height of the given position is replaced and x and z are kept: with the floor at 2.0
      // the residue lies at 2.01. The small lift keeps it from lying exactly in the floor plane.
      PropertyOf(residue, kWorldPosProperty) = Vector(placed.x, FloorHeight(*this) + kResidueLift, placed.z);
      int32_t pick = 0;
      HANDLER_CALL_FOR(pick, kRandIntegerBuiltin, 1);
      HANDLER_SEND(residue, kResidueFire, pick, limiter);
      // Stopping here limits a call to one residue; without it each free residue would be lit at
      // the same spot.
      return;
    }
  }
};
constexpr ScriptFunctionRef<&Functions::Init> kInitFn{"Init()"};
constexpr ScriptFunctionRef<&Functions::SpawnFireArea> kSpawnFireArea{"SpawnFireArea(vPosition:vector)"};

// The working state, entered by Root::OnActivate. Its body runs once a frame for as long as the
// state lasts, while OnFire and OnStop merely flip kFiring and start or stop effects, sounds and
// lights.
struct active : M::Block<active> {
  SCRIPT_ARG(bool, tLeft);
  // Holds the effect started last, either the burning flame or the puff from OnStop. Empty lists
  // in it mean there is nothing to stop.
  SCRIPT_LOCAL(EffectInstance, flameeffect);
  SCRIPT_LOCAL(Quat, qstartorient);
  SCRIPT_LOCAL(Quat, qtempquat);
  // Set to a negative value after each drop attempt, so the time until it rises above the
  // interval, which stays 0, is the random delay.
  SCRIPT_LOCAL(float, nfirevolumedroptime);
  SCRIPT_LOCAL(float, nfirevolumedropinterval);
  SCRIPT_LOCAL(float, nturnsoundtimer);
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(Vector, vhorizontalvec);
  SCRIPT_LOCAL(Vector, vsidevec);
  // Shared by Capsules, as the loop index, and DropResidue, as the random pick. Both write it
  // before they read it, so no value carries over between them.
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(Vector, vtempvec);

  int Body() {
    SCRIPT_BEGIN;
    // Has to come before the effect below, which takes the emitter's position and orientation as
    // they are after this call.
    Enter();
    // The reply is not kept here, unlike in OnFire and OnStop, so StopFlameEffect does not touch
    // this first puff.
    SCRIPT_SEND(effectctrl::Published(), effectctrl::kStartEffectById, kFlameOffEffect, Parent(), EmitterPos(),
                EmitterOrient(), Emitter(), 0.0f);
    while (true) {
      // The order in the loop matters: the emitter takes its new pose first, Aim derives the
      // launch direction from it, Capsules launches and moves with that direction, and DropResidue
      // reads where the capsules now are.
      FollowReference();
      SCRIPT_DO(TurningSounds());
      SCRIPT_DO(Aim());
      Capsules();
      SCRIPT_DO(DropResidue());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The emitter turned down by 90 and 22.5 degrees about x and 45 about y,
  // a unit up from the flamethrower; the timers at 0.
  void Enter() {
    // This pose is a starting value. Once the emitter reference has a child node, FollowReference
    // overwrites both position and orientation on each frame.
    ScriptFunctionLocal<EffectInstance> fresh;
    flameeffect = fresh.Get();
    qstartorient = Quat();
    qtempquat = Quat();
    const EntityRef emitter = Emitter();
    if (emitter.Get()) {
      const Vector at = PropertyOf(emitter, kLocalPosOf).Get();
      PropertyOf(emitter, kLocalPosOf) = Vector(at.x, 1.0f, at.z);
      // Half angles again: -kPi / 4 is the turn of 90 degrees, -kPi / 16 the 22.5 and kPi / 8 the
      // 45. Quaternion products depend on their order, so the three steps cannot be swapped
      // freely.
      PropertyOf(emitter, kLocalOrientOf) = AboutX(-kPi / 4.0f);
      PropertyOf(emitter, kLocalOrientOf) = PropertyOf(emitter, kLocalOrientOf).Get() * AboutX(-kPi / 16.0f);
      qstartorient = PropertyOf(emitter, kLocalOrientOf).Get() * AboutY(kPi / 8.0f);
      PropertyOf(emitter, kLocalOrientOf) = qstartorient.Get();
    }
    nfirevolumedroptime = 0.0f;
    nfirevolumedropinterval = 0.0f;
    nturnsoundtimer = 0.0f;
  }
  void FollowReference() {
    const EntityRef ref = Property(kEmitterRef).Get();
    const EntityRef child = ref.Get() ? PropertyOf(ref, kFirstLogicalChildProperty).Get() : EntityRef();
    const EntityRef emitter = Emitter();
    // Without a child to follow, the emitter keeps the pose it had.
    if (!child.Get() || !emitter.Get()) return;
    PropertyOf(emitter, kWorldOrientProperty) = PropertyOf(child, kWorldOrientProperty).Get();
    PropertyOf(emitter, kWorldPosProperty) = WorldPosOf(*this, child);
  }
  // A random turning sound after 3 to 7 s of fire, at the first capsule;
  // the timer starts over after each.
  void TurningSounds() {
    // Returning before the time is added makes the timer pause between bursts. It is not cleared
    // on a stop, so fire time adds up over several short bursts.
    if (!Property(kFiring).Get()) return;
    nturnsoundtimer = nturnsoundtimer.Get() + BuiltinValueOf(kTimePassedValue);
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // The threshold is drawn anew each frame, so the sound tends to come nearer to 3 s than to 7:
    // at 3.4 s any draw below 0.1 already sets it off.
    if (!(kTurnSoundMin + kTurnSoundSpread * r < nturnsoundtimer.Get())) return;
    const int32_t sounds = Property(kFlamerSoundTurnList).Size();
    int32_t pick = 0;
    HANDLER_CALL_FOR(pick, kRandIntegerBuiltin, sounds);
    // The range check also covers an empty list, where no pick is valid. The timer is cleared
    // below in either case, so the next try is again at least 3 s of fire away.
    if (pick >= 0 && pick < sounds) HANDLER_DO(PlayAt(*this, Property(kFlamerSoundTurnList)[pick].Get(), CapsulePos(0)));
    nturnsoundtimer = 0.0f;
  }
  // The flame light 8 units ahead along the emitter's level aim and 1.6 to
  // the side, at its own height; vpos, the capsules' launch direction,
  // follows the aim only while there is a light.
  void Aim() {
    const EntityRef light = Property(kFlamethrowerLight).Get();
    if (light.Get()) {
      Vector ahead(0.0f, 1.0f, 0.0f);
      Ask(ahead, Emitter(), kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 1.0f, 0.0f));
      // Dropping the height before normalising keeps the light's distance at 8 however steeply the
      // emitter points. An aim straight up or down leaves a zero vector, and with it no offset.
      ahead.y = 0.0f;
      vhorizontalvec = UnitOrZero(ahead) * kLightDistance;
      // Taken before the side offset is added, so that the light's sideways shift does not bend
      // the capsules' path. Its length of 8 does not matter, as Capsules normalises it.
      vpos = vhorizontalvec.Get();
      const Vector h = vhorizontalvec.Get();
      // A quarter turn in the ground plane: an offset of (0, 0, 8) gives (1.6, 0, 0), and the sign
      // flip below turns that into (-1.6, 0, 0) for the other side.
      vsidevec = Vector(h.z, 0.0f, -h.x) * kLightSide;
      if (!Property(kLeft).Get()) vsidevec = vsidevec.Get() * -1.0f;
      Vector placed = vhorizontalvec.Get() + vsidevec.Get() + WorldPosOf(*this, EntityRef(Self()));
      placed.y = WorldPosOf(*this, light).y;
      vhorizontalvec = placed;
      PropertyOf(light, kWorldPosProperty) = placed;
    }
    const EntityRef muzzle = Property(kFlamethrowerMuzzleLight).Get();
    if (muzzle.Get()) PropertyOf(muzzle, kWorldPosProperty) = EmitterPos();
  }
  // Each capsule flies its cycle in the direction it was launched in and
  // is launched again at its end while the flame is on, else rests.
  void Capsules() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    const float cycle = CycleTime(*this);
    // The origin is read each frame and added to the path, so capsules already in flight shift
    // along when the flamethrower moves.
    const Vector origin = WorldPosOf(*this, EntityRef(Self()));
    const float floor = FloorHeight(*this);
    const bool firing = Property(kFiring).Get();
    for (i = 0; i.Get() < Property(kDamageCapsuleList).Size(); i = i.Get() + 1) {
      Damagecapsule c = Property(kDamageCapsuleList)[i.Get()].Get();
      c.nTime() = c.nTime().Get() + dt;
      if (c.nTime().Get() > cycle) {
        // The direction is set at launch and then kept, so a change of aim shows up capsule by
        // capsule over one cycle instead of swinging the whole row at once.
        c.vDirection() = firing ? UnitOrZero(vpos.Get()) : Vector(0.0f, 0.0f, 0.0f);
        c.nTime() = 0.0f;
        // Enabling follows the flag at launch time only. After a stop, a capsule in flight stays
        // enabled until its cycle ends, so the fire on the ground runs out rather than vanishing.
        SetEnabled(*this, c.eCapsule().Get(), firing);
      }
      // The place is worked out from the flight time, not added up frame by frame: at speed 10 and
      // 0.5 s the capsule is 5 units out. The height is then replaced by the floor's.
      vtempvec = origin + c.vDirection().Get() * (Property(kFlameSpeed).Get() * c.nTime().Get());
      Vector at = vtempvec.Get();
      at.y = floor;
      vtempvec = at;
      const EntityRef node = c.eCapsule().Get();
      if (node.Get()) PropertyOf(node, kWorldPosProperty) = vtempvec.Get();
    }
  }
  // While firing, now and then a residue where a random capsule flies,
  // when it is on the near side of the limiter and its node is on.
  void DropResidue() {
    // Time is added even while the flame is off, so a drop is usually due as soon as fire begins.
    nfirevolumedroptime = nfirevolumedroptime.Get() + BuiltinValueOf(kTimePassedValue);
    if (!(nfirevolumedropinterval.Get() < nfirevolumedroptime.Get()) || !Property(kFiring).Get()) return;
    const int32_t count = Property(kDamageCapsuleList).Size();
    HANDLER_CALL_FOR(i, kRandIntegerBuiltin, count);
    const EntityRef limiter = Property(kResidualLimiterNode).Get();
    const EntityRef node =
        i.Get() >= 0 && i.Get() < count ? Property(kDamageCapsuleList)[i.Get()].Get().eCapsule().Get() : EntityRef();
    // Resting capsules are disabled and lie at the flamethrower, so the last test keeps residue
    // from landing at its feet. The near side means a smaller world x than the limiter's.
    if (node.Get() && limiter.Get() && WorldPosOf(*this, node).x < WorldPosOf(*this, limiter).x &&
        PropertyOf(node, kEnabledProperty).Get()) {
      HANDLER_CALL(kSpawnFireArea, WorldPosOf(*this, node));
    }
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // Restarted whether or not a residue was dropped: a draw of 0.5 gives -0.1, so the next
    // attempt comes about 0.1 s later, with a new random capsule.
    nfirevolumedroptime = -kDropSpread * r;
  }

  // The flame effect ends with the state; a flame that was on is off, its
  // loop sound stopped.
  void OnExit() {
    // Done before the firing test, because the puff from an earlier OnStop may still be held while
    // kFiring is already false.
    StopFlameEffect();
    if (!Property(kFiring).Get()) return;
    Property(kFiring) = false;
    const EntityRef loop = Property(kFlamerSoundLoop).Get();
    if (loop.Get()) Send(loop, sounddef::kStop, 0.0f);
  }
  void StopFlameEffect() {
    // Makes repeated calls harmless: OnExit, OnDeinitialize, OnFire and OnStop can each call this
    // without sending a second stop for the same effect.
    if (flameeffect.Get().eEffectList().Size() == 0 && flameeffect.Get().iEffectInstanceIdList().Size() == 0) return;
    const EntityRef effects = effectctrl::Published();
    if (effects.Get()) Send(effects, effectctrl::kStopEffect, flameeffect.Get());
    ScriptFunctionLocal<EffectInstance> fresh;
    flameeffect = fresh.Get();
  }
  void OnDeinitialize() { StopFlameEffect(); }
  // A fire while already firing stops the running flame before it starts
  // a new one.
  void OnFire(bool, EntityRef, EntityRef eFlamerLight, EntityRef eFlamerMuzzleLight) {
    Property(kFlamethrowerLight) = eFlamerLight;
    Property(kFlamethrowerMuzzleLight) = eFlamerMuzzleLight;
    Property(kLeft) = tLeft.Get();
    SetEnabled(*this, eFlamerLight, true);
    SetEnabled(*this, eFlamerMuzzleLight, true);
    // The flame has to be stopped before flameeffect takes the new one; otherwise the old record
    // would be lost and nothing could end that effect. When not firing, a leftover puff is not
    // stopped here.
    if (Property(kFiring).Get()) HANDLER_DO(StopFlameEffect());
    Property(kFiring) = true;
    HANDLER_DO(PlayAt(*this, Property(kFlamerSoundStart).Get(), EmitterPos()));
    HANDLER_DO(PlayAt(*this, Property(kFlamerSoundLoop).Get(), EmitterPos()));
    HANDLER_ASK(flameeffect, effectctrl::Published(), effectctrl::kStartEffectById, kFlameEffect, Parent(), EmitterPos(),
                EmitterOrient(), Emitter(), 0.0f);
  }
  void OnActive() {}
  void OnStop() {
    // A stop without a running flame does nothing, so repeated stops cause no extra sound or puff.
    if (!Property(kFiring).Get()) return;
    Property(kFiring) = false;
    SetEnabled(*this, Property(kFlamethrowerLight).Get(), false);
    SetEnabled(*this, Property(kFlamethrowerMuzzleLight).Get(), false);
    // Comes before the puff is started, since that is stored in the same flameeffect and would
    // otherwise replace the flame's record.
    HANDLER_DO(StopFlameEffect());
    HANDLER_DO(PlayAt(*this, Property(kFlamerSoundStop).Get(), EmitterPos()));
    const EntityRef loop = Property(kFlamerSoundLoop).Get();
    if (loop.Get()) HANDLER_SEND(loop, sounddef::kStop, 0.0f);
    HANDLER_ASK(flameeffect, effectctrl::Published(), effectctrl::kStartEffectById, kFlameOffEffect, Parent(),
                EmitterPos(), EmitterOrient(), Emitter(), 0.0f);
  }

  EntityRef Emitter() const { return Property(kFlameEmitter).Get(); }
  Vector EmitterPos() const { return Emitter().Get() ? WorldPosOf(*this, Emitter()) : Vector(0.0f, 0.0f, 0.0f); }
  Quat EmitterOrient() const { return Emitter().Get() ? PropertyOf(Emitter(), kWorldOrientProperty).Get() : Quat(); }
  EntityRef Parent() const { return PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get(); }
  // Falls back to the flamethrower's own position when the list is too short or the entry has no
  // node. A negative index is not checked for; the caller here passes 0.
  Vector CapsulePos(int32_t index) {
    const int32_t count = Property(kDamageCapsuleList).Size();
    const EntityRef node = index < count ? Property(kDamageCapsuleList)[index].Get().eCapsule().Get() : EntityRef();
    return node.Get() ? WorldPosOf(*this, node) : WorldPosOf(*this, EntityRef(Self()));
  }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {}
  // The damage is stored first because Init reads it while it creates the capsules.
  void OnInit(float nDamage) {
    Property(kDamage) = nDamage;
    HANDLER_CALL(kInitFn);
  }
  // The reference is set before the state is entered, as the state's first pass through its loop
  // already follows it.
  void OnActivate(EntityRef eEmitterRef) {
    Property(kEmitterRef) = eEmitterRef;
    HANDLER_ENTER_STATE(active, false);
  }
  // Reaches the capsules that exist at this moment, so the owner has to be set after command_init.
  // Both bounds are needed, since the list is shorter than the configured number when a node could
  // not be created.
  void OnSetOwner(EntityRef eOwner) {
    const int32_t count = Property(kDamageCapsuleList).Size();
    for (i = 0; i.Get() < Property(kNumDamageCapsules).Get() && i.Get() < count; i = i.Get() + 1) {
      const EntityRef node = Property(kDamageCapsuleList)[i.Get()].Get().eCapsule().Get();
      if (node.Get()) PropertyOf(node, kCapsuleOwnerOf) = eOwner;
    }
  }
};

}  // namespace flamethrower

// Fire and stop have handlers in the active block but none in Root, so the flamethrower has to be
// activated before it is told to fire. The two tables declare script locals by name and type for
// the private functions.
Script* RegisterFlameThrowerScript(int moduleIndex) {
  using namespace flamethrower;
  static const ScriptLocalDecl kSpawnLocals[] = {{"i", "integer"}};
  static const ScriptLocalDecl kInitLocals[] = {
      {"i", "integer"}, {"etempnode", "entity"}, {"tempdamagecapsule", "damagecapsule"}};
  return RegisterScriptModule<FlameThrower>(ScriptModuleHeader("FlameThrower", moduleIndex).Base("PivotNode"),
                                            {
                                                RootBlock<Root>(),
                                                On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                On<&Root::OnInit>(kInit),
                                                On<&Root::OnActivate>(kActivate),
                                                On<&Root::OnSetOwner>(kSetOwner),
                                                StateBlock<active>("active", kAccessPrivate),
                                                On<&active::OnDeinitialize>(kDeinitializeMessage),
                                                On<&active::OnFire>(kFire),
                                                On<&active::OnActive>(kActive),
                                                On<&active::OnStop>(kStop),
                                                Function(kSpawnFireArea, kSpawnLocals, kAccessPrivate),
                                                Function(kInitFn, kInitLocals, kAccessPrivate),
                                            });
}
