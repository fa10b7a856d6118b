#pragma once
// The keyed content of one animation clip: per-bone transform tracks
// (skeletal data) and per-channel weights (morph data), sampled by time.
//
// Compact skeletal data keeps one track object per bone, of four kinds:
//   0 AnimTrackTransFP     keyed positions (int16 thousandths), constant rotation
//   1 AnimTrackRotFP       keyed rotations (int16 ten-thousandths), constant position
//   2 AnimTrackRotTransFP  both keyed
//   3 AnimTrackConstPose   one constant pose
// Interleaved skeletal data keeps full float keys, frame-major; the clip
// asset builds it in memory only (its missing-asset placeholder).
//
// Readers check what they read: a type outside 0..3, a key count other than
// the clip's frame count, a clip of no frames or no duration, or a stream
// that ends early fail the read, and the object is left empty (no track half
// made). Sampling allocates nothing and never fails.
#include <cstdint>

#include "libs/toolbox/posquat.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class NameTable;
class NativeStreamWriter;
class StreamBuffer;

// Memory category of every allocation of the animation data family.
const int kAnimDataMemoryCategory = 58;

// The timing of the clip that owns the data (kept by the clip asset).
struct AnimClipInfo {
  float frameRate = 0.0f;
  float duration = 0.0f;  // seconds
  int32_t frameCount = 0;
};

// The version value of the skeletal and morph streams: Crc32 over "1", "5".
uint32_t AnimDataFormatVersion();

// Where a time falls between two frames.
struct AnimFrameIndices {
  int32_t i0;
  int32_t i1;
  float fraction;
};

class AnimData {
public:
  AnimData(const AnimClipInfo* owner, NameTable& names);
  virtual ~AnimData();
  AnimData(const AnimData&) = delete;
  AnimData& operator=(const AnimData&) = delete;

  virtual bool Write(NativeStreamWriter& writer) const;
  // False when the stream is corrupt or ends early; the object is then empty.
  // The track names join the process-wide name table only once the data
  // read whole (a damaged stream adds none), or, when deferred, once the
  // reader of the whole body calls RegisterTrackNames.
  virtual bool Read(StreamBuffer& stream);
  virtual int32_t GetMemorySize() const;
  void SetDeferTrackNames(bool defer) { m_deferNames = defer; }
  // Gives each track read the id of its name; false when the table is full
  // (the object is then empty).
  bool RegisterTrackNames();

  // Clamps time to [0, duration], then f = (frameCount - 1) t / duration.
  AnimFrameIndices GetFrameIndices(float time) const;

  int GetTrackCount() const { return m_trackIds.Count(); }
  int16_t GetTrackId(int track) const { return m_trackIds[track]; }
  const AnimClipInfo* GetOwner() const { return m_owner; }
  NameTable& GetNameTable() const { return m_names; }

protected:
  // Sizes the id array to count entries of -1.
  bool SetTrackCount(int count);
  // Whether the owner's timing can be sampled: at least one frame and a
  // positive duration.
  bool HasValidTiming() const;
  // Drops the ids.
  virtual void Clear();
  // The end of a reader's successful Read: the names, unless deferred.
  bool FinishRead() { return m_deferNames || RegisterTrackNames(); }

  const AnimClipInfo* m_owner;
  vec<int16_t> m_trackIds;
  NameTable& m_names;
  // The names read, not yet in the table.
  vec<Str> m_readNames;
  bool m_deferNames = false;
};

class SkeletalAnimData : public AnimData {
public:
  explicit SkeletalAnimData(const AnimClipInfo* owner);
  // out holds one pose per track, in track order.
  virtual void SampleAll(float time, PosQuat* out) const = 0;
  virtual void SampleTrack(float time, int track, PosQuat& out) const = 0;
  virtual bool HasTranslationKeys(int track) const = 0;
};

class AnimTrack {
public:
  enum Type { TRANS_FP = 0, ROT_FP = 1, ROT_TRANS_FP = 2, CONST_POSE = 3 };

  explicit AnimTrack(int32_t type) : m_type(type) {}
  virtual ~AnimTrack() {}
  AnimTrack(const AnimTrack&) = delete;
  AnimTrack& operator=(const AnimTrack&) = delete;

  virtual void Sample(int i0, int i1, float fraction, PosQuat& out) const = 0;
  virtual void GetKey(PosQuat& out, int keyIndex) const = 0;
  virtual bool Write(NativeStreamWriter& writer) const = 0;
  // Reads the payload; keys come from allocatorId. False on a short stream.
  virtual bool Read(StreamBuffer& stream, int allocatorId) = 0;
  virtual int32_t GetMemorySize() const = 0;
  // Keys held (0 for a constant pose).
  virtual int GetKeyCount() const { return 0; }

  int32_t GetType() const { return m_type; }

  // Creates a track of a type byte from the allocator; null for a type
  // outside 0..3. Destroy with DestroyTrack.
  static AnimTrack* Create(int type, int allocatorId);
  static void DestroyTrack(AnimTrack* track);

  static const int kMaxKeys = 32767;

private:
  int32_t m_type;
};

