#include "kernel/scenegraph/model.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/subpivot.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/support/helpermodels.h"
#include "tests/support/logcapture.h"
#include "tests/support/textureassetkit.h"

namespace {

AABB Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return AABB(Vector4(x0, y0, z0, 0), Vector4(x1, y1, z1, 0));
}

// One triangle whose box is the given box: from its lowest corner to its
// highest.
MeshGeometry* GeometryOfBox(const AABB& box) {
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  geometry->AddVertices(3);
  const Vector4 normal(0, 1, 0, 0);
  geometry->SetVertex(0, Vector4(box.min.x, box.min.y, box.min.z, 1), normal, 0, 0);
  geometry->SetVertex(1, Vector4(box.max.x, box.max.y, box.max.z, 1), normal, 0, 0);
  geometry->SetVertex(2, Vector4(box.max.x, box.min.y, box.max.z, 1), normal, 0, 0);
  for (int i = 0; i < 3; ++i) geometry->SetIndex(i, static_cast<uint16_t>(i));
  return geometry;
}

// A model's layout: per pivot its name, its parent's index, its position
// and its meshes (level, box), every mesh drawing "/data/metal.dds".
struct PivotRecipe {
  const char* name;
  int parent;
  Vector position;
  std::vector<std::pair<int, AABB>> meshes;
};

// A model base that records what its sub-pivots tell it.
class RecordingModel : public BaseModel {
public:
  explicit RecordingModel(EntityType* type) : BaseModel(type) {}
  void OnTransformChanged(uint32_t flags) override {
    transformFlags.push_back(flags);
    BaseModel::OnTransformChanged(flags);
  }
  void RebuildRenderInstances() override { ++rebuilds; }
  std::vector<uint32_t> transformFlags;
  int rebuilds = 0;
};

