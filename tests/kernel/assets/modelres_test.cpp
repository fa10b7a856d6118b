// Model resources: the LOD table and its selection, the editor's property
// list, the skeleton from the pivots, building from a source description
// (merging, parents, shadow hulls and cloth hulls, occluders, the
// articulated body's cloths and actors), the placeholder, and the derived
// body with its stream data written and read back (header meshes, the
// texture deferred flags, cooked collision and cloth bytes in the physics
// layer, the articulated body and mesh particle data, the console byte
// order, damaged bodies).
#include "kernel/assets/model/modelres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/animation/animpose.h"
#include "kernel/animation/nametable.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/particles/meshparticledata.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "main/physicsbodies.h"
#include "tests/kernel/assets/pivotbookfixture.h"
#include "tests/support/bodystreamids.h"
#include "tests/support/clothgeometry.h"
#include "tests/support/logcapture.h"

namespace {

// Builds models from source descriptions, inspects the result, and writes and reads them as two
// byte strings: the body, which is read first, and the stream data, which follows later. Most
// tests go through MakeModel, LoadFromSource and then Write, Read and LoadStreamData, and some
// edit the written bytes to see how the reader reacts. Settings such as the shadow mesh type must
// be made before LoadFromSource, since the build uses them. Physics and mesh particles are
// switched on by scoped helpers that install factories, and a model gets its template body only if
// it is made while such a helper lives. The fixture tracks its models and deletes them before the
// textures and books.
struct ModelBodies {
  std::string body;
  std::string stream;
};

// A strip of two triangles: a w x h quad at z, shifted by x0.
MeshGeometry* MakeQuad(float x0, float w, float h, float z, int primitiveKind = MeshGeometry::kTriangleStrip) {
  MeshGeometry* geometry = new MeshGeometry(primitiveKind, false, false, false, false, false);
  geometry->AddVertices(4);
  const Vector4 normal(0, 0, 1, 0);
  // Bit 0 of v chooses the right side and bit 1 the top. With x0 = 2 and w = 1, vertices 0 and 2
  // stand at x = 2 and vertices 1 and 3 at x = 3.
  for (int v = 0; v < 4; ++v)
    geometry->SetVertex(v, Vector4(x0 + (v & 1 ? w : 0.0f), v & 2 ? h : 0.0f, z, 1.0f), normal, v & 1 ? 1.0f : 0.0f,
                        v & 2 ? 1.0f : 0.0f);
  // Both index lists describe the same two triangles. The strip's second triangle, 1 2 3, has its
  // winding flipped by the strip rule, which the list spells out as 2 1 3.
  const uint16_t strip[] = {0, 1, 2, 3};
  const uint16_t list[] = {0, 1, 2, 2, 1, 3};
  if (primitiveKind == MeshGeometry::kTriangleList)
    for (int i = 0; i < 6; ++i) geometry->SetIndex(i, list[i]);
  else
    for (int i = 0; i < 4; ++i) geometry->SetIndex(i, strip[i]);
  return geometry;
}

// A closed box for hulls: 8 corners, 12 triangles as a list.
MeshGeometry* MakeBox(float x0, float size) {
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  geometry->AddVertices(8);
  // The three low bits of i choose x, y and z: corner 5 is binary 101, so it stands at (x0 + size,
  // 0, size).
  for (int i = 0; i < 8; ++i)
    geometry->SetVertex(i, Vector4(x0 + (i & 1 ? size : 0.0f), i & 2 ? size : 0.0f, i & 4 ? size : 0.0f, 1.0f),
                        Vector4(0, 0, 1, 0), 0.0f, 0.0f);
  // Every edge is used once in each direction by the two triangles that share it. That makes the
  // box closed and evenly wound, and a changed face must keep it so.
  const uint16_t faces[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                            2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  for (int i = 0; i < 36; ++i) geometry->SetIndex(i, faces[i]);
  return geometry;
}

// Every vertex of the geometry weighted fully to one bone (skinned).
void SkinTo(MeshGeometry* geometry, int bone) {
  // One influence of weight 1 makes the vertex follow its bone alone. The index is stored in a
  // byte, so the bone must lie in 0 to 255.
  for (int v = 0; v < geometry->GetVertexCount(); ++v) {
    geometry->SetBoneIndex(v, 0, static_cast<uint8_t>(bone));
    geometry->SetBoneWeight(v, 0, 1.0f);
    geometry->SetInfluenceCountOf(v, 1);
  }
}

// A null texture leaves the mesh without texture names. Shadow group 0, the default, keeps the
// mesh out of the hulls.
ModelSourceMesh SourceMesh(const char* material, MeshGeometry* geometry, const char* texture, int lod,
                           int shadowGroup = 0) {
  ModelSourceMesh mesh;
  mesh.materialName = material;
  mesh.geometry = geometry;
  if (texture) mesh.textureNames.PushBack(Str(texture));
  mesh.lod = lod;
  mesh.shadowGroup = shadowGroup;
  return mesh;
}

void FillCubeVolume(ConcaveCollisionMesh& volume) {
  MeshCollisionData& mesh = *volume.GetMeshData();
  mesh.SetMeshKind(1);
  // The corners are numbered by the bits of i and lie at plus or minus 0.5, so the cube has edge 1
  // and is centred on its own origin. The shape's position moves it.
  for (int i = 0; i < 8; ++i) mesh.GetVertices().PushBack(Vector(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
  const uint32_t faces[] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                            2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  for (uint32_t index : faces) mesh.GetIndices().PushBack(index);
}

// A buffer writes its description and its data through two writers. Only the data part is
// returned, because that is what a model puts in its stream data.
std::string BufferData(MeshBuffer* buffer) {
  MemoryStreamBuffer header, data;
  NativeStreamWriter headerWriter(PLATFORM_PC, &header);
  NativeStreamWriter dataWriter(PLATFORM_PC, &data);
  EXPECT_TRUE(buffer->Write(headerWriter, dataWriter));
  return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

// Returns an empty string when the buffer has no vertex data to point at, so a mesh whose stream
// data isn't loaded can be asked as well.
std::string VertexBytes(MeshBuffer* buffer) {
  buffer->Lock(HullMeshBuffer::kLockRead);
  const uint8_t* first = buffer->GetVertexPointer(0);
  std::string bytes;
  if (first)
    bytes.assign(reinterpret_cast<const char*>(first),
                 static_cast<size_t>(buffer->GetVertexCount()) * buffer->GetVertexBufferObject()->GetStride());
  buffer->Unlock();
  return bytes;
}

class ModelResTest : public PivotBookFixture {
protected:
  // The device is made before the asset types are registered, and the types before a test makes
  // its first asset.
  void SetUp() override {
    PivotBookFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, m_gfx);
    ASSERT_NE(nullptr, Texture::Register());
    ASSERT_NE(nullptr, ModelRes::Register());
  }
  void TearDown() override {
    // Models go before the textures and books they hold references to.
    DeleteModels();
    Manager().DeleteAllAssets();
    ModelRes::Unregister();
    Texture::Unregister();
    TextureSheet::Unregister();
    delete m_gfx;
    PivotBookFixture::TearDown();
  }

  // Every model made here is remembered and deleted by DeleteModels, so tests must not delete one
  // themselves.
  ModelRes* MakeModel(const char* path) {
    ModelRes* model = CastToModelRes(m_assets->MakeAsset(ModelRes::s_type, path));
    m_models.push_back(model);
    return model;
  }
  // Emptying the list lets a test call this early; the call from TearDown then finds nothing left
  // to delete.
  void DeleteModels() {
    for (ModelRes* model : m_models) DeleteEntity(model);
    m_models.clear();
  }

  // The static model: pivot 0 "root" with two LODs (a wood quad and a
  // metal quad merged in LOD 0, one quad in LOD 1) and a concave collision
  // cube; pivot 1 "door" (parent id 10) with one quad per LOD, shadow group
  // 1, and a strip occluder. LOD 1 is stored in the header.
  ModelRes* MakeStaticModel(const char* path) {
    ModelRes* model = MakeModel(path);
    ModelSource source;
    source.maxLodIndex = 1;
    source.modelName = path;
    source.pivots.Resize(2);
    ModelSourcePivot& root = source.pivots[0];
    root.name = "root";
    root.id = 10;
    // The text after the first bar doesn't keep meshes apart: this one and "wood2" share the
    // texture path, the pivot and the level, so they become one mesh of 8 vertices.
    root.meshes.PushBack(SourceMesh("wood", MakeQuad(0, 1, 1, 0), "/textures/wood.bmp|0|a|b", 0, 1));
    root.meshes.PushBack(SourceMesh("wood2", MakeQuad(2, 1, 1, 0), "/textures/wood.bmp", 0, 1));
    root.meshes.PushBack(SourceMesh("far", MakeQuad(0, 3, 1, 0), "/textures/far.bmp", 1, 1));
    ConcaveCollisionMesh* cube = new ConcaveCollisionMesh();
    FillCubeVolume(*cube);
    ModelCollisionShape shape;
    shape.volume = cube;
    // Three different coordinates, so that a reader which swapped or dropped one would show up in
    // the cooked collision test.
    shape.position = Vector4(1, 2, 3, 0);
    root.collisionShapes.PushBack(shape);
    ModelSourcePivot& door = source.pivots[1];
    door.name = "door";
    door.id = 11;
    door.parentId = 10;
    door.position = Vector4(5, 0, 0, 0);
    door.meshes.PushBack(SourceMesh("doorwood", MakeBox(0, 1), "/textures/door.bmp", 0, 1));
    door.meshes.PushBack(SourceMesh("doorfar", MakeBox(0, 1), "/textures/far.bmp", 1, 1));
    door.occluder = MakeQuad(0, 2, 2, 0.5f);
    model->SetShadowMeshType(1);
    // Puts the last level, here level 1, in the header. That gives one header mesh per pivot, two
    // in all.
    model->SetStoreLowestLODInHeader(true);
    // Not an ASSERT, because gtest allows those only in functions that return void and this one
    // returns the model.
    EXPECT_TRUE(model->LoadFromSource(source));
    return model;
  }

  // Writes both parts for one platform, so that their byte order agrees. Platforms are compared by
  // calling this again with another kind.
  static ModelBodies Write(ModelRes* model, int platformKind) {
    MemoryStreamBuffer body, stream;
    NativeStreamWriter bodyWriter(platformKind, &body);
    NativeStreamWriter streamWriter(platformKind, &stream);
    model->WriteDerived(bodyWriter, &streamWriter);
    return {std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize()),
            std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize())};
  }
  // Takes the bytes by value, as the stream wants a pointer it may write through. Success needs
  // both a true result and a stream without an error, so a read past the end counts as a refusal.
  static bool Read(ModelRes* model, std::string bytes) {
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return model->ReadDerived(stream) && !stream.HasError();
  }
  // Follows the order of a real stream load: make a handle, read into it, finish. Finishing must
  // take the handle over and leave null behind. The loaded flag is separate and is set by hand, as
  // neither the read nor the finish is relied on for it.
  static void LoadStreamData(ModelRes* model, std::string bytes) {
    void* handle = nullptr;
    model->CreateStreamDataHandle(&handle);
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    model->ReadStreamData(stream, handle);
    model->FinishStreamData(&handle, nullptr);
    EXPECT_EQ(nullptr, handle);
    model->SetStreamDataLoaded(true, false);
  }
  // The size of the header alone is the offset of the first field after it. Tests that read or
  // change a field at a known place start counting from there.
  size_t HeaderSize(ModelRes* model, int platformKind = PLATFORM_PC) {
    MemoryStreamBuffer body;
    NativeStreamWriter writer(platformKind, &body);
    model->WriteDerivedHeader(writer);
    return body.GetSize();
  }
  // Assembles a word byte by byte, so the result doesn't depend on the host's byte order. The
  // bytes 00 00 00 05 give 5 when bigEndian is set and 0x05000000 when not.
  static uint32_t Word(const std::string& bytes, size_t at, bool bigEndian) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    return bigEndian ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                     : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
  }
  // The stream data the model must write: pivot by pivot the data of every
  // mesh that is not a header mesh, then the hulls, then the occluder.
  static std::string ExpectedStream(ModelRes* model) {
    // Mesh levels come before hull levels within a pivot, and nothing marks the boundaries, so the
    // reader depends on this exact order.
    std::string expected;
    for (int p = 0; p < model->GetNumPivots(); ++p) {
      const ModelPivot& pivot = model->GetPivot(p);
      for (const vec<ModelMesh*>& lod : pivot.lods)
        for (const ModelMesh* mesh : lod)
          if (!mesh->inHeader) expected += BufferData(mesh->meshBuffer);
      for (const vec<ModelShadowHull>& lod : pivot.shadowHulls)
        for (const ModelShadowHull& hull : lod) expected += BufferData(hull.hull);
      if (pivot.occluder) expected += BufferData(pivot.occluder->meshBuffer);
    }
    return expected;
  }

  Gfx* m_gfx = nullptr;
  std::vector<ModelRes*> m_models;
};

// ---------------------------------------------------------------- levels of detail

TEST_F(ModelResTest, ALoadedSourceOfOneLodCullsAt150WithAFadeOutOf5) {
  ModelRes* model = MakeModel("/models/empty.model");
  ModelSource source;
  ASSERT_TRUE(model->LoadFromSource(source));
  EXPECT_EQ(0, model->GetNumPivots());
  // The first argument is the row, one per level change. Column 0 is the distance, column 1 the
  // fade-in and column 2 the fade-out.
  EXPECT_FLOAT_EQ(150.0f, model->GetLodValue(0, 0));
  EXPECT_FLOAT_EQ(5.0f, model->GetLodValue(0, 2));
  ModelSource invalid;
  // A source marked invalid is refused even though its contents equal those of the one that loaded
  // above.
  invalid.valid = false;
  EXPECT_FALSE(model->LoadFromSource(invalid));
}

TEST_F(ModelResTest, TheClampRaisesLaterDistancesAndZeroesNegativeFades) {
  ModelRes* model = MakeModel("/models/lod.model");
  // Defaults: 30, 60, ... with fades 2; 12 at 30 + 2 + 2 at least.
  model->SetLodValue(1, 0, 10.0f);
  // The floor for row 1 is row 0's distance plus its fade-out plus row 1's own fade-in: 30 + 2 + 2
  // = 34, so the 10 is raised.
  EXPECT_FLOAT_EQ(34.0f, model->GetLodValue(1, 0));
  model->SetLodValue(0, 2, -3.0f);
  EXPECT_FLOAT_EQ(0.0f, model->GetLodValue(0, 2));
  // The clamp stored 34 and doesn't lower it when a fade shrinks, so the 10 has to be set again.
  // The floor is now 30 + 0 + 2 = 32.
  model->SetLodValue(1, 0, 10.0f);
  EXPECT_FLOAT_EQ(32.0f, model->GetLodValue(1, 0));
  // A distance can't be smaller than its own fade-in, or the window would begin before 0. A
  // fade-in of 40 therefore lifts row 0 from 30 to 40.
  model->SetLodValue(0, 1, 40.0f);
  EXPECT_FLOAT_EQ(40.0f, model->GetLodValue(0, 0));
  // Through the script property as well.
  const int32_t id = GetPropertyId("lodDistance12");
  ValueCell value[kMaxValueCells] = {};
  SetCellFloat(value, 1.0f);
  model->SetProperty(id, value);
  EXPECT_FLOAT_EQ(40.0f + 0.0f + 2.0f, model->GetLodValue(1, 0));
}

TEST_F(ModelResTest, SelectLodFollowsTheRowsAndTheModes) {
  ModelRes* model = MakeStaticModel("/models/select.model");  // two LODs: rows 30 and 60
  // The 7s are not valid results here, so a value that SelectLod failed to write would be noticed.
  int main = 7, fading = 7;
  float weight = 0.25f;
  // Stream data out: the lowest LOD at any distance, the weight untouched.
  model->SelectLod(1.0f, 0, &main, &fading, &weight);
  EXPECT_EQ(1, main);
  EXPECT_EQ(-1, fading);
  EXPECT_FLOAT_EQ(0.25f, weight);
  EXPECT_EQ(1, model->GetLodIndex(1.0f, 0));
  model->SetStreamDataLoaded(true, false);
  // With fades of 2, a level fades in over the 2 units before its row and the previous one fades
  // out over the 2 units after it. At 29 the weight is (29 - 28) / 2 = 0.5, at 31 it is (32 - 31)
  // / 2 = 0.5, and -1 stands for no level.
  const struct {
    float distance;
    int mode;
    int main, fading;
    float weight;
  } cases[] = {
      {10.0f, 0, 0, -1, 0.0f},    // well inside LOD 0
      {29.0f, 0, 0, 1, 0.5f},     // inside the fade-in window of LOD 1 (28..30)
      {31.0f, 0, 1, 0, 0.5f},     // LOD 0 fading out over 30..32
      {61.0f, 0, -1, 1, 0.5f},    // beyond the cull distance, LOD 1 fades out
      {70.0f, 0, -1, -1, 0.0f},   // gone
      {70.0f, 1, 0, -1, 0.0f},    // mode 1: always LOD 0
      {10.0f, 2, 1, -1, 0.0f},    // mode 2: always the lowest
      {10.0f, 3, 1, -1, 1.0f},    // mode 3 culls at row 0
      {31.0f, 3, -1, 1, 0.5f},
      {40.0f, 3, -1, -1, 0.0f},
      {40.0f, 4, 1, -1, 1.0f},    // mode 4 culls at row 1
      {61.0f, 4, -1, 1, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " mode " << c.mode);
    main = fading = 7;
    // The weight can be left untouched, as the call without stream data showed, so each case
    // starts from 0 and not from the last result.
    weight = 0.0f;
    model->SelectLod(c.distance, c.mode, &main, &fading, &weight);
    EXPECT_EQ(c.fading, fading);
    // Modes 1 and 2 force a level, and the weight they give is not part of what this test fixes.
    if (c.mode != 2 && c.mode != 1) {
      EXPECT_FLOAT_EQ(c.weight, weight);
    }
    EXPECT_EQ(c.main, main);
  }
  // GetLodIndex gives the main level alone: at 31 that is already 1 although level 0 is still
  // fading out.
  EXPECT_EQ(0, model->GetLodIndex(10.0f, 0));
  EXPECT_EQ(1, model->GetLodIndex(31.0f, 0));
  EXPECT_EQ(-1, model->GetLodIndex(61.0f, 0));
  EXPECT_EQ(0, model->GetLodIndex(61.0f, 1));
  EXPECT_EQ(1, model->GetLodIndex(1.0f, 2));
}

TEST_F(ModelResTest, TheEditorListOfAOneLodModelHidesTheUnusedRows) {
  ModelRes* model = MakeModel("/models/one.model");
  ModelSource source;
  ASSERT_TRUE(model->LoadFromSource(source));
  vec<ValueCell*> list;
  model->CollectPropertyInstances(list);
  std::vector<int32_t> ids;
  // The ids are copied out first, because the property instances belong to the caller and are
  // deleted on the next line.
  for (ValueCell* cell : list) ids.push_back(PropertyInstance(cell).GetId());
  for (ValueCell* cell : list) DeletePropertyInstance(cell);
  auto has = [&ids](const char* name) {
    return std::find(ids.begin(), ids.end(), GetPropertyId(name)) != ids.end();
  };
  // A single level needs one row: the distance at which it is culled and the fade-out beyond it.
  // The fade-in belongs to a following level, which this model lacks, so it is hidden with the
  // later rows.
  EXPECT_TRUE(has("lodDistance01"));
  EXPECT_TRUE(has("lodFadeOut01"));
  EXPECT_TRUE(has("numPivots"));
  EXPECT_TRUE(has("shadowMeshType"));
  for (const char* hidden : {"lodFadeIn01", "lodDistance12", "lodFadeIn12", "lodFadeOut12", "lodDistance45",
                             "lodFadeOut45", "storeLowestLODInHeader", "animation"})
    EXPECT_FALSE(has(hidden)) << hidden;
}

TEST_F(ModelResTest, TheTypeRegistersTheLodPropertiesInOrderAndTheMessages) {
  EntityType* type = ModelRes::s_type;
  const char* const names[] = {
      "lodDistance01", "lodFadeIn01", "lodFadeOut01", "lodDistance12", "lodFadeIn12", "lodFadeOut12",
      "lodDistance23", "lodFadeIn23", "lodFadeOut23", "lodDistance34", "lodFadeIn34", "lodFadeOut34",
      "lodDistance45", "lodFadeIn45", "lodFadeOut45"};
  std::vector<int32_t> expected;
  for (const char* name : names) expected.push_back(GetPropertyId(name));
  std::vector<int32_t> lod;
  // Keeps only the ids listed above, in the order the type holds them. Other properties may stand
  // in between, but a swapped pair of LOD properties fails.
  for (int i = 0; i < type->GetPropertyCount(); ++i) {
    const int32_t id = type->GetPropertyIdByIndex(i);
    if (std::find(expected.begin(), expected.end(), id) != expected.end()) lod.push_back(id);
  }
  EXPECT_EQ(expected, lod);
  vec<uint32_t> messages;
  type->CollectHandlerMessageIds(messages);
  auto handles = [&messages](const char* signature) {
    const int id = GetMessageId(signature);
    // An unknown signature has the id -1. The check on return keeps such an id from passing should
    // a message in the list happen to compare equal to it.
    for (uint32_t m : messages)
      if (static_cast<int>(m) == id) return id != -1;
    return false;
  };
  EXPECT_TRUE(handles("GetNumMeshes(integer,integer):integer"));
  EXPECT_TRUE(handles("GetTexture(integer,integer,integer):entity"));
  EXPECT_STREQ("modelinfo", ModelRes::s_type->GetInfoExtension());
  EXPECT_TRUE(ModelRes::s_type->GetHasStreamData(PLATFORM_PC));
}

// ---------------------------------------------------------------- skeleton

TEST_F(ModelResTest, TheSkeletonTakesParentsFromThePivotsAndPairsTwistBones) {
  ModelRes* model = MakeModel("/models/skin.model");
  ModelSource source;
  source.skinned = true;
  // Pivots: 0 root; 1 "Hip" (bone 0) under root; 2 "UpperArm" (bone 1)
  // under Hip; 3 "Forearm" (bone 2) under Hip; 4 "ArmTwist" (bone 3) under
  // Hip pairs with bone 1; 5 "TwistTwist" (bone 4) under ArmTwist pairs
  // with none; 6 "RootTwist" (bone 5) under the root pivot pairs with none.
  const char* names[] = {"root", "Hip", "UpperArm", "Forearm", "ArmTwist", "TwistTwist", "RootTwist"};
  // These are pivot indices, turned into ids of 100 and up below, so the model has to resolve ids
  // and can't use them as indices by accident.
  const int parents[] = {-1, 0, 1, 1, 1, 4, 0};
  source.pivots.Resize(7);
  for (int i = 0; i < 7; ++i) {
    source.pivots[i].name = names[i];
    source.pivots[i].id = 100 + i;
    source.pivots[i].parentId = parents[i] < 0 ? -1 : 100 + parents[i];
    source.pivots[i].position = Vector4(float(i), 0, 0, 0);
  }
  ASSERT_TRUE(model->LoadFromSource(source));
  const Skeleton* skeleton = model->GetSkeleton();
  ASSERT_NE(nullptr, skeleton);
  ASSERT_EQ(6, skeleton->GetBoneCount());
  // Bone b is pivot b + 1, and its parent is the pivot's parent less one. Pivot 5 under pivot 4
  // gives bone 4 under bone 3; pivots directly under the root pivot get -1.
  const int boneParents[] = {-1, 0, 0, 0, 3, -1};
  for (int b = 0; b < 6; ++b) EXPECT_EQ(boneParents[b], skeleton->GetParent(b)) << b;
  // Bone 2 is pivot 3, whose position was set to x = 3.
  EXPECT_FLOAT_EQ(3.0f, skeleton->GetBindTransform(2).position.x);
  ASSERT_EQ(1, skeleton->GetTwistPairCount());
  EXPECT_EQ(3, skeleton->GetTwistPair(0).twistBone);
  EXPECT_EQ(1, skeleton->GetTwistPair(0).partnerBone);
  const int forearm = GetBoneNameTable().FindId("Forearm");
  EXPECT_EQ(2, model->GetBoneForNameId(forearm));
  EXPECT_EQ(-1, model->GetBoneForNameId(-1));
  // This id is handed out after the model built its map from name ids to bones, so the lookup must
  // answer -1 for an id the map doesn't cover.
  const int later = GetBoneNameTable().GetOrAddId("AddedAfterTheMap_Bone");
  EXPECT_EQ(-1, model->GetBoneForNameId(later));
  // The clip path is the model's path with its ending replaced, whether or not such a file exists.
  EXPECT_STREQ("/models/skin.animation", model->GetAnimAssetPath());
}

// Bones are built in pivot order and need their parent's bone to exist already. Pivot 1 names id
// 3, which is pivot 2, so the whole load is refused.
TEST_F(ModelResTest, ASkinnedModelWhoseParentComesLaterFails) {
  ModelRes* model = MakeModel("/models/late.model");
  ModelSource source;
  source.skinned = true;
  source.pivots.Resize(3);
  source.pivots[0].id = 1;
  source.pivots[1].id = 2;
  source.pivots[1].parentId = 3;  // pivot 2, after it
  source.pivots[2].id = 3;
  source.pivots[2].parentId = 1;
  EXPECT_FALSE(model->LoadFromSource(source));
}

// ---------------------------------------------------------------- building

TEST_F(ModelResTest, BuildingMergesEqualMeshesWithinALodOnly) {
  ModelRes* model = MakeModel("/models/merge.model");
  ModelSource source;
  source.maxLodIndex = 1;
  source.pivots.Resize(2);
  ModelSourcePivot& pivot = source.pivots[0];
  pivot.id = 1;
  pivot.meshes.PushBack(SourceMesh("a", MakeQuad(0, 1, 1, 0), "/textures/x.bmp", 0));
  // The "|1" after the path doesn't prevent merging: "a" and "b" become one mesh of 4 + 4 = 8
  // vertices that keeps the name "a".
  pivot.meshes.PushBack(SourceMesh("b", MakeQuad(2, 1, 1, 0), "/textures/x.bmp|1", 0));
  pivot.meshes.PushBack(SourceMesh("c", MakeQuad(4, 1, 1, 0), "/textures/x.bmp", 1));
  pivot.meshes.PushBack(SourceMesh("d", MakeQuad(6, 1, 1, 0), "/textures/y.bmp", 0));
  ModelSourceMesh hidden = SourceMesh("e", MakeQuad(8, 1, 1, 0), "/textures/x.bmp", 0);
  // A hidden mesh is not merged with a visible one of the same texture, since the flag holds for a
  // whole mesh.
  hidden.hidden = true;
  pivot.meshes.PushBack(hidden);
  ModelSourceMesh cloth = SourceMesh("f", MakeQuad(10, 1, 1, 0), "/textures/x.bmp", 0);
  // Cloth stays apart too. Level 0 thus ends with four meshes: a with b, then d, e and f.
  cloth.geometry->SetFlag(MeshGeometry::kCloth);
  pivot.meshes.PushBack(cloth);
  source.pivots[1].id = 2;
  source.pivots[1].parentId = 99;  // no such pivot: a child of pivot 0
  ASSERT_TRUE(model->LoadFromSource(source));
  ASSERT_EQ(4, model->GetNumMeshes(0, 0));
  EXPECT_EQ(1, model->GetNumMeshes(0, 1));
  EXPECT_STREQ("a", model->GetModelMesh(0, 0, 0)->materialName.CStr());
  EXPECT_EQ(8, model->GetMesh(0, 0, 0)->GetVertexCount());
  EXPECT_EQ(4, model->GetMesh(0, 0, 1)->GetVertexCount());
  // Merged or not, the meshes share their textures: the model lists x and y once each, and level 1
  // points at the same object as level 0.
  EXPECT_EQ(2, model->GetTextureCount());
  EXPECT_EQ(model->GetMeshTexture(0, 0, 0, 0), model->GetMeshTexture(0, 1, 0, 0));
  EXPECT_EQ(0, model->GetPivot(1).parent);
  EXPECT_EQ(-1, model->GetPivot(0).parent);
}

TEST_F(ModelResTest, ASkinnedAndAnUnskinnedMeshOfOneMaterialWarnAndFail) {
  ModelRes* model = MakeModel("/models/clash.model");
  ModelSource source;
  source.modelName = "clash";
  source.pivots.Resize(1);
  MeshGeometry* skinned = MakeQuad(0, 1, 1, 0);
  // Both meshes have the same pivot, level and texture and would be merged, but one has bone
  // weights and the other has none, so they can't share a buffer.
  SkinTo(skinned, 1);
  source.pivots[0].meshes.PushBack(SourceMesh("skin", skinned, "/textures/x.bmp", 0));
  source.pivots[0].meshes.PushBack(SourceMesh("plain", MakeQuad(2, 1, 1, 0), "/textures/x.bmp", 0));
  // Must exist before the load, because it sees only what is logged during its lifetime.
  LogCapture log;
  EXPECT_FALSE(model->LoadFromSource(source));
  bool warned = false;
  // The text ends in the model's name and the name of the first mesh of the pair, joined by two
  // colons.
  for (const auto& w : log.Warnings())
    warned |= w.text == "Skinned and un-skinned meshes must not share pivot,lod and material.clash::skin";
  EXPECT_TRUE(warned);
}

TEST_F(ModelResTest, ShadowGroupsOneAndThreeGiveTwoHulls) {
  ModelRes* model = MakeModel("/models/hulls.model");
  ModelSource source;
  source.pivots.Resize(1);
  source.pivots[0].meshes.PushBack(SourceMesh("a", MakeBox(0, 1), "/textures/x.bmp", 0, 1));
  // A mesh in this list exists for its shadow alone, so it needs no texture.
  source.pivots[0].shadowMeshes.PushBack(SourceMesh("b", MakeBox(5, 2), nullptr, 0, 3));
  model->SetShadowMeshType(1);
  ASSERT_TRUE(model->LoadFromSource(source));
  ASSERT_EQ(1, model->GetPivot(0).shadowHulls.Count());
  const vec<ModelShadowHull>& hulls = model->GetPivot(0).shadowHulls[0];
  // Hulls are made per group that is in use. Group 2 has no meshes and leaves no empty entry, so
  // group 3 comes second in the list.
  ASSERT_EQ(2, hulls.Count());
  EXPECT_FALSE(hulls[0].cloth);
  EXPECT_EQ(-1, hulls[0].clothMeshIndex);
  EXPECT_FLOAT_EQ(0.0f, hulls[0].hull->GetBounds().min.x);
  // The second box starts at 5 and is 2 wide, so a maximum of 7 proves that it was not joined with
  // the first hull.
  EXPECT_FLOAT_EQ(7.0f, hulls[1].hull->GetBounds().max.x);
  EXPECT_EQ(2, model->GetNumShadowVolumes());
}

TEST_F(ModelResTest, TheOccluderTakesHalfPositionsAndStripIndicesAndWarnsOnALists) {
  ModelRes* model = MakeModel("/models/occ.model");
  ModelSource source;
  source.pivots.Resize(2);
  source.pivots[0].occluder = MakeQuad(0, 2, 4, 0.5f);
  source.pivots[1].occluder = MakeQuad(0, 2, 4, 0.5f, MeshGeometry::kTriangleList);
  source.pivots[1].parentId = 0;
  LogCapture log;
  ASSERT_TRUE(model->LoadFromSource(source));
  const ModelOccluder* strip = model->GetPivot(0).occluder;
  ASSERT_NE(nullptr, strip);
  ASSERT_EQ(4, strip->vertexCount);
  uint16_t half;
  FloatToHalf(&half, 2.0f);
  // Positions are packed as three half floats per vertex, so vertex 3 starts at element 9. It is
  // the quad's far corner (2, 4, 0.5).
  EXPECT_EQ(half, strip->positions[3 * 3 + 0]);
  FloatToHalf(&half, 4.0f);
  EXPECT_EQ(half, strip->positions[3 * 3 + 1]);
  FloatToHalf(&half, 0.5f);
  EXPECT_EQ(half, strip->positions[3 * 3 + 2]);
  ASSERT_EQ(4, strip->indexCount);
  EXPECT_EQ(3, strip->indices[3]);
  const ModelOccluder* list = model->GetPivot(1).occluder;
  // The list occluder keeps its vertices but gets no indices, and the load still succeeds; the
  // problem is reported by the warning alone.
  EXPECT_EQ(0, list->indexCount);
  EXPECT_EQ(4, list->vertexCount);
  bool warned = false;
  for (const auto& w : log.Warnings())
    warned |= w.identifier == "ModelRes" && w.text == "primitive type 'TRIANGLE_LIST' not supported for occluder";
  EXPECT_TRUE(warned);
}

// ---------------------------------------------------------------- placeholder and queries

TEST_F(ModelResTest, ThePlaceholderIsOneBorrowedDeviceMeshWithTheCheckerTexture) {
  ModelRes* model = MakeModel("/models/missing.model");
  ASSERT_TRUE(model->LoadMissing());
  ASSERT_EQ(1, model->GetNumPivots());
  EXPECT_EQ(1, model->GetNumLods());
  ASSERT_EQ(1, model->GetNumMeshes(0, 0));
  EXPECT_EQ(m_gfx->GetPlaceholderMesh(), model->GetMesh(0, 0, 0));
  // The device owns the placeholder mesh and other missing models may show it as well, so a model
  // must not delete it.
  EXPECT_FALSE(model->GetModelMesh(0, 0, 0)->ownsBuffer);
  EXPECT_EQ(1, model->GetModelMesh(0, 0, 0)->shadowGroup);
  ASSERT_NE(nullptr, model->GetMeshTexture(0, 0, 0, 0));
  EXPECT_STREQ("/pinkyellowcheckers.bmp", model->GetMeshTexture(0, 0, 0, 0)->GetAssetName());
  ASSERT_EQ(1, model->GetPivotBookCount());
  ASSERT_NE(nullptr, model->GetPivotBook(0));
  EXPECT_STREQ("/pivotbooks/default.pb", model->GetPivotBook(0)->GetAssetName());
  EXPECT_EQ(-1, model->GetPivot(0).parent);
  // The placeholder has no source to take a stamp or checksum from, so both have fixed values.
  EXPECT_EQ(1, model->GetSourceStamp());
  EXPECT_EQ(0u, model->GetSourceCrc());
}

TEST_F(ModelResTest, QueriesFallBackToSlotZeroAndNamePivotsByIndex) {
  ModelRes* model = MakeModel("/models/query.model");
  ModelSource source;
  source.pivots.Resize(4);
  ModelSourceMesh mesh = SourceMesh("m", MakeQuad(0, 1, 1, 0), "/textures/a.bmp", 0);
  mesh.textureNames.PushBack(Str("/textures/b.bmp"));
  source.pivots[0].meshes.PushBack(mesh);
  source.pivots[0].meshes.PushBack(SourceMesh("bare", MakeQuad(0, 1, 1, 0), nullptr, 0));
  source.pivots[0].meshes[1].hidden = true;  // keeps it apart
  for (int i = 1; i < 4; ++i) source.pivots[i].parentId = 0;
  source.pivots[1].name = "named";
  ASSERT_TRUE(model->LoadFromSource(source));
  Texture* first = model->GetMeshTexture(0, 0, 0, 0);
  ASSERT_NE(nullptr, first);
  EXPECT_NE(first, model->GetMeshTexture(0, 0, 0, 1));
  // Slots past the end and negative slots both answer with slot 0, so a caller that asks for an
  // extra texture still gets one as long as the mesh has a texture at all.
  EXPECT_EQ(first, model->GetMeshTexture(0, 0, 0, 5));
  EXPECT_EQ(first, model->GetMeshTexture(0, 0, 0, -1));
  // With an empty list there is no slot 0 to fall back on, and callers must expect null.
  EXPECT_EQ(nullptr, model->GetMeshTexture(0, 0, 1, 0));
  // A pivot without a name is called "pivot" followed by its index, which makes index 3 "pivot3".
  EXPECT_STREQ("pivot3", model->GetPivotName(3));
  EXPECT_STREQ("named", model->GetPivotName(1));
}

TEST_F(ModelResTest, PivotMatricesChainFromTheRoot) {
  ModelRes* model = MakeModel("/models/chain.model");
  ModelSource source;
  source.pivots.Resize(3);
  for (int i = 0; i < 3; ++i) {
    source.pivots[i].id = i + 1;
    source.pivots[i].parentId = i;  // 0 has none, 1 under 0, 2 under 1
    // The y offsets differ from pivot to pivot, so a chain that skips a link gives a wrong sum.
    source.pivots[i].position = Vector4(1.0f, float(i), 0, 0);
  }
  ASSERT_TRUE(model->LoadFromSource(source));
  const Matrix44 world = model->GetPivotWorldMatrix(2);
  // x adds up to 1 + 1 + 1 = 3 and y to 0 + 1 + 2 = 3, with pivot 0's own position included.
  EXPECT_FLOAT_EQ(3.0f, world.m[12]);
  EXPECT_FLOAT_EQ(3.0f, world.m[13]);
  Matrix44 root;
  root.SetTranslation(Vector(10, 0, 0));
  vec<Matrix44> matrices;
  model->GetPivotMatrices(root, matrices);
  ASSERT_EQ(3, matrices.Count());
  // The given matrix takes the place of pivot 0's own transform instead of being multiplied with
  // it: x is 10, not 11. Pivot 2 then stands at 10 + 1 + 1 = 12, with y = 1 + 2 = 3.
  EXPECT_FLOAT_EQ(10.0f, matrices[0].m[12]);
  EXPECT_FLOAT_EQ(12.0f, matrices[2].m[12]);
  EXPECT_FLOAT_EQ(3.0f, matrices[2].m[13]);
}

// ---------------------------------------------------------------- derived body and stream data

TEST_F(ModelResTest, TheStaticModelRoundTripsWithHeaderMeshesInTheBody) {
  ModelRes* model = MakeStaticModel("/models/static.model");
  ASSERT_EQ(2, model->GetNumPivots());
  EXPECT_EQ(2, model->CountHeaderMeshes());
  EXPECT_EQ(4, model->GetNumShadowVolumes());  // each pivot's group 1 on each LOD
  const ModelBodies pc = Write(model, PLATFORM_PC);
  // The stream data: non-header meshes, hulls, occluder, pivot by pivot.
  EXPECT_EQ(ExpectedStream(model), pc.stream);
  // A header mesh's data are in the body.
  const std::string far = VertexBytes(model->GetMesh(0, 1, 0));
  // The vertex bytes are looked up as one block, which proves both that they are present in this
  // part and that they are missing from the other.
  EXPECT_NE(std::string::npos, pc.body.find(far));
  EXPECT_EQ(std::string::npos, pc.stream.find(far));
  const std::string near = VertexBytes(model->GetMesh(0, 0, 0));
  EXPECT_EQ(std::string::npos, pc.body.find(near));
  EXPECT_NE(std::string::npos, pc.stream.find(near));
  // "wood" as u32 5 and the text with its zero.
  EXPECT_NE(std::string::npos, pc.body.find(std::string("\x05\x00\x00\x00wood\x00", 9)));
  // No events: one zero word after the empty articulated body at the end.
  EXPECT_EQ(std::string(24, '\0'), pc.body.substr(pc.body.size() - 24));

  ModelRes* read = MakeModel("/models/staticcopy.model");
  // Set before reading, to show that the body doesn't overwrite the flag.
  read->SetDeferred(true);
  ASSERT_TRUE(Read(read, pc.body));
  EXPECT_TRUE(read->IsDeferred());
  ASSERT_EQ(2, read->GetNumPivots());
  EXPECT_EQ(2, read->GetNumLods());
  EXPECT_STREQ("door", read->GetPivotName(1));
  EXPECT_EQ(0, read->GetPivot(1).parent);
  EXPECT_EQ(2, read->CountHeaderMeshes());
  EXPECT_EQ(model->GetTextureCount(), read->GetTextureCount());
  EXPECT_STREQ("wood", read->GetModelMesh(0, 0, 0)->materialName.CStr());
  EXPECT_FLOAT_EQ(model->GetBounds().max.x, read->GetBounds().max.x);
  // Header meshes are drawable at once; the others after the stream data.
  EXPECT_EQ(VertexBytes(model->GetMesh(0, 1, 0)), VertexBytes(read->GetMesh(0, 1, 0)));
  // The body creates the occluder itself, but its arrays stay empty until the stream data arrives.
  EXPECT_EQ(0, read->GetPivot(1).occluder->vertexCount);
  LoadStreamData(read, pc.stream);
  EXPECT_EQ(VertexBytes(model->GetMesh(0, 0, 0)), VertexBytes(read->GetMesh(0, 0, 0)));
  EXPECT_EQ(VertexBytes(model->GetMesh(1, 0, 0)), VertexBytes(read->GetMesh(1, 0, 0)));
  EXPECT_EQ(VertexBytes(model->GetPivot(1).shadowHulls[0][0].hull), VertexBytes(read->GetPivot(1).shadowHulls[0][0].hull));
  const ModelOccluder* occluder = read->GetPivot(1).occluder;
  ASSERT_EQ(4, occluder->vertexCount);
  // Element 7 is the y of vertex 2, as each vertex takes three elements.
  EXPECT_EQ(model->GetPivot(1).occluder->positions[7], occluder->positions[7]);
  EXPECT_EQ(4, occluder->indexCount);
  // The read body writes the same bytes again.
  const ModelBodies again = Write(read, PLATFORM_PC);
  EXPECT_EQ(pc.stream, again.stream);
  // Releasing frees the occluder's arrays.
  read->ReleaseStreamData();
  // The occluder object survives the release, so the pointer taken above can still be read; its
  // counts drop to 0 together with its arrays.
  EXPECT_EQ(0, occluder->vertexCount);
  EXPECT_EQ(0, occluder->indexCount);
}

TEST_F(ModelResTest, AnAllHeaderModelStreamsOnlyHullsAndTheOccluder) {
  ModelRes* model = MakeStaticModel("/models/allheader.model");
  for (int p = 0; p < model->GetNumPivots(); ++p)
    for (vec<ModelMesh*>& lod : model->GetPivotForEdit(p).lods)
      for (ModelMesh* mesh : lod) mesh->inHeader = true;
  // The flags were changed after the build, so this also shows that the writer looks at them when
  // it writes.
  const ModelBodies pc = Write(model, PLATFORM_PC);
  std::string expected;
  for (int p = 0; p < model->GetNumPivots(); ++p) {
    for (const vec<ModelShadowHull>& lod : model->GetPivot(p).shadowHulls)
      for (const ModelShadowHull& hull : lod) expected += BufferData(hull.hull);
    if (model->GetPivot(p).occluder) expected += BufferData(model->GetPivot(p).occluder->meshBuffer);
  }
  EXPECT_EQ(expected, pc.stream);
}

TEST_F(ModelResTest, TexturesComeBackWithTheirDeferredFlagsAndTheModelKeepsItsOwn) {
  ModelRes* model = MakeStaticModel("/models/deferred.model");
  // The LOD 1 ("far") texture of a header mesh was made immediate.
  ASSERT_GE(model->GetTextureCount(), 3);
  Texture* far = model->GetMeshTexture(0, 1, 0, 0);
  // Header meshes are drawable as soon as the body is read, so their textures can't wait for a
  // later load.
  EXPECT_FALSE(far->IsDeferred());
  model->GetMeshTexture(0, 0, 0, 0)->SetDeferred(true);
  const ModelBodies pc = Write(model, PLATFORM_PC);
  // The textures must be gone as well as the models. Otherwise the first read could find them
  // still loaded with the flags set above instead of taking the flags from the body.
  DeleteModels();
  Manager().DeleteAllAssets();
  // Reads the same body into a model of either setting: the textures' flags come from the body,
  // the model's own from before the read.
  for (bool own : {false, true}) {
    ModelRes* read = MakeModel(own ? "/models/d1.model" : "/models/d2.model");
    read->SetDeferred(own);
    ASSERT_TRUE(Read(read, pc.body));
    EXPECT_EQ(own, read->IsDeferred());
    EXPECT_TRUE(read->GetMeshTexture(0, 0, 0, 0)->IsDeferred());
    EXPECT_FALSE(read->GetMeshTexture(0, 1, 0, 0)->IsDeferred());
  }
}

TEST_F(ModelResTest, CookedCollisionBytesLoadIntoAVolumeOfThePhysicsLayer) {
  ModelRes* model = MakeStaticModel("/models/cooked.model");
  // Loaded from its source, the model cooked its collision mesh at once.
  const CollisionVolume* built = model->GetPivot(0).collisionShapes[0].volume;
  ASSERT_NE(nullptr, Physics::FindCookedMesh(*built));
  // One reference, because a single shape uses this mesh so far.
  EXPECT_EQ(1, Physics::FindCookedMesh(*built)->references);
  const ModelBodies pc = Write(model, PLATFORM_PC);
  // Cooks an equal cube separately. Finding those bytes in the body shows that it stores the
  // cooked form, which a reader can load without cooking again.
  ConcaveCollisionMesh probe;
  FillCubeVolume(probe);
  Physics::MemoryWriteBuffer cooked;
  ASSERT_TRUE(Physics::GetCookedDataConcave(probe, "probe", cooked));
  const std::string bytes(reinterpret_cast<const char*>(cooked.GetData()), cooked.GetSize());
  EXPECT_NE(std::string::npos, pc.body.find(bytes));
  ModelRes* read = MakeModel("/models/cookedcopy.model");
  ASSERT_TRUE(Read(read, pc.body));
  const ModelPivot& root = read->GetPivot(0);
  ASSERT_EQ(1, root.collisionShapes.Count());
  EXPECT_FLOAT_EQ(2.0f, root.collisionShapes[0].position.y);
  void* mesh = GetVolumePhysXMesh(*root.collisionShapes[0].volume);
  ASSERT_NE(nullptr, mesh);
  // Two triangles for each of the cube's six faces.
  EXPECT_EQ(12u, static_cast<NxTriangleMesh*>(mesh)->getNbTriangles());
  // The rigid body's view: scene 0 the default shapes, scene 1 the cloth
  // ones, nothing past the pivots.
  const Physics::ModelCollisionSource& source = *read;
  EXPECT_EQ(1, source.GetCollisionPrimitiveCount(0, 0));
  EXPECT_EQ(0, source.GetCollisionPrimitiveCount(0, 1));
  // A pivot past the end counts as having no shapes, and a shape index past the end gives a null
  // volume below; neither is an error.
  EXPECT_EQ(0, source.GetCollisionPrimitiveCount(5, 0));
  EXPECT_EQ(root.collisionShapes[0].volume, source.GetCollisionPrimitiveVolume(0, 0, 0));
  EXPECT_EQ(nullptr, source.GetCollisionPrimitiveVolume(0, 0, 1));
  float position[4];
  source.GetCollisionPrimitivePosition(0, 0, 0, position);
  EXPECT_FLOAT_EQ(3.0f, position[2]);
}

TEST_F(ModelResTest, TheConsoleBodySwapsItsWords) {
  ModelRes* model = MakeStaticModel("/models/console.model");
  const ModelBodies x360 = Write(model, PLATFORM_X360);
  const size_t header = HeaderSize(model, PLATFORM_X360);
  EXPECT_EQ(1u, Word(x360.body, header, true));        // maxLodIndex
  // Five bytes on: the 4-byte level index and a single byte come first. The value is -1, since
  // this model isn't skinned.
  EXPECT_EQ(0xFFFFFFFFu, Word(x360.body, header + 5, true));  // skinnedBoneCount
  // The length 5 covers the four letters and the closing zero, and its bytes are swapped while the
  // text stays as it is. The explicit 9 is needed because the literal contains zeros.
  EXPECT_NE(std::string::npos, x360.body.find(std::string("\x00\x00\x00\x05wood\x00", 9)));
  EXPECT_FALSE(x360.stream.empty());
}

TEST_F(ModelResTest, DamagedBodiesAreRefusedAndKeepNothing) {
  ModelRes* model = MakeStaticModel("/models/damaged.model");
  const std::string good = Write(model, PLATFORM_PC).body;
  const size_t header = HeaderSize(model);
  // Cut at many lengths: every cut body is refused.
  for (size_t length = header; length < good.size(); length += 13) {
    ModelRes* read = MakeModel(fstr("/models/cut%d.model", int(length)).CStr());
    EXPECT_FALSE(Read(read, good.substr(0, length))) << length;
    // A refused body must not leave half-built pivots, even if the cut came after some were read.
    EXPECT_EQ(0, read->GetNumPivots());
  }
  // Counts far beyond the bytes: texture count, then pivot count.
  std::string huge = good;
  // Still positive as a signed 32-bit value, so a check for negative counts isn't enough; the
  // reader has to compare the count with the bytes that remain.
  const uint32_t big = 0x7FFFFFF0u;
  // The sum steps over the fixed fields between the header and the texture count. It has to follow
  // when a field is added in front of that count.
  std::memcpy(&huge[header + 4 + 1 + 4 + 1 + 4 + 4 + 24], &big, 4);
  ModelRes* read = MakeModel("/models/huge.model");
  EXPECT_FALSE(Read(read, huge));
  // A body with mesh particles is refused (the data come later).
  std::string particles = good;
  // The first pivot's mesh-particle count sits right before pivot 1's
  // position; easier: the model's last pivot record ends 24 bytes before
  // the end (empty body and events), its particle count just before.
  const size_t count = particles.size() - 24 - 4;
  // Confirms that the offset really meets a count of zero before it is changed, so a shifted
  // layout fails here and not with a misleading result.
  EXPECT_EQ(0u, Word(particles, count, false));
  // The file is little-endian, so setting the lowest byte makes the count 1. No mesh particle
  // factory is installed in this test.
  particles[count] = 1;
  EXPECT_FALSE(Read(MakeModel("/models/particles.model"), particles));
}

// Event names join the process-wide morph-channel table only once the body
// has read whole: a body that fails after its names adds none of them.
TEST_F(ModelResTest, ADamagedBodyAddsNoEventNamesToTheSharedTable) {
  ModelRes* model = MakeStaticModel("/models/events.model");
  const std::string good = Write(model, PLATFORM_PC).body;
  // The body ends in the event count (0); two events replace it.
  auto withEvents = [&](uint32_t lastParameters, const char* first, const char* second) {
    // Drops the last four bytes, which are the event count, so new events can be added in their
    // place.
    std::string bytes = good.substr(0, good.size() - 4);
    auto word = [&](uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); };
    auto text = [&](const char* name) {
      // The stored length includes the closing zero: "heard step" has 10 letters and is written as
      // 11.
      word(static_cast<uint32_t>(std::strlen(name) + 1));
      bytes.append(name, std::strlen(name) + 1);
    };
    // Two events follow, each made of a time, a name, a parameter count and the parameters. The
    // first has none.
    word(2);
    word(0x3F800000u);  // 1.0
    text(first);
    word(0);
    word(0x40000000u);  // 2.0
    text(second);
    word(lastParameters);
    // A parameter takes two words, and at most four words are written. A count of 2 is thus
    // complete, while 1000 claims far more than the bytes hold.
    for (uint32_t i = 0; i < 2 * lastParameters && i < 4; ++i) word(i);
    return bytes;
  };
  NameTable& table = GetMorphChannelNameTable();
  const int before = table.GetCount();
  // The second event states 1000 parameters and carries 2.
  EXPECT_FALSE(Read(MakeModel("/models/eventscut.model"), withEvents(1000, "unheard step", "unheard thud")));
  // The first event was complete, yet its name is missing too: names are added together after the
  // whole body has been accepted.
  EXPECT_EQ(-1, table.FindId("unheard step"));
  EXPECT_EQ(-1, table.FindId("unheard thud"));
  // Also covers names the test didn't think of, because the table as a whole must not have grown.
  EXPECT_EQ(before, table.GetCount());
  ModelRes* whole = MakeModel("/models/eventswhole.model");
  ASSERT_TRUE(Read(whole, withEvents(2, "heard step", "heard thud")));
  EXPECT_GE(table.FindId("heard step"), 0);
  EXPECT_GE(table.FindId("heard thud"), 0);
}

