// The graphics-data operations through which the asset system moves buffer
// contents between derived files, memory blocks and the device, the memory
// sizes it reserves for them, and the derived-stream form of the buffers.
#include <cstring>

#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/adapter/dx9/vertexpacking.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/memorymanager.h"

namespace {

// Graphics data moves in a bracket: BeginGfxData makes a record and may lock the device buffer,
// ReadGfxData or CopyGfxData fills a new memory block and mirrors it into the locked memory, and
// EndGfxData unlocks, passes the block on and deletes the record. ReleaseGfxData undoes this by
// dropping the CPU copy and, with the last reference, the device side. The derived-stream writers
// put out a three-word header and then the elements, taken from a read-only lock. The two Gfx
// readers take in that same header and create an empty buffer for the bracket to fill.
uint8_t* AllocateBlock(uint32_t size, int allocatorId) {
  uint8_t* block = static_cast<uint8_t*>(MemoryManager::Get().AllocateMem(static_cast<int32_t>(size + 4), allocatorId, 16, false));
  // The guard word sits directly behind the data, so a block is 4 bytes longer than its buffer;
  // GetMemorySize adds the same 4 bytes.
  if (block) memcpy(block + size, &kGfxGuardWord, 4);
  return block;
}

const int kGraphicsMemory = 3;

// Exactly size bytes from the stream; a short read leaves zeros.
void ReadExactly(StreamBuffer* stream, uint8_t* block, uint32_t size) {
  const int32_t got = stream->Read(block, static_cast<int32_t>(size));
  // A negative result counts as nothing read, which zeroes the whole block. With size 100 and 60
  // bytes read, the last 40 are cleared.
  const uint32_t read = got > 0 ? static_cast<uint32_t>(got) : 0;
  if (read < size) memset(block + read, 0, size - read);
}

}  // namespace

// --- Vertex buffers --------------------------------------------------------------

GfxDataRecord* VertexBuffer_Dx9::BeginGfxData() {
  GfxDataRecord* record = new GfxDataRecord{nullptr, nullptr};
  // With a CPU copy present only a reference is added. The record's lockedDevice stays null, so
  // the later steps leave the device buffer alone.
  if (m_cpuCopy) {
    ++m_gfxDataReferences;
    return record;
  }
  if (!m_deviceBuffers[0]) CreateDeviceBuffers();
  // Offset and size 0 lock the whole buffer. After a failed lock the pointer must be null, because
  // the later steps take any other value as writable memory and as a lock to undo.
  if (m_deviceBuffers[0] && FAILED(m_deviceBuffers[0]->Lock(0, 0, &record->lockedDevice, 0))) record->lockedDevice = nullptr;
  m_gfxDataReferences = 1;
  return record;
}

void VertexBuffer_Dx9::ReadGfxData(StreamBuffer* stream, GfxDataRecord* record) {
  const uint32_t size = ByteSize();
  uint8_t* block = AllocateBlock(size, m_allocatorId);
  // Without a block the record keeps its null, and EndGfxData then leaves the present CPU copy in
  // place.
  if (!block) return;
  ReadExactly(stream, block, size);
  record->block = block;
  if (record->lockedDevice) memcpy(record->lockedDevice, block, size);
}

void VertexBuffer_Dx9::CopyGfxData(VertexBuffer* source, GfxDataRecord* sourceRecord, GfxDataRecord* record) {
  if (!source || !sourceRecord || !sourceRecord->block) return;
  const uint32_t size = ByteSize();
  uint8_t* block = AllocateBlock(size, m_allocatorId);
  if (!block) return;
  // The block is sized for this buffer, not for the source. Both buffers go along with their data
  // because their vertex formats can differ, which a plain memcpy could not bridge.
  ConvertVertices(block, this, sourceRecord->block, source);
  record->block = block;
  if (record->lockedDevice) memcpy(record->lockedDevice, block, size);
}

void VertexBuffer_Dx9::EndGfxData(GfxDataRecord* record, GfxDataBlockList* list) {
  if (!record) return;
  // Pairs with the lock in BeginGfxData; a null lockedDevice means there is no lock to end.
  if (record->lockedDevice && m_deviceBuffers[0]) m_deviceBuffers[0]->Unlock();
  if (record->block) {
    // Decides who owns the block: with a list it goes to the asset code and m_cpuCopy stays
    // untouched, otherwise the buffer takes it in place of its old copy, which is freed first.
    if (list) {
      list->PushBack(record->block);
    } else {
      FreeCpuCopy();
      m_cpuCopy = record->block;
    }
  }
  delete record;
}

