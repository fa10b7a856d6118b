/*
 * Turns engine paths into host paths, runs file operations on them, and finds files stored in
 * mounted zip archives. A path first has a mapped prefix replaced (MapInto) and then gets the
 * project directory in front unless it already is a host path (MakeAbsoluteInto); ResolveFilePath
 * does both. Mounting reads an archive's central directory into a slot's map, keyed by the CRC-32
 * of the normalised name, and lookups go through the slots in mount order. Roots, mappings and
 * slots share one state object guarded by the re-entrant file-layer lock, so these functions can
 * call one another while holding it. Until InitDirectoryRoots has run, the current directory
 * serves as the project directory.
 */
#include "libs/adapter/win32/filesystem.h"

#include <cstring>
#include <new>

#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/directory.h"
#include "platform/win32/file.h"

namespace {

const int kFileSystemCategory = 21;
// Host paths are formed in stack buffers of this size.
const int32_t kPathCapacity = 4096;
// A token of the archive list ends after this many characters.
const int32_t kMaxArchiveToken = 255;
// 100-ns units between 1601 and 1970.
const int64_t kFileTimeTo1970 = 116444736000000000LL;

// Zip record signatures as ReadU32 sees them: the file bytes 50 4B 05 06 give 0x06054B50.
const uint32_t kEndRecordSignature = 0x06054B50u;
const uint32_t kCentralEntrySignature = 0x02014B50u;
const uint32_t kLocalHeaderSignature = 0x04034B50u;
// Sizes of the fixed parts only; names, extra fields and comments of variable length follow them.
const int32_t kEndRecordSize = 22;
const int32_t kCentralEntrySize = 46;
const int32_t kLocalHeaderSize = 30;

typedef CategoryStr<21> RootStr;

// The first mapping whose source matches wins, so the order of adding matters. Source and target
// are kept without a trailing slash, and the rest of the path brings its own.
struct DirectoryMapping {
  RootStr source;
  RootStr target;
  // The target was given as '$' + rest: a place in the share directory on
  // the host. Other targets are read by the host-path rule like any path.
  bool shareTarget;
};

// An entry of an archive's map. While mounting, nameAt and nameLength locate
// the entry's name in the central directory block, so that two names with
// the same key can be told apart; a key shared by different names moves all
// of its entries to the slot's collision list.
struct StoredEntry {
  ArchiveEntry entry;
  // Meaningful only while ReadArchiveDirectory holds the central directory block; lookups after
  // mounting do not use it.
  int32_t nameAt;
  int32_t nameLength;
  bool collided;
};

// One name from a group that shares a key, kept in normalised form so that a lookup can compare it
// directly.
struct CollidingName {
  uint32_t key;
  RootStr name;
  ArchiveEntry entry;
};

// Owns its three objects, which ReleaseSlot destroys. Slots below archiveCount are completely
// mounted; the one being filled is not counted yet.
struct ArchiveSlot {
  RootStr path;
  FileBufferImpl* file;
  AssocMap<uint32_t, StoredEntry>* entries;
  vec<CollidingName>* collisions;
};

struct FileSystemState {
  FileSystemState()
      : engineDirName("/data/engine"),
        buildDirName("/build_dir"),
        rootsSet(false),
        mappings(kFileSystemCategory, ALLOCATOR_DEFAULT),
        archiveCount(0) {
    for (ArchiveSlot& slot : slots) {
      slot.file = nullptr;
      slot.entries = nullptr;
      slot.collisions = nullptr;
    }
  }