// "/data/robot.model": pivot 0 "root" (one mesh, box (-1,0,-1)-(1,2,1)),
// pivot 1 "arm" under the root at (2,0,0) (box (0,0,0)-(1,1,1), a second
// level), pivot 2 "hand" under the arm at (1,0,0) (box (0,0,0)-(0.5,0.5,0.5)).
// "/data/robot2.model": pivots "root", "ARM" (under the root) and "leg".
// Every mesh draws "/data/metal.dds", whose book holds the sheets 1 and 2.
// The models are loaded model resources built from source in the kit's
// asset manager, reached through the asset system's model resources; the
// fixture holds a reference of its own to each.
class ModelTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    m_textures.reset(new TextureAssetKit());
    TextureAssetRecipe metal;
    metal.path = "/data/metal.dds";
    metal.sheetIds = {1, 2};
    m_metal = m_textures->Load(metal);
    ASSERT_NE(nullptr, m_metal);
    m_sheetA = TextureAssetKit::FindSheet(m_metal, 1);
    m_sheetB = TextureAssetKit::FindSheet(m_metal, 2);
    ASSERT_NE(nullptr, m_sheetA);
    ASSERT_NE(nullptr, m_sheetB);

    ASSERT_NE(nullptr, ModelRes::Register());
    m_robot = BuildModel("/data/robot.model", RobotPivots(), false);
    const AABB unit = Box(0, 0, 0, 1, 1, 1);
    m_robot2 = BuildModel("/data/robot2.model",
                          {{"root", -1, Vector(0, 0, 0), {{0, unit}}},
                           {"ARM", 0, Vector(0, 0, 0), {{0, unit}}},
                           {"leg", 0, Vector(0, 0, 0), {{0, unit}}}},
                          false);
    ASSERT_NE(nullptr, m_robot);
    ASSERT_NE(nullptr, m_robot2);
  }
  void TearDown() override {
    DeleteAllNodes();
    if (m_textures) m_textures->Manager().DeleteAllAssets();
    ModelRes::Unregister();
    m_textures.reset();
    SceneFixture::TearDown();
  }

  static std::vector<PivotRecipe> RobotPivots() {
    return {{"root", -1, Vector(0, 0, 0), {{0, Box(-1, 0, -1, 1, 2, 1)}}},
            {"arm", 0, Vector(2, 0, 0), {{0, Box(0, 0, 0, 1, 1, 1)}, {1, Box(0, 0, 0, 9, 9, 9)}}},
            {"hand", 1, Vector(1, 0, 0), {{0, Box(0, 0, 0, 0.5f, 0.5f, 0.5f)}}}};
  }
  // A loaded model resource of that layout, with occluder geometry on its
  // first pivot when asked; the fixture keeps a reference to it.
  static ModelRes* BuildModel(const char* path, const std::vector<PivotRecipe>& pivots, bool occluder) {
    ModelRes* model = CastToModelRes(ModelRes::s_type->CreateInstance(0));
    if (!model) return nullptr;
    model->SetName(path);
    ModelSource source;
    source.modelName = path;
    source.pivots.Resize(static_cast<int>(pivots.size()));
    for (size_t p = 0; p < pivots.size(); ++p) {
      ModelSourcePivot& pivot = source.pivots[static_cast<int>(p)];
      pivot.name = pivots[p].name;
      pivot.id = static_cast<int32_t>(p) + 1;
      pivot.parentId = pivots[p].parent + 1;
      pivot.position = Vector4(pivots[p].position.x, pivots[p].position.y, pivots[p].position.z, 0);
      for (const auto& entry : pivots[p].meshes) {
        ModelSourceMesh mesh;
        mesh.materialName = "metal";
        mesh.geometry = GeometryOfBox(entry.second);
        mesh.textureNames.PushBack(Str("/data/metal.dds"));
        mesh.lod = entry.first;
        if (entry.first > source.maxLodIndex) source.maxLodIndex = entry.first;
        pivot.meshes.PushBack(mesh);
      }
    }
    if (occluder) source.pivots[0].occluder = MakeHelperVolumeGeometry(2);
    if (!model->LoadFromSource(source)) return nullptr;
    // The build gives every mesh the model's box; each mesh keeps the box
    // of its own geometry here, as the boxes this test follows.
    for (size_t p = 0; p < pivots.size(); ++p) {
      std::vector<int> meshesAt(static_cast<size_t>(source.maxLodIndex) + 1, 0);
      for (const auto& entry : pivots[p].meshes) {
        const ModelMesh* mesh = model->GetModelMesh(static_cast<int>(p), entry.first, meshesAt[static_cast<size_t>(entry.first)]++);
        if (!mesh || !mesh->meshBuffer) return nullptr;
        mesh->meshBuffer->SetBounds(entry.second);
      }
    }
    // As the asset manager marks a loaded source; the meshes are in memory.
    model->SetLoadedFrom(1, 0);
    model->SetStreamDataLoaded(true, false);
    model->AddRef();
    return model;
  }
  // The model's users with the references each holds.
  static std::vector<std::pair<Entity*, uint32_t>> UsersOf(ModelRes* model) {
    std::vector<std::pair<Entity*, uint32_t>> users;
    for (int i = 0; i < model->GetUserCount(); ++i) users.emplace_back(model->GetUser(i).entity, model->GetUser(i).count);
    return users;
  }

  Model* MakeModel(const char* resource = "/data/robot.model") {
    Model* m = Make<Model>(Model::s_type);
    if (resource) SetText(m, "modelRes", resource);
    return m;
  }
  static void SetText(Entity* e, const char* name, const char* value) {
    ValueCell cell = 0;
    SetCellText(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  static std::vector<std::string> ChildNames(Node* node) {
    std::vector<std::string> names;
    for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling())
      names.push_back(child->GetName() ? child->GetName() : "");
    return names;
  }
  // (pivot, lod) of every render instance, in set order.
  static std::vector<std::pair<int, int>> Instances(PivotNode* node) {
    std::vector<std::pair<int, int>> out;
    RenderInstanceSet* set = node->GetRenderInstances();
    for (int i = 0; set && i < set->GetInstanceCount(); ++i)
      out.emplace_back(set->GetInstance(i)->GetPivotIndex(), set->GetInstance(i)->lod);
    return out;
  }
  int OccluderCount() {
    vec<SceneOccluder*> all;
    m_scene->m_occluderTree.CollectAll(all);
    return all.Count();
  }
  static void ExpectBox(const AABB& expected, const AABB& actual) {
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(expected.min[axis], actual.min[axis], 1e-5f) << axis;
      EXPECT_NEAR(expected.max[axis], actual.max[axis], 1e-5f) << axis;
    }
  }

  std::unique_ptr<TextureAssetKit> m_textures;
  Entity* m_sheetA = nullptr;
  Entity* m_sheetB = nullptr;
  Texture* m_metal = nullptr;
  ModelRes* m_robot = nullptr;
  ModelRes* m_robot2 = nullptr;
};

