/*
 * Finds shortest paths with Boost's A* over a graph built once from the fixture. Vertices are
 * stored in a vector, so a fixture index is also the vertex descriptor, and the heuristic and edge
 * weights share one distance function. Each search ends by an exception from the visitor, after
 * which the goal's length is read from the distance map. The fixture is held by pointer and must
 * outlive the peer.
 */
#pragma once
// Boost.Graph's A* as the peer of the path-finding benchmarks: the spatial
// graph fixture's edges weighted by their Euclidean lengths, the Euclidean
// heuristic, and searches that end at their goal.
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/kernel/points.h"
#include "tests/support/spatialgraphwriter.h"

typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                              boost::property<boost::edge_weight_t, float>>
    BoostAstarGraph;
typedef boost::graph_traits<BoostAstarGraph>::vertex_descriptor BoostAstarVertex;

inline float BoostAstarVertexDistance(const SpatialGraphFixture& fixture, uint32_t from, uint32_t to) {
  const auto& a = fixture.vertices[from];
  const auto& b = fixture.vertices[to];
  return Nav::PointDistance(Nav::CVector(a[0], a[1], a[2]), Nav::CVector(b[0], b[1], b[2]));
}

// The straight line to the goal is never longer than a path of straight edges, rounding aside, so
// the estimate does not cost A* the shortest path.
class BoostAstarEuclidean : public boost::astar_heuristic<BoostAstarGraph, float> {
public:
  BoostAstarEuclidean(const SpatialGraphFixture& fixture, BoostAstarVertex goal) : m_fixture(&fixture), m_goal(goal) {}
  float operator()(BoostAstarVertex v) const {
    return BoostAstarVertexDistance(*m_fixture, static_cast<uint32_t>(v), static_cast<uint32_t>(m_goal));
  }

private:
  const SpatialGraphFixture* m_fixture;
  BoostAstarVertex m_goal;
};

// Boost's documented way to end a search at its goal is to throw from the
// visitor.
struct BoostAstarGoalFound {};
class BoostAstarGoalVisitor : public boost::default_astar_visitor {
public:
  explicit BoostAstarGoalVisitor(BoostAstarVertex goal) : m_goal(goal) {}
  // Called when a vertex leaves the queue, not when it is first seen. By then its distance is
  // settled, so stopping here still gives the shortest length.
  void examine_vertex(BoostAstarVertex v, const BoostAstarGraph&) const {
    if (v == m_goal) throw BoostAstarGoalFound();
  }

private:
  BoostAstarVertex m_goal;
};

// The graph is directed: a fixture edge adds one direction only, and duplicates stay as parallel
// edges.
inline BoostAstarGraph MakeBoostAstarGraph(const SpatialGraphFixture& fixture) {
  BoostAstarGraph graph(fixture.vertices.size());
  for (const auto& edge : fixture.edges)
    boost::add_edge(edge.first, edge.second, BoostAstarVertexDistance(fixture, edge.first, edge.second), graph);
  return graph;
}

// Answers every (start, goal) pair; the summed path lengths.
class BoostAstarPeer {
public:
  explicit BoostAstarPeer(const SpatialGraphFixture& fixture)
      : m_fixture(&fixture),
        m_graph(MakeBoostAstarGraph(fixture)),
        m_predecessors(boost::num_vertices(m_graph)),
        m_distances(boost::num_vertices(m_graph)) {}
  double Search(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    double total = 0.0;
    for (const auto& pair : pairs) {
      try {
        // Boost resets the maps for every vertex at the start of each search, so pairs do not
        // affect one another. A start equal to its goal adds 0; an unreachable goal ends without
        // the exception and adds the largest float.
        boost::astar_search(m_graph, pair.first, BoostAstarEuclidean(*m_fixture, pair.second),
                            boost::predecessor_map(&m_predecessors[0])
                                .distance_map(&m_distances[0])
                                .visitor(BoostAstarGoalVisitor(pair.second)));
      } catch (const BoostAstarGoalFound&) {
      }
      total += m_distances[pair.second];
    }
    return total;
  }

private:
  const SpatialGraphFixture* m_fixture;
  // Declared before the two vectors because their sizes are taken from it during construction.
  BoostAstarGraph m_graph;
  std::vector<BoostAstarVertex> m_predecessors;
  std::vector<float> m_distances;
};
