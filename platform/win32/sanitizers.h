#pragma once
// Which sanitizer the build runs under, for GCC (which defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__) and clang (which answers
// __has_feature) alike: VELMAR_ASAN and VELMAR_TSAN are 1 or 0.

#if defined(__SANITIZE_ADDRESS__)
#define VELMAR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMAR_ASAN 1
#endif
#endif
#ifndef VELMAR_ASAN
#define VELMAR_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define VELMAR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMAR_TSAN 1
#endif
#endif
#ifndef VELMAR_TSAN
#define VELMAR_TSAN 0
#endif
