#pragma once
// Vertex and index buffers, surfaces and queries. Buffers keep a CPU copy of
// their contents beside the device buffer: a lock returns the CPU copy and
// the last unlock uploads the locked range, so the device buffers can be
// dropped and rebuilt from the copy around a device reset.
#include <cstdint>

#include "libs/multithreading/jobservices.h"
#include "libs/toolbox/vec.h"
#include "platform/d3d9/d3d9.h"

class StreamBuffer;
class NativeStreamWriter;

// What the asset system holds between BeginGfxData and EndGfxData: the
// locked device memory (or null) and the data block read or copied.
struct GfxDataRecord {
  void* lockedDevice;
  uint8_t* block;
};
// Data blocks handed over to the asset code instead of kept as CPU copies.
typedef vec<void*> GfxDataBlockList;

// Lock modes: 2 reads only; 4 discards, 5 does not overwrite; every other
// mode locks the device without flags.
enum GfxLockMode { GFX_LOCK_READ = 2, GFX_LOCK_KEEP_BUFFER = 3, GFX_LOCK_DISCARD = 4, GFX_LOCK_NO_OVERWRITE = 5 };
DWORD GfxDeviceLockFlags(int mode);

// Vertex buffer flags.
const uint32_t kVertexBufferDoubleBuffered = 1u << 0;
const uint32_t kVertexBufferDynamic = 1u << 1;
const uint32_t kGfxBufferExternalMemory = 1u << 3;
// Index buffer flags.
const uint32_t kIndexBufferDynamic = 1u << 0;

const uint32_t kGfxGuardWord = 0xEBBEEBBEu;

class VertexBuffer : public JobLockableBuffer {
public:
  VertexBuffer(int allocatorId, int vertexFormat, int vertexCount, uint32_t flags);
  ~VertexBuffer() override {}

  // Nested locks: the first stores the range and locks the data, later ones
  // return the data of the lock in force. A count of 0 is the whole buffer.
  void* Lock(int32_t mode, int32_t first, int32_t count) override;
  void Unlock() override;
  int32_t GetElementCount() const override { return m_vertexCount; }
  int32_t GetStride() const override { return m_stride; }

  // Graphics data moved by the asset system (see GfxDataRecord).
  virtual void ReadGfxData(StreamBuffer* stream, GfxDataRecord* record) = 0;
  virtual void CopyGfxData(VertexBuffer* source, GfxDataRecord* sourceRecord, GfxDataRecord* record) = 0;
  virtual GfxDataRecord* BeginGfxData() = 0;
  virtual void EndGfxData(GfxDataRecord* record, GfxDataBlockList* list) = 0;
  virtual void ReleaseGfxData() { Release(); }
  virtual void RelocateGfxData(GfxDataBlockList* list, int* index) = 0;
  virtual void* GetGfxDataBlock(GfxDataRecord* record) { return record ? record->block : nullptr; }
  virtual void ReturnGfxDataBlock(GfxDataRecord* record) { (void)record; }
  virtual void* GetLockedData() = 0;
  // Appends n vertices; returns the index of the first one.
  virtual int Append(const void* vertices, int n, bool keep) = 0;
  virtual void Discard() { m_usedCount = 0; }
  virtual bool Create() = 0;
  virtual void Release() = 0;
  virtual bool HasDeviceBuffer() const = 0;
  virtual int GetObjectSize() const { return 0; }
  // Bytes and blocks reserved for the buffer in memory of a kind (3: graphics memory).
  virtual void GetMemorySize(int kind, int* bytes, int* blocks) const {
    (void)kind;
    *bytes = *blocks = 0;
  }
  virtual int GetExternalMemorySize(int kind) const {
    (void)kind;
    return 0;
  }
  virtual void* LockData() = 0;
  virtual void UnlockData() = 0;

  // The derived-stream form: flags, vertex count, format, then the vertices
  // element by element in the writer's byte order. The header and the data
  // can go to different writers.
  bool WriteDerived(NativeStreamWriter& writer);
  bool WriteDerivedHeader(NativeStreamWriter& writer);
  bool WriteDerivedData(NativeStreamWriter& writer);

  int GetUsedCount() const { return m_usedCount; }
  int GetVertexCount() const { return m_vertexCount; }
  void SetVertexCount(int count) { m_vertexCount = count; }
  int GetVertexFormat() const { return m_vertexFormat; }
  uint32_t GetFlags() const { return m_flags; }
  int GetLockCount() const { return m_lockCount; }
  int GetLockMode() const { return m_lockMode; }

protected:
  int m_usedCount = 0;
  uint16_t m_stride;
  int m_allocatorId;
  int m_lockCount = 0, m_lockFirst = 0, m_lockCountElements = 0, m_lockMode = 0;
  int m_creationVertexCount;
  int m_vertexCount;
  int m_vertexFormat;
  uint32_t m_flags;
};

