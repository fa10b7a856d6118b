#pragma once
// The OpenGL 4.5 core functions the Direct3D 9 layer draws with, loaded at
// run time through EGL (libEGL.so.1 is opened with dlopen, so a machine
// without EGL or a driver still runs the layer, recording only), and the
// per-thread context they run on: the context of the device's window when it
// is a window on a display (its frames are swapped into the window), else
// Mesa's surfaceless platform (llvmpipe, or a hardware driver where one
// exists). Included only by the layer's own sources: nothing above
// platform/d3d9 sees a GL header.
#include <GL/glcorearb.h>

#include "platform/win32/messagebox.h"

#include <cstdint>
#include <string>
#include <unordered_map>

// Every GL entry point the layer calls: type of the pointer, name without "gl".
#define D3D9_GL_FUNCTIONS(X)                                                    \
  X(PFNGLGETERRORPROC, GetError)                                                \
  X(PFNGLGETSTRINGPROC, GetString)                                              \
  X(PFNGLGETSTRINGIPROC, GetStringi)                                            \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                          \
  X(PFNGLGETFLOATVPROC, GetFloatv)                                              \
  X(PFNGLENABLEPROC, Enable)                                                    \
  X(PFNGLDISABLEPROC, Disable)                                                  \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                          \
  X(PFNGLFLUSHPROC, Flush)                                                      \
  X(PFNGLFINISHPROC, Finish)                                                    \
  X(PFNGLCLIPCONTROLPROC, ClipControl)                                          \
  X(PFNGLVIEWPORTINDEXEDFPROC, ViewportIndexedf)                                \
  X(PFNGLDEPTHRANGEINDEXEDPROC, DepthRangeIndexed)                              \
  X(PFNGLSCISSORPROC, Scissor)                                                  \
  X(PFNGLFRONTFACEPROC, FrontFace)                                              \
  X(PFNGLCULLFACEPROC, CullFace)                                                \
  X(PFNGLPOLYGONMODEPROC, PolygonMode)                                          \
  X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                      \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                              \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                              \
  X(PFNGLCOLORMASKIPROC, ColorMaski)                                            \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                              \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                      \
  X(PFNGLBLENDCOLORPROC, BlendColor)                                            \
  X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                          \
  X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                              \
  X(PFNGLSTENCILMASKSEPARATEPROC, StencilMaskSeparate)                          \
  X(PFNGLCREATETEXTURESPROC, CreateTextures)                                    \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                    \
  X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D)                                \
  X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D)                              \
  X(PFNGLTEXTURESUBIMAGE3DPROC, TextureSubImage3D)                              \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, CompressedTextureSubImage2D)          \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE3DPROC, CompressedTextureSubImage3D)          \
  X(PFNGLGETTEXTURESUBIMAGEPROC, GetTextureSubImage)                            \
  X(PFNGLGETCOMPRESSEDTEXTURESUBIMAGEPROC, GetCompressedTextureSubImage)        \
  X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri)                              \
  X(PFNGLTEXTUREPARAMETERIVPROC, TextureParameteriv)                            \
  X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit)                                  \
  X(PFNGLCREATESAMPLERSPROC, CreateSamplers)                                    \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                    \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                              \
  X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                              \
  X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                            \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                                          \
  X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                                      \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                      \
  X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                                  \
  X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData)                            \
  X(PFNGLMAPNAMEDBUFFERRANGEPROC, MapNamedBufferRange)                          \
  X(PFNGLUNMAPNAMEDBUFFERPROC, UnmapNamedBuffer)                                \
  X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                    \
  X(PFNGLBINDBUFFERRANGEPROC, BindBufferRange)                                  \
  X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                            \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                            \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                  \
  X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib)                  \
  X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat)                  \
  X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding)                \
  X(PFNGLVERTEXARRAYBINDINGDIVISORPROC, VertexArrayBindingDivisor)              \
  X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer)                  \
  X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, VertexArrayElementBuffer)                \
  X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers)                            \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                            \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                  \
  X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture)                  \
  X(PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC, NamedFramebufferTextureLayer)        \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, NamedFramebufferDrawBuffers)          \
  X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, NamedFramebufferReadBuffer)            \
  X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, CheckNamedFramebufferStatus)          \
  X(PFNGLBLITNAMEDFRAMEBUFFERPROC, BlitNamedFramebuffer)                        \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, ClearNamedFramebufferfv)                  \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFIPROC, ClearNamedFramebufferfi)                  \
  X(PFNGLCLEARNAMEDFRAMEBUFFERIVPROC, ClearNamedFramebufferiv)                  \
  X(PFNGLCREATESHADERPROGRAMVPROC, CreateShaderProgramv)                        \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                      \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                        \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                              \
  X(PFNGLCREATEPROGRAMPIPELINESPROC, CreateProgramPipelines)                    \
  X(PFNGLDELETEPROGRAMPIPELINESPROC, DeleteProgramPipelines)                    \
  X(PFNGLBINDPROGRAMPIPELINEPROC, BindProgramPipeline)                          \
  X(PFNGLUSEPROGRAMSTAGESPROC, UseProgramStages)                                \
  X(PFNGLDRAWARRAYSINSTANCEDPROC, DrawArraysInstanced)                          \
  X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, DrawElementsInstancedBaseVertex)  \
  X(PFNGLCREATEQUERIESPROC, CreateQueries)                                      \
  X(PFNGLDELETEQUERIESPROC, DeleteQueries)                                      \
  X(PFNGLBEGINQUERYPROC, BeginQuery)                                            \
  X(PFNGLENDQUERYPROC, EndQuery)                                                \
  X(PFNGLGETQUERYOBJECTUIVPROC, GetQueryObjectuiv)                              \
  X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v)                          \
  X(PFNGLFENCESYNCPROC, FenceSync)                                              \
  X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync)                                    \
  X(PFNGLDELETESYNCPROC, DeleteSync)                                            \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)

