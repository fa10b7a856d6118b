#pragma once
// The Direct3D 9 graphics device: creates the device for the main window,
// shows the render resolution letterboxed in the back buffer, sends the
// render-state differences, draws, and survives lost devices and mode
// changes by releasing and re-creating every default-pool object.
#include "libs/adapter/dx9/gfx.h"

// Start-up failures that end the process; the engine installs a handler that
// shows the localized box and exits with code 1.
enum GfxFatalError { GFX_FATAL_DIRECT3D, GFX_FATAL_ATI2N };
typedef void (*GfxFatalHandler)(GfxFatalError error);
void SetGfxFatalHandler(GfxFatalHandler handler);

class GfxDx9 : public Gfx {
public:
  GfxDx9(int resWidth, int resHeight, int screenWidth, int screenHeight, uint32_t flags);
  ~GfxDx9() override;

  bool ToggleFullscreen() override;
  void GetViewportOffset(int* x, int* y) const override;
  void GetViewportSize(int* w, int* h) const override;
  bool UsesSoftwareVertexProcessing() const override { return m_softwareVertexProcessing != 0; }
  void SetStretchFullscreen(bool on) override { m_stretch = on; }
  void AddBeforeResetCallback(Callback callback) override { m_beforeReset.PushBack(callback); }
  void RemoveBeforeResetCallback(Callback callback) override;
  int GetBeforeResetCallbackCount() const { return m_beforeReset.Count(); }
  void AddAfterResetCallback(Callback callback) override { m_afterReset.PushBack(callback); }
  void SetScreenSize(int w, int h) override;
  void SetWindowSize(int w, int h) override;
  void SetPlatformFlag(bool on) override { m_platformFlag = on; }
  void CommitStates() override;
  void SetSkinningMatrices(const Matrix44* matrices, int count) override;
  bool CheckDevice() override;
  bool BeginScene() override;
  HRESULT EndScene() override;
  void Clear(const float* rgba, uint32_t flags) override;
  void ClearDepthTarget(float value) override;
  SurfaceBuffer* GetMainRenderTarget() const override { return m_mainRenderTarget; }
  void DrawMesh(MeshBuffer* mesh) override;
  void DrawPrimitives(VertexBuffer* buffer, int type, int firstVertex, int primitiveCount) override;
  void DrawIndexed(VertexBuffer* vertices, IndexBuffer* indices) override;
  void DrawIndexedRange(VertexBuffer* vertices, IndexBuffer* indices, int baseVertex, int minIndex, int vertexCount,
                        int firstIndex, int primitiveCount) override;
  void DrawInstanced(VertexBuffer* instances, VertexBuffer* geometry, IndexBuffer* indices, int instanceCount,
                     int vertexFormat) override;
  void* BeginUserPrimitives(int type, int vertexFormat, int vertexCount) override;
  int EndUserPrimitives() override;
  void IssueFrameSync() override;
  void WaitFrameSync() override;
  void BeginEvent(const char* name, const float* rgba) override;
  void EndEvent() override;
  void TouchAllTextures() override;
  HRESULT Present() override;
  void DrawUserPrimitives2D(const void* vertices, int type, int primitiveCount) override;
  void DrawUserPrimitives3D(const void* vertices, int type, int primitiveCount) override;
  virtual bool ResetDevice();
  void OnDeviceBufferReleased() override;

  bool CaptureRenderTarget(uint8_t* pixels, int width, int height, TextureBuffer* texture) override;
  void CopyRenderTargetRect(TextureBuffer* texture, const RECT& source, const RECT& destination) override;
  void ResolveToTexture(TextureBuffer* texture, int index, const float* rgba, bool clearAfter) override;
  void SetScissorBox(const GfxViewport* box) override;
  void CopyToTexture(TextureBuffer* texture) override;

