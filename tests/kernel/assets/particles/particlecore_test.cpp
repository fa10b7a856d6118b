/*
 * Tests the particle runtime from its shared arithmetic up to the threaded frame. An asset lists
 * particle types, and an instance of it holds one ring of records per type plus its emitters. The
 * ring tests mostly step one ring directly, while the job tests go through the ParticleManager
 * singleton in a fixed order: BeginFrame, UpdateInstance, SubmitJob, FinishJob. Results and events
 * are read after the finish, when the worker's part is over. Other tests cover how modules and
 * types change owner when lists are rewritten, and when handles stop being valid.
 */
#include <cmath>
#include <cstring>

#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/particleregistration.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "libs/multithreading/thread.h"
#include "tests/kernel/assets/particles/particlefixture.h"
#include "tests/support/logcapture.h"

namespace {

// ---------------------------------------------------------------- shared routines

TEST(ParticleRoutinesTest, RandomSequenceFromSeedZero) {
  ParticleRandom random(0);
  EXPECT_FLOAT_EQ(random.Next(), 0.23606797f);
  EXPECT_FLOAT_EQ(random.Next(), 0.27856690f);
  // A fresh generator is needed because the first has already advanced twice. Range stretches the
  // same first value over its interval: -1 + 0.236 * 2 is about -0.528.
  ParticleRandom ranged(0);
  EXPECT_FLOAT_EQ(ranged.Range(-1.0f, 1.0f), -1.0f + 0.23606797f * 2.0f);
}

TEST(ParticleRoutinesTest, PackingNoiseAndRotation) {
  EXPECT_EQ(PackColorARGB(1.0f, 1.0f, 0.0f, 0.0f), 0x00FFFF00u) << "the whole-texture rectangle";
  // The arguments are red, green, blue, alpha, while alpha lands in the top byte. Each is
  // multiplied by 255 and cut off: 0.999 gives 254.7 and so FE, 0.5 gives 127.5 and so 7F.
  EXPECT_EQ(PackColorARGB(0.5f, 0.25f, 1.0f, 0.999f), 0xFE7F3FFFu) << "channels truncated";
  // Nothing is clamped. -0.5 becomes -127, whose low byte is 0x81, and 2.0 becomes 510 or 0x1FE,
  // whose low byte is FE.
  EXPECT_EQ(PackColorARGB(-0.5f, 2.0f, 0.0f, 1.0f), 0xFF81FE00u) << "low 8 bits of out-of-range values";
  struct NoiseCase {
    int32_t n;
    float expected;
  } noise[] = {{0, -0.28179097f}, {7, -0.29196128f}, {-3, -0.27919036f}};
  for (const NoiseCase& c : noise) EXPECT_FLOAT_EQ(IntegerNoise(c.n), c.expected) << c.n;
  // A quaternion of length zero cannot be normalised. The result is a zero vector, and the exact
  // comparison would also fail on a NaN.
  const Vector zero = ParticleRotate(Quat(0, 0, 0, 0), Vector(1, 2, 3));
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
  // conj(q) v q with q = Qz(90 degrees) scaled by 2: normalised first.
  const Quat q = ParticleQz(1.5707964f) * 2.0f;
  // Without normalising, a factor of 2 in q would enter the product twice and give a vector of
  // length 4.
  const Vector turned = ParticleRotate(q, Vector(1, 0, 0));
  EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
  // Only the size is compared, so the test leaves the sense of the turn open.
  EXPECT_NEAR(std::fabs(turned.y), 1.0f, 1e-6f);
}

TEST(ParticleRoutinesTest, AgeFractionAndCurves) {
  ParticleRecord record;
  std::memset(&record, 0, sizeof(record));
  record.lifeTotal = 4.0f;
  record.lifeLeft = 1.0f;
  // The fraction is 1 - lifeLeft / lifeTotal, here 1 - 1/4. A life of -2 gives 1.5, which only the
  // clamped variant limits to 1.
  EXPECT_FLOAT_EQ(ParticleAgeFraction(record), 0.75f);
  record.lifeLeft = -2.0f;
  EXPECT_FLOAT_EQ(ParticleAgeFraction(record), 1.5f);
  EXPECT_FLOAT_EQ(ParticleAgeFractionClamped(record), 1.0f);
  KeyCurve empty;
  // A curve without keys yields 1 rather than 0, so it leaves a value it is multiplied with
  // unchanged.
  const Vector4 one = EvaluateParticleCurve(empty, 0.5f);
  EXPECT_EQ(one.x, 1.0f);
  EXPECT_EQ(one.w, 1.0f);
  KeyCurve curve;
  // Each key is a time followed by four components and closed by a bar. Halfway between the two
  // keys the second component is halfway from 0 to 2, hence 1.
  ASSERT_TRUE(curve.Parse("0,0,0,0,0|1,1,2,3,4|"));
  EXPECT_FLOAT_EQ(EvaluateParticleCurve(curve, 0.5f).y, 1.0f);
  EXPECT_FLOAT_EQ(EvaluateParticleCurve(curve, 2.0f).w, 4.0f) << "held after the last key";
}

// ---------------------------------------------------------------- ring

class ParticleRingTest : public ParticleFixture {
protected:
  // One type of capacity n over a fresh instance; its type instance.
  ParticleTypeInstance* Ring(int n, ParticleSystemAsset** assetOut = nullptr) {
    ParticleSystemAsset* asset = MakeAsset(1);
    // The capacity is set before the instance is made, so its ring starts out with n slots.
    asset->GetTypes()[0]->SetMaxParticles(n);
    if (assetOut) *assetOut = asset;
    ParticleSystemInstance* instance = MakeInstance(asset);
    return instance->GetTypeInstances()[0];
  }
  // Fills one slot as a visible particle: alpha and size are 1, so it passes the drawing
  // threshold. The ring's range is left alone, so the caller must set it with SetRange before an
  // update can reach the slot.
  static void MakeLive(ParticleTypeInstance* ring, int slot, float life) {
    ParticleRecord& p = ring->GetRecords()[slot];
    std::memset(&p, 0, sizeof(p));
    p.lifeLeft = p.lifeTotal = life;
    p.alpha = p.alphaScale = 1.0f;
    p.sizeX = p.sizeY = 1.0f;
    ring->GetAlive()[slot] = 1;
  }
};

TEST_F(ParticleRingTest, AWrappedRingUpdatesItsLowRangeFirst) {
  ParticleTypeInstance* ring = Ring(8);
  RecordingAffector* affector = AddAffector(ring->GetType());
  for (int slot : {6, 7, 0, 1}) MakeLive(ring, slot, 10.0f);
  // Head 6 and tail 2 in a ring of 8 mean slots 6, 7, 0 and 1. Affectors take contiguous runs, so
  // the update makes two calls: slots 0 to 1 first, then 6 to 7.
  ring->SetRange(6, 2);
  ring->Update(0.5f);
  ASSERT_EQ(affector->calls.size(), 2u);
  EXPECT_EQ(affector->calls[0].first, 0);
  EXPECT_EQ(affector->calls[0].count, 2);
  EXPECT_EQ(affector->calls[1].first, 6);
  EXPECT_EQ(affector->calls[1].count, 2);
  // The upper run is aged too: 10 - 0.5.
  EXPECT_FLOAT_EQ(ring->GetRecords()[7].lifeLeft, 9.5f);
}

// One slot always stays free, because a completely full ring would have head equal to tail, which
// is how an empty ring reads. Capacity 8 therefore holds 7 particles and capacity 1 holds none.
TEST_F(ParticleRingTest, CapacitiesOneAndZeroHoldNothing) {
  ParticleTypeInstance* one = Ring(1);
  EXPECT_EQ(one->GetCapacity(), 1);
  EXPECT_EQ(one->Allocate(), nullptr) << "the slot before head is never handed out";
  ParticleTypeInstance* eight = Ring(8);
  int made = 0;
  while (eight->Allocate()) ++made;
  EXPECT_EQ(made, 7);
  ParticleTypeInstance* none = Ring(0);
  EXPECT_EQ(none->GetCapacity(), 0);
  EXPECT_EQ(none->GetRecords(), nullptr);
  EXPECT_EQ(none->Allocate(), nullptr);
  // Even a ring without storage calls its affectors once per update. The recorded first slot is -1
  // because there is no record array, whereas an empty ring with storage reports 0.
  RecordingAffector* affector = AddAffector(none->GetType());
  none->Update(0.1f);
  none->FinishType(nullptr);
  ASSERT_EQ(affector->calls.size(), 1u);
  EXPECT_EQ(affector->calls[0].first, -1);
  EXPECT_EQ(affector->calls[0].count, 0);
  EXPECT_EQ(none->GetLiveCount(), 0);
  EXPECT_EQ(none->GetRenderInstance()->instanceCount, 0) << "nothing drawn";
}

// An affector may do work that does not depend on particles, so it is called with the frame's time
// step even when the count is 0.
TEST_F(ParticleRingTest, AnEmptyRingCallsEachAffectorOnceWithNothing) {
  ParticleSystemAsset* asset = nullptr;
  ParticleTypeInstance* ring = Ring(8, &asset);
  // Update events are switched on to show that an empty ring raises none.
  asset->SetEnableUpdateEvents(true);
  RecordingAffector* first = AddAffector(ring->GetType());
  RecordingAffector* second = AddAffector(ring->GetType());
  ring->Update(0.25f);
  for (RecordingAffector* affector : {first, second}) {
    ASSERT_EQ(affector->calls.size(), 1u);
    EXPECT_EQ(affector->calls[0].count, 0);
    EXPECT_EQ(affector->calls[0].first, 0);
    EXPECT_FLOAT_EQ(affector->calls[0].dt, 0.25f);
  }
  auto* node = static_cast<RecordingParticleNode*>(ring->GetOwner()->GetOwnerNode());
  EXPECT_TRUE(node->events.empty());
}

TEST_F(ParticleRingTest, LifeReachingZeroDiesAndAnImmortalOneStartsAgain) {
  ParticleSystemAsset* asset = nullptr;
  ParticleTypeInstance* ring = Ring(8, &asset);
  asset->SetEnableDieEvents(true);
  // The step of 0.5 takes this life to exactly 0, which counts as dead. The neighbour keeps 0.25
  // and lives on, so exactly one event is expected.
  MakeLive(ring, 0, 0.5f);
  MakeLive(ring, 1, 0.75f);
  ring->GetRecords()[0].velocity[0] = 2.0f;
  ring->SetRange(0, 2);
  ring->Update(0.5f);
  EXPECT_EQ(ring->GetAlive()[0], 0) << "life exactly 0 dies";
  EXPECT_EQ(ring->GetAlive()[1], 1);
  auto* node = static_cast<RecordingParticleNode*>(ring->GetOwner()->GetOwnerNode());
  ASSERT_EQ(node->events.size(), 1u);
  EXPECT_EQ(node->events[0].code, PARTICLEDIE);
  EXPECT_EQ(node->events[0].typeIndex, 0);
  // The record was written by hand and belongs to no emitter, hence handle 0. The particle itself
  // still gets a nonzero handle in the event although it has just died.
  EXPECT_EQ(node->events[0].emitterHandle, 0);
  EXPECT_FLOAT_EQ(node->events[0].position.x, 1.0f) << "the position after the step";
  EXPECT_NE(node->events[0].particleHandle, 0);

  ParticleTypeInstance* immortal = Ring(8);
  immortal->GetType()->SetImmortalParticles(true);
  MakeLive(immortal, 0, 2.0f);
  ParticleRecord& p = immortal->GetRecords()[0];
  // 0.25 - 0.5 falls below zero, and the life is then set to the full 2. The overshoot of 0.25 is
  // not carried into the new life.
  p.lifeLeft = 0.25f;
  p.velocity[1] = 4.0f;
  p.red = 0.5f;
  immortal->SetRange(0, 1);
  immortal->Update(0.5f);
  EXPECT_EQ(immortal->GetAlive()[0], 1);
  EXPECT_FLOAT_EQ(p.lifeLeft, 2.0f) << "the full life total again";
  EXPECT_FLOAT_EQ(p.position[1], 2.0f) << "in place: it keeps moving from where it was";
  // Starting again resets only the life. Colour and position are not taken back to their values at
  // spawn.
  EXPECT_FLOAT_EQ(p.red, 0.5f);
}

TEST_F(ParticleRingTest, NearlyTransparentParticlesAreNotDrawnCountedOrBounded) {
  ParticleTypeInstance* ring = Ring(8);
  for (int slot = 0; slot < 3; ++slot) MakeLive(ring, slot, 5.0f);
  ParticleRecord* p = ring->GetRecords();
  p[0].position[0] = 1.0f;
  p[1].position[0] = 100.0f;
  // What counts is alpha times alphaScale, against a limit of 0.01. This one reaches 0.005 and is
  // skipped, while slot 2 gets 0.02 * 0.5 = 0.01 and is drawn.
  p[1].alphaScale = 0.005f;  // 0.005 drawn alpha
  p[2].position[0] = -3.0f;
  p[2].alpha = 0.02f;
  p[2].alphaScale = 0.5f;  // exactly 0.01: drawn
  p[2].red = 1.0f;
  p[2].green = 0.5f;
  p[2].blue = 0.25f;
  p[2].textureRect = 0x00FFFF00u;
  p[2].vertexWord = 0x12345678u;
  ring->SetRange(0, 3);
  ParticleSystemInstance* instance = ring->GetOwner();
  // These calls are the steps of one frame done by hand. A step of 0 keeps positions and lives as
  // written, and the wait must come before anything the fill jobs produce is read.
  instance->PrepareTypes(0.0f);
  instance->GetAsset()->UpdateInstance(instance, 0.0f);
  instance->FinishTypes();
  ParticleManager::GetInstance()->WaitForVertexFillJobs();
  EXPECT_EQ(ring->GetLiveCount(), 2);
  EXPECT_EQ(ring->GetRenderInstance()->instanceCount, 2);
  const AABB& bounds = ring->GetBounds();
  // Every size is 1, so the box runs from -3 - 1 = -4 to 1 + 1 = 2.
  EXPECT_FLOAT_EQ(bounds.min.x, -3.0f - 1.0f) << "grown by the largest size";
  EXPECT_FLOAT_EQ(bounds.max.x, 1.0f + 1.0f) << "the transparent particle at 100 is left out";
  const ParticleRenderRecord* vertices = ring->GetLockedVertices();
  ASSERT_NE(vertices, nullptr);
  EXPECT_EQ(vertices[0].position[0], 1.0f);
  // Vertices are packed without gaps: the skipped slot 1 leaves no hole, so vertex 1 comes from
  // slot 2.
  EXPECT_EQ(vertices[1].position[0], -3.0f);
  // The same float product is repeated here so that rounding agrees. It is about 2.55 and is cut
  // to 2, just as 127.5 and 63.75 become 127 and 63 in the colour below.
  const uint32_t alpha = static_cast<uint32_t>(static_cast<int32_t>(0.02f * 0.5f * 255.0f)) & 0xFF;
  EXPECT_EQ(vertices[1].colour, alpha << 24 | 0xFFu << 16 | 127u << 8 | 63u);
  EXPECT_EQ(vertices[1].textureRect, 0x00FFFF00u);
  EXPECT_EQ(vertices[1].vertexWord, 0x12345678u);
  // The vertices are only readable up to this call, after which the ring gives null.
  instance->EndFrame();
  EXPECT_EQ(ring->GetLockedVertices(), nullptr);
}

TEST_F(ParticleRingTest, DurationZeroSpawnsOnlyTypesStartingAtZero) {
  ParticleSystemAsset* asset = MakeAsset(2);
  asset->SetDuration(0.0f);
  asset->GetTypes()[1]->SetStartTime(0.5f);
  AddSpawner(asset->GetTypes()[0], 1);
  AddSpawner(asset->GetTypes()[1], 1);
  ParticleSystemInstance* instance = MakeInstance(asset);
  instance->CreateEmitter();
  // The capture must exist before the frames run, because the message is logged while they update.
  LogCapture log;
  RunFrame(instance, 0.1f);
  RunFrame(instance, 0.1f);
  EXPECT_NE(log.Text().find("Division by zero"), std::string::npos);
  int32_t head = 0, tail = 0;
  // The difference of tail and head is the particle count only while the ring has not wrapped,
  // which holds for these few spawns.
  instance->GetTypeInstances()[0]->GetRange(&head, &tail);
  EXPECT_EQ(tail - head, 2) << "startTime 0 spawns every frame";
  instance->GetTypeInstances()[1]->GetRange(&head, &tail);
  EXPECT_EQ(tail - head, 0);
}

TEST_F(ParticleRingTest, SpawnedParticlesTakeTheTypeDefaults) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleType* type = asset->GetTypes()[0];
  type->SetParticleSize(3.0f);
  type->SetParticleLife(2.0f);
  type->SetParticleSpeed(4.0f);
  ParticleSystemInstance* instance = MakeInstance(asset);
  // Position, velocity and life given by the caller win over the type's own speed of 4 and life of
  // 2. Only what the call does not name, such as the size, comes from the type.
  ParticleRecord* record = instance->SpawnParticle(0, Vector(1, 2, 3), Vector(0, 0, 5), 7.0f);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->textureRect, 0x00FFFF00u);
  EXPECT_EQ(record->sizeX, 3.0f);
  EXPECT_EQ(record->alphaScale, 1.0f);
  EXPECT_EQ(record->position[2], 3.0f);
  EXPECT_EQ(record->position[3], 0.0f);
  EXPECT_EQ(record->velocity[2], 5.0f);
  EXPECT_EQ(record->lifeLeft, 7.0f);
  // With one type, index 0 is the only valid one. Both ends of the range are checked and yield
  // null.
  EXPECT_EQ(instance->SpawnParticle(1, Vector(), Vector(), 1.0f), nullptr) << "no such type";
  EXPECT_EQ(instance->SpawnParticle(-1, Vector(), Vector(), 1.0f), nullptr);
}

