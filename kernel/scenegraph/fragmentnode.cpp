/*
 * Implements the scene node that holds a fragment and keeps the entities created from it as its
 * children. Assigning a path loads the fragment, swaps the use count over, and rebuilds the
 * children by deleting them and applying the property stream again. Properties of nodes elsewhere
 * in the scene that point into the replaced subtree are written out before the deletion and read
 * back afterwards. A process-wide list of these nodes and a map of singleton nodes by name hash
 * are created on demand and freed by the destructor. The installed SceneFragments object performs
 * the loading, counting and applying.
 */
#include "kernel/scenegraph/fragmentnode.h"

#include <algorithm>
#include <cstring>

#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/valuestream.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

EntityType* FragmentNode::s_type = nullptr;

namespace {

const int kFragmentNodeMemoryCategory = 75;
const uint32_t kMapBuckets = 101;

// Not owned: SetSceneFragments swaps the pointer and hands back the previous one. It may be null,
// and the users below check for that.
SceneFragments* g_sceneFragments = nullptr;
vec<FragmentNode*>* g_allFragmentNodes = nullptr;
HashMap<uint32_t, FragmentNode*>* g_singletons = nullptr;
// While set, ApplyFragment accepts fragments without the reapplyable flag even in a running scene.
bool g_applyingBlock = false;

// The reference stays good only until the last fragment node is destroyed, because the destructor
// then deletes the list.
vec<FragmentNode*>& AllNodes() {
  if (!g_allFragmentNodes) g_allFragmentNodes = new vec<FragmentNode*>(kFragmentNodeMemoryCategory, ALLOCATOR_DEFAULT);
  return *g_allFragmentNodes;
}

HashMap<uint32_t, FragmentNode*>& Singletons() {
  if (!g_singletons)
    g_singletons = new HashMap<uint32_t, FragmentNode*>(kFragmentNodeMemoryCategory, ALLOCATOR_DEFAULT, kMapBuckets);
  return *g_singletons;
}

// Having no current scene counts as stopped, so ApplyFragment does not refuse a fragment in that
// case.
bool IsSceneStopped() {
  SceneServices* scene = GetCurrentScene();
  return !scene || scene->GetPlayMode() == 1;
}

// Replaces the first occurrence of suffix and keeps the text on both sides; without a match text
// is unchanged. For "a/b.fragment" and ".block" the match is at 3 and the tail is 12 - 3 - 9 = 0
// characters, giving "a/b.block".
void ReplaceSuffix(Str& text, const char* suffix, const char* with) {
  const int32_t length = text.Length();
  const int32_t suffixLength = static_cast<int32_t>(std::strlen(suffix));
  const char* at = std::strstr(text.CStr(), suffix);
  if (!at) return;
  const int32_t position = static_cast<int32_t>(at - text.CStr());
  text = Str(text.CStr(), position) + with + Str(text.CStr() + position + suffixLength, length - position - suffixLength);
}

// The list must be in ascending pointer order, which Reapply ensures by sorting it before it is
// passed on.
bool Contains(const vec<Entity*>& sorted, Entity* entity) {
  return std::binary_search(sorted.begin(), sorted.end(), entity);
}

// Script properties can always be written back; native ones need a setter.
bool CanWriteBack(EntityType* type, int index) {
  if (index >= type->GetNativePropertyCount()) return true;
  return type->GetDescriptor(index)->HasSetter();
}

}  // namespace

SceneFragments* GetSceneFragments() { return g_sceneFragments; }

SceneFragments* SetSceneFragments(SceneFragments* fragments) {
  SceneFragments* previous = g_sceneFragments;
  g_sceneFragments = fragments;
  return previous;
}

// One property value of a node outside the rebuilt subtree, kept in stream form across the
// rebuild. The holder is an EntityRef and not a plain pointer, so the restore can find out that it
// no longer resolves.
struct FragmentNode::SavedReference {
  EntityRef holder;
  int32_t propertyId;
  vec<uint32_t> cells;
};

FragmentNode::FragmentNode(EntityType* type)
    : PivotNode(type), m_fragment(nullptr), m_idMap(nullptr), m_registeredId(0) {
  AllNodes().PushBack(this);
}

