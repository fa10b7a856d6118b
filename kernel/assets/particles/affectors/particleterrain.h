#pragma once
// The terrain the terrain-bound particle modules work on: the asset of the
// first terrain node, found when none is held and kept by reference (so
// that a deleted asset is looked up afresh).
#include "kernel/script/entity/entityref.h"

class TerrainAsset;

class ParticleTerrainReference {
public:
  // The held asset, or the first terrain node's when none is held; null
  // without one.
  TerrainAsset* Resolve();
  TerrainAsset* Get() const;

private:
  EntityRef m_asset;
};
