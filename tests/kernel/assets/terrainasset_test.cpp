// Terrain assets: a fixture terrain (N 4, 2 x 2 user sectors, one absent)
// made by the builder, written by the kind's writer and read back with its
// stream data; the surface queries and their triangulation; the height
// texture; texture tiling; render-sector addressing; grass contacts; ray
// gathering and hit materials; the checks on damaged bodies and stream data.
#include "kernel/assets/terrain/terrainasset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/assets/terrain/terrainrendersector.h"
#include "kernel/assets/terrain/terrainusersector.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/geometry.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdata.h"

namespace {

// Heights that differ at every vertex, so the triangle choice shows.
class BumpyTerrainShape : public TerrainShape {
public:
  explicit BumpyTerrainShape(float scale = 1.0f) : m_scale(scale) {}
  float GetHeight(float x, float z) const override {
    const int ix = static_cast<int>(std::lround(x)), iz = static_cast<int>(std::lround(z));
    return m_scale * static_cast<float>(((ix * 7 + iz * 13) % 5 + 5) % 5) * 0.5f;
  }
  // Layer 1 from x = 0 on.
  int GetLayer(float x, float) const override { return x >= 0.0f ? 1 : 0; }

private:
  float m_scale;
};

class FlatTerrainShape : public TerrainShape {
public:
  explicit FlatTerrainShape(float height) : m_height(height) {}
  float GetHeight(float, float) const override { return m_height; }
  int GetLayer(float, float) const override { return 0; }

private:
  float m_height;
};

class CountingParticles : public SceneParticles {
public:
  CountingParticles() : m_previous(SetSceneParticles(this)) {}
  ~CountingParticles() override { SetSceneParticles(m_previous); }
  void CollectRenderCameras(const vec<Entity*>&) override {}
  void QueueFrameJob() override {}
  void WaitFrameJob() override { ++waits; }
  int waits = 0;

private:
  SceneParticles* m_previous;
};

struct TerrainBytes {
  std::string body;
  std::string stream;
};

// A reader of a terrain's console form (X360: every value the writer types
// is big-endian; bytes, texts, the stream's index ranges and raw lists are
// not), which hands each value on in the PC form's byte order. It walks the
// body's layout, noting each buffer's vertex and index counts, then the
// stream data those buffers and lists fill. Vertex format 8 only (the
// terrain's): three floats, four halves as one 64-bit value, a colour word,
// two shorts, a word, and two more sets of four halves.
class ConsoleTerrainReader {
public:
  explicit ConsoleTerrainReader(const TerrainBytes& console) : m_in(console) {}

  // False when the console form does not hold the layout whole.
  bool ReadInto(TerrainBytes* pc) {
    m_at = 0;
    m_source = &m_in.body;
    m_out = &pc->body;
    if (!Body()) return false;
    m_ok = m_ok && m_at == m_in.body.size();
    m_at = 0;
    m_source = &m_in.stream;
    m_out = &pc->stream;
    for (const Buffers& buffers : m_streamOrder) Stream(buffers);
    return m_ok && m_at == m_in.stream.size();
  }

private:
  // What one record of stream data holds: a vertex buffer, maybe indices,
  // and for render sectors the tail of ranges, lists and maps.
  struct Buffers {
    uint32_t vertices = 0;
    uint32_t format = 0;
    bool hasIndices = false;
    uint32_t indices = 0;
    bool tail = false;
  };

  bool Body() {
    Word();
    const uint32_t quads = Word();
    const uint32_t width = Word(), height = Word();
    if (!m_ok || width > 64 || height > 64) return false;
    LayerList();
    for (int names = 0; names < 2; ++names)
      for (uint32_t i = 0, n = Word(); m_ok && i < n; ++i) Text();
    LayerList();
    for (uint32_t i = 0, n = Word(); m_ok && i < n; ++i) {
      Words(4);
      Bytes(1);
      Word();
      Bytes(3);
      Words(4 + 4 + 3 + 3 + 4);
      m_streamOrder.push_back(VertexHeader());
    }
    const int perSide = TerrainRenderSectorsPerSide(static_cast<int>(quads));
    for (uint32_t sector = 0; m_ok && sector < width * height; ++sector) {
      if (Byte() == 0) continue;
      Bytes(1);
      Words(6 + 6 + 3);
      for (int r = 0; m_ok && r < perSide * perSide; ++r) {
        Words(6 + 6 + 2 + 3 + 1);
        Buffers buffers = VertexHeader();
        buffers.hasIndices = Byte() == 1;
        if (buffers.hasIndices) {
          Words(1);
          buffers.indices = Word() / 2;
          Words(1);
        }
        Words(2);
        buffers.tail = true;
        m_streamOrder.push_back(buffers);
      }
    }
    return m_ok;
  }
  void LayerList() {
    for (uint32_t i = 0, n = Word(); m_ok && i < n; ++i) {
      Text();
      Swapped(8);
    }
  }
  Buffers VertexHeader() {
    Buffers buffers;
    Words(1);
    buffers.vertices = Word();
    buffers.format = Word();
    m_ok = m_ok && buffers.format == static_cast<uint32_t>(kTerrainVertexFormat);
    return buffers;
  }
  void Stream(const Buffers& buffers) {
    for (uint32_t v = 0; m_ok && v < buffers.vertices; ++v) {
      Words(3);
      Swapped(8);
      Words(1);
      Halves(2);
      Words(1);
      Swapped(8);
      Swapped(8);
    }
    if (buffers.hasIndices) Halves(buffers.indices);
    if (!buffers.tail) return;
    Bytes(8);
    for (uint32_t size : {8u, 4u, 8u, 4u}) Bytes(static_cast<size_t>(Word()) * size);
    Bytes(2 * static_cast<size_t>(buffers.vertices));
  }

