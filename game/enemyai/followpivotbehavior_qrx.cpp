// FollowPivotBehavior (module 342): walks its character to a pivot with the
// AI brain in Goto mode, runs until the walk distance and walks inside it,
// and on arrival optionally turns the character along the pivot's forward
// axis. While the brain has no path the character turns towards the goal on
// the spot and the brain is restarted at most every five game seconds; the
// walk then does not end by itself. See followpivotbehavior_qrx.h.
#include "game/enemyai/followpivotbehavior_qrx.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace followpivotbehavior {

using namespace behaviormovement;
using M = FollowPivotBehavior;

const M::Property<EntityRef> kFollowPivotTarget{"_eFollowPivotTarget:entity", nullptr, nullptr, 0};         // 4
const M::Property<Vector> kFollowPosition{"_vFollowPosition:vector", nullptr, nullptr, 0};                   // 5
const M::Property<float> kFollowPivotDistance{"_nFollowPivotDistance:number", nullptr, nullptr, 0};          // 6
const M::Property<bool> kAlignToZAxis{"_tAlignToZAxis:truth", nullptr, nullptr, 0};                         // 7
const M::Property<float> kWalkDist{"_nWalkDist:number", nullptr, nullptr, 0};                               // 8
const M::Property<float> kUnusedNumber{"_nUnusedNumber:number", "5.000000", nullptr, 0};                    // 9
const M::Property<int32_t> kWorldCollisionGroup{"_iWorldCollisionGroup:integer", nullptr, nullptr, 0};       // 10
const M::Property<bool> kUnreachableWarned{"_tUnreachableWarned:truth", nullptr, nullptr, 0};               // 11
const M::Property<ScriptList<Vector>> kPathPointList{"_vPathPointList:list(vector)", nullptr, nullptr, 0};  // 12
const M::Property<float> kNextRepathTime{"_nNextRepathTime:number", "-1.000000", nullptr, 0};               // 13
const M::Property<int32_t> kLastMove{"iLastMove:integer", "-1", nullptr, 0};                                // 14

