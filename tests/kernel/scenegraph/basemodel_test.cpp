#include "kernel/scenegraph/basemodel.h"

#include <memory>
#include <string>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/fakemodelres.h"
#include "tests/support/logcapture.h"
#include "tests/support/textureassetkit.h"

namespace {

MeshBuffer* MeshHandle(int n) {
  static char storage[8];
  return reinterpret_cast<MeshBuffer*>(&storage[n]);
}

// "/data/crate.model": two pivots; pivot 0 one "/data/wood.dds" mesh at LOD
// 0, pivot 1 two wood meshes at LOD 0 (mesh buffers 1 and 2). wood's book:
// ids 1, 2; sheet 2 draws "/data/varnish.dds" as its colour map.
class BaseModelTest : public SceneFixture {
protected:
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
    ASSERT_TRUE(m_textures->Write(varnish));
    m_sheetA = TextureAssetKit::FindSheet(m_wood, 1);
    m_sheetB = TextureAssetKit::FindSheet(m_wood, 2);
    ASSERT_NE(nullptr, m_sheetA);
    ASSERT_NE(nullptr, m_sheetB);
    // Sheet 2 draws the varnish's colour map, which has alpha.
    CastToTextureSheet(m_sheetB)->SetMapOverride(MAPSLOT_DIFFUSE, varnish.path);
    m_crate = m_models.Add(2);
    FakeModelRes::Model& crate = m_models.Get(m_crate);
    crate.name = "/data/crate.model";
    crate.bounds = AABB(Vector4(0, 0, 0, 0), Vector4(3, 4, 0, 0));
    crate.lodRangeEnd = 95.0f;
    m_models.AddMesh(m_crate, 0, 0, m_wood);
    m_models.AddMesh(m_crate, 1, 0, m_wood);
    m_models.AddMesh(m_crate, 1, 0, m_wood);
    crate.meshes = {{{MeshHandle(0)}}, {{MeshHandle(1), MeshHandle(2)}}};
  }
  void TearDown() override {
    DeleteAllNodes();
    m_textures.reset();
    SceneFixture::TearDown();
  }

  BaseModel* MakeModel() { return Make<BaseModel>(BaseModel::s_type); }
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
  static bool Send(Entity* e, const char* signature, ValueCell* cells) {
    return e->GetType()->DispatchMessage(
        e, static_cast<uint32_t>(GetMessageId(StripParameterNames(signature).CStr())), cells);
  }

  std::unique_ptr<TextureAssetKit> m_textures;
  FakeModelRes m_models;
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
  EXPECT_EQ(3, m->GetSheetMap().GetMap().GetCount());
  SetText(m, "textureSheetsDescription", "2,0,1,0,/data/wood.dds,2,");
  EXPECT_EQ(m_sheetB, m->GetTextureSheet(0, 1, 0, 1));
  const char* names[] = {"/data/crate.model", "/data/missing.model"};
  m->SetModelResList(names, 2);
  EXPECT_EQ(2, m->GetNumModelRes());
  EXPECT_STREQ("/data/missing.model", m->GetModelName(1));
  EXPECT_EQ(nullptr, m->GetModelRes(1));
  EXPECT_STREQ("2,0,1,0,/data/wood.dds,2,", m->GetTextureSheetsDescription());
  // The description is dropped and the rebuilt map holds the default sheets.
  SetText(m, "modelRes", "/data/crate.model");
  EXPECT_EQ(m_sheetA, m->GetTextureSheet(0, 1, 0, 1));
  EXPECT_STREQ("2,0,0,0,/data/wood.dds,1,0,1,0,/data/wood.dds,1,"
               "0,1,0,/data/wood.dds,1,",
               m->GetTextureSheetsDescription());
  EXPECT_EQ(1, m_models.Get(m_crate).uses);
  m->SetModelResList(nullptr, 0);
  EXPECT_EQ(1, m->GetNumModelRes());
  EXPECT_EQ(nullptr, m->GetModelName(0));
  EXPECT_EQ(0, m_models.Get(m_crate).uses);
}

