/*
 * Builds an engine world for one test, runs game modules in it and tears it down again. The
 * constructor registers the scene graph types and builtins and makes a scene root; the Use...
 * calls then register further types and set flags, Start registers the modules and makes the
 * library entities, and Step drives frames. The destructor reads the same flags to undo what was
 * registered, since types, module overrides, the frame clock and the configuration live in
 * process-wide state that the next test would inherit. Delivered messages pass through OnMessage,
 * which turns those a strict double leaves unhandled into test failures.
 */
#include "tests/support/gamekit.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <dirent.h>
#include <regex>

#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/assets/asset.h"
#include "kernel/assets/book/sheet.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_charactercontroller.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_nocollision.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_physicsworld.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_trigger.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/effects/decalmanager.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/sound/soundnodes.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "kernel/scenegraph/sound/subtitleslot.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/configsystem.h"
#include "tests/support/assetkit.h"
#include "tests/support/gamedoubles.h"

namespace {
// Stands in for the builtin's handler: args[0] is the entity and args[1] the truth value, so
// selecting an entity named "door" records "door true". A null or unnamed entity is recorded as
// "null".
void RecordEditorSelection(BuiltinModule*, ValueCell* args) {
  const Entity* node = static_cast<const Entity*>(GetCellPointer(args));
  GameModuleKit::EditorSelections().push_back(std::string(node && node->GetName() ? node->GetName() : "null") +
                                              (GetCellInt(args + 1) ? " true" : " false"));
}
}  // namespace

void GameModuleKit::SetEditorSelection(std::initializer_list<Entity*> nodes) {
  // The elements of an initializer_list are const, so the vector supplies the writable array that
  // is passed on. An empty list gives size 0.
  std::vector<Entity*> selected(nodes);
  m_builtins->SetEditorSelectionForTesting(selected.data(), static_cast<int>(selected.size()));
}

std::vector<std::string>& GameModuleKit::EditorSelections() {
  // Static because the builtin handler is a plain function with no kit to reach. The list outlives
  // each kit, so the constructor empties it.
  static std::vector<std::string> selections;
  return selections;
}

// The order matters: the scene graph types must exist before the scene root is created from one of
// them, and the builtin module before its handler is replaced and its random sequence seeded.
GameModuleKit::GameModuleKit() : m_kit(new ScriptKit()), m_builtins(nullptr), m_scene(nullptr) {
  RegisterSceneGraphTypes();
  m_builtins = RegisterBuiltinModule();
  RegisterSceneGraphBuiltins(m_builtins);
  EditorSelections().clear();
  m_builtins->ReplaceBuiltinHandler("editor_selectnode(entity,truth)", &RecordEditorSelection);
  m_scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
  GetFrameClock() = FrameClock();
  // Every test starts from the same random sequence unless it seeds its own.
  Seed(kDefaultSeed);
  m_kit->SetMessageHook(&GameModuleKit::OnMessage, this);
}

