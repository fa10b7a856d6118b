#pragma once
// Our stand-in for Direct3D 9 and the few D3DX calls the graphics adapter
// makes. The device draws on an OpenGL 4.5 core context (d3d9glbackend.h):
// buffers, textures and surfaces keep their bytes on the CPU and a mirror in
// GL, uploaded on unlock and read back before a CPU read of anything the GPU
// drew into; the device keeps the states, shader constants and bindings it
// was sent, and a recorder keeps the call stream so tests can check what was
// asked. Without a GL context (no EGL or driver, or VELMAR_GFX=record) the
// device only records and keeps bytes. Shaders are HLSL compiled by glslang
// into SPIR-V (d3d9hlsl.h). Display modes, capabilities and failures come
// from a virtual adapter that tests configure.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win32types.h"
#include "platform/win32/window.h"

typedef uint32_t D3DCOLOR;

const HRESULT D3D_OK = 0;
const HRESULT D3D_S_FALSE = 1;  // "not yet": a query without its data
const HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C);
const HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A);
const HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868);
const HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869);
const HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017C);

const uint32_t D3D_SDK_VERSION = 32;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_A8 = 28,  // one byte per pixel: alpha only
  D3DFMT_L8 = 50,
  D3DFMT_A8L8 = 51,  // luminance byte, then alpha byte
  D3DFMT_Q8W8V8U8 = 63,
  D3DFMT_D24S8 = 75,
  D3DFMT_D16 = 80,
  D3DFMT_L16 = 81,
  D3DFMT_INDEX16 = 101,
  D3DFMT_G16R16F = 112,
  D3DFMT_A16B16G16R16F = 113,
  D3DFMT_R32F = 114,
  D3DFMT_A32B32G32R32F = 116,
  D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
  D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
  D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
  D3DFMT_ATI1 = MakeFourCC('A', 'T', 'I', '1'),
  D3DFMT_ATI2 = MakeFourCC('A', 'T', 'I', '2'),
};

enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };

const DWORD D3DUSAGE_RENDERTARGET = 0x1;
const DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
const DWORD D3DUSAGE_WRITEONLY = 0x8;
const DWORD D3DUSAGE_DYNAMIC = 0x200;

const DWORD D3DLOCK_READONLY = 0x10;
const DWORD D3DLOCK_NOOVERWRITE = 0x1000;
const DWORD D3DLOCK_DISCARD = 0x2000;

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2 };
enum D3DRESOURCETYPE : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_CUBETEXTURE = 5 };

// Faces of a cube texture.
enum D3DCUBEMAP_FACES : uint32_t {
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

// How the layer stores a format: bytes per element and the element's edge in
// pixels (4 for the 4x4 block formats, 1 otherwise). False for a format the
// layer does not know (no texture or surface of it can be created).
bool D3D9GetFormatLayout(D3DFORMAT format, uint32_t* bytesPerElement, uint32_t* blockEdge);
enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1 };
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0 };

const DWORD D3DCREATE_PUREDEVICE = 0x10;
const DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
const DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

const uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
const uint32_t D3DPRESENT_INTERVAL_ONE = 1;
const uint32_t D3DPRESENT_INTERVAL_TWO = 2;
const uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
// The vertical blanks a buffer swap waits for under a presentation interval.
int D3D9SwapIntervalOf(uint32_t presentationInterval);

const DWORD D3DCLEAR_TARGET = 1;
const DWORD D3DCLEAR_ZBUFFER = 2;
const DWORD D3DCLEAR_STENCIL = 4;

enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

// Render states used by the adapter and the backend, with their numeric values.
enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_RANGEFOGENABLE = 48,
  D3DRS_STENCILENABLE = 52,
  D3DRS_STENCILFAIL = 53,
  D3DRS_STENCILZFAIL = 54,
  D3DRS_STENCILPASS = 55,
  D3DRS_STENCILFUNC = 56,
  D3DRS_STENCILREF = 57,
  D3DRS_STENCILMASK = 58,
  D3DRS_STENCILWRITEMASK = 59,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_LIGHTING = 137,
  D3DRS_COLORVERTEX = 141,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_AMBIENTMATERIALSOURCE = 147,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_BLENDOP = 171,
  D3DRS_SCISSORTESTENABLE = 174,
  D3DRS_SLOPESCALEDEPTHBIAS = 175,
  D3DRS_TWOSIDEDSTENCILMODE = 185,
  D3DRS_CCW_STENCILFAIL = 186,
  D3DRS_CCW_STENCILZFAIL = 187,
  D3DRS_CCW_STENCILPASS = 188,
  D3DRS_CCW_STENCILFUNC = 189,
  D3DRS_COLORWRITEENABLE1 = 190,
  D3DRS_COLORWRITEENABLE2 = 191,
  D3DRS_COLORWRITEENABLE3 = 192,
  D3DRS_BLENDFACTOR = 193,
  D3DRS_SRGBWRITEENABLE = 194,
  D3DRS_DEPTHBIAS = 195,
};
const uint32_t kD3DRenderStateCount = 210;

const DWORD D3DFILL_POINT = 1;
const DWORD D3DFILL_WIREFRAME = 2;
const DWORD D3DFILL_SOLID = 3;
const DWORD D3DMCS_MATERIAL = 0;
const DWORD D3DMCS_COLOR1 = 1;

enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,  // a float's bits
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
  D3DSAMP_SRGBTEXTURE = 11,
};
const uint32_t kD3DSamplerStateCount = 14;
const uint32_t kD3DSamplerCount = 16;
// The four samplers of the vertex stage: D3DVERTEXTEXTURESAMPLER0 + i.
const uint32_t D3DVERTEXTEXTURESAMPLER0 = 257;
const uint32_t kD3DVertexSamplerCount = 4;
const uint32_t kD3DMaxRenderTargets = 4;

const DWORD D3DTEXF_NONE = 0;
const DWORD D3DTEXF_POINT = 1;
const DWORD D3DTEXF_LINEAR = 2;
const DWORD D3DTEXF_ANISOTROPIC = 3;
const DWORD D3DTADDRESS_WRAP = 1;
const DWORD D3DTADDRESS_MIRROR = 2;
const DWORD D3DTADDRESS_CLAMP = 3;
const DWORD D3DTADDRESS_BORDER = 4;
const DWORD D3DTADDRESS_MIRRORONCE = 5;

// Comparison functions, blend factors and operations, stencil operations and
// cull modes: the values render states carry.
enum D3DCMPFUNC : uint32_t {
  D3DCMP_NEVER = 1, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL,
  D3DCMP_ALWAYS
};
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
  D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHASAT,
  D3DBLEND_BOTHSRCALPHA, D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR
};
enum D3DBLENDOP : uint32_t { D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN, D3DBLENDOP_MAX };
enum D3DSTENCILOP : uint32_t {
  D3DSTENCILOP_KEEP = 1, D3DSTENCILOP_ZERO, D3DSTENCILOP_REPLACE, D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT,
  D3DSTENCILOP_INVERT, D3DSTENCILOP_INCR, D3DSTENCILOP_DECR
};
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW, D3DCULL_CCW };

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
};
const uint32_t kD3DTextureStageStateCount = 33;
const DWORD D3DTOP_DISABLE = 1;
const DWORD D3DTOP_MODULATE = 4;
const DWORD D3DTA_DIFFUSE = 0;
const DWORD D3DTA_TEXTURE = 2;

enum D3DQUERYTYPE : uint32_t { D3DQUERYTYPE_EVENT = 8, D3DQUERYTYPE_OCCLUSION = 9 };
const DWORD D3DISSUE_END = 1;
const DWORD D3DISSUE_BEGIN = 2;
const DWORD D3DGETDATA_FLUSH = 1;

const uint32_t D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
const uint32_t D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;

const int kD3DVertexConstantCount = 468;
const int kD3DPixelConstantCount = 255;

struct HMONITOR__;
typedef HMONITOR__* HMONITOR;

struct D3DDISPLAYMODE {
  uint32_t Width, Height, RefreshRate;
  D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
  uint32_t BackBufferWidth, BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  uint32_t BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  uint32_t FullScreen_RefreshRateInHz;
  uint32_t PresentationInterval;
};

// The capability fields the adapter reads.
struct D3DCAPS9 {
  DWORD VertexShaderVersion;  // 0xFFFE0000 | major << 8 | minor
  DWORD PixelShaderVersion;   // 0xFFFF0000 | major << 8 | minor
  DWORD MaxAnisotropy;
  DWORD PrimitiveMiscCaps;
};
const DWORD D3DPMISCCAPS_INDEPENDENTWRITEMASKS = 0x4000;

struct D3DVIEWPORT9 {
  DWORD X, Y, Width, Height;
  float MinZ, MaxZ;
};

struct D3DCOLORVALUE {
  float r, g, b, a;
};
struct D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power;
};

struct D3DLOCKED_RECT {
  int32_t Pitch;
  void* pBits;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  uint32_t Width, Height;
};

