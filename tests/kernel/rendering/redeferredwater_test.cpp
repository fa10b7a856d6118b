// The deferred water effect: its four shaders, what Begin binds and sends,
// the shader, normal map, cube map and constants of each record, and the
// pixels of a water surface over a known refraction image and depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/rendering/rendereffect/redeferredwater.h"
#include "tests/kernel/rendering/cubemapnodekit.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Checks the water effect in two ways. The WaterTest cases draw a pool and read the shaders,
// samplers and constants left in the pending state, which needs no real drawing. The pixel tests
// fill the effect's screen inputs with known contents, draw the pool on the back buffer and
// compare it with the water rule worked out on the CPU; they are skipped when the device only
// records. Sheet values and the shared effects values must be set before the draw, with a master
// Prepare after the effects values change. Begin restores the top of the state stack, so targets
// and viewports are passed in by pushing a state there.
const uint32_t kWrapBits = 3u << 8;
// Both masks apply to a sampler's state word: bits 8 and 9 cleared mean clamping, bit 11 cleared
// means no mipmaps. The tests set them beforehand to prove that Begin or a draw clears them.
const uint32_t kMipBit = 1u << 11;
const int kReflectionsCube = 2;

class WaterTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    water.reset(new REDeferredWater());
    // Requested before the compile step so that it is ready for use. It serves as a foreign shader
    // for Begin to replace, and the pixel tests fill targets with it.
    fixedColour = gfx->GetShader(SHADER_PIXEL, "FixedColorPS", nullptr, "ps_3_0");
    CompileAndLoadTextures();
    cubes.reset(new CubeMapNodeKit(*textures));
  }
  void TearDown() override {
    water.reset();
    cubes.reset();
    DeferredEffectTest::TearDown();
  }
  TextureSheet* WaterSheet() {
    TextureSheet* sheet = MakeSheet();
    sheet->SetRenderType(RENDERTYPE_WATER);
    return sheet;
  }
  // A pool of water at height -1 in front of the eye.
  RenderInstance* Pool(Entity* sheet) { return MakeInstance(MakeFloorMesh(-6, 2, 6, 12, -1), sheet); }
  // There is no Setup here: Begin alone has to put the state in order. Callers inspect the pending
  // state and constants after End.
  void Draw(RenderInstance* instance) {
    const RenderRecord record = RecordOf(instance);
    water->Begin(RENDERPASS_OPAQUE);
    water->RenderRecords(&record, &record + 1);
    water->End();
  }
  void ExpectConstant(const float* actual, std::initializer_list<float> expected, const char* what) const {
    int i = 0;
    // Compares as many components as are listed. The index has already moved on when the message
    // is built, hence i - 1.
    for (float e : expected) EXPECT_FLOAT_EQ(e, actual[i++]) << what << " " << i - 1;
  }
  const GfxRenderState& State() const { return gfx->GetPendingState(); }

  std::unique_ptr<REDeferredWater> water;
  ShaderBuffer* fixedColour = nullptr;
  std::unique_ptr<CubeMapNodeKit> cubes;
};

TEST_F(WaterTest, FourShadersInRequestOrder) {
  // Taken before the GetShader calls below, so a shader the effect never asked for cannot slip
  // into the list through the test's own requests.
  const std::vector<ShaderBuffer*> requested = RequestedShaders({"DeferredWaterVS", "DeferredWaterPS"});
  const std::vector<ShaderBuffer*> expected = {
      gfx->GetShader(SHADER_VERTEX, "DeferredWaterVS", nullptr, "vs_3_0"),
      gfx->GetShader(SHADER_PIXEL, "DeferredWaterPS", nullptr, "ps_3_0"),
      gfx->GetShader(SHADER_PIXEL, "DeferredWaterPS", {"CUBEMAP_REFLECTION"}, "ps_3_0"),
      gfx->GetShader(SHADER_PIXEL, "DeferredWaterPS", {"PLANE_REFLECTION"}, "ps_3_0")};
  EXPECT_EQ(expected, requested);
  EXPECT_EQ(expected, (std::vector<ShaderBuffer*>{water->GetVertexShader(), water->GetPlainPixelShader(),
                                                  water->GetCubePixelShader(), water->GetPlanePixelShader()}));
  ExpectCompiled(requested);
}

