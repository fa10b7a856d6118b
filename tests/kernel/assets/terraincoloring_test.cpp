// Terrain colouring assets: re-toning through brightness and contrast, the
// blur, clearing, the binary info file in both versions, the missing-file
// warning, the derived body with its stream data, and the properties.
#include "kernel/assets/terrain/terraincoloringasset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/logcapture.h"

namespace {

// Exercises a terrain colouring asset end to end against a virtual graphics adapter. Tests write
// known bytes straight into the raw texture, change a setting, and read back the final texture
// that the asset derives from it. The same small 4 x 2 pattern then goes through the info file and
// the derived body with its stream data, so expected sizes and texels can be worked out by hand.
// The graphics object and the registered asset type have to exist before an asset is made and
// outlast all of them.
class TerrainColoringTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, m_gfx);
    ASSERT_NE(nullptr, TerrainColoringAsset::Register());
  }
  void TearDown() override {
    // Assets go first, while their type is still registered and the graphics object that their
    // textures were made with still exists. Unregistering or deleting m_gfx earlier would leave
    // live assets behind without either.
    Manager().DeleteAllAssets();
    TerrainColoringAsset::Unregister();
    delete m_gfx;
    AssetFixture::TearDown();
  }

  TerrainColoringAsset* Make(const char* path) {
    return CastToTerrainColoringAsset(m_assets->MakeAsset(TerrainColoringAsset::s_type, path));
  }
  // Writes one byte per texel into level 0 only. The final texture is not touched, so a test has
  // to call a setter or Retone before it reads the result. A failed lock ends this helper but not
  // the calling test, because ASSERT only returns from the function it stands in.
  static void SetTexels(TextureBuffer* texture, const std::vector<uint8_t>& texels) {
    ASSERT_TRUE(texture->LockLevels(1));
    // Rows are copied one at a time because the level pitch may be larger than the width; a single
    // copy of width x height bytes would then put later rows in the wrong place.
    for (int y = 0; y < texture->GetHeight(); ++y)
      std::memcpy(texture->GetLevelData(0) + y * texture->GetLevelPitch(0), &texels[y * texture->GetWidth()],
                  texture->GetWidth());
    texture->UnlockLevels();
  }
  static std::vector<uint8_t> Texels(TextureBuffer* texture) {
    std::vector<uint8_t> out(texture->GetWidth() * texture->GetHeight());
    // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
    EXPECT_TRUE(texture->LockLevels(GFX_LOCK_READ));
    for (int y = 0; y < texture->GetHeight(); ++y)
      std::memcpy(&out[y * texture->GetWidth()], texture->GetLevelData(0) + y * texture->GetLevelPitch(0),
                  texture->GetWidth());
    texture->UnlockLevels();
    return out;
  }
  // A 4 x 2 colouring whose raw texels run 0, 128, 255, 64, ...
  TerrainColoringAsset* MakeRaw(const char* path) {
    TerrainColoringAsset* coloring = Make(path);
    EXPECT_TRUE(coloring->CreateTextures(4, 2));
    SetTexels(coloring->GetRawTexture(), {0, 128, 255, 64, 200, 1, 127, 254});
    return coloring;
  }
  static std::string InfoBytes(const TerrainColoringAsset* coloring) {
    MemoryStreamBuffer out;
    EXPECT_TRUE(coloring->WriteInfo(out));
    // The size is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
  }

  // Owned by the fixture: made anew in SetUp for each test and deleted in TearDown.
  Gfx* m_gfx = nullptr;
};

TEST_F(TerrainColoringTest, RetoningMapsRawTexelsThroughBrightnessAndContrast) {
  const std::vector<uint8_t> raw = {0, 128, 255, 64, 200, 1, 127, 254};
  struct Case {
    float brightness, contrast;
    std::vector<uint8_t> expected;
  } cases[] = {
      {0.0f, 0.0f, raw},
      {1.0f, 0.0f, std::vector<uint8_t>(8, 255)},
      {-1.0f, 0.0f, std::vector<uint8_t>(8, 0)},
      // v + (v / 255 - 0.5) x 255: 0 -> -127.5 -> 0, 128 -> 128.5 -> 128,
      // 255 -> 382.5 -> 255, 64 -> 0.5 -> 0, 200 -> 272.5 -> 255, 1 -> 0,
      // 127 -> 126.5 -> 126, 254 -> 380.5 -> 255.
      {0.0f, 1.0f, {0, 128, 255, 0, 255, 0, 126, 255}},
      // 0.2 x 255 = 51 added first.
      {0.2f, 0.0f, {51, 179, 255, 115, 251, 52, 178, 255}},
  };
  // The tone is an offset of brightness x 255 and a clamp to 0..255, so brightness 1 or -1
  // saturates all texels whatever they held. Fractions are dropped: 128.5 becomes 128, where
  // rounding half up would give 129. With brightness 0.2, 200 gives 251, while 254 gives 305 and
  // is held at 255.
  for (const Case& c : cases) {
    TerrainColoringAsset* coloring = MakeRaw("/terrain/tone.terraincoloringasset");
    // No Retone call follows, so the setters themselves have to bring the final texture up to
    // date.
    coloring->SetAmbientOcclusionContrast(c.contrast);
    coloring->SetAmbientOcclusionBrightness(c.brightness);
    EXPECT_EQ(c.expected, Texels(coloring->GetFinalTexture())) << c.brightness << " " << c.contrast;
    // The raw texels stay as they are.
    EXPECT_EQ(raw, Texels(coloring->GetRawTexture()));
    // Each case uses the same path, so the asset is removed to let the next case start from a new
    // one.
    Manager().DeleteAllAssets();
  }
}

