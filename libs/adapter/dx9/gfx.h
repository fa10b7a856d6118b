#pragma once
// The graphics device. Users set fields of the pending render state (through
// the setters, or directly followed by MarkDirty); the device sends only the
// differences from the committed copy at the next ApplyStates. Shader
// constants are cached the same way. The base class is platform-neutral;
// GfxDx9 talks to the device.
#include <cstdint>
#include <initializer_list>

#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/adapter/dx9/gfxtypes.h"
#include "libs/adapter/dx9/shaderbuffer.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class MeshBuffer;
class MutableTextureBuffer;

struct GfxViewport {
  int32_t x, y, width, height;
};

struct GfxSamplerState {
  uint32_t state;  // bits 0-7 filter, 8-10 wrap U/V/W, 11 mip filtering
  TextureBuffer* texture;
};
const uint32_t kGfxSamplerDefault = 0x0F01;

struct GfxRenderState {
  int32_t dirty;
  int32_t vertexFormat;
  ShaderBuffer* vertexShader;
  ShaderBuffer* pixelShader;
  VertexBuffer* vertexStreams[2];
  IndexBuffer* indexBuffer;
  SurfaceBuffer* renderTargets[2];
  SurfaceBuffer* depthStencil;
  GfxViewport* viewport;
  uint32_t reserved;
  GfxSamplerState samplers[16];
  uint32_t stencil1;  // bit 0 enable, 1 two-sided, 8-15 ref, 22-26 func, 27-31 fail
  uint32_t stencil2;  // 2-6 pass, 7-11 zfail, 12-16 ccw func, 17-21 ccw fail, 22-26 ccw pass, 27-31 ccw zfail
  uint32_t wordA;     // 0-3 write mask, 4-7 cull, 8-15 alpha ref, 16-18 depth mode, 19-23 zfunc, 24-29 dest blend, 30-31 fill
  uint32_t wordB;     // 0-7 blend factor, 8 blend, 9 alpha test, 10-15 src blend, 16-18 blend op, 19-23 alpha func
  float slopeScaleDepthBias;
  float depthBias;

  void Init();
  // Makes every field of this (the committed copy) differ from pending.
  void Invalidate(const GfxRenderState& pending);

  // Each setter marks the state dirty only when the value changes and
  // returns the previous value.
  ShaderBuffer* SetVertexShader(ShaderBuffer* shader);
  ShaderBuffer* SetPixelShader(ShaderBuffer* shader);
  VertexBuffer* SetVertexStream(VertexBuffer* buffer, int stream);
  IndexBuffer* SetIndexBuffer(IndexBuffer* buffer);
  int SetVertexDeclaration(int format);
  int SetDepthMode(int mode);
  int SetCullMode(int mode);
  int SetFillMode(int mode);
  bool SetAlphaBlendEnable(bool on);
  uint32_t SetBlendFunc(int source, int destination);  // previous bits 10-15 | 24-29 of the words
  int SetBlendOp(int operation);
  bool SetAlphaTestEnable(bool on);
  int SetAlphaFunc(int function);
  int SetAlphaRef(int reference);
  float SetSlopeScaleDepthBias(float bias);
  float SetDepthBias(float bias);
  bool SetSamplerWrapU(int sampler, bool on);
  bool SetSamplerWrapV(int sampler, bool on);
  bool SetSamplerMipFilter(int sampler, bool on);

  int GetDepthMode() const { return static_cast<int>((wordA >> 16) & 7); }
  int SetDepthFunc(int function);
  int SetColorWriteMask(int mask);
  // Stencil values are the Direct3D 9 comparison and operation values.
  void SetStencilEnable(bool on, bool twoSided);
  void SetStencilRef(int reference);
  // Clockwise faces (all faces when one-sided).
  void SetStencilOps(int function, int fail, int depthFail, int pass);
  void SetCcwStencilOps(int function, int fail, int depthFail, int pass);

private:
  uint32_t SetBits(uint32_t* word, int shift, uint32_t mask, uint32_t value);
};

struct GfxFixedFunctionState {
  uint8_t useVS, usePS;
  float pixelScalar;
  float vertexScalarY, vertexScalarZ;
  float textureOffset[2];  // added to texture coordinate set 0
  float colour[4];
  Matrix44 world, view, projection, viewProjection;