namespace {

// ANIMATION_STATE: the lift animations, during which the walk does not start.
const int32_t kLiftStart = 23;
const int32_t kLiftEnd = 24;
const int32_t kLift = 25;
// The animation control parameter reset on arrival.
const int32_t kArrivalControlParam = 1;
// The brain's velocity counts as movement above this length.
const float kMinVelocity = 0.0001f;
// The world collision group (2 to the power 0): the shape-group mask of the
// ground ray.
const int32_t kWorldGroupMask = 1;
// The debug view's path points: arrows from this high above each point
// down to it.
const float kPathArrowHeight = 1.5f;
const float kPathArrowDiameter = 0.05f;
const char* const kDebugChannel = "AI";
const Vector kPathArrowColour(0.2f, 0.8f, 0.4f);
// StarMove's step, and the ground ray of CorrectThePosition.
const float kStarStep = 0.2f;
const int32_t kStarMoves = 4;
const float kGroundRayLength = 10.0f;
const int32_t kGroundPivotSheetMask = 0x200;
const float kAboveGround = 1.0f;

const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<float> kRootFaceHeading{"m_nFaceHeading:number"};
const ScriptNamedProperty<EntityRef> kLogicCurrentState{"m_eCurAnimState:entity"};
const ScriptNamedProperty<int32_t> kStateId{"m_iStateID:integer"};
const ScriptNamedProperty<float> kBrainGotoDistanceLeft{"gotoDistanceLeft:number"};
constexpr ScriptMessage<bool(ScriptList<Vector>)> kGetCurrentPath{"GetCurrentPath(pathPoints:list(vector)):truth"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayAllHitsSorted{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list(PhysicsCastHitInfo)"};

using Ctx = ScriptModuleContext<M>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef HandlerOf(const Ctx& c) { return Inherited(c, behavior::kBehaviorHandler); }
EntityRef Definition(const Ctx& c) { return Of(c, HandlerOf(c), kHandlerAIDef); }
// The character's AI brain (the same node as the inherited m_eAIBrain).
EntityRef Brain(const Ctx& c) { return Of(c, Character(c), kRootAIBrain); }
EntityRef Target(const Ctx& c) { return c.Property(kFollowPivotTarget).Get(); }

// A number as the runtime writes it into a text.
std::string NumberText(float n) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(n));
  return text;
}
void Append(const Ctx& c, const EntityRef& eTextBox, const std::string& line) {
  const std::string text = std::string(c.PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + line;
  c.PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
}

struct Functions : M::Functions<Functions> {
  void GetDeltaAngle(ScriptReply<float> out, float angle1, float angle2) {
    float delta = 0.0f;
    HANDLER_CALL_FOR(delta, mathlib::kNormalizeAngle, angle1 - angle2);
    out = delta;
  }
  // Moves eTarget one step along the next of +x, -x, +z, -z.
  void StarMove(EntityRef eTarget, float /*nmove*/) {
    Property(kLastMove) = (Property(kLastMove).Get() + 1) % kStarMoves;
    if (!eTarget.Get()) return;
    const Vector steps[kStarMoves] = {Vector(kStarStep, 0.0f, 0.0f), Vector(-kStarStep, 0.0f, 0.0f),
                                      Vector(0.0f, 0.0f, kStarStep), Vector(0.0f, 0.0f, -kStarStep)};
    PropertyOf(eTarget, kWorldPosProperty) = PositionOf(*this, eTarget) + steps[Property(kLastMove).Get()];
  }
  // The goal one metre above the ground below ePoint, in play only.
  void CorrectThePosition(EntityRef ePoint) {
    if (PropertyOf(BuiltinValueOf(kSceneValue), kPlayModeProperty).Get() == kPlayModeStopped) return;
    const EntityRef world = WorldLibPhysicsSimulation();
    if (!world.Get()) return;
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
    const Vector from = PositionOf(*this, ePoint);
    HANDLER_ASK(collinfolist, world, kCastRayAllHitsSorted, from, from - Vector(0.0f, kGroundRayLength, 0.0f),
                kGroundPivotSheetMask, -1, Property(kWorldCollisionGroup).Get());
    if (collinfolist.Get().Size() == 0) return;
    const Vector hit = collinfolist.Get()[0]->vpoint();
    Property(kFollowPosition) = hit + Vector(0.0f, kAboveGround, 0.0f);
  }
};
constexpr ScriptFunctionRef<&Functions::GetDeltaAngle> kGetDeltaAngle{"GetDeltaAngle(angle1:number,angle2:number):number"};
constexpr ScriptFunctionRef<&Functions::StarMove> kStarMove{"StarMove(eTarget:entity,nmove:number)"};
constexpr ScriptFunctionRef<&Functions::CorrectThePosition> kCorrectThePosition{"CorrectThePosition(ePoint:entity)"};
const ScriptLocalDecl kCorrectLocals[] = {{"collinfolist", "list(PhysicsCastHitInfo)"}};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) {
    HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
    Property(kAlignToZAxis) = false;
    Property(kWorldCollisionGroup) = kWorldGroupMask;
  }
  void OnGotFocus();
  void OnIsRunning(ScriptReply<bool> out) { out = false; }
  void OnSetTarget(EntityRef ePosition, float nDistance, bool tAlignToZAxis) {
    if (!ePosition.Get()) {
      Property(kFollowPivotTarget) = EntityRef();
      return;
    }
    Property(kFollowPivotTarget) = ePosition;
    Property(kFollowPosition) = PositionOf(*this, ePosition);
    Property(kFollowPivotDistance) = nDistance == 0.0f ? kDefaultArrivalDistance : nDistance;
    Property(kAlignToZAxis) = tAlignToZAxis;
  }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    if (eTextBox.Get()) Append(*this, eTextBox, std::string(prefix.Get().CStr()) + "FollowPivotBehavior: Terminated\n");
  }
};

struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(bool, thaspath);
  SCRIPT_LOCAL(bool, tdone);
  SCRIPT_LOCAL(float, nturntimer);
  SCRIPT_LOCAL(float, nflatdist);
  SCRIPT_LOCAL(float, nheading);                          // along the brain's velocity
  SCRIPT_LOCAL(float, naispeed);
  SCRIPT_LOCAL_NAMED(float, nheadinggoal, "nheading");    // towards the goal
  SCRIPT_LOCAL_NAMED(float, nheadingpivot, "nheading");   // along the pivot's forward axis
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    if (!Target(*this).Get()) {
      Finish();
      SCRIPT_END_BLOCK(StateActive);
    }
    while (Lifting()) SCRIPT_WAIT_FRAME();
    if (Property(kFollowPivotDistance).Get() < kMinArrivalDistance) Property(kFollowPivotDistance) = kMinArrivalDistance;
    SetAgent(kWanderAgent);
    SCRIPT_WAIT_FRAME();
    Goto();
    Property(kWalkDist) = Property(kFollowPivotDistance).Get() * kWalkDistanceFactor;
    thaspath = false;
    tdone = false;
    nturntimer = 0.0f;
    Property(kNextRepathTime) = -1.0f;
    SCRIPT_WAIT_FRAME();
    while (true) {
      if (!Target(*this).Get()) {
        Finish();
        SCRIPT_END_BLOCK(StateActive);
      }
      SCRIPT_CALL_FOR(nflatdist, ailib::kFlatDist, PositionOf(*this, Character(*this)), Property(kFollowPosition).Get());
      if (Property(kFollowPivotDistance).Get() >= nflatdist) tdone = true;
      if (tdone) {
        SCRIPT_DO(Arrive());
        if (!Property(kAlignToZAxis).Get()) {
          Property(kFollowPivotTarget) = EntityRef();
          Finish();
          SCRIPT_END_BLOCK(StateActive);
        }
        // Clears the target once turned, or after the longest turn.
        SCRIPT_DO(TurnAlongPivot());
        if (!Target(*this).Get()) {
          Finish();
          SCRIPT_END_BLOCK(StateActive);
        }
        nturntimer = nturntimer + BuiltinValueOf(kTimePassedValue);
      } else {
        SCRIPT_DO(Walk());
        // Walk restarted the brain: it plans anew from the next frame.
        if (Of(*this, Brain(*this), kBrainAgentType) == kWanderAgent) {
          SCRIPT_WAIT_FRAME();
          Goto();
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Leaving: no distance, the goal at AILib's far-away marker. It is done
  // where the state is left (its own ends and command_lost_focus) rather
  // than in exit code: the exit runs only when this task next runs, and an
  // owner that takes the focus and sets a new target at once
  // (command_lost_focus, then command_set_target) would lose the new goal
  // to it.
  void Finish() {
    Property(kFollowPivotDistance) = 0.0f;
    Property(kFollowPosition) = PropertyOf(AILib::GetLibraryEntity(), ailib::kInfinityPosition).Get();
  }
  void OnLostFocus() {
    Finish();
    HANDLER_END_BLOCK(StateActive);
  }
  void OnIsRunning(ScriptReply<bool> out) { out = Target(*this).Get() != nullptr; }
  void OnGetFollowPivot(ScriptReply<EntityRef> out) { out = Target(*this); }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);

  // The character's current animation state is one of the lift animations.
  bool Lifting() {
    const EntityRef state = Of(*this, Of(*this, Character(*this), kRootLogic), kLogicCurrentState);
    const int32_t id = Of(*this, state, kStateId);
    return state.Get() && (id == kLiftStart || id == kLiftEnd || id == kLift);
  }
  void SetAgent(int32_t agent) {
    const EntityRef brain = Brain(*this);
    if (brain.Get()) PropertyOf(brain, kBrainAgentType) = agent;
  }
  void Goto() {
    const EntityRef brain = Brain(*this);
    if (!brain.Get()) return;
    PropertyOf(brain, kBrainAgentType) = kGotoAgent;
    PropertyOf(brain, kBrainGotoPos) = Property(kFollowPosition).Get();
  }
  // One frame of the walk: the goal again, the path, the speed, then along
  // the brain's velocity, or on the spot towards the goal without a path.
  void Walk() {
    const EntityRef character = Character(*this);
    const EntityRef brain = Brain(*this);
    Goto();
    Property(kPathPointList).Clear();
    thaspath = false;
    HANDLER_ASK(thaspath, brain, kGetCurrentPath, Property(kPathPointList).Get());
    HANDLER_ASK(naispeed, HandlerOf(*this), behaviorhandler::kGetRunSpeed);
    if (Property(kWalkDist).Get() > nflatdist) HANDLER_ASK(naispeed, Definition(*this), aidef::kGetWalkSpeed);
    const Vector v = Of(*this, brain, kBrainVelocity);
    if (thaspath && LengthOf(v) > kMinVelocity) {
      HANDLER_CALL_FOR(nheading, mathlib::kToHeading, v);
      HANDLER_SEND(character, characterroot::kSetMovement, nheading.Get(), nheading.Get(), naispeed.Get());
      return;
    }
    float idle = 0.0f;
    if (!Target(*this).Get()) {
      HANDLER_ASK(idle, HandlerOf(*this), behaviorhandler::kGetIdleSpeed);
      HANDLER_SEND(character, characterroot::kSetMoveSpeed, idle);
      return;
    }
    HANDLER_CALL_FOR(nheadinggoal, mathlib::kToHeading, Property(kFollowPosition).Get() - PositionOf(*this, character));
    HANDLER_ASK(idle, HandlerOf(*this), behaviorhandler::kGetIdleSpeed);
    HANDLER_SEND(character, characterroot::kSetMovement, nheadinggoal.Get(), nheadinggoal.Get(), idle);
    if (WorldLibGameTime() > Property(kNextRepathTime).Get()) {
      Property(kNextRepathTime) = WorldLibGameTime() + kRepathInterval;
      SetAgent(kWanderAgent);
    }
  }
  void Arrive() {
    const EntityRef character = Character(*this);
    HANDLER_CALL(animationlib::kSetAnimationValue, Of(*this, character, kRootAnimationCtrl), kArrivalControlParam, 0.0f);
    float idle = 0.0f;
    HANDLER_ASK(idle, Definition(*this), aidef::kGetIdleSpeed);
    HANDLER_SEND(character, characterroot::kSetMoveSpeed, idle);
  }
  // Faces along the pivot's forward axis; the walk is over once the face
  // heading is within kAlignedAngle of it or the turn took kMaxTurnTime.
  void TurnAlongPivot() {
    const EntityRef character = Character(*this);
    Vector dir;
    HANDLER_ASK(dir, Target(*this), kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
    HANDLER_CALL_FOR(nheadingpivot, mathlib::kToHeading, dir);
    HANDLER_SEND(character, characterroot::kSetMovement, nheadingpivot.Get(), nheadingpivot.Get(), 0.0f);
    float delta = 0.0f;
    HANDLER_CALL_FOR(delta, kGetDeltaAngle, Of(*this, character, kRootFaceHeading), nheadingpivot.Get());
    if (std::fabs(delta) < kAlignedAngle || nturntimer > kMaxTurnTime) Property(kFollowPivotTarget) = EntityRef();
  }
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

void StateActive::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  if (!eTextBox.Get()) return;
  Append(*this, eTextBox, std::string(prefix.Get().CStr()) + "FollowPivotBehavior: \n");
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
  const EntityRef pivot = Target(*this);
  if (!pivot.Get()) return;
  ScriptFunctionLocal<ScriptText> name;
  HANDLER_CALL_FOR(name, stringlib::kDebugNodeName, pivot);
  const EntityRef brain = Brain(*this);
  const float toTarget = DistanceOf(PositionOf(*this, Character(*this)), Property(kFollowPosition).Get());
  Append(*this, eTextBox,
         std::string(prefix.Get().CStr()) + "Distance To Target (" + name.Get().CStr() + "): " + NumberText(toTarget) + "\n");
  Append(*this, eTextBox,
         std::string(prefix.Get().CStr()) + "Goto Distance Left: " + NumberText(Of(*this, brain, kBrainGotoDistanceLeft)) + "\n");
  if (thaspath) {
    for (i = 0; i < Property(kPathPointList).Size(); i += 1) {
      const Vector point = Property(kPathPointList)[i.Get()].Get();
      HANDLER_SEND(BuiltinValueOf(kAnnotateValue), kSolidArrowMessage, kDebugChannel,
                   point + Vector(0.0f, kPathArrowHeight, 0.0f), point, kPathArrowDiameter, 0.0f, kPathArrowColour);
    }
  }
  Append(*this, eTextBox,
         std::string(prefix.Get().CStr()) + "Taget Distance: " + NumberText(Property(kFollowPivotDistance).Get()) + "\n");
  ScriptFunctionLocal<ScriptText> reachable;
  HANDLER_CALL_FOR(reachable, ailib::kTruthToStr, thaspath.Get());
  Append(*this, eTextBox, std::string(prefix.Get().CStr()) + "Pivot Reachable: " + reachable.Get().CStr() + "\n");
}

}  // namespace

}  // namespace followpivotbehavior

Script* RegisterFollowPivotBehaviorScript(int moduleIndex) {
  using namespace followpivotbehavior;
  using R = Root;
  using S = StateActive;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<M>(
      ScriptModuleHeader("FollowPivotBehavior", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                     // 0
          Override(On<&R::OnInit>(behavior::kInit)),                    // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),            // 3
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),  // 15
          Function(kGetDeltaAngle, kPrivate),                           // 24
          StateBlock<S>("StateActive", kPrivate),                       // 25
          On<&S::OnIsRunning>(kIsRunning),                              // 26
          On<&S::OnGetFollowPivot>(kGetFollowPivot),                    // 27
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),    // 28
          On<&S::OnLostFocus>(behavior::kLostFocus),                    // 29
          On<&S::OnFillDebugView>(behavior::kFillDebugView),            // 30
          Function(kStarMove, kPrivate),                                // 31
          Function(kCorrectThePosition, kCorrectLocals, kPrivate),      // 32
          On<&R::OnIsRunning>(kIsRunning),                              // 33
          On<&R::OnSetTarget>(kSetTarget),                              // 34
      });
}
