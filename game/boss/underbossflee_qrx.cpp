// UnderbossFlee (module 336): the flight phase of the boss fight. The boss
// stands and taunts while the heroes are far; a hero on its level that comes
// closer than a drawn distance sends it running to the next linear flight
// point, and once those are used up to a neighbouring point of the circular
// ring that does not lie towards a hero. The phase ends when the boss is
// cornered with no point left, when the definition skips phases, or when it
// is attacked during circular flight.
#include <strings.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/boss/bossfight.h"
#include "game/boss/underbosscombat_qrx.h"
#include "game/boss/underbossdef_qrx.h"
#include "game/boss/underbossflee_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/debugtext.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace underbossflee {

using namespace behaviormovement;
using namespace bossfight;

using F = UnderbossFlee;

// The default 0 equals underbossdef::kPhaseFlee. The combat side reads it by the name "m_iPhase",
// so that name has to stay the same in each phase behaviour.
const F::Property<int32_t> kPhase{"m_iPhase:integer", "0", nullptr, 3};                                   // 4
// Both heroes are looked up when StateActive begins and cleared when it is left, so they are only
// meaningful while the state runs.
const F::Property<EntityRef> kKorvane{ScriptPropertyId{0x56ce294au}, nullptr, nullptr, 0};              // 5 _eKorvane
const F::Property<EntityRef> kBrannock{ScriptPropertyId{0xdc7ee6b6u}, nullptr, nullptr, 0};             // 6 _eBrannock
const F::Property<float> kOwnMinDistWhenFleeing{"_nMinDistWhenFleeing:number", "10.000000", nullptr, 0};  // 7
const F::Property<float> kOwnMaxDistWhenFleeing{"_nMaxDistWhenFleeing:number", "15.000000", nullptr, 0};  // 8
// Both lists are filled once in OnInit with positions, not nodes. Their order matters: linear
// points are visited by index, and the ring test works on circular indices.
const F::Property<ScriptList<Vector>> kCircularPointList{"_CircularPointList:list(vector)", nullptr, nullptr, 0};  // 9
const F::Property<ScriptList<Vector>> kLinearPointList{"_LinearPointList:list(vector)", nullptr, nullptr, 0};      // 10
const F::Property<int32_t> kFleeSpare1{ScriptPropertyId{0x5494ac83u}, nullptr, nullptr, 0};             // 11 _iFleeSpare1
const F::Property<int32_t> kFleeSpare2{ScriptPropertyId{0x6965a6f5u}, nullptr, nullptr, 0};             // 12 _iFleeSpare2
// Set by CircularFlee when no further run is possible. The phase does not end at once; the state
// still waits for a hero to come within the surrounded distance.
const F::Property<bool> kFleeSequenceDone{ScriptPropertyId{0xf9ef8d42u}, nullptr, nullptr, 0};          // 13 _tFleeSequenceDone
const F::Property<bool> kCircularMode{ScriptPropertyId{0xbe7eb35au}, nullptr, nullptr, 0};              // 14 _tCircularMode
const F::Property<int32_t> kTauntIndex{ScriptPropertyId{0x45b0cc03u}, nullptr, nullptr, 0};             // 15 _iTauntIndex
// One counter for both modes: LinearFlee uses it as an index into the linear points, and
// CircularFlee compares it with the allowed number. Changing to circular mode does not reset it.
const F::Property<int32_t> kCirculerBaseCounter{"_iCirculerBaseCounter:integer", "0", nullptr, 0};        // 16
// A copy of the current goal, so that the run can be started again after the brain was given
// another agent.
const F::Property<Vector> kFleeTarget{ScriptPropertyId{0xb7d1cffcu}, nullptr, nullptr, 0};              // 17 _vFleeTarget
const F::Property<bool> kDebugRender{"_tDebugRender:truth", nullptr, "control=truth|caption=DebugRender|category=Debug", 0};  // 18
const F::Property<ScriptText> kMovement{"_sMovement:string", nullptr, "control=string", 0};              // 19
const F::Property<float> kNextFaceTime{ScriptPropertyId{0x7eb38ccdu}, "0.000000", nullptr, 0};          // 20 _nNextFaceTime

