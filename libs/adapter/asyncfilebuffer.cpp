/*
 * Moves file opens, reads and closes onto one background thread. A buffer allocates a request,
 * fills it in and hands it to the registered manager, whose Run loop takes it off the queue,
 * passes it to Serve and frees it. Results come back through CompleteOpen and CompleteRead, which
 * update the buffer under its m_lock and set the events that Wait and the destructor wait on. If
 * no manager accepts an open or read, the calling thread completes it the same way, so waiters are
 * still released. Where both are held, g_managerLock is taken before m_queueLock.
 */
#include "libs/adapter/asyncfilebuffer.h"

#include <mutex>
#include <new>

#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"
#include "platform/win32/sync.h"

namespace {

// The registered manager. The lock keeps a manager from going away while a
// request is being handed to it.
std::mutex g_managerLock;
AsyncFileManager* g_manager = nullptr;

const uint32_t kBinaryRead = kFileBinary | kFileRead;

}  // namespace

// ---- AsyncFileManager

AsyncFileManager::AsyncFileManager()
    : Thread<AsyncFileManager>("AsyncFileManager", THREAD_PRIORITY_ABOVE_NORMAL, 0, 0),
      m_semaphore(0, kSemaphoreMaximum),
      m_runEvent(true, true),
      m_stopping(false),
      m_lastReadTime(0.0),
      m_lastReadSize(0),
      m_totalReadTime(0.0),
      m_totalBytesRead(0) {
  {
    std::lock_guard<std::mutex> hold(g_managerLock);
    g_manager = this;
  }
  // Start comes last because Run waits on the semaphore at once. If there is no thread, m_stopping
  // makes Queue refuse requests, so buffers complete them as not queued.
  if (m_semaphore.GetHandle() == nullptr || m_runEvent.GetHandle() == nullptr || !Start(this, &AsyncFileManager::Run)) {
    FormLogLine("AsyncFileManager: the thread could not be started\n");
    CriticalSectionLock hold(m_queueLock);
    m_stopping = true;
  }
}

AsyncFileManager::~AsyncFileManager() {
  // Stopped before g_managerLock is taken: a read callback on the manager thread may queue another
  // request, which needs that lock, so waiting for the thread while holding it would deadlock.
  Stop();
  std::lock_guard<std::mutex> hold(g_managerLock);
  // A manager constructed later replaces the registration, and this one must then leave it alone.
  if (g_manager == this) g_manager = nullptr;
}

AsyncFileManager* AsyncFileManager::GetInstance() {
  std::lock_guard<std::mutex> hold(g_managerLock);
  return g_manager;
}

bool AsyncFileManager::QueueRequest(Request* request) {
  std::lock_guard<std::mutex> hold(g_managerLock);
  return g_manager != nullptr && g_manager->Queue(request);
}

bool AsyncFileManager::Queue(Request* request) {
  CriticalSectionLock hold(m_queueLock);
  if (m_stopping || !m_queue.PushBack(request)) return false;
  // A full semaphore already has a wake-up pending, and the thread serves
  // the whole queue on each one: nothing is lost when this release fails.
  m_semaphore.Release(1);
  return true;
}

void AsyncFileManager::Stop() {
  {
    CriticalSectionLock hold(m_queueLock);
    // Set under the queue lock, so a request is either queued before the flag and still served, or
    // refused. The release wakes a thread idling on an empty queue so that it sees the flag.
    m_stopping = true;
    m_semaphore.Release(1);
  }
  m_runEvent.Set();
  Thread<AsyncFileManager>::Stop();
}

bool AsyncFileManager::IsRunning() const {
  CriticalSectionLock hold(m_queueLock);
  return !m_stopping;
}

double AsyncFileManager::GetLastReadTime() const {
  CriticalSectionLock hold(m_queueLock);
  return m_lastReadTime;
}

uint32_t AsyncFileManager::GetLastReadSize() const {
  CriticalSectionLock hold(m_queueLock);
  return m_lastReadSize;
}

double AsyncFileManager::GetTotalReadTime() const {
  CriticalSectionLock hold(m_queueLock);
  return m_totalReadTime;
}

uint64_t AsyncFileManager::GetTotalBytesRead() const {
  CriticalSectionLock hold(m_queueLock);
  return m_totalBytesRead;
}

