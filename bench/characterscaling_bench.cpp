// What the engine's frame costs as the characters multiply: the sample's
// level with 1, 5, 10, 20 and 50 enemies fighting the hero, the whole engine
// on the repository's sample data (the game modules, the AI middleware,
// physics, animation sampling and skinning, the script runtime), stepped on
// the fixed 17 ms frame clock, timed after a warm-up; one thread (the job
// scheduler stopped: every job runs where it is submitted) and with the
// scheduler's five workers.
//
// "Without drawing": the frame runs every stage as the engine's loop does,
// but the scene's render stage gives way to its work that is not drawing:
// the frame counters, the cloth and rigid physics steps started and taken,
// the characters' skinning (their matrices and skinning jobs) and bounds.
// Nothing is prepared for drawing and nothing is drawn (the device records
// nothing either).
//
// The enemies: the sample's own enemy and the enemies added beside it, each
// a character root of the bikers' type in a character group of its own,
// made before the scene starts to play exactly as the sample's writer makes
// its enemy, on a grid in front of the AI floor's wall, all within the
// bikers' sight of the hero; the spawner is switched off so that the count
// stays.
//
// Beside each count, the same level with the game modules' frames of those
// enemies replaced by a plain C++ loop doing the same physics and animation
// work (see PlainEnemies below): what the scripts add is the difference.
//
// The engine ends its process when its loop ends, so every measurement is a
// child process of this program; it prints its figures on one line, which
// the parent reads. The benchmark's time is the mean wall time of a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>
// Under callgrind the child's timed frames are a dump of their own (the
// counts start afresh with them).
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VELMAR_TIMED_FRAMES_BEGIN() CALLGRIND_ZERO_STATS
#define VELMAR_TIMED_FRAMES_END() CALLGRIND_DUMP_STATS_AT("timed frames")
#else
#define VELMAR_TIMED_FRAMES_BEGIN()
#define VELMAR_TIMED_FRAMES_END()
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_charactercontroller.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/samplenodemaker.h"
#include "kernel/script/runtime/task.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/win32/blockingmodehandler_pc.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"
#include "libs/multithreading/scheduler.h"
#include "main/enginestep.h"
#include "main/enginesteps.h"
#include "main/runswitches.h"
#include "main/velmarengine.h"
#include "platform/d3d9/d3d9.h"