  RootStr projectDir;
  RootStr engineDir;
  RootStr shareDir;
  RootStr buildDir;
  RootStr pcName;
  RootStr engineDirName;
  RootStr buildDirName;
  // While false, the project directory is read from the process's current directory on each use,
  // so it follows changes of that directory.
  bool rootsSet;
  vec<DirectoryMapping> mappings;
  // A slot's index is stored by open FileBuffers. It stays valid because archives are not
  // unmounted singly, only together in ResetFileSystem.
  ArchiveSlot slots[kMaxArchives];
  int archiveCount;
};

// Static storage, never destroyed: the out-of-memory report may resolve a
// path while the program ends.
FileSystemState& State() {
  alignas(FileSystemState) static unsigned char storage[sizeof(FileSystemState)];
  static FileSystemState* state = new (storage) FileSystemState();
  return *state;
}

// Returns null when there is no memory, without running the constructor. Objects made here are
// destroyed with DeleteObject, which matches the placement new.
template <typename T, typename... Args>
T* NewObject(Args&&... args) {
  void* block = TrackedNew(sizeof(T), kFileSystemCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

template <typename T>
void DeleteObject(T* object) {
  if (!object) return;
  object->~T();
  FreeMem(object);
}

// Folds ASCII letters only and ignores the locale, so that archive keys come out the same on each
// machine.
char FoldCase(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + ('a' - 'A')) : ch; }

// A bounded text being built in a caller's buffer.
class PathBuilder {
public:
  PathBuilder(char* out, int32_t capacity) : m_out(out), m_capacity(capacity), m_length(0), m_fits(capacity > 0) {
    if (m_fits) m_out[0] = 0;
  }
  // Failure sticks: once a piece does not fit, the text becomes empty and later pieces are
  // ignored, so a caller can append freely and ask Fits once at the end. With capacity 8 and 5
  // characters stored there is room for 2 more, as one byte is kept for the terminator.
  void Append(const char* text, int32_t count) {
    if (!m_fits) return;
    if (count > m_capacity - 1 - m_length) {
      m_fits = false;
      m_out[0] = 0;
      return;
    }
    memcpy(m_out + m_length, text, count);
    m_length += count;
    m_out[m_length] = 0;
  }
  void Append(const char* text) { Append(text, static_cast<int32_t>(strlen(text))); }
  bool Fits() const { return m_fits; }
  int32_t Length() const { return m_length; }

private:
  char* m_out;
  int32_t m_capacity;
  int32_t m_length;
  bool m_fits;
};

// The project directory: the root when it is set, else the current
// directory now. Writes into out (kPathCapacity bytes) and returns it.
const char* ProjectDirectory(char* out) {
  FileSystemState& state = State();
  if (state.rootsSet) return state.projectDir.CStr();
  const DWORD length = GetCurrentDirectoryA(kPathCapacity, out);
  // When the buffer is too small, the call returns the size it needs instead of filling it, so a
  // length at or above the capacity means there is no usable text.
  if (length == 0 || length >= static_cast<DWORD>(kPathCapacity)) out[0] = 0;
  // The root directory is "/": the engine path supplies the separator.
  if (out[0] == '/' && out[1] == 0) out[0] = 0;
  return out;
}

// True when path is root itself or lies below it.
bool IsUnder(const char* path, const char* root) {
  const size_t length = strlen(root);
  // An empty root must match nothing; otherwise an unset directory would turn each path into a
  // host path.
  if (length == 0 || strncmp(path, root, length) != 0) return false;
  // The root has to end at a path boundary: "/data/engine2" is not under "/data/engine".
  return path[length] == 0 || path[length] == '/' || path[length] == '\\';
}

// A drive-qualified path ("c:/x", "d:") names a root of its own.
bool HasDrive(const char* path) {
  const char letter = FoldCase(path[0]);
  return letter >= 'a' && letter <= 'z' && path[1] == ':';
}

// The one rule that tells host paths from engine paths (filesystem.h).
bool IsHostPath(const char* path) {
  // The project directory is not among the roots tested here, so recognising a finished path
  // depends on its drive letter or on one of the other roots.
  if (HasDrive(path)) return true;
  FileSystemState& state = State();
  if (state.rootsSet && (IsUnder(path, state.engineDir.CStr()) || IsUnder(path, state.buildDir.CStr()))) {
    return true;
  }
  for (const DirectoryMapping& mapping : state.mappings) {
    if (mapping.shareTarget && IsUnder(path, mapping.target.CStr())) return true;
  }
  return false;
}

// The source's letters match either case; every other byte must be equal.
bool HasMappedPrefix(const char* path, const RootStr& source) {
  const int32_t length = source.Length();
  for (int32_t i = 0; i < length; ++i) {
    if (path[i] == 0 || FoldCase(path[i]) != FoldCase(source[i])) return false;
  }
  return true;
}

// Replaces one prefix at most and does not map the result again. With "/data/engine" mapped to
// "c:/eng", "/Data/Engine/x.txt" becomes "c:/eng/x.txt". Without a match the path is copied as it
// is.
void MapInto(const char* path, PathBuilder& out) {
  for (const DirectoryMapping& mapping : State().mappings) {
    if (HasMappedPrefix(path, mapping.source)) {
      out.Append(mapping.target.CStr(), mapping.target.Length());
      out.Append(path + mapping.source.Length());
      return;
    }
  }
  out.Append(path);
}

// Applies no mappings, so a path that may use them goes through MapInto first. With the project
// directory "c:/game", "maps/a.txt" becomes "c:/game/maps/a.txt", and an empty path gives the
// project directory itself.
void MakeAbsoluteInto(const char* path, PathBuilder& out) {
  char current[kPathCapacity];
  const char* projectDir = ProjectDirectory(current);
  if (path[0] == 0) {
    out.Append(projectDir);
    return;
  }
  if (IsHostPath(path)) {
    out.Append(path);
    return;
  }
  out.Append(projectDir);
  // Engine paths begin with '/'; a bare name gets one so that it does not
  // run into the directory's last name.
  if (path[0] != '/' && path[0] != '\\') out.Append("/", 1);
  out.Append(path);
}

// The project directory cut before its second-to-last '/' (the whole text
// when there is none).
RootStr CutTwoLevels(const RootStr& path) {
  // For "c:/a/b/c" the last slash is at index 6 and the one before it at 4, which leaves "c:/a".
  const int32_t last = path.FindLastChar('/');
  if (last == RootStr::npos || last <= 0) return path;
  for (int32_t i = last - 1; i >= 0; --i) {
    if (path[i] == '/') return path.Left(i);
  }
  return path;
}

RootStr ForwardSlashes(const char* text) {
  RootStr result(text ? text : "");
  for (int32_t i = 0; i < result.Length(); ++i) {
    if (result[i] == '\\') result[i] = '/';
  }
  return result;
}

void DropTrailingSlash(RootStr& path) {
  // Removes one slash at most and leaves "/" whole, since an empty text would mean something else.
  if (path.Length() > 1 && path[path.Length() - 1] == '/') path = path.Left(path.Length() - 1);
}

// The key and the normalised form of an archive name: lower case, '\' as '/'.
// False when the name does not fit the buffer.
bool NormaliseName(const char* name, int32_t length, char* out, int32_t capacity) {
  // Needs length + 1 bytes in out. Stored names and looked-up names must both pass through here
  // before hashing, or their keys differ: "Maps\A.txt" and "maps/a.txt" meet as the same text.
  if (length >= capacity) return false;
  for (int32_t i = 0; i < length; ++i) out[i] = name[i] == '\\' ? '/' : FoldCase(name[i]);
  out[length] = 0;
  return true;
}

uint32_t ReadU16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

// Put together byte by byte because zip fields are little-endian and may start at odd addresses.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadAt(HANDLE file, int64_t offset, void* out, DWORD count) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  if (!SetFilePointerEx(file, move, nullptr, FILE_BEGIN)) return false;
  DWORD got = 0;
  // A short read counts as failure, so callers never look at a partly filled record.
  return ReadFile(file, out, count, &got, nullptr) && got == count;
}

// Also cleans up a half-built slot, as DeleteObject accepts null. It does not touch archiveCount;
// the caller keeps that in step.
void ReleaseSlot(ArchiveSlot& slot) {
  DeleteObject(slot.file);
  DeleteObject(slot.entries);
  DeleteObject(slot.collisions);
  slot.file = nullptr;
  slot.entries = nullptr;
  slot.collisions = nullptr;
  slot.path = "";
}

// Enters one entry into the slot's map; a different name with the same key
// sends both to the collision list, the same name twice keeps the first.
bool AddEntry(ArchiveSlot& slot, const uint8_t* directory, uint32_t key, const char* name, int32_t nameAt,
              int32_t nameLength, const ArchiveEntry& entry) {
  StoredEntry* existing = slot.entries->FindValue(key);
  if (!existing) {
    StoredEntry stored = {entry, nameAt, nameLength, false};
    return slot.entries->InsertOrAssign(key, stored);
  }
  if (!existing->collided) {
    // The map stores no names, so the first entry's name is taken from the central directory again
    // to see whether this is a duplicate or a real key collision.
    char other[kPathCapacity];
    if (!NormaliseName(reinterpret_cast<const char*>(directory) + existing->nameAt, existing->nameLength, other,
                       kPathCapacity)) {
      return false;
    }
    if (strcmp(other, name) == 0) {
      FormLogLine("Zip <%s>: '%s' is stored twice; the first is used\n", slot.path.CStr(), name);
      return true;
    }
    // The first entry is copied to the list before its map entry is marked, because lookups of a
    // marked key search the list alone. The map entry stays as the marker.
    CollidingName first;
    first.key = key;
    first.name = other;
    first.entry = existing->entry;
    if (!slot.collisions->PushBack(first)) return false;
    existing->collided = true;
  } else {
    // The key is already marked; a third name is only checked against the list and added there.
    for (const CollidingName& known : *slot.collisions) {
      if (known.key == key && strcmp(known.name.CStr(), name) == 0) {
        FormLogLine("Zip <%s>: '%s' is stored twice; the first is used\n", slot.path.CStr(), name);
        return true;
      }
    }
  }
  CollidingName added;
  added.key = key;
  added.name = name;
  added.entry = entry;
  return slot.collisions->PushBack(added);
}

// Reads the end record and the central directory of the open archive file
// and fills the slot's map. False for anything that is no valid archive.
bool ReadArchiveDirectory(ArchiveSlot& slot, HANDLE file) {
  const char* path = slot.path.CStr();
  LARGE_INTEGER fileSize;
  // Offsets and sizes are kept as int32_t, which sets the upper limit of 0x7FFFFFFF bytes. Below
  // 22 bytes there is no room even for the end record of an empty archive.
  if (!GetFileSizeEx(file, &fileSize) || fileSize.QuadPart < kEndRecordSize || fileSize.QuadPart > 0x7FFFFFFF) {
    FormLogLine("Zip <%s>: size not supported\n", path);
    return false;
  }
  const int64_t size = fileSize.QuadPart;
  uint8_t end[kEndRecordSize];
  // The end record is expected to be exactly the last 22 bytes; no search backwards is made.
  if (!ReadAt(file, size - kEndRecordSize, end, kEndRecordSize) || ReadU32(end) != kEndRecordSignature) {
    FormLogLine("Zip <%s>: no end record in the last %d bytes (archive comments are not supported)\n", path,
                kEndRecordSize);
    return false;
  }
  const uint32_t count = ReadU16(end + 10);
  const int64_t directorySize = ReadU32(end + 12);
  const int64_t directoryOffset = ReadU32(end + 16);
  // The directory must end before the end record, and it must have room for the promised number of
  // entries: 3 entries need at least 138 bytes. The sums are 64-bit, so large 32-bit fields cannot
  // wrap round and pass.
  if (directoryOffset + directorySize > size - kEndRecordSize ||
      directorySize < static_cast<int64_t>(count) * kCentralEntrySize) {
    FormLogLine("Zip <%s>: central directory outside the file\n", path);
    return false;
  }

  uint8_t* directory = nullptr;
  // An archive without entries has no directory block. The check above then guarantees a count of
  // 0, so the loop below does not touch the null pointer.
  if (directorySize > 0) {
    directory = static_cast<uint8_t*>(TrackedAllocMayFail(kFileSystemCategory, __FILE__, __LINE__,
                                                          ALLOCATOR_DEFAULT, static_cast<int32_t>(directorySize)));
    if (!directory) {
      FormLogLine("Zip <%s>: no memory for the central directory\n", path);
      return false;
    }
    if (!ReadAt(file, directoryOffset, directory, static_cast<DWORD>(directorySize))) {
      FreeMem(directory);
      FormLogLine("Zip <%s>: central directory cannot be read\n", path);
      return false;
    }
  }

  bool valid = true;
  int64_t at = 0;
  for (uint32_t i = 0; i < count && valid; ++i) {
    const uint8_t* record = directory + at;
    // The size test comes first, so the signature is read only from bytes inside the block.
    if (at + kCentralEntrySize > directorySize || ReadU32(record) != kCentralEntrySignature) {
      valid = false;
      break;
    }
    const uint32_t flags = ReadU16(record + 8);
    const uint32_t method = ReadU16(record + 10);
    const int64_t packedSize = ReadU32(record + 20);
    const int64_t entrySize = ReadU32(record + 24);
    const int32_t nameLength = static_cast<int32_t>(ReadU16(record + 28));
    const int64_t extraLength = ReadU16(record + 30);
    const int64_t commentLength = ReadU16(record + 32);
    const int64_t localOffset = ReadU32(record + 42);
    // The next record starts after the fixed part and three variable fields: a record at 0 with a
    // name of 10 and an extra field of 4 bytes is followed by one at 60.
    const int64_t next = at + kCentralEntrySize + nameLength + extraLength + commentLength;
    if (next > directorySize) {
      valid = false;
      break;
    }
    const int32_t nameAt = static_cast<int32_t>(at + kCentralEntrySize);
    const char* rawName = reinterpret_cast<const char*>(directory) + nameAt;
    // Advanced before the checks that skip an entry, so that each continue goes on with the
    // following record.
    at = next;

    char name[kPathCapacity];
    // Names ending in a slash are folders and carry no data. The empty name is tested first
    // because the other two tests index nameLength - 1.
    if (nameLength == 0 || rawName[nameLength - 1] == '/' || rawName[nameLength - 1] == '\\') continue;
    if (!NormaliseName(rawName, nameLength, name, kPathCapacity)) {
      FormLogLine("Zip <%s>: entry %u has a name too long\n", path, i);
      continue;
    }
    // Entries are later served as plain byte ranges of the archive file, so only unencrypted data
    // (flag bit 0 clear) stored without compression (method 0) can be used. Others are skipped and
    // the mount goes on.
    if ((flags & 1u) != 0 || method != 0 || packedSize != entrySize) {
      FormLogLine("Zip <%s>: '%s' is compressed or encrypted; only stored entries are served\n", path, name);
      continue;
    }
    // The data follows the local header, whose name and extra lengths may
    // differ from the central directory's.
    uint8_t local[kLocalHeaderSize];
    int64_t dataOffset = -1;
    // For a local header at 0 with a name of 10 and an extra field of 4 bytes, the data starts at
    // 44. A header that does not check out leaves dataOffset at -1 and the entry is skipped.
    if (localOffset + kLocalHeaderSize <= directoryOffset && ReadAt(file, localOffset, local, kLocalHeaderSize) &&
        ReadU32(local) == kLocalHeaderSignature) {
      dataOffset = localOffset + kLocalHeaderSize + ReadU16(local + 26) + ReadU16(local + 28);
    }
    // Data must end before the central directory. Together with the limit on the file size this
    // lets both values fit int32_t below.
    if (dataOffset < 0 || dataOffset + entrySize > directoryOffset) {
      FormLogLine("Zip <%s>: '%s' lies outside the file\n", path, name);
      continue;
    }
    const ArchiveEntry entry = {static_cast<int32_t>(dataOffset), static_cast<int32_t>(entrySize)};
    // Unlike an unusable entry, which is only skipped, a failure here ends the loop and makes the
    // whole mount fail.
    if (!AddEntry(slot, directory, Crc32Bytes(name, nameLength), name, nameAt, nameLength, entry)) {
      FormLogLine("Zip <%s>: no memory for the entry '%s'\n", path, name);
      valid = false;
    }
  }
  if (!valid) FormLogLine("Zip <%s>: central directory is damaged\n", path);
  if (directory) FreeMem(directory);
  return valid;
}

// entry may be null when only existence matters. For a marked key the full name decides, and a
// name that is not in the list is not found.
bool FindInSlot(const ArchiveSlot& slot, uint32_t key, const char* name, ArchiveEntry* entry) {
  const StoredEntry* stored = slot.entries ? slot.entries->FindValue(key) : nullptr;
  if (!stored) return false;
  if (!stored->collided) {
    if (entry) *entry = stored->entry;
    return true;
  }
  for (const CollidingName& known : *slot.collisions) {
    if (known.key == key && strcmp(known.name.CStr(), name) == 0) {
      if (entry) *entry = known.entry;
      return true;
    }
  }
  return false;
}

// Attributes of a host path; false when it cannot be read.
bool HostAttributes(const char* hostPath, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return GetFileAttributesExA(hostPath, GetFileExInfoStandard, data) != FALSE;
}

int64_t SecondsSince1970(const FILETIME& time) {
  const int64_t units =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // File times count 100-ns units, ten million to the second: 116444736010000000 gives 1.
  return (units - kFileTimeTo1970) / 10000000LL;
}

// A copied file usually gets a new creation time but keeps its old write time, so the later of the
// two shows when it arrived.
int64_t LaterTime(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  const int64_t created = SecondsSince1970(data.ftCreationTime);
  const int64_t written = SecondsSince1970(data.ftLastWriteTime);
  return created > written ? created : written;
}

bool HostIsFile(const char* hostPath) {
  const DWORD attributes = GetFileAttributesA(hostPath);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool HostIsDirectory(const char* hostPath) {
  const DWORD attributes = GetFileAttributesA(hostPath);
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so a missing path must
  // be ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The mapped path looked up in the archives, with the slot.
bool FindMappedInArchives(const Str& mapped, ArchiveEntry* entry, int* slot) {
  return State().archiveCount > 0 && FindInArchives(mapped.CStr(), entry, slot);
}

bool MountOne(const char* path) {
  if (!FileExistsOnDisk(path)) return false;
  return MountArchive(path);
}

}  // namespace

// ---------------------------------------------------------------- roots

void SetDirectoryNames() {
  FileLayerLock hold;
  State().engineDirName = "/data/engine";
  State().buildDirName = "/build_dir";
}

void InitDirectoryRoots(const char* projectDir, const char* engineDir, const char* pcName, const char* buildDir) {
  FileLayerLock hold;
  FileSystemState& state = State();
  RootStr project = ForwardSlashes(projectDir);
  RootStr engine = ForwardSlashes(engineDir);
  RootStr build = ForwardSlashes(buildDir);
  state.pcName = pcName ? pcName : "";

  // The engine directory is settled first because the others can be derived from it.
  // "d:/net/users/game/data/engine" with no project given leads to the project "d:/net/users/game"
  // and the share directory "d:/net". The text "exe" stands for the folder of the running program.
  if (engine.IsEmpty()) {
    char current[kPathCapacity];
    const DWORD length = GetCurrentDirectoryA(kPathCapacity, current);
    engine = length > 0 && length < static_cast<DWORD>(kPathCapacity) ? ForwardSlashes(current) : RootStr();
  } else if (engine == "exe") {
    engine = GetExecutableDirectory();
  }
  if (project.IsEmpty()) project = CutTwoLevels(engine);
  DropTrailingSlash(engine);
  DropTrailingSlash(project);
  if (build.IsEmpty()) build = engine;
  DropTrailingSlash(build);

  state.engineDir = engine;
  state.projectDir = project;
  state.shareDir = CutTwoLevels(project);
  state.buildDir = build;
  state.rootsSet = true;

  // A second call replaces the mappings of the first.
  for (int i = state.mappings.Count() - 1; i >= 0; --i) {
    const RootStr& source = state.mappings[i].source;
    if (source == state.engineDirName || source == state.buildDirName) state.mappings.Erase(i);
  }
  // A directory equal to its engine name needs no mapping, as the prefix would be replaced by
  // itself.
  if (!(state.engineDir == state.engineDirName)) {
    AddDirectoryMapping(state.engineDirName.CStr(), state.engineDir.CStr());
  }
  if (!(state.buildDir == state.buildDirName)) {
    AddDirectoryMapping(state.buildDirName.CStr(), state.buildDir.CStr());
  }
}

// Files still open inside an archive lose their source: GetArchiveFile returns null for their
// slot. They should be gone before new archives are mounted, since a slot number then refers to
// whichever archive takes it next. The engine and build directory names are kept.
void ResetFileSystem() {
  FileLayerLock hold;
  FileSystemState& state = State();
  for (int i = 0; i < state.archiveCount; ++i) ReleaseSlot(state.slots[i]);
  state.archiveCount = 0;
  state.mappings.Clear();
  state.projectDir = "";
  state.engineDir = "";
  state.shareDir = "";
  state.buildDir = "";
  state.pcName = "";
  state.rootsSet = false;
}

Str GetProjectDirectory() {
  FileLayerLock hold;
  char current[kPathCapacity];
  return Str(ProjectDirectory(current));
}

// Empty until InitDirectoryRoots has run; unlike the project directory it has no fallback to the
// current directory.
Str GetEngineDirectory() {
  FileLayerLock hold;
  return Str(State().engineDir);
}

Str GetBuildDirectory() {
  FileLayerLock hold;
  return Str(State().buildDir);
}

Str GetShareDirectory() {
  FileLayerLock hold;
  return Str(State().shareDir);
}

Str GetPcName() {
  FileLayerLock hold;
  return Str(State().pcName);
}

Str GetExecutableDirectory() {
  char path[kPathCapacity];
  const DWORD length = GetModuleFileNameA(nullptr, path, kPathCapacity);
  if (length == 0 || length >= static_cast<DWORD>(kPathCapacity)) return Str();
  // "C:\game\bin\tool.exe" gives "C:/game/bin". A path that does not fit the buffer gives an empty
  // text.
  Str text = ForwardSlashes(path);
  const int32_t slash = text.FindLastChar('/');
  return slash != Str::npos && slash > 0 ? text.Left(slash) : text;
}

bool AddDirectoryMapping(const char* source, const char* target) {
  if (!source || !target || !source[0] || !target[0]) {
    FormLogLine("AddDirectoryMapping: empty source or target\n");
    return false;
  }
  FileLayerLock hold;
  FileSystemState& state = State();
  DirectoryMapping mapping;
  mapping.source = source;
  mapping.shareTarget = target[0] == '$';
  if (mapping.shareTarget) {
    // The share directory is copied in now, so it must be set before such a mapping is added and
    // later changes do not reach it. Nothing is put between the parts: with "d:/net", "$/textures"
    // becomes "d:/net/textures".
    mapping.target = state.shareDir;
    mapping.target += target + 1;
  } else {
    mapping.target = target;
  }
  DropTrailingSlash(mapping.source);
  DropTrailingSlash(mapping.target);
  // The target can be empty here although the argument was not, for instance "$" with no share
  // directory set.
  if (mapping.source.IsEmpty() || mapping.target.IsEmpty() || !state.mappings.PushBack(mapping)) {
    FormLogLine("AddDirectoryMapping: cannot add '%s'\n", source);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- path texts

Str MapDirectory(const char* path) {
  if (!path) return Str();
  FileLayerLock hold;
  char out[kPathCapacity];
  PathBuilder builder(out, kPathCapacity);
  MapInto(path, builder);
  if (!builder.Fits()) {
    FormLogLine("MapDirectory: path too long '%s'\n", path);
    return Str();
  }
  return Str(out, builder.Length());
}

// The second half of the path rule, without mappings. It is meant to be applied once, since a
// finished path that IsHostPath does not recognise would get the project directory in front again.
Str MakeAbsolutePath(const char* path) {
  FileLayerLock hold;
  char out[kPathCapacity];
  PathBuilder builder(out, kPathCapacity);
  MakeAbsoluteInto(path ? path : "", builder);
  if (!builder.Fits()) {
    FormLogLine("MakeAbsolutePath: path too long '%s'\n", path);
    return Str();
  }
  return Str(out, builder.Length());
}

bool ResolveFilePathInto(const char* path, char* out, int32_t outSize) {
  if (!out || outSize <= 0) return false;
  // Set at once so that each later failure leaves an empty text in out; PathBuilder keeps to this
  // when the result does not fit.
  out[0] = 0;
  if (!path) return false;
  FileLayerLock hold;
  // Mapping and the project directory are applied in two steps because the second one must judge
  // the path as it is after mapping.
  char mapped[kPathCapacity];
  PathBuilder mapper(mapped, kPathCapacity);
  MapInto(path, mapper);
  if (!mapper.Fits()) return false;
  PathBuilder builder(out, outSize);
  MakeAbsoluteInto(mapped, builder);
  return builder.Fits();
}

Str ResolveFilePath(const char* path) {
  char out[kPathCapacity];
  if (!ResolveFilePathInto(path, out, kPathCapacity)) {
    if (path) FormLogLine("ResolveFilePath: path too long '%s'\n", path);
    return Str();
  }
  return Str(out);
}

Str MakeProjectRelativePath(const char* path) {
  Str result(path ? path : "");
  for (int32_t i = 0; i < result.Length(); ++i) {
    if (result[i] == '\\') result[i] = '/';
  }
  FileLayerLock hold;
  char current[kPathCapacity];
  const char* projectDir = ProjectDirectory(current);
  const int32_t length = static_cast<int32_t>(strlen(projectDir));
  // Settled before the loop so that result[i] stays within the text.
  if (length == 0 || length > result.Length()) return result;
  for (int32_t i = 0; i < length; ++i) {
    if (FoldCase(result[i]) != FoldCase(projectDir[i])) return result;
  }
  // The separator stays, which makes the rest an engine path again: below "c:/game",
  // "C:\Game\maps\a.txt" becomes "/maps/a.txt".
  return result.Mid(length, result.Length() - length);
}

Str PathFileName(const char* path) {
  if (!path) return Str();
  const char* slash = strrchr(path, '/');
  return Str(slash ? slash + 1 : path);
}

Str PathDirectory(const char* path) {
  if (!path) return Str();
  const char* slash = strrchr(path, '/');
  // The slash is kept, so a file name can be appended directly: "maps/a.txt" gives "maps/".
  return slash ? Str(path, static_cast<int32_t>(slash - path + 1)) : Str(path);
}

Str PathWithoutExtension(const char* path) {
  if (!path) return Str();
  const char* dot = strrchr(path, '.');
  return dot ? Str(path, static_cast<int32_t>(dot - path)) : Str(path);
}

Str PathExtension(const char* path) {
  if (!path) return Str();
  const char* dot = strrchr(path, '.');
  return Str(dot ? dot + 1 : "");
}

// ---------------------------------------------------------------- file operations

bool FileExists(const char* path) {
  if (!path || !path[0]) return false;
  FileLayerLock hold;
  // Mapped once and used for both lookups; an archive entry is found before a file on disk.
  Str mapped = MapDirectory(path);
  if (FindMappedInArchives(mapped, nullptr, nullptr)) return true;
  return FileExistsOnDisk(mapped.CStr());
}

// Ignores archives and applies no mappings, so the caller passes a path that is already mapped.
bool FileExistsOnDisk(const char* path) {
  if (!path || !path[0]) return false;
  FileLayerLock hold;
  return HostIsFile(MakeAbsolutePath(path).CStr());
}

bool DirectoryExists(const char* path) {
  if (!path) return false;
  FileLayerLock hold;
  // Looks at the disk only; folders that exist solely inside archives are not found. An empty path
  // asks about the project directory.
  return HostIsDirectory(ResolveFilePath(path).CStr());
}

int64_t GetFileModificationTime(const char* path) {
  if (!path || !path[0]) return -1;
  FileLayerLock hold;
  Str mapped = MapDirectory(path);
  int slot = -1;
  // A file inside an archive has no time of its own here; the time of the archive file stands in
  // for it.
  Str host = FindMappedInArchives(mapped, nullptr, &slot) ? Str(State().slots[slot].path)
                                                          : MakeAbsolutePath(mapped.CStr());
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!HostAttributes(host.CStr(), &data)) return -1;
  return LaterTime(data);
}

int64_t GetFileLength(const char* path) {
  if (!path || !path[0]) return -1;
  FileLayerLock hold;
  Str mapped = MapDirectory(path);
  ArchiveEntry entry;
  // The size of the stored entry, not of the archive that holds it.
  if (FindMappedInArchives(mapped, &entry, nullptr)) return entry.size;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!HostAttributes(MakeAbsolutePath(mapped.CStr()).CStr(), &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool IsFileReadOnly(const char* path) {
  FileLayerLock hold;
  if (!FileExists(path)) return false;
  Str mapped = MapDirectory(path);
  // Archives are served for reading only, so their files count as read-only whatever the
  // attributes of the archive file are.
  if (FindMappedInArchives(mapped, nullptr, nullptr)) return true;
  const DWORD attributes = GetFileAttributesA(MakeAbsolutePath(mapped.CStr()).CStr());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ListDirectory(const char* path, vec<Str>& names) {
  if (!path) return false;
  FileLayerLock hold;
  Str absolute = ResolveFilePath(path);
  if (absolute.IsEmpty() || absolute[absolute.Length() - 1] != '/') {
    FormLogLine("ListDirectory: '%s' must end with '/'\n", path);
    return false;
  }
  if (!HostIsDirectory(absolute.CStr())) return false;
  // On Windows "*.*" also matches names without a dot. Folders are listed too, and so are "." and
  // ".." where the system reports them. Names are appended to what the caller's list already
  // holds.
  Str pattern(absolute, "*.*");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.CStr(), &found);
  // Finding no match is a successful, empty listing; any other error is a failure.
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  do {
    if (!names.PushBack(Str(found.cFileName))) {
      ok = false;
      break;
    }
  } while (FindNextFileA(search, &found));
  // The loop also ends when FindNextFileA fails, and only the error code tells that from the
  // normal end. It is read before FindClose, which could change it.
  if (ok && GetLastError() != ERROR_NO_MORE_FILES) ok = false;
  FindClose(search);
  return ok;
}

// Creates the last level only, so the parent must exist; CreateDirectoryTree creates the levels
// above as well. A directory that is already there counts as success.
bool MakeDirectory(const char* path, bool ignoreFailure) {
  if (!path) return ignoreFailure;
  FileLayerLock hold;
  Str absolute = ResolveFilePath(path);
  if (HostIsDirectory(absolute.CStr())) return true;
  return CreateDirectoryA(absolute.CStr(), nullptr) != FALSE || ignoreFailure;
}

bool CreateDirectoryTree(const char* path, bool ignoreFailure) {
  if (!path || !path[0]) return true;
  FileLayerLock hold;
  Str absolute = MakeAbsolutePath(path);
  if (HostIsDirectory(absolute.CStr())) return true;
  Str trimmed(path);
  const char last = trimmed[trimmed.Length() - 1];
  if (last == '/' || last == '\\') trimmed = trimmed.Left(trimmed.Length() - 1);
  int32_t separator = -1;
  for (int32_t i = trimmed.Length() - 1; i >= 0; --i) {
    if (trimmed[i] == '/' || trimmed[i] == '\\') {
      separator = i;
      break;
    }
  }
  // The parents are created first. For "a/b/c" this calls itself with "a/b/" and then "a/", and
  // the directories are made on the way back: a, b, c. The shorter path keeps its slash, which the
  // next call trims.
  if (separator >= 0 && !CreateDirectoryTree(trimmed.Left(separator + 1).CStr(), ignoreFailure)) return false;
  // Happens for "/" alone, where nothing is left to create; it ends the recursion.
  if (trimmed.IsEmpty()) return true;
  absolute = MakeAbsolutePath(trimmed.CStr());
  if (HostIsDirectory(absolute.CStr())) return true;
  return CreateDirectoryA(absolute.CStr(), nullptr) != FALSE || ignoreFailure;
}

bool RemoveDirectoryPath(const char* path) {
  if (!path) return false;
  FileLayerLock hold;
  Str absolute = ResolveFilePath(path);
  if (absolute.Length() > 1 && absolute[absolute.Length() - 1] == '/') absolute = absolute.Left(absolute.Length() - 1);
  // The system removes only empty directories, so one that still has content gives false.
  return RemoveDirectoryA(absolute.CStr()) != FALSE;
}

bool RemoveFile(const char* path) {
  if (!path || !path[0]) return false;
  FileLayerLock hold;
  // Works on the disk alone; a file of the same name in a mounted archive stays visible to
  // FileExists.
  return DeleteFileA(ResolveFilePath(path).CStr()) != FALSE;
}

bool RenameFile(const char* path, const char* newPath) {
  if (!path || !newPath || !path[0] || !newPath[0]) return false;
  FileLayerLock hold;
  // MoveFileA fails when the new name is already taken; ReplaceFileWith is the variant that
  // overwrites.
  return MoveFileA(ResolveFilePath(path).CStr(), ResolveFilePath(newPath).CStr()) != FALSE;
}

// Moves path onto newPath, so the previous content of newPath is lost and path no longer exists
// afterwards.
bool ReplaceFileWith(const char* path, const char* newPath) {
  if (!path || !newPath || !path[0] || !newPath[0]) return false;
  FileLayerLock hold;
  return MoveFileExA(ResolveFilePath(path).CStr(), ResolveFilePath(newPath).CStr(), MOVEFILE_REPLACE_EXISTING) !=
         FALSE;
}

int64_t GetFreeDiskSpace() {
  FileLayerLock hold;
  char current[kPathCapacity];
  const char* projectDir = ProjectDirectory(current);
  ULARGE_INTEGER available;
  // The first result is the space available to the calling user, which a quota can make smaller
  // than the free space of the disk.
  if (!GetDiskFreeSpaceExA(projectDir[0] ? projectDir : "/", &available, nullptr, nullptr)) return -1;
  return available.QuadPart > 0x7FFFFFFFFFFFFFFFull ? 0x7FFFFFFFFFFFFFFFll
                                                    : static_cast<int64_t>(available.QuadPart);
}

// A failed query gives -1 and therefore does not count as full.
bool IsDiskFull() { return GetFreeDiskSpace() == 0; }

// ---------------------------------------------------------------- archives

bool MountArchive(const char* path) {
  if (!path || !path[0]) return false;
  FileLayerLock hold;
  FileSystemState& state = State();
  // The host path is formed once: making it absolute again could put the
  // project directory in front a second time.
  Str absolute = MakeAbsolutePath(path);
  if (!HostIsFile(absolute.CStr())) return false;
  if (state.archiveCount >= kMaxArchives) {
    FormLogLine("Cannot mount zip <%s>: all %d slots are taken\n", absolute.CStr(), kMaxArchives);
    return false;
  }
  // The slot is filled first and counted last, at the end of the function. Until then lookups do
  // not see it, and each failure only has to release it.
  const int index = state.archiveCount;
  FormLogLine("Opening zip <%s> into slot %i", absolute.CStr(), index);
  ArchiveSlot& slot = state.slots[index];
  slot.path = absolute;
  slot.entries = NewObject<AssocMap<uint32_t, StoredEntry>>(kFileSystemCategory, ALLOCATOR_DEFAULT, false);
  slot.collisions = NewObject<vec<CollidingName>>(kFileSystemCategory, ALLOCATOR_DEFAULT);
  if (!slot.entries || !slot.collisions) {
    ReleaseSlot(slot);
    return false;
  }
  HANDLE file = CreateFileA(absolute.CStr(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // The directory is read through a plain handle of its own, closed before the lasting file object
  // is opened.
  const bool parsed = file != INVALID_HANDLE_VALUE && ReadArchiveDirectory(slot, file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // Given path and not absolute, because the FileBufferImpl constructor applies MakeAbsolutePath
  // itself.
  if (parsed) slot.file = NewObject<FileBufferImpl>(path, kFileRead | kFileBinary, true);
  if (!parsed || !slot.file || !slot.file->IsOpen()) {
    ReleaseSlot(slot);
    return false;
  }
  state.archiveCount = index + 1;
  return true;
}

void MountArchiveList(const char* list) {
  if (!list || !list[0]) return;
  FileLayerLock hold;
  const char* at = list;
  while (*at) {
    while (*at == ' ' || *at == ',') ++at;
    if (!*at) break;
    char token[kMaxArchiveToken + 1];
    int32_t length = 0;
    while (*at && *at != ' ' && *at != ',' && length < kMaxArchiveToken) token[length++] = *at++;
    token[length] = 0;
    // The result is ignored, so a missing archive does not stop the rest of the list. The named
    // archive is mounted before its companion and so comes first in lookups.
    MountOne(token);
    // The companion archive: '_' before the file name, in the same folder.
    char companion[kMaxArchiveToken + 2];
    const char* slash = strrchr(token, '/');
    const int32_t folder = slash ? static_cast<int32_t>(slash - token + 1) : 0;
    memcpy(companion, token, folder);
    companion[folder] = '_';
    // The count includes the terminator. "packs/base.zip" becomes "packs/_base.zip"; the buffer
    // has one byte more than the token's for the underscore.
    memcpy(companion + folder + 1, token + folder, length - folder + 1);
    MountOne(companion);
  }
}

bool FindInArchives(const char* path, ArchiveEntry* entry, int* slot) {
  if (!path || !path[0]) return false;
  FileLayerLock hold;
  FileSystemState& state = State();
  // Names in an archive carry no leading slash, so one is dropped: "/Maps/a.txt" is looked up as
  // "maps/a.txt".
  if (path[0] == '/' || path[0] == '\\') ++path;
  char name[kPathCapacity];
  const int32_t length = static_cast<int32_t>(strlen(path));
  if (length == 0 || !NormaliseName(path, length, name, kPathCapacity)) return false;
  const uint32_t key = Crc32Bytes(name, length);
  // The archive mounted first wins when several hold the same name. entry and slot may be null and
  // are left untouched when nothing is found.
  for (int i = 0; i < state.archiveCount; ++i) {
    if (FindInSlot(state.slots[i], key, name, entry)) {
      if (slot) *slot = i;
      return true;
    }
  }
  return false;
}

int GetMountedArchiveCount() {
  FileLayerLock hold;
  return State().archiveCount;
}

// The slot keeps ownership, so the caller must not delete the object. It is shared by the files of
// that archive; position it and read from it under one hold of the file-layer lock.
FileBufferImpl* GetArchiveFile(int slot) {
  FileLayerLock hold;
  if (slot < 0 || slot >= State().archiveCount) return nullptr;
  return State().slots[slot].file;
}

Str GetArchivePath(int slot) {
  FileLayerLock hold;
  if (slot < 0 || slot >= State().archiveCount) return Str();
  return Str(State().slots[slot].path);
}
