// The middleware's view of the game world: line-of-sight and ray-cast tests
// against the physics system's rigid-body scene (a sight line passes the
// bodies of the entities at its ends and the bodies of characters), and
// debug lines and points through the immediate-mode renderer.
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/collisionnode.h"
#include "libs/adapter/dx9/immediatemode.h"

namespace WayfindSkel {

namespace {

const int kCategoryOfRayHits = 74;
// The middleware draws a point as a horizontal hexagon of this radius.
const float kDebugPointRadius = 0.5f;
const int kDebugPointSegments = 6;

int32_t g_rayCollisionMask = -1;
int32_t g_rayNodeCollisionMask = -1;
RayCastDebugSource g_rayCastDebugSource = nullptr;

bool SameEnginePoint(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The hits of one test; emptied after each.
vec<Physics::CastHit>& SharedRayHits() {
  static vec<Physics::CastHit> hits(kCategoryOfRayHits, ALLOCATOR_DEFAULT);
  return hits;
}

// The body of the entity attached to an end of a sight line (the one that
// looks, or the one looked at); null when none.
const CollisionNode* AttachedBody(const Nav::CPointWrapper& end) {
  const Nav::CAttachedEntity* attached =
      static_cast<const Nav::CAttachedEntity*>(end.GetPointInfo(&Nav::g_CAttachedEntityRecord));
  Nav::CEntity* entity = nullptr;
  if (!attached || !attached->GetEntity(&entity)) return nullptr;
  return WayfindBodyOf(entity);
}

// A character's body: the movement volume of a live AI character, or a
// character's visual, whose skeleton's bones are actors (its ragdoll; a
// sight line aimed at a character ends inside his head). Characters walk: a
// place behind one is not cover, and one does not hide what stands behind
// it, nor himself.
bool IsCharacterBody(const CollisionNode* node) {
  if (CastToCharacterNode(const_cast<CollisionNode*>(node))) return true;
  const Nav::CVarList<Nav::CEntity*>* entities = Nav::GetGlobalEntityList();
  if (!entities) return false;
  for (auto it = entities->Begin(); !it.IsEnd(); ++it) {
    Nav::CEntity* entity = *it;
    const Nav::CEntityClass* type = entity ? entity->GetClass() : nullptr;
    if (type && type->IsA(&Nav::g_WayfindNPCEntityRecord) && WayfindBodyOf(entity) == node) return true;
  }
  return false;
}

// A rigid body blocks a sight line unless it is the body of one of the two
// entities at its ends (nobody hides behind his own body) or of another
// character.
bool HitsRigidBody(const Physics::CastHit& hit, const CollisionNode* from, const CollisionNode* to) {
  const CollisionNode* node = CastToCollisionNode(hit.node);
  if (!node || node == from || node == to) return false;
  return node->GetPhysicsType() == Physics::PHYSICS_TYPE_RIGIDBODY && !IsCharacterBody(node);
}

void DrawRaySegment(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, bool hit) {
  if (!g_rayCastDebugSource || !g_rayCastDebugSource()) return;
  DrawLine(from.GetPoint(), to.GetPoint(), hit ? 255 : 0, hit ? 0 : 255, 0);
}

}  // namespace

Nav::CVector ToMiddlewarePoint(const Vector& point) {
  Nav::CVector middleware;
  Nav::ToEngineFrame(Nav::CVector(point.x, point.y, point.z), middleware);
  return middleware;
}

Vector ToEnginePoint(const Nav::CVector& point) {
  Nav::CVector engine;
  Nav::ToEngineFrame(point, engine);
  return Vector(engine.x, engine.y, engine.z);
}

void SetRayCastMasks(int32_t collisionMask, int32_t nodeCollisionMask) {
  g_rayCollisionMask = collisionMask;
  g_rayNodeCollisionMask = nodeCollisionMask;
}

void SetRayCastDebugSource(RayCastDebugSource source) { g_rayCastDebugSource = source; }

bool LineOfSight(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int, float, Nav::CEntity*) {
  const Vector start = ToEnginePoint(from.GetPoint());
  const Vector end = ToEnginePoint(to.GetPoint());
  if (SameEnginePoint(start, end)) return false;
  bool blocked = false;
  if (Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get()) {
    vec<Physics::CastHit>& hits = SharedRayHits();
    physics->CastRayAll(start, end, g_rayCollisionMask, g_rayNodeCollisionMask, -1, hits, false);
    const CollisionNode* looking = AttachedBody(from);
    const CollisionNode* seen = AttachedBody(to);
    for (int i = 0; i < hits.Count() && !blocked; ++i) blocked = HitsRigidBody(hits[i], looking, seen);
    hits.Clear();
  }
  DrawRaySegment(from, to, blocked);
  return blocked;
}

bool RayCast(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int, float, Nav::CPointWrapper* hitPoint,
             Nav::CVector* hitNormal) {
  const Vector start = ToEnginePoint(from.GetPoint());
  const Vector end = ToEnginePoint(to.GetPoint());
  if (SameEnginePoint(start, end)) return false;
  bool hit = false;
  if (Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get()) {
    vec<Physics::CastHit>& hits = SharedRayHits();
    physics->CastRayClosestHit(start, end, g_rayCollisionMask, g_rayNodeCollisionMask, -1, hits);
    if (hits.Count() > 0) {
      hit = true;
      if (hitPoint) hitPoint->Assign(Nav::CPointWrapper(ToMiddlewarePoint(hits[0].point)));
      if (hitNormal) *hitNormal = ToMiddlewarePoint(hits[0].normal);
    }
    hits.Clear();
  }
  DrawRaySegment(from, to, hit);
  return hit;
}

void DrawLine(const Nav::CVector& from, const Nav::CVector& to, int red, int green, int blue) {
  ImmediateModeRA* renderer = ImmediateModeRA::GetInstance();
  if (!renderer) return;
  renderer->AddDefaultState();
  renderer->AddLine(ToEnginePoint(from), ToEnginePoint(to),
                    Vector4(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f));
}

void DrawPoint(const Nav::CVector& point, int red, int green, int blue) {
  ImmediateModeRA* renderer = ImmediateModeRA::GetInstance();
  if (!renderer) return;
  const Vector centre = ToEnginePoint(point);
  renderer->AddDefaultState();
  const Vector4 colour(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
  renderer->AddCircle(colour, Vector4(centre.x, centre.y, centre.z, 1.0f), kDebugPointRadius, kDebugPointSegments);
}

}  // namespace WayfindSkel
