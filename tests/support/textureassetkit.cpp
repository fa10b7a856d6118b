/*
 * Builds textures from recipes, writes them as derived files into a temporary project folder and
 * loads them back through the asset manager. Write fills a scratch texture, saves it and deletes
 * it; Load calls Write and then reads the file, so a test gets a texture that has passed through
 * the file. The folder, device and asset system are brought up and taken down in a fixed order
 * around this.
 */
#include "tests/support/textureassetkit.h"

#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/sceneassets.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/surface.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/assetkit.h"
#include "tests/support/tempdir.h"

namespace {

// A graphics texture of w x h with its mip chain: texel (x, y) is (a, r, g,
// b) = (alpha, x * 8 + seed, y * 8, seed); compressed to the slot's format
// when asked.
TextureBuffer* MakeKitImageTexture(int w, int h, int seed, uint8_t alpha, int slotKind, bool compress) {
  // Channels wrap at 256: with seed 1, texel (3, 2) has red 25, green 16 and blue 1, while x = 32
  // gives 257, stored as red 1.
  Image* image = new Image(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image->SetPixel(x, y, alpha, static_cast<uint8_t>(x * 8 + seed), static_cast<uint8_t>(y * 8),
                      static_cast<uint8_t>(seed));
  MutableTextureBuffer buffer(image);
  buffer.CalculateMipMaps(0);
  const TextureDescriptor descriptor = {slotKind, compress, 0, TEXDIM_2D};
  return Gfx::GetInstance()->CreateTextureFromImage(ALLOCATOR_DEFAULT, buffer, descriptor);
}

// A map of the recipe's size from its own texels, one level, uncompressed;
// a cube's texels cover its cross.
TextureBuffer* MakeKitTexelTexture(const TextureAssetRecipe& recipe, uint32_t (*texels)(int x, int y), int slotKind,
                                   bool cube = false) {
  // A cube's cross is four faces wide and three high, so width 16 makes a 64 x 48 image and the
  // recipe's height is not used.
  const int w = cube ? 4 * recipe.width : recipe.width, h = cube ? 3 * recipe.width : recipe.height;
  Image* image = new Image(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The top byte is alpha: 0x80FF0010 splits into alpha 128, red 255, green 0, blue 16.
      const uint32_t argb = texels(x, y);
      image->SetPixel(x, y, static_cast<uint8_t>(argb >> 24), static_cast<uint8_t>(argb >> 16),
                      static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
    }
  MutableTextureBuffer buffer(image);
  const TextureDescriptor descriptor = {slotKind, false, 0, cube ? TEXDIM_CUBE : TEXDIM_2D};
  return Gfx::GetInstance()->CreateTextureFromImage(ALLOCATOR_DEFAULT, buffer, descriptor);
}

bool BuildKitTexture(Texture* texture, const TextureAssetRecipe& recipe) {
  texture->SetCompress(!recipe.alpha && !recipe.colour);
  if (!texture->AddFrame(recipe.path)) return false;
  // A cube needs the recipe's own texels, as the generated pattern has no cross layout.
  if (recipe.cube && !recipe.colour) return false;
  TextureBuffer* colour = recipe.colour ? MakeKitTexelTexture(recipe, recipe.colour, 0, recipe.cube)
                                      : MakeKitImageTexture(recipe.width, recipe.height, 1, recipe.alpha ? 128 : 255, 0, !recipe.alpha);
  if (!colour) return false;
  texture->SetFrameWord(0, TextureFrameRecord::WORD_COLOR, colour, true);
  // The remaining words get their defaults first; the optional maps below replace some of them, so
  // this loop must not run after them.
  for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word)
    texture->SetFrameWord(0, word, Texture::GetWordDefault(word), false);
  if (recipe.normalMap) {
    TextureBuffer* normal = MakeKitImageTexture(recipe.width, recipe.height, 2, 255, 2, false);
    if (!normal) return false;
    texture->SetFrameWord(0, TextureFrameRecord::WORD_NORMAL, normal, true);
  }
  if (recipe.heightMap) {
    TextureBuffer* height = MakeKitImageTexture(recipe.width, recipe.height, 3, 255, 3, false);
    if (!height) return false;
    texture->SetFrameWord(0, TextureFrameRecord::WORD_HEIGHT, height, true);
  }
  if (recipe.glow) {
    TextureBuffer* glow = MakeKitTexelTexture(recipe, recipe.glow, 5);
    if (!glow) return false;
    texture->SetFrameWord(0, TextureFrameRecord::WORD_GLOW, glow, true);
  }
  Book* book = texture->GetBook();
  for (size_t i = 0; i < recipe.sheetIds.size(); ++i) {
    // The book's existing sheet 0 takes the first id and each further id adds a sheet: ids 7 and 9
    // give sheet 0 the id 7 and a new "sheet1" the id 9. An empty list leaves the book as it is.
    Sheet* sheet = i == 0 ? book->GetSheet(0) : book->AddSheet(("sheet" + std::to_string(i)).c_str(), false);
    if (!sheet) return false;
    sheet->SetUniqueID(recipe.sheetIds[i]);
  }
  return true;
}

}  // namespace

TextureAssetKit::TextureAssetKit() : m_dir(new ScopedTempDir()), m_ownGfx(nullptr) {
  InitDirectoryRoots(m_dir->Path().c_str(), nullptr, nullptr, nullptr);
  // A device that already exists is used and not owned; m_ownGfx then stays null and the
  // destructor's delete does nothing.
  if (!Gfx::GetInstance()) m_ownGfx = CreateGfx(64, 64, 64, 64, 0);
  // The kit brings real textures only: model resources a test stands in
  // for stay its own.
  SceneModelResources* models = GetSceneModelResources();
  // The current model resources are read before this line and set again after it, since making the
  // AssetKit can replace them.
  m_assets.reset(new AssetKit());
  if (models) SetSceneModelResources(models);
  Texture::Register();
}

// The order matters: assets are deleted while their types are registered and the device exists,
// the asset system goes before the device, and the folder goes last, after the file system has let
// go of it.
TextureAssetKit::~TextureAssetKit() {
  m_assets->Manager().DeleteAllAssets();
  // The sheets' pooled gradient textures belong to the device.
  ReleaseGradientPool();
  Texture::Unregister();
  TextureSheet::Unregister();
  Sheet::Unregister();
  m_assets.reset();
  delete m_ownGfx;
  ResetFileSystem();
  m_dir.reset();
}

AssetManager& TextureAssetKit::Manager() { return m_assets->Manager(); }

bool TextureAssetKit::Write(const TextureAssetRecipe& recipe) {
  if (!Gfx::GetInstance() || !recipe.path || !recipe.path[0]) return false;
  Texture* texture = CastToTexture(Texture::s_type->CreateAsset(nullptr));
  if (!texture) return false;
  texture->SetName(recipe.path);
  // Nothing is written when the build fails, and the scratch texture is deleted either way.
  const bool ok = BuildKitTexture(texture, recipe) && Manager().WriteDerived(texture, PLATFORM_PC);
  DeleteEntity(texture);
  return ok;
}

Texture* TextureAssetKit::Load(const TextureAssetRecipe& recipe) {
  if (!Write(recipe)) return nullptr;
  Texture* texture = CastToTexture(Manager().LoadSingleAsset(Texture::s_type, recipe.path, true));
  if (!texture || texture->IsMissing()) return nullptr;
  // Stream data that the load left out is fetched at once, and the second test turns a failed
  // fetch into null.
  if (!texture->IsStreamDataLoaded()) Manager().LoadStreamDataNow(texture, false);
  if (!texture->IsStreamDataLoaded()) return nullptr;
  // This reference is left for the caller; Write's scratch texture is a different object.
  texture->AddRef(1);
  return texture;
}

// Looks up what the manager already has and loads nothing.
Texture* TextureAssetKit::Find(const char* path) {
  return CastToTexture(Manager().FindAsset(path, Texture::s_type));
}

TextureSheet* TextureAssetKit::FindSheet(Texture* texture, int64_t id) {
  return texture ? CastToTextureSheet(texture->GetBook()->FindSheetById(id)) : nullptr;
}
