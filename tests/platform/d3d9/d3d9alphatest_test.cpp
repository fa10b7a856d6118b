// The device's alpha test on the GL backend: a pixel shader is drawn with its
// alpha-testing program while the test is on and with one that has no test
// (and so never discards) while it is off, switching either way between
// draws of the same shader; the fixed-function stand-in likewise.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9hlsl.h"
#include "tests/platform/d3d9/d3d9devicetest.h"

namespace {

// Surfaces of 4 x 4 keep the readback small enough to compare every pixel.
class D3D9AlphaTestTest : public D3D9DeviceTest {
protected:
  D3D9AlphaTestTest() : D3D9DeviceTest(4, 4) {}
};

// Laid out to match the vertex declaration in the test: four floats fill bytes 0 to 15 and the
// colour starts at byte 16. Moving a field means changing the offsets there too.
struct ColouredVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};

// The colour of the vertices, alpha included, is what the shader writes.
const char kVertexColourShader[] = "float4 main(float4 colour : COLOR0) : COLOR { return colour; }";

TEST_F(D3D9AlphaTestTest, EachDrawDiscardsAsTheTestThenSays) {
  // The result is judged by pixels read back, and a device that only records has none.
  if (!device->HasRenderer()) GTEST_SKIP() << "no GL context: the device records only";
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
  // GetRenderTargetData needs a system-memory surface of the target's own size and format, so
  // these arguments must follow those of the render target.
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr));
  ID3DXBuffer* code = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCompileShader(kVertexColourShader, static_cast<uint32_t>(strlen(kVertexColourShader)), nullptr,
                                      nullptr, "main", "ps_3_0", 0, &code, nullptr, nullptr));
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(D3D_OK, device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                              static_cast<uint32_t>(code->GetBufferSize()), &shader));
  code->Release();
  // An empty string would mean that no alpha test was found in the shader's GLSL, and then the
  // cases with the test off would have no second program to switch to.
  EXPECT_FALSE(D3D9WithoutAlphaTest(shader->GetGlsl()).empty()) << "the shader writes colour 0: it has a test";
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END_ELEMENT};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &declaration));
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, target));
  ASSERT_EQ(D3D_OK, device->SetVertexDeclaration(declaration));
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER));
  // With GREATER, a pixel stays only if its alpha is above 0x80: 0x40 is discarded and 0xC0 is
  // kept.
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_ALPHAREF, 0x80));
  // The clear colour differs from each colour drawn, so a discarded quad cannot pass for a drawn
  // one.
  const D3DCOLOR kClear = 0xFF102030u;
  // The order of the rows matters. The first three repeat one shader and colour with the test on,
  // off and on, so a program left over from the draw before gives the wrong pixels. The last three
  // do the same for fixed function, starting from off.
  struct Case {
    bool fixedFunction;
    bool test;
    D3DCOLOR colour;
    bool drawn;
  } cases[] = {
      {false, true, 0x40C08000u, false},  {false, false, 0x40C08000u, true}, {false, true, 0x40C08000u, false},
      {false, true, 0xC0C08000u, true},   {false, false, 0x10203040u, true}, {true, false, 0x40C08000u, true},
      {true, true, 0x40C08000u, false},   {true, false, 0x40C08000u, true},
  };
  ASSERT_EQ(D3D_OK, device->BeginScene());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.fixedFunction ? "fixed function" : "shader") << ", test "
                                      << (c.test ? "on" : "off") << ", colour " << std::hex << c.colour);
    ASSERT_EQ(D3D_OK, device->SetPixelShader(c.fixedFunction ? nullptr : shader));
    ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_ALPHATESTENABLE, c.test ? TRUE : FALSE));
    // Without this, the third case, which is discarded, would still show the second case's pixels.
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0));
    // Pixel centres lie at whole coordinates in Direct3D 9, so edges at -0.5 and 3.5 cover exactly
    // pixels 0 to 3 each way.
    const ColouredVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, c.colour},
                                    {3.5f, -0.5f, 0.5f, 1.0f, c.colour},
                                    {-0.5f, 3.5f, 0.5f, 1.0f, c.colour},
                                    {3.5f, 3.5f, 0.5f, 1.0f, c.colour}};
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColouredVertex)));
    ASSERT_EQ(D3D_OK, device->GetRenderTargetData(target, copy));
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) ASSERT_EQ(c.drawn ? c.colour : kClear, copy->GetPixel(x, y)) << x << ", " << y;
  }
  device->EndScene();
  // Unbind the shader and the declaration before the test gives up its own references.
  device->SetPixelShader(nullptr);
  device->SetVertexDeclaration(nullptr);
  declaration->Release();
  shader->Release();
  copy->Release();
  target->Release();
}

TEST(D3D9AlphaTestTranslationTest, OnlyShadersThatCarryTheTestHaveAFormWithoutIt) {
  const char* alphaTest = D3D9EmbeddedShaderText("alphatest.glsl");
  ASSERT_NE(nullptr, alphaTest);
  const std::string body = "#version 450\nvoid velmar_shader_main() {}\n";
  const std::string without = D3D9WithoutAlphaTest(body + alphaTest);
  // The alpha-testing main is replaced by one that just calls the shader's body, while the text
  // before it stays unchanged.
  EXPECT_EQ(body + "\nvoid main() { velmar_shader_main(); }\n", without);
  EXPECT_EQ(std::string::npos, without.find("discard"));
  // Text without the alpha test, empty text included, gives an empty result and not a copy of the
  // input.
  EXPECT_TRUE(D3D9WithoutAlphaTest(body).empty());
  EXPECT_TRUE(D3D9WithoutAlphaTest("").empty());
}

}  // namespace
