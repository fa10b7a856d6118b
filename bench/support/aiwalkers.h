#pragma once
// The walkers of the hierarchical AI benchmarks: an entity that turns to the
// yaw and moves at the speed its action last applied, over a fixed step; a
// brain that thinks with its one agent (the goto agent); and the world over
// one generated database with the navigation meshes of its sectors.
#include <string>

#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/support/aimeshwriter.h"
#include "tests/support/hierdatabasewriter.h"

// Where a walker starts and where it heads.
struct AiBenchWalk {
  Nav::CVector from, to;
};

class AiBenchWalker : public Nav::CEntity {
public:
  AiBenchWalker(const char* name, void* userData);
  const Nav::CEntityClass* GetClass() const override;
  bool UpdateState() override;
  void Place(const Nav::CVector& at);

  // Seconds each update moves the walker.
  static float s_step;
  // Written by the action's Apply, used up by the next update.
  float yaw = 0.0f;
  float speed = 0.0f;
};

// Registers the walker's entity, action and brain classes
// ("CAiBenchWalker", "CAiBenchWalkerAction", "CAiBenchGotoBrain").
void RegisterAiBenchWalkers();

// One sector of side x side metres from the origin, a lattice of 1 m
// without the nodes blocked answers true for, carrying the mesh.
HierGenDatabase AiBenchMeshedSector(float side, bool (*blocked)(float x, float z), const AiMeshFixture& mesh);

// A world holding one hierarchical graph manager over the database as "db"
// (its sectors' meshes handled), plus with avoidance a gap manager and an
// entity-info manager; current and with the database read, or null.
Nav::CWorld* MakeAiBenchHierWorld(const HierGenDatabase& database, int maxEntities, bool avoidance);

// A walker definition: a hierarchical path finder over "db" in flat mode
// whose IGoto family has the one goto class given (none: the path finder's
// default), and a goto agent walking at speed.
void AiBenchWalkerDefinition(Nav::CData* definition, const char* gotoClass, float speed);

Nav::CHierarchicalPathFinder* AiBenchFinderOf(Nav::CEntity* entity);
Nav::CHierarchicalGotoAgent* AiBenchAgentOf(Nav::CEntity* entity);
