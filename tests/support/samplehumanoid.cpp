/*
 * Builds a skinned human figure from tables: joints in bind pose, body parts as lathed shapes, and
 * colours for a banded texture. FillSampleHumanoidSource turns the joints into pivots and adds two
 * detail levels of mesh, for which AddBodyPart samples each part's radius and bone weights ring by
 * ring. The mesh's v coordinates and SampleHumanoidTexel share one row layout, so the two must
 * change together. AddSampleHumanoidRagdoll writes into the pivots by index and therefore has to
 * run after FillSampleHumanoidSource on the same source.
 */
#include "tests/support/samplehumanoid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "libs/adapter/rendering/meshgeometry.h"

// Name, parent's index in this table (-1 for a child of the root) and joint position in metres
// above the ground, not relative to the parent. The row order is the bone numbering that the enum
// below, the skin weights and the pivots rely on.
const SampleHumanoidBone kSampleHumanoidBones[] = {
    {"GamePivot", -1, Vector(0.0f, 0.0f, 0.0f)},     // 0: the root motion's bone
    {"Pelvis", -1, Vector(0.0f, 0.98f, 0.0f)},       // 1
    {"Spine", 1, Vector(0.0f, 1.06f, 0.0f)},         // 2
    {"Spine1", 2, Vector(0.0f, 1.20f, 0.0f)},        // 3
    {"Spine2", 3, Vector(0.0f, 1.34f, 0.0f)},        // 4
    {"Neck", 4, Vector(0.0f, 1.50f, 0.0f)},          // 5
    {"Head", 5, Vector(0.0f, 1.60f, 0.0f)},          // 6
    {"L Clavicle", 4, Vector(-0.04f, 1.46f, 0.0f)},  // 7
    {"L UpperArm", 7, Vector(-0.205f, 1.46f, 0.0f)},  // 8
    {"L Forearm", 8, Vector(-0.205f, 1.14f, 0.0f)},  // 9
    {"L Hand", 9, Vector(-0.205f, 0.90f, 0.0f)},     // 10
    {"R Clavicle", 4, Vector(0.04f, 1.46f, 0.0f)},   // 11
    {"R UpperArm", 11, Vector(0.205f, 1.46f, 0.0f)},  // 12
    {"R Forearm", 12, Vector(0.205f, 1.14f, 0.0f)},  // 13
    {"R Hand", 13, Vector(0.205f, 0.90f, 0.0f)},     // 14
    {"L Thigh", 1, Vector(-0.10f, 0.93f, 0.0f)},     // 15
    {"L Calf", 15, Vector(-0.10f, 0.50f, 0.0f)},     // 16
    {"L Foot", 16, Vector(-0.10f, 0.09f, 0.0f)},     // 17
    {"L Toe0", 17, Vector(-0.10f, 0.03f, 0.13f)},    // 18
    {"R Thigh", 1, Vector(0.10f, 0.93f, 0.0f)},      // 19
    {"R Calf", 19, Vector(0.10f, 0.50f, 0.0f)},      // 20
    {"R Foot", 20, Vector(0.10f, 0.09f, 0.0f)},      // 21
    {"R Toe0", 21, Vector(0.10f, 0.03f, 0.13f)},     // 22
};
const int kSampleHumanoidBoneCount = sizeof(kSampleHumanoidBones) / sizeof(kSampleHumanoidBones[0]);

// Exact, case-sensitive match; -1 for an unknown name, which AddSampleHumanoidRagdoll takes as a
// part to skip.
int FindSampleHumanoidBone(const char* name) {
  for (int b = 0; b < kSampleHumanoidBoneCount; ++b)
    if (std::strcmp(kSampleHumanoidBones[b].name, name) == 0) return b;
  return -1;
}

// The hero in a blue shirt, the thugs in magenta: no other surface of the
// sample has either.
const SampleHumanoidLook kSampleHumanoidLooks[kSampleHumanoidKindCount] = {
    {{222, 170, 135}, {95, 60, 30}, {40, 90, 215}, {55, 58, 75}, {45, 32, 25}},
    {{196, 146, 112}, {20, 20, 22}, {205, 40, 175}, {28, 28, 30}, {15, 15, 15}},
};

