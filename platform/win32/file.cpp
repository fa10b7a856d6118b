// Plain files on POSIX descriptors. A file handle is the descriptor + 1, so a
// valid handle is never null and never INVALID_HANDLE_VALUE. Share modes,
// security attributes, flags and template files are accepted and ignored:
// POSIX does not lock files against other openers.
#include "platform/win32/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/sync.h"

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

// The descriptor of a handle, or -1 for null and INVALID_HANDLE_VALUE.
int DescriptorOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
  const intptr_t value = reinterpret_cast<intptr_t>(handle) - 1;
  if (value < 0 || value > 0x7FFFFFFF) return -1;
  return static_cast<int>(value);
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile) {
  (void)shareMode;
  (void)security;
  (void)flags;
  (void)templateFile;
  if (path == nullptr) return INVALID_HANDLE_VALUE;

  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  int mode = O_CLOEXEC;
  if (read && write) mode |= O_RDWR;
  else if (write) mode |= O_WRONLY;
  else mode |= O_RDONLY;  // reading, or opening only to look at the file

  switch (disposition) {
    case CREATE_NEW: mode |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: mode |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: mode |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!write) return INVALID_HANDLE_VALUE;
      mode |= O_TRUNC;
      break;
    default: return INVALID_HANDLE_VALUE;
  }

  int fd;
  do {
    fd = open(path, mode, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE;

  // A directory opens on POSIX but is no file here.
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return HandleOf(fd);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped) {
  (void)overlapped;
  if (bytesWritten != nullptr) *bytesWritten = 0;
  const int fd = DescriptorOf(file);
  if (fd < 0 || (buffer == nullptr && bytesToWrite != 0)) return FALSE;
  const char* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < bytesToWrite) {
    const ssize_t wrote = write(fd, bytes + done, bytesToWrite - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      if (bytesWritten != nullptr) *bytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(wrote);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped) {
  (void)overlapped;
  if (bytesRead != nullptr) *bytesRead = 0;
  const int fd = DescriptorOf(file);
  if (fd < 0 || (buffer == nullptr && bytesToRead != 0)) return FALSE;
  char* bytes = static_cast<char*>(buffer);
  DWORD done = 0;
  // Reads until the request is met or the end of the file; reading at the
  // end succeeds with 0 bytes.
  while (done < bytesToRead) {
    const ssize_t got = read(fd, bytes + done, bytesToRead - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (bytesRead != nullptr) *bytesRead = done;
      return FALSE;
    }
    if (got == 0) break;
    done += static_cast<DWORD>(got);
  }
  if (bytesRead != nullptr) *bytesRead = done;
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  // Semaphores, events and threads are closed by the wait object layer.
  if (CloseWaitObjectHandle(handle)) return TRUE;
  const int fd = DescriptorOf(handle);
  if (fd < 0) return FALSE;
  // The descriptor is gone even when close reports EINTR; do not retry.
  return close(fd) == 0 || errno == EINTR ? TRUE : FALSE;
}