namespace {

const char kChildSwitch[] = "--character-scaling-child";
const char kResultWord[] = "CHARACTER_SCALING";
// Frames before timing (the intro movie, the characters' start, the enemies
// seeing the hero and closing in) and frames timed.
const int kWarmUpFrames = 420;
const int kDefaultTimedFrames = 300;
const int kSchedulerWorkers = 5;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ------------------------------------------------------------ the child

struct ChildSettings {
  bool plain = false;
  int enemies = 1;
  bool workers = true;
  int timedFrames = kDefaultTimedFrames;
};
ChildSettings g_settings;

Node* MakeNode(const char* type, const char* name, Node* parent, const Vector& position) {
  DataType* found = ResolveDataType(type);
  if (!found || found->GetKind() != DATATYPE_ENTITY) return nullptr;
  Node* node = CastToNodeClass(static_cast<EntityType*>(found)->CreateInstance(0));
  if (!node) return nullptr;
  node->SetName(name);
  node->SetParent(parent);
  if (PivotNode* pivot = CastToPivotNode(node)) pivot->GetTransform().SetLocalPosition(position, TRANSFORM_POSITION);
  return node;
}

// Where the added enemies stand: rows across the AI floor between the
// sample's enemy and the wall (and two rows nearer the hero), 1.5 m apart,
// filled from the middle outwards; every place within 20 m of the hero.
std::vector<Vector> EnemyPlaces(int count) {
  const float rows[] = {-17.0f, -18.5f, -12.5f, -20.0f, -11.0f};
  std::vector<Vector> places;
  for (float z : rows)
    for (int k = 0; k <= 10; ++k) {
      const int step = (k + 1) / 2 * (k % 2 ? -1 : 1);
      places.push_back(Vector(1.5f * static_cast<float>(step), 0.52f, z));
    }
  if (static_cast<int>(places.size()) > count) places.resize(static_cast<size_t>(count));
  return places;
}

// The sample's characters, found by name among its game objects.
struct SampleLevel {
  Node* objects = nullptr;
  Node* enemy = nullptr;
  Node* spawner = nullptr;
  Node* levelOfDetail = nullptr;
};

SampleLevel FindSampleLevel(SceneNode* root) {
  SampleLevel level;
  level.objects = root ? root->FindByName("game objects") : nullptr;
  level.enemy = level.objects ? level.objects->FindByName("enemy") : nullptr;
  level.spawner = level.objects ? level.objects->FindByName("spawner") : nullptr;
  level.levelOfDetail = level.objects ? level.objects->FindByName("level of detail") : nullptr;
  return level;
}

// The bikers' character type and their aggressive state of mind, as the
// sample gives its enemy.
const int32_t kBikerType = 2;
const int32_t kAggressive = 1;

bool AddScriptedEnemies(const SampleLevel& level, int extra) {
  const std::vector<Vector> places = EnemyPlaces(extra);
  if (static_cast<int>(places.size()) < extra) return false;
  for (int i = 0; i < extra; ++i) {
    char name[48];
    std::snprintf(name, sizeof(name), "enemy group %d", i + 2);
    Node* group = MakeNode("CharacterGroup(Folder)", name, level.objects, Vector(0, 0, 0));
    std::snprintf(name, sizeof(name), "enemy %d", i + 2);
    Node* root = group ? MakeNode("CharacterRoot(PivotNode)", name, group, places[static_cast<size_t>(i)]) : nullptr;
    if (!root || !SetSampleScriptProperty(root, "_iCharacterType", kBikerType) ||
        !SetSampleScriptProperty(root, "m_iStateOfMind", kAggressive))
      return false;
  }
  return true;
}

void Fail(const char* why) {
  std::printf("%s failed: %s\n", kResultWord, why);
  std::fflush(stdout);
  std::exit(1);
}

// ------------------------------------------------------------ the plain loop

// The enemies without their game modules: each a controller capsule (the
// sample's capsule: 1.8 m, 0.6 m wide, a character controller) with the
// thugs' skinned model under it, its animation one layer of blend sources
// over the sample's clips (idle, run, jab), and one C++ loop a frame doing
// for every enemy what its modules' frame asks of physics and animation:
// the heading turned towards the hero and a run at the clips' speed to a
// place about him (the first enemy to the attack distance, the others to
// the engagement distance, spread round him), one controller move with the
// capsule's gravity and masks, the ground ray below the capsule, and the
// clip weights of the state (run while moving, idle or the jab standing; the
// engine advances the clips, samples and skins them as it does the
// scripted characters'). No AI middleware, no messages, no properties.
class PlainEnemies : public FrameStage {
public:
  const char* GetName() const override { return "plain enemies"; }
  // Where the scripts run theirs: in the tick, after the engine's updaters.
  int GetFrameSlot() const override { return FRAME_SCENE_TICK + 1; }