namespace {

const float kPi = 3.14159265f;
const int kTexture = kSampleHumanoidTextureSize;
// The texture's bands: the head's rows, then one row in the middle of each
// plain band that a part shows.
const int kHeadRows = 8;
// Each row lies inside the band SampleHumanoidTexel paints: skin 8 to 11, shirt 12 to 19, trousers
// 20 to 27, shoes from 28. kHeadBand is a marker, not a row: it makes a part spread over all the
// head's rows.
enum Band { kHeadBand = -1, kSkinRow = 10, kShirtRow = 16, kTrousersRow = 24, kShoesRow = 30 };
// The head's unrolled columns: the face centred on the forward column
// boundary (u 0.25), eyes a row above the middle, the mouth below.
const int kFaceFirstColumn = 4, kFaceLastColumn = 11, kEyeRow = 3, kMouthRow = 5;
// Mirrored about the boundary between columns 7 and 8, the middle of face columns 4 to 11; the
// mouth fills the two columns beside that boundary.
const int kEyeColumns[2] = {6, 9};
const uint8_t kEyeColour[3] = {30, 30, 40};
const uint8_t kMouthColour[3] = {150, 60, 60};

void CopyColour(const uint8_t from[3], uint8_t rgb[3]) {
  for (int c = 0; c < 3; ++c) rgb[c] = from[c];
}

// Row 0 is the crown, since the head's v falls to 0 at the part's upper end. The tests run from
// hair to features to skin, so what an earlier one claims is never repainted.
void HeadTexel(const SampleHumanoidLook& look, int x, int y, uint8_t rgb[3]) {
  const bool face = x >= kFaceFirstColumn && x <= kFaceLastColumn;
  // Rows 0 and 1 are hair all round, and rows 2 to 6 are hair outside the face; row 7 is skin all
  // round, where the head meets the neck.
  if (y < 2 || (!face && y < kHeadRows - 1)) return CopyColour(look.hair, rgb);
  if (y == kEyeRow && (x == kEyeColumns[0] || x == kEyeColumns[1])) return CopyColour(kEyeColour, rgb);
  if (y == kMouthRow && (x == 7 || x == 8)) return CopyColour(kMouthColour, rgb);
  CopyColour(look.skin, rgb);
}

// One influence key along a part: from t on (0 at the part's start, 1 at
// its end) the bone's weight grows towards 1 at this key.
struct WeightKey {
  float t;
  int bone;
};

// A closed lathed shape round the segment from a to b: its cross-section
// an ellipse of the given width radius (at t = 0, 1/3, 2/3 and 1) along
// side and depth times that along side x axis, its ends rounded over the
// cap lengths (metres). Weighted by the keys, textured by its band.
struct BodyPart {
  // The ends are in the joint table's space. The side must not run parallel to the segment, as
  // AddBodyPart keeps just its component across the axis.
  Vector a, b, side;
  float radius[4];
  float depth;
  float caps[2];
  int row;
  // A list shorter than six must end with a kNoBone key: entries left out are zeroed, and bone 0
  // is a real bone (GP). The torso fills all six and needs no end mark.
  WeightKey keys[6];
};

// Indices into kSampleHumanoidBones, in the same order; a joint inserted there must be inserted
// here too, or the parts follow the wrong bones.
enum {
  GP = 0, PELVIS, SPINE, SPINE1, SPINE2, NECK, HEAD, LCLAV, LUPPER, LFORE, LHAND, RCLAV, RUPPER, RFORE, RHAND,
  LTHIGH, LCALF, LFOOT, LTOE, RTHIGH, RCALF, RFOOT, RTOE
};
const int kNoBone = -1;

const Vector kX(1.0f, 0.0f, 0.0f);
// Taken off the joints and vertices alike, so that the skin and the skeleton share the model's
// origin.
const Vector kOriginLift(0.0f, kSampleHumanoidOriginHeight, 0.0f);

// The body's parts; the left side's limbs at -x, the right's at +x.
const BodyPart kBodyParts[] = {
    {Vector(0, 1.565f, 0.01f), Vector(0, 1.81f, 0.01f), kX, {0.085f, 0.1f, 0.1f, 0.09f}, 1.1f, {0.09f, 0.1f}, kHeadBand,
     {{0.0f, NECK}, {0.2f, HEAD}, {1.0f, HEAD}, {2.0f, kNoBone}}},
    {Vector(0, 1.44f, 0), Vector(0, 1.62f, 0), kX, {0.05f, 0.05f, 0.05f, 0.05f}, 1.0f, {0.03f, 0.03f}, kSkinRow,
     {{0.0f, SPINE2}, {0.35f, NECK}, {0.75f, NECK}, {1.0f, HEAD}, {2.0f, kNoBone}}},
    {Vector(0, 0.93f, 0), Vector(0, 1.54f, 0), kX, {0.14f, 0.135f, 0.17f, 0.19f}, 0.6f, {0.05f, 0.1f}, kShirtRow,
     {{0.0f, PELVIS}, {0.08f, PELVIS}, {0.22f, SPINE}, {0.45f, SPINE1}, {0.68f, SPINE2}, {1.0f, SPINE2}}},
    {Vector(0, 0.78f, 0), Vector(0, 1.02f, 0), kX, {0.15f, 0.16f, 0.16f, 0.145f}, 0.7f, {0.06f, 0.05f}, kTrousersRow,
     {{0.0f, PELVIS}, {1.0f, PELVIS}, {2.0f, kNoBone}}},
#define SAMPLE_ARM(s, CLAV, UPPER, FORE, HAND)                                                                       \
  {Vector(s * 0.205f, 1.52f, 0), Vector(s * 0.205f, 1.12f, 0), kX, {0.055f, 0.052f, 0.048f, 0.045f}, 1.0f,           \
   {0.055f, 0.045f}, kShirtRow, {{0.0f, CLAV}, {0.15f, UPPER}, {0.85f, UPPER}, {1.0f, FORE}, {2.0f, kNoBone}}},      \
      {Vector(s * 0.205f, 1.16f, 0), Vector(s * 0.205f, 0.89f, 0), kX, {0.045f, 0.043f, 0.038f, 0.033f}, 1.0f,        \
       {0.04f, 0.033f}, kSkinRow, {{0.0f, UPPER}, {0.15f, FORE}, {0.85f, FORE}, {1.0f, HAND}, {2.0f, kNoBone}}},      \
      {Vector(s * 0.205f, 0.92f, 0), Vector(s * 0.205f, 0.74f, 0.01f), kX, {0.018f, 0.024f, 0.022f, 0.016f}, 2.0f, \
       {0.03f, 0.03f}, kSkinRow, {{0.0f, FORE}, {0.2f, HAND}, {1.0f, HAND}, {2.0f, kNoBone}}}
    SAMPLE_ARM(-1.0f, LCLAV, LUPPER, LFORE, LHAND),
    SAMPLE_ARM(1.0f, RCLAV, RUPPER, RFORE, RHAND),
#undef SAMPLE_ARM
#define SAMPLE_LEG(s, THIGH, CALF, FOOT, TOE)                                                                        \
  {Vector(s * 0.10f, 0.98f, 0), Vector(s * 0.10f, 0.47f, 0), kX, {0.085f, 0.08f, 0.07f, 0.06f}, 1.0f, {0.08f, 0.06f}, \
   kTrousersRow, {{0.0f, PELVIS}, {0.12f, THIGH}, {0.85f, THIGH}, {1.0f, CALF}, {2.0f, kNoBone}}},                   \
      {Vector(s * 0.10f, 0.52f, 0), Vector(s * 0.10f, 0.06f, 0), kX, {0.06f, 0.058f, 0.048f, 0.04f}, 1.0f,            \
       {0.05f, 0.04f}, kTrousersRow, {{0.0f, THIGH}, {0.12f, CALF}, {0.88f, CALF}, {1.0f, FOOT}, {2.0f, kNoBone}}},    \
      {Vector(s * 0.10f, 0.045f, -0.07f), Vector(s * 0.10f, 0.035f, 0.20f), kX, {0.04f, 0.048f, 0.048f, 0.035f}, 0.9f, \
       {0.05f, 0.04f}, kShoesRow, {{0.0f, FOOT}, {0.55f, FOOT}, {0.8f, TOE}, {1.0f, TOE}, {2.0f, kNoBone}}}
    SAMPLE_LEG(-1.0f, LTHIGH, LCALF, LFOOT, LTOE),
    SAMPLE_LEG(1.0f, RTHIGH, RCALF, RFOOT, RTOE),
#undef SAMPLE_LEG
};

// Straight interpolation between the four radii: t = 0.5 gives at = 1.5, so k = 1, f = 0.5 and the
// mean of the second and third. At t = 1 k is held at 2 with f = 1, which gives the last radius
// without reading past the array.
float PartRadius(const BodyPart& part, float t, float length) {
  const float at = t * 3.0f;
  const int k = at >= 3.0f ? 2 : static_cast<int>(at);
  const float f = at - static_cast<float>(k);
  const float r = part.radius[k] + (part.radius[k + 1] - part.radius[k]) * f;
  // Rounded ends: a quarter ellipse over each cap length.
  const float fromStart = t * length, fromEnd = (1.0f - t) * length;
  float round = 1.0f;
  // The factor is 0 at the very end, about 0.87 halfway along the cap and 1 at its inner edge, so
  // each end closes to a point. The clamp keeps a rounding error from giving the root a negative
  // number.
  if (fromStart < part.caps[0]) round = std::sqrt(std::max(0.0f, 1.0f - (1.0f - fromStart / part.caps[0]) * (1.0f - fromStart / part.caps[0])));
  if (fromEnd < part.caps[1]) round = std::sqrt(std::max(0.0f, 1.0f - (1.0f - fromEnd / part.caps[1]) * (1.0f - fromEnd / part.caps[1])));
  return r * round;
}

// The influences at t: the two keys about t share the weight linearly.
int PartWeights(const BodyPart& part, float t, int bones[2], float weights[2]) {
  // Stops at the last key before t. On an upper arm t = 0.925 lies between UPPER at 0.85 and FORE
  // at 1.0, so f is 0.5 and both bones get half, which bends the elbow smoothly.
  int k = 0;
  while (k + 1 < 6 && part.keys[k + 1].bone != kNoBone && part.keys[k + 1].t < t) ++k;
  const WeightKey& from = part.keys[k];
  // Past the last key both ends are the same key: the span is 0, f stays 0 and nothing is divided
  // by zero.
  const WeightKey& to = k + 1 < 6 && part.keys[k + 1].bone != kNoBone ? part.keys[k + 1] : from;
  const float span = to.t - from.t;
  const float f = span > 0.0f ? std::min(1.0f, std::max(0.0f, (t - from.t) / span)) : 0.0f;
  // One full influence where blending would list the same bone twice or give a bone no weight.
  if (from.bone == to.bone || f <= 0.0f || f >= 1.0f) {
    bones[0] = f >= 1.0f ? to.bone : from.bone;
    weights[0] = 1.0f;
    return 1;
  }
  bones[0] = from.bone, weights[0] = 1.0f - f;
  bones[1] = to.bone, weights[1] = f;
  return 2;
}

// Appends one part as rings x sectors (the seam doubled for the texture,
// each end a ring of one point); normals from the surface's neighbours;
// triangles wound counter-clockwise seen from outside (the front faces).
void AddBodyPart(MeshGeometry& mesh, const BodyPart& part, int rings, int sectors) {
  const Vector axis = part.b - part.a;
  const float length = axis.Length();
  const Vector d = axis / length;
  // Removes the side's component along the axis, so e1, e2 and d are perpendicular and the
  // cross-section is not skewed.
  const Vector e1 = (part.side - d * part.side.Dot(d)).GetNormalized();
  const Vector e2 = e1.Cross(d);
  // The parts share one mesh, so this part's indices start after the vertices already in it.
  const int base = mesh.GetVertexCount();
  const int perRing = sectors + 1;
  mesh.AddVertices((rings + 1) * perRing);
  // Cosine spacing crowds the rings towards the ends, where the caps curve most: with 12 rings the
  // first step is about 0.017 of the length and the sixth ring is at the middle.
  auto ringT = [rings](int i) { return 0.5f * (1.0f - std::cos(kPi * static_cast<float>(i) / static_cast<float>(rings))); };
  auto point = [&](float t, float angle) {
    const float r = PartRadius(part, t, length);
    return part.a + d * (t * length) + e1 * (std::cos(angle) * r) + e2 * (std::sin(angle) * r * part.depth);
  };
  for (int i = 0; i <= rings; ++i) {
    const float t = ringT(i);
    int bones[2];
    float weights[2];
    const int count = PartWeights(part, t, bones, weights);
    for (int j = 0; j <= sectors; ++j) {
      const float angle = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(sectors);
      const Vector p = point(t, angle);
      // The normal across the surface's two directions (the ends point
      // along the axis).
      Vector normal;
      // The radius is 0 at both ends, so the step along the angle vanishes there and a cross
      // product would give no direction.
      if (i == 0) {
        normal = d * -1.0f;
      } else if (i == rings) {
        normal = d;
      } else {
        // Differences across a small step each way, with t clamped so that neither sample leaves
        // the part.
        const float dt = 0.001f, da = 0.001f;
        const Vector alongT = point(std::min(1.0f, t + dt), angle) - point(std::max(0.0f, t - dt), angle);
        const Vector alongA = point(t, angle + da) - point(t, angle - da);
        normal = alongA.Cross(alongT).GetNormalized();
        // With this frame the cross product points towards the axis, so it is turned round
        // wherever it does.
        if (normal.Dot(p - (part.a + d * (t * length))) < 0.0f) normal = normal * -1.0f;
      }
      const float u = static_cast<float>(j) / static_cast<float>(sectors);
      // The head runs from row 8's upper edge at its start to 0 at the crown; other parts keep to
      // the centre of one row, away from the neighbouring bands.
      const float v = part.row == kHeadBand ? (1.0f - t) * kHeadRows / kTexture : (part.row + 0.5f) / kTexture;
      const int vertex = base + i * perRing + j;
      mesh.SetVertex(vertex, Vector4(p - kOriginLift, 1.0f), Vector4(normal, 0.0f), u, v);
      for (int k = 0; k < count; ++k) {
        // Pivot 0 is the root, so bone b is pivot b + 1.
        mesh.SetBoneIndex(vertex, k, static_cast<uint8_t>(bones[k] + 1));
        mesh.SetBoneWeight(vertex, k, weights[k]);
      }
      mesh.SetInfluenceCountOf(vertex, count);
    }
  }
  int index = mesh.GetIndexCount();
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sectors; ++j) {
      // a and b lie on one ring, c and e on the next. At the pointed ends one triangle of each
      // pair has no area. The finer mesh has 3630 vertices in all, well within the 16-bit indices.
      const int a = base + i * perRing + j, b = a + 1, c = a + perRing, e = c + 1;
      // Counter-clockwise seen from outside: along the sectors, then along the axis.
      for (int k : {a, b, c, b, e, c}) mesh.SetIndex(index++, static_cast<uint16_t>(k));
    }
}

}  // namespace

