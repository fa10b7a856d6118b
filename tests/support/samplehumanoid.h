#pragma once
// The sample's characters: a humanoid skeleton about 1.81 m tall, facing +z
// (its right hand towards +x), and the
// skinned body generated over it: head, neck, torso, hips, arms, hands,
// legs and feet as closed lathed shapes, every vertex weighted across the
// joints it lies between (up to four influences), with normals and two
// levels of detail. Each character kind has its own texture (a face on the
// head's front, hair, skin, shirt, trousers, shoes), so the hero and the
// thugs are told apart by their colours.
//
// Bind pose: every bone unturned, so a bone's position standing on the
// ground is its joint below; a clip's key turns a bone in its parent's
// space. The model's origin stands kSampleHumanoidOriginHeight above the
// soles (at a character capsule's centre, where the character visual
// places its model): the model holds every joint, vertex and bone that much
// lower, but for the root-motion bone "GamePivot", which stays on the
// origin.
#include <cstdint>

#include "libs/toolbox/vector.h"

class MeshGeometry;
struct ModelSource;

struct SampleHumanoidBone {
  const char* name;
  int parent;    // index into kSampleHumanoidBones; -1: the model's root pivot
  Vector joint;  // position in the bind pose standing on the ground
};

// The bones in skeleton order (bone i is the model's pivot i + 1).
extern const SampleHumanoidBone kSampleHumanoidBones[];
extern const int kSampleHumanoidBoneCount;
// The index of a bone by name, -1 when there is none.
int FindSampleHumanoidBone(const char* name);

// Heights above the soles: the model's origin, the top of the head, the
// shoulders' tops and the eyes.
const float kSampleHumanoidOriginHeight = 0.9f;
const float kSampleHumanoidHeight = 1.81f;
const float kSampleHumanoidShoulderHeight = 1.50f;
const float kSampleHumanoidEyeHeight = 1.70f;

// The character kinds, each with its look.
enum SampleHumanoidKind { kSampleHumanoidHero = 0, kSampleHumanoidThug = 1, kSampleHumanoidKindCount = 2 };
struct SampleHumanoidLook {
  uint8_t skin[3], hair[3], shirt[3], trousers[3], shoes[3];
};
extern const SampleHumanoidLook kSampleHumanoidLooks[kSampleHumanoidKindCount];

// The texture of a kind: kSampleHumanoidTextureSize texels square. Rows 0-7
// are the head, unrolled around it (column 8 faces forward: eyes, mouth;
// hair on top and behind), then bands of skin, shirt, trousers and shoes.
const int kSampleHumanoidTextureSize = 32;
void SampleHumanoidTexel(int kind, int x, int y, uint8_t rgb[3]);

// The body as one skinned triangle list for a level of detail (0: fine, 1:
// coarse), in the model's space; bone indices count from 1 (pivot i + 1 is
// bone i).
MeshGeometry* MakeSampleHumanoidMesh(int lod);

// Fills source with the skeleton's pivots (the root pivot first, holding the
// meshes of both levels of detail, textured by texturePath).
void FillSampleHumanoidSource(ModelSource& source, const char* texturePath);

// The ragdoll's parts: a collision volume on each bone the character
// ragdoll set-up gives a mass (pelvis, spine, neck, head, clavicles, arms,
// hands, legs and feet), spanning the bone from its joint to the next
// joint along it (a capsule, or a sphere where the bone is short or does
// not point up or down). The source becomes articulated: each such bone an
// actor, joined to its parent bone's.
struct SampleHumanoidRagdollPart {
  const char* bone;
  const char* tip;  // the bone the part reaches, null: tipLength above the joint
  float radius;
  float tipLength;
};
extern const SampleHumanoidRagdollPart kSampleHumanoidRagdollParts[];
extern const int kSampleHumanoidRagdollPartCount;
void AddSampleHumanoidRagdoll(ModelSource& source);
