// The scene seam's textures as the asset services fill it: textures
// written by the texture kind's writer and acquired through the seam, the
// references by owner, the load state and frame size around the stream
// data, the book's sheets by id, each map kind of a sheet, the colour map's
// alpha flag, the sheet's render type and texture, and a path with no file.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

namespace {

class SceneTexturesTest : public ::testing::Test {
protected:
  void SetUp() override {
    D3D9ResetVirtualAdapter();
    m_scripts.reset(new ScriptKit());
    m_textures.reset(new TextureAssetKit());
    m_owner = m_scripts->CreateNativeEntity("Entity");
    m_other = m_scripts->CreateNativeEntity("Entity");
  }
  void TearDown() override {
    if (m_owner) m_scripts->DeleteEntity(m_owner);
    if (m_other) m_scripts->DeleteEntity(m_other);
    m_textures.reset();
    m_scripts.reset();
  }

  static SceneTextures* Seam() { return GetSceneTextures(); }
  // The texture entity behind a seam handle (the seam's handles are the
  // texture assets themselves).
  static Entity* AsEntity(Texture* texture) { return texture; }
  static bool UsedBy(Texture* texture, Entity* owner) {
    for (int i = 0; i < texture->GetUserCount(); ++i)
      if (texture->GetUser(i).entity == owner) return true;
    return false;
  }

