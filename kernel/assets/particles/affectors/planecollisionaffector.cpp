/*
 * Bounces alive, moving particles off the plane through a pivot node, whose normal is the node's
 * rotated y axis, and sends a collision event for each hit.
 */
#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/toolbox/plane.h"

EntityType* PlaneCollisionAffector::s_type = nullptr;

namespace {

bool IsPivot(Node* node) { return CastToPivotNode(node) != nullptr; }

}  // namespace

void PlaneCollisionAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float) {
  PivotNode* node = CastToPivotNode(m_node.Resolve(m_nodeRef.CStr(), IsPivot));
  if (!node) return;
  const Matrix44& world = node->GetWorldMatrix();
  const Vector n = ParticleRotate(world.GetRotationQuat(), Vector(0.0f, 1.0f, 0.0f));
  const Plane plane = Plane::FromPointNormal(world.GetTranslation(), n);
  const uint8_t* alive = ParticleAliveOf(typeInstance, first);
  for (int i = 0; i < count; ++i) {
    ParticleRecord& p = first[i];
    const Vector velocity = ParticleXYZ(p.velocity);
    if (!alive[i] || !(velocity.Length() > 0.0f)) continue;
    const float e = plane.SignedDistance(ParticleXYZ(p.position)) - m_radius;
    if (!(e < 0.0f)) continue;
    // e is negative here, so subtracting e * n lifts the particle along the normal: distance 0.2
    // with radius 0.5 gives e = -0.3 and a move of 0.3.
    p.position[0] -= e * n.x;
    p.position[1] -= e * n.y;
    p.position[2] -= e * n.z;
    // With normal (0, 1, 0) and elasticity 0.5, velocity (1, -2, 0) becomes (0.5, 1, 0).
    const Vector reflected = (velocity - n * (2.0f * velocity.Dot(n))) * m_elasticity;
    p.velocity[0] = reflected.x;
    p.velocity[1] = reflected.y;
    p.velocity[2] = reflected.z;
    SendCollision(typeInstance, &p);
  }
}