  // Each value of width bytes, reversed.
  void Swapped(size_t width, size_t count = 1) {
    if (!m_ok || m_at + width * count > m_source->size()) {
      m_ok = false;
      return;
    }
    for (size_t i = 0; i < count; ++i, m_at += width)
      for (size_t b = width; b-- > 0;) m_out->push_back((*m_source)[m_at + b]);
  }
  void Words(size_t count) { Swapped(4, count); }
  void Halves(size_t count) { Swapped(2, count); }
  uint32_t Word() {
    const size_t at = m_out->size();
    Words(1);
    uint32_t value = 0;
    if (m_ok) std::memcpy(&value, m_out->data() + at, 4);
    return value;
  }
  void Bytes(size_t count) { Swapped(1, count); }
  uint8_t Byte() {
    const size_t at = m_out->size();
    Bytes(1);
    return m_ok ? static_cast<uint8_t>((*m_out)[at]) : 0;
  }
  // A word count, then that many bytes.
  void Text() { Bytes(Word()); }

  const TerrainBytes& m_in;
  const std::string* m_source = nullptr;
  std::string* m_out = nullptr;
  size_t m_at = 0;
  bool m_ok = true;
  std::vector<Buffers> m_streamOrder;
};

class TerrainAssetTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, m_gfx);
    ASSERT_NE(nullptr, Texture::Register());
    ASSERT_NE(nullptr, TerrainAsset::Register());
  }
  void TearDown() override {
    Manager().DeleteAllAssets();
    TerrainAsset::Unregister();
    Texture::Unregister();
    TextureSheet::Unregister();
    Sheet::Unregister();
    delete m_gfx;
    AssetFixture::TearDown();
  }

  TerrainAsset* MakeTerrain(const char* path) {
    return CastToTerrainAsset(m_assets->MakeAsset(TerrainAsset::s_type, path));
  }
  // N 4, 2 x 2 user sectors, the one at ix 1, iz 1 absent.
  TerrainAsset* MakeFixture(const char* path, const TerrainShape& shape, int n = 4) {
    TerrainAsset* terrain = MakeTerrain(path);
    vec<int> absent;
    absent.PushBack(3);
    EXPECT_TRUE(TerrainBuilder::Build(*terrain, {1.0f, n, 2, 2}, shape, absent));
    return terrain;
  }
  static TerrainBytes Write(TerrainAsset* terrain, int platformKind) {
    MemoryStreamBuffer body, stream;
    NativeStreamWriter bodyWriter(platformKind, &body);
    NativeStreamWriter streamWriter(platformKind, &stream);
    terrain->WriteDerived(bodyWriter, &streamWriter);
    return {std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize()),
            std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize())};
  }
  static bool Read(TerrainAsset* terrain, std::string bytes) {
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return terrain->ReadDerived(stream);
  }
  static void LoadStreamData(TerrainAsset* terrain, std::string bytes) {
    void* handle = nullptr;
    terrain->CreateStreamDataHandle(&handle);
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    terrain->ReadStreamData(stream, handle);
    terrain->FinishStreamData(&handle, nullptr);
    EXPECT_EQ(nullptr, handle);
  }
  // Written, read into a fresh asset and its stream data loaded.
  TerrainAsset* RoundTrip(TerrainAsset* terrain, const char* path) {
    const TerrainBytes bytes = Write(terrain, PLATFORM_PC);
    TerrainAsset* read = MakeTerrain(path);
    EXPECT_TRUE(Read(read, bytes.body));
    LoadStreamData(read, bytes.stream);
    return read;
  }
  static uint32_t BigEndianWord(const std::string& bytes, size_t at) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  }
  // The height at (x, z) interpolated by hand over the triangle the
  // even/odd rule gives, from the shape's vertex heights.
  static float ExpectedHeight(const TerrainShape& shape, float x, float z) {
    const float ix = std::floor(x), iz = std::floor(z);
    const float u = x - ix, v = z - iz;
    const float h00 = shape.GetHeight(ix, iz), h10 = shape.GetHeight(ix + 1, iz);
    const float h01 = shape.GetHeight(ix, iz + 1), h11 = shape.GetHeight(ix + 1, iz + 1);
    // The grid origin is at -4, so the parity of the cell is that of ix + iz.
    const bool even = ((static_cast<int>(ix) + static_cast<int>(iz)) & 1) == 0;
    if (even) return v > u ? h00 + u * (h11 - h01) + v * (h01 - h00) : h00 + u * (h10 - h00) + v * (h11 - h10);
    return u < 1 - v ? h00 + u * (h10 - h00) + v * (h01 - h00) : h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
  }

  Gfx* m_gfx = nullptr;
};

