/*
 * Holds the bookkeeping of the graphics device: wanted render state, shader constant caches,
 * resource registries, frame pacing and small immediate draws. State setters change fields or
 * packed words in a pending GfxRenderState and raise its dirty flag; ApplyStates later commits it,
 * while a second copy records what was committed. Shader constants do not wait for that commit:
 * they are sent at once unless the cache already holds the same values. A resource that goes away
 * has to be dropped from the pending, committed and stacked states alike, which ForgetResource
 * does.
 */
#include "libs/adapter/dx9/gfx.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/adapter/win32/platform_win32.h"

#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"

Gfx* Gfx::s_instance = nullptr;

namespace {

const int kPlatformKinds = 5;
const int kFolderLength = 96;
char g_shaderFolders[kPlatformKinds][kFolderLength];

void LowerCaseKindName(int kind, char* out, size_t size) {
  snprintf(out, size, "%s", GetPlatformName(kind));
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char* c = out; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
}

}  // namespace

const char* Gfx::GetPrecompiledShaderFolder(int platformKind) {
  return (platformKind >= 0 && platformKind < kPlatformKinds) ? g_shaderFolders[platformKind] : "";
}

// A bad kind or a null folder leaves the table as it was. Longer paths are cut to 95 characters
// plus the terminator.
void Gfx::SetPrecompiledShaderFolder(int platformKind, const char* folder) {
  if (platformKind < 0 || platformKind >= kPlatformKinds || !folder) return;
  snprintf(g_shaderFolders[platformKind], kFolderLength, "%s", folder);
}

namespace {

const int kMemoryCategoryGfx = 13;

uint64_t DefaultMilliseconds() { return GetTimeMs(); }
uint64_t DefaultCounter() { return static_cast<uint64_t>(GetPerformanceCounter()); }

Gfx::Clock g_msClock = DefaultMilliseconds;
Gfx::Clock g_counterClock = DefaultCounter;
bool g_showFramePaced = false;
uint64_t g_ticksPerMs = 0;

// Zero means that no rate was given through SetClocks, so the platform's own counter rate is used.
uint64_t TicksPerMs() { return g_ticksPerMs ? g_ticksPerMs : GetCounterTicksPerMs(); }

// Raises the dirty flag on a real change but does not clear it, so several setters can share one
// flag between commits. Returning the old value lets a caller put it back later.
template <typename T>
T SetIfChanged(T* field, T value, int32_t* dirty) {
  const T previous = *field;
  if (previous != value) {
    *field = value;
    *dirty = 1;
  }
  return previous;
}

}  // namespace

// --- Render state ------------------------------------------------------------

void GfxRenderState::Init() {
  // Clears the padding along with the fields, so start values below are needed just where zero is
  // not the default. The four words use the same bit positions as the setters further down; moving
  // a field there means changing its start value here too.
  memset(this, 0, sizeof(*this));
  vertexFormat = 1;
  for (GfxSamplerState& sampler : samplers) sampler.state = kGfxSamplerDefault;
  stencil1 = 0x08400000u;
  stencil2 = 0x08421084u;
  wordA = 0x4621002Fu;
  wordB = 0x00391400u;
}

// Makes every byte the complement of the pending one, so that no field can match when the next
// commit compares the two copies. Setting plain zeros would not do, since a pending null pointer
// or zero would still look committed. The pointers in this copy are meaningless until then and
// must not be followed.
void GfxRenderState::Invalidate(const GfxRenderState& pending) {
  const uint8_t* from = reinterpret_cast<const uint8_t*>(&pending);
  uint8_t* to = reinterpret_cast<uint8_t*>(this);
  for (size_t i = 0; i < sizeof(*this); ++i) to[i] = static_cast<uint8_t>(~from[i]);
  dirty = 1;
}

// Replaces one bit field and returns its old value, shifted down. For example, shift 4 and mask
// 0xF on 0x4621002F return 2, and writing 3 gives 0x4621003F. The value is masked first, so one
// that is too large loses its high bits and cannot spill into the neighbouring fields.
uint32_t GfxRenderState::SetBits(uint32_t* word, int shift, uint32_t mask, uint32_t value) {
  const uint32_t previous = (*word >> shift) & mask;
  const uint32_t next = (*word & ~(mask << shift)) | ((value & mask) << shift);
  if (next != *word) {
    *word = next;
    dirty = 1;
  }
  return previous;
}

