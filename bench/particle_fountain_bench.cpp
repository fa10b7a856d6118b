// The sample fountain's affectors over 100,000 live particles of one type
// instance: gravity, the opacity sequence (a fade from 1 at birth to 0 at
// death) and the plane collision against a named floor pivot (every
// particle above it, so the plane test runs and nothing bounces).
//
// Ours: the three modules' Apply over the ring, as the type update calls
// them. Peer: a plain loop over a std::vector of the same records doing the
// same arithmetic (the fade's whole-millisecond key lookup included).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "bench/support/scenebench.h"
#include "kernel/assets/asset.h"
#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenegraphservices.h"

namespace {

// Runs gravity, fade and plane collision, in that order, over one seeded particle set, once
// through the engine's affectors and once as three plain passes. FountainParticles hands both
// sides the same starting values; FountainSet copies them into a type instance's ring, while the
// plain loop works on the vector itself. Nothing is put back between iterations, so velocities
// keep accumulating gravity. The plain loop integrates no positions, so its particles stay above
// the floor however fast they fall. Both report the first particle's alpha, which shows whether
// the two sides agree.
const int kFountainParticles = 100000;
const float kFountainDt = 1.0f / 60.0f;
const float kGravity = -9.81f;
// Start heights are at least 1.0, so each particle begins at least 0.5 clear of the distance at
// which it would touch.
const float kFloorRadius = 0.5f;
const float kFloorElasticity = 0.4f;

class FountainNode : public ParticleSystemNode {
public:
  PivotNode* GetParticleNode() override { return nullptr; }
  void DeliverParticleEvent(const ParticleEventMessage&) override {}
  void RebindParticleAsset() override {}
};

// The vectors have four floats because FountainSet copies sizeof the ParticleRecord field from
// them: they must not be shorter than that field. The fourth float stays zero.
struct FountainRecord {
  float position[4];
  float velocity[4];
  float lifeLeft, lifeTotal, alpha;
  uint8_t alive;
};

// The same particles for both sides: above the floor, moving, part way
// through their lives.
std::vector<FountainRecord> FountainParticles() {
  // The fixed seed makes each call return identical records, which is what lets the two benchmarks
  // build their sets separately.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> spread(-5.0f, 5.0f), height(1.0f, 6.0f), life(0.2f, 1.0f);
  std::vector<FountainRecord> records(kFountainParticles);
  for (FountainRecord& p : records) {
    std::memset(&p, 0, sizeof(p));
    p.position[0] = spread(random), p.position[1] = height(random), p.position[2] = spread(random);
    p.velocity[0] = spread(random), p.velocity[1] = spread(random), p.velocity[2] = spread(random);
    // With a total of 1 and 0.2 to 1 left, ages run from 0 to about 0.8, so the fade works between
    // its two keys.
    p.lifeTotal = 1.0f;
    p.lifeLeft = life(random);
    p.alpha = 1.0f;
    p.alive = 1;
  }
  return records;
}

// The instance is given the address of owner and the current scene is this scene member, so the
// set has to outlive their use; the benchmark keeps it for the whole run.
struct FountainSet {
  BenchScene scene;
  FountainNode owner;
  ParticleSystemInstance* instance = nullptr;
  ParticleTypeInstance* ring = nullptr;
  std::vector<ParticleAffector*> affectors;

