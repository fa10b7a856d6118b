/*
 * Reads and writes the contents of RIFF sub-chunks and condenses a wave file into a WaveTrackDesc.
 * ReadRiffStream steps over top-level chunks until the form type matches; WalkForm then compares
 * sub-chunks with the registered ones and gives a match its size, its offset and, unless skipped,
 * a heap buffer through Parse. Parse takes over that buffer: the data chunk keeps it, the others
 * free it. The cue and list chunks fill one shared marker map, so their order in the file does not
 * matter, but SortMarkers has to wait until the walk is over.
 */
#include "libs/toolbox/wavefilereader.h"

#include <algorithm>
#include <cstring>

#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/memorymanager.h"

namespace {

const int kWaveCategory = 17;

// Built byte by byte, so it works at any alignment and host byte order. The casts come before the
// shifts because a byte of 0x80 or more shifted by 24 would overflow a signed int.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

// The result is 0 to 65535, never negative; a caller that wants a signed value narrows it itself,
// as the coefficients in FmtChunk::Parse do.
int32_t ReadU16(const uint8_t* p) { return static_cast<int32_t>(p[0] | (p[1] << 8)); }

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v);
  PutU16(p + 2, v >> 16);
}

// Asks for at least one byte, so an empty chunk also gets a buffer that its Parse can keep or free
// like any other.
uint8_t* AllocateChunkBuffer(int32_t size) {
  return static_cast<uint8_t*>(
      TrackedAlloc(kWaveCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, size > 0 ? size : 1));
}

// The PCM sub-format identifier 00000001-0000-0010-8000-00aa00389b71 as stored.
const uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

}  // namespace

uint32_t MakeFourCC(const char* text) {
  uint32_t code = 0;
  bool ended = text == nullptr;
  for (int i = 0; i < 4; ++i) {
    // Once the terminator is seen the flag stays set, so no byte behind it is read. "fmt " gives
    // 0x20746D66; a null text gives four blanks, 0x20202020.
    if (!ended && text[i] == '\0') ended = true;
    const uint8_t c = ended ? 0x20 : static_cast<uint8_t>(text[i]);
    code |= static_cast<uint32_t>(c) << (8 * i);
  }
  return code;
}

FmtChunk::FmtChunk()
    : SubChunk(MakeFourCC("fmt ")),
      kind(-1),
      channels(-1),
      sampleRate(-1),
      averageBytesPerSecond(-1),
      bitsPerSample(-1),
      blockAlign(-1),
      samplesPerBlock(-1),
      coefficients(kWaveCategory, ALLOCATOR_DEFAULT) {}

// Works on a zeroed 50-byte copy, so the buffer can be freed at once and fields that a short chunk
// lacks read as 0 instead of running past its end.
void FmtChunk::Parse(uint8_t* buffer, int32_t size) {
  uint8_t record[50] = {};
  std::memcpy(record, buffer, static_cast<size_t>(std::min<int32_t>(size, 50)));
  FreeMem(buffer);
  const int32_t tag = ReadU16(record);
  // This tag has its own layout: channels in the single byte 29, rate at 16, bits at 2. Byte rate,
  // block alignment and samples per block are not set and stay -1 after construction.
  if (tag == 0x0165) {
    kind = kXma;
    channels = record[29];
    sampleRate = ReadI32(record + 16);
    bitsPerSample = ReadU16(record + 2);
    return;
  }
  kind = tag == 2 ? kAdpcm : kPlain;
  channels = ReadU16(record + 2);
  sampleRate = ReadI32(record + 4);
  averageBytesPerSecond = ReadI32(record + 8);
  blockAlign = ReadU16(record + 12);
  bitsPerSample = ReadU16(record + 14);
  if (tag != 2) {
    samplesPerBlock = 1;
    return;
  }
  samplesPerBlock = ReadU16(record + 18);
  // Offsets 22 to 48 give 14 signed 16-bit values; a stored 0xFF00 becomes -256.
  for (int offset = 22; offset < 50; offset += 2) {
    coefficients.PushBack(static_cast<int16_t>(ReadU16(record + offset)));
  }
}