  void Init();
  bool SetUseFixedFunctionVS(bool on);
  bool SetUseFixedFunctionPS(bool on);
  void SetWorldMatrix(const Matrix44& m);
  void SetViewMatrix(const Matrix44& m);
  void SetProjectionMatrix(const Matrix44& m);
  Vector4 SetColour(const Vector4& colour);
  float SetPixelScalar(float value);
  float SetVertexScalar(float y, float z);
  // Returns the previous offset (u, v, 0, 0).
  Vector4 SetTextureOffset(float u, float v);
};

// A scroll of scroll x texels texture coordinates moved back to a whole
// number of texels (towards 0), so a scrolled texture moves in steps of
// one texel: trunc(texels x scroll) / texels. 0 without texels.
float TexelSnappedOffset(float scroll, int texels);

// Zeroed by every BeginScene. The commit counts the changes; each draw adds
// its triangles, vertices and one batch; the renderer counts the lights it
// found visible and those that cast shadows.
struct GfxStatistics {
  int32_t counters[12];
  enum { VERTEX_SHADER_CHANGES, PIXEL_SHADER_CHANGES, DECLARATION_CHANGES, STREAM_CHANGES, INDEX_CHANGES,
         TEXTURE_CHANGES, TRIANGLES, VERTICES, BATCHES, VISIBLE_LIGHTS, SHADOW_LIGHTS };
};

// Creation flags.
const uint32_t kGfxFlagFullscreen = 1u << 1;
const uint32_t kGfxFlagVsync = 1u << 2;
const uint32_t kGfxFlagVsyncTwo = 1u << 4;

// Matrix helpers (left-handed, row vectors).
Matrix44 MatrixPerspectiveFovLH(float fovDegrees, float nearZ, float farZ, float aspect);
Matrix44 MatrixPerspectiveDefault(float aspect);
Matrix44 MatrixPerspectiveOffCenterLH(const Vector& lbn, const Vector& rtf);

class Gfx {
public:
  typedef void (*Callback)();
  typedef void (*ShowFrameCallback)(float millisecondsLeft);

  static const int kPixelConstants = 255;
  static const int kVertexConstants = 468;
  // The built-in vertex shader's texture offset register (c5.xy).
  static const int kFixedFunctionTextureOffsetRegister = 5;

  Gfx(int resWidth, int resHeight, int screenWidth, int screenHeight, uint32_t flags);
  virtual ~Gfx();

  static Gfx* GetInstance() { return s_instance; }

