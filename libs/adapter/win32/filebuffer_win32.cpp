/*
 * Reads and writes byte streams, either from a disk file through one pooled buffer or from a
 * window of bytes inside a mounted archive. FileBuffer picks the source when it is constructed: an
 * archive hit only records offset, size and slot, anything else creates a FileBufferImpl. In that
 * object the same buffer holds read-ahead bytes or pending writes, depending on how the file was
 * opened. m_position counts what the caller has consumed or handed over, while the system's file
 * pointer runs ahead when reading and lags behind when writing. Seeks, steps back and size queries
 * must therefore settle the buffer first. Files in one archive share its FileBufferImpl, so they
 * position it again before each access, under the file-layer lock.
 */
#include "libs/adapter/win32/filebuffer_win32.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/vec.h"

namespace {

const int kFileMemoryCategory = 21;
const uint8_t kCr = 13;
const uint8_t kLf = 10;
// StepBack at the first byte of the buffer refills from this many bytes
// before it, so that a few more steps back stay inside the buffer.
const int32_t kStepBackRefill = 20;
// Text writes translate through a stack block of twice this size.
const int32_t kTextWriteChunk = 8192;

// The lock lives in static storage and is never destroyed, so files closed
// by late static destructors can still take it.
CriticalSection& FileLayerSection() {
  // A plain char array has no alignment of its own, hence the alignas. The static pointer below is
  // initialised once, even when several threads make the first call together.
  alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
  static CriticalSection* section = new (storage) CriticalSection();
  return *section;
}

// Created before main runs, as the engine expects.
[[maybe_unused]] const bool g_fileLayerLockCreated = (FileLayerSection(), true);

// The pool of I/O buffers: the last one returned is handed out first.
// Buffers are never given back to the allocator. Guarded by the file-layer
// lock.
vec<uint8_t*>& BufferPool() {
  alignas(vec<uint8_t*>) static unsigned char storage[sizeof(vec<uint8_t*>)];
  static vec<uint8_t*>* pool = new (storage) vec<uint8_t*>(kFileMemoryCategory, ALLOCATOR_DEFAULT);
  return *pool;
}

// Hands ownership of one block of kBufferSize bytes to the caller, or null when the pool is empty
// and the allocation fails. A recycled block still holds old file bytes, so m_end has to mark what
// is valid.
uint8_t* TakeBuffer() {
  FileLayerLock hold;
  vec<uint8_t*>& pool = BufferPool();
  if (pool.Count() > 0) {
    uint8_t* buffer = pool[pool.Count() - 1];
    pool.Resize(pool.Count() - 1);
    return buffer;
  }
  return static_cast<uint8_t*>(TrackedAllocMayFail(kFileMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                                   FileBufferImpl::kBufferSize));
}

// Takes ownership back; the caller must drop its own pointers, because the next TakeBuffer may
// give the same block to another file.
void ReturnBuffer(uint8_t* buffer) {
  FileLayerLock hold;
  // A pool that cannot grow lets the buffer go instead.
  if (!BufferPool().PushBack(buffer)) FreeMem(buffer);
}

}  // namespace

// Must be matched by LeaveFileLayerLock on the same thread; FileLayerLock does the pairing for a
// scope, early returns included.
void EnterFileLayerLock() { FileLayerSection().Enter(); }

void LeaveFileLayerLock() { FileLayerSection().Leave(); }

// ---------------------------------------------------------------- FileBufferImpl

FileBufferImpl::FileBufferImpl(const char* path, uint32_t flags, bool openNow)
    : m_handle(nullptr),
      m_path(MakeAbsolutePath(path ? path : "")),
      m_position(0),
      m_disposition(OPEN_EXISTING),
      m_access(GENERIC_READ),
      m_closeOnDestroy(true),
      m_binary((flags & kFileBinary) != 0),
      m_reading((flags & kFileRead) != 0),
      m_reportWriteFailure((flags & kFileReportWriteFailure) != 0),
      m_bufferStart(nullptr),
      m_current(nullptr),
      m_end(nullptr) {
  // Whatever is not opened for reading is opened for writing; kFileWrite itself is not tested
  // here. Content kept with kFileKeepContent is still entered at position 0, so appending needs a
  // SeekToEnd first.
  if (!m_reading) {
    m_access = GENERIC_WRITE;
    m_disposition = (flags & kFileKeepContent) ? OPEN_ALWAYS : CREATE_ALWAYS;
  }
  if (openNow) Open();
}

