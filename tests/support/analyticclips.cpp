/*
 * Supplies animation clips in two ways. AnalyticClips answers the animation services from
 * formulas: AddClip makes a record, AcquireAnimation hands out its address as an opaque handle,
 * and later calls find the record again by that address and reach its timing or track data.
 * WriteKeyedClip instead builds a real asset, writes it and loads it back. An AnalyticClips must
 * outlive the users of its handles.
 */
#include "tests/support/analyticclips.h"

#include <cmath>
#include <cstring>

#include "kernel/animation/animdata.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/scenegraph/node.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"

namespace {

// Computes the pose anew for each sample, reading the duration from the owning clip info. That
// info must therefore live as long as this object, which Clip ensures by holding both.
class AnalyticTrackData : public SkeletalAnimData {
public:
  AnalyticTrackData(const AnimClipInfo* info, const Vector& velocity, float yawRate)
      : SkeletalAnimData(info), m_velocity(velocity), m_yawRate(yawRate) {
    SetTrackCount(1);
    m_trackIds[0] = 0;
  }
  void SampleAll(float time, PosQuat* out) const override { SampleTrack(time, 0, out[0]); }
  void SampleTrack(float time, int, PosQuat& out) const override {
    const float duration = GetOwner()->duration;
    out.position = Vector4(AnalyticClips::PosAt(m_velocity, duration, time), 1.0f);
    out.rotation = AnalyticClips::OrientAt(m_yawRate, duration, time);
  }
  bool HasTranslationKeys(int) const override { return true; }

private:
  Vector m_velocity;
  float m_yawRate;
};

// For a 2 second clip, -1 becomes 0 and 3 becomes 2, so sampling past an end holds the end pose.
float Clamped(float duration, float t) { return t < 0.0f ? 0.0f : (t > duration ? duration : t); }

}  // namespace

// The clip handle the slots keep is the record's address; nothing reads
// through it but this service.
struct AnalyticClips::Clip {
  std::string name;
  AnimClipInfo info;
  std::unique_ptr<AnalyticTrackData> data;
};

AnalyticClips::AnalyticClips()
    : m_previousAssets(SetAnimationAssets(this)), m_previousCharacters(SetCharacterAnimation(this)) {}

// Puts back the services found at construction, so nested instances must be destroyed in reverse
// order of creation.
AnalyticClips::~AnalyticClips() {
  SetCharacterAnimation(m_previousCharacters);
  SetAnimationAssets(m_previousAssets);
}

void AnalyticClips::AddClip(const char* name, float duration, const Vector& velocity, float yawRate) {
  // Allocated separately so that its address stays fixed when m_clips grows; the handles and the
  // track data's info pointer rely on that.
  std::unique_ptr<Clip> clip(new Clip());
  clip->name = name;
  clip->info.frameRate = 30.0f;
  clip->info.duration = duration;
  // Counts the end frame too: 1.5 seconds at 30 frames per second gives 46.
  clip->info.frameCount = static_cast<int32_t>(duration * 30.0f) + 1;
  clip->data.reset(new AnalyticTrackData(&clip->info, velocity, yawRate));
  m_clips.push_back(std::move(clip));
}

void AnalyticClips::AddCharacter(Node* node) { m_characters.push_back(node); }

Vector AnalyticClips::PosAt(const Vector& velocity, float duration, float t) {
  return velocity * Clamped(duration, t);
}

Quat AnalyticClips::OrientAt(float yawRate, float duration, float t) {
  // A quaternion holds half the angle: turning at pi radians per second for 1 second gives (0, 1,
  // 0, 0), half a turn about y.
  const float half = 0.5f * yawRate * Clamped(duration, t);
  return Quat(0.0f, std::sin(half), 0.0f, std::cos(half));
}

// Compares addresses without reading through the handle, so null or a foreign pointer simply finds
// nothing.
AnalyticClips::Clip* AnalyticClips::Find(Animation* animation) const {
  for (const auto& clip : m_clips)
    if (reinterpret_cast<Animation*>(clip.get()) == animation) return clip.get();
  return nullptr;
}

Animation* AnalyticClips::AcquireAnimation(const char* path, Entity*) {
  // With two clips of the same name, the one added first is returned.
  for (const auto& clip : m_clips)
    if (path && clip->name == path) return reinterpret_cast<Animation*>(clip.get());
  return nullptr;
}

const char* AnalyticClips::GetAnimationName(Animation* animation) const {
  const Clip* clip = Find(animation);
  return clip ? clip->name.c_str() : "";
}

const AnimClipInfo& AnalyticClips::GetClipInfo(Animation* animation) const {
  // Static because a reference is returned, which must stay valid after the call.
  static const AnimClipInfo kNone;
  const Clip* clip = Find(animation);
  return clip ? clip->info : kNone;
}

SkeletalAnimData* AnalyticClips::GetSkeletalData(Animation* animation) const {
  const Clip* clip = Find(animation);
  return clip ? clip->data.get() : nullptr;
}

Node* AnalyticClips::CastToCharacter(Entity* entity) const {
  for (Node* node : m_characters)
    if (static_cast<Entity*>(node) == entity) return node;
  return nullptr;
}

// Nothing reads the model through the handle: the bone lookups are this
// service's own.
ModelRes* AnalyticClips::GetModelRes(Node* character, int index) const {
  return index == 0 ? reinterpret_cast<ModelRes*>(character) : nullptr;
}

Animation* WriteKeyedClip(AssetManager& manager, const char* path, float frameRate, float duration,
                          const std::vector<KeyedClipTrack>& tracks) {
  Animation* clip = CastToAnimation(Animation::s_type ? Animation::s_type->CreateAsset(nullptr) : nullptr);
  if (!clip) return nullptr;
  clip->SetName(path);
  // Adding 0.5 rounds, so a product just under a whole number loses no key: 30 x 1 second gives
  // 31.
  const int keys = static_cast<int>(frameRate * duration + 0.5f) + 1;
  clip->SetTiming(frameRate, duration, keys);
  CompactSkeletalAnimData* data = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
  bool ok = true;
  for (const KeyedClipTrack& recipe : tracks) {
    AnimTrackTransFP* track = static_cast<AnimTrackTransFP*>(AnimTrack::Create(AnimTrack::TRANS_FP, ALLOCATOR_DEFAULT));
    if (!track) {
      ok = false;
      break;
    }
    std::vector<int16_t> values;
    for (int f = 0; f < keys; ++f) {
      const Vector p = recipe.position(f);
      // Stores x, y, z per frame in turn: (1.5, 0, -0.25) becomes 1500, 0, -250.
      for (float c : {p.x, p.y, p.z}) values.push_back(static_cast<int16_t>(std::lround(c * 1000.0f)));
    }
    track->m_rotation = recipe.rotation;
    // The trailing ok keeps an earlier track's failure from being overwritten by a later success.
    ok = track->SetKeys(values.data(), keys, ALLOCATOR_DEFAULT) && data->AddTrack(recipe.name.c_str(), track) && ok;
  }
  clip->SetSkeletalData(data);
  ok = ok && manager.WriteDerived(clip, PLATFORM_PC);
  // The built clip goes before the load, so the caller gets what was read back from the written
  // form.
  DeleteEntity(clip);
  if (!ok) return nullptr;
  return CastToAnimation(manager.LoadSingleAsset(Animation::s_type, path, true));
}