TEST_F(ModelTest, ModelNamesReadBackAndRebuildTheListKeepingTheDescription) {
  Model* m = MakeModel();
  SetText(m, "textureSheetsDescription", "2,0,1,0,/data/metal.dds,2,");
  const int32_t id = GetPropertyId("modelNames");
  ValueCell cell = 0;
  m->GetProperty(id, &cell);
  ListType* type = static_cast<ListType*>(ResolveDataType("list(string)"));
  ASSERT_EQ(1, type->GetSize(&cell));
  EXPECT_STREQ("/data/robot.model", GetCellText(type->GetElement(&cell, 0)));

  // The node's own list set back: the names survive their own replacement.
  m->SetProperty(id, &cell);
  EXPECT_EQ(m_robot, m->GetModelRes(0));
  EXPECT_EQ((std::vector<std::pair<Entity*, uint32_t>>{{m, 1}}), UsersOf(m_robot));

  ValueCell names = 0;
  type->InitValue(&names);
  for (const char* name : {"/data/robot2.model", "", "/data/robot.model"}) {
    ValueCell element = 0;
    SetCellText(&element, name);
    ValueCell copy = 0;
    ResolveDataType("string")->CopyValue(&element, &copy);
    ListType::GetStorage(&names)->InsertGap(ListType::GetStorage(&names)->Count(), 1);
    ListType::GetStorage(&names)->Data()[ListType::GetStorage(&names)->Count() - 1] = copy;
  }
  m->SetProperty(id, &names);
  type->DestroyValue(&names);
  ASSERT_EQ(3, m->GetNumModelRes());
  EXPECT_EQ(m_robot2, m->GetModelRes(0));
  EXPECT_EQ(nullptr, m->GetModelRes(1));
  EXPECT_EQ(m_robot, m->GetModelRes(2));
  EXPECT_STREQ("", m->GetModelName(1));
  EXPECT_EQ((std::vector<std::pair<Entity*, uint32_t>>{{m, 1}}), UsersOf(m_robot));
  // The model list changed, the description did not: it applies to the new
  // entry 0, whose pivot 1 draws metal as well.
  EXPECT_EQ(m_sheetB, m->GetTextureSheet(0, 1, 0, 0));
  EXPECT_STREQ("2,0,1,0,/data/metal.dds,2,", m->GetTextureSheetsDescription());
}