enum D3DDECLTYPE : uint8_t {
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5,
  D3DDECLTYPE_SHORT2 = 6,
  D3DDECLTYPE_SHORT4 = 7,
  D3DDECLTYPE_UBYTE4N = 8,
  D3DDECLTYPE_SHORT2N = 9,
  D3DDECLTYPE_SHORT4N = 10,
  D3DDECLTYPE_USHORT2N = 11,
  D3DDECLTYPE_USHORT4N = 12,
  D3DDECLTYPE_UDEC3 = 13,
  D3DDECLTYPE_DEC3N = 14,
  D3DDECLTYPE_FLOAT16_2 = 15,
  D3DDECLTYPE_FLOAT16_4 = 16,
  D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLUSAGE : uint8_t {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_PSIZE = 4,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_BINORMAL = 7,
  D3DDECLUSAGE_TESSFACTOR = 8,
  D3DDECLUSAGE_POSITIONT = 9,
  D3DDECLUSAGE_COLOR = 10,
  D3DDECLUSAGE_FOG = 11,
  D3DDECLUSAGE_DEPTH = 12,
  D3DDECLUSAGE_SAMPLE = 13,
};
struct D3DVERTEXELEMENT9 {
  uint16_t Stream;
  uint16_t Offset;
  uint8_t Type;
  uint8_t Method;
  uint8_t Usage;
  uint8_t UsageIndex;
};
// The terminating element of a declaration.
const D3DVERTEXELEMENT9 D3DDECL_END_ELEMENT = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

// --- Objects ---------------------------------------------------------------
// Every object is reference counted: created with one reference, destroyed by
// the Release that drops the last.
class IDirect3DDevice9;
class D3D9GLBackend;

class IUnknownD3D {
public:
  virtual uint32_t AddRef() { return ++m_references; }
  virtual uint32_t Release();

protected:
  virtual ~IUnknownD3D() {}

private:
  uint32_t m_references = 1;
};

// A resource owned by a device: default-pool resources must all be released
// before the device can be reset. The levels of a texture belong to it and
// do not count on their own.
class IDirect3DResource9 : public IUnknownD3D {
public:
  D3DPOOL GetPool() const { return m_pool; }
  IDirect3DDevice9* GetDevice() const { return m_device; }

protected:
  IDirect3DResource9(IDirect3DDevice9* device, D3DPOOL pool, bool counted = true);
  ~IDirect3DResource9() override;
  // The device's GL backend, or null when it records only.
  D3D9GLBackend* Backend() const;
  IDirect3DDevice9* m_device;
  D3DPOOL m_pool;
  bool m_counted;
};

// A linear buffer of bytes (vertex or index data) and its GL buffer object.
// Unlocking marks the locked range for upload unless the lock was read-only;
// a discarding lock lets the upload give the GL buffer fresh storage.
class D3D9LinearBuffer : public IDirect3DResource9 {
public:
  // Locks sizeToLock bytes from offset (0 = to the end).
  HRESULT Lock(uint32_t offset, uint32_t sizeToLock, void** data, DWORD flags);
  HRESULT Unlock();
  uint32_t GetSize() const { return static_cast<uint32_t>(m_bytes.size()); }
  DWORD GetUsage() const { return m_usage; }
  const uint8_t* GetBytes() const { return m_bytes.data(); }
  bool IsLocked() const { return m_locked; }

  // The GL mirror (the backend's business).
  uint32_t GetGLName() const { return m_glName; }
  void SetGLName(uint32_t name) { m_glName = name; }
  // The byte range written since the last upload ([begin, end), empty when
  // none) and whether the GPU copy may be thrown away first.
  bool HasPendingUpload() const { return m_dirtyEnd > m_dirtyBegin; }
  void TakePendingUpload(uint32_t* begin, uint32_t* end, bool* discard);
  // Uploads what is pending (a no-op without a backend).
  void SyncToGpu();
  uint32_t GetUploadCount() const { return m_uploads; }

protected:
  D3D9LinearBuffer(IDirect3DDevice9* device, uint32_t size, DWORD usage, D3DPOOL pool);
  ~D3D9LinearBuffer() override;

private:
  std::vector<uint8_t> m_bytes;
  DWORD m_usage;
  bool m_locked = false;
  uint32_t m_lockOffset = 0, m_lockSize = 0;
  DWORD m_lockFlags = 0;
  uint32_t m_glName = 0;
  uint32_t m_dirtyBegin = 0, m_dirtyEnd = 0;
  bool m_discard = false;
  uint32_t m_uploads = 0;
};

class IDirect3DVertexBuffer9 : public D3D9LinearBuffer {
public:
  IDirect3DVertexBuffer9(IDirect3DDevice9* device, uint32_t size, DWORD usage, D3DPOOL pool)
      : D3D9LinearBuffer(device, size, usage, pool) {}
};

class IDirect3DIndexBuffer9 : public D3D9LinearBuffer {
public:
  IDirect3DIndexBuffer9(IDirect3DDevice9* device, uint32_t size, DWORD usage, D3DPOOL pool)
      : D3D9LinearBuffer(device, size, usage, pool) {}
};

class IDirect3DBaseTexture9;

// A 2D image of one format. Block-compressed formats keep 4x4 blocks. A
// surface is either a level (and face) of a texture, mirrored in the
// texture's GL object, or stands alone (render target, depth-stencil surface,
// back buffer) with a GL texture of its own. The CPU bytes and the GL copy
// are kept in step lazily: a CPU write (unlock, a raw write) marks the bytes
// newer and they are uploaded before the GPU uses them; a GPU write (draw,
// clear, copy) marks the GL copy newer and it is read back before a CPU read.
class IDirect3DSurface9 : public IDirect3DResource9 {
public:
  // counted false: a surface of the device itself (the back buffer), which
  // does not block a reset.
  IDirect3DSurface9(IDirect3DDevice9* device, uint32_t width, uint32_t height, D3DFORMAT format, DWORD usage,
                    D3DPOOL pool, bool lockable, bool counted = true);
  // A level of a texture (face 0 for 2D textures).
  IDirect3DSurface9(IDirect3DBaseTexture9* container, uint32_t face, uint32_t level, uint32_t width, uint32_t height,
                    D3DFORMAT format, DWORD usage, D3DPOOL pool);
  ~IDirect3DSurface9() override;
  // A level counts its references on its texture, which it keeps alive.
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect();
  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  D3DFORMAT GetFormat() const { return m_format; }
  DWORD GetUsage() const { return m_usage; }
  int32_t GetPitch() const { return m_pitch; }
  uint32_t GetByteSize() const { return static_cast<uint32_t>(m_bytes.size()); }
  // The bytes, read back first; the writable form also marks them newer
  // than the GL copy.
  uint8_t* GetBits();
  const uint8_t* GetBits() const;
  // The 32-bit pixel at (x, y) of a 4-byte-per-pixel surface.
  uint32_t GetPixel(uint32_t x, uint32_t y) const;
  void FillRect(const RECT& rect, uint32_t value);