// Each wake-up drains the queue. If three requests are queued before the thread wakes, the first
// pass serves all three, and the two counts left over each find an empty queue and break out at
// once.
void AsyncFileManager::Run(ThreadStopFlag* stopFlag) {
  (void)stopFlag;  // Stop also sets m_stopping, which is read under the queue lock
  bool holdingFileLock = false;
  for (;;) {
    m_semaphore.Wait(-1);
    // Serve until the queue is empty: one wake-up may stand for many
    // requests.
    for (;;) {
      m_runEvent.Wait(-1);
      Request* request = nullptr;
      bool stopping = false;
      {
        CriticalSectionLock hold(m_queueLock);
        // An empty queue ends the batch (asked first: popping an empty list
        // is a caller's mistake the list logs).
        if (m_queue.IsEmpty() || !m_queue.PopFront(&request)) {
          // The batch is over: other threads may use the file layer again.
          if (holdingFileLock) LeaveFileLayerLock();
          holdingFileLock = false;
          // Read in the same locked section that found the queue empty. Queue accepts nothing once
          // the flag is set, so the thread can end without leaving a request behind.
          stopping = m_stopping;
          request = nullptr;
        }
        if (request == nullptr && stopping) return;
      }
      if (request == nullptr) break;
      // Taken outside the queue lock: a thread that holds the file-layer
      // lock may be queueing a request right now.
      if (!holdingFileLock) EnterFileLayerLock();
      holdingFileLock = true;
      Serve(request);
      FreeMem(request);
    }
  }
}

void AsyncFileManager::Serve(Request* request) {
  switch (request->kind) {
    case kOpen: {
      FileBuffer* file = static_cast<FileBuffer*>(TrackedNew(sizeof(FileBuffer), kRequestCategory, __FILE__,
                                                             __LINE__, ALLOCATOR_DEFAULT));
      // Built in place in tracked memory, so kClose has to undo it with an explicit destructor
      // call and FreeMem.
      if (file != nullptr) new (file) FileBuffer(request->target->GetPath().CStr(), kBinaryRead);
      const uint32_t size = file != nullptr && file->IsOpen() ? static_cast<uint32_t>(file->GetSize()) : 0;
      if (file != nullptr && !file->IsOpen()) {
        FormLogLine("AsyncFileManager: could not open '%s'\n", request->target->GetPath().CStr());
      }
      // The path is logged before this call, because the owner may destroy the target once the
      // open is signalled. A FileBuffer that failed to open is handed over too, so that the
      // target's destructor gets it deleted.
      request->target->CompleteOpen(file, size);
      break;
    }
    case kRead: ServeRead(request); break;
    case kClose:
      // The buffer that queued the close may already be gone, so only the file pointer in the
      // request is used here.
      if (request->file != nullptr) {
        request->file->~FileBuffer();
        FreeMem(request->file);
      }
      break;
    default: break;
  }
}

// Example: in a file of 100 bytes, a read of 50 at offset 80 gets the 20 bytes left; end becomes
// 100 and the error stays kAsyncFileOk. A following read without an offset starts at 100, which
// the range check still allows because it rejects only offsets beyond m_fileSize.
void AsyncFileManager::ServeRead(Request* request) {
  AsyncFileBuffer* target = request->target;
  FileBuffer* file = target->m_file;  // set by the open, which ran before
  const uint32_t start = request->hasOffset ? request->offset : target->m_readOffset;
  int32_t bytesRead = 0;
  int32_t error = kAsyncFileOk;
  const int64_t begin = GetPerformanceCounter();
  // FileBuffer::Read is given the count as int32_t, so a larger value would turn negative in the
  // cast.
  if (request->destination == nullptr || request->count > 0x7FFFFFFFu) {
    error = kAsyncFileBadRequest;
  } else if (file == nullptr || !file->IsOpen()) {
    error = kAsyncFileNotOpen;
  } else if (start > target->m_fileSize || file->Seek(static_cast<int32_t>(start)) != static_cast<int32_t>(start)) {
    error = kAsyncFileSeekFailed;
  } else {
    const int32_t got = file->Read(request->destination, static_cast<int32_t>(request->count));
    if (got < 0) error = kAsyncFileReadFailed;
    else bytesRead = got;
  }
  const double seconds =
      static_cast<double>(GetPerformanceCounter() - begin) / static_cast<double>(GetPerformanceFrequency());
  {
    // Updated before CompleteRead, so an owner woken by this read already finds it in the
    // statistics. A failed read is included with 0 bytes.
    CriticalSectionLock hold(m_queueLock);
    m_lastReadTime = seconds;
    m_lastReadSize = static_cast<uint32_t>(bytesRead);
    m_totalReadTime += seconds;
    m_totalBytesRead += static_cast<uint64_t>(bytesRead);
  }
  // The offset moves by what was read, not by what was asked for.
  const uint32_t end = error == kAsyncFileOk ? start + static_cast<uint32_t>(bytesRead) : start;
  const AsyncFileCallback callback = request->callback;
  const uintptr_t userValue = request->userValue;
  target->CompleteRead(request, bytesRead, error, end);
  // The owner may destroy the target from here on.
  if (callback != nullptr) callback(userValue);
}