// The resource chooses by the distance it is handed: with its first level
// ending just beyond the expected distance it draws level 0, just short of
// it level 1, so each case pins the distance handed over within 1 mm.
TEST_F(ModelTest, LodSelectionUsesTheScaledDistanceToTheBoxSurface) {
  BaseModel* plain = Make<BaseModel>(BaseModel::s_type);
  int primary = 5, secondary = 5;
  float blend = 0.0f;
  plain->SelectLods(Vector(0, 0, 0), 1.0f, 0, &primary, &secondary, &blend);
  EXPECT_EQ(-1, primary);
  EXPECT_EQ(-1, secondary);
  EXPECT_EQ(1.0f, blend);
  EXPECT_EQ(-1, plain->SelectLod(Vector(0, 0, 0), 1.0f, 0));

  for (int row = 0; row < 2; ++row) {
    m_robot->SetLodValue(row, 1, 0.0f);
    m_robot->SetLodValue(row, 2, 0.0f);
  }
  m_robot->SetLodValue(1, 0, 1000.0f);
  SetText(plain, "modelRes", "/data/robot.model");
  plain->SetModelSpaceAABB(Box(-1, -1, -1, 1, 1, 1));
  const float half = std::sqrt(3.0f);
  const float kMargin = 1e-3f;
  struct Case {
    Vector camera;
    float scale;
    float factor;
    float distance;
  };
  const Case cases[] = {
      {Vector(10, 0, 0), 1.0f, 1.0f, 10.0f - half},
      {Vector(0, 0, 20), 2.0f, 1.0f, 2.0f * (20.0f - half)},
      {Vector(0, 30, 0), 1.0f, 0.5f, 0.5f * (30.0f - half)},
      {Vector(0.5f, 0, 0), 1.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    plain->SetGeometryLodFactor(c.factor);
    m_robot->SetLodValue(0, 0, c.distance + kMargin);
    plain->SelectLods(c.camera, c.scale, 0, &primary, &secondary, &blend);
    EXPECT_EQ(0, primary);
    EXPECT_EQ(0, plain->SelectLod(c.camera, c.scale, 0));
    // Inside the box the distance is 0: a first level ending at 0 holds it.
    m_robot->SetLodValue(0, 0, c.distance > 0.0f ? c.distance - kMargin : 0.0f);
    EXPECT_EQ(c.distance > 0.0f ? 1 : 0, plain->SelectLod(c.camera, c.scale, 0));
    // The pass reaches the resource: pass 2 asks for its last level.
    EXPECT_EQ(m_robot->GetMaxLodIndex(), plain->SelectLod(c.camera, c.scale, 2));
  }
  // An override is the level, whatever the resource (whose last level is
  // 1) would choose.
  plain->SetGeometryLodOverride(2);
  plain->SelectLods(Vector(1000, 0, 0), 1.0f, 0, &primary, &secondary, &blend);
  EXPECT_EQ(2, primary);
  EXPECT_EQ(2, plain->SelectLod(Vector(0, 0, 0), 1.0f, 0));
  plain->SetGeometryLodFactor(0.5f);
  EXPECT_FLOAT_EQ(57312.0f / 0.5f, plain->GetMaxViewDistance());
}

TEST_F(ModelTest, SubPivotKeepsItsFirstParentAndTellsItsOwner) {
  RecordingModel* owner = new RecordingModel(BaseModel::s_type);
  m_roots.push_back(owner);
  Folder* other = Make<Folder>(Folder::s_type);
  SubPivot* sub = Make<SubPivot>(SubPivot::s_type, owner);
  sub->SetName("arm");
  EXPECT_FALSE(sub->IsStandalone());
  EXPECT_EQ(SPATIAL_FORCE_OUT, sub->GetSpatialTreeStrategy());

  LogCapture log;
  sub->SetParent(owner);
  EXPECT_TRUE(log.Warnings().empty());
  sub->SetParent(other);
  EXPECT_EQ(owner, sub->GetParent());
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("SubPivotSetLogicalParent", log.Warnings()[0].identifier);
  EXPECT_EQ("Once a subpivot has a parent, it cannot be reparented! ID=" + std::to_string(sub->GetSessionID()) +
                " and name=arm",
            log.Warnings()[0].text);

  sub->SetOwner(owner);
  owner->transformFlags.clear();
  sub->GetTransform().SetLocalPosition(Vector(1, 2, 3), TRANSFORM_POSITION);
  EXPECT_EQ(std::vector<uint32_t>({50u}), owner->transformFlags);
  owner->transformFlags.clear();
  // Moving the owner reaches the sub-pivot with 0x40, which it keeps.
  owner->GetTransform().SetLocalPosition(Vector(5, 0, 0), TRANSFORM_POSITION);
  EXPECT_EQ(std::vector<uint32_t>({uint32_t(TRANSFORM_POSITION)}), owner->transformFlags);
  EXPECT_FLOAT_EQ(6.0f, sub->GetWorldPos().x);

  owner->rebuilds = 0;
  sub->SetVisibleFlag(true);
  EXPECT_EQ(0, owner->rebuilds);
  sub->SetVisibleFlag(false);
  EXPECT_EQ(1, owner->rebuilds);
  sub->SetEnabled(false);
  EXPECT_EQ(2, owner->rebuilds);

  ValueCell cell = 0;
  sub->GetProperty(GetPropertyId("ownerModel"), &cell);
  EXPECT_EQ(static_cast<Entity*>(owner), GetCellPointer(&cell));
}

TEST_F(ModelTest, SubPivotBoxComesFromItsLevelZeroMeshesOnceLoaded) {
  BaseModel* owner = Make<BaseModel>(BaseModel::s_type);
  SetText(owner, "modelRes", "/data/robot.model");
  m_robot->SetLoadedFrom(0, 0);  // no longer loaded, as while its load waits
  SubPivot* sub = Make<SubPivot>(SubPivot::s_type, owner);
  sub->SetPivotID(1);
  sub->SetOwner(owner);
  EXPECT_FALSE(sub->HasBounds());
  m_robot->SetLoadedFrom(1, 0);
  sub->UpdateWorldTransform();
  ASSERT_TRUE(sub->HasBounds());
  ExpectBox(Box(0, 0, 0, 1, 1, 1), sub->GetModelBounds());

  for (int id : {-1, 3, 7}) {
    SubPivot* stray = Make<SubPivot>(SubPivot::s_type, owner);
    stray->SetPivotID(id);
    stray->SetOwner(owner);
    stray->UpdateWorldTransform();
    EXPECT_FALSE(stray->HasBounds()) << id;
  }
}

TEST_F(ModelTest, BuildsOneSubPivotPerPivotWithItsParentTransformAndInstances) {
  Model* m = MakeModel();
  ASSERT_EQ(3, m->GetSubPivotCount());
  EXPECT_EQ(m, m->GetSubPivot(0));
  SubPivot* arm = CastToSubPivot(m->GetSubPivot(1));
  SubPivot* hand = CastToSubPivot(m->GetSubPivot(2));
  ASSERT_TRUE(arm && hand);
  EXPECT_STREQ("arm", arm->GetName());
  EXPECT_STREQ("hand", hand->GetName());
  EXPECT_EQ(m, arm->GetParent());
  EXPECT_EQ(arm, hand->GetParent());
  EXPECT_EQ(1, arm->GetSiblingOrder());
  EXPECT_EQ(2, hand->GetSiblingOrder());
  EXPECT_EQ(m, arm->GetOwner());
  EXPECT_EQ(2, hand->GetPivotID());
  EXPECT_FLOAT_EQ(3.0f, hand->GetWorldPos().x);

  // The "subPivots" property is the list itself.
  ValueCell cell = 0;
  m->GetProperty(GetPropertyId("subPivots"), &cell);
  ListType* type = static_cast<ListType*>(ResolveDataType("list(entity)"));
  ASSERT_EQ(3, type->GetSize(&cell));
  EXPECT_EQ(static_cast<Entity*>(hand), GetCellPointer(type->GetElement(&cell, 2)));
  EXPECT_TRUE(m->GetType()->IsPropertyReadOnly(GetPropertyId("subPivots")));

  // One instance per mesh and level, each following its pivot's node.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}, {2, 0}}), Instances(m));
  RenderInstanceSet* set = m->GetRenderInstances();
  EXPECT_EQ(&hand->GetTransform(), set->GetInstance(3)->transform);
  EXPECT_EQ(m_sheetA, set->GetInstance(3)->sheet);

  // Bounds: pivot 0's meshes, the arm at x 2..3, the hand at x 3..3.5.
  ExpectBox(Box(-1, 0, -1, 1, 2, 1), m->GetMeshBounds());
  ExpectBox(Box(-1, 0, -1, 3.5f, 2, 1), m->GetModelBounds());
  m->GetTransform().SetLocalPosition(Vector(10, 0, 0), TRANSFORM_POSITION);
  ExpectBox(Box(-1, 0, -1, 3.5f, 2, 1), m->GetModelBounds());
  ExpectBox(Box(9, 0, -1, 13.5f, 2, 1), m->GetWorldBounds());

  // Hiding or disabling a sub-pivot drops its instances.
  hand->SetVisibleFlag(false);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}), Instances(m));
  arm->SetEnabled(false);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), Instances(m));
  arm->SetEnabled(true);
  m->SetVisibleFlag(false);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}), Instances(m));
}

