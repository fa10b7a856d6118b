// One particle frame: 200 particle system instances of an asset with two
// billboard types, 1,000 live particles in each type instance, moved by
// 1/60 s (position and rotation integrated, life counted down, the dead
// marked), then the vertices of the visible ones written with their bounds.
//
// Ours: the particle manager's frame job on the scheduler (the instances'
// updates one after another in the job, one vertex-fill job per type
// instance, which the job waits for on its worker), with 1 and with 5
// workers. Peer: a plain structure-of-arrays loop on the calling thread
// doing the same integration, deaths and vertex fill. Particles that die
// are brought back between frames, outside the timing, in both.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "libs/multithreading/particlejobs.h"
#include "libs/multithreading/scheduler.h"

namespace {

const int kBenchInstances = 200;
const int kBenchTypes = 2;
const int kBenchParticles = 1000;
const float kBenchDt = 1.0f / 60.0f;

class BenchParticleNode : public ParticleSystemNode {
public:
  PivotNode* GetParticleNode() override { return nullptr; }
  void DeliverParticleEvent(const ParticleEventMessage&) override {}
  void RebindParticleAsset() override {}
};

// Lives spread so that about one particle in 600 dies per frame; a few in
// a hundred are too faint to draw.
float BenchLife(std::mt19937& random) { return std::uniform_real_distribution<float>(1.0f, 20.0f)(random); }
float BenchAlpha(std::mt19937& random) {
  return std::uniform_int_distribution<int>(0, 99)(random) < 3 ? 0.005f : 0.8f;
}
float BenchCoordinate(std::mt19937& random) { return std::uniform_real_distribution<float>(-50.0f, 50.0f)(random); }

struct ParticleBenchSet {
  ParticleSystemAsset* asset = nullptr;
  std::vector<std::unique_ptr<ParticleSystemInstance>> instances;
  BenchParticleNode node;

  ParticleBenchSet() {
    StartBenchEntityRegistries();
    RegisterSceneGraphTypes();
    RegisterAssetType();
    RegisterParticleTypes();
    asset = CastToParticleSystemAsset(ParticleSystemAsset::s_type->CreateInstance(0));
    for (int t = 0; t < kBenchTypes; ++t) asset->AddType()->SetMaxParticles(kBenchParticles + 1);
    std::mt19937 random(7);
    for (int i = 0; i < kBenchInstances; ++i) {
      instances.emplace_back(new ParticleSystemInstance(&node));
      instances.back()->SetAsset(asset);
      for (ParticleTypeInstance* ring : instances.back()->GetTypeInstances()) Fill(ring, random);
    }
  }
  static void Fill(ParticleTypeInstance* ring, std::mt19937& random) {
    for (int i = 0; i < kBenchParticles; ++i) {
      ParticleRecord* p = ring->Allocate();
      std::memset(p, 0, sizeof(*p));
      for (int k = 0; k < 3; ++k) {
        p->position[k] = BenchCoordinate(random);
        p->velocity[k] = BenchCoordinate(random) * 0.1f;
      }
      p->rotationRate[0] = 1.0f;
      p->lifeLeft = p->lifeTotal = BenchLife(random);
      p->red = p->green = p->blue = 1.0f;
      p->alpha = BenchAlpha(random);
      p->alphaScale = 1.0f;
      p->sizeX = p->sizeY = 0.5f;
    }
  }
  // Brings the dead back and the ring to its full range.
  void Revive() {
    for (auto& instance : instances) {
      for (ParticleTypeInstance* ring : instance->GetTypeInstances()) {
        for (int i = 0; i < kBenchParticles; ++i) {
          if (ring->GetAlive()[i]) continue;
          ring->GetAlive()[i] = 1;
          ring->GetRecords()[i].lifeLeft = ring->GetRecords()[i].lifeTotal;
        }
        ring->SetRange(0, kBenchParticles);
      }
    }
  }
};

ParticleBenchSet& BenchSet() {
  static ParticleBenchSet* set = new ParticleBenchSet();
  return *set;
}

void BM_Particles_FrameJob(benchmark::State& state) {
  ParticleBenchSet& set = BenchSet();
  Scheduler* scheduler = Scheduler::GetInstance();
  scheduler->Stop();
  if (!scheduler->Start(static_cast<int32_t>(state.range(0)))) state.SkipWithError("the scheduler does not start");
  ParticleManager* manager = ParticleManager::GetInstance();
  vec<Entity*> cameras;
  int64_t drawn = 0;
  for (auto _ : state) {
    manager->BeginFrame(cameras, kBenchDt);
    for (auto& instance : set.instances) manager->UpdateInstance(instance.get());
    manager->SubmitJob();
    manager->FinishJob();
    state.PauseTiming();
    drawn = set.instances[0]->GetTypeInstances()[0]->GetLiveCount();
    set.Revive();
    state.ResumeTiming();
  }
  scheduler->Stop();
  state.counters["drawn_of_first"] = static_cast<double>(drawn);
}
BENCHMARK(BM_Particles_FrameJob)->Arg(1)->Arg(5)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The peer's particles: one array per field, every type instance's
// particles one after another.
struct SoaParticles {
  std::vector<float> px, py, pz, vx, vy, vz, rx, ry, rz, rrx, rry, rrz, life, lifeTotal, r, g, b, a, alphaScale,
      sizeX, sizeY;
  std::vector<uint32_t> textureRect, vertexWord;
  std::vector<uint8_t> alive;
  std::vector<ParticleRenderRecord> vertices;

