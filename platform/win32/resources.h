#pragma once
// Resource counts of a process, shaped after the Win32 calls. Linux has no
// window-system objects per process, so the GUI counts are 0; the handle
// count is the number of open file descriptors.
//
// Only the calling process can be asked about (GetCurrentProcess(),
// process.h); any other handle fails and sets the thread's last error
// (file.h: GetLastError) to ERROR_INVALID_HANDLE.
#include "platform/win32/win32types.h"

// GetGuiResources flags.
#define GR_GDIOBJECTS 0u
#define GR_USEROBJECTS 1u

// The count of user or GDI objects the process holds: always 0 here. 0 with
// ERROR_INVALID_HANDLE for another process, 0 with ERROR_INVALID_PARAMETER
// for an unknown flag.
DWORD GetGuiResources(HANDLE process, DWORD flags);

// Stores in *handleCount the number of descriptors the process has open
// (the entries of /proc/self/fd, not counting the one used to list them).
// FALSE when the process is not the calling one, handleCount is null or the
// list cannot be read.
BOOL GetProcessHandleCount(HANDLE process, DWORD* handleCount);
