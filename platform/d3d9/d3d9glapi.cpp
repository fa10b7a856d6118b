#include "platform/d3d9/d3d9glapi.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/displaywindow.h"

#include "platform/win32/sanitizers.h"
#if VELMAR_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The EGL entry points, from libEGL.so.1 opened at run time.
struct EglEntryPoints {
  PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
  PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
  PFNEGLINITIALIZEPROC initialize = nullptr;
  PFNEGLTERMINATEPROC terminate = nullptr;
  PFNEGLBINDAPIPROC bindApi = nullptr;
  PFNEGLCREATECONTEXTPROC createContext = nullptr;
  PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
  PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
  PFNEGLRELEASETHREADPROC releaseThread = nullptr;
  PFNEGLQUERYSTRINGPROC queryString = nullptr;
};

// A child made by fork (a death test) has the driver's memory but not its
// threads: it must not call the driver on its way out.
bool g_d3d9GLForkedChild = false;
void NoteD3D9GLForkedChild() { g_d3d9GLForkedChild = true; }
// Once a context exists, whichever kind, a forked child must know it.
void WatchForD3D9GLForkedChild() {
  static std::once_flag watching;
  std::call_once(watching, [] { pthread_atfork(nullptr, nullptr, NoteD3D9GLForkedChild); });
}

// The process's EGL display: opened once, terminated at exit.
struct EglDisplayHolder {
  EglEntryPoints egl;
  EGLDisplay display = EGL_NO_DISPLAY;
  bool tried = false;
  ~EglDisplayHolder() {
    if (display != EGL_NO_DISPLAY && egl.terminate && !g_d3d9GLForkedChild) egl.terminate(display);
  }
};

EglDisplayHolder g_eglDisplay;
std::mutex g_eglDisplayMutex;
// Why a context asked for could not be made (see WhyMissing).
std::atomic<const char*> g_d3d9GLMissing{nullptr};

bool LoadEglEntryPoints(EglEntryPoints& egl, const char** why) {
  void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    *why = "libEGL.so.1 cannot be opened";
    return false;
  }
  egl.getProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(library, "eglGetProcAddress"));
  if (!egl.getProcAddress) {
    *why = "libEGL.so.1 has no eglGetProcAddress";
    return false;
  }
  egl.getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.getProcAddress("eglGetPlatformDisplayEXT"));
  egl.initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(egl.getProcAddress("eglInitialize"));
  egl.terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(egl.getProcAddress("eglTerminate"));
  egl.bindApi = reinterpret_cast<PFNEGLBINDAPIPROC>(egl.getProcAddress("eglBindAPI"));
  egl.createContext = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(egl.getProcAddress("eglCreateContext"));
  egl.destroyContext = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(egl.getProcAddress("eglDestroyContext"));
  egl.makeCurrent = reinterpret_cast<PFNEGLMAKECURRENTPROC>(egl.getProcAddress("eglMakeCurrent"));
  egl.releaseThread = reinterpret_cast<PFNEGLRELEASETHREADPROC>(egl.getProcAddress("eglReleaseThread"));
  egl.queryString = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(egl.getProcAddress("eglQueryString"));
  if (!egl.getPlatformDisplay || !egl.initialize || !egl.bindApi || !egl.createContext || !egl.makeCurrent ||
      !egl.destroyContext) {
    *why = "EGL lacks the surfaceless platform";
    return false;
  }
  return true;
}

