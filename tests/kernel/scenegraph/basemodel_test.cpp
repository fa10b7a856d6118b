/*
 * Checks how a BaseModel keeps its list of model resources, the texture sheet chosen for its
 * meshes, and the settings it hands to its render instances. A fixture builds one small model in
 * memory, and the tests drive a BaseModel through script properties and messages as well as direct
 * calls, then read back its state, the crate's user list or the log. The sheet choices are checked
 * two ways: by lookup and as the comma-separated description text. Texture kit, model type and
 * crate must be set up in that order and are taken down with the nodes first.
 */
#include "kernel/scenegraph/basemodel.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/sheet.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/textureassetkit.h"

namespace {

// The triangle (0, 0, 0), (3, 0, 0), (3, 4, 0): a mesh of it has a box of
// diagonal 5.
MeshGeometry* CrateTriangle() {
  // The box measures 3 by 4 by 0, so its diagonal is 5. Half of that, 2.5, is what the view
  // distance test adds to the LOD range.
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  geometry->AddVertices(3);
  const Vector4 normal(0, 0, 1, 0);
  geometry->SetVertex(0, Vector4(0, 0, 0, 1), normal, 0, 0);
  geometry->SetVertex(1, Vector4(3, 4, 0, 1), normal, 0, 0);
  geometry->SetVertex(2, Vector4(3, 0, 0, 1), normal, 0, 0);
  for (int i = 0; i < 3; ++i) geometry->SetIndex(i, static_cast<uint16_t>(i));
  return geometry;
}

// "/data/crate.model": a loaded model resource built from source in the
// kit's asset manager; two pivots; pivot 0 one "/data/wood.dds" mesh at LOD
// 0, pivot 1 two wood meshes at LOD 0 (the second hidden, so that the
// builder keeps it apart); each mesh the crate triangle; LOD range end 95.
// wood's book: ids 1, 2; sheet 2 draws "/data/varnish.dds" as its colour
// map. The fixture holds a reference of its own to the crate.
class BaseModelTest : public SceneFixture {
protected:
  // The crate's meshes name wood by its path, so wood is loaded before the crate is built, and
  // ModelRes must be registered before BuildCrate can create an instance from its type.
  void SetUp() override {
    SceneFixture::SetUp();
    m_textures.reset(new TextureAssetKit());
    TextureAssetRecipe wood;
    wood.path = "/data/wood.dds";
    wood.sheetIds = {1, 2};
    TextureAssetRecipe varnish;
    varnish.path = "/data/varnish.dds";
    varnish.alpha = true;
    m_wood = m_textures->Load(wood);
    ASSERT_NE(nullptr, m_wood);
    // Varnish is written but not loaded here; sheet 2 refers to it by path alone.
    ASSERT_TRUE(m_textures->Write(varnish));
    m_sheetA = TextureAssetKit::FindSheet(m_wood, 1);
    m_sheetB = TextureAssetKit::FindSheet(m_wood, 2);
    ASSERT_NE(nullptr, m_sheetA);
    ASSERT_NE(nullptr, m_sheetB);
    // Sheet 2 draws the varnish's colour map, which has alpha.
    CastToTextureSheet(m_sheetB)->SetMapOverride(MAPSLOT_DIFFUSE, varnish.path);
    ASSERT_NE(nullptr, ModelRes::Register());
    m_crate = BuildCrate();
    ASSERT_NE(nullptr, m_crate);
    // The tests address mesh 1 of pivot 1. Had the builder merged the two wood meshes, that index
    // would not exist and the sheet map would hold fewer than three entries.
    ASSERT_EQ(2, m_crate->GetNumMeshes(1, 0));
    // This reference lets tests go on reading m_crate after a model has let go of it.
    m_crate->AddRef();
  }
  // Nodes go first because models hold references to the crate, and the assets are deleted while
  // their type is still registered. GoogleTest runs this even when an assertion stopped SetUp,
  // hence the null check.
  void TearDown() override {
    DeleteAllNodes();
    if (m_textures) m_textures->Manager().DeleteAllAssets();
    ModelRes::Unregister();
    m_textures.reset();
    SceneFixture::TearDown();
  }

