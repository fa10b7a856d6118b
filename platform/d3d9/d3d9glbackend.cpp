/*
 * Carries out a Direct3D 9 device's draws, clears, copies and queries with OpenGL on the context
 * of one thread. A draw goes through PrepareDraw, which enters the context, brings the bound
 * resources up to date and sends the state groups flagged in m_dirty; MarkTargetsDrawn then notes
 * that the GL copies of the targets are the newer ones. Enter has to succeed before GL work: it
 * refuses other threads and, when another device used the context last, flags all state again.
 * Clears and copies overwrite some GL state themselves and flag it for the next draw. The backend
 * also serves the frame profile as its GPU timer.
 */
#include "platform/d3d9/d3d9glbackend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9blocktexels.h"
#include "platform/d3d9/d3d9glapi.h"
#include "platform/d3d9/d3d9gltables.h"
#include "platform/d3d9/d3d9hlsl.h"
#include "platform/win32/displaywindow.h"

namespace {

// The stream the user-pointer draws write into; it wraps by orphaning.
const uint32_t kConstantUnitBytes = 16;
// Pixel slots 0-15 and vertex slots 16-19 make 20 units, so a dirty mask with one bit per slot
// fits in 32 bits and (1u << 20) - 1 flags them all.
const uint32_t kAllUnits = kD3DSamplerCount + kD3DVertexSamplerCount;

// Two 16-byte vectors with no padding, copied whole into the uniform buffer at
// kD3D9DeviceStateBinding. The block the shaders declare has to keep this order and these sizes.
struct DeviceStateBlock {
  // X, Y, width and height in pixels, as floats.
  float viewport[4];
  // The comparison function, then the reference value 0-255. A function of 0 is sent while the
  // alpha test is off; Direct3D's comparison values start at 1, so the two cannot be confused.
  int32_t alphaTest[4];
};

// Colour channels of a D3DCOLOR (A8R8G8B8) as floats r, g, b, a.
void UnpackD3DColour(D3DCOLOR colour, float* rgba) {
  // For example 0xFF804000 gives r = 128/255, g = 64/255, b = 0 and a = 1.
  rgba[0] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  rgba[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  rgba[2] = static_cast<float>(colour & 0xFF) / 255.0f;
  // No mask is needed: the value is unsigned, so the shift leaves just the top eight bits.
  rgba[3] = static_cast<float>(colour >> 24) / 255.0f;
}

// Direct3D 9 passes float render and sampler states as raw bits in a DWORD: 0x3F800000 comes back
// as 1.0. Copying the bytes avoids the aliasing rules a pointer cast would break.
float FloatOfBits(DWORD bits) {
  float value;
  memcpy(&value, &bits, 4);
  return value;
}

// The GL texture unit of a device sampler slot (pixel 0-15, vertex 16-19).
uint32_t UnitOfSlot(uint32_t slot) { return slot; }

}  // namespace

// Gives the m_dirty bit of the group that has to be sent again when a render state changes. Groups
// are sent whole, so changing one stencil state sends all of the stencil states. A state newly
// read by one of the Apply methods needs its case here, or a change to it would not reach GL until
// something else flags the group.
uint32_t D3D9GLGroupOfRenderState(uint32_t state) {
  switch (state) {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC: return D3D9GL_DEPTH;
    case D3DRS_FILLMODE:
    case D3DRS_CULLMODE:
    case D3DRS_SLOPESCALEDEPTHBIAS:
    // The depth biases belong to this group because ApplyRaster turns them into GL's polygon
    // offset.
    case D3DRS_DEPTHBIAS: return D3D9GL_RASTER;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAREF:
    // Core OpenGL has no alpha test. Its settings travel in the device state block, and
    // ApplyShaders looks at the enable state itself on each draw to choose the program.
    case D3DRS_ALPHAFUNC: return D3D9GL_DEVICE_STATE;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_BLENDOP:
    case D3DRS_BLENDFACTOR: return D3D9GL_BLEND;
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_CCW_STENCILFUNC: return D3D9GL_STENCIL;
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_COLORWRITEENABLE1:
    case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3: return D3D9GL_COLOUR_MASK;
    case D3DRS_SCISSORTESTENABLE: return D3D9GL_SCISSOR;
    // A state outside these groups flags nothing.
    default: return 0;
  }
}

// ---- life ---------------------------------------------------------------------------

D3D9GLBackend* D3D9GLBackend::Create(IDirect3DDevice9* device, HWND window) {
  const D3D9GLDriverScope driverScope;
  D3D9GLContext* context = D3D9GLContext::ForDeviceWindow(window);
  // Null tells the caller that this thread can have no GL context; nothing has been allocated
  // then.
  return context ? new D3D9GLBackend(device, context) : nullptr;
}

// Makes the GL objects that live as long as the backend. The Create and Named calls work without
// binding, so the bindings of another device sharing the context stay as they were until Enter
// takes over.
D3D9GLBackend::D3D9GLBackend(IDirect3DDevice9* device, D3D9GLContext* context) : m_device(device), m_context(context) {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  gl.CreateFramebuffers(1, &m_drawFramebuffer);
  gl.CreateFramebuffers(1, &m_readFramebuffer);
  gl.CreateFramebuffers(1, &m_copyFramebuffer);
  gl.CreateProgramPipelines(1, &m_pipeline);
  gl.CreateBuffers(1, &m_vertexConstants);
  // A constant register is four floats, 16 bytes. The store is sized once for the whole register
  // file, and ApplyConstants later overwrites the registers that changed.
  gl.NamedBufferData(m_vertexConstants, kD3DVertexConstantCount * kConstantUnitBytes, nullptr, GL_DYNAMIC_DRAW);
  gl.CreateBuffers(1, &m_pixelConstants);
  gl.NamedBufferData(m_pixelConstants, kD3DPixelConstantCount * kConstantUnitBytes, nullptr, GL_DYNAMIC_DRAW);
  gl.CreateBuffers(1, &m_bools);
  // Two stages of 16 booleans at 16 bytes each, 512 bytes in all. A uniform block's array pads its
  // elements to 16 bytes, so a boolean takes as much room as a float4.
  gl.NamedBufferData(m_bools, 2 * 16 * kConstantUnitBytes, nullptr, GL_DYNAMIC_DRAW);
  gl.CreateBuffers(1, &m_deviceState);
  gl.NamedBufferData(m_deviceState, sizeof(DeviceStateBlock), nullptr, GL_DYNAMIC_DRAW);
  gl.CreateBuffers(1, &m_userVertices);
  gl.NamedBufferData(m_userVertices, m_userVertexCapacity, nullptr, GL_STREAM_DRAW);
  gl.CreateSamplers(kAllUnits, m_samplers);
  m_profile = D3D9FrameProfile::Get();
  // The profile is shared by the process, so the newest backend becomes its timer. Intervals still
  // waiting on the previous one are read before the change.
  if (m_profile) m_profile->SetTimer(this);
}

D3D9GLBackend::~D3D9GLBackend() {
  const D3D9GLDriverScope driverScope;
  // Another backend may have become the timer since, and then the profile is left alone. This
  // comes first because SetTimer reads the waiting intervals back through ReadInterval, which
  // needs this object and its queries still alive.
  if (m_profile && m_profile->GetTimer() == this) {
    m_profile->SetTimer(nullptr);
    m_profile->Write();
  }
  // GL names mean something only to the context that made them; on another one the same numbers
  // could belong to other objects.
  if (D3D9GLContext::ForThisThread() != m_context) return;  // the context's thread is gone: its objects went with it
  const D3D9GLFunctions& gl = m_context->Gl();
  // The reads made by SetTimer above have put their queries back in this list, so they are deleted
  // here too.
  if (!m_freeTimers.empty()) gl.DeleteQueries(static_cast<GLsizei>(m_freeTimers.size()), m_freeTimers.data());
  gl.DeleteFramebuffers(1, &m_drawFramebuffer);
  gl.DeleteFramebuffers(1, &m_readFramebuffer);
  gl.DeleteFramebuffers(1, &m_copyFramebuffer);
  gl.DeleteProgramPipelines(1, &m_pipeline);
  const GLuint buffers[] = {m_vertexConstants, m_pixelConstants, m_bools, m_deviceState, m_userVertices};
  gl.DeleteBuffers(5, buffers);
  gl.DeleteSamplers(kAllUnits, m_samplers);
  // A later backend could be allocated at this same address. If the old owner stayed recorded,
  // Enter would take the new one for it and skip setting its state.
  if (m_context->GetOwner() == this) m_context->SetOwner(nullptr);
}

// Makes sure the calling thread's context is this backend's and that the GL state on it is this
// device's. False when the thread has another context or none, which includes a display context
// whose display has closed. While the owner is unchanged it costs two comparisons, so methods call
// it freely, even when their caller already has.
bool D3D9GLBackend::Enter() {
  const D3D9GLDriverScope driverScope;
  if (D3D9GLContext::ForThisThread() != m_context) return false;
  if (m_context->GetOwner() != this) {
    m_context->SetOwner(this);
    // Another device has left its own state behind, so nothing previously sent can be relied on.
    // The record of draw attachments is kept, since those belong to this backend's own framebuffer
    // object, which other devices do not touch.
    m_dirty = D3D9GL_ALL;
    m_dirtySamplers = m_dirtyTextures = (1u << kAllUnits) - 1;
    // The ranges are widened to the whole register files; the dirty bits alone would send just
    // what had changed before.
    m_vertexConstantsFirst = 0, m_vertexConstantsEnd = kD3DVertexConstantCount;
    m_pixelConstantsFirst = 0, m_pixelConstantsEnd = kD3DPixelConstantCount;
    // The value ~0u stands for "not known", so the next draw binds its programs and vertex array
    // whatever they are.
    m_boundVertexProgram = m_boundPixelProgram = m_boundVertexArray = ~0u;
    const D3D9GLFunctions& gl = m_context->Gl();
    // Gives GL Direct3D's conventions: the origin at the upper left and clip-space depth from 0 to
    // 1 instead of -1 to 1. ApplyViewport and ApplyRaster count on both.
    gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gl.BindProgramPipeline(m_pipeline);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    gl.Enable(GL_SCISSOR_TEST);  // always on: the scissor box says what Direct3D would touch
    gl.Enable(GL_PROGRAM_POINT_SIZE);
    gl.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Rows are packed without padding: three one-byte texels take 3 bytes, where GL's default
    // alignment of 4 would step 4 bytes to the next row.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // A missing diffuse colour is white to the fixed-function stages.
    gl.VertexAttrib4f(static_cast<GLuint>(D3D9VertexInputLocation(D3DDECLUSAGE_COLOR, 0)), 1.0f, 1.0f, 1.0f, 1.0f);
    // The buffer of booleans is not bound here: ApplyConstants binds its two halves as separate
    // ranges.
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kD3D9VertexConstantBinding, m_vertexConstants);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kD3D9PixelConstantBinding, m_pixelConstants);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kD3D9DeviceStateBinding, m_deviceState);
    // A sampler object stays on its unit from here on. ApplyTexturesAndSamplers changes the
    // objects' parameters, not the bindings.
    for (uint32_t unit = 0; unit < kAllUnits; ++unit) gl.BindSampler(UnitOfSlot(unit), m_samplers[unit]);
    // Discard is state of the context, not of an object, so the setting this device last asked for
    // has to be put back.
    if (m_rasterizerDiscard)
      gl.Enable(GL_RASTERIZER_DISCARD);
    else
      gl.Disable(GL_RASTERIZER_DISCARD);
  }
  return true;
}