// ---------------------------------------------------------------- type

class ParticleTypeTest : public ParticleFixture {};

TEST_F(ParticleTypeTest, ASecondIlluminationAffectorIsNotAdded) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleType* type = asset->GetTypes()[0];
  auto* first = static_cast<ParticleAffector*>(IlluminationAffector::s_type->CreateInstance(0));
  auto* second = static_cast<ParticleAffector*>(IlluminationAffector::s_type->CreateInstance(0));
  RecordingAffector* other = AddAffector(type);
  type->AddAffector(first);
  // A type keeps one illumination affector. The second is refused without taking ownership, so its
  // owner stays null and the test has to delete it.
  type->AddAffector(second);
  ASSERT_EQ(type->GetAffectors().Count(), 2);
  EXPECT_EQ(type->GetAffectors()[0], other);
  EXPECT_EQ(type->GetIlluminationAffector(), first);
  EXPECT_EQ(second->GetOwnerType(), nullptr);
  DeleteEntity(second);
}

TEST_F(ParticleTypeTest, OcclusionAttenuationsAreClampedThroughTheirProperties) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleType* type = asset->GetTypes()[0];
  EXPECT_FLOAT_EQ(type->GetOcclusionAttenuationLow(), 0.9f);
  struct ClampCase {
    float set, read;
  } cases[] = {{1.5f, 1.0f}, {-2.0f, 0.0f}, {0.3f, 0.3f}};
  // Both values go through the generic property interface, which must apply the same limits of 0
  // and 1: 1.5 reads back as 1 and -2 as 0.
  for (const char* name : {"occlusionAttenuationLow", "occlusionAttenuationHigh"}) {
    const int32_t id = GetPropertyId(name);
    ASSERT_NE(id, -1) << name;
    for (const ClampCase& c : cases) {
      ValueCell cell = 0;
      SetCellFloat(&cell, c.set);
      type->SetProperty(id, &cell);
      ValueCell out = 0;
      type->GetProperty(id, &out);
      EXPECT_FLOAT_EQ(GetCellFloat(&out), c.read) << name << " " << c.set;
    }
  }
}