// Writes the chunk's contents without the 8-byte chunk header. The tag depends on the channel
// count alone, not on kind. Up to two channels take 18 bytes, the last two being a zero extension
// size; more take the 40-byte extensible form.
void FmtChunk::Write(StreamBuffer& stream) {
  uint8_t record[40] = {};
  const bool extensible = channels > 2;
  PutU16(record, extensible ? 0xFFFEu : 1u);
  PutU16(record + 2, static_cast<uint32_t>(channels));
  PutU32(record + 4, static_cast<uint32_t>(sampleRate));
  PutU32(record + 8, static_cast<uint32_t>(averageBytesPerSecond));
  PutU16(record + 12, static_cast<uint32_t>(blockAlign));
  PutU16(record + 14, static_cast<uint32_t>(bitsPerSample));
  if (extensible) {
    // Bytes that follow this field: 40 - 18 = 22.
    PutU16(record + 16, 22);
    PutU16(record + 18, 0);
    // 63 sets the six lowest speaker bits, one for each of six channels; other counts leave the
    // mask at 0.
    PutU32(record + 20, channels == 6 ? 63u : 0u);
    std::memcpy(record + 24, kPcmSubFormat, sizeof(kPcmSubFormat));
  }
  stream.Write(record, extensible ? 40 : 18);
}

DataChunk::DataChunk() : SubChunk(MakeFourCC("data")), data(nullptr), dataSize(0) {}

DataChunk::~DataChunk() {
  if (data) FreeMem(data);
}

// Keeps the buffer instead of freeing it; the destructor or the next Parse releases it.
void DataChunk::Parse(uint8_t* buffer, int32_t size) {
  if (data) FreeMem(data);
  data = buffer;
  dataSize = size;
}

bool DataChunk::SetData(const void* bytes, int32_t size) {
  if (size < 0) return false;
  // The copy is complete before Parse frees the old data, so bytes may point into the current
  // data, and a failed allocation leaves that data untouched.
  uint8_t* copy = AllocateChunkBuffer(size);
  if (!copy) return false;
  if (size > 0) std::memcpy(copy, bytes, static_cast<size_t>(size));
  Parse(copy, size);
  return true;
}

void DataChunk::Write(StreamBuffer& stream) {
  if (data && dataSize > 0) stream.Write(data, dataSize);
}

CueChunk::CueChunk()
    : SubChunk(MakeFourCC("cue ")), markers(kWaveCategory, ALLOCATOR_DEFAULT, false), sorted(kWaveCategory, ALLOCATOR_DEFAULT) {}

void CueChunk::Parse(uint8_t* buffer, int32_t size) {
  if (size >= 4) {
    // Only the records the chunk really holds are read.
    const int32_t declared = ReadI32(buffer);
    // Records are 24 bytes behind a 4-byte count: a 52-byte chunk holds (52 - 4) / 24 = 2, even if
    // it declares 100. A negative declared count reads none.
    const int32_t fit = (size - 4) / 24;
    const int32_t count = std::min(declared, fit);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* record = buffer + 4 + 24 * i;
      WaveMarker* marker = markers.FindOrInsert(ReadU32(record));
      if (marker) marker->position = ReadI32(record + 4);
    }
  }
  FreeMem(buffer);
}

// Run this after the walk, when labels have added their markers too. The sorted list points into
// the map rather than copying, and markers at equal positions keep the map's order.
void CueChunk::SortMarkers() {
  sorted.Clear();
  for (auto& entry : markers) sorted.PushBack(&entry.GetValue());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const WaveMarker* a, const WaveMarker* b) { return a->position < b->position; });
}

ListChunk::ListChunk(AssocMap<uint32_t, WaveMarker>& markers) : SubChunk(MakeFourCC("LIST")), m_markers(markers) {}

