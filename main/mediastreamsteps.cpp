/*
 * Creates the one media-stream manager at start-up and tears it down at shutdown; an existing
 * manager is kept, and a missing one is accepted.
 */
#include "main/mediastreamsteps.h"

#include "libs/adapter/mediastream/mediastream.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

void CreateMediaStreamManager(VelmarEngineClass&) {
  if (!MediaStreamManager::Get()) new MediaStreamManager();
}

void ShutdownMediaStreams(VelmarEngineClass&) {
  MediaStreamManager* manager = MediaStreamManager::Get();
  if (!manager) return;
  manager->Shutdown();
  // Only after Shutdown, which still works on the live object.
  delete manager;
}

void RegisterMediaStreamSteps(VelmarEngineClass& engine) {
  static FunctionStep step("media streams", STARTUP_MEDIA_STREAMS, SHUTDOWN_KERNEL_SOUND, CreateMediaStreamManager,
                           ShutdownMediaStreams);
  engine.AddStep(&step);
}
