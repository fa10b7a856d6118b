/*
 * Names the test data folder and the sample movie from a path fixed at compile time, and copies
 * shader data files between folders.
 */
#include "tests/support/testdata.h"

#include <dirent.h>

#include <cstdio>

std::string TestDataPath() { return VELMAR_TEST_DATA_DIR; }

std::string SampleMoviePath() { return std::string(VELMAR_TEST_DATA_DIR) + "/../../data/data/movies/sample.mkv"; }

bool CopyShaderDataFiles(const std::string& from, const std::string& to) {
  DIR* folder = opendir(from.c_str());
  if (!folder) return false;
  bool copied = true;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    // The last four characters decide, case included: "a.sha" is copied, "a.SHA" is not.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".sha") != 0) continue;
    FILE* in = std::fopen((from + "/" + name).c_str(), "rb");
    FILE* out = std::fopen((to + "/" + name).c_str(), "wb");
    char block[4096];
    size_t n = 0;
    while (in && out && (n = std::fread(block, 1, sizeof(block), in)) > 0)
      copied &= std::fwrite(block, 1, n, out) == n;
    // A file that cannot be opened turns the result false, but the remaining files are still
    // copied.
    copied &= in && out;
    if (in) std::fclose(in);
    if (out) std::fclose(out);
  }
  closedir(folder);
  return copied;
}
