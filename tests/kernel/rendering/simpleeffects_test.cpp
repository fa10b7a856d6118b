// The simple and debug effects: their shader requests, the registers and
// render state of each pass and record, and the occluders' second, solid
// drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/rendereffect/redebug.h"
#include "kernel/rendering/rendereffect/resimple.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

uint32_t GreyTexel(int, int) { return 0xFF808080u; }

// These readers unpack the packed state words by bit position, so they must follow any change to
// the packing. In wordA the cull mode takes bits 4 to 7, the alpha reference bits 8 to 15 and the
// fill mode the top two: 0x40002F10 reads as cull 1, alpha reference 47, fill 1.
int FillOf(const GfxRenderState& s) { return static_cast<int>((s.wordA >> 30) & 3); }
int CullOf(const GfxRenderState& s) { return static_cast<int>((s.wordA >> 4) & 0xF); }
int AlphaRefOf(const GfxRenderState& s) { return static_cast<int>((s.wordA >> 8) & 0xFF); }
// In wordB bit 8 is blending, bit 9 the alpha test and bits 19 to 23 the alpha function;
// 0x00380300 reads as both switched on with function 7.
bool BlendOf(const GfxRenderState& s) { return ((s.wordB >> 8) & 1) != 0; }
bool AlphaTestOf(const GfxRenderState& s) { return ((s.wordB >> 9) & 1) != 0; }
int AlphaFuncOf(const GfxRenderState& s) { return static_cast<int>((s.wordB >> 19) & 0x1F); }

class SimpleEffectsTest : public DeferredEffectTest {
protected:
  // Compares all four components, so the padding zeros of a register are checked as strictly as
  // its used values.
  void ExpectVertex(int reg, float x, float y, float z, float w) const {
    const float* v = VertexConstant(reg);
    const float want[4] = {x, y, z, w};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(want[i], v[i], 1e-5f) << "c" << reg << "[" << i << "]";
  }
};

TEST_F(SimpleEffectsTest, TheSimpleEffectRequestsItsThreeShadersInOrder) {
  StartMaster();
  RESimple effect;
  // Asking the device again with the same name and defines must give back the very buffer the
  // effect holds, as pointers are compared here.
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "SimpleLightVS", nullptr, ""), effect.GetVertexShader());
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "SimpleLightVS", {"SKIN"}, ""), effect.GetSkinnedVertexShader());
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "SimpleLightPS", nullptr, ""), effect.GetPixelShader());
  const std::vector<ShaderBuffer*> requested = RequestedShaders({"SimpleLightVS", "SimpleLightPS"});
  // The lists are compared element by element, so an extra, missing or reordered request fails.
  EXPECT_EQ(std::vector<ShaderBuffer*>({effect.GetVertexShader(), effect.GetSkinnedVertexShader(),
                                        effect.GetPixelShader()}),
            requested);
  CompileAndLoadTextures();
  ExpectCompiled(requested);
}

TEST_F(SimpleEffectsTest, PassesBlendOnlyForTheBlendedPassesAndClearTheLightWithoutOne) {
  StartMaster();
  RESimple effect;
  // The alpha is 0 here while register 27 is expected to end in 1, which tells a fixed w from a
  // copied alpha.
  const float ambient[4] = {0.3f, 0.2f, 0.1f, 0.0f};
  gfx->SetAmbientColour(ambient);
  effect.Setup();
  EXPECT_TRUE(AlphaTestOf(gfx->GetPendingState()));
  EXPECT_EQ(7, AlphaFuncOf(gfx->GetPendingState()));
  // Pass 0 comes after two blended passes, so a Begin that could only switch blending on would
  // fail in the last row.
  const struct {
    int pass;
    bool blend;
  } passes[] = {{5, false}, {7, true}, {9, true}, {0, false}};
  for (const auto& p : passes) {
    // Poisoning before each Begin proves that the zeros are written by this pass and are not left
    // over from the one before.
    PoisonVertex(28);
    PoisonVertex(29);
    effect.Begin(p.pass);
    EXPECT_EQ(p.blend, BlendOf(gfx->GetPendingState())) << "pass " << p.pass;
    ExpectVertex(27, 0.3f, 0.2f, 0.1f, 1.0f);
    ExpectVertex(28, 0, 0, 0, 0);
    ExpectVertex(29, 0, 0, 0, 0);
  }
  // With a light its colour x brightness (alpha included).
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 5, 0), 10.0f);
  sun->SetColor(Vector4(1.0f, 0.5f, 0.25f, 1.0f));
  sun->m_brightness = 2.0f;
  effect.SetDirectionalLight(sun, 0);
  EXPECT_EQ(sun, effect.GetLight());
  // The loop left zeros in register 28; without fresh poison, a Begin that cleared it would look
  // the same as one that left it alone.
  PoisonVertex(28);
  effect.Begin(5);
  ExpectVertex(29, 2.0f, 1.0f, 0.5f, 2.0f);
  EXPECT_TRUE(IsPoisonedVertex(28)) << "the direction comes per record";
}