TEST_F(ModelTest, SettingsReachRebuiltInstancesAndASinglePivotResourceHasNoSubPivots) {
  Model* m = MakeModel(nullptr);
  ValueCell cell = 0;
  SetCellFloat(&cell, 3.0f);
  m->SetProperty(GetPropertyId("terrainAOGradient"), &cell);
  SetCellTruth(&cell, 1);
  m->SetProperty(GetPropertyId("useConstantAO"), &cell);
  SetCellFloat(&cell, 0.5f);
  m->SetProperty(GetPropertyId("opacity"), &cell);
  EXPECT_EQ(nullptr, m->GetRenderInstances());
  SetText(m, "modelRes", "/data/robot.model");
  RenderInstanceSet* set = m->GetRenderInstances();
  ASSERT_EQ(4, set->GetInstanceCount());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(3.0f, set->GetInstance(i)->terrainAOGradient);
    EXPECT_EQ(0.5f, set->GetInstance(i)->opacity);
    EXPECT_NE(0u, set->GetInstance(i)->flags & RenderInstance::kFlagConstantAmbient);
  }

  // Unloaded (not loaded, no mesh data): no instances, no sub-pivots.
  m_textures->Manager().ResetAsset(m_robot);
  m->UpdateWorldTransform();
  EXPECT_EQ(nullptr, m->GetRenderInstances());
  EXPECT_EQ(0, m->GetSubPivotCount());

  // A resource of a single pivot.
  ASSERT_NE(nullptr, BuildModel("/data/statue.model", {{"root", -1, Vector(0, 0, 0), {{0, Box(0, 0, 0, 1, 1, 1)}}}},
                                false));
  SetText(m, "modelRes", "/data/statue.model");
  EXPECT_EQ(1, m->GetSubPivotCount());
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), Instances(m));
  // The sub-pivots of the earlier build were not reused: they are gone.
  EXPECT_TRUE(ChildNames(m).empty());
}

