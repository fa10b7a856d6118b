// CharacterSweepAttack (module 172): finds the enemies a wide swing passes
// through. An attack state that allows a sweep describes its swing as three
// keys (angle around the character, reach, play position). While the
// animation plays from the first key to the last, the sweep walks the arc
// through the keys in steps of 0.05 of play position, tests every known
// enemy against the segment travelled since the last step and reports each
// enemy it crosses once to its owner, the CharacterRootLogic it is a child
// of, with command_sweep_target_detected.
#include <cmath>

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characters/charactersweepattack_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/perception_qrx.h"
#include "game/libraries/mathlib_qrx.h"

using CSA = CharacterSweepAttack;

namespace charactersweepattack {

// Properties in declaration order.
const CSA::Property<Vector> kVecStart{"m_vVecStart:vector", nullptr, "control=string|caption=m_vVecStart|category=General Parameters", 3};  // 0
const CSA::Property<Vector> kVecMiddle{"m_vVecMiddle:vector", nullptr, "control=string|caption=m_vVecMiddle|category=General Parameters", 3};  // 1
const CSA::Property<Vector> kVecEnd{"m_vVecEnd:vector", nullptr, "control=string|caption=m_vVecEnd|category=General Parameters", 3};  // 2
const CSA::Property<bool> kCounterClockWise{"m_tCounterClockWise:truth", "false", "control=truth|caption=CounterClockWise", 3};  // 3
const CSA::Property<float> kChecksPrSec{"m_nChecksPrSec:number", "10.000000", "control=slider|min=1.0|max=60.0|caption= ChecksPrSec", 3};  // 4
const CSA::Property<bool> kTestFireMultipleHits{"_bTestFireMultipleHits:truth", nullptr, "control=button|category=General Parameters|name=Class|msg=command_test_fire_multiple_hits|caption= Test", 3};  // 5
// Set by init. Every position and direction of the sweep is taken from this entity, so init has to
// come before the first sweep.
const CSA::Property<EntityRef> kCharacterVisual{"_eCharacterVisual:entity", nullptr, "", 1};  // 6
// Looked up once, in init, from the visual; a control that the visual gets later is not picked up
// until init runs again.
const CSA::Property<EntityRef> kAnimationCtrl{"_eAnimationCtrl:entity", nullptr, "", 1};  // 7
const CSA::Property<float> kPlayPosStep{"m_nPlayPosStep:number", nullptr, "", 1};  // 8
const CSA::Property<float> kTotalSweepAngle{"m_nTotalSweepAngle:number", nullptr, "", 1};  // 9
const CSA::Property<EntityRef> kAnimationState{"_eAnimationState:entity", nullptr, "", 1};  // 10
// Filled when the active sweep starts and used up by it: an enemy that is hit leaves the list,
// which is what limits it to one report per sweep.
const CSA::Property<ScriptList<EntityRef>> kPotentialTargetList{"_ePotentialTargetList:list(entity)", nullptr, "", 1};  // 11
// Rebuilt at each begin message with three entries in the order begin, impact, end. Negative
// angles have had one full turn added before they are stored.
const CSA::Property<ScriptList<AngleLength>> kAngleLengthList{"m_structAngleLengthList:list(anglelength)", nullptr, "", 1};  // 12

namespace {

// The sweep keys of an animation state, by caption: begin, impact, end.
const ScriptNamedProperty<float> kStateKeyAngle[3] = {ScriptNamedProperty<float>{"m_nBeginSweepAngle:number"},
                                                      ScriptNamedProperty<float>{"m_nImpactSweepAngle:number"},
                                                      ScriptNamedProperty<float>{"m_nEndSweepAngle:number"}};
// Uses the same index as the angle and play position tables, so one k reads all three parts of a
// key.
const ScriptNamedProperty<float> kStateKeyLength[3] = {ScriptNamedProperty<float>{"m_nBeginSweepLength:number"},
                                                       ScriptNamedProperty<float>{"m_nImpactSweepLength:number"},
                                                       ScriptNamedProperty<float>{"m_nEndSweepLength:number"}};
const ScriptNamedProperty<float> kStateKeyPlayPos[3] = {ScriptNamedProperty<float>{"m_nBeginSweepPlayPos:number"},
                                                        ScriptNamedProperty<float>{"m_nImpactSweepPlayPos:number"},
                                                        ScriptNamedProperty<float>{"m_nEndSweepPlayPos:number"}};
// The visual's character, its behaviour handler and the handler's perception.
const ScriptNamedProperty<EntityRef> kVisualCharacterRoot{"m_eCharacterRoot:entity"};
// Read from the visual in init, while the other three names form the chain that
// CreatePotentialTargetList follows to the known enemies.
const ScriptNamedProperty<EntityRef> kVisualAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kHandlerPerception{"m_ePerception:entity"};

constexpr ScriptMessage<void(EntityRef, Vector)> kSweepTargetDetected{
    "command_sweep_target_detected(eTargetCharacterRoot:entity,vHitDir:vector)"};
constexpr ScriptMessage<void(EntityRef)> kInit{"init(eCharacterVisual:entity)"};
constexpr ScriptMessage<void(EntityRef)> kBeginSweepAttack{"command_begin_sweep_attack(eAnimationState:entity)"};

// How far a target may be from the travelled segment and still be crossed.
const float kHitRadius = 0.8f;
const float kTwoPi = 6.283185f;
// Play positions are summed frame by frame: a step that the numbers miss by
// rounding alone still counts, so 0.15 of play position makes three steps.
const float kPlayPosSlack = 1e-5f;

using Ctx = ScriptModuleContext<CSA>;

EntityRef Visual(const Ctx& c) { return c.Property(kCharacterVisual).Get(); }
// A null entity yields the world origin, which looks like a real position, so callers that care
// must test the reference themselves.
Vector PosOf(const Ctx& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}
float PlayPos(Ctx& c) {
  // Zero is the answer if the call leaves the variable untouched.
  float playpos = 0.0f;
  c.CallFor(playpos, animationlib::kGetAnimationPlayPos, c.Property(kAnimationCtrl).Get());
  return playpos;
}
// The direction at angle radians around the model, turned into the world by
// the visual's orientation: the model's (0, 0, 1) turned by -angle about the
// up axis (at angle a, (-sin a, 0, cos a) in model space).
Vector ArcDirection(const Ctx& c, float angle) {
  // At angle 0 this is (0, 0, 1), and at a quarter turn, about 1.571, it is (-1, 0, 0). The length
  // is 1, so callers scale it by the reach.
  const Vector model(-std::sin(angle), 0.0f, std::cos(angle));
  const EntityRef visual = Visual(c);
  if (!visual.Get()) return model;
  return c.PropertyOf(visual, kWorldOrientProperty).Get().Rotate(model);
}
AngleLength KeyOf(const Ctx& c, int32_t i) { return c.Property(kAngleLengthList)[i]; }

}  // namespace

// --- Plain functions.
struct SweepFunctions : CSA::Functions<SweepFunctions> {
  void CreatePotentialTargetList();
  void DoEnemyCheckAgainstTravelLine(Vector vFrom, Vector vTo);
  void DrawSweepPoints() {}
  void GetOffset(ScriptReply<Vector> out, Vector vLastModelWorldPos) { out = PosOf(*this, Visual(*this)) - vLastModelWorldPos; }
  void DetermindTravDir(ScriptReply<bool> out);
  // The way round in the falling direction. For two equal angles it gives a full turn and not 0,
  // because the right slice is then 0.
  void GetLeftSliceAngle(ScriptReply<float> out, float nAngle1, float nAngle2) { out = kTwoPi - RightSlice(nAngle1, nAngle2); }
  void GetRightSliceAngle(ScriptReply<float> out, float nAngle1, float nAngle2) { out = RightSlice(nAngle1, nAngle2); }
  void GetCurrentDistance(ScriptReply<float> out, float nDistFrom, float nDistTo, float nPercentage) {
    out = (1.0f - nPercentage) * nDistFrom + nPercentage * nDistTo;
  }
  // How far the angle must rise to get from a2 to a1. With both in one turn, a1 = 0.5 and a2 = 6.0
  // give -5.5, which wraps to about 0.783. Only one turn is added, so angles further apart than
  // that are not brought into range.
  static float RightSlice(float a1, float a2) {
    const float slice = a1 - a2;
    return slice < 0.0f ? slice + kTwoPi : slice;
  }
};

using F = SweepFunctions;
constexpr ScriptFunctionRef<&F::CreatePotentialTargetList> kCreatePotentialTargetList{"CreatePotentialTargetList()"};
constexpr ScriptFunctionRef<&F::DoEnemyCheckAgainstTravelLine> kDoEnemyCheckAgainstTravelLine{"DoEnemyCheckAgainstTravelLine(vFrom:vector,vTo:vector)"};
constexpr ScriptFunctionRef<&F::DrawSweepPoints> kDrawSweepPoints{"DrawSweepPoints()"};
constexpr ScriptFunctionRef<&F::GetOffset> kGetOffset{"GetOffset(vLastModelWorldPos:vector):vector"};
constexpr ScriptFunctionRef<&F::DetermindTravDir> kDetermindTravDir{"DetermindTravDir():truth"};
constexpr ScriptFunctionRef<&F::GetLeftSliceAngle> kGetLeftSliceAngle{"GetLeftSliceAngle(nAngle1:number,nAngle2:number):number"};
constexpr ScriptFunctionRef<&F::GetRightSliceAngle> kGetRightSliceAngle{"GetRightSliceAngle(nAngle1:number,nAngle2:number):number"};
constexpr ScriptFunctionRef<&F::GetCurrentDistance> kGetCurrentDistance{"GetCurrentDistance(nDistFrom:number,nDistTo:number,nPercentage:number):number"};

void F::CreatePotentialTargetList() {
  // Cleared before the lookups below, so that when a link is missing the sweep has no targets, and
  // not those left from the previous attack.
  Property(kPotentialTargetList).Clear();
  const EntityRef visual = Visual(*this);
  // Each link is read only if the one before it exists; a gap anywhere makes the rest null and
  // ends in the return below.
  const EntityRef root = visual.Get() ? PropertyOf(visual, kVisualCharacterRoot).Get() : EntityRef();
  const EntityRef handler = root.Get() ? PropertyOf(root, kRootBehaviorHandler).Get() : EntityRef();
  const EntityRef perception = handler.Get() ? PropertyOf(handler, kHandlerPerception).Get() : EntityRef();
  if (!perception.Get()) return;
  const ScriptList<EnemyStruct> enemies = PropertyOf(perception, perception::kKnownEnemyStructList).Get();
  for (int32_t i = 0; i < enemies.Size(); ++i) {
    Property(kPotentialTargetList).PushBack(static_cast<EnemyStruct>(enemies[i]).eCharacterRoot());
  }
}

void F::DoEnemyCheckAgainstTravelLine(Vector vFrom, Vector vTo) {
  const Vector travel = vTo - vFrom;
  const float length = travel.Length();
  // Two equal points have no direction, so the zero vector is sent and a division by zero avoided;
  // the distance test still works, with the segment as a single point.
  const Vector hitDir = length > 0.0f ? travel * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
  const EntityRef owner = PropertyOf(Self(), kLogicalParentProperty).Get();
  int32_t i = 0;
  // The size is read anew on each pass because hits are erased inside the loop.
  while (i < Property(kPotentialTargetList).Size()) {
    const EntityRef target = Property(kPotentialTargetList)[i].Get();
    const Vector p = PosOf(*this, target);
    Vector closest(0.0f, 0.0f, 0.0f);
    // Both ends are lifted to the target's own height, so only the horizontal distance counts. A
    // segment from (0, 0, 2) to (2, 0, 2) and a target at (1, 5, 2.7) are 0.7 apart, which is a
    // hit.
    HANDLER_CALL_FOR(closest, mathlib::kClosestPointToLineSegment, Vector(vFrom.x, p.y, vFrom.z), Vector(vTo.x, p.y, vTo.z), p);
    // The null test matters because PosOf places a null target at the origin, where the segment
    // could well pass. Such an entry stays in the list and is passed over.
    if (target.Get() && (closest - p).Length() < kHitRadius) {
      HANDLER_SEND(owner, kSweepTargetDetected, target, hitDir);
      Property(kPotentialTargetList).Erase(i);
      // The next entry has moved into slot i, so stepping i here would skip it.
      continue;
    }
    ++i;
  }
}

void F::DetermindTravDir(ScriptReply<bool> out) {
  out = false;
  const int32_t n = Property(kAngleLengthList).Size();
  // Two slices need three keys; with fewer the answer stays false, the rising direction.
  if (n < 3) return;
  const float first = KeyOf(*this, n - 3).nTargetAngle();
  // True when a rising angle meets the end key before the middle one, so the swing must go the
  // other way. Keys 1.0, 0.5, 6.0 give 5.0 < 5.783, true: the angle falls through 0.5 and past 0
  // to 6.0. Keys 1.0, 2.0, 3.0 give 2.0 < 1.0, false.
  out = RightSlice(KeyOf(*this, n - 1).nTargetAngle(), first) < RightSlice(KeyOf(*this, n - 2).nTargetAngle(), first);
}

// --- The blocks.

// The active sweep: one check per 0.05 of play position passed.
struct StateActivePlayPos : CSA::Block<StateActivePlayPos> {
  SCRIPT_ARG(bool, tCounterClockWise);
  SCRIPT_ARG(Vector, vLastModelWorldPosFromWait);
  SCRIPT_LOCAL(Quat, qinitialorient);
  SCRIPT_LOCAL(Vector, vlastcheckedfrompos);
  SCRIPT_LOCAL(Vector, vlastmodelworldpos);
  // The play position reached by the steps, which trails the animation's own and moves by exactly
  // one step at a time until it is set to the last key at the end.
  SCRIPT_LOCAL(float, nplayposcounter);
  // The key that ends the current slice; the slice begins at the key before it. It is 0 until the
  // first step.
  SCRIPT_LOCAL(int32_t, itraverselindex);
  SCRIPT_LOCAL(bool, tdoterminate);
  SCRIPT_LOCAL(float, nclockwise);
  SCRIPT_LOCAL(float, nplayposlastframe);
  // Play position the animation has covered but the steps have not yet used.
  SCRIPT_LOCAL(float, nplaypospassed);
  SCRIPT_LOCAL(float, ncurrentplaypos);
  SCRIPT_LOCAL(float, ntraverselpercentageofcurrentslice);
  SCRIPT_LOCAL_NAMED(Quat, qinitialorient2, "qinitialorient");
  SCRIPT_LOCAL(float, nrotationadd);
  SCRIPT_LOCAL(float, nrotation);
  SCRIPT_LOCAL(Vector, vdirofmultiarc);
  SCRIPT_LOCAL(float, ncurrentdist);
  SCRIPT_LOCAL(Vector, vcurrentcheckpos);
  int Body() {
    SCRIPT_BEGIN;
    // Built once per sweep, so an enemy that becomes known while the swing is under way is not
    // tested.
    SCRIPT_CALL(kCreatePotentialTargetList);
    SCRIPT_DO(Start());
    while (!tdoterminate) {
      ncurrentplaypos = PlayPos(*this);
      nplaypospassed += ncurrentplaypos - nplayposlastframe;
      nplayposlastframe = ncurrentplaypos.Get();
      // Catches up after a long frame. With 0.12 waiting, two steps of 0.05 are made and 0.02 is
      // carried to the next frame, so the spacing of the checks does not depend on the frame rate.
      while (!tdoterminate && Property(kPlayPosStep) <= nplaypospassed + kPlayPosSlack) {
        // The new point goes in first and the previous one second. The order makes no difference
        // to the distance test but sets the sign of the hit direction.
        if (Advance()) SCRIPT_CALL(kDoEnemyCheckAgainstTravelLine, vcurrentcheckpos.Get(), vlastcheckedfrompos.Get());
        vlastcheckedfrompos = vcurrentcheckpos.Get();
        nplaypospassed -= Property(kPlayPosStep).Get();
      }
      if (!tdoterminate) SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The first check point, at the first key, and the counters.
  void Start() {
    const AngleLength first = KeyOf(*this, 0);
    qinitialorient = Quat(0.0f, std::sin(-first.nTargetAngle() / 2.0f), 0.0f, std::cos(-first.nTargetAngle() / 2.0f)).GetNormalized();
    vlastmodelworldpos = vLastModelWorldPosFromWait.Get();
    // The offset, the model's movement since the position handed over by StateWait, is added to
    // its present position, so the arc's centre runs ahead of a moving character. A model that
    // went from x = 1.0 to 1.2 has its arc centred on x = 1.4.
    vlastcheckedfrompos = PosOf(*this, Visual(*this)) + Offset(vLastModelWorldPosFromWait.Get()) +
                          ArcDirection(*this, first.nTargetAngle()) * first.nTargetLength();
    nplayposcounter = first.nPlayPos();
    itraverselindex = 0;
    tdoterminate = false;
    nclockwise = tCounterClockWise ? -1.0f : 1.0f;
    nplayposlastframe = PlayPos(*this);
    // The animation is usually a little past the first key by now, and that part is owed to the
    // sweep. With the key at 0.30 and the animation at 0.37, 0.07 is waiting, so one step is made
    // at once.
    nplaypospassed = nplayposlastframe - first.nPlayPos();
  }
  Vector Offset(const Vector& from) { return PosOf(*this, Visual(*this)) - from; }
  // One step along the arc: the next check point in vcurrentcheckpos. False
  // for a slice whose two keys share a play position: it has no length to
  // walk, and its point would not be a number.
  bool Advance() {
    const int32_t count = Property(kAngleLengthList).Size();
    nplayposcounter += Property(kPlayPosStep).Get();
    // A key that is reached moves the walk on to the next slice. The counter starts at the first
    // key, so the first step already enters slice 1.
    if (KeyOf(*this, itraverselindex).nPlayPos() <= nplayposcounter) {
      itraverselindex += 1;
      if (itraverselindex >= count) {
        itraverselindex = count - 1;
        // Pulled back to the last key, so the final point lies exactly on it. The caller still
        // checks the segment to that point before the end flag stops its loop.
        nplayposcounter = KeyOf(*this, count - 1).nPlayPos();
        tdoterminate = true;
      }
    }
    if (itraverselindex < 1) {
      // Repeating the previous point keeps it as the start of the next segment when the caller
      // copies it back.
      vcurrentcheckpos = vlastcheckedfrompos.Get();
      return false;
    }
    const AngleLength from = KeyOf(*this, itraverselindex - 1);
    const AngleLength to = KeyOf(*this, itraverselindex);
    const float span = to.nPlayPos() - from.nPlayPos();
    // Written as a negation so that a falling play position and a value that is not a number are
    // caught along with zero.
    if (!(span > 0.0f)) {
      vcurrentcheckpos = vlastcheckedfrompos.Get();
      return false;
    }
    ntraverselpercentageofcurrentslice = (nplayposcounter - from.nPlayPos()) / span;
    const float slice = F::RightSlice(to.nTargetAngle(), from.nTargetAngle());
    // Falling from 1.0 to 0.5, the right slice is 5.783 and the remainder 0.5. Halfway through,
    // 0.25 is added with the sign -1, which gives an angle of 0.75.
    nrotationadd = (tCounterClockWise ? kTwoPi - slice : slice) * ntraverselpercentageofcurrentslice;
    nrotation = nrotationadd * nclockwise + from.nTargetAngle();
    vdirofmultiarc = ArcDirection(*this, nrotation);
    const float p = ntraverselpercentageofcurrentslice;
    ncurrentdist = (1.0f - p) * from.nTargetLength() + p * to.nTargetLength();
    vcurrentcheckpos = PosOf(*this, Visual(*this)) + Offset(vlastmodelworldpos.Get()) + vdirofmultiarc.Get() * ncurrentdist.Get();
    const Vector visual = PosOf(*this, Visual(*this));
    // The base moves only after more than 0.01 of travel, so smaller movements add up until they
    // count. Once it has moved, further steps in the same frame see an offset of zero.
    if ((visual - vlastmodelworldpos).Length() > 0.01f) vlastmodelworldpos = visual;
    return true;
  }
};

// Waits for the first key's play position, then runs the sweep to its end.
struct StateWait : CSA::Block<StateWait> {
  SCRIPT_LOCAL(Vector, vlastmodelworldpos);
  int Body() {
    SCRIPT_BEGIN;
    // Gives the position a value even when the animation is already past the first key and the
    // loop below does not run.
    vlastmodelworldpos = PosOf(*this, Visual(*this));
    while (PlayPos(*this) < PropertyOf(Property(kAnimationState).Get(), kStateKeyPlayPos[0]).Get()) {
      // Taken before the wait, so after the loop it holds the position from the frame before,
      // which is what gives Start a movement to work with.
      vlastmodelworldpos = PosOf(*this, Visual(*this));
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_CALL_LATENT(StateActivePlayPos, TravelsOtherWay(), vlastmodelworldpos.Get());
    SCRIPT_END;
  }
  bool TravelsOtherWay() {
    bool direction = false;
    CallFor(direction, kDetermindTravDir);
    return direction;
  }
};

// The root: one key's room, waiting without end.
struct SweepRoot : CSA::Block<SweepRoot> {
  SCRIPT_LOCAL(AngleLength, key);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterVisual) {
    Property(kCharacterVisual) = eCharacterVisual;
    Property(kAnimationCtrl) = eCharacterVisual.Get() ? PropertyOf(eCharacterVisual, kVisualAnimationCtrl).Get() : EntityRef();
  }
  // Only stores the keys and settings; the checks themselves run in the states over the following
  // frames.
  void OnBeginSweepAttack(EntityRef eAnimationState) {
    Property(kPlayPosStep) = 0.05f;
    Property(kAnimationState) = eAnimationState;
    Property(kAngleLengthList).Clear();
    for (int k = 0; k < 3; ++k) {
      const float angle = PropertyOf(eAnimationState, kStateKeyAngle[k]).Get();
      // The slice functions add at most one turn, so angles are brought up to zero or more first:
      // -0.5 becomes about 5.783.
      key->nTargetAngle() = angle < 0.0f ? angle + kTwoPi : angle;
      key->nTargetLength() = PropertyOf(eAnimationState, kStateKeyLength[k]).Get();
      key->nPlayPos() = PropertyOf(eAnimationState, kStateKeyPlayPos[k]).Get();
      Property(kAngleLengthList).PushBack(key.Get());
    }
    bool direction = false;
    HANDLER_CALL_FOR(direction, kDetermindTravDir);
    const float first = KeyOf(*this, 0).nTargetAngle();
    const float last = KeyOf(*this, 2).nTargetAngle();
    float total = 0.0f;
    if (direction) {
      // The total must follow the direction the sweep will take. From 1.0 down to 6.0 the right
      // slice is 5.0, so the left one, about 1.283, is stored.
      HANDLER_CALL_FOR(total, kGetLeftSliceAngle, last, first);
    } else {
      HANDLER_CALL_FOR(total, kGetRightSliceAngle, last, first);
    }
    Property(kTotalSweepAngle) = total;
    // Comes last because StateWait and the sweep it calls read the keys, step and animation state
    // stored above.
    HANDLER_ENTER_STATE(StateWait);
  }
};

}  // namespace charactersweepattack

Script* RegisterCharacterSweepAttackScript(int moduleIndex) {
  using namespace charactersweepattack;
  const int kPrivate = kAccessPrivate;
  // The two states and the functions are registered as private, while init and the begin message
  // are not, as they are the way in from outside.
  return RegisterScriptModule<CharacterSweepAttack>(ScriptModuleHeader("CharacterSweepAttack", moduleIndex).Base("Node"), {
      RootBlock<SweepRoot>(),
      On<&SweepRoot::OnBeginSweepAttack>(kBeginSweepAttack),
      StateBlock<StateWait>("StateWait", kPrivate),
      StateBlock<StateActivePlayPos>("StateActivePlayPos", kPrivate),
      Function(kCreatePotentialTargetList, kPrivate),
      Function(kDoEnemyCheckAgainstTravelLine, kPrivate),
      Function(kDrawSweepPoints, kPrivate),
      Function(kGetOffset, kPrivate),
      Function(kDetermindTravDir, kPrivate),
      Function(kGetLeftSliceAngle, kPrivate),
      Function(kGetRightSliceAngle, kPrivate),
      Function(kGetCurrentDistance, kPrivate),
      On<&SweepRoot::OnInit>(kInit),
  });
}
