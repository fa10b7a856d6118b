// Grass templates: the blade buffer's size rules, the generator's draw
// order and repeatability, the corner bytes and triangle coordinates of
// both cell splits, the info file in its forms, the derived header and the
// properties.
#include "kernel/assets/terrain/grassasset/grassasset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/randomnumbers.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/logcapture.h"

namespace {

// Tests grass templates from their parameters down to the bytes of the generated blade vertices.
// Make creates an asset with a fixed seed, setters or properties change its parameters, and
// Vertices copies the resulting vertex buffer out for comparison. Because equal parameters and an
// equal seed give equal bytes, comparing whole buffers also shows whether an info file or a
// derived stream carried the parameters that shape the blades. The fixture needs a Gfx before any
// grass is made, and deletes the assets before it.
class GrassAssetTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, m_gfx);
    ASSERT_NE(nullptr, GrassAsset::Register());
  }
  // The assets go first, while their type is registered and the Gfx behind their blade buffers
  // still exists.
  void TearDown() override {
    Manager().DeleteAllAssets();
    GrassAsset::Unregister();
    delete m_gfx;
    AssetFixture::TearDown();
  }

  GrassAsset* Make(const char* path, int32_t seed = 1234) {
    GrassAsset* grass = CastToGrassAsset(m_assets->MakeAsset(GrassAsset::s_type, path));
    grass->SetRandSeed(seed);
    return grass;
  }
  // Copies the vertices out under a read lock, so the result stays valid after the buffer is
  // unlocked or rebuilt. A missing buffer and one without vertices both give an empty vector, and
  // the lock is then skipped.
  static std::vector<GrassVertex> Vertices(const GrassAsset* grass) {
    VertexBuffer* buffer = grass->GetBladeBuffer();
    std::vector<GrassVertex> out(buffer ? buffer->GetVertexCount() : 0);
    if (out.empty()) return out;
    const void* data = buffer->Lock(GFX_LOCK_READ, 0, 0);
    EXPECT_NE(nullptr, data);
    if (data) std::memcpy(out.data(), data, out.size() * sizeof(GrassVertex));
    buffer->Unlock();
    return out;
  }
  // Turns the vertices into raw bytes, so comparisons are bit for bit, with no tolerance for
  // floats.
  static std::string Bytes(const std::vector<GrassVertex>& vertices) {
    return std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(GrassVertex));
  }
  // The vertices of blade j of a variation's copy (0 A, 1 B).
  static std::string Blade(const std::vector<GrassVertex>& vertices, int density, int variation, int copy, int j) {
    // A variation takes 12 * density vertices, first all blades of copy A and then all of copy B,
    // six vertices each. At density 20, blade 3 of copy B of variation 1 starts at 240 + 120 + 18
    // = 378.
    const size_t first = variation * 12 * density + copy * 6 * density + 6 * j;
    return std::string(reinterpret_cast<const char*>(&vertices[first]), 6 * sizeof(GrassVertex));
  }
  static std::string InfoText(GrassAsset* grass) {
    MemoryStreamBuffer out;
    EXPECT_TRUE(grass->WriteInfo(out));
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
  }

  Gfx* m_gfx = nullptr;
};

