// The deferred pipe's visibility work over model nodes of real model
// resources (built from source descriptions, written and loaded back by the
// asset manager): occluder meshes rasterised for the view hide the models
// behind them, and in stencil mode the shadow hulls of the casters a light
// reaches become that light's shadow volumes when their extrusion away from
// the light can be seen; drawn, a hull the pipe collected darkens the floor
// under the light.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/rendereffect/reshadowvolume.h"
#include "kernel/rendering/renderinstance/modelinstancemaker.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/model.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/memory/memorymanager.h"
#include "libs/multithreading/occlusionculling.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/support/fakescene.h"
#include "tests/support/textureassetkit.h"

namespace {

const char* const kOccTexture = "/textures/occ.bmp";

// A closed box from low to low + size, every face outwards.
MeshGeometry* MakeOccBoxGeometry(const Vector& low, const Vector& size) {
  MeshGeometry* box = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  box->AddVertices(8);
  for (int i = 0; i < 8; ++i) {
    const Vector4 corner(low.x + (i & 1 ? size.x : 0.0f), low.y + (i & 2 ? size.y : 0.0f),
                         low.z + (i & 4 ? size.z : 0.0f), 1.0f);
    box->SetVertex(i, corner, Vector4(0, 0, -1, 0), i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f);
  }
  const uint16_t faces[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                            2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  for (int i = 0; i < 36; ++i) box->SetIndex(i, faces[i]);
  return box;
}

// A model of one pivot: a box mesh (a shadow hull of it when asked) and,
// when halfWidth is above 0, an occluder strip in the plane z = 0 from
// (-halfWidth, -halfHeight) to (halfWidth, halfHeight), facing -z.
struct OccModelRecipe {
  std::string path;
  Vector low;
  Vector size;
  float halfWidth = 0.0f;
  float halfHeight = 0.0f;
  bool hull = false;
  // With a second level of detail: the same box shrunk by a tenth.
  bool twoLevels = false;
};

class PipeOccludersTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    options.reflections = 0;
    scene.m_tree.Create(AABB(Vector4(-500, -100, -500, 0), Vector4(500, 100, 500, 0)), 5);
    scene.m_occluderTree.Create(AABB(Vector4(-500, -100, -500, 0), Vector4(500, 100, 500, 0)), 5);
    ASSERT_NE(nullptr, OcclusionCulling::Create());
  }
  void TearDown() override {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) DeleteEntity(*it);
    nodes.clear();
    for (Light* light : lights) DeleteEntity(light);
    lights.clear();
    if (textures) textures->Manager().DeleteAllAssets();
    if (modelsRegistered) ModelRes::Unregister();
    if (makerSet) SetModelRenderInstanceMaker(previousMaker);
    if (OcclusionCulling* culling = OcclusionCulling::GetInstance()) {
      culling->~OcclusionCulling();
      FreeMem(culling);
    }
    DeferredEffectTest::TearDown();
  }
  // The master algorithm, the deferred pipe (drawn: with its effects, the
  // shadow volume one among them), the texture the models' meshes use and
  // the model kind with the renderer's instance maker.
  void Start(int shadowMode, bool drawn = false) {
    if (drawn) {
      StartDeferredPipe(shadowMode, {{REShadowVolume::kEffectIndex, REShadowVolume::Create}});
    } else {
      StartMaster(shadowMode);
      CompileAndLoadTextures();
    }
    TextureAssetRecipe texture;
    texture.path = kOccTexture;
    ASSERT_NE(nullptr, textures->Load(texture));
    ASSERT_NE(nullptr, ModelRes::Register());
    modelsRegistered = true;
    previousMaker = SetModelRenderInstanceMaker(GetRendererModelInstanceMaker());
    makerSet = true;
    pipe = DeferredRA::GetInstance();
    ASSERT_NE(nullptr, pipe);
  }
  // Builds the model from its source, writes it and loads it back with its
  // stream data.
  void WriteModel(const OccModelRecipe& recipe) {
    ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
    ASSERT_NE(nullptr, model);
    model->SetName(recipe.path.c_str());
    ModelSource source;
    source.modelName = recipe.path.c_str();
    source.pivots.Resize(1);
    source.pivots[0].name = "root";
    source.pivots[0].id = 1;
    ModelSourceMesh mesh;
    mesh.materialName = "stone";
    mesh.geometry = MakeOccBoxGeometry(recipe.low, recipe.size);
    mesh.textureNames.PushBack(Str(kOccTexture));
    mesh.shadowGroup = recipe.hull ? 1 : 0;
    source.pivots[0].meshes.PushBack(mesh);
    if (recipe.twoLevels) {
      source.maxLodIndex = 1;
      ModelSourceMesh lower = mesh;
      lower.geometry = MakeOccBoxGeometry(recipe.low * 0.9f, recipe.size * 0.9f);
      lower.lod = 1;
      source.pivots[0].meshes.PushBack(lower);
    }
    if (recipe.halfWidth > 0.0f) {
      MeshGeometry* strip = new MeshGeometry(MeshGeometry::kTriangleStrip, false, false, false, false, false);
      strip->AddVertices(4);
      for (int v = 0; v < 4; ++v)
        strip->SetVertex(v, Vector4(v & 1 ? recipe.halfWidth : -recipe.halfWidth,
                                    v & 2 ? recipe.halfHeight : -recipe.halfHeight, 0.0f, 1.0f),
                         Vector4(0, 0, -1, 0), 0, 0);
      for (int i = 0; i < 4; ++i) strip->SetIndex(i, static_cast<uint16_t>(i));
      source.pivots[0].occluder = strip;
    }
    if (recipe.hull) model->SetShadowMeshType(1);
    const bool built = model->LoadFromSource(source) && textures->Manager().WriteDerived(model, PLATFORM_PC);
    DeleteEntity(model);
    ASSERT_TRUE(built) << recipe.path;
    ModelRes* loaded =
        CastToModelRes(textures->Manager().LoadSingleAsset(ModelRes::s_type, recipe.path.c_str(), true));
    ASSERT_NE(nullptr, loaded) << recipe.path;
    if (!loaded->IsStreamDataLoaded()) textures->Manager().LoadStreamDataNow(loaded, false);
    ASSERT_TRUE(loaded->IsStreamDataLoaded()) << recipe.path;
    ASSERT_EQ(recipe.halfWidth > 0.0f, loaded->GetPivot(0).occluder != nullptr) << recipe.path;
  }
  Model* Place(const char* path, const Vector& at) {
    Model* model = CastToModel(Model::s_type->CreateInstance(0));
    nodes.push_back(model);
    model->GetTransform().SetLocalPosition(at, 16);
    model->SetModelResByName(path);
    model->UpdateWorldTransform();
    return model;
  }
  // One drawn frame: the pipe's own visibility and light work, the floor
  // added to the standard bucket, the picture resolved from entry 2.
  void DrawFrame(RenderInstance* floor) {
    gfx->RestoreRenderStates();
    const float black[4] = {0, 0, 0, 0};
    gfx->Clear(black, 7);
    master->Prepare();
    pipe->Prepare();
    pipe->GetBucket(RENDERTYPE_STANDARD).PushBack(RecordOf(floor));
    pipe->Render();
    gfx->RestoreRenderStates();
    gfx->ResolveToTexture(master->GetTarget(2).texture, 0, nullptr, false);
  }
  int SceneRedAt(const Vector& p) const {
    const auto xy = PixelOf(p);
    return static_cast<int>((Pixel(master->GetTarget(2).texture, xy.first, xy.second) >> 16) & 0xFF);
  }
  // Whether any bucket holds a record of the node.
  bool Drawn(Entity* node) {
    for (int type = 0; type < kRenderBucketCount; ++type)
      for (const RenderRecord& record : pipe->GetBucket(type))
        if (record.node == node) return true;
    return false;
  }
  // The candidate's visibility byte, -1 when it is no candidate.
  int Visibility(Entity* node) {
    vec<Entity*>& candidates = pipe->GetCandidates();
    for (int i = 0; i < candidates.Count(); ++i)
      if (candidates[i] == node) return pipe->GetCandidateVisible()[i];
    return -1;
  }

  FakeScene scene;
  DeferredRA* pipe = nullptr;
  std::vector<Entity*> nodes;
  bool modelsRegistered = false;
  bool makerSet = false;
  ModelRenderInstanceMaker* previousMaker = nullptr;
};

