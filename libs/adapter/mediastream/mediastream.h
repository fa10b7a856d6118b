#pragma once
// Media streams: long multi-track sound played from disk chunk by chunk.
// A stream (MediaStreamData) names its tracks; a MediaStreamPlayer reads
// every track's slice of the same time span into one half of a read buffer
// and hands each chunk to one sink per track, which feeds a streaming voice.
//
// Time is counted in media ticks, 48,000 per second whatever a track's rate.
// A frame index derived from ticks and a tick count derived from frames are
// both rounded up.
//
// Data-file layout: with a data file every chunk holds track 0's bytes, then
// track 1's and so on, then the entry of the next chunk: track count + 1
// signed 32-bit values, value 0 the next chunk's total size including its
// own trailing entry, value 1 + j the bytes of track j in it. The stream's
// first chunk entry describes chunk 0.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class StreamBuffer;
class NativeStreamWriter;
class MediaStreamData;
class MediaStreamTrack;
class MediaStreamPlayer;
class MediaStreamPlayback;
class MediaStreamResourceInstance;
class MediaStreamTrackSerializer;

const int32_t kMediaTicksPerSecond = 48000;
// The most bytes a zero-latency stream keeps of each track's file.
const int32_t kZeroLatencyBytes = 262240;
const int kMediaStreamCategory = 17;

// Reads a counted text (u32 length, that many bytes, the text ending at its
// first zero byte). False when the stream cannot hold it.
bool ReadMediaStreamText(StreamBuffer& stream, Str& out);

// ceil(a × b / c) for non-negative values.
int64_t MediaTicksCeil(int64_t a, int64_t b, int64_t c);

typedef MediaStreamTrack* (*MediaStreamTrackCreateFn)(MediaStreamData* data, StreamBuffer& stream);

class MediaStreamType {
public:
  // Registers the type with the manager, which owns it from then on.
  MediaStreamType(const char* name, int trackCount, int32_t bufferSize, MediaStreamTrackCreateFn create);

  const Str& GetName() const { return m_name; }
  uint32_t GetId() const { return m_id; }
  int GetTrackCount() const { return m_bufferSizes.Count(); }
  int32_t GetBufferSize(int track) const { return m_bufferSizes[track]; }
  MediaStreamTrackCreateFn GetCreateFunction(int track) const { return m_create[track]; }

private:
  Str m_name;
  uint32_t m_id;
  vec<MediaStreamTrackCreateFn> m_create;
  vec<int32_t> m_bufferSizes;
};

class MediaStreamManager {
public:
  MediaStreamManager();
  // Deletes the types and the resource instances still registered.
  ~MediaStreamManager();
  static MediaStreamManager* Get() { return s_instance; }

  void RegisterType(MediaStreamType* type);
  void RegisterPlayer(MediaStreamPlayer* player);
  void UnregisterPlayer(MediaStreamPlayer* player);
  void AddInstance(MediaStreamResourceInstance* instance);
  void RemoveInstance(MediaStreamResourceInstance* instance);
  MediaStreamType* FindTypeByName(const char* name) const;
  bool HasType(const char* name) const { return FindTypeByName(name) != nullptr; }
  MediaStreamType* FindTypeById(uint32_t id) const;
  // A read buffer of the playback's type that its owner may use; the
  // playback becomes one of its users. Null when there is none.
  MediaStreamResourceInstance* FindInstanceFor(MediaStreamPlayback* playback);
  // Deallocates every player's streams (the sound system's StopAll).
  void DeallocateAll();
  // Deallocates every player's streams and waits until each is idle.
  void Shutdown();
  // Stops every player reading or playing data and waits until each is idle
  // (the data is about to be freed).
  void ReleaseData(const MediaStreamData* data);

  int GetPlayerCount() const { return m_players.Count(); }
  int GetInstanceCount() const { return m_instances.Count(); }
  MediaStreamResourceInstance* GetInstance(int index) const { return m_instances[index]; }

private:
  static MediaStreamManager* s_instance;
  vec<MediaStreamResourceInstance*> m_instances;
  vec<MediaStreamType*> m_types;
  vec<MediaStreamPlayer*> m_players;
};

// The standard stream types: for "pcm" (524,288 bytes per track), "vorbis"
// (65,536), "xma" (131,072, no create function) and "mp3" (65,536, none)
// and 1 to 10 tracks, "%s_%dt" and "%s_mc_%dt" (three times the size); then
// ten read buffers for "vorbis_%dt", memory allocated for 10 tracks and
// shared by the nine others.
void RegisterMediaStreamTypes();

class MediaStreamTrack {
public:
  // From a file: loads resident data when the stream keeps it in memory and
  // has no data file.
  MediaStreamTrack(MediaStreamData* data, const char* fileName);
  // From a derived stream (the base record).
  MediaStreamTrack(MediaStreamData* data, StreamBuffer& stream);
  MediaStreamTrack(const MediaStreamTrack& other);
  virtual ~MediaStreamTrack();

  virtual MediaStreamTrack* Clone() const = 0;
  virtual bool Write(NativeStreamWriter& writer) const;
  virtual int64_t GetDuration() const { return 0; }
  virtual int32_t GetBytesPerSecond() const { return 0; }
  virtual int64_t GetByteOffset(int64_t /*ticks*/) const { return 0; }
  virtual MediaStreamTrackSerializer* CreateSerializer() { return nullptr; }

  // Mode 1 reads the whole file, mode 2 at most its first 262,240 bytes.
  void LoadResidentData(int mode);

