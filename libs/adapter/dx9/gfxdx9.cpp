/*
 * Runs a renderer on a Direct3D 9 device, from creating it through display mode changes and
 * lost-device recovery to drawing, clearing and copying. Draw calls write what they want into
 * m_pending and call ApplyStates first; CommitStates then compares m_pending with m_committed and
 * sends the differences. The picture is drawn into m_mainRenderTarget, and EndScene copies it to
 * the back buffer, with bars where the shapes differ, before Present shows it. A reset has a fixed
 * order: ReleaseDeviceObjects, then Reset with m_parameters, then RestoreDeviceObjects.
 * m_objectsReleased records which side of that the device objects are on.
 */
#include "libs/adapter/dx9/gfxdx9.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/stoprequest.h"

namespace {

const int kUserBufferCategory = 13;
// Each matrix takes three registers, so a full set of 70 fills registers 40 to 249, which stays
// below the 256 float registers of shader model 2 and 3 vertex shaders.
const int kSkinningRegister = 40;
const int kMaxSkinningMatrices = 70;

GfxFatalHandler g_fatalHandler = nullptr;

// A handler that returns still falls through to the message box and the exit. The constructor
// relies on this: it uses m_d3d and m_device straight after their checks, with no other way out.
[[noreturn]] void Fatal(GfxFatalError error) {
  if (g_fatalHandler) g_fatalHandler(error);
  // Without the engine's localized box: the English one.
  MessageBoxA(nullptr,
              error == GFX_FATAL_DIRECT3D
                  ? "Failed to initialize Direct3D.\n\nPlease check your DirectX installation."
                  : "VelmarMulti requires ATI2N texture compression format.\n\nThis is not supported by your graphics card.",
              "Direct3D problem", 0);
  exit(1);
}

// Sampler filter indices 0 point, 1 linear, 2 anisotropic; anything else
// (an invalidated committed copy) matches nothing.
DWORD FilterOf(int index) {
  static const DWORD kFilters[] = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC};
  // A filter byte of 0xFF reads as -1 in CommitSamplers and gives 0xFFFFFFFF here. That differs
  // from the three real filters, so the comparison there sees a change.
  return (index >= 0 && index < 3) ? kFilters[index] : 0xFFFFFFFFu;
}

// The mask applies after the shift, so it is given at bit 0: Bits(0x0300, 8, 1) is 3 & 1, which is
// 1.
uint32_t Bits(uint32_t word, int shift, uint32_t mask) { return (word >> shift) & mask; }

struct VertexFormatTable {
  D3DVERTEXELEMENT9 elements[16];
};

// The zero between type and usage is the declaration method, D3DDECLMETHOD_DEFAULT.
D3DVERTEXELEMENT9 E(uint16_t stream, uint16_t offset, uint8_t type, uint8_t usage, uint8_t index) {
  return {stream, offset, type, 0, usage, index};
}

// The eleven declarations, terminated by the end element.
std::vector<D3DVERTEXELEMENT9> DeclarationOf(int format) {
  const uint8_t P = D3DDECLUSAGE_POSITION, N = D3DDECLUSAGE_NORMAL, C = D3DDECLUSAGE_COLOR, T = D3DDECLUSAGE_TEXCOORD;
  const uint8_t F1 = D3DDECLTYPE_FLOAT1, F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4,
                CO = D3DDECLTYPE_D3DCOLOR, H2 = D3DDECLTYPE_FLOAT16_2, H4 = D3DDECLTYPE_FLOAT16_4;
  std::vector<D3DVERTEXELEMENT9> e;
  switch (format) {
    // POSITIONT marks positions already in screen space. The sizes add up to 16 + 4 + 8 = 28
    // bytes, the stride that DrawUserPrimitives2D passes, so the two must change together.
    case 0: e = {E(0, 0, F4, D3DDECLUSAGE_POSITIONT, 0), E(0, 16, CO, C, 0), E(0, 20, F2, T, 0)}; break;
    // 12 + 4 + 8 = 24 bytes, the stride that DrawUserPrimitives3D passes.
    case 1: e = {E(0, 0, F3, P, 0), E(0, 12, CO, C, 0), E(0, 16, F2, T, 0)}; break;
    case 2:
      e = {E(0, 0, F3, P, 0), E(0, 12, F3, N, 0), E(0, 24, CO, C, 0), E(0, 28, F4, T, 0), E(0, 44, F3, T, 1),
           E(0, 56, F3, T, 2)};
      break;
    case 3: e = {E(0, 0, F2, P, 0), E(0, 8, F2, T, 0)}; break;
    // This format reads two streams, 24 bytes a vertex from stream 0 and 56 from stream 1, so both
    // must be bound, as DrawInstanced does. The other formats read stream 0 alone.
    case 4:
      e = {E(0, 0, F3, T, 3),  E(0, 12, F1, T, 4), E(0, 16, F2, T, 5),  E(1, 0, F3, P, 0),  E(1, 12, F3, N, 0),
           E(1, 24, CO, C, 0), E(1, 28, CO, C, 1), E(1, 32, F2, T, 0), E(1, 40, CO, T, 1), E(1, 44, F3, T, 2)};
      break;
    case 5:
    case 6:
      e = {E(0, 0, F3, P, 0), E(0, 12, H4, N, 0), E(0, 20, CO, C, 0), E(0, 24, H2, T, 0), E(0, 28, H4, T, 1),
           E(0, 36, H4, T, 2)};
      // Format 6 is format 5 with 12 more bytes at the end: format 5 stops at byte 44, and the
      // extra colour and half-float vector bring it to 56.
      if (format == 6) {
        e.push_back(E(0, 44, CO, C, 1));
        e.push_back(E(0, 48, H4, T, 3));
      }
      break;
    case 7:
      e = {E(0, 0, F3, P, 0), E(0, 12, F3, N, 0), E(0, 24, CO, C, 0), E(0, 28, F2, T, 0), E(0, 36, F3, T, 1),
           E(0, 48, F3, T, 2)};
      break;
    case 8:
      e = {E(0, 0, F3, P, 0), E(0, 12, H4, N, 0), E(0, 20, CO, C, 0), E(0, 24, H4, T, 0), E(0, 32, H4, T, 1),
           E(0, 40, H4, T, 2)};
      break;
    case 9: e = {E(0, 0, F3, P, 0), E(0, 12, H4, N, 0)}; break;
    case 10: e = {E(0, 0, F3, P, 0), E(0, 12, H4, N, 0), E(0, 20, CO, C, 0), E(0, 24, H4, T, 0)}; break;
    default: break;
  }
  // CreateVertexDeclaration gets no element count and reads up to this marker, so it must come
  // last. For an unknown format it is the whole list.
  e.push_back(D3DDECL_END_ELEMENT);
  return e;
}

// An address no shader has, which also differs from null. Storing it as the bound or committed
// shader makes the next comparison fail, so even a null shader is sent. It is for comparing and
// must not be dereferenced.
const void* const kInvalidShader = reinterpret_cast<const void*>(~static_cast<uintptr_t>(0));

}  // namespace

// The handler is global rather than part of a device, so it can be set before CreateGfx. It has to
// be, if failures in the constructor are to reach it.
void SetGfxFatalHandler(GfxFatalHandler handler) { g_fatalHandler = handler; }

// The caller owns the returned object. There is no null result to test for: a missing Direct3D,
// device or ATI2N format ends in Fatal inside the constructor.
Gfx* CreateGfx(int resWidth, int resHeight, int screenWidth, int screenHeight, uint32_t flags) {
  return new GfxDx9(resWidth, resHeight, screenWidth, screenHeight, flags);
}

// --- Construction ----------------------------------------------------------------

namespace {

// The Direct3D 9 layer's own lines (which backend runs, refused calls) are
// the engine's log lines: shown with the rest when tracing, else discarded.
void FormDeviceLayerLogLine(const char* line) { FormLogLine("%s", line); }

}  // namespace

// The steps depend on each other: the display sizes feed CreateDevice, the device is needed for
// the shaders, and the shaders are needed by the state commit that ends RestoreDeviceObjects. The
// capability fields come from m_caps, which CreateDevice fills.
GfxDx9::GfxDx9(int resWidth, int resHeight, int screenWidth, int screenHeight, uint32_t flags)
    : Gfx(resWidth, resHeight, screenWidth, screenHeight, flags) {
  // Set before Direct3DCreate9 so that the lines written while Direct3D starts are logged too.
  D3D9SetLogSink(FormDeviceLayerLogLine);
  memset(&m_parameters, 0, sizeof(m_parameters));
  memset(&m_caps, 0, sizeof(m_caps));
  m_defaultViewport = {0, 0, 0, 0, 0.0f, 1.0f};
  // The starting size of the block that BeginUserPrimitives hands out and enlarges. It holds 36
  // vertices of 28 bytes (1008 bytes); a 37th needs 1036 and makes it grow.
  m_userBufferBytes = 1024;
  m_userBuffer = static_cast<uint8_t*>(MemoryManager::Get().AllocateMem(m_userBufferBytes, 0, 16, false));
  FillConstantCaches(0xCD);

  m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!m_d3d) Fatal(GFX_FATAL_DIRECT3D);

  if (m_fullscreen) {
    int w, h;
    // An exclusive full screen device needs a size the adapter lists, so the wanted size gives way
    // to the nearest mode.
    FindClosestDisplayMode(m_screenWidth, m_screenHeight, &w, &h);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(m_d3d->GetAdapterMonitor(0), &monitor);
    // The shape the mode is seen at: the monitor's when the mode fills it,
    // else the mode's own (headless, the back buffer is the picture). A
    // 16:9 picture in that shape is letterboxed, never stretched.
    const float m = D3D9GetVirtualAdapter().modesFillTheMonitor
                        ? static_cast<float>(monitor.rcMonitor.right - monitor.rcMonitor.left) /
                              static_cast<float>(monitor.rcMonitor.bottom - monitor.rcMonitor.top)
                        : static_cast<float>(w) / static_cast<float>(h);
    m_screenWidth = w;
    m_screenHeight = h;
    m_requestedWidth = w;
    // The height of a 16:9 picture as wide as the mode. On a 1920x1200 monitor filled by a
    // 1920x1200 mode, m is 1.6 and the height 1.6 * 1200 * 0.5625 = 1080, leaving 120 lines for
    // bars. A 1280x1024 mode stretched over a 16:9 monitor gives 1024, the full height, because
    // the monitor's stretching already makes it 16:9.
    m_requestedHeight = static_cast<int>(m * static_cast<float>(h) * 0.5625f);
    // Compared with the constructor's arguments, because m_screenWidth and m_screenHeight hold the
    // chosen mode by now.
    m_resolutionIsScreenSize = m_resWidth == screenWidth && m_resHeight == screenHeight;
  } else {
    // A window is made 16:9 from its width whatever height was asked for: 1280 gives 720.
    m_screenHeight = m_screenWidth * 9 / 16;
  }
  SetScreenAspectRatio(16.0f / 9.0f);

  CreateDevice();
  if (!m_device) Fatal(GFX_FATAL_DIRECT3D);

  // Loaded before RestoreDeviceObjects, which turns the fixed function on and commits.
  // CommitFixedFunction then picks from these shaders and would bind null if they were not there
  // yet.
  m_fixedFunctionVS = GetShader(SHADER_VERTEX, "FixedFunctionVS", {}, nullptr);
  m_fixedFunctionPS = GetShader(SHADER_PIXEL, "FixedFunctionPS", {}, nullptr);
  m_fixedFunctionPSTexturing = GetShader(SHADER_PIXEL, "FixedFunctionPS", {"TEXTURING"}, nullptr);
  m_depthClearVS = GetShader(SHADER_VERTEX, "DepthClearVS", {}, nullptr);
  m_dummyPS = GetShader(SHADER_PIXEL, "DummyPS", {}, nullptr);
  RestoreDeviceObjects();

  m_ati2nUsable = IsTextureFormatSupported(D3DFMT_ATI2, 0);
  m_depthTexturesUsable = IsTextureFormatSupported(D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL);
  m_reservedCap = 0;
  // The version words keep the major number in bits 8 to 15, so 0xFFFE0300 gives 3.
  m_pixelShaderMajor = static_cast<int>((m_caps.PixelShaderVersion >> 8) & 0xFF);
  m_vertexShaderMajor = static_cast<int>((m_caps.VertexShaderVersion >> 8) & 0xFF);
  m_maxAnisotropy = static_cast<int>(m_caps.MaxAnisotropy);
  m_independentWriteMasks = (m_caps.PrimitiveMiscCaps & D3DPMISCCAPS_INDEPENDENTWRITEMASKS) ? 1 : 0;

  if (m_ati2nUsable) {
    CreateDefaultTextures();
    CreatePlaceholderMesh();
    return;
  }
  // Goes back to a window first, since an exclusive full screen could cover the message box that
  // Fatal may show.
  if (m_fullscreen) ToggleFullscreen();
  Fatal(GFX_FATAL_ATI2N);
}