FileBufferImpl::~FileBufferImpl() {
  CriticalSectionLock hold(m_lock);
  Close();
}

// A null handle means that no buffer is held either. The order matters: pending bytes need both
// the buffer and the handle, so they are written before either is given up. There is no result
// here; Flush is the call that tells whether the pending bytes went out.
void FileBufferImpl::Close() {
  if (!m_handle) return;
  if (!m_reading) FlushWriteBuffer();
  ReturnBuffer(m_bufferStart);
  m_bufferStart = m_current = m_end = nullptr;
  if (m_closeOnDestroy) CloseHandle(m_handle);
  m_handle = nullptr;
}

bool FileBufferImpl::Open() {
  CriticalSectionLock hold(m_lock);
  if (m_handle) return true;
  HANDLE handle = CreateFileA(m_path.CStr(), m_access, FILE_SHARE_READ, nullptr, m_disposition,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (m_reportWriteFailure && !m_reading) {
      // Fetched before anything else is called, since later system calls may overwrite the
      // thread's error code.
      const DWORD error = GetLastError();
      char message[256];
      if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message,
                         sizeof(message), nullptr) == 0) {
        message[0] = 0;
      }
      FormWarning("FileBuffer#Open_File", "Could not open file '%s' for writing: %s\n", m_path.CStr(), message);
    }
    return false;
  }
  uint8_t* buffer = TakeBuffer();
  if (!buffer) {
    FormLogLine("FileBuffer: no memory for the buffer of '%s'\n", m_path.CStr());
    // m_handle is not set yet, so Close would not release this handle.
    CloseHandle(handle);
    return false;
  }
  // Set only once a buffer is at hand, so that an open object always has both. Three equal
  // pointers mean an empty buffer: the first read fills it, and a flush finds nothing to write.
  m_handle = handle;
  m_bufferStart = m_current = m_end = buffer;
  m_position = 0;
  return true;
}

// Moves the system's file pointer alone. The caller has to bring m_position and the buffer
// pointers into line with it.
bool FileBufferImpl::MoveHandle(int64_t distance, DWORD method, int64_t* newPosition) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER reached;
  if (!SetFilePointerEx(m_handle, move, &reached, method)) return false;
  if (newPosition) *newPosition = reached.QuadPart;
  return true;
}

// Overwrites the buffer from its start, so unread bytes must have been used or given up before.
// Afterwards the handle stands at the file position of m_end. At the end of the file the read
// succeeds with 0 bytes, and m_current == m_end is what the callers take as the end.
bool FileBufferImpl::Fill() {
  DWORD got = 0;
  const BOOL ok = ReadFile(m_handle, m_bufferStart, kBufferSize, &got, nullptr);
  m_current = m_bufferStart;
  m_end = m_bufferStart + got;
  return ok != FALSE;
}

// Gives up the read-ahead and moves the handle back to m_position. With 131072 bytes buffered and
// 100 of them consumed, the handle goes back by 130972.
void FileBufferImpl::Discard() {
  if (m_current < m_end) MoveHandle(-static_cast<int64_t>(m_end - m_current), FILE_CURRENT, nullptr);
  m_current = m_end = m_bufferStart;
}

// Leaves m_position alone, because WriteBinary counted the bytes when it accepted them. On a
// partial write the rest moves to the front: with 100 pending and 40 written, 60 stay for the next
// attempt. The two ranges can overlap, hence memmove.
bool FileBufferImpl::FlushWriteBuffer() {
  if (m_current == m_bufferStart) return true;
  const DWORD pending = static_cast<DWORD>(m_current - m_bufferStart);
  DWORD written = 0;
  const BOOL ok = WriteFile(m_handle, m_bufferStart, pending, &written, nullptr);
  if (!ok || written != pending) {
    // Keep what the system did not take so that nothing is silently lost.
    const DWORD kept = pending - written;
    memmove(m_bufferStart, m_bufferStart + written, kept);
    m_current = m_end = m_bufferStart + kept;
    FormLogLine("FileBuffer: writing '%s' failed\n", m_path.CStr());
    return false;
  }
  m_current = m_end = m_bufferStart;
  return true;
}