TEST_F(TerrainColoringTest, ClearingAndBlurringWorkOnTheRawTexture) {
  TerrainColoringAsset* coloring = MakeRaw("/terrain/clear.terraincoloringasset");
  coloring->ClearTexture();
  EXPECT_EQ(std::vector<uint8_t>(8, 255), Texels(coloring->GetFinalTexture()));
  EXPECT_EQ(std::vector<uint8_t>(8, 255), Texels(coloring->GetRawTexture()));
  // The message does the same.
  SetTexels(coloring->GetRawTexture(), std::vector<uint8_t>(8, 3));
  // Carries the 3s into the final texture. Without this step it would still hold the 255s of the
  // first clear, and the check after the message would pass even if the message did nothing.
  coloring->Retone();
  const uint32_t clear = static_cast<uint32_t>(GetMessageId("clear_ambient_occlusion"));
  EXPECT_STREQ("control=button|text=Clear", coloring->GetType()->GetMessageEditorDescriptor(clear));
  EXPECT_TRUE(coloring->GetType()->DispatchMessage(coloring, clear, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(8, 255), Texels(coloring->GetFinalTexture()));

  // A dark texel in a 3 x 3 white field: one pass of the 3 x 3 filter
  // (centre 1, edges 1/2, corners 1/4, sum / 4) gives 190 at the centre
  // and keeps the border.
  TerrainColoringAsset* blurred = Make("/terrain/blur.terraincoloringasset");
  ASSERT_TRUE(blurred->CreateTextures(3, 3));
  std::vector<uint8_t> field(9, 255);
  field[4] = 0;
  SetTexels(blurred->GetRawTexture(), field);
  blurred->SetNumberOfBlurPasses(1);
  // Switching the blur on comes last, after the texels and the pass count are in place, and the
  // final texture is read straight afterwards.
  blurred->SetBlurTexture(true);
  std::vector<uint8_t> expected(9, 255);
  // The exact weighted mean would be 255 x 3 / 4 = 191.25. The expected 190 fits halves and
  // quarters cut to whole numbers first: 4 x 127 + 4 x 63 = 760, and 760 / 4 = 190. A change to
  // floating-point weights would therefore show up here.
  expected[4] = 190;
  EXPECT_EQ(expected, Texels(blurred->GetFinalTexture()));
  EXPECT_EQ(1, blurred->GetNumberBlurPasses());
  // Without the raw texture (as read from derived data) nothing happens.
  TerrainColoringAsset* bare = Make("/terrain/bare.terraincoloringasset");
  // No CreateTextures call was made for this asset, so both calls must cope with null textures and
  // must not create any.
  bare->ClearTexture();
  bare->SetAmbientOcclusionBrightness(0.5f);
  EXPECT_EQ(nullptr, bare->GetFinalTexture());
}

TEST_F(TerrainColoringTest, TheInfoFileRoundTripsAndAVersionOneFileHasNoBlurSwitch) {
  TerrainColoringAsset* coloring = MakeRaw("/terrain/info.terraincoloringasset");
  coloring->SetAmbientOcclusionContrast(1.0f);
  coloring->SetNumberOfRays(12);
  coloring->SetRaycastLength(7.5f);
  coloring->SetAmbientOcclusionTextureWidth(3);
  coloring->SetRandomDistribution(true);
  coloring->SetUseTerrainAO(false);
  coloring->SetBlurTexture(false);
  const std::string bytes = InfoBytes(coloring);
  // version, sizes and densities, tone, rays, length, two switches, the
  // texels, the blur switch.
  ASSERT_EQ(size_t(9 * 4 + 2 + 8 + 1), bytes.size());
  int32_t version = 0;
  std::memcpy(&version, bytes.data(), 4);
  EXPECT_EQ(3, version);

  TerrainColoringAsset* read = Make("/terrain/info2.terraincoloringasset");
  // Set to the opposite of what the file holds, so the false found after reading can only come
  // from the file.
  read->SetBlurTexture(true);
  MemoryStreamBuffer stream(const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), false);
  ASSERT_TRUE(read->ReadInfo(stream));
  EXPECT_EQ(4, read->GetWidth());
  EXPECT_EQ(12, read->GetNumberOfRays());
  EXPECT_FLOAT_EQ(7.5f, read->GetRaycastLength());
  // The ambient occlusion texture width is separate from the texture's own width: 3 here against 4
  // above.
  EXPECT_EQ(3, read->GetAmbientOcclusionTextureWidth());
  EXPECT_TRUE(read->GetRandomDistribution());
  EXPECT_FALSE(read->GetUseTerrainAO());
  EXPECT_FALSE(read->GetBlurTexture());
  EXPECT_EQ(Texels(coloring->GetFinalTexture()), Texels(read->GetFinalTexture()));
  // Writing the asset out again also covers fields that have no check of their own above, such as
  // the contrast.
  EXPECT_EQ(bytes, InfoBytes(read));

  // Version 1: no blur byte; the switch keeps its value.
  std::string old = bytes.substr(0, bytes.size() - 1);
  const int32_t one = 1;
  std::memcpy(&old[0], &one, 4);
  TerrainColoringAsset* older = Make("/terrain/old.terraincoloringasset");
  // The byte that was cut off held false, so a value that is still true shows that the reader left
  // the switch alone.
  older->SetBlurTexture(true);
  MemoryStreamBuffer oldStream(&old[0], static_cast<uint32_t>(old.size()), false);
  ASSERT_TRUE(older->ReadInfo(oldStream));
  EXPECT_TRUE(older->GetBlurTexture());

  // A size the file does not hold is refused before anything is made.
  std::string huge = bytes;
  const int32_t big = 1 << 20;
  // Overwrites the first size field, directly after the four-byte version. The file then claims
  // 1048576 texels along one side but still holds only 8.
  std::memcpy(&huge[4], &big, 4);
  MemoryStreamBuffer hugeStream(&huge[0], static_cast<uint32_t>(huge.size()), false);
  EXPECT_FALSE(Make("/terrain/huge.terraincoloringasset")->ReadInfo(hugeStream));

  // A missing file warns with the full path.
  LogCapture capture;
  EXPECT_FALSE(read->LoadInfoFile(Host("/terrain/none.terraincoloringasset").c_str()));
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("TerrainColoringAsset", capture.Warnings()[0].identifier);
  EXPECT_EQ("Could not load terrain (could not find " + Host("/terrain/none.terraincoloringasset") + ")",
            capture.Warnings()[0].text);
  // A file that is there loads.
  WriteHostFile("/terrain/there.terraincoloringasset", bytes);
  EXPECT_TRUE(Make("/terrain/there2.terraincoloringasset")->LoadInfoFile(Host("/terrain/there.terraincoloringasset").c_str()));
}

