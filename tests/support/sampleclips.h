#pragma once
// The humanoid's clips (tests/support/samplehumanoid.h), computed from
// simple curves at 30 key frames a second:
//   idle: a 4 s loop of breathing (the chest rising and falling) and a slow
//     sway of the upper body from side to side, the arms hanging with it;
//   jab: a straight right punch from a guard and back;
//   walk and run: loops whose "GamePivot" moves forward at the clip's speed
//     (the root motion), each foot planted on the ground while it bears the
//     body (its ankle solved from hip to ankle so it stays where it landed
//     while the pivot moves on) and swung forward in an arc between; the
//     arms swing against the legs; the run leans forward and has a flight
//     phase. The run's back, left and right variants move the pivot that way,
//     the body turned into the move (the back run's legs cycle backwards).
// Each bone's key is its turn in its parent's space; the pelvis's keys carry
// its place too (lowered so the legs reach the ground at a stride's ends).
#include <vector>

#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

class Animation;

const float kSampleClipFrameRate = 30.0f;

// A locomotion cycle: pivot speed (metres a second along the move
// direction), cycle time (two steps), the share of the cycle a foot bears
// the body, the foot's lift in its swing, and the arm swing (degrees).
struct SampleGait {
  float speed, period, stance, lift, armSwing, elbow, lean;
};
const SampleGait kSampleWalkGait = {1.3f, 1.0f, 0.6f, 0.08f, 18.0f, 12.0f, 2.0f};
// The run's speed is the sample's run speed (kSampleRunSpeed).
const SampleGait kSampleRunGait = {3.5f, 0.7f, 0.35f, 0.18f, 40.0f, 80.0f, 10.0f};

// One bone's local pose at every key frame of a clip, and the clip.
struct SampleClipTrack {
  int bone;              // index into kSampleHumanoidBones
  bool moves;            // keys carry the place (else the bind place stays)
  std::vector<Vector> positions;
  std::vector<Quat> rotations;
};
struct SampleClipKeys {
  float length = 0.0f;  // seconds; key frames = length x rate + 1
  std::vector<SampleClipTrack> tracks;
};

SampleClipKeys MakeSampleIdleKeys();
// A right jab of kSampleJabLength seconds from a guard (both fists up): the
// torso turns the right shoulder forward as the arm straightens out to
// shoulder height, held at kSampleJabImpact, then drawn back to the guard.
const float kSampleJabLength = 0.6f;
const float kSampleJabImpact = 0.33f;
SampleClipKeys MakeSampleJabKeys();
// The gait moving the pivot along direction (a unit vector in the ground
// plane, in the model's space: +z forward, +x right).
SampleClipKeys MakeSampleGaitKeys(const SampleGait& gait, const Vector& direction);

// The clip asset of the keys, named path (tracks quantised as the clip
// format stores them); null when it cannot be made.
Animation* MakeSampleClip(const char* path, const SampleClipKeys& keys);

// The ankle's ground height in the bind pose (standing on the ground).
float SampleAnkleHeight();
