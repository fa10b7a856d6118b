/*
 * Drives playback one step per Update call: it takes in a finished read, moves playbacks between
 * stages, issues the next chunk, then updates the playing and retired voices. Allocate only queues
 * a playback. Once StartLoading has prepared it, IssueChunk and ChunkArrived alternate, and
 * m_expected, m_results, m_chunkEntry and m_readInFlight describe the one chunk under way. Stage
 * changes wait until no read is busy, because reads write into m_results and the buffer halves.
 * Deallocate marks started playbacks as finished and leaves their deletion to Update, which must
 * keep running until they are gone.
 */
#include "libs/adapter/mediastream/mediastreamplayer.h"

#include <cstring>

#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/mediastreamresource.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/thread.h"

namespace {

// Null slots are skipped, so a playback whose sinks were never filled in counts as silent and
// Update may retire it.
bool AnySinkPlaying(const MediaStreamPlayback* playback) {
  for (MediaStreamSink* sink : playback->sinks) {
    if (sink && sink->IsPlaying()) return true;
  }
  return false;
}

void RemoveUserFromInstance(MediaStreamPlayback* playback) {
  if (playback->instance) playback->instance->RemoveUser(playback);
}

// Null when there is no instance or it is not a read buffer; IssueChunk then aborts any chunk that
// needs a half.
MediaStreamReadBuffer* ReadBufferOf(const MediaStreamPlayback* playback) {
  return dynamic_cast<MediaStreamReadBuffer*>(playback->instance);
}

}  // namespace

