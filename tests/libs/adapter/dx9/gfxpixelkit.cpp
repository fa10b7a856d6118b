/*
 * Sets up a device that really draws, and gives pixel tests a square render target to draw on and
 * read back. SetUp prepares shader files, device, shaders and target, and leaves a scene open. A
 * test then calls Begin to choose shaders and reset the states, draws with DrawRect or
 * DrawTriangle in pixel coordinates, and reads results with Pixel. TearDown closes the scene and
 * unbinds the target before deleting it.
 */
#include "tests/libs/adapter/dx9/gfxpixelkit.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "libs/adapter/win32/filesystem.h"
#include "tests/support/testdata.h"

// Clamps and rounds each channel, with alpha in the top byte: (1, 0.5, 0, 1) gives 0xFFFF8000.
uint32_t PixelTestColour(float r, float g, float b, float a) {
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

::testing::AssertionResult PixelTestNear(uint32_t a, uint32_t b, int tolerance) {
  // Channels are compared one by one, because the packed words mislead: 0x100 and 0xFF differ by 1
  // as numbers but by 255 in blue.
  for (int c = 0; c < 4; ++c)
    if (std::abs(PixelTestChannel(a, c) - PixelTestChannel(b, c)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << a << " is not 0x" << b << " within " << std::dec
                                           << tolerance;
  return ::testing::AssertionSuccess();
}

void GfxPixelTest::SetUp() {
  D3D9ResetVirtualAdapter();
  D3D9Recorder::Get().SetEnabled(true);
  D3D9Recorder::Get().Clear();
  const std::string engine = dir.Path() + "/engine", project = dir.Path() + "/project";
  // mkdir creates a single level, so the parent directory has to come first.
  mkdir(engine.c_str(), 0755);
  mkdir((engine + "/shaders").c_str(), 0755);
  mkdir(project.c_str(), 0755);
  ASSERT_TRUE(CopyShaderDataFiles(TestDataPath() + "/../../data/shaders", engine + "/shaders"));
  ASSERT_TRUE(CopyShaderDataFiles(TestDataPath() + "/shaders", engine + "/shaders"));
  InitDirectoryRoots(project.c_str(), engine.c_str(), nullptr, nullptr);
  gfx = static_cast<GfxDx9*>(CreateGfx(windowWidth, windowHeight, windowWidth, windowHeight, 0));
  // The skip returns from SetUp, so nothing below runs without a renderer.
  if (!gfx->GetDevice()->HasRenderer()) GTEST_SKIP() << "no GL context: the device records only";
  for (ShaderBuffer* shader : gfx->GetShaders()) {
    shader->CompileBinary();
    shader->CreateDeviceShader();
  }
  target = gfx->CreateTexture(0, kSize, kSize, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
  target->RecreateDeviceTexture();
  ASSERT_NE(nullptr, target->GetTopLevelSurface());
  // Draws happen inside a scene; the frame is not shown.
  ASSERT_EQ(D3D_OK, gfx->GetDevice()->BeginScene());
}

void GfxPixelTest::TearDown() {
  // TearDown also runs when an assertion has ended SetUp early, possibly before gfx was created.
  if (gfx) {
    gfx->GetDevice()->EndScene();
    // Committing the restored states unbinds target and depth, which are deleted next, before the
    // gfx that made them.
    gfx->RestoreRenderStates();
    gfx->ApplyStates(false);
  }
  delete target;
  delete depth;
  delete gfx;
  gfx = nullptr;
  ResetFileSystem();
  D3D9Recorder::Get().Clear();
}

ShaderBuffer* GfxPixelTest::Shader(int kind, const char* name, std::initializer_list<const char*> defines) {
  ShaderBuffer* shader = gfx->GetShader(kind, name, defines, nullptr);
  // Compiles only when there is no code yet, so a variant asked for repeatedly is not compiled
  // again.
  if (shader->GetCode().Count() == 0) shader->CompileBinary();
  shader->CreateDeviceShader();
  EXPECT_TRUE(kind == SHADER_VERTEX ? shader->GetDeviceVertexShader() != nullptr : shader->GetDevicePixelShader() != nullptr)
      << name;
  return shader;
}

void GfxPixelTest::UseDepthStencil() {
  depth = gfx->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8);
}

void GfxPixelTest::Begin(ShaderBuffer* vertexShader, ShaderBuffer* pixelShader) {
  // Starts from the restored states, so nothing set for an earlier draw carries over.
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = target->GetSurface();
  state.depthStencil = depth;
  state.SetCullMode(D3DCULL_NONE);
  state.SetVertexShader(vertexShader);
  state.SetPixelShader(pixelShader);
  // A null shader means that stage runs as fixed function.
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(vertexShader == nullptr);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(pixelShader == nullptr);
  // Shaders that take clip positions read them through c0-c3.
  gfx->SetVertexShaderMatrix(0, Matrix44::Identity());
  gfx->MarkDirty();
}

namespace {

// Maps pixels to clip space with y turned over: on a target of 64, (32, 16) becomes (0, 0.5). With
// w = 1 the position is unchanged by the perspective divide.
PixelTestVertex ClipVertex(float x, float y, float z, uint32_t colour, float u, float v) {
  const float size = static_cast<float>(GfxPixelTest::kSize);
  return {2.0f * x / size - 1.0f, 1.0f - 2.0f * y / size, z, 1.0f, colour, u, v};
}

}  // namespace

void GfxPixelTest::DrawRect(float x0, float y0, float x1, float y1, float z, uint32_t colour, float u0, float v0,
                            float u1, float v1) {
  // Strip order is top left, bottom left, top right, bottom right, so the two triangles share a
  // diagonal.
  const PixelTestVertex strip[4] = {ClipVertex(x0, y0, z, colour, u0, v0), ClipVertex(x0, y1, z, colour, u0, v1),
                                    ClipVertex(x1, y0, z, colour, u1, v0), ClipVertex(x1, y1, z, colour, u1, v1)};
  gfx->DrawUserPrimitives2D(strip, GFX_TRIANGLE_STRIP, 2);
}

void GfxPixelTest::DrawTriangle(const float (*corners)[2], float z, uint32_t colour) {
  const PixelTestVertex list[3] = {ClipVertex(corners[0][0], corners[0][1], z, colour, 0, 0),
                                   ClipVertex(corners[1][0], corners[1][1], z, colour, 0, 0),
                                   ClipVertex(corners[2][0], corners[2][1], z, colour, 0, 0)};
  gfx->DrawUserPrimitives2D(list, GFX_TRIANGLE_LIST, 1);
}

uint32_t GfxPixelTest::Pixel(int x, int y) const { return target->GetTopLevelSurface()->GetPixel(x, y); }

// Begin binds the fixture's own target, so draws made after it show up in Pixel and not here.
uint32_t GfxPixelTest::MainPixel(int x, int y) const {
  return static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface()->GetPixel(x, y);
}
