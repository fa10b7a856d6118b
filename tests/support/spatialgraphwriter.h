#pragma once
// Spatial graph files for the path-finding tests, fuzz seeds and
// benchmarks: a graph as plain lists and its version 1 file bytes, written
// here independently of the middleware's writers.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SpatialGraphFixture {
  float coverage = -1.0f;
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
};

// "Wayfind Spatial graph", version 1, degree counts computed.
std::string SpatialGraphVersion1(const SpatialGraphFixture& graph);

// Vertices on a small integer lattice (so coordinates repeat), random
// one-way and two-way edges, some vertices left without edges.
SpatialGraphFixture RandomSpatialGraph(uint32_t seed, uint32_t vertexCount, uint32_t edgeCount, int lattice);

// width x height vertices one unit apart in x and z, each joined both ways
// to its 4 neighbours.
SpatialGraphFixture GridSpatialGraph(uint32_t width, uint32_t height);