  bool Add(Node* parent, const Vector& feet, int index) {
    char name[48];
    std::snprintf(name, sizeof(name), "plain enemy %d", index + 1);
    CollisionCapsuleNode* capsule =
        static_cast<CollisionCapsuleNode*>(MakeNode("CollisionCapsuleNode", name, parent, feet + Vector(0, kHalfHeight, 0)));
    if (!capsule) return false;
    capsule->SetHeight(2.0f * kHalfHeight);
    capsule->SetWidth(kCapsuleWidth);
    capsule->SetPhysicsType(kControllerPhysics);
    capsule->SetMovementType(kKinematicMovement);
    Character* visual = CastToCharacterNode(MakeNode("Character", "plain visual", capsule, Vector(0, 0, 0)));
    Node* layer = visual ? MakeNode("AnimLayer", "plain layer", visual, Vector(0, 0, 0)) : nullptr;
    if (!layer) return false;
    visual->SetModelResByName(kThugModel);
    Enemy enemy;
    enemy.capsule = capsule;
    enemy.visual = visual;
    enemy.index = index;
    for (int clip = 0; clip < CLIP_COUNT; ++clip) {
      AnimBlendSource* source =
          CastToAnimBlendSource(MakeNode("AnimBlendSource", kClipSlotNames[clip], layer, Vector(0, 0, 0)));
      if (!source) return false;
      source->SetAnimSlotName(kClipSlotNames[clip]);
      source->SetWeight(clip == CLIP_IDLE ? 1.0f : 0.0f);
      source->Play();
      enemy.sources[clip] = source;
    }
    m_enemies.push_back(enemy);
    return true;
  }
  // The clips' slots, once, beside the enemies.
  static bool AddSlots(Node* parent) {
    for (int clip = 0; clip < CLIP_COUNT; ++clip) {
      AnimSlot* slot = CastToAnimSlot(MakeNode("AnimSlot", kClipSlotNames[clip], parent, Vector(0, 0, 0)));
      if (!slot) return false;
      slot->SetTargetAnimName(kClipPaths[clip]);
    }
    return true;
  }
  void SetHero(PivotNode* hero) { m_hero = hero; }
  int Count() const { return static_cast<int>(m_enemies.size()); }

  FrameStageResult Run(VelmarEngineClass&) override {
    const float dt = GetFrameClock().scaledDelta;
    if (!m_hero || dt <= 0.0f) return FRAME_GO_ON;
    Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get();
    const Vector hero = m_hero->GetWorldPos();
    for (Enemy& enemy : m_enemies) Step(enemy, hero, dt, physics);
    return FRAME_GO_ON;
  }

private:
  enum Clip { CLIP_IDLE, CLIP_RUN, CLIP_JAB, CLIP_COUNT };
  static constexpr const char* kClipSlotNames[CLIP_COUNT] = {"plain idle", "plain run", "plain jab"};
  static constexpr const char* kClipPaths[CLIP_COUNT] = {"/anims/idle.animation", "/anims/run.animation",
                                                        "/anims/jab.animation"};
  static constexpr const char* kThugModel = "/models/thug.model";
  static constexpr float kHalfHeight = 0.9f;
  static constexpr float kCapsuleWidth = 0.6f;
  static constexpr int32_t kControllerPhysics = 4;
  static constexpr int32_t kKinematicMovement = 1;
  // The sample's bikers: run speed, turn speed, speed change a second,
  // attack and engagement distances.
  static constexpr float kRunSpeed = 3.5f;
  static constexpr float kTurnSpeed = 8.0f;
  static constexpr float kSpeedChange = 1.0f;
  static constexpr float kAttackDistance = 1.6f;
  static constexpr float kEngagementDistance = 4.0f;
  // What CharacterPhysics hands the controller and its ground ray: the
  // physics simulation's move threshold and rate, the capsule's sharpness
  // and masks, the world's collision groups.
  static constexpr float kMoveThreshold = 0.005f;
  static constexpr float kGravityPerSecond = 0.05f * 60.0f;
  static constexpr int32_t kCollisionMask = 1;
  // The controller meets the world, the characters and the dynamic
  // objects (groups 0, 1, 2 and 5), never the kinematic ragdolls.
  static constexpr int32_t kControllerMask = (1 << 0) | (1 << 1) | (1 << 2) | (1 << 5);
  static constexpr int32_t kGroundRayGroups = 1 + 32;
  static constexpr int32_t kActiveCharacterGroup = 1;
  static constexpr int32_t kKinematicRagdollGroup = 4;

