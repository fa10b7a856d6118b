// Detail-mesh templates: the conversion of a model's single-mesh pivots
// into two terrain-following copies with their index lists, the refusal of
// models too large for 16-bit indices, the derived body with its stream
// data (and lists that do not fit the buffers), the info file and the
// properties.
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/assets/pivotbookfixture.h"
#include "tests/support/logcapture.h"

namespace {

// A triangle list of `triangles` separate triangles starting at x0; each
// vertex gets u = its index / 10, v = 0.5 and the normal (0, 1, 0).
MeshGeometry* MakeTriangles(float x0, int triangles) {
  // The three calls below fill this geometry: the vertices are allocated first, because SetVertex
  // and SetIndex then address them by number.
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  geometry->AddVertices(3 * triangles);
  for (int v = 0; v < 3 * triangles; ++v) {
    // The corner number v % 3 moves x by 0.1 and the triangle number v / 3, an integer division,
    // by 0.01. Vertex 4 is corner 1 of triangle 1, so its x is x0 + 0.11.
    const float x = x0 + 0.1f * (v % 3) + 0.01f * (v / 3);
    const float z = v % 3 == 2 ? 0.3f : -0.4f;
    geometry->SetVertex(v, Vector4(x, 0.25f * (v % 3), z, 1.0f), Vector4(0, 1, 0, 0), v / 10.0f, 0.5f);
    // Index v names vertex v, so no vertex is shared. The cast needs v to stay below 65536; the
    // largest mesh here has 6000 triangles, or 18000 vertices.
    geometry->SetIndex(v, static_cast<uint16_t>(v));
  }
  return geometry;
}

// Meshes of one texture in one pivot merge: the texture tells them apart.
ModelSourceMesh DetailSourceMesh(MeshGeometry* geometry, const char* texture = nullptr) {
  ModelSourceMesh mesh;
  mesh.materialName = "stone";
  // Without a texture the list stays empty, and two such meshes in one pivot would merge into one.
  if (texture) mesh.textureNames.PushBack(Str(texture));
  mesh.geometry = geometry;
  return mesh;
}

// Sets up the virtual graphics device and the asset types, builds a small model in memory, and
// reads vertex and index buffers back so that a test can compare their contents.
class DetailMeshAssetTest : public PivotBookFixture {
protected:
  void SetUp() override {
    PivotBookFixture::SetUp();
    // Done before the graphics object is created, so that each test starts from a fresh adapter.
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, m_gfx);
    ASSERT_NE(nullptr, Texture::Register());
    ASSERT_NE(nullptr, ModelRes::Register());
    ASSERT_NE(nullptr, DetailMeshAsset::Register());
  }
  void TearDown() override {
    // The assets go first, while their types are still registered and the graphics object still
    // exists. The types and the device follow in the reverse order of SetUp.
    Manager().DeleteAllAssets();
    DetailMeshAsset::Unregister();
    ModelRes::Unregister();
    Texture::Unregister();
    TextureSheet::Unregister();
    delete m_gfx;
    PivotBookFixture::TearDown();
  }