TEST_F(ModelResTest, TheModelinfoFileCarriesThePropertiesAndABrokenOneWarns) {
  ModelRes* model = MakeModel("/models/info.model");
  // The shadow type and the distance are set to values of their own here, so finding them again
  // after the load below shows that they came from the file.
  model->SetShadowMeshType(2);
  model->SetLodValue(0, 0, 44.0f);
  WriteHostFile("/data/models/readme.txt", "models\n");
  model->SaveInfoFile(Host("/data/models/info.modelinfo").c_str());
  const std::string text = ReadHostFile("/data/models/info.modelinfo");
  EXPECT_NE(std::string::npos, text.find("<ModelRes"));
  EXPECT_NE(std::string::npos, text.find("<AssetProperties"));
  // Loading the (empty) source reads the info file beside the model.
  ModelRes* read = MakeModel("/models/info.model");
  ModelSource source;
  ASSERT_TRUE(read->LoadFromSource(source));
  EXPECT_EQ(2, read->GetShadowMeshType());
  EXPECT_FLOAT_EQ(44.0f, read->GetLodValue(0, 0));
  WriteHostFile("/models/broken.modelinfo", "not xml <<<");
  LogCapture log;
  EXPECT_FALSE(read->ReadModelInfo(Host("/models/broken.modelinfo").c_str()));
  bool warned = false;
  for (const auto& w : log.Warnings())
    warned |= w.text == "Modelinfo file isn't a valid xml file (" + Host("/models/broken.modelinfo") + ")";
  EXPECT_TRUE(warned);
  WriteHostFile("/models/bare.modelinfo", "<?xml version=\"1.0\"?>\n<ModelRes/>\n");
  // Well-formed XML is not enough: without its properties section the file is refused.
  EXPECT_FALSE(read->ReadModelInfo(Host("/models/bare.modelinfo").c_str()));
  WriteHostFile("/models/old.info", "<Asset=ModelRes>\n");
  // The old text format is accepted even when nothing follows its opening line.
  EXPECT_TRUE(read->ReadLegacyInfo(Host("/models/old.info").c_str()));
}

