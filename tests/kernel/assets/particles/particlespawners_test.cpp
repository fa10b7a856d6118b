// The rate, burst, event and trail spawners on real type instances.
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "kernel/assets/particles/affectors/initializers.h"
#include "kernel/assets/particles/affectors/spawners.h"
#include "tests/kernel/assets/particles/particlefixture.h"
#include "libs/toolbox/timer.h"
#include "tests/support/logcapture.h"

namespace {

// Spawners are tested at two depths. Step asks a spawner for its count alone and creates no
// particles, which suits rates and schedules. RunFrame takes the instance through a real frame, so
// the records the spawner sets up can be read from the ring. Spawners from AddTo belong to their
// type, and no test deletes them.
class ParticleSpawnerTest : public ParticleFixture {
protected:
  template <class T>
  T* Make() {
    return static_cast<T*>(T::s_type->CreateInstance(0));
  }
  template <class T>
  T* AddTo(ParticleType* type) {
    // Adding it to the type also gives the spawner its owner type, which Step passes on.
    T* spawner = Make<T>();
    type->AddSpawner(spawner);
    return spawner;
  }
  // The count of spawner after the emitter's time advanced by dt.
  static int Step(ParticleSpawner* spawner, ParticleSystemEmitter* emitter, float dt) {
    // The time moves first, because the spawners compare their schedule with the emitter's time. A
    // dt of 0 asks again at the same moment.
    emitter->SetTime(emitter->GetTime() + dt);
    return spawner->GetSpawnCount(spawner->GetOwnerType(), emitter, dt);
  }
  static int LiveCount(ParticleTypeInstance* ring) {
    int live = 0;
    // Counts by adding the flags, so it relies on them being 0 or 1.
    for (int i = 0; i < ring->GetCapacity(); ++i) live += ring->GetAlive()[i];
    return live;
  }
};

TEST_F(ParticleSpawnerTest, RegularRateHasNoDriftOverAMinute) {
  ParticleSystemAsset* asset = MakeAsset(1);
  RegularSpawner* spawner = AddTo<RegularSpawner>(asset->GetTypes()[0]);
  ParticleSystemEmitter* emitter = MakeInstance(asset)->CreateEmitter();
  int total = 0, busy = 0;
  // 3600 steps of 1/60 make a minute. At the default rate of 10 per second a particle is due every
  // sixth step, so no step may give more than one.
  for (int i = 0; i < 3600; ++i) {
    const int n = Step(spawner, emitter, 1.0f / 60.0f);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 1);
    total += n;
    busy += n > 0;
  }
  // Compared with the emitter's own time and not with a fixed 600, because 1/60 is not exact as a
  // float and the sum of 3600 steps is slightly off.
  EXPECT_EQ(total, static_cast<int>(10.0f * emitter->GetTime()));
  EXPECT_EQ(busy, total) << "one particle in every sixth update";
}

TEST_F(ParticleSpawnerTest, IrregularRateStopsAtADrawBelowZeroWithoutAdvancing) {
  ParticleSystemAsset* asset = MakeAsset(1);
  IrregularSpawner* spawner = AddTo<IrregularSpawner>(asset->GetTypes()[0]);
  ParticleSystemEmitter* emitter = MakeInstance(asset)->CreateEmitter();
  // The generator is shared by the class. Seeding it with 0 fixes the draws and lets the checks
  // below count them by its state.
  IrregularSpawner::GetRandom().Seed(0);
  EXPECT_EQ(Step(spawner, emitter, 0.0f), 0) << "a new emitter's entry is due at its time";
  EXPECT_EQ(IrregularSpawner::GetRandom().GetState(), 0u) << "no draw for a new entry";

  // Variance 100 above the rate 10: the first draws (0.236, 0.279) give rates below 0.
  spawner->SetVariance(100.0f);
  for (int i = 0; i < 2; ++i) {
    const uint32_t before = IrregularSpawner::GetRandom().GetState();
    EXPECT_EQ(Step(spawner, emitter, 1.0f), 0);
    // The state has moved by exactly one step of the generator, with the unsigned product
    // wrapping. A second draw in the same call would leave another value.
    EXPECT_EQ(IrregularSpawner::GetRandom().GetState(), before * 1664525u + 1013904223u) << "one draw, then stop";
  }
  // Without variance the schedule catches up from where it stood: 8 per
  // second (exact steps of 0.125) over 3 seconds.
  spawner->SetVariance(0.0f);
  spawner->SetBirthRate(8.0f);
  // The two steps that gave nothing left the schedule where it was, so their seconds are still
  // owed: 1 + 1 + 1 = 3 seconds at 8 per second make 24.
  EXPECT_EQ(Step(spawner, emitter, 1.0f), 24);
  EXPECT_EQ(spawner->GetSchedule().GetCount(), 1);
}

