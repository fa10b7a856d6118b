// The separate deferred material effects (plain, fall-off, wet surface):
// their requests, the states and cache settings of each pass, the vertex
// stage of each record and the per-record inputs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/rendering/rendereffect/redeferredfalloff.h"
#include "kernel/rendering/rendereffect/redeferredmain.h"
#include "kernel/rendering/rendereffect/redeferredwetsurface.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Takes the three material effects through the calls of a render pass, Setup, then Begin with the
// pass, then RenderRecords over a range of records, and checks the shaders, states and registers
// they leave behind. The effects share one interface, so several tests are tables that pick an
// effect by index. Each effect has its own cache, which turns the record's sheet into a level and
// constants. Device state persists from case to case, so tests plant markers or poison before a
// pass to tell a write from a leftover.
const uint32_t kMaterialsBlendBit = 1u << 8;
const uint32_t kMaterialsAlphaTestBit = 1u << 9;
// The wrap and mip masks are for a sampler's state word, the two masks above for wordB of the
// render state. Bits 8 and 9 occur in both words with different meanings, so the masks cannot be
// exchanged.
const uint32_t kMaterialsWrapBits = 7u << 8;
const uint32_t kMaterialsMipBit = 1u << 11;

// A triangle with vertex colours.
MeshBuffer* MakeColouredTriangle() {
  MeshGeometry g(MeshGeometry::kTriangleList, true, false, false, false, false);
  g.SetVertex(0, Vector4(-1, -1, 5, 1), Vector4(0, 0, -1, 0), 0, 1);
  g.SetVertex(1, Vector4(0, 1, 5, 1), Vector4(0, 0, -1, 0), 0.5f, 0);
  g.SetVertex(2, Vector4(1, -1, 5, 1), Vector4(0, 0, -1, 0), 1, 1);
  const float red[4] = {1, 0, 0, 1};
  for (int i = 0; i < 3; ++i) g.SetColor(i, red), g.SetIndex(i, static_cast<uint16_t>(i));
  return new MeshBuffer(0, g, 0);
}

class DeferredMaterialsTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    // The order of these three is part of what the first test checks: main goes first, so that its
    // vertex stages already exist when fall-off and wet surface ask for theirs.
    main.reset(new REDeferredMain());
    falloff.reset(new REDeferredFalloff());
    wet.reset(new REDeferredWetSurface());
    CompileAndLoadTextures();
  }
  void TearDown() override {
    main.reset();
    falloff.reset();
    wet.reset();
    DeferredEffectTest::TearDown();
  }
  RenderInstance* Wall(TextureSheet* sheet) { return MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), sheet); }
  const GfxRenderState& State() const { return gfx->GetPendingState(); }
  DeferredMaterialEffect* Effects(int i) const {
    // 0 is main, 1 fall-off and 2 wet surface, the numbers used in the tables below; i must be one
    // of them.
    DeferredMaterialEffect* all[3] = {main.get(), falloff.get(), wet.get()};
    return all[i];
  }

  std::unique_ptr<REDeferredMain> main;
  std::unique_ptr<REDeferredFalloff> falloff;
  std::unique_ptr<REDeferredWetSurface> wet;
};

