/*
 * Opens the five libav libraries at run time and fills one shared table of function pointers from
 * them. LoadLibAv runs Load once per process; Load opens the libraries first and then has Find
 * store each address in the table. The table is handed out only when every step succeeded.
 */
#include "platform/bink/libav.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
#include <libswresample/version_major.h>
#include <libswscale/version_major.h>
}

namespace {

// The libraries by the major version the headers were built against.
struct Library {
  const char* name;
  int major;
  void* handle;
};
struct Libraries {
  Library avutil{"avutil", LIBAVUTIL_VERSION_MAJOR, nullptr};
  Library avcodec{"avcodec", LIBAVCODEC_VERSION_MAJOR, nullptr};
  Library avformat{"avformat", LIBAVFORMAT_VERSION_MAJOR, nullptr};
  Library swscale{"swscale", LIBSWSCALE_VERSION_MAJOR, nullptr};
  Library swresample{"swresample", LIBSWRESAMPLE_VERSION_MAJOR, nullptr};
};

bool Open(Library& library) {
  // Major 60 of avcodec gives "libavcodec.so.60"; the headers' struct layouts hold only for that
  // major.
  const std::string file = "lib" + std::string(library.name) + ".so." + std::to_string(library.major);
  // The libraries stay loaded for the life of the process.
  library.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.handle) std::fprintf(stderr, "libav: %s cannot be opened: %s\n", file.c_str(), dlerror());
  return library.handle != nullptr;
}

template <typename Function>
bool Find(const Library& library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library.handle, name));
  if (!function) std::fprintf(stderr, "libav: lib%s has no %s\n", library.name, name);
  return function != nullptr;
}

bool Load(LibAv& av) {
  Libraries libraries;
  // Stops at the first library that fails, so only that one is reported.
  if (!Open(libraries.avutil) || !Open(libraries.avcodec) || !Open(libraries.avformat) ||
      !Open(libraries.swscale) || !Open(libraries.swresample)) {
    return false;
  }
  bool found = true;
// Find stands left of && so that it still runs after a miss and each missing name gets reported.
#define VELMAR_LIBAV_FIND(library, name) found = Find(libraries.library, #name, av.name) && found;
  VELMAR_LIBAV_FUNCTIONS(VELMAR_LIBAV_FIND)
#undef VELMAR_LIBAV_FIND
  return found;
}

}  // namespace

const LibAv* LoadLibAv() {
  static LibAv av;
  static bool loaded = false;
  static std::once_flag once;
  // A failed load also uses up the flag: later calls return null without trying again.
  std::call_once(once, [] { loaded = Load(av); });
  return loaded ? &av : nullptr;
}