// The wall: an 8 x 6 occluder plane in a 0.2 deep slab around it; the
// crate: a unit box.
const OccModelRecipe kWall{"/models/wall.model", Vector(-4, -3, -0.1f), Vector(8, 6, 0.2f), 4.0f, 3.0f, false};
const OccModelRecipe kCrate{"/models/crate.model", Vector(-0.5f, -0.5f, -0.5f), Vector(1, 1, 1), 0.0f, 0.0f, false};

TEST_F(PipeOccludersTest, AnOccluderHidesTheModelsBehindItAndNoOthers) {
  Start(SHADOWMODE_MAPS);
  WriteModel(kWall);
  WriteModel(kCrate);
  // Cases: where the wall stands, whether it is disabled, the option, and
  // whether the crate straight behind (at z = 20) and the crate beside it
  // (x = 12, z = 20: seen past the wall's edge) are drawn.
  struct Case {
    const char* name;
    Vector wall;
    bool disabled;
    bool option;
    bool behindDrawn;
    int occluders;
  } cases[] = {
      {"wall between eye and crate", Vector(0, 0, 10), false, true, false, 1},
      {"wall behind the crate", Vector(0, 0, 30), false, true, true, 1},
      {"disabled wall", Vector(0, 0, 10), true, true, true, 0},
      {"occlusion culling off", Vector(0, 0, 10), false, false, true, 0},
      // Behind the eye the wall is not in the view: never rasterised.
      {"wall behind the eye", Vector(0, 0, -10), false, true, true, 0},
  };
  for (const Case& c : cases) {
    options.truths["renderOptions_occlusionCulling"] = c.option;
    Model* wall = Place(kWall.path.c_str(), c.wall);
    if (c.disabled) wall->SetEnabled(false);
    ASSERT_NE(nullptr, wall->GetOccluder()) << c.name;
    Model* behind = Place(kCrate.path.c_str(), Vector(0, 0, 20));
    Model* beside = Place(kCrate.path.c_str(), Vector(12, 0, 20));
    // The crates have no occluder of their own.
    EXPECT_EQ(nullptr, behind->GetOccluder());
    // An empty occluder list before the frame, so that a frame which
    // rasterises nothing shows no occluder of the case before.
    OcclusionCulling::GetInstance()->BeginFrame(Matrix44::Identity(), Matrix44::Identity());
    pipe->Prepare();
    EXPECT_EQ(c.occluders, OcclusionCulling::GetInstance()->GetSetupJob()->GetOccluderCount()) << c.name;
    EXPECT_EQ(c.behindDrawn ? 1 : 0, Visibility(behind)) << c.name;
    EXPECT_EQ(c.behindDrawn, Drawn(behind)) << c.name;
    EXPECT_EQ(1, Visibility(beside)) << c.name;
    EXPECT_TRUE(Drawn(beside)) << c.name;
    // A wall in view never hides itself.
    if (!c.disabled && c.wall.z > 0.0f) {
      EXPECT_EQ(1, Visibility(wall)) << c.name;
      EXPECT_TRUE(Drawn(wall)) << c.name;
    }
    for (Entity* node : nodes) DeleteEntity(node);
    nodes.clear();
  }
}