void VertexBuffer_Dx9::ReleaseGfxData() {
  FreeCpuCopy();
  // After two counted BeginGfxData calls the device buffers outlive the first release (2 to 1) and
  // go with the second (1 to 0). A surplus call is brought back to 0, so that the next count does
  // not start below it.
  if (--m_gfxDataReferences <= 0) {
    m_gfxDataReferences = 0;
    ReleaseDeviceBuffers();
  }
}

// The old copy belongs to the asset block it came from: it is not freed.
void VertexBuffer_Dx9::RelocateGfxData(GfxDataBlockList* list, int* index) {
  if (!list || *index < 0 || *index >= list->Count()) return;
  m_cpuCopy = static_cast<uint8_t*>((*list)[*index]);
  // The caller's index moves on by one block per buffer, so buffers must be relocated in the order
  // in which the list holds their blocks.
  ++*index;
}

void VertexBuffer_Dx9::GetMemorySize(int kind, int* bytes, int* blocks) const {
  // For 100 double-buffered vertices of 32 bytes this gives 2 blocks, with 6400 bytes of graphics
  // memory or 6408 of another kind, guard words included. External memory reports 0 graphics bytes
  // but still its blocks.
  const int b = (m_flags & kVertexBufferDoubleBuffered) ? 2 : 1;
  const int size = m_vertexCount * m_stride;
  *blocks = b;
  if (kind == kGraphicsMemory)
    *bytes = (m_flags & kGfxBufferExternalMemory) ? 0 : b * size;
  else
    *bytes = b * (size + 4);
}

int VertexBuffer_Dx9::GetExternalMemorySize(int kind) const {
  // The counterpart of GetMemorySize: the graphics bytes left out there for an external buffer are
  // reported here.
  if (kind != kGraphicsMemory || !(m_flags & kGfxBufferExternalMemory)) return 0;
  return m_vertexCount * m_stride * ((m_flags & kVertexBufferDoubleBuffered) ? 2 : 1);
}

// --- Index buffers ---------------------------------------------------------------

GfxDataRecord* IndexBuffer_Dx9::BeginGfxData() {
  GfxDataRecord* record = new GfxDataRecord{nullptr, nullptr};
  // The same protocol as for vertex buffers, with a single device buffer.
  if (m_cpuCopy) {
    ++m_gfxDataReferences;
    return record;
  }
  if (!m_deviceBuffer) CreateDeviceBuffer();
  if (m_deviceBuffer && FAILED(m_deviceBuffer->Lock(0, 0, &record->lockedDevice, 0))) record->lockedDevice = nullptr;
  m_gfxDataReferences = 1;
  return record;
}

void IndexBuffer_Dx9::ReadGfxData(StreamBuffer* stream, GfxDataRecord* record) {
  const uint32_t size = static_cast<uint32_t>(m_indexCount) * 2;
  uint8_t* block = AllocateBlock(size, m_allocatorId);
  if (!block) return;
  ReadExactly(stream, block, size);
  record->block = block;
  if (record->lockedDevice) memcpy(record->lockedDevice, block, size);
}

void IndexBuffer_Dx9::CopyGfxData(IndexBuffer* source, GfxDataRecord* sourceRecord, GfxDataRecord* record) {
  if (!source || !sourceRecord || !sourceRecord->block) return;
  const uint32_t size = static_cast<uint32_t>(m_indexCount) * 2;
  uint8_t* block = AllocateBlock(size, m_allocatorId);
  if (!block) return;
  // Never read past the source's own indices.
  const uint32_t available = static_cast<uint32_t>(source->GetIndexCount()) * 2;
  // If the source has 100 indices and this buffer 150, 200 bytes are copied and the remaining 100
  // are zeroed.
  memcpy(block, sourceRecord->block, available < size ? available : size);
  if (available < size) memset(block + available, 0, size - available);
  record->block = block;
  if (record->lockedDevice) memcpy(record->lockedDevice, block, size);
}

void IndexBuffer_Dx9::EndGfxData(GfxDataRecord* record, GfxDataBlockList* list) {
  if (!record) return;
  if (record->lockedDevice && m_deviceBuffer) m_deviceBuffer->Unlock();
  if (record->block) {
    if (list) {
      list->PushBack(record->block);
    } else {
      if (m_cpuCopy) MemoryManager::Get().FreeMem(m_cpuCopy, true);
      m_cpuCopy = record->block;
    }
  }
  delete record;
}

