// The master render algorithm's targets, pipes, views and frame as recorded
// calls; the pixels of its routines are in renderpixels_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "tests/kernel/rendering/renderingfixture.h"

namespace {

struct TargetSize {
  int width, height;
};

// An entry with neither texture nor surface measures 0 x 0, so callers check that a target is
// absent by expecting size 0.
TargetSize SizeOf(const RenderTargetEntry& entry) {
  if (entry.texture) return {entry.texture->GetWidth(), entry.texture->GetHeight()};
  if (entry.surface) return {entry.surface->GetWidth(), entry.surface->GetHeight()};
  return {0, 0};
}

void ExpectSize(const MasterRA& master, int entry, int width, int height, const char* what) {
  const TargetSize size = SizeOf(master.GetTarget(entry));
  EXPECT_EQ(width, size.width) << what << " entry " << entry;
  EXPECT_EQ(height, size.height) << what << " entry " << entry;
}

TEST_F(RenderingTest, TargetsPerShadowModeAndScaledBuffers) {
  CreateDevice(1280, 720);
  struct Case {
    const char* name;
    int shadowMode;
    bool scaled;
    int scaledW, scaledH;  // 0: entries 6 and 15 absent
  };
  // Scaled buffers are half the screen. Entries 6 and 15 exist at full size in the unscaled
  // stencil case, but the other two modes have them just when scaling is on.
  const Case cases[] = {
      {"stencil, scaled", SHADOWMODE_STENCIL, true, 640, 360},
      {"stencil, unscaled", SHADOWMODE_STENCIL, false, 1280, 720},
      {"maps, scaled", SHADOWMODE_MAPS, true, 640, 360},
      {"none, unscaled", SHADOWMODE_NONE, false, 0, 0},
      {"maps, unscaled", SHADOWMODE_MAPS, false, 0, 0},
  };
  for (const Case& c : cases) {
    MasterRA* master = CreateMasterRA(c.shadowMode, c.scaled);
    ASSERT_NE(nullptr, master);
    EXPECT_EQ(master, MasterRA::GetInstance());
    for (int entry : {0, 2, 3, 4, 5, 10}) ExpectSize(*master, entry, 1280, 720, c.name);
    EXPECT_EQ(nullptr, master->GetTarget(0).texture) << "the main depth is a surface";
    // Entry 1 exists with scaled buffers alone and shares their size.
    ExpectSize(*master, 1, c.scaled ? 640 : 0, c.scaled ? 360 : 0, c.name);
    for (int entry : {6, 15}) ExpectSize(*master, entry, c.scaledW, c.scaledH, c.name);
    for (int entry : {7, 8, 9}) ExpectSize(*master, entry, 512, 256, c.name);
    // A quarter of the screen, rounded up to a multiple of 8: 1280 / 4 is 320 already, while 720 /
    // 4 = 180 becomes 184.
    for (int entry = 11; entry <= 14; ++entry) ExpectSize(*master, entry, 320, 184, c.name);
    for (int entry = 16; entry <= 20; ++entry) ExpectSize(*master, entry, 256, 256, c.name);
    for (int entry : {3, 8}) EXPECT_EQ(GFX_TEXFMT_R32F, master->GetTarget(entry).texture->GetFormat());
    // Where an entry has a texture, its surface must be that texture's own, so drawing to the one
    // fills the other.
    for (int entry = 2; entry < MasterRA::kTargetCount; ++entry) {
      const RenderTargetEntry& target = master->GetTarget(entry);
      if (!target.texture) continue;
      EXPECT_EQ(target.texture->GetSurface(), target.surface) << entry;
      EXPECT_NE(nullptr, target.texture->GetDeviceTexture()) << entry;
    }
    EXPECT_EQ(c.shadowMode == SHADOWMODE_MAPS ? 4 : 0, master->GetShadowMapCount()) << c.name;
    // The bottom record restores to the main colour target and depth.
    EXPECT_EQ(master->GetTarget(2).surface, gfx->GetStateStack()[0].renderTargets[0]);
    EXPECT_EQ(master->GetTarget(0).surface, gfx->GetStateStack()[0].depthStencil);
    DestroyMasterRA();
    EXPECT_EQ(nullptr, MasterRA::GetInstance());
    // The record held the master's surface; it must let go of it once the targets are destroyed.
    EXPECT_EQ(nullptr, gfx->GetStateStack()[0].renderTargets[0]);
  }
}

// A screen smaller than the reflection and refraction targets: they take
// its sides, so the screen's depth and buffers cover what they draw.
TEST_F(RenderingTest, ReflectionAndRefractionTargetsFitASmallScreen) {
  // Each side is the smaller of the screen's and 512 x 256: 448 x 252 stays as it is, 1280 x 720
  // gives 512 x 256.
  struct Case {
    int width, height, targetW, targetH;
  } cases[] = {{128, 72, 128, 72}, {448, 252, 448, 252}, {1280, 720, 512, 256}};
  for (const Case& c : cases) {
    // From the second round on, the previous device is still alive; its scene is ended and it is
    // deleted before the next one is made.
    if (gfx) {
      gfx->GetDevice()->EndScene();
      delete gfx;
    }
    CreateDevice(c.width, c.height);
    MasterRA* master = CreateMasterRA(SHADOWMODE_MAPS, false);
    ASSERT_NE(nullptr, master);
    for (int entry : {7, 8, 9}) ExpectSize(*master, entry, c.targetW, c.targetH, "small screen");
    ExpectSize(*master, 0, c.width, c.height, "small screen");
    DestroyMasterRA();
  }
}

TEST_F(RenderingTest, ShadowMapsOnlyWithDepthStencilTextures) {
  // Withdrawn before the device is created. The master still comes up in shadow map mode, but with
  // no maps.
  D3D9GetVirtualAdapter().unsupportedFormats.push_back(D3DFMT_D24S8);
  CreateDevice(640, 360);
  MasterRA* master = CreateMasterRA(SHADOWMODE_MAPS, true);
  EXPECT_EQ(0, master->GetShadowMapCount());
}

TEST_F(RenderingTest, ShadowMapRecords) {
  CreateDevice(640, 360);
  MasterRA* master = CreateMasterRA(SHADOWMODE_MAPS, true);
  ASSERT_EQ(4, master->GetShadowMapCount());
  const int sizes[4] = {2048, 512, 512, 512};
  for (int i = 0; i < 4; ++i) {
    const ShadowMapRecord& record = master->GetShadowMap(i);
    EXPECT_EQ(sizes[i], record.depth->GetWidth());
    EXPECT_EQ(GFX_TEXFMT_D24S8, record.depth->GetFormat());
    EXPECT_EQ(sizes[i], record.colour->GetHeight());
    EXPECT_EQ(record.depth->GetSurface(), record.depthSurface);
    const float s = static_cast<float>(sizes[i]);
    // Takes clip space to texture space for row vectors: x and y are halved, y is flipped, and the
    // last row shifts by 0.5 plus half a texel. For a 512 map the shift is 0.5 + 0.5 / 512 =
    // 0.50098, so clip x = -1 lands half a texel in.
    const float expected[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f + 0.5f / s, 0.5f + 0.5f / s, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(expected[k], record.texMatrix.m[k]) << i << " " << k;
  }
}

TEST_F(RenderingTest, ResetResizesScreenTargetsAndKeepsTheDepthCoveringThem) {
  CreateDevice(1280, 720);
  MasterRA* master = CreateMasterRA(SHADOWMODE_STENCIL, true);
  // Resizing keeps the same master, so its entries are read again afterwards. Entry 11 goes to 100
  // x 75 rounded up to 104 x 80, and the half-size ones to 200 x 150.
  gfx->SetWindowSize(400, 300);
  ASSERT_EQ(400, gfx->GetResolutionWidth());
  ExpectSize(*master, 2, 400, 300, "reset");
  ExpectSize(*master, 11, 104, 80, "reset");
  ExpectSize(*master, 6, 200, 150, "reset");
  ExpectSize(*master, 1, 200, 150, "reset");
  ExpectSize(*master, 9, 512, 256, "reset");
  // The width comes from entry 9, still 512 wide, and the height from the screen, since 300
  // exceeds 256. Each side takes the larger value so that one depth surface covers both.
  ExpectSize(*master, 0, 512, 300, "a 400 x 300 target needs a depth surface of its height");
}

// Logs its calls in order in place of a real pipe. The name is kept as a pointer, so it must
// outlive the pipe; the string literals used here do.
class StandInPipe : public RenderPipe {
public:
  explicit StandInPipe(const char* name) : m_name(name) {}
  void Prepare() override { events.push_back(std::string(m_name) + " prepare"); }
  void Render() override {
    events.push_back(std::string(m_name) + " render");
    // Taken during the call, because the state stack is popped again before the frame ends.
    renderTarget = Gfx::GetInstance()->GetPendingState().renderTargets[0];
    const float white[4] = {1, 1, 1, 1};
    // Leaves the pipe's name among the recorded device events, which shows where it ran relative
    // to the master's own events.
    Gfx::GetInstance()->BeginEvent(m_name, white);
    Gfx::GetInstance()->EndEvent();
  }
  void DrawDebugVisualisation() override {
    events.push_back(std::string(m_name) + " debug, target " +
                     (Gfx::GetInstance()->GetPendingState().renderTargets[0] ? "entry" : "back buffer"));
  }
  Str& GetStatisticsText(Str& out) override {
    out = m_name;
    return out;
  }
  std::vector<std::string> events;
  SurfaceBuffer* renderTarget = nullptr;

private:
  const char* m_name;
};

// Globals, because the getters are plain functions and have no fixture to reach. Their logs
// outlast a test, so PipeChoice clears them in SetUp.
StandInPipe g_deferredStandIn("deferred");
StandInPipe g_simpleStandIn("simple");
RenderPipe* GetDeferredStandIn() { return &g_deferredStandIn; }
RenderPipe* GetSimpleStandIn() { return &g_simpleStandIn; }

class PipeOption : public RenderOptionsSource {
public:
  int GetRenderPipe() const override { return pipe; }
  bool GetShowSafeArea() const override { return false; }
  int GetReflections() const override { return 1; }
  bool GetOverrideLights() const override { return false; }
  bool GetUseLightOcclusion() const override { return true; }
  bool GetRenderShadows() const override { return true; }
  int pipe = 0;
};

class PipeChoice : public RenderingTest {
protected:
  // Getters and options are in place before a test creates its master. The former options source
  // is kept for TearDown to restore.
  void SetUp() override {
    RenderingTest::SetUp();
    SetRenderPipeGetters(GetDeferredStandIn, GetSimpleStandIn);
    m_previous = SetRenderOptionsSource(&option);
    g_deferredStandIn.events.clear();
    g_simpleStandIn.events.clear();
  }
  void TearDown() override {
    RenderingTest::TearDown();
    SetRenderPipeGetters(nullptr, nullptr);
    SetRenderOptionsSource(m_previous);
  }
  PipeOption option;
  RenderOptionsSource* m_previous = nullptr;
};

TEST_F(PipeChoice, RenderPipeOptionPicksAmongTheShaderModelsPipes) {
  struct Case {
    int shaderModel, option;
    RenderPipe* expected;
  };
  // With shader model 3, option 1 picks the simple pipe and the other values tried, -1 and 2
  // included, fall to the deferred one. Model 2 has the simple pipe alone, whatever the option.
  const Case cases[] = {{3, 1, &g_simpleStandIn},   {3, 0, &g_deferredStandIn}, {3, -1, &g_deferredStandIn},
                        {3, 2, &g_deferredStandIn}, {2, 1, &g_simpleStandIn},   {2, 0, &g_simpleStandIn}};
  for (const Case& c : cases) {
    D3D9ResetVirtualAdapter();
    // The shift binds tighter than the or: model 3 gives 0xFFFF0300. The caps are set before
    // CreateDevice so that the new device reports them.
    const DWORD version = 0xFFFF0000u | static_cast<DWORD>(c.shaderModel) << 8;
    D3D9GetVirtualAdapter().caps.PixelShaderVersion = version;
    D3D9GetVirtualAdapter().caps.VertexShaderVersion = version;
    CreateDevice(640, 360);
    MasterRA* master = CreateMasterRA(SHADOWMODE_STENCIL, true);
    EXPECT_EQ(c.shaderModel == 3 ? 2 : 1, master->GetPipeCount());
    // Changed after the master exists: GetCurrentPipe follows the option without the master being
    // created again.
    option.pipe = c.option;
    EXPECT_EQ(c.expected, master->GetCurrentPipe()) << c.shaderModel << " " << c.option;
    Str text;
    EXPECT_STREQ(c.expected == &g_simpleStandIn ? "simple" : "deferred", master->GetStatisticsText(text).CStr());
    DestroyMasterRA();
    gfx->GetDevice()->EndScene();
    delete gfx;
    // Cleared so that no pointer to the deleted device remains between rounds or for the teardown.
    gfx = nullptr;
  }
}

TEST_F(PipeChoice, RenderFramesOneViewAroundThePipe) {
  CreateDevice(640, 360);
  MasterRA* master = CreateMasterRA(SHADOWMODE_STENCIL, true);
  master->Prepare();
  D3D9Recorder::Get().Clear();
  master->Render();
  EXPECT_EQ(std::vector<std::string>({"deferred prepare", "deferred render", "deferred debug, target back buffer"}),
            g_deferredStandIn.events);
  std::vector<std::string> events;
  for (const D3D9Call& call : CallsOf(D3D9_BEGIN_EVENT)) events.push_back(call.text.data());
  EXPECT_EQ(std::vector<std::string>({"Main 3D content", "deferred", "PostProcessing"}), events);
  // The pipe draws into entry 2, whose texture post-processing reads.
  EXPECT_EQ(master->GetTarget(2).surface, g_deferredStandIn.renderTarget);
  // The one record left is the bottom one.
  EXPECT_EQ(1, gfx->GetStateStack().Count()) << "every push was popped";
}

TEST_F(RenderingTest, SafeAreaDrawsFourWhiteBandsBlendedAtHalfBrightness) {
  CreateDevice(640, 360);
  CreateMasterRA(SHADOWMODE_STENCIL, true);
  D3D9Recorder::Get().Clear();
  MasterRA::GetInstance()->DrawSafeArea(0.85f, 0.85f);
  const std::vector<D3D9Call> draws = CallsOf(D3D9_DRAW_PRIMITIVE_UP);
  ASSERT_EQ(4u, draws.size());
  // For 0.85 the margins are 0.075 * 640 = 48 and 0.075 * 360 = 27 pixels. The side bands run
  // between the top and bottom ones, so no pixel is blended twice.
  const float mx = (0.5f - 0.425f) * 640, my = (0.5f - 0.425f) * 360;
  const float bands[4][4] = {{0, 0, 640, my}, {0, my, mx, 360 - my}, {640 - mx, my, 640, 360 - my}, {0, 360 - my, 640, 360}};
  for (int i = 0; i < 4; ++i) {
    // Strip of four vertices of 28 bytes: clip x, y first.
    const float* v = reinterpret_cast<const float*>(draws[i].bytes.data());
    // Clip space back to pixels, with y flipped: clip y 0.85 gives (1 - 0.85) * 180 = 27. The
    // first vertex is the top left corner and the fourth the bottom right.
    const float x0 = (v[0] + 1.0f) * 320.0f, y0 = (1.0f - v[1]) * 180.0f;
    const float* last = reinterpret_cast<const float*>(draws[i].bytes.data() + 3 * 28);
    const float x1 = (last[0] + 1.0f) * 320.0f, y1 = (1.0f - last[1]) * 180.0f;
    EXPECT_NEAR(bands[i][0], x0, 0.01f) << i;
    EXPECT_NEAR(bands[i][1], y0, 0.01f) << i;
    EXPECT_NEAR(bands[i][2], x1, 0.01f) << i;
    EXPECT_NEAR(bands[i][3], y1, 0.01f) << i;
  }
  EXPECT_EQ(nullptr, gfx->GetPendingState().renderTargets[0]) << "the back buffer";
  EXPECT_EQ(0.5f, gfx->GetFixedFunctionState().pixelScalar);
  const GfxRenderState& drawn = gfx->GetCommittedState();
  // The states are packed: bit 8 of wordB switches blending, the six bits from 10 hold the source
  // factor, and the six bits from 24 of wordA hold the destination factor.
  EXPECT_EQ(1u, (drawn.wordB >> 8) & 1) << "blending on";
  EXPECT_EQ(static_cast<uint32_t>(D3DBLEND_SRCALPHA), (drawn.wordB >> 10) & 0x3F);
  EXPECT_EQ(static_cast<uint32_t>(D3DBLEND_INVSRCALPHA), (drawn.wordA >> 24) & 0x3F);
}

}  // namespace