// Occluders reach the rasteriser nearest first (occluder i goes to render
// job i mod 4), whatever order the scene holds them in; each wall stands
// off centre by a fifth of (depth - 35), so that every one is in view.
TEST_F(PipeOccludersTest, OccludersAreRasterisedNearestFirst) {
  Start(SHADOWMODE_MAPS);
  WriteModel(kWall);
  const float depths[] = {40.0f, 12.0f, 60.0f, 25.0f, 33.0f};
  for (float z : depths) Place(kWall.path.c_str(), Vector((z - 35.0f) * 0.2f, 0, z));
  pipe->Prepare();
  OcclusionSetupThreadContainer* setup = OcclusionCulling::GetInstance()->GetSetupJob();
  const int count = static_cast<int>(sizeof(depths) / sizeof(depths[0]));
  ASSERT_EQ(count, setup->GetOccluderCount());
  std::vector<float> sorted(depths, depths + count);
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < count; ++i) {
    const OcclusionJobBlock& block = setup->GetJobBlock(i % 4);
    ASSERT_GT(block.count, i / 4);
    const OccluderRecord& record = block.records[i / 4];
    EXPECT_FLOAT_EQ(sorted[i], record.world.GetTranslation().z) << i;
    EXPECT_FLOAT_EQ((sorted[i] - 35.0f) * 0.2f, record.world.GetTranslation().x) << i;
    EXPECT_EQ(4, record.vertexCount);
    EXPECT_EQ(4, record.indexCount);
  }
}