  // The GL mirror (the backend's business).
  IDirect3DBaseTexture9* GetContainer() const { return m_container; }
  uint32_t GetFace() const { return m_face; }
  uint32_t GetLevel() const { return m_level; }
  // The GL texture holding this surface: the container's or its own.
  uint32_t GetGLTexture() const;
  uint32_t GetOwnGLTexture() const { return m_glTexture; }
  void SetOwnGLTexture(uint32_t name) { m_glTexture = name; }
  bool IsCpuNewer() const { return m_cpuNewer; }
  bool IsGpuNewer() const { return m_gpuNewer; }
  void MarkCpuWritten();
  void MarkGpuWritten() {
    m_gpuNewer = true;
    m_cpuNewer = false;
  }
  // The CPU bytes as uploaded or read back: the flags cleared.
  void MarkInStep() { m_cpuNewer = m_gpuNewer = false; }
  uint8_t* RawBytes() { return m_bytes.data(); }
  void SyncToGpu();
  void SyncToCpu() const;

private:
  uint32_t m_width, m_height;
  D3DFORMAT m_format;
  DWORD m_usage;
  bool m_lockable;
  bool m_locked = false;
  DWORD m_lockFlags = 0;
  int32_t m_pitch;
  std::vector<uint8_t> m_bytes;
  IDirect3DBaseTexture9* m_container = nullptr;
  uint32_t m_face = 0, m_level = 0;
  uint32_t m_glTexture = 0;
  bool m_cpuNewer = true;  // a new surface's zeros go up before first use
  mutable bool m_gpuNewer = false;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
  virtual uint32_t GetLevelCount() const = 0;
  virtual bool IsCube() const = 0;
  // Asks the device to move a managed texture into video memory now (recorded).
  void PreLoad();
  D3DFORMAT GetFormat() const { return m_format; }
  DWORD GetUsage() const { return m_usage; }
  // Every level and face, in level storage order (faces of a level together).
  const std::vector<IDirect3DSurface9*>& GetSurfaces() const { return m_surfaces; }
  uint32_t GetGLName() const { return m_glName; }
  void SetGLName(uint32_t name) { m_glName = name; }
  // A level was written on the CPU: the next use uploads.
  void NoteLevelCpuWritten() { m_levelsCpuNewer = true; }
  // Uploads every level written on the CPU (a no-op without a backend).
  void SyncToGpu();

protected:
  IDirect3DBaseTexture9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, D3DFORMAT format)
      : IDirect3DResource9(device, pool), m_format(format), m_usage(usage) {}
  ~IDirect3DBaseTexture9() override;
  std::vector<IDirect3DSurface9*> m_surfaces;
  D3DFORMAT m_format;
  DWORD m_usage;

private:
  uint32_t m_glName = 0;
  bool m_levelsCpuNewer = true;
};

// A 2D texture: a chain of surfaces, each half the size of the one before.
class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
  IDirect3DTexture9(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels, DWORD usage,
                    D3DFORMAT format, D3DPOOL pool);
  uint32_t GetLevelCount() const override { return static_cast<uint32_t>(m_surfaces.size()); }
  bool IsCube() const override { return false; }
  HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const;
  // Adds a reference to the level's surface.
  HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface);
  HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect(uint32_t level);
};

// A cube texture: six chains of square surfaces, faces in D3DCUBEMAP_FACES order.
class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
  IDirect3DCubeTexture9(IDirect3DDevice9* device, uint32_t edge, uint32_t levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool);
  uint32_t GetLevelCount() const override { return m_levelCount; }
  bool IsCube() const override { return true; }
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface);
  HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level);

private:
  IDirect3DSurface9* Level(uint32_t face, uint32_t level) const;
  uint32_t m_levelCount = 0;
};

class IDirect3DVertexDeclaration9 : public IDirect3DResource9 {
public:
  IDirect3DVertexDeclaration9(IDirect3DDevice9* device, const D3DVERTEXELEMENT9* elements);
  ~IDirect3DVertexDeclaration9() override;
  const std::vector<D3DVERTEXELEMENT9>& GetElements() const { return m_elements; }
  bool HasPretransformedPosition() const { return m_pretransformed; }
  uint32_t GetGLName() const { return m_glName; }
  void SetGLName(uint32_t name) { m_glName = name; }

private:
  std::vector<D3DVERTEXELEMENT9> m_elements;
  bool m_pretransformed = false;
  uint32_t m_glName = 0;
};

// Tokens of shader code up to and including the end token 0x0000FFFF
// (comment tokens skipped with the words they announce); 0 when the end
// token does not come within maxWords words.
uint32_t D3D9ShaderTokenCount(const DWORD* code, uint32_t maxWords);
// The first word of SPIR-V code.
const DWORD kSpirvMagic = 0x07230203u;