// ReleaseDeviceObjects returns at once when a failed reset has left the objects released, and it
// handles three texture kinds. The loops below therefore go over the buffers again and over the
// textures of every kind. The device has to outlive all of these, and m_d3d is released after the
// device.
GfxDx9::~GfxDx9() {
  ReleaseDeviceObjects();
  // Buffers and surfaces drop their device objects before the device goes.
  for (VertexBuffer* buffer : m_vertexBuffers) static_cast<VertexBuffer_Dx9*>(buffer)->ReleaseDeviceBuffers();
  for (IndexBuffer* buffer : m_indexBuffers) static_cast<IndexBuffer_Dx9*>(buffer)->ReleaseDeviceBuffer();
  for (vec<TextureBuffer*>& registry : m_textures)
    for (TextureBuffer* texture : registry) texture->ReleaseForReset();
  for (ShaderBuffer* shader : m_shaders) shader->ReleaseDeviceShader();
  if (m_device) m_device->Release();
  m_device = nullptr;
  if (m_d3d) m_d3d->Release();
  m_d3d = nullptr;
  MemoryManager::Get().FreeMem(m_userBuffer, true);
}

// Null when there is no platform instance, so callers test the window before moving or showing it.
HWND GfxDx9::MainWindow() const {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  return platform ? platform->GetWindow() : nullptr;
}

// Fills m_parameters, which stay in use afterwards: mode changes edit single fields and Reset is
// given the same structure. Failure is reported by m_device being null.
void GfxDx9::CreateDevice() {
  D3DDISPLAYMODE mode;
  m_d3d->GetAdapterDisplayMode(0, &mode);
  memset(&m_parameters, 0, sizeof(m_parameters));
  // Full screen draws the picture at its own shape inside the mode (as the
  // switch into full screen does), letterboxed where the mode's shape differs.
  if (m_resolutionIsScreenSize && !m_fullscreen) {
    m_resWidth = m_screenWidth;
    m_resHeight = m_screenHeight;
  } else {
    m_resWidth = m_requestedWidth;
    m_resHeight = m_requestedHeight;
  }
  m_parameters.BackBufferCount = 1;
  m_parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  m_parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  // The device makes no depth buffer of its own. Depth surfaces are SurfaceBuffer objects that
  // CommitTargets binds from m_pending.depthStencil.
  m_parameters.EnableAutoDepthStencil = FALSE;
  m_parameters.Flags = 0;
  // The back buffer follows the window or mode, while m_resWidth and m_resHeight size the main
  // render target. CopyToBackBuffer bridges the two.
  m_backBufferWidth = m_screenWidth;
  m_backBufferHeight = m_screenHeight;
  m_parameters.BackBufferWidth = static_cast<uint32_t>(m_screenWidth);
  m_parameters.BackBufferHeight = static_cast<uint32_t>(m_screenHeight);
  m_parameters.hDeviceWindow = MainWindow();
  if (!m_fullscreen) {
    m_parameters.FullScreen_RefreshRateInHz = 0;
    m_parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    m_parameters.Windowed = TRUE;
    if (HWND window = MainWindow()) {
      // The headless window has no frame: its client area is the whole window.
      SetWindowPos(window, nullptr, 0, 0, m_screenWidth, m_screenHeight, SWP_NOZORDER);
      UpdateWindow(window);
      ShowWindow(window, SW_SHOW);
    }
  } else {
    // Zero, when the mode lists no rate up to 85, asks Direct3D for the default rate.
    m_parameters.FullScreen_RefreshRateInHz = static_cast<uint32_t>(GetMaxRefreshRate(m_screenWidth, m_screenHeight));
    m_parameters.Windowed = FALSE;
    static const uint32_t kIntervals[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_ONE,
                                          D3DPRESENT_INTERVAL_TWO};
    // The vsync mode is an index here and must be 0, 1 or 2. It counts in full screen; the window
    // branch presents at once.
    m_parameters.PresentationInterval = kIntervals[m_vsyncMode];
  }
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) platform->SetSystemKeysSuppressed(m_fullscreen != 0);

  m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_caps);
  if (!m_softwareVertexProcessing && m_caps.VertexShaderVersion > 0xFFFE0100u)
    FormLogLine("[Gfx]Creating hardware vertex processing device (adapter = %i, deviceType = %i)\n", 0,
                static_cast<int>(D3DDEVTYPE_HAL));
  else
    FormLogLine("[Gfx]Creating software vertex processing device\n");
  // A pure device does not answer queries for most of its state. m_committed and the m_bound
  // fields are therefore the record of what it holds, and code that sets state behind their back
  // must also correct them.
  if (FAILED(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, MainWindow(),
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &m_parameters,
                                 &m_device)))
    m_device = nullptr;
}

void GfxDx9::CreateVertexDeclarations() {
  for (int format = 0; format < kGfxVertexFormatCount; ++format) {
    // The declarations are made again after each reset, because ReleaseDeviceObjects frees them.
    // One that fails stays null, and CommitStates then sets a null declaration for that format.
    const std::vector<D3DVERTEXELEMENT9> elements = DeclarationOf(format);
    if (FAILED(m_device->CreateVertexDeclaration(elements.data(), &m_declarations[format])))
      m_declarations[format] = nullptr;
  }
}

bool GfxDx9::IsTextureFormatSupported(uint32_t format, DWORD usage) const {
  // Asks whether the format works as a texture beside an X8R8G8B8 display. Usage 0 means plain
  // sampling; D3DUSAGE_DEPTHSTENCIL asks whether a depth buffer of this format can also be a
  // texture.
  return SUCCEEDED(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE,
                                            static_cast<D3DFORMAT>(format)));
}

// --- Device objects --------------------------------------------------------------

void GfxDx9::RestoreDeviceObjects() {
  // The counterpart of ReleaseDeviceObjects, run by the constructor and after a successful Reset.
  // With the objects already in place it does nothing, so it cannot create them twice.
  if (!m_objectsReleased || !m_device) return;
  // These kinds must match the list in ReleaseDeviceObjects. A kind released there but missing
  // here would have no device texture after a reset.
  static const int kRestoredKinds[] = {5, 3, 2};
  for (int kind : kRestoredKinds)
    for (TextureBuffer* texture : m_textures[kind]) texture->RestoreAfterReset();
  for (SurfaceBuffer* surface : m_surfaces) surface->CreateDeviceSurface();
  for (VertexBuffer* buffer : m_vertexBuffers) static_cast<VertexBuffer_Dx9*>(buffer)->RestoreDeviceBuffers();
  for (IndexBuffer* buffer : m_indexBuffers) static_cast<IndexBuffer_Dx9*>(buffer)->RestoreDeviceBuffer();
  CreateVertexDeclarations();
  // The query is optional: IssueFrameSync and WaitFrameSync test for null and then skip the wait.
  if (FAILED(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &m_frameSyncQuery))) {
    m_frameSyncQuery = nullptr;
    FormLogLine("NOTE: Could not create a frameSync query\n");
  }
  for (GfxQuery* query : m_queries) static_cast<GfxQueryDx9*>(query)->CreateDeviceQuery();
  // A new or reset device has its back buffer as target 0, so it is fetched here, before the main
  // render target takes that place. GetRenderTarget adds a reference, which ReleaseDeviceObjects
  // gives back; Reset fails while it is held.
  if (SUCCEEDED(m_device->GetRenderTarget(0, &m_backBuffer))) {
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    m_device->Present(nullptr, nullptr, nullptr, nullptr);
    // With D3DSWAPEFFECT_DISCARD the back buffer's content is undefined after Present, so the
    // black fill is repeated.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  } else {
    m_backBuffer = nullptr;
  }
  // Made anew at each restore rather than resized, which is how a changed m_resWidth or
  // m_resHeight takes effect.
  m_mainRenderTarget = new SurfaceBufferDx9(m_resWidth, m_resHeight, D3DFMT_X8R8G8B8, 0, false);
  FillConstantCaches(0xCD);
  SetDefaultDeviceStates();
  // Cleared last. From here ReleaseDeviceObjects has work to do again and a second restore returns
  // early.
  m_objectsReleased = 0;
}

