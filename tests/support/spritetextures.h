#pragma once
#include <cstring>

#include "kernel/scenegraph/sceneassets.h"

class Gfx;
class TextureBuffer;

// The texture service sprites see in tests: one texture named "t" with one
// sheet (id 7) whose draw values and colour map the test sets. It installs
// itself for its lifetime.
class SpriteTextures : public SceneTextures {
public:
  SpriteTextures() : m_previous(SetSceneTextures(this)) {}
  ~SpriteTextures() override { SetSceneTextures(m_previous); }
  Texture* Acquire(const char* path, Entity*) override { return std::strcmp(path, "t") == 0 ? Token() : nullptr; }
  void Release(Texture*, Entity*) override {}
  const char* GetPath(Texture*) const override { return "t"; }
  bool IsLoaded(Texture*) const override { return true; }
  void GetFrameSize(Texture*, int* w, int* h) const override { *w = *h = 4; }
  uint64_t GetFirstSheetId(Texture*) const override { return 7; }
  Entity* FindSheetById(Texture*, uint64_t id) const override { return id == 7 ? Sheet() : nullptr; }
  void* GetSheetTextureBuffer(Entity*, int kind) const override { return kind == 0 ? colour : nullptr; }
  uint32_t GetSheetColorTextureFlags(Entity*) const override { return 0; }
  const char* GetName(Texture*) const override { return "t"; }
  uint64_t GetSheetId(Entity*) const override { return 7; }
  int GetSheetRenderType(Entity*) const override { return values.renderType; }
  Entity* GetSheetTexture(Entity*) const override { return nullptr; }
  bool GetSheetDrawValues(Entity*, SheetDrawValues* out) const override {
    *out = values;
    return true;
  }

  // A w x h ARGB texture of the device whose texel (x, y) is texel(x, y);
  // the caller deletes it. Null when it could not be made.
  static TextureBuffer* MakeColourMap(Gfx* gfx, int w, int h, uint32_t (*texel)(int x, int y));

  Texture* Token() const { return reinterpret_cast<Texture*>(const_cast<char*>(&m_tokens[0])); }
  Entity* Sheet() const { return reinterpret_cast<Entity*>(const_cast<char*>(&m_tokens[1])); }

  SheetDrawValues values;
  TextureBuffer* colour = nullptr;

private:
  SceneTextures* m_previous;
  char m_tokens[2] = {0, 0};
};

