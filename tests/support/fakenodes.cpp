/*
 * Keeps a scene tree in two maps, child to parent and parent to ordered children, which SetParent
 * and Forget change together so that they agree. The lookups walk these links, and the search by
 * local id does not enter nested fragments.
 */
#include "tests/support/fakenodes.h"

#include <algorithm>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"

FakeNodes::FakeNodes() : m_previous(SetNodeServices(this)) {}

FakeNodes::~FakeNodes() { SetNodeServices(m_previous); }

Entity* FakeNodes::GetParent(Entity* node) const {
  auto it = m_parents.find(node);
  return it == m_parents.end() ? nullptr : it->second;
}

Entity* FakeNodes::GetFirstChild(Entity* node) const {
  auto it = m_children.find(node);
  return it == m_children.end() || it->second.empty() ? nullptr : it->second.front();
}

Entity* FakeNodes::GetNextSibling(Entity* node) const {
  Entity* parent = GetParent(node);
  if (!parent) return nullptr;
  // at() relies on SetParent having filled both maps: a node with a parent is in that parent's
  // list.
  const std::vector<Entity*>& siblings = m_children.at(parent);
  auto it = std::find(siblings.begin(), siblings.end(), node);
  return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
}

void FakeNodes::SetParent(Entity* node, Entity* parent) {
  m_setParentCalls.push_back(std::make_pair(node, parent));
  // Unlinking first keeps a node in one list at most; setting the same parent again moves the node
  // to the end.
  if (Entity* old = GetParent(node)) {
    std::vector<Entity*>& siblings = m_children[old];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
  }
  m_parents.erase(node);
  if (!parent) return;
  m_parents[node] = parent;
  m_children[parent].push_back(node);
}

void FakeNodes::UpdateSceneRegistration(Entity* node) { m_registrationCalls.push_back(node); }

bool FakeNodes::IsFragment(Entity* entity) const {
  if (!m_fragmentNodeType) return false;
  // Walks up the base types, so a type derived from the fragment type counts too.
  for (const EntityType* type = entity->GetType(); type; type = type->GetParent())
    if (type == m_fragmentNodeType) return true;
  return false;
}

Entity* FakeNodes::FindFragmentNode(Entity* node) const {
  for (Entity* at = node; at; at = GetParent(at))
    if (IsFragment(at)) return at;
  return nullptr;
}

bool FakeNodes::SearchBelow(Entity* node, uint32_t localId, Entity** out) const {
  for (Entity* child = GetFirstChild(node); child; child = GetNextSibling(child)) {
    if (child->GetLocalID() == localId) {
      *out = child;
      return true;
    }
    // A nested fragment can itself match, but its children are skipped, so an equal id inside it
    // is not found. The search is depth first, and out stays untouched when nothing matches.
    if (!IsFragment(child) && SearchBelow(child, localId, out)) return true;
  }
  return false;
}

bool FakeNodes::FindByLocalId(Entity* fragment, uint32_t localId, Entity** out) const {
  return fragment && SearchBelow(fragment, localId, out);
}

Str FakeNodes::GetFragmentAssetPath(Entity* fragment) const {
  auto it = m_fragmentPaths.find(fragment);
  return Str(it == m_fragmentPaths.end() ? "" : it->second.c_str());
}

Entity* FakeNodes::FindSingletonFragment(uint32_t nameHash) const {
  auto it = m_singletons.find(nameHash);
  return it == m_singletons.end() ? nullptr : it->second;
}

void FakeNodes::Forget(Entity* entity) {
  SetParent(entity, nullptr);
  // Takes back the record SetParent has just made, so that this clean-up does not show among the
  // calls a test checks.
  m_setParentCalls.pop_back();
  // The children become roots; a parent link left here would point at a deleted entity.
  for (Entity* child : m_children[entity]) m_parents.erase(child);
  m_children.erase(entity);
  m_fragmentPaths.erase(entity);
  m_nodeFlags.erase(entity);
  if (m_sceneRoot == entity) m_sceneRoot = nullptr;
}

uint32_t FakeNodes::GetNodeFlags(Entity* node) const {
  auto it = m_nodeFlags.find(node);
  return it == m_nodeFlags.end() ? 0 : it->second;
}