ShaderBuffer* GfxRenderState::SetVertexShader(ShaderBuffer* shader) { return SetIfChanged(&vertexShader, shader, &dirty); }
ShaderBuffer* GfxRenderState::SetPixelShader(ShaderBuffer* shader) { return SetIfChanged(&pixelShader, shader, &dirty); }
VertexBuffer* GfxRenderState::SetVertexStream(VertexBuffer* buffer, int stream) {
  // The mask keeps the index at 0 or 1, so stream 2 would land on slot 0.
  return SetIfChanged(&vertexStreams[stream & 1], buffer, &dirty);
}
IndexBuffer* GfxRenderState::SetIndexBuffer(IndexBuffer* buffer) { return SetIfChanged(&indexBuffer, buffer, &dirty); }
int GfxRenderState::SetVertexDeclaration(int format) { return SetIfChanged(&vertexFormat, format, &dirty); }
int GfxRenderState::SetDepthMode(int mode) { return static_cast<int>(SetBits(&wordA, 16, 7, static_cast<uint32_t>(mode))); }
int GfxRenderState::SetCullMode(int mode) { return static_cast<int>(SetBits(&wordA, 4, 0xF, static_cast<uint32_t>(mode))); }
int GfxRenderState::SetDepthFunc(int function) {
  return static_cast<int>(SetBits(&wordA, 19, 0x1F, static_cast<uint32_t>(function)));
}
int GfxRenderState::SetColorWriteMask(int mask) {
  return static_cast<int>(SetBits(&wordA, 0, 0xF, static_cast<uint32_t>(mask)));
}
// The stencil settings are spread over two words: the enable bits, reference, function and fail
// operation are in stencil1, while depthFail, pass and the whole counter-clockwise set are in
// stencil2.
void GfxRenderState::SetStencilEnable(bool on, bool twoSided) {
  SetBits(&stencil1, 0, 1, on);
  SetBits(&stencil1, 1, 1, twoSided);
}
void GfxRenderState::SetStencilRef(int reference) { SetBits(&stencil1, 8, 0xFF, static_cast<uint32_t>(reference)); }
void GfxRenderState::SetStencilOps(int function, int fail, int depthFail, int pass) {
  SetBits(&stencil1, 22, 0x1F, static_cast<uint32_t>(function));
  SetBits(&stencil1, 27, 0x1F, static_cast<uint32_t>(fail));
  SetBits(&stencil2, 7, 0x1F, static_cast<uint32_t>(depthFail));
  SetBits(&stencil2, 2, 0x1F, static_cast<uint32_t>(pass));
}
// The order of the fields differs from the order of the arguments: depthFail goes to bit 27, above
// pass at bit 22. SetStencilOps has the same arrangement at bits 7 and 2.
void GfxRenderState::SetCcwStencilOps(int function, int fail, int depthFail, int pass) {
  SetBits(&stencil2, 12, 0x1F, static_cast<uint32_t>(function));
  SetBits(&stencil2, 17, 0x1F, static_cast<uint32_t>(fail));
  SetBits(&stencil2, 27, 0x1F, static_cast<uint32_t>(depthFail));
  SetBits(&stencil2, 22, 0x1F, static_cast<uint32_t>(pass));
}
int GfxRenderState::SetFillMode(int mode) { return static_cast<int>(SetBits(&wordA, 30, 3, static_cast<uint32_t>(mode))); }
bool GfxRenderState::SetAlphaBlendEnable(bool on) { return SetBits(&wordB, 8, 1, on) != 0; }
// The two factors live in different words, but their positions do not overlap, so both old values
// fit in one result. Old source 5 and old destination 6 return 0x06001400. To restore them, a
// caller has to take the parts out again with shifts 10 and 24 and the mask 0x3F.
uint32_t GfxRenderState::SetBlendFunc(int source, int destination) {
  const uint32_t previousSource = SetBits(&wordB, 10, 0x3F, static_cast<uint32_t>(source));
  const uint32_t previousDestination = SetBits(&wordA, 24, 0x3F, static_cast<uint32_t>(destination));
  return previousSource << 10 | previousDestination << 24;
}
int GfxRenderState::SetBlendOp(int operation) {
  return static_cast<int>(SetBits(&wordB, 16, 7, static_cast<uint32_t>(operation)));
}
bool GfxRenderState::SetAlphaTestEnable(bool on) { return SetBits(&wordB, 9, 1, on) != 0; }
int GfxRenderState::SetAlphaFunc(int function) { return static_cast<int>(SetBits(&wordB, 19, 0x1F, static_cast<uint32_t>(function))); }
int GfxRenderState::SetAlphaRef(int reference) { return static_cast<int>(SetBits(&wordA, 8, 0xFF, static_cast<uint32_t>(reference))); }
float GfxRenderState::SetSlopeScaleDepthBias(float bias) { return SetIfChanged(&slopeScaleDepthBias, bias, &dirty); }
float GfxRenderState::SetDepthBias(float bias) { return SetIfChanged(&depthBias, bias, &dirty); }
// The sampler index is used without a range check here and in the two setters below; the caller
// must pass a valid slot.
bool GfxRenderState::SetSamplerWrapU(int sampler, bool on) { return SetBits(&samplers[sampler].state, 8, 1, on) != 0; }
bool GfxRenderState::SetSamplerWrapV(int sampler, bool on) { return SetBits(&samplers[sampler].state, 9, 1, on) != 0; }
bool GfxRenderState::SetSamplerMipFilter(int sampler, bool on) { return SetBits(&samplers[sampler].state, 11, 1, on) != 0; }

// --- Fixed-function state ----------------------------------------------------

namespace {
// The fixed-function block has no dirty flag of its own and borrows the one of the pending render
// state, so that ApplyStates will commit it. Without a device there is nothing to mark, and the
// setters still store their values.
void MarkPendingDirty() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->MarkDirty();
}
}  // namespace