// A shader keeps the code it was created from. SPIR-V code is turned into
// GLSL 4.50 (d3d9hlsl.h) and, with a backend, into a separable GL program;
// token code from another compiler is kept and draws nothing.
class D3D9Shader : public IDirect3DResource9 {
public:
  const std::vector<DWORD>& GetCode() const { return m_code; }
  bool IsSpirv() const { return !m_code.empty() && m_code[0] == kSpirvMagic; }
  const std::string& GetGlsl() const { return m_glsl; }
  uint32_t GetGLProgram() const { return m_glProgram; }
  // The program of a pixel shader without its alpha test, for draws with the
  // test off (d3d9hlsl.h: D3D9WithoutAlphaTest); made by the backend on first
  // use, the tested program when there is none. 0 until then.
  uint32_t GetGLProgramWithoutAlphaTest() const { return m_glProgramWithoutAlphaTest; }
  void SetGLProgramWithoutAlphaTest(uint32_t program) { m_glProgramWithoutAlphaTest = program; }

protected:
  D3D9Shader(IDirect3DDevice9* device, const DWORD* code, uint32_t words, std::string glsl, uint32_t program);
  ~D3D9Shader() override;

private:
  std::vector<DWORD> m_code;
  std::string m_glsl;
  uint32_t m_glProgram;
  uint32_t m_glProgramWithoutAlphaTest = 0;
};
class IDirect3DVertexShader9 : public D3D9Shader {
public:
  IDirect3DVertexShader9(IDirect3DDevice9* device, const DWORD* code, uint32_t words, std::string glsl = {},
                         uint32_t program = 0)
      : D3D9Shader(device, code, words, std::move(glsl), program) {}
};
class IDirect3DPixelShader9 : public D3D9Shader {
public:
  IDirect3DPixelShader9(IDirect3DDevice9* device, const DWORD* code, uint32_t words, std::string glsl = {},
                        uint32_t program = 0)
      : D3D9Shader(device, code, words, std::move(glsl), program) {}
};

// Event and occlusion queries. With a backend an occlusion query counts the
// samples that passed between its begin and its end, and an event query is
// a GL fence; recording only, an occlusion query reports the primitives
// drawn. The result becomes available after the adapter's query latency
// (GetData polls) and, with a backend, when the GPU has it.
class IDirect3DQuery9 : public IDirect3DResource9 {
public:
  IDirect3DQuery9(IDirect3DDevice9* device, D3DQUERYTYPE type);
  ~IDirect3DQuery9() override;
  D3DQUERYTYPE GetType() const { return m_type; }
  HRESULT Issue(DWORD flags);
  HRESULT GetData(void* data, uint32_t size, DWORD flags);

private:
  D3DQUERYTYPE m_type;
  bool m_issued = false;
  bool m_begun = false;
  int m_pollsLeft = 0;
  uint64_t m_beginPrimitives = 0;
  uint32_t m_result = 0;
  uint32_t m_glName = 0;
  void* m_glFence = nullptr;
};

// --- The call recorder -------------------------------------------------------
enum D3D9CallKind {
  D3D9_SET_RENDER_STATE,       // a = state, b = value
  D3D9_SET_SAMPLER_STATE,      // a = sampler, b = state, c = value
  D3D9_SET_TEXTURE_STAGE_STATE,
  D3D9_SET_TEXTURE,            // a = sampler, object
  D3D9_SET_STREAM_SOURCE,      // a = stream, object, b = offset, c = stride
  D3D9_SET_STREAM_SOURCE_FREQ, // a = stream, b = setting
  D3D9_SET_INDICES,            // object
  D3D9_SET_VERTEX_DECLARATION, // object
  D3D9_SET_VERTEX_SHADER,      // object
  D3D9_SET_PIXEL_SHADER,       // object
  D3D9_SET_VERTEX_CONSTANTS,   // a = first register, b = count, floats
  D3D9_SET_PIXEL_CONSTANTS,    // a = first register, b = count, floats
  D3D9_SET_RENDER_TARGET,      // a = index, object
  D3D9_SET_DEPTH_STENCIL,      // object
  D3D9_SET_VIEWPORT,           // a = x, b = y, c = width, d = height
  D3D9_SET_MATERIAL,
  D3D9_DRAW_PRIMITIVE,         // a = type, b = start vertex, c = primitive count
  D3D9_DRAW_INDEXED_PRIMITIVE, // a = type, b = base vertex, c = min index, d = vertices, e = start index, f = count
  D3D9_DRAW_PRIMITIVE_UP,      // a = type, b = primitive count, c = stride, bytes = the vertices
  D3D9_CLEAR,                  // a = flags, b = colour
  D3D9_COLOR_FILL,             // object, b = colour
  D3D9_STRETCH_RECT,           // object = source, a = filter
  D3D9_BEGIN_SCENE,
  D3D9_END_SCENE,
  D3D9_PRESENT,
  D3D9_RESET,
  D3D9_BEGIN_EVENT,            // a = colour, text = name
  D3D9_END_EVENT,
  D3D9_PRELOAD,                // object = the texture
  D3D9_SET_SCISSOR_RECT,       // a = left, b = top, c = right, d = bottom
  D3D9_SET_VERTEX_BOOLS,       // a = first register, b = count, c = the values as bits
  D3D9_SET_PIXEL_BOOLS,        // a = first register, b = count, c = the values as bits
};

