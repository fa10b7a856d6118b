// The middleware's asynchronous streams (the hierarchical graph data): one
// AsyncFileBuffer per stream. A read's completion runs on the file thread
// and does nothing but set the middleware's flag, which the middleware
// polls on the main thread. A read that does not lie inside the file is
// refused (0) and its flag stays 0.
#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "libs/adapter/asyncfilebuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "platform/win32/thread.h"

namespace WayfindSkel {

namespace {

// Reads queued and not completed yet.
std::atomic<int32_t> g_readsInFlight{0};
// How long StreamRead waits for the read it queued; 0 not at all.
std::atomic<float> g_landingLimit{0.0f};

// The file thread sets the flag just after the stream counts the read as
// done, so the stream's wait comes first and the flag is then polled.
void AwaitLanding(AsyncFileBuffer& file, const std::atomic<int32_t>& done, float seconds) {
  if (!file.Wait(static_cast<int32_t>(seconds * 1000.0f))) return;
  while (done.load(std::memory_order_acquire) != 1) std::this_thread::yield();
}

void CompleteWayfindStreamRead(uintptr_t flag) {
  reinterpret_cast<std::atomic<int32_t>*>(flag)->store(1, std::memory_order_release);
  g_readsInFlight.fetch_sub(1, std::memory_order_acq_rel);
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
  g_readsInFlight.fetch_add(1, std::memory_order_acq_rel);
  file->ReadAsync(buffer, size, CompleteWayfindStreamRead, reinterpret_cast<uintptr_t>(done));
  const float limit = g_landingLimit.load(std::memory_order_relaxed);
  if (limit > 0.0f) AwaitLanding(*file, *done, limit);
  return 1;
}

void SetStreamReadsLandWithin(float seconds) {
  g_landingLimit.store(seconds > 0.0f ? seconds : 0.0f, std::memory_order_relaxed);
}

int StreamReadsInFlight() { return g_readsInFlight.load(std::memory_order_acquire); }

bool AwaitStreamReads(float seconds) {
  const int steps = static_cast<int>(seconds * 1000.0f);
  for (int ms = 0; ms < steps && StreamReadsInFlight() > 0; ++ms) Sleep(1);
  return StreamReadsInFlight() == 0;
}

int StreamClose(void* stream) {
  if (!stream) return 0;
  // The destructor waits for a read still in flight.
  delete static_cast<AsyncFileBuffer*>(stream);
  return 1;
}

}  // namespace WayfindSkel
