#include "tests/support/scenefiles.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/toolbox/crc32.h"

namespace {

// The fragment kind's derived version: Crc32 of "14", plus the derived base.
uint32_t EmptySceneDerivedVersion() {
  Crc32 crc;
  crc.AddString("14");
  return crc.GetValue() + 0x70000u;
}

}  // namespace

std::string WriteEmptySceneFile(const std::string& dir) {
  // The scene's derived file: version, source CRC 0, then the deflated body
  // of a fragment without entities (version 4, not singleton, not
  // smart-selectable, no name, not reapplyable, runtime form, no parts).
  MemoryStreamBuffer body;
  {
    CompressingStreamBuffer deflater(&body, -1);
    deflater.WriteInt32(4);
    deflater.WriteUInt8(0);
    deflater.WriteUInt8(0);
    deflater.WriteCountedString("");
    deflater.WriteUInt8(0);
    deflater.WriteUInt8(0);
    deflater.WriteInt32(0);
    deflater.Finish();
  }
  mkdir((dir + "/derived_pc").c_str(), 0755);
  if (FILE* file = std::fopen((dir + "/derived_pc/empty.fragment_h_z").c_str(), "wb")) {
    const uint32_t header[2] = {EmptySceneDerivedVersion(), 0};
    std::fwrite(header, 1, sizeof(header), file);
    std::fwrite(body.GetData(), 1, body.GetSize(), file);
    std::fclose(file);
  }
  // No block files: the scene is read from its derived file alone.
  if (FILE* config = std::fopen((dir + "/local_config.txt").c_str(), "w")) {
    std::fputs("useassetblocks = false\n", config);
    std::fclose(config);
  }
  return "/empty.scene";
}