GameModuleKit::~GameModuleKit() {
  // Unhooked first, so that messages sent while entities are being deleted can't reach OnMessage
  // and count as strict failures.
  m_kit->SetMessageHook(nullptr, nullptr);
  // Overrides sit in a table outside the kit; a null registration gives each index back to the
  // written module for the next test.
  for (int index : m_overrides) OverrideModuleRegistration(index, nullptr);
  DeleteMade();
  if (m_programAnnotator) Annotator::Shutdown();
  // The scene root goes after the entities in m_made, which may be parented below it, and before
  // the scripts shut down.
  DeleteEntity(m_scene);
  ShutdownScripts();
  // Script types on the Character base went with the scripts.
  if (m_characterNode) UnregisterCharacterNodeDouble();
  if (m_collisionCharacterNode) UnregisterCollisionCharacterNodeDouble();
  if (m_boneAttacher) UnregisterBoneAttacherDouble();
  // Native types are unregistered only from here on, after ShutdownScripts, because script types
  // may use them as bases.
  if (m_inputNodes) UnregisterInputNodeTypes();
  if (m_annotator) UnregisterAnnotatorType();
  // Mock-up boxes made while the kit's device lived keep their meshes in the
  // shared pool: they go with the device.
  if (m_ownGfx && m_mockupBox) MockupBox::DestroyMeshPool();
  // Null when the kit found an existing device, so a device made by someone else is left alone.
  delete m_ownGfx;
  if (m_realCharacter) {
    UnregisterCharacterType();
    UnregisterAnimBlendSourceType();
    UnregisterAnimSlotType();
    UnregisterAnimLayerType();
  }
  if (m_animationNodes) {
    UnregisterAnimBlendSourceType();
    UnregisterAnimSlotType();
    UnregisterAnimLayerType();
  }
  // The AI zone types derive from the collision volume types: they go first.
  if (m_aiNodes) UnregisterAINodeTypes();
  if (m_mockupBox) UnregisterMockupBoxType();
  if (m_collisionVolumes) UnregisterCollisionVolumeNodeTypes();
  if (m_physicsNodes) {
    // UsePhysicsNodeTypes takes over the collision volume types and clears m_collisionVolumes, so
    // they are unregistered here and not by the check above as well.
    UnregisterCollisionVolumeNodeTypes();
    Physics::UnregisterCharacterControllerType();
    Physics::UnregisterArticulatedBodyType();
    Physics::UnregisterJointTypes();
    Physics::UnregisterNoCollisionType();
    Physics::UnregisterTriggerType();
    Physics::UnregisterRigidBodyType();
    Physics::UnregisterActorType();
  }
  if (m_physicsWorld) UnregisterPhysicsWorldDouble();
  if (m_soundSystemNode) UnregisterSoundSystemNodeDouble();
  if (m_soundNodes) {
    UnregisterSoundNodeTypes();
    UnregisterSoundSystemNodeType();
    UnregisterSubtitleSlotType();
  }
  // These run in the order they were added, not in reverse, so a test with a derived type and its
  // base must add the derived one first.
  for (void (*unregister)() : m_unregisterWhenClosing) unregister();
  if (m_effectNodes) {
    UnregisterGFXEffectType();
    UnregisterDecalManagerType();
    UnregisterParticleSystemSlotType();
    ModelRes::Unregister();
    Texture::Unregister();
    TextureSheet::Unregister();
    Sheet::Unregister();
    UnregisterAssetType();
    // Put back once the Asset type is gone, matching the true set by UseEffectNodeTypes.
    AssetKit::SetAssetTypeKeptElsewhere(false);
  }
  if (m_realPhysicsWorld) Physics::UnregisterPhysicsWorldType();
  if (EntityRegistry* registry = EntityRegistry::GetInstance()) {
    // The generated folder is not in m_made, so DeleteMade misses it. It has to go while the scene
    // graph types are still registered.
    if (Entity* folder = registry->GetEngineGeneratedFolder()) DeleteEntity(folder);
  }
  DestroyBuiltinModule();
  UnregisterSceneGraphTypes();
  // Drops the values given to SetConfig, so they don't carry over into the next test.
  ConfigSystem::DestroyInstance();
  m_platform.reset();
  GetFrameClock() = FrameClock();
  delete m_kit;
}

void GameModuleKit::OverrideModule(int moduleIndex, ModuleRegistration registration) {
  OverrideModuleRegistration(moduleIndex, registration);
  // Remembered for the destructor. Listing an index twice does no harm, as clearing an override
  // again leaves it cleared.
  m_overrides.push_back(moduleIndex);
}

void GameModuleKit::OverrideWithStrictDouble(int moduleIndex, ModuleRegistration registration,
                                             const char* replacedBy) {
  OverrideModule(moduleIndex, registration);
  // Keyed by index because the module has no Script before Start; Start looks the script up and
  // marks it strict.
  m_strictOverrides[moduleIndex] = replacedBy ? replacedBy : "?";
}

void GameModuleKit::UseWrittenModule(int moduleIndex) {
  OverrideModuleRegistration(moduleIndex, nullptr);
  // Without this, Start would mark the written module's script as strict and report messages it
  // leaves unhandled.
  m_strictOverrides.erase(moduleIndex);
}

void GameModuleKit::UseCharacterNodeDouble() {
  // Both doubles use the same type name, so the one requested first stays and the later request
  // does nothing.
  if (m_collisionCharacterNode) return;
  m_characterNode = RegisterCharacterNodeDouble() != nullptr;
}

void GameModuleKit::UseCollisionCharacterNodeDouble() {
  if (m_characterNode) return;
  m_collisionCharacterNode = RegisterCollisionCharacterNodeDouble() != nullptr;
}

void GameModuleKit::UseBoneAttacherDouble() { m_boneAttacher = RegisterBoneAttacherDouble() != nullptr; }

void GameModuleKit::UseInputNodes() {
  // A repeated call must not register the types and builtins twice.
  if (m_inputNodes) return;
  RegisterInputNodeTypes();
  RegisterInputNodeBuiltins(m_builtins);
  m_inputNodes = true;
}

