// The engine run on the repository's sample data on the fixed frame clock
// of 50 ms, where a blow through the character root's damage message kills
// the thug ("enemy") a second into the run, or, in a run of its own, knocks
// him down: his graph's knock-down state hands his body to the ragdoll, he
// falls, lies until his ragdoll rests with room to stand, and the get-up
// hands him back to his animation, standing on his feet. Standing, the
// bodies of his visual's ragdoll (the humanoid's ragdoll parts, as the writer set them up)
// were on his bones; his graph's death state hands his body to the ragdoll,
// which falls and comes to rest on the floor he stood on within 3 s, every
// body above it; the bodies weigh what the ragdoll set-up tool gives them at
// the writer's total mass, and they and the joints between them have its
// dampings and joint limits. One run serves every check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/scriptmessages.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "main/enginestep.h"
#include "main/enginesteps.h"
#include "main/runswitches.h"
#include "main/velmarengine.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplehumanoid.h"
#include "tests/support/samplephysics.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace {

// The blow lands a second after the main menu's activation, which reaches
// the game in frame 15 of the 50 ms clock (the blow landed a second into the
// run while the level's stand-in announced the activation in its first
// frame); the ragdoll is watched 3 s on after a killing blow, 8 s after a
// knock-down.
const int kRagdollActivationFrame = 15;
const int kRagdollDeathFrame = kRagdollActivationFrame + 20;
const int kRagdollRestFrames = 60;
const int kKnockDownWatchFrames = 160;
const float kRagdollFrameSeconds = 0.05f;

// The blow a watch gives: its damage, its pose (DAMAGE_POSE) and how many
// frames the thug is watched after it.
struct RagdollBlow {
  float damage;
  int32_t pose;
  int watchFrames;
};
const RagdollBlow kKillingBlow = {100000.0f, 0, kRagdollRestFrames};
// A knock-down straight from the front, far from killing.
const int32_t kKnockDownUpperStraight = 14;
const RagdollBlow kKnockDownBlow = {1.0f, kKnockDownUpperStraight, kKnockDownWatchFrames};

// An entity property of a script node, by name (null without one).
Entity* RagdollEntityProperty(Entity* entity, const char* name) {
  const int id = GetPropertyId(name);
  if (!entity || id == -1) return nullptr;
  ValueCell cells[kMaxValueCells] = {};
  entity->GetProperty(id, cells);
  return GetCellEntity(cells);
}

// One body of the ragdoll as the results file carries it: its name, mass,
// centre and speed.
struct RagdollBodyMark {
  std::string name;
  float mass = 0.0f;
  Vector centre;
  float speed = 0.0f;
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
};

// One joint of the ragdoll as the results file carries it: its name and
// its swing and twist limit kinds and values (degrees).
struct RagdollJointMark {
  std::string name;
  float swing1Type = -1.0f, swing2Type = -1.0f, twistType = -1.0f;
  float swing1 = 0.0f, swing2 = 0.0f, lowTwist = 0.0f, highTwist = 0.0f;
};

// A truth or number property of a script node, by name (false or 0 without one).
bool RagdollTruthProperty(Entity* entity, const char* name) {
  const int id = GetPropertyId(name);
  if (!entity || id == -1) return false;
  ValueCell cells[kMaxValueCells] = {};
  entity->GetProperty(id, cells);
  return GetCellTruth(cells);
}
float RagdollNumberProperty(Entity* entity, const char* name) {
  const int id = GetPropertyId(name);
  if (!entity || id == -1) return 0.0f;
  ValueCell cells[kMaxValueCells] = {};
  entity->GetProperty(id, cells);
  return GetCellFloat(cells);
}