  // Pivots with one mesh of 1, 2 and 3 triangles, and between them one
  // with two meshes (no variation).
  ModelRes* MakeStones(const char* path) {
    ModelRes* model = CastToModelRes(m_assets->MakeAsset(ModelRes::s_type, path));
    ModelSource source;
    source.maxLodIndex = 0;
    source.modelName = path;
    source.pivots.Resize(4);
    const char* names[] = {"a", "pair", "b", "c"};
    for (int p = 0; p < 4; ++p) {
      source.pivots[p].name = names[p];
      source.pivots[p].id = p + 1;
      // The first pivot has id 1 and is the root; the other three become its children.
      if (p > 0) source.pivots[p].parentId = 1;
    }
    source.pivots[0].meshes.PushBack(DetailSourceMesh(MakeTriangles(0.0f, 1)));
    source.pivots[1].meshes.PushBack(DetailSourceMesh(MakeTriangles(0.0f, 1)));
    // The second texture keeps this mesh apart from the one above it. The pivot therefore has two
    // meshes and is passed over by the conversion.
    source.pivots[1].meshes.PushBack(DetailSourceMesh(MakeTriangles(0.5f, 1), "/textures/moss.bmp"));
    source.pivots[2].meshes.PushBack(DetailSourceMesh(MakeTriangles(0.2f, 2)));
    source.pivots[3].meshes.PushBack(DetailSourceMesh(MakeTriangles(-0.3f, 3)));
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a pointer.
    EXPECT_TRUE(model->LoadFromSource(source));
    // Found by name as a loaded model with its stream data.
    model->SetLoadedFrom(1, 0);
    // The conversion needs this flag: the first test clears it and gets no buffers.
    model->SetStreamDataLoaded(true, false);
    return model;
  }
  DetailMeshAsset* Make(const char* path) {
    return CastToDetailMeshAsset(m_assets->MakeAsset(DetailMeshAsset::s_type, path));
  }
  template <typename T>
  static std::vector<T> Contents(T* data, int count) {
    return std::vector<T>(data, data + count);
  }
  // Copies the contents out while the buffer is locked, since the pointer given by Lock may not be
  // used after Unlock.
  static std::vector<GrassVertex> Vertices(VertexBuffer* buffer) {
    const GrassVertex* data = static_cast<const GrassVertex*>(buffer->Lock(GFX_LOCK_READ, 0, 0));
    std::vector<GrassVertex> out(data, data + buffer->GetVertexCount());
    buffer->Unlock();
    return out;
  }
  // Does the same for an index buffer, whose elements are 16 bits wide.
  static std::vector<uint16_t> Indices(IndexBuffer* buffer) {
    const uint16_t* data = static_cast<const uint16_t*>(buffer->Lock(GFX_LOCK_READ, 0, 0));
    std::vector<uint16_t> out(data, data + buffer->GetIndexCount());
    buffer->Unlock();
    return out;
  }
  // Puts first index, second index and triangle count of every mesh into one row, so that a single
  // comparison covers the whole layout.
  static std::vector<int32_t> Lists(const DetailMeshAsset* detail) {
    std::vector<int32_t> out;
    for (int k = 0; k < detail->GetMeshCount(); ++k) {
      out.push_back(detail->GetFirstIndex(k));
      out.push_back(detail->GetSecondIndex(k));
      out.push_back(detail->GetTriangleCount(k));
    }
    return out;
  }

  Gfx* m_gfx = nullptr;
};

