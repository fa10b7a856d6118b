#include "platform/win32/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/waitobject.h"

extern char** environ;

using namespace win32wait;

namespace {

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

BOOL FailFromErrno(int error) {
  errno = error;
  SetLastErrorFromErrno();
  return FALSE;
}

// The arguments of a command line, split as Win32 programs split theirs.
// Texts and the pointer array are host memory: the layer stays below the
// engine's memory manager.
class ArgumentList {
public:
  ArgumentList() : m_text(nullptr), m_arguments(nullptr), m_count(0) {}
  ~ArgumentList() {
    free(m_text);
    free(m_arguments);
  }

  bool Parse(const char* commandLine) {
    const size_t length = commandLine != nullptr ? strlen(commandLine) : 0;
    // No argument is longer than the line, and there are at most
    // length / 2 + 1 of them (each but the last is followed by a blank).
    m_text = static_cast<char*>(malloc(length + 1));
    m_arguments = static_cast<char**>(malloc((length / 2 + 2) * sizeof(char*)));
    if (m_text == nullptr || m_arguments == nullptr) return false;
    char* out = m_text;
    const char* in = commandLine != nullptr ? commandLine : "";
    for (;;) {
      while (*in == ' ' || *in == '\t') ++in;
      if (*in == 0) break;
      m_arguments[m_count++] = out;
      bool quoted = false;
      while (*in != 0 && (quoted || (*in != ' ' && *in != '\t'))) {
        if (*in == '\\') {
          size_t slashes = 0;
          while (in[slashes] == '\\') ++slashes;
          if (in[slashes] == '"') {
            // 2n backslashes and a quote: n backslashes, the quote groups;
            // 2n + 1: n backslashes and a literal quote.
            for (size_t i = 0; i < slashes / 2; ++i) *out++ = '\\';
            in += slashes;
            if (slashes % 2 == 1) {
              *out++ = '"';
              ++in;
            }
          } else {
            for (size_t i = 0; i < slashes; ++i) *out++ = '\\';
            in += slashes;
          }
        } else if (*in == '"') {
          // Two quotes inside a quoted part stand for one literal quote.
          if (quoted && in[1] == '"') {
            *out++ = '"';
            in += 2;
          } else {
            quoted = !quoted;
            ++in;
          }
        } else {
          *out++ = *in++;
        }
      }
      *out++ = 0;
    }
    m_arguments[m_count] = nullptr;
    return true;
  }