// The states set directly here lie outside the packed words that the commit functions compare.
// Reset puts them back to Direct3D's defaults, so they must be sent again each time. The tracked
// states follow through the forced ApplyStates at the end.
void GfxDx9::SetDefaultDeviceStates() {
  m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  // Disabling stage 1 ends the texture stage chain, so stage 0 alone, texture times diffuse,
  // decides the result.
  m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  m_device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  m_device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  m_device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  m_device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  m_device->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
  m_device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  m_device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  // Capped at 4: a card that offers 16 gets 4, one that offers 2 keeps 2.
  const DWORD anisotropy = std::min<DWORD>(m_caps.MaxAnisotropy, 4);
  for (DWORD sampler = 0; sampler < kD3DSamplerCount; ++sampler)
    m_device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, anisotropy);
  D3DMATERIAL9 material = {};
  material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  m_device->SetMaterial(&material);
  // Null stands for the main render target, which PendingTarget0Surface puts in its place. Width
  // and height of the default viewport are not set here, since CommitTargets reads them from the
  // surface it binds.
  m_pending.renderTargets[0] = nullptr;
  m_defaultViewport.X = m_defaultViewport.Y = 0;
  m_defaultViewport.MinZ = 0.0f;
  m_defaultViewport.MaxZ = 1.0f;
  RestoreRenderStates();
  // With the fixed function on, the commit below uses the built-in shaders and passes over
  // whatever user shaders are pending.
  m_fixedFunction.SetUseFixedFunctionVS(true);
  m_fixedFunction.SetUseFixedFunctionPS(true);
  m_boundVertexShader = m_boundPixelShader = kInvalidShader;
  ApplyStates(true);
}

// Frees what Reset does not tolerate: it fails while default-pool resources, state queries or back
// buffer references are alive. Calling it again before a restore does nothing.
void GfxDx9::ReleaseDeviceObjects() {
  if (m_objectsReleased) return;
  // Called first, while the device objects still exist, so that the callback's owner can let go of
  // them.
  if (m_deviceReleaseCallback) m_deviceReleaseCallback();
  // Targets and textures are unbound on the device before they are released, because a bound
  // resource is kept alive by the device. A null target 0 puts the main render target in its
  // place.
  m_pending.renderTargets[0] = m_pending.renderTargets[1] = nullptr;
  for (GfxSamplerState& sampler : m_pending.samplers) sampler.texture = nullptr;
  m_pending.dirty = 1;
  ApplyStates(false);
  static const int kReleasedKinds[] = {5, 3, 2};
  for (int kind : kReleasedKinds)
    for (TextureBuffer* texture : m_textures[kind]) texture->ReleaseForReset();
  for (SurfaceBuffer* surface : m_surfaces) surface->ReleaseDeviceSurface();
  if (m_frameSyncQuery) m_frameSyncQuery->Release();
  m_frameSyncQuery = nullptr;
  // The query that was waited on is gone, so a later WaitFrameSync must not expect an answer from
  // it.
  m_frameSyncIssued = 0;
  for (VertexBuffer* buffer : m_vertexBuffers) static_cast<VertexBuffer_Dx9*>(buffer)->ReleaseDeviceBuffers();
  for (IndexBuffer* buffer : m_indexBuffers) static_cast<IndexBuffer_Dx9*>(buffer)->ReleaseDeviceBuffer();
  for (IDirect3DVertexDeclaration9*& declaration : m_declarations) {
    if (declaration) declaration->Release();
    declaration = nullptr;
  }
  for (GfxQuery* query : m_queries) static_cast<GfxQueryDx9*>(query)->ReleaseDeviceQuery();
  if (m_backBuffer) m_backBuffer->Release();
  m_backBuffer = nullptr;
  delete m_mainRenderTarget;
  m_mainRenderTarget = nullptr;
  // The device no longer holds what the committed copy says.
  m_committed.Invalidate(m_pending);
  // Cleared along with the committed copy. A new buffer may get the address of a freed one, and a
  // stale pointer here would then make CommitStates skip binding it.
  m_boundStreams[0] = m_boundStreams[1] = nullptr;
  m_boundIndices = nullptr;
  m_objectsReleased = 1;
}

// Needs everything released and m_parameters complete. When Reset fails, m_objectsReleased stays
// set and nothing is restored, so the call can be repeated later.
bool GfxDx9::ResetDevice() {
  if (FAILED(m_device->Reset(&m_parameters))) return false;
  RestoreDeviceObjects();
  m_deviceLost = 0;
  FormLogLine("[gfx]Device reset successful\n");
  return true;
}

// True means that drawing can go on. A lost device cannot be reset yet, so the caller has to ask
// again later. Once Direct3D reports that it may be reset, that happens here; if it fails, the
// next call tries again and its release step returns early.
bool GfxDx9::CheckDevice() {
  const HRESULT level = m_device->TestCooperativeLevel();
  if (level == D3DERR_DEVICELOST) {
    FormLogLine("device is currently lost.. wait til we get it back..\n");
    m_deviceLost = 1;
    return false;
  }
  if (level == D3DERR_DEVICENOTRESET) {
    ReleaseDeviceObjects();
    return ResetDevice();
  }
  return true;
}

void GfxDx9::RemoveBeforeResetCallback(Callback callback) {
  // Goes backwards so that Erase shifts only entries already looked at. A callback added twice
  // loses both entries.
  for (int i = m_beforeReset.Count() - 1; i >= 0; --i) {
    if (m_beforeReset[i] == callback) m_beforeReset.Erase(i);
  }
}

void GfxDx9::RunBeforeResetCallbacks() {
  for (Callback callback : m_beforeReset) callback();
}

void GfxDx9::RunAfterResetCallbacks() {
  for (Callback callback : m_afterReset) callback();
}

// The shared end of the mode changes, called once sizes and m_parameters are final. The before
// callbacks run with the objects already released and the after callbacks once the reset has been
// tried. CheckDevice resets without these two lists.
void GfxDx9::ResetAfterModeChange() {
  ReleaseDeviceObjects();
  RunBeforeResetCallbacks();
  ResetDevice();
  RunAfterResetCallbacks();
}

// --- Display modes ---------------------------------------------------------------

int GfxDx9::GetMaxRefreshRate(int w, int h) const {
  // Rates above 85 are passed over, so a size listed at 60, 75 and 100 gives 75. Zero means that
  // no listed mode fits, which ToggleFullscreen takes as unsupported.
  int best = 0;
  const uint32_t count = m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  for (uint32_t i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode;
    if (FAILED(m_d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode))) continue;
    if (static_cast<int>(mode.Width) != w || static_cast<int>(mode.Height) != h) continue;
    const int rate = static_cast<int>(mode.RefreshRate);
    if (rate <= 85 && rate > best) best = rate;
  }
  return best;
}

void GfxDx9::FindClosestDisplayMode(int w, int h, int* outW, int* outH) const {
  // With no listed mode the outputs stay at the wanted size set below.
  int bestDistance = INT_MAX;
  *outW = w;
  *outH = h;
  const uint32_t count = m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  for (uint32_t i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode;
    if (FAILED(m_d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode))) continue;
    // The distance is the width difference plus the height difference. For 1920x1080, a 1920x1200
    // mode is 120 away and 1680x1050 is 270 away, so the first wins. The strict comparison below
    // keeps the earlier mode on a tie.
    const int distance = abs(static_cast<int>(mode.Width) - w) + abs(static_cast<int>(mode.Height) - h);
    if (distance < bestDistance) {
      bestDistance = distance;
      *outW = static_cast<int>(mode.Width);
      *outH = static_cast<int>(mode.Height);
    }
  }
}

// Prefers modes of the monitor's shape: the smallest width of at least w, then the smallest height
// at that width. On a 1920x1080 monitor a request for 1300x730 skips 1280x720 and takes 1366x768.
// Without a mode of that shape, any shape will do, and there h also counts as a minimum. An output
// stays INT_MAX when nothing fits.
void GfxDx9::FindDisplayModeForAspect(int w, int h, int* outW, int* outH) const {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoA(m_d3d->GetAdapterMonitor(0), &monitor);
  const float aspect = static_cast<float>(monitor.rcMonitor.right - monitor.rcMonitor.left) /
                       static_cast<float>(monitor.rcMonitor.bottom - monitor.rcMonitor.top);
  std::vector<D3DDISPLAYMODE> modes;
  const uint32_t count = m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  for (uint32_t i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode;
    if (SUCCEEDED(m_d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode))) modes.push_back(mode);
  }
  auto matches = [aspect](const D3DDISPLAYMODE& m) {
    // The tolerance lets in modes that are 16:9 after rounding: 1366x768 is 1.7786 against 1.7778.
    // A 16:10 mode at 1.6 stays out.
    return fabsf(aspect - static_cast<float>(m.Width) / static_cast<float>(m.Height)) <= 0.01f;
  };
  int width = INT_MAX, height = INT_MAX;
  for (const D3DDISPLAYMODE& m : modes)
    if (matches(m) && static_cast<int>(m.Width) >= w) width = std::min(width, static_cast<int>(m.Width));
  if (width != INT_MAX) {
    for (const D3DDISPLAYMODE& m : modes)
      if (matches(m) && static_cast<int>(m.Width) == width) height = std::min(height, static_cast<int>(m.Height));
  } else {
    for (const D3DDISPLAYMODE& m : modes)
      if (static_cast<int>(m.Width) >= w) width = std::min(width, static_cast<int>(m.Width));
    for (const D3DDISPLAYMODE& m : modes)
      if (static_cast<int>(m.Width) == width && static_cast<int>(m.Height) >= h)
        height = std::min(height, static_cast<int>(m.Height));
  }
  *outW = width;
  *outH = height;
}

// --- Mode changes ----------------------------------------------------------------

