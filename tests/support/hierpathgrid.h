#pragma once
// Hierarchical databases for path finding: a floor of level-0 sectors (the
// lattices of MakeHierFloor) under one level-1 sector that holds one node
// per level-0 sector, placed on that sector's centre lattice node (its
// child), with edges between sectors that share a side whose sub-paths name
// the two sectors. Level-0 nodes name their sector's level-1 node as parent.
#include "tests/support/hierdatabasewriter.h"

// The level-1 sector's id and the id of the level-1 node of a level-0
// sector.
constexpr uint32_t kHierPathUpperSector = 5000;
inline uint32_t HierPathUpperNode(uint32_t sectorId) { return 10000 + sectorId; }

// side x side sectors of cellSize, steps intervals per side (even, so that
// each sector has a centre node); blocked as for MakeHierFloor (the centre
// nodes must stay open).
HierGenDatabase MakeHierPathGrid(int side, float cellSize, int steps, bool (*blocked)(float x, float z));