// ---------------------------------------------------------------- articulated body, mesh particles, cloth

// A 2 x 1 cloth quad of two triangles.
MeshGeometry* MakeClothSheet(float x0) {
  MeshGeometry* geometry = MakeQuad(x0, 2, 1, 0);
  // The flag is what keeps the mesh out of ordinary merging and hulls; the geometry is that of a
  // plain quad from x0 to x0 + 2.
  geometry->SetFlag(MeshGeometry::kCloth);
  return geometry;
}

ModelCollisionShape CubeShape(const Vector4& position) {
  // Each shape gets a volume of its own, so no two shapes of a source point at the same one.
  ConcaveCollisionMesh* cube = new ConcaveCollisionMesh();
  FillCubeVolume(*cube);
  ModelCollisionShape shape;
  shape.volume = cube;
  shape.position = position;
  return shape;
}

// Pivot 0 "hull" (collision cube, a wood mesh, a cloth "sail" mesh), pivot
// 1 "flag" at x 4 (a cloth "pennant" mesh; cloth collision shapes but no
// default ones), pivot 2 "mast" at y 2 under pivot 0 (both lists). The
// cloths are 1 x 1 sheets of two triangles whose top edge is pinned.
void FillClothSource(ModelSource& source) {
  source.pivots.Resize(3);
  ModelSourcePivot& hull = source.pivots[0];
  hull.name = "hull";
  hull.id = 1;
  hull.meshes.PushBack(SourceMesh("wood", MakeBox(0, 1), "/textures/wood.bmp", 0));
  hull.meshes.PushBack(SourceMesh("sail", MakeClothGridGeometry(2, 1.0f, Vector(2, 1, 0)), "/textures/sail.bmp", 0));
  hull.collisionShapes.PushBack(CubeShape(Vector4(0, 0, 0, 0)));
  ModelSourcePivot& flag = source.pivots[1];
  flag.name = "flag";
  flag.id = 2;
  // This is the hull's id, not its index; the hull is pivot 0 with id 1.
  flag.parentId = 1;
  flag.position = Vector4(4, 0, 0, 0);
  flag.meshes.PushBack(SourceMesh("pennant", MakeClothGridGeometry(2, 1.0f, Vector(0, 1, 0)), "/textures/sail.bmp", 0));
  // Cloth shapes without default ones: this is the case that the body refuses with a warning.
  flag.clothCollisionShapes.PushBack(CubeShape(Vector4(0, 1, 0, 0)));
  ModelSourcePivot& mast = source.pivots[2];
  mast.name = "mast";
  mast.id = 3;
  mast.parentId = 1;
  mast.position = Vector4(0, 2, 0, 0);
  mast.collisionShapes.PushBack(CubeShape(Vector4(0, 0, 0, 0)));
  // The second default shape makes the mast's actor differ from the hull's in its shape count, 2
  // against 1.
  mast.collisionShapes.PushBack(CubeShape(Vector4(0, 1, 0, 0)));
  mast.clothCollisionShapes.PushBack(CubeShape(Vector4(0, 2, 0, 0)));
}