// The flight points beside the boss: linear ones by name in sibling order,
// circular ones numbered from 1.
const char* const kLinearPointName = "fleepointlinear";
const char* const kCircularPointName = "fleepointcircular";
// The search loop stops below this number, so at most 99 circular points are read.
const int32_t kMaxCircularPoints = 100;

const int32_t kClimbLadderState = 39;       // ANIMATION_STATE___CLIMB_LADDER
const int32_t kFirstTauntState = 59;        // ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_A
const int32_t kTauntStates = 8;             // A to H
const int32_t kTauntSpeech = 46;            // SPEAK_ID___SPECIAL_GROUP_9
const int32_t kCircularCheckpoint = 620;    // the fight resumed here flees circularly
const float kTauntInterval = 20.0f;
// Stands in for the distance to a missing hero. It corresponds to about 1000 units, far outside
// the flight distances the sliders allow.
const float kUnsetHeroDistanceSquared = 999999.0f;
const float kReachedDistance = 2.0f;        // the goal is reached within this, height and ground
const float kSameLevelHeight = 2.0f;
const float kFaceInterval = 2.0f;
// Compared with the dot product of unit vectors, which is the cosine of the angle between them.
const float kTowardsHeroDot = 0.9f;         // a point within about 25.8 degrees of a hero's direction
// The boss's position is lifted by this before it is compared with the brain's goal.
const Vector kBrainGoalRaise(0.0f, 1.0f, 0.0f);
const int32_t kStuckAgent = 3;              // the brain's agent while the goal is unreachable

