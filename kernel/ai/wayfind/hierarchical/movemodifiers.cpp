/*
 * Tests straight moves, turns a target point into action attributes, and notices when the entity
 * does not move as commanded. The mesh test queries the meshes of the path finder's context, while
 * the ray cast test asks callbacks from the kernel parameters; both work with a radius, which the
 * entity overloads derive from its width. Steering fills whichever attributes it finds in the
 * action. Accident detection spans updates: RecordMove extends a prediction from the action's
 * speed and rotation, and a later DetectAccident compares it with the entity's position, so the
 * action must be filled before RecordMove.
 */
#include "kernel/ai/wayfind/hierarchical/movemodifiers.h"

#include <cfloat>
#include <cmath>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"
#include "kernel/ai/wayfind/hierarchical/multimeshpointinfo.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/aimeshlayermanager.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"

namespace Nav {

namespace {

// One normal shared by all ray cast instances: a later trace may overwrite it, and it lasts until
// then or until ResetHitNormal.
CVector g_rayCastHitNormal;

// Null when the path finder or its context is missing; callers then refuse the move or stay at the
// start.
CMultipleMeshesWrapper* CanGoMeshes(CHierarchicalPathFinder* pathFinder) {
  CHierarchicalGraphManagerContext* context = pathFinder ? pathFinder->Context() : nullptr;
  return context ? context->GetMultipleMeshesWrapper() : nullptr;
}

// The cast is unchecked, so Attribute must be the class the record describes. A null result tells
// the steering to try another attribute or refuse.
template <class Attribute>
Attribute* SteerAttribute(CAction& action, const CActionAttributeClass* record) {
  return static_cast<Attribute*>(action.GetAttribute(record, false));
}

}  // namespace

// Half the entity's width, or 0.3 m when no width is known; the fallback is already a radius and
// is not halved.
float HpfCanGoRadius(const CEntity* entity) {
  return HpfHalfMeasure(entity, &g_CEntityWidthRecord, 0.3f * GetOneMeter());
}

// ---- CCanGo_AiMesh

CCanGo_AiMesh::~CCanGo_AiMesh() { delete m_layers; }

ICanGo* CCanGo_AiMesh::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CCanGo_AiMesh(pathFinder, name);
}

const CCanGoClass* CCanGo_AiMesh::GetClass() const { return &g_CCanGo_AiMeshRecord; }

// The "Layer" children are counted first because the list takes its size at construction and must
// exist before the base Init feeds those children to ReadParam. Without any such child no list is
// created here.
bool CCanGo_AiMesh::Init(const CData* node) {
  uint32_t layers = 0;
  for (uint32_t i = 0; node && i < node->GetChildCount(); ++i)
    if (KeysEqual(node->GetChild(i)->GetKey(), "Layer")) ++layers;
  if (layers > 0 && !m_layers) m_layers = new CVarList<CAiMeshLayer*>(layers);
  return CHpfModifier::Init(node);
}

bool CCanGo_AiMesh::ReadParam(const CData* node) {
  if (!KeysEqual(node->GetKey(), "Layer")) return CHpfModifier::ReadParam(node);
  const char* name = node->GetValue();
  if (!name) return false;
  // A layer the world's manager does not know (or a world without one) is
  // accepted and left out.
  CWorld* world = GetCurrentWorld();
  const CAiMeshLayerManager* manager =
      world ? static_cast<CAiMeshLayerManager*>(world->GetService(&g_CAiMeshLayerManagerRecord)) : nullptr;
  CAiMeshLayer* layer = manager ? manager->FindLayer(name) : nullptr;
  // The list is null unless Init has counted a layer, so a key read without Init is accepted but
  // has no effect.
  if (layer && m_layers) m_layers->Insert(layer);
  return true;
}

bool CCanGo_AiMesh::CanGo(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity) {
  return CanGo(from, to, HpfCanGoRadius(entity));
}