FragmentNode::~FragmentNode() {
  vec<FragmentNode*>& all = AllNodes();
  for (int i = 0; i < all.Count(); ++i) {
    if (all[i] == this) {
      all.Erase(i);
      break;
    }
  }
  // Has to come before the emptiness test below, so that the map is freed along with its last
  // entry.
  ForgetSingletonEntry();
  SetFragment(nullptr);
  DeleteFragmentIdMap();
  if (all.Count() == 0) {
    delete g_allFragmentNodes;
    g_allFragmentNodes = nullptr;
  }
  if (g_singletons && g_singletons->IsEmpty()) {
    delete g_singletons;
    g_singletons = nullptr;
  }
}

// Adds the use of the new fragment before dropping the old one, and m_fragment already names the
// new one when Release runs. Setting the same fragment again leaves the counts alone.
void FragmentNode::SetFragment(Fragment* fragment) {
  if (fragment == m_fragment) return;
  SceneFragments* fragments = GetSceneFragments();
  if (fragment && fragments) fragments->AddUser(fragment, this);
  Fragment* previous = m_fragment;
  m_fragment = fragment;
  if (previous && fragments) fragments->Release(previous, this);
}

const char* FragmentNode::GetFragmentName() const {
  SceneFragments* fragments = GetSceneFragments();
  return m_fragment && fragments ? fragments->GetPath(m_fragment) : "";
}

Str FragmentNode::GetBlockSourceName() const {
  if (!m_fragment) return Str("");
  Str name(GetFragmentName());
  ReplaceSuffix(name, ".fragment", ".block");
  ReplaceSuffix(name, ".scene", ".block");
  return name;
}

// A null or empty path, or a failed load, leaves no fragment: the node then loses its children and
// its singleton entry. A refused fragment returns early and leaves the node as it was.
void FragmentNode::ApplyFragment(const char* path) {
  SceneFragments* fragments = GetSceneFragments();
  Fragment* fragment = fragments && path && path[0] ? fragments->LoadSingleAsset(path, this) : nullptr;
  if (fragment && !fragments->IsReapplyable(fragment) && !g_applyingBlock && !IsSceneStopped()) {
    FormWarning("FragmentReapply", "Fragment '%s' could not be applied run-time since the reapplyable flag is not set.",
                path);
    fragments->Release(fragment, this);
    return;
  }
  SetFragment(fragment);
  // Gives back the use taken by the load. SetFragment has taken the node's own use by now, so the
  // count cannot drop to zero in between.
  if (fragment) fragments->Release(fragment, this);
  Reapply();
  RegisterFragmentId();
}

bool FragmentNode::ApplyFragmentTo(Node* target) {
  SceneFragments* fragments = GetSceneFragments();
  if (!m_fragment || !target || !fragments) return false;
  const bool applied = fragments->Apply(m_fragment, target);
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // With updates deferred the transforms are left alone and only the result of the apply is
  // returned.
  if (registry && registry->GetDeferUpdates()) return applied;
  PivotNode* pivot = CastToPivotNode(target);
  if (pivot) pivot->UpdateWorldTransformTree();
  // The target's whole subtree was updated above; the ancestors need only their own transform,
  // from the nearest parent up to the root.
  for (Node* up = target->GetParent(); up; up = up->GetParent()) {
    if (PivotNode* ancestor = CastToPivotNode(up)) ancestor->UpdateWorldTransform();
  }
  return applied;
}

bool FragmentNode::Reapply() {
  vec<Entity*> set(kFragmentNodeMemoryCategory, ALLOCATOR_DEFAULT);
  // Nested fragments are included because DeleteChildren takes their contents away too.
  CollectDescendants(this, set, true);
  SceneServices* scene = GetCurrentScene();
  // For the scene root, references to the root itself are saved as well, and its own properties
  // are not searched.
  if (scene && scene->GetSceneRoot() == this) set.PushBack(this);
  std::sort(set.begin(), set.end());
  vec<SavedReference*> saved(kFragmentNodeMemoryCategory, ALLOCATOR_DEFAULT);
  // Must run before DeleteChildren, since the values are written out while the entities they refer
  // to still exist.
  SaveOutsideReferences(set, saved);
  DeleteChildren();
  const bool applied = ApplyFragmentTo(this);
  // Runs even when the apply failed, as it also frees the saved records.
  RestoreOutsideReferences(saved);
  return applied;
}