// Stencil mode: a shadow-casting light's caster query finds the models its
// sphere touches; each hull of the model's chosen level becomes a shadow
// volume unless a spot light's cone misses it, or the hull's box extruded
// away from the light by the light's range is outside the view or hidden
// by the occluders. The crate's box is the unit box around its position.
TEST_F(PipeOccludersTest, ShadowHullsBecomeVolumesWhereTheirExtrusionCanBeSeen) {
  Start(SHADOWMODE_STENCIL);
  WriteModel(kWall);
  const OccModelRecipe hullCrate{"/models/hullcrate.model", kCrate.low, kCrate.size, 0.0f, 0.0f, true};
  WriteModel(hullCrate);
  struct Case {
    const char* name;
    Vector crate;
    bool wall;  // the wall at z = 10
    int type;
    Vector light;  // spot lights look along +z
    float range;
    bool volume;
    bool crateDrawn;
    bool culling = true;
  } cases[] = {
      {"point light beside the crate", Vector(0, 0, 20), false, LIGHT_POINT, Vector(-3, 0, 20), 6.0f, true, true},
      {"point light out of reach", Vector(0, 0, 20), false, LIGHT_POINT, Vector(-10, 0, 20), 6.0f, false, true},
      {"spot light facing the crate", Vector(0, 0, 20), false, LIGHT_SPOT, Vector(0, 0, 17), 6.0f, true, true},
      // Its sphere reaches the crate beside it; its cone does not.
      {"spot light beside the crate", Vector(0, 0, 20), false, LIGHT_SPOT, Vector(-1.5f, 0, 20), 6.0f, false, true},
      // Left of the view (x < -z); extruded to the right it reaches x = 3.9.
      {"crate out of view, volume into it", Vector(-20, 0, 10), false, LIGHT_POINT, Vector(-26, 0, 10), 30.0f, true,
       false},
      // Extruded to the left it stays left of the view (x + z below -6).
      {"crate out of view, volume away from it", Vector(-20, 0, 10), false, LIGHT_POINT, Vector(-14, 0, 10), 30.0f,
       false, false},
      // Extruded towards the wall, within its shadow: hidden.
      {"volume hidden behind the wall", Vector(0, 0, 20), true, LIGHT_POINT, Vector(0, 0, 22), 3.0f, false, false},
      {"the same without the wall", Vector(0, 0, 20), false, LIGHT_POINT, Vector(0, 0, 22), 3.0f, true, true},
      // Turned off after a frame that rasterised the wall: nothing is hidden.
      {"the same with occlusion culling off", Vector(0, 0, 20), true, LIGHT_POINT, Vector(0, 0, 22), 3.0f, true, true,
       false},
      // The crate is hidden, its volume reaches out past the wall's edge.
      {"hidden crate, volume past the wall", Vector(0, 0, 20), true, LIGHT_POINT, Vector(-3, 0, 20), 30.0f, true,
       false},
  };
  for (const Case& c : cases) {
    if (c.wall) Place(kWall.path.c_str(), Vector(0, 0, 10));
    Model* crate = Place(hullCrate.path.c_str(), c.crate);
    RenderInstanceSet* set = crate->GetRenderInstances();
    ASSERT_NE(nullptr, set) << c.name;
    ASSERT_EQ(1, set->GetShadowCount()) << c.name;
    Light* light = MakeLight(c.type, c.light, c.range);
    light->SetInnerConeAngle(20.0f);
    light->SetOuterConeAngle(25.0f);
    light->m_causeShadows = 1;
    light->UpdateWorldBounds();
    options.truths["renderOptions_occlusionCulling"] = true;
    if (!c.culling) {
      pipe->Prepare();
      options.truths["renderOptions_occlusionCulling"] = false;
    }
    pipe->Prepare();
    EXPECT_EQ(c.crateDrawn, Drawn(crate)) << c.name;
    const vec<LightEntry*>& lit = pipe->GetLightManager()->GetViewLights(0);
    ASSERT_EQ(1, lit.Count()) << c.name;
    EXPECT_EQ(light, lit[0]->light) << c.name;
    EXPECT_EQ(1, lit[0]->stencilShadows) << c.name;
    const ShadowVolumeList* volumes = lit[0]->shadowVolumes;
    if (c.volume) {
      ASSERT_NE(nullptr, volumes) << c.name;
      ASSERT_EQ(1, volumes->count) << c.name;
      EXPECT_EQ(set->GetShadowInstance(0), volumes->hulls[0]) << c.name;
    } else {
      EXPECT_TRUE(!volumes || volumes->count == 0) << c.name;
    }
    pipe->GetLightManager()->Reset();
    for (Light* l : lights) DeleteEntity(l);
    lights.clear();
    for (Entity* node : nodes) DeleteEntity(node);
    nodes.clear();
  }
}

