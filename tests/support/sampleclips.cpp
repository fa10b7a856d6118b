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

// A whole-body pose the clips below are written in: angles in radians.
// Pitches turn a bone forward (a hanging limb's end towards +z, an upright
// bone's top towards -z: the spine and pelvis lean back for positive
// pitches); roll lifts an arm outwards (mirrored between the sides); yaw
// turns about y. The pelvis's place is its offset from standing; each
// leg's ankle is placed where the clip wants it (heights above the ground,
// forward from under its hip) unless the leg is posed by its angles.
struct BodyPose {
  Vector pivot;
  float pivotYaw = 0.0f;
  Vector pelvis;
  float pelvisPitch = 0.0f;
  float spinePitch = 0.0f, spineRoll = 0.0f, chestYaw = 0.0f, chestPitch = 0.0f, headPitch = 0.0f;
  float upperPitch[2] = {0.0f, 0.0f}, upperRoll[2] = {0.0f, 0.0f}, forePitch[2] = {0.0f, 0.0f};
  // Ankles (solved; leg[side][2] then turns the foot past level) or, with
  // legAngles, the thigh, calf and foot pitches.
  bool legAngles = false;
  float ankleHeight[2] = {0.0f, 0.0f}, ankleForward[2] = {0.0f, 0.0f};
  float legYaw[2] = {0.0f, 0.0f};
  float leg[2][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
};

BodyPose Standing() {
  BodyPose pose;
  pose.ankleHeight[0] = pose.ankleHeight[1] = SampleAnkleHeight();
  return pose;
}

// The fighting guard: both fists up before the chest.
void Guard(BodyPose& pose, float amount) {
  for (int side = 0; side < 2; ++side) {
    pose.upperPitch[side] = 20.0f * kDegree * amount;
    pose.forePitch[side] = 110.0f * kDegree * amount;
  }
}

float Lerp(float a, float b, float u) { return a + (b - a) * u; }
// 0 before from, 1 after to, smooth between.
float Ease(float from, float to, float t) {
  const float u = std::min(1.0f, std::max(0.0f, (t - from) / (to - from)));
  return u * u * (3.0f - 2.0f * u);
}
// Up from 0 at from to 1 at peak and down to 0 at to.
float Bell(float from, float peak, float to, float t) { return t < peak ? Ease(from, peak, t) : 1.0f - Ease(peak, to, t); }

// The keys of the pose given by at(t) at every frame of a clip of length.
template <typename At>
SampleClipKeys PoseKeys(float length, At at) {
  SampleClipKeys keys;
  keys.length = length;
  const char* const turnOnly[] = {"Spine", "Spine1", "Head", "L UpperArm", "L Forearm", "R UpperArm", "R Forearm",
                                  "L Thigh", "L Calf", "L Foot", "R Thigh", "R Calf", "R Foot"};
  SampleClipTrack& pivot = AddTrack(keys, 0, true);
  const int pelvis = Bone("Pelvis");
  SampleClipTrack& body = AddTrack(keys, pelvis, true);
  SampleClipTrack* tracks[13];
  for (int i = 0; i < 13; ++i) tracks[i] = &AddTrack(keys, Bone(turnOnly[i]), false);
  const float hipBelowPelvis = kSampleHumanoidBones[pelvis].joint.y - kSampleHumanoidBones[Bone("L Thigh")].joint.y;
  const int frames = FrameCount(length);
  for (int f = 0; f < frames; ++f) {
    const BodyPose p = at(static_cast<float>(f) / kSampleClipFrameRate);
    AddKey(pivot, p.pivot, Yaw(p.pivotYaw));
    AddKey(body, BindLocal(pelvis) + p.pelvis, Pitch(p.pelvisPitch));
    AddKey(*tracks[0], Vector(), Roll(p.spineRoll) * Pitch(p.spinePitch));
    AddKey(*tracks[1], Vector(), Yaw(p.chestYaw) * Pitch(p.chestPitch));
    AddKey(*tracks[2], Vector(), Pitch(p.headPitch));
    for (int side = 0; side < 2; ++side) {
      const float out = side == 0 ? 1.0f : -1.0f;
      AddKey(*tracks[3 + 2 * side], Vector(), Roll(out * p.upperRoll[side]) * Pitch(p.upperPitch[side]));
      AddKey(*tracks[4 + 2 * side], Vector(), Pitch(p.forePitch[side]));
      float turns[3] = {p.leg[side][0], p.leg[side][1], p.leg[side][2]};
      if (!p.legAngles) {
        // The hip hangs below the pelvis's joint, turned with it.
        const float hip = kSampleHumanoidBones[pelvis].joint.y + p.pelvis.y - hipBelowPelvis * std::cos(p.pelvisPitch);
        const float hipForward = p.pelvis.z + hipBelowPelvis * std::sin(p.pelvisPitch);
        SolveLeg(hip, p.ankleHeight[side], p.ankleForward[side] - hipForward, turns);
        // The thigh hangs from the pelvis: its lean is taken off; the foot
        // turns by its own pitch past level.
        turns[0] -= p.pelvisPitch;
        turns[2] += p.leg[side][2];
      }
      AddKey(*tracks[7 + 3 * side], Vector(), Yaw(p.legYaw[side]) * Pitch(turns[0]));
      AddKey(*tracks[8 + 3 * side], Vector(), Pitch(turns[1]));
      AddKey(*tracks[9 + 3 * side], Vector(), Pitch(turns[2]));
    }
  }
  return keys;
}

// Lying on the back: the pelvis tipped a quarter turn back and lowered to
// the lying height, so far behind the feet (which stay where they stood)
// that the legs lie nearly straight along the ground; the arms along the
// body, the toes turned up.
BodyPose Lying() {
  BodyPose pose = Standing();
  const float pelvisHeight = kSampleHumanoidBones[Bone("Pelvis")].joint.y;
  const float hipBelowPelvis = pelvisHeight - kSampleHumanoidBones[Bone("L Thigh")].joint.y;
  const float reach = 0.98f * (Thigh() + Calf()), rise = kSampleLieHeight - SampleAnkleHeight();
  pose.pelvis = Vector(0.0f, kSampleLieHeight - pelvisHeight, -std::sqrt(reach * reach - rise * rise) - hipBelowPelvis);
  pose.pelvisPitch = 90.0f * kDegree;
  for (int side = 0; side < 2; ++side) {
    pose.leg[side][2] = 75.0f * kDegree;
    pose.upperRoll[side] = 12.0f * kDegree;
    pose.forePitch[side] = 10.0f * kDegree;
  }
  pose.headPitch = -10.0f * kDegree;
  return pose;
}

// A fall onto the back over u (0 standing, 1 lying), the feet where they
// stood: the pelvis drops back and down, the body tipping back as it goes
// (later than the drop, so the knees bend), the arms flung out between.
BodyPose Falling(float u) {
  const BodyPose lying = Lying();
  if (u >= 1.0f) return lying;
  BodyPose pose = Standing();
  const float drop = Ease(0.0f, 1.0f, u);
  const float tip = Ease(0.15f, 1.0f, u);
  const float flung = std::sin(kClipPi * u);
  pose.pelvis = Vector(0.0f, lying.pelvis.y * drop, lying.pelvis.z * drop);
  pose.pelvisPitch = lying.pelvisPitch * tip;
  for (int side = 0; side < 2; ++side) {
    pose.leg[side][2] = lying.leg[side][2] * tip;
    pose.upperRoll[side] = 50.0f * kDegree * flung + lying.upperRoll[side] * tip;
    pose.upperPitch[side] = 30.0f * kDegree * flung;
    pose.forePitch[side] = lying.forePitch[side] * tip + 30.0f * kDegree * flung;
  }
  pose.spinePitch = -20.0f * kDegree * flung;
  pose.headPitch = Lerp(-25.0f * kDegree * flung, lying.headPitch, tip);
  return pose;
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

Vector SampleClipBonePlace(const SampleClipKeys& keys, float time, int bone) {
  const int frame = std::max(0, std::min(FrameCount(keys.length) - 1, static_cast<int>(std::lround(time * kSampleClipFrameRate))));
  std::vector<Vector> place(kSampleHumanoidBoneCount);
  std::vector<Quat> turn(kSampleHumanoidBoneCount);
  std::vector<Vector> local(kSampleHumanoidBoneCount);
  std::vector<Quat> localTurn(kSampleHumanoidBoneCount);
  for (int b = 0; b < kSampleHumanoidBoneCount; ++b) local[b] = BindLocal(b);
  for (const SampleClipTrack& track : keys.tracks) {
    if (static_cast<int>(track.rotations.size()) <= frame) continue;
    if (track.moves) local[track.bone] = track.positions[frame];
    localTurn[track.bone] = track.rotations[frame];
  }
  // Parents come before their children in the skeleton's order.
  for (int b = 0; b <= bone && b < kSampleHumanoidBoneCount; ++b) {
    const int parent = kSampleHumanoidBones[b].parent;
    place[b] = parent < 0 ? local[b] : place[parent] + turn[parent].Rotate(local[b]);
    turn[b] = parent < 0 ? localTurn[b] : turn[parent] * localTurn[b];
  }
  return bone >= 0 && bone < kSampleHumanoidBoneCount ? place[bone] : Vector();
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

SampleFootsteps SampleGaitFootsteps(const SampleGait& gait) {
  // The left foot's stance starts the cycle; the right's half a cycle on.
  return SampleFootsteps{0.0f, gait.stance, 0.5f, std::fmod(0.5f + gait.stance, 1.0f)};
}

SampleClipKeys MakeSampleHeavySwingKeys() {
  return PoseKeys(kSampleHeavyLength, [](float t) {
    BodyPose pose = Standing();
    // Wound up, the swing through the impact, and back to the guard.
    const float wind = Bell(0.0f, kSampleHeavyWindUp, kSampleHeavyImpact, t);
    const float swing = Bell(kSampleHeavyWindUp, kSampleHeavyImpact + 0.05f, kSampleHeavyLength, t);
    Guard(pose, 1.0f - std::max(wind, swing));
    pose.chestYaw = (-35.0f * wind + 30.0f * swing) * kDegree;
    pose.spinePitch = -6.0f * kDegree * swing;
    pose.upperRoll[1] = 70.0f * kDegree * wind + 10.0f * kDegree * swing;
    pose.upperPitch[1] += (-25.0f * wind + 80.0f * swing) * kDegree;
    pose.forePitch[1] += (80.0f * wind + 25.0f * swing) * kDegree;
    // The left fist stays up; the knees give a little under the weight.
    pose.upperPitch[0] = 20.0f * kDegree;
    pose.forePitch[0] = 110.0f * kDegree;
    pose.pelvis.y = -0.04f * std::max(wind, swing);
    return pose;
  });
}

SampleClipKeys MakeSampleHitKeys(bool fromBehind) {
  const float way = fromBehind ? -1.0f : 1.0f;
  return PoseKeys(kSampleHitLength, [way](float t) {
    BodyPose pose = Standing();
    const float hit = Bell(0.0f, kSampleHitPeak, kSampleHitLength, t);
    // Thrown back (a blow from the front) or forward, head snapping with it.
    pose.pelvis = Vector(0.0f, -0.03f * hit, -0.05f * way * hit);
    pose.spinePitch = way * 14.0f * kDegree * hit;
    pose.chestPitch = way * 10.0f * kDegree * hit;
    pose.headPitch = way * 18.0f * kDegree * hit;
    for (int side = 0; side < 2; ++side) {
      pose.upperPitch[side] = way * 25.0f * kDegree * hit;
      pose.upperRoll[side] = 20.0f * kDegree * hit;
      pose.forePitch[side] = 40.0f * kDegree * hit;
    }
    return pose;
  });
}

SampleClipKeys MakeSampleStaggerKeys() {
  return PoseKeys(kSampleStaggerLength, [](float t) {
    BodyPose pose = Standing();
    const float back = -kSampleStaggerDistance;
    pose.pivot = Vector(0.0f, 0.0f, back * Ease(kSampleStaggerSteps[0][0], kSampleStaggerSteps[1][1], t));
    const float shaken = Bell(0.0f, 0.3f, kSampleStaggerLength, t);
    pose.spinePitch = 18.0f * kDegree * shaken;
    pose.headPitch = 10.0f * kDegree * shaken;
    pose.pelvis.y = -0.06f * shaken;
    for (int side = 0; side < 2; ++side) {
      pose.upperRoll[side] = 45.0f * kDegree * shaken;
      pose.forePitch[side] = 30.0f * kDegree * shaken;
      // Each foot steps the whole way back in its window, held in the
      // world outside it (its place in the model is the world's less the
      // pivot's).
      const float from = kSampleStaggerSteps[side][0], to = kSampleStaggerSteps[side][1];
      const float step = Ease(from, to, t);
      pose.ankleForward[side] = back * step - pose.pivot.z;
      pose.ankleHeight[side] = SampleAnkleHeight() + (t > from && t < to ? 0.1f * std::sin(kClipPi * (t - from) / (to - from)) : 0.0f);
    }
    return pose;
  });
}

SampleClipKeys MakeSampleKnockDownKeys() {
  return PoseKeys(kSampleKnockDownLength, [](float t) {
    BodyPose pose = Falling(Ease(0.0f, kSampleKnockDownLie, t));
    pose.pivot = Vector(0.0f, 0.0f, -kSampleKnockDownDistance * Ease(0.0f, kSampleKnockDownLie, t));
    return pose;
  });
}

SampleClipKeys MakeSampleGetUpKeys() {
  return PoseKeys(kSampleGetUpLength, [](float t) {
    // The fall played backwards, a little faster at first (sitting up).
    const float u = 1.0f - Ease(0.0f, kSampleGetUpLength, t);
    return Falling(u);
  });
}

SampleClipKeys MakeSampleDeathKeys() {
  return PoseKeys(kSampleDeathLength, [](float t) {
    BodyPose pose = Falling(Ease(0.1f, kSampleDeathLie, t));
    // The blow's jolt before the knees give.
    pose.headPitch += 20.0f * kDegree * Bell(0.0f, 0.1f, 0.3f, t);
    return pose;
  });
}

SampleClipKeys MakeSampleLyingKeys() {
  return PoseKeys(1.0f, [](float) { return Falling(1.0f); });
}

SampleClipKeys MakeSampleBlockKeys() {
  return PoseKeys(kSampleBlockLength, [](float t) {
    BodyPose pose = Standing();
    const float up = Ease(0.0f, kSampleBlockUp, t);
    for (int side = 0; side < 2; ++side) {
      pose.upperPitch[side] = 75.0f * kDegree * up;
      pose.upperRoll[side] = -10.0f * kDegree * up;
      pose.forePitch[side] = 95.0f * kDegree * up;
    }
    pose.spinePitch = -8.0f * kDegree * up;
    pose.headPitch = 8.0f * kDegree * up;
    pose.pelvis.y = -0.05f * up;
    return pose;
  });
}

SampleClipKeys MakeSampleTurnKeys() {
  return PoseKeys(kSampleTurnLength, [](float t) {
    BodyPose pose = Standing();
    pose.pivotYaw = kSampleTurnAngle * Ease(0.0f, kSampleTurnLength, t);
    // Two steps: the left foot turns to the new heading over the first
    // half, the right over the second; a planted foot holds its heading in
    // the world, so in the model it turns back by the pivot's turn.
    const float half = 0.5f * kSampleTurnLength;
    for (int side = 0; side < 2; ++side) {
      const float from = side * half, to = from + half;
      pose.legYaw[side] = kSampleTurnAngle * Ease(from, to, t) - pose.pivotYaw;
      if (t > from && t < to) pose.ankleHeight[side] += 0.06f * std::sin(kClipPi * (t - from) / half);
    }
    pose.chestYaw = 8.0f * kDegree * std::sin(kClipPi * t / kSampleTurnLength);
    return pose;
  });
}

SampleClipKeys MakeSampleJumpKeys() {
  return PoseKeys(kSampleJumpLength, [](float t) {
    BodyPose pose = Standing();
    const float land = kSampleJumpTakeOff + kSampleJumpFlight;
    float rise = 0.0f;
    if (t > kSampleJumpTakeOff && t < land) {
      // A thrown body's height: up at g x flight / 2, back down by landing.
      const float s = t - kSampleJumpTakeOff;
      rise = 0.5f * kSampleGravity * kSampleJumpFlight * s - 0.5f * kSampleGravity * s * s;
    }
    const float crouch = 0.15f * Bell(0.0f, 0.2f, kSampleJumpTakeOff, t) + 0.12f * Bell(land, land + 0.1f, kSampleJumpLength, t);
    pose.pelvis.y = rise - crouch;
    // In the air the feet tuck up under the body.
    const float tuck = t > kSampleJumpTakeOff && t < land ? std::sin(kClipPi * (t - kSampleJumpTakeOff) / kSampleJumpFlight) : 0.0f;
    for (int side = 0; side < 2; ++side) {
      pose.ankleHeight[side] = SampleAnkleHeight() + rise + 0.15f * tuck;
      pose.upperPitch[side] = (-30.0f * Bell(0.0f, 0.2f, kSampleJumpTakeOff, t) + 60.0f * tuck) * kDegree;
      pose.forePitch[side] = 30.0f * kDegree * (tuck + Bell(0.0f, 0.2f, kSampleJumpTakeOff, t));
    }
    pose.spinePitch = -15.0f * kDegree * (Bell(0.0f, 0.2f, kSampleJumpTakeOff, t) + Bell(land, land + 0.1f, kSampleJumpLength, t));
    return pose;
  });
}
