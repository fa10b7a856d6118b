#pragma once
// The entities' asset services as the script tests see them: the script
// library cannot link the asset system, so these tests answer the few calls
// entities and the registry make themselves (asset paths, the classes
// ranked last for display names, the source-data root) and count how often
// the registry asks for pending references to be applied, each pending one
// a callback that reports whether it resolved. The asset system's own
// services are tested with the asset system.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/script/entity/nodeservices.h"

class EntityTestAssets : public AssetServices {
public:
  typedef bool (*PendingRef)(void* context);

  EntityTestAssets() : m_previous(SetAssetServices(this)) {}
  ~EntityTestAssets() override { SetAssetServices(m_previous); }
  EntityTestAssets(const EntityTestAssets&) = delete;
  EntityTestAssets& operator=(const EntityTestAssets&) = delete;

  Str GetAssetPath(Entity* asset) const override {
    auto it = m_paths.find(asset);
    return Str(it == m_paths.end() ? "" : it->second.first.c_str());
  }
  bool IsTextureAnimationOrPivotBook(Entity* asset) const override {
    auto it = m_paths.find(asset);
    return it != m_paths.end() && it->second.second;
  }
  Str GetSourceDataRoot() const override { return Str(m_sourceRoot.c_str()); }
  void ApplyPendingEntityRefs() override {
    ++m_applyCalls;
    std::vector<std::pair<PendingRef, void*>> still;
    for (auto& pending : m_pending)
      if (!pending.first(pending.second)) still.push_back(pending);
    m_pending.swap(still);
  }

  void SetAssetPath(Entity* asset, const char* path, bool lastChoice) {
    m_paths[asset] = std::make_pair(std::string(path), lastChoice);
  }
  void AddPendingRef(PendingRef resolve, void* context) { m_pending.push_back(std::make_pair(resolve, context)); }
  size_t GetPendingCount() const { return m_pending.size(); }

  std::string m_sourceRoot;
  int m_applyCalls = 0;

private:
  std::map<Entity*, std::pair<std::string, bool>> m_paths;
  std::vector<std::pair<PendingRef, void*>> m_pending;
  AssetServices* m_previous;
};