  void SetDeviceReleaseCallback(Callback callback) { m_deviceReleaseCallback = callback; }
  IDirect3DDevice9* GetDevice() const { return m_device; }
  // The device of the current graphics object when it is a GfxDx9, else null.
  static IDirect3DDevice9* GetCurrentDevice() {
    GfxDx9* gfx = dynamic_cast<GfxDx9*>(Gfx::GetInstance());
    return gfx ? gfx->GetDevice() : nullptr;
  }
  IDirect3DVertexDeclaration9* GetDeclaration(int format) const { return m_declarations[format]; }
  bool IsDeviceLost() const { return m_deviceLost != 0; }
  bool AreDeviceObjectsReleased() const { return m_objectsReleased != 0; }
  int GetBackBufferWidth() const { return m_backBufferWidth; }
  int GetBackBufferHeight() const { return m_backBufferHeight; }

  // Display modes of adapter 0 (X8R8G8B8).
  int GetMaxRefreshRate(int w, int h) const;
  void FindClosestDisplayMode(int w, int h, int* outW, int* outH) const;
  void FindDisplayModeForAspect(int w, int h, int* outW, int* outH) const;
  bool IsTextureFormatSupported(uint32_t format, DWORD usage) const;

  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();

  void SetVertexShaderBoolConstant(int reg, bool value) override;
  void SetPixelShaderBoolConstant(int reg, bool value) override;

protected:
  void SendPixelConstants(int reg, const float* data, int count) override;
  void SendVertexConstants(int reg, const float* data, int count) override;

private:
  void CreateDevice();
  void CreateVertexDeclarations();
  void SetDefaultDeviceStates();
  void RunBeforeResetCallbacks();
  void RunAfterResetCallbacks();
  void ResetAfterModeChange();
  void CopyToBackBuffer();
  void CommitSamplers();
  void CommitTargets();
  void CommitStencil();
  void CommitWordsAB();
  void CommitFixedFunction();
  IDirect3DSurface9* DeviceSurfaceOf(SurfaceBuffer* surface) const;
  IDirect3DSurface9* PendingTarget0Surface() const;
  HWND MainWindow() const;
  void UnbindStreamZero();
  void NoteDrawBuffers(VertexBuffer_Dx9* stream0, VertexBuffer_Dx9* stream1, IndexBuffer_Dx9* indices);
  void CountChange(int counter) { ++m_statistics.counters[counter]; }
  // One batch of primitives of a type drawn from vertexCount vertices,
  // instances times.
  void CountDraw(int type, int primitives, int vertexCount, int instances = 1);

  IDirect3DQuery9* m_frameSyncQuery = nullptr;
  uint8_t m_frameSyncIssued = 0;
  uint8_t m_deviceLost = 0;
  uint8_t m_objectsReleased = 1;
  D3DPRESENT_PARAMETERS m_parameters;
  IDirect3D9* m_d3d = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  D3DCAPS9 m_caps;
  D3DVIEWPORT9 m_defaultViewport;
  // The rectangle the committed viewport pointed at when it was committed:
  // one rectangle reused for several views (a scene's cameras) changes
  // under the same pointer.
  GfxViewport m_committedViewportRect = {0, 0, 0, 0};
  bool m_stretch = true;
  ShaderBuffer* m_depthClearVS = nullptr;
  ShaderBuffer* m_dummyPS = nullptr;
  uint8_t m_softwareVertexProcessing = 0;
  IDirect3DVertexDeclaration9* m_declarations[kGfxVertexFormatCount] = {};
  uint8_t* m_userBuffer = nullptr;
  int m_userBufferBytes = 0;
  uint8_t m_userPending = 0;
  int m_userType = 0, m_userCount = 0, m_userFormat = 0;
  int m_backBufferWidth = 0, m_backBufferHeight = 0;
  IDirect3DSurface9* m_backBuffer = nullptr;
  Callback m_deviceReleaseCallback = nullptr;
  vec<Callback> m_beforeReset;
  vec<Callback> m_afterReset;
  int m_windowWidth = 0, m_windowHeight = 0;  // the window size to return to from full screen
  bool m_windowSizeRemembered = false;
  // Shader objects last bound, so the built-in shaders are bound only when not bound.
  const void* m_boundVertexShader = nullptr;
  const void* m_boundPixelShader = nullptr;
  bool m_forcedCommit = false;
  IDirect3DVertexBuffer9* m_boundStreams[2] = {nullptr, nullptr};
  IDirect3DIndexBuffer9* m_boundIndices = nullptr;
};
