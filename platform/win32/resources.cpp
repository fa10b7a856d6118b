/*
 * Checks each query's process handle and arguments first, then answers with a fixed zero for GUI
 * objects or by walking the process's descriptor directory in /proc.
 */
#include "platform/win32/resources.h"

#include <dirent.h>
#include <errno.h>

#include "platform/win32/file.h"
#include "platform/win32/process.h"

DWORD GetGuiResources(HANDLE process, DWORD flags) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The flag is compared as a whole value, not as bits: 0 and 1 pass, 3 is refused.
  if (flags != GR_GDIOBJECTS && flags != GR_USEROBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // No window-system objects belong to a process on this platform.
  SetLastError(ERROR_SUCCESS);
  // Failures return 0 too, so only the last error, cleared above, tells them apart.
  return 0;
}

BOOL GetProcessHandleCount(HANDLE process, DWORD* handleCount) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (handleCount == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  const int ownDescriptor = dirfd(directory);
  DWORD count = 0;
  // readdir returns null both at the end and on failure; only a changed errno marks the failure.
  errno = 0;
  for (struct dirent* entry = readdir(directory); entry != nullptr; entry = readdir(directory)) {
    const char* name = entry->d_name;
    if (name[0] < '0' || name[0] > '9') continue;  // "." and ".."
    int descriptor = 0;
    // For "12" this goes 0, 1, 12.
    for (const char* c = name; *c >= '0' && *c <= '9'; ++c) descriptor = descriptor * 10 + (*c - '0');
    // The descriptor that lists the directory is ours, not the caller's.
    if (descriptor == ownDescriptor) continue;
    ++count;
  }
  // Saved first because closedir may overwrite errno.
  const int readError = errno;
  closedir(directory);
  if (readError != 0) {
    errno = readError;
    SetLastErrorFromErrno();
    return FALSE;
  }
  *handleCount = count;
  return TRUE;
}
