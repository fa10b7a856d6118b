#pragma once
// Shared pieces of the job-kind tests: the real scheduler with five workers
// for the duration of a test, and a buffer that records its locks.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "libs/multithreading/jobservices.h"
#include "libs/multithreading/scheduler.h"

class WorkerScope {
public:
  WorkerScope() { started_ = Scheduler::GetInstance()->Start(5); }
  ~WorkerScope() {
    if (started_) Scheduler::GetInstance()->Stop();
  }
  bool Started() const { return started_; }

private:
  bool started_;
};

// Bytes of a vertex or index buffer with nested locks as the graphics layer
// keeps them: the first lock stores the mode, the last unlock clears it.
class RecordingBuffer : public JobLockableBuffer {
public:
  RecordingBuffer(int32_t count, int32_t stride) : bytes(static_cast<size_t>(count) * stride), count_(count), stride_(stride) {}

  void* Lock(int32_t mode, int32_t first, int32_t elements) override {
    if (lockCount++ == 0) {
      lockMode = mode;
      lockFirst = first;
      lockElements = elements;
    }
    locks.push_back(mode);
    return bytes.data();
  }
  void Unlock() override {
    EXPECT_GT(lockCount, 0) << "unlock without lock";
    if (--lockCount == 0) lockMode = 0;
    ++unlocks;
  }
  int32_t GetElementCount() const override { return count_; }
  int32_t GetStride() const override { return stride_; }

  uint8_t* At(int32_t element) { return bytes.data() + static_cast<size_t>(element) * stride_; }

  std::vector<uint8_t> bytes;
  std::vector<int32_t> locks;
  int32_t lockCount = 0;
  int32_t lockMode = 0;
  int32_t lockFirst = -1;
  int32_t lockElements = -1;
  int32_t unlocks = 0;

private:
  int32_t count_;
  int32_t stride_;
};