  // Needs ModelRes registered and returns null if the instance cannot be created or the source
  // does not load.
  static ModelRes* BuildCrate() {
    ModelRes* crate = CastToModelRes(ModelRes::s_type->CreateInstance(0));
    if (!crate) return nullptr;
    crate->SetName("/data/crate.model");
    ModelSource source;
    source.modelName = "/data/crate.model";
    source.pivots.Resize(2);
    for (int p = 0; p < 2; ++p) {
      source.pivots[p].name = p == 0 ? "body" : "lid";
      source.pivots[p].id = p + 1;
      // Ids start at 1, so the body has id 1 and parent 0, which matches no pivot, while the lid
      // has id 2 and parent 1, the body.
      source.pivots[p].parentId = p;
      // The bound k <= p gives pivot 0 one mesh and pivot 1 two, three in all.
      for (int k = 0; k <= p; ++k) {
        ModelSourceMesh mesh;
        mesh.materialName = "wood";
        mesh.geometry = CrateTriangle();
        mesh.textureNames.PushBack(Str("/data/wood.dds"));
        mesh.hidden = k == 1;
        source.pivots[p].meshes.PushBack(mesh);
      }
    }
    if (!crate->LoadFromSource(source)) return nullptr;
    // As the asset manager marks a loaded source; the meshes are in memory.
    crate->SetLoadedFrom(1, 0);
    crate->SetStreamDataLoaded(true, false);
    crate->SetLodValue(0, 2, 0.0f);
    // The view distance test expects this 95 plus 2.5 from a model that uses the crate.
    crate->SetLodValue(0, 0, 95.0f);
    return crate;
  }
  // The crate's users with the references each holds (the fixture's own
  // reference records nobody).
  std::vector<std::pair<Entity*, uint32_t>> CrateUsers() const {
    std::vector<std::pair<Entity*, uint32_t>> users;
    for (int i = 0; i < m_crate->GetUserCount(); ++i)
      users.emplace_back(m_crate->GetUser(i).entity, m_crate->GetUser(i).count);
    return users;
  }

