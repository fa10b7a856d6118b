/*
 * Collects written bytes in a staging block and runs them through deflate in large pieces, passing
 * the compressed output to another stream. Write and PutChar fill the block, Compress empties it
 * into the target once more bytes arrive than fit, and Finish sends the rest with the end of the
 * stream. m_deflateLive tells whether there is a deflate state to end, and m_finished closes the
 * object to further writes.
 */
#include "libs/adapter/compressingstreambuffer.h"

#include <cstring>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {
const int kDeflateStateCategory = 56;

voidpf DeflateAlloc(voidpf, uInt items, uInt size) {
  // Multiplied in 64 bits so that the product cannot wrap; the allocator takes a signed 32-bit
  // size, so anything larger is refused with Z_NULL.
  uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes == 0 || bytes > 0x7FFFFFFF) return Z_NULL;
  return TrackedAllocMayFail(kDeflateStateCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, static_cast<int32_t>(bytes));
}

void DeflateFree(voidpf, voidpf block) { FreeMem(block); }
}  // namespace

CompressingStreamBuffer::CompressingStreamBuffer(StreamBuffer* target, int level)
    : m_target(target),
      m_staging(nullptr),
      m_stagingPosition(0),
      m_output(nullptr),
      m_deflateLive(false),
      m_finished(false) {
  // Fail reads m_zlib.msg, so the struct must be zeroed before the first allocation can fail.
  std::memset(&m_zlib, 0, sizeof(m_zlib));
  m_staging = static_cast<uint8_t*>(
      TrackedAllocMayFail(kDeflateStateCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, kStagingSize));
  m_output = static_cast<uint8_t*>(
      TrackedAllocMayFail(kDeflateStateCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, kOutputBlockSize));
  if (!m_staging || !m_output) {
    Fail("no memory for the buffers", Z_MEM_ERROR);
    return;
  }
  m_zlib.zalloc = &DeflateAlloc;
  m_zlib.zfree = &DeflateFree;
  m_zlib.opaque = Z_NULL;
  int result = deflateInit(&m_zlib, level);
  if (result != Z_OK) {
    Fail("deflateInit failed", result);
    return;
  }
  m_deflateLive = true;
}

CompressingStreamBuffer::~CompressingStreamBuffer() {
  if (!m_finished) Finish();
  if (m_deflateLive) deflateEnd(&m_zlib);
  FreeMem(m_staging);
  FreeMem(m_output);
}

const char* CompressingStreamBuffer::GetName() { return m_target->GetName(); }

void CompressingStreamBuffer::Fail(const char* reason, int zlibResult) {
  SetError();
  FormLogLine("CompressingStreamBuffer: %s (zlib %d: %s) for '%s'\n", reason, zlibResult,
              m_zlib.msg ? m_zlib.msg : "no message", m_target->GetName());
}

bool CompressingStreamBuffer::Compress(bool finish) {
  m_zlib.next_in = m_staging;
  m_zlib.avail_in = static_cast<uInt>(m_stagingPosition);
  const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
  for (;;) {
    m_zlib.next_out = m_output;
    m_zlib.avail_out = static_cast<uInt>(kOutputBlockSize);
    // Z_BUF_ERROR is not a failure here. If the last input exactly filled the output block, the
    // loop runs once more with no input, produces 0 bytes, leaves avail_out non-zero and so ends.
    int result = deflate(&m_zlib, flush);
    if (result == Z_STREAM_ERROR) {
      Fail("deflate failed", result);
      return false;
    }
    int32_t produced = kOutputBlockSize - static_cast<int32_t>(m_zlib.avail_out);
    if (produced > 0) {
      int32_t taken = m_target->Write(m_output, produced);
      if (taken != produced) {
        Fail("the target refused compressed bytes", Z_ERRNO);
        return false;
      }
    }
    if (finish) {
      if (result == Z_STREAM_END) break;
    } else if (m_zlib.avail_in == 0 && m_zlib.avail_out != 0) {
      break;
    }
  }
  m_stagingPosition = 0;
  return true;
}

bool CompressingStreamBuffer::PutChar(int32_t ch) {
  const uint8_t byte = static_cast<uint8_t>(ch);
  return Write(&byte, 1) == 1;
}

int32_t CompressingStreamBuffer::Write(const void* data, int32_t count) {
  if (count <= 0) return 0;
  if (!m_deflateLive || m_finished || HasError()) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  int32_t rest = count;
  // With 262000 bytes staged and count 1000, room is 144: those complete the block, it is
  // compressed, and the other 856 are staged. An exactly full block waits for the next write or
  // Finish.
  while (rest > kStagingSize - m_stagingPosition) {
    int32_t room = kStagingSize - m_stagingPosition;
    std::memcpy(m_staging + m_stagingPosition, bytes, static_cast<size_t>(room));
    m_stagingPosition += room;
    bytes += room;
    rest -= room;
    if (!Compress(false)) return 0;
  }
  std::memcpy(m_staging + m_stagingPosition, bytes, static_cast<size_t>(rest));
  m_stagingPosition += rest;
  return count;
}

bool CompressingStreamBuffer::Finish() {
  if (m_finished) return !HasError();
  // Set before compressing, so that a failed Finish is not tried again by the destructor.
  m_finished = true;
  if (!m_deflateLive || HasError()) return false;
  bool ok = Compress(true);
  deflateEnd(&m_zlib);
  m_deflateLive = false;
  return ok;
}