TEST_F(TerrainAssetTest, AFixtureWritesReadsBackAndWritesTheSameBytesAgain) {
  BumpyTerrainShape shape;
  TerrainAsset* terrain = MakeFixture("/terrain/fixture.terrain", shape);
  TerrainBuilder::AddLayer(*terrain, "", 0);
  TerrainBuilder::AddLayer(*terrain, "", 0);
  TerrainBuilder::AddGrassLayer(*terrain, "/grass/tall.grass");
  TerrainBuilder::AddOverlayMaterial(*terrain, "", 0);
  TerrainOverlayPatch* patch = TerrainBuilder::AddOverlayPatch(*terrain, 1, 1, 3, 2, 0, 0.05f, shape);
  ASSERT_NE(nullptr, patch);
  patch->value = 2.5f;
  patch->flag = true;
  patch->addressV = false;
  for (int i = 0; i < 16; ++i) patch->moreValues[i] = static_cast<uint8_t>(i * 11);
  const TerrainBytes pc = Write(terrain, PLATFORM_PC);
  TerrainAsset* read = MakeTerrain("/terrain/copy.terrain");
  ASSERT_TRUE(Read(read, pc.body));
  LoadStreamData(read, pc.stream);

  EXPECT_EQ(4, read->GetQuadsPerUserSector());
  EXPECT_EQ(2, read->GetWidthInUserSectors());
  EXPECT_EQ(3, read->GetPresentUserSectorCount());
  EXPECT_EQ(nullptr, read->GetUserSector(3));
  EXPECT_EQ(2, read->GetLayerCount());
  ASSERT_EQ(1, read->GetGrassLayerCount());
  EXPECT_STREQ("/grass/tall.grass", read->GetGrassLayerName(0));
  ASSERT_EQ(1, read->GetOverlayPatchCount());
  const TerrainOverlayPatch* copy = read->GetOverlayPatch(0);
  EXPECT_EQ(3, copy->x1);
  EXPECT_FLOAT_EQ(2.5f, copy->value);
  EXPECT_TRUE(copy->flag);
  EXPECT_TRUE(copy->addressU);
  EXPECT_FALSE(copy->addressV);
  EXPECT_EQ(0, std::memcmp(patch->moreValues, copy->moreValues, 16));
  // Vertices, index ranges and maps came through the stream data: the copy
  // writes the very same bytes.
  const TerrainBytes again = Write(read, PLATFORM_PC);
  EXPECT_EQ(pc.body, again.body);
  EXPECT_EQ(pc.stream, again.stream);
  const TerrainRenderSector* sector = read->GetUserSector(0)->GetRenderSector(0);
  // Layer 1 begins at x = 0, the sector's last column: its border cells
  // are drawn by layer 0 and blended over by layer 1.
  EXPECT_EQ(1, sector->GetLayerRanges().Count());
  ASSERT_EQ(1, sector->GetSecondKeys().Count());
  EXPECT_EQ(1, sector->GetSecondKeys()[0]);
  EXPECT_TRUE(sector->HasIndexRange());

  // The console kind writes its words big-endian; the lists stay raw.
  const TerrainBytes x360 = Write(terrain, PLATFORM_X360);
  ASSERT_EQ(pc.body.size(), x360.body.size());
  float spacing = 0;
  const uint32_t word = BigEndianWord(x360.body, 0);
  std::memcpy(&spacing, &word, 4);
  EXPECT_FLOAT_EQ(1.0f, spacing);
  EXPECT_EQ(4u, BigEndianWord(x360.body, 4));
  EXPECT_EQ(2u, BigEndianWord(x360.body, 8));
  EXPECT_EQ(pc.stream.size(), x360.stream.size());
  // Read in its own byte order, the console form holds the PC form's values
  // in the PC form's layout, so that read again it gives the same terrain.
  TerrainBytes fromConsole;
  ASSERT_TRUE(ConsoleTerrainReader(x360).ReadInto(&fromConsole));
  EXPECT_NE(pc.body, x360.body);
  EXPECT_EQ(pc.body, fromConsole.body);
  EXPECT_EQ(pc.stream, fromConsole.stream);
  TerrainAsset* console = MakeTerrain("/terrain/console.terrain");
  ASSERT_TRUE(Read(console, fromConsole.body));
  LoadStreamData(console, fromConsole.stream);
  EXPECT_EQ(3, console->GetPresentUserSectorCount());
  ASSERT_EQ(1, console->GetOverlayPatchCount());
  EXPECT_FLOAT_EQ(2.5f, console->GetOverlayPatch(0)->value);
  const TerrainBytes consoleAgain = Write(console, PLATFORM_X360);
  EXPECT_EQ(x360.body, consoleAgain.body);
  EXPECT_EQ(x360.stream, consoleAgain.stream);
}

