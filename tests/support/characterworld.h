#pragma once
// What the character tests and benchmarks reach the kit's entities with:
// entities made in the scene, their properties by name; and the world every
// character stands in (MakeCharacterWorld).
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/scriptkit.h"

class KitAccess {
public:
  virtual ~KitAccess() = default;

  ScriptKit& Kit() { return GameKit().Kit(); }
  // An entity of script below parent (the kit's scene when null).
  Entity* Make(const char* script, const char* name, const char* base = "Node", Node* parent = nullptr) {
    return GameKit().Make(script, name, base, parent ? parent : static_cast<Node*>(GameKit().Scene()));
  }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }
  void Set(Entity* e, const char* name, Entity* value) { Kit().SetPropertyValue(e, name, EntityRef(value)); }
  template <typename T>
  T Get(Entity* e, const char* name) {
    return Kit().Property<T>(e, name);
  }
  Entity* Ref(Entity* e, const char* name) { return Get<EntityRef>(e, name).Get(); }

  // The script update control "updates", started, the written game-event
  // control "events", started (it enters itself in GameEventLib), and the
  // controls the library doubles of characterrootdoubles.h hand out:
  // GroupManager "groups" (AILib), CharacterLodCtrl "lod" (CharacterLib) and
  // CombatOrchestrator "orchestrator" (WorldLib).
  // The update control is returned.
  Entity* MakeCharacterWorld() {
    Entity* updates = Make("ScriptUpdateCtrl", "updates");
    Kit().Send(updates, "initialize_local");
    GameKit().MakeGameEventCtrl("events");
    Set(GameKit().Library(27), "g_eGroupManager", Make("GroupManager", "groups"));
    Set(GameKit().Library(26), "g_eCharacterLodCtrl", Make("CharacterLodCtrl", "lod"));
    Set(GameKit().Library(24), "g_eCombatOrchestrator", Make("CombatOrchestrator", "orchestrator"));
    return updates;
  }

protected:
  virtual GameModuleKit& GameKit() = 0;
};