  // Virtual operations.
  virtual bool ToggleFullscreen() = 0;
  virtual void GetViewportOffset(int* x, int* y) const {
    *x = 0;
    *y = 0;
  }
  virtual void GetViewportSize(int* w, int* h) const {
    *w = m_screenWidth;
    *h = m_screenHeight;
  }
  virtual bool UsesSoftwareVertexProcessing() const { return false; }
  virtual void SetStretchFullscreen(bool on) { (void)on; }
  virtual void AddBeforeResetCallback(Callback callback) { (void)callback; }
  // Takes every entry of callback off the before-reset list.
  virtual void RemoveBeforeResetCallback(Callback callback) { (void)callback; }
  virtual void AddAfterResetCallback(Callback callback) { (void)callback; }
  virtual void SetScreenSize(int w, int h) { (void)w, (void)h; }
  virtual void SetWindowSize(int w, int h) { (void)w, (void)h; }
  virtual void SetPlatformFlag(bool on) = 0;
  virtual void CommitStates() = 0;
  virtual void SetSkinningMatrices(const Matrix44* matrices, int count) = 0;
  // Reads the main render target (or a texture's top level) into a 32-bit
  // image of width x height (B, G, R, A bytes, alpha 255); false when nothing
  // was captured.
  virtual bool CaptureRenderTarget(uint8_t* pixels, int width, int height, TextureBuffer* texture) {
    (void)pixels, (void)width, (void)height, (void)texture;
    return false;
  }
  virtual bool CheckDevice() { return true; }
  virtual bool BeginScene();
  virtual HRESULT EndScene() { return D3D_OK; }
  virtual void Clear(const float* rgba, uint32_t flags) = 0;
  virtual void ClearDepthTarget(float value) = 0;
  virtual void CopyRenderTargetRect(TextureBuffer* texture, const RECT& source, const RECT& destination) {
    (void)texture, (void)source, (void)destination;
  }
  virtual void ResolveToTexture(TextureBuffer* texture, int index, const float* rgba, bool clearAfter) = 0;
  // Limits the draws to a box of the current target, within the viewport
  // (null: the viewport alone again). Clears and copies are not limited.
  virtual void SetScissorBox(const GfxViewport* box) { (void)box; }
  virtual SurfaceBuffer* GetMainRenderTarget() const = 0;
  virtual void DrawMesh(MeshBuffer* mesh) = 0;
  virtual void DrawPrimitives(VertexBuffer* buffer, int type, int firstVertex, int primitiveCount) = 0;
  virtual void DrawIndexed(VertexBuffer* vertices, IndexBuffer* indices) = 0;
  virtual void DrawIndexedRange(VertexBuffer* vertices, IndexBuffer* indices, int baseVertex, int minIndex,
                                int vertexCount, int firstIndex, int primitiveCount) = 0;
  virtual void DrawInstanced(VertexBuffer* instances, VertexBuffer* geometry, IndexBuffer* indices,
                             int instanceCount, int vertexFormat) = 0;
  virtual void* BeginUserPrimitives(int type, int vertexFormat, int vertexCount) = 0;
  virtual int EndUserPrimitives() = 0;
  virtual void IssueFrameSync() {}
  virtual void WaitFrameSync() {}
  virtual void BeginEvent(const char* name, const float* rgba) = 0;
  virtual void EndEvent() = 0;
  virtual void CopyToTexture(TextureBuffer* texture) = 0;
  virtual void TouchAllTextures() {}
  virtual HRESULT Present() = 0;
  virtual void DrawUserPrimitives2D(const void* vertices, int type, int primitiveCount) = 0;
  virtual void DrawUserPrimitives3D(const void* vertices, int type, int primitiveCount) = 0;

  // Render states.
  GfxRenderState& GetPendingState() { return m_pending; }
  const GfxRenderState& GetCommittedState() const { return m_committed; }
  GfxFixedFunctionState& GetFixedFunctionState() { return m_fixedFunction; }
  GfxFixedFunctionState& GetBaseFixedFunctionState() { return m_baseFixedFunction; }
  vec<GfxRenderState>& GetStateStack() { return m_stateStack; }
  void MarkDirty() { m_pending.dirty = 1; }
  void RestoreRenderStates();
  void ApplyStates(bool force);

  // Shader constants, sent only when they differ from the copy last sent.
  void SetPixelShaderConstant(int reg, const float* value);
  void SetVertexShaderConstant(int reg, const float* value);
  void SetPixelShaderConstants(int reg, const float* data, int count);
  void SetVertexShaderConstants(int reg, const float* data, int count);
  void SetVertexShaderMatrix(int reg, const Matrix44& m) { SetVertexShaderConstants(reg, m.m, 4); }
  // Straight to the device in one call, past the cache (whose copies of
  // those registers are left as they were).
  void SendVertexShaderConstantsUncached(int reg, const float* data, int count);
  // Fills the cached copies of count vertex registers from reg with byte,
  // so the next cached set of any of them reaches the device.
  void FillVertexConstantCache(int reg, int count, uint8_t byte);
  void SetPixelShaderMatrix(int reg, const Matrix44& m) { SetPixelShaderConstants(reg, m.m, 4); }
  // Boolean registers, sent every time (the shaders branch on them per draw).
  virtual void SetVertexShaderBoolConstant(int reg, bool value) = 0;
  virtual void SetPixelShaderBoolConstant(int reg, bool value) = 0;
  Vector4 SetScreenTexelConstant(Vector4* out, int reg);
  Vector4 SetRectTexelConstant(Vector4* out, int reg, const GfxViewport* rect);
  // Where a view's screen position (0..1 across the view, from its clip
  // position) lies in a screen-sized target: (view width / screen width,
  // view height / screen height, (view x + 0.5) / screen width, (view y +
  // 0.5) / screen height), so that position x xy + zw reads the texel centre
  // the view drew at; a null view is the whole screen (1, 1, 0.5 / w, 0.5 / h).
  Vector4 SetViewScreenConstant(Vector4* out, int reg, const GfxViewport* view);
  // The view's rectangle as fractions of the screen, for a vertex stage
  // that moves its screen positions into the view: (view width / screen
  // width, view height / screen height, view x / screen width, view y /
  // screen height); a null view is the whole screen (1, 1, 0, 0).
  Vector4 SetViewRectVertexConstant(Vector4* out, int reg, const GfxViewport* view);