TEST_F(DeferredMaterialsTest, EachAsksItsCacheThenItsVertexStages) {
  std::vector<std::string> order;
  for (ShaderBuffer* shader : RequestedShaders({"DeferredMainPS", "DeferredMainVS"})) order.push_back(shader->GetName().CStr());
  // Main: six levels, four stages; fall-off: six levels, its two stages
  // were made by main; wet surface: six levels.
  std::vector<std::string> expected(6, "DeferredMainPS");
  for (int k = 0; k < 4; ++k) expected.push_back("DeferredMainVS");
  for (int k = 0; k < 12; ++k) expected.push_back("DeferredMainPS");
  EXPECT_EQ(expected, order);
  const std::initializer_list<const char*> mainStages[4] = {
      {"TANGENTSPACE"}, {"TANGENTSPACE", "VERTEX_COLORS"}, {"TANGENTSPACE", "SKIN"}, {"TANGENTSPACE", "SKIN", "VERTEX_COLORS"}};
  const std::initializer_list<const char*> otherStages[2] = {{"TANGENTSPACE"}, {"TANGENTSPACE", "SKIN"}};
  // These lists are named because Case keeps references to them, so they must outlive the loop.
  const std::initializer_list<const char*> falloffBase = {"FALLOFF"}, wetBase = {"WET_SURFACE", "TANGENTSPACE"}, none = {};
  struct Case {
    DeferredMaterialEffect* effect;
    const std::initializer_list<const char*>* vertex;
    int count;
    const std::initializer_list<const char*>& basic;
  } cases[] = {{main.get(), mainStages, 4, none}, {falloff.get(), otherStages, 2, falloffBase}, {wet.get(), otherStages, 2, wetBase}};
  for (const Case& c : cases) {
    // A wrong count ends the test before the loop asks for a stage the effect does not have.
    ASSERT_EQ(c.count, c.effect->GetVertexShaderCount());
    for (int k = 0; k < c.count; ++k)
      EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "DeferredMainVS", c.vertex[k], "vs_3_0"), c.effect->GetVertexShader(k)) << k;
    // The key of level 0 must contain the defines the effect gave its cache as a base. Main gives
    // none, so for it the search below has nothing to look for.
    const std::string key = c.effect->GetCache().GetPixelShader(DeferredMainHelper::LEVEL_BASIC)->GetKey().CStr();
    for (const char* define : c.basic) EXPECT_NE(std::string::npos, key.find(define)) << key;
  }
  ExpectCompiled(RequestedShaders({"DeferredMainPS", "DeferredMainVS"}));
}

// Begin of each pass: blending, alpha test and comparisons, the cache's
// highest level and the eye's fourth component (-1 in the reflection); a pass an
// effect does not know keeps what the one before it set.
TEST_F(DeferredMaterialsTest, PassStatesOfEachEffect) {
  enum { KEEP = -1 };
  struct Case {
    int effect, pass;
    int blend, alphaTest, alphaGreaterEqual, depthLessEqual, maxLevel;
    float eyeW;
  } cases[] = {
      {0, 5, 0, KEEP, 1, KEEP, 4, 1},   {0, 7, 1, KEEP, KEEP, 1, 4, 1},  {0, 24, 0, KEEP, 1, KEEP, 0, -1},
      {0, 25, 1, KEEP, KEEP, KEEP, 0, -1}, {0, 26, 0, KEEP, 1, KEEP, 0, 1}, {0, 10, KEEP, KEEP, KEEP, KEEP, 0, 1},
      {1, 5, 0, 1, 1, KEEP, 4, 1},      {1, 7, 1, 1, KEEP, KEEP, 4, 1},  {1, 24, 0, 1, 1, KEEP, 0, -1},
      {1, 25, 1, 1, KEEP, KEEP, 0, -1}, {1, 26, 0, 1, 1, KEEP, 0, 1},    {1, 10, KEEP, KEEP, KEEP, KEEP, 0, 1},
      {2, 5, 0, 1, 1, KEEP, 4, 1},      {2, 7, 0, 1, 1, KEEP, 4, 1},     {2, 24, 0, 1, 1, KEEP, 4, 1},
      {2, 3, 0, 1, 1, KEEP, 4, 1},
  };
  // Row order matters. Pass 10 is unknown to main and fall-off, so the highest level of 0 expected
  // there is the one pass 26, the row before, left behind.
  for (const Case& c : cases) {
    DeferredMaterialEffect* effect = Effects(c.effect);
    effect->Setup();
    // Markers the pass must set or keep.
    GfxRenderState& state = gfx->GetPendingState();
    // The marker is the opposite of the expected value: blending starts on where the pass must
    // turn it off, and off where it must turn it on. For KEEP it starts off and has to stay off.
    // The comparison functions get values that no row expects a pass to set. Setup runs earlier,
    // so nothing it does can overwrite the markers.
    state.SetAlphaBlendEnable(c.blend == 0);
    state.SetAlphaTestEnable(c.alphaTest == 0);
    state.SetAlphaFunc(D3DCMP_NEVER);
    state.SetDepthFunc(D3DCMP_ALWAYS);
    // A copy, not a reference, because Begin changes the state behind State().
    const GfxRenderState marked = State();
    effect->Begin(c.pass);
    const std::string what = std::to_string(c.effect) + " pass " + std::to_string(c.pass);
    EXPECT_EQ(c.blend == KEEP ? (marked.wordB & kMaterialsBlendBit) != 0 : c.blend == 1, (State().wordB & kMaterialsBlendBit) != 0) << what;
    EXPECT_EQ(c.alphaTest == KEEP ? (marked.wordB & kMaterialsAlphaTestBit) != 0 : c.alphaTest == 1,
              (State().wordB & kMaterialsAlphaTestBit) != 0)
        << what;
    // The alpha function sits in bits 19 to 23 of wordB, the depth function below in the same bits
    // of wordA. Where the table says KEEP, the marker must still be there.
    EXPECT_EQ(static_cast<uint32_t>(c.alphaGreaterEqual == 1 ? D3DCMP_GREATEREQUAL : D3DCMP_NEVER),
              (State().wordB >> 19) & 0x1F)
        << what;
    EXPECT_EQ(static_cast<uint32_t>(c.depthLessEqual == 1 ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS), (State().wordA >> 19) & 0x1F)
        << what;
    EXPECT_EQ(c.maxLevel, effect->GetCache().GetMaxLevel()) << what;
    EXPECT_FLOAT_EQ(c.eyeW, PixelConstant(35)[3]) << what;
    EXPECT_EQ(c.pass, effect->GetPass());
  }
}