class VertexBuffer_Dx9 : public VertexBuffer {
public:
  VertexBuffer_Dx9(int allocatorId, int vertexFormat, int vertexCount, uint32_t flags);
  ~VertexBuffer_Dx9() override;

  void ReadGfxData(StreamBuffer* stream, GfxDataRecord* record) override;
  void CopyGfxData(VertexBuffer* source, GfxDataRecord* sourceRecord, GfxDataRecord* record) override;
  GfxDataRecord* BeginGfxData() override;
  void EndGfxData(GfxDataRecord* record, GfxDataBlockList* list) override;
  void ReleaseGfxData() override;
  void RelocateGfxData(GfxDataBlockList* list, int* index) override;
  int GetObjectSize() const override { return static_cast<int>(sizeof(*this)); }
  void GetMemorySize(int kind, int* bytes, int* blocks) const override;
  int GetExternalMemorySize(int kind) const override;
  void* GetLockedData() override;
  int Append(const void* vertices, int n, bool keep) override;
  void Discard() override;
  bool Create() override;
  void Release() override;
  bool HasDeviceBuffer() const override { return m_deviceBuffers[m_current] != nullptr; }
  void* LockData() override;
  void UnlockData() override;

  // Null while locked, so that a locked buffer is never drawn.
  IDirect3DVertexBuffer9* GetDeviceBuffer() const { return m_lockCount ? nullptr : m_deviceBuffers[m_current]; }
  int GetCurrentIndex() const { return m_current; }
  bool HasCpuCopy() const { return m_cpuCopy != nullptr; }
  const uint8_t* GetCpuCopy() const { return m_cpuCopy; }

  bool CreateDeviceBuffers();
  void ReleaseDeviceBuffers();
  void RestoreDeviceBuffers();
  // Copies count vertices from first (0: all) of the CPU copy into the current
  // device buffer with the mode's lock flags.
  void Upload(int first, int count, int mode);

private:
  bool IsMultiBuffered() const { return (m_flags & (kVertexBufferDoubleBuffered | kVertexBufferDynamic)) != 0; }
  uint32_t ByteSize() const { return static_cast<uint32_t>(m_vertexCount) * m_stride; }
  void FreeCpuCopy();

  [[maybe_unused]] uint32_t m_marker = 0x12345678u;
  int m_current = 0;
  IDirect3DVertexBuffer9* m_deviceBuffers[2] = {nullptr, nullptr};
  int m_gfxDataReferences = 0;
  uint8_t* m_cpuCopy = nullptr;
};

class IndexBuffer : public JobLockableBuffer {
public:
  IndexBuffer(int allocatorId, int indexCount, int primitiveType, uint32_t flags);
  ~IndexBuffer() override {}

  void* Lock(int32_t mode, int32_t first, int32_t count) override;
  void Unlock() override;
  int32_t GetElementCount() const override { return m_indexCount; }
  int32_t GetStride() const override { return 2; }

  virtual void ReadGfxData(StreamBuffer* stream, GfxDataRecord* record) = 0;
  virtual void CopyGfxData(IndexBuffer* source, GfxDataRecord* sourceRecord, GfxDataRecord* record) = 0;
  virtual GfxDataRecord* BeginGfxData() = 0;
  virtual void EndGfxData(GfxDataRecord* record, GfxDataBlockList* list) = 0;
  virtual void ReleaseGfxData() { Release(); }
  virtual void RelocateGfxData(GfxDataBlockList* list, int* index) = 0;
  virtual void* GetGfxDataBlock(GfxDataRecord* record) { return record ? record->block : nullptr; }
  virtual void ReturnGfxDataBlock(GfxDataRecord* record) { (void)record; }
  virtual void* GetLockedData() = 0;
  virtual bool Create() = 0;
  virtual void Release() = 0;
  virtual bool HasDeviceBuffer() const = 0;
  virtual int GetObjectSize() const { return 0; }
  virtual void GetMemorySize(int kind, int* bytes, int* blocks) const {
    (void)kind;
    *bytes = *blocks = 0;
  }
  virtual int GetExternalMemorySize(int kind) const {
    (void)kind;
    return 0;
  }
  virtual void* LockData() = 0;
  virtual void UnlockData() = 0;

  // The derived-stream form: flags, size in bytes, primitive type, indices.
  bool WriteDerived(NativeStreamWriter& writer);
  bool WriteDerivedHeader(NativeStreamWriter& writer);
  bool WriteDerivedData(NativeStreamWriter& writer);