// An unknown kind gets the first look. The row limits here must stay in step with Band.
void SampleHumanoidTexel(int kind, int x, int y, uint8_t rgb[3]) {
  const SampleHumanoidLook& look = kSampleHumanoidLooks[kind < 0 || kind >= kSampleHumanoidKindCount ? 0 : kind];
  if (y < kHeadRows) return HeadTexel(look, x, y, rgb);
  if (y < 12) return CopyColour(look.skin, rgb);
  if (y < 20) return CopyColour(look.shirt, rgb);
  if (y < 28) return CopyColour(look.trousers, rgb);
  CopyColour(look.shoes, rgb);
}

MeshGeometry* MakeSampleHumanoidMesh(int lod) {
  MeshGeometry* mesh = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, true, false);
  // The head gets two more rings and four more sectors than these, as AddBodyPart is called below.
  const int rings = lod == 0 ? 12 : 6, sectors = lod == 0 ? 16 : 8;
  for (const BodyPart& part : kBodyParts)
    AddBodyPart(*mesh, part, part.row == kHeadBand ? rings + 2 : rings, part.row == kHeadBand ? sectors + 4 : sectors);
  return mesh;
}

void FillSampleHumanoidSource(ModelSource& source, const char* texturePath) {
  source.skinned = true;
  source.maxLodIndex = 1;
  // One more than the bones, for the root at index 0. Ids start at 1, so bone b has index b + 1
  // and id b + 2.
  source.pivots.Resize(kSampleHumanoidBoneCount + 1);
  source.pivots[0].id = 1;
  for (int b = 0; b < kSampleHumanoidBoneCount; ++b) {
    const SampleHumanoidBone& bone = kSampleHumanoidBones[b];
    ModelSourcePivot& pivot = source.pivots[b + 1];
    pivot.name = bone.name;
    pivot.id = b + 2;
    pivot.parentId = bone.parent < 0 ? 1 : bone.parent + 2;
    // The root's children from the origin (the game pivot stays on it).
    const Vector from = bone.parent >= 0 ? kSampleHumanoidBones[bone.parent].joint : b == 0 ? bone.joint : kOriginLift;
    // Relative to the parent's joint: the left forearm is at (0, -0.32, 0) from its upper arm. No
    // rotation is needed, since the bind pose turns no bone.
    pivot.position = Vector4(bone.joint - from, 0.0f);
  }
  // Two levels, matching maxLodIndex. Both hang on the root pivot because the vertices are in
  // model space, not in a bone's.
  for (int lod = 0; lod < 2; ++lod) {
    ModelSourceMesh mesh;
    mesh.materialName = "body";
    mesh.geometry = MakeSampleHumanoidMesh(lod);
    mesh.textureNames.PushBack(Str(texturePath));
    mesh.lod = lod;
    source.pivots[0].meshes.PushBack(mesh);
  }
}