TEST_F(TerrainAssetTest, TheSurfaceFollowsTheEvenOddTriangulation) {
  BumpyTerrainShape shape;
  TerrainAsset* terrain = RoundTrip(MakeFixture("/terrain/a.terrain", shape), "/terrain/b.terrain");
  struct Case {
    float x, z;
  } cases[] = {{-3.75f, -3.25f}, {-3.25f, -3.75f}, {-2.7f, -3.2f}, {-2.2f, -3.9f}, {0.5f, -1.5f}, {3.9f, -0.1f},
               {-1.0f, 2.3f},  {-4.0f, -4.0f},  {2.25f, -3.5f}};
  for (const Case& c : cases) {
    float height = -1;
    Vector normal;
    ASSERT_TRUE(terrain->GetSurfaceHeightAndNormal(c.x, c.z, &height, &normal)) << c.x << " " << c.z;
    EXPECT_NEAR(ExpectedHeight(shape, c.x, c.z), height, 1e-4f) << c.x << " " << c.z;
  }
  // On a diagonal both triangles give the same height.
  for (float t : {0.25f, 0.5f, 0.8f}) {
    float even = 0, evenNear = 0, odd = 0, oddNear = 0;
    Vector n;
    ASSERT_TRUE(terrain->GetSurfaceHeightAndNormal(-4 + t, -4 + t, &even, &n));
    ASSERT_TRUE(terrain->GetSurfaceHeightAndNormal(-4 + t + 1e-4f, -4 + t, &evenNear, &n));
    ASSERT_TRUE(terrain->GetSurfaceHeightAndNormal(-3 + t, -3 - t, &odd, &n));
    ASSERT_TRUE(terrain->GetSurfaceHeightAndNormal(-3 + t, -3 - t + 1e-4f, &oddNear, &n));
    EXPECT_NEAR(even, evenNear, 1e-3f);
    EXPECT_NEAR(odd, oddNear, 1e-3f);
  }
  float h = 0;
  Vector n;
  // The lower edge is inside, the upper one outside.
  EXPECT_TRUE(terrain->GetSurfaceHeightAndNormal(-4.0f, -2.0f, &h, &n));
  EXPECT_FALSE(terrain->GetSurfaceHeightAndNormal(4.0f, -2.0f, &h, &n));
  EXPECT_FALSE(terrain->GetSurfaceHeightAndNormal(-2.0f, 4.0f, &h, &n));
  // A cell reaching into the absent sector (x, z from 0 to 4) yields
  // nothing; cells whose corners lie on its border belong to the lower
  // sectors and keep their heights.
  EXPECT_FALSE(terrain->GetSurfaceHeightAndNormal(0.5f, 0.5f, &h, &n));
  EXPECT_FALSE(terrain->GetSurfaceHeightAndNormal(3.5f, 3.5f, &h, &n));
  EXPECT_TRUE(terrain->GetSurfaceHeightAndNormal(-0.5f, 0.5f, &h, &n));
  EXPECT_TRUE(terrain->GetSurfaceHeightAndNormal(0.5f, -0.5f, &h, &n));
  // A flat sample's normal is up.
  FlatTerrainShape flat(3.0f);
  TerrainAsset* plain = MakeFixture("/terrain/flat.terrain", flat);
  ASSERT_TRUE(plain->GetSurfaceHeightAndNormal(-1.3f, 2.6f, &h, &n));
  EXPECT_FLOAT_EQ(3.0f, h);
  EXPECT_NEAR(1.0f, n.y, 1e-3f);
  // The nearest vertex rounds by half a quad.
  TerrainVertexSample sample;
  ASSERT_TRUE(terrain->GetNearestVertex(Vector(-2.4f, 0, -1.6f), true, &sample));
  EXPECT_FLOAT_EQ(shape.GetHeight(-2, -2), sample.height);
}

TEST_F(TerrainAssetTest, TheSceneServiceHandsOutEachSectorsGridSamplesForTheGround) {
  BumpyTerrainShape shape;
  TerrainAsset* terrain = RoundTrip(MakeFixture("/terrain/g.terrain", shape), "/terrain/g2.terrain");
  InstallSceneTerrains();
  SceneTerrains* terrains = GetSceneTerrains();
  ASSERT_NE(nullptr, terrains);
  // Sector x * 2 + z; the one at x 1, z 1 is absent, and so are indices
  // beyond the grid.
  for (int index : {0, 1, 2}) EXPECT_EQ(terrain->GetUserSector(index), terrains->GetUserSector(terrain, index));
  for (int index : {3, 4, -1}) EXPECT_EQ(nullptr, terrains->GetUserSector(terrain, index)) << index;
  // Vertex lx + lz * 5 of sector (sx, sz) lies at x = 4 sx + lx - 4,
  // z = 4 sz + lz - 4.
  for (int index : {0, 1, 2}) {
    const int sx = index / 2, sz = index % 2;
    for (int vertex : {0, 3, 7, 24}) {
      float height = -100.0f;
      ASSERT_TRUE(terrains->GetSectorSample(terrain, index, vertex, &height)) << index << " " << vertex;
      const float x = 4.0f * sx + vertex % 5 - 4.0f, z = 4.0f * sz + vertex / 5 - 4.0f;
      EXPECT_FLOAT_EQ(shape.GetHeight(x, z), height) << index << " " << vertex;
    }
  }
  float height = 0.0f;
  EXPECT_FALSE(terrains->GetSectorSample(terrain, 3, 0, &height));
  EXPECT_FALSE(terrains->GetSectorSample(terrain, 0, 25, &height));
  EXPECT_FALSE(terrains->GetSectorSample(terrain, 0, -1, &height));
  RemoveSceneTerrains();
}

TEST_F(TerrainAssetTest, TheHeightTextureSamplesOneTexelPerUnitCentredOnTheOrigin) {
  BumpyTerrainShape shape;
  // N 16: a 32 x 32 texture over x, z from -16 to 16.
  TerrainAsset* built = MakeTerrain("/terrain/h.terrain");
  vec<int> absent;
  absent.PushBack(3);
  ASSERT_TRUE(TerrainBuilder::Build(*built, {1.0f, 16, 2, 2}, shape, absent));
  TerrainAsset* terrain = RoundTrip(built, "/terrain/h2.terrain");
  TextureBuffer* texture = terrain->GetHeightTexture();
  ASSERT_NE(nullptr, texture);
  EXPECT_TRUE(terrain->IsHeightTextureValid());
  ASSERT_EQ(32, texture->GetWidth());
  ASSERT_EQ(GFX_TEXFMT_L16_LIN, texture->GetFormat());
  ASSERT_TRUE(texture->LockLevels(GFX_LOCK_READ));
  int checked = 0;
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) {
      const uint16_t texel =
          reinterpret_cast<const uint16_t*>(texture->GetLevelData(0) + r * texture->GetLevelPitch(0))[c];
      float h = 0;
      Vector n;
      const bool found = terrain->GetSurfaceHeightAndNormal(c - 16.5f, r - 16.5f, &h, &n);
      EXPECT_EQ(found ? 0x7FFF - static_cast<int>(h * -1000.0f) : 0x7FFF, texel) << c << " " << r;
      checked += found ? 1 : 0;
    }
  texture->UnlockLevels();
  EXPECT_GT(checked, 500);

  // Over 32.767 m a texel holds at the top of the range.
  FlatTerrainShape tall(40.0f);
  TerrainAsset* hill = MakeTerrain("/terrain/hill.terrain");
  ASSERT_TRUE(TerrainBuilder::Build(*hill, {1.0f, 16, 2, 2}, tall, vec<int>()));
  TerrainAsset* hillCopy = RoundTrip(hill, "/terrain/hill2.terrain");
  ASSERT_TRUE(hillCopy->GetHeightTexture()->LockLevels(GFX_LOCK_READ));
  const uint16_t* row = reinterpret_cast<const uint16_t*>(hillCopy->GetHeightTexture()->GetLevelData(0) +
                                                          10 * hillCopy->GetHeightTexture()->GetLevelPitch(0));
  EXPECT_EQ(0xFFFF, row[10]);
  EXPECT_EQ(0x7FFF, row[0]);
  hillCopy->GetHeightTexture()->UnlockLevels();
}

