/*
 * Fills a table of SDL2 function pointers at run time: the first LoadLibSdl call opens the library
 * and looks up each listed name, and later calls share that one table.
 */
#include "platform/sdl/sdl.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

template <typename Function>
bool Find(void* handle, const char* file, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (!function) std::fprintf(stderr, "SDL2: %s has no %s\n", file, name);
  return function != nullptr;
}

// SDL2 keeps one file name for every 2.x release: libSDL2-2.0.so.0.
std::string& LibSdlFile() {
  static std::string file =
      "libSDL" + std::to_string(SDL_MAJOR_VERSION) + "-" + std::to_string(SDL_MAJOR_VERSION) + ".0.so.0";
  return file;
}

std::once_flag g_loadOnce;

}  // namespace

bool OpenLibSdl(const char* file, LibSdl* sdl) {
  // The library stays loaded for the life of the process.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "SDL2: %s cannot be opened: %s\n", file, dlerror());
    return false;
  }
  bool found = true;
// Find stands left of && so that it runs even after an earlier miss: one pass names every absent
// entry point, and a single miss keeps found false.
#define VELMAR_SDL_FIND(name) found = Find(handle, file, #name, sdl->name) && found;
  VELMAR_SDL_FUNCTIONS(VELMAR_SDL_FIND)
#undef VELMAR_SDL_FIND
  return found;
}

const LibSdl* LoadLibSdl() {
  static LibSdl sdl;
  static bool loaded = false;
  // Concurrent first callers wait here until loaded is set; a failed load also uses up the flag,
  // so later calls return null without retrying.
  std::call_once(g_loadOnce, [] { loaded = OpenLibSdl(LibSdlFile().c_str(), &sdl); });
  return loaded ? &sdl : nullptr;
}

const LibSdl& Sdl() { return *LoadLibSdl(); }

void SetLibSdlFileForTests(const char* file) { LibSdlFile() = file; }