struct D3D9GLFunctions {
#define D3D9_GL_MEMBER(type, name) type name = nullptr;
  D3D9_GL_FUNCTIONS(D3D9_GL_MEMBER)
#undef D3D9_GL_MEMBER
};

// Extensions the layer looks for, probed once per context from one table.
enum D3D9GLExtension {
  D3D9_GL_EXT_S3TC,
  D3D9_GL_EXT_RGTC,
  D3D9_GL_EXT_ANISOTROPIC,
  D3D9_GL_EXTENSION_COUNT
};

// Held while the layer calls into GL: Mesa's llvmpipe keeps a few bytes of
// each compiled draw variant where nothing points at them by the end of the
// process, which the leak checker of a sanitizer build is told to overlook.
class D3D9GLDriverScope {
public:
  D3D9GLDriverScope();
  ~D3D9GLDriverScope();
  D3D9GLDriverScope(const D3D9GLDriverScope&) = delete;
  D3D9GLDriverScope& operator=(const D3D9GLDriverScope&) = delete;
};

// A GL context current on the calling thread, with its function table.
class D3D9GLContext {
public:
  // The calling thread's context, made on first use; null when no context
  // can be made (no EGL, no driver, VELMAR_GFX=record). The reason is
  // logged once per process.
  static D3D9GLContext* ForThisThread();
  // The same, but a thread that has no context yet makes it on the window
  // when that is a window on a display (the display's own thread only).
  // A thread keeps its first context: a later window is shown by copying.
  static D3D9GLContext* ForDeviceWindow(HWND window);
  // True in a child made by fork after a context existed: it draws nothing.
  static bool InForkedChild();
  // Why no context could be made in this process (no EGL, no driver, no
  // OpenGL 4.5 core context), or null when none was found missing (a context
  // exists, none was asked for yet, or VELMAR_GFX=record asked for none).
  static const char* WhyMissing();
  const D3D9GLFunctions& Gl() const { return m_gl; }
  bool Has(D3D9GLExtension extension) const { return m_extensions[extension]; }
  // The driver's limit; 1 on llvmpipe, whose anisotropic filter reads every
  // texel a pixel covers.
  float GetMaxAnisotropy() const { return m_maxAnisotropy; }
  // A software rasterizer (llvmpipe, softpipe): it decodes a block-compressed
  // texel on every fetch it filters.
  bool IsSoftwareRenderer() const { return m_softwareRenderer; }
  // The device that touched GL state last on this context: a device that
  // finds another one there sets all of its state again.
  const void* GetOwner() const { return m_owner; }
  void SetOwner(const void* owner) { m_owner = owner; }
  // Separable programs by their GLSL text, kept for the context's life:
  // devices come and go, their shaders compile once per thread.
  std::unordered_map<std::string, uint32_t>& Programs() { return m_programs; }
  // The display's context (its frames can be swapped into display windows),
  // or null for a surfaceless one.
  void* GetDisplayContext() const { return m_displayContext; }
  // A display context whose display closed is gone with it.
  bool IsGone() const;

  using Loader = void* (*)(const char* name);
  // A surfaceless EGL context.
  D3D9GLContext(void* display, void* context, Loader load);
  // A context of the display's, made on one of its windows.
  D3D9GLContext(void* displayContext, uint32_t displayGeneration, Loader load);
  ~D3D9GLContext();

private:
  void LoadFunctions(Loader load);

  D3D9GLFunctions m_gl;
  bool m_extensions[D3D9_GL_EXTENSION_COUNT] = {};
  float m_maxAnisotropy = 1.0f;
  bool m_softwareRenderer = false;
  void* m_display = nullptr;
  void* m_context = nullptr;
  void* m_displayContext = nullptr;
  uint32_t m_displayGeneration = 0;
  const void* m_owner = nullptr;
  std::unordered_map<std::string, uint32_t> m_programs;
};