  struct Enemy {
    CollisionCapsuleNode* capsule = nullptr;
    Character* visual = nullptr;
    AnimBlendSource* sources[CLIP_COUNT] = {};
    bool grouped = false;
    float heading = 0.0f;
    float speed = 0.0f;
    int index = 0;
  };

  // Where the enemy stops: the first at the attack distance, the others on
  // the engagement ring, spread by their index.
  static Vector Goal(const Enemy& enemy, const Vector& hero, const Vector& at) {
    if (enemy.index == 0) {
      Vector from = at - hero;
      from.y = 0.0f;
      const float length = from.Length();
      return length > 1e-3f ? hero + from * (kAttackDistance / length) : hero;
    }
    const float angle = 2.399963f * static_cast<float>(enemy.index);  // the golden angle
    return hero + Vector(std::sin(angle), 0.0f, std::cos(angle)) * kEngagementDistance;
  }

  // The collision groups the character modules give their bodies, once the
  // actors exist: the capsule among the active characters, the model's
  // ragdoll among the kinematic ragdolls (which the level's physics
  // simulation keeps apart from the capsules).
  static void SetGroups(Enemy& enemy, Physics::CharacterController* controller) {
    controller->SetCollisionGroup(kActiveCharacterGroup);
    Physics::ArticulatedBody* body = enemy.visual->GetBody();
    for (int a = 0; body && a < body->GetActorCount(); ++a)
      if (Physics::RigidBody* actor = body->GetActor(a)) actor->SetCollisionGroup(kKinematicRagdollGroup);
    enemy.grouped = true;
  }

  void Step(Enemy& enemy, const Vector& hero, float dt, Physics::PhysicsSystem* physics) {
    Physics::CharacterController* controller = Physics::CastToCharacterController(enemy.capsule->GetActor());
    if (!controller) return;
    if (!enemy.grouped) SetGroups(enemy, controller);
    const Vector at = enemy.capsule->GetWorldPos();
    Vector to = Goal(enemy, hero, at) - at;
    to.y = 0.0f;
    const float distance = to.Length();
    const bool moving = distance > 0.1f;
    // Face the hero when standing, the way when moving; turn at most the
    // turn speed.
    Vector face = moving ? to : hero - at;
    face.y = 0.0f;
    if (face.Length() > 1e-3f) {
      const float wanted = std::atan2(face.x, face.z);
      float turn = std::remainder(wanted - enemy.heading, 6.2831853f);
      const float most = kTurnSpeed * dt;
      turn = std::max(-most, std::min(most, turn));
      enemy.heading += turn;
    }
    const float wantedSpeed = moving ? std::min(kRunSpeed, distance / dt) : 0.0f;
    const float change = kSpeedChange * kRunSpeed * dt;
    enemy.speed += std::max(-change, std::min(change, wantedSpeed - enemy.speed));
    const Vector forward(std::sin(enemy.heading), 0.0f, std::cos(enemy.heading));
    const Vector velocity = forward * enemy.speed;
    const Vector displacement = Vector(velocity.x, -kGravityPerSecond, velocity.z) * dt;
    // A turn about y by the heading.
    const Quat orient(0.0f, std::sin(0.5f * enemy.heading), 0.0f, std::cos(0.5f * enemy.heading));
    controller->SetOrientAndMove(orient, displacement, kMoveThreshold, 1.0f, kCollisionMask, 0, kControllerMask);
    // The ground probe below the capsule.
    if (physics) {
      const Vector centre = enemy.capsule->GetWorldPos();
      m_hits.Clear();
      physics->CastRayAll(centre - Vector(0, kCapsuleWidth, 0), centre - Vector(0, kCapsuleWidth + 0.4f, 0), 32, -1,
                          kGroundRayGroups, m_hits, true);
    }
    // The state's clip: run while moving, the jab for the attacker in
    // reach, idle otherwise.
    const Clip clip = enemy.speed > 0.1f ? CLIP_RUN : enemy.index == 0 ? CLIP_JAB : CLIP_IDLE;
    for (int c = 0; c < CLIP_COUNT; ++c) enemy.sources[c]->SetWeight(c == clip ? 1.0f : 0.0f);
  }