TEST_F(ParticleSpawnerTest, BurstSchedules) {
  // An interval of 0 turns the bursts off, even with an amount of 10. The upper amount is
  // exclusive when it is above the lower one, so 2 to 5 gives 2, 3 or 4. Equal amounts give just
  // that number.
  struct Case {
    int minAmount, maxAmount;
    float minInterval, maxInterval;
    std::set<int> counts;  // what an update may give
  } cases[] = {
      {10, 10, 0.0f, 0.0f, {0}},
      {2, 5, 1.0f, 1.0f, {2, 3, 4}},
      {7, 7, 1.0f, 1.0f, {7}},
  };
  for (const Case& c : cases) {
    ParticleSystemAsset* asset = MakeAsset(1);
    BurstSpawner* spawner = AddTo<BurstSpawner>(asset->GetTypes()[0]);
    spawner->SetMinBurstAmount(c.minAmount);
    spawner->SetMaxBurstAmount(c.maxAmount);
    spawner->SetMinBurstInterval(c.minInterval);
    spawner->SetMaxBurstInterval(c.maxInterval);
    ParticleSystemEmitter* emitter = MakeInstance(asset)->CreateEmitter();
    BurstSpawner::GetRandom().Seed(1234);
    std::set<int> seen;
    const int first = Step(spawner, emitter, 0.0f);
    EXPECT_TRUE(c.counts.count(first)) << "a new emitter bursts at once: " << first;
    // Each step is as long as the interval, so every update has a burst due and a 0 would show up
    // as a failure in the last two cases. 200 draws are enough to see each amount.
    for (int i = 0; i < 200; ++i) seen.insert(Step(spawner, emitter, 1.0f));
    EXPECT_EQ(seen, c.counts) << c.minAmount << ".." << c.maxAmount;
  }
}

TEST_F(ParticleSpawnerTest, BurstEntriesFollowEmitterEventsAndHandles) {
  ParticleSystemAsset* asset = MakeAsset(1);
  BurstSpawner* spawner = AddTo<BurstSpawner>(asset->GetTypes()[0]);
  ParticleSystemInstance* instance = MakeInstance(asset);
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  EXPECT_EQ(Step(spawner, emitter, 0.0f), 10);
  // Still inside the default interval that began with the first burst.
  EXPECT_EQ(Step(spawner, emitter, 0.5f), 0);
  // The stop reaches the spawner as an event sent through the asset. If the entry stayed, the
  // restarted emitter would wait for the old due time and not burst at once.
  emitter->Stop();
  EXPECT_EQ(spawner->GetSchedule().GetCount(), 0) << "EMITTERSTOP drops the entry";
  emitter->Start();
  EXPECT_EQ(Step(spawner, emitter, 0.25f), 10) << "a restarted emitter starts a fresh schedule";
  // An emitter deleted while its instance has no asset sends nothing; its
  // entry goes when the next one is added.
  instance->SetAsset(nullptr);
  instance->DeleteEmitter(emitter);
  EXPECT_EQ(spawner->GetSchedule().GetCount(), 1);
  instance->SetAsset(asset);
  ParticleSystemEmitter* next = instance->CreateEmitter();
  EXPECT_EQ(Step(spawner, next, 0.0f), 10);
  // Still 1: the entry of the deleted emitter went as the new one came in.
  EXPECT_EQ(spawner->GetSchedule().GetCount(), 1);
  // Setting an interval restarts every schedule at the emitter's time.
  EXPECT_EQ(Step(spawner, next, 0.5f), 0);
  spawner->SetMaxBurstInterval(1.0f);
  // No time has passed since the step before, which gave nothing, so this burst can only come from
  // the restarted schedule.
  EXPECT_EQ(Step(spawner, next, 0.0f), 10);
}

