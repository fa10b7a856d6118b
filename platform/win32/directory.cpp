// Directory searches walk a POSIX directory stream and filter the names with
// fnmatch; the search object lives outside the memory manager, like the
// layer's other handles.
#include "platform/win32/directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <new>

namespace {

// Tells search handles apart from every other handle of the layer.
const uint32_t kSearchMagic = 0x46494E44u;  // "FIND"

// State of one search, handed out as the HANDLE itself. FindFirstFileA allocates it with malloc,
// NextMatch moves its directory stream forward, and FindClose releases it.
struct Search {
  uint32_t magic;
  // Owned by the search: closedir must run before the struct is freed.
  DIR* directory;
  char folder[4096];   // the directory searched, with a trailing '/'
  char pattern[1024];  // the name pattern
};

// Turns a handle back into its search, or null if it is not one. Null and INVALID_HANDLE_VALUE are
// ruled out before the tag is read; another value is dereferenced, so it must point at a live
// object.
Search* SearchOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  Search* search = static_cast<Search*>(handle);
  return search->magic == kSearchMagic ? search : nullptr;
}

// Reads entries until one matches; false at the end of the directory.
bool NextMatch(Search* search, WIN32_FIND_DATAA* data) {
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Clearing it first is what tells the two apart below.
    errno = 0;
    struct dirent* entry = readdir(search->directory);
    if (entry == nullptr) {
      SetLastError(errno == 0 ? ERROR_NO_MORE_FILES : Win32ErrorOf(errno));
      return false;
    }
    const size_t nameLength = strlen(entry->d_name);
    // This bounds both name copies below: 259 characters and the terminator exactly fill
    // cFileName.
    if (nameLength >= MAX_PATH) continue;
    // With no flags, matching is case-sensitive and a leading dot is nothing special, so "*" also
    // matches ".profile".
    if (fnmatch(search->pattern, entry->d_name, 0) != 0) continue;

    // Cleared only once a name has matched, so a call that finds nothing leaves the caller's data
    // as it was. The sizes and times also stay zero if the attribute lookup below fails.
    memset(data, 0, sizeof(*data));
    memcpy(data->cFileName, entry->d_name, nameLength + 1);
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    char full[sizeof(search->folder) + MAX_PATH];
    const size_t folderLength = strlen(search->folder);
    // The folder already ends with '/', so the parts join directly: "data/" and "a.txt" give
    // "data/a.txt".
    memcpy(full, search->folder, folderLength);
    memcpy(full + folderLength, entry->d_name, nameLength + 1);
    if (GetFileAttributesExA(full, GetFileExInfoStandard, &attributes)) {
      data->dwFileAttributes = attributes.dwFileAttributes;
      data->ftCreationTime = attributes.ftCreationTime;
      data->ftLastAccessTime = attributes.ftLastAccessTime;
      data->ftLastWriteTime = attributes.ftLastWriteTime;
      data->nFileSizeHigh = attributes.nFileSizeHigh;
      data->nFileSizeLow = attributes.nFileSizeLow;
    } else {
      // Gone between the listing and the look (or a dangling link): still
      // listed, as the directory named it.
      data->dwFileAttributes = entry->d_type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    }
    return true;
  }
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr || data == nullptr || pattern[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const char* slash = strrchr(pattern, '/');
  const char* name = slash ? slash + 1 : pattern;
  const size_t folderLength = static_cast<size_t>(name - pattern);
  if (name[0] == 0) {
    // A pattern naming a directory with a trailing '/' matches nothing.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  // malloc leaves the members unset, so each must be written before NextMatch reads it.
  Search* search = static_cast<Search*>(malloc(sizeof(Search)));
  if (search == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  // The unchecked copies below rely on these limits: a folder part of at most 4093 characters and
  // a name pattern of at most 1023.
  if (folderLength + 2 >= sizeof(search->folder) || strlen(name) >= sizeof(search->pattern)) {
    free(search);
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  if (folderLength == 0) {
    strcpy(search->folder, "./");
  } else {
    memcpy(search->folder, pattern, folderLength);
    search->folder[folderLength] = 0;
  }
  // Win32 reads "*.*" as every name, dotted or not.
  strcpy(search->pattern, strcmp(name, "*.*") == 0 ? "*" : name);

  search->directory = opendir(search->folder);
  if (search->directory == nullptr) {
    // errno is read before free, which might change it.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorOf(errno));
    free(search);
    return INVALID_HANDLE_VALUE;
  }
  search->magic = kSearchMagic;
  // The first entry is fetched here, so a handle is returned only when there is a match to go with
  // it.
  if (!NextMatch(search, data)) {
    const DWORD error = GetLastError();
    closedir(search->directory);
    search->magic = 0;
    free(search);
    // Running out of entries on the first read means that nothing matched, which callers see as a
    // missing file rather than as the end of a listing. Other read errors pass through unchanged.
    SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

// A bad handle is reported ahead of null data. Reaching the end does not close the search; the
// caller still has to call FindClose.
BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
  Search* search = SearchOf(handle);
  if (search == nullptr || data == nullptr) {
    SetLastError(search == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return NextMatch(search, data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE handle) {
  Search* search = SearchOf(handle);
  if (search == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  closedir(search->directory);
  // The tag is wiped before the memory goes back, so the freed block no longer carries the mark
  // SearchOf looks for.
  search->magic = 0;
  free(search);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, void* security) {
  (void)security;
  if (path == nullptr || path[0] == 0) {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The process umask narrows 0777; the security argument has no effect on the mode.
  if (mkdir(path, 0777) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorOf(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (rmdir(path) != 0) {
    // POSIX lets rmdir report a directory that still has entries as EEXIST or ENOTEMPTY. The first
    // is translated here, the second by Win32ErrorOf.
    SetLastError(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorOf(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeBytesAvailable, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes) {
  struct statvfs volume;
  // An empty string means the current directory too, just as null does.
  if (statvfs(directory != nullptr && directory[0] != 0 ? directory : ".", &volume) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is zero. With a unit
  // of 4096, 1000 blocks make 4096000 bytes. The counts are widened to 64 bits before multiplying.
  // f_bavail leaves out blocks reserved for privileged users, f_bfree includes them.
  const uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  if (freeBytesAvailable != nullptr) freeBytesAvailable->QuadPart = static_cast<uint64_t>(volume.f_bavail) * unit;
  if (totalBytes != nullptr) totalBytes->QuadPart = static_cast<uint64_t>(volume.f_blocks) * unit;
  if (totalFreeBytes != nullptr) totalFreeBytes->QuadPart = static_cast<uint64_t>(volume.f_bfree) * unit;
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
  char path[4096];
  if (getcwd(path, sizeof(path)) == nullptr) {
    SetLastErrorFromErrno();
    return 0;
  }
  const size_t length = strlen(path);
  // For "/tmp", size 5 stores the path and returns 4, while size 4 returns 5. A result below size
  // therefore means the path was stored; a null buffer just asks for the size needed.
  if (buffer == nullptr || length + 1 > size) return static_cast<DWORD>(length + 1);
  memcpy(buffer, path, length + 1);
  return static_cast<DWORD>(length);
}

// The current directory belongs to the whole process, so this changes how relative paths resolve
// on all of its threads.
BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (chdir(path) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorOf(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  if (module != nullptr || buffer == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[4096];
  // readlink adds no terminator, so the length it returns is the only mark of where the path ends.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length < 0) {
    SetLastErrorFromErrno();
    return 0;
  }
  const size_t full = static_cast<size_t>(length);
  // For a 10-character path, size 11 stores it whole and returns 10; size 8 stores 7 characters
  // and a terminator and returns 8. A result equal to size thus marks a cut path.
  if (full + 1 > size) {
    memcpy(buffer, path, size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(buffer, path, full);
  buffer[full] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(full);
}
