#pragma once
// How job bodies reach caller memory. The bodies are written as if each job
// ran with its own small local memory: inputs are fetched, results put back.
// Here every thread shares one address space, so a get hands back the memory
// itself (or copies it where the body wants its own copy) and a put is free.
#include <cstddef>
#include <cstring>

inline void* DmaGet(void* source, size_t /*size*/) { return source; }
inline const void* DmaGet(const void* source, size_t /*size*/) { return source; }

inline void* DmaGetCopy(void* localBuffer, const void* source, size_t size) {
  std::memcpy(localBuffer, source, size);
  return localBuffer;
}

// The body already wrote through the pointer DmaGet returned.
inline void DmaPut(void* /*destination*/, size_t /*size*/, const void* /*localData*/) {}