TEST_F(WaterTest, BeginSendsFogTexelsEyeAndAmbientAndBindsTheScreenInputs) {
  DeferredRA* pipe = DeferredRA::GetInstance();
  ASSERT_NE(nullptr, pipe);
  // The two light tables belong to the pipe's light manager, not to the master, and are expected
  // on samplers 10 and 11.
  const DeferredLightManager* lights = pipe->GetLightManager();
  master->GetView().eye = Vector4(1, 2, 3, 1);
  const float ambient[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  gfx->SetAmbientColour(ambient);
  effects.values.fogColor = Vector4(0.25f, 0.5f, 0.75f, 1.0f);
  effects.values.fogBegin = 10.0f;
  effects.values.fogEnd = 30.0f;
  // The range is the fog end and one over the fog's length: 10 to 30 gives 30 and 1 / 20 = 0.05.
  // Without fog the end is the largest float, which no distance reaches, and the colour is black.
  // An inactive effect counts as no fog even if its fog flag is set.
  struct Case {
    const char* what;
    bool active, fog;
    float colour[3], range[2];
  } cases[] = {{"fog on", true, true, {0.25f, 0.5f, 0.75f}, {30.0f, 0.05f}},
               {"fog off", true, false, {0, 0, 0}, {3.4028235e38f, 1.0f}},
               {"no GFX effect", false, true, {0, 0, 0}, {3.4028235e38f, 1.0f}}};
  for (const Case& c : cases) {
    effects.active = c.active;
    effects.values.fog = c.fog;
    master->Prepare();
    // Whatever an earlier effect left is undone.
    gfx->GetPendingState().SetPixelShader(fixedColour);
    // Sampler 3 is dirtied before each Begin; the binding table below expects these bits cleared
    // again.
    gfx->GetPendingState().samplers[3].state |= kWrapBits | kMipBit;
    water->Begin(RENDERPASS_OPAQUE);
    ExpectConstant(PixelConstant(36), {c.colour[0], c.colour[1], c.colour[2], 0.0f}, c.what);
    ExpectConstant(PixelConstant(37), {c.range[0], c.range[1], 0.0f, 0.0f}, c.what);
    EXPECT_EQ(water->GetVertexShader(), State().vertexShader) << c.what;
    EXPECT_NE(fixedColour, State().pixelShader) << c.what;
  }
  // Size of one texel in x and y, then half a texel.
  ExpectConstant(PixelConstant(0), {1.0f / kWidth, 1.0f / kHeight, 0.5f / kWidth, 0.5f / kHeight}, "c0");
  // No viewport: the whole target's texel constant.
  ExpectConstant(PixelConstant(21), {1.0f / kWidth, 1.0f / kHeight, 0.5f / kWidth, 0.5f / kHeight}, "c21");
  // The eye's fourth component is 1 in the view but must be sent as 0.
  ExpectConstant(PixelConstant(35), {1.0f, 2.0f, 3.0f, 0.0f}, "c35");
  ExpectConstant(PixelConstant(8), {0.1f, 0.2f, 0.3f, 1.0f}, "c8");
  // The mask limits the check to the bits that matter for that sampler; bits outside it may have
  // any value and do not fail the test.
  struct Binding {
    int sampler;
    TextureBuffer* texture;
    uint32_t mask, bits;  // the state bits under mask
  } bindings[] = {
      {3, master->GetTarget(9).texture, kWrapBits | kMipBit, 0},
      {4, master->GetTarget(7).texture, kWrapBits | kMipBit, 0},
      {13, master->GetTarget(8).texture, 0xFFu | kWrapBits, 0},
      {8, master->GetTarget(4).texture, 0xFFu | kWrapBits | kMipBit, 0},
      {9, master->GetTarget(5).texture, 0xFFu | kWrapBits | kMipBit, 0},
      {10, lights->GetLightPositionTable(), 0xFFu | kWrapBits | kMipBit, 0},
      {11, lights->GetLightColorTable(), 0xFFu | kWrapBits | kMipBit, 0},
  };
  for (const Binding& b : bindings) {
    // Checked on its own because two null pointers would pass the comparison that follows.
    EXPECT_NE(nullptr, b.texture) << b.sampler;
    EXPECT_EQ(b.texture, State().samplers[b.sampler].texture) << b.sampler;
    EXPECT_EQ(b.bits, State().samplers[b.sampler].state & b.mask) << b.sampler;
  }
  EXPECT_EQ(1u, State().samplers[1].state & 0xFFu);
}

TEST_F(WaterTest, TheEffectiveReflectionTypePicksThePixelShaderAndOnlyCubesLookForACubeMap) {
  TextureBuffer* cube = cubes->Add(Vector(0, 0, 0));
  ASSERT_NE(nullptr, cube);
  // Option 0 turns reflections off for both types, option 1 lets the sheet's own type stand, and
  // option 2 turns a plane into a cube. Type 1 under option 2 therefore draws the cube shader and
  // looks up a cube map.
  struct Case {
    int reflectionType, option;
    ShaderBuffer* shader;
    bool cube;
  } cases[] = {
      {0, 1, water->GetPlainPixelShader(), false},        {1, 1, water->GetPlanePixelShader(), false},
      {2, 1, water->GetCubePixelShader(), true},          {1, kReflectionsCube, water->GetCubePixelShader(), true},
      {2, kReflectionsCube, water->GetCubePixelShader(), true}, {1, 0, water->GetPlainPixelShader(), false},
      {2, 0, water->GetPlainPixelShader(), false},
  };
  for (const Case& c : cases) {
    options.reflections = c.option;
    TextureSheet* sheet = WaterSheet();
    sheet->MutableValues().reflectionType = c.reflectionType;
    // Emptied for each case, so a cube map bound by an earlier case cannot pass for one bound by
    // this draw.
    gfx->GetPendingState().samplers[6].texture = nullptr;
    Draw(Pool(sheet));
    EXPECT_EQ(c.shader, State().pixelShader) << c.reflectionType << " under " << c.option;
    EXPECT_EQ(c.cube ? cube : nullptr, State().samplers[6].texture) << c.reflectionType << " under " << c.option;
  }
}

TEST_F(WaterTest, TheNormalTypeChoosesWavesOrRainDropNormals) {
  TextureSheet* textured = MakeTexturedSheet("/textures/water.bmp", 4, 4, [](int, int) { return 0xFF204060u; });
  ASSERT_NE(nullptr, textured);
  // Type 1 alone takes target 20; types 0 and 2 both fall to target 18.
  struct Case {
    int normalType, entry;
  } cases[] = {{1, 20}, {0, 18}, {2, 18}};
  for (const Case& c : cases) {
    // The same sheet is changed between draws, so its values have to be read anew on each one.
    textured->MutableValues().waterNormalType = c.normalType;
    Draw(Pool(textured));
    EXPECT_EQ(master->GetTarget(c.entry).texture, State().samplers[1].texture) << c.normalType;
    EXPECT_EQ(1u, State().samplers[1].state & 0xFFu) << c.normalType;
  }
  // Makes sure the texture was really loaded; otherwise the next comparison could match null with
  // null.
  EXPECT_NE(nullptr, textured->GetTextureBuffer(MAPSLOT_DIFFUSE));
  EXPECT_EQ(textured->GetTextureBuffer(MAPSLOT_DIFFUSE), State().samplers[2].texture);
}

TEST_F(WaterTest, ACubeMapFoundGivesTheReflectionFactorAndNoneGivesNothing) {
  TextureSheet* sheet = WaterSheet();
  sheet->MutableValues().reflectionType = 2;
  sheet->MutableValues().reflectionLightFactor = 0.6f;
  RenderInstance* pool = Pool(sheet);
  // The pool was the last instance made, so the last transform is its own. Moving it off the
  // origin shows which point the lookup uses.
  transforms.back()->world.MakeTranslation(3, 4, 5);
  Draw(pool);
  // The sheet asks for a factor of 0.6, but with no cube map to be found the register must be 0,
  // or the shader would weigh in a reflection that is not there.
  ExpectConstant(PixelConstant(11), {0, 0, 0, 0}, "no cube");
  EXPECT_EQ(nullptr, State().samplers[6].texture);
  // Looked up at the world's translation.
  TextureBuffer* cube = cubes->AddWithNeighbours(Vector(3, 4, 5));
  ASSERT_NE(nullptr, cube);
  Draw(pool);
  ExpectConstant(PixelConstant(11), {0.6f, 0, 0, 0}, "cube");
  EXPECT_EQ(cube, State().samplers[6].texture);
  // A plane sheet after it clears the factor and leaves sampler 6 as it was.
  TextureSheet* plane = WaterSheet();
  plane->MutableValues().reflectionType = 1;
  // Both records go through one Begin, cube sheet first, so the plane sheet has to clear the
  // factor the first one sent.
  const RenderRecord records[2] = {RecordOf(pool), RecordOf(Pool(plane))};
  // Emptied after the earlier draw, so finding the cube map here again proves that this pass bound
  // it.
  gfx->GetPendingState().samplers[6].texture = nullptr;
  water->Begin(RENDERPASS_OPAQUE);
  water->RenderRecords(records, records + 2);
  ExpectConstant(PixelConstant(11), {0, 0, 0, 0}, "plane");
  EXPECT_EQ(cube, State().samplers[6].texture);
  EXPECT_EQ(water->GetPlanePixelShader(), State().pixelShader);
  // Both records drew with the cube map: the first bound it again.
  const std::vector<const void*> bound = TexturesAtDraws(6);
  ASSERT_LE(2u, bound.size());
  // Reads what the device had on sampler 6 at the last two draws, which the final pending state
  // alone could not show for the first record.
  EXPECT_EQ(cube->GetDeviceTexture(), bound[bound.size() - 2]);
  EXPECT_EQ(cube->GetDeviceTexture(), bound.back());
}

TEST_F(WaterTest, DepthFadeSendsTheFogPowerClampedToZeroToOne) {
  // The flag is 1 or -1, not 1 or 0. The power is clamped at both ends, 1.5 to 1 and -0.2 to 0,
  // and it is sent even with the fade off, as 0.7 in the last case.
  struct Case {
    uint8_t useFade;
    float power, sentFlag, sentPower;
  } cases[] = {{1, 1.5f, 1.0f, 1.0f}, {1, -0.2f, 1.0f, 0.0f}, {1, 0.4f, 1.0f, 0.4f}, {0, 0.7f, -1.0f, 0.7f}};
  for (const Case& c : cases) {
    TextureSheet* sheet = WaterSheet();
    TextureSheetValues& v = sheet->MutableValues();
    v.useWaterDepthFade = c.useFade;
    v.depthFogPower = c.power;
    v.depthFadeScale = 0.3f;
    v.waterEffectFadeRange = 0.15f;
    Draw(Pool(sheet));
    ExpectConstant(PixelConstant(20), {c.sentFlag, c.sentPower, 0.3f, 0.15f}, "c20");
  }
}

TEST_F(WaterTest, SheetValuesAndTransformsGoToTheirRegisters) {
  TextureSheet* sheet = WaterSheet();
  TextureSheetValues& v = sheet->MutableValues();
  // Almost every component gets a different value, so a swapped register or component shows up as
  // a wrong number.
  v.glassThickness = 0.5f, v.fresnelPower = 3.0f, v.maxReflection = 0.7f;
  v.reflectionLightFactor = 0.4f, v.reflectionBumpPower = 0.05f, v.refractionBumpPower = 0.03f;
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.6f};
  for (int i = 0; i < 4; ++i) v.materialColor[i] = colour[i];
  v.specularSize = 20.0f, v.specularPower = 0.8f;
  const float uv[4] = {0.25f, 0.5f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) v.uvOffset[i] = uv[i];
  RenderInstance* pool = Pool(sheet);
  // A reference to the pool's transform; changes to it take effect at the next draw.
  Matrix44& world = transforms.back()->world;
  world.MakeTranslation(1, 2, 3);
  master->GetView().eye = Vector4(0, 0, -1, 1);
  // The view matrix matches the eye: moving the world by +1 in z brings an eye at z = -1 to the
  // origin.
  Matrix44 shifted;
  shifted.MakeTranslation(0, 0, 1);
  master->GetView().SetView(shifted);
  gfx->GetPendingState().samplers[5].state |= kWrapBits | kMipBit;
  // Counted before the draw because the log also holds earlier calls; one record must add exactly
  // one indexed draw.
  const size_t draws = CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size();
  Draw(pool);
  EXPECT_EQ(draws + 1, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size());
  ExpectConstant(PixelConstant(1), {0.5f, 3.0f, 0.7f, 0.0f}, "c1");
  ExpectConstant(PixelConstant(2), {0.4f, 0.05f, 0.03f, 0.0f}, "c2");
  ExpectConstant(PixelConstant(3), {0.1f, 0.2f, 0.3f, 0.6f}, "c3");
  ExpectConstant(PixelConstant(12), {20.0f, 0.8f, 0.0f, 0.0f}, "c12");
  ExpectConstant(VertexConstant(16), {0.25f, 0.5f, 0.0f, 0.0f}, "VS c16");
  // The eye in the pool's own space. For a pure translation that is a subtraction: (0, 0, -1) -
  // (1, 2, 3) = (-1, -2, -4).
  ExpectConstant(VertexConstant(17), {-1.0f, -2.0f, -4.0f, 0.0f}, "VS c17");
  const RenderView& view = master->GetView();
  // Vectors are multiplied from the left, so the world matrix comes first in the product.
  ExpectMatrix(world * view.viewProjection, VertexConstant(0), "VS c0");
  ExpectMatrix(world * view.viewMatrix, VertexConstant(4), "VS c4");
  ExpectMatrix(world, VertexConstant(8), "VS c8");
  ExpectMatrix(world, PixelConstant(13), "PS c13");
  EXPECT_EQ(sheet->GetGradientTexture(), State().samplers[5].texture);
  EXPECT_EQ(1u, State().samplers[5].state & (0xFFu | kWrapBits | kMipBit));
}

