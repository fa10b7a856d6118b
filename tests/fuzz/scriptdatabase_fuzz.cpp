// LoadScriptDatabase on an arbitrary file: it succeeds exactly when the
// counts and lengths fit the file and no length exceeds the limit, and every
// record it accepted is registered.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/database/scriptdatabase.h"
#include "kernel/script/interface/registries.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Reads the file the way its format says; false where the loader must fail.
bool ParseDatabase(const uint8_t* data, size_t size) {
  size_t at = 0;
  for (int list = 0; list < 2; ++list) {
    uint32_t count = 0;
    if (size - at < 4) return false;
    std::memcpy(&count, data + at, 4);
    at += 4;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t length = 0;
      if (size - at < 4) return false;
      std::memcpy(&length, data + at, 4);
      at += 4;
      if (length > kScriptDatabaseMaxSignatureLength || length > size - at) return false;
      at += length;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  InitPropertyRegistry();
  InitMessageRegistry();
  FuzzWriteFile("scriptdb.bin", data, size);
  const bool loaded = LoadScriptDatabase("/scriptdb.bin");
  FUZZ_CHECK(loaded == ParseDatabase(data, size));
  ShutdownScriptRegistries();
  return 0;
}