  SoaParticles() {
    const size_t n = static_cast<size_t>(kBenchInstances) * kBenchTypes * kBenchParticles;
    for (auto* field : {&px, &py, &pz, &vx, &vy, &vz, &rx, &ry, &rz, &rrx, &rry, &rrz, &life, &lifeTotal, &r, &g,
                        &b, &a, &alphaScale, &sizeX, &sizeY})
      field->assign(n, 0.0f);
    textureRect.assign(n, 0x00FFFF00u);
    vertexWord.assign(n, 0);
    alive.assign(n, 1);
    vertices.resize(n);
    std::mt19937 random(7);
    for (size_t i = 0; i < n; ++i) {
      px[i] = BenchCoordinate(random);
      py[i] = BenchCoordinate(random);
      pz[i] = BenchCoordinate(random);
      vx[i] = BenchCoordinate(random) * 0.1f;
      vy[i] = BenchCoordinate(random) * 0.1f;
      vz[i] = BenchCoordinate(random) * 0.1f;
      rrx[i] = 1.0f;
      life[i] = lifeTotal[i] = BenchLife(random);
      r[i] = g[i] = b[i] = 1.0f;
      a[i] = BenchAlpha(random);
      alphaScale[i] = 1.0f;
      sizeX[i] = sizeY[i] = 0.5f;
    }
  }
  static uint32_t Byte(float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFFu; }

  // One frame of one type instance's range [from, to); returns the drawn
  // count.
  int Frame(size_t from, size_t to, float dt, float box[6]) {
    for (size_t i = from; i < to; ++i) {
      if (!alive[i]) continue;
      px[i] += dt * vx[i];
      py[i] += dt * vy[i];
      pz[i] += dt * vz[i];
      rx[i] += dt * rrx[i];
      ry[i] += dt * rry[i];
      rz[i] += dt * rrz[i];
      life[i] -= dt;
      if (life[i] <= 0.0f) alive[i] = 0;
    }
    int count = 0;
    ParticleRenderRecord* out = &vertices[from];
    for (size_t i = from; i < to; ++i) {
      if (!alive[i]) continue;
      const float drawnAlpha = a[i] * alphaScale[i];
      if (drawnAlpha < 0.01f) continue;
      box[0] = std::min(box[0], px[i]);
      box[1] = std::min(box[1], py[i]);
      box[2] = std::min(box[2], pz[i]);
      box[3] = std::max(box[3], px[i]);
      box[4] = std::max(box[4], py[i]);
      box[5] = std::max(box[5], pz[i]);
      ParticleRenderRecord& v = out[count++];
      v.position[0] = px[i];
      v.position[1] = py[i];
      v.position[2] = pz[i];
      v.rotation[0] = rx[i];
      v.rotation[1] = ry[i];
      v.rotation[2] = rz[i];
      v.colour = Byte(drawnAlpha) << 24 | Byte(r[i]) << 16 | Byte(g[i]) << 8 | Byte(b[i]);
      v.textureRect = textureRect[i];
      v.sizeX = sizeX[i];
      v.sizeY = sizeY[i];
      v.vertexWord = vertexWord[i];
      v.velocity[0] = vx[i];
      v.velocity[1] = vy[i];
      v.velocity[2] = vz[i];
    }
    return count;
  }
  void Revive() {
    for (size_t i = 0; i < alive.size(); ++i) {
      if (alive[i]) continue;
      alive[i] = 1;
      life[i] = lifeTotal[i];
    }
  }
};

void BM_Particles_PlainSoaLoop(benchmark::State& state) {
  static SoaParticles* soa = new SoaParticles();
  int drawn = 0;
  for (auto _ : state) {
    for (int range = 0; range < kBenchInstances * kBenchTypes; ++range) {
      float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
      const size_t from = static_cast<size_t>(range) * kBenchParticles;
      const int count = soa->Frame(from, from + kBenchParticles, kBenchDt, box);
      if (range == 0) drawn = count;
      benchmark::DoNotOptimize(box);
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    soa->Revive();
    state.ResumeTiming();
  }
  state.counters["drawn_of_first"] = static_cast<double>(drawn);
}
BENCHMARK(BM_Particles_PlainSoaLoop)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_Particles_FrameJob/1", "BM_Particles_PlainSoaLoop"},
                 {"BM_Particles_FrameJob/5", "BM_Particles_PlainSoaLoop"})
