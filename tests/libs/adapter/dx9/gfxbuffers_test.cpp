/*
 * Checks how vertex buffers, index buffers, queries and render state behave on the Direct3D 9
 * adapter. Each test opens a windowed device through the fixture, drives buffers through the
 * general interface, then casts to the Dx9 class to read what reached device memory. Much of it
 * turns on one split: callers write into a CPU copy through a lock, and the device buffer changes
 * only when a write lock is finally released. The remaining tests cover what creating and deleting
 * objects does to the registries and to the state that refers to them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "libs/adapter/dx9/gfxdx9.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"

namespace {

struct LineVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

// Only x differs between vertices, running from base upwards, so a value read back tells which
// append wrote it: base 0 with 499 vertices gives 0 to 498, and base 1000 cannot be mistaken for
// those.
std::vector<LineVertex> Vertices(int n, float base) {
  std::vector<LineVertex> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = {base + static_cast<float>(i), 0, 0, 0, 0, 0};
  return v;
}

TEST_F(GfxTest, AppendWrapsWhenTheBufferIsFull) {
  CreateWindowed();
  // With 499 of 500 places taken, two more would need 501, so the append restarts at 0 and the
  // used count becomes 2 rather than 501. One more fits exactly, so it lands at 499 and fills the
  // buffer; reaching the capacity is not yet an overflow.
  const struct {
    int second;
    int expectedFirst;
    int expectedUsed;
  } cases[] = {{2, 0, 2}, {1, 499, 500}};
  for (const auto& c : cases) {
    VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 500, 0);
    ASSERT_TRUE(buffer->Create());
    EXPECT_EQ(buffer->Append(Vertices(499, 0).data(), 499, false), 0);
    EXPECT_EQ(buffer->Append(Vertices(c.second, 1000).data(), c.second, false), c.expectedFirst);
    EXPECT_EQ(buffer->GetUsedCount(), c.expectedUsed);
    // Device memory and CPU copy both hold the appended vertices.
    const LineVertex* device =
        reinterpret_cast<const LineVertex*>(static_cast<VertexBuffer_Dx9*>(buffer)->GetDeviceBuffer()->GetBytes());
    const LineVertex* copy = reinterpret_cast<const LineVertex*>(static_cast<VertexBuffer_Dx9*>(buffer)->GetCpuCopy());
    EXPECT_EQ(device[c.expectedFirst].x, 1000.0f);
    EXPECT_EQ(copy[c.expectedFirst].x, 1000.0f);
    delete buffer;
  }
}

TEST_F(GfxTest, NestedLocksUploadOnceAtTheOutermostUnlock) {
  CreateWindowed();
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 3, 8, 0);  // 16-byte vertices
  ASSERT_TRUE(buffer->Create());
  VertexBuffer_Dx9* dx9 = static_cast<VertexBuffer_Dx9*>(buffer);
  float* first = static_cast<float*>(buffer->Lock(0, 2, 3));
  // The inner range (5, 1) has no effect on the pointer: it still addresses vertex 2, where the
  // outer lock began.
  float* second = static_cast<float*>(buffer->Lock(0, 5, 1));
  EXPECT_EQ(first, second) << "a nested lock returns the data of the lock in force";
  EXPECT_EQ(dx9->GetDeviceBuffer(), nullptr) << "a locked buffer binds as null";
  first[0] = 42.0f;
  buffer->Unlock();
  // The null check matters because the buffer is expected to bind as null here; calling GetBytes
  // directly would crash instead of failing the test.
  const float* device = reinterpret_cast<const float*>(dx9->GetDeviceBuffer() ? dx9->GetDeviceBuffer()->GetBytes() : nullptr);
  EXPECT_EQ(device, nullptr) << "still locked once";
  buffer->Unlock();
  device = reinterpret_cast<const float*>(dx9->GetDeviceBuffer()->GetBytes());
  // The locked range began at vertex 2 and a vertex is four floats, so first[0] appears as float 8
  // of the device buffer.
  EXPECT_EQ(device[2 * 4], 42.0f);
  EXPECT_EQ(buffer->GetLockCount(), 0);
  buffer->Unlock();  // an unmatched unlock is ignored
  EXPECT_EQ(buffer->GetLockCount(), 0);
}

TEST_F(GfxTest, ReadLocksNeitherSwitchNorUpload) {
  CreateWindowed();
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 3, 4, kVertexBufferDoubleBuffered);
  ASSERT_TRUE(buffer->Create());
  VertexBuffer_Dx9* dx9 = static_cast<VertexBuffer_Dx9*>(buffer);
  float* data = static_cast<float*>(buffer->Lock(GFX_LOCK_READ, 0, 0));
  // Writing under a read lock changes the CPU copy alone. The 7 stays there unseen by the device
  // until the later write lock, which changes nothing itself, uploads the copy.
  data[0] = 7.0f;
  buffer->Unlock();
  EXPECT_EQ(dx9->GetCurrentIndex(), 0);
  EXPECT_EQ(reinterpret_cast<const float*>(dx9->GetDeviceBuffer()->GetBytes())[0], 0.0f);
  buffer->Lock(0, 0, 0);
  buffer->Unlock();
  EXPECT_EQ(dx9->GetCurrentIndex(), 1) << "a write lock switches to the other device buffer";
  EXPECT_EQ(reinterpret_cast<const float*>(dx9->GetDeviceBuffer()->GetBytes())[0], 7.0f);
}

TEST_F(GfxTest, IndexLockExposesAndUploadsItsRange) {
  CreateWindowed();
  IndexBuffer* buffer = gfx->CreateIndexBuffer(0, 32, GFX_TRIANGLE_LIST, 0);
  ASSERT_TRUE(buffer->Create());
  // A first and count of zero lock the whole buffer. The pointer is kept after the unlock and used
  // below, which relies on the CPU copy staying at the same address.
  uint16_t* whole = static_cast<uint16_t*>(buffer->Lock(GFX_LOCK_READ, 0, 0));
  buffer->Unlock();
  uint16_t* range = static_cast<uint16_t*>(buffer->Lock(0, 10, 6));
  // Ten indices of two bytes each put the range 20 bytes after the start.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(range) - reinterpret_cast<uint8_t*>(whole), 20);
  for (int i = 0; i < 6; ++i) range[i] = static_cast<uint16_t>(100 + i);
  whole[9] = 55;   // outside the locked range: not uploaded
  whole[16] = 66;
  buffer->Unlock();
  const uint16_t* device =
      reinterpret_cast<const uint16_t*>(static_cast<IndexBuffer_Dx9*>(buffer)->GetDeviceBuffer()->GetBytes());
  // Indices 9 and 16 sit just outside the range 10 to 15, so an upload that is one index too wide
  // at either end shows up as 55 or 66.
  EXPECT_EQ(device[9], 0);
  EXPECT_EQ(device[10], 100);
  EXPECT_EQ(device[15], 105);
  EXPECT_EQ(device[16], 0);
}

TEST_F(GfxTest, IndexBufferCopyTakesTheSourceIndices) {
  CreateWindowed();
  IndexBuffer* source = gfx->CreateIndexBuffer(0, 6, GFX_TRIANGLE_STRIP, kIndexBufferDynamic);
  ASSERT_TRUE(source->Create());
  uint16_t* indices = static_cast<uint16_t*>(source->Lock(0, 0, 0));
  for (int i = 0; i < 6; ++i) indices[i] = static_cast<uint16_t>(i * 3);
  source->Unlock();
  IndexBuffer* copy = gfx->CreateIndexBufferCopy(0, source, 4);
  EXPECT_EQ(copy->GetFlags(), kIndexBufferDynamic) << "flag 4 takes the source's flags";
  EXPECT_EQ(copy->GetPrimitiveType(), GFX_TRIANGLE_STRIP);
  // The copy has device contents without a Create call from the test; its last index is 5 * 3 =
  // 15.
  const uint16_t* device =
      reinterpret_cast<const uint16_t*>(static_cast<IndexBuffer_Dx9*>(copy)->GetDeviceBuffer()->GetBytes());
  EXPECT_EQ(device[5], 15);
}

TEST_F(GfxTest, DiscardSwitchesDoubleBuffersUnlessKept) {
  CreateWindowed();
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 10, kVertexBufferDoubleBuffered);
  ASSERT_TRUE(buffer->Create());
  VertexBuffer_Dx9* dx9 = static_cast<VertexBuffer_Dx9*>(buffer);
  buffer->Append(Vertices(4, 0).data(), 4, false);
  buffer->Discard();
  EXPECT_EQ(buffer->GetUsedCount(), 0);
  EXPECT_EQ(dx9->GetCurrentIndex(), 1);
  // The current index goes from 1 back to 0 here, at the lock. The two discards that follow run
  // while the lock is held and must leave it at 0.
  buffer->Lock(GFX_LOCK_KEEP_BUFFER, 0, 0);
  buffer->Discard();
  EXPECT_EQ(dx9->GetCurrentIndex(), 0) << "mode 3 is a write lock: the lock itself switched";
  buffer->Discard();
  EXPECT_EQ(dx9->GetCurrentIndex(), 0) << "lock mode 3 keeps the buffer";
  buffer->Unlock();
}

TEST_F(GfxTest, RegistriesLoseDestroyedObjects) {
  CreateWindowed();
  const int before = gfx->GetVertexBuffers().Count();
  VertexBuffer* a = gfx->CreateVertexBuffer(0, 1, 4, 0);
  VertexBuffer* b = gfx->CreateVertexBuffer(0, 1, 4, 0);
  delete a;
  ASSERT_EQ(gfx->GetVertexBuffers().Count(), before + 1);
  EXPECT_EQ(gfx->GetVertexBuffers().Back(), b);
  GfxQuery* query = gfx->CreateQuery(1);
  GfxQuery* none = gfx->CreateQuery(2);
  EXPECT_FALSE(none->GetResult(nullptr, true)) << "only occlusion queries exist";
  gfx->DestroyQuery(none);
  EXPECT_EQ(gfx->GetQueries().Count(), 1);
  ASSERT_TRUE(gfx->BeginScene());
  query->Begin();
  gfx->DrawPrimitives(b, GFX_LINE_LIST, 0, 2);
  query->End();
  // Starting from 99 proves that GetResult really writes the zero.
  uint32_t result = 99;
  EXPECT_TRUE(query->GetResult(&result, true));
  EXPECT_EQ(result, 0u) << "b holds no device buffer: nothing was drawn";
  ASSERT_TRUE(b->Create());
  // A latency of 1 makes the first poll fail and the second succeed. Two separate lines use all
  // four vertices of b.
  D3D9GetVirtualAdapter().queryLatency = 1;
  query->Begin();
  gfx->DrawPrimitives(b, GFX_LINE_LIST, 0, 2);
  query->End();
  EXPECT_FALSE(query->GetResult(&result, true)) << "not yet available";
  EXPECT_TRUE(query->GetResult(&result, true));
  // Recording only, the query counts the primitives; drawing, the samples
  // of two lines whose ends are one point: none.
  EXPECT_EQ(result, gfx->GetDevice()->HasRenderer() ? 0u : 2u);
  gfx->EndScene();
}

}  // namespace

namespace {

TEST_F(GfxTest, ADestroyedBufferLeavesNoStateBehind) {
  CreateWindowed();
  VertexBuffer* vertices = gfx->CreateVertexBuffer(0, 1, 4, 0);
  IndexBuffer* indices = gfx->CreateIndexBuffer(0, 3, GFX_TRIANGLE_LIST, 0);
  ASSERT_TRUE(vertices->Create());
  ASSERT_TRUE(indices->Create());
  GfxRenderState& pending = gfx->GetPendingState();
  pending.SetVertexStream(vertices, 0);
  pending.SetIndexBuffer(indices);
  // The stack entry is set by hand, so that the buffer is referenced from pending, committed and
  // stacked state at once when it is deleted.
  gfx->GetStateStack().Back().vertexStreams[0] = vertices;
  // Committing first makes the device hold the stream; otherwise the final null check would pass
  // without testing anything.
  gfx->ApplyStates(false);
  delete vertices;
  delete indices;
  EXPECT_EQ(pending.vertexStreams[0], nullptr);
  EXPECT_EQ(pending.indexBuffer, nullptr);
  EXPECT_EQ(gfx->GetCommittedState().vertexStreams[0], nullptr);
  EXPECT_EQ(gfx->GetStateStack().Back().vertexStreams[0], nullptr);
  // The next commit must not reach into the deleted buffers (the sanitizer
  // catches it), and the device holds no stream any more.
  gfx->ApplyStates(false);
  EXPECT_EQ(Device()->GetStream(0), nullptr);
}

}  // namespace