void D3D9GLBackend::LogOnce(const char* reason) {
  const D3D9GLDriverScope driverScope;
  // The emplace reports true just for the first insertion of a text. Messages that carry different
  // compiler or linker output count as different texts and are logged separately.
  if (m_logged.emplace(reason, true).second) D3D9Log("Direct3D 9 layer: %s\n", reason);
}

// Widens the one pending range until it covers the new registers as well. ApplyConstants leaves it
// empty, with first at the register count and end at 0. Setting registers 4-7 makes it [4, 8);
// setting register 20 next makes it [4, 21), so the unchanged 8-19 are sent along in the same
// single update.
void D3D9GLBackend::InvalidateVertexConstants(uint32_t first, uint32_t count) {
  const D3D9GLDriverScope driverScope;
  m_vertexConstantsFirst = std::min(m_vertexConstantsFirst, first);
  m_vertexConstantsEnd = std::max(m_vertexConstantsEnd, first + count);
  m_dirty |= D3D9GL_VERTEX_CONSTANTS;
}

// The same widening for the pixel stage, whose range is kept apart so that a change in one stage
// does not send the other's registers.
void D3D9GLBackend::InvalidatePixelConstants(uint32_t first, uint32_t count) {
  const D3D9GLDriverScope driverScope;
  m_pixelConstantsFirst = std::min(m_pixelConstantsFirst, first);
  m_pixelConstantsEnd = std::max(m_pixelConstantsEnd, first + count);
  m_dirty |= D3D9GL_PIXEL_CONSTANTS;
}

// ---- resources ----------------------------------------------------------------------

bool D3D9GLBackend::CanDraw(D3DFORMAT format) const {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFormat* entry = D3D9GLFindFormat(format);
  // D3D9_GL_EXTENSION_COUNT in the table means that the format needs no extension. A block format
  // whose extension is missing can still be used where its texels are decoded on the processor.
  return entry && (entry->needs == D3D9_GL_EXTENSION_COUNT || m_context->Has(entry->needs) || KeepsDecoded(*entry));
}

// Decides whether a block-compressed format is stored as plain RGBA8 texels, which spares a
// software rasterizer decoding blocks on each fetch. StorageFormatOf, UploadSurface and
// ReadbackSurface all ask here and must get the same answer for a texture's whole life, because
// its storage format cannot change once made.
bool D3D9GLBackend::KeepsDecoded(const D3D9GLFormat& format) const {
  return format.compressed && m_context->IsSoftwareRenderer() && D3D9IsDecodableBlockFormat(format.format);
}

uint32_t D3D9GLBackend::StorageFormatOf(const D3D9GLFormat& format) const {
  // Decoded storage takes 4 bytes a texel, against half a byte or one byte in the common block
  // formats.
  return KeepsDecoded(format) ? GL_RGBA8 : format.internalFormat;
}

// Sends the bytes written since the last upload, and makes the GL buffer on the first one.
void D3D9GLBackend::UploadBuffer(D3D9LinearBuffer& buffer) {
  const D3D9GLDriverScope driverScope;
  // The thread is checked before TakePendingUpload, so a call on the wrong thread leaves the
  // pending range untaken.
  if (!buffer.HasPendingUpload() || !Enter()) return;
  const D3D9GLFunctions& gl = m_context->Gl();
  uint32_t begin, end;
  bool discard;
  buffer.TakePendingUpload(&begin, &end, &discard);
  GLuint name = buffer.GetGLName();
  if (name == 0) {
    gl.CreateBuffers(1, &name);
    buffer.SetGLName(name);
    // A new name has no storage yet. Treating it as a discard sends it through NamedBufferData
    // below.
    discard = true;
  }
  const bool dynamic = (buffer.GetUsage() & D3DUSAGE_DYNAMIC) != 0;
  if (discard) {
    // Fresh storage: the GPU may still read the old one.
    gl.NamedBufferData(name, buffer.GetSize(), nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    // Fresh storage has undefined contents, so the whole buffer is written and not just the
    // pending part: a discard with bytes 64-128 of 1024 pending sends all 1024.
    begin = 0;
    end = buffer.GetSize();
  }
  gl.NamedBufferSubData(name, begin, end - begin, buffer.GetBytes() + begin);
}

void D3D9GLBackend::ForgetBuffer(uint32_t name) {
  const D3D9GLDriverScope driverScope;
  // Name 0 means the buffer was not uploaded yet, so there is nothing to delete.
  if (name && Enter()) m_context->Gl().DeleteBuffers(1, &name);
}

// Gives the texture its GL storage without filling it. It does not call Enter itself, so callers
// have to have done so.
void D3D9GLBackend::EnsureTexture(IDirect3DBaseTexture9& texture) {
  const D3D9GLDriverScope driverScope;
  if (texture.GetGLName() != 0) return;
  const D3D9GLFormat* format = D3D9GLFindFormat(texture.GetFormat());
  // A format the table does not know leaves the name at 0; ApplyTexturesAndSamplers then binds no
  // texture for it.
  if (!format) return;
  const D3D9GLFunctions& gl = m_context->Gl();
  // The first surface sets the size of the whole chain, so it has to be the top level.
  const IDirect3DSurface9* top = texture.GetSurfaces().front();
  GLuint name = 0;
  gl.CreateTextures(texture.IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &name);
  // The storage is immutable: size, format and level count are fixed from here on. For a cube map
  // this one call allocates all six faces.
  gl.TextureStorage2D(name, static_cast<GLsizei>(texture.GetLevelCount()), StorageFormatOf(*format),
                      static_cast<GLsizei>(top->GetWidth()), static_cast<GLsizei>(top->GetHeight()));
  // The swizzle acts when a shader samples the texture. Uploads, readbacks, clears and blits see
  // the channels as they are stored.
  gl.TextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, format->swizzle);
  // The maximum level is an index, so a chain of four levels sets 3.
  gl.TextureParameteri(name, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(texture.GetLevelCount()) - 1);
  texture.SetGLName(name);
}

// A surface that belongs to a texture draws and copies through its container's GL texture. One
// that stands alone gets a single-level texture of its own. As with EnsureTexture, Enter must come
// first.
void D3D9GLBackend::EnsureSurfaceTexture(IDirect3DSurface9& surface) {
  const D3D9GLDriverScope driverScope;
  if (surface.GetContainer()) {
    EnsureTexture(*surface.GetContainer());
    return;
  }
  if (surface.GetOwnGLTexture() != 0) return;
  const D3D9GLFormat* format = D3D9GLFindFormat(surface.GetFormat());
  if (!format) return;
  const D3D9GLFunctions& gl = m_context->Gl();
  GLuint name = 0;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &name);
  gl.TextureStorage2D(name, 1, StorageFormatOf(*format), static_cast<GLsizei>(surface.GetWidth()),
                      static_cast<GLsizei>(surface.GetHeight()));
  gl.TextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, format->swizzle);
  gl.TextureParameteri(name, GL_TEXTURE_MAX_LEVEL, 0);
  surface.SetOwnGLTexture(name);
}

void D3D9GLBackend::UploadTexture(IDirect3DBaseTexture9& texture) {
  const D3D9GLDriverScope driverScope;
  if (!Enter()) return;
  // Done even when no surface needs uploading, so that the texture has a name to bind.
  EnsureTexture(texture);
  for (IDirect3DSurface9* surface : texture.GetSurfaces())
    if (surface->IsCpuNewer()) UploadSurface(*surface);
}