struct D3D9Call {
  D3D9CallKind kind;
  uint32_t a, b, c, d, e, f;
  const void* object;
  std::vector<float> floats;
  std::vector<uint8_t> bytes;
  std::vector<char> text;
};

// The call stream of every device, in order, while recording is on (the
// default). Turning it off keeps the device's own state tracking only.
class D3D9Recorder {
public:
  static D3D9Recorder& Get();
  void SetEnabled(bool on) { m_enabled = on; }
  bool IsEnabled() const { return m_enabled; }
  void Clear() { m_calls.clear(); }
  const std::vector<D3D9Call>& GetCalls() const { return m_calls; }
  int Count(D3D9CallKind kind) const;
  // Render-state calls of one state, in order.
  std::vector<uint32_t> RenderStateValues(uint32_t state) const;
  D3D9Call* Add(D3D9CallKind kind);

private:
  bool m_enabled = true;
  std::vector<D3D9Call> m_calls;
};

// The layer's log lines (a failed call's reason, the missing GL context)
// go to a sink: stderr until the engine installs its own.
typedef void (*D3D9LogSink)(const char* line);
void D3D9SetLogSink(D3D9LogSink sink);
void D3D9Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- The virtual adapter -----------------------------------------------------
// What adapter 0 offers. Reset to its defaults by D3D9ResetVirtualAdapter:
// a 1920x1200 monitor, a list of common X8R8G8B8 modes, shader model 3,
// anisotropy 16, every format supported.
struct D3D9VirtualAdapter {
  std::vector<D3DDISPLAYMODE> modes;
  D3DDISPLAYMODE currentMode;
  RECT monitorRect;
  // Whether a full-screen back buffer is shown stretched over the whole
  // monitor (a display's modes: the picture is drawn for the monitor's
  // shape), or is itself the picture (headless: the screenshot, its pixels
  // square).
  bool modesFillTheMonitor = false;
  D3DCAPS9 caps;
  std::vector<uint32_t> unsupportedFormats;
  bool failCreate = false;           // Direct3DCreate9 returns null
  bool failCreateDevice = false;     // CreateDevice fails
  bool failDisplayMode = false;      // GetAdapterDisplayMode fails
  int queryLatency = 0;              // GetData calls answering "not yet" after an end
  HRESULT textureCreateResult = D3D_OK;  // what CreateTexture and CreateCubeTexture answer when not D3D_OK
};
D3D9VirtualAdapter& D3D9GetVirtualAdapter();
void D3D9ResetVirtualAdapter();

// --- Device and Direct3D object ---------------------------------------------
// The most vertex bytes one user-pointer draw may hand over.
const uint64_t kD3D9MaxUserPrimitiveBytes = 64ull << 20;

class IDirect3DDevice9 : public IUnknownD3D {
public:
  explicit IDirect3DDevice9(const D3DPRESENT_PARAMETERS& parameters);
  ~IDirect3DDevice9() override;

