#pragma once
// The doubles kit for game modules: the one place later game issues extend.
//
// GameModuleKit runs written game modules the way the engine registers them
// (struct types, the baked module table, library entities)
// over a ScriptKit, with a real SceneNode as the scene root, and adds:
//   - test libraries at a library's module index (OverrideModule, before
//     Start), as ProjectLib's tests replace the libraries it reaches;
//   - strict doubles: test script types registered under a module's name
//     (RegisterStrictDouble); a message delivered to an entity of a double
//     that no handler of it takes fails the test, naming the double, the
//     message and the issue that replaces the double;
//   - the stepper: Step(realSeconds) moves the frame clock's deltas
//     ("timepassed", "realtimepassed") by the scene's timeMultiplier,
//     WorldLib's game clock (g_nGameTimeSinceStart) and real clock
//     (g_nRealTimeSinceStart), of the written library or of its double, in
//     place of the master scene controller (unless the test runs it:
//     LeaveWorldClocksToMasterSceneCtrl), and runs ScriptKit::Step
//     with the scene's script-update handler in place;
//   - a seed per test (Seed), the platform id that "getplatformid" answers
//     (SetPlatformId: EDITOR 0, PC 1, X360 2, PS3 3) and configuration values
//     (SetConfig).
// The doubles every game issue shares live in tests/support/gamedoubles.h,
// one home per double kind; a test's own doubles live beside the test. The
// registration checker is tests/support/registrationcheck.h.
//
// Each double names the issue that replaces it with the written module
// (the `replacedBy` text); when that module lands, its tests move to it and
// the double goes.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/runtime/authoring.h"
#include "tests/support/scriptkit.h"

class Annotator;
class ScopedTempDir;
class BuiltinModule;
class Gfx;
class Node;
class PlatformWin32;

class GameModuleKit {
public:
  GameModuleKit();
  ~GameModuleKit();
  GameModuleKit(const GameModuleKit&) = delete;
  GameModuleKit& operator=(const GameModuleKit&) = delete;

  // --- Before Start.
  // Registers registration in place of the module at moduleIndex (a test
  // library or a double of a module that is not written yet).
  void OverrideModule(int moduleIndex, ModuleRegistration registration);
  // The same for a strict double (a test script type under the module's name
  // at its index); replacedBy names the issue that writes the module.
  void OverrideWithStrictDouble(int moduleIndex, ModuleRegistration registration, const char* replacedBy);
  // Takes back an override of an earlier Use...: the written module registers there.
  void UseWrittenModule(int moduleIndex);
  // The WorldLib double at module 24 (gamedoubles.h) in place of the written
  // library, for tests that read what it records (calls, low violence, the
  // contact-sound volume); Step moves its clocks as the written library's.
  void UseWorldLibDouble();
  // The native Character node double (gamedoubles.h), for modules on that base.
  void UseCharacterNodeDouble();
  // The collision-node Character double (gamedoubles.h), for modules that
  // find characters through the scene's masked queries; not with
  // UseCharacterNodeDouble (the two share the type name).
  void UseCollisionCharacterNodeDouble();
  // The native BoneAttacher node double (gamedoubles.h).
  void UseBoneAttacherDouble();
  // The engine's input node types (GamepadNode, KeyboardNode, MouseNode,
  // PlatformNode, ...) and the builtin value "platform", for modules that
  // make and ask device nodes.
  void UseInputNodes();
  // The real physics types (actors, rigid bodies, character controllers,
  // joints, articulated bodies) and the collision volume nodes
  // (CollisionCapsuleNode, ...), for modules on those bases.
  void UsePhysicsNodeTypes();
  // The collision volume nodes alone (CollisionSphereNode, ...), for script
  // types on those bases whose physics parts are doubles.
  void UseCollisionVolumeNodeTypes();
  // The engine's MockupBox node type, for script types on that base.
  void UseMockupBoxType();
  // The real Character node type with the animation layer, slot and blend
  // source types (in place of the Character double).
  void UseCharacterNodeType();
  // The animation layer, slot and blend source types alone (beside the
  // Character double), for controllers that play clips on a node of the test.
  void UseAnimationNodeTypes();
  // The engine's Annotator node type, for test script types on that base
  // that record what modules draw.
  void UseAnnotatorType();
  // The engine's program-wide Annotator, set up on the current graphics
  // device (made here when none exists), and the builtin value "annotate"
  // that names it: what modules draw is read from ProgramAnnotator()'s
  // GetPrimitives().
  void UseProgramAnnotator();
  Annotator* ProgramAnnotator() const;
  // A graphics device of 64 x 64 pixels while none exists (the kit deletes
  // it), for modules on nodes that need one (a movie player's textures).
  void UseGraphicsDevice();
  // The solid arrows on the program annotator, in the order drawn (a shaft
  // and a head each): tail and tip from their placement, the colour, the
  // diameter and the real-clock expiry.
  struct DrawnArrow {
    std::string channel;
    Vector tail;
    Vector tip;
    Vector colour;
    float diameter = 0.0f;
    // The real-clock time (the script runtime's) until which it is shown.
    float realTimeExpiry = 0.0f;
  };
  std::vector<DrawnArrow> DrawnArrows() const;
  // The real AI middleware node types (AIBrainNode, AIWorldNode, ...), for
  // doubles on those bases.
  void UseAINodeTypes();
  // The written master scene controller advances WorldLib's clocks itself:
  // Step leaves them to it.
  void LeaveWorldClocksToMasterSceneCtrl() { m_clocksByMaster = true; }
  // The native PhysicsWorld node double (gamedoubles.h).
  void UsePhysicsWorldDouble();
  // The native SoundSystemNode double that records listener placements
  // (gamedoubles.h).
  void UseSoundSystemNodeDouble();
  // The engine's sound node types: SoundSystemNode (in place of its double),
  // SoundGroup, SoundSlot, SoundController, SoundEffectNode,
  // SoundStreamPlayer and their kin, for the audio modules and their users.
  // The nodes work without a sound system; a test that listens to the mix
  // starts one of its own (a KernelSoundSystem pumped by hand).
  void UseSoundNodes();
  // The native bases of the effect scripts: the engine's ParticleSystemSlot,
  // DecalManager and GFXEffect node types, and the asset kinds Texture (with
  // TextureSheet) and ModelRes over the "Asset" base, so that script types
  // on them resolve their bases.
  void UseEffectNodeTypes();
  // A native node type the test registered before Start, unregistered when
  // the kit closes, after the scripts (script types on its base go first)
  // and before the runtime (e.g. the engine's SoundSystemNode type).
  void UnregisterWhenClosing(void (*unregister)()) { m_unregisterWhenClosing.push_back(unregister); }
  // The engine's PhysicsWorld node type in place of the double (before
  // Start), for scripts on that base that set up the physics scene.
  void UseRealPhysicsWorld();
  // Registers the baked modules (written and overrides), resolves the
  // handles and makes the library entities.
  bool Start();

