// The middleware's files, standard-library style, over the engine's
// streams. A handle is a StreamBuffer: a FileBuffer opened here, or any
// stream the engine hands the middleware (the AI asset's memory stream).
#include <cstdint>
#include <new>

#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace WayfindSkel {

namespace {

// Valid only for a void pointer made from a StreamBuffer pointer; a pointer to a derived class
// must be converted before it becomes a handle.
StreamBuffer* AsWayfindStream(void* file) { return static_cast<StreamBuffer*>(file); }

}  // namespace

// Looks at the first two characters only: "rb" gives read and binary, while a 'b' in third place
// is not seen. An unknown first letter adds no access flag.
uint32_t FileOpenFlags(const char* mode) {
  if (!mode) return 0;
  uint32_t flags = 0;
  switch (mode[0]) {
    case 'r': flags = kFileRead; break;
    case 'w': flags = kFileWrite | kFileReportWriteFailure; break;
    case 'a': flags = kFileKeepContent; break;
    default: break;
  }
  if (mode[0] && mode[1] == 'b') flags |= kFileBinary;
  return flags;
}

void* FileOpen(const char* path, const char* mode) {
  if (!path) return nullptr;
  const uint32_t flags = FileOpenFlags(mode);
  // A missing file to be read is an ordinary null result, without the log line below.
  if ((flags & kFileRead) && !FileExists(path)) return nullptr;
  void* memory = TrackedNew(sizeof(FileBuffer), kWayfindFileCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  if (!memory) return nullptr;
  FileBuffer* file = new (memory) FileBuffer(path, flags);
  // Converted to the base class first, because the other calls cast the handle straight back to
  // StreamBuffer.
  if (file->IsOpen()) return static_cast<StreamBuffer*>(file);
  FormLogLine("Wayfind requested the file %s to be created but this failed! %s", path, "");
  delete file;
  return nullptr;
}

// Destroys the stream, so the handle must not be used again.
int FileClose(void* file) {
  delete AsWayfindStream(file);
  return 0;
}

int FileEof(void* file) { return file && AsWayfindStream(file)->IsEOF() ? 1 : 0; }

char* FileReadText(char* buffer, int32_t count, void* file) {
  if (file && buffer && count > 0) AsWayfindStream(file)->Read(buffer, count);
  return buffer;
}

uint32_t FileWrite(const void* buffer, uint32_t size, uint32_t count, void* file) {
  const uint64_t bytes = static_cast<uint64_t>(size) * count;
  // Refusing zero bytes also keeps a size of 0 away from the division below.
  if (!file || !buffer || bytes == 0 || bytes > static_cast<uint64_t>(INT32_MAX)) return 0;
  const int32_t written = AsWayfindStream(file)->Write(buffer, static_cast<int32_t>(bytes));
  // Whole items only: 10 bytes written with a size of 4 count as 2.
  return written > 0 ? static_cast<uint32_t>(written) / size : 0;
}

// Repeats until everything asked for has arrived or the stream gives nothing more, so one short
// read does not end it.
uint32_t FileRead(void* buffer, uint32_t size, uint32_t count, void* file) {
  const uint64_t bytes = static_cast<uint64_t>(size) * count;
  if (!file || !buffer || bytes < 1) return 0;
  StreamBuffer* stream = AsWayfindStream(file);
  char* at = static_cast<char*>(buffer);
  uint64_t done = 0;
  while (done < bytes) {
    const uint64_t left = bytes - done;
    // The stream takes signed 32-bit counts, so a larger request goes in pieces.
    const int32_t asked = left > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(left);
    const int32_t got = stream->Read(at + done, asked);
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  // A partial last item is not counted, though its bytes are already in the buffer.
  return static_cast<uint32_t>(done / size);
}

int FileSeek(void* file, int32_t offset, int origin) {
  if (!file) return 0;
  StreamBuffer* stream = AsWayfindStream(file);
  if (origin == 0) {
    stream->Seek(offset);
  } else if (origin == 1) {
    // In 64 bits: a data file's large skip must not wrap the position.
    const int64_t target = static_cast<int64_t>(stream->Tell()) + offset;
    // From 2,000,000,000, a skip of 500,000,000 stops at 2,147,483,647; a skip back past the start
    // stops at 0.
    stream->Seek(static_cast<int32_t>(target < 0 ? 0 : (target > INT32_MAX ? INT32_MAX : target)));
  } else if (origin == 2) {
    stream->SeekToEnd();
  }
  return 0;
}

int32_t FileTell(void* file) { return file ? AsWayfindStream(file)->Tell() : 0; }

}  // namespace WayfindSkel
