#pragma once
// The doubles CharacterRoot's tests run against: recording strict doubles of
// the modules the root talks to (each names the issue that writes it), the
// libraries it calls (GameStateLib; AILib, GameEventLib and SpeakLib are the written ones) and a
// fragment service that builds a fragment's nodes from a recipe. The
// character body is the written one (CharacterPhysics, CharacterVisual and
// the animation controllers, AnimationCtrlVG, animationctrldoubles.h); the
// behaviour handler and the game-event control are the written ones (a test
// reads the handler's state; what reaches the control is logged), and so is
// the speech controller (SpeakCtrl: what reaches it is logged). Every
// double message a test does not answer through Answer<T> leaves the
// sender's result as it was; every one, and every message the written body
// receives, is logged as "<receiver>: <message>(<arguments>)".
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "tests/support/animationctrldoubles.h"

class Entity;
class GameModuleKit;
class SceneFragments;

namespace characterrootdoubles {

// The messages the doubles received, in order.
std::vector<std::string>& Log();
// Called with every line the doubles log, as it is logged (ClearAll clears it).
std::function<void(const std::string&)>& RecordHook();
// The log lines whose message name is one of names (all when empty).
std::vector<std::string> LogOf(const std::vector<std::string>& names);
// Answers, by "<receiver name>.<message name>(<arguments>)" for one call's
// arguments, as the log writes them, else by "<receiver name>.<message name>"
// (AnswerFor looks them up).
template <typename T>
std::map<std::string, T>& Answers() {
  static std::map<std::string, T> answers;
  return answers;
}
// The answer in answers for key with these arguments, else for key alone;
// null when there is neither. Every recording double looks its answers up
// through this.
template <typename T>
const T* AnswerFor(const std::map<std::string, T>& answers, const std::string& key, const std::string& arguments) {
  auto found = answers.find(key + "(" + arguments + ")");
  if (found == answers.end()) found = answers.find(key);
  return found == answers.end() ? nullptr : &found->second;
}
// The damage records the recording CharacterRoot took, in order.
struct DamageRecord {
  std::string receiver;
  std::string inflictor;
  int32_t pose = 0;
  float damage = 0.0f;
  float stun = 0.0f;
  Vector pushSpeed;
  float pushTime = 0.0f;
  Vector dir;
  Vector pos;
  int32_t id = 0;
  bool rage = false;
  bool ignoreWeapon = false;
};
std::vector<DamageRecord>& Damages();
// The lists the CombatOrchestrator double appends for command_get_attackers
// and command_get_faction, as Answers are keyed (AnswerFor).
std::map<std::string, std::vector<Entity*>>& ListAnswers();
void ClearAll();

// Registers every double at its module index, strict; the WorldLib,
// Character and BoneAttacher doubles of the kit; the written character body
// (UseWrittenCharacterBody); the written brain, perception, AI world and
// group manager (UseWrittenAI). With logicUnderTest the written
// CharacterRootLogic runs and a recording CharacterRoot (with a
// CharacterDebug double; the written EnemyDef) stands beside it.
void UseDoubles(GameModuleKit& kit, bool logicUnderTest = false);
// The written character body (UseDoubles adds it): CharacterPhysics (171,
// with the engine's physics node types), CharacterVisual (151) and
// AnimationCtrlVG (388), every message they receive logged as a double's
// (LogDeliveriesTo). Before Start.
void UseWrittenCharacterBody(GameModuleKit& kit);
// Logs every message delivered to the entities of these script types (or
// types derived from them) from elsewhere into Log(), as it arrives, before
// the handler runs: "<receiver>: <message>(<arguments>)"
// (ScriptKit::TapDeliveries; what they send one another is left out, as a
// recording double of each would not have seen it).
void LogDeliveriesTo(GameModuleKit& kit, const std::vector<std::string>& scriptNames);
// The same for written modules that stand where doubles stood, beside that
// tap and whatever it names (ScriptKit::WatchDeliveries; for the kit's life):
// UseDoubles logs the game-event control (GameEventCtrl) and the effect
// controller (EffectCtrl; the written EffectsLib stands beside it) so, UseTriggerDoubles
// the trigger actions (TriggerActionBase and the types derived from it) and
// the collision conditions. The
// runtime's life-cycle messages are left out, as the doubles took none.
void LogDeliveriesToWritten(GameModuleKit& kit, const std::vector<std::string>& scriptNames);
// The part of UseDoubles that the animation events and the sweep add
// (UseDoubles calls it); what reaches the written boss HUD's bar
// (SpriteBar) and the written boss phase behaviour (UnderbossPhase1) from
// elsewhere is logged too.
void UseAnimationEventDoubles(GameModuleKit& kit, bool logicUnderTest);
// The written Perception's flags at their ids (no name hash gives them):
// m_tIsPrimaryAttacker and m_tIsWayfindTargetReachable (both false until
// written). Set them with SetPerceptionFlag.
const uint32_t kPerceptionIsPrimaryAttackerId = 0x13cf489eu;
const uint32_t kPerceptionIsWayfindTargetReachableId = 0x8e196315u;
void SetPerceptionFlag(Entity* perception, uint32_t id, bool value);
// The game-AI neighbours UseDoubles does not add, strict: the use triggers
// (UseUseTriggerDoubles, TriggerUse answers command_is_used). UseDoubles
// holds CombatOrchestrator (126: m_nEngagementDist #2, _iPrevFrameCounter #3, _iFrameCounter #4,
// "max 2ndary runners" #5 default 6, every request of the enemy AI)
// and WorldLib (24: g_ePhysicsWorld #0,
// g_eAIWorld #1, g_eCombatOrchestrator #2, the game clock #8). Before Start.
void UseGameAIDoubles(GameModuleKit& kit);
// The boss fight's phase-four props: what reaches the written flamethrower
// (FlameThrower), platform box, grab points and moving platform is logged.
// Before Start.
void UseBossPhaseFourDoubles(GameModuleKit& kit);
// The module index the UnderbossBluntWeapon test type (a WeaponBase) takes.
const int kUnderbossBluntWeaponIndex = 250;
// What footsteps and the stun grenade need beside UseDoubles: the written
// CollisionEffectCtrl and SoundEffectType, their deliveries logged as the
// doubles' are; a ragdoll "RagdollDouble" (property "actors",
// GetActorIndexFromPivotIndex), "SurfaceDouble" nodes (physicsType,
// pivotSheet, collisionMask) and a sound definition "SoundDouble" (logs
// command_sounddef_PlayPivot and _PlayPos) at the indices of test tools the
// game tests never reach. Before Start.
const int kRagdollDoubleIndex = 243;
const int kSurfaceDoubleIndex = 249;
const int kSoundDoubleIndex = 247;
void UseFootstepDoubles(GameModuleKit& kit);
// The written PlayerHUD (301) and ComboBuildupHud (75) for the player
// controller's tests: what reaches them from elsewhere is logged as a
// double's line, a chain by its items ("combohud:
// command_visualize_combo_buildup([11,4])"). Before Start.
void UseWrittenPlayerHud(GameModuleKit& kit);
// A recording stand-in for the written TriggerUse (331: m_iusetype, m_tallowincombat true) and a
// recording stand-in for the written TriggerConditionVisibility (253: its
// use type first; the player controller's tests keep it for isolation), answering
// command_can_be_used, command_can_show_use_ui and
// command_is_visibility_trigger_allowed through Answers<bool>. Before Start.
void UseUseTriggerDoubles(GameModuleKit& kit);
// The triggers CharacterGroup builds its combat zone of and CharacterSpawner
// tells about erased bodies (UseDoubles does not add them) are written: what
// reaches TriggerActionBase and TriggerConditionCollision is logged
// (LogDeliveriesToWritten). Before Start.
void UseTriggerDoubles(GameModuleKit& kit);

// A fragment's recipe: nodes made by the kit (script name, base, node name,
// index of the parent in the recipe or -1 for the fragment node), then
// setup with the made nodes.
struct FragmentNodeRecipe {
  const char* script;  // null: a native node of type base
  const char* base;
  const char* name;
  int parent;
};
struct FragmentRecipe {
  std::vector<FragmentNodeRecipe> nodes;
  std::function<void(const std::vector<Entity*>&)> setup;
};
// The fragment service (SetSceneFragments) while it lives: fragments by
// path, applied as their recipes say; a capture copies a node with its
// property values.
class FragmentsDouble {
public:
  explicit FragmentsDouble(GameModuleKit& kit);
  ~FragmentsDouble();
  void Add(const std::string& path, FragmentRecipe recipe);
  // How many times the fragment was applied.
  int Applied(const std::string& path) const;

private:
  class Service;
  std::unique_ptr<Service> m_service;
  SceneFragments* m_previous;
};

}  // namespace characterrootdoubles