  // --- Strict doubles. Registers module M under its header and records its
  // script as strict; replacedBy names the issue that writes the module.
  template <typename M>
  Script* RegisterStrictDouble(const ScriptModuleHeader& header, const char* replacedBy,
                               std::initializer_list<ScriptMemberEntry> members,
                               std::initializer_list<ScriptEnumEntry> enumerations = {}) {
    Script* script = RegisterScriptModule<M>(header, members, enumerations);
    MarkStrict(script, replacedBy);
    return script;
  }
  void MarkStrict(Script* script, const char* replacedBy);
  // Messages a strict double may receive without a handler (the runtime's
  // own life-cycle messages are always allowed).
  void AllowUnhandled(const char* signature);
  // The failures recorded so far ("<double> got <message> (replaced by ...)").
  const std::vector<std::string>& GetStrictFailures() const { return m_strictFailures; }
  // Whether failures are also reported to gtest (on by default; a test of
  // the kit itself switches it off to look at them).
  void SetReportStrictFailures(bool report) { m_reportStrict = report; }

  // --- Editor-only builtins, which do nothing in the game: the kit records
  // each call of editor_selectnode(entity,truth) as "<name> true|false".
  static std::vector<std::string>& EditorSelections();
  // The editor's selection that "editor_getselectednode(integer):entity" and
  // "editor_numselectednodes:integer" answer (the builtin module's test
  // seam); none (the default) clears it.
  void SetEditorSelection(std::initializer_list<Entity*> nodes);
  // And, in order, each editor action made as "action <entity> <handler>
  // <action> <caption>" (CreateEditorAction) and each hotkey bound as
  // "hotkey <action> <key> true|false true|false" (CreateHotkeyBinding, which
  // answers false).
  static std::vector<std::string>& EditorCalls();

