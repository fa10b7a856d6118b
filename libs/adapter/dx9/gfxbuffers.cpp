/*
 * Keeps vertex and index data in a CPU copy and mirrors it into Direct3D 9 buffers, and also wraps
 * device surfaces and occlusion queries. Writers lock a range of the CPU copy, and the outermost
 * Unlock uploads that range to the device. Append instead streams vertices straight into the
 * device buffer behind a running fill mark. The device objects live in the default pool, which a
 * device reset does not preserve, so they can be released and remade separately from the CPU copy
 * that refills them. Destructors also take the object out of the Gfx registries and render states,
 * so that no pointer to it stays there.
 */
#include "libs/adapter/dx9/gfxbuffers.h"

#include <cstring>

#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/memory/memorymanager.h"

namespace {

// A CPU copy of size bytes followed by the guard word.
uint8_t* AllocateCopy(uint32_t size, int allocatorId) {
  // The 4 extra bytes hold the guard word: 36 indices need 72 bytes, so 76 are allocated. Callers
  // keep working with the size without it, so a whole-buffer upload does not send the word.
  void* block = MemoryManager::Get().AllocateMem(static_cast<int32_t>(size + 4), allocatorId, 16, false);
  if (!block) return nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(block);
  memset(bytes, 0, size);
  memcpy(bytes + size, &kGfxGuardWord, 4);
  return bytes;
}

void FreeCopy(uint8_t* copy) {
  if (copy) MemoryManager::Get().FreeMem(copy, true);
}

template <typename T>
void RemoveFromRegistry(vec<T*>& registry, T* item) {
  // Walks backwards so that erasing an entry does not shift one still to be visited, and
  // duplicates go too.
  for (int i = registry.Count() - 1; i >= 0; --i)
    if (registry[i] == item) registry.Erase(i);
}

}  // namespace

// Modes without a device flag of their own give 0, a plain lock, for which the driver may have to
// wait until the GPU has finished with the buffer.
DWORD GfxDeviceLockFlags(int mode) {
  if (mode == GFX_LOCK_DISCARD) return D3DLOCK_DISCARD;
  if (mode == GFX_LOCK_NO_OVERWRITE) return D3DLOCK_NOOVERWRITE;
  return 0;
}

// --- VertexBuffer ----------------------------------------------------------------

VertexBuffer::VertexBuffer(int allocatorId, int vertexFormat, int vertexCount, uint32_t flags)
    : m_stride(static_cast<uint16_t>(GfxVertexFormatStride(vertexFormat))),
      m_allocatorId(allocatorId),
      m_creationVertexCount(vertexCount),
      m_vertexCount(vertexCount),
      m_vertexFormat(vertexFormat),
      m_flags(flags) {}

void* VertexBuffer::Lock(int32_t mode, int32_t first, int32_t count) {
  // Only the outermost lock sets the mode and range. A nested call has its arguments ignored and
  // gets the pointer to the start of the outer range. The count rises even when null is returned.
  if (m_lockCount++ > 0) return GetLockedData();
  m_lockMode = mode;
  m_lockFirst = first;
  m_lockCountElements = count;
  return LockData();
}

void VertexBuffer::Unlock() {
  // An Unlock without a matching Lock is ignored, so the count cannot go below zero.
  if (m_lockCount <= 0) return;
  if (--m_lockCount > 0) return;
  // The upload reads the lock mode and range, so it has to run before they are cleared.
  UnlockData();
  m_lockMode = m_lockFirst = m_lockCountElements = 0;
}

VertexBuffer_Dx9::VertexBuffer_Dx9(int allocatorId, int vertexFormat, int vertexCount, uint32_t flags)
    : VertexBuffer(allocatorId, vertexFormat, vertexCount, flags) {}

VertexBuffer_Dx9::~VertexBuffer_Dx9() {
  Release();
  if (Gfx* gfx = Gfx::GetInstance()) {
    // The casts give the base pointer, the type that the registry and the render states store;
    // ForgetResource takes a void pointer, so the address has to be that of the base.
    RemoveFromRegistry(gfx->GetVertexBuffers(), static_cast<VertexBuffer*>(this));
    gfx->ForgetResource(static_cast<VertexBuffer*>(this));
  }
}

