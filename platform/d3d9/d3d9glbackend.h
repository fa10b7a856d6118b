#pragma once
// The GL side of one Direct3D 9 device: GL objects beside the layer's CPU
// objects, the device's states mapped at draw time, draws, clears, copies
// and read-backs. Every Direct3D enumeration goes to GL through one static
// table per enumeration (d3d9gltables.cpp). The device tells the backend
// which group of its state changed; a draw sends only the changed groups.
//
// Contexts are per thread: a backend works on the context of the thread that
// made its device, and GL calls from any other thread are left undone (the
// CPU bytes stay marked for upload until the device's thread uses them).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9frameprofile.h"

class D3D9GLContext;
struct D3D9GLFormat;

// Groups of device state; a change marks its group for the next draw.
enum D3D9GLStateGroup : uint32_t {
  D3D9GL_TARGETS = 1u << 0,
  D3D9GL_VIEWPORT = 1u << 1,
  D3D9GL_SCISSOR = 1u << 2,
  D3D9GL_BLEND = 1u << 3,
  D3D9GL_DEPTH = 1u << 4,
  D3D9GL_STENCIL = 1u << 5,
  D3D9GL_RASTER = 1u << 6,
  D3D9GL_COLOUR_MASK = 1u << 7,
  D3D9GL_DEVICE_STATE = 1u << 8,  // alpha test and viewport for the layer's shader parts
  D3D9GL_SHADERS = 1u << 9,
  D3D9GL_VERTEX_CONSTANTS = 1u << 10,
  D3D9GL_PIXEL_CONSTANTS = 1u << 11,
  D3D9GL_BOOLS = 1u << 12,
  D3D9GL_TEXTURES = 1u << 13,
  D3D9GL_SAMPLERS = 1u << 14,
  D3D9GL_ALL = (1u << 15) - 1,
};

// Which group a render state belongs to (0 for those that change nothing drawn).
uint32_t D3D9GLGroupOfRenderState(uint32_t state);

// The backend is also the frame profile's GPU timer (GL_TIME_ELAPSED
// queries) when the profile is on.
class D3D9GLBackend : public D3D9PassTimer {
public:
  // A backend on the calling thread's context (made on the device's window
  // when that is the thread's first and the window is on a display); null
  // when there is none.
  static D3D9GLBackend* Create(IDirect3DDevice9* device, HWND window);
  ~D3D9GLBackend() override;

  void Invalidate(uint32_t groups) { m_dirty |= groups; }
  void InvalidateVertexConstants(uint32_t first, uint32_t count);
  void InvalidatePixelConstants(uint32_t first, uint32_t count);
  void InvalidateSampler(uint32_t unit) {
    m_dirtySamplers |= 1u << unit;
    m_dirty |= D3D9GL_SAMPLERS;
  }
  void InvalidateTexture(uint32_t unit) {
    m_dirtyTextures |= 1u << unit;
    m_dirty |= D3D9GL_TEXTURES;
  }

  // Resources. Uploads and read-backs keep the surfaces' flags.
  bool CanDraw(D3DFORMAT format) const;
  void UploadBuffer(D3D9LinearBuffer& buffer);
  void UploadTexture(IDirect3DBaseTexture9& texture);
  void UploadSurface(IDirect3DSurface9& surface);
  void ReadbackSurface(IDirect3DSurface9& surface);
  void ForgetTexture(uint32_t name);
  void ForgetBuffer(uint32_t name);
  void ForgetVertexArray(uint32_t name);
  // A separable program for GLSL of one stage (cached per context); 0 with
  // the reason when it does not compile.
  uint32_t MakeProgram(const std::string& glsl, bool pixel, std::string* error);

  // Queries.
  uint32_t BeginOcclusionQuery(uint32_t name);
  void EndOcclusionQuery(uint32_t name);
  // The query's samples, waited for.
  void OcclusionQueryResult(uint32_t name, uint32_t* samples);
  void ForgetQuery(uint32_t name);
  uint32_t StartInterval() override;
  void StopInterval(uint32_t interval) override;
  bool ReadInterval(uint32_t interval, bool wait, uint64_t* nanoseconds) override;
  void* InsertFence();
  void WaitForFence(void* fence);
  void ForgetFence(void* fence);