bool CCanGo_AiMesh::CanGo(const CPointWrapper& from, const CPointWrapper& to, float radius) {
  CMultipleMeshesWrapper* meshes = CanGoMeshes(GetPathFinder());
  if (!meshes) return false;
  // The wrapper comes from the context, not from this object, so this instance's layers are set
  // before anything is looked up.
  meshes->SetLayers(m_layers);
  // A location already attached to the point saves the search. If there is none and the search
  // fails too, the start lies off the meshes and needs the outside route.
  const CMultiMeshLocation* start = GetMultiMeshLocation(from);
  CMultiMeshLocation found;
  if (!start) {
    if (!meshes->GetLocation(from.GetPoint(), found)) return CanGoFromOutside(from, to, radius);
    start = &found;
  }
  return meshes->CanGo(from.GetPoint(), to.GetPoint(), radius, start, GetMultiMeshLocation(to));
}

// Handles a start off the meshes by tracing backwards, from the goal towards the start, to find
// where the mesh ends on that side. The gap between start and that point is left to the line of
// sight callback, and the rest is checked as an ordinary mesh move. A goal that is off the meshes
// as well is refused. The layers are those CanGo has just set.
bool CCanGo_AiMesh::CanGoFromOutside(const CPointWrapper& from, const CPointWrapper& to, float radius) {
  CMultipleMeshesWrapper* meshes = CanGoMeshes(GetPathFinder());
  if (!meshes) return false;
  const CMultiMeshLocation* end = GetMultiMeshLocation(to);
  CMultiMeshLocation found;
  if (!end) {
    if (!meshes->GetLocation(to.GetPoint(), found)) return false;
    end = &found;
  }
  CVector reached;
  CMultiMeshLocation reachedLocation;
  meshes->TraceLine(to.GetPoint(), from.GetPoint(), radius, reached, end, nullptr, &reachedLocation, 6);
  const Wayfind::LineOfSightCallback blocked = GetKernelParams().lineOfSight;
  // The callback answers true for an obstructed line and takes a full width, hence twice the
  // radius. Without a callback the gap counts as clear.
  if (blocked && blocked(from, CPointWrapper(reached), 4, 2.0f * radius, HpfEntity(GetPathFinder()))) return false;
  CPointWrapper entry(reached);
  CMultiMeshPointInfo info;
  // The traced location travels with the entry point, so that CanGo can start from it instead of
  // searching for the point again, which might fail at the mesh border and lead back here.
  info.SetLocation(&reachedLocation);
  entry.AttachPointInfo(&info);
  return CanGo(entry, to, radius);
}

void CCanGo_AiMesh::TraceLine(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity,
                              CPointWrapper& reached) {
  TraceLine(from, to, HpfCanGoRadius(entity), reached);
}

void CCanGo_AiMesh::TraceLine(const CPointWrapper& from, const CPointWrapper& to, float radius,
                              CPointWrapper& reached) {
  CMultipleMeshesWrapper* meshes = CanGoMeshes(GetPathFinder());
  if (!meshes) {
    // With no meshes to trace on, no progress is reported: the reached point is the start.
    reached = from;
    return;
  }
  meshes->SetLayers(m_layers);
  const CMultiMeshLocation* start = GetMultiMeshLocation(from);
  CMultiMeshLocation found;
  if (!start) {
    if (!meshes->GetLocation(from.GetPoint(), found)) {
      TraceLineFromOutside(from, to, radius, reached);
      return;
    }
    start = &found;
  }
  CVector stop;
  CMultiMeshLocation stopLocation;
  meshes->TraceLine(from.GetPoint(), to.GetPoint(), radius, stop, start, GetMultiMeshLocation(to), &stopLocation, 0);
  CMultiMeshPointInfo* info = GetMultiMeshPointInfo(reached);
  // The caller's point may still carry the location of an earlier position, so it is replaced, or
  // cleared when the trace ended without a mesh.
  if (info) info->SetLocation(stopLocation.mesh ? &stopLocation : nullptr);
  reached.SetPoint(stop);
  reached.SetAttachResult(false);
}

// From outside the meshes the trace does not advance, whatever the target and radius, although
// CanGo may still accept the same move.
void CCanGo_AiMesh::TraceLineFromOutside(const CPointWrapper& from, const CPointWrapper& to, float radius,
                                         CPointWrapper& reached) {
  (void)to;
  (void)radius;
  reached = from;
}

