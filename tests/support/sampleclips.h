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
//   heavy swing: a wide right hook from a wind-up, the torso turning into it;
//   hit front and hit back: the upper body thrown back (forward) by a blow
//     on the same feet, and back to standing;
//   stagger: two stumbling steps back, the arms out for balance, the pivot
//     carried back with the planted feet;
//   knock-down: thrown back off the feet onto the back (the pivot carried
//     back), lying still; get up: from that lying pose up to standing;
//   death: the knees give and the body falls back, lying still;
//   block: both forearms up before the face, held;
//   turn: a quarter turn to the left on the spot in two steps (the pivot
//     turns; the body, carried by it, keeps facing the pivot's way);
//   jump: crouch, take-off, a flight on a thrown body's curve and landing.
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
// The heavy swing: kSampleHeavyLength seconds, wound up (the right fist
// drawn back behind the shoulder) at kSampleHeavyWindUp, the fist crossing
// before the chest at kSampleHeavyImpact.
const float kSampleHeavyLength = 1.0f;
const float kSampleHeavyWindUp = 0.3f;
const float kSampleHeavyImpact = 0.55f;
SampleClipKeys MakeSampleHeavySwingKeys();
// A hit reaction of kSampleHitLength seconds: thrown back by a blow from the
// front (back: forward by a blow from behind), at its most at kSampleHitPeak.
const float kSampleHitLength = 0.6f;
const float kSampleHitPeak = 0.15f;
SampleClipKeys MakeSampleHitKeys(bool fromBehind);
// The stagger: kSampleStaggerLength seconds, the pivot carried
// kSampleStaggerDistance back; each foot steps back once in its window
// (kSampleStaggerSteps: left, then right; start and end in seconds) and is
// planted outside it.
const float kSampleStaggerLength = 1.2f;
const float kSampleStaggerDistance = 0.6f;
const float kSampleStaggerSteps[2][2] = {{0.1f, 0.45f}, {0.45f, 0.8f}};
SampleClipKeys MakeSampleStaggerKeys();
// Lying on the back: every bone's joint within this of the ground's height
// over the body's line (the body's thickness rests on the ground).
const float kSampleLieHeight = 0.12f;
// The knock-down: kSampleKnockDownLength seconds, the pivot carried
// kSampleKnockDownDistance back, lying from kSampleKnockDownLie on.
const float kSampleKnockDownLength = 1.4f;
const float kSampleKnockDownDistance = 1.0f;
const float kSampleKnockDownLie = 0.9f;
SampleClipKeys MakeSampleKnockDownKeys();
// Getting up from the knock-down's lying pose to standing.
const float kSampleGetUpLength = 1.6f;
SampleClipKeys MakeSampleGetUpKeys();
// The death: kSampleDeathLength seconds, lying from kSampleDeathLie on.
const float kSampleDeathLength = 1.6f;
const float kSampleDeathLie = 1.0f;
SampleClipKeys MakeSampleDeathKeys();
// Lying still where the death ends: a 1 s loop of its last pose.
SampleClipKeys MakeSampleLyingKeys();
// The block: up by kSampleBlockUp seconds and held to kSampleBlockLength.
const float kSampleBlockLength = 0.6f;
const float kSampleBlockUp = 0.15f;
SampleClipKeys MakeSampleBlockKeys();
// The turn: kSampleTurnAngle radians to the left (about y) in
// kSampleTurnLength seconds.
const float kSampleTurnLength = 0.8f;
const float kSampleTurnAngle = 1.5707963f;
SampleClipKeys MakeSampleTurnKeys();
// The jump: crouched to kSampleJumpTakeOff, in the air for
// kSampleJumpFlight seconds (the pelvis on the curve of a body thrown up
// under kSampleGravity, its top kSampleGravity x flight^2 / 8 above its
// take-off place), landed and standing again by kSampleJumpLength.
const float kSampleJumpLength = 1.1f;
const float kSampleJumpTakeOff = 0.3f;
const float kSampleJumpFlight = 0.4f;
const float kSampleGravity = 9.81f;
SampleClipKeys MakeSampleJumpKeys();
// The gait moving the pivot along direction (a unit vector in the ground
// plane, in the model's space: +z forward, +x right).
SampleClipKeys MakeSampleGaitKeys(const SampleGait& gait, const Vector& direction);

// A bone's place in the model's space at the key frame nearest time (the
// keys composed down the skeleton; the model's origin stands
// kSampleHumanoidOriginHeight above the soles).
Vector SampleClipBonePlace(const SampleClipKeys& keys, float time, int bone);

// The clip asset of the keys, named path (tracks quantised as the clip
// format stores them); null when it cannot be made.
Animation* MakeSampleClip(const char* path, const SampleClipKeys& keys);

// The ankle's ground height in the bind pose (standing on the ground).
float SampleAnkleHeight();

// Where the gait's feet land and leave the ground, as play positions (0 to
// 1 over the cycle): each foot lands at the start of its stance (the left
// at 0, the right half a cycle on) and leaves at its end.
struct SampleFootsteps {
  float leftDown, leftUp, rightDown, rightUp;
};
SampleFootsteps SampleGaitFootsteps(const SampleGait& gait);
