#pragma once
// A counted reference from an owner entity to an asset. Acquiring adds 1 to
// the asset's reference count, records the owner as the asset's user and the
// asset in the owner's used-asset list; releasing reverses the three and
// lets the asset go at 0 (Asset::Release). A reference without an owner
// counts but records nobody.
//
// AssetRef<T> loads by name through the asset manager for the kind T (its
// T::s_type): an immediate load, unless the owner is deferred (entity flag
// 0x10) and its native type defers asset loads (the streamed-asset switch).
// AssetRef<> (T = Asset) takes the type to load as an argument.
#include "kernel/assets/asset.h"

class Entity;

// The untyped operations behind every AssetRef.
void AcquireAssetReference(Asset* asset, Entity* owner);
void ReleaseAssetReference(Asset* asset, Entity* owner);
// The asset of that type and name, found or loaded (null for an empty or
// null name, or a null type); not yet acquired.
Asset* LoadAssetForOwner(AssetType* type, const char* name, Entity* owner);
// False when the owner asks for its assets later (deferred and its native
// type with the streamed-asset switch).
bool ShouldLoadAssetNow(const Entity* owner);

template <typename T = Asset>
class AssetRef {
public:
  AssetRef() : m_asset(nullptr), m_owner(nullptr) {}
  explicit AssetRef(Entity* owner) : m_asset(nullptr), m_owner(owner) {}
  // Loads the T of that name for owner (an empty name gives an empty
  // reference).
  AssetRef(const char* name, Entity* owner) : m_asset(nullptr), m_owner(owner) { Load(name); }
  // The copy holds its own reference, for the same owner.
  AssetRef(const AssetRef& other) : m_asset(nullptr), m_owner(other.m_owner) { Assign(other.m_asset); }
  ~AssetRef() { Release(); }

  // Takes other's asset; the owner stays this reference's.
  AssetRef& operator=(const AssetRef& other) {
    Assign(other.m_asset);
    return *this;
  }

  // Acquires asset first, then releases the previous one.
  void Assign(T* asset) {
    if (asset) AcquireAssetReference(asset, m_owner);
    T* previous = m_asset;
    m_asset = asset;
    if (previous) ReleaseAssetReference(previous, m_owner);
  }
  void Release() {
    T* previous = m_asset;
    m_asset = nullptr;
    if (previous) ReleaseAssetReference(previous, m_owner);
  }
  // Replaces the reference by the T of that name; false when it is empty
  // afterwards.
  bool Load(const char* name) { return LoadOfType(T::s_type, name); }
  bool LoadOfType(AssetType* type, const char* name) {
    Assign(static_cast<T*>(LoadAssetForOwner(type, name, m_owner)));
    return m_asset != nullptr;
  }

  T* Get() const { return m_asset; }
  T* operator->() const { return m_asset; }
  Entity* GetOwner() const { return m_owner; }
  // Changes the owner of an empty reference (members set up before their
  // owner is known).
  void SetOwner(Entity* owner) {
    if (!m_asset) m_owner = owner;
  }

private:
  T* m_asset;
  Entity* m_owner;
};