void IndexBuffer_Dx9::ReleaseGfxData() {
  if (m_cpuCopy) MemoryManager::Get().FreeMem(m_cpuCopy, true);
  // Cleared because BeginGfxData and HasCpuCopy take a pointer that is not null for a live copy.
  m_cpuCopy = nullptr;
  if (--m_gfxDataReferences <= 0) {
    m_gfxDataReferences = 0;
    ReleaseDeviceBuffer();
  }
}

void IndexBuffer_Dx9::RelocateGfxData(GfxDataBlockList* list, int* index) {
  if (!list || *index < 0 || *index >= list->Count()) return;
  m_cpuCopy = static_cast<uint8_t*>((*list)[*index]);
  ++*index;
}

void IndexBuffer_Dx9::GetMemorySize(int kind, int* bytes, int* blocks) const {
  // Indices are 16 bits wide: 300 of them need 600 bytes of graphics memory, or 604 elsewhere with
  // the guard word.
  const int size = m_indexCount * 2;
  *blocks = 1;
  if (kind == kGraphicsMemory)
    *bytes = (m_flags & kGfxBufferExternalMemory) ? 0 : size;
  else
    *bytes = size + 4;
}

int IndexBuffer_Dx9::GetExternalMemorySize(int kind) const {
  return (kind == kGraphicsMemory && (m_flags & kGfxBufferExternalMemory)) ? m_indexCount * 2 : 0;
}

// --- Derived streams -------------------------------------------------------------

namespace {

// Walks one vertex in memory. Each call writes the element at m_at and moves m_at past it, so the
// calls must follow the vertex layout exactly. A failed write leaves m_ok false for good, though
// later calls still run.
class VertexWriter {
public:
  VertexWriter(NativeStreamWriter& writer, const uint8_t* vertex) : m_writer(writer), m_vertex(vertex) {}
  void Floats(int n) {
    // Room for four floats, so n must be 2, 3 or 4.
    float values[4];
    memcpy(values, m_vertex + m_at, 4 * static_cast<size_t>(n));
    if (n == 2) m_ok &= m_writer.WriteFloat2(values);
    if (n == 3) m_ok &= m_writer.WriteFloat3(values);
    if (n == 4) m_ok &= m_writer.WriteFloat4(values);
    m_at += 4 * n;
  }
  void Half4() {
    m_ok &= m_writer.Write64(m_vertex + m_at);
    m_at += 8;
  }
  // A colour word; rotated left by 8 bits for the PS3 when asked.
  void Colour(bool rotated) {
    uint32_t colour = Word();
    // For example 0xFF112233 becomes 0x112233FF.
    if (rotated && m_writer.GetPlatformKind() == 3) colour = colour << 8 | colour >> 24;
    m_ok &= m_writer.WriteUInt32(colour);
  }
  void Shorts(int n) {
    for (int i = 0; i < n; ++i) {
      uint16_t value;
      memcpy(&value, m_vertex + m_at, 2);
      // Written one value at a time so that the writer's byte order applies to each 16-bit value
      // and not to a pair as one word.
      m_ok &= m_writer.WriteUInt16(value);
      m_at += 2;
    }
  }
  // Two 16-bit values as one word whose highest byte is written as 0.
  void MaskedWord() { m_ok &= m_writer.WriteUInt32(Word() & 0x00FFFFFFu); }
  bool Ok() const { return m_ok; }

private:
  uint32_t Word() {
    uint32_t word;
    memcpy(&word, m_vertex + m_at, 4);
    m_at += 4;
    return word;
  }
  NativeStreamWriter& m_writer;
  const uint8_t* m_vertex;
  int m_at = 0;
  bool m_ok = true;
};

bool WriteVertex(NativeStreamWriter& writer, int format, const uint8_t* vertex) {
  VertexWriter w(writer, vertex);
  // The element sizes add up to the bytes consumed: format 0 takes 16 + 4 + 8 = 28, format 9 takes
  // 12 + 8 = 20.
  switch (format) {
    case 0: w.Floats(4); w.Colour(true); w.Floats(2); break;
    case 1: w.Floats(3); w.Colour(true); w.Floats(2); break;
    case 2: w.Floats(3); w.Floats(3); w.Colour(true); w.Floats(2); w.Floats(2); w.Floats(3); w.Floats(3); break;
    case 3: w.Floats(2); w.Floats(2); break;
    case 5:
    case 6:
      w.Floats(3); w.Half4(); w.Colour(true); w.Shorts(2); w.Half4(); w.Half4();
      // Both formats share the first 44 bytes; format 6 goes on with 12 more.
      if (format == 6) {
        w.Colour(false);
        w.Shorts(4);
      }
      break;
    case 7: w.Floats(3); w.Floats(3); w.Colour(false); w.Floats(2); w.Floats(3); w.Floats(3); break;
    case 8: w.Floats(3); w.Half4(); w.Colour(true); w.Shorts(2); w.MaskedWord(); w.Half4(); w.Half4(); break;
    case 9: w.Floats(3); w.Half4(); break;
    case 10: w.Floats(3); w.Half4(); w.Colour(false); w.Shorts(4); break;
    default: break;  // format 4 writes no vertices
  }
  return w.Ok();
}

}  // namespace