  std::vector<Enemy> m_enemies;
  PivotNode* m_hero = nullptr;
  vec<Physics::CastHit> m_hits{vec<Physics::CastHit>::kDefaultCategory, ALLOCATOR_DEFAULT};
};
PlainEnemies g_plainEnemies;

// After the scene loaded (in stop mode): the enemies, then play.
void SetUpLevel(VelmarEngineClass& engine) {
  SceneNode* root = engine.GetSceneRoot();
  const SampleLevel level = FindSampleLevel(root);
  if (!level.objects || !level.enemy || !level.spawner || !level.levelOfDetail)
    Fail("the scene is not the sample's level");
  if (!SetSampleScriptProperty(level.spawner, "_tactive", false)) Fail("the spawner has no _tactive");
  // The level-of-detail control keeps every enemy fully active (its
  // default keeps the nearest 18).
  if (!SetSampleScriptProperty(level.levelOfDetail, "_iMaxEnemyCount", int32_t(g_settings.enemies)))
    Fail("the level-of-detail control has no _iMaxEnemyCount");
  if (g_settings.plain) {
    // The sample's enemy gives way to the plain ones, the first in its place.
    PivotNode* enemy = CastToPivotNode(level.enemy);
    PivotNode* hero = CastToPivotNode(level.objects->FindByName("hero"));
    if (!enemy || !hero) Fail("the sample's enemy or hero is missing");
    const Vector first = enemy->GetWorldPos();
    level.enemy->SetEnabled(false);
    Node* group = MakeNode("Group", "plain enemies", level.objects, Vector(0, 0, 0));
    if (!group || !PlainEnemies::AddSlots(group)) Fail("the plain enemies' clips could not be made");
    std::vector<Vector> places = EnemyPlaces(g_settings.enemies - 1);
    places.insert(places.begin(), first);
    for (int i = 0; i < g_settings.enemies; ++i)
      if (!g_plainEnemies.Add(group, places[static_cast<size_t>(i)], i)) Fail("a plain enemy could not be made");
    g_plainEnemies.SetHero(hero);
  } else if (!AddScriptedEnemies(level, g_settings.enemies - 1)) {
    Fail("the enemies could not be made");
  }
  root->StartPlay();
}

// Right after the scheduler started: for the one-thread runs it stops again,
// so that every job runs on the thread that submits it.
void ChooseThreads(VelmarEngineClass&) {
  if (g_settings.workers) return;
  if (Scheduler* scheduler = Scheduler::GetInstance()) scheduler->Stop();
}

// Sees the stages as they run: keeps the ones after the scene's render,
// which the render's stand-in runs itself, and when each stage starts.
class StageWatch : public EngineStepObserver {
public:
  void OnCreate(const EngineStep&) override {}
  void OnDestroy(const EngineStep&) override {}
  void OnFrameStage(const FrameStage& stage) override {
    const double now = Now();
    if (m_open) m_stageSeconds[m_open->GetName()] += now - m_openedAt;
    m_open = &stage;
    m_openedAt = now;
    if (stage.GetFrameSlot() > FRAME_SCENE_RENDER && !m_afterRenderComplete) {
      bool known = false;
      for (const FrameStage* kept : m_afterRender) known = known || kept == &stage;
      if (!known) m_afterRender.push_back(&stage);
    }
  }
  // The first frame ran every stage: from then on the list is complete.
  void CloseFirstFrame() { m_afterRenderComplete = true; }
  void CloseStage() {
    if (m_open) m_stageSeconds[m_open->GetName()] += Now() - m_openedAt;
    m_open = nullptr;
  }
  const std::vector<const FrameStage*>& AfterRender() const { return m_afterRender; }
  void ResetTimes() { m_stageSeconds.clear(); }
  double StageSeconds(const char* name) const {
    for (const auto& entry : m_stageSeconds)
      if (std::strcmp(entry.first, name) == 0) return entry.second;
    return 0.0;
  }