  char** Arguments() const { return m_arguments; }
  int Count() const { return m_count; }

private:
  char* m_text;
  char** m_arguments;
  int m_count;
};

// The "name=value" texts of a Win32 environment block, as a null-terminated
// array into the block.
char** EnvironmentArray(const char* block) {
  size_t count = 0;
  for (const char* entry = block; *entry != 0; entry += strlen(entry) + 1) ++count;
  char** array = static_cast<char**>(malloc((count + 1) * sizeof(char*)));
  if (array == nullptr) return nullptr;
  size_t index = 0;
  for (const char* entry = block; *entry != 0; entry += strlen(entry) + 1) array[index++] = const_cast<char*>(entry);
  array[index] = nullptr;
  return array;
}

// Waits for the child to end, records its exit code and signals the handle;
// then reaps the child. Holds one reference on the object.
void* ReapChild(void* argument) {
  WaitObject* object = static_cast<WaitObject*>(argument);
  const pid_t pid = object->processId;  // fixed before this thread starts

  // Wait without reaping: until the child is reaped below, under the lock
  // and together with setting ended, its id cannot be given to another
  // process, so TerminateProcess stays safe.
  siginfo_t info;
  int result;
  do {
    memset(&info, 0, sizeof(info));
    result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (result != 0 && errno == EINTR);

  uint32_t exitCode = 1;  // someone else reaped the child: its code is lost
  if (result == 0) {
    if (info.si_code == CLD_EXITED) exitCode = static_cast<uint32_t>(info.si_status);
    else exitCode = 128u + static_cast<uint32_t>(info.si_status);
  }

  bool last;
  WakeList wakes;
  {
    std::lock_guard<std::mutex> lock(Lock());
    // Reaped before the handle is signalled, so a waiter that returns finds
    // no zombie left. The child has ended, so this does not block; under the
    // lock, TerminateProcess never sees the id between reaping and ended.
    if (result == 0) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    object->exitCode = object->terminated ? object->terminateCode : exitCode;
    object->ended = true;
    Signal(object, &wakes);
    last = Unreference(object);
  }
  wakes.WakeAll();
  if (last) Destroy(object);
  return nullptr;
}

bool ChildHasExited(pid_t pid) {
  siginfo_t info;
  memset(&info, 0, sizeof(info));
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == pid;
}

// Owns the spawn attributes and file actions of one CreateProcessA call.
class SpawnSetup {
public:
  SpawnSetup() {
    m_actionsReady = posix_spawn_file_actions_init(&m_actions) == 0;
    m_attributesReady = posix_spawnattr_init(&m_attributes) == 0;
  }
  ~SpawnSetup() {
    if (m_actionsReady) posix_spawn_file_actions_destroy(&m_actions);
    if (m_attributesReady) posix_spawnattr_destroy(&m_attributes);
  }
  bool Ready() const { return m_actionsReady && m_attributesReady; }

  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attributes;

private:
  bool m_actionsReady;
  bool m_attributesReady;
};

// Close-on-exec copies (numbered 3 and up) of the files that become the
// child's descriptors 0, 1 and 2. Copying first keeps the dup2 calls from
// overwriting each other's sources and clears close-on-exec on the targets.
class StandardHandles {
public:
  StandardHandles() : m_copies{-1, -1, -1} {}
  ~StandardHandles() {
    for (int fd : m_copies) {
      if (fd >= 0) close(fd);
    }
  }

  // Arranges descriptor target of the child to be the file behind handle,
  // or the null device for a null handle. 0 or an errno value.
  int Set(SpawnSetup* setup, HANDLE handle, int target) {
    if (handle == nullptr) {
      return posix_spawn_file_actions_addopen(&setup->m_actions, target, "/dev/null", O_RDWR, 0);
    }
    const int fd = DescriptorFromFileHandle(handle);
    if (fd < 0) return EBADF;
    m_copies[target] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (m_copies[target] < 0) return errno;
    return posix_spawn_file_actions_adddup2(&setup->m_actions, m_copies[target], target);
  }

private:
  int m_copies[3];
};

}  // namespace

BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, SECURITY_ATTRIBUTES* attributes, DWORD size) {
  (void)size;
  if (readPipe == nullptr || writePipe == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const bool inherit = attributes != nullptr && attributes->bInheritHandle != FALSE;
  int fds[2];
  if (pipe2(fds, inherit ? 0 : O_CLOEXEC) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  *readPipe = FileHandleFromDescriptor(fds[0]);
  *writePipe = FileHandleFromDescriptor(fds[1]);
  return TRUE;
}

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD access, BOOL inheritHandle, DWORD options) {
  (void)access;
  if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess() || targetHandle == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const int fd = DescriptorFromFileHandle(sourceHandle);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  const int copy = fcntl(fd, inheritHandle != FALSE ? F_DUPFD : F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  *targetHandle = FileHandleFromDescriptor(copy);
  if ((options & DUPLICATE_CLOSE_SOURCE) != 0) close(fd);
  return TRUE;
}

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD* bytesRead, DWORD* totalBytesAvailable,
                   DWORD* bytesLeftThisMessage) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (bytesLeftThisMessage != nullptr) *bytesLeftThisMessage = 0;
  if (buffer != nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
  const int fd = DescriptorFromFileHandle(pipe);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return Fail(ERROR_INVALID_HANDLE);
  int available = 0;
  if (ioctl(fd, FIONREAD, &available) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  if (available == 0) {
    // Empty: broken once no writer is left.
    struct pollfd entry;
    entry.fd = fd;
    entry.events = POLLIN;
    entry.revents = 0;
    if (poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0 && (entry.revents & POLLIN) == 0) {
      return Fail(ERROR_BROKEN_PIPE);
    }
  }
  if (totalBytesAvailable != nullptr) *totalBytesAvailable = static_cast<DWORD>(available);
  return TRUE;
}

BOOL CreateProcessA(LPCSTR applicationName, char* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* information) {
  (void)processAttributes;
  (void)threadAttributes;
  if (information == nullptr || (creationFlags & ~(CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP)) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const bool ownGroup = (creationFlags & CREATE_NEW_PROCESS_GROUP) != 0;
  if (startupInfo != nullptr && (startupInfo->dwFlags & ~STARTF_USESTDHANDLES) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (applicationName != nullptr && applicationName[0] == 0) return Fail(ERROR_FILE_NOT_FOUND);

  ArgumentList arguments;
  if (!arguments.Parse(commandLine)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (applicationName == nullptr && arguments.Count() == 0) return Fail(ERROR_INVALID_PARAMETER);
  // Without arguments the program's own path becomes its first one.
  char* programOnly[2] = {const_cast<char*>(applicationName), nullptr};
  char** argv = arguments.Count() > 0 ? arguments.Arguments() : programOnly;

  char** envp = environ;
  char** ownEnvironment = nullptr;
  if (environment != nullptr) {
    ownEnvironment = EnvironmentArray(static_cast<const char*>(environment));
    if (ownEnvironment == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    envp = ownEnvironment;
  }

  SpawnSetup setup;
  StandardHandles standardHandles;
  int error = setup.Ready() ? 0 : ENOMEM;
  if (error == 0 && startupInfo != nullptr && (startupInfo->dwFlags & STARTF_USESTDHANDLES) != 0) {
    error = standardHandles.Set(&setup, startupInfo->hStdInput, 0);
    if (error == 0) error = standardHandles.Set(&setup, startupInfo->hStdOutput, 1);
    if (error == 0) error = standardHandles.Set(&setup, startupInfo->hStdError, 2);
  }
  // Without inheritance the child keeps only its standard descriptors.
  if (error == 0 && inheritHandles == FALSE) error = posix_spawn_file_actions_addclosefrom_np(&setup.m_actions, 3);
  if (error == 0 && currentDirectory != nullptr) {
    error = posix_spawn_file_actions_addchdir_np(&setup.m_actions, currentDirectory);
  }
  if (error == 0) {
    // The child starts with every signal at its default action and none
    // blocked, whatever this process ignores or blocks.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    error = posix_spawnattr_setsigdefault(&setup.m_attributes, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&setup.m_attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // Group 0: the child's own id. posix_spawn returns only once the child
    // has made its group, so the group exists before anyone can signal it.
    if (error == 0 && ownGroup) {
      error = posix_spawnattr_setpgroup(&setup.m_attributes, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    if (error == 0) error = posix_spawnattr_setflags(&setup.m_attributes, flags);
  }

  WaitObject* object = nullptr;
  if (error == 0) {
    object = NewObject(ObjectKind::kProcess);
    if (object == nullptr) error = ENOMEM;
  }
  pid_t pid = 0;
  if (error == 0) {
    if (applicationName != nullptr) {
      error = posix_spawn(&pid, applicationName, &setup.m_actions, &setup.m_attributes, argv, envp);
    } else {
      error = posix_spawnp(&pid, argv[0], &setup.m_actions, &setup.m_attributes, argv, envp);
    }
  }
  free(ownEnvironment);
  if (error != 0) {
    if (object != nullptr) Destroy(object);
    return FailFromErrno(error);
  }

  object->processId = static_cast<int32_t>(pid);
  object->ownGroup = ownGroup;
  object->references = 2;  // the handle and the reaping thread
  {
    std::lock_guard<std::mutex> lock(Lock());
    OpenHandle(object);
  }
  pthread_attr_t reaperAttributes;
  pthread_t reaper;
  bool started = false;
  if (pthread_attr_init(&reaperAttributes) == 0) {
    pthread_attr_setdetachstate(&reaperAttributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&reaperAttributes, 256 * 1024);
    started = pthread_create(&reaper, &reaperAttributes, ReapChild, object) == 0;
    pthread_attr_destroy(&reaperAttributes);
  }
  if (!started) {
    // Nobody would ever see the child end: take it down again.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(Lock());
      object->references = 1;
    }
    CloseWaitObjectHandle(object);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }

  information->hProcess = object;
  information->hThread = nullptr;
  information->dwProcessId = static_cast<DWORD>(pid);
  information->dwThreadId = 0;
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  std::lock_guard<std::mutex> lock(Lock());
  WaitObject* object = FindOpen(process, ObjectKind::kProcess);
  if (object == nullptr || exitCode == nullptr) {
    SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = object->ended ? object->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, DWORD exitCode) {
  std::lock_guard<std::mutex> lock(Lock());
  WaitObject* object = FindOpen(process, ObjectKind::kProcess);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // A child that has ended, or is about to be recorded as ended, keeps its
  // own exit code.
  if (object->ended || ChildHasExited(object->processId)) return Fail(ERROR_ACCESS_DENIED);
  if (kill(object->processId, SIGKILL) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  object->terminated = true;
  object->terminateCode = exitCode;
  return TRUE;
}

BOOL TerminateProcessGroup(HANDLE process, DWORD exitCode) {
  std::lock_guard<std::mutex> lock(Lock());
  WaitObject* object = FindOpen(process, ObjectKind::kProcess);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!object->ownGroup) {
    if (object->ended || ChildHasExited(object->processId)) return Fail(ERROR_ACCESS_DENIED);
    if (kill(object->processId, SIGKILL) != 0) return FailFromErrno(errno);
  } else {
    // Reaped: the id may name another group by now, so nothing is sent.
    if (object->ended) return Fail(ERROR_ACCESS_DENIED);
    // An unreaped leader, even one that has exited, keeps the group's id
    // reserved.
    const bool leaderExited = ChildHasExited(object->processId);
    if (killpg(object->processId, SIGKILL) != 0 && errno != ESRCH) return FailFromErrno(errno);
    if (leaderExited) return Fail(ERROR_ACCESS_DENIED);
  }
  object->terminated = true;
  object->terminateCode = exitCode;
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  std::lock_guard<std::mutex> lock(Lock());
  WaitObject* object = FindOpen(process, ObjectKind::kProcess);
  return object != nullptr ? static_cast<DWORD>(object->processId) : 0u;
}