TEST_F(SimpleEffectsTest, ARecordSetsItsRegistersStateAndShaders) {
  StartMaster();
  CompileAndLoadTextures();
  RESimple effect;
  TextureSheet* sheet = MakeTexturedSheet("/textures/grey.bmp", 4, 4, GreyTexel);
  ASSERT_NE(nullptr, sheet);
  TextureSheetValues& values = sheet->MutableValues();
  values.opacity = 0.5f;
  values.uvOffset[0] = 0.25f;
  values.uvOffset[1] = 0.75f;
  RenderInstance* instance = MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), sheet);
  instance->opacity = 0.8f;
  // The object turned a quarter about y and moved to (2, 0, 4).
  Matrix44 world;
  world.MakeLookDirection(Vector(1, 0, 0), Vector(0, 1, 0));
  world.SetTranslation(Vector(2, 0, 4));
  const_cast<PivotTransform*>(instance->transform)->world = world;
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 5, 0), 10.0f);
  Matrix44 down;
  // The up vector is z because the usual y would be parallel to the direction looked along and
  // give no valid orientation.
  down.MakeLookDirection(Vector(0, -1, 0), Vector(0, 0, 1));
  sun->GetTransform().SetLocalOrient(Quat::FromMatrix(down), 16);
  effect.Setup();
  effect.SetDirectionalLight(sun, 0);
  effect.Begin(5);
  // Drops the calls recorded so far, so that the count of one below covers the record's draw
  // alone.
  D3D9Recorder::Get().Clear();
  RenderRecord record = RecordOf(instance);
  // Three different opacities tell their uses apart. The record's 0.6 goes to register 11, while
  // the instance's 0.8 times the sheet's 0.5 scales the alpha reference: 95 x 0.4 = 38.
  record.opacity = 0.6f;
  effect.RenderRecords(&record, &record + 1);
  ASSERT_EQ(1u, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size());
  const GfxRenderState& state = gfx->GetPendingState();
  EXPECT_EQ(sheet->GetTextureBuffer(MAPSLOT_DIFFUSE), state.samplers[0].texture);
  EXPECT_EQ(static_cast<int>(95.0f * (0.8f * 0.5f)), AlphaRefOf(state));
  ExpectMatrix(world * master->GetView().viewProjection, VertexConstant(0), "world x view-projection");
  ExpectMatrix(world, VertexConstant(30), "world");
  ExpectVertex(11, 0.6f, 0, 0, 0);
  ExpectVertex(12, 0.25f, 0.75f, 0, 0);
  // The eye stands at the world origin and register 14 takes it in object space, hence the inverse
  // of the object's world matrix.
  const Vector eye = world.GetInverse().TransformPoint(Vector(0, 0, 0));
  ExpectVertex(14, eye.x, eye.y, eye.z, 0);
  // Straight down in the world is straight down in the turned object too.
  ExpectVertex(28, 0, -1, 0, 0);
  EXPECT_EQ(effect.GetVertexShader(), state.vertexShader);
  EXPECT_EQ(effect.GetPixelShader(), state.pixelShader);
  EXPECT_EQ(RenderEffect::GetBaseCullMode(), CullOf(state));
  // Two-sided sheets draw without culling; a hardware-skinned instance with
  // the skinned vertex stage.
  values.twoSided = 1;
  instances.emplace_back(new SkinnedRIHW(instance->mesh, nullptr, 0, 0, 0));
  RenderInstance* skinned = instances.back().get();
  skinned->sheet = sheet;
  skinned->transform = instance->transform;
  effect.RenderRecord(RecordOf(skinned));
  EXPECT_EQ(1, CullOf(gfx->GetPendingState()));
  EXPECT_EQ(effect.GetSkinnedVertexShader(), gfx->GetPendingState().vertexShader);
}