// Sends one level, or one face of a level, to GL. A surface that cannot be sent keeps its mark as
// newer on the processor, since MarkInStep is reached only after a transfer.
void D3D9GLBackend::UploadSurface(IDirect3DSurface9& surface) {
  const D3D9GLDriverScope driverScope;
  if (!surface.IsCpuNewer() || !Enter()) return;
  const D3D9GLFormat* format = D3D9GLFindFormat(surface.GetFormat());
  // This has to come before the name is read: a surface that was not used yet has no GL texture
  // until now.
  EnsureSurfaceTexture(surface);
  const GLuint name = surface.GetGLTexture();
  if (!format || name == 0) return;
  const D3D9GLFunctions& gl = m_context->Gl();
  const GLint level = static_cast<GLint>(surface.GetLevel());
  const GLsizei w = static_cast<GLsizei>(surface.GetWidth()), h = static_cast<GLsizei>(surface.GetHeight());
  const bool cube = surface.GetContainer() && surface.GetContainer()->IsCube();
  const GLint face = static_cast<GLint>(surface.GetFace());
  const void* bytes = surface.RawBytes();
  const GLsizei size = static_cast<GLsizei>(surface.GetByteSize());
  if (KeepsDecoded(*format)) {
    // Four bytes per texel: a 256 by 256 level needs 262144. The buffer is a member so that its
    // memory is reused from one upload to the next.
    m_decoded.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    if (!D3D9DecodeBlocks(format->format, surface.RawBytes(), static_cast<uint32_t>(surface.GetPitch()),
                          surface.GetWidth(), surface.GetHeight(), m_decoded.data())) {
      // The surface stays marked, so a later upload tries again; LogOnce keeps the repeats out of
      // the log.
      LogOnce("a block-compressed level could not be decoded; it is left as it was");
      return;
    }
    // The direct-access calls see a cube map as a stack of six layers, so the face goes in as the
    // z offset with a depth of 1. The other two cube branches do the same.
    if (cube)
      gl.TextureSubImage3D(name, level, 0, 0, face, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE, m_decoded.data());
    else
      gl.TextureSubImage2D(name, level, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_decoded.data());
  } else if (format->compressed) {
    // GL rejects a compressed upload whose size does not match the block count for this width and
    // height exactly.
    if (cube)
      gl.CompressedTextureSubImage3D(name, level, 0, 0, face, w, h, 1, format->internalFormat, size, bytes);
    else
      gl.CompressedTextureSubImage2D(name, level, 0, 0, w, h, format->internalFormat, size, bytes);
  } else if (cube) {
    gl.TextureSubImage3D(name, level, 0, 0, face, w, h, 1, format->layout, format->type, bytes);
  } else {
    gl.TextureSubImage2D(name, level, 0, 0, w, h, format->layout, format->type, bytes);
  }
  surface.MarkInStep();
}

// Copies a surface the GPU has written back into its processor bytes. GL has to finish the queued
// work that writes the surface before it can return the texels, so this can stall the thread,
// which is why the profile counts it.
void D3D9GLBackend::ReadbackSurface(IDirect3DSurface9& surface) {
  const D3D9GLDriverScope driverScope;
  if (!surface.IsGpuNewer() || !Enter()) return;
  const D3D9GLFormat* format = D3D9GLFindFormat(surface.GetFormat());
  const GLuint name = surface.GetGLTexture();
  // Blocks kept decoded cannot be read back as blocks (no draw or copy
  // writes a block format, so the GL copy is never the newer one).
  if (!format || name == 0 || KeepsDecoded(*format)) return;
  const D3D9GLFunctions& gl = m_context->Gl();
  const GLint level = static_cast<GLint>(surface.GetLevel());
  const GLsizei w = static_cast<GLsizei>(surface.GetWidth()), h = static_cast<GLsizei>(surface.GetHeight());
  const GLint face = static_cast<GLint>(surface.GetFace());
  const GLsizei size = static_cast<GLsizei>(surface.GetByteSize());
  // Here too the face is the z offset; a plain 2D texture needs 0 there. The size limits how many
  // bytes GL may write into the surface's memory.
  if (format->compressed)
    gl.GetCompressedTextureSubImage(name, level, 0, 0, face, w, h, 1, size, surface.RawBytes());
  else
    gl.GetTextureSubImage(name, level, 0, 0, face, w, h, 1, format->layout, format->type, size, surface.RawBytes());
  surface.MarkInStep();
  if (m_profile) m_profile->CountReadback();
}

void D3D9GLBackend::ForgetTexture(uint32_t name) {
  const D3D9GLDriverScope driverScope;
  if (!name || !Enter()) return;
  m_context->Gl().DeleteTextures(1, &name);
  // GL detaches a deleted texture and may hand its name out again.
  for (DrawAttachment& attached : m_drawAttachments)
    if (attached.texture == name) attached = DrawAttachment();
}

void D3D9GLBackend::ForgetVertexArray(uint32_t name) {
  const D3D9GLDriverScope driverScope;
  if (name && Enter()) {
    m_context->Gl().DeleteVertexArrays(1, &name);
    // GL can reuse the name for a new array. The record is dropped so that ApplyVertexInput does
    // not take that one for already bound.
    if (m_boundVertexArray == name) m_boundVertexArray = ~0u;
  }
}

// Compiles and links one shader stage as a separable program, or returns the one already made from
// the same text on this context. The cache owns the program, so callers must not delete it: other
// shaders and devices may be using it. On failure it returns 0 with the reason in error.
uint32_t D3D9GLBackend::MakeProgram(const std::string& glsl, bool pixel, std::string* error) {
  const D3D9GLDriverScope driverScope;
  if (!Enter()) {
    *error = "the device's GL context is not current on this thread";
    return 0;
  }
  auto found = m_context->Programs().find(glsl);
  if (found != m_context->Programs().end()) return found->second;
  const D3D9GLFunctions& gl = m_context->Gl();
  const char* text = glsl.c_str();
  // Compiles, links and detaches in one call. A compile error still yields a program, one that is
  // not linked, with the messages in its log; a result of 0 means that no program could be made at
  // all.
  const GLuint program = gl.CreateShaderProgramv(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, 1, &text);
  GLint linked = GL_FALSE;
  if (program) gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!program || !linked) {
    char log[1024] = {};
    if (program) gl.GetProgramInfoLog(program, sizeof(log), nullptr, log);
    *error = std::string("the GL program does not link: ") + log;
    // A failed program is deleted and not cached, so the same text is compiled again if it is
    // asked for again.
    if (program) gl.DeleteProgram(program);
    return 0;
  }
  m_context->Programs().emplace(glsl, program);
  return program;
}

// The stand-ins for the fixed-function stages, from the layer's own HLSL
// (platform/d3d9/shaders), compiled once per process and linked once per
// context; the pixel stand-in with or without the alpha test.
uint32_t D3D9GLBackend::FixedProgram(bool pixel, bool variant, bool alphaTest) {
  // For the pixel stage the variant means that a texture is bound at slot 0; for the vertex stage
  // it means that positions are already in screen space. That makes four translated texts, plus
  // two pixel texts without the alpha test.
  const D3D9GLDriverScope driverScope;
  static std::string s_glsl[2][2];
  static std::string s_untested[2];
  std::string& glsl = s_glsl[pixel][variant];
  // An empty text means not translated yet. A failed attempt leaves it empty, so the next call
  // tries again.
  if (glsl.empty()) {
    const char* name = pixel ? "FixedPixel.hlsl" : "FixedVertex.hlsl";
    const char* text = D3D9EmbeddedShaderText(name);
    if (!text) return 0;
    D3DXShaderRequest request = {name, {}, "main", pixel ? "ps_3_0" : "vs_3_0", D3DXSHADER_PACKMATRIX_ROWMAJOR};
    request.source = text;
    request.sourceLength = static_cast<uint32_t>(strlen(text));
    // The two variants share one source file and differ by this macro, for example TEXTURING=1 for
    // the textured pixel stage.
    if (variant) request.macros.push_back({pixel ? "TEXTURING" : "PRETRANSFORMED", "1"});
    std::vector<DWORD> code;
    std::string messages, error;
    if (!D3D9CompileHlsl(request, &code, &messages) ||
        !D3D9TranslateSpirv(code.data(), code.size(), pixel, &glsl, &error)) {
      LogOnce(("the fixed-function stand-in shaders do not compile: " + messages + error).c_str());
      // A translation that failed part way may have left some text, which the test above would
      // take for a finished shader.
      glsl.clear();
      return 0;
    }
    if (pixel) s_untested[variant] = D3D9WithoutAlphaTest(glsl);
  }
  std::string error;
  // If the alpha test could not be taken out of the text, the full program serves in its place,
  // with the zero comparison function that ApplyDeviceState sends while the test is off.
  const bool untested = pixel && !alphaTest && !s_untested[variant].empty();
  const uint32_t program = MakeProgram(untested ? s_untested[variant] : glsl, pixel, &error);
  if (program == 0) LogOnce(("the fixed-function stand-in shaders do not link: " + error).c_str());
  return program;
}

// ---- queries ----------------------------------------------------------------------------

uint32_t D3D9GLBackend::BeginOcclusionQuery(uint32_t name) {
  // Name 0 asks for a new query object. The caller keeps the returned name and passes it in again
  // to reuse the object; on the wrong thread the name comes back unchanged. GL allows one running
  // query of this kind at a time.
  const D3D9GLDriverScope driverScope;
  if (!Enter()) return name;
  const D3D9GLFunctions& gl = m_context->Gl();
  if (name == 0) gl.CreateQueries(GL_SAMPLES_PASSED, 1, &name);
  gl.BeginQuery(GL_SAMPLES_PASSED, name);
  return name;
}

void D3D9GLBackend::EndOcclusionQuery(uint32_t name) {
  const D3D9GLDriverScope driverScope;
  // GL ends a query by its kind, not its name. The name here just tells whether one was begun.
  if (name && Enter()) m_context->Gl().EndQuery(GL_SAMPLES_PASSED);
}

void D3D9GLBackend::OcclusionQueryResult(uint32_t name, uint32_t* samples) {
  const D3D9GLDriverScope driverScope;
  // Asking for the result waits until the GPU has finished the query. With name 0 or on the wrong
  // thread samples is not written, so the caller should set it beforehand.
  if (name && Enter()) m_context->Gl().GetQueryObjectuiv(name, GL_QUERY_RESULT, samples);
}

void D3D9GLBackend::ForgetQuery(uint32_t name) {
  const D3D9GLDriverScope driverScope;
  if (name && Enter()) m_context->Gl().DeleteQueries(1, &name);
}

// Takes a query that ReadInterval has handed back before making a new one, so the number of
// objects settles at the most intervals waiting at once. GL runs one elapsed-time query at a time:
// StopInterval has to come before the next start.
uint32_t D3D9GLBackend::StartInterval() {
  const D3D9GLDriverScope driverScope;
  if (!Enter()) return 0;
  const D3D9GLFunctions& gl = m_context->Gl();
  GLuint name = 0;
  if (m_freeTimers.empty()) {
    gl.CreateQueries(GL_TIME_ELAPSED, 1, &name);
  } else {
    name = m_freeTimers.back();
    m_freeTimers.pop_back();
  }
  gl.BeginQuery(GL_TIME_ELAPSED, name);
  return name;
}