// Opens the display once per process; false (with the reason said once)
// when there is none.
bool OpenEglDisplay() {
  std::lock_guard<std::mutex> lock(g_eglDisplayMutex);
  if (g_eglDisplay.tried) return g_eglDisplay.display != EGL_NO_DISPLAY;
  g_eglDisplay.tried = true;
  const char* why = nullptr;
  const char* mode = std::getenv("VELMAR_GFX");
  if (mode && std::strcmp(mode, "record") == 0) {
    why = "VELMAR_GFX=record";
  } else if (LoadEglEntryPoints(g_eglDisplay.egl, &why)) {
    // The run and the tests draw small targets and share the machine.
    LimitSoftwareRasterizerThreads();
    EGLDisplay display = g_eglDisplay.egl.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !g_eglDisplay.egl.initialize(display, &major, &minor)) {
      why = "no EGL display on the surfaceless platform";
    } else {
      g_eglDisplay.display = display;
      WatchForD3D9GLForkedChild();
    }
  }
  if (g_eglDisplay.display == EGL_NO_DISPLAY && why != nullptr && std::strcmp(why, "VELMAR_GFX=record") != 0)
    g_d3d9GLMissing = why;
  if (g_eglDisplay.display == EGL_NO_DISPLAY)
    D3D9Log("Direct3D 9 layer: no OpenGL context (%s); the device records calls and draws nothing\n", why);
  return g_eglDisplay.display != EGL_NO_DISPLAY;
}

void* MakeEglContext() {
  const EglEntryPoints& egl = g_eglDisplay.egl;
  if (!egl.bindApi(EGL_OPENGL_API)) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               4,
                               EGL_CONTEXT_MINOR_VERSION,
                               5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = egl.createContext(g_eglDisplay.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return nullptr;
  if (!egl.makeCurrent(g_eglDisplay.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    egl.destroyContext(g_eglDisplay.display, context);
    return nullptr;
  }
  return context;
}

struct ExtensionName {
  D3D9GLExtension extension;
  const char* name;
};
const ExtensionName kD3D9GLExtensionNames[] = {
    {D3D9_GL_EXT_S3TC, "GL_EXT_texture_compression_s3tc"},
    {D3D9_GL_EXT_RGTC, "GL_ARB_texture_compression_rgtc"},
    {D3D9_GL_EXT_ANISOTROPIC, "GL_ARB_texture_filter_anisotropic"},
};
static_assert(sizeof(kD3D9GLExtensionNames) / sizeof(kD3D9GLExtensionNames[0]) == D3D9_GL_EXTENSION_COUNT,
              "one name per extension");

thread_local std::unique_ptr<D3D9GLContext> t_d3d9GLContext;
thread_local bool t_d3d9GLContextTried = false;
// Contexts whose display closed: kept until the thread ends, so that a
// device still holding one never mistakes a newer context for it.
thread_local std::vector<std::unique_ptr<D3D9GLContext>> t_d3d9GLContextsGone;

void* LoadEglFunction(const char* name) {
  return reinterpret_cast<void*>(g_eglDisplay.egl.getProcAddress(name));
}

// llvmpipe's anisotropic filter visits every texel of a pixel's footprint
// ellipse, with no bound on the taps as hardware has. Past the last mip
// level nothing shrinks the footprint: a sliver triangle (a grass blade seen
// edge on) has texture derivatives of thousands per pixel, and its few
// pixels each read millions of texels: one frame's grass draw ran for
// minutes. Its samplers filter trilinearly.
bool FiltersWholeFootprint(const char* renderer) { return renderer && std::strncmp(renderer, "llvmpipe", 8) == 0; }

bool IsSoftwareRendererName(const char* renderer) {
  return renderer && (std::strncmp(renderer, "llvmpipe", 8) == 0 || std::strncmp(renderer, "softpipe", 8) == 0);
}

// A display context that went with its display is retired; the thread may
// make another.
void RetireGoneD3D9GLContext() {
  if (!t_d3d9GLContext || !t_d3d9GLContext->IsGone()) return;
  t_d3d9GLContextsGone.push_back(std::move(t_d3d9GLContext));
  t_d3d9GLContextTried = false;
}

}  // namespace

#if VELMAR_ASAN
// The leak checker's record of dynamic thread-local blocks (Mesa's modules,
// opened at run time, have them) takes a block's size from a header that
// older C libraries put before it; with today's it reads a stray size
// whenever the allocator happened to place the block 16 bytes past a page,
// and the process faults at exit. Without the record those blocks are not
// searched for pointers: the check can only report more, never less.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

D3D9GLDriverScope::D3D9GLDriverScope() { __lsan_disable(); }
D3D9GLDriverScope::~D3D9GLDriverScope() { __lsan_enable(); }
#else
D3D9GLDriverScope::D3D9GLDriverScope() {}
D3D9GLDriverScope::~D3D9GLDriverScope() {}
#endif

D3D9GLContext::D3D9GLContext(void* display, void* context, Loader load) : m_display(display), m_context(context) {
  LoadFunctions(load);
}

D3D9GLContext::D3D9GLContext(void* displayContext, uint32_t displayGeneration, Loader load)
    : m_displayContext(displayContext), m_displayGeneration(displayGeneration) {
  LoadFunctions(load);
}

bool D3D9GLContext::IsGone() const {
  return m_displayContext != nullptr && GetDisplayGeneration() != m_displayGeneration;
}

void D3D9GLContext::LoadFunctions(Loader load) {
#define D3D9_GL_LOAD(type, name) m_gl.name = reinterpret_cast<type>(load("gl" #name));
  D3D9_GL_FUNCTIONS(D3D9_GL_LOAD)
#undef D3D9_GL_LOAD
  GLint count = 0;
  m_gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(m_gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    for (const ExtensionName& known : kD3D9GLExtensionNames)
      if (name && std::strcmp(name, known.name) == 0) m_extensions[known.extension] = true;
  }
  const char* renderer = reinterpret_cast<const char*>(m_gl.GetString(GL_RENDERER));
  m_softwareRenderer = IsSoftwareRendererName(renderer);
  if (m_extensions[D3D9_GL_EXT_ANISOTROPIC] && !FiltersWholeFootprint(renderer))
    m_gl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &m_maxAnisotropy);
}

