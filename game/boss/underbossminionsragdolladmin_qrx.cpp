// UnderbossMinionsRagdollAdmin (module 140): the boss arena's list of
// character spawners. Asked to, it tells every listed spawner (a spawner
// listed twice, twice) to remove its dead enemies.
#include "game/boss/underbossminionsragdolladmin_qrx.h"

namespace underbossminionsragdolladmin {

using A = UnderbossMinionsRagdollAdmin;

const A::Property<ScriptList<EntityRef>> kSpawnerList{"eSpawnerList:list(entity)", nullptr, nullptr, 3};

struct Root : A::Block<Root> {
  SCRIPT_LOCAL(EntityRef, etempent);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnAddToSpawnerList(EntityRef eNode) { Property(kSpawnerList).PushBack(eNode); }
  void OnFireShockWave(EntityRef) {}
  // The list's length is read again before every step.
  void OnRemoveEnemies(EntityRef eCharacterRoot) {
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_.Get() < Property(kSpawnerList).Size();
         _forinlistvarindex0_ = _forinlistvarindex0_.Get() + 1) {
      etempent = Property(kSpawnerList)[_forinlistvarindex0_.Get()].Get();
      HANDLER_SEND(etempent.Get(), kRemoveEnemies, eCharacterRoot);
    }
  }
};

}  // namespace underbossminionsragdolladmin

Script* RegisterUnderbossMinionsRagdollAdminScript(int moduleIndex) {
  using namespace underbossminionsragdolladmin;
  return RegisterScriptModule<UnderbossMinionsRagdollAdmin>(
      ScriptModuleHeader("UnderbossMinionsRagdollAdmin", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnAddToSpawnerList>(kAddToSpawnerList),
          On<&Root::OnFireShockWave>(kFireShockWave),
          On<&Root::OnRemoveEnemies>(kRemoveEnemies),
      });
}
