/*
 * Checks how a set of render instances packs its flags, follows its texture sheets, answers ray
 * queries and passes bounds to its owner. The fixture makes a device, an owner pivot and
 * one-triangle meshes; Instance ties a mesh to the owner's transform and the test hands the result
 * to a set. Rays run through the owner's origin, so a triangle's x decides whether it is hit. The
 * meshes stay with the fixture, while instances go with their set.
 */
#include "kernel/scenegraph/renderinstanceset.h"

#include <vector>

#include "kernel/assets/book/sheet.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/toolbox/geometry.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/textureassetkit.h"

namespace {

// An owner pivot at x = 10 and meshes of one triangle each in their z = 0
// plane around (0, 0) (a box of (-1, -1, 0)..(1, 1, 0)), or placed further
// along x, facing the rays along +z.
class RenderInstanceSetTest : public SceneFixture {
protected:
  // The device has to exist before Triangle makes a mesh buffer. The recorder is off for the whole
  // test, so nothing from here lands in it.
  void SetUp() override {
    SceneFixture::SetUp();
    D3D9ResetVirtualAdapter();
    D3D9Recorder::Get().SetEnabled(false);
    m_gfx = CreateGfx(640, 360, 640, 360, 0);
    m_owner = Make<PivotNode>(PivotNode::s_type);
    m_owner->GetTransform().SetLocalPosition(Vector(10, 0, 0), TRANSFORM_POSITION);
  }
  // Nodes go first, since an owner can hold a set whose instances point at the meshes; then the
  // meshes, and the device they were made on last.
  void TearDown() override {
    DeleteAllNodes();
    for (MeshBuffer* mesh : m_meshes) delete mesh;
    delete m_gfx;
    // Later tests of the program read the recorder.
    D3D9Recorder::Get().SetEnabled(true);
    SceneFixture::TearDown();
  }

  // x is in the owner's space: Triangle(0) spans 9 to 11 in the world and is hit at 10, while
  // Triangle(5) spans 14 to 16 and is missed.
  MeshBuffer* Triangle(float x) {
    MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
    const Vector4 corners[3] = {Vector4(x - 1, -1, 0, 0), Vector4(x + 1, -1, 0, 0), Vector4(x, 1, 0, 0)};
    for (int i = 0; i < 3; ++i) {
      g.SetVertex(i, corners[i], Vector4(0, 0, -1, 0), 0, 0);
      g.SetIndex(i, static_cast<uint16_t>(i));
    }
    m_meshes.push_back(new MeshBuffer(0, g, 0));
    return m_meshes.back();
  }

  // The transform is the owner's own and not a copy, so the owner must outlive the instance. The
  // mesh may be null where a test needs just flags, sheets or bounds.
  RenderInstance* Instance(uint8_t lod, MeshBuffer* mesh, int32_t kind = 0) {
    RenderInstance* instance = new RenderInstance();
    instance->lod = lod;
    instance->kind = kind;
    instance->mesh = mesh;
    instance->transform = &m_owner->GetTransform();
    return instance;
  }

  // A ray along +z through the owner's origin (world x = 10).
  static RayCast Ray(int kind, int pass) {
    return RayCast(kind, Vector4(10, 0, -5, 1), Vector4(0, 0, 1, 0), 100.0f, pass, 0);
  }