D3D9GLContext::~D3D9GLContext() {
  if (g_d3d9GLForkedChild) return;
  const D3D9GLDriverScope driverScope;
  if (m_displayContext != nullptr) {
    if (!IsGone()) DeleteDisplayGLContext(m_displayContext);
    return;
  }
  const EglEntryPoints& egl = g_eglDisplay.egl;
  egl.makeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  egl.destroyContext(m_display, m_context);
  if (egl.releaseThread) egl.releaseThread();
}

bool D3D9GLContext::InForkedChild() { return g_d3d9GLForkedChild; }

const char* D3D9GLContext::WhyMissing() { return g_d3d9GLMissing; }

D3D9GLContext* D3D9GLContext::ForDeviceWindow(HWND window) {
  if (g_d3d9GLForkedChild) return nullptr;
  RetireGoneD3D9GLContext();
  if (t_d3d9GLContext || t_d3d9GLContextTried || window == nullptr || !IsDisplayOpen()) return ForThisThread();
  const char* mode = std::getenv("VELMAR_GFX");
  if (mode && std::strcmp(mode, "record") == 0) return ForThisThread();
  const D3D9GLDriverScope driverScope;
  const uint32_t generation = GetDisplayGeneration();
  void* context = CreateDisplayGLContext(window);
  if (context == nullptr) return ForThisThread();
  WatchForD3D9GLForkedChild();
  t_d3d9GLContextTried = true;
  t_d3d9GLContext.reset(new D3D9GLContext(context, generation, GetDisplayGLProcAddress));
  return t_d3d9GLContext.get();
}

D3D9GLContext* D3D9GLContext::ForThisThread() {
  if (g_d3d9GLForkedChild) return nullptr;
  if (t_d3d9GLContext && t_d3d9GLContext->IsGone()) RetireGoneD3D9GLContext();
  if (t_d3d9GLContext) return t_d3d9GLContext.get();
  const D3D9GLDriverScope driverScope;
  if (t_d3d9GLContextTried || !OpenEglDisplay()) return nullptr;
  t_d3d9GLContextTried = true;
  void* context = MakeEglContext();
  if (!context) {
    g_d3d9GLMissing = "EGL made no OpenGL 4.5 core context";
    D3D9Log("Direct3D 9 layer: no OpenGL 4.5 core context on this thread; its devices record calls only\n");
    return nullptr;
  }
  t_d3d9GLContext.reset(new D3D9GLContext(g_eglDisplay.display, context, LoadEglFunction));
  return t_d3d9GLContext.get();
}

