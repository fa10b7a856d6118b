#pragma once
// The pivot node that stands for one fragment in the scene: the nodes the
// fragment describes are created as its children when it is applied.
// Re-applying keeps the references that point into the subtree from outside
// (they are saved in their serialised reference form and read back against
// the new nodes, which carry the same fragment ids). Nodes of singleton
// fragments are found by the name hash of the fragment through one
// process-wide map; the last registration of a hash wins.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Fragment;

class FragmentNode : public PivotNode {
public:
  explicit FragmentNode(EntityType* type);
  ~FragmentNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(FragmentNode)); }

  // --- The slot this class adds: sets the fragment from a path and
  // re-applies it. While the scene runs (not stopped) and no block is being
  // applied, a fragment that is not reapplyable is refused with a warning.
  virtual void ApplyFragment(const char* path);

  // Applies this node's fragment under target; nothing without either.
  // False when there is nothing to apply or the fragment's stream does not
  // parse.
  bool ApplyFragmentTo(Node* target);
  bool Reapply();
  void RegisterFragmentId();
  bool FindByFragmentId(uint32_t id, Entity** out);
  void BuildFragmentIdMap(const vec<Node*>& nodes);
  void DeleteFragmentIdMap();
  // Gives every node below this one an id not used below other and not
  // repeated below this one; returns the number of ids changed.
  int MakeFragmentIdsUnique(Node* other);

  Fragment* GetFragment() const { return m_fragment; }
  // Takes a use of fragment and drops the one held (null: none).
  void SetFragment(Fragment* fragment);
  // The fragment's path ("" without one).
  const char* GetFragmentName() const;
  void SetFragmentAssetByName(const char* path) { ApplyFragment(path); }
  // The fragment's path with ".fragment" or ".scene" replaced by ".block";
  // empty without a fragment.
  Str GetBlockSourceName() const;
  uint32_t GetRegisteredId() const { return m_registeredId; }

  static FragmentNode* FindSingleton(uint32_t nameHash);
  static const vec<FragmentNode*>& GetAllFragmentNodes();
  // Set while a load block applies its content.
  static bool IsApplyingBlock();
  static void SetApplyingBlock(bool on);

  static EntityType* s_type;

private:
  struct SavedReference;
  void ForgetSingletonEntry();
  void SaveOutsideReferences(const vec<Entity*>& set, vec<SavedReference*>& saved);
  void RestoreOutsideReferences(vec<SavedReference*>& saved);

  Fragment* m_fragment;
  HashMap<uint32_t, Node*>* m_idMap;
  uint32_t m_registeredId;
};

// Appends the nodes below node: each child in sibling order, then the
// entities it embeds, then (unless it is a fragment node and intoFragments
// is false) its own descendants the same way.
void CollectDescendants(Node* node, vec<Entity*>& list, bool intoFragments);

FragmentNode* CastToFragmentNodeClass(Entity* entity);

EntityType* RegisterFragmentNodeType();
void UnregisterFragmentNodeType();