TEST_F(TerrainAssetTest, TheHeightTextureSizeFollowsTheLayoutClampedWithAWarning) {
  struct Case {
    int n, x, z, width, height;
    bool warns;
  } cases[] = {{32, 10, 10, 320, 320, false}, {2, 10, 10, 32, 32, true}, {32, 200, 1, 4096, 32, true}};
  FlatTerrainShape flat(0.0f);
  for (const Case& c : cases) {
    TerrainAsset* terrain = MakeTerrain(fstr("/terrain/size%d_%d.terrain", c.n, c.x).CStr());
    vec<int> absent;
    for (int i = 0; i < c.x * c.z; ++i) absent.PushBack(i);
    ASSERT_TRUE(TerrainBuilder::Build(*terrain, {1.0f, c.n, c.x, c.z}, flat, absent));
    const TerrainBytes bytes = Write(terrain, PLATFORM_PC);
    LogCapture capture;
    TerrainAsset* read = MakeTerrain(fstr("/terrain/sizecopy%d_%d.terrain", c.n, c.x).CStr());
    ASSERT_TRUE(Read(read, bytes.body));
    EXPECT_EQ(c.width, read->GetHeightTexture()->GetWidth());
    EXPECT_EQ(c.height, read->GetHeightTexture()->GetHeight());
    bool warned = false;
    for (const LogCapture::Warning& w : capture.Warnings())
      warned = warned || (w.identifier == "TerrainColoringAsset" &&
                          w.text == fstr("Terrain Height Texture dimensions of '%i', '%i' invalid. Clamping to the "
                                         "[32;4096] range. This may cause a wrong Ambient Occlusion appearance!\n",
                                         c.n * c.x, c.n * c.z)
                                        .CStr());
    EXPECT_EQ(c.warns, warned) << c.n << " " << c.x;
    // Every entry absent: the union of no boxes is the empty box.
    EXPECT_FALSE(read->GetBounds().IsValid());
  }
  // No user sectors at all: the zero box.
  TerrainAsset* fresh = MakeTerrain("/terrain/fresh.terrain");
  const AABB zero = fresh->GetBounds();
  EXPECT_EQ(0.0f, zero.min.x);
  EXPECT_EQ(0.0f, zero.max.z);
}

TEST_F(TerrainAssetTest, TextureTilingRewritesEveryPresentSectorAfterWaitingForParticles) {
  BumpyTerrainShape shape;
  TerrainAsset* terrain = MakeFixture("/terrain/t.terrain", shape);
  CountingParticles particles;
  terrain->SetTextureTiling(4);
  EXPECT_EQ(4, terrain->GetTextureTiling());
  // Three present user sectors of one render sector each.
  EXPECT_EQ(3, particles.waits);
  for (int index : {0, 1, 2}) {
    const TerrainRenderSector* sector = terrain->GetUserSector(index)->GetRenderSector(0);
    TerrainVertex vertex;
    ASSERT_TRUE(sector->ReadVertex(2 * 5 + 4, true, &vertex));
    EXPECT_FLOAT_EQ(1.0f, HalfToFloat(vertex.texCoord[0]));
    EXPECT_FLOAT_EQ(0.5f, HalfToFloat(vertex.texCoord[1]));
    ASSERT_TRUE(sector->ReadVertex(3, true, &vertex));
    EXPECT_FLOAT_EQ(0.75f, HalfToFloat(vertex.texCoord[0]));
    EXPECT_FLOAT_EQ(0.0f, HalfToFloat(vertex.texCoord[1]));
  }
}

