/*
 * Loads, builds, saves and samples keyed clip data. A reader checks the clip's timing, reads the
 * track names, then the keys, and last registers the names unless that is deferred; a failure goes
 * through the virtual Clear, which empties base and derived parts. Sampling turns a time into two
 * frame indices and a fraction, then blends the two keys of a track or the two weights of a
 * channel. The owner's AnimClipInfo is held by pointer and read again at each sample, so it must
 * outlive the data and its frame count must keep matching the stored keys.
 */
#include "kernel/animation/animdata.h"

#include <cmath>
#include <cstring>
#include <new>

#include "kernel/animation/nametable.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"

namespace {

// Rotation blend of two keys: the second negated when the two point apart,
// a linear blend, normalised (the identity when it nearly vanishes).
Quat BlendRotation(const Quat& a, const Quat& b, float u) {
  // The zero positions are only carriers: wrapping the rotations in PosQuat lets
  // PosQuat::Interpolate do the blend.
  PosQuat from(Vector4(0.0f, 0.0f, 0.0f, 0.0f), a);
  PosQuat to(Vector4(0.0f, 0.0f, 0.0f, 0.0f), b);
  PosQuat out;
  PosQuat::Interpolate(from, to, u, out);
  return out.rotation;
}

// v / 1000 and v / 10000 as floats. A double product rounded to float gives
// the same value as the float division for every int16 (a test checks all of
// them) and avoids seven divisions per key.
inline float Thousandths(int16_t v) { return static_cast<float>(v * 0.001); }
inline float TenThousandths(int16_t v) { return static_cast<float>(v * 0.0001); }

// Three stored values become a position with w = 0: 1500 reads as 1.5, and the int16 range limits
// a coordinate to about -32.768 to 32.767.
Vector4 DequantisePosition(const int16_t* v) {
  return Vector4(Thousandths(v[0]), Thousandths(v[1]), Thousandths(v[2]), 0.0f);
}

// 7071 reads as 0.7071 and 10000 as 1. The result is not normalised here, so a key read without a
// blend carries the small rounding error of its stored values.
Quat DequantiseRotation(const int16_t* v) {
  return Quat(TenThousandths(v[0]), TenThousandths(v[1]), TenThousandths(v[2]), TenThousandths(v[3]));
}

// Reads exactly bytes into out; false when the stream holds fewer.
bool ReadBlock(StreamBuffer& stream, void* out, int64_t bytes) {
  if (bytes == 0) return true;
  // A negative count of bytes left means that the stream does not know its size; then only the
  // result of the Read below reveals a short stream.
  const int64_t left = stream.GetBytesLeft();
  if (left >= 0 && left < bytes) return false;
  // StreamBuffer::Read takes a 32-bit size, so a larger block is refused before the cast could cut
  // it.
  if (bytes > 0x7FFFFFFF) return false;
  return stream.Read(out, static_cast<int32_t>(bytes)) == bytes;
}

// Reads count elements into array. A stream that does not tell its size
// gets them in chunks, so that a count the stream cannot back never turns
// into one huge block.
template <typename T>
bool ReadElements(StreamBuffer& stream, vec<T>& array, int64_t count) {
  // Bounding count first keeps the cast to int lossless and the byte products below within 64
  // bits.
  if (count > vec<T>::kMaxCount) return false;
  const int64_t left = stream.GetBytesLeft();
  if (left >= 0) {
    if (left < count * static_cast<int64_t>(sizeof(T))) return false;
    return array.Resize(static_cast<int>(count)) && ReadBlock(stream, array.Data(), count * sizeof(T));
  }
  const int64_t kChunk = 4096;
  // The array grows only as far as data has arrived: 10000 elements come as 4096, 4096 and 1808,
  // and a stream that ends early stops the loop at the chunk it cannot fill. Elements read before
  // that stay in the array, so the caller clears it.
  for (int64_t done = 0; done < count;) {
    const int64_t chunk = count - done < kChunk ? count - done : kChunk;
    if (!array.Grow(static_cast<int>(done + chunk)) || !array.Resize(static_cast<int>(done + chunk)) ||
        !ReadBlock(stream, array.Data() + done, chunk * static_cast<int64_t>(sizeof(T))))
      return false;
    done += chunk;
  }
  return true;
}

bool Fail(const char* what) {
  FormLogLine("[Animation] Animation data rejected: %s\n", what);
  return false;
}

}  // namespace