  int GetIndexCount() const { return m_indexCount; }
  int GetPrimitiveType() const { return m_primitiveType; }
  uint32_t GetFlags() const { return m_flags; }
  int GetLockCount() const { return m_lockCount; }

protected:
  int m_allocatorId;
  int m_indexCount;
  int m_primitiveType;
  int m_lockCount = 0, m_lockFirst = 0, m_lockCountElements = 0, m_lockMode = 0;
  uint32_t m_flags;
};

class IndexBuffer_Dx9 : public IndexBuffer {
public:
  IndexBuffer_Dx9(int allocatorId, int indexCount, int primitiveType, uint32_t flags);
  ~IndexBuffer_Dx9() override;

  void ReadGfxData(StreamBuffer* stream, GfxDataRecord* record) override;
  void CopyGfxData(IndexBuffer* source, GfxDataRecord* sourceRecord, GfxDataRecord* record) override;
  GfxDataRecord* BeginGfxData() override;
  void EndGfxData(GfxDataRecord* record, GfxDataBlockList* list) override;
  void ReleaseGfxData() override;
  void RelocateGfxData(GfxDataBlockList* list, int* index) override;
  int GetObjectSize() const override { return static_cast<int>(sizeof(*this)); }
  void GetMemorySize(int kind, int* bytes, int* blocks) const override;
  int GetExternalMemorySize(int kind) const override;
  void* GetLockedData() override;
  bool Create() override;
  void Release() override;
  bool HasDeviceBuffer() const override { return m_deviceBuffer != nullptr; }
  void* LockData() override;
  void UnlockData() override;

  IDirect3DIndexBuffer9* GetDeviceBuffer() const { return m_lockCount ? nullptr : m_deviceBuffer; }
  bool HasCpuCopy() const { return m_cpuCopy != nullptr; }
  const uint8_t* GetCpuCopy() const { return m_cpuCopy; }
  bool CreateDeviceBuffer();
  void ReleaseDeviceBuffer();
  void RestoreDeviceBuffer();
  void Upload(int first, int count, int mode);

private:
  IDirect3DIndexBuffer9* m_deviceBuffer = nullptr;
  int m_gfxDataReferences = 0;
  uint8_t* m_cpuCopy = nullptr;
};

// A render target (kind 0) or depth-stencil surface (kind 1) that is not a texture.
class SurfaceBuffer {
public:
  SurfaceBuffer(int width, int height, uint32_t format, int kind)
      : m_width(width), m_height(height), m_format(format), m_kind(kind) {}
  virtual ~SurfaceBuffer() {}
  virtual void SetSize(int width, int height) {
    m_width = width;
    m_height = height;
  }
  virtual void ReleaseDeviceSurface() = 0;
  virtual void CreateDeviceSurface() = 0;

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  uint32_t GetFormat() const { return m_format; }
  int GetKind() const { return m_kind; }

protected:
  int m_width, m_height;
  uint32_t m_format;
  int m_kind;
};

class SurfaceBufferDx9 : public SurfaceBuffer {
public:
  // Creates its device surface; registered surfaces are re-created around resets.
  SurfaceBufferDx9(int width, int height, uint32_t format, int kind, bool registered);
  // Wraps an existing device surface (a texture level); takes one reference.
  explicit SurfaceBufferDx9(IDirect3DSurface9* surface, int kind = 0);
  // Points a wrapping surface at another device surface (one reference taken).
  void Rewrap(IDirect3DSurface9* surface, int width, int height);
  ~SurfaceBufferDx9() override;
  void ReleaseDeviceSurface() override;
  void CreateDeviceSurface() override;
  IDirect3DSurface9* GetDeviceSurface() const { return m_surface; }

private:
  IDirect3DSurface9* m_surface = nullptr;
  bool m_registered;
};

// An occlusion query (kind 1); other kinds create no device query.
class GfxQuery {
public:
  explicit GfxQuery(int kind) : m_kind(kind) {}
  virtual void Begin() = 0;
  virtual void End() = 0;
  // False until the device has the result.
  virtual bool GetResult(uint32_t* out, bool flush) = 0;
  virtual ~GfxQuery() {}
  int GetKind() const { return m_kind; }

protected:
  int m_kind;
};

class GfxQueryDx9 : public GfxQuery {
public:
  explicit GfxQueryDx9(int kind);
  ~GfxQueryDx9() override;
  void Begin() override;
  void End() override;
  bool GetResult(uint32_t* out, bool flush) override;
  void CreateDeviceQuery();
  void ReleaseDeviceQuery();
  bool HasDeviceQuery() const { return m_query != nullptr; }

private:
  IDirect3DQuery9* m_query = nullptr;
  bool m_ready = false;
  uint32_t m_result = 0;
};
