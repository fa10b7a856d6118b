/*
 * Keeps the scene's tree of nodes and passes enabled state, pivot parents and update registration
 * through it. Children form a singly linked list ordered by sibling order, and LinkToParent and
 * UnlinkFromParent are the places where a node enters or leaves it. Each node stores its own
 * enabled flag beside a copy of whether its parent is enabled; a change in the combined state
 * travels down the tree and ends in OnActivationChanged, which renews the scene registration and
 * the script update. The searches walk the same tree, a node before its children.
 */
#include "kernel/scenegraph/node.h"

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "libs/toolbox/logsink.h"

EntityType* Node::s_type = nullptr;
// All bits set means that no message id has been assigned; SetEnabledScript then sends nothing.
uint32_t Node::s_onEnabledId = 0xFFFFFFFFu;
uint32_t Node::s_onDisabledId = 0xFFFFFFFFu;
uint32_t Node::s_doubleClickNodeId = 0xFFFFFFFFu;

Node::Node(EntityType* type)
    : Entity(type),
      m_nodeFlags(NODEFLAG_PARENT_ENABLED),
      m_runFrameUpdate(1),
      m_smartSelectable(0),
      m_siblingOrder(0),
      m_parent(nullptr),
      m_firstChild(nullptr),
      m_nextSibling(nullptr),
      m_enabled(1),
      m_visible(1) {
  ApplyTypeDefaults();
}

Node::~Node() {
  // The scene must forget the node before it is taken apart. The children go next, and the node
  // leaves its parent's list last.
  if (SceneServices* scene = GetCurrentScene()) scene->UnregisterNode(this);
  DeleteChildren();
  if (m_parent) UnlinkFromParent();
}

void Node::Initialize(EntityType* type) {
  Entity::Initialize(type);
  // The constructor has already done this for the type it was given; it is repeated because the
  // new type may carry a different script.
  ApplyTypeDefaults();
}

bool Node::NeedsScriptUpdate() const {
  return IsEnabledInHierarchy() && GetRunScript() && GetType() && GetType()->GetScript();
}

bool Node::IsEnabled() const { return IsEnabledInHierarchy() && !IsSuspended(); }

// ---------------------------------------------------------------- tree

void Node::LinkToParent(Node* parent) {
  m_parent = parent;
  SetParentEnabled(parent->IsEnabledInHierarchy());
  Node* first = parent->m_firstChild;
  if (!first || m_siblingOrder < first->m_siblingOrder) {
    m_nextSibling = first;
    parent->m_firstChild = this;
    return;
  }
  Node* at = first;
  while (at->m_nextSibling &&
         (m_siblingOrder >= at->m_nextSibling->m_siblingOrder || m_siblingOrder < at->m_siblingOrder))
    at = at->m_nextSibling;
  m_nextSibling = at->m_nextSibling;
  at->m_nextSibling = this;
}

void Node::UnlinkFromParent() {
  // Walks the links themselves instead of the nodes, so removing the first child needs no special
  // case.
  Node** link = &m_parent->m_firstChild;
  while (*link && *link != this) link = &(*link)->m_nextSibling;
  if (*link) *link = m_nextSibling;
  m_parent = nullptr;
  m_nextSibling = nullptr;
}

// The list is sorted only on insertion, so a changed order takes effect by unlinking the node and
// linking it again.
void Node::SetSiblingOrder(int order) {
  m_siblingOrder = static_cast<int16_t>(order);
  if (!m_parent) return;
  Node* parent = m_parent;
  UnlinkFromParent();
  LinkToParent(parent);
}

void Node::MoveBeforeSibling(Node* sibling) {
  // The operation works on the parent's child list: without a parent there
  // is nothing to reorder.
  if (!m_parent) return;
  Node* parent = m_parent;
  UnlinkFromParent();
  // -1 marks that the sibling has not been met yet. The remaining children are renumbered from 0,
  // which replaces any orders set earlier, and a number is left free just before the sibling.
  // Moving C before A in A, B, C gives C 0, A 1 and B 2.
  m_siblingOrder = -1;
  int number = 0;
  for (Node* child = parent->m_firstChild; child; child = child->m_nextSibling) {
    if (child == sibling) m_siblingOrder = static_cast<int16_t>(number++);
    child->m_siblingOrder = static_cast<int16_t>(number++);
  }
  // A sibling that is null, under another parent or the node itself is not found in the list, and
  // the node goes to the end.
  if (m_siblingOrder == -1) m_siblingOrder = static_cast<int16_t>(number);
  LinkToParent(parent);
}

