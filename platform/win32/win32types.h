/*
 * Maps Win32 scalar names onto standard C++ types, so DWORD stays 32 bits wide even where the
 * host's long has 64. A negative HRESULT means failure. LARGE_INTEGER shows one 64-bit value whole
 * or as halves.
 */
#pragma once
// Basic Win32 value types used by our stand-in for the Win32 interfaces.
#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint64_t DWORD64;
typedef uintptr_t SIZE_T;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef const char* LPCSTR;
typedef int32_t HRESULT;

inline bool SUCCEEDED(HRESULT result) { return result >= 0; }
inline bool FAILED(HRESULT result) { return result < 0; }

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

union LARGE_INTEGER {
  struct {
    uint32_t LowPart;
    int32_t HighPart;
  } u;
  int64_t QuadPart;
};
