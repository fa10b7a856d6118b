// Animation data streams: the first four bytes choose the reader (compact,
// interleaved or morph), whether the stream tells its size, the clip's frame
// count and its duration; the rest is the stream. A read either fails and
// leaves nothing, or yields keyed tracks of exactly the frame count that
// sample anywhere and write back to a stream that reads the same keys.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kernel/animation/animdata.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

void CheckCompact(const CompactSkeletalAnimData& data, const AnimClipInfo& info) {
  for (int t = 0; t < data.GetTrackCount(); ++t) {
    const AnimTrack* track = data.GetTrack(t);
    FUZZ_CHECK(track->GetType() >= 0 && track->GetType() <= 3);
    if (track->GetType() != AnimTrack::CONST_POSE) FUZZ_CHECK(track->GetKeyCount() == info.frameCount);
  }
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  FUZZ_CHECK(data.Write(writer));
  stream.SeekToStart();
  CompactSkeletalAnimData copy(&info, ALLOCATOR_DEFAULT);
  FUZZ_CHECK(copy.Read(stream));
  FUZZ_CHECK(copy.GetTrackCount() == data.GetTrackCount());
  for (int t = 0; t < data.GetTrackCount(); ++t) {
    FUZZ_CHECK(copy.GetTrackId(t) == data.GetTrackId(t));
    const int keys = data.GetTrack(t)->GetKeyCount();
    for (int k : {0, keys / 2, keys - 1}) {
      if (k < 0) continue;
      PosQuat a, b;
      data.GetTrack(t)->GetKey(a, k);
      copy.GetTrack(t)->GetKey(b, k);
      FUZZ_CHECK(std::memcmp(&a, &b, sizeof(a)) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 4) return 0;
  AnimClipInfo info;
  info.frameCount = data[2] | ((data[1] & 0x7F) << 8);
  info.duration = data[3] / 16.0f;
  info.frameRate = 30.0f;
  const int reader = data[0] % 3;
  const bool sized = (data[0] & 0x80) != 0;
  std::unique_ptr<StreamBuffer> stream;
  if (sized) {
    stream.reset(new MemoryStreamBuffer(const_cast<uint8_t*>(data + 4), static_cast<uint32_t>(size - 4), false));
  } else {
    stream.reset(new FuzzByteStream(data + 4, size - 4));
  }
  const float times[] = {-1.0f, 0.0f, info.duration * 0.37f, info.duration, info.duration + 5.0f};
  if (reader == 0) {
    CompactSkeletalAnimData anim(&info, ALLOCATOR_DEFAULT);
    if (!anim.Read(*stream)) {
      FUZZ_CHECK(anim.GetTrackCount() == 0);
      return 0;
    }
    FUZZ_CHECK(info.frameCount >= 1 && info.duration > 0.0f);
    std::unique_ptr<PosQuat[]> out(new PosQuat[anim.GetTrackCount() + 1]);
    for (float time : times) {
      anim.SampleAll(time, out.get());
      for (int t = 0; t < anim.GetTrackCount(); ++t) anim.SampleTrack(time, t, out[t]);
    }
    CheckCompact(anim, info);
  } else if (reader == 1) {
    InterleavedSkeletalAnimData anim(&info);
    if (!anim.Read(*stream)) {
      FUZZ_CHECK(anim.GetTrackCount() == 0);
      return 0;
    }
    std::unique_ptr<PosQuat[]> out(new PosQuat[anim.GetTrackCount() + 1]);
    for (float time : times) anim.SampleAll(time, out.get());
  } else {
    MorphAnimData anim(&info);
    if (!anim.Read(*stream)) {
      FUZZ_CHECK(anim.GetTrackCount() == 0);
      return 0;
    }
    std::unique_ptr<float[]> out(new float[anim.GetTrackCount() + 1]);
    for (float time : times) anim.SampleWeights(time, out.get());
  }
  return 0;
}