void VertexBuffer_Dx9::FreeCpuCopy() {
  FreeCopy(m_cpuCopy);
  m_cpuCopy = nullptr;
}

bool VertexBuffer_Dx9::Create() {
  // The stride comes from the vertex format; a zero stride would give a buffer of no bytes.
  if (m_vertexCount <= 0 || m_stride == 0) return false;
  FreeCpuCopy();
  m_cpuCopy = AllocateCopy(ByteSize(), m_allocatorId);
  if (!m_cpuCopy) return false;
  ReleaseDeviceBuffers();
  // Without a device this returns false but the CPU copy stays, so RestoreDeviceBuffers can still
  // make the device side later.
  return CreateDeviceBuffers();
}

void VertexBuffer_Dx9::Release() {
  FreeCpuCopy();
  ReleaseDeviceBuffers();
}

// Overwrites the buffer pointers without releasing them, so ReleaseDeviceBuffers must have run
// before. Success depends on the first buffer alone: if the second fails its slot stays null, and
// LockData and Discard then stay on the first.
bool VertexBuffer_Dx9::CreateDeviceBuffers() {
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  if (!device || m_vertexCount <= 0) return false;
  const DWORD usage = IsMultiBuffered() ? (D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY) : D3DUSAGE_WRITEONLY;
  const int buffers = IsMultiBuffered() ? 2 : 1;
  for (int i = 0; i < buffers; ++i)
    if (FAILED(device->CreateVertexBuffer(ByteSize(), usage, 0, D3DPOOL_DEFAULT, &m_deviceBuffers[i], nullptr)))
      m_deviceBuffers[i] = nullptr;
  m_current = 0;
  return m_deviceBuffers[0] != nullptr;
}

void VertexBuffer_Dx9::ReleaseDeviceBuffers() {
  for (IDirect3DVertexBuffer9*& buffer : m_deviceBuffers) {
    if (!buffer) continue;
    buffer->Release();
    buffer = nullptr;
    if (Gfx* gfx = Gfx::GetInstance()) gfx->OnDeviceBufferReleased();
  }
  // New device buffers hold no appended vertices, so Append has to start at the front again.
  m_usedCount = 0;
}

// Remakes the device side after a release and refills the current buffer from the CPU copy.
// Without a copy there is nothing to restore from, and nothing is created.
void VertexBuffer_Dx9::RestoreDeviceBuffers() {
  if (!m_cpuCopy) return;
  if (CreateDeviceBuffers()) Upload(0, 0, 0);
}

void VertexBuffer_Dx9::Upload(int first, int count, int mode) {
  IDirect3DVertexBuffer9* buffer = m_deviceBuffers[m_current];
  if (!buffer || !m_cpuCopy) return;
  const uint32_t offset = static_cast<uint32_t>(first) * m_stride;
  // A count of 0 means from first to the end: with 100 vertices of 32 bytes and first 10, the
  // offset is 320 and the size 3200 - 320 = 2880.
  const uint32_t size = count ? static_cast<uint32_t>(count) * m_stride : ByteSize() - offset;
  void* locked = nullptr;
  if (FAILED(buffer->Lock(offset, size, &locked, GfxDeviceLockFlags(mode))) || !locked) return;
  memcpy(locked, m_cpuCopy + offset, size);
  buffer->Unlock();
}

void* VertexBuffer_Dx9::GetLockedData() {
  return m_cpuCopy ? m_cpuCopy + static_cast<size_t>(m_lockFirst) * m_stride : nullptr;
}

