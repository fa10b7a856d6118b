/*
 * Takes the first terrain node's asset when the reference is empty and holds it; while there is
 * none, each Resolve call searches again.
 */
#include "kernel/assets/particles/affectors/particleterrain.h"

#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/scenegraph/terrainnode.h"

TerrainAsset* ParticleTerrainReference::Resolve() {
  if (!m_asset.Get()) {
    const vec<TerrainNode*>& nodes = TerrainNode::GetAll();
    TerrainAsset* first = nodes.Count() > 0 ? nodes[0]->GetTerrainAsset() : nullptr;
    if (first) m_asset.Set(first);
  }
  return Get();
}

TerrainAsset* ParticleTerrainReference::Get() const { return CastToTerrainAsset(m_asset.Get()); }