// Keyed tracks: a 16-bit key count and one block of int16 values.
class AnimTrackKeyed : public AnimTrack {
public:
  AnimTrackKeyed(int32_t type, int valuesPerKey);
  ~AnimTrackKeyed() override;
  int GetKeyCount() const override { return m_keyCount; }
  int32_t GetMemorySize() const override;
  // Takes count keys of values (copied into a block of the allocator).
  bool SetKeys(const int16_t* values, int count, int allocatorId);
  const int16_t* GetKeyValues(int keyIndex) const { return m_keys + keyIndex * m_valuesPerKey; }

protected:
  // sizeof the concrete track.
  virtual int32_t GetObjectSize() const = 0;
  // The count, then the constant part (readConstant), then the keys.
  bool ReadKeyed(StreamBuffer& stream, int allocatorId, int constantFloats, float* constant);
  bool WriteKeyed(NativeStreamWriter& writer) const;

private:
  int16_t m_keyCount;
  int m_valuesPerKey;
  int16_t* m_keys;
};

class AnimTrackTransFP final : public AnimTrackKeyed {
public:
  AnimTrackTransFP() : AnimTrackKeyed(TRANS_FP, 3) {}
  void Sample(int i0, int i1, float fraction, PosQuat& out) const override;
  void GetKey(PosQuat& out, int keyIndex) const override;
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer& stream, int allocatorId) override;
  int32_t GetObjectSize() const override { return static_cast<int32_t>(sizeof(AnimTrackTransFP)); }

  Quat m_rotation;
};

class AnimTrackRotFP final : public AnimTrackKeyed {
public:
  AnimTrackRotFP() : AnimTrackKeyed(ROT_FP, 4), m_position(0.0f, 0.0f, 0.0f, 0.0f) {}
  void Sample(int i0, int i1, float fraction, PosQuat& out) const override;
  void GetKey(PosQuat& out, int keyIndex) const override;
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer& stream, int allocatorId) override;
  int32_t GetObjectSize() const override { return static_cast<int32_t>(sizeof(AnimTrackRotFP)); }

  Vector4 m_position;
};

class AnimTrackRotTransFP final : public AnimTrackKeyed {
public:
  AnimTrackRotTransFP() : AnimTrackKeyed(ROT_TRANS_FP, 7) {}
  void Sample(int i0, int i1, float fraction, PosQuat& out) const override;
  void GetKey(PosQuat& out, int keyIndex) const override;
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer& stream, int allocatorId) override;
  int32_t GetObjectSize() const override { return static_cast<int32_t>(sizeof(AnimTrackRotTransFP)); }
};

class AnimTrackConstPose final : public AnimTrack {
public:
  AnimTrackConstPose() : AnimTrack(CONST_POSE) {}
  void Sample(int, int, float, PosQuat& out) const override { out = m_pose; }
  void GetKey(PosQuat& out, int) const override { out = m_pose; }
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer& stream, int allocatorId) override;
  int32_t GetMemorySize() const override { return static_cast<int32_t>(sizeof(*this)); }

  PosQuat m_pose;
};

class CompactSkeletalAnimData : public SkeletalAnimData {
public:
  CompactSkeletalAnimData(const AnimClipInfo* owner, int trackAllocatorId);
  ~CompactSkeletalAnimData() override;

  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer& stream) override;
  int32_t GetMemorySize() const override;
  void SampleAll(float time, PosQuat* out) const override;
  void SampleTrack(float time, int track, PosQuat& out) const override;
  bool HasTranslationKeys(int track) const override;

  // Builds the data in memory: appends a track named name (taking it over).
  bool AddTrack(const char* name, AnimTrack* track);
  const AnimTrack* GetTrack(int index) const { return m_tracks[index]; }
  int GetTrackAllocatorId() const { return m_trackAllocatorId; }

protected:
  void Clear() override;

private:
  int m_trackAllocatorId;
  vec<AnimTrack*> m_tracks;
};

// Per-track key lists from which interleaved data is built.
struct AnimTrackKeys {
  const char* name;
  const Vector4* positions;  // frameCount entries, or null: all zero
  const Quat* rotations;     // frameCount entries
};

class InterleavedSkeletalAnimData : public SkeletalAnimData {
public:
  explicit InterleavedSkeletalAnimData(const AnimClipInfo* owner);

  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer& stream) override;
  int32_t GetMemorySize() const override;
  void SampleAll(float time, PosQuat* out) const override;
  void SampleTrack(float time, int track, PosQuat& out) const override;
  bool HasTranslationKeys(int) const override { return true; }

  // Replaces the content: one track per list, owner's frame count keys each.
  bool FillFromTrackKeys(const AnimTrackKeys* tracks, int trackCount);
  const PosQuat& GetKey(int frame, int track) const { return m_keys[frame * GetTrackCount() + track]; }

protected:
  void Clear() override;

private:
  vec<PosQuat> m_keys;
};

// The clip asset's stand-in for a missing animation: timing 2 frames, 1 s,
// 1 frame per second, and one track "missing" of two identity frames.
void SetMissingAnimClipInfo(AnimClipInfo& info);
InterleavedSkeletalAnimData* CreateMissingAnimData(const AnimClipInfo* owner);

class MorphAnimData : public AnimData {
public:
  explicit MorphAnimData(const AnimClipInfo* owner);

  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer& stream) override;
  int32_t GetMemorySize() const override;
  // One weight per channel.
  void SampleWeights(float time, float* out) const;

  // Replaces the content: names of channelCount channels and frame-major
  // weights (owner's frame count x channelCount).
  bool Fill(const char* const* names, int channelCount, const float* weights);

protected:
  void Clear() override;

private:
  vec<float> m_weights;
};