// ---- AsyncFileBuffer

AsyncFileBuffer::AsyncFileBuffer(const char* path)
    : m_path(path != nullptr ? path : ""),
      m_file(nullptr),
      m_fileSize(0),
      m_readOffset(0),
      m_openedEvent(true, false),
      m_readDoneEvent(true, true),
      m_opened(false),
      m_nextOffsetSet(false),
      m_nextOffset(0),
      m_pendingReads(0),
      m_lastResult{0, kAsyncFileOk} {
  // m_readDoneEvent starts set, as no read is pending; m_openedEvent starts unset. Without memory
  // for the request the open completes right here with a null file, so neither Wait nor the
  // destructor hangs on it.
  AsyncFileManager::Request* request = NewRequest(AsyncFileManager::kOpen);
  if (request == nullptr) {
    CompleteOpen(nullptr, 0);
    return;
  }
  request->target = this;
  Submit(request);
}

AsyncFileBuffer::~AsyncFileBuffer() {
  // When the buffer is destroyed from a read callback, no other read may be outstanding: the
  // manager thread would be waiting here for its own work.
  WaitForSingleObject(m_openedEvent.GetHandle(), INFINITE);
  WaitForSingleObject(m_readDoneEvent.GetHandle(), INFINITE);
  // The manager signals under the lock: once it is free again, the manager
  // is done with this object.
  m_lock.Enter();
  m_lock.Leave();
  if (m_file == nullptr) return;
  AsyncFileManager::Request* request = NewRequest(AsyncFileManager::kClose);
  if (request != nullptr) {
    request->file = m_file;
    if (AsyncFileManager::QueueRequest(request)) return;
    FreeMem(request);
  }
  // No manager to hand the file to: closed here.
  m_file->~FileBuffer();
  FreeMem(m_file);
}

// Presets each field, so a caller fills in only what its kind uses. The request is released with
// FreeMem by whoever serves it, fails it or could not queue it.
AsyncFileManager::Request* AsyncFileBuffer::NewRequest(int32_t kind) {
  void* block = TrackedNew(sizeof(AsyncFileManager::Request), AsyncFileManager::kRequestCategory, __FILE__,
                           __LINE__, ALLOCATOR_DEFAULT);
  if (block == nullptr) {
    FormLogLine("AsyncFileBuffer: no memory for a request\n");
    return nullptr;
  }
  AsyncFileManager::Request* request = new (block) AsyncFileManager::Request();
  request->kind = kind;
  request->destination = nullptr;
  request->count = 0;
  request->callback = nullptr;
  request->userValue = 0;
  request->target = nullptr;
  request->file = nullptr;
  request->hasOffset = false;
  request->offset = 0;
  request->result = nullptr;
  return request;
}

void AsyncFileBuffer::Submit(AsyncFileManager::Request* request) {
  // After a successful call the manager thread may already have served and freed the request, so
  // it must not be touched again.
  if (AsyncFileManager::QueueRequest(request)) return;
  FormLogLine("AsyncFileBuffer: no running file manager for '%s'\n", m_path.CStr());
  Fail(request);
}

// Does the manager thread's part in the same order as ServeRead: complete first, then call back. A
// refused read with an explicit offset still moves m_readOffset, so after one at 300 the next read
// without an offset starts at 300.
void AsyncFileBuffer::Fail(AsyncFileManager::Request* request) {
  switch (request->kind) {
    case AsyncFileManager::kOpen: request->target->CompleteOpen(nullptr, 0); break;
    case AsyncFileManager::kRead: {
      AsyncFileBuffer* target = request->target;
      const uint32_t end = request->hasOffset ? request->offset : target->GetReadOffset();
      const AsyncFileCallback callback = request->callback;
      const uintptr_t userValue = request->userValue;
      target->CompleteRead(request, 0, kAsyncFileNotQueued, end);
      if (callback != nullptr) callback(userValue);
      break;
    }
    default: break;
  }
  // The callback may have destroyed the buffer; from there on only the request, which is separate
  // memory, is used.
  FreeMem(request);
}