TEST_F(TerrainAssetTest, RenderSectorsAreCutPerSideAndAddressedWithTheirOwnSizes) {
  for (const auto& c : {std::pair<int, int>{32, 1}, {33, 2}, {64, 2}, {65, 3}, {1, 1}})
    EXPECT_EQ(c.second, TerrainRenderSectorsPerSide(c.first)) << c.first;
  // N 33 cuts into 17 and 16 quads: every vertex of the user sector's grid
  // must land on the render-sector vertex at its own position.
  BumpyTerrainShape shape;
  for (int n : {33, 64}) {
    TerrainAsset* terrain = MakeTerrain(fstr("/terrain/cut%d.terrain", n).CStr());
    ASSERT_TRUE(TerrainBuilder::Build(*terrain, {1.0f, n, 1, 1}, shape, vec<int>()));
    const TerrainUserSector* user = terrain->GetUserSector(0);
    ASSERT_EQ(4, user->GetRenderSectorCount());
    const Vector origin = terrain->GetGridOrigin();
    for (int vz = 0; vz <= n; ++vz)
      for (int vx = 0; vx <= n; ++vx) {
        TerrainVertex vertex;
        ASSERT_TRUE(user->ReadVertex(vz * (n + 1) + vx, true, &vertex)) << n << ": " << vx << " " << vz;
        ASSERT_FLOAT_EQ(origin.x + vx, vertex.position[0]) << n << ": " << vx << " " << vz;
        ASSERT_FLOAT_EQ(origin.z + vz, vertex.position[2]) << n << ": " << vx << " " << vz;
      }
    // The last vertex is the last render sector's last one.
    int sector = -1, local = -1;
    ASSERT_TRUE(user->RenderSectorOf((n + 1) * (n + 1) - 1, &sector, &local));
    EXPECT_EQ(3, sector);
    EXPECT_EQ(user->GetRenderSector(3)->GetVertexCount() - 1, local);
  }
}

TEST_F(TerrainAssetTest, GrassContactsSaturateAndStopAtZero) {
  FlatTerrainShape flat(0.0f);
  TerrainAsset* terrain = MakeFixture("/terrain/g.terrain", flat);
  const Vector point(-3.5f, 0.0f, -2.5f);
  auto counter = [&]() {
    TerrainVertex vertex;
    EXPECT_TRUE(terrain->GetUserSector(0)->GetRenderSector(0)->ReadVertex(1 * 5 + 0, true, &vertex));
    return static_cast<int>(vertex.packed >> 24);
  };
  terrain->RemoveGrassContact(point);
  EXPECT_EQ(0, counter());
  for (int i = 0; i < 300; ++i) terrain->AddGrassContact(point);
  EXPECT_EQ(255, counter());
  terrain->RemoveGrassContact(point);
  EXPECT_EQ(254, counter());
  // Outside the terrain and on the absent sector nothing happens.
  terrain->AddGrassContact(Vector(9.0f, 0.0f, 0.0f));
  terrain->AddGrassContact(Vector(2.5f, 0.0f, 2.5f));
}

TEST_F(TerrainAssetTest, StoredSheetIdsResolveInTheTexturesBook) {
  Texture* texture = CastToTexture(m_assets->MakeAsset(Texture::s_type, "/textures/grass.bmp"));
  ASSERT_NE(nullptr, texture);
  ASSERT_GT(texture->GetBook()->GetSheetCount(), 0);
  Sheet* second = texture->GetBook()->AddSheet("wet", false);
  ASSERT_NE(nullptr, second);
  FlatTerrainShape flat(0.0f);
  TerrainAsset* terrain = MakeFixture("/terrain/s.terrain", flat);
  TerrainBuilder::AddLayer(*terrain, "/textures/grass.bmp", 0);
  TerrainBuilder::AddLayer(*terrain, "/textures/grass.bmp", static_cast<uint64_t>(second->GetUniqueID()));
  TerrainBuilder::AddLayer(*terrain, "/textures/grass.bmp", 12345);
  TerrainBuilder::AddLayer(*terrain, "", 77);
  const TerrainBytes bytes = Write(terrain, PLATFORM_PC);
  TerrainAsset* read = MakeTerrain("/terrain/s2.terrain");
  ASSERT_TRUE(Read(read, bytes.body));
  const uint64_t first = static_cast<uint64_t>(texture->GetBook()->GetSheet(0)->GetUniqueID());
  EXPECT_EQ(first, read->GetLayerSheetId(0));
  EXPECT_EQ(static_cast<uint64_t>(second->GetUniqueID()), read->GetLayerSheetId(1));
  EXPECT_EQ(first, read->GetLayerSheetId(2));
  EXPECT_EQ(0u, read->GetLayerSheetId(3));
  EXPECT_EQ(texture->GetBook()->GetSheet(0), static_cast<Sheet*>(read->GetLayerSheet(0)));
  EXPECT_EQ(second, static_cast<Sheet*>(read->GetLayerSheet(1)));
  EXPECT_EQ(nullptr, read->GetLayerSheet(3));
  EXPECT_EQ(texture, read->GetLayerTexture(0));
}

TEST_F(TerrainAssetTest, CollectFilesNamesEveryPresentUserSector) {
  FlatTerrainShape flat(0.0f);
  TerrainAsset* terrain = MakeFixture("/levels/hills.terrain", flat);
  vec<Str> files;
  terrain->CollectFiles(files);
  ASSERT_EQ(4, files.Count());
  EXPECT_EQ(std::string(terrain->GetFullFilePath().CStr()), files[0].CStr());
  const std::string directory = terrain->GetDirectoryPath().CStr();
  EXPECT_EQ(directory + "hills_usersector_0_0.us", files[1].CStr());
  EXPECT_EQ(directory + "hills_usersector_0_1.us", files[2].CStr());
  EXPECT_EQ(directory + "hills_usersector_1_0.us", files[3].CStr());
}

