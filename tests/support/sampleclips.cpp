#include "tests/support/sampleclips.h"

#include <algorithm>
#include <cmath>

#include "kernel/animation/animdata.h"
#include "kernel/assets/animation/animation.h"
#include "tests/support/samplehumanoid.h"

namespace {

const float kClipPi = 3.14159265f;
const float kDegree = kClipPi / 180.0f;

int Bone(const char* name) { return FindSampleHumanoidBone(name); }

// The local place of a bone in the bind pose (its joint from its parent's;
// the root's children from the model's origin).
Vector BindLocal(int bone) {
  const SampleHumanoidBone& b = kSampleHumanoidBones[bone];
  if (b.parent >= 0) return b.joint - kSampleHumanoidBones[b.parent].joint;
  return bone == 0 ? b.joint : b.joint - Vector(0.0f, kSampleHumanoidOriginHeight, 0.0f);
}

// Turns as the engine's quaternions turn (Quat::Rotate): Pitch(a) takes a
// bone hanging down (0, -1, 0) forward to (0, -cos a, sin a); Yaw(a) takes
// +z to (-sin a, 0, cos a); Roll(a) turns about z.
Quat Pitch(float a) { return Quat(std::sin(0.5f * a), 0.0f, 0.0f, std::cos(0.5f * a)); }
Quat Yaw(float a) { return Quat(0.0f, std::sin(0.5f * a), 0.0f, std::cos(0.5f * a)); }
Quat Roll(float a) { return Quat(0.0f, 0.0f, std::sin(0.5f * a), std::cos(0.5f * a)); }

int FrameCount(float length) { return static_cast<int>(std::lround(length * kSampleClipFrameRate)) + 1; }

// The tracks are reserved up front (kSampleHumanoidBoneCount), so the
// references handed out stay valid.
SampleClipTrack& AddTrack(SampleClipKeys& keys, int bone, bool moves) {
  if (keys.tracks.capacity() < static_cast<size_t>(kSampleHumanoidBoneCount)) keys.tracks.reserve(kSampleHumanoidBoneCount);
  keys.tracks.push_back(SampleClipTrack{bone, moves, {}, {}});
  return keys.tracks.back();
}

void AddKey(SampleClipTrack& track, const Vector& position, const Quat& rotation) {
  track.positions.push_back(position);
  track.rotations.push_back(rotation);
}

float Thigh() { return kSampleHumanoidBones[Bone("L Thigh")].joint.y - kSampleHumanoidBones[Bone("L Calf")].joint.y; }
float Calf() { return kSampleHumanoidBones[Bone("L Calf")].joint.y - kSampleHumanoidBones[Bone("L Foot")].joint.y; }

// The leg's turns that put the ankle at (height, forward) from a hip at
// hipHeight, the knee bending forward: thigh pitch, calf pitch (in the
// thigh's space) and the foot's pitch that keeps it level.
void SolveLeg(float hipHeight, float ankleHeight, float forward, float turns[3]) {
  const float l1 = Thigh(), l2 = Calf();
  const float down = hipHeight - ankleHeight;
  const float d = std::min(std::sqrt(down * down + forward * forward), (l1 + l2) * 0.9999f);
  const float line = std::atan2(forward, down);
  const float hip = std::acos(std::min(1.0f, (l1 * l1 + d * d - l2 * l2) / (2.0f * l1 * d)));
  const float knee = std::acos(std::max(-1.0f, std::min(1.0f, (l1 * l1 + l2 * l2 - d * d) / (2.0f * l1 * l2))));
  turns[0] = line + hip;
  turns[1] = -(kClipPi - knee);
  turns[2] = -(turns[0] + turns[1]);
}

// The pelvis's height at which a leg reaches the ground half a stride away
// from under the hip, nearly straight.
float GaitHipHeight(float halfStride) {
  const float reach = 0.995f * (Thigh() + Calf());
  return SampleAnkleHeight() + std::sqrt(std::max(0.0f, reach * reach - halfStride * halfStride));
}

}  // namespace

float SampleAnkleHeight() { return kSampleHumanoidBones[Bone("L Foot")].joint.y; }