void D3D9GLBackend::StopInterval(uint32_t interval) {
  const D3D9GLDriverScope driverScope;
  // As with occlusion queries, GL stops whichever query of this kind is running; the handle is
  // checked only against 0.
  if (interval && Enter()) m_context->Gl().EndQuery(GL_TIME_ELAPSED);
}

bool D3D9GLBackend::ReadInterval(uint32_t interval, bool wait, uint64_t* nanoseconds) {
  const D3D9GLDriverScope driverScope;
  if (!interval || !Enter()) return false;
  const D3D9GLFunctions& gl = m_context->Gl();
  // Without wait the method polls. A false return leaves the query in use, to be asked for again
  // later.
  if (!wait) {
    GLuint available = GL_FALSE;
    gl.GetQueryObjectuiv(interval, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return false;
  }
  GLuint64 value = 0;
  gl.GetQueryObjectui64v(interval, GL_QUERY_RESULT, &value);
  *nanoseconds = value;
  // Only now may the query be started again; beginning it before the result was read would throw
  // the result away.
  m_freeTimers.push_back(interval);
  return true;
}

// Marks a point in the command stream and returns the GL sync object as a plain pointer, or null
// on the wrong thread. WaitForFence and ForgetFence both accept that null.
void* D3D9GLBackend::InsertFence() {
  const D3D9GLDriverScope driverScope;
  if (!Enter()) return nullptr;
  return m_context->Gl().FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void D3D9GLBackend::WaitForFence(void* fence) {
  const D3D9GLDriverScope driverScope;
  if (!fence || !Enter()) return;
  const GLuint64 kSecond = 1000000000ull;
  // The flush bit matters: the fence may still sit in commands that were not sent to the GPU, and
  // it would not be signalled while they wait there. The wait ends after one second at the latest,
  // whether or not the fence was passed.
  m_context->Gl().ClientWaitSync(static_cast<GLsync>(fence), GL_SYNC_FLUSH_COMMANDS_BIT, kSecond);
}

void D3D9GLBackend::ForgetFence(void* fence) {
  const D3D9GLDriverScope driverScope;
  if (fence && Enter()) m_context->Gl().DeleteSync(static_cast<GLsync>(fence));
}

void D3D9GLBackend::Flush() {
  const D3D9GLDriverScope driverScope;
  if (Enter()) m_context->Gl().Flush();
}

void D3D9GLBackend::SetRasterizerDiscard(bool discard) {
  const D3D9GLDriverScope driverScope;
  // Stored before Enter, because Enter applies the stored value itself when it takes the context
  // over from another device.
  m_rasterizerDiscard = discard;
  if (!Enter()) return;
  if (discard)
    m_context->Gl().Enable(GL_RASTERIZER_DISCARD);
  else
    m_context->Gl().Disable(GL_RASTERIZER_DISCARD);
}

// ---- state --------------------------------------------------------------------------------

void D3D9GLBackend::AttachSurface(uint32_t framebuffer, uint32_t attachment, IDirect3DSurface9* surface) {
  // Attaches a surface, or clears the attachment when given null. It works on the framebuffer by
  // name, so the one bound for drawing stays bound. Enter has to have been called.
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  if (!surface) {
    gl.NamedFramebufferTexture(framebuffer, attachment, 0, 0);
    return;
  }
  // The texture has to exist before it can be attached; a surface that was not used yet gets it
  // here.
  EnsureSurfaceTexture(*surface);
  const GLuint name = surface->GetGLTexture();
  // One face has to be picked out of a cube map: attaching the whole level would make a layered
  // target of all six faces.
  if (surface->GetContainer() && surface->GetContainer()->IsCube())
    gl.NamedFramebufferTextureLayer(framebuffer, attachment, name, static_cast<GLint>(surface->GetLevel()),
                                    static_cast<GLint>(surface->GetFace()));
  else
    gl.NamedFramebufferTexture(framebuffer, attachment, name, static_cast<GLint>(surface->GetLevel()));
}

// Describes what attaching the surface would produce, in a form that can be compared with what is
// attached now. No surface gives the default record, whose texture is 0. The GL texture is made
// here first, because without a name a new surface would look the same as none.
D3D9GLBackend::DrawAttachment D3D9GLBackend::AttachmentOf(IDirect3DSurface9* surface, uint32_t point) {
  const D3D9GLDriverScope driverScope;
  DrawAttachment attachment;
  if (!surface) return attachment;
  EnsureSurfaceTexture(*surface);
  attachment.texture = surface->GetGLTexture();
  attachment.level = static_cast<int32_t>(surface->GetLevel());
  attachment.face = static_cast<int32_t>(surface->GetFace());
  attachment.point = point;
  return attachment;
}

// Only what changed is attached again: a software rasterizer takes any
// change of the draw framebuffer, even one put back before the next draw,
// for a new target and flushes what it has binned.
void D3D9GLBackend::ApplyTargets() {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  const bool known = m_drawAttachmentsKnown;
  // On the first call nothing is known about the framebuffer, so all of it is set.
  bool buffersChanged = !known;
  GLenum buffers[kD3DMaxRenderTargets];
  for (uint32_t i = 0; i < kD3DMaxRenderTargets; ++i) {
    IDirect3DSurface9* target = m_device->GetBoundRenderTarget(i);
    const DrawAttachment wanted = AttachmentOf(target, GL_COLOR_ATTACHMENT0 + i);
    buffers[i] = target ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    if (known && wanted == m_drawAttachments[i]) continue;
    // The list of draw buffers depends on which slots are filled, not on what fills them.
    // Replacing the target in slot 0 attaches again but leaves the list alone; adding one in the
    // empty slot 1 changes the list.
    buffersChanged = buffersChanged || (wanted.texture != 0) != (m_drawAttachments[i].texture != 0);
    AttachSurface(m_drawFramebuffer, GL_COLOR_ATTACHMENT0 + i, target);
    m_drawAttachments[i] = wanted;
  }
  if (buffersChanged) gl.NamedFramebufferDrawBuffers(m_drawFramebuffer, kD3DMaxRenderTargets, buffers);
  IDirect3DSurface9* depth = m_device->GetBoundDepthStencil();
  const D3D9GLFormat* format = depth ? D3D9GLFindFormat(depth->GetFormat()) : nullptr;
  const bool stencil = format && (format->buffers & GL_STENCIL_BUFFER_BIT);
  // The record of the depth surface sits behind those of the colour targets.
  DrawAttachment& attached = m_drawAttachments[kD3DMaxRenderTargets];
  // The attachment point is part of the record, so a change between a depth format with stencil
  // and one without counts as a change.
  const DrawAttachment wanted = AttachmentOf(depth, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
  m_drawAttachmentsKnown = true;
  if (known && wanted == attached) return;
  // Both halves are cleared first. Going from a depth-stencil surface to a depth-only one would
  // otherwise leave the old surface attached as the stencil buffer.
  AttachSurface(m_drawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
  AttachSurface(m_drawFramebuffer, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth);
  attached = wanted;
}

void D3D9GLBackend::ApplyViewport() {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  const D3DVIEWPORT9& v = m_device->GetViewport();
  // Direct3D 9 puts pixel centres on whole coordinates: half a pixel
  // further on, the same vertices cover the same pixels and sample the same
  // texels in GL. One step of the rasterizer's sub-pixel grid short of the
  // half, an edge through pixel centres lies just before them, so the
  // Direct3D rule (centres on a top or left edge drawn, on a bottom or
  // right edge not) holds whatever rule the GL driver breaks ties with.
  const float kHalfPixel = 0.5f - 1.0f / 256.0f;
  // The shift is 0.49609375. A vertex that Direct3D puts on the centre of pixel 10, x = 10, lands
  // at 10.496 in GL, just short of that pixel's centre at 10.5.
  gl.ViewportIndexedf(0, static_cast<float>(v.X) + kHalfPixel, static_cast<float>(v.Y) + kHalfPixel,
                      static_cast<float>(v.Width), static_cast<float>(v.Height));
  // This works together with the 0 to 1 clip depth set in Enter: a clip depth of 0 maps to MinZ
  // and 1 to MaxZ.
  gl.DepthRangeIndexed(0, v.MinZ, v.MaxZ);
  // The scissor box is cut to the viewport and the device state block carries a copy of it, so
  // both follow a change. PrepareDraw has to test those two bits after this call.
  m_dirty |= D3D9GL_SCISSOR | D3D9GL_DEVICE_STATE;
}

// Works out the box a draw may touch: the viewport, cut by the scissor rectangle when that test is
// on. With a 640 by 480 viewport and a rectangle from (600, 100) to (700, 200), the box starts at
// (600, 100) and is 40 wide and 100 high.
void D3D9GLBackend::ApplyScissor() {
  const D3D9GLDriverScope driverScope;
  const D3DVIEWPORT9& v = m_device->GetViewport();
  int32_t left = static_cast<int32_t>(v.X), top = static_cast<int32_t>(v.Y);
  int32_t right = left + static_cast<int32_t>(v.Width), bottom = top + static_cast<int32_t>(v.Height);
  if (m_device->GetRenderStateValue(D3DRS_SCISSORTESTENABLE)) {
    const RECT& s = m_device->GetScissorRect();
    left = std::max(left, s.left), top = std::max(top, s.top);
    right = std::min(right, s.right), bottom = std::min(bottom, s.bottom);
  }
  // If the two do not overlap the difference is negative. GL would reject that and keep the
  // previous box, so it becomes 0, which lets nothing through.
  m_context->Gl().Scissor(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

void D3D9GLBackend::ApplyBlend() {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  if (!m_device->GetRenderStateValue(D3DRS_ALPHABLENDENABLE)) {
    gl.Disable(GL_BLEND);
    // The factors can stay stale while blending is off: turning it on flags the group, and all of
    // it is sent then.
    return;
  }
  gl.Enable(GL_BLEND);
  DWORD source = m_device->GetRenderStateValue(D3DRS_SRCBLEND);
  DWORD destination = m_device->GetRenderStateValue(D3DRS_DESTBLEND);
  // These two source values set both factors and override the destination state. The first line
  // changes the source to plain source alpha, so the second does not match after it.
  if (source == D3DBLEND_BOTHSRCALPHA) source = D3DBLEND_SRCALPHA, destination = D3DBLEND_INVSRCALPHA;
  if (source == D3DBLEND_BOTHINVSRCALPHA) source = D3DBLEND_INVSRCALPHA, destination = D3DBLEND_SRCALPHA;
  const GLenum s = D3D9GLBlendFactor(source), d = D3D9GLBlendFactor(destination);
  // One pair of factors and one operation serve the colour and the alpha channel alike.
  gl.BlendFuncSeparate(s, d, s, d);
  const GLenum operation = D3D9GLBlendOperation(m_device->GetRenderStateValue(D3DRS_BLENDOP));
  gl.BlendEquationSeparate(operation, operation);
  float factor[4];
  // The constant colour that the blend-factor modes multiply by.
  UnpackD3DColour(m_device->GetRenderStateValue(D3DRS_BLENDFACTOR), factor);
  gl.BlendColor(factor[0], factor[1], factor[2], factor[3]);
}

void D3D9GLBackend::ApplyDepth() {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  if (m_device->GetRenderStateValue(D3DRS_ZENABLE))
    gl.Enable(GL_DEPTH_TEST);
  else
    gl.Disable(GL_DEPTH_TEST);
  // The write mask can stay on while the depth test is off: GL writes no depth then, just as
  // Direct3D does not.
  gl.DepthMask(m_device->GetRenderStateValue(D3DRS_ZWRITEENABLE) ? GL_TRUE : GL_FALSE);
  gl.DepthFunc(D3D9GLCompare(m_device->GetRenderStateValue(D3DRS_ZFUNC)));
}

// Clockwise triangles (on the screen, as Direct3D sees them) are the front
// faces (see ApplyRaster); the counter-clockwise states serve the back.
void D3D9GLBackend::ApplyStencil() {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  const IDirect3DDevice9& d = *m_device;
  if (!d.GetRenderStateValue(D3DRS_STENCILENABLE)) {
    gl.Disable(GL_STENCIL_TEST);
    return;
  }
  gl.Enable(GL_STENCIL_TEST);
  // Cut to eight bits, the depth of the stencil buffer. GL would clamp instead: 0x101 has to mean
  // 1, not 255.
  const GLint reference = static_cast<GLint>(d.GetRenderStateValue(D3DRS_STENCILREF) & 0xFF);
  const GLuint mask = d.GetRenderStateValue(D3DRS_STENCILMASK);
  const bool twoSided = d.GetRenderStateValue(D3DRS_TWOSIDEDSTENCILMODE) != 0;
  gl.StencilFuncSeparate(GL_FRONT, D3D9GLCompare(d.GetRenderStateValue(D3DRS_STENCILFUNC)), reference, mask);
  gl.StencilOpSeparate(GL_FRONT, D3D9GLStencilOperation(d.GetRenderStateValue(D3DRS_STENCILFAIL)),
                       D3D9GLStencilOperation(d.GetRenderStateValue(D3DRS_STENCILZFAIL)),
                       D3D9GLStencilOperation(d.GetRenderStateValue(D3DRS_STENCILPASS)));
  // GL keeps front and back states apart, so without the two-sided mode the back has to be given
  // the front's values; otherwise it would keep those of an earlier two-sided draw.
  const D3DRENDERSTATETYPE func = twoSided ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC;
  const D3DRENDERSTATETYPE fail = twoSided ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL;
  const D3DRENDERSTATETYPE zfail = twoSided ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL;
  const D3DRENDERSTATETYPE pass = twoSided ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS;
  gl.StencilFuncSeparate(GL_BACK, D3D9GLCompare(d.GetRenderStateValue(func)), reference, mask);
  gl.StencilOpSeparate(GL_BACK, D3D9GLStencilOperation(d.GetRenderStateValue(fail)),
                       D3D9GLStencilOperation(d.GetRenderStateValue(zfail)),
                       D3D9GLStencilOperation(d.GetRenderStateValue(pass)));
  // There is one write mask for both sides. Clear and StretchRect overwrite it and flag this group
  // so that it is put back.
  gl.StencilMaskSeparate(GL_FRONT_AND_BACK, d.GetRenderStateValue(D3DRS_STENCILWRITEMASK));
}

void D3D9GLBackend::ApplyRaster() {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  const IDirect3DDevice9& d = *m_device;
  // With the upper-left origin GL sees the screen as Direct3D does, so a
  // triangle clockwise on the screen is clockwise to GL.
  gl.FrontFace(GL_CW);
  switch (d.GetRenderStateValue(D3DRS_CULLMODE)) {
    case D3DCULL_CW:
      gl.Enable(GL_CULL_FACE);
      // Clockwise triangles are the front faces here, so culling the clockwise ones means culling
      // the front.
      gl.CullFace(GL_FRONT);
      break;
    case D3DCULL_CCW:
      gl.Enable(GL_CULL_FACE);
      gl.CullFace(GL_BACK);
      break;
    default: gl.Disable(GL_CULL_FACE); break;
  }
  const DWORD fill = d.GetRenderStateValue(D3DRS_FILLMODE);
  gl.PolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
  const float slope = FloatOfBits(d.GetRenderStateValue(D3DRS_SLOPESCALEDEPTHBIAS));
  const float bias = FloatOfBits(d.GetRenderStateValue(D3DRS_DEPTHBIAS));
  if (slope != 0.0f || bias != 0.0f) {
    // Direct3D's bias is in depth units; GL's in steps of the depth buffer.
    IDirect3DSurface9* depth = d.GetBoundDepthStencil();
    // A 16-bit buffer has 65535 steps and a 24-bit one 16777215. A bias of 0.0001 is therefore
    // about 6.6 steps on D16 and about 1678 on the others; with no depth surface bound the 24-bit
    // count is used.
    const float steps = depth && depth->GetFormat() == D3DFMT_D16 ? 65535.0f : 16777215.0f;
    // GL enables the offset separately for filled and for line polygons; the second keeps the bias
    // working in wireframe mode.
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    gl.Enable(GL_POLYGON_OFFSET_LINE);
    gl.PolygonOffset(slope, bias * steps);
  } else {
    gl.Disable(GL_POLYGON_OFFSET_FILL);
    gl.Disable(GL_POLYGON_OFFSET_LINE);
  }
}

void D3D9GLBackend::ApplyColourMask() {
  const D3D9GLDriverScope driverScope;
  static const D3DRENDERSTATETYPE kMasks[kD3DMaxRenderTargets] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                                   D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
  const D3D9GLFunctions& gl = m_context->Gl();
  for (uint32_t i = 0; i < kD3DMaxRenderTargets; ++i) {
    const DWORD mask = m_device->GetRenderStateValue(kMasks[i]);
    // Direct3D's write bits are red 1, green 2, blue 4 and alpha 8, so a mask of 7 writes the
    // colour and keeps the target's alpha.
    gl.ColorMaski(i, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
  }
}

void D3D9GLBackend::ApplyDeviceState() {
  const D3D9GLDriverScope driverScope;
  const D3DVIEWPORT9& v = m_device->GetViewport();
  DeviceStateBlock block = {{static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Width),
                             static_cast<float>(v.Height)},
                            {0, 0, 0, 0}};
  // With the test off the block keeps its zeros, and a function of 0 is what marks it as off.
  if (m_device->GetRenderStateValue(D3DRS_ALPHATESTENABLE)) {
    block.alphaTest[0] = static_cast<int32_t>(m_device->GetRenderStateValue(D3DRS_ALPHAFUNC));
    block.alphaTest[1] = static_cast<int32_t>(m_device->GetRenderStateValue(D3DRS_ALPHAREF) & 0xFF);
  }
  m_context->Gl().NamedBufferSubData(m_deviceState, 0, sizeof(block), &block);
}

// Sends the pending registers of each stage as one update, then the booleans.
void D3D9GLBackend::ApplyConstants() {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  if (m_dirty & D3D9GL_VERTEX_CONSTANTS && m_vertexConstantsEnd > m_vertexConstantsFirst) {
    // The range [4, 21) becomes offset 64 and length 17 * 16 = 272 bytes. This relies on the
    // device keeping its registers in one contiguous array.
    gl.NamedBufferSubData(m_vertexConstants, m_vertexConstantsFirst * kConstantUnitBytes,
                          (m_vertexConstantsEnd - m_vertexConstantsFirst) * kConstantUnitBytes,
                          m_device->GetVertexConstant(static_cast<int>(m_vertexConstantsFirst)));
  }
  if (m_dirty & D3D9GL_PIXEL_CONSTANTS && m_pixelConstantsEnd > m_pixelConstantsFirst) {
    gl.NamedBufferSubData(m_pixelConstants, m_pixelConstantsFirst * kConstantUnitBytes,
                          (m_pixelConstantsEnd - m_pixelConstantsFirst) * kConstantUnitBytes,
                          m_device->GetPixelConstant(static_cast<int>(m_pixelConstantsFirst)));
  }
  // Back to the empty range, first at the count and end at 0, from which the next Invalidate call
  // can widen it with min and max.
  m_vertexConstantsFirst = kD3DVertexConstantCount, m_vertexConstantsEnd = 0;
  m_pixelConstantsFirst = kD3DPixelConstantCount, m_pixelConstantsEnd = 0;
  if (m_dirty & D3D9GL_BOOLS) {
    // One int4 per boolean register, vertex stage first.
    int32_t block[2][16][4] = {};
    for (int i = 0; i < 16; ++i) {
      block[0][i][0] = m_device->GetVertexBools()[i];
      block[1][i][0] = m_device->GetPixelBools()[i];
    }
    gl.NamedBufferSubData(m_bools, 0, sizeof(block), block);
    gl.BindBufferRange(GL_UNIFORM_BUFFER, kD3D9VertexBoolBinding, m_bools, 0, sizeof(block[0]));
    // The pixel half starts at byte 256. GL implementations may require uniform ranges to start at
    // multiples of up to 256, which this offset meets on all of them.
    gl.BindBufferRange(GL_UNIFORM_BUFFER, kD3D9PixelBoolBinding, m_bools, sizeof(block[0]), sizeof(block[1]));
  }
}

// Binds the textures and sets the sampler parameters of the slots flagged in the two masks.
// Textures and samplers have separate dirty bits and masks, so changing a texture does not send
// the filter settings again.
void D3D9GLBackend::ApplyTexturesAndSamplers() {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFunctions& gl = m_context->Gl();
  if (m_dirty & D3D9GL_TEXTURES) {
    for (uint32_t slot = 0; slot < kAllUnits; ++slot) {
      if (!(m_dirtyTextures & (1u << slot))) continue;
      IDirect3DBaseTexture9* texture = m_device->GetBoundTexture(slot);
      // A texture without GL storage gets it here, so that there is a name to bind.
      if (texture) EnsureTexture(*texture);
      gl.BindTextureUnit(UnitOfSlot(slot), texture ? texture->GetGLName() : 0);
    }
    m_dirtyTextures = 0;
  }
  if (!(m_dirty & D3D9GL_SAMPLERS)) return;
  for (uint32_t slot = 0; slot < kAllUnits; ++slot) {
    if (!(m_dirtySamplers & (1u << slot))) continue;
    const GLuint sampler = m_samplers[slot];
    auto state = [this, slot](uint32_t which) { return m_device->GetSamplerStateValue(slot, which); };
    const DWORD minFilter = state(D3DSAMP_MINFILTER), magFilter = state(D3DSAMP_MAGFILTER);
    const DWORD mipFilter = state(D3DSAMP_MIPFILTER);
    // Anisotropic filtering counts as linear here; the extra samples come from the maximum
    // anisotropy set below.
    const bool linearMin = minFilter == D3DTEXF_LINEAR || minFilter == D3DTEXF_ANISOTROPIC;
    GLint min = linearMin ? GL_LINEAR : GL_NEAREST;
    // GL folds the filter between mip levels into the minifying filter. Linear with a point mip
    // filter becomes GL_LINEAR_MIPMAP_NEAREST; with no mip filter the plain value remains, and
    // only the top level is sampled.
    if (mipFilter == D3DTEXF_POINT) min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mipFilter == D3DTEXF_LINEAR) min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
    gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                         magFilter == D3DTEXF_LINEAR || magFilter == D3DTEXF_ANISOTROPIC ? GL_LINEAR : GL_NEAREST);
    gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, D3D9GLAddress(state(D3DSAMP_ADDRESSU)));
    gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, D3D9GLAddress(state(D3DSAMP_ADDRESSV)));
    gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, D3D9GLAddress(state(D3DSAMP_ADDRESSW)));
    float border[4];
    UnpackD3DColour(state(D3DSAMP_BORDERCOLOR), border);
    gl.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    gl.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatOfBits(state(D3DSAMP_MIPMAPLODBIAS)));
    // Despite its name this state is the index of the most detailed level that may be used, which
    // makes it GL's smallest level of detail: 2 keeps levels 0 and 1 from being sampled.
    gl.SamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(state(D3DSAMP_MAXMIPLEVEL)));
    if (m_context->Has(D3D9_GL_EXT_ANISOTROPIC)) {
      const bool anisotropic = minFilter == D3DTEXF_ANISOTROPIC || magFilter == D3DTEXF_ANISOTROPIC;
      // GL rejects an anisotropy below 1, so a state of 0 is raised to 1. The driver's limit caps
      // it on the next line: a request for 16 becomes 1 on llvmpipe, whose limit is left at 1.
      const float wanted = anisotropic ? static_cast<float>(std::max<DWORD>(state(D3DSAMP_MAXANISOTROPY), 1)) : 1.0f;
      gl.SamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, std::min(wanted, m_context->GetMaxAnisotropy()));
    }
  }
  m_dirtySamplers = 0;
}