// Writes the fields directly instead of using the setters, so that it does not mark the device's
// pending state. viewProjection must come last, as it is built from the two matrices before it.
void GfxFixedFunctionState::Init() {
  useVS = usePS = 0;
  pixelScalar = 1.0f;
  vertexScalarY = vertexScalarZ = 0.0f;
  textureOffset[0] = textureOffset[1] = 0.0f;
  colour[0] = colour[1] = colour[2] = 1.0f;
  colour[3] = 0.0f;
  world.MakeIdentity();
  view.MakeIdentity();
  projection = MatrixPerspectiveDefault(1.0f);
  viewProjection = view * projection;
}

bool GfxFixedFunctionState::SetUseFixedFunctionVS(bool on) {
  const bool previous = useVS != 0;
  useVS = on;
  MarkPendingDirty();
  return previous;
}

bool GfxFixedFunctionState::SetUseFixedFunctionPS(bool on) {
  const bool previous = usePS != 0;
  usePS = on;
  MarkPendingDirty();
  return previous;
}

void GfxFixedFunctionState::SetWorldMatrix(const Matrix44& m) {
  world = m;
  MarkPendingDirty();
}

void GfxFixedFunctionState::SetViewMatrix(const Matrix44& m) {
  view = m;
  // viewProjection is a stored product, so both this setter and SetProjectionMatrix have to
  // rebuild it. The world matrix is not part of it.
  viewProjection = view * projection;
  MarkPendingDirty();
}

void GfxFixedFunctionState::SetProjectionMatrix(const Matrix44& m) {
  projection = m;
  viewProjection = view * projection;
  MarkPendingDirty();
}

Vector4 GfxFixedFunctionState::SetColour(const Vector4& value) {
  const Vector4 previous(colour[0], colour[1], colour[2], colour[3]);
  colour[0] = value.x;
  colour[1] = value.y;
  colour[2] = value.z;
  colour[3] = value.w;
  MarkPendingDirty();
  return previous;
}

float GfxFixedFunctionState::SetPixelScalar(float value) {
  const float previous = pixelScalar;
  pixelScalar = value;
  MarkPendingDirty();
  return previous;
}

// Returns the old y alone; a caller that wants to restore z has to remember it itself.
float GfxFixedFunctionState::SetVertexScalar(float y, float z) {
  const float previous = vertexScalarY;
  vertexScalarY = y;
  vertexScalarZ = z;
  MarkPendingDirty();
  return previous;
}

Vector4 GfxFixedFunctionState::SetTextureOffset(float u, float v) {
  const Vector4 previous(textureOffset[0], textureOffset[1], 0.0f, 0.0f);
  textureOffset[0] = u;
  textureOffset[1] = v;
  MarkPendingDirty();
  return previous;
}

// Rounds a scroll offset toward zero to a whole number of texels. With scroll 0.3 and 8 texels,
// 2.4 becomes 2 and the result is 0.25; -0.3 gives -0.25. A size of zero or less returns 0 and so
// avoids the division.
float TexelSnappedOffset(float scroll, int texels) {
  if (texels <= 0) return 0.0f;
  const float size = static_cast<float>(texels);
  return std::trunc(size * scroll) / size;
}

// --- Matrices ------------------------------------------------------------------

Matrix44 MatrixPerspectiveFovLH(float fovDegrees, float nearZ, float farZ, float aspect) {
  // The tangent of half the vertical angle, converted from degrees. At 90 degrees it is 1, so y
  // keeps its scale and x is divided by the aspect ratio.
  const float t = tanf(fovDegrees * 3.14159265f / 180.0f * 0.5f);
  Matrix44 m;
  for (float& e : m.m) e = 0.0f;
  m.At(0, 0) = 1.0f / (t * aspect);
  m.At(1, 1) = 1.0f / t;
  // With row vectors, this and the term in row 3 map view depth to 0..1 after the divide by w: at
  // nearZ they cancel to 0, at farZ they add up to farZ, which equals w. The 1 in column 3 is what
  // copies view z into w.
  m.At(2, 2) = farZ / (farZ - nearZ);
  m.At(2, 3) = 1.0f;
  m.At(3, 2) = -nearZ * farZ / (farZ - nearZ);
  return m;
}

Matrix44 MatrixPerspectiveDefault(float aspect) { return MatrixPerspectiveFovLH(60.0f, 1.0f, 10000.0f, aspect); }

// Takes the window on the near plane as two corners; near comes from the first corner's z and far
// from the second's.
Matrix44 MatrixPerspectiveOffCenterLH(const Vector& lbn, const Vector& rtf) {
  const float l = lbn.x, b = lbn.y, n = lbn.z, r = rtf.x, t = rtf.y, f = rtf.z;
  Matrix44 m;
  for (float& e : m.m) e = 0.0f;
  m.At(0, 0) = 2.0f * n / (r - l);
  m.At(1, 1) = 2.0f * n / (t - b);
  // These two terms shift an off-centre window and vanish for a symmetric one. With l = -1, r = 3
  // and n = 1, the x scale is 0.5 and this term is -0.5, so at depth 1 x = 3 lands on 1 and x = -1
  // on -1.
  m.At(2, 0) = (l + r) / (l - r);
  m.At(2, 1) = (t + b) / (b - t);
  m.At(2, 2) = f / (f - n);
  m.At(2, 3) = 1.0f;
  m.At(3, 2) = n * f / (n - f);
  return m;
}