  // Frames. The show-frame callback gets the frame's time left; a frame
  // already too long skips it, unless frames are paced (a run on a fixed
  // frame clock), where it runs every frame, given 0 when no time is left.
  void CallShowFrameCallback();
  static void SetShowFramePacedByFrames(bool paced);
  void SetShowFrameCallback(ShowFrameCallback callback) { m_showFrameCallback = callback; }
  void SetPrePresentCallback(Callback callback) { m_prePresentCallback = callback; }
  Callback GetPrePresentCallback() const { return m_prePresentCallback; }
  void SetScreenAspectRatio(float ratio);
  float GetAspectRatio() const { return m_aspectRatio; }
  float GetFrameTime() const { return m_frameTime; }
  int GetFrameCounter() const { return m_frameCounter; }
  const GfxStatistics& GetStatistics() const { return m_statistics; }
  GfxStatistics& GetStatistics() { return m_statistics; }
  // Clocks; tests replace them.
  typedef uint64_t (*Clock)();
  static void SetClocks(Clock milliseconds, Clock performanceCounter, uint64_t ticksPerMs);

  // Resources.
  VertexBuffer* CreateVertexBuffer(int allocatorId, int vertexFormat, int vertexCount, uint32_t flags);
  IndexBuffer* CreateIndexBuffer(int allocatorId, int indexCount, int primitiveType, uint32_t flags);
  IndexBuffer* CreateIndexBufferCopy(int allocatorId, IndexBuffer* source, uint32_t flags);
  SurfaceBuffer* CreateDepthStencilSurface(int width, int height, uint32_t format);
  GfxQuery* CreateQuery(int kind);
  void DestroyQuery(GfxQuery* query);
  // A buffer from the header of its derived-stream form; the data follow
  // through the graphics-data operations. external sets the external-memory
  // flag, otherwise it is cleared. Null for a malformed header.
  VertexBuffer* ReadVertexBuffer(int allocatorId, StreamBuffer* stream, bool external);
  IndexBuffer* ReadIndexBuffer(int allocatorId, StreamBuffer* stream, bool external);
  vec<VertexBuffer*>& GetVertexBuffers() { return m_vertexBuffers; }
  vec<IndexBuffer*>& GetIndexBuffers() { return m_indexBuffers; }
  vec<SurfaceBuffer*>& GetSurfaces() { return m_surfaces; }
  vec<GfxQuery*>& GetQueries() { return m_queries; }
  vec<TextureBuffer*>& GetTextures(int kind) { return m_textures[kind]; }
  void RequestTouchAllTextures() { m_touchAllTextures = 1; }
  // Textures: registered in the registry of their kind (see texturebuffer.h).
  TextureBuffer* CreateTexture(int allocatorId, int width, int height, int format, int kind, int dimension);
  TextureBuffer* CreateTextureFromImage(int allocatorId, const MutableTextureBuffer& image,
                                        const TextureDescriptor& descriptor);
  // A texture of a derived header (the levels follow through the
  // graphics-data operations); null for a header that breaks the rules or
  // announces more data than the stream holds.
  TextureBuffer* ReadTexture(int allocatorId, StreamBuffer* stream);
  // A texture of a derived header alone, its levels kept elsewhere (an
  // asset's stream data); null for a header that breaks the rules or
  // announces a console block. With an expected size, a record of any
  // other size is refused before a texture is made of it.
  TextureBuffer* ReadTextureRecord(int allocatorId, StreamBuffer* stream, int expectedWidth = 0, int expectedHeight = 0);
  // The five default textures, made at device creation: 0 the missing
  // texture grid, 1 the checker, then the flat normal, white and black.
  void CreateDefaultTextures();
  // The mesh that stands in for a missing model.
  void CreatePlaceholderMesh();
  MeshBuffer* GetPlaceholderMesh() const { return m_placeholderMesh; }
  TextureBuffer* GetDefaultTexture(int i) const { return i == 0 || i == 1 ? m_defaultTextures[i] : nullptr; }
  TextureBuffer* GetFlatNormalTexture() const { return m_flatNormalTexture; }
  TextureBuffer* GetWhiteTexture() const { return m_whiteTexture; }
  TextureBuffer* GetBlackTexture() const { return m_blackTexture; }
  // The shader of a kind (SHADER_VERTEX or SHADER_PIXEL), name, defines
  // (sorted, duplicates dropped) and profile (null or empty: the default),
  // made on first request without code or device shader.
  ShaderBuffer* GetShader(int kind, const char* name, const vec<ShaderBuffer::Text>* defines, const char* profile);
  ShaderBuffer* GetShader(int kind, const char* name, std::initializer_list<const char*> defines, const char* profile);
  const vec<ShaderBuffer*>& GetShaders() const { return m_shaders; }
  // A shader being destroyed leaves the cache and every render state.
  void ForgetShader(const ShaderBuffer* shader);
  // The start-up batch: every cached shader loads its PC code or is compiled
  // in a scheduler job, then gets its device shader.
  void RunShaderBatch();
  // The next commit binds shaders again.
  void InvalidateCommittedShaders();
  // A texture being destroyed: no render state or default slot may keep it.
  void ForgetTexture(const TextureBuffer* texture);
  // A buffer or surface being destroyed: no render state may keep pointing at it.
  void ForgetResource(const void* resource);
  // A device buffer was released: what the device binds is no longer known.
  virtual void OnDeviceBufferReleased() {}