  HRESULT TestCooperativeLevel();
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty);
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour);
  // Source and destination must be of one format (D3DERR_INVALIDCALL
  // otherwise); a draw-able pair is copied by the GPU with the filter.
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, DWORD filter);
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
  // The render target's contents (read back from the GPU) into a surface
  // of the same size and format.
  HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination);
  HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface);
  HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                             DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* shared);
  HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                    IDirect3DSurface9** surface, void* shared);
  HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* shared);
  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, void* shared);
  HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, void* shared);
  HRESULT CreateVertexBuffer(uint32_t length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             void* shared);
  HRESULT CreateIndexBuffer(uint32_t length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, void* shared);
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
  // Unlike the real device these take the code's size in bytes, so that code
  // without its end token is refused instead of read past its buffer.
  // SPIR-V code is turned into a GL program; code that does not translate
  // fails with D3DERR_INVALIDCALL and a log line.
  HRESULT CreateVertexShader(const DWORD* code, uint32_t bytes, IDirect3DVertexShader9** shader);
  HRESULT CreatePixelShader(const DWORD* code, uint32_t bytes, IDirect3DPixelShader9** shader);
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query);

  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
  HRESULT SetViewport(const D3DVIEWPORT9* viewport);
  HRESULT SetScissorRect(const RECT* rect);
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value);
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
  HRESULT SetMaterial(const D3DMATERIAL9* material);
  // Samplers 0-15 of the pixel stage, D3DVERTEXTEXTURESAMPLER0 + 0-3 of the vertex stage.
  HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture);
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
  HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
  HRESULT SetStreamSourceFreq(uint32_t stream, uint32_t setting);
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
  HRESULT SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count);
  HRESULT SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count);
  HRESULT SetVertexShaderConstantB(uint32_t first, const BOOL* data, uint32_t count);
  HRESULT SetPixelShaderConstantB(uint32_t first, const BOOL* data, uint32_t count);
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex, uint32_t vertices,
                               uint32_t startIndex, uint32_t primitiveCount);
  // Vertices of any size up to kD3D9MaxUserPrimitiveBytes are drawn; a
  // larger draw is refused with D3DERR_INVALIDCALL (the first one logged).
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices, uint32_t stride);

  // What the device holds (tests, the layer itself and its backend).
  DWORD GetRenderStateValue(uint32_t state) const { return m_renderStates[state]; }
  DWORD GetSamplerStateValue(uint32_t sampler, uint32_t state) const { return m_samplerStates[sampler][state]; }
  IDirect3DBaseTexture9* GetBoundTexture(uint32_t unit) const { return m_textures[unit]; }
  IDirect3DVertexBuffer9* GetStream(uint32_t stream) const { return m_streams[stream]; }
  uint32_t GetStreamOffset(uint32_t stream) const { return m_streamOffsets[stream]; }
  uint32_t GetStreamStride(uint32_t stream) const { return m_streamStrides[stream]; }
  uint32_t GetStreamFrequency(uint32_t stream) const { return m_streamFrequencies[stream]; }
  IDirect3DIndexBuffer9* GetIndices() const { return m_indices; }
  IDirect3DVertexDeclaration9* GetVertexDeclaration() const { return m_declaration; }
  IDirect3DVertexShader9* GetVertexShader() const { return m_vertexShader; }
  IDirect3DPixelShader9* GetPixelShader() const { return m_pixelShader; }
  IDirect3DSurface9* GetBoundRenderTarget(uint32_t index) const { return m_renderTargets[index]; }
  IDirect3DSurface9* GetBoundDepthStencil() const { return m_depthStencil; }
  const D3DVIEWPORT9& GetViewport() const { return m_viewport; }
  const RECT& GetScissorRect() const { return m_scissor; }
  const float* GetVertexConstant(int reg) const { return m_vertexConstants + 4 * reg; }
  const float* GetPixelConstant(int reg) const { return m_pixelConstants + 4 * reg; }
  const int32_t* GetVertexBools() const { return m_vertexBools; }
  const int32_t* GetPixelBools() const { return m_pixelBools; }
  const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_parameters; }
  IDirect3DSurface9* GetBackBufferSurface() const { return m_backBuffer; }
  int GetLiveDefaultPoolResources() const { return m_liveDefaultPool; }
  uint64_t GetPrimitivesDrawn() const { return m_primitivesDrawn; }
  uint32_t GetPresentCount() const { return m_presents; }
  // Called as each Present begins, with the back buffer about to be shown
  // (screenshots of chosen frames). Null: none.
  typedef void (*PresentHook)(IDirect3DDevice9* device, void* context);
  void SetPresentHook(PresentHook hook, void* context) {
    m_presentHook = hook;
    m_presentHookContext = context;
  }
  // The GL backend that draws, or null when the device records only.
  D3D9GLBackend* GetBackend() const { return m_backend; }
  bool HasRenderer() const { return m_backend != nullptr; }
  // While set, the driver discards every draw and clear before it is
  // rasterized, so the targets keep what they held; the calls, their states,
  // constants and resources still go to the driver as always, and copies
  // between surfaces still copy. For frames no one will look at.
  void SetDrawsDiscarded(bool discarded);
  bool AreDrawsDiscarded() const { return m_drawsDiscarded; }

  // Simulates losing the device: TestCooperativeLevel and Present report it
  // lost until SetLostState(false), then "not reset" until Reset succeeds.
  void SetLostState(bool lost);

  // Resource bookkeeping, called by resources. A destroyed resource is
  // unbound wherever the device still holds it.
  void OnResourceCreated(D3DPOOL pool);
  void OnResourceDestroyed(const void* resource, D3DPOOL pool);
  void Unbind(const void* object);

private:
  void CreateBackBuffer();
  uint64_t CountPrimitives(uint32_t count) { return m_primitivesDrawn += count; }
  HRESULT CheckDraw(bool indexed) const;
  void MarkTargetsDrawn();

  D3DPRESENT_PARAMETERS m_parameters;
  D3D9GLBackend* m_backend = nullptr;
  IDirect3DSurface9* m_backBuffer = nullptr;
  IDirect3DSurface9* m_renderTargets[kD3DMaxRenderTargets] = {};
  IDirect3DSurface9* m_depthStencil = nullptr;
  IDirect3DVertexBuffer9* m_streams[2] = {};
  uint32_t m_streamOffsets[2] = {};
  uint32_t m_streamStrides[2] = {};
  uint32_t m_streamFrequencies[2] = {1, 1};
  IDirect3DIndexBuffer9* m_indices = nullptr;
  IDirect3DBaseTexture9* m_textures[kD3DSamplerCount + kD3DVertexSamplerCount] = {};
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  IDirect3DVertexShader9* m_vertexShader = nullptr;
  IDirect3DPixelShader9* m_pixelShader = nullptr;
  D3DVIEWPORT9 m_viewport = {};
  RECT m_scissor = {};
  DWORD m_renderStates[kD3DRenderStateCount] = {};
  DWORD m_samplerStates[kD3DSamplerCount + kD3DVertexSamplerCount][kD3DSamplerStateCount] = {};
  DWORD m_stageStates[8][kD3DTextureStageStateCount] = {};
  float m_vertexConstants[4 * kD3DVertexConstantCount] = {};
  float m_pixelConstants[4 * kD3DPixelConstantCount] = {};
  int32_t m_vertexBools[16] = {};
  int32_t m_pixelBools[16] = {};
  int m_liveDefaultPool = 0;
  bool m_lost = false;
  bool m_drawsDiscarded = false;
  bool m_needsReset = false;
  bool m_inScene = false;
  bool m_refusedLargeUserDraw = false;
  uint64_t m_primitivesDrawn = 0;
  uint32_t m_presents = 0;
  PresentHook m_presentHook = nullptr;
  void* m_presentHookContext = nullptr;
};