void GameModuleKit::UsePhysicsNodeTypes() {
  if (m_physicsNodes) return;
  Physics::RegisterActorType();
  Physics::RegisterRigidBodyType();
  Physics::RegisterTriggerType();
  Physics::RegisterNoCollisionType();
  Physics::RegisterJointTypes();
  Physics::RegisterArticulatedBodyType();
  Physics::RegisterCharacterControllerType();
  // The volume types may already be there from UseCollisionVolumeNodeTypes; they are registered
  // once, whichever call came first.
  if (!m_collisionVolumes) RegisterCollisionVolumeNodeTypes();
  m_collisionVolumes = false;  // unregistered with the physics types
  Physics::RegisterPhysicsBuiltins(m_builtins);
  m_physicsNodes = true;
}
void GameModuleKit::UseCollisionVolumeNodeTypes() {
  // Either flag means the volume types are already registered, and exactly one of the two blocks
  // in the destructor removes them.
  if (m_physicsNodes || m_collisionVolumes) return;
  RegisterCollisionVolumeNodeTypes();
  m_collisionVolumes = true;
}
void GameModuleKit::UseMockupBoxType() {
  if (!m_mockupBox) m_mockupBox = RegisterMockupBoxType() != nullptr;
}
void GameModuleKit::UseCharacterNodeType() {
  if (m_realCharacter) return;
  RegisterAnimLayerType();
  RegisterAnimSlotType();
  RegisterAnimBlendSourceType();
  m_realCharacter = RegisterCharacterType() != nullptr;
}
void GameModuleKit::UseAnimationNodeTypes() {
  // UseCharacterNodeType registers the same three animation types, so after it there is nothing to
  // add.
  if (m_realCharacter || m_animationNodes) return;
  RegisterAnimLayerType();
  RegisterAnimSlotType();
  m_animationNodes = RegisterAnimBlendSourceType() != nullptr;
}
void GameModuleKit::UseAnnotatorType() { m_annotator = RegisterAnnotatorType() != nullptr; }
void GameModuleKit::UseProgramAnnotator() {
  UseAnnotatorType();
  // The annotator is set up on a graphics device, so one must exist before Setup. m_ownGfx is set
  // only when the kit made it, which marks it for deletion in the destructor.
  if (!Gfx::GetInstance()) m_ownGfx = CreateGfx(64, 64, 64, 64, 0);
  m_programAnnotator = Annotator::Setup();
  RegisterAnnotatorBuiltins(m_builtins);
}
void GameModuleKit::UseGraphicsDevice() {
  if (!Gfx::GetInstance()) m_ownGfx = CreateGfx(64, 64, 64, 64, 0);
}
Annotator* GameModuleKit::ProgramAnnotator() const { return Annotator::GetProgramAnnotator(); }
// Rebuilds arrows from the annotator's primitives. It relies on each shaft cylinder coming before
// its head cone: a cylinder is held until the next cone completes the arrow, and other shapes are
// skipped. Without a program annotator the result is empty.
std::vector<GameModuleKit::DrawnArrow> GameModuleKit::DrawnArrows() const {
  std::vector<DrawnArrow> arrows;
  Annotator* annotator = ProgramAnnotator();
  if (!annotator) return arrows;
  const Annotator::AnnotationCylinder* shaft = nullptr;
  for (Annotator::AnnotationPrimitive* p : annotator->GetPrimitives()) {
    if (auto* cylinder = dynamic_cast<const Annotator::AnnotationCylinder*>(p)) {
      // A second cylinder before a cone replaces the first, so a cylinder drawn on its own yields
      // no arrow.
      shaft = cylinder;
      continue;
    }
    auto* head = dynamic_cast<const Annotator::AnnotationCone*>(p);
    if (!head) continue;
    // Both shapes stand along their local y axis, centred on their position.
    const Vector dir = head->GetOrientation().GetNormalized().Rotate(Vector(0, 1, 0));
    const Vector headAt = head->GetPosition().GetVector();
    DrawnArrow arrow;
    arrow.channel = head->GetChannel().CStr();
    // Positions are centres, so the ends lie half a height away along dir. With dir (0,1,0), a
    // shaft of height 4 centred at y 2 and a head of height 1 centred at y 4.5 give the tail at y
    // 0 and the tip at y 5.
    arrow.tip = headAt + dir * (head->GetHeight() / 2);
    // A cone with no shaft before it still counts as an arrow, reaching only from the base of the
    // cone to its tip.
    arrow.tail = shaft ? shaft->GetPosition().GetVector() - dir * (shaft->GetHeight() / 2)
                       : headAt - dir * (head->GetHeight() / 2);
    arrow.colour = Vector(head->GetColour()[0], head->GetColour()[1], head->GetColour()[2]);
    // Taken as a third of the head's diameter, not read from the shaft: a head 0.3 wide reports
    // 0.1.
    arrow.diameter = head->GetDiameter() / 3.0f;
    arrow.realTimeExpiry = head->GetRealTimeExpiry();
    arrows.push_back(arrow);
    // Keeps a later cone without its own cylinder from borrowing this shaft.
    shaft = nullptr;
  }
  return arrows;
}
void GameModuleKit::UseAINodeTypes() {
  if (!m_aiNodes) RegisterAINodeTypes();
  m_aiNodes = true;
}

