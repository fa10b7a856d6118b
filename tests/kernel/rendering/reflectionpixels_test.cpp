// The planar reflection and refraction passes drawing a small scene with
// the real effects on the 128 x 72 device: a water plane at y = 0 (a
// reflection proxy), boxes above and below it, the eye at (0, 5, -10)
// looking down at the water. What entries 9 and 7 hold is computed by
// casting the main camera's ray through each of their pixels: the
// reflected camera sees the real scene where the main camera sees its
// mirror image, and the refraction sees what lies under the water.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/planarreflection.h"
#include "kernel/rendering/rendereffect/redeferredlightlayer.h"
#include "kernel/rendering/rendereffect/redeferredmain2.h"
#include "kernel/rendering/rendereffect/redeferredwater.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/rendering/rendereffect/reskybox.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/support/testreflectionproxies.h"
#include "tests/support/fakescene.h"

namespace {

uint32_t RedTexel(int, int) { return 0xFFC02010u; }
uint32_t GreenTexel(int, int) { return 0xFF20C040u; }
const float kRed[3] = {0xC0 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f};
const float kGreen[3] = {0x20 / 255.0f, 0xC0 / 255.0f, 0x40 / 255.0f};
const float kBlack[3] = {0.0f, 0.0f, 0.0f};

AABB BoxAround(const Vector& c, float h) { return AABB(Vector4(c.x - h, c.y - h, c.z - h, 0), Vector4(c.x + h, c.y + h, c.z + h, 0)); }

// Slab test of a ray from o along d against a box.
bool RayHitsBox(const Vector& o, const Vector& d, const AABB& box) {
  float t0 = 0.0f, t1 = 1e30f;
  const float origin[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
  const float lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(dir[a]) < 1e-12f) {
      if (origin[a] < lo[a] || origin[a] > hi[a]) return false;
      continue;
    }
    float near = (lo[a] - origin[a]) / dir[a], far = (hi[a] - origin[a]) / dir[a];
    if (near > far) std::swap(near, far);
    t0 = std::max(t0, near);
    t1 = std::min(t1, far);
  }
  return t0 <= t1;
}

class ReflectionPixelsTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
    scene.m_tree.Create(AABB(Vector4(-100, -20, -100, 0), Vector4(100, 30, 100, 0)), 4);
    RenderEffectManager::SetCreator(REDepth::kEffectIndex, REDepth::Create);
    RenderEffectManager::SetCreator(REDeferredLightLayer::kEffectIndex, REDeferredLightLayer::Create);
    RenderEffectManager::SetCreator(REDeferredMain2::kEffectIndex, REDeferredMain2::Create);
    RenderEffectManager::SetCreator(RESkyBox::kEffectIndex, RESkyBox::Create);
    RenderEffectManager::SetCreator(REDeferredWater::kEffectIndex, REDeferredWater::Create);
    RenderEffectManager::StaticInitialize();
    StartMaster(SHADOWMODE_MAPS);
    options.renderShadows = false;
    CompileAndLoadTextures();
    for (int volume : {LIGHTVOLUME_SPHERE, LIGHTVOLUME_CONE}) {
      meshes.emplace_back(MakeLightVolumeMesh(volume));
      SetLightVolumeMesh(volume, meshes.back().get());
    }
    LookFrom(Vector(0, 5, -10), Vector(0, -0.45f, 1));
    Light* ambient = MakeLight(LIGHT_AMBIENT, Vector(0, 0, 0), 1.0f);
    ambient->SetColor(Vector4(1, 1, 1, 1));
    Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 10.0f);
    sun->m_brightness = 0.0f;
    pipe = DeferredRA::GetInstance();
    ASSERT_NE(nullptr, pipe);
    red = MakeTexturedSheet("/textures/red.bmp", 8, 8, RedTexel);
    green = MakeTexturedSheet("/textures/green.bmp", 8, 8, GreenTexel);
    ASSERT_TRUE(red && green);
    proxies.reset(new TestReflectionProxies());
  }
  void TearDown() override {
    proxies.reset();
    for (PivotNode* node : nodes) DeleteEntity(node);
    DeferredEffectTest::TearDown();
  }
  void LookFrom(const Vector& eye, const Vector& look) {
    camera.MakeLookDirection(look.GetNormalized(), Vector(0, 1, 0));
    camera.SetTranslation(eye);
    RenderView& view = master->GetView();
    view.SetView(camera.GetOrthonormalInverse());
    view.eye = Vector4(eye, 1.0f);
    view.viewDirection = Vector4(look.GetNormalized(), 0.0f);
    view.frustum.Set(view.eye, camera.GetRotationQuat(), 90.0f, 90.0f, 1000.0f);
  }
  // A node of the scene's tree owning one instance of that mesh and sheet.
  PivotNode* AddNode(MeshBuffer* mesh, TextureSheet* sheet, const AABB& box, bool inReflections) {
    meshes.emplace_back(mesh);
    PivotNode* node = CastToPivotNode(PivotNode::s_type->CreateInstance(0));
    RenderInstanceSet* set = new RenderInstanceSet(node);
    RenderInstance* instance = new MeshRI(mesh, 0, 0);
    instance->sheet = sheet;
    transforms.emplace_back(new PivotTransform());
    instance->transform = transforms.back().get();
    set->AddRenderInstance(instance);
    node->SetRenderInstances(set);
    node->SetWorldSpaceAABB(box);
    node->m_includeInReflections = inReflections ? 1 : 0;
    nodes.push_back(node);
    return node;
  }
  PivotNode* AddBox(const Vector& centre, TextureSheet* sheet) {
    return AddNode(MakeBoxMesh(centre, kHalf), sheet, BoxAround(centre, kHalf), true);
  }
  // A water sheet reflecting by plane over the floor y = 0 in front of the
  // eye; the water normals are flat, the reflection strength is capped at
  // maxReflection.
  void AddWater() {
    water = MakeSheet();
    water->SetRenderType(RENDERTYPE_WATER);
    TextureSheetValues& v = water->MutableValues();
    v.reflectionType = 1;
    v.fresnelPower = 1.0f;
    v.maxReflection = kMaxReflection;
    v.useWaterDepthFade = 0;
    const float flat[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    for (int entry : {18, 20}) master->ClearTarget(entry, flat);
    AddNode(MakeFloorMesh(-30, -9, 30, 40, 0), water, AABB(Vector4(-30, 0, -9, 0), Vector4(30, 0, 40, 0)), false);
  }
  void RenderFrame() {
    gfx->RestoreRenderStates();
    const float black[4] = {0, 0, 0, 0};
    gfx->Clear(black, 7);
    master->Prepare();
    pipe->Prepare();
    pipe->Render();
    gfx->RestoreRenderStates();
    gfx->ResolveToTexture(master->GetTarget(2).texture, 0, nullptr, false);
  }
  // The main camera's ray through pixel (x, y) of a w x h target covering
  // the screen (pixel centres on whole coordinates).
  Vector RayThrough(int x, int y, int w, int h) const {
    const Matrix44& projection = master->GetView().projection;
    const Vector local((static_cast<float>(x) / w * 2 - 1) / projection.At(0, 0),
                       (1 - static_cast<float>(y) / h * 2) / projection.At(1, 1), 1.0f);
    return camera.TransformDirection(local);
  }
  // Which boxes pixel (x, y) of the entry sees, as a bit mask; -1 when the
  // pixel or one of its neighbours sees another set (an edge).
  int SeenAt(int x, int y, int w, int h, const std::vector<AABB>& boxes) const {
    int seen = -2;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int mask = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
          if (RayHitsBox(camera.GetTranslation(), RayThrough(x + dx, y + dy, w, h), boxes[i])) mask |= 1 << i;
        if (seen != -2 && mask != seen) return -1;
        seen = mask;
      }
    return seen;
  }
  // Every pixel of the entry away from an edge shows the colour of the box
  // it sees (one at most) or black; each colour is met somewhere.
  void ExpectEntrySees(int entry, const std::vector<AABB>& boxes, const std::vector<const float*>& colours) {
    TextureBuffer* target = master->GetTarget(entry).texture;
    const int w = target->GetWidth(), h = target->GetHeight();
    std::vector<int> met(boxes.size() + 1, 0);
    int wrong = 0;
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x) {
        const int mask = SeenAt(x, y, w, h, boxes);
        if (mask < 0) continue;
        ASSERT_LE(mask & (mask - 1), 0) << "the boxes of a test do not overlap on screen";
        const int box = mask == 0 ? -1 : __builtin_ctz(static_cast<unsigned>(mask));
        const float* expected = box < 0 ? kBlack : colours[box];
        ++met[box + 1];
        if (!Near(Pixel(target, x, y), expected, 3) && ++wrong <= 5)
          ADD_FAILURE() << "entry " << entry << " at " << x << "," << y << " sees box " << box;
      }
    EXPECT_EQ(0, wrong);
    for (size_t i = 0; i < met.size(); ++i) EXPECT_GT(met[i], 10) << "entry " << entry << " box " << int(i) - 1;
  }
  static AABB Mirrored(const AABB& box) {
    return AABB(Vector4(box.min.x, -box.max.y, box.min.z, 0), Vector4(box.max.x, -box.min.y, box.max.z, 0));
  }

  static constexpr float kMaxReflection = 0.6f;
  static constexpr float kHalf = 1.0f;
  FakeScene scene;
  std::unique_ptr<TestReflectionProxies> proxies;
  Matrix44 camera;
  DeferredRA* pipe = nullptr;
  TextureSheet* red = nullptr;
  TextureSheet* green = nullptr;
  TextureSheet* water = nullptr;
  std::vector<PivotNode*> nodes;
};

