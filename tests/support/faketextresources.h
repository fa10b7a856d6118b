#pragma once
// A recording stand-in for the asset manager's text resources: the test
// adds resources by name with their pieces; the fake records every acquire
// and release with its owner and keeps a use count per resource. Installs
// itself while alive.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/scenegraph/sceneassets.h"

class FakeTextResources : public SceneTextResources {
public:
  FakeTextResources();
  ~FakeTextResources() override;

  // Pieces as (identifier, text).
  void Add(const char* name, const std::vector<std::pair<std::string, std::string>>& pieces);
  int GetUseCount(const char* name) const;

  TextResource* Acquire(const char* name, Entity* owner) override;
  void Release(TextResource* resource, Entity* owner) override;
  const char* GetName(TextResource* resource) const override;
  int GetPieceCount(TextResource* resource) const override;
  const char* GetPieceIdentifier(TextResource* resource, int index) const override;
  const char* GetPieceText(TextResource* resource, int index) const override;
  void CopyPieceTextWide(TextResource* resource, int index, uint16_t* out, int size) const override;

  std::vector<std::pair<std::string, Entity*>> m_acquires;
  std::vector<std::pair<std::string, Entity*>> m_releases;

private:
  struct Resource {
    std::string name;
    std::vector<std::pair<std::string, std::string>> pieces;
    int uses = 0;
  };
  const Resource& Get(TextResource* resource) const { return *reinterpret_cast<const Resource*>(resource); }

  std::map<std::string, Resource> m_resources;
  SceneTextResources* m_previous;
};