// In the reflection passes a sheet that would take a fuller level draws
// with the basic one; elsewhere it keeps its level.
TEST_F(DeferredMaterialsTest, ReflectionPassesUseTheBasicLevel) {
  TextureSheet* sheet = MakeSheet();
  // Makes the sheet ask for more than the basic level; otherwise the opaque pass could not be told
  // from the reflections.
  sheet->MutableValues().specularPower = 1.0f;
  for (DeferredMaterialEffect* effect : {static_cast<DeferredMaterialEffect*>(main.get()), static_cast<DeferredMaterialEffect*>(falloff.get())}) {
    // With opaque last, the effect must also lift the limit that the reflection passes put on its
    // cache.
    for (int pass : {RENDERPASS_REFLECTION_OPAQUE, RENDERPASS_REFLECTION_BLENDED, RENDERPASS_OPAQUE}) {
      const RenderRecord record = RecordOf(Wall(sheet));
      effect->Setup();
      effect->Begin(pass);
      effect->RenderRecords(&record, &record + 1);
      const int level = effect->GetCache().GetLevel();
      if (pass == RENDERPASS_OPAQUE) {
        EXPECT_NE(DeferredMainHelper::LEVEL_BASIC, level);
      } else {
        EXPECT_EQ(DeferredMainHelper::LEVEL_BASIC, level) << pass;
        EXPECT_EQ(effect->GetCache().GetPixelShader(DeferredMainHelper::LEVEL_BASIC), State().pixelShader) << pass;
      }
    }
  }
}

