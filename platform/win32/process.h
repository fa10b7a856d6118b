#pragma once
// Child processes and anonymous pipes shaped after the Win32 calls, on
// posix_spawn and POSIX pipes.
//
// A pipe end is a file handle (file.h): ReadFile, WriteFile and CloseHandle
// work on it. ReadFile on a pipe returns once the request is met or every
// write end is closed; PeekNamedPipe tells how much can be read at once.
//
// A process handle is a wait object (sync.h): WaitForSingleObject returns
// once the child has ended, and CloseHandle releases the handle without
// touching the child. The child is reaped by the layer, never by the caller,
// before its handle is signalled: once a wait on it returns, no zombie is left.
//
// Failing calls set the thread's last error (file.h: GetLastError).
#include "platform/win32/file.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/win32types.h"

#ifndef ERROR_BROKEN_PIPE
#define ERROR_BROKEN_PIPE 109u
#endif

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  // TRUE: the handles are inherited by children created with handle
  // inheritance.
  BOOL bInheritHandle;
};

// Creates an anonymous pipe. Its handles are inheritable when attributes is
// not null and asks for it. size is a hint and is ignored.
BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, SECURITY_ATTRIBUTES* attributes, DWORD size);

// The pseudo handle of the calling process; closing it does nothing.
HANDLE GetCurrentProcess();

#define DUPLICATE_CLOSE_SOURCE 0x1u
#define DUPLICATE_SAME_ACCESS 0x2u

// Duplicates a pipe or file handle within the calling process (both process
// handles must be GetCurrentProcess()); the copy is inheritable when
// inheritHandle is TRUE. access is ignored: the copy has the source's access.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD access, BOOL inheritHandle, DWORD options);

// Reports, without reading, how many bytes a pipe holds: *totalBytesAvailable
// (when not null). buffer must be null or size 0 (the layer cannot show the
// bytes without taking them); *bytesRead and *bytesLeftThisMessage are set
// to 0. FALSE with ERROR_BROKEN_PIPE once the pipe is empty and every write
// end is closed.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD* bytesRead, DWORD* totalBytesAvailable,
                   DWORD* bytesLeftThisMessage);

#define STARTF_USESTDHANDLES 0x100u
// The creation flags accepted: the child gets no window (there is none to get
// here); the child leads a process group of its own, which every process it
// starts joins unless it leaves it (see TerminateProcessGroup). The group is
// made in the child before it runs the program.
#define CREATE_NO_WINDOW 0x08000000u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u

struct STARTUPINFOA {
  DWORD cb;
  DWORD dwFlags;
  // With STARTF_USESTDHANDLES the child's descriptors 0, 1 and 2; a null
  // handle leaves the child that descriptor closed.
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  // Children are not threads of this layer: always null (CloseHandle on it
  // does nothing).
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// Starts a child process. commandLine is split into arguments as Win32
// programs split theirs: blanks separate, double quotes group, a backslash
// escapes a double quote. applicationName is the program to run (a host
// path); when it is null the first argument names it and is looked up on the
// search path. inheritHandles FALSE gives the child only its standard
// handles; TRUE also every inheritable handle of the caller. environment is
// null (the caller's) or a block of "name=value" texts, each NUL-terminated,
// ending with an empty text. currentDirectory is null (the caller's) or the
// child's working directory. Fails (FALSE, last error set, no child) for a
// program that cannot be run, creation flags other than 0 and
// the two above, or startup information without STARTF_USESTDHANDLES
// among supported flags. On success *information holds the process handle
// and id.
BOOL CreateProcessA(LPCSTR applicationName, char* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* information);

// Writes the exit code, or STILL_ACTIVE (thread.h) while the child runs. A
// child that ended by a signal reports 128 + the signal number, one ended by
// TerminateProcess the code given there.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

// Kills the child at once; its exit code becomes exitCode. FALSE once the
// child has ended.
BOOL TerminateProcess(HANDLE process, DWORD exitCode);

// As TerminateProcess, and for a child created with CREATE_NEW_PROCESS_GROUP
// every process of its group is killed too (the children a shell started).
// Only a group this layer made is signalled, and only until its leader has
// been reaped: until then no other group can carry its id. A leader that has
// ended keeps its exit code (FALSE with ERROR_ACCESS_DENIED) while the rest
// of its group is still killed.
BOOL TerminateProcessGroup(HANDLE process, DWORD exitCode);

// The child's process id; 0 for a handle that is no process.
DWORD GetProcessId(HANDLE process);