// ---- CCanGo_RayCast

ICanGo* CCanGo_RayCast::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CCanGo_RayCast(pathFinder, name);
}

const CCanGoClass* CCanGo_RayCast::GetClass() const { return &g_CCanGo_RayCastRecord; }

const CVector& CCanGo_RayCast::GetHitNormal() { return g_rayCastHitNormal; }
void CCanGo_RayCast::ResetHitNormal() { g_rayCastHitNormal = CVector(); }

bool CCanGo_RayCast::CanGo(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity) {
  return CanGo(from, to, HpfCanGoRadius(entity));
}

bool CCanGo_RayCast::CanGo(const CPointWrapper& from, const CPointWrapper& to, float radius) {
  const Wayfind::LineOfSightCallback blocked = GetKernelParams().lineOfSight;
  // Without a callback every move is possible. The callback reports obstruction, hence the
  // negation, and expects a width: a radius of 0.3 is passed as 0.6.
  return !blocked || !blocked(from, to, 2, 2.0f * radius, HpfEntity(GetPathFinder()));
}

void CCanGo_RayCast::TraceLine(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity,
                               CPointWrapper& reached) {
  TraceLine(from, to, HpfCanGoRadius(entity), reached);
}

void CCanGo_RayCast::TraceLine(const CPointWrapper& from, const CPointWrapper& to, float radius,
                               CPointWrapper& reached) {
  const Wayfind::RayCastCallback rayCast = GetKernelParams().rayCast;
  // Without a callback neither the reached point nor the shared normal is written, so the caller's
  // initial value of reached stands.
  if (rayCast) rayCast(from, to, 2, 2.0f * radius, &reached, &g_rayCastHitNormal);
}

// ---- CSteering_SimpleBiped

CSteering_SimpleBiped::CSteering_SimpleBiped(CHierarchicalPathFinder* pathFinder, const char* name)
    : ISteering(pathFinder, name),
      m_strafeRadius(2.0f * GetOneMeter()),
      m_strafeCosine(CosDegrees(5.0f)),
      m_strafing(false) {}

ISteering* CSteering_SimpleBiped::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CSteering_SimpleBiped(pathFinder, name);
}

const CSteeringClass* CSteering_SimpleBiped::GetClass() const { return &g_CSteering_SimpleBipedRecord; }

bool CSteering_SimpleBiped::Init(const CData* node) {
  const bool read = CHpfModifier::Init(node);
  Reset();
  return read;
}

// The angle is kept as a cosine so that Steer can compare it with a dot product; 5 degrees becomes
// about 0.996. An angle outside -180 to 180 is accepted as a key but leaves the former cosine,
// whereas a missing value is refused.
bool CSteering_SimpleBiped::ReadParam(const CData* node) {
  if (KeysEqual(node->GetKey(), "StrafeRadius")) return ReadHpfLength(node, false, &m_strafeRadius);
  if (KeysEqual(node->GetKey(), "StrafeAngle")) {
    if (!node->GetValue()) return false;
    const float angle = static_cast<float>(ParseReal(node->GetValue()));
    if (angle >= -180.0f && angle <= 180.0f)
      m_strafeCosine = std::fmax(-1.0f, std::fmin(1.0f, std::cos(angle * kDegreesToRadians)));
    return true;
  }
  return CHpfModifier::ReadParam(node);
}