TEST_F(ParticleTypeTest, TheRendererReadsTheOcclusionOfTheTypeBehindARenderInstance) {
  ParticleSystemAsset* asset = MakeAsset(2);
  ParticleSystemInstance* instance = MakeInstance(asset);
  ASSERT_EQ(instance->GetTypeInstances().Count(), 2);
  // The renderer holds only a render instance. This source leads from it back to the particle
  // type, whose settings can then be asked for.
  ParticleTypeSource* source = GetParticleTypeSource();
  ASSERT_NE(source, nullptr);
  asset->GetTypes()[1]->SetUseOcclusion(true);
  asset->GetTypes()[1]->SetOcclusionId(5);
  int32_t id = -1;
  // The first type does not use occlusion, so the answer is false; the second returns true
  // together with its id.
  EXPECT_FALSE(source->GetOcclusion(*instance->GetTypeInstances()[0]->GetRenderInstance(), &id));
  ASSERT_TRUE(source->GetOcclusion(*instance->GetTypeInstances()[1]->GetRenderInstance(), &id));
  EXPECT_EQ(id, 5);
  // Without an illumination affector nothing blooms.
  EXPECT_FALSE(IsBloomParticle(*instance->GetTypeInstances()[0]->GetRenderInstance()));
}

TEST_F(ParticleTypeTest, TheRendererReadsTheDrawingSettingsAndRingOfTheType) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleType* type = asset->GetTypes()[0];
  type->SetRenderStyle(PARTICLE_RENDER_REFRACTION);
  type->SetAlignment(3);
  type->SetBlendMode(2);
  // The three blend numbers differ from each other, so a mix-up between source, destination and
  // operation would show.
  type->SetSrcBlendAsInt(9);
  type->SetDstBlendAsInt(4);
  type->SetBlendOpAsInt(5);
  type->SetParticleDepth(2.5f);
  type->SetStretchFactor(0.75f);
  type->SetUScale(0.5f);
  type->SetVScale(0.25f);
  type->SetAlphaFalloffEnabled(true);
  type->SetAlphaFalloffStart(12.0f);
  type->SetAlphaFalloffEnd(3.0f);
  type->SetOcclusionAttenuationLow(0.2f);
  type->SetOcclusionAttenuationHigh(0.6f);
  ParticleSystemInstance* instance = MakeInstance(asset);
  ParticleTypeInstance* typeInstance = instance->GetTypeInstances()[0];
  const ParticleRI& ri = *typeInstance->GetRenderInstance();
  ParticleTypeSource* source = GetParticleTypeSource();
  ASSERT_NE(source, nullptr);
  ParticleDrawSettings settings;
  ASSERT_TRUE(source->GetDrawSettings(ri, &settings));
  EXPECT_EQ(settings.renderStyle, PARTICLE_RENDER_REFRACTION);
  EXPECT_EQ(settings.alignment, 3);
  EXPECT_EQ(settings.blendMode, 2);
  EXPECT_EQ(settings.srcBlend, 9);
  EXPECT_EQ(settings.dstBlend, 4);
  EXPECT_EQ(settings.blendOp, 5);
  EXPECT_FLOAT_EQ(settings.particleDepth, 2.5f);
  EXPECT_FLOAT_EQ(settings.stretchFactor, 0.75f);
  EXPECT_FLOAT_EQ(settings.uScale, 0.5f);
  EXPECT_FLOAT_EQ(settings.vScale, 0.25f);
  EXPECT_TRUE(settings.alphaFalloffEnabled);
  EXPECT_FLOAT_EQ(settings.alphaFalloffStart, 12.0f);
  EXPECT_FLOAT_EQ(settings.alphaFalloffEnd, 3.0f);
  EXPECT_FLOAT_EQ(settings.occlusionAttenuationLow, 0.2f);
  EXPECT_FLOAT_EQ(settings.occlusionAttenuationHigh, 0.6f);
  EXPECT_EQ(settings.texture, nullptr);
  EXPECT_EQ(settings.modelMesh, nullptr);
  EXPECT_EQ(settings.modelTexture, nullptr);
  EXPECT_FALSE(settings.hasLocalFrame);
  // Local mode draws in the frame of the system's first emitter.
  type->SetLocalMode(true);
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  emitter->SetLocalPosition(Vector4(1, 2, 3, 1));
  // Brings the world position up to date with the new local position before the two are compared.
  emitter->RefreshWorldPlacement();
  ASSERT_TRUE(source->GetDrawSettings(ri, &settings));
  EXPECT_TRUE(settings.hasLocalFrame);
  const Vector placed = emitter->GetWorldPosition().GetVector();
  // Elements 12 to 14 of the matrix hold the translation.
  EXPECT_FLOAT_EQ(settings.localFrame.m[12], placed.x);
  EXPECT_FLOAT_EQ(settings.localFrame.m[13], placed.y);
  EXPECT_FLOAT_EQ(settings.localFrame.m[14], placed.z);
  // The source hands out the ring as its base type, so the expected pointer is converted the same
  // way before comparing.
  EXPECT_EQ(source->GetParticleRing(ri), static_cast<JobParticleInstance*>(typeInstance));
  // A render instance that no type owns must be answered with false and null.
  ParticleRI orphan;
  EXPECT_FALSE(source->GetDrawSettings(orphan, &settings));
  EXPECT_EQ(source->GetParticleRing(orphan), nullptr);
}