void ListChunk::Parse(uint8_t* buffer, int32_t size) {
  const uint32_t labl = MakeFourCC("labl");
  // Skips the 4-byte list type, which is not checked. Offsets are 64-bit so that a sub-chunk size
  // near 4 GiB cannot wrap them.
  int64_t offset = 4;
  while (offset + 8 <= size) {
    const uint32_t code = ReadU32(buffer + offset);
    const int64_t subSize = ReadU32(buffer + offset + 4);
    offset += 8;
    const int64_t available = std::min<int64_t>(subSize, size - offset);
    // A label needs its 4-byte cue identifier and at least one byte of text.
    if (code == labl && available > 4) {
      const uint32_t id = ReadU32(buffer + offset);
      const char* text = reinterpret_cast<const char*>(buffer + offset + 4);
      // The text may lack a terminator, so the search stops at the data's end. A size of 9 with
      // "Loop" and its zero gives length 4, and the offset then moves on by 10.
      const void* zero = std::memchr(text, 0, static_cast<size_t>(available - 4));
      const int32_t length = zero ? static_cast<int32_t>(static_cast<const char*>(zero) - text)
                                  : static_cast<int32_t>(available - 4);
      WaveMarker* marker = m_markers.FindOrInsert(id);
      if (marker) marker->label = Str(text, length);
    }
    offset += (subSize + 1) & ~static_cast<int64_t>(1);
  }
  FreeMem(buffer);
}

RiffChunkSet::RiffChunkSet(uint32_t formType)
    : complete(false), riffDataSize(0), formType(formType), chunks(kWaveCategory, ALLOCATOR_DEFAULT) {}

void RiffChunkSet::Add(SubChunk* chunk, bool skipData) {
  chunks.PushBack(chunk);
  chunk->skipData = skipData;
}

namespace {

// Reads an 8-byte chunk header; false at the end of the stream.
bool ReadHeader(StreamBuffer& stream, uint32_t* code, uint32_t* size) {
  uint8_t header[8];
  if (stream.Read(header, 8) != 8) return false;
  *code = ReadU32(header);
  *size = ReadU32(header + 4);
  return true;
}

// Chunks already found are passed over, so a repeated sub-chunk does not overwrite the first, and
// two registered chunks with the same code receive successive occurrences in the order they were
// added.
SubChunk* FindWanted(RiffChunkSet* set, uint32_t code) {
  for (SubChunk* chunk : set->chunks) {
    if (chunk->code == code && !chunk->found) return chunk;
  }
  return nullptr;
}

// Walks the sub-chunks of one form whose data ends at formEnd. Returns false
// when the walk must stop (all found with stopWhenAllFound, or a short file).
bool WalkForm(StreamBuffer& stream, int64_t formEnd, RiffChunkSet* set, bool stopWhenAllFound, int* wanted) {
  while (stream.Tell() + 8 <= formEnd) {
    uint32_t code = 0;
    uint32_t declared = 0;
    if (!ReadHeader(stream, &code, &declared)) return false;
    const int64_t start = stream.Tell();
    const int64_t size = std::min<int64_t>(declared, formEnd - start);
    SubChunk* chunk = FindWanted(set, code);
    if (chunk) {
      // Size and offset are set for skipped chunks too; that is how a caller locates data without
      // loading it.
      chunk->size = static_cast<int32_t>(size);
      chunk->dataOffset = static_cast<int32_t>(start);
      if (!chunk->skipData) {
        uint8_t* buffer = AllocateChunkBuffer(static_cast<int32_t>(size));
        if (!buffer) return false;
        const int32_t got = size > 0 ? stream.Read(buffer, static_cast<int32_t>(size)) : 0;
        // After a short read the tail is zeroed, and Parse is told only the bytes that arrived.
        if (got < size) std::memset(buffer + (got > 0 ? got : 0), 0, static_cast<size_t>(size - (got > 0 ? got : 0)));
        chunk->size = got > 0 ? got : 0;
        chunk->Parse(buffer, chunk->size);
      }
      --*wanted;
      chunk->found = true;
      if (stopWhenAllFound && *wanted == 0) return false;
    }
    // Sub-chunks of odd size are followed by a pad byte.
    const int64_t next = start + ((static_cast<int64_t>(declared) + 1) & ~static_cast<int64_t>(1));
    if (next > formEnd) return true;
    if (stream.Seek(static_cast<int32_t>(next)) != next) return false;
  }
  return true;
}

}  // namespace