// --- Gfx -----------------------------------------------------------------------

Gfx::Gfx(int resWidth, int resHeight, int screenWidth, int screenHeight, uint32_t flags)
    : m_stateStack(kMemoryCategoryGfx, 0),
      m_vertexBuffers(kMemoryCategoryGfx, 0),
      m_indexBuffers(kMemoryCategoryGfx, 0),
      m_surfaces(kMemoryCategoryGfx, 0),
      m_queries(kMemoryCategoryGfx, 0) {
  m_pending.Init();
  m_committed.Init();
  m_fixedFunction.Init();
  m_baseFixedFunction.Init();
  memset(&m_statistics, 0, sizeof(m_statistics));
  // A second device is logged but not refused; from here on the newer one is the instance.
  if (s_instance) FormLogLine("[Gfx] a second graphics device was created\n");
  s_instance = this;

  m_resWidth = resWidth;
  m_resHeight = resHeight;
  FormLogLine("[Gfx] screenresolution: %dx%d\n", resWidth, resHeight);
  m_aspectRatio = static_cast<float>(resWidth) / static_cast<float>(resHeight);
  m_requestedWidth = resWidth;
  m_requestedHeight = resHeight;
  m_screenWidth = screenWidth;
  m_screenHeight = screenHeight;
  m_resolutionIsScreenSize = resWidth == screenWidth && resHeight == screenHeight;
  m_flags = flags;
  m_fullscreen = (flags & kGfxFlagFullscreen) ? 1 : 0;
  // The two-interval flag wins when both vsync flags are set.
  m_vsyncMode = (flags & kGfxFlagVsyncTwo) ? 2 : ((flags & kGfxFlagVsync) ? 1 : 0);

  // Translation (0, 0, -0.5), rotation -pi/2 about X, scale (1, 2, 0.5), then z + 0.5.
  Matrix44 translation, rotation, scale;
  translation.MakeTranslation(0.0f, 0.0f, -0.5f);
  rotation.MakeRotationX(-3.14159265f * 0.5f);
  scale.MakeScale(1.0f, 2.0f, 0.5f);
  m_remapMatrix = translation * rotation * scale;
  // Copied before the z offset is added, so the shadow matrix differs from the remap matrix in
  // that one element.
  m_shadowAdjust = m_remapMatrix;
  m_remapMatrix.m[14] += 0.5f;
  m_clipSpaceBox.Set(Vector4(-1.0f, -1.0f, 0.0f, 1.0f), Vector4(1.0f, 1.0f, 1.0f, 1.0f));

  // Precompiled-shader folders: the constructor's values replace what the
  // start-up assigned before.
  PlatformWin32* platform = PlatformWin32::GetInstance();
  // If there is no platform object yet, the ordinary folders are chosen.
  const bool lowViolence = platform && platform->IsLowViolence();
  for (int kind = 0; kind < kPlatformKinds; ++kind) {
    char name[16], folder[kFolderLength];
    LowerCaseKindName(kind, name, sizeof(name));
    // A kind named Abc gives /derived_abc/precompiled_shaders/, or
    // /derived_lowviolence_abc/precompiled_shaders/ in the low-violence case. The name is cut to
    // 15 characters, so the longest path is 57 characters and fits the buffer.
    snprintf(folder, sizeof(folder), "/derived_%s%s/precompiled_shaders/", lowViolence ? "lowviolence_" : "", name);
    SetPrecompiledShaderFolder(kind, folder);
  }

  // The hull builder makes its geometries through the device's mesh code.
  RegisterMeshGeometryForHulls();
  GfxRenderState defaults;
  defaults.Init();
  // The base entry of the stack has to exist before RestoreRenderStates, which copies the top
  // entry without checking for an empty stack.
  m_stateStack.PushBack(defaults);
  RestoreRenderStates();
  m_screenTransform.MakeIdentity();
  FillConstantCaches(0xCD);
}

Gfx::~Gfx() {
  MeshBuffer::FinishPendingSkinJobs();
  // The built-in font's texture is one of this device's: the font goes with
  // it, and a later device bakes it again on its own.
  FontBuffer::ReleaseDefault();
  delete m_placeholderMesh;
  m_placeholderMesh = nullptr;
  while (m_shaders.Count() > 0) delete m_shaders.Back();
  for (vec<TextureBuffer*>& registry : m_textures)
    while (registry.Count() > 0) {
      // A texture is taken out of its registry here, before the delete, so this loop shrinks the
      // list by itself. The shader loop above and the buffer loops below rely on the destructors
      // for that.
      TextureBuffer* texture = registry.Back();
      registry.Erase(registry.Count() - 1);
      delete texture;
    }
  // Each destructor removes the buffer from its registry.
  while (m_vertexBuffers.Count() > 0) delete m_vertexBuffers.Back();
  while (m_indexBuffers.Count() > 0) delete m_indexBuffers.Back();
  while (m_surfaces.Count() > 0) delete m_surfaces.Back();
  while (m_queries.Count() > 0) DestroyQuery(m_queries.Back());
  // Cleared after all the deletes, so that resource destructors can still reach the device while
  // they run.
  s_instance = nullptr;
}

