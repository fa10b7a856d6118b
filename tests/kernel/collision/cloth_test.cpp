/*
 * Puts the cloth actor through its setters, its script messages and stepped frames, and compares
 * the result with the runtime cloth behind it. Tests get their cloths from Flag, which creates the
 * actor, places it, hands it cloth data, pins its top and then, unless told not to, makes the
 * runtime cloth. Vertices are numbered row by row from the pinned top, so the expected values
 * follow from a vertex's row and column. Steps runs whole frames and takes the last results, so
 * the reads after it meet no running step. Play mode 0 means playing and 1 means stopped, and a
 * move of the cloth acts differently in the two.
 */
#include "kernel/collision/physx/physx_cloth.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/memory/memorymanager.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/clothflagdata.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::Cloth;

const int kFlagSide = 6;
const float kFlagSpacing = 0.2f;

// The flag's cloth data (see MakeFlagClothData).
std::unique_ptr<ClothMeshData> FlagData(uint8_t flags) { return MakeFlagClothData(kFlagSide, kFlagSpacing, flags); }

class ClothTest : public CollisionFixture {
protected:
  // The base goes first because the cloth type needs the script runtime and the actor type it
  // brings up. The data has flag word 0, the value that lets pressure take effect at creation.
  void SetUp() override {
    CollisionFixture::SetUp();
    ASSERT_NE(Physics::RegisterClothType(), nullptr);
    m_data = FlagData(0);
  }
  void TearDown() override {
    // Results are taken first so that no step is in flight while actors are deleted. Deleting in
    // reverse order removes each cloth before the node that owns it. The list is then cleared, or
    // the base would delete the same entities again, and the cloth type is unregistered only once
    // its instances are gone. The null check covers a set-up that failed before the system
    // existed.
    if (m_system) m_system->TakeAllResults();
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    m_entities.clear();
    Physics::UnregisterClothType();
    CollisionFixture::TearDown();
  }

  // A cloth of the flag data owned by a node, at height y, pinned (fix
  // parent -1) along its top; its runtime cloth made unless asked not to.
  Cloth* Flag(float y, bool create = true, const ClothMeshData* data = nullptr) {
    // Each flag gets a node of its own as owner. The node enters m_entities before the actor, and
    // the reverse deletion at teardown relies on that.
    FakeCollisionNode* node = MakeNode();
    m_scene->AddCollisionNode(node, node);
    Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kClothScene, Physics::PHYSICS_TYPE_CLOTH,
                                                         Physics::MOVEMENT_TYPE_DYNAMIC, node);
    Cloth* cloth = Physics::CastToCloth(actor);
    EXPECT_NE(cloth, nullptr);
    m_entities.push_back(actor);
    Matrix44 world;
    world.SetTranslation(Vector(0, y, 0));
    // Matrix, data and pins are all in place before the runtime cloth is made, so it starts from
    // them: for y = 3 the top row lies at 3.0 and the bottom row at 2.0.
    cloth->StoreSimulatedWorldMatrix(world);
    cloth->SetClothData(data ? data : m_data.get());
    cloth->AddFixPoints(-1);
    if (create) cloth->CreatePhysXActor();
    return cloth;
  }
  void Steps(int frames) {
    // The play mode stays at 0 afterwards, so a test that needs the stopped behaviour must set it
    // back to 1 itself.
    m_scene->m_playMode = 0;
    for (int i = 0; i < frames; ++i) Frame(1.0f / 60.0f);
    // Frame takes the results of the step before it and then starts a new one, so the last step is
    // still open when the loop ends and has to be finished here.
    m_system->TakeAllResults();
  }
  uint32_t Flags(Cloth* cloth) { return cloth->GetPhysXCloth()->getFlags(); }

  std::unique_ptr<ClothMeshData> m_data;
};