TEST_F(TerrainColoringTest, TheDerivedBodyCarriesTheFinalTextureAndTheEditorKindTheRawOne) {
  TerrainColoringAsset* coloring = MakeRaw("/terrain/d.terraincoloringasset");
  coloring->SetAmbientOcclusionBrightness(0.1f);
  coloring->SetBlurTexture(true);
  MemoryStreamBuffer body, data, editorBody, editorData;
  NativeStreamWriter bodyWriter(PLATFORM_PC, &body), dataWriter(PLATFORM_PC, &data);
  coloring->WriteDerived(bodyWriter, &dataWriter);
  NativeStreamWriter editorWriter(PLATFORM_EDITOR, &editorBody), editorDataWriter(PLATFORM_EDITOR, &editorData);
  coloring->WriteDerived(editorWriter, &editorDataWriter);
  // The editor body holds the raw texture with its texels besides.
  EXPECT_EQ(body.GetSize() + body.GetSize() - 35 + 8, editorBody.GetSize());
  // The final texels, 4 x 2 at one byte each, travel in the stream data and not in the body.
  EXPECT_EQ(8u, data.GetSize());

  TerrainColoringAsset* read = Make("/terrain/d2.terraincoloringasset");
  MemoryStreamBuffer in(const_cast<uint8_t*>(body.GetData()), body.GetSize(), false);
  ASSERT_TRUE(read->ReadDerived(in));
  EXPECT_EQ(nullptr, read->GetRawTexture());
  EXPECT_TRUE(read->GetBlurTexture());
  EXPECT_FLOAT_EQ(0.1f, read->GetAmbientOcclusionBrightness());
  void* handle = nullptr;
  // Stream data arrives in three steps that depend on each other: the handle is created, the
  // texels are read into it, and finishing hands them to the asset. The final texture is compared
  // only after the last step.
  read->CreateStreamDataHandle(&handle);
  MemoryStreamBuffer texels(const_cast<uint8_t*>(data.GetData()), data.GetSize(), false);
  read->ReadStreamData(texels, handle);
  read->FinishStreamData(&handle, nullptr);
  // With no raw texture there is nothing to tone again, so the texels must arrive with brightness
  // and blur already applied.
  EXPECT_EQ(Texels(coloring->GetFinalTexture()), Texels(read->GetFinalTexture()));
  // A texture record of another size than W x H is refused before a
  // texture is made of it.
  std::string other(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
  const int32_t five = 5;
  // The first field of the body becomes 5 while the texture record behind it still describes 4 x
  // 2, so the two disagree.
  std::memcpy(&other[0], &five, 4);
  MemoryStreamBuffer otherIn(&other[0], static_cast<uint32_t>(other.size()), false);
  EXPECT_FALSE(Make("/terrain/other.terraincoloringasset")->ReadDerived(otherIn));
  // A body cut short is refused.
  for (uint32_t size = 0; size < body.GetSize(); size += 5) {
    MemoryStreamBuffer cut(const_cast<uint8_t*>(body.GetData()), size, false);
    EXPECT_FALSE(Make("/terrain/cut.terraincoloringasset")->ReadDerived(cut)) << size;
  }
}

// Written as a derived file and loaded again by its name, with its stream
// data, a colouring has the final texture it was written with.
TEST_F(TerrainColoringTest, ADerivedFileLoadsByNameWithItsFinalTexture) {
  TerrainColoringAsset* coloring = MakeRaw("/terrain/named.terraincoloringasset");
  coloring->SetAmbientOcclusionContrast(0.5f);
  // Copied out now because the asset and its textures are gone after DeleteAllAssets.
  const std::vector<uint8_t> final = Texels(coloring->GetFinalTexture());
  ASSERT_TRUE(Manager().WriteDerived(coloring, PLATFORM_PC));
  // With the asset removed from memory, the load below has to go through the written file.
  Manager().DeleteAllAssets();
  TerrainColoringAsset* loaded = CastToTerrainColoringAsset(
      Manager().LoadSingleAsset(TerrainColoringAsset::s_type, "/terrain/named.terraincoloringasset", true));
  ASSERT_NE(nullptr, loaded);
  // The load may or may not have brought the stream data along; it is fetched here only if it is
  // still outstanding, and the final texture is compared after that.
  if (!loaded->IsStreamDataLoaded()) Manager().LoadStreamDataNow(loaded, false);
  ASSERT_TRUE(loaded->IsStreamDataLoaded());
  ASSERT_NE(nullptr, loaded->GetFinalTexture());
  EXPECT_EQ(final, Texels(loaded->GetFinalTexture()));
  EXPECT_FLOAT_EQ(0.5f, loaded->GetAmbientOcclusionContrast());
}

TEST_F(TerrainColoringTest, PropertiesCarryTheirNamesDescriptorsAndSetterRules) {
  EntityType* type = TerrainColoringAsset::s_type;
  const char* names[] = {"useTerrainAO",         "numberOfRays",     "raycastLength",
                         "randomDistribution",   "ambientTextureWidth", "ambientTextureHeight",
                         "ambientOcclusionBrightness", "ambientOcclusionContrast", "blurTexture",
                         "numberOfBlurPasses"};
  for (const char* name : names) EXPECT_TRUE(type->HasProperty(GetPropertyId(name))) << name;
  EXPECT_STREQ("control=slider|min=1|max=10",
               type->GetPropertyEditorDescriptor(GetPropertyId("numberOfBlurPasses")));
  TerrainColoringAsset* coloring = Make("/terrain/p.terraincoloringasset");
  // Zero rays is raised to 1, the lowest count the setter keeps.
  coloring->SetNumberOfRays(0);
  EXPECT_EQ(1, coloring->GetNumberOfRays());
  // The pass count, the terrain switch and the ray length were never set on this asset, so these
  // checks pin the defaults. The default of 4 passes lies inside the slider's range of 1 to 10.
  EXPECT_EQ(4, coloring->GetNumberBlurPasses());
  EXPECT_TRUE(coloring->GetUseTerrainAO());
  EXPECT_FLOAT_EQ(5.0f, coloring->GetRaycastLength());
  EXPECT_STREQ("terrainColoringAsset", TerrainColoringAsset::s_type->GetInfoExtension());
  EXPECT_EQ(2, coloring->GetFileCount());
}

}  // namespace