TEST_F(ParticleTypeTest, TheEditorListFollowsTheRenderStyle) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleType* type = asset->GetTypes()[0];
  auto shown = [&](const char* name) {
    vec<ValueCell*> list;
    type->CollectPropertyInstances(list);
    // The result is turned into a bool before the list is deleted, because the pointer it found
    // belongs to that list.
    const bool found = FindPropertyInstance(GetPropertyId(name), type, list) != nullptr;
    DeletePropertyInstances(list);
    return found;
  };
  EXPECT_TRUE(shown("blendMode"));
  EXPECT_TRUE(shown("texture"));
  EXPECT_FALSE(shown("model"));
  EXPECT_FALSE(shown("srcBlend")) << "only for blendMode Custom";
  EXPECT_FALSE(shown("occlusionId"));
  // The visible set is worked out anew on each collection, so changing the style on the same type
  // is enough to swap the sprite settings for the model ones.
  type->SetRenderStyle(PARTICLE_RENDER_MODEL);
  for (const char* hidden : {"blendMode", "alignment", "texture", "particleDepth"}) EXPECT_FALSE(shown(hidden)) << hidden;
  EXPECT_TRUE(shown("model"));
  EXPECT_TRUE(shown("maxParticles"));
}

TEST_F(ParticleTypeTest, AModuleThatIsNotWorkerSafeKeepsTheInstanceOffTheFrameQueue) {
  ParticleManager* manager = ParticleManager::GetInstance();
  ParticleSystemAsset* unsafe = MakeAsset(2, "/particles/unsafe.particle");
  // Only the second type has a module unfit for workers, yet that rules out the whole asset, since
  // an instance updates all its types together.
  TestCountSpawner* spawner = AddSpawner(unsafe->GetTypes()[1], 1, false);
  EXPECT_FALSE(unsafe->AllTypesWorkerSafe());
  ParticleSystemAsset* safe = MakeAsset(1, "/particles/safe.particle");
  AddSpawner(safe->GetTypes()[0], 1);
  ParticleSystemInstance* main = MakeInstance(unsafe);
  main->CreateEmitter();
  ParticleSystemInstance* queued = MakeInstance(safe);
  vec<Entity*> cameras;
  manager->BeginFrame(cameras, 0.1f);
  const int32_t before = manager->GetQueuedCount();
  // The instance is updated inside this call on the calling thread, with the step given to
  // BeginFrame. It never enters the queue, whereas the safe one below is only queued and waits for
  // the job.
  manager->UpdateInstance(main);
  EXPECT_EQ(manager->GetQueuedCount(), before);
  ASSERT_EQ(spawner->spawnDts.size(), 1u) << "updated at once";
  EXPECT_FLOAT_EQ(spawner->spawnDts[0], 0.1f);
  manager->UpdateInstance(queued);
  EXPECT_EQ(manager->GetQueuedCount(), before + 1);
  manager->SubmitJob();
  manager->FinishJob();
  EXPECT_EQ(manager->GetQueuedCount(), 0);
}