  Gfx* m_gfx = nullptr;
  PivotNode* m_owner = nullptr;
  std::vector<MeshBuffer*> m_meshes;
};

// Bit 0 is the character flag, bit 1 tells that an instance of kind 5 is present, bits 2 to 9 hold
// the lowest lod and the bits above the id, here -1. Lods 3, 1 and 2 give 1 << 2, so 0xFFFFFC04.
// An empty set holds lod 255, and 255 << 2 fills those bits to 0xFFFFFFFC, the same as one
// instance of lod 255.
TEST_F(RenderInstanceSetTest, FlagsHoldTheLowestLodAndTheOwnBoundsKind) {
  struct Case {
    bool character;
    std::vector<std::pair<int, int>> added;  // (lod, kind)
    uint32_t flags;
  } cases[] = {
      {false, {}, 0xFFFFFFFCu},
      {true, {}, 0xFFFFFFFDu},
      {false, {{3, 0}}, 0xFFFFFC00u | 3u << 2},
      {false, {{3, 0}, {1, 0}, {2, 0}}, 0xFFFFFC00u | 1u << 2},
      {true, {{0, 5}}, 0xFFFFFC00u | 0x3u},
      {false, {{255, 0}}, 0xFFFFFFFCu},
      {false, {{4, 5}, {6, 0}}, 0xFFFFFC00u | 4u << 2 | 0x2u},
  };
  for (const Case& c : cases) {
    RenderInstanceSet set(m_owner, c.character);
    for (const auto& added : c.added) set.AddRenderInstance(Instance(static_cast<uint8_t>(added.first), nullptr, added.second));
    EXPECT_EQ(c.flags, set.GetFlags()) << c.added.size();
    EXPECT_EQ(static_cast<int>(c.added.size()), set.GetCount());
    EXPECT_EQ(-1, set.GetId());
  }
}

TEST_F(RenderInstanceSetTest, SheetCarriesBitZeroOfItsColourTextureFlags) {
  TextureAssetKit textures;
  TextureAssetRecipe glass;
  glass.path = "/data/glass.bmp";
  glass.alpha = true;
  TextureAssetRecipe stone;
  stone.path = "/data/stone.bmp";
  Texture* seeThrough = textures.Load(glass);
  Texture* opaque = textures.Load(stone);
  ASSERT_NE(nullptr, seeThrough);
  ASSERT_NE(nullptr, opaque);
  Entity* glassSheet = seeThrough->GetBook()->GetSheet(0);
  Entity* stoneSheet = opaque->GetBook()->GetSheet(0);
  RenderInstanceSet set(m_owner, false);
  set.AddRenderInstance(Instance(0, nullptr));
  RenderInstance* instance = set.GetInstance(0);
  // A flag set beforehand shows that changing the sheet touches the texture bit and leaves the
  // others alone.
  instance->flags = RenderInstance::kFlagConstantAmbient;
  set.SetTextureSheet(instance, glassSheet);
  EXPECT_EQ(glassSheet, set.GetTextureSheet(0));
  EXPECT_EQ(RenderInstance::kFlagConstantAmbient | RenderInstance::kFlagColorTextureBit0, instance->flags);
  // This overload takes the index instead of the instance. The opaque sheet must clear the bit
  // that the glass one set.
  set.SetTextureSheet(0, stoneSheet);
  EXPECT_EQ(stoneSheet, instance->sheet);
  EXPECT_EQ(RenderInstance::kFlagConstantAmbient, instance->flags);
}

// The expected userData is the instance's index in the set, so hits 1 and 4 also prove which ones
// were passed over. Instance 0 lies in the ray's way but has lod 1, while the set's lowest is 0.
TEST_F(RenderInstanceSetTest, QueriesTestOnlyVisibleInstancesOfTheLowestLod) {
  RenderInstanceSet set(m_owner, false);
  set.AddRenderInstance(Instance(1, Triangle(0)));   // 0: lod 1, hit
  set.AddRenderInstance(Instance(0, Triangle(0)));   // 1: hit
  set.AddRenderInstance(Instance(0, Triangle(0)));   // 2: hidden by its second material
  set.GetInstance(2)->materialFlags[1] = RenderInstance::kMaterialHidden;
  set.AddRenderInstance(Instance(0, Triangle(5)));   // 3: missed
  set.AddRenderInstance(Instance(0, Triangle(0)));   // 4: hit
  // Material flags other than the hidden bit do not keep an instance out of the query.
  set.GetInstance(4)->materialFlags[0] = 0x4u;

  RayCast all = Ray(RayCast::kModeAll, 0);
  set.Submit(all, false);
  ASSERT_EQ(2, all.hits.Count());
  EXPECT_EQ(1u, all.hits[0].userData);
  EXPECT_EQ(4u, all.hits[1].userData);
  EXPECT_EQ(set.GetInstance(1), all.hits[0].record);
  EXPECT_EQ(set.GetInstance(4), all.hits[1].record);
  EXPECT_EQ(m_owner, all.hits[0].node);
  // The ray starts at z = -5 and the triangle lies at z = 0.
  EXPECT_NEAR(5.0f, all.hits[0].distance, 1e-4f);
  EXPECT_NEAR(10.0f, all.hits[1].position.x, 1e-4f);

  // Kind 0 stops at the first hit instead of letting the second overwrite it.
  RayCast first = Ray(0, 2);
  set.SubmitRenderInstances(first, false);
  ASSERT_EQ(1, first.hits.Count());
  EXPECT_EQ(1u, first.hits[0].userData);
}

// A node filter that turns down whatever it is asked about.
bool RejectEveryInstanceOwner(void*, void*) { return false; }

TEST_F(RenderInstanceSetTest, SubmissionNeedsAnEnabledVisibleAcceptedOwnerAndATrianglePass) {
  RenderInstanceSet set(m_owner, false);
  set.AddRenderInstance(Instance(0, Triangle(0)));
  struct Case {
    bool enabled, visible, force, filtered;
    int pass;
    int hits;
  } cases[] = {
      {true, true, false, false, 0, 1},  {true, true, false, false, 2, 1}, {true, true, false, false, 1, 0},
      {true, true, false, false, 3, 0},  {false, true, false, false, 0, 0}, {false, true, true, false, 0, 1},
      {true, false, true, false, 0, 0},  {true, true, true, true, 0, 0},
  };
  // Passes 0 and 2 reach the triangles, 1 and 3 do not. Force makes up for a disabled owner, but
  // not for an invisible one or for one the filter rejects.
  for (const Case& c : cases) {
    m_owner->SetEnabled(c.enabled);
    m_owner->SetVisibleFlag(c.visible);
    RayCast query = Ray(RayCast::kModeAll, c.pass);
    if (c.filtered) query.nodeFilter = RejectEveryInstanceOwner;
    set.Submit(query, c.force);
    EXPECT_EQ(c.hits, query.hits.Count()) << c.enabled << c.visible << c.force << c.filtered << c.pass;
  }
}

TEST_F(RenderInstanceSetTest, BoundsReachTheOwnerOnlyWithAnOwnBoundsInstance) {
  // A box far from the meshes, so an unwanted update would show: without an own-bounds instance
  // the owner must keep it.
  const AABB before(Vector4(-7, -7, -7, 0), Vector4(-6, -6, -6, 0));
  m_owner->SetModelSpaceAABB(before);
  RenderInstanceSet set(m_owner, true);
  set.AddRenderInstance(Instance(0, Triangle(4)));
  set.UpdateBoundsFromRenderInstances();
  EXPECT_FLOAT_EQ(-7.0f, m_owner->GetModelBounds().min.x);

  RenderInstance* own = Instance(0, nullptr, RenderInstance::kKindOwnBounds);
  // In the owner's space the triangle covers (3, -1, 0) to (5, 1, 0). Joined with this box it
  // gives (-2, -1, 0) to (5, 3, 1), and the old box at -7 is replaced, not merged.
  own->bounds = AABB(Vector4(-2, 0, 0, 0), Vector4(0, 3, 1, 0));
  set.AddRenderInstance(own);
  set.UpdateBoundsFromRenderInstances();
  const AABB& box = m_owner->GetModelBounds();
  EXPECT_FLOAT_EQ(-2.0f, box.min.x);
  EXPECT_FLOAT_EQ(-1.0f, box.min.y);
  EXPECT_FLOAT_EQ(5.0f, box.max.x);
  EXPECT_FLOAT_EQ(3.0f, box.max.y);
  EXPECT_FLOAT_EQ(1.0f, box.max.z);
}

TEST_F(RenderInstanceSetTest, TheOwnerDeletesTheSetWithItsInstances) {
  // On the heap, unlike the sets of the other tests, because the owner deletes it.
  RenderInstanceSet* set = new RenderInstanceSet(m_owner, false);
  set->AddRenderInstance(Instance(0, Triangle(0)));
  // Shadow instances are kept apart: the owner still counts one render instance afterwards.
  set->AddShadowInstance(Instance(0, Triangle(0)));
  m_owner->SetRenderInstances(set);
  EXPECT_EQ(1, m_owner->GetNumberOfRenderInstances());
  EXPECT_EQ(1, set->GetShadowCount());
  // The leak checker sees the instances go with the node.
}

}  // namespace