// The engine's physics set-up of model resources while alive: the rigid
// body, joint, cloth and articulated body types, and every model made
// meanwhile owning an articulated body as its template.
class ModelPhysics {
public:
  // The factory is installed after the types it needs are registered. It affects models made from
  // then on, so this object has to be created before the model.
  ModelPhysics() {
    Physics::RegisterActorType();
    Physics::RegisterRigidBodyType();
    Physics::RegisterJointTypes();
    Physics::RegisterClothType();
    Physics::RegisterArticulatedBodyType();
    m_previous = SetModelArticulatedBodyFactory(MakeEngineModelBody);
  }
  ~ModelPhysics() {
    // Taken in the reverse order of the constructor, so no new model can ask for a body whose type
    // is already gone.
    SetModelArticulatedBodyFactory(m_previous);
    Physics::UnregisterArticulatedBodyType();
    Physics::UnregisterClothType();
    Physics::UnregisterJointTypes();
    Physics::UnregisterRigidBodyType();
    Physics::UnregisterActorType();
  }

private:
  ModelArticulatedBodyFactory m_previous;
};

// The particle system's mesh data made for every model pivot read while
// alive.
class ModelMeshParticles {
public:
  // Installing a factory returns the one before it, which the destructor puts back, so such
  // objects can be nested.
  ModelMeshParticles() : m_previous(SetModelMeshParticleFactory(MakeMeshParticleData)) {}
  ~ModelMeshParticles() { SetModelMeshParticleFactory(m_previous); }

private:
  ModelMeshParticleFactory m_previous;
};

