// The small scripts of the engine's test scenes: wayfindtest01 (250) drives
// its AI brain towards the first hero and keeps itself, the follow point, on
// the ground; SimpleWorld (246) finds a pad and can pan the game camera with
// it; State1 (247) fills a test record and clears it when a save finishes;
// State2 (248) counts game seconds.
#include <cmath>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/platformnodemessages.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace testscenes {

// Read on the actor of a ray hit, to get from the physics body to the node that owns it.
const ScriptNamedProperty<EntityRef> kCNodeOwner{"cNodeOwner:entity"};
const ScriptNamedProperty<EntityRef> kGameCamera{"gameCamera:entity"};

// ---------------------------------------------------------------- wayfindtest01

struct Wayfindtest01 : ScriptModule<Wayfindtest01> {};
using W = Wayfindtest01;

const W::Property<EntityRef> kTargetCharacter{ScriptPropertyId{0xb67bee22u}, nullptr, nullptr, 0};  // 0 _eTargetCharacter
const W::Property<EntityRef> kAIBrain{"_eAIBrain:entity", nullptr, nullptr, 0};                  // 1

const ScriptNamedProperty<int32_t> kAgentType{"agentType:integer"};
const ScriptNamedProperty<Vector> kGotoPos{"gotoPos:vector"};
constexpr ScriptMessage<void()> kActivate{"Activate"};
constexpr ScriptMessage<void()> kDeactivate{"Deactivate"};
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayAllHitsMasked{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):"
    "list(PhysicsCastHitInfo)"};
// Written to the brain's agentType together with gotoPos, which holds the place to go to.
const int32_t kAgentGoto = 1;
// A mask with a single bit set (1 << 9), passed as the ray's pivot sheet mask.
const int32_t kGroundSheets = 512;
// As a 32-bit integer -1 has every bit set, so the node and shape group masks rule nothing out.
const int32_t kAllMasks = -1;
const float kMinSpeed = 0.1f;
const float kFollowRate = 3.0f;
const float kMarkRadius = 0.5f;
// Does two jobs: it lifts the start of the ray above the point, and it lifts the point found off
// the surface.
const Vector kUp(0.0f, 1.0f, 0.0f);
// Added to the point to give the end of the ray, so it sets how far down ground is looked for.
const Vector kDown(0.0f, -10.0f, 0.0f);

// A template, because both the function struct and the state blocks call it, each with its own
// PropertyOf. The world is read from WorldLib at each call, not kept.
template <typename C>
EntityRef PhysicsWorld(const C& c) {
  return c.PropertyOf(WorldLib::GetLibraryEntity(), worldlib::kPhysicsWorld).Get();
}

