/*
 * Checks the map that gives each mesh of a set of models its texture sheet. A rebuild walks the
 * models, enters the first sheet of each mesh's texture under a packed key, and then applies the
 * choices from a description or, without one, from the legacy text. The fixture builds small
 * models from source and loads textures whose books hold known sheet ids, so a test can compare
 * sheet pointers directly. Setting either text empties the map, so a rebuild has to follow before
 * sheets can be read or changed.
 */
#include "kernel/scenegraph/texturesheetmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "tests/support/helpermodels.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

namespace {

// Model 0: pivot 0 draws "/data/grass.dds" at LOD 0; pivot 1 grass and
// "/data/Stone.dds" at LOD 0 and grass at LOD 1; pivot 2 "/data/rock.dds" at
// LODs 0 and 1. Model 1 (when used): one pivot with one rock mesh. rock's
// book holds ids 1 (first), 5 and -3; grass's 7 and 8; Stone's 11 and 5.
// The models are model resources built from source in the kit's asset
// manager, reached through the asset system's model resources.
class TextureSheetMapTest : public ::testing::Test {
protected:
  // The order matters: the script kit comes first, the textures exist before the models that name
  // them, and ModelRes is registered before BuildModel creates instances of it.
  void SetUp() override {
    m_scripts.reset(new ScriptKit());
    m_textures.reset(new TextureAssetKit());
    m_rock = Load("/data/rock.dds", {1, 5, -3});
    m_grass = Load("/data/grass.dds", {7, 8});
    m_stone = Load("/data/Stone.dds", {11, 5});
    ASSERT_NE(nullptr, m_rock);
    ASSERT_NE(nullptr, m_grass);
    ASSERT_NE(nullptr, m_stone);
    // Proves that the sheets used in the tests exist. Without this, a failed lookup would give
    // null and could equal a null from the map, letting a comparison pass for the wrong reason.
    for (Entity* sheet : {Rock(1), Rock(5), Rock(-3), Grass(7), Grass(8), Stone(11), Stone(5)})
      ASSERT_NE(nullptr, sheet);

    ASSERT_NE(nullptr, ModelRes::Register());
    m_model = BuildModel("/data/field.model", 1,
                         {{{0, "/data/grass.dds"}},
                          {{0, "/data/grass.dds"}, {0, "/data/Stone.dds"}, {1, "/data/grass.dds"}},
                          {{0, "/data/rock.dds"}, {1, "/data/rock.dds"}}});
    m_second = BuildModel("/data/boulder.model", 0, {{{0, "/data/rock.dds"}}});
    ASSERT_NE(nullptr, m_model);
    ASSERT_NE(nullptr, m_second);
    // Mesh indices start again for each LOD: pivot 1 has two meshes at LOD 0, and its third one is
    // mesh 0 of LOD 1. Finding Stone as mesh 1 also confirms that the model resolved its texture
    // to the loaded asset.
    ASSERT_EQ(2, m_model->GetNumMeshes(1, 0));
    ASSERT_EQ(m_stone, m_model->GetMeshTexture(1, 0, 1, 0));
    // The gap in the middle is deliberate. It lets the tests show that an entry without a resource
    // is skipped but still counts in the numbering, so the boulder has model index 2.
    m_entries[0] = m_model;
    m_entries[1] = nullptr;
    m_entries[2] = m_second;
  }
  // The assets are deleted while ModelRes is still registered and the manager still exists. The
  // check for null covers a SetUp that stopped early, since TearDown runs then too. The script kit
  // goes last because it was made first.
  void TearDown() override {
    if (m_textures) m_textures->Manager().DeleteAllAssets();
    ModelRes::Unregister();
    m_textures.reset();
    m_scripts.reset();
  }