TEST_F(ParticleSpawnerTest, EventSpawnerTakesOtherTypesEventsOnly) {
  ParticleSystemAsset* asset = MakeAsset(2);
  ParticleType* source = asset->GetTypes()[0];
  ParticleType* target = asset->GetTypes()[1];
  EventSpawner* own = AddTo<EventSpawner>(source);  // names type 0: itself
  EventSpawner* spawner = AddTo<EventSpawner>(target);
  // Equal amounts make the count certain: one accepted event is worth 2 particles.
  spawner->SetMinBurstAmount(2);
  spawner->SetMaxBurstAmount(2);
  spawner->SetInheritedVelocityFactor(0.5f);
  EXPECT_FALSE(spawner->IsThreadSafe());
  ParticleSystemInstance* instance = MakeInstance(asset);
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  ParticleRecord* record = instance->SpawnParticle(0, Vector(4, 5, 6), Vector(0, 8, 0), 5.0f);
  ASSERT_NE(record, nullptr);
  ParticleSystemEvent event;
  event.code = PARTICLECOLLIDE;
  event.particle = record;
  event.type = source;
  event.instance = instance;
  asset->SendEvent(event);
  event.code = PARTICLEDIE;
  asset->SendEvent(event);  // another channel
  EXPECT_EQ(own->GetPendingCount(), 0) << "its own type's events never count";
  // One event of 2. Had the PARTICLEDIE event counted too, this would be 4.
  EXPECT_EQ(spawner->GetPendingCount(), 2);

  // Gives the new particles a velocity of their own, 2 along y. The factor then moves it halfway
  // to the source's 8: 2 + 6 * 0.5 = 5.
  target->SetParticleSpeed(2.0f);
  // A step of 0 keeps the source where it was spawned, so its position can be compared exactly.
  RunFrame(instance, 0.0f);
  ParticleTypeInstance* ring = instance->GetTypeInstances()[1];
  ASSERT_EQ(LiveCount(ring), 2) << "the first emitter takes every pending particle";
  const ParticleRecord& spawned = ring->GetRecords()[0];
  EXPECT_EQ(spawned.position[0], 4.0f);
  EXPECT_EQ(spawned.position[2], 6.0f);
  EXPECT_FLOAT_EQ(spawned.velocity[1], 2.0f + (8.0f - 2.0f) * 0.5f);
  EXPECT_EQ(spawner->GetPendingCount(), 0);
  (void)emitter;
}

TEST_F(ParticleSpawnerTest, EventSpawnerBeyondItsTableWarnsAndStillSpawns) {
  ParticleSystemAsset* asset = MakeAsset(2);
  EventSpawner* spawner = AddTo<EventSpawner>(asset->GetTypes()[1]);
  // One more than the 256 sources the spawner can remember. The ring's limit goes up to 300 below,
  // so that it isn't the ring that cuts the number.
  spawner->SetMinBurstAmount(257);
  spawner->SetMaxBurstAmount(257);
  asset->GetTypes()[1]->SetMaxParticles(300);
  ParticleSystemInstance* instance = MakeInstance(asset);
  instance->CreateEmitter();
  ParticleRecord* record = instance->SpawnParticle(0, Vector(4, 5, 6), Vector(), 5.0f);
  ParticleSystemEvent event;
  event.code = PARTICLECOLLIDE;
  event.particle = record;
  event.type = asset->GetTypes()[0];
  event.instance = instance;
  LogCapture capture;
  asset->SendEvent(event);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "EventSpawner");
  EXPECT_EQ(capture.Warnings()[0].text, "EventSpawner limit exceeded: 256");
  RunFrame(instance, 0.0f);
  // The table limits only the remembered sources. The particle beyond it is spawned all the same.
  EXPECT_EQ(LiveCount(instance->GetTypeInstances()[1]), 257);
}