// The position of a property among its type's properties, -1 when absent.
int PropertyIndex(EntityType* type, const char* name) {
  const int32_t id = GetPropertyId(name);
  for (int i = 0; i < type->GetPropertyCount(); ++i)
    if (type->GetPropertyIdByIndex(i) == id) return i;
  return -1;
}

// A list(entity) value of those entities, freed with the test.
class EntityListValue {
public:
  explicit EntityListValue(std::initializer_list<Entity*> entities)
      : m_cells(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING) {
    EXPECT_TRUE(m_cells.Resize(static_cast<int>(entities.size())));
    int i = 0;
    for (Entity* entity : entities) SetCellPointer(m_cells.Data() + i++, entity);
  }
  // Frees only the cells. The entities they point to belong to others.
  ~EntityListValue() { m_cells.FreeStorage(); }
  // The cell carries the address of m_cells, so it is valid only as long as this object lives.
  ValueCell Cell() { return reinterpret_cast<ValueCell>(&m_cells); }

private:
  ListStorage m_cells;
};

// The entities a list(entity) property of entity reads back.
std::vector<Entity*> ReadEntityList(Entity* entity, const char* property) {
  ValueCell cell = 0;
  entity->GetProperty(GetPropertyId(property), &cell);
  std::vector<Entity*> out;
  const ListStorage* list = ListType::GetStorage(&cell);
  // A property may read back without any storage, and the null check in the loop condition turns
  // that into an empty result.
  for (int i = 0; list && i < list->Count(); ++i) out.push_back(GetCellEntity(list->Data() + i));
  return out;
}

void WriteEntityList(Entity* entity, const char* property, std::initializer_list<Entity*> entities) {
  // The list lives only until this function returns, so the property's setter must take over the
  // pointers during the call.
  EntityListValue value(entities);
  ValueCell cell = value.Cell();
  entity->SetProperty(GetPropertyId(property), &cell);
}

TEST_F(ParticleTypeTest, TheListsAreHiddenEntityListsInTheirPlaces) {
  struct Case {
    EntityType* type;
    const char* before;
    const char* lists[4];
    const char* after;
  } cases[] = {
      {ParticleType::s_type, "occlusionId", {"typeAffectors", "spawners", "affectors", "initializers"}, "ownerAsset"},
      {ParticleSystemAsset::s_type, nullptr, {"particleTypes"}, "duration"},
  };
  for (const Case& c : cases) {
    // The asset's list has no fixed predecessor, so the position before it is derived from the
    // list itself. For that case the first comparison always holds, and the real check is what
    // follows the list.
    int previous = c.before ? PropertyIndex(c.type, c.before) : PropertyIndex(c.type, c.lists[0]) - 1;
    for (const char* name : c.lists) {
      // Unfilled entries of the array are null by aggregate initialisation and end the loop.
      if (!name) break;
      const int index = PropertyIndex(c.type, name);
      EXPECT_EQ(index, previous + 1) << name;
      // Needed besides the comparison above: if an asset's list were absent, its index would be -1
      // and previous -2, and the comparison would still pass.
      ASSERT_NE(index, -1) << name;
      EXPECT_EQ(c.type->GetPropertyTypeByIndex(index), ResolveDataType("list(entity)")) << name;
      EXPECT_TRUE(c.type->IsPropertyHidden(GetPropertyId(name))) << name;
      previous = index;
    }
    EXPECT_EQ(PropertyIndex(c.type, c.after), previous + 1) << c.after;
  }
}