void GameModuleKit::UsePhysicsWorldDouble() { m_physicsWorld = RegisterPhysicsWorldDouble() != nullptr; }
void GameModuleKit::UseSoundSystemNodeDouble() {
  // The double and the real sound nodes exclude each other; whichever is requested first stays,
  // and the other call returns without a word.
  if (m_soundNodes) return;
  m_soundSystemNode = RegisterSoundSystemNodeDouble() != nullptr;
}
void GameModuleKit::UseSoundNodes() {
  if (m_soundNodes || m_soundSystemNode) return;
  RegisterSubtitleSlotType();
  RegisterSoundSystemNodeType();
  RegisterSoundNodeTypes();
  m_soundNodes = true;
}
void GameModuleKit::UseEffectNodeTypes() {
  // The destructor undoes this as one group, so the types must be registered only once.
  if (m_effectNodes) return;
  RegisterParticleSystemSlotType();
  RegisterDecalManagerType();
  RegisterGFXEffectType();
  RegisterAssetType();
  Texture::Register();
  ModelRes::Register();
  AssetKit::SetAssetTypeKeptElsewhere(true);
  m_effectNodes = true;
}
void GameModuleKit::UseRealPhysicsWorld() {
  // The double leaves before the engine's type registers, and its flag is cleared so that the
  // destructor doesn't unregister it a second time.
  if (m_physicsWorld) UnregisterPhysicsWorldDouble();
  m_physicsWorld = false;
  m_realPhysicsWorld = Physics::RegisterPhysicsWorldType() != nullptr;
}

void GameModuleKit::UseWorldLibDouble() {
  OverrideModule(kWorldLibModuleIndex, &RegisterWorldLibDouble);
  m_worldLib = true;
}

// Each step builds on the one before: modules register once the struct types and data type handles
// are there, handles are taken from registered modules, and library entities come last. Overrides
// and Use... calls therefore belong before it. The result tells whether the module at index 0 has
// a script.
bool GameModuleKit::Start() {
  CreateScriptStructTypes();
  ResolveDataTypeHandles();
  RegisterBakedModules();
  TakeScriptHandles();
  CreateLibraryEntities();
  ResolveLibraryEntities();
  if (m_worldLib) MarkStrict(GetScriptHandle(kWorldLibModuleIndex), worldlibdouble::kReplacedBy);
  // Marked only now, since the handles stay empty until TakeScriptHandles. MarkStrict skips an
  // index that has no script.
  for (const auto& strict : m_strictOverrides) MarkStrict(GetScriptHandle(strict.first), strict.second.c_str());
  m_started = true;
  return GetScriptHandle(0) != nullptr;
}

void GameModuleKit::MarkStrict(Script* script, const char* replacedBy) {
  // Marking a script again replaces its text. A null script is never stored, which OnMessage
  // relies on.
  if (script) m_strict[script] = replacedBy ? replacedBy : "?";
}

// Kept as an id, the form in which OnMessage compares messages. The allowance holds for every
// strict double of the kit, not for a single one.
void GameModuleKit::AllowUnhandled(const char* signature) { m_allowed.push_back(ScriptMessageId(signature)); }

std::string GameModuleKit::MessageName(uint32_t id) const {
  if (MessageType* type = FindMessageType(id)) return type->GetKeyText().CStr();
  char text[16];
  // An unknown id is shown as eight hex digits, so 42 becomes "0x0000002A"; with the terminator
  // that takes 11 of the 16 bytes.
  std::snprintf(text, sizeof(text), "0x%08X", id);
  return text;
}

