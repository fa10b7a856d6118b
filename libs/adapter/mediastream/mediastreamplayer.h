#pragma once
// Plays media streams: one playback at a time is read chunk by chunk into
// the halves of a read buffer while its sinks submit what has arrived. A
// playback moves pending -> loading -> playing (it may load and play at
// once) -> retired -> destroyed. With the chain flag a new stream waits until
// the loading one has read its last chunk, so its first chunk is read while
// the previous stream's tail plays; chunks read counts continue across the
// switch, so the halves alternate without reusing one still in play.
#include <cstdint>

#include "libs/adapter/asyncfilebuffer.h"
#include "libs/toolbox/vec.h"

class MediaStreamData;
class MediaStreamPlayback;
class MediaStreamSink;

class MediaStreamPlayer {
public:
  // Registers with the manager.
  MediaStreamPlayer();
  // Deallocates, waits until idle and unregisters.
  ~MediaStreamPlayer();

  // A playback of data on a read buffer of its type. False (no playback
  // kept) when no read buffer is free for this player.
  bool Allocate(MediaStreamData* data, bool chain);
  void Deallocate();
  // Once per frame.
  void Update();
  void SetPaused(bool paused);
  bool IsAllocated() const { return m_current != nullptr; }
  // Waits for reads in flight, then updates (yielding in between) until no
  // playback is left.
  void WaitUntilIdle();

  MediaStreamPlayback* GetPending() const { return m_pending; }
  MediaStreamPlayback* GetLoading() const { return m_loading; }
  MediaStreamPlayback* GetPlaying() const { return m_playing; }
  MediaStreamPlayback* GetCurrent() const { return m_current; }
  int GetRetiredCount() const { return m_retired.Count(); }
  bool IsEndReached() const { return m_endReached; }
  bool IsReadInFlight() const { return m_readInFlight; }
  int32_t GetChunkIndex() const { return m_chunkIndex; }
  // Whether any of its playbacks (pending, loading, playing or retired)
  // is of data.
  bool UsesData(const MediaStreamData* data) const;
  // Preloaded: nothing is pending and the current playback has read a
  // chunk (also when it has been read to its end).
  bool IsPreloaded() const;

private:
  MediaStreamPlayer(const MediaStreamPlayer&) = delete;
  MediaStreamPlayer& operator=(const MediaStreamPlayer&) = delete;

  void ReleasePending();
  void StartLoading();
  // Ends the loading playback's reads: end-of-data to its sinks; retired
  // unless it also plays.
  void FinishLoading();
  // A read failed or a chunk cannot be placed: the loading playback ends
  // and its voices stop.
  void AbortLoading(const char* why);
  void Retire(MediaStreamPlayback* playback);
  void ChunkArrived();
  void IssueChunk();
  int32_t GetChunkBytes(int track) const;
  void DeleteRequests();

  MediaStreamPlayback* m_current;
  MediaStreamPlayback* m_pending;
  MediaStreamPlayback* m_loading;
  MediaStreamPlayback* m_playing;
  vec<MediaStreamPlayback*> m_retired;
  vec<AsyncFileBuffer*> m_requests;
  vec<AsyncReadResult> m_results;
  vec<int32_t> m_expected;  // bytes each request of the chunk in flight must deliver
  vec<int32_t> m_residentOffsets;
  const int32_t* m_chunkEntry;
  const uint8_t* m_chunkBase;  // where the chunk in flight starts
  int32_t m_chunkIndex;
  bool m_endReached;
  bool m_readInFlight;
  bool m_chain;
  vec<int32_t> m_entry;  // copy of the current chunk entry (entries in chunk data need not be aligned)
};
