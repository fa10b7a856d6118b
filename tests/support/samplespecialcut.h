#pragma once
// The sample's combat special cut:
//   - in the hero's graph (every character plays it, only Korvane enters
//     it), the group "special moves" under "hero moves" with the state
//     "counter throw", the heavy swing's clip played once, which the
//     transition "to counter throw" of "hero moves" enters on the counter
//     attack action for the Korvane model type only; its cut event
//     (ANIMATION_EVENT 59, an AnimationEventVG) at kSampleSpecialCutAt
//     offers the cut kSampleSpecialCut describes, its return event (61) at
//     kSampleSpecialCutReturnAt the return over kSampleSpecialCutReturnTime;
//   - the combat special cuts camera "special cuts" under the hero's camera
//     controller, which registers with it as its type-5 camera;
//   - the pad map binds the pad's B to the counter attack.
// The default runs never press B, so nothing of this fires in them.
#include <cstdint>

class Node;
class SampleNodeMaker;

// The cut the event offers: the camera beside the two fighters, looking at
// the hero's attack target a metre above its pivot, blending in from the
// character camera and slowing the world to half speed.
struct SampleSpecialCutSettings {
  float transitionTime, distance, fov, timeMultiplier, height, lookAtHeight;
  int32_t lookAtBone;
  bool lookAtAttackTarget;
};
const SampleSpecialCutSettings kSampleSpecialCut = {0.25f, 3.0f, 50.0f, 0.5f, 1.6f, 1.0f, 18, true};
const float kSampleSpecialCutAt = 0.05f;
const float kSampleSpecialCutReturnAt = 0.85f;
const float kSampleSpecialCutReturnTime = 0.3f;

// The move in the hero's graph under animationClass's group "hero moves".
bool AddSampleSpecialCutMove(SampleNodeMaker& maker, Node* animationClass);
// The camera under the game objects' "camera control".
bool AddSampleSpecialCutCamera(SampleNodeMaker& maker, Node* gameObjects);
// The pad's B on the counter attack, in the input rig's pad map.
bool AddSampleCounterBinding(SampleNodeMaker& maker, Node* rig);