  // Drawing, on the device's current state. False when the draw was not made
  // (the reason is logged once per reason).
  bool Draw(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);
  bool DrawIndexed(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t startIndex, uint32_t primitiveCount);
  bool DrawUser(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
  void Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
  bool ColorFill(IDirect3DSurface9& surface, const RECT& rect, D3DCOLOR colour);
  bool StretchRect(IDirect3DSurface9& source, const RECT& sourceRect, IDirect3DSurface9& dest, const RECT& destRect,
                   DWORD filter);
  void Flush();
  // GL's rasterizer discard on this backend's context (kept across the
  // context's other owners): draws and clears reach no target.
  void SetRasterizerDiscard(bool discard);
  // Shows the back buffer in the window by drawing it into the window's
  // own framebuffer, stretched to it, and swapping buffers, waiting for the
  // given number of vertical blanks (0: none). False when this context is
  // not the display's or the window has no display window.
  bool PresentToWindow(IDirect3DSurface9& backBuffer, HWND window, int swapInterval);

  // Counters for tests and the benchmark.
  uint32_t GetDrawCount() const { return m_draws; }

private:
  D3D9GLBackend(IDirect3DDevice9* device, D3D9GLContext* context);
  // True when GL may be called now (the device's context is current here);
  // a device finding another device's state on the context sends all of its own.
  bool Enter();
  // Block-compressed formats live decoded in GL on a software renderer.
  bool KeepsDecoded(const D3D9GLFormat& format) const;
  uint32_t StorageFormatOf(const D3D9GLFormat& format) const;
  void EnsureTexture(IDirect3DBaseTexture9& texture);
  void EnsureSurfaceTexture(IDirect3DSurface9& surface);
  void AttachSurface(uint32_t framebuffer, uint32_t attachment, IDirect3DSurface9* surface);
  // What one attachment point of the draw framebuffer holds (texture 0: none).
  struct DrawAttachment {
    uint32_t texture = 0;
    int32_t level = 0, face = 0;
    uint32_t point = 0;
    bool operator==(const DrawAttachment& o) const {
      return texture == o.texture && level == o.level && face == o.face && (texture == 0 || point == o.point);
    }
  };
  DrawAttachment AttachmentOf(IDirect3DSurface9* surface, uint32_t point);
  bool PrepareDraw(uint32_t vertexStreams);
  void ApplyTargets();
  void ApplyViewport();
  void ApplyScissor();
  void ApplyBlend();
  void ApplyDepth();
  void ApplyStencil();
  void ApplyRaster();
  void ApplyColourMask();
  void ApplyDeviceState();
  void ApplyConstants();
  void ApplyTexturesAndSamplers();
  bool ApplyShaders();
  bool ApplyVertexInput(uint32_t streams);
  void MarkTargetsDrawn();
  uint32_t FixedProgram(bool pixel, bool variant, bool alphaTest);
  uint32_t ProgramWithoutAlphaTest(IDirect3DPixelShader9& shader);
  void LogOnce(const char* reason);

  IDirect3DDevice9* m_device;
  D3D9GLContext* m_context;
  uint32_t m_dirty = D3D9GL_ALL;
  uint32_t m_dirtySamplers = 0xFFFFFu;
  uint32_t m_dirtyTextures = 0xFFFFFu;
  uint32_t m_vertexConstantsFirst = 0, m_vertexConstantsEnd = kD3DVertexConstantCount;
  uint32_t m_pixelConstantsFirst = 0, m_pixelConstantsEnd = kD3DPixelConstantCount;
  uint32_t m_drawFramebuffer = 0, m_readFramebuffer = 0, m_copyFramebuffer = 0;
  // The colour targets, then the depth-stencil surface, as attached to the
  // draw framebuffer (which only this backend changes); not known until the
  // first targets are applied.
  DrawAttachment m_drawAttachments[kD3DMaxRenderTargets + 1];
  bool m_drawAttachmentsKnown = false;
  uint32_t m_pipeline = 0;
  uint32_t m_vertexConstants = 0, m_pixelConstants = 0, m_bools = 0, m_deviceState = 0;
  uint32_t m_samplers[kD3DSamplerCount + kD3DVertexSamplerCount] = {};
  uint32_t m_userVertices = 0;
  uint32_t m_userVerticesUsed = 0;
  // Starts at 1 MiB; doubles for a draw larger than that, up to
  // kD3D9MaxUserPrimitiveBytes.
  uint32_t m_userVertexCapacity = 1u << 20;
  uint32_t m_boundVertexProgram = 0, m_boundPixelProgram = 0;
  uint32_t m_boundVertexArray = 0;
  uint32_t m_draws = 0;
  bool m_rasterizerDiscard = false;
  D3D9FrameProfile* m_profile = nullptr;
  std::vector<uint32_t> m_freeTimers;
  std::unordered_map<std::string, bool> m_logged;
  std::vector<uint8_t> m_decoded;  // a level being uploaded decoded
};