// Only the hull of the level the model chooses for the view's eye, with the
// GFX effect's level-of-detail factor, becomes a volume (level 0 nearer
// than 30, level 1 from 32 to 60, the distance scaled by the factor).
TEST_F(PipeOccludersTest, OnlyTheChosenLevelsHullCasts) {
  Start(SHADOWMODE_STENCIL);
  const OccModelRecipe levels{"/models/levels.model", kCrate.low, kCrate.size, 0.0f, 0.0f, true, true};
  WriteModel(levels);
  struct Case {
    float distance;
    bool effect;
    float factor;
    int level;
  } cases[] = {{20.0f, false, 1.0f, 0}, {45.0f, false, 1.0f, 1}, {20.0f, true, 2.0f, 1}, {45.0f, true, 0.5f, 0}};
  for (const Case& c : cases) {
    effects.active = c.effect;
    effects.values.globalGeometryLodFactor = c.factor;
    Model* crate = Place(levels.path.c_str(), Vector(0, 0, c.distance));
    RenderInstanceSet* set = crate->GetRenderInstances();
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(2, set->GetShadowCount());
    Light* light = MakeLight(LIGHT_POINT, Vector(-3, 0, c.distance), 25.0f);
    light->m_causeShadows = 1;
    light->UpdateWorldBounds();
    // The master takes the frame's GFX effect when it prepares a frame.
    master->Prepare();
    pipe->Prepare();
    const vec<LightEntry*>& lit = pipe->GetLightManager()->GetViewLights(0);
    ASSERT_EQ(1, lit.Count()) << c.distance << " " << c.factor;
    const ShadowVolumeList* volumes = lit[0]->shadowVolumes;
    ASSERT_NE(nullptr, volumes) << c.distance << " " << c.factor;
    ASSERT_EQ(1, volumes->count) << c.distance << " " << c.factor;
    EXPECT_EQ(c.level, volumes->hulls[0]->lod) << c.distance << " " << c.factor;
    const int index = set->GetShadowInstance(0)->lod == c.level ? 0 : 1;
    EXPECT_EQ(set->GetShadowInstance(index), volumes->hulls[0]) << c.distance << " " << c.factor;
    pipe->GetLightManager()->Reset();
    for (Light* l : lights) DeleteEntity(l);
    lights.clear();
    for (Entity* node : nodes) DeleteEntity(node);
    nodes.clear();
  }
}