TEST_F(GrassAssetTest, TheBufferHoldsTwelveVerticesPerBladeOfEveryVariation) {
  GrassAsset* grass = Make("/grass/size.grass");
  ASSERT_NE(nullptr, grass->GetBladeBuffer());
  // The defaults are 5 variations and 35 blades; a blade takes 12 vertices because its two
  // triangles are stored in two copies. That makes 2100 vertices.
  EXPECT_EQ(5 * 12 * 35, grass->GetBladeBuffer()->GetVertexCount());
  EXPECT_EQ(kGrassVertexFormat, grass->GetBladeBuffer()->GetVertexFormat());
  // One property set to a value, the value it must read back as, and the vertex count that
  // follows. The rows show density capped at 250, variations held between 1 and 32, and cell
  // counts raised to at least 1 without changing the vertex count.
  struct Case {
    const char* property;
    int32_t value;
    int32_t stored;
    int vertices;
  } cases[] = {
      {"density", 300, 250, 5 * 12 * 250}, {"density", 250, 250, 5 * 12 * 250}, {"density", 0, 0, 0},
      {"numVariations", 0, 1, 12 * 35},    {"numVariations", 40, 32, 32 * 12 * 35},
      {"numUCells", 0, 1, 5 * 12 * 35},    {"numVCells", -3, 1, 5 * 12 * 35},
  };
  // Every case starts from a fresh asset, so the parameters it does not set keep their defaults.
  // The asset is deleted at the end of the pass, before the next one is made under the same path.
  for (const Case& c : cases) {
    GrassAsset* asset = Make("/grass/case.grass");
    const int32_t id = GetPropertyId(c.property);
    ValueCell value[kMaxValueCells] = {};
    SetCellInt(value, c.value);
    asset->SetProperty(id, value);
    ValueCell back[kMaxValueCells] = {};
    asset->GetProperty(id, back);
    EXPECT_EQ(c.stored, GetCellInt(back)) << c.property << " " << c.value;
    // This holds for density 0 as well: the buffer must exist and merely have no vertices, unlike
    // the negative density below.
    ASSERT_NE(nullptr, asset->GetBladeBuffer()) << c.property << " " << c.value;
    EXPECT_EQ(c.vertices, asset->GetBladeBuffer()->GetVertexCount()) << c.property << " " << c.value;
    Manager().DeleteAllAssets();
  }
  // A negative density keeps its value but makes no buffer at all.
  GrassAsset* negative = Make("/grass/negative.grass");
  negative->SetDensity(-5);
  EXPECT_EQ(-5, negative->GetDensity());
  EXPECT_EQ(nullptr, negative->GetBladeBuffer());
  // A valid density afterwards brings the buffer back, here with 5 * 12 * 3 = 180 vertices.
  negative->SetDensity(3);
  ASSERT_NE(nullptr, negative->GetBladeBuffer());
  EXPECT_EQ(5 * 12 * 3, negative->GetBladeBuffer()->GetVertexCount());
}

TEST_F(GrassAssetTest, OneSeedGivesTheSameBytesAndFewerBladesKeepTheFirstOnes) {
  const std::vector<GrassVertex> first = Vertices(Make("/grass/a.grass", 77));
  const std::vector<GrassVertex> second = Vertices(Make("/grass/b.grass", 77));
  EXPECT_EQ(Bytes(first), Bytes(second));
  EXPECT_NE(Bytes(first), Bytes(Vertices(Make("/grass/c.grass", 78))));

  GrassAsset* thinner = Make("/grass/d.grass", 77);
  thinner->SetDensity(20);
  const std::vector<GrassVertex> twenty = Vertices(thinner);
  ASSERT_EQ(size_t(5 * 12 * 20), twenty.size());
  // The same blade lies at different offsets in the two buffers, so each side is indexed with its
  // own density: variation 1 starts at vertex 420 for 35 blades and at 240 for 20.
  for (int v = 0; v < 5; ++v)
    for (int copy = 0; copy < 2; ++copy)
      for (int j = 0; j < 20; ++j)
        EXPECT_EQ(Blade(first, 35, v, copy, j), Blade(twenty, 20, v, copy, j)) << v << " " << copy << " " << j;
}