bool GfxDx9::ToggleFullscreen() {
  // The tests that can refuse the change come before m_fullscreen is flipped, so a false return
  // leaves the mode and m_parameters as they were. After the flip, the order is sizes, window,
  // then reset.
  FormLogLine("[gfx]Toggling fullscreen mode\n");
  int modeW, modeH;
  FindDisplayModeForAspect(m_requestedWidth, m_requestedHeight, &modeW, &modeH);
  const int refresh = GetMaxRefreshRate(modeW, modeH);
  // Gives the way back to a window a size even when the program started in full screen. In that
  // case it is the mode's size, which the constructor stored in m_screenWidth.
  if (!m_windowSizeRemembered) {
    m_windowWidth = m_screenWidth;
    m_windowHeight = m_screenHeight;
    m_windowSizeRemembered = true;
  }
  // No refresh rate means that no mode was found; the INT_MAX sizes from FindDisplayModeForAspect
  // end here too.
  if (!m_fullscreen && refresh == 0) {
    FormWarning("Gfx", "Fullscreen in %ix%i is not supported on your graphics card!", m_requestedWidth,
                m_requestedHeight);
    return false;
  }
  if (m_fullscreen) {
    D3DDISPLAYMODE current;
    const HRESULT result = m_d3d->GetAdapterDisplayMode(0, &current);
    if (FAILED(result)) {
      char text[128];
      snprintf(text, sizeof(text), "Couldn't get current display mode. %s. ", "D3DERR_NOTAVAILABLE");
      MessageBoxA(nullptr, text, "Direct3D problem", 0);
      return false;
    }
  }
  m_fullscreen = !m_fullscreen;
  m_parameters.Windowed = m_fullscreen ? FALSE : TRUE;
  m_parameters.hDeviceWindow = MainWindow();
  HWND window = MainWindow();
  if (m_fullscreen) {
    // The picture keeps the requested size while the back buffer takes the mode's, and
    // GetViewportOffset centres one in the other.
    m_resWidth = m_requestedWidth;
    m_resHeight = m_requestedHeight;
    m_backBufferWidth = modeW;
    m_backBufferHeight = modeH;
    m_parameters.FullScreen_RefreshRateInHz = static_cast<uint32_t>(refresh);
    // Saved at each switch, because SetWindowSize may have changed the window since the first
    // time. It ignores calls in full screen, so these values hold until the switch back.
    m_windowWidth = m_screenWidth;
    m_windowHeight = m_screenHeight;
    if (window) SetWindowPos(window, HWND_TOPMOST, 0, 0, m_resWidth, m_resHeight, SWP_SHOWWINDOW);
  } else {
    m_parameters.FullScreen_RefreshRateInHz = 0;
    // Ends the topmost state alone; position and size are left to ApplyWindowRect below, which
    // runs when returning to a window.
    if (window) SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_screenWidth = m_windowWidth;
    m_screenHeight = m_windowHeight;
    m_resWidth = m_resolutionIsScreenSize ? m_screenWidth : m_requestedWidth;
    m_resHeight = m_resolutionIsScreenSize ? m_screenHeight : m_requestedHeight;
    m_backBufferWidth = m_screenWidth;
    m_backBufferHeight = m_screenHeight;
  }
  m_parameters.BackBufferWidth = static_cast<uint32_t>(m_backBufferWidth);
  m_parameters.BackBufferHeight = static_cast<uint32_t>(m_backBufferHeight);
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) {
    platform->SetSystemKeysSuppressed(m_fullscreen != 0);
    if (!m_fullscreen) platform->ApplyWindowRect();
    platform->SetWindowSize(m_resWidth, m_resHeight);
  }
  // Comes last because Reset reads m_parameters and RestoreDeviceObjects makes the main render
  // target from m_resWidth and m_resHeight.
  ResetAfterModeChange();
  return true;
}

// Changes the picture's resolution, not the window. A 1280x720 window whose resolution is not tied
// to it, asked for 1920x1080, draws at 1920x1080 and has CopyToBackBuffer scale it by two thirds.
// The request is kept for later switches between window and full screen.
void GfxDx9::SetScreenSize(int w, int h) {
  m_requestedWidth = w;
  m_requestedHeight = h;
  if (m_fullscreen) {
    m_resWidth = w;
    m_resHeight = h;
    FindDisplayModeForAspect(w, h, &m_backBufferWidth, &m_backBufferHeight);
    m_parameters.FullScreen_RefreshRateInHz =
        static_cast<uint32_t>(GetMaxRefreshRate(m_backBufferWidth, m_backBufferHeight));
    m_parameters.BackBufferWidth = static_cast<uint32_t>(m_backBufferWidth);
    m_parameters.BackBufferHeight = static_cast<uint32_t>(m_backBufferHeight);
  } else {
    m_backBufferWidth = m_screenWidth;
    m_backBufferHeight = m_screenHeight;
    m_resWidth = m_resolutionIsScreenSize ? m_screenWidth : w;
    m_resHeight = m_resolutionIsScreenSize ? m_screenHeight : h;
    m_aspectRatio = static_cast<float>(m_resWidth) / static_cast<float>(m_resHeight);
  }
  ResetAfterModeChange();
}

void GfxDx9::SetWindowSize(int w, int h) {
  // A change of size costs a full device reset, so a call that repeats the current size stops
  // here.
  if (m_fullscreen || (w == m_screenWidth && h == m_screenHeight)) return;
  // The floor of 4 covers a window shrunk to nothing: with the resolution tied to the window, a
  // height of 0 would reach the aspect division below.
  m_screenWidth = std::max(w, 4);
  m_screenHeight = std::max(h, 4);
  m_backBufferWidth = m_screenWidth;
  m_backBufferHeight = m_screenHeight;
  m_parameters.BackBufferWidth = static_cast<uint32_t>(m_screenWidth);
  m_parameters.BackBufferHeight = static_cast<uint32_t>(m_screenHeight);
  m_resWidth = m_resolutionIsScreenSize ? m_screenWidth : m_requestedWidth;
  m_resHeight = m_resolutionIsScreenSize ? m_screenHeight : m_requestedHeight;
  m_aspectRatio = static_cast<float>(m_resWidth) / static_cast<float>(m_resHeight);
  ResetAfterModeChange();
}

// --- Letterbox -------------------------------------------------------------------

void GfxDx9::GetViewportSize(int* w, int* h) const {
  // Full screen without stretching shows the picture pixel for pixel.
  if (m_fullscreen && !m_stretch) {
    *w = m_resWidth;
    *h = m_resHeight;
  } else if (!m_fullscreen && m_resolutionIsScreenSize) {
    *w = m_screenWidth;
    *h = m_screenHeight;
  } else {
    // The smaller ratio keeps the whole picture inside the back buffer. For 1280x720 in 1920x1200
    // the ratios are 1.667 and 1.5, so the picture becomes 1920x1080.
    const float s = std::min(static_cast<float>(m_backBufferHeight) / static_cast<float>(m_resHeight),
                             static_cast<float>(m_backBufferWidth) / static_cast<float>(m_resWidth));
    *w = static_cast<int>(static_cast<float>(m_resWidth) * s);
    *h = static_cast<int>(static_cast<float>(m_resHeight) * s);
  }
}

// Splits the space left over evenly between both sides. The 1920x1080 picture in a 1920x1200 back
// buffer starts at 0, 60.
void GfxDx9::GetViewportOffset(int* x, int* y) const {
  if (!m_fullscreen && m_resolutionIsScreenSize) {
    *x = *y = 0;
    return;
  }
  int w, h;
  GetViewportSize(&w, &h);
  *x = (m_backBufferWidth - w) / 2;
  *y = (m_backBufferHeight - h) / 2;
}

// --- Frames ----------------------------------------------------------------------

bool GfxDx9::BeginScene() {
  Gfx::BeginScene();
  return SUCCEEDED(m_device->BeginScene());
}

// The source is the main render target, whatever target is pending. After a failed restore one of
// the surfaces may be missing, and the frame is then not copied.
void GfxDx9::CopyToBackBuffer() {
  if (!m_backBuffer || !m_mainRenderTarget || !m_mainRenderTarget->GetDeviceSurface()) return;
  int x, y, w, h;
  GetViewportOffset(&x, &y);
  GetViewportSize(&w, &h);
  const RECT dest = {x, y, x + w, y + h};
  // The black fill shows only in the bars round a letterboxed picture; a
  // picture covering the whole back buffer overwrites every pixel of it.
  const bool covers = x <= 0 && y <= 0 && x + w >= m_backBufferWidth && y + h >= m_backBufferHeight;
  if (!covers) m_device->ColorFill(m_backBuffer, nullptr, 0);
  // Full screen without stretching copies at the same size, so no filter is needed. The other
  // cases may scale, and linear filtering smooths that.
  const DWORD filter = (!m_fullscreen || m_stretch) ? D3DTEXF_LINEAR : D3DTEXF_NONE;
  m_device->StretchRect(m_mainRenderTarget->GetDeviceSurface(), nullptr, m_backBuffer, &dest, filter);
}

// The copy comes first so that the back buffer holds the finished picture by the time Present is
// called. A failure is logged and passed on.
HRESULT GfxDx9::EndScene() {
  CopyToBackBuffer();
  const HRESULT result = m_device->EndScene();
  if (FAILED(result)) FormLogLine("WARNING: GfxDx9::EndScene() failed\n");
  return result;
}

// Only notes the loss. Recovery is CheckDevice's work, and ResetDevice clears the flag.
HRESULT GfxDx9::Present() {
  const HRESULT result = m_device->Present(nullptr, nullptr, nullptr, nullptr);
  if (result == D3DERR_DEVICELOST) m_deviceLost = 1;
  return result;
}

// Puts a marker behind the commands sent so far. WaitFrameSync returns once the graphics card has
// reached it, which limits how far the processor runs ahead.
void GfxDx9::IssueFrameSync() {
  if (!m_frameSyncQuery) return;
  m_frameSyncQuery->Issue(D3DISSUE_END);
  m_frameSyncIssued = 1;
}

void GfxDx9::WaitFrameSync() {
  if (m_frameSyncQuery && m_frameSyncIssued) {
    BOOL done = FALSE;
    // The flush flag makes sure the marker has really been sent to the card; without it this loop
    // could wait for commands still queued here. Errors such as a lost device end the loop, since
    // it goes on for D3D_S_FALSE alone.
    while (m_frameSyncQuery->GetData(&done, sizeof(done), D3DGETDATA_FLUSH) == D3D_S_FALSE) {
    }
  }
  m_frameSyncIssued = 0;
}

// Must be paired with EndEvent, which leaves the stage entered here. The stage is entered whether
// or not a listener is there.
void GfxDx9::BeginEvent(const char* name, const float* rgba) {
  // Where a stuck frame is, for the stop watchdog.
  EnterFrameStage(name);
  // The marker is widened only for a listener (the call recorder, the frame
  // profile); a run has none, and a frame passes hundreds of markers.
  if (!D3DPERF_GetStatus()) return;
  // Room for 256 characters and the terminator; a longer name is cut off and a null one gives an
  // empty marker. The cast through uint8_t keeps bytes above 127 from being sign-extended: 0xE9
  // becomes 0x00E9, not 0xFFE9.
  wchar_t wide[257];
  int n = 0;
  for (; name && name[n] && n < 256; ++n) wide[n] = static_cast<wchar_t>(static_cast<uint8_t>(name[n]));
  wide[n] = 0;
  D3DPERF_BeginEvent(GfxPackColour(rgba), wide);
}

