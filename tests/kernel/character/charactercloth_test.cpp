// Character cloth: the weight mappings, the skinned positions of a cloth's
// render mesh and the per-frame blend of a live cloth owned by the arm.
#include "kernel/scenegraph/character/charactercloth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/script/runtime/task.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/script/interface/datatype.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/support/characterfixture.h"

namespace {

// Checks cloth worn by a character against a small square cape whose expected positions can be
// worked out by hand. MakeCapeMesh builds the skinned render mesh, MakeCapeCloth the cloth data
// over it, and the fixture's MakeCape turns both into a live PhysX cloth with an owner. The tests
// move or pose the owner, step physics with SteppedFrame, blend through UpdateCharacterCloth or
// the skinning pass, and compare vertex by vertex. One vertex numbering runs through mesh, cloth
// data and simulation, so a change of order in one place must be made in the others. The last test
// takes its cape from a model instead.
const int kCapeSide = 3;
const float kCapeSpacing = 0.5f;

// A cape of side x side vertices in the x-y plane (vertex r * side + c at
// (c, 1 - r) x spacing), facing +z, skinned fully to bone 1.
MeshBuffer* MakeCapeMesh() {
  // The fourth flag is the one that differs from the unskinned mesh built in a later test; the
  // bone calls below depend on it.
  MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, true, false);
  geometry.AddVertices(kCapeSide * kCapeSide);
  for (int r = 0; r < kCapeSide; ++r)
    for (int c = 0; c < kCapeSide; ++c) {
      const int v = r * kCapeSide + c;
      geometry.SetVertex(v, Vector4(c * kCapeSpacing, 1.0f - r * kCapeSpacing, 0, 1), Vector4(0, 0, 1, 0), 0, 0);
      // The whole weight sits in influence slot 0, so a skinned vertex is exactly bone 1's matrix
      // applied to its rest position, with no mixing to account for in the expected values.
      geometry.SetBoneIndex(v, 0, 1);
      geometry.SetBoneWeight(v, 0, 1.0f);
      geometry.SetInfluenceCountOf(v, 1);
    }
  int i = 0;
  for (int r = 0; r + 1 < kCapeSide; ++r)
    for (int c = 0; c + 1 < kCapeSide; ++c) {
      // Each quad gives the triangles (a, a+3, a+1) and (a+1, a+3, a+4). For a = 0 the edges 0 to
      // 3 and 0 to 1 are (0, -0.5, 0) and (0.5, 0, 0), whose cross product points along +z like
      // the vertex normals.
      const uint16_t a = static_cast<uint16_t>(r * kCapeSide + c);
      for (uint16_t v : {a, static_cast<uint16_t>(a + kCapeSide), static_cast<uint16_t>(a + 1),
                         static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + kCapeSide),
                         static_cast<uint16_t>(a + kCapeSide + 1)})
        geometry.SetIndex(i++, v);
    }
  return new MeshBuffer(0, geometry, 0);
}

// The cape's cloth data over its render mesh: the same vertices in the
// same order, each painted (x, y) as given.
std::unique_ptr<ClothMeshData> MakeCapeCloth(MeshBuffer* owner, const std::vector<std::pair<float, float>>& paint) {
  // The data is built as a byte stream and parsed by ClothMeshData::Read, so the order and widths
  // of the writes below must match what Read consumes. For nine vertices that is 303 bytes: a flag
  // byte, then counted blocks of positions, indices, weights and the vertex mapping, and a last
  // zero word.
  std::vector<uint8_t> bytes;
  // Appends the raw bytes of a value with no padding, in the byte order of the machine running the
  // test.
  auto put = [&bytes](const void* p, size_t n) {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  auto put32 = [&put](uint32_t v) { put(&v, 4); };
  auto put16 = [&put](uint16_t v) { put(&v, 2); };
  const int n = kCapeSide * kCapeSide;
  const uint8_t flags = 0;
  put(&flags, 1);
  put32(static_cast<uint32_t>(n));
  for (int r = 0; r < kCapeSide; ++r)
    for (int c = 0; c < kCapeSide; ++c) {
      const float p[3] = {c * kCapeSpacing, 1.0f - r * kCapeSpacing, 0.0f};
      put(p, 12);
    }
  // Two by two quads of six indices make 24, the same triangles as in the render mesh.
  put32(static_cast<uint32_t>((kCapeSide - 1) * (kCapeSide - 1) * 6));
  for (int r = 0; r + 1 < kCapeSide; ++r)
    for (int c = 0; c + 1 < kCapeSide; ++c) {
      const uint16_t a = static_cast<uint16_t>(r * kCapeSide + c);
      for (uint16_t v : {a, static_cast<uint16_t>(a + kCapeSide), static_cast<uint16_t>(a + 1),
                         static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + kCapeSide),
                         static_cast<uint16_t>(a + kCapeSide + 1)})
        put16(v);
    }
  put32(static_cast<uint32_t>(n));
  for (int v = 0; v < n; ++v) {
    // Three floats are stored per vertex: the first feeds the physics weight, the second the
    // collision weight. The third stays zero here.
    const float w[3] = {paint[v].first, paint[v].second, 0.0f};
    put(w, 12);
  }
  put32(static_cast<uint32_t>(n));
  // An identity mapping: cloth vertex v is render vertex v, which lets the tests use one index for
  // both.
  for (int v = 0; v < n; ++v) put16(static_cast<uint16_t>(v));
  put32(0);
  auto data = std::make_unique<ClothMeshData>(owner, 0);
  MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  // An EXPECT, because a gtest ASSERT cannot be used in a function that returns a value. After a
  // failed read the test is marked failed but still receives the object.
  EXPECT_TRUE(data->Read(&stream));
  return data;
}