// Every variation takes 250 slots of seven draws, whatever the density:
// the third blade of variation 1 is rebuilt here from a generator that
// has drawn variation 0's slots.
TEST_F(GrassAssetTest, EveryVariationDrawsTwoHundredFiftySlotsOfSevenDraws) {
  // Four columns and three rows give the two cell draws different bounds, so mixing up the axes
  // would show in the texture coordinates.
  GrassAsset* grass = Make("/grass/order.grass", 4242);
  grass->SetNumUCells(4);
  grass->SetNumVCells(3);
  grass->SetDensity(10);
  const std::vector<GrassVertex> vertices = Vertices(grass);
  MersenneTwister random;
  random.Seed(4242);
  // Skips variation 0. The calls repeat a real slot's draws in order, kind and bound, so the
  // generator ends in the state in which variation 1 begins. The count is 250 although only 10
  // blades are kept.
  for (int draw = 0; draw < 250; ++draw) {
    random.RandomNumber();
    random.RandomInteger(100);
    random.RandomInteger(100);
    random.RandomNumber();
    random.RandomNumber();
    random.RandomInteger(4);
    random.RandomInteger(3);
  }
  float angle = 0, x = 0, z = 0, width = 0, height = 0;
  uint32_t column = 0, row = 0;
  // Slots 0 and 1 are drawn only to advance the generator; their values are overwritten, and those
  // of slot 2 remain for the checks.
  for (int slot = 0; slot <= 2; ++slot) {
    angle = random.RandomNumber() * 3.1415927410125732f;
    // Positions fall on whole hundredths of the cell: a draw of 37 gives 0.37.
    x = random.RandomInteger(100) / 100.0f;
    z = random.RandomInteger(100) / 100.0f;
    // The variance is centred on the base size: a draw of 0.5 gives a width of 0.6, and a draw of
    // 0 gives 0.55. The height works the same way around 0.45.
    width = 0.6f + (-0.05f + random.RandomNumber() * 0.1f);
    height = 0.45f + (-0.05f + random.RandomNumber() * 0.1f);
    column = random.RandomInteger(4);
    row = random.RandomInteger(3);
  }
  // Copy A of blade 2 of variation 1: bottom-left, top-right, top-left,
  // bottom-left, bottom-right, top-right.
  const GrassVertex* blade = &vertices[1 * 12 * 10 + 6 * 2];
  const GrassVertex& topLeft = blade[2];
  // The blade is centred on x, z and turned by the angle, so a top corner lies half a width from
  // the centre. At angle 0 the left corner is at x - width / 2 with z unchanged.
  EXPECT_NEAR(-width / 2 * std::cos(angle) + x, topLeft.position[0], 1e-5f);
  EXPECT_NEAR(height, topLeft.position[1], 1e-5f);
  EXPECT_NEAR(z + width / 2 * std::sin(angle), topLeft.position[2], 1e-5f);
  // A blade shows one cell of the texture, and v grows downwards. Column 2 of 4 spans u from 0.5
  // to 0.75, and row 1 of 3 runs from 1/3 at the blade's top to 2/3 at its foot.
  EXPECT_FLOAT_EQ(column / 4.0f, topLeft.uv[0]);
  EXPECT_FLOAT_EQ(row / 3.0f, topLeft.uv[1]);
  EXPECT_FLOAT_EQ((column + 1) / 4.0f, blade[1].uv[0]);
  EXPECT_FLOAT_EQ((row + 1) / 3.0f, blade[0].uv[1]);
  // Vertices 0, 3 and 4 are the bottom corners and stand at height 0; the sway weight checked
  // below is 0 there and 1 at the top.
  for (int n : {0, 3, 4}) EXPECT_EQ(0.0f, blade[n].position[1]) << n;
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(2.0f, blade[n].extra[0]) << "blade number";
    EXPECT_EQ(blade[n].position[1] > 0 ? 1.0f : 0.0f, blade[n].extra[1]) << "sway weight";
    EXPECT_EQ(1.0f, blade[n].normal[1]);
  }
  // Copy B holds the same positions.
  const GrassVertex* copyB = &vertices[1 * 12 * 10 + 6 * 10 + 6 * 2];
  // Only the positions are compared, since the corner bytes and triangle coordinates of copy B
  // follow the other cell split.
  for (int n = 0; n < 6; ++n)
    EXPECT_EQ(0, std::memcmp(blade[n].position, copyB[n].position, sizeof(blade[n].position))) << n;
}