// Heads for the target on the ground plane, slowing down for sharp turns, and may aim the torso
// separately while strafing. Standing on the target counts as success and leaves the action
// untouched. The result is false when the action lacks a means to turn or a means to set the pace,
// and attributes written before that point keep their new values.
bool CSteering_SimpleBiped::Steer(CEntity* entity, float speed, const CPointWrapper& target, float targetSpeed,
                                  uint32_t flags, CAction& action) {
  (void)speed;
  (void)flags;
  if (!entity) return false;
  const CVector& at = entity->GetPosition();
  if (PointsEqual(at, target.GetPoint())) return true;
  CVector d;
  PointSubtract(target.GetPoint(), at, d);
  // The distance is taken before the height is dropped, so the strafe radius is measured in space
  // while heading and turn are flat.
  const float distance = std::sqrt(PointSquaredLength(d));
  d.y = 0.0f;
  CAngles angles;
  DirectionToAngles(d, angles);
  const float turn = WrapAngle180(angles.yaw - entity->GetAngles().yaw);
  // Speed falls with the size of the turn, equally to both sides: the factor is 1 straight ahead,
  // about 0.74 at 90 degrees and about 0.10 at 180. The 0.468 keeps the cosine's argument below 90
  // degrees, so the entity still creeps forward while turning round.
  const float factor = std::cos(turn * 0.468f * kDegreesToRadians);
  auto* torso = SteerAttribute<CActionTorsoRotate>(action, &g_CActionTorsoRotateRecord);
  if (torso) {
    // Hysteresis: once strafing, a 10 % wider angle and radius keep it.
    const bool wasStrafing = m_strafing;
    const float limit = wasStrafing ? m_strafeCosine * 1.1f : m_strafeCosine;
    m_strafing = false;
    // With the default radius, strafing can begin within 2 m and is kept up to 2.2 m, which
    // prevents flicker at the border.
    if (distance > 0.0f && distance < m_strafeRadius * (wasStrafing ? 1.1f : 1.0f)) {
      const CVector facing = HpfFacing(entity);
      // For a level target and a unit facing, the right side is distance times the cosine of the
      // angle between them, so no division is needed. At distance 1 with the default 0.996, a
      // product of 0.99, about 8 degrees off, starts strafing.
      if (distance * limit > facing.x * d.x + facing.z * d.z) {
        m_strafing = true;
        CHierarchicalPathFinder* pathFinder = GetPathFinder();
        CVector toTarget;
        // The torso looks at the path finder's own target, which may differ from the point being
        // steered to, and keeps the pitch because this vector is not flattened.
        PointSubtract(pathFinder ? pathFinder->GetTarget().GetPoint() : target.GetPoint(), at, toTarget);
        CAngles torsoAngles;
        DirectionToAngles(toTarget, torsoAngles);
        CPitchYaw value;
        value.pitch = torsoAngles.pitch;
        value.yaw = torsoAngles.yaw;
        torso->SetValue(value);
      }
    }
  }
  auto* rotate = SteerAttribute<CActionRotate>(action, &g_CActionRotateRecord);
  auto* steering = SteerAttribute<CActionSteering>(action, &g_CActionSteeringRecord);
  // An absolute yaw is preferred. Otherwise steering goes fully to one side by the sign of the
  // turn, with a turn of exactly 0 giving -1.
  if (rotate) rotate->SetValue(angles.yaw);
  else if (steering) steering->SetUnitValue(turn > 0.0f ? 1.0f : -1.0f);
  else return false;
  // A target speed of 4 with a 90 degree turn gives about 2.97. If the action has no speed
  // attribute, acceleration is pushed fully up or down towards this value.
  const float velocity = factor * targetSpeed;
  auto* speedAttribute = SteerAttribute<CActionSpeed>(action, &g_CActionSpeedRecord);
  auto* acceleration = SteerAttribute<CActionAcceleration>(action, &g_CActionAccelerationRecord);
  if (speedAttribute) speedAttribute->SetValue(velocity);
  else if (acceleration) acceleration->SetUnitValue(entity->GetSpeed() < velocity ? 1.0f : -1.0f);
  else return false;
  return true;
}

// ---- CSteering_Fly

ISteering* CSteering_Fly::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CSteering_Fly(pathFinder, name);
}

const CSteeringClass* CSteering_Fly::GetClass() const { return &g_CSteering_FlyRecord; }