void* VertexBuffer_Dx9::LockData() {
  if (!m_cpuCopy) return nullptr;
  // A writing lock switches to the other buffer, so the upload at Unlock need not wait for draws
  // that still read the previous one. Reads upload nothing and so keep the current buffer.
  if (IsMultiBuffered() && m_lockMode != GFX_LOCK_READ && m_deviceBuffers[1 - m_current]) m_current = 1 - m_current;
  return m_cpuCopy + static_cast<size_t>(m_lockFirst) * m_stride;
}

void VertexBuffer_Dx9::UnlockData() {
  if (m_cpuCopy && m_lockMode != GFX_LOCK_READ) Upload(m_lockFirst, m_lockCountElements, m_lockMode);
}

// Adds n vertices behind those already appended and returns the index of the first, for use as a
// draw's start vertex, or -1 with nothing changed when n is not positive or exceeds the capacity.
// With room for 100 and 90 used, 20 more wrap to the front and return 0; a further 30 go in at 20
// and return 20.
int VertexBuffer_Dx9::Append(const void* vertices, int n, bool keep) {
  IDirect3DVertexBuffer9* buffer = m_deviceBuffers[m_current];
  if (n <= 0 || n > m_vertexCount) return -1;
  uint32_t offset, size;
  DWORD flags;
  if (m_usedCount + n > m_vertexCount) {
    // Wrap: start again at the front of the buffer.
    offset = 0;
    // Size 0 locks the whole buffer, and the discard lets the driver hand out fresh memory while
    // queued draws read the old. With keep the contents survive, but no-overwrite is a promise to
    // the driver: no pending draw may still read the first n vertices.
    size = keep ? static_cast<uint32_t>(n) * m_stride : 0;
    flags = keep ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD;
    m_usedCount = n;
  } else {
    offset = static_cast<uint32_t>(m_usedCount) * m_stride;
    size = static_cast<uint32_t>(n) * m_stride;
    // This range has not been written since the last wrap or discard, so the lock need not wait
    // for the GPU.
    flags = D3DLOCK_NOOVERWRITE;
    m_usedCount += n;
  }
  const size_t bytes = static_cast<size_t>(n) * m_stride;
  void* locked = nullptr;
  if (buffer && SUCCEEDED(buffer->Lock(offset, size, &locked, flags)) && locked) {
    memcpy(static_cast<uint8_t*>(locked) + (size == 0 ? offset : 0), vertices, bytes);
    buffer->Unlock();
  }
  // The CPU copy follows even if the device lock failed, so a later full upload includes these
  // vertices.
  if (m_cpuCopy) memcpy(m_cpuCopy + offset, vertices, bytes);
  return m_usedCount - n;
}

// Empties the buffer for a new run of Append calls. The discarding lock writes nothing; it only
// detaches the old contents from draws still queued. The CPU copy keeps its bytes.
void VertexBuffer_Dx9::Discard() {
  m_usedCount = 0;
  if ((m_flags & kVertexBufferDoubleBuffered) && m_lockMode != GFX_LOCK_KEEP_BUFFER && m_deviceBuffers[1 - m_current])
    m_current = 1 - m_current;
  IDirect3DVertexBuffer9* buffer = m_deviceBuffers[m_current];
  void* locked = nullptr;
  if (buffer && SUCCEEDED(buffer->Lock(0, 0, &locked, D3DLOCK_DISCARD))) buffer->Unlock();
}

// --- IndexBuffer -----------------------------------------------------------------

IndexBuffer::IndexBuffer(int allocatorId, int indexCount, int primitiveType, uint32_t flags)
    : m_allocatorId(allocatorId), m_indexCount(indexCount), m_primitiveType(primitiveType), m_flags(flags) {}

void* IndexBuffer::Lock(int32_t mode, int32_t first, int32_t count) {
  if (m_lockCount++ > 0) return GetLockedData();
  m_lockMode = mode;
  m_lockFirst = first;
  m_lockCountElements = count;
  return LockData();
}

void IndexBuffer::Unlock() {
  if (m_lockCount <= 0) return;
  if (--m_lockCount > 0) return;
  UnlockData();
  m_lockMode = m_lockFirst = m_lockCountElements = 0;
}

