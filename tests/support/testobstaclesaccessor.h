#pragma once
// An obstacles accessor for the obstacles layer's tests, fuzz target and
// benchmark ("CTestObstaclesAccessor"): the caller adds, changes and
// removes outlines; each keeps its points, its projection pairs and its
// changed flag alive while its record is listed, as the layer requires.
// The middleware registers no obstacles accessor class of its own.
#include <cstdint>
#include <list>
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