uint32_t AnimDataFormatVersion() {
  Crc32 crc;
  crc.AddString("1");
  crc.AddString("5");
  return crc.GetValue();
}

// ---------------------------------------------------------------- AnimData

AnimData::AnimData(const AnimClipInfo* owner, NameTable& names)
    : m_owner(owner),
      m_trackIds(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      m_names(names),
      m_readNames(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT) {}

AnimData::~AnimData() {}

// Clearing first makes Resize fill all the entries with -1; otherwise ids kept from earlier
// content would survive.
bool AnimData::SetTrackCount(int count) {
  m_trackIds.Clear();
  return m_trackIds.Resize(count, static_cast<int16_t>(-1));
}

bool AnimData::HasValidTiming() const {
  return m_owner && m_owner->frameCount >= 1 && m_owner->duration > 0.0f;
}

void AnimData::Clear() {
  m_trackIds.Clear();
  m_readNames.Clear();
}

// Replaces the -1 ids with table ids and then drops the names, so a second call finds no names and
// succeeds without changing anything. When the table is full, the virtual Clear also discards the
// keys or weights the derived class has read.
bool AnimData::RegisterTrackNames() {
  for (int i = 0; i < m_readNames.Count() && i < m_trackIds.Count(); ++i) {
    const int id = m_names.GetOrAddId(m_readNames[i].CStr());
    if (id < 0) {
      Clear();
      return Fail("name table full");
    }
    m_trackIds[i] = static_cast<int16_t>(id);
  }
  m_readNames.Clear();
  return true;
}

// Tracks are saved by name because the ids are only positions in this process's name table. Each
// write stands before "&& ok", so it runs even after an earlier one failed, while ok stays false
// from the first failure on.
bool AnimData::Write(NativeStreamWriter& writer) const {
  bool ok = writer.WriteInt32(m_trackIds.Count());
  for (int i = 0; i < m_trackIds.Count(); ++i) ok = writer.WriteCString(m_names.GetNameText(m_trackIds[i])) && ok;
  return ok;
}

bool AnimData::Read(StreamBuffer& stream) {
  Clear();
  const int32_t count = stream.ReadInt32();
  if (stream.HasError()) return Fail("no track count");
  // Every name takes at least its 4-byte length.
  const int64_t left = stream.GetBytesLeft();
  // Checking the count against the bytes left keeps a damaged count from sizing the arrays: 1000
  // tracks need at least 4000 more bytes. The upper limit also keeps a track count within int16.
  if (count < 0 || count > AnimTrack::kMaxKeys || (left >= 0 && left < static_cast<int64_t>(count) * 4))
    return Fail("track count out of range");
  if (!SetTrackCount(count) || !m_readNames.Resize(count)) {
    Clear();
    return Fail("out of memory");
  }
  for (int i = 0; i < count; ++i) {
    stream.ReadString(m_readNames[i]);
    if (stream.HasError()) {
      Clear();
      return Fail("stream ends inside the names");
    }
  }
  return true;
}

int32_t AnimData::GetMemorySize() const { return m_trackIds.Capacity() * 2; }

// With 31 frames over 1 second, time 0.55 gives f = 30 x 0.55 = 16.5, hence frames 16 and 17 with
// fraction 0.5. Without usable timing the answer is frame 0 with fraction 0. Otherwise both
// indices stay within 0 to frameCount - 1, which the samplers rely on because they index keys
// unchecked.
AnimFrameIndices AnimData::GetFrameIndices(float time) const {
  AnimFrameIndices r = {0, 0, 0.0f};
  if (!m_owner || m_owner->frameCount < 1 || !(m_owner->duration > 0.0f)) return r;
  const int32_t last = m_owner->frameCount - 1;
  // The end of the clip holds the last frame; the time does not wrap, so looping is up to the
  // caller.
  if (time >= m_owner->duration) {
    r.i0 = r.i1 = last;
    return r;
  }
  // A time that is not a number reads frame 0, like one before the start.
  const float t = time > 0.0f ? time : 0.0f;
  const float f = static_cast<float>(last) * t / m_owner->duration;
  r.i0 = static_cast<int32_t>(std::floor(f));
  r.i1 = static_cast<int32_t>(std::ceil(f));
  // Rounding may carry f a hair past the last frame.
  if (r.i0 > last) r.i0 = last;
  if (r.i1 > last) r.i1 = last;
  r.fraction = f - static_cast<float>(r.i0);
  // After the clamps f may still lie slightly above the last frame; the fraction must not carry
  // that excess into a blend of a frame with itself.
  if (r.i0 == r.i1) r.fraction = 0.0f;
  return r;
}

SkeletalAnimData::SkeletalAnimData(const AnimClipInfo* owner) : AnimData(owner, GetBoneNameTable()) {}

// ---------------------------------------------------------------- tracks

AnimTrack* AnimTrack::Create(int type, int allocatorId) {
  size_t size = 0;
  switch (type) {
    case TRANS_FP: size = sizeof(AnimTrackTransFP); break;
    case ROT_FP: size = sizeof(AnimTrackRotFP); break;
    case ROT_TRANS_FP: size = sizeof(AnimTrackRotTransFP); break;
    case CONST_POSE: size = sizeof(AnimTrackConstPose); break;
    default: return nullptr;
  }
  void* block = TrackedNew(size, kAnimDataMemoryCategory, __FILE__, __LINE__, allocatorId);
  if (!block) return nullptr;
  switch (type) {
    case TRANS_FP: return new (block) AnimTrackTransFP();
    case ROT_FP: return new (block) AnimTrackRotFP();
    case ROT_TRANS_FP: return new (block) AnimTrackRotTransFP();
    default: return new (block) AnimTrackConstPose();
  }
}

// Undoes Create by hand: the object was built with placement new in a tracked block, so the
// destructor runs explicitly and FreeMem returns the block. A plain delete would not match that
// allocation. Null is accepted, which the compact reader uses when Create returned none.
void AnimTrack::DestroyTrack(AnimTrack* track) {
  if (!track) return;
  track->~AnimTrack();
  FreeMem(track);
}

AnimTrackKeyed::AnimTrackKeyed(int32_t type, int valuesPerKey)
    : AnimTrack(type), m_keyCount(0), m_valuesPerKey(valuesPerKey), m_keys(nullptr) {}

AnimTrackKeyed::~AnimTrackKeyed() {
  if (m_keys) FreeMem(m_keys);
}

// Two bytes per stored value plus the concrete object: 31 keys of 7 values take 434 bytes besides
// the object itself.
int32_t AnimTrackKeyed::GetMemorySize() const {
  return m_keyCount * m_valuesPerKey * 2 + GetObjectSize();
}

// The new block is filled before the old one is freed, so a failure leaves the track unchanged and
// values may even point into its current keys. A count of 0 leaves a null key block.
bool AnimTrackKeyed::SetKeys(const int16_t* values, int count, int allocatorId) {
  if (count < 0 || count > kMaxKeys) return false;
  int16_t* keys = nullptr;
  const int32_t bytes = count * m_valuesPerKey * 2;
  if (bytes > 0) {
    keys = static_cast<int16_t*>(TrackedAlloc(kAnimDataMemoryCategory, __FILE__, __LINE__, allocatorId, bytes));
    if (!keys) return false;
    std::memcpy(keys, values, static_cast<size_t>(bytes));
  }
  if (m_keys) FreeMem(m_keys);
  m_keys = keys;
  m_keyCount = static_cast<int16_t>(count);
  return true;
}

// constantFloats is 0, 3 or 4 and says how many floats lie between the count and the keys. The old
// keys are replaced only once the new ones have been read whole.
bool AnimTrackKeyed::ReadKeyed(StreamBuffer& stream, int allocatorId, int constantFloats, float* constant) {
  const int16_t count = static_cast<int16_t>(stream.ReadUInt16());
  if (constantFloats == 3) stream.ReadFloat3(constant);
  if (constantFloats == 4) stream.ReadFloat4(constant);
  // The count is read as 16 unsigned bits and kept signed, so stored values above 32767 turn
  // negative and are rejected here.
  if (stream.HasError() || count < 0) return false;
  const int32_t bytes = count * m_valuesPerKey * 2;
  int16_t* keys = nullptr;
  if (bytes > 0) {
    const int64_t left = stream.GetBytesLeft();
    if (left >= 0 && left < bytes) return false;
    keys = static_cast<int16_t*>(TrackedAlloc(kAnimDataMemoryCategory, __FILE__, __LINE__, allocatorId, bytes));
    if (!keys) return false;
    if (!ReadBlock(stream, keys, bytes)) {
      FreeMem(keys);
      return false;
    }
  }
  if (m_keys) FreeMem(m_keys);
  m_keys = keys;
  m_keyCount = count;
  return true;
}

// Writes the count alone. The concrete track adds its constant part and then the keys, the order
// in which ReadKeyed takes them.
bool AnimTrackKeyed::WriteKeyed(NativeStreamWriter& writer) const {
  return writer.WriteInt16(m_keyCount);
}

void AnimTrackTransFP::Sample(int i0, int i1, float u, PosQuat& out) const {
  const Vector4 a = DequantisePosition(GetKeyValues(i0));
  const Vector4 b = DequantisePosition(GetKeyValues(i1));
  out.position = a + (b - a) * u;
  out.rotation = m_rotation;
}

void AnimTrackTransFP::GetKey(PosQuat& out, int keyIndex) const {
  out.position = DequantisePosition(GetKeyValues(keyIndex));
  out.rotation = m_rotation;
}

bool AnimTrackTransFP::Write(NativeStreamWriter& writer) const {
  bool ok = WriteKeyed(writer);
  ok = writer.WriteQuat(m_rotation) && ok;
  return writer.WriteArray16(GetKeyValues(0), static_cast<uint32_t>(GetKeyCount() * 3)) && ok;
}

// The rotation goes through a local array, so a failed read leaves m_rotation as it was.
bool AnimTrackTransFP::Read(StreamBuffer& stream, int allocatorId) {
  float q[4];
  if (!ReadKeyed(stream, allocatorId, 4, q)) return false;
  m_rotation.Set(q[0], q[1], q[2], q[3]);
  return true;
}

// Unlike the combined track, this one blends even when u is 0, so the rotation passes through the
// normalising step, whereas GetKey returns the stored key as it is.
void AnimTrackRotFP::Sample(int i0, int i1, float u, PosQuat& out) const {
  out.position = m_position;
  out.rotation = BlendRotation(DequantiseRotation(GetKeyValues(i0)), DequantiseRotation(GetKeyValues(i1)), u);
}

void AnimTrackRotFP::GetKey(PosQuat& out, int keyIndex) const {
  out.position = m_position;
  out.rotation = DequantiseRotation(GetKeyValues(keyIndex));
}

bool AnimTrackRotFP::Write(NativeStreamWriter& writer) const {
  bool ok = WriteKeyed(writer);
  ok = writer.WriteVector(m_position) && ok;
  return writer.WriteArray16(GetKeyValues(0), static_cast<uint32_t>(GetKeyCount() * 4)) && ok;
}

bool AnimTrackRotFP::Read(StreamBuffer& stream, int allocatorId) {
  float p[3];
  if (!ReadKeyed(stream, allocatorId, 3, p)) return false;
  m_position.Set(p[0], p[1], p[2], 0.0f);
  return true;
}

namespace {

// Built in registers: the sampler blends two of these per track.
inline PosQuat DequantiseKey(const int16_t* v) { return PosQuat(DequantisePosition(v), DequantiseRotation(v + 3)); }

}  // namespace

// Close to either end one key is decoded and returned directly, which saves the second decode and
// the blend; a time exactly on a frame thus gives the same pose as GetKey.
void AnimTrackRotTransFP::Sample(int i0, int i1, float u, PosQuat& out) const {
  if (u < 0.00001f) {
    out = DequantiseKey(GetKeyValues(i0));
  } else if (u > 0.99999f) {
    out = DequantiseKey(GetKeyValues(i1));
  } else {
    PosQuat::Interpolate(DequantiseKey(GetKeyValues(i0)), DequantiseKey(GetKeyValues(i1)), u, out);
  }
}

void AnimTrackRotTransFP::GetKey(PosQuat& out, int keyIndex) const { out = DequantiseKey(GetKeyValues(keyIndex)); }

bool AnimTrackRotTransFP::Write(NativeStreamWriter& writer) const {
  const bool ok = WriteKeyed(writer);
  return writer.WriteArray16(GetKeyValues(0), static_cast<uint32_t>(GetKeyCount() * 7)) && ok;
}

bool AnimTrackRotTransFP::Read(StreamBuffer& stream, int allocatorId) {
  return ReadKeyed(stream, allocatorId, 0, nullptr);
}

// The pose is stored as eight plain floats, position w included, with no count and no quantising.
bool AnimTrackConstPose::Write(NativeStreamWriter& writer) const {
  const float values[8] = {m_pose.position.x, m_pose.position.y, m_pose.position.z, m_pose.position.w,
                           m_pose.rotation.x, m_pose.rotation.y, m_pose.rotation.z, m_pose.rotation.w};
  return writer.WriteArray32(values, 8);
}

bool AnimTrackConstPose::Read(StreamBuffer& stream, int) {
  float values[8];
  if (!ReadBlock(stream, values, sizeof(values))) return false;
  m_pose.position.Set(values[0], values[1], values[2], values[3]);
  m_pose.rotation.Set(values[4], values[5], values[6], values[7]);
  return true;
}

// ---------------------------------------------------------------- compact

CompactSkeletalAnimData::CompactSkeletalAnimData(const AnimClipInfo* owner, int trackAllocatorId)
    : SkeletalAnimData(owner), m_trackAllocatorId(trackAllocatorId), m_tracks(kAnimDataMemoryCategory, trackAllocatorId) {}

// The tracks are freed here because the base destructor cannot reach them; it runs after m_tracks
// is gone.
CompactSkeletalAnimData::~CompactSkeletalAnimData() { Clear(); }

// The array holds bare owning pointers, so the tracks must be destroyed before the array forgets
// them.
void CompactSkeletalAnimData::Clear() {
  for (AnimTrack* track : m_tracks) AnimTrack::DestroyTrack(track);
  m_tracks.Clear();
  AnimData::Clear();
}

// Ids and tracks are parallel arrays, so when the second push fails the id just added is taken off
// again. On false the track is neither stored nor destroyed and still belongs to the caller.
bool CompactSkeletalAnimData::AddTrack(const char* name, AnimTrack* track) {
  const int id = GetNameTable().GetOrAddId(name);
  if (!track || id < 0 || !m_trackIds.PushBack(static_cast<int16_t>(id))) return false;
  if (!m_tracks.PushBack(track)) {
    m_trackIds.Resize(m_trackIds.Count() - 1);
    return false;
  }
  return true;
}

bool CompactSkeletalAnimData::Write(NativeStreamWriter& writer) const {
  bool ok = AnimData::Write(writer);
  for (const AnimTrack* track : m_tracks) {
    // The type byte comes before the payload because Read needs it to create the right track
    // object first.
    ok = writer.GetStream()->PutChar(track->GetType()) && ok;
    ok = track->Write(writer) && ok;
  }
  return ok;
}

bool CompactSkeletalAnimData::Read(StreamBuffer& stream) {
  Clear();
  // Timing is checked before any reading because the key counts below are compared with the
  // owner's frame count.
  if (!HasValidTiming()) return Fail("the clip has no frames or no duration");
  if (!AnimData::Read(stream)) return false;
  m_tracks.SetAllocatorId(m_trackAllocatorId);
  if (!m_tracks.Reserve(GetTrackCount())) {
    Clear();
    return Fail("out of memory");
  }
  for (int i = 0; i < GetTrackCount(); ++i) {
    const int type = stream.GetChar();
    AnimTrack* track = type < 0 ? nullptr : AnimTrack::Create(type, m_trackAllocatorId);
    bool ok = track && track->Read(stream, m_trackAllocatorId);
    // Sampling indexes keys by clip frame, so a keyed track with fewer keys than frames would be
    // read past its block. Constant poses report 0 keys and are exempt.
    if (ok && type != AnimTrack::CONST_POSE && track->GetKeyCount() != m_owner->frameCount) ok = false;
    if (!ok) {
      // The rejected track is not yet in m_tracks, so Clear would not free it.
      AnimTrack::DestroyTrack(track);
      Clear();
      return Fail(type < 0 ? "stream ends before a track" : "bad track");
    }
    m_tracks.PushBack(track);
  }
  return FinishRead();
}

int32_t CompactSkeletalAnimData::GetMemorySize() const {
  int32_t size = AnimData::GetMemorySize() + static_cast<int32_t>(sizeof(*this));
  for (const AnimTrack* track : m_tracks) size += track->GetMemorySize();
  return size;
}

// The frame indices are worked out once and shared by the tracks. The caller provides room in out
// for GetTrackCount() poses.
void CompactSkeletalAnimData::SampleAll(float time, PosQuat* out) const {
  const AnimFrameIndices f = GetFrameIndices(time);
  const int count = m_tracks.Count();
  AnimTrack* const* tracks = m_tracks.Data();
  for (int i = 0; i < count; ++i) tracks[i]->Sample(f.i0, f.i1, f.fraction, out[i]);
}

// Works on whole poses through GetKey, whatever the track type, while SampleAll uses the type's
// own Sample. The track index is not checked.
void CompactSkeletalAnimData::SampleTrack(float time, int track, PosQuat& out) const {
  const AnimFrameIndices f = GetFrameIndices(time);
  const AnimTrack* t = m_tracks[track];
  if (f.fraction < 0.00001f) {
    t->GetKey(out, f.i0);
  } else if (f.fraction > 0.99999f) {
    t->GetKey(out, f.i1);
  } else {
    PosQuat a, b;
    t->GetKey(a, f.i0);
    t->GetKey(b, f.i1);
    PosQuat::Interpolate(a, b, f.fraction, out);
  }
}

bool CompactSkeletalAnimData::HasTranslationKeys(int track) const {
  const int type = m_tracks[track]->GetType();
  return type == AnimTrack::TRANS_FP || type == AnimTrack::ROT_TRANS_FP;
}

// ---------------------------------------------------------------- interleaved

InterleavedSkeletalAnimData::InterleavedSkeletalAnimData(const AnimClipInfo* owner)
    : SkeletalAnimData(owner), m_keys(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT) {}

void InterleavedSkeletalAnimData::Clear() {
  m_keys.Clear();
  AnimData::Clear();
}

// The input lists one track after another, but storage is frame by frame: key = frame x trackCount
// + track, so with 3 tracks, frame 2 of track 1 lands at index 7. Rotations are required for each
// track; null positions become zero.
bool InterleavedSkeletalAnimData::FillFromTrackKeys(const AnimTrackKeys* tracks, int trackCount) {
  Clear();
  if (!m_owner || m_owner->frameCount < 1 || trackCount < 0) return false;
  const int frames = m_owner->frameCount;
  if (!SetTrackCount(trackCount) || !m_keys.Resize(frames * trackCount)) {
    Clear();
    return false;
  }
  for (int j = 0; j < trackCount; ++j) {
    const int id = GetNameTable().GetOrAddId(tracks[j].name);
    if (id < 0) {
      Clear();
      return false;
    }
    m_trackIds[j] = static_cast<int16_t>(id);
    for (int f = 0; f < frames; ++f) {
      PosQuat& key = m_keys[f * trackCount + j];
      key.position = tracks[j].positions ? tracks[j].positions[f] : Vector4(0.0f, 0.0f, 0.0f, 0.0f);
      key.rotation = tracks[j].rotations[f];
    }
  }
  return true;
}

bool InterleavedSkeletalAnimData::Write(NativeStreamWriter& writer) const {
  bool ok = AnimData::Write(writer);
  // A PosQuat counts as eight 32-bit values, four of position and four of rotation.
  return writer.WriteArray32(m_keys.Data(), static_cast<uint32_t>(m_keys.Count() * 8)) && ok;
}

bool InterleavedSkeletalAnimData::Read(StreamBuffer& stream) {
  Clear();
  if (!HasValidTiming()) return Fail("the clip has no frames or no duration");
  if (!AnimData::Read(stream)) return false;
  // The product is formed in 64 bits: 32767 tracks of 100000 frames make 3276700000 keys, beyond
  // an int32. ReadElements then refuses what the array cannot hold.
  const int64_t count = static_cast<int64_t>(GetTrackCount()) * m_owner->frameCount;
  if (!ReadElements(stream, m_keys, count)) {
    Clear();
    return Fail("keys missing");
  }
  return FinishRead();
}

int32_t InterleavedSkeletalAnimData::GetMemorySize() const {
  return AnimData::GetMemorySize() + m_keys.Capacity() * 32 + static_cast<int32_t>(sizeof(*this));
}

void InterleavedSkeletalAnimData::SampleAll(float time, PosQuat* out) const {
  const AnimFrameIndices f = GetFrameIndices(time);
  for (int j = 0; j < GetTrackCount(); ++j) PosQuat::Interpolate(GetKey(f.i0, j), GetKey(f.i1, j), f.fraction, out[j]);
}

void InterleavedSkeletalAnimData::SampleTrack(float time, int track, PosQuat& out) const {
  const AnimFrameIndices f = GetFrameIndices(time);
  PosQuat::Interpolate(GetKey(f.i0, track), GetKey(f.i1, track), f.fraction, out);
}

void SetMissingAnimClipInfo(AnimClipInfo& info) {
  info.frameRate = 1.0f;
  info.duration = 1.0f;
  info.frameCount = 2;
}

// The caller owns the result. SetMissingAnimClipInfo, or equal timing, must have been applied to
// owner first: the local key lists hold two entries, and FillFromTrackKeys reads as many as the
// owner has frames.
InterleavedSkeletalAnimData* CreateMissingAnimData(const AnimClipInfo* owner) {
  const Vector4 positions[2] = {Vector4(0.0f, 0.0f, 0.0f, 0.0f), Vector4(0.0f, 0.0f, 0.0f, 0.0f)};
  const Quat rotations[2] = {Quat(), Quat()};
  const AnimTrackKeys track = {"missing", positions, rotations};
  InterleavedSkeletalAnimData* data = new InterleavedSkeletalAnimData(owner);
  if (!owner || owner->frameCount != 2 || !data->FillFromTrackKeys(&track, 1)) {
    delete data;
    return nullptr;
  }
  return data;
}

// ---------------------------------------------------------------- morph

MorphAnimData::MorphAnimData(const AnimClipInfo* owner)
    : AnimData(owner, GetMorphChannelNameTable()), m_weights(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT) {}

void MorphAnimData::Clear() {
  m_weights.Clear();
  AnimData::Clear();
}

// The weights are already in storage order, so they are copied in one block once all the names
// have ids.
bool MorphAnimData::Fill(const char* const* names, int channelCount, const float* weights) {
  Clear();
  if (!m_owner || m_owner->frameCount < 1 || channelCount < 0) return false;
  const int count = channelCount * m_owner->frameCount;
  if (!SetTrackCount(channelCount) || !m_weights.Resize(count)) {
    Clear();
    return false;
  }
  for (int j = 0; j < channelCount; ++j) {
    const int id = GetNameTable().GetOrAddId(names[j]);
    if (id < 0) {
      Clear();
      return false;
    }
    m_trackIds[j] = static_cast<int16_t>(id);
  }
  // With no channels nothing is copied, so neither pointer needs to be valid.
  if (count > 0) std::memcpy(m_weights.Data(), weights, static_cast<size_t>(count) * sizeof(float));
  return true;
}

bool MorphAnimData::Write(NativeStreamWriter& writer) const {
  bool ok = AnimData::Write(writer);
  return writer.WriteArray32(m_weights.Data(), static_cast<uint32_t>(m_weights.Count())) && ok;
}

bool MorphAnimData::Read(StreamBuffer& stream) {
  Clear();
  if (!HasValidTiming()) return Fail("the clip has no frames or no duration");
  if (!AnimData::Read(stream)) return false;
  const int64_t count = static_cast<int64_t>(GetTrackCount()) * m_owner->frameCount;
  if (!ReadElements(stream, m_weights, count)) {
    Clear();
    return Fail("weights missing");
  }
  return FinishRead();
}

int32_t MorphAnimData::GetMemorySize() const { return AnimData::GetMemorySize() + m_weights.Capacity() * 4; }

// Each frame is a row of weights: with 4 channels, frame 2 starts at index 8. Weights are blended
// linearly and not clamped, and out needs room for one float per channel.
void MorphAnimData::SampleWeights(float time, float* out) const {
  const AnimFrameIndices f = GetFrameIndices(time);
  const int channels = GetTrackCount();
  const float* w0 = m_weights.Data() + f.i0 * channels;
  const float* w1 = m_weights.Data() + f.i1 * channels;
  for (int j = 0; j < channels; ++j) out[j] = w0[j] + (w1[j] - w0[j]) * f.fraction;
}