// Vertex register 17 is the point the world takes to the eye, whatever
// the world's rotation, scale and shear.
TEST_F(WaterTest, TheObjectSpaceEyeIsWhereTheWorldPutsTheEye) {
  RenderInstance* pool = Pool(WaterSheet());
  Matrix44& world = transforms.back()->world;
  Matrix44 scale, rotation, translation, shear;
  scale.MakeScale(2.0f, 0.5f, 3.0f);
  rotation.MakeRotationY(0.5f);
  translation.MakeTranslation(1.0f, 2.0f, 3.0f);
  shear.m[4] = 0.7f;  // y adds to x
  // A shortcut such as the transposed rotation would pass for a plain turn, but not for uneven
  // scale or shear, which need a true inverse.
  const struct Case {
    const char* what;
    Matrix44 world;
  } cases[] = {{"scaled, turned and moved", scale * rotation * translation},
               {"sheared and moved", shear * translation},
               {"turned about x and z", [] {
                  Matrix44 x, z;
                  x.MakeRotationX(1.1f);
                  z.MakeRotationZ(-0.4f);
                  return x * z;
                }()}};
  master->GetView().eye = Vector4(-3.0f, 4.0f, -5.0f, 1.0f);
  for (const Case& c : cases) {
    world = c.world;
    Draw(pool);
    const float* e = VertexConstant(17);
    // The check goes forward: the register's point is taken through the world matrix and must land
    // on the real eye. That way the test needs no inverse of its own.
    const Vector back = world.TransformPoint(Vector(e[0], e[1], e[2]));
    EXPECT_NEAR(-3.0f, back.x, 1e-4f) << c.what;
    EXPECT_NEAR(4.0f, back.y, 1e-4f) << c.what;
    EXPECT_NEAR(-5.0f, back.z, 1e-4f) << c.what;
    EXPECT_EQ(0.0f, e[3]) << c.what;
  }
}

