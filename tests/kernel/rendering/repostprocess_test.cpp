// The post-processing effect: its constants, shader choice and noise
// animation as the device received them, and the composite's pixels on a
// 64 x 64 device, each expected colour computed from the scene and the
// filter formulas of the shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/repostprocess.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/scriptkit.h"

namespace {

// Stands in for the scene's effect source. FindActive hands out a pointer to the public values
// member, so what a test writes there is what the next pass reads, and with active false it
// returns null, the case of a scene without an effect.
class PostEffectSource : public GfxEffectSource {
public:
  const GfxEffectValues* FindActive() override { return active ? &values : nullptr; }
  // The initialiser is positional: it follows the member order of GfxEffectValues, so a member
  // moved or inserted there shifts these numbers without necessarily failing to compile.
  GfxEffectValues values = {false, 0.0f, 0.0f, Vector4(0, 0, 0, 0), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0001f, 1.0f, 0, 25.0f};
  bool active = true;
};

class PostAntialiasingOption : public RenderOptionsSource {
public:
  int GetRenderPipe() const override { return 0; }
  bool GetShowSafeArea() const override { return false; }
  int GetReflections() const override { return 0; }
  bool GetOverrideLights() const override { return false; }
  bool GetUseLightOcclusion() const override { return false; }
  bool GetRenderShadows() const override { return false; }
  // Only the anti-aliasing key is answered from the field; another key gets the caller's own
  // fallback, as if the option were not set. The key is compared by content, not by pointer.
  bool GetTruth(const char* key, bool fallback) const override {
    return std::string(key) == "renderOptions_renderAntialiasing" ? antialiasing : fallback;
  }
  bool antialiasing = true;
};

// The clock callbacks are plain functions, so the time they report has to be a global. One
// millisecond is 1000 counter ticks, which matches the 1000 handed to SetClocks.
uint64_t g_postClockMs = 0;
uint64_t PostTestMs() { return g_postClockMs; }
uint64_t PostTestCounter() { return g_postClockMs * 1000; }

class PostProcessTest : public RenderingTest {
protected:
  // Must be called first in each test, because the master algorithm and the effect are created on
  // the device made here. A failed ASSERT returns from Start only, leaving post null, and TearDown
  // relies on that. The noise animation is static and would otherwise carry over from an earlier
  // test.
  void Start(int width, int height) {
    CreateDevice(width, height);
    master = CreateMasterRA(SHADOWMODE_STENCIL, true);
    ASSERT_NE(nullptr, master);
    post = new REPostProcess();
    previousSource = SetGfxEffectSource(&source);
    previousOptions = SetRenderOptionsSource(&options);
    REPostProcess::ResetNoiseAnimation();
  }
  void TearDown() override {
    // Start swaps the two sources only after creating post, so a null post means that nothing was
    // replaced and the saved pointers hold nothing to restore.
    if (post) {
      SetGfxEffectSource(previousSource);
      SetRenderOptionsSource(previousOptions);
    }
    delete post;
    delete noiseTexture;
    // The creator and the clocks are global; resetting them here undoes what the movie and noise
    // tests install, even when such a test ends early on an ASSERT or a skip.
    RenderEffectManager::SetCreator(REPostProcess::kEffectIndex, nullptr);
    Gfx::SetClocks(nullptr, nullptr, 0);
    RenderingTest::TearDown();
  }
  // One post-processing step as the master algorithm runs it.
  void Run() {
    master->Prepare();
    // Fill mode 1 is set on each run because a wireframe mode left by an earlier case would make
    // the effect fall back to its neutral constants.
    gfx->GetPendingState().SetFillMode(1);
    gfx->MarkDirty();
    post->Begin(0);
  }
  // Reads the four floats from the device rather than from the effect, so the expectations cover
  // the upload as well as the calculation.
  const float* PixelConstant(int reg) const { return gfx->GetDevice()->GetPixelConstant(reg); }
  void ExpectPixelConstant(int reg, float x, float y, float z, float w) const {
    const float* c = PixelConstant(reg);
    EXPECT_FLOAT_EQ(x, c[0]) << "c" << reg;
    EXPECT_FLOAT_EQ(y, c[1]) << "c" << reg;
    EXPECT_FLOAT_EQ(z, c[2]) << "c" << reg;
    EXPECT_FLOAT_EQ(w, c[3]) << "c" << reg;
  }
  ShaderBuffer* PixelShader() { return gfx->GetPendingState().pixelShader; }
  // The scene into entry 2, point-sampled through the fixed function; the
  // back buffer cleared to black.
  void DrawScene(TextureBuffer* scene, int width, int height) {
    gfx->RestoreRenderStates();
    GfxRenderState& state = gfx->GetPendingState();
    state.renderTargets[0] = master->GetTarget(2).surface;
    state.depthStencil = nullptr;
    state.samplers[0].texture = scene;
    state.samplers[0].state = 0;
    gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
    gfx->GetFixedFunctionState().SetUseFixedFunctionPS(true);
    gfx->MarkDirty();
    RenderEffect::DrawScreenQuad(width, height);
    const float black[4] = {0, 0, 0, 0};
    // A null target stands for the back buffer. The states have to be applied before the clear;
    // otherwise it would still hit entry 2 and wipe the scene just drawn. Clearing to black also
    // keeps an earlier case's picture from passing for this one's.
    gfx->GetPendingState().renderTargets[0] = nullptr;
    gfx->MarkDirty();
    gfx->ApplyStates(false);
    gfx->Clear(black, D3DCLEAR_TARGET);
  }
  // Call it at most once per test: the fixture keeps a single pointer, which TearDown deletes, and
  // the effect values merely refer to the same texture.
  void GiveNoise(int width, int height, float intensity) {
    noiseTexture = gfx->CreateTexture(0, width, height, GFX_TEXFMT_ARGB8, TEXKIND_STATIC_ONE_LEVEL, TEXDIM_2D);
    noiseTexture->RecreateDeviceTexture();
    source.values.noiseTexture = noiseTexture;
    source.values.noiseIntensity = intensity;
  }