// Uses an all-ones address that no real shader has. Null would not work as the marker, because a
// pending state without a shader would then seem to be committed already. The value is for
// comparing and must not be dereferenced.
void Gfx::InvalidateCommittedShaders() {
  ShaderBuffer* invalid = reinterpret_cast<ShaderBuffer*>(~static_cast<uintptr_t>(0));
  m_committed.vertexShader = invalid;
  m_committed.pixelShader = invalid;
  m_pending.dirty = 1;
}

// Filled with 0xCD, each cached float reads as about -4.3e8, a value that real constants are
// unlikely to have, so the first set of a register is sent and not skipped.
void Gfx::FillConstantCaches(uint8_t byte) {
  memset(m_pixelConstantCache, byte, sizeof(m_pixelConstantCache));
  memset(m_vertexConstantCache, byte, sizeof(m_vertexConstantCache));
}

void Gfx::SetAmbientColour(const float* rgba) {
  for (int i = 0; i < 4; ++i) m_ambientColour[i] = rgba[i];
}

// Drops unsaved changes by copying the top of the stack, which stays in place. The copy brings the
// saved dirty flag with it, so the flag must be raised afterwards. Fixed-function state has no
// stack and returns to its base copy.
void Gfx::RestoreRenderStates() {
  m_pending = m_stateStack.Back();
  m_pending.dirty = 1;
  m_fixedFunction = m_baseFixedFunction;
}

// A forced apply is for after the device was driven directly (a movie
// frame): the shader constants it holds are no longer those last sent.
void Gfx::ApplyStates(bool force) {
  if (force) {
    m_committed.Invalidate(m_pending);
    FillConstantCaches(0xCD);
  }
  // Invalidate raises the flag of the committed copy, not of the pending one, so force has to be
  // tested here as well.
  if (force || m_pending.dirty) CommitStates();
}

// --- Constants -----------------------------------------------------------------

namespace {

// Exact float comparison of what was sent with what is asked for (a NaN is
// never the same, so it is always sent). No early exit: each register's
// four floats are compared together, without a branch per float.
bool SameFloats(const float* cached, const float* data, int count) {
  // Steps in whole registers, so count must be a multiple of 4; the callers pass 4 times their
  // register count.
  int differ = 0;
  for (int i = 0; i < count; i += 4)
    differ |= (cached[i] != data[i]) | (cached[i + 1] != data[i + 1]) | (cached[i + 2] != data[i + 2]) |
              (cached[i + 3] != data[i + 3]);
  return differ == 0;
}

}  // namespace

void Gfx::SetPixelShaderConstant(int reg, const float* value) { SetPixelShaderConstants(reg, value, 1); }
void Gfx::SetVertexShaderConstant(int reg, const float* value) { SetVertexShaderConstants(reg, value, 1); }

// The range is handled as a unit: if one float in it differs, all count registers are cached and
// sent. A range that starts below 0 or runs past the last register is dropped whole, without a
// message. Each register is four floats, hence the 16 bytes.
void Gfx::SetPixelShaderConstants(int reg, const float* data, int count) {
  if (reg < 0 || count <= 0 || reg + count > kPixelConstants) return;
  float* cached = m_pixelConstantCache + 4 * reg;
  if (SameFloats(cached, data, 4 * count)) return;
  memcpy(cached, data, 16 * static_cast<size_t>(count));
  SendPixelConstants(reg, data, count);
}

void Gfx::SetVertexShaderConstants(int reg, const float* data, int count) {
  if (reg < 0 || count <= 0 || reg + count > kVertexConstants) return;
  float* cached = m_vertexConstantCache + 4 * reg;
  if (SameFloats(cached, data, 4 * count)) return;
  memcpy(cached, data, 16 * static_cast<size_t>(count));
  SendVertexConstants(reg, data, count);
}

// Leaves the cache as it was, so it may no longer match the device for these registers. A later
// cached set with the old values would then be skipped, unless FillVertexConstantCache first
// overwrites the entries with a pattern.
void Gfx::SendVertexShaderConstantsUncached(int reg, const float* data, int count) {
  if (reg < 0 || count <= 0 || reg + count > kVertexConstants) return;
  SendVertexConstants(reg, data, count);
}

void Gfx::FillVertexConstantCache(int reg, int count, uint8_t byte) {
  if (reg < 0 || count <= 0 || reg + count > kVertexConstants) return;
  memset(m_vertexConstantCache + 4 * reg, byte, 16 * static_cast<size_t>(count));
}

// Gives the size of one pixel in 0..1 coordinates in x and y, and half a pixel in z and w. At 1280
// pixels wide, x is 0.00078125 and z is half of that.
Vector4 Gfx::SetScreenTexelConstant(Vector4* out, int reg) {
  const float w = static_cast<float>(m_resWidth), h = static_cast<float>(m_resHeight);
  *out = Vector4(1.0f / w, 1.0f / h, 0.5f / w, 0.5f / h);
  SetPixelShaderConstant(reg, &out->x);
  return *out;
}