TEST_F(SimpleEffectsTest, DebugPassesTable) {
  StartMaster();
  REDebug effect;
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "DbgVS", nullptr, ""), effect.GetVertexShader());
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "FixedColorPS", nullptr, ""), effect.GetFixedColourShader());
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "DbgPS", nullptr, ""), effect.GetDebugShader());
  // The pixel colour is compared only in rows with the fixed colour shader, so the debug shader's
  // rows leave it empty.
  const struct {
    int pass;
    ShaderBuffer* pixel;
    float offset;
    int depthMode;  // -1 the restored one
    bool blend;
    int fill;
    int cull;  // -1 the restored one
    float colour[4];
  } table[] = {
      {0, effect.GetFixedColourShader(), -0.0001f, 1, false, 1, 1, {1, 1, 1, 1}},
      {11, effect.GetDebugShader(), -0.0001f, -1, true, 1, -1, {}},
      {12, effect.GetDebugShader(), -0.0001f, -1, false, 1, -1, {}},
      {13, effect.GetDebugShader(), -0.0001f, -1, true, 1, -1, {}},
      {14, effect.GetFixedColourShader(), 0.0f, 1, true, 0, 1, {0, 1, 0, 0.5f}},
  };
  gfx->RestoreRenderStates();
  // A copy, not a reference, because the passes below keep changing the pending state.
  const GfxRenderState restored = gfx->GetPendingState();
  for (const auto& row : table) {
    SCOPED_TRACE(row.pass);
    // Starting from fill 0, a row that expects 1 passes only if Setup or Begin writes it. The
    // state is not restored between rows, so pass 11 must itself bring back the depth and cull
    // modes after pass 0 has set its own.
    gfx->GetPendingState().SetFillMode(0);
    effect.Setup();
    effect.Begin(row.pass);
    const GfxRenderState& state = gfx->GetPendingState();
    EXPECT_EQ(row.pass, effect.GetPass());
    EXPECT_EQ(effect.GetVertexShader(), state.vertexShader);
    EXPECT_EQ(row.pixel, state.pixelShader);
    ExpectVertex(10, row.offset, 0, 0, 0);
    EXPECT_EQ(row.depthMode < 0 ? restored.GetDepthMode() : row.depthMode, state.GetDepthMode());
    EXPECT_EQ(row.blend, BlendOf(state));
    EXPECT_EQ(row.fill, FillOf(state));
    EXPECT_EQ(row.cull < 0 ? CullOf(restored) : row.cull, CullOf(state));
    if (row.pixel == effect.GetFixedColourShader()) {
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(row.colour[i], PixelConstant(0)[i]);
    }
  }
  // Any other pass keeps the registers it finds.
  PoisonVertex(10);
  effect.Begin(7);
  EXPECT_TRUE(IsPoisonedVertex(10));
}