int CountWarnings(const LogCapture& log, const std::string& text) {
  const std::vector<LogCapture::Warning> warnings = log.Warnings();
  // Counts exact matches of the whole text, so tests can require that a warning came once and not
  // merely that it came.
  return static_cast<int>(std::count_if(warnings.begin(), warnings.end(),
                                        [&text](const LogCapture::Warning& w) { return w.text == text; }));
}

int FixPointParent(const Physics::Cloth* cloth) {
  EXPECT_GT(cloth->GetFixPoints().Count(), 0) << cloth->GetName();
  // -2 stands for a cloth without fix points. It must differ from -1, which is a real answer for a
  // cloth whose pivot has no parent.
  return cloth->GetFixPoints().Count() ? cloth->GetFixPoints()[0].parent : -2;
}

TEST_F(ModelResTest, BuildingGivesTheBodyItsClothsAndActorsPivotByPivot) {
  ModelPhysics physics;
  // The same source is built both ways. The cloths and actors must come out alike, and the joint
  // is the one difference.
  for (bool articulated : {false, true}) {
    ModelRes* model = MakeModel(articulated ? "/models/ragdoll.model" : "/models/ship.model");
    Physics::ArticulatedBody* body = GetModelTemplateBody(model);
    ASSERT_NE(nullptr, body);
    // A part the body held before is cleared away by the build.
    body->AddJoint(Physics::CastToD6Joint(Physics::D6Joint::s_type->CreateInstance(0)));
    ModelSource source;
    FillClothSource(source);
    source.articulated = articulated;
    LogCapture log;
    ASSERT_TRUE(model->LoadFromSource(source));
    // The build refills the body the model already has, so pointers to it stay valid.
    ASSERT_EQ(body, GetModelTemplateBody(model));
    // Without an info file an articulated model's body builds its default
    // set-up: the mast hangs from the hull.
    ASSERT_EQ(articulated ? 1 : 0, body->GetJointCount());
    if (articulated) {
      EXPECT_STREQ("mast->hull", body->GetJoint(0)->GetName());
    }
    ASSERT_EQ(2, body->GetClothCount());
    const Physics::Cloth* sail = body->GetCloth(0);
    EXPECT_STREQ("sail", sail->GetName());
    // The user id is the index of the pivot the part was made for: 0 for the sail, 1 for the
    // pennant and 2 for the mast's cloth actor.
    EXPECT_EQ(0, sail->GetUserID());
    // Looks the mesh up through the index the cloth stored, so the test doesn't depend on where
    // the build placed the sail among the pivot's meshes.
    EXPECT_EQ(model->GetModelMesh(0, 0, sail->GetMeshIndex())->materialName.CStr(), std::string("sail"));
    // The fix points take the parent of the cloth's pivot: pivot 0 has none and gives -1, while
    // the pennant's pivot 1 lies under pivot 0 and gives 0.
    EXPECT_EQ(-1, FixPointParent(sail));
    ASSERT_NE(nullptr, sail->GetClothData());
    // Two triangles with three indices each.
    EXPECT_EQ(2 * 3, sail->GetClothData()->GetTriangles().Count());
    const Physics::Cloth* pennant = body->GetCloth(1);
    EXPECT_STREQ("pennant", pennant->GetName());
    EXPECT_EQ(1, pennant->GetUserID());
    EXPECT_EQ(0, pennant->GetMeshIndex());
    EXPECT_EQ(0, FixPointParent(pennant));
    // The cloth carries its pivot's place in the model, and the flag stands at x = 4.
    EXPECT_FLOAT_EQ(4.0f, pennant->GetWorldMatrix().GetTranslation().x);
    // Default actors for pivots 0 and 2, named after them, with their shape
    // counts; pivot 1's cloth actor is refused (no default actor there).
    ASSERT_EQ(2, body->GetActorCount());
    EXPECT_STREQ("hull", body->GetActor(0)->GetName());
    EXPECT_EQ(1, body->GetActor(0)->GetShapeDescriptionCount());
    EXPECT_STREQ("mast", body->GetActor(1)->GetName());
    EXPECT_EQ(2, body->GetActor(1)->GetShapeDescriptionCount());
    EXPECT_FLOAT_EQ(2.0f, body->GetActor(1)->GetWorldMatrix().GetTranslation().y);
    ASSERT_EQ(1, body->GetClothActorCount());
    EXPECT_EQ(2, body->GetClothActor(0)->GetUserID());
    EXPECT_EQ(1, body->GetClothActor(0)->GetShapeDescriptionCount());
    // The one refused actor is the flag's. The mast has both kinds of shapes, so its cloth actor
    // is accepted.
    EXPECT_EQ(1, CountWarnings(log, "Cloth actors can only be added to pivots that also have a default collision "
                                    "actor for that pivot."));
  }
}