// Bone, the bone whose joint ends the part, radius, and the length used where no such bone exists:
// upwards for the head, downwards (negative) for the hands. Names must match kSampleHumanoidBones.
const SampleHumanoidRagdollPart kSampleHumanoidRagdollParts[] = {
    {"Pelvis", "Spine", 0.12f, 0.0f},        {"Spine", "Spine1", 0.11f, 0.0f},
    {"Spine1", "Spine2", 0.12f, 0.0f},       {"Spine2", "Neck", 0.12f, 0.0f},
    {"Neck", "Head", 0.05f, 0.0f},           {"Head", nullptr, 0.10f, 0.21f},
    {"L Clavicle", "L UpperArm", 0.04f, 0.0f}, {"L UpperArm", "L Forearm", 0.05f, 0.0f},
    {"L Forearm", "L Hand", 0.045f, 0.0f},   {"L Hand", nullptr, 0.035f, -0.12f},
    {"R Clavicle", "R UpperArm", 0.04f, 0.0f}, {"R UpperArm", "R Forearm", 0.05f, 0.0f},
    {"R Forearm", "R Hand", 0.045f, 0.0f},   {"R Hand", nullptr, 0.035f, -0.12f},
    {"L Thigh", "L Calf", 0.075f, 0.0f},     {"L Calf", "L Foot", 0.06f, 0.0f},
    {"L Foot", "L Toe0", 0.045f, 0.0f},      {"R Thigh", "R Calf", 0.075f, 0.0f},
    {"R Calf", "R Foot", 0.06f, 0.0f},       {"R Foot", "R Toe0", 0.045f, 0.0f},
};
const int kSampleHumanoidRagdollPartCount = sizeof(kSampleHumanoidRagdollParts) / sizeof(kSampleHumanoidRagdollParts[0]);