TEST_F(ParticleTypeTest, ModuleListsReadAndReplaceThroughTheirProperties) {
  ParticleType* type = MakeAsset(1)->GetTypes()[0];
  TestCountSpawner* a = AddSpawner(type, 1);
  TestCountSpawner* b = AddSpawner(type, 2);
  TestCountSpawner* c = AddSpawner(type, 3);
  RecordingAffector* affector = AddAffector(type);
  EXPECT_EQ(ReadEntityList(type, "spawners"), (std::vector<Entity*>{a, b, c}));
  EXPECT_EQ(ReadEntityList(type, "affectors"), (std::vector<Entity*>{affector}));
  EXPECT_TRUE(ReadEntityList(type, "initializers").empty());
  EXPECT_TRUE(ReadEntityList(type, "typeAffectors").empty());
  // A new order; a null entry, a repeat and an affector are left out, and
  // the spawner left out is the caller's, without an owner.
  WriteEntityList(type, "spawners", {c, nullptr, a, c, affector});
  // The first mention decides the place: c, null, a, c, affector becomes c, a.
  EXPECT_EQ(ReadEntityList(type, "spawners"), (std::vector<Entity*>{c, a}));
  EXPECT_EQ(b->GetOwnerType(), nullptr);
  EXPECT_EQ(c->GetOwnerType(), type);
  EXPECT_EQ(ReadEntityList(type, "affectors"), (std::vector<Entity*>{affector})) << "the other lists stay";
  // The list a module joins through the property makes it the type's: it
  // is destroyed with the type, spawns and sets worker safety.
  ParticleType* other = MakeAsset(1, "/particles/other.particle")->GetTypes()[0];
  TestCountSpawner* unsafe = AddSpawner(other, 1, false);
  // An empty list releases every spawner without deleting it, which lets the unsafe one move to
  // the other type below.
  WriteEntityList(other, "spawners", {});
  EXPECT_TRUE(other->IsWorkerSafe()) << "the unsafe spawner left";
  // Brings back b, which had no owner, and takes in the unsafe spawner. Safety is worked out again
  // from the new list, for the type and through it for the asset.
  WriteEntityList(type, "spawners", {c, a, b, unsafe});
  EXPECT_EQ(unsafe->GetOwnerType(), type);
  EXPECT_FALSE(type->IsWorkerSafe());
  EXPECT_FALSE(type->GetOwnerAsset()->AllTypesWorkerSafe());
  // The affectors' list finds its illumination affector.
  auto* light = static_cast<ParticleAffector*>(IlluminationAffector::s_type->CreateInstance(0));
  WriteEntityList(type, "affectors", {affector, light});
  EXPECT_EQ(type->GetIlluminationAffector(), light);
  EXPECT_EQ(light->GetOwnerType(), type);
  // Leaving the list also clears the type's pointer to its illumination affector. The light then
  // has no owner, so the test deletes it.
  WriteEntityList(type, "affectors", {affector});
  EXPECT_EQ(type->GetIlluminationAffector(), nullptr);
  DeleteEntity(light);
}

TEST_F(ParticleTypeTest, TheAssetsTypeListReordersReindexesAndRebuildsUsers) {
  ParticleSystemAsset* asset = MakeAsset(3);
  ParticleType* first = asset->GetTypes()[0];
  ParticleType* second = asset->GetTypes()[1];
  ParticleType* third = asset->GetTypes()[2];
  RecordingParticleNode* node = MakeNode();
  // The instance ties the node to the asset, so the node is told when the asset's types change.
  MakeInstance(asset, node);
  EXPECT_EQ(ReadEntityList(asset, "particleTypes"), (std::vector<Entity*>{first, second, third}));
  TestCountSpawner* spawner = AddSpawner(first, 1);
  // The spawner is not a particle type and the second mention of third is a repeat, so third and
  // first remain, with indices 0 and 1.
  WriteEntityList(asset, "particleTypes", {third, spawner, first, third});
  ASSERT_EQ(asset->GetTypes().Count(), 2);
  EXPECT_EQ(asset->GetTypes()[0], third);
  EXPECT_EQ(third->GetIndex(), 0);
  EXPECT_EQ(first->GetIndex(), 1);
  EXPECT_EQ(first->GetOwnerAsset(), asset);
  EXPECT_EQ(second->GetOwnerAsset(), nullptr) << "left out: the caller's";
  // The whole rewrite counts as one change for the node, however many types moved or left.
  EXPECT_EQ(node->rebinds, 1);
  DeleteEntity(second);
}

TEST_F(ParticleTypeTest, IndexFollowsTheAssetList) {
  ParticleSystemAsset* asset = MakeAsset(3);
  EXPECT_EQ(asset->GetTypes()[2]->GetIndex(), 2);
  // A type outside any asset has no position in a list, which reads as -1.
  ParticleType loose(ParticleType::s_type);
  EXPECT_EQ(loose.GetIndex(), -1);
}

// ---------------------------------------------------------------- emitters

class ParticleEmitterTest : public ParticleFixture {};

TEST_F(ParticleEmitterTest, ANonLoopingEmitterStopsAtItsDurationAndGoesAtFrameEnd) {
  ParticleSystemAsset* asset = MakeAsset(1);
  asset->SetLooping(false);
  RecordingParticleNode& node = *MakeNode();
  ParticleSystemInstance* instance = MakeInstance(asset, &node);
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  EXPECT_FALSE(emitter->GetLoop()) << "taken from the asset";
  emitter->SetDeleteWhenStopped(true);
  // Copied now because the emitter is gone after the second frame and must not be touched again.
  const int32_t handle = emitter->GetHandle();
  RunFrame(instance, 0.6f);
  EXPECT_TRUE(emitter->IsPlaying());
  // 0.6 + 0.4 reaches the duration of 1. The emitter stops during this frame and is removed at its
  // end, which is why the stop event comes before the deletion event.
  RunFrame(instance, 0.4f);
  EXPECT_EQ(instance->GetEmitters().Count(), 0);
  EXPECT_FALSE(instance->HasEmitter(handle));
  std::vector<int32_t> codes;
  for (const ParticleEventMessage& m : node.events) codes.push_back(m.code);
  EXPECT_EQ(codes, (std::vector<int32_t>{EMITTERCREATED, EMITTERSTOP, EMITTERDELETED}));
  EXPECT_EQ(node.events[1].emitterHandle, handle);
}

TEST_F(ParticleEmitterTest, ALoopingEmitterNeverStopsByItself) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleSystemInstance* instance = MakeInstance(asset);
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  for (int i = 0; i < 5; ++i) RunFrame(instance, 0.5f);
  EXPECT_TRUE(emitter->IsPlaying());
  // Five steps of 0.5 add up: the time runs on across loops instead of starting again at each one.
  EXPECT_FLOAT_EQ(emitter->GetTime(), 2.5f);
}

