#pragma once
// Helpers the layer's report and query files share (not for engine code).
#include <btBulletDynamicsCommon.h>

#include "platform/physx/physx.h"

// The shape of a Bullet child index: single-shape actors have one.
NxShape* NxShapeAt(const NxActor& actor, int childIndex);
// The shape a contact callback's wrapper belongs to: the nearest wrapper up
// its chain whose shape is one of the layer's. Below a mesh or height-field
// shape Bullet adds a wrapper per triangle, whose index is the triangle's,
// not the shape's. Null for shapes of no actor.
NxShape* NxShapeOfWrapper(const btCollisionObjectWrapper* wrap);
// The shape's index among its actor's shapes.
int NxChildIndexOf(const NxShape& shape);
// A Bullet shape with the geometry of the shape and no owner, for probes
// that the pipeline's shape filters must not see; null for other kinds.
btCollisionShape* NxMakeQueryShape(const NxShape& shape);
btTransform NxToBullet(const NxMat34& pose);
inline NxVec3 ToNx(const btVector3& v) { return NxVec3(v.x(), v.y(), v.z()); }

// The closest sweep hit with t <= 1 of a capsule, skipping the shapes of
// exclude and trigger shapes (the controllers' sweeps).
bool NxSweepCapsuleClosest(NxScene& scene, const NxCapsule& capsule, const NxVec3& motion, uint32_t groups,
                           const NxGroupsMask* mask, const NxActor* exclude, NxSweepQueryHit& hit);
// The closest ray hit within length, with the same skips.
bool NxRaycastClosest(NxScene& scene, const NxRay& ray, float length, uint32_t groups, const NxGroupsMask* mask,
                      const NxActor* exclude, NxRaycastHit& hit);
