/*
 * Gives fuzz targets a scratch folder, a fatal check and an in-memory stream. The folder is made
 * on first request and its path kept in one shared static; writing an input file or opening an
 * input scope makes that request, so set-up comes before either uses the disk. That request also
 * changes the current directory, which lets the report check use a bare file name. The stream
 * stands apart and moves one position over bytes it does not own.
 */
#include "tests/fuzz/fuzzsupport.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

// Empty until the work folder exists, which is how the other functions tell whether there is one.
std::string& WorkFolderPath() {
  static std::string folder;
  return folder;
}

int RemoveWorkFolderEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// The work folder goes with the process: at its normal end, and when an
// invariant fails (the fuzzer keeps the input itself).
void RemoveWorkFolder() {
  const std::string& folder = WorkFolderPath();
  // Depth first, because a folder can be removed only once it is empty; links are removed, not
  // followed.
  if (!folder.empty()) nftw(folder.c_str(), RemoveWorkFolderEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

void FuzzFail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "FUZZ CHECK FAILED at %s:%d: %s\n", file, line, what);
  // abort() runs no atexit handlers, so the folder must go here.
  RemoveWorkFolder();
  std::abort();
}

const std::string& FuzzWorkFolder() {
  std::string& folder = WorkFolderPath();
  if (folder.empty()) {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/velmar_fuzz_XXXXXX";
    // mkdtemp fills in the X's in place, so it needs a writable buffer.
    const char* made = mkdtemp(&pattern[0]);
    if (!made || chdir(made) != 0) FuzzFail(__FILE__, __LINE__, "cannot make the work folder");
    folder = made;
    // Registered after the static path was constructed, so it runs before that string is
    // destroyed.
    std::atexit(RemoveWorkFolder);
    // The engine's heaps, as start-up builds them: in particular the
    // temporary heap that reuses freed blocks, rather than the start-up one
    // that only resets when it is empty.
    MemoryManager::Get().SetUpAllocators(MemorySettings());
  }
  return folder;
}

std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  const std::string path = FuzzWorkFolder() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) FuzzFail(__FILE__, __LINE__, "cannot write an input file");
  if (size > 0 && std::fwrite(data, 1, size, file) != size) FuzzFail(__FILE__, __LINE__, "short input file");
  std::fclose(file);
  return path;
}

bool FuzzWriteSeed(const std::string& folder, const std::string& name, const std::string& bytes) {
  FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closes even after a short write; buffered bytes may fail only at the close.
  return std::fclose(file) == 0 && written;
}

namespace {
const char kReportName[] = "MemProf-OutOfMemory.txt";
}

FuzzInputScope::FuzzInputScope() { FuzzWorkFolder(); }

FuzzInputScope::~FuzzInputScope() {
  if (access(kReportName, F_OK) == 0) {
    unlink(kReportName);
    FuzzFail(__FILE__, __LINE__, "the input made the memory manager write its out-of-memory report");
  }
}

FuzzByteStream::FuzzByteStream(const uint8_t* data, size_t size) : m_data(data), m_size(size), m_position(0) {}

int32_t FuzzByteStream::GetChar() { return m_position < m_size ? m_data[m_position++] : -1; }

int32_t FuzzByteStream::PeekChar() { return m_position < m_size ? m_data[m_position] : -1; }

int32_t FuzzByteStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || m_position >= m_size) return 0;
  // With 10 bytes and position 8, a request for 4 copies 2.
  const size_t n = m_size - m_position < static_cast<size_t>(count) ? m_size - m_position : static_cast<size_t>(count);
  std::memcpy(buffer, m_data + m_position, n);
  m_position += n;
  return static_cast<int32_t>(n);
}

int32_t FuzzByteStream::Seek(int32_t position) {
  // A negative position changes nothing; with 10 bytes, 25 lands on 10.
  if (position >= 0) m_position = static_cast<size_t>(position) < m_size ? static_cast<size_t>(position) : m_size;
  return static_cast<int32_t>(m_position);
}

bool FuzzByteStream::SeekToStart() {
  m_position = 0;
  return true;
}

bool FuzzByteStream::SeekToEnd() {
  m_position = m_size;
  return true;
}

bool FuzzByteStream::StepBack() {
  if (m_position == 0) return false;
  --m_position;
  return true;
}