Vector4 Gfx::SetRectTexelConstant(Vector4* out, int reg, const GfxViewport* rect) {
  if (!rect) return SetScreenTexelConstant(out, reg);
  // Scale and offset that turn a pixel position into 0..1 inside the rectangle. For x = 100 and
  // width 200 they are 0.005 and -0.5: pixel 100 gives 0 and pixel 300 gives 1. The rectangle must
  // not have a zero side.
  const float w = static_cast<float>(rect->width), h = static_cast<float>(rect->height);
  *out = Vector4(1.0f / w, 1.0f / h, -static_cast<float>(rect->x) / w, -static_cast<float>(rect->y) / h);
  SetPixelShaderConstant(reg, &out->x);
  return *out;
}

// The opposite direction: scale and offset from 0..1 inside the view to 0..1 on the whole screen,
// with half a pixel added. On a 1000-pixel width, a view at 250 that is 500 wide gives 0.5 and
// 0.2505. No view means the full screen.
Vector4 Gfx::SetViewScreenConstant(Vector4* out, int reg, const GfxViewport* view) {
  const float w = static_cast<float>(m_resWidth), h = static_cast<float>(m_resHeight);
  if (!view) {
    *out = Vector4(1.0f, 1.0f, 0.5f / w, 0.5f / h);
  } else {
    *out = Vector4(static_cast<float>(view->width) / w, static_cast<float>(view->height) / h,
                   (static_cast<float>(view->x) + 0.5f) / w, (static_cast<float>(view->y) + 0.5f) / h);
  }
  SetPixelShaderConstant(reg, &out->x);
  return *out;
}

// The same mapping as SetViewScreenConstant but without the half pixel, and sent to the vertex
// shader.
Vector4 Gfx::SetViewRectVertexConstant(Vector4* out, int reg, const GfxViewport* view) {
  const float w = static_cast<float>(m_resWidth), h = static_cast<float>(m_resHeight);
  if (!view) {
    *out = Vector4(1.0f, 1.0f, 0.0f, 0.0f);
  } else {
    *out = Vector4(static_cast<float>(view->width) / w, static_cast<float>(view->height) / h,
                   static_cast<float>(view->x) / w, static_cast<float>(view->y) / h);
  }
  SetVertexShaderConstant(reg, &out->x);
  return *out;
}

// --- Frames --------------------------------------------------------------------

void Gfx::SetClocks(Clock milliseconds, Clock performanceCounter, uint64_t ticksPerMs) {
  g_msClock = milliseconds ? milliseconds : DefaultMilliseconds;
  g_counterClock = performanceCounter ? performanceCounter : DefaultCounter;
  g_ticksPerMs = ticksPerMs;
}

bool Gfx::BeginScene() {
  const uint64_t now = g_msClock();
  // Subtracted as integers before the conversion, since a float could not hold a large millisecond
  // count exactly. A difference of 16 ms gives 0.016 seconds.
  m_frameTime = static_cast<float>(now - m_frameClock) / 1000.0f;
  m_frameClock = now;
  memset(&m_statistics, 0, sizeof(m_statistics));
  return true;
}

void Gfx::SetShowFramePacedByFrames(bool paced) { g_showFramePaced = paced; }

// Offers the time left in the frame to a callback, then presents. With pacing off, the callback is
// skipped when no time is left; with pacing on, it is still called, with 0.
void Gfx::CallShowFrameCallback() {
  if (m_showFrameCallback) {
    const uint64_t start = g_counterClock();
    const float elapsed = static_cast<float>(start - m_lastPresent) / static_cast<float>(TicksPerMs());
    // One millisecond is held back for the present. With a target of 16.6 ms and 10 ms gone since
    // the last present, the callback is offered 5.6.
    const float left = m_frameTargetMs - elapsed - 1.0f;
    if (left > 0.0f) {
      m_showFrameCallback(left);
    } else if (g_showFramePaced) {
      m_showFrameCallback(0.0f);
    }
    const uint64_t end = g_counterClock();
    const float total = static_cast<float>(end - m_lastPresent) / static_cast<float>(TicksPerMs());
    if (total > m_frameTargetMs && !g_showFramePaced) {
      const float own = static_cast<float>(end - start) / static_cast<float>(TicksPerMs());
      FormWarning("Gfx", "[Gfx] Show frame callback returned late (allowed: %.4f, actual: %.4f)", left, own);
    }
  }
  if (m_prePresentCallback) m_prePresentCallback();
  Present();
  ++m_frameCounter;
  // Read after Present returns, so time spent waiting inside it is not charged to the next frame.
  m_lastPresent = g_counterClock();
}

void Gfx::SetScreenAspectRatio(float ratio) {
  FormLogLine("[Gfx] SetScreenAspectRatio(%f)\n", ratio);
  m_aspectRatio = ratio;
}

// --- Resources -----------------------------------------------------------------

VertexBuffer* Gfx::CreateVertexBuffer(int allocatorId, int vertexFormat, int vertexCount, uint32_t flags) {
  VertexBuffer* buffer = new VertexBuffer_Dx9(allocatorId, vertexFormat, vertexCount, flags);
  // The registry entry lets the device's destructor delete buffers that are still alive; a buffer
  // deleted earlier removes itself.
  m_vertexBuffers.PushBack(buffer);
  return buffer;
}

