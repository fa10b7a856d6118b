/*
 * Loads path data as one block of bytes and builds a middleware world from it. The bytes come from
 * the source file or from a derived stream holding a length and the data, and either way end up in
 * m_data. CreateWorld reads a definition from them, creates the world and steps it until its
 * databases are loaded. The world and the owner node may arrive in either order; entities are
 * created once both are present. The middleware is reached through one global pointer, which must
 * be set before CreateWorld can build anything.
 */
#include "kernel/assets/ai/aiasset.h"

#include <cstring>

#include "kernel/scenegraph/frameclock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/logsink.h"

AssetType* AIAsset::s_type = nullptr;

namespace {

AIMiddlewareWorlds* g_aiMiddlewareWorlds = nullptr;

// Bytes read at a time from a stream that does not know its length.
const int32_t kAIPathDataPiece = 1 << 16;

// The step the loading loop advances the world by.
const float kAIWorldLoadStep = 0.0167f;

// Remembered apart from the middleware, so that worlds installed later through
// SetAIMiddlewareWorlds get the same setting.
bool g_aiPacedByFrames = false;

// How long a step may wait for the reads in flight.

// The whole of a file's bytes in memory of the asset allocator; null (and a
// size of 0) when it cannot be read.
uint8_t* ReadAIPathDataFile(const char* path, int32_t* size) {
  *size = 0;
  FileBuffer file(path, kFileRead | kFileBinary);
  if (!file.IsOpen()) return nullptr;
  const int32_t length = file.MeasureSize();
  if (length < 0) return nullptr;
  // An empty file still gets one byte, so a null result means failure and never just a length of
  // 0.
  uint8_t* bytes = static_cast<uint8_t*>(TrackedAllocMayFail(kAIPathDataMemoryCategory, __FILE__, __LINE__,
                                                             GetAssetAllocatorId(), length > 0 ? length : 1));
  if (!bytes) return nullptr;
  if (length > 0 && file.Read(bytes, length) != length) {
    FreeMem(bytes);
    return nullptr;
  }
  *size = length;
  return bytes;
}

}  // namespace

AIMiddlewareWorlds* GetAIMiddlewareWorlds() { return g_aiMiddlewareWorlds; }

// Returns the previous pointer so that a caller can put it back. Passing null removes the
// middleware.
AIMiddlewareWorlds* SetAIMiddlewareWorlds(AIMiddlewareWorlds* worlds) {
  AIMiddlewareWorlds* previous = g_aiMiddlewareWorlds;
  g_aiMiddlewareWorlds = worlds;
  if (worlds) worlds->SetReadsLandWithin(g_aiPacedByFrames ? AIAsset::kPacedReadSeconds : 0.0f);
  return previous;
}

AIAsset::AIAsset(AssetType* type)
    : Asset(type), m_worldNode(nullptr), m_world(nullptr), m_worldDefinition(nullptr), m_data(nullptr) {}

AIAsset::~AIAsset() {
  ReleaseWorld();
  delete m_data;
}

// Takes over the bytes: neither LoadSource nor ReadDerived frees them after this call. An existing
// world is not rebuilt; that takes a call to CreateWorld.
void AIAsset::SetData(uint8_t* bytes, int32_t size) {
  delete m_data;
  m_data = new MemoryStreamBuffer(bytes, static_cast<uint32_t>(size), true);
}

bool AIAsset::LoadSource(StreamBuffer&) {
  const Str path = GetFullFilePath();
  int32_t size = 0;
  uint8_t* bytes = ReadAIPathDataFile(path.CStr(), &size);
  if (!bytes) {
    FormLogLine("[AIAsset] %s cannot be read\n", path.CStr());
    return false;
  }
  SetData(bytes, size);
  return true;
}

void AIAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  const Str path = GetFullFilePath();
  int32_t size = 0;
  uint8_t* bytes = ReadAIPathDataFile(path.CStr(), &size);
  // The length goes first because ReadDerived needs it before the bytes. If the file cannot be
  // read, the length is 0 and no bytes follow.
  writer.WriteInt32(size);
  if (bytes && size > 0) writer.GetStream()->Write(bytes, size);
  FreeMem(bytes);
}

bool AIAsset::ReadDerived(StreamBuffer& stream) {
  const int32_t size = stream.ReadInt32();
  const int64_t left = stream.GetBytesLeft();
  // A negative count of bytes left means the stream does not know its length, so the size can be
  // compared only when left is 0 or more.
  if (stream.HasError() || size < 0 || (left >= 0 && size > left)) {
    FormLogLine("[AIAsset] %s: a path-data size of %d does not fit the data\n", GetAssetName(), size);
    return false;
  }
  // A stream that does not know its length (a zlib stream) is read in
  // pieces, so that a damaged size cannot ask for memory the data lacks.
  const int32_t first = left >= 0 ? size : (size < kAIPathDataPiece ? size : kAIPathDataPiece);
  uint8_t* bytes = static_cast<uint8_t*>(
      TrackedAllocMayFail(kAIPathDataMemoryCategory, __FILE__, __LINE__, GetAssetAllocatorId(), first > 0 ? first : 1));
  int32_t have = 0;
  int32_t room = first;
  while (bytes && have < size) {
    if (have == room) {
      // Doubles the room but stops at size. For 200000 bytes it goes 65536, 131072, 200000.
      // Doubling happens only when at least room bytes are still missing, so room * 2 cannot
      // exceed size or overflow.
      room = size - room < room ? size : room * 2;
      uint8_t* grown = static_cast<uint8_t*>(
          TrackedAllocMayFail(kAIPathDataMemoryCategory, __FILE__, __LINE__, GetAssetAllocatorId(), room));
      if (grown) std::memcpy(grown, bytes, static_cast<size_t>(have));
      // The old block is freed even when the larger one could not be allocated; bytes is then null
      // and the check after the loop reports failure.
      FreeMem(bytes);
      bytes = grown;
      if (!bytes) break;
    }
    const int32_t got = stream.Read(bytes + have, room - have);
    if (got <= 0) break;
    have += got;
  }
  if (!bytes || have < size) {
    FreeMem(bytes);
    FormLogLine("[AIAsset] %s: the path data ends after %d of %d bytes\n", GetAssetName(), have, size);
    return false;
  }
  SetData(bytes, size);
  return true;
}