// Watches the run after the scene tick: at the death frame it notes the
// floor under the thug (his capsule's bottom) and hits him, through the
// character root's damage message, with the blow from the hero; after the
// watch it writes what it saw to the file the variable names: his bodies,
// and frame by frame whether his root was driven by his ragdoll and the
// animation state his logic last heard of.
class RagdollWatchStage : public FrameStage {
public:
  explicit RagdollWatchStage(const RagdollBlow& blow) : m_blow(blow) {}
  const char* GetName() const override { return "ragdoll watch"; }
  int GetFrameSlot() const override { return FRAME_SCENE_TICK + 5; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    ++m_frame;
    SceneNode* scene = engine.GetSceneRoot();
    Node* thug = scene ? scene->FindByName("enemy") : nullptr;
    if (m_frame == kRagdollDeathFrame) Kill(scene, thug);
    if (m_frame > kRagdollDeathFrame && m_frame <= kRagdollDeathFrame + m_blow.watchFrames) {
      Watch(thug);
      NoteFrame(thug);
    }
    if (m_frame == kRagdollDeathFrame + m_blow.watchFrames) WriteResults();
    return FRAME_GO_ON;
  }

private:
  void Kill(SceneNode* scene, Node* thug) {
    Node* hero = scene ? scene->FindByName("hero") : nullptr;
    PivotNode* capsule = thug ? CastToPivotNode(thug->FindByName("MovementPhysics")) : nullptr;
    if (!hero || !capsule) return;
    m_floor = capsule->GetWorldPos().y - 0.5f * kSampleCapsuleHeight;
    // Standing, his ragdoll's bodies follow his bones: the pelvis and head
    // where his animation holds them.
    Watch(thug);
    NoteJoints(thug);
    for (const RagdollBodyMark& mark : m_bodies)
      if (mark.name == "Pelvis" || mark.name == "Head") m_standing[mark.name] = mark.centre.y - m_floor;
    m_lowestPelvis = 1e9f;
    m_fastest = 0.0f;
    m_lastMovingFrame = 0;
    ScriptFunctionLocal<CharacterDamageStruct> blow;
    blow->eInflictor() = EntityRef(hero);
    blow->nDamage() = m_blow.damage;
    blow->iDamagePos() = m_blow.pose;
    blow->vImpactWorldDir() = Vector(0, 0, 1);
    blow->iUniqueAttackId() = 9;
    ValueCell cells[kMaxValueCells] = {};
    CellTraits<CharacterDamageStruct>::Write(cells + 1, blow.Get());
    const char* const signature = "command_give_damage(damStruct:CharacterDamageStruct):truth";
    const int registered = RegisterMessageSignature(signature);
    m_hit = DeliverScriptMessage(hero, thug, registered != -1 ? static_cast<uint32_t>(registered) : ScriptMessageId(signature),
                                 cells);
  }
  void Watch(Node* thug) {
    Entity* visual = RagdollEntityProperty(thug, "m_eCharacterVisual");
    CollisionNode* node = CastToCollisionNode(visual);
    Physics::ArticulatedBody* body = node ? Physics::CastToArticulatedBody(node->GetArticulatedBody()) : nullptr;
    m_bodies.clear();
    for (int i = 0; body && i < body->GetActorCount(); ++i) {
      const Physics::RigidBody* actor = body->GetActor(i);
      Vector4 position;
      Quat orientation;
      if (!actor || !actor->GetSimulatedPosAndOrient(position, orientation)) continue;
      RagdollBodyMark mark;
      mark.name = actor->GetName();
      mark.mass = actor->GetMass();
      mark.centre = Vector(position.x, position.y, position.z);
      const Vector v = actor->GetLinearVelocity();
      mark.speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      mark.linearDamping = actor->GetLinearDamping();
      mark.angularDamping = actor->GetAngularDamping();
      m_bodies.push_back(mark);
    }
    // The pelvis's lowest height so far and the last frame any body moved.
    for (const RagdollBodyMark& mark : m_bodies) {
      if (mark.name == "Pelvis") m_lowestPelvis = std::min(m_lowestPelvis, mark.centre.y);
      if (mark.speed > 0.1f) m_lastMovingFrame = m_frame;
      m_fastest = std::max(m_fastest, mark.speed);
    }
  }
  // The frame's ragdoll mode and state, and his health.
  void NoteFrame(Node* thug) {
    Entity* state = RagdollEntityProperty(RagdollEntityProperty(thug, "m_eLogic"), "m_eCurAnimState");
    Node* stateNode = CastToNodeClass(state);
    m_frames.push_back({RagdollTruthProperty(thug, "_tRagdollDriven"), stateNode ? stateNode->GetName() : "-"});
    m_health = RagdollNumberProperty(thug, "m_nHealth");
    for (const RagdollBodyMark& mark : m_bodies)
      if (mark.name == "Pelvis") m_pelvisHeights.push_back(mark.centre.y);
    PivotNode* capsule = thug ? CastToPivotNode(thug->FindByName("MovementPhysics")) : nullptr;
    m_capsuleBottoms.push_back(capsule ? capsule->GetWorldPos().y - 0.5f * kSampleCapsuleHeight : 0.0f);
  }
  // The joints as his visual's body holds them.
  void NoteJoints(Node* thug) {
    CollisionNode* node = CastToCollisionNode(RagdollEntityProperty(thug, "m_eCharacterVisual"));
    Physics::ArticulatedBody* body = node ? Physics::CastToArticulatedBody(node->GetArticulatedBody()) : nullptr;
    for (int i = 0; body && i < body->GetJointCount(); ++i) {
      const Physics::D6Joint* joint = body->GetJoint(i);
      RagdollJointMark mark;
      mark.name = joint->GetName() ? joint->GetName() : "";
      mark.swing1Type = static_cast<float>(joint->GetSwing1MotionType());
      mark.swing2Type = static_cast<float>(joint->GetSwing2MotionType());
      mark.twistType = static_cast<float>(joint->GetTwistMotionType());
      mark.swing1 = joint->GetLimit(Physics::D6Joint::LIMIT_SWING1).value;
      mark.swing2 = joint->GetLimit(Physics::D6Joint::LIMIT_SWING2).value;
      mark.lowTwist = joint->GetLimit(Physics::D6Joint::LIMIT_LOW_TWIST).value;
      mark.highTwist = joint->GetLimit(Physics::D6Joint::LIMIT_HIGH_TWIST).value;
      m_joints.push_back(mark);
    }
  }
  void WriteResults() const {
    const char* path = std::getenv("VELMAR_SAMPLE_RAGDOLL_RESULTS");
    FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file) return;
    std::fprintf(file, "HIT %d\nFLOOR %.4f\nLOWESTPELVIS %.4f\nFASTEST %.4f\nRESTFRAMES %d\n", m_hit ? 1 : 0, m_floor, m_lowestPelvis, m_fastest, m_lastMovingFrame - kRagdollDeathFrame);
    for (const auto& standing : m_standing) std::fprintf(file, "STANDING%s %.4f\n", standing.first.c_str(), standing.second);
    std::fprintf(file, "HEALTH %.4f\n", m_health);
    for (size_t i = 0; i < m_frames.size(); ++i)
      std::fprintf(file, "FRAME %d %.4f %.4f|%s\n", m_frames[i].ragdoll ? 1 : 0, i < m_pelvisHeights.size() ? m_pelvisHeights[i] : 0.0f,
                   i < m_capsuleBottoms.size() ? m_capsuleBottoms[i] : 0.0f, m_frames[i].state.c_str());
    for (const RagdollBodyMark& mark : m_bodies)
      std::fprintf(file, "BODY %s|%.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", mark.name.c_str(), mark.mass, mark.centre.x,
                   mark.centre.y, mark.centre.z, mark.speed, mark.linearDamping, mark.angularDamping);
    for (const RagdollJointMark& j : m_joints)
      std::fprintf(file, "JOINT %s|%.0f %.0f %.0f %.4f %.4f %.4f %.4f\n", j.name.c_str(), j.swing1Type, j.swing2Type,
                   j.twistType, j.swing1, j.swing2, j.lowTwist, j.highTwist);
    std::fclose(file);
  }

  struct FrameMark {
    bool ragdoll;
    std::string state;
  };
  RagdollBlow m_blow;
  std::vector<FrameMark> m_frames;
  std::vector<float> m_pelvisHeights;
  std::vector<float> m_capsuleBottoms;
  float m_health = 0.0f;
  int m_frame = 0;
  bool m_hit = false;
  float m_floor = 0.0f;
  float m_lowestPelvis = 1e9f;
  int m_lastMovingFrame = 0;
  float m_fastest = 0.0f;
  std::vector<RagdollBodyMark> m_bodies;
  std::vector<RagdollJointMark> m_joints;
  std::map<std::string, float> m_standing;
};