TEST_F(ClothTest, TheFlagWordFollowsEachSetting) {
  Cloth* cloth = Flag(2.0f);
  ASSERT_NE(cloth->GetPhysXCloth(), nullptr);
  EXPECT_EQ(Physics::kClothScene, cloth->GetSceneIndex());
  // Defaults: gravity, local damping, no collision.
  EXPECT_EQ(0x20u | 0x4100u | 0x4u, Flags(cloth));
  const struct {
    int32_t collisionType;
    uint32_t bits;
  } collisions[] = {{Physics::CLOTH_COLLISION_TWO_WAY, 0x200}, {Physics::CLOTH_COLLISION_ONE_WAY, 0},
                    {Physics::CLOTH_COLLISION_NONE, 0x4}};
  // The mask 0x204 covers both collision bits, so each pass also shows that the bit of the
  // previous setting is gone: 0x200, then neither, then 0x4.
  for (const auto& c : collisions) {
    cloth->SetCollisionType(c.collisionType);
    EXPECT_EQ(c.bits, Flags(cloth) & 0x204u) << c.collisionType;
  }
  // Local damping had both bits of 0x4100 set. Global damping must keep 0x100 and drop 0x4000, and
  // no damping must clear the two.
  cloth->SetDampingType(Physics::CLOTH_DAMPING_GLOBAL);
  EXPECT_EQ(0x100u, Flags(cloth) & 0x4100u);
  cloth->SetDampingType(Physics::CLOTH_DAMPING_NONE);
  EXPECT_EQ(0u, Flags(cloth) & 0x4100u);
  // Bending by angle sets both bits of 0xC0, so the change to distance has to take 0x80 away again
  // and leave 0x40.
  cloth->SetBendConstraintType(Physics::CLOTH_BEND_ANGLE);
  EXPECT_EQ(0xC0u, Flags(cloth) & 0xC0u);
  cloth->SetBendConstraintType(Physics::CLOTH_BEND_DISTANCE);
  EXPECT_EQ(0x40u, Flags(cloth) & 0xC0u);
  cloth->SetIsSelfColliding(true);
  cloth->SetUseMinAdhereVelocity(true);
  cloth->SetUseGravity(false);
  // The mask includes gravity's 0x20 while the expected value does not, so this checks two bits
  // set and one cleared.
  EXPECT_EQ(0x40008u, Flags(cloth) & 0x40028u);
  // Pressure: live it is set and the pressure sent again.
  cloth->SetPressure(3.0f);
  // The runtime's pressure is changed without the actor knowing. Reading 3.0 afterwards therefore
  // proves that switching pressure on sent the actor's own value again, and not that the earlier
  // one was still there.
  cloth->GetPhysXCloth()->setPressure(1.0f);
  cloth->SetIsPressurized(true);
  EXPECT_EQ(0x1u, Flags(cloth) & 0x1u);
  EXPECT_FLOAT_EQ(3.0f, cloth->GetPhysXCloth()->getPressure());
  cloth->SetThickness(0.07f);
  EXPECT_FLOAT_EQ(0.07f, cloth->GetPhysXCloth()->getThickness());

  // At creation pressure needs the data's flag word at 0.
  std::unique_ptr<ClothMeshData> flagged = FlagData(1);
  for (const ClothMeshData* data : {m_data.get(), flagged.get()}) {
    // Pressure is switched on before the runtime cloth exists, so the bit can only come from
    // creation and not from the live path tested above.
    Cloth* made = Flag(5.0f, false, data);
    made->SetIsPressurized(true);
    made->CreatePhysXActor();
    ASSERT_NE(made->GetPhysXCloth(), nullptr);
    EXPECT_EQ(data == m_data.get() ? 0x1u : 0u, Flags(made) & 0x1u);
  }
}

