// The middleware's asynchronous streams (the hierarchical graph data): one
// AsyncFileBuffer per stream. A read's completion runs on the file thread
// and does nothing but set the middleware's flag, which the middleware
// polls on the main thread. A read that does not lie inside the file is
// refused (0) and its flag stays 0.
#include <atomic>
#include <cstdint>
#include <new>

#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "libs/adapter/asyncfilebuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"

namespace WayfindSkel {

namespace {

void CompleteWayfindStreamRead(uintptr_t flag) {
  reinterpret_cast<std::atomic<int32_t>*>(flag)->store(1, std::memory_order_release);
}

}  // namespace

void* StreamOpen(const char* path) {
  if (!path) return nullptr;
  void* memory = TrackedNew(sizeof(AsyncFileBuffer), kWayfindMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  if (!memory) return nullptr;
  return new (memory) AsyncFileBuffer(path);
}

int StreamRead(void* stream, uint32_t offset, uint32_t size, void* buffer, uint32_t, uint32_t,
               std::atomic<int32_t>* done) {
  if (done) done->store(0, std::memory_order_relaxed);
  AsyncFileBuffer* file = static_cast<AsyncFileBuffer*>(stream);
  if (!file || !done || !file->Wait(-1)) return 0;
  // Known once the open has been waited for: a read past the end would
  // leave the destination partly unwritten while it counts as done.
  const uint32_t fileSize = file->GetFileSize();
  if (!file->IsOpen() || offset > fileSize || size > fileSize - offset) return 0;
  file->SetReadOffset(offset);
  file->ReadAsync(buffer, size, CompleteWayfindStreamRead, reinterpret_cast<uintptr_t>(done));
  return 1;
}

int StreamClose(void* stream) {
  if (!stream) return 0;
  // The destructor waits for a read still in flight.
  delete static_cast<AsyncFileBuffer*>(stream);
  return 1;
}

}  // namespace WayfindSkel