  // Immediate drawing.
  const Matrix44& GetScreenTransform();
  void DrawQuad2D(const float* p0, const float* uv0, const float* c0, const float* p1, const float* uv1,
                  const float* c1, const float* p2, const float* uv2, const float* c2, const float* p3,
                  const float* uv3, const float* c3);
  void DrawLine2D(const float* from, const float* to, const float* colour);
  void DrawRect2D(const float* position, const float* size, const float* colour);
  void DrawLine3D(const Vector& from, const Vector& to, const float* colour);
  void DrawTriangle3D(const Vector& p0, const float* uv0, const float* c0, const Vector& p1, const float* uv1,
                      const float* c1, const Vector& p2, const float* uv2, const float* c2);
  void DrawQuad3D(const Vector& p0, const float* uv0, const float* c0, const Vector& p1, const float* uv1,
                  const float* c1, const Vector& p2, const float* uv2, const float* c2, const Vector& p3,
                  const float* uv3, const float* c3);
  void WindowToScreen(int* x, int* y) const;

  int GetResolutionWidth() const { return m_resWidth; }
  int GetResolutionHeight() const { return m_resHeight; }
  int GetScreenWidth() const { return m_screenWidth; }
  int GetScreenHeight() const { return m_screenHeight; }
  bool IsFullscreen() const { return m_fullscreen != 0; }
  int GetVsyncMode() const { return m_vsyncMode; }
  const Matrix44& GetRemapMatrix() const { return m_remapMatrix; }
  // Folders of precompiled shaders per platform kind 0-4.
  static const char* GetPrecompiledShaderFolder(int platformKind);
  static void SetPrecompiledShaderFolder(int platformKind, const char* folder);
  bool GetHardwareSkinning() const { return m_hardwareSkinning != 0; }

