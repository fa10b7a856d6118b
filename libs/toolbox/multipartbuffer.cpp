/*
 * Keeps stream bytes in a linked chain of blocks, with a cursor made of a current part and an
 * offset inside it. Writing goes through MakeRoom, which finds or adds storage at the cursor;
 * reading, peeking and skipping go through NextPartIfAtEnd, which carries the cursor over a part
 * boundary. The end of one part and the start of the next stand for the same byte offset, and
 * those two helpers settle which is used. Serialize and Deserialize move the chain to and from
 * another stream part by part.
 */
#include "libs/toolbox/multipartbuffer.h"

#include <cstring>

#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

// Chain invariants: only the head can lack storage, and then it is the only
// part; every part but the last is full (size == capacity); the position
// never lies beyond the current part's size.

MultipartBuffer::MultipartBuffer(int32_t minPartSize, int category, int allocatorId)
    : m_head(nullptr),
      m_last(nullptr),
      m_current(nullptr),
      m_position(0),
      // A part size below 1 would let a write make room for nothing forever.
      m_minPartSize(minPartSize > 0 ? minPartSize : 1),
      m_allocatorId(allocatorId),
      m_category(category),
      m_readMode(false) {
  // The head record lives until the destructor, so the other methods use m_head and m_current
  // without null checks. Its storage waits for the first write.
  m_head = NewPart();
  m_last = m_head;
  m_current = m_head;
}

MultipartBuffer::~MultipartBuffer() {
  Part* part = m_head;
  while (part) {
    // The link must be read before the record that holds it is freed.
    Part* next = part->next;
    FreePart(part);
    part = next;
  }
}

// Returns a record that is not linked yet; the caller puts it into the chain. The memory is raw,
// so each field is set by hand.
MultipartBuffer::Part* MultipartBuffer::NewPart() {
  // A part record is small; failing to get one is the memory manager's
  // out-of-memory case, not ours.
  Part* part =
      static_cast<Part*>(TrackedAlloc(m_category, "multipartbuffer.cpp", __LINE__, m_allocatorId, sizeof(Part)));
  part->next = nullptr;
  part->size = 0;
  part->capacity = 0;
  part->data = nullptr;
  return part;
}

void MultipartBuffer::FreePart(Part* part) {
  if (part->data) FreeMem(part->data);
  FreeMem(part);
}

// After a failure the part has null data and zero capacity, so a later MakeRoom on it tries the
// allocation again.
bool MultipartBuffer::AllocateStorage(Part* part, int32_t bytes) {
  part->data =
      static_cast<uint8_t*>(TrackedAllocMayFail(m_category, "multipartbuffer.cpp", __LINE__, m_allocatorId, bytes));
  if (!part->data) {
    part->capacity = 0;
    SetError();
    FormLogLine("MultipartBuffer: no memory for a part of %d bytes\n", bytes);
    return false;
  }
  part->capacity = bytes;
  part->size = 0;
  return true;
}

// True promises at least one usable byte at the position, not all n. Write therefore loops, and
// PutChar asks for just 1.
bool MultipartBuffer::MakeRoom(int32_t n) {
  // A full current part that is followed by others (after a seek back) is
  // continued in the next part: appending here would cut the chain.
  while (m_current->data && m_position >= m_current->capacity && m_current->next) {
    m_current = m_current->next;
    m_position = 0;
  }
  Part* part = m_current;
  if (part->data && part->capacity >= m_position + n) return true;
  if (part->data && m_position < part->capacity) return true;  // room for part of the bytes
  // Reached only with a full part at the end of the chain, so the added part becomes the last one.
  if (part->data) {
    Part* added = NewPart();
    added->next = part->next;
    part->next = added;
    if (m_last == part) m_last = added;
    m_current = added;
    m_position = 0;
    part = added;
  }
  return AllocateStorage(part, n > m_minPartSize ? n : m_minPartSize);
}

// Loops so that parts of size 0 are passed over. An empty buffer fails at once: position 0, size 0
// and no next part.
bool MultipartBuffer::NextPartIfAtEnd() {
  while (m_position >= m_current->size) {
    Part* next = m_current->next;
    if (!next || !next->data) return false;
    m_current = next;
    m_position = 0;
  }
  return true;
}