TEST_F(GrassAssetTest, CornerBytesAndTriangleCoordinatesFollowEachSplit) {
  // A point in the cell with the corner bytes and triangle coordinates expected from split A (a,
  // ta) and split B (b, tb). Split A divides along x + z = 1: below it the coordinates are x, z,
  // 0, from it on they are x, 1 - z, 2, so 0.8, 0.6 becomes 0.8, 0.4, 2. Split B divides along z =
  // x and keeps x, z, 0 on both sides; only its bytes change.
  struct Case {
    float x, z;
    uint8_t a[4];
    float ta[3];
    uint8_t b[4];
    float tb[3];
  } cases[] = {
      // Below both diagonals' far sides.
      {0.3f, 0.2f, {2, 0, 1, 0}, {0.3f, 0.2f, 0}, {3, 0, 1, 1}, {0.3f, 0.2f, 0}},
      {0.2f, 0.3f, {2, 0, 1, 0}, {0.2f, 0.3f, 0}, {2, 2, 3, 0}, {0.2f, 0.3f, 0}},
      {0.8f, 0.6f, {1, 2, 3, 3}, {0.8f, 0.4f, 2}, {3, 0, 1, 1}, {0.8f, 0.6f, 0}},
      {0.6f, 0.8f, {1, 2, 3, 3}, {0.6f, 0.2f, 2}, {2, 2, 3, 0}, {0.6f, 0.8f, 0}},
      // On the diagonals: x + z = 1 is on the upper side, z = x too.
      {0.5f, 0.5f, {1, 2, 3, 3}, {0.5f, 0.5f, 2}, {2, 2, 3, 0}, {0.5f, 0.5f, 0}},
      // Blades reaching out of the cell are clamped into it.
      {-0.1f, 1.2f, {1, 2, 3, 3}, {0.0f, 0.0f, 2}, {2, 2, 3, 0}, {0.0f, 1.0f, 0}},
      {1.3f, -0.2f, {1, 2, 3, 3}, {1.0f, 1.0f, 2}, {3, 0, 1, 1}, {1.0f, 0.0f, 0}},
  };
  for (const Case& c : cases) {
    GrassVertex a = {}, b = {};
    FillGrassCornersSplitA(a, c.x, c.z);
    FillGrassCornersSplitB(b, c.x, c.z);
    EXPECT_EQ(0, std::memcmp(c.a, a.corners, 4)) << c.x << " " << c.z;
    EXPECT_EQ(0, std::memcmp(c.b, b.corners, 4)) << c.x << " " << c.z;
    for (int k = 0; k < 3; ++k) {
      // Compared with a float tolerance because a value such as 1 - 0.6 need not be exactly the
      // literal 0.4.
      EXPECT_FLOAT_EQ(c.ta[k], a.triangle[k]) << c.x << " " << c.z << " " << k;
      EXPECT_FLOAT_EQ(c.tb[k], b.triangle[k]) << c.x << " " << c.z << " " << k;
    }
  }
  // Every generated vertex carries the bytes of its own position.
  const std::vector<GrassVertex> vertices = Vertices(Make("/grass/corners.grass", 9));
  for (size_t i = 0; i < vertices.size(); ++i) {
    GrassVertex expected = {};
    // At the default density a variation has 420 vertices, the first 210 of them copy A. Vertex
    // 700 is number 280 within its variation and so belongs to copy B.
    const bool copyA = (i % (12 * 35)) < 6 * 35;
    if (copyA)
      FillGrassCornersSplitA(expected, vertices[i].position[0], vertices[i].position[2]);
    else
      FillGrassCornersSplitB(expected, vertices[i].position[0], vertices[i].position[2]);
    ASSERT_EQ(0, std::memcmp(expected.corners, vertices[i].corners, 4)) << i;
    // An exact comparison works here because the same functions get the very positions stored in
    // the vertex; 12 bytes are the three floats.
    ASSERT_EQ(0, std::memcmp(expected.triangle, vertices[i].triangle, 12)) << i;
  }
}

