#pragma once
// Directories, directory searches, disk space, the current directory and the
// executable's path, shaped after the Win32 calls, on POSIX.
#include "platform/win32/file.h"
#include "platform/win32/win32types.h"

#define MAX_PATH 260

typedef void* HMODULE;

union ULARGE_INTEGER {
  struct {
    uint32_t LowPart;
    uint32_t HighPart;
  } u;
  uint64_t QuadPart;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

// Starts a search for the entries of one directory whose names match the
// last component of pattern ('*' any run of characters, '?' one character;
// "*.*" matches every name, as on Win32). The entries "." and ".." are
// returned like any other. Names longer than MAX_PATH - 1 are passed over.
// Returns the search handle and the first entry, or INVALID_HANDLE_VALUE
// with ERROR_FILE_NOT_FOUND (no entry matches) or ERROR_PATH_NOT_FOUND.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
// The next matching entry; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

// Creates one directory level; ERROR_ALREADY_EXISTS when the path exists,
// ERROR_PATH_NOT_FOUND when its parent does not.
BOOL CreateDirectoryA(LPCSTR path, void* security);
// Removes an empty directory.
BOOL RemoveDirectoryA(LPCSTR path);

// Free bytes available to the caller, total bytes and free bytes of the
// volume that holds directory (the current directory when null); any out
// pointer may be null.
BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeBytesAvailable, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes);

// Stores the current directory with its terminator and returns its length;
// when size is too small, stores nothing and returns the size needed
// (terminator included). 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, char* buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);

// The path of the running executable (module must be null). Returns the
// characters stored without the terminator; a path that does not fit is cut
// to size - 1 characters and terminated, the result is size and the last
// error ERROR_INSUFFICIENT_BUFFER. 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
