#pragma once
// Plain file handles shaped after the Win32 file calls, on POSIX descriptors.
#include "platform/win32/win32types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u

// Creation dispositions.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_NORMAL 0x80u

// Opens or creates path (a host path; no engine roots are applied here).
// Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, void* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
// Closes a file, or a semaphore, event or thread handle (sync.h, thread.h).
BOOL CloseHandle(HANDLE handle);

typedef int32_t LONG;

#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// Move methods of SetFilePointer(Ex).
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// Error codes this layer reports through GetLastError.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_GEN_FAILURE 31u

// 100-ns intervals since 1 January 1601 (UTC).
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

// The calling thread's last error code, set by the calls of this layer that
// fail (and, as on Win32, left alone by most that succeed).
DWORD GetLastError();
void SetLastError(DWORD code);

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x1000u
// The system text of an error code (flags must include
// FORMAT_MESSAGE_FROM_SYSTEM; source and arguments are ignored), ending in
// CR LF as on Win32. Returns the characters stored without the terminator,
// 0 when the text does not fit or the flags are not supported.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     void* arguments);

// Moves the file pointer; distance is signed, with its high half in
// *distanceHigh when that is not null. Returns the low half of the new
// position (its high half in *distanceHigh); INVALID_SET_FILE_POINTER with
// the last error set on failure (a position before the start fails).
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
// The size in bytes; GetFileSize returns the low half (the high half in
// *sizeHigh) or INVALID_FILE_SIZE.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
// Pushes the file's data to the storage device.
BOOL FlushFileBuffers(HANDLE file);
// Any of the out pointers may be null. The creation time is the file's birth
// time where the file system records it, else its last status change.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);

// Attributes of a path: FILE_ATTRIBUTE_DIRECTORY for a directory,
// FILE_ATTRIBUTE_READONLY when nobody may write the file,
// FILE_ATTRIBUTE_NORMAL for a file without other attributes.
DWORD GetFileAttributesA(LPCSTR path);
BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information);
// Deletes a file (not a directory).
BOOL DeleteFileA(LPCSTR path);
// Renames a file or directory; fails when the new name exists.
BOOL MoveFileA(LPCSTR existingPath, LPCSTR newPath);
// Flag of MoveFileExA: replace an existing target (in one step).
const DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileExA(LPCSTR existingPath, LPCSTR newPath, DWORD flags);

// Inside the layer: the Win32 code of a POSIX errno value, and the same
// stored as the thread's last error.
DWORD Win32ErrorOf(int posixError);
void SetLastErrorFromErrno();

// A file handle is its POSIX descriptor + 1, so that descriptor 0 is not the
// null handle. Pipe ends (process.h) are file handles too.
inline HANDLE FileHandleFromDescriptor(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }
// The descriptor of a handle, or -1 for null and INVALID_HANDLE_VALUE.
inline int DescriptorFromFileHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
  const intptr_t value = reinterpret_cast<intptr_t>(handle) - 1;
  if (value < 0 || value > 0x7FFFFFFF) return -1;
  return static_cast<int>(value);
}
