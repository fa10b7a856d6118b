/*
 * Puts an abstract level over a floor of concrete sectors. The first pass links each floor node up
 * to its sector's upper node and makes that node, linked down to the centre; the second adds edges
 * both ways between sectors that share a side. The upper sector is appended last, after the loop
 * over the floor's own sectors.
 */
#include "tests/support/hierpathgrid.h"

#include <algorithm>

HierGenDatabase MakeHierPathGrid(int side, float cellSize, int steps, bool (*blocked)(float x, float z)) {
  HierGenDatabase database = MakeHierFloor(side, cellSize, steps, blocked, 1.3f);
  HierGenSector upper;
  upper.id = kHierPathUpperSector;
  upper.level = 1;
  const float extent = cellSize * static_cast<float>(side);
  const float box[6] = {0.0f, extent, -1.0f, 1.0f, 0.0f, extent};
  std::copy(box, box + 6, upper.box);
  for (HierGenSector& sector : database.sectors) {
    const uint32_t parent = HierPathUpperNode(sector.id);
    const float cx = (sector.box[0] + sector.box[1]) * 0.5f;
    const float cz = (sector.box[4] + sector.box[5]) * 0.5f;
    uint32_t centre = 0;
    for (HierGenNode& node : sector.nodes) {
      node.parent = parent | 0x80000000u;
      // The comparison is exact, so the centre node must lie on the box's midpoint to the bit;
      // without one the child reference is bit 31 alone.
      if (node.x == cx && node.z == cz) centre = node.id;
    }
    upper.nodes.push_back({parent, cx, 0.0f, cz, 0u, centre | 0x80000000u});
  }
  // One sub-path group per edge: both sectors; groups alternate bit 31.
  for (int cz = 0; cz < side; ++cz)
    for (int cx = 0; cx < side; ++cx) {
      const uint32_t here = static_cast<uint32_t>(1 + cx + side * cz);
      const int neighbours[2][2] = {{cx + 1, cz}, {cx, cz + 1}};
      for (const auto& n : neighbours) {
        if (n[0] >= side || n[1] >= side) continue;
        const uint32_t there = static_cast<uint32_t>(1 + n[0] + side * n[1]);
        for (int way = 0; way < 2; ++way) {
          // Each edge adds two entries, so edge k gets word 2k + 1: the first edge has word 1 and
          // a plain group, the second word 3 and a group marked with bit 31.
          const uint32_t mark = (upper.subPaths.size() / 2) % 2 ? 0x80000000u : 0u;
          const uint32_t word = static_cast<uint32_t>(upper.subPaths.size()) + 1;
          const uint32_t a = way ? there : here, b = way ? here : there;
          upper.subPaths.push_back(a | mark);
          upper.subPaths.push_back(b | mark);
          upper.edges.push_back({HierPathUpperNode(a), HierPathUpperNode(b), word});
        }
      }
    }
  database.sectors.push_back(upper);
  return database;
}