TEST_F(DetailMeshAssetTest, SingleMeshPivotsBecomeVariationsWithTwoCopiesEach) {
  MakeStones("/models/stones.model");
  DetailMeshAsset* detail = Make("/detail/stones.detailmesh");
  detail->SetModel("/models/stones.model");
  EXPECT_STREQ("/models/stones.model", detail->GetModel());
  detail->ConvertDetailMeshes();
  // The model has four pivots, but "pair" with its two meshes gives none, which leaves a, b and c.
  ASSERT_EQ(3, detail->GetMeshCount());
  // Meshes of 3, 6 and 9 vertices and indices: first index i, second
  // i + m, triangle count m / 3; i steps by 2 m.
  EXPECT_EQ((std::vector<int32_t>{0, 3, 1, 6, 12, 2, 18, 27, 3}), Lists(detail));
  ASSERT_NE(nullptr, detail->GetVertexBuffer());
  // One copy has 3 + 6 + 9 = 18 vertices, and the buffer holds both copies.
  EXPECT_EQ(2 * 18, detail->GetVertexBuffer()->GetVertexCount());
  EXPECT_EQ(kGrassVertexFormat, detail->GetVertexBuffer()->GetVertexFormat());
  const std::vector<uint16_t> indices = Indices(detail->GetIndexBuffer());
  ASSERT_EQ(size_t(36), indices.size());
  // Variation v with vertex base b and n vertices: copy A's index k is
  // b + k, copy B's b + n + k.
  const int bases[3] = {0, 6, 18}, counts[3] = {3, 6, 9};
  // Worked for v = 2 and k = 4: copy A has the value 18 + 4 = 22 at position 18 + 4, copy B the
  // value 18 + 9 + 4 = 31 at position 27 + 4.
  for (int v = 0; v < 3; ++v)
    for (int k = 0; k < counts[v]; ++k) {
      EXPECT_EQ(bases[v] + k, indices[detail->GetFirstIndex(v) + k]) << v << " " << k;
      EXPECT_EQ(bases[v] + counts[v] + k, indices[detail->GetSecondIndex(v) + k]) << v << " " << k;
    }
  // The model vertex shifted by 1 in x and z, its normal, texture
  // coordinates, and the corner bytes of each split.
  const std::vector<GrassVertex> vertices = Vertices(detail->GetVertexBuffer());
  for (int v = 0; v < 3; ++v)
    for (int k = 0; k < counts[v]; ++k) {
      // The start values that MakeStones gave to the pivots a, b and c.
      const float x0 = v == 0 ? 0.0f : (v == 1 ? 0.2f : -0.3f);
      const GrassVertex& a = vertices[bases[v] + k];
      const GrassVertex& b = vertices[bases[v] + counts[v] + k];
      // For v = 1 and k = 4 this is 0.2 + 0.1 + 0.01 + 1 = 1.31. The height below is not shifted.
      EXPECT_FLOAT_EQ(x0 + 0.1f * (k % 3) + 0.01f * (k / 3) + 1.0f, a.position[0]) << v << " " << k;
      EXPECT_FLOAT_EQ(0.25f * (k % 3), a.position[1]);
      // The third corner gives 0.3 + 1 = 1.3 and the other two -0.4 + 1 = 0.6.
      EXPECT_FLOAT_EQ((k % 3 == 2 ? 0.3f : -0.4f) + 1.0f, a.position[2]);
      EXPECT_NEAR(k / 10.0f, a.uv[0], 1e-3f);
      EXPECT_FLOAT_EQ(0.5f, a.uv[1]);
      EXPECT_FLOAT_EQ(1.0f, a.normal[1]);
      // The 12 bytes are the three position floats. Both copies lie in the same place; what sets
      // them apart is the corner and triangle data checked below.
      EXPECT_EQ(0, std::memcmp(a.position, b.position, 12));
      GrassVertex expectedA = {}, expectedB = {};
      // The expected values come from the shifted x and z, the same position that is stored in the
      // vertex, and not from the model's original coordinates.
      FillGrassCornersSplitA(expectedA, a.position[0], a.position[2]);
      FillGrassCornersSplitB(expectedB, a.position[0], a.position[2]);
      EXPECT_EQ(0, std::memcmp(expectedA.corners, a.corners, 4));
      EXPECT_EQ(0, std::memcmp(expectedB.corners, b.corners, 4));
      EXPECT_EQ(0, std::memcmp(expectedA.triangle, a.triangle, 12));
      EXPECT_EQ(0, std::memcmp(expectedB.triangle, b.triangle, 12));
    }
  // Without the model's stream data, or without a model, no buffers.
  ModelRes* model = detail->GetModelAsset();
  model->SetStreamDataLoaded(false, false);
  // Converting again drops the earlier result: the three meshes and their buffers are gone once
  // the model has no stream data.
  detail->ConvertDetailMeshes();
  EXPECT_EQ(nullptr, detail->GetVertexBuffer());
  EXPECT_EQ(0, detail->GetMeshCount());
  // With the stream data back, the missing model is the one thing left that stops the next
  // conversion.
  model->SetStreamDataLoaded(true, false);
  detail->SetModel("");
  detail->ConvertDetailMeshes();
  EXPECT_EQ(nullptr, detail->GetIndexBuffer());
}

