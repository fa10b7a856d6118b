// Writes the script database the game libraries read at start-up:
//   makescriptdatabase <output path>
// Records hold their text with its terminating zero, as the reader expects.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "game/libraries/scriptresource.h"

namespace {

bool WriteDatabaseWord(FILE* file, uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return std::fwrite(bytes, 1, 4, file) == 4;
}

bool WriteDatabaseRecords(FILE* file, const char* const* signatures, int count) {
  if (!WriteDatabaseWord(file, static_cast<uint32_t>(count))) return false;
  for (int i = 0; i < count; ++i) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(signatures[i]) + 1);
    if (!WriteDatabaseWord(file, length) || std::fwrite(signatures[i], 1, length, file) != length) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makescriptdatabase <output path>\n");
    return 2;
  }
  const char* const* properties = nullptr;
  const char* const* messages = nullptr;
  const int propertyCount = GetBakedPropertySignatures(&properties);
  const int messageCount = GetBakedMessageSignatures(&messages);
  FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::fprintf(stderr, "Could not create '%s'\n", argv[1]);
    return 1;
  }
  const bool written = WriteDatabaseRecords(file, properties, propertyCount) &&
                       WriteDatabaseRecords(file, messages, messageCount);
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "Could not write '%s'\n", argv[1]);
    return 1;
  }
  std::printf("%s: %d property signatures, %d message signatures\n", argv[1], propertyCount, messageCount);
  return 0;
}
