// The scene graph's SceneFragments seam over the fragment assets: fragment
// nodes, load blocks and scene loading reach fragments by name through the
// asset manager, and "CloneNode" through a temporary fragment.
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/assetref.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sceneassets.h"

namespace {

// Holds no state of its own: the calls go straight to the fragment or to the asset functions, so
// one global instance serves every caller. The fragment passed in is dereferenced unchecked by
// most methods and must not be null.
class AssetSceneFragments : public SceneFragments {
public:
  Fragment* LoadSingleAsset(const char* path, Entity* owner) override {
    Fragment* fragment = CastToFragment(LoadAssetForOwner(Fragment::s_type, path, owner));
    // Taken only when the load and the cast both gave a fragment, so a null result leaves nothing
    // to release.
    if (fragment) AcquireAssetReference(fragment, owner);
    return fragment;
  }
  void AddUser(Fragment* fragment, Entity* owner) override { AcquireAssetReference(fragment, owner); }
  void Release(Fragment* fragment, Entity* owner) override { ReleaseAssetReference(fragment, owner); }
  const char* GetPath(Fragment* fragment) const override { return fragment->GetAssetName(); }
  Str GetDisplayName(Fragment* fragment) const override { return fragment->GetDisplayName(); }
  bool IsSingleton(Fragment* fragment) const override { return fragment->IsSingleton(); }
  bool IsReapplyable(Fragment* fragment) const override { return fragment->IsReapplyable(); }
  bool HasStream(Fragment* fragment) const override { return fragment->HasStream(); }
  bool Apply(Fragment* fragment, Node* target) override { return fragment->Apply(target); }
  void FreeStream(Fragment* fragment) override { fragment->FreeStream(); }
  Node* GetApplyTarget(Fragment* fragment) const override { return fragment->GetApplyTarget(); }
  bool FindAppliedEntity(Fragment* fragment, uint32_t id, Entity** out) const override {
    return fragment->FindAppliedEntity(id, out);
  }
  Fragment* GetApplying() const override { return Fragment::GetApplying(); }
  Fragment* AsFragment(Entity* asset) const override { return CastToFragment(asset); }
  bool CaptureAndApply(Node* root, Node* target) override {
    Fragment* fragment = Fragment::s_type ? CastToFragment(Fragment::s_type->CreateAsset(nullptr)) : nullptr;
    if (!fragment) return false;
    // The root itself is recorded too, so the copy under target starts with it; a fragment node as
    // root brings none of its children.
    fragment->Capture(root, true);
    // The result is kept so that the temporary fragment is deleted either way. After a failed
    // apply, the entities created so far stay under target.
    const bool applied = fragment->Apply(target);
    DeleteEntity(fragment);
    return applied;
  }
  Str StripDataRoot(const char* path) const override {
    AssetManager* manager = AssetManager::GetInstance();
    return manager ? manager->StripDataRoot(path) : Str(path ? path : "");
  }
  // The leading :: picks the free function; without it the method would call itself.
  void ClearDeferredAssignments() override { ::ClearDeferredAssignments(); }
};

AssetSceneFragments g_sceneFragments;
SceneFragments* g_previousSceneFragments = nullptr;
bool g_sceneFragmentsInstalled = false;

}  // namespace

void InstallSceneFragments() {
  // A second install would save g_sceneFragments as its own predecessor, and RemoveSceneFragments
  // would then put it back instead of the real one.
  if (g_sceneFragmentsInstalled) return;
  g_previousSceneFragments = SetSceneFragments(&g_sceneFragments);
  g_sceneFragmentsInstalled = true;
}

void RemoveSceneFragments() {
  if (!g_sceneFragmentsInstalled) return;
  // Values still waiting for their references go with the asset system.
  ClearDeferredAssignments();
  SetSceneFragments(g_previousSceneFragments);
  g_previousSceneFragments = nullptr;
  g_sceneFragmentsInstalled = false;
}