TEST_F(TerrainAssetTest, RaysGatherTheCellsTheirProjectionCrosses) {
  BumpyTerrainShape shape;
  TerrainAsset* terrain = MakeFixture("/terrain/r.terrain", shape, 8);
  const TerrainRenderSector* sector = terrain->GetUserSector(0)->GetRenderSector(0);
  // Vertical: the cell's two triangles, by the parity of its corner.
  vec<Vector> triangles;
  sector->GatherRayTriangles(triangles, Vector(-6.5f, 10.0f, -7.5f), Vector(0.0f, -1.0f, 0.0f));
  ASSERT_EQ(6, triangles.Count());
  // Cell (1, 0) has the odd lower-left vertex 1: its first triangle starts at f.
  EXPECT_FLOAT_EQ(-7.0f, triangles[0].x);
  EXPECT_FLOAT_EQ(-7.0f, triangles[0].z);
  triangles.Clear();
  sector->GatherRayTriangles(triangles, Vector(-6.5f, 10.0f, -7.5f), Vector(1.0f, 0.0f, 0.0f));
  sector->GatherRayTriangles(triangles, Vector(-6.5f, 10.0f, -7.5f), Vector(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(0, triangles.Count());

  // Slanted rays: the closest hit among the gathered triangles is the
  // closest hit among all of the sector's triangles.
  vec<Vector> all;
  TerrainVertex vertices[81];
  for (int i = 0; i < 81; ++i) ASSERT_TRUE(sector->ReadVertex(i, true, &vertices[i]));
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) sector->AddCellTriangles(all, vertices, c, r);
  auto closest = [](const vec<Vector>& list, const Vector& o, const Vector& d) {
    float best = -1;
    for (int i = 0; i + 2 < list.Count(); i += 3) {
      const float t = IntersectRayTriangleTwoSided(o, d, list[i], list[i + 1], list[i + 2]);
      if (t >= 0 && (best < 0 || t < best)) best = t;
    }
    return best;
  };
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  int hits = 0;
  for (int i = 0; i < 200; ++i) {
    const Vector origin(-8.0f + 8.0f * next(), 4.0f, -8.0f + 8.0f * next());
    const Vector direction(next() - 0.5f, -0.3f - next(), next() - 0.5f);
    vec<Vector> gathered;
    sector->GatherRayTriangles(gathered, origin, direction);
    const float expected = closest(all, origin, direction);
    EXPECT_FLOAT_EQ(expected, closest(gathered, origin, direction)) << i;
    hits += expected >= 0 ? 1 : 0;
  }
  EXPECT_GT(hits, 100);
}

TEST_F(TerrainAssetTest, RayHitsCarryTheMaterialUnderThem) {
  Texture* low = CastToTexture(m_assets->MakeAsset(Texture::s_type, "/textures/low.bmp"));
  Texture* high = CastToTexture(m_assets->MakeAsset(Texture::s_type, "/textures/high.bmp"));
  Texture* decal = CastToTexture(m_assets->MakeAsset(Texture::s_type, "/textures/decal.bmp"));
  BumpyTerrainShape shape;
  TerrainAsset* terrain = MakeFixture("/terrain/m.terrain", shape);
  TerrainBuilder::AddLayer(*terrain, "/textures/low.bmp", 0);
  TerrainBuilder::AddLayer(*terrain, "/textures/high.bmp", 0);
  TerrainBuilder::AddOverlayMaterial(*terrain, "/textures/decal.bmp", 0);
  // Over grid vertices (1, 5)-(3, 7): world x -3 to -1, z 1 to 3.
  TerrainBuilder::AddOverlayPatch(*terrain, 1, 5, 3, 7, 0, 0.05f, shape);
  struct Case {
    float x, z;
    Texture* expected;
  } cases[] = {{-3.4f, -2.6f, low}, {2.6f, -3.4f, high}, {-2.5f, 2.0f, decal}, {-0.6f, -1.2f, low}};
  for (const Case& c : cases) {
    RayCast query(RayCast::kModeClosest, Vector4(c.x, 20.0f, c.z, 0.0f), Vector4(0.0f, -1.0f, 0.0f, 0.0f), 100.0f,
                  0, 1);
    static const Matrix44 kIdentity;
    query.SetModelMatrix(&kIdentity, kIdentity);
    terrain->CastRay(query);
    ASSERT_EQ(1, query.hits.Count()) << c.x << " " << c.z;
    EXPECT_EQ(static_cast<Entity*>(c.expected), query.hits[0].record) << c.x << " " << c.z;
    EXPECT_EQ(0.0f, query.hits[0].height);
    EXPECT_NEAR(20.0f - ExpectedHeight(shape, c.x, c.z), query.hits[0].distance, 1e-3f);
  }
}

TEST_F(TerrainAssetTest, ReadingRefusesLayoutsAndBodiesTheBytesDoNotHold) {
  BumpyTerrainShape shape;
  TerrainAsset* terrain = MakeFixture("/terrain/d.terrain", shape);
  TerrainBuilder::AddLayer(*terrain, "", 0);
  TerrainBuilder::AddOverlayMaterial(*terrain, "", 0);
  TerrainBuilder::AddOverlayPatch(*terrain, 0, 0, 2, 2, 0, 0.0f, shape);
  const TerrainBytes bytes = Write(terrain, PLATFORM_PC);
  TerrainAsset* read = MakeTerrain("/terrain/d2.terrain");
  // Every cut-short body fails and leaves no sectors.
  for (size_t size = 0; size < bytes.body.size(); size += 7) {
    EXPECT_FALSE(Read(read, bytes.body.substr(0, size))) << size;
    EXPECT_EQ(0, read->GetUserSectorCount());
  }
  // N, X and Z must be at least 1 and the sectors must fit the bytes.
  for (int field : {1, 2, 3})
    for (int32_t value : {0, -5, 100000}) {
      std::string damaged = bytes.body;
      std::memcpy(&damaged[4 * field], &value, 4);
      EXPECT_FALSE(Read(read, damaged)) << field << " " << value;
    }
  ASSERT_TRUE(Read(read, bytes.body));
  // A stream-data file cut short leaves what it could not fill empty.
  LoadStreamData(read, bytes.stream.substr(0, bytes.stream.size() / 2));
  LoadStreamData(read, bytes.stream);
  EXPECT_TRUE(read->GetUserSector(2)->GetRenderSector(0)->HasIndexRange());
}

TEST_F(TerrainAssetTest, IndexRangesBeyondTheIndexBufferAreDropped) {
  BumpyTerrainShape shape;
  TerrainAsset* terrain = MakeFixture("/terrain/i.terrain", shape);
  const TerrainBytes bytes = Write(terrain, PLATFORM_PC);
  const TerrainRenderSector* first = terrain->GetUserSector(0)->GetRenderSector(0);
  // The first sector's data: vertices, indices, its whole range, then its
  // layer ranges.
  const size_t ranges = first->GetVertexCount() * 48 + first->GetIndexBuffer()->GetIndexCount() * 2 + 8;
  ASSERT_EQ(1, first->GetLayerRanges().Count());
  for (const int32_t end : {first->GetIndexBuffer()->GetIndexCount() + 3, 1 << 30}) {
    std::string damaged = bytes.stream;
    std::memcpy(&damaged[ranges + 4 + 4], &end, 4);
    TerrainAsset* read = MakeTerrain(fstr("/terrain/i%d.terrain", end).CStr());
    ASSERT_TRUE(Read(read, bytes.body));
    LogCapture capture;
    LoadStreamData(read, damaged);
    const TerrainRenderSector* sector = read->GetUserSector(0)->GetRenderSector(0);
    EXPECT_EQ(0, sector->GetLayerRanges().Count());
    EXPECT_TRUE(sector->HasIndexRange());
    EXPECT_EQ(1, read->GetUserSector(1)->GetRenderSector(0)->GetLayerRanges().Count());
  }
  // A whole range beyond the buffer leaves the sector without one.
  std::string damaged = bytes.stream;
  const int32_t end = 1 << 20;
  std::memcpy(&damaged[ranges - 4], &end, 4);
  TerrainAsset* read = MakeTerrain("/terrain/iwhole.terrain");
  ASSERT_TRUE(Read(read, bytes.body));
  LoadStreamData(read, damaged);
  EXPECT_FALSE(read->GetUserSector(0)->GetRenderSector(0)->HasIndexRange());
}

TEST_F(TerrainAssetTest, TheVersionChainsTheNestedFormats) {
  EXPECT_EQ(TerrainAsset::ComputeVersion() + kDerivedVersionBase, TerrainAsset::s_type->GetDerivedVersion());
  Crc32 buffers;
  for (const char* part : {"9", "8", "2"}) buffers.AddString(part);
  const uint32_t bufferVersion = buffers.GetValue();
  Crc32 sectors;
  sectors.AddString("5");
  sectors.AddString(fstr("%d", static_cast<int32_t>(bufferVersion)).CStr());
  const uint32_t sectorVersion = sectors.GetValue();
  Crc32 terrain;
  terrain.AddString("16");
  terrain.AddString(fstr("%d", static_cast<int32_t>(sectorVersion)).CStr());
  terrain.AddString(fstr("%d", static_cast<int32_t>(bufferVersion)).CStr());
  terrain.AddString("8");
  terrain.AddString("2");
  EXPECT_EQ(static_cast<int32_t>(terrain.GetValue()), TerrainAsset::ComputeVersion());
  EXPECT_STREQ("terrain", TerrainAsset::s_type->GetInfoExtension());
  TerrainAsset* asset = MakeTerrain("/terrain/v.terrain");
  EXPECT_FALSE(asset->LoadMissing());
  EXPECT_EQ(1, asset->GetFileCount());
}

}  // namespace