// Splits the target speed into a horizontal and a vertical part along the line to the target, so
// the entity climbs or dives straight at it. An entity without the can-fly attribute, or with it
// false, is refused.
bool CSteering_Fly::Steer(CEntity* entity, float speed, const CPointWrapper& target, float targetSpeed,
                          uint32_t flags, CAction& action) {
  (void)speed;
  (void)flags;
  const auto* canFly =
      entity ? static_cast<const CEntityCanFly*>(entity->GetAttribute(&g_CEntityCanFlyRecord, false)) : nullptr;
  if (!canFly || !canFly->GetValue()) return false;
  auto* rotate = SteerAttribute<CActionRotate>(action, &g_CActionRotateRecord);
  auto* speedAttribute = SteerAttribute<CActionSpeed>(action, &g_CActionSpeedRecord);
  auto* vertical = SteerAttribute<CActionVerticalSpeed>(action, &g_CActionVerticalSpeedRecord);
  // All three attributes are required and checked before the first write, so a refusal leaves the
  // action unchanged.
  if (!rotate || !speedAttribute || !vertical) return false;
  CVector d;
  PointSubtract(target.GetPoint(), entity->GetPosition(), d);
  const float length = std::sqrt(PointSquaredLength(d));
  // Already on the target: there is no direction, and the division below would be by zero.
  if (length == 0.0f) return true;
  const CVector unit = PointDividedByScalar(d, length);
  CAngles angles;
  DirectionToAngles(unit, angles);
  rotate->SetValue(angles.yaw);
  // For an offset of (3, 4, 0) and a target speed of 10, the length is 5 and unit.y is 0.8, giving
  // 6 horizontally and 8 vertically, which together make 10 again.
  speedAttribute->SetValue(std::cos(angles.pitch * kDegreesToRadians) * targetSpeed);
  vertical->SetValue(targetSpeed * unit.y);
  return true;
}

// ---- CDetectAccident_PredictMove

CDetectAccident_PredictMove::CDetectAccident_PredictMove(CHierarchicalPathFinder* pathFinder, const char* name)
    : IDetectAccident(pathFinder, name), m_accidentRatio(0.5f) {
  Reset();
}

IDetectAccident* CDetectAccident_PredictMove::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CDetectAccident_PredictMove(pathFinder, name);
}

const CDetectAccidentClass* CDetectAccident_PredictMove::GetClass() const {
  return &g_CDetectAccident_PredictMoveRecord;
}

bool CDetectAccident_PredictMove::Init(const CData* node) {
  // The default is restored first, so a repeated Init without the key does not keep an earlier
  // ratio.
  m_accidentRatio = 0.5f;
  const bool read = CHpfModifier::Init(node);
  Reset();
  return read;
}

bool CDetectAccident_PredictMove::ReadParam(const CData* node) {
  // Zero or a negative ratio is accepted as a key but leaves the current value.
  if (KeysEqual(node->GetKey(), "AccidentRatio")) return ReadHpfNumber(node, true, &m_accidentRatio);
  return CHpfModifier::ReadParam(node);
}

// FLT_MAX marks a point as not set yet, and the other methods test only its x. The unset reference
// point also differs from a real path target, which makes RecordMove take a reference on the first
// valid one.
void CDetectAccident_PredictMove::Reset() {
  m_predicted = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
  m_referenceDistance = 0.0f;
  m_travelledDistance = 0.0f;
  m_referencePoint = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
  m_lastPosition = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
  m_predictedDistance = 0.0f;
}

// Starts a new travel budget: the distance to the path target now, against which the distance
// covered from here on is measured.
void CDetectAccident_PredictMove::TakeReference(const CVector& position, const CVector& pathTarget) {
  m_referenceDistance = PointDistance(position, pathTarget);
  m_travelledDistance = 0.0f;
  m_referencePoint = pathTarget;
  m_lastPosition = position;
}