// Two copies of more than 32,768 vertices would wrap 16-bit indices.
TEST_F(DetailMeshAssetTest, AModelTooLargeForSixteenBitIndicesIsRefused) {
  ModelRes* model = CastToModelRes(m_assets->MakeAsset(ModelRes::s_type, "/models/big.model"));
  ModelSource source;
  source.maxLodIndex = 0;
  source.modelName = "/models/big.model";
  source.pivots.Resize(2);
  source.pivots[0].name = "one";
  // 6000 triangles make 18000 vertices and the 5000 below 15000. One copy of 33000 would fit
  // 16-bit indices, but two copies are 66000, above the 65536 values such an index can have.
  source.pivots[0].meshes.PushBack(DetailSourceMesh(MakeTriangles(0.0f, 6000)));
  source.pivots[1].name = "two";
  source.pivots[0].id = 1;
  source.pivots[1].id = 2;
  source.pivots[1].parentId = 1;
  source.pivots[1].meshes.PushBack(DetailSourceMesh(MakeTriangles(0.0f, 5000)));
  ASSERT_TRUE(model->LoadFromSource(source));
  model->SetLoadedFrom(1, 0);
  model->SetStreamDataLoaded(true, false);
  DetailMeshAsset* detail = Make("/detail/big.detailmesh");
  detail->SetModel("/models/big.model");
  // Created before the conversion, because the warning is given during that call.
  LogCapture capture;
  detail->ConvertDetailMeshes();
  // The model is refused as a whole. The first pivot alone, with 2 * 18000 = 36000 vertices, would
  // have fitted, but no part of the model is kept.
  EXPECT_EQ(nullptr, detail->GetVertexBuffer());
  EXPECT_EQ(0, detail->GetMeshCount());
  ASSERT_FALSE(capture.Warnings().empty());
  EXPECT_EQ("DetailMeshAsset", capture.Warnings().back().identifier);
  EXPECT_EQ("/detail/big.detailmesh: 66000 vertices in two copies do not fit 16-bit indices",
            capture.Warnings().back().text);
}

TEST_F(DetailMeshAssetTest, TheListsAndBuffersSurviveTheStreamDataRoundTrip) {
  MakeStones("/models/stones.model");
  DetailMeshAsset* detail = Make("/detail/s.detailmesh");
  detail->SetModel("/models/stones.model");
  // Differs from the default of 17, so reading it back shows that the value came from the body.
  detail->SetRange(23.0f);
  detail->ConvertDetailMeshes();
  // The body takes the properties and data the lists and buffers, so the two can be read back
  // separately.
  MemoryStreamBuffer body, data;
  NativeStreamWriter bodyWriter(PLATFORM_PC, &body), dataWriter(PLATFORM_PC, &data);
  detail->WriteDerived(bodyWriter, &dataWriter);
  // Three lists of three values, 36 vertices of 60 bytes, 36 indices.
  EXPECT_EQ(3u * 16 + 36 * 60 + 36 * 2, data.GetSize());

  // Reads the intact body together with whatever stream data is passed in, so the damaged variants
  // below differ in the stream data alone.
  auto readBack = [&](const std::string& stream) {
    DetailMeshAsset* read = Make("/detail/r.detailmesh");
    MemoryStreamBuffer in(const_cast<uint8_t*>(body.GetData()), body.GetSize(), false);
    EXPECT_TRUE(read->ReadDerived(in));
    void* handle = nullptr;
    // The handle carries the state from creating through reading to finishing. Finishing takes its
    // address and resets it to null.
    read->CreateStreamDataHandle(&handle);
    MemoryStreamBuffer streamIn(const_cast<char*>(stream.data()), static_cast<uint32_t>(stream.size()), false);
    read->ReadStreamData(streamIn, handle);
    read->FinishStreamData(&handle, nullptr);
    EXPECT_EQ(nullptr, handle);
    return read;
  };
  const std::string stream(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
  DetailMeshAsset* read = readBack(stream);
  EXPECT_FLOAT_EQ(23.0f, read->GetRange());
  EXPECT_EQ(Lists(detail), Lists(read));
  const std::vector<GrassVertex> a = Vertices(detail->GetVertexBuffer()), b = Vertices(read->GetVertexBuffer());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(GrassVertex)));
  EXPECT_EQ(Indices(detail->GetIndexBuffer()), Indices(read->GetIndexBuffer()));
  // More than the 2160 bytes of vertices, as the indices and lists take memory too.
  EXPECT_GT(read->GetDataMemorySize(), 36 * 60);
  read->ReleaseStreamData();
  // Releasing the stream data empties the mesh lists, not just the buffers.
  EXPECT_EQ(0, read->GetMeshCount());

  // Lists whose ranges leave the index buffer, or whose counts disagree,
  // give no meshes.
  struct Damage {
    // Byte position in the stream. The lists start at 0, 16 and 32, each with its count followed
    // by three values: the first indices, the second indices and the triangle counts.
    size_t offset;
    // The buffer has 36 indices. A first index of 34 needs 34 + 3 = 37, a second index of 40
    // starts past the end, and 13 triangles need 39. A count of 2 disagrees with the other lists'
    // 3, and 1 << 20 entries exceed the whole stream.
    int32_t value;
  } damages[] = {{4, 34}, {20 + 8, 40}, {32 + 4, 13}, {0, 2}, {32, 1 << 20}};
  for (const Damage& d : damages) {
    std::string bad = stream;
    // Overwrites one four-byte value in a fresh copy, so each case holds a single fault and the
    // length stays the same.
    std::memcpy(&bad[d.offset], &d.value, 4);
    EXPECT_EQ(0, readBack(bad)->GetMeshCount()) << d.offset << " " << d.value;
  }
  // Cut short: no meshes either.
  EXPECT_EQ(0, readBack(stream.substr(0, stream.size() - 10))->GetMeshCount());
}