// Compares each component on its own, without ending the test, so one run reports all the vertices
// that are off.
void ExpectClothNear(const Vector& expected, const Vector& actual, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Owns what the hand-made capes need. Cloths refer to cloth data and cloth data to the render
// mesh, so the members are released in that order in TearDown rather than left to the destructors,
// which would run after the base fixture has been torn down.
class CharacterClothTest : public CharacterFixture {
protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    // A fatal failure here keeps the test body from running, so the tests can count on the arm
    // model being loaded.
    ASSERT_NE(LoadModel(CharacterModelRecipe()), nullptr);
    m_capeMesh.reset(MakeCapeMesh());
    ASSERT_EQ(m_capeMesh->GetVertexFormatId(), 6);
  }
  void TearDown() override {
    // Results of a step still under way are taken before its cloths are deleted. The system may be
    // null if set-up stopped early.
    if (Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get()) system->TakeAllResults();
    for (Entity* cloth : m_cloths) DeleteEntity(cloth);
    m_cloths.clear();
    // The buffers go before the fixture's graphics device.
    m_data.clear();
    m_capeMesh.reset();
    CharacterFixture::TearDown();
  }
  // A live cloth of the cape owned by owner, at rest where the world
  // matrix places its cloth data.
  Physics::Cloth* MakeCape(Entity* owner, const std::vector<std::pair<float, float>>& paint) {
    // The vector holds pointers, so the address handed to SetClothData stays valid when later
    // capes make the vector grow.
    m_data.push_back(MakeCapeCloth(m_capeMesh.get(), paint));
    Physics::Actor* actor = Physics::PhysicsSystem::Get()->CreatePhysicsActor(
        Physics::kClothScene, Physics::PHYSICS_TYPE_CLOTH, Physics::MOVEMENT_TYPE_DYNAMIC, owner);
    Physics::Cloth* cloth = Physics::CastToCloth(actor);
    if (!cloth) return nullptr;
    // Registered as soon as the cast succeeds, so TearDown deletes the cloth even if the test
    // stops at a later assertion.
    m_cloths.push_back(cloth);
    cloth->SetUserID(0);
    cloth->SetMeshIndex(0);
    cloth->StoreSimulatedWorldMatrix(Matrix44());
    // The cloth data has to be in place before CreatePhysXActor, which builds the simulated cloth
    // from it.
    cloth->SetClothData(m_data.back().get());
    cloth->CreatePhysXActor();
    return cloth;
  }
  static std::vector<std::pair<float, float>> Paint(float x, float y) {
    return std::vector<std::pair<float, float>>(kCapeSide * kCapeSide, std::make_pair(x, y));
  }
  // One frame with a physics step whose cloth results are taken in it.
  void SteppedFrame() {
    Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
    // Finishes whatever the previous frame left running, since this helper itself takes just the
    // cloth scene's results and leaves those of other scenes for the next call or TearDown.
    system->TakeAllResults();
    ++m_source.frame;
    // Play mode 0 together with a non-zero scaled time is what makes StartFramePhysics step; the
    // tests for a frame without a step set the time to zero instead.
    m_scene->m_playMode = 0;
    m_source.scaledTime = 1.0f / 60.0f;
    Physics::StartFramePhysics();
    system->TakeResults(Physics::kClothScene);
  }
  std::vector<Vector> Velocities(Physics::Cloth* cloth) {
    std::vector<Vector> out(cloth->GetPhysXCloth()->getNumberOfParticles());
    // The stride is 12 bytes, three packed floats, so the velocities land directly in the Vector
    // elements. The buffer is sized from the particle count beforehand because PhysX writes one
    // entry per particle.
    cloth->GetPhysXCloth()->getVelocities(out.data(), 12);
    return out;
  }

  std::unique_ptr<MeshBuffer> m_capeMesh;
  std::vector<std::unique_ptr<ClothMeshData>> m_data;
  std::vector<Entity*> m_cloths;
};

