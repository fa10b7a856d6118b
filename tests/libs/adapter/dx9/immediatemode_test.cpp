/*
 * Drives the immediate-mode renderer and checks, from its counters and the recorded calls, which
 * lines go into the vertex batch, which become queued commands, and in what order Render sends
 * both. The fixture opens a scene and then clears the stream, so the counts leave out what set-up
 * recorded. A line takes two vertices of six floats each, which is what the indices into the
 * vertex data rely on.
 */
#include "libs/adapter/dx9/immediatemode.h"

#include <gtest/gtest.h>

#include "tests/libs/adapter/dx9/gfxtestkit.h"

namespace {

class ImmediateModeTest : public GfxTest {
protected:
  void SetUp() override {
    GfxTest::SetUp();
    CreateWindowed();
    ImmediateModeRA::StaticInitialize();
    ra = ImmediateModeRA::GetInstance();
    ASSERT_TRUE(gfx->BeginScene());
    Recorder().Clear();
  }
  void TearDown() override {
    // The singleton is shut down while the device still exists; the base TearDown deletes gfx.
    ImmediateModeRA::StaticShutdown();
    GfxTest::TearDown();
  }
  // Lines added so far: batched vertex pairs plus queued line commands.
  int Lines() const { return ra->GetLineBuffer()->GetUsedCount() / 2 + ra->GetQueuedCount(); }

