// dynamic_getup_logic: one get-up step per press of its button.
#include "game/characterbody/dynamic_getup_logic_qrx.h"

#include <cmath>

#include "game/common/enginemessages.h"

namespace dynamicgetuplogic {

using DG = DynamicGetupLogic;

// Moves a node by one small step on each button press. OnStart stores the scene's physics world;
// without it a press does nothing. OnStartGetup finds the bodies in a capsule with IterationScan
// and hands them to SolveDynamicObject, which pushes them off and returns their summed direction,
// and the node shifts the other way. SolveStaticObject then casts rays from the new position along
// the vectors of VerifyCharacterLocation, and the node moves towards the free side. The order
// counts, as each solver reads the node's position afresh.
const DG::Property<bool> kStartGetup{"bStartGetup:truth", nullptr, "control=button|msg=command_start_getup", 3};
// Diameter of the capsule in IterationScan, and also the scale of the probe rays in
// SolveStaticObject.
const DG::Property<float> kGoalWidth{"m_nGoalWidth:number", "0.800000", "control=slider|min=0.1|max=1.0", 3};
// Full height of the capsule, its round ends included.
const DG::Property<float> kGoalHeight{"m_nGoalHeight:number", "2.000000", "control=slider|min=0.1|max=1.0", 3};
const DG::Property<EntityRef> kPhysicsWorld{"m_ePhysicsWorld:entity", nullptr, nullptr, 3};

namespace {

const ScriptNamedProperty<EntityRef> kNodeOwnerOf{"cNodeOwner:entity"};
const ScriptNamedProperty<int32_t> kPhysicsTypeOf{"physicsType:integer"};
constexpr ScriptMessage<ScriptList<EntityRef>(Vector, Vector, float, int32_t, int32_t, int32_t)> kCheckCapsuleOverlap{
    "checkcapsuleoverlap(p0:vector,p1:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:"
    "integer):list(entity)"};
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayClosestHit{
    "castray_closesthit(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
    "PhysicsCastHitInfo)"};
const int32_t kMovementDynamic = 2;
const int32_t kPhysicsRigidBody = 1;

Vector Unit(const Vector& v) {
  // A zero vector stays zero instead of dividing by zero. Sums of the perpendiculars are zero when
  // the probe direction points straight up.
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace

struct Functions : DG::Functions<Functions> {
  void SolveStaticObject(ScriptReply<Vector> out, ScriptList<EntityRef> eOverlapEntityList, float nIterationWidth,
                         float nIterationHeight);
  void VerifyCharacterLocation(ScriptReply<bool> out, int32_t iSearch, Vector vDirection,
                               ScriptList<Vector> vSearchVectorList);
  void SolveDynamicObject(ScriptReply<Vector> out, ScriptList<EntityRef> eOverlapEntityList, float nIterationWidth,
                          float nIterationHeight);
  void IterationScan(ScriptReply<ScriptList<EntityRef>> out, float nIterationWidth, float nIterationHeight);
  Vector WorldPos() { return PropertyOf(EntityRef(Self()), kWorldPosProperty).Get(); }
};

// Each text signature has to match the method's parameters in order and type, with the reply as
// the type after the last colon.
constexpr ScriptFunctionRef<&Functions::SolveStaticObject> kSolveStaticObject{
    "solveStaticObject(eOverlapEntityList:list(entity),nIterationWidth:number,nIterationHeight:number):vector"};
constexpr ScriptFunctionRef<&Functions::VerifyCharacterLocation> kVerifyCharacterLocation{
    "VerifyCharacterLocation(iSearch:integer,vDirection:vector,vSearchVectorList:list(vector)):truth"};
constexpr ScriptFunctionRef<&Functions::SolveDynamicObject> kSolveDynamicObject{
    "solveDynamicObject(eOverlapEntityList:list(entity),nIterationWidth:number,nIterationHeight:number):vector"};
constexpr ScriptFunctionRef<&Functions::IterationScan> kIterationScan{
    "iterationScan(nIterationWidth:number,nIterationHeight:number):list(entity)"};
// These tables name and type the locals for registration. The C++ bodies keep their own variables:
// kVerifyLocals has vvector1 where the body has right and left.
const ScriptLocalDecl kSolveStaticLocals[] = {
    {"i", "integer"},         {"eoverlapentity", "entity"},         {"ncount", "integer"},
    {"vcenterpoint", "vector"}, {"ninitialscanlength", "number"},   {"vdirectionscanvector", "vector"},
    {"vbottomscanposition", "vector"}, {"vscanvectorlist", "list(vector)"}, {"vscanlist", "list(vector)"},
    {"collinfolist", "list(PhysicsCastHitInfo)"}};
const ScriptLocalDecl kVerifyLocals[] = {
    {"vvector1", "vector"}, {"vvector2", "vector"}, {"vvector3", "vector"}, {"vvector4", "vector"}};
const ScriptLocalDecl kSolveDynamicLocals[] = {{"vcharacterpushdirection", "vector"},
                                               {"i", "integer"},
                                               {"eoverlapentity", "entity"},
                                               {"vdirection", "vector"},
                                               {"ndistance", "number"}};
const ScriptLocalDecl kIterationScanLocals[] = {
    {"noverlapwidth", "number"}, {"noverlapheight", "number"}, {"noverlapradius", "number"},
    {"vstartposition", "vector"}, {"vendposition", "vector"},  {"vdistance", "vector"},
    {"isubdivision", "integer"},  {"i", "integer"}};

// The eight probes: the direction, its two horizontal perpendiculars, its
// opposite, then the four diagonals of length 0.7.
void Functions::VerifyCharacterLocation(ScriptReply<bool> out, int32_t, Vector d, ScriptList<Vector> list) {
  // For d = (0, 0, 1) this gives right = (-1, 0, 0), left = (1, 0, 0) and back = (0, 0, -1). The
  // crosses with up drop d's vertical part, so those three are level even when d is tilted.
  const Vector up(0.0f, 1.0f, 0.0f);
  const Vector right = d.Cross(up);
  const Vector left = up.Cross(d);
  const Vector back = right.Cross(up);
  // The probes come back through the list, not the reply. The parameter is passed by value, yet
  // the caller reads its own list afterwards, so this counts on both naming the same elements.
  for (const Vector& v : {d, right, left, back}) list.PushBack(v);
  list.PushBack(Unit(d + right) * 0.7f);
  list.PushBack(Unit(back + right) * 0.7f);
  list.PushBack(Unit(back + left) * 0.7f);
  list.PushBack(Unit(d + left) * 0.7f);
  out = true;
}

void Functions::IterationScan(ScriptReply<ScriptList<EntityRef>> out, float nIterationWidth, float nIterationHeight) {
  const EntityRef world = Property(kPhysicsWorld).Get();
  if (!world.Get()) return;
  const float radius = nIterationWidth * 0.5f;
  // Offset from the node to the centre of each end sphere. With width 0.8 and height 2.0 the
  // radius is 0.4 and b.y is 1.0 - 0.4 = 0.6, so the capsule reaches from 1 below the node to 1
  // above. The height must not be less than the width, or b.y turns negative.
  const Vector b(0.0f, nIterationHeight * 0.5f - radius, 0.0f);
  const Vector at = WorldPos();
  ScriptFunctionLocal<ScriptList<EntityRef>> found;
  HANDLER_ASK(found, world, kCheckCapsuleOverlap, at + b, at - b, radius, -1, -1, -1);
  out = found.Get();
}

// Every dynamic rigid body among the overlaps gets a unit change of
// velocity away from the node, partly upwards; the result sums the
// horizontal directions.
void Functions::SolveDynamicObject(ScriptReply<Vector> out, ScriptList<EntityRef> list, float, float) {
  Vector push(0.0f, 0.0f, 0.0f);
  const Vector self = WorldPos();
  for (int32_t i = 0; i < list.Size(); ++i) {
    const EntityRef owner = PropertyOf(list[i].Get(), kNodeOwnerOf).Get();
    if (PropertyOf(owner, kMovementTypeProperty).Get() != kMovementDynamic) continue;
    if (PropertyOf(owner, kPhysicsTypeOf).Get() != kPhysicsRigidBody) continue;
    const ScriptList<EntityRef> actors = PropertyOf(PropertyOf(owner, kPhysicsProperty).Get(), kActorsProperty);
    if (actors.Size() == 0) continue;
    const Vector there = PropertyOf(owner, kWorldPosProperty).Get();
    // The fixed 1 in y keeps the length at 1 or more, so a body at the node's own spot causes no
    // division by zero. A body 1 away in x gives (1, 1, 0) / 1.414, and push grows by (0.707, 0,
    // 0).
    const Vector d(there.x - self.x, 1.0f, there.z - self.z);
    const float len = d.Length();
    const EntityRef actor = actors[0].Get();
    bool rigid = false;
    HANDLER_ASK(rigid, actor, kIsOfTypeMessage, "RigidBody");
    // The impulse scales with the mass, so a light and a heavy body both gain a speed of 1.
    if (rigid) HANDLER_SEND(actor, kApplyImpulseMessage, d * (PropertyOf(actor, kMassProperty).Get() / len));
    push += Vector(d.x / len, 0.0f, d.z / len);
  }
  out = push;
}

// The mean of the free probe points around the node, less the node's place.
void Functions::SolveStaticObject(ScriptReply<Vector> out, ScriptList<EntityRef>, float, float) {
  out = Vector(0.0f, 0.0f, 0.0f);
  const EntityRef world = Property(kPhysicsWorld).Get();
  if (!world.Get()) return;
  const float ninitialscanlength = Property(kGoalWidth);
  const Quat q = PropertyOf(EntityRef(Self()), kWorldOrientProperty).Get();
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // A zero quaternion cannot be normalised, so the default Quat stands in for it.
  const Quat u = n > 0.0f ? q * (1.0f / n) : Quat();
  const Quat r = u.GetConjugate() * Quat(0.0f, 0.0f, 1.0f, 0.0f) * u;
  const Vector dir = Vector(r.x, r.y, r.z) * ninitialscanlength;
  ScriptFunctionLocal<ScriptList<Vector>> vscanvectorlist;
  bool verified = false;
  HANDLER_CALL_FOR(verified, kVerifyCharacterLocation, -1, dir, vscanvectorlist.Get());
  const ScriptList<Vector> probes = vscanvectorlist.Get();
  const Vector at = WorldPos();
  int32_t count = 0;
  Vector sum(0.0f, 0.0f, 0.0f);
  for (int32_t i = 0; i < probes.Size(); ++i) {
    // The length enters twice, once in dir and once here. At 0.8 and with dir level, the four
    // straight probes reach 0.8 * 0.8 = 0.64 and the diagonals 0.7 * 0.8 = 0.56.
    const Vector point = at + probes[i].Get() * ninitialscanlength;
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
    HANDLER_ASK(collinfolist, world, kCastRayClosestHit, at, point, -1, -1, -1);
    if (collinfolist.Get().Size() == 0) {
      ++count;
      sum += point;
    }
  }
  // When no probe is free the answer stays zero. With all eight free, level probes cancel out and
  // the answer is zero again. With the front three blocked the mean lies (0.64 + 2 * 0.396) / 5 =
  // 0.286 behind the node, and OnStartGetup moves it by 0.0286.
  if (count > 0) out = sum / static_cast<float>(count) - at;
}

struct Root : DG::Block<Root> {
  SCRIPT_LOCAL(ScriptList<EntityRef>, eoverlapentitylist);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, niterationwidth);
  SCRIPT_LOCAL(float, niterationheight);
  SCRIPT_LOCAL(int32_t, j);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnExit() { eoverlapentitylist.Clear(); }
  EntityRef Me() const { return EntityRef(Self()); }

  void OnStart() {
    EntityRef world;
    HANDLER_ASK(world, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, "PhysicsWorld");
    Property(kPhysicsWorld) = world;
  }
  // One step; without a physics world nothing is searched.
  void OnStartGetup() {
    if (!Property(kPhysicsWorld).Get().Get()) return;
    eoverlapentitylist.Clear();
    // The loop runs once, with i at 1, so both iteration sizes equal the goals.
    for (i = 1; i > 0; i = i - 1) {
      niterationwidth = Property(kGoalWidth) / static_cast<float>(i.Get());
      niterationheight = Property(kGoalHeight) / static_cast<float>(i.Get());
      HANDLER_CALL_FOR(eoverlapentitylist, kIterationScan, niterationwidth.Get(), niterationheight.Get());
      Vector away;
      HANDLER_CALL_FOR(away, kSolveDynamicObject, eoverlapentitylist.Get(), niterationwidth.Get(), niterationheight.Get());
      // Written before the static solve, which starts its rays from this new position.
      PropertyOf(Me(), kWorldPosProperty) = PropertyOf(Me(), kWorldPosProperty).Get() - away * 0.1f;
      Vector free;
      HANDLER_CALL_FOR(free, kSolveStaticObject, eoverlapentitylist.Get(), niterationwidth.Get(), niterationheight.Get());
      PropertyOf(Me(), kWorldPosProperty) = PropertyOf(Me(), kWorldPosProperty).Get() + free * 0.1f;
    }
  }
};

}  // namespace dynamicgetuplogic

Script* RegisterDynamicGetupLogicScript(int moduleIndex) {
  using namespace dynamicgetuplogic;
  return RegisterScriptModule<DynamicGetupLogic>(ScriptModuleHeader("dynamic_getup_logic", moduleIndex).Base("PivotNode"), {
      RootBlock<Root>(),
      On<&Root::OnStart>(kStartMessage),
      On<&Root::OnStartGetup>(kStartGetupMsg),
      Function(kSolveStaticObject, kSolveStaticLocals, kAccessPrivate),
      Function(kVerifyCharacterLocation, kVerifyLocals, kAccessPrivate),
      Function(kSolveDynamicObject, kSolveDynamicLocals, kAccessPrivate),
      Function(kIterationScan, kIterationScanLocals, kAccessPrivate),
  });
}