bool D3D9GLBackend::ApplyShaders() {
  const D3D9GLDriverScope driverScope;
  IDirect3DVertexShader9* vertexShader = m_device->GetVertexShader();
  IDirect3DPixelShader9* pixelShader = m_device->GetPixelShader();
  IDirect3DVertexDeclaration9* declaration = m_device->GetVertexDeclaration();
  const bool pretransformed = declaration && declaration->HasPretransformedPosition();
  // Without the alpha test a pixel shader that never discards lets a
  // software rasterizer test and write depth before it shades.
  const bool alphaTest = m_device->GetRenderStateValue(D3DRS_ALPHATESTENABLE) != 0;
  const GLuint vertexProgram = vertexShader ? vertexShader->GetGLProgram() : FixedProgram(false, pretransformed, false);
  GLuint pixelProgram;
  if (!pixelShader)
    pixelProgram = FixedProgram(true, m_device->GetBoundTexture(0) != nullptr, alphaTest);
  else
    pixelProgram = alphaTest ? pixelShader->GetGLProgram() : ProgramWithoutAlphaTest(*pixelShader);
  if (!vertexProgram || !pixelProgram) {
    LogOnce("a draw with a shader that has no GL program draws nothing");
    // PrepareDraw passes this on, so the draw is dropped before GL sees it.
    return false;
  }
  const D3D9GLFunctions& gl = m_context->Gl();
  // Changing a pipeline stage makes the driver validate it again, so a stage is touched only when
  // its program differs from the one in place.
  if (vertexProgram != m_boundVertexProgram) gl.UseProgramStages(m_pipeline, GL_VERTEX_SHADER_BIT, vertexProgram);
  if (pixelProgram != m_boundPixelProgram) gl.UseProgramStages(m_pipeline, GL_FRAGMENT_SHADER_BIT, pixelProgram);
  m_boundVertexProgram = vertexProgram;
  m_boundPixelProgram = pixelProgram;
  return true;
}

