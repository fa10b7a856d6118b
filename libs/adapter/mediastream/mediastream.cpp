/*
 * Keeps the records of streamed multi-track sounds, saves and restores them, and ties them to the
 * players and read buffers that play them. A manager lists stream types, read buffers and players,
 * and has to exist before the types are made, because a type enters itself in that list on
 * construction. A record is either built up track by track or read back through its type's create
 * functions, the type being found by its stored id. Before a record frees its contents it goes
 * through the manager, which stops the players using it. During playback, counters in the sinks
 * and the playback show how much of the two-part buffer may be refilled.
 */
#include "libs/adapter/mediastream/mediastream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "libs/adapter/mediastream/mediastreamplayer.h"
#include "libs/adapter/mediastream/mediastreamresource.h"
#include "libs/adapter/mediastream/pcmstream.h"
#include "libs/adapter/mediastream/vorbisstream.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"

namespace {

// A size of zero or less still asks for one byte, so callers can take null to mean failure even
// for an empty request. Blocks from here are released with FreeMem.
uint8_t* AllocateBytes(int32_t size) {
  return static_cast<uint8_t*>(
      TrackedAlloc(kMediaStreamCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, size > 0 ? size : 1));
}

template <typename T>
void RemoveFirst(vec<T>& list, const T& value) {
  // A value that is not in the list leaves it unchanged. The return right after Erase matters, as
  // the index and count are stale once an element is gone.
  for (int i = 0; i < list.Count(); ++i) {
    if (list[i] == value) {
      list.Erase(i);
      return;
    }
  }
}

// Reads count bytes into bytes. A stream that does not know its size is
// read in pieces, so a count it cannot back never allocates more than one
// piece beyond what arrived.
bool ReadCounted(StreamBuffer& stream, int32_t count, vec<uint8_t>& bytes) {
  bytes.Clear();
  if (count < 0) return false;
  const int64_t left = stream.GetBytesLeft();
  // When the stream knows its size, a count larger than what is left is refused before anything is
  // allocated.
  if (left >= 0 && count > left) return false;
  // A negative byte count left means the size is unknown. A count of 150,000 is then read as
  // 65,536, 65,536 and 18,928 bytes, and the first short read ends it. On that failure bytes keeps
  // its partial contents, so callers must go by the result.
  const int32_t piece = left >= 0 ? count : 65536;
  int32_t done = 0;
  while (done < count) {
    const int32_t n = std::min(piece, count - done);
    if (!bytes.Resize(done + n)) return false;
    if (stream.Read(bytes.Data() + done, n) != n) return false;
    done += n;
  }
  return true;
}

// Copies the bytes into a block the caller owns. Null means the allocation failed; an empty list
// still gives a block.
uint8_t* TakeBytes(const vec<uint8_t>& bytes) {
  uint8_t* block = AllocateBytes(bytes.Count());
  if (block && bytes.Count() > 0) std::memcpy(block, bytes.Data(), static_cast<size_t>(bytes.Count()));
  return block;
}

}  // namespace

bool ReadMediaStreamText(StreamBuffer& stream, Str& out) {
  const int32_t length = stream.ReadInt32();
  if (stream.HasError()) return false;
  vec<uint8_t> bytes(kMediaStreamCategory, ALLOCATOR_DEFAULT);
  // The added zero ends the text inside the buffer even when the stored bytes contain none. The
  // text is assigned only after both steps succeed, so out is untouched on failure.
  if (!ReadCounted(stream, length, bytes) || !bytes.PushBack(0)) return false;
  out = Str(reinterpret_cast<const char*>(bytes.Data()));
  return true;
}

int64_t MediaTicksCeil(int64_t a, int64_t b, int64_t c) {
  if (c <= 0) return 0;
  // Wide enough for any product of two values read from a file.
  const __int128 value = (static_cast<__int128>(a) * b + c - 1) / c;
  const __int128 limit = INT64_MAX;
  // Results beyond 64 bits are clamped to plus or minus INT64_MAX, as a plain cast would drop the
  // upper bits.
  return value > limit ? INT64_MAX : (value < -limit ? -INT64_MAX : static_cast<int64_t>(value));
}

// ---- types and manager

