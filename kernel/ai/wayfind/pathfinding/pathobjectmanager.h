#pragma once
// Path objects: entities that take part in path finding on the spatial
// graphs (doors, lifts ...). Their class derives from the abstract entity
// class "CPathObject"; on a graph edge they price the edge and, while an
// entity follows a path over it, may drive the entity themselves.
//
// Nav::CPathObjectManager is the world service ("CPathObjectManager") that
// keeps the world's path objects (at most "MaxNbPathObjects", default 20),
// tells each of them about the graphs the graph manager keeps up to date
// with path objects, and keeps the callbacks by which path finders hear of
// path-object changes ("CallbackSize" entries at first, doubled when
// full).
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

class CGraphManager;
class CPathFinder;
class CWorld;

class CPathObject : public CEntity, public CEdgeCostModifier {
public:
  CPathObject(const char* name, void* userData) : CEntity(name, userData) {}

  virtual void AttachGraph(CSpatialGraph* graph) = 0;
  virtual void DetachGraph(CSpatialGraph* graph) = 0;
  virtual void LeaveManager() = 0;
};

// One registered callback: the function is called with an integer and the
// entry's path finder.
struct PathObjectCallBack {
  void (*function)(int32_t change, CPathFinder* pathFinder);
  CPathFinder* pathFinder;
  CEntity* entity;
};

class CPathObjectManager : public CWorldService {
public:
  // Registers the world hooks that add and remove the current world's
  // path objects.
  CPathObjectManager();
  ~CPathObjectManager() override;
  static CWorldService* Create();

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  const CWorldServiceClass* GetClass() const override;
  // False when full, for an entity that is no path object, or when the
  // graph manager cannot be found (the object stays added then).
  virtual bool AddPathObject(CEntity* entity);
  // Tells the object it leaves first; false when it was not kept.
  virtual bool RemovePathObject(CEntity* entity);
  // The graph manager's announcements of graphs kept up to date.
  virtual bool OnGraphAdded(CSpatialGraph* graph);
  virtual bool OnGraphRemoved(CSpatialGraph* graph);

  // The entry's position in the list, or -1 when the list cannot grow.
  int32_t RegisterCallback(void (*function)(int32_t, CPathFinder*), CPathFinder* pathFinder, CEntity* entity);
  void UnregisterCallback(void (*function)(int32_t, CPathFinder*), CPathFinder* pathFinder, CEntity* entity);

  uint32_t GetCount() const { return m_count; }
  CEntity* GetPathObject(uint32_t i) const { return i < m_count ? m_objects[i] : nullptr; }
  uint32_t GetMaxPathObjects() const { return m_maxPathObjects; }
  const CVarList<PathObjectCallBack>* GetCallbacks() const { return m_callbacks; }

private:
  CPathObjectManager(const CPathObjectManager&) = delete;
  CPathObjectManager& operator=(const CPathObjectManager&) = delete;

  static void OnEntityAdded(CEntity* entity, void* manager);
  static void OnEntityRemoved(CEntity* entity, void* manager);
  void AnnounceGraphs(CPathObject* object);

  CEntity** m_objects;
  uint32_t m_count;
  CGraphManager* m_graphManager;
  uint32_t m_maxPathObjects;
  uint32_t m_callbackSize;
  CVarList<PathObjectCallBack>* m_callbacks;
  CWorld* m_hookWorld;
};

// The entity's class is "CPathObject" or derives from it.
bool IsPathObject(const CEntity* entity);

}  // namespace Nav
