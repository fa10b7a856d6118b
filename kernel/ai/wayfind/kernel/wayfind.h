#pragma once
// The middleware's entry: the parameter block through which the host hands
// over its sizes and callbacks, and the procedural layer that builds and
// tears down the kernel, its worlds and entities. Every entry point that
// takes a world first makes it the current world, the one global the rest of
// the middleware reads (its OneMeter, its time manager, its services).
// Everything runs on the host's main thread.
#include <atomic>
#include <cstdint>

#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CBaseAllocator;
class CData;
class CDataReader;
class CEntity;
class CPointWrapper;
class CVector;
class CWorld;

// The definition trees: both are plain data trees; the type tells which is
// which.
class CWorldDefinition;
class CEntityDefinition;

}  // namespace Nav

namespace Wayfind {

// The host's callbacks. Files and streams are the host's handles.
typedef void* (*AllocateCallback)(uint32_t size);
typedef void* (*ReallocateCallback)(void* block, uint32_t size);
typedef void (*FreeCallback)(void* block);
typedef void (*AllocationNotifyCallback)(void* block, uint32_t size, Nav::CBaseAllocator* allocator);
typedef void (*FreeNotifyCallback)(void* block, Nav::CBaseAllocator* allocator);
typedef int (*AlignmentCallback)();
typedef float (*ElapsedTimeCallback)();
typedef void (*TimeMarkCallback)();
// True when the segment is blocked. Every yes/no visibility test of the
// middleware asks this one, with its mode, width and entity (which the
// engine's host ignores).
typedef bool (*LineOfSightCallback)(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int mode,
                                    float width, Nav::CEntity* entity);
// True when something is hit; the hit point and normal are written then.
typedef bool (*RayCastCallback)(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int mode, float width,
                                Nav::CPointWrapper* hitPoint, Nav::CVector* hitNormal);
typedef void (*ReservedCallback)();
// Colour components 0-255.
typedef void (*DebugLineCallback)(const Nav::CVector& from, const Nav::CVector& to, int red, int green, int blue);
typedef void (*DebugPointCallback)(const Nav::CVector& point, int red, int green, int blue);
typedef void* (*FileOpenCallback)(const char* path, const char* mode);
typedef int (*FileCloseCallback)(void* file);
typedef int (*FileEofCallback)(void* file);
typedef char* (*FileReadTextCallback)(char* buffer, int32_t count, void* file);
typedef uint32_t (*FileWriteCallback)(const void* buffer, uint32_t size, uint32_t count, void* file);
typedef uint32_t (*FileReadCallback)(void* buffer, uint32_t size, uint32_t count, void* file);
// Origin 0 the start, 1 the current position, 2 the end.
typedef int (*FileSeekCallback)(void* file, int32_t offset, int origin);
typedef int32_t (*FileTellCallback)(void* file);
typedef Nav::CDataReader* (*CreateDataReaderCallback)();
typedef void (*ReleaseDataReadersCallback)();
typedef void* (*StreamOpenCallback)(const char* path);
// Reads size bytes at offset into buffer; the flag becomes 1 (on the file
// thread) once the read has finished. 1 when the read was started.
typedef int (*StreamReadCallback)(void* stream, uint32_t offset, uint32_t size, void* buffer, uint32_t unused1,
                                  uint32_t unused2, std::atomic<int32_t>* done);
typedef int (*StreamCloseCallback)(void* stream);

// The 33 words the host fills. The constructor sets 1000 entities, 1 world
// and everything else to 0.
class CParamBlock : public Nav::CObject {
public:
  CParamBlock();