SampleClipKeys MakeSampleIdleKeys() {
  SampleClipKeys keys;
  keys.length = 4.0f;
  const int frames = FrameCount(keys.length);
  const int spine1 = Bone("Spine1"), spine = Bone("Spine"), head = Bone("Head");
  const int arms[2] = {Bone("L UpperArm"), Bone("R UpperArm")};
  SampleClipTrack& breath = AddTrack(keys, spine1, false);
  SampleClipTrack& sway = AddTrack(keys, spine, false);
  SampleClipTrack& nod = AddTrack(keys, head, false);
  SampleClipTrack* arm[2] = {&AddTrack(keys, arms[0], false), &AddTrack(keys, arms[1], false)};
  for (int f = 0; f < frames; ++f) {
    const float phase = 2.0f * kClipPi * static_cast<float>(f) / static_cast<float>(frames - 1);
    // Two breaths and one sway from side to side in the loop.
    AddKey(breath, Vector(), Pitch(-2.0f * kDegree * std::sin(2.0f * phase)));
    AddKey(sway, Vector(), Roll(2.5f * kDegree * std::sin(phase)));
    AddKey(nod, Vector(), Roll(-2.0f * kDegree * std::sin(phase)) * Pitch(1.5f * kDegree * std::sin(2.0f * phase)));
    for (int side = 0; side < 2; ++side)
      AddKey(*arm[side], Vector(), Roll((side == 0 ? -1.0f : 1.0f) * 4.0f * kDegree) * Pitch(3.0f * kDegree * std::sin(2.0f * phase)));
  }
  return keys;
}

SampleClipKeys MakeSampleJabKeys() {
  SampleClipKeys keys;
  keys.length = kSampleJabLength;
  const int frames = FrameCount(keys.length);
  SampleClipTrack& twist = AddTrack(keys, Bone("Spine1"), false);
  SampleClipTrack& rightUpper = AddTrack(keys, Bone("R UpperArm"), false);
  SampleClipTrack& rightFore = AddTrack(keys, Bone("R Forearm"), false);
  SampleClipTrack& leftUpper = AddTrack(keys, Bone("L UpperArm"), false);
  SampleClipTrack& leftFore = AddTrack(keys, Bone("L Forearm"), false);
  auto ease = [](float from, float to, float t) {
    const float u = std::min(1.0f, std::max(0.0f, (t - from) / (to - from)));
    return u * u * (3.0f - 2.0f * u);
  };
  for (int f = 0; f < frames; ++f) {
    const float t = static_cast<float>(f) / kSampleClipFrameRate;
    // Out over 0.1 to 0.3 s, held to 0.36 s, back by the end.
    const float s = ease(0.1f, 0.3f, t) * (1.0f - ease(0.36f, keys.length, t));
    AddKey(twist, Vector(), Yaw(15.0f * kDegree * s));
    AddKey(rightUpper, Vector(), Pitch((20.0f + 65.0f * s) * kDegree));
    AddKey(rightFore, Vector(), Pitch(100.0f * (1.0f - s) * kDegree));
    AddKey(leftUpper, Vector(), Pitch(20.0f * kDegree));
    AddKey(leftFore, Vector(), Pitch(110.0f * kDegree));
  }
  return keys;
}

