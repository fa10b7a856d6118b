// The test build's entry for a fuzz target: runs the target on every file
// named on the command line, and on every file of every folder named, in
// name order. The sanitizers of the test build and the target's own checks
// turn an input that regresses into a failed test; a run that finds no input
// fails too, so a missing seed folder is not taken for a pass.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes.clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// Files of a folder (not its subfolders), sorted; the path itself for a file.
bool CollectInputs(const std::string& path, std::vector<std::string>& inputs) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    inputs.push_back(path);
    return true;
  }
  DIR* folder = opendir(path.c_str());
  if (!folder) return false;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    const std::string full = path + "/" + entry->d_name;
    if (stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(full);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  inputs.insert(inputs.end(), names.begin(), names.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!CollectInputs(argv[i], inputs)) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  std::vector<uint8_t> bytes;
  for (const std::string& input : inputs) {
    if (!ReadWholeFile(input, bytes)) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", input.c_str());
      return 1;
    }
    // A block of exactly the input's size, as libFuzzer hands it over, so a
    // read past the end is caught.
    std::vector<uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
  }
  std::printf("fuzz replay: %zu inputs\n", inputs.size());
  return inputs.empty() ? 1 : 0;
}