// Pixels: a pool at height -1 over a refraction image of one colour and a
// refraction depth of one value, flat normals, no positional lights.
class WaterPixelsTest : public WaterTest {
protected:
  void SetUp() override {
    WaterTest::SetUp();
    // The skip comes after the base SetUp, so TearDown finds the objects it releases. It leaves
    // this function only, and a derived SetUp has to ask IsSkipped itself.
    if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
    const float zero[4] = {0, 0, 0, 0}, flat[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    // Targets 4 and 5 are the inputs on samplers 8 and 9; zeros there keep leftovers of earlier
    // drawing out of the expected colours.
    master->ClearTarget(4, zero);
    master->ClearTarget(5, zero);
    master->ClearTarget(18, flat);
    master->ClearTarget(7, kRefraction);
    master->ClearTarget(9, kReflection);
    gfx->SetAmbientColour(kAmbient);
  }
  // Entry 8 holds one view depth (a clear colour would stop at 1).
  void FillDepth(float depth) {
    const RenderTargetEntry& target = master->GetTarget(8);
    // Starts from restored states so that blending, tests or masks left by a draw cannot alter the
    // stored depth.
    gfx->RestoreRenderStates();
    GfxRenderState& state = gfx->GetPendingState();
    state.renderTargets[0] = target.surface;
    state.depthStencil = nullptr;
    state.viewport = nullptr;
    state.SetDepthMode(1);
    state.SetVertexShader(RenderEffect::GetDummyVertexShader());
    state.SetPixelShader(fixedColour);
    // Targets and viewport were written straight into the state, so the device is told that it
    // changed.
    gfx->MarkDirty();
    const float value[4] = {depth, depth, depth, depth};
    // Pixel register 0 is the colour that the fixed colour shader writes, here the depth in all
    // four channels.
    gfx->SetPixelShaderConstant(0, value);
    RenderEffect::DrawScreenQuad(target.texture->GetWidth(), target.texture->GetHeight());
    // The quad was drawn on the surface, while the water samples the texture, so the result has to
    // be copied over.
    gfx->ResolveToTexture(target.texture, 0, nullptr, false);
  }
  void DrawOnBackBuffer(RenderInstance* pool) {
    ClearBackBuffer();
    // Prepare picks up the effect values the test has just set, and must come before the state is
    // pushed.
    master->Prepare();
    // As the pipe does: its target on the state stack, which Begin restores.
    vec<GfxRenderState>& stack = gfx->GetStateStack();
    stack.PushBack(gfx->GetPendingState());
    Draw(pool);
    // Takes off the state pushed above, so repeated draws leave the stack as they found it.
    stack.Erase(stack.Count() - 1);
  }
  uint32_t BackBufferPixel(int x, int y) const {
    IDirect3DSurface9* picture = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
    return picture->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  }
  // The point of the plane y = height under pixel (x, y), whose centre lies
  // at the whole screen coordinate (x, y) as the device has it.
  Vector PlanePointAt(int x, int y, float height) const {
    const Matrix44 inverse = master->GetView().viewProjection.GetInverse();
    const float nx = static_cast<float>(x) / kWidth * 2.0f - 1.0f, ny = 1.0f - static_cast<float>(y) / kHeight * 2.0f;
    // Takes the pixel back to two world points on its line of sight, one at depth 0 and one at
    // depth 1; the divide by w below undoes the projection.
    const Vector4 a = inverse.Transform(Vector4(nx, ny, 0.0f, 1.0f)), b = inverse.Transform(Vector4(nx, ny, 1.0f, 1.0f));
    const Vector pa(a.x / a.w, a.y / a.w, a.z / a.w), pb(b.x / b.w, b.y / b.w, b.z / b.w);
    // The share of the way from the first point to the second at which the line meets the height.
    // It needs a line that is not level, as pb.y - pa.y would then be zero.
    const float t = (height - pa.y) / (pb.y - pa.y);
    return Vector(pa.x + t * (pb.x - pa.x), pa.y + t * (pb.y - pa.y), pa.z + t * (pb.z - pa.z));
  }
  // Rounds to what an 8-bit channel can hold: 0.5 becomes 128 / 255, about 0.502. Values read from
  // targets go through it, shader constants do not.
  static float Byte(float value) { return std::lround(value * 255.0f) / 255.0f; }
  struct Water {
    float colour[3];
    float power, scale;
    bool fade, plane;
  };
  // The water rule of DeferredWaterPS for these inputs at world point p
  // (the eye at the origin, view depth = z).
  void Expected(const Water& w, const Vector& p, float depth, float out[3]) const {
    // The flat normal map's texel (128, 128, 255) tilts the normal a little.
    const float b = Byte(0.5f) * 2.0f - 1.0f;
    // With b = 1 / 255 the unscaled normal is (b, 1, b), the map's third channel pointing up in
    // the world; this is its length.
    const float nl = std::sqrt(2.0f * b * b + 1.0f);
    const Vector n(b / nl, 1.0f / nl, b / nl);
    const float el = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // The cosine between the normal and the direction back to the eye. As the eye is the origin, p
    // itself is the line of sight.
    const float nv = std::max(0.0f, std::min(1.0f, -(n.x * p.x + n.y * p.y + n.z * p.z) / el));
    // The reflection grows towards grazing angles and is capped: nv = 0.5 gives 0.25, nv = 0.1
    // gives 0.81 and so 0.6.
    const float fresnel = std::min(std::pow(1.0f - nv, kFresnelPower), kMaxReflection);
    // The fade follows the distance in view depth between surface and ground. With depth 9, z 4,
    // scale 0.15 and power 0.8 it is 5 * 0.15 * 0.8 = 0.6. Ground nearer than the surface counts
    // as 0.
    const float fade = w.fade ? w.power * std::max(0.0f, std::min(1.0f, std::max(depth - p.z, 0.0f) * w.scale)) : 0.0f;
    const GfxEffectValues& fog = effects.values;
    // Fog is measured along the line of sight, not by view depth: from 0 to 20, a point 5 away
    // gets 1 - 15 / 20 = 0.25.
    const float fogAmount =
        fog.fog ? 1.0f - std::max(0.0f, std::min(1.0f, (fog.fogEnd - el) / (fog.fogEnd - fog.fogBegin))) : 0.0f;
    for (int c = 0; c < 3; ++c) {
      // The order matters because each step blends over the result of the one before: tinted
      // refraction, fade to the lit water colour, reflection, and fog over all of it.
      float v = Byte(kRefraction[c]) * w.colour[c];
      v += (w.colour[c] * kAmbient[c] - v) * fade;
      if (w.plane) v += (Byte(kReflection[c]) - v) * fresnel;
      const float fogColour = c == 0 ? fog.fogColor.x : c == 1 ? fog.fogColor.y : fog.fogColor.z;
      out[c] = v + (fogColour - v) * fogAmount;
    }
  }
  // Carries the same numbers into a sheet that Expected uses on the CPU; a new field in Water has
  // to be added in both places.
  RenderInstance* PoolOf(const Water& w) {
    TextureSheet* sheet = WaterSheet();
    TextureSheetValues& v = sheet->MutableValues();
    for (int c = 0; c < 3; ++c) v.materialColor[c] = w.colour[c];
    v.useWaterDepthFade = w.fade ? 1 : 0;
    v.depthFogPower = w.power;
    v.depthFadeScale = w.scale;
    v.reflectionType = w.plane ? 1 : 0;
    v.fresnelPower = kFresnelPower;
    v.maxReflection = kMaxReflection;
    return Pool(sheet);
  }

  static constexpr float kRefraction[4] = {0.8f, 0.6f, 0.4f, 1.0f};
  static constexpr float kReflection[4] = {0.2f, 0.9f, 0.5f, 1.0f};
  static constexpr float kAmbient[4] = {0.9f, 1.0f, 0.8f, 1.0f};
  static constexpr float kFresnelPower = 2.0f;
  static constexpr float kMaxReflection = 0.6f;
};

// Before C++17 a static constexpr array needs a definition outside the class once it is used by
// address, as when it is passed to ClearTarget.
constexpr float WaterPixelsTest::kRefraction[4];
constexpr float WaterPixelsTest::kReflection[4];
constexpr float WaterPixelsTest::kAmbient[4];

// The pixels of the pool that the tests read: from near the bottom edge of
// the picture (z about 2.6) to the far end (z about 10).
const int kPoolPixels[][2] = {{64, 64}, {40, 56}, {90, 50}, {64, 44}, {40, 46}};

TEST_F(WaterPixelsTest, WaterOverAKnownRefractionFollowsTheWaterRule) {
  // Lies within the pool's range of z, so the farthest pixels have their ground in front of the
  // surface and test the clamp to 0 as well.
  const float depth = 9.0f;
  FillDepth(depth);
  effects.values.fogColor = Vector4(0.1f, 0.3f, 0.2f, 1.0f);
  effects.values.fogBegin = 0.0f;
  effects.values.fogEnd = 20.0f;
  // The cases build on one another, adding the fade, the reflection and the fog in turn, so the
  // first one to fail points at the step that is wrong.
  struct Case {
    const char* what;
    Water water;
    bool fog;
  } cases[] = {
      {"tinted refraction", {{0.3f, 0.7f, 0.9f}, 1.0f, 0.1f, false, false}, false},
      {"depth fade", {{0.3f, 0.7f, 0.9f}, 0.8f, 0.15f, true, false}, false},
      {"planar reflection", {{0.5f, 0.4f, 1.0f}, 1.0f, 0.2f, true, true}, false},
      {"fog", {{0.3f, 0.7f, 0.9f}, 0.8f, 0.15f, true, true}, true},
  };
  for (const Case& c : cases) {
    effects.active = c.fog;
    effects.values.fog = c.fog;
    DrawOnBackBuffer(PoolOf(c.water));
    for (const auto& xy : kPoolPixels) {
      const Vector p = PlanePointAt(xy[0], xy[1], -1.0f);
      // Guards the test itself: the pixel must show the pool, which spans x from -6 to 6 and z
      // from 2 to 12, or the rule would not apply to it.
      ASSERT_TRUE(p.z > 2.0f && p.z < 12.0f && std::fabs(p.x) < 6.0f) << xy[0] << "," << xy[1];
      float expected[3];
      Expected(c.water, p, depth, expected);
      EXPECT_TRUE(Near(BackBufferPixel(xy[0], xy[1]), expected, 3)) << c.what << " at " << xy[0] << "," << xy[1];
    }
  }
  // Above the pool's far end nothing was drawn.
  EXPECT_EQ(0u, BackBufferPixel(64, 10) & 0xFFFFFFu);
}

TEST_F(WaterPixelsTest, DeeperWaterShowsMoreWaterColour) {
  const Water w = {{0.6f, 0.8f, 0.9f}, 1.0f, 0.12f, true, false};
  std::vector<uint32_t> shallow, deep;
  // At ground depth 6 the far pixels have no water depth at all, while 14 lies behind the whole
  // pool, so the fade differs at every tested pixel.
  for (float depth : {6.0f, 14.0f}) {
    FillDepth(depth);
    DrawOnBackBuffer(PoolOf(w));
    for (const auto& xy : kPoolPixels) (depth < 10.0f ? shallow : deep).push_back(BackBufferPixel(xy[0], xy[1]));
  }
  for (size_t i = 0; i < shallow.size(); ++i) {
    // Each channel is nearer the water's colour (times the ambient) in the
    // deeper water, by more than the tolerance of the rule.
    for (int c = 0; c < 3; ++c) {
      const float target = w.colour[c] * kAmbient[c] * 255.0f;
      // The margin of 4 exceeds the tolerance of 3 in the rule test, so rounding cannot pass for a
      // difference. Pixel channels are numbered from the other end than the colour arrays, hence 2
      // - c.
      EXPECT_LT(std::fabs(Channel(deep[i], 2 - c) - target) + 4.0f, std::fabs(Channel(shallow[i], 2 - c) - target))
          << kPoolPixels[i][0] << "," << kPoolPixels[i][1] << " channel " << c;
    }
  }
}

// An effect before the water that leaves, on the device, every state that
// would hide a pool: no colour writes, alpha and stencil tests that never
// pass, a depth test that never passes, a blend that keeps the target, a
// one-pixel viewport, wrapping mipmapped screen inputs, the reflection
// image where the refraction belongs, and vertex registers 0-3 (the
// pool's transform) sent past the constant cache as the grass cells do.
class WaterAfterAnotherEffectTest : public WaterPixelsTest {
protected:
  void SetUp() override {
    WaterPixelsTest::SetUp();
    // The skip in the base SetUp ended just that function, so without this check the set-up would
    // carry on for a test that is not going to run.
    if (IsSkipped()) return;
    elsewhere = master->GetTarget(2).surface;  // the scene colour, as large as the picture
    ASSERT_NE(nullptr, elsewhere);
  }
  // A null target stands for the back buffer. The target is set before the push because Begin goes
  // back to the state on the stack, not to the pending one.
  void DrawWith(SurfaceBuffer* target, RenderInstance* pool) {
    vec<GfxRenderState>& stack = gfx->GetStateStack();
    gfx->RestoreRenderStates();
    gfx->GetPendingState().renderTargets[0] = target;
    stack.PushBack(gfx->GetPendingState());
    Draw(pool);
    stack.Erase(stack.Count() - 1);
  }
  void DrawTheHidingEffect() {
    // Static because the state keeps a pointer to the viewport, which has to stay valid after this
    // function returns.
    static GfxViewport corner = {0, 0, 1, 1};
    gfx->RestoreRenderStates();
    GfxRenderState& s = gfx->GetPendingState();
    s.SetColorWriteMask(0);
    s.SetAlphaTestEnable(true);
    s.SetAlphaFunc(1);  // never
    s.SetStencilEnable(true, false);
    s.SetStencilOps(1, 1, 1, 1);  // never, keep
    s.SetDepthMode(0);
    s.SetDepthFunc(1);  // never
    s.SetAlphaBlendEnable(true);
    s.SetBlendFunc(1, 2);  // zero, one
    s.viewport = &corner;
    s.samplers[3].state |= kWrapBits | kMipBit;
    s.samplers[4].texture = master->GetTarget(9).texture;
    s.samplers[4].state |= kWrapBits | kMipBit;
    s.SetVertexShader(RenderEffect::GetDummyVertexShader());
    s.SetPixelShader(fixedColour);
    gfx->MarkDirty();
    const float white[4] = {1, 1, 1, 1};
    gfx->SetPixelShaderConstant(0, white);
    const float zeros[16] = {};
    // Zeros go to the device behind the cache's back; a pool drawn with them would collapse to a
    // point.
    gfx->SendVertexShaderConstantsUncached(0, zeros, 4);
    // The cache still remembers the pool's transform from the first draw. Overwriting its copy
    // with a byte pattern makes the next send differ, so it reaches the device instead of being
    // dropped as unchanged.
    gfx->FillVertexConstantCache(0, 4, 0xCD);
    // The draw is what carries the pending states to the device; setting them alone would leave
    // nothing there to undo.
    RenderEffect::DrawScreenQuad(kWidth, kHeight);
  }
  SurfaceBuffer* elsewhere = nullptr;
};

TEST_F(WaterAfterAnotherEffectTest, WhatTheEffectBeforeLeftOnTheDeviceDoesNotShow) {
  const float depth = 9.0f;
  FillDepth(depth);
  effects.active = false;
  effects.values.fog = false;
  const Water w = {{0.3f, 0.7f, 0.9f}, 0.8f, 0.15f, true, true};
  RenderInstance* pool = PoolOf(w);
  master->Prepare();
  ClearBackBuffer();
  // Drawn once elsewhere: the caches hold the pool's states and registers.
  DrawWith(elsewhere, pool);
  DrawTheHidingEffect();
  // The same pool with the same values as the first draw, so any state or register wrongly taken
  // as already set would show in the picture.
  DrawWith(nullptr, pool);
  for (const auto& xy : kPoolPixels) {
    float expected[3];
    Expected(w, PlanePointAt(xy[0], xy[1], -1.0f), depth, expected);
    EXPECT_TRUE(Near(BackBufferPixel(xy[0], xy[1]), expected, 3)) << xy[0] << "," << xy[1];
  }
  // What the restore brought back is what the device holds.
  const GfxRenderState& base = gfx->GetStateStack().Back();
  const IDirect3DDevice9* device = gfx->GetDevice();
  // The fields are unpacked from the state words: the colour mask is the low four bits of wordA,
  // the depth function its bits 19 to 23, and alpha test and blending are bits 9 and 8 of wordB.
  EXPECT_EQ(base.wordA & 0xFu, device->GetRenderStateValue(D3DRS_COLORWRITEENABLE));
  EXPECT_EQ((base.wordB >> 9) & 1u, device->GetRenderStateValue(D3DRS_ALPHATESTENABLE));
  EXPECT_EQ(base.stencil1 & 1u, device->GetRenderStateValue(D3DRS_STENCILENABLE));
  EXPECT_EQ((base.wordB >> 8) & 1u, device->GetRenderStateValue(D3DRS_ALPHABLENDENABLE));
  EXPECT_EQ((base.wordA >> 19) & 0x1Fu, device->GetRenderStateValue(D3DRS_ZFUNC));
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), device->GetSamplerStateValue(3, D3DSAMP_ADDRESSU));
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_NONE), device->GetSamplerStateValue(4, D3DSAMP_MIPFILTER));
  // The hiding effect had put the reflection image on sampler 4; the refraction must be back
  // there.
  EXPECT_EQ(master->GetTarget(7).texture->GetDeviceTexture(), device->GetBoundTexture(4));
  EXPECT_EQ(static_cast<DWORD>(kWidth), device->GetViewport().Width);
}

