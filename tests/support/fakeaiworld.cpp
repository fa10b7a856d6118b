/*
 * Backs the AI-world interface with heap Records whose addresses are handed out as AIEntity
 * handles, so Get turns a handle back into its Record with a plain cast. A handle is therefore
 * valid only from CreateEntity until DestroyEntity erases its Record. The queries just read tables
 * the test fills.
 */
#include "tests/support/fakeaiworld.h"

#include <algorithm>

FakeAIWorld::FakeAIWorld() : m_previous(SetSceneAIWorld(this)) {}

FakeAIWorld::~FakeAIWorld() { SetSceneAIWorld(m_previous); }

AIEntity* FakeAIWorld::CreateEntity(const char* className, Entity* node) {
  // Recorded before the class check, so refused classes show up too.
  m_classLookups.push_back(className);
  if (!m_classes.count(className)) return nullptr;
  m_records.emplace_back(new Record());
  Record& r = *m_records.back();
  r.className = className;
  // One counter serves all classes: creating "A", then "B", gives "A0" and "B1".
  r.name = className + std::to_string(m_counter++);
  r.node = node;
  m_names.push_back(r.name);
  return reinterpret_cast<AIEntity*>(&r);
}

void FakeAIWorld::DestroyEntity(AIEntity* entity) {
  m_destroyed.push_back(entity);
  auto it = std::find_if(m_records.begin(), m_records.end(),
                         [entity](const std::unique_ptr<Record>& r) { return r.get() == &Get(entity); });
  if (it != m_records.end()) m_records.erase(it);
}

bool FakeAIWorld::AddToWorld(AIEntity* entity) {
  m_added.push_back(entity);
  if (m_failAdds) return false;
  Get(entity).inWorld = true;
  return true;
}

void FakeAIWorld::RemoveFromWorld(AIEntity* entity) {
  m_removed.push_back(entity);
  Get(entity).inWorld = false;
}

void FakeAIWorld::GetProfileEntities(const char* profile, vec<AIEntity*>& out) const {
  auto it = m_profiles.find(profile);
  if (it == m_profiles.end()) return;
  for (AIEntity* e : it->second) out.PushBack(e);
}

// The pair is ordered, so {a, b} does not make b see a.
bool FakeAIWorld::IsVisible(AIEntity* from, AIEntity* to) const { return m_visible.count({from, to}) != 0; }

float FakeAIWorld::GetDistance(AIEntity* from, AIEntity* to) const {
  auto it = m_distances.find({from, to});
  return it == m_distances.end() ? -1.0f : it->second;
}

AIEntity* FakeAIWorld::GetNearest(AIEntity* from) const {
  auto it = m_nearest.find(from);
  return it == m_nearest.end() ? nullptr : it->second;
}
