#include "platform/d3d9/d3d9.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/d3d9/d3d9frameprofile.h"
#include "platform/d3d9/d3d9glapi.h"
#include "platform/d3d9/d3d9glbackend.h"
#include "platform/d3d9/d3d9gltables.h"
#include "platform/d3d9/d3d9hlsl.h"
#include "platform/win32/displaywindow.h"
#include "texcompress/texconvert.h"

namespace {

D3D9VirtualAdapter g_adapter;
bool g_adapterReady = false;

// With a display open, the adapter's modes and monitor are the display's.
void TakeDisplayModes(D3D9VirtualAdapter& adapter) {
  DisplayMode desktop;
  if (GetDisplayModeCount() == 0 || !GetDesktopDisplayMode(&desktop)) return;
  adapter.modes.clear();
  DisplayMode mode;
  for (int i = 0; GetDisplayMode(i, &mode); ++i)
    adapter.modes.push_back({static_cast<uint32_t>(mode.width), static_cast<uint32_t>(mode.height),
                             static_cast<uint32_t>(mode.refreshRate), D3DFMT_X8R8G8B8});
  adapter.currentMode = {static_cast<uint32_t>(desktop.width), static_cast<uint32_t>(desktop.height),
                         static_cast<uint32_t>(desktop.refreshRate), D3DFMT_X8R8G8B8};
  adapter.monitorRect = {0, 0, desktop.width, desktop.height};
  // The window layer scales each frame over the whole full-screen window.
  adapter.modesFillTheMonitor = true;
}

void FillDefaults(D3D9VirtualAdapter& adapter) {
  adapter = D3D9VirtualAdapter();
  const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                               {1680, 1050}, {1920, 1080}, {1920, 1200}};
  for (const auto& size : sizes) {
    adapter.modes.push_back({size[0], size[1], 60, D3DFMT_X8R8G8B8});
    adapter.modes.push_back({size[0], size[1], 75, D3DFMT_X8R8G8B8});
  }
  adapter.currentMode = {1920, 1200, 60, D3DFMT_X8R8G8B8};
  adapter.monitorRect = {0, 0, 1920, 1200};
  adapter.caps.VertexShaderVersion = 0xFFFE0300u;
  adapter.caps.PixelShaderVersion = 0xFFFF0300u;
  adapter.caps.MaxAnisotropy = 16;
  adapter.caps.PrimitiveMiscCaps = D3DPMISCCAPS_INDEPENDENTWRITEMASKS;
  TakeDisplayModes(adapter);
  g_adapterReady = true;
}

D3D9Call* Record(D3D9CallKind kind) {
  D3D9Recorder& recorder = D3D9Recorder::Get();
  return recorder.IsEnabled() ? recorder.Add(kind) : nullptr;
}

void WriteLogLineToStderr(const char* line) { fputs(line, stderr); }
// Set by the owner of the device, read by any thread that logs.
std::atomic<D3D9LogSink> g_logSink{WriteLogLineToStderr};

bool IsBlockFormat(D3DFORMAT format) {
  uint32_t bytes, edge;
  return D3D9GetFormatLayout(format, &bytes, &edge) && edge == 4;
}

bool IsFourBytePixelFormat(D3DFORMAT format) {
  uint32_t bytes, edge;
  return D3D9GetFormatLayout(format, &bytes, &edge) && edge == 1 && bytes == 4;
}

// Bytes per row of a surface: per pixel, or per 4x4 block for block formats.
int32_t PitchOf(uint32_t width, D3DFORMAT format) {
  uint32_t bytes = 4, edge = 1;
  D3D9GetFormatLayout(format, &bytes, &edge);
  return static_cast<int32_t>((width + edge - 1) / edge * bytes);
}

uint32_t RowsOf(uint32_t height, D3DFORMAT format) { return IsBlockFormat(format) ? (height + 3) / 4 : height; }

uint32_t ElementBytes(D3DFORMAT format) {
  uint32_t bytes = 4, edge = 1;
  D3D9GetFormatLayout(format, &bytes, &edge);
  return bytes;
}

bool KnownFormat(D3DFORMAT format) {
  uint32_t bytes, edge;
  return D3D9GetFormatLayout(format, &bytes, &edge);
}

bool IsDepthFormat(D3DFORMAT format) { return format == D3DFMT_D24S8 || format == D3DFMT_D16; }

RECT WholeRect(const IDirect3DSurface9* surface) {
  return {0, 0, static_cast<int32_t>(surface->GetWidth()), static_cast<int32_t>(surface->GetHeight())};
}

RECT ClipRect(const RECT& rect, const IDirect3DSurface9* surface) {
  RECT r = rect;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, static_cast<int32_t>(surface->GetWidth()));
  r.bottom = std::min(r.bottom, static_cast<int32_t>(surface->GetHeight()));
  return r;
}

// Guards against sizes whose bytes would not fit a 32-bit count: the layer
// refuses them instead of wrapping.
const uint64_t kMaxSurfaceBytes = 1ull << 30;

bool SurfaceSizeFits(uint32_t width, uint32_t height, D3DFORMAT format) {
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  return static_cast<uint64_t>(PitchOf(width, format)) * RowsOf(height, format) <= kMaxSurfaceBytes;
}

}  // namespace

void D3D9SetLogSink(D3D9LogSink sink) { g_logSink = sink ? sink : WriteLogLineToStderr; }

void D3D9Log(const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  g_logSink.load()(line);
}

uint32_t D3D9ShaderTokenCount(const DWORD* code, uint32_t maxWords) {
  uint32_t i = 0;
  while (code && i < maxWords) {
    if (code[i] == 0x0000FFFFu) return i + 1;
    if ((code[i] & 0xFFFFu) == 0xFFFEu && i > 0)
      i += 1 + ((code[i] >> 16) & 0x7FFFu);
    else
      ++i;
  }
  return 0;
}

bool D3D9GetFormatLayout(D3DFORMAT format, uint32_t* bytesPerElement, uint32_t* blockEdge) {
  uint32_t bytes, edge = 1;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_R32F:
    case D3DFMT_G16R16F:
    case D3DFMT_Q8W8V8U8: bytes = 4; break;
    case D3DFMT_A8:
    case D3DFMT_L8: bytes = 1; break;
    case D3DFMT_L16:
    case D3DFMT_A8L8:
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_D16: bytes = 2; break;
    case D3DFMT_A16B16G16R16F: bytes = 8; break;
    case D3DFMT_A32B32G32R32F: bytes = 16; break;
    case D3DFMT_DXT1:
    case D3DFMT_ATI1: bytes = 8, edge = 4; break;
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
    case D3DFMT_ATI2: bytes = 16, edge = 4; break;
    default: return false;
  }
  *bytesPerElement = bytes;
  *blockEdge = edge;
  return true;
}

// --- Objects ---------------------------------------------------------------

uint32_t IUnknownD3D::Release() {
  const uint32_t left = --m_references;
  if (left == 0) delete this;
  return left;
}

IDirect3DResource9::IDirect3DResource9(IDirect3DDevice9* device, D3DPOOL pool, bool counted)
    : m_device(device), m_pool(pool), m_counted(counted) {
  if (m_device && m_counted) m_device->OnResourceCreated(pool);
}

IDirect3DResource9::~IDirect3DResource9() {
  if (!m_device) return;
  if (m_counted)
    m_device->OnResourceDestroyed(this, m_pool);
  else
    m_device->Unbind(this);
}

D3D9GLBackend* IDirect3DResource9::Backend() const { return m_device ? m_device->GetBackend() : nullptr; }

D3D9LinearBuffer::D3D9LinearBuffer(IDirect3DDevice9* device, uint32_t size, DWORD usage, D3DPOOL pool)
    : IDirect3DResource9(device, pool), m_bytes(size, 0), m_usage(usage), m_dirtyEnd(size), m_discard(true) {}

D3D9LinearBuffer::~D3D9LinearBuffer() {
  if (D3D9GLBackend* backend = Backend()) backend->ForgetBuffer(m_glName);
}

HRESULT D3D9LinearBuffer::Lock(uint32_t offset, uint32_t sizeToLock, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  if (m_locked || offset > m_bytes.size()) return D3DERR_INVALIDCALL;
  if (sizeToLock != 0 && offset + static_cast<uint64_t>(sizeToLock) > m_bytes.size()) return D3DERR_INVALIDCALL;
  m_locked = true;
  m_lockOffset = offset;
  m_lockSize = sizeToLock != 0 ? sizeToLock : static_cast<uint32_t>(m_bytes.size()) - offset;
  m_lockFlags = flags;
  *data = m_bytes.data() + offset;
  return D3D_OK;
}

