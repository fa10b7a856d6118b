#pragma once
// The base of every scene-graph object: an entity with a parent, children
// kept in ascending sibling order (equal orders keep their linking order),
// an own enabled state whose effect propagates down the tree, a visible
// state, and membership in the current scene's update set.
//
// A node owns its children: destroying it destroys its subtree.
// OnActivationChanged runs exactly on the nodes whose enabled-in-hierarchy
// state changed, children before their parent.
#include <cstdint>

#include "kernel/script/entity/entity.h"

class EntityType;
class PivotNode;

class Node : public Entity {
public:
  enum {
    NODEFLAG_PARENT_ENABLED = 1u << 0,    // every ancestor is enabled
    NODEFLAG_UPDATE_STARTED = 1u << 1,    // OnUpdateStart called, OnUpdateStop not yet
    NODEFLAG_TRANSFORM_PENDING = 1u << 2,  // a world-transform update was deferred
    NODEFLAG_CREATED_BY_SCRIPT = 1u << 3   // made by "CreateNode" and its kin, with every node below
  };

  explicit Node(EntityType* type);
  ~Node() override;

  // --- Entity.
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Node)); }
  void Initialize(EntityType* type) override;
  bool NeedsScriptUpdate() const override;
  bool IsEnabled() const override;

  // --- Operations of every node class, in slot order.
  virtual void SetVisibleFlag(bool visible) { m_visible = visible ? 1 : 0; }
  virtual bool UpdatesAfterMidFrame() const { return true; }
  virtual void MoveBeforeSibling(Node* sibling);
  // A null or non-node parent detaches the node. A parent that is the node
  // itself or one of its descendants is refused with a warning.
  virtual void SetParent(Entity* parent);
  virtual void OnUpdateStart() {}
  virtual void OnUpdateStop() {}
  virtual void Update() {}
  virtual bool WantsUpdate() const { return false; }
  virtual bool UpdatesWhenStopped() const { return false; }
  virtual void OnScenePlay() {}
  virtual void Reset() { SetSuspended(false); }
  virtual void ReleaseResources() {}
  virtual void OnNotify(Entity* sender, int code) { (void)sender; (void)code; }
  virtual void OnActivationChanged();
  virtual void SetPivotParent(PivotNode* pivot);
  virtual void UpdateWorldBounds() {}

  // --- Tree.
  Node* GetParent() const { return m_parent; }
  Node* GetFirstChild() const { return m_firstChild; }
  Node* GetNextSibling() const { return m_nextSibling; }
  void LinkToParent(Node* parent);
  void UnlinkFromParent();
  // True when parent is this node or lies below it: linking the node under
  // it would close a loop. Walks the parent chain up from parent.
  bool IsAncestorOf(const Node* node) const;
  // IsAncestorOf(parent) plus the warning "NodeParentCycle" naming both.
  bool RefusesParentCycle(const Node* parent) const;
  int16_t GetSiblingOrder() const { return m_siblingOrder; }
  void SetSiblingOrder(int order);
  int GetNumChildren() const;
  void DeleteChildren();

  // --- Search: pre-order, first match wins.
  class FindNodeChecker {
  public:
    virtual ~FindNodeChecker() {}
    virtual bool Check(Node* node) = 0;
  };
  Node* FindByName(const char* name);
  Node* FindByChecker(FindNodeChecker& checker);
  Node* FindByType(const EntityType* type);
  // The nearest fragment node among the ancestors (FindParentFragmentNode)
  // or among the node and its ancestors (FindFragmentNode); null when none
  // or while no "FragmentNode" class is registered.
  Node* FindParentFragmentNode();
  Node* FindFragmentNode();

  // --- States.
  bool IsThisEnabled() const { return m_enabled != 0; }
  bool IsEnabledInHierarchy() const { return m_enabled && (m_nodeFlags & NODEFLAG_PARENT_ENABLED); }
  bool IsDisabled() const { return !IsEnabledInHierarchy(); }
  void SetEnabled(bool enabled);
  // As SetEnabled, then "on_enabled" / "on_disabled" to the node itself;
  // nothing when the value is unchanged.
  void SetEnabledScript(bool enabled);
  void SetParentEnabled(bool parentEnabled);
  bool IsVisible() const { return m_visible != 0; }
  bool GetRunFrameUpdate() const { return m_runFrameUpdate != 0; }
  void SetRunFrameUpdate(bool run);
  bool IsSmartSelectable() const { return m_smartSelectable != 0; }
  void SetSmartSelectable(bool selectable) { m_smartSelectable = selectable ? 1 : 0; }
  bool ShouldBeInUpdateSet() const { return IsEnabledInHierarchy() && m_runFrameUpdate && WantsUpdate(); }
  void RefreshUpdateRegistration();
  void ApplyTypeDefaults();
  // Runs Update once, on the real-time clock when the node uses it.
  void FrameUpdate();

  uint32_t GetNodeFlags() const { return m_nodeFlags; }
  void SetNodeFlag(uint32_t flag, bool on) { m_nodeFlags = on ? (m_nodeFlags | flag) : (m_nodeFlags & ~flag); }
  // Called by the scene when the node joins or leaves its update set.
  void StartUpdate();
  void StopUpdate();

  static EntityType* s_type;
  static uint32_t s_onEnabledId;
  static uint32_t s_onDisabledId;
  static uint32_t s_doubleClickNodeId;

private:
  uint32_t m_nodeFlags;
  uint8_t m_runFrameUpdate;
  uint8_t m_smartSelectable;
  int16_t m_siblingOrder;
  Node* m_parent;
  Node* m_firstChild;
  Node* m_nextSibling;
  uint8_t m_enabled;
  uint8_t m_visible;
};

// The node when its type is "Node" or derives from it, else null.
Node* CastToNodeClass(Entity* entity);

// Registers the "Node" type (once).
EntityType* RegisterNodeType();
void UnregisterNodeType();