  std::unique_ptr<ScriptKit> m_scripts;
  std::unique_ptr<TextureAssetKit> m_textures;
  Entity* m_owner = nullptr;
  Entity* m_other = nullptr;
};

TEST_F(SceneTexturesTest, TheManagerInstallsTheSeamAndTakesItAway) {
  EXPECT_NE(nullptr, Seam());
  m_scripts->DeleteEntity(m_owner);
  m_scripts->DeleteEntity(m_other);
  m_owner = m_other = nullptr;
  m_textures.reset();
  EXPECT_EQ(nullptr, Seam());
}

TEST_F(SceneTexturesTest, EachOwnerHoldsOneReferenceUntilItReleases) {
  TextureAssetRecipe recipe;
  recipe.path = "/textures/rock.bmp";
  ASSERT_TRUE(m_textures->Write(recipe));
  EXPECT_EQ(nullptr, Seam()->Acquire("", m_owner));
  EXPECT_EQ(nullptr, Seam()->Acquire(nullptr, m_owner));

  Texture* texture = Seam()->Acquire("/textures/rock.bmp", m_owner);
  ASSERT_NE(nullptr, texture);
  EXPECT_EQ(texture, m_textures->Find("/textures/rock.bmp"));
  EXPECT_FALSE(texture->IsMissing());
  EXPECT_STREQ("/textures/rock.bmp", Seam()->GetPath(texture));
  EXPECT_STREQ("/textures/rock.bmp", Seam()->GetName(texture));
  EXPECT_EQ(1u, texture->GetRefCount());
  EXPECT_TRUE(UsedBy(texture, m_owner));

  // Another owner (the path in other case) shares the asset.
  EXPECT_EQ(texture, Seam()->Acquire("/TEXTURES/Rock.bmp", m_other));
  EXPECT_EQ(2u, texture->GetRefCount());
  EXPECT_TRUE(UsedBy(texture, m_other));
  ASSERT_NE(nullptr, m_other->GetUsedAssets());
  EXPECT_EQ(1, m_other->GetUsedAssets()->Count());

  Seam()->Release(texture, m_owner);
  EXPECT_EQ(1u, texture->GetRefCount());
  EXPECT_FALSE(UsedBy(texture, m_owner));
  EXPECT_TRUE(UsedBy(texture, m_other));
  // The last release lets the asset go.
  Seam()->Release(texture, m_other);
  EXPECT_EQ(nullptr, m_textures->Find("/textures/rock.bmp"));
  EXPECT_TRUE(!m_other->GetUsedAssets() || m_other->GetUsedAssets()->Count() == 0);
}

// An owner whose asset loads wait (as models' do) gets the texture before
// its stream data: not loaded, no frame size, the sheet's maps the device's
// defaults. The stream data brings the load state, the size and the maps.
TEST_F(SceneTexturesTest, TheStreamDataBringsTheLoadStateTheFrameSizeAndTheMaps) {
  TextureAssetRecipe recipe;
  recipe.path = "/textures/brick.bmp";
  recipe.width = 16;
  recipe.height = 8;
  recipe.normalMap = true;
  ASSERT_TRUE(m_textures->Write(recipe));
  EntityType* waiting = new EntityType("WaitingTextureUser", g_entityType);
  waiting->SetFactory([](int, EntityType* type) -> Entity* { return new Entity(type); });
  waiting->Finalize();
  waiting->SetDeferAssetLoads(true);
  Entity* owner = waiting->CreateInstance(0);

  Texture* texture = Seam()->Acquire("/textures/brick.bmp", owner);
  ASSERT_NE(nullptr, texture);
  EXPECT_FALSE(Seam()->IsLoaded(texture));
  int width = -1, height = -1;
  Seam()->GetFrameSize(texture, &width, &height);
  EXPECT_EQ(0, width);
  EXPECT_EQ(0, height);
  Entity* sheet = Seam()->FindSheetById(texture, Seam()->GetFirstSheetId(texture));
  ASSERT_NE(nullptr, sheet);
  Gfx* gfx = Gfx::GetInstance();
  EXPECT_EQ(gfx->GetWhiteTexture(), Seam()->GetSheetTextureBuffer(sheet, 0));
  EXPECT_EQ(gfx->GetFlatNormalTexture(), Seam()->GetSheetTextureBuffer(sheet, 2));

  m_textures->Manager().LoadStreamDataNow(texture, false);
  EXPECT_TRUE(Seam()->IsLoaded(texture));
  Seam()->GetFrameSize(texture, &width, &height);
  EXPECT_EQ(16, width);
  EXPECT_EQ(8, height);
  // Each kind reaches the frame's own map or the default the frame borrows.
  const struct {
    int kind;
    TextureBuffer* expected;
  } kinds[] = {
      {0, texture->GetFrameWord(0, TextureFrameRecord::WORD_COLOR)},
      {1, texture->GetFrameWord(0, TextureFrameRecord::WORD_COLOR)},
      {2, texture->GetFrameWord(0, TextureFrameRecord::WORD_NORMAL)},
      {3, gfx->GetWhiteTexture()},
      {5, gfx->GetBlackTexture()},
      {7, gfx->GetBlackTexture()},
      {9, nullptr},
      {-1, nullptr},
  };
  ASSERT_TRUE(texture->IsFrameWordOwned(0, TextureFrameRecord::WORD_COLOR));
  ASSERT_TRUE(texture->IsFrameWordOwned(0, TextureFrameRecord::WORD_NORMAL));
  for (const auto& k : kinds) EXPECT_EQ(k.expected, Seam()->GetSheetTextureBuffer(sheet, k.kind)) << k.kind;
  TextureBuffer* colour = static_cast<TextureBuffer*>(Seam()->GetSheetTextureBuffer(sheet, 0));
  ASSERT_NE(nullptr, colour);
  EXPECT_EQ(16, colour->GetWidth());
  TextureBuffer* normal = static_cast<TextureBuffer*>(Seam()->GetSheetTextureBuffer(sheet, 2));
  ASSERT_NE(nullptr, normal);
  EXPECT_NE(gfx->GetFlatNormalTexture(), normal);
  EXPECT_EQ(8, normal->GetHeight());

  Seam()->Release(texture, owner);
  DeleteEntity(owner);
  delete waiting;
}

TEST_F(SceneTexturesTest, SheetsAreFoundByTheirIdsTheFirstOneFirst) {
  TextureAssetRecipe recipe;
  recipe.path = "/textures/moss.bmp";
  recipe.sheetIds = {77, -3, 0x123456789ll};
  ASSERT_TRUE(m_textures->Write(recipe));
  Texture* texture = Seam()->Acquire("/textures/moss.bmp", m_owner);
  ASSERT_NE(nullptr, texture);
  EXPECT_EQ(77u, Seam()->GetFirstSheetId(texture));
  Book* book = texture->GetBook();
  ASSERT_EQ(3, book->GetSheetCount());
  for (int i = 0; i < 3; ++i) {
    Entity* sheet = Seam()->FindSheetById(texture, static_cast<uint64_t>(recipe.sheetIds[i]));
    EXPECT_EQ(book->GetSheet(i), sheet) << i;
    EXPECT_EQ(static_cast<uint64_t>(recipe.sheetIds[i]), Seam()->GetSheetId(sheet)) << i;
  }
  EXPECT_EQ(nullptr, Seam()->FindSheetById(texture, 78));
  EXPECT_EQ(nullptr, Seam()->FindSheetById(texture, 0));
  // Entities that are no sheets have no id, type or texture.
  EXPECT_EQ(0u, Seam()->GetSheetId(m_other));
  EXPECT_EQ(0, Seam()->GetSheetRenderType(m_other));
  EXPECT_EQ(nullptr, Seam()->GetSheetTexture(m_other));
  EXPECT_EQ(nullptr, Seam()->GetSheetTextureBuffer(m_other, 0));

  // The first sheet gone, the next one is first; an empty book has none.
  book->DeleteSheet(book->GetSheet(0));
  EXPECT_EQ(static_cast<uint64_t>(-3), Seam()->GetFirstSheetId(texture));
  EXPECT_EQ(nullptr, Seam()->FindSheetById(texture, 77));
  while (book->GetSheetCount() > 0) book->DeleteSheet(book->GetSheet(0));
  EXPECT_EQ(0u, Seam()->GetFirstSheetId(texture));
  Seam()->Release(texture, m_owner);
}

TEST_F(SceneTexturesTest, TheColourMapsAlphaSetsFlagBitZero) {
  TextureAssetRecipe opaque;
  opaque.path = "/textures/opaque.bmp";
  TextureAssetRecipe glass;
  glass.path = "/textures/glass.bmp";
  glass.alpha = true;
  ASSERT_TRUE(m_textures->Write(opaque));
  ASSERT_TRUE(m_textures->Write(glass));
  Texture* plain = Seam()->Acquire(opaque.path, m_owner);
  Texture* seeThrough = Seam()->Acquire(glass.path, m_owner);
  ASSERT_NE(nullptr, plain);
  ASSERT_NE(nullptr, seeThrough);
  TextureSheet* plainSheet = CastToTextureSheet(plain->GetBook()->GetSheet(0));
  TextureSheet* glassSheet = CastToTextureSheet(seeThrough->GetBook()->GetSheet(0));
  ASSERT_NE(nullptr, plainSheet);
  ASSERT_NE(nullptr, glassSheet);
  EXPECT_EQ(0u, Seam()->GetSheetColorTextureFlags(plainSheet));
  EXPECT_EQ(1u, Seam()->GetSheetColorTextureFlags(glassSheet));
  EXPECT_EQ(0u, Seam()->GetSheetColorTextureFlags(m_other));
  // A sheet whose colour slot names the glass texture takes its flag and
  // shows the glass texture; its other maps stay its own texture's.
  plainSheet->SetMapOverride(MAPSLOT_DIFFUSE, glass.path);
  EXPECT_EQ(1u, Seam()->GetSheetColorTextureFlags(plainSheet));
  EXPECT_EQ(AsEntity(seeThrough), Seam()->GetSheetTexture(plainSheet));
  EXPECT_EQ(seeThrough->GetBuffer(0, 0), Seam()->GetSheetTextureBuffer(plainSheet, 0));
  EXPECT_EQ(plain->GetBuffer(2, 0), Seam()->GetSheetTextureBuffer(plainSheet, 2));
  EXPECT_EQ(AsEntity(seeThrough), Seam()->GetSheetTexture(glassSheet));
  plainSheet->SetMapOverride(MAPSLOT_DIFFUSE, "");
  EXPECT_EQ(0u, Seam()->GetSheetColorTextureFlags(plainSheet));
  EXPECT_EQ(AsEntity(plain), Seam()->GetSheetTexture(plainSheet));
  Seam()->Release(plain, m_owner);
  Seam()->Release(seeThrough, m_owner);
}

TEST_F(SceneTexturesTest, TheRenderTypeIsTheSheets) {
  TextureAssetRecipe recipe;
  recipe.path = "/textures/sky.bmp";
  recipe.sheetIds = {5, 6};
  ASSERT_TRUE(m_textures->Write(recipe));
  Texture* texture = Seam()->Acquire(recipe.path, m_owner);
  ASSERT_NE(nullptr, texture);
  TextureSheet* sky = TextureAssetKit::FindSheet(texture, 6);
  ASSERT_NE(nullptr, sky);
  EXPECT_EQ(RENDERTYPE_STANDARD, Seam()->GetSheetRenderType(sky));
  sky->SetRenderType(RENDERTYPE_SKYBOX);
  EXPECT_EQ(kSheetRenderTypeSkyBox, Seam()->GetSheetRenderType(sky));
  EXPECT_EQ(RENDERTYPE_STANDARD, Seam()->GetSheetRenderType(TextureAssetKit::FindSheet(texture, 5)));
  Seam()->Release(texture, m_owner);
}

// A path without a file gives the placeholder: loaded, one frame whose
// colour map is the device's missing-texture texture (the second one for
// the placeholder's own file name), with the placeholder's size.
TEST_F(SceneTexturesTest, APathWithoutAFileGivesThePlaceholder) {
  Gfx* gfx = Gfx::GetInstance();
  const struct {
    const char* path;
    TextureBuffer* colour;
  } cases[] = {{"/textures/nothing.bmp", gfx->GetDefaultTexture(0)},
               {"/textures/pinkyellowcheckers.bmp", gfx->GetDefaultTexture(1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_NE(nullptr, c.colour);
    Texture* texture = Seam()->Acquire(c.path, m_owner);
    ASSERT_NE(nullptr, texture);
    EXPECT_TRUE(texture->IsMissing());
    EXPECT_STREQ(c.path, Seam()->GetPath(texture));
    EXPECT_TRUE(Seam()->IsLoaded(texture));
    int width = 0, height = 0;
    Seam()->GetFrameSize(texture, &width, &height);
    EXPECT_EQ(c.colour->GetWidth(), width);
    EXPECT_EQ(c.colour->GetHeight(), height);
    Entity* sheet = Seam()->FindSheetById(texture, Seam()->GetFirstSheetId(texture));
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(c.colour, Seam()->GetSheetTextureBuffer(sheet, 0));
    EXPECT_EQ(gfx->GetWhiteTexture(), Seam()->GetSheetTextureBuffer(sheet, 4));
    EXPECT_EQ(1u, texture->GetRefCount());
    Seam()->Release(texture, m_owner);
    EXPECT_EQ(nullptr, m_textures->Find(c.path));
  }
}

}  // namespace