HRESULT D3D9LinearBuffer::Unlock() {
  if (!m_locked) return D3DERR_INVALIDCALL;
  m_locked = false;
  // A read-only lock changed nothing that the GPU copy lacks.
  if (m_lockFlags & D3DLOCK_READONLY) return D3D_OK;
  const uint32_t end = m_lockOffset + m_lockSize;
  if (m_dirtyEnd > m_dirtyBegin) {
    m_dirtyBegin = std::min(m_dirtyBegin, m_lockOffset);
    m_dirtyEnd = std::max(m_dirtyEnd, end);
  } else {
    m_dirtyBegin = m_lockOffset;
    m_dirtyEnd = end;
  }
  if (m_lockFlags & D3DLOCK_DISCARD) m_discard = true;
  SyncToGpu();
  return D3D_OK;
}

void D3D9LinearBuffer::TakePendingUpload(uint32_t* begin, uint32_t* end, bool* discard) {
  *begin = m_dirtyBegin;
  *end = m_dirtyEnd;
  *discard = m_discard;
  m_dirtyBegin = m_dirtyEnd = 0;
  m_discard = false;
  ++m_uploads;
}

void D3D9LinearBuffer::SyncToGpu() {
  if (!HasPendingUpload() || m_locked) return;
  if (D3D9GLBackend* backend = Backend()) backend->UploadBuffer(*this);
}

IDirect3DSurface9::IDirect3DSurface9(IDirect3DDevice9* device, uint32_t width, uint32_t height, D3DFORMAT format,
                                     DWORD usage, D3DPOOL pool, bool lockable, bool counted)
    : IDirect3DResource9(device, pool, counted),
      m_width(width),
      m_height(height),
      m_format(format),
      m_usage(usage),
      m_lockable(lockable),
      m_pitch(PitchOf(width, format)),
      m_bytes(static_cast<size_t>(m_pitch) * RowsOf(height, format), 0) {}

IDirect3DSurface9::IDirect3DSurface9(IDirect3DBaseTexture9* container, uint32_t face, uint32_t level, uint32_t width,
                                     uint32_t height, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : IDirect3DResource9(container->GetDevice(), pool, false),
      m_width(width),
      m_height(height),
      m_format(format),
      m_usage(usage),
      m_lockable(true),
      m_pitch(PitchOf(width, format)),
      m_bytes(static_cast<size_t>(m_pitch) * RowsOf(height, format), 0),
      m_container(container),
      m_face(face),
      m_level(level) {}

IDirect3DSurface9::~IDirect3DSurface9() {
  if (m_glTexture)
    if (D3D9GLBackend* backend = Backend()) backend->ForgetTexture(m_glTexture);
}

uint32_t IDirect3DSurface9::AddRef() {
  return m_container ? m_container->AddRef() : IDirect3DResource9::AddRef();
}

uint32_t IDirect3DSurface9::Release() {
  return m_container ? m_container->Release() : IDirect3DResource9::Release();
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {m_format, D3DRTYPE_SURFACE, m_usage, m_pool, m_width, m_height};
  return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || !m_lockable || m_locked) return D3DERR_INVALIDCALL;
  const RECT r = rect ? *rect : WholeRect(this);
  if (r.left < 0 || r.top < 0 || r.right > static_cast<int32_t>(m_width) ||
      r.bottom > static_cast<int32_t>(m_height) || r.left > r.right || r.top > r.bottom)
    return D3DERR_INVALIDCALL;
  // What the GPU drew is read back first; a discarding lock needs none of it.
  if (!(flags & D3DLOCK_DISCARD)) SyncToCpu();
  const bool blocks = IsBlockFormat(m_format);
  const int32_t row = blocks ? r.top / 4 : r.top;
  const int32_t column = static_cast<int32_t>((blocks ? r.left / 4 : r.left) * ElementBytes(m_format));
  locked->Pitch = m_pitch;
  locked->pBits = m_bytes.data() + static_cast<size_t>(row) * m_pitch + column;
  m_locked = true;
  m_lockFlags = flags;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  if (!m_locked) return D3DERR_INVALIDCALL;
  m_locked = false;
  if (m_lockFlags & D3DLOCK_READONLY) return D3D_OK;
  MarkCpuWritten();
  // Upload now when the device's context is current here; otherwise at the
  // next use on the device's thread.
  if (!m_container) SyncToGpu();
  return D3D_OK;
}

void IDirect3DSurface9::MarkCpuWritten() {
  m_cpuNewer = true;
  m_gpuNewer = false;
  if (m_container) m_container->NoteLevelCpuWritten();
}

uint8_t* IDirect3DSurface9::GetBits() {
  SyncToCpu();
  MarkCpuWritten();
  return m_bytes.data();
}

const uint8_t* IDirect3DSurface9::GetBits() const {
  SyncToCpu();
  return m_bytes.data();
}

uint32_t IDirect3DSurface9::GetPixel(uint32_t x, uint32_t y) const {
  if (!IsFourBytePixelFormat(m_format) || x >= m_width || y >= m_height) return 0;
  SyncToCpu();
  uint32_t value;
  memcpy(&value, m_bytes.data() + static_cast<size_t>(y) * m_pitch + x * 4, 4);
  return value;
}

void IDirect3DSurface9::FillRect(const RECT& rect, uint32_t value) {
  if (!IsFourBytePixelFormat(m_format)) return;
  uint8_t* bytes = GetBits();
  const RECT r = ClipRect(rect, this);
  if (r.right <= r.left || r.bottom <= r.top) return;
  const size_t rowBytes = static_cast<size_t>(r.right - r.left) * 4;
  uint8_t* first = bytes + static_cast<size_t>(r.top) * m_pitch + static_cast<size_t>(r.left) * 4;
  // A value of four equal bytes (black, white, zero) is a byte fill.
  const uint8_t low = static_cast<uint8_t>(value);
  if (value == static_cast<uint32_t>(low) * 0x01010101u) {
    for (int32_t y = r.top; y < r.bottom; ++y)
      memset(bytes + static_cast<size_t>(y) * m_pitch + static_cast<size_t>(r.left) * 4, low, rowBytes);
    return;
  }
  // Otherwise the first row pixel by pixel, every other row a copy of it.
  for (size_t x = 0; x < rowBytes; x += 4) memcpy(first + x, &value, 4);
  for (int32_t y = r.top + 1; y < r.bottom; ++y)
    memcpy(bytes + static_cast<size_t>(y) * m_pitch + static_cast<size_t>(r.left) * 4, first, rowBytes);
}

uint32_t IDirect3DSurface9::GetGLTexture() const { return m_container ? m_container->GetGLName() : m_glTexture; }

void IDirect3DSurface9::SyncToGpu() {
  if (!m_cpuNewer) return;
  if (D3D9GLBackend* backend = Backend()) {
    if (m_container)
      backend->UploadTexture(*m_container);
    else
      backend->UploadSurface(*this);
  }
}

void IDirect3DSurface9::SyncToCpu() const {
  if (!m_gpuNewer) return;
  if (D3D9GLBackend* backend = Backend()) backend->ReadbackSurface(const_cast<IDirect3DSurface9&>(*this));
}

IDirect3DBaseTexture9::~IDirect3DBaseTexture9() {
  for (IDirect3DSurface9* surface : m_surfaces) delete surface;
  if (m_glName)
    if (D3D9GLBackend* backend = Backend()) backend->ForgetTexture(m_glName);
}

void IDirect3DBaseTexture9::SyncToGpu() {
  if (!m_levelsCpuNewer) return;
  if (D3D9GLBackend* backend = Backend()) {
    backend->UploadTexture(*this);
    bool pending = false;
    for (const IDirect3DSurface9* surface : m_surfaces) pending |= surface->IsCpuNewer();
    m_levelsCpuNewer = pending;
  }
}

void IDirect3DBaseTexture9::PreLoad() {
  if (D3D9Call* call = Record(D3D9_PRELOAD)) call->object = this;
  SyncToGpu();
}