// Two signs count as an accident: the entity is not where the recorded moves should have put it,
// or it has travelled far too long for its path target. Without a valid target nothing is judged
// and the prediction is kept.
bool CDetectAccident_PredictMove::DetectAccident() {
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  if (!pathFinder->IsTargetValid()) return false;
  const CEntity* entity = HpfEntity(pathFinder);
  const CVector at = entity ? entity->GetPosition() : CVector();
  const float oneMeter = GetOneMeter();
  bool accident = false;
  if (m_predicted.x != FLT_MAX) {
    const float strayed = std::sqrt(HpfFlatSquaredDistance(at, m_predicted));
    // After a predicted 1 m with the ratio 0.5, being more than 0.5 m off is an accident. The 0.1
    // m floor keeps tiny steps from raising one, and height is ignored.
    accident = strayed > m_predictedDistance * m_accidentRatio && strayed > 0.1f * oneMeter;
  }
  // Catches an entity that moves as predicted but does not arrive: with a reference of 5 m, the
  // limit is (5 + 1) x 4 = 24 m travelled.
  if (!accident) accident = (m_referenceDistance + oneMeter) * 4.0f < m_travelledDistance;
  // Without a new reference the exhausted travel budget would report the same accident again at
  // the next detection.
  if (accident) TakeReference(at, pathFinder->GetPathTargetPoint());
  // The next prediction starts from the real position, so errors do not add up across detections.
  // This has to follow the comparison above.
  m_predicted = at;
  m_predictedDistance = 0.0f;
  return accident;
}

// Adds this update's expected step to the prediction and the distance really covered to the travel
// budget. Several calls between two detections accumulate.
void CDetectAccident_PredictMove::RecordMove() {
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  const CEntity* entity = HpfEntity(pathFinder);
  const CVector at = entity ? entity->GetPosition() : CVector();
  if (m_predicted.x == FLT_MAX) m_predicted = at;
  if (m_lastPosition.x == FLT_MAX) m_lastPosition = at;
  const CVector& pathTarget = pathFinder->GetPathTargetPoint();
  // A new path target gets its own budget. Since this also moves the last position to the current
  // one, the distance added at the end is then 0.
  if (pathFinder->IsTargetValid() && VectorsDiffer(pathTarget, m_referencePoint)) TakeReference(at, pathTarget);
  CAction* action = pathFinder->GetOwnAction();
  const auto* speedAttribute = action ? static_cast<const CActionSpeed*>(action->GetAttribute(&g_CActionSpeedRecord, false)) : nullptr;
  const auto* rotate = action ? static_cast<const CActionRotate*>(action->GetAttribute(&g_CActionRotateRecord, false)) : nullptr;
  float speed = pathFinder->GetSpeed();
  // An attribute that exists but was not set means no commanded speed, hence 0; the path finder's
  // speed serves only when the attribute is missing.
  if (speedAttribute) speed = speedAttribute->IsSet() ? speedAttribute->GetValue() : 0.0f;
  CVector direction;
  if (rotate && rotate->IsSet()) {
    CAngles angles;
    angles.yaw = rotate->GetValue();
    AnglesToDirection(angles, direction);
  } else {
    // A target on the entity gives no direction (and no NaN).
    CVector toTarget;
    PointSubtract(pathFinder->GetTarget().GetPoint(), at, toTarget);
    direction = PointNormalized(toTarget);
  }
  // A speed of 3 over a frame of 0.04 predicts 0.12. Without a time manager the duration is 0 and
  // the prediction stays put.
  const float step = speed * HpfFrameDuration();
  m_predictedDistance += step;
  m_predicted = CVector(m_predicted.x + direction.x * step, m_predicted.y + direction.y * step,
                        m_predicted.z + direction.z * step);
  m_travelledDistance += PointDistance(at, m_lastPosition);
  m_lastPosition = at;
}

// Solves a x^2 + b x + c = 0 for real roots, and leaves both outputs untouched when it returns
// false. For a > 0 root1 is the larger one, for a < 0 the smaller: 1, -5, 6 gives 3 and 2. A
// double root is returned twice.
bool SolveQuadratic(float a, float b, float c, float& root1, float& root2) {
  if (a != 0.0f) {
    const float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f) return false;
    const float s = std::sqrt(discriminant);
    root1 = (s - b) / (2.0f * a);
    root2 = (-b - s) / (2.0f * a);
    return true;
  }
  // With a = 0 the equation is linear, and 0, 2, -8 gives 4 in both roots. With b = 0 as well
  // there is no single solution, even when c is 0.
  if (b == 0.0f) return false;
  root1 = root2 = -c / b;
  return true;
}

}  // namespace Nav