void AsyncFileBuffer::CompleteOpen(FileBuffer* file, uint32_t size) {
  CriticalSectionLock hold(m_lock);
  m_file = file;
  m_fileSize = size;
  // Means served, not successful: it is set for a null file as well.
  m_opened = true;
  m_openedEvent.Set();
}

void AsyncFileBuffer::CompleteRead(AsyncFileManager::Request* request, int32_t bytesRead, int32_t error,
                                   uint32_t endOffset) {
  CriticalSectionLock hold(m_lock);
  m_readOffset = endOffset;
  m_lastResult.bytesRead = bytesRead;
  m_lastResult.error = error;
  if (request->result != nullptr) *request->result = m_lastResult;
  // Count and event change together under m_lock, here and in ReadAsync. With two reads queued,
  // the first completion takes the count from 2 to 1 and leaves the event unset; the second
  // reaches 0 and sets it.
  if (--m_pendingReads == 0) m_readDoneEvent.Set();
}

// Leaves m_readOffset alone, so GetReadOffset shows no change until a read completes. A second
// call before the next read replaces the first.
void AsyncFileBuffer::SetReadOffset(uint32_t offset) {
  CriticalSectionLock hold(m_lock);
  m_nextOffsetSet = true;
  m_nextOffset = offset;
}

void AsyncFileBuffer::ReadAsync(void* destination, uint32_t count, AsyncFileCallback callback, uintptr_t userValue,
                                AsyncReadResult* result) {
  AsyncFileManager::Request* request = NewRequest(AsyncFileManager::kRead);
  {
    CriticalSectionLock hold(m_lock);
    // Counted before the request is queued, because the manager may complete it before Submit
    // returns and CompleteRead takes it off the count.
    ++m_pendingReads;
    m_readDoneEvent.Reset();
    if (request == nullptr) {
      // Completed below as not queued; the offset stays where it was.
      m_lastResult.bytesRead = 0;
      m_lastResult.error = kAsyncFileNotQueued;
      if (result != nullptr) *result = m_lastResult;
      if (--m_pendingReads == 0) m_readDoneEvent.Set();
    } else {
      // The offset belongs to this request: a later SetReadOffset must not
      // move a read already queued.
      request->hasOffset = m_nextOffsetSet;
      request->offset = m_nextOffset;
      m_nextOffsetSet = false;
    }
  }
  if (request == nullptr) {
    if (callback != nullptr) callback(userValue);
    return;
  }
  request->destination = destination;
  request->count = count;
  request->callback = callback;
  request->userValue = userValue;
  request->target = this;
  request->result = result;
  Submit(request);
}

// Each wait gets the full timeout, so Wait(500) can take about 1000 ms. True means finished, not
// successful, and the last callback may still be about to run, since ServeRead calls it after the
// event is set.
bool AsyncFileBuffer::Wait(int32_t timeoutMs) {
  const DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  if (WaitForSingleObject(m_openedEvent.GetHandle(), ms) != WAIT_OBJECT_0) return false;
  return WaitForSingleObject(m_readDoneEvent.GetHandle(), ms) == WAIT_OBJECT_0;
}

bool AsyncFileBuffer::IsReading() const {
  CriticalSectionLock hold(m_lock);
  return m_pendingReads > 0;
}

bool AsyncFileBuffer::IsBusy() const {
  CriticalSectionLock hold(m_lock);
  return !m_opened || m_pendingReads > 0;
}

bool AsyncFileBuffer::IsOpened() const {
  CriticalSectionLock hold(m_lock);
  return m_opened;
}

bool AsyncFileBuffer::IsOpen() const {
  CriticalSectionLock hold(m_lock);
  // m_file can be non-null for a file that did not open, so the file itself is asked too.
  return m_opened && m_file != nullptr && m_file->IsOpen();
}

uint32_t AsyncFileBuffer::GetFileSize() const {
  CriticalSectionLock hold(m_lock);
  // Also 0 while the open is still queued; IsOpened tells the cases apart.
  return m_fileSize;
}

uint32_t AsyncFileBuffer::GetReadOffset() const {
  CriticalSectionLock hold(m_lock);
  return m_readOffset;
}

AsyncReadResult AsyncFileBuffer::GetLastReadResult() const {
  CriticalSectionLock hold(m_lock);
  // Copied under the lock, so both fields come from the same read.
  return m_lastResult;
}