// Adds the watch to the engine's frame stages when the engine starts.
class RagdollWatchStep : public EngineStep {
public:
  explicit RagdollWatchStep(const RagdollBlow& blow) : m_stage(blow) {}
  const char* GetName() const override { return "ragdoll watch"; }
  int GetStartupSlot() const override { return STARTUP_SCENE_LOAD + 1; }
  void Create(VelmarEngineClass& engine) override { engine.AddFrameStage(&m_stage); }

private:
  RagdollWatchStage m_stage;
};

void RunSampleWithRagdollWatch(const RagdollBlow& blow) {
  if (!ApplyRunSwitches()) return;
  D3D9Recorder::Get().SetEnabled(false);
  const std::string data = TestDataPath() + "/../../data";
  VelmarEngineClass* engine = new VelmarEngineClass();
  RegisterEngineSteps(*engine);
  RagdollWatchStep watch(blow);
  engine->AddStep(&watch);
  // The level scene, which plays the first level from the start.
  engine->Init(("-projectdir " + data + "/level -enginedir " + data).c_str(), 0);
  engine->Run();
  delete engine;
}

// What the watch wrote: its keyed numbers, its bodies by name and its
// frames after the blow.
struct RagdollFrame {
  bool ragdoll = false;
  float pelvis = 0.0f;
  float capsuleBottom = 0.0f;
  std::string state;
};
struct RagdollResults {
  std::vector<RagdollFrame> frames;
  std::map<std::string, float> numbers;
  std::map<std::string, RagdollBodyMark> bodies;
  std::map<std::string, RagdollJointMark> joints;
};