  ImmediateModeRA* ra = nullptr;
  const Vector4 red = Vector4(1, 0, 0, 1);
};

// A queued command that refers to a mesh.
class FakeMeshCommand : public MeshRenderCommand {
public:
  explicit FakeMeshCommand(MeshBuffer* mesh) : MeshRenderCommand(mesh) {}
  // Does nothing, because the mesh pointers in these tests are made-up addresses and Render
  // executes whatever is still queued.
  void Execute() override {}
};

TEST_F(ImmediateModeTest, TheBatchHolds250LinesAndTheRestIsDrawnFirst) {
  for (int i = 0; i < 251; ++i) ra->AddLine(Vector(0, 0, 0), Vector(1, static_cast<float>(i), 0), red);
  EXPECT_EQ(ra->GetLineBuffer()->GetUsedCount(), 500);
  EXPECT_EQ(ra->GetQueuedCount(), 1);
  ra->Render();
  std::vector<D3D9CallKind> draws;
  for (const D3D9Call& call : Recorder().GetCalls())
    if (call.kind == D3D9_DRAW_PRIMITIVE || call.kind == D3D9_DRAW_PRIMITIVE_UP) draws.push_back(call.kind);
  // The queue goes out before the batch: the overflow line as a user-pointer draw, then the 250
  // lines from the vertex buffer.
  ASSERT_EQ(draws, (std::vector<D3D9CallKind>{D3D9_DRAW_PRIMITIVE_UP, D3D9_DRAW_PRIMITIVE}));
  const D3D9Call batch = CallsOf(D3D9_DRAW_PRIMITIVE)[0];
  EXPECT_EQ(batch.a, static_cast<uint32_t>(D3DPT_LINELIST));
  EXPECT_EQ(batch.c, 250u);
  EXPECT_EQ(ra->GetLineBuffer()->GetUsedCount(), 0);
  EXPECT_EQ(ra->GetQueuedCount(), 0);
}

TEST_F(ImmediateModeTest, EachFrameDrawsFromTheBufferItWrote) {
  // Render moves the line buffer on to another device buffer, so one frame would not show a draw
  // that uses the wrong one. Three frames in a row do.
  for (int frame = 0; frame < 3; ++frame) {
    Recorder().Clear();
    ra->AddLine(Vector(0, 0, 0), Vector(1, 1, 1), red);
    ra->Render();
    const std::vector<D3D9Call> draws = CallsOf(D3D9_DRAW_PRIMITIVE);
    ASSERT_EQ(draws.size(), 1u);
    const IDirect3DVertexBuffer9* drawn = static_cast<const IDirect3DVertexBuffer9*>(draws[0].object);
    ASSERT_NE(drawn, nullptr);
    // Float 6 is the x of the second vertex, the line's end, which was added as 1.
    const float* vertex = reinterpret_cast<const float*>(drawn->GetBytes());
    EXPECT_EQ(vertex[6], 1.0f) << "frame " << frame << " draws the line it appended";
  }
}

TEST_F(ImmediateModeTest, LinesAfterAWorldMatrixAreQueuedUntilTheDefaultState) {
  Matrix44 m;
  m.MakeTranslation(5, 0, 0);
  // The matrix is itself a command, so the line after it has to queue as well to keep its place: 2
  // queued. The default state makes 3, and the next line goes back to the batch as 2 vertices.
  ra->AddWorldMatrix(m);
  ra->AddLine(Vector(0, 0, 0), Vector(1, 0, 0), red);
  EXPECT_EQ(ra->GetQueuedCount(), 2);
  ra->AddDefaultState();
  ra->AddLine(Vector(0, 0, 0), Vector(1, 0, 0), red);
  EXPECT_EQ(ra->GetQueuedCount(), 3);
  EXPECT_EQ(ra->GetLineBuffer()->GetUsedCount(), 2);
  ra->Render();
  // The queued line was drawn under the matrix: its world-view-projection
  // constant carried the translation.
  bool sawTranslated = false;
  for (const D3D9Call& call : CallsOf(D3D9_SET_VERTEX_CONSTANTS))
    if (call.a == 0 && call.b == 4) {
      // The world matrix stands on the left of the product. Element 12 is where the translation of
      // 5 along x enters.
      const Matrix44 expected = m * gfx->GetFixedFunctionState().viewProjection;
      sawTranslated = sawTranslated || call.floats[12] == expected.m[12];
    }
  EXPECT_TRUE(sawTranslated);
  EXPECT_EQ(CallsOf(D3D9_DRAW_PRIMITIVE_UP).size(), 1u);
  EXPECT_EQ(CallsOf(D3D9_DRAW_PRIMITIVE).size(), 1u);
}

TEST_F(ImmediateModeTest, AnEmptyRenderDrawsNothingButDiscards) {
  VertexBuffer_Dx9* lines = static_cast<VertexBuffer_Dx9*>(ra->GetLineBuffer());
  const int before = lines->GetCurrentIndex();
  ra->Render();
  EXPECT_EQ(CallsOf(D3D9_DRAW_PRIMITIVE).size() + CallsOf(D3D9_DRAW_PRIMITIVE_UP).size(), 0u);
  // Render discards the line buffer even when no line was added, which shows as a changed buffer
  // index.
  EXPECT_NE(lines->GetCurrentIndex(), before);
}

TEST_F(ImmediateModeTest, CirclesAndSpheres) {
  // A circle adds one line more than its segments, as the first has no length: 6 give 7. A sphere
  // adds three circles, so 16 give 3 x 17 = 51. Zero or negative segments add nothing.
  const struct {
    bool sphere;
    int segments;
    int lines;
  } cases[] = {{false, 6, 7}, {true, 16, 51}, {false, -1, 0}, {true, -3, 0}, {false, 0, 0}, {true, 0, 0}};
  for (const auto& c : cases) {
    if (c.sphere)
      ra->AddSphere(red, Vector(1, 2, 3), 2.0f, c.segments);
    else
      ra->AddCircle(red, Vector4(1, 2, 3, 99), 2.0f, c.segments);
    EXPECT_EQ(Lines(), c.lines) << c.sphere << " " << c.segments;
    // Empties batch and queue, so that the next case counts from zero.
    ra->Render();
  }
  ra->AddCircle(red, Vector4(1, 2, 3, 0), 2.0f, 4);
  // Read before any Render, while the vertices are still in the batch. Floats 18 and 20 are x and
  // z of the fourth vertex: with 4 segments it lies at 90 degrees, so x = 1 + 2 * 0 = 1 and z = 3
  // + 2 * 1 = 5.
  const float* v = reinterpret_cast<const float*>(static_cast<VertexBuffer_Dx9*>(ra->GetLineBuffer())->GetCpuCopy());
  // The first line has length zero, from centre + (r, 0, 0).
  EXPECT_FLOAT_EQ(v[0], 3.0f);
  EXPECT_FLOAT_EQ(v[6], 3.0f);
  EXPECT_FLOAT_EQ(v[2], 3.0f);
  // The second ends a quarter turn on, in the XZ plane.
  EXPECT_NEAR(v[18], 1.0f, 1e-5);
  EXPECT_NEAR(v[20], 5.0f, 1e-5);
}

TEST_F(ImmediateModeTest, LineColourWord) {
  // Channels are cut off, not rounded: 0.5 * 255 = 127.5 becomes 127, or 0x7F. Alpha is the top
  // byte, then red, green and blue.
  EXPECT_EQ(ImmediateModeRA::LineColour(Vector4(1.0f, 0.5f, 0.0f, 1.0f)), 0xFFFF7F00u);
}

TEST_F(ImmediateModeTest, RenderRestoresTheFixedFunctionFlags) {
  // The two flags get opposite values, so a Render that left both on or both off would fail one of
  // the checks.
  GfxFixedFunctionState& base = gfx->GetBaseFixedFunctionState();
  base.SetUseFixedFunctionVS(false);
  base.SetUseFixedFunctionPS(true);
  ra->AddTriangle(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), red);
  ra->Render();
  EXPECT_FALSE(base.useVS);
  EXPECT_TRUE(base.usePS);
  EXPECT_EQ(CallsOf(D3D9_DRAW_PRIMITIVE_UP).size(), 1u);
}

TEST_F(ImmediateModeTest, RemovedMeshCommandsAreDeleted) {
  // These addresses serve as identities to compare and are not to be dereferenced.
  MeshBuffer* meshA = reinterpret_cast<MeshBuffer*>(0x1000);
  MeshBuffer* meshB = reinterpret_cast<MeshBuffer*>(0x2000);
  ra->AddCommand(new FakeMeshCommand(meshA));
  ra->AddDefaultState();
  ra->AddCommand(new FakeMeshCommand(meshB));
  ra->AddCommand(new FakeMeshCommand(meshA));
  // Both commands of meshA go, the first and the last in the queue, so 4 - 2 = 2 remain: the
  // default state and the command of meshB.
  ra->RemoveMeshCommands(meshA);
  // The sanitizer's leak check fails the run when a removed command leaks.
  EXPECT_EQ(ra->GetQueuedCount(), 2);
  ra->Render();
}

}  // namespace