IndexBuffer_Dx9::IndexBuffer_Dx9(int allocatorId, int indexCount, int primitiveType, uint32_t flags)
    : IndexBuffer(allocatorId, indexCount, primitiveType, flags) {}

IndexBuffer_Dx9::~IndexBuffer_Dx9() {
  Release();
  if (Gfx* gfx = Gfx::GetInstance()) {
    RemoveFromRegistry(gfx->GetIndexBuffers(), static_cast<IndexBuffer*>(this));
    gfx->ForgetResource(static_cast<IndexBuffer*>(this));
  }
}

bool IndexBuffer_Dx9::Create() {
  if (m_indexCount <= 0) return false;
  FreeCopy(m_cpuCopy);
  // Indices are 16-bit, hence the factor 2 here and in each offset and size below.
  m_cpuCopy = AllocateCopy(static_cast<uint32_t>(m_indexCount) * 2, m_allocatorId);
  if (!m_cpuCopy) return false;
  ReleaseDeviceBuffer();
  return CreateDeviceBuffer();
}

void IndexBuffer_Dx9::Release() {
  FreeCopy(m_cpuCopy);
  m_cpuCopy = nullptr;
  ReleaseDeviceBuffer();
}

bool IndexBuffer_Dx9::CreateDeviceBuffer() {
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  if (!device || m_indexCount <= 0) return false;
  const DWORD usage = (m_flags & kIndexBufferDynamic) ? (D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY) : D3DUSAGE_WRITEONLY;
  if (FAILED(device->CreateIndexBuffer(static_cast<uint32_t>(m_indexCount) * 2, usage, D3DFMT_INDEX16,
                                       D3DPOOL_DEFAULT, &m_deviceBuffer, nullptr)))
    m_deviceBuffer = nullptr;
  return m_deviceBuffer != nullptr;
}

void IndexBuffer_Dx9::ReleaseDeviceBuffer() {
  if (!m_deviceBuffer) return;
  m_deviceBuffer->Release();
  m_deviceBuffer = nullptr;
  if (Gfx* gfx = Gfx::GetInstance()) gfx->OnDeviceBufferReleased();
}

// The device buffer must have been released before, because creation overwrites the pointer.
void IndexBuffer_Dx9::RestoreDeviceBuffer() {
  if (!m_cpuCopy) return;
  if (CreateDeviceBuffer()) Upload(0, 0, 0);
}

void IndexBuffer_Dx9::Upload(int first, int count, int mode) {
  if (!m_deviceBuffer || !m_cpuCopy) return;
  const uint32_t offset = static_cast<uint32_t>(first) * 2;
  const uint32_t size = count ? static_cast<uint32_t>(count) * 2 : static_cast<uint32_t>(m_indexCount) * 2 - offset;
  void* locked = nullptr;
  if (FAILED(m_deviceBuffer->Lock(offset, size, &locked, GfxDeviceLockFlags(mode))) || !locked) return;
  memcpy(locked, m_cpuCopy + offset, size);
  m_deviceBuffer->Unlock();
}

void* IndexBuffer_Dx9::GetLockedData() { return m_cpuCopy ? m_cpuCopy + static_cast<size_t>(m_lockFirst) * 2 : nullptr; }

void* IndexBuffer_Dx9::LockData() { return GetLockedData(); }

void IndexBuffer_Dx9::UnlockData() {
  // With GFX_LOCK_KEEP_BUFFER the edits stay in the CPU copy and reach the device only with a
  // later upload that covers them.
  if (m_lockMode != GFX_LOCK_READ && m_lockMode != GFX_LOCK_KEEP_BUFFER) Upload(m_lockFirst, m_lockCountElements, m_lockMode);
}

// --- Surfaces --------------------------------------------------------------------

SurfaceBufferDx9::SurfaceBufferDx9(int width, int height, uint32_t format, int kind, bool registered)
    : SurfaceBuffer(width, height, format, kind), m_registered(registered) {
  CreateDeviceSurface();
  if (m_registered)
    if (Gfx* gfx = Gfx::GetInstance()) gfx->GetSurfaces().PushBack(this);
}