TEST_F(ModelResTest, TheLegacyInfoHandsTheBodyItsTextAfterTheMarker) {
  ModelPhysics physics;
  ModelRes* model = MakeModel("/models/legacy.model");
  LogCapture log;
  for (const char* marker : {"<ArticulatedBody>", "<Other>"}) {
    const std::string text =
        std::string("<Asset='ModelRes'>\n<Properties>\n</Asset>\n") + marker + "\nactors 2\n</ArticulatedBody>\n";
    // The cast is needed because the stream takes a pointer to changeable bytes; here they are
    // only read.
    MemoryStreamBuffer file(const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()), false);
    // Both texts are accepted by the model, so the result alone doesn't tell whether the body was
    // given a section. The warning counted below does.
    EXPECT_TRUE(model->ReadLegacyInfoFrom(file));
  }
  // Only the body's own section reaches the body, which can no longer read
  // the old settings and says so once.
  const std::string deprecated = "The Model " + std::string(model->GetFullFilePath().CStr()) +
                                 " has a deprecated .info file containing physics settings, these settings can no "
                                 "longer be loaded. If the physics setup was hand tweaked, please reapply it and "
                                 "re-save it";
  EXPECT_EQ(1, CountWarnings(log, deprecated));
}

// Gives the data's own serialised form, both to find it inside a model's body and to compare two
// objects without going through their fields.
std::string WrittenBytes(const ModelMeshParticleData& data) {
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  EXPECT_TRUE(data.Write(writer));
  return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

TEST_F(ModelResTest, TheBodyAndMeshParticleDataRoundTripThroughTheDerivedBody) {
  ModelPhysics physics;
  // Lives outside the block, so the last read can use the bytes after the mesh particle factory
  // has been removed at the block's end.
  ModelBodies pc;
  {
    ModelMeshParticles particles;
    ModelRes* model = MakeModel("/models/particleship.model");
    ModelSource source;
    FillClothSource(source);
    MeshParticleData* data = new MeshParticleData();
    // One triangle with the plane (0, 0, 1, 0), an area of 0.5 and the material id 7, matching the
    // half unit square of the vertices below.
    data->GetTriangles().PushBack({{0.0f, 0.0f, 1.0f, 0.0f}, 0.5f, 7});
    for (Vector v : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)}) data->GetVertices().PushBack(v);
    for (uint32_t i : {0u, 1u, 2u}) data->GetIndices().PushBack(i);
    const std::string dataBytes = WrittenBytes(*data);
    source.pivots[2].meshParticles.PushBack(data);
    ASSERT_TRUE(model->LoadFromSource(source));
    // The model keeps copies; the source frees its own.
    ASSERT_EQ(1, model->GetPivot(2).meshParticles.Count());
    // Compares the addresses alone: the model must not share the object that the source deletes.
    EXPECT_NE(static_cast<ModelMeshParticleData*>(data), model->GetPivot(2).meshParticles[0]);
    pc = Write(model, PLATFORM_PC);
    EXPECT_NE(std::string::npos, pc.body.find(dataBytes));

    ModelRes* read = MakeModel("/models/particlecopy.model");
    ASSERT_TRUE(Read(read, pc.body));
    ASSERT_EQ(1, read->GetPivot(2).meshParticles.Count());
    EXPECT_EQ(0, read->GetPivot(0).meshParticles.Count());
    // The model knows the data through a general base class, so the cast also checks that the
    // installed factory made the expected type.
    const auto* back = dynamic_cast<const MeshParticleData*>(read->GetPivot(2).meshParticles[0]);
    ASSERT_NE(nullptr, back);
    ASSERT_EQ(1, back->GetTriangles().Count());
    EXPECT_FLOAT_EQ(0.5f, back->GetTriangles()[0].area);
    EXPECT_EQ(7, back->GetTriangles()[0].materialId);
    EXPECT_FLOAT_EQ(1.0f, back->GetTriangles()[0].plane[2]);
    EXPECT_EQ(3, back->GetVertexCount());
    EXPECT_FLOAT_EQ(1.0f, back->GetVertices()[2].y);
    EXPECT_EQ(3, back->GetIndexCount());
    EXPECT_EQ(2u, back->GetIndices()[2]);
    EXPECT_EQ(dataBytes, WrittenBytes(*back));
    // The body read back what it wrote.
    const Physics::ArticulatedBody* body = GetModelTemplateBody(read);
    ASSERT_NE(nullptr, body);
    ASSERT_EQ(2, body->GetActorCount());
    EXPECT_STREQ("mast", body->GetActor(1)->GetName());
    ASSERT_EQ(2, body->GetClothCount());
    EXPECT_STREQ("pennant", body->GetCloth(1)->GetName());
    ASSERT_EQ(1, body->GetClothActorCount());
    // And writes the same body again.
    std::string bodies[2];
    // Writes the template bodies of the original and of the copy on their own, without the models
    // around them.
    for (int k = 0; k < 2; ++k) {
      MemoryStreamBuffer out;
      NativeStreamWriter writer(PLATFORM_PC, &out);
      ASSERT_TRUE((k == 0 ? model : read)->GetArticulatedBody()->Write(writer));
      bodies[k].assign(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
    }
    // Searched before the ids are cleared below, since the model's body contains them as they were
    // written.
    EXPECT_NE(std::string::npos, pc.body.find(bodies[0]));
    // The ids differ between two bodies that are otherwise equal, so they are blanked in both
    // before the comparison.
    for (std::string& b : bodies) ClearBodyStreamIds(reinterpret_cast<uint8_t*>(&b[0]), b.size());
    EXPECT_EQ(bodies[0], bodies[1]);
  }
  // Without mesh particle data to read into, the body is refused.
  EXPECT_FALSE(Read(MakeModel("/models/particlesrefused.model"), pc.body));
}

