// The sample characters' humanoid: its skeleton carries the bone names the
// character visual's bone map and the ragdoll set-up look for, and its
// generated body is a closed, smoothly skinned surface facing outwards the
// way the renderer culls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/support/samplehumanoid.h"

namespace {

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The visual's bone map (exact names; the twist bones are left out of the
// sample's body) and the ragdoll set-up's bone table (matched without
// regard to case; the backpack is left out), and the footstep bones.
const char* const kBoneMapNames[] = {"Head",       "Neck",      "Spine2", "Spine1",     "Spine",     "Pelvis",
                                     "L UpperArm", "L Forearm", "L Hand", "L Thigh",    "L Calf",    "L Foot",
                                     "R UpperArm", "R Forearm", "R Hand", "R Thigh",    "R Calf",    "R Foot",
                                     "GamePivot",  "L Clavicle", "R Clavicle"};
const char* const kRagdollNames[] = {"Pelvis",     "Spine",      "Spine1",    "Spine2", "Neck",    "Head",
                                     "L Clavicle", "L UpperArm", "L ForeArm", "L Hand", "L Thigh", "L Calf",
                                     "L Foot",     "R Clavicle", "R UpperArm", "R ForeArm", "R Hand", "R Thigh",
                                     "R Calf",     "R Foot"};

TEST(SampleSceneHumanoidTest, TheSkeletonHoldsTheBoneNamesTheCharacterPartsLookFor) {
  for (const char* name : kBoneMapNames) EXPECT_GE(FindSampleHumanoidBone(name), 0) << name;
  for (const char* name : kRagdollNames) {
    int found = 0;
    for (int b = 0; b < kSampleHumanoidBoneCount; ++b) found += Lower(kSampleHumanoidBones[b].name) == Lower(name) ? 1 : 0;
    EXPECT_EQ(found, 1) << name;
  }
  EXPECT_GE(FindSampleHumanoidBone("L Toe0"), 0);
  EXPECT_GE(FindSampleHumanoidBone("R Toe0"), 0);
  EXPECT_EQ(FindSampleHumanoidBone("Backpack"), -1);
  // Parents come first; the left side mirrors the right across x = 0.
  for (int b = 0; b < kSampleHumanoidBoneCount; ++b) {
    const SampleHumanoidBone& bone = kSampleHumanoidBones[b];
    EXPECT_LT(bone.parent, b) << bone.name;
    if (bone.name[0] != 'L' || bone.name[1] != ' ') continue;
    const int mirror = FindSampleHumanoidBone((std::string("R") + (bone.name + 1)).c_str());
    ASSERT_GE(mirror, 0) << bone.name;
    const Vector& a = bone.joint;
    const Vector& m = kSampleHumanoidBones[mirror].joint;
    EXPECT_TRUE(a.x < 0.0f && a.x == -m.x && a.y == m.y && a.z == m.z) << bone.name;
  }
}

// Per level of detail: every vertex has one to four influences summing to
// 1 on bones of the skeleton; the body stands from its soles (the origin
// height below the origin) to the top of its head; joints blend (vertices shared by the upper arm
// and the forearm, the thigh and the calf); every triangle turns its front
// (counter-clockwise, the renderer culls the clockwise ones) outwards, where
// its vertices' normals point; the coarse level has fewer triangles.
TEST(SampleSceneHumanoidTest, TheBodyIsAClosedSkinnedSurfaceFacingOutwards) {
  int triangles[2] = {0, 0};
  for (int lod = 0; lod < 2; ++lod) {
    std::unique_ptr<MeshGeometry> mesh(MakeSampleHumanoidMesh(lod));
    ASSERT_TRUE(mesh->HasSkin());
    float low = 1e9f, high = -1e9f;
    std::map<std::pair<int, int>, int> shared;
    for (int v = 0; v < mesh->GetVertexCount(); ++v) {
      const MeshGeometryVertex& vertex = mesh->GetVertex(v);
      low = std::min(low, vertex.position.y);
      high = std::max(high, vertex.position.y);
      const int count = mesh->GetInfluenceCountOf(v);
      ASSERT_TRUE(count >= 1 && count <= 4) << v;
      float sum = 0.0f;
      for (int k = 0; k < count; ++k) {
        const int bone = mesh->GetBoneIndex(v, k);
        EXPECT_TRUE(bone >= 1 && bone <= kSampleHumanoidBoneCount) << v;
        sum += mesh->GetBoneWeight(v, k);
      }
      EXPECT_NEAR(sum, 1.0f, 1e-5f) << v;
      if (count == 2) ++shared[std::make_pair(mesh->GetBoneIndex(v, 0) - 1, mesh->GetBoneIndex(v, 1) - 1)];
      EXPECT_NEAR(vertex.normal.Length3(), 1.0f, 1e-3f) << v;
    }
    EXPECT_NEAR(low, -kSampleHumanoidOriginHeight, 0.01f) << lod;
    EXPECT_NEAR(high, kSampleHumanoidHeight - kSampleHumanoidOriginHeight, 0.01f) << lod;
    const std::pair<const char*, const char*> joints[] = {{"L UpperArm", "L Forearm"}, {"R Thigh", "R Calf"},
                                                          {"Spine1", "Spine2"}, {"Neck", "Head"}};
    for (const auto& joint : joints)
      EXPECT_GT(shared[std::make_pair(FindSampleHumanoidBone(joint.first), FindSampleHumanoidBone(joint.second))], 0)
          << joint.first << " and " << joint.second << " at LOD " << lod;
    triangles[lod] = mesh->GetTriangleCount();
    int outwards = 0, inwards = 0;
    for (int t = 0; t < triangles[lod]; ++t) {
      Vector4 p[3];
      int index[3];
      mesh->GetTriangleVertices(t, kBaseVertex, p);
      mesh->GetTriangleIndices(t, index);
      const Vector4 face = (p[1] - p[0]).Cross3(p[2] - p[0]);
      if (face.Length3() < 1e-9f) continue;  // the ends' points
      Vector4 normal(0, 0, 0, 0);
      for (int k = 0; k < 3; ++k) normal += mesh->GetVertex(index[k]).normal;
      // In the engine's left-handed space a counter-clockwise front's cross
      // product points away from the viewer.
      (face.Dot3(normal) < 0.0f ? outwards : inwards) += 1;
    }
    EXPECT_EQ(inwards, 0) << "LOD " << lod << ": " << outwards << " triangles face outwards";
  }
  EXPECT_LT(triangles[1] * 2, triangles[0]);
}

// The textures: the face on the head's front (eyes among skin), hair
// behind it, and the shirt band in each kind's own colour.
TEST(SampleSceneHumanoidTest, EachKindHasAFaceAndItsOwnShirt) {
  for (int kind = 0; kind < kSampleHumanoidKindCount; ++kind) {
    const SampleHumanoidLook& look = kSampleHumanoidLooks[kind];
    uint8_t rgb[3];
    SampleHumanoidTexel(kind, 6, 3, rgb);
    EXPECT_LT(rgb[0] + rgb[1] + rgb[2], 150) << "an eye";
    SampleHumanoidTexel(kind, 7, 3, rgb);
    EXPECT_TRUE(std::equal(rgb, rgb + 3, look.skin)) << "between the eyes";
    SampleHumanoidTexel(kind, 24, 4, rgb);
    EXPECT_TRUE(std::equal(rgb, rgb + 3, look.hair)) << "the back of the head";
    SampleHumanoidTexel(kind, 3, 16, rgb);
    EXPECT_TRUE(std::equal(rgb, rgb + 3, look.shirt)) << "the shirt";
  }
  const uint8_t* hero = kSampleHumanoidLooks[kSampleHumanoidHero].shirt;
  const uint8_t* thug = kSampleHumanoidLooks[kSampleHumanoidThug].shirt;
  EXPECT_GT(std::abs(hero[0] - thug[0]) + std::abs(hero[1] - thug[1]) + std::abs(hero[2] - thug[2]), 200);
}

}  // namespace