  // A loaded model resource of pivots whose meshes are (level, texture):
  // each a box drawing that texture.
  static ModelRes* BuildModel(const char* path, int maxLod,
                              const std::vector<std::vector<std::pair<int, const char*>>>& pivots) {
    // Instances are made through the entity type, and null is returned when creation or loading
    // fails, which SetUp turns into a failed assertion.
    ModelRes* model = CastToModelRes(ModelRes::s_type->CreateInstance(0));
    if (!model) return nullptr;
    model->SetName(path);
    ModelSource source;
    source.modelName = path;
    source.maxLodIndex = maxLod;
    source.pivots.Resize(static_cast<int>(pivots.size()));
    for (size_t p = 0; p < pivots.size(); ++p) {
      ModelSourcePivot& pivot = source.pivots[static_cast<int>(p)];
      pivot.name = ("pivot" + std::to_string(p)).c_str();
      // Ids start at 1 and the parent id is the previous pivot's id, so the pivots form a chain:
      // pivot 2 has id 3 and parent 2. The first has parent 0, an id that no pivot here has.
      pivot.id = static_cast<int32_t>(p) + 1;
      pivot.parentId = static_cast<int32_t>(p);
      for (const auto& entry : pivots[p]) {
        ModelSourceMesh mesh;
        mesh.materialName = entry.second;
        mesh.geometry = MakeHelperVolumeGeometry(2);
        // The texture path doubles as the material name, and it is the text that descriptions are
        // matched against, including its upper and lower case.
        mesh.textureNames.PushBack(Str(entry.second));
        mesh.lod = entry.first;
        pivot.meshes.PushBack(mesh);
      }
    }
    if (!model->LoadFromSource(source)) return nullptr;
    model->SetLoadedFrom(1, 0);  // as the asset manager marks a loaded source
    return model;
  }

  // The order of the ids counts: the first becomes the sheet a mesh gets when no text chooses
  // another, so rock falls back to 1, grass to 7 and Stone to 11.
  Texture* Load(const char* path, std::vector<int64_t> ids) {
    TextureAssetRecipe recipe;
    recipe.path = path;
    recipe.sheetIds = ids;
    return m_textures->Load(recipe);
  }
  // Looks the sheet up by id in the rock texture's book; like the two helpers below it needs SetUp
  // to have loaded the texture.
  Entity* Rock(int64_t id) const { return TextureAssetKit::FindSheet(m_rock, id); }
  Entity* Grass(int64_t id) const { return TextureAssetKit::FindSheet(m_grass, id); }
  Entity* Stone(int64_t id) const { return TextureAssetKit::FindSheet(m_stone, id); }

  // Covers only the field model. The result points into m_entries instead of copying it, so it is
  // valid only as long as the fixture.
  SheetModels OneModel() const { return SheetModels{m_entries, 1}; }
  SheetModels ThreeEntries() const { return SheetModels{m_entries, 3}; }
  // Copies the text into a std::string at once, because the returned string is a temporary that
  // ends with the statement.
  std::string Description(const SheetModels& models) {
    return m_map.GetTextureSheetsDescription(models).CStr();
  }

