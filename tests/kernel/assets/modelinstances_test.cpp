// The render instances a model makes for a model node's pivot, through a
// recording maker in place of the renderer's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/texturesheetmap.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/assets/pivotbookfixture.h"

namespace {

// Checks which render instances a model creates for one pivot, by installing a maker that records
// each request instead of building a renderer's instance. CreateRenderInstances walks the pivot's
// levels, calls the installed maker for the meshes it accepts and fills a RenderInstanceSet, which
// the tests then read back as text. The maker is installed process-wide, so the fixture saves the
// previous one and puts it back. What comes out depends on the stream data flag, the meshes'
// hidden and header flags, their textures and the maker's shadow mode.
struct MadeInstance : RenderInstance {
  std::string madeAs;
  MeshBuffer* source = nullptr;
  int meshIndex = -1;
};

class RecordingInstanceMaker : public ModelRenderInstanceMaker {
public:
  // A skinned request carries two buffers: the copy is recorded as the mesh to draw, and the
  // level's own buffer is kept as the source, so a test can tell them apart.
  RenderInstance* MakeSkinned(MeshBuffer* copy, MeshBuffer* source, const vec<Matrix44>*, int pivot, int mesh) override {
    return Make("skinned", copy, source, pivot, mesh);
  }
  RenderInstance* MakeCloth(MeshBuffer* source, Entity*, int pivot, int mesh) override {
    return Make("cloth", source, source, pivot, mesh);
  }
  // The null source marks an instance that was made as neither skinned nor cloth.
  RenderInstance* MakeMesh(MeshBuffer* buffer, int pivot, int mesh) override {
    return Make("mesh", buffer, nullptr, pivot, mesh);
  }
  int GetShadowMode() const override { return shadowMode; }
  // Mode 1 is the stencil mode, in which the model also makes hull instances. The tests change it
  // to 0 and 2 to see the hulls disappear.
  int shadowMode = 1;

private:
  // Common end of the three requests. It leaves the level, transform and opacity unset, so the
  // values the tests read there were filled in after the maker returned.
  RenderInstance* Make(const char* what, MeshBuffer* buffer, MeshBuffer* source, int pivot, int mesh) {
    MadeInstance* instance = new MadeInstance;
    instance->madeAs = what;
    instance->mesh = buffer;
    instance->source = source;
    instance->pivotWord = static_cast<uint16_t>(pivot);
    instance->meshIndex = mesh;
    return instance;
  }
};

// A two-triangle quad at x0.
MeshGeometry* InstanceQuad(float x0) {
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  geometry->AddVertices(4);
  for (int v = 0; v < 4; ++v)
    geometry->SetVertex(v, Vector4(x0 + (v & 1), v & 2 ? 1.0f : 0.0f, 0, 1), Vector4(0, 0, 1, 0), 0, 0);
  // Two triangles that share the edge between vertices 1 and 2, both wound the same way.
  const uint16_t list[] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) geometry->SetIndex(i, list[i]);
  return geometry;
}

// A null texture leaves the name list empty, which is how the "bare" mesh ends up without a
// texture.
ModelSourceMesh InstanceMesh(const char* material, float x0, const char* texture, int lod, int shadowGroup) {
  ModelSourceMesh mesh;
  mesh.materialName = material;
  mesh.geometry = InstanceQuad(x0);
  if (texture) mesh.textureNames.PushBack(Str(texture));
  mesh.lod = lod;
  mesh.shadowGroup = shadowGroup;
  return mesh;
}

