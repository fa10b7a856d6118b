#pragma once
// A recording stand-in for the AI world. The test names the classes that
// have class data, fills the profiles of the visibility service and sets
// visibilities, distances and nearest entities between AI entities. Every
// class lookup, creation, add, removal and destruction is recorded; an add
// fails when the test asks for it. Installs itself while alive; destroys
// the AI entities still alive when destroyed.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/scenegraph/collisionservices.h"

class FakeAIWorld : public SceneAIWorld {
public:
  struct Record {
    std::string className;
    std::string name;
    Entity* node = nullptr;
    bool inWorld = false;
  };

  FakeAIWorld();
  ~FakeAIWorld() override;

  AIEntity* CreateEntity(const char* className, Entity* node) override;
  void DestroyEntity(AIEntity* entity) override;
  bool AddToWorld(AIEntity* entity) override;
  void RemoveFromWorld(AIEntity* entity) override;
  bool IsInWorld(AIEntity* entity) const override { return Get(entity).inWorld; }
  Entity* GetNode(AIEntity* entity) const override { return Get(entity).node; }
  void AddObstacleNode(Entity* node) override { m_obstacleNodes.push_back(node); }
  void GetProfileEntities(const char* profile, vec<AIEntity*>& out) const override;
  bool IsVisible(AIEntity* from, AIEntity* to) const override;
  float GetDistance(AIEntity* from, AIEntity* to) const override;
  AIEntity* GetNearest(AIEntity* from) const override;

  static Record& Get(AIEntity* entity) { return *reinterpret_cast<Record*>(entity); }

  std::set<std::string> m_classes;
  bool m_failAdds = false;
  std::map<std::string, std::vector<AIEntity*>> m_profiles;
  std::set<std::pair<AIEntity*, AIEntity*>> m_visible;
  std::map<std::pair<AIEntity*, AIEntity*>, float> m_distances;
  std::map<AIEntity*, AIEntity*> m_nearest;

  std::vector<std::string> m_classLookups;
  std::vector<std::string> m_names;
  std::vector<AIEntity*> m_added;
  std::vector<AIEntity*> m_removed;
  std::vector<AIEntity*> m_destroyed;
  std::vector<Entity*> m_obstacleNodes;

private:
  std::vector<std::unique_ptr<Record>> m_records;
  int m_counter = 0;
  SceneAIWorld* m_previous;
};