TEST_F(SimpleEffectsTest, OccludersDrawTwiceAndPassElevenOnceWhenSolid) {
  StartMaster();
  REDebug effect;
  RenderInstance* list[2] = {MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), nullptr),
                             MakeInstance(MakeWallMesh(2, -1, 3, 1, 6), nullptr)};
  // Two instances make 2 draws when drawn once and 4 when drawn again. Pass 14 repeats them even
  // over a solid base, pass 11 only over a base of fill 0, and pass 12 not even then. Register 10
  // keeps the last offset written, so -0.001 shows that the second drawing came last and -0.0001
  // that there was none.
  const struct {
    int pass;
    bool wireframeBase;
    size_t draws;
    float lastOffset;
  } cases[] = {{14, false, 4, -0.001f}, {11, false, 2, -0.0001f}, {11, true, 4, -0.001f}, {12, true, 2, -0.0001f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass);
    // The choice depends on the bottom entry of the state stack, not on the pending state, so the
    // case sets it there before Begin.
    gfx->GetStateStack()[0].SetFillMode(c.wireframeBase ? 0 : 1);
    effect.Begin(c.pass);
    D3D9Recorder::Get().Clear();
    effect.RenderPointers(list, list + 2);
    EXPECT_EQ(c.draws, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size());
    ExpectVertex(10, c.lastOffset, 0, 0, 0);
    if (c.draws == 4) {
      EXPECT_EQ(1, FillOf(gfx->GetPendingState())) << "the second drawing is solid";
    }
    if (c.pass == 14) {
      // Expects (0, 1, 0, 0.5), the green of the pass table, still in place after the second
      // drawing.
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(i == 1 ? 1.0f : (i == 3 ? 0.5f : 0.0f), PixelConstant(0)[i]);
    }
  }
  // The last case leaves the base at fill 0, so it is put back to solid.
  gfx->GetStateStack()[0].SetFillMode(1);
  // Register 0 holds the matrix of whichever instance was drawn last, so this also shows that the
  // list is drawn front to back.
  ExpectMatrix(list[1]->transform->world * master->GetView().viewProjection, VertexConstant(0), "last instance");
}

TEST_F(SimpleEffectsTest, TheTableHoldsBothEffects) {
  // The creators are registered before the manager is initialised. The casts check the concrete
  // type, since an entry holding some other effect would not be null either.
  RegisterRenderEffectCreators();
  RenderEffectManager::StaticInitialize();
  RenderEffectManager* manager = RenderEffectManager::GetInstance();
  EXPECT_NE(nullptr, dynamic_cast<RESimple*>(manager->GetEffect(RESimple::kEffectIndex)));
  EXPECT_NE(nullptr, dynamic_cast<REDebug*>(manager->GetEffect(REDebug::kEffectIndex)));
}

// Pixels of the occluder pass: the quad's inside away from its edges (the
// diagonal from (-1, -1) to (1, 1) is one) is the solid second drawing
// alone, green at half alpha over black; beside it nothing is drawn.
TEST_F(SimpleEffectsTest, OccludersShowHalfGreenOverThePicture) {
  StartMaster();
  REDebug effect;
  CompileAndLoadTextures();
  ExpectCompiled({effect.GetVertexShader(), effect.GetFixedColourShader(), effect.GetDebugShader()});
  RenderInstance* occluder = MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), nullptr);
  const float black[4] = {0, 0, 0, 1};
  master->ClearTarget(2, black);
  effect.Begin(RENDERPASS_OCCLUDERS);
  effect.RenderPointers(&occluder, &occluder + 1);
  gfx->ApplyStates(false);
  // The skip comes after the drawing, so the shader checks and draw calls above run even where no
  // pixels can be read.
  if (!Draws()) GTEST_SKIP() << "no GL context";
  // This point is 0.5 from the nearest sides and about 0.7 from the diagonal, well clear of the
  // first drawing's lines, which would blend green a second time.
  const std::pair<int, int> xy = PixelOf(Vector(0.5f, -0.5f, 5));
  const uint32_t inside = Pixel(master->GetTarget(2).texture, xy.first, xy.second);
  EXPECT_NEAR(0, Channel(inside, 2), 2);
  // Full green at alpha 0.5 over black gives 255 x 0.5 = 127.5, and the tolerance of 2 absorbs the
  // rounding.
  EXPECT_NEAR(128, Channel(inside, 1), 2);
  EXPECT_NEAR(0, Channel(inside, 0), 2);
  // The mask drops the top byte, so only the colour channels near the target's corner are compared
  // with the black clear.
  EXPECT_EQ(0u, Pixel(master->GetTarget(2).texture, 2, 2) & 0xFFFFFFu);
}

}  // namespace