  BaseModel* MakeModel() { return Make<BaseModel>(BaseModel::s_type); }
  // Goes through the property looked up by name, so the test exercises the route by name and not a
  // C++ setter.
  static void SetText(Entity* e, const char* name, const char* value) {
    ValueCell cell = 0;
    SetCellText(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  static void SetNumber(Entity* e, const char* name, float value) {
    ValueCell cell = 0;
    SetCellFloat(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  // Message ids are looked up by the signature without its parameter names. A message with a
  // result leaves it in cell 0 and takes its arguments from cell 1 on; one without a result takes
  // them from cell 0. True means the message was dispatched, even if the handler then rejected its
  // arguments.
  static bool Send(Entity* e, const char* signature, ValueCell* cells) {
    return e->GetType()->DispatchMessage(
        e, static_cast<uint32_t>(GetMessageId(StripParameterNames(signature).CStr())), cells);
  }

  std::unique_ptr<TextureAssetKit> m_textures;
  Entity* m_sheetA = nullptr;
  Entity* m_sheetB = nullptr;
  Texture* m_wood = nullptr;
  ModelRes* m_crate = nullptr;
};

TEST_F(BaseModelTest, ANewModelHasOneEmptyEntryAndIndexesOutsideTheListGiveNull) {
  BaseModel* m = MakeModel();
  ValueCell cells[2] = {};
  ASSERT_TRUE(Send(m, "GetNumModelRes:integer", cells));
  EXPECT_EQ(1, GetCellInt(cells));
  for (int index : {0, 1, -1, 1000}) {
    // Cell 0 starts as a non-null pointer, so a null read back must have been written by the
    // handler.
    SetCellPointer(&cells[0], m);
    SetCellInt(&cells[1], index);
    ASSERT_TRUE(Send(m, "GetModelRes(index:integer):entity", cells));
    EXPECT_EQ(nullptr, GetCellPointer(cells)) << index;
  }
  SetText(m, "modelRes", "/data/crate.model");
  SetCellInt(&cells[1], 0);
  ASSERT_TRUE(Send(m, "GetModelRes(index:integer):entity", cells));
  EXPECT_EQ(static_cast<void*>(m_crate), GetCellPointer(cells));
  SetCellInt(&cells[1], 1);
  ASSERT_TRUE(Send(m, "GetModelRes(index:integer):entity", cells));
  EXPECT_EQ(nullptr, GetCellPointer(cells));
  ASSERT_TRUE(Send(m, "GetModelRes:entity", cells));
  EXPECT_EQ(static_cast<void*>(m_crate), GetCellPointer(cells));
  EXPECT_STREQ("/data/crate.model", m->GetModelResName());
}

TEST_F(BaseModelTest, ModelResClearsTheDescriptionAndTheModelListKeepsIt) {
  BaseModel* m = MakeModel();
  SetText(m, "modelRes", "/data/crate.model");
  // One entry for each mesh of the crate: one in pivot 0 and two in pivot 1.
  EXPECT_EQ(3, m->GetSheetMap().GetMap().GetCount());
  // After the leading 2 come groups of five: model, pivot, LOD, texture path and sheet id. This
  // one group gives sheet 2 to wood in model 0, pivot 1, LOD 0.
  SetText(m, "textureSheetsDescription", "2,0,1,0,/data/wood.dds,2,");
  EXPECT_EQ(m_sheetB, m->GetTextureSheet(0, 1, 0, 1));
  const char* names[] = {"/data/crate.model", "/data/missing.model"};
  m->SetModelResList(names, 2);
  EXPECT_EQ(2, m->GetNumModelRes());
  EXPECT_STREQ("/data/missing.model", m->GetModelName(1));
  // No file holds that model: the entry holds the asset manager's stand-in.
  ASSERT_NE(nullptr, m->GetModelRes(1));
  EXPECT_TRUE(m->GetModelRes(1)->IsMissing());
  EXPECT_STREQ("2,0,1,0,/data/wood.dds,2,", m->GetTextureSheetsDescription());
  // The description is dropped and the rebuilt map holds the default sheets
  // (the stand-in's mesh too).
  Texture* standInTexture = m->GetModelRes(1)->GetMeshTexture(0, 0, 0, 0);
  ASSERT_NE(nullptr, standInTexture);
  Sheet* standInSheet = standInTexture->GetBook()->GetSheet(0);
  ASSERT_NE(nullptr, standInSheet);
  // The path is the one entry 0 already has, yet setting it still drops the description.
  SetText(m, "modelRes", "/data/crate.model");
  EXPECT_EQ(m_sheetA, m->GetTextureSheet(0, 1, 0, 1));
  // The last group belongs to model 1, so setting modelRes replaced entry 0 and left the second
  // entry in the list. Pivot 1 has two equal groups because it has two meshes and the text carries
  // no mesh index.
  EXPECT_EQ(std::string("2,0,0,0,/data/wood.dds,1,0,1,0,/data/wood.dds,1,"
                        "0,1,0,/data/wood.dds,1,1,0,0,") +
                standInTexture->GetAssetName() + "," + std::to_string(standInSheet->GetUniqueID()) + ",",
            m->GetTextureSheetsDescription());
  // The crate was assigned three times by now, but the model must count as one user with one
  // reference, or repeated assignment would leak references.
  EXPECT_EQ((std::vector<std::pair<Entity*, uint32_t>>{{m, 1}}), CrateUsers());
  m->SetModelResList(nullptr, 0);
  // Clearing the list leaves one empty entry, as in a new model, and its name is null rather than
  // an empty string.
  EXPECT_EQ(1, m->GetNumModelRes());
  EXPECT_EQ(nullptr, m->GetModelName(0));
  EXPECT_TRUE(CrateUsers().empty());
}

TEST_F(BaseModelTest, LodFactorAndOverrideSetTheViewDistance) {
  BaseModel* m = MakeModel();
  EXPECT_EQ(0.0f, m->GetMaxViewDistance());
  SetText(m, "modelRes", "/data/crate.model");
  EXPECT_FLOAT_EQ(95.0f + 2.5f, m->GetMaxViewDistance());
  SetNumber(m, "geometryLodFactor", 0.0f);
  // The view distance is divided by this factor, so 0 is raised to 0.001 and cannot cause a
  // division by zero.
  EXPECT_FLOAT_EQ(0.001f, m->GetGeometryLodFactor());
  SetNumber(m, "geometryLodFactor", 2.0f);
  // 97.5 / 2 = 48.75: doubling the factor halves the distance.
  EXPECT_FLOAT_EQ(97.5f / 2.0f, m->GetMaxViewDistance());
  ValueCell cell = 0;
  SetCellInt(&cell, 2);
  m->SetProperty(GetPropertyId("geometryLodOverride"), &cell);
  EXPECT_EQ(2, m->GetGeometryLodOverride());
  // With the override set, 57312 takes the place of the crate's 97.5. The divisor is still the LOD
  // factor of 2, not the override, which happens to be 2 as well.
  EXPECT_FLOAT_EQ(57312.0f / 2.0f, m->GetMaxViewDistance());
}

TEST_F(BaseModelTest, RenderSettingsReachTheRenderInstances) {
  BaseModel* m = MakeModel();
  RenderInstanceSet* set = new RenderInstanceSet(m, false);
  set->AddRenderInstance(new RenderInstance());
  set->AddRenderInstance(new RenderInstance());
  // The instances are attached before the properties change, so the values below must be pushed to
  // existing instances.
  m->SetRenderInstances(set);
  SetNumber(m, "terrainAOGradient", 4.0f);
  ValueCell cell = 0;
  SetCellTruth(&cell, 1);
  m->SetProperty(GetPropertyId("useConstantAO"), &cell);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(4.0f, set->GetInstance(i)->terrainAOGradient);
    EXPECT_EQ(RenderInstance::kFlagConstantAmbient, set->GetInstance(i)->flags);
  }
  SetCellTruth(&cell, 0);
  m->SetProperty(GetPropertyId("useConstantAO"), &cell);
  EXPECT_EQ(0u, set->GetInstance(1)->flags);
  for (float value : {-1.0f, 0.25f, 3.0f}) {
    SetNumber(m, "opacity", value);
    // Opacity is clamped to 0..1: -1 gives 0, 0.25 stays and 3 gives 1.
    EXPECT_EQ(value < 0 ? 0.0f : (value > 1 ? 1.0f : value), m->GetOpacity());
  }
}

TEST_F(BaseModelTest, SheetMessagesCheckTheirEntitiesAndReachTheMatchingInstance) {
  BaseModel* m = MakeModel();
  SetText(m, "modelRes", "/data/crate.model");
  RenderInstanceSet* set = new RenderInstanceSet(m, false);
  // Pivot 0's mesh, then pivot 1's second mesh twice.
  for (int pivot : {0, 1, 1}) {
    RenderInstance* instance = new RenderInstance();
    // The pivot number doubles as the mesh index, giving mesh 0 of pivot 0 and mesh 1 of pivot 1.
    instance->mesh = m_crate->GetMesh(pivot, 0, pivot);
    set->AddRenderInstance(instance);
  }
  m->SetRenderInstances(set);
  EXPECT_STRNE("", m->GetTextureSheetsDescription());

  LogCapture log;
  ValueCell cells[5] = {};
  SetCellInt(&cells[0], 1);
  SetCellInt(&cells[1], 0);
  SetCellInt(&cells[2], 1);
  SetCellPointer(&cells[3], m);
  // The model itself is passed where a sheet belongs. The message still dispatches, but the
  // handler logs the mistake and leaves the sheet as it was.
  ASSERT_TRUE(Send(m, "SetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)", cells));
  EXPECT_EQ("[BaseModel] Call to SetTextureSheet on BaseModel should have a texture entity as the fourth parameter.\n",
            log.Text());
  EXPECT_EQ(m_sheetA, m->GetTextureSheet(0, 1, 0, 1));

  SetCellPointer(&cells[3], m_sheetB);
  ASSERT_TRUE(Send(m, "SetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)", cells));
  EXPECT_EQ(m_sheetB, m->GetTextureSheet(0, 1, 0, 1));
  EXPECT_EQ(nullptr, set->GetInstance(0)->sheet);
  EXPECT_EQ(m_sheetB, set->GetInstance(1)->sheet);
  EXPECT_EQ(RenderInstance::kFlagColorTextureBit0, set->GetInstance(1)->flags);
  // This instance draws the same mesh as instance 1 but stays without a sheet: the search ends at
  // the first match.
  EXPECT_EQ(nullptr, set->GetInstance(2)->sheet);
  EXPECT_STREQ("2,0,0,0,/data/wood.dds,1,0,1,0,/data/wood.dds,1,"
               "0,1,0,/data/wood.dds,2,",
               m->GetTextureSheetsDescription());

  // A mesh the model lacks changes nothing.
  SetCellInt(&cells[0], 0);
  SetCellInt(&cells[1], 1);
  // LOD 3 is the part the crate lacks; the cells read model 0, pivot 1, LOD 3, mesh 0. The count
  // of 3 below shows that no entry is added for it.
  SetCellInt(&cells[2], 3);
  SetCellInt(&cells[3], 0);
  SetCellPointer(&cells[4], m_sheetB);
  ASSERT_TRUE(Send(m, "SetTextureSheet(model:integer, pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)",
                   cells));
  EXPECT_EQ(3, m->GetSheetMap().GetMap().GetCount());
  EXPECT_STREQ("2,0,0,0,/data/wood.dds,1,0,1,0,/data/wood.dds,1,"
               "0,1,0,/data/wood.dds,2,",
               m->GetTextureSheetsDescription());

  // Cell 0 is left for the result, so model, pivot, LOD and mesh start at cell 1.
  ValueCell get[5] = {};
  SetCellInt(&get[1], 0);
  SetCellInt(&get[2], 1);
  SetCellInt(&get[3], 0);
  SetCellInt(&get[4], 1);
  ASSERT_TRUE(Send(m, "GetTextureSheet(model:integer, pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity", get));
  EXPECT_EQ(m_sheetB, GetCellPointer(get));

  // Every LOD and mesh of the pivot drawn with the texture.
  m->SetTextureSheetForTexture(0, 1, m_wood, m_sheetB);
  // Mesh 0 had sheet 1 until now, so the change comes from the call by texture. Pivot 0 draws the
  // same wood but keeps sheet 1, because the call named pivot 1.
  EXPECT_EQ(m_sheetB, m->GetTextureSheet(0, 1, 0, 0));
  EXPECT_EQ(m_sheetA, m->GetTextureSheet(0, 0, 0, 0));
}

}  // namespace