TEST_F(ParticleSpawnerTest, EventSpawnerForgetsSourcesOfARebuiltRing) {
  ParticleSystemAsset* asset = MakeAsset(2);
  EventSpawner* spawner = AddTo<EventSpawner>(asset->GetTypes()[1]);
  spawner->SetMinBurstAmount(1);
  spawner->SetMaxBurstAmount(1);
  ParticleSystemInstance* instance = MakeInstance(asset);
  instance->CreateEmitter();
  ParticleSystemEvent event;
  event.code = PARTICLECOLLIDE;
  event.particle = instance->SpawnParticle(0, Vector(4, 5, 6), Vector(), 5.0f);
  event.type = asset->GetTypes()[0];
  event.instance = instance;
  asset->SendEvent(event);
  ASSERT_NE(spawner->GetPendingSource(0), nullptr);
  // Rebuilding the rings leaves the old record pointer without a record behind it, even though the
  // asset is the same. The spawner has to drop the pointer but keep the pending count.
  instance->SetAsset(asset);  // every ring rebuilt
  EXPECT_EQ(spawner->GetPendingSource(0), nullptr);
  RunFrame(instance, 0.0f);
  ParticleTypeInstance* ring = instance->GetTypeInstances()[1];
  ASSERT_EQ(LiveCount(ring), 1) << "still spawned, by the base initialisation";
  // Without a source the particle starts at the emitter's origin and not at the old record's x of
  // 4.
  EXPECT_EQ(ring->GetRecords()[0].position[0], 0.0f);
}

TEST_F(ParticleSpawnerTest, TrailStretchesOverTheEmittersMovement) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleType* type = asset->GetTypes()[0];
  type->SetParticleSize(0.5f);
  AddTo<EmitterTrailSpawner>(type);
  ParticleSystemInstance* instance = MakeInstance(asset);
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  ParticleTypeInstance* ring = instance->GetTypeInstances()[0];
  // Both frames have dt 0, so the trail depends only on how far the emitter moved between them and
  // not on time.
  RunFrame(instance, 0.0f);
  ASSERT_EQ(LiveCount(ring), 1);
  EXPECT_EQ(ring->GetRecords()[0].sizeY, 0.5f) << "an emitter that did not move";
  EXPECT_EQ(ring->GetRecords()[0].velocity[0], 0.0f);
  emitter->SetLocalPosition(Vector4(2, 0, 0, 0));
  RunFrame(instance, 0.0f);
  ASSERT_EQ(LiveCount(ring), 2);
  // The first frame filled slot 0, so this frame's particle is in slot 1. The emitter went from x
  // = 0 to 2: the particle sits halfway, at 1, its length grows from 0.5 to 1 and its width stays
  // 0.5.
  const ParticleRecord& p = ring->GetRecords()[1];
  EXPECT_EQ(p.sizeX, 0.5f);
  EXPECT_EQ(p.sizeY, 1.0f);
  EXPECT_EQ(p.position[0], 1.0f);
  EXPECT_EQ(p.position[1], 0.0f);
  // Very small but not zero: it points along the movement.
  EXPECT_FLOAT_EQ(p.velocity[0], 0.002f);
  EXPECT_EQ(p.velocity[1], 0.0f);
  EXPECT_EQ(p.velocity[3], 0.0f);
}

// What a ring holds, slot by slot: a live particle's position, velocity,
// life, size and texture cell, exactly.
std::string RingContents(ParticleTypeInstance* ring) {
  std::string text;
  char line[256];
  for (int i = 0; i < ring->GetCapacity(); ++i) {
    // Dead slots are left out, so what a former particle left in its record can't make two runs
    // differ.
    if (!ring->GetAlive()[i]) continue;
    const ParticleRecord& p = ring->GetRecords()[i];
    // %a prints a float in hexadecimal without rounding, so equal text means equal values down to
    // the last bit.
    std::snprintf(line, sizeof(line), "%d: %a %a %a / %a %a %a / %a %a %08x\n", i, p.position[0], p.position[1],
                  p.position[2], p.velocity[0], p.velocity[1], p.velocity[2], p.lifeTotal, p.sizeX, p.textureRect);
    text += line;
  }
  return text;
}