MediaStreamType::MediaStreamType(const char* name, int trackCount, int32_t bufferSize, MediaStreamTrackCreateFn create)
    : m_name(name),
      m_id(Crc32Bytes(name, static_cast<int32_t>(std::strlen(name)))),
      m_create(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_bufferSizes(kMediaStreamCategory, ALLOCATOR_DEFAULT) {
  // Both lists grow together, one entry per track, because the track count is taken from the
  // buffer sizes while the create functions are indexed by the same track number.
  for (int i = 0; i < trackCount; ++i) {
    m_create.PushBack(create);
    m_bufferSizes.PushBack(bufferSize);
  }
  // The object hands itself over here, so it has to come from new: the manager deletes it later.
  // With no manager it stays unregistered and its maker still owns it.
  if (MediaStreamManager* manager = MediaStreamManager::Get()) manager->RegisterType(this);
}

MediaStreamManager* MediaStreamManager::s_instance = nullptr;

namespace {
// The sound system's StopAll ends every stream with its voices.
void DeallocateEveryMediaStreamPlayer() {
  if (MediaStreamManager* manager = MediaStreamManager::Get()) manager->DeallocateAll();
}
}  // namespace

MediaStreamManager::MediaStreamManager()
    : m_instances(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_types(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_players(kMediaStreamCategory, ALLOCATOR_DEFAULT) {
  if (s_instance) FormWarning("MediaStream", "a second media-stream manager was made\n");
  // The newest manager becomes the one Get returns. The destructor compares against s_instance for
  // this reason, so that destroying a replaced manager does not unhook the current one.
  s_instance = this;
  SoundSystem::SetMediaStreamStopHook(&DeallocateEveryMediaStreamPlayer);
}

// The loop over the instances has no removal of its own: it ends only if deleting an instance also
// takes it out of m_instances.
MediaStreamManager::~MediaStreamManager() {
  // Shared read buffers go before the one whose memory they borrow.
  while (m_instances.Count() > 0) delete m_instances.Back();
  for (MediaStreamType* type : m_types) delete type;
  if (s_instance == this) {
    s_instance = nullptr;
    SoundSystem::SetMediaStreamStopHook(nullptr);
  }
}

void MediaStreamManager::RegisterType(MediaStreamType* type) { m_types.PushBack(type); }
// Players are listed but not owned. The destructor does not delete them, so a player has to be
// unregistered before it goes away.
void MediaStreamManager::RegisterPlayer(MediaStreamPlayer* player) { m_players.PushBack(player); }
void MediaStreamManager::UnregisterPlayer(MediaStreamPlayer* player) { RemoveFirst(m_players, player); }
void MediaStreamManager::AddInstance(MediaStreamResourceInstance* instance) { m_instances.PushBack(instance); }
void MediaStreamManager::RemoveInstance(MediaStreamResourceInstance* instance) { RemoveFirst(m_instances, instance); }

MediaStreamType* MediaStreamManager::FindTypeByName(const char* name) const {
  for (MediaStreamType* type : m_types) {
    if (std::strcmp(type->GetName().CStr(), name) == 0) return type;
  }
  return nullptr;
}

MediaStreamType* MediaStreamManager::FindTypeById(uint32_t id) const {
  for (MediaStreamType* type : m_types) {
    if (type->GetId() == id) return type;
  }
  return nullptr;
}

// Prefers a read buffer that is already in use and open to this owner, and stops at the first such
// one. Otherwise the last free one wins, since each free match overwrites the one before. With
// buffers 0 and 2 free and 1 in use but available to the owner, 1 is chosen; if 1 is not
// available, 2 is.
MediaStreamResourceInstance* MediaStreamManager::FindInstanceFor(MediaStreamPlayback* playback) {
  MediaStreamType* type = playback->data ? playback->data->GetType() : nullptr;
  MediaStreamResourceInstance* chosen = nullptr;
  for (MediaStreamResourceInstance* instance : m_instances) {
    if (instance->GetType() != type) continue;
    if (instance->GetUserCount() > 0 && instance->IsAvailableFor(playback->owner)) {
      chosen = instance;
      break;
    }
    if (instance->IsFree()) chosen = instance;
  }
  // The user is added before returning, so that a later search sees the buffer as taken.
  if (chosen) chosen->AddUser(playback);
  return chosen;
}

void MediaStreamManager::DeallocateAll() {
  // Only asks each player to deallocate and does not wait, unlike ReleaseData and Shutdown.
  // Callers must not free stream data on the strength of this call.
  for (int i = 0; i < m_players.Count(); ++i) m_players[i]->Deallocate();
}

void MediaStreamManager::ReleaseData(const MediaStreamData* data) {
  for (int i = 0; i < m_players.Count(); ++i) {
    if (!m_players[i]->UsesData(data)) continue;
    m_players[i]->Deallocate();
    // The wait has to finish before this returns, because the caller deletes the tracks and the
    // resident block next.
    m_players[i]->WaitUntilIdle();
  }
}

void MediaStreamManager::Shutdown() {
  FormLogLine("[MediaStream] wait for deallocate all streams\n");
  for (int i = 0; i < m_players.Count(); ++i) {
    m_players[i]->Deallocate();
    m_players[i]->WaitUntilIdle();
  }
  FormLogLine("[MediaStream] done\n");
}

void RegisterMediaStreamTypes() {
  // The manager owns the types: without one they would be lost.
  MediaStreamManager* manager = MediaStreamManager::Get();
  if (!manager) {
    FormLogLine("[MediaStream] no media-stream manager: stream types not registered\n");
    return;
  }
  struct Format {
    const char* name;
    int32_t bufferSize;
    MediaStreamTrackCreateFn create;
  };
  // A null create function leaves the type findable by name and id, but MediaStreamData::Read
  // refuses streams with tracks of that type.
  const Format formats[] = {{"pcm", 524288, &CreatePcmStreamTrack},
                            {"vorbis", 65536, &CreateVorbisStreamTrack},
                            {"xma", 131072, nullptr},
                            {"mp3", 65536, nullptr}};
  char name[64];
  for (const Format& format : formats) {
    // For n = 2 the vorbis row makes "vorbis_2t" with 65,536 bytes per track and "vorbis_mc_2t"
    // with 196,608. The four rows give 80 types in all.
    for (int n = 1; n <= 10; ++n) {
      std::snprintf(name, sizeof(name), "%s_%dt", format.name, n);
      // The result of new is dropped on purpose: the constructor registers the type with the
      // manager checked above.
      new MediaStreamType(name, n, format.bufferSize, format.create);
      std::snprintf(name, sizeof(name), "%s_mc_%dt", format.name, n);
      new MediaStreamType(name, n, 3 * format.bufferSize, format.create);
    }
  }
  MediaStreamReadBuffer* buffers[10];
  for (int n = 1; n <= 10; ++n) {
    std::snprintf(name, sizeof(name), "vorbis_%dt", n);
    // The lookup relies on the loop above having registered the vorbis types.
    buffers[n - 1] = new MediaStreamReadBuffer(manager->FindTypeByName(name));
  }
  // The ten-track buffer needs its memory before the others can borrow it. If that fails, the
  // types stay registered but the nine others are given no memory.
  if (!buffers[9]->AllocateMemory()) return;
  for (int n = 0; n < 9; ++n) buffers[n]->ShareMemory(buffers[9], 0);
}

// ---- tracks

MediaStreamTrack::MediaStreamTrack(MediaStreamData* data, const char* fileName)
    : m_index(-1), m_fileName(fileName), m_residentData(nullptr), m_residentSize(0), m_valid(true) {
  // With a data file the track loads nothing itself. The data file therefore has to be set on the
  // stream before its tracks are made. A failed load does not make the track invalid; it only
  // leaves the resident size at 0.
  if (data && data->GetResidency() != MediaStreamData::kStreamed && !data->HasDataFile()) {
    LoadResidentData(data->GetResidency());
  }
}

MediaStreamTrack::MediaStreamTrack(MediaStreamData* /*data*/, StreamBuffer& stream)
    : m_index(-1), m_residentData(nullptr), m_residentSize(0), m_valid(false) {
  // The track starts out invalid and m_valid is set last, so every early return leaves it marked
  // as unusable for MediaStreamData::Read to delete.
  if (!ReadMediaStreamText(stream, m_fileName)) return;
  const int32_t size = stream.ReadInt32();
  vec<uint8_t> bytes(kMediaStreamCategory, ALLOCATOR_DEFAULT);
  if (stream.HasError() || !ReadCounted(stream, size, bytes)) return;
  if (size > 0) {
    // The size is stored only once the block exists, so a non-zero size always comes with memory
    // behind it. A stored size of 0 is valid and leaves the pointer null.
    if (!(m_residentData = TakeBytes(bytes))) return;
    m_residentSize = size;
  }
  m_valid = true;
}

MediaStreamTrack::MediaStreamTrack(const MediaStreamTrack& other)
    : m_index(other.m_index),
      m_fileName(other.m_fileName),
      m_residentData(nullptr),
      m_residentSize(0),
      m_valid(other.m_valid) {
  // The copy gets its own block, since each track frees its resident data in its destructor. If
  // the allocation fails, the copy has no resident data but keeps the validity of the source.
  if (other.m_residentSize > 0 && (m_residentData = AllocateBytes(other.m_residentSize))) {
    std::memcpy(m_residentData, other.m_residentData, static_cast<size_t>(other.m_residentSize));
    m_residentSize = other.m_residentSize;
  }
}

MediaStreamTrack::~MediaStreamTrack() {
  if (m_residentData) FreeMem(m_residentData);
}

// Name, size and bytes go out in the order in which the stream constructor reads them; the two
// have to change together.
bool MediaStreamTrack::Write(NativeStreamWriter& writer) const {
  bool ok = writer.WriteStr(m_fileName) && writer.WriteInt32(m_residentSize);
  if (ok && m_residentSize > 0) ok = writer.GetStream()->Write(m_residentData, m_residentSize) == m_residentSize;
  return ok;
}

// Existing data is dropped first, so the mode can be switched at any time. kStreamed only frees,
// and a file that cannot be opened leaves the track without resident data.
void MediaStreamTrack::LoadResidentData(int mode) {
  if (m_residentData) FreeMem(m_residentData);
  m_residentData = nullptr;
  m_residentSize = 0;
  if (mode == MediaStreamData::kStreamed) return;
  FormLogLine(mode == MediaStreamData::kMemoryResident ? "[MediaStream] Load %s to memory resident buffer\n"
                                                      : "[MediaStream] Load %s to zero latency buffer\n",
              m_fileName.CStr());
  FileBuffer file(m_fileName.CStr(), kFileRead | kFileBinary);
  if (!file.IsOpen()) return;
  int32_t size = file.GetSize();
  // For a file of 1,000,000 bytes, zero latency keeps the first 262,240 and memory resident keeps
  // them all.
  if (mode != MediaStreamData::kMemoryResident) size = std::min(size, kZeroLatencyBytes);
  if (size <= 0 || !(m_residentData = AllocateBytes(size))) return;
  // Records what was really read, not what was asked for. A negative result counts as 0, and the
  // destructor still frees the block.
  m_residentSize = std::max(file.Read(m_residentData, size), 0);
}

// ---- stream data

MediaStreamData::MediaStreamData()
    : m_type(nullptr),
      m_tracks(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_looping(false),
      m_residency(kStreamed),
      m_firstChunkEntry(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_residentBlock(nullptr),
      m_residentBlockSize(0),
      m_chunkCount(0) {}

MediaStreamData::MediaStreamData(MediaStreamType* type, bool looping, int residency) : MediaStreamData() {
  m_type = type;
  m_looping = looping;
  m_residency = residency;
  FormLogLine("[MediaStream] Creating media stream data with type %s\n", type ? type->GetName().CStr() : "");
}

MediaStreamData::~MediaStreamData() { Clear(); }

// Leaves type, looping and residency as they are. Besides the destructor, Read uses it to start
// afresh and to undo a partly read set of tracks.
void MediaStreamData::Clear() {
  // A player still reading this stream would read freed tracks and entries.
  if (MediaStreamManager* manager = MediaStreamManager::Get()) manager->ReleaseData(this);
  for (MediaStreamTrack* track : m_tracks) delete track;
  m_tracks.Clear();
  m_firstChunkEntry.Clear();
  if (m_residentBlock) FreeMem(m_residentBlock);
  m_residentBlock = nullptr;
  m_residentBlockSize = 0;
  m_chunkCount = 0;
  m_dataFileName = "";
}

// On -1 the track has not been taken and still belongs to the caller. A type with two tracks
// yields 0, 1 and then -1. The index is the position in m_tracks and also selects the track's
// buffer size in the type.
int MediaStreamData::AddTrack(MediaStreamTrack* track) {
  if (!track || !m_type || m_tracks.Count() >= m_type->GetTrackCount() || !m_tracks.PushBack(track)) return -1;
  track->SetIndex(m_tracks.Count() - 1);
  return track->GetIndex();
}

bool MediaStreamData::SetDataFile(const char* fileName, const vec<int32_t>& firstEntry, int32_t chunkCount) {
  // The entry has one value for the total size and one for each track of the type, not for each
  // track added so far: a two-track type needs three. The values themselves are not checked.
  if (!m_type || firstEntry.Count() != m_type->GetTrackCount() + 1 || chunkCount < 0) return false;
  m_dataFileName = fileName;
  m_firstChunkEntry.Assign(firstEntry);
  m_chunkCount = chunkCount;
  return true;
}

// The old block is freed before the copy, so bytes must not point into it. A size of zero or less
// just removes the block and counts as success.
bool MediaStreamData::SetResidentBlock(const uint8_t* bytes, int32_t size) {
  if (m_residentBlock) FreeMem(m_residentBlock);
  m_residentBlock = nullptr;
  m_residentBlockSize = 0;
  if (size <= 0) return true;
  if (!(m_residentBlock = AllocateBytes(size))) return false;
  std::memcpy(m_residentBlock, bytes, static_cast<size_t>(size));
  m_residentBlockSize = size;
  return true;
}

int64_t MediaStreamData::GetDuration() const {
  int64_t longest = 0;
  for (MediaStreamTrack* track : m_tracks) longest = std::max(longest, track->GetDuration());
  return longest;
}

// Without a data file the count is worked out from the tracks, and the one needing the most chunks
// decides. At 176,400 bytes per second, 480,000 ticks (10 seconds) take 1,764,000 bytes, which is
// 4 chunks of 524,288. Every track is measured over the longest duration, even if its own is
// shorter.
int32_t MediaStreamData::GetChunkCount() const {
  if (HasDataFile()) return m_chunkCount;
  const int64_t duration = GetDuration();
  int64_t count = 0;
  for (MediaStreamTrack* track : m_tracks) {
    const int64_t bytes = MediaTicksCeil(track->GetBytesPerSecond(), duration, kMediaTicksPerSecond);
    const int32_t buffer = m_type->GetBufferSize(track->GetIndex());
    if (buffer > 0) count = std::max(count, (bytes + buffer - 1) / buffer);
  }
  // Caps the count at the largest signed 32-bit value before narrowing it.
  return static_cast<int32_t>(std::min<int64_t>(count, 0x7FFFFFFF));
}

bool MediaStreamData::Write(NativeStreamWriter& writer) const {
  if (!m_type) return false;
  // Looping is stored as -1 or 0, and Read tests only the lowest bit. The field order here is the
  // format Read expects. A failed write stops the chain but leaves the fields already written in
  // the stream.
  bool ok = writer.WriteUInt32(m_type->GetId()) && writer.WriteInt32(m_looping ? -1 : 0) &&
            writer.WriteInt32(m_residency) && writer.WriteInt32(m_tracks.Count()) && writer.WriteStr(m_dataFileName);
  if (ok && HasDataFile()) {
    // The number of entry values is not stored: Read takes it from the type's track count plus
    // one. Changing a type's track count would make existing records unreadable.
    for (int i = 0; ok && i < m_firstChunkEntry.Count(); ++i) ok = writer.WriteInt32(m_firstChunkEntry[i]);
    ok = ok && writer.WriteInt32(m_chunkCount);
  }
  ok = ok && writer.WriteInt32(m_residentBlockSize);
  if (ok && m_residentBlockSize > 0) {
    ok = writer.GetStream()->Write(m_residentBlock, m_residentBlockSize) == m_residentBlockSize;
  }
  for (int i = 0; ok && i < m_tracks.Count(); ++i) ok = m_tracks[i]->Write(writer);
  return ok;
}

bool MediaStreamData::Read(StreamBuffer& stream) {
  Clear();
  const uint32_t id = static_cast<uint32_t>(stream.ReadInt32());
  const int32_t looping = stream.ReadInt32();
  const int32_t residency = stream.ReadInt32();
  const int32_t trackCount = stream.ReadInt32();
  if (stream.HasError()) return false;
  MediaStreamManager* manager = MediaStreamManager::Get();
  MediaStreamType* type = manager ? manager->FindTypeById(id) : nullptr;
  if (!type) {
    FormWarning("MediaStream", "media stream of unknown type 0x%08X\n", id);
    return false;
  }
  if (trackCount < 0 || trackCount > type->GetTrackCount() || residency < kStreamed || residency > kZeroLatency) {
    FormWarning("MediaStream", "media stream of type %s with %d tracks and residency %d\n", type->GetName().CStr(),
                trackCount, residency);
    return false;
  }
  // Checked for all tracks before any member is set, so that the loop further down can call each
  // create function without testing it.
  for (int i = 0; i < trackCount; ++i) {
    if (!type->GetCreateFunction(i)) {
      FormWarning("MediaStream", "media streams of type %s cannot be played here\n", type->GetName().CStr());
      return false;
    }
  }
  m_type = type;
  m_looping = (looping & 1) != 0;
  m_residency = residency;
  if (!ReadMediaStreamText(stream, m_dataFileName)) return false;
  if (HasDataFile()) {
    // These reads are not checked one by one; the HasError test after the resident size catches a
    // stream that ended anywhere among them.
    for (int i = 0; i <= type->GetTrackCount(); ++i) m_firstChunkEntry.PushBack(stream.ReadInt32());
    m_chunkCount = stream.ReadInt32();
    if (m_chunkCount < 0) return false;
  }
  const int32_t residentSize = stream.ReadInt32();
  vec<uint8_t> bytes(kMediaStreamCategory, ALLOCATOR_DEFAULT);
  if (stream.HasError() || !ReadCounted(stream, residentSize, bytes)) return false;
  if (residentSize > 0) {
    if (!(m_residentBlock = TakeBytes(bytes))) return false;
    m_residentBlockSize = residentSize;
  }
  for (int i = 0; i < trackCount; ++i) {
    // Each track consumes its own part of the stream, so the tracks have to be read in order, and
    // a bad one makes everything after it unreadable.
    MediaStreamTrack* track = type->GetCreateFunction(i)(this, stream);
    if (!track || !track->IsValid() || stream.HasError()) {
      delete track;
      // Removes the tracks already added, so a failed read does not leave a stream with only some
      // of them.
      Clear();
      return false;
    }
    // There is room for each track, as the count was checked against the type above.
    AddTrack(track);
  }
  return true;
}

// ---- sinks, playbacks, serializers

MediaStreamSink::MediaStreamSink(MediaStreamPlayer* player, int index)
    : chunkAddress{nullptr, nullptr},
      chunkSize{0, 0},
      chunkPosition{0, 0, 0, 0},
      chunksConsumed(0),
      bytesConsumed(0),
      chunksHandedOn(0),
      trackIndex(index),
      playback(player ? player->GetPending() : nullptr),
      data(playback ? playback->data : nullptr),
      ready(false),
      endOfData(false),
      started(false) {
  // The playback's sink list must already have its full length, because a slot is filled here and
  // not added. A sink already in the slot is deleted. From then on the playback owns this sink;
  // with no pending playback or an index out of range it stays with its maker.
  if (playback && index >= 0 && index < playback->sinks.Count()) {
    delete playback->sinks[index];
    playback->sinks[index] = this;
  }
}

MediaStreamPlayback::MediaStreamPlayback(MediaStreamData* streamData, MediaStreamPlayer* player)
    : data(streamData),
      instance(nullptr),
      chunksRead(-1),
      sinks(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      owner(player),
      finished(false) {}

MediaStreamPlayback::~MediaStreamPlayback() {
  for (MediaStreamSink* sink : sinks) delete sink;
}

// The slowest sink decides, since a half can be refilled only once all sinks are done with it.
// With 4 chunks read and sinks at 3 and 4 consumed, the values are 1 and 2, so 1 half is free. A
// new playback has -1 read and 0 consumed, which would give 3 and is capped at 2. Empty slots are
// skipped.
int32_t MediaStreamPlayback::GetFreeHalves() const {
  int32_t free = 2;
  for (MediaStreamSink* sink : sinks) {
    if (sink) free = std::min(free, sink->chunksConsumed - chunksRead + 2);
  }
  return free;
}

MediaStreamTrackSerializer::MediaStreamTrackSerializer()
    : m_track(nullptr), m_chunk(nullptr), m_chunkBytes(0), m_capacity(0), m_byteSwap(false) {}

MediaStreamTrackSerializer::~MediaStreamTrackSerializer() {
  if (m_chunk) FreeMem(m_chunk);
}

// Can be called again for another track: the previous chunk buffer is freed, so pointers from
// GetChunk become invalid. The byte-swap setting is kept. A negative capacity counts as 0 and
// still gets a buffer, so false means that the allocation failed.
bool MediaStreamTrackSerializer::Begin(MediaStreamTrack* track, int32_t capacity) {
  m_track = track;
  m_capacity = std::max(capacity, 0);
  if (m_chunk) FreeMem(m_chunk);
  m_chunk = AllocateBytes(m_capacity);
  m_chunkBytes = 0;
  FormLogLine("[MediaStream]    %s\n", track ? track->GetFileName().CStr() : "");
  return m_chunk != nullptr;
}