uint32_t D3D9GLBackend::ProgramWithoutAlphaTest(IDirect3DPixelShader9& shader) {
  const D3D9GLDriverScope driverScope;
  // The variant is made on first need and kept on the shader. A shader without a program of its
  // own gets no variant either, and the result is 0.
  if (shader.GetGLProgramWithoutAlphaTest() != 0 || shader.GetGLProgram() == 0) return shader.GetGLProgramWithoutAlphaTest();
  const std::string glsl = D3D9WithoutAlphaTest(shader.GetGlsl());
  std::string error;
  uint32_t program = glsl.empty() ? 0 : MakeProgram(glsl, true, &error);
  if (program == 0) {
    if (!glsl.empty()) LogOnce(("a pixel shader without its alpha test does not link: " + error).c_str());
    // When the test cannot be removed the ordinary program takes its place. It is stored like a
    // real variant, so the attempt is made just once per shader.
    program = shader.GetGLProgram();
  }
  shader.SetGLProgramWithoutAlphaTest(program);
  return program;
}

// The declaration's vertex array with the device's streams; streams is the
// set of streams the draw reads from device buffers (bit per stream).
bool D3D9GLBackend::ApplyVertexInput(uint32_t streams) {
  const D3D9GLDriverScope driverScope;
  IDirect3DVertexDeclaration9* declaration = m_device->GetVertexDeclaration();
  if (!declaration) {
    LogOnce("a draw without a vertex declaration draws nothing");
    return false;
  }
  const D3D9GLFunctions& gl = m_context->Gl();
  // A declaration gets one vertex array, which holds its attribute formats. The buffers are put
  // into it anew for a draw, so the same array serves whichever streams are bound.
  GLuint array = declaration->GetGLName();
  if (array == 0) {
    gl.CreateVertexArrays(1, &array);
    for (const D3DVERTEXELEMENT9& element : declaration->GetElements()) {
      const int location = D3D9VertexInputLocation(element.Usage, element.UsageIndex);
      const D3D9GLAttributeFormat* format = D3D9GLAttribute(element.Type);
      // Skips elements that have no shader input, no matching GL format or a stream beyond the two
      // supported here. Such an attribute stays disabled, and the shader reads its constant
      // default value.
      if (location < 0 || !format || element.Stream >= 2) continue;
      const GLuint at = static_cast<GLuint>(location);
      gl.EnableVertexArrayAttrib(array, at);
      gl.VertexArrayAttribFormat(array, at, format->size, format->type, format->normalized, element.Offset);
      // The binding index is the stream number, which lets the loop below change a stream's buffer
      // without touching the formats.
      gl.VertexArrayAttribBinding(array, at, element.Stream);
    }
    declaration->SetGLName(array);
  }
  if (array != m_boundVertexArray) {
    gl.BindVertexArray(array);
    m_boundVertexArray = array;
  }
  for (uint32_t stream = 0; stream < 2; ++stream) {
    // A stream outside the set keeps its old binding. DrawUser uses this: it asks for stream 1
    // alone and fills binding 0 itself.
    if (!(streams & (1u << stream))) continue;
    IDirect3DVertexBuffer9* buffer = m_device->GetStream(stream);
    gl.VertexArrayVertexBuffer(array, stream, buffer ? buffer->GetGLName() : 0, m_device->GetStreamOffset(stream),
                               static_cast<GLsizei>(m_device->GetStreamStride(stream)));
    const uint32_t frequency = m_device->GetStreamFrequency(stream);
    // The flag marks per-instance data, and the low 30 bits say after how many instances the
    // stream moves on: 0x80000001 advances on each instance. A divisor of 0 advances per vertex.
    gl.VertexArrayBindingDivisor(array, stream, (frequency & D3DSTREAMSOURCE_INSTANCEDATA) ? (frequency & 0x3FFFFFFFu) : 0);
  }
  IDirect3DIndexBuffer9* indices = m_device->GetIndices();
  // The index buffer is part of the vertex array's state, not of the context's, so it has to be
  // set on whichever array this draw uses.
  gl.VertexArrayElementBuffer(array, indices ? indices->GetGLName() : 0);
  return true;
}