TEST_F(BaseModelTest, LodFactorAndOverrideSetTheViewDistance) {
  BaseModel* m = MakeModel();
  EXPECT_EQ(0.0f, m->GetMaxViewDistance());
  SetText(m, "modelRes", "/data/crate.model");
  EXPECT_FLOAT_EQ(95.0f + 2.5f, m->GetMaxViewDistance());
  SetNumber(m, "geometryLodFactor", 0.0f);
  EXPECT_FLOAT_EQ(0.001f, m->GetGeometryLodFactor());
  SetNumber(m, "geometryLodFactor", 2.0f);
  EXPECT_FLOAT_EQ(97.5f / 2.0f, m->GetMaxViewDistance());
  ValueCell cell = 0;
  SetCellInt(&cell, 2);
  m->SetProperty(GetPropertyId("geometryLodOverride"), &cell);
  EXPECT_EQ(2, m->GetGeometryLodOverride());
  EXPECT_FLOAT_EQ(57312.0f / 2.0f, m->GetMaxViewDistance());
}

TEST_F(BaseModelTest, RenderSettingsReachTheRenderInstances) {
  BaseModel* m = MakeModel();
  RenderInstanceSet* set = new RenderInstanceSet(m, false);
  set->AddRenderInstance(new RenderInstance());
  set->AddRenderInstance(new RenderInstance());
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
    EXPECT_EQ(value < 0 ? 0.0f : (value > 1 ? 1.0f : value), m->GetOpacity());
  }
}

TEST_F(BaseModelTest, SheetMessagesCheckTheirEntitiesAndReachTheMatchingInstance) {
  BaseModel* m = MakeModel();
  SetText(m, "modelRes", "/data/crate.model");
  RenderInstanceSet* set = new RenderInstanceSet(m, false);
  for (int mesh : {0, 2, 2}) {
    RenderInstance* instance = new RenderInstance();
    instance->mesh = MeshHandle(mesh);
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
  EXPECT_EQ(nullptr, set->GetInstance(2)->sheet);
  EXPECT_STREQ("2,0,0,0,/data/wood.dds,1,0,1,0,/data/wood.dds,1,"
               "0,1,0,/data/wood.dds,2,",
               m->GetTextureSheetsDescription());

  // A mesh the model lacks changes nothing.
  SetCellInt(&cells[0], 0);
  SetCellInt(&cells[1], 1);
  SetCellInt(&cells[2], 3);
  SetCellInt(&cells[3], 0);
  SetCellPointer(&cells[4], m_sheetB);
  ASSERT_TRUE(Send(m, "SetTextureSheet(model:integer, pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)",
                   cells));
  EXPECT_EQ(3, m->GetSheetMap().GetMap().GetCount());
  EXPECT_STREQ("2,0,0,0,/data/wood.dds,1,0,1,0,/data/wood.dds,1,"
               "0,1,0,/data/wood.dds,2,",
               m->GetTextureSheetsDescription());

  ValueCell get[5] = {};
  SetCellInt(&get[1], 0);
  SetCellInt(&get[2], 1);
  SetCellInt(&get[3], 0);
  SetCellInt(&get[4], 1);
  ASSERT_TRUE(Send(m, "GetTextureSheet(model:integer, pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity", get));
  EXPECT_EQ(m_sheetB, GetCellPointer(get));

  // Every LOD and mesh of the pivot drawn with the texture.
  m->SetTextureSheetForTexture(0, 1, m_wood, m_sheetB);
  EXPECT_EQ(m_sheetB, m->GetTextureSheet(0, 1, 0, 0));
  EXPECT_EQ(m_sheetA, m->GetTextureSheet(0, 0, 0, 0));
}

}  // namespace
