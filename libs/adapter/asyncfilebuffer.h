#pragma once
// Reads of whole files or parts of them without blocking the caller. An
// AsyncFileBuffer stands for one file being streamed; its open, reads and
// close are requests that one background thread, the AsyncFileManager,
// serves in the order they were queued. While the thread has work it holds
// the file-layer lock (filebuffer_win32.h), from the first request of a batch
// until its queue is empty.
#include <cstdint>

#include "libs/multithreading/criticalsection.h"
#include "libs/multithreading/thread.h"
#include "libs/multithreading/waitable.h"
#include "libs/toolbox/slist.h"
#include "libs/toolbox/str.h"

class AsyncFileBuffer;
class FileBuffer;

// Called on the manager thread when a read has completed (or at once on the
// caller's thread when the read could not be queued). It must not wait for
// the manager thread.
typedef void (*AsyncFileCallback)(uintptr_t userValue);

// Why a request delivered nothing.
enum AsyncFileError : int32_t {
  kAsyncFileOk = 0,
  kAsyncFileNotOpen = 1,       // the file could not be opened
  kAsyncFileSeekFailed = 2,    // the read offset lies outside the file
  kAsyncFileReadFailed = 3,    // the file reported a read error
  kAsyncFileBadRequest = 4,    // no destination, or a count above 2^31 - 1
  kAsyncFileNotQueued = 5,     // no manager running, or no memory for the request
};

// What one read delivered: the bytes read (fewer than asked at the end of
// the file) and an error code.
struct AsyncReadResult {
  int32_t bytesRead;
  int32_t error;
};

class AsyncFileManager : public Thread<AsyncFileManager> {
public:
  // Memory category of the requests.
  static constexpr int kRequestCategory = 21;
  // The request semaphore's maximum count. It only wakes the thread, which
  // then serves the queue until it is empty, so more outstanding requests
  // than this are fine.
  static constexpr int32_t kSemaphoreMaximum = 128;

  // Kinds of request.
  enum Kind : int32_t { kOpen = 0, kRead = 1, kClose = 2 };

  struct Request {
    int32_t kind;
    void* destination;
    uint32_t count;
    AsyncFileCallback callback;
    uintptr_t userValue;
    // The buffer of an open or read request.
    AsyncFileBuffer* target;
    // The file a close request deletes.
    FileBuffer* file;
    // Where the read starts; without an explicit offset it continues where
    // the target's previous read ended.
    bool hasOffset;
    uint32_t offset;
    // Filled in before completion is signalled (may be null).
    AsyncReadResult* result;
  };

  // Creates the queue, its lock, the semaphore and the run event, registers
  // the manager as the process-wide one and starts the thread
  // "AsyncFileManager" (priority above normal).
  AsyncFileManager();
  // Stops the thread (see Stop) and clears the registration.
  ~AsyncFileManager() override;

  // The registered manager, or null.
  static AsyncFileManager* GetInstance();

  // Hands a request to the registered manager. False when there is none or
  // it is stopping: the request was not taken and the caller completes it.
  static bool QueueRequest(Request* request);

  // Wakes the thread, lets it serve every request queued so far and waits
  // until it has ended. Requests queued afterwards fail at once.
  void Stop();

  bool IsRunning() const;

  // Transfer statistics of the reads served: the last read's duration in
  // seconds and its size, and the sums.
  double GetLastReadTime() const;
  uint32_t GetLastReadSize() const;
  double GetTotalReadTime() const;
  uint64_t GetTotalBytesRead() const;

private:
  friend class AsyncFileBuffer;

  // False when stopping (the request is left to the caller).
  bool Queue(Request* request);
  void Run(ThreadStopFlag* stopFlag);
  void Serve(Request* request);
  void ServeRead(Request* request);

  Slist<Request*> m_queue;
  mutable CriticalSection m_queueLock;
  Semaphore m_semaphore;
  SyncEvent m_runEvent;
  // Set under the queue lock once Stop began (or the thread did not start).
  bool m_stopping;
  // Statistics, under the queue lock.
  double m_lastReadTime;
  uint32_t m_lastReadSize;
  double m_totalReadTime;
  uint64_t m_totalBytesRead;
};

class AsyncFileBuffer {
public:
  // Queues the open of path (an engine path, read in binary).
  explicit AsyncFileBuffer(const char* path);
  // Waits until the open and every read have completed, then queues the
  // close; the manager deletes the file later.
  ~AsyncFileBuffer();

  // Where the next queued read starts. Each read queued without a new offset
  // continues where the previous one ended (after the bytes it really read).
  void SetReadOffset(uint32_t offset);
  // Queues a read of count bytes into destination. result (may be null)
  // receives what it delivered before the read counts as done; the callback
  // (may be null) is then called with userValue.
  void ReadAsync(void* destination, uint32_t count, AsyncFileCallback callback, uintptr_t userValue,
                 AsyncReadResult* result = nullptr);
  // Waits for the open, then for every queued read, each up to timeoutMs
  // (-1: no limit). True when both completed.
  bool Wait(int32_t timeoutMs);
  // A read is queued or running.
  bool IsReading() const;
  // The open or a read is still outstanding.
  bool IsBusy() const;

  // The open request has been served.
  bool IsOpened() const;
  // The open has been served and the file is open.
  bool IsOpen() const;
  // The file's size once opened; 0 for a file that could not be opened.
  uint32_t GetFileSize() const;
  // Where the last completed read ended.
  uint32_t GetReadOffset() const;
  // What the last completed read delivered.
  AsyncReadResult GetLastReadResult() const;
  const CategoryStr<31>& GetPath() const { return m_path; }

private:
  friend class AsyncFileManager;

  AsyncFileBuffer(const AsyncFileBuffer&) = delete;
  AsyncFileBuffer& operator=(const AsyncFileBuffer&) = delete;

  // Takes a request, or completes it as failed when it cannot be queued.
  void Submit(AsyncFileManager::Request* request);
  // Completes a request that no manager will serve.
  static void Fail(AsyncFileManager::Request* request);
  static AsyncFileManager::Request* NewRequest(int32_t kind);
  // Called when a read has been served or failed: records the result,
  // and signals the read-done event once no read is outstanding.
  void CompleteRead(AsyncFileManager::Request* request, int32_t bytesRead, int32_t error, uint32_t endOffset);
  void CompleteOpen(FileBuffer* file, uint32_t size);

  // On the default heap: the buffer may outlive the creating thread's
  // temporary heap and be destroyed on another thread.
  CategoryStr<31> m_path;
  FileBuffer* m_file;
  uint32_t m_fileSize;
  // Where the last read ended; the next read without an explicit offset
  // starts here. Written by the manager thread.
  uint32_t m_readOffset;
  SyncEvent m_openedEvent;
  SyncEvent m_readDoneEvent;

  // Guards the fields below and orders the read-done event's changes.
  mutable CriticalSection m_lock;
  bool m_opened;
  bool m_nextOffsetSet;
  uint32_t m_nextOffset;
  int32_t m_pendingReads;
  AsyncReadResult m_lastResult;
};
