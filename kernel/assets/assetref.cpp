/*
 * Ties an owner's used-asset list to the asset's count and users, and finds or loads assets by
 * name. Loading does not acquire, so callers acquire the result themselves and later release it
 * with the same owner.
 */
#include "kernel/assets/assetref.h"

#include "kernel/assets/assetmanager.h"

void AcquireAssetReference(Asset* asset, Entity* owner) {
  asset->AddRef(1);
  if (!owner) return;
  asset->AddUser(owner);
  owner->AddUsedAsset(asset);
}

void ReleaseAssetReference(Asset* asset, Entity* owner) {
  if (owner) {
    asset->RemoveUser(owner);
    owner->RemoveUsedAsset(asset);
  }
  // Comes last, since it may let the asset go.
  asset->Release();
}

bool ShouldLoadAssetNow(const Entity* owner) {
  if (!owner || (owner->GetFlags() & Entity::FLAG_ASSET_PENDING) == 0 || !owner->GetType()) return true;
  EntityType* native = owner->GetType()->GetNativeType();
  return !(native && native->GetDeferAssetLoads());
}

Asset* LoadAssetForOwner(AssetType* type, const char* name, Entity* owner) {
  AssetManager* manager = AssetManager::GetInstance();
  if (!type || !name || !name[0] || !manager) return nullptr;
  return manager->LoadSingleAsset(type, name, ShouldLoadAssetNow(owner));
}