  // --- Entities (below parent when one is given; the kit deletes them).
  Entity* Make(const char* script, const char* name, const char* base = "Node", Node* parent = nullptr);
  Entity* MakeNode(const char* type, const char* name, Node* parent = nullptr);
  Entity* Library(int moduleIndex) const;
  // Deletes what the kit made so far, last first (before the services they
  // hold go: an asset kit, a texture service).
  void DeleteMade();
  // Starts the state registered at memberIndex of the entity's script, the
  // root block kept, as a handler's transfer into it would (its entry runs
  // now, up to its first wait): for the states nothing in the game enters.
  // False when the member is not a state of the script.
  bool StartState(Entity* entity, int memberIndex);
  // The cells of an argument or local of the running block `block` on the
  // entity's task, by its script name (the first of that name, or the later
  // one occurrence counts from 0); null when the block does not run. Its
  // value, the kind's default when the block does not run.
  ValueCell* BlockLocalCells(Entity* entity, int block, const char* name, int occurrence = 0);
  template <typename T>
  T BlockLocal(Entity* entity, int block, const char* name, int occurrence = 0) {
    const ValueCell* cells = BlockLocalCells(entity, block, name, occurrence);
    return cells ? CellTraits<T>::Read(cells) : T();
  }
  // The written game-event control (GameEventCtrl, module 37), started: its
  // initialize_local enters it in GameEventLib, where senders and listeners
  // find it.
  Entity* MakeGameEventCtrl(const char* name = "events");
  // What the control holds once it has flushed: "<event> <listener name>"
  // for the listeners of each event, in the order of its entries, then
  // "all <listener name>" for the listeners of every event ("null" for one
  // that is gone).
  std::vector<std::string> GameEventRegistrations(Entity* control);
  SceneNode* Scene() const { return m_scene; }
  ScriptKit& Kit() { return *m_kit; }

  // --- Time.
  void SetTimeMultiplier(float multiplier);
  float GetTimeMultiplier() const;
  // One frame of realSeconds.
  void Step(float realSeconds);
  void StepFrames(int count, float realSeconds);

  // --- Seed, platform and configuration. Every kit starts seeded with
  // kDefaultSeed.
  static constexpr uint32_t kDefaultSeed = 1;
  void Seed(uint32_t seed);
  void SetPlatformId(int32_t platformId);
  void SetConfig(const char* key, const char* value);
  // Turns on the platform's low-violence flag, which the builtin
  // "IsLowViolence" answers; as on the platform, it stays on.
  void SetLowViolence();

  // --- The written session log. StartSessionLog (after Start) makes the
  // current folder a temporary one the kit owns, with "SessionLogs/" in it,
  // turns logging on ("profile_name" "kit", "use_session_log" "true") and
  // starts a SessionLogCtrl, which SessionLogLib then holds.
  // SessionLogRecords reads its file back: the record lines after "<Log>"
  // and "SessionStart", each without its Time attribute
  // ("<Block Id=\"7\" />").
  Entity* StartSessionLog(const char* name = "sessionLog");
  std::vector<std::string> SessionLogRecords() const;

private:
  static void OnMessage(void* context, const RecordedMessage& message);
  std::string MessageName(uint32_t id) const;

  ScriptKit* m_kit;
  BuiltinModule* m_builtins;
  SceneNode* m_scene;
  std::unique_ptr<PlatformWin32> m_platform;
  std::vector<int> m_overrides;
  std::map<int, std::string> m_strictOverrides;
  // Counted references: a test or a script may delete what the kit made.
  std::vector<EntityRef> m_made;
  std::map<const Script*, std::string> m_strict;
  std::vector<uint32_t> m_allowed;
  std::vector<std::string> m_strictFailures;
  bool m_reportStrict = true;
  bool m_worldLib = false;
  bool m_characterNode = false;
  bool m_collisionCharacterNode = false;
  bool m_boneAttacher = false;
  bool m_inputNodes = false;
  bool m_annotator = false;
  bool m_programAnnotator = false;
  Gfx* m_ownGfx = nullptr;
  bool m_physicsNodes = false;
  bool m_collisionVolumes = false;
  bool m_mockupBox = false;
  bool m_realCharacter = false;
  bool m_aiNodes = false;
  bool m_physicsWorld = false;
  bool m_soundSystemNode = false;
  bool m_soundNodes = false;
  bool m_effectNodes = false;
  std::vector<void (*)()> m_unregisterWhenClosing;
  bool m_realPhysicsWorld = false;
  bool m_started = false;
  bool m_clocksByMaster = false;
  bool m_animationNodes = false;
  // Last: removed after the entities (the logger closes its file as it goes).
  std::unique_ptr<ScopedTempDir> m_sessionLogDir;
};