SurfaceBufferDx9::SurfaceBufferDx9(IDirect3DSurface9* surface, int kind)
    : SurfaceBuffer(static_cast<int>(surface->GetWidth()), static_cast<int>(surface->GetHeight()),
                    surface->GetFormat(), kind),
      m_surface(surface),
      m_registered(false) {
  // The wrapper holds its own reference, which ReleaseDeviceSurface gives back. The surface must
  // not be null, since its size and format are read above.
  m_surface->AddRef();
}

SurfaceBufferDx9::~SurfaceBufferDx9() {
  ReleaseDeviceSurface();
  if (Gfx* gfx = Gfx::GetInstance()) {
    if (m_registered) RemoveFromRegistry(gfx->GetSurfaces(), static_cast<SurfaceBuffer*>(this));
    gfx->ForgetResource(static_cast<SurfaceBuffer*>(this));
  }
}

// Points the wrapper at another surface while its address stays the same, so render states that
// refer to it remain valid. A null surface leaves it empty but still sets the size.
void SurfaceBufferDx9::Rewrap(IDirect3DSurface9* surface, int width, int height) {
  ReleaseDeviceSurface();
  m_surface = surface;
  if (m_surface) m_surface->AddRef();
  SetSize(width, height);
}

void SurfaceBufferDx9::ReleaseDeviceSurface() {
  if (m_surface) m_surface->Release();
  m_surface = nullptr;
}

void SurfaceBufferDx9::CreateDeviceSurface() {
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  // A surface already held is kept, so a repeated call leaks nothing.
  if (!device || m_surface) return;
  const D3DFORMAT format = static_cast<D3DFORMAT>(m_format);
  HRESULT result;
  if (m_kind == 0)
    result = device->CreateRenderTarget(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height), format,
                                        D3DMULTISAMPLE_NONE, 0, FALSE, &m_surface, nullptr);
  else
    result = device->CreateDepthStencilSurface(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height), format,
                                               D3DMULTISAMPLE_NONE, 0, FALSE, &m_surface, nullptr);
  if (FAILED(result)) m_surface = nullptr;
}

// --- Queries ---------------------------------------------------------------------

GfxQueryDx9::GfxQueryDx9(int kind) : GfxQuery(kind) { CreateDeviceQuery(); }

GfxQueryDx9::~GfxQueryDx9() { ReleaseDeviceQuery(); }

void GfxQueryDx9::CreateDeviceQuery() {
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  // Only kind 1 gets a device query. For other kinds m_query stays null, so Begin and End do
  // nothing and GetResult returns false.
  if (m_kind != 1 || !device || m_query) return;
  if (FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &m_query))) m_query = nullptr;
}

void GfxQueryDx9::ReleaseDeviceQuery() {
  if (m_query) m_query->Release();
  m_query = nullptr;
  m_ready = false;
}

void GfxQueryDx9::Begin() {
  if (!m_query) return;
  m_ready = false;
  m_query->Issue(D3DISSUE_BEGIN);
}

void GfxQueryDx9::End() {
  if (!m_query) return;
  m_ready = false;
  m_query->Issue(D3DISSUE_END);
}

// Polls without blocking and returns false until the count of visible pixels has arrived. The
// result is then cached, and later calls skip the device until the next Begin, End or release.
// Flush pushes queued commands to the GPU, so that a caller polling in a loop gets an answer.
bool GfxQueryDx9::GetResult(uint32_t* out, bool flush) {
  if (!m_query) return false;
  if (!m_ready) {
    uint32_t pixels = 0;
    // GetData returns S_FALSE while the result is pending, which SUCCEEDED would accept, so the
    // test is for D3D_OK itself.
    if (m_query->GetData(&pixels, 4, flush ? D3DGETDATA_FLUSH : 0) != D3D_OK) return false;
    m_ready = true;
    m_result = pixels;
  }
  if (out) *out = m_result;
  return true;
}