TEST_F(GrassAssetTest, TheInfoFileAndTheDerivedHeaderCarryTheParameters) {
  GrassAsset* grass = Make("/grass/info.grass", 31337);
  // The name, density, variation count and LOD factor set here differ from the defaults, so one
  // that got lost in the file would show.
  grass->SetTemplateName("Meadow");
  grass->SetDensity(12);
  grass->SetNumVariations(3);
  grass->SetRange(22.0f);
  grass->SetLODFactor(0.5f);
  grass->SetUseConstantAmbientOcc(true);
  const std::string text = InfoText(grass);
  EXPECT_EQ(0u, text.find("<?xml"));
  EXPECT_NE(std::string::npos, text.find("<GrassAsset"));

  // The reader starts with seed 1, so equal vertices below prove that the seed came from the file
  // and that the blades were generated anew from it.
  GrassAsset* read = Make("/grass/info2.grass", 1);
  MemoryStreamBuffer in(const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()), false);
  ASSERT_TRUE(read->ReadInfo(in, "/grass/info.grass"));
  EXPECT_STREQ("Meadow", read->GetTemplateName());
  EXPECT_EQ(31337, read->GetRandSeed());
  EXPECT_FLOAT_EQ(22.0f, read->GetRange());
  EXPECT_TRUE(read->GetUseConstantAmbientOcc());
  EXPECT_EQ(Bytes(Vertices(grass)), Bytes(Vertices(read)));
  // Writing the read asset again must give the same text, which covers the written parameters not
  // checked singly.
  EXPECT_EQ(text, InfoText(read));

  // The old one-line form.
  const std::string old = "<Asset='grass'>\n<Properties count=2>\n<density/>7\n<randSeed/>31337\n</Properties>\n";
  GrassAsset* older = Make("/grass/old.grass", 5);
  MemoryStreamBuffer oldIn(const_cast<char*>(old.data()), static_cast<uint32_t>(old.size()), false);
  ASSERT_TRUE(older->ReadInfo(oldIn, "/grass/old.grass"));
  EXPECT_EQ(7, older->GetDensity());
  // The old file names only density and seed, so the variation count stays at its default of 5 and
  // the buffer has 420 vertices.
  EXPECT_EQ(5 * 12 * 7, older->GetBladeBuffer()->GetVertexCount());

  // A broken document warns with an empty id; another root fails quietly.
  LogCapture capture;
  const std::string broken = "<?xml version=\"1.0\"?>\n<GrassAsset><Properties";
  MemoryStreamBuffer brokenIn(const_cast<char*>(broken.data()), static_cast<uint32_t>(broken.size()), false);
  EXPECT_FALSE(Make("/grass/broken.grass")->ReadInfo(brokenIn, "/grass/broken.grass"));
  // The XML reader's own warning comes first.
  ASSERT_FALSE(capture.Warnings().empty());
  // Remembered so that the check for another root can show that it adds no warning.
  const size_t warnings = capture.Warnings().size();
  EXPECT_EQ("", capture.Warnings().back().identifier);
  EXPECT_EQ("GrassAsset file isn't a valid xml file (/grass/broken.grass)", capture.Warnings().back().text);
  std::string other = text;
  // Both the opening and the closing tag are renamed, so the document stays well-formed and only
  // its root name is wrong.
  other.replace(other.find("<GrassAsset"), 11, "<GrassAssez");
  other.replace(other.rfind("</GrassAsset>"), 13, "</GrassAssez>");
  MemoryStreamBuffer otherIn(&other[0], static_cast<uint32_t>(other.size()), false);
  EXPECT_FALSE(Make("/grass/other.grass")->ReadInfo(otherIn, "/grass/other.grass"));
  EXPECT_EQ(warnings, capture.Warnings().size());

  // The asset's own file through SaveInfoFile and LoadSource.
  WriteHostFile("/data/grass/.folder", "");
  // Saved below /data, which is where the asset path /grass/there.grass leads when LoadSource
  // looks for its info file.
  grass->SaveInfoFile("/data/grass/there.grass");
  EXPECT_EQ(0u, ReadHostFile("/data/grass/there.grass").find("<?xml"));
  GrassAsset* loaded = Make("/grass/there.grass", 2);
  // The stream handed to LoadSource stays empty; the parameters come from the asset's own info
  // file.
  MemoryStreamBuffer unused;
  ASSERT_TRUE(loaded->LoadSource(unused));
  EXPECT_EQ(Bytes(Vertices(grass)), Bytes(Vertices(loaded)));

  // The derived header alone; reading it generates once.
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  grass->WriteDerived(writer, nullptr);
  GrassAsset* derived = Make("/grass/derived.grass", 3);
  MemoryStreamBuffer derivedIn(const_cast<uint8_t*>(body.GetData()), body.GetSize(), false);
  ASSERT_TRUE(derived->ReadDerived(derivedIn));
  EXPECT_EQ(Bytes(Vertices(grass)), Bytes(Vertices(derived)));
  // The reader must use up the whole body, neither stopping short nor leaving bytes over.
  EXPECT_EQ(body.GetSize(), derivedIn.Tell());
}