class IDirect3D9 : public IUnknownD3D {
public:
  HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode);
  uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format);
  HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode);
  HMONITOR GetAdapterMonitor(uint32_t adapter);
  HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT format);
  HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps);
  HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                       D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);
};

// Null when the virtual adapter refuses (failCreate) or for another version.
IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);

// The monitor of adapter 0 (its rectangle comes from the virtual adapter).
struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

// GPU event markers. GetStatus is nonzero while something listens to them
// (the call recorder, the frame profile): a caller may skip its markers
// when it is zero.
int D3DPERF_BeginEvent(D3DCOLOR colour, const wchar_t* name);
int D3DPERF_EndEvent();
DWORD D3DPERF_GetStatus();

// Saves a 4-byte-per-pixel surface (or the rectangle of it) as a 24-bit BMP
// file on the host file system, top row of the surface last in the file as
// BMP has it; the surface is read back from the GPU first.
enum D3DXIMAGE_FILEFORMAT { D3DXIFF_BMP = 0 };
HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void* palette, const RECT* rect);

// --- D3DX: surface copies and shader compilation -----------------------------
const DWORD D3DX_DEFAULT = 0xFFFFFFFFu;
const DWORD D3DX_FILTER_NONE = 1;

// Copies the source surface (or rectangle) into the destination, converting
// the format: equal formats copy; A8R8G8B8 or X8R8G8B8 sources go to DXT1 and
// DXT5 through the texture compressor. The sizes must be equal; palettes and
// filters are not supported (null, default). Other pairs: invalid call.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination, const void* destinationPalette,
                                   const RECT* destinationRect, IDirect3DSurface9* source, const void* sourcePalette,
                                   const RECT* sourceRect, DWORD filter, D3DCOLOR colourKey);

// A block of bytes handed out by D3DX calls (compiled code, messages).
class ID3DXBuffer : public IUnknownD3D {
public:
  explicit ID3DXBuffer(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  void* GetBufferPointer() { return m_bytes.data(); }
  uint32_t GetBufferSize() const { return static_cast<uint32_t>(m_bytes.size()); }

private:
  std::vector<uint8_t> m_bytes;
};
class ID3DXConstantTable;

struct D3DXMACRO {
  const char* Name;
  const char* Definition;  // null: no value
};

const DWORD D3DXSHADER_PACKMATRIX_ROWMAJOR = 0x0008;
const DWORD D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY = 0x1000;

// What a compilation was asked: the file's host path, the macros (name and
// value, an empty value for none), the entry point, the profile and flags.
// A compilation from text has the text in source (sourceLength bytes) and
// the name "<memory>" as its path; a file compilation has no source.
struct D3DXShaderRequest {
  const char* path;
  std::vector<std::pair<std::string, std::string>> macros;
  const char* entry;
  const char* profile;
  DWORD flags;
  const char* source = nullptr;
  uint32_t sourceLength = 0;
};
// A shader compiler: fills code (32-bit words) and messages; false for a
// failed compilation.
typedef bool (*D3DXShaderCompiler)(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages);
// Installs a compiler (null: the default one); returns the previous one.
// The default compiler is glslang's HLSL front end (D3D9CompileHlsl in
// d3d9hlsl.h): the code is SPIR-V, the messages are glslang's with the
// file and line of each error.
D3DXShaderCompiler D3DXSetShaderCompiler(D3DXShaderCompiler compiler);
// A compiler for tests that understands no shader language: it reads the
// file and produces a version token (vertex or pixel by the profile's first
// letter), one comment token holding the text "profile", "entry", "flags"
// and "macro" lines followed by the source, and the end token. A file that
// cannot be read fails with the message "<path>: error X3501: cannot open
// source file".
bool D3DXTextKeepingShaderCompiler(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages);
// The text a shader token stream of the text-keeping compiler carries; empty
// when it holds none.
std::string D3DXGetShaderText(const DWORD* code);

HRESULT D3DXCompileShaderFromFileA(const char* path, const D3DXMACRO* macros, void* include, const char* entry,
                                   const char* profile, DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** messages,
                                   ID3DXConstantTable** constants);
// The same from source text of the given length, through the same compiler.
HRESULT D3DXCompileShader(const char* source, uint32_t length, const D3DXMACRO* macros, void* include,
                          const char* entry, const char* profile, DWORD flags, ID3DXBuffer** shader,
                          ID3DXBuffer** messages, ID3DXConstantTable** constants);