SampleClipKeys MakeSampleGaitKeys(const SampleGait& gait, const Vector& direction) {
  SampleClipKeys keys;
  keys.length = gait.period;
  const int frames = FrameCount(keys.length);
  // Backwards, the legs cycle the other way; sideways, the body turns into
  // the move (about y, the pivot keeps the move's direction).
  const bool back = direction.z < -0.5f;
  const float turn = back ? 0.0f : std::atan2(-direction.x, direction.z);
  const float speed = back ? -gait.speed : gait.speed;
  const float stride = speed * gait.period * gait.stance;
  const float hip = GaitHipHeight(0.5f * std::fabs(stride));
  const int pelvis = Bone("Pelvis");
  const float hipBelowPelvis = kSampleHumanoidBones[pelvis].joint.y - kSampleHumanoidBones[Bone("L Thigh")].joint.y;
  SampleClipTrack& pivot = AddTrack(keys, 0, true);
  SampleClipTrack& body = AddTrack(keys, pelvis, true);
  SampleClipTrack& lean = AddTrack(keys, Bone("Spine"), false);
  const char* const legs[2][3] = {{"L Thigh", "L Calf", "L Foot"}, {"R Thigh", "R Calf", "R Foot"}};
  const char* const arms[2][2] = {{"L UpperArm", "L Forearm"}, {"R UpperArm", "R Forearm"}};
  SampleClipTrack* leg[2][3];
  SampleClipTrack* arm[2][2];
  for (int side = 0; side < 2; ++side) {
    for (int j = 0; j < 3; ++j) leg[side][j] = &AddTrack(keys, Bone(legs[side][j]), false);
    for (int j = 0; j < 2; ++j) arm[side][j] = &AddTrack(keys, Bone(arms[side][j]), false);
  }
  for (int f = 0; f < frames; ++f) {
    const float t = static_cast<float>(f) / kSampleClipFrameRate;
    AddKey(pivot, direction * (gait.speed * t), Quat());
    AddKey(body, BindLocal(pelvis) + Vector(0.0f, hip + hipBelowPelvis - kSampleHumanoidBones[pelvis].joint.y, 0.0f), Yaw(turn));
    AddKey(lean, Vector(), Pitch(-gait.lean * kDegree));
    for (int side = 0; side < 2; ++side) {
      // The left foot lands at the cycle's start, the right half a cycle on.
      const float p = std::fmod(t / gait.period + 0.5f * static_cast<float>(side), 1.0f);
      float forward, height = SampleAnkleHeight();
      if (p < gait.stance) {
        forward = 0.5f * stride - speed * p * gait.period;
      } else {
        const float q = (p - gait.stance) / (1.0f - gait.stance);
        forward = -0.5f * stride + stride * 0.5f * (1.0f - std::cos(kClipPi * q));
        height += gait.lift * std::sin(kClipPi * q);
      }
      float turns[3];
      SolveLeg(hip, height, forward, turns);
      for (int j = 0; j < 3; ++j) AddKey(*leg[side][j], Vector(), Pitch(turns[j]));
      // The arm swings against its side's leg: back while that foot lands.
      const float swing = -gait.armSwing * kDegree * std::cos(2.0f * kClipPi * p);
      AddKey(*arm[side][0], Vector(), Pitch(swing));
      AddKey(*arm[side][1], Vector(), Pitch(gait.elbow * kDegree));
    }
  }
  return keys;
}

Animation* MakeSampleClip(const char* path, const SampleClipKeys& keys) {
  Animation* clip = CastToAnimation(Animation::s_type->CreateAsset(nullptr));
  if (!clip) return nullptr;
  const int frames = FrameCount(keys.length);
  clip->SetName(path);
  clip->SetTiming(kSampleClipFrameRate, keys.length, frames);
  CompactSkeletalAnimData* data = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
  bool ok = true;
  for (const SampleClipTrack& track : keys.tracks) {
    if (static_cast<int>(track.rotations.size()) != frames) ok = false;
    if (!ok) break;
    // Places in thousandths of a metre, turns in ten-thousandths.
    std::vector<int16_t> values;
    Quat previous;
    for (int f = 0; f < frames; ++f) {
      const Vector& p = track.positions[f];
      // Each key on the side of the one before, so keys blend the short way.
      Quat q = track.rotations[f].GetNormalized();
      if (q.x * previous.x + q.y * previous.y + q.z * previous.z + q.w * previous.w < 0.0f) q = q * -1.0f;
      previous = q;
      // A moving key: place, then turn.
      if (track.moves)
        for (int c = 0; c < 3; ++c) values.push_back(static_cast<int16_t>(std::lround(p[c] * 1000.0f)));
      const float rotation[4] = {q.x, q.y, q.z, q.w};
      for (float r : rotation) values.push_back(static_cast<int16_t>(std::lround(r * 10000.0f)));
    }
    AnimTrack* made = AnimTrack::Create(track.moves ? AnimTrack::ROT_TRANS_FP : AnimTrack::ROT_FP, ALLOCATOR_DEFAULT);
    ok = made && static_cast<AnimTrackKeyed*>(made)->SetKeys(values.data(), frames, ALLOCATOR_DEFAULT) &&
         data->AddTrack(kSampleHumanoidBones[track.bone].name, made);
  }
  clip->SetSkeletalData(data);
  if (!ok) {
    DeleteEntity(clip);
    return nullptr;
  }
  return clip;
}