// Everything a draw needs on the GPU: buffers and textures uploaded, the
// changed state groups sent.
bool D3D9GLBackend::PrepareDraw(uint32_t vertexStreams) {
  const D3D9GLDriverScope driverScope;
  if (!Enter()) return false;
  // A draw needs the first render target; MarkTargetsDrawn later uses it without testing.
  if (!m_device->GetBoundRenderTarget(0)) return false;
  // Buffers are synchronised before ApplyVertexInput, which reads their GL names.
  for (uint32_t stream = 0; stream < 2; ++stream)
    if (vertexStreams & (1u << stream))
      if (IDirect3DVertexBuffer9* buffer = m_device->GetStream(stream)) buffer->SyncToGpu();
  if (IDirect3DIndexBuffer9* indices = m_device->GetIndices()) indices->SyncToGpu();
  for (uint32_t slot = 0; slot < kAllUnits; ++slot)
    if (IDirect3DBaseTexture9* texture = m_device->GetBoundTexture(slot)) texture->SyncToGpu();
  // Targets are synchronised as well: a draw may cover part of them, and what the processor wrote
  // elsewhere has to be there first.
  for (uint32_t i = 0; i < kD3DMaxRenderTargets; ++i)
    if (IDirect3DSurface9* target = m_device->GetBoundRenderTarget(i)) target->SyncToGpu();
  if (IDirect3DSurface9* depth = m_device->GetBoundDepthStencil()) depth->SyncToGpu();
  if (m_dirty & D3D9GL_TARGETS) ApplyTargets();
  // The order matters from here: ApplyViewport flags the scissor and the device state, which are
  // tested further down.
  if (m_dirty & D3D9GL_VIEWPORT) ApplyViewport();
  if (m_dirty & D3D9GL_SCISSOR) ApplyScissor();
  if (m_dirty & D3D9GL_BLEND) ApplyBlend();
  if (m_dirty & D3D9GL_DEPTH) ApplyDepth();
  if (m_dirty & D3D9GL_STENCIL) ApplyStencil();
  if (m_dirty & D3D9GL_RASTER) ApplyRaster();
  if (m_dirty & D3D9GL_COLOUR_MASK) ApplyColourMask();
  if (m_dirty & D3D9GL_DEVICE_STATE) ApplyDeviceState();
  if (m_dirty & (D3D9GL_VERTEX_CONSTANTS | D3D9GL_PIXEL_CONSTANTS | D3D9GL_BOOLS)) ApplyConstants();
  if (m_dirty & (D3D9GL_TEXTURES | D3D9GL_SAMPLERS)) ApplyTexturesAndSamplers();
  // Shaders and vertex input are worked out on each draw and have no bits here. If one of them
  // fails, the state already sent stays valid for the next draw.
  m_dirty = 0;
  return ApplyShaders() && ApplyVertexInput(vertexStreams);
}

// Records that the GL copies of the bound targets are now newer than their processor bytes, so a
// later read has to fetch them. The depth surface is marked even if the draw did not write depth.
void D3D9GLBackend::MarkTargetsDrawn() {
  const D3D9GLDriverScope driverScope;
  for (uint32_t i = 0; i < kD3DMaxRenderTargets; ++i)
    if (IDirect3DSurface9* target = m_device->GetBoundRenderTarget(i)) target->MarkGpuWritten();
  if (IDirect3DSurface9* depth = m_device->GetBoundDepthStencil()) depth->MarkGpuWritten();
  ++m_draws;
  if (m_profile) {
    const IDirect3DSurface9* target = m_device->GetBoundRenderTarget(0);
    // PrepareDraw has returned false for a draw without target 0, so the pointer is not null here.
    m_profile->CountDraw(target->GetWidth(), target->GetHeight());
  }
}

// ---- draws ----------------------------------------------------------------------------------

namespace {

// The instance count of the streams' frequencies (1 without instancing).
GLsizei InstancesOf(const IDirect3DDevice9& device) {
  // With the indexed-data flag the low 30 bits of stream 0 hold the count: 0x40000064 draws 100
  // instances. A count of 0 becomes 1.
  const uint32_t frequency = device.GetStreamFrequency(0);
  return (frequency & D3DSTREAMSOURCE_INDEXEDDATA) ? static_cast<GLsizei>(std::max(frequency & 0x3FFFFFFFu, 1u)) : 1;
}

}  // namespace

bool D3D9GLBackend::Draw(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) {
  const D3D9GLDriverScope driverScope;
  const GLenum mode = D3D9GLPrimitive(type);
  const uint32_t vertices = D3D9VerticesOf(type, primitiveCount);
  // The cheap checks come first, so an empty or unsupported draw uploads nothing. The 3 is a bit
  // set: streams 0 and 1 are both read from device buffers.
  if (mode == GL_NONE || vertices == 0 || !PrepareDraw(3)) return false;
  m_context->Gl().DrawArraysInstanced(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices),
                                      InstancesOf(*m_device));
  MarkTargetsDrawn();
  return true;
}

bool D3D9GLBackend::DrawIndexed(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t startIndex, uint32_t primitiveCount) {
  const D3D9GLDriverScope driverScope;
  const GLenum mode = D3D9GLPrimitive(type);
  const uint32_t indices = D3D9VerticesOf(type, primitiveCount);
  IDirect3DIndexBuffer9* buffer = m_device->GetIndices();
  if (mode == GL_NONE || indices == 0 || !buffer) return false;
  // Indices are 16 bits wide, hence the 2. Starting at 30 with 12 indices needs (30 + 12) * 2 = 84
  // bytes, so a buffer of 80 is refused. The sum is taken in 64 bits so that a large start index
  // cannot wrap round and pass.
  if ((static_cast<uint64_t>(startIndex) + indices) * 2 > buffer->GetSize()) {
    LogOnce("an indexed draw past the end of its index buffer draws nothing");
    return false;
  }
  if (!PrepareDraw(3)) return false;
  // With an index buffer in the vertex array, GL reads the pointer argument as a byte offset:
  // start index 30 becomes 60. The base vertex is added to the indices after they are read and may
  // be negative.
  m_context->Gl().DrawElementsInstancedBaseVertex(mode, static_cast<GLsizei>(indices), GL_UNSIGNED_SHORT,
                                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * 2),
                                                  InstancesOf(*m_device), baseVertex);
  MarkTargetsDrawn();
  return true;
}

// Draws from the caller's memory by copying the vertices into a streaming buffer first, so the
// caller may reuse its memory as soon as this returns.
bool D3D9GLBackend::DrawUser(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
  const D3D9GLDriverScope driverScope;
  const GLenum mode = D3D9GLPrimitive(type);
  const uint32_t count = D3D9VerticesOf(type, primitiveCount);
  const uint64_t bytes = static_cast<uint64_t>(count) * stride;
  // The 2 asks for stream 1 only, since stream 0 is the user data bound below. PrepareDraw must
  // run before that binding, because it chooses the vertex array.
  if (mode == GL_NONE || count == 0 || stride == 0 || bytes > kD3D9MaxUserPrimitiveBytes || !PrepareDraw(2))
    return false;
  const D3D9GLFunctions& gl = m_context->Gl();
  if (m_userVerticesUsed + bytes > m_userVertexCapacity) {
    // A fresh store for the draws to come; one larger than the ring grows it.
    while (m_userVertexCapacity < bytes) m_userVertexCapacity *= 2;
    // New storage under the same name: draws already queued keep reading the old one, which the
    // driver frees when they are done.
    gl.NamedBufferData(m_userVertices, m_userVertexCapacity, nullptr, GL_STREAM_DRAW);
    m_userVerticesUsed = 0;
  }
  const uint32_t offset = m_userVerticesUsed;
  // The store is written front to back and made afresh when full, so the
  // range is one no queued draw reads: written without waiting for them
  // (a plain update waits until the driver has drawn everything queued).
  void* to = gl.MapNamedBufferRange(m_userVertices, offset, static_cast<GLsizeiptr>(bytes),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (to) {
    memcpy(to, vertices, bytes);
    gl.UnmapNamedBuffer(m_userVertices);
  } else {
    // Mapping can fail; the plain update may wait for queued draws but gives the same picture.
    gl.NamedBufferSubData(m_userVertices, offset, static_cast<GLsizeiptr>(bytes), vertices);
  }
  // Rounded up to a multiple of 16, so 100 bytes advance the position by 112 and the next draw
  // starts aligned.
  m_userVerticesUsed += static_cast<uint32_t>((bytes + 15) & ~15ull);
  // This replaces binding 0 in the declaration's array. Draw and DrawIndexed ask for stream 0 and
  // set it again, so nothing has to be restored.
  gl.VertexArrayVertexBuffer(m_boundVertexArray, 0, m_userVertices, offset, static_cast<GLsizei>(stride));
  // An earlier instanced draw may have left a divisor on this array.
  gl.VertexArrayBindingDivisor(m_boundVertexArray, 0, 0);
  gl.DrawArraysInstanced(mode, 0, static_cast<GLsizei>(count), 1);
  MarkTargetsDrawn();
  return true;
}

// Clears the bound targets inside the viewport, or inside the given rectangles cut to it. It does
// not go through PrepareDraw, so it synchronises and attaches the targets itself.
void D3D9GLBackend::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  const D3D9GLDriverScope driverScope;
  if (!Enter() || !m_device->GetBoundRenderTarget(0)) return;
  for (uint32_t i = 0; i < kD3DMaxRenderTargets; ++i)
    if (IDirect3DSurface9* target = m_device->GetBoundRenderTarget(i)) target->SyncToGpu();
  if (IDirect3DSurface9* depth = m_device->GetBoundDepthStencil()) depth->SyncToGpu();
  if (m_dirty & D3D9GL_TARGETS) ApplyTargets();
  // Just this one bit is cleared; the other groups were not sent and stay flagged for the next
  // draw.
  m_dirty &= ~D3D9GL_TARGETS;
  const D3D9GLFunctions& gl = m_context->Gl();
  // A clear writes every channel of every target, whatever the masks say.
  for (uint32_t i = 0; i < kD3DMaxRenderTargets; ++i) gl.ColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // GL's write masks apply to clears too. A depth or stencil mask left closed by the last draw
  // would turn the clear into nothing.
  gl.DepthMask(GL_TRUE);
  gl.StencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
  const D3DVIEWPORT9& v = m_device->GetViewport();
  const RECT viewport = {static_cast<int32_t>(v.X), static_cast<int32_t>(v.Y), static_cast<int32_t>(v.X + v.Width),
                         static_cast<int32_t>(v.Y + v.Height)};
  float rgba[4];
  UnpackD3DColour(colour, rgba);
  IDirect3DSurface9* depth = m_device->GetBoundDepthStencil();
  const D3D9GLFormat* depthFormat = depth ? D3D9GLFindFormat(depth->GetFormat()) : nullptr;
  const bool hasStencil = depthFormat && (depthFormat->buffers & GL_STENCIL_BUFFER_BIT);
  // Without rectangles there is one region, the whole viewport.
  const DWORD regions = (count == 0 || !rects) ? 1 : count;
  for (DWORD r = 0; r < regions; ++r) {
    RECT box = viewport;
    if (count != 0 && rects) {
      box.left = std::max(box.left, rects[r].left), box.top = std::max(box.top, rects[r].top);
      box.right = std::min(box.right, rects[r].right), box.bottom = std::min(box.bottom, rects[r].bottom);
    }
    // A rectangle outside the viewport leaves an empty or inverted box, which GL would reject as a
    // negative size.
    if (box.right <= box.left || box.bottom <= box.top) continue;
    gl.Scissor(box.left, box.top, box.right - box.left, box.bottom - box.top);
    if (flags & D3DCLEAR_TARGET)
      for (uint32_t i = 0; i < kD3DMaxRenderTargets; ++i)
        if (m_device->GetBoundRenderTarget(i)) gl.ClearNamedFramebufferfv(m_drawFramebuffer, GL_COLOR, static_cast<GLint>(i), rgba);
    const bool clearDepth = (flags & D3DCLEAR_ZBUFFER) && depth;
    const bool clearStencil = (flags & D3DCLEAR_STENCIL) && hasStencil;
    // Both parts of a packed depth-stencil surface are cleared in one call, so that it can be
    // overwritten whole instead of one half being preserved.
    if (clearDepth && clearStencil) {
      gl.ClearNamedFramebufferfi(m_drawFramebuffer, GL_DEPTH_STENCIL, 0, z, static_cast<GLint>(stencil & 0xFF));
    } else if (clearDepth) {
      gl.ClearNamedFramebufferfv(m_drawFramebuffer, GL_DEPTH, 0, &z);
    } else if (clearStencil) {
      const GLint value = static_cast<GLint>(stencil & 0xFF);
      gl.ClearNamedFramebufferiv(m_drawFramebuffer, GL_STENCIL, 0, &value);
    }
  }
  if (flags & D3DCLEAR_TARGET)
    for (uint32_t i = 0; i < kD3DMaxRenderTargets; ++i)
      if (IDirect3DSurface9* target = m_device->GetBoundRenderTarget(i)) target->MarkGpuWritten();
  if (depth && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) depth->MarkGpuWritten();
  // The scissor box and the write masks were overwritten above. Flagging their groups makes the
  // next draw send the device's own values again.
  m_dirty |= D3D9GL_SCISSOR | D3D9GL_COLOUR_MASK | D3D9GL_DEPTH | D3D9GL_STENCIL;
  if (m_profile) m_profile->CountFill();
}

