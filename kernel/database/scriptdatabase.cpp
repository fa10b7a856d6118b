/*
 * Loads script signatures from a binary file and hands them to the property and message
 * registries. LoadScriptDatabase opens the file and runs ReadRecords twice on the same handle, so
 * the message block is read from where the property block ended. Every count and length is checked
 * before it is used, and the first failure ends the load.
 */
#include "kernel/database/scriptdatabase.h"

#include <cstring>

#include "kernel/script/interface/registries.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"

const char* const kScriptDatabasePath = "/data/qrx/production/Database.bin";
const char* const kScriptDatabaseErrorPath = "/data_baked/qrx/production/Database_error.txt";

namespace {

const int32_t kSignatureBufferSize = 1024;

// Assembles the value byte by byte, so the host's byte order does not matter: 2C 01 00 00 gives
// 300. On a short read the output is left unchanged.
bool ReadU32(FileBuffer& file, uint32_t* value) {
  uint8_t bytes[4];
  if (file.Read(bytes, 4) != 4) return false;
  *value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

// Reads count records and hands each signature to registerSignature. The
// count must fit the bytes left (each record takes at least its length
// word), so a corrupt count fails at once instead of looping.
bool ReadRecords(FileBuffer& file, int64_t fileSize, const char* what, int (*registerSignature)(const char*)) {
  uint32_t count = 0;
  if (!ReadU32(file, &count)) {
    FormLogLine("[Script Parse] Script database '%s' ends before its %s count\n", file.GetName(), what);
    return false;
  }
  const int64_t left = fileSize - file.Tell();
  // The product is formed in 64 bits, so a huge count cannot wrap past the check. With 10 bytes
  // left, a count of 2 passes and 3 is refused.
  if (static_cast<int64_t>(count) * 4 > left) {
    FormLogLine("[Script Parse] Script database '%s' announces %u %s records, more than its size holds\n",
              file.GetName(), count, what);
    return false;
  }
  char signature[kSignatureBufferSize];
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!ReadU32(file, &length)) {
      FormLogLine("[Script Parse] Script database '%s' ends inside %s record %u\n", file.GetName(), what, i);
      return false;
    }
    // This must precede the read: the longest accepted record, 1022 bytes, plus its closing zero
    // still fits the 1024-byte buffer.
    if (length > kScriptDatabaseMaxSignatureLength) {
      FormLogLine("[Script Parse] Script database '%s': %s record %u is %u bytes long, more than %u\n",
                file.GetName(), what, i, length, kScriptDatabaseMaxSignatureLength);
      return false;
    }
    if (file.Read(signature, static_cast<int32_t>(length)) != static_cast<int32_t>(length)) {
      FormLogLine("[Script Parse] Script database '%s' ends inside %s record %u\n", file.GetName(), what, i);
      return false;
    }
    signature[length] = 0;
    // The result is ignored, so a signature the registry turns down does not stop the load.
    registerSignature(signature);
  }
  return true;
}

}  // namespace

bool LoadScriptDatabase(const char* path) {
  FormLogLine("[Script Parse] Loading script database for use in baked scripts\n");
  const uint64_t start = GetTimeMs();
  FileBuffer file(path, kFileRead | kFileBinary);
  if (!file.IsOpen()) return false;
  const int64_t fileSize = file.GetSize();
  if (!ReadRecords(file, fileSize, "property", &RegisterPropertySignature)) return false;
  if (!ReadRecords(file, fileSize, "message", &RegisterMessageSignature)) return false;
  FormLogLine("Done loading script database (%dms)\n", static_cast<int>(GetTimeMs() - start));
  return true;
}