// Samples both mappings below, at, between and above their levels. The physics points fit a
// clamped rising ramp from 0.3 to 0.9: 0.6 gives (0.6 - 0.3) / 0.6 = 0.5. The collision points fit
// a falling one from 0.5 to 1.0: 0.75 gives (1.0 - 0.75) / 0.5 = 0.5.
TEST_F(CharacterClothTest, PaintedWeightsMapBetweenTheirLevels) {
  Character* arm = MakeCharacter("/models/arm.model", 0);
  Physics::Cloth* cloth = MakeCape(arm, Paint(1, 1));
  ASSERT_NE(cloth, nullptr);
  const struct {
    float x;
    float physics;
  } physics[] = {{0.0f, 0.0f}, {0.3f, 0.0f}, {0.6f, 0.5f}, {0.9f, 1.0f}, {1.5f, 1.0f}};
  for (const auto& c : physics) EXPECT_NEAR(PhysicsWeight(cloth, c.x), c.physics, 1e-5f) << c.x;
  const struct {
    float y;
    float collision;
  } collision[] = {{0.2f, 1.0f}, {0.5f, 1.0f}, {0.75f, 0.5f}, {1.0f, 0.0f}, {2.0f, 0.0f}};
  for (const auto& c : collision) EXPECT_NEAR(CollisionWeight(cloth, c.y), c.collision, 1e-5f) << c.y;
  // With top equal to bottom the ramp has no width to divide by. The mapping then returns the
  // shared level itself whatever was painted, so 0 and 1 both give 0.4.
  cloth->m_illuminationMapTop = cloth->m_illuminationMapBottom = 0.4f;
  cloth->m_collisionMapTop = cloth->m_collisionMapBottom = 0.7f;
  EXPECT_EQ(PhysicsWeight(cloth, 0.0f), 0.4f);
  EXPECT_EQ(PhysicsWeight(cloth, 1.0f), 0.4f);
  EXPECT_EQ(CollisionWeight(cloth, 0.0f), 0.7f);
}

TEST_F(CharacterClothTest, OnlyASkinnedMeshInCharacterClothModeUsesCharacterCloth) {
  Character* arm = MakeCharacter("/models/arm.model", 0);
  Physics::Cloth* cloth = MakeCape(arm, Paint(1, 1));
  ASSERT_NE(cloth, nullptr);
  EXPECT_TRUE(UsesCharacterCloth(cloth));
  // The mode switch and the kind of mesh are separate conditions: turning the mode off leaves
  // HasSkinnedClothMesh true.
  cloth->SetCharacterClothMode(false);
  EXPECT_FALSE(UsesCharacterCloth(cloth));
  EXPECT_TRUE(HasSkinnedClothMesh(cloth));
  cloth->SetCharacterClothMode(true);
  // Cloth data over a mesh that is not skinned.
  MeshGeometry plain(MeshGeometry::kTriangleList, false, false, false, false, false);
  plain.AddVertices(3);
  for (int v = 0; v < 3; ++v) plain.SetVertex(v, Vector4(static_cast<float>(v), 0, 0, 1), Vector4(0, 0, 1, 0), 0, 0);
  for (int i = 0; i < 3; ++i) plain.SetIndex(i, static_cast<uint16_t>(i));
  MeshBuffer rigid(0, plain, 0);
  // The cloth data is the same cape as before; just its owner mesh differs, which shows that the
  // answer depends on the render mesh and not on the painted weights.
  auto data = MakeCapeCloth(&rigid, Paint(1, 1));
  cloth->SetClothData(data.get());
  EXPECT_FALSE(UsesCharacterCloth(cloth));
  cloth->SetClothData(nullptr);
  EXPECT_FALSE(UsesCharacterCloth(cloth));
  // The local data and mesh die at the end of this test, while the cloth lives until TearDown.
  // Going back to the fixture's data leaves it with a pointer that outlasts it.
  cloth->SetClothData(m_data.back().get());
}

