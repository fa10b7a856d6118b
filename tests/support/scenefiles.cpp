#include "tests/support/scenefiles.h"

#include <cstdint>
#include <cstdio>

std::string WriteEmptySceneFile(const std::string& dir) {
  // Version 4, not singleton, not smart-selectable, no name (count 1 and its
  // zero), not reapplyable, editor form, no stream parts.
  const uint8_t bytes[] = {4, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  FILE* file = std::fopen((dir + "/empty.scene").c_str(), "wb");
  if (file) {
    std::fwrite(bytes, 1, sizeof(bytes), file);
    std::fclose(file);
  }
  // No block files: the scene is read as a plain fragment file.
  if (FILE* config = std::fopen((dir + "/local_config.txt").c_str(), "w")) {
    std::fputs("useassetblocks = false\n", config);
    std::fclose(config);
  }
  return "/empty.scene";
}