using Ctx = ScriptModuleContext<UnderbossFlee>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef Brain(const Ctx& c) { return Inherited(c, behavior::kAIBrain); }
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
bool IsBossDefinition(const EntityRef& def) { return IsDefinitionOf(def, {kUnderbossDefIndex}); }
template <typename T>
T Tuning(const Ctx& c, const UnderbossDef::Property<T>& p) {
  // Values are read only from a definition of the boss's own type; with another one the result is
  // 0 or false. The flight distance is then 0, so no hero can trigger a run.
  const EntityRef def = Definition(c);
  return IsBossDefinition(def) ? c.PropertyOf(def, p).Get() : T();
}
bool TargetReachable(const Ctx& c) {
  const EntityRef perceptionNode = Inherited(c, behavior::kPerception);
  // Without a perception node the target counts as unreachable, which leads the running boss into
  // the recovery branch of StateActive.
  return perceptionNode.Get() && c.PropertyOf(perceptionNode, perception::kIsWayfindTargetReachable).Get();
}
void SetAgent(const Ctx& c, int32_t agent) {
  const EntityRef brain = Brain(c);
  if (brain.Get()) c.PropertyOf(brain, kBrainAgentType) = agent;
}
float Now() { return WorldLibGameTime(); }
Vector Flat(const Vector& v) { return Vector(v.x, 0.0f, v.z); }
Vector Unit(const Vector& v) {
  const float length = LengthOf(v);
  // A zero vector is returned as it is instead of dividing by 0. Its dot product with anything is
  // 0, so a hero standing exactly on the boss does not rule out a point in IsNewBaseOK.
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
// The square root is left out, so results must be compared with squared limits only.
float SquaredDistance(const Vector& a, const Vector& b) {
  const Vector d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Steps of the flight that StateActive calls. They pass information through the properties: the
// counter, the mode, the done flag and the stored goal, while the brain's agent type tells whether
// a run is in progress.
struct Functions : F::Functions<Functions> {
  void IsGotoPosReached(ScriptReply<bool> out) {
    const Vector p = PositionOf(*this, Character(*this)) + kBrainGoalRaise;
    const EntityRef brain = Brain(*this);
    const Vector g = brain.Get() ? PropertyOf(brain, kBrainGotoPos).Get() : Vector(0.0f, 0.0f, 0.0f);
    // Height and ground distance are tested separately. A goal 1.5 higher and 1.5 away on the
    // ground counts as reached, although the straight distance is about 2.12.
    out = std::fabs(g.y - p.y) < kReachedDistance && LengthOf(Flat(g - p)) < kReachedDistance;
  }
  void GetNewFleeDistSquared(ScriptReply<float> out) {
    const float minimum = Tuning(*this, underbossdef::kMinDistWhenFleeing);
    const float maximum = Tuning(*this, underbossdef::kMaxDistWhenFleeing);
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // With 10 and 15 a draw of 0.4 gives 12, returned as 144. Squaring after the draw spreads the
    // distance itself evenly, not its square.
    const float d = minimum + (maximum - minimum) * r;
    out = d * d;
  }
  // The running state is read from the brain instead of being stored. Any agent except idle
  // counts, including the stuck agent.
  void IsFleeing(ScriptReply<bool> out) { out = Of(*this, Brain(*this), kBrainAgentType) != kIdleAgent; }
  void StartFleeing(Vector targetPos) {
    // Stored before the brain is checked, because StateActive passes this value back in when it
    // restarts a blocked run.
    Property(kFleeTarget) = targetPos;
    const EntityRef brain = Brain(*this);
    if (!brain.Get()) return;
    PropertyOf(brain, kBrainAgentType) = kGotoAgent;
    PropertyOf(brain, kBrainGotoPos) = targetPos;
  }
  void StopFleeing() {
    // Setting the agent to idle is what makes IsFleeing false; the speed below only brings the
    // character itself to rest.
    SetAgent(*this, kIdleAgent);
    float idle = 0.0f;
    HANDLER_ASK(idle, Definition(*this), aidef::kGetIdleSpeed);
    HANDLER_SEND(Character(*this), characterroot::kSetMoveSpeed, idle);
  }
  void FaceTarget(EntityRef eTarget) {
    // Called in each idle pass, but it turns the boss at most once per kFaceInterval, so the
    // heading follows a moving hero in steps.
    if (!(Property(kNextFaceTime).Get() < Now())) return;
    const EntityRef boss = Character(*this);
    float heading = 0.0f;
    // Target minus boss gives the direction from the boss to the target; the other way round it
    // would turn its back.
    HANDLER_CALL_FOR(heading, mathlib::kToHeading, PositionOf(*this, eTarget) - PositionOf(*this, boss));
    float idle = 0.0f;
    HANDLER_ASK(idle, Definition(*this), aidef::kGetIdleSpeed);
    HANDLER_SEND(boss, characterroot::kSetMovement, heading, heading, idle);
    Property(kNextFaceTime) = Now() + kFaceInterval;
  }
  void LinearFlee();
  void IsOnSameLevelAsUnderboss(ScriptReply<bool> out, EntityRef eChar1) {
    out = std::fabs(PositionOf(*this, eChar1).y - PositionOf(*this, Character(*this)).y) < kSameLevelHeight;
  }
  void CircularFlee();
  // Neighbours on a ring of four points.
  void IsNeighbours(ScriptReply<bool> out, int32_t i1, int32_t i2) {
    const int32_t d = i1 > i2 ? i1 - i2 : i2 - i1;
    // Indices 0 and 3 are neighbours across the end of the ring, 0 and 2 are opposite. Equal
    // indices give 0 and fail, so the boss's own point is never chosen. The value 3 fits only a
    // ring of exactly four points.
    out = d == 1 || d == 3;
  }
  // Judges direction only, not distance. For a point at (10, 0, 0) from the boss, a hero at (10,
  // 0, 3) gives about 0.96 and rules it out; one at (10, 0, 5) gives about 0.89 and does not.
  void IsNewBaseOK(ScriptReply<bool> out, Vector basePos) {
    const Vector boss = PositionOf(*this, Character(*this));
    const Vector toBase = Unit(basePos - boss);
    const Vector toBrannock = Unit(PositionOf(*this, Property(kBrannock).Get()) - boss);
    const Vector toKorvane = Unit(PositionOf(*this, Property(kKorvane).Get()) - boss);
    out = !(Dot(toBase, toBrannock) > kTowardsHeroDot || Dot(toBase, toKorvane) > kTowardsHeroDot);
  }


private:
  // Plain C++ helpers, not registered as script functions. NearestToHero makes a script call
  // inside, which is why it has to report through left.
  int32_t NearestPoint(const Vector& pos);
  int32_t NearestToHero(const EntityRef& hero, bool& left);
};
constexpr ScriptFunctionRef<&Functions::IsGotoPosReached> kIsGotoPosReached{"IsGotoPosReached():truth"};
constexpr ScriptFunctionRef<&Functions::GetNewFleeDistSquared> kGetNewFleeDistSquared{"GetNewFleeDistSquared():number"};
constexpr ScriptFunctionRef<&Functions::IsFleeing> kIsFleeing{"IsFleeing():truth"};
constexpr ScriptFunctionRef<&Functions::StartFleeing> kStartFleeing{"StartFleeing(targetPos:vector)"};
constexpr ScriptFunctionRef<&Functions::StopFleeing> kStopFleeing{"StopFleeing()"};
constexpr ScriptFunctionRef<&Functions::FaceTarget> kFaceTarget{"FaceTarget(eTarget:entity)"};
constexpr ScriptFunctionRef<&Functions::LinearFlee> kLinearFlee{"LinearFlee()"};
constexpr ScriptFunctionRef<&Functions::IsOnSameLevelAsUnderboss> kIsOnSameLevelAsUnderboss{
    "IsOnSameLevelAsUnderboss(eChar1:entity):truth"};
constexpr ScriptFunctionRef<&Functions::CircularFlee> kCircularFlee{"CircularFlee()"};
constexpr ScriptFunctionRef<&Functions::IsNeighbours> kIsNeighbours{"IsNeighbours(i1:integer,i2:integer):truth"};
constexpr ScriptFunctionRef<&Functions::IsNewBaseOK> kIsNewBaseOK{"IsNewBaseOK(basePos:vector):truth"};
// The counter rises before it is used: the first linear point is never a
// flight target.
void Functions::LinearFlee() {
  Property(kCirculerBaseCounter) = Property(kCirculerBaseCounter).Get() + 1;
  const int32_t counter = Property(kCirculerBaseCounter).Get();
  // With three points and a counter of 0, the calls go to index 1, then 2. The third finds 3 and
  // only changes the mode; the boss starts its first circular run on a later trigger.
  if (counter < Property(kLinearPointList).Get().Size()) {
    HANDLER_CALL(kStartFleeing, Property(kLinearPointList).Get()[counter].Get());
  } else {
    Property(kCircularMode) = true;
  }
}

// The index of the circular point nearest to pos (the first on ties), -1
// without points.
int32_t Functions::NearestPoint(const Vector& pos) {
  const ScriptList<Vector> points = Property(kCircularPointList).Get();
  int32_t nearest = -1;
  float best = 0.0f;
  for (int32_t i = 0; i < points.Size(); ++i) {
    const float d = SquaredDistance(points[i].Get(), pos);
    // The first point is taken without looking at best, which holds no distance yet. The strict
    // comparison afterwards keeps the earlier point on a tie.
    if (nearest < 0 || d < best) {
      nearest = i;
      best = d;
    }
  }
  return nearest;
}

// A hero's nearest circular point, -1 when the hero is off the boss's level;
// left tells that the call made the function leave.
int32_t Functions::NearestToHero(const EntityRef& hero, bool& left) {
  bool sameLevel = false;
  this->CallFor(sameLevel, kIsOnSameLevelAsUnderboss, hero);
  // Has to be read right after the call. A caller must look at left before using the result,
  // because -1 is also a normal answer.
  left = Abandoned();
  // A hero on another level does not block a point by being near it, though the direction test in
  // IsNewBaseOK still applies to him.
  return sameLevel ? NearestPoint(PositionOf(*this, hero)) : -1;
}

// A point next to the boss's nearest one, nearest to neither hero and not
// towards one; none left, or more points taken than the definition allows:
// the flight sequence is done.
void Functions::CircularFlee() {
  bool left = false;
  const int32_t korvanePoint = NearestToHero(Property(kKorvane).Get(), left);
  if (left) return;
  const int32_t brannockPoint = NearestToHero(Property(kBrannock).Get(), left);
  if (left) return;
  // The boss's own nearest point is the centre of the search: only its neighbours on the ring are
  // possible goals.
  const int32_t bossPoint = NearestPoint(PositionOf(*this, Character(*this)));
  std::vector<int32_t> valid;
  for (int32_t i = 0; i < Property(kCircularPointList).Get().Size(); ++i) {
    // -1 equals no index, so a hero on another level excludes nothing here.
    if (i == korvanePoint || i == brannockPoint) continue;
    bool ok = false;
    HANDLER_CALL_FOR(ok, kIsNewBaseOK, Property(kCircularPointList).Get()[i].Get());
    if (!ok) continue;
    bool neighbours = false;
    HANDLER_CALL_FOR(neighbours, kIsNeighbours, i, bossPoint);
    if (neighbours) valid.push_back(i);
  }
  // Both endings only set the flag. No goal is given, so the boss stays where it is and can still
  // taunt until a hero closes in.
  if (valid.empty() || Property(kCirculerBaseCounter).Get() > Tuning(*this, underbossdef::kCircularFleePoints)) {
    Property(kFleeSequenceDone) = true;
    return;
  }
  int32_t chosen = valid[0];
  if (valid.size() > 1) {
    int32_t draw = 0;
    HANDLER_CALL_FOR(draw, kRandIntegerBuiltin, static_cast<int32_t>(valid.size()));
    // A draw outside the list is ignored and the first valid point stays chosen, so the index can
    // never leave the vector.
    if (draw >= 0 && draw < static_cast<int32_t>(valid.size())) chosen = valid[static_cast<size_t>(draw)];
  }
  // Raised only when a run really starts, unlike in LinearFlee, where the call that changes the
  // mode counts as well.
  Property(kCirculerBaseCounter) = Property(kCirculerBaseCounter).Get() + 1;
  HANDLER_CALL(kStartFleeing, Property(kCircularPointList).Get()[chosen].Get());
}

// The outer block prepares the flight points and starts StateActive when the behaviour gets the
// focus. Its own body has nothing to do.
struct Root : F::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(ScriptText, pivotname);
  SCRIPT_LOCAL(EntityRef, pivot);
  SCRIPT_LOCAL(int32_t, num);
  SCRIPT_LOCAL_NAMED(EntityRef, found, "pivot");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot);
  void OnGotFocus();
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    if (!eTextBox.Get()) return;
    // Starts with the text already in the box, so the lines of this behaviour are added to those
    // of others instead of replacing them.
    const std::string lines = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() +
                              PropertyOf(Self(), kScriptProperty).Get().CStr() + "\n" + prefix.Get().CStr() +
                              FormatDebugText("circulerBaseCounter %s \n", g_integerType, Property(kCirculerBaseCounter).Get());
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(lines.c_str());
  }
};