TEST_F(CharacterClothTest, SkinnedPositionsFollowTheBonesAndTheCharacter) {
  Character* arm = MakeCharacter("/models/arm.model", 0);
  arm->GetTransform().SetWorldPosition(Vector(2, 0, 0));
  arm->UpdateWorldTransform();
  Physics::Cloth* cloth = MakeCape(arm, Paint(1, 1));
  ASSERT_NE(cloth, nullptr);
  // Bone 1 turned a quarter about z.
  const float s = std::sqrt(0.5f);
  // The freeze comes first so that UpdateAnimation builds the skinning matrices from the pose set
  // by hand. Pose entry 0 drives skinning matrix 1, hence the differing indices; (0, 0, s, s)
  // holds the sine and cosine of 45 degrees, a turn of 90.
  arm->SetFreeze(true);
  arm->GetAnimatedPose()->SetLocalTransform(0, PosQuat(Vector4(0, 0, 0, 0), Quat(0, 0, s, s)));
  arm->UpdateAnimation();
  vec<Vector> positions, normals;
  ComputeSkinnedPositionsAndNormals(cloth, arm, positions, normals);
  ASSERT_EQ(positions.Count(), kCapeSide * kCapeSide);
  const Matrix44& bone = arm->GetSkinningMatrices(false)[1];
  for (int v = 0; v < positions.Count(); ++v) {
    // Recovers row and column from the index: vertex 5 is column 2 of row 1, at (1.0, 0.5, 0).
    const Vector rest((v % kCapeSide) * kCapeSpacing, 1.0f - (v / kCapeSide) * kCapeSpacing, 0.0f);
    // The skinning matrix is relative to the character, so its world offset of 2 along x is added
    // separately. The normals keep pointing along +z because the turn is about that axis.
    ExpectClothNear(bone.TransformPoint(rest) + Vector(2, 0, 0), positions[v]);
    ExpectClothNear(Vector(0, 0, 1), normals[v]);
  }
  // The script message fills a list of vectors the same way.
  ListStorage list(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING);
  ValueCell cells[2];
  SetCellPointer(&cells[0], arm);
  SetCellPointer(&cells[1], &list);
  Send(cloth, "GetSkinnedPositions(character:entity,list(vector))", cells);
  // A vector takes three cells in the list, so nine positions give 27 cells and vertex 4 starts at
  // cell 12.
  ASSERT_EQ(list.Count(), 3 * positions.Count());
  ExpectClothNear(positions[4], GetCellVector(list.Data() + 12));
  // No character: nothing.
  ListStorage untouched(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING);
  // The root is an entity but no character, so the message must leave the list empty.
  SetCellPointer(&cells[0], m_root);
  SetCellPointer(&cells[1], &untouched);
  Send(cloth, "GetSkinnedPositions(character:entity,list(vector))", cells);
  EXPECT_EQ(untouched.Count(), 0);
}

TEST_F(CharacterClothTest, BlendFactorZeroMakesTheClothFollowTheAnimationWithMatchingVelocities) {
  Character* arm = MakeCharacter("/models/arm.model", 0);
  Physics::Cloth* cloth = MakeCape(arm, Paint(1, 1));
  ASSERT_NE(cloth, nullptr);
  // Kept as a separate vector because UpdateCharacterCloth rewrites the previous positions, as the
  // loop below checks.
  const vec<Vector> rest(cloth->GetPreviousPositions());
  ASSERT_EQ(rest.Count(), kCapeSide * kCapeSide);
  arm->GetTransform().SetWorldPosition(Vector(0, 0, 0.5f));
  arm->UpdateWorldTransform();
  cloth->m_physicsBlendFactor = 0.0f;
  SteppedFrame();
  ASSERT_EQ(static_cast<int>(cloth->GetSimulatedVertexCount()), kCapeSide * kCapeSide);
  const float t = Physics::PhysicsSystem::Get()->GetSimulatedTime();
  ASSERT_GT(t, 0.0f);
  UpdateCharacterCloth(cloth);
  const std::vector<Vector> velocities = Velocities(cloth);
  for (int v = 0; v < rest.Count(); ++v) {
    ExpectClothNear(rest[v] + Vector(0, 0, 0.5f), cloth->GetWorldPositions()[v]);
    ExpectClothNear(cloth->GetWorldPositions()[v], cloth->GetPreviousPositions()[v]);
    // The velocity is the distance moved since the previous positions over the simulated time.
    // Dividing by a small time magnifies rounding: at 1/60 second a position error of 1e-4 becomes
    // 6e-3, hence the wider tolerance.
    ExpectClothNear(Vector(0, 0, 0.5f / t), velocities[v], 1e-2f);
  }
  // A frame without simulated time gives zero velocities.
  Physics::PhysicsSystem::Get()->TakeAllResults();
  ++m_source.frame;
  // The positions must still follow the second move of 0.5, but dividing it by a time of zero
  // would give infinite velocities, so zero is expected instead.
  m_source.scaledTime = 0.0f;
  Physics::StartFramePhysics();
  ASSERT_EQ(Physics::PhysicsSystem::Get()->GetSimulatedTime(), 0.0f);
  arm->GetTransform().SetWorldPosition(Vector(0, 0, 1.0f));
  arm->UpdateWorldTransform();
  UpdateCharacterCloth(cloth);
  for (const Vector& velocity : Velocities(cloth)) ExpectClothNear(Vector(0, 0, 0), velocity);
  ExpectClothNear(rest[0] + Vector(0, 0, 1.0f), cloth->GetWorldPositions()[0]);
}

