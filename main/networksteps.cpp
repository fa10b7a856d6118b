/*
 * Ties the network manager's life to the engine: it is created through its script type, updated in
 * the frame once started, and deleted as an entity at shutdown. The update and the shutdown both
 * accept that there may be no manager.
 */
#include "main/networksteps.h"

#include "kernel/network/networkmanager.h"
#include "kernel/script/entity/entitytype.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

void CreateNetworkManager(VelmarEngineClass&) {
  // An existing manager is kept; without the script type none is made and start-up goes on.
  if (NetworkManager::GetInstance() || !NetworkManager::s_type) return;
  NetworkManager::s_type->CreateInstance(0);
}

void DestroyNetworkManager(VelmarEngineClass&) {
  if (NetworkManager* manager = NetworkManager::GetInstance()) DeleteEntity(manager);
}

FrameStageResult UpdateNetworkManager(VelmarEngineClass&) {
  NetworkManager* manager = NetworkManager::GetInstance();
  if (manager && manager->IsStarted()) manager->Update();
  return FRAME_GO_ON;
}

}  // namespace

void RegisterNetworkSteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"network manager", STARTUP_NETWORK_MANAGER, SHUTDOWN_NETWORK, CreateNetworkManager, DestroyNetworkManager},
  };
  static FunctionFrameStage stages[] = {
      {"network update", FRAME_NETWORK_UPDATE, UpdateNetworkManager},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
  for (FunctionFrameStage& stage : stages) engine.AddFrameStage(&stage);
}