  void PrintStages(double frames) const {
    for (const auto& entry : m_stageSeconds) std::printf(" [%s] %.1f us;", entry.first, entry.second / frames * 1e6);
  }

private:
  struct NameLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
  };
  const FrameStage* m_open = nullptr;
  double m_openedAt = 0.0;
  std::vector<const FrameStage*> m_afterRender;
  bool m_afterRenderComplete = false;
  std::map<const char*, double, NameLess> m_stageSeconds;
};
StageWatch g_watch;

// The first stage of every frame: when the frame started.
class FrameStart : public FrameStage {
public:
  const char* GetName() const override { return "scaling frame start"; }
  int GetFrameSlot() const override { return 1; }
  FrameStageResult Run(VelmarEngineClass&) override {
    m_start = Now();
    return FRAME_GO_ON;
  }
  double Started() const { return m_start; }

private:
  double m_start = 0.0;
};
FrameStart g_frameStart;

// What the animation runtime had to do at the end of the run, per enemy
// visual (the characters whose model is the thugs'): the layers under it,
// their blend sources and the playing ones among those.
void PrintAnimationWork() {
  int visuals = 0, layers = 0, sources = 0, playing = 0;
  for (Character* character : Character::GetAllCharacters()) {
    const char* model = character->GetModelResName();
    if (!model || !std::strstr(model, "thug")) continue;
    ++visuals;
    for (Node* child = character->GetFirstChild(); child; child = child->GetNextSibling()) {
      AnimLayer* layer = CastToAnimLayer(child);
      if (!layer || layer->IsDisabled()) continue;
      ++layers;
      for (Node* below = layer->GetFirstChild(); below; below = below->GetNextSibling()) {
        AnimBlendSource* source = CastToAnimBlendSource(below);
        if (!source) continue;
        ++sources;
        playing += source->IsPlaying() ? 1 : 0;
      }
    }
  }
  std::printf("%s_WORK visuals %d layers %d sources %d playing %d\n", kResultWord, visuals, layers, sources, playing);
}

// In the scene render's place: the work of the render that is not drawing,
// in the order the render does it, then the stages after the render; it
// measures the frame and ends it.
class TickWithoutDrawing : public FrameStage {
public:
  const char* GetName() const override { return "scene render without drawing"; }
  int GetFrameSlot() const override { return FRAME_SCENE_RENDER - 1; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    const int frame = m_frames++;
    // The first frame renders, so that every later stage is seen; while the
    // intro movie plays (the scene waits for it) the frames render too: a
    // movie advances as it is drawn.
    SceneMovie* movie = GetSceneMovie();
    if (frame == 0 || (frame < kWarmUpFrames && movie && movie->IsActive())) return FRAME_GO_ON;
    g_watch.CloseFirstFrame();
    RenderWithoutDrawing(engine);
    for (const FrameStage* stage : g_watch.AfterRender()) {
      g_watch.OnFrameStage(*stage);
      if (engine.RunFrameStage(const_cast<FrameStage&>(*stage)) == FRAME_QUIT) return FRAME_QUIT;
    }
    g_watch.CloseStage();
    const double seconds = Now() - g_frameStart.Started();
    if (frame == kWarmUpFrames) {
      VELMAR_TIMED_FRAMES_BEGIN();
      g_watch.ResetTimes();
      m_charactersAtStart = static_cast<int>(Character::GetAllCharacters().Count());
    }
    if (frame > kWarmUpFrames) m_frameSeconds.push_back(seconds);
    if (frame < kWarmUpFrames + g_settings.timedFrames) return FRAME_END_EARLY;
    VELMAR_TIMED_FRAMES_END();
    Report();
    return FRAME_QUIT;
  }

private:
  static void RenderWithoutDrawing(VelmarEngineClass&) {
    FrameClock& clock = GetFrameClock();
    ++clock.renderFrameCount;
    SetGameFrameCounter(static_cast<int32_t>(clock.renderFrameCount));
    CharacterRenderPasses* characters = GetCharacterRenderPasses();
    // The pipe starts the physics steps and skins once the cloth is in.
    if (Physics::StartFramePhysics() && characters) characters->SkinAllCharacters();
    Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get();
    if (physics && physics->IsRunning(1)) physics->TakeResults(1);
    if (characters) {
      characters->SkinAllCharacters();
      characters->UpdateAllCharacterBounds();
    }
    WaitForClothJobs();
    MeshBuffer::FinishPendingSkinJobs();
    WaitForClothShadowJobs();
    // The idle work of the frame's presentation (a loading block's steps)
    // and the presentation of a device that records nothing.
    if (Gfx* gfx = Gfx::GetInstance()) gfx->CallShowFrameCallback();
    if (ScenePhysics* scenePhysics = GetScenePhysics()) scenePhysics->StartFramePhysics(clock.realDelta);
    ++clock.realFrameCount;
    SetRealFrameCounter(static_cast<int32_t>(clock.realFrameCount));
  }