TEST_F(CharacterClothTest, ASunkVertexSnapsWhereItsCollisionWeightOverridesAndStaysWhereItDoesNot) {
  Character* arm = MakeCharacter("/models/arm.model", 0);
  // Pure physics everywhere; the first row may be overridden, the rest not.
  std::vector<std::pair<float, float>> paint = Paint(1.0f, 1.0f);
  // A second weight of 0.5 maps to collision weight 1 and the 1.0 of the other rows to 0, so
  // vertices 0 to 2 may be pulled to the animated surface and 3 to 8 may not.
  for (int c = 0; c < kCapeSide; ++c) paint[c].second = 0.5f;
  Physics::Cloth* cloth = MakeCape(arm, paint);
  ASSERT_NE(cloth, nullptr);
  // The animated surface half a unit in front (+z, its normal's side): the
  // simulated cloth lies behind it.
  arm->GetTransform().SetWorldPosition(Vector(0, 0, 0.5f));
  arm->UpdateWorldTransform();
  SteppedFrame();
  // Captured between the step and the blend, as the blend overwrites the world positions. The
  // untouched rows are compared with this rather than with the rest pose, since the step may
  // already have moved them.
  const vec<Vector> simulated(cloth->GetWorldPositions());
  UpdateCharacterCloth(cloth);
  for (int v = 0; v < simulated.Count(); ++v) {
    const Vector rest((v % kCapeSide) * kCapeSpacing, 1.0f - (v / kCapeSide) * kCapeSpacing, 0.5f);
    ExpectClothNear(v < kCapeSide ? rest : simulated[v], cloth->GetWorldPositions()[v]);
  }
  // Without the animated collision nothing is corrected.
  cloth->m_useAnimForCollision = false;
  SteppedFrame();
  const vec<Vector> again(cloth->GetWorldPositions());
  UpdateCharacterCloth(cloth);
  for (int v = 0; v < again.Count(); ++v) ExpectClothNear(again[v], cloth->GetWorldPositions()[v]);
}