// On fixed seeds (a run on a fixed frame clock) a system comes out the same
// every time: the generators its module objects own take the fixed seed, and
// those a class shares (the irregular and event spawners', the position and
// UV-array initializers') start over when the seeds are fixed again.
TEST_F(ParticleSpawnerTest, OnFixedSeedsASystemComesOutTheSameEveryTime) {
  auto run = [this](std::set<uint32_t>* cells, int* spawnedByEvents) {
    // Has to come before any module is made: objects with their own generator take the seed as
    // they are created, and the shared generators start over here.
    SetFixedRandomSeeds(true);
    EXPECT_EQ(ReadRandomSeed(), kFixedRandomSeed);
    ParticleSystemAsset* asset = MakeAsset(2);
    ParticleType* source = asset->GetTypes()[0];
    ParticleType* target = asset->GetTypes()[1];
    IrregularSpawner* irregular = AddTo<IrregularSpawner>(source);
    irregular->SetBirthRate(40.0f);
    irregular->SetVariance(30.0f);
    source->AddInitializer(Make<PositionInitializer>());
    VarianceInitializer* variance = Make<VarianceInitializer>();
    variance->SetLife(0.5f);
    variance->SetSizeVariance(0.5f);
    variance->SetSpeed(2.0f);
    variance->SetSpread(40.0f);
    source->AddInitializer(variance);
    UVArrayInitializer* cell = Make<UVArrayInitializer>();
    cell->SetNumX(4);
    cell->SetNumY(4);
    source->AddInitializer(cell);
    EventSpawner* events = AddTo<EventSpawner>(target);
    events->SetMinBurstAmount(1);
    events->SetMaxBurstAmount(6);
    // The fixture keeps this instance until teardown, so the first run's system still exists
    // during the second and must have no effect on it.
    ParticleSystemInstance* instance = MakeInstance(asset);
    instance->CreateEmitter();
    ParticleTypeInstance* ring = instance->GetTypeInstances()[0];
    std::string seen;
    for (int frame = 0; frame < 40; ++frame) {
      // The oldest live source particle hits something each frame.
      for (int i = 0; i < ring->GetCapacity(); ++i) {
        if (!ring->GetAlive()[i]) continue;
        ParticleSystemEvent event;
        event.code = PARTICLECOLLIDE;
        event.particle = &ring->GetRecords()[i];
        event.type = source;
        event.instance = instance;
        // Sent before RunFrame, so the event spawner's particles appear in the same frame. In the
        // first frame the ring is empty and no event goes out.
        asset->SendEvent(event);
        break;
      }
      RunFrame(instance, 1.0f / 30.0f);
      // Both rings go into the text after every frame, so a difference that evens out later is
      // still caught.
      seen += "frame " + std::to_string(frame) + "\n" + RingContents(ring) + RingContents(instance->GetTypeInstances()[1]);
      for (int i = 0; i < ring->GetCapacity(); ++i)
        if (ring->GetAlive()[i]) cells->insert(ring->GetRecords()[i].textureRect);
    }
    *spawnedByEvents = LiveCount(instance->GetTypeInstances()[1]);
    // Released at the end of each run, so the second run has to fix the seeds anew and later tests
    // don't inherit them.
    SetFixedRandomSeeds(false);
    return seen;
  };
  std::set<uint32_t> cells;
  int spawned = 0;
  const std::string first = run(&cells, &spawned);
  // This check and the next one guard the comparison: two runs that drew nothing or spawned
  // nothing would also be equal.
  EXPECT_GT(cells.size(), 4u) << "the texture cells were drawn";
  EXPECT_GT(spawned, 0) << "the events spawned particles";
  const std::string second = run(&cells, &spawned);
  // Compared as a plain truth value and printed only up to 2000 characters, because the text of 40
  // frames would swamp the test output.
  EXPECT_TRUE(first == second) << first.substr(0, 2000) << "\nthen\n" << second.substr(0, 2000);
  EXPECT_NE(ReadRandomSeed(), kFixedRandomSeed) << "unfixed, the seed comes from the counter again";
}

}  // namespace
