/*
 * Builds spatial graphs in memory, random or on a grid, and turns such a graph into the bytes of a
 * file. The two generators fill the coverage, vertex and edge lists, and their result can go
 * straight into the serializer. Numbers are appended as raw 4-byte copies, so the bytes follow the
 * byte order of the machine that runs the code.
 */
#include "tests/support/spatialgraphwriter.h"

#include <cstring>
#include <random>

namespace {

void AppendGraphWord(std::string& bytes, const void* word) { bytes.append(static_cast<const char*>(word), 4); }

void AppendGraphUint(std::string& bytes, uint32_t value) { AppendGraphWord(bytes, &value); }

void AppendGraphFloat(std::string& bytes, float value) { AppendGraphWord(bytes, &value); }

}  // namespace

std::string SpatialGraphVersion1(const SpatialGraphFixture& graph) {
  std::string bytes = "Wayfind Spatial graph";
  AppendGraphUint(bytes, 1);
  AppendGraphFloat(bytes, graph.coverage);
  AppendGraphUint(bytes, static_cast<uint32_t>(graph.vertices.size()));
  // The file holds both degrees next to each vertex, ahead of the edge list, so they are counted
  // in a pass of their own.
  std::vector<uint32_t> in(graph.vertices.size()), out(graph.vertices.size());
  for (const auto& edge : graph.edges) {
    // An end outside the vertex list is not counted, yet the edge is still written below. With 3
    // vertices, edge (0, 7) adds 1 to out[0], nothing to in, and stays in the file as 0, 7.
    if (edge.second < in.size()) ++in[edge.second];
    if (edge.first < out.size()) ++out[edge.first];
  }
  for (uint32_t v = 0; v < graph.vertices.size(); ++v) {
    for (float coordinate : graph.vertices[v]) AppendGraphFloat(bytes, coordinate);
    AppendGraphUint(bytes, in[v]);
    AppendGraphUint(bytes, out[v]);
  }
  AppendGraphUint(bytes, static_cast<uint32_t>(graph.edges.size()));
  for (const auto& edge : graph.edges) {
    AppendGraphUint(bytes, edge.first);
    AppendGraphUint(bytes, edge.second);
  }
  return bytes;
}

SpatialGraphFixture RandomSpatialGraph(uint32_t seed, uint32_t vertexCount, uint32_t edgeCount, int lattice) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, lattice);
  SpatialGraphFixture graph;
  graph.coverage = 2.0f;
  for (uint32_t v = 0; v < vertexCount; ++v)
    graph.vertices.push_back({static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random) % 3),
                              static_cast<float>(coordinate(random))});
  // With fewer than two vertices no pair of different ends exists, and the loop below would not
  // finish.
  if (vertexCount < 2) return graph;
  // The last quarter of the vertices gets no edge at all.
  const uint32_t joined = vertexCount - vertexCount / 4 < 2 ? 2 : vertexCount - vertexCount / 4;
  // For 10 vertices joined is 10 - 2 = 8, so 8 and 9 are not picked. Below 4 vertices the quarter
  // rounds down to 0.
  std::uniform_int_distribution<uint32_t> pick(0, joined - 1);
  while (graph.edges.size() < edgeCount) {
    const uint32_t a = pick(random), b = pick(random);
    if (a == b) continue;
    graph.edges.push_back({a, b});
    // The second size test keeps the total at exactly edgeCount when a reverse edge would pass it.
    // Repeated edges can occur.
    if (random() % 3 != 0 && graph.edges.size() < edgeCount) graph.edges.push_back({b, a});
  }
  return graph;
}

SpatialGraphFixture GridSpatialGraph(uint32_t width, uint32_t height) {
  SpatialGraphFixture graph;
  graph.coverage = 1.0f;
  for (uint32_t z = 0; z < height; ++z)
    for (uint32_t x = 0; x < width; ++x) graph.vertices.push_back({static_cast<float>(x), 0.0f, static_cast<float>(z)});
  for (uint32_t z = 0; z < height; ++z) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = z * width + x;
      // Each pair is joined from its lower index only, so no edge appears twice: a 3 x 2 grid has
      // 7 pairs and 14 edges.
      if (x + 1 < width) {
        graph.edges.push_back({v, v + 1});
        graph.edges.push_back({v + 1, v});
      }
      if (z + 1 < height) {
        graph.edges.push_back({v, v + width});
        graph.edges.push_back({v + width, v});
      }
    }
  }
  return graph;
}