  uint32_t maxEntities;                          // 1
  uint32_t maxWorlds;                            // 2
  AllocateCallback allocate;                     // 3
  ReallocateCallback reallocate;                 // 4 (carried, not used)
  FreeCallback free;                             // 5
  AllocationNotifyCallback allocationNotify;     // 6
  FreeNotifyCallback freeNotify;                 // 7
  AlignmentCallback alignment;                   // 8
  int32_t allocatorListCapacity;                 // 9
  ElapsedTimeCallback elapsedTime;               // 10
  TimeMarkCallback timeMark;                     // 11
  LineOfSightCallback lineOfSight;               // 12
  RayCastCallback rayCast;                       // 13
  ReservedCallback reserved14;                   // 14-17: not copied
  ReservedCallback reserved15;
  ReservedCallback reserved16;
  ReservedCallback reserved17;
  DebugLineCallback debugLine;                   // 18
  DebugPointCallback debugPoint;                 // 19
  FileOpenCallback fileOpen;                     // 20
  FileCloseCallback fileClose;                   // 21
  FileEofCallback fileEof;                       // 22
  FileReadTextCallback fileReadText;             // 23
  FileWriteCallback fileWrite;                   // 24
  FileReadCallback fileRead;                     // 25
  FileSeekCallback fileSeek;                     // 26
  FileTellCallback fileTell;                     // 27
  CreateDataReaderCallback createDataReader;     // 28
  ReleaseDataReadersCallback releaseDataReaders; // 29
  StreamOpenCallback streamOpen;                 // 30
  StreamReadCallback streamRead;                 // 31
  StreamCloseCallback streamClose;               // 32
  uint32_t reserved33;                           // 33: copied, not used
};

// Copies the block and builds the kernel; false when it was already built
// (only the copies of the block and the basic allocator are renewed then).
bool Initialise(const CParamBlock& block);
// Destroys every world and entity, releases the host's data readers and
// the allocators' lists; the kernel can be initialised again.
bool Terminate();
bool IsInitialised();

// A new definition read from the file (a host handle) by the host's current
// reader, returned even when the read failed (the world creation then
// fails on missing keys). Null only without memory.
Nav::CWorldDefinition* LoadWorldDefinition(void* file);
// Null when the kernel is not initialised, the world list is full or
// missing, or the world's Init fails. A pool size above 0, while no pool
// exists, makes a pool of that size the current allocator; it serves
// everything the middleware makes from then on and stays until Terminate.
Nav::CWorld* CreateWorld(Nav::CWorldDefinition* definition, uint32_t poolBytes);
bool DestroyWorld(Nav::CWorld* world);
bool DestroyData(Nav::CData* data);
void UpdateWorld(Nav::CWorld* world, float elapsedSeconds);

// A fresh definition of the named entity, its brain's agents and services
// copied in; null when a part is missing.
Nav::CEntityDefinition* GetEntityDefinition(Nav::CWorld* world, const char* name);
// An entity of the definition's "Class", owned by the current world, not in
// any world yet. A null name gives "_0", "_1", ...; a name of 1024
// characters or more gives null.
Nav::CEntity* CreateEntity(const char* name, Nav::CData* definition, int32_t userValue, void* userData);
bool AddEntityToWorld(Nav::CWorld* world, Nav::CEntity* entity);
bool RemoveEntityFromWorld(Nav::CWorld* world, Nav::CEntity* entity);
bool DestroyEntity(Nav::CEntity* entity);

typedef void (*EntityCallback)(Nav::CEntity* entity, void* data);
void AddEntityAddedCallback(Nav::CWorld* world, EntityCallback function, void* data);
void RemoveEntityAddedCallback(Nav::CWorld* world, EntityCallback function, void* data);
void AddEntityRemovedCallback(Nav::CWorld* world, EntityCallback function, void* data);
void RemoveEntityRemovedCallback(Nav::CWorld* world, EntityCallback function, void* data);

void SetCurrentWorld(Nav::CWorld* world);

}  // namespace Wayfind

namespace Nav {

// What the kernel keeps of the block: fields 1, 2, 10, 11, 3, 4, 5, 8, a
// word fixed at 1, 12, 13, four null words, 18-27 and 30-33. The middleware
// reads its sizes and callbacks from here.
struct CKernelParams {
  uint32_t maxEntities;
  uint32_t maxWorlds;
  Wayfind::ElapsedTimeCallback elapsedTime;
  Wayfind::TimeMarkCallback timeMark;
  Wayfind::AllocateCallback allocate;
  Wayfind::ReallocateCallback reallocate;
  Wayfind::FreeCallback free;
  Wayfind::AlignmentCallback alignment;
  uint32_t one;
  Wayfind::LineOfSightCallback lineOfSight;
  Wayfind::RayCastCallback rayCast;
  void* unused[4];
  Wayfind::DebugLineCallback debugLine;
  Wayfind::DebugPointCallback debugPoint;
  Wayfind::FileOpenCallback fileOpen;
  Wayfind::FileCloseCallback fileClose;
  Wayfind::FileEofCallback fileEof;
  Wayfind::FileReadTextCallback fileReadText;
  Wayfind::FileWriteCallback fileWrite;
  Wayfind::FileReadCallback fileRead;
  Wayfind::FileSeekCallback fileSeek;
  Wayfind::FileTellCallback fileTell;
  Wayfind::StreamOpenCallback streamOpen;
  Wayfind::StreamReadCallback streamRead;
  Wayfind::StreamCloseCallback streamClose;
  uint32_t reserved33;
};

const CKernelParams& GetKernelParams();
// The block copy, or null while the kernel is not initialised.
const Wayfind::CParamBlock* GetParamBlock();
CWorld* GetCurrentWorld();
// The current world's OneMeter, or 1.0 without one.
float GetOneMeter();
// The kernel's list of every live entity of every world, and its list of
// worlds (null while the kernel is not initialised or the maximum is 0).
template <class T>
class CVarList;
CVarList<CEntity*>* GetGlobalEntityList();
CVarList<CWorld*>* GetWorldList();

// The kernel's stream entry points: the host's stream callbacks, or 0 /
// null without them.
void* StreamOpen(const char* name);
int StreamRead(void* stream, uint32_t offset, uint32_t size, void* buffer, uint32_t unused1, uint32_t unused2,
               std::atomic<int32_t>* done);
int StreamClose(void* stream);

}  // namespace Nav
