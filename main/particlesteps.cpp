/*
 * Ties the particle manager to the engine's step list and to the scene's frame.
 * RegisterParticleSteps hands the engine its steps for type registration, manager start and stop,
 * and a count log on shutdown. Starting the manager also installs an adapter as the current
 * SceneParticles, which forwards the scene's frame calls to the manager singleton until the stop
 * step puts the earlier one back.
 */
#include "main/particlesteps.h"

#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

// The scene's frame as the particle manager sees it: the render cameras and
// the scaled frame time at the start of the engine update, the job queued
// after it and finished after the script update.
class EngineSceneParticles : public SceneParticles {
public:
  void CollectRenderCameras(const vec<Entity*>& cameras) override {
    ParticleManager::GetInstance()->BeginFrame(cameras, GetFrameClock().scaledDelta);
  }
  void QueueFrameJob() override { ParticleManager::GetInstance()->SubmitJob(); }
  void WaitFrameJob() override { ParticleManager::GetInstance()->FinishJob(); }
};

EngineSceneParticles g_sceneParticles;
// What SetSceneParticles returned at start, kept for the stop step; null again once that has run.
SceneParticles* g_previousSceneParticles = nullptr;

// Every particle system instance's live particles per type, as the run
// leaves them ("[Particles] <asset>: <type> <live> (most <highest>), ...").
void LogParticleCounts(VelmarEngineClass&) {
  ParticleManager* manager = ParticleManager::GetInstance();
  // Waits for any queued job first, so the counts are not read while it may still change them.
  manager->FinishJob();
  for (ParticleSystemInstance* instance : manager->GetInstances()) {
    Str counts;
    for (ParticleTypeInstance* type : instance->GetTypeInstances()) {
      const char* name = type->GetType()->GetName();
      // The separator depends on text already gathered, so the first type gets none: "Smoke 3
      // (most 10), unnamed 0 (most 4)".
      counts += fstr("%s%s %d (most %d)", counts.Length() > 0 ? ", " : "", name && *name ? name : "unnamed",
                     type->GetLiveCount(), type->GetHighestLiveCount());
    }
    const ParticleSystemAsset* asset = instance->GetAsset();
    FormLogLine("[Particles] %s: %s\n", asset ? asset->GetAssetName() : "no asset",
                counts.Length() > 0 ? counts.CStr() : "no types");
  }
}

}  // namespace

void RegisterParticleScriptTypes(VelmarEngineClass&) { RegisterParticleTypes(); }

void StartParticleManager(VelmarEngineClass&) {
  ParticleManager::GetInstance()->Initialize();
  // Installed after Initialize, so no scene call arrives through the adapter before the manager is
  // set up.
  g_previousSceneParticles = SetSceneParticles(&g_sceneParticles);
}

void StopParticleManager(VelmarEngineClass&) {
  ParticleManager* manager = ParticleManager::GetInstance();
  // The job must end before Shutdown tears down what it may be using.
  manager->FinishJob();
  manager->Shutdown();
  // Restores the earlier object only if the adapter is still current; a later replacement stays in
  // place.
  if (GetSceneParticles() == &g_sceneParticles) SetSceneParticles(g_previousSceneParticles);
  g_previousSceneParticles = nullptr;
}

void RegisterParticleSteps(VelmarEngineClass& engine) {
  // Static because the engine receives pointers to these entries, which must outlive this call. A
  // step with no startup or shutdown stage has nullptr for that function.
  static FunctionStep steps[] = {
      {"particle types", STARTUP_TYPE_REGISTRATION, SHUTDOWN_NONE, RegisterParticleScriptTypes, nullptr},
      {"particle manager", STARTUP_PARTICLE_MANAGER, SHUTDOWN_PARTICLE_MANAGER, StartParticleManager,
       StopParticleManager},
      {"particle counts", STARTUP_NONE, SHUTDOWN_PARTICLE_COUNTS, nullptr, LogParticleCounts},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
}