constexpr float ReflectionPixelsTest::kMaxReflection;
constexpr float ReflectionPixelsTest::kHalf;

// A red box 1 m above the water shows in entry 9 where its mirror image
// lies; a floor quad above the water faces away from the mirrored camera
// and does not show (the mirrored winding is culled the other way).
TEST_F(ReflectionPixelsTest, TheReflectionShowsTheMirrorImageAndTheWaterReflectsIt) {
  proxies->Add(Vector(0, 0, 0), Vector(0, 1, 0), 50.0f, false);
  AddWater();
  const Vector boxCentre(0, 1.0f + kHalf, 10);
  const AABB box = BoxAround(boxCentre, kHalf);
  AddBox(boxCentre, red);
  AddNode(MakeFloorMesh(3, 4, 9, 14, 1.0f), green, AABB(Vector4(3, 1, 4, 0), Vector4(9, 1, 14, 0)), true);
  RenderFrame();
  ASSERT_TRUE(pipe->NeedsReflection());
  ExpectEntrySees(9, {Mirrored(box)}, {kRed});
  // The floor quad's mirror image (y = -1) stays black in entry 9.
  TextureBuffer* reflection = master->GetTarget(9).texture;
  const int w = reflection->GetWidth(), h = reflection->GetHeight();
  const AABB floorImage(Vector4(3, -1.01f, 4, 0), Vector4(9, -0.99f, 14, 0));
  int inside = 0;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      if (SeenAt(x, y, w, h, {floorImage}) == 1) {
        ++inside;
        EXPECT_TRUE(Near(Pixel(reflection, x, y), kBlack, 3)) << x << "," << y;
      }
  EXPECT_GT(inside, 20);
  // The water over the mirror image: nothing lies under it, so the rule
  // leaves the reflection times its strength (capped at maxReflection at
  // these angles) times the ambient light.
  TextureBuffer* picture = master->GetTarget(2).texture;
  int reflected = 0;
  for (int y = 1; y < kHeight - 1; ++y)
    for (int x = 1; x < kWidth - 1; ++x) {
      if (SeenAt(x, y, kWidth, kHeight, {Mirrored(box), box}) != 1) continue;
      // The texel of entry 9 the water samples at this pixel's centre.
      const uint32_t mirror = Pixel(reflection, (2 * x + 1) * w / (2 * kWidth), (2 * y + 1) * h / (2 * kHeight));
      const float expected[3] = {Channel(mirror, 2) / 255.0f * kMaxReflection,
                                 Channel(mirror, 1) / 255.0f * kMaxReflection,
                                 Channel(mirror, 0) / 255.0f * kMaxReflection};
      ++reflected;
      EXPECT_TRUE(Near(mirror, kRed, 3)) << x << "," << y;
      EXPECT_TRUE(Near(Pixel(picture, x, y), expected, 3)) << x << "," << y;
    }
  EXPECT_GT(reflected, 10);
  // Water far from the mirror image reflects the black of entry 9.
  const Vector4 beside = master->GetView().viewProjection.Transform(Vector4(-6, 0, 6, 1));
  const int bx = static_cast<int>((beside.x / beside.w * 0.5f + 0.5f) * kWidth);
  const int by = static_cast<int>((0.5f - beside.y / beside.w * 0.5f) * kHeight);
  EXPECT_TRUE(Near(Pixel(picture, bx, by), kBlack, 3)) << bx << "," << by;
}