TEST_F(ClothTest, OperationsDuringTheClothStepWarnAndWaitButUnchangedValuesDoNothing) {
  Cloth* cloth = Flag(2.0f);
  ASSERT_NE(cloth->GetPhysXCloth(), nullptr);
  // The cloth scene's step is started by hand and its results are not taken, so the setters below
  // meet a running simulation.
  m_scene->m_playMode = 0;
  m_scene->m_scaledTime = 1.0f / 60.0f;
  m_system->AccumulateTime(1.0f / 60.0f);
  LogCapture log;
  // Unchanged values reach no runtime call, so nothing waits.
  m_system->StartSimulation(Physics::kClothScene);
  ASSERT_TRUE(m_system->IsRunning(Physics::kClothScene));
  cloth->SetThickness(cloth->GetThickness());
  cloth->SetUseGravity(true);
  cloth->SetDampingType(cloth->GetDampingType());
  EXPECT_TRUE(log.Warnings().empty());
  EXPECT_TRUE(m_system->IsRunning(Physics::kClothScene));

  // A changed value has to reach the runtime cloth, so the call first waits for the step to end,
  // and the scene is no longer running when it returns. A second step is then started to test the
  // operation that scripts can call.
  cloth->SetThickness(0.05f);
  EXPECT_FALSE(m_system->IsRunning(Physics::kClothScene));
  ++m_scene->m_frame;  // one step job per scene and frame
  m_system->AccumulateTime(1.0f / 60.0f);
  m_system->StartSimulation(Physics::kClothScene);
  ASSERT_TRUE(m_system->IsRunning(Physics::kClothScene));
  cloth->FreeVertex(0);
  // Exactly two warnings: one for each operation that had to wait, and none for the three
  // unchanged values.
  ASSERT_EQ(2u, log.Warnings().size());
  EXPECT_EQ("", log.Warnings()[0].identifier);
  EXPECT_EQ("A cloth operation (SetThickness) was attempted while the cloth scene was simulating - waiting for "
            "simulation to be done!",
            log.Warnings()[0].text);
  EXPECT_EQ("A cloth operation (FreeVertexMSG) was attempted from script while the cloth scene was simulating - "
            "waiting for simulation to be done!",
            log.Warnings()[1].text);
  // The operation is delayed and not dropped: the new thickness has arrived after the wait.
  EXPECT_FLOAT_EQ(0.05f, cloth->GetPhysXCloth()->getThickness());
}

TEST_F(ClothTest, VertexQueriesAndPositionListsAreChecked) {
  Cloth* none = Flag(2.0f, false);
  // FLT_MAX in every component is the answer for a vertex that cannot be read, here because the
  // runtime cloth was never made.
  const Vector far = none->GetVertexPosition(0);
  EXPECT_EQ(FLT_MAX, far.x);
  EXPECT_EQ(FLT_MAX, far.y);
  EXPECT_EQ(FLT_MAX, far.z);
  EXPECT_EQ(0u, none->GetNumVertices());

  Cloth* cloth = Flag(2.0f);
  const int count = kFlagSide * kFlagSide;
  EXPECT_EQ(static_cast<uint32_t>(count), cloth->GetNumVertices());
  // The rest mesh in the world: vertex 7 is (1, -1) x spacing from (0, 2).
  EXPECT_FLOAT_EQ(kFlagSpacing, cloth->GetVertexPosition(7).x);
  EXPECT_FLOAT_EQ(2.0f - kFlagSpacing, cloth->GetVertexPosition(7).y);
  // At or beyond the vertex count: as without a cloth.
  EXPECT_EQ(FLT_MAX, cloth->GetVertexPosition(count).x);
  EXPECT_EQ(FLT_MAX, cloth->GetVertexPosition(-1).y);

  vec<Vector> positions;
  // With 35 vectors for 36 vertices the whole call is refused and vertex 7 stays at 1.8. With 36
  // it is accepted and vertex 7 moves to height 9.
  positions.Resize(count - 1);
  EXPECT_FALSE(cloth->SetPositions(positions));
  EXPECT_FLOAT_EQ(2.0f - kFlagSpacing, cloth->GetVertexPosition(7).y);
  positions.Resize(count);
  for (int i = 0; i < count; ++i) positions[i] = Vector(static_cast<float>(i), 9.0f, 0);
  EXPECT_TRUE(cloth->SetPositions(positions));
  EXPECT_FLOAT_EQ(9.0f, cloth->GetVertexPosition(7).y);

  // The script message answers the same.
  ValueCell cells[4] = {0, 0, 0, 0};
  // The vector result takes cells 0 to 2, so the integer argument goes in cell 3. Index 41 lies
  // beyond the 36 vertices, and as the cells start at 0, FLT_MAX can only have been written by the
  // message.
  SetCellInt(cells + 3, count + 5);
  cloth->SendMessage(GetMessageId("GetVertexPosition(integer):vector"), cells);
  EXPECT_EQ(FLT_MAX, GetCellVector(cells).y);
}