// Called by the ScriptKit with the kit as context. A failure needs an unhandled message, a
// receiver whose script is marked strict, and an id that is neither construct, destruct nor
// allowed.
void GameModuleKit::OnMessage(void* context, const RecordedMessage& message) {
  GameModuleKit* self = static_cast<GameModuleKit*>(context);
  if (message.handled || !message.receiver || !message.receiver->GetType()) return;
  const Script* script = message.receiver->GetType()->GetScript();
  // A receiver whose type has no script looks up null, finds nothing and is ignored.
  auto strict = self->m_strict.find(script);
  if (strict == self->m_strict.end()) return;
  if (message.messageId == GetScriptConstructMessageId() || message.messageId == GetScriptDestructMessageId()) return;
  if (std::find(self->m_allowed.begin(), self->m_allowed.end(), message.messageId) != self->m_allowed.end()) return;
  const std::string failure = std::string(script->GetName().CStr()) + " got the unexpected message " +
                              self->MessageName(message.messageId) + " (replaced by " + strict->second + ")";
  // Recorded even when reporting is off, so a test can read the failure through GetStrictFailures.
  self->m_strictFailures.push_back(failure);
  if (self->m_reportStrict) ADD_FAILURE() << failure;
}

Entity* GameModuleKit::Make(const char* script, const char* name, const char* base, Node* parent) {
  Entity* entity = m_kit->CreateEntity(script, base);
  if (!entity) return nullptr;
  // Registered for deletion before anything else happens to the entity. Since m_made is deleted
  // last first, an entity made under an earlier one goes before its parent.
  m_made.push_back(EntityRef(entity));
  entity->SetName(name);
  // An entity that is not a node keeps no parent, and the parent argument is then ignored
  // silently.
  if (Node* node = CastToNodeClass(entity); node && parent) node->SetParent(parent);
  return entity;
}

Entity* GameModuleKit::MakeGameEventCtrl(const char* name) {
  Entity* control = Make("GameEventCtrl", name);
  if (control) m_kit->Send(control, "initialize_local");
  return control;
}