void GfxDx9::EndEvent() {
  LeaveFrameStage();
  if (D3DPERF_GetStatus()) D3DPERF_EndEvent();
}

// --- Constants -------------------------------------------------------------------

void GfxDx9::SendPixelConstants(int reg, const float* data, int count) {
  // The count is in registers of four floats, so data must hold 4 * count values. The same goes
  // for the vertex constants below.
  m_device->SetPixelShaderConstantF(static_cast<uint32_t>(reg), data, static_cast<uint32_t>(count));
}

void GfxDx9::SendVertexConstants(int reg, const float* data, int count) {
  m_device->SetVertexShaderConstantF(static_cast<uint32_t>(reg), data, static_cast<uint32_t>(count));
}

void GfxDx9::SetVertexShaderBoolConstant(int reg, bool value) {
  // Direct3D reads a four-byte BOOL, so the address of the one-byte bool could not be passed.
  const BOOL bit = value ? TRUE : FALSE;
  m_device->SetVertexShaderConstantB(static_cast<uint32_t>(reg), &bit, 1);
}

void GfxDx9::SetPixelShaderBoolConstant(int reg, bool value) {
  const BOOL bit = value ? TRUE : FALSE;
  m_device->SetPixelShaderConstantB(static_cast<uint32_t>(reg), &bit, 1);
}

// Uploads the first three columns of each matrix, one column to a register. The fourth is not
// sent, so the matrices must be affine for the shader to get the full transform.
void GfxDx9::SetSkinningMatrices(const Matrix44* matrices, int count) {
  // The register block holds 70 matrices; more would run past it.
  count = std::min(std::max(count, 0), kMaxSkinningMatrices);
  float block[kMaxSkinningMatrices * 12];
  for (int i = 0; i < count; ++i) {
    const Matrix44& m = matrices[i];
    // Transposes while copying: for matrix 2, column 1, row 3 the slot is 24 + 4 + 3 = 31, the
    // last float of that matrix's second register.
    for (int column = 0; column < 3; ++column)
      for (int row = 0; row < 4; ++row) block[12 * i + 4 * column + row] = m.At(row, column);
  }
  // Three registers a matrix. An empty or negative count sends nothing and leaves the old matrices
  // in place.
  if (count > 0) SetVertexShaderConstants(kSkinningRegister, block, count * 3);
}

// --- Commit ----------------------------------------------------------------------

IDirect3DSurface9* GfxDx9::DeviceSurfaceOf(SurfaceBuffer* surface) const {
  // Null passes through on purpose: for target 1 and the depth surface, a null device surface
  // unbinds the slot.
  return surface ? static_cast<SurfaceBufferDx9*>(surface)->GetDeviceSurface() : nullptr;
}

// Direct3D 9 does not accept an empty target 0, so a null target, or one without a device surface,
// falls back to the main render target. The result can still be null while that one has no
// surface.
IDirect3DSurface9* GfxDx9::PendingTarget0Surface() const {
  IDirect3DSurface9* surface = DeviceSurfaceOf(m_pending.renderTargets[0]);
  return surface ? surface : DeviceSurfaceOf(m_mainRenderTarget);
}

// Brings the device in line with m_pending by sending the fields that differ from m_committed, and
// updates m_committed field by field as it goes. A state set on the device by other means must be
// mirrored there, or a later commit will wrongly skip it.
void GfxDx9::CommitStates() {
  GfxRenderState& p = m_pending;
  GfxRenderState& c = m_committed;
  // An invalidated committed copy (forced commit, or after a release) is
  // marked dirty: then every state is sent, whatever the device held.
  m_forcedCommit = c.dirty != 0;
  // Makes CommitFixedFunction send its shaders again too, since it compares with these two
  // pointers.
  if (m_forcedCommit) m_boundVertexShader = m_boundPixelShader = kInvalidShader;
  // While the fixed function is on, user shaders wait in m_pending and CommitFixedFunction chooses
  // the shader instead.
  if (!m_fixedFunction.useVS && p.vertexShader != c.vertexShader) {
    IDirect3DVertexShader9* shader = p.vertexShader ? p.vertexShader->GetDeviceVertexShader() : nullptr;
    m_device->SetVertexShader(shader);
    m_boundVertexShader = shader;
    c.vertexShader = p.vertexShader;
    CountChange(GfxStatistics::VERTEX_SHADER_CHANGES);
  }
  if (!m_fixedFunction.usePS && p.pixelShader != c.pixelShader) {
    IDirect3DPixelShader9* shader = p.pixelShader ? p.pixelShader->GetDevicePixelShader() : nullptr;
    m_device->SetPixelShader(shader);
    m_boundPixelShader = shader;
    c.pixelShader = p.pixelShader;
    CountChange(GfxStatistics::PIXEL_SHADER_CHANGES);
  }
  for (int stream = 0; stream < 2; ++stream) {
    VertexBuffer_Dx9* buffer = static_cast<VertexBuffer_Dx9*>(p.vertexStreams[stream]);
    IDirect3DVertexBuffer9* deviceBuffer = buffer ? buffer->GetDeviceBuffer() : nullptr;
    // The same buffer may stand for another device buffer now (double
    // buffering, or bound while locked): compare what the device holds.
    if (p.vertexStreams[stream] == c.vertexStreams[stream] && deviceBuffer == m_boundStreams[stream]) continue;
    m_device->SetStreamSource(static_cast<uint32_t>(stream), deviceBuffer, 0,
                              buffer ? static_cast<uint32_t>(buffer->GetStride()) : 0);
    m_boundStreams[stream] = deviceBuffer;
    c.vertexStreams[stream] = p.vertexStreams[stream];
    CountChange(GfxStatistics::STREAM_CHANGES);
  }
  IndexBuffer_Dx9* indices = static_cast<IndexBuffer_Dx9*>(p.indexBuffer);
  IDirect3DIndexBuffer9* deviceIndices = indices ? indices->GetDeviceBuffer() : nullptr;
  if (p.indexBuffer != c.indexBuffer || deviceIndices != m_boundIndices) {
    m_device->SetIndices(deviceIndices);
    m_boundIndices = deviceIndices;
    c.indexBuffer = p.indexBuffer;
    CountChange(GfxStatistics::INDEX_CHANGES);
  }
  if (p.vertexFormat != c.vertexFormat) {
    // Guards the array lookup: a format outside the table sets a null declaration.
    const bool known = p.vertexFormat >= 0 && p.vertexFormat < kGfxVertexFormatCount;
    m_device->SetVertexDeclaration(known ? m_declarations[p.vertexFormat] : nullptr);
    c.vertexFormat = p.vertexFormat;
    CountChange(GfxStatistics::DECLARATION_CHANGES);
  }
  CommitSamplers();
  CommitTargets();
  CommitStencil();
  CommitWordsAB();
  if (p.slopeScaleDepthBias != c.slopeScaleDepthBias) {
    DWORD bits;
    // Direct3D takes float states as raw bits in a DWORD, so 1.0 must arrive as 0x3F800000. A cast
    // would convert the value to 1.
    memcpy(&bits, &p.slopeScaleDepthBias, 4);
    m_device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, bits);
    c.slopeScaleDepthBias = p.slopeScaleDepthBias;
  }
  if (p.depthBias != c.depthBias) {
    DWORD bits;
    memcpy(&bits, &p.depthBias, 4);
    m_device->SetRenderState(D3DRS_DEPTHBIAS, bits);
    c.depthBias = p.depthBias;
  }
  p.dirty = 0;
  c.dirty = 0;
  CommitFixedFunction();
}

void GfxDx9::CommitSamplers() {
  for (int i = 0; i < 16; ++i) {
    GfxSamplerState& p = m_pending.samplers[i];
    GfxSamplerState& c = m_committed.samplers[i];
    // The state word holds the filter in bits 0 to 7, wrapping for U, V and W in bits 8 to 10, and
    // linear mip filtering in bit 11. 0x0B01 thus means linear filtering, U and V wrapped, W
    // clamped and linear mips. A forced commit sends what Invalidate left different.
    if (p.state == c.state && p.texture == c.texture) continue;
    const DWORD sampler = static_cast<DWORD>(i);
    if (p.texture != c.texture) {
      m_device->SetTexture(sampler, p.texture ? p.texture->GetDeviceTexture() : nullptr);
      CountChange(GfxStatistics::TEXTURE_CHANGES);
    }
    const int newFilter = static_cast<int8_t>(p.state & 0xFF);
    const int oldFilter = static_cast<int8_t>(c.state & 0xFF);
    if (newFilter != oldFilter) {
      m_device->SetSamplerState(sampler, D3DSAMP_MINFILTER, FilterOf(newFilter));
      // Magnification has no anisotropic setting here: index 2 is lowered to 1, linear. A change
      // from linear to anisotropic therefore sends the minification filter alone. Because two
      // indices share one value, a forced commit sends it without relying on the comparison.
      const DWORD newMag = FilterOf(std::min(newFilter, 1));
      const DWORD oldMag = FilterOf(std::min(oldFilter, 1));
      if (newMag != oldMag || m_forcedCommit) m_device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, newMag);
    }
    static const D3DSAMPLERSTATETYPE kAddress[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
    for (int axis = 0; axis < 3; ++axis) {
      const uint32_t bit = 1u << (8 + axis);
      if ((p.state ^ c.state) & bit)
        m_device->SetSamplerState(sampler, kAddress[axis], (p.state & bit) ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
    }
    if ((p.state ^ c.state) & (1u << 11))
      m_device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, (p.state & (1u << 11)) ? D3DTEXF_LINEAR : D3DTEXF_NONE);
    c = p;
  }
}