  void Report() const {
    std::vector<double> sorted = m_frameSeconds;
    std::sort(sorted.begin(), sorted.end());
    double total = 0.0;
    for (double s : sorted) total += s;
    const double frames = static_cast<double>(sorted.size());
    const double mean = total / frames;
    const double median = sorted[sorted.size() / 2];
    const double worst = sorted.back();
    const double tick = g_watch.StageSeconds("scene tick") / frames;
    const double render = g_watch.StageSeconds(GetName()) / frames;
    const int characters = static_cast<int>(Character::GetAllCharacters().Count());
    std::printf("%s %.9f %.9f %.9f %.9f %.9f %d %d\n", kResultWord, mean, median, worst, tick, render,
                m_charactersAtStart, characters);
    PrintAnimationWork();
    std::printf("%s_STAGES", kResultWord);
    g_watch.PrintStages(frames);
    std::printf("\n");
    std::fflush(stdout);
  }

  int m_frames = 0;
  int m_charactersAtStart = 0;
  std::vector<double> m_frameSeconds;
};
TickWithoutDrawing g_tick;

int RunChild(int argc, char** argv) {
  if (argc < 5) return 2;
  g_settings.plain = std::strcmp(argv[2], "plain") == 0;
  g_settings.enemies = std::atoi(argv[3]);
  g_settings.workers = std::atoi(argv[4]) != 0;
  // A shorter window for profiling runs.
  if (argc > 5) g_settings.timedFrames = std::max(1, std::atoi(argv[5]));
  const std::string data = std::string(VELMAR_SOURCE_DIR) + "/data";
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_TRACE", "0", 0);  // a trace asked for stays
  setenv("VELMAR_HEADLESS", "1", 1);
  setenv("VELMAR_GFX", "record", 1);
  // The stage ends the loop; the limit only guards a stage that never runs.
  setenv("VELMAR_FRAMES", std::to_string(kWarmUpFrames + g_settings.timedFrames + 50).c_str(), 1);
  unsetenv("VELMAR_INPUT");
  unsetenv("VELMAR_SCREENSHOT");
  unsetenv("VELMAR_FRAME_PROFILE");
  unsetenv("VELMAR_AUDIO_WAV");
  // As the executable's entry and the engine entry start a run, with this
  // program's steps and stages added.
  const char* trace = std::getenv("VELMAR_TRACE");
  if (trace && std::strcmp(trace, "1") == 0) SetLogTrace(stderr);
  InitTimer();
  SetProcessStartTime(GetPerformanceCounter());
  RegisterMainThread();
  SetDirectoryNames();
  if (!ApplyRunSwitches()) return 1;
  D3D9Recorder::Get().SetEnabled(false);
  static BlockingModeHandlerPC blockingMode;
  const std::string commandLine = "-projectdir " + data + " -enginedir " + data + " -stopmode";
  static FunctionStep threads("scaling threads", STARTUP_SCHEDULER + 1, SHUTDOWN_NONE, ChooseThreads, nullptr);
  static FunctionStep level("scaling level", STARTUP_SCENE_LOAD + 1, SHUTDOWN_NONE, SetUpLevel, nullptr);
  VelmarEngineClass* engine = new VelmarEngineClass();
  RegisterEngineSteps(*engine);
  engine->AddStep(&threads);
  engine->AddStep(&level);
  engine->AddFrameStage(&g_frameStart);
  engine->AddFrameStage(&g_tick);
  if (g_settings.plain) engine->AddFrameStage(&g_plainEnemies);
  engine->SetStepObserver(&g_watch);
  engine->Init(commandLine.c_str(), 0);
  if (blockingMode.GetNestingCount() > 0) blockingMode.Leave();
  engine->Run();
  delete engine;
  return 0;
}