// The list messages fill and take one vector per vertex (a wrong length is
// refused), the weights and hull come from the cloth data, and the ray cast
// fills its hit record.
TEST_F(ClothTest, ListMessagesAndTheRayCastReachEveryVertex) {
  ListType* vectors = static_cast<ListType*>(ResolveDataType("list(vector)"));
  ListType* integers = static_cast<ListType*>(ResolveDataType("list(integer)"));
  StructType* hitType = static_cast<StructType*>(ResolveDataType("ClothCastHitInfo"));
  ASSERT_NE(vectors, nullptr);
  ASSERT_NE(integers, nullptr);
  ASSERT_NE(hitType, nullptr);
  const int count = kFlagSide * kFlagSide;
  ValueCell list = 0;
  ValueCell indices = 0;
  ValueCell hitInfo = 0;
  // Each type must initialise its value before use and destroy it at the end. This also has to
  // happen before args is built further down, because args takes a copy of the hitInfo cell.
  vectors->InitValue(&list);
  integers->InitValue(&indices);
  hitType->InitValue(&hitInfo);
  ListStorage* cells = ListType::GetStorage(&list);

  // Without a live cloth nothing is filled.
  Cloth* none = Flag(2.0f, false);
  none->SendMessage(GetMessageId("GetPositions(list(vector))"), &list);
  EXPECT_EQ(0, cells->Count());

  Cloth* cloth = Flag(2.0f);
  cloth->SendMessage(GetMessageId("GetPositions(list(vector))"), &list);
  // A vector takes three cells, so 36 vertices fill 108 and vertex 7 starts at cell 21.
  ASSERT_EQ(3 * count, cells->Count());
  EXPECT_FLOAT_EQ(kFlagSpacing, GetCellVector(cells->Data() + 3 * 7).x);
  EXPECT_FLOAT_EQ(2.0f - kFlagSpacing, GetCellVector(cells->Data() + 3 * 7).y);

  // SetPositions: one vector short does nothing; the full list moves all.
  for (int i = 0; i < count; ++i) SetCellVector(cells->Data() + 3 * i, Vector(static_cast<float>(i), 9.0f, 0));
  ASSERT_TRUE(cells->Resize(3 * (count - 1)));
  cloth->SendMessage(GetMessageId("SetPositions(list(vector))"), &list);
  EXPECT_FLOAT_EQ(2.0f - kFlagSpacing, cloth->GetVertexPosition(7).y);
  ASSERT_TRUE(cells->Resize(3 * count));
  // The list was cut to 105 cells and grown back to 108, so the last vector is written again
  // before the full list is sent.
  SetCellVector(cells->Data() + 3 * (count - 1), Vector(0, 9.0f, 0));
  cloth->SendMessage(GetMessageId("SetPositions(list(vector))"), &list);
  EXPECT_FLOAT_EQ(9.0f, cloth->GetVertexPosition(7).y);
  EXPECT_FLOAT_EQ(7.0f, cloth->GetVertexPosition(7).x);

  // Velocities go in and come out per vertex.
  for (int i = 0; i < count; ++i) SetCellVector(cells->Data() + 3 * i, Vector(0, 0, 0.1f * static_cast<float>(i)));
  cloth->SendMessage(GetMessageId("SetVelocities(list(vector))"), &list);
  // The list is emptied first, so the 108 cells and the values in them must come from the message.
  // Vertex 20 was given 0.1 * 20 = 2.0.
  ASSERT_TRUE(cells->Resize(0));
  cloth->SendMessage(GetMessageId("GetVelocities(list(vector))"), &list);
  ASSERT_EQ(3 * count, cells->Count());
  EXPECT_FLOAT_EQ(2.0f, GetCellVector(cells->Data() + 3 * 20).z);
  // Two vectors for 36 vertices are refused, so vertex 20 keeps its 2.0, and the read that follows
  // fills the list up to full length again.
  ASSERT_TRUE(cells->Resize(3 * 2));
  cloth->SendMessage(GetMessageId("SetVelocities(list(vector))"), &list);
  cloth->SendMessage(GetMessageId("GetVelocities(list(vector))"), &list);
  EXPECT_FLOAT_EQ(2.0f, GetCellVector(cells->Data() + 3 * 20).z);

  // The cloth data's weights and triangles.
  cloth->SendMessage(GetMessageId("GetPaintedWeights(list(vector))"), &list);
  ASSERT_EQ(3 * count, cells->Count());
  EXPECT_FLOAT_EQ(1.0f, GetCellVector(cells->Data() + 3 * 5).y);
  cloth->SendMessage(GetMessageId("GetHullIndices(list(integer))"), &indices);
  const ListStorage* hull = ListType::GetStorage(&indices);
  // 25 quads of two triangles make 150 indices. The first quad lies between rows 0 and 1 and is
  // split into 0, 6, 1 and 1, 6, 7, which share the edge from 1 to 6.
  ASSERT_EQ((kFlagSide - 1) * (kFlagSide - 1) * 6, hull->Count());
  const int32_t firstTriangles[6] = {0, kFlagSide, 1, 1, kFlagSide, kFlagSide + 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(firstTriangles[i], GetCellInt(hull->Data() + i)) << i;

  // A ray at the cloth (its direction need not be unit length) hits near
  // vertex (2, 2); one past it does not.
  Cloth* flag = Flag(2.0f);
  // Cell 0 receives the result, cells 1 to 3 hold the origin, 4 to 6 the direction and 7 the hit
  // record.
  ValueCell args[8] = {0, 0, 0, 0, 0, 0, 0, hitInfo};
  // The ray starts at (0.42, 1.57, 5) and runs along -z. Vertex (2, 2) is at (0.4, 1.6), which
  // makes it the nearest, with index 2 * 6 + 2 = 14.
  SetCellVector(args + 1, Vector(2 * kFlagSpacing + 0.02f, 2.0f - 2 * kFlagSpacing - 0.03f, 5.0f));
  SetCellVector(args + 4, Vector(0, 0, -3.0f));
  flag->SendMessage(GetMessageId("CastRayCloth(vector,vector,ClothCastHitInfo):truth"), args);
  EXPECT_TRUE(GetCellTruth(args));
  const Vector hit = GetCellVector(hitType->GetFieldCells(&hitInfo, hitType->FindField("worldpos")));
  // The direction has length 3, so a distance counted in the wrong unit would put the hit point
  // off the plane z = 0.
  EXPECT_NEAR(0.0f, hit.z, 1e-3f);
  EXPECT_NEAR(2 * kFlagSpacing + 0.02f, hit.x, 1e-3f);
  EXPECT_EQ(2 * kFlagSide + 2, GetCellInt(hitType->GetFieldCells(&hitInfo, hitType->FindField("nearestvertex"))));
  SetCellVector(args + 1, Vector(-5.0f, 5.0f, 5.0f));
  flag->SendMessage(GetMessageId("CastRayCloth(vector,vector,ClothCastHitInfo):truth"), args);
  EXPECT_FALSE(GetCellTruth(args));
  // The result is set to true beforehand, so the false must have been written by the message for a
  // cloth that is not live.
  SetCellTruth(args, true);
  none->SendMessage(GetMessageId("CastRayCloth(vector,vector,ClothCastHitInfo):truth"), args);
  EXPECT_FALSE(GetCellTruth(args));

  vectors->DestroyValue(&list);
  integers->DestroyValue(&indices);
  hitType->DestroyValue(&hitInfo);
}

TEST_F(ClothTest, PinnedVerticesStayWhileFreeOnesFallAndMovesFollowThePlayMode) {
  Cloth* cloth = Flag(3.0f);
  ASSERT_NE(cloth->GetPhysXCloth(), nullptr);
  // Vertex 30 is the first of the bottom row, straight below the pinned vertex 0 and 1.0 away from
  // it at rest.
  const int bottom = kFlagSide * (kFlagSide - 1);
  const float bottomRest = cloth->GetVertexPosition(bottom).y;
  // A sideways push, so the flag swings instead of only stretching.
  cloth->ApplyForceAtVertex(bottom, Vector(0, 0, 2.0f), NX_IMPULSE);
  Steps(60);
  for (int c = 0; c < kFlagSide; ++c) EXPECT_FLOAT_EQ(3.0f, cloth->GetVertexPosition(c).y) << c;
  EXPECT_GT(std::fabs(cloth->GetVertexPosition(bottom).z), 0.05f);  // simulated
  // Held by the cloth: no further from its pin than the flag is long.
  const Vector swung = cloth->GetVertexPosition(bottom);
  // Measures the distance from vertex 0 at (0, 3, 0). At rest it is 1.0, and the limit of 1.1
  // leaves room for a stretch of a tenth.
  EXPECT_LT(std::sqrt(swung.x * swung.x + (swung.y - 3.0f) * (swung.y - 3.0f) + swung.z * swung.z),
            (3.0f - bottomRest) * 1.1f);
  // Without fix points the same flag falls.
  Cloth* loose = Flag(3.0f, false);
  ASSERT_NE(loose, nullptr);
  {
    // Flag pins every cloth it makes, so this one comes straight from the type's factory. Owner,
    // matrix and data therefore have to be set by hand, and AddFixPoints is left out.
    Cloth* unpinned = Physics::CastToCloth(Cloth::s_type->CreateInstance(0));
    ASSERT_NE(unpinned, nullptr);
    m_entities.push_back(unpinned);
    unpinned->SetOwner(loose->GetOwner());
    unpinned->StoreSimulatedWorldMatrix(loose->GetWorldMatrix());
    unpinned->SetClothData(m_data.get());
    unpinned->CreatePhysXActor();
    Steps(30);
    // Half a second of steps must take vertex 0 down by more than 1.0, while the pinned flag,
    // stepped along with it, keeps its top at 3.0.
    EXPECT_LT(unpinned->GetVertexPosition(0).y, 2.0f);
    EXPECT_FLOAT_EQ(3.0f, cloth->GetVertexPosition(0).y);
  }

  // Moved while playing: the pinned vertices jump, the rest follows later.
  NxCloth* live = cloth->GetPhysXCloth();
  Matrix44 moved;
  moved.SetTranslation(Vector(0, 5.0f, 0));
  m_scene->m_playMode = 0;
  cloth->SetWorldMatrix(moved);
  EXPECT_EQ(live, cloth->GetPhysXCloth());
  Steps(1);
  EXPECT_FLOAT_EQ(5.0f, cloth->GetVertexPosition(0).y);
  // In the rest pose the bottom would hang at 4.0 below a pin at 5.0. After one step it must still
  // be lower than that, so the free vertices did not jump along.
  EXPECT_LT(cloth->GetVertexPosition(bottom).y, 4.0f);

  // Moved while stopped: rebuilt at the new place, the rest pose again.
  m_scene->m_playMode = 1;
  moved.SetTranslation(Vector(1.0f, 7.0f, 0));
  cloth->SetWorldMatrix(moved);
  // Five spacings below 7.0 is 6.0. The z of 0 shows that the swing from the earlier steps is
  // gone.
  EXPECT_FLOAT_EQ(7.0f - (kFlagSide - 1) * kFlagSpacing, cloth->GetVertexPosition(bottom).y);
  EXPECT_FLOAT_EQ(1.0f, cloth->GetVertexPosition(bottom).x);
  EXPECT_FLOAT_EQ(0.0f, cloth->GetVertexPosition(bottom).z);

  // Disabled, the runtime cloth goes; enabled, it comes back.
  cloth->SetEnabled(false);
  EXPECT_EQ(nullptr, cloth->GetPhysXCloth());
  cloth->SetEnabled(true);
  EXPECT_NE(nullptr, cloth->GetPhysXCloth());
}

}  // namespace

namespace {

TEST_F(ClothTest, AResetOfTheScenesForgetsTheLiveCloth) {
  Cloth* cloth = Flag(2.0f);
  ASSERT_NE(cloth->GetPhysXCloth(), nullptr);
  m_system->ResetScenes();
  // The actor outlives the runtime cloth, so it must drop its pointer in the reset; its vertex
  // count then reads 0, as if it had never been made.
  EXPECT_EQ(nullptr, cloth->GetPhysXCloth());
  EXPECT_EQ(0u, cloth->GetNumVertices());
  EXPECT_EQ(0u, m_system->GetScene(Physics::kClothScene)->getNbCloths());
  // The actor can be made live again from what it still holds, and the scene's count of 1 shows
  // that no earlier cloth was left in it.
  cloth->CreatePhysXActor();
  EXPECT_NE(nullptr, cloth->GetPhysXCloth());
  EXPECT_EQ(1u, m_system->GetScene(Physics::kClothScene)->getNbCloths());
}

}  // namespace