IDirect3DTexture9::IDirect3DTexture9(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels,
                                     DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(device, pool, usage, format) {
  // Level 0 (a full chain) counts as all levels.
  uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  for (uint32_t level = 0; levels == 0 || level < levels; ++level) {
    m_surfaces.push_back(new IDirect3DSurface9(this, 0, level, w, h, format, usage, pool));
    if (w == 1 && h == 1) break;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) {
  if (!surface || level >= m_surfaces.size()) return D3DERR_INVALIDCALL;
  m_surfaces[level]->AddRef();
  *surface = m_surfaces[level];
  return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level >= m_surfaces.size()) return D3DERR_INVALIDCALL;
  return m_surfaces[level]->LockRect(locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(uint32_t level) {
  if (level >= m_surfaces.size()) return D3DERR_INVALIDCALL;
  return m_surfaces[level]->UnlockRect();
}

HRESULT IDirect3DTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const {
  if (level >= m_surfaces.size()) return D3DERR_INVALIDCALL;
  return m_surfaces[level]->GetDesc(desc);
}

IDirect3DCubeTexture9::IDirect3DCubeTexture9(IDirect3DDevice9* device, uint32_t edge, uint32_t levels, DWORD usage,
                                             D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(device, pool, usage, format) {
  uint32_t e = std::max(edge, 1u);
  for (uint32_t level = 0; levels == 0 || level < levels; ++level) {
    for (uint32_t face = 0; face < 6; ++face)
      m_surfaces.push_back(new IDirect3DSurface9(this, face, level, e, e, format, usage, pool));
    ++m_levelCount;
    if (e == 1) break;
    e /= 2;
  }
}

IDirect3DSurface9* IDirect3DCubeTexture9::Level(uint32_t face, uint32_t level) const {
  return face < 6 && level < m_levelCount ? m_surfaces[level * 6 + face] : nullptr;
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface) {
  IDirect3DSurface9* found = Level(face, level);
  if (!surface || !found) return D3DERR_INVALIDCALL;
  found->AddRef();
  *surface = found;
  return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked,
                                        const RECT* rect, DWORD flags) {
  IDirect3DSurface9* found = Level(face, level);
  return found ? found->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) {
  IDirect3DSurface9* found = Level(face, level);
  return found ? found->UnlockRect() : D3DERR_INVALIDCALL;
}

IDirect3DVertexDeclaration9::IDirect3DVertexDeclaration9(IDirect3DDevice9* device, const D3DVERTEXELEMENT9* elements)
    : IDirect3DResource9(device, D3DPOOL_MANAGED) {
  for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF && m_elements.size() < 64; ++e) {
    m_elements.push_back(*e);
    if (e->Usage == D3DDECLUSAGE_POSITIONT) m_pretransformed = true;
  }
}

IDirect3DVertexDeclaration9::~IDirect3DVertexDeclaration9() {
  if (m_glName)
    if (D3D9GLBackend* backend = Backend()) backend->ForgetVertexArray(m_glName);
}

D3D9Shader::D3D9Shader(IDirect3DDevice9* device, const DWORD* code, uint32_t words, std::string glsl, uint32_t program)
    : IDirect3DResource9(device, D3DPOOL_MANAGED), m_code(code, code + words), m_glsl(std::move(glsl)), m_glProgram(program) {}

// Programs belong to the context's cache and outlive their shaders.
D3D9Shader::~D3D9Shader() {}

IDirect3DQuery9::IDirect3DQuery9(IDirect3DDevice9* device, D3DQUERYTYPE type)
    : IDirect3DResource9(device, D3DPOOL_DEFAULT), m_type(type) {}

IDirect3DQuery9::~IDirect3DQuery9() {
  if (D3D9GLBackend* backend = Backend()) {
    backend->ForgetQuery(m_glName);
    backend->ForgetFence(m_glFence);
  }
}

HRESULT IDirect3DQuery9::Issue(DWORD flags) {
  D3D9GLBackend* backend = Backend();
  if (flags & D3DISSUE_BEGIN) {
    if (m_type != D3DQUERYTYPE_OCCLUSION) return D3DERR_INVALIDCALL;
    m_beginPrimitives = m_device->GetPrimitivesDrawn();
    m_issued = false;
    if (backend) m_glName = backend->BeginOcclusionQuery(m_glName);
    m_begun = true;
  }
  if (flags & D3DISSUE_END) {
    m_result = static_cast<uint32_t>(m_device->GetPrimitivesDrawn() - m_beginPrimitives);
    if (backend && m_type == D3DQUERYTYPE_OCCLUSION && m_begun) backend->EndOcclusionQuery(m_glName);
    if (backend && m_type == D3DQUERYTYPE_EVENT) {
      backend->ForgetFence(m_glFence);
      m_glFence = backend->InsertFence();
    }
    m_begun = false;
    m_issued = true;
    m_pollsLeft = D3D9GetVirtualAdapter().queryLatency;
  }
  return D3D_OK;
}

HRESULT IDirect3DQuery9::GetData(void* data, uint32_t size, DWORD flags) {
  if (!m_issued) return D3DERR_INVALIDCALL;
  if (m_pollsLeft > 0) {
    --m_pollsLeft;
    return D3D_S_FALSE;
  }
  // Once the latency is over the GPU's answer is waited for: samples from
  // it replace the primitive count.
  if (D3D9GLBackend* backend = Backend()) {
    (void)flags;
    if (m_type == D3DQUERYTYPE_OCCLUSION && m_glName) backend->OcclusionQueryResult(m_glName, &m_result);
    if (m_type == D3DQUERYTYPE_EVENT) backend->WaitForFence(m_glFence);
  }
  if (m_type == D3DQUERYTYPE_OCCLUSION && data && size >= 4) memcpy(data, &m_result, 4);
  if (m_type == D3DQUERYTYPE_EVENT && data && size >= 4) {
    const BOOL done = TRUE;
    memcpy(data, &done, 4);
  }
  return D3D_OK;
}

// --- Recorder ----------------------------------------------------------------

D3D9Recorder& D3D9Recorder::Get() {
  static D3D9Recorder recorder;
  return recorder;
}

D3D9Call* D3D9Recorder::Add(D3D9CallKind kind) {
  m_calls.emplace_back();
  D3D9Call& call = m_calls.back();
  call.kind = kind;
  call.a = call.b = call.c = call.d = call.e = call.f = 0;
  call.object = nullptr;
  return &call;
}

int D3D9Recorder::Count(D3D9CallKind kind) const {
  return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                        [kind](const D3D9Call& call) { return call.kind == kind; }));
}

std::vector<uint32_t> D3D9Recorder::RenderStateValues(uint32_t state) const {
  std::vector<uint32_t> values;
  for (const D3D9Call& call : m_calls)
    if (call.kind == D3D9_SET_RENDER_STATE && call.a == state) values.push_back(call.b);
  return values;
}

// --- Adapter -----------------------------------------------------------------

D3D9VirtualAdapter& D3D9GetVirtualAdapter() {
  if (!g_adapterReady) FillDefaults(g_adapter);
  return g_adapter;
}

void D3D9ResetVirtualAdapter() { FillDefaults(g_adapter); }

HRESULT IDirect3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) {
  D3D9VirtualAdapter& virtualAdapter = D3D9GetVirtualAdapter();
  if (adapter != 0 || !mode || virtualAdapter.failDisplayMode) return D3DERR_NOTAVAILABLE;
  *mode = virtualAdapter.currentMode;
  return D3D_OK;
}

uint32_t IDirect3D9::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) {
  if (adapter != 0) return 0;
  uint32_t count = 0;
  for (const D3DDISPLAYMODE& mode : D3D9GetVirtualAdapter().modes) count += mode.Format == format;
  return count;
}