// The cooked cloth of mesh `mesh` of LOD 0 of pivot 0 as the model cooks it.
std::string CookClothOf(ModelRes* model, int mesh) {
  // Cooks the mesh's cloth data once more under another name. The caller relies on equal data
  // giving equal bytes, as it searches for them in the written body.
  const ClothMeshData* cloth = model->GetMesh(0, 0, mesh)->GetClothData();
  Physics::MemoryWriteBuffer cooked;
  EXPECT_TRUE(cloth && Physics::GetCookedDataCloth(*cloth, "probe", cooked) && !cooked.HasFailed());
  return std::string(reinterpret_cast<const char*>(cooked.GetData()), cooked.GetSize());
}

TEST_F(ModelResTest, RefusedCookedClothBytesAreCookedAgainFromTheClothData) {
  ModelRes* model = MakeModel("/models/sails.model");
  ModelSource source;
  FillClothSource(source);
  ASSERT_TRUE(model->LoadFromSource(source));
  // The index is found by name, because the build decides the order of the meshes.
  int sail = -1;
  for (int m = 0; m < model->GetNumMeshes(0, 0); ++m)
    if (model->GetModelMesh(0, 0, m)->materialName == Str("sail")) sail = m;
  ASSERT_GE(sail, 0);
  const std::string cooked = CookClothOf(model, sail);
  ASSERT_GT(cooked.size(), 16u);
  const std::string good = Write(model, PLATFORM_PC).body;
  const size_t at = good.find(cooked);
  ASSERT_NE(std::string::npos, at);
  // The four bytes before the cooked data hold their length. This check makes sure of it before
  // the cut case rewrites them.
  ASSERT_EQ(uint32_t(cooked.size()), Word(good, at - 4, false));
  // Intact, foreign (its first word changed), cut short (half its bytes).
  std::string foreign = good;
  // Inverting every bit changes each byte for certain. The length stays right, so only the content
  // gives the damage away.
  for (int i = 0; i < 4; ++i) foreign[at + i] = static_cast<char>(~foreign[at + i]);
  std::string cut = good;
  // The length is halved along with the bytes, so the fields after them still line up and the body
  // as a whole reads normally.
  const uint32_t half = static_cast<uint32_t>(cooked.size() / 2);
  std::memcpy(&cut[at - 4], &half, 4);
  cut.erase(at + half, cooked.size() - half);
  // The cases hold references to the three strings above, which live until the end of the test.
  const struct {
    const char* name;
    const std::string& body;
    bool refused;
  } cases[] = {{"intact", good, false}, {"foreign", foreign, true}, {"cut", cut, true}};
  for (const auto& c : cases) {
    ModelRes* read = MakeModel(fstr("/models/sails_%s.model", c.name).CStr());
    LogCapture log;
    // Damaged cooked bytes don't make the body fail, because the cloth data they were made from is
    // stored beside them.
    ASSERT_TRUE(Read(read, c.body)) << c.name;
    const ClothMeshData* cloth = read->GetMesh(0, 0, sail)->GetClothData();
    ASSERT_NE(nullptr, cloth) << c.name;
    const vec<uint8_t>& bytes = cloth->GetCookedBytes();
    // In all three cases the bytes end up the same, either as stored or cooked again, so the log
    // line is what tells the cases apart.
    EXPECT_EQ(cooked, std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count())) << c.name;
    bool logged = false;
    for (const std::string& line : log.Lines())
      logged |= line == fstr("Stored cloth mesh data of \"/models/sails_%s.model\" refused; cooking it again\n", c.name).CStr();
    EXPECT_EQ(c.refused, logged) << c.name;
  }
}