TEST_F(ModelTest, AReloadReusesSubPivotsByNameAndParentAndDeletesTheOthers) {
  Model* m = MakeModel();
  SubPivot* arm = CastToSubPivot(m->GetSubPivot(1));
  EntityRef hand(m->GetSubPivot(2));
  // A stray sub-pivot under a folder is not searched; one under the model is.
  Folder* folder = Make<Folder>(Folder::s_type, m);
  folder->SetName("folder");
  SubPivot* kept = Make<SubPivot>(SubPivot::s_type, folder);
  kept->SetName("leg");
  EntityRef stray(Make<SubPivot>(SubPivot::s_type, m));
  static_cast<Node*>(stray.Get())->SetName("leg2");

  SetText(m, "modelRes", "/data/robot2.model");
  ASSERT_EQ(3, m->GetSubPivotCount());
  EXPECT_EQ(arm, m->GetSubPivot(1)) << "arm matches ARM under the same parent";
  EXPECT_EQ(1, arm->GetPivotID());
  SubPivot* leg = CastToSubPivot(m->GetSubPivot(2));
  ASSERT_NE(nullptr, leg);
  EXPECT_NE(kept, leg);
  EXPECT_STREQ("leg", leg->GetName());
  EXPECT_EQ(m, leg->GetParent());
  EXPECT_EQ(nullptr, hand.Get());
  EXPECT_EQ(nullptr, stray.Get());
  EXPECT_EQ(folder, kept->GetParent());
  EXPECT_EQ((std::vector<std::string>{"folder", "arm", "leg"}), ChildNames(m));
}

TEST_F(ModelTest, ADestroyedSubPivotLeavesTheListAndTheInstances) {
  Model* m = MakeModel();
  SubPivot* hand = CastToSubPivot(m->GetSubPivot(2));
  DeleteEntity(hand);
  ASSERT_EQ(3, m->GetSubPivotCount());
  EXPECT_EQ(nullptr, m->GetSubPivot(2));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}), Instances(m));
  ValueCell cell = 0;
  m->GetProperty(GetPropertyId("subPivots"), &cell);
  EXPECT_EQ(nullptr, GetCellPointer(static_cast<ListType*>(ResolveDataType("list(entity)"))->GetElement(&cell, 2)));
  // A later build makes a new one.
  m->UpdateWorldTransform();
  ASSERT_NE(nullptr, m->GetSubPivot(2));
  EXPECT_STREQ("hand", m->GetSubPivot(2)->GetName());
}