// The refraction sees what is not wholly above the water: a box below it
// shows in entry 7, the box above does not.
TEST_F(ReflectionPixelsTest, TheRefractionShowsTheBoxBelowTheWaterOnly) {
  proxies->Add(Vector(0, 0, 0), Vector(0, 1, 0), 50.0f, false);
  AddWater();
  const Vector below(-2.5f, -1.0f - kHalf, 10), above(2.5f, 1.0f + kHalf, 10);
  AddBox(below, green);
  AddBox(above, red);
  RenderFrame();
  ASSERT_TRUE(pipe->HasWater());
  ExpectEntrySees(7, {BoxAround(below, kHalf), BoxAround(above, kHalf)}, {kGreen, kBlack});
}

// Before any proxy was ever chosen the water plane is unknown: the
// refraction draws unclipped (both boxes) instead of clipping with a zero
// plane, which left NaN depths and nothing drawn.
TEST_F(ReflectionPixelsTest, WithoutAWaterPlaneTheRefractionDrawsUnclipped) {
  AddWater();
  const Vector below(-2.5f, -1.0f - kHalf, 10), above(2.5f, 1.0f + kHalf, 10);
  AddBox(below, green);
  AddBox(above, red);
  RenderFrame();
  ASSERT_TRUE(pipe->HasWater());
  ASSERT_EQ(Vector4(0, 0, 0, 0), pipe->GetReflection().planeNormal);
  ExpectEntrySees(7, {BoxAround(below, kHalf), BoxAround(above, kHalf)}, {kGreen, kRed});
}

// Refractions off with water in view: entries 7 and 8 are cleared and
// resolved each frame (black, and the empty depth). The depth information
// comes from the screen-sized entry 3: on this screen, smaller than the
// refraction target, it reaches entry 8's first 128 x 72 texels.
TEST_F(ReflectionPixelsTest, RefractionsOffClearEntries7And8EachFrame) {
  proxies->Add(Vector(0, 0, 0), Vector(0, 1, 0), 50.0f, false);
  AddWater();
  AddBox(Vector(-2.5f, -2.0f, 10), green);
  options.truths["renderOptions_refractions"] = false;
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  master->ClearTarget(7, grey);
  master->ClearTarget(8, grey);
  RenderFrame();
  for (int y : {0, 100, 255})
    for (int x : {0, 256, 511}) EXPECT_TRUE(Near(Pixel(master->GetTarget(7).texture, x, y), kBlack, 0)) << x << "," << y;
  for (int y : {0, 40, kHeight - 1})
    for (int x : {0, 64, kWidth - 1}) {
      const uint32_t bits = Pixel(master->GetTarget(8).texture, x, y);
      float depth;
      std::memcpy(&depth, &bits, sizeof(depth));
      EXPECT_EQ(REDepth::kEmptyDepth, depth) << x << "," << y;
    }
}

}  // namespace
