// An animation clip's derived body from outside bytes: a body that reads
// has no more events than its bytes could hold, samples its data at any
// time (a clip of no duration included) and collects events for any window,
// and writes back into a body that reads again with the same events; a body
// that does not read keeps no animation data.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/animation/nametable.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

void WriteAnimClipSeeds(const char* folder) {
  AssetKindFuzzSet();
  Animation* clip = CastToAnimation(MakeAssetKindFuzzAsset(Animation::s_type, "/anims/seed.animation"));
  clip->SetTiming(30.0f, 1.0f, 3);
  clip->AddEvent(1, 0.25f, 7);
  clip->AddEvent(2, 0.75f, 8);
  CompactSkeletalAnimData* skeletal = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
  skeletal->AddTrack("root", AnimTrack::Create(AnimTrack::CONST_POSE, ALLOCATOR_DEFAULT));
  clip->SetSkeletalData(skeletal);
  MorphAnimData* morph = new MorphAnimData(&clip->GetClipInfo());
  const char* const names[1] = {"smile"};
  const float weights[3] = {0.0f, 0.5f, 1.0f};
  FUZZ_CHECK(morph->Fill(names, 1, weights));
  clip->SetMorphData(morph);
  const std::string body = AssetKindFuzzBody(clip);
  WriteAssetFuzzSeed(folder, "events_pose_morph", static_cast<uint8_t>(body[0]), body.substr(1));
  DeleteEntity(clip);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAnimClipSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  AssetKindFuzzSet();
  Animation* clip = CastToAnimation(MakeAssetKindFuzzAsset(Animation::s_type, "/anims/fuzz.animation"));
  FuzzByteStream stream(data, size);
  const int boneNames = GetBoneNameTable().GetCount();
  const int channelNames = GetMorphChannelNameTable().GetCount();
  if (!clip->ReadDerived(stream)) {
    FUZZ_CHECK(clip->GetSkeletalData() == nullptr && clip->GetMorphData() == nullptr);
    // A body that does not read adds no name to the process-wide tables.
    FUZZ_CHECK(GetBoneNameTable().GetCount() == boneNames);
    FUZZ_CHECK(GetMorphChannelNameTable().GetCount() == channelNames);
    DeleteEntity(clip);
    return 0;
  }
  FUZZ_CHECK(static_cast<size_t>(clip->GetEventCount()) * 16 <= size);
  vec<AnimEventRecord> events(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  for (float step : {0.5f, -0.5f, 0.0f}) clip->CollectEvents(0.2f, step, events);
  FUZZ_CHECK(events.Count() <= 2 * clip->GetEventCount());
  if (SkeletalAnimData* skeletal = clip->GetSkeletalData()) {
    std::vector<PosQuat> poses(static_cast<size_t>(skeletal->GetTrackCount()) + 1);
    skeletal->SampleAll(0.5f, poses.data());
  }
  if (MorphAnimData* morph = clip->GetMorphData()) {
    std::vector<float> weights(static_cast<size_t>(morph->GetTrackCount()) + 1);
    morph->SampleWeights(0.5f, weights.data());
  }
  std::string again = AssetKindFuzzBody(clip);
  Animation* copy = CastToAnimation(MakeAssetKindFuzzAsset(Animation::s_type, "/anims/copy.animation"));
  MemoryStreamBuffer copyStream(&again[0], static_cast<uint32_t>(again.size()), false);
  FUZZ_CHECK(copy->ReadDerived(copyStream));
  FUZZ_CHECK(copy->GetEventCount() == clip->GetEventCount());
  DeleteEntity(copy);
  DeleteEntity(clip);
  return 0;
}
