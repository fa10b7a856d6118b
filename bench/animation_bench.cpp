// Skeletal animation: sampling a 70-track, 300-frame clip from its compact
// int16 tracks against the same clip as full float keys (the interleaved
// form the engine keeps only for placeholders), and one 70-bone character
// evaluating two layers of three playing blend sources per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/animation/animationtypes.h"
#include "kernel/animation/animdata.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animpose.h"
#include "kernel/animation/animservices.h"
#include "kernel/animation/nametable.h"
#include "kernel/scenegraph/sceneframe.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

// Animation and ModelRes are defined at global scope because the AnimationAssets and
// CharacterAnimation interfaces name them there. Inside the unnamed namespace they would be
// different types, and the overrides below would not match.
class Animation {
public:
  // The compact data is constructed with a pointer to this info, so info is declared first and is
  // destroyed last.
  AnimClipInfo info;
  std::unique_ptr<CompactSkeletalAnimData> compact;
};
class ModelRes {
public:
  Skeleton skeleton;
  // Entry i is the name-table id of skeleton bone i. GetBoneIndex searches it to turn an id back
  // into an index.
  std::vector<int> boneIds;
};

namespace {

const int kBones = 70;
const int kFrames = 300;

std::string BoneName(int b) { return "bench_bone_" + std::to_string(b); }

// A moving clip: every track keys position and rotation each frame.
void FillClip(const AnimClipInfo& info, CompactSkeletalAnimData& compact, InterleavedSkeletalAnimData* interleaved,
              float phase) {
  // These lists keep the keys as full floats for the interleaved form, while the compact tracks
  // get int16 keys from the same values. They must outlive the FillFromTrackKeys call, which is
  // handed pointers into them.
  std::vector<std::vector<Vector4>> positions(kBones);
  std::vector<std::vector<Quat>> rotations(kBones);
  for (int b = 0; b < kBones; ++b) {
    std::vector<int16_t> keys;
    for (int f = 0; f < kFrames; ++f) {
      // The angle moves by 0.02 per frame and 0.1 per bone, so bone 5 at frame 0 has the pose of
      // bone 0 at frame 25. Over 300 frames it covers nearly a full turn, and neighbouring keys
      // always differ.
      const float a = 0.02f * f + 0.1f * b + phase;
      const Quat q(std::sin(a) * 0.3f, std::cos(a) * 0.2f, 0.1f, 0.93f);
      const Quat n = q.GetNormalized();
      const Vector4 p(std::sin(a), 0.5f, std::cos(a), 0.0f);
      // A key is seven int16 values: position times 1000, then the quaternion times 10000.
      // Position components here stay within 1 and the quaternion is normalised, so the largest
      // magnitudes are 1000 and 10000, well inside the int16 range. The cast truncates toward
      // zero, so the compact clip can differ from the float one by up to 0.001 in position and
      // 0.0001 in a quaternion component.
      const int16_t key[7] = {static_cast<int16_t>(p.x * 1000), static_cast<int16_t>(p.y * 1000),
                              static_cast<int16_t>(p.z * 1000), static_cast<int16_t>(n.x * 10000),
                              static_cast<int16_t>(n.y * 10000), static_cast<int16_t>(n.z * 10000),
                              static_cast<int16_t>(n.w * 10000)};
      keys.insert(keys.end(), key, key + 7);
      positions[b].push_back(p);
      rotations[b].push_back(n);
    }
    AnimTrackRotTransFP* track =
        static_cast<AnimTrackRotTransFP*>(AnimTrack::Create(AnimTrack::ROT_TRANS_FP, ALLOCATOR_DEFAULT));
    track->SetKeys(keys.data(), kFrames, ALLOCATOR_DEFAULT);
    compact.AddTrack(BoneName(b).c_str(), track);
  }
  // The character's clips pass null here, because they are played from compact tracks alone.
  if (!interleaved) return;
  std::vector<std::string> names;
  // All names are stored before any c_str() is taken. A growing vector moves its strings, and
  // pointers to short strings held inline would then dangle.
  for (int b = 0; b < kBones; ++b) names.push_back(BoneName(b));
  std::vector<AnimTrackKeys> lists;
  for (int b = 0; b < kBones; ++b) lists.push_back(AnimTrackKeys{names[b].c_str(), positions[b].data(), rotations[b].data()});
  interleaved->FillFromTrackKeys(lists.data(), kBones);
  (void)info;
}

struct ClipPair {
  ClipPair() {
    // The allocators come first because the compact data and its tracks allocate from
    // ALLOCATOR_DEFAULT.
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    info.frameCount = kFrames;
    info.duration = 10.0f;
    info.frameRate = 30.0f;
    // Both forms receive the address of the same info, which is filled in beforehand and declared
    // ahead of them so that it outlives them.
    compact.reset(new CompactSkeletalAnimData(&info, ALLOCATOR_DEFAULT));
    interleaved.reset(new InterleavedSkeletalAnimData(&info));
    FillClip(info, *compact, interleaved.get(), 0.0f);
  }
  AnimClipInfo info;
  std::unique_ptr<CompactSkeletalAnimData> compact;
  std::unique_ptr<InterleavedSkeletalAnimData> interleaved;
};

ClipPair& Clips() {
  static ClipPair* clips = new ClipPair();
  return *clips;
}

template <typename Data>
void SampleClip(benchmark::State& state, const Data& data) {
  // One template serves both forms, so the loop around SampleAll is the same and only the sampling
  // differs.
  std::vector<PosQuat> out(kBones);
  float time = 0.0f;
  for (auto _ : state) {
    data.SampleAll(time, out.data());
    benchmark::DoNotOptimize(out.data());
    // A step of 0.0137 s is about 0.41 of a frame at 30 frames per second, so samples mostly fall
    // between two keys and the work includes blending them. Subtracting the duration, instead of
    // resetting to zero, keeps the samples from repeating the same times on every lap.
    time += 0.0137f;
    if (time > 10.0f) time -= 10.0f;
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}

void CompactSampleAll(benchmark::State& state) { SampleClip(state, *Clips().compact); }
void InterleavedSampleAll(benchmark::State& state) { SampleClip(state, *Clips().interleaved); }

// ---- one character

class BenchAssets : public AnimationAssets {
public:
  // Finds the clip by a linear search on its path and returns null for an unknown one. The clips
  // vector keeps ownership, which is why ReleaseAnimation has nothing to do.
  Animation* AcquireAnimation(const char* path, Entity*) override {
    for (auto& clip : clips)
      if (clip.first == path) return clip.second.get();
    return nullptr;
  }
  void ReleaseAnimation(Animation*, Entity*) override {}
  const char* GetAnimationName(Animation*) const override { return ""; }
  const AnimClipInfo& GetClipInfo(Animation* a) const override { return a->info; }
  SkeletalAnimData* GetSkeletalData(Animation* a) const override { return a->compact.get(); }
  MorphAnimData* GetMorphData(Animation*) const override { return nullptr; }
  void GetEvents(Animation*, float, float, vec<AnimEventRecord>&) const override {}
  const Skeleton* GetSkeleton(ModelRes* m) const override { return &m->skeleton; }
  // Maps a name-table id to the skeleton index by linear search, with -1 for a bone the model
  // lacks.
  int GetBoneIndex(ModelRes* m, int id) const override {
    for (size_t i = 0; i < m->boneIds.size(); ++i)
      if (m->boneIds[i] == id) return static_cast<int>(i);
    return -1;
  }
  int GetMorphChannelIndex(ModelRes*, int) const override { return -1; }

  // Each clip sits behind a unique_ptr, so the Animation pointers handed out, and the info address
  // inside each clip, stay valid when the vector grows.
  std::vector<std::pair<std::string, std::unique_ptr<Animation>>> clips;
};

class BenchCharacter : public CharacterAnimation {
public:
  // There is a single character, recognised by its address. Any other entity gives null.
  Node* CastToCharacter(Entity* e) const override { return e == character ? character : nullptr; }
  void QueueMessage(Node*, Entity*, uint32_t, Entity*) override {}
  ModelRes* GetModelRes(Node*, int index) const override { return index == 0 ? model : nullptr; }
  int GetNumBones(Node*) const override { return kBones; }
  Vector4 GetBoneControlledModelPos(Node*, int) const override { return Vector4(0, 0, 0, 0); }
  Quat GetBoneControlledModelOrient(Node*, int) const override { return Quat(); }
  void SetBoneModelPosAndOrient(Node*, int, const Vector&, const Quat&, bool) override {}

  Node* character = nullptr;
  ModelRes* model = nullptr;
};

class BenchFrame : public SceneFrame {
public:
  float GetCurrentTime() const override { return time; }
  // Must equal the step that CharacterTwoLayersSixSources adds to time on each iteration.
  float GetCurrentDelta() const override { return 1.0f / 60.0f; }
  void CollectRenderCameras(vec<PivotNode*>&) override {}
  float time = 0.0f;
};

// The services are given the addresses of members of this object, so it must stay in place for as
// long as the animation code runs. The types are registered before anything is created from them.
struct CharacterWorld {
  CharacterWorld() {
    const BenchEntityRegistries registries = StartBenchEntityRegistries();
    types = registries.types;
    entities = registries.entities;
    RegisterSceneGraphTypes();
    RegisterAnimationTypes();
    SetAnimationAssets(&assets);
    SetCharacterAnimation(&characters);
    SetSceneFrame(&frame);
    model.skeleton.SetBoneCount(kBones);
    for (int b = 0; b < kBones; ++b) {
      // The bones form a binary tree: bones 5 and 6 both hang from bone 2, and bone 0 is the root
      // with parent -1. A parent's index is always lower than its child's.
      model.skeleton.SetParent(b, b == 0 ? -1 : (b - 1) / 2);
      model.skeleton.SetBindTransform(b, PosQuat(Vector4(0.0f, 0.1f, 0.0f, 0.0f), Quat()));
      // The ids come from the same BoneName strings that FillClip gives the tracks, which is what
      // ties tracks to bones.
      model.boneIds.push_back(GetBoneNameTable().GetOrAddId(BoneName(b).c_str()));
    }
    character = Node::s_type->CreateInstance(0);
    characters.character = static_cast<Node*>(character);
    characters.model = &model;
    for (int c = 0; c < 6; ++c) {
      const std::string path = "bench_clip_" + std::to_string(c);
      std::unique_ptr<Animation> clip(new Animation());
      clip->info.frameCount = kFrames;
      // The six clips last 10 to 15 seconds and start at different phases, so the sources do not
      // all sample the same pose.
      clip->info.duration = 10.0f + c;
      clip->info.frameRate = 30.0f;
      clip->compact.reset(new CompactSkeletalAnimData(&clip->info, ALLOCATOR_DEFAULT));
      FillClip(clip->info, *clip->compact, nullptr, 0.3f * c);
      // The clip is listed before its slot is given the path, so AcquireAnimation can find it
      // whenever the slot asks.
      assets.clips.emplace_back(path, std::move(clip));
      AnimSlot* slot = static_cast<AnimSlot*>(AnimSlot::s_type->CreateInstance(0));
      slot->SetParent(character);
      slot->SetTargetAnimName(path.c_str());
    }
    for (int l = 0; l < 2; ++l) {
      AnimLayer* layer = static_cast<AnimLayer*>(AnimLayer::s_type->CreateInstance(0));
      layer->SetParent(character);
      layer->SetWeight(l == 0 ? 1.0f : 0.6f);
      layers.push_back(layer);
      for (int s = 0; s < 3; ++s) {
        AnimBlendSource* source = static_cast<AnimBlendSource*>(AnimBlendSource::s_type->CreateInstance(0));
        source->SetParent(layer);
        // The weights within a layer are 0.2, 0.5 and 0.8. They add up to 1.5, so they are not
        // normalised on the way in.
        source->SetWeight(0.2f + 0.3f * s);
        Node* slot = static_cast<Node*>(character)->GetFirstChild();
        // Source s of layer l takes slot l * 3 + s; the last one, l = 1 and s = 2, walks five
        // siblings to the sixth slot. This counts on the slots coming before the layers among the
        // character's children.
        for (int k = 0; k < l * 3 + s; ++k) slot = slot->GetNextSibling();
        source->SetAnimSlot(CastToAnimSlot(slot));
        source->Play();
      }
    }
  }

  DataTypeRegistry* types;
  EntityRegistry* entities;
  BenchAssets assets;
  BenchCharacter characters;
  BenchFrame frame;
  ModelRes model;
  Entity* character;
  std::vector<AnimLayer*> layers;
};

void CharacterTwoLayersSixSources(benchmark::State& state) {
  static CharacterWorld* world = new CharacterWorld();
  AnimPose pose(&world->model.skeleton);
  vec<float> morphs;
  for (auto _ : state) {
    // Time has to move, or every iteration would evaluate the same instant.
    world->frame.time += 1.0f / 60.0f;
    pose.Reset();
    // Taking the reference pose from the pool and resetting it is done inside the loop, so its
    // cost is part of the frame.
    PooledAnimPose reference(&world->model.skeleton);
    reference->ResetRootsAtOrigin();
    // Both layers write into the same pose in order, the one of weight 1.0 first and the one of
    // 0.6 over its result.
    for (AnimLayer* layer : world->layers)
      layer->Evaluate(world->characters.character, pose, *reference, morphs, false);
    benchmark::DoNotOptimize(pose.GetModelSpaceTransforms());
  }
}

BENCHMARK(CompactSampleAll);
BENCHMARK(InterleavedSampleAll);
BENCHMARK(CharacterTwoLayersSixSources)->Unit(benchmark::kMicrosecond);

}  // namespace

// Only the two sampling rows are compared. The character row has no peer and stands as an absolute
// time.
BENCH_RATIO_MAIN({"CompactSampleAll", "InterleavedSampleAll"})