// Drawn in stencil mode: a light straight above the hull crate (a model
// node of the scene's tree) over a white floor that casts nothing. Nothing
// hands the pipe a volume: it collects the crate's hull from the model's
// render instances. Inside the crate's projected shadow the floor keeps at
// most a tenth of its lit red; outside it matches the frame without
// shadows. A point and a spot light.
TEST_F(PipeOccludersTest, AHullCollectedFromTheModelDarkensItsShadowOnTheFloor) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  Start(SHADOWMODE_STENCIL, true);
  const OccModelRecipe hullCrate{"/models/hullcrate.model", kCrate.low, kCrate.size, 0.0f, 0.0f, true};
  WriteModel(hullCrate);
  TextureSheet* white = MakeTexturedSheet("/textures/white.bmp", 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  ASSERT_NE(nullptr, white);
  white->MutableValues().castShadow = 0;
  Light* ambient = MakeLight(LIGHT_AMBIENT, Vector(0, 0, 0), 1.0f);
  ambient->SetColor(Vector4(0, 0, 0, 1));
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 10.0f);
  sun->m_brightness = 0.0f;
  effects.active = true;
  effects.values.shadowBlurPower = 0.0f;
  effects.values.globalShadowPower = 1.0f;
  options.renderShadows = true;
  const float floorY = -2.0f, half = 0.5f;
  const Vector lightPosition(0, 3, 10), crateCentre(0, 0.5f, 10);
  RenderInstance* floor = MakeInstance(MakeFloorMesh(-20, 2, 20, 40, floorY), white);
  Model* crate = Place(hullCrate.path.c_str(), crateCentre);
  RenderInstanceSet* set = crate->GetRenderInstances();
  ASSERT_NE(nullptr, set);
  ASSERT_EQ(1, set->GetShadowCount());
  // The footprint: the crate's top corners from the light, scaled by
  // (light over floor) / (light over top).
  const float spread = half * (lightPosition.y - floorY) / (lightPosition.y - (crateCentre.y + half));
  const Vector inside[3] = {{0, floorY, 10}, {0.5f * spread, floorY, 10}, {0, floorY, 10 - 0.5f * spread}};
  const Vector outside[3] = {{2.0f * spread, floorY, 10}, {-2.0f * spread, floorY, 10}, {0, floorY, 10 + 2.0f * spread}};
  for (int type : {LIGHT_POINT, LIGHT_SPOT}) {
    SCOPED_TRACE(type == LIGHT_POINT ? "point light" : "spot light");
    Light* lamp = MakeLight(type, lightPosition, 8.0f);
    lamp->SetOuterConeAngle(50.0f);
    Matrix44 down;
    down.MakeLookDirection(Vector(0, -1, 0), Vector(0, 0, 1));
    lamp->GetTransform().SetLocalOrient(Quat::FromMatrix(down), 16);
    lamp->UpdateWorldBounds();
    lamp->m_causeShadows = 0;
    DrawFrame(floor);
    int lit[3], free[3];
    for (int i = 0; i < 3; ++i) lit[i] = SceneRedAt(inside[i]), free[i] = SceneRedAt(outside[i]);
    lamp->m_causeShadows = 1;
    DrawFrame(floor);
    const LightEntry* entry = nullptr;
    for (const LightEntry* e : pipe->GetLightManager()->GetViewLights(0))
      if (e->light == lamp) entry = e;
    ASSERT_NE(nullptr, entry);
    const ShadowVolumeList* volumes = entry->shadowVolumes;
    EXPECT_TRUE(volumes && volumes->count == 1 && volumes->hulls[0] == set->GetShadowInstance(0))
        << "the crate's hull is the light's one volume";
    for (int i = 0; i < 3; ++i) {
      ASSERT_GT(lit[i], 40) << "the lamp lights the floor at " << inside[i].x << "," << inside[i].z;
      ASSERT_GT(free[i], 40) << "the lamp lights the floor at " << outside[i].x << "," << outside[i].z;
      EXPECT_LE(SceneRedAt(inside[i]), lit[i] / 10) << inside[i].x << "," << inside[i].z;
      EXPECT_NEAR(free[i], SceneRedAt(outside[i]), 2) << outside[i].x << "," << outside[i].z;
    }
    pipe->GetLightManager()->Reset();
    lights.pop_back();
    DeleteEntity(lamp);
  }
}

}  // namespace