  // What the renderer reads of the device.
  int GetVertexShaderMajor() const { return m_vertexShaderMajor; }
  int GetPixelShaderMajor() const { return m_pixelShaderMajor; }
  // D24S8 depth-stencil textures can be made (the shadow maps need them).
  bool SupportsD24S8Textures() const { return m_depthTexturesUsable != 0; }
  // The main depth buffer is never a texture the shaders can read here.
  bool ReadsDepthTextures() const { return false; }
  // The frame's ambient colour, as the render pipe copies it in.
  const float* GetAmbientColour() const { return m_ambientColour; }
  void SetAmbientColour(const float* rgba);
  // Bracket wet-surface and forward-water drawing; this device needs no work there.
  virtual void BeginWetSurfaces() {}
  virtual void EndWetSurfaces() {}
  // A small texture of the bytes 255, 0, 0, 0 that stands where a pass has
  // no input this frame; made with the default textures.
  TextureBuffer* GetFallbackTexture() const { return m_fallbackTexture; }
  // The box clip space fills: x and y from -1 to 1, z from 0 to 1.
  const AABB& GetClipSpaceBox() const { return m_clipSpaceBox; }
  // The shadow-projection adjustment: translation (0, 0, -0.5), rotation about
  // x by -90 degrees, scale (1, 2, 0.5). It takes a light-space perspective
  // depth (0 to 1) to the map's vertical axis and the height to its depth.
  const Matrix44& GetShadowProjectionAdjust() const { return m_shadowAdjust; }
  void SetHardwareSkinning(bool on) { m_hardwareSkinning = on ? 1 : 0; }

protected:
  // Device-specific sends of the constant caches.
  virtual void SendPixelConstants(int reg, const float* data, int count) = 0;
  virtual void SendVertexConstants(int reg, const float* data, int count) = 0;
  void FillConstantCaches(uint8_t byte);

  Callback m_prePresentCallback = nullptr;
  ShowFrameCallback m_showFrameCallback = nullptr;
  float m_frameTargetMs = 33.333334f;
  uint64_t m_lastPresent = 0;
  vec<GfxRenderState> m_stateStack;
  GfxRenderState m_pending;
  GfxRenderState m_committed;
  GfxFixedFunctionState m_fixedFunction;
  GfxFixedFunctionState m_baseFixedFunction;
  uint8_t m_hardwareSkinning = 1;
  uint8_t m_fullscreen = 0, m_platformFlag = 0;
  int m_vsyncMode = 0;
  int m_resWidth, m_resHeight;
  float m_aspectRatio;
  int m_requestedWidth, m_requestedHeight;
  int m_screenWidth, m_screenHeight;
  uint8_t m_resolutionIsScreenSize;
  uint32_t m_flags;
  float m_frameTime = 0.0f;
  uint64_t m_frameClock = 0;
  GfxStatistics m_statistics;
  // Capabilities.
  uint8_t m_depthTexturesUsable = 0, m_ati2nUsable = 0, m_reservedCap = 0;
  int m_pixelShaderMajor = 0, m_vertexShaderMajor = 0, m_maxAnisotropy = 1;
  uint8_t m_independentWriteMasks = 0;
  vec<TextureBuffer*> m_textures[6];
  vec<VertexBuffer*> m_vertexBuffers;
  vec<IndexBuffer*> m_indexBuffers;
  vec<SurfaceBuffer*> m_surfaces;
  vec<GfxQuery*> m_queries;
  SurfaceBufferDx9* m_mainRenderTarget = nullptr;
  ShaderBuffer* m_fixedFunctionVS = nullptr;
  ShaderBuffer* m_fixedFunctionPSTexturing = nullptr;
  ShaderBuffer* m_fixedFunctionPS = nullptr;
  Matrix44 m_remapMatrix;
  vec<ShaderBuffer*> m_shaders;
  MeshBuffer* m_placeholderMesh = nullptr;
  TextureBuffer* m_defaultTextures[2] = {nullptr, nullptr};
  TextureBuffer* m_flatNormalTexture = nullptr;
  TextureBuffer* m_whiteTexture = nullptr;
  TextureBuffer* m_blackTexture = nullptr;
  TextureBuffer* m_fallbackTexture = nullptr;
  float m_ambientColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  AABB m_clipSpaceBox;
  Matrix44 m_shadowAdjust;
  uint8_t m_touchAllTextures = 0;
  Matrix44 m_screenTransform;
  int m_screenTransformWidth = -1, m_screenTransformHeight = -1;
  int m_frameCounter = 0;
  float m_pixelConstantCache[4 * kPixelConstants];
  float m_vertexConstantCache[4 * kVertexConstants];

private:
  static Gfx* s_instance;
};

// Allocates and constructs the Direct3D 9 device.
Gfx* CreateGfx(int resWidth, int resHeight, int screenWidth, int screenHeight, uint32_t flags);