  std::unique_ptr<ScriptKit> m_scripts;
  std::unique_ptr<TextureAssetKit> m_textures;
  Texture* m_rock = nullptr;
  Texture* m_grass = nullptr;
  Texture* m_stone = nullptr;
  ModelRes* m_model = nullptr;
  ModelRes* m_second = nullptr;
  ModelRes* m_entries[3];
  TextureSheetMap m_map;
};

// The model takes the highest byte, then pivot, LOD and mesh, so 1, 2, 3, 4 pack to 0x01020304 and
// keys sort by model first. Each index keeps only its low 8 bits: model 256 and pivot 257 become 0
// and 1, the same key as model 0 and pivot 1.
TEST(TextureSheetKeyTest, PacksEachIndexAsOneByte) {
  struct Case {
    int model, pivot, lod, mesh;
    uint32_t key;
  } cases[] = {
      {0, 0, 0, 0, 0u},           {1, 2, 3, 4, 0x01020304u}, {255, 255, 255, 255, 0xFFFFFFFFu},
      {0, 2, 1, 0, 0x00020100u}, {256, 257, 0, 0, 0x00010000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key, TextureSheetMap::MakeSheetKey(c.model, c.pivot, c.lod, c.mesh)) << c.model << "," << c.pivot;
    int model, pivot, lod, mesh;
    // Splitting can't restore an index above 255, so the result is compared with the masked input.
    // Packing the split parts again must still give the same key.
    TextureSheetMap::SplitSheetKey(c.key, &model, &pivot, &lod, &mesh);
    EXPECT_EQ(c.key, TextureSheetMap::MakeSheetKey(model, pivot, lod, mesh));
    EXPECT_EQ(c.model & 0xFF, model);
    EXPECT_EQ(c.mesh & 0xFF, mesh);
  }
}

// The field model gives six keys, one for pivot 0, three for pivot 1 and two for pivot 2. The
// boulder gives the seventh and the null entry none.
TEST_F(TextureSheetMapTest, RebuildHoldsOneKeyPerMeshWithTheFirstSheet) {
  ASSERT_TRUE(m_map.RebuildSheetMap(ThreeEntries()));
  const auto& map = m_map.GetMap();
  ASSERT_EQ(7, map.GetCount());
  EXPECT_EQ(70, map.GetMemoryCategory());
  // Strictly rising keys show both that the map is sorted and that no key occurs twice.
  for (int i = 1; i < map.GetCount(); ++i) EXPECT_LT(map.GetKey(i - 1), map.GetKey(i));
  EXPECT_EQ(Grass(7), m_map.GetTextureSheet(0, 0, 0, 0));
  EXPECT_EQ(Stone(11), m_map.GetTextureSheet(0, 1, 0, 1));
  EXPECT_EQ(Rock(1), m_map.GetTextureSheet(0, 2, 1, 0));
  EXPECT_EQ(Rock(1), m_map.GetTextureSheet(2, 0, 0, 0));
  // Three different misses all read as null: an entry without a resource, a LOD the pivot has no
  // mesh for, and a mesh index one past the end.
  EXPECT_EQ(nullptr, m_map.GetTextureSheet(1, 0, 0, 0));
  EXPECT_EQ(nullptr, m_map.GetTextureSheet(0, 0, 1, 0));
  EXPECT_EQ(nullptr, m_map.GetTextureSheet(0, 1, 0, 2));
}

// A version 1 group is model, pivot, texture and sheet id. It names no LOD, so the single group
// sets rock's sheet 5 at LOD 0 and LOD 1 alike.
TEST_F(TextureSheetMapTest, VersionOneGroupMapsEveryLodAndReadsBackAsVersionTwo) {
  m_map.SetDescription("1,0,2,/data/rock.dds,5,");
  ASSERT_TRUE(m_map.RebuildSheetMap(OneModel()));
  EXPECT_EQ(Rock(5), m_map.GetTextureSheet(0, 2, 0, 0));
  EXPECT_EQ(Rock(5), m_map.GetTextureSheet(0, 2, 1, 0));
  EXPECT_EQ(Grass(7), m_map.GetTextureSheet(0, 1, 1, 0));
  // The description comes back in version 2 form, whose groups add the LOD after the pivot. It
  // lists every mesh of the map, including those still on their first sheet, in key order and with
  // the version written once at the front.
  EXPECT_EQ("2,0,0,0,/data/grass.dds,7,0,1,0,/data/grass.dds,7,"
            "0,1,0,/data/Stone.dds,11,0,1,1,/data/grass.dds,7,"
            "0,2,0,/data/rock.dds,5,0,2,1,/data/rock.dds,5,",
            Description(OneModel()));
}

// Version 1 needs the path exactly as the texture spells it, and version 2 accepts other case. A
// group that matches nothing leaves the first sheet in place, so Rock(1) and Stone(11) mark the
// failed matches. In the last case the group names LOD 1 and therefore leaves LOD 0 alone.
TEST_F(TextureSheetMapTest, VersionTwoIgnoresCaseAndVersionOneDoesNot) {
  struct Case {
    const char* description;
    Entity* rockSheet;     // pivot 2, LOD 0
    Entity* stoneSheet;    // pivot 1, LOD 0, mesh 1
  } cases[] = {
      {"1,0,2,/DATA/ROCK.DDS,5,", Rock(1), Stone(11)},
      {"1,0,1,/data/stone.dds,5,", Rock(1), Stone(11)},
      {"1,0,1,/data/Stone.dds,5,", Rock(1), Stone(5)},
      {"2,0,2,0,/DATA/ROCK.DDS,5,", Rock(5), Stone(11)},
      {"2,0,1,0,/data/stone.dds,5,", Rock(1), Stone(5)},
      {"2,0,2,1,/data/rock.dds,5,", Rock(1), Stone(11)},
  };
  for (const Case& c : cases) {
    // A new map for each case keeps the choices of one description from reaching the next.
    TextureSheetMap map;
    map.SetDescription(c.description);
    ASSERT_TRUE(map.RebuildSheetMap(OneModel()));
    EXPECT_EQ(c.rockSheet, map.GetTextureSheet(0, 2, 0, 0)) << c.description;
    EXPECT_EQ(c.stoneSheet, map.GetTextureSheet(0, 1, 0, 1)) << c.description;
  }
}

// A group that can't be applied is passed over and the rebuild still succeeds, leaving rock on
// sheet 1. A malformed number reads as 0, which has different effects: as a model index it names
// the field model, so the group works, but as a sheet id it finds nothing among 1, 5 and -3.
TEST_F(TextureSheetMapTest, UnknownIdsMissingPartsAndBadNumbersAreHandled) {
  struct Case {
    const char* description;
    Entity* sheet;  // model 0, pivot 2, LOD 1
  } cases[] = {
      {"2,0,2,1,/data/rock.dds,99,", Rock(1)},   // no such id: the first sheet
      {"2,0,2,1,/data/rock.dds,-3,", Rock(-3)},  // signed ids
      {"2,0,2,1,/data/rock.dds,5", Rock(5)},     // no closing comma
      {"2,0,2,1,/data/rock.dds,", Rock(1)},      // incomplete group
      {"2,0,3,1,/data/rock.dds,5,", Rock(1)},    // no pivot 3
      {"2,0,2,2,/data/rock.dds,5,", Rock(1)},    // no LOD 2
      {"2,1,2,1,/data/rock.dds,5,", Rock(1)},    // entry 1 has no resource
      {"2,7,2,1,/data/rock.dds,5,", Rock(1)},    // no entry 7
      {"3,0,2,1,/data/rock.dds,5,", Rock(1)},    // unknown version
      {"2,x,2,1,/data/rock.dds,5,", Rock(5)},    // a malformed number reads as 0
      {"2,0,2,1,/data/rock.dds,five,", Rock(1)},  // id 0: not in the book
  };
  for (const Case& c : cases) {
    TextureSheetMap map;
    map.SetDescription(c.description);
    ASSERT_TRUE(map.RebuildSheetMap(ThreeEntries()));
    EXPECT_EQ(c.sheet, map.GetTextureSheet(0, 2, 1, 0)) << c.description;
    // The keys come from the models alone, so a faulty description neither adds nor removes any of
    // the seven.
    EXPECT_EQ(7, map.GetMap().GetCount()) << c.description;
  }
}

// Index 2 is the position in the entry array with the null entry counted, not the second model
// that exists. Rock in model 0 keeps its first sheet although both models draw the same texture.
TEST_F(TextureSheetMapTest, SecondModelEntryIsAddressedByItsIndex) {
  m_map.SetDescription("2,2,0,0,/data/rock.dds,5,");
  ASSERT_TRUE(m_map.RebuildSheetMap(ThreeEntries()));
  EXPECT_EQ(Rock(5), m_map.GetTextureSheet(2, 0, 0, 0));
  EXPECT_EQ(Rock(1), m_map.GetTextureSheet(0, 2, 0, 0));
  // A version 2 text is returned as it was set as long as no sheet has been changed; it isn't
  // expanded to all seven meshes.
  EXPECT_EQ("2,2,0,0,/data/rock.dds,5,", Description(ThreeEntries()));
}

// The description text is dropped only when a sheet is really replaced. After that the text is
// made from the map, so it can't go on naming the old choice.
TEST_F(TextureSheetMapTest, SettingASheetClearsTheDescriptionAndAMissingKeyChangesNothing) {
  m_map.SetDescription("2,0,2,0,/data/rock.dds,5,");
  ASSERT_TRUE(m_map.RebuildSheetMap(OneModel()));
  EXPECT_EQ("2,0,2,0,/data/rock.dds,5,", Description(OneModel()));

  // Pivot 3 doesn't exist and model 1 lies outside the single entry, so neither key is in the map.
  // Both calls report false, add no key and keep the text.
  EXPECT_FALSE(m_map.SetTextureSheet(0, 3, 0, 0, Grass(8)));
  EXPECT_FALSE(m_map.SetTextureSheet(1, 0, 0, 0, Grass(8)));
  EXPECT_EQ("2,0,2,0,/data/rock.dds,5,", Description(OneModel()));
  EXPECT_EQ(6, m_map.GetMap().GetCount());

  // The new text has to carry the earlier choice too: rock stays at 5 for LOD 0 and at 1 for LOD
  // 1, next to grass 8 on pivot 0.
  EXPECT_TRUE(m_map.SetTextureSheet(0, 0, 0, 0, Grass(8)));
  EXPECT_EQ(Grass(8), m_map.GetTextureSheet(0, 0, 0, 0));
  EXPECT_EQ("2,0,0,0,/data/grass.dds,8,0,1,0,/data/grass.dds,7,"
            "0,1,0,/data/Stone.dds,11,0,1,1,/data/grass.dds,7,"
            "0,2,0,/data/rock.dds,5,0,2,1,/data/rock.dds,1,",
            Description(OneModel()));
}

// A legacy group is only pivot, texture and sheet id, with no version in front and no model index.
// Here it is applied to model 0, and like version 1 it covers all LODs of the pivot.
TEST_F(TextureSheetMapTest, LegacyTextAppliesOnlyWithoutADescription) {
  m_map.SetLegacyText("2,/data/rock.dds,5,1,/data/Stone.dds,5,");
  EXPECT_EQ(0, m_map.GetMap().GetCount());
  ASSERT_TRUE(m_map.RebuildSheetMap(OneModel()));
  EXPECT_EQ(Rock(5), m_map.GetTextureSheet(0, 2, 0, 0));
  EXPECT_EQ(Rock(5), m_map.GetTextureSheet(0, 2, 1, 0));
  EXPECT_EQ(Stone(5), m_map.GetTextureSheet(0, 1, 0, 1));
  // The description was regenerated from the map the legacy text made.
  EXPECT_EQ("2,0,0,0,/data/grass.dds,7,0,1,0,/data/grass.dds,7,"
            "0,1,0,/data/Stone.dds,5,0,1,1,/data/grass.dds,7,"
            "0,2,0,/data/rock.dds,5,0,2,1,/data/rock.dds,5,",
            Description(OneModel()));

  // The description replaces the legacy text as a whole, not group by group. It says nothing about
  // rock, and still the legacy choice of sheet 5 isn't used.
  TextureSheetMap both;
  both.SetLegacyText("2,/data/rock.dds,5,");
  both.SetDescription("2,0,0,0,/data/grass.dds,8,");
  ASSERT_TRUE(both.RebuildSheetMap(OneModel()));
  EXPECT_EQ(Rock(1), both.GetTextureSheet(0, 2, 0, 0));
  EXPECT_EQ(Grass(8), both.GetTextureSheet(0, 0, 0, 0));

  // Legacy paths are matched with their case, so the first group fails. The second has the right
  // path but names pivot 9, which doesn't exist, and rock stays on its first sheet.
  TextureSheetMap wrongCase;
  wrongCase.SetLegacyText("2,/DATA/ROCK.DDS,5,9,/data/rock.dds,5,");
  ASSERT_TRUE(wrongCase.RebuildSheetMap(OneModel()));
  EXPECT_EQ(Rock(1), wrongCase.GetTextureSheet(0, 2, 0, 0));
}

// Emptying the map keeps stale sheets from being read against a new text. SetTextureSheet only
// replaces existing keys, so in this state it fails, and the pending description survives to take
// effect at the rebuild.
TEST_F(TextureSheetMapTest, SettingATextEmptiesTheMapUntilTheNextRebuild) {
  ASSERT_TRUE(m_map.RebuildSheetMap(OneModel()));
  ASSERT_EQ(6, m_map.GetMap().GetCount());
  m_map.SetDescription("2,0,0,0,/data/grass.dds,8,");
  EXPECT_EQ(0, m_map.GetMap().GetCount());
  EXPECT_EQ(nullptr, m_map.GetTextureSheet(0, 0, 0, 0));
  EXPECT_FALSE(m_map.SetTextureSheet(0, 0, 0, 0, Grass(7)));
  ASSERT_TRUE(m_map.RebuildSheetMap(OneModel()));
  EXPECT_EQ(Grass(8), m_map.GetTextureSheet(0, 0, 0, 0));
}

// Having no resource is not an error: the rebuild returns true with an empty map. The description
// is kept, so the choices aren't lost when a rebuild happens before the model is there.
TEST_F(TextureSheetMapTest, NoModelResourceAppliesNothing) {
  ModelRes* none[1] = {nullptr};
  m_map.SetDescription("2,0,2,0,/data/rock.dds,5,");
  ASSERT_TRUE(m_map.RebuildSheetMap(SheetModels{none, 1}));
  EXPECT_EQ(0, m_map.GetMap().GetCount());
  EXPECT_EQ("2,0,2,0,/data/rock.dds,5,", Description(SheetModels{none, 1}));
}

}  // namespace