bool VertexBuffer::WriteDerived(NativeStreamWriter& writer) { return WriteDerivedHeader(writer) && WriteDerivedData(writer); }

bool VertexBuffer::WriteDerivedHeader(NativeStreamWriter& writer) {
  return writer.WriteUInt32(m_flags) && writer.WriteUInt32(static_cast<uint32_t>(m_vertexCount)) &&
         writer.WriteUInt32(static_cast<uint32_t>(m_vertexFormat));
}

bool VertexBuffer::WriteDerivedData(NativeStreamWriter& writer) {
  bool ok = true;
  if (m_vertexFormat == 4) return ok;
  // A read lock over the whole buffer. The loop below ends through ok instead of returning, so a
  // failed write still reaches Unlock.
  const uint8_t* vertices = static_cast<const uint8_t*>(Lock(GFX_LOCK_READ, 0, 0));
  if (vertices)
    for (int i = 0; i < m_vertexCount && ok; ++i)
      ok = WriteVertex(writer, m_vertexFormat, vertices + static_cast<size_t>(i) * m_stride);
  Unlock();
  return ok && vertices != nullptr;
}

bool IndexBuffer::WriteDerived(NativeStreamWriter& writer) { return WriteDerivedHeader(writer) && WriteDerivedData(writer); }

bool IndexBuffer::WriteDerivedHeader(NativeStreamWriter& writer) {
  // The header holds bytes, not indices: 300 indices are stored as 600, and ReadIndexBuffer halves
  // the number again.
  return writer.WriteUInt32(m_flags) && writer.WriteUInt32(static_cast<uint32_t>(m_indexCount) * 2) &&
         writer.WriteUInt32(static_cast<uint32_t>(m_primitiveType));
}

bool IndexBuffer::WriteDerivedData(NativeStreamWriter& writer) {
  bool ok = true;
  const void* indices = Lock(GFX_LOCK_READ, 0, 0);
  // Takes the number of 16-bit elements, unlike the byte size in the header.
  if (indices) ok = writer.WriteArray16(indices, static_cast<uint32_t>(m_indexCount));
  Unlock();
  return ok && indices != nullptr;
}

VertexBuffer* Gfx::ReadVertexBuffer(int allocatorId, StreamBuffer* stream, bool external) {
  uint32_t flags = static_cast<uint32_t>(stream->ReadInt32());
  const int count = stream->ReadInt32();
  const int format = stream->ReadInt32();
  // Rejected before creation, since a negative count would turn into a huge unsigned byte size and
  // a stride of 0 marks a format without a vertex layout.
  if (stream->HasError() || count < 0 || GfxVertexFormatStride(format) == 0) return nullptr;
  // The caller decides about external memory and the stored bit is overridden either way: stored
  // flags of 9 become 1 when external is false.
  flags = external ? (flags | kGfxBufferExternalMemory) : (flags & ~kGfxBufferExternalMemory);
  return CreateVertexBuffer(allocatorId, format, count, flags);
}

IndexBuffer* Gfx::ReadIndexBuffer(int allocatorId, StreamBuffer* stream, bool external) {
  uint32_t flags = static_cast<uint32_t>(stream->ReadInt32());
  const int size = stream->ReadInt32();
  const int type = stream->ReadInt32();
  if (stream->HasError() || size < 0) return nullptr;
  flags = external ? (flags | kGfxBufferExternalMemory) : (flags & ~kGfxBufferExternalMemory);
  return CreateIndexBuffer(allocatorId, size / 2, type, flags);
}