  int GetIndex() const { return m_index; }
  void SetIndex(int index) { m_index = index; }
  const Str& GetFileName() const { return m_fileName; }
  const uint8_t* GetResidentData() const { return m_residentData; }
  int32_t GetResidentSize() const { return m_residentSize; }
  // False when the derived record could not be read whole.
  bool IsValid() const { return m_valid; }

protected:
  MediaStreamTrack& operator=(const MediaStreamTrack&) = delete;
  void Invalidate() { m_valid = false; }

  int m_index;
  Str m_fileName;
  uint8_t* m_residentData;
  int32_t m_residentSize;
  bool m_valid;
};

class MediaStreamData {
public:
  enum Residency { kStreamed = 0, kMemoryResident = 1, kZeroLatency = 2 };

  // An empty stream for Read.
  MediaStreamData();
  MediaStreamData(MediaStreamType* type, bool looping, int residency);
  ~MediaStreamData();

  // Reads the derived form. False (the stream stays without tracks) for an
  // unregistered type, a type without create functions, a short or
  // inconsistent record.
  bool Read(StreamBuffer& stream);
  bool Write(NativeStreamWriter& writer) const;
  // Takes ownership; returns the track's index, -1 when the type has no
  // room for it.
  int AddTrack(MediaStreamTrack* track);
  int32_t GetChunkCount() const;
  // Longest track duration in media ticks.
  int64_t GetDuration() const;

  // The data file and its chunk entries (see the layout above).
  bool SetDataFile(const char* fileName, const vec<int32_t>& firstEntry, int32_t chunkCount);
  // Keeps a copy of bytes as the resident block.
  bool SetResidentBlock(const uint8_t* bytes, int32_t size);

  MediaStreamType* GetType() const { return m_type; }
  int GetTrackCount() const { return m_tracks.Count(); }
  MediaStreamTrack* GetTrack(int index) const { return index >= 0 && index < m_tracks.Count() ? m_tracks[index] : nullptr; }
  bool IsLooping() const { return m_looping; }
  int GetResidency() const { return m_residency; }
  const Str& GetDataFileName() const { return m_dataFileName; }
  bool HasDataFile() const { return m_dataFileName.Length() > 0; }
  const int32_t* GetFirstChunkEntry() const { return m_firstChunkEntry.Count() ? m_firstChunkEntry.Data() : nullptr; }
  const uint8_t* GetResidentBlock() const { return m_residentBlock; }
  int32_t GetResidentBlockSize() const { return m_residentBlockSize; }

private:
  MediaStreamData(const MediaStreamData&) = delete;
  MediaStreamData& operator=(const MediaStreamData&) = delete;
  void Clear();

  MediaStreamType* m_type;
  vec<MediaStreamTrack*> m_tracks;
  bool m_looping;
  int m_residency;
  Str m_dataFileName;
  vec<int32_t> m_firstChunkEntry;
  uint8_t* m_residentBlock;
  int32_t m_residentBlockSize;
  int32_t m_chunkCount;
};

// One track's consumer of the chunks a player reads.
class MediaStreamSink {
public:
  // Stores the sink into the player's pending playback at trackIndex.
  MediaStreamSink(MediaStreamPlayer* player, int trackIndex);
  virtual ~MediaStreamSink() {}
  virtual bool IsPlaying() const { return false; }
  virtual bool IsPaused() const { return false; }
  virtual void Update() {}
  virtual void Stop() {}
  virtual void SetPaused(bool /*paused*/) {}

  // Chunk slots by chunk number modulo 2.
  const uint8_t* chunkAddress[2];
  int32_t chunkSize[2];
  // Byte position in the pass at which each chunk starts, by chunk number
  // modulo 4; 0 marks the first chunk of a pass.
  int32_t chunkPosition[4];
  int32_t chunksConsumed;
  int32_t bytesConsumed;
  int32_t chunksHandedOn;
  int trackIndex;
  MediaStreamPlayback* playback;
  MediaStreamData* data;
  bool ready;
  bool endOfData;
  bool started;
};

class MediaStreamPlayback {
public:
  MediaStreamPlayback(MediaStreamData* data, MediaStreamPlayer* owner);
  ~MediaStreamPlayback();  // deletes the sinks

  // The halves the reader may fill: the smallest over the sinks of
  // chunks consumed - chunks read + 2, at most 2.
  int32_t GetFreeHalves() const;

  MediaStreamData* data;
  MediaStreamResourceInstance* instance;
  int32_t chunksRead;
  vec<MediaStreamSink*> sinks;
  MediaStreamPlayer* owner;
  bool finished;
};

// Turns a track's source into chunk-sized pieces of stream data.
class MediaStreamTrackSerializer {
public:
  MediaStreamTrackSerializer();
  virtual ~MediaStreamTrackSerializer();
  // Stores track and capacity and allocates the chunk buffer.
  virtual bool Begin(MediaStreamTrack* track, int32_t capacity);
  // Fills the chunk buffer up to media time ticks.
  virtual void ReadChunk(int64_t ticks) = 0;
  virtual bool IsFinished() const = 0;
  virtual int64_t GetDuration() const = 0;
  virtual int64_t GetChunkDuration() const = 0;
  virtual int64_t GetTimeStep() const = 0;
  virtual int64_t GetPosition() const { return 0; }
  virtual int64_t GetLastChunkDuration() const { return 0; }

  const uint8_t* GetChunk() const { return m_chunk; }
  int32_t GetChunkBytes() const { return m_chunkBytes; }
  void SetByteSwap(bool swap) { m_byteSwap = swap; }

protected:
  MediaStreamTrack* m_track;
  uint8_t* m_chunk;
  int32_t m_chunkBytes;
  int32_t m_capacity;
  bool m_byteSwap;
};