TEST_F(ParticleEmitterTest, PlacementsOfANodeMovedTwoUnitsAreTwoUnitsApart) {
  ParticleSystemAsset* asset = MakeAsset(1);
  // A count of 0 makes no particles. The spawner is here only to record the emitter's current and
  // previous placement at each frame.
  TestCountSpawner* spawner = AddSpawner(asset->GetTypes()[0], 0);
  PivotNode* pivot = static_cast<PivotNode*>(RegisterPivotNodeType()->CreateInstance(0));
  pivot->GetTransform().SetWorldPosition(Vector(5, 0, 0));
  ParticleSystemInstance* instance = MakeInstance(asset);
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  emitter->SetAttachedNode(pivot);
  emitter->SetLocalPosition(Vector4(1, 0, 0, 0));
  emitter->Start();
  RunFrame(instance, 0.1f);
  RunFrame(instance, 0.1f);
  // The emitter's own offset of 1 is added to the node's position, so the placement goes from 5 +
  // 1 = 6 to 7 + 1 = 8, and the previous placement must still be 6.
  pivot->GetTransform().SetWorldPosition(Vector(7, 0, 0));
  RunFrame(instance, 0.1f);
  ASSERT_EQ(spawner->currentX.size(), 3u);
  EXPECT_FLOAT_EQ(spawner->currentX[1], 6.0f);
  EXPECT_FLOAT_EQ(spawner->previousX[1], 6.0f) << "a still emitter";
  EXPECT_FLOAT_EQ(spawner->currentX[2], 8.0f);
  EXPECT_FLOAT_EQ(spawner->currentX[2] - spawner->previousX[2], 2.0f);
  // The emitter must drop its pointer to the pivot before the pivot is deleted, since the instance
  // lives on until the fixture ends.
  emitter->SetAttachedNode(nullptr);
  DeleteEntity(pivot);
}

TEST_F(ParticleEmitterTest, ANewDefinitionKeepsEmittersAndEmptiesTheRings) {
  ParticleSystemAsset* asset = MakeAsset(1);
  AddSpawner(asset->GetTypes()[0], 3);
  ParticleSystemInstance* instance = MakeInstance(asset);
  instance->CreateEmitter();
  instance->CreateEmitter();
  RunFrame(instance, 0.1f);
  int32_t head = 0, tail = 0;
  instance->GetTypeInstances()[0]->GetRange(&head, &tail);
  // Two emitters with three particles each.
  EXPECT_EQ(tail - head, 6);
  ParticleSystemAsset* other = MakeAsset(2, "/particles/other.particle");
  // Swapping the asset replaces the rings, now one for each of the two new types, but keeps the
  // emitters. Any pointer to an old ring is invalid from here on.
  instance->SetAsset(other);
  EXPECT_EQ(instance->GetEmitters().Count(), 2);
  ASSERT_EQ(instance->GetTypeInstances().Count(), 2);
  for (ParticleTypeInstance* ring : instance->GetTypeInstances()) {
    ring->GetRange(&head, &tail);
    EXPECT_EQ(head, tail);
    for (int i = 0; i < ring->GetCapacity(); ++i) EXPECT_EQ(ring->GetAlive()[i], 0);
  }
}

TEST_F(ParticleEmitterTest, HandlesNameOnlyLiveEmittersAndParticlesOfTheirInstance) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleSystemInstance* a = MakeInstance(asset);
  ParticleSystemInstance* b = MakeInstance(asset);
  ParticleSystemEmitter* emitter = a->CreateEmitter();
  const int32_t handle = emitter->GetHandle();
  EXPECT_NE(handle, 0);
  EXPECT_EQ(a->FindEmitter(handle), emitter);
  EXPECT_EQ(b->FindEmitter(handle), nullptr) << "another instance's emitter";
  // Covers zero, a negative number, one far outside any table and one next to a valid handle. All
  // must yield null without a fault.
  for (int32_t bad : {0, -1, 1 << 30, handle + 1}) EXPECT_EQ(a->FindEmitter(bad), nullptr) << bad;
  a->DeleteEmitter(emitter);
  EXPECT_EQ(ParticleSystemEmitter::FromHandle(handle), nullptr);
  // A handle names one use of a slot, not the slot, so a stored handle cannot come to mean a later
  // emitter.
  ParticleSystemEmitter* reused = a->CreateEmitter();
  EXPECT_NE(reused->GetHandle(), handle) << "a reused slot gives a new handle";
  EXPECT_EQ(a->FindEmitter(handle), nullptr);

  ParticleRecord* record = a->SpawnParticle(0, Vector(), Vector(), 1.0f);
  const int32_t particle = a->GetParticleHandle(record);
  EXPECT_NE(particle, 0);
  EXPECT_EQ(a->FindParticle(particle), record);
  // Both instances share the asset, so b has a ring of the same shape, but no particle is alive in
  // that slot.
  EXPECT_EQ(b->FindParticle(particle), nullptr) << "b's ring holds nothing there";
  for (int32_t bad : {0, -5, 0x7FFFFFFF, particle + 1}) EXPECT_EQ(a->FindParticle(bad), nullptr) << bad;
  a->GetTypeInstances()[0]->Clear();
  EXPECT_EQ(a->FindParticle(particle), nullptr) << "a dead particle";
  ParticleRecord* next = a->SpawnParticle(0, Vector(), Vector(), 1.0f);
  // The test relies on the slot being reused; otherwise the checks below would not show that old
  // and new handles differ for the same record.
  ASSERT_EQ(next, record) << "the same slot again";
  EXPECT_EQ(a->FindParticle(particle), nullptr) << "the old handle does not name the slot's new particle";
  EXPECT_NE(a->GetParticleHandle(next), particle);
  EXPECT_EQ(a->FindParticle(a->GetParticleHandle(next)), next);
}

// ---------------------------------------------------------------- the job

class ParticleJobFrameTest : public ParticleFixture {
protected:
  // Runs one complete frame and returns only after the job is finished, so callers may read rings
  // and events straight away. A null instance gives a frame with nothing queued.
  void Frame(ParticleSystemInstance* instance, float dt) {
    ParticleManager* manager = ParticleManager::GetInstance();
    vec<Entity*> cameras;
    manager->BeginFrame(cameras, dt);
    if (instance) manager->UpdateInstance(instance);
    manager->SubmitJob();
    manager->FinishJob();
  }
};

TEST_F(ParticleJobFrameTest, AnEmptyFrameStillSubmitsItsJob) {
  StartWorkers(1);
  ParticleManager* manager = ParticleManager::GetInstance();
  vec<Entity*> cameras;
  manager->BeginFrame(cameras, 0.1f);
  manager->SubmitJob();
  EXPECT_TRUE(manager->IsSubmitted());
  manager->FinishJob();
  EXPECT_FALSE(manager->IsSubmitted());
  EXPECT_TRUE(manager->GetJob().IsDone());
  // A finish without a submitted job must return at once.
  manager->FinishJob();  // nothing to finish
}