// The fight logic while this phase has the focus. Each frame either looks after a run in progress
// or, while the boss stands, checks for the end of the phase, for a new run and for a taunt.
struct StateActive : F::Block<StateActive> {
  SCRIPT_LOCAL(bool, trestorecheckpoint);
  SCRIPT_LOCAL(float, ndistwhenfleeingsquared);
  SCRIPT_LOCAL(float, ndistwhensurroundedsquared);
  SCRIPT_LOCAL(float, nwaitinterval);
  SCRIPT_LOCAL(float, ntime);
  SCRIPT_LOCAL(int32_t, iidlecounter);
  SCRIPT_LOCAL(bool, tcheatcheckpoint);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(float, nsqrdistno);
  SCRIPT_LOCAL(float, nsqrdistrh);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(float, nclosestdistsqr);
  SCRIPT_LOCAL(float, nverticaldist);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(Vector, vspritenormal);
  SCRIPT_LOCAL(Vector, vright);
  SCRIPT_LOCAL(Vector, vup);
  SCRIPT_LOCAL(Quat, quat);

  int Body() {
    SCRIPT_BEGIN;
    quat = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    SCRIPT_SEND(playerlib::PlayerManagerEntity(), playermanager::kDisableUnderbossHUD);
    // Set back to 0 only in OnLostFocus.
    if (Character(*this).Get()) PropertyOf(Character(*this), kRootHitWarning) = 1;
    SCRIPT_CALL_FOR(Property(kKorvane), characterlib::kGetPlayableCharacter, 0);
    SCRIPT_CALL_FOR(Property(kBrannock), characterlib::kGetPlayableCharacter, 1);
    Property(kFleeSequenceDone) = false;
    Property(kCircularMode) = false;
    trestorecheckpoint = false;
    SCRIPT_ASK(trestorecheckpoint, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kHasRestoredCheckpoint);
    if (trestorecheckpoint.Get()) {
      i = 0;
      SCRIPT_ASK(i, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kLastSessionCheckpoint);
      // Only a restored session resumed at checkpoint 620 begins in circular mode. Any other start
      // goes through the linear points first.
      Property(kCircularMode) = i.Get() == kCircularCheckpoint;
    }
    Property(kTauntIndex) = -1;
    SCRIPT_CALL_FOR(ndistwhenfleeingsquared, kGetNewFleeDistSquared);
    if (Character(*this).Get()) PropertyOf(Character(*this), kRootTargetLockEntity) = EntityRef();
    {
      const float surrounded = Tuning(*this, underbossdef::kDistanceWhenSurrounded);
      ndistwhensurroundedsquared = surrounded * surrounded;
    }
    // An agent left over from earlier would make the first pass believe that a run is in progress.
    SetAgent(*this, kIdleAgent);
    nwaitinterval = kTauntInterval;
    // Starting at the full interval lets the first taunt come at once if no hero is near, not 20
    // seconds later.
    ntime = kTauntInterval;
    iidlecounter = 0;
    SCRIPT_WAIT_FRAME();
    while (true) {
      m_flag = false;
      SCRIPT_CALL_FOR(m_flag, kIsFleeing);
      if (m_flag) {
        m_flag = false;
        SCRIPT_CALL_FOR(m_flag, kIsGotoPosReached);
        if (m_flag) {
          SCRIPT_CALL(kStopFleeing);
        } else {
          if (!TargetReachable(*this)) {
            // The brain gets another agent for one frame and is then sent to the same goal again.
            // The wait is needed: without it both agents would be written in the same frame and
            // the brain would never see the change.
            SetAgent(*this, kStuckAgent);
            SCRIPT_WAIT_FRAME();
            SCRIPT_CALL(kStartFleeing, Property(kFleeTarget).Get());
          }
          // The heading comes from the brain's velocity, so the boss faces the way its path leads,
          // not straight at the goal.
          SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, Of(*this, Brain(*this), kBrainVelocity));
          nspeed = 0.0f;
          // Asked again because a frame may have passed since the test above. While there is no
          // path, the boss gets the idle speed instead of walking on.
          if (TargetReachable(*this)) {
            SCRIPT_ASK(nspeed, Definition(*this), aidef::kGetWalkSpeed);
          } else {
            SCRIPT_ASK(nspeed, Definition(*this), aidef::kGetIdleSpeed);
          }
          SCRIPT_SEND(Character(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), nspeed.Get());
        }
      } else if (CurrentAnimStateIdOf(*this, Character(*this)) != kClimbLadderState) {
        // This branch is skipped while the boss climbs a ladder, so no turn, taunt or new run
        // interrupts the climb.
        nsqrdistrh = SquaredDistanceTo(Property(kKorvane).Get());
        nsqrdistno = SquaredDistanceTo(Property(kBrannock).Get());
        // Being out of points is not enough; a hero must also be within the surrounded distance.
        // Until then the boss keeps standing and taunting.
        if (Property(kFleeSequenceDone).Get() &&
            (nsqrdistrh.Get() < ndistwhensurroundedsquared.Get() || nsqrdistno.Get() < ndistwhensurroundedsquared.Get())) {
          SCRIPT_END_BLOCK(StateActive);
        }
        if (Tuning(*this, underbossdef::kAutoCompletePhases)) SCRIPT_END_BLOCK(StateActive);
        // At equal distance Brannock is taken, here and in the next line, so that the target and
        // the distance belong to the same hero.
        etarget = nsqrdistrh.Get() < nsqrdistno.Get() ? Property(kKorvane).Get() : Property(kBrannock).Get();
        nclosestdistsqr = nsqrdistrh.Get() < nsqrdistno.Get() ? nsqrdistrh.Get() : nsqrdistno.Get();
        nverticaldist = std::fabs(PositionOf(*this, etarget.Get()).y - PositionOf(*this, Character(*this)).y);
        SCRIPT_CALL(kFaceTarget, etarget.Get());
        // The distance includes height, and the separate height limit keeps a hero on a floor
        // above or below from starting a run.
        if (nclosestdistsqr.Get() < ndistwhenfleeingsquared.Get() &&
            nverticaldist.Get() < Tuning(*this, underbossdef::kMinDistVertical)) {
          // Makes a taunt due as soon as the boss stands again with no hero near.
          ntime = nwaitinterval.Get();
          // A new distance is drawn for each trigger, so players cannot learn one fixed distance.
          SCRIPT_CALL_FOR(ndistwhenfleeingsquared, kGetNewFleeDistSquared);
          if (Property(kCircularMode).Get()) {
            SCRIPT_CALL(kCircularFlee);
          } else {
            SCRIPT_CALL(kLinearFlee);
          }
        } else {
          // Time is added only while the boss stands undisturbed; running and climbing do not
          // count towards the interval.
          ntime = ntime.Get() + BuiltinValueOf(kTimePassedValue);
          if (ntime.Get() >= nwaitinterval.Get() && Property(kTauntIndex).Get() < Tuning(*this, underbossdef::kMaxTauntIndex)) {
            // The counter runs from 0 to 7, which selects the states 59 to 66 in turn and then
            // starts again with 59.
            SCRIPT_SEND(Of(*this, Character(*this), kRootAnimationCtrl), animationctrl::kForceAnimAlways,
                        kFirstTauntState + iidlecounter.Get(), -1.0f, -1.0f);
            SCRIPT_ASK(m_spoken, SpeakLibSpeakCtrl(), kAddSpeakEvent, kTauntSpeech, CharacterTypeOf(*this, Character(*this)),
                       Character(*this));
            iidlecounter = iidlecounter.Get() + 1 == kTauntStates ? 0 : iidlecounter.Get() + 1;
            ntime = 0.0f;
          }
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Leaving stops the boss and forgets the heroes (not when the whole task
  // is aborted). The hit-warning flag stays set.
  void OnExit() {
    if (GetTask()->IsAborting()) return;
    SetAgent(*this, kIdleAgent);
    Send(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
    Property(kKorvane) = EntityRef();
    Property(kBrannock) = EntityRef();
  }
  void OnLostFocus() {
    // Has to come before the block is ended, because ending it leaves this handler.
    if (Character(*this).Get()) PropertyOf(Character(*this), kRootHitWarning) = 0;
    HANDLER_END_BLOCK(StateActive);
  }
  // Registered with StateActive, so this answer is given only while the state is active. Once it
  // ends, the behaviour no longer reports itself as running through it.
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  void OnWhenAttacked(EntityRef) {
    // An attack during the linear flight has no effect on the phase; the boss keeps to its route.
    if (Property(kCircularMode).Get()) HANDLER_END_BLOCK(StateActive);
  }

private:
  float SquaredDistanceTo(const EntityRef& hero) {
    return hero.Get() ? SquaredDistance(PositionOf(*this, hero), PositionOf(*this, Character(*this))) : kUnsetHeroDistanceSquared;
  }
  // Working values of one pass (no wait lies between a write and its read).
  bool m_flag = false;
  bool m_spoken = false;
};

void Root::OnGotFocus() {
  // Both kinds of points are required. If either list is empty, the state is not entered and the
  // flight does not start.
  if (Property(kLinearPointList).Get().Size() == 0 || Property(kCircularPointList).Get().Size() == 0) return;
  HANDLER_ENTER_STATE(StateActive);
}

void Root::OnInit(EntityRef eCharacterRoot) {
  // The parent goes first, because Character below reads a property inherited from Behavior.
  HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
  // The points are looked for under the boss's logical parent, so they have to be placed beside
  // the boss in the scene.
  const EntityRef around = Of(*this, Character(*this), kLogicalParentProperty);
  if (!around.Get()) return;
  pivot = EntityRef();
  HANDLER_ASK(pivot, around, kFindNodeMessage, kLinearPointName);
  // Starts at the node found and follows its siblings, so their order in the scene is the order of
  // the route. If nothing is found the loop does not run and the list stays empty.
  for (found = pivot.Get(); found.Get().Get(); found = PropertyOf(found.Get(), kNextLogicalSiblingProperty).Get()) {
    const ScriptText name = PropertyOf(found.Get(), kNameProperty).Get();
    // Other siblings may lie between the points and are skipped. Upper and lower case make no
    // difference.
    if (name.CStr() && strcasecmp(name.CStr(), kLinearPointName) == 0) {
      Property(kLinearPointList).Get().PushBack(PositionOf(*this, found.Get()));
    }
  }
  for (num = 1; num.Get() < kMaxCircularPoints; num = num.Get() + 1) {
    pivotname = ScriptText((std::string(kCircularPointName) + std::to_string(num.Get())).c_str());
    // Cleared before each question, so that the node of the previous round cannot be mistaken for
    // a new find.
    found = EntityRef();
    HANDLER_ASK(found, around, kFindNodeMessage, pivotname.Get());
    // The numbering must have no gaps: with points 1, 2 and 4 only the first two are read. Number
    // 1 becomes index 0, and consecutive numbers have to lie next to each other on the ring.
    if (!found.Get().Get()) break;
    Property(kCircularPointList).Get().PushBack(PositionOf(*this, found.Get()));
  }
}

}  // namespace underbossflee

Script* RegisterUnderbossFleeScript(int moduleIndex) {
  using namespace underbossflee;
  using R = Root;
  using S = StateActive;
  // The handlers listed after StateBlock belong to StateActive, those before it to the root block.
  // The functions are private, as only this behaviour calls them.
  return RegisterScriptModule<UnderbossFlee>(
      ScriptModuleHeader("UnderbossFlee", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                        // 0
          Override(On<&R::OnInit>(behavior::kInit)),                       // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),               // 3
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),     // 15
          StateBlock<S>("StateActive", kAccessPrivate),                    // 24
          On<&S::OnLostFocus>(behavior::kLostFocus),                       // 25
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),       // 26
          On<&S::OnWhenAttacked>(behavior::kWhenAttacked),                 // 27
          Function(kIsGotoPosReached, kAccessPrivate),                     // 28
          Function(kGetNewFleeDistSquared, kAccessPrivate),                // 29
          Function(kIsFleeing, kAccessPrivate),                            // 30
          Function(kStartFleeing, kAccessPrivate),                         // 31
          Function(kStopFleeing, kAccessPrivate),                          // 32
          Function(kFaceTarget, kAccessPrivate),                           // 33
          Function(kLinearFlee, kAccessPrivate),                           // 34
          Function(kIsOnSameLevelAsUnderboss, kAccessPrivate),             // 35
          Function(kCircularFlee, kAccessPrivate),                         // 36
          Function(kIsNeighbours, kAccessPrivate),                         // 37
          Function(kIsNewBaseOK, kAccessPrivate),                          // 38
      });
}
