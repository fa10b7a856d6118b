#pragma once
// Helpers the layer's report and query files share (not for engine code).
#include <btBulletDynamicsCommon.h>

#include "platform/physx/physx.h"

// The shape of a Bullet child index: single-shape actors have one.
NxShape* NxShapeAt(const NxActor& actor, int childIndex);
// A Bullet shape with the geometry of the shape and no owner, for probes
// that the pipeline's shape filters must not see; null for other kinds.
btCollisionShape* NxMakeQueryShape(const NxShape& shape);
btTransform NxToBullet(const NxMat34& pose);