// Steps m_world until no database is loading. One failed database ends the wait at once, and so
// does reaching kMaxLoadingSteps; both return false, and the caller then destroys the world.
bool AIAsset::WaitForDatabases(AIMiddlewareWorlds* worlds) {
  const int count = worlds->GetHierarchicalDatabaseCount(m_world);
  for (int step = 0; step < kMaxLoadingSteps; ++step) {
    worlds->StepWorld(m_world, kAIWorldLoadStep);
    bool loading = false;
    for (int i = 0; i < count; ++i) {
      if (worlds->GetHierarchicalDatabaseState(m_world, i) == kAIDatabaseFailed) return false;
      if (worlds->IsHierarchicalDatabaseLoading(m_world, i)) loading = true;
    }
    if (!loading) return true;
    // Without this the steps could run out before the reading thread has
    // had a chance to deliver anything.
    worlds->AwaitStreams(kAIWorldLoadStep);
  }
  FormLogLine("[AIAsset] %s: the path databases still load after %d steps\n", GetAssetName(), kMaxLoadingSteps);
  return false;
}

void AIAsset::CreateWorld() {
  ReleaseWorld();
  AIMiddlewareWorlds* worlds = g_aiMiddlewareWorlds;
  if (!m_data) {
    FormWarning("AIAsset", "Error creating AI world as the specified PathData asset couldn't be found (%s)",
                GetFullFilePath().CStr());
    return;
  }
  if (!worlds) return;
  // An earlier CreateWorld may have left the stream at its end, and the definition has to be read
  // from the first byte.
  m_data->SeekToStart();
  worlds->ResetCurrentWorld();
  m_worldDefinition = worlds->ReadWorldDefinition(*m_data);
  if (m_worldDefinition) m_world = worlds->CreateWorld(m_worldDefinition);
  if (m_world) {
    // A world without any hierarchical database counts as a failure and is destroyed in the else
    // branch.
    if (worlds->GetHierarchicalDatabaseCount(m_world) > 0) {
      worlds->SetEntityInfoSwitch(m_world);
      if (!WaitForDatabases(worlds)) {
        FormLogLine(
            "Hierarchical Path data could not be initialized, Check Wayfind Error log for more information, "
            "contact velmar-support@velmar.invalid\n");
        worlds->DestroyWorld(m_world);
        m_world = nullptr;
        // Leaves without attaching. The definition is kept until the next ReleaseWorld destroys
        // it.
        return;
      }
    } else {
      worlds->DestroyWorld(m_world);
      FormLogLine("AI world could not be created, contact velmar-support@velmar.invalid\n");
      m_world = nullptr;
    }
  }
  AttachWorld();
}

void AIAsset::ReleaseWorld() {
  AIMiddlewareWorlds* worlds = g_aiMiddlewareWorlds;
  if (m_worldDefinition && worlds) worlds->DestroyWorldDefinition(m_worldDefinition);
  m_worldDefinition = nullptr;
  DestroyWorld();
}

void AIAsset::DestroyWorld() {
  AIMiddlewareWorlds* worlds = g_aiMiddlewareWorlds;
  if (!m_world) return;
  // The node's entities must go while the world they were created for still exists, so this comes
  // before the world is destroyed.
  if (m_worldNode) m_worldNode->RemoveAIEntities();
  if (worlds) worlds->DestroyWorld(m_world);
  m_world = nullptr;
}

void AIAsset::SetOwnerNode(AIAssetWorldNode* node) {
  m_worldNode = node;
  AttachWorld();
}

void AIAsset::AttachWorld() {
  // Called both when a world is created and when a node is set; whichever comes second triggers
  // the creation.
  if (m_world && m_worldNode) m_worldNode->CreateAIEntities();
}

void AIAsset::UpdateWorld() {
  if (!m_world || !g_aiMiddlewareWorlds) return;
  // Advances by the frame clock's current delta, not by the fixed step used while loading.
  g_aiMiddlewareWorlds->StepWorld(m_world, GetFrameClock().currentDelta);
}

void AIAsset::SetPacedByFrames(bool paced) {
  g_aiPacedByFrames = paced;
  if (g_aiMiddlewareWorlds) g_aiMiddlewareWorlds->SetReadsLandWithin(paced ? kPacedReadSeconds : 0.0f);
}

bool AIAsset::IsPacedByFrames() { return g_aiPacedByFrames; }

Asset* AIAsset::Create(void* memory, AssetType* type) { return ConstructAsset<AIAsset>(memory, type); }

AssetType* AIAsset::Register() {
  if (s_type) return s_type;
  AssetType* type = new AssetType("aipathdata", 0, RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(AIAsset::Create);
  type->Finalize();
  type->SetHasInfoFile(false);
  type->AddSourceExtension("aipathdata");
  // Covers every platform number from PLATFORM_EDITOR to PLATFORM_PS3 inclusive, so the loop
  // depends on the order of that enumeration.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

void AIAsset::Unregister() {
  delete s_type;
  // Without this reset, Register would return the deleted type.
  s_type = nullptr;
}