IndexBuffer* Gfx::CreateIndexBuffer(int allocatorId, int indexCount, int primitiveType, uint32_t flags) {
  IndexBuffer* buffer = new IndexBuffer_Dx9(allocatorId, indexCount, primitiveType, flags);
  m_indexBuffers.PushBack(buffer);
  return buffer;
}

IndexBuffer* Gfx::CreateIndexBufferCopy(int allocatorId, IndexBuffer* source, uint32_t flags) {
  if (!source) return nullptr;
  // Bit 4 asks for the source's own flags, and the other bits passed in are then ignored.
  const uint32_t copyFlags = (flags & 4) ? source->GetFlags() : flags;
  IndexBuffer* copy = CreateIndexBuffer(allocatorId, source->GetIndexCount(), source->GetPrimitiveType(), copyFlags);
  // The copy is returned even when there is nothing to copy from or its device buffer could not be
  // created; the caller then gets an object without the indices.
  if (!source->HasDeviceBuffer() || !copy->Create()) return copy;
  const void* from = source->Lock(GFX_LOCK_READ, 0, 0);
  void* to = copy->Lock(0, 0, 0);
  // Indices are 16 bits wide, so 300 of them take 600 bytes.
  if (from && to) memcpy(to, from, static_cast<size_t>(source->GetIndexCount()) * 2);
  copy->Unlock();
  source->Unlock();
  return copy;
}

SurfaceBuffer* Gfx::CreateDepthStencilSurface(int width, int height, uint32_t format) {
  SurfaceBuffer* surface = new SurfaceBufferDx9(width, height, format, 1, true);
  return surface;
}

GfxQuery* Gfx::CreateQuery(int kind) {
  GfxQuery* query = new GfxQueryDx9(kind);
  m_queries.PushBack(query);
  return query;
}

// Walks backwards so that erasing an entry does not disturb those still to be visited. Queries are
// taken out of the registry here, which is why the device's destructor calls this instead of a
// plain delete.
void Gfx::DestroyQuery(GfxQuery* query) {
  for (int i = m_queries.Count() - 1; i >= 0; --i)
    if (m_queries[i] == query) m_queries.Erase(i);
  delete query;
}

namespace {

// Compares addresses and does not look inside the resource, so it can be called while the resource
// is being destroyed.
void ForgetIn(GfxRenderState& state, const void* resource) {
  for (VertexBuffer*& stream : state.vertexStreams)
    if (stream == resource) stream = nullptr;
  if (state.indexBuffer == resource) state.indexBuffer = nullptr;
  for (SurfaceBuffer*& target : state.renderTargets)
    if (target == resource) target = nullptr;
  if (state.depthStencil == resource) state.depthStencil = nullptr;
  if (state.vertexShader == resource) state.vertexShader = nullptr;
  if (state.pixelShader == resource) state.pixelShader = nullptr;
  for (GfxSamplerState& sampler : state.samplers)
    if (sampler.texture == resource) sampler.texture = nullptr;
}

// The committed copy says what the device holds, and the device lets go
// of a destroyed resource itself. A null first target, though, means the
// main target: a forgotten one becomes a value no pending state has, so
// the next commit binds the main target again.
void ForgetInCommitted(GfxRenderState& state, const void* resource) {
  static uint8_t s_noTarget;
  // Has to be read before ForgetIn, which sets the slot to null and so removes the evidence.
  const bool target0 = state.renderTargets[0] == resource;
  ForgetIn(state, resource);
  if (target0) state.renderTargets[0] = reinterpret_cast<SurfaceBuffer*>(&s_noTarget);
}

}  // namespace

// The stacked states are searched too, because RestoreRenderStates would otherwise bring a dead
// pointer back into the pending state.
void Gfx::ForgetResource(const void* resource) {
  ForgetIn(m_pending, resource);
  ForgetInCommitted(m_committed, resource);
  for (GfxRenderState& state : m_stateStack) ForgetIn(state, resource);
  m_pending.dirty = 1;
}

// --- Immediate drawing ---------------------------------------------------------

const Matrix44& Gfx::GetScreenTransform() {
  // The size comes from the pending viewport, else from the first render target, else from the
  // main target, and finally from the resolution. Just the viewport's size counts, not its
  // position.
  int w, h;
  if (m_pending.viewport) {
    w = m_pending.viewport->width;
    h = m_pending.viewport->height;
  } else if (m_pending.renderTargets[0]) {
    w = m_pending.renderTargets[0]->GetWidth();
    h = m_pending.renderTargets[0]->GetHeight();
  } else {
    SurfaceBuffer* main = GetMainRenderTarget();
    w = main ? main->GetWidth() : m_resWidth;
    h = main ? main->GetHeight() : m_resHeight;
  }
  // Rebuilt when the size changes. It maps pixels with y pointing down to -1..1 with y pointing
  // up: at 1280x720, (0, 0) becomes (-1, 1), (640, 360) becomes (0, 0) and (1280, 720) becomes (1,
  // -1).
  if (w != m_screenTransformWidth || h != m_screenTransformHeight) {
    m_screenTransform.MakeIdentity();
    m_screenTransform.At(0, 0) = 2.0f / static_cast<float>(w);
    m_screenTransform.At(1, 1) = -2.0f / static_cast<float>(h);
    m_screenTransform.m[12] = -1.0f;
    m_screenTransform.m[13] = 1.0f;
    m_screenTransformWidth = w;
    m_screenTransformHeight = h;
  }
  return m_screenTransform;
}

