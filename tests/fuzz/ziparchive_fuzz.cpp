// Zip archive mounting and reads through FileBuffer: for every name in the
// archive's central directory, an entry found lies inside the archive file
// and a FileBuffer opened on it reads exactly the entry's bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

const int kMaxNames = 16;

// Names of the central directory records found anywhere in the bytes.
std::vector<std::string> CentralNames(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  for (size_t at = 0; at + 46 <= size && static_cast<int>(names.size()) < kMaxNames; ++at) {
    if (std::memcmp(data + at, "PK\1\2", 4) != 0) continue;
    const size_t length = data[at + 28] | (data[at + 29] << 8);
    if (at + 46 + length > size) continue;
    names.emplace_back(reinterpret_cast<const char*>(data + at + 46), length);
  }
  return names;
}

void CheckEntry(const std::string& name, const uint8_t* data, size_t size) {
  if (name.find('\0') != std::string::npos) return;
  const std::string path = "/" + name;
  ArchiveEntry entry = {-1, -1};
  int slot = -1;
  if (!FindInArchives(path.c_str(), &entry, &slot)) return;
  FUZZ_CHECK(slot == 0);
  FUZZ_CHECK(entry.offset >= 0 && entry.size >= 0);
  FUZZ_CHECK(static_cast<int64_t>(entry.offset) + entry.size <= static_cast<int64_t>(size));
  FileBuffer file(path.c_str(), kFileRead | kFileBinary);
  FUZZ_CHECK(file.IsOpen() && file.IsInArchive());
  FUZZ_CHECK(file.GetSize() == entry.size);
  std::vector<uint8_t> bytes(static_cast<size_t>(entry.size) + 1);
  const int32_t got = file.Read(bytes.data(), entry.size + 1);
  FUZZ_CHECK(got == entry.size);
  FUZZ_CHECK(std::memcmp(bytes.data(), data + entry.offset, static_cast<size_t>(entry.size)) == 0);
  FUZZ_CHECK(file.Read(bytes.data(), 1) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  FuzzWriteFile("fuzz.zip", data, size);
  if (MountArchive("/fuzz.zip")) {
    FUZZ_CHECK(GetMountedArchiveCount() == 1);
    for (const std::string& name : CentralNames(data, size)) CheckEntry(name, data, size);
  }
  ResetFileSystem();
  FUZZ_CHECK(GetMountedArchiveCount() == 0);
  return 0;
}
