#pragma once
// Texture assets for the tests of what reaches textures through the scene
// seam (SceneTextures): a texture is built in memory, written by the
// texture kind's own writer (derived and stream data) into a temporary
// project folder, and loaded back through the asset manager, whose asset
// services install the real seam. The kit brings up the "Texture" type
// (with "TextureSheet"), an asset kit and, when there is none, a small
// graphics device; a model-resource stand-in installed before it stays. It stands over the script registries of a ScriptKit or
// scene fixture that outlives it; nodes that hold textures go before it,
// and so does a graphics device the test made itself.
#include <cstdint>
#include <memory>
#include <vector>

class AssetKit;
class AssetManager;
class Gfx;
class ScopedTempDir;
class Texture;
class TextureSheet;

struct TextureAssetRecipe {
  const char* path = "";
  // Multiples of 4.
  int width = 8;
  int height = 8;
  // An alpha channel in the colour texture (kept uncompressed); without
  // one the colour is compressed to a format without alpha.
  bool alpha = false;
  // A normal map of its own; without one the frame borrows the default.
  bool normalMap = false;
  // A height map of its own (parallax needs it with the normal map).
  bool heightMap = false;
  // The ids of the book's sheets in order, the first the default sheet;
  // empty keeps the default sheet alone with the id it was made with.
  std::vector<int64_t> sheetIds;
  // When set, the colour texture's texels (A8R8G8B8 of x, y), kept
  // uncompressed and without mip levels.
  uint32_t (*colour)(int x, int y) = nullptr;
  // When set, a glow map of its own with these texels (A8R8G8B8 of x, y),
  // uncompressed, one level.
  uint32_t (*glow)(int x, int y) = nullptr;
  // A cube colour texture of width x width faces, cut from a 4 x 3 cross
  // of the colour texels (face k at the cross cell the device reads it
  // from: +x (2, 1), -x (0, 1), +y (1, 0), -y (1, 2), +z (1, 1), -z (3, 1)).
  // Needs colour.
  bool cube = false;
};

class TextureAssetKit {
public:
  TextureAssetKit();
  ~TextureAssetKit();

  TextureAssetKit(const TextureAssetKit&) = delete;
  TextureAssetKit& operator=(const TextureAssetKit&) = delete;

  AssetManager& Manager();
  // The asset kit under the textures (fragments, recording kinds).
  AssetKit& Assets() { return *m_assets; }
  // Writes the texture's derived and stream data; false when it could not
  // be built or written.
  bool Write(const TextureAssetRecipe& recipe);
  // Writes the texture, then loads it with its stream data through the
  // manager; the kit keeps one reference. Null on failure.
  Texture* Load(const TextureAssetRecipe& recipe);
  // The texture of that path the manager holds, or null.
  Texture* Find(const char* path);
  // The sheet of that id in the texture's book, or null.
  static TextureSheet* FindSheet(Texture* texture, int64_t id);

private:
  std::unique_ptr<ScopedTempDir> m_dir;
  std::unique_ptr<AssetKit> m_assets;
  Gfx* m_ownGfx;
};