// The CR may have been the last buffered byte, so the buffer is refilled to see what follows. At
// the end of the file there is nothing to skip and nothing changes.
void FileBufferImpl::SkipLineFeedAfterCr() {
  if (m_current == m_end) Fill();
  if (m_current < m_end && *m_current == kLf) {
    ++m_current;
    ++m_position;
  }
}

int32_t FileBufferImpl::GetChar() {
  CriticalSectionLock hold(m_lock);
  if (!m_handle || !m_reading) return -1;
  if (m_current == m_end) Fill();
  if (m_current == m_end) return -1;
  // Unsigned, so that a byte of 0xFF is returned as 255 and not as the -1 that means no byte.
  const uint8_t ch = *m_current++;
  ++m_position;
  if (!m_binary && ch == kCr) {
    // CR LF and a lone CR both read as LF; the byte after a lone CR stays.
    SkipLineFeedAfterCr();
    return kLf;
  }
  return ch;
}

// Serves a request from the buffer, from the buffer plus one refill, or directly from the file.
// With 100 bytes buffered and 300 wanted, 100 are copied, the buffer is refilled and 200 more
// follow. One refill is enough because count does not exceed the buffer size on that path. Fewer
// bytes than asked for means the file ended or a read failed part way.
int32_t FileBufferImpl::ReadBinary(uint8_t* out, int32_t count) {
  int64_t taken = 0;
  if (count <= kBufferSize) {
    const int32_t available = static_cast<int32_t>(m_end - m_current);
    if (available >= count) {
      memcpy(out, m_current, count);
      m_current += count;
      taken = count;
    } else {
      memcpy(out, m_current, available);
      m_current = m_end;
      // A failed refill is an error only when nothing was copied before it; otherwise the bytes
      // already copied are returned as a short read.
      if (!Fill() && available == 0) return -1;
      int32_t rest = count - available;
      const int32_t now = static_cast<int32_t>(m_end - m_current);
      if (rest > now) rest = now;
      memcpy(out + available, m_current, rest);
      m_current += rest;
      taken = available + rest;
    }
  } else {
    // Large reads go straight from the handle into the caller's block.
    Discard();
    DWORD got = 0;
    if (!ReadFile(m_handle, out, static_cast<DWORD>(count), &got, nullptr) && got == 0) return -1;
    taken = got;
  }
  m_position += static_cast<int32_t>(taken);
  return static_cast<int32_t>(taken);
}

