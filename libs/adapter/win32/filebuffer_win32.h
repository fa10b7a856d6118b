#pragma once
// Files as streams. A FileBuffer is either a window of bytes inside a
// mounted archive (filesystem.h) or a disk file driven by a FileBufferImpl:
// a Win32 file handle with a 128 KiB buffer taken from a process-wide pool.
//
// Text mode (open flags without 0x20): on disk, lines end in CR LF. Writing
// turns LF into CR LF and drops CR; reading turns CR LF and a lone CR into
// LF and keeps a lone LF.
#include <cstdint>

#include "libs/adapter/streambuffer.h"
#include "libs/multithreading/criticalsection.h"
#include "libs/toolbox/str.h"
#include "platform/win32/file.h"

// Open flags.
const uint32_t kFileRead = 0x01;
const uint32_t kFileWrite = 0x02;
const uint32_t kFileKeepContent = 0x10;
const uint32_t kFileBinary = 0x20;
const uint32_t kFileReportWriteFailure = 0x40;
const uint32_t kFileFlagBit7 = 0x80;

// The file layer's process-wide re-entrant lock. Every FileBuffer operation,
// every file-system operation and the archive table take it.
void EnterFileLayerLock();
void LeaveFileLayerLock();

// Holds the file-layer lock for the life of the scope.
class FileLayerLock {
public:
  FileLayerLock() { EnterFileLayerLock(); }
  ~FileLayerLock() { LeaveFileLayerLock(); }

private:
  FileLayerLock(const FileLayerLock&) = delete;
  FileLayerLock& operator=(const FileLayerLock&) = delete;
};

// A buffered disk file. Positions count file bytes (a CR LF read as one LF
// counts two). Every operation also holds the object's own lock.
class FileBufferImpl {
public:
  static constexpr int32_t kBufferSize = 131072;

  // path goes through MakeAbsolutePath. Reading (flag 0x01) opens an
  // existing file; otherwise the file is opened for writing and created or
  // truncated (kept with 0x10).
  FileBufferImpl(const char* path, uint32_t flags, bool openNow);
  ~FileBufferImpl();

  bool Open();
  bool IsOpen() const { return m_handle != nullptr; }
  HANDLE GetHandle() const { return m_handle; }
  const char* GetPath() const { return m_path.CStr(); }

  int32_t GetChar();
  bool PutChar(int32_t ch);
  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* data, int32_t count);
  // Returns the position reached; a negative or failed seek leaves it.
  int32_t Seek(int32_t position);
  bool SeekToStart();
  bool SeekToEnd();
  bool StepBack();
  bool Flush();
  int32_t Tell() const { return m_position; }
  void SetBinary(bool binary) { m_binary = binary; }
  bool IsBinary() const { return m_binary; }
  // Bytes in the file, pending writes included; -1 when it is not open.
  int64_t GetFileSizeBytes();

  // Buffers the pool holds now (for tests of the recycling).
  static int GetPooledBufferCount();

private:
  FileBufferImpl(const FileBufferImpl&) = delete;
  FileBufferImpl& operator=(const FileBufferImpl&) = delete;

  bool Fill();
  void Discard();
  bool FlushWriteBuffer();
  bool MoveHandle(int64_t distance, DWORD method, int64_t* newPosition);
  int32_t ReadBinary(uint8_t* out, int32_t count);
  int32_t WriteBinary(const uint8_t* data, int32_t count);
  bool StepBackOnce();
  // After a CR delivered as LF: takes a following LF as part of the line end.
  void SkipLineFeedAfterCr();
  void Close();

  CriticalSection m_lock;
  HANDLE m_handle;
  Str m_path;
  int32_t m_position;
  DWORD m_disposition;
  DWORD m_access;
  bool m_closeOnDestroy;
  bool m_binary;
  bool m_reading;
  bool m_reportWriteFailure;
  uint8_t* m_bufferStart;
  uint8_t* m_current;
  uint8_t* m_end;
};

class FileBuffer : public StreamBuffer {
public:
  // path is an engine path. With flag 0x01 and archives mounted, the file is
  // first looked for in the archives.
  FileBuffer(const char* path, uint32_t flags);
  ~FileBuffer() override;

  bool IsOpen() const;
  bool Flush() override;
  int32_t Scanf(const char* format, ...) override __attribute__((format(scanf, 2, 3)));
  int32_t GetChar() override;
  int32_t PeekChar() override;
  bool PutChar(int32_t ch) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* data, int32_t count) override;
  int32_t WriteString(const char* text) override;
  int32_t Seek(int32_t position) override;
  bool SeekToStart() override;
  bool SeekToEnd() override;
  int32_t Tell() override;
  bool StepBack() override;
  bool IsEOF() override;
  const char* GetName() override;
  int32_t GetSize();
  int64_t GetBytesLeft() override;
  // The disk file's handle, or the archive file's for a file inside an
  // archive; null when there is none.
  HANDLE GetHandle() const;
  bool IsInArchive() const { return m_inArchive; }

private:
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  // The archive file, positioned at this file's current byte (binary).
  FileBufferImpl* PositionArchiveFile();
  // One byte of the archive window at the current position, or -1.
  int32_t ArchiveByte();

  Str m_name;
  FileBufferImpl* m_impl;
  [[maybe_unused]] uint8_t m_flagBit7;  // kept from the open flags; nothing reads it yet
  bool m_inArchive;
  int32_t m_archivePosition;
  int32_t m_archiveOffset;
  int32_t m_archiveSize;
  int32_t m_archiveSlot;
  bool m_archiveBinary;
};
