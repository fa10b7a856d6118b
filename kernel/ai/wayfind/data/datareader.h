#pragma once
// Nav::CDataReader: how the middleware gets its data. Load builds a data
// tree from a host file; the binary data files a tree refers to (its
// "RawData" nodes) are opened, sized, read and closed through the same
// reader. A piece of a data file is complete only when Read returns exactly
// the size asked; readers close a node on every exit path.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CData;

class CDataReader : public CObject {
public:
  // file is a host file handle (the kernel's file callbacks read it).
  virtual bool Load(void* file, CData* root) = 0;
  virtual bool Open(CData* node) = 0;
  // Bytes read (0 when the node is not open).
  virtual uint32_t Read(CData* node, void* buffer, uint32_t count) = 0;
  virtual void Close(CData* node) = 0;
  virtual uint32_t GetSize(CData* node) = 0;
  // A handle a node can carry for data that is already in memory.
  virtual void* MakeMemoryEntry(void* address) = 0;
  // Does nothing in both readers of the program.
  virtual void ReleaseMemoryEntry(void* entry) { (void)entry; }
};

}  // namespace Nav