// Drawn into a view that is only part of the target (a half or a quarter of
// a split screen), every pixel of the pool reads the refraction and the
// planar reflection at the pixel it lands on, not where its position across
// the view would fall across the whole screen; nothing lands outside the
// view.
TEST_F(WaterPixelsTest, InAViewportThePoolReadsItsScreenInputsWhereItDraws) {
  const int cell = 4;
  // The two inputs get different patterns of 4-pixel cells, so both a wrong place and a wrong
  // image change the colour read.
  FillTargetCells(7, cell, CellColour);
  FillTargetCells(9, cell, OtherCellColour);
  FillDepth(9.0f);
  effects.active = false;
  effects.values.fog = false;
  GfxViewport right = {kWidth / 2, 0, kWidth / 2, kHeight};
  GfxViewport quarter = {kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2};
  const float colour[3] = {0.5f, 0.75f, 1.0f};
  const struct {
    const char* what;
    GfxViewport* view;
    bool plane;
  } cases[] = {{"right half, refraction", &right, false},
               {"right half, reflection", &right, true},
               {"lower right quarter, refraction", &quarter, false},
               {"lower right quarter, reflection", &quarter, true}};
  for (const auto& c : cases) {
    TextureSheet* sheet = WaterSheet();
    TextureSheetValues& v = sheet->MutableValues();
    for (int k = 0; k < 3; ++k) v.materialColor[k] = colour[k];
    v.useWaterDepthFade = 0;
    // With no bump the normals cannot shift the lookup, and each pixel must read exactly the cell
    // it lands on.
    v.refractionBumpPower = 0.0f;
    v.reflectionBumpPower = 0.0f;
    // A plane reflection of power 0 and at most 1 shows the reflection alone.
    v.reflectionType = c.plane ? 1 : 0;
    v.fresnelPower = 0.0f;
    v.maxReflection = 1.0f;
    RenderInstance* pool = Pool(sheet);
    ClearBackBuffer();
    master->Prepare();
    // Set after the clear, so that the whole picture is blank and not just the view; the push
    // below lets the viewport survive the restore in Begin.
    gfx->GetPendingState().viewport = c.view;
    gfx->MarkDirty();
    vec<GfxRenderState>& stack = gfx->GetStateStack();
    stack.PushBack(gfx->GetPendingState());
    Draw(pool);
    stack.Erase(stack.Count() - 1);
    for (const auto& xy : kPoolPixels) {
      // The pool's pixel at the same place across the view.
      const int x = c.view->x + xy[0] * c.view->width / kWidth, y = c.view->y + xy[1] * c.view->height / kHeight;
      float expected[3];
      // The cell is found from the position in the whole target. Counting x from the left edge of
      // the view would name the cell that a wrongly scaled lookup reads.
      ChannelsOf((c.plane ? OtherCellColour : CellColour)(x / cell, y / cell), expected);
      // Refraction is tinted by the material colour, while the reflection replaces it untinted.
      if (!c.plane)
        for (int k = 0; k < 3; ++k) expected[k] *= colour[k];
      EXPECT_TRUE(Near(BackBufferPixel(x, y), expected, 3)) << c.what << " at " << x << "," << y;
    }
    // This pixel is in the left half, outside both views, but low enough that a pool drawn over
    // the full target would cover it.
    EXPECT_EQ(0u, BackBufferPixel(kWidth / 4, kHeight - 8) & 0xFFFFFFu) << c.what << ": left of the view";
  }
}

TEST_F(WaterTest, TheEffectTableMakesTheWaterEffectForEntryThirtyThree) {
  // The creators are registered before the manager starts, so that it can make the effect for its
  // table.
  RegisterRenderEffectCreators();
  RenderEffectManager::StaticInitialize();
  RenderEffectManager* manager = RenderEffectManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  // The cast fails for an effect of another class, so this checks what the entry holds and not
  // merely that it is filled.
  EXPECT_NE(nullptr, dynamic_cast<REDeferredWater*>(manager->GetEffect(REDeferredWater::kEffectIndex)));
}

}  // namespace
