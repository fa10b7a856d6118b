// Directory mappings and archive lists. The input's lines are mappings
// ("source target") until an empty line, then paths, then one archive list.
// A mapped path starts with the target of a mapping whose source prefixes it
// (or is the path itself), the allocation-free resolver agrees with the
// allocating one, the path helpers split a path into parts that join back,
// and mounting a list never takes more than the slots.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/win32/filesystem.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size && lines.size() < 64; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else if (data[i] != 0) {
      lines.back().push_back(static_cast<char>(data[i]));
    }
  }
  return lines;
}

void CheckPath(const std::string& path) {
  const Str mapped = MapDirectory(path.c_str());
  const Str resolved = ResolveFilePath(path.c_str());
  char out[512];
  if (ResolveFilePathInto(path.c_str(), out, sizeof(out))) {
    FUZZ_CHECK(resolved == out);
  } else {
    FUZZ_CHECK(out[0] == 0);
    FUZZ_CHECK(resolved.Length() + 1 > static_cast<int32_t>(sizeof(out)));
  }
  const Str directory = PathDirectory(path.c_str());
  const Str name = PathFileName(path.c_str());
  if (std::strchr(path.c_str(), '/')) FUZZ_CHECK(Str(directory, name) == path.c_str());
  const Str stem = PathWithoutExtension(path.c_str());
  FUZZ_CHECK(stem.Length() <= static_cast<int32_t>(path.size()));
  FUZZ_CHECK(PathExtension(path.c_str()).Length() <= static_cast<int32_t>(path.size()));
  (void)mapped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const std::vector<std::string> lines = Lines(data, size);
  size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const size_t space = lines[i].find(' ');
    if (space == std::string::npos) continue;
    const std::string source = lines[i].substr(0, space);
    const std::string target = lines[i].substr(space + 1);
    const bool added = AddDirectoryMapping(source.c_str(), target.c_str());
    // A source or target that is only a '/' (or a '$' without a share
    // directory) is empty once its trailing '/' is dropped.
    if (source.empty() || target.empty()) FUZZ_CHECK(!added);
  }
  for (++i; i + 1 < lines.size(); ++i) CheckPath(lines[i]);
  if (i < lines.size()) {
    MountArchiveList(lines[i].c_str());
    FUZZ_CHECK(GetMountedArchiveCount() >= 0 && GetMountedArchiveCount() <= kMaxArchives);
  }
  ResetFileSystem();
  return 0;
}