// The walk starts at the given node, so a node counts as its own ancestor and cannot become its
// own parent. Null gives false, which lets SetParent detach a node.
bool Node::IsAncestorOf(const Node* node) const {
  for (const Node* up = node; up; up = up->m_parent)
    if (up == this) return true;
  return false;
}

bool Node::RefusesParentCycle(const Node* parent) const {
  if (!IsAncestorOf(parent)) return false;
  FormWarning("NodeParentCycle", "Node '%s' (session id %d) cannot take '%s' as its parent: it is the node or lies below it",
              GetName() ? GetName() : "", GetSessionID(), parent->GetName() ? parent->GetName() : "");
  return true;
}

void Node::SetParent(Entity* parentEntity) {
  // An entity that is not a node becomes null here and so detaches the node from its parent.
  Node* parent = CastToNodeClass(parentEntity);
  if (parent == m_parent && (parent || !parentEntity)) return;
  // Tested before unlinking, so a refused parent leaves the tree as it was.
  if (RefusesParentCycle(parent)) return;
  if (m_parent) UnlinkFromParent();
  if (parent) LinkToParent(parent);
  // Needed for detaching, where the parent side returns to true; for a real parent LinkToParent
  // has already set it.
  SetParentEnabled(parent ? parent->IsEnabledInHierarchy() : true);
  // A pivot node is itself the pivot for what lies below it, so the search for one further up is
  // skipped.
  if (CastToPivotNode(this)) return;
  PivotNode* pivot = nullptr;
  // Takes the nearest pivot node above, or null when there is none, which clears the old one.
  for (Node* up = parent; up && !pivot; up = up->m_parent) pivot = CastToPivotNode(up);
  SetPivotParent(pivot);
}

int Node::GetNumChildren() const {
  int count = 0;
  for (Node* child = m_firstChild; child; child = child->m_nextSibling) ++count;
  return count;
}

void Node::DeleteChildren() {
  while (Node* child = m_firstChild) {
    // Empties the subtree from the bottom up, while the child is still a complete object.
    child->DeleteChildren();
    // The child's destructor unlinks it from this list.
    DeleteEntity(child);
  }
}

// A plain node keeps no pivot itself and only hands it down to its children.
void Node::SetPivotParent(PivotNode* pivot) {
  for (Node* child = m_firstChild; child; child = child->m_nextSibling) child->SetPivotParent(pivot);
}

// ---------------------------------------------------------------- search

Node* Node::FindByName(const char* name) {
  // Unnamed nodes compare as an empty string, so an empty search name would match the first of
  // them.
  if (!name || !*name) return nullptr;
  const char* own = GetName() ? GetName() : "";
  if (StrEqualsNoCase(own, name)) return this;
  for (Node* child = m_firstChild; child; child = child->m_nextSibling)
    if (Node* found = child->FindByName(name)) return found;
  return nullptr;
}

Node* Node::FindByChecker(FindNodeChecker& checker) {
  if (checker.Check(this)) return this;
  for (Node* child = m_firstChild; child; child = child->m_nextSibling)
    if (Node* found = child->FindByChecker(checker)) return found;
  return nullptr;
}

Node* Node::FindByType(const EntityType* type) {
  if (!type) return nullptr;
  if (GetType() && GetType()->IsOfType(type)) return this;
  for (Node* child = m_firstChild; child; child = child->m_nextSibling)
    if (Node* found = child->FindByType(type)) return found;
  return nullptr;
}

Node* Node::FindParentFragmentNode() { return m_parent ? m_parent->FindFragmentNode() : nullptr; }

