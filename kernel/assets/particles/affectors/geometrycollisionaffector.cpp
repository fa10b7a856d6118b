/*
 * Bounces live particles off the physics scene. Apply casts a ray along each particle's next step,
 * ProbesAgree can turn down hits where the surface is not even, and Respond moves the particle to
 * the surface, changes its velocity and may send the event. The casts share one static hit list,
 * so Apply must stay on the main thread.
 */
#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "libs/toolbox/matrix44.h"

EntityType* GeometryCollisionAffector::s_type = nullptr;

namespace {

const float kProbeNormalTolerance = 1e-05f;
const float kSurfaceGap = 0.025f;

// The hit list every cast reuses (main thread only).
vec<Physics::CastHit>& CastHits() {
  static vec<Physics::CastHit> hits(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  return hits;
}

// A normal along z gives a zero cross product in ProbesAgree; it stays zero instead of being
// divided by its zero length.
Vector NormalizedOrZero(const Vector& v) { return v.LengthSquared() > 0.0f ? v.GetNormalized() : Vector(); }

}  // namespace

GeometryCollisionAffector::GeometryCollisionAffector(EntityType* type)
    : ParticleAffector(type),
      m_radius(0.1f),
      m_elasticity(0.8f),
      m_friction(0.0f),
      m_collisionMask(0),
      m_alignToNormal(false),
      m_safetyRadius(0.5f),
      m_dieOnImpact(false) {}

bool GeometryCollisionAffector::Cast(const Vector& from, const Vector& to, Vector* point, Vector* normal) const {
  Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get();
  if (!physics) return false;
  vec<Physics::CastHit>& hits = CastHits();
  physics->CastRayClosestHit(from, to, m_collisionMask, 0, -1, hits);
  const bool hit = hits.Count() > 0;
  if (hit) {
    *point = hits[0].point;
    *normal = hits[0].normal;
  }
  hits.Clear();
  return hit;
}

bool GeometryCollisionAffector::ProbesAgree(const Vector& h, const Vector& n, const Vector& u) const {
  const float r = m_safetyRadius;
  const Vector t1 = NormalizedOrZero(n.Cross(Vector(0.0f, 0.0f, 1.0f)));
  const Vector t2 = NormalizedOrZero(t1.Cross(n));
  // Three points in the surface plane around h; a miss or a differing normal at one of them
  // rejects the hit, as can happen near an edge.
  const Vector probes[3] = {h - t1 * r, h + (t1 + t2) * r, h + (t1 - t2) * r};
  for (const Vector& probe : probes) {
    Vector point, probeNormal;
    if (!Cast(probe - u * r, probe + u * r, &point, &probeNormal)) return false;
    if ((n - probeNormal).LengthSquared() > kProbeNormalTolerance) return false;
  }
  return true;
}

void GeometryCollisionAffector::Respond(ParticleTypeInstance* typeInstance, ParticleRecord& p, const Vector& h,
                                        const Vector& n, float dt) {
  const Vector placed = h + n * (m_radius - kSurfaceGap);
  p.position[0] = placed.x;
  p.position[1] = placed.y;
  p.position[2] = placed.z;
  const Vector4 v = LoadParticle4(p.velocity);
  const Vector4 normal(n, 0.0f);
  if (!m_alignToNormal) {
    const Vector4 r = v - normal * (2.0f * v.Dot3(normal));
    const Vector4 f = r + r * (-m_friction * dt);
    // The part of f along the surface. For v (3,0,-4), normal (0,0,1) and no friction, r is
    // (3,0,4) and along is (3,0,0); elasticity 0.5 then gives (3,0,2). Friction acts only on
    // along, so it has no effect at elasticity 1.
    const Vector4 along = normal.Cross3(f).Cross3(normal);
    StoreParticle4(p.velocity, LerpFloat4(along, r, m_elasticity));
  } else {
    StoreParticle4(p.velocity, normal * (m_elasticity * v.Length3()));
    const Vector angles = Quat::FromMatrix(Matrix44::FromDirection(n, Vector(0.0f, 1.0f, 0.0f))).GetEulerAngles();
    p.rotation[0] = angles.x;
    p.rotation[1] = angles.y;
    p.rotation[2] = angles.z;
  }
  if (m_dieOnImpact) p.lifeLeft = 0.0f;
  // The new speed must be above 0.1 for the event to go out, so slow or resting particles stay
  // silent.
  if (ParticleXYZ(p.velocity).LengthSquared() > 0.01f) {
    ParticleSystemEvent event;
    event.code = PARTICLECOLLIDE;
    event.particle = &p;
    event.instance = typeInstance->GetOwner();
    SendEvent(event);
  }
}

void GeometryCollisionAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) {
  const uint8_t* alive = ParticleAliveOf(typeInstance, first);
  for (int i = 0; i < count; ++i) {
    if (!alive[i]) continue;
    ParticleRecord& p = first[i];
    const Vector s = ParticleXYZ(p.position);
    const Vector d = ParticleXYZ(p.velocity) * dt;
    const float length = d.Length();
    // Skips particles at rest, which have no direction and would cause a division by zero.
    if (!(length > 0.0f)) continue;
    const Vector u = d * (1.0f / length);
    Vector h, n;
    // The ray reaches one radius past the next position: speed 10, dt 0.1 and radius 0.1 make it
    // 1.1 long.
    if (!Cast(s, s + d + u * m_radius, &h, &n)) continue;
    if (m_safetyRadius > 0.0f && !ProbesAgree(h, n, u)) continue;
    Respond(typeInstance, p, h, n, dt);
  }
}