  FountainSet() {
    StartBenchEntityRegistries();
    RegisterSceneGraphTypes();
    RegisterAssetType();
    RegisterParticleTypes();
    scene.root = static_cast<Node*>(Node::s_type->CreateInstance(0));
    PivotNode* floor = static_cast<PivotNode*>(PivotNode::s_type->CreateInstance(0));
    floor->SetName("floor");
    floor->SetParent(scene.root);
    // The floor has its name and parent before the scene becomes current, and the scene is current
    // before the plane affector is given "floor".
    SetCurrentScene(&scene);
    ParticleSystemAsset* asset = CastToParticleSystemAsset(ParticleSystemAsset::s_type->CreateInstance(0));
    ParticleType* fountain = asset->AddType();
    fountain->SetMaxParticles(kFountainParticles + 1);
    LinearForceAffector* gravity = static_cast<LinearForceAffector*>(LinearForceAffector::s_type->CreateInstance(0));
    gravity->SetForce(Vector(0.0f, kGravity, 0.0f));
    OpacitySequenceAffector* fade =
        static_cast<OpacitySequenceAffector*>(OpacitySequenceAffector::s_type->CreateInstance(0));
    // Two keys, each ended by a bar: a time, then four values. All four go from 1 at time 0 to 0
    // at time 1, which FountainFade computes directly.
    fade->SetColorString("0,1,1,1,1|1,0,0,0,0|");
    PlaneCollisionAffector* plane = static_cast<PlaneCollisionAffector*>(PlaneCollisionAffector::s_type->CreateInstance(0));
    plane->SetNodeRef("floor");
    plane->SetRadius(kFloorRadius);
    plane->SetElasticity(kFloorElasticity);
    for (ParticleAffector* affector : {static_cast<ParticleAffector*>(gravity), static_cast<ParticleAffector*>(fade),
                                       static_cast<ParticleAffector*>(plane)}) {
      fountain->AddAffector(affector);
      affectors.push_back(affector);
    }
    instance = new ParticleSystemInstance(&owner);
    // The type and its affectors are in place before the asset is set, because the next line takes
    // the first type instance at once.
    instance->SetAsset(asset);
    ring = instance->GetTypeInstances()[0];
    for (const FountainRecord& source : FountainParticles()) {
      ParticleRecord* p = ring->Allocate();
      std::memset(p, 0, sizeof(*p));
      std::memcpy(p->position, source.position, sizeof(p->position));
      std::memcpy(p->velocity, source.velocity, sizeof(p->velocity));
      p->lifeLeft = source.lifeLeft;
      p->lifeTotal = source.lifeTotal;
      p->alpha = source.alpha;
    }
  }
};

void BM_Fountain_Modules(benchmark::State& state) {
  // The library may call this function several times; the static set keeps the setup to one run,
  // and its velocities carry over between calls.
  static FountainSet* set = new FountainSet();
  for (auto _ : state) {
    for (ParticleAffector* affector : set->affectors)
      affector->Apply(set->ring, set->ring->GetRecords(), kFountainParticles, kFountainDt);
    benchmark::ClobberMemory();
  }
  state.counters["alpha_of_first"] = set->ring->GetRecords()[0].alpha;
}
BENCHMARK(BM_Fountain_Modules)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The fade of keys 0 s: 1 and 1 s: 0 at an age, in whole milliseconds.
float FountainFade(const FountainRecord& p) {
  // Truncating to whole milliseconds makes the fade a staircase: with 0.4996 of 1 left, the age is
  // 0.5004, ms is 500 and the result 0.5. The clamp holds the result between 0 and 1 even when
  // lifeLeft is negative or above lifeTotal.
  float age = 1.0f - p.lifeLeft / p.lifeTotal;
  age = age < 0.0f ? 0.0f : (age > 1.0f ? 1.0f : age);
  const int ms = static_cast<int>(age * 1000.0f);
  return 1.0f - static_cast<float>(ms) / 1000.0f;
}

void BM_Fountain_PlainLoop(benchmark::State& state) {
  std::vector<FountainRecord> records = FountainParticles();
  // The floor's plane: normal up through the origin.
  const float n[3] = {0.0f, 1.0f, 0.0f}, d = 0.0f;
  for (auto _ : state) {
    // One pass per affector, not one merged loop, to match Apply walking the ring once for each
    // module.
    for (FountainRecord& p : records)
      if (p.alive) p.velocity[1] += kGravity * kFountainDt;
    for (FountainRecord& p : records)
      if (p.alive) p.alpha = FountainFade(p);
    for (FountainRecord& p : records) {
      const float v2 = p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] + p.velocity[2] * p.velocity[2];
      if (!p.alive || !(std::sqrt(v2) > 0.0f)) continue;
      // Signed distance of the particle's surface from the plane. At the lowest start height it is
      // 1.0 - 0.5 = 0.5, so the next test skips the response.
      const float e = n[0] * p.position[0] + n[1] * p.position[1] + n[2] * p.position[2] + d - kFloorRadius;
      if (!(e < 0.0f)) continue;
      // Mirrors the velocity about the plane and damps it. At height 0.3, e is -0.2 and the
      // particle is lifted to 0.5; a vertical speed of -2 gives along = -4 and becomes (-2 + 4) *
      // 0.4 = 0.8.
      const float along = 2.0f * (p.velocity[0] * n[0] + p.velocity[1] * n[1] + p.velocity[2] * n[2]);
      for (int k = 0; k < 3; ++k) {
        p.position[k] -= e * n[k];
        p.velocity[k] = (p.velocity[k] - n[k] * along) * kFloorElasticity;
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["alpha_of_first"] = records[0].alpha;
}
BENCHMARK(BM_Fountain_PlainLoop)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_Fountain_Modules", "BM_Fountain_PlainLoop"})
