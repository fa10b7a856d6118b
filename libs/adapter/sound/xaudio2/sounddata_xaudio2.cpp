/*
 * Holds one sound's sample bytes, format numbers and cue markers, filled from a little-endian
 * stream or from PCM in memory. Read takes the header, the format block, the samples and then the
 * markers, and checks sizes against fixed limits before it allocates. Both ways of filling begin
 * with FreeSamples, which makes the voices let go of the old bytes before the memory goes. Voices
 * get the samples as a raw pointer, so the bytes must stay in place while one plays them.
 */
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"

#include <cstring>

#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "platform/xaudio2/adpcm.h"

namespace {
const int kMaxChannels = 8;
const uint32_t kMaxRate = 200000;
const uint32_t kMaxDataBytes = 256u << 20;
const uint32_t kMaxMarkers = 4096;
const uint32_t kMaxMarkerName = 1024;

// Builds the value low byte first, whatever the machine's own order: 44 AC 00 00 (hex) gives
// 44100. The top byte is cast before its shift because it would otherwise promote to int and could
// reach the sign bit.
bool ReadU32(StreamBuffer& stream, uint32_t& out) {
  uint8_t b[4];
  if (stream.Read(b, 4) != 4) return false;
  out = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool ReadU8(StreamBuffer& stream, uint8_t& out) { return stream.Read(&out, 1) == 1; }

bool ReadS16(StreamBuffer& stream, int16_t& out) {
  uint8_t b[2];
  if (stream.Read(b, 2) != 2) return false;
  out = static_cast<int16_t>(b[0] | (b[1] << 8));
  return true;
}
const uint32_t kFirstSampleBlock = 1u << 20;

// Reads size bytes of samples into a block of the allocator; null when the
// stream ends first. The stated size is not trusted for the allocation: the
// block starts at most 1 MiB and doubles only as the bytes really arrive, so
// a short stream that claims a large size costs no large block.
uint8_t* ReadSampleBytes(StreamBuffer& stream, uint32_t size, int allocatorId, int alignment) {
  MemoryManager& memory = MemoryManager::Get();
  const bool aligned = alignment != 0;
  uint32_t capacity = size < kFirstSampleBlock ? size : kFirstSampleBlock;
  // A size of 0 still takes one byte, so an empty sound gives a non-null block and null means only
  // failure.
  uint8_t* data = static_cast<uint8_t*>(
      memory.AllocateMem(static_cast<int32_t>(capacity > 0 ? capacity : 1), allocatorId, alignment, false));
  uint32_t have = 0;
  while (data) {
    const int32_t want = static_cast<int32_t>(capacity - have);
    if (want > 0 && stream.Read(data + have, want) != want) break;
    have = capacity;
    if (have == size) return data;
    // For 3 MiB the capacity goes 1, 2, 3 MiB: after the first step 2 MiB remain, not less than 1,
    // so it doubles; after the second 1 MiB remains, less than 2, so it becomes exactly size.
    const uint32_t next = size - capacity < capacity ? size : capacity * 2;
    uint8_t* grown =
        static_cast<uint8_t*>(memory.AllocateMem(static_cast<int32_t>(next), allocatorId, alignment, false));
    if (grown) std::memcpy(grown, data, have);
    memory.FreeMem(data, aligned);
    data = grown;
    capacity = next;
  }
  if (data) memory.FreeMem(data, aligned);
  return nullptr;
}
}  // namespace

SoundData_XAudio2::SoundData_XAudio2()
    : m_format(kNone),
      m_data(nullptr),
      m_dataSize(0),
      m_sampleCount(0),
      m_channels(0),
      m_sampleRate(0),
      m_averageBytesPerSecond(0),
      m_blockAlign(0),
      m_cueSampleRate(0),
      m_is3D(false),
      m_looping(false),
      m_markers(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_cueList(m_markers),
      m_allocatorId(ALLOCATOR_DEFAULT),
      m_coefficients(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_registered(false) {}

SoundData_XAudio2::~SoundData_XAudio2() {
  if (m_registered && SoundSystem::Get()) SoundSystem::Get()->UnregisterSoundData(this);
  FreeSamples();
}

void SoundData_XAudio2::FreeSamples() {
  // Voices read the samples (and their controllers the markers) until told.
  SoundSystem_XAudio2* system = static_cast<SoundSystem_XAudio2*>(SoundSystem::Get());
  if (system) system->ForgetSoundData(this);
  // The aligned flag must match how the block was allocated. Only kThirdKind gets an alignment in
  // Read, so m_format has to keep its old value until this free is done.
  if (m_data) MemoryManager::Get().FreeMem(m_data, m_format == kThirdKind);
  m_data = nullptr;
  m_dataSize = 0;
  m_sampleCount = 0;
  m_markers.Clear();
  m_coefficients.Clear();
}

// A damaged marker list does not make this fail: the markers read so far are kept, and a missing
// or too large marker count means none. Only the header, the format block and the samples can fail
// the sound.
bool SoundData_XAudio2::Read(StreamBuffer& stream, int allocatorId) {
  FreeSamples();
  m_allocatorId = allocatorId;
  uint8_t looping = 0, is3D = 0;
  uint32_t channels = 0, format = 0;
  bool ok = ReadU8(stream, looping) && ReadU8(stream, is3D) && ReadU32(stream, channels) &&
            ReadU32(stream, m_cueSampleRate) && ReadU32(stream, format);
  m_looping = looping == 1;
  m_is3D = is3D == 1;
  m_format = kNone;
  if (!ok || channels == 0 || channels > kMaxChannels) {
    FormWarning("SoundData", "a sound's header is short or names %u channels", channels);
    return false;
  }
  m_channels = static_cast<int>(channels);
  uint32_t rate = 0, count = 0, size = 0, average = 0, blockAlign = 0;
  if (format == kPcm || format == kThirdKind) {
    ok = ReadU32(stream, rate) && ReadU32(stream, count) && ReadU32(stream, size);
    blockAlign = channels * 2;
    average = rate * channels * 2;
    // The product is taken in 64 bits: 0x80000000 mono frames of 2 bytes would wrap to 0 in 32
    // bits and pass the check.
    ok = ok && (format != kPcm || static_cast<uint64_t>(count) * blockAlign <= size);
  } else if (format == kAdpcm) {
    ok = ReadU32(stream, rate) && ReadU32(stream, average) && ReadU32(stream, count) && ReadU32(stream, blockAlign);
    m_coefficients.Resize(2 * kAdpcmCoefficientPairs, 0);
    for (int i = 0; ok && i < 2 * kAdpcmCoefficientPairs; ++i) ok = ReadS16(stream, m_coefficients[i]);
    ok = ok && ReadU32(stream, size);
    const int perBlock = AdpcmFramesPerBlock(m_channels, static_cast<int>(blockAlign & 0xFFFF));
    // Only whole blocks count: 1000 bytes in blocks of 256 hold 3 blocks, so at most 3 * perBlock
    // frames. The test of blockAlign stands before the division, which a 0 would break.
    ok = ok && channels <= 2 && blockAlign > 0 && blockAlign <= 0xFFFF && perBlock > 0 &&
         static_cast<uint64_t>(count) <= static_cast<uint64_t>(size / blockAlign) * perBlock;
  } else {
    return true;  // a format this platform does not play: no samples
  }
  if (!ok || rate == 0 || rate > kMaxRate || size > kMaxDataBytes) {
    FormWarning("SoundData", "a sound's format block is short or inconsistent");
    FreeSamples();
    return false;
  }
  const int alignment = format == kThirdKind ? 2048 : 0;
  m_format = static_cast<int>(format);
  m_data = ReadSampleBytes(stream, size, allocatorId, alignment);
  if (!m_data) {
    FormWarning("SoundData", "a sound's sample data is short");
    FreeSamples();
    // The format was set before the samples arrived, so it goes back to kNone, which
    // Voice_XAudio2::Create refuses to play.
    m_format = kNone;
    return false;
  }
  m_dataSize = static_cast<int>(size);
  m_sampleCount = static_cast<int>(count);
  m_sampleRate = static_cast<int>(rate);
  m_averageBytesPerSecond = static_cast<int>(average);
  m_blockAlign = static_cast<int>(blockAlign);
  uint32_t markers = 0;
  if (!ReadU32(stream, markers) || markers > kMaxMarkers) markers = 0;
  for (uint32_t i = 0; i < markers; ++i) {
    uint32_t length = 0, frame = 0;
    char name[kMaxMarkerName + 1];
    if (!ReadU32(stream, length) || length > kMaxMarkerName ||
        stream.Read(name, static_cast<int32_t>(length)) != static_cast<int32_t>(length) || !ReadU32(stream, frame)) {
      FormWarning("SoundData", "a sound's marker list is short; %u of %u kept", i, markers);
      break;
    }
    name[length] = 0;
    // The float position is exact for whole frames only up to 16777216 (2 to the 24th);
    // framePosition keeps the integer.
    m_markers.PushBack(SoundMarker{{static_cast<float>(frame)}, static_cast<int32_t>(frame), SoundName(name)});
  }
  // Registers once, however often Read runs; a sound read before the system existed registers at a
  // later Read.
  if (SoundSystem::Get() && !m_registered) {
    SoundSystem::Get()->RegisterSoundData(this);
    m_registered = true;
  }
  return true;
}

// The old samples are freed first, so samples must not point into this object's own data. 100
// stereo frames take 400 bytes.
bool SoundData_XAudio2::SetPcm(const int16_t* samples, int frames, int channels, int rate, bool is3D, bool looping) {
  FreeSamples();
  if (!samples || frames <= 0 || channels <= 0 || channels > kMaxChannels || rate <= 0) return false;
  const int size = frames * channels * 2;
  m_data = static_cast<uint8_t*>(MemoryManager::Get().AllocateMem(size, ALLOCATOR_DEFAULT, 0, false));
  if (!m_data) return false;
  std::memcpy(m_data, samples, static_cast<size_t>(size));
  m_format = kPcm;
  m_dataSize = size;
  m_sampleCount = frames;
  m_channels = channels;
  m_sampleRate = rate;
  m_blockAlign = channels * 2;
  m_averageBytesPerSecond = rate * channels * 2;
  m_is3D = is3D;
  m_looping = looping;
  return true;
}

void SoundData_XAudio2::SetMarkers(const vec<SoundMarker>& markers, int cueSampleRate) {
  m_markers.Clear();
  for (const SoundMarker& marker : markers) m_markers.PushBack(marker);
  m_cueSampleRate = static_cast<uint32_t>(cueSampleRate > 0 ? cueSampleRate : 0);
}

float SoundData_XAudio2::GetCuePositionScale() const {
  // A cue rate of 0 would divide by zero: positions then count data frames.
  if (m_cueSampleRate == 0 || m_sampleRate <= 0) return 1.0f;
  // Samples at 44100 with cues counted at 22050 give 2, so cue position 1000 lies at data frame
  // 2000.
  return static_cast<float>(m_sampleRate) / static_cast<float>(m_cueSampleRate);
}

const SoundEvent* SoundMarkerList::GetEvent(int index) const {
  return index >= 0 && index < m_markers.Count() ? &m_markers[index] : nullptr;
}

// Finds the marker by address, so the event must be a pointer from GetEvent; an equal copy gives
// an empty name.
const char* SoundMarkerList::GetEventName(const SoundEvent* event) const {
  for (const SoundMarker& marker : m_markers)
    if (&marker == event) return marker.name.CStr();
  return "";
}