TEST_F(DetailMeshAssetTest, InfoFileAndProperties) {
  MakeStones("/models/stones.model");
  DetailMeshAsset* detail = Make("/detail/i.detailmesh");
  // The defaults are checked on the new asset before any property is changed.
  EXPECT_STREQ("Default detail mesh", detail->GetTemplateName());
  EXPECT_FLOAT_EQ(17.0f, detail->GetRange());
  EXPECT_FLOAT_EQ(1.7f, detail->GetCosModulator());
  detail->SetModel("/models/stones.model");
  detail->SetLightModelAsInt(DetailMeshAsset::LIGHT_COMPLEX);
  detail->SetUseConstantAmbientOcc(true);
  MemoryStreamBuffer out;
  ASSERT_TRUE(detail->WriteInfo(out));
  const std::string text(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
  EXPECT_NE(std::string::npos, text.find("<DetailMeshAsset"));
  DetailMeshAsset* read = Make("/detail/i2.detailmesh");
  MemoryStreamBuffer in(const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()), false);
  ASSERT_TRUE(read->ReadInfo(in, "/detail/i.detailmesh"));
  // Both properties were moved off what was checked or set on the first asset, and are read here
  // from a second one that got them through the text alone.
  EXPECT_EQ(DetailMeshAsset::LIGHT_COMPLEX, read->GetLightModelAsInt());
  EXPECT_TRUE(read->GetUseConstantAmbientOcc());
  // Reading the info file converts.
  EXPECT_EQ(3, read->GetMeshCount());

  LogCapture capture;
  // The text ends inside the root tag, so it is not well-formed XML.
  const std::string broken = "<?xml version=\"1.0\"?>\n<DetailMeshAsset";
  MemoryStreamBuffer brokenIn(const_cast<char*>(broken.data()), static_cast<uint32_t>(broken.size()), false);
  EXPECT_FALSE(Make("/detail/b.detailmesh")->ReadInfo(brokenIn, "/detail/b.detailmesh"));
  // Checked first, because back() on an empty list is undefined.
  ASSERT_FALSE(capture.Warnings().empty());
  EXPECT_EQ("DetailMeshAsset file isn't a valid xml file (/detail/b.detailmesh)", capture.Warnings().back().text);

  EntityType* type = DetailMeshAsset::s_type;
  // The descriptor pairs each label with its number, 0 to 2. It is compared as a whole, including
  // the space before "Complex".
  EXPECT_STREQ("control=dropdown|items=Terrain normal:0,Mesh normal:1, Complex light:2",
               type->GetPropertyEditorDescriptor(GetPropertyId("lightModel")));
  EXPECT_STREQ("detailmesh", DetailMeshAsset::s_type->GetInfoExtension());
  EXPECT_TRUE(DetailMeshAsset::s_type->GetHasStreamData(PLATFORM_PC));
  EXPECT_EQ(2, read->GetFileCount());
}

}  // namespace
