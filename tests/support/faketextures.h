#pragma once
// A recording stand-in for the asset manager's textures: the test adds
// textures by path with a frame size, a loaded flag and sheets (id and
// entity); the fake records every acquire and release and hands out, as a
// sheet's graphics texture, the address the test gave for it. Installs
// itself while alive.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/scenegraph/sceneassets.h"

class FakeTextures : public SceneTextures {
public:
  struct Record {
    std::string path;
    std::string name;  // the path when empty
    int width = 0;
    int height = 0;
    bool loaded = true;
    std::vector<std::pair<uint64_t, Entity*>> sheets;
    int uses = 0;
  };

  FakeTextures();
  ~FakeTextures() override;

  Record& Add(const char* path) {
    Record& r = m_textures[path];
    r.path = path;
    return r;
  }

  // The texture handle of a record, as Acquire hands it out (unrecorded).
  static Texture* AsTexture(Record& r) { return reinterpret_cast<Texture*>(&r); }

  Texture* Acquire(const char* path, Entity* owner) override;
  void Release(Texture* texture, Entity* owner) override;
  const char* GetPath(Texture* texture) const override { return Get(texture).path.c_str(); }
  bool IsLoaded(Texture* texture) const override { return Get(texture).loaded; }
  void GetFrameSize(Texture* texture, int* width, int* height) const override;
  uint64_t GetFirstSheetId(Texture* texture) const override;
  Entity* FindSheetById(Texture* texture, uint64_t id) const override;
  void* GetSheetTextureBuffer(Entity* sheet, int kind) const override;
  const char* GetName(Texture* texture) const override;
  uint32_t GetSheetColorTextureFlags(Entity* sheet) const override;
  uint64_t GetSheetId(Entity* sheet) const override;
  // The type the test set for the sheet, 0 otherwise.
  int GetSheetRenderType(Entity* sheet) const override;
  // The entity the test set for the sheet, null otherwise.
  Entity* GetSheetTexture(Entity* sheet) const override;

  std::map<Entity*, void*> m_sheetBuffers;
  std::map<Entity*, uint32_t> m_sheetColorFlags;
  std::map<Entity*, int> m_sheetRenderTypes;
  std::map<Entity*, Entity*> m_sheetTextures;
  std::vector<std::pair<std::string, Entity*>> m_acquires;
  std::vector<std::pair<std::string, Entity*>> m_releases;
  mutable std::vector<std::pair<Entity*, int>> m_bufferRequests;

private:
  const Record& Get(Texture* texture) const { return *reinterpret_cast<const Record*>(texture); }

  std::map<std::string, Record> m_textures;
  SceneTextures* m_previous;
};