class TerrainAssetBlockTest : public TerrainAssetTest {
protected:
  bool UseAssetBlocks() const override { return true; }
};

// A block's record of the sample's ground (two layers, one overlay material
// and one patch, as the kind's writer wrote it): every list gets room for its
// count at once, since the asset blocks' allocator cannot grow a list and a
// list filled entry by entry would keep its first entry only, leaving the
// second layer undrawn.
TEST_F(TerrainAssetBlockTest, TheSampleGroundReadsAllItsLayersInBlockMemory) {
  ASSERT_EQ(ALLOCATOR_ASSET_BLOCK, Manager().GetAssetAllocatorId());
  std::ifstream in(TestDataPath() + "/../../data/derived_pc/terrain/ground.terrain_h_z", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 8u);
  std::vector<uint8_t> record(file.begin() + 8, file.end());
  TerrainAsset* read = MakeTerrain("/terrain/blockground.terrain");
  MemoryStreamBuffer stream(record.data(), static_cast<uint32_t>(record.size()), false);
  ASSERT_TRUE(Manager().ReadDerivedBody(read, stream, static_cast<int32_t>(record.size())));
  ASSERT_EQ(2, read->GetLayerCount());
  EXPECT_NE(nullptr, read->GetLayerTexture(0));
  EXPECT_NE(nullptr, read->GetLayerTexture(1));
  EXPECT_NE(read->GetLayerTexture(0), read->GetLayerTexture(1));
  EXPECT_EQ(1, read->GetOverlayMaterialCount());
  EXPECT_EQ(1, read->GetOverlayPatchCount());
  EXPECT_EQ(4, read->GetPresentUserSectorCount());
}