HRESULT IDirect3D9::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode) {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  for (const D3DDISPLAYMODE& candidate : D3D9GetVirtualAdapter().modes) {
    if (candidate.Format != format) continue;
    if (index-- == 0) {
      *mode = candidate;
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

HMONITOR IDirect3D9::GetAdapterMonitor(uint32_t adapter) {
  return adapter == 0 ? reinterpret_cast<HMONITOR>(&g_adapter) : nullptr;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  if (monitor != reinterpret_cast<HMONITOR>(&g_adapter) || !info) return FALSE;
  info->rcMonitor = D3D9GetVirtualAdapter().monitorRect;
  info->rcWork = info->rcMonitor;
  info->dwFlags = 1;
  return TRUE;
}

HRESULT IDirect3D9::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT format) {
  (void)type;
  (void)adapterFormat;
  (void)usage;
  (void)resourceType;
  if (adapter != 0) return D3DERR_INVALIDCALL;
  const std::vector<uint32_t>& refused = D3D9GetVirtualAdapter().unsupportedFormats;
  return std::find(refused.begin(), refused.end(), format) == refused.end() ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  (void)type;
  if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
  *caps = D3D9GetVirtualAdapter().caps;
  return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
  (void)type;
  (void)focus;
  (void)behaviour;
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (adapter != 0 || !parameters || D3D9GetVirtualAdapter().failCreateDevice) return D3DERR_NOTAVAILABLE;
  IDirect3DDevice9* created = new IDirect3DDevice9(*parameters);
  // VELMAR_REQUIRE_GL=1 (the test command, so CI) makes a missing context an
  // error: a device that would record only is refused, said on stderr
  // whatever the log sink (the engine's discards its lines unless tracing).
  const char* required = std::getenv("VELMAR_REQUIRE_GL");
  const char* missing = D3D9GLContext::WhyMissing();
  if (!created->HasRenderer() && missing != nullptr && required != nullptr && std::strcmp(required, "1") == 0) {
    std::fprintf(stderr,
                 "Direct3D 9 layer: VELMAR_REQUIRE_GL=1 and no OpenGL 4.5 core context (%s): CreateDevice fails\n",
                 missing);
    created->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *device = created;
  return D3D_OK;
}

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION || D3D9GetVirtualAdapter().failCreate) return nullptr;
  return new IDirect3D9();
}

// --- Device ------------------------------------------------------------------

IDirect3DDevice9::IDirect3DDevice9(const D3DPRESENT_PARAMETERS& parameters) : m_parameters(parameters) {
  m_renderStates[D3DRS_ZENABLE] = 1;
  m_renderStates[D3DRS_ZWRITEENABLE] = 1;
  m_renderStates[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  m_renderStates[D3DRS_FILLMODE] = D3DFILL_SOLID;
  m_renderStates[D3DRS_CULLMODE] = D3DCULL_CCW;
  m_renderStates[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  m_renderStates[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  m_renderStates[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  m_renderStates[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  m_renderStates[D3DRS_STENCILFUNC] = m_renderStates[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  for (D3DRENDERSTATETYPE op : {D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_CCW_STENCILFAIL,
                                D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS})
    m_renderStates[op] = D3DSTENCILOP_KEEP;
  m_renderStates[D3DRS_STENCILMASK] = m_renderStates[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  m_renderStates[D3DRS_COLORWRITEENABLE] = 0xF;
  m_renderStates[D3DRS_COLORWRITEENABLE1] = m_renderStates[D3DRS_COLORWRITEENABLE2] =
      m_renderStates[D3DRS_COLORWRITEENABLE3] = 0xF;
  m_renderStates[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
  for (auto& sampler : m_samplerStates) {
    sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MAXANISOTROPY] = 1;
  }
  m_backend = D3D9GLBackend::Create(this, parameters.hDeviceWindow);
  CreateBackBuffer();
}

IDirect3DDevice9::~IDirect3DDevice9() {
  // Bindings hold no references here; only the back buffer is ours.
  if (m_backBuffer) m_backBuffer->Release();
  m_backBuffer = nullptr;
  delete m_backend;
  m_backend = nullptr;
}

void IDirect3DDevice9::CreateBackBuffer() {
  const uint32_t width = std::min(std::max(m_parameters.BackBufferWidth, 1u), 16384u);
  const uint32_t height = std::min(std::max(m_parameters.BackBufferHeight, 1u), 16384u);
  // The back buffer belongs to the device and does not block a reset.
  m_backBuffer = new IDirect3DSurface9(this, width, height, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                       true, false);
  m_renderTargets[0] = m_backBuffer;
  m_viewport = {0, 0, width, height, 0.0f, 1.0f};
  if (m_backend) m_backend->Invalidate(D3D9GL_TARGETS | D3D9GL_VIEWPORT);
}

void IDirect3DDevice9::OnResourceCreated(D3DPOOL pool) {
  if (pool == D3DPOOL_DEFAULT) ++m_liveDefaultPool;
}

void IDirect3DDevice9::OnResourceDestroyed(const void* resource, D3DPOOL pool) {
  if (pool == D3DPOOL_DEFAULT) --m_liveDefaultPool;
  if (resource) Unbind(resource);
}

// A destroyed object must not stay bound; the device forgets it.
void IDirect3DDevice9::Unbind(const void* object) {
  bool targets = false, textures = false, input = false, shaders = false;
  for (auto& target : m_renderTargets)
    if (target == object) target = nullptr, targets = true;
  if (m_depthStencil == object) m_depthStencil = nullptr, targets = true;
  for (auto& stream : m_streams)
    if (stream == object) stream = nullptr, input = true;
  if (m_indices == object) m_indices = nullptr, input = true;
  for (uint32_t unit = 0; unit < kD3DSamplerCount + kD3DVertexSamplerCount; ++unit)
    if (m_textures[unit] == object) {
      m_textures[unit] = nullptr;
      textures = true;
      if (m_backend) m_backend->InvalidateTexture(unit);
    }
  if (m_declaration == object) m_declaration = nullptr, input = true;
  if (m_vertexShader == object) m_vertexShader = nullptr, shaders = true;
  if (m_pixelShader == object) m_pixelShader = nullptr, shaders = true;
  if (m_backend && (targets || textures || input || shaders))
    m_backend->Invalidate(D3D9GL_TARGETS | D3D9GL_SHADERS);
}

void IDirect3DDevice9::SetDrawsDiscarded(bool discarded) {
  m_drawsDiscarded = discarded;
  if (m_backend) m_backend->SetRasterizerDiscard(discarded);
}

void IDirect3DDevice9::SetLostState(bool lost) {
  m_lost = lost;
  if (!lost) m_needsReset = true;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
  if (m_lost) return D3DERR_DEVICELOST;
  if (m_needsReset) return D3DERR_DEVICENOTRESET;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters) {
  if (D3D9Call* call = Record(D3D9_RESET)) call->a = static_cast<uint32_t>(m_liveDefaultPool);
  if (!parameters || m_lost) return D3DERR_DEVICELOST;
  // Every default-pool resource must be gone, as on the real device.
  if (m_liveDefaultPool != 0) return D3DERR_INVALIDCALL;
  m_parameters = *parameters;
  for (auto& target : m_renderTargets) target = nullptr;
  m_depthStencil = nullptr;
  m_streams[0] = m_streams[1] = nullptr;
  m_indices = nullptr;
  for (uint32_t unit = 0; unit < kD3DSamplerCount + kD3DVertexSamplerCount; ++unit) {
    m_textures[unit] = nullptr;
    if (m_backend) m_backend->InvalidateTexture(unit);
  }
  if (m_backBuffer) m_backBuffer->Release();
  CreateBackBuffer();
  m_needsReset = false;
  return D3D_OK;
}

int D3D9SwapIntervalOf(uint32_t presentationInterval) {
  switch (presentationInterval) {
    case D3DPRESENT_INTERVAL_IMMEDIATE: return 0;
    case D3DPRESENT_INTERVAL_TWO: return 2;
    default: return 1;  // the default interval is one blank
  }
}

HRESULT IDirect3DDevice9::Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) {
  (void)source;
  (void)dest;
  (void)dirty;
  Record(D3D9_PRESENT);
  if (m_lost) return D3DERR_DEVICELOST;
  if (m_presentHook) m_presentHook(this, m_presentHookContext);
  // A window on a display shows the back buffer: swapped into it when the
  // device draws on the window's context, else copied. Headless, the back
  // buffer is the picture and the GPU is told to go on. A window closed
  // during the frame simply shows nothing.
  HWND target = window ? window : m_parameters.hDeviceWindow;
  bool shown = false;
  if (target && m_backBuffer && m_backend)
    shown = m_backend->PresentToWindow(*m_backBuffer, target, D3D9SwapIntervalOf(m_parameters.PresentationInterval));
  if (!shown && target && m_backBuffer && IsDisplayOpen()) {
    const IDirect3DSurface9* backBuffer = m_backBuffer;
    shown = PresentToDisplayWindow(target, backBuffer->GetBits(), static_cast<int>(backBuffer->GetWidth()),
                                   static_cast<int>(backBuffer->GetHeight()), backBuffer->GetPitch());
  }
  if (!shown && m_backend) m_backend->Flush();
  if (D3D9FrameProfile* profile = D3D9FrameProfile::Get()) profile->EndFrame();
  ++m_presents;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
  Record(D3D9_BEGIN_SCENE);
  if (m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  Record(D3D9_END_SCENE);
  if (!m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  if (D3D9Call* call = Record(D3D9_CLEAR)) {
    call->a = flags;
    call->b = colour;
  }
  IDirect3DSurface9* target = m_renderTargets[0];
  if (!target) return D3DERR_INVALIDCALL;
  if (count != 0 && !rects) return D3DERR_INVALIDCALL;
  if (m_backend) {
    m_backend->Clear(count, rects, flags, colour, z, stencil);
    return D3D_OK;
  }
  if (!(flags & D3DCLEAR_TARGET)) return D3D_OK;
  const RECT viewport = {static_cast<int32_t>(m_viewport.X), static_cast<int32_t>(m_viewport.Y),
                         static_cast<int32_t>(m_viewport.X + m_viewport.Width),
                         static_cast<int32_t>(m_viewport.Y + m_viewport.Height)};
  for (IDirect3DSurface9* each : m_renderTargets) {
    if (!each) continue;
    if (count == 0) {
      each->FillRect(viewport, colour);
      continue;
    }
    for (DWORD i = 0; i < count; ++i) {
      RECT r = rects[i];
      r.left = std::max(r.left, viewport.left), r.top = std::max(r.top, viewport.top);
      r.right = std::min(r.right, viewport.right), r.bottom = std::min(r.bottom, viewport.bottom);
      each->FillRect(r, colour);
    }
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) {
  if (D3D9Call* call = Record(D3D9_COLOR_FILL)) {
    call->object = surface;
    call->b = colour;
  }
  if (!surface) return D3DERR_INVALIDCALL;
  const RECT r = ClipRect(rect ? *rect : WholeRect(surface), surface);
  if (r.right <= r.left || r.bottom <= r.top) return D3DERR_INVALIDCALL;
  if (m_backend && m_backend->ColorFill(*surface, r, colour)) return D3D_OK;
  if (!IsFourBytePixelFormat(surface->GetFormat())) return D3DERR_INVALIDCALL;
  surface->FillRect(r, colour);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                      const RECT* destRect, DWORD filter) {
  if (D3D9Call* call = Record(D3D9_STRETCH_RECT)) {
    call->object = source;
    call->a = filter;
    const RECT d = destRect ? *destRect : (dest ? WholeRect(dest) : RECT{0, 0, 0, 0});
    call->b = static_cast<uint32_t>(d.left);
    call->c = static_cast<uint32_t>(d.top);
    call->d = static_cast<uint32_t>(d.right);
    call->e = static_cast<uint32_t>(d.bottom);
  }
  if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
  // The colour conversion StretchRect does: between 32-bit RGB with and
  // without alpha (the back buffer into an A8R8G8B8 target).
  const bool alphaOnly = (source->GetFormat() == D3DFMT_X8R8G8B8 && dest->GetFormat() == D3DFMT_A8R8G8B8) ||
                         (source->GetFormat() == D3DFMT_A8R8G8B8 && dest->GetFormat() == D3DFMT_X8R8G8B8);
  if (source->GetFormat() != dest->GetFormat() && !alphaOnly) {
    D3D9Log("StretchRect: the source's format %u is not the destination's %u\n", source->GetFormat(), dest->GetFormat());
    return D3DERR_INVALIDCALL;
  }
  if (IsBlockFormat(source->GetFormat())) return D3DERR_INVALIDCALL;
  const RECT s = ClipRect(sourceRect ? *sourceRect : WholeRect(source), source);
  const RECT d = ClipRect(destRect ? *destRect : WholeRect(dest), dest);
  const int32_t sw = s.right - s.left, sh = s.bottom - s.top;
  const int32_t dw = d.right - d.left, dh = d.bottom - d.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return D3DERR_INVALIDCALL;
  // Depth copies are whole surfaces of one size, without filtering.
  if (IsDepthFormat(source->GetFormat()) && (sw != dw || sh != dh)) return D3DERR_INVALIDCALL;
  if (m_backend && m_backend->StretchRect(*source, s, *dest, d, filter)) return D3D_OK;
  // Without a GPU: nearest samples, whatever the filter asked for, each
  // pixel copied by its format's size.
  const uint32_t bytes = ElementBytes(source->GetFormat());
  const uint8_t* from = static_cast<const IDirect3DSurface9*>(source)->GetBits();
  uint8_t* to = dest->GetBits();
  const bool opaque = alphaOnly && source->GetFormat() == D3DFMT_X8R8G8B8;
  // A row of the same width is one copy; otherwise each destination
  // column's source byte offset is worked out once for all rows.
  std::vector<size_t> columns;
  if (sw != dw) {
    columns.resize(static_cast<size_t>(dw));
    for (int32_t x = 0; x < dw; ++x)
      columns[static_cast<size_t>(x)] =
          static_cast<size_t>(s.left + static_cast<int32_t>(static_cast<int64_t>(x) * sw / dw)) * bytes;
  }
  for (int32_t y = 0; y < dh; ++y) {
    const int32_t sy = s.top + static_cast<int32_t>(static_cast<int64_t>(y) * sh / dh);
    const uint8_t* sourceRow = from + static_cast<size_t>(sy) * source->GetPitch();
    uint8_t* row = to + static_cast<size_t>(d.top + y) * dest->GetPitch() + static_cast<size_t>(d.left) * bytes;
    if (sw == dw) {
      memcpy(row, sourceRow + static_cast<size_t>(s.left) * bytes, static_cast<size_t>(dw) * bytes);
    } else if (bytes == 4) {
      for (int32_t x = 0; x < dw; ++x) memcpy(row + static_cast<size_t>(x) * 4, sourceRow + columns[static_cast<size_t>(x)], 4);
    } else {
      for (int32_t x = 0; x < dw; ++x)
        memcpy(row + static_cast<size_t>(x) * bytes, sourceRow + columns[static_cast<size_t>(x)], bytes);
    }
    if (opaque)
      for (int32_t x = 0; x < dw; ++x) row[static_cast<size_t>(x) * 4 + 3] = 0xFF;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface || index >= kD3DMaxRenderTargets) return D3DERR_INVALIDCALL;
  *surface = m_renderTargets[index];
  if (!*surface) return D3DERR_NOTAVAILABLE;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination) {
  if (!target || !destination || target == destination || target->GetFormat() != destination->GetFormat() ||
      target->GetWidth() != destination->GetWidth() || target->GetHeight() != destination->GetHeight())
    return D3DERR_INVALIDCALL;
  const uint8_t* bytes = static_cast<const IDirect3DSurface9*>(target)->GetBits();
  memcpy(destination->GetBits(), bytes, target->GetByteSize());
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type,
                                        IDirect3DSurface9** surface) {
  (void)type;
  if (!surface || swapChain != 0 || index != 0 || !m_backBuffer) return D3DERR_INVALIDCALL;
  m_backBuffer->AddRef();
  *surface = m_backBuffer;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL lockable,
                                             IDirect3DSurface9** surface, void* shared) {
  (void)multisample;
  (void)quality;
  (void)shared;
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (!KnownFormat(format) || IsBlockFormat(format) || IsDepthFormat(format) || !SurfaceSizeFits(width, height, format))
    return D3DERR_INVALIDCALL;
  // Reads of render targets are what this layer is for: every one can be locked.
  (void)lockable;
  *surface = new IDirect3DSurface9(this, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, true);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                                    IDirect3DSurface9** surface, void* shared) {
  (void)multisample;
  (void)quality;
  (void)discard;
  (void)shared;
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (!KnownFormat(format) || !SurfaceSizeFits(width, height, format)) return D3DERR_INVALIDCALL;
  *surface = new IDirect3DSurface9(this, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, true);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, void* shared) {
  (void)shared;
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (!KnownFormat(format) || !SurfaceSizeFits(width, height, format)) return D3DERR_INVALIDCALL;
  *surface = new IDirect3DSurface9(this, width, height, format, 0, pool, true);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, void* shared) {
  (void)shared;
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (!KnownFormat(format) || !SurfaceSizeFits(width, height, format)) return D3DERR_INVALIDCALL;
  if (FAILED(D3D9GetVirtualAdapter().textureCreateResult)) return D3D9GetVirtualAdapter().textureCreateResult;
  if (m_backend && !m_backend->CanDraw(format)) {
    D3D9Log("CreateTexture: format %u has no GL form here\n", format);
    return D3DERR_NOTAVAILABLE;
  }
  *texture = new IDirect3DTexture9(this, width, height, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(uint32_t edge, uint32_t levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DCubeTexture9** texture, void* shared) {
  (void)shared;
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (!KnownFormat(format) || !SurfaceSizeFits(edge, edge, format)) return D3DERR_INVALIDCALL;
  if (FAILED(D3D9GetVirtualAdapter().textureCreateResult)) return D3D9GetVirtualAdapter().textureCreateResult;
  if (m_backend && !m_backend->CanDraw(format)) {
    D3D9Log("CreateCubeTexture: format %u has no GL form here\n", format);
    return D3DERR_NOTAVAILABLE;
  }
  *texture = new IDirect3DCubeTexture9(this, edge, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(uint32_t length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void* shared) {
  (void)fvf;
  (void)shared;
  if (!buffer || length == 0 || length > kMaxSurfaceBytes) return D3DERR_INVALIDCALL;
  *buffer = new IDirect3DVertexBuffer9(this, length, usage, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(uint32_t length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, void* shared) {
  (void)shared;
  if (!buffer || length == 0 || length > kMaxSurfaceBytes || format != D3DFMT_INDEX16) return D3DERR_INVALIDCALL;
  *buffer = new IDirect3DIndexBuffer9(this, length, usage, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration) {
  if (!elements || !declaration) return D3DERR_INVALIDCALL;
  *declaration = new IDirect3DVertexDeclaration9(this, elements);
  return D3D_OK;
}

namespace {

// Code of either form, checked: SPIR-V is translated (and, with a backend,
// made a program); token code must end within its buffer.
HRESULT PrepareShaderCode(D3D9GLBackend* backend, const DWORD* code, uint32_t bytes, bool pixel, uint32_t* words,
                          std::string* glsl, uint32_t* program) {
  const char* stage = pixel ? "CreatePixelShader" : "CreateVertexShader";
  *program = 0;
  if (!code || bytes < 4 || bytes % 4 != 0) {
    D3D9Log("%s: %u bytes are no shader code\n", stage, bytes);
    return D3DERR_INVALIDCALL;
  }
  if (code[0] != kSpirvMagic) {
    *words = D3D9ShaderTokenCount(code, bytes / 4);
    if (*words == 0) {
      D3D9Log("%s: the code has no end token within its %u bytes\n", stage, bytes);
      return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
  }
  *words = bytes / 4;
  std::string error;
  if (!D3D9TranslateSpirv(code, *words, pixel, glsl, &error)) {
    D3D9Log("%s: %s\n", stage, error.c_str());
    return D3DERR_INVALIDCALL;
  }
  if (backend) {
    *program = backend->MakeProgram(*glsl, pixel, &error);
    if (*program == 0) {
      D3D9Log("%s: %s\n", stage, error.c_str());
      return D3DERR_INVALIDCALL;
    }
  }
  return D3D_OK;
}

}  // namespace

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD* code, uint32_t bytes, IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  uint32_t words = 0, program = 0;
  std::string glsl;
  const HRESULT result = PrepareShaderCode(m_backend, code, bytes, false, &words, &glsl, &program);
  if (FAILED(result)) return result;
  *shader = new IDirect3DVertexShader9(this, code, words, std::move(glsl), program);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* code, uint32_t bytes, IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  uint32_t words = 0, program = 0;
  std::string glsl;
  const HRESULT result = PrepareShaderCode(m_backend, code, bytes, true, &words, &glsl, &program);
  if (FAILED(result)) return result;
  *shader = new IDirect3DPixelShader9(this, code, words, std::move(glsl), program);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
  if (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_OCCLUSION) return D3DERR_NOTAVAILABLE;
  // A null out pointer asks whether the kind is supported.
  if (query) *query = new IDirect3DQuery9(this, type);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (D3D9Call* call = Record(D3D9_SET_RENDER_TARGET)) {
    call->a = index;
    call->object = surface;
  }
  if (index >= kD3DMaxRenderTargets || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
  if (surface && !(surface->GetUsage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  m_renderTargets[index] = surface;
  if (index == 0) m_viewport = {0, 0, surface->GetWidth(), surface->GetHeight(), 0.0f, 1.0f};
  if (m_backend) m_backend->Invalidate(D3D9GL_TARGETS | D3D9GL_VIEWPORT);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  if (D3D9Call* call = Record(D3D9_SET_DEPTH_STENCIL)) call->object = surface;
  m_depthStencil = surface;
  if (m_backend) m_backend->Invalidate(D3D9GL_TARGETS | D3D9GL_RASTER);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  if (D3D9Call* call = Record(D3D9_SET_VIEWPORT)) {
    call->a = viewport->X;
    call->b = viewport->Y;
    call->c = viewport->Width;
    call->d = viewport->Height;
  }
  m_viewport = *viewport;
  if (m_backend) m_backend->Invalidate(D3D9GL_VIEWPORT);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  if (D3D9Call* call = Record(D3D9_SET_SCISSOR_RECT)) {
    call->a = static_cast<uint32_t>(rect->left);
    call->b = static_cast<uint32_t>(rect->top);
    call->c = static_cast<uint32_t>(rect->right);
    call->d = static_cast<uint32_t>(rect->bottom);
  }
  m_scissor = *rect;
  if (m_backend) m_backend->Invalidate(D3D9GL_SCISSOR);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (D3D9Call* call = Record(D3D9_SET_RENDER_STATE)) {
    call->a = state;
    call->b = value;
  }
  if (state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  m_renderStates[state] = value;
  if (m_backend) m_backend->Invalidate(D3D9GLGroupOfRenderState(state));
  return D3D_OK;
}

namespace {

// Slots 0-15 and D3DVERTEXTEXTURESAMPLER0 + 0-3 as indices 0-19; -1 otherwise.
int SamplerSlot(DWORD sampler) {
  if (sampler < kD3DSamplerCount) return static_cast<int>(sampler);
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + kD3DVertexSamplerCount)
    return static_cast<int>(kD3DSamplerCount + sampler - D3DVERTEXTEXTURESAMPLER0);
  return -1;
}

}  // namespace

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value) {
  if (D3D9Call* call = Record(D3D9_SET_SAMPLER_STATE)) {
    call->a = sampler;
    call->b = state;
    call->c = value;
  }
  const int slot = SamplerSlot(sampler);
  if (slot < 0 || state >= kD3DSamplerStateCount) return D3DERR_INVALIDCALL;
  m_samplerStates[slot][state] = value;
  if (m_backend) m_backend->InvalidateSampler(static_cast<uint32_t>(slot));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  if (D3D9Call* call = Record(D3D9_SET_TEXTURE_STAGE_STATE)) {
    call->a = stage;
    call->b = state;
    call->c = value;
  }
  if (stage >= 8 || state >= kD3DTextureStageStateCount) return D3DERR_INVALIDCALL;
  m_stageStates[stage][state] = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
  Record(D3D9_SET_MATERIAL);
  return material ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) {
  if (D3D9Call* call = Record(D3D9_SET_TEXTURE)) {
    call->a = sampler;
    call->object = texture;
  }
  const int slot = SamplerSlot(sampler);
  if (slot < 0) return D3DERR_INVALIDCALL;
  m_textures[slot] = texture;
  if (m_backend) {
    m_backend->InvalidateTexture(static_cast<uint32_t>(slot));
    if (slot == 0) m_backend->Invalidate(D3D9GL_SHADERS);
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (D3D9Call* call = Record(D3D9_SET_VERTEX_DECLARATION)) call->object = declaration;
  m_declaration = declaration;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                          uint32_t stride) {
  if (D3D9Call* call = Record(D3D9_SET_STREAM_SOURCE)) {
    call->a = stream;
    call->object = buffer;
    call->b = offset;
    call->c = stride;
  }
  if (stream >= 2) return D3DERR_INVALIDCALL;
  m_streams[stream] = buffer;
  m_streamOffsets[stream] = offset;
  m_streamStrides[stream] = stride;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
  if (D3D9Call* call = Record(D3D9_SET_STREAM_SOURCE_FREQ)) {
    call->a = stream;
    call->b = setting;
  }
  if (stream >= 2) return D3DERR_INVALIDCALL;
  m_streamFrequencies[stream] = setting;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer) {
  if (D3D9Call* call = Record(D3D9_SET_INDICES)) call->object = buffer;
  m_indices = buffer;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
  if (D3D9Call* call = Record(D3D9_SET_VERTEX_SHADER)) call->object = shader;
  m_vertexShader = shader;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
  if (D3D9Call* call = Record(D3D9_SET_PIXEL_SHADER)) call->object = shader;
  m_pixelShader = shader;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) {
  if (!data || first >= static_cast<uint32_t>(kD3DVertexConstantCount) ||
      count > static_cast<uint32_t>(kD3DVertexConstantCount) - first)
    return D3DERR_INVALIDCALL;
  if (D3D9Call* call = Record(D3D9_SET_VERTEX_CONSTANTS)) {
    call->a = first;
    call->b = count;
    call->floats.assign(data, data + 4 * count);
  }
  memcpy(m_vertexConstants + 4 * first, data, 16 * count);
  if (m_backend) m_backend->InvalidateVertexConstants(first, count);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) {
  if (!data || first >= static_cast<uint32_t>(kD3DPixelConstantCount) ||
      count > static_cast<uint32_t>(kD3DPixelConstantCount) - first)
    return D3DERR_INVALIDCALL;
  if (D3D9Call* call = Record(D3D9_SET_PIXEL_CONSTANTS)) {
    call->a = first;
    call->b = count;
    call->floats.assign(data, data + 4 * count);
  }
  memcpy(m_pixelConstants + 4 * first, data, 16 * count);
  if (m_backend) m_backend->InvalidatePixelConstants(first, count);
  return D3D_OK;
}

namespace {

HRESULT SetBoolRegisters(int32_t* registers, D3D9CallKind kind, uint32_t first, const BOOL* data, uint32_t count) {
  if (!data || first >= 16 || count > 16 - first) return D3DERR_INVALIDCALL;
  uint32_t bits = 0;
  for (uint32_t i = 0; i < count; ++i) {
    registers[first + i] = data[i] ? 1 : 0;
    bits |= (data[i] ? 1u : 0u) << i;
  }
  if (D3D9Call* call = Record(kind)) {
    call->a = first;
    call->b = count;
    call->c = bits;
  }
  return D3D_OK;
}

}  // namespace

HRESULT IDirect3DDevice9::SetVertexShaderConstantB(uint32_t first, const BOOL* data, uint32_t count) {
  const HRESULT result = SetBoolRegisters(m_vertexBools, D3D9_SET_VERTEX_BOOLS, first, data, count);
  if (m_backend) m_backend->Invalidate(D3D9GL_BOOLS);
  return result;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantB(uint32_t first, const BOOL* data, uint32_t count) {
  const HRESULT result = SetBoolRegisters(m_pixelBools, D3D9_SET_PIXEL_BOOLS, first, data, count);
  if (m_backend) m_backend->Invalidate(D3D9GL_BOOLS);
  return result;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) {
  if (D3D9Call* call = Record(D3D9_DRAW_PRIMITIVE)) {
    call->a = type;
    call->b = startVertex;
    call->c = primitiveCount;
    call->object = m_streams[0];
  }
  if (!m_streams[0] || !m_inScene) return D3DERR_INVALIDCALL;
  CountPrimitives(primitiveCount);
  if (m_backend) m_backend->Draw(type, startVertex, primitiveCount);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                               uint32_t vertices, uint32_t startIndex, uint32_t primitiveCount) {
  if (D3D9Call* call = Record(D3D9_DRAW_INDEXED_PRIMITIVE)) {
    call->a = type;
    call->b = static_cast<uint32_t>(baseVertex);
    call->c = minIndex;
    call->d = vertices;
    call->e = startIndex;
    call->f = primitiveCount;
    call->object = m_streams[0];
  }
  if (!m_streams[0] || !m_indices || !m_inScene) return D3DERR_INVALIDCALL;
  CountPrimitives(primitiveCount);
  if (m_backend) m_backend->DrawIndexed(type, baseVertex, startIndex, primitiveCount);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                          uint32_t stride) {
  const uint32_t vertexCount = D3D9VerticesOf(type, primitiveCount);
  const uint64_t size = static_cast<uint64_t>(vertexCount) * stride;
  const bool tooLarge = size > kD3D9MaxUserPrimitiveBytes;
  if (D3D9Call* call = Record(D3D9_DRAW_PRIMITIVE_UP)) {
    call->a = type;
    call->b = primitiveCount;
    call->c = stride;
    if (vertices && !tooLarge) {
      const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
      call->bytes.assign(bytes, bytes + size);
    }
  }
  // The device unbinds stream 0 after a user-pointer draw.
  m_streams[0] = nullptr;
  if (!vertices || !m_inScene) return D3DERR_INVALIDCALL;
  if (tooLarge) {
    if (!m_refusedLargeUserDraw)
      D3D9Log("DrawPrimitiveUP: %llu bytes of vertices are refused (at most %llu in one draw)\n",
              static_cast<unsigned long long>(size), static_cast<unsigned long long>(kD3D9MaxUserPrimitiveBytes));
    m_refusedLargeUserDraw = true;
    return D3DERR_INVALIDCALL;
  }
  CountPrimitives(primitiveCount);
  if (m_backend) m_backend->DrawUser(type, primitiveCount, vertices, stride);
  return D3D_OK;
}

// --- Events and files --------------------------------------------------------

int D3DPERF_BeginEvent(D3DCOLOR colour, const wchar_t* name) {
  static int depth = 0;
  D3D9FrameProfile* profile = D3D9FrameProfile::Get();
  D3D9Call* call = Record(D3D9_BEGIN_EVENT);
  if (call || profile) {
    std::string narrow;
    for (const wchar_t* c = name; c && *c; ++c) narrow.push_back(static_cast<char>(*c < 128 ? *c : '?'));
    if (profile) profile->BeginPass(narrow.c_str());
    if (call) {
      call->a = colour;
      call->text.assign(narrow.begin(), narrow.end());
      call->text.push_back(0);
    }
  }
  return ++depth;
}

int D3DPERF_EndEvent() {
  Record(D3D9_END_EVENT);
  if (D3D9FrameProfile* profile = D3D9FrameProfile::Get()) profile->EndPass();
  return 0;
}

DWORD D3DPERF_GetStatus() { return D3D9Recorder::Get().IsEnabled() || D3D9FrameProfile::Get() ? 1 : 0; }

namespace {

void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void* palette, const RECT* rect) {
  (void)palette;
  if (!path || format != D3DXIFF_BMP || !surface || IsBlockFormat(surface->GetFormat())) return D3DERR_INVALIDCALL;
  const RECT r = ClipRect(rect ? *rect : WholeRect(surface), surface);
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return D3DERR_INVALIDCALL;
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
  std::vector<uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  PutLE(file, 54 + pixelBytes, 4);
  PutLE(file, 0, 4);
  PutLE(file, 54, 4);
  PutLE(file, 40, 4);
  PutLE(file, static_cast<uint32_t>(width), 4);
  PutLE(file, static_cast<uint32_t>(height), 4);  // bottom-up rows
  PutLE(file, 1, 2);
  PutLE(file, 24, 2);
  PutLE(file, 0, 4);
  PutLE(file, pixelBytes, 4);
  PutLE(file, 2835, 4);
  PutLE(file, 2835, 4);
  PutLE(file, 0, 4);
  PutLE(file, 0, 4);
  for (int32_t y = r.bottom - 1; y >= r.top; --y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      const uint32_t pixel = surface->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      file.push_back(static_cast<uint8_t>(pixel));        // blue
      file.push_back(static_cast<uint8_t>(pixel >> 8));   // green
      file.push_back(static_cast<uint8_t>(pixel >> 16));  // red
    }
    for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < rowBytes; ++pad) file.push_back(0);
  }
  FILE* out = fopen(path, "wb");
  if (!out) return D3DERR_INVALIDCALL;
  const bool written = fwrite(file.data(), 1, file.size(), out) == file.size();
  return (fclose(out) == 0 && written) ? D3D_OK : D3DERR_INVALIDCALL;
}

// --- D3DX --------------------------------------------------------------------

namespace {

bool SameSize(const RECT& a, const RECT& b) {
  return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

bool InsideSurface(const RECT& r, const IDirect3DSurface9* surface) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         r.right <= static_cast<int32_t>(surface->GetWidth()) && r.bottom <= static_cast<int32_t>(surface->GetHeight());
}

// Copies whole rows of elements of one format.
HRESULT CopySameFormat(IDirect3DSurface9* destination, const RECT& d, IDirect3DSurface9* source, const RECT& s) {
  const bool blocks = IsBlockFormat(source->GetFormat());
  if (blocks && (d.left % 4 || d.top % 4 || s.left % 4 || s.top % 4)) return D3DERR_INVALIDCALL;
  const uint32_t edge = blocks ? 4 : 1, bytes = ElementBytes(source->GetFormat());
  const uint32_t columns = (static_cast<uint32_t>(s.right - s.left) + edge - 1) / edge;
  const uint32_t rows = (static_cast<uint32_t>(s.bottom - s.top) + edge - 1) / edge;
  for (uint32_t row = 0; row < rows; ++row) {
    const uint8_t* from = static_cast<const IDirect3DSurface9*>(source)->GetBits() +
                          (s.top / edge + row) * source->GetPitch() + s.left / edge * bytes;
    uint8_t* to = destination->GetBits() + (d.top / edge + row) * destination->GetPitch() + d.left / edge * bytes;
    memmove(to, from, columns * bytes);
  }
  return D3D_OK;
}

// 32-bit pixels into DXT1 or DXT5 blocks: the rectangle is padded to whole
// blocks by repeating its last column and row, then compressed.
HRESULT CompressToBlocks(IDirect3DSurface9* destination, const RECT& d, IDirect3DSurface9* source, const RECT& s) {
  if (d.left % 4 || d.top % 4) return D3DERR_INVALIDCALL;
  const uint32_t w = static_cast<uint32_t>(s.right - s.left), h = static_cast<uint32_t>(s.bottom - s.top);
  const uint32_t pw = (w + 3) & ~3u, ph = (h + 3) & ~3u;
  std::vector<uint8_t> pixels(static_cast<size_t>(pw) * ph * 4);
  for (uint32_t y = 0; y < ph; ++y)
    for (uint32_t x = 0; x < pw; ++x) {
      const uint32_t sx = static_cast<uint32_t>(s.left) + std::min(x, w - 1);
      const uint32_t sy = static_cast<uint32_t>(s.top) + std::min(y, h - 1);
      uint32_t pixel = source->GetPixel(sx, sy);
      if (source->GetFormat() == D3DFMT_X8R8G8B8) pixel |= 0xFF000000u;
      memcpy(&pixels[(static_cast<size_t>(y) * pw + x) * 4], &pixel, 4);
    }
  const bool dxt1 = destination->GetFormat() == D3DFMT_DXT1;
  const uint32_t blockBytes = dxt1 ? 8 : 16;
  std::vector<uint8_t> blocks(static_cast<size_t>(pw / 4) * (ph / 4) * blockBytes);
  TextureDesc from = {kTextureDescSize, pw, ph, pw * 4, TEXFMT_ARGB8, static_cast<uint32_t>(pixels.size()), pixels.data()};
  TextureDesc to = {kTextureDescSize, pw, ph, 0, dxt1 ? TEXFMT_DXT1 : TEXFMT_DXT5, static_cast<uint32_t>(blocks.size()),
                    blocks.data()};
  if (ConvertTexture(&from, &to, nullptr, nullptr, 0, 0) != CONVERT_OK) return D3DERR_INVALIDCALL;
  const uint32_t columns = pw / 4;
  for (uint32_t row = 0; row < ph / 4; ++row) {
    if (d.top / 4 + row >= (destination->GetHeight() + 3) / 4) break;
    const uint32_t fit = std::min(columns, (destination->GetWidth() + 3) / 4 - d.left / 4);
    memcpy(destination->GetBits() + (d.top / 4 + row) * destination->GetPitch() + d.left / 4 * blockBytes,
           &blocks[static_cast<size_t>(row) * columns * blockBytes], static_cast<size_t>(fit) * blockBytes);
  }
  return D3D_OK;
}

std::string MacroText(const D3DXShaderRequest& request) {
  char flags[32];
  snprintf(flags, sizeof(flags), "0x%X", static_cast<unsigned>(request.flags));
  std::string text = std::string("profile ") + request.profile + "\nentry " + request.entry + "\nflags " + flags + "\n";
  for (const auto& macro : request.macros) text += "macro " + macro.first + "=" + macro.second + "\n";
  return text + "source\n";
}

}  // namespace

bool D3DXTextKeepingShaderCompiler(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  std::string text = MacroText(request);
  if (request.source) {
    text.append(request.source, request.sourceLength);
  } else {
    FILE* file = fopen(request.path, "rb");
    if (!file) {
      *messages = std::string(request.path) + ": error X3501: cannot open source file";
      return false;
    }
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), file)) > 0) text.append(block, n);
    fclose(file);
  }
  const bool pixel = request.profile[0] == 'p';
  code->push_back(pixel ? 0xFFFF0300u : 0xFFFE0300u);
  const uint32_t words = static_cast<uint32_t>((text.size() + 4) / 4);  // a terminator included
  if (words > 0x7FFF) {
    *messages = std::string(request.path) + ": error X3000: source too long";
    code->clear();
    return false;
  }
  code->push_back(0xFFFEu | (words << 16));
  std::vector<DWORD> packed(words, 0);
  memcpy(packed.data(), text.data(), text.size());
  code->insert(code->end(), packed.begin(), packed.end());
  code->push_back(0x0000FFFFu);
  return true;
}

namespace {

D3DXShaderCompiler g_shaderCompiler = D3D9CompileHlsl;

}  // namespace

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination, const void* destinationPalette,
                                   const RECT* destinationRect, IDirect3DSurface9* source, const void* sourcePalette,
                                   const RECT* sourceRect, DWORD filter, D3DCOLOR colourKey) {
  if (!destination || !source || destinationPalette || sourcePalette || colourKey != 0) return D3DERR_INVALIDCALL;
  if (filter != D3DX_DEFAULT && filter != D3DX_FILTER_NONE) return D3DERR_INVALIDCALL;
  const RECT s = sourceRect ? *sourceRect : WholeRect(source);
  const RECT d = destinationRect ? *destinationRect : WholeRect(destination);
  if (!InsideSurface(s, source) || !InsideSurface(d, destination) || !SameSize(s, d)) return D3DERR_INVALIDCALL;
  const D3DFORMAT from = source->GetFormat(), to = destination->GetFormat();
  if (from == to) return CopySameFormat(destination, d, source, s);
  if ((from == D3DFMT_A8R8G8B8 || from == D3DFMT_X8R8G8B8) && (to == D3DFMT_DXT1 || to == D3DFMT_DXT5))
    return CompressToBlocks(destination, d, source, s);
  return D3DERR_INVALIDCALL;
}

D3DXShaderCompiler D3DXSetShaderCompiler(D3DXShaderCompiler compiler) {
  D3DXShaderCompiler previous = g_shaderCompiler;
  g_shaderCompiler = compiler ? compiler : D3D9CompileHlsl;
  return previous;
}

std::string D3DXGetShaderText(const DWORD* code) {
  if (!code || code[0] == 0x0000FFFFu || (code[1] & 0xFFFFu) != 0xFFFEu) return std::string();
  const uint32_t words = (code[1] >> 16) & 0x7FFFu;
  const char* text = reinterpret_cast<const char*>(code + 2);
  return std::string(text, strnlen(text, words * 4));
}

namespace {

HRESULT CompileShaderRequest(D3DXShaderRequest& request, const D3DXMACRO* macros, ID3DXBuffer** shader,
                             ID3DXBuffer** messages) {
  for (const D3DXMACRO* m = macros; m && m->Name; ++m)
    request.macros.push_back({m->Name, m->Definition ? m->Definition : ""});
  std::vector<DWORD> code;
  std::string text;
  const bool ok = g_shaderCompiler(request, &code, &text);
  if (messages && !text.empty()) *messages = new ID3DXBuffer(std::vector<uint8_t>(text.begin(), text.end()));
  if (!ok) return D3DERR_INVALIDCALL;
  std::vector<uint8_t> bytes(code.size() * 4);
  if (!code.empty()) memcpy(bytes.data(), code.data(), bytes.size());
  *shader = new ID3DXBuffer(bytes);
  return D3D_OK;
}

}  // namespace

HRESULT D3DXCompileShaderFromFileA(const char* path, const D3DXMACRO* macros, void* include, const char* entry,
                                   const char* profile, DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** messages,
                                   ID3DXConstantTable** constants) {
  (void)include;
  if (shader) *shader = nullptr;
  if (messages) *messages = nullptr;
  if (constants) *constants = nullptr;
  if (!path || !entry || !profile || !shader) return D3DERR_INVALIDCALL;
  D3DXShaderRequest request = {path, {}, entry, profile, flags};
  return CompileShaderRequest(request, macros, shader, messages);
}

HRESULT D3DXCompileShader(const char* source, uint32_t length, const D3DXMACRO* macros, void* include,
                          const char* entry, const char* profile, DWORD flags, ID3DXBuffer** shader,
                          ID3DXBuffer** messages, ID3DXConstantTable** constants) {
  (void)include;
  if (shader) *shader = nullptr;
  if (messages) *messages = nullptr;
  if (constants) *constants = nullptr;
  if (!source || !entry || !profile || !shader) return D3DERR_INVALIDCALL;
  D3DXShaderRequest request = {"<memory>", {}, entry, profile, flags};
  request.source = source;
  request.sourceLength = length;
  return CompileShaderRequest(request, macros, shader, messages);
}
