#pragma once
// The engine's side of the AI middleware: the callbacks behind the
// parameter block and the start-up step that hands them over. Memory comes
// from ALLOCATOR_WAYFIND, files are FileBuffers, streams AsyncFileBuffers
// (their reads complete on the asynchronous file thread, which only sets the
// caller's flag), ray tests go to the physics system's rigid-body scene and
// debug drawing to the immediate-mode renderer. Points arrive in the
// middleware's frame and are turned into the engine's by negating x.
#include <atomic>
#include <cstdint>

#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "libs/toolbox/vector.h"

namespace Nav {
class CDataReader;
class CEntity;
class CPointWrapper;
}  // namespace Nav

namespace WayfindSkel {

// Memory category of the middleware's blocks, its files and streams.
const int kWayfindMemoryCategory = 74;
const int kWayfindFileCategory = 70;

// Every point, direction and normal crossing between the engine and the
// middleware has x negated, the same way in both directions.
Nav::CVector ToMiddlewarePoint(const Vector& point);
Vector ToEnginePoint(const Nav::CVector& point);

// The block the engine hands over: 500 entities, 8 worlds, every callback
// below, an allocator list of 10. Returns the block.
Wayfind::CParamBlock& FillParamBlock(Wayfind::CParamBlock& block);
// The engine's AI start-up step: fills a block and initialises the kernel.
bool InitialiseAI();

// ---- memory (ksalloc)
void* Allocate(uint32_t size);
void* Reallocate(void* block, uint32_t size);
void Free(void* block);
int GetAlignment();

// ---- files (ksio): handles are StreamBuffers
// The engine's open flags for a mode text: 'r' 0x01, 'w' 0x42, 'a' 0x10,
// anything else 0; a second character 'b' adds 0x20.
uint32_t FileOpenFlags(const char* mode);
// Null for a read of a file that does not exist (nothing is created) or a
// file that could not be opened.
void* FileOpen(const char* path, const char* mode);
int FileClose(void* file);
int FileEof(void* file);
char* FileReadText(char* buffer, int32_t count, void* file);
uint32_t FileWrite(const void* buffer, uint32_t size, uint32_t count, void* file);
// Whole elements read: reads again after short reads until everything came
// or a read gives 0.
uint32_t FileRead(void* buffer, uint32_t size, uint32_t count, void* file);
// Origin 0 from the start, 1 from the current position, 2 the end (the
// offset ignored); others do nothing.
int FileSeek(void* file, int32_t offset, int origin);
int32_t FileTell(void* file);

// ---- streams (ksstream): handles are AsyncFileBuffers
void* StreamOpen(const char* path);
// Clears the flag; 0 for a null stream or when the previous request cannot
// be waited for; otherwise queues the read, whose completion stores 1 in
// the flag (release order), and returns 1.
int StreamRead(void* stream, uint32_t offset, uint32_t size, void* buffer, uint32_t unused1, uint32_t unused2,
               std::atomic<int32_t>* done);
int StreamClose(void* stream);
// Reads queued whose completion has not run yet.
int StreamReadsInFlight();
// With a limit above 0, StreamRead returns only once the read's completion
// has run (or the limit in seconds has passed): the middleware's next poll
// of the flag finds the read landed however fast the reading thread is. 0
// (the default) leaves reads to land when the thread gets to them.
void SetStreamReadsLandWithin(float seconds);
// Waits (in steps of a millisecond, up to seconds) until no read is in
// flight; true when none is.
bool AwaitStreamReads(float seconds);

// ---- data readers
// 0 selects the big-file reader, 1 the XML reader.
void SetDataReaderKind(int kind);
int GetDataReaderKind();
// The reader of the current kind, made on first request; null for another
// kind.
Nav::CDataReader* CreateDataReader();
void ReleaseDataReaders();

// ---- world queries and debug drawing
// True when a rigid body's collision node blocks the segment.
bool LineOfSight(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int mode, float width,
                 Nav::CEntity* entity);
// The closest hit, written back in the middleware's frame.
bool RayCast(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int mode, float width,
             Nav::CPointWrapper* hitPoint, Nav::CVector* hitNormal);
void DrawLine(const Nav::CVector& from, const Nav::CVector& to, int red, int green, int blue);
void DrawPoint(const Nav::CVector& point, int red, int green, int blue);

// The masks the ray tests pass: the current AI world node's
// "collisionMask" and "nodeCollisionMask" once it exists (all bits until
// then).
void SetRayCastMasks(int32_t collisionMask, int32_t nodeCollisionMask);
// Where the ray tests learn whether to draw their segments (the render
// options' ray-cast flag); null draws nothing.
typedef bool (*RayCastDebugSource)();
void SetRayCastDebugSource(RayCastDebugSource source);

}  // namespace WayfindSkel