class ModelInstancesTest : public PivotBookFixture {
protected:
  void SetUp() override {
    PivotBookFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, Texture::Register());
    ASSERT_NE(nullptr, ModelRes::Register());
    // The previous maker is kept for TearDown, because this one is a member of the fixture and
    // dies with it.
    m_previous = SetModelRenderInstanceMaker(&maker);
  }
  void TearDown() override {
    // Runs even after a test has installed null, so the next fixture finds the maker that was
    // there before.
    SetModelRenderInstanceMaker(m_previous);
    if (model) DeleteEntity(model);
    Manager().DeleteAllAssets();
    ModelRes::Unregister();
    Texture::Unregister();
    TextureSheet::Unregister();
    delete m_gfx;
    PivotBookFixture::TearDown();
  }
  // Level 0: "a" (textured, casting a shadow) and "bare" (no texture);
  // level 1: "far" (textured).
  void MakeModel() {
    model = CastToModelRes(m_assets->MakeAsset(ModelRes::s_type, "/models/instances.model"));
    ModelSource source;
    source.maxLodIndex = 1;
    source.modelName = "/models/instances.model";
    source.pivots.Resize(1);
    source.pivots[0].name = "root";
    source.pivots[0].meshes.PushBack(InstanceMesh("a", 0, "/textures/a.bmp", 0, 1));
    source.pivots[0].meshes.PushBack(InstanceMesh("bare", 2, nullptr, 0, 0));
    source.pivots[0].meshes.PushBack(InstanceMesh("far", 0, "/textures/far.bmp", 1, 1));
    // Must come before the load, because the hulls are built while the source is loaded.
    model->SetShadowMeshType(1);
    ASSERT_TRUE(model->LoadFromSource(source));
  }
  // Turns each instance into text such as "mesh lod 1 mesh 0", so a whole set is compared in one
  // step, order included. The cast relies on the set holding instances of the recording maker
  // alone.
  static std::vector<std::string> Made(const RenderInstanceSet& set) {
    std::vector<std::string> out;
    for (int i = 0; i < set.GetInstanceCount(); ++i) {
      const MadeInstance* m = static_cast<const MadeInstance*>(set.GetInstance(i));
      out.push_back(m->madeAs + " lod " + std::to_string(m->lod) + " mesh " + std::to_string(m->meshIndex));
    }
    return out;
  }

  Gfx* m_gfx = nullptr;
  ModelRes* model = nullptr;
  RecordingInstanceMaker maker;
  ModelRenderInstanceMaker* m_previous = nullptr;
  TextureSheetMap sheets;
  PivotTransform transform;
};

TEST_F(ModelInstancesTest, TexturedMeshesOfEveryLevelAndStencilHulls) {
  MakeModel();
  model->SetStreamDataLoaded(true, false);
  RenderInstanceSet set;
  // "a" and "far" both get mesh index 0, since the index counts within a level. "bare" would have
  // been mesh 1 of level 0.
  model->CreateRenderInstances(&set, nullptr, &transform, 0.5f, sheets, 0, 0);
  EXPECT_EQ((std::vector<std::string>{"mesh lod 0 mesh 0", "mesh lod 1 mesh 0"}), Made(set))
      << "the mesh without a texture gets no instance";
  for (int i = 0; i < set.GetInstanceCount(); ++i) {
    EXPECT_EQ(&transform, set.GetInstance(i)->transform);
    EXPECT_EQ(0.5f, set.GetInstance(i)->opacity);
  }
  // The lowest level is the smallest level number among the instances, here 0 out of 0 and 1.
  EXPECT_EQ(0, set.GetLowestLod());
  ASSERT_GT(model->GetPivot(0).shadowHulls.Count(), 0);
  int hulls = 0;
  // Counts the hulls the build really made, so the expectation doesn't depend on how the meshes
  // were grouped into hulls.
  for (int lod = 0; lod < model->GetPivot(0).shadowHulls.Count(); ++lod) hulls += model->GetPivot(0).shadowHulls[lod].Count();
  EXPECT_EQ(hulls, set.GetShadowCount()) << "stencil mode: one instance per hull of a level with instances";
  for (int i = 0; i < set.GetShadowCount(); ++i) EXPECT_EQ(&transform, set.GetShadowInstance(i)->transform);
}

TEST_F(ModelInstancesTest, OtherShadowModesMakeNoHullInstances) {
  MakeModel();
  model->SetStreamDataLoaded(true, false);
  // The two textured meshes still get their instances in these modes, so the shadow mode affects
  // the hulls alone.
  for (int mode : {0, 2}) {
    maker.shadowMode = mode;
    RenderInstanceSet set;
    model->CreateRenderInstances(&set, nullptr, &transform, 1.0f, sheets, 0, 0);
    EXPECT_EQ(2, set.GetInstanceCount());
    EXPECT_EQ(0, set.GetShadowCount()) << mode;
  }
}