TEST_F(DeferredMaterialsTest, VertexStageByKindAndVertexColours) {
  TextureSheet* sheet = MakeSheet();
  vec<Matrix44> palette(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
  Matrix44 moved;
  moved.MakeTranslation(3, 0, 0);
  palette.PushBack(moved);
  // The fixture's list owns the mesh and the instance gets its bare pointer, which stays valid
  // when the list grows, since only the owning pointers move.
  meshes.emplace_back(MakeWallMesh(-1, -1, 1, 1, 5));
  SkinnedRIHW skinned(meshes.back().get(), &palette, 1, 0, 0);
  skinned.sheet = sheet;
  meshes.emplace_back(MakeColouredTriangle());
  SkinnedRIHW skinnedColours(meshes.back().get(), &palette, 1, 0, 0);
  skinnedColours.sheet = sheet;
  RenderInstance* coloured = MakeInstance(MakeColouredTriangle(), sheet);
  ASSERT_TRUE(coloured->mesh->HasColour());
  struct Case {
    int effect;
    RenderInstance* instance;
    int slot;
  } cases[] = {
      {0, Wall(sheet), 0}, {0, coloured, 1}, {0, &skinned, 2}, {0, &skinnedColours, 3},
      {1, Wall(sheet), 0}, {1, coloured, 0}, {1, &skinned, 1}, {2, coloured, 0}, {2, &skinnedColours, 1},
  };
  // Main's slot is 2 for a skinned record plus 1 for vertex colours, so skinned with colours takes
  // 3. The other two effects have no colour stage: their slot is 1 for a skinned record and 0
  // otherwise, whatever colours the mesh has.
  for (const Case& c : cases) {
    DeferredMaterialEffect* effect = Effects(c.effect);
    const RenderRecord record = RecordOf(c.instance);
    effect->Setup();
    effect->Begin(RENDERPASS_OPAQUE);
    effect->RenderRecords(&record, &record + 1);
    EXPECT_EQ(effect->GetVertexShader(c.slot), State().vertexShader) << c.effect << " slot " << c.slot;
  }
  // The bone moves x by 3. A Matrix44 keeps that in row 3, yet it is read here from the fourth
  // component of c40, so bones are uploaded transposed.
  EXPECT_FLOAT_EQ(3.0f, VertexConstant(40)[3]) << "the skinned records' bones";
}

TEST_F(DeferredMaterialsTest, PerRecordInputsOfFalloffWetSurfaceAndTheTerrainFade) {
  TextureSheet* sheet = MakeSheet();
  sheet->SetRenderType(RENDERTYPE_FALLOFF);
  TextureSheetValues& v = sheet->MutableValues();
  v.fallOffColor[0] = 0.1f, v.fallOffColor[1] = 0.2f, v.fallOffColor[2] = 0.3f;
  v.fallOffPower = 0.7f;
  v.fresnelPower = 4.0f, v.maxReflection = 0.3f;
  RenderInstance* instance = Wall(sheet);
  // c23 has to carry 1000 for a gradient of 0.
  instance->terrainAOGradient = 0.0f;
  instance->flags = RenderInstance::kFlagConstantAmbient;
  // Switches on the bits that the fall-off effect must clear on stage 13, so the check for 0 below
  // cannot pass by chance.
  gfx->GetPendingState().samplers[13].state |= kMaterialsWrapBits | kMaterialsMipBit;
  const RenderRecord record = RecordOf(instance);
  const size_t draws = CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size();
  PoisonPixel(23);
  falloff->Setup();
  falloff->Begin(RENDERPASS_OPAQUE);
  falloff->RenderRecords(&record, &record + 1);
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.0f}, power[4] = {0.7f, 0, 0, 0}, fade[4] = {1000.0f, 0, 0, 0};
  for (int c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(colour[c], PixelConstant(19)[c]);
    EXPECT_FLOAT_EQ(power[c], PixelConstant(20)[c]);
    EXPECT_FLOAT_EQ(fade[c], PixelConstant(23)[c]);
  }
  ASSERT_NE(nullptr, sheet->GetGradientTexture());
  // Has to be checked before the wet surface pass, which binds target 9 on the same stage.
  EXPECT_EQ(sheet->GetGradientTexture(), State().samplers[13].texture);
  EXPECT_EQ(0u, State().samplers[13].state & (kMaterialsWrapBits | kMaterialsMipBit));
  PoisonPixel(37);
  wet->Setup();
  wet->Begin(RENDERPASS_WET_SURFACES);
  wet->RenderRecords(&record, &record + 1);
  EXPECT_EQ(master->GetTarget(9).texture, State().samplers[13].texture);
  EXPECT_EQ(master->GetTarget(18).texture, State().samplers[5].texture);
  // c37 takes fresnelPower and then maxReflection from the sheet, even though its render type is
  // fall-off.
  EXPECT_FLOAT_EQ(4.0f, PixelConstant(37)[0]);
  EXPECT_FLOAT_EQ(0.3f, PixelConstant(37)[1]);
  EXPECT_EQ(sheet, wet->GetCache().GetSheet());
  // A record without a sheet is not drawn.
  const RenderRecord bare = RecordOf(Wall(nullptr));
  main->Setup();
  main->Begin(RENDERPASS_OPAQUE);
  main->RenderRecords(&bare, &bare + 1);
  // One draw comes from fall-off and one from wet surface; the bare record adds none.
  EXPECT_EQ(draws + 2, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size());
}

}  // namespace