std::vector<std::string> GameModuleKit::GameEventRegistrations(Entity* control) {
  // Registrations are read only after a flush, so that those still pending in the control are in
  // its lists.
  m_kit->Send(control, "command_flush");
  const auto named = [](const EntityRef& e) { return std::string(e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"); };
  std::vector<std::string> lines;
  const ScriptList<int32_t> events = m_kit->Property<ScriptList<int32_t>>(control, "lEventIds");
  const ScriptList<ScriptList<EntityRef>> lists = m_kit->Property<ScriptList<ScriptList<EntityRef>>>(control, "lEventListeners");
  // The two lists run in parallel: entry j of the second holds the listeners of event j. The
  // shorter one sets the limit. Event 12 with listeners "door" and "lamp" gives "12 door" and "12
  // lamp".
  for (int32_t j = 0; j < events.Size() && j < lists.Size(); ++j) {
    const ScriptList<EntityRef> listeners = lists[j].Get();
    for (int32_t l = 0; l < listeners.Size(); ++l) lines.push_back(std::to_string(events[j].Get()) + " " + named(listeners[l].Get()));
  }
  const ScriptList<EntityRef> all = m_kit->Property<ScriptList<EntityRef>>(control, "lAllEventListeners");
  for (int32_t w = 0; w < all.Size(); ++w) lines.push_back("all " + named(all[w].Get()));
  return lines;
}

// The counterpart of Make for native types: no script is involved, but naming, parenting and
// deletion work the same way.
Entity* GameModuleKit::MakeNode(const char* type, const char* name, Node* parent) {
  Entity* entity = m_kit->CreateNativeEntity(type);
  if (!entity) return nullptr;
  m_made.push_back(EntityRef(entity));
  entity->SetName(name);
  if (Node* node = CastToNodeClass(entity); node && parent) node->SetParent(parent);
  return entity;
}

Entity* GameModuleKit::Library(int moduleIndex) const { return GetLibraryEntitySlot(moduleIndex); }

void GameModuleKit::DeleteMade() {
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
    // The reference is empty when a test, a script or an earlier deletion in this loop already
    // removed the entity.
    if (Entity* entity = it->Get()) m_kit->DeleteEntity(entity);
  }
  // Lets a test call this early; the destructor's own call then finds only what was made since.
  m_made.clear();
}

void GameModuleKit::SetTimeMultiplier(float multiplier) {
  if (m_scene) m_scene->SetTimeMultiplier(multiplier);
}

float GameModuleKit::GetTimeMultiplier() const { return m_scene ? m_scene->GetTimeMultiplier() : 1.0f; }

void GameModuleKit::Step(float realSeconds) {
  const float multiplier = GetTimeMultiplier();
  FrameClock& clock = GetFrameClock();
  clock.realDelta = realSeconds;
  // With a multiplier of 0.5, a step of 0.1 seconds moves real time by 0.1 and scaled time by
  // 0.05. The multiplier is read once, so a script changing it during the step affects the next
  // frame.
  clock.scaledDelta = realSeconds * multiplier;
  clock.realTime += clock.realDelta;
  clock.scaledTime += clock.scaledDelta;
  clock.UseRealtime(false);
  // Unless a test runs the master scene controller, the kit advances
  // WorldLib's game and real clocks in its place, on the written library or
  // its double.
  if (!m_clocksByMaster) AdvanceWorldLibClocks(clock.scaledDelta, clock.realDelta);
  // Fetched from the scene on every step, so a handler that changed since the last frame is picked
  // up.
  m_kit->SetScriptUpdateHandler(m_scene ? m_scene->GetScriptUpdateHandler() : nullptr);
  m_kit->Step(realSeconds, multiplier);
  // Raised after the scripts have run, so during a step they see the count of frames already
  // finished.
  ++clock.realFrameCount;
}

void GameModuleKit::StepFrames(int count, float realSeconds) {
  for (int i = 0; i < count; ++i) Step(realSeconds);
}

void GameModuleKit::Seed(uint32_t seed) {
  // Reseeding in the middle of a test restarts the builtin random sequence from that seed.
  if (m_builtins) m_builtins->ReseedRandom(seed);
}

void GameModuleKit::SetPlatformId(int32_t platformId) {
  // Made on first need and shared with SetLowViolence, so the two can be called in either order
  // and keep each other's setting. A kit that calls neither makes no platform.
  if (!m_platform) m_platform.reset(new PlatformWin32("Velmar", PlatformWin32::kRunWindowed, 0, nullptr, 102));
  m_platform->SetTargetPlatform(platformId);
}

void GameModuleKit::SetLowViolence() {
  if (!m_platform) m_platform.reset(new PlatformWin32("Velmar", PlatformWin32::kRunWindowed, 0, nullptr, 102));
  m_platform->SetLowViolence(true);
}

void GameModuleKit::SetConfig(const char* key, const char* value) { ConfigSystem::GetInstance()->Set(key, value); }

Entity* GameModuleKit::StartSessionLog(const char* name) {
  // The folder and the configuration must be in place before the control gets its initialize
  // messages, because the log is set up from them.
  m_sessionLogDir.reset(new ScopedTempDir());
  mkdir("SessionLogs", 0755);
  SetConfig("profile_name", "kit");
  SetConfig("use_session_log", "true");
  Entity* log = Make("SessionLogCtrl", name);
  if (!log) return nullptr;
  // Local initialization comes before external, the order in which the control expects to be
  // started.
  m_kit->Send(log, "initialize_local");
  m_kit->Send(log, "initialize_external");
  return log;
}

std::vector<std::string> GameModuleKit::SessionLogRecords() const {
  std::vector<std::string> records;
  // Without StartSessionLog there is no folder of the kit's own to read, so the result is empty.
  if (!m_sessionLogDir) return records;
  std::string text;
  if (DIR* dir = opendir("SessionLogs")) {
    while (dirent* entry = readdir(dir)) {
      // Names starting with a dot, including "." and "..", are skipped. Each file read replaces
      // the text before it, so this counts on the folder holding a single log.
      if (entry->d_name[0] != '.') text = m_sessionLogDir->ReadFile(std::string("SessionLogs/") + entry->d_name);
    }
    closedir(dir);
  }
  // Times differ from run to run and would break comparisons. Removing the leading space too turns
  // <Block Id="7" Time="12:30:05" /> into <Block Id="7" />.
  static const std::regex kTime(" Time=\"[0-9:]*\"");
  size_t start = 0;
  // Only lines ended by a newline are taken; text after the last newline is left out.
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    // The 13 characters compared are exactly "<SessionStart", so the line is dropped whatever
    // attributes follow.
    if (line == "<Log>" || line.compare(0, 13, "<SessionStart") == 0) continue;
    records.push_back(std::regex_replace(line, kTime, ""));
  }
  return records;
}
