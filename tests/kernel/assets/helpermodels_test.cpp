// The unit light-volume models: written through the model's building and
// the asset manager, read back as the engine reads them.
#include "tests/support/helpermodels.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/assets/pivotbookfixture.h"

namespace {

class HelperModelsTest : public PivotBookFixture {
protected:
  void SetUp() override {
    PivotBookFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, Texture::Register());
    ASSERT_NE(nullptr, ModelRes::Register());
  }
  void TearDown() override {
    Manager().DeleteAllAssets();
    ModelRes::Unregister();
    Texture::Unregister();
    TextureSheet::Unregister();
    delete m_gfx;
    PivotBookFixture::TearDown();
  }
  Gfx* m_gfx = nullptr;
};

TEST_F(HelperModelsTest, TheThreeVolumesAreWrittenAndReadBackWithTheirShapes) {
  const std::vector<std::string> written = WriteHelperModels();
  ASSERT_EQ(6u, written.size());
  for (const std::string& path : written) {
    struct stat info;
    EXPECT_EQ(0, stat(Host(path).c_str(), &info)) << path;
  }
  Manager().DeleteAllAssets();
  struct Shape {
    Vector4 min, max;
    int minVertices;
  };
  const Shape shapes[3] = {{Vector4(-1, -1, -1, 0), Vector4(1, 1, 1, 0), 24 * 12 * 6},
                           {Vector4(-1, -1, 0, 0), Vector4(1, 1, 1, 0), 12 * 12},
                           {Vector4(-1, -1, -1, 0), Vector4(1, 1, 1, 0), 36}};
  for (int i = 0; i < 3; ++i) {
    ModelRes* model = CastToModelRes(Manager().LoadSingleAsset(ModelRes::s_type, kHelperModelPaths[i], true));
    ASSERT_NE(nullptr, model) << kHelperModelPaths[i];
    EXPECT_FALSE(model->IsMissing()) << kHelperModelPaths[i] << " came from its derived file";
    ASSERT_EQ(1, model->GetNumPivots());
    ASSERT_EQ(1, model->GetNumMeshes(0, 0));
    const MeshBuffer* mesh = model->GetMesh(0, 0, 0);
    ASSERT_NE(nullptr, mesh);
    EXPECT_GE(mesh->GetVertexCount(), shapes[i].minVertices) << kHelperModelPaths[i];
    const AABB& box = mesh->GetBounds();
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR((&shapes[i].min.x)[c], (&box.min.x)[c], 1e-5f) << kHelperModelPaths[i] << " axis " << c;
      EXPECT_NEAR((&shapes[i].max.x)[c], (&box.max.x)[c], 1e-5f) << kHelperModelPaths[i] << " axis " << c;
    }
  }
}

// Every stored triangle keeps the order the device's base cull mode keeps
// for a face seen from outside: its right-hand normal points into the volume
// (the sphere's pole triangles have none). The light pass draws the volume's
// back faces, so an inside-out volume lights nothing in front of its far side.
TEST(HelperVolumeGeometryTest, EveryFaceTurnsOutwards) {
  const Vector interior[3] = {Vector(0, 0, 0), Vector(0, 0, 0.5f), Vector(0, 0, 0)};
  for (int volume = 0; volume < 3; ++volume) {
    std::unique_ptr<MeshGeometry> geometry(MakeHelperVolumeGeometry(volume));
    ASSERT_NE(nullptr, geometry);
    ASSERT_GT(geometry->GetIndexCount(), 0);
    int inwards = 0;
    for (int i = 0; i + 2 < geometry->GetIndexCount(); i += 3) {
      Vector p[3];
      for (int k = 0; k < 3; ++k) {
        const Vector4& v = geometry->GetVertex(static_cast<int>(geometry->GetIndex(i + k))).position;
        p[k] = Vector(v.x, v.y, v.z);
      }
      const Vector storedNormal = (p[1] - p[0]).Cross(p[2] - p[0]);
      const Vector fromInside = (p[0] + p[1] + p[2]) * (1.0f / 3.0f) - interior[volume];
      if (storedNormal.LengthSquared() > 1e-10f && storedNormal.Dot(fromInside) > 0.0f) ++inwards;
    }
    EXPECT_EQ(0, inwards) << "volume " << volume;
  }
}

}  // namespace