TEST_F(ModelInstancesTest, WithoutStreamDataOnlyHeaderMeshesAndNoHulls) {
  MakeModel();
  model->SetStreamDataLoaded(false, false);
  // The model was built without storing its lowest level in the header, so the flag is set by hand
  // on the "far" mesh. It is then the one mesh that can be drawn while the stream data is out.
  model->GetPivotForEdit(0).lods[1][0]->inHeader = true;
  RenderInstanceSet set;
  model->CreateRenderInstances(&set, nullptr, &transform, 1.0f, sheets, 0, 0);
  EXPECT_EQ((std::vector<std::string>{"mesh lod 1 mesh 0"}), Made(set));
  EXPECT_EQ(1, set.GetLowestLod()) << "only level-1 instances";
  EXPECT_EQ(0, set.GetShadowCount());
}

TEST_F(ModelInstancesTest, HiddenMeshesAndAMissingMakerMakeNothing) {
  MakeModel();
  model->SetStreamDataLoaded(true, false);
  // Hides "a". With "bare" lacking a texture, level 0 then contributes nothing and "far" remains.
  model->GetPivotForEdit(0).lods[0][0]->hidden = true;
  RenderInstanceSet set;
  model->CreateRenderInstances(&set, nullptr, &transform, 1.0f, sheets, 0, 0);
  EXPECT_EQ((std::vector<std::string>{"mesh lod 1 mesh 0"}), Made(set));
  SetModelRenderInstanceMaker(nullptr);
  RenderInstanceSet none;
  model->CreateRenderInstances(&none, nullptr, &transform, 1.0f, sheets, 0, 0);
  EXPECT_TRUE(none.IsEmpty());
  // 255 is what a set without instances reports as its lowest level.
  EXPECT_EQ(255, none.GetLowestLod());
}

// A skinned mesh of a level whose mesh index level 0 lacks draws its own
// level's copy; otherwise every level draws level 0's.
TEST_F(ModelInstancesTest, SkinnedInstancesTakeLevelZerosCopyWhenItExists) {
  MakeModel();
  model->SetStreamDataLoaded(true, false);
  ModelPivot& pivot = model->GetPivotForEdit(0);
  // Empty buffers are enough, because the test compares pointers and never draws. They belong to
  // the test, which deletes them at the end.
  MeshBuffer* copies[2] = {new MeshBuffer(0), new MeshBuffer(0)};
  pivot.lods[0][0]->skinnedCopy = copies[0];
  pivot.lods[1][0]->skinnedCopy = copies[1];
  RenderInstanceSet set;
  model->CreateRenderInstances(&set, nullptr, &transform, 1.0f, sheets, 0, 0);
  ASSERT_EQ(2, set.GetInstanceCount());
  EXPECT_EQ(copies[0], set.GetInstance(0)->mesh);
  EXPECT_EQ(copies[0], set.GetInstance(1)->mesh) << "level 1 draws level 0's copy of mesh 0";
  // The drawn copy comes from level 0, but the source is still the buffer of level 1's own mesh.
  EXPECT_EQ(pivot.lods[1][0]->meshBuffer, static_cast<MadeInstance*>(set.GetInstance(1))->source);
  // Level 0 without meshes: level 1 takes its own copy.
  std::vector<ModelMesh*> levelZero;
  // Clear empties the list without giving the meshes back, so their pointers are kept here to be
  // restored.
  for (ModelMesh* mesh : pivot.lods[0]) levelZero.push_back(mesh);
  pivot.lods[0].Clear();
  RenderInstanceSet own;
  model->CreateRenderInstances(&own, nullptr, &transform, 1.0f, sheets, 0, 0);
  // The meshes go back before the assertion below, which would leave the test at once if it failed
  // and lose them to the model.
  for (ModelMesh* mesh : levelZero) pivot.lods[0].PushBack(mesh);
  ASSERT_EQ(1, own.GetInstanceCount());
  EXPECT_EQ(copies[1], own.GetInstance(0)->mesh);
  // The copies are detached before they are deleted, so the model holds no pointer to them when
  // TearDown deletes it.
  pivot.lods[0][0]->skinnedCopy = nullptr;
  pivot.lods[1][0]->skinnedCopy = nullptr;
  delete copies[0];
  delete copies[1];
}

}  // namespace