bool D3D9GLBackend::ColorFill(IDirect3DSurface9& surface, const RECT& rect, D3DCOLOR colour) {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFormat* format = D3D9GLFindFormat(surface.GetFormat());
  // Compressed formats cannot be drawn into, and depth formats are not colours; false tells the
  // caller that nothing was filled.
  if (!format || format->compressed || format->buffers != GL_COLOR_BUFFER_BIT || !Enter()) return false;
  // The rectangle may cover part of the surface, so bytes newer on the processor have to reach GL
  // before the fill.
  surface.SyncToGpu();
  const D3D9GLFunctions& gl = m_context->Gl();
  // The separate framebuffer leaves the draw framebuffer's attachments, and the record
  // ApplyTargets keeps of them, as they are.
  AttachSurface(m_copyFramebuffer, GL_COLOR_ATTACHMENT0, &surface);
  const GLenum buffer = GL_COLOR_ATTACHMENT0;
  gl.NamedFramebufferDrawBuffers(m_copyFramebuffer, 1, &buffer);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFramebuffer);
  gl.ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.Scissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  float rgba[4];
  UnpackD3DColour(colour, rgba);
  gl.ClearNamedFramebufferfv(m_copyFramebuffer, GL_COLOR, 0, rgba);
  // Draws go to the bound framebuffer, and Enter binds it only when the context changes owner, so
  // it has to be put back here.
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
  // GL detaches a deleted texture from the bound framebuffers only. Detaching here keeps this one
  // from holding on to a surface that is released later.
  AttachSurface(m_copyFramebuffer, GL_COLOR_ATTACHMENT0, nullptr);
  surface.MarkGpuWritten();
  m_dirty |= D3D9GL_SCISSOR | D3D9GL_COLOUR_MASK;
  if (m_profile) m_profile->CountFill();
  return true;
}

// Copies the back buffer into the window and swaps. False means the frame was not shown this way:
// the thread is wrong, the context is surfaceless or the window could not begin a frame.
bool D3D9GLBackend::PresentToWindow(IDirect3DSurface9& backBuffer, HWND window, int swapInterval) {
  const D3D9GLDriverScope driverScope;
  if (!Enter() || m_context->GetDisplayContext() == nullptr) return false;
  int width = 0, height = 0;
  // Comes before the copy because it prepares the window's framebuffer and gives the size to scale
  // to.
  if (!BeginDisplayWindowFrame(window, m_context->GetDisplayContext(), swapInterval, &width, &height)) return false;
  backBuffer.SyncToGpu();
  const D3D9GLFunctions& gl = m_context->Gl();
  AttachSurface(m_readFramebuffer, GL_COLOR_ATTACHMENT0, &backBuffer);
  gl.NamedFramebufferReadBuffer(m_readFramebuffer, GL_COLOR_ATTACHMENT0);
  const GLint sourceWidth = static_cast<GLint>(backBuffer.GetWidth());
  const GLint sourceHeight = static_cast<GLint>(backBuffer.GetHeight());
  // The back buffer's first row is the picture's top; the window's
  // framebuffer counts rows from the bottom.
  const GLenum filter = sourceWidth == width && sourceHeight == height ? GL_NEAREST : GL_LINEAR;
  // The blit obeys the scissor test, and the box still holds the last draw's region, which could
  // cut the picture.
  gl.Disable(GL_SCISSOR_TEST);
  // Framebuffer 0 is the window. The destination runs from height down to 0, which turns the
  // picture over.
  gl.BlitNamedFramebuffer(m_readFramebuffer, 0, 0, 0, sourceWidth, sourceHeight, 0, height, width, 0,
                          GL_COLOR_BUFFER_BIT, filter);
  // The rest of the code expects the test to be on. The box itself was not changed, so no state
  // group needs flagging.
  gl.Enable(GL_SCISSOR_TEST);
  AttachSurface(m_readFramebuffer, GL_COLOR_ATTACHMENT0, nullptr);
  SwapDisplayWindow(window);
  return true;
}

// Copies a rectangle between two surfaces, scaling if the sizes differ. The source's format
// decides whether colour or depth is copied, and the destination is attached at the same point, so
// it has to be of the same kind.
bool D3D9GLBackend::StretchRect(IDirect3DSurface9& source, const RECT& s, IDirect3DSurface9& dest, const RECT& d,
                                DWORD filter) {
  const D3D9GLDriverScope driverScope;
  const D3D9GLFormat* format = D3D9GLFindFormat(source.GetFormat());
  if (!format || format->compressed || !Enter()) return false;
  source.SyncToGpu();
  // The destination is synchronised too, because the copy may replace only part of it.
  dest.SyncToGpu();
  const D3D9GLFunctions& gl = m_context->Gl();
  const bool colour = format->buffers == GL_COLOR_BUFFER_BIT;
  const GLenum attachment = colour ? GL_COLOR_ATTACHMENT0
                                   : (format->buffers & GL_STENCIL_BUFFER_BIT) ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                               : GL_DEPTH_ATTACHMENT;
  AttachSurface(m_readFramebuffer, attachment, &source);
  AttachSurface(m_copyFramebuffer, attachment, &dest);
  if (colour) {
    gl.NamedFramebufferReadBuffer(m_readFramebuffer, GL_COLOR_ATTACHMENT0);
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    gl.NamedFramebufferDrawBuffers(m_copyFramebuffer, 1, &buffer);
  }
  // The blit obeys the scissor box and the colour masks. The box is the
  // destination rectangle, which keeps the copy whole; with the test on, a
  // software rasterizer draws the copy in order with the work it has
  // binned, where a bare copy waits for all of it and copies on this thread.
  gl.Scissor(std::min(d.left, d.right), std::min(d.top, d.bottom), std::abs(d.right - d.left),
             std::abs(d.bottom - d.top));
  gl.ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The masks are opened for depth copies as well; they are put back through the dirty bits set
  // below.
  gl.DepthMask(GL_TRUE);
  gl.StencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
  // GL allows linear filtering for colour blits alone and rejects it with depth or stencil, so
  // those copies fall back to nearest.
  const GLenum blitFilter = colour && filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
  gl.BlitNamedFramebuffer(m_readFramebuffer, m_copyFramebuffer, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right,
                          d.bottom, format->buffers, blitFilter);
  // Both surfaces are detached so that the helper framebuffers do not keep a texture that is
  // released later.
  AttachSurface(m_readFramebuffer, attachment, nullptr);
  AttachSurface(m_copyFramebuffer, attachment, nullptr);
  dest.MarkGpuWritten();
  // The targets are not flagged: the copy used the two helper framebuffers, and the draw
  // framebuffer stayed bound with its attachments.
  m_dirty |= D3D9GL_SCISSOR | D3D9GL_COLOUR_MASK | D3D9GL_DEPTH | D3D9GL_STENCIL;
  if (m_profile) m_profile->CountFill();
  return true;
}