void GfxDx9::CommitTargets() {
  GfxRenderState& p = m_pending;
  GfxRenderState& c = m_committed;
  const bool target0Changed = p.renderTargets[0] != c.renderTargets[0];
  if (target0Changed) {
    IDirect3DSurface9* surface = PendingTarget0Surface();
    // The default viewport follows the bound surface and serves others as the size of the target:
    // ClearDepthTarget and ResolveToTexture read it.
    if (surface) {
      m_device->SetRenderTarget(0, surface);
      m_defaultViewport.Width = surface->GetWidth();
      m_defaultViewport.Height = surface->GetHeight();
    }
    c.renderTargets[0] = p.renderTargets[0];
  }
  if (p.renderTargets[1] != c.renderTargets[1]) {
    m_device->SetRenderTarget(1, DeviceSurfaceOf(p.renderTargets[1]));
    c.renderTargets[1] = p.renderTargets[1];
  }
  if (p.depthStencil != c.depthStencil) {
    m_device->SetDepthStencilSurface(DeviceSurfaceOf(p.depthStencil));
    c.depthStencil = p.depthStencil;
  }
  // Compares the values as well as the pointer, because a caller may change the same GfxViewport
  // object between draws.
  const bool rectChanged =
      p.viewport && (p.viewport->x != m_committedViewportRect.x || p.viewport->y != m_committedViewportRect.y ||
                     p.viewport->width != m_committedViewportRect.width ||
                     p.viewport->height != m_committedViewportRect.height);
  // Direct3D resets the viewport when target 0 is set, so a new target needs it sent again even if
  // the rectangle is the same.
  if (target0Changed || p.viewport != c.viewport || rectChanged) {
    if (p.viewport) m_committedViewportRect = *p.viewport;
    D3DVIEWPORT9 viewport = m_defaultViewport;
    if (p.viewport) {
      // Keeps the rectangle inside the target, as Direct3D demands. On a 1280 wide target, x 1200
      // with width 200 becomes width 80. A negative x moves to 0 without shortening the width.
      const int32_t tw = static_cast<int32_t>(m_defaultViewport.Width), th = static_cast<int32_t>(m_defaultViewport.Height);
      const int32_t x = std::min(std::max(p.viewport->x, 0), tw);
      const int32_t y = std::min(std::max(p.viewport->y, 0), th);
      const int32_t w = std::min(std::max(p.viewport->width, 0), tw - x);
      const int32_t h = std::min(std::max(p.viewport->height, 0), th - y);
      viewport = {static_cast<DWORD>(x), static_cast<DWORD>(y), static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
    }
    m_device->SetViewport(&viewport);
    c.viewport = p.viewport;
  }
}

void GfxDx9::CommitStencil() {
  GfxRenderState& p = m_pending;
  GfxRenderState& c = m_committed;
  if (p.stencil1 == c.stencil1 && p.stencil2 == c.stencil2) return;
  struct Field {
    bool first;
    int shift;
    uint32_t mask;
    D3DRENDERSTATETYPE state;
  };
  // Maps bits of the two stencil words to render states; true picks stencil1. The values go out
  // untranslated, so they are Direct3D's own enum values. For example stencil1 = 0x02000501
  // enables stencil, leaves two-sided off, sets reference 5 and function 8, D3DCMP_ALWAYS.
  static const Field kFields[] = {
      {true, 0, 1, D3DRS_STENCILENABLE},         {true, 1, 1, D3DRS_TWOSIDEDSTENCILMODE},
      {true, 8, 0xFF, D3DRS_STENCILREF},         {true, 22, 0x1F, D3DRS_STENCILFUNC},
      {true, 27, 0x1F, D3DRS_STENCILFAIL},       {false, 17, 0x1F, D3DRS_CCW_STENCILFAIL},
      {false, 27, 0x1F, D3DRS_CCW_STENCILZFAIL}, {false, 2, 0x1F, D3DRS_STENCILPASS},
      {false, 7, 0x1F, D3DRS_STENCILZFAIL},      {false, 12, 0x1F, D3DRS_CCW_STENCILFUNC},
      {false, 22, 0x1F, D3DRS_CCW_STENCILPASS},
  };
  for (const Field& field : kFields) {
    const uint32_t next = Bits(field.first ? p.stencil1 : p.stencil2, field.shift, field.mask);
    const uint32_t previous = Bits(field.first ? c.stencil1 : c.stencil2, field.shift, field.mask);
    if (next != previous) m_device->SetRenderState(field.state, next);
  }
  c.stencil1 = p.stencil1;
  c.stencil2 = p.stencil2;
}

// Unpacks the two words that hold blending, alpha test, depth, culling and fill mode. Blend,
// compare and cull fields hold Direct3D's own enum values and go out unchanged. The positions here
// must agree with the setters that write the words.
void GfxDx9::CommitWordsAB() {
  GfxRenderState& p = m_pending;
  GfxRenderState& c = m_committed;
  if (p.wordA == c.wordA && p.wordB == c.wordB) return;
  auto changed = [](uint32_t a, uint32_t b, int shift, uint32_t mask) { return Bits(a, shift, mask) != Bits(b, shift, mask); };
  if (changed(p.wordA, c.wordA, 0, 0xF)) {
    const DWORD mask = Bits(p.wordA, 0, 0xF);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
    // Targets 1 to 3 have masks of their own, which are set to the same value where the card
    // supports them separately.
    if (m_independentWriteMasks) {
      m_device->SetRenderState(D3DRS_COLORWRITEENABLE1, mask);
      m_device->SetRenderState(D3DRS_COLORWRITEENABLE2, mask);
      m_device->SetRenderState(D3DRS_COLORWRITEENABLE3, mask);
    }
  }
  if (changed(p.wordB, c.wordB, 8, 1)) m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, Bits(p.wordB, 8, 1));
  // Repeats the byte in all four channels: 0x80 becomes 0x80808080.
  if (changed(p.wordB, c.wordB, 0, 0xFF)) m_device->SetRenderState(D3DRS_BLENDFACTOR, Bits(p.wordB, 0, 0xFF) * 0x01010101u);
  if (changed(p.wordB, c.wordB, 10, 0x3F)) m_device->SetRenderState(D3DRS_SRCBLEND, Bits(p.wordB, 10, 0x3F));
  if (changed(p.wordA, c.wordA, 24, 0x3F)) m_device->SetRenderState(D3DRS_DESTBLEND, Bits(p.wordA, 24, 0x3F));
  if (changed(p.wordB, c.wordB, 16, 7)) m_device->SetRenderState(D3DRS_BLENDOP, Bits(p.wordB, 16, 7));
  if (changed(p.wordB, c.wordB, 9, 1)) m_device->SetRenderState(D3DRS_ALPHATESTENABLE, Bits(p.wordB, 9, 1));
  if (changed(p.wordB, c.wordB, 19, 0x1F)) m_device->SetRenderState(D3DRS_ALPHAFUNC, Bits(p.wordB, 19, 0x1F));
  if (changed(p.wordA, c.wordA, 8, 0xFF)) m_device->SetRenderState(D3DRS_ALPHAREF, Bits(p.wordA, 8, 0xFF));
  // Depth mode 0 tests and writes, 1 turns the depth test off, and 2 tests without writing. On the
  // device these are the ZENABLE and ZWRITEENABLE pairs on/on, off/on and on/off. The branches
  // below send just the half that differs from the old mode, so going from 1 to 2 sends both and
  // from 0 to 2 one.
  const uint32_t n = Bits(p.wordA, 16, 7), cm = Bits(c.wordA, 16, 7);
  if (n != cm || m_forcedCommit) {
    if (m_forcedCommit || cm > 2) {
      // The device's depth state is unknown: send both.
      m_device->SetRenderState(D3DRS_ZENABLE, n != 1);
      m_device->SetRenderState(D3DRS_ZWRITEENABLE, n != 2);
    } else if (n == 0) {
      if (cm == 1) m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
      if (cm == 2) m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    } else if (n == 1) {
      m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
      if (cm == 2) m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    } else if (n == 2) {
      if (cm == 1) m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
      m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    }
  }
  if (changed(p.wordA, c.wordA, 19, 0x1F)) m_device->SetRenderState(D3DRS_ZFUNC, Bits(p.wordA, 19, 0x1F));
  if (changed(p.wordA, c.wordA, 4, 0xF)) m_device->SetRenderState(D3DRS_CULLMODE, Bits(p.wordA, 4, 0xF));
  const bool solid = Bits(p.wordA, 30, 3) != 0, wasSolid = Bits(c.wordA, 30, 3) != 0;
  // The two bits collapse to solid or not, so an invalidated word could look unchanged; the forced
  // test covers that.
  if (solid != wasSolid || m_forcedCommit)
    m_device->SetRenderState(D3DRS_FILLMODE, solid ? D3DFILL_SOLID : D3DFILL_WIREFRAME);
  c.wordA = p.wordA;
  c.wordB = p.wordB;
}

// Stands in for the fixed pipeline with built-in shaders. It runs at the end of each commit and
// passes its constants again every time, since world, colour and the scalars are not compared
// here.
void GfxDx9::CommitFixedFunction() {
  const GfxFixedFunctionState& f = m_fixedFunction;
  if (f.useVS) {
    IDirect3DVertexShader9* shader = m_fixedFunctionVS ? m_fixedFunctionVS->GetDeviceVertexShader() : nullptr;
    if (m_boundVertexShader != shader) {
      m_device->SetVertexShader(shader);
      m_boundVertexShader = shader;
    }
    // The next user shader must be sent again.
    m_committed.vertexShader = reinterpret_cast<ShaderBuffer*>(const_cast<void*>(kInvalidShader));
    const float scalars[4] = {0.0f, f.vertexScalarY, f.vertexScalarZ, 0.0f};
    SetVertexShaderConstant(4, scalars);
    const float offset[4] = {f.textureOffset[0], f.textureOffset[1], 0.0f, 0.0f};
    SetVertexShaderConstant(kFixedFunctionTextureOffsetRegister, offset);
    // Format 0 has positions already in screen space, so they pass through unchanged. For the rest
    // the world matrix comes first in the product, the order for row vectors. The four rows take
    // registers 0 to 3, just below the scalars in 4.
    const Matrix44 transform = m_pending.vertexFormat == 0 ? Matrix44::Identity() : f.world * f.viewProjection;
    SetVertexShaderConstants(0, transform.m, 4);
  }
  if (f.usePS) {
    // Chosen at each commit from the texture pending in sampler 0, so binding or clearing that
    // texture switches the shader without a call of its own.
    ShaderBuffer* chosen = m_pending.samplers[0].texture ? m_fixedFunctionPSTexturing : m_fixedFunctionPS;
    IDirect3DPixelShader9* shader = chosen ? chosen->GetDevicePixelShader() : nullptr;
    if (m_boundPixelShader != shader) {
      m_device->SetPixelShader(shader);
      m_boundPixelShader = shader;
    }
    // As for the vertex shader: when the fixed function is turned off, the pending pixel shader
    // compares as different and is sent, even if it is null.
    m_committed.pixelShader = reinterpret_cast<ShaderBuffer*>(const_cast<void*>(kInvalidShader));
    SetPixelShaderConstant(0, f.colour);
    const float scalar[4] = {f.pixelScalar, 0.0f, 0.0f, 0.0f};
    SetPixelShaderConstant(1, scalar);
  }
}

