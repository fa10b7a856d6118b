/*
 * Tests the Direct3D 9 graphics layer against a virtual adapter and a recorder of device calls. A
 * test changes the pending render state or calls a drawing method, a commit compares that state
 * with what was sent before, and the test then reads the recorded calls or the values the device
 * holds. Adapter modes and the monitor rectangle are read when the Gfx object is created, so tests
 * set them first. The recorder is cleared after set-up steps where only the calls that follow
 * should count. Adapter, recorder and clocks are shared by the process, so tests that alter them
 * directly often put them back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "libs/adapter/dx9/gfxdx9.h"
#include "platform/win32/stoprequest.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"
#include "tests/support/tempdir.h"

namespace {

TEST_F(GfxTest, SettingAnUnchangedStateSendsNothing) {
  CreateWindowed();
  GfxRenderState& state = gfx->GetPendingState();
  EXPECT_EQ(state.dirty, 0);
  // The setter returns the previous value, so the inner call changes the mode and the outer one
  // restores it. The commit that follows clears the dirty mark this leaves before the real check
  // starts.
  state.SetCullMode(state.SetCullMode(2));  // back to where it was
  gfx->ApplyStates(false);
  Recorder().Clear();
  // Bits 4 to 7 of wordA hold the cull mode. Setting that same value must return it and leave
  // dirty at 0.
  const int cull = static_cast<int>((state.wordA >> 4) & 0xF);
  EXPECT_EQ(state.SetCullMode(cull), cull);
  EXPECT_EQ(state.SetDepthMode(state.GetDepthMode()), 1);
  EXPECT_EQ(state.dirty, 0);
  gfx->ApplyStates(false);
  EXPECT_TRUE(Recorder().GetCalls().empty());
}

TEST_F(GfxTest, ChangedStatesSendOnlyTheirDifference) {
  CreateWindowed();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetCullMode(3);
  state.SetAlphaBlendEnable(true);
  EXPECT_EQ(state.dirty, 1);
  gfx->ApplyStates(false);
  std::vector<D3D9Call> states = CallsOf(D3D9_SET_RENDER_STATE);
  // The cull mode was set first but arrives second: the commit has its own order of sending,
  // whatever the order of the setters.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].a, static_cast<uint32_t>(D3DRS_ALPHABLENDENABLE));
  EXPECT_EQ(states[1].a, static_cast<uint32_t>(D3DRS_CULLMODE));
  EXPECT_EQ(states[1].b, 3u);
  EXPECT_EQ(state.dirty, 0);
}

TEST_F(GfxTest, ForcedApplyResendsEveryState) {
  CreateWindowed();
  gfx->ApplyStates(true);
  // A forced commit ignores what was sent before, yet each of these states must go out exactly
  // once, not once per word or setter that touches it.
  for (uint32_t rs : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_CULLMODE, D3DRS_FILLMODE, D3DRS_ZFUNC,
                      D3DRS_STENCILENABLE, D3DRS_STENCILFUNC, D3DRS_CCW_STENCILPASS, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
                      D3DRS_BLENDOP, D3DRS_ALPHAREF, D3DRS_COLORWRITEENABLE, D3DRS_DEPTHBIAS})
    EXPECT_EQ(Recorder().RenderStateValues(rs).size(), 1u) << rs;
  EXPECT_EQ(CallsOf(D3D9_SET_TEXTURE).size(), 16u);
  int minFilters = 0, magFilters = 0;
  for (const D3D9Call& call : CallsOf(D3D9_SET_SAMPLER_STATE)) {
    minFilters += call.b == D3DSAMP_MINFILTER;
    magFilters += call.b == D3DSAMP_MAGFILTER;
  }
  EXPECT_EQ(minFilters, 16);
  EXPECT_EQ(magFilters, 16);
  EXPECT_EQ(CallsOf(D3D9_SET_RENDER_TARGET).size(), 2u);
  EXPECT_EQ(CallsOf(D3D9_SET_VIEWPORT).size(), 1u);
  EXPECT_EQ(CallsOf(D3D9_SET_VERTEX_DECLARATION).size(), 1u);
  // The default depth mode 1: no depth test, writes on.
  EXPECT_EQ(Device()->GetRenderStateValue(D3DRS_ZENABLE), 0u);
  EXPECT_EQ(Device()->GetRenderStateValue(D3DRS_ZWRITEENABLE), 1u);
}

// What the device holds of the states the commit drives.
struct DeviceStates {
  std::vector<DWORD> renderStates, samplerStates;
  std::vector<const void*> bindings;
  D3DVIEWPORT9 viewport;

  explicit DeviceStates(const IDirect3DDevice9& device) {
    for (uint32_t rs = 0; rs < kD3DRenderStateCount; ++rs) renderStates.push_back(device.GetRenderStateValue(rs));
    for (uint32_t s = 0; s < kD3DSamplerCount; ++s) {
      // Flattened as sampler times kD3DSamplerStateCount plus state; the comparison below divides
      // the index again to name both.
      for (uint32_t ss = 0; ss < kD3DSamplerStateCount; ++ss) samplerStates.push_back(device.GetSamplerStateValue(s, ss));
      bindings.push_back(device.GetBoundTexture(s));
    }
    // These follow the textures, so a failing binding index of kD3DSamplerCount is the vertex
    // shader, the next the pixel shader, and so on in this order. Pointers can be compared because
    // both runs use the same objects.
    bindings.insert(bindings.end(), {device.GetVertexShader(), device.GetPixelShader(), device.GetStream(0),
                                     device.GetStream(1), device.GetIndices(), device.GetVertexDeclaration(),
                                     device.GetBoundRenderTarget(0), device.GetBoundRenderTarget(1),
                                     device.GetBoundDepthStencil()});
    viewport = device.GetViewport();
  }
};

// Effect after effect, each restoring the base state and changing some of
// it before its draw, commits only differences through the state cache.
// After each draw the device must hold what a forced commit of the same
// pending state would leave, and the registers each effect set, also when
// an effect before sent registers past the cache.
TEST_F(GfxTest, EffectAfterEffectTheCachedCommitLeavesTheDeviceAsAForcedCommit) {
  CreateWindowed();
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 6, 0);
  ASSERT_TRUE(buffer->Create());
  TextureBuffer* textures[2] = {gfx->CreateTexture(0, 8, 8, GFX_TEXFMT_ARGB8, TEXKIND_STATIC1, TEXDIM_2D),
                                gfx->CreateTexture(0, 8, 8, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D)};
  ShaderBuffer* vs = gfx->GetShader(SHADER_VERTEX, "DeferredWaterVS", nullptr, "vs_3_0");
  ShaderBuffer* ps[2] = {gfx->GetShader(SHADER_PIXEL, "DeferredWaterPS", nullptr, "ps_3_0"),
                         gfx->GetShader(SHADER_PIXEL, "DeferredWaterPS", {"PLANE_REFLECTION"}, "ps_3_0")};
  SurfaceBuffer* depth = gfx->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8);
  GfxViewport corner = {8, 4, 32, 16};
  struct Effect {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything and get the textures,
    // shaders, surface and viewport as arguments.
    void (*change)(GfxRenderState&, TextureBuffer* const*, ShaderBuffer* const*, SurfaceBuffer*, GfxViewport*);
    float constant;        // pixel and vertex register 20 get it
    bool uncachedBefore;   // the vertex registers 20-23 were sent past the cache first
  } effects[] = {
      {"blend, no writes, cull, wrap and mip",
       [](GfxRenderState& s, TextureBuffer* const* t, ShaderBuffer* const* p, SurfaceBuffer*, GfxViewport*) {
         s.SetAlphaBlendEnable(true);
         s.SetBlendFunc(2, 2);
         s.SetColorWriteMask(0);
         s.SetCullMode(3);
         s.samplers[3].texture = t[0];
         s.samplers[3].state |= 7u << 8 | 1u << 11;
         s.SetPixelShader(p[0]);
       },
       0.5f, false},
      {"only the base state again", [](GfxRenderState&, TextureBuffer* const*, ShaderBuffer* const*, SurfaceBuffer*,
                                       GfxViewport*) {},
       0.5f, false},
      {"cull and depth function alone", [](GfxRenderState& s, TextureBuffer* const*, ShaderBuffer* const*,
                                           SurfaceBuffer*, GfxViewport*) {
         // Blending, write mask, texture and shader from the first effect are left alone here, so
         // traces of them on the device would show up in the comparison.
         s.SetCullMode(2);
         s.SetDepthFunc(3);
       },
       0.5f, false},
      {"stencil, alpha test, depth func, wireframe, biases",
       [](GfxRenderState& s, TextureBuffer* const* t, ShaderBuffer* const* p, SurfaceBuffer* d, GfxViewport* v) {
         // Touches many states the effects before left at their base values, and binds its own
         // depth surface and viewport. The effect after it sets none of these, so the restore must
         // bring them all back.
         s.SetStencilEnable(true, true);
         s.SetStencilRef(9);
         s.SetStencilOps(4, 2, 3, 7);
         s.SetCcwStencilOps(6, 3, 2, 1);
         s.SetAlphaTestEnable(true);
         s.SetAlphaFunc(5);
         s.SetAlphaRef(128);
         s.SetDepthMode(2);
         s.SetDepthFunc(8);
         s.SetFillMode(0);
         s.SetSlopeScaleDepthBias(1.5f);
         s.SetDepthBias(0.25f);
         s.samplers[13].texture = t[1];
         s.samplers[13].state = (s.samplers[13].state & ~0xFFu) | 2u;
         s.depthStencil = d;
         s.viewport = v;
         s.SetPixelShader(p[1]);
       },
       0.75f, true},
      {"one sampler and the shader of the first",
       [](GfxRenderState& s, TextureBuffer* const* t, ShaderBuffer* const* p, SurfaceBuffer*, GfxViewport*) {
         // Sampler 3 held the other texture in the first effect, and the pixel shader goes back to
         // the first one, so both bindings have to change again.
         s.samplers[3].texture = t[1];
         s.samplers[5].texture = t[0];
         s.samplers[5].state &= ~(1u << 8);
         s.SetPixelShader(p[0]);
       },
       0.75f, true},
  };
  // The same effects twice: through the cache, then each committed with
  // every state re-sent just before its draw.
  auto run = [&](bool forced) {
    std::vector<DeviceStates> after;
    for (const Effect& e : effects) {
      if (e.uncachedBefore) {
        const float other[16] = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6};
        gfx->SendVertexShaderConstantsUncached(20, other, 4);
        // Overwrites the cached copy of registers 20 to 23, because the device now holds other
        // values than the cache believes. The last effect shows why: it sets 0.75 like the one
        // before, so a cache still holding 0.75 would skip the send and leave the 9s on the
        // device.
        gfx->FillVertexConstantCache(20, 4, 0xCD);
      }
      // The base state comes first and the effect's changes on top; the other way round the
      // restore would wipe them out.
      gfx->RestoreRenderStates();
      GfxRenderState& state = gfx->GetPendingState();
      state.SetVertexShader(vs);
      e.change(state, textures, ps, depth, &corner);
      const float value[4] = {e.constant, 1.0f - e.constant, 2.0f, 3.0f};
      gfx->SetPixelShaderConstant(20, value);
      gfx->SetVertexShaderConstant(20, value);
      // In the cached run this is skipped and the draw itself commits the pending state, sending
      // differences alone.
      if (forced) gfx->ApplyStates(true);
      gfx->DrawPrimitives(buffer, GFX_TRIANGLE_LIST, 0, 2);
      // A copy is taken after every draw, since the next effect changes the device again.
      after.emplace_back(*Device());
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(value[c], Device()->GetPixelConstant(20)[c]) << e.what;
        EXPECT_EQ(value[c], Device()->GetVertexConstant(20)[c]) << e.what;
      }
    }
    return after;
  };
  ASSERT_TRUE(gfx->BeginScene());
  // The two initialisers run in order, so the cached run is complete before the forced one starts.
  const std::vector<DeviceStates> cached = run(false), forced = run(true);
  for (size_t k = 0; k < sizeof(effects) / sizeof(effects[0]); ++k) {
    const char* what = effects[k].what;
    for (uint32_t rs = 0; rs < kD3DRenderStateCount; ++rs)
      EXPECT_EQ(forced[k].renderStates[rs], cached[k].renderStates[rs]) << what << ": render state " << rs;
    for (size_t i = 0; i < forced[k].samplerStates.size(); ++i)
      EXPECT_EQ(forced[k].samplerStates[i], cached[k].samplerStates[i])
          << what << ": sampler " << i / kD3DSamplerStateCount << " state " << i % kD3DSamplerStateCount;
    for (size_t i = 0; i < forced[k].bindings.size(); ++i)
      EXPECT_EQ(forced[k].bindings[i], cached[k].bindings[i]) << what << ": binding " << i;
    // The structure is six 4-byte members without padding, so comparing its bytes compares its
    // values.
    EXPECT_EQ(0, memcmp(&forced[k].viewport, &cached[k].viewport, sizeof(D3DVIEWPORT9))) << what;
  }
  gfx->EndScene();
}

TEST_F(GfxTest, DepthModeTransitions) {
  CreateWindowed();
  const struct {
    // As the lists show, mode 0 tests and writes, mode 1 writes without a test and mode 2 tests
    // without writing. An empty list means both modes agree on that state, so nothing may be sent:
    // from 1 to 0 the test goes on while writes stay as they were.
    int from, to;
    std::vector<uint32_t> zEnable, zWrite;
  } cases[] = {
      {2, 1, {0}, {1}},  // test without write -> no test: writes back on
      {1, 2, {1}, {0}},
      {1, 0, {1}, {}},
      {2, 0, {}, {1}},
      {0, 2, {}, {0}},
      {0, 1, {0}, {}},
  };
  for (const auto& c : cases) {
    gfx->GetPendingState().SetDepthMode(c.from);
    gfx->ApplyStates(false);
    // Drops the calls that led to the starting mode, so the lists hold the transition alone.
    Recorder().Clear();
    gfx->GetPendingState().SetDepthMode(c.to);
    gfx->ApplyStates(false);
    EXPECT_EQ(Recorder().RenderStateValues(D3DRS_ZENABLE), c.zEnable) << c.from << " -> " << c.to;
    EXPECT_EQ(Recorder().RenderStateValues(D3DRS_ZWRITEENABLE), c.zWrite) << c.from << " -> " << c.to;
  }
}

TEST_F(GfxTest, ShaderConstantsAreSentOnlyWhenTheyDiffer) {
  CreateWindowed();
  const float a[4] = {1, 2, 3, 4};
  gfx->SetPixelShaderConstant(7, a);
  gfx->SetPixelShaderConstant(7, a);
  float b[4] = {1, 2, 3, 5};
  gfx->SetPixelShaderConstant(7, b);
  // Three calls but two sends: the second repeats the first, and the third differs in its last
  // component.
  EXPECT_EQ(CallsOf(D3D9_SET_PIXEL_CONSTANTS).size(), 2u);
  Recorder().Clear();
  float run[12] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
  gfx->SetVertexShaderConstants(20, run, 3);
  gfx->SetVertexShaderConstants(20, run, 3);
  // Element 9 is component 1 of the third register, 20 + 2 = 22. One changed float makes the whole
  // run of three registers go out again, starting at 20.
  run[9] = 7;
  gfx->SetVertexShaderConstants(20, run, 3);
  const std::vector<D3D9Call> sent = CallsOf(D3D9_SET_VERTEX_CONSTANTS);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].a, 20u);
  EXPECT_EQ(sent[1].b, 3u) << "a run is sent whole";
  EXPECT_EQ(Device()->GetVertexConstant(22)[1], 7.0f);
}

TEST_F(GfxTest, TexelConstants) {
  CreateWindowed();
  Vector4 screen, rect;
  gfx->SetScreenTexelConstant(&screen, 3);
  gfx->SetRectTexelConstant(&rect, 3, nullptr);
  // A null rectangle stands for the whole screen, so both constants must match; z is half a texel
  // of the 640 wide screen.
  EXPECT_EQ(screen.x, rect.x);
  EXPECT_EQ(screen.w, rect.w);
  EXPECT_FLOAT_EQ(screen.z, 0.5f / 640.0f);
  const GfxViewport r = {10, 20, 100, 50};
  gfx->SetRectTexelConstant(&rect, 3, &r);
  // With a rectangle the offset is its position over its size, negated: -10 / 100 = -0.1 and -20 /
  // 50 = -0.4.
  EXPECT_FLOAT_EQ(rect.z, -0.1f);
  EXPECT_FLOAT_EQ(rect.w, -0.4f);
  EXPECT_EQ(Device()->GetPixelConstant(3)[3], rect.w);
}

// A view's screen position (0 at its left or top edge, 1 at its right or
// bottom edge) through the constant reads the screen-sized target at the
// texel centre of the pixel the view drew there: its first pixel's centre
// at 0, its last pixel's centre one pixel before 1, whatever part of the
// screen the view covers.
TEST_F(GfxTest, TheViewScreenConstantMapsAViewsPositionsOntoItsOwnPixels) {
  CreateWindowed();
  const float w = static_cast<float>(gfx->GetResolutionWidth()), h = static_cast<float>(gfx->GetResolutionHeight());
  const int half = gfx->GetResolutionWidth() / 2;
  const GfxViewport left = {0, 0, half, gfx->GetResolutionHeight()};
  // The width is the rest of the screen and not half again, so the two halves cover an odd width
  // too.
  const GfxViewport right = {half, 0, gfx->GetResolutionWidth() - half, gfx->GetResolutionHeight()};
  const GfxViewport corner = {10, 20, 100, 50};
  const GfxViewport whole = {0, 0, gfx->GetResolutionWidth(), gfx->GetResolutionHeight()};
  const struct {
    const char* name;
    const GfxViewport* view;
    GfxViewport covers;
  } cases[] = {{"no view", nullptr, whole}, {"left half", &left, left}, {"right half", &right, right},
               {"corner", &corner, corner}};
  for (const auto& c : cases) {
    Vector4 k;
    gfx->SetViewScreenConstant(&k, 30, c.view);
    EXPECT_EQ(Device()->GetPixelConstant(30)[2], k.z) << c.name << ": the constant reaches the device";
    const struct {
      float s;
      float pixel;  // the pixel's index from the view's edge
    } probes[] = {{0.0f, 0.0f}, {1.0f, -1.0f}};
    for (const auto& p : probes) {
      // A negative pixel counts back from the far edge. For the corner view, 100 wide at x = 10,
      // the last pixel lies at 1 - 1/100 = 0.99, and the constant must take it to column 10 + 99 +
      // 0.5 = 109.5.
      const float sx = p.s + (p.pixel < 0 ? p.pixel / static_cast<float>(c.covers.width) : 0.0f);
      const float sy = p.s + (p.pixel < 0 ? p.pixel / static_cast<float>(c.covers.height) : 0.0f);
      const float column = p.pixel < 0 ? static_cast<float>(c.covers.width - 1) : 0.0f;
      const float row = p.pixel < 0 ? static_cast<float>(c.covers.height - 1) : 0.0f;
      EXPECT_NEAR((sx * k.x + k.z) * w, static_cast<float>(c.covers.x) + column + 0.5f, 1e-3f) << c.name << " at " << p.s;
      EXPECT_NEAR((sy * k.y + k.w) * h, static_cast<float>(c.covers.y) + row + 0.5f, 1e-3f) << c.name << " at " << p.s;
    }
  }
  // The whole screen as before: scale 1 and the half-texel offset.
  Vector4 screen, view;
  gfx->SetScreenTexelConstant(&screen, 3);
  gfx->SetViewScreenConstant(&view, 3, nullptr);
  // The screen constant was read before the second call, which writes the same register 3; the
  // comparison uses the returned vectors and not the device.
  EXPECT_EQ((std::vector<float>{1.0f, 1.0f, screen.z, screen.w}), (std::vector<float>{view.x, view.y, view.z, view.w}));
}

// The view's rectangle as fractions of the screen, for a vertex stage: a
// position across the view (0 at its left or top edge, 1 at its right or
// bottom edge) times the scale plus the offset is the same edge across the
// whole screen.
TEST_F(GfxTest, TheViewRectVertexConstantIsTheViewsShareOfTheScreen) {
  CreateWindowed();
  const int w = gfx->GetResolutionWidth(), h = gfx->GetResolutionHeight();
  const GfxViewport right = {w / 2, 0, w - w / 2, h};
  const GfxViewport corner = {10, 20, 100, 50};
  const GfxViewport whole = {0, 0, w, h};
  const struct {
    const char* name;
    const GfxViewport* view;
    GfxViewport covers;
  } cases[] = {{"no view", nullptr, whole}, {"right half", &right, right}, {"corner", &corner, corner}};
  for (const auto& c : cases) {
    Vector4 k;
    gfx->SetViewRectVertexConstant(&k, 11, c.view);
    EXPECT_EQ((std::vector<float>{k.x, k.y, k.z, k.w}),
              (std::vector<float>(Device()->GetVertexConstant(11), Device()->GetVertexConstant(11) + 4)))
        << c.name << ": the constant reaches the device";
    for (float s : {0.0f, 1.0f}) {
      // Edges are mapped here, not pixel centres, so no half texel is added: for the corner view 0
      // lands on 10 and 1 on 110.
      EXPECT_NEAR((s * k.x + k.z) * static_cast<float>(w), static_cast<float>(c.covers.x) + s * static_cast<float>(c.covers.width), 1e-3f)
          << c.name << " at " << s;
      EXPECT_NEAR((s * k.y + k.w) * static_cast<float>(h), static_cast<float>(c.covers.y) + s * static_cast<float>(c.covers.height), 1e-3f)
          << c.name << " at " << s;
    }
  }
  // The whole screen moves nothing.
  Vector4 none;
  gfx->SetViewRectVertexConstant(&none, 11, nullptr);
  EXPECT_EQ((std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}), (std::vector<float>{none.x, none.y, none.z, none.w}));
}

TEST_F(GfxTest, SkinningMatricesAreClampedToTheirBlock) {
  CreateWindowed();
  std::vector<Matrix44> matrices(100);
  matrices[1].At(3, 0) = 9.0f;  // translation x of matrix 1
  gfx->SetSkinningMatrices(matrices.data(), 100);
  const std::vector<D3D9Call> sent = CallsOf(D3D9_SET_VERTEX_CONSTANTS);
  ASSERT_EQ(sent.size(), 1u);
  // The block starts at register 40 and has room for 210 registers. At three per matrix that is 70
  // matrices, so the last 30 of the 100 are dropped and the registers after 249 stay untouched.
  EXPECT_EQ(sent[0].a, 40u);
  EXPECT_EQ(sent[0].b, 210u);
  // Matrix 1, first column (rows 0-3): register 43 holds (1, 0, 0, 9).
  EXPECT_EQ(Device()->GetVertexConstant(43)[3], 9.0f);
}

TEST_F(GfxTest, LetterboxExamples) {
  D3D9VirtualAdapter& adapter = D3D9GetVirtualAdapter();
  // The mode list must be in place before CreateGfx, which chooses its full-screen mode from it.
  adapter.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8}, {1920, 1200, 60, D3DFMT_X8R8G8B8}};
  gfx = static_cast<GfxDx9*>(CreateGfx(1920, 1200, 1920, 1200, kGfxFlagFullscreen));
  gfx->SetScreenSize(1280, 720);
  ASSERT_EQ(gfx->GetBackBufferWidth(), 1920);
  ASSERT_EQ(gfx->GetBackBufferHeight(), 1200);
  const struct {
    bool stretch;
    // Unstretched, the 1280 x 720 picture is centred: (1920 - 1280) / 2 = 320 and (1200 - 720) / 2
    // = 240. Stretched, it takes the full width, is 1920 * 9 / 16 = 1080 high and leaves (1200 -
    // 1080) / 2 = 60 above.
    int x, y, w, h;
  } cases[] = {{false, 320, 240, 1280, 720}, {true, 0, 60, 1920, 1080}};
  for (const auto& c : cases) {
    gfx->SetStretchFullscreen(c.stretch);
    int x, y, w, h;
    gfx->GetViewportOffset(&x, &y);
    gfx->GetViewportSize(&w, &h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  // Relies on the stretch left on by the last case. The middle of the stretched picture, (960,
  // 600) in the window, loses the 60 of the bar and is scaled by 720 / 1080 to (640, 360).
  int mx = 1920 / 2, my = 60 + 1080 / 2;
  gfx->WindowToScreen(&mx, &my);
  EXPECT_EQ(mx, 640);
  EXPECT_EQ(my, 360);
}

// Full screen in a mode of another shape than the 16:9 picture: the
// picture keeps its shape inside the mode, letterboxed. A monitor the mode
// is stretched over (a display) decides the shape; headless the back
// buffer is the picture, its pixels square. The default sample size of
// 640 x 512 came out as a 640 x 432 picture stretched over a 640 x 480
// buffer: circles were upright ellipses.
TEST_F(GfxTest, AFullScreenModeOfAnotherShapeLetterboxesThePicture) {
  struct Case {
    bool fills;
    RECT monitor;
    // The mode is 640 x 480. With square pixels the height is 640 * 9 / 16 = 360 and the bar (480
    // - 360) / 2 = 60. On a 1920 x 1200 monitor the picture takes 1080 of 1200 lines, so 480 * 0.9
    // = 432 with bars of 24. On a 16:9 monitor it fills all 480.
    int resolutionHeight, y, h;
  } cases[] = {{false, {0, 0, 1920, 1200}, 360, 60, 360},
               {true, {0, 0, 1920, 1200}, 432, 24, 432},
               {true, {0, 0, 1920, 1080}, 480, 0, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.fills ? "filling a monitor " : "headless ") << c.monitor.right);
    D3D9ResetVirtualAdapter();
    D3D9GetVirtualAdapter().modesFillTheMonitor = c.fills;
    D3D9GetVirtualAdapter().monitorRect = c.monitor;
    gfx = static_cast<GfxDx9*>(CreateGfx(640, 512, 640, 512, kGfxFlagFullscreen));
    ASSERT_EQ(640, gfx->GetBackBufferWidth());
    ASSERT_EQ(480, gfx->GetBackBufferHeight());
    EXPECT_EQ(640, gfx->GetResolutionWidth());
    EXPECT_EQ(c.resolutionHeight, gfx->GetResolutionHeight());
    EXPECT_FLOAT_EQ(16.0f / 9.0f, gfx->GetAspectRatio());
    // The picture is already as wide as the mode, so stretching has nothing to enlarge and both
    // settings give the same rectangle.
    for (bool stretch : {true, false}) {
      gfx->SetStretchFullscreen(stretch);
      int x, y, w, h;
      gfx->GetViewportOffset(&x, &y);
      gfx->GetViewportSize(&w, &h);
      EXPECT_EQ(0, x);
      EXPECT_EQ(c.y, y);
      EXPECT_EQ(640, w);
      EXPECT_EQ(c.h, h);
    }
    delete gfx;
    // Clears the fixture's pointer, so it does not keep the address of a deleted object when the
    // loop ends.
    gfx = nullptr;
  }
}

// The end of the scene copies the main target into the back buffer; the
// black fill before it is made only where bars show round the picture.
TEST_F(GfxTest, TheBackBufferIsFilledBlackOnlyWhenThePictureLeavesBars) {
  const struct {
    RECT monitor;
    // On the 1200 line monitor the picture covers 432 of 480 lines and needs the fill; on the 1080
    // line one it covers the buffer.
    size_t fills;
  } cases[] = {{{0, 0, 1920, 1200}, 1u}, {{0, 0, 1920, 1080}, 0u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitor.bottom);
    D3D9ResetVirtualAdapter();
    D3D9GetVirtualAdapter().modesFillTheMonitor = true;
    D3D9GetVirtualAdapter().monitorRect = c.monitor;
    gfx = static_cast<GfxDx9*>(CreateGfx(640, 512, 640, 512, kGfxFlagFullscreen));
    ASSERT_TRUE(gfx->BeginScene());
    // Cleared inside the scene, so that the counts below belong to EndScene alone.
    D3D9Recorder::Get().Clear();
    gfx->EndScene();
    EXPECT_EQ(c.fills, CallsOf(D3D9_COLOR_FILL).size());
    EXPECT_EQ(1u, CallsOf(D3D9_STRETCH_RECT).size());
    delete gfx;
    gfx = nullptr;
  }
}

TEST_F(GfxTest, WindowSizeHasAMinimumAndIsIgnoredInFullScreen) {
  CreateWindowed();
  gfx->SetWindowSize(2, 2);
  // Both sides are raised from 2 to the minimum of 4, and the back buffer follows.
  EXPECT_EQ(gfx->GetScreenWidth(), 4);
  EXPECT_EQ(gfx->GetScreenHeight(), 4);
  EXPECT_EQ(Device()->GetBackBufferSurface()->GetWidth(), 4u) << "the device was reset with the new size";
  delete gfx;
  gfx = static_cast<GfxDx9*>(CreateGfx(1920, 1200, 1920, 1200, kGfxFlagFullscreen));
  const int w = gfx->GetScreenWidth();
  gfx->SetWindowSize(2, 2);
  EXPECT_EQ(gfx->GetScreenWidth(), w);
}

TEST_F(GfxTest, ViewportIsClampedToTheTarget) {
  CreateWindowed();
  const struct {
    GfxViewport in;
    // A negative x becomes 0 without shortening the width, and a negative width becomes 0. At
    // (600, 300) on the 640 x 360 target 40 x 60 remain, and an x of 700 is pulled to the right
    // edge with width 0.
    uint32_t x, y, w, h;
  } cases[] = {{{-5, 10, 100, 20}, 0, 10, 100, 20},
               {{10, 10, -3, 20}, 10, 10, 0, 20},
               {{600, 300, 100, 100}, 600, 300, 40, 60},
               {{700, 0, 10, 10}, 640, 0, 0, 10}};
  for (const auto& c : cases) {
    GfxViewport viewport = c.in;
    gfx->GetPendingState().viewport = &viewport;
    // The viewport pointer is written directly and not through a setter, so the commit has to be
    // told that something changed.
    gfx->MarkDirty();
    gfx->ApplyStates(false);
    const D3DVIEWPORT9& sent = Device()->GetViewport();
    EXPECT_EQ(sent.X, c.x);
    EXPECT_EQ(sent.Y, c.y);
    EXPECT_EQ(sent.Width, c.w);
    EXPECT_EQ(sent.Height, c.h);
    // The pending state points at a local of this loop, so the pointer is taken out and committed
    // before the local goes away.
    gfx->GetPendingState().viewport = nullptr;
    gfx->MarkDirty();
    gfx->ApplyStates(false);
  }
}

TEST_F(GfxTest, DisplayModeSearches) {
  D3D9VirtualAdapter& adapter = D3D9GetVirtualAdapter();
  adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8},  {800, 600, 100, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_X8R8G8B8},
                   {1024, 768, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8}};
  adapter.monitorRect = {0, 0, 1920, 1080};  // 16:9 matches no mode
  CreateWindowed();
  // The 100 Hz mode of this size is passed over, so 75 is the answer although the list does not
  // end with the highest rate. A size without a mode gives 0.
  EXPECT_EQ(gfx->GetMaxRefreshRate(800, 600), 75);
  EXPECT_EQ(gfx->GetMaxRefreshRate(640, 480), 0);
  int w, h;
  gfx->FindClosestDisplayMode(1000, 700, &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  // Although no mode has the monitor's shape, the search still finds one: 1024 x 768 is the
  // smallest here with a width of at least 900.
  gfx->FindDisplayModeForAspect(900, 700, &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  gfx->FindDisplayModeForAspect(2000, 700, &w, &h);
  // No mode is 2000 wide; INT_MAX is what a caller has to test for in that case.
  EXPECT_EQ(w, INT_MAX);
}

TEST_F(GfxTest, ScreenTransformMapsPixelsToClipSpace) {
  CreateWindowed();
  const Matrix44& t = gfx->GetScreenTransform();
  const Vector origin = t.TransformPoint(Vector(0, 0, 0));
  const Vector corner = t.TransformPoint(Vector(640, 360, 0));
  // Pixel y grows downwards and clip-space y upwards, so the top left pixel corner maps to (-1,
  // 1).
  EXPECT_FLOAT_EQ(origin.x, -1.0f);
  EXPECT_FLOAT_EQ(origin.y, 1.0f);
  EXPECT_FLOAT_EQ(corner.x, 1.0f);
  EXPECT_FLOAT_EQ(corner.y, -1.0f);
  GfxViewport viewport = {0, 0, 100, 50};
  gfx->GetPendingState().viewport = &viewport;
  // The transform is asked for again because it depends on the pending viewport: (50, 25) is the
  // middle of 100 x 50 and so maps to the origin.
  const Vector half = gfx->GetScreenTransform().TransformPoint(Vector(50, 25, 0));
  EXPECT_FLOAT_EQ(half.x, 0.0f);
  EXPECT_FLOAT_EQ(half.y, 0.0f);
  gfx->GetPendingState().viewport = nullptr;
}

TEST_F(GfxTest, Quad2DIsAStripInCornerOrder0132) {
  CreateWindowed();
  ASSERT_TRUE(gfx->BeginScene());
  const float colour[4] = {1, 0, 0, 1};
  const float position[2] = {0, 0}, size[2] = {640, 360};
  gfx->DrawRect2D(position, size, colour);
  const std::vector<D3D9Call> draws = CallsOf(D3D9_DRAW_PRIMITIVE_UP);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a, static_cast<uint32_t>(D3DPT_TRIANGLESTRIP));
  EXPECT_EQ(draws[0].b, 2u);
  // Four vertices of 28 bytes, read below as seven floats each.
  ASSERT_EQ(draws[0].bytes.size(), 4u * 28);
  float v[4][7];
  memcpy(v, draws[0].bytes.data(), sizeof(v));
  // (x, y), (x, y + h), (x + w, y), (x + w, y + h) in clip space.
  const float expected[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[i][0], expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i][1], expected[i][1]) << i;
  }
  uint32_t packed;
  // The colour sits in the fifth 4-byte slot as packed bits, so it is copied out as an integer.
  // Opaque red gives alpha FF and red FF in the top two bytes.
  memcpy(&packed, &v[0][4], 4);
  EXPECT_EQ(packed, 0xFFFF0000u);
  gfx->EndScene();
}

// A show-frame callback that records what it was given and advances the clock.
uint64_t g_counter = 0;
std::vector<float> g_leftGiven;
// 1000 counter ticks make a millisecond, in step with the 1000 given to SetClocks. Adding 10000 is
// therefore 10 ms, and each callback costs 5 ms.
uint64_t TestMs() { return g_counter / 1000; }
uint64_t TestCounter() { return g_counter; }
void ShowFrame(float left) {
  g_leftGiven.push_back(left);
  g_counter += 5000;
}

TEST_F(GfxTest, ShowFrameCallbackGetsTheTimeLeft) {
  g_counter = 0;
  g_leftGiven.clear();
  // The clocks are static, so they are set before the object is created and handed back at the end
  // of the test.
  Gfx::SetClocks(TestMs, TestCounter, 1000);
  CreateWindowed();
  gfx->CallShowFrameCallback();  // last present at 0
  gfx->SetShowFrameCallback(ShowFrame);
  g_counter += 10000;  // 10 ms into the frame
  gfx->CallShowFrameCallback();
  ASSERT_EQ(g_leftGiven.size(), 1u);
  // The budget is a thirtieth of a second: 33.33 ms less the 10 already used and 1 ms of reserve
  // leaves about 22.33.
  EXPECT_NEAR(g_leftGiven[0], 33.333334f - 10.0f - 1.0f, 1e-3);
  g_counter += 40000;  // a frame already too long
  gfx->CallShowFrameCallback();
  // 40 ms exceed the budget, so the callback is skipped, but the frame is still counted and
  // presented.
  EXPECT_EQ(g_leftGiven.size(), 1u);
  EXPECT_EQ(gfx->GetFrameCounter(), 3);
  EXPECT_EQ(Device()->GetPresentCount(), 4u) << "one present at creation, one per shown frame";
  // Paced by frames, a frame too long still runs the callback, with no time left.
  Gfx::SetShowFramePacedByFrames(true);
  g_counter += 40000;
  gfx->CallShowFrameCallback();
  // Switched back before the ASSERT, which could leave the test early with the static setting
  // still on.
  Gfx::SetShowFramePacedByFrames(false);
  ASSERT_EQ(g_leftGiven.size(), 2u);
  EXPECT_EQ(g_leftGiven[1], 0.0f);
  Gfx::SetClocks(nullptr, nullptr, 0);
}

TEST_F(GfxTest, BuffersAreDrawnFromTheirDeviceBuffersAndLockedOnesNotAtAll) {
  CreateWindowed();
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 6, 0);
  ASSERT_TRUE(buffer->Create());
  ASSERT_TRUE(gfx->BeginScene());
  // While the lock is held the draw must be dropped before it touches any state, which the empty
  // stream list confirms.
  buffer->Lock(4, 0, 0);
  gfx->DrawPrimitives(buffer, GFX_TRIANGLE_LIST, 0, 2);
  EXPECT_TRUE(CallsOf(D3D9_DRAW_PRIMITIVE).empty());
  EXPECT_TRUE(CallsOf(D3D9_SET_STREAM_SOURCE).empty()) << "a skipped draw changes no state";
  // Bound through the pending state while locked, it binds null.
  gfx->GetPendingState().SetVertexStream(buffer, 0);
  gfx->ApplyStates(false);
  ASSERT_EQ(CallsOf(D3D9_SET_STREAM_SOURCE).size(), 1u);
  EXPECT_EQ(CallsOf(D3D9_SET_STREAM_SOURCE)[0].object, nullptr);
  buffer->Unlock();
  gfx->GetPendingState().SetVertexStream(nullptr, 0);
  gfx->DrawPrimitives(buffer, GFX_TRIANGLE_LIST, 0, 2);
  const std::vector<D3D9Call> draws = CallsOf(D3D9_DRAW_PRIMITIVE);
  ASSERT_EQ(draws.size(), 1u);
  // The recorded object is the device buffer behind the wrapper, and c is the number of triangles
  // asked for.
  EXPECT_EQ(draws[0].object, static_cast<VertexBuffer_Dx9*>(buffer)->GetDeviceBuffer());
  EXPECT_EQ(draws[0].c, 2u);
  gfx->EndScene();
}

TEST_F(GfxTest, UserPrimitivesForceTheNextBufferDrawToRebindStreamZero) {
  CreateWindowed();
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 6, 0);
  buffer->Create();
  ASSERT_TRUE(gfx->BeginScene());
  gfx->DrawPrimitives(buffer, GFX_TRIANGLE_LIST, 0, 1);
  void* vertices = gfx->BeginUserPrimitives(GFX_LINE_LIST, 1, 100);  // grows the scratch buffer
  ASSERT_NE(vertices, nullptr);
  memset(vertices, 0, 100 * 24);
  // A line list uses two vertices per primitive, so 100 vertices give 50 lines.
  EXPECT_EQ(gfx->EndUserPrimitives(), 50);
  Recorder().Clear();
  // Direct3D clears stream 0 after a draw from user memory. The same buffer is drawn before and
  // after, so a cache that missed this would see no change and leave the stream empty.
  gfx->DrawPrimitives(buffer, GFX_TRIANGLE_LIST, 0, 1);
  EXPECT_EQ(CallsOf(D3D9_SET_STREAM_SOURCE).size(), 1u);
  EXPECT_EQ(Device()->GetStream(0), static_cast<VertexBuffer_Dx9*>(buffer)->GetDeviceBuffer());
  gfx->EndScene();
}

// The frame's draw counters, which the system-information overlay shows:
// triangles, vertices and batches of every draw made since BeginScene; a
// skipped draw counts nothing.
TEST_F(GfxTest, DrawsCountTheirTrianglesVerticesAndBatches) {
  CreateWindowed();
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 6, 0);
  ASSERT_TRUE(buffer->Create());
  ASSERT_TRUE(gfx->BeginScene());
  // Reads the live counters at each call. They add up within a scene: 2 triangles from 6 vertices,
  // then a strip with 2 more from 4, then 8 line vertices that raise vertices and batches but not
  // triangles.
  auto counts = [this] {
    const int32_t* c = gfx->GetStatistics().counters;
    return std::vector<int32_t>{c[GfxStatistics::TRIANGLES], c[GfxStatistics::VERTICES], c[GfxStatistics::BATCHES]};
  };
  gfx->DrawPrimitives(buffer, GFX_TRIANGLE_LIST, 0, 2);
  EXPECT_EQ(counts(), (std::vector<int32_t>{2, 6, 1}));
  const float colour[4] = {1, 1, 1, 1};
  const float position[2] = {0, 0}, size[2] = {10, 10};
  gfx->DrawRect2D(position, size, colour);  // a strip of two
  EXPECT_EQ(counts(), (std::vector<int32_t>{4, 10, 2}));
  void* lines = gfx->BeginUserPrimitives(GFX_LINE_LIST, 1, 8);
  ASSERT_NE(lines, nullptr);
  memset(lines, 0, 8 * 24);
  gfx->EndUserPrimitives();  // four lines: no triangles
  EXPECT_EQ(counts(), (std::vector<int32_t>{4, 18, 3}));
  // The locked buffer makes the next draw a skipped one, so the totals must not move.
  buffer->Lock(4, 0, 0);
  gfx->DrawPrimitives(buffer, GFX_TRIANGLE_LIST, 0, 2);
  buffer->Unlock();
  EXPECT_EQ(counts(), (std::vector<int32_t>{4, 18, 3}));
  gfx->EndScene();
  ASSERT_TRUE(gfx->BeginScene());
  EXPECT_EQ(counts(), (std::vector<int32_t>{0, 0, 0}));
  gfx->EndScene();
}

TEST_F(GfxTest, LostDeviceReleasesAndRestoresOnlyDefaultPoolObjects) {
  CreateWindowed();
  VertexBuffer* kept = gfx->CreateVertexBuffer(0, 3, 4, 0);
  ASSERT_TRUE(kept->Create());
  float* data = static_cast<float*>(kept->Lock(0, 0, 0));
  for (int i = 0; i < 16; ++i) data[i] = static_cast<float>(i);
  kept->Unlock();
  IndexBuffer* empty = gfx->CreateIndexBuffer(0, 6, GFX_TRIANGLE_LIST, 0);  // never filled: no CPU copy
  SurfaceBuffer* depth = gfx->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8);
  GfxQuery* query = gfx->CreateQuery(1);
  IDirect3DVertexDeclaration9* declarationBefore = gfx->GetDeclaration(3);

  Device()->SetLostState(true);
  // While the device is lost the check reports failure and does no more than mark the loss; the
  // next check, once the device can return, performs the reset.
  EXPECT_FALSE(gfx->CheckDevice());
  EXPECT_TRUE(gfx->IsDeviceLost());
  Device()->SetLostState(false);
  Recorder().Clear();
  EXPECT_TRUE(gfx->CheckDevice());
  const std::vector<D3D9Call> resets = CallsOf(D3D9_RESET);
  ASSERT_EQ(resets.size(), 1u);
  // Direct3D refuses a reset while default-pool resources exist, so the count of live ones
  // recorded with the call has to be 0.
  EXPECT_EQ(resets[0].a, 0u) << "every default-pool object was released before the reset";
  EXPECT_FALSE(gfx->IsDeviceLost());

  VertexBuffer_Dx9* restored = static_cast<VertexBuffer_Dx9*>(kept);
  ASSERT_NE(restored->GetDeviceBuffer(), nullptr);
  const float* bytes = reinterpret_cast<const float*>(restored->GetDeviceBuffer()->GetBytes());
  EXPECT_EQ(bytes[15], 15.0f) << "contents were copied back from the CPU copy";
  EXPECT_FALSE(empty->HasDeviceBuffer()) << "a buffer without a CPU copy is not re-created";
  EXPECT_NE(static_cast<SurfaceBufferDx9*>(depth)->GetDeviceSurface(), nullptr);
  EXPECT_TRUE(static_cast<GfxQueryDx9*>(query)->HasDeviceQuery());
  EXPECT_NE(gfx->GetDeclaration(3), nullptr);
  (void)declarationBefore;
  EXPECT_NE(gfx->GetMainRenderTarget(), nullptr);
}

TEST_F(GfxTest, ModeChangesRunTheResetCallbacksInOrder) {
  // Static, so the lambdas can reach it without capturing.
  static std::vector<int> order;
  order.clear();
  CreateWindowed();
  gfx->AddBeforeResetCallback([] { order.push_back(1); });
  gfx->AddAfterResetCallback([] { order.push_back(2); });
  gfx->SetDeviceReleaseCallback([] { order.push_back(0); });
  gfx->SetWindowSize(800, 450);
  // The release callback runs first, then the one before the reset, then the one after it.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(gfx->GetResolutionWidth(), 800) << "the resolution follows the window";
  // A removed callback is not called again; the others stay.
  const Gfx::Callback extra = [] { order.push_back(3); };
  gfx->AddBeforeResetCallback(extra);
  gfx->AddBeforeResetCallback(extra);
  EXPECT_EQ(gfx->GetBeforeResetCallbackCount(), 3);
  // Adding the same callback twice keeps two entries, 1 + 2 = 3, and a single removal drops both.
  gfx->RemoveBeforeResetCallback(extra);
  EXPECT_EQ(gfx->GetBeforeResetCallbackCount(), 1);
  order.clear();
  gfx->SetWindowSize(640, 360);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(GfxTest, RenderTargetCanBeReadBackAndSavedAsBmp) {
  ScopedTempDir dir;
  CreateWindowed();
  ASSERT_TRUE(gfx->BeginScene());
  gfx->RestoreRenderStates();
  const float blue[4] = {0, 0, 1, 1};
  gfx->Clear(blue, 1);
  // The 640 x 360 target is read back at a tenth of its size, four bytes per pixel in the order
  // blue, green, red, alpha.
  std::vector<uint8_t> pixels(64 * 36 * 4);
  ASSERT_TRUE(gfx->CaptureRenderTarget(pixels.data(), 64, 36, nullptr));
  EXPECT_EQ(pixels[0], 255);  // blue
  EXPECT_EQ(pixels[2], 0);    // red
  EXPECT_EQ(pixels[3], 255);
  gfx->EndScene();
  IDirect3DSurface9* shown = Device()->GetBackBufferSurface();
  EXPECT_EQ(shown->GetPixel(10, 10), 0xFF0000FFu) << "EndScene copied the frame into the back buffer";
  ASSERT_EQ(D3DXSaveSurfaceToFileA("frame.bmp", D3DXIFF_BMP,
                                   static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface(),
                                   nullptr, nullptr),
            D3D_OK);
  // 54 bytes of BMP headers plus three bytes per pixel. A row of 640 * 3 = 1920 bytes is a
  // multiple of 4, so no padding is added.
  EXPECT_EQ(dir.ReadFile("frame.bmp").size(), 54u + 640 * 360 * 3);
}

TEST_F(GfxTest, FixedFunctionShadersGetTheirConstants) {
  CreateWindowed();
  GfxFixedFunctionState& f = gfx->GetFixedFunctionState();
  Matrix44 world;
  world.MakeTranslation(1, 2, 3);
  f.SetWorldMatrix(world);
  f.SetColour(Vector4(0.5f, 0.25f, 1.0f, 1.0f));
  gfx->ApplyStates(false);
  // The world matrix stands on the left, and the product fills vertex registers 0 to 3 in the
  // order of its 16 elements.
  const Matrix44 expected = world * f.viewProjection;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Device()->GetVertexConstant(0)[i], expected.m[i]) << i;
  EXPECT_EQ(Device()->GetPixelConstant(0)[1], 0.25f);
  // The world translation is still set, but declaration 0 must ignore it: component 2 of register
  // 3 is the z translation and has to be 0.
  gfx->GetPendingState().SetVertexDeclaration(0);
  gfx->ApplyStates(false);
  EXPECT_EQ(Device()->GetVertexConstant(3)[2], 0.0f) << "screen-space vertices use the identity";
  EXPECT_EQ(Device()->GetVertexConstant(0)[0], 1.0f);
}

TEST(GfxDeathTest, DeviceCreationFailureIsFatal) {
  // The GL driver's threads run in this process: the child starts afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  D3D9ResetVirtualAdapter();
  // In this style the child runs the test again from its start, so a setting made before
  // EXPECT_EXIT holds there too.
  D3D9GetVirtualAdapter().failCreateDevice = true;
  EXPECT_EXIT(CreateGfx(640, 360, 640, 360, 0), ::testing::ExitedWithCode(1), "Direct3D");
  // The exit happens in the child, so this process still has the altered adapter and must reset it
  // for later tests.
  D3D9ResetVirtualAdapter();
}

TEST(GfxDeathTest, MissingAti2nIsFatal) {
  // The GL driver's threads run in this process: the child starts afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  D3D9ResetVirtualAdapter();
  // The device itself can be created here; the missing texture format alone must end the program.
  D3D9GetVirtualAdapter().unsupportedFormats = {D3DFMT_ATI2};
  EXPECT_EXIT(CreateGfx(640, 360, 640, 360, 0), ::testing::ExitedWithCode(1), "ATI2N");
  D3D9ResetVirtualAdapter();
}

}  // namespace

namespace {

TEST_F(GfxTest, EventsCarryTheirNameAndColour) {
  CreateWindowed();
  const float white[4] = {1, 1, 1, 1};
  gfx->BeginEvent("ImmRA", white);
  gfx->EndEvent();
  const std::vector<D3D9Call> begins = CallsOf(D3D9_BEGIN_EVENT);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_STREQ(begins[0].text.data(), "ImmRA");
  EXPECT_EQ(begins[0].a, 0xFFFFFFFFu);
  EXPECT_EQ(CallsOf(D3D9_END_EVENT).size(), 1u);
}

// With nothing listening (the recorder off, no frame profile) the markers
// reach no device call, while the stop watchdog still sees the stage.
TEST_F(GfxTest, EventsReachTheDeviceOnlyWhileSomethingListens) {
  CreateWindowed();
  const float white[4] = {1, 1, 1, 1};
  ASSERT_NE(0u, D3DPERF_GetStatus());
  D3D9Recorder::Get().SetEnabled(false);
  EXPECT_EQ(0u, D3DPERF_GetStatus());
  const int depth = GetFrameStageDepth();
  gfx->BeginEvent("Unheard", white);
  // The stage depth rises and falls with the begin and end calls even while the device hears
  // nothing, so the calls must stay paired.
  EXPECT_EQ(depth + 1, GetFrameStageDepth());
  gfx->EndEvent();
  EXPECT_EQ(depth, GetFrameStageDepth());
  // The recorder is shared, so it is switched on again for this check and for the tests that
  // follow.
  D3D9Recorder::Get().SetEnabled(true);
  gfx->BeginEvent("Heard", white);
  gfx->EndEvent();
  const std::vector<D3D9Call> begins = CallsOf(D3D9_BEGIN_EVENT);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_STREQ(begins[0].text.data(), "Heard");
  EXPECT_EQ(CallsOf(D3D9_END_EVENT).size(), 1u);
}

}  // namespace

namespace {

TEST_F(GfxTest, ToggleFullscreenAndBack) {
  CreateWindowed();
  ASSERT_TRUE(gfx->ToggleFullscreen());
  EXPECT_TRUE(gfx->IsFullscreen());
  // The monitor is 16:10: the smallest 16:10 mode at least 640 wide.
  EXPECT_EQ(gfx->GetBackBufferWidth(), 1680);
  EXPECT_EQ(gfx->GetBackBufferHeight(), 1050);
  EXPECT_EQ(Device()->GetPresentParameters().FullScreen_RefreshRateInHz, 75u);
  EXPECT_FALSE(Device()->GetPresentParameters().Windowed);
  ASSERT_TRUE(gfx->ToggleFullscreen());
  EXPECT_FALSE(gfx->IsFullscreen());
  // Going back restores the window's former 640 x 360 and not the size of the full-screen mode.
  EXPECT_EQ(gfx->GetScreenWidth(), 640);
  EXPECT_EQ(gfx->GetScreenHeight(), 360);
  EXPECT_EQ(Device()->GetBackBufferSurface()->GetWidth(), 640u);
}

TEST_F(GfxTest, FullscreenWithoutAModeStaysInAWindow) {
  D3D9GetVirtualAdapter().modes = {{1920, 1200, 100, D3DFMT_X8R8G8B8}};  // only above 85 Hz
  CreateWindowed();
  EXPECT_FALSE(gfx->ToggleFullscreen());
  EXPECT_FALSE(gfx->IsFullscreen());
  // With no usable mode the toggle gives up before it touches the device, so the window goes on
  // undisturbed.
  EXPECT_TRUE(CallsOf(D3D9_RESET).empty());
}

}  // namespace