// Bytes come back as 0 to 255, so a stored 0xFF gives 255 and cannot be mistaken for the -1 that
// marks the end.
int32_t MultipartBuffer::PeekChar() {
  if (!NextPartIfAtEnd()) return -1;
  return m_current->data[m_position];
}

int32_t MultipartBuffer::GetChar() {
  const int32_t ch = PeekChar();
  if (ch != -1) ++m_position;
  return ch;
}

bool MultipartBuffer::PutChar(int32_t ch) {
  if (!MakeRoom(1)) return false;
  m_current->data[m_position++] = static_cast<uint8_t>(ch);
  // Overwriting earlier bytes leaves the size alone; it grows only when the position passes it.
  if (m_position > m_current->size) m_current->size = m_position;
  return true;
}

int32_t MultipartBuffer::Read(void* buffer, int32_t count) {
  if (!buffer || count <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int32_t copied = 0;
  // With parts of 1024 and 500 bytes, reading 1200 from the start copies 1024 in the first pass
  // and 176 in the second.
  while (copied < count && NextPartIfAtEnd()) {
    const int32_t available = m_current->size - m_position;
    const int32_t n = count - copied < available ? count - copied : available;
    std::memcpy(out + copied, m_current->data + m_position, static_cast<size_t>(n));
    m_position += n;
    copied += n;
  }
  return copied;
}

int32_t MultipartBuffer::Write(const void* data, int32_t count) {
  if (!data || count <= 0) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  int32_t written = 0;
  while (written < count) {
    const int32_t left = count - written;
    // The request is capped at the minimum part size, so a large write is split. With a minimum of
    // 1024, writing 3000 bytes to an empty buffer gives parts holding 1024, 1024 and 952 bytes.
    if (!MakeRoom(left < m_minPartSize ? left : m_minPartSize)) break;
    const int32_t room = m_current->capacity - m_position;
    const int32_t n = left < room ? left : room;
    std::memcpy(m_current->data + m_position, in + written, static_cast<size_t>(n));
    m_position += n;
    if (m_position > m_current->size) m_current->size = m_position;
    written += n;
  }
  return written;
}

// An offset on a boundary stays at the end of the earlier part. With sizes 1024, 1024 and 952,
// Seek(1500) lands at 476 in the second part, and Seek(5000) stops at 3000.
int32_t MultipartBuffer::Seek(int32_t offset) {
  if (offset < 0) offset = 0;
  m_current = m_head;
  m_position = 0;
  int32_t left = offset;
  for (;;) {
    const int32_t available = m_current->size;
    if (left <= available) {
      m_position = left;
      return offset;
    }
    Part* next = m_current->next;
    if (!next || !next->data) {
      m_position = m_current->size;
      return Tell();
    }
    left -= available;
    m_current = next;
  }
}

bool MultipartBuffer::SeekToStart() {
  m_current = m_head;
  m_position = 0;
  return true;
}

bool MultipartBuffer::SeekToEnd() {
  m_current = m_last;
  m_position = m_last->size;
  return true;
}

// Walks the chain up to the current part, so the cost grows with the number of parts. The 64-bit
// sum is capped at INT32_MAX.
int32_t MultipartBuffer::Tell() {
  int64_t offset = m_position;
  for (const Part* part = m_head; part && part != m_current; part = part->next) offset += part->size;
  return offset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(offset);
}

bool MultipartBuffer::StepBack() {
  if (m_position > 0) {
    --m_position;
    return true;
  }
  // At the start of a later part the previous byte lies in another part, and parts have no back
  // links, so Seek finds it from the head.
  const int32_t offset = Tell();
  if (offset == 0) return false;
  Seek(offset - 1);
  return true;
}

// The head record is kept because the rest of the class relies on it; the read mode does not
// change.
void MultipartBuffer::Clear() {
  Part* part = m_head->next;
  while (part) {
    Part* next = part->next;
    FreePart(part);
    part = next;
  }
  if (m_head->data) FreeMem(m_head->data);
  m_head->data = nullptr;
  m_head->next = nullptr;
  m_head->size = 0;
  m_head->capacity = 0;
  m_last = m_head;
  m_current = m_head;
  m_position = 0;
}

void MultipartBuffer::SetReadMode(bool readMode) {
  m_readMode = readMode;
  if (readMode)
    SeekToStart();
  else
    Clear();
}

// The pointer stays valid until the part is freed by Clear, by a method that calls it, or by the
// destructor.
int32_t MultipartBuffer::GetContiguous(const uint8_t** out) {
  if (!NextPartIfAtEnd()) {
    *out = nullptr;
    return 0;
  }
  *out = m_current->data + m_position;
  return m_current->size - m_position;
}

int32_t MultipartBuffer::Skip(int32_t count) {
  int32_t skipped = 0;
  while (skipped < count && NextPartIfAtEnd()) {
    const int32_t available = m_current->size - m_position;
    const int32_t n = count - skipped < available ? count - skipped : available;
    m_position += n;
    skipped += n;
  }
  return skipped;
}

int32_t MultipartBuffer::GetMemoryUsage() const {
  int64_t bytes = sizeof(*this);
  for (const Part* part = m_head; part; part = part->next) {
    bytes += sizeof(Part);
    if (part->data) bytes += part->capacity;
  }
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

int32_t MultipartBuffer::GetPartCount() const {
  int32_t count = 0;
  for (const Part* part = m_head; part; part = part->next) ++count;
  return count;
}

// Reads the parts directly and leaves this buffer's position alone. A buffer without storage is
// written as the single count 0.
bool MultipartBuffer::Serialize(NativeStreamWriter& writer) const {
  uint32_t count = 0;
  for (const Part* part = m_head; part && part->data; part = part->next) ++count;
  bool ok = writer.WriteUInt32(count);
  StreamBuffer* stream = writer.GetStream();
  const Part* part = m_head;
  for (uint32_t i = 0; i < count && ok; ++i, part = part->next) {
    ok = writer.WriteUInt32(static_cast<uint32_t>(part->size)) &&
         (part->size == 0 || stream->Write(part->data, part->size) == part->size);
  }
  if (!ok) FormLogLine("MultipartBuffer: the stream did not take the serialised buffer\n");
  return ok;
}

bool MultipartBuffer::Deserialize(StreamBuffer* stream) {
  Clear();
  if (!stream) return false;
  // Every count and size is checked against what the stream still holds, so
  // a corrupt header can neither allocate beyond the data nor read past it.
  int64_t remaining = stream->MeasureSize() - static_cast<int64_t>(stream->Tell());
  uint32_t count = 0;
  bool ok = remaining >= 4 && stream->Read(&count, 4) == 4;
  remaining -= 4;
  // Each part needs at least its 4-byte size, so 10 bytes after the count allow no more than 2
  // parts.
  if (ok && count > remaining / 4) {
    FormLogLine("MultipartBuffer: %u parts cannot fit in %lld bytes\n", count, static_cast<long long>(remaining));
    ok = false;
  }
  for (uint32_t i = 0; i < count && ok; ++i) {
    uint32_t size = 0;
    if (stream->Read(&size, 4) != 4) {
      ok = false;
      break;
    }
    remaining -= 4;
    if (size > remaining || size > static_cast<uint32_t>(INT32_MAX)) {
      FormLogLine("MultipartBuffer: part of %u bytes, the stream holds %lld\n", size, static_cast<long long>(remaining));
      ok = false;
      break;
    }
    // An empty part holds nothing; keeping it would end the chain early.
    if (size == 0) continue;
    // The first part with bytes fills the existing head record; later ones are linked behind
    // m_last before their storage is requested, so Clear can free them after a failure.
    Part* part = m_head;
    if (m_head->data) {
      part = NewPart();
      m_last->next = part;
      m_last = part;
    }
    const int32_t bytes = static_cast<int32_t>(size);
    if (!AllocateStorage(part, bytes) || stream->Read(part->data, bytes) != bytes) {
      ok = false;
      break;
    }
    // Set only after a complete read. Size then equals capacity, which keeps the rule that parts
    // before the last are full.
    part->size = bytes;
    remaining -= bytes;
  }
  if (!ok) {
    FormLogLine("MultipartBuffer: cannot read a serialised buffer from the stream\n");
    Clear();
    return false;
  }
  m_readMode = true;
  SeekToStart();
  return true;
}