void ReadRiffStream(StreamBuffer& stream, int64_t streamSize, RiffChunkSet* set, bool stopWhenAllFound) {
  int wanted = 0;
  if (set) {
    set->complete = false;
    for (SubChunk* chunk : set->chunks) chunk->found = false;
    wanted = set->chunks.Count();
  }
  // The count of wanted chunks spans forms: a later form of the same type can still supply what an
  // earlier one lacked.
  while (!stopWhenAllFound || wanted > 0) {
    uint32_t code = 0;
    uint32_t declared = 0;
    if (!ReadHeader(stream, &code, &declared)) break;
    const int64_t start = stream.Tell();
    const int64_t end = std::min<int64_t>(start + declared, streamSize);
    uint8_t form[4];
    if (stream.Read(form, 4) != 4) break;
    if (!set || ReadU32(form) != set->formType) {
      const int64_t next = start + declared + (declared & 1);
      if (next >= streamSize || stream.Seek(static_cast<int32_t>(next)) != next) break;
      continue;
    }
    // The form type is part of the declared size but not of this one: 36 declared in a 44-byte
    // file gives 44 - 8 - 4 = 32.
    set->riffDataSize = static_cast<int32_t>(std::max<int64_t>(end - start - 4, 0));
    const bool goOn = WalkForm(stream, end, set, stopWhenAllFound, &wanted);
    // Means that a matching form was walked, even if the walk stopped early; whether a chunk was
    // there is told by its found flag.
    set->complete = true;
    if (!goOn || end >= streamSize || stream.Seek(static_cast<int32_t>(end)) != end) break;
  }
}

void ReadRiffFile(const char* fileName, RiffChunkSet* set, bool stopWhenAllFound) {
  FileBuffer* file = new FileBuffer(fileName, kFileRead | kFileBinary);
  if (file->IsOpen()) {
    ReadRiffStream(*file, file->GetSize(), set, stopWhenAllFound);
  } else if (set) {
    // Clears results of an earlier walk, which would otherwise pass for this file's.
    set->complete = false;
    for (SubChunk* chunk : set->chunks) chunk->found = false;
  }
  delete file;
}

WaveTrackDesc::WaveTrackDesc(const char* name)
    : fileName(name),
      frameCount(0),
      channelCount(0),
      sampleRate(0),
      markers(kWaveCategory, ALLOCATOR_DEFAULT),
      dataOffset(0) {
  FmtChunk fmt;
  DataChunk data;
  CueChunk cue;
  ListChunk list(cue.markers);
  RiffChunkSet set(MakeFourCC("WAVE"));
  set.Add(&fmt, false);
  // Only the place and size of the samples are needed, so they are not loaded.
  set.Add(&data, true);
  set.Add(&cue, false);
  set.Add(&list, false);
  ReadRiffFile(name, &set, false);
  cue.SortMarkers();
  // Copied by value, since the map that sorted points into ends with this constructor.
  for (WaveMarker* marker : cue.sorted) markers.PushBack(*marker);
  if (!fmt.found) return;
  channelCount = fmt.channels;
  sampleRate = fmt.sampleRate;
  // Formats below one byte per frame (or without channels) give no frames.
  const int64_t bytesPerFrame = static_cast<int64_t>(fmt.channels) * fmt.bitsPerSample / 8;
  frameCount = bytesPerFrame > 0 && data.found ? static_cast<int32_t>(data.size / bytesPerFrame) : 0;
  dataOffset = data.found ? data.dataOffset : 0;
}
