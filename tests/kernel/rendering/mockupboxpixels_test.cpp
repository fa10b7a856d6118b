// A mock-up box drawn by the vertex-lit effect of the simple pipe under a
// white ambient light: its face towards the eye shows the sheet's texture,
// quadrant by quadrant where the face's texture coordinates (stretched or
// metric) put them, and the clear colour around it. The draw is one
// indexed list of the box's 24 vertices over the shared 36 indices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/simple3dra.h"
#include "kernel/rendering/rendereffect/resimple.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

const char* const kQuadrantsPath = "/textures/quadrants.bmp";
const int kTextureSize = 8;

// The quadrants of the 8 x 8 texture, row-major from its top left.
const uint32_t kQuadrants[4] = {0xFFC82828u, 0xFF28C828u, 0xFF2828C8u, 0xFFC8C828u};

uint32_t QuadrantTexel(int x, int y) {
  return kQuadrants[(y >= kTextureSize / 2 ? 2 : 0) + (x >= kTextureSize / 2 ? 1 : 0)];
}

// The texel a coordinate pair samples, repeating.
uint32_t TexelAt(float u, float v) {
  const float wrappedU = u - std::floor(u), wrappedV = v - std::floor(v);
  return QuadrantTexel(static_cast<int>(wrappedU * kTextureSize), static_cast<int>(wrappedV * kTextureSize));
}

class MockupBoxPixels : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    ASSERT_NE(nullptr, RegisterMockupBoxType());
    RenderEffectManager::SetCreator(Simple3DRA::EFFECT_VERTEX_LIGHT, RESimple::Create);
    RenderEffectManager::StaticInitialize();
    StartMaster();
    pipe = Simple3DRA::GetInstance();
    ASSERT_NE(nullptr, pipe);
    CompileAndLoadTextures();
    ASSERT_NE(nullptr, MakeTexturedSheet(kQuadrantsPath, kTextureSize, kTextureSize, QuadrantTexel));
    // Colour 0.5 at brightness 2: the texels come through unchanged.
    Light* ambient = MakeLight(LIGHT_AMBIENT, Vector(0, 0, 5), 1.0f);
    ambient->SetColor(Vector4(0.5f, 0.5f, 0.5f, 0.0f));
    ambient->m_brightness = 2.0f;
  }
  void TearDown() override {
    for (MockupBox* box : boxes) DeleteEntity(box);
    boxes.clear();
    MockupBox::DestroyMeshPool();
    Simple3DRA::DestroyInstance();
    Aux3DRA::DestroyInstance();
    UnregisterMockupBoxType();
    DeferredEffectTest::TearDown();
  }
  // A box of that size at that place, showing the quadrant texture.
  MockupBox* Box(const Vector& at, float width, float height, float depth) {
    MockupBox* box = CastToMockupBox(MockupBox::s_type->CreateInstance(0));
    boxes.push_back(box);
    box->GetTransform().SetWorldPosition(at);
    box->SetWidth(width);
    box->SetHeight(height);
    box->SetDepth(depth);
    box->SetTexture(kQuadrantsPath);
    return box;
  }
  // Draws the boxes' instances in the standard bucket on black.
  void Draw() {
    const float black[4] = {0, 0, 0, 1};
    gfx->RestoreRenderStates();
    gfx->ApplyStates(false);
    gfx->Clear(black, 3);
    pipe->Prepare();
    for (MockupBox* box : boxes) {
      RenderInstanceSet* set = box->GetRenderInstances();
      ASSERT_NE(nullptr, set);
      pipe->GetBucket(RENDERTYPE_STANDARD).PushBack(RecordOf(set->GetInstance(0)));
    }
    D3D9Recorder::Get().Clear();
    pipe->Render();
  }
  uint32_t Shown(const Vector& p) const {
    const auto xy = PixelOf(p);
    return Pixel(master->GetTarget(2).texture, xy.first, xy.second);
  }
  static ::testing::AssertionResult SameColour(uint32_t actual, uint32_t expected) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(Channel(actual, c) - Channel(expected, c)) > 2)
        return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not 0x" << expected;
    return ::testing::AssertionSuccess();
  }

  Simple3DRA* pipe = nullptr;
  std::vector<MockupBox*> boxes;
};

// The box's back face (vertices 4-7, normal -z) faces the eye: its corners
// (w, -h), (-w, -h), (-w, h), (w, h) take the coordinates (0, 0), (1, 0),
// (1, 1), (0, 1), so u runs from 0 at x = w to 1 at x = -w and v from 0 at
// y = -h to 1 at y = h.
TEST_F(MockupBoxPixels, TheFaceTowardsTheEyeShowsTheQuadrantsWhereItsCoordinatesPutThem) {
  const float w = 2.0f, h = 1.5f, d = 1.0f;
  const Vector centre(0, 0, 8);
  MockupBox* box = Box(centre, 2 * w, 2 * h, 2 * d);
  Draw();
  const std::vector<D3D9Call> draws = CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE);
  ASSERT_EQ(1u, draws.size());
  EXPECT_EQ(24u, draws[0].d);
  EXPECT_EQ(12u, draws[0].f);
  EXPECT_EQ(static_cast<VertexBuffer_Dx9*>(box->GetMesh()->GetVertexBufferObject())->GetDeviceBuffer(),
            draws[0].object);
  // The index buffer bound when the box drew.
  const void* boundIndices = nullptr;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind == D3D9_SET_INDICES) boundIndices = call.object;
    if (call.kind == D3D9_DRAW_INDEXED_PRIMITIVE) break;
  }
  EXPECT_EQ(static_cast<IndexBuffer_Dx9*>(MockupBox::GetSharedIndexBuffer())->GetDeviceBuffer(), boundIndices);
  if (!Draws()) GTEST_SKIP() << "no GL context";
  for (float fx : {-0.5f, 0.5f})
    for (float fy : {-0.5f, 0.5f}) {
      const Vector p(centre.x + fx * w, centre.y + fy * h, centre.z - d);
      const float u = (w - (p.x - centre.x)) / (2 * w), v = ((p.y - centre.y) + h) / (2 * h);
      EXPECT_TRUE(SameColour(Shown(p), TexelAt(u, v))) << "at " << p.x << ", " << p.y;
    }
  for (const Vector& outside : {Vector(centre.x + w + 0.6f, 0, centre.z), Vector(0, centre.y + h + 0.6f, centre.z)})
    EXPECT_TRUE(SameColour(Shown(outside), 0xFF000000u)) << "at " << outside.x << ", " << outside.y;
}

// Metric coordinates at 2 m per repeat: the back face's u is -x / 2 and its
// v is y / 2 in the box's space, repeating past 1.
TEST_F(MockupBoxPixels, MetricCoordinatesRepeatTheSheetByTheMetre) {
  const float w = 2.0f, h = 1.5f, d = 1.0f;
  const Vector centre(0, 0, 8);
  MockupBox* box = Box(centre, 2 * w, 2 * h, 2 * d);
  box->SetMetricTextureMultiplier(2.0f);
  box->SetMetricTextureMode(true);
  Draw();
  ASSERT_EQ(1u, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size());
  if (!Draws()) GTEST_SKIP() << "no GL context";
  for (float x : {-1.5f, -0.5f, 0.5f, 1.5f})
    for (float y : {-0.5f, 0.5f}) {
      const Vector p(centre.x + x, centre.y + y, centre.z - d);
      EXPECT_TRUE(SameColour(Shown(p), TexelAt(-x / 2.0f, y / 2.0f))) << "at " << x << ", " << y;
    }
}

}  // namespace
