// Plain files on POSIX descriptors. A file handle is the descriptor + 1, so a
// valid handle is never null and never INVALID_HANDLE_VALUE. Share modes,
// security attributes, flags and template files are accepted and ignored:
// POSIX does not lock files against other openers.
#include "platform/win32/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/sync.h"

namespace {

// Win32 tells a missing file (ERROR_FILE_NOT_FOUND) from a missing folder
// (ERROR_PATH_NOT_FOUND); POSIX reports ENOENT for both.
bool ParentDirectoryExists(const char* path) {
  // Cuts the path at its last slash and asks stat about what comes before it. For
  // "saves/slot/a.txt" the last slash is at offset 10, so the folder looked up is "saves/slot".
  const char* slash = strrchr(path, '/');
  // A bare name lives in the current directory and "/name" lives in the root, so neither has a
  // parent to look up. Without the second test the copied parent would have length 0.
  if (slash == nullptr) return true;
  if (slash == path) return true;
  char parent[4096];
  const size_t length = static_cast<size_t>(slash - path);
  // Equality is refused too, because the terminator needs the last byte: the longest parent that
  // fits is 4095 characters. A longer one counts as not existing.
  if (length >= sizeof(parent)) return false;
  memcpy(parent, path, length);
  parent[length] = 0;
  struct stat info;
  return stat(parent, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Builds the open() flags from the access bits and the disposition, opens the file, then rejects
// directories. Each failure returns INVALID_HANDLE_VALUE with the last error set; on success the
// caller holds an open descriptor until CloseHandle.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile) {
  (void)shareMode;
  (void)security;
  (void)flags;
  (void)templateFile;
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }

  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  // Close-on-exec keeps the descriptor from leaking into programs the process starts.
  int mode = O_CLOEXEC;
  if (read && write) mode |= O_RDWR;
  else if (write) mode |= O_WRONLY;
  else mode |= O_RDONLY;  // reading, or opening only to look at the file

  // The disposition only adds creation and truncation flags to the access mode. OPEN_EXISTING adds
  // none, so a missing file makes open fail, while O_EXCL makes CREATE_NEW fail when the name is
  // already taken.
  switch (disposition) {
    case CREATE_NEW: mode |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: mode |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: mode |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      // Truncation changes the file, so it is refused before open unless write access was asked
      // for.
      if (!write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      mode |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }

  int fd;
  do {
    // The permission bits count only when O_CREAT makes a new file, and the process umask is taken
    // off them: with umask 022 the file gets 0644. A call interrupted by a signal is repeated.
    fd = open(path, mode, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetLastErrorFromErrno();
    // Must follow the general mapping, since it narrows ERROR_FILE_NOT_FOUND to
    // ERROR_PATH_NOT_FOUND. Opening "saves/a.txt" without a "saves" folder ends here; with the
    // folder present, the first code stands. errno is tested before ParentDirectoryExists, whose
    // stat call may overwrite it.
    if (errno == ENOENT && !ParentDirectoryExists(path)) SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  // A directory opens on POSIX but is no file here.
  struct stat info;
  // Asks the descriptor rather than the path, so the answer is about the object that was really
  // opened. Opening a directory for writing already fails in open with EISDIR, which maps to the
  // same ERROR_ACCESS_DENIED.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // No handle is returned on this path, so the descriptor has to be closed here or it would stay
    // open for good.
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return FileHandleFromDescriptor(fd);
}

// Repeats write() until every byte is accepted, because POSIX may take only part of a request. A
// request of 0 bytes skips the loop and succeeds, even with a null buffer.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped) {
  (void)overlapped;
  // Cleared first, so that a caller who gets an early FALSE reads 0 and not a stale count.
  if (bytesWritten != nullptr) *bytesWritten = 0;
  const int fd = DescriptorFromFileHandle(file);
  if (fd < 0 || (buffer == nullptr && bytesToWrite != 0)) return FALSE;
  const char* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < bytesToWrite) {
    // Continues after the bytes already accepted: if the first call takes 4096 of 10000, the next
    // offers the remaining 5904 from offset 4096.
    const ssize_t wrote = write(fd, bytes + done, bytesToWrite - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      // Bytes written before the error stay in the file, so the caller is told how many there
      // were.
      if (bytesWritten != nullptr) *bytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(wrote);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  return TRUE;
}

// Mirrors WriteFile with read(). A short count together with TRUE means the end of the file was
// reached; an error returns FALSE with the bytes read so far in the count.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped) {
  (void)overlapped;
  if (bytesRead != nullptr) *bytesRead = 0;
  const int fd = DescriptorFromFileHandle(file);
  if (fd < 0 || (buffer == nullptr && bytesToRead != 0)) return FALSE;
  char* bytes = static_cast<char*>(buffer);
  DWORD done = 0;
  // Reads until the request is met or the end of the file; reading at the
  // end succeeds with 0 bytes.
  while (done < bytesToRead) {
    const ssize_t got = read(fd, bytes + done, bytesToRead - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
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
  // Only handles the wait object layer did not claim get this far, so they are taken as file
  // handles.
  const int fd = DescriptorFromFileHandle(handle);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The descriptor is gone even when close reports EINTR; do not retry.
  return close(fd) == 0 || errno == EINTR ? TRUE : FALSE;
}

namespace {

// One value per thread, as on Win32: a failure on one thread does not disturb what another reads
// through GetLastError.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Seconds and nanoseconds since 1970 as 100-ns units since 1601.
FILETIME FileTimeOf(const struct timespec& time) {
  const int64_t kEpochDifference = 116444736000000000LL;
  // One second is 10,000,000 units and one unit is 100 ns; what is left below 100 ns is dropped. 1
  // s and 550 ns after 1970 gives 10000000 + 5 + 116444736000000000 = 116444736010000005. Times
  // before 1970 have negative seconds and simply reduce the sum.
  const int64_t units = static_cast<int64_t>(time.tv_sec) * 10000000LL + time.tv_nsec / 100 + kEpochDifference;
  FILETIME result;
  // FILETIME keeps the 64-bit count as two 32-bit halves. The start of 1970 splits into high
  // 0x019DB1DE and low 0xD53E8000.
  result.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) & 0xFFFFFFFFu);
  result.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) >> 32);
  return result;
}

// Birth time where the file system keeps one, else the status change time.
struct timespec CreationTimeOf(int dirFd, const char* path, int statxFlags, const struct stat& info) {
  struct statx extended;
  // Success of the call is not enough: statx sets the STATX_BTIME bit in the returned mask only
  // when the birth time was really filled in, so both are tested before the field is read.
  if (statx(dirFd, path, statxFlags, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME) != 0) {
    struct timespec birth;
    birth.tv_sec = extended.stx_btime.tv_sec;
    birth.tv_nsec = extended.stx_btime.tv_nsec;
    return birth;
  }
  return info.st_ctim;
}

DWORD AttributesOf(const struct stat& info) {
  // Read-only means that no write bit is set for owner, group or others; who is asking does not
  // matter. Mode 0444 gives READONLY, and 0644 gives NORMAL because 0644 & 0222 is 0200. NORMAL is
  // used only when no other attribute applies, so directories never carry it.
  if (S_ISDIR(info.st_mode)) {
    return FILE_ATTRIBUTE_DIRECTORY | ((info.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0u);
  }
  if ((info.st_mode & 0222) == 0) return FILE_ATTRIBUTE_READONLY;
  return FILE_ATTRIBUTE_NORMAL;
}

struct ErrorText {
  DWORD code;
  const char* text;
};

// Searched by code in FormatMessageA. The texts carry no line break, which is added there; a code
// without an entry gets a generic text.
const ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
};

// Moves the descriptor; false with the last error set on failure.
bool Move(HANDLE file, int64_t distance, DWORD method, int64_t* position) {
  const int fd = DescriptorFromFileHandle(file);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
  // lseek accepts positions beyond the end of the file and does not change its size; only a later
  // write there extends it.
  const off_t moved = lseek(fd, static_cast<off_t>(distance), whence);
  if (moved < 0) {
    // Handled apart from Win32ErrorOf, which turns EINVAL into ERROR_INVALID_PARAMETER. The origin
    // was already checked above, so here EINVAL points to the resulting position, such as moving
    // -10 from FILE_BEGIN.
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorOf(errno));
    return false;
  }
  *position = static_cast<int64_t>(moved);
  return true;
}

// Shared by the size and time queries: on false the last error is already set and the callers only
// return their own failure value.
bool StatHandle(HANDLE file, struct stat* info) {
  const int fd = DescriptorFromFileHandle(file);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (fstat(fd, info) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace

// Several POSIX errors share one Win32 code, so the mapping cannot be reversed. Values not listed
// become ERROR_GEN_FAILURE, so that an unexpected failure is never reported as success.
DWORD Win32ErrorOf(int posixError) {
  switch (posixError) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ERANGE: return ERROR_INSUFFICIENT_BUFFER;
    default: return ERROR_GEN_FAILURE;
  }
}

// Call it directly after the failed system call, since any library call in between may change
// errno.
void SetLastErrorFromErrno() { t_lastError = Win32ErrorOf(errno); }

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

// Only system messages are supported, written into a buffer the caller provides. Returns the
// length without the terminator, or 0 with the last error set.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     void* arguments) {
  (void)source;
  (void)languageId;
  (void)arguments;
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* text = nullptr;
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == messageId) text = entry.text;
  }
  char unknown[64];
  if (text == nullptr) {
    snprintf(unknown, sizeof(unknown), "Unknown error %u.", messageId);
    text = unknown;
  }
  const int length = snprintf(buffer, size, "%s\r\n", text);
  // snprintf returns the length the whole text needs, so a value equal to size already means it
  // was cut. "Access is denied." with its line break is 19 characters: a buffer of 20 holds it,
  // one of 19 fails and is left as an empty string.
  if (length < 0 || static_cast<DWORD>(length) >= size) {
    buffer[0] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<DWORD>(length);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  // Without a high half the 32-bit distance is sign-extended, so negative moves work.
  int64_t move = distance;
  if (distanceHigh != nullptr) {
    // With a high half, the two parts form one signed 64-bit distance, and the low part must be
    // taken as unsigned or its sign would overwrite the high bits. High -1 and low -16 give
    // 0xFFFFFFFFFFFFFFF0, which is -16.
    move = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                static_cast<uint32_t>(distance));
  }
  int64_t position = 0;
  if (!Move(file, move, method, &position)) return INVALID_SET_FILE_POINTER;
  // The high half is both input and output; it is replaced only once the move has succeeded.
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(position >> 32);
  // A low half that equals INVALID_SET_FILE_POINTER is told apart by the
  // last error, as on Win32.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
  int64_t position = 0;
  if (!Move(file, distance.QuadPart, method, &position)) return FALSE;
  if (newPosition != nullptr) newPosition->QuadPart = position;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
  struct stat info;
  if (!StatHandle(file, &info)) return INVALID_FILE_SIZE;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  // A file of 0xFFFFFFFF bytes has a low half equal to INVALID_FILE_SIZE, so the cleared last
  // error is what marks success. A 5 GiB file gives high 1 and low 0x40000000.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  struct stat info;
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!StatHandle(file, &info)) return FALSE;
  size->QuadPart = static_cast<int64_t>(info.st_size);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  const int fd = DescriptorFromFileHandle(file);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // write() may leave data in the system's cache; fsync waits until it has been handed to the
  // storage device.
  if (fsync(fd) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  struct stat info;
  if (!StatHandle(file, &info)) return FALSE;
  // Birth time is not part of struct stat, so it takes a second query, made on the same descriptor
  // so that all three times describe one file. It is skipped when the caller does not want it.
  if (creation != nullptr) *creation = FileTimeOf(CreationTimeOf(DescriptorFromFileHandle(file), "", AT_EMPTY_PATH, info));
  if (lastAccess != nullptr) *lastAccess = FileTimeOf(info.st_atim);
  if (lastWrite != nullptr) *lastWrite = FileTimeOf(info.st_mtim);
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat info;
  if (path == nullptr || path[0] == 0) {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (stat(path, &info) != 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(info);
}

BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  // The level decides the layout of the caller's buffer. Only the standard one is filled in, so
  // any other is refused before the cast.
  if (path == nullptr || information == nullptr || level != GetFileExInfoStandard) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat info;
  if (path[0] == 0 || stat(path, &info) != 0) {
    if (path[0] == 0) SetLastError(ERROR_FILE_NOT_FOUND);
    else SetLastErrorFromErrno();
    return FALSE;
  }
  WIN32_FILE_ATTRIBUTE_DATA* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
  data->dwFileAttributes = AttributesOf(info);
  // With no flags, statx follows symbolic links just as the stat above does, so all fields
  // describe the link's target.
  data->ftCreationTime = FileTimeOf(CreationTimeOf(AT_FDCWD, path, 0, info));
  data->ftLastAccessTime = FileTimeOf(info.st_atim);
  data->ftLastWriteTime = FileTimeOf(info.st_mtim);
  // Directories report size 0, whatever st_size the file system gives them.
  const uint64_t size = S_ISDIR(info.st_mode) ? 0u : static_cast<uint64_t>(info.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat info;
  // Directories are refused before unlink is tried. When stat itself fails, for example on a
  // missing file, unlink runs anyway and its errno supplies the error code.
  if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(path) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileExA(LPCSTR existingPath, LPCSTR newPath, DWORD flags) {
  // Only the replace flag is looked at. Without it MoveFileA does the work, including the null
  // checks; with it, rename puts the file in place of an existing target in one step.
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileA(existingPath, newPath);
  if (existingPath == nullptr || newPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (rename(existingPath, newPath) == 0) return TRUE;
  SetLastErrorFromErrno();
  return FALSE;
}

BOOL MoveFileA(LPCSTR existingPath, LPCSTR newPath) {
  if (existingPath == nullptr || newPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // rename() replaces an existing target; MoveFile refuses to. File systems
  // without the no-replace flag get a check first.
  if (renameat2(AT_FDCWD, existingPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0) return TRUE;
  // These two errors can mean that the no-replace flag is unsupported, so they lead to the
  // fallback. Others, such as EEXIST for a taken name, are final and reported at once.
  if (errno != EINVAL && errno != ENOSYS) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  struct stat info;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as an
  // existing name; rename would replace the link itself.
  if (lstat(newPath, &info) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (rename(existingPath, newPath) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}