  MasterRA* master = nullptr;
  REPostProcess* post = nullptr;
  PostEffectSource source;
  PostAntialiasingOption options;
  GfxEffectSource* previousSource = nullptr;
  RenderOptionsSource* previousOptions = nullptr;
  TextureBuffer* noiseTexture = nullptr;
};

// Composite k carries NOISE for bit 2, AA for bit 1, DOF for bit 0 (a key
// lists its defines sorted).
TEST_F(PostProcessTest, ShadersAreRequestedInTheirOrder) {
  Start(64, 64);
  std::vector<std::string> keys;
  // No pass is run here: the shaders looked at are those requested while Start created the
  // objects. The list also holds shaders of other owners, so it is narrowed by name, which keeps
  // the relative order.
  for (ShaderBuffer* shader : gfx->GetShaders()) {
    const std::string name = shader->GetName().CStr();
    if (name != "PostProcessPS" && name != "BloomControlFilterPS") continue;
    keys.push_back(std::string(shader->GetKey().CStr()) + " " + shader->GetProfile().CStr());
  }
  const std::vector<std::string> expected = {
      "PostProcessPS ps_3_0",           "PostProcessPS-DOF ps_3_0",        "PostProcessPS-AA ps_3_0",
      "PostProcessPS-AA-DOF ps_3_0",    "PostProcessPS-NOISE ps_3_0",      "PostProcessPS-DOF-NOISE ps_3_0",
      "PostProcessPS-AA-NOISE ps_3_0",  "PostProcessPS-AA-DOF-NOISE ps_3_0", "PostProcessPS-AA-EDGE_DETECT_VISUALIZE ps_3_0",
      "BloomControlFilterPS "};
  EXPECT_EQ(expected, keys);
  // The first entries of the expected list double as the table of composites. Composite 5, for
  // example, is 4 + 1, noise and DOF, and its key is PostProcessPS-DOF-NOISE because the defines
  // are sorted by name.
  for (int k = 0; k < REPostProcess::kCompositeCount; ++k)
    EXPECT_EQ(expected[static_cast<size_t>(k)], std::string(post->GetComposite(k)->GetKey().CStr()) + " ps_3_0");
}

// Without an active effect, or with wireframe fill, every constant is
// neutral, the plain composite draws and stage 2 holds the fallback.
TEST_F(PostProcessTest, InactiveEffectsUseTheNeutralConstants) {
  Start(64, 64);
  // Deliberately not neutral: if the effect read these values in spite of the missing source or
  // the wireframe mode, c0 would hold the brightness 0.5 and the DOF composite would be picked.
  source.values.enableFilters = true;
  source.values.brightness = 0.5f;
  source.values.enableDOF = true;
  struct Case {
    bool sourceActive;
    int fillMode;
  } cases[] = {{false, 1}, {true, 2}};
  for (const Case& c : cases) {
    source.active = c.sourceActive;
    // The steps of Run are written out because Run itself would force the fill mode back to 1.
    master->Prepare();
    gfx->GetPendingState().SetFillMode(c.fillMode);
    gfx->MarkDirty();
    post->Begin(0);
    ExpectPixelConstant(0, 0, 0, 0, 0);
    // A white tint at power 0 in c1, and in c2 no noise and an exponent of 1, so the filter
    // formulas give back their input.
    ExpectPixelConstant(1, 1, 1, 1, 0);
    ExpectPixelConstant(2, 0, 0, 0, 1);
    EXPECT_EQ(post->GetComposite(0), PixelShader());
    EXPECT_EQ(gfx->GetFallbackTexture(), gfx->GetPendingState().samplers[2].texture);
    EXPECT_EQ(master->GetTarget(2).texture, gfx->GetPendingState().samplers[0].texture);
    EXPECT_EQ(master->GetTarget(12).texture, gfx->GetPendingState().samplers[1].texture);
    EXPECT_EQ(nullptr, gfx->GetPendingState().renderTargets[0]);
  }
  // Material bloom drawn this frame replaces the fallback.
  source.active = true;
  // The flag is set before Run, so it has to survive Prepare for stage 2 to switch from the
  // fallback to entry 11.
  master->SetBloomDone(true);
  Run();
  EXPECT_TRUE(post->IsActive());
  EXPECT_EQ(master->GetTarget(11).texture, gfx->GetPendingState().samplers[2].texture);
}

// Each row sets all the switches anew, so the rows do not depend on one another. They show that
// noise needs enableFilters as well as a texture and an intensity above 0, that DOF works without
// enableFilters, and that both AA and its visualiser also need the render option.
TEST_F(PostProcessTest, FeatureSwitchesPickTheComposite) {
  Start(64, 64);
  GiveNoise(16, 16, 0.25f);
  struct Case {
    const char* name;
    bool filters, dof, aa, visualize, aaOption;
    float noiseIntensity;
    bool noiseLoaded;
    // The sum of 4 for noise, 2 for AA and 1 for DOF, so all three give 7.
    int composite;  // -1: the edge visualiser
  } cases[] = {
      {"nothing", true, false, false, false, true, 0.0f, true, 0},
      {"DOF alone", true, true, false, false, true, 0.0f, true, 1},
      {"AA alone", true, false, true, false, true, 0.0f, true, 2},
      {"noise alone", true, false, false, false, true, 0.25f, true, 4},
      {"all three", true, true, true, false, true, 0.25f, true, 7},
      {"visualiser", true, false, true, true, true, 0.0f, true, -1},
      {"visualiser without the option", true, false, true, true, false, 0.0f, true, 0},
      {"noise without filters", false, false, false, false, true, 0.25f, true, 0},
      {"noise texture not loaded", true, false, false, false, true, 0.25f, false, 0},
      {"DOF without filters", false, true, false, false, true, 0.0f, true, 1},
  };
  for (const Case& c : cases) {
    source.values.enableFilters = c.filters;
    source.values.enableDOF = c.dof;
    source.values.enableAA = c.aa;
    source.values.edgeDetectVisualize = c.visualize;
    options.antialiasing = c.aaOption;
    source.values.noiseIntensity = c.noiseIntensity;
    source.values.noiseTexture = c.noiseLoaded ? noiseTexture : nullptr;
    Run();
    ShaderBuffer* expected = c.composite < 0 ? post->GetEdgeVisualizer() : post->GetComposite(c.composite);
    EXPECT_EQ(expected, PixelShader()) << c.name;
    // Scene depth, entry 3, is expected on stage 13 for DOF and for AA that is really in force.
    // The visualiser row has AA and the option on, so it expects depth too.
    const bool depthBound = c.dof || (c.aa && c.aaOption);
    EXPECT_EQ(depthBound ? master->GetTarget(3).texture : nullptr, gfx->GetPendingState().samplers[13].texture)
        << c.name;
    // Emptied after each row, so that a depth texture found in the next one was bound by that
    // row's pass and is not a leftover.
    gfx->GetPendingState().samplers[13].texture = nullptr;
  }
}

TEST_F(PostProcessTest, ConstantsOfTheFiltersEdgesFocusAndNoise) {
  // Width and height differ, so a constant that mixes up the two axes cannot pass.
  Start(1280, 720);
  GiveNoise(64, 64, 0.3f);
  GfxEffectValues& v = source.values;
  v.enableFilters = v.enableAA = v.enableDOF = true;
  v.edgeDetectCutoff = 10;
  v.edgeDetectGradient = 3.0f;
  // These four differ from one another and arrive unchanged in c3, in this order, so a swapped
  // pair would show.
  v.focalDist = 12.0f, v.focalNearFallOff = 0.5f, v.focalFarFallOff = 0.25f, v.maxFocalBlur = 3.0f;
  v.skyBoxBlur = 0.75f;
  v.bloomWeight = 0.4f, v.brightness = 0.1f, v.saturation = -0.5f, v.contrast = 0.2f;
  v.tintColor = Vector4(0.9f, 0.8f, 0.7f, 1.0f), v.tintPower = 0.6f;
  // Uploaded as its reciprocal: 1 / 2 gives the 0.5 in the last component of c2.
  v.gamma = 2.0f;
  Run();
  EXPECT_EQ(post->GetComposite(7), PixelShader());
  ExpectPixelConstant(0, 0.4f, 0.1f, -0.5f, 0.2f);
  ExpectPixelConstant(1, 0.9f, 0.8f, 0.7f, 0.6f);
  // 720 / 64 truncates to 11.
  ExpectPixelConstant(2, 20.0f, 11.0f, 0.3f, 0.5f);
  ExpectPixelConstant(3, 12.0f, 0.5f, 0.25f, 3.0f);
  ExpectPixelConstant(4, 0.75f, 0.5f, 0.25f, 3.0f);
  const float x = 1.0f / 1280, y = 1.0f / 720;
  // The size of one texel in texture coordinates, followed by half a texel.
  ExpectPixelConstant(5, x, y, 0.5f / 1280, 0.5f / 720);
  ExpectPixelConstant(6, 8.0f, 2.5f, 0, 0);
  // Registers c7 to c10 pack two offsets each, and together they visit the eight neighbours of a
  // pixel once, going round: up-left, up, up-right, right, down-right, down, down-left, left. The
  // signs follow texture coordinates, in which y grows downwards.
  ExpectPixelConstant(7, -x, -y, 0, -y);
  ExpectPixelConstant(8, x, -y, x, 0);
  ExpectPixelConstant(9, x, y, 0, y);
  ExpectPixelConstant(10, -x, y, -x, 0);
  ExpectPixelConstant(11, 0, 0, 1, 1);
  const GfxRenderState& state = gfx->GetPendingState();
  EXPECT_EQ(noiseTexture, state.samplers[3].texture);
  EXPECT_EQ(master->GetTarget(14).texture, state.samplers[4].texture);
  // The sampler state is a packed word, so each expectation masks out the bits it is about and
  // leaves the others free to change.
  EXPECT_EQ(0u, state.samplers[13].state & 0xFFu) << "point filtering";
  EXPECT_EQ(0u, state.samplers[13].state & (3u << 8)) << "clamped";
  EXPECT_EQ(0u, state.samplers[13].state & (1u << 11)) << "no mip filtering";
  EXPECT_EQ(0u, state.samplers[1].state & (3u << 8));
  EXPECT_EQ(0u, state.samplers[2].state & (3u << 8));
}

// The plain quarter-size scene (entry 14) is copied from entry 13 for the
// anti-aliasing composite, its one reader, and not otherwise.
TEST_F(PostProcessTest, ThePlainQuarterSceneIsCopiedOnlyForTheAntialiasingComposite) {
  Start(64, 64);
  // A copy is recognised by this surface being the object of the recorded stretch call, which
  // tells it from other stretches made during the same run.
  const IDirect3DSurface9* quarter = master->GetTarget(13).texture->GetTopLevelSurface();
  struct Case {
    const char* name;
    bool active, aa, aaOption;
    int copies;
  } cases[] = {
      {"anti-aliasing", true, true, true, 1},
      {"anti-aliasing without the option", true, true, false, 0},
      {"no anti-aliasing", true, false, true, 0},
      {"no effect", false, true, true, 0},
  };
  for (const Case& c : cases) {
    source.active = c.active;
    source.values.enableAA = c.aa;
    options.antialiasing = c.aaOption;
    // The recorder keeps the calls of the earlier cases, so only those after this count belong to
    // the current run.
    const size_t before = CallsOf(D3D9_STRETCH_RECT).size();
    Run();
    const std::vector<D3D9Call> copies = CallsOf(D3D9_STRETCH_RECT);
    const int fromQuarter = static_cast<int>(std::count_if(copies.begin() + static_cast<std::ptrdiff_t>(before),
                                                           copies.end(),
                                                           [&](const D3D9Call& call) { return call.object == quarter; }));
    EXPECT_EQ(c.copies, fromQuarter) << c.name;
  }
}

// A gamma of 0 would upload an infinity and draw black; at or below 0 the
// picture keeps its gamma.
TEST_F(PostProcessTest, GammaAtOrBelowZeroActsAsOne) {
  Start(64, 64);
  source.values.enableFilters = true;
  struct Case {
    // The value expected is the exponent 1 / gamma in the last component of c2: 2 gives 0.5 and
    // 0.5 gives 2, while 0 and -2 both give 1.
    float gamma, expected;
  } cases[] = {{0.0f, 1.0f}, {-2.0f, 1.0f}, {2.0f, 0.5f}, {0.5f, 2.0f}};
  for (const Case& c : cases) {
    source.values.gamma = c.gamma;
    Run();
    EXPECT_FLOAT_EQ(c.expected, PixelConstant(2)[3]) << c.gamma;
  }
}

// Frames 60 ms apart: the timer passes 0.1 s every second frame, and the
// pattern steps through x mirrored, y mirrored, both, neither.
TEST_F(PostProcessTest, NoiseMirrorsEveryTenthOfASecondThroughFourStates) {
  Start(128, 128);
  GiveNoise(32, 64, 0.5f);
  source.values.enableFilters = true;
  // The clock is set before it is installed, and the first BeginScene takes 1000 ms as its
  // starting point. Without that call the first frame of the loop would have no defined 60 ms
  // step.
  g_postClockMs = 1000;
  Gfx::SetClocks(PostTestMs, PostTestCounter, 1000);
  gfx->BeginScene();
  // The resolution is read back because the device may keep another shape than was asked for. The
  // divisions are between integers and truncate, as the effect's own do.
  const float sx = static_cast<float>(gfx->GetResolutionWidth() / 32), sy = static_cast<float>(gfx->GetResolutionHeight() / 64);
  // Each state lasts two frames, as 60 ms is not past 0.1 s but 120 ms is. The regular pairs need
  // the timer to start from zero at each step: if the 20 ms left over were carried along, the
  // fourth step would come after 420 ms instead of 480. The ninth entry shows the cycle closing.
  const float signs[][2] = {{1, 1}, {1, 1}, {-1, 1}, {-1, 1}, {1, -1}, {1, -1}, {-1, -1}, {-1, -1}, {1, 1}};
  for (size_t frame = 0; frame < sizeof(signs) / sizeof(signs[0]); ++frame) {
    g_postClockMs += 60;
    // The effect's time advances with BeginScene, so the clock has to move before it and Run has
    // to follow it.
    gfx->BeginScene();
    Run();
    EXPECT_FLOAT_EQ(signs[frame][0] * sx, PixelConstant(2)[0]) << frame;
    EXPECT_FLOAT_EQ(signs[frame][1] * sy, PixelConstant(2)[1]) << frame;
  }
  // Frames without noise leave the animation where it is.
  const int flip = REPostProcess::GetNoiseFlip();
  source.values.noiseIntensity = 0.0f;
  // Three frames are 180 ms, enough for a step if the timer were still running without noise.
  for (int frame = 0; frame < 3; ++frame) {
    g_postClockMs += 60;
    gfx->BeginScene();
    Run();
  }
  EXPECT_EQ(flip, REPostProcess::GetNoiseFlip());
}

// --- Pixels ----------------------------------------------------------------------

const int kPostPixelSize = 64;

// Red grows with the column and green with the row, so a shifted or flipped picture is noticed as
// well as a wrong colour. Texel (5, 9) has red 20, green 36 and blue 28. Within 64 x 64 the
// channels reach at most 252; beyond that red and green wrap round.
uint32_t PostSceneTexel(int x, int y) {
  const uint32_t r = static_cast<uint32_t>(x * 4) & 0xFF, g = static_cast<uint32_t>(y * 4) & 0xFF;
  const uint32_t b = static_cast<uint32_t>((x + y) * 2) & 0xFF;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// Channel 0 is red, shifted down by 16 bits, 1 is green and 2 is blue; the result lies between 0
// and 1.
float PostChannel(uint32_t argb, int c) { return static_cast<float>((argb >> (8 * (2 - c))) & 0xFF) / 255.0f; }

// One filter setting with the error it may show, in steps of 1/255. Saturation and contrast are
// offsets from 1, so 0 leaves the colour alone and -1 takes all of it away. Gamma must be above 0
// when active is set, since PostExpected divides by it. When active is false, the filter numbers
// are ignored.
struct PostFilters {
  const char* name;
  bool active;
  float brightness, saturation, contrast;
  Vector4 tint;
  float tintPower, gamma;
  int tolerance;
};

// The shader's filter chain on one scene texel, as bytes r, g, b.
void PostExpected(const PostFilters& f, uint32_t texel, int out[3]) {
  float c[3];
  for (int i = 0; i < 3; ++i) c[i] = PostChannel(texel, i);
  if (f.active) {
    // Brightness comes before the luminance, which is therefore that of the brightened colour.
    // With saturation -1 instead, texel (5, 9) turns grey: 0.299 x 20 + 0.587 x 36 + 0.114 x 28 is
    // 30.3, so each channel becomes 30.
    for (float& v : c) v += f.brightness;
    const float luminance = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    const float tint[3] = {f.tint.x, f.tint.y, f.tint.z};
    for (int i = 0; i < 3; ++i) {
      c[i] = luminance + (c[i] - luminance) * (1.0f + f.saturation);
      c[i] = (c[i] - 0.5f) * (1.0f + f.contrast) + 0.5f;
      c[i] = c[i] + (c[i] * tint[i] - c[i]) * f.tintPower;
      // Contrast can push a channel below 0, and a negative base with a fractional exponent gives
      // NaN, hence the lower limit here. Values above 1 are kept until the final clamp. With gamma
      // 2 a green of 36 becomes 96, the square root of 36/255 times 255.
      c[i] = std::pow(std::max(c[i], 0.0f), 1.0f / f.gamma);
    }
  }
  for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(std::lround(std::min(std::max(c[i], 0.0f), 1.0f) * 255.0f));
}

// Every fifth pixel of the picture against the filter chain on the scene.
void ExpectPicture(const PostFilters& f, IDirect3DSurface9& picture, int width, int height) {
  for (int y = 0; y < height; y += 5)
    for (int x = 0; x < width; x += 5) {
      const uint32_t actual = picture.GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      int expected[3];
      PostExpected(f, PostSceneTexel(x, y), expected);
      for (int i = 0; i < 3; ++i) {
        const int got = static_cast<int>((actual >> (8 * (2 - i))) & 0xFF);
        // The ASSERT leaves this helper at the first wrong channel but not the calling test, which
        // goes on to its next case.
        ASSERT_LE(std::abs(got - expected[i]), f.tolerance)
            << f.name << " at " << x << "," << y << " channel " << i << ": " << got << " not " << expected[i];
      }
    }
}

TEST_F(PostProcessTest, FiltersChangeTheSceneAsTheirFormulasSay) {
  Start(kPostPixelSize, kPostPixelSize);
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  CompileShaders();
  // An empty code array means that the shader did not compile; stopping here names its index
  // instead of reporting puzzling pixels later.
  for (int k = 0; k < REPostProcess::kCompositeCount; ++k) ASSERT_GT(post->GetComposite(k)->GetCode().Count(), 0) << k;
  ASSERT_GT(post->GetEdgeVisualizer()->GetCode().Count(), 0);
  ASSERT_GT(post->GetBloomFilter()->GetCode().Count(), 0);
  TextureBuffer* scene = MakeTexture(kPostPixelSize, kPostPixelSize, PostSceneTexel);
  const Vector4 white(1, 1, 1, 1);
  // Apart from the first two, each case moves a single filter away from neutral, so a failure
  // points at one formula. Those two expect the same picture by different routes, one without an
  // effect and one through the filter chain.
  const PostFilters cases[] = {
      {"inactive", false, 0, 0, 0, white, 0, 1, 1},
      {"neutral", true, 0, 0, 0, white, 0, 1, 1},
      {"brightness 0.1", true, 0.1f, 0, 0, white, 0, 1, 2},
      {"saturation -1", true, 0, -1, 0, white, 0, 1, 2},
      {"contrast 1", true, 0, 0, 1, white, 0, 1, 2},
      {"tint red", true, 0, 0, 0, Vector4(1, 0, 0, 1), 1, 1, 2},
      {"gamma 2", true, 0, 0, 0, white, 0, 2, 2},
  };
  IDirect3DSurface9* picture = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  // The device keeps its picture at the screen's shape: compare what it has.
  const int width = gfx->GetResolutionWidth(), height = gfx->GetResolutionHeight();
  ASSERT_EQ(static_cast<uint32_t>(height), picture->GetHeight());
  for (const PostFilters& f : cases) {
    DrawScene(scene, kPostPixelSize, kPostPixelSize);
    // Checks that the scene reached entry 2 exactly, so a later difference comes from the
    // post-processing and not from the input.
    ASSERT_EQ(PostSceneTexel(5, 9), Pixel(master->GetTarget(2).texture, 5, 9));
    source.active = f.active;
    GfxEffectValues& v = source.values;
    v.enableFilters = true;
    // PostExpected knows nothing of bloom, so its share has to be zero.
    v.bloomWeight = 0.0f;
    v.brightness = f.brightness, v.saturation = f.saturation, v.contrast = f.contrast;
    v.tintColor = f.tint, v.tintPower = f.tintPower, v.gamma = f.gamma;
    Run();
    ExpectPicture(f, *picture, width, height);
  }
  delete scene;
}

// The scene's GFXEffect node itself, chosen by the master algorithm's
// preparation: its tint (1, 0.5, 0.5) at power 1 halves green and blue.
TEST_F(PostProcessTest, TheCurrentGfxEffectNodeTintsThePicture) {
  Start(kPostPixelSize, kPostPixelSize);
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  CompileShaders();
  ScriptKit kit;
  RegisterSceneGraphTypes();
  ASSERT_NE(nullptr, RegisterGFXEffectType());
  // The real source replaces the fixture's fake for this test. The fake is put back at the end,
  // before TearDown restores the source that was there before it.
  GfxEffectSource* fake = SetGfxEffectSource(GetGFXEffectSource());
  Entity* node = GFXEffect::s_type->CreateInstance(0);
  ValueCell tint[3] = {0, 0, 0};
  SetCellVector(tint, Vector(1.0f, 0.5f, 0.5f));
  node->SetProperty(GetPropertyId("tintColor"), tint);
  ValueCell power = 0;
  SetCellFloat(&power, 1.0f);
  node->SetProperty(GetPropertyId("tintPower"), &power);
  TextureBuffer* scene = MakeTexture(kPostPixelSize, kPostPixelSize, PostSceneTexel);
  DrawScene(scene, kPostPixelSize, kPostPixelSize);
  Run();
  EXPECT_EQ(node, GFXEffect::GetCurrent());
  // The same filter chain describes the node's effect: green 36 and blue 28 of texel (5, 9) come
  // down to 18 and 14, while red stays 20.
  const PostFilters f = {"node tint", true, 0, 0, 0, Vector4(1, 0.5f, 0.5f, 1), 1, 1, 2};
  IDirect3DSurface9* picture = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  ExpectPicture(f, *picture, gfx->GetResolutionWidth(), gfx->GetResolutionHeight());
  // Disabled, the node leaves the picture as drawn.
  static_cast<Node*>(node)->SetEnabled(false);
  DrawScene(scene, kPostPixelSize, kPostPixelSize);
  Run();
  EXPECT_EQ(nullptr, GFXEffect::GetCurrent());
  const PostFilters none = {"no node", false, 0, 0, 0, Vector4(1, 1, 1, 1), 0, 1, 1};
  ExpectPicture(none, *picture, gfx->GetResolutionWidth(), gfx->GetResolutionHeight());
  delete scene;
  // The node goes before its type is unregistered, and the types are then unregistered in the
  // reverse order of their registration.
  DeleteEntity(node);
  SetGfxEffectSource(fake);
  UnregisterGFXEffectType();
  UnregisterSceneGraphTypes();
}

}  // namespace

namespace {

// A movie frame on the back buffer goes through the post-processing of the
// first camera: unchanged without a GFX effect, filtered with one; stale
// material bloom of an earlier frame does not show.
TEST_F(PostProcessTest, AMovieFrameOnTheBackBufferIsPostProcessedInPlace) {
  Start(kPostPixelSize, kPostPixelSize);
  // Here the pass is reached through the master algorithm, so the effect manager must be able to
  // create the effect. The creator is registered before the manager is initialised.
  RenderEffectManager::SetCreator(REPostProcess::kEffectIndex, REPostProcess::Create);
  RenderEffectManager::StaticInitialize();
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  CompileShaders();
  TextureBuffer* frame = MakeTexture(kPostPixelSize, kPostPixelSize, PostSceneTexel);
  IDirect3DSurface9* picture = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  const Vector4 white(1, 1, 1, 1);
  const PostFilters cases[] = {{"no GFX effect", false, 0, 0, 0, white, 0, 1, 1},
                               {"brightness 0.1", true, 0.1f, 0, 0, white, 0, 1, 2}};
  for (const PostFilters& f : cases) {
    // The movie's frame, point-sampled onto the back buffer.
    gfx->RestoreRenderStates();
    GfxRenderState& state = gfx->GetPendingState();
    // The frame goes straight to the back buffer, unlike DrawScene, which fills entry 2: the pass
    // has to pick up the picture from there and write its result over it.
    state.renderTargets[0] = nullptr;
    state.depthStencil = nullptr;
    state.viewport = nullptr;
    state.samplers[0].texture = frame;
    state.samplers[0].state = 0;
    gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
    gfx->GetFixedFunctionState().SetUseFixedFunctionPS(true);
    gfx->MarkDirty();
    RenderEffect::DrawScreenQuad(kPostPixelSize, kPostPixelSize);
    ASSERT_EQ(PostSceneTexel(5, 9), picture->GetPixel(5, 9));
    source.active = f.active;
    source.values.enableFilters = true;
    source.values.bloomWeight = 0.0f;
    source.values.brightness = f.brightness;
    // Plays the part of bloom left by an earlier frame; the pass is expected to drop the flag.
    master->SetBloomDone(true);
    // Emptied after the movie frame is drawn, so that the events listed below come from
    // PostProcessMovieFrame alone. Exactly one is expected.
    D3D9Recorder::Get().Clear();
    master->PostProcessMovieFrame();
    EXPECT_FALSE(master->IsBloomDone()) << f.name;
    std::vector<std::string> events;
    for (const D3D9Call& call : CallsOf(D3D9_BEGIN_EVENT)) events.push_back(call.text.data());
    EXPECT_EQ(std::vector<std::string>{"PostProcessing"}, events) << f.name;
    // The device keeps its picture at the screen's shape: the rows it has.
    ExpectPicture(f, *picture, kPostPixelSize, static_cast<int>(picture->GetHeight()));
  }
  delete frame;
}

}  // namespace

namespace {

// --- Bloom -----------------------------------------------------------------------

// A grey image of w x h, values 0 to 1, row by row.
struct PostImage {
  int w, h;
  std::vector<float> v;
  PostImage(int width, int height) : w(width), h(height), v(static_cast<size_t>(width * height), 0.0f) {}
  float& At(int x, int y) { return v[static_cast<size_t>(y * w + x)]; }
  // The const overload clamps its coordinates to the image, like a clamped sampler, whereas the
  // one above is for writing and checks nothing. Which one runs depends on whether the image is
  // const, so code that may read past the border has to go through a const reference, as Sample
  // does.
  float At(int x, int y) const {
    return v[static_cast<size_t>(std::min(std::max(y, 0), h - 1) * w + std::min(std::max(x, 0), w - 1))];
  }
  // A linear, clamped lookup at (u, v), texel centres at (i + 0.5) / size.
  float Sample(float u, float t) const {
    const float x = u * static_cast<float>(w) - 0.5f, y = t * static_cast<float>(h) - 0.5f;
    // Uses floor because a cast rounds towards zero: at u = 0 the position is -0.5, which must
    // give texel -1 with a fraction of 0.5. For a width of 4, u = 0.5 lies at 1.5, halfway between
    // texels 1 and 2.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    return (At(x0, y0) * (1 - fx) + At(x0 + 1, y0) * fx) * (1 - fy) + (At(x0, y0 + 1) * (1 - fx) + At(x0 + 1, y0 + 1) * fx) * fy;
  }
};

// A value as an 8-bit target keeps it.
float PostStore(float value) { return std::round(std::min(std::max(value, 0.0f), 1.0f) * 255.0f) / 255.0f; }

// One full-target pass over a destination of w x h: every pixel's value
// from its texture coordinate, kept in 8 bits when stored.
template <typename Texel>
PostImage PostPass(int w, int h, bool stored, Texel texel) {
  PostImage out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The callback receives the pixel's centre, so pixel 0 of 4 gets 0.125.
      const float value = texel((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                                (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
      out.At(x, y) = stored ? PostStore(value) : value;
    }
  return out;
}

// The bloom the composite adds to a grey scene with neutral filters, as the
// passes make it: the 2 x 2 down-sample's four bilinear taps one source
// texel off each quarter-size pixel, kept one texel inside the source; the
// bloom filter (identity); the blur's nine taps across, then down, each
// kept one texel inside; the composite's bilinear lookup. Unstored, the
// model's zeros are where no tap reaches.
PostImage PostBloomModel(const PostImage& scene, int qw, int qh, bool stored) {
  const float sw = static_cast<float>(scene.w), sh = static_cast<float>(scene.h);
  auto clampTo = [](float a, float size) { return std::min(std::max(a, 1.0f / size), 1.0f - 1.0f / size); };
  const PostImage quarter = PostPass(qw, qh, stored, [&](float u, float v) {
    // Going from 128 to 32 texels, the taps of a pixel fall on the borders between source texels,
    // so each averages four of them and the four taps weigh a 4 x 4 block evenly. A single white
    // texel there gives 1/16, stored as 16/255.
    float sum = 0.0f;
    for (float dy : {-1.0f, 1.0f})
      for (float dx : {-1.0f, 1.0f}) sum += scene.Sample(clampTo(u + dx / sw, sw), clampTo(v + dy / sh, sh));
    return sum * 0.25f;
  });
  // The taps come from RenderEffect itself: x and y are the offset and z is the weight. The model
  // therefore tests how they are applied, not whether the numbers are well chosen.
  auto blur = [&](const PostImage& image, const Vector4* taps) {
    return PostPass(qw, qh, stored, [&](float u, float v) {
      float sum = 0.0f;
      for (int k = 0; k < RenderEffect::kBlurTaps; ++k)
        sum += taps[k].z * image.Sample(clampTo(u + taps[k].x, static_cast<float>(qw)), clampTo(v + taps[k].y, static_cast<float>(qh)));
      return sum;
    });
  };
  // Across first, then down. With storing on, each pass rounds its result, so swapping the two
  // could change the values slightly.
  const PostImage bloom = blur(blur(quarter, RenderEffect::GetHorizontalTaps()), RenderEffect::GetVerticalTaps());
  PostImage out(scene.w, scene.h);
  for (int y = 0; y < scene.h; ++y)
    for (int x = 0; x < scene.w; ++x)
      out.At(x, y) = bloom.Sample((static_cast<float>(x) + 0.5f) / sw, (static_cast<float>(y) + 0.5f) / sh);
  return out;
}

// White where the case's block is, black elsewhere.
struct PostBlock {
  int x, y, w, h;
};
// MakeTexture takes a plain function of x and y, so the block is passed through this global, which
// has to be set before the texture is made.
PostBlock g_postBlock;
uint32_t PostBlockTexel(int x, int y) {
  const PostBlock& b = g_postBlock;
  // The far edges are exclusive: the block {56, 30, 16, 12} covers columns 56 to 71 and rows 30 to
  // 41.
  return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h ? 0xFFFFFFFFu : 0xFF000000u;
}

// A white pixel, then a white block of 16 x 12, on black at 128 x 72, with
// bloomWeight 1 and neutral filters: every pixel of the picture is the scene
// plus the bloom the model of the passes says (3/255); pixels beyond the
// blur's reach stay black.
TEST_F(PostProcessTest, BloomSpreadsAWhiteSpotAsTheModelOfItsPassesSays) {
  const int width = 128, height = 72;
  Start(width, height);
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  CompileShaders();
  const int qw = master->GetTarget(12).texture->GetWidth(), qh = master->GetTarget(12).texture->GetHeight();
  IDirect3DSurface9* picture = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  ASSERT_EQ(static_cast<uint32_t>(height), picture->GetHeight());
  struct Case {
    PostBlock block;
    // Guards against a model that is dark everywhere and so proves little. The wide block must
    // light some black pixel by at least 40/255; for the single pixel the bound of 0 asks for
    // nothing.
    float brightestNeighbour;  // the model's, at least
  } cases[] = {{{64, 36, 1, 1}, 0.0f}, {{56, 30, 16, 12}, 40.0f / 255.0f}};
  for (const Case& c : cases) {
    g_postBlock = c.block;
    TextureBuffer* sceneTexture = MakeTexture(width, height, PostBlockTexel);
    DrawScene(sceneTexture, width, height);
    source.values.enableFilters = true;
    source.values.bloomWeight = 1.0f;
    Run();
    PostImage scene(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) scene.At(x, y) = PostChannel(PostBlockTexel(x, y), 0);
    const PostImage bloom = PostBloomModel(scene, qw, qh, true);
    // The reach needs the unrounded model: in 8 bits a faint contribution can round to 0, and a
    // pixel the blur does touch would then count as lying beyond it.
    const PostImage reach = PostBloomModel(scene, qw, qh, false);
    float brightest = 0.0f;
    int black = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t actual = picture->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        // The sum stops at 1, so inside the white block the bloom cannot show; the pixels around
        // it carry the test.
        const float expected = std::min(scene.At(x, y) + bloom.At(x, y), 1.0f);
        if (scene.At(x, y) == 0.0f) brightest = std::max(brightest, bloom.At(x, y));
        for (int channel = 0; channel < 3; ++channel)
          ASSERT_NEAR(expected * 255.0f, PostChannel(actual, channel) * 255.0f, 3.0f)
              << c.block.w << " x " << c.block.h << " at " << x << "," << y << " channel " << channel;
        // Comparing with exactly 0 works because a sum of weighted zeros is exactly 0. Such pixels
        // must be fully black, without the tolerance of 3 given above, and alpha is masked off.
        if (reach.At(x, y) == 0.0f) {
          ++black;
          ASSERT_EQ(0u, actual & 0xFFFFFFu) << "beyond the blur at " << x << "," << y;
        }
      }
    EXPECT_GE(brightest, c.brightestNeighbour) << c.block.w << " x " << c.block.h;
    EXPECT_GT(black, width * height / 4) << "most of the picture lies beyond the blur";
    delete sceneTexture;
  }
}

}  // namespace