// Text is translated in place after the raw read, so the result can be smaller than count long
// before the end of the file: the four bytes a, CR, LF, b come back as three. m_position still
// moves by the four file bytes.
int32_t FileBufferImpl::Read(void* buffer, int32_t count) {
  CriticalSectionLock hold(m_lock);
  if (!m_handle || !m_reading || !buffer || count <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int32_t raw = ReadBinary(out, count);
  if (raw <= 0 || m_binary) return raw;
  // Text: CR LF and a lone CR become LF, a lone LF stays.
  int32_t stored = 0;
  // stored never passes i, so the compaction does not overwrite bytes it has yet to look at.
  for (int32_t i = 0; i < raw; ++i) {
    const uint8_t ch = out[i];
    if (ch != kCr) {
      out[stored++] = ch;
      continue;
    }
    out[stored++] = kLf;
    if (i + 1 < raw) {
      if (out[i + 1] == kLf) ++i;
    } else {
      // The CR was the last raw byte and its LF may still be in the file. It is taken now, or the
      // next read would deliver a second line end.
      SkipLineFeedAfterCr();
    }
  }
  return stored;
}

bool FileBufferImpl::StepBackOnce() {
  if (m_position <= 0) return false;
  if (m_current > m_bufferStart) {
    --m_current;
    --m_position;
    return true;
  }
  // At the buffer's first byte: refill from a little before it.
  const int64_t target = m_position - 1;
  // Steps back to m_position - 1 but starts reading up to 19 bytes earlier. From position 500 the
  // target is 499, reading starts at 480 and the index is 19; from position 5 the target is 4 and
  // reading starts at 0.
  const int64_t from = target >= kStepBackRefill - 1 ? target - (kStepBackRefill - 1) : 0;
  if (!MoveHandle(from, FILE_BEGIN, nullptr)) return false;
  Fill();
  const int64_t index = target - from;
  if (index >= m_end - m_bufferStart) {
    // The file shrank under us; leave the buffer empty at the old place.
    m_current = m_end = m_bufferStart;
    MoveHandle(m_position, FILE_BEGIN, nullptr);
    return false;
  }
  m_current = m_bufferStart + index;
  --m_position;
  return true;
}

bool FileBufferImpl::StepBack() {
  CriticalSectionLock hold(m_lock);
  if (!m_handle) return false;
  // Pending bytes belong before the current position, so they are written before the handle moves.
  // The step is one file byte, in text mode too.
  if (!m_reading) {
    if (m_position <= 0 || !FlushWriteBuffer()) return false;
    int64_t reached = 0;
    if (!MoveHandle(m_position - 1, FILE_BEGIN, &reached)) return false;
    m_position = static_cast<int32_t>(reached);
    return true;
  }
  if (!StepBackOnce()) return false;
  if (!m_binary && *m_current == kLf) {
    // A CR LF read as one LF goes back as a whole; a lone LF on its own.
    if (StepBackOnce() && *m_current != kCr) {
      ++m_current;
      ++m_position;
    }
  }
  return true;
}

// Returns the position in force afterwards, so callers detect failure by comparing it with the one
// they asked for.
int32_t FileBufferImpl::Seek(int32_t position) {
  CriticalSectionLock hold(m_lock);
  if (!m_handle || position < 0 || position == m_position) return m_position;
  if (m_reading) {
    // Anywhere inside the buffered bytes only the pointer moves.
    const int64_t bufferFirst = static_cast<int64_t>(m_position) - (m_current - m_bufferStart);
    const int64_t bufferLast = bufferFirst + (m_end - m_bufferStart);
    if (position >= bufferFirst && position <= bufferLast) {
      m_current = m_bufferStart + (position - bufferFirst);
      m_position = position;
      return m_position;
    }
    m_current = m_end = m_bufferStart;
  } else if (!FlushWriteBuffer()) {
    return m_position;
  }
  int64_t reached = 0;
  // The buffer is empty by now, so after a failed move the handle must be put back at m_position
  // for the next read or write to continue there.
  if (MoveHandle(position, FILE_BEGIN, &reached)) m_position = static_cast<int32_t>(reached);
  else MoveHandle(m_position, FILE_BEGIN, nullptr);
  return m_position;
}

// Drops the read buffer even when the position is already 0, so the next read comes from the file
// again; Seek(0) may go on serving buffered bytes.
bool FileBufferImpl::SeekToStart() {
  CriticalSectionLock hold(m_lock);
  if (!m_handle) return false;
  if (m_reading) m_current = m_end = m_bufferStart;
  else if (!FlushWriteBuffer()) return false;
  int64_t reached = 0;
  if (!MoveHandle(0, FILE_BEGIN, &reached)) return false;
  m_position = static_cast<int32_t>(reached);
  return true;
}

bool FileBufferImpl::SeekToEnd() {
  CriticalSectionLock hold(m_lock);
  if (!m_handle) return false;
  // Pending writes go out first, as they may lengthen the file and so move its end.
  if (m_reading) m_current = m_end = m_bufferStart;
  else if (!FlushWriteBuffer()) return false;
  int64_t reached = 0;
  if (!MoveHandle(0, FILE_END, &reached)) return false;
  m_position = static_cast<int32_t>(reached);
  return true;
}

// Keeps the low byte of ch. A CR in text mode counts as success although nothing is written, and
// an LF moves the position by two.
bool FileBufferImpl::PutChar(int32_t ch) {
  CriticalSectionLock hold(m_lock);
  if (!m_handle || m_reading) return false;
  const uint8_t byte = static_cast<uint8_t>(ch);
  if (!m_binary && byte == kCr) return true;  // line ends are written from LF alone
  if (!m_binary && byte == kLf) {
    const uint8_t lineEnd[2] = {kCr, kLf};
    return WriteBinary(lineEnd, 2) == 2;
  }
  return WriteBinary(&byte, 1) == 1;
}

// Returns the bytes accepted, which may still be waiting in the buffer. With 131000 bytes pending
// there is room for 72: of 100 new bytes 72 fill the buffer, it is flushed, and 28 start the next
// one. If that flush fails, the 72 count as taken. Data larger than the buffer goes straight to
// the file, after the pending bytes so that the order is kept.
int32_t FileBufferImpl::WriteBinary(const uint8_t* data, int32_t count) {
  int64_t taken = 0;
  if (count <= kBufferSize) {
    const int32_t room = kBufferSize - static_cast<int32_t>(m_current - m_bufferStart);
    if (count <= room) {
      memcpy(m_current, data, count);
      m_current += count;
      taken = count;
    } else {
      memcpy(m_current, data, room);
      m_current += room;
      taken = room;
      if (FlushWriteBuffer()) {
        memcpy(m_current, data + room, count - room);
        m_current += count - room;
        taken = count;
      }
    }
    m_end = m_current;
  } else {
    if (!FlushWriteBuffer()) return 0;
    DWORD written = 0;
    WriteFile(m_handle, data, static_cast<DWORD>(count), &written, nullptr);
    taken = written;
  }
  m_position += static_cast<int32_t>(taken);
  return static_cast<int32_t>(taken);
}

int32_t FileBufferImpl::Write(const void* data, int32_t count) {
  CriticalSectionLock hold(m_lock);
  if (!m_handle || m_reading || !data || count <= 0) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (m_binary) return WriteBinary(bytes, count);
  // Text: CR dropped, LF written as CR LF; the result counts the bytes that
  // reached the file.
  uint8_t translated[2 * kTextWriteChunk];
  int32_t total = 0;
  for (int32_t done = 0; done < count;) {
    int32_t chunk = count - done;
    if (chunk > kTextWriteChunk) chunk = kTextWriteChunk;
    int32_t length = 0;
    for (int32_t i = 0; i < chunk; ++i) {
      const uint8_t ch = bytes[done + i];
      if (ch == kCr) continue;
      if (ch == kLf) translated[length++] = kCr;
      translated[length++] = ch;
    }
    // A chunk made only of CR gives length 0; WriteBinary then returns 0 as well and the loop goes
    // on.
    const int32_t taken = WriteBinary(translated, length);
    total += taken;
    if (taken != length) break;
    done += chunk;
  }
  return total;
}

// Goes further than FlushWriteBuffer: the system is also asked to put its own cached data on the
// disk. A file open for reading has nothing to write and reports success.
bool FileBufferImpl::Flush() {
  CriticalSectionLock hold(m_lock);
  if (!m_handle) return false;
  if (m_reading) return true;
  if (!FlushWriteBuffer()) return false;
  return FlushFileBuffers(m_handle) != FALSE;
}

int64_t FileBufferImpl::GetFileSizeBytes() {
  CriticalSectionLock hold(m_lock);
  if (!m_handle) return -1;
  // The system knows only the bytes it was given, so pending ones are written before it is asked.
  if (!m_reading) FlushWriteBuffer();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_handle, &size)) return -1;
  return size.QuadPart;
}

