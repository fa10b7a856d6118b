/*
 * Bounces live particles off the surface of one terrain node. The height and normal under a
 * particle come from the scene, and a particle at or below the surface is lifted back onto it with
 * its velocity reflected and damped.
 */
#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/terrainnode.h"

EntityType* TerrainCollisionAffector::s_type = nullptr;

namespace {

bool IsTerrain(Node* node) { return CastToTerrainNode(node) != nullptr; }

}  // namespace

void TerrainCollisionAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float) {
  TerrainNode* node = CastToTerrainNode(m_node.Resolve(m_nodeRef.CStr(), IsTerrain));
  TerrainAsset* terrain = node ? node->GetTerrainAsset() : nullptr;
  // The terrain's own height and normal sample, through the scene's seam.
  SceneTerrains* terrains = GetSceneTerrains();
  if (!terrain || !terrains) return;
  const uint8_t* alive = ParticleAliveOf(typeInstance, first);
  for (int i = 0; i < count; ++i) {
    if (!alive[i]) continue;
    ParticleRecord& p = first[i];
    const Vector velocity = ParticleXYZ(p.velocity);
    const float speed = velocity.Length();
    float h = 0.0f;
    Vector m;
    if (!terrains->GetSurface(terrain, p.position[0], p.position[2], &h, &m)) continue;
    const float e = (p.position[1] - m_radius) - h;
    // The negated test also skips a particle whose height difference is NaN.
    if (!(e <= 0.0f)) continue;
    // Speed is taken before the bounce, so slow or resting contacts raise no event.
    if (speed > 1.0f) SendCollision(typeInstance, &p);
    const float length = m.Length();
    const Vector unit = length > 0.0f ? m * (1.0f / length) : Vector();
    // Mirror about the unit normal, then damp: velocity (0, -4, 0) on flat ground with elasticity
    // 0.5 leaves (0, 2, 0).
    Vector bounced = (velocity - unit * (2.0f * velocity.Dot(unit))) * m_elasticity;
    p.position[1] = m_radius + h;
    if (bounced.Length() < 1.0f) bounced = Vector();
    p.velocity[0] = bounced.x;
    p.velocity[1] = bounced.y;
    p.velocity[2] = bounced.z;
  }
}