MediaStreamPlayer::MediaStreamPlayer()
    : m_current(nullptr),
      m_pending(nullptr),
      m_loading(nullptr),
      m_playing(nullptr),
      m_retired(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_requests(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_results(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_expected(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_residentOffsets(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_chunkEntry(nullptr),
      m_chunkBase(nullptr),
      m_chunkIndex(-1),
      m_endReached(false),
      m_readInFlight(false),
      m_chain(false),
      m_entry(kMediaStreamCategory, ALLOCATOR_DEFAULT) {
  if (MediaStreamManager* manager = MediaStreamManager::Get()) manager->RegisterPlayer(this);
}

MediaStreamPlayer::~MediaStreamPlayer() {
  Deallocate();
  WaitUntilIdle();
  DeleteRequests();
  if (MediaStreamManager* manager = MediaStreamManager::Get()) manager->UnregisterPlayer(this);
}

bool MediaStreamPlayer::UsesData(const MediaStreamData* data) const {
  for (const MediaStreamPlayback* playback : {m_current, m_pending, m_loading, m_playing}) {
    if (playback && playback->data == data) return true;
  }
  for (const MediaStreamPlayback* playback : m_retired) {
    if (playback->data == data) return true;
  }
  return false;
}

bool MediaStreamPlayer::IsPreloaded() const {
  // The taken-up stream stays preloaded once its reads are done (a short
  // stream is read to its end by its first chunk).
  return m_current && !m_pending && m_current->chunksRead >= 1;
}

void MediaStreamPlayer::ReleasePending() {
  MediaStreamPlayback* playback = m_pending;
  if (!playback) return;
  // The user entry must go first: RemoveActive refills the active list from the users, so a
  // playback still listed there would become active again.
  if (playback->instance) {
    playback->instance->RemoveUser(playback);
    if (playback->instance->IsActive(playback)) playback->instance->RemoveActive(playback);
  }
  // It never plays: its voices stop rather than wait for data forever.
  for (MediaStreamSink* sink : playback->sinks) {
    if (!sink) continue;
    sink->endOfData = true;
    sink->Stop();
  }
  m_retired.PushBack(playback);
  if (m_current == playback) m_current = nullptr;
  m_pending = nullptr;
}

bool MediaStreamPlayer::Allocate(MediaStreamData* data, bool chain) {
  // This happens before data is checked, so even a refused call drops the stream that was pending.
  ReleasePending();
  if (!data || !data->GetType() || data->GetTrackCount() == 0 || data->GetChunkCount() <= 0) {
    FormWarning("MediaStream", "an empty media stream cannot be allocated\n");
    return false;
  }
  MediaStreamPlayback* playback = new MediaStreamPlayback(data, this);
  MediaStreamManager* manager = MediaStreamManager::Get();
  if (!manager || !manager->FindInstanceFor(playback)) {
    delete playback;
    return false;
  }
  // One slot per track, since IssueChunk indexes sinks by track number. Slots stay null until a
  // voice is put in, and the loops here allow for that.
  playback->sinks.Resize(data->GetType()->GetTrackCount(), nullptr);
  m_pending = playback;
  // m_current names the newest stream at once, even while an older one still loads or plays.
  m_current = playback;
  m_chain = chain;
  FormLogLine("[MediaStream] Allocating stream %s type %s\n", data->GetTrack(0)->GetFileName().CStr(),
              data->GetType()->GetName().CStr());
  return true;
}

void MediaStreamPlayer::Deallocate() {
  if (m_pending) ReleasePending();
  // A stream that both loads and plays is left to the m_playing branch. The pointers stay set
  // because a read may still be in flight; Update retires finished playbacks once it is done.
  // Until then they stay active in their instance and keep its memory.
  if (m_loading && m_loading != m_playing) {
    RemoveUserFromInstance(m_loading);
    m_loading->finished = true;
  }
  if (m_playing) {
    RemoveUserFromInstance(m_playing);
    for (MediaStreamSink* sink : m_playing->sinks) {
      if (sink) sink->Stop();
    }
    m_playing->finished = true;
  }
  m_current = nullptr;
}

void MediaStreamPlayer::SetPaused(bool paused) {
  if (!m_playing) return;
  for (MediaStreamSink* sink : m_playing->sinks) {
    if (sink) sink->SetPaused(paused);
  }
}

void MediaStreamPlayer::WaitUntilIdle() {
  if (m_readInFlight) {
    for (AsyncFileBuffer* request : m_requests) {
      if (request) request->Wait(-1);
    }
  }
  // Only Update empties these stages. A looping stream does not reach its end by itself, so call
  // Deallocate first, as the destructor does.
  while (m_pending || m_loading || m_playing || m_retired.Count() > 0) {
    Sleep(1);
    Update();
  }
}

void MediaStreamPlayer::DeleteRequests() {
  // No read may be busy here: requests deliver into m_results, which is cleared below. Update
  // ensures this by changing stages only when nothing is waiting.
  for (AsyncFileBuffer* request : m_requests) delete request;
  m_requests.Clear();
  m_results.Clear();
  m_expected.Clear();
  m_readInFlight = false;
}

void MediaStreamPlayer::StartLoading() {
  MediaStreamData* data = m_loading->data;
  const int tracks = data->GetType()->GetTrackCount();
  DeleteRequests();
  m_chunkEntry = nullptr;
  m_residentOffsets.Clear();
  // A chunk entry is tracks + 1 integers: the size of the whole chunk, then the size of each
  // track's part. The first entry comes from the data, each later one from the end of the chunk
  // before it.
  if (data->HasDataFile()) {
    m_entry.Resize(tracks + 1, 0);
    std::memcpy(m_entry.Data(), data->GetFirstChunkEntry(), sizeof(int32_t) * static_cast<size_t>(tracks + 1));
    m_chunkEntry = m_entry.Data();
  }
  // Resident data needs no requests, only a running offset: one for a shared data file, otherwise
  // one per track.
  if (data->GetResidency() == MediaStreamData::kMemoryResident) {
    m_residentOffsets.Resize(data->HasDataFile() ? 1 : tracks, 0);
  } else if (data->HasDataFile()) {
    Str name = data->GetDataFileName();
    PlatformWin32* platform = PlatformWin32::GetInstance();
    // Unless the platform reports low violence, the 12 characters of the marker are cut out of the
    // name: "a_lowviolence.x" opens "a.x".
    if (!(platform && platform->IsLowViolence())) {
      const int32_t at = name.Find("_lowviolence");
      if (at != Str::npos) name = Str(name.Left(at), name.CStr() + at + 12);
    }
    m_requests.PushBack(new AsyncFileBuffer(name.CStr()));
  } else {
    for (int j = 0; j < tracks; ++j) {
      MediaStreamTrack* track = data->GetTrack(j);
      // A missing track still takes a null slot, so that request i always belongs to track i.
      m_requests.PushBack(track ? new AsyncFileBuffer(track->GetFileName().CStr()) : nullptr);
    }
  }
  m_results.Resize(m_requests.Count(), AsyncReadResult{0, 0});
  m_expected.Resize(m_requests.Count(), 0);
  for (MediaStreamSink* sink : m_loading->sinks) {
    // chunksRead may start above zero when it continues the previous stream's count, so the zero
    // position goes into the ring slot of the next chunk, not into slot 0.
    if (sink) sink->chunkPosition[m_loading->chunksRead % 4] = 0;
  }
  m_chunkIndex = 0;
  m_endReached = false;
}

void MediaStreamPlayer::FinishLoading() {
  MediaStreamPlayback* playback = m_loading;
  DeleteRequests();
  for (MediaStreamSink* sink : playback->sinks) {
    if (sink) sink->endOfData = true;
  }
  // A playback that is also playing only leaves the loading stage; it plays out what was read, and
  // Update retires it when its voices stop.
  if (playback != m_playing) {
    // It never played: its voices stop rather than wait for data forever.
    for (MediaStreamSink* sink : playback->sinks) {
      if (sink) sink->Stop();
    }
    RemoveUserFromInstance(playback);
    m_retired.PushBack(playback);
    if (m_current == playback) m_current = nullptr;
  }
  m_loading = nullptr;
}

// Does not retire the playback itself. The finished flag makes Update call FinishLoading, and
// m_endReached keeps another chunk from being issued before that. The requests are gone on return,
// so callers must return at once.
void MediaStreamPlayer::AbortLoading(const char* why) {
  FormWarning("MediaStream", "stream %s ends: %s\n", m_loading->data->GetTrack(0)->GetFileName().CStr(), why);
  DeleteRequests();
  for (MediaStreamSink* sink : m_loading->sinks) {
    if (!sink) continue;
    sink->endOfData = true;
    sink->Stop();
  }
  m_loading->finished = true;
  m_endReached = true;
}

int32_t MediaStreamPlayer::GetChunkBytes(int track) const {
  const MediaStreamData* data = m_loading->data;
  if (data->HasDataFile()) return m_chunkEntry[1 + track];
  const MediaStreamTrack* t = data->GetTrack(track);
  const int32_t count = data->GetChunkCount();
  if (!t || count <= 0) return 0;
  const int64_t duration = t->GetDuration();
  // Both ends come from the same rounding, so the end of chunk n is exactly the start of chunk n +
  // 1 and no bytes are skipped or read twice.
  const int64_t t0 = MediaTicksCeil(m_chunkIndex, duration, count);
  const int64_t t1 = MediaTicksCeil(m_chunkIndex + 1, duration, count);
  return static_cast<int32_t>(t->GetByteOffset(t1) - t->GetByteOffset(t0));
}

void MediaStreamPlayer::ChunkArrived() {
  MediaStreamData* data = m_loading->data;
  for (int i = 0; i < m_requests.Count(); ++i) {
    // An expected size of 0 means nothing was read for this request: the chunk came from memory or
    // the track's part was empty. A short read counts as a failure.
    if (m_requests[i] && m_expected[i] > 0 &&
        (m_results[i].error != kAsyncFileOk || m_results[i].bytesRead != m_expected[i])) {
      AbortLoading("a read failed");
      return;
    }
  }
  if (data->HasDataFile()) {
    // The chunk just read ends with the next chunk's entry.
    const int tracks = data->GetType()->GetTrackCount();
    // For resident data IssueChunk has already moved the offset past this chunk, so the offset
    // itself marks the end. With 2 tracks the next entry is the last 12 bytes before it.
    const uint8_t* end = data->GetResidency() == MediaStreamData::kMemoryResident
                             ? data->GetResidentBlock() + m_residentOffsets[0]
                             : m_chunkBase + m_chunkEntry[0];
    std::memcpy(m_entry.Data(), end - 4 * tracks - 4, sizeof(int32_t) * static_cast<size_t>(tracks + 1));
    m_chunkEntry = m_entry.Data();
  }
  // With 10 chunks, index 9 wraps to 0. That ends a stream that does not loop, while a looping one
  // goes on with chunk 0.
  m_chunkIndex = (m_chunkIndex + 1) % data->GetChunkCount();
  if (m_chunkIndex == 0 && !data->IsLooping()) m_endReached = true;
  ++m_loading->chunksRead;
  m_readInFlight = false;
}

void MediaStreamPlayer::IssueChunk() {
  MediaStreamData* data = m_loading->data;
  const int tracks = data->GetType()->GetTrackCount();
  const int mode = data->GetResidency();
  const bool hasFile = data->HasDataFile();
  // Chunks alternate between the halves by the running count, not by the chunk index, so an odd
  // number of chunks per pass does not reuse a half twice in a row.
  const int slot = m_loading->chunksRead % 2;
  vec<int32_t> sizes(kMediaStreamCategory, ALLOCATOR_DEFAULT);
  int64_t sum = 0;
  for (int j = 0; j < tracks; ++j) {
    sizes.PushBack(GetChunkBytes(j));
    if (sizes[j] < 0) return AbortLoading("a chunk entry is negative");
    sum += sizes[j];
  }
  const int64_t total = hasFile ? m_chunkEntry[0] : sum;
  // The chunk must hold its tracks and the next entry: for 2 tracks of 100 bytes, at least 200 +
  // 12. ChunkArrived reads the entry from that tail.
  if (hasFile && total < sum + 4 * tracks + 4) return AbortLoading("a chunk entry does not hold its tracks");
  MediaStreamReadBuffer* buffer = ReadBufferOf(m_loading);
  // Where the chunk lies: the resident data, or a half of the read buffer.
  bool fromMemory = mode == MediaStreamData::kMemoryResident;
  bool zeroLatency = mode == MediaStreamData::kZeroLatency && m_chunkIndex == 0;
  const uint8_t* base = nullptr;
  if (fromMemory && hasFile) {
    if (m_chunkIndex == 0) m_residentOffsets[0] = 0;
    if (m_residentOffsets[0] + total > data->GetResidentBlockSize()) return AbortLoading("a chunk lies past the resident data");
    base = data->GetResidentBlock() + m_residentOffsets[0];
  }
  if (zeroLatency) {
    // A first chunk past the resident bytes is read from the file instead.
    if (hasFile) {
      zeroLatency = total <= data->GetResidentBlockSize();
      if (zeroLatency) base = data->GetResidentBlock();
    } else {
      for (int j = 0; j < tracks && zeroLatency; ++j) {
        const MediaStreamTrack* t = data->GetTrack(j);
        zeroLatency = t && t->GetByteOffset(0) + sizes[j] <= t->GetResidentSize();
      }
    }
  }
  if (!fromMemory && !zeroLatency) {
    if (!buffer || !buffer->GetHalf(slot) || total > buffer->GetHalfSize()) return AbortLoading("a chunk does not fit its half");
    base = buffer->GetHalf(slot);
  }
  // Positions restart at 0 after the last chunk of a pass. Otherwise the next position is this one
  // plus its size: with read = 5, slot 2 becomes slot 1 plus sizes[j].
  const bool lastOfPass = m_chunkIndex == data->GetChunkCount() - 1;
  const uint8_t* running = base;
  vec<const uint8_t*> addresses(kMediaStreamCategory, ALLOCATOR_DEFAULT);
  for (int j = 0; j < tracks; ++j) {
    const MediaStreamTrack* t = data->GetTrack(j);
    const uint8_t* address = running;
    if (fromMemory && !hasFile) {
      if (m_chunkIndex == 0) m_residentOffsets[j] = 0;
      const int64_t at = (t ? t->GetByteOffset(0) : 0) + m_residentOffsets[j];
      if (!t || at + sizes[j] > t->GetResidentSize()) return AbortLoading("a chunk lies past the resident data");
      address = t->GetResidentData() + at;
    } else if (zeroLatency && !hasFile) {
      address = t->GetResidentData() + t->GetByteOffset(0);
    }
    addresses.PushBack(address);
    MediaStreamSink* sink = m_loading->sinks[j];
    if (sink) {
      const int32_t read = m_loading->chunksRead;
      sink->chunkSize[slot] = sizes[j];
      sink->chunkAddress[slot] = address;
      sink->chunkPosition[(read + 1) % 4] = lastOfPass ? 0 : sink->chunkPosition[read % 4] + sizes[j];
    }
    // The tracks lie back to back from base. Without a base, each track has its own resident
    // address.
    if (running) running += sizes[j];
  }
  // Every abort happens above this loop, so no read has been started when AbortLoading deletes the
  // requests.
  for (int i = 0; i < m_requests.Count() || (fromMemory && i < m_residentOffsets.Count()); ++i) {
    const int32_t size = hasFile ? static_cast<int32_t>(total) : sizes[i];
    m_expected.Resize(std::max(m_expected.Count(), i + 1), 0);
    m_expected[i] = 0;
    if (fromMemory) {
      if (!hasFile && m_chunkIndex == 0) m_residentOffsets[i] = 0;
      m_residentOffsets[i] += size;
      continue;
    }
    AsyncFileBuffer* request = m_requests[i];
    if (!request) continue;
    const MediaStreamTrack* t = data->GetTrack(i);
    const uint32_t start = static_cast<uint32_t>(hasFile ? 0 : t->GetByteOffset(0));
    // Chunk 0 is already in memory, so the file offset is set just past it, ready for chunk 1. The
    // expected size stays 0.
    if (zeroLatency) {
      request->SetReadOffset(start + static_cast<uint32_t>(size));
      continue;
    }
    if (m_chunkIndex == 0) request->SetReadOffset(start);
    if (size <= 0) continue;
    m_expected[i] = size;
    m_results[i] = AsyncReadResult{0, 0};
    // A data file is read whole to the first address, separate tracks each to their own. The
    // const_cast only reaches the read buffer, since chunks in resident memory have left the loop
    // body by now.
    request->ReadAsync(const_cast<uint8_t*>(addresses[hasFile ? 0 : i]), static_cast<uint32_t>(size), nullptr, 0,
                       &m_results[i]);
  }
  m_chunkBase = base;
  // Set even if no read was started: the next Update then finds nothing busy and ChunkArrived
  // completes the chunk the same way.
  m_readInFlight = true;
}

void MediaStreamPlayer::Update() {
  bool waiting = false;
  if (m_readInFlight) {
    for (AsyncFileBuffer* request : m_requests) {
      if (request && request->IsBusy()) waiting = true;
    }
    if (!waiting && m_loading) ChunkArrived();
  }
  if (!waiting) {
    // While the playing stream is still loading it is kept even if silent, since more data may
    // come.
    if (m_playing && m_playing != m_loading && (m_playing->finished || !AnySinkPlaying(m_playing))) {
      RemoveUserFromInstance(m_playing);
      m_retired.PushBack(m_playing);
      if (m_current == m_playing) m_current = nullptr;
      m_playing = nullptr;
    }
    if (!m_playing && m_loading && !m_loading->finished) {
      for (MediaStreamSink* sink : m_loading->sinks) {
        if (sink) sink->started = true;
      }
      m_playing = m_loading;
    }
    // A stream that reached its end before its turn to play stays in loading, because
    // FinishLoading would stop and retire it.
    if (m_loading && ((m_endReached && m_loading == m_playing) || m_loading->finished)) FinishLoading();
    if (m_loading && m_pending && !m_chain) FinishLoading();
    // The pending stream waits until its instance lists it as active, that is, until no other
    // player's playback holds the memory.
    if (!m_loading && m_pending && m_pending->instance && m_pending->instance->IsActive(m_pending)) {
      m_loading = m_pending;
      m_pending = nullptr;
      // Must come before StartLoading, which picks the position slot from this count.
      m_loading->chunksRead = m_playing ? m_playing->chunksRead : 0;
      StartLoading();
      for (MediaStreamSink* sink : m_loading->sinks) {
        if (sink) sink->chunksConsumed = m_loading->chunksRead;
      }
    }
    if (m_loading && !m_endReached && !m_readInFlight) {
      bool wanted = false;
      for (MediaStreamSink* sink : m_loading->sinks) {
        if (sink && !sink->ready) wanted = true;
      }
      int32_t free = m_loading->GetFreeHalves();
      // Two streams overlap on one pair of halves, so the pair counted twice is taken off: 2 free
      // for the new stream and 1 for the old gives 2 + 1 - 2 = 1.
      if (m_playing && m_playing != m_loading) free += m_playing->GetFreeHalves() - 2;
      if (wanted && free > 0) IssueChunk();
    }
  }
  if (m_playing) {
    for (MediaStreamSink* sink : m_playing->sinks) {
      if (sink) sink->Update();
    }
  }
  // The index moves on only when an entry is kept, since Erase brings the next one to i.
  for (int i = 0; i < m_retired.Count();) {
    MediaStreamPlayback* playback = m_retired[i];
    for (MediaStreamSink* sink : playback->sinks) {
      if (sink) sink->Update();
    }
    if (AnySinkPlaying(playback)) {
      ++i;
      continue;
    }
    // Memory is given up only after the voices stop, as they may still play from the halves. The
    // user entry was removed before retirement, so this cannot make the playback active again.
    if (playback->instance && playback->instance->IsActive(playback)) playback->instance->RemoveActive(playback);
    if (m_current == playback) m_current = nullptr;
    delete playback;
    m_retired.Erase(i);
  }
}