// --- Draws -----------------------------------------------------------------------

// A released device buffer's address may come back for a new one: forget
// what is bound so the next draw binds again.
void GfxDx9::OnDeviceBufferReleased() {
  m_boundStreams[0] = m_boundStreams[1] = nullptr;
  m_boundIndices = nullptr;
  m_pending.dirty = 1;
}

// A user-pointer draw leaves stream 0 unbound on the device; the next draw
// from a buffer must bind it again, even the same buffer.
void GfxDx9::UnbindStreamZero() {
  m_committed.vertexStreams[0] = nullptr;
  m_boundStreams[0] = nullptr;
  m_pending.dirty = 1;
}

// Marks the pending state dirty when a buffer about to be drawn is not the
// device buffer bound (a double-buffered buffer switched since).
void GfxDx9::NoteDrawBuffers(VertexBuffer_Dx9* stream0, VertexBuffer_Dx9* stream1, IndexBuffer_Dx9* indices) {
  if (stream0 && stream0->GetDeviceBuffer() != m_boundStreams[0]) m_pending.dirty = 1;
  if (stream1 && stream1->GetDeviceBuffer() != m_boundStreams[1]) m_pending.dirty = 1;
  if (indices && indices->GetDeviceBuffer() != m_boundIndices) m_pending.dirty = 1;
}

// Adds one batch a call, however many instances it draws. Ten instances of a 200-triangle mesh
// with 120 vertices add 1 batch, 2000 triangles and 1200 vertices. Lines and points do not count
// as triangles.
void GfxDx9::CountDraw(int type, int primitives, int vertexCount, int instances) {
  int32_t* c = m_statistics.counters;
  ++c[GfxStatistics::BATCHES];
  if (type == GFX_TRIANGLE_LIST || type == GFX_TRIANGLE_STRIP || type == GFX_TRIANGLE_FAN)
    c[GfxStatistics::TRIANGLES] += primitives * instances;
  c[GfxStatistics::VERTICES] += vertexCount * instances;
}

namespace {

// Vertices a non-indexed draw of primitives of a type reads.
int GfxVerticesOfPrimitives(int type, int primitives) {
  // Strips and fans share vertices between neighbours: 10 triangles take 12 vertices as a strip
  // but 30 as a list. Types not named here count one vertex each.
  switch (type) {
    case GFX_TRIANGLE_LIST: return 3 * primitives;
    case GFX_TRIANGLE_STRIP:
    case GFX_TRIANGLE_FAN: return primitives + 2;
    case GFX_LINE_LIST: return 2 * primitives;
    case GFX_LINE_STRIP: return primitives + 1;
    default: return primitives;
  }
}

}  // namespace

// The buffer draws share this pattern: return quietly if a device buffer is missing, put format
// and buffers into m_pending, call NoteDrawBuffers, then ApplyStates, then draw and count.
// NoteDrawBuffers must come before ApplyStates, or a switched double buffer would be drawn from
// its old device buffer.
void GfxDx9::DrawMesh(MeshBuffer* mesh) {
  if (!mesh) return;
  VertexBuffer_Dx9* vertices = static_cast<VertexBuffer_Dx9*>(mesh->GetVertexBuffer());
  IndexBuffer_Dx9* indices = static_cast<IndexBuffer_Dx9*>(mesh->GetIndexBuffer());
  if (!vertices || !indices || !vertices->GetDeviceBuffer() || !indices->GetDeviceBuffer()) return;
  m_pending.SetVertexDeclaration(vertices->GetVertexFormat());
  m_pending.SetVertexStream(vertices, 0);
  m_pending.SetIndexBuffer(indices);
  NoteDrawBuffers(vertices, nullptr, indices);
  ApplyStates(false);
  m_device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(GfxToDevicePrimitive(indices->GetPrimitiveType())), 0, 0,
                                 static_cast<uint32_t>(vertices->GetVertexCount()), 0,
                                 static_cast<uint32_t>(mesh->GetPrimitiveCount()));
  CountDraw(indices->GetPrimitiveType(), mesh->GetPrimitiveCount(), vertices->GetVertexCount());
}

void GfxDx9::DrawPrimitives(VertexBuffer* buffer, int type, int firstVertex, int primitiveCount) {
  VertexBuffer_Dx9* vertices = static_cast<VertexBuffer_Dx9*>(buffer);
  if (!vertices || !vertices->GetDeviceBuffer()) return;
  // -1 asks for as many primitives as the used vertices make up.
  if (primitiveCount == -1) primitiveCount = GfxPrimitiveCount(type, vertices->GetUsedCount());
  if (primitiveCount <= 0) return;
  m_pending.SetVertexDeclaration(vertices->GetVertexFormat());
  m_pending.SetVertexStream(vertices, 0);
  NoteDrawBuffers(vertices, nullptr, nullptr);
  ApplyStates(false);
  m_device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(GfxToDevicePrimitive(type)), static_cast<uint32_t>(firstVertex),
                          static_cast<uint32_t>(primitiveCount));
  CountDraw(type, primitiveCount, GfxVerticesOfPrimitives(type, primitiveCount));
}

void GfxDx9::DrawIndexed(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer) {
  VertexBuffer_Dx9* vertices = static_cast<VertexBuffer_Dx9*>(vertexBuffer);
  IndexBuffer_Dx9* indices = static_cast<IndexBuffer_Dx9*>(indexBuffer);
  if (!vertices || !indices || !vertices->GetDeviceBuffer() || !indices->GetDeviceBuffer()) return;
  // Twelve indices make 4 triangles as a list. Other types are counted as strips or fans, where
  // twelve make 10.
  const int count = indices->GetPrimitiveType() == GFX_TRIANGLE_LIST ? indices->GetIndexCount() / 3
                                                                      : indices->GetIndexCount() - 2;
  DrawIndexedRange(vertices, indices, 0, 0, vertices->GetVertexCount(), 0, count);
}

// baseVertex is added to each index, while minIndex and vertexCount describe the indices before
// that. With baseVertex 100, minIndex 0 and vertexCount 4 the draw reads vertices 100 to 103.
// firstIndex counts indices, not primitives.
void GfxDx9::DrawIndexedRange(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer, int baseVertex, int minIndex,
                              int vertexCount, int firstIndex, int primitiveCount) {
  VertexBuffer_Dx9* vertices = static_cast<VertexBuffer_Dx9*>(vertexBuffer);
  IndexBuffer_Dx9* indices = static_cast<IndexBuffer_Dx9*>(indexBuffer);
  if (!vertices || !indices || !vertices->GetDeviceBuffer() || !indices->GetDeviceBuffer()) return;
  m_pending.SetVertexDeclaration(vertices->GetVertexFormat());
  m_pending.SetVertexStream(vertices, 0);
  m_pending.SetIndexBuffer(indices);
  NoteDrawBuffers(vertices, nullptr, indices);
  ApplyStates(false);
  m_device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(GfxToDevicePrimitive(indices->GetPrimitiveType())),
                                 baseVertex, static_cast<uint32_t>(minIndex), static_cast<uint32_t>(vertexCount),
                                 static_cast<uint32_t>(firstIndex), static_cast<uint32_t>(primitiveCount));
  CountDraw(indices->GetPrimitiveType(), primitiveCount, vertexCount);
}

// The format is a parameter because the declaration spans both streams, so neither buffer's own
// format describes it.
void GfxDx9::DrawInstanced(VertexBuffer* instanceBuffer, VertexBuffer* geometryBuffer, IndexBuffer* indexBuffer,
                           int instanceCount, int vertexFormat) {
  VertexBuffer_Dx9* instances = static_cast<VertexBuffer_Dx9*>(instanceBuffer);
  VertexBuffer_Dx9* geometry = static_cast<VertexBuffer_Dx9*>(geometryBuffer);
  IndexBuffer_Dx9* indices = static_cast<IndexBuffer_Dx9*>(indexBuffer);
  if (!instances || !geometry || !indices || !instances->GetDeviceBuffer() || !geometry->GetDeviceBuffer() ||
      !indices->GetDeviceBuffer())
    return;
  m_pending.SetVertexDeclaration(vertexFormat);
  m_pending.SetVertexStream(geometry, 0);
  m_pending.SetVertexStream(instances, 1);
  m_pending.SetIndexBuffer(indices);
  NoteDrawBuffers(geometry, instances, indices);
  ApplyStates(false);
  // Stream 0 repeats its indexed geometry once per instance, and stream 1 moves on by one element
  // per instance.
  m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | static_cast<uint32_t>(instanceCount));
  m_device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
  const int primitives = GfxPrimitiveCount(indices->GetPrimitiveType(), indices->GetIndexCount());
  m_device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(GfxToDevicePrimitive(indices->GetPrimitiveType())), 0, 0,
                                 static_cast<uint32_t>(geometry->GetVertexCount()), 0, static_cast<uint32_t>(primitives));
  CountDraw(indices->GetPrimitiveType(), primitives, geometry->GetVertexCount(), instanceCount);
  // The frequencies stay on the device until changed and are not part of the committed state.
  // Without this, later draws would still be instanced.
  m_device->SetStreamSourceFreq(0, 1);
  m_device->SetStreamSourceFreq(1, 1);
}

// Returns room for vertexCount vertices, which the caller fills before EndUserPrimitives draws
// them. The memory belongs to this object and the next call may free or reuse it, so the pointer
// must not be kept.
void* GfxDx9::BeginUserPrimitives(int type, int vertexFormat, int vertexCount) {
  const int bytes = vertexCount * GfxVertexFormatStride(vertexFormat);
  if (bytes > m_userBufferBytes) {
    // Grows by half more than needed, to allocate less often: 40 vertices of 28 bytes need 1120
    // and get 1680. The old content is not carried over. If the allocation fails, the old block
    // stays in use and the caller gets null.
    const int grown = bytes + bytes / 2;
    void* block = MemoryManager::Get().AllocateMem(grown, 0, 16, false);
    if (!block) return nullptr;
    (void)kUserBufferCategory;
    MemoryManager::Get().FreeMem(m_userBuffer, true);
    m_userBuffer = static_cast<uint8_t*>(block);
    m_userBufferBytes = grown;
  }
  m_userType = type;
  m_userCount = vertexCount;
  m_userFormat = vertexFormat;
  m_userPending = 1;
  return m_userBuffer;
}

