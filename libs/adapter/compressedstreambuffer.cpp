/*
 * Inflates a zlib stream lying inside another stream, using two fixed blocks: compressed bytes
 * pass through m_input, and smaller reads are served from inflated bytes in m_staging. The
 * constructor already fills the staging block, so the error flag can be set before the first Read.
 * Inflate alone reads from the source and measures what is left by the source's own position, so
 * nothing else may move the source between reads. At the stream's end or on a fault,
 * ReleaseInflate clears m_inflateLive, and Inflate returns 0 from then on.
 */
#include "libs/adapter/compressedstreambuffer.h"

#include <cstring>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {
const int kInflateStateCategory = 57;
const int kBlockCategory = 57;

voidpf InflateAlloc(voidpf, uInt items, uInt size) {
  // Multiplied in 64 bits, because 65536 items of 65536 bytes would wrap to 0 in 32. Returning
  // Z_NULL makes zlib report a memory error.
  uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes == 0 || bytes > 0x7FFFFFFF) return Z_NULL;
  return TrackedAllocMayFail(kInflateStateCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, static_cast<int32_t>(bytes));
}

void InflateFree(voidpf, voidpf block) { FreeMem(block); }
}  // namespace

CompressedStreamBuffer::CompressedStreamBuffer(StreamBuffer* source, int32_t compressedSize)
    : m_source(source),
      m_endPosition(0),
      m_input(nullptr),
      m_staging(nullptr),
      m_stagingSize(0),
      m_stagingPosition(0),
      m_inflateLive(false),
      m_streamEnded(false) {
  // inflateInit expects the input fields to be set, and Fail reads msg even when the buffers could
  // not be allocated.
  std::memset(&m_zlib, 0, sizeof(m_zlib));
  if (compressedSize == -1) {
    m_endPosition = m_source->MeasureSize();
  } else {
    // With the source at 100 and a size of 50 the end is 150. The sum is formed in 64 bits and
    // then cut to the int32_t range.
    int64_t end = static_cast<int64_t>(m_source->Tell()) + (compressedSize < 0 ? 0 : compressedSize);
    m_endPosition = end > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(end);
  }
  m_input = static_cast<uint8_t*>(
      TrackedAllocMayFail(kBlockCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, kInputBlockSize));
  m_staging = static_cast<uint8_t*>(
      TrackedAllocMayFail(kBlockCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, kStagingSize));
  if (!m_input || !m_staging) {
    Fail("no memory for the buffers", Z_MEM_ERROR);
    return;
  }
  m_zlib.zalloc = &InflateAlloc;
  m_zlib.zfree = &InflateFree;
  m_zlib.opaque = Z_NULL;
  int result = inflateInit(&m_zlib);
  if (result != Z_OK) {
    Fail("inflateInit failed", result);
    return;
  }
  m_inflateLive = true;
  Refill();
}

CompressedStreamBuffer::~CompressedStreamBuffer() {
  ReleaseInflate();
  FreeMem(m_input);
  FreeMem(m_staging);
}

const char* CompressedStreamBuffer::GetName() { return m_source->GetName(); }

void CompressedStreamBuffer::ReleaseInflate() {
  if (m_inflateLive) inflateEnd(&m_zlib);
  m_inflateLive = false;
}

void CompressedStreamBuffer::Fail(const char* reason, int zlibResult) {
  SetError();
  FormLogLine("CompressedStreamBuffer: %s (zlib %d: %s) in '%s'\n", reason, zlibResult,
              m_zlib.msg ? m_zlib.msg : "no message", m_source->GetName());
  ReleaseInflate();
}

int32_t CompressedStreamBuffer::Inflate(uint8_t* out, int32_t capacity) {
  if (!m_inflateLive || m_streamEnded) return 0;
  m_zlib.next_out = out;
  m_zlib.avail_out = static_cast<uInt>(capacity);
  // Stops as soon as out is full, possibly before zlib has reported the end of the stream;
  // IsStreamComplete can then stay false until a further read.
  while (m_zlib.avail_out > 0) {
    // The source is read only once the last block is used up. next_in keeps pointing into m_input
    // between calls, so leftover input serves the next one.
    if (m_zlib.avail_in == 0) {
      int32_t remaining = m_endPosition - m_source->Tell();
      int32_t want = remaining < kInputBlockSize ? remaining : kInputBlockSize;
      int32_t got = want > 0 ? m_source->Read(m_input, want) : 0;
      if (got <= 0) {
        // The source has ended. zlib may still hold output decoded from the
        // input it took (a long match); that is drained first, and the data
        // counts as truncated only when nothing more comes out.
        const uInt room = m_zlib.avail_out;
        const int result = inflate(&m_zlib, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
          m_streamEnded = true;
          ReleaseInflate();
          break;
        }
        if (result == Z_OK && m_zlib.avail_out < room) continue;
        // The compressed data ended before the zlib stream did.
        Fail(result == Z_OK || result == Z_BUF_ERROR ? "compressed data truncated" : "corrupt compressed data",
             result == Z_OK ? Z_BUF_ERROR : result);
        break;
      }
      m_zlib.next_in = m_input;
      m_zlib.avail_in = static_cast<uInt>(got);
    }
    int result = inflate(&m_zlib, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      m_streamEnded = true;
      ReleaseInflate();
      break;
    }
    if (result != Z_OK) {
      // Z_BUF_ERROR with input left and room for output cannot happen; every
      // other result is a fault of the data or of memory.
      Fail(result == Z_NEED_DICT ? "preset dictionary not supported" : "corrupt compressed data", result);
      break;
    }
  }
  // Bytes produced before a fault or the end count as well: with capacity 32768 and 768 left in
  // avail_out, this returns 32000.
  return capacity - static_cast<int32_t>(m_zlib.avail_out);
}

bool CompressedStreamBuffer::Refill() {
  m_stagingPosition = 0;
  m_stagingSize = 0;
  if (!m_staging) return false;
  m_stagingSize = Inflate(m_staging, kStagingSize);
  return m_stagingSize > 0;
}

int32_t CompressedStreamBuffer::GetChar() {
  uint8_t byte = 0;
  return Read(&byte, 1) == 1 ? byte : -1;
}

int32_t CompressedStreamBuffer::PeekChar() {
  if (m_stagingPosition >= m_stagingSize) {
    m_stagingPosition = 0;
    m_stagingSize = 0;
    if (!Refill()) return -1;
  }
  // The position does not move, so the next read returns this byte again.
  return m_staging[m_stagingPosition];
}

// With 1000 bytes staged, a read of 2000 copies those, refills and takes 1000 more, while a read
// of 40000 copies 1000 and inflates the other 39000 directly. A result below count means that the
// stream ended or failed.
int32_t CompressedStreamBuffer::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int32_t copied = 0;
  for (;;) {
    int32_t available = m_stagingSize - m_stagingPosition;
    int32_t wanted = count - copied;
    if (available >= wanted) {
      std::memcpy(out + copied, m_staging + m_stagingPosition, static_cast<size_t>(wanted));
      m_stagingPosition += wanted;
      return count;
    }
    if (available > 0) {
      std::memcpy(out + copied, m_staging + m_stagingPosition, static_cast<size_t>(available));
      copied += available;
      wanted -= available;
    }
    m_stagingPosition = 0;
    m_stagingSize = 0;
    // Large requests inflate straight into the caller's buffer; the rest
    // goes through the staging data.
    if (wanted >= kStagingSize) {
      int32_t produced = Inflate(out + copied, wanted);
      copied += produced;
      if (produced < wanted) return copied;
      return count;
    }
    if (!Refill()) return copied;
  }
}
