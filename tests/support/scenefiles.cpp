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
  return "/empty.scene";
}