TEST_F(ModelTest, ASkyBoxModelIsNeverCulled) {
  Model* empty = MakeModel(nullptr);
  EXPECT_TRUE(empty->IsCullable());
  EXPECT_FALSE(empty->HasPivotMeshData());
  Model* m = MakeModel();
  EXPECT_TRUE(m->IsCullable());
  EXPECT_TRUE(m->HasPivotMeshData());
  CastToTextureSheet(m_sheetA)->SetRenderType(RENDERTYPE_SKYBOX);
  EXPECT_FALSE(m->IsCullable());
  EXPECT_FALSE(m->GetSubPivot(1)->IsCullable());
  // Another sheet on pivot 1 only makes that sub-pivot cullable again.
  m->SetTextureSheet(0, 1, 0, 0, m_sheetB);
  EXPECT_TRUE(m->GetSubPivot(1)->IsCullable());
  EXPECT_FALSE(m->IsCullable());
  // Before any bounds update the map is filled on demand.
  m->GetSheetMap().Clear();
  EXPECT_FALSE(m->IsCullable());
}

TEST_F(ModelTest, AnOccluderFollowsTheModelInTheScenesOccluderTree) {
  ASSERT_NE(nullptr, BuildModel("/data/robotwall.model", RobotPivots(), true));
  Model* m = MakeModel("/data/robotwall.model");
  const SceneOccluder* occluder = m->GetOccluder();
  ASSERT_NE(nullptr, occluder);
  EXPECT_EQ(0, occluder->kind);
  EXPECT_EQ(m, occluder->model);
  EXPECT_GE(occluder->treeIndex, 0);
  EXPECT_EQ(1, OccluderCount());
  ExpectBox(m->GetWorldBounds(), occluder->box);

  m->GetTransform().SetLocalPosition(Vector(5000, 0, 0), TRANSFORM_POSITION);
  EXPECT_EQ(kSpatialTreeOutside, m->GetOccluder()->treeIndex);
  EXPECT_FLOAT_EQ(5000.0f, m->GetOccluder()->world.GetTranslation().x);
  m->SetEnabled(false);
  EXPECT_EQ(1, m->GetOccluder()->disabled);

  // A resource without occluder geometry: the record goes.
  SetText(m, "modelRes", "/data/robot2.model");
  EXPECT_EQ(nullptr, m->GetOccluder());
  EXPECT_EQ(0, OccluderCount());
  SetText(m, "modelRes", "/data/robotwall.model");
  EXPECT_EQ(1, OccluderCount());
  Delete(m);
  EXPECT_EQ(0, OccluderCount());
}

TEST_F(ModelTest, InstanceBoundsReachThePivotTheyBelongTo) {
  Model* m = MakeModel();
  RenderInstanceSet* set = new RenderInstanceSet(m);
  for (int pivot : {0, 2}) {
    RenderInstance* own = new RenderInstance;
    own->kind = RenderInstance::kKindOwnBounds;
    own->pivotWord = static_cast<uint16_t>(pivot);
    own->bounds = Box(0, 0, 0, 4, 4, 4);
    set->AddRenderInstance(own);
  }
  m->SetRenderInstances(set);
  set->UpdateBoundsFromRenderInstances();
  ExpectBox(Box(0, 0, 0, 4, 4, 4), m->GetMeshBounds());
  ExpectBox(Box(0, 0, 0, 4, 4, 4), m->GetSubPivot(2)->GetModelBounds());
  ExpectBox(Box(0, 0, 0, 1, 1, 1), m->GetSubPivot(1)->GetModelBounds());
  // The hand sits at x 3: its box reaches x 7 in the model.
  ExpectBox(Box(0, 0, 0, 7, 4, 4), m->GetModelBounds());
}

TEST_F(ModelTest, LoadingOrUnloadingItsResourceRebuildsTheInstances) {
  Model* m = MakeModel();
  Entity* other = Make<Folder>(Folder::s_type);
  m->SetRenderInstances(nullptr);
  m->OnUsedAssetLoaded(other);
  EXPECT_EQ(nullptr, m->GetRenderInstances());
  m->OnUsedAssetLoaded(m_robot);
  ASSERT_NE(nullptr, m->GetRenderInstances());
  // The manager unloads it: its users hear it.
  m_textures->Manager().ResetAsset(m_robot);
  EXPECT_EQ(nullptr, m->GetRenderInstances());
  m->OnUsedAssetUnloaded(m_robot);
  EXPECT_EQ(nullptr, m->GetRenderInstances());
}

}  // namespace