int FileBufferImpl::GetPooledBufferCount() {
  FileLayerLock hold;
  return BufferPool().Count();
}

// ---------------------------------------------------------------- FileBuffer

FileBuffer::FileBuffer(const char* path, uint32_t flags)
    : m_impl(nullptr),
      m_flagBit7((flags & kFileFlagBit7) ? 1 : 0),
      m_inArchive(false),
      m_archivePosition(0),
      m_archiveOffset(-1),
      m_archiveSize(0),
      m_archiveSlot(-1),
      m_archiveBinary(false) {
  FileLayerLock hold;
  if (!path) path = "";
  m_name = MapDirectory(path);
  if ((flags & kFileRead) && GetMountedArchiveCount() > 0) {
    ArchiveEntry entry;
    int slot = -1;
    if (FindInArchives(path, &entry, &slot)) {
      m_inArchive = true;
      m_archiveOffset = entry.offset;
      m_archiveSize = entry.size;
      m_archiveSlot = slot;
      // The text mode is remembered here because the shared archive file is always read as binary.
      m_archiveBinary = (flags & kFileBinary) != 0;
      PositionArchiveFile();
      return;
    }
  }
  void* block = TrackedNew(sizeof(FileBufferImpl), kFileMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  if (!block) {
    FormLogLine("FileBuffer: no memory to open '%s'\n", m_name.CStr());
    return;
  }
  // The object exists even when its open failed, so a non-null m_impl does not mean an open file;
  // IsOpen asks the object itself.
  m_impl = new (block) FileBufferImpl(m_name.CStr(), flags, true);
}

FileBuffer::~FileBuffer() {
  FileLayerLock hold;
  if (m_impl) {
    // Counterpart of the placement new in the constructor. For a file inside an archive m_impl is
    // null, and the archive's file stays open in its slot.
    m_impl->~FileBufferImpl();
    FreeMem(m_impl);
    m_impl = nullptr;
  }
}

bool FileBuffer::IsOpen() const {
  if (m_inArchive) return m_archiveOffset >= 0;
  return m_impl && m_impl->IsOpen();
}

const char* FileBuffer::GetName() { return m_name.CStr(); }

int32_t FileBuffer::GetSize() {
  FileLayerLock hold;
  if (m_inArchive) return m_archiveSize;
  if (!m_impl) return 0;
  const int64_t size = m_impl->GetFileSizeBytes();
  if (size < 0) return 0;
  // Sizes beyond the result type are capped: a file of 3000000000 bytes reports 2147483647.
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

int64_t FileBuffer::GetBytesLeft() {
  FileLayerLock hold;
  if (!m_inArchive && !m_impl) return 0;
  const int64_t size = m_inArchive ? m_archiveSize : m_impl->GetFileSizeBytes();
  if (size < 0) return -1;
  const int64_t position = Tell();
  // A seek inside an archive may go past the end; that counts as nothing left, not as a negative
  // number.
  return size > position ? size - position : 0;
}

int32_t FileBuffer::Tell() {
  if (m_inArchive) return m_archivePosition;
  return m_impl ? m_impl->Tell() : 0;
}

HANDLE FileBuffer::GetHandle() const {
  if (m_inArchive) {
    // This handle serves the whole archive: offsets on it count from the archive's first byte, and
    // its file pointer says nothing about this file's position.
    FileBufferImpl* archive = GetArchiveFile(m_archiveSlot);
    return archive ? archive->GetHandle() : nullptr;
  }
  return m_impl ? m_impl->GetHandle() : nullptr;
}

bool FileBuffer::Flush() {
  FileLayerLock hold;
  if (m_inArchive || !m_impl) return false;
  return m_impl->Flush();
}

// Another FileBuffer may have moved the shared file since the last access, so this runs before
// each one, and the caller keeps the file-layer lock until it has read. An entry at offset 4096
// with 10 bytes consumed puts the archive at 4106.
FileBufferImpl* FileBuffer::PositionArchiveFile() {
  FileBufferImpl* archive = GetArchiveFile(m_archiveSlot);
  if (!archive) return nullptr;
  archive->SetBinary(true);
  if (archive->Seek(m_archiveOffset + m_archivePosition) != m_archiveOffset + m_archivePosition) return nullptr;
  return archive;
}

// Advances only when a byte was delivered, so a failed call leaves the position as it was. The
// range test keeps a read from running into the next entry.
int32_t FileBuffer::ArchiveByte() {
  if (m_archivePosition < 0 || m_archivePosition >= m_archiveSize) return -1;
  FileBufferImpl* archive = PositionArchiveFile();
  if (!archive) return -1;
  const int32_t ch = archive->GetChar();
  if (ch < 0) return -1;
  ++m_archivePosition;
  return ch;
}

int32_t FileBuffer::GetChar() {
  FileLayerLock hold;
  if (!m_inArchive) return m_impl ? m_impl->GetChar() : -1;
  const int32_t ch = ArchiveByte();
  if (m_archiveBinary || (ch != kCr && ch != kLf)) return ch;
  // CR LF and LF CR are one line end; a lone CR or LF is one on its own.
  const int32_t at = m_archivePosition;
  const int32_t next = ArchiveByte();
  // The second byte belongs to this line end only if it is the other one of the pair; CR CR or LF
  // LF are two line ends, so it is put back. When next is -1, nothing was consumed.
  if (next >= 0 && !((ch == kCr && next == kLf) || (ch == kLf && next == kCr))) m_archivePosition = at;
  return kLf;
}

int32_t FileBuffer::PeekChar() {
  FileLayerLock hold;
  const int32_t ch = GetChar();
  // At the end of the file GetChar consumed nothing, so stepping back would wrongly move onto the
  // last byte.
  if (ch != -1) StepBack();
  return ch;
}

bool FileBuffer::IsEOF() {
  FileLayerLock hold;
  if (GetChar() != -1) {
    StepBack();
    return false;
  }
  return true;
}

int32_t FileBuffer::Read(void* buffer, int32_t count) {
  FileLayerLock hold;
  if (!m_inArchive) return m_impl ? m_impl->Read(buffer, count) : 0;
  if (!buffer || count <= 0 || m_archivePosition < 0 || m_archivePosition >= m_archiveSize) return 0;
  if (m_archiveBinary) {
    // Cut to the entry's window: at position 90 of 100 a request for 50 bytes reads 10.
    int32_t wanted = m_archiveSize - m_archivePosition;
    if (wanted > count) wanted = count;
    FileBufferImpl* archive = PositionArchiveFile();
    if (!archive) return -1;
    const int32_t got = archive->Read(buffer, wanted);
    if (got > 0) m_archivePosition += got;
    return got;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int32_t stored = 0;
  while (stored < count) {
    const int32_t ch = GetChar();
    if (ch < 0) break;
    out[stored++] = static_cast<uint8_t>(ch);
  }
  return stored;
}

bool FileBuffer::StepBack() {
  FileLayerLock hold;
  if (!m_inArchive) return m_impl && m_impl->StepBack();
  if (m_archivePosition <= 0) return false;
  if (m_archivePosition > m_archiveSize) {
    // Seek may have gone past the end; step back from the last byte.
    m_archivePosition = m_archiveSize;
  }
  --m_archivePosition;
  if (!m_archiveBinary && m_archivePosition > 0) {
    const int32_t at = m_archivePosition;
    // ArchiveByte moves the position with each look, so it is set by hand around both calls. For
    // a, CR, LF read to position 3, the step goes to 2, finds LF there and CR before it, and ends
    // at 1.
    const int32_t ch = ArchiveByte();
    m_archivePosition = at - 1;
    const int32_t before = ArchiveByte();
    m_archivePosition = at;
    if ((ch == kLf && before == kCr) || (ch == kCr && before == kLf)) m_archivePosition = at - 1;
  }
  return true;
}

int32_t FileBuffer::Seek(int32_t position) {
  FileLayerLock hold;
  if (!m_inArchive) return m_impl ? m_impl->Seek(position) : 0;
  if (position < 0) return m_archivePosition;
  // No upper limit is applied; reads at or beyond the end deliver nothing.
  m_archivePosition = position;
  return position;
}

bool FileBuffer::SeekToStart() {
  FileLayerLock hold;
  if (!m_inArchive) return m_impl && m_impl->SeekToStart();
  m_archivePosition = 0;
  return true;
}

bool FileBuffer::SeekToEnd() {
  FileLayerLock hold;
  if (!m_inArchive) return m_impl && m_impl->SeekToEnd();
  m_archivePosition = m_archiveSize;
  return true;
}

bool FileBuffer::PutChar(int32_t ch) {
  FileLayerLock hold;
  return !m_inArchive && m_impl && m_impl->PutChar(ch);
}

int32_t FileBuffer::Write(const void* data, int32_t count) {
  FileLayerLock hold;
  if (m_inArchive || !m_impl) return 0;
  return m_impl->Write(data, count);
}

int32_t FileBuffer::WriteString(const char* text) {
  // Held around the whole call, so the string goes out without another thread's file operations in
  // between; the calls it makes back into this class can take the re-entrant lock again.
  FileLayerLock hold;
  return StreamBuffer::WriteString(text);
}

int32_t FileBuffer::Scanf(const char* format, ...) {
  FileLayerLock hold;
  if (m_inArchive || !m_impl) return 0;
  va_list args;
  va_start(args, format);
  const int32_t result = VScanf(format, args);
  va_end(args);
  return result;
}