// The cloth data of a streamed (non-header) mesh are header data: loading,
// releasing and loading the stream data again keeps them (before, ending a
// stream-data load freed them with the streamed parts).
TEST_F(ModelResTest, ClothDataOfAStreamedMeshOutliveItsStreamData) {
  ModelRes* model = MakeModel("/models/clothstream.model");
  ModelSource source;
  FillClothSource(source);
  ASSERT_TRUE(model->LoadFromSource(source));
  const ModelBodies pc = Write(model, PLATFORM_PC);
  ModelRes* read = MakeModel("/models/clothstreamcopy.model");
  ASSERT_TRUE(Read(read, pc.body));
  auto expectCloths = [&](const char* stage) {
    // Covers pivots 0 and 1; pivot 2 of this source has no meshes.
    for (int p = 0; p < 2; ++p)
      for (int m = 0; m < model->GetNumMeshes(p, 0); ++m) {
        const ClothMeshData* written = model->GetMesh(p, 0, m)->GetClothData();
        const ClothMeshData* back = read->GetMesh(p, 0, m)->GetClothData();
        // A mesh must have cloth data on both sides or on neither, so the wooden box is checked as
        // well before it is skipped.
        ASSERT_EQ(written != nullptr, back != nullptr) << stage << " pivot " << p << " mesh " << m;
        if (!written) continue;
        EXPECT_FALSE(read->GetModelMesh(p, 0, m)->inHeader);
        EXPECT_EQ(written->GetPositions().Count(), back->GetPositions().Count()) << stage;
        EXPECT_EQ(written->GetTriangles().Count(), back->GetTriangles().Count()) << stage;
        // The query by pivot has to return the mesh's own object and not a second copy.
        EXPECT_EQ(read->GetPivotClothData(p, m), back) << stage;
        EXPECT_GT(back->GetCookedBytes().Count(), 0) << stage;
      }
  };
  expectCloths("body");
  LoadStreamData(read, pc.stream);
  expectCloths("stream data");
  read->ReleaseStreamData();
  expectCloths("released");
  // The second load runs over a model that has already released once, so it also shows that a
  // release leaves the meshes ready to be filled again.
  LoadStreamData(read, pc.stream);
  expectCloths("again");
}

TEST_F(ModelResTest, AClothMeshWithAShadowGroupGetsItsOwnClosedHull) {
  ModelRes* model = MakeModel("/models/clothhull.model");
  ModelSource source;
  source.pivots.Resize(1);
  // The box and the sail have the same shadow group, so what separates their hulls is the cloth
  // flag. The third mesh is cloth as well but is in group 0.
  source.pivots[0].meshes.PushBack(SourceMesh("box", MakeBox(0, 1), "/textures/x.bmp", 0, 1));
  source.pivots[0].meshes.PushBack(SourceMesh("sail", MakeClothSheet(3), "/textures/y.bmp", 0, 1));
  source.pivots[0].meshes.PushBack(SourceMesh("flat", MakeClothSheet(8), "/textures/z.bmp", 0, 0));
  model->SetShadowMeshType(1);
  ASSERT_TRUE(model->LoadFromSource(source));
  ASSERT_EQ(1, model->GetPivot(0).shadowHulls.Count());
  const vec<ModelShadowHull>& hulls = model->GetPivot(0).shadowHulls[0];
  // The group hull leaves the cloth out; the cloth (shadow group 1) gets a
  // hull of its own, flagged and pointing at its mesh; the one of group 0
  // none.
  ASSERT_EQ(2, hulls.Count());
  EXPECT_FALSE(hulls[0].cloth);
  // The box ends at x = 1, while the sail begins at 3 and would have widened this hull had it been
  // included.
  EXPECT_FLOAT_EQ(1.0f, hulls[0].hull->GetBounds().max.x);
  EXPECT_TRUE(hulls[1].cloth);
  ASSERT_GE(hulls[1].clothMeshIndex, 0);
  EXPECT_STREQ("sail", model->GetModelMesh(0, 0, hulls[1].clothMeshIndex)->materialName.CStr());
  // The sheet starts at 3 and is 2 wide, which gives the range 3 to 5.
  EXPECT_FLOAT_EQ(3.0f, hulls[1].hull->GetBounds().min.x);
  EXPECT_FLOAT_EQ(5.0f, hulls[1].hull->GetBounds().max.x);
  EXPECT_NE(nullptr, hulls[1].hull->GetClothData());
  // The flat sheet was closed into a volume: it has triangles on both sides.
  EXPECT_GE(hulls[1].hull->GetIndexBuffer()->GetIndexCount(), 12);
}

// Pivots and collision shapes whose position nobody sets stand at the
// origin (before, they wrote whatever their memory held into the body).
TEST_F(ModelResTest, UnsetPositionsAreTheOrigin) {
  // The sizes are added up so that the block is large enough for each of the three; they are
  // placed at its start one after the other, never together. The alignment is that of the largest
  // vector type they are expected to need.
  alignas(16) unsigned char memory[sizeof(ModelSourcePivot) + sizeof(ModelPivot) + sizeof(ModelCollisionShape)];
  // A non-zero fill, so a member the constructor skips reads as garbage. Fresh memory often holds
  // zeros and would hide it.
  std::memset(memory, 0xAB, sizeof(memory));
  ModelSourcePivot* source = new (memory) ModelSourcePivot;
  EXPECT_EQ(0.0f, source->position.x);
  EXPECT_EQ(0.0f, source->position.w);
  // Objects placed in given memory are not deleted, so the destructor is called by hand before the
  // block is filled again.
  source->~ModelSourcePivot();
  std::memset(memory, 0xAB, sizeof(memory));
  ModelPivot* pivot = new (memory) ModelPivot;
  EXPECT_EQ(0.0f, pivot->position.y);
  pivot->~ModelPivot();
  std::memset(memory, 0xAB, sizeof(memory));
  ModelCollisionShape* shape = new (memory) ModelCollisionShape;
  EXPECT_EQ(0.0f, shape->position.z);
  // An unset rotation must be the identity, whose w is 1; all zeros would not be a rotation.
  EXPECT_EQ(1.0f, shape->rotation.w);
  shape->~ModelCollisionShape();
}

TEST_F(ModelResTest, TheVersionFoldsTheNestedFormats) {
  const int32_t version = ModelRes::GetVersion();
  // The type must report the same number as the class, since a difference would make files look
  // outdated or current by mistake.
  EXPECT_EQ(version, ModelRes::s_type->GetRawDerivedVersion());
  EXPECT_NE(0, version);
}

}  // namespace
