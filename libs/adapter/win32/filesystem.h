#pragma once
// The engine's file system: engine paths ("/data/...", always beginning with
// '/', relative to the project directory), the directory roots and mappings
// that turn them into host paths, zip archives whose stored files shadow disk
// files for reading, and the file operations the engine calls.
//
// Host paths on this platform also begin with '/', so one rule tells them
// apart: a path is a host path (left alone by MakeAbsolutePath) only when it
// names or lies under a host root, which is the engine directory, the build
// directory, the target of a '$' mapping, or a drive ("c:", as in "c:/x").
// Every other path is an engine path and gets the project directory in
// front. The project directory itself is no such root, since engine paths
// are relative to it: with the project directory "/data" the engine path
// "/data/x" is "/data/data/x". A mapping target without '$' is an engine path
// or a host path by the same rule ("/data/qrx/production>/data/qrx/testing"
// stays inside the project), so a mapping to another place on the host names
// a folder under the engine or build directory or begins with '$'. Until
// InitDirectoryRoots runs, the project directory is the process's current
// directory at the time of each call.
//
// Every operation that touches the disk, the mapping list or the archive
// table holds the file-layer lock (filebuffer_win32.h).
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class FileBufferImpl;

// The number of archive slots.
const int kMaxArchives = 5;

// Where a file inside an archive lies: its first byte in the archive file
// and its length.
struct ArchiveEntry {
  int32_t offset;
  int32_t size;
};

// ---- roots

// Sets the directory-name constants "/data/engine" and "/build_dir".
void SetDirectoryNames();
// Sets the roots from the option values (null or empty: option absent).
// Engine directory: engineDir; the current directory when absent; the
// executable's directory when it is "exe". Project directory: projectDir, or
// the engine directory without its last two components. Share (parent)
// directory: the project directory cut the same way. Build directory:
// buildDir or the engine directory. '\' becomes '/', a trailing '/' is
// dropped. Adds the mappings "/data/engine" -> engine directory and
// "/build_dir" -> build directory. Letter case is kept: host paths here are
// case-sensitive.
void InitDirectoryRoots(const char* projectDir, const char* engineDir, const char* pcName, const char* buildDir);
// Back to the state before InitDirectoryRoots: no roots, no mappings, no
// archives mounted (archive files closed).
void ResetFileSystem();

// The roots; empty before InitDirectoryRoots (GetProjectDirectory then gives
// the current directory).
Str GetProjectDirectory();
Str GetEngineDirectory();
Str GetBuildDirectory();
Str GetShareDirectory();
Str GetPcName();
// The folder of the running executable, without a trailing '/'.
Str GetExecutableDirectory();

// Appends a mapping: a target beginning with '$' becomes the share directory
// followed by the rest of the target; one trailing '/' is dropped from each.
// False (nothing added) for a null or empty source or target, or when
// memory runs out.
bool AddDirectoryMapping(const char* source, const char* target);

// ---- path texts

// The first mapping whose source is a prefix of the path (ASCII letters
// compared without regard to case) replaces that prefix with its target;
// without a match the path is returned as it is.
Str MapDirectory(const char* path);
// Empty: the project directory. A host path: itself. Otherwise the project
// directory followed by the path.
Str MakeAbsolutePath(const char* path);
// MakeAbsolutePath (MapDirectory (path)).
Str ResolveFilePath(const char* path);
// As ResolveFilePath, without allocating: writes the host path and its
// terminator to out. False when it does not fit (out is then empty).
bool ResolveFilePathInto(const char* path, char* out, int32_t outSize);
// '\' becomes '/'; the project directory is cut from the front when the path
// begins with it (without regard to case).
Str MakeProjectRelativePath(const char* path);

// The text after the last '/'.
Str PathFileName(const char* path);
// The text up to and including the last '/' (all of it without one).
Str PathDirectory(const char* path);
// The text before the last '.', or all of it.
Str PathWithoutExtension(const char* path);
// The text after the last '.', or empty.
Str PathExtension(const char* path);

// ---- file operations (engine paths, mapped first)

bool FileExists(const char* path);
// A host path or engine path made absolute but not mapped: a file (not a
// directory) is there.
bool FileExistsOnDisk(const char* path);
bool DirectoryExists(const char* path);
// Seconds since 1970 of the later of the creation and last-write times; for
// a file inside an archive, the archive file's. -1 when there is no such file.
int64_t GetFileModificationTime(const char* path);
// Bytes in the file (the stored size for a file inside an archive); -1 when
// there is no such file.
int64_t GetFileLength(const char* path);
// True for a file inside an archive and for a disk file nobody may write.
bool IsFileReadOnly(const char* path);
// Appends the names of the entries of a directory (path must end with '/'),
// "." and ".." included, in the order the system gives them.
bool ListDirectory(const char* path, vec<Str>& names);
// Creates one directory level; true when it existed, was made, or
// ignoreFailure is set.
bool MakeDirectory(const char* path, bool ignoreFailure);
// Creates every missing level of a host path (not mapped).
bool CreateDirectoryTree(const char* path, bool ignoreFailure);
// Removes an empty directory (a trailing '/' is dropped first).
bool RemoveDirectoryPath(const char* path);
bool RemoveFile(const char* path);
// Renames a file or directory; fails when the new name exists.
bool RenameFile(const char* path, const char* newPath);
// As RenameFile, replacing an existing newPath in one step (a reader sees
// either the old file or the new one, never a partial one).
bool ReplaceFileWith(const char* path, const char* newPath);
// Free bytes available to the caller on the project directory's volume;
// 0 when it cannot be found out.
int64_t GetFreeDiskSpace();
bool IsDiskFull();

// ---- archives

// Mounts the zip archive at path (made absolute, not mapped) into the next
// slot. Only stored (uncompressed) entries are served; compressed,
// encrypted and out-of-range entries are left out with a log line, so the
// disk file of the same name is used instead. False when the file does not
// exist, is no valid archive, or all slots are taken.
bool MountArchive(const char* path);
// Splits the text at spaces and commas (a token also ends after 255
// characters) and mounts, for each token, the archive of that name and then
// "_" + token, each when it exists.
void MountArchiveList(const char* list);
// Looks an engine path up in the mounted archives in mounting order (the
// leading '/' is dropped, letters folded to lower case, '\' read as '/').
bool FindInArchives(const char* path, ArchiveEntry* entry, int* slot);
int GetMountedArchiveCount();
// The open archive file of a slot (binary read), or null.
FileBufferImpl* GetArchiveFile(int slot);
// The archive path of a slot, or empty.
Str GetArchivePath(int slot);