RagdollResults RunTheSampleAndHitTheThug(const RagdollBlow& blow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  // The death test's child runs this body again: it keeps the parent's path.
  setenv("VELMAR_SAMPLE_RAGDOLL_RESULTS", (dir.Path() + "/ragdoll.txt").c_str(), 0);
  const std::string path = std::getenv("VELMAR_SAMPLE_RAGDOLL_RESULTS");
  setenv("VELMAR_FRAMES", std::to_string(kRagdollDeathFrame + blow.watchFrames + 2).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "50", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/idle.input").c_str(), 1);
  EXPECT_EXIT(RunSampleWithRagdollWatch(blow), ::testing::ExitedWithCode(0), "");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SAMPLE_RAGDOLL_RESULTS"})
    unsetenv(variable);
  RagdollResults results;
  FILE* file = std::fopen(path.c_str(), "rb");
  char line[512];
  while (file && std::fgets(line, sizeof(line), file)) {
    std::string text(line);
    if (text.compare(0, 5, "BODY ") == 0) {
      const size_t bar = text.find('|');
      RagdollBodyMark mark;
      mark.name = text.substr(5, bar - 5);
      std::istringstream values(text.substr(bar + 1));
      values >> mark.mass >> mark.centre.x >> mark.centre.y >> mark.centre.z >> mark.speed >> mark.linearDamping >>
          mark.angularDamping;
      results.bodies[mark.name] = mark;
    } else if (text.compare(0, 6, "FRAME ") == 0) {
      const size_t bar = text.find('|');
      RagdollFrame frame;
      int ragdoll = 0;
      std::istringstream values(text.substr(6, bar - 6));
      values >> ragdoll >> frame.pelvis >> frame.capsuleBottom;
      frame.ragdoll = ragdoll != 0;
      frame.state = text.substr(bar + 1);
      while (!frame.state.empty() && (frame.state.back() == '\n' || frame.state.back() == '\r')) frame.state.pop_back();
      results.frames.push_back(frame);
    } else if (text.compare(0, 6, "JOINT ") == 0) {
      const size_t bar = text.find('|');
      RagdollJointMark j;
      j.name = text.substr(6, bar - 6);
      std::istringstream values(text.substr(bar + 1));
      values >> j.swing1Type >> j.swing2Type >> j.twistType >> j.swing1 >> j.swing2 >> j.lowTwist >> j.highTwist;
      results.joints[j.name] = j;
    } else {
      std::istringstream values(text);
      std::string key;
      float value = 0.0f;
      values >> key >> value;
      results.numbers[key] = value;
    }
  }
  if (file) std::fclose(file);
  return results;
}

// The ragdoll set-up tool's share of the total mass for a bone (its split:
// upper body 5/8, of it head and trunk 4/5, ...), by the bone's name without
// its side.
float RagdollSetupShare(const std::string& bone) {
  const std::string part = bone.size() > 2 && bone[1] == ' ' ? bone.substr(2) : bone;
  const std::map<std::string, float> shares = {
      {"Pelvis", 3.0f / 28},   {"Spine", 3.0f / 28},    {"Spine1", 3.0f / 28}, {"Spine2", 3.0f / 112},
      {"Neck", 3.0f / 112},    {"Head", 1.0f / 14},     {"Clavicle", 3.0f / 112}, {"UpperArm", 1.0f / 32},
      {"Forearm", 3.0f / 128}, {"Hand", 1.0f / 128},    {"Thigh", 15.0f / 128}, {"Calf", 27.0f / 512},
      {"Foot", 9.0f / 512}};
  const auto found = shares.find(part);
  return found == shares.end() ? -1.0f : found->second;
}

TEST(SampleRagdollDeathTest, AKilledThugFallsAsHisRagdollAndRestsOnTheFloorWithTheSetUpsMasses) {
  const RagdollResults run = RunTheSampleAndHitTheThug(kKillingBlow);
  ASSERT_EQ(1.0f, run.numbers.count("HIT") ? run.numbers.at("HIT") : 0.0f) << "the blow was not taken";
  // Every part of the humanoid's ragdoll is a body of his, weighing its share.
  ASSERT_EQ(static_cast<size_t>(kSampleHumanoidRagdollPartCount), run.bodies.size());
  float total = 0.0f;
  const float floor = run.numbers.at("FLOOR");
  for (int i = 0; i < kSampleHumanoidRagdollPartCount; ++i) {
    const std::string bone = kSampleHumanoidRagdollParts[i].bone;
    ASSERT_TRUE(run.bodies.count(bone)) << bone;
    const RagdollBodyMark& mark = run.bodies.at(bone);
    EXPECT_NEAR(RagdollSetupShare(bone) * kSampleRagdollTotalMass, mark.mass, 1e-3f) << bone;
    total += mark.mass;
    // At rest on the floor: above it by no less than the part's own radius
    // (less a little for the contact), and no body stands at his standing
    // height.
    EXPECT_GT(mark.centre.y, floor + kSampleHumanoidRagdollParts[i].radius - 0.03f) << bone;
    EXPECT_LT(mark.centre.y, floor + 0.6f) << bone;
    EXPECT_LT(mark.speed, 0.1f) << bone;
    // The tool's dampings (its defaults).
    EXPECT_FLOAT_EQ(0.5f, mark.linearDamping) << bone;
    EXPECT_FLOAT_EQ(2.0f, mark.angularDamping) << bone;
  }
  // Every joint holds a part to the one above it, limited as the tool's
  // joint table says for its name (child->parent): swing 1, swing 2, low and
  // high twist in degrees (a twist locked when both are 0). (The tool's turn
  // of a parent frame is not kept: joint frames are not among the body's
  // saved settings, and come from the child's pivot when the body is read.)
  const struct {
    const char* name;
    float swing1, swing2, lowTwist, highTwist;
  } limits[] = {{"Spine->Pelvis", 10, 10, -5, 5},          {"Spine1->Spine", 10, 10, -5, 5},
                {"Spine2->Spine1", 10, 10, -5, 5},         {"Neck->Spine2", 20, 30, -20, 20},
                {"Head->Neck", 10, 10, -10, 10},           {"L Clavicle->Spine2", 20, 20, 0, 0},
                {"R Clavicle->Spine2", 20, 20, 0, 0},      {"L UpperArm->L Clavicle", 20, 20, -20, 20},
                {"R UpperArm->R Clavicle", 20, 20, -20, 20}, {"L Forearm->L UpperArm", 90, 10, -20, 20},
                {"R Forearm->R UpperArm", 90, 10, -20, 20}, {"L Hand->L Forearm", 20, 15, -5, 5},
                {"R Hand->R Forearm", 20, 15, -5, 5},      {"L Thigh->Pelvis", 40, 20, -10, 10},
                {"R Thigh->Pelvis", 40, 20, -10, 10},      {"L Calf->L Thigh", 40, 0, 0, 0},
                {"R Calf->R Thigh", 40, 0, 0, 0},          {"L Foot->L Calf", 0, 0, 0, 0},
                {"R Foot->R Calf", 0, 0, 0, 0}};
  EXPECT_EQ(sizeof(limits) / sizeof(limits[0]), run.joints.size());
  for (const auto& limit : limits) {
    ASSERT_TRUE(run.joints.count(limit.name)) << limit.name;
    const RagdollJointMark& j = run.joints.at(limit.name);
    EXPECT_EQ(1.0f, j.swing1Type) << limit.name;
    EXPECT_EQ(1.0f, j.swing2Type) << limit.name;
    EXPECT_EQ(limit.lowTwist != 0.0f || limit.highTwist != 0.0f ? 1.0f : 0.0f, j.twistType) << limit.name;
    EXPECT_NEAR(limit.swing1, j.swing1, 1e-3f) << limit.name;
    EXPECT_NEAR(limit.swing2, j.swing2, 1e-3f) << limit.name;
    EXPECT_NEAR(limit.lowTwist, j.lowTwist, 1e-3f) << limit.name;
    EXPECT_NEAR(limit.highTwist, j.highTwist, 1e-3f) << limit.name;
  }
  EXPECT_NEAR(kSampleRagdollTotalMass, total, 1e-2f);
  // Standing before the blow, his bodies were on his bones: the pelvis's
  // and head's parts about their joints' heights above his soles (his
  // stance bends his knees a little).
  EXPECT_NEAR(kSampleHumanoidBones[FindSampleHumanoidBone("Pelvis")].joint.y, run.numbers.at("STANDINGPelvis"), 0.15f);
  EXPECT_NEAR(kSampleHumanoidBones[FindSampleHumanoidBone("Head")].joint.y, run.numbers.at("STANDINGHead"), 0.15f);
  // The ragdoll fell: its bodies moved (no clip moves them once they are
  // dynamic) and his pelvis, 0.98 m above his soles standing, lay low.
  EXPECT_GT(run.numbers.at("FASTEST"), 1.0f);
  EXPECT_LT(run.numbers.at("LOWESTPELVIS"), floor + 0.3f);
  // And came to rest within the 3 s.
  EXPECT_LT(run.numbers.at("RESTFRAMES") * kRagdollFrameSeconds, 3.0f);
}

// A knock-down from the front: his graph enters the knock-down state, whose
// limp behaviour hands the body to the ragdoll; he falls (his pelvis lies
// low), and only when his ragdoll rests with room to stand does the get-up
// hand him back to his animation: alive, his root no longer ragdoll-driven
// and his capsule standing on the floor again.
TEST(SampleRagdollKnockDownTest, AKnockedDownThugFallsAsHisRagdollRestsAndGetsUpOnHisFeet) {
  const RagdollResults run = RunTheSampleAndHitTheThug(kKnockDownBlow);
  ASSERT_EQ(1.0f, run.numbers.count("HIT") ? run.numbers.at("HIT") : 0.0f) << "the blow was not taken";
  ASSERT_EQ(static_cast<size_t>(kKnockDownWatchFrames), run.frames.size());
  const float floor = run.numbers.at("FLOOR");
  EXPECT_GT(run.numbers.at("HEALTH"), 0.0f);
  // The first frames after the blow: the knock-down state, the body a ragdoll.
  int down = -1, up = -1, standing = -1;
  for (int i = 0; i < static_cast<int>(run.frames.size()); ++i) {
    const RagdollFrame& frame = run.frames[i];
    if (down < 0 && frame.state == "knock-down" && frame.ragdoll) down = i;
    if (down >= 0 && up < 0 && frame.state == "get up") up = i;
    if (up >= 0 && standing < 0 && !frame.ragdoll) standing = i;
  }
  // The states he went through, for the messages.
  std::string states;
  for (size_t i = 0; i < run.frames.size(); ++i) {
    if (i == 0 || run.frames[i].state != run.frames[i - 1].state || run.frames[i].ragdoll != run.frames[i - 1].ragdoll)
      states += " " + std::to_string(i) + ":" + run.frames[i].state + (run.frames[i].ragdoll ? "(ragdoll)" : "");
  }
  ASSERT_GE(down, 0) << "never knocked down as a ragdoll:" << states;
  EXPECT_LT(down * kRagdollFrameSeconds, 0.5f);
  ASSERT_GT(up, down) << "never got up:" << states;
  ASSERT_GT(standing, up) << "the get-up never handed the body back to the animation:" << states;
  // Down, he fell as a body: his pelvis, 0.98 m above his soles standing,
  // lay low above the floor; it kept still before he got up (the rest the
  // get-up waits for), and he lay at least the time the graph asks.
  float lowest = 1e9f;
  for (int i = down; i < up; ++i) {
    EXPECT_TRUE(run.frames[i].ragdoll) << i;
    EXPECT_EQ("knock-down", run.frames[i].state) << i;
    lowest = std::min(lowest, run.frames[i].pelvis);
  }
  EXPECT_LT(lowest, floor + 0.35f);
  EXPECT_GT(lowest, floor);
  EXPECT_GE((up - down) * kRagdollFrameSeconds, kSampleLeastTimeDown);
  EXPECT_NEAR(run.frames[up - 1].pelvis, run.frames[up - 2].pelvis, 1.0f * kRagdollFrameSeconds);
  // Standing again at the end: animation-driven, his capsule on the floor.
  const RagdollFrame& last = run.frames.back();
  EXPECT_FALSE(last.ragdoll);
  EXPECT_NEAR(floor, last.capsuleBottom, 0.15f);
}

}  // namespace