int GfxDx9::EndUserPrimitives() {
  if (!m_userPending) return 0;
  // Cleared before anything can return, so a second call without a new BeginUserPrimitives draws
  // nothing.
  m_userPending = 0;
  const int primitives = GfxPrimitiveCount(m_userType, m_userCount);
  if (primitives <= 0) return 0;
  m_pending.SetVertexDeclaration(m_userFormat);
  ApplyStates(false);
  const HRESULT drawn = m_device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(GfxToDevicePrimitive(m_userType)),
                                                  static_cast<uint32_t>(primitives), m_userBuffer,
                                                  static_cast<uint32_t>(GfxVertexFormatStride(m_userFormat)));
  // Done before the result is tested, so stream 0 is bound again after a refused draw too.
  UnbindStreamZero();
  // A draw the device refused (outside a scene, too large) counts nothing.
  if (FAILED(drawn)) return 0;
  CountDraw(m_userType, primitives, m_userCount);
  return primitives;
}

void GfxDx9::DrawUserPrimitives2D(const void* vertices, int type, int primitiveCount) {
  // Format 0 is the 28-byte screen-space vertex, matching the stride below. The caller's memory
  // can be reused on return, since DrawPrimitiveUP copies from it.
  m_pending.SetVertexDeclaration(0);
  ApplyStates(false);
  m_device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(GfxToDevicePrimitive(type)),
                            static_cast<uint32_t>(primitiveCount), vertices, 28);
  UnbindStreamZero();
  CountDraw(type, primitiveCount, GfxVerticesOfPrimitives(type, primitiveCount));
}

void GfxDx9::DrawUserPrimitives3D(const void* vertices, int type, int primitiveCount) {
  // Format 1 is the 24-byte vertex with a position still to be transformed.
  m_pending.SetVertexDeclaration(1);
  ApplyStates(false);
  m_device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(GfxToDevicePrimitive(type)),
                            static_cast<uint32_t>(primitiveCount), vertices, 24);
  UnbindStreamZero();
  CountDraw(type, primitiveCount, GfxVerticesOfPrimitives(type, primitiveCount));
}

// --- Clears and copies -----------------------------------------------------------

void GfxDx9::Clear(const float* rgba, uint32_t flags) {
  // The device clears whatever target, depth surface and viewport are bound, so the pending ones
  // must be committed first.
  ApplyStates(false);
  // The low three flags are Direct3D's own: 1 colour, 2 depth, 4 stencil. Depth is cleared to 1,
  // the far end, and stencil to 0.
  m_device->Clear(0, nullptr, flags & 7, GfxPackColour(rgba), 1.0f, 0);
}

// Null turns the test off. This goes straight to the device and is not part of the tracked state,
// so it has to be set again after a reset. The right and bottom edges are exclusive.
void GfxDx9::SetScissorBox(const GfxViewport* box) {
  if (!m_device) return;
  if (box) {
    const RECT rect = {box->x, box->y, box->x + box->width, box->y + box->height};
    m_device->SetScissorRect(&rect);
  }
  m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, box ? TRUE : FALSE);
}

// Draws a quad over the whole target with the depth clear shaders, passing the value as a pixel
// constant, and then clears the real depth buffer. Pending user shaders reach the device only
// while the fixed function is off. Both shaders stay pending afterwards, so the next draw must set
// its own.
void GfxDx9::ClearDepthTarget(float value) {
  m_pending.SetVertexShader(m_depthClearVS);
  m_pending.SetPixelShader(m_dummyPS);
  const float constant[4] = {value, value, value, value};
  SetPixelShaderConstant(0, constant);
  SetVertexShaderConstants(0, Matrix44::Identity().m, 4);
  ApplyStates(false);
  // Read after ApplyStates, because CommitTargets updates this size when the pending target is
  // bound.
  const float w = static_cast<float>(m_defaultViewport.Width), h = static_cast<float>(m_defaultViewport.Height);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float uv[2] = {0.0f, 0.0f};
  // Direct3D 9 puts pixel centres at whole coordinates, so the quad moves by half a pixel to cover
  // the target exactly: for a width of 1024 it runs from -0.5 to 1023.5.
  const float p0[2] = {-0.5f, -0.5f}, p1[2] = {-0.5f, h - 0.5f}, p2[2] = {w - 0.5f, h - 0.5f}, p3[2] = {w - 0.5f, -0.5f};
  DrawQuad2D(p0, uv, white, p1, uv, white, p2, uv, white, p3, uv, white);
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Flags 6 are depth and stencil, so the colours the quad just wrote are kept.
  Clear(black, 6);
}

void GfxDx9::CopyRenderTargetRect(TextureBuffer* texture, const RECT& source, const RECT& destination) {
  IDirect3DSurface9* target = texture ? texture->GetTopLevelSurface() : nullptr;
  IDirect3DSurface9* current = PendingTarget0Surface();
  // The copy reads the pending target 0, so the texture must not be that target itself.
  if (!target || !current || current == target) return;
  m_device->StretchRect(current, &source, target, &destination, D3DTEXF_NONE);
}

// Copies a bound surface into the texture. A render target texture takes colour target 0 or 1 by
// index; another kind takes the pending depth surface, and index is then ignored.
void GfxDx9::ResolveToTexture(TextureBuffer* texture, int index, const float* rgba, bool clearAfter) {
  IDirect3DSurface9* target = texture ? texture->GetTopLevelSurface() : nullptr;
  if (!target) return;
  IDirect3DSurface9* source;
  if (texture->IsRenderTargetKind())
    source = index == 0 ? PendingTarget0Surface() : DeviceSurfaceOf(m_pending.renderTargets[1]);
  else
    source = DeviceSurfaceOf(m_pending.depthStencil);
  // A texture that is itself the source needs no copy, but the clear below still happens.
  if (source && source != target) {
    RECT rect = {0, 0, static_cast<int32_t>(source->GetWidth()), static_cast<int32_t>(source->GetHeight())};
    if (const GfxViewport* v = m_pending.viewport) {
      // The viewport rectangle, kept inside the committed target.
      const int32_t tw = static_cast<int32_t>(m_defaultViewport.Width), th = static_cast<int32_t>(m_defaultViewport.Height);
      rect.left = std::min(std::max(v->x, 0), tw);
      rect.top = std::min(std::max(v->y, 0), th);
      rect.right = rect.left + std::min(std::max(v->width, 0), tw - rect.left);
      rect.bottom = rect.top + std::min(std::max(v->height, 0), th - rect.top);
      // The same rectangle serves on both sides, so the pixels keep their place and the rest of
      // the texture is left alone.
      m_device->StretchRect(source, &rect, target, &rect, D3DTEXF_NONE);
    } else {
      m_device->StretchRect(source, nullptr, target, nullptr, D3DTEXF_NONE);
    }
  }
  // Flag 1 clears colour alone, even when the source was a depth surface.
  if (clearAfter) Clear(rgba, 1);
}

void GfxDx9::CopyToTexture(TextureBuffer* texture) {
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  ResolveToTexture(texture, 0, black, false);
}

// Reads the texture, or the main render target when it is null, into pixels, which must hold 4 *
// width * height bytes. The image is scaled if the sizes differ. It waits for the graphics card,
// so it is slow.
bool GfxDx9::CaptureRenderTarget(uint8_t* pixels, int width, int height, TextureBuffer* texture) {
  IDirect3DSurface9* source = texture ? texture->GetTopLevelSurface() : DeviceSurfaceOf(m_mainRenderTarget);
  if (!source || !pixels || width <= 0 || height <= 0) return false;
  IDirect3DSurface9* capture = nullptr;
  // A temporary target made lockable by the TRUE argument, since ordinary render targets cannot be
  // read by the processor.
  if (FAILED(m_device->CreateRenderTarget(static_cast<uint32_t>(width), static_cast<uint32_t>(height), D3DFMT_X8R8G8B8,
                                          D3DMULTISAMPLE_NONE, 0, TRUE, &capture, nullptr)))
    return false;
  bool ok = SUCCEEDED(m_device->StretchRect(source, nullptr, capture, nullptr, D3DTEXF_NONE));
  D3DLOCKED_RECT locked;
  if (ok && SUCCEEDED(capture->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    for (int y = 0; y < height; ++y) {
      // Rows on the surface are Pitch bytes apart, which can be more than 4 * width, while the
      // output is packed tightly.
      const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
      for (int x = 0; x < width; ++x) {
        uint8_t* out = pixels + 4 * (static_cast<size_t>(y) * width + x);
        // X8R8G8B8 lies in memory as blue, green, red and an unused byte. Three are copied, and
        // the fourth becomes an opaque alpha.
        memcpy(out, row + 4 * x, 3);
        out[3] = 255;
      }
    }
    capture->UnlockRect();
  } else {
    ok = false;
  }
  capture->Release();
  return ok;
}

void GfxDx9::TouchAllTextures() {
  // Runs once for each time the flag is set. Drawing a tiny quad with every registered texture
  // makes the driver use them now instead of in the middle of a later frame.
  if (!m_touchAllTextures) return;
  m_touchAllTextures = 0;
  m_fixedFunction.SetUseFixedFunctionVS(true);
  m_fixedFunction.SetUseFixedFunctionPS(true);
  // Mode 1 is no culling, and depth mode 1 turns the depth test off, so neither can reject the
  // quads.
  m_pending.SetCullMode(1);
  m_pending.SetDepthMode(1);
  // Replaces the filter byte with 2, anisotropic, and keeps the wrap and mip bits.
  m_pending.samplers[0].state = (m_pending.samplers[0].state & ~0xFFu) | 2u;
  m_pending.dirty = 1;
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float uv[2] = {0.0f, 0.0f};
  const float p0[2] = {0.0f, 0.0f}, p1[2] = {0.0f, 1.0f}, p2[2] = {1.0f, 1.0f}, p3[2] = {1.0f, 0.0f};
  for (vec<TextureBuffer*>& registry : m_textures)
    for (TextureBuffer* texture : registry) {
      m_pending.samplers[0].texture = texture;
      // The sampler field is written directly rather than through a setter, so the change has to
      // be flagged by hand.
      m_pending.dirty = 1;
      DrawQuad2D(p0, uv, black, p1, uv, black, p2, uv, black, p3, uv, black);
    }
  // The fixed function ends up off whatever it was before. Culling, depth mode and sampler 0 with
  // the last texture stay as set here, so later drawing must set its own.
  m_fixedFunction.SetUseFixedFunctionVS(false);
  m_fixedFunction.SetUseFixedFunctionPS(false);
}