Node* Node::FindFragmentNode() {
  static EntityTypeByName s_fragmentType("FragmentNode");
  EntityType* fragmentType = s_fragmentType.Get();
  if (!fragmentType) return nullptr;
  // Begins with the node itself, whereas FindParentFragmentNode begins one level higher.
  for (Node* n = this; n; n = n->m_parent)
    if (n->GetType() && n->GetType()->IsOfType(fragmentType)) return n;
  return nullptr;
}

// ---------------------------------------------------------------- states

void Node::SetEnabled(bool enabled) {
  if ((m_enabled != 0) == enabled) return;
  m_enabled = enabled ? 1 : 0;
  // Under a disabled parent the combined state stays off, so only the flag is kept. When the
  // parent is enabled again, SetParentEnabled finds the flag and passes the change on.
  if (!(m_nodeFlags & NODEFLAG_PARENT_ENABLED)) return;
  for (Node* child = m_firstChild; child; child = child->m_nextSibling)
    child->SetParentEnabled(IsEnabledInHierarchy());
  OnActivationChanged();
}

void Node::SetEnabledScript(bool enabled) {
  if ((m_enabled != 0) == enabled) return;
  SetEnabled(enabled);
  const uint32_t id = enabled ? s_onEnabledId : s_onDisabledId;
  // Goes out after the new state has been applied, and to this node alone; children receive no
  // message. It follows the node's own flag, so it is sent even under a disabled parent.
  if (id != 0xFFFFFFFFu) SendMessage(id, nullptr);
}

void Node::SetParentEnabled(bool parentEnabled) {
  if (((m_nodeFlags & NODEFLAG_PARENT_ENABLED) != 0) == parentEnabled) return;
  SetNodeFlag(NODEFLAG_PARENT_ENABLED, parentEnabled);
  // A node switched off by its own flag looks disabled to its children either way, so nothing
  // changes below it.
  if (!m_enabled) return;
  for (Node* child = m_firstChild; child; child = child->m_nextSibling)
    child->SetParentEnabled(IsEnabledInHierarchy());
  OnActivationChanged();
}

void Node::OnActivationChanged() {
  RefreshUpdateRegistration();
  ReevaluateScriptUpdate();
}

void Node::SetRunFrameUpdate(bool run) {
  if ((m_runFrameUpdate != 0) == run) return;
  m_runFrameUpdate = run ? 1 : 0;
  RefreshUpdateRegistration();
}

void Node::RefreshUpdateRegistration() {
  SceneServices* scene = GetCurrentScene();
  if (!scene) return;
  if (ShouldBeInUpdateSet())
    scene->RegisterNode(this);
  else
    scene->UnregisterNode(this);
}

void Node::ApplyTypeDefaults() {
  EntityType* type = GetType();
  Script* script = type ? type->GetScript() : nullptr;
  // A type whose script is a library gets neither frame updates nor script runs.
  if (script && script->IsLibrary()) {
    SetRunFrameUpdate(false);
    SetRunScript(false);
  }
  ReevaluateScriptUpdate();
}

void Node::FrameUpdate() {
  SceneServices* scene = GetCurrentScene();
  if (scene) scene->UseRealtimeClock(GetUseRealtime());
  Update();
  // The clock choice is shared scene state, so it is set back before the next node updates.
  if (scene) scene->UseRealtimeClock(false);
}

void Node::StartUpdate() {
  if (m_nodeFlags & NODEFLAG_UPDATE_STARTED) return;
  // Set before the callback, so a nested StartUpdate returns at once. StopUpdate mirrors this,
  // which keeps the start and stop callbacks in pairs.
  SetNodeFlag(NODEFLAG_UPDATE_STARTED, true);
  OnUpdateStart();
}

void Node::StopUpdate() {
  if (!(m_nodeFlags & NODEFLAG_UPDATE_STARTED)) return;
  SetNodeFlag(NODEFLAG_UPDATE_STARTED, false);
  OnUpdateStop();
}

// Gives null for a missing entity, an entity without a type, or one outside the Node family, and
// also while the Node type itself is not registered.
Node* CastToNodeClass(Entity* entity) {
  if (!entity || !Node::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Node::s_type) ? static_cast<Node*>(entity) : nullptr;
}