// Walks every registered entity and saves the writable properties of nodes outside set whose value
// refers to a member of set. The whole value is saved, not just the matching cells. An empty set
// has nothing to refer to, so the walk is skipped.
void FragmentNode::SaveOutsideReferences(const vec<Entity*>& set, vec<SavedReference*>& saved) {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (!registry || set.Count() == 0) return;
  for (Entity* entity = registry->GetFirstEntity(); entity; entity = registry->GetNextEntity(entity)) {
    EntityType* type = entity->GetType();
    if (!type || !CastToNodeClass(entity) || Contains(set, entity)) continue;
    const int count = type->GetPropertyCount();
    for (int i = 0; i < count; ++i) {
      const int32_t id = type->GetPropertyIdByIndex(i);
      DataType* valueType = GetPropertyValueType(id);
      if (!valueType || !valueType->ContainsEntities() || !CanWriteBack(type, i)) continue;
      ValueCell value[kMaxValueCells] = {};
      entity->GetPropertyByIndex(i, value);
      vec<ValueCell*> cells;
      valueType->CollectEntityCells(value, set, cells);
      if (cells.Count() == 0) continue;
      SavedReference* record = new SavedReference();
      record->holder.Set(entity);
      record->propertyId = id;
      const int64_t words = valueType->CountStreamCells(value, entity, id, nullptr);
      // If the buffer cannot be sized, this one property is dropped and the search goes on with
      // the next.
      if (!record->cells.Resize(static_cast<int>(words) + kValueStreamPadWords)) {
        delete record;
        continue;
      }
      valueType->WriteToStream(value, record->cells.Data(), entity, id, nullptr);
      saved.PushBack(record);
    }
  }
}

void FragmentNode::RestoreOutsideReferences(vec<SavedReference*>& saved) {
  for (int i = 0; i < saved.Count(); ++i) {
    SavedReference* record = saved[i];
    Entity* holder = record->holder.Get();
    DataType* valueType = GetPropertyValueType(record->propertyId);
    if (holder && valueType) {
      Node* holderNode = CastToNodeClass(holder);
      // The value is read with the fragment node around the holder as its scope, not with the node
      // being rebuilt.
      Node* scope = holderNode ? holderNode->FindParentFragmentNode() : nullptr;
      ValueCell value[kMaxValueCells] = {};
      valueType->ReadFromStream(record->cells.Data(), value, holder, record->propertyId, nullptr, scope);
      holder->SetProperty(record->propertyId, value);
      valueType->DestroyValue(value);
    }
    delete record;
  }
  saved.Clear();
}

// A newer node of the same singleton may hold the entry: it stays.
void FragmentNode::ForgetSingletonEntry() {
  FragmentNode* const* entry = m_registeredId && g_singletons ? g_singletons->Find(m_registeredId) : nullptr;
  if (entry && *entry == this) g_singletons->Remove(m_registeredId);
}

// Removes the entry under the old hash first, since the display name or the singleton flag may
// have changed. The key ignores case, so "Hud" and "hud" share one entry, and the node registered
// last holds it. An m_registeredId of 0 means no entry.
void FragmentNode::RegisterFragmentId() {
  ForgetSingletonEntry();
  m_registeredId = 0;
  SceneFragments* fragments = GetSceneFragments();
  if (!m_fragment || !fragments || !fragments->IsSingleton(m_fragment)) return;
  m_registeredId = Crc32NoCase(fragments->GetDisplayName(m_fragment).CStr());
  FragmentNode** slot = Singletons().FindOrInsert(m_registeredId);
  if (slot) *slot = this;
}