TEST_F(ParticleJobFrameTest, TheJobRunsOnTheOnlyWorkerAndWaitsThereForItsFillJobs) {
  // The job starts fill jobs and waits for them on the same thread. With one worker, a wait that
  // merely blocked would leave no other worker to run them.
  StartWorkers(1);
  ParticleSystemAsset* asset = MakeAsset(2);
  AddSpawner(asset->GetTypes()[0], 3);
  AddSpawner(asset->GetTypes()[1], 2);
  RecordingAffector* affector = AddAffector(asset->GetTypes()[0]);
  ParticleSystemInstance* instance = MakeInstance(asset);
  instance->CreateEmitter();
  Frame(instance, 0.1f);
  ASSERT_EQ(affector->calls.size(), 1u);
  EXPECT_NE(affector->calls[0].thread, CurrentThreadId()) << "the update ran on the worker";
  EXPECT_EQ(instance->GetTypeInstances()[0]->GetLiveCount(), 3) << "the fill jobs' results were collected";
  EXPECT_EQ(instance->GetTypeInstances()[1]->GetLiveCount(), 2);
  Frame(instance, 0.1f);
  // The first three particles are still alive, so the second frame brings the count to 3 + 3.
  EXPECT_EQ(instance->GetTypeInstances()[0]->GetLiveCount(), 6);
}

TEST_F(ParticleJobFrameTest, ASyncPointFinishesTheFrameOnce) {
  StartWorkers(2);
  ParticleSystemAsset* asset = MakeAsset(1);
  RecordingAffector* affector = AddAffector(asset->GetTypes()[0]);
  ParticleSystemInstance* instance = MakeInstance(asset);
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  ParticleManager* manager = ParticleManager::GetInstance();
  vec<Entity*> cameras;
  manager->BeginFrame(cameras, 0.25f);
  manager->UpdateInstance(instance);
  manager->SubmitJob();
  // A message during the job: finishes it and its EndFrames.
  manager->FinishJob();
  EXPECT_FALSE(manager->IsSubmitted());
  EXPECT_EQ(manager->GetQueuedCount(), 0);
  EXPECT_EQ(instance->GetTypeInstances()[0]->GetLockedVertices(), nullptr) << "EndFrame ran";
  manager->FinishJob();  // the scene tick's own finish
  // The second finish finds nothing submitted, so neither the affectors nor the emitter's clock
  // advance again.
  EXPECT_EQ(affector->calls.size(), 1u);
  EXPECT_FLOAT_EQ(emitter->GetTime(), 0.25f) << "no second advance";
}

TEST_F(ParticleJobFrameTest, APausedFrameRunsWithTimeZero) {
  StartWorkers(2);
  ParticleSystemAsset* asset = MakeAsset(1);
  TestCountSpawner* spawner = AddSpawner(asset->GetTypes()[0], 1);
  ParticleSystemInstance* instance = MakeInstance(asset);
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  Frame(instance, 0.5f);
  ParticleRecord* first = &instance->GetTypeInstances()[0]->GetRecords()[0];
  // Given a speed so that any step other than 0 would show in the position.
  first->velocity[0] = 1.0f;
  const float x = first->position[0];
  const float life = first->lifeLeft;
  Frame(instance, 0.0f);
  EXPECT_FLOAT_EQ(emitter->GetTime(), 0.5f);
  EXPECT_EQ(first->position[0], x);
  EXPECT_EQ(first->lifeLeft, life);
  // A step of 0 does not skip the update: the spawner is called a second time, with 0 as its step.
  ASSERT_EQ(spawner->spawnDts.size(), 2u) << "spawners are still asked";
  EXPECT_EQ(spawner->spawnDts[1], 0.0f);
}

TEST_F(ParticleJobFrameTest, EventsRaisedInTheJobReachTheMainThreadInOrderAfterTheFinish) {
  StartWorkers(2);
  ParticleSystemAsset* asset = MakeAsset(1);
  asset->SetEnableDieEvents(true);
  asset->SetEnableSpawnEvents(true);
  asset->GetTypes()[0]->SetParticleLife(0.1f);
  TestCountSpawner* spawner = AddSpawner(asset->GetTypes()[0], 2);
  RecordingParticleNode& node = *MakeNode();
  ParticleSystemInstance* instance = MakeInstance(asset, &node);
  instance->CreateEmitter();
  // Creating the emitter already sent an event, so the records are cleared to leave only what the
  // two frames raise.
  node.events.clear();
  node.eventThreads.clear();
  spawner->events.clear();
  Frame(instance, 0.05f);
  // The second frame makes nothing new, and its step of 0.1 uses up the whole life of 0.1, so it
  // raises exactly the two deaths.
  spawner->count = 0;
  Frame(instance, 0.1f);
  std::vector<int32_t> codes;
  for (const ParticleEventMessage& m : node.events) codes.push_back(m.code);
  EXPECT_EQ(codes, (std::vector<int32_t>{PARTICLESPAWN, PARTICLESPAWN, PARTICLEDIE, PARTICLEDIE}));
  // The job may run on a worker, but the node must receive its events on the thread that finishes
  // the frame.
  for (uint32_t thread : node.eventThreads) EXPECT_EQ(thread, CurrentThreadId());
  // The spawners hear them at once, in the job.
  EXPECT_EQ(spawner->events.size(), 4u);
}

TEST_F(ParticleJobFrameTest, AnInstanceDestroyedWhileQueuedLeavesTheQueue) {
  StartWorkers(1);
  ParticleSystemAsset* asset = MakeAsset(1);
  RecordingParticleNode& node = *MakeNode();
  ParticleManager* manager = ParticleManager::GetInstance();
  vec<Entity*> cameras;
  manager->BeginFrame(cameras, 0.1f);
  {
    // Lives only inside this block, so it is destroyed after being queued but before the job is
    // submitted. It has to take itself out of the queue, or the job would update a dead object.
    ParticleSystemInstance doomed(&node);
    doomed.SetAsset(asset);
    manager->UpdateInstance(&doomed);
    EXPECT_EQ(manager->GetQueuedCount(), 1);
  }
  EXPECT_EQ(manager->GetQueuedCount(), 0);
  manager->SubmitJob();
  manager->FinishJob();
}

}  // namespace