namespace {

// A part's volume in its bone's space (the bind pose turns no bone, so the
// offset between two joints is the same in every bone's space).
ModelCollisionShape SampleRagdollShape(const SampleHumanoidRagdollPart& part) {
  const Vector joint = kSampleHumanoidBones[FindSampleHumanoidBone(part.bone)].joint;
  const Vector tip = part.tip ? kSampleHumanoidBones[FindSampleHumanoidBone(part.tip)].joint
                              : joint + Vector(0.0f, part.tipLength, 0.0f);
  const Vector along = tip - joint;
  const float length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
  // Within about 26 degrees of vertical. The shape is given a position but no rotation, so slanted
  // parts such as the clavicles and feet become spheres.
  const bool upright = std::fabs(along.y) >= 0.9f * length;
  ModelCollisionShape shape;
  // A thigh, 0.43 long and 0.15 wide, becomes a capsule; the pelvis, 0.08 long and 0.24 wide,
  // becomes a sphere of radius 0.12.
  if (upright && length > 2.0f * part.radius) {
    shape.volume = new CollisionCapsule(2.0f * part.radius, length);
  } else {
    // At least half the length, so that the sphere reaches both joints: 0.0825 for a clavicle
    // instead of its 0.04.
    shape.volume = new CollisionSphere(std::max(part.radius, 0.5f * length));
  }
  // Midway between the joint and the tip, measured from the bone's own joint.
  shape.position = Vector4(along * 0.5f, 0.0f);
  return shape;
}

}  // namespace

void AddSampleHumanoidRagdoll(ModelSource& source) {
  source.articulated = true;
  for (int i = 0; i < kSampleHumanoidRagdollPartCount; ++i) {
    const int bone = FindSampleHumanoidBone(kSampleHumanoidRagdollParts[i].bone);
    if (bone >= 0) source.pivots[bone + 1].collisionShapes.PushBack(SampleRagdollShape(kSampleHumanoidRagdollParts[i]));
  }
}
