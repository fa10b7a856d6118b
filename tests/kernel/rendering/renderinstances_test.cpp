// The render-instance classes and what a set does with them.
#include <gtest/gtest.h>

#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/rendering/renderingfixture.h"

namespace {

// One triangle from (0, 0, 0) to (2, 3, 4).
MeshBuffer* MakeTriangleMesh() {
  MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  const Vector4 normal(0, 0, 1, 0);
  geometry.SetVertex(0, Vector4(0, 0, 0, 1), normal, 0, 0);
  geometry.SetVertex(1, Vector4(2, 0, 4, 1), normal, 1, 0);
  geometry.SetVertex(2, Vector4(0, 3, 0, 1), normal, 0, 1);
  for (int i = 0; i < 3; ++i) geometry.SetIndex(i, static_cast<uint16_t>(i));
  return new MeshBuffer(0, geometry, 0);
}

TEST_F(RenderingTest, InstanceKindsAndDefaults) {
  CreateDevice(64, 64);
  MeshBuffer* mesh = MakeTriangleMesh();
  vec<Matrix44> palette;
  struct Case {
    MeshRI* instance;
    int kind;
  };
  MeshRI plain(mesh, 3, 7);
  SkinnedRI skinned(mesh, mesh, &palette, 1, 2);
  SkinnedRIHW hardware(mesh, &palette, 30, 1, 2);
  ClothShadowRI shadow(mesh, nullptr, 0, 4);
  const Case cases[] = {{&plain, 1}, {&skinned, 2}, {&hardware, 3}, {&shadow, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind, c.instance->kind);
    EXPECT_EQ(mesh, c.instance->mesh);
    EXPECT_EQ(1.0f, c.instance->terrainAOGradient) << c.kind;
    EXPECT_EQ(1.0f, c.instance->opacity);
    EXPECT_EQ(0, c.instance->lod);
    EXPECT_EQ(0u, c.instance->flags);
    EXPECT_EQ(nullptr, c.instance->sheet);
    EXPECT_EQ(nullptr, c.instance->transform);
  }
  EXPECT_EQ(3, plain.GetPivotIndex());
  EXPECT_EQ(7, plain.GetMeshIndex());
  EXPECT_EQ(mesh, skinned.sourceMesh);
  EXPECT_EQ(nullptr, hardware.sourceMesh);
  EXPECT_EQ(30, hardware.boneCount);
  EXPECT_EQ(0, skinned.skinExtra);
  ParticleRI particles;
  EXPECT_EQ(0, particles.kind);
  EXPECT_EQ(0, particles.instanceCount);
  EXPECT_EQ(nullptr, particles.instanceBuffer);
  delete mesh;
}

TEST_F(RenderingTest, ClothInstanceDrawsAPrivateCopyWithTheSourceBox) {
  CreateDevice(64, 64);
  MeshBuffer* source = MakeTriangleMesh();
  ClothRI* cloth = new ClothRI(source, nullptr, 0, 1);
  EXPECT_EQ(5, cloth->kind);
  ASSERT_NE(nullptr, cloth->mesh);
  EXPECT_NE(source, cloth->mesh);
  EXPECT_EQ(source->GetVertexCount(), cloth->mesh->GetVertexCount());
  EXPECT_EQ(4.0f, cloth->bounds.max.z);
  EXPECT_EQ(3.0f, cloth->bounds.max.y);
  RenderInstanceSet set;
  set.AddRenderInstance(cloth);
  EXPECT_NE(0u, set.GetFlags() & RenderInstanceSet::kFlagOwnBounds);
  delete source;
}

TEST_F(RenderingTest, SetListsWorldMatrixEmptinessAndWhatItDeletes) {
  CreateDevice(64, 64);
  MeshBuffer* mesh = MakeTriangleMesh();
  ParticleRI* particles = new ParticleRI;
  {
    RenderInstanceSet set;
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(255, set.GetLowestLod());
    set.AddParticleInstance(particles);
    EXPECT_FALSE(set.IsEmpty()) << "list C counts";
    MeshRI* levelOne = new MeshRI(mesh, 0, 0);
    levelOne->lod = 1;
    set.AddRenderInstance(levelOne);
    EXPECT_EQ(1, set.GetLowestLod());
    set.AddShadowInstance(new MeshRI(mesh, 0, 1));
    PivotTransform transform;
    set.SetWorldMatrix(&transform);
    EXPECT_EQ(&transform, set.GetInstance(0)->transform);
    EXPECT_EQ(&transform, set.GetShadowInstance(0)->transform);
    EXPECT_EQ(nullptr, particles->transform) << "list C keeps its own";
  }
  // The set deleted lists A and B; its particle type instance still owns
  // the particle instance (a deletion would be a double free here).
  particles->instanceCount = 3;
  EXPECT_EQ(3, particles->instanceCount);
  delete particles;
  delete mesh;
}

}  // namespace
