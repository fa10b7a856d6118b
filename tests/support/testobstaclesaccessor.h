#pragma once
// An obstacles accessor for the obstacles layer's tests, fuzz target and
// benchmark ("CTestObstaclesAccessor"): the caller adds, changes and
// removes outlines; each keeps its points, its projection pairs and its
// changed flag alive while its record is listed, as the layer requires.
// The middleware registers no obstacles accessor class of its own.
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/ai/wayfind/navmesh/aimeshaccessor.h"
#include "kernel/ai/wayfind/navmesh/obstacleslayer.h"

class TestObstaclesAccessor : public Nav::CObstaclesAccessor {
public:
  struct Outline {
    std::vector<Nav::CVector> points;
    std::vector<Nav::CObstaclesLayer::CProjectionPair> pairs;
    uint8_t changed = 1;
    Nav::CObstaclesLayer::CObstacleCell* cell = nullptr;
  };

  explicit TestObstaclesAccessor(Nav::CObstaclesLayer* layer);
  ~TestObstaclesAccessor() override;
  static Nav::CObstaclesAccessor* Create(Nav::CObstaclesLayer* layer);

  // Accepts "Class" and comment keys.
  bool Init(Nav::CData* node) override;
  const Nav::CObstaclesAccessorClass* GetClass() const override;
  void Update() override { ++updates; }

  // A new record with room for pairCapacity projections; null when the
  // layer's records are full.
  Outline* Add(const std::vector<Nav::CVector>& points, uint32_t pairCapacity);
  // New points; the record is marked changed.
  void Change(Outline* outline, const std::vector<Nav::CVector>& points);
  void Remove(Outline* outline);
  std::list<Outline>& GetOutlines() { return m_outlines; }

  int updates = 0;
  // The accessor the layer made last.
  static TestObstaclesAccessor* s_last;

private:
  std::list<Outline> m_outlines;
};

// Registers "CTestObstaclesAccessor" (once).
void RegisterTestObstaclesAccessor();

// (obstacle record, mesh, local map): one projection.
typedef std::tuple<const Nav::CObstaclesLayer::CObstacleRecord*, const Nav::CAiMesh*,
                   const Nav::CAiMesh::CLocalMap*>
    ObstacleProjection;

// Free runs and mesh ranges must tile the table in order, each range hold
// its own mesh's entries sorted by local map, and the obstacles' pairs name
// exactly the entries. "" when all holds; entries receives the table's
// projections.
std::string ObstaclesLayerTableFault(const Nav::CObstaclesLayer& layer, std::multiset<ObstacleProjection>* entries);
// Every outline of the accessor projected from scratch onto every mesh the
// layer records (pairCapacity local maps at most per mesh).
std::multiset<ObstacleProjection> ObstaclesLayerModel(const Nav::CObstaclesLayer& layer,
                                                      TestObstaclesAccessor& accessor, uint32_t pairCapacity);