// The hero's physics node: pivot nodes and actors both have a world
// position; a hero without one stands at the origin.
template <typename C>
Vector HeroPosition(const C& c) {
  // Each step is checked before the next one reads through it: first the hero, then its physics
  // node. Either one missing leads to the origin.
  const EntityRef hero = c.Property(kTargetCharacter).Get();
  const EntityRef physics = hero.Get() ? c.PropertyOf(hero, characterroot::p::kCharacterPhysics).Get() : EntityRef();
  return physics.Get() ? c.PropertyOf(physics, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}

// Holds the ground search that WayfindActive runs once a frame on the node's own position.
struct WayfindFunctions : W::Functions<WayfindFunctions> {
  // The ground below v1: the first hit that is neither this node's own body
  // nor the hero's, raised by one.
  void AdjustPlacementOfFollowPoint(ScriptReply<Vector> out, Vector v1) {
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
    // The ray starts one unit above v1 and ends ten below it, so ground slightly higher than the
    // point is still found. With v1 at height 5 it runs from 6 down to -5.
    HANDLER_ASK(collinfolist, PhysicsWorld(*this), kCastRayAllHitsMasked, v1 + kUp, v1 + kDown, kGroundSheets, kAllMasks, kAllMasks);
    for (int32_t i = 0; i < collinfolist.Get().Size(); ++i) {
      // The first hit that passes the test below wins, so the result rests on the sorted order
      // that the message name promises.
      const PhysicsCastHitInfo hit = collinfolist.Get()[i].Get();
      const EntityRef actor = hit.actor().Get();
      const Entity* owner = actor.Get() ? PropertyOf(actor, kCNodeOwner).Get().Get() : nullptr;
      // A hit with no actor, or whose actor has no owner, counts as ground. Only a known owner can
      // rule a hit out. Without this test the node would settle on top of its own body or the
      // hero's.
      if (owner && (owner == Self() || owner == Property(kTargetCharacter).Get().Get())) continue;
      // A hit at height 2 puts the follow point at height 3.
      out = hit.vpoint().Get() + kUp;
      return;
    }
    // Reached when the list is empty or each hit was skipped. The hero's position is used as it
    // is, without the lift of one unit.
    out = HeroPosition(*this);
  }
};
constexpr ScriptFunctionRef<&WayfindFunctions::AdjustPlacementOfFollowPoint> kAdjustPlacementOfFollowPoint{
    "AdjustPlacementOfFollowPoint(v1:vector):vector"};

// The running state: each frame it aims the brain at the hero, puts this node on the ground, moves
// it along the brain's velocity and draws both points. It reads the hero and the brain without
// checking them, so WayfindRoot must have found both before entering.
struct WayfindActive : W::Block<WayfindActive> {
  // A member and not a local of Body, since Body is suspended and resumed between frames. It is
  // both the argument and the result of the ground search.
  Vector m_followPoint;
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(1.0f);
    while (true) {
      PropertyOf(Property(kAIBrain).Get(), kAgentType) = kAgentGoto;
      // Set again each frame, because the hero moves and the brain would otherwise head for an old
      // position.
      PropertyOf(Property(kAIBrain).Get(), kGotoPos) = HeroPosition(*this);
      m_followPoint = PropertyOf(Self(), kWorldPosProperty).Get();
      SCRIPT_CALL_FOR(m_followPoint, kAdjustPlacementOfFollowPoint, m_followPoint);
      // Must be written before Follow, which reads the node's position again and steps on from
      // there. The other way round, the ground search would start from a stale point.
      PropertyOf(Self(), kWorldPosProperty) = m_followPoint;
      SCRIPT_DO(Follow());
      // Red marks this node, the follow point; the green sphere below marks the goal given to the
      // brain. Both have a radius of 0.5.
      SCRIPT_SEND(BuiltinValueOf(kAnnotateValue), kSphereMessage, ScriptText("AI"), PropertyOf(Self(), kWorldPosProperty).Get(),
                  kMarkRadius, 0.0f, LibraryColour(projectlib::kAnnotationRed));
      SCRIPT_SEND(BuiltinValueOf(kAnnotateValue), kSphereMessage, ScriptText("AI"),
                  PropertyOf(Property(kAIBrain).Get(), kGotoPos).Get(), kMarkRadius, 0.0f,
                  LibraryColour(projectlib::kAnnotationGreen));
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The counterpart of the kActivate that WayfindRoot sends before it enters this state.
  void OnExit() { Send(Property(kAIBrain).Get(), kDeactivate); }
  Vector LibraryColour(const ProjectLib::Property<Vector>& colour) {
    return PropertyOf(ProjectLib::GetLibraryEntity(), colour).Get();
  }
  // Along the brain's velocity, at most three units a second and never past p + v.
  void Follow() {
    const Vector v = PropertyOf(Property(kAIBrain).Get(), kAIVelocityProperty).Get();
    // At a speed of 0.1 or less the node stays where the ground search put it, so a nearly still
    // brain does not make it creep.
    if (v.Length() <= kMinSpeed) return;
    const Vector p = PropertyOf(Self(), kWorldPosProperty).Get();
    Vector next = p;
    // The last argument is the largest step for this frame. At 30 frames a second it is 3 / 30 =
    // 0.1 units. With a velocity of length 2 the target lies 2 units ahead, so the node moves 0.1
    // towards it and aims afresh next frame.
    HANDLER_CALL_FOR(next, mathlib::kLinearDampVector, p, p + v, BuiltinValueOf(kTimePassedValue) * kFollowRate);
    PropertyOf(Self(), kWorldPosProperty) = next;
  }
};

// Waits in an endless loop until initialization finds what the active state needs.
struct WayfindRoot : W::Block<WayfindRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Without a physics world there is no ground to follow: the node stays idle.
  void OnInitializeExternal() {
    HANDLER_ASK(Property(kTargetCharacter), BuiltinValueOf(kSceneValue), kFindNodeMessage, ScriptText("{korvane}"));
    // The brain is whatever node comes first among the logical children, so the scene must keep it
    // in that place.
    Property(kAIBrain) = PropertyOf(Self(), kFirstLogicalChildProperty).Get();
    HANDLER_SEND(Property(kAIBrain).Get(), kActivate);
    // WayfindActive uses both references unchecked, so the state is not entered unless both are
    // set.
    if (!Property(kTargetCharacter).Get().Get() || !Property(kAIBrain).Get().Get()) return;
    // The cast serves as a type test: the result is only compared with null, and the world itself
    // is fetched again when a ray is cast.
    if (!CastToNativeType<NATIVE_PHYSICS_WORLD>(PhysicsWorld(*this).Get())) return;
    HANDLER_ENTER_STATE(WayfindActive);
  }
};

// Names and types of the script function's locals, handed over at registration. They follow
// collinfolist and i in AdjustPlacementOfFollowPoint.
const ScriptLocalDecl kAdjustLocals[] = {{"collinfolist", "list(PhysicsCastHitInfo)"}, {"i", "integer"}};

// ---------------------------------------------------------------- SimpleWorld

struct SimpleWorld : ScriptModule<SimpleWorld> {};
using S = SimpleWorld;

const S::Property<bool> kSave{ScriptPropertyId{0xda271fafu}, nullptr, "control=button|msg=button_save|name=Save|caption= ", 3};  // 0 _bsave
const S::Property<bool> kLoad{ScriptPropertyId{0xda271f6fu}, nullptr, "control=button|msg=button_load|name=Load|caption= ", 3};  // 1 _bload
// Filled by SimpleWorldRoot::OnStart and read by SimpleWorldA in each frame.
const S::Property<EntityRef> kGamepad{"eGamepad:entity", nullptr, nullptr, 3};                                  // 2

constexpr ScriptMessage<Vector(int32_t)> kGetStickCircle{"GetStickCircle(stick:integer):vector"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kCollisionContactAdded{"CollisionContactAdded(contactInfo:physicscontactinfo)"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kCollisionContactRemoved{
    "CollisionContactRemoved(contactInfo:physicscontactinfo)"};
// Distance per call of Pan for a stick value of 1. It is not scaled by the time passed, so the pan
// speed follows the frame rate.
const float kPanRate = 0.02f;

// Entered by nothing: the left stick pans the game camera.
struct SimpleWorldA : S::Block<SimpleWorldA> {
  SCRIPT_LOCAL(float, timer);
  SCRIPT_LOCAL(Vector, dir);
  int Body() {
    SCRIPT_BEGIN;
    timer = 0.0f;
    while (true) {
      // Only a real gamepad node is asked. When the test fails, dir keeps its last value and Pan
      // still runs with it.
      if (CastToNativeType<NATIVE_GAMEPAD_NODE>(Property(kGamepad).Get().Get())) {
        SCRIPT_ASK(dir, Property(kGamepad).Get(), kGetStickCircle, 0);
      }
      SCRIPT_DO(Pan());
      timer = timer.Get() + BuiltinValueOf(kTimePassedValue);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Maps the stick's x to world x and its y to world z, leaving the height alone. A stick at (0.5,
  // 1) moves the camera by 0.01 in x and 0.02 in z per call.
  void Pan() {
    const EntityRef camera = PropertyOf(BuiltinValueOf(kSceneValue), kGameCamera).Get();
    Vector at = PropertyOf(camera, kWorldPosProperty).Get();
    at.x += dir.Get().x * kPanRate;
    PropertyOf(camera, kWorldPosProperty) = at;
    // The position is read back after the first write, so the z step builds on what the camera now
    // reports and not on the value just computed.
    at = PropertyOf(camera, kWorldPosProperty).Get();
    at.z += dir.Get().y * kPanRate;
    PropertyOf(camera, kWorldPosProperty) = at;
  }
};

struct SimpleWorldRoot : S::Block<SimpleWorldRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The search is by node name, so the scene's pad must be called "gamepad" for the panning state
  // to find it.
  void OnStart() { HANDLER_ASK(Property(kGamepad), BuiltinValueOf(kSceneValue), kFindNodeMessage, ScriptText("gamepad")); }
  void OnCollisionContactAdded(PhysicsContactInfo) {}
  void OnCollisionContactRemoved(PhysicsContactInfo) {}
};

// ---------------------------------------------------------------- State1

struct State1 : ScriptModule<State1> {};
using S1 = State1;

const S1::Property<int32_t> kSlider1{ScriptPropertyId{0x22aab288u}, nullptr, "control=slider|min=0|max=10", 3};  // 0 iSlider1, not read
const S1::Property<ScriptList<float>> kNumbers{ScriptPropertyId{0x80546d30u}, nullptr, nullptr, 3};  // 1 lNumbers
const S1::Property<estStruct> kTestStruct{ScriptPropertyId{0xfb94d11bu}, nullptr, nullptr, 3};  // 2 testStruct

// Compared with iOperation in State1Root::OnRequestFinished.
const int32_t kArchiveSaving = 2;

// Both bodies are empty, so the calls to PrintMe around the fill and the clear change no data.
struct State1Functions : S1::Functions<State1Functions> {
  void PrintMe() {}
  void PrintStruct(estStruct) {}
};
constexpr ScriptFunctionRef<&State1Functions::PrintMe> kPrintMe{"PrintMe()"};
constexpr ScriptFunctionRef<&State1Functions::PrintStruct> kPrintStruct{"PrintStruct(saveData:estStruct)"};

// Lets one frame pass, registers for platform callbacks, fills the record once and then idles. The
// clearing is done by State1Root when a request finishes.
struct State1A : S1::Block<State1A> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    // Subscribes only if the platform value really is a platform node. The fill below happens
    // either way.
    if (CastToNativeType<NATIVE_PLATFORM_NODE>(BuiltinValueOf(kPlatformValue).Get())) {
      SCRIPT_SEND(BuiltinValueOf(kPlatformValue), platformnode::kSubscribeCallbacks, EntityRef(Self()));
    }
    Fill();
    SCRIPT_CALL(kPrintMe);
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  // The plain fields are overwritten but the lists are appended to. After one run kNumbers holds
  // 2, 3 and lList holds 3, 6, 9; a second run without a clear between would double both.
  void Fill() {
    Property(kNumbers).PushBack(2.0f);
    Property(kNumbers).PushBack(3.0f);
    Property(kTestStruct)->vPos() = Vector(3.0f, 3.0f, 3.0f);
    // Plain test data and not a rotation: the squared length is 9 + 9 + 100 + 9 = 127, where a
    // unit quaternion has 1.
    Property(kTestStruct)->qOrient() = Quat(3.0f, 3.0f, 10.0f, 3.0f);
    Property(kTestStruct)->nLife() = 2.5f;
    Property(kTestStruct)->sName() = "hathat";
    for (float n : {3.0f, 6.0f, 9.0f}) Property(kTestStruct)->lList().PushBack(n);
  }
};

struct State1Root : S1::Block<State1Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() { HANDLER_ENTER_STATE(State1A); }
  // Only a save that succeeded clears the record.
  void OnRequestFinished(int32_t iOperation, int32_t iFailCode) {
    // Runs for any finished request, before the filter. A successful save therefore calls it
    // twice, here and after the clear.
    HANDLER_CALL(kPrintMe);
    // Operation 2 with fail code 0 goes on to the clear; operation 2 with code 5, or operation 1
    // with code 0, leaves the record as it is.
    if (iOperation != kArchiveSaving || iFailCode != 0) return;
    Property(kTestStruct)->vPos() = Vector(0.0f, 0.0f, 0.0f);
    // The cleared state is not all zeros: z stays 10 here, the life becomes 1 and the name "mus".
    Property(kTestStruct)->qOrient() = Quat(0.0f, 0.0f, 10.0f, 0.0f);
    Property(kTestStruct)->nLife() = 1.0f;
    Property(kTestStruct)->sName() = "mus";
    Property(kTestStruct)->lList().Clear();
    Property(kNumbers).Get().Clear();
    HANDLER_CALL(kPrintMe);
  }
};

// ---------------------------------------------------------------- State2

struct State2 : ScriptModule<State2> {};
using S2 = State2;

// The running count of State2A, kept in a property so that the editor's slider shows it.
const S2::Property<int32_t> kSlider2{ScriptPropertyId{0x22aab248u}, nullptr, "control=slider|min=0|max=10", 3};  // 0 iSlider2
const S2::Property<Vector> kPos{"vPos:vector", nullptr, nullptr, 3};                                   // 1
const S2::Property<Quat> kOrient{"qOrient:quaternion", nullptr, nullptr, 3};                           // 2
const S2::Property<float> kLife{"nLife:number", nullptr, nullptr, 3};                                  // 3
const S2::Property<ScriptList<float>> kList{"lList:list(number)", nullptr, nullptr, 3};                // 4
const S2::Property<float> kExtraValue{ScriptPropertyId{0x0082f4edu}, nullptr, nullptr, 3};  // 5 extraValue, not read

// The count goes up on the first frame past each second of game time.
struct State2A : S2::Block<State2A> {
  SCRIPT_LOCAL(float, timer);
  int Body() {
    SCRIPT_BEGIN;
    timer = 0.0f;
    while (true) {
      // Tested before this frame's time is added, and the reset drops whatever exceeds one second.
      // With frames of 0.3 s the timer reads 0.3, 0.6, 0.9, 1.2, so the count rises every fourth
      // frame, or each 1.2 s.
      if (timer.Get() > 1.0f) {
        Property(kSlider2) = Property(kSlider2).Get() + 1;
        timer = 0.0f;
      }
      timer = timer.Get() + BuiltinValueOf(kTimePassedValue);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct State2Root : S2::Block<State2Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Counting begins here; until then the root block only waits.
  void OnStart() { HANDLER_ENTER_STATE(State2A); }
};

}  // namespace testscenes

Script* RegisterWayfindtest01Script(int moduleIndex) {
  using namespace testscenes;
  // The base is CollisionNode, so this node has a body of its own that the ground ray can hit.
  // That is why the search compares owners with Self().
  return RegisterScriptModule<W>(ScriptModuleHeader("wayfindtest01", moduleIndex).Base("CollisionNode").SecondFlag(),
                                 {
                                     RootBlock<WayfindRoot>(),                                                // 0
                                     On<&WayfindRoot::OnInitializeExternal>(kInitializeExternalMessage),      // 1
                                     StateBlock<WayfindActive>("StateActive", kAccessPrivate),                // 2
                                     Function(kAdjustPlacementOfFollowPoint, kAdjustLocals, kAccessPrivate),  // 3
                                 });
}

Script* RegisterSimpleWorldScript(int moduleIndex) {
  using namespace testscenes;
  return RegisterScriptModule<S>(ScriptModuleHeader("SimpleWorld", moduleIndex).Base("Node").SecondFlag(),
                                 {
                                     RootBlock<SimpleWorldRoot>(),                                                // 0
                                     On<&SimpleWorldRoot::OnStart>(kStartMessage),                                // 1
                                     StateBlock<SimpleWorldA>("A", kAccessPrivate),                               // 2
                                     On<&SimpleWorldRoot::OnCollisionContactAdded>(kCollisionContactAdded),       // 3
                                     On<&SimpleWorldRoot::OnCollisionContactRemoved>(kCollisionContactRemoved),   // 4
                                 });
}

Script* RegisterState1Script(int moduleIndex) {
  using namespace testscenes;
  // The handler for finished requests belongs to the root block, while the subscription that
  // concerns it is made in state A.
  return RegisterScriptModule<S1>(ScriptModuleHeader("State1", moduleIndex).Base("Node").SecondFlag(),
                                  {
                                      RootBlock<State1Root>(),                                  // 0
                                      On<&State1Root::OnStart>(kStartMessage),                  // 1
                                      StateBlock<State1A>("A", kAccessPrivate),                 // 2
                                      On<&State1Root::OnRequestFinished>(platformnode::kRequestFinished),     // 3
                                      Function(kPrintMe, kAccessPrivate),                       // 4
                                      Function(kPrintStruct, kAccessPrivate),                   // 5
                                  });
}

Script* RegisterState2Script(int moduleIndex) {
  using namespace testscenes;
  return RegisterScriptModule<S2>(ScriptModuleHeader("State2", moduleIndex).Base("Node").SecondFlag(),
                                  {
                                      RootBlock<State2Root>(),                          // 0
                                      On<&State2Root::OnStart>(kStartMessage),          // 1
                                      StateBlock<State2A>("A", kAccessPrivate),         // 2
                                  });
}