// The character's live cloths are blended from its skinning pass, only in a
// frame that steps.
TEST_F(CharacterClothTest, TheSkinningPassBlendsTheCharactersClothsOnlyInAFrameWithAPhysicsStep) {
  Character* arm = MakeCharacter("/models/arm.model", 0);
  ASSERT_NE(arm, nullptr);
  Physics::Cloth* cloth = MakeCape(arm, Paint(1, 1));
  ASSERT_NE(cloth, nullptr);
  // Gets the same blend factor of 0 as the arm's cape, so it would visibly jump if the pass
  // blended cloths that no character owns.
  Physics::Cloth* other = MakeCape(m_root, Paint(1, 1));
  ASSERT_NE(other, nullptr);
  cloth->m_physicsBlendFactor = 0.0f;
  other->m_physicsBlendFactor = 0.0f;
  arm->GetTransform().SetWorldPosition(Vector(0, 0, 1));
  arm->UpdateWorldTransform();
  SteppedFrame();
  // The skinning pass records the frame it last skinned a character in, so the game's counter has
  // to be moved on to the new frame before the pass runs.
  SetGameFrameCounter(m_source.frame);
  const vec<Vector> untouched(other->GetWorldPositions());
  Character::SkinAllCharacters();
  Character::UpdateAllCharacterBounds();
  vec<Vector> skinned;
  ComputeSkinnedPositions(cloth, arm, skinned);
  ASSERT_EQ(skinned.Count(), kCapeSide * kCapeSide);
  for (int v = 0; v < skinned.Count(); ++v) ExpectClothNear(skinned[v], cloth->GetWorldPositions()[v]);
  EXPECT_NEAR(cloth->GetWorldPositions()[0].z, 1.0f, 1e-4f);
  // A cloth of no character is left to the simulation.
  for (int v = 0; v < untouched.Count(); ++v) ExpectClothNear(untouched[v], other->GetWorldPositions()[v]);
  // A frame without a step: the character moves, its cloth is not blended.
  Physics::PhysicsSystem::Get()->TakeAllResults();
  ++m_source.frame;
  m_source.scaledTime = 0.0f;
  Physics::StartFramePhysics();
  ASSERT_EQ(Physics::PhysicsSystem::Get()->GetStepCount(), 0);
  arm->GetTransform().SetWorldPosition(Vector(0, 0, 3));
  arm->UpdateWorldTransform();
  SetGameFrameCounter(m_source.frame);
  Character::SkinAllCharacters();
  Character::UpdateAllCharacterBounds();
  EXPECT_EQ(arm->GetLastSkinnedFrame(), m_source.frame);
  // The character stands at z = 3 and was skinned this frame, yet the cloth keeps the z = 1 of the
  // last blend.
  EXPECT_NEAR(cloth->GetWorldPositions()[0].z, 1.0f, 1e-4f);
}

// A cape written into the model by the model writer: the character's body
// holds its cloth, which the skinning pass blends in frames with a step.
TEST_F(CharacterClothTest, AModelsSkinnedClothMeshIsACapeTheCharacterBlends) {
  CharacterModelRecipe recipe;
  recipe.path = "/models/caped.model";
  recipe.cape = true;
  ASSERT_NE(LoadModel(recipe), nullptr);
  Character* character = MakeCharacter("/models/caped.model", 1);
  ASSERT_NE(character, nullptr);
  vec<Physics::Cloth*> cloths;
  Physics::Cloth::CollectLiveCloths(character, cloths);
  ASSERT_EQ(cloths.Count(), 1);
  Physics::Cloth* cape = cloths[0];
  EXPECT_TRUE(UsesCharacterCloth(cape));
  character->GetTransform().SetWorldPosition(Vector(0, 0, 1));
  character->UpdateWorldTransform();
  SteppedFrame();
  SetGameFrameCounter(m_source.frame);
  Character::SkinAllCharacters();
  EXPECT_EQ(character->GetClothBlendFrameCount(), 1);
  vec<Vector> skinned;
  ComputeSkinnedPositions(cape, character, skinned);
  const vec<float>& painted = cape->GetClothData()->GetAttributes();
  int following = 0;
  for (int v = 0; v < skinned.Count(); ++v) {
    // Attributes are three floats per vertex, so 3 * v is the physics paint. A paint of exactly 0
    // maps to physics weight 0, which ties the vertex to the animation; the others are left to the
    // simulation and cannot be predicted here.
    if (painted[3 * v] != 0.0f) continue;
    ++following;
    ExpectClothNear(skinned[v], cape->GetWorldPositions()[v]);
    EXPECT_NEAR(cape->GetWorldPositions()[v].y, 1.5f, 1e-4f);
    // The character was moved to z = 1, so a pinned vertex at 0.8 lies 0.2 behind it in the model.
    EXPECT_NEAR(cape->GetWorldPositions()[v].z, 0.8f, 1e-4f);
  }
  // Keeps the loop from passing without having compared a vertex.
  EXPECT_EQ(following, 3);
  // A frame without a step blends nothing.
  Physics::PhysicsSystem::Get()->TakeAllResults();
  ++m_source.frame;
  m_source.scaledTime = 0.0f;
  Physics::StartFramePhysics();
  SetGameFrameCounter(m_source.frame);
  Character::SkinAllCharacters();
  // The blend count stays at 1 while the last skinned frame moves on: skinning ran, the blend did
  // not.
  EXPECT_EQ(character->GetClothBlendFrameCount(), 1);
  EXPECT_EQ(character->GetLastSkinnedFrame(), m_source.frame);
}

}  // namespace