namespace {

// The field order is the vertex layout handed to the device as raw memory. The assertion catches a
// changed size, but not two fields that swapped places.
struct Vertex2D {
  float x, y, z, w;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(Vertex2D) == 28, "format 0 vertex");

struct Vertex3D {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(Vertex3D) == 24, "format 1 vertex");

const float kZeroUV[2] = {0.0f, 0.0f};

Vertex2D MakeVertex2D(const Matrix44& transform, const float* p, const float* uv, const float* c) {
  // The point is already in -1..1 coordinates after this, so z is fixed at 0 and w at 1.
  const Vector t = transform.TransformPoint(Vector(p[0], p[1], 0.0f));
  return {t.x, t.y, 0.0f, 1.0f, GfxPackColour(c), uv[0], uv[1]};
}

// Unlike the 2D version, this passes the position on untransformed.
Vertex3D MakeVertex3D(const Vector& p, const float* uv, const float* c) {
  return {p.x, p.y, p.z, GfxPackColour(c), uv[0], uv[1]};
}

}  // namespace

void Gfx::DrawQuad2D(const float* p0, const float* uv0, const float* c0, const float* p1, const float* uv1,
                     const float* c1, const float* p2, const float* uv2, const float* c2, const float* p3,
                     const float* uv3, const float* c3) {
  const Matrix44& t = GetScreenTransform();
  // Corners come around the quad; a strip wants p0, p1, p3, p2.
  const Vertex2D v[4] = {MakeVertex2D(t, p0, uv0, c0), MakeVertex2D(t, p1, uv1, c1), MakeVertex2D(t, p3, uv3, c3),
                         MakeVertex2D(t, p2, uv2, c2)};
  // The last argument counts primitives, not vertices: four strip vertices make the two triangles
  // p0 p1 p3 and p1 p3 p2.
  DrawUserPrimitives2D(v, GFX_TRIANGLE_STRIP, 2);
}

void Gfx::DrawLine2D(const float* from, const float* to, const float* colour) {
  const Matrix44& t = GetScreenTransform();
  const Vertex2D v[2] = {MakeVertex2D(t, from, kZeroUV, colour), MakeVertex2D(t, to, kZeroUV, colour)};
  DrawUserPrimitives2D(v, GFX_LINE_LIST, 1);
}

void Gfx::DrawRect2D(const float* position, const float* size, const float* colour) {
  const float x = position[0], y = position[1], w = size[0], h = size[1];
  // Goes around the rectangle as DrawQuad2D expects: top left, bottom left, bottom right, top
  // right, with y growing downwards.
  const float p0[2] = {x, y}, p1[2] = {x, y + h}, p2[2] = {x + w, y + h}, p3[2] = {x + w, y};
  DrawQuad2D(p0, kZeroUV, colour, p1, kZeroUV, colour, p2, kZeroUV, colour, p3, kZeroUV, colour);
}

void Gfx::DrawLine3D(const Vector& from, const Vector& to, const float* colour) {
  const Vertex3D v[2] = {MakeVertex3D(from, kZeroUV, colour), MakeVertex3D(to, kZeroUV, colour)};
  DrawUserPrimitives3D(v, GFX_LINE_LIST, 1);
}

void Gfx::DrawTriangle3D(const Vector& p0, const float* uv0, const float* c0, const Vector& p1, const float* uv1,
                         const float* c1, const Vector& p2, const float* uv2, const float* c2) {
  const Vertex3D v[3] = {MakeVertex3D(p0, uv0, c0), MakeVertex3D(p1, uv1, c1), MakeVertex3D(p2, uv2, c2)};
  DrawUserPrimitives3D(v, GFX_TRIANGLE_LIST, 1);
}

void Gfx::DrawQuad3D(const Vector& p0, const float* uv0, const float* c0, const Vector& p1, const float* uv1,
                     const float* c1, const Vector& p2, const float* uv2, const float* c2, const Vector& p3,
                     const float* uv3, const float* c3) {
  // As in DrawQuad2D, the last two corners change places to turn the outline into a strip.
  const Vertex3D v[4] = {MakeVertex3D(p0, uv0, c0), MakeVertex3D(p1, uv1, c1), MakeVertex3D(p3, uv3, c3),
                         MakeVertex3D(p2, uv2, c2)};
  DrawUserPrimitives3D(v, GFX_TRIANGLE_STRIP, 2);
}

void Gfx::WindowToScreen(int* x, int* y) const {
  int ox, oy, w, h;
  GetViewportOffset(&ox, &oy);
  GetViewportSize(&w, &h);
  // An empty viewport, such as one of zero width, leaves x and y unchanged. Otherwise the
  // multiplication comes before the integer division to keep precision: with offset 100, width 800
  // and resolution 1600, x = 500 becomes 400 * 1600 / 800 = 800. Points outside the viewport are
  // not clamped.
  if (w <= 0 || h <= 0) return;
  *x = (*x - ox) * m_resWidth / w;
  *y = (*y - oy) * m_resHeight / h;
}