// While the fragment is being applied, the ids come from the running apply. Otherwise the first
// match in the subtree wins, embedded entities included; the contents of nested fragments are not
// searched.
bool FragmentNode::FindByFragmentId(uint32_t id, Entity** out) {
  SceneFragments* fragments = GetSceneFragments();
  if (!m_fragment || !fragments) return false;
  if (fragments->GetApplyTarget(m_fragment)) return fragments->FindAppliedEntity(m_fragment, id, out);
  vec<Entity*> nodes(kFragmentNodeMemoryCategory, ALLOCATOR_DEFAULT);
  CollectDescendants(this, nodes, false);
  for (int i = 0; i < nodes.Count(); ++i) {
    if (nodes[i]->GetFragmentID() == id) {
      *out = nodes[i];
      return true;
    }
  }
  return false;
}

// Replaces an earlier map. When two nodes share an id, the later one in the list wins.
void FragmentNode::BuildFragmentIdMap(const vec<Node*>& nodes) {
  DeleteFragmentIdMap();
  m_idMap = new HashMap<uint32_t, Node*>(kFragmentNodeMemoryCategory, ALLOCATOR_DEFAULT, kMapBuckets);
  for (int i = 0; i < nodes.Count(); ++i) {
    Node** slot = m_idMap->FindOrInsert(nodes[i]->GetFragmentID());
    if (slot) *slot = nodes[i];
  }
}

void FragmentNode::DeleteFragmentIdMap() {
  delete m_idMap;
  m_idMap = nullptr;
}

// Gives new ids to nodes below this one that clash with an id under other or with an earlier node
// here, and returns how many changed. With 5 under other and 5, 7, 7 here, the 5 and the second 7
// are replaced and the result is 2. Without other, only duplicates within this subtree count.
int FragmentNode::MakeFragmentIdsUnique(Node* other) {
  HashMap<uint32_t, uint8_t> used(kFragmentNodeMemoryCategory, ALLOCATOR_DEFAULT, kMapBuckets);
  vec<Entity*> nodes(kFragmentNodeMemoryCategory, ALLOCATOR_DEFAULT);
  if (other) {
    CollectDescendants(other, nodes, false);
    for (int i = 0; i < nodes.Count(); ++i) used.Insert(nodes[i]->GetFragmentID(), 1);
    nodes.Clear();
  }
  CollectDescendants(this, nodes, false);
  int changed = 0;
  for (int i = 0; i < nodes.Count(); ++i) {
    // Embedded entities keep their ids, although those under other were counted as used.
    if (!CastToNodeClass(nodes[i])) continue;
    bool fresh = false;
    while (used.Contains(nodes[i]->GetFragmentID())) {
      nodes[i]->SetFragmentID(NewEntityLocalId());
      fresh = true;
    }
    used.Insert(nodes[i]->GetFragmentID(), 1);
    if (fresh) ++changed;
  }
  return changed;
}

// Expects the hash that RegisterFragmentId builds, the caseless CRC of the display name; null when
// no node holds it.
FragmentNode* FragmentNode::FindSingleton(uint32_t nameHash) {
  FragmentNode* const* found = g_singletons ? g_singletons->Find(nameHash) : nullptr;
  return found ? *found : nullptr;
}

const vec<FragmentNode*>& FragmentNode::GetAllFragmentNodes() { return AllNodes(); }

bool FragmentNode::IsApplyingBlock() { return g_applyingBlock; }
void FragmentNode::SetApplyingBlock(bool on) { g_applyingBlock = on; }

// Appends in pre-order: each child, then its embedded entities, then what lies below it; node
// itself is not added. Without intoFragments a nested fragment node is still listed, but its
// children are not.
void CollectDescendants(Node* node, vec<Entity*>& list, bool intoFragments) {
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
    list.PushBack(child);
    child->CollectEmbeddedEntities(list);
    if (intoFragments || !CastToFragmentNodeClass(child)) CollectDescendants(child, list, intoFragments);
  }
}

// Gives null until s_type is set. The type test also accepts derived types and is what makes the
// static_cast valid.
FragmentNode* CastToFragmentNodeClass(Entity* entity) {
  if (!entity || !FragmentNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(FragmentNode::s_type) ? static_cast<FragmentNode*>(entity) : nullptr;
}
