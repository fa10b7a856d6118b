/*
 * Exercises the Win32 thread calls on a pthread host: exit codes, waits, ids, priorities, stack
 * size, names and Sleep. Most tests put a Job on their own stack, hand it to a new thread through
 * Start, and read what the thread recorded after a wait on its handle has returned. That wait
 * orders the thread's plain writes before the test's reads and keeps the Job alive while the
 * thread uses it. A test that must look at a thread while it still runs gives it a go event, and
 * sets the event when it has seen enough.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <string.h>

#include <chrono>
#include <string>

#include "platform/win32/sync.h"
#include "platform/win32/thread.h"

namespace {

// What a test thread does: records what it sees, blocks on go when given,
// then returns the exit code.
struct Job {
  // Null lets the thread run straight through; an event holds it at the wait until the test sets
  // it.
  HANDLE go = nullptr;
  HANDLE finished = nullptr;  // set as the last use of the Job by the thread
  unsigned exitCode = 0;
  // The seen fields have no lock: the tests read them after the wait for the thread.
  DWORD seenId = 0;
  size_t seenStackSize = 0;
  std::string nameToSet;
  std::string seenName;

  static unsigned Run(void* argument) {
    Job* job = static_cast<Job*>(argument);
    job->seenId = GetCurrentThreadId();
    pthread_attr_t attributes;
    // On failure seenStackSize stays 0, so the stack size test fails instead of passing unchecked.
    // The attributes filled in here own memory, hence the destroy.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &job->seenStackSize);
      pthread_attr_destroy(&attributes);
    }
    if (!job->nameToSet.empty()) {
      SetCurrentThreadName(job->nameToSet.c_str());
      // Room for the fifteen characters of a Linux thread name and the terminator.
      char name[16];
      if (GetCurrentThreadName(name, sizeof(name))) job->seenName = name;
    }
    if (job->go != nullptr) WaitForSingleObject(job->go, INFINITE);
    // A test that waits on finished may end, and its Job with it, as soon as
    // the event is set: nothing of the Job is touched after it.
    const unsigned exitCode = job->exitCode;
    if (job->finished != nullptr) SetEvent(job->finished);
    return exitCode;
  }
};

// A failed start returns 0, which becomes the null handle the tests check for. The Job must
// outlive the thread, so a caller waits for the thread or for finished before its Job goes out of
// scope.
HANDLE Start(Job* job, unsigned stackSize = 0, unsigned* id = nullptr) {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, stackSize, &Job::Run, job, 0, id));
}

TEST(Win32Thread, ExitCodeIsStillActiveUntilTheFunctionReturns) {
  Job job;
  // The event starts unset, so the thread cannot return before the SetEvent below, however the two
  // are scheduled.
  job.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  job.exitCode = 42;
  HANDLE thread = Start(&job);
  ASSERT_NE(thread, nullptr);

  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // A timeout of 0 polls: it reports the state at once and does not block on the held thread.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

  SetEvent(job.go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";

  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(GetExitCodeThread(thread, &code));
  CloseHandle(job.go);
}

TEST(Win32Thread, WaitAnyOverThreadsReportsTheOneThatEnded) {
  Job blocked, quick;
  blocked.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The order gives the expected result: the quick thread is at index 1, hence WAIT_OBJECT_0 + 1.
  HANDLE threads[2] = {Start(&blocked), Start(&quick)};
  ASSERT_NE(threads[0], nullptr);
  ASSERT_NE(threads[1], nullptr);
  EXPECT_EQ(WaitForMultipleObjects(2, threads, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  // Waiting for all must time out here, as one of the two is still held by its go event.
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(blocked.go);
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  CloseHandle(blocked.go);
}

TEST(Win32Thread, IdsMatchWhatTheThreadSees) {
  Job job;
  unsigned id = 0;
  HANDLE thread = Start(&job, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(thread), id);
  WaitForSingleObject(thread, INFINITE);
  // Safe to read only now: before the wait the thread may not have stored its id yet.
  EXPECT_EQ(job.seenId, id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  CloseHandle(thread);
}

TEST(Win32Thread, PriorityIsStoredAndReadBack) {
  Job job;
  job.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = Start(&job);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
  // 7 lies between THREAD_PRIORITY_HIGHEST (2) and THREAD_PRIORITY_TIME_CRITICAL (15) and is no
  // level of its own. The refused call must leave the stored priority alone.
  EXPECT_FALSE(SetThreadPriority(thread, 7));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
  SetEvent(job.go);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // The error needs a value of its own, since 0 is THREAD_PRIORITY_NORMAL.
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_FALSE(SetThreadPriority(thread, 0));
  EXPECT_FALSE(SetThreadPriority(job.go, 0)) << "an event is no thread";
  CloseHandle(job.go);
}

TEST(Win32Thread, StackSizeIsGiven) {
  Job job;
  // Above the host's 8 MB default, so that only a given size passes. (The
  // host may hand out a larger cached stack, so only the lower bound holds.)
  const unsigned size = 12 * 1024 * 1024 + 100;
  HANDLE thread = Start(&job, size);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // The extra 100 bytes matter: a size rounded down to 12 MB would be too small here.
  EXPECT_GE(job.seenStackSize, size);
}

TEST(Win32Thread, ClosingTheHandleOfARunningThreadLetsItRunOn) {
  Job job;
  job.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  job.finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = Start(&job);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  SetEvent(job.go);
  // With the thread's handle closed, this event is the one way left to learn that the thread is
  // done with the Job.
  EXPECT_EQ(WaitForSingleObject(job.finished, INFINITE), WAIT_OBJECT_0);
  CloseHandle(job.go);
  CloseHandle(job.finished);
}

TEST(Win32Thread, RefusesWhatItCannotDo) {
  Job job;
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, &job, 0, nullptr), 0u);
  EXPECT_EQ(_beginthreadex(nullptr, 0, &Job::Run, &job, CREATE_SUSPENDED, nullptr), 0u);
}

TEST(Win32Thread, HostNameIsCutToFifteenCharacters) {
  // The first name has exactly fifteen characters and must survive whole; the second has eighteen
  // and loses its last three.
  const struct {
    const char* name;
    const char* host;
  } cases[] = {{"Velmar Worker 3", "Velmar Worker 3"}, {"AssetStreamManager", "AssetStreamMana"}};
  for (const auto& c : cases) {
    Job job;
    job.nameToSet = c.name;
    // If the thread cannot read its name back, this marker stays and the comparison shows it.
    job.seenName = "unset";
    HANDLE thread = Start(&job);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(job.seenName, c.host);
  }
  // The test program's thread has a name of more than 3 characters.
  char tiny[4];
  // Four bytes hold three characters and the terminator; a name that does not fit must be refused,
  // not cut.
  EXPECT_FALSE(GetCurrentThreadName(tiny, sizeof(tiny)));
}

TEST(Win32Thread, SleepWaitsAtLeastTheMilliseconds) {
  Sleep(0);
  const auto start = std::chrono::steady_clock::now();
  Sleep(3);
  // Only the lower bound is tested, since a busy host may wake the thread much later.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3));
}

}  // namespace
