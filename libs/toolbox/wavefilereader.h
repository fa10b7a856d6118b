#pragma once
// RIFF files: one walker that looks for a caller-chosen set of sub-chunks
// inside the top-level chunks of one form type and hands each one it finds
// to a chunk object, and the wave-file summary built on it.
//
// Every size read from a file is bounded by the chunk that holds it and by
// the bytes the file really has: a declared size never allocates more than
// the file can deliver, and an odd-sized sub-chunk is followed by the pad
// byte RIFF requires.
#include <cstdint>

#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class StreamBuffer;

// The first four characters of text, first in the lowest byte; shorter texts
// are padded with blanks. Equals the little-endian word in the file.
uint32_t MakeFourCC(const char* text);

// A label created for a cue identifier without a cue point sits at 0.
struct WaveMarker {
  int32_t position = 0;  // frames
  Str label;
};

class SubChunk {
public:
  explicit SubChunk(uint32_t code) : skipData(false), found(false), size(0), code(code), dataOffset(0) {}
  virtual ~SubChunk() {}
  // buffer holds exactly size bytes of the chunk's data (owned by the walker
  // unless the chunk keeps it: see DataChunk).
  virtual void Parse(uint8_t* buffer, int32_t size) = 0;
  virtual void Write(StreamBuffer& /*stream*/) {}

  bool skipData;
  bool found;
  int32_t size;
  uint32_t code;
  int32_t dataOffset;
};

class FmtChunk : public SubChunk {
public:
  enum Kind { kPlain = 0, kAdpcm = 1, kXma = 2 };
  FmtChunk();
  void Parse(uint8_t* buffer, int32_t size) override;
  void Write(StreamBuffer& stream) override;

  int32_t kind;
  int32_t channels;
  int32_t sampleRate;
  int32_t averageBytesPerSecond;
  int32_t bitsPerSample;
  int32_t blockAlign;
  int32_t samplesPerBlock;
  vec<int16_t> coefficients;
};

class DataChunk : public SubChunk {
public:
  DataChunk();
  ~DataChunk() override;
  void Parse(uint8_t* buffer, int32_t size) override;
  void Write(StreamBuffer& stream) override;
  // Keeps a copy of bytes as the chunk's data (for writers).
  bool SetData(const void* bytes, int32_t size);

  uint8_t* data;
  int32_t dataSize;
};

class CueChunk : public SubChunk {
public:
  CueChunk();
  void Parse(uint8_t* buffer, int32_t size) override;
  void SortMarkers();

  AssocMap<uint32_t, WaveMarker> markers;
  vec<WaveMarker*> sorted;
};

class ListChunk : public SubChunk {
public:
  explicit ListChunk(AssocMap<uint32_t, WaveMarker>& markers);
  void Parse(uint8_t* buffer, int32_t size) override;

private:
  AssocMap<uint32_t, WaveMarker>& m_markers;
};

class RiffChunkSet {
public:
  explicit RiffChunkSet(uint32_t formType);
  void Add(SubChunk* chunk, bool skipData);

  bool complete;
  int32_t riffDataSize;
  uint32_t formType;
  vec<SubChunk*> chunks;
};

// Walks fileName (an engine path). The result is in the set's complete flag
// and in each chunk's found flag and fields.
void ReadRiffFile(const char* fileName, RiffChunkSet* set, bool stopWhenAllFound);
// The same walk over an open stream from its current position (the file
// walker and tests use it).
void ReadRiffStream(StreamBuffer& stream, int64_t streamSize, RiffChunkSet* set, bool stopWhenAllFound);

class WaveTrackDesc {
public:
  explicit WaveTrackDesc(const char* fileName);

  Str fileName;
  int32_t frameCount;
  int32_t channelCount;
  int32_t sampleRate;
  vec<WaveMarker> markers;
  int32_t dataOffset;
};