TEST_F(GrassAssetTest, PropertiesTypeAndTheNewSeedMessage) {
  EntityType* type = GrassAsset::s_type;
  const char* names[] = {"templateName", "randSeed",       "texture",   "numVariations", "density",
                         "numUCells",    "numVCells",      "width",     "widthVariance", "height",
                         "heightVariance", "movePower",    "sinMod",    "cosMod",        "constantAmbient",
                         "ambientHeight", "range",         "lodRange",  "lodFactor",     "sphereInsertionDelay",
                         "fadeFactor",   "collisionPower", "characterSpeedFactor", "characterSwayFactor"};
  for (const char* name : names) EXPECT_TRUE(type->HasProperty(GetPropertyId(name))) << name;
  // The editor's slider ends at 15, while the property itself accepts up to 32 variations.
  EXPECT_STREQ("control=slider|min=1|max=15|delta=1", type->GetPropertyEditorDescriptor(GetPropertyId("numVariations")));
  EXPECT_STREQ("control=resource|type=*.bmp", type->GetPropertyEditorDescriptor(GetPropertyId("texture")));
  EXPECT_STREQ("grass", GrassAsset::s_type->GetInfoExtension());
  GrassAsset* grass = Make("/grass/p.grass", 10);
  EXPECT_STREQ("Default Grass", grass->GetTemplateName());
  EXPECT_STREQ("", grass->GetTexture());
  EXPECT_FLOAT_EQ(0.33f, grass->GetLODFactor());
  EXPECT_FLOAT_EQ(0.15f, grass->GetSwayFactor());
  EXPECT_EQ(2, grass->GetFileCount());
  // Taken before the message is sent, because the new seed replaces the contents of the blade
  // buffer.
  const std::string before = Bytes(Vertices(grass));
  const uint32_t message = static_cast<uint32_t>(GetMessageId("NewRandSeed"));
  EXPECT_STREQ("control=button|text=New random seed", type->GetMessageEditorDescriptor(message));
  EXPECT_TRUE(type->DispatchMessage(grass, message, nullptr));
  EXPECT_NE(10, grass->GetRandSeed());
  // No setter is called after the message: handling it must pick another seed and also generate
  // the blades again.
  EXPECT_NE(before, Bytes(Vertices(grass)));
}

}  // namespace