// ------------------------------------------------------------ the parent

struct ChildResult {
  bool ok = false;
  double mean = 0.0, median = 0.0, worst = 0.0, tick = 0.0, render = 0.0;
  int charactersAtStart = 0, characters = 0;
  std::string failure;
};

ChildResult RunChildProcess(bool plain, int enemies, bool workers) {
  ChildResult result;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) {
    result.failure = "cannot find this program";
    return result;
  }
  self[length] = '\0';
  const std::string command = std::string("'") + self + "' " + kChildSwitch + (plain ? " plain " : " scripted ") +
                              std::to_string(enemies) + (workers ? " 1" : " 0") + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    result.failure = "cannot start the engine run";
    return result;
  }
  char line[512];
  const size_t word = std::strlen(kResultWord);
  while (std::fgets(line, sizeof(line), pipe)) {
    // The figures' line: the word, then a space (the stages' and the work's
    // lines carry the word with a suffix).
    if (std::strncmp(line, kResultWord, word) != 0 || line[word] != ' ') continue;
    result.ok = std::sscanf(line + word, "%lf %lf %lf %lf %lf %d %d", &result.mean, &result.median, &result.worst,
                            &result.tick, &result.render, &result.charactersAtStart, &result.characters) == 7;
    if (!result.ok) result.failure = line + word;
  }
  pclose(pipe);
  if (!result.ok && result.failure.empty()) result.failure = "the engine run printed no result";
  return result;
}

void Measure(benchmark::State& state, bool plain) {
  const int enemies = static_cast<int>(state.range(0));
  const bool workers = state.range(1) != 0;
  ChildResult last;
  for (auto _ : state) {
    last = RunChildProcess(plain, enemies, workers);
    if (!last.ok) {
      state.SkipWithError(last.failure.c_str());
      return;
    }
    state.SetIterationTime(last.mean);
  }
  state.counters["frame_ms"] = last.mean * 1e3;
  state.counters["median_ms"] = last.median * 1e3;
  state.counters["worst_ms"] = last.worst * 1e3;
  state.counters["tick_ms"] = last.tick * 1e3;
  state.counters["skin_phys_ms"] = last.render * 1e3;
  state.counters["per_enemy_us"] = last.mean * 1e6 / enemies;
  state.counters["characters"] = last.characters;
}

void BM_ScriptedFrame(benchmark::State& state) { Measure(state, false); }
void BM_PlainFrame(benchmark::State& state) { Measure(state, true); }

void ScalingArguments(benchmark::internal::Benchmark* b) {
  for (int workers : {0, 1})
    for (int enemies : {1, 5, 10, 20, 50}) b->Args({enemies, workers});
  b->ArgNames({"enemies", "workers"});
}

}  // namespace

BENCHMARK(BM_ScriptedFrame)->Apply(ScalingArguments)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFrame)->Apply(ScalingArguments)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildSwitch) == 0) return RunChild(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
